// Printing: page setup, headers and footers, margins, printer settings, the sheet background,
// manual page breaks and the keep-together levels of rows and columns.
#include <ctime>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/NumberFormat/FormatCulture.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/PageBreaks.h"
#include "Source/XlsAdapter/Model/PageSetup.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// A sheet part as a read sees it, without making it: aside holds a pending part built aside, or the
// part a setter would make, while the sheet has none.
template <class T>
const T& ReadPrintPart(const TSheetPart<T>& part, std::unique_ptr<T>& aside) {
    // The reference returned may point into the sheet or into aside, so a caller must keep aside
    // alive until it has copied what it needs.
    if (const T* p = part.Peek(aside)) return *p;
    aside = std::make_unique<T>();
    return *aside;
}

const TPageSetup& ReadPageSetup(const TSheet& sheet, std::unique_ptr<TPageSetup>& aside) {
    return ReadPrintPart(sheet.PageSetup, aside);
}

// The SETUP record as a read sees it: the sheet's own, or the default one a setter would make. A
// chart sheet's print size and the page setup stay as they are until something is set.
class TSetupView {
public:
    // Both branches leave FSetup set, so the operators need no null test. The page setup is read
    // into a member rather than a local because FSetup may point into it after the constructor
    // ends.
    explicit TSetupView(const TSheet& sheet) {
        const TPageSetup& ps = ReadPageSetup(sheet, FPageSetup);
        if (ps.Setup) {
            FSetup = ps.Setup.get();
        } else {
            FDefault = TSetupRecord::CreateDefault();
            FSetup = FDefault.get();
        }
    }
    // The getters of the file build a temporary view and call through this operator in one
    // expression. The temporary dies at the end of it, so a pointer or reference into the record
    // must not be kept.
    const TSetupRecord* operator->() const { return FSetup; }
    const TSetupRecord& operator*() const { return *FSetup; }
    // The option word as the getter of the record answers it. That getter writes the printer
    // defaults into a record without printer data, so it runs on a copy.
    int32_t Options(bool portraitDefault) const {
        if (FSetup->HasPrinterData()) return FSetup->GetRawOptions();
        // The copy is thrown away on return, so the defaults that GetOptions writes do not reach
        // the sheet's record. portraitDefault matters just on this path; a record with printer
        // data answers its raw word.
        TRecordPtr<TSetupRecord> copy = TBaseRecord::CloneAs(FSetup, nullptr);
        return copy->GetOptions(portraitDefault);
    }

private:
    std::unique_ptr<TPageSetup> FPageSetup;
    TRecordPtr<TSetupRecord> FDefault;
    // Not owned: it points into the sheet, FPageSetup or FDefault. A view must therefore not
    // outlive the sheet's SETUP record.
    const TSetupRecord* FSetup = nullptr;
};

TPageSetup& PageSetupOf(TSheet& sheet) {
    if (!sheet.PageSetup) sheet.PageSetup = std::make_unique<TPageSetup>();
    return *sheet.PageSetup;
}

TSetupRecord& SetupOf(TSheet& sheet) {
    TPageSetup& ps = PageSetupOf(sheet);
    ps.EnsureSetup(sheet.IsChart());
    return *ps.Setup;
}

TSheetGlobals& SheetGlobalsOf(TSheet& sheet) {
    if (!sheet.SheetGlobals) sheet.SheetGlobals = std::make_unique<TSheetGlobals>();
    return *sheet.SheetGlobals;
}

// Creates two levels on demand, the globals and then the list asked for: horizontal picks the row
// breaks, otherwise the column breaks. Deleting and clearing come through here too, so they can
// leave an empty list on a sheet that had none.
TPageBreakList& BreaksOf(TSheet& sheet, bool horizontal) {
    TSheetGlobals& g = SheetGlobalsOf(sheet);
    if (horizontal) {
        if (!g.HPageBreaks) g.HPageBreaks = std::make_unique<THPageBreakList>();
        return *g.HPageBreaks;
    }
    if (!g.VPageBreaks) g.VPageBreaks = std::make_unique<TVPageBreakList>();
    return *g.VPageBreaks;
}

