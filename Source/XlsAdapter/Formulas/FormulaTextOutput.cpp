/*
 * Turns a token list in postfix order back into formula text. TokensToText feeds the tokens one by
 * one to a walker that keeps finished pieces of text on a stack: operands push a piece, operators
 * and functions pop theirs and push the joined result, and the top piece at the end is the
 * formula. Whitespace tokens come ahead of the token they belong to, so their text waits in the
 * stack's pending fields. Array pointers re-enter TokensToText with a raised depth. The options
 * choose A1 or R1C1 and file form or not; where a needed workbook or cell list is absent, a
 * placeholder is written.
 */
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"

#include <charconv>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Formulas/TokenListBuilder.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Model/CellRecords.h"

namespace tabulo {

namespace {

std::u16string NumberText(double v) { return DoubleToRoundTripString(0, v); }
// Rows, columns, offsets and integer constants: the same text as the number's, without the
// round-trip search a fraction needs (every reference of every formula shown passes here).
std::u16string NumberText(int32_t v) {
    // The longest value, -2147483648, takes 11 characters, so the buffer cannot run out and the
    // error result of to_chars needs no test.
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), v).ptr;
    return std::u16string(buffer, end);
}

// Doubles inner quotes, so a"b becomes "a""b", which is the form the scanner reads back.
std::u16string QuotedString(const std::u16string& s, const TFormulaTextOptions& o) {
    std::u16string r;
    r.reserve(s.size() + 2);
    r += u'"';
    for (char16_t c : s) {
        if (c == u'"') r += u'"';
        r += c;
    }
    r += u'"';
    // The limit applies to the string's own length, before quotes are doubled and the outer ones
    // added. A limit of zero or less turns the check off.
    if (o.MaxStringLength > 0 && int64_t(s.size()) > o.MaxStringLength)
        TbuMessages::RaiseError(TTbuErr::StringConstantTooLong, {r.substr(1, r.size() - 2), u""});
    return r;
}

// Writes one half of an R1C1 address. The value is 1-based and the base 0-based, hence base + 1:
// row 5 seen from base row 6 gives 5 - 7 = -2 and "R[-2]". A zero offset leaves the letter alone,
// and an absolute row 5 is "R5".
std::u16string PartText(const char16_t* letter, int32_t value, bool isAbs, int32_t base) {
    std::u16string r(letter);
    if (isAbs) return r + NumberText(value);
    int32_t offset = value - (base + 1);
    if (offset != 0) r += u"[" + NumberText(offset) + u"]";
    return r;
}

std::u16string ItemText(const TSingleFormulaValue& v, const TFormulaTextOptions& o) {
    if (v.IsNumber()) return NumberText(v.Number);
    if (v.IsString()) return QuotedString(v.StringValue, o);
    if (v.IsBoolean()) return BooleanToFormulaText(v.Number != 0);
    // An error value carries its code in the Number field, just as a boolean carries its truth
    // value there.
    if (v.IsError()) return TFormulaMessages::ErrorCodeText(int32_t(v.Number));
    if (v.IsEmpty()) return u"";
    XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {v.ToString()});
}

} // namespace

// Takes 1-based coordinates, while tokens and areas hold 0-based ones, so callers add 1. Anything
// outside the sheet becomes "#REF!" before a style is chosen.
std::u16string TFormulaConvertInternalToText::CellText(int32_t row, int32_t col, bool rowAbs, bool colAbs,
                                                       const TFormulaTextOptions& o) {
    if (row < 1 || row > TbuConsts::MaxRowCount || col < 1 || col > TbuConsts::MaxColumnCount) return u"#REF!";
    // File form is written in A1 style even when R1C1 is asked for; the walker's own R1C1 flag
    // follows the same rule.
    if (o.R1C1 && !o.FileForm)
        return PartText(u"R", row, rowAbs, o.BaseRow) + PartText(u"C", col, colAbs, o.BaseCol);
    std::u16string r;
    if (colAbs) r += u'$';
    r += ColumnIndexToLetters(col);
    if (rowAbs) r += u'$';
    r += NumberText(row);
    return r;
}

namespace {

class TTextWalker {
public:
    // The options are held by reference and must outlive the walker.
    TTextWalker(const TFormulaTextOptions& o) : O(o), R1C1(o.R1C1 && !o.FileForm) {}

