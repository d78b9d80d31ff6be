// Comments of package sheets: the VML values the legacy drawing reader takes apart, the comment
// shapes it registers by cell, the comments part that joins them, and the hand-over between the
// two in either order of reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/Html.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Drawing/LegacyInfo.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/LoadReports.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/XlsxVmlDrawing.h"
#include "Xlsx/ZipBuilder.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// ---- values ----

TEST(VmlValues, Booleans) {
    // The words VML writers write, in attributes and in ClientData children, where an empty
    // element (<x:MoveWithCells/>) is set; any other text is no boolean (-1).
    const struct {
        const char16_t* Text;
        int32_t Attribute, Element;
    } cases[] = {
        {u"t", 1, 1},      {u"T", 1, 1},       {u"true", 1, 1},      {u"True", 1, 1},  {u"f", 0, 0},
        {u"F", 0, 0},      {u"false", 0, 0},   {u"False", 0, 0},     {u"", -1, 1},     {u" False ", -1, 0},
        {u"TRUE", -1, -1}, {u"FALSE", -1, -1}, {u"1", -1, -1},       {u"0", -1, -1},   {u"yes", -1, -1},
        {u"on", -1, -1},   {u"tt", -1, -1},    {u"True\n", -1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VmlBooleanWord(c.Text), c.Attribute) << test::U8(c.Text);
        EXPECT_EQ(VmlBooleanElementWord(c.Text), c.Element) << test::U8(c.Text);
    }
}

TEST(VmlValues, NumbersAndLengths) {
    struct {
        const char16_t* text;
        int32_t fixed;
    } fixed[] = {{u"0.5", 32768}, {u"100f", 100}, {u" -1 ", -65536}, {u"", 7}, {u"x", 7}, {u"40000", INT32_MAX},
                 {u"-40000", INT32_MIN}, {u"1.5f", 7}};
    for (const auto& c : fixed) EXPECT_EQ(VmlFixed(c.text, 7), c.fixed) << test::U8(c.text);

    EXPECT_DOUBLE_EQ(*VmlFraction(u"32768f"), 0.5);
    EXPECT_DOUBLE_EQ(*VmlFraction(u"50%"), 0.5);
    EXPECT_DOUBLE_EQ(*VmlFraction(u" .25 "), 0.25);
    EXPECT_FALSE(VmlFraction(u"").has_value());
    EXPECT_FALSE(VmlFraction(u"half").has_value());

    struct {
        const char16_t* text;
        int64_t emu;
        double px;
    } lengths[] = {
        {u"1pt", 12700, 96.0 / 72}, {u"0.75pt", 9525, 1}, {u"2", 2, 2}, {u"1in", 914400, 96},
        {u"2.54cm", 914400, 96},    {u"10mm", 360000, 10 / 25.4 * 96}, {u"1pc", 152400, 16}, {u"3px", 28575, 3},
        // The unit is the last two characters: "5emu" names the unknown unit "mu".
        {u"5emu", 0, 0},            {u"12xy", 0, 0}, {u"pt", 0, 0}, {u"", 0, 0}, {u"10", 10, 10},
    };
    for (const auto& c : lengths) {
        EXPECT_EQ(VmlLengthEmu(c.text), c.emu) << test::U8(c.text);
        EXPECT_NEAR(VmlLengthPixels(c.text), c.px, 1e-9) << test::U8(c.text);
    }
}

TEST(VmlValues, StyleSplitting) {
    const auto style = VmlStyle(u"position:absolute; margin-left: 59.25pt ;visibility:hidden;:x;y:;z;a:b:c;");
    // ":x", "y:" and "z" are no properties; "a:b:c" is a of value "b:c".
    ASSERT_EQ(style.size(), 4u);
    EXPECT_EQ(style[0].first, u"position");
    EXPECT_EQ(style[1].first, u"margin-left");
    EXPECT_EQ(style[1].second, u"59.25pt");
    EXPECT_EQ(style[2].first, u"visibility");
    EXPECT_EQ(*VmlStyleValue(style, u"visibility"), u"hidden");
    EXPECT_EQ(*VmlStyleValue(style, u"a"), u"b:c");
    EXPECT_EQ(VmlStyleValue(style, u"y"), nullptr);
    // The finder reads a style as the splitting does, the first property of a name winning.
    const std::u16string_view text = u"position:absolute; margin-left: 59.25pt ;visibility:hidden;:x;y:;z;a:b:c;a:d";
    const auto properties = VmlStyle(text);
    for (const std::u16string_view name : {u"position", u"margin-left", u"visibility", u"a", u"y", u"z", u"x", u""}) {
        const std::u16string* split = VmlStyleValue(properties, name);
        const auto found = VmlStyleFind(text, name);
        ASSERT_EQ(split != nullptr, found.has_value()) << std::string(name.begin(), name.end());
        if (split) EXPECT_EQ(*split, *found);
    }
}

TEST(VmlValues, Colours) {
    TDrawingColor c;
    ASSERT_TRUE(VmlColor(u"#ff0000", c, nullptr));
    EXPECT_EQ(c.ToUIColor(nullptr).ToArgb(), int32_t(0xFFFF0000));
    ASSERT_TRUE(VmlColor(u"black", c, nullptr));
    EXPECT_EQ(c.ToUIColor(nullptr).ToArgb(), int32_t(0xFF000000));
    EXPECT_FALSE(VmlColor(u"nocolour", c, nullptr));
    // "name [n]": the system colour the name gives wins over the index.
    ASSERT_TRUE(VmlColor(u"infoBackground [80]", c, nullptr));
    EXPECT_EQ(c, TDrawingColor::FromSystem(21));
    ASSERT_TRUE(VmlColor(u"#00ff00 [3]", c, nullptr));
    EXPECT_EQ(c.ToUIColor(nullptr).ToArgb(), int32_t(0xFF00FF00));
    // An unknown name: the index, a legacy index from 64 on, a palette colour below.
    ASSERT_TRUE(VmlColor(u"other [80]", c, nullptr));
    EXPECT_EQ(c, TDrawingColor::FromLegacyIndex(80));
    EXPECT_TRUE(VmlColor(u"other [10]", c, nullptr));
    // No closing bracket, or no number in it: the window colour, and no colour parsed.
    EXPECT_FALSE(VmlColor(u"other [80", c, nullptr));
    EXPECT_EQ(c, TDrawingColor::FromSystem(28));
    EXPECT_FALSE(VmlColor(u"other [x]", c, nullptr));
}

