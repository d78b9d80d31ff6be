// Sheet and workbook properties of the workbook file: the view settings of the active sheet's
// window, its default sizes, outline options, code name and tab colour, and the workbook's
// window options, WRITEACCESS user, calculation settings and the options of the size queries.
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// The recalculation mode that recalculates whenever the workbook is marked as needing it.
constexpr int32_t RecalcModeForced = 3;

// Creates the window and its record when the sheet has none, so it is meant for setters. Getters
// go through Window2Options, which leaves the sheet as it is.
TWindow2Record& Window2Of(TSheet& sheet) {
    if (!sheet.Window) sheet.Window = std::make_unique<TWindow>();
    if (!sheet.Window->Window2) sheet.Window->EnsureWindow2(sheet.GetSheetType());
    return *sheet.Window->Window2;
}

// A sheet without the record answers with the options of a default one, so asking for a setting
// never adds a record to the sheet.
uint16_t Window2Options(const TSheet& sheet) {
    const TPartView<TWindow> window(sheet.Window);
    return window && window->Window2 ? window->Window2->GetOptions() : TWindow2Record::CreateDefault(false)->GetOptions();
}

// Changes only the bits in the mask. With options 6 and mask 2, false gives 4 and true leaves 6.
// The record is created even when the value equals the default.
void SetWindow2Bit(TSheet& sheet, uint16_t mask, bool value) {
    TWindow2Record& w2 = Window2Of(sheet);
    const uint16_t o = w2.GetOptions();
    w2.Options = static_cast<uint16_t>(value ? (o | mask) : (o & ~mask));
}

// Adds the sheet globals on first need, so only the outline setters call it;
// GetOutlineAutomaticStyles looks at them without creating them.
TSheetOptions& SheetOptionsOf(TSheet& sheet) {
    if (!sheet.SheetGlobals) sheet.SheetGlobals = std::make_unique<TSheetGlobals>();
    return sheet.SheetGlobals->SheetOptions;
}

// The workbook's WRITEACCESS record: the globals keep it as read, as a plain record.
TxBaseRecord* FindWriteAccess(TWorkbookGlobals& g) {
    // The lists are searched in this order and the first match wins. Items of other types fail the
    // cast and are passed over. The pointer returned is the list's own item, so a caller that
    // changes it changes the workbook.
    for (TMiscRecordList* list : {&g.FileEncryption.InterfaceRecords, &g.MiscAfterCodePage, &g.MiscAfterCodeName,
                                  &g.MiscAfterPalette, &g.MiscBeforeSheets1, &g.MiscBeforeSheets2, &g.MiscAfterSheets,
                                  &g.MiscAfterNames, &g.MiscAfterSST1, &g.MiscAfterSST2, &g.MiscAfterSST3, &g.MiscLast})
        for (int32_t i = 0; i < list->Count(); ++i)
            if (auto* r = dynamic_cast<TxBaseRecord*>(list->GetItem(i)); r && r->GetId() == TWriteAccessRecord::RecordId)
                return r;
    return nullptr;
}

} // namespace

// ---- the active sheet ----

std::u16string TXlsFile::GetSheetCodeName() { return ActiveSection().GetCodeName(); }

void TXlsFile::SetSheetCodeName(std::u16string_view name) {
    TSheet& s = ActiveSection();
    // VBA code refers to a sheet by its code name, so a rename would break the link between the
    // project and the sheet. Either sign of macros is enough to refuse, and the name is then left
    // as it was.
    if (FHasMacros || Globals().HasVbaProject()) XlsMessages::RaiseError(TXlsErr::CantRenameCodeNameWithMacros);
    s.SetCodeName(name);
}

int32_t TXlsFile::GetSheetZoom() { return ActiveSection().GetZoom(); }
void TXlsFile::SetSheetZoom(int32_t zoom) { ActiveSection().SetZoom(zoom); }

