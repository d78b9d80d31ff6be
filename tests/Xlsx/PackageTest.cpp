/*
 * Builds small zip packages in memory and reads them back through TPackageReader, checking part
 * names, content types, relationships, part trees and the exact error texts. Many tests start from
 * BasicPackage and change one entry, so what its entries hold and their order matter beyond the
 * test that reads them. The later tests run the reader over a corpus of workbooks and check the
 * namespace tables and the detection of damaged relationship types. TabuloTrace::OnError is shared
 * by the whole program, so the test that sets it clears it again before its own locals go away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "Source/XlsAdapter/Xlsx/KnownUris.h"
#include "Source/XlsAdapter/Xlsx/Namespaces.h"
#include "Source/XlsAdapter/Xlsx/Package.h"
#include "XlsxTestUtil.h"
#include "ZipBuilder.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// The spellings vary on purpose for the lookups: an extension in capitals, a Default whose
// extension is a whole part name, an Override whose case differs from the zip entry, and one
// without the leading slash.
const std::string ContentTypes =
    "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"XML\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"/docs/README\" ContentType=\"text/plain\"/>"
    "<Override PartName=\"/xl/Workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"xl/worksheets/sheet1.xml\" ContentType=\"sheet\"></Override>"
    "</Types>";

// The start tag written here is 84 characters long, so the first item stands at column 85, which
// the error texts in BrokenPackages count on.
std::string PackageRels(const std::string& items) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + items + "</Relationships>";
}

// With an empty mode the TargetMode attribute is left out altogether, not written empty.
std::string PackageRel(const std::string& id, const std::string& type, const std::string& target, const std::string& mode = "") {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" +
           (mode.empty() ? "" : " TargetMode=\"" + mode + "\"") + "/>";
}

const std::string OfficeDocument = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
const std::string Worksheet = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

// Stream must stay declared before Reader: members are built in the order of their declaration,
// and Reader is constructed over Stream.
struct TPackage {
    TMemoryStream Stream;
    TPackageReader Reader;
    explicit TPackage(const std::vector<TTestEntry>& entries)
        : Stream(Bytes(BuildZip(entries))), Reader(Stream) {}
};

// The content types come first, and other tests rely on it when they erase or edit the first
// entry. In the workbook's relationships rId2 is written before rId1, so a result in id order can
// be told from one in file order.
std::vector<TTestEntry> BasicPackage() {
    return {
        {"[Content_Types].xml", ContentTypes},
        {"_rels/.rels", PackageRels(PackageRel("rId1", OfficeDocument, "xl/workbook.xml"))},
        {"xl/workbook.xml", "<workbook/>"},
        {"xl/_rels/workbook.xml.rels",
         PackageRels(PackageRel("rId2", Worksheet, "worksheets/sheet1.xml") + PackageRel("rId1", Worksheet, "NULL") +
              PackageRel("rId3", "link", "http://example.com", "external") + PackageRel("rId4", "link", "http://example.com", "External") +
              "<Relationship Type=\"dropped\" Target=\"x\"/>")},
        {"xl/worksheets/sheet1.xml", "<worksheet/>"},
        {"docs/README", "text"},
    };
}

// Removing the first "/../" with the segment before it, literally, until none is left.
std::u16string LiteralResolve(std::u16string_view source, std::u16string_view target) {
    // An absolute target is returned as written, even when it holds "/../".
    if (!target.empty() && target[0] == u'/') return std::u16string(target);
    // An empty source stands for the package itself and is read as the root, so the target lands
    // directly under "/".
    std::u16string src(source.empty() ? u"/" : source);
    const size_t slash = src.rfind(u'/');
    // The file name of the source is dropped and its folder kept: "/xl/b.xml" with "../../a.xml"
    // gives "/xl/../../a.xml".
    std::u16string result = (slash == std::u16string::npos ? u"" : src.substr(0, slash)) + u"/" + std::u16string(target);
    // Each pass shortens the text by at least four characters, so the loop ends. "/xl/../../a.xml"
    // becomes "/../a.xml" and then "a.xml": a "/../" at the very start has no segment before it
    // and goes together with its leading slash.
    for (size_t at; (at = result.find(u"/../")) != std::u16string::npos;) {
        // At 0 there is nothing to search. Without this check at - 1 would wrap round to the
        // largest size_t and rfind would find the last slash of the whole text.
        const size_t before = at == 0 ? std::u16string::npos : result.rfind(u'/', at - 1);
        result = (before == std::u16string::npos ? u"" : result.substr(0, before + 1)) + result.substr(at + 4);
    }
    return result;
}

} // namespace

TEST(Package, PartNames) {
    EXPECT_EQ(U8(ZipEntryName(u"/xl/workbook.xml")), "xl/workbook.xml");
    EXPECT_EQ(U8(ZipEntryName(u"xl/workbook.xml")), "xl/workbook.xml");
    EXPECT_EQ(U8(PartExtension(u"/xl/workbook.xml")), "xml");
    // A name without a full stop has no extension, and the whole name is returned in its place,
    // slash included. That is why a Default with the extension "/docs/README" can match.
    EXPECT_EQ(U8(PartExtension(u"/docs/README")), "/docs/README");
    EXPECT_EQ(U8(AbsolutePartName(u"")), "/");
    EXPECT_EQ(U8(AbsolutePartName(u"/a")), "/a");
    EXPECT_EQ(U8(AbsolutePartName(u"a")), "/a");
    // The relationships of a part stand in a _rels folder beside it, under its file name with
    // ".rels" added. The result has no leading slash, as zip entry names have none; the empty name
    // gives the relationships of the package.
    EXPECT_EQ(U8(RelationshipPartName(u"/xl/workbook.xml")), "xl/_rels/workbook.xml.rels");
    EXPECT_EQ(U8(RelationshipPartName(u"")), "_rels/.rels");
}

// Besides plain relative and absolute targets, the cases fix what happens at the edges: "./" and
// "//" are kept as written, and climbing above the root loses the leading slash. From
// "/xl/x/y/b.xml" five "../" use up the three folders and the root slash, which leaves one "../"
// in the result.
TEST(Package, ResolveTarget) {
    struct TCase {
        const char16_t* Source;
        const char16_t* Target;
        const char* Expected;
    } cases[] = {
        {u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", "/xl/drawings/drawing1.xml"},
        {u"/xl/worksheets/sheet1.xml", u"/xl/media/image1.png", "/xl/media/image1.png"},
        {u"", u"xl/workbook.xml", "/xl/workbook.xml"},
        {u"/xl/b.xml", u"../../a.xml", "a.xml"},
        {u"/xl/b.xml", u"./c//d.xml", "/xl/./c//d.xml"},
        {u"/xl/x/y/b.xml", u"../../../../../z.xml", "../z.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(U8(TOpenXmlManager::ResolveTarget(c.Source, c.Target)), c.Expected) << U8(c.Target);
    // The one-pass resolution agrees with removing "/../" one at a time.
    std::mt19937 rng(5);
    // The slash is listed twice to come up more often, and "../" and "/.." make joined climbs
    // likely. The longest piece has three characters, which with the terminating null fills the
    // array's four.
    const char16_t pieces[][4] = {u"a", u"..", u".", u"/", u"/", u"b", u"../", u"/.."};
    for (int i = 0; i < 20000; ++i) {
        std::u16string source = u"/", target;
        // The source gets up to four pieces after its leading slash and the target up to nine,
        // possibly none, so empty targets are covered too.
        for (int k = rng() % 5; k > 0; --k) source += pieces[rng() % 8];
        for (int k = rng() % 10; k > 0; --k) target += pieces[rng() % 8];
        ASSERT_EQ(TOpenXmlManager::ResolveTarget(source, target), LiteralResolve(source, target))
            << U8(source) << " | " << U8(target);
    }
}

TEST(Package, ContentTypesAndRelationships) {
    TPackage p(BasicPackage());
    TPackageReader& r = p.Reader;
    // The relationship writes "xl/workbook.xml"; the reader returns it resolved against the root,
    // ready to pass to OpenPart.
    EXPECT_EQ(U8(r.GetPackageTarget(U16(OfficeDocument))), "/xl/workbook.xml");
    // A type the package does not have gives an empty name, not an error.
    EXPECT_EQ(U8(r.GetPackageTarget(u"none")), "");
    auto wb = r.OpenPart(u"/xl/workbook.xml");
    ASSERT_TRUE(wb);
    // The Override says "/xl/Workbook.xml", so this match ignores case. It also wins over the
    // Default for xml.
    EXPECT_EQ(U8(wb->ContentType()), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    EXPECT_EQ(ReadAll(wb->Stream()), "<workbook/>");
    EXPECT_EQ(U8(r.OpenPart(u"/xl/worksheets/sheet1.xml")->ContentType()), "sheet");
    EXPECT_EQ(U8(r.OpenPart(u"/docs/README")->ContentType()), "text/plain");  // no full stop: the whole name
    // No Override names this part, so its extension decides, and "xml" matches the Default written
    // "XML".
    EXPECT_EQ(U8(r.ContentTypes().GetContentType(u"/xl/other.xml")), "application/xml");
    // A part with neither an Override nor a Default raises when its type is asked for, whereas a
    // part that is not in the package opens as null.
    EXPECT_EQ(ErrorOf([&] { r.ContentTypes().GetContentType(u"/a.bin"); }),
              "File doesn't have a valid content-type: [Content_Types].xml gives none for the part /a.bin.");
    EXPECT_EQ(r.OpenPart(u"/xl/missing.xml"), nullptr);

    const auto sheets = wb->GetRelationshipsByType(U16(Worksheet));
    ASSERT_EQ(sheets.size(), 1u);  // the one with target NULL is never returned by type
    EXPECT_EQ(U8(sheets[0].Id), "rId2");
    const auto all = wb->GetAllRelationships();
    // The NULL target, which the search by type leaves out, is still listed here, so the two calls
    // differ on purpose.
    ASSERT_EQ(all.size(), 4u);  // the one without Id is dropped
    // rId1 is written second in the file but comes first here.
    EXPECT_EQ(U8(all[0].Id), "rId1");
    EXPECT_FALSE(wb->GetRelationshipById(u"rId3").External);  // "external" is not "External"
    EXPECT_TRUE(wb->GetRelationshipById(u"rId4").External);
    EXPECT_EQ(ErrorOf([&] { wb->GetRelationshipById(u"rId9"); }),
              "The part /xl/workbook.xml has no relationship with the id \"rId9\".");
    // The Try form answers false for an unknown id, where GetRelationshipById raises.
    TRelationship rel;
    EXPECT_FALSE(wb->TryGetRelationshipById(u"RID2", rel));  // ids are case-sensitive
    EXPECT_TRUE(r.GetRelationships(u"/xl/worksheets/sheet1.xml").Items().empty());  // no relationship part
}

TEST(Package, BrokenPackages) {
    // Gives the basic package with the content of one entry replaced. A name that matches no entry
    // would leave the package whole, and the expected error would then not appear.
    auto with = [](const std::string& name, const std::string& content) {
        auto entries = BasicPackage();
        for (auto& e : entries)
            if (e.Name == name) e.Content = content;
        return entries;
    };
    // The package is built inside the captured call, so an error counts whether it is raised by
    // the constructor or by OpenPart.
    auto openWorkbook = [](const std::vector<TTestEntry>& entries) {
        return ErrorOf([&] {
            TPackage p(entries);
            p.Reader.OpenPart(u"/xl/workbook.xml");
        });
    };
    // Columns count from 1 and point at the start of the offending element, or just past the end
    // of a text cut short. For the duplicate id, the first item starts at column 85 and is 42
    // characters long, so the second starts at 127.
    struct TCase {
        const char* What;
        std::string Part, Content, Error;
    } cases[] = {
        {"wrong content-types root", "[Content_Types].xml", "<Typo/>",
         "Invalid file. The part [Content_Types].xml does not start with a Types element (line 1, column 1)."},
        {"wrong content-types child", "[Content_Types].xml", "<Types><Other/></Types>",
         "Invalid file. The part [Content_Types].xml holds an element Other where only Default and Override elements "
         "may stand (line 1, column 8)."},
        {"content types cut short", "[Content_Types].xml", "<Types><Default Extension=\"xml\" ContentType=\"a\"/>",
         "Reached the end of the xml file. The part [Content_Types].xml is not well-formed XML at line 1, column 50."},
        {"duplicate extension", "[Content_Types].xml",
         "<Types><Default Extension=\"xml\" ContentType=\"a\"/><Default Extension=\"XML\" ContentType=\"b\"/></Types>",
         "The extension \"XML\" is given two content types in [Content_Types].xml (line 1, column 50)."},
        {"wrong relationships child", "xl/_rels/workbook.xml.rels", PackageRels("<Other/>"),
         "Invalid file. The part xl/_rels/workbook.xml.rels holds an element Other where only Relationship elements "
         "may stand (line 1, column 85)."},
        {"relationships cut short", "xl/_rels/workbook.xml.rels", "<Relationships>" + PackageRel("rId1", "t", "x"),
         "Reached the end of the xml file. The part xl/_rels/workbook.xml.rels is not well-formed XML at line 1, column 61."},
        {"duplicate relationship id", "xl/_rels/workbook.xml.rels", PackageRels(PackageRel("r", "t", "a") + PackageRel("r", "t", "b")),
         "The relationship id \"r\" is given twice in xl/_rels/workbook.xml.rels (line 1, column 127)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(openWorkbook(with(c.Part, c.Content)), c.Error);
    }
    auto noTypes = BasicPackage();
    // The first entry of BasicPackage is [Content_Types].xml.
    noTypes.erase(noTypes.begin());
    EXPECT_EQ(openWorkbook(noTypes),
              "The package has no part [Content_Types].xml, which gives the content type of every part.");
    EXPECT_EQ(ErrorOf([] {
                  // The text is 28 bytes long, so the search for the end record covers all of it,
                  // and that is the number in the message.
                  TMemoryStream s(Bytes("not a zip at all, not at all"));
                  TPackageReader r(s);
              }),
              "Invalid zip file: the end of central directory record is not found in its last 28 bytes (an end "
              "record's comment must reach exactly to the end of the archive).");
}

// A Default or Override that lost an attribute it needs, or holds one the format does not give it
// (a name changed), is left out and told once for the part with the count and the first one's
// place: read as written, its part would take no type, or every part with its extension another's.
TEST(Package, ContentTypeElementsWithOtherAttributesAreLeftOutAndTold) {
    // Count is the number of elements expected to be left out, 0 meaning that nothing is told.
    // Type is what /xl/a.xml then gets: once its Override is dropped, the Default for xml gives
    // application/xml.
    struct TCase {
        const char* What;
        std::string Elements;
        int64_t Count;
        const char* Type;
    } cases[] = {
        {"an override's type renamed", "<Override PartName=\"/xl/a.xml\" XontentType=\"a\"/>", 1, "application/xml"},
        {"an override's part renamed and a default's extension lost",
         "<Override XartName=\"/xl/a.xml\" ContentType=\"a\"/><Default ContentType=\"b\"/>", 2, "application/xml"},
        {"an attribute besides", "<Override PartName=\"/xl/a.xml\" ContentType=\"a\" Extra=\"1\"/>", 1,
         "application/xml"},
        {"a whole override beside another namespace's attribute",
         "<Override PartName=\"/xl/a.xml\" ContentType=\"a\" xmlns:v=\"urn:v\" v:note=\"1\"/>", 0, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto entries = BasicPackage();
        std::string& types = entries.front().Content;
        // The search starts at the Types element because the XML declaration before it also ends
        // in '>'. The elements go in right after the start tag, so the first of them begins at
        // index at.
        const size_t at = types.find('>', types.find("<Types")) + 1;
        types.insert(at, c.Elements);
        std::vector<std::string> told;
        int64_t line = -1, column = -1, count = -1;
        // The hook is set before the package is built and removed only after the type has been
        // looked up, so a report from either step is caught.
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            told.push_back(U8(info.Message()));
            // Only this kind of report carries the part, the place and the count. With another
            // kind the three numbers would stay at -1 and the checks below would fail.
            if (auto* u = dynamic_cast<const TXlsxUnexpectedXmlError*>(&info)) {
                EXPECT_EQ(U8(u->PartName), "[Content_Types].xml");
                line = u->Line;
                column = u->Column;
                count = u->Count;
            }
        };
        TPackage p(entries);
        const std::string type = U8(p.Reader.ContentTypes().GetContentType(u"/xl/a.xml"));
        TabuloTrace::OnError = nullptr;
        EXPECT_EQ(type, c.Type);
        if (c.Count == 0) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        // Two bad elements still give one report, with the count 2 and the place of the first.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(count, c.Count);
        EXPECT_EQ(line, 1);
        // The index counts from 0 and the column from 1.
        EXPECT_EQ(column, static_cast<int64_t>(at) + 1) << told[0];
    }
}

// The parts form two graphs. In the first, a.bin leads to b.bin, c.bin and a missing gone.bin, and
// b.bin leads to c.bin again. In the second, loop.bin and loop2.bin lead to each other.
TEST(Package, PartTrees) {
    const std::string t = "http://example.com/rel";
    auto entries = BasicPackage();
    entries.push_back({"xl/a.bin", "A"});
    entries.push_back({"xl/_rels/a.bin.rels", PackageRels(PackageRel("r1", t, "b.bin") + PackageRel("r2", t, "c.bin") + PackageRel("r3", t, "gone.bin"))});
    entries.push_back({"xl/b.bin", "B"});
    entries.push_back({"xl/_rels/b.bin.rels", PackageRels(PackageRel("r1", t, "c.bin"))});
    entries.push_back({"xl/c.bin", "C"});
    entries.push_back({"xl/loop.bin", "L"});
    entries.push_back({"xl/_rels/loop.bin.rels", PackageRels(PackageRel("r1", t, "loop2.bin"))});
    entries.push_back({"xl/loop2.bin", "L2"});
    entries.push_back({"xl/_rels/loop2.bin.rels", PackageRels(PackageRel("r1", t, "LOOP.bin"))});
    // The content types move to the end, where entries.back() finds them; the erase removes the
    // earlier entry so that the name stands once in the zip.
    entries.push_back({"[Content_Types].xml", ContentTypes});
    entries.erase(entries.begin());
    // Taken only after the erase, which shifts the elements and would leave an earlier reference
    // invalid.
    auto& types = entries.back();
    // The basic types have no Default for bin, so without this line the .bin parts would have no
    // content type.
    types.Content.insert(types.Content.find("</Types>"), "<Default Extension=\"bin\" ContentType=\"application/octet-stream\"/>");
    TPackage p(entries);
    std::vector<std::string> missing;
    TRelationship root{u"rId9", u"a.bin", U16(t), false};
    // The callback gets the resolved name of a part that is not there, the part that points to it
    // and the relationship used.
    auto tree = p.Reader.BuildPartTree(root, u"/xl/a.bin", [&](const std::u16string& name, const std::u16string& source, const TRelationship& rel) {
        missing.push_back(U8(name) + " of " + U8(source) + " " + U8(rel.Id));
    });
    // Three relationships but two children: the missing gone.bin is passed to the callback and
    // gets no node.
    ASSERT_EQ(tree->Children.size(), 2u);
    EXPECT_EQ(std::string(tree->Data.begin(), tree->Data.end()), "A");
    ASSERT_EQ(tree->Children[0]->Children.size(), 1u);
    // The tree goes down before it goes across: c.bin is first reached through b.bin, so its
    // content stands there and not directly under a.bin.
    EXPECT_EQ(U8(tree->Children[0]->Children[0]->ContentType), "application/octet-stream");
    // c.bin reached twice (diamond) is kept once; the second way keeps its relationship only.
    EXPECT_EQ(U8(tree->Children[1]->Relationship.Target), "c.bin");
    EXPECT_TRUE(tree->Children[1]->Data.empty() && tree->Children[1]->ContentType.empty());
    EXPECT_EQ(missing, (std::vector<std::string>{"/xl/gone.bin of /xl/a.bin r3"}));
    auto copy = tree->Clone();
    EXPECT_EQ(copy->Children[0]->Children[0]->Data, tree->Children[0]->Children[0]->Data);
    TPartsAndRelationships moved;
    // Despite its name, MoveCopy takes the children away from its argument, as the last check on
    // copy shows.
    moved.MoveCopy(*copy);
    EXPECT_EQ(moved.Children.size(), 2u);
    EXPECT_TRUE(copy->Children.empty());
    // A part that leads back to itself through another (names compared ignoring case) is kept
    // once: the way back keeps its relationship only.
    auto loop = p.Reader.BuildPartTree(root, u"/xl/loop.bin", nullptr);
    ASSERT_EQ(loop->Children.size(), 1u);
    ASSERT_EQ(loop->Children[0]->Children.size(), 1u);
    EXPECT_EQ(std::string(loop->Children[0]->Data.begin(), loop->Children[0]->Data.end()), "L2");
    EXPECT_EQ(U8(loop->Children[0]->Children[0]->Relationship.Target), "LOOP.bin");
    EXPECT_TRUE(loop->Children[0]->Children[0]->Data.empty() && loop->Children[0]->Children[0]->Children.empty());
}

// The counters are checked after the loop, because a run in which every file was skipped would
// otherwise pass without having tested anything.
TEST(Package, CorpusPackagesFindTheirParts) {
    TABULO_REQUIRE_CORPUS();
    int packages = 0, strict = 0, related = 0, dangling = 0;
    const auto& transitional = GetOpenXmlNamespaces(false);
    for (const auto& de : std::filesystem::directory_iterator(CorpusDir() / "excel/files")) {
        const auto ext = de.path().extension().string();
        if (ext != ".xlsx" && ext != ".xlsm") continue;
        std::vector<uint8_t> bytes = FileBytes(de.path());
        // A file with the right extension that does not start with the zip letters PK is passed
        // over.
        if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K') continue;
        SCOPED_TRACE(de.path().filename().string());
        TMemoryStream s(std::move(bytes));
        TPackageReader r(s);
        std::u16string main = r.GetPackageTarget(transitional.OfficeDocumentRel);
        // A package is taken as strict when it has no main part under the transitional
        // relationship type. The strict type is then tried, and one of the two must give a name.
        const bool isStrict = main.empty();
        if (isStrict) main = r.GetPackageTarget(GetOpenXmlNamespaces(true).OfficeDocumentRel);
        ASSERT_FALSE(main.empty());
        strict += isStrict;
        ++packages;
        auto part = r.OpenPart(main);
        ASSERT_TRUE(part);
        EXPECT_NE(U8(part->ContentType()).find("main+xml"), std::string::npos) << U8(part->ContentType());
        const auto& ns = GetOpenXmlNamespaces(isStrict);
        // A workbook may have only worksheets or only chartsheets; it fails just when it has
        // neither.
        EXPECT_FALSE(part->GetRelationshipsByType(ns.WorksheetRel).empty() && part->GetRelationshipsByType(ns.ChartsheetRel).empty());
        for (const auto& rel : part->GetAllRelationships()) {
            // An external target does not name a part of the package, so it cannot dangle.
            if (rel.External) continue;
            ++related;
            dangling += !r.PartExists(TOpenXmlManager::ResolveTarget(main, rel.Target));
        }
    }
    EXPECT_GT(packages, 50);
    EXPECT_GT(related, 200);
    EXPECT_LE(dangling, 2);
    // Recorded in the test results for information; nothing is required of the number of strict
    // packages.
    RecordProperty("strict", strict);
}

TEST(Namespaces, Tables) {
    const auto& t = GetOpenXmlNamespaces(false);
    const auto& s = GetOpenXmlNamespaces(true);
    for (int32_t i = 0; i < OfficeNamespaceCount; ++i) {
        // Index 6 is an empty slot in both tables. It is kept so that the same index means the
        // same namespace in both families, and it must be skipped because two empty texts would
        // fail the check for a difference.
        if (i == 6) {
            EXPECT_TRUE(t.Uri(i).empty() && s.Uri(i).empty());
            continue;
        }
        EXPECT_NE(t.Uri(i), s.Uri(i)) << i;
    }
    EXPECT_EQ(U8(t.SpreadsheetMain), "http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    EXPECT_EQ(U8(s.SpreadsheetMain), "http://purl.oclc.org/ooxml/spreadsheetml/main");
    EXPECT_EQ(U8(t.ExtendedPropertiesRel),
              "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties");
    EXPECT_EQ(U8(s.ThumbnailRel), "http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/thumbnail");
    // The transitional thumbnail type lies under the package namespace and the strict one under
    // officeDocument, so one family cannot be derived from the other by swapping a common prefix.
    EXPECT_EQ(U8(t.ThumbnailRel), "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail");
    EXPECT_EQ(t.IndexOf(t.SpreadsheetMain), 29);
    EXPECT_EQ(TransitionalToStrict(t.SpreadsheetMain), s.SpreadsheetMain);
    EXPECT_EQ(StrictToTransitional(s.WorksheetRel), t.WorksheetRel);
    EXPECT_EQ(TransitionalToStrict(u"urn:unrelated"), u"");
    // The conversion goes one way: a namespace that is already strict is as unknown to it as an
    // unrelated one, and both give an empty text rather than the input.
    EXPECT_EQ(TransitionalToStrict(s.SpreadsheetMain), u"");
}

// A relationship type one byte away from one the format's writers use is damage, told where the
// relationships part writes it, whatever part holds it (a chart's theme override, colours and
// styles, a revision log, a person list): every type of the generated table, in both families; a
// type that is itself known, or one a writer of its own makes up, is no damage.
TEST(KnownUris, ATypeOneByteFromAKnownOneIsDamaged) {
    // The included file supplies the elements of this array, so it must stay a plain list of
    // string literals separated by commas.
    constexpr std::u16string_view table[] = {
#include "Source/XlsAdapter/Xlsx/RelationshipTypes.inc"
    };
    // Guards the loop below, which would prove little over a table that had lost most of its
    // entries.
    ASSERT_GT(std::size(table), 100u);
    for (const std::u16string_view type : table) {
        SCOPED_TRACE(U8(std::u16string(type)));
        EXPECT_EQ(DamagedKnownRelationshipType(type), nullptr);
        // The first, the middle and the last character are changed in turn, so damage at either
        // end is covered as well as damage inside.
        for (const size_t at : {size_t(0), type.size() / 2, type.size() - 1}) {
            std::u16string changed(type);
            // Writing X, or Y where an X already stands, makes sure that the text really changes.
            changed[at] = changed[at] == u'X' ? u'Y' : u'X';
            const std::u16string* near = DamagedKnownRelationshipType(changed);
            ASSERT_NE(near, nullptr) << at;
            // The result points to the known type that was damaged, not to the text passed in.
            EXPECT_EQ(*near, type);
            changed[at] = u'\uFFFD';  // a byte that is not UTF-8
            EXPECT_NE(DamagedKnownRelationshipType(changed), nullptr) << at;
        }
    }
    // Types the readers take and the table holds in both families.
    for (const char* type : {"http://schemas.openxmlformats.org/officeDocument/2006/relationships/themeOverride",
                             "http://purl.oclc.org/ooxml/officeDocument/relationships/themeOverride",
                             "http://schemas.microsoft.com/office/2011/relationships/chartStyle",
                             "http://schemas.openxmlformats.org/officeDocument/2006/relationships/dialogsheet",
                             "http://schemas.microsoft.com/office/2017/10/relationships/person"})
        EXPECT_NE(std::find(std::begin(table), std::end(table), U16(type)), std::end(table)) << type;
    // Types far from any in the table, as other writers make up, must give null and so not be told
    // as damage.
    for (const char* type : {"http://example.com/relationships/kept", "http://www.wps.cn/officeDocument/2020/cellImage",
                             "http://schemas.example.org/2023/relationships/annotations"})
        EXPECT_EQ(DamagedKnownRelationshipType(U16(type)), nullptr) << type;
}
