// Formulas as public tokens, names by index and sheet references by name, for callers that build
// or inspect formulas without writing their text.
#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

// ---- cells ----

TTokenListPtr TXlsFile::GetFormulaTokens(int32_t sheet, int32_t row, int32_t col) {
    CheckFileOpen();
    CheckRowAndCol(row, col);
    CheckSheet(sheet);
    // Rows and columns are 1-based in this interface and 0-based in the cell list, so cell (5, 2)
    // is looked up as (4, 1). A sheet without a cell list and a cell without tokens both end at
    // the new list returned below, so neither counts as an error.
    TCellList* cells = CellsOf(sheet);
    TParsedTokenList* tokens = cells ? cells->GetFormulaTokens(row - 1, col - 1) : nullptr;
    if (!tokens) return CreateTokenList();
    return TFormulaConverterInternalToToken::Convert(*this, *tokens);
}

// Parses the text into internal tokens and converts those to public ones, the same last step as in
// GetFormulaTokens. No cell is written; the sheet is handed to the parser as context.
TTokenListPtr TXlsFile::ConvertFormulaTextToTokens(int32_t sheet, std::u16string_view formula) {
    CheckFileOpen();
    CheckSheet(sheet);
    auto parser = TFormulaConvertTextToInternal::Create(*this, sheet, std::u16string(formula));
    // The reference style has to be chosen before Parse runs, because the same text can be a cell
    // reference in one style and something else in the other.
    if (FormulaReferenceStyle == 1) parser->SetR1C1(true);
    parser->Parse();
    std::unique_ptr<TParsedTokenList> parsed = parser->GetParsedTokens();
    return TFormulaConverterInternalToToken::Convert(*this, *parsed);
}

void TXlsFile::SetFormulaTokens(int32_t sheet, int32_t row, int32_t col, const TTokenList& tokens) {
    CheckFileOpen();
    CheckRowAndCol(row, col);
    CheckSheet(sheet);
    TCellList* cells = CellsOf(sheet);
    // Reading treats a sheet without cells as having no formula, but a write has nowhere to go, so
    // it raises.
    if (!cells) XlsMessages::RaiseError(TXlsErr::InternalError);
    // Converted before the cell changes: tokens that do not convert leave it as it was.
    std::unique_ptr<TParsedTokenList> parsed = TFormulaConverterTokenToInternal::Convert(*this, tokens);
    // Set after the conversion has succeeded, so a token list that is refused does not mark the
    // workbook for recalculation either.
    FNeedsRecalc = true;
    cells->SetFormulaRecord(row - 1, col - 1, -1,
                            TFormulaRecord::CreateFromTokens(row - 1, col - 1, std::move(parsed), TSingleFormulaValue()));
}

// The reverse of ConvertFormulaTextToTokens: public tokens become internal ones, which are then
// written as text in the current reference style. There is no sheet parameter, so the cells given
// to the text writer are those of the active sheet.
std::u16string TXlsFile::ConvertTokensToFormulaText(const TTokenList& tokens) {
    CheckFileOpen();
    std::unique_ptr<TParsedTokenList> parsed = TFormulaConverterTokenToInternal::Convert(*this, tokens);
    TFormulaTextOptions o;
    o.Workbook = this;
    o.R1C1 = FormulaReferenceStyle == 1;
    o.Cells = CellsOf(FActiveSheet);
    return TFormulaConvertInternalToText::TokensToText(*parsed, o);
}

// ---- names ----

const TParsedTokenList* TXlsFile::GetNameFormulaTokens(int32_t index, std::u16string& name, bool& invalid,
                                                       bool& addIn) {
    CheckWorkbookLoaded();
    // The outputs are reset first, so every return below leaves them defined. A null result has to
    // be read together with the two flags.
    invalid = false;
    addIn = false;
    name.clear();
    const TNameRecordList& names = Globals().Names;
    // The index is 1-based here, and a slot of the list may be null. Both an index out of range
    // and an empty slot are reported through the flag, without raising.
    if (index < 1 || index > names.Count() || !names[index - 1]) {
        invalid = true;
        return nullptr;
    }
    const TNameRecord& r = *names[index - 1];
    name = r.GetName();
    if (r.IsAddInFunction()) {
        addIn = true;
        return nullptr;
    }
    // The record keeps ownership of the tokens. The pointer must not be held across a redefinition
    // of the name, since AddNameFromText replaces the token list of an existing record.
    return r.Tokens.get();
}

