#pragma once
// Conditional formats as the loaders store them: per sheet a list of blocks, each a set of target
// ranges with an ordered array of rules. A rule names its differential format by index into the
// workbook's DXF list and holds its formulas as token lists relative to the block's base cell.
// Evaluating rules for display is not done here.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/XlsAdapter/Model/ExcelRange.h"
#include "Source/XlsAdapter/Model/RangeValuesList.h"

namespace tabulo {

class IFormulaWorkbook;

// Rule kinds, in the order of the package format's type names.
enum TCfRuleKind : int32_t {
    cfkExpression = 0, cfkCellIs = 1, cfkColorScale = 2, cfkDataBar = 3, cfkIconSet = 4, cfkTop10 = 5,
    cfkUniqueValues = 6, cfkDuplicateValues = 7, cfkContainsText = 8, cfkNotContainsText = 9, cfkBeginsWith = 10,
    cfkEndsWith = 11, cfkContainsBlanks = 12, cfkNotContainsBlanks = 13, cfkContainsErrors = 14,
    cfkNotContainsErrors = 15, cfkTimePeriod = 16, cfkAboveAverage = 17,
};

// Value-point kinds.
enum TCfValueKind : int32_t {
    cfvNum = 0, cfvPercent = 1, cfvMax = 2, cfvMin = 3, cfvFormula = 4, cfvPercentile = 5, cfvAutoMin = 6,
    cfvAutoMax = 7,
};

// True when a token list reaches another sheet (NameX, Ref3d or Area3d token).
bool HasCrossSheetTokens(const TParsedTokenList* tokens);

// The colours of a colour scale, one per value point.
class TConditionalFormatColorList {
public:
    int32_t Add(const TExcelColor& color) {
        FColors.push_back(color);
        return Count() - 1;
    }
    int32_t Count() const { return static_cast<int32_t>(FColors.size()); }
    // "Index out of bounds" outside 0..Count-1.
    const TExcelColor& GetColor(int32_t index) const;
    void Assign(const TConditionalFormatColorList& other) { FColors = other.FColors; }
    bool Equals(const TConditionalFormatColorList& other) const;

private:
    std::vector<TExcelColor> FColors;
};

// The five colours of a data bar; absent ones are the zeroed (automatic) colour.
struct TDataBarColors {
    TExcelColor FillColor{};
    TExcelColor BorderColor{};
    TExcelColor NegativeFillColor{};
    TExcelColor NegativeBorderColor{};
    TExcelColor AxisColor{};
    void Assign(const TDataBarColors& other) { *this = other; }
};

// One value point (threshold) of a colour scale, data bar or icon set.
class TConditionalFormatValueObjectDXF {
public:
    TConditionalFormatValueObjectDXF() = default;
    static std::unique_ptr<TConditionalFormatValueObjectDXF> CreateWith(bool greaterOrEqual, int32_t kind,
                                                                         std::unique_ptr<TParsedTokenList> value,
                                                                         bool hasCrossSheetRefs);
    bool GreaterOrEqual = false;
    int32_t Kind = cfvNum;
    std::unique_ptr<TParsedTokenList> Value;
    bool HasCrossSheetRefs = false;
};

class TConditionalFormatValueListDXF {
public:
    // Null is ignored.
    void Add(std::unique_ptr<TConditionalFormatValueObjectDXF> point) {
        if (point) FItems.push_back(std::move(point));
    }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // "Index out of bounds" outside 0..Count-1.
    TConditionalFormatValueObjectDXF& GetItem(int32_t index) const;
    // This list's points are freed and replaced by the other's, which is left empty.
    void MoveFrom(TConditionalFormatValueListDXF* other);

private:
    std::vector<std::unique_ptr<TConditionalFormatValueObjectDXF>> FItems;
};

struct TConditionalFormatValueAndColorListDXF {
    TConditionalFormatValueListDXF Values;
    TConditionalFormatColorList Colors;
};

struct TConditionalFormatDefColorScaleDXF {
    TConditionalFormatValueAndColorListDXF ValuesAndColors;
};

struct TConditionalFormatDefDataBarDXF {
    TConditionalFormatValueListDXF Values;
    TDataBarColors Colors;
    int32_t MaxLength = 90;
    int32_t MinLength = 10;
    bool ShowValue = true;
    bool Border = false;
    bool Gradient = true;
    // 0 context, 1 left to right, 2 right to left.
    int32_t Direction = 0;
    bool NegativeBarColorSameAsPositive = false;
    bool NegativeBarBorderColorSameAsPositive = true;
    // 0 automatic, 1 middle, 2 none.
    int32_t AxisPosition = 2;
};

struct TConditionalFormatCustomIconDef {
    int32_t IconSet = 0;
    int32_t IconIndex = 0;
};

struct TConditionalFormatDefIconSetDXF {
    TConditionalFormatValueListDXF Values;
    // 0 none, 1 "3Arrows" .. 20 "5Boxes"; 4 ("3TrafficLights1") by default.
    int32_t IconSet = 4;
    std::vector<TConditionalFormatCustomIconDef> CustomIcons;
    bool Reverse = false;
    bool ShowValue = true;
};

// One stored rule. The rule owns its definitions and formulas. No shallow copy is offered: a copy
// that shared the owned parts would free them twice.
class TConditionalFormatRuleDXF {
public:
    TConditionalFormatRuleDXF(int32_t kind, bool stopIfTrue, int32_t priority, int32_t dxfId, std::u16string x14Id)
        : Kind(kind), DxfId(dxfId), Priority(priority), StopIfTrue(stopIfTrue), X14Id(std::move(x14Id)) {}
    TConditionalFormatRuleDXF(const TConditionalFormatRuleDXF&) = delete;
    TConditionalFormatRuleDXF& operator=(const TConditionalFormatRuleDXF&) = delete;