TEST(VmlValues, SelectionsStayInsideTheList) {
    EXPECT_EQ(ReadVmlSelectionType(u"Multi"), 1);
    EXPECT_EQ(ReadVmlSelectionType(u"extend"), 2);
    EXPECT_EQ(ReadVmlSelectionType(u"Single"), 0);
    EXPECT_EQ(ReadVmlMultiSelection(u"2,4", 10), (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(ReadVmlMultiSelection(u"", 10), std::vector<bool>{});
    EXPECT_EQ(ReadVmlMultiSelection(u"0,-1,x,3", 10), (std::vector<bool>{false, false, true}));
    // A few bytes may not allocate gigabytes: numbers beyond the list are skipped.
    EXPECT_EQ(ReadVmlMultiSelection(u"1,2000000000", 1048576), std::vector<bool>{true});
}

TEST(VmlValues, GradientStopsRise) {
    const TDrawingColor first = TDrawingColor::FromRgb(1, 1, 1), last = TDrawingColor::FromRgb(2, 2, 2);
    const TDrawingColor red = TDrawingColor::FromRgb(255, 0, 0), lime = TDrawingColor::FromRgb(0, 255, 0);
    struct {
        const char16_t* colors;
        std::vector<std::pair<double, TDrawingColor>> stops;
    } cases[] = {
        {u"", {{0, first}, {1, last}}},
        {u"0.5 #ff0000", {{0, first}, {0.5, red}, {1, last}}},
        // "," separates as ";" does; positions in the fraction forms.
        {u"20% #ff0000, 32768f #00ff00", {{0, first}, {0.2, red}, {0.5, lime}, {1, last}}},
        // A position at or below the one before, at 0, at 1 or beyond is left out.
        {u"0.5 #ff0000;0.3 #00ff00;0.5 #00ff00;0 red;1 red;1.5 red", {{0, first}, {0.5, red}, {1, last}}},
        // Items without a space, without a colour or a number are left out.
        {u"0.4;0.4 nocolour;x #ff0000; 0.6 #00ff00 ", {{0, first}, {0.6, lime}, {1, last}}},
    };
    for (const auto& c : cases) {
        const auto stops = VmlGradientStops(c.colors, first, last, nullptr);
        ASSERT_EQ(stops.size(), c.stops.size()) << test::U8(c.colors);
        for (size_t i = 0; i < stops.size(); ++i) {
            EXPECT_DOUBLE_EQ(stops[i].Position, c.stops[i].first) << test::U8(c.colors) << " " << i;
            EXPECT_EQ(stops[i].Color, c.stops[i].second) << test::U8(c.colors) << " " << i;
        }
    }
}

// ---- the hand-over between drawing and comments ----

TEST(LegacyInfo, ObjectsAreClaimedByShapeNumber) {
    TObjPropLoader loader;
    EXPECT_FALSE(loader.HasPending());
    auto a = MakeObjectProperties(), b = MakeObjectProperties(), c = MakeObjectProperties();
    a->LegacyShapeId = std::u16string(1, u'\0') + u"s1025";
    b->LegacyShapeId = std::u16string(1, u'\0') + u"s1025";
    c->LegacyShapeId = u"Button 1";
    loader.Add(a);
    loader.Add(b);
    loader.Add(c);
    EXPECT_EQ(loader.Count(), 3);
    IObjectProperties found;
    ASSERT_TRUE(loader.TryGetByShapeNumber(1025, found));
    // Two shapes with one number: the later is found; both stay in the list.
    EXPECT_EQ(found, b);
    EXPECT_FALSE(loader.TryGetByShapeNumber(1, found));
    loader.Claim(1025);
    EXPECT_TRUE(loader.IsClaimed(1));
    EXPECT_FALSE(loader.IsClaimed(0));
    EXPECT_EQ(loader.PendingCount(), 2);
    // Claimed again (two drawing shapes naming one legacy shape): still two pending.
    loader.Claim(1025);
    EXPECT_EQ(loader.PendingCount(), 2);
    EXPECT_TRUE(loader.HasPending());
    EXPECT_THROW(loader.Claim(7), Exception);
    // Once everything added is claimed nothing is pending.
    TObjPropLoader one;
    one.Add(a);
    a->Consumed = false;
    one.Claim(1025);
    EXPECT_FALSE(one.HasPending());
    EXPECT_THROW(loader.Get(3), EArgumentOutOfRangeException);
}

TEST(LegacyInfo, CommentLocator) {
    TCommentLocator locator;
    auto first = MakeObjectProperties(), second = MakeObjectProperties();
    locator.SetNoteShape(2, 3, first);
    locator.SetNoteShape(2, 3, second);
    EXPECT_EQ(locator.NoteShapeCount(), 1);
    EXPECT_EQ(*locator.FindNoteShape(2, 3), second);
    EXPECT_EQ(locator.FindNoteShape(3, 2), nullptr);
    auto info = [](const char16_t* author) {
        auto i = std::make_unique<TXlsxCommentInfo>();
        i->Author = author;
        return i;
    };
    // The first comment for a shape number stays.
    EXPECT_TRUE(locator.AddPendingComment(5, info(u"Ann")));
    EXPECT_FALSE(locator.AddPendingComment(5, info(u"Bob")));
    EXPECT_EQ(locator.FindPendingComment(5)->Author, u"Ann");
    EXPECT_EQ(locator.FindPendingComment(6), nullptr);
}

// ---- packages ----

const std::string Rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string RelsNs = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
const std::string VmlHead = R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" )"
                            R"(xmlns:x="urn:schemas-microsoft-com:office:excel">)"
                            R"(<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe"/>)";

// A comment shape at a 0-based cell with its anchor text, style and extra client data.
std::string NoteShape(int row, int col, const std::string& anchor, const std::string& style = "visibility:hidden",
                      const std::string& extra = "") {
    return R"(<v:shape id="_x0000_s1025" type="#_x0000_t202" style=")" + style +
           R"(" fillcolor="#ffffe1"><v:textbox><div style="text-align:left"></div></v:textbox>)"
           R"(<x:ClientData ObjectType="Note"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>)" +
           anchor + "</x:Anchor>" + extra + "<x:Row>" + std::to_string(row) + "</x:Row><x:Column>" +
           std::to_string(col) + "</x:Column></x:ClientData></v:shape>";
}

// A one-sheet package with a VML part (when vml is not empty) and a comments part.
std::string Package(const std::string& vml, const std::string& comments,
                    const std::vector<test::TTestEntry>& extra = {}, const std::string& sheetExtra = "",
                    const std::string& relsExtra = "") {
    std::string sheetRels = RelsNs + R"(<Relationship Id="rId2" Type=")" + Rel + R"(comments" Target="../comments1.xml"/>)";
    std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
                        Rel.substr(0, Rel.size() - 1) + R"("><sheetData/>)";
    if (!vml.empty()) {
        sheetRels += R"(<Relationship Id="rId1" Type=")" + Rel + R"(vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>)";
        sheet += R"(<legacyDrawing r:id="rId1"/>)";
    }
    sheet += sheetExtra;
    sheetRels += relsExtra;
    std::vector<test::TTestEntry> entries = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/><Default Extension="png" ContentType="image/png"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)"},
        {"_rels/.rels", RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel +
                            R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
             Rel.substr(0, Rel.size() - 1) + R"("><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel + R"(worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet + "</worksheet>"},
        {"xl/worksheets/_rels/sheet1.xml.rels", sheetRels + "</Relationships>"},
        {"xl/comments1.xml",
         R"(<comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><authors><author>Ann</author>)"
         R"(<author>Bob</author><author>Cy</author></authors><commentList>)" +
             comments + "</commentList></comments>"},
    };
    if (!vml.empty()) entries.push_back({"xl/drawings/vmlDrawing1.vml", VmlHead + vml + "</xml>"});
    entries.insert(entries.end(), extra.begin(), extra.end());
    return test::BuildZip(entries);
}

