/*
 * Turns the XML text of a connections part into a list of data connections. ParseXlsxConnections
 * opens a stream reader over the text, finds the connection elements under the root and hands them
 * to ReadConnection, which fills a model object from the attributes and passes the known children
 * on to the smaller readers. These functions share one forward-moving reader: a function is
 * entered with the reader on its element, takes the attributes first and leaves the element
 * consumed, or its caller's loop would lose its place. Absent attributes take the default given at
 * the call, and unlisted words fall back to a fixed number.
 */
#include <memory>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Features/DataConnections.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPackageParts.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

std::unique_ptr<TDataConnectionDbProperties> ReadDbPr(TOpenXmlReader& r) {
    auto p = std::make_unique<TDataConnectionDbProperties>();
    p->Connection = r.GetAttribute(u"connection");
    p->Command = r.GetAttribute(u"command");
    p->ServerCommand = r.GetAttribute(u"serverCommand");
    // An absent commandType gives 2, so the model does not tell a file that leaves it out from one
    // that states 2.
    p->CommandType = r.GetAttributeAsInt64(u"commandType", 2);
    r.FinishElement();
    return p;
}

std::unique_ptr<TDataConnectionOlapProperties> ReadOlapPr(TOpenXmlReader& r) {
    auto p = std::make_unique<TDataConnectionOlapProperties>();
    // The defaults differ by attribute: the local refresh and the four server formatting flags are
    // on unless the file turns them off, while local and sendLocale are off unless it turns them
    // on.
    p->Local = r.GetAttributeAsBoolean(u"local", false);
    p->LocalConnection = r.GetAttribute(u"localConnection");
    p->LocalRefresh = r.GetAttributeAsBoolean(u"localRefresh", true);
    p->SendLocale = r.GetAttributeAsBoolean(u"sendLocale", false);
    p->RowDrillCount = r.GetAttributeAsInt64(u"rowDrillCount", 0);
    p->ServerFill = r.GetAttributeAsBoolean(u"serverFill", true);
    p->ServerNumberFormat = r.GetAttributeAsBoolean(u"serverNumberFormat", true);
    p->ServerFont = r.GetAttributeAsBoolean(u"serverFont", true);
    p->ServerFontColor = r.GetAttributeAsBoolean(u"serverFontColor", true);
    r.FinishElement();
    return p;
}

std::unique_ptr<TDataConnectionWebQueryProperties> ReadWebPr(TOpenXmlReader& r) {
    auto p = std::make_unique<TDataConnectionWebQueryProperties>();
    p->Xml = r.GetAttributeAsBoolean(u"xml", false);
    p->SourceData = r.GetAttributeAsBoolean(u"sourceData", false);
    p->ParsePre = r.GetAttributeAsBoolean(u"parsePre", false);
    p->Consecutive = r.GetAttributeAsBoolean(u"consecutive", false);
    p->FirstRow = r.GetAttributeAsBoolean(u"firstRow", false);
    p->Xl97 = r.GetAttributeAsBoolean(u"xl97", false);
    p->TextDates = r.GetAttributeAsBoolean(u"textDates", false);
    p->Xl2000 = r.GetAttributeAsBoolean(u"xl2000", false);
    p->Url = r.GetAttribute(u"url");
    p->Post = r.GetAttribute(u"post");
    p->HtmlTables = r.GetAttributeAsBoolean(u"htmlTables", false);
    const std::u16string format = r.GetAttribute(u"htmlFormat");
    // The word becomes a number, with 0 for "none" as well as for an absent or unlisted word.
    p->HtmlFormat = format == u"all" ? 2 : format == u"rtf" ? 1 : 0;
    p->EditPage = r.GetAttribute(u"editPage");
    // The child walk comes after the last attribute read, because it moves the reader off the
    // start tag that holds the attributes.
    ForEachNamedChild(r, u"tables", [&] {
        ForEachChildElement(r, [&] {
            const std::u16string_view name = r.GetElementName();
            // One entry is built per child and appended in file order: m gives an empty entry, s
            // one by name and x one by index, so a list may mix the three kinds.
            TDataConnectionTable t;
            if (name == u"m") t.Kind = TDataConnectionTableKind::Empty;
            else if (name == u"s") {
                t.Kind = TDataConnectionTableKind::Name;
                t.Name = r.GetAttribute(u"v");
            } else if (name == u"x") {
                t.Kind = TDataConnectionTableKind::Index;
                t.Index = r.GetAttributeAsInt64(u"v", 0);
            } else {
                // A child of another name adds no entry, but it still has to be consumed before
                // the callback returns so that the walk can go on to its sibling.
                r.FinishElement();
                return;
            }
            p->Tables.push_back(std::move(t));
            r.FinishElement();
        });
    });
    return p;
}

