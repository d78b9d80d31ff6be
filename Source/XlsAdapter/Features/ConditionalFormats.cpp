/*
 * Holds a sheet's conditional-format rules and keeps them in step with loading, copying and cell
 * edits. During loading, base rules are registered by id first, and extension rules are then
 * merged into them or kept as a block of their own. Cell edits run through one shared walk that
 * changes a block's ranges, then shifts its formulas by the old and new base cell, then refreshes
 * its bounds. The id dictionary holds plain pointers to rules the blocks own, so it has to be
 * dropped when such rules go. Dirty flags tell users of the list which derived data to rebuild.
 */
#include "Source/XlsAdapter/Features/ConditionalFormats.h"

#include <algorithm>
#include <optional>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"

namespace tabulo {

namespace {

// Token ids in their reference-class form. Ids are passed through TokenIdBaseClass before being
// compared with these.
constexpr int32_t PtgNameX = 0x39, PtgRef3d = 0x3A, PtgArea3d = 0x3B, PtgRefN = 0x2C, PtgAreaN = 0x2D;

// Folds A to Z only and leaves other characters as they are, so the result does not depend on a
// locale. Registration and look-up must both use it, or ids differing in case would not meet.
std::u16string AsciiLower(std::u16string_view s) {
    std::u16string r(s);
    for (char16_t& c : r)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return r;
}

void OffsetTokens(TParsedTokenList* tokens, int32_t rows, int32_t cols) {
    if (!tokens) return;
    for (int32_t i = 0; i < tokens->Count(); ++i) {
        const int32_t id = TokenIdBaseClass(tokens->GetItem(i)->GetId());
        if (id != PtgRefN && id != PtgAreaN && id != PtgRef3d && id != PtgArea3d) continue;
        // The offset call works on the token at the list's current position, so the position has
        // to be set first. It stays on the last token handled.
        tokens->SetPosition(i);
        tokens->OffsetRelativeAtPosition(rows, cols, GridFormatModel);
    }
}

void OffsetPoints(TConditionalFormatValueListDXF& points, int32_t rows, int32_t cols) {
    for (int32_t i = 0; i < points.Count(); ++i) OffsetTokens(points.GetItem(i).Value.get(), rows, cols);
}

} // namespace

bool HasCrossSheetTokens(const TParsedTokenList* tokens) {
    if (!tokens) return false;
    for (const TParsedTokenPtr& t : tokens->Tokens()) {
        const int32_t id = TokenIdBaseClass(t->GetId());
        if (id == PtgNameX || id == PtgRef3d || id == PtgArea3d) return true;
    }
    return false;
}

// ---- colours and value points ----

const TExcelColor& TConditionalFormatColorList::GetColor(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return FColors[size_t(index)];
}

// Order counts: the same colours in another sequence are not equal.
bool TConditionalFormatColorList::Equals(const TConditionalFormatColorList& other) const {
    if (Count() != other.Count()) return false;
    for (size_t i = 0; i < FColors.size(); ++i)
        if (!FColors[i].Equals(other.FColors[i])) return false;
    return true;
}

std::unique_ptr<TConditionalFormatValueObjectDXF>
TConditionalFormatValueObjectDXF::CreateWith(bool greaterOrEqual, int32_t kind, std::unique_ptr<TParsedTokenList> value,
                                             bool hasCrossSheetRefs) {
    auto p = std::make_unique<TConditionalFormatValueObjectDXF>();
    p->GreaterOrEqual = greaterOrEqual;
    p->Kind = kind;
    p->Value = std::move(value);
    p->HasCrossSheetRefs = hasCrossSheetRefs;
    return p;
}

TConditionalFormatValueObjectDXF& TConditionalFormatValueListDXF::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[size_t(index)];
}

void TConditionalFormatValueListDXF::MoveFrom(TConditionalFormatValueListDXF* other) {
    // Moving a list onto itself would end in the clear below and lose its points.
    if (!other || other == this) return;
    FItems = std::move(other->FItems);
    // A moved-from vector has no guaranteed content, so clearing it is what makes the other list
    // empty.
    other->FItems.clear();
}

// ---- rules ----

void TConditionalFormatRuleDXF::SetFormula1(std::unique_ptr<TParsedTokenList> tokens) {
    // Checked before the move, which leaves tokens null. The flag is only raised here, because it
    // covers both formulas and a local one says nothing about the other.
    if (HasCrossSheetTokens(tokens.get())) HasCrossSheetRefs = true;
    Formula1 = std::move(tokens);
}