std::string Comment(const std::string& ref, int author, const std::string& text) {
    return R"(<comment ref=")" + ref + R"(" authorId=")" + std::to_string(author) + R"("><text><r><t>)" + text +
           "</t></r></text></comment>";
}

struct TLoaded {
    TXlsFile File;
    TSheet& Sheet() { return *File.Workbook().Sheets().GetSheet(0); }
    const TNoteRecord* Note(int32_t row, int32_t col) {
        TNoteList* notes = Sheet().Notes.IfCreated();
        return notes ? notes->Find(row, col) : nullptr;
    }
    int32_t NoteCount() {
        TNoteList* notes = Sheet().Notes.IfCreated();
        return notes ? notes->Count() : 0;
    }
};

std::unique_ptr<TLoaded> Load(const std::string& package, int32_t screenScaling = 100) {
    auto loaded = std::make_unique<TLoaded>();
    loaded->File.SetScreenScaling(screenScaling);
    TMemoryStream stream(std::vector<uint8_t>(package.begin(), package.end()));
    loaded->File.Open(stream);
    return loaded;
}

TEST(XlsxComments, CommentsFindTheirShapesByCell) {
    const std::string vml = NoteShape(0, 0, "1, 15, 0, 2, 4, 6, 1, 10") +
                            NoteShape(2, 1, "2, 15, 1, 7, 4, 6, 2, 15", "visibility:visible") +
                            // Without x:Row the shape is not registered: its comment takes the standard box.
                            R"(<v:shape id="_x0000_s1030" type="#_x0000_t202"><x:ClientData ObjectType="Note">)"
                            R"(<x:Anchor>1,0,5,0,3,0,7,0</x:Anchor><x:Column>0</x:Column></x:ClientData></v:shape>)" +
                            // Seven numbers: no anchor, the shape is dropped (its comment takes the standard box).
                            NoteShape(9, 0, "1, 15, 8, 2, 4, 6, 9") +
                            // Without x:Anchor at all (python3-openpyxl writes such shapes): the standard box.
                            R"(<v:shape id="_x0000_s1031" type="#_x0000_t202"><x:ClientData ObjectType="Note">)"
                            R"(<x:Row>4</x:Row><x:Column>2</x:Column></x:ClientData></v:shape>)";
    const std::string comments = Comment("A1", 0, "first") + Comment("B3", 5, "no author") +
                                 Comment("A7", 1, "no row in its shape") + Comment("A10", 1, "seven numbers") +
                                 Comment("D4", 2, "no shape") + Comment("C5", 0, "standard box");
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(e.Message()); };
    auto x = Load(Package(vml, comments));
    TabuloTrace::OnError = nullptr;
    // The comments whose shapes are lost keep their texts and authors, told once for the part (the
    // author out of range is told apart).
    EXPECT_EQ(x->NoteCount(), 6);
    ASSERT_EQ(reports.size(), 2u) << test::U8(reports.back());
    EXPECT_EQ(test::U8(reports[0]),
              "3 comments of /xl/comments1.xml have no shape in the sheet's legacy drawing: the shape is left out and "
              "the comment's text and author are kept in a standard box (first at cell A7, line 1, column 318).");
    // The standard box sits where the workbook file puts a new comment's: from the row above the
    // cell, one column to its right.
    const TNoteRecord* c5 = x->Note(4, 2);
    ASSERT_NE(c5, nullptr);
    ASSERT_NE(c5->GetImageAnchor(), nullptr);
    TXlsFile made;
    made.NewFile(1);
    made.SetComment(5, 3, u"standard box");
    const TNoteRecord* set = made.Workbook().Sheets().GetSheet(0)->Notes->Find(4, 2);
    ASSERT_NE(set, nullptr);
    const TEscherImageAnchorRecord& got = *c5->GetImageAnchor();
    const TEscherImageAnchorRecord& want = *set->GetImageAnchor();
    EXPECT_EQ(got.Row1, 3);
    EXPECT_EQ(got.Col1, 3);
    EXPECT_EQ(std::tie(got.Row1, got.Col1, got.Row2, got.Col2), std::tie(want.Row1, want.Col1, want.Row2, want.Col2));
    const TNoteRecord* a1 = x->Note(0, 0);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->Author, u"Ann");
    EXPECT_EQ(a1->GetText().Value, u"first");
    EXPECT_FALSE(a1->Visible());
    // The box keeps the VML anchor's columns and rows.
    const TEscherImageAnchorRecord* box = a1->GetImageAnchor();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Col1, 1);
    EXPECT_EQ(box->Row1, 0);
    EXPECT_EQ(box->Col2, 4);
    EXPECT_EQ(box->Row2, 1);
    EXPECT_GT(box->Dx1, 0);
    const TNoteRecord* b3 = x->Note(2, 1);
    ASSERT_NE(b3, nullptr);
    // authorId 5 of three authors: no author.
    EXPECT_EQ(b3->Author, u"");
    EXPECT_TRUE(b3->Visible());
    for (const auto& [row, col, text, author] : {std::tuple{6, 0, u"no row in its shape", u"Bob"},
                                                 {9, 0, u"seven numbers", u"Bob"}, {3, 3, u"no shape", u"Cy"}}) {
        const TNoteRecord* kept = x->Note(row, col);
        ASSERT_NE(kept, nullptr) << row;
        EXPECT_EQ(kept->GetText().Value, text);
        EXPECT_EQ(kept->Author, author);
        ASSERT_NE(kept->GetImageAnchor(), nullptr);
        EXPECT_EQ(kept->GetImageAnchor()->Col1, col + 1);
    }
}

// A sheet whose comments have no legacy drawing (its element or relationship lost) keeps them in
// standard boxes, told.
TEST(XlsxComments, WithoutCommentShapesTheCommentsKeepStandardBoxes) {
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(e.Message()); };
    auto x = Load(Package("", Comment("A1", 0, "lonely")));
    TabuloTrace::OnError = nullptr;
    EXPECT_EQ(x->NoteCount(), 1);
    ASSERT_NE(x->Note(0, 0), nullptr);
    EXPECT_EQ(x->Note(0, 0)->GetText().Value, u"lonely");
    EXPECT_FALSE(x->Note(0, 0)->Visible());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(u"1 comment of /xl/comments1.xml has no shape"), std::u16string::npos);
}