// Maps the file type word to the model's number. An absent attribute arrives as an empty string
// and gives 1, as does a word not listed here.
int32_t FileTypeOf(std::u16string_view t) {
    if (t == u"mac") return 0;
    if (t == u"dos") return 2;
    if (t == u"lin") return 3;
    if (t == u"other") return 4;
    return 1;
}

// The field type is the word's place in the list plus one: "text" gives 1, "MDY" 2 and "skip" 8.
// The order of the list is therefore part of the mapping, and the loop bound of 9 has to follow
// its length.
int32_t FieldTypeOf(std::u16string_view t) {
    static constexpr std::u16string_view Names[] = {u"text", u"MDY", u"DMY", u"YMD", u"MYD",
                                                    u"DYM",  u"YDM", u"skip", u"EMD"};
    for (int32_t i = 0; i < 9; ++i)
        if (t == Names[i]) return i + 1;
    // 0 is kept for an absent or unlisted type, which is why the listed words start at 1.
    return 0;
}

std::unique_ptr<TDataConnectionTextImportProperties> ReadTextPr(TOpenXmlReader& r) {
    auto p = std::make_unique<TDataConnectionTextImportProperties>();
    p->Prompt = r.GetAttributeAsBoolean(u"prompt", true);
    p->FileType = FileTypeOf(r.GetAttribute(u"fileType"));
    p->CharacterSet = r.GetAttribute(u"characterSet");
    p->FirstRow = r.GetAttributeAsInt64(u"firstRow", 1);
    p->SourceFile = r.GetAttribute(u"sourceFile");
    p->Delimited = r.GetAttributeAsBoolean(u"delimited", true);
    p->Decimal = r.GetAttribute(u"decimal");
    // An empty decimal attribute cannot be told from an absent one here, so both give the point;
    // the thousands separator below falls back to the comma in the same way.
    if (p->Decimal.empty()) p->Decimal = u".";
    p->Thousands = r.GetAttribute(u"thousands");
    if (p->Thousands.empty()) p->Thousands = u",";
    p->Tab = r.GetAttributeAsBoolean(u"tab", true);
    p->Space = r.GetAttributeAsBoolean(u"space", false);
    p->Comma = r.GetAttributeAsBoolean(u"comma", false);
    p->Semicolon = r.GetAttributeAsBoolean(u"semicolon", false);
    p->Consecutive = r.GetAttributeAsBoolean(u"consecutive", false);
    const std::u16string q = r.GetAttribute(u"qualifier");
    // An absent or unlisted qualifier falls to 0, as the double quote does; only "singleQuote" and
    // "none" have numbers of their own.
    p->Qualifier = q == u"singleQuote" ? 1 : q == u"none" ? 2 : 0;
    p->Delimiter = r.GetAttribute(u"delimiter");
    // Two nested walks, the outer over textFields and the inner over its textField children. The
    // fields keep file order, and a textPr without them leaves the list empty.
    ForEachNamedChild(r, u"textFields", [&] {
        ForEachNamedChild(r, u"textField", [&] {
            TDataConnectionTextField f;
            f.Type = FieldTypeOf(r.GetAttribute(u"type"));
            f.Position = r.GetAttributeAsInt64(u"position", 0);
            p->Fields.push_back(f);
            r.FinishElement();
        });
    });
    return p;
}

// Reads the parameter children in file order. The list is returned even when it is empty, so a
// connection with an empty parameters element differs from one without the element, whose pointer
// stays unset.
std::unique_ptr<TDataConnectionParameters> ReadParameters(TOpenXmlReader& r) {
    auto list = std::make_unique<TDataConnectionParameters>();
    ForEachNamedChild(r, u"parameter", [&] {
        TDataConnectionParameter p;
        p.Name = r.GetAttribute(u"name");
        p.SqlType = r.GetAttributeAsInt64(u"sqlType", 0);
        const std::u16string type = r.GetAttribute(u"parameterType");
        // "prompt", an absent attribute and an unlisted word all give 0.
        p.ParameterType = type == u"value" ? 1 : type == u"cell" ? 2 : 0;
        p.RefreshOnChange = r.GetAttributeAsBoolean(u"refreshOnChange", false);
        p.Prompt = r.GetAttribute(u"prompt");
        // The typed values are assigned only when their attribute is present. Otherwise the field
        // keeps its initial state instead of receiving a made-up false or 0.
        if (r.HasAttribute(u"boolean")) p.Boolean = r.GetAttributeAsBoolean(u"boolean", false);
        if (r.HasAttribute(u"double")) p.Double = r.GetAttributeAsDouble(u"double", 0);
        if (r.HasAttribute(u"integer")) p.Integer = r.GetAttributeAsInteger(u"integer", 0);
        // The string is looked at first: when a parameter carries both string and cell, the cell
        // is not read.
        if (r.HasAttribute(u"string")) p.String = r.GetAttribute(u"string");
        else if (r.HasAttribute(u"cell")) p.Cell = r.GetAttribute(u"cell");
        list->push_back(std::move(p));
        r.FinishElement();
    });
    return list;
}