TColInfoList& ColumnsOf(TSheet& sheet) {
    if (!sheet.ColumnInfo) sheet.ColumnInfo = std::make_unique<TColInfoList>();
    return *sheet.ColumnInfo;
}

// Chart sheets print landscape unless told otherwise.
bool PortraitDefault(const TSheet& sheet) { return !sheet.IsChart(); }

// The local date and time now, as a serial.
double LocalNowForHeaders() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // timegm reads the local fields as if they were UTC, so the result carries the local clock
    // rather than the instant. Dividing by 86400 gives days, and 25569 is the serial of 1 January
    // 1970: local noon on 2 January 1970 gives 129600 / 86400 + 25569 = 25570.5.
    return static_cast<double>(timegm(&local)) / 86400.0 + 25569.0;
}

} // namespace

// ---- headers and footers ----

THeaderAndFooter TXlsFile::GetPageHeaderFooter() {
    std::unique_ptr<TPageSetup> aside;
    return ReadPageSetup(ActiveSection(), aside).HeaderFooter;
}

void TXlsFile::SetPageHeaderFooter(const THeaderAndFooter& value) { PageSetupOf(ActiveSection()).HeaderFooter = value; }

std::u16string TXlsFile::PageHeader() {
    std::unique_ptr<TPageSetup> aside;
    return ReadPageSetup(ActiveSection(), aside).HeaderFooter.DefaultHeader;
}
void TXlsFile::SetPageHeader(std::u16string_view text) {
    PageSetupOf(ActiveSection()).HeaderFooter.SetDefaultHeader(std::u16string(text));
}
std::u16string TXlsFile::PageFooter() {
    std::unique_ptr<TPageSetup> aside;
    return ReadPageSetup(ActiveSection(), aside).HeaderFooter.DefaultFooter;
}
void TXlsFile::SetPageFooter(std::u16string_view text) {
    PageSetupOf(ActiveSection()).HeaderFooter.SetDefaultFooter(std::u16string(text));
}

std::u16string TXlsFile::GetPageHeaderFooterAsHtml(std::u16string_view text, std::u16string_view fileName,
                                                   const THeaderFooterRenderState& state) {
    CheckFileOpen();
    if (text.empty()) return {};
    THeaderFooterRenderState page = state;
    if (page.Date.empty() || page.Time.empty()) {
        const TFormatSettings& culture = CurrentFormatCulture();
        // The clock is read once, so a date and a time filled in together belong to the same
        // moment, even around midnight.
        const double now = LocalNowForHeaders();
        if (page.Date.empty()) page.Date = DateToShortString(culture, now);
        if (page.Time.empty()) page.Time = TimeToShortString(culture, now);
    }
    if (page.SheetName.empty()) page.SheetName = GetSheetName(ActiveSheet());
    // Size20 counts twentieths of a point. Dividing by 20.0 keeps half sizes: 220 gives 11 and 210
    // gives 10.5.
    const TTbuFont normal = DefaultFont();
    return HeaderFooterToHtml(text, fileName, page, THeaderFooterFont{normal.Name, normal.Size20 / 20.0}, this);
}

// ---- print options ----

bool TXlsFile::PrintGridLines() {
    // Grid lines, headings and fit-to-page are kept in the sheet globals, while centering is kept
    // in the page setup, so a getter and its setter must pick the same part.
    std::unique_ptr<TSheetGlobals> aside;
    return ReadPrintPart(ActiveSection().SheetGlobals, aside).PrintGridLines;
}
void TXlsFile::SetPrintGridLines(bool value) { SheetGlobalsOf(ActiveSection()).PrintGridLines = value; }
bool TXlsFile::PrintHeadings() {
    std::unique_ptr<TSheetGlobals> aside;
    return ReadPrintPart(ActiveSection().SheetGlobals, aside).PrintHeaders;
}
void TXlsFile::SetPrintHeadings(bool value) { SheetGlobalsOf(ActiveSection()).PrintHeaders = value; }
bool TXlsFile::PrintHCentered() {
    std::unique_ptr<TPageSetup> aside;
    return ReadPageSetup(ActiveSection(), aside).HCenter;
}
void TXlsFile::SetPrintHCentered(bool value) { PageSetupOf(ActiveSection()).HCenter = value; }
bool TXlsFile::PrintVCentered() {
    std::unique_ptr<TPageSetup> aside;
    return ReadPageSetup(ActiveSection(), aside).VCenter;
}
void TXlsFile::SetPrintVCentered(bool value) { PageSetupOf(ActiveSection()).VCenter = value; }
bool TXlsFile::PrintToFit() {
    std::unique_ptr<TSheetGlobals> aside;
    return ReadPrintPart(ActiveSection().SheetGlobals, aside).SheetOptions.FitToPage;
}
void TXlsFile::SetPrintToFit(bool value) { SheetGlobalsOf(ActiveSection()).SheetOptions.FitToPage = value; }