// A comment's shape whose row or column is no number (or a negative one) finds no comment: told
// with the drawing that holds it, beside the comment's standard box told with the comments part.
TEST(XlsxComments, AShapeWhoseCellIsNoNumberIsToldWithItsDrawing) {
    const struct {
        const char* Cell;
        const char16_t* Told;
    } cases[] = {
        {"<x:Row>2X</x:Row><x:Column>0</x:Column>", u"The x:Row \"2X\" of a shape in /xl/drawings/vmlDrawing1.vml"},
        {"<x:Row>0</x:Row><x:Column>-7</x:Column>", u"The x:Column \"-7\" of a shape in /xl/drawings/vmlDrawing1.vml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cell);
        const std::string vml = std::string(R"(<v:shape id="_x0000_s1025" type="#_x0000_t202"><x:ClientData )"
                                            R"(ObjectType="Note"><x:Anchor>1,15,0,2,4,6,1,10</x:Anchor>)") +
                                c.Cell + "</x:ClientData></v:shape>";
        std::vector<std::u16string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(e.Message()); };
        auto x = Load(Package(vml, Comment("A1", 0, "first")));
        TabuloTrace::OnError = nullptr;
        ASSERT_NE(x->Note(0, 0), nullptr);
        EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                                [&](const std::u16string& r) { return r.find(c.Told) != std::u16string::npos; }),
                  1);
    }
}

// A VML boolean follows one rule: the words its writers write read with no report; any other text
// is told with its part, element, line and column, once per kind with the count, and reads as
// the value left out (a shape with filled="yes" keeps its type's fill).
TEST(XlsxComments, AVmlBooleanThatIsNoWordIsToldWithItsPlace) {
    const auto shape = [](int col, const std::string& attributes, const std::string& data) {
        return R"(<v:shape id="_x0000_s10)" + std::to_string(30 + col) + R"(" type="#_x0000_t202" )" + attributes +
               R"(><x:ClientData ObjectType="Note"><x:Anchor>1,15,0,2,4,6,1,10</x:Anchor>)" + data + "<x:Row>0</x:Row><x:Column>" +
               std::to_string(col) + "</x:Column></x:ClientData></v:shape>";
    };
    const struct {
        std::string Vml;
        const char* Tag;  // the tag told of, found in the part for its column
        const char* Told; // the report, up to its column
        bool Filled;      // the first comment's shape
    } cases[] = {
        // Every form the writers use: nothing to tell.
        {shape(0, R"(filled="t" stroked="f")",
               "<x:MoveWithCells/><x:SizeWithCells></x:SizeWithCells><x:AutoFill>False</x:AutoFill><x:Locked>True"
               "</x:Locked><x:PrintObject>t</x:PrintObject><x:Disabled>f</x:Disabled><x:AutoLine> false </x:AutoLine>"
               "<x:Visible/>") +
             shape(1, R"(filled="true" stroked="false")", "<x:LockText>true</x:LockText>") +
             shape(2, R"(filled="True" stroked="False")", ""),
         nullptr, nullptr, true},
        {shape(0, R"(filled="f")", ""), nullptr, nullptr, false},
        {shape(0, R"(filled="yes")", ""), "<v:shape id",
         "1 value of <shape filled> in /xl/drawings/vmlDrawing1.vml is not one of the attribute's values and reads "
         "as its default (first \"yes\" at line 1, column ",
         true},
        {shape(0, "", "<x:AutoFill>Flase</x:AutoFill>"), "<x:AutoFill>",
         "1 value of <AutoFill> in /xl/drawings/vmlDrawing1.vml is not one of the element's values and reads as its "
         "default (first \"Flase\" at line 1, column ",
         true},
        {shape(0, R"(stroked="no")", "") + shape(1, R"(stroked="no")", ""), "<v:shape id",
         "2 values of <shape stroked> in /xl/drawings/vmlDrawing1.vml are not one of the attribute's values and "
         "read as their default (first \"no\" at line 1, column ",
         true},
        {shape(0, "", R"(<x:MoveWithCells>TRUE</x:MoveWithCells>)"), "<x:MoveWithCells>",
         "1 value of <MoveWithCells> in /xl/drawings/vmlDrawing1.vml is not one of the element's values", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Vml);
        std::vector<std::u16string> reports;
        // The comments without a shape of their own are told with the comments part.
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) {
            if (e.Message().find(u"vmlDrawing1.vml") != std::u16string::npos) reports.push_back(e.Message());
        };
        auto x = Load(Package(c.Vml, Comment("A1", 0, "a") + Comment("B1", 0, "b") + Comment("C1", 0, "c")));
        TabuloTrace::OnError = nullptr;
        if (!c.Told) {
            EXPECT_TRUE(reports.empty()) << test::U8(reports.front());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            const std::string part = VmlHead + c.Vml;
            const std::string told = std::string(c.Told) + (std::string(c.Told).ends_with("column ")
                                                                ? std::to_string(part.find(c.Tag) + 1) + ")"
                                                                : "");
            EXPECT_EQ(test::U8(reports[0]).substr(0, told.size()), told);
        }
        const TNoteRecord* a1 = x->Note(0, 0);
        ASSERT_NE(a1, nullptr);
        ASSERT_NE(a1->GetShapeOptions(), nullptr);
        const IShapeFill& fill = DrawingMLOf(*a1->GetShapeOptions()).XlsxFill;
        EXPECT_EQ(fill && fill->HasFill, c.Filled);
    }
}

// A comment shape serves every comment of its cell, the last of them staying, though the shapes
// go while the comments are read; a comments part that breaks off keeps the comments before the
// break, each with its shape.
TEST(XlsxComments, EveryCommentOfACellFindsItsShape) {
    const std::string vml = NoteShape(0, 0, "1, 15, 0, 2, 4, 6, 1, 10") + NoteShape(1, 1, "2, 15, 1, 7, 4, 6, 2, 15");
    const std::string twice = Comment("A1", 0, "first") + Comment("B2", 1, "other") + Comment("A1", 2, "second");
    struct TCase {
        const char* Name;
        std::string Comments;
        int32_t Notes;
    } cases[] = {
        {"whole", twice, 2},
        {"broken off", twice + R"(<comment ref="C3" authorId="0"><text><t>cut</t></text><x a==)", 2},
    };
    for (const TCase& c : cases) {
        auto x = Load(Package(vml, c.Comments));
        EXPECT_EQ(x->NoteCount(), c.Notes) << c.Name;
        const TNoteRecord* a1 = x->Note(0, 0);
        ASSERT_NE(a1, nullptr) << c.Name;
        EXPECT_EQ(a1->GetText().Value, u"second") << c.Name;
        EXPECT_EQ(a1->Author, u"Cy") << c.Name;
        ASSERT_NE(a1->GetImageAnchor(), nullptr) << c.Name;
        EXPECT_EQ(a1->GetImageAnchor()->Col1, 1) << c.Name;
        EXPECT_EQ(a1->GetImageAnchor()->Row2, 1) << c.Name;
        const TNoteRecord* b2 = x->Note(1, 1);
        ASSERT_NE(b2, nullptr) << c.Name;
        EXPECT_EQ(b2->GetText().Value, u"other") << c.Name;
        EXPECT_EQ(x->Note(2, 2), nullptr) << c.Name;
    }
}

