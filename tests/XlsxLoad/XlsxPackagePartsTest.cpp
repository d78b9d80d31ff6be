#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "Source/Core/Foundation/GuidText.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Features/DataConnections.h"
#include "Source/XlsAdapter/Model/DocumentProperties.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPackageParts.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"
#include "Xlsx/EditedPackage.h"
#include "Xlsx/ZipBuilder.h"
#include "XlsxLoad/SettingsPackage.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Loaded without a formula workbook: formula cells keep their cached values.
struct TPackageFile {
    std::vector<uint8_t> Bytes;
    std::unique_ptr<TReadOnlyMemoryStream> Stream;
    std::unique_ptr<TOpenXmlReader> Reader;
    TWorkbook Workbook{nullptr, nullptr};

    explicit TPackageFile(const std::string& zip) : Bytes(zip.begin(), zip.end()) {
        Stream = std::make_unique<TReadOnlyMemoryStream>(Bytes);
        bool strict = false;
        Reader = std::make_unique<TOpenXmlReader>(*Stream, strict, true, false, 0, u"test.xlsx", false);
        TXlsxLoaderSettings settings;
        TXlsxRecordLoader loader(*Reader, settings);
        bool macro = false;
        Workbook.LoadFromXlsxLoader(loader, nullptr, macro);
    }
    TWorkbookGlobals& Globals() { return Workbook.Globals(); }
};

std::string ReadFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The hand-made package of tests/data/XlsxParts (make_fixtures.py says what it holds).
TPackageFile& HandMade() {
    static TPackageFile p(ReadFile("tests/data/XlsxParts/parts-handmade.xlsx"));
    return p;
}

} // namespace

// Custom XML parts keep their bytes; read back, each has the item id and schemas of its property
// part and its text in the encoding its bytes name.
TEST(XlsxPackageParts, CustomXmlParts) {
    const TCustomDataStorageList& list = HandMade().Globals().CustomXmlData;
    struct TCase {
        std::u16string Text, ItemId;
        std::vector<std::u16string> Schemas;
    } cases[] = {
        {u"\uFEFF<root>\u00E9</root>", u"{6C1C1FE0-2B0A-4F3B-9D3E-00A1B2C3D4E5}", {u"urn:one"}},
        {u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><root>\u00E9</root>",
         u"{11111111-2222-3333-4444-555555555555}", {u"urn:two", u"urn:three"}},
        {u"<?xml version='1.0' encoding='windows-1252'?><root>\u00E9\u20AC</root>",
         u"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}", {}},
        // An encoding no converter knows reads as UTF-8; the text keeps its declaration.
        {u"<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?><root>\u00E9</root>", u"", {}},
        {u"<a/>", u"{00000000-0000-0000-0000-000000000001}", {}},
        {u"<root>no properties</root>", u"", {}},
    };
    ASSERT_EQ(list.Count(), 6);
    for (int32_t i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        const TCase& c = cases[i];
        TCustomXmlPart a, b;
        GetCustomXmlPart(list.Items(i), a);
        GetCustomXmlPart(list.Items(i), b);
        EXPECT_EQ(a.Xml, c.Text);
        EXPECT_EQ(a.SchemaRefs, c.Schemas);
        // Without an item id in a datastoreItem each reading makes a new one.
        if (c.ItemId.empty()) EXPECT_NE(GuidToText(a.ItemID), GuidToText(b.ItemID));
        else EXPECT_EQ(GuidToText(a.ItemID), c.ItemId);
    }
    EXPECT_EQ(list.Items(0).Name, u"/customXml/item1.xml");
    ASSERT_EQ(list.Items(0).Props.size(), 1u);
    EXPECT_EQ(list.Items(0).Props[0]->Name, u"/customXml/itemProps1.xml");
    EXPECT_TRUE(list.Items(0).Props[0]->Xml.starts_with(u"<ds:datastoreItem"));
    EXPECT_EQ(list.Items(4).Data.size(), 4u);

    const TCustomDataStorageList& data = HandMade().Globals().CustomDataProperties;
    ASSERT_EQ(data.Count(), 1);
    ASSERT_EQ(data.Items(0).Props.size(), 1u);
    const TCustomDataStorageProp& prop = *data.Items(0).Props[0];
    EXPECT_EQ(prop.Name, u"/xl/customData/data1.bin");
    EXPECT_EQ(prop.ContentType, u"application/octet-stream");
    EXPECT_EQ(std::string(prop.Data.begin(), prop.Data.end()), std::string("\0\1\2data", 7));

    // A property part whose item id is no GUID names none; its schemas and the text stay.
    TCustomDataStorage bad(u"x", {'<', 'a', '/', '>'});
    bad.Props.push_back(TCustomDataStorageProp::Create(
        u"p", u"<ds:datastoreItem ds:itemID=\"{nope}\" xmlns:ds=\"http://schemas.openxmlformats.org/"
              u"officeDocument/2006/customXml\"><ds:schemaRefs><ds:schemaRef ds:uri=\"urn:a\"/></ds:schemaRefs>"
              u"</ds:datastoreItem>"));
    TCustomXmlPart part, again;
    GetCustomXmlPart(bad, part);
    GetCustomXmlPart(bad, again);
    EXPECT_NE(GuidToText(part.ItemID), GuidToText(again.ItemID));
    EXPECT_EQ(part.SchemaRefs, std::vector<std::u16string>{u"urn:a"});
    EXPECT_EQ(part.Xml, u"<a/>");
}

