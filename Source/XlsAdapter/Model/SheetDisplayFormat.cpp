// The format a cell shows: its own format painted over by the style of a table that covers it,
// then by the conditional formats whose rules hold for its value.
//
// Table styles apply their elements from the widest to the narrowest: the whole table, column
// stripes, row stripes, first and last column, header and total row, then the four corner cells;
// a later element overrides what an earlier one set. An element's borders outline its region, and
// its inside borders separate the cells within it.
//
// Of the conditional formats only the rules that compare the cell's own value with constants are
// evaluated; rules that need a formula evaluated or statistics over their ranges are left out.
// Among the rules that hold, the one of the highest priority wins a part that several set, and a
// rule that holds with "stop if true" ends the walk.
#include <algorithm>
#include <vector>

#include "Source/Core/Formulas/TokenConstants.h"
#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/XlsAdapter/Features/TableStyles.h"
#include "Source/XlsAdapter/Features/Tables.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

// Element types of a table style.
enum : int32_t {
    tsWholeTable = 0, tsHeaderRow = 1, tsTotalRow = 2, tsFirstColumn = 3, tsLastColumn = 4, tsFirstRowStripe = 5,
    tsSecondRowStripe = 6, tsFirstColumnStripe = 7, tsSecondColumnStripe = 8, tsFirstHeaderCell = 9,
    tsLastHeaderCell = 10, tsFirstTotalCell = 11, tsLastTotalCell = 12,
};

struct TRegion {
    int32_t Top, Left, Bottom, Right;
};

// The differential format's parts laid over the format; borders as the region outlines them.
void ApplyDxf(TTbuFormat& format, const TDXFRecord& dxf, const TRegion* region, int32_t row, int32_t col) {
    dxf.ApplyFontTo(format.Font);
    dxf.ApplyFillTo(format.FillPattern);
    if (dxf.NumberFormat) format.Format = dxf.NumberFormat->FormatText;
    if (dxf.ProtectionApply.Locked) format.Locked = dxf.Protection.Locked;
    if (dxf.ProtectionApply.Hidden) format.Hidden = dxf.Protection.Hidden;
    if (!region) {
        dxf.ApplyBordersTo(format.Borders);
        return;
    }
    const TTbuApplyBorders& a = dxf.BordersApply;
    const TTbuOutsideBorders* inside = dxf.InsideBorders.get();
    auto side = [&](TTbuOneBorder& target, bool edge, bool applied, const TTbuOneBorder& outer, bool insideSet,
                    const TTbuOneBorder& insideLine) {
        if (edge) {
            if (applied) target = outer;
        } else if (insideSet) {
            target = insideLine;
        }
    };
    const bool h = inside && inside->HorizontalSet, v = inside && inside->VerticalSet;
    const TTbuOneBorder none{};
    side(format.Borders.Left, col == region->Left, a.Left, dxf.Borders.Left, v, v ? inside->Vertical : none);
    side(format.Borders.Right, col == region->Right, a.Right, dxf.Borders.Right, v, v ? inside->Vertical : none);
    side(format.Borders.Top, row == region->Top, a.Top, dxf.Borders.Top, h, h ? inside->Horizontal : none);
    side(format.Borders.Bottom, row == region->Bottom, a.Bottom, dxf.Borders.Bottom, h,
         h ? inside->Horizontal : none);
}

// Which band of a run of stripes the offset falls in: true for the first.
bool InFirstStripe(int32_t offset, int32_t first, int32_t second) {
    first = std::max(first, 1);
    second = std::max(second, 1);
    return offset % (first + second) < first;
}