    bool HasCrossSheetRefs = false;
    int32_t Kind = cfkExpression;
    int32_t DxfId = -1;
    int32_t Priority = 0;
    bool StopIfTrue = false;
    std::unique_ptr<TConditionalFormatDefDataBarDXF> DataBar;
    std::unique_ptr<TConditionalFormatDefIconSetDXF> IconSet;
    std::unique_ptr<TConditionalFormatDefColorScaleDXF> ColorScale;
    std::unique_ptr<TParsedTokenList> Formula1;
    std::unique_ptr<TParsedTokenList> Formula2;
    // Cell-value rules: 1 between .. 8 less than or equal; 0 none.
    int32_t Operator = 0;
    bool Bottom = false;
    bool Percent = false;
    int32_t Rank = 0;
    // 0 today .. 9 next week; -1 unknown.
    int32_t TimePeriod = 0;
    bool BelowAverage = false;
    bool EqualAverage = false;
    int32_t StdDev = 0;
    std::u16string X14Id;

    // Sets the first or second formula, marking the rule when it reaches another sheet.
    void SetFormula1(std::unique_ptr<TParsedTokenList> tokens);
    void SetFormula2(std::unique_ptr<TParsedTokenList> tokens);
    // Priority order (-1, 0, 1).
    int32_t CompareTo(const TConditionalFormatRuleDXF& other) const;
    // The extension's settings of a data bar or icon set of the same kind; see the source.
    void MergeExtension(TConditionalFormatRuleDXF* ext);
    // Moves the relative parts of every relative reference of the formulas and value points.
    void OffsetFormulas(int32_t rows, int32_t cols);
    // The token lists of the formulas and of the value points that have one.
    std::vector<TParsedTokenList*> FormulaLists() const;
    // A deep copy: definitions, value points and formulas of its own.
    std::unique_ptr<TConditionalFormatRuleDXF> Clone() const;
};

using TConditionalFormatRuleList = std::vector<std::unique_ptr<TConditionalFormatRuleDXF>>;

// One block: the target ranges and the rules in file order.
class TConditionalFormatDXF {
public:
    TConditionalFormatDXF(bool pivot, std::unique_ptr<TRangeValuesList> ranges, TConditionalFormatRuleList rules);

