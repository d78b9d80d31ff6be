// Data validations, the autofilter and the conditional formats of the active sheet. The
// interface's rows, columns and ranges are 1-based, the model's 0-based; list positions count
// from 1 and are checked before anything changes.
#include <algorithm>
#include <cmath>
#include <string>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/TokenConstants.h"
#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/IndexChecks.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// Keeps the data validations, autofilter and conditional formats of a sheet and works out the
// format a cell shows. Definitions arrive with 1-based ranges and formulas as text; they are
// checked, shifted to 0-based and parsed against a base cell, and reading turns the tokens back
// into text from a base cell. Checking a value handles only conditions made of constants and
// raises an error for others. The calls that search for invalid cells share one collector, which
// appends to a single result list so that a limit holds across validations. Lists are created when
// something is added, while counting and reading leave a missing list missing.
constexpr int32_t ParamConditionalFormatIndex = 16;
constexpr int32_t ParamDataValidationIndex = 20;

TXlsCellRange OneBased(const TExcelRange& r) {
    return TXlsCellRange::Create(r.FirstRow + 1, r.FirstCol + 1, r.LastRow + 1, r.LastCol + 1);
}

// A range of the interface: it must have a value (core error 28 naming "nil") and corners on the
// sheet (core errors 3 and 4); the 0-based range with ordered corners.
TXlsCellRange CheckedZeroBased(const TXlsCellRange& r) {
    if (!r.HasValue) TbuMessages::RaiseError(TTbuErr::InvalidRange, {std::u16string(u"nil")});
    for (int32_t row : {r.Top, r.Bottom}) CheckRow(row);
    for (int32_t col : {r.Left, r.Right}) CheckCol(col);
    // Corners may come in either order: row 5, column 3 to row 2, column 1 becomes rows 1 to 4 and
    // columns 0 to 2.
    return TXlsCellRange::Create(std::min(r.Top, r.Bottom) - 1, std::min(r.Left, r.Right) - 1,
                                 std::max(r.Top, r.Bottom) - 1, std::max(r.Left, r.Right) - 1);
}

// For calls that add something, since it creates the list. Queries go through IfCreated, so that
// asking about a sheet does not give it an empty list.
TDataValidationList& ValidationsOf(TSheet& sheet) {
    if (!sheet.DataValidations) sheet.DataValidations = std::make_unique<TDataValidationList>();
    return *sheet.DataValidations;
}

TConditionalFormatDXFList& CondFmtsOf(TSheet& sheet) {
    if (!sheet.ConditionalFormats) sheet.ConditionalFormats = std::make_unique<TConditionalFormatDXFList>();
    return *sheet.ConditionalFormats;
}

// ---- checking values against validations ----

[[noreturn]] void RaiseNotSupported(int32_t index) {
    std::u16string number;
    for (char c : std::to_string(index)) number += char16_t(c);
    throw ETabuloCoreException(u"Data validation " + number +
                               u" needs a formula evaluated to check a value, which is not supported.");
}

// A constant number of a validation formula.
bool ConstantNumber(const TParsedTokenList* tokens, double& value) {
    TCellValue constant;
    // Fails for a missing or computed formula as well as for a constant that is no number, and
    // then leaves value as it was.
    if (!ConstantOfTokens(tokens, constant) || !constant.IsNumber()) return false;
    value = constant.AsNumber();
    return true;
}

bool Compare(int32_t op, double x, double a, double b) {
    switch (op) {
    // The limits may be given in either order: 10 and 1 accept 5 just as 1 and 10 do. Both limits
    // themselves count as inside, so the opposite test in the next case uses strict comparisons.
    case 0: return x >= std::min(a, b) && x <= std::max(a, b);
    case 1: return x < std::min(a, b) || x > std::max(a, b);
    case 2: return x == a;
    case 3: return x != a;
    case 4: return x > a;
    case 5: return x < a;
    case 6: return x >= a;
    case 7: return x <= a;
    default: return false;
    }
}