const TParsedTokenList* TXlsFile::GetExternNameFormulaTokens(int32_t externSheet, int32_t nameIndex, bool& invalid,
                                                             bool& external, int32_t& supBook, std::u16string& name,
                                                             std::u16string& book) {
    CheckWorkbookLoaded();
    invalid = false;
    external = false;
    supBook = -1;
    name.clear();
    book.clear();
    TReferences& refs = Globals().References;
    if (externSheet < 0 || externSheet >= refs.ExternRefCount()) {
        invalid = true;
        return nullptr;
    }
    const TExternRef& ref = refs.ExternRef(externSheet);
    supBook = ref.SupBook;
    if (refs.IsLocalSupBook(ref.SupBook)) {
        bool addIn = false;
        // The name index is 0-based in this method and 1-based in GetNameFormulaTokens, hence the
        // + 1: index 0 asks for name 1. The add-in flag stays in this scope, so a local add-in
        // name comes back as null with its name filled in and no flag set.
        return GetNameFormulaTokens(nameIndex + 1, name, invalid, addIn);
    }
    // Names of another book have no tokens to return. The caller gets the name, the book and a
    // null result, and add-in names are told apart by external staying false.
    external = !refs.IsAddInSheetRef(externSheet);
    const TSupBookRecord& sb = refs.SupBook(ref.SupBook);
    if (nameIndex < 0 || size_t(nameIndex) >= sb.ExternNames.size()) {
        invalid = true;
        return nullptr;
    }
    name = sb.ExternNames[size_t(nameIndex)]->Name();
    book = sb.GetFileName();
    return nullptr;
}

namespace {

// The one token that carries a name's value, past the parentheses and whitespace around it.
const TBaseParsedToken* SoleOperand(const TParsedTokenList& tokens) {
    const TBaseParsedToken* found = nullptr;
    for (const TParsedTokenPtr& t : tokens.Tokens()) {
        const int32_t id = t->GetId();
        // Attributes other than the SUM shortcut only describe the text or the calculation.
        if (id == 0x15 || (id == 0x19 && !AsFunctionTokenOrNil(t.get()))) continue;
        // A second token means the definition is an expression, not a plain value. For 1+2 the
        // tokens are 1, 2 and the operator, so the scan gives up at the 2; for (5) the parenthesis
        // is skipped and the 5 is returned.
        if (found) return nullptr;
        found = t.get();
    }
    return found;
}

} // namespace

// Handles names that stand for one constant or one absolute single-cell reference. Constants are
// returned directly; references set sheet, row and col and go on to the cell read at the end.
// Other definitions raise an error carrying their formula text.
TCellValue TXlsFile::EvaluateName(int32_t index, std::u16string_view sheetName) {
    std::u16string name;
    bool invalid = false, addIn = false;
    const TParsedTokenList* tokens = GetNameFormulaTokens(index, name, invalid, addIn);
    if (invalid || addIn || !tokens || tokens->IsEmpty()) return TCellValue::FromError(fe_NA);
    const TBaseParsedToken* t = SoleOperand(*tokens);
    // These start values mean that no cell was found. A case that cannot resolve its reference
    // just leaves them alone and falls through to the error below.
    int32_t sheet = 0, row = -1, col = -1;
    if (t) {
        switch (t->GetBaseId()) {
        case 0x17: return TCellValue(static_cast<const TStrDataToken*>(t)->Value);
        case 0x1C: return TCellValue::FromError(static_cast<const TErrDataToken*>(t)->ErrorCode);
        case 0x1D: return TCellValue(static_cast<const TBoolDataToken*>(t)->Value);
        case 0x1E: return TCellValue(static_cast<double>(static_cast<const TIntDataToken*>(t)->Value));
        case 0x1F: return TCellValue(static_cast<const TNumDataToken*>(t)->Value);
        case 0x2A:
        case 0x2B:
        case 0x3C:
        case 0x3D: return TCellValue::FromError(fe_REF);
        case 0x24:
            // A relative reference depends on the cell that uses the name, and no such cell is
            // known here, so it is left unresolved.
            if (auto* r = dynamic_cast<const TRefToken*>(t); r && !r->IsRelativeMode()) {
                sheet = sheetName.empty() ? FActiveSheet : GetSheetIndex(sheetName, true);
                row = r->Row;
                col = r->Col;
            }
            break;
        case 0x3A:
            if (auto* r = dynamic_cast<const TRef3dToken*>(t); r && !r->IsRelativeMode()) {
                const TReferences& refs = Globals().References;
                int32_t first = -1, last = -1;
                if (r->ExternSheet >= 0 && r->ExternSheet < refs.ExternRefCount() && refs.IsLocalSheet(r->ExternSheet)) {
                    refs.GetSheetRange(r->ExternSheet, first, last);
                    // The range must cover exactly one sheet of this workbook. Its bounds are
                    // 0-based while sheet is 1-based: first = last = 2 selects sheet 3, and a
                    // range from 0 to 2 ends in the error.
                    if (first == last && first >= 0 && first < SheetCount()) {
                        sheet = first + 1;
                        row = r->Row;
                        col = r->Col;
                    }
                }
            }
            break;
        default: break;
        }
    }
    if (sheet < 1 || row < 0 || col < 0) {
        TFormulaTextOptions o;
        o.Workbook = this;
        TParsedTokenList& list = const_cast<TParsedTokenList&>(*tokens);
        TbuMessages::RaiseError(TTbuErr::FormulaCantBeEvaluated, {TFormulaConvertInternalToText::TokensToText(list, o)});
    }
    int32_t xf = -1;
    TCellValue v = GetCellValueOnSheet(sheet, row + 1, col + 1, xf);
    // A formula cell gives its result, not the formula, so the caller receives a plain value in
    // either case.
    return v.IsFormula() ? TCellValue::FromSingleFormulaValue(v.FormulaResult) : v;
}

