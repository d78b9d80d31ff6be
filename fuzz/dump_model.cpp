// Hostile workbooks of any kind: the bytes are opened with format detection (binary workbooks of
// every generation, packages, encrypted files, Pocket Excel) and the whole model, cells included,
// is dumped as JSON; then every sheet is walked through the workbook file's row, column, outline,
// format, palette, property and pane operations, and its validations, conditional formats, tables,
// autofilter and the formats cells show; then the kept macro project and parts. Seed it with real
// workbooks, and with files that carry the features a dump shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

using namespace tabulo;

namespace {

// Rows and columns walked per sheet: enough to reach every outline of a small input.
constexpr int32_t WalkLimit = 300;

// Each feature walk may meet a condition it cannot check ("not supported") or a damaged entry:
// the library's errors only.
template <typename F> void Guarded(F&& f) {
    try {
        f();
    } catch (const Exception&) {
    }
}

void WalkSheetFeatures(TXlsFile& file, int32_t rows, int32_t cols) {
    for (int32_t i = 1; i <= file.DataValidationCount(); ++i) {
        Guarded([&] { file.GetDataValidationByIndex(i); });
        Guarded([&] {
            for (const TXlsCellRange& r : file.GetDataValidationRanges(i)) file.GetDataValidation(r.Top, r.Left);
        });
    }
    // The formats cells show where rules and tables are, and in the sheet's corner; a bounded walk,
    // since the replay reads large real workbooks too.
    for (int32_t i = 1; i <= file.ConditionalFormatCount(); ++i)
        Guarded([&] {
            for (const TXlsCellRange& r : file.GetConditionalFormat(i).Ranges) file.GetCellVisibleFormat(r.Top, r.Left);
        });
    for (int32_t i = 1; i <= file.SheetTableCount(); ++i)
        Guarded([&] {
            const TXlsCellRange r = file.GetTableByIndex(i).Range;
            file.GetCellVisibleFormat(r.Top, r.Left);
            file.GetCellVisibleFormat(r.Bottom, r.Right);
        });
    // A table renamed and back reaches the structured references of cells, names, pivot tables,
    // drawing objects and charts.
    if (file.SheetTableCount() > 0)
        Guarded([&] {
            const std::u16string name = file.GetTableByIndex(1).Name;
            const std::u16string renamed = file.RenameTable(name, name + u"_r");
            file.RenameTable(renamed, name);
        });
    file.PivotTableCount();
    file.GetAutoFilterRange();
    for (int32_t r = 1; r <= std::min(rows, 5); ++r)
        for (int32_t c = 1; c <= std::min(cols, 5); ++c) Guarded([&] { file.GetCellVisibleFormat(r, c); });
}

// The workbook's table styles set again as they read, renamed and back, then deleted.
void WalkTableStyles(TXlsFile& file) {
    for (int32_t i = 1; i <= file.TableStyleCount(); ++i)
        Guarded([&] {
            const TTableStyleDefinition style = file.GetTableStyleByIndex(i);
            file.SetTableStyle(style);
            file.RenameTableStyle(style.Name, style.Name + u" r");
            file.RenameTableStyle(style.Name + u" r", style.Name);
        });
    if (file.TableStyleCount() > 0) Guarded([&] { file.DeleteTableStyleByIndex(1); });
}

void WalkKeptParts(TXlsFile& file) {
    Guarded([&] { file.HasMacros(); });
    Guarded([&] { (void)(file.GetXmlMapsValue(1) + file.GetXmlMapsValue(2)); });
    Guarded([&] { file.GetVbaProject(); });
    Guarded([&] { file.HasUserNames(); });
    for (int32_t i = 1; i <= file.CustomXmlCount(); ++i) Guarded([&] { file.GetCustomXmlPart(i); });
    Guarded([&] { file.GetDataConnections(); });
    Guarded([&] { file.RemoveUserNames(); });
    Guarded([&] { file.RemoveVbaProject(); });
}

void WalkFacets(TXlsFile& file) {
    for (int32_t s = 1; s <= file.SheetCount(); ++s) {
        file.SetActiveSheet(s);
        const int32_t rows = std::min(file.RowCount(), WalkLimit);
        const int32_t cols = std::min(file.ColCount(), WalkLimit);
        for (int32_t r = 1; r <= rows; ++r) {
            file.GetRowHeight(r);
            file.ColFromIndexActive(r, 1);
            file.ColToIndexActive(r, 3);
            if (file.IsOutlineNodeRow(r) && !file.IsOutlineNodeRowCollapsed(r)) {
                file.SetRowGroupCollapsed(r, true);
                file.SetRowGroupCollapsed(r, false);
            }
        }
        for (int32_t c = 1; c <= cols; ++c) {
            file.GetColWidth(c);
            if (file.IsOutlineNodeCol(c) && !file.IsOutlineNodeColCollapsed(c)) {
                file.SetColGroupCollapsed(c, true);
                file.SetColGroupCollapsed(c, false);
            }
        }
        file.GetSelectedCells();
        file.GetFrozenPanes();
        file.GetSheetView();
        file.GetSheetTabColor();
        file.GetGridLinesColor();
        file.GetDefaultRowHeight();
        WalkSheetFeatures(file, rows, cols);
    }
    const int32_t formats = std::min(file.FormatCount(), WalkLimit);
    for (int32_t xf = 0; xf < formats; ++xf) file.AddFormat(file.GetFormat(xf));
    for (int32_t i = 1; i <= file.StyleCount(); ++i) file.GetStyleFormat(i);
    file.OptimizeColorPalette();
    file.GetWriteAccessUserName();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream input(TBytes(data, data + size));
    TModelDumpOptions options;
    options.Cells = true;
    std::ostringstream out;
    // A refused file becomes an error document; the dump itself must never fail.
    TXlsFile file;
    try {
        file.Open(input);
    } catch (const std::exception& e) {
        DumpModelError(u"fuzz", e, options, out);
        return 0;
    }
    try {
        DumpModel(file, u"fuzz", options, out);
    } catch (const std::exception& e) {
        DumpModelError(u"fuzz", e, options, out);
    }
    // The operations may refuse what a damaged model holds, with the library's errors only.
    try {
        WalkFacets(file);
    } catch (const Exception&) {
    }
    Guarded([&] { WalkTableStyles(file); });
    WalkKeptParts(file);
    // Clearing the document properties rewrites the compound file the workbook keeps.
    try {
        if (!file.KeptStreams().empty()) file.ClearDocumentProperties();
    } catch (const Exception&) {
        // Refused rewrites raise the library's errors; anything else is a finding.
    }
    return 0;
}