void TXlsFile::SetFirstSheetVisible(int32_t sheet) {
    CheckWorkbookLoaded();
    CheckRange(sheet, 1, SheetCount(), TbuParam::FirstSheetVisible);
    // Sheets count from 1 for callers and tabs from 0 in the globals, so sheet 1 becomes tab 0.
    Globals().SetFirstVisibleTab(sheet - 1);
}

TExcelColor TXlsFile::GetSheetTabColor() { return ActiveSection().GetTabColor(); }
void TXlsFile::SetSheetTabColor(const TExcelColor& color) { ActiveSection().SetTabColor(color); }

TSheetView TXlsFile::GetSheetView() { return ActiveSection().GetSheetView(); }
void TXlsFile::SetSheetView(const TSheetView& view) { ActiveSection().SetSheetView(view); }

bool TXlsFile::GetSheetIsRightToLeft() { return (Window2Options(ActiveSection()) & TWindow2Record::OptRightToLeft) != 0; }
void TXlsFile::SetSheetIsRightToLeft(bool value) { SetWindow2Bit(ActiveSection(), TWindow2Record::OptRightToLeft, value); }

bool TXlsFile::GetShowGridLines() { return (Window2Options(ActiveSection()) & TWindow2Record::OptShowGridLines) != 0; }
void TXlsFile::SetShowGridLines(bool value) { SetWindow2Bit(ActiveSection(), TWindow2Record::OptShowGridLines, value); }

bool TXlsFile::GetShowRowAndColumnHeaders() {
    return (Window2Options(ActiveSection()) & TWindow2Record::OptShowHeadings) != 0;
}
void TXlsFile::SetShowRowAndColumnHeaders(bool value) {
    SetWindow2Bit(ActiveSection(), TWindow2Record::OptShowHeadings, value);
}

bool TXlsFile::GetShowFormulaText() { return (Window2Options(ActiveSection()) & TWindow2Record::OptShowFormulas) != 0; }
void TXlsFile::SetShowFormulaText(bool value) { SetWindow2Bit(ActiveSection(), TWindow2Record::OptShowFormulas, value); }

TExcelColor TXlsFile::GetGridLinesColor() {
    const TSheet& s = ActiveSection();
    const TPartView<TWindow> window(s.Window);
    // A sheet without the record reports the automatic colour, and none is created for the
    // question; SetGridLinesColor does create one.
    if (!window || !window->Window2) return TExcelColor::FromBiffIndex(TWindow2Record::AutomaticColorIndex);
    return window->Window2->GetGridLinesColor();
}
void TXlsFile::SetGridLinesColor(const TExcelColor& color) { Window2Of(ActiveSection()).SetGridLinesColor(color); }

void TXlsFile::SetHideZeroValues(bool value) {
    // Without an active sheet there is no window to change: the same error as the checked setters.
    Window2Of(ActiveSection()).SetHideZeros(value);
}

int32_t TXlsFile::SheetType() { return ActiveSection().GetSheetType(); }

// Only the bits in SheetOptionsMask are reported; the other window options stay hidden from the
// caller.
int32_t TXlsFile::GetSheetOptions() { return Window2Options(ActiveSection()) & TWindow2Record::SheetOptionsMask; }
void TXlsFile::SetSheetOptions(int32_t value) { Window2Of(ActiveSection()).SetSheetOptions(static_cast<uint16_t>(value)); }

int32_t TXlsFile::GetWorkbookWindowOptions() {
    CheckWorkbookLoaded();
    // A workbook without a window record has no options set.
    const TWorkbookGlobals& g = Globals();
    if (g.Windows.empty() || !g.Windows.front()) return 0;
    return g.GetWindowOptions();
}

void TXlsFile::SetWorkbookWindowOptions(int32_t value) {
    CheckWorkbookLoaded();
    Globals().SetWindowOptions(value);
}

int32_t TXlsFile::GetDefaultRowHeight() { return ActiveSection().GetDefaultRowHeight(false) ; }
void TXlsFile::SetDefaultRowHeight(int32_t twips) { ActiveSection().SetDefaultRowHeight(twips); }

