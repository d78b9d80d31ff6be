/*
 * Translates formulas both ways between the parsed tokens kept internally and the public tokens
 * that callers read and build. Both lists hold operands before the operator or call that uses
 * them, so each direction is one forward walk. On the way out, indexes become names and sheet
 * texts through the workbook, 0-based positions become 1-based, and a token with no public
 * counterpart becomes an unsupported token. On the way in, those steps are reversed into a token
 * builder, and a name, function or operand that can't be found raises an error. The inward walk
 * can also change the workbook, since sheet entries, function names and add-in references are
 * registered while tokens are added.
 */
#include "Source/XlsAdapter/Formulas/PublicTokenConversion.h"

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTable.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/OperatorTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Formulas/TokenListBuilder.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"

namespace tabulo {

// Looks a function up by its public name in any letter case, with or without the future-function
// prefix: "_xlfn.concat" and "Concat" both search for "CONCAT". Null means the function table has
// no such name, which both directions rely on as their test.
const TCellFunctionData* FindPublicFunction(std::u16string_view name) {
    constexpr std::u16string_view future = u"_xlfn.";
    // The strict size comparison keeps a text that is only the prefix whole, so the table is never
    // asked for an empty name.
    if (name.size() > future.size() && AsciiEqualsIgnoreCase(name.substr(0, future.size()), future))
        name.remove_prefix(future.size());
    return FindFunctionByName(AsciiUpperCase(name));
}

// ---- parsed tokens to public tokens ----

namespace {

// A placeholder is returned instead of null so that Convert still puts an entry in the public list
// where the token stood.
std::unique_ptr<TToken> Unsupported() { return std::make_unique<TTokenUnsupported>(); }

// Names the call for the caller. A user-defined call gets an empty name and a count without its
// name operand: three stored arguments become two public ones, and AddFunction puts the extra one
// back.
std::unique_ptr<TToken> FunctionToPublic(const TBaseFunctionToken& fn) {
    // A user-defined call's first operand is the function's name, a name token of its own.
    if (dynamic_cast<const TUserDefinedToken*>(&fn))
        return std::make_unique<TTokenFunction>(u"", fn.ArgCount() > 0 ? fn.ArgCount() - 1 : 0);
    // The name is looked up again through FindPublicFunction because that is the search
    // AddFunction makes on the way back; a name that fails here could not be converted in again.
    const TCellFunctionData* data = fn.GetFunctionData();
    // Macro-sheet commands and numbers no table lists have no name a caller could give back.
    if (!data || !FindPublicFunction(data->Name)) return Unsupported();
    return std::make_unique<TTokenFunction>(data->Name, fn.ArgCount());
}

// Handles the two attributes with a public form, the one-operand sum and whitespace; the rest come
// out as unsupported.
std::unique_ptr<TToken> AttributeToPublic(TBaseParsedToken& token) {
    // The sum attribute stands for a whole call on the single operand before it, so it is handed
    // out as an ordinary function call with one argument. Converting back gives a function token,
    // not the attribute.
    if (token.GetId() == 0x19 && dynamic_cast<TAttrSumToken*>(&token))
        return std::make_unique<TTokenFunction>(GetFunctionById(4).Name, 1);
    const TAttrSpaceToken* space = AsAttrSpaceTokenOrNil(&token);
    // Kinds above 5 have no public position, and a count below 1 describes no whitespace.
    if (!space || space->Kind > 5 || space->Count < 1) return Unsupported();
    // The kind packs two facts: odd means line breaks and even means blanks, while half of it,
    // rounded down, is the position. Kind 3 is thus a line break before an opening parenthesis.
    // AddWhitespace builds the same numbers in reverse.
    const auto character = space->Kind % 2 == 1 ? TTokenWhitespaceCharacter::LineBreak : TTokenWhitespaceCharacter::Blank;
    // The cast relies on the enum counting from 0 in the order next token, opening parenthesis,
    // closing parenthesis; reordering it would move whitespace without any error.
    const auto position = static_cast<TTokenWhitespacePosition>(space->Kind / 2);
    return std::make_unique<TTokenWhitespace>(space->Count, character, position);
}

} // namespace

// Converts one token by its base id, so the reference, value and array forms of a token share one
// case and the class is not passed on. Where a case needs data from the token, the concrete class
// is checked too, and a mismatch gives an unsupported token.
std::unique_ptr<TToken> TFormulaConverterInternalToToken::ConvertToken(IPublicTokenWorkbook& file,
                                                                       TBaseParsedToken& token) {
    const int32_t base = token.GetBaseId();
    switch (base) {
    case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C:
    case 0x0D: case 0x0E: case 0x12: case 0x13: case 0x14:
        // Operator numbers are handed out unchanged, and AddOperator accepts exactly this set. The
        // three numbers between the groups, 0x0F to 0x11, combine references and have a public
        // token type of their own.
        return std::make_unique<TTokenOperator>(base);
    case 0x0F: return std::make_unique<TTokenRangeOp>(TRangeOp::Intersection);
    case 0x10: return std::make_unique<TTokenRangeOp>(TRangeOp::Union);
    case 0x11: return std::make_unique<TTokenRangeOp>(TRangeOp::Range);
    case 0x15: return std::make_unique<TTokenParenthesis>();
    case 0x16: return std::make_unique<TTokenMissingArgument>();
    case 0x17:
        if (auto* s = dynamic_cast<TStrDataToken*>(&token)) return std::make_unique<TTokenData>(TFormulaValue::FromString(s->Value));
        return Unsupported();
    case 0x1C:
        if (auto* e = dynamic_cast<TErrDataToken*>(&token)) return std::make_unique<TTokenData>(TFormulaValue::FromError(e->ErrorCode));
        return Unsupported();
    case 0x1D:
        if (auto* b = dynamic_cast<TBoolDataToken*>(&token)) return std::make_unique<TTokenData>(TFormulaValue::FromBoolean(b->Value));
        return Unsupported();
    case 0x1E:
        // Integer and floating-point constants both become doubles, so the stored form is not
        // kept. AddData picks it anew from the value.
        if (auto* i = dynamic_cast<TIntDataToken*>(&token)) return std::make_unique<TTokenData>(TFormulaValue::FromDouble(i->Value));
        return Unsupported();
    case 0x1F:
        if (auto* n = dynamic_cast<TNumDataToken*>(&token)) return std::make_unique<TTokenData>(TFormulaValue::FromDouble(n->Value));
        return Unsupported();
    case 0x20:
        // An array token whose data is absent has nothing to share with the caller, so it counts
        // as unsupported.
        if (auto* a = AsArrayDataTokenOrNil(&token); a && a->Data) return std::make_unique<TTokenDataArray>(a->Data);
        return Unsupported();
    case 0x21:
    case 0x22:
        if (auto* fn = AsFunctionTokenOrNil(&token)) return FunctionToPublic(*fn);
        return Unsupported();
    case 0x19: return AttributeToPublic(token);
    case 0x23: {
        auto* n = dynamic_cast<TNameToken*>(&token);
        std::u16string name, scope;
        // The workbook supplies both the text and the sheet scope, and an index it can't resolve
        // yields no name token. The third argument, the book, stays empty, which is how AddName
        // tells a name of this workbook from an external one.
        if (!n || !file.GetTokenName(n->NameIndex, name, scope)) return Unsupported();
        return std::make_unique<TTokenName>(std::move(name), std::move(scope), u"");
    }
    case 0x39: {
        // An external name keeps its book and sheet, so that the list converts back.
        auto* n = dynamic_cast<TNameXToken*>(&token);
        if (!n) return Unsupported();
        std::u16string name, sheet, book;
        file.GetTokenExternName(n->ExternSheet, n->NameIndex, name, sheet, book);
        if (name.empty()) return Unsupported();
        return std::make_unique<TTokenName>(std::move(name), std::move(sheet), std::move(book));
    }
    case 0x24:
        // A token in relative mode is refused because adding 1 to an offset would turn it into a
        // wrong address. Otherwise row 0, column 2 is handed out as row 1, column 3, which is C1.
        if (auto* r = dynamic_cast<TRefToken*>(&token); r && !r->IsRelativeMode())
            return std::make_unique<TTokenCellAddress>(u"", TCellAddress::CreateAbs(r->Row + 1, r->Col + 1, r->RowAbs, r->ColAbs));
        return Unsupported();
    case 0x25:
        if (auto* a = dynamic_cast<TAreaToken*>(&token); a && !a->IsRelativeMode())
            return std::make_unique<TTokenCellRange>(u"", u"", u"", a->Row1 + 1, a->Col1 + 1, a->Row2 + 1, a->Col2 + 1,
                                                     a->Row1Abs, a->Col1Abs, a->Row2Abs, a->Col2Abs);
        return Unsupported();
    // In these four cases the first flag says the lost reference was an area and the second that
    // it was 3-D. No position is handed out, and AddRefError rebuilds the token from the two flags
    // alone.
    case 0x2A: return std::make_unique<TTokenReferenceError>(false, false);
    case 0x2B: return std::make_unique<TTokenReferenceError>(true, false);
    case 0x3C: return std::make_unique<TTokenReferenceError>(false, true);
    case 0x3D: return std::make_unique<TTokenReferenceError>(true, true);
    // Relative tokens hold signed offsets from the formula's cell, which is what the public
    // tokens hold too: they are handed over as they are, not counted from 1.
    case 0x2C:
        if (auto* r = dynamic_cast<TRefNToken*>(&token))
            return std::make_unique<TTokenRelativeCellAddress>(u"", u"", r->Row, r->Col);
        return Unsupported();
    case 0x2D:
        if (auto* a = dynamic_cast<TAreaNToken*>(&token))
            return std::make_unique<TTokenRelativeCellRange>(u"", u"", u"", a->Row1, a->Col1, a->Row2, a->Col2);
        return Unsupported();
    case 0x3A:
    case 0x3B: {
        // Relative and absolute 3-D tokens share the ids 0x3A and 0x3B, so the class has to tell
        // offsets from positions. The relative class is tested first in each pair, and only the
        // absolute branches add 1.
        std::u16string book, first, last;
        // A cell address names one sheet: a cell on a range of sheets ("Sheet1:Sheet3!A1") is
        // handed out as a range of that one cell, which converts back to the cell.
        if (auto* rn = dynamic_cast<TRef3dNToken*>(&token)) {
            file.GetTokenSheetNames(rn->ExternSheet, book, first, last);
            // An empty last sheet, or one equal to the first, means a single sheet, and then the
            // plain cell address is enough.
            if (!last.empty() && last != first)
                return std::make_unique<TTokenRelativeCellRange>(book, first, last, rn->Row, rn->Col, rn->Row, rn->Col);
            return std::make_unique<TTokenRelativeCellAddress>(book, first, rn->Row, rn->Col);
        }
        if (auto* r = dynamic_cast<TRef3dToken*>(&token)) {
            file.GetTokenSheetNames(r->ExternSheet, book, first, last);
            if (!last.empty() && last != first)
                return std::make_unique<TTokenCellRange>(book, first, last, r->Row + 1, r->Col + 1, r->Row + 1,
                                                         r->Col + 1, r->RowAbs, r->ColAbs, r->RowAbs, r->ColAbs);
            return std::make_unique<TTokenCellAddress>(
                book, TCellAddress::CreateOnSheet(first, r->Row + 1, r->Col + 1, r->RowAbs, r->ColAbs));
        }
        if (auto* an = dynamic_cast<TArea3dNToken*>(&token)) {
            file.GetTokenSheetNames(an->ExternSheet, book, first, last);
            return std::make_unique<TTokenRelativeCellRange>(book, first, last, an->Row1, an->Col1, an->Row2, an->Col2);
        }
        if (auto* a = dynamic_cast<TArea3dToken*>(&token)) {
            file.GetTokenSheetNames(a->ExternSheet, book, first, last);
            return std::make_unique<TTokenCellRange>(book, first, last, a->Row1 + 1, a->Col1 + 1, a->Row2 + 1,
                                                     a->Col2 + 1, a->Row1Abs, a->Col1Abs, a->Row2Abs, a->Col2Abs);
        }
        return Unsupported();
    }
    // Structured references report the id -1, outside the numbered tokens, and are recognised by
    // class.
    case -1:
        if (auto* s = dynamic_cast<TStructRefToken*>(&token)) {
            // A body kept only as text has no selection a caller could be given.
            if (!s->UnreadBody.empty()) return Unsupported();
            std::u16string book, first, last;
            // A negative entry means the table is in this workbook, so the book text stays empty.
            // For other entries only the book is used, because a table is found by book and table
            // name and not by sheet.
            if (s->ExternSheet >= 0) file.GetTokenSheetNames(s->ExternSheet, book, first, last);
            return std::make_unique<TTokenStructuredReference>(book, s->TableName, s->Args.Specifiers,
                                                               s->Args.FirstColumnName, s->Args.LastColumnName,
                                                               s->Args.SpaceAfterComma, s->Args.OuterSpaces);
        }
        return Unsupported();
    default: return Unsupported();
    }
}

// Converts the whole list in order, one public token for each parsed one, and leaves the list's
// read position at its end.
TTokenListPtr TFormulaConverterInternalToToken::Convert(IPublicTokenWorkbook& file, TParsedTokenList& list) {
    TTokenListPtr result = CreateTokenList();
    result->Reserve(list.Count());
    // The read position belongs to the list itself, so without this a list that was already walked
    // would yield only its remaining tokens, or none.
    list.ResetPosition();
    while (!list.Eof()) {
        std::unique_ptr<TToken> t = ConvertToken(file, *list.NextToken());
        if (t) result->Add(std::move(t));
    }
    return result;
}

// ---- public tokens to parsed tokens ----

namespace {

// The class of an operand token sits in the bits 0x60: 0x20 is reference, 0x40 value and 0x60
// array. Clearing those bits and setting 0x40 turns 0x24 into 0x44.
constexpr int32_t ValueClassBits = 0x40;
constexpr std::u16string_view DeletedSheetName = u"#REF!";

// Holds the state of one inward conversion: the workbook seen through two interfaces, its token
// cache, and the builder that collects the result. The Add methods append to the builder, and
// AddOperator also changes tokens already in it.
class TTokenToInternal {
public:
    // Members are initialised in the order they are declared, and Cache is obtained through W, so
    // W must stay declared before it.
    explicit TTokenToInternal(IPublicTokenWorkbook& file)
        : F(file), W(file.TokenFormulaWorkbook()), Cache(W.FunctionCache()) {}

