// Hostile workbooks of any kind read in virtual mode, with a handler that chooses sheets, skips
// and stops as the input says: the cells the reader holds pending or places ahead, and its stop
// and next-sheet logic, meet damaged files. The first 4 input bytes are the handler's script, the
// rest a workbook opened with format detection:
//   byte 0  the start event's choice: the first sheet, none, a sheet by number (byte 1), or a name
//           no sheet has; bit 2 reads formulas without their text, bit 3 in R1C1 style
//   byte 1  stop after this many cells (0: never); bit 7 stops again after as many more
//   byte 2  where a stop goes next: nowhere, the same sheet (refused), a later sheet (by the high
//           bits), the first sheet, or a name no sheet has
//   byte 3  bit 0 makes each formula's text through the reader's formulas while its event runs;
//           bit 1 leaves garbage in the handed value; bit 2 reads the first cells of the file
//           through its own operations while the event runs
// The open may be refused with the library's errors; anything else is a finding. After it the
// model is dumped, as a caller that goes on with the file would read it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/VirtualReader.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

using namespace tabulo;

namespace {

constexpr size_t ScriptBytes = 4;

std::u16string SheetName(const std::vector<std::u16string>& names, size_t index) {
    return names.empty() ? std::u16string() : names[index % names.size()];
}

struct TScript {
    uint8_t Start, Stop, Next, Extra;
};

void ChooseStart(const TScript& script, TVirtualCellStartReadingEventArgs& a) {
    switch (script.Start & 3) {
    case 0: break;
    case 1: a.SheetToRead.clear(); break;
    case 2: a.SheetToRead = SheetName(a.SheetNames, script.Stop); break;
    default: a.SheetToRead = u"\u00a7 no such sheet"; break;
    }
}

void ChooseNext(const TScript& script, TVirtualCellReadEventArgs& a) {
    a.StopReading = true;
    switch (script.Next % 5) {
    case 0: a.NextSheet.clear(); break;
    case 1: break; // the sheet being read: asked for again
    case 2: a.NextSheet = SheetName(a.SheetNames, static_cast<size_t>(a.Cell.Sheet) + script.Next / 5 % 3); break;
    case 3: a.NextSheet = SheetName(a.SheetNames, 0); break;
    default: a.NextSheet = u"\u00a7 no such sheet"; break;
    }
}

void FormulaText(TXlsFile& file, const TVirtualCellReadEventArgs& a) {
    const TVirtualReader* reader = file.ActiveVirtualReader();
    if (!reader || a.Cell.Value.Kind != TCellType::Formula) return;
    const TCellRecord* record = reader->CurrentCell().GetCellRecord();
    if (!record || record->GetCellKind() != CellKindFormula) return;
    TFormulaTextOptions o;
    o.FileForm = true;
    o.BaseRow = a.Cell.Row - 1;
    o.BaseCol = a.Cell.Col - 1;
    o.Cells = &reader->CurrentFormulas();
    o.Workbook = &file;
    try {
        TFormulaConvertInternalToText::TokensToText(static_cast<const TFormulaRecord*>(record)->GetTokens(), o);
    } catch (const Exception&) {
    }
}

void PeekFile(TXlsFile& file, const TVirtualCellReadEventArgs& a) {
    try {
        int32_t xf = 0;
        file.GetCellValueOnSheet(a.Cell.Sheet, 1, 1, xf);
        file.GetCellValueOnSheet(a.Cell.Sheet, a.Cell.Row, a.Cell.Col, xf);
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < ScriptBytes) return 0;
    const TScript script{data[0], data[1], data[2], data[3]};
    TMemoryStream input(TBytes(data + ScriptBytes, data + size));
    TXlsFile file;
    file.VirtualMode = true;
    file.ValuesWithoutFormulaText = (script.Start & 4) != 0;
    file.FormulaReferenceStyle = (script.Start & 8) ? 1 : 0;
    const int32_t stopEvery = script.Stop & 0x7F;
    int32_t cells = 0, stops = 0;
    file.OnStartReading = [&](TExcelFile&, TVirtualCellStartReadingEventArgs& a) { ChooseStart(script, a); };
    file.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& a) {
        ++cells;
        if (script.Extra & 1) FormulaText(file, a);
        if (script.Extra & 4) PeekFile(file, a);
        if (script.Extra & 2) {
            a.Cell.Value = TCellValue(TFormula::Create(u"=LEFT(\"over\")", TSingleFormulaValue(u"left over"),
                                                       TFormulaSpan::Create(3, 2, false)));
            a.Cell.Sheet = -1;
        }
        const int32_t limit = stopEvery * (stops + 1);
        if (stopEvery > 0 && cells == limit && (stops == 0 || (script.Stop & 0x80))) {
            ++stops;
            ChooseNext(script, a);
        }
    };
    try {
        file.Open(input);
    } catch (const Exception&) {
        return 0;
    }
    TModelDumpOptions options;
    options.Cells = true;
    std::ostringstream out;
    try {
        DumpModel(file, u"fuzz", options, out);
    } catch (const Exception& e) {
        DumpModelError(u"fuzz", e, options, out);
    }
    return 0;
}