// Bit 1 of the flags means the height is not automatic, hence the comparison with 0. Without an
// active sheet the answer is true, while the setter goes through ActiveSection and its error.
bool TXlsFile::GetDefaultRowHeightAutomatic() {
    return FActiveSection == nullptr || (FActiveSection->GetDefaultRowHeightFlags() & 1) == 0;
}
void TXlsFile::SetDefaultRowHeightAutomatic(bool value) {
    TSheet& s = ActiveSection();
    const int32_t flags = s.GetDefaultRowHeightFlags();
    // Only bit 1 is touched, so the hidden flag in bit 2 survives: flags of 2 become 3 when
    // automatic is turned off, and 2 again when it is turned on.
    s.SetDefaultRowHeightFlags(value ? (flags & ~1) : (flags | 1));
}

// Reads bit 2 of the same flags that hold the automatic setting. Without an active sheet the
// answer is false rather than an error.
bool TXlsFile::GetDefaultRowsHidden() {
    return FActiveSection != nullptr && (FActiveSection->GetDefaultRowHeightFlags() & 2) != 0;
}
void TXlsFile::SetDefaultRowsHidden(bool value) {
    TSheet& s = ActiveSection();
    const int32_t flags = s.GetDefaultRowHeightFlags();
    // Bit 1 keeps its value, so hiding default rows does not change whether their height is
    // automatic: flags of 1 become 3, and 1 again when the rows are shown.
    s.SetDefaultRowHeightFlags(value ? (flags | 2) : (flags & ~2));
}

int32_t TXlsFile::GetDefaultColWidth() { return ActiveSection().GetDefaultColWidth(); }
void TXlsFile::SetDefaultColWidth(int32_t width) { FRowColSize.SetDefaultColWidth(width); }

bool TXlsFile::GetOutlineSummaryRowsBelowDetail() { return SummaryRowsBelow(); }
void TXlsFile::SetOutlineSummaryRowsBelowDetail(bool value) { SheetOptionsOf(ActiveSection()).SummaryBelow = value; }
bool TXlsFile::GetOutlineSummaryColsRightOfDetail() { return SummaryColsRight(); }
void TXlsFile::SetOutlineSummaryColsRightOfDetail(bool value) {
    SheetOptionsOf(ActiveSection()).SummaryRight = value;
}
bool TXlsFile::GetOutlineAutomaticStyles() {
    const TSheet& s = ActiveSection();
    const TPartView<TSheetGlobals> globals(s.SheetGlobals);
    // A sheet that has no globals yet counts as not applying styles.
    return globals && globals->SheetOptions.ApplyStyles;
}
void TXlsFile::SetOutlineAutomaticStyles(bool value) { SheetOptionsOf(ActiveSection()).ApplyStyles = value; }

// ---- the workbook ----

std::u16string TXlsFile::GetWriteAccessUserName() {
    CheckFileOpen();
    const TxBaseRecord* r = FindWriteAccess(Globals());
    // An empty name can mean a missing record or an empty user name; HasWriteAccessUserName tells
    // the two apart.
    if (!r) return {};
    if (auto* access = dynamic_cast<const TWriteAccessRecord*>(r)) return access->GetUserName();
    // The record may be held as a plain one, so a typed record is built from its data just to
    // decode the name. The stored record is not changed.
    return TWriteAccessRecord(TWriteAccessRecord::RecordId, r->Data).GetUserName();
}

bool TXlsFile::HasWriteAccessUserName() {
    CheckFileOpen();
    return FindWriteAccess(Globals()) != nullptr;
}

void TXlsFile::SetWriteAccessUserName(std::u16string_view name) {
    CheckFileOpen();
    TxBaseRecord* r = FindWriteAccess(Globals());
    // Without a record the call does nothing: the name is not stored and no record is added.
    if (!r) return;
    if (auto* access = dynamic_cast<TWriteAccessRecord*>(r)) return access->SetUserName(name);
    TWriteAccessRecord changed(TWriteAccessRecord::RecordId, r->Data);
    changed.SetUserName(name);
    // The name was set in a temporary typed record. This assignment carries the edited bytes back
    // to the record the globals keep, which stays a plain one.
    r->Data = changed.Data;
}

