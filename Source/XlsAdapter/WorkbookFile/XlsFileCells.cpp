// Sheets, counts, cell values and displayed text.
#include <cmath>
#include <cstring>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Window.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/IndexChecks.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

// ---- argument checks ----

void TXlsFile::CheckFileOpen() const {
    if (FActiveSheet < 1) TbuMessages::RaiseError(TTbuErr::NoOpenFile);
}

void TXlsFile::CheckWorkbookLoaded() const {
    if (!FLoaded) TbuMessages::RaiseError(TTbuErr::NoOpenFile);
}

void TXlsFile::CheckRowAndCol(int32_t row, int32_t col) {
    CheckRow(row);
    CheckCol(col);
}

void TXlsFile::CheckSheet(int32_t sheet) const {
    const int32_t count = FWorkbook->Globals().SheetCount();
    if (sheet < 1 || sheet > count)
        XlsMessages::RaiseError(TXlsErr::InvalidSheetNumber, {sheet, int32_t(1), count});
}

TWorkbookGlobals& TXlsFile::Globals() const { return FWorkbook->Globals(); }

TSheet& TXlsFile::SheetAt(int32_t sheet) const {
    // The directory and the sections agree after every load; a damaged file that lost a section
    // still must not reach past the list.
    if (sheet < 1 || sheet > Globals().SheetCount() || sheet > FWorkbook->Sheets().Count()) RaiseNoSuchSheet(sheet);
    return *FWorkbook->Sheets().GetSheet(sheet - 1);
}

void TXlsFile::RaiseNoSuchSheet(int32_t sheet) const {
    CheckSheet(sheet);
    XlsMessages::RaiseError(TXlsErr::InvalidSheetNumber, {sheet, int32_t(1), FWorkbook->Sheets().Count()});
}

TCellList* TXlsFile::CellsOf(int32_t sheet) const { return SheetAt(sheet).Cells.get(); }

// ---- sheets ----

void TXlsFile::SetActiveSheet(int32_t sheet) {
    CheckFileOpen();
    CheckRange(sheet, 1, SheetCount(), 0 /* "ActiveSheet" */);
    TSheet& section = SheetAt(sheet);
    // A copy sharing the model reads another sheet without changing what the workbook shows.
    if (!SharesModel()) FWorkbook->SetActiveSheet(sheet - 1);
    FActiveSheet = sheet;
    FActiveSection = &section;
}

std::u16string TXlsFile::ActiveSheetByName() {
    CheckWorkbookLoaded();
    return Globals().GetSheetName(FActiveSheet - 1);
}

void TXlsFile::SetActiveSheetByName(std::u16string_view name) { SetActiveSheet(GetSheetIndex(name, true)); }

int32_t TXlsFile::SheetCount() { return Globals().SheetCount(); }

std::u16string TXlsFile::GetSheetName(int32_t sheetIndex) {
    CheckRange(sheetIndex, 1, SheetCount(), 0 /* "ActiveSheet" */);
    return Globals().GetSheetName(sheetIndex - 1);
}

int32_t TXlsFile::GetSheetIndex(std::u16string_view name, bool raiseIfMissing) {
    CheckWorkbookLoaded();
    int32_t index = -1;
    if (FWorkbook->FindSheet(name, index)) return index + 1;
    if (raiseIfMissing) TbuMessages::RaiseError(TTbuErr::SheetNotFound, {name});
    return -1;
}

int32_t TXlsFile::GetSheetVisibility(int32_t sheet) {
    CheckFileOpen();
    CheckSheet(sheet);
    return static_cast<int32_t>(Globals().GetSheetVisible(sheet - 1));
}

int32_t TXlsFile::VisibleSheetCount() {
    int32_t visible = 0;
    const int32_t count = SheetCount();
    for (int32_t i = 0; i < count; ++i)
        if (Globals().GetSheetVisible(i) == TXlsSheetVisible::SheetVisible) ++visible;
    return visible;
}

int32_t TXlsFile::TSheetNames::SheetCount() const { return FFile.FWorkbook->Globals().SheetCount(); }

std::u16string TXlsFile::TSheetNames::SheetName(int32_t index) const {
    return FFile.FWorkbook->Globals().GetSheetName(index);
}

// ---- counts ----

int32_t TXlsFile::RowCount() {
    CheckFileOpen();
    const TCellList* cells = FActiveSection->Cells.get();
    return cells ? cells->Count() : 0;
}