    // Tokens must be added in list order, since operators and calls refer back to operands added
    // earlier. An error raised by any token abandons the whole result.
    std::unique_ptr<TParsedTokenList> Run(const TTokenList& tokens) {
        for (const auto& t : tokens) Add(*t);
        return B.ToParsedTokenList();
    }

private:
    IPublicTokenWorkbook& F;
    IFormulaWorkbook& W;
    TFunctionCache& Cache;
    TParsedTokenListBuilder B;

    // Gives the EXTERNSHEET index for a sheet or a range of sheets. An empty last sheet means just
    // the first, so "Sheet1" with no last sheet is looked up as Sheet1 to Sheet1.
    int32_t SheetEntry(const std::u16string& book, const std::u16string& first, const std::u16string& last) {
        // The workbook names a sheet that is gone "#REF!": such a reference goes through the entry
        // of deleted sheets, as it came, unless a sheet really has that name.
        if (book.empty() && first == DeletedSheetName && (last.empty() || last == first) &&
            FindsNoSheet(first))
            return W.ResolveSheetReference(u"", false);
        return F.GetExternSheetIndexByNames(book, first, last.empty() ? first : last);
    }
    // The sheet lookup reports an unknown name by throwing, so the exception is the answer here.
    // Only core exceptions are read that way; any other passes through to the caller.
    bool FindsNoSheet(const std::u16string& name) {
        try {
            F.GetTokenSheetIndex(name);
            return false;
        } catch (const ETabuloCoreException&) {
            return true;
        }
    }
    // The two corners and flags of a range are one cell, on a range of sheets.
    static bool IsCellOnSheets(const TTokenCellRange& t) {
        // The sheets must differ, otherwise the token stays an area. The absolute flags must match
        // as well, because a cell token has room for one pair: Sheet1:Sheet3!A1:A1 becomes one 3-D
        // cell, while Sheet1:Sheet3!$A$1:A1 stays an area.
        return !t.LastSheet.empty() && t.LastSheet != t.FirstSheet && t.FirstRow == t.LastRow &&
               t.FirstColumn == t.LastColumn && t.FirstRowAbsolute == t.LastRowAbsolute &&
               t.FirstColumnAbsolute == t.LastColumnAbsolute;
    }
    static bool IsCellOnSheets(const TTokenRelativeCellRange& t) {
        return !t.LastSheet.empty() && t.LastSheet != t.FirstSheet && t.FirstRowOffset == t.LastRowOffset &&
               t.FirstColumnOffset == t.LastColumnOffset;
    }