int32_t TXlsFile::PrintCopies() { return TSetupView(ActiveSection())->GetCopies(); }
void TXlsFile::SetPrintCopies(int32_t value) { SetupOf(ActiveSection()).SetCopies(value); }
int32_t TXlsFile::PrintXResolution() { return TSetupView(ActiveSection())->GetXResolution(); }
void TXlsFile::SetPrintXResolution(int32_t value) { SetupOf(ActiveSection()).SetXResolution(value); }
int32_t TXlsFile::PrintYResolution() { return TSetupView(ActiveSection())->GetYResolution(); }
void TXlsFile::SetPrintYResolution(int32_t value) { SetupOf(ActiveSection()).SetYResolution(value); }

int32_t TXlsFile::PrintOptions() {
    const TSheet& sheet = ActiveSection();
    return TSetupView(sheet).Options(PortraitDefault(sheet));
}
void TXlsFile::SetPrintOptions(int32_t value) {
    TSheet& sheet = ActiveSection();
    // The options are a 16-bit word. Testing before SetupOf means a refused value does not create
    // a SETUP record.
    if (value < 0 || value > 0xFFFF)
        XlsMessages::RaiseError(TXlsErr::PropertyIndexOutOfRange, {value, u"PrintOptions", int32_t(0), int32_t(0xFFFF)});
    SetupOf(sheet).SetOptions(value);
}

bool TXlsFile::PrintLandscape() {
    const TSheet& sheet = ActiveSection();
    // GetLandscape takes its default the other way round from GetOptions: a chart sheet has
    // PortraitDefault false, so true is passed here, and a worksheet passes false.
    return TSetupView(sheet)->GetLandscape(!PortraitDefault(sheet));
}
void TXlsFile::SetPrintLandscape(bool value) { SetupOf(ActiveSection()).SetLandscape(value); }

int32_t TXlsFile::PrintScale() {
    const int32_t scale = TSetupView(ActiveSection())->GetScale();
    // A stored scale of zero or below is not a usable percentage and reads as 100; the record
    // itself keeps its value.
    return scale <= 0 ? 100 : scale;
}
void TXlsFile::SetPrintScale(int32_t value) { SetupOf(ActiveSection()).SetScale(value); }

NullableInt32 TXlsFile::PageStart() { return TSetupView(ActiveSection())->GetPageStart(); }
void TXlsFile::SetPageStart(NullableInt32 value) { SetupOf(ActiveSection()).SetPageStart(value); }

int32_t TXlsFile::PrintNumberHorizontalPages() { return TSetupView(ActiveSection())->GetFitWidth(); }
void TXlsFile::SetPrintNumberHorizontalPages(int32_t value) { SetupOf(ActiveSection()).SetFitWidth(value); }
int32_t TXlsFile::PrintNumberVerticalPages() { return TSetupView(ActiveSection())->GetFitHeight(); }
void TXlsFile::SetPrintNumberVerticalPages(int32_t value) { SetupOf(ActiveSection()).SetFitHeight(value); }

int32_t TXlsFile::PrintPaperSize() { return TSetupView(ActiveSection())->GetPaperSize(); }
void TXlsFile::SetPrintPaperSize(int32_t value) { SetupOf(ActiveSection()).SetPaperSize(value); }

