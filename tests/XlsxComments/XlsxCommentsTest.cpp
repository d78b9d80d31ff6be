// Comments of package sheets: the VML values the legacy drawing reader takes apart, the comment
// shapes it registers by cell, the comments part that joins them, and the hand-over between the
// two in either order of reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/Html.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/LegacyInfo.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/XlsxVmlDrawing.h"
#include "Xlsx/ZipBuilder.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// ---- values ----

TEST(VmlValues, Booleans) {
    const std::u16string yes[] = {u"t", u"T", u"true", u"True"};
    const std::u16string no[] = {u"f", u"TRUE", u"1", u"", u"yes"};
    for (const auto& t : yes) EXPECT_TRUE(VmlBooleanAttribute(&t, false)) << test::U8(t);
    for (const auto& t : no) EXPECT_FALSE(VmlBooleanAttribute(&t, true)) << test::U8(t);
    EXPECT_TRUE(VmlBooleanAttribute(nullptr, true));
    EXPECT_FALSE(VmlBooleanAttribute(nullptr, false));
    // Elements: only the three false words are false; the empty text of <x:MoveWithCells/> is true.
    for (const char16_t* t : {u"false", u"f", u"False", u" False "}) EXPECT_FALSE(VmlBooleanElement(t));
    for (const char16_t* t : {u"", u"True", u"t", u"FALSE", u"0"}) EXPECT_TRUE(VmlBooleanElement(t));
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
    EXPECT_THROW(loader.Claim(7), Exception);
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
std::string Package(const std::string& vml, const std::string& comments) {
    std::string sheetRels = RelsNs + R"(<Relationship Id="rId2" Type=")" + Rel + R"(comments" Target="../comments1.xml"/>)";
    std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
                        Rel.substr(0, Rel.size() - 1) + R"("><sheetData/>)";
    if (!vml.empty()) {
        sheetRels += R"(<Relationship Id="rId1" Type=")" + Rel + R"(vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>)";
        sheet += R"(<legacyDrawing r:id="rId1"/>)";
    }
    std::vector<test::TTestEntry> entries = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>)"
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
                            // Without x:Row the shape is not registered, so its comment is not loaded.
                            R"(<v:shape id="_x0000_s1030" type="#_x0000_t202"><x:ClientData ObjectType="Note">)"
                            R"(<x:Anchor>1,0,5,0,3,0,7,0</x:Anchor><x:Column>0</x:Column></x:ClientData></v:shape>)" +
                            // Seven numbers: no anchor, the shape is dropped.
                            NoteShape(9, 0, "1, 15, 8, 2, 4, 6, 9");
    const std::string comments = Comment("A1", 0, "first") + Comment("B3", 5, "no author") +
                                 Comment("A7", 1, "no row in its shape") + Comment("A10", 1, "seven numbers") +
                                 Comment("D4", 2, "no shape");
    auto x = Load(Package(vml, comments));
    EXPECT_EQ(x->NoteCount(), 2);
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
    EXPECT_EQ(x->Note(6, 0), nullptr);
    EXPECT_EQ(x->Note(9, 0), nullptr);
    EXPECT_EQ(x->Note(3, 3), nullptr);
}

TEST(XlsxComments, WithoutCommentShapesTheCommentsPartIsNotRead) {
    auto x = Load(Package("", Comment("A1", 0, "lonely")));
    EXPECT_EQ(x->NoteCount(), 0);
}

TEST(XlsxComments, ScreenScalingHalvesControlOffsetsButNotCommentOnes) {
    const std::string vml = NoteShape(0, 0, "1, 40, 0, 10, 4, 6, 1, 10");
    auto plain = Load(Package(vml, Comment("A1", 0, "x")));
    auto scaled = Load(Package(vml, Comment("A1", 0, "x")), 200);
    ASSERT_TRUE(plain->Note(0, 0) && scaled->Note(0, 0));
    EXPECT_EQ(plain->Note(0, 0)->GetImageAnchor()->Dx1, scaled->Note(0, 0)->GetImageAnchor()->Dx1);
    EXPECT_EQ(plain->Note(0, 0)->GetImageAnchor()->Dy1, scaled->Note(0, 0)->GetImageAnchor()->Dy1);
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

// Workbooks of python3-xlsxwriter and python3-openpyxl (make_fixtures.py): several authors, rich
// text, shown and hidden comments, a merged block, 1,000 comments; their comments equal what
// openpyxl reads, and each has the box of its VML shape.
TEST(XlsxComments, GeneratedWorkbooksEqualOpenpyxl) {
    for (const char* name : {"xlsxwriter.xlsx", "openpyxl.xlsx", "many.xlsx"}) {
        const auto file = test::DataDir() / "XlsxComments" / name;
        TXlsFile xls;
        xls.Open(file);
        std::string ours;
        int32_t shown = 0;
        for (int32_t s = 0; s < xls.Workbook().Sheets().Count(); ++s) {
            TSheet* sheet = xls.Workbook().Sheets()[s];
            if (!sheet->Notes.IfCreated()) continue;
            for (const TNoteRecord* n : SortedNotes(*sheet->Notes)) {
                ours += "C " + std::to_string(s) + " " + std::to_string(n->Row) + " " + std::to_string(n->Col) + " " +
                        Hex16(n->Author) + " " + Hex16(n->GetText().Value) + "\n";
                EXPECT_NE(n->GetImageAnchor(), nullptr) << name;
                shown += n->Visible();
            }
        }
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

} // namespace