// Whether the value passes the validation (index: 1-based, for the message). A condition that is
// not made of constants raises the "not supported" error rather than passing cells unchecked.
bool PassesValidation(const TDataValidation& v, const TCellValue& raw, int32_t index) {
    TCellValue value = raw;
    // A formula cell is judged by the result it holds; nothing is calculated here.
    if (value.IsFormula()) value = TCellValue::FromSingleFormulaValue(value.FormulaResult);
    if (v.Type == 0) return true;
    if (value.IsEmpty() || (value.IsString() && value.AsString().Value.empty())) {
        // Comes before the formulas are looked at, so an allowed blank passes even where the
        // condition is not constant. A blank that is not allowed goes on: it fails the number,
        // date and time types, counts as length 0 for type 6 and as empty text for a list.
        if (v.AllowBlank) return true;
    }
    switch (v.Type) {
    case 1: case 2: case 4: case 5: case 6: {
        double a = 0, b = 0;
        if (!ConstantNumber(v.Formula1.get(), a)) RaiseNotSupported(index);
        // Operators 0 and 1 are the two that compare with a pair of limits; the others ignore the
        // second formula, so it need not be there.
        if (v.Operator <= 1 && !ConstantNumber(v.Formula2.get(), b)) RaiseNotSupported(index);
        double x = 0;
        if (v.Type == 6) {
            if (value.IsError()) return false;
            // The length counts UTF-16 units, so a character outside the basic plane counts as
            // two.
            x = value.IsEmpty() ? 0 : double(value.ToString().size());
        } else if (value.IsNumber() || value.IsDateTime()) {
            x = value.IsDateTime() ? value.AsDateTime() : value.AsNumber();
            // A fraction fails a whole number condition before any limit is compared: 3.5 is
            // refused even between 1 and 10.
            if (v.Type == 1 && x != std::floor(x)) return false;
            // A time is a fraction of a day.
            if (v.Type == 5 && (x < 0 || x >= 1)) return false;
        } else {
            return false;
        }
        return Compare(v.Operator, x, a, b);
    }
    case 3: {
        const TStrDataToken* list = nullptr;
        // Only a list typed into the validation can be checked: one string token holding the
        // items. A list taken from cells leaves the pointer null and ends in the error below.
        if (v.ListIsLiteral && v.Formula1 && v.Formula1->Count() == 1)
            list = dynamic_cast<const TStrDataToken*>(v.Formula1->GetItem(0));
        if (!list) RaiseNotSupported(index);
        if (value.IsError()) return false;
        const std::u16string text = value.IsEmpty() ? std::u16string() : value.ToString();
        std::u16string_view rest = list->Value;
        for (;;) {
            // Items are separated by null characters. For the items "Yes" and " No", the text "no"
            // fails the first, then matches the second once its space is trimmed and case ignored.
            // At the last item no separator is found, and a miss there ends the search.
            const size_t cut = rest.find(u'\0');
            std::u16string_view item = rest.substr(0, cut);
            while (!item.empty() && item.front() == u' ') item.remove_prefix(1);
            while (!item.empty() && item.back() == u' ') item.remove_suffix(1);
            if (TTbuIStringComparer::OrdinalIgnoreCase().CompareText(item, text) == 0) return true;
            if (cut == std::u16string_view::npos) return false;
            rest.remove_prefix(cut + 1);
        }
    }
    default: RaiseNotSupported(index);
    }
}

} // namespace

// ---- data validation ----

int32_t TXlsFile::DataValidationCount() {
    TSheet& sheet = ActiveSection();
    return sheet.DataValidations.IfCreated() ? sheet.DataValidations.IfCreated()->Count() : 0;
}

void TXlsFile::ClearDataValidation() {
    TSheet& sheet = ActiveSection();
    // An existing list is replaced by an empty one; a sheet that has none is left without.
    if (sheet.DataValidations) sheet.DataValidations = std::make_unique<TDataValidationList>();
}

void TXlsFile::ClearDataValidationRange(const TXlsCellRange& range) {
    TSheet& sheet = ActiveSection();
    const TXlsCellRange r = CheckedZeroBased(range);
    if (sheet.DataValidations.IfCreated()) sheet.DataValidations.IfCreated()->RemoveRange(r, false);
}