TPaperDimensions TXlsFile::PrintPaperDimensions() {
    TPaperDimensions result = PaperDimensions(PrintPaperSize());
    if (result.Width > 0) return result;
    // A size the table does not know: the printer driver's own settings may name the paper or
    // give its size in tenths of millimetres.
    const std::vector<uint8_t> pls = GetPrinterDriverSettings().Data;
    // The offsets below hold for data that starts with two zero bytes. The furthest read is the
    // word at 84, which ends at byte 85, so 87 bytes cover all of them.
    if (pls.size() >= 87 && pls[0] == 0 && pls[1] == 0) {
        const uint32_t fields = BitOps::GetCardinal(pls, 74);
        // The bits of fields tell which values are present: 2 for the paper code at 80, 8 for the
        // width at 84, 4 for the height at 82. The explicit sizes come after the code, so each
        // replaces the dimension it gave.
        if (fields & 2) result = PaperDimensions(BitOps::GetWord(pls, 80));
        if (fields & 8) {
            // Tenths of a millimetre become hundredths of an inch, 254 tenths being one inch: 2100
            // (210 mm) gives 2100 * 100 / 254, about 826.8.
            result.Width = BitOps::GetWord(pls, 84) * 100.0 / 254.0;
            result.PaperName = TbuMessages::GetTbuMessageText(0); // "Custom"
        }
        if (fields & 4) {
            result.Height = BitOps::GetWord(pls, 82) * 100.0 / 254.0;
            result.PaperName = TbuMessages::GetTbuMessageText(0);
        }
    }
    // A size with one dimension missing, such as a width with no height and no known paper code,
    // is dropped whole, so the result has both dimensions or is the default one.
    if (!(result.Width > 0 && result.Height > 0)) result = TPaperDimensions{};
    return result;
}

// ---- margins and printer settings ----

TXlsMargins TXlsFile::GetPrintMargins() {
    const TSheet& sheet = ActiveSection();
    const TSetupView setup(sheet);
    std::unique_ptr<TPageSetup> aside;
    const TPageSetup& ps = ReadPageSetup(sheet, aside);
    TXlsMargins m;
    // A negative margin means none is stored, and the default takes its place. Zero is a real
    // margin and is kept.
    m.Left = ps.LeftMargin < 0 ? TXlsMargins::DefaultSide : ps.LeftMargin;
    m.Right = ps.RightMargin < 0 ? TXlsMargins::DefaultSide : ps.RightMargin;
    m.Top = ps.TopMargin < 0 ? TXlsMargins::DefaultTopBottom : ps.TopMargin;
    m.Bottom = ps.BottomMargin < 0 ? TXlsMargins::DefaultTopBottom : ps.BottomMargin;
    m.Header = setup->GetHeaderMargin();
    m.Footer = setup->GetFooterMargin();
    return m;
}

void TXlsFile::SetPrintMargins(const TXlsMargins& margins) {
    TSheet& sheet = ActiveSection();
    TPageSetup& ps = PageSetupOf(sheet);
    ps.LeftMargin = margins.Left;
    ps.RightMargin = margins.Right;
    ps.TopMargin = margins.Top;
    ps.BottomMargin = margins.Bottom;
    // SetupOf finds the page setup made above, so ps and setup belong to the same part. A negative
    // side, top or bottom margin stored above reads back as its default in GetPrintMargins.
    TSetupRecord& setup = SetupOf(sheet);
    setup.SetHeaderMargin(margins.Header);
    setup.SetFooterMargin(margins.Footer);
}

TPrinterDriverSettings TXlsFile::GetPrinterDriverSettings() {
    std::unique_ptr<TPageSetup> aside;
    return ReadPageSetup(ActiveSection(), aside).GetPrinterDriverSettings();
}

void TXlsFile::SetPrinterDriverSettings(const TPrinterDriverSettings& settings) {
    TSheet& sheet = ActiveSection();
    PageSetupOf(sheet).SetPrinterDriverSettings(settings);
    // Settings of a driver are printer data.
    if (settings.IsNotEmpty()) {
        TSetupRecord& setup = SetupOf(sheet);
        // The raw word is taken because GetOptions would write printer defaults into a record
        // without printer data. Clearing this one bit keeps the other options; empty settings
        // leave the SETUP record alone.
        setup.SetOptions(setup.GetRawOptions() & ~TSetupRecord::OptNoPrinterData);
    }
}