    const TFormulaTextOptions& O;
    bool R1C1;
    TFormulaStack S;

    // For operands that stand alone: the whitespace collected so far goes in front of the text,
    // and both become one piece on the stack.
    void PushText(std::u16string t) { S.Push(S.PendingSpaces + t); }

    std::u16string AreaText(int32_t r1, int32_t c1, bool r1a, bool c1a, int32_t r2, int32_t c2, bool r2a, bool c2a) {
        // 0-based corners.
        if (c1 == 0 && c2 == TbuConsts::MaxColumnIndex) {
            if (R1C1) {
                std::u16string a = PartText(u"R", r1 + 1, r1a, O.BaseRow);
                // In R1C1 one row or column is written once, as "R3", provided both ends are
                // absolute or both relative. With mixed flags both ends are needed to keep the
                // difference.
                if (r1 == r2 && r1a == r2a) return a;
                return a + u":" + PartText(u"R", r2 + 1, r2a, O.BaseRow);
            }
            return std::u16string(r1a ? u"$" : u"") + NumberText(r1 + 1) + u":" + (r2a ? u"$" : u"") +
                   NumberText(r2 + 1);
        }
        if (r1 == 0 && r2 == TbuConsts::MaxRowIndex) {
            if (R1C1) {
                std::u16string a = PartText(u"C", c1 + 1, c1a, O.BaseCol);
                if (c1 == c2 && c1a == c2a) return a;
                return a + u":" + PartText(u"C", c2 + 1, c2a, O.BaseCol);
            }
            return std::u16string(c1a ? u"$" : u"") + ColumnIndexToLetters(c1 + 1) + u":" + (c2a ? u"$" : u"") +
                   ColumnIndexToLetters(c2 + 1);
        }
        // Each corner is checked by CellText on its own, so one bad corner gives "#REF!" on its
        // side of the colon only.
        return TFormulaConvertInternalToText::CellText(r1 + 1, c1 + 1, r1a, c1a, O) + u":" +
               TFormulaConvertInternalToText::CellText(r2 + 1, c2 + 1, r2a, c2a, O);
    }

    // The array formula a cell of it points to, in braces.
    std::u16string ArrayPointerText(const TExp_Token* t) {
        TArrayRecord* array = nullptr;
        if (!O.Cells || !O.Cells->TryGetArrayRecord(t->Row, t->Col, array)) return u" <Ref> ";
        // An ARRAY record whose own tokens point at arrays again would never end.
        if (O.PointerDepth >= MaxPointerDepth)
            XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {int32_t(0x01)});
        TFormulaTextOptions inner = O;
        // The equals sign belongs inside the braces, as in "{=A1*2}", even when the outer text is
        // asked for without one. In file form TokensToText leaves it out anyway and no braces are
        // added.
        inner.OmitEquals = false;
        inner.PointerDepth = O.PointerDepth + 1;
        std::u16string text = TFormulaConvertInternalToText::TokensToText(array->Tokens(), inner);
        return O.FileForm ? text : u"{" + text + u"}";
    }

    std::u16string TablePointerText(const TBaseParsedToken* t) {
        const auto* table = dynamic_cast<const TTableToken*>(t);
        TTableRecord* record = nullptr;
        // The lookup runs last because it needs both the cast table token and the cell list; the
        // earlier tests guard it.
        if (!table || dynamic_cast<const TTableObjToken*>(t) || !O.Cells ||
            !O.Cells->TryGetTableRecord(table->Row, table->Col, record))
            return u" <Table> ";
        TFormulaTextOptions abs = O;
        auto input = [&](int32_t row, int32_t col) {
            // Passing R1C1 as both absolute flags gives fixed coordinates such as "R5C2" in that
            // style, and plain "B5" without dollars in A1 style. The record holds 0-based cells,
            // hence the added 1.
            return TFormulaConvertInternalToText::CellText(row + 1, col + 1, R1C1, R1C1, abs);
        };
        std::u16string inputs;
        // The text before the comma is the row input and the text after it the column input. One
        // row input gives "B5,", one column input ",B5", and two inputs fill both places, the
        // first record cell before the comma.
        if (record->Options & (TTableRecord::OptionRowInput | TTableRecord::OptionTwoInputs))
            inputs = input(record->Input1Row, record->Input1Column) + u",";
        else
            inputs = u"," + input(record->Input1Row, record->Input1Column);
        if (record->Options & TTableRecord::OptionTwoInputs) inputs += input(record->Input2Row, record->Input2Column);
        return u"{=TABLE(" + inputs + u")}";
    }