void TXlsFile::AddDataValidation(const TXlsCellRange& range, const TDataValidationInfo& info) {
    TSheet& sheet = ActiveSection();
    const TXlsCellRange r = CheckedZeroBased(range);
    // Relative references in the texts are measured from the top left cell after the corners are
    // put in order, whichever corner the caller named first.
    TCellAddress base;
    base.Row = r.Top;
    base.Col = r.Left;
    ValidationsOf(sheet).SetValidation(r, info, sheet.Cells.get(), false, false, false, base, FActiveSheet);
}

namespace {

// The settings of a validation with its formulas as text measured from (row, col), 0-based.
TDataValidationInfo InfoOf(const TDataValidation& v, IFormulaWorkbook& workbook, int32_t row, int32_t col) {
    TDataValidationInfo info;
    info.Type = v.Type;
    info.Operator = v.Operator;
    TFormulaTextOptions o;
    o.Workbook = &workbook;
    o.BaseRow = row;
    o.BaseCol = col;
    if (v.Formula1) info.Formula1 = TFormulaConvertInternalToText::TokensToText(*v.Formula1, o);
    if (v.Formula2) info.Formula2 = TFormulaConvertInternalToText::TokensToText(*v.Formula2, o);
    info.AllowBlank = v.AllowBlank;
    info.DropDownShown = v.DropDownShown;
    info.ListIsLiteral = v.ListIsLiteral;
    info.ShowErrorMessage = v.ShowErrorMessage;
    info.ErrorTitle = v.ErrorTitle;
    info.ErrorText = v.ErrorText;
    info.ShowInputMessage = v.ShowInputMessage;
    info.PromptTitle = v.PromptTitle;
    info.PromptText = v.PromptText;
    info.ErrorStyle = v.ErrorStyle;
    info.ImeMode = v.ImeMode;
    return info;
}

// The cell the validation's formulas are measured from (0-based).
void BaseCellOf(const TDataValidation& v, int32_t& row, int32_t& col) {
    // A validation without any cell falls back to the first cell of the sheet, so its formulas can
    // still be written as text.
    row = col = 0;
    if (const std::optional<TCellAddress> first = v.Ranges->FirstCell()) {
        row = first->Row;
        col = first->Col;
    }
}

} // namespace

TDataValidationInfo TXlsFile::GetDataValidation(int32_t row, int32_t col, TXlsCellRange* range) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, col);
    // Cleared first, so that a caller who reuses the variable does not see an old range when no
    // validation covers the cell.
    if (range) *range = TXlsCellRange::Null();
    const TDataValidationList* list = sheet.DataValidations.IfCreated();
    for (int32_t i = 0; list && i < list->Count(); ++i) {
        const TDataValidation& v = list->GetItem(i);
        for (int32_t k = 0; k < v.Ranges->Count(); ++k) {
            const TExcelRange& r = v.Ranges->GetRange(k);
            // The first validation in list order that covers the cell wins, and the range handed
            // back is the single one that contains it, not the validation's whole area.
            if (!r.Contains(row - 1, col - 1)) continue;
            if (range) *range = OneBased(r);
            // Measured from the cell asked about: what the condition reads for that cell.
            return InfoOf(v, *this, row - 1, col - 1);
        }
    }
    return TDataValidationInfo::CreateEmpty();
}

TDataValidationInfo TXlsFile::GetDataValidationByIndex(int32_t index) {
    TSheet& sheet = ActiveSection();
    // A sheet without a list counts 0, which leaves no valid index, so past this check the list
    // can be used without a null test.
    CheckRange(index, 1, DataValidationCount(), ParamDataValidationIndex);
    const TDataValidation& v = sheet.DataValidations->GetItem(index - 1);
    int32_t row, col;
    // By position there is no cell asked about, so formulas read as they do for the validation's
    // first cell. A condition on B1 for a range starting at A1 reads B1 here, while
    // GetDataValidation asked about A3 would give B3.
    BaseCellOf(v, row, col);
    return InfoOf(v, *this, row, col);
}