// The anchors of the VML objects that are not comments, as the sheet's drawing holds them.
std::vector<TEscherImageAnchorRecord*> ControlAnchors(TSheet& sheet) {
    std::vector<TEscherImageAnchorRecord*> found;
    TDrawing* d = sheet.Drawing.IfCreated();
    if (!d || !d->Context.Objects) return found;
    for (int32_t i = 0; i < d->Context.Objects->Count(); ++i) {
        TEscherClientDataRecord* data = d->Context.Objects->Items(i);
        auto* obj = dynamic_cast<TMsObj*>(data->ClientData.get());
        if (!obj || obj->ObjectType() == ObjType::Comment) continue;
        auto* shape = dynamic_cast<TEscherSpContainerRecord*>(data->Parent);
        found.push_back(dynamic_cast<TEscherImageAnchorRecord*>(shape->ClientAnchor()));
    }
    return found;
}

TEST(XlsxComments, ScreenScalingHalvesControlOffsetsButNotCommentOnes) {
    // A comment and a button with the same pixel offsets: 40 across, 10 down, 6 and 10 at the end.
    const std::string vml = NoteShape(0, 0, "1, 40, 0, 10, 4, 6, 1, 10") +
                            R"(<v:shape id="_x0000_s1026" type="#_x0000_t201"><x:ClientData ObjectType="Button">)"
                            R"(<x:Anchor>1, 40, 0, 10, 4, 6, 1, 10</x:Anchor></x:ClientData></v:shape>)";
    auto plain = Load(Package(vml, Comment("A1", 0, "x")));
    auto scaled = Load(Package(vml, Comment("A1", 0, "x")), 200);
    ASSERT_TRUE(plain->Note(0, 0) && scaled->Note(0, 0));
    EXPECT_EQ(plain->Note(0, 0)->GetImageAnchor()->Dx1, scaled->Note(0, 0)->GetImageAnchor()->Dx1);
    EXPECT_EQ(plain->Note(0, 0)->GetImageAnchor()->Dy1, scaled->Note(0, 0)->GetImageAnchor()->Dy1);
    const auto a = ControlAnchors(plain->Sheet()), b = ControlAnchors(scaled->Sheet());
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_TRUE(a[0] && b[0]);
    // Same cells; the offsets of the 200 % screen are half as far into them (within rounding).
    EXPECT_EQ(a[0]->Col1, b[0]->Col1);
    EXPECT_EQ(a[0]->Row2, b[0]->Row2);
    for (auto [full, half] : {std::pair{a[0]->Dx1, b[0]->Dx1}, {a[0]->Dy1, b[0]->Dy1}, {a[0]->Dx2, b[0]->Dx2},
                              {a[0]->Dy2, b[0]->Dy2}}) {
        EXPECT_GT(full, 0);
        EXPECT_NEAR(half * 2, full, full / 10 + 2) << full << " " << half;
    }
}

// A button's text box holds HTML, which one writer saves with "<br>" and no end tag: the button
// and its macro stay as with "<br/>", and nothing is told.
TEST(XlsxComments, ATextBoxKeepsItsHtmlAsWritten) {
    const auto button = [](const std::string& lineBreak) {
        return R"(<v:shape id="_x0000_s1026" type="#_x0000_t201"><v:textbox><div style='text-align:center'>)"
               R"(<font face="Calibri" size="220" color="#000000">Run)" + lineBreak +
               R"(now</font></div></v:textbox><x:ClientData ObjectType="Button"><x:Anchor>1, 40, 0, 10, 4, 6, 1, 10)"
               R"(</x:Anchor><x:FmlaMacro>[0]!Macro1</x:FmlaMacro></x:ClientData></v:shape>)";
    };
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(e.Message()); };
    auto html = Load(Package(button("<br>"), ""));
    auto xml = Load(Package(button("<br/>"), ""));
    TabuloTrace::OnError = nullptr;
    EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : test::U8(reports[0]));
    const auto macroOf = [](TSheet& sheet) {
        TDrawing* d = sheet.Drawing.IfCreated();
        for (int32_t i = 0; d && d->Context.Objects && i < d->Context.Objects->Count(); ++i)
            if (auto* obj = dynamic_cast<TMsObj*>(d->Context.Objects->Items(i)->ClientData.get()))
                if (obj->ObjectType() == ObjType::Button) return obj->MacroFormula() != nullptr;
        return false;
    };
    EXPECT_EQ(ControlAnchors(html->Sheet()).size(), 1u);
    EXPECT_EQ(ControlAnchors(xml->Sheet()).size(), 1u);
    EXPECT_TRUE(macroOf(xml->Sheet()));
    EXPECT_EQ(macroOf(html->Sheet()), macroOf(xml->Sheet()));
}

// A 1x1 PNG, for picture fills.
const std::string Png = [] {
    const unsigned char bytes[] = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 144, 119, 83, 222, 0, 0, 0, 12, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 0, 0, 3, 1, 1, 0, 201, 254, 146, 239, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}();

// A comment shape at row 0 of the given column whose v:fill is fill.
std::string FilledNote(int col, const std::string& fill) {
    const std::string c = std::to_string(col);
    return R"(<v:shape id="_x0000_s10)" + std::to_string(30 + col) + R"(" type="#_x0000_t202" fillcolor="#ffffe1">)" + fill +
           R"(<x:ClientData ObjectType="Note"><x:Anchor>)" + std::to_string(col + 1) + ", 15, 0, 2, " +
           std::to_string(col + 3) + ", 6, 2, 10</x:Anchor><x:Row>0</x:Row><x:Column>" + c +
           "</x:Column></x:ClientData></v:shape>";
}