TNameRecordList& TXlsFile::GetNameList() {
    CheckWorkbookLoaded();
    return Globals().Names;
}

int32_t TXlsFile::AddNameFromText(std::u16string_view name, int32_t scopeSheet, int32_t optionFlags) {
    // The blank definition has no tokens: the formula parser defines names this way before it
    // knows what they stand for.
    TNameRecordList& names = Globals().Names;
    // The scope is 1-based for callers and 0-based in the records, so 0 becomes -1, the
    // workbook-wide scope. A name already defined in that scope is reset in place and keeps its
    // index.
    const int32_t existing = names.FindNameIndex(scopeSheet - 1, name);
    if (existing >= 0 && names[existing]) {
        TNameRecord& r = *names[existing];
        r.Options = optionFlags;
        r.Tokens = std::make_unique<TParsedTokenList>();
        return existing;
    }
    names.Add(TNameRecord::CreateFromValues(NameRecordId, u"", u"", u"", u"", u"", scopeSheet - 1, u"",
                                            std::u16string(name), optionFlags, nullptr));
    // Both returns of this method are 0-based, while GetNameFormulaTokens and EvaluateName count
    // names from 1.
    return names.Count() - 1;
}

// ---- linked books ----

namespace {

// The SUPBOOK of the 1-based external book: the self reference is not counted.
int32_t LinkSupBook(const TReferences& refs, int32_t index) {
    // With three books and the self reference at 1, count is 2: index 1 gives position 0, and
    // index 2 gives position 1, which is moved past the self reference to 2. A negative self index
    // means that nothing is skipped.
    const int32_t self = refs.SelfReferenceIndex();
    const int32_t count = refs.SupBookCount() - (self >= 0 && self < refs.SupBookCount() ? 1 : 0);
    tabulo::CheckRange(index, 1, count, TbuParam::Index);
    const int32_t position = index - 1;
    return self >= 0 && position >= self ? position + 1 : position;
}

} // namespace

std::u16string TXlsFile::GetLinkFileName(int32_t index) {
    CheckWorkbookLoaded();
    const TReferences& refs = Globals().References;
    return refs.SupBook(LinkSupBook(refs, index)).GetFileName();
}

void TXlsFile::SetLinkFileName(int32_t index, std::u16string_view fileName) {
    CheckWorkbookLoaded();
    TReferences& refs = Globals().References;
    // The references hand out their books read-only; this one is the workbook's own to change.
    const_cast<TSupBookRecord&>(refs.SupBook(LinkSupBook(refs, index))).SetLink(fileName);
}

// ---- IPublicTokenWorkbook ----

bool TXlsFile::TokenDates1904() { return Dates1904(); }

void TXlsFile::GetTokenSheetNames(int32_t externSheet, std::u16string& book, std::u16string& firstSheet,
                                  std::u16string& lastSheet) {
    bool isExternal = false;
    GetExternSheetDetails(externSheet, isExternal, book, firstSheet, lastSheet);
    if (!isExternal) book.clear();
}