    // Picks the Add method by token type, and TokenAs must confirm the class before any field is
    // read. References are added in the reference class; AddOperator may turn them into values
    // later.
    void Add(const TToken& token) {
        switch (token.TokenType()) {
        case TTokenType::CellAddress:
            if (auto* t = TokenAs<TTokenCellAddress>(&token)) AddCell(*t);
            return;
        case TTokenType::RelativeCellAddress:
            if (auto* t = TokenAs<TTokenRelativeCellAddress>(&token)) {
                // Offsets go in unchanged, with both absolute flags false because row and column
                // are each counted from the formula's cell.
                if (t->Sheet.empty())
                    B.Add(TParsedTokenPtr(new TRefNToken(0x2C, t->RowOffset, t->ColumnOffset, false, false, GridFormatModel)));
                else
                    B.Add(TParsedTokenPtr(new TRef3dNToken(0x3A, SheetEntry(t->ExternalFile, t->Sheet, t->Sheet),
                                                           t->RowOffset, t->ColumnOffset, false, false, GridFormatModel)));
            }
            return;
        case TTokenType::CellRange:
            if (auto* t = TokenAs<TTokenCellRange>(&token)) AddRange(*t);
            return;
        case TTokenType::RelativeCellRange:
            if (auto* t = TokenAs<TTokenRelativeCellRange>(&token)) {
                // This test comes before the area cases so that a single cell on several sheets,
                // which ConvertToken hands out as a range, returns to a cell token.
                if (IsCellOnSheets(*t))
                    B.Add(TParsedTokenPtr(new TRef3dNToken(0x3A, SheetEntry(t->ExternalFile, t->FirstSheet, t->LastSheet),
                                                           t->FirstRowOffset, t->FirstColumnOffset, false, false,
                                                           GridFormatModel)));
                else if (t->FirstSheet.empty())
                    B.Add(TParsedTokenPtr(new TAreaNToken(0x2D, t->FirstRowOffset, t->FirstColumnOffset, false, false,
                                                          t->LastRowOffset, t->LastColumnOffset, false, false,
                                                          GridFormatModel)));
                else
                    B.Add(TParsedTokenPtr(new TArea3dNToken(
                        0x3B, SheetEntry(t->ExternalFile, t->FirstSheet, t->LastSheet), t->FirstRowOffset,
                        t->FirstColumnOffset, false, false, t->LastRowOffset, t->LastColumnOffset, false, false,
                        GridFormatModel)));
            }
            return;
        case TTokenType::Function:
            if (auto* t = TokenAs<TTokenFunction>(&token)) AddFunction(*t);
            return;
        case TTokenType::Operator:
            if (auto* t = TokenAs<TTokenOperator>(&token)) AddOperator(t->Operator);
            return;
        case TTokenType::RangeOp:
            if (auto* t = TokenAs<TTokenRangeOp>(&token)) {
                // These operators work on references, so their operands keep the reference class,
                // unlike those handled in AddOperator. The tokens are shared instances and are
                // wrapped instead of being newly allocated.
                switch (t->RangeOp) {
                case TRangeOp::Union: B.Add(SharedToken(TUnionToken::Instance())); break;
                case TRangeOp::Intersection: B.Add(SharedToken(TISectToken::Instance())); break;
                case TRangeOp::Range: B.Add(SharedToken(TRangeToken::Instance())); break;
                }
            }
            return;
        case TTokenType::Whitespace:
            if (auto* t = TokenAs<TTokenWhitespace>(&token)) AddWhitespace(*t);
            return;
        case TTokenType::Parenthesis:
            if (TokenAs<TTokenParenthesis>(&token)) B.Add(SharedToken(TParenToken::Instance()));
            return;
        case TTokenType::MissingArgument:
            if (TokenAs<TTokenMissingArgument>(&token)) B.Add(SharedToken(TMissingArgDataToken::Instance()));
            return;
        case TTokenType::Name:
            if (auto* t = TokenAs<TTokenName>(&token)) AddName(*t);
            return;
        case TTokenType::Data:
            if (auto* t = TokenAs<TTokenData>(&token)) AddData(t->Data);
            return;
        case TTokenType::DataArray:
            if (auto* t = TokenAs<TTokenDataArray>(&token))
                B.Add(SharedToken(Cache.AddArrayToken(std::make_unique<TArrayDataToken>(0x60, t->Data))));
            return;
        case TTokenType::ReferenceError:
            if (auto* t = TokenAs<TTokenReferenceError>(&token)) AddRefError(*t);
            return;
        case TTokenType::StructuredReference:
            if (auto* t = TokenAs<TTokenStructuredReference>(&token)) AddStructRef(*t);
            return;
        // A type without a case adds nothing and raises nothing here.
        default: return;
        }
    }