std::vector<TXlsCellRange> TXlsFile::GetDataValidationRanges(int32_t index) {
    TSheet& sheet = ActiveSection();
    CheckRange(index, 1, DataValidationCount(), ParamDataValidationIndex);
    return sheet.DataValidations->GetItem(index - 1).Ranges->ToCellRanges(true);
}

int32_t TXlsFile::SetCellValueIfValid(int32_t row, int32_t col, bool keepIfValid, const TCellValue& value) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, col);
    int32_t xf = -1;
    // The old value and format number are taken before the write, because every way back below
    // needs them.
    const TCellValue old = CellValueToWriteBack(row, col, xf);
    SetCellValue(row, col, xf, value);
    int32_t failed = -1;
    try {
        const TDataValidationList* list = sheet.DataValidations.IfCreated();
        for (int32_t i = 0; list && i < list->Count() && failed < 0; ++i) {
            const TDataValidation& v = list->GetItem(i);
            bool covers = false;
            for (int32_t k = 0; k < v.Ranges->Count() && !covers; ++k)
                covers = v.Ranges->GetRange(k).Contains(row - 1, col - 1);
            // Tests each validation that covers the cell, stopping at the first failure, and
            // judges the value passed in, not one read back from the sheet.
            if (covers && !PassesValidation(v, value, i + 1)) failed = i;
        }
    } catch (...) {
        // A condition that cannot be checked must not leave the new value behind, so the old one
        // goes back before the error travels on.
        SetCellValue(row, col, xf, old);
        throw;
    }
    // With keepIfValid false the call is a mere test: the old value returns even after a pass. The
    // result is the 1-based position of the failed validation, or -1 when none failed.
    if (!keepIfValid || failed >= 0) SetCellValue(row, col, xf, old);
    return failed >= 0 ? failed + 1 : -1;
}

namespace {

// Appends the stored cells of the validation that fail it; false once maxCount is reached.
bool CollectInvalid(const TSheet& sheet, const TDataValidation& v, int32_t index, int32_t maxCount,
                    std::vector<TCellAddress>& result) {
    const TCellList* cells = sheet.Cells.get();
    if (!cells) return true;
    for (int32_t k = 0; k < v.Ranges->Count(); ++k) {
        const TExcelRange& r = v.Ranges->GetRange(k);
        // Ranges often run far past the data. One over a whole column on a sheet with 50 rows is
        // walked to row index 49 only.
        const int32_t lastRow = std::min(r.LastRow, cells->Count() - 1);
        for (int32_t row = std::max(r.FirstRow, 0); row <= lastRow; ++row) {
            const TCellAndRowRecordList& line = cells->GetRowEntry(row);
            for (int32_t i = 0; i < line.Count(); ++i) {
                const int32_t col = line[i].GetCol();
                if (col < r.FirstCol || col > r.LastCol) continue;
                int32_t xf = -1;
                TCellValue value;
                cells->GetCellValue(row, col, xf, value);
                // Empty cells are skipped even where blanks are not allowed. A condition that is
                // not constant therefore raises its error only when a stored value has to be
                // tested against it.
                if (value.IsEmpty() || PassesValidation(v, value, index)) continue;
                result.push_back(TCellAddress::Create(row + 1, col + 1));
                // Zero or less means no limit. The size counts everything already in the list, so
                // finds of earlier validations use up the limit too.
                if (maxCount > 0 && int32_t(result.size()) >= maxCount) return false;
            }
        }
    }
    return true;
}

} // namespace

std::vector<TCellAddress> TXlsFile::FindInvalidCells(int32_t index, int32_t maxCount) {
    TSheet& sheet = ActiveSection();
    CheckRange(index, 1, DataValidationCount(), ParamDataValidationIndex);
    std::vector<TCellAddress> result;
    CollectInvalid(sheet, sheet.DataValidations->GetItem(index - 1), index, maxCount, result);
    return result;
}

std::vector<TCellAddress> TXlsFile::FindInvalidCellsOnSheet(int32_t sheetIndex, int32_t maxCount) {
    CheckFileOpen();
    TSheet& sheet = SheetAt(sheetIndex);
    std::vector<TCellAddress> result;
    const TDataValidationList* list = sheet.DataValidations.IfCreated();
    // A cell that fails two validations is listed twice, once for each, as nothing removes
    // duplicates.
    for (int32_t i = 0; list && i < list->Count(); ++i)
        if (!CollectInvalid(sheet, list->GetItem(i), i + 1, maxCount, result)) break;
    return result;
}