    static constexpr int32_t MaxPointerDepth = 4;

    // Books as "[n]" in a file, unless the caller keeps their paths.
    bool BookFileMode() const { return O.FileForm && !O.BookPathPrefix; }

    // In a file, a reference error through an entry whose sheets are all gone is "#REF!" alone.
    bool LostError(int32_t base, int32_t externSheet) {
        // The workbook is used without a null test here and in NoSheet, so callers must rule that
        // out first, as the sheet reference cases in Token do.
        return (base == 0x3C || base == 0x3D) && O.FileForm && O.Workbook->ExternSheetLostItsSheets(externSheet);
    }

    // A reference through no sheet: a deleted one, or an index past the EXTERNSHEET table (a
    // damaged file), which reads back as the reference error it is.
    bool NoSheet(int32_t base, int32_t externSheet) {
        // The index is checked against the table before LostError passes it to the workbook, so
        // the order of these tests matters.
        return externSheet == 0xFFFF || externSheet < 0 || externSheet >= O.Workbook->ExternSheetCount() ||
               LostError(base, externSheet);
    }

    std::u16string SheetPrefix(int32_t externSheet) {
        return O.Workbook->GetSheetReferenceText(externSheet, BookFileMode(), O.MacroSheet && O.FileForm);
    }

    // Handles one token and relies on its operands being on the stack already. Cases either return
    // after updating the stack or pending whitespace, or break to the error at the end.
    void Token(TBaseParsedToken* t) {
        int32_t base = t->GetBaseId();
        // A structured reference has no token id of the file formats; asking the id first spares
        // every other token the type test.
        if (auto* sr = base < 0 ? dynamic_cast<TStructRefToken*>(t) : nullptr) {
            std::u16string text = sr->GetText(O.FileForm, O.Workbook);
            if (sr->ExternSheet != -1 && O.Workbook) text = O.Workbook->GetBookPrefix(sr->ExternSheet, BookFileMode()) + text;
            PushText(std::move(text));
            return;
        }
        switch (base) {
        case 0x01: PushText(ArrayPointerText(static_cast<TExp_Token*>(t))); return;
        case 0x02: PushText(TablePointerText(t)); return;
        case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B:
        case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x10: case 0x11: {
            static const char16_t* ops[] = {u"+", u"-", u"*", u"/", u"^", u"&", u"<", u"<=", u"=", u">=", u">",
                                            u"<>", u" ", u",", u":"};
            // The right operand was pushed last and comes off first; swapping the two pops would
            // turn "5-3" into "3-5". No brackets are added for precedence, since they have a token
            // of their own, 0x15.
            std::u16string right = S.Pop();
            std::u16string left = S.Pop();
            // The table starts at id 0x03, so 0x05 picks index 2, "*". Pending whitespace goes
            // between the left operand and the operator.
            S.Push(left + S.PendingSpaces + ops[base - 3] + right);
            return;
        }
        case 0x12: S.Push(S.PendingSpaces + u"+" + S.Pop()); return;
        case 0x13: S.Push(S.PendingSpaces + u"-" + S.Pop()); return;
        // The percent sign follows its operand, so pending whitespace goes between them and not in
        // front as with the signs above.
        case 0x14: {
            std::u16string operand = S.Pop();
            S.Push(operand + S.PendingSpaces + u"%");
            return;
        }
        case 0x15: {
            std::u16string operand = S.Pop();
            // Whitespace tied to the brackets is kept apart from the plain kind, so each run
            // returns to its own bracket.
            S.Push(S.PendingOpen + u"(" + operand + S.PendingClose + u")");
            return;
        }
        // An omitted argument still needs an entry on the stack, even an empty one. For
        // "IF(A1,,2)" the function pops three arguments and would otherwise take a piece that
        // belongs to something before it.
        case 0x16: S.Push(S.PendingSpaces); return;
        case 0x17: PushText(QuotedString(static_cast<TStrDataToken*>(t)->Value, O)); return;
        case 0x19: {
            if (auto* space = AsAttrSpaceTokenOrNil(t)) {
                // Odd kinds are line breaks and even kinds spaces; each pair of kinds, 0/1, 2/3
                // and 4/5, has its own pending field. Adding to the field lets breaks and spaces
                // before one token pile up in order.
                char16_t c = (space->Kind & 1) ? u'\n' : u' ';
                std::u16string add(size_t(space->Count), c);
                if (space->Kind <= 1) S.PendingSpaces += add;
                else if (space->Kind <= 3) S.PendingOpen += add;
                else if (space->Kind <= 5) S.PendingClose += add;
            } else if (dynamic_cast<TAttrSumToken*>(t)) {
                std::u16string operand = S.Pop();
                S.Push(S.PendingSpaces + GetFunctionById(4).Name + u"(" + S.PendingOpen + operand + S.PendingClose +
                       u")");
            }
            return;
        }
        // These tokens leave no text and must not touch the stack, or the operands around them
        // would be paired wrongly.
        case 0x1A: case 0x1B: case 0x26: case 0x27: case 0x28: case 0x29: case 0x2E: case 0x2F: return;
        case 0x1C: PushText(TFormulaMessages::ErrorCodeText(static_cast<TErrDataToken*>(t)->ErrorCode)); return;
        case 0x1D: PushText(BooleanToFormulaText(static_cast<TBoolDataToken*>(t)->Value)); return;
        case 0x1E: PushText(NumberText(static_cast<TIntDataToken*>(t)->Value)); return;
        case 0x1F: PushText(NumberText(static_cast<TNumDataToken*>(t)->Value)); return;
        case 0x20: {
            auto* arr = AsArrayDataTokenOrNil(t);
            std::u16string r = u"{";
            // Semicolons part rows and commas part columns, the separators ParseArrayValues splits
            // on, so two rows of two give "{1,2;3,4}". A token without data is written as "{}".
            if (arr && arr->Data) {
                for (size_t i = 0; i < arr->Data->size(); ++i) {
                    if (i) r += u';';
                    const auto& row = (*arr->Data)[i];
                    for (size_t j = 0; j < row.size(); ++j) {
                        if (j) r += u',';
                        r += ItemText(row[j], O);
                    }
                }
            }
            PushText(r + u"}");
            return;
        }
        case 0x21: case 0x22: {
            auto* fn = AsFunctionTokenOrNil(t);
            // A token of this id that is no function token goes on to the unsupported-token error.
            if (!fn) break;
            const TCellFunctionData* data = fn->GetFunctionData();
            bool udf = data->Id == 255;
            std::u16string name;
            if (!udf) name = O.FileForm && data->FutureInXlsx ? data->GetFutureName() : data->Name;
            // With function id 255 the name itself is the first operand and is counted as an
            // argument: a count of 3 means two real arguments and one name.
            int32_t n = fn->ArgCount() - (udf ? 1 : 0);
            if (n < 0) n = 0;
            std::vector<std::u16string> args(static_cast<size_t>(n));
            // Arguments come off the stack last first, so the list is filled from its end. The
            // name was pushed before them and can be popped only afterwards.
            for (int32_t i = n; i-- > 0;) args[size_t(i)] = S.Pop();
            if (udf) name = S.Pop();
            // A function named by an error (a name token naming no name) has no text to read back.
            if (udf && !name.empty() && name[0] == u'#')
                XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {int32_t(0x23)});
            std::u16string r = S.PendingSpaces + name + u"(" + S.PendingOpen;
            for (int32_t i = 0; i < n; ++i) {
                if (i) r += u',';
                r += args[size_t(i)];
            }
            S.Push(r + S.PendingClose + u")");
            return;
        }
        case 0x23: {
            auto* name = static_cast<TNameToken*>(t);
            if (!O.Workbook) PushText(u" <Name> ");
            else PushText(O.Workbook->GetNameText(-1, name->NameIndex - 1, O.FileForm));
            return;
        }
        case 0x39: {
            auto* name = static_cast<TNameXToken*>(t);
            if (!O.Workbook) PushText(u" <Name> ");
            else PushText(O.Workbook->GetNameText(name->ExternSheet, name->NameIndex - 1, BookFileMode()));
            return;
        }
        case 0x24: case 0x2C: {
            auto* ref = static_cast<TRefToken*>(t);
            // GetRow and GetCol turn relative references into real 0-based positions using the
            // base cell, so a shared formula gives different text for different bases.
            PushText(TFormulaConvertInternalToText::CellText(ref->GetRow(O.BaseRow) + 1, ref->GetCol(O.BaseCol) + 1,
                                                            ref->RowAbs, ref->ColAbs, O));
            return;
        }
        case 0x2A: case 0x2B: PushText(u"#REF!"); return;
        case 0x25: case 0x2D: {
            auto* a = static_cast<TAreaToken*>(t);
            PushText(AreaText(a->GetRow1(O.BaseRow), a->GetCol1(O.BaseCol), a->Row1Abs, a->Col1Abs,
                              a->GetRow2(O.BaseRow), a->GetCol2(O.BaseCol), a->Row2Abs, a->Col2Abs));
            return;
        }
        case 0x3A: case 0x3C: {
            auto* ref = static_cast<TRef3dToken*>(t);
            // The null test must stay ahead of NoSheet, which uses the workbook. The area case
            // below keeps the same order.
            if (!O.Workbook) {
                PushText(u" <Ref> ");
                return;
            }
            if (NoSheet(base, ref->ExternSheet)) {
                PushText(u"#REF!");
                return;
            }
            // Id 0x3C is a lost cell on a sheet that may still exist, so the sheet prefix is kept
            // and only the cell part becomes "#REF!". Id 0x3D does the same for areas.
            std::u16string cell = base == 0x3C ? std::u16string(u"#REF!")
                                               : TFormulaConvertInternalToText::CellText(
                                                     ref->GetRow(O.BaseRow) + 1, ref->GetCol(O.BaseCol) + 1,
                                                     ref->RowAbs, ref->ColAbs, O);
            PushText(SheetPrefix(ref->ExternSheet) + cell);
            return;
        }
        case 0x3B: case 0x3D: {
            auto* a = static_cast<TArea3dToken*>(t);
            if (!O.Workbook) {
                PushText(u" <Ref> ");
                return;
            }
            if (NoSheet(base, a->ExternSheet)) {
                PushText(u"#REF!");
                return;
            }
            std::u16string body = base == 0x3D ? std::u16string(u"#REF!")
                                               : AreaText(a->GetRow1(O.BaseRow), a->GetCol1(O.BaseCol), a->Row1Abs,
                                                          a->Col1Abs, a->GetRow2(O.BaseRow), a->GetCol2(O.BaseCol),
                                                          a->Row2Abs, a->Col2Abs);
            PushText(SheetPrefix(a->ExternSheet) + body);
            return;
        }
        default: break;
        }
        XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {base});
    }
};

} // namespace