int32_t TXlsFile::CellColCount() {
    CheckFileOpen();
    const TCellList* cells = FActiveSection->Cells.get();
    return cells ? cells->ColCount() : 0;
}

int32_t TXlsFile::ColCount() {
    const int32_t cells = CellColCount();
    const TColInfoList* columns = FActiveSection->ColumnInfo.get();
    const int32_t formatted = columns ? columns->ColCountPart() : 0;
    return cells > formatted ? cells : formatted;
}

int32_t TXlsFile::ColInfoCount() {
    CheckFileOpen();
    const TColInfoList* columns = FActiveSection->ColumnInfo.get();
    return (columns ? columns->LastColumn() : 0) + 1;
}

// ---- cells ----

TCellValue TXlsFile::GetCellValueAndFormat(int32_t row, int32_t col, int32_t& xf) {
    CheckFileOpen();
    return GetCellValueOnSheet(FActiveSheet, row, col, xf);
}

namespace {

// A value read through the file gives a formula's text in the file's reference style, as a formula
// written through it is read in that style, or no text when the file asks for results alone. The
// cell list keeps its own options for the reads inside the library, which expect A1 text: they
// are put back afterwards.
class TFileReadOptions {
public:
    TFileReadOptions(TCellList* cells, const TFormulaReadOptions& options) : FCells(cells) {
        if (!FCells) return;
        FPrevious = FCells->GetFormulaReadOptions();
        FCells->SetFormulaReadOptions(options);
    }
    ~TFileReadOptions() {
        if (FCells) FCells->SetFormulaReadOptions(FPrevious);
    }
    TFileReadOptions(const TFileReadOptions&) = delete;
    TFileReadOptions& operator=(const TFileReadOptions&) = delete;

private:
    TCellList* FCells;
    TFormulaReadOptions FPrevious;
};

// A format kept for an XF still stands while the XF names the same format index and the format
// list has kept its stamp.
template <class TKept> bool StillShown(const TKept& entry, const TFormatRecordList& formats, int32_t formatIndex) {
    return entry.Stamp == formats.Stamp() && entry.FormatIndex == formatIndex;
}

} // namespace

TFormulaReadOptions TXlsFile::FileFormulaReadOptions() const {
    TFormulaReadOptions options;
    options.R1C1 = FormulaReferenceStyle == 1;
    options.WithoutFormulaText = ValuesWithoutFormulaText;
    return options;
}

TCellValue TXlsFile::CellValueToWriteBack(int32_t row, int32_t col, int32_t& xf) {
    CheckFileOpen();
    CheckRowAndCol(row, col);
    TCellList* cells = CellsOf(FActiveSheet);
    TCellValue value;
    xf = -1;
    TFormulaReadOptions options = FileFormulaReadOptions();
    options.WithoutFormulaText = false;
    const TFileReadOptions read(cells, options);
    if (cells) cells->GetCellValue(row - 1, col - 1, xf, value);
    return value;
}

TCellValue TXlsFile::GetCellValueOnSheet(int32_t sheet, int32_t row, int32_t col, int32_t& xf) {
    CheckFileOpen();
    CheckRowAndCol(row, col);
    TCellList* cells = CellsOf(sheet);
    TCellValue value;
    xf = -1;
    const TFileReadOptions options(cells, FileFormulaReadOptions());
    if (cells) cells->GetCellValue(row - 1, col - 1, xf, value);
    return value;
}

TCellValue TXlsFile::GetCellValueIndexed(int32_t sheet, int32_t row, int32_t position, int32_t& xf) {
    CheckFileOpen();
    CheckRow(row);
    TCellList* cells = CellsOf(sheet);
    TCellValue value;
    xf = -1;
    const TFileReadOptions options(cells, FileFormulaReadOptions());
    if (cells) cells->GetCellValue(row - 1, 0, xf, value, position - 1);
    else XlsMessages::RaiseError(TXlsErr::InvalidColumn, {position - 1});
    return value;
}

