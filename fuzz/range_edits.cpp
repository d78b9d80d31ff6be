// Range and sheet edits on hostile workbooks: the first 8 input bytes are two edits of 4 bytes each
// (kind, row, column, count or size), the rest a workbook of any kind, opened with format
// detection. After every edit the model is dumped with its cells (so every formula is rendered):
// a workbook that dumped before an edit must dump after it, and no merged range, hyperlink or
// page break may lie outside the sheet. An edit may be refused with the library's errors;
// anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/PageBreaks.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

using namespace tabulo;

namespace {

constexpr size_t EditBytes = 4;
constexpr size_t Edits = 2;

void Apply(TXlsFile& file, const uint8_t* e) {
    const int32_t row = e[1] % 64 + 1, col = e[2] % 16 + 1, n = e[3] % 4 + 1;
    const TXlsCellRange range = TXlsCellRange::Create(row, col, row + (e[3] >> 4) % 8, col + (e[3] >> 6));
    const int32_t sheet = file.ActiveSheet();
    switch (e[0] % 12) {
    case 0: file.InsertRows(row, n, sheet); break;
    case 1: file.DeleteRows(row, n, sheet); break;
    case 2: file.InsertColumns(col, n, sheet); break;
    case 3: file.DeleteColumns(col, n, sheet); break;
    case 4: file.InsertRange(range, n, (e[0] & 0x10) ? TTbuInsertMode::ShiftRangeRight : TTbuInsertMode::ShiftRangeDown, sheet); break;
    case 5: file.DeleteRange(range, (e[0] & 0x10) ? TTbuInsertMode::ShiftRangeRight : TTbuInsertMode::ShiftRangeDown, sheet); break;
    case 6: file.MoveRange(range, e[1] % 40 + 1, e[2] % 12 + 1, sheet); break;
    case 7:
        file.InsertAndCopyRange(range, e[1] % 40 + 1, e[2] % 12 + 1, n,
                                (e[0] & 0x10) ? TTbuInsertMode::ShiftRangeDown : TTbuInsertMode::NoneDown);
        break;
    case 8: file.ClearRange(range, static_cast<TClearMode>(e[0] % 3), sheet); break;
    case 9: file.DeleteSheets(file.SheetCount(), 1); break;
    case 10: file.InsertSheets(sheet, file.SheetCount() + 1, 1); break;
    default: file.InsertSheets(0, e[1] % (file.SheetCount() + 1) + 1, n); break;
    }
}

void CheckInsideSheets(TXlsFile& file) {
    const int32_t active = file.ActiveSheet();
    for (int32_t s = 1; s <= file.SheetCount(); ++s) {
        // A damaged file's sheet directory may name more sheets than it holds sections for: the
        // library refuses those with its own error.
        try {
            file.SetActiveSheet(s);
        } catch (const Exception&) {
            continue;
        }
        int32_t index = 0;
        for (TXlsCellRange r = file.NextMergedRange(index); !r.IsNull() && r.HasValue; r = file.NextMergedRange(index))
            if (r.Top < 1 || r.Left < 1 || r.Bottom > TbuConsts::MaxRowCount || r.Right > TbuConsts::MaxColumnCount)
                std::abort();
        file.LoopHyperLinks(TXlsCellRange::FullSheet(), 0, [](const THyperLink&, const TXlsCellRange& r) {
            if (r.Top < 1 || r.Left < 1 || r.Bottom > TbuConsts::MaxRowCount || r.Right > TbuConsts::MaxColumnCount)
                std::abort();
        });
    }
    file.SetActiveSheet(active);
    TWorkbook& book = file.Workbook();
    for (int32_t s = 0; s < book.Sheets().Count(); ++s) {
        if (!book.IsWorksheet(s)) continue;
        const TSheetGlobals* g = book.GetWorksheet(s).SheetGlobals.IfCreated();
        if (!g) continue;
        for (const bool rows : {true, false}) {
            const TPageBreakList* b = rows ? static_cast<const TPageBreakList*>(g->HPageBreaks.get()) : g->VPageBreaks.get();
            const int32_t max = rows ? TbuConsts::MaxRowCount : TbuConsts::MaxColumnCount;
            for (int32_t i = 0; b && i < b->Count(); ++i)
                if (b->GetItem(i).GetPosition() < 0 || b->GetItem(i).GetPosition() > max) std::abort();
        }
    }
}

// Whether the model dumps, every formula rendered.
bool Dumps(TXlsFile& file, const TModelDumpOptions& options) {
    std::ostringstream out;
    try {
        DumpModel(file, u"fuzz", options, out);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < EditBytes * Edits) return 0;
    TMemoryStream input(TBytes(data + EditBytes * Edits, data + size));
    TXlsFile file;
    try {
        file.Open(input);
    } catch (const std::exception&) {
        return 0;
    }
    TModelDumpOptions options;
    options.Cells = true;
    bool dumped = Dumps(file, options);
    for (size_t k = 0; k < Edits; ++k) {
        try {
            Apply(file, data + k * EditBytes);
        } catch (const Exception&) {
            // Refused, or an input the edit cannot take: the library's errors only.
        }
        const bool now = Dumps(file, options);
        if (dumped && !now) std::abort();
        dumped = now;
        CheckInsideSheets(file);
    }
    return 0;
}