    // Public addresses count from 1 and parsed tokens from 0, so C1 is stored as row 0, column 2.
    // The external file matters only when a sheet is given.
    void AddCell(const TTokenCellAddress& t) {
        const TCellAddress& a = t.Address;
        if (a.Sheet.empty())
            B.Add(TParsedTokenPtr(new TRefToken(0x24, a.Row - 1, a.Col - 1, a.RowAbsolute, a.ColAbsolute)));
        else
            B.Add(TParsedTokenPtr(new TRef3dToken(0x3A, SheetEntry(t.ExternalFile, a.Sheet, a.Sheet), a.Row - 1, a.Col - 1,
                                                  a.RowAbsolute, a.ColAbsolute)));
    }

    // The order of the tests decides the token: one cell on several sheets becomes a 3-D cell, a
    // range without a sheet a plain area, and the rest a 3-D area.
    void AddRange(const TTokenCellRange& t) {
        if (IsCellOnSheets(t))
            B.Add(TParsedTokenPtr(new TRef3dToken(0x3A, SheetEntry(t.ExternalFile, t.FirstSheet, t.LastSheet),
                                                  t.FirstRow - 1, t.FirstColumn - 1, t.FirstRowAbsolute,
                                                  t.FirstColumnAbsolute)));
        else if (t.FirstSheet.empty())
            B.Add(TParsedTokenPtr(new TAreaToken(0x25, t.FirstRow - 1, t.FirstColumn - 1, t.FirstRowAbsolute,
                                                 t.FirstColumnAbsolute, t.LastRow - 1, t.LastColumn - 1,
                                                 t.LastRowAbsolute, t.LastColumnAbsolute)));
        else
            B.Add(TParsedTokenPtr(new TArea3dToken(0x3B, SheetEntry(t.ExternalFile, t.FirstSheet, t.LastSheet),
                                                   t.FirstRow - 1, t.FirstColumn - 1, t.FirstRowAbsolute,
                                                   t.FirstColumnAbsolute, t.LastRow - 1, t.LastColumn - 1,
                                                   t.LastRowAbsolute, t.LastColumnAbsolute)));
    }

