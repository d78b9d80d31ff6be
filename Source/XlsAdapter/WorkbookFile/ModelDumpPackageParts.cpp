/*
 * Writes the customXml, xmlMaps, connections and keptParts keys straight to a JSON writer, inside
 * an object that the caller has open. DumpPackageParts fixes the order of the keys and hands each
 * piece of the workbook globals to a helper, which writes complete values and closes what it
 * opens. The data of kept parts and the contents of schemas are given as sizes, while the
 * connections part is parsed here, during the dump. A custom XML part or a connections part whose
 * reading throws an Exception becomes an error entry, and the dump goes on.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpPackageParts.h"

#include "Source/Core/Foundation/GuidText.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Features/DataConnections.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/XlsxPackageParts.h"

namespace tabulo::dump {
namespace {

// Counts bytes after conversion, not UTF-16 units: a text of one é has length 1 and size 2.
int64_t Utf8Size(const std::u16string& s) { return static_cast<int64_t>(ToUtf8(s).size()); }

// Appends elements to an array the caller has opened, so two calls with different lists can fill
// one array. The xml flag picks the kind, the way properties are measured and whether the part is
// also parsed.
void Storages(TJsonWriter& w, const TCustomDataStorageList& list, bool xml) {
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TCustomDataStorage& s = list.Items(i);
        w.BeginObject();
        w.AsciiKey("kind", xml ? "xml" : "data");
        w.StringKey("name", s.Name);
        w.IntKey("size", static_cast<int64_t>(s.Data.size()));
        w.Key("properties");
        w.BeginArray();
        for (const auto& p : s.Props) {
            w.BeginObject();
            w.StringKey("name", p->Name);
            w.IntKey("size", xml ? Utf8Size(p->Xml) : static_cast<int64_t>(p->Data.size()));
            w.EndObject();
        }
        w.EndArray();
        if (xml) {
            // The part is read twice to tell a stored item id from a generated one: a stored id
            // comes out the same both times, while generated ones differ, and a generated id in
            // the dump would change with each run.
            TCustomXmlPart a, b;
            try {
                // Both reads come before the first key of this block, so when one throws, the
                // object has no key waiting for a value and can still take error and close
                // normally.
                GetCustomXmlPart(s, a);
                GetCustomXmlPart(s, b);
                // A part whose properties name no item gets a new one each time it is read.
                w.Key("itemId");
                if (a.ItemID == b.ItemID) w.String(GuidToText(a.ItemID));
                else w.Null();
                w.Key("schemaRefs");
                w.BeginArray();
                for (const auto& r : a.SchemaRefs) w.String(r);
                w.EndArray();
                w.StringKey("text", a.Xml);
            } catch (const Exception& e) {
                w.StringKey("error", e.Message());
            }
        }
        w.EndObject();
    }
}

void XmlMaps(TJsonWriter& w, IXmlMap& map) {
    w.Key("xmlMaps");
    // The key is already written, so an empty map must still give a value.
    if (map.IsEmpty()) {
        w.Null();
        return;
    }
    w.BeginObject();
    w.StringKey("selectionNamespaces", map.GetSelectionNamespaces());
    w.Key("schemas");
    w.BeginArray();
    for (int32_t i = 0; i < map.SchemaCount(); ++i) {
        const TXmlMapSchema& s = map.GetSchema(i);
        w.BeginObject();
        w.StringKey("id", s.ID);
        w.StringKey("schemaRef", s.SchemaRef);
        w.StringKey("namespace", s.Namespace);
        w.StringKey("schemaLanguage", s.SchemaLanguage);
        w.IntKey("content", Utf8Size(s.Content));
        w.EndObject();
    }
    w.EndArray();
    w.Key("maps");
    w.BeginArray();
    for (int32_t i = 0; i < map.MapCount(); ++i) {
        const TXmlMapMap& m = map.GetMap(i);
        w.BeginObject();
        w.IntKey("id", m.ID);
        w.StringKey("name", m.Name);
        w.StringKey("rootElement", m.RootElement);
        w.StringKey("schemaId", m.SchemaID);
        w.BoolKey("showImportExportValidationErrors", m.ShowImportExportValidationErrors);
        w.BoolKey("autoFit", m.AutoFit);
        w.BoolKey("append", m.Append);
        w.BoolKey("preserveSortAFLayout", m.PreserveSortAFLayout);
        w.BoolKey("preserveFormat", m.PreserveFormat);
        const TXmlMapDataBinding& b = *m.DataBinding;
        w.Key("dataBinding");
        w.BeginObject();
        w.StringKey("dataBindingName", b.DataBindingName);
        w.BoolKey("fileBinding", b.FileBinding);
        w.IntKey("connectionId", b.ConnectionID);
        w.StringKey("fileBindingName", b.FileBindingName);
        w.IntKey("dataBindingLoadMode", b.DataBindingLoadMode);
        w.IntKey("content", Utf8Size(b.Content));
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// The top-level keys do not depend on the connection: the five property groups from dbPr to
// parameters are written as null when their pointer is empty, so a reader finds the same keys in
// each entry.
void Connection(TJsonWriter& w, const TDataConnection& c) {
    w.BeginObject();
    w.IntKey("id", c.Id);
    w.StringKey("name", c.Name);
    w.StringKey("description", c.Description);
    w.IntKey("type", c.Type);
    w.StringKey("sourceFile", c.SourceFile);
    w.StringKey("odcFile", c.OdcFile);
    w.BoolKey("keepAlive", c.KeepAlive);
    w.IntKey("interval", c.Interval);
    w.IntKey("reconnectionMethod", c.ReconnectionMethod);
    w.IntKey("refreshedVersion", c.RefreshedVersion);
    w.IntKey("minRefreshableVersion", c.MinRefreshableVersion);
    w.BoolKey("savePassword", c.SavePassword);
    w.BoolKey("new", c.New);
    w.BoolKey("deleted", c.Deleted);
    w.BoolKey("onlyUseConnectionFile", c.OnlyUseConnectionFile);
    w.BoolKey("background", c.Background);
    w.BoolKey("refreshOnLoad", c.RefreshOnLoad);
    w.BoolKey("saveData", c.SaveData);
    w.IntKey("credentials", c.Credentials);
    w.StringKey("singleSignOnId", c.SingleSignOnId);
    w.Key("dbPr");
    if (const auto* p = c.DbProperties.get()) {
        w.BeginObject();
        w.StringKey("connection", p->Connection);
        w.StringKey("command", p->Command);
        w.StringKey("serverCommand", p->ServerCommand);
        w.IntKey("commandType", p->CommandType);
        w.EndObject();
    } else w.Null();
    w.Key("olapPr");
    if (const auto* p = c.OlapProperties.get()) {
        w.BeginObject();
        w.BoolKey("local", p->Local);
        w.StringKey("localConnection", p->LocalConnection);
        w.BoolKey("localRefresh", p->LocalRefresh);
        w.BoolKey("sendLocale", p->SendLocale);
        w.IntKey("rowDrillCount", p->RowDrillCount);
        w.BoolKey("serverFill", p->ServerFill);
        w.BoolKey("serverNumberFormat", p->ServerNumberFormat);
        w.BoolKey("serverFont", p->ServerFont);
        w.BoolKey("serverFontColor", p->ServerFontColor);
        w.EndObject();
    } else w.Null();
    w.Key("webPr");
    if (const auto* p = c.WebQueryProperties.get()) {
        w.BeginObject();
        w.BoolKey("xml", p->Xml);
        w.BoolKey("sourceData", p->SourceData);
        w.BoolKey("parsePre", p->ParsePre);
        w.BoolKey("consecutive", p->Consecutive);
        w.BoolKey("firstRow", p->FirstRow);
        w.BoolKey("xl97", p->Xl97);
        w.BoolKey("textDates", p->TextDates);
        w.BoolKey("xl2000", p->Xl2000);
        w.StringKey("url", p->Url);
        w.StringKey("post", p->Post);
        w.BoolKey("htmlTables", p->HtmlTables);
        w.IntKey("htmlFormat", p->HtmlFormat);
        w.StringKey("editPage", p->EditPage);
        w.Key("tables");
        w.BeginArray();
        for (const auto& t : p->Tables) {
            // Entries keep their place: a table given by name is a string, one given by index a
            // number, and one of another kind null, so a table named Sales, then index 2, then
            // another kind give "Sales", 2, null.
            if (t.Kind == TDataConnectionTableKind::Name) w.String(t.Name);
            else if (t.Kind == TDataConnectionTableKind::Index) w.Int(t.Index);
            else w.Null();
        }
        w.EndArray();
        w.EndObject();
    } else w.Null();
    w.Key("textPr");
    if (const auto* p = c.TextImportProperties.get()) {
        w.BeginObject();
        w.BoolKey("prompt", p->Prompt);
        w.IntKey("fileType", p->FileType);
        w.StringKey("characterSet", p->CharacterSet);
        w.IntKey("firstRow", p->FirstRow);
        w.StringKey("sourceFile", p->SourceFile);
        w.BoolKey("delimited", p->Delimited);
        w.StringKey("decimal", p->Decimal);
        w.StringKey("thousands", p->Thousands);
        w.BoolKey("tab", p->Tab);
        w.BoolKey("space", p->Space);
        w.BoolKey("comma", p->Comma);
        w.BoolKey("semicolon", p->Semicolon);
        w.BoolKey("consecutive", p->Consecutive);
        w.IntKey("qualifier", p->Qualifier);
        w.StringKey("delimiter", p->Delimiter);
        w.Key("fields");
        w.BeginArray();
        for (const auto& f : p->Fields) {
            w.BeginObject();
            w.IntKey("type", f.Type);
            w.IntKey("position", f.Position);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    } else w.Null();
    w.Key("parameters");
    // A connection without a parameter list gives null, while one with an empty list gives an
    // empty array.
    if (const auto* list = c.Parameters.get()) {
        w.BeginArray();
        for (const auto& p : *list) {
            w.BeginObject();
            w.StringKey("name", p.Name);
            w.IntKey("sqlType", p.SqlType);
            w.IntKey("parameterType", p.ParameterType);
            w.BoolKey("refreshOnChange", p.RefreshOnChange);
            w.StringKey("prompt", p.Prompt);
            w.Key("boolean");
            // Boolean, double and integer are separate nullable values, so a parameter shows null
            // for those not set, and a set false or 0 stays distinct from an unset one.
            if (p.Boolean.HasValue()) w.Bool(p.Boolean.Value());
            else w.Null();
            w.Key("double");
            if (p.Double.HasValue()) w.Double(p.Double.Value());
            else w.Null();
            w.Key("integer");
            if (p.Integer.HasValue()) w.Int(p.Integer.Value());
            else w.Null();
            w.StringKey("string", p.String);
            w.StringKey("cell", p.Cell);
            w.EndObject();
        }
        w.EndArray();
    } else w.Null();
    w.EndObject();
}

// Recurses depth first, each child being written whole inside its parent's parts array. The size
// covers the node's own data without its children, and null children are skipped, so they leave no
// gap in the array.
void Tree(TJsonWriter& w, const TPartsAndRelationships& node) {
    w.BeginObject();
    w.StringKey("type", node.Relationship.Type);
    w.StringKey("source", node.Source);
    w.StringKey("target", node.Relationship.Target);
    w.StringKey("contentType", node.ContentType);
    w.IntKey("size", static_cast<int64_t>(node.Data.size()));
    w.Key("parts");
    w.BeginArray();
    for (const auto& child : node.Children)
        if (child) Tree(w, *child);
    w.EndArray();
    w.EndObject();
}

} // namespace

void DumpPackageParts(TJsonWriter& w, const TWorkbookGlobals& globals, bool package, bool strict) {
    if (!package) {
        // The four keys written here must match those written below, so that both kinds of
        // workbook give the same keys.
        for (const char* key : {"customXml", "xmlMaps", "connections", "keptParts"}) w.NullKey(key);
        return;
    }
    w.Key("customXml");
    w.BeginArray();
    Storages(w, globals.CustomXmlData, true);
    Storages(w, globals.CustomDataProperties, false);
    w.EndArray();
    XmlMaps(w, *globals.XmlMaps);
    w.Key("connections");
    std::shared_ptr<TDataConnections> connections;
    try {
        // The result is declared outside the try block, so it stays null when parsing throws; the
        // error object is then already the value of connections.
        connections = ParseXlsxConnections(globals.ConnectionsXml, strict);
    } catch (const Exception& e) {
        w.BeginObject();
        w.StringKey("error", e.Message());
        w.EndObject();
    }
    if (connections) {
        w.BeginArray();
        for (const auto& c : connections->Items) Connection(w, *c);
        w.EndArray();
    } else if (globals.ConnectionsXml.empty()) {
        // Only an empty part text leads here; when a text that is not empty failed to parse, its
        // error object has been written, and a second value would break the JSON.
        w.Null();
    }
    w.Key("keptParts");
    w.BeginArray();
    // Both lists go into one array, with no mark telling which list a tree came from.
    for (const auto& t : globals.WebExtensionParts)
        if (t) Tree(w, *t);
    for (const auto& t : globals.KeptParts)
        if (t) Tree(w, *t);
    w.EndArray();
}

} // namespace tabulo::dump