namespace {

using test::EditedPackage;

} // namespace

// Damage in the properties of a custom XML part or in the data connections is told once, at load,
// naming the part with its place; reading the kept text again later tells nothing more. An item id
// that is no GUID costs the id alone.
TEST(XlsxPackageParts, DamagedKeptTextIsToldAtLoadWithItsPart) {
    struct TCase {
        std::string Entry, From, To, Part, Says;
        int64_t Line, Column;
        std::vector<std::u16string> Schemas;  // of the first custom XML part
    } cases[] = {
        {"customXml/itemProps1.xml", "D4E5}", "D4EX}", "/customXml/itemProps1.xml", "which is no GUID", 1, 55,
         {u"urn:one"}},
        {"customXml/itemProps1.xml", "2006/customXml\"", "2006/customXmX\"", "/customXml/itemProps1.xml",
         "one character away", 1, 55, {}},
        {"xl/connections.xml", "2006/main\"", "2006/maiX\"", "/xl/connections.xml", "one character away", 2, 1,
         {u"urn:one"}},
        // Names the name table does not give where they stand, of elements and attributes.
        {"customXml/itemProps1.xml", "ds:itemID", "ds:XtemID", "/customXml/itemProps1.xml", "whose name the format",
         1, 55, {u"urn:one"}},
        {"customXml/itemProps1.xml", "ds:itemID", "dsXitemID", "/customXml/itemProps1.xml", "whose name the format",
         1, 55, {u"urn:one"}},
        {"customXml/itemProps1.xml", "ds:uri", "ds:urX", "/customXml/itemProps1.xml", "whose name the format", 1, 214,
         {}},
        {"xl/connections.xml", "<textField position=\"9\"", "<textField Xosition=\"9\"", "/xl/connections.xml",
         "whose name the format", 20, 38, {u"urn:one"}},
        {"xl/connections.xml", "<textField position=\"9\"", "<textField positioX=\"9\"", "/xl/connections.xml",
         "whose name the format", 20, 38, {u"urn:one"}},
        // A colon put into a name binds what stands before it as a prefix, bound to no namespace:
        // the name is none any reader knows.
        {"customXml/itemProps1.xml", "ds:itemID", "ds:i:emID", "/customXml/itemProps1.xml", "whose name the format",
         1, 55, {u"urn:one"}},
        {"customXml/itemProps1.xml", "ds:uri", "d:suri", "/customXml/itemProps1.xml", "whose name the format", 1, 214,
         {}},
        {"customXml/itemProps1.xml", "<ds:schemaRef ", "<ds:sch:maRef ", "/customXml/itemProps1.xml",
         "1 element whose name the format", 1, 214, {}},
        // A tag whose "<" was changed is text no element of the part may hold, right after a start
        // tag as after an end tag.
        {"xl/connections.xml", "<textFields count=\"3\"><textField", "<textFields count=\"3\">XtextField",
         "/xl/connections.xml", "holds text between elements", 19, 78, {u"urn:one"}},
        {"xl/connections.xml", "/>\n<textField type=\"skip\"", "/>\nXtextField type=\"skip\"", "/xl/connections.xml",
         "holds text between elements", 20, 1, {u"urn:one"}},
        // The root of custom XML properties is the one its relationship leads to.
        {"customXml/itemProps1.xml", "<ds:datastoreItem ", "<ds:XatastoreItem ", "/customXml/itemProps1.xml",
         "starts with the element", 1, 55, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Entry + " " + c.To);
        struct TReport {
            std::string Part, Message;
            int64_t Line, Column;
        };
        std::vector<TReport> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            std::string part = test::U8(info.PlacePart());
            int64_t line = info.PlaceLine(), column = info.PlaceColumn();
            if (const auto* x = dynamic_cast<const TXlsxUnexpectedXmlError*>(&info)) {
                part = test::U8(x->PartName);
                line = x->Line;
                column = x->Column;
            } else if (const auto* w = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info)) {
                part = test::U8(w->PartName);
                line = w->Line;
                column = w->Column;
            }
            reports.push_back({part, test::U8(info.Message()), line, column});
        };
        {
            TPackageFile p(EditedPackage("XlsxParts/parts-handmade.xlsx", c.Entry, c.From, c.To));
            const size_t atLoad = reports.size();
            TCustomXmlPart part;
            GetCustomXmlPart(p.Globals().CustomXmlData.Items(0), part);
            EXPECT_EQ(part.SchemaRefs, c.Schemas);
            EXPECT_EQ(part.Xml, u"\uFEFF<root>\u00E9</root>");
            ParseXlsxConnections(p.Globals().ConnectionsXml, false);
            EXPECT_EQ(reports.size(), atLoad);
        }
        TabuloTrace::OnError = nullptr;
        int told = 0;
        for (const TReport& r : reports) {
            EXPECT_FALSE(r.Part.empty()) << r.Message;
            if (r.Part != c.Part || r.Message.find(c.Says) == std::string::npos) continue;
            ++told;
            EXPECT_EQ(r.Line, c.Line);
            EXPECT_EQ(r.Column, c.Column);
        }
        EXPECT_EQ(told, 1);
    }
}