    // Finds the function, settles the token's id and argument count, and appends the call.
    // Built-in functions are tried first, so a user function of the same name does not replace
    // one.
    void AddFunction(const TTokenFunction& t) {
        const TCellFunctionData* data = FindPublicFunction(t.FunctionName);
        // Counts the name operand that a user-defined call has in the parsed list but that the
        // public argument count leaves out.
        int32_t extra = 0;
        // An empty name calls the user-defined function that the call's first operand names; that
        // operand is already in the list.
        if (!data && t.FunctionName.empty()) {
            data = TryGetFunctionById(255);
            extra = 1;
        }
        // A function registered with the workbook is called through its name, which the list
        // holds as the call's first operand.
        if (!data && RegisterUserFunction(t.FunctionName)) {
            data = TryGetFunctionById(255);
            extra = 1;
        }
        if (!data) TbuMessages::RaiseError(TTbuErr::FunctionNotFound, {t.FunctionName, t.FunctionName});
        // The workbook needs the hidden "_xlfn." name for a future function. The name is added
        // only if missing, so repeated calls to one function share it.
        if (data->FutureInXls) W.AddFutureFunctionName(data->GetFutureName());
        // A function with a fixed argument count uses the form 0x01, one whose count can vary
        // 0x02. Future functions take the variable form even when their own minimum and maximum
        // are equal.
        const bool variable = data->MaxArgCount != data->MinArgCount || data->FutureInXls;
        const int32_t cls = data->ReturnClass == frRef ? 0x20 : data->ReturnClass == frArray ? 0x60 : 0x40;
        // The form and the return class combine into the id: a fixed function returning a value
        // gets 0x01 | 0x40 = 0x41, and a variable one returning a reference 0x02 | 0x20 = 0x22.
        const int32_t id = (variable ? 0x02 : 0x01) | cls;
        // The sum is made in 64 bits so that a huge count from the caller can't overflow before
        // the limit is tested. The name operand counts towards the limit: a user-defined call with
        // 254 public arguments makes 255 and raises.
        const int64_t args = int64_t(t.ArgumentCount) + extra;
        if (args > 254) TbuMessages::RaiseError(TTbuErr::TooManyArguments, {data->Name});
        B.Add(SharedToken(GetFunctionToken(id, data, static_cast<int32_t>(args), Cache)));
    }