void TXlsFile::SetDates1904(bool value) {
    CheckFileOpen();
    // Only the flag changes; date cells are not rewritten here. A cell holding 35064 reads as 31
    // December 1995 in the 1900 system and as 1 January 2000 in the 1904 system.
    Globals().Date1904 = value;
}

bool TXlsFile::GetRefModeR1C1() {
    CheckFileOpen();
    // The setting is stored the other way round, as A1 mode, so the getter and the setter both
    // negate it.
    return !Globals().CalcOptions.RefModeA1;
}
void TXlsFile::SetRefModeR1C1(bool value) {
    CheckFileOpen();
    Globals().CalcOptions.RefModeA1 = !value;
}
bool TXlsFile::GetIterationEnabled() {
    CheckFileOpen();
    return Globals().CalcOptions.Iteration;
}
void TXlsFile::SetIterationEnabled(bool value) {
    CheckFileOpen();
    Globals().CalcOptions.Iteration = value;
}
int32_t TXlsFile::GetCalcMode() {
    CheckFileOpen();
    return Globals().CalcOptions.CalcMode;
}
// Only the stored setting changes. Neither this setter nor those for iteration, count and delta
// start a calculation.
void TXlsFile::SetCalcMode(int32_t value) {
    CheckFileOpen();
    Globals().CalcOptions.CalcMode = value;
}
int32_t TXlsFile::GetCalcCount() {
    CheckFileOpen();
    return Globals().CalcOptions.CalcCount;
}
void TXlsFile::SetCalcCount(int32_t value) {
    CheckFileOpen();
    Globals().CalcOptions.CalcCount = value;
}
double TXlsFile::GetCalcDelta() {
    CheckFileOpen();
    return Globals().CalcOptions.Delta;
}
void TXlsFile::SetCalcDelta(double value) {
    CheckFileOpen();
    Globals().CalcOptions.Delta = value;
}
bool TXlsFile::GetBookBool() {
    CheckFileOpen();
    return Globals().GetBookBool();
}
void TXlsFile::SetBookBool(bool value) {
    CheckFileOpen();
    Globals().SetBookBool(value);
}
bool TXlsFile::GetPrecisionAsDisplayed() {
    CheckFileOpen();
    return Globals().PrecisionAsDisplayed;
}
void TXlsFile::SetPrecisionAsDisplayed(bool value) {
    CheckFileOpen();
    Globals().PrecisionAsDisplayed = value;
}
int32_t TXlsFile::GetCalcThreads() {
    CheckFileOpen();
    return Globals().GetCalcThreads();
}
void TXlsFile::SetCalcThreads(int32_t value) {
    CheckFileOpen();
    Globals().SetCalcThreads(value);
}
bool TXlsFile::GetForceFullCalculation() {
    CheckFileOpen();
    return Globals().GetForceFullCalculation();
}
void TXlsFile::SetForceFullCalculation(bool value) {
    CheckFileOpen();
    Globals().SetForceFullCalculation(value);
}
bool TXlsFile::GetCompressPictures() {
    CheckFileOpen();
    return Globals().GetCompressPictures();
}
void TXlsFile::SetCompressPictures(bool value) {
    CheckFileOpen();
    Globals().SetCompressPictures(value);
}
bool TXlsFile::GetCompat12() {
    CheckFileOpen();
    return Globals().GetCompat12();
}
void TXlsFile::SetCompat12(bool value) {
    CheckFileOpen();
    Globals().SetCompat12(value);
}
bool TXlsFile::FullCalcOnLoad() {
    CheckFileOpen();
    return Globals().FullCalcOnLoad;
}
bool TXlsFile::GetBackupFile() {
    CheckFileOpen();
    return Globals().Backup;
}
void TXlsFile::SetBackupFile(bool value) {
    CheckFileOpen();
    Globals().Backup = value;
}
bool TXlsFile::IsXltTemplate() {
    CheckWorkbookLoaded();
    return Globals().IsTemplate;
}

