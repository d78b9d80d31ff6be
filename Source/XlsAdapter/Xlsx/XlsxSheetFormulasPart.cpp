/*
 * Builds formula records for the cells of a sheet while avoiding a parse wherever tokens already
 * held can serve. CreateFormula is the entry: it hands the cell to Build, which chooses by formula
 * kind, and turns a parse failure into a null record plus a report. Ordinary formulas go on to
 * BuildCopiable, which remembers recent formulas in slots picked by column and asks
 * IsFormulaCopiedDown whether the new text is the remembered one moved by some rows. Shared groups
 * keep their first cell's tokens by index, so that cell has to be built before its followers.
 * FillRange completes an array or data table once its master exists.
 */
#include "Source/XlsAdapter/Xlsx/XlsxSheetFormulasPart.h"

#include <array>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Model/CellList.h"

namespace tabulo {

namespace {

// Booleans and errors both travel in cached.Number: any nonzero number is true, and an error is
// its code. A string keeps its plain text without the rich formatting. Every other kind, empty
// included, gives a result without a value.
TSingleFormulaValue ResultOf(const TCellValue& cached) {
    switch (cached.Kind) {
    case TCellType::Number: return TSingleFormulaValue(cached.Number);
    case TCellType::Boolean: return TSingleFormulaValue(cached.Number != 0);
    case TCellType::Error: return TSingleFormulaValue(static_cast<TTbuFormulaErrorValue>(static_cast<int32_t>(cached.Number)));
    case TCellType::StringValue: return TSingleFormulaValue(cached.RichText.Value);
    default: return TSingleFormulaValue();
    }
}

// Makes the token list of a cell that has no formula of its own and just points to the top-left
// cell of an array or data table. The list takes over the token.
std::unique_ptr<TParsedTokenList> OneToken(TParsedTokenPtr token) {
    std::vector<TParsedTokenPtr> tokens;
    tokens.push_back(std::move(token));
    return std::make_unique<TParsedTokenList>(std::move(tokens));
}

uint16_t OptionsOf(const TXlsxFormulaCell& f) { return f.CalculateAlways ? TFormulaRecord::OptionCalcAlways : 0; }

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsNameChar(char16_t c) { return IsAsciiLetter(c) || IsDigit(c) || c == u'_' || c == u'.' || c == u'\\'; }
// What may stand next to a reference or a number in a formula this comparison accepts.
constexpr std::array<bool, 128> DelimiterTable = [] {
    std::array<bool, 128> table{};
    // Quotes, "!", "[", "#" and ":" are left out on purpose: a name, number or reference that
    // touches one of them is not matched as plain text. The colon has its own branch in
    // IsFormulaCopiedDown.
    for (char c : std::string_view(" +-*/^&=<>(),;%{}")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();
// The range test has to come first, since the table has 128 entries; a character beyond ASCII is
// never a delimiter.
bool IsDelimiter(char16_t c) { return c < 128 && DelimiterTable[c]; }

// An A1 cell reference starting at p: optional $, 1-3 letters up to XFD, optional $, a row of
// 1-1048576 without a leading zero, followed by the end or a delimiter other than "(".
struct TCellRefText {
    std::u16string_view Column;
    bool ColumnAbsolute = false, RowAbsolute = false;
    int32_t Row = 0;
    size_t End = 0;
};

// On false, ref may be partly filled and must not be used. On true, End is the index just after
// the row digits, where the caller goes on.
bool ReadCellRef(std::u16string_view s, size_t p, TCellRefText& ref) {
    size_t i = p;
    ref.ColumnAbsolute = i < s.size() && s[i] == u'$';
    if (ref.ColumnAbsolute) ++i;
    const size_t letters = i;
    int32_t column = 0;
    // Up to four letters are taken so that a fourth is noticed and refused below instead of being
    // left over. Letters count in base 26 from A = 1: XFD is 24*676 + 6*26 + 4 = 16384, the last
    // column allowed, while XFE gives 16385 and fails.
    while (i < s.size() && IsAsciiLetter(s[i]) && i - letters < 4) {
        column = column * 26 + ((s[i] | 0x20) - u'a' + 1);
        ++i;
    }
    if (i == letters || i - letters > 3 || column > 16384) return false;
    ref.Column = s.substr(letters, i - letters);
    ref.RowAbsolute = i < s.size() && s[i] == u'$';
    if (ref.RowAbsolute) ++i;
    const size_t digits = i;
    int64_t row = 0;
    while (i < s.size() && IsDigit(s[i]) && i - digits < 8) row = row * 10 + (s[i++] - u'0');
    // The digit loop stops after eight digits, so row is at most 99999999 here and cannot
    // overflow; anything above 1048576 is refused.
    if (i == digits || s[digits] == u'0' || row > 1048576) return false;
    // LOG10( has the shape of column LOG, row 10, and the parenthesis is what tells it is a
    // function. A colon is let through because it joins two cells to a range.
    if (i < s.size() && (!IsDelimiter(s[i]) || s[i] == u'(') && s[i] != u':') return false;
    ref.Row = static_cast<int32_t>(row);
    ref.End = i;
    return true;
}

} // namespace

// True means the tokens of before can be used for after without parsing, so it must be certain;
// false merely costs a parse. Anything doubtful therefore gives false, a difference in letter case
// included. With rowDelta 2, "A1+$B$2" matches "A3+$B$2": the relative row moves from 1 to 3 and
// the absolute one stays. rowDelta may be negative.
bool IsFormulaCopiedDown(std::u16string_view before, std::u16string_view after, int32_t rowDelta) {
    size_t i = 0, j = 0;
    // These two govern the colon: lastWasRef says a cell reference ended right here, so a colon
    // may follow; needRef says a colon was just read, so a cell reference must follow. Whole
    // columns such as A:A thus fail, their rows being absent.
    bool lastWasRef = false, needRef = false;
    while (i < before.size() || j < after.size()) {
        // One text ended before the other. Past this check both before[i] and after[j] can be
        // read, which the later branches rely on.
        if (i >= before.size() || j >= after.size()) return false;
        const char16_t c = before[i];
        if (c == u'"') {
            // A string literal, "" inside it included, must stand as it is.
            size_t k = i + 1;
            for (;;) {
                if (k >= before.size()) return false;
                if (before[k] == u'"') {
                    if (k + 1 < before.size() && before[k + 1] == u'"') {
                        k += 2;
                        continue;
                    }
                    break;
                }
                ++k;
            }
            const size_t n = k + 1 - i;
            // If after is too short, substr gives a shorter piece and the comparison fails, so no
            // separate length check is needed.
            if (after.substr(j, n) != before.substr(i, n)) return false;
            i += n;
            j += n;
            lastWasRef = needRef = false;
            continue;
        }
        if (IsAsciiLetter(c) || c == u'$' || c == u'_' || c == u'\\') {
            TCellRefText a, b;
            if (ReadCellRef(before, i, a)) {
                if (!ReadCellRef(after, j, b) || a.Column != b.Column || a.ColumnAbsolute != b.ColumnAbsolute ||
                    a.RowAbsolute != b.RowAbsolute)
                    return false;
                // The row is computed in 64 bits so that adding the delta cannot overflow. A
                // result outside the sheet matches nothing, as ReadCellRef gives rows from 1 to
                // 1048576 only.
                if (b.Row != (a.RowAbsolute ? a.Row : static_cast<int64_t>(a.Row) + rowDelta)) return false;
                i = a.End;
                j = b.End;
                lastWasRef = true;
                needRef = false;
                continue;
            }
            // A "$" that starts no full cell reference, as in $A:$A, is left to the parser, and so
            // is a range whose second end is a function or a name.
            if (needRef || c == u'$') return false;
            // A name, a function or a constant: the same in both, and holding no digit unless it
            // calls a function (LOG10), so that no part of it can be read as a cell.
            size_t k = i;
            bool digits = false;
            while (k < before.size() && IsNameChar(before[k])) digits |= IsDigit(before[k++]);
            const size_t n = k - i;
            if (after.substr(j, n) != before.substr(i, n)) return false;
            if (k < before.size() && (before[k] == u':' || !IsDelimiter(before[k]))) return false;
            // Rate2 is refused though both texts agree, while LOG10( passes. Without this, text
            // shaped like a cell but past the limits, such as XFE1, would be taken for a name.
            if (digits && (k >= before.size() || before[k] != u'(')) return false;
            i += n;
            j += n;
            lastWasRef = false;
            continue;
        }
        if (IsDigit(c) || c == u'.') {
            // A number, its exponent included; a number before ":" is a row range.
            if (needRef) return false;
            size_t k = i;
            while (k < before.size() && (IsDigit(before[k]) || before[k] == u'.')) ++k;
            if (k < before.size() && (before[k] == u'E' || before[k] == u'e')) {
                ++k;
                if (k < before.size() && (before[k] == u'+' || before[k] == u'-')) ++k;
                while (k < before.size() && IsDigit(before[k])) ++k;
            }
            if (k < before.size() && (before[k] == u':' || !IsDelimiter(before[k]))) return false;
            const size_t n = k - i;
            if (after.substr(j, n) != before.substr(i, n)) return false;
            i += n;
            j += n;
            lastWasRef = false;
            continue;
        }
        if (c == u':') {
            if (!lastWasRef || after[j] != c) return false;
            ++i;
            ++j;
            lastWasRef = false;
            needRef = true;
            continue;
        }
        if (!IsDelimiter(c) || needRef || after[j] != c) return false;
        ++i;
        ++j;
        lastWasRef = false;
    }
    // A text that ends in a colon is an unfinished range.
    return !needRef;
}

TXlsxFormulaBuilder::TXlsxFormulaBuilder(IFormulaWorkbook& workbook, int32_t sheetIndex, bool macroSheet,
                                         TPendingStructRefList* pending, std::u16string fileName)
    : FWorkbook(workbook), FSheetIndex(sheetIndex), FMacroSheet(macroSheet), FPending(pending),
      FFileName(std::move(fileName)) {}

TXlsxFormulaBuilder::~TXlsxFormulaBuilder() = default;

// Relative tokens store references as offsets from the base cell, so other cells can use them;
// otherwise they serve this cell alone. The mode and base cell must be set before parser.Parse(),
// and the "=" is put back because f.Text comes without it. Table references met on the way are
// added to FPending when there is one. A text that cannot be read throws, and CreateFormula
// catches it.
std::unique_ptr<TParsedTokenList> TXlsxFormulaBuilder::Parse(const TXlsxFormulaCell& f, bool relative) {
    TFormulaConvertTextToInternal parser(FWorkbook, FSheetIndex, u"=" + f.Text, relative);
    parser.SetFileReadingMode(FPending);
    if (FMacroSheet) parser.SetMacroSheetMode();
    parser.SetBaseCell(f.Row, f.Column);
    parser.Parse();
    return parser.GetParsedTokens();
}

TRecordPtr<TBaseRowColRecord> TXlsxFormulaBuilder::Build(const TXlsxFormulaCell& f, const TCellValue& cached) {
    const TSingleFormulaValue result = ResultOf(cached);
    const uint16_t options = OptionsOf(f);
    switch (f.Kind) {
    // Two token lists are made: the cell itself gets a pointer to the top-left of the range, and
    // the parsed formula goes into the array record along with the range.
    case TXlsxFormulaKind::Array: {
        auto arrayTokens = Parse(f, false);
        auto cellTokens = OneToken(TParsedTokenPtr(new TExp_Token(f.Range.Top, f.Range.Left)));
        return TFormulaRecord::CreateFromTokens(f.Row, f.Column, std::move(cellTokens), result, options,
                                                f.AssignsToName, std::move(arrayTokens), &f.Range,
                                                f.ArrayCalculateAlways ? TArrayRecord::OptionCalcAlways : 0);
    }
    // No text is parsed here: what the table computes is described by its range, option flags and
    // input cells. The record starts without a result and takes the cached one at the end.
    case TXlsxFormulaKind::DataTable: {
        auto cellTokens = OneToken(TParsedTokenPtr(new TTableToken(f.Range.Top, f.Range.Left)));
        auto record = TFormulaRecord::CreateFromTokens(f.Row, f.Column, std::move(cellTokens), TSingleFormulaValue(),
                                                       options, f.AssignsToName);
        const uint16_t tableOptions =
            static_cast<uint16_t>((f.CalculateAlways ? TTableRecord::OptionCalcAlways : 0) |
                                  (f.RowInput ? TTableRecord::OptionRowInput : 0) |
                                  (f.TwoDimensional ? TTableRecord::OptionTwoInputs : 0) |
                                  (f.DeletedInput1 ? TTableRecord::OptionInput1Deleted : 0) |
                                  (f.DeletedInput2 ? TTableRecord::OptionInput2Deleted : 0));
        record->SetTableRecord(TTableRecord::CreateFromRange(TTableRecord::RecordId, tableOptions, f.Range.Top,
                                                             f.Range.Bottom, f.Range.Left, f.Range.Right, f.Input1Row,
                                                             f.Input1Column, f.Input2Row, f.Input2Column));
        record->SetResultFromCellValue(cached);
        return record;
    }
    case TXlsxFormulaKind::Shared:
        // The first cell seen with an index becomes the master; later ones use its tokens and
        // their own text is not read. If the master's parse throws, nothing is stored, so a later
        // cell of the group with text can still take its place. Without an index the cell is built
        // as an ordinary formula.
        if (f.SharedIndex >= 0) {
            auto it = FShared.find(f.SharedIndex);
            if (it == FShared.end()) {
                // The master: parsed once, relative to its own cell, and kept for the group.
                const int32_t queued = FPending ? FPending->Count() : 0;
                auto tokens = Parse(f, true);
                // A pending count that changed during the parse shows that the formula holds table
                // references still to be resolved. Those are bound to individual tokens, so each
                // cell of the group then needs its own copy.
                TShared shared{f.Row, f.Column, std::make_shared<TSharedFormula>(f.Row, f.Column, std::move(tokens)),
                               FPending && FPending->Count() != queued};
                it = FShared.emplace(f.SharedIndex, std::move(shared)).first;
            }
            if (!it->second.QueuedReferences)
                if (auto record = TFormulaRecord::CreateFromShared(f.Row, f.Column, *it->second.Formula, GridFormatModel,
                                                                   result, options, f.AssignsToName))
                    return record;
            auto record =
                TFormulaRecord::CreateFromTokens(f.Row, f.Column, nullptr, result, options, f.AssignsToName);
            if (it->second.QueuedReferences) {
                // The copy must exist before the queueing, which binds entries to the tokens now
                // held by the record.
                record->ApplySharedFormula(it->second.Formula->Tokens(), f.Row, GridFormatModel, f.Column);
                QueueCopiedReferences(it->second.Formula->Tokens(), record->GetTokens(), f.Row, f.Column);
            } else
                record->ApplySharedFormula(*it->second.Formula, f.Row, GridFormatModel, f.Column);
            return record;
        }
        break;
    case TXlsxFormulaKind::Normal: break;
    }
    return BuildCopiable(f, result, options);
}

// The group's tokens go with the sheet's reading: the copy a cell holds waits for the tables in
// their place, each reference with its own cell.
void TXlsxFormulaBuilder::QueueCopiedReferences(const TParsedTokenList& group, const TParsedTokenList& copy,
                                                int32_t row, int32_t column) {
    // Tokens are paired by position, which makes sense only while both lists have the same length.
    if (!FPending || group.Count() != copy.Count()) return;
    for (int32_t at = 0; at < group.Count(); ++at) {
        const auto* source = dynamic_cast<const TStructRefToken*>(group.GetItem(at));
        auto* target = dynamic_cast<TStructRefToken*>(copy.GetItem(at));
        if (!source || !target || !source->PendingEntry()) continue;
        // The entry starts as a copy of the group's, then is pointed at this cell's token and
        // given this cell as its base, so that a reference depending on the row resolves for the
        // right one.
        auto entry = std::make_unique<TPendingStructRef>(*source->PendingEntry());
        entry->Bind(target);
        entry->BaseRow = row;
        entry->BaseColumn = column;
        FPending->Add(std::move(entry));
    }
}

TRecordPtr<TFormulaRecord> TXlsxFormulaBuilder::BuildCopiable(const TXlsxFormulaCell& f,
                                                              const TSingleFormulaValue& result, uint16_t options) {
    // References to other sheets keep a relative 3D form in shared tokens, and table references
    // are resolved in place later: such formulas are parsed for their cell alone.
    if (f.Text.find_first_of(u"![") != std::u16string::npos)
        return TFormulaRecord::CreateFromTokens(f.Row, f.Column, Parse(f, false), result, options, f.AssignsToName);
    // The same formula copied down from the last one of its column: its relative tokens are those
    // already held.
    const size_t slot = static_cast<size_t>(f.Column) % CopiedSlots;
    // Columns that lie CopiedSlots apart share a slot and displace each other, hence the column
    // test below. Formula, Text, Row and Column of a slot belong together: the early returns and a
    // throwing parse leave all of them as they were.
    TLastCopied& last = FLastCopied[slot];
    // If D2 held "B2*C2" and D3 now has "B3*C3", the delta is 1, the texts match and the parse is
    // skipped.
    const bool copied = last.Formula && f.Column == last.Column && IsFormulaCopiedDown(last.Text, f.Text, f.Row - last.Row);
    if (!copied) {
        const int32_t queued = FPending ? FPending->Count() : 0;
        auto tokens = Parse(f, true);
        if (FPending && FPending->Count() != queued)
            return TFormulaRecord::CreateFromTokens(f.Row, f.Column, Parse(f, false), result, options,
                                                    f.AssignsToName);
        if (last.Formula && last.Formula->Tokens().SameTokens(tokens.get())) {
            // Written again by hand, or down from a row further up: the column's tokens still serve.
        } else if (const auto& before = FLastCopied[FLastSlot].Formula;
                   before && before->Tokens().SameTokens(tokens.get())) {
            // A formula filled to the right lands here: "A1*2" in C1 and "B1*2" in D1 both mean
            // two columns to the left, so the second column shares the tokens of the slot used
            // last.
            last.Formula = before;
        } else {
            auto formula = std::make_shared<TSharedFormula>(f.Row, f.Column, std::move(tokens));
            // Tokens that cannot be deferred are of no use to other cells, so the formula is
            // parsed again for this one.
            if (!formula->CanDefer())
                return TFormulaRecord::CreateFromTokens(f.Row, f.Column, Parse(f, false), result, options,
                                                        f.AssignsToName);
            last.Formula = std::move(formula);
        }
    }
    // The text is replaced even when the tokens were reused, so the next cell down is compared
    // with its nearest neighbour and not with the first of the run.
    last.Text = f.Text;
    last.Row = f.Row;
    last.Column = f.Column;
    FLastSlot = slot;
    const TSharedFormula& shared = *last.Formula;
    if (auto record = TFormulaRecord::CreateFromShared(f.Row, f.Column, shared, GridFormatModel, result, options,
                                                       f.AssignsToName))
        return record;
    // No deferred record could be made, so the cell gets its own tokens, worked out from the
    // shared ones for its row and column.
    auto record = TFormulaRecord::CreateFromTokens(f.Row, f.Column, nullptr, result, options, f.AssignsToName);
    record->ApplySharedFormula(shared, f.Row, GridFormatModel, f.Column);
    return record;
}

TRecordPtr<TBaseRowColRecord> TXlsxFormulaBuilder::CreateFormula(const TXlsxFormulaCell& f, const TCellValue& cached) {
    // The followers of a shared formula whose master never came: nothing to build from.
    if (f.Kind == TXlsxFormulaKind::Shared && f.SharedIndex >= 0 && f.Text.empty() &&
        FShared.find(f.SharedIndex) == FShared.end())
        return nullptr;
    try {
        TRecordPtr<TBaseRowColRecord> record = Build(f, cached);
        // A formula the file gives no value for has no result, not a stored 0.
        if (cached.IsEmpty() && record && record->GetCellKind() == CellKindFormula)
            static_cast<TFormulaRecord&>(*record).ClearResult();
        return record;
    } catch (const Exception& e) {
        // A formula this library cannot read must not cost the workbook: the cell keeps the
        // value the file stored for it.
        TabuloTrace::Report([&] {
            // The report is built in a callback, with the parser's message, the formula text and
            // the file name.
            return std::make_unique<TRecoveryInvalidFormulaTokens>(
                e.Message() + u" (" + f.Text + u")", FFileName);
        });
        // The workbook is told the position counted from 1, while f counts from 0.
        FWorkbook.ReportUnreadableFormula(FSheetIndex, f.Row + 1, f.Column + 1, f.Text);
        return nullptr;
    }
}

// Every cell but the top-left one gets a token pointing to that cell, plus the master's XF and
// options. For B2:C3 these are C2, B3 and C3, in that order. The cost grows with the area of the
// range, one record for each cell.
void TXlsxFormulaBuilder::FillRange(TCellList& cells, const TXlsxFormulaCell& master) {
    const TXlsCellRange& r = master.Range;
    const bool table = master.Kind == TXlsxFormulaKind::DataTable;
    for (int32_t row = r.Top; row <= r.Bottom; ++row) {
        for (int32_t col = r.Left; col <= r.Right; ++col) {
            if (row == r.Top && col == r.Left) continue;
            // The cast gives both branches of the conditional a common pointer type.
            TParsedTokenPtr token(table ? static_cast<TBaseParsedToken*>(new TTableToken(r.Top, r.Left))
                                        : new TExp_Token(r.Top, r.Left));
            auto record = TFormulaRecord::CreateFromTokens(row, col, OneToken(std::move(token)), TSingleFormulaValue(),
                                                           OptionsOf(master), master.AssignsToName);
            // The result is the file's cell there; a cell the file does not write has none, not 0.
            record->ClearResult();
            cells.AddCellAhead(TCell::Create(col, master.XF, std::move(record)), row);
        }
    }
}

} // namespace tabulo