    // Registers a function registered with the workbook under its registered spelling: a
    // function-type defined name for one inside the workbook, an add-in reference otherwise.
    // False when none of that name is registered.
    bool RegisterUserFunction(std::u16string_view name) {
        std::u16string registered;
        bool inside = true;
        // An empty name is refused before the workbook is asked.
        if (name.empty() || !W.FindUserFunction(name, registered, inside)) return false;
        if (inside) {
            W.FindOrAddAddInFunction(registered, false);
        } else {
            // The two indexes are required by the call but not used here; AddName looks the add-in
            // up again with FindAddInName.
            int32_t externSheet = -1, nameIndex = -1;
            W.AddInFunction(registered, externSheet, nameIndex);
        }
        return true;
    }

    // Appends a unary or binary operator and gives reference and array tokens it takes as operands
    // the value class.
    void AddOperator(int32_t op) {
        const bool binary = op >= 0x03 && op <= 0x0E;
        const bool unary = op >= 0x12 && op <= 0x14;
        // An operator number that is no operator would be stored as a token nothing can read.
        if (!binary && !unary) TbuMessages::RaiseError(TTbuErr::ParamOutOfRange, {u"Operator", op, int32_t(0x03), int32_t(0x14)});
        int32_t index = B.Count() - 1;
        for (int32_t n = binary ? 2 : 1; n > 0; --n) {
            while (index >= 0) {
                const int32_t id = B.GetItem(index)->GetId();
                // Parentheses (0x15) and attributes such as whitespace (0x19) stand in the list
                // without being operands, so they are stepped over.
                if (id != 0x15 && id != 0x19) break;
                --index;
            }
            // Reaching the start of the list means an operand is missing, as when the list begins
            // with an operator. Raising here keeps such a formula from being built.
            if (index < 0) TbuMessages::RaiseError(TTbuErr::FormulaCantBeEvaluated, {u"Token formula"});
            const int32_t id = B.GetItem(index)->GetId();
            // Ids below 0x20, such as constants and operators, have no class bits and stay as they
            // are. The test for negative ids matters because -1, the id of a structured reference,
            // has all bits set and would look like the array class. An area 0x25 becomes 0x45.
            if (id >= 0 && (id & 0x60) != 0 && (id & 0x60) != ValueClassBits)
                B.SetTokenIdAt(index, (id & ~0x60) | ValueClassBits, &Cache);
            --index;
        }
        B.Add(OperatorTokenForPtg(op));
    }