void ApplyTableStyle(TTbuFormat& format, const TWorkbookGlobals& globals, const TXlsxTable& table, int32_t row,
                     int32_t col) {
    if (!table.StyleInfo || table.StyleInfo->Name.empty()) return;
    const TTableStyleInfo& info = *table.StyleInfo;
    const TXlsxTableStyleRecord* style = globals.XlsxTableStyles.TryGetStyle(info.Name);
    const TDXFRecordList* dxfs = &globals.DXFs;
    if (!style && !BuiltinTableStyles::TryGetBuiltinStyle(info.Name, style, dxfs)) return;
    if (!style || !dxfs) return;

    // 1-based, as the table's range.
    const int32_t top = table.FirstRow, bottom = table.LastRow, left = table.FirstCol, right = table.LastCol;
    const int32_t headerRows = std::max(table.HeaderRowCount, 0);
    const int32_t totalRows = table.EffectiveTotalsRowCount();
    const int32_t dataTop = top + headerRows, dataBottom = bottom - totalRows;
    const bool inHeader = headerRows > 0 && row < dataTop;
    const bool inTotals = totalRows > 0 && row > dataBottom;
    const bool inData = !inHeader && !inTotals;

    auto apply = [&](int32_t type, const TRegion& region) {
        const TXlsxTableStyleElementRecord* e = style->GetElement(type);
        if (!e || e->DxfIndex < 0 || e->DxfIndex >= dxfs->Count()) return;
        if (const TDXFRecord* dxf = dxfs->GetItem(e->DxfIndex)) ApplyDxf(format, *dxf, &region, row, col);
    };
    auto band = [&](int32_t type) {
        const TXlsxTableStyleElementRecord* e = style->GetElement(type);
        return e ? e->BandSize : 1;
    };

    apply(tsWholeTable, {top, left, bottom, right});
    if (info.ShowColumnStripes && inData) {
        const int32_t first = band(tsFirstColumnStripe), second = band(tsSecondColumnStripe);
        const int32_t offset = col - left, period = std::max(first, 1) + std::max(second, 1);
        const int32_t start = left + offset / period * period;
        if (InFirstStripe(offset, first, second))
            apply(tsFirstColumnStripe, {dataTop, start, dataBottom, start + std::max(first, 1) - 1});
        else
            apply(tsSecondColumnStripe,
                  {dataTop, start + std::max(first, 1), dataBottom, start + period - 1});
    }
    if (info.ShowRowStripes && inData) {
        const int32_t first = band(tsFirstRowStripe), second = band(tsSecondRowStripe);
        const int32_t offset = row - dataTop, period = std::max(first, 1) + std::max(second, 1);
        const int32_t start = dataTop + offset / period * period;
        if (InFirstStripe(offset, first, second))
            apply(tsFirstRowStripe, {start, left, start + std::max(first, 1) - 1, right});
        else
            apply(tsSecondRowStripe, {start + std::max(first, 1), left, start + period - 1, right});
    }
    if (info.ShowFirstColumn && col == left) apply(tsFirstColumn, {top, left, bottom, left});
    if (info.ShowLastColumn && col == right) apply(tsLastColumn, {top, right, bottom, right});
    if (inHeader) apply(tsHeaderRow, {top, left, dataTop - 1, right});
    if (inTotals) apply(tsTotalRow, {dataBottom + 1, left, bottom, right});
    if (inHeader && info.ShowFirstColumn && col == left) apply(tsFirstHeaderCell, {row, col, row, col});
    if (inHeader && info.ShowLastColumn && col == right) apply(tsLastHeaderCell, {row, col, row, col});
    if (inTotals && info.ShowFirstColumn && col == left) apply(tsFirstTotalCell, {row, col, row, col});
    if (inTotals && info.ShowLastColumn && col == right) apply(tsLastTotalCell, {row, col, row, col});
}

// Numbers sort before texts, texts before logical values; texts ignore case. False for errors.
bool CompareValues(const TCellValue& a, const TCellValue& b, int32_t& result) {
    auto rank = [](const TCellValue& v) {
        if (v.IsNumber() || v.IsDateTime() || v.IsEmpty()) return 0;
        if (v.IsString()) return 1;
        if (v.IsBoolean()) return 2;
        return -1;
    };
    const int32_t ra = rank(a), rb = rank(b);
    if (ra < 0 || rb < 0) return false;
    if (ra != rb) {
        result = ra < rb ? -1 : 1;
        return true;
    }
    if (ra == 0) {
        auto number = [](const TCellValue& v) { return v.IsEmpty() ? 0.0 : v.IsDateTime() ? v.AsDateTime() : v.AsNumber(); };
        const double x = number(a), y = number(b);
        result = x < y ? -1 : x > y ? 1 : 0;
    } else if (ra == 1) {
        const int32_t c = TTbuIStringComparer::OrdinalIgnoreCase().CompareText(a.AsString().Value, b.AsString().Value);
        result = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
        result = int32_t(a.AsBoolean()) - int32_t(b.AsBoolean());
    }
    return true;
}

