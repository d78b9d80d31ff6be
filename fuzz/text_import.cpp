// Delimited and fixed-width text imported into a new workbook. Input: byte 0 the delimiter,
// byte 1 the quote character, byte 2 the mode (bit 0 fixed width, bit 1 UTF-16 with mark
// detection, bit 2 every column kept as text), byte 3 a count n of column entries (at most 8),
// then n bytes giving each column's format (value mod 3) or width (value mod 17), then the text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/TabuloStreamReader.h"

using namespace tabulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Long inputs only repeat what short ones reach, more slowly.
    if (size < 4 || size > 65536) return 0;
    const char16_t delimiter = data[0];
    const char16_t quote = data[1];
    const uint8_t mode = data[2];
    const size_t n = data[3] % 9;
    if (size < 4 + n) return 0;
    std::vector<int32_t> formats, widths;
    for (size_t i = 0; i < n; ++i) {
        formats.push_back(data[4 + i] % 3);
        widths.push_back(data[4 + i] % 17);
    }
    if (mode & 4) formats.assign(64, 1);
    TMemoryStream text(TBytes(data + 4 + n, data + size));
    TTabuloStreamReader reader(text, (mode & 2) != 0, (mode & 2) ? 1200 : 65001);
    TXlsFile xls;
    xls.NewFile(1);
    try {
        if (mode & 1) xls.ImportFixedWidthText(reader, 1, 1, widths, formats, {});
        else xls.ImportText(reader, 1, 1, delimiter, quote, formats, {});
    } catch (const Exception&) {
        // A field past the last row or column is refused with the library's error.
        return 0;
    }
    // Every stored cell reads and shows.
    const int32_t rows = xls.RowCount();
    for (int32_t r = 1; r <= rows && r <= 64; ++r)
        for (int32_t c = 1, cols = xls.ColCountInRow(r); c <= cols && c <= 64; ++c) {
            int32_t xf = 0;
            xls.GetCellValueIndexed(1, r, c, xf);
        }
    return 0;
}
