/*
 * Tests the reader that walks the parts of an xlsx package and the XML inside them. Packages are
 * built in memory as zips, so that relationships, content types and missing parts can be varied,
 * while tests of the XML protocol read a bare text already standing on its root. The protocol is
 * to move to the first child, handle it with a call that also moves past it, and stop at the
 * parent's end tag. Alternate-content blocks are resolved during that walk, according to the level
 * of Excel the reader is told to understand. Failures are compared by error code or message, and
 * reports that don't throw are caught through a global trace hook.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Xlsx/ElementSwitches.h"
#include "Source/XlsAdapter/Xlsx/EncryptedPackage.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "XlsxTestUtil.h"
#include "ZipBuilder.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Both roots end in a slash because the last word of a relationship type is appended directly.
// Passing one or the other to Package is what makes the test workbook transitional or strict.
const std::string TransitionalRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string StrictRel = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
const std::string SheetMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string McNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// The items are inserted as raw XML without escaping, so ids and targets must not hold markup
// characters.
std::string Rels(const std::string& items) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + items +
           "</Relationships>";
}
std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}
// Only the workbook has its content type overridden; the remaining XML parts go by their
// extension.
std::string Types(const std::string& mainType) {
    return "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + mainType + "\"/></Types>";
}

const std::string SheetMain = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";

// A workbook with one sheet and a shared-strings relationship; the sheet relates to a comments part.
std::vector<TTestEntry> Package(const std::string& relRoot = TransitionalRel, const std::string& mainType = SheetMain,
                                const std::string& workbook = "<workbook/>") {
    // The order of the entries matters to callers: the test without a main part replaces entry 1,
    // the package relationships. Targets are relative to the folder of the part that owns them, so
    // ../comments1.xml of the sheet is /xl/comments1.xml. The styles and drawing targets have no
    // entry on purpose.
    return {
        {"[Content_Types].xml", Types(mainType)},
        {"_rels/.rels", Rels(Rel("rId1", relRoot + "officeDocument", "xl/workbook.xml"))},
        {"xl/workbook.xml", workbook},
        {"xl/_rels/workbook.xml.rels",
         Rels(Rel("rId1", relRoot + "worksheet", "worksheets/sheet1.xml") +
              Rel("rId2", relRoot + "sharedStrings", "sharedStrings.xml") +
              Rel("rId3", relRoot + "styles", "styles.xml"))},  // styles.xml is missing
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + SheetMainNs + "\"><sheetData><row r=\"1\"/><row r=\"2\"/></sheetData></worksheet>"},
        {"xl/worksheets/_rels/sheet1.xml.rels",
         Rels(Rel("rId1", relRoot + "comments", "../comments1.xml") + Rel("rId2", relRoot + "drawing", "../nothing.xml"))},
        {"xl/comments1.xml", "<comments xmlns=\"" + SheetMainNs + "\"><authors/></comments>"},
        {"xl/sharedStrings.xml", "<sst xmlns=\"" + SheetMainNs + "\"><si><t>a</t></si></sst>"},
    };
}

// Stream and Strict are declared before Reader because its constructor uses both, and writes to
// Strict. The same order makes the reader go first on destruction, while its stream is still
// there.
struct TOpened {
    TMemoryStream Stream;
    bool Strict = false;
    std::unique_ptr<TOpenXmlReader> Reader;
    explicit TOpened(const std::vector<TTestEntry>& entries, bool probe = false)
        : Stream(Bytes(BuildZip(entries))) {
        Reader = std::make_unique<TOpenXmlReader>(Stream, Strict, true, false, 16, u"test.xlsx", probe);
    }
};

// A reader over an XML text, standing on its root element.
struct TReaderXmlText {
    TMemoryStream Stream;
    std::unique_ptr<TOpenXmlReader> Reader;
    explicit TReaderXmlText(const std::string& xml, const std::string& mainNs = SheetMainNs) : Stream(Bytes(xml)) {
        Reader = TOpenXmlReader::CreateOpenXmlStreamReader(Stream, false);
        // Element names are compared with this namespace, so it is set before the first tag is
        // read.
        Reader->SetMainNamespace(U16(mainNs));
        Reader->NextTag();
    }
};

// The names of the start tags met while reading the root's children with the reading protocol.
std::string ChildNames(TOpenXmlReader& r) {
    std::string out;
    // A copy of the root's raw name, prefix included, since the reader moves away from it.
    // FinishElement passes over a child with its content, so nested elements don't appear in the
    // list, while the content of a chosen alternate branch does.
    const std::u16string root(r.GetRawElementName());
    r.NextTag();
    while (!r.AtEndTag(root)) {
        out += (out.empty() ? "" : ",") + U8(r.GetLocalName());
        r.FinishElement();
    }
    return out;
}


} // namespace

TEST(OpenXmlReader, OpensTransitionalAndStrictPackages) {
    TOpened t(Package());
    EXPECT_FALSE(t.Strict);
    EXPECT_EQ(U8(t.Reader->MainPartName()), "/xl/workbook.xml");
    EXPECT_FALSE(t.Reader->Namespaces().Strict());

    TOpened s(Package(StrictRel));
    // Strictness comes out of the package itself, from the type of the relationship leading to the
    // main part; the caller doesn't state it.
    EXPECT_TRUE(s.Strict);
    EXPECT_TRUE(s.Reader->Namespaces().Strict());
    // The strict table names the strict relationship types: the shared strings are found.
    s.Reader->OpenSharedStrings();
    ASSERT_TRUE(s.Reader->NextTag());
    EXPECT_EQ(U8(s.Reader->CurrentPartName()), "/xl/sharedStrings.xml");
}

TEST(OpenXmlReader, MissingMainPartAndProbe) {
    auto entries = Package();
    // The package relationships become an empty list, so nothing leads to the workbook although
    // the part is still in the zip.
    entries[1] = {"_rels/.rels", Rels("")};
    TMemoryStream stream(Bytes(BuildZip(entries)));
    bool strict = true;
    EXPECT_EQ(AdapterCode([&] { TOpenXmlReader r(stream, strict, true, false, 16, u"x", false); }), 4);
    // The failed attempt has already read from the stream, so it is rewound before the second one.
    // The third argument decides between an error with code 4 and an empty reader.
    stream.SetPosition(0);
    TOpenXmlReader lenient(stream, strict, false, false, 16, u"x", false);
    EXPECT_TRUE(strict);  // untouched without a main part
    EXPECT_TRUE(lenient.MainPartName().empty());

    // The text begins like a zip but differs in the fourth byte. With probing on, that is told
    // through NotAZip instead of an error, the stream is back at its start for another reader to
    // try, and reading tags simply finds nothing.
    TMemoryStream notZip(Bytes("PK\x03\x05 and more"));
    TOpenXmlReader probe(notZip, strict, true, false, 16, u"x", true);
    EXPECT_TRUE(probe.NotAZip());
    EXPECT_EQ(notZip.Position(), 0);
    EXPECT_FALSE(probe.NextTag());
}

TEST(OpenXmlReader, MainPartContentTypes) {
    struct TCase {
        std::string Type;
        bool Macro, Template;
    } cases[] = {
        {SheetMain, false, false},
        {"application/vnd.ms-excel.sheet.macroEnabled.main+xml", true, false},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", false, true},
        {"application/vnd.ms-excel.template.macroEnabled.main+xml", true, true},
    };
    for (const auto& c : cases) {
        TOpened t(Package(TransitionalRel, c.Type));
        // Both flags start as the opposite of what is expected, so a flag that OpenMainPart left
        // unwritten would fail the test.
        bool macro = !c.Macro, templ = !c.Template;
        t.Reader->OpenMainPart(macro, templ);
        EXPECT_EQ(macro, c.Macro) << c.Type;
        EXPECT_EQ(templ, c.Template) << c.Type;
        // The test workbook's root declares no namespace, so this can't come from its XML.
        EXPECT_EQ(U8(t.Reader->MainNamespace()), SheetMainNs);
    }
}

TEST(OpenXmlReader, WalksPartsByRelationship) {
    TOpened t(Package());
    t.Reader->OpenMainPartRelationship(u"rId1");
    ASSERT_TRUE(t.Reader->NextTag());
    EXPECT_EQ(U8(t.Reader->GetElementName()), "worksheet");
    // The two steps go to sheetData and then to its first row.
    ASSERT_TRUE(t.Reader->NextTag());
    ASSERT_TRUE(t.Reader->NextTag());
    EXPECT_EQ(U8(t.Reader->GetAttribute(u"r")), "1");
    // GetRelationshipTarget gives the target as it is written in the file, while
    // GetRelatedPartNames below gives full part names, resolved against the folder of the sheet.
    EXPECT_EQ(U8(t.Reader->GetRelationshipTarget(u"rId1")), "../comments1.xml");
    EXPECT_EQ(t.Reader->GetRelatedPartNames(U16(TransitionalRel + "comments")),
              std::vector<std::u16string>{u"/xl/comments1.xml"});

    // Opening a related part puts the sheet on a stack with its reading position, and PopPart
    // takes it off again. The two calls must be paired.
    t.Reader->OpenRelatedPart(u"rId1", U16(SheetMainNs));
    EXPECT_EQ(t.Reader->PartStackDepth(), 1);
    ASSERT_TRUE(t.Reader->NextTag());
    EXPECT_EQ(U8(t.Reader->GetElementName()), "comments");
    t.Reader->PopPart();
    // The sheet resumes exactly where it stood.
    EXPECT_EQ(U8(t.Reader->GetAttribute(u"r")), "1");
    ASSERT_TRUE(t.Reader->NextTag());
    EXPECT_EQ(U8(t.Reader->GetAttribute(u"r")), "2");

    // The stack is empty after the matching pop, so one more is an error.
    EXPECT_EQ(ErrorOf([&] { t.Reader->PopPart(); }), "Index out of bounds");
    // The messages name the part and the id.
    EXPECT_EQ(ErrorOf([&] { t.Reader->OpenRelatedPart(u"rId9", u""); }),
              "The part /xl/worksheets/sheet1.xml has no relationship with the id \"rId9\".");
    EXPECT_EQ(ErrorOf([&] { t.Reader->GetRelationshipType(u"rId9"); }),
              "The part /xl/worksheets/sheet1.xml has no relationship with the id \"rId9\".");
    // A sheet whose relationship the workbook lacks reads as empty: the workbook part tells the id
    // where it names it.
    EXPECT_EQ(ErrorOf([&] { t.Reader->OpenMainPartRelationship(u"rId9"); }), "");
    EXPECT_FALSE(t.Reader->NextTag());
}

TEST(OpenXmlReader, MissingPartsKeepThePartStackBalanced) {
    TOpened t(Package());
    // Shortcuts by type read a missing target as empty.
    t.Reader->OpenStyles();
    // An absent part looks like one that has been read to its end, so the usual reading loops stop
    // at once.
    EXPECT_FALSE(t.Reader->NextTag());
    EXPECT_TRUE(t.Reader->IsEndElement());
    EXPECT_TRUE(t.Reader->AtEndOfPart());
    // The relationship to the styles exists, but the part behind it doesn't, and both are needed
    // for a yes.
    EXPECT_FALSE(t.Reader->MainPartHasRelated(U16(TransitionalRel + "styles")));
    EXPECT_TRUE(t.Reader->MainPartHasRelated(U16(TransitionalRel + "sharedStrings")));
    EXPECT_FALSE(t.Reader->HasTheme());

    t.Reader->OpenMainPartRelationship(u"rId1");
    ASSERT_TRUE(t.Reader->NextTag());
    // A related part that is named but absent costs what it holds alone, whatever the error
    // settings: it reads as empty, is reported once, and the sheet comes back when it is popped.
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        std::vector<std::string> reports;
        // The hook is global and refers to a local list. It has to be cleared before that list
        // goes out of scope, or a later report would write to a dead object.
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(U8(info.Message())); };
        TMemoryStream stream(Bytes(BuildZip(Package())));
        bool strict = false;
        TOpenXmlReader reader(stream, strict, true, ignore, 16, u"x", false);
        reader.OpenMainPartRelationship(u"rId1");
        ASSERT_TRUE(reader.NextTag());
        // The missing part is opened twice to show that the second time adds no report. Opening it
        // still pushes the sheet, so the pop is due even though there was nothing to read.
        for (int i = 0; i < 2; ++i) {
            reader.OpenRelatedPart(u"rId2", U16(SheetMainNs));
            EXPECT_FALSE(reader.NextTag());
            reader.PopPart();
        }
        TabuloTrace::OnError = nullptr;
        EXPECT_EQ(reader.PartStackDepth(), 0);
        EXPECT_EQ(U8(reader.CurrentPartName()), "/xl/worksheets/sheet1.xml");
        EXPECT_EQ(U8(reader.GetElementName()), "worksheet");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("\"rId2\" of xl/worksheets/_rels/sheet1.xml.rels leads to the part "),
                  std::string::npos) << reports[0];
    }
}

TEST(OpenXmlReader, ElementNamesByNamespace) {
    // Three cases in one root: the main namespace under a prefix, another namespace under a
    // prefix, and one set as default on the element itself.
    TReaderXmlText x("<x:root xmlns:x=\"" + SheetMainNs + "\" xmlns:o=\"urn:other\"><x:a/><o:b/><c xmlns=\"urn:third\"/></x:root>");
    auto& r = *x.Reader;
    // A name in the main namespace comes back bare whatever prefix the file uses; any other is put
    // behind its namespace, as in urn:other:b. Code can therefore compare short names without
    // mistaking a foreign element for its own.
    EXPECT_EQ(U8(r.GetElementName()), "root");
    EXPECT_EQ(U8(r.GetRawElementName()), "x:root");
    r.NextTag();
    EXPECT_EQ(U8(r.GetElementName()), "a");
    EXPECT_EQ(r.GetElementNameChar(), u'a');
    r.NextTag();
    EXPECT_EQ(U8(r.GetElementName()), "urn:other:b");
    EXPECT_EQ(U8(r.GetElementNamespace()), "urn:other");
    r.NextTag();
    EXPECT_EQ(U8(r.GetElementName()), "urn:third:c");

    TReaderXmlText unbound("<root><u:a/></root>");
    // Moving to the tag works even with an undeclared prefix; the error comes when the namespace
    // is asked for.
    unbound.Reader->NextTag();
    EXPECT_EQ(ErrorOf([&] { unbound.Reader->GetElementName(); }), "Namespace not found.");
}

TEST(OpenXmlReader, AlternateContentFollowsTheUnderstoodLevel) {
    const std::string xml =
        "<root xmlns=\"" + SheetMainNs + "\" xmlns:mc=\"" + McNs +
        "\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
        "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\">"
        "<first/><mc:AlternateContent><mc:Choice Requires=\"a14\"><chosen/><chosen2/></mc:Choice>"
        "<mc:Fallback><fallback/></mc:Fallback></mc:AlternateContent><last/></root>";
    {
        // At the starting level, 2007, a14 is not understood, so the fallback takes the place of
        // the block. The block and its branches don't show up among the children.
        TReaderXmlText x(xml);
        EXPECT_EQ(ChildNames(*x.Reader), "first,fallback,last");
    }
    {
        TReaderXmlText x(xml);
        // Levels are a stack above the starting one. Popping gives 2007 back, and popping once
        // more is an error.
        x.Reader->PushUnderstoodLevel(TExcelFileFormat::v2010);
        EXPECT_EQ(ChildNames(*x.Reader), "first,chosen,chosen2,last");
        x.Reader->PopUnderstoodLevel();
        EXPECT_EQ(x.Reader->UnderstoodLevel(), TExcelFileFormat::v2007);
        EXPECT_EQ(ErrorOf([&] { x.Reader->PopUnderstoodLevel(); }), "Index out of bounds");
    }
    {
        // Inside a branch the reader knows which namespace the choice required.
        TReaderXmlText x(xml);
        x.Reader->PushUnderstoodLevel(TExcelFileFormat::v2013);
        x.Reader->NextTag();
        // Finishing the first child moves straight into the chosen branch, past the tags of the
        // block and the choice.
        x.Reader->FinishElement();
        EXPECT_EQ(U8(x.Reader->GetLocalName()), "chosen");
        EXPECT_EQ(U8(x.Reader->GetChoiceNamespace()), "http://schemas.microsoft.com/office/drawing/2010/main");
    }
}

TEST(OpenXmlReader, AlternateContentEdgeCases) {
    const std::string head = "<root xmlns=\"" + SheetMainNs + "\" xmlns:mc=\"" + McNs +
                             "\" xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\""
                             " xmlns:ts=\"http://schemas.microsoft.com/office/drawing/2012/timeslicer\">";
    // A row holds the content of the root, the level to read it at, and the child names expected,
    // separated by commas.
    struct TCase {
        std::string Body;
        TExcelFileFormat Level;
        std::string Children;
    } cases[] = {
        // Neither an understood choice nor a fallback: as if absent.
        {"<a/><mc:AlternateContent><mc:Choice Requires=\"a14\"><c/></mc:Choice></mc:AlternateContent><b/>",
         TExcelFileFormat::v2007, "a,b"},
        {"<a/><mc:AlternateContent/><b/>", TExcelFileFormat::v2013, "a,b"},
        // Every listed prefix must be understood; the timeslicer namespace only from 2013 on.
        {"<mc:AlternateContent><mc:Choice Requires=\"a14 ts\"><c/></mc:Choice><mc:Fallback><f/></mc:Fallback>"
         "</mc:AlternateContent>", TExcelFileFormat::v2010, "f"},
        {"<mc:AlternateContent><mc:Choice Requires=\"  a14   ts\"><c/></mc:Choice><mc:Fallback><f/></mc:Fallback>"
         "</mc:AlternateContent>", TExcelFileFormat::v2013, "c"},
        // A trailing blank leaves an empty prefix, which is never understood.
        {"<mc:AlternateContent><mc:Choice Requires=\"a14 \"><c/></mc:Choice><mc:Fallback><f/></mc:Fallback>"
         "</mc:AlternateContent>", TExcelFileFormat::v2013, "f"},
        // The first understood choice wins; nested blocks inside the rest are passed over whole.
        {"<mc:AlternateContent><mc:Choice Requires=\"a14\"><c1/></mc:Choice><mc:Choice Requires=\"a14\"><c2/>"
         "</mc:Choice><mc:Fallback><mc:AlternateContent><mc:Fallback><g/></mc:Fallback></mc:AlternateContent>"
         "</mc:Fallback></mc:AlternateContent><z/>", TExcelFileFormat::v2013, "c1,z"},
        // An empty branch taken leaves nothing, and its siblings are not read.
        {"<a/><mc:AlternateContent><mc:Choice Requires=\"a14\"/><mc:Fallback><f/></mc:Fallback></mc:AlternateContent>"
         "<b/>", TExcelFileFormat::v2013, "a,b"},
        {"<mc:AlternateContent><mc:Fallback><mc:AlternateContent><mc:Fallback><g/></mc:Fallback>"
         "</mc:AlternateContent><h/></mc:Fallback></mc:AlternateContent><z/>", TExcelFileFormat::v2013, "g,h,z"},
        // A prefix that is not declared is not understood: the next branch or the fallback is read.
        {"<mc:AlternateContent><mc:Choice Requires=\"zz\"><c/></mc:Choice><mc:Fallback><f/></mc:Fallback>"
         "</mc:AlternateContent>", TExcelFileFormat::v2013, "f"},
        {"<mc:AlternateContent><mc:Choice Requires=\"a14 #REF!\"><c1/></mc:Choice><mc:Choice Requires=\"a14\">"
         "<c2/></mc:Choice></mc:AlternateContent>", TExcelFileFormat::v2013, "c2"},
        {"<a/><mc:AlternateContent><mc:Choice Requires=\"zz\"><c/></mc:Choice></mc:AlternateContent><b/>",
         TExcelFileFormat::v2013, "a,b"},
    };
    for (const auto& c : cases) {
        TReaderXmlText x(head + c.Body + "</root>");
        // The branch is picked when the reader reaches the block, so the level has to be set
        // before the walk starts.
        x.Reader->PushUnderstoodLevel(c.Level);
        EXPECT_EQ(ChildNames(*x.Reader), c.Children) << c.Body;
    }
}

// A prefix no declaration gives is told (once per element and attribute, with the first one): the
// branch it stands for may be the one the file was written with. A declared prefix this reader does
// not understand, or a trailing blank, is no fault.
TEST(OpenXmlReader, AnUndeclaredRequiredPrefixIsTold) {
    const std::string head = "<root xmlns=\"" + SheetMainNs + "\" xmlns:mc=\"" + McNs +
                             "\" xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" xmlns:x=\"urn:x\">";
    // Told is the beginning of the expected report, or empty when none is expected. It stops
    // before the column number, so the match doesn't depend on the length of the header. In the
    // first case a14 is fine but #REF! is not declared, which makes one value; zz makes the
    // second.
    const struct {
        const char* Body;
        const char* Told;
    } cases[] = {
        {"<mc:AlternateContent><mc:Choice Requires=\"a14 #REF!\"><c1/></mc:Choice><mc:Choice Requires=\"zz\"><c2/>"
         "</mc:Choice><mc:Fallback><f/></mc:Fallback></mc:AlternateContent>",
         "2 values of <Choice Requires> name a namespace prefix no declaration gives; the content requiring them is "
         "passed over (first \"#REF!\" at line 1, column "},
        {"<mc:AlternateContent><mc:Choice Requires=\"x a14 \"><c/></mc:Choice><mc:Fallback><f/></mc:Fallback>"
         "</mc:AlternateContent>", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(U8(info.Message())); };
        TReaderXmlText x(head + c.Body + "</root>");
        x.Reader->PushUnderstoodLevel(TExcelFileFormat::v2013);
        EXPECT_EQ(ChildNames(*x.Reader), "f") << c.Body;
        // Unusable values are gathered during the walk and reported here in one message, which is
        // why two of them give a single report.
        x.Reader->ReportUnusableValues();
        TabuloTrace::OnError = nullptr;
        if (!*c.Told) {
            // The message after << is evaluated only if the check fails, when the list has an
            // entry, so the index is valid.
            EXPECT_TRUE(reports.empty()) << reports[0];
            continue;
        }
        ASSERT_EQ(reports.size(), 1u) << c.Body;
        // Searching backwards from position 0 can match just at the start, which makes this a
        // starts-with test.
        EXPECT_EQ(reports[0].rfind(c.Told, 0), 0u) << reports[0];
    }
}

// 150 blocks, one inside the other, go beyond the depth the reader accepts. It must stop with code
// 4 and not go on to the innermost element.
TEST(OpenXmlReader, TooManyNestedBranchesAreAnError) {
    std::string body;
    for (int i = 0; i < 150; ++i) body += "<mc:AlternateContent><mc:Fallback>";
    body += "<x/>";
    for (int i = 0; i < 150; ++i) body += "</mc:Fallback></mc:AlternateContent>";
    TReaderXmlText x("<root xmlns=\"" + SheetMainNs + "\" xmlns:mc=\"" + McNs + "\">" + body + "</root>");
    EXPECT_EQ(AdapterCode([&] { ChildNames(*x.Reader); }), 4);
}

// The counterpart to nesting: 100000 blocks side by side that leave no content. The reader has to
// pass them in one step to reach x, so handling a block by recursion could exhaust the stack here,
// and a limit meant for depth must not count neighbours.
TEST(OpenXmlReader, LongRunsOfBlocksCostNoStack) {
    std::string body;
    for (int i = 0; i < 50000; ++i) body += "<mc:AlternateContent/><mc:AlternateContent><mc:Choice Requires=\"\"/></mc:AlternateContent>";
    TReaderXmlText x("<root xmlns=\"" + SheetMainNs + "\" xmlns:mc=\"" + McNs + "\">" + body + "<x/></root>");
    EXPECT_EQ(ChildNames(*x.Reader), "x");
}

TEST(OpenXmlReader, ObserverHearsTheSkippedRest) {
    // The log is declared before the reader that gets its address, so it is still alive when the
    // reader is destroyed.
    struct TLog : IAlternateContentObserver {
        std::string Names;
        void TagSkipped(std::u16string_view name) override { Names += U8(name) + ","; }
    } log;
    TReaderXmlText x("<root xmlns=\"" + SheetMainNs + "\" xmlns:mc=\"" + McNs + "\"><mc:AlternateContent><mc:Fallback><f/>"
               "</mc:Fallback><mc:Choice Requires=\"mc\"><c/></mc:Choice></mc:AlternateContent><z/></root>");
    x.Reader->SetObserver(&log);
    EXPECT_EQ(ChildNames(*x.Reader), "f,z");
    // After f the observer hears the end of Fallback, then the start of Choice, c, the end of
    // Choice and the end of the block. The element f is missing because it was read, not skipped,
    // and c is named once because it is an empty element. A choice after the taken fallback is
    // skipped without being considered.
    EXPECT_EQ(log.Names, "Fallback,Choice,c,Choice,AlternateContent,");
}

TEST(OpenXmlReader, ReadingProtocolErrors) {
    {
        // An end tag that does not close the element being read.
        TReaderXmlText x("<root><a></b></root>");
        x.Reader->NextTag();
        // The second step stands on the end tag of b while a is still open. Asking whether a has
        // ended must then throw instead of answering no, or a reading loop would run on through
        // broken XML.
        x.Reader->NextTag();
        EXPECT_EQ(AdapterCode([&] { x.Reader->AtEndTag(u"a"); }), 4);
    }
    {
        // The part ending inside an element.
        TReaderXmlText x("<root><a><b/>");
        // Started on the root, this runs into the end of the text with a and the root still open.
        EXPECT_NE(ErrorOf([&] { x.Reader->FinishElement(); }), "");
    }
    {
        TReaderXmlText x("<root><leaf/><next>text</next><n> 42 </n><d>1.5</d></root>");
        x.Reader->NextTag();
        // These calls all move on by themselves: after the leaf the reader stands on next, and
        // after a value on the element behind it. That is why no NextTag stands between them. The
        // blanks around 42 are ignored.
        x.Reader->FinishLeafTag();
        EXPECT_EQ(U8(x.Reader->GetLocalName()), "next");
        EXPECT_EQ(U8(x.Reader->ReadElementText()), "text");
        EXPECT_EQ(x.Reader->ReadElementInteger(), 42);
        EXPECT_EQ(x.Reader->ReadElementDouble(), 1.5);
        // Reading the last child leaves the reader on the root's end tag, and after that there is
        // nothing more to read.
        EXPECT_TRUE(x.Reader->AtEndTag(u"root"));
        EXPECT_FALSE(x.Reader->NextTag());
    }
    {
        TReaderXmlText x("<root><a><b>x</b></a><c/></root>");
        x.Reader->NextTag();
        // The text of the element is returned with its own tags, and the reader ends on the
        // sibling after it.
        EXPECT_EQ(U8(x.Reader->ReadOuterXml()), "<a><b>x</b></a>");
        EXPECT_EQ(U8(x.Reader->GetLocalName()), "c");
    }
}

// Passing over an element without its text leaves the reader exactly where reading its text does:
// the same walk over the root's children, element by element, ends on the same tags, and a part
// that ends inside the element is an error either way.
TEST(OpenXmlReader, SkipElementStopsWhereReadOuterXmlDoes) {
    const std::string ns = "<root xmlns=\"" + SheetMainNs + "\" xmlns:mc=\"" + McNs +
                           "\" xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\">";
    // The bodies hold what could mislead a skip: an element nested in others of the same name,
    // tag-like text in CDATA and in a comment, an alternate-content block right behind, and line
    // breaks between elements.
    const std::vector<std::string> bodies = {
        "<a/><b/>",
        "<a><a><a/></a></a><b>text</b>",
        "<a x=\"&amp;1\"><b>1<![CDATA[<c>]]></b><!-- <d> --></a><e/>",
        "<a xmlns:p=\"urn:p\"><p:b p:c=\"1\"/></a><mc:AlternateContent><mc:Choice Requires=\"a14\"><c/></mc:Choice>"
        "<mc:Fallback><d/></mc:Fallback></mc:AlternateContent><e/>",
        "<a>\n  <b/>\n</a>\n<c/>",
    };
    // The local names and end states met, passing over each child of the root.
    const auto walk = [&](const std::string& body, bool skip) {
        TReaderXmlText x(ns + body + "</root>");
        TOpenXmlReader& r = *x.Reader;
        std::string out;
        r.NextTag();
        // The trace marks empty elements with a slash. The second body gives "a,b,": the inner a
        // elements belong to the one passed over and don't appear.
        while (!r.AtEndTag(u"root")) {
            out += U8(r.GetLocalName()) + (r.IsEmptyElement() ? "/" : "") + ",";
            if (skip) r.SkipElement();
            else r.ReadOuterXml();
        }
        return out;
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(walk(body, true), walk(body, false));
    }
    // Both move on with the reader's own read: a block right after the element is the next tag
    // as it stands, not yet entered.
    EXPECT_EQ(walk(bodies[3], true), "a,AlternateContent,e/,");
    {
        TReaderXmlText x("<root><a><b/>");
        x.Reader->NextTag();
        EXPECT_NE(ErrorOf([&] { x.Reader->SkipElement(); }), "");
    }
    {
        TReaderXmlText x("<root><a></a></root>");
        x.Reader->NextTag();
        x.Reader->NextTag();
        // The reader stands on the end tag of a, and skipping needs a start tag. Going on from
        // here would pass over something the caller didn't mean.
        EXPECT_EQ(AdapterCode([&] { x.Reader->SkipElement(); }), 4);
    }
}

TEST(OpenXmlReader, Attributes) {
    TReaderXmlText x("<root xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" a=\"1\" "
               "empty=\"\" r:id=\"rId7\"/>");
    auto& r = *x.Reader;
    EXPECT_EQ(U8(r.GetAttribute(u"a")), "1");
    EXPECT_TRUE(r.HasAttribute(u"a"));
    EXPECT_FALSE(r.HasAttribute(u"empty"));  // empty reads as absent
    EXPECT_FALSE(r.HasAttribute(u"missing"));
    // The attribute is found by its namespace and not by the prefix r, so a file that uses another
    // prefix reads the same; asking with a different namespace finds nothing.
    EXPECT_EQ(U8(r.GetRelationshipAttribute(u"id")), "rId7");
    EXPECT_EQ(U8(r.GetAttributeNs(u"id", u"urn:other")), "");
    const auto atts = r.GetAttributes();
    // The three are a, empty and r:id, in file order. The empty attribute is listed here although
    // HasAttribute says it is absent.
    ASSERT_EQ(atts.size(), 3u);  // namespace declarations are not attributes
    EXPECT_EQ(U8(atts[2].NamespaceUri), "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    EXPECT_EQ(U8(atts[2].Prefix), "r");
    EXPECT_EQ(U8(atts[2].LocalName), "id");
    // An attribute without a prefix has no namespace.
    EXPECT_EQ(U8(atts[0].NamespaceUri), "");
}

TEST(OpenXmlReader, EncryptedPackagesAreReportedAsSuch) {
    TABULO_REQUIRE_CORPUS();
    for (const char* name : {"agile-tika.xlsx", "default-password.xlsx"}) {
        TMemoryStream stream(FileBytes(CorpusDir() / "formats" / "files" / name));
        EXPECT_TRUE(IsEncryptedPackage(stream)) << name;
        // The check puts the stream back to its start, so the same stream can be handed to the
        // reader next.
        EXPECT_EQ(stream.Position(), 0);
        bool strict = false;
        // Probing is on, yet an encrypted file throws code 52 and is not passed off as something
        // other than a zip. The caller can tell the two cases apart.
        EXPECT_EQ(AdapterCode([&] { TOpenXmlReader r(stream, strict, true, false, 16, u"x", true); }), 52) << name;
    }
    TMemoryStream zip(Bytes(BuildZip(Package())));
    EXPECT_FALSE(IsEncryptedPackage(zip));
    // Two bytes are too few to recognise a format by; the answer is no, not an error.
    TMemoryStream tiny(Bytes("PK"));
    EXPECT_FALSE(IsEncryptedPackage(tiny));
}

TEST(OpenXmlReader, ElementCellValues) {
    TReaderXmlText x("<root><v>1.5e3</v><v>#DIV/0!</v><v>#N/A</v><v>#GETTING_DATA</v><v>#BAD</v></root>");
    x.Reader->NextTag();
    // A call reads one value and moves to the next v. Error texts come back as numeric codes in
    // Number: #DIV/0! as 7, #N/A as 42 and #GETTING_DATA as 43, while 1.5e3 is the plain number
    // 1500.
    EXPECT_EQ(x.Reader->ReadElementCellValue().Number, 1500);
    EXPECT_EQ(x.Reader->ReadElementCellValue().Number, 7);
    EXPECT_EQ(x.Reader->ReadElementCellValue().Number, 42);
    EXPECT_EQ(x.Reader->ReadElementCellValue().Number, 43);
    try {
        x.Reader->ReadElementCellValue();
        // Reached only if the unknown error text was accepted; without this line the test would
        // then pass unnoticed.
        ADD_FAILURE();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 105);
    }
}