// A custom XML item is kept as its bytes. Its text stops before the first byte that does not decode
// in the encoding its byte-order mark or declaration gives, and an item that is no whole XML document
// is told too: once each, at load, naming the item with the place where its text stops or breaks.
TEST(XlsxPackageParts, DamagedCustomXmlItemsAreToldWithTheirPlace) {
    using namespace std::string_literals;
    struct TCase {
        const char* What;
        std::string Entry, From, To;
        int32_t Index;
        std::u16string Text;
        std::string Says;
        int64_t Line, Column;
    } cases[] = {
        {"a damaged UTF-16 byte-order mark", "customXml/item2.xml", "\xFF\xFE"s, "\xFF\x01"s, 1, u"",
         "does not decode as utf-8 from byte 0 on", 1, 1},
        {"a damaged declared encoding", "customXml/item3.xml", "windows-1252", "windows-12X2", 2,
         u"<?xml version='1.0' encoding='windows-12X2'?><root>", "does not decode as utf-8 from byte 51 on", 1, 52},
        {"a UTF-16 item cut inside a character", "customXml/item2.xml", "/\0r\0o\0o\0t\0>\0"s,
         "/\0r\0o\0o\0t\0>"s, 1,
         u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><root>\u00E9</root",
         "does not decode as utf-16 from byte 106 on", 1, 54},
        {"an item cut inside its root", "customXml/item1.xml", "</root>", "", 0, u"\uFEFF<root>\u00E9",
         "is not well-formed XML at line 1, column 9 (Reached the end of the xml file)", 1, 9},
        {"an end tag that closes another element", "customXml/item6.xml", "</root>", "</rooX>", 5,
         u"<root>no properties</rooX>", "(the end tag </rooX> closes <root>)", 1, 20},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        struct TReport {
            std::string Part, Message;
            int64_t Line, Column;
        };
        std::vector<TReport> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            if (const auto* x = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info))
                reports.push_back({test::U8(x->PartName), test::U8(info.Message()), x->Line, x->Column});
        };
        std::vector<uint8_t> kept;
        {
            TPackageFile p(EditedPackage("XlsxParts/parts-handmade.xlsx", c.Entry, c.From, c.To));
            const TCustomDataStorage& item = p.Globals().CustomXmlData.Items(c.Index);
            kept = item.Data;
            TCustomXmlPart part;
            GetCustomXmlPart(item, part);
            EXPECT_EQ(part.Xml, c.Text);
        }
        TabuloTrace::OnError = nullptr;
        int told = 0;
        for (const TReport& r : reports) {
            if (r.Part != "/" + c.Entry) continue;
            ++told;
            EXPECT_NE(r.Message.find(c.Says), std::string::npos) << r.Message;
            EXPECT_EQ(r.Line, c.Line);
            EXPECT_EQ(r.Column, c.Column);
        }
        EXPECT_EQ(told, 1);
        // The bytes stay as the package holds them.
        TZippyReader zip;
        const std::string edited = EditedPackage("XlsxParts/parts-handmade.xlsx", c.Entry, c.From, c.To);
        zip.Open(std::make_unique<TMemoryStream>(TBytes(edited.begin(), edited.end())));
        const TBytes bytes = StreamReadToEnd(*zip.OpenEntry(test::U16(c.Entry)));
        EXPECT_EQ(kept, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
}