bool TXlsFile::GetTokenName(int32_t nameIndex, std::u16string& name, std::u16string& scopeSheet) {
    const TNameRecordList& names = Globals().Names;
    if (nameIndex < 1 || nameIndex > names.Count())
        TbuMessages::RaiseError(TTbuErr::ParamOutOfRange, {u"NamedRangeIndex", nameIndex, int32_t(1), names.Count()});
    const TNameRecord* r = names[nameIndex - 1];
    // A record with no name, options or formula is a placeholder and is reported as absent, unlike
    // an index out of range, which raises.
    if (!r || (r->GetName().empty() && r->Options == 0 && !r->HasFormula())) return false;
    name = r->GetName();
    scopeSheet = r->SheetIndex >= 0 ? Globals().GetSheetName(r->SheetIndex) : std::u16string();
    return true;
}

void TXlsFile::GetTokenExternName(int32_t externSheet, int32_t nameIndex, std::u16string& name, std::u16string& sheet,
                                  std::u16string& book) {
    name.clear();
    sheet.clear();
    book.clear();
    const TReferences& refs = Globals().References;
    const TExternRef& ref = refs.ExternRef(externSheet);
    if (refs.IsLocalSupBook(ref.SupBook)) {
        // The index is passed on unchanged, because this method and GetTokenName both count from
        // 1. GetExternNameFormulaTokens counts from 0.
        if (!GetTokenName(nameIndex, name, sheet)) name.clear();
        return;
    }
    const TSupBookRecord& sb = refs.SupBook(ref.SupBook);
    if (nameIndex < 1 || size_t(nameIndex) > sb.ExternNames.size())
        XlsMessages::RaiseError(TXlsErr::PropertyIndexOutOfRange,
                                {nameIndex - 1, u"NameIndex", int32_t(0), int32_t(sb.ExternNames.size()) - 1});
    const TExternNameRecord& external = *sb.ExternNames[size_t(nameIndex - 1)];
    name = external.Name();
    // An add-in function is identified by its name alone, so sheet and book stay empty.
    if (refs.IsAddInSheetRef(externSheet)) return;
    book = sb.GetFileName();
    const int32_t s = external.SheetIndex();
    // The record's sheet index is 1-based, and 0 or less means the name belongs to the book as a
    // whole, which leaves sheet empty.
    if (s > 0) sheet = sb.GetSheetName(s - 1, &FSheetNames, &refs.Recovery);
}

void TXlsFile::GetTokenExternNameIndex(std::u16string_view book, std::u16string_view sheet, std::u16string_view name,
                                       int32_t& externSheet, int32_t& nameIndex) {
    TReferences& refs = Globals().References;
    // A DDE or OLE link is no book a new entry could name: its names go through the entry the
    // workbook has for it.
    for (int32_t i = 0; sheet.empty() && i < refs.ExternRefCount(); ++i) {
        // Only a reference without a sheet enters this loop. The link's file name is compared
        // without regard to ASCII case, and the first match wins.
        const int32_t supBook = refs.ExternRef(i).SupBook;
        const TSupBookRecord& sb = refs.SupBook(supBook);
        if (sb.Kind() != TSupBookKind::Link || !AsciiEqualsIgnoreCase(sb.GetFileName(), book)) continue;
        externSheet = i;
        nameIndex = refs.FindOrAddLinkItem(supBook, name);
        return;
    }
    externSheet = refs.AddExternSheetRefByName(book, sheet, sheet);
    nameIndex = refs.FindOrAddScopedExternName(externSheet, name);
}

bool TXlsFile::FindAddInName(std::u16string_view name, int32_t& externSheet, int32_t& nameIndex) {
    TReferences& refs = Globals().References;
    for (int32_t s = 0; s < refs.SupBookCount(); ++s) {
        if (!refs.IsAddInSupBook(s)) continue;
        for (const auto& external : refs.SupBook(s).ExternNames)
            if (external && AsciiEqualsIgnoreCase(external->Name(), name)) {
                // The match only proves that the workbook knows the function; AddAddInName
                // supplies the two indexes. When nothing matches they are left untouched, so
                // callers must test the result first.
                refs.AddAddInName(name, externSheet, nameIndex);
                return true;
            }
    }
    return false;
}

} // namespace tabulo
