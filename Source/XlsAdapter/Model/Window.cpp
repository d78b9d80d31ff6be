/*
 * Keeps the view state of one sheet (options, zoom, split or frozen panes, selections) and turns
 * it to and from the binary workbook records. On loading, the CreateFromData methods check the
 * record length and unpack the words, while selection records are gathered per pane in
 * TSheetSelection. On saving, TWindow writes its parts in a fixed order and passes the pane record
 * and the frozen state to the selections, because those decide which panes are written. Each
 * TotalSize has to follow the same conditions as its SaveToStream. Rows and columns are 0-based in
 * the model and are clamped, shrunk or checked when they are written.
 */
#include "Source/XlsAdapter/Model/Window.h"

#include <algorithm>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"

namespace tabulo {

namespace {

// Last 0-based row and column of the model's grid, not of the binary format, whose smaller limits
// apply only on saving.
constexpr int32_t ModelLastRow = TbuConsts::MaxRowIndex;
constexpr int32_t ModelLastCol = TbuConsts::MaxColumnIndex;

// Saturates instead of wrapping: -3 gives 0 and 70000 gives 65535, where a plain cast would give
// 4464 for the latter.
uint16_t ClampWord(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF)); }

} // namespace

// ---------------------------------------------------------------------------------------------
// WINDOW2

TRecordPtr<TWindow2Record> TWindow2Record::CreateDefault(bool shortForm) {
    // The length chosen here is what SaveToStream later looks at to pick the 10-byte or the
    // 18-byte form; the short one has no room for the zoom words.
    auto r = MakeRecord<TWindow2Record>();
    r->Options = OptShowGridLines | OptShowHeadings | OptShowZeros | OptDefaultGridColor | OptShowOutlineSymbols;
    r->DataLength = shortForm ? 10 : 18;
    return r;
}

TRecordPtr<TWindow2Record> TWindow2Record::CreateFromData(int32_t id, std::span<const uint8_t> data) {
    // Only the two known forms are accepted, so the fixed offsets read below are always inside the
    // data.
    if (data.size() != 10 && data.size() != 18) XlsMessages::RaiseError(TXlsErr::InvalidFile);
    auto r = MakeRecord<TWindow2Record>();
    r->RecordId = id;
    r->Options = BitOps::GetWord(data, 0);
    r->FirstRow = BitOps::GetWord(data, 2);
    r->FirstCol = BitOps::GetWord(data, 4);
    r->GridLinesColor = TExcelColor::FromBiffIndex(BitOps::GetWord(data, 6));
    // The short form ends before the zoom words, so these fields keep their initial values there.
    if (data.size() > 10) {
        r->PageBreakZoom = BitOps::GetWord(data, 10);
        r->NormalZoom = BitOps::GetWord(data, 12);
        r->Reserved = BitOps::GetWord(data, 14);
    }
    r->DataLength = static_cast<int32_t>(data.size());
    return r;
}

// On a chart sheet only the selected bit of the stored word counts, and the show-zeros bit is
// always reported as set, whatever Options holds.
uint16_t TWindow2Record::GetOptions() const {
    if (IsChartSheet) return static_cast<uint16_t>((Options & OptSelected) | OptShowZeros);
    return Options;
}

// Bits inside SheetOptionsMask come from value, all others from the present options. Because those
// are read through GetOptions, on a chart sheet the outside bits are first reduced to what that
// method lets through.
void TWindow2Record::SetSheetOptions(uint16_t value) {
    Options = static_cast<uint16_t>((value & SheetOptionsMask) | (GetOptions() & ~SheetOptionsMask));
}

// While the default-colour bit is set, the stored GridLinesColor is ignored, even if it holds
// something else.
TExcelColor TWindow2Record::GetGridLinesColor() const {
    return (Options & OptDefaultGridColor) ? TExcelColor::FromBiffIndex(AutomaticColorIndex) : GridLinesColor;
}

