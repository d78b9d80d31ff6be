// Hostile BIFF8 workbooks: a compound file whose workbook stream is loaded into the model with the
// BIFF8 loader (records, cells, formulas, shared strings, drawings and their objects), then every
// cell read back. Seed it with real .xls files.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/XlsRecordLoader.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "fuzz/FuzzSupport.h"

using namespace tabulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        TMemoryStream input(TBytes(data, data + size));
        TOle2File ole(input, true);
        if (ole.NotOle2()) return 0;
        if (!ole.TrySelectStream(u"Workbook", true) && !ole.TrySelectStream(u"Book", true)) return 0;
        TWorkbook book(nullptr, nullptr);
        TXlsRecordLoader loader(ole, book.Globals(), nullptr, std::make_unique<TEncryptionData>(), nullptr, u"fuzz");
        book.LoadFromRecordLoader(loader, nullptr);
        fuzz::ReadEveryCell(book);
    } catch (const Exception&) {
    }
    return 0;
}