TEST(XlsxComments, FillsOfCommentShapes) {
    const std::string vml =
        FilledNote(0, R"(<v:fill color2="#0000ff" angle="-90" type="gradient" colors="0.5 #00ff00;0.3 #ff0000;0.7 red"/>)") +
        FilledNote(1, R"(<v:fill color1="#ff0000" type="gradientRadial" rotate="t"/>)") +
        FilledNote(2, R"(<v:fill o:relid="rId1" type="frame"/>)") + FilledNote(3, R"(<v:fill o:relid="rId1" type="tile"/>)") +
        // A pattern names its image too; without one the shape keeps its colour.
        FilledNote(4, R"(<v:fill type="pattern"/>)") + FilledNote(5, R"(<v:fill on="f" type="gradient"/>)") +
        FilledNote(6, R"(<v:fill color="#00ff00" opacity="0.5"/>)");
    std::string comments;
    for (const char* cell : {"A1", "B1", "C1", "D1", "E1", "F1", "G1"}) comments += Comment(cell, 0, cell);
    auto x = Load(Package(vml, comments,
                          {{"xl/drawings/_rels/vmlDrawing1.vml.rels",
                            RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel +
                                R"(image" Target="../media/image1.png"/></Relationships>)"},
                           {"xl/media/image1.png", Png}}));
    ASSERT_EQ(x->NoteCount(), 7);
    const auto fill = [&](int32_t col) -> const TFillStyle* {
        const TNoteRecord* n = x->Note(0, col);
        if (!n || !n->GetShapeOptions()) return nullptr;
        const IShapeFill& f = DrawingMLOf(*n->GetShapeOptions()).XlsxFill;
        return f && f->HasFill ? f->FillStyle.get() : nullptr;
    };
    const auto* linear = dynamic_cast<const TGradientFill*>(fill(0));
    ASSERT_NE(linear, nullptr);
    // From the shape's own colour, through the rising stops, to color2.
    ASSERT_EQ(linear->GetStops().size(), 4u);
    EXPECT_EQ(linear->GetStops()[0].Color, TDrawingColor::FromRgb(0xff, 0xff, 0xe1));
    EXPECT_DOUBLE_EQ(linear->GetStops()[1].Position, 0.5);
    EXPECT_DOUBLE_EQ(linear->GetStops()[2].Position, 0.7);
    EXPECT_EQ(linear->GetStops()[3].Color, TDrawingColor::FromRgb(0, 0, 0xff));
    const auto* angle = dynamic_cast<const TDrawingLinearGradient*>(linear->GetGradientDef());
    ASSERT_NE(angle, nullptr);
    EXPECT_DOUBLE_EQ(angle->Angle, -90);
    EXPECT_FALSE(linear->GetRotateWithShape());

    const auto* radial = dynamic_cast<const TGradientFill*>(fill(1));
    ASSERT_NE(radial, nullptr);
    EXPECT_TRUE(radial->GetRotateWithShape());
    ASSERT_EQ(radial->GetStops().size(), 2u);
    EXPECT_EQ(radial->GetStops()[0].Color, TDrawingColor::FromRgb(0xff, 0, 0));
    EXPECT_EQ(radial->GetStops()[1].Color, TDrawingColor::FromRgb(0xff, 0xff, 0xff));
    const auto* path = dynamic_cast<const TDrawingPathGradient*>(radial->GetGradientDef());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->Path, pstRect);

    for (int32_t col : {2, 3}) {
        const auto* picture = dynamic_cast<const TBlipFill*>(fill(col));
        ASSERT_NE(picture, nullptr) << col;
        EXPECT_EQ(picture->GetBlip()->GetData().size(), Png.size());
        if (col == 2) EXPECT_NE(dynamic_cast<const TBlipFillStretch*>(picture->GetMode()), nullptr);
        else EXPECT_NE(dynamic_cast<const TBlipFillTile*>(picture->GetMode()), nullptr);
        // The escher options follow: 3 a stretched picture, 2 a tiled one.
        EXPECT_EQ(x->Note(0, col)->GetShapeOptions()->GetNumber(0x180 /* fill type */, 0), col == 2 ? 3 : 2);
    }
    const auto* kept = dynamic_cast<const TSolidFill*>(fill(4));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetColor(), TDrawingColor::FromRgb(0xff, 0xff, 0xe1));
    const IShapeFill& off = DrawingMLOf(*x->Note(0, 5)->GetShapeOptions()).XlsxFill;
    ASSERT_TRUE(off && off->FillStyle);
    EXPECT_EQ(off->FillStyle->GetFillType(), ftNoFill);
    const auto* half = dynamic_cast<const TSolidFill*>(fill(6));
    ASSERT_NE(half, nullptr);
    ASSERT_EQ(half->GetColor().Transforms.size(), 1u);
    EXPECT_DOUBLE_EQ(half->GetColor().Transforms[0].Value, 0.5);
}


// Comments drawn alike share one DrawingML state with the comment before them (the fill and
// outline objects too); a change to one copies the state first and leaves the other as it was.
TEST(XlsxComments, CommentsDrawnAlikeShareTheirDrawingState) {
    const std::string a = "0, 15, 0, 2, 2, 31, 4, 5";
    std::string other = NoteShape(0, 2, a);
    other.replace(other.find("#ffffe1"), 7, "#00ff00");
    const std::string vml = NoteShape(0, 0, a) + NoteShape(0, 1, a) + other + NoteShape(0, 3, a);
    std::string comments;
    for (const char* cell : {"A1", "B1", "C1", "D1"}) comments += Comment(cell, 0, cell);
    auto x = Load(Package(vml, comments));
    ASSERT_EQ(x->NoteCount(), 4);
    const auto table = [&](int32_t col) { return x->Note(0, col)->GetShapeOptions(); };
    const auto colour = [&](int32_t col) {
        const IShapeFill fill = table(col)->GetFill(nullptr);
        const auto* solid = fill ? dynamic_cast<const TSolidFill*>(fill->FillStyle.get()) : nullptr;
        return solid ? solid->GetColor() : TDrawingColor();
    };
    ASSERT_NE(table(0)->DrawingML, nullptr);
    EXPECT_EQ(table(0)->DrawingML, table(1)->DrawingML);
    EXPECT_NE(table(1)->DrawingML, table(2)->DrawingML);
    // Only the comment just before is looked at.
    EXPECT_NE(table(2)->DrawingML, table(3)->DrawingML);
    const TDrawingColor light = TDrawingColor::FromRgb(0xff, 0xff, 0xe1);
    EXPECT_EQ(colour(0), light);
    EXPECT_EQ(colour(1), light);
    EXPECT_EQ(colour(2), TDrawingColor::FromRgb(0, 0xff, 0));
    EXPECT_EQ(colour(3), light);

    const std::shared_ptr<TOptDrawingML> shared = table(0)->DrawingML;
    DrawingMLOf(*table(1)).Title = u"changed";
    EXPECT_EQ(table(0)->DrawingML, shared);
    EXPECT_NE(table(1)->DrawingML, shared);
    EXPECT_TRUE(FindDrawingML(*table(0))->Title.empty());
    EXPECT_EQ(FindDrawingML(*table(1))->Title, u"changed");
    EXPECT_EQ(colour(1), light);
}

} // namespace

namespace {

std::string Hex16(const std::u16string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char16_t c : s)
        for (uint8_t b : {uint8_t(c & 0xFF), uint8_t(c >> 8)}) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    return out;
}

// Every note of the workbook, one line each: sheet, row, column, author and text (hex).
std::string NoteLines(TXlsFile& xls, int32_t* shown = nullptr) {
    std::string lines;
    for (int32_t s = 0; s < xls.Workbook().Sheets().Count(); ++s) {
        TSheet* sheet = xls.Workbook().Sheets()[s];
        if (!sheet->Notes.IfCreated()) continue;
        for (const TNoteRecord* n : SortedNotes(*sheet->Notes)) {
            lines += "C " + std::to_string(s) + " " + std::to_string(n->Row) + " " + std::to_string(n->Col) + " " +
                     Hex16(n->Author) + " " + Hex16(n->GetText().Value) + "\n";
            EXPECT_NE(n->GetImageAnchor(), nullptr);
            if (shown) *shown += n->Visible();
        }
    }
    return lines;
}

// Workbooks of python3-xlsxwriter and python3-openpyxl (make_fixtures.py): several authors, rich
// text, shown and hidden comments, a merged block, 1,000 comments; their comments equal what
// openpyxl reads, and each has the box of its VML shape.
TEST(XlsxComments, GeneratedWorkbooksEqualOpenpyxl) {
    for (const char* name : {"xlsxwriter.xlsx", "openpyxl.xlsx", "many.xlsx"}) {
        const auto file = test::DataDir() / "XlsxComments" / name;
        TXlsFile xls;
        xls.Open(file);
        int32_t shown = 0;
        const std::string ours = NoteLines(xls, &shown);
        EXPECT_EQ(ours, test::RunPython("tests/XlsxComments/openpyxl_comments.py", {file.string()})) << name;
        if (std::string(name) == "xlsxwriter.xlsx") {
            EXPECT_EQ(shown, 2);
            const TNoteRecord* runs = xls.Workbook().Sheets()[0]->Notes->Find(1, 3);
            ASSERT_NE(runs, nullptr);
            EXPECT_EQ(runs->GetText().RunCount(), 3);
            EXPECT_TRUE(runs->GetText().GetRun(0).Font.Style & 1);
        }
        if (std::string(name) == "many.xlsx") {
            EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), 1000);
        }
    }
}