void TConditionalFormatRuleDXF::SetFormula2(std::unique_ptr<TParsedTokenList> tokens) {
    if (HasCrossSheetTokens(tokens.get())) HasCrossSheetRefs = true;
    Formula2 = std::move(tokens);
}

int32_t TConditionalFormatRuleDXF::CompareTo(const TConditionalFormatRuleDXF& other) const {
    // Lower numbers sort first: 2 against 5 gives -1. Comparing instead of subtracting avoids
    // overflow at extreme priorities.
    return Priority < other.Priority ? -1 : Priority > other.Priority ? 1 : 0;
}

// Copies the extension's settings into this base rule, which keeps its own priority, formulas and
// differential format. Nothing happens when the kinds differ or either side lacks the definition.
void TConditionalFormatRuleDXF::MergeExtension(TConditionalFormatRuleDXF* ext) {
    if (!ext || ext->Kind != Kind) return;
    if (Kind == cfkDataBar && DataBar && ext->DataBar) {
        TConditionalFormatDefDataBarDXF& d = *DataBar;
        TConditionalFormatDefDataBarDXF& e = *ext->DataBar;
        d.Border = e.Border;
        d.Gradient = e.Gradient;
        d.Direction = e.Direction;
        d.NegativeBarColorSameAsPositive = e.NegativeBarColorSameAsPositive;
        d.NegativeBarBorderColorSameAsPositive = e.NegativeBarBorderColorSameAsPositive;
        d.AxisPosition = e.AxisPosition;
        // The fill colour stays the base rule's: the extension repeats it.
        d.Colors.BorderColor = e.Colors.BorderColor;
        d.Colors.NegativeFillColor = e.Colors.NegativeFillColor;
        d.Colors.NegativeBorderColor = e.Colors.NegativeBorderColor;
        d.Colors.AxisColor = e.Colors.AxisColor;
        // Takes the points over instead of copying them, so the extension's data bar has none
        // afterwards. ShowValue is not taken and stays as the base rule has it.
        d.Values.MoveFrom(&e.Values);
        d.MinLength = e.MinLength;
        d.MaxLength = e.MaxLength;
    } else if (Kind == cfkIconSet && IconSet && ext->IconSet) {
        // Only the set and its custom icons come from the extension; the thresholds, Reverse and
        // ShowValue remain the base rule's.
        IconSet->IconSet = ext->IconSet->IconSet;
        IconSet->CustomIcons = ext->IconSet->CustomIcons;
    }
}

// Visits the same places as FormulaLists: both formulas and the points of the three definitions. A
// new part that holds formulas belongs in both methods.
void TConditionalFormatRuleDXF::OffsetFormulas(int32_t rows, int32_t cols) {
    OffsetTokens(Formula1.get(), rows, cols);
    OffsetTokens(Formula2.get(), rows, cols);
    if (DataBar) OffsetPoints(DataBar->Values, rows, cols);
    if (IconSet) OffsetPoints(IconSet->Values, rows, cols);
    if (ColorScale) OffsetPoints(ColorScale->ValuesAndColors.Values, rows, cols);
}

// The pointers are borrowed from the rule and end with it or with the formula they point to.
// Although the method is const, callers can change the lists through them, which is how cell edits
// shift references.
std::vector<TParsedTokenList*> TConditionalFormatRuleDXF::FormulaLists() const {
    std::vector<TParsedTokenList*> lists;
    auto add = [&](TParsedTokenList* tokens) {
        if (tokens) lists.push_back(tokens);
    };
    add(Formula1.get());
    add(Formula2.get());
    auto addPoints = [&](const TConditionalFormatValueListDXF& points) {
        for (int32_t i = 0; i < points.Count(); ++i) add(points.GetItem(i).Value.get());
    };
    if (DataBar) addPoints(DataBar->Values);
    if (IconSet) addPoints(IconSet->Values);
    if (ColorScale) addPoints(ColorScale->ValuesAndColors.Values);
    return lists;
}