TRichString TXlsFile::GetStringFromCellOnSheet(int32_t sheet, int32_t row, int32_t col, TUIColor& color,
                                               int32_t& xf) {
    // Every cell shown comes here: its checks raise without a call that returns.
    if (FActiveSheet < 1) [[unlikely]]
        TbuMessages::RaiseError(TTbuErr::NoOpenFile);
    CheckRowAndCol(row, col);
    // The sheet is looked up once, SheetAt's checks in line.
    const TSheetList& sheets = FWorkbook->Sheets();
    if (sheet < 1 || sheet > Globals().SheetCount() || sheet > sheets.Count()) [[unlikely]]
        RaiseNoSuchSheet(sheet);
    const TSheet& section = *sheets.begin()[sheet - 1];
    const TCellList* cells = section.Cells.get();
    xf = -1;
    color = TUIColor::Empty();
    if (!cells) return TRichString();
    // Numbers, logical values and shared texts, the bulk of most sheets, are rendered without a
    // cell value. A formula shows its cached result: its text is never rendered here.
    const TCellDisplayPeek peek = cells->PeekDisplayValue(row - 1, col - 1, xf);
    auto shownEntry = [&]() -> const TShownFormat& {
        const TWorkbookGlobals& globals = Globals();
        int32_t shown = xf;
        if (shown < 0 || shown >= globals.CellXFs.Count()) shown = 0;
        // ShownFormat's check of the kept format, in line.
        if (static_cast<size_t>(shown) < FShownFormats.size() && shown < globals.CellXFs.Count()) {
            const TShownFormat& entry = FShownFormats[static_cast<size_t>(shown)];
            if (StillShown(entry, globals.Formats, globals.CellXFs[shown]->FormatIndex)) return entry;
        }
        ShownFormat(shown);
        return FShownFormats[static_cast<size_t>(shown)];
    };
    auto shownFormat = [&]() -> const TNumberFormat& { return *shownEntry().Format; };
    const TNumberFormat* numberFormat = nullptr;
    if (peek.Kind == TCellDisplayPeek::TKind::Number) {
        const TShownFormat& entry = shownEntry();
        numberFormat = entry.Format.get();
        if (peek.Number != 0 && std::isfinite(peek.Number) && entry.General) return GeneralNumberRichText(peek.Number);
    }
    // Zeros show as the cell's own sheet says, whichever sheet is active.
    struct TShownSection {
        const TSheet*& Slot;
        ~TShownSection() { Slot = nullptr; }
    } shown{FShownSection = &section};
    switch (peek.Kind) {
    case TCellDisplayPeek::TKind::Empty:
        return TRichString();
    case TCellDisplayPeek::TKind::Number: {
        const TNumberFormat& format = *numberFormat;
        // Dates and digit templates of one plain section (a shortcut shows no colour): written
        // straight into the result as well.
        if (peek.Number != 0 && format.HasNumberShortcut()) {
            TRichString text;
            format.AppendShortcutNumber(peek.Number, this, text.Value);
            return text;
        }
        return FormatValue(TFormatValueKind::Number, peek.Number, format, color, this);
    }
    case TCellDisplayPeek::TKind::Boolean: {
        const TNumberFormat& format = shownFormat();
        // Only a text section shows a logical value otherwise than by its word.
        if (!format.Sections().HasTextSection())
            return TRichString(TFormulaMessages::TokenText(peek.Number != 0 ? 1 : 2));
        return FormatValue(TFormatValueKind::Boolean, peek.Number, format, color, this);
    }
    case TCellDisplayPeek::TKind::Error:
        return FormatValue(TFormatValueKind::Error, peek.Number, shownFormat(), color, this);
    case TCellDisplayPeek::TKind::SharedString:
        // A text that a format without a text section shows as it is, runs and all.
        if (peek.Entry->Length() != 0 && !shownFormat().Sections().HasTextSection())
            return peek.Entry->ToRichString(cells->GetFile());
        break;
    case TCellDisplayPeek::TKind::Other:
        break;
    }
    TCellValue value;
    cells->GetDisplayValue(row - 1, col - 1, xf, value);
    if (value.Kind == TCellType::Empty) return TRichString();
    return FormatValue(value, shownFormat(), color, this);
}

const TNumberFormat& TXlsFile::ShownFormat(int32_t xf) {
    const TWorkbookGlobals& globals = Globals();
    const TFormatRecordList& formats = globals.Formats;
    const int32_t index = xf < globals.CellXFs.Count() ? globals.CellXFs[xf]->FormatIndex : -1;
    if (static_cast<size_t>(xf) >= FShownFormats.size()) FShownFormats.resize(static_cast<size_t>(xf) + 1);
    TShownFormat& entry = FShownFormats[static_cast<size_t>(xf)];
    if (StillShown(entry, formats, index)) return *entry.Format;
    std::u16string_view text;
    if (index >= 0) text = formats.GetFormatView(index, FFormatScratch);
    // Compared as bytes: the character-by-character compare of UTF-16 strings cost more than the
    // rest of the look-up, once for every cell shown.
    const bool same = entry.Text.size() == text.size() &&
                      (text.empty() || std::memcmp(entry.Text.data(), text.data(), text.size() * sizeof(char16_t)) == 0);
    if (!entry.Format || !same) {
        entry.Format = TNumberFormat::Get(text);
        entry.Text.assign(text);
        entry.General = entry.Format->ShowsNumbersInGeneral();
    }
    entry.Stamp = formats.FollowsCulture(index) ? 0 : formats.Stamp();
    entry.FormatIndex = index;
    return *entry.Format;
}