    void AddWhitespace(const TTokenWhitespace& t) {
        const bool lineBreak = t.Character == TTokenWhitespaceCharacter::LineBreak;
        int32_t kind = 0;
        switch (t.Position) {
        case TTokenWhitespacePosition::BeforeNextToken: kind = lineBreak ? 1 : 0; break;
        case TTokenWhitespacePosition::BeforeOpeningParenthesis: kind = lineBreak ? 3 : 2; break;
        case TTokenWhitespacePosition::BeforeClosingParenthesis: kind = lineBreak ? 5 : 4; break;
        }
        // The count must fit in one byte. A value outside 0 to 255 throws before anything is
        // added.
        if (t.WhitespaceCount < 0 || t.WhitespaceCount > 255) throw ERangeError();
        B.Add(SharedToken(Cache.GetSpaceToken(kind, t.WhitespaceCount, false)));
    }

    // Tries the meanings of a name in a fixed order: a name in another book if a file is given,
    // then a defined name, then a registered user function, and last an add-in function. The first
    // match is added, and if none fits an error is raised.
    void AddName(const TTokenName& t) {
        if (!t.ExternalFile.empty()) {
            int32_t externSheet = -1, nameIndex = -1;
            F.GetTokenExternNameIndex(t.ExternalFile, t.Sheet, t.Name, externSheet, nameIndex);
            // The lookup returns a 0-based index while the token stores a 1-based one, hence the
            // added 1.
            B.Add(TParsedTokenPtr(new TNameXToken(0x39, externSheet, nameIndex + 1)));
            return;
        }
        // Scope 0 stands for the whole workbook, and a sheet name narrows the search to that
        // sheet.
        const int32_t scope = t.Sheet.empty() ? 0 : F.GetTokenSheetIndex(t.Sheet);
        int32_t index = F.FindNamedRange(t.Name, scope);
        // The name that calls a registered function comes before its call: it is registered here.
        if (index <= 0 && scope == 0 && RegisterUserFunction(t.Name)) index = F.FindNamedRange(t.Name, scope);
        if (index <= 0) {
            // Add-in functions are names of no book: the call's first operand names one the
            // workbook already refers to.
            int32_t externSheet = -1, nameIndex = -1;
            if (scope == 0 && F.FindAddInName(t.Name, externSheet, nameIndex)) {
                B.Add(TParsedTokenPtr(new TNameXToken(0x39, externSheet, nameIndex + 1)));
                return;
            }
            TbuMessages::RaiseError(TTbuErr::NamedRangeNotFound, {t.Name});
        }
        // FindNamedRange counts from 1, with 0 or less for not found, so its result goes into the
        // token unchanged.
        B.Add(TParsedTokenPtr(new TNameToken(0x23, index)));
    }