// Returns the top piece of the stack after the last token. An empty list, or one whose tokens push
// nothing, gives an empty string without the equals sign.
std::u16string TFormulaConvertInternalToText::TokensToText(TParsedTokenList& tokens, const TFormulaTextOptions& o) {
    if (tokens.IsEmpty()) return u"";
    TTextWalker w(o);
    for (const auto& token : tokens.Tokens()) {
        w.Token(token.get());
    }
    tokens.ResetPosition();
    // File form drops the equals sign whatever OmitEquals says, which is why ArrayPointerText can
    // clear that option freely.
    std::u16string prefix = o.OmitEquals || o.FileForm ? u"" : u"=";
    if (w.S.Count() == 0) return u"";
    return prefix + w.S.Pop();
}

std::u16string TFormulaConvertInternalToText::CellTokensToText(TParsedTokenList& tokens, int32_t baseRow,
                                                               int32_t baseCol, bool r1c1, const ICellList* cells) {
    TFormulaTextOptions o;
    o.BaseRow = baseRow;
    o.BaseCol = baseCol;
    // R1C1 is honoured only with a cell list; without one the text falls back to A1 style.
    o.R1C1 = r1c1 && cells != nullptr;
    o.Cells = cells;
    // Without a workbook, names and sheet references come out as placeholders such as " <Name> "
    // and no error is raised for them.
    o.Workbook = cells ? cells->GetFormulaWorkbook() : nullptr;
    return TokensToText(tokens, o);
}

} // namespace tabulo