// Clearing the bit is what makes the colour take effect; with it still set, GetGridLinesColor and
// GridLinesBiffIndex would go on giving the automatic colour.
void TWindow2Record::SetGridLinesColor(const TExcelColor& color) {
    GridLinesColor = color;
    Options = static_cast<uint16_t>(Options & ~OptDefaultGridColor);
}

// Mirrors GetGridLinesColor for saving: the automatic index is returned directly, and only an
// explicit colour has to be converted with the workbook's help.
int32_t TWindow2Record::GridLinesBiffIndex(IValueWorkbook* workbook) const {
    if (Options & OptDefaultGridColor) return AutomaticColorIndex;
    return GridLinesColor.ToBiffIndex(workbook, acDefaultForeground);
}

// Zero passes through unchanged instead of being raised to the minimum; other values are held to
// 10..400, so 5 gives 10 and 500 gives 400.
int32_t TWindow2Record::ClampZoom(int32_t zoom) {
    if (zoom == 0) return 0;
    if (zoom < 10) return 10;
    return std::min(zoom, 400);
}

// Fields are copied one by one, so a field added to the record must be added here too.
// IsChartSheet belongs to the copy because GetOptions depends on it.
TRecordPtr<TBaseRecord> TWindow2Record::ShallowClone() const {
    auto r = MakeRecord<TWindow2Record>();
    r->RecordId = RecordId;
    r->Options = Options;
    r->FirstRow = FirstRow;
    r->FirstCol = FirstCol;
    r->GridLinesColor = GridLinesColor;
    r->PageBreakZoom = PageBreakZoom;
    r->NormalZoom = NormalZoom;
    r->Reserved = Reserved;
    r->DataLength = DataLength;
    r->IsChartSheet = IsChartSheet;
    return r;
}

// The copy drops the selected and active bits, so that copying the selected sheet doesn't leave
// two sheets marked as such.
TRecordPtr<TBaseRecord> TWindow2Record::DoCopyTo(TSheetInfo* sheetInfo) const {
    auto r = StaticRecordCast<TWindow2Record>(ShallowClone());
    r->Options = static_cast<uint16_t>(r->Options & ~(OptSelected | OptActive));
    return r;
}

// Five words make the 10-byte form and four more the 18-byte form; the length in the header must
// agree with the words written below.
void TWindow2Record::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    const bool longForm = DataLength > 10;
    writer.WriteHeader(static_cast<uint16_t>(RecordId), longForm ? 18 : 10);
    writer.WriteWord(Options);
    // A view position past the binary limits is kept as the nearest one the format can hold.
    writer.WriteWord(ClampWord(std::min(FirstRow, Biff8MaxRow)));
    writer.WriteWord(ClampWord(std::min(FirstCol, Biff8MaxCol)));
    writer.WriteWord(ClampWord(GridLinesBiffIndex(saveData.File)));
    writer.WriteWord(0);
    if (longForm) {
        writer.WriteWord(ClampWord(PageBreakZoom));
        writer.WriteWord(ClampWord(NormalZoom));
        writer.WriteWord(ClampWord(Reserved));
        writer.WriteWord(0);
    }
}

// ---------------------------------------------------------------------------------------------
// PLV and SCL

TRecordPtr<TPlvRecord> TPlvRecord::CreateNew(int32_t zoom, bool pageLayoutView, bool rulerVisible,
                                             bool whiteSpaceHidden) {
    // The first word of the 16 bytes repeats the record's own id, as records of this later kind
    // carry it in their data. The last argument is turned round because the record stores whether
    // white space is shown, not whether it is hidden.
    auto r = MakeRecord<TPlvRecord>(RecordId, std::vector<uint8_t>(16));
    r->SetWord(0, RecordId);
    r->SetZoom(zoom);
    r->SetPageLayoutView(pageLayoutView);
    r->SetRulerVisible(rulerVisible);
    r->SetShowWhiteSpace(!whiteSpaceHidden);
    return r;
}

