/*
 * Edits, loads and saves a sheet's column settings, held in three run lists: settings,
 * keep-together levels and fitting settings. The setters pass ApplyToRange two callbacks, one that
 * makes a run for a gap (null leaves the gap) and one that changes a run already there. Column
 * inserts, deletions and copies go through all three lists, so that they stay aligned. Both savers
 * walk the runs in column order and stop at the first one starting at column 256 or later, so they
 * rely on the list being sorted.
 */
#include "Source/XlsAdapter/Model/ColInfoList.h"

#include <algorithm>
#include <cmath>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/OutlineRecords.h"
#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Model/SaveData.h"

namespace tabulo {

int32_t ColWidthFromChars(double chars) {
    // The formula would miss these two widths: for 8 it gives 8.43 * 256 * 1.09 = 2352, not 2340,
    // and for 10 it gives 2910, not 2925.
    if (chars == 8) return 2340;
    if (chars == 10) return 2925;
    const double w = std::nearbyint((chars + 0.43) * 256 * 1.09);
    // Casting a double outside the int32_t range is undefined, so huge widths are cut to the range
    // first.
    return static_cast<int32_t>(std::clamp(w, -2147483648.0, 2147483647.0));
}

int32_t ColCharsFromWidth(int32_t width) {
    if (width == 2340) return 8;
    if (width == 2925) return 10;
    // For example 2631, the width made from 9 characters, gives 9.43 - 0.43 = 9.
    return static_cast<int32_t>(std::nearbyint(width / 256.0 / 1.09 - 0.43));
}

void TColInfoList::AddColInfoRecord(std::span<const uint8_t> data, const ICellXFMap* xfMap) {
    if (data.size() < 10) throw ERangeError();
    auto word = [&](size_t at) { return static_cast<int32_t>(LoadUInt16LE(data.data() + at)); };
    const int32_t first = word(0);
    int32_t last = word(2);
    // Column 255 is the last column of a BIFF sheet: on the larger grid the run goes on to the end.
    if (last > 254) last = Limit;
    // A first column above 16384 fails here even when last was raised to Limit.
    if (last > Limit || last < first) return;
    const int32_t xf = xfMap ? xfMap->GetCellXFIndex(word(6)) : word(6);
    // keepOptions is true so that the custom-width bit stays as the record has it.
    FColInfo.AddRun(std::make_unique<TColInfo>(first, true, word(8), xf, word(4), last));
}

int32_t TColInfoList::ColCountPart() const {
    const int32_t n = Count();
    if (n == 0) return 0;
    const int32_t last = ItemAt(n - 1)->Last;
    if (last < MaxColumnIndex) return last + 1;
    // With runs 0..4 and 10..16384 the last one is passed over and the result is 5; a lone run to
    // the end gives 0.
    return n == 1 ? 0 : ItemAt(n - 2)->Last + 1;
}

void TColInfoList::SetColWidth(int32_t first, int32_t last, int32_t width) {
    const int32_t defaultWidth = DefaultColWidth();
    FColInfo.ApplyToRange(
        first, last,
        [&](int32_t f, int32_t l) -> std::unique_ptr<TColInfo> {
            // Null leaves the gap without a run, so its columns keep using the default width. Runs
            // already there take the width and the bit even when it equals the default.
            if (width == defaultWidth) return nullptr;
            return std::make_unique<TColInfo>(f, true, TColInfo::OptionCustomWidth, 0, width, l);
        },
        [&](TColInfo& c) {
            c.Width = width;
            c.Options |= TColInfo::OptionCustomWidth;
        });
}

void TColInfoList::SetColFormat(int32_t first, int32_t last, int32_t xf) {
    const int32_t defaultWidth = DefaultColWidth();
    FColInfo.ApplyToRange(
        first, last,
        [&](int32_t f, int32_t l) -> std::unique_ptr<TColInfo> {
            // XF 0 still makes a run for a gap; a negative xf makes none and resets the runs
            // already there to 0.
            if (xf < 0) return nullptr;
            return std::make_unique<TColInfo>(f, true, 0, xf, defaultWidth, l);
        },
        [&](TColInfo& c) { c.XF = std::max(xf, 0); });
}

void TColInfoList::GetColumnBlocks(int32_t first, int32_t last, std::vector<TColumnBlock>& blocks) const {
    blocks.clear();
    if (first > Limit) return;
    int32_t position;
    const TColInfo* at = FColInfo.FindRun(first, position);
    // Outside the list FindRun leaves position 0: start from the first run then.
    int32_t i = at ? position : (first < 0 ? 0 : position + 1);
    for (; i < Count(); ++i) {
        const TColInfo* c = ItemAt(i);
        if (c->First > last) break;
        // A run is given whole even if it starts before first or ends after last. A run 2..16384
        // is cut to 16383 and comes out 1-based as 3..16384.
        blocks.push_back(TColumnBlock{c->First + 1, std::min(c->Last, Limit - 1) + 1, c->Width, c->Options, c->XF});
    }
}

void TColInfoList::SetColOptions(int32_t column, int32_t options) {
    const int32_t defaultWidth = DefaultColWidth();
    FColInfo.ApplyToRange(
        column, column,
        [&](int32_t f, int32_t l) -> std::unique_ptr<TColInfo> {
            // A run already there takes the value as it is, 0 included, which also replaces its
            // outline level and custom-width bit.
            if (options == 0) return nullptr;
            return std::make_unique<TColInfo>(f, true, options, 0, defaultWidth, l);
        },
        [&](TColInfo& c) { c.Options = options; });
}

void TColInfoList::SetColOutlineLevel(int32_t first, int32_t last, int32_t level) {
    const int32_t defaultWidth = DefaultColWidth();
    FColInfo.ApplyToRange(
        first, last,
        [&](int32_t f, int32_t l) -> std::unique_ptr<TColInfo> {
            if (level <= 0) return nullptr;
            return std::make_unique<TColInfo>(f, true, 0, 0, defaultWidth, l);
        },
        [&](TColInfo& c) { c.SetOutlineLevel(level); });
}

void TColInfoList::SetColHidden(int32_t first, int32_t last, bool hidden) {
    const int32_t defaultWidth = DefaultColWidth();
    FColInfo.ApplyToRange(
        first, last,
        [&](int32_t f, int32_t l) -> std::unique_ptr<TColInfo> {
            if (!hidden) return nullptr;
            return std::make_unique<TColInfo>(f, true, TColInfo::OptionHidden | TColInfo::OptionCustomWidth, 0,
                                              defaultWidth, l);
        },
        [&](TColInfo& c) {
            if (hidden) {
                c.Options |= TColInfo::OptionHidden;
                if (c.Width == defaultWidth) c.Options |= TColInfo::OptionCustomWidth;
            } else {
                // The custom-width bit that hiding may have set stays on, unless the width is 0
                // and the run goes back to the default.
                c.Options &= ~TColInfo::OptionHidden;
                if (c.Width == 0) {
                    c.Width = defaultWidth;
                    c.Options &= ~TColInfo::OptionCustomWidth;
                }
            }
        });
}

// Asking for level 2 on a run of level 3 leaves 3, or gives 2 with replace. Replacing with 0 keeps
// a run of level 0, which GetKeepColsTogether reports just like a gap.
void TColInfoList::KeepColsTogether(int32_t first, int32_t last, bool replace, int32_t level) {
    FKeepTogether.ApplyToRange(
        first, last,
        [&](int32_t f, int32_t l) -> std::unique_ptr<TKeepColsTogether> {
            if (level <= 0) return nullptr;
            return std::make_unique<TKeepColsTogether>(f, l, level);
        },
        [&](TKeepColsTogether& k) { k.Level = replace ? level : std::max(level, k.Level); });
}

void TColInfoList::CopyFrom(const TColInfoList& other) {
    // Clearing the lists below would empty the source too if it were this list.
    if (&other == this) XlsMessages::RaiseError(TXlsErr::InternalError);
    FColInfo.Clear();
    FColInfo.CopyFrom(other.FColInfo);
    FKeepTogether.Clear();
    FKeepTogether.CopyFrom(other.FKeepTogether);
    FAutofitInfo.Clear();
    FAutofitInfo.CopyFrom(other.FAutofitInfo);
    DefaultColWidthChars = other.DefaultColWidthChars;
}

// ---- binary save ----

namespace {

constexpr uint16_t DefColWidthRecordId = 0x0055;
constexpr uint16_t ColInfoRecordId = 0x007D;
// Columns of a binary sheet; a COLINFO ending at this column reaches the last one.
constexpr int32_t BinaryColumns = 256;

} // namespace

// The cap of 255 lets the value fit the single byte SaveToPxl gives it; 300 is saved as 255.
int32_t TColInfoList::SavedDefaultColWidth() const {
    // -1 after Clear stands for the default 8 characters, not for 0.
    return DefaultColWidthChars < 0 ? 8 : std::min(DefaultColWidthChars, 255);
}

void TColInfoList::SaveToStream(IDataStream& writer, const TSaveData& saveData) const {
    writer.WriteHeader(DefColWidthRecordId, 2);
    writer.WriteWord(static_cast<uint16_t>(SavedDefaultColWidth()));
    for (const auto& c : FColInfo) {
        if (c->First >= BinaryColumns) break;
        const int32_t xf = saveData.GetBiff8FromCellXF(c->XF);
        writer.WriteHeader(ColInfoRecordId, 12);
        writer.WriteWord(static_cast<uint16_t>(c->First));
        // A run 5..16384 is written as 5..256, and AddColInfoRecord turns that end back into
        // Limit.
        writer.WriteWord(static_cast<uint16_t>(std::min(c->Last, BinaryColumns)));
        writer.WriteWord(static_cast<uint16_t>(std::clamp(c->Width, 0, 0xFFFF)));
        writer.WriteWord(static_cast<uint16_t>(std::clamp(xf, 0, 0xFFFF)));
        writer.WriteWord(static_cast<uint16_t>(c->Options));
        writer.WriteWord(0);
    }
}

// Has to count the same runs that SaveToStream writes, so both loops need the same stop condition.
int64_t TColInfoList::TotalSize() const {
    int64_t n = 0;
    for (const auto& c : FColInfo) {
        if (c->First >= BinaryColumns) break;
        ++n;
    }
    // The width record takes 4 + 2 bytes and each COLINFO 4 + 12, headers included: two runs give
    // 38.
    return 6 + 16 * n;
}

void TColInfoList::SaveToPxl(TPxlStream& stream) const {
    stream.WriteByte(static_cast<uint8_t>(DefColWidthRecordId));
    const uint8_t chars[6] = {0, 0, 0, static_cast<uint8_t>(SavedDefaultColWidth()), 0, 0};
    stream.WriteBytes(chars);
    auto entry = [&](int32_t first, int32_t last, int32_t width, int32_t xf, int32_t options) {
        stream.WriteByte(static_cast<uint8_t>(ColInfoRecordId));
        stream.WriteWord(static_cast<uint16_t>(first));
        stream.WriteWord(static_cast<uint16_t>(last));
        stream.WriteWord(static_cast<uint16_t>(std::clamp(width, 0, 0xFFFF)));
        stream.WriteWord(static_cast<uint16_t>(std::clamp(xf, 0, 0xFFFF)));
        stream.WriteByte(static_cast<uint8_t>(options & TColInfo::OptionHidden));
    };
    constexpr int32_t LastPxlColumn = BinaryColumns - 1;
    constexpr int32_t PlainPxlWidth = 2304;
    // The first column not yet written. A single run 3..5 yields a plain entry 0..2, the run
    // itself, and a plain entry 6..255.
    int32_t next = 0;
    for (const auto& c : FColInfo) {
        if (c->First >= BinaryColumns) break;
        if (c->First > next) entry(next, c->First - 1, PlainPxlWidth, 0, 0);
        entry(c->First, std::min(c->Last, LastPxlColumn), c->Width, c->XF, c->Options);
        // Last is taken uncut, so a run going past column 255 puts next beyond it and no closing
        // plain entry follows.
        next = c->Last + 1;
    }
    if (next <= LastPxlColumn) entry(next, LastPxlColumn, PlainPxlWidth, 0, 0);
}

int32_t TColInfoList::TrailingXF() const {
    const int32_t n = Count();
    if (n > 0 && ItemAt(n - 1)->Last >= MaxColumnIndex) return ItemAt(n - 1)->XF;
    return 0;
}

// With runs 0..1 of XF 5, 2..3 of XF 7 and 4..16384 of XF 5, the trailing XF is 5, so this gives 2
// and LastFormattedColumn gives 3.
int32_t TColInfoList::FirstFormattedColumn() const {
    const int32_t xf = TrailingXF();
    for (const auto& c : FColInfo)
        if (c->XF != xf) return c->First;
    return -1;
}

int32_t TColInfoList::LastFormattedColumn() const {
    const int32_t xf = TrailingXF();
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (ItemAt(i)->XF != xf) return std::min(ItemAt(i)->Last, MaxColumnIndex);
    return -1;
}

void TColInfoList::MaxOutlineLevel(TGutsRecord& guts) const {
    int32_t level = 0;
    for (const auto& c : FColInfo) level = std::max(level, c->GetOutlineLevel());
    guts.SetColLevels(level);
}

namespace {

// count positions inserted at first. What is pushed past the last column goes, and the rest is cut
// there, as rows are; a run that reached the end of the sheet (Limit - 1, or Limit: "to the end")
// keeps reaching it, as a deletion leaves it.
template <class T> void InsertKeepingEnd(TRleList<T>& list, int32_t first, int32_t count) {
    if (count <= 0 || first < 0 || first >= list.Limit()) return;
    const int32_t end = list.Count() > 0 ? list.GetItem(list.Count() - 1)->Last : -1;
    // Inserting 2 columns at 5 clears from 16382 on: a run 10..16384 is cut to 10..16381, shifts
    // to 12..16383 and gets its old end 16384 back below. A count larger than the room left clears
    // from first, so the columns before it stay.
    list.ClearRange(static_cast<int32_t>(std::max<int64_t>(first, int64_t(list.Limit()) - count)), list.Limit());
    list.InsertRange(first, count);
    // Only the run that covered the last column kept can end there now.
    if (end < list.Limit() - 1 || list.Count() == 0) return;
    if (T* kept = list.GetItem(list.Count() - 1); kept->Last == list.Limit() - 1) kept->Last = end;
}

} // namespace

void TColInfoList::InsertColumns(int32_t first, int32_t count) {
    if (count <= 0) return;
    InsertKeepingEnd(FColInfo, first, count);
    InsertKeepingEnd(FKeepTogether, first, count);
    InsertKeepingEnd(FAutofitInfo, first, count);
}

void TColInfoList::DeleteColumns(int32_t first, int32_t count) {
    FColInfo.DeleteRange(first, count);
    FKeepTogether.DeleteRange(first, count);
    FAutofitInfo.DeleteRange(first, count);
}

} // namespace tabulo