namespace {

void CopyPoints(const TConditionalFormatValueListDXF& from, TConditionalFormatValueListDXF& to) {
    for (int32_t i = 0; i < from.Count(); ++i) {
        const TConditionalFormatValueObjectDXF& p = from.GetItem(i);
        // A point without a formula stays without one. The cross-sheet mark is copied, not worked
        // out again from the tokens.
        to.Add(TConditionalFormatValueObjectDXF::CreateWith(p.GreaterOrEqual, p.Kind,
                                                              p.Value ? p.Value->Clone(false, nullptr) : nullptr,
                                                              p.HasCrossSheetRefs));
    }
}

} // namespace

// Copies field by field, so a field added to the rule or its definitions needs a line here or
// copies silently take its default.
std::unique_ptr<TConditionalFormatRuleDXF> TConditionalFormatRuleDXF::Clone() const {
    auto copy = std::make_unique<TConditionalFormatRuleDXF>(Kind, StopIfTrue, Priority, DxfId, X14Id);
    copy->HasCrossSheetRefs = HasCrossSheetRefs;
    // Assigned directly and not through SetFormula1, since the cross-sheet mark has already been
    // copied.
    if (Formula1) copy->Formula1 = Formula1->Clone(false, nullptr);
    if (Formula2) copy->Formula2 = Formula2->Clone(false, nullptr);
    copy->Operator = Operator;
    copy->Bottom = Bottom;
    copy->Percent = Percent;
    copy->Rank = Rank;
    copy->TimePeriod = TimePeriod;
    copy->BelowAverage = BelowAverage;
    copy->EqualAverage = EqualAverage;
    copy->StdDev = StdDev;
    if (DataBar) {
        copy->DataBar = std::make_unique<TConditionalFormatDefDataBarDXF>();
        TConditionalFormatDefDataBarDXF& d = *copy->DataBar;
        CopyPoints(DataBar->Values, d.Values);
        d.Colors = DataBar->Colors;
        d.MaxLength = DataBar->MaxLength;
        d.MinLength = DataBar->MinLength;
        d.ShowValue = DataBar->ShowValue;
        d.Border = DataBar->Border;
        d.Gradient = DataBar->Gradient;
        d.Direction = DataBar->Direction;
        d.NegativeBarColorSameAsPositive = DataBar->NegativeBarColorSameAsPositive;
        d.NegativeBarBorderColorSameAsPositive = DataBar->NegativeBarBorderColorSameAsPositive;
        d.AxisPosition = DataBar->AxisPosition;
    }
    if (IconSet) {
        copy->IconSet = std::make_unique<TConditionalFormatDefIconSetDXF>();
        CopyPoints(IconSet->Values, copy->IconSet->Values);
        copy->IconSet->IconSet = IconSet->IconSet;
        copy->IconSet->CustomIcons = IconSet->CustomIcons;
        copy->IconSet->Reverse = IconSet->Reverse;
        copy->IconSet->ShowValue = IconSet->ShowValue;
    }
    if (ColorScale) {
        copy->ColorScale = std::make_unique<TConditionalFormatDefColorScaleDXF>();
        CopyPoints(ColorScale->ValuesAndColors.Values, copy->ColorScale->ValuesAndColors.Values);
        copy->ColorScale->ValuesAndColors.Colors.Assign(ColorScale->ValuesAndColors.Colors);
    }
    return copy;
}

// ---- blocks ----

TConditionalFormatDXF::TConditionalFormatDXF(bool pivot, std::unique_ptr<TRangeValuesList> ranges,
                                             TConditionalFormatRuleList rules)
    : Rules(std::move(rules)), Pivot(pivot), Ranges(std::move(ranges)) {
    // Ranges must not be null from here on: RecomputeBounds and the edit walk dereference it
    // unchecked.
    if (!Ranges) Ranges = NewRangeList();
    RecomputeBounds();
}

std::unique_ptr<TRangeValuesList> TConditionalFormatDXF::NewRangeList() {
    return std::make_unique<TRangeValuesList>(513, true, true, false, true);
}