// The flags are in byte 14, so at least 15 bytes are needed; a shorter record raises an error
// instead of being read past its end.
bool TPlvRecord::GetBit(uint8_t mask) const {
    if (Data.size() < 15) TbuMessages::RaiseError(TTbuErr::InternalError);
    return (Data[14] & mask) != 0;
}

// Changes only the bits of mask and leaves the other flags in the byte as they were. The length
// rule is that of GetBit.
void TPlvRecord::SetBit(uint8_t mask, bool value) {
    if (Data.size() < 15) TbuMessages::RaiseError(TTbuErr::InternalError);
    Data[14] = static_cast<uint8_t>(value ? (Data[14] | mask) : (Data[14] & ~mask));
}

TRecordPtr<TSCLRecord> TSCLRecord::CreateFromPercent(int32_t percent) {
    auto r = MakeRecord<TSCLRecord>(RecordId, std::vector<uint8_t>(4));
    r->SetZoom(percent);
    return r;
}

int32_t TSCLRecord::GetZoom() const {
    const int64_t num = GetWord(0);
    const int64_t den = GetWord(2);
    if (den == 0) return 100;
    const int64_t scaled = num * 100;
    int64_t q = scaled / den;
    const int64_t r2 = 2 * (scaled % den);
    if (r2 > den || (r2 == den && (q & 1) != 0)) ++q;
    return static_cast<int32_t>(q);
}

// With the denominator fixed at 100, GetZoom gives back exactly the clamped percentage: 500 is
// stored as 400/100 and read as 400.
void TSCLRecord::SetZoom(int32_t percent) {
    SetWord(0, static_cast<uint16_t>(std::clamp(percent, 10, 400)));
    SetWord(2, 100);
}

// ---------------------------------------------------------------------------------------------
// PANE

TRecordPtr<TPaneRecord> TPaneRecord::CreateFromData(int32_t id, std::span<const uint8_t> data) {
    // Longer data is accepted and the rest ignored; only the first five words are used.
    if (data.size() < 10) throw ERangeError();
    auto r = MakeRecord<TPaneRecord>();
    r->RecordId = id;
    r->X = BitOps::GetWord(data, 0);
    r->Y = BitOps::GetWord(data, 2);
    r->TopRow = BitOps::GetWord(data, 4);
    r->LeftCol = BitOps::GetWord(data, 6);
    r->ActivePane = BitOps::GetWord(data, 8);
    return r;
}

// Panes are numbered 0 bottom right, 1 top right, 2 bottom left, 3 top left. The main pane is the
// one furthest down and right that exists: X = 0 with Y = 5 gives 2, and no split at all gives 3.
int32_t TPaneRecord::MainPane() const {
    if (Y > 0) return X > 0 ? 0 : 2;
    return X > 0 ? 1 : 3;
}

// Pane 3 is in every result, which is why FixActivePane can fall back to it.
std::vector<int32_t> TPaneRecord::ExistingPanes() const {
    if (X > 0 && Y > 0) return {0, 1, 2, 3};
    if (X > 0) return {3, 1};
    if (Y > 0) return {3, 2};
    return {3};
}

bool TPaneRecord::PaneExists(int32_t pane) const {
    const auto panes = ExistingPanes();
    return std::find(panes.begin(), panes.end(), pane) != panes.end();
}

// Moves the active pane to one that exists after X or Y has changed. From pane 0 it keeps the side
// that is still split: with X = 0 and Y = 5 it becomes 2. Panes 1 and 2 each depend on one split
// only and go to 3 when that is gone.
void TPaneRecord::FixActivePane() {
    switch (ActivePane) {
    case 0:
        if (X <= 0)
            ActivePane = Y > 0 ? 2 : 3;
        else if (Y <= 0)
            ActivePane = 1;
        break;
    case 1:
        if (X <= 0) ActivePane = 3;
        break;
    case 2:
        if (Y <= 0) ActivePane = 3;
        break;
    default:
        break;
    }
}

