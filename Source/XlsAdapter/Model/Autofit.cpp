/*
 * Sets row heights and column widths from the displayed cell texts, in two passes. The first takes
 * the largest need among the cells of a row or column, sets the adjusted size, and puts aside
 * blocks merged over several rows or columns. The second compares those blocks with the sizes
 * already set and spreads what is missing over their visible rows or columns, so it has to run
 * last. New sizes go through AdjustAutofitSize, with the call's settings or, when only marked ones
 * are fitted, those stored in the ROW record's extras or the column list.
 */
#include "Source/XlsAdapter/Model/Autofit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/RowColSize.h"
#include "Source/XlsAdapter/Model/RowHeightCalc.h"
#include "Source/XlsAdapter/Model/RowRecords.h"

namespace tabulo {

namespace {

// Where the ROW record keeps a row's settings: maximum, minimum, added amount, and the factor's
// bits in the last two.
enum { ParamMaximum = 0, ParamMinimum = 1, ParamAdded = 2, ParamFactorLow = 3, ParamFactorHigh = 4 };

// Joins the two 32-bit halves back into the double that SetRowAutofitOptions split. Each half goes
// through uint32_t first, since a negative low half would otherwise be sign-extended and overwrite
// the high bits.
double StoredFactor(const TRowRecord::TExtras& e) {
    const uint64_t bits = uint64_t(uint32_t(e.AutofitParams[ParamFactorLow])) |
                          (uint64_t(uint32_t(e.AutofitParams[ParamFactorHigh])) << 32);
    double f;
    std::memcpy(&f, &bits, sizeof f);
    // NaN and infinities become 0, which RowSettings takes as no factor of its own.
    return std::isfinite(f) ? f : 0;
}

// The settings a row is fitted with: with "only marked" its own replace the call's.
TAutofitSettings RowSettings(const TRowRecord& row, const TAutofitSettings& call) {
    TAutofitSettings s = call;
    if (!call.OnlyMarked) return s;
    const TRowRecord::TExtras* e = row.Extras();
    // A marked row without extras has no numbers of its own and is fitted with the call's.
    if (!e) return s;
    if (const double f = StoredFactor(*e); f > 0) s.Factor = f;
    // A stored 0 means not set, so it cannot cancel a value of the call: with 40 added by the call
    // and 0 stored, 40 stays. Negative bounds are taken over and later stand for the current size.
    if (e->AutofitParams[ParamAdded] != 0) s.Added = e->AutofitParams[ParamAdded];
    if (e->AutofitParams[ParamMinimum] != 0) s.Minimum = e->AutofitParams[ParamMinimum];
    if (e->AutofitParams[ParamMaximum] != 0) s.Maximum = e->AutofitParams[ParamMaximum];
    return s;
}

// The empty text is excluded explicitly, because find_first_not_of gives npos for it too and it
// would pass as marks.
bool IsOverflowMarks(const std::u16string& text) {
    return !text.empty() && text.find_first_not_of(u'#') == std::u16string::npos;
}

// The settings a column is fitted with: with "only marked" its own replace the call's.
TAutofitSettings ColumnSettings(const TColInfoList* columns, int32_t col, const TAutofitSettings& call) {
    TAutofitSettings s = call;
    if (!call.OnlyMarked || !columns) return s;
    const TColAutofitInfo* a = columns->FindColAutofit(col);
    if (!a) return s;
    // The sign and finiteness are tested here because the factor comes straight from the column
    // list, while StoredFactor has already filtered a row's.
    if (a->Factor > 0 && std::isfinite(a->Factor)) s.Factor = a->Factor;
    if (a->Added != 0) s.Added = a->Added;
    if (a->Minimum != 0) s.Minimum = a->Minimum;
    if (a->Maximum != 0) s.Maximum = a->Maximum;
    return s;
}

void ApplyRowHeight(TRowRecord& row, double measured, const TAutofitSettings& settings) {
    // The height before the change is passed as the current size, which is what a negative minimum
    // or maximum refers to.
    row.SetHeight(AdjustAutofitSize(measured, settings, row.GetHeight(), MaxRowHeightTwipsBiff));
    if (!settings.KeepAutomatic) row.SetCustomHeight();
}

// A merged block over several rows (columns) and what it needs.
struct TMergedNeed {
    int32_t First = 0, Last = 0; // 0-based rows (columns)
    // The size the whole block must have, not the part still missing; DistributeMerged subtracts
    // what its rows or columns already give.
    int32_t Need = 0;
};

// Formats by XF, asked of the workbook once per fitting.
class TFormatCache {
public:
    explicit TFormatCache(IAutofitWorkbook& file) : FFile(file) {}
    // The reference stays valid while other formats are added, since an unordered_map does not
    // move its elements on rehashing. Callers can therefore hold one format across further calls.
    const TTbuFormat& Get(int32_t xf) {
        auto it = FFormats.find(xf);
        if (it == FFormats.end()) it = FFormats.emplace(xf, FFile.GetFormat(xf)).first;
        return it->second;
    }

private:
    IAutofitWorkbook& FFile;
    std::unordered_map<int32_t, TTbuFormat> FFormats;
};

// Gives the missing size of each collected block to its visible rows (columns) by the mode.
template <class TCurrent, class TApply>
void DistributeMerged(const std::vector<TMergedNeed>& needs, int32_t mode, TCurrent current, TApply apply) {
    for (const TMergedNeed& m : needs) {
        // Only rows or columns with a size above 0 take part. For a need of 700 over sizes 200, 0
        // and 255, have is 455 and the missing 245 goes to two of them; balanced, they get 122 and
        // 123.
        std::vector<int32_t> visible;
        int64_t have = 0;
        for (int32_t i = m.First; i <= m.Last; ++i) {
            const int32_t size = current(i);
            if (size <= 0) continue;
            visible.push_back(i);
            have += size;
        }
        // A block with nothing visible has nowhere to put the size, and one that already fits is
        // never shrunk.
        if (visible.empty() || have >= m.Need) continue;
        const int64_t missing = m.Need - have;
        std::vector<int32_t> shares(visible.size());
        DistributeAutofitExtra(mode, int32_t(std::min<int64_t>(missing, INT32_MAX)), int32_t(visible.size()),
                               shares.data());
        // The callback receives the new total size, not the growth. Rows or columns with no share
        // are not touched, so they keep their settings as well. Since current is asked again for
        // each block, growth given to one block counts for the next one that overlaps it.
        for (size_t k = 0; k < visible.size(); ++k)
            if (shares[k] != 0) apply(visible[k], std::max(0, current(visible[k]) + shares[k]));
    }
}

} // namespace

// The order of the steps decides the result. With 255 measured, factor 1.5, 20 added and a maximum
// of 400: 382.5 rounds to 382, plus 20 is 402, cut to 400. The minimum comes after the maximum and
// wins when the two contradict each other; the limit comes after both and is exceeded by neither.
int32_t AdjustAutofitSize(double measured, const TAutofitSettings& s, int32_t current, int32_t limit) {
    double h = measured;
    if (s.Factor >= 0 && s.Factor != 1 && std::isfinite(s.Factor)) h = MathRound(s.Factor * h);
    h += s.Added;
    // A negative bound is replaced by the current size. A maximum that ends up 0 does not cap
    // anything, because the test below asks for a value above 0.
    const double maximum = s.Maximum < 0 ? current : s.Maximum;
    const double minimum = s.Minimum < 0 ? current : s.Minimum;
    if (maximum > 0 && h > maximum) h = maximum;
    if (h < minimum) h = minimum;
    if (h > limit) h = limit;
    if (h < 0) h = 0;
    // The conversion cuts off a fraction, which can remain when no factor rounded the measured
    // size.
    return int32_t(h);
}

// The caller provides room for count shares. The mode is checked before the count, so amNone
// raises an error even for an empty block.
void DistributeAutofitExtra(int32_t mode, int32_t extra, int32_t count, int32_t* shares) {
    if (mode < amOnLastCell || mode > amBalanced) TbuMessages::RaiseError(TTbuErr::InternalError);
    if (count <= 0) return;
    std::fill(shares, shares + count, 0);
    if (mode == amBalanced) {
        // Integer division leaves a remainder, and the last share takes it so that the sum is
        // exactly extra: 245 over 3 gives 81, 81 and 83.
        const int32_t each = extra / count;
        for (int32_t i = 0; i < count; ++i) shares[i] = each;
        shares[count - 1] = extra - each * (count - 1);
        return;
    }
    // The position is clamped into the block when it has too few cells. With count 2,
    // amOnLastCellMinus2 computes -1 and uses 0, while amOnFirstCellPlus2 computes 2 and uses 1.
    int32_t at;
    if (mode <= amOnLastCellMinus4)
        at = std::max(0, count - 1 - (mode - amOnLastCell));
    else
        at = std::min(count - 1, mode - amOnFirstCell);
    shares[at] = extra;
}

void SetRowAutofitOptions(TCellList& cells, int32_t row, bool value, bool which, int32_t maximum, int32_t minimum,
                          int32_t added, double factor) {
    if (!cells.HasRowRecord(row)) return;
    TRowRecord& r = *cells.GetRowEntry(row).RowRecord;
    // The two marks are separate bits, but both share one set of numbers: a call for one mark also
    // replaces the numbers given with the other.
    const uint32_t mark = which ? TRowRecord::ExtraAutofitMark2 : TRowRecord::ExtraAutofitMark1;
    r.ExtraFlags = value ? (r.ExtraFlags | mark) : (r.ExtraFlags & ~mark);
    TRowRecord::TExtras& e = r.MutableExtras();
    e.AutofitParams[ParamMaximum] = maximum;
    e.AutofitParams[ParamMinimum] = minimum;
    e.AutofitParams[ParamAdded] = added;
    uint64_t bits;
    // The factor is stored bit for bit in two 32-bit parameters, low half first, so no precision
    // is lost. 1.0 has the bits 0x3FF0000000000000 and is kept as 0 and 0x3FF00000.
    std::memcpy(&bits, &factor, sizeof bits);
    e.AutofitParams[ParamFactorLow] = int32_t(uint32_t(bits));
    e.AutofitParams[ParamFactorHigh] = int32_t(uint32_t(bits >> 32));
}

bool GetRowAutofitMark(const TCellList& cells, int32_t row) {
    return cells.HasRowRecord(row) &&
           (cells.GetRowEntry(row).RowRecord->ExtraFlags & TRowRecord::ExtraAutofitMark1) != 0;
}

bool IsRowAutofitMarked(const TCellList& cells, int32_t row) {
    return cells.HasRowRecord(row) && (cells.GetRowEntry(row).RowRecord->ExtraFlags &
                                       (TRowRecord::ExtraAutofitMark1 | TRowRecord::ExtraAutofitMark2)) != 0;
}

void AutofitRows(TCellList& cells, IAutofitWorkbook& file, int32_t firstRow, int32_t lastRow, int32_t firstCol,
                 int32_t lastCol, const TAutofitSettings& settings) {
    IRowColSize& sizes = file.AutofitSizes();
    TRowHeightCalc calc(sizes);
    TFormatCache formats(file);
    std::vector<TMergedNeed> merged;
    // Column widths are asked for once per call and kept under 1-based column numbers; fitting
    // rows does not change them.
    std::unordered_map<int32_t, double> colWidths;
    auto colPx = [&](int32_t col) {
        auto it = colWidths.find(col);
        if (it == colWidths.end()) it = colWidths.emplace(col, ColWidthPx(sizes, col)).first;
        return it->second;
    };
    firstRow = std::max(0, firstRow);
    lastRow = std::min(lastRow, cells.Count() - 1);
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        if (!cells.HasRowRecord(r)) continue;
        TCellAndRowRecordList& entry = cells.GetRowEntry(r);
        TRowRecord& rowRecord = *entry.RowRecord;
        if (!settings.AllRows && !rowRecord.IsAutoHeight()) continue;
        if (settings.OnlyMarked && !IsRowAutofitMarked(cells, r)) continue;
        // Every fitted row starts from the height an empty text needs in the row's own format, so
        // a row without texts still gets a height.
        double h = calc.CalcCellHeight(TRichString(), formats.Get(rowRecord.GetXF()), 0);
        for (int32_t i = 0; i < entry.Count(); ++i) {
            const int32_t c = entry[i].GetCol();
            if (c < firstCol) continue;
            // Leaving the loop here relies on the entry's cells being in ascending column order.
            if (lastCol >= 0 && c > lastCol) break;
            const TRichString text = file.AutofitCellText(r + 1, c + 1, nullptr);
            if (text.Length() == 0) continue;
            int32_t top = r + 1, left = c + 1, bottom = r + 1, right = c + 1;
            // Without a merged range the bounds are set back to the cell itself, so nothing
            // depends on what the call left in them.
            if (!file.GetCellMergedRange(r + 1, c + 1, top, left, bottom, right)) top = bottom = r + 1, left = right = c + 1;
            double width = 0;
            // A merged cell has the width of all its columns together for its text. The cap of
            // 16384 columns bounds the loop for an oversized range.
            for (int32_t k = left; k <= right && k - left < 16384; ++k) width += colPx(k);
            const int32_t need = calc.CalcCellHeight(text, formats.Get(entry[i].GetXF()), width);
            // A block within one row is not put aside, even if it spans several columns; its need
            // counts directly for the row.
            if (bottom > top) {
                // Only the block's own cell counts, and its need goes to the rows afterwards.
                if (settings.MergedMode != amNone && top == r + 1 && left == c + 1)
                    merged.push_back(TMergedNeed{top - 1, bottom - 1, need});
                continue;
            }
            h = std::max<double>(h, need);
        }
        // A row with only the merged-cell mark has been measured for its blocks and keeps its
        // height in this pass.
        if (settings.OnlyMarked && !GetRowAutofitMark(cells, r)) continue;
        ApplyRowHeight(rowRecord, h, RowSettings(rowRecord, settings));
    }
    if (settings.MergedMode == amNone || merged.empty()) return;
    DistributeMerged(
        merged, settings.MergedMode, [&](int32_t row) { return cells.GetRowHeight(row, true); },
        [&](int32_t row, int32_t height) {
            // A block can reach over rows that have no ROW record, and the height needs one to be
            // stored in.
            cells.EnsureRowRecord(row);
            TRowRecord& record = *cells.GetRowEntry(row).RowRecord;
            TAutofitSettings s = settings;
            if (settings.OnlyMarked) {
                // The block's first row says how its rows are adjusted.
                for (const TMergedNeed& m : merged)
                    if (row >= m.First && row <= m.Last) {
                        cells.EnsureRowRecord(m.First);
                        s = RowSettings(*cells.GetRowEntry(m.First).RowRecord, settings);
                        break;
                    }
            }
            ApplyRowHeight(record, height, s);
        });
}

