/*
 * Recursive-descent parser that turns formula text into a token list in postfix order: operands
 * are added as they are read, and an operator is added after its right operand. Parse() runs the
 * grammar from comparison down to ParseFactor, and the Add... methods put tokens into FBuilder.
 * FLastOperand, the index of the newest token that yields a value, lets a caller change the
 * operand class (reference, value or array) once it knows what the operand is used for. Whitespace
 * is pushed when read and emitted with the token it precedes, so pushes must be matched by an emit
 * or a discard. File reading is more lenient than hand-written input: unknown names and functions
 * are accepted, and structured references are queued for later.
 */
#include "Source/XlsAdapter/Formulas/FormulaParser.h"

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/OperatorTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"

namespace tabulo {

namespace {

// The operand classes used in this parser. They are not the bits of a token id; PtgWithClass and
// SetClass translate them.
constexpr int32_t ClassValue = 0;
constexpr int32_t ClassRef = 1;
constexpr int32_t ClassArray = 2;

// The id of a reference-class base id in another operand class.
int32_t PtgWithClass(int32_t base, int32_t cls) {
    // The three ids of a token lie 0x20 apart: a cell reference is 0x24 as a reference, 0x44 as a
    // value and 0x64 as an array.
    return cls == ClassRef ? base : cls == ClassValue ? base + 0x20 : base + 0x40;
}

// The inverse of PtgWithClass. Id -1 and the intersection, union and range operators have no class
// bits but yield references, so they are tested first. Constants and the other operators, whose
// class bits are 0, count as values.
int32_t ClassOfId(int32_t id) {
    if (id == -1 || id == 0x0F || id == 0x10 || id == 0x11) return ClassRef;
    switch (id & 0x60) {
    case 0x20: return ClassRef;
    case 0x60: return ClassArray;
    default: return ClassValue;
    }
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && AsciiEqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

} // namespace

// legacyLimits changes more than the allowed length: with 65536 rows and 256 columns, IW1 (column
// 257) is no longer a cell reference, and TryParseReference leaves it to be read as a name.
TFormulaConvertTextToInternal::TFormulaConvertTextToInternal(IFormulaWorkbook& workbook, int32_t sheetIndex,
                                                             std::u16string formula, bool relativeMode,
                                                             int32_t resultClass, bool legacyLimits)
    : TBaseFormulaParser(std::move(formula),
                         legacyLimits ? TbuConsts::MaxFormulaLengthLegacy : TbuConsts::MaxFormulaLength,
                         legacyLimits ? 65536 : TbuConsts::MaxRowCount, legacyLimits ? 256 : TbuConsts::MaxColumnCount),
      FWorkbook(workbook), FCache(workbook.FunctionCache()), FSheetIndex(sheetIndex), FResultClass(resultClass),
      FRelativeMode(relativeMode) {}

TFormulaConvertTextToInternal::~TFormulaConvertTextToInternal() = default;

std::unique_ptr<TFormulaConvertTextToInternal> TFormulaConvertTextToInternal::Create(IFormulaWorkbook& workbook,
                                                                                     int32_t sheetIndex,
                                                                                     std::u16string formula) {
    return std::make_unique<TFormulaConvertTextToInternal>(workbook, sheetIndex, std::move(formula));
}

std::unique_ptr<TFormulaConvertTextToInternal>
TFormulaConvertTextToInternal::CreateRelative(IFormulaWorkbook& workbook, int32_t sheetIndex, std::u16string formula) {
    return std::make_unique<TFormulaConvertTextToInternal>(workbook, sheetIndex, std::move(formula), true);
}

std::unique_ptr<TFormulaConvertTextToInternal>
TFormulaConvertTextToInternal::CreateForSheet(IFormulaWorkbook& workbook, int32_t sheetIndex, std::u16string formula,
                                              bool relativeMode, const std::u16string* fixedSheetName,
                                              int32_t resultClass, bool defaultAbsolute) {
    auto parser = std::make_unique<TFormulaConvertTextToInternal>(workbook, sheetIndex, std::move(formula),
                                                                  relativeMode, resultClass);
    // The mode has its own flag, so an empty fixed sheet name is still a fixed sheet, while a null
    // pointer leaves the mode off. In this mode AddRef and AddArea add the sheet to references
    // written without one.
    if (fixedSheetName) {
        parser->FFixedSheetMode = true;
        parser->FFixedSheetName = *fixedSheetName;
    }
    parser->FDefaultAbsolute = defaultAbsolute;
    return parser;
}

// The list must stay alive until Parse() has returned, because that is when it is filled. With a
// null list, structured references keep the text the file wrote. R1C1 notation is switched off
// here, so a caller that needs it has to set it afterwards.
void TFormulaConvertTextToInternal::SetFileReadingMode(TPendingStructRefList* pending) {
    FPending = pending;
    FFileReading = true;
    FR1C1 = false;
}

void TFormulaConvertTextToInternal::Parse() {
    FBuilder = std::make_unique<TParsedTokenListBuilder>();
    FLastOperand = -1;
    try {
        ParseFormula();
        FResult = FBuilder->ToParsedTokenList();
        FResult->SetSourceTextLength(FLength);
    } catch (...) {
        // Pending entries are bound to tokens of the failed list, so they are dropped before the
        // builder. The caller's list has not been touched at this point.
        FNewPending.clear();
        FBuilder.reset();
        throw;
    }
    // Entries reach the caller's list only after the whole formula has parsed, so a failed formula
    // leaves nothing in it.
    if (FPending)
        for (auto& p : FNewPending) FPending->Add(std::move(p));
    FNewPending.clear();
    FBuilder.reset();
}

// ---- emission ----

void TFormulaConvertTextToInternal::AddAttrSpace(int32_t count, int32_t kind) {
    // Goes to the builder directly: AddToken would emit whitespace again before this token.
    FBuilder->Add(SharedToken(FCache.GetSpaceToken(kind, count, false)));
}

// Pending whitespace goes in first, as it must stand before its token. The id is read before the
// move, after which the pointer can't be used.
void TFormulaConvertTextToInternal::AddToken(TParsedTokenPtr token) {
    EmitWhitespace();
    int32_t id = token->GetId();
    int32_t index = FBuilder->Add(std::move(token));
    // Parentheses (0x15) and attributes such as spaces (0x19) yield no value of their own.
    // Skipping them keeps FLastOperand on the content, so a class change for (A1) reaches A1 and
    // not the parenthesis token.
    if (id != 0x15 && id != 0x19) FLastOperand = index;
}

void TFormulaConvertTextToInternal::AddNumber(double value) {
    // Whole numbers that fit 16 unsigned bits take the integer token: 65535 does, while 65536 and
    // 0.5 take the floating-point one. The range is tested before the cast, since casting a double
    // outside int32_t is undefined behaviour.
    if (value >= 0 && value <= 65535 && value == static_cast<double>(static_cast<int32_t>(value)))
        AddToken(TParsedTokenPtr(new TIntDataToken(static_cast<int32_t>(value))));
    else
        AddToken(TParsedTokenPtr(new TNumDataToken(value)));
}

// index counts from 0, but the token stores it from 1. In extern-name mode the name is written
// with a sheet reference, through the book's entry without sheets.
void TFormulaConvertTextToInternal::AddName(int32_t index) {
    if (FExternNameMode) {
        AddNameX(FWorkbook.GetLocalExternSheet(0xFFFF), index);
        return;
    }
    AddToken(TParsedTokenPtr(new TNameToken(PtgWithClass(0x23, ClassRef), index + 1)));
}

void TFormulaConvertTextToInternal::AddNameX(int32_t externSheet, int32_t index) {
    AddToken(TParsedTokenPtr(new TNameXToken(PtgWithClass(0x39, ClassRef), externSheet, index + 1)));
}

void TFormulaConvertTextToInternal::AddExternName(const std::u16string* prefix, std::u16string_view name) {
    int32_t externSheet = -1, index = -1;
    std::u16string p = prefix ? *prefix : std::u16string();
    FWorkbook.ResolveExternName(p, name, FFileReading, externSheet, index);
    // ResolveExternName reports failure by leaving either index negative. A null prefix is shown
    // as an empty one in the message, as in "!Name".
    if (externSheet < 0 || index < 0)
        TbuMessages::RaiseError(TTbuErr::InvalidCellExternalFile, {p + u"!" + std::u16string(name)});
    AddNameX(externSheet, index);
}

int32_t TFormulaConvertTextToInternal::ResolveSheet(std::u16string_view sheet) {
    // "!A1" on a macro sheet is the sheet the formula stands on: the book's entry without sheets.
    if (sheet.empty() && FMacroSheetMode && FFileReading) return FWorkbook.GetLocalExternSheet(0xFFFF);
    // With book references by name, "[Book.xlsx]" is a file even in file reading.
    return FWorkbook.ResolveSheetReference(sheet, FFileReading && !FBookRefsByName);
}

void TFormulaConvertTextToInternal::AddRefErr() {
    if (FFixedSheetMode) {
        AddRef3dErr(u"");
        return;
    }
    AddToken(TParsedTokenPtr(new TRefToken(PtgWithClass(0x2A, ClassRef), 0, 0, false, false)));
}

// Scanned addresses count from 1 and tokens from 0. In relative mode a part without "$" becomes a
// distance from the base cell: with FBaseRow 4 and FBaseCol 1, A3 gives row 2 - 4 = -2 and column
// 0 - 1 = -1, while $A$3 has nothing to shift and keeps the plain token.
void TFormulaConvertTextToInternal::AddRef(const TScannedAddress& a) {
    if (FFixedSheetMode) {
        AddRef3d(FFixedSheetName, a);
        return;
    }
    int32_t row = a.Row - 1, col = a.Col - 1;
    if (FRelativeMode && !(a.RowAbs && a.ColAbs)) {
        AddToken(TParsedTokenPtr(new TRefNToken(0x2C, a.RowAbs ? row : row - FBaseRow, a.ColAbs ? col : col - FBaseCol,
                                                a.RowAbs, a.ColAbs, GridFormatModel)));
        return;
    }
    AddToken(TParsedTokenPtr(new TRefToken(PtgWithClass(0x24, ClassRef), row, col, a.RowAbs, a.ColAbs)));
}

void TFormulaConvertTextToInternal::AddArea(const TScannedAddress& a, const TScannedAddress& b) {
    if (FFixedSheetMode) {
        AddArea3d(FFixedSheetName, a, b);
        return;
    }
    int32_t r1 = a.Row - 1, c1 = a.Col - 1, r2 = b.Row - 1, c2 = b.Col - 1;
    // One relative part out of the four is enough for the relative token; each part that is
    // absolute still keeps its real position in it.
    if (FRelativeMode && !(a.RowAbs && a.ColAbs && b.RowAbs && b.ColAbs)) {
        AddToken(TParsedTokenPtr(new TAreaNToken(0x2D, a.RowAbs ? r1 : r1 - FBaseRow, a.ColAbs ? c1 : c1 - FBaseCol,
                                                 a.RowAbs, a.ColAbs, b.RowAbs ? r2 : r2 - FBaseRow,
                                                 b.ColAbs ? c2 : c2 - FBaseCol, b.RowAbs, b.ColAbs, GridFormatModel)));
        return;
    }
    AddToken(TParsedTokenPtr(
        new TAreaToken(PtgWithClass(0x25, ClassRef), r1, c1, a.RowAbs, a.ColAbs, r2, c2, b.RowAbs, b.ColAbs)));
}

void TFormulaConvertTextToInternal::AddRef3d(std::u16string_view sheet, const TScannedAddress& a) {
    int32_t es = ResolveSheet(sheet);
    int32_t row = a.Row - 1, col = a.Col - 1;
    // Unlike AddRef, relative mode uses the relative token even when both parts are absolute. Both
    // kinds share the id 0x3A, so the token's type and not its id tells them apart.
    if (FRelativeMode)
        AddToken(TParsedTokenPtr(new TRef3dNToken(0x3A, es, a.RowAbs ? row : row - FBaseRow,
                                                  a.ColAbs ? col : col - FBaseCol, a.RowAbs, a.ColAbs, GridFormatModel)));
    else
        AddToken(TParsedTokenPtr(new TRef3dToken(0x3A, es, row, col, a.RowAbs, a.ColAbs)));
}

void TFormulaConvertTextToInternal::AddRef3dErr(std::u16string_view sheet) {
    int32_t es = ResolveSheet(sheet);
    AddToken(TParsedTokenPtr(new TRef3dToken(0x3C, es, 0, 0, false, false)));
}

void TFormulaConvertTextToInternal::AddArea3d(std::u16string_view sheet, const TScannedAddress& a,
                                              const TScannedAddress& b) {
    int32_t es = ResolveSheet(sheet);
    int32_t r1 = a.Row - 1, c1 = a.Col - 1, r2 = b.Row - 1, c2 = b.Col - 1;
    if (FRelativeMode)
        AddToken(TParsedTokenPtr(new TArea3dNToken(0x3B, es, a.RowAbs ? r1 : r1 - FBaseRow,
                                                   a.ColAbs ? c1 : c1 - FBaseCol, a.RowAbs, a.ColAbs,
                                                   b.RowAbs ? r2 : r2 - FBaseRow, b.ColAbs ? c2 : c2 - FBaseCol,
                                                   b.RowAbs, b.ColAbs, GridFormatModel)));
    else
        AddToken(TParsedTokenPtr(new TArea3dToken(0x3B, es, r1, c1, a.RowAbs, a.ColAbs, r2, c2, b.RowAbs, b.ColAbs)));
}

// The three reference operators have single shared instances; the other ids are looked up by
// number.
void TFormulaConvertTextToInternal::AddOperator(int32_t id) {
    switch (id) {
    case 0x0F: AddToken(SharedToken(TISectToken::Instance())); return;
    case 0x10: AddToken(SharedToken(TUnionToken::Instance())); return;
    case 0x11: AddToken(SharedToken(TRangeToken::Instance())); return;
    default: AddToken(OperatorTokenForPtg(id)); return;
    }
}

void TFormulaConvertTextToInternal::AddStructRef(int32_t externSheet, std::u16string tableName,
                                                 std::u16string_view body) {
    auto token = std::make_unique<TStructRefToken>(&FWorkbook, FFileReading, FPos, FText, body, std::move(tableName),
                                                   externSheet);
    // The pointer is taken before AddToken receives ownership, because the token must still be
    // reached to bind it or to give it its text.
    TStructRefToken* raw = token.get();
    AddToken(TParsedTokenPtr(token.release()));
    if (FFileReading && FPending) {
        auto p = std::make_unique<TPendingStructRef>();
        p->Bind(raw);
        p->Body = std::u16string(body);
        p->BaseColumn = FBaseCol;
        p->BaseRow = FBaseRow;
        p->Sheet = FSheetIndex;
        // When no exact place is known, at least the part being read is recorded for later error
        // reports.
        if (!TReportPlaceScope::CurrentPlace(p->Part, p->Line, p->Column)) p->Part = TReportPlaceScope::CurrentPart();
        FNewPending.push_back(std::move(p));
    } else if (FFileReading) {
        // Nothing will resolve the reference against its table: it keeps what the file wrote.
        raw->KeepAsWritten(body);
    }
}

// Only a hand-written reference without a book prefix must name an existing table at once. In file
// reading the check is left out, and AddStructRef queues the reference instead.
void TFormulaConvertTextToInternal::ParseTableReference(const std::u16string* bookPrefix, std::u16string tableName) {
    if (!FFileReading && !bookPrefix && !FWorkbook.GetTableColumns(-1, tableName))
        TbuMessages::RaiseError(TTbuErr::TableNotFoundInFormula, {tableName, FPos, FText});
    std::u16string body = ReadStructRefBody();
    int32_t es = bookPrefix ? ResolveSheet(*bookPrefix) : -1;
    AddStructRef(es, std::move(tableName), body);
}

void TFormulaConvertTextToInternal::AddFunction(const TCellFunctionData& data, int32_t argCount) {
    int32_t cls = data.ReturnClass == frRef ? ClassRef : data.ReturnClass == frArray ? ClassArray : ClassValue;
    // Function 255 is the user-defined call. Its result is a reference when its last operand is
    // one or is itself such a call. A call without arguments has the name token as its last
    // operand, so it becomes a reference too.
    if (data.Id == 255 && FLastOperand >= 0) {
        TBaseParsedToken* last = FBuilder->GetItem(FLastOperand);
        auto* fn = AsFunctionTokenOrNil(last);
        if (ClassOfId(last->GetId()) == ClassRef || (fn && fn->GetFunctionData()->Id == 255)) cls = ClassRef;
    }
    // A fixed-count function uses base id 0x21, any other 0x22, which stores its argument count. A
    // function newer than the binary format always takes the variable form. With a value result
    // the ids become 0x41 and 0x42.
    bool variable = data.MaxArgCount != data.MinArgCount || data.FutureInXls;
    int32_t id = PtgWithClass(variable ? 0x22 : 0x21, cls);
    AddToken(SharedToken(GetFunctionToken(id, &data, argCount, FCache)));
}

void TFormulaConvertTextToInternal::SetClass(int32_t index, int32_t cls) {
    int32_t id = FBuilder->GetItem(index)->GetId();
    // Operators, constants and tokens with a negative id have no class bits and are left as they
    // are, so callers needn't test for them.
    if (id < 0 || (id & 0x60) == 0) return;
    // Only bits 0x60 change: 0x24 made a value is 0x04 | 0x40 = 0x44.
    int32_t bits = cls == ClassValue ? 0x40 : cls == ClassRef ? 0x20 : 0x60;
    int32_t newId = (id & ~0x60) | bits;
    // Function tokens are shared through the cache: the builder takes the cache's token for the new
    // id and leaves the one other formulas hold unchanged.
    if (newId != id) FBuilder->SetTokenIdAt(index, newId, &FCache);
}

// Adapts the newest operand to the use its reader has for it. Within an array formula or array
// argument the array class replaces the value class, but only where st.Level is above 0. keepArray
// leaves an operand that is already an array alone when a value is wanted.
void TFormulaConvertTextToInternal::ConvertLastOperandClass(int32_t wanted, const TParseState& st, bool keepArray) {
    // No operand has been added so far, as when an operator's operand is missing. The error names
    // the character before the position, or a space at the start of the text.
    if (FLastOperand < 0) {
        char16_t ch = FPos > 0 && FPos - 1 < FLength ? FText[size_t(FPos - 1)] : u' ';
        RaiseUnexpected(ch, FPos);
    }
    int32_t current = ClassOfId(FBuilder->GetItem(FLastOperand)->GetId());
    switch (wanted) {
    case ClassValue:
        if (st.IsArray && st.Level > 0) SetClass(FLastOperand, ClassArray);
        else if (!(keepArray && current == ClassArray)) SetClass(FLastOperand, ClassValue);
        break;
    case ClassRef:
        // A reference is left alone, and a value outside an array context is not turned into a
        // reference. Callers that insist on one check LastIsReference afterwards.
        if (st.IsArray && st.Level > 0 && current == ClassValue) SetClass(FLastOperand, ClassArray);
        break;
    default: SetClass(FLastOperand, ClassArray); break;
    }
}

bool TFormulaConvertTextToInternal::LastIsReference() const {
    if (FLastOperand < 0) return false;
    TBaseParsedToken* t = FBuilder->GetItem(FLastOperand);
    auto* fn = AsFunctionTokenOrNil(t);
    // What a user-defined call returns isn't known here, so it is accepted as a reference whatever
    // class its token has at the moment.
    if (fn && TokenIdBaseClass(t->GetId()) == 0x22 && fn->GetFunctionData()->Id == 255) return true;
    return ClassOfId(t->GetId()) == ClassRef;
}

// Follows LastIsReference, which also accepts user-defined calls of another class: the token 0x42
// of such a call becomes 0x22 here, so that the range or union operator gets a reference operand.
void TFormulaConvertTextToInternal::MakeLastReference() {
    if (FLastOperand < 0) return;
    TBaseParsedToken* t = FBuilder->GetItem(FLastOperand);
    if (AsFunctionTokenOrNil(t) && t->GetId() != 0x22) FBuilder->SetTokenIdAt(FLastOperand, 0x22, &FCache);
}

// ---- grammar ----

void TFormulaConvertTextToInternal::ParseFormula() {
    char16_t ch;
    TParseState st;
    if (PeekChar(ch) && ch == TFormulaMessages::TokenChar(9)) {
        st.IsArray = true;
        Advance();
    }
    if (!PeekChar(ch) || ch != TFormulaMessages::TokenChar(3))
        TbuMessages::RaiseError(TTbuErr::FormulaMustStartWithEquals, {FText});
    Advance();
    ParseExpression(st);
    // The outermost class comes from the caller. The fresh state keeps the array flag of st out of
    // it, so FResultClass alone decides.
    ConvertLastOperandClass(FResultClass, TParseState{}, false);
    if (st.IsArray) {
        if (!PeekChar(ch) || ch != TFormulaMessages::TokenChar(10))
            TbuMessages::RaiseError(TTbuErr::UnexpectedEndOfFormula, {FText});
        AdvanceIfNotAtEnd();
    }
    // The expression stops at the first character it can't continue with, so anything left over is
    // an error here.
    if (PeekChar(ch)) RaiseUnexpected(ch, FPos);
    // A rest on the whitespace stack means some reader pushed without emitting or discarding,
    // which is a mistake in the parser and not in the formula.
    if (FWhiteSpace.Count() != 0) TbuMessages::RaiseError(TTbuErr::InternalError);
}

void TFormulaConvertTextToInternal::ParseExpression(const TParseState& st) {
    // Parentheses and arguments re-enter ParseExpression, so its depth bounds the recursion of the
    // grammar. The guard's destructor lowers the count on exceptions as well.
    struct TDepthGuard {
        int32_t& Depth;
        ~TDepthGuard() { --Depth; }
    } guard{++FDepth};
    if (FDepth > MaxNesting) TbuMessages::RaiseError(TTbuErr::FormulaTooLong, {FText});
    ParseConcat(st);
    bool converted = false;
    char16_t ch;
    while (PeekNonSpace(ch) && (ch == u'=' || ch == u'<' || ch == u'>')) {
        // The left operand is converted only once an operator is really there. A lone A1 passes
        // through all the levels unchanged, and the caller can still use it as a reference.
        if (!converted) ConvertLastOperandClass(ClassValue, st, false);
        converted = true;
        PushWhitespace();
        int32_t id;
        char16_t next;
        bool two = false;
        // A second character is joined only if the pair is one of the three known ones. With any
        // other pair the first character is taken alone, and the second is then read as the start
        // of the right operand.
        if (PeekNextChar(next) && (next == u'=' || next == u'>')) {
            std::u16string pair{ch, next};
            if (pair == TFormulaMessages::TokenText(32)) id = 0x0C, two = true;
            else if (pair == TFormulaMessages::TokenText(30)) id = 0x0A, two = true;
            else if (pair == TFormulaMessages::TokenText(34)) id = 0x0E, two = true;
        }
        if (!two) id = ch == u'<' ? 0x09 : ch == u'=' ? 0x0B : 0x0D;
        Advance();
        if (two) Advance();
        ParseConcat(st);
        ConvertLastOperandClass(ClassValue, st, false);
        AddOperator(id);
    }
}

// One left-associative level. The loop adds the operator right after each right operand, so 10-4-3
// gives 10 4 - 3 -, and 2^3^2 is (2^3)^2. The whitespace before the operator is pushed ahead of
// that of the right operand, and so comes off the stack after it, with the operator token.
#define TABULO_BINARY_LEVEL(Name, Next, Test, IdOf)                                                                     \
    void TFormulaConvertTextToInternal::Name(const TParseState& st) {                                                  \
        Next(st);                                                                                                       \
        bool converted = false;                                                                                         \
        char16_t ch;                                                                                                    \
        while (PeekNonSpace(ch) && (Test)) {                                                                            \
            if (!converted) ConvertLastOperandClass(ClassValue, st, false);                                             \
            converted = true;                                                                                           \
            PushWhitespace();                                                                                           \
            int32_t id = (IdOf);                                                                                        \
            Advance();                                                                                                  \
            Next(st);                                                                                                   \
            ConvertLastOperandClass(ClassValue, st, false);                                                             \
            AddOperator(id);                                                                                            \
        }                                                                                                               \
    }

// The order of the chain is the precedence, loosest first: 1+2*3&4 gives 1 2 3 * + 4 &. Signs are
// read below the power level, so -2^2 is (-2)^2.
TABULO_BINARY_LEVEL(ParseConcat, ParseAdditive, ch == u'&', 0x08)
TABULO_BINARY_LEVEL(ParseAdditive, ParseMultiplicative, ch == u'+' || ch == u'-', ch == u'+' ? 0x03 : 0x04)
TABULO_BINARY_LEVEL(ParseMultiplicative, ParsePower, ch == u'*' || ch == u'/', ch == u'*' ? 0x05 : 0x06)
TABULO_BINARY_LEVEL(ParsePower, ParsePercent, ch == u'^', 0x07)
#undef TABULO_BINARY_LEVEL

void TFormulaConvertTextToInternal::ParsePercent(const TParseState& st) {
    ParseUnary(st);
    char16_t ch;
    // A loop, because the sign can be repeated: 5%% adds two percent tokens. A leading minus is
    // applied before it, so -5% gives 5, 0x13, 0x14.
    while (PeekNonSpace(ch) && ch == u'%') {
        ConvertLastOperandClass(ClassValue, st, false);
        PushWhitespace();
        Advance();
        AddOperator(0x14);
    }
}

// Signs are collected in a loop and not by recursion, so a long run of them doesn't deepen the
// call stack. Each sign leaves its own whitespace on the stack.
void TFormulaConvertTextToInternal::ParseUnary(const TParseState& st) {
    std::u16string signs;
    for (;;) {
        char16_t next;
        if (!PeekNonSpace(next)) TbuMessages::RaiseError(TTbuErr::UnexpectedEndOfFormula, {FText});
        int32_t save = FPos;
        PushWhitespace();
        char16_t ch;
        if (PeekChar(ch) && (ch == u'+' || ch == u'-')) {
            signs += ch;
            Advance();
            continue;
        }
        // What follows is not a sign, so its whitespace is handed back and the position restored;
        // ParseFactor pushes the same whitespace again for the operand.
        DiscardWhitespace(save);
        break;
    }
    ParseUnion(st);
    if (signs.empty()) return;
    ConvertLastOperandClass(ClassValue, st, false);
    // The sign nearest the operand applies first, so they are added from the last: -+5 gives 5,
    // 0x12, 0x13. This order also matches the whitespace stack, where the last sign's entry is on
    // top.
    for (size_t i = signs.size(); i-- > 0;) AddOperator(signs[i] == u'-' ? 0x13 : 0x12);
}

void TFormulaConvertTextToInternal::ParseUnion(const TParseState& st) {
    ParseIntersection(st);
    char16_t ch;
    // Within function arguments a comma separates arguments, so it is a union only outside them or
    // inside their own parentheses, as in SUM((A1,B1)). Plain ranges such as A1:B2 are normally
    // read whole by TryParseReference; the colon gets here when a side is a call or a name.
    while (PeekNonSpace(ch) && ((ch == u',' && !st.InArgs) || ch == u':')) {
        int32_t id = ch == u',' ? 0x10 : 0x11;
        ConvertLastOperandClass(ClassRef, st, false);
        if (!LastIsReference()) RaiseUnexpected(ch, FPos);
        MakeLastReference();
        PushWhitespace();
        Advance();
        ParseIntersection(st);
        ConvertLastOperandClass(ClassRef, st, false);
        if (!LastIsReference()) RaiseUnexpected(ch, FPos);
        MakeLastReference();
        AddOperator(id);
    }
}

void TFormulaConvertTextToInternal::ParseIntersection(const TParseState& st) {
    ParseFactor(st);
    for (;;) {
        char16_t ch;
        // A space is an operator only between references. After any other operand it is left in
        // place as plain whitespace.
        if (!PeekChar(ch) || ch != u' ' || !LastIsReference()) return;
        int32_t i = FPos;
        while (i < FLength && FText[size_t(i)] == u' ') ++i;
        if (i >= FLength) return;
        char16_t next = FText[size_t(i)];
        // The next character must be able to start a reference. In "A1 +B1" it is a plus sign, so
        // the space is ordinary whitespace and the plus is read by an outer level.
        if (!(IsNameChar(next) || next == u'#' || next == u'\'' || next == u'(' || next == u'[' || next == u'$'))
            return;
        ConvertLastOperandClass(ClassRef, st, false);
        // One space is the operator itself; only the others are kept as whitespace before it.
        Advance();
        PushWhitespace();
        ParseFactor(st);
        ConvertLastOperandClass(ClassRef, st, false);
        AddOperator(0x0F);
    }
}

void TFormulaConvertTextToInternal::ParseFactor(const TParseState& st) {
    char16_t ch;
    if (!PeekNonSpace(ch)) TbuMessages::RaiseError(TTbuErr::UnexpectedEndOfFormula, {FText});
    // The position before the whitespace, needed below to recognise an empty argument and to go
    // back to it.
    int32_t start = FPos;
    PushWhitespace();
    PeekChar(ch);
    if (ch == TFormulaMessages::TokenChar(11)) {
        Advance();
        // Inside parentheses a comma is a union again, even when they stand in an argument list.
        ParseExpression(st.WithInArgs(false));
        PushWhitespace();
        if (!PeekChar(ch) || ch != TFormulaMessages::TokenChar(12))
            TbuMessages::RaiseError(TTbuErr::MissingParenthesis, {FText});
        // Two whitespace entries are open here. This emits the one before the closing parenthesis;
        // AddToken below takes the one from before the opening one.
        EmitWhitespace();
        Advance();
        AddToken(SharedToken(TParenToken::Instance()));
        return;
    }
    if (ch == u'"') {
        std::u16string s = ParseStringText();
        AddToken(TParsedTokenPtr(new TStrDataToken(std::move(s), FText, FWorkbook.LimitFormulaStrings())));
        return;
    }
    if (ch == TFormulaMessages::TokenChar(9)) {
        TFormulaValueArray2 values = ParseArrayValues();
        TArrayDataToken* t = FCache.AddArrayToken(std::make_unique<TArrayDataToken>(PtgWithClass(0x20, ClassArray), values));
        AddToken(SharedToken(t));
        return;
    }
    if (ch == u'#') {
        int32_t code = ParseErrorCode();
        // #REF! becomes a reference token and not an error constant, so it can still stand where a
        // reference is required.
        if (code == fe_REF) AddRefErr();
        else AddToken(TParsedTokenPtr(new TErrDataToken(code)));
        return;
    }
    if (IsLetter(ch) || ch == u'_' || ch == u'\\' || IsDigit(ch) || ch == u'.' ||
        (ch == u'!' && FMacroSheetMode && FFileReading)) {
        ParseIdentifier(st);
        return;
    }
    if (ch == u'$') {
        // A failed attempt restores the position, so the word after it is read again from the "$"
        // for the message.
        if (!TryParseReference(nullptr)) {
            TParseNumState ns;
            int32_t colon;
            std::u16string w = ReadWord(ns, colon);
            TbuMessages::RaiseError(TTbuErr::UnexpectedIdentifier, {AsciiUpperCase(w), FText});
        }
        return;
    }
    if (ch == u'\'') {
        std::u16string sheet = ReadQuotedText();
        if (PeekChar(ch) && ch == u'!') {
            Advance();
            ParseSheetQualified(sheet, st);
        } else {
            AddExternName(nullptr, sheet);
        }
        return;
    }
    if (ch == u'[') {
        ParseBracket(st);
        return;
    }
    // An empty argument: nothing is added and the position goes back to where it was.
    // ParseFunctionCall recognises it by exactly that, an unchanged position and token count.
    if ((ch == u')' || ch == u',') && st.InArgs && start > 0) {
        char16_t before = FText[size_t(start - 1)];
        if (before == u'(' || before == u',') {
            DiscardWhitespace(start);
            return;
        }
    }
    RaiseUnexpected(ch, FPos + 1);
}

// Tries the meanings of a word in a fixed order: call, sheet prefix, reference, table, number,
// boolean, name. The reference comes before the number so that 1:3 is read as whole rows and not
// as the number 1.
void TFormulaConvertTextToInternal::ParseIdentifier(const TParseState& st) {
    int32_t start = FPos;
    TParseNumState ns;
    int32_t colonPos;
    std::u16string word = ReadWord(ns, colonPos);
    std::u16string upper = AsciiUpperCase(word);
    char16_t next = 0;
    bool hasNext = PeekChar(next);
    // With a colon in the word, the "(" belongs to the part after it, as in A1:INDEX(...). The
    // left side is then read alone and ParseUnion handles the colon.
    if (hasNext && next == u'(' && colonPos < 0) {
        ParseFunctionCall(nullptr, upper, word, st);
        return;
    }
    if (hasNext && next == u'!') {
        Advance();
        ParseSheetQualified(upper, st);
        return;
    }
    int32_t wordEnd = FPos;
    FPos = start;
    if (TryParseReference(nullptr)) return;
    FPos = wordEnd;
    if (hasNext && next == u'[' && !LooksLikeCellReference(word)) {
        ParseTableReference(nullptr, word);
        return;
    }
    if (ns.WasNumber) {
        double v;
        if (TryNumber(word, v)) {
            AddNumber(v);
            return;
        }
    }
    bool b;
    if (IsBooleanWord(word, b)) {
        AddToken(TParsedTokenPtr(new TBoolDataToken(b)));
        return;
    }
    std::u16string name = word;
    // colonPos is one past the colon. For abc:A1 starting at 1 the colon is at 4 and colonPos is
    // 5, so the name gets 5 - 1 - 1 = 3 characters and reading resumes at the colon, which
    // ParseUnion takes as the range operator.
    if (colonPos >= 0) {
        FPos = colonPos - 1;
        name = word.substr(0, size_t(colonPos - 1 - start));
    }
    // Built-in names are kept as their one-character codes.
    const std::u16string written = name;
    const int32_t builtIn = BuiltInNameCode(name);
    if (builtIn >= 0) name = std::u16string(1, static_cast<char16_t>(builtIn));
    int32_t index = FWorkbook.FindName(name, FSheetIndex);
    // An unknown name is created only in the lenient modes, and only if its text could be a name.
    // Otherwise the index stays negative and the error reports the spelling written, since name
    // may by now hold only a built-in code.
    if (index < 0 && (FFileReading || FExternNameMode || FWorkbook.AllowUnknownNames()) && !name.empty() &&
        !IsDigit(name[0]) && !IsBuiltInName(name) && IsValidNameLength(name))
        index = FWorkbook.AddName(name);
    if (index < 0) TbuMessages::RaiseError(TTbuErr::UnexpectedIdentifier, {AsciiUpperCase(written), FText});
    AddName(index);
}

void TFormulaConvertTextToInternal::ParseFunctionCall(const std::u16string* bookPrefix, std::u16string name,
                                                      const std::u16string& written, const TParseState& st) {
    bool allowUnknown = FFileReading || FWorkbook.AllowUnknownNames();
    std::u16string writtenName = written;
    static const std::u16string_view xlfn = u"_xlfn.";
    // Only files carry the prefix. It is removed from both spellings, so the function table and
    // the workbook's own functions are searched with the bare name.
    if (FFileReading && StartsWithNoCase(name, xlfn)) {
        name.erase(0, xlfn.size());
        writtenName.erase(0, std::min(writtenName.size(), xlfn.size()));
    }
    const TCellFunctionData* data = FindFunctionByName(name);
    int32_t argCount = 0;
    if (!data && !name.empty()) {
        // A function registered with the workbook is called by its registered spelling, where it
        // is registered; one that is not is taken for a macro of this workbook when written by
        // hand and for an add-in when a file calls it.
        std::u16string registered;
        bool inside = !FFileReading;
        const bool found = FWorkbook.FindUserFunction(writtenName, registered, inside);
        if (found || allowUnknown) data = TryGetFunctionById(255);
        if (data) {
            const std::u16string& functionName = found ? registered : writtenName;
            // The call's first operand names the function.
            PushWhitespace();
            if (bookPrefix) {
                AddExternName(bookPrefix, functionName);
            } else if (!inside) {
                int32_t es = -1, idx = -1;
                FWorkbook.AddInFunction(functionName, es, idx);
                AddNameX(es, idx);
            } else {
                AddName(FWorkbook.FindOrAddAddInFunction(functionName, false));
            }
            // The name counts as an operand of the token but not as an argument, so it is kept
            // apart from args: MyFn(1,2) is checked with 2 and stored with 3.
            argCount = 1;
        }
    }
    if (!data) TbuMessages::RaiseError(TTbuErr::FunctionNotFound, {name, FText});
    // The binary format writes such a call as a user-defined one whose first operand is this name,
    // so the workbook must already have the name by the time the formula is converted.
    if (data->FutureInXls) FWorkbook.AddFutureFunctionName(data->GetFutureName());

    Advance(); // "("
    bool arrayMet = false;
    int32_t args = 0;
    char16_t ch;
    for (;;) {
        TParseState argState = st.WithInArgs(true).Deeper();
        TFmReturnType wanted = data->GetParamClass(args);
        if (wanted == frArray) arrayMet = true;
        // Once a parameter wants an array, the arguments after it are parsed in an array context
        // too.
        if (arrayMet) argState.IsArray = true;
        int32_t before = FPos;
        int32_t countBefore = FBuilder->Count();
        ParseExpression(argState);
        if (AtEnd()) TbuMessages::RaiseError(TTbuErr::MissingParenthesis, {FText});
        // Nothing was read, so the argument is empty. F(,) gives two missing arguments, the first
        // because a comma follows and the second because args is already 1. F() gives none, and
        // only its whitespace is kept.
        if (FPos == before && FBuilder->Count() == countBefore) {
            PushWhitespace();
            if (AtEnd()) TbuMessages::RaiseError(TTbuErr::MissingParenthesis, {FText});
            if (args > 0 || (PeekChar(ch) && ch == u',')) {
                MakeWhitespacePlain();
                AddToken(SharedToken(TMissingArgDataToken::Instance()));
                ++args;
            } else {
                EmitWhitespace();
            }
        } else {
            // The class the parameter wants is applied only now, when the whole argument has been
            // read and its last token is known. Macro-only functions let an operand that is
            // already an array stay one.
            ConvertLastOperandClass(wanted == frRef ? ClassRef : wanted == frArray ? ClassArray : ClassValue, argState,
                                    data->MacroOnly);
            ++args;
            PushWhitespace();
            if (AtEnd()) TbuMessages::RaiseError(TTbuErr::MissingParenthesis, {FText});
            EmitParenWhitespace();
        }
        if (!PeekChar(ch)) TbuMessages::RaiseError(TTbuErr::UnexpectedEndOfFormula, {FText});
        if (ch == u',') {
            Advance();
            if (AtEnd()) TbuMessages::RaiseError(TTbuErr::UnexpectedEndOfFormula, {FText});
            continue;
        }
        if (ch == u')') break;
        RaiseUnexpected(ch, FPos);
    }
    AdvanceIfNotAtEnd();
    // The count is checked before any token is looked up, so a call with too many arguments of a
    // fixed-count function is a syntax error and never reaches the cache under a foreign key.
    if (data->Id != 255 && (args < data->MinArgCount || args > data->GetMaxArgCount()))
        TbuMessages::RaiseError(TTbuErr::InvalidParameterCount,
                                {data->Name, data->MinArgCount, data->GetMaxArgCount(), args});
    AddFunction(*data, args + argCount);
}

bool TFormulaConvertTextToInternal::InLimits(const TScannedAddress& a) const {
    return a.Row >= 1 && a.Row <= FMaxRow && a.Col >= 1 && a.Col <= FMaxCol;
}

// Keeps the start of a longer word from being taken for a cell. A1 followed by a name character is
// no reference, and after a sheet prefix a dot rules it out as well.
bool TFormulaConvertTextToInternal::ReferenceEnds(bool sheetQualified) const {
    char16_t ch;
    if (!PeekChar(ch)) return true;
    if (IsNameChar(ch)) return false;
    if (sheetQualified && ch == u'.') return false;
    return true;
}

// On failure no token has been added and the position is back at the start, so callers can go on
// to try another meaning of the same text.
bool TFormulaConvertTextToInternal::TryParseReference(const std::u16string* sheet) {
    int32_t start = FPos;
    TScannedAddress a = ParseCellAddress();
    auto fail = [&] {
        FPos = start;
        return false;
    };
    if (a.IsRefError || a.Row < 0) return fail();
    if (!a.RowMissing && !a.ColMissing && !InLimits(a)) return fail();
    // In R1C1 notation a row or column alone is a complete reference: R3 is row 3 from column 1 to
    // FMaxCol. The copy for the second corner is made before the missing part is filled in.
    if (FR1C1 && (a.RowMissing != a.ColMissing)) {
        if (!ReferenceEnds(sheet != nullptr)) return fail();
        TScannedAddress b = a;
        if (a.ColMissing) {
            if (a.Row < 1 || a.Row > FMaxRow) return fail();
            a.Col = 1;
            b.Col = FMaxCol;
        } else {
            if (a.Col < 1 || a.Col > FMaxCol) return fail();
            a.Row = 1;
            b.Row = FMaxRow;
        }
        if (sheet) AddArea3d(*sheet, a, b);
        else AddArea(a, b);
        return true;
    }
    char16_t ch;
    if (a.Present() && PeekChar(ch) && ch == u':') {
        int32_t colon = FPos;
        Advance();
        TScannedAddress b = ParseCellAddress();
        bool ok = !b.IsRefError && b.Row >= 0 && b.Present();
        // Both corners must lack the same part: 3:5 becomes rows 3 to 5 over all columns, and A:C
        // all rows of three columns. A mixed pair such as A1:B is not taken as an area.
        if (ok && a.ColMissing && b.ColMissing && !a.RowMissing && !b.RowMissing) {
            a.Col = 1;
            b.Col = FMaxCol;
        } else if (ok && a.RowMissing && b.RowMissing && !a.ColMissing && !b.ColMissing) {
            a.Row = 1;
            b.Row = FMaxRow;
        } else if (ok && (a.RowMissing || a.ColMissing || b.RowMissing || b.ColMissing)) {
            ok = false;
        }
        if (ok && InLimits(a) && InLimits(b) && ReferenceEnds(sheet != nullptr)) {
            if (sheet) AddArea3d(*sheet, a, b);
            else AddArea(a, b);
            return true;
        }
        // The second corner didn't fit, so only the first is kept and the colon is left for
        // ParseUnion, as in A1:INDEX(...). The missing flags are still set after the filling
        // above, so a lone row or column fails on the next line.
        FPos = colon;
    }
    if (a.RowMissing || a.ColMissing) return fail();
    if (!ReferenceEnds(sheet != nullptr)) return fail();
    if (sheet) AddRef3d(*sheet, a);
    else AddRef(a);
    return true;
}

void TFormulaConvertTextToInternal::ParseSheetQualified(const std::u16string& sheet, const TParseState& st) {
    char16_t ch;
    // After a sheet prefix the only error value accepted is #REF!. For any other the position
    // returns to the "#" before the error is raised.
    if (PeekChar(ch) && ch == u'#') {
        int32_t save = FPos;
        TScannedAddress a = ParseCellAddress();
        if (a.IsRefError) {
            AddRef3dErr(sheet);
            return;
        }
        FPos = save;
        RaiseUnexpectedAtPos();
    }
    int32_t start = FPos;
    std::u16string word = ScanWord();
    if (!word.empty() && PeekChar(ch) && ch == u'(') {
        ParseFunctionCall(&sheet, AsciiUpperCase(word), word, st);
        return;
    }
    // The word was scanned only to look for a call. The reference is tried from its start, and an
    // empty word is no error until that has failed.
    int32_t wordEnd = FPos;
    FPos = start;
    if (TryParseReference(&sheet)) return;
    FPos = wordEnd;
    if (!word.empty() && PeekChar(ch) && ch == u'[' && !LooksLikeCellReference(word)) {
        ParseTableReference(&sheet, word);
        return;
    }
    if (word.empty()) {
        if (PeekChar(ch) && ch == u'\'') {
            std::u16string quoted = ReadQuotedText();
            AddExternName(&sheet, quoted);
            return;
        }
        RaiseUnexpectedAtPos();
    }
    // What is neither call, reference nor table is taken for a name in the given sheet or book;
    // AddExternName raises the error if it can't be resolved.
    AddExternName(&sheet, word);
}

void TFormulaConvertTextToInternal::ParseBracket(const TParseState& st) {
    std::u16string text = ReadBracketText();
    char16_t ch;
    // A name character or "!" after the bracket means a book prefix, as in [Book.xlsx]Sheet1!A1.
    if (!PeekChar(ch) || !(IsNameChar(ch) || ch == u'!')) {
        // A structured reference without a table name: the table at the formula's cell.
        std::u16string table = FWorkbook.GetTableNameAtCell(FSheetIndex, FBaseRow + 1, FBaseCol + 1);
        // A file's reference is accepted even when no table is found at the cell. A hand-written
        // one without a table goes on as a book prefix, which needs a "!" further on. The text
        // still has its brackets, and the substr call removes them.
        if (FFileReading || !table.empty()) {
            AddStructRef(-1, std::move(table), std::u16string_view(text).substr(1, text.size() - 2));
            return;
        }
    }
    // The sheet part is appended with the brackets kept, so ParseSheetQualified receives
    // [Book.xlsx]Sheet1 as one prefix.
    while (PeekChar(ch) && ch != u'!') {
        text += ch;
        Advance();
    }
    if (!PeekChar(ch)) TbuMessages::RaiseError(TTbuErr::UnterminatedString, {FText});
    Advance();
    ParseSheetQualified(text, st);
}

} // namespace tabulo