void TPaneRecord::ShiftFrozenPanes(const TXlsCellRange& range, int32_t insertedRows, bool frozen,
                                   int32_t insertedCols) {
    // Only in a frozen window are X and Y counts of columns and rows; otherwise they are distances
    // on the screen, which inserting cells doesn't change.
    if (!frozen) return;
    const int32_t top = range.Top, left = range.Left, bottom = range.Bottom, right = range.Right;
    // Only whole rows that start above the freeze line move it; a range starting exactly at Y lies
    // below the frozen rows and changes nothing.
    if (insertedRows != 0 && left <= 0 && right >= ModelLastCol && top < Y) {
        const int64_t rows = static_cast<int64_t>(bottom) - top + 1;
        // insertedRows counts repetitions of the range and is negative for a deletion. With Y = 5
        // and rows 1 to 2, +1 gives 7 and -1 gives 3. Deleting rows 1 to 4 with Y = 2 would give
        // -2, so the result stops at top, 1: the frozen rows above the range remain.
        const int64_t y = std::max<int64_t>(Y + insertedRows * rows, top);
        // Y is a count, so its highest value is one more than the last row index.
        Y = static_cast<int32_t>(std::clamp<int64_t>(y, 0, ModelLastRow + 1));
        TopRow = Y;
    }
    // The same for whole columns and X, independent of the row step above.
    if (insertedCols != 0 && top <= 0 && bottom >= ModelLastRow && left < X) {
        const int64_t cols = static_cast<int64_t>(right) - left + 1;
        const int64_t x = std::max<int64_t>(X + insertedCols * cols, left);
        X = static_cast<int32_t>(std::clamp<int64_t>(x, 0, ModelLastCol + 1));
        LeftCol = X;
    }
}

TRecordPtr<TBaseRecord> TPaneRecord::ShallowClone() const {
    auto r = MakeRecord<TPaneRecord>();
    r->RecordId = RecordId;
    r->X = X;
    r->Y = Y;
    r->TopRow = TopRow;
    r->LeftCol = LeftCol;
    r->ActivePane = ActivePane;
    return r;
}

void TPaneRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    // Both checks come before the header, and the plain casts of these two words below rely on
    // them; the other words are clamped instead.
    CheckBiff8Row(TopRow);
    CheckBiff8Col(LeftCol);
    writer.WriteHeader(static_cast<uint16_t>(RecordId), 10);
    writer.WriteWord(ClampWord(X));
    writer.WriteWord(ClampWord(Y));
    writer.WriteWord(static_cast<uint16_t>(TopRow));
    writer.WriteWord(static_cast<uint16_t>(LeftCol));
    writer.WriteWord(ClampWord(ActivePane));
}

// ---------------------------------------------------------------------------------------------
// Selections

int32_t TBiff8SelectionRecord::WordOr(int64_t offset, int32_t fallback) const {
    // Lets the getters work on a truncated record: a word that is not wholly inside the data gives
    // the fallback.
    if (offset < 0 || offset + 2 > static_cast<int64_t>(Data.size())) return fallback;
    return GetWord(offset);
}

// An empty record gives -1, which LoadRecord rejects as a pane number.
int32_t TBiff8SelectionRecord::GetPane() const { return Data.empty() ? -1 : Data[0]; }
int32_t TBiff8SelectionRecord::GetActiveRow() const { return WordOr(1, 0); }
int32_t TBiff8SelectionRecord::GetActiveCol() const { return WordOr(3, 0); }
int32_t TBiff8SelectionRecord::GetActiveRef() const { return WordOr(5, 0); }