// ---- background ----

void TXlsFile::SetSheetBackground(std::span<const uint8_t> picture) {
    TSheet& sheet = ActiveSection();
    if (picture.empty()) {
        sheet.Background.reset();
        return;
    }
    const TXlsImgType kind = ImageUtils::DetectPictureFormatAtStart(picture);
    sheet.Background = TBgPicRecord::CreateFromImage(kind, std::vector<uint8_t>(picture.begin(), picture.end()));
}

TXlsImgType TXlsFile::GetSheetBackground(std::vector<uint8_t>& picture) {
    TSheet& sheet = ActiveSection();
    // Cleared first, so a sheet without a background gives an empty picture together with Unknown,
    // whatever the buffer held before.
    picture.clear();
    if (!sheet.Background) return TXlsImgType::Unknown;
    TXlsImgType kind = TXlsImgType::Unknown;
    sheet.Background->GetImage(kind, picture);
    return kind;
}

// ---- page breaks ----

namespace {
void CheckBreakRow(int32_t row) {
    // Zero and MaxRowCount itself both pass. The insert and delete methods check before they call
    // BreaksOf, so a refused row creates no list.
    if (row < 0 || row > TbuConsts::MaxRowCount) TbuMessages::RaiseError(TTbuErr::InvalidRowIndex, {row});
}
void CheckBreakCol(int32_t col) {
    if (col < 0 || col > TbuConsts::MaxColumnCount) TbuMessages::RaiseError(TTbuErr::InvalidColumnIndex, {col});
}
} // namespace

int32_t TXlsFile::HPageBreakCount() {
    TSheet& sheet = ActiveSection();
    const TPartView<TSheetGlobals> g(sheet.SheetGlobals);
    return g && g->HPageBreaks ? g->HPageBreaks->Count() : 0;
}

int32_t TXlsFile::VPageBreakCount() {
    TSheet& sheet = ActiveSection();
    const TPartView<TSheetGlobals> g(sheet.SheetGlobals);
    return g && g->VPageBreaks ? g->VPageBreaks->Count() : 0;
}

bool TXlsFile::HasHPageBreak(int32_t row) {
    const TSheet& sheet = ActiveSection();
    // The row is checked even if the sheet holds no breaks, so a bad index raises in both cases
    // instead of answering false.
    CheckBreakRow(row);
    // A sheet part not made yet holds no breaks.
    TSheetGlobals* g = sheet.SheetGlobals.IfCreated();
    return g && g->HPageBreaks && g->HPageBreaks->HasBreak(row);
}

bool TXlsFile::HasVPageBreak(int32_t col) {
    const TSheet& sheet = ActiveSection();
    CheckBreakCol(col);
    // A sheet part not made yet holds no breaks.
    TSheetGlobals* g = sheet.SheetGlobals.IfCreated();
    return g && g->VPageBreaks && g->VPageBreaks->HasBreak(col);
}

void TXlsFile::InsertHPageBreak(int32_t row, bool keepsPosition) {
    TSheet& sheet = ActiveSection();
    CheckBreakRow(row);
    BreaksOf(sheet, true).AddBreak(row, keepsPosition);
}

void TXlsFile::InsertVPageBreak(int32_t col, bool keepsPosition) {
    TSheet& sheet = ActiveSection();
    CheckBreakCol(col);
    BreaksOf(sheet, false).AddBreak(col, keepsPosition);
}

void TXlsFile::DeleteHPageBreak(int32_t row) {
    TSheet& sheet = ActiveSection();
    CheckBreakRow(row);
    BreaksOf(sheet, true).DeleteBreak(row);
}

void TXlsFile::DeleteVPageBreak(int32_t col) {
    TSheet& sheet = ActiveSection();
    CheckBreakCol(col);
    BreaksOf(sheet, false).DeleteBreak(col);
}