// A value that cannot be read in a part that another part's element leads to (the workbook's theme,
// a pivot cache definition or table, a control's properties) costs that part's item alone and is told with
// that part, never as the element that led to it; a keyword the format does not give is told where it
// stands, read as its default.
TEST(XlsxPackageParts, ValueDamageIsToldWithItsOwnPart) {
    struct TCase {
        const char* What;
        std::string Package, Entry, From, To, Part, Says;
    } cases[] = {
        {"a theme colour", "Themes/theme-openpyxl.xlsx", "xl/theme/theme1.xml", "<a:srgbClr val=\"1F497D\"/>",
         "<a:srgbClr val=\"#REF!\"/>", "/xl/theme/theme1.xml", "The element <a:dk2> of /xl/theme/theme1.xml"},
        {"a theme fill", "Themes/theme-openpyxl.xlsx", "xl/theme/theme1.xml", "<a:gs pos=\"35000\">",
         "<a:gs pos=\"X\">", "/xl/theme/theme1.xml", "The element <a:gradFill> of /xl/theme/theme1.xml"},
        {"a pivot cache definition", "Tables/pivots.xlsx", "xl/pivotCache/pivotCacheDefinition1.xml",
         "connectionId=\"4\"", "connectionId=\"X\"", "/xl/pivotCache/pivotCacheDefinition1.xml",
         "The element <pivotCacheDefinition> of /xl/pivotCache/pivotCacheDefinition1.xml"},
        {"a pivot table's location", "Tables/pivots.xlsx", "xl/pivotTables/pivotTable1.xml",
         "firstDataRow=\"1\"", "firstDataRow=\"X\"", "/xl/pivotTables/pivotTable1.xml",
         "The element <location> of /xl/pivotTables/pivotTable1.xml"},
        {"a control's properties", "XlsxControls/controls-drawing.xlsx", "xl/ctrlProps/ctrlProp4.xml",
         "min=\"0\"", "min=\"X0\"", "/xl/ctrlProps/ctrlProp4.xml",
         "The element <formControlPr> of /xl/ctrlProps/ctrlProp4.xml"},
        {"a control's kind", "XlsxControls/controls-drawing.xlsx", "xl/ctrlProps/ctrlProp4.xml",
         "objectType=\"Spin\"", "objectType=\"Xpin\"", "/xl/ctrlProps/ctrlProp4.xml",
         "value of <formControlPr objectType>"},
        {"a check box's state", "XlsxControls/controls-drawing.xlsx", "xl/ctrlProps/ctrlProp1.xml",
         "checked=\"Checked\"", "checked=\"ChecXed\"", "/xl/ctrlProps/ctrlProp1.xml",
         "value of <formControlPr checked>"},
        {"an object's aspect", "XlsxControls/controls.xlsx", "xl/worksheets/sheet1.xml", "DVASPECT_ICON",
         "DVASPECT_XCON", "/xl/worksheets/sheet1.xml", "value of <oleObject dvAspect>"},
        {"a cached cell's type", "XlsxParts/parts-handmade.xlsx", "xl/externalLinks/externalLink1.xml",
         "t=\"n\"", "t=\"X\"", "/xl/externalLinks/externalLink1.xml", "value of <cell t>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<std::pair<std::string, std::string>> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            std::string part = test::U8(info.PlacePart());
            if (const auto* x = dynamic_cast<const TXlsxUnexpectedXmlError*>(&info)) part = test::U8(x->PartName);
            reports.emplace_back(part, test::U8(info.Message()));
        };
        { TPackageFile whole(EditedPackage(c.Package, c.Entry, c.From, c.From)); }
        const auto before = reports;
        reports.clear();
        { TPackageFile p(EditedPackage(c.Package, c.Entry, c.From, c.To)); }
        TabuloTrace::OnError = nullptr;
        int told = 0;
        for (const auto& [part, message] : reports) {
            if (std::find(before.begin(), before.end(), std::make_pair(part, message)) != before.end()) continue;
            EXPECT_EQ(part, c.Part) << message;
            told += message.find(c.Says) != std::string::npos;
        }
        EXPECT_EQ(told, 1);
    }
}