std::vector<TXlsCellRange> TBiff8SelectionRecord::GetRanges() const {
    std::vector<TXlsCellRange> ranges;
    // The stored count is limited to the ranges that are really there: 21 bytes hold (21 - 9) / 6
    // = 2, so a stored count of 5 gives 2. The size test before the subtraction keeps the unsigned
    // difference from wrapping on short data.
    const int64_t stored = WordOr(7, 0);
    const int64_t present = Data.size() > 9 ? static_cast<int64_t>(Data.size() - 9) / 6 : 0;
    const int64_t n = std::min(stored, present);
    ranges.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const size_t p = static_cast<size_t>(9 + 6 * i);
        // Each range takes 6 bytes: first and last row as words, then first and last column as
        // single bytes. Create wants top, left, bottom, right, hence the mixed offsets.
        ranges.push_back(TXlsCellRange::Create(BitOps::GetWord(Data, p), Data[p + 4], BitOps::GetWord(Data, p + 2),
                                               Data[p + 5]));
    }
    return ranges;
}

// Ranges are appended, not replaced, since a long selection is spread over several records for the
// same pane. The active cell and index come from the last record loaded.
void TPaneSelection::LoadFromRecord(const TBiff8SelectionRecord& record) {
    ActiveRow = record.GetActiveRow();
    ActiveCol = record.GetActiveCol();
    const auto ranges = record.GetRanges();
    Ranges.insert(Ranges.end(), ranges.begin(), ranges.end());
    ActiveRef = record.GetActiveRef();
}

void TPaneSelection::SetSelection(std::span<const TXlsCellRange> ranges, int32_t activeRow, int32_t activeIndex,
                                  int32_t activeCol) {
    // An empty list leaves the present selection untouched, and the code below can count on
    // ranges[0].
    if (ranges.empty()) return;
    Ranges.assign(ranges.begin(), ranges.end());
    // A negative active row or column means the top or left of the first range; each is decided by
    // itself.
    ActiveRow = activeRow < 0 ? ranges[0].Top : activeRow;
    ActiveCol = activeCol < 0 ? ranges[0].Left : activeCol;
    ActiveRef = activeIndex;
}

// Splits the ranges over as many records as needed, each repeating the pane, active cell and
// active index. With no ranges nothing is written.
void TPaneSelection::SaveToStream(IDataStream& writer, int32_t pane) const {
    const size_t total = Ranges.size();
    for (size_t start = 0; start < total; start += TBiff8SelectionRecord::MaxRangesPerRecord) {
        const size_t n = std::min<size_t>(TBiff8SelectionRecord::MaxRangesPerRecord, total - start);
        // 9 bytes come before the ranges: pane 1, then active row, active column, active index and
        // count at 2 each.
        writer.WriteHeader(TBiff8SelectionRecord::RecordId, static_cast<uint16_t>(9 + 6 * n));
        writer.WriteByte(static_cast<uint8_t>(pane));
        writer.WriteRow(ActiveRow);
        writer.WriteCol(ActiveCol);
        writer.WriteWord(ClampWord(ActiveRef));
        writer.WriteWord(static_cast<uint16_t>(n));
        for (size_t i = start; i < start + n; ++i) {
            const TXlsCellRange& r = Ranges[i];
            writer.WriteRow(r.Top);
            // Only the far edges go through the shrinking helpers, as these are what a whole-row
            // or whole-column selection has beyond the binary grid.
            writer.WriteWord(static_cast<uint16_t>(ShrinkRowToBiff8(r.Bottom)));
            writer.WriteColByte(r.Left);
            writer.WriteByte(static_cast<uint8_t>(ShrinkColToBiff8(r.Right)));
        }
    }
}

// Rounds the number of records up, as the loop in SaveToStream does. Every record costs 4 header
// bytes and 9 fixed ones, every range 6: one range takes 13 + 6 = 19, none takes 0.
int32_t TPaneSelection::TotalSize() const {
    const int64_t n = static_cast<int64_t>(Ranges.size());
    const int64_t records = (n + TBiff8SelectionRecord::MaxRangesPerRecord - 1) / TBiff8SelectionRecord::MaxRangesPerRecord;
    return AddSizeChecked(0, records * (4 + 9) + 6 * n);
}