// The lines of NoteLines without their authors.
std::string WithoutAuthors(const std::string& lines) {
    std::string out;
    size_t start = 0;
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start);
        const std::string line = lines.substr(start, end - start);
        const size_t text = line.rfind(' '), author = line.rfind(' ', text - 1);
        out += line.substr(0, author) + line.substr(text) + "\n";
        start = end + 1;
    }
    return out;
}

// LibreOffice's .xls copies of the same workbooks (make_fixtures.py --xls-only): the comments read
// from the binary file agree with those of the package in cell and text, and with python3-xlrd's
// reading of the copy in cell, author and text. LibreOffice writes every author of its copies as
// one space, so the authors of the two files cannot agree.
TEST(XlsxComments, LibreOfficeXlsCopiesAgree) {
    for (const char* name : {"xlsxwriter", "openpyxl", "many"}) {
        const auto dir = test::DataDir() / "XlsxComments";
        const auto copy = dir / (std::string(name) + ".xls");
        TXlsFile xlsx, xls;
        xlsx.Open(dir / (std::string(name) + ".xlsx"));
        xls.Open(copy);
        const std::string fromPackage = NoteLines(xlsx), fromBinary = NoteLines(xls);
        EXPECT_FALSE(fromPackage.empty()) << name;
        EXPECT_EQ(WithoutAuthors(fromBinary), WithoutAuthors(fromPackage)) << name;
        EXPECT_EQ(fromBinary, test::RunPython("tests/XlsxComments/xlrd_comments.py", {copy.string()})) << name;
    }
}

// Comments formatted alike share one run array (read-only in every rich string) and, in a binary
// file, one list of the run words read, in LibreOffice's binary copy as in the package; a text set
// on one comment leaves the others as they were.
TEST(XlsxComments, AlikeCommentTextsShareTheirRuns) {
    for (const char* name : {"many.xls", "many.xlsx"}) {
        TXlsFile xls;
        xls.Open(test::DataDir() / "XlsxComments" / name);
        const std::vector<TNoteRecord*> notes = SortedNotes(*xls.Workbook().Sheets()[0]->Notes);
        ASSERT_EQ(notes.size(), 1000u) << name;
        TTXO* first = notes[0]->GetTextObject();
        ASSERT_NE(first, nullptr) << name;
        const TRichString before = first->Text;
        ASSERT_GT(before.RunCount(), 0) << name;
        // The binary copy ends each text with a run at its length: texts of one length share.
        TTXO* alike = nullptr;
        TTXO* longer = nullptr;
        for (size_t i = 1; i < notes.size() && !(alike && longer); ++i) {
            TTXO* t = notes[i]->GetTextObject();
            ASSERT_NE(t, nullptr) << name;
            if (t->Text.Length() == before.Length()) alike = alike ? alike : t;
            else longer = longer ? longer : t;
        }
        ASSERT_TRUE(alike && longer) << name;
        EXPECT_TRUE(alike->Text.RTFRuns.SharesWith(first->Text.RTFRuns)) << name;
        EXPECT_EQ(alike->LoadedRunFont(0), first->LoadedRunFont(0)) << name;
        if (std::string(name) == "many.xls") {
            EXPECT_GE(first->LoadedRunFont(0), 0);
            EXPECT_FALSE(longer->Text.RTFRuns.SharesWith(first->Text.RTFRuns));
            EXPECT_EQ(longer->Text.GetRun(longer->Text.RunCount() - 1).FirstChar, longer->Text.Length());
        } else {
            EXPECT_EQ(first->LoadedRunFont(0), -1);
            EXPECT_TRUE(longer->Text.RTFRuns.SharesWith(first->Text.RTFRuns));
        }
        const int32_t firstFont = first->LoadedRunFont(0);
        alike->SetText(TRichString(u"changed"));
        EXPECT_EQ(alike->Text.RunCount(), 0) << name;
        EXPECT_EQ(alike->LoadedRunFont(0), -1) << name;
        EXPECT_TRUE(alike->EmptyFont().Equals(first->EmptyFont())) << name;
        EXPECT_EQ(first->LoadedRunFont(0), firstFont) << name;
        EXPECT_EQ(first->Text.Value, before.Value) << name;
        ASSERT_EQ(first->Text.RunCount(), before.RunCount()) << name;
        for (int32_t i = 0; i < before.RunCount(); ++i) {
            EXPECT_EQ(first->Text.GetRun(i).FirstChar, before.GetRun(i).FirstChar) << name;
            EXPECT_TRUE(first->Text.GetRun(i).Font.Equals(before.GetRun(i).Font)) << name;
        }
    }
}

// What a comment keeps of its OBJ and TXO records: the parts that only other objects use are held
// apart, so that a sheet of many comments keeps little beside their texts.
TEST(XlsxComments, CommentClientDataStaysSmall) {
    if constexpr (sizeof(void*) == 8) {
        EXPECT_LE(sizeof(TMsObj), 40u);
        EXPECT_LE(sizeof(TTXO), 88u);
    }
}