namespace {

// The part, line and column a report places itself at, whichever of its kinds it is.
struct TToldPlace {
    std::string Part, Message;
    int64_t Line = -1;
};

// The part and line a report places itself at, whichever of its kinds it is.
TToldPlace PlaceOf(const TTabuloErrorInfo& info) {
    TToldPlace p{test::U8(info.PlacePart()), test::U8(info.Message()), info.PlaceLine()};
    const auto take = [&](const std::u16string& part, int64_t line) {
        p.Part = test::U8(part);
        p.Line = line;
    };
    if (const auto* x = dynamic_cast<const TXlsxUnexpectedXmlError*>(&info)) take(x->PartName, x->Line);
    if (const auto* x = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info)) take(x->PartName, x->Line);
    if (const auto* x = dynamic_cast<const TXlsxMissingPartError*>(&info)) take(x->PartName, x->Line);
    return p;
}

// The reports of loading the package.
std::vector<TToldPlace> LoadTelling(const std::string& zip) {
    std::vector<TToldPlace> told;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { told.push_back(PlaceOf(info)); };
    { TPackageFile p(zip); }
    TabuloTrace::OnError = nullptr;
    return told;
}

} // namespace

// A drawing or legacy drawing whose relationship is lost (its id changed, or the relationships
// part cut before it) is told where its element stands, or with the relationships part that lost
// it: never as a step of the sheet's load that stopped at no place.
TEST(XlsxPackageParts, LostDrawingRelationshipsAreToldWhereTheyStand) {
    struct TCase {
        const char* What;
        std::string Package, Entry, From, To, Part;
    } cases[] = {
        {"a legacy drawing's id", "XlsxControls/controls-drawing.xlsx", "xl/worksheets/sheet1.xml",
         "<legacyDrawing r:id=\"rIdVml\"/>", "<legacyDrawing r:id=\"rIdXml\"/>", "/xl/worksheets/sheet1.xml"},
        {"a drawing's id", "XlsxControls/controls-drawing.xlsx", "xl/worksheets/sheet1.xml",
         "<drawing r:id=\"rIdD1\"/>", "<drawing r:id=\"rIdX1\"/>", "/xl/worksheets/sheet1.xml"},
        // The sheet's relationships part is cut before its legacy drawing's, and the sheet part
        // itself breaks at its end.
        {"a sheet ending broken", "XlsxLoad/damaged-sheet2-rels-cut.xlsx", "xl/worksheets/sheet2.xml",
         "</worksheet>", "<Xworksheet>", "/xl/worksheets/sheet2.xml"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        for (const bool damage : {false, true}) {
            const std::vector<TToldPlace> told =
                LoadTelling(EditedPackage(c.Package, c.Entry, c.From, damage ? c.To : c.From));
            int placed = 0;
            for (const TToldPlace& t : told) {
                EXPECT_EQ(t.Message.find("cannot be read whole"), std::string::npos) << t.Message;
                if (t.Part == c.Part) {
                    EXPECT_GE(t.Line, 1) << t.Message;
                    ++placed;
                }
            }
            EXPECT_EQ(placed > 0, damage);
        }
    }
}

TEST(XlsxPackageParts, XmlMaps) {
    IXmlMap& map = *HandMade().Globals().XmlMaps;
    EXPECT_EQ(map.GetSelectionNamespaces(), u"xmlns:ns1='urn:parts'");
    ASSERT_EQ(map.SchemaCount(), 2);
    EXPECT_EQ(map.GetSchema(0).Namespace, u"urn:parts");
    EXPECT_TRUE(map.GetSchema(0).Content.starts_with(u"<xsd:schema"));
    EXPECT_TRUE(map.GetSchema(1).Content.empty());
    ASSERT_EQ(map.MapCount(), 2);
    const TXmlMapMap& bound = map.GetMap(0);
    EXPECT_TRUE(bound.AutoFit && bound.PreserveFormat && !bound.Append);
    EXPECT_EQ(bound.DataBinding->ConnectionID, 3);
    EXPECT_EQ(bound.DataBinding->FileBindingName, u"data.xml");
    EXPECT_TRUE(bound.DataBinding->Content.starts_with(u"<root"));
    // A map without DataBinding has an empty binding.
    EXPECT_EQ(*map.GetMap(1).DataBinding, TXmlMapDataBinding());

    std::shared_ptr<IXmlMap> copy = map.Clone();
    EXPECT_TRUE(copy->Equals(map));
    EXPECT_EQ(copy->GetHashCode(), map.GetHashCode());
    copy->GetMap(1).DataBinding->ConnectionID = 1;
    EXPECT_FALSE(copy->Equals(map));
    copy->Assign(nullptr);
    EXPECT_TRUE(copy->IsEmpty());
    EXPECT_THROW(copy->GetMap(0), ERangeError);
    // A workbook without the part.
    TPackageFile plain(test::SettingsPackage(""));
    EXPECT_TRUE(plain.Globals().XmlMaps->IsEmpty());
    EXPECT_TRUE(plain.Globals().ConnectionsXml.empty());
    EXPECT_EQ(ParseXlsxConnections(plain.Globals().ConnectionsXml, false), nullptr);
    EXPECT_TRUE(plain.Globals().KeptParts.empty());
}

// The connections part is kept as text and read on request.
TEST(XlsxPackageParts, Connections) {
    std::shared_ptr<TDataConnections> c = ParseXlsxConnections(HandMade().Globals().ConnectionsXml, false);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->Items.size(), 4u);
    const TDataConnection& db = *c->Items[0];
    EXPECT_EQ(db.Credentials, 2);
    EXPECT_EQ(db.MinRefreshableVersion, 300 & 0xFF);
    ASSERT_TRUE(db.DbProperties);
    EXPECT_EQ(db.DbProperties->CommandType, 3);
    const TDataConnection& cube = *c->Items[1];
    ASSERT_TRUE(cube.OlapProperties && cube.DbProperties);
    EXPECT_EQ(cube.DbProperties->CommandType, 2);
    EXPECT_FALSE(cube.OlapProperties->LocalRefresh);
    EXPECT_EQ(cube.OlapProperties->RowDrillCount, 500);
    const TDataConnection& web = *c->Items[2];
    ASSERT_TRUE(web.WebQueryProperties && web.Parameters);
    const TDataConnectionTables& t = web.WebQueryProperties->Tables;
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].Kind, TDataConnectionTableKind::Empty);
    EXPECT_EQ(t[1].Name, u"Table1");
    EXPECT_EQ(t[2].Index, 2);
    EXPECT_EQ(web.WebQueryProperties->HtmlFormat, 1);
    const TDataConnectionParameter& p1 = (*web.Parameters)[0];
    EXPECT_EQ(p1.Double, NullableRealNumber(1.5));
    EXPECT_TRUE(p1.Boolean.IsNull() && p1.Integer.IsNull());
    EXPECT_EQ((*web.Parameters)[4].Cell, u"Sheet1!$A$1");
    EXPECT_EQ((*web.Parameters)[4].ParameterType, 2);
    const TDataConnectionTextImportProperties& text = *c->Items[3]->TextImportProperties;
    EXPECT_EQ(text.Decimal, u".");
    EXPECT_EQ(text.Thousands, u" ");
    EXPECT_EQ(text.FileType, 1);
    EXPECT_EQ(text.Qualifier, 1);
    ASSERT_EQ(text.Fields.size(), 3u);
    EXPECT_EQ(text.Fields[1].Type, 8);
    EXPECT_EQ(text.Fields[2].Type, 0);
    EXPECT_ANY_THROW(ParseXlsxConnections(u"<connections", false));
}