// Each pane is owned by its slot, so the copy gets its own objects; empty slots stay empty.
TSheetSelection::TSheetSelection(const TSheetSelection& other) {
    for (size_t i = 0; i < FPanes.size(); ++i)
        if (other.FPanes[i]) FPanes[i] = std::make_unique<TPaneSelection>(*other.FPanes[i]);
}

// The copy is built first and then swapped in, so a failed allocation leaves this selection as it
// was.
TSheetSelection& TSheetSelection::operator=(const TSheetSelection& other) {
    if (&other != this) {
        TSheetSelection copy(other);
        FPanes.swap(copy.FPanes);
    }
    return *this;
}

// Records with a pane number outside 0..3 are dropped. Further records for a pane already present
// add their ranges to it.
void TSheetSelection::LoadRecord(TRecordPtr<TBiff8SelectionRecord> record) {
    if (!record) return;
    const int32_t pane = record->GetPane();
    if (pane < 0 || pane > 3) return;
    auto& slot = FPanes[static_cast<size_t>(pane)];
    if (!slot) slot = std::make_unique<TPaneSelection>();
    slot->LoadFromRecord(*record);
}

// The slot is made even when ranges is empty and SetSelection then changes nothing.
void TSheetSelection::SetPaneSelection(int32_t pane, std::span<const TXlsCellRange> ranges, int32_t activeRow,
                                       int32_t activeIndex, int32_t activeCol) {
    if (pane < 0 || pane > 3) return;
    auto& slot = FPanes[static_cast<size_t>(pane)];
    if (!slot) slot = std::make_unique<TPaneSelection>();
    slot->SetSelection(ranges, activeRow, activeIndex, activeCol);
}

// Null both for a number outside 0..3 and for a pane without a selection; the getters below rely
// on this single test. The object stays owned by this selection.
const TPaneSelection* TSheetSelection::GetPane(int32_t pane) const {
    if (pane < 0 || pane > 3) return nullptr;
    return FPanes[static_cast<size_t>(pane)].get();
}

std::vector<TXlsCellRange> TSheetSelection::GetRanges(int32_t pane) const {
    const TPaneSelection* p = GetPane(pane);
    return p ? p->Ranges : std::vector<TXlsCellRange>();
}

// Goes from the 0-based model to a 1-based address: row 0, column 0 gives 1, 1.
TCellAddress TSheetSelection::GetActiveCell(int32_t pane) const {
    const TPaneSelection* p = GetPane(pane);
    if (!p) return TCellAddress::Clear();
    return TCellAddress::Create(p->ActiveRow + 1, p->ActiveCol + 1);
}

int32_t TSheetSelection::GetActiveRef(int32_t pane) const {
    const TPaneSelection* p = GetPane(pane);
    return p ? p->ActiveRef : 0;
}

// Splitting makes the top-left selection (3) that of the bottom-right pane (0), and removing the
// split takes it back. The selections of the other panes are discarded either way.
void TSheetSelection::MoveMainSelection(bool toSplit) {
    if (toSplit) {
        FPanes[0] = std::move(FPanes[3]);
        FPanes[1].reset();
        FPanes[2].reset();
        FPanes[3].reset();
    } else {
        FPanes[3] = std::move(FPanes[0]);
        FPanes[0].reset();
        FPanes[1].reset();
        FPanes[2].reset();
    }
}

// Decides which panes are saved, for both writing and sizing, so that the two can't disagree. Not
// frozen: those the pane record has, or just 3 without one. Frozen: the main pane alone, so X = 2
// and Y = 5 saves only pane 0, and without a pane record nothing is saved.
template <class F>
void TSheetSelection::ForSavedPanes(const TSaveData& saveData, bool frozen, const TPaneRecord* pane, F&& f) const {
    if (saveData.Excludes(SaveExcludeSelections)) return;
    for (int32_t p : {3, 1, 2, 0}) {
        const TPaneSelection* s = FPanes[static_cast<size_t>(p)].get();
        if (!s || s->Ranges.empty()) continue;
        bool saved;
        if (!frozen)
            saved = pane ? pane->PaneExists(p) : p == 3;
        else
            saved = pane && pane->MainPane() == p;
        if (saved) f(*s, p);
    }
}

