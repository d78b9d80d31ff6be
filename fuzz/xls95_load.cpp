// Hostile BIFF5/7 workbooks: the "Book" stream of a compound file loaded with the BIFF5 loader
// (record conversion, code pages, formula conversion, notes, embedded substreams), the sheet
// references of its formulas added, then every cell read back with its formula text. Seed it with
// tests/data/Biff5Load and the BIFF5 files of the corpus.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/Xls95RecordLoader.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "fuzz/FuzzSupport.h"

using namespace tabulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        TMemoryStream input(TBytes(data, data + size));
        TOle2File ole(input, true);
        if (ole.NotOle2() || !ole.TrySelectStream(u"Book", true)) return 0;
        TWorkbook book(nullptr, nullptr);
        TXls95RecordLoader loader(ole, book.Globals(), nullptr, std::make_unique<TEncryptionData>(), std::nullopt,
                                  u"fuzz");
        book.LoadFromRecordLoader(loader, nullptr);
        loader.FinishGlobals(book.Globals());
        loader.FinishLoad();
        fuzz::ReadEveryCell(book);
    } catch (const Exception&) {
    }
    return 0;
}