// A strict package (make_strict.py): comments tie to the DrawingML shapes of their shape ids and take
// those shapes' anchors; the VML comment shape of a strict package whose comment a DrawingML shape
// draws gives no box, while its button is a control. A comment that no shape claims (its shape id
// held by an earlier comment, or no shape with it) keeps its text and author in the standard box,
// told once with the first one's cell and place.
TEST(XlsxComments, StrictPackageCommentsFollowTheirShapeIds) {
    TLoaded x;
    TLoadReportCollector collector;
    x.File.Open(test::DataDir() / "XlsxComments" / "strict.xlsx");
    ASSERT_EQ(x.NoteCount(), 4);
    struct {
        int32_t row, col;
        const char16_t *author, *text;
        bool visible;
        int32_t col1, row1, col2, row2;
    } expected[] = {{0, 0, u"Ann", u"First", true, 1, 0, 3, 3}, {4, 2, u"Bob", u"Hidden one", false, 5, 4, 7, 8}};
    for (const auto& e : expected) {
        const TNoteRecord* n = x.Note(e.row, e.col);
        ASSERT_NE(n, nullptr) << e.row;
        EXPECT_EQ(n->Author, e.author);
        EXPECT_EQ(n->GetText().Value, e.text);
        EXPECT_EQ(n->Visible(), e.visible);
        const TEscherImageAnchorRecord* box = n->GetImageAnchor();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(std::vector<int32_t>({box->Col1, box->Row1, box->Col2, box->Row2}),
                  std::vector<int32_t>({e.col1, e.row1, e.col2, e.row2}))
            << e.row;
    }
    // The box of A1 is its shape as the drawing describes it: fill FFCC00, a 2 pt red outline.
    const TEscherOPTRecord* look = x.Note(0, 0)->GetShapeOptions();
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->GetShapeName(), u"Comment 1");
    EXPECT_EQ(look->GetNumber(ShapeOption::fillColor, 0), 0x00CCFFu);
    EXPECT_EQ(look->GetNumber(0x1C0, 0), 0x0000FFu);
    EXPECT_EQ(look->GetNumber(0x1CB, 0), 25400u);
    // D7 (shape id 3, held by C5's comment) and E9 (shape id 9, no such shape): standard boxes.
    for (const auto& [row, col, author, text] : {std::tuple{6, 3, u"Cy", u"Same shape"}, std::tuple{8, 4, u"Ann", u"No shape"}}) {
        const TNoteRecord* n = x.Note(row, col);
        ASSERT_NE(n, nullptr) << row;
        EXPECT_EQ(n->Author, author);
        EXPECT_EQ(n->GetText().Value, text);
        ASSERT_NE(n->GetImageAnchor(), nullptr);
        EXPECT_EQ(n->GetImageAnchor()->Col1, col + 1);
    }
    ASSERT_EQ(collector.Reports().size(), 1u);
    const TLoadReport& told = collector.Reports()[0];
    EXPECT_EQ(test::U8(told.Message),
              "2 comments of /xl/comments1.xml have no shape in the sheet's drawing or legacy drawing: the shape is "
              "left out and the comment's text and author are kept in a standard box (first at cell D7, line 5, "
              "column 1).");
    EXPECT_EQ(std::tuple(test::U8(told.Part), told.Line, told.Column), std::tuple(std::string("/xl/comments1.xml"), 5, 1));
    // The rectangle without comment and the VML button: the drawing's other objects.
    const auto others = ControlAnchors(x.Sheet());
    ASSERT_EQ(others.size(), 2u);
    ASSERT_TRUE(others[0] && others[1]);
    EXPECT_EQ(others[0]->Col1, 10);
    EXPECT_EQ(others[1]->Row1, 20);
}

// openpyxl's package and its twin rewritten into strict namespaces (make_strict_rewritten.py) read
// alike: with their legacy drawing each comment takes its VML shape's box (openpyxl gives every
// comment shape id 0, which no DrawingML shape has), without it a standard box, told once with the
// first one's cell and place.
TEST(XlsxComments, StrictPackageCommentsReadAsTheirTransitionalTwin) {
    const struct {
        const char* Strict;
        const char* Transitional;
        const char* Told;  // the start of the one report of each, "" for none
    } cases[] = {
        {"rewritten-strict.xlsx", "rewritten-transitional.xlsx", ""},
        {"rewritten-strict-no-vml.xlsx", "rewritten-transitional-no-vml.xlsx", "3 comments of /xl/comments/comment1.xml"},
    };
    const std::pair<int32_t, int32_t> cells[] = {{0, 0}, {2, 2}, {6, 4}};
    for (const auto& c : cases) {
        TLoaded strict, transitional;
        TLoadReportCollector strictReports;
        strict.File.Open(test::DataDir() / "XlsxComments" / c.Strict);
        const std::vector<TLoadReport> strictTold = strictReports.Take();
        transitional.File.Open(test::DataDir() / "XlsxComments" / c.Transitional);
        const std::vector<TLoadReport> transitionalTold = strictReports.Take();
        EXPECT_EQ(strict.NoteCount(), 3) << c.Strict;
        EXPECT_EQ(transitional.NoteCount(), 3) << c.Transitional;
        for (const auto& [row, col] : cells) {
            const TNoteRecord* s = strict.Note(row, col);
            const TNoteRecord* t = transitional.Note(row, col);
            ASSERT_TRUE(s && t) << c.Strict << " " << row;
            EXPECT_EQ(s->Author, t->Author);
            EXPECT_EQ(s->GetText().Value, t->GetText().Value);
            EXPECT_EQ(s->Visible(), t->Visible());
            ASSERT_TRUE(s->GetImageAnchor() && t->GetImageAnchor());
            const TEscherImageAnchorRecord& a = *s->GetImageAnchor();
            const TEscherImageAnchorRecord& b = *t->GetImageAnchor();
            EXPECT_EQ(std::tie(a.Col1, a.Row1, a.Col2, a.Row2), std::tie(b.Col1, b.Row1, b.Col2, b.Row2)) << c.Strict;
        }
        if (!*c.Told) {
            EXPECT_TRUE(strictTold.empty()) << test::U8(strictTold.front().Message);
            EXPECT_TRUE(transitionalTold.empty());
            continue;
        }
        ASSERT_EQ(strictTold.size(), 1u) << c.Strict;
        ASSERT_EQ(transitionalTold.size(), 1u) << c.Transitional;
        EXPECT_EQ(test::U8(strictTold[0].Message).rfind(c.Told, 0), 0u) << test::U8(strictTold[0].Message);
        // Both name the first comment's cell and its place in the comments part.
        for (const TLoadReport* r : {&strictTold[0], &transitionalTold[0]}) {
            EXPECT_NE(test::U8(r->Message).find("(first at cell A1, line "), std::string::npos) << test::U8(r->Message);
            EXPECT_EQ(test::U8(r->Part), "/xl/comments/comment1.xml");
            EXPECT_GT(r->Line, 0);
            EXPECT_GT(r->Column, 0);
        }
        // One line each (openpyxl writes none between tags); the strict namespace is the shorter.
        EXPECT_EQ(strictTold[0].Line, transitionalTold[0].Line);
        EXPECT_LT(strictTold[0].Column, transitionalTold[0].Column);
    }
}

// A control whose relationship names a part the package lacks: adapter error 88 under the file's
// default reading options; with IgnoreMissingParts the load goes on and the part is reported.
TEST(XlsxComments, AMissingControlPartFailsOrIsReported) {
    const std::string vml = NoteShape(0, 0, "1, 15, 0, 2, 4, 6, 1, 10");
    const std::string package =
        Package(vml, Comment("A1", 0, "x"), {},
                R"(<controls><control shapeId="1026" r:id="rId7" name="Control 1"/></controls>)",
                R"(<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/control" )"
                R"(Target="../activeX/activeX1.xml"/>)");
    try {
        Load(package);
        FAIL() << "no error";
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 88);
    }
    std::vector<std::u16string> missing;
    auto saved = TabuloTrace::OnError;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (auto* m = dynamic_cast<const TXlsxMissingPartError*>(&info)) missing.push_back(m->PartName);
    };
    TXlsFile xls;
    xls.IgnoreMissingParts = true;
    TMemoryStream stream(std::vector<uint8_t>(package.begin(), package.end()));
    xls.Open(stream);
    TabuloTrace::OnError = saved;
    EXPECT_EQ(missing, std::vector<std::u16string>{u"/xl/activeX/activeX1.xml"});
    EXPECT_NE(xls.Workbook().Sheets().GetSheet(0)->Notes->Find(0, 0), nullptr);
}

} // namespace