void TSheetSelection::SaveToStream(IDataStream& writer, const TSaveData& saveData, bool frozen,
                                   const TPaneRecord* pane) const {
    ForSavedPanes(saveData, frozen, pane, [&](const TPaneSelection& s, int32_t p) { s.SaveToStream(writer, p); });
}

int32_t TSheetSelection::TotalSize(const TSaveData& saveData, bool frozen, const TPaneRecord* pane) const {
    int32_t size = 0;
    ForSavedPanes(saveData, frozen, pane, [&](const TPaneSelection& s, int32_t) { size = AddSizeChecked(size, s.TotalSize()); });
    return size;
}

// ---------------------------------------------------------------------------------------------
// TWindow

std::unique_ptr<TWindow> TWindow::Clone(TSheetInfo* sheetInfo) const {
    // The records are cloned for the target sheet through sheetInfo, while Selection makes its own
    // deep copy on assignment.
    auto w = std::make_unique<TWindow>();
    w->Window2 = TBaseRecord::CloneAs(Window2.get(), sheetInfo);
    w->Plv = TBaseRecord::CloneAs(Plv.get(), sheetInfo);
    w->Scl = TBaseRecord::CloneAs(Scl.get(), sheetInfo);
    w->Pane = TBaseRecord::CloneAs(Pane.get(), sheetInfo);
    w->Selection = Selection;
    w->ZoomToFit = ZoomToFit;
    w->FutureStorage = FutureStorage;
    return w;
}

// An existing record is kept as it is; a chart sheet gets the short form.
void TWindow::EnsureWindow2(int32_t sheetKind) {
    if (!Window2) Window2 = TWindow2Record::CreateDefault(sheetKind == SheetKindChart);
}

// Moves only the options record and the pane; zoom records and selections stay with their own
// windows. Without the self test, moving a window into itself could lose both records.
void TWindow::TakeWindowFrom(TWindow& other) {
    if (&other == this) return;
    Window2 = std::move(other.Window2);
    Pane = std::move(other.Pane);
}

// The order is part of the file format: WINDOW2, the zoom records, PANE, then the selections. A
// change to a condition here must be made in TotalSize as well.
void TWindow::SaveToStream(IDataStream& writer, const TSaveData& saveData, bool noZoomRecords) const {
    if (Window2) Window2->SaveToStream(writer, saveData, 0);
    if (!noZoomRecords) {
        if (Plv) Plv->SaveToStream(writer, saveData, 0);
        if (Scl) Scl->SaveToStream(writer, saveData, 0);
    }
    if (Pane) Pane->SaveToStream(writer, saveData, 0);
    Selection.SaveToStream(writer, saveData, IsFrozen(), Pane.get());
}

int32_t TWindow::TotalSize(const TSaveData& saveData, bool noZoomRecords) const {
    int32_t size = 0;
    if (Window2) size = AddSizeChecked(size, Window2->TotalSize());
    if (!noZoomRecords) {
        if (Plv) size = AddSizeChecked(size, Plv->TotalSize());
        if (Scl) size = AddSizeChecked(size, Scl->TotalSize());
    }
    if (Pane) size = AddSizeChecked(size, Pane->TotalSize());
    return AddSizeChecked(size, Selection.TotalSize(saveData, IsFrozen(), Pane.get()));
}

// Only the options and the pane go to this format; zoom records and selections are left out.
void TWindow::SaveToPxl(TPxlStream& stream, const TSaveData& saveData) const {
    if (Window2) Window2->SaveToPxl(stream, saveData, 0);
    if (Pane) Pane->SaveToPxl(stream, saveData, 0);
}

} // namespace tabulo