void TXlsFile::ClearPageBreaks() {
    TSheet& sheet = ActiveSection();
    BreaksOf(sheet, true).Clear();
    BreaksOf(sheet, false).Clear();
}

// ---- keep-together ----

void TXlsFile::KeepRowsTogether(int32_t row1, int32_t row2, int32_t level, bool replace) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row1, 1);
    CheckRowAndCol(row2, 1);
    CheckRange(level, 0, INT32_MAX, 18 /* "Level" */);
    // A block needs two different rows. A reversed pair is ignored rather than swapped, and a
    // sheet without cells is left as it is.
    if (row2 <= row1 || !sheet.Cells) return;
    TCellList& cells = *sheet.Cells;
    // A level binds a row to the next one: the block row1 .. row2 stays together.
    for (int32_t r = row1 - 1; r < row2 - 1; ++r) {
        // Level 0 takes a level away, so no record is created for it: rows past the end finish the
        // loop and rows without a record are skipped.
        if (level == 0) {
            if (r >= cells.Count()) break;
            if (!cells.HasRowRecord(r)) continue;
        } else {
            cells.EnsureRowRecord(r);
        }
        TRowRecord& row = *cells.GetRowEntry(r).RowRecord;
        // Without replace a level can go up but not down: over a stored 3, level 2 changes nothing
        // and level 4 is written. Clearing with level 0 therefore needs replace.
        if (replace || row.KeepTogetherLevel < level) row.KeepTogetherLevel = level;
    }
}

void TXlsFile::KeepColsTogether(int32_t col1, int32_t col2, int32_t level, bool replace) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(1, col1);
    CheckRowAndCol(1, col2);
    CheckRange(level, 0, INT32_MAX, 18 /* "Level" */);
    // Unlike the rows, both ends are handed over, with no early return for col2 <= col1. Note that
    // replace comes before level in this call.
    ColumnsOf(sheet).KeepColsTogether(col1 - 1, col2 - 1, replace, level);
}

int32_t TXlsFile::GetKeepRowsTogether(int32_t row) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, 1);
    const TCellList* cells = sheet.Cells.IfCreated();
    if (!cells || !cells->HasRowRecord(row - 1)) return 0;
    return cells->GetRowEntry(row - 1).RowRecord->KeepTogetherLevel;
}

int32_t TXlsFile::GetKeepColsTogether(int32_t col) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(1, col);
    return sheet.ColumnInfo.IfCreated() ? sheet.ColumnInfo.IfCreated()->GetKeepColsTogether(col - 1) : 0;
}

bool TXlsFile::HasKeepRowsTogether() {
    TSheet& sheet = ActiveSection();
    const TCellList* cells = sheet.Cells.IfCreated();
    for (int32_t r = 0; cells && r < cells->Count(); ++r)
        if (cells->HasRowRecord(r) && cells->GetRowEntry(r).RowRecord->KeepTogetherLevel != 0) return true;
    return false;
}

void TXlsFile::DumpKeepRowsTogether(int32_t col, int32_t xf) {
    // Taken once before the loop, so the cells written below do not change how many rows are
    // visited. What those cells in col held before is replaced.
    const int32_t rows = RowCount();
    for (int32_t r = 1; r <= rows; ++r) SetCellValue(r, col, xf, TCellValue(GetKeepRowsTogether(r)));
}

void TXlsFile::DumpKeepColsTogether(int32_t row, int32_t xf) {
    const int32_t cols = ColCount();
    for (int32_t c = 1; c <= cols; ++c) SetCellValue(row, c, xf, TCellValue(GetKeepColsTogether(c)));
}

bool TXlsFile::HasKeepColsTogether() {
    TSheet& sheet = ActiveSection();
    const TColInfoList* columns = sheet.ColumnInfo.IfCreated();
    if (!columns) return false;
    const auto& keep = columns->KeepTogether();
    // Entries with level 0 can be in the list, so a non-empty list alone proves nothing and the
    // levels are looked at.
    for (int32_t i = 0; i < keep.Count(); ++i)
        if (keep[i]->Level != 0) return true;
    return false;
}

} // namespace tabulo