    // Adds a constant as the token that suits its type. Value types not listed add nothing.
    void AddData(const TFormulaValue& data) {
        TSingleFormulaValue v = data.ToSingleValue();
        switch (v.ValueType) {
        case fvDateTime:
        case fvNumber: {
            double d = v.Number;
            // Date values count days from the 1900 system, and a workbook using 1904 dates starts
            // 1462 days later: 1 January 1904 is 1462 in the first and 0 in the second. Plain
            // numbers are not shifted.
            if (v.ValueType == fvDateTime && F.TokenDates1904()) d -= 1462;
            // The integer token is used for whole numbers from 0 to 65535, so 5 takes it while
            // 2.5, -1 and 65536 are stored as floating point. The range is tested first because
            // converting a double too large for int32_t is undefined.
            if (d >= 0 && d <= 65535 && d == static_cast<double>(static_cast<int32_t>(d)))
                B.Add(TParsedTokenPtr(new TIntDataToken(static_cast<int32_t>(d))));
            else
                B.Add(TParsedTokenPtr(new TNumDataToken(d)));
            return;
        }
        // An error value carries its code in the number field.
        case fvError: B.Add(TParsedTokenPtr(new TErrDataToken(static_cast<int32_t>(v.Number)))); return;
        case fvBoolean: B.Add(TParsedTokenPtr(new TBoolDataToken(v.Number != 0))); return;
        // An empty text is a constant of its own: dropping it would leave an operator without
        // its operand.
        case fvStringValue: B.Add(TParsedTokenPtr(new TStrDataToken(v.StringValue, u"unknown", true))); return;
        default: return;
        }
    }

    // Rebuilds a lost reference from its two flags. The id alone marks it as an error, so the rows
    // and columns are filled with zeros.
    void AddRefError(const TTokenReferenceError& t) {
        if (t.Is3D) {
            // Held in the 3-D classes through an entry whose sheets are gone, so that it renders
            // and saves as a 3-D reference.
            const int32_t entry = W.ResolveSheetReference(u"", false);
            if (t.IsArea)
                B.Add(TParsedTokenPtr(new TArea3dToken(0x3D, entry, 0, 0, false, false, 0, 0, false, false)));
            else
                B.Add(TParsedTokenPtr(new TRef3dToken(0x3C, entry, 0, 0, false, false)));
            return;
        }
        if (t.IsArea)
            B.Add(TParsedTokenPtr(new TAreaToken(0x2B, 0, 0, false, false, 0, 0, false, false)));
        else
            B.Add(TParsedTokenPtr(new TRefToken(0x2A, 0, 0, false, false)));
    }

    // Copies the selection into the argument form the token factory takes, which is the same set
    // of fields ConvertToken reads out.
    void AddStructRef(const TTokenStructuredReference& t) {
        TStructRefArgs args;
        args.Specifiers = t.Specifiers;
        args.FirstColumnName = t.FirstColumnName;
        args.LastColumnName = t.LastColumnName;
        args.SpaceAfterComma = t.SpaceAfterComma;
        args.OuterSpaces = t.OuterSpaces;
        // No linked workbook is at hand, so a table of another book is reached through its book
        // alone.
        const int32_t externSheet = t.ExternalFile.empty() ? -1 : SheetEntry(t.ExternalFile, u"", u"");
        // The factory returns an owning pointer of another type, so release() passes ownership to
        // the TParsedTokenPtr, which deletes the token from then on.
        B.Add(TParsedTokenPtr(TStructRefToken::CreateFromArgs(&W, args, t.TableName, externSheet).release()));
    }
};

} // namespace

// Uses a new converter for each call, so no tokens carry over between formulas. Names and sheet
// entries registered before an error is raised are not taken back here.
std::unique_ptr<TParsedTokenList> TFormulaConverterTokenToInternal::Convert(IPublicTokenWorkbook& file,
                                                                           const TTokenList& tokens) {
    return TTokenToInternal(file).Run(tokens);
}

} // namespace tabulo