// Bounds is a stored result, so this has to run after each change to Ranges. Rows 2-5 in column 1
// with rows 4-9 in column 3 give rows 2-9, columns 1-3, which also encloses cells that are in
// neither range.
void TConditionalFormatDXF::RecomputeBounds() {
    if (Ranges->Count() == 0) {
        Bounds = TExcelRange();
        return;
    }
    const TExcelRange& first = Ranges->GetRange(0);
    // Seeded from the first range, not from an empty one, whose values would take part in the
    // minimum and maximum.
    Bounds = TExcelRange(first.FirstRow, first.LastRow, first.FirstCol, first.LastCol);
    for (int32_t i = Ranges->Count() - 1; i >= 0; --i) {
        const TExcelRange& r = Ranges->GetRange(i);
        Bounds.FirstRow = std::min(Bounds.FirstRow, r.FirstRow);
        Bounds.FirstCol = std::min(Bounds.FirstCol, r.FirstCol);
        Bounds.LastRow = std::max(Bounds.LastRow, r.LastRow);
        Bounds.LastCol = std::max(Bounds.LastCol, r.LastCol);
    }
}

int32_t TConditionalFormatDXFList::Add(std::unique_ptr<TConditionalFormatDXF> block) {
    FBlocks.push_back(std::move(block));
    PrioritiesDirty = true;
    IndexDirty = true;
    return Count() - 1;
}

int32_t TConditionalFormatDXFList::AddBlock(bool pivot, TConditionalFormatRuleList rules,
                                            std::unique_ptr<TRangeValuesList> ranges) {
    return Add(std::make_unique<TConditionalFormatDXF>(pivot, std::move(ranges), std::move(rules)));
}

TConditionalFormatDXF& TConditionalFormatDXFList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FBlocks[size_t(index)];
}

void TConditionalFormatDXFList::Delete(int32_t index) {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    FBlocks.erase(FBlocks.begin() + index);
    Changed = IndexDirty = LookupDirty = PrioritiesDirty = true;
}

void TConditionalFormatDXFList::Replace(int32_t index, std::unique_ptr<TConditionalFormatDXF> block) {
    // A null block raises the same exception as a bad index, which keeps null entries out of the
    // list.
    if (index < 0 || index >= Count() || !block) throw EArgumentOutOfRangeException();
    FBlocks[size_t(index)] = std::move(block);
    Changed = IndexDirty = LookupDirty = PrioritiesDirty = true;
}

void TConditionalFormatDXFList::Clear() {
    FBlocks.clear();
    // The dictionary points at rules just freed with their blocks, so it goes with them.
    FX14Rules.reset();
    Changed = IndexDirty = LookupDirty = PrioritiesDirty = true;
}

void TConditionalFormatDXFList::RegisterX14Ids(const TConditionalFormatRuleList& rules) {
    for (const auto& rule : rules) {
        if (!rule || rule->X14Id.empty()) continue;
        // Created on the first id, so HasX14Ids stays false for a sheet whose rules have none.
        if (!FX14Rules) FX14Rules = std::make_unique<std::unordered_map<std::u16string, TConditionalFormatRuleDXF*>>();
        (*FX14Rules)[AsciiLower(rule->X14Id)] = rule.get();
    }
}

// With A registered and extension rules A and B arriving, A's settings go into the registered rule
// and B alone forms a new block over the ranges. Base rules must therefore be registered before
// this is called.
void TConditionalFormatDXFList::MergeX14Rules(bool pivot, TConditionalFormatRuleList rules,
                                              std::unique_ptr<TRangeValuesList> ranges) {
    TConditionalFormatRuleList kept;
    for (auto& rule : rules) {
        if (!rule) continue;
        if (!rule->X14Id.empty() && FX14Rules) {
            auto found = FX14Rules->find(AsciiLower(rule->X14Id));
            if (found != FX14Rules->end()) {
                found->second->MergeExtension(rule.get());
                rule.reset();
                continue;
            }
        }
        kept.push_back(std::move(rule));
    }
    // When every rule was merged, the ranges are freed unused, as the base rules already have
    // theirs.
    if (!kept.empty()) AddBlock(pivot, std::move(kept), std::move(ranges));
}

// Appends to the blocks already here. The other list must be a different one, because Add grows
// the vector that the loop would be walking. Ids travel with the cloned rules but are not
// registered.
void TConditionalFormatDXFList::CopyFrom(const TConditionalFormatDXFList& other) {
    for (const auto& block : other.FBlocks) {
        auto ranges = TConditionalFormatDXF::NewRangeList();
        ranges->CopyFrom(*block->Ranges);
        TConditionalFormatRuleList rules;
        for (const auto& rule : block->Rules)
            if (rule) rules.push_back(rule->Clone());
        Add(std::make_unique<TConditionalFormatDXF>(block->Pivot, std::move(ranges), std::move(rules)));
    }
    // Add marks only the priorities and the index, so the remaining flags are set here, once for
    // all blocks.
    Changed = IndexDirty = LookupDirty = PrioritiesDirty = true;
}