// Package parts no reader takes are kept with the parts below them, each part once however the
// relationships loop; the parts the loaders read are not.
TEST(XlsxPackageParts, KeptParts) {
    TWorkbookGlobals& g = HandMade().Globals();
    EXPECT_FALSE(g.UserCustomization.empty());
    ASSERT_EQ(g.WebExtensionParts.size(), 1u);
    const TPartsAndRelationships& panes = *g.WebExtensionParts[0];
    ASSERT_EQ(panes.Children.size(), 1u);
    ASSERT_EQ(panes.Children[0]->Children.size(), 1u);
    EXPECT_TRUE(panes.Children[0]->Children[0]->Data.empty());
    ASSERT_EQ(g.KeptParts.size(), 1u);
    const TPartsAndRelationships& kept = *g.KeptParts[0];
    EXPECT_EQ(kept.Relationship.Type, u"http://example.com/relationships/kept");
    EXPECT_EQ(std::string(kept.Data.begin(), kept.Data.end()), "kept");
    ASSERT_EQ(kept.Children.size(), 1u);
    EXPECT_EQ(std::string(kept.Children[0]->Data.begin(), kept.Children[0]->Data.end()), "child");
    ASSERT_EQ(kept.Children[0]->Children.size(), 1u);
    EXPECT_TRUE(kept.Children[0]->Children[0]->Children.empty());
}