void AutofitColumns(TCellList& cells, IAutofitWorkbook& file, int32_t firstCol, int32_t lastCol, int32_t firstRow,
                    int32_t lastRow, const TAutofitSettings& settings, const TColInfoList* columnSettings) {
    IRowColSize& sizes = file.AutofitSizes();
    TColWidthCalc calc(sizes);
    TFormatCache formats(file);
    std::vector<TMergedNeed> merged;
    // The rows are bounded by the stored ones, since cells below them have no text to measure.
    if (lastRow <= 0 || lastRow >= cells.Count()) lastRow = cells.Count() - 1;
    firstRow = std::max(0, firstRow);
    firstCol = std::max(0, firstCol);
    // Besides ending the call early, this guarantees that columnSettings is not null wherever
    // OnlyMarked is tested below.
    if (settings.OnlyMarked && !columnSettings) return;
    for (int32_t c = firstCol; c <= lastCol; ++c) {
        // A column with only the merged-cell mark is measured for its merged cells and keeps its width.
        if (settings.OnlyMarked && !columnSettings->IsColAutofitMarked(c)) continue;
        double w = 0;
        // The direction does not affect the width, which is a maximum, but it sets the order in
        // which blocks of one column are collected and later distributed.
        for (int32_t r = lastRow; r >= firstRow; --r) {
            const TCell slot = cells.GetSlot(r, c);
            if (slot.IsEmptySlot()) continue;
            bool isString = false;
            const TRichString text = file.AutofitCellText(r + 1, c + 1, &isString);
            if (text.Length() == 0 || (settings.IgnoreStrings && isString)) continue;
            // A number without a shape to show (a date before the calendar, no section for it) fills
            // whatever width its cell has with overflow marks: it asks for none.
            if (!isString && IsOverflowMarks(text.Value)) continue;
            int32_t top = r + 1, left = c + 1, bottom = r + 1, right = c + 1;
            if (!file.GetCellMergedRange(r + 1, c + 1, top, left, bottom, right)) top = bottom = r + 1, left = right = c + 1;
            const TTbuFormat& format = formats.Get(slot.GetXF());
            // A wrapped text fits the lines its row (or merged block) has room for.
            double rowPx = 0;
            // Only wrapped text gets a room in height; for other formats rowPx stays 0. A block
            // over several rows offers the sum of their heights.
            if (format.WrapText)
                for (int32_t row = top; row <= bottom; ++row) rowPx += sizes.GetRowHeightHiddenZero(row, false) / 15.0;
            const int32_t need = calc.CalcCellWidth(text, format, file.AutofitHasFilterButton(r + 1, c + 1), rowPx);
            // A block within one column counts directly for its width, even if it spans several
            // rows.
            if (right > left) {
                if (settings.MergedMode != amNone && top == r + 1 && left == c + 1)
                    merged.push_back(TMergedNeed{left - 1, right - 1, need});
                continue;
            }
            w = std::max<double>(w, need);
        }
        if (settings.OnlyMarked && !columnSettings->GetColAutofitMark(c)) continue;
        const int32_t current = sizes.GetColWidthHiddenZero(c + 1, false);
        const int32_t width = AdjustAutofitSize(w, ColumnSettings(columnSettings, c, settings), current, 65535);
        // A column without measurable text has a need of 0. Unless an added amount or a minimum
        // raises that, its width is left alone instead of being set to 0.
        if (width > 0) file.SetColWidthDirect(c + 1, width);
    }
    if (settings.MergedMode == amNone || merged.empty()) return;
    DistributeMerged(
        merged, settings.MergedMode, [&](int32_t col) { return sizes.GetColWidthHiddenZero(col + 1, true); },
        [&](int32_t col, int32_t width) {
            // Read before the change, as the size that negative bounds refer to.
            const int32_t current = sizes.GetColWidthHiddenZero(col + 1, false);
            // The block's first column says how its columns are adjusted.
            TAutofitSettings s = settings;
            for (const TMergedNeed& m : merged)
                if (col >= m.First && col <= m.Last) {
                    s = ColumnSettings(columnSettings, m.First, settings);
                    break;
                }
            const int32_t w = AdjustAutofitSize(width, s, current, 65535);
            if (w > 0) file.SetColWidthDirect(col + 1, w);
        });
}

} // namespace tabulo
