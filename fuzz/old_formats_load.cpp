// Hostile Excel 2-4 worksheet streams and Pocket Excel files opened through the workbook-file
// object (record framing, conversions, formulas, the merge of a Pocket Excel workbook), then
// every cell's displayed text read back. Seed it with tests/data/OldBiff/*.xls and *.pxl.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/WorkbookFile/FormatDetection.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

using namespace tabulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream input(TBytes(data, data + size));
    if (SniffBiff2To4(input) == 0 && !SniffPxl(input)) return 0;
    try {
        TXlsFile xls;
        xls.OpenStream(input, TWorkbookFileFormat::Automatic);
        for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
            xls.SetActiveSheet(s);
            const int32_t rows = std::min(xls.RowCount(), 200);
            const int32_t cols = std::min(xls.ColCount(), 50);
            for (int32_t r = 1; r <= rows; ++r)
                for (int32_t c = 1; c <= cols; ++c) {
                    TUIColor color;
                    int32_t xf;
                    xls.GetStringFromCellOnSheet(s, r, c, color, xf);
                }
        }
    } catch (const Exception&) {
    }
    return 0;
}