// Slicer caches and timeline caches named by the workbook's extensions are kept as their parts'
// first elements; an extension no reader takes is kept as written.
TEST(XlsxPackageParts, SlicerAndTimelineCaches) {
    TWorkbookGlobals& g = HandMade().Globals();
    ASSERT_EQ(g.SlicerCaches.size(), 1u);
    EXPECT_NE(g.SlicerCaches[0].find(u"Slicer_A"), std::u16string::npos);
    ASSERT_EQ(g.SlicerCaches2010.size(), 1u);
    EXPECT_NE(g.SlicerCaches2010[0].find(u"Slicer_B"), std::u16string::npos);
    ASSERT_EQ(g.TimelineCaches.size(), 1u);
    EXPECT_TRUE(g.TimelineCaches[0].starts_with(u"<timelineCacheDefinition"));
    ASSERT_TRUE(g.ExtLists[0]);
    ASSERT_EQ(g.ExtLists[0]->Count(), 1);
    EXPECT_EQ(g.ExtLists[0]->Items(0).GetExtUri(), u"{00000000-0000-0000-0000-0000000000AA}");
}

namespace {

// A package of one empty sheet whose root relationships are rels (Relationship elements) and
// which holds the core-properties-like parts given: part name, content type and title.
std::string CorePropertiesPackage(const std::string& rels,
                                  const std::vector<std::tuple<std::string, std::string, std::string>>& parts) {
    std::string types = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                        "content-types\"><Default Extension=\"rels\" ContentType=\"application/"
                        "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                        "ContentType=\"application/xml\"/>";
    std::vector<test::TTestEntry> entries;
    for (const auto& [name, type, title] : parts) {
        types += "<Override PartName=\"/" + name + "\" ContentType=\"" + type + "\"/>";
        entries.emplace_back(name, "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
                                   "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
                                       title + "</dc:title></cp:coreProperties>");
    }
    types += "</Types>";
    entries.emplace_back("[Content_Types].xml", types);
    entries.emplace_back("_rels/.rels", test::Relationships(
                                            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                                            "officeDocument/2006/relationships/officeDocument\" "
                                            "Target=\"xl/workbook.xml\"/>" + rels));
    entries.emplace_back("xl/workbook.xml", std::string("<workbook xmlns=\"") + test::SettingsMain + "\" xmlns:r=\"" +
                                                test::SettingsRel + "\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                                                "r:id=\"rId1\"/></sheets></workbook>");
    entries.emplace_back("xl/_rels/workbook.xml.rels",
                         test::Relationships("<Relationship Id=\"rId1\" Type=\"" + std::string(test::SettingsRel) +
                                             "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"));
    entries.emplace_back("xl/worksheets/sheet1.xml",
                         std::string("<worksheet xmlns=\"") + test::SettingsMain + "\"><sheetData/></worksheet>");
    return test::BuildZip(entries);
}

std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

} // namespace