std::vector<TCellAddress> TXlsFile::FindInvalidCellsInWorkbook(int32_t maxCount) {
    CheckFileOpen();
    std::vector<TCellAddress> result;
    for (int32_t s = 1; s <= SheetCount(); ++s) {
        std::vector<TCellAddress> found =
            FindInvalidCellsOnSheet(s, maxCount > 0 ? maxCount - int32_t(result.size()) : 0);
        for (TCellAddress& a : found) {
            a.Sheet = GetSheetName(s);
            result.push_back(std::move(a));
        }
        if (maxCount > 0 && int32_t(result.size()) >= maxCount) break;
    }
    return result;
}

// ---- autofilter ----

void TXlsFile::SetAutoFilter(int32_t row, int32_t firstCol, int32_t lastCol) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, firstCol);
    CheckRowAndCol(row, lastCol);
    // The columns may be given in either order; both have been checked by now, so swapping them is
    // enough.
    sheet.SetAutoFilter(this, FActiveSheet - 1, row - 1, std::min(firstCol, lastCol) - 1,
                        std::max(firstCol, lastCol) - 1);
}

void TXlsFile::RemoveAutoFilter() { ActiveSection().RemoveAutoFilter(); }

bool TXlsFile::HasAutoFilter() { return ActiveSection().HasAutoFilter(); }

bool TXlsFile::HasAutoFilterAt(int32_t row, int32_t col) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, col);
    return sheet.IsAutoFilterCell(FActiveSheet - 1, row - 1, col - 1);
}

TXlsCellRange TXlsFile::GetAutoFilterRange() {
    const TXlsCellRange r = ActiveSection().GetAutoFilterRange(FActiveSheet - 1);
    if (!r.HasValue) return TXlsCellRange::Null();
    return TXlsCellRange::Create(r.Top + 1, r.Left + 1, r.Bottom + 1, r.Right + 1);
}

// ---- conditional formats ----

int32_t TXlsFile::ConditionalFormatCount() {
    TSheet& sheet = ActiveSection();
    return sheet.ConditionalFormats.IfCreated() ? sheet.ConditionalFormats.IfCreated()->Count() : 0;
}

namespace {

// A rule formula's text parsed for the sheet, relative to the block's first cell (0-based).
std::unique_ptr<TParsedTokenList> ParseRuleFormula(IFormulaWorkbook& workbook, int32_t sheetIndex,
                                                   const std::u16string& text, int32_t row, int32_t col) {
    if (text.empty()) return nullptr;
    // The parser is given text with a leading equals sign, so "A1>5" becomes "=A1>5", while text
    // that has one already is passed on unchanged. Empty text gives no tokens at all.
    std::u16string formula = text[0] == u'=' ? text : u"=" + text;
    auto parser = TFormulaConvertTextToInternal::CreateForSheet(workbook, sheetIndex, std::move(formula), true,
                                                                nullptr, 0, false);
    // Must be set before Parse, which needs the base cell to place relative references.
    parser->SetBaseCell(row, col);
    parser->Parse();
    return parser->GetParsedTokens();
}

std::u16string RuleFormulaText(IFormulaWorkbook& workbook, TParsedTokenList* tokens, int32_t row, int32_t col) {
    if (!tokens) return {};
    TFormulaTextOptions o;
    o.Workbook = &workbook;
    o.BaseRow = row;
    o.BaseCol = col;
    return TFormulaConvertInternalToText::TokensToText(*tokens, o);
}

} // namespace