// ---- edits of the sheet ----

namespace {

// Where a block's formulas are measured from: the first range's top-left cell.
std::optional<TCellAddress> BlockBase(const TConditionalFormatDXF& block) {
    if (block.Ranges->Count() == 0) return std::nullopt;
    const TExcelRange& r = block.Ranges->GetRange(0);
    return TCellAddress::Create(r.FirstRow, r.FirstCol);
}

} // namespace

// Runs one edit over the blocks: editRanges changes the ranges in place, and adjust is then called
// for each token list of the block's rules. The formulas are adjusted even if the block itself
// stays put, since the cells they refer to may have moved.
template <typename EditRanges, typename Adjust>
void TConditionalFormatDXFList::EditEach(EditRanges&& editRanges, Adjust&& adjust) {
    bool removed = false;
    for (auto it = FBlocks.begin(); it != FBlocks.end();) {
        TConditionalFormatDXF& block = **it;
        // Read before the edit, which overwrites the ranges it comes from.
        const auto before = BlockBase(block);
        editRanges(*block.Ranges);
        const auto after = BlockBase(block);
        if (!after) {
            // Erasing yields the next block, so the loop must not advance again.
            it = FBlocks.erase(it);
            removed = true;
            continue;
        }
        TShiftBase base;
        // If the top-left cell goes from row 4 to row 6, OldRow is 4 and NewRow is 6. A block that
        // had no ranges before uses the new cell for both, which means no shift of the base.
        base.OldRow = before ? before->Row : after->Row;
        base.OldCol = before ? before->Col : after->Col;
        base.NewRow = after->Row;
        base.NewCol = after->Col;
        for (const auto& rule : block.Rules)
            for (TParsedTokenList* tokens : rule->FormulaLists()) adjust(*tokens, base);
        block.RecomputeBounds();
        ++it;
    }
    // The look-up of extension rules points into the blocks: it must not outlive one of them.
    if (removed) ClearX14Ids();
    // Priorities are not marked, because an edit leaves the rules' priorities unchanged.
    Changed = IndexDirty = LookupDirty = true;
}

void TConditionalFormatDXFList::InsertCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    EditEach([&](TRangeValuesList& r) { r.InsertCells(range, rowCount, colCount); },
             [&](TParsedTokenList& t, const TShiftBase& b) {
                 TReferenceShift::InsertInTokens(t, range, rowCount, colCount, b);
             });
}

void TConditionalFormatDXFList::DeleteCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    EditEach([&](TRangeValuesList& r) { r.DeleteCells(range, rowCount, colCount); },
             [&](TParsedTokenList& t, const TShiftBase& b) {
                 // The range list has a delete call of its own, but tokens are shifted through the
                 // insert call with negated counts: deleting 3 rows passes -3.
                 TReferenceShift::InsertInTokens(t, range, -rowCount, -colCount, b);
             });
}

void TConditionalFormatDXFList::InsertAndCopyCells(const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                                                   int32_t rowCount, int32_t colCount) {
    // The copies join the block they came from and share its rules; only the insertion moves
    // references.
    const TXlsCellRange block = TXlsCellRange::Create(destRow, destCol, destRow + source.RowCount() - 1,
                                                      destCol + source.ColCount() - 1);
    EditEach([&](TRangeValuesList& r) { r.InsertAndCopyCells(source, destRow, destCol, rowCount, colCount); },
             [&](TParsedTokenList& t, const TShiftBase& b) {
                 // Negative counts become 0 for the tokens, since a negative count would be taken
                 // as a deletion. The ranges receive the counts unchanged.
                 TReferenceShift::InsertInTokens(t, block, std::max(rowCount, 0), std::max(colCount, 0), b);
             });
}

// Ranges and references get the same block and destination, so a formula keeps pointing at the
// cells that moved along with the format.
void TConditionalFormatDXFList::MoveCells(const TXlsCellRange& block, int32_t destRow, int32_t destCol) {
    EditEach([&](TRangeValuesList& r) { r.MoveCells(block, destRow, destCol); },
             [&](TParsedTokenList& t, const TShiftBase& b) { TReferenceShift::MoveInTokens(t, block, destRow, destCol, b); });
}

} // namespace tabulo