// A core-properties part related with a type of its own is found by its content type, and read
// instead of kept; the standard relationship, where there is one, names the part.
TEST(XlsxPackageParts, CorePropertiesUnderAnyRelationship) {
    const std::string core = "application/vnd.openxmlformats-package.core-properties+xml";
    const std::string standard = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
    struct TCase {
        const char* Name;
        std::string Rels;
        std::vector<std::tuple<std::string, std::string, std::string>> Parts;
        std::u16string Title;
        std::vector<std::string> Kept; // parts kept as other parts
    } const cases[] = {
        {"strict type", Rel("rId2", "http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/core-properties",
                            "docProps/core.xml"),
         {{"docProps/core.xml", core, "Strict"}}, u"Strict", {}},
        {"misspelled type, other name", Rel("rId2", standard + "x", "props/c1.xml"),
         {{"props/c1.xml", "Application/Vnd.OpenXmlFormats-Package.Core-Properties+XML", "Misspelled"}},
         u"Misspelled", {}},
        {"the standard type first", Rel("rId2", "urn:example:core", "props/c1.xml") + Rel("rId3", standard, "docProps/core.xml"),
         {{"props/c1.xml", core, "Other"}, {"docProps/core.xml", core, "Standard"}}, u"Standard", {"/props/c1.xml"}},
        {"another content type", Rel("rId2", "urn:example:thing", "props/c1.xml"),
         {{"props/c1.xml", "application/xml", "Thing"}}, u"", {"/props/c1.xml"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string zip = CorePropertiesPackage(c.Rels, c.Parts);
        std::vector<uint8_t> bytes(zip.begin(), zip.end());
        TReadOnlyMemoryStream stream(bytes);
        bool strict = false;
        TOpenXmlReader reader(stream, strict, true, false, 0, u"test.xlsx", false);
        TXlsxLoaderSettings settings;
        TXlsxRecordLoader loader(reader, settings);
        TFileProps props;
        TWorkbook workbook(nullptr, &props);
        bool macro = false;
        workbook.LoadFromXlsxLoader(loader, nullptr, macro);
        ASSERT_TRUE(props.CoreProps);
        EXPECT_EQ(props.CoreProps->Title, c.Title);
        std::vector<std::string> kept;
        for (const auto& part : workbook.Globals().KeptParts)
            kept.push_back(test::U8(TOpenXmlManager::ResolveTarget(u"", part->Relationship.Target)));
        EXPECT_EQ(kept, c.Kept);
    }
}

// Parts that relationships of types no loader reads lead to, from the workbook, a sheet or a kept
// part (dynamic-array metadata, threaded comments and persons, rich data, a sheet's custom property,
// revisions, another writer's in-cell pictures, a third party's type), are kept whole with no
// report; a part no relationship names is told and left out.
TEST(XlsxPackageParts, PartsOfUnreadRelationshipsAreKept) {
    std::vector<std::string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(test::U8(e.Message())); };
    TPackageFile whole(ReadFile("tests/data/WholeParts/related-parts.xlsx"));
    TPackageFile unnamed(ReadFile("tests/data/WholeParts/related-parts-unnamed.xlsx"));
    TabuloTrace::OnError = nullptr;
    const auto kept = [](TPackageFile& p) {
        std::vector<std::string> names;
        for (const auto& part : p.Globals().KeptParts) {
            std::string name = test::U8(TOpenXmlManager::ResolveTarget(part->Source, part->Relationship.Target));
            if (!part->Children.empty()) name += " > " + test::U8(part->Children[0]->Relationship.Target);
            if (!part->Data.empty()) names.push_back(name);
        }
        return names;
    };
    const std::vector<std::string> all = {
        "/xl/threadedComments/threadedComment1.xml", "/xl/customProperty1.bin", "/xl/vendor/annotations1.xml",
        "/xl/metadata.xml", "/xl/persons/person.xml", "/xl/richData/rdrichvalue.xml",
        "/xl/richData/rdrichvaluestructure.xml", "/xl/richData/rdRichValueTypes.xml",
        "/xl/richData/richValueRel.xml > ../media/image-rich.png", "/xl/revisions/revisionHeaders.xml > revisionLog1.xml",
        "/xl/revisions/userNames.xml", "/xl/cellimages.xml > media/image-cell.png"};
    EXPECT_EQ(kept(whole), all);
    std::vector<std::string> rest = all;
    rest.erase(rest.begin() + 4);
    EXPECT_EQ(kept(unnamed), rest);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("/xl/persons/person.xml (application/vnd.ms-excel.person+xml), which nothing read leads to"),
              std::string::npos)
        << reports[0];
    EXPECT_EQ(whole.Globals().KeptParts[0]->Source, u"/xl/worksheets/sheet1.xml");
}

// A kept part whose relationship names a part the package lacks is told with that relationships
// part and the relationship's place, where the damage is; the part it meant is told as unread.
TEST(XlsxPackageParts, MissingPartBelowAKeptPartNamesItsRelationship) {
    std::vector<std::tuple<std::string, int64_t, int64_t>> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (const auto* m = dynamic_cast<const TXlsxMissingPartError*>(&info))
            reports.emplace_back(test::U8(m->PartName), m->Line, m->Column);
    };
    TPackageFile p(EditedPackage("WholeParts/related-parts.xlsx", "xl/richData/_rels/richValueRel.xml.rels",
                                 "../media/", "../Xedia/"));
    TabuloTrace::OnError = nullptr;
    const std::vector<std::tuple<std::string, int64_t, int64_t>> expected = {
        {"xl/richData/_rels/richValueRel.xml.rels", 2, 85}, {"/xl/media/image-rich.png", -1, -1}};
    EXPECT_EQ(reports, expected);
}