// Whether a cell-value rule with constant operands holds for the value; false when the rule cannot
// be evaluated that way (then it is not applied).
bool CellValueRuleHolds(const TConditionalFormatRuleDXF& rule, const TCellValue& cellValue, bool& evaluated) {
    evaluated = false;
    if (rule.Kind != cfkCellIs || rule.Operator < 1 || rule.Operator > 8) return false;
    // An empty cell compares as the empty text with texts and as 0 with anything else.
    TCellValue v1, v2;
    if (!ConstantOfTokens(rule.Formula1.get(), v1)) return false;
    const bool two = rule.Operator <= 2;
    if (two && !ConstantOfTokens(rule.Formula2.get(), v2)) return false;
    TCellValue value = cellValue;
    if (value.IsEmpty() && v1.IsString()) value = TCellValue(std::u16string());
    if (value.IsError()) {
        evaluated = true;
        return false;
    }
    int32_t c1 = 0, c2 = 0;
    if (!CompareValues(value, v1, c1)) return false;
    if (two && !CompareValues(value, v2, c2)) return false;
    evaluated = true;
    switch (rule.Operator) {
    case 1: // between, in either order of the bounds
    case 2: {
        int32_t lowHigh = 0;
        CompareValues(v1, v2, lowHigh);
        const bool inside = lowHigh <= 0 ? (c1 >= 0 && c2 <= 0) : (c2 >= 0 && c1 <= 0);
        return rule.Operator == 1 ? inside : !inside;
    }
    case 3: return c1 == 0;
    case 4: return c1 != 0;
    case 5: return c1 > 0;
    case 6: return c1 < 0;
    case 7: return c1 >= 0;
    default: return c1 <= 0;
    }
}

} // namespace

TTbuFormat TSheet::GetDisplayFormat(int32_t row, int32_t col, const TTbuFormat& base, bool includeTables) const {
    TTbuFormat result = base;
    if (includeTables && Tables.IfCreated() && Tables.IfCreated()->Count() > 0 && Globals)
        if (const TXlsxTable* table = Tables->GetTableAt(row + 1, col + 1))
            ApplyTableStyle(result, *Globals, *table, row + 1, col + 1);

    const TConditionalFormatDXFList* list = ConditionalFormats.get();
    if (!list || list->Count() == 0 || !Globals) return result;
    struct TCandidate {
        const TConditionalFormatRuleDXF* Rule;
        size_t Order;
    };
    std::vector<TCandidate> candidates;
    for (int32_t b = 0; b < list->Count(); ++b) {
        const TConditionalFormatDXF& block = list->GetItem(b);
        if (!block.Ranges) continue;
        bool covers = false;
        for (int32_t i = 0; i < block.Ranges->Count() && !covers; ++i) covers = block.Ranges->GetRange(i).Contains(row, col);
        if (!covers) continue;
        for (const auto& rule : block.Rules)
            if (rule) candidates.push_back({rule.get(), candidates.size()});
    }
    if (candidates.empty()) return result;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TCandidate& a, const TCandidate& b) { return a.Rule->Priority < b.Rule->Priority; });

    TCellValue value;
    if (Cells && row < Cells->Count()) {
        int32_t xf = -1;
        Cells->GetDisplayValue(row, col, xf, value);
    }
    std::vector<const TConditionalFormatRuleDXF*> holding;
    for (const TCandidate& c : candidates) {
        bool evaluated = false;
        if (!CellValueRuleHolds(*c.Rule, value, evaluated)) continue;
        holding.push_back(c.Rule);
        if (c.Rule->StopIfTrue) break;
    }
    // The lowest priority first, so that the highest one has the last word.
    for (auto it = holding.rbegin(); it != holding.rend(); ++it) {
        const int32_t dxfId = (*it)->DxfId;
        if (dxfId < 0 || dxfId >= Globals->DXFs.Count()) continue;
        if (const TDXFRecord* dxf = Globals->DXFs.GetItem(dxfId)) ApplyDxf(result, *dxf, nullptr, row, col);
    }
    return result;
}

} // namespace tabulo
