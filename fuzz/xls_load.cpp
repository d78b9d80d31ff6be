// Hostile BIFF8 workbooks: a compound file whose workbook stream is loaded into the model with the
// BIFF8 loader (records, cells, formulas, shared strings, drawings and their objects), then every
// cell read back. Seed it with real .xls files.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Biff/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/XlsRecordLoader.h"
#include "Source/XlsAdapter/Model/Workbook.h"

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
        for (int32_t s = 0; s < book.Sheets().Count(); ++s) {
            TSheet* sheet = book.Sheets()[s];
            if (!sheet || !sheet->Cells) continue;
            const int32_t rows = sheet->Cells->Count();
            for (int32_t r = 0; r < rows; ++r) {
                const auto& row = sheet->Cells->GetRowEntry(r);
                for (int32_t i = 0; i < row.Count(); ++i) {
                    TCellValue v;
                    int32_t xf;
                    sheet->Cells->GetCellValue(r, row.GetItem(i).GetCol(), xf, v);
                }
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