// Every range is checked before the block is built, and the block is built whole before the list
// takes it: a definition that fails leaves the list as it was.
static std::unique_ptr<TConditionalFormatDXF> BuildBlock(IFormulaWorkbook& workbook, int32_t sheetIndex,
                                                         const TConditionalFormatDefinition& definition) {
    std::vector<TXlsCellRange> ranges;
    for (const TXlsCellRange& r : definition.Ranges) ranges.push_back(CheckedZeroBased(r));
    auto list = TConditionalFormatDXF::NewRangeList();
    for (const TXlsCellRange& r : ranges)
        list->Add(std::make_unique<TExcelRange>(r.Top, r.Bottom, r.Left, r.Right));
    // All formulas of the block are measured from the first range as listed, even if another lies
    // further up or left. With C5:D9 first, the base is row 4, column 2; with no ranges it is the
    // first cell of the sheet.
    const int32_t row = ranges.empty() ? 0 : ranges[0].Top, col = ranges.empty() ? 0 : ranges[0].Left;
    TConditionalFormatRuleList rules;
    for (const TConditionalFormatRule& d : definition.Rules) {
        auto rule = std::make_unique<TConditionalFormatRuleDXF>(d.Kind, d.StopIfTrue, d.Priority, d.DxfId, u"");
        rule->Operator = d.Operator;
        rule->SetFormula1(ParseRuleFormula(workbook, sheetIndex, d.Formula1, row, col));
        rule->SetFormula2(ParseRuleFormula(workbook, sheetIndex, d.Formula2, row, col));
        rule->Bottom = d.Bottom;
        rule->Percent = d.Percent;
        rule->Rank = d.Rank;
        rule->TimePeriod = d.TimePeriod;
        rule->BelowAverage = d.BelowAverage;
        rule->EqualAverage = d.EqualAverage;
        rule->StdDev = d.StdDev;
        // The three graded kinds hold their thresholds in the same list type, so one lambda fills
        // them all. A threshold with empty text gets no formula.
        auto points = [&](TConditionalFormatValueListDXF& target) {
            for (const TConditionalFormatValuePoint& p : d.Values)
                target.Add(TConditionalFormatValueObjectDXF::CreateWith(
                    p.GreaterOrEqual, p.Kind, ParseRuleFormula(workbook, sheetIndex, p.Value, row, col), false));
        };
        if (d.Kind == cfkColorScale) {
            rule->ColorScale = std::make_unique<TConditionalFormatDefColorScaleDXF>();
            points(rule->ColorScale->ValuesAndColors.Values);
            for (const TExcelColor& c : d.Colors) rule->ColorScale->ValuesAndColors.Colors.Add(c);
        } else if (d.Kind == cfkDataBar) {
            rule->DataBar = std::make_unique<TConditionalFormatDefDataBarDXF>();
            points(rule->DataBar->Values);
            // A bar has one fill colour, so colours after the first are dropped; with none given
            // the bar keeps the colour it was created with.
            if (!d.Colors.empty()) rule->DataBar->Colors.FillColor = d.Colors[0];
        } else if (d.Kind == cfkIconSet) {
            rule->IconSet = std::make_unique<TConditionalFormatDefIconSetDXF>();
            points(rule->IconSet->Values);
            // An icon set of 0 counts as not given and leaves the default in place.
            if (d.IconSet > 0) rule->IconSet->IconSet = d.IconSet;
        }
        rules.push_back(std::move(rule));
    }
    auto block = std::make_unique<TConditionalFormatDXF>(false, std::move(list), std::move(rules));
    block->RecomputeBounds();
    return block;
}

int32_t TXlsFile::AddConditionalFormat(const TConditionalFormatDefinition& definition) {
    TSheet& sheet = ActiveSection();
    // Built before CondFmtsOf is called, so a definition that fails does not even leave an empty
    // list on a sheet that had none.
    auto block = BuildBlock(*this, FActiveSheet, definition);
    return CondFmtsOf(sheet).Add(std::move(block));
}

void TXlsFile::SetConditionalFormat(int32_t index, const TConditionalFormatDefinition& definition) {
    TSheet& sheet = ActiveSection();
    CheckRange(index, 1, ConditionalFormatCount(), ParamConditionalFormatIndex);
    auto block = BuildBlock(*this, FActiveSheet, definition);
    sheet.ConditionalFormats->Replace(index - 1, std::move(block));
}