// Credentials words become 1 to 3. An absent attribute, "integrated" or an unlisted word gives 0.
int32_t CredentialsOf(std::u16string_view c) {
    if (c == u"none") return 1;
    if (c == u"stored") return 2;
    if (c == u"prompt") return 3;
    return 0;
}

// Builds one connection: the attributes first, then the children by name. A repeated child
// replaces what the earlier one gave. The names of unknown children go to unexpected, which may be
// null when the caller does not want them.
std::unique_ptr<TDataConnection> ReadConnection(TOpenXmlReader& r, std::vector<std::u16string>* unexpected) {
    auto c = std::make_unique<TDataConnection>();
    c->Id = r.GetAttributeAsInt64(u"id", 0);
    c->SourceFile = r.GetAttribute(u"sourceFile");
    c->OdcFile = r.GetAttribute(u"odcFile");
    c->KeepAlive = r.GetAttributeAsBoolean(u"keepAlive", false);
    c->Interval = r.GetAttributeAsInt64(u"interval", 0);
    c->Name = r.GetAttribute(u"name");
    c->Description = r.GetAttribute(u"description");
    c->Type = r.GetAttributeAsInt64(u"type", 0);
    c->ReconnectionMethod = r.GetAttributeAsInt64(u"reconnectionMethod", 1);
    // Versions are one byte in the model.
    c->RefreshedVersion = uint8_t(uint64_t(r.GetAttributeAsInt64(u"refreshedVersion", 0)) & 0xFF);
    // Only the low byte is kept. The value goes through an unsigned type first, so a number out of
    // range wraps in a defined way: 258 gives 2, and -1 gives 255.
    c->MinRefreshableVersion = uint8_t(uint64_t(r.GetAttributeAsInt64(u"minRefreshableVersion", 0)) & 0xFF);
    c->SavePassword = r.GetAttributeAsBoolean(u"savePassword", false);
    c->New = r.GetAttributeAsBoolean(u"new", false);
    c->Deleted = r.GetAttributeAsBoolean(u"deleted", false);
    c->OnlyUseConnectionFile = r.GetAttributeAsBoolean(u"onlyUseConnectionFile", false);
    c->Background = r.GetAttributeAsBoolean(u"background", false);
    c->RefreshOnLoad = r.GetAttributeAsBoolean(u"refreshOnLoad", false);
    c->SaveData = r.GetAttributeAsBoolean(u"saveData", false);
    c->Credentials = CredentialsOf(r.GetAttribute(u"credentials"));
    c->SingleSignOnId = r.GetAttribute(u"singleSignOnId");
    ForEachChildElement(r, [&] {
        const std::u16string_view name = r.GetElementName();
        // Each branch hands the reader to a function that consumes the child, so only the last
        // branch has to finish the element itself.
        if (name == u"dbPr") c->DbProperties = ReadDbPr(r);
        else if (name == u"olapPr") c->OlapProperties = ReadOlapPr(r);
        else if (name == u"webPr") c->WebQueryProperties = ReadWebPr(r);
        else if (name == u"textPr") c->TextImportProperties = ReadTextPr(r);
        else if (name == u"parameters") c->Parameters = ReadParameters(r);
        else {
            // Of the format's children only extLst is not read: another name is a damaged one.
            if (unexpected && r.InMainNamespace() && r.GetLocalName() != u"extLst")
                unexpected->push_back(std::u16string(r.GetRawElementName()));
            r.FinishElement();
        }
    });
    return c;
}

} // namespace

// Gives null for an empty text, but an empty list for a text whose root holds no connection, so
// callers can tell the two apart. The names of unexpected children are appended to the caller's
// vector.
std::shared_ptr<TDataConnections> ParseXlsxConnections(const std::u16string& text, bool strict,
                                                       std::vector<std::u16string>* unexpected) {
    if (text.empty()) return nullptr;
    // The stream is built over a span of these bytes, so they are held in a local declared before
    // the stream and the reader, which makes them the last of the three to be destroyed.
    const std::string bytes = ToUtf8(text);
    TReadOnlyMemoryStream stream(TByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    std::unique_ptr<TOpenXmlReader> reader = TOpenXmlReader::CreateOpenXmlStreamReader(stream, strict);
    TOpenXmlReader& r = *reader;
    // The strict and the transitional form of the format use different namespaces. The one
    // matching strict is set before the walk, since the names compared below are those of the main
    // namespace.
    r.SetMainNamespace(GetOpenXmlNamespaces(strict).SpreadsheetMain);
    auto result = std::make_shared<TDataConnections>();
    ForEachRootElement(r, [&] {
        if (r.GetElementName() != u"connections") {
            r.FinishElement();
            return;
        }
        ForEachNamedChild(r, u"connection", [&] { result->Items.push_back(ReadConnection(r, unexpected)); });
    });
    return result;
}

} // namespace tabulo
