/*
 * Writes the formula of one cell as a JSON value under the key "tokens". DumpFormulaTokens fetches
 * the token list first and then either reports a failed fetch as an error object or passes the
 * tokens in list order to Token. Token writes one object per token: a type name from TypeName,
 * then the fields of the token's concrete class, with literals going through Value. The helpers
 * share nothing but the writer, so the begin and end calls have to balance on each path.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpTokens.h"

#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

using dump::TJsonWriter;

// These strings are the vocabulary readers of the dump match on, so changing one changes the
// output format. A type without a case still yields a name, which keeps "type" present in its
// object.
const char* TypeName(TTokenType type) {
    switch (type) {
    case TTokenType::CellAddress: return "cellAddress";
    case TTokenType::RelativeCellAddress: return "relativeCellAddress";
    case TTokenType::CellRange: return "cellRange";
    case TTokenType::RelativeCellRange: return "relativeCellRange";
    case TTokenType::Function: return "function";
    case TTokenType::Operator: return "operator";
    case TTokenType::RangeOp: return "rangeOp";
    case TTokenType::Whitespace: return "whitespace";
    case TTokenType::Parenthesis: return "parenthesis";
    case TTokenType::Name: return "name";
    case TTokenType::Data: return "data";
    case TTokenType::DataArray: return "dataArray";
    case TTokenType::MissingArgument: return "missingArgument";
    case TTokenType::ReferenceError: return "referenceError";
    case TTokenType::StructuredReference: return "structuredReference";
    default: return "unsupported";
    }
}

// Booleans and errors both travel in Number: any nonzero number is true, and an error's number is
// cast to an integer to look up its text. Dates are written as their bare number and errors as
// plain strings, so the JSON alone does not tell them from numbers and texts. Other value types,
// such as an empty one, become null.
void Value(TJsonWriter& w, const TSingleFormulaValue& v) {
    switch (v.ValueType) {
    case fvNumber:
    case fvDateTime: w.Double(v.Number); return;
    case fvStringValue: w.String(v.StringValue); return;
    case fvBoolean: w.Bool(v.Number != 0); return;
    case fvError: w.String(TFormulaMessages::ErrorCodeText(static_cast<int32_t>(v.Number))); return;
    default: w.Null(); return;
    }
}

// The name comes from TokenType() but the fields come from the class found by the casts, so a new
// token kind needs an entry in TypeName and a branch here. A token that matches no branch is
// written with "type" alone.
void Token(TJsonWriter& w, const TToken& t) {
    w.BeginObject();
    w.AsciiKey("type", TypeName(t.TokenType()));
    // The first cast that succeeds decides the fields. A class derived from another one in this
    // chain would have to be tested before its base.
    if (auto* a = TokenAs<TTokenCellAddress>(&t)) {
        w.StringKey("externalFile", a->ExternalFile);
        w.StringKey("sheet", a->Address.Sheet);
        w.IntKey("row", a->Address.Row);
        w.IntKey("col", a->Address.Col);
        w.BoolKey("rowAbsolute", a->Address.RowAbsolute);
        w.BoolKey("colAbsolute", a->Address.ColAbsolute);
    } else if (auto* r = TokenAs<TTokenRelativeCellAddress>(&t)) {
        w.StringKey("externalFile", r->ExternalFile);
        w.StringKey("sheet", r->Sheet);
        w.IntKey("rowOffset", r->RowOffset);
        w.IntKey("colOffset", r->ColumnOffset);
    } else if (auto* g = TokenAs<TTokenCellRange>(&t)) {
        w.StringKey("externalFile", g->ExternalFile);
        w.StringKey("firstSheet", g->FirstSheet);
        w.StringKey("lastSheet", g->LastSheet);
        w.IntKey("firstRow", g->FirstRow);
        w.IntKey("firstCol", g->FirstColumn);
        w.IntKey("lastRow", g->LastRow);
        w.IntKey("lastCol", g->LastColumn);
        w.BoolKey("firstRowAbsolute", g->FirstRowAbsolute);
        w.BoolKey("firstColAbsolute", g->FirstColumnAbsolute);
        w.BoolKey("lastRowAbsolute", g->LastRowAbsolute);
        w.BoolKey("lastColAbsolute", g->LastColumnAbsolute);
    } else if (auto* rg = TokenAs<TTokenRelativeCellRange>(&t)) {
        w.StringKey("externalFile", rg->ExternalFile);
        w.StringKey("firstSheet", rg->FirstSheet);
        w.StringKey("lastSheet", rg->LastSheet);
        w.IntKey("firstRowOffset", rg->FirstRowOffset);
        w.IntKey("firstColOffset", rg->FirstColumnOffset);
        w.IntKey("lastRowOffset", rg->LastRowOffset);
        w.IntKey("lastColOffset", rg->LastColumnOffset);
    } else if (auto* f = TokenAs<TTokenFunction>(&t)) {
        w.StringKey("name", f->FunctionName);
        w.IntKey("argumentCount", f->ArgumentCount);
    } else if (auto* o = TokenAs<TTokenOperator>(&t)) {
        w.IntKey("operator", o->Operator);
    } else if (auto* ro = TokenAs<TTokenRangeOp>(&t)) {
        w.IntKey("rangeOp", static_cast<int32_t>(ro->RangeOp));
    } else if (auto* s = TokenAs<TTokenWhitespace>(&t)) {
        w.IntKey("count", s->WhitespaceCount);
        // Character and position are written as numbers, so renumbering their values changes the
        // dump.
        w.IntKey("character", static_cast<int32_t>(s->Character));
        w.IntKey("position", static_cast<int32_t>(s->Position));
    } else if (auto* n = TokenAs<TTokenName>(&t)) {
        w.StringKey("name", n->Name);
        w.StringKey("sheet", n->Sheet);
        w.StringKey("externalFile", n->ExternalFile);
    } else if (auto* d = TokenAs<TTokenData>(&t)) {
        w.Key("value");
        // Value takes a single value, so the token's data is reduced to one before it is written.
        Value(w, d->Data.ToSingleValue());
    } else if (auto* da = TokenAs<TTokenDataArray>(&t)) {
        w.Key("values");
        w.BeginArray();
        // The rows stay nested: a constant {1,2;3,4} comes out as [[1,2],[3,4]].
        for (const TFormulaValueRow& row : *da->Data) {
            w.BeginArray();
            for (const TSingleFormulaValue& v : row) Value(w, v);
            w.EndArray();
        }
        w.EndArray();
    } else if (auto* e = TokenAs<TTokenReferenceError>(&t)) {
        w.BoolKey("isArea", e->IsArea);
        w.BoolKey("is3D", e->Is3D);
    } else if (auto* sr = TokenAs<TTokenStructuredReference>(&t)) {
        w.StringKey("externalFile", sr->ExternalFile);
        w.StringKey("tableName", sr->TableName);
        w.IntKey("specifiers", sr->Specifiers);
        w.StringKey("firstColumnName", sr->FirstColumnName);
        w.StringKey("lastColumnName", sr->LastColumnName);
        w.BoolKey("spaceAfterComma", sr->SpaceAfterComma);
        w.BoolKey("outerSpaces", sr->OuterSpaces);
    }
    w.EndObject();
}

} // namespace

// The key is written before the fetch, so both outcomes must supply exactly one value after it:
// the array or the error object.
void DumpFormulaTokens(dump::TJsonWriter& w, TXlsFile& file, int32_t sheet, int32_t row, int32_t col) {
    w.Key("tokens");
    TTokenListPtr tokens;
    // The try block covers the fetch alone, while no array is open yet, so an error object can
    // still take the array's place. An exception thrown later, while tokens are being written,
    // goes on to the caller.
    try {
        tokens = file.GetFormulaTokens(sheet, row, col);
    } catch (const std::exception& e) {
        w.BeginObject();
        // The library's own exceptions carry their message as text ready for the writer. Other
        // standard exceptions give bytes, which are converted as UTF-8.
        const auto* te = dynamic_cast<const Exception*>(&e);
        w.StringKey("error", te ? te->Message() : FromUtf8(e.what()));
        w.EndObject();
        return;
    }
    w.BeginArray();
    // An empty list gives an empty array, which differs from the object written for an error.
    for (const auto& t : *tokens) Token(w, *t);
    w.EndArray();
}

} // namespace tabulo