TConditionalFormatDefinition TXlsFile::GetConditionalFormat(int32_t index) {
    TSheet& sheet = ActiveSection();
    CheckRange(index, 1, ConditionalFormatCount(), ParamConditionalFormatIndex);
    const TConditionalFormatDXF& block = sheet.ConditionalFormats->GetItem(index - 1);
    TConditionalFormatDefinition result;
    int32_t row = 0, col = 0;
    if (block.Ranges) {
        result.Ranges = block.Ranges->ToCellRanges(true);
        // Uses the first range as base, just as BuildBlock does, so a definition read here and set
        // again keeps its references.
        if (block.Ranges->Count() > 0) {
            row = block.Ranges->GetRange(0).FirstRow;
            col = block.Ranges->GetRange(0).FirstCol;
        }
    }
    for (const auto& rule : block.Rules) {
        // Null rules are left out, so positions in the result can differ from those in the block.
        if (!rule) continue;
        TConditionalFormatRule d;
        d.Kind = rule->Kind;
        d.Operator = rule->Operator;
        d.Formula1 = RuleFormulaText(*this, rule->Formula1.get(), row, col);
        d.Formula2 = RuleFormulaText(*this, rule->Formula2.get(), row, col);
        d.Priority = rule->Priority;
        d.StopIfTrue = rule->StopIfTrue;
        d.DxfId = rule->DxfId;
        d.Bottom = rule->Bottom;
        d.Percent = rule->Percent;
        d.Rank = rule->Rank;
        d.TimePeriod = rule->TimePeriod;
        d.BelowAverage = rule->BelowAverage;
        d.EqualAverage = rule->EqualAverage;
        d.StdDev = rule->StdDev;
        auto points = [&](const TConditionalFormatValueListDXF& source) {
            for (int32_t i = 0; i < source.Count(); ++i) {
                const TConditionalFormatValueObjectDXF& p = source.GetItem(i);
                d.Values.push_back({p.Kind, RuleFormulaText(*this, p.Value.get(), row, col), p.GreaterOrEqual});
            }
        };
        // Decided by which part the rule holds, not by its kind, so a rule without any of the
        // three comes back with no thresholds and no colours.
        if (rule->ColorScale) {
            points(rule->ColorScale->ValuesAndColors.Values);
            const TConditionalFormatColorList& colors = rule->ColorScale->ValuesAndColors.Colors;
            for (int32_t i = 0; i < colors.Count(); ++i) d.Colors.push_back(colors.GetColor(i));
        } else if (rule->DataBar) {
            points(rule->DataBar->Values);
            d.Colors.push_back(rule->DataBar->Colors.FillColor);
        } else if (rule->IconSet) {
            points(rule->IconSet->Values);
            d.IconSet = rule->IconSet->IconSet;
        }
        result.Rules.push_back(std::move(d));
    }
    return result;
}

void TXlsFile::DeleteConditionalFormat(int32_t index) {
    TSheet& sheet = ActiveSection();
    CondFmtsOf(sheet).Delete(index - 1);
}

void TXlsFile::ClearConditionalFormats() {
    TSheet& sheet = ActiveSection();
    if (sheet.ConditionalFormats.IfCreated()) sheet.ConditionalFormats.IfCreated()->Clear();
}

} // namespace tabulo

namespace tabulo {

// ---- the format a cell shows ----

TTbuFormat TXlsFile::GetCellVisibleFormat(int32_t row, int32_t col, bool includeTables, const TTbuFormat& base) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, col);
    if (base.IsInitialized()) return sheet.GetDisplayFormat(row - 1, col - 1, base, includeTables);
    // Without a base: the cell's own format, or its row's or column's for a cell not stored.
    int32_t xf = GetCellXF(row, col);
    // The row's format comes before the column's: a cell not stored, in a row without a format and
    // a column with format 12, starts from 12. A row format would hide the 12.
    if (xf < 0) xf = GetRowFormat(row);
    if (xf < 0) xf = GetColFormat(col);
    // When cell, row and column all answer with a negative number, format 0 is the base the
    // conditional and table formatting is laid over.
    return sheet.GetDisplayFormat(row - 1, col - 1, GetFormat(std::max(xf, 0)), includeTables);
}

} // namespace tabulo