// ---- workbook properties ----

bool TXlsFile::Dates1904() { return GetDates1904(); }

bool TXlsFile::HideZeroValues() { return GetHideZeroValues(); }

bool TXlsFile::GetDates1904() const { return FWorkbook->Globals().Date1904; }

bool TXlsFile::GetHideZeroValues() const {
    const TSheet* section = FShownSection ? FShownSection : FActiveSection;
    if (section == nullptr) return false;
    const TPartView<TWindow> window(section->Window);
    return window && window->Window2 && window->Window2->GetHideZeros();
}

// ---- copying a cell from another file ----

void TXlsFile::CopyCellFromFile(TExcelFile& source, int32_t sourceSheet, int32_t destSheet, int32_t sourceRow,
                                int32_t sourceCol, int32_t destRow, int32_t destCol, int32_t copyMode) {
    CheckFileOpen();
    CheckRowAndCol(sourceRow, sourceCol);
    CheckRowAndCol(destRow, destCol);
    auto* from = dynamic_cast<TXlsFile*>(&source);
    if (from == nullptr || copyMode == 2) return;
    from->CheckFileOpen();
    const TCellList* sourceCells = from->CellsOf(sourceSheet);
    TCellList* destCells = CellsOf(destSheet);
    if (!destCells) return;
    const int32_t sr = sourceRow - 1, sc = sourceCol - 1, dr = destRow - 1, dc = destCol - 1;
    const TCell slot = sourceCells ? sourceCells->GetSlot(sr, sc) : TCell();
    const bool hasSource = !slot.IsEmptySlot();
    // XF 0 means the same default in both files; anything else is rebuilt here as a format.
    const int32_t sourceXF = hasSource ? slot.GetXF() : 0;
    const int32_t xf = sourceXF == 0 || from == this ? sourceXF : AddFormat(from->GetFormat(sourceXF));
    const bool hasDest = !destCells->GetSlot(dr, dc).IsEmptySlot();

    if (copyMode == 5) {
        if (!hasDest) {
            destCells->EnsureRowRecord(dr);
            destCells->AddCell(TCell::CreateBlank(dc, xf), dr);
        } else if (destCells->GetCellXF(dr, dc) != xf) {
            destCells->SetCellFormat(dr, dc, xf);
        }
        return;
    }
    if (!(copyMode == 0 || copyMode == 4 || slot.IsFormulaLike())) return;
    if (!hasSource) {
        if (hasDest) destCells->DeleteCell(dr, dc);
        return;
    }
    if (TFormulaRecord* formula = sourceCells->GetFormula(sr, sc)) {
        // The tokens of one workbook name its sheets, names and links by its own indexes, so the
        // formula travels as R1C1 text: read back here, relative references move by the offset
        // and names resolve in this workbook (or raise the parser's errors, leaving the cell).
        const std::u16string text =
            TFormulaConvertInternalToText::CellTokensToText(formula->GetTokens(), sr, sc, true, sourceCells);
        auto parser = TFormulaConvertTextToInternal::Create(*this, destSheet, text);
        parser->SetR1C1(true);
        parser->SetBaseCell(dr, dc);
        parser->Parse();
        auto record = TFormulaRecord::CreateFromTokens(dr, dc, parser->GetParsedTokens(), formula->GetFormulaResult());
        destCells->EnsureRowRecord(dr);
        destCells->AddCell(TCell::Create(dc, xf, std::move(record)), dr);
        return;
    }
    int32_t ignored = -1;
    TCellValue value;
    sourceCells->GetCellValue(sr, sc, ignored, value);
    if (value.Kind == TCellType::Empty && xf == 0) {
        if (hasDest) destCells->DeleteCell(dr, dc);
        return;
    }
    if (hasDest) destCells->DeleteCell(dr, dc);
    destCells->SetCellValue(dr, dc, xf, value);
}

} // namespace tabulo