    TConditionalFormatRuleList Rules;
    bool Pivot = false;
    std::unique_ptr<TRangeValuesList> Ranges;
    // The smallest range enclosing every target range; an empty range for no ranges.
    TExcelRange Bounds;

    void RecomputeBounds();
    // The range-list settings of conditional-format blocks.
    static std::unique_ptr<TRangeValuesList> NewRangeList();
};

// The sheet's blocks, with the dictionary that joins package extension rules to their base rules
// while a sheet loads.
class TConditionalFormatDXFList {
public:
    TConditionalFormatDXFList() = default;
    TConditionalFormatDXFList(const TConditionalFormatDXFList&) = delete;
    TConditionalFormatDXFList& operator=(const TConditionalFormatDXFList&) = delete;

    int32_t Add(std::unique_ptr<TConditionalFormatDXF> block);
    int32_t AddBlock(bool pivot, TConditionalFormatRuleList rules, std::unique_ptr<TRangeValuesList> ranges);
    int32_t Count() const { return static_cast<int32_t>(FBlocks.size()); }
    // "Index out of bounds" outside 0..Count-1.
    TConditionalFormatDXF& GetItem(int32_t index) const;
    // The block at the index goes, or is replaced; "Index out of bounds" outside 0..Count-1.
    void Delete(int32_t index);
    void Replace(int32_t index, std::unique_ptr<TConditionalFormatDXF> block);
    void Clear();

    // Enters every rule with an id (ids compared ignoring ASCII case; a later rule wins).
    void RegisterX14Ids(const TConditionalFormatRuleList& rules);
    // Extension rules whose id names a registered rule complete it and are freed; the rest form a
    // new block over the ranges (dropped when none is left).
    void MergeX14Rules(bool pivot, TConditionalFormatRuleList rules, std::unique_ptr<TRangeValuesList> ranges);
    void ClearX14Ids() { FX14Rules.reset(); }
    bool HasX14Ids() const { return FX14Rules != nullptr; }

    // ---- adaptation to edits of the sheet (0-based, as TRangeValuesList takes them): the blocks'
    // ranges follow the cells, a block left without ranges leaves the list, and the rules'
    // references to this sheet move with the cells, measured from the first range's top-left cell
    // before and after the edit (where the readers measure them from). Counts are signed for
    // InsertCells: negative ones delete.
    void InsertCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    void DeleteCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    void InsertAndCopyCells(const TXlsCellRange& source, int32_t destRow, int32_t destCol, int32_t rowCount,
                            int32_t colCount);
    void MoveCells(const TXlsCellRange& block, int32_t destRow, int32_t destCol);
    // Deep copies of the other list's blocks appended (a copied sheet's).
    void CopyFrom(const TConditionalFormatDXFList& other);
    // Every token list of every rule, for the walks that mark and renumber defined names.
    template <typename F> void ForEachFormulaList(F&& f) const {
        for (const auto& block : FBlocks)
            for (const auto& rule : block->Rules)
                for (TParsedTokenList* tokens : rule->FormulaLists()) f(*tokens);
    }

    bool PrioritiesDirty = false;
    bool IndexDirty = true;
    bool LookupDirty = true;
    // Set when the cached state must be rebuilt.
    bool Changed = false;

private:
    template <typename EditRanges, typename Adjust> void EditEach(EditRanges&& editRanges, Adjust&& adjust);

    std::vector<std::unique_ptr<TConditionalFormatDXF>> FBlocks;
    std::unique_ptr<std::unordered_map<std::u16string, TConditionalFormatRuleDXF*>> FX14Rules;
};

} // namespace tabulo