int32_t TXlsFile::GetRecalcMode() { return FRecalcMode; }

// The mode can be set only while the workbook has no sheets, and that check comes first: with
// sheets present, even mode 3 gets the error about changing it too late. Both refusals come before
// the assignment, so the earlier mode stays in force.
void TXlsFile::SetRecalcMode(int32_t value) {
    if (FWorkbook->Sheets().Count() > 0) TbuMessages::RaiseError(TTbuErr::RecalcModeChangeAfterOpen);
    // No calculation engine is built: a mode that recalculates (3) would only pretend to.
    if (value == RecalcModeForced)
        throw ENotSupportedException(u"RecalcMode 3 asks for recalculation, which this library does not do: "
                                     u"formulas keep the results the file stored.");
    FRecalcMode = value;
}

// This option, like the recalculation mode and the flag below, is a member of the file object and
// not of the workbook globals, so it can be read and set without an open workbook.
int32_t TXlsFile::GetRecalcVersionOption() { return FRecalcVersionOption; }
void TXlsFile::SetRecalcVersionOption(int32_t value) { FRecalcVersionOption = value; }

bool TXlsFile::GetNeedsRecalc() { return FNeedsRecalc; }

void TXlsFile::SetNeedsRecalc(bool value) {
    // Only the flag changes: the results formulas hold are the ones the file stored, and without a
    // calculation engine nothing could put them back.
    FNeedsRecalc = value;
}

// The list of books can hold an entry for the workbook itself, which is not an external reference.
// Three books with one such entry give 2; three without it give 3. The search stops at the first
// one found, so at most one is taken off.
int32_t TXlsFile::ExternalReferenceCount() {
    CheckFileOpen();
    const TReferences& refs = Globals().References;
    int32_t count = refs.SupBookCount();
    for (int32_t i = 0; i < refs.SupBookCount(); ++i)
        if (refs.SupBook(i).Kind() == TSupBookKind::SelfReference) return count - 1;
    return count;
}

// The size factors and the screen scaling live in FRowColSize, so these methods touch neither the
// globals nor the active sheet and make no check for an open file.
double TXlsFile::GetSizeFactorFirst() { return FRowColSize.GetSizeFactorFirst(); }
void TXlsFile::SetSizeFactorFirst(double value) { FRowColSize.SetSizeFactorFirst(value); }
double TXlsFile::GetSizeFactorSecond() { return FRowColSize.GetSizeFactorSecond(); }
void TXlsFile::SetSizeFactorSecond(double value) { FRowColSize.SetSizeFactorSecond(value); }
int32_t TXlsFile::GetScreenScaling() { return FRowColSize.GetScreenScaling(); }
void TXlsFile::SetScreenScaling(int32_t value) { FRowColSize.SetScreenScaling(value); }

// The result has one element more than the palette because callers count colours from 1: element 0
// stays false, and marks[7] ends up in used[8].
std::vector<bool> TXlsFile::GetUsedPaletteColors() {
    TWorkbookGlobals& g = Globals();
    std::vector<bool> used(size_t(TExcelFile::ColorPaletteCount()) + 1, false);
    std::vector<bool> marks(size_t(TExcelFile::ColorPaletteCount()), false);
    // One marks vector is handed to every cell format in turn, so the result covers them all
    // together. The formats are walked, not the cells, so a colour can be reported although no
    // cell uses its format.
    for (int32_t i = 0; i < g.CellXFs.Count(); ++i) g.CellXFs[i]->MarkUsedColors(marks, g.Fonts, this, nullptr, g.Fills, g.Borders);
    for (size_t i = 0; i < marks.size(); ++i) used[i + 1] = marks[i];
    return used;
}

} // namespace tabulo
