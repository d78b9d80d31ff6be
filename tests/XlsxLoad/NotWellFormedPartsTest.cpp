// Packages with one part that is not well-formed XML (tests/data/XlsxLoad/make_not_well_formed.py):
// a sheet, the shared strings, the styles or the document properties keep what was read before
// the break and tell the trace once, naming the part and the line and column of the break; the
// parts a package cannot be read without are refused, naming the part. What LibreOffice shows of
// each: tools/oracles/lo-not-well-formed.py.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/DocumentProperties.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Model/XFRecords.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"
#include "Xlsx/ZipBuilder.h"
#include "common/TestUtil.h"

using namespace tabulo;
using test::U8;

namespace {

struct TBreak {
    std::string Part;
    int64_t Line, Column;
};

struct TOpened {
    std::string Refusal;  // empty when the package opens
    std::string Cells;    // "A1=1 B1=a ...": the first sheet's values, with "#N" for a number format N
    std::string Title;
    std::vector<TBreak> Breaks;
    int32_t OtherReports = 0;
};

// The cell's value, and "#N" with the number format of its cell format when that is not 0.
std::string Shown(TWorkbook& workbook, int32_t row, int32_t col, bool& present) {
    int32_t xf = 0;
    TCellValue v;
    workbook.Sheets().GetSheet(0)->Cells->GetCellValue(row, col, xf, v);
    present = !v.IsEmpty();
    if (!present) return "";
    std::string text;
    if (v.IsString()) {
        text = U8(v.RichText.Value);
    } else {
        std::ostringstream s;
        s << v.Number;
        text = s.str();
    }
    const TXFRecordList& xfs = workbook.Globals().CellXFs;
    if (xf >= 0 && xf < xfs.Count() && xfs.GetItem(xf)->FormatIndex != 0)
        text += "#" + std::to_string(xfs.GetItem(xf)->FormatIndex);
    return text;
}

TOpened OpenFixture(const std::string& name) {
    TOpened o;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (const auto* b = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info)) {
            o.Breaks.push_back({U8(b->PartName), b->Line, b->Column});
            EXPECT_NE(U8(info.Message()).find(U8(b->PartName)), std::string::npos) << U8(info.Message());
        } else {
            ++o.OtherReports;
        }
    };
    TFileProps props;
    TWorkbook workbook(nullptr, &props);
    try {
        TFileStream stream(test::DataDir() / "XlsxLoad" / ("broken-" + name + ".xlsx"), TFileStream::TMode::OpenRead);
        bool strict = false;
        TOpenXmlReader reader(stream, strict, true, false, 0, test::U16(name), false);
        TXlsxLoaderSettings settings;
        settings.FileName = test::U16(name);
        TXlsxRecordLoader loader(reader, settings);
        bool macro = false;
        workbook.LoadFromXlsxLoader(loader, nullptr, macro);
    } catch (const Exception& e) {
        o.Refusal = U8(e.Message());
    }
    TabuloTrace::OnError = nullptr;
    if (!o.Refusal.empty()) return o;
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t col = 0; col < 5; ++col) {
            bool present = false;
            const std::string text = Shown(workbook, row, col, present);
            if (!present) continue;
            if (!o.Cells.empty()) o.Cells += ' ';
            o.Cells += std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1) + "=" + text;
        }
    if (props.CoreProps) o.Title = U8(props.CoreProps->Title);
    return o;
}

struct TCase {
    const char* Name;
    const char* Cells;  // what stays; null for a refusal
    TBreak Break;       // Part empty: no break reported
    const char* Refusal = "";
    int32_t OtherReports = 0;  // what the break costs, told apart
};

// The line and column of each break are where the fixture's part stops being well-formed: the
// start of the end tag that closes another element, the start of a tag cut off, the "&" of the
// reference, or the end of a part that ends inside its elements.
const TCase Cases[] = {
    {"none", "A1=1 B1=a B2=x C2=0.5#10 A3=3", {}},
    // The merged cells, inside the cells' element that is not closed, are told where they stand too.
    {"sheet-no-sheetdata-end", "A1=1 B1=a B2=x C2=0.5#10 A3=3", {"/xl/worksheets/sheet1.xml", 8, 1}, "", 1},
    {"sheet-cut", "A1=1 B1=a B2=x", {"/xl/worksheets/sheet1.xml", 5, 40}},
    {"sheet-bad-entity", "A1=1 B1=a B2=x", {"/xl/worksheets/sheet1.xml", 5, 60}},
    // An end tag that names the element around the one open closes both: the reading goes on.
    {"sheet-mismatched", "A1=1 B1=a B2=x C2=0.5#10 A3=3", {"/xl/worksheets/sheet1.xml", 6, 30}},
    // Cells naming a string past the ones read show an empty string, told once for the sheet.
    {"sst-cut", "A1=1 B1=a B2= C2=0.5#10 A3=3", {"/xl/sharedStrings.xml", 3, 18}, "", 1},
    // An item that lost its end tag ends at its list's.
    {"sst-no-si-end", "A1=1 B1=a B2=x C2=0.5#10 A3=3", {"/xl/sharedStrings.xml", 5, 1}},
    // A part cut right after a tag breaks there like one cut inside a tag; never does a string's
    // index read as a number.
    {"sheet-cut-after-row", "A1=1 B1=a", {"/xl/worksheets/sheet1.xml", 5, 12}},
    {"sst-cut-after-root", "A1=1 B1= B2= C2=0.5#10 A3=3", {"/xl/sharedStrings.xml", 2, 98}, "", 1},
    // The missing part, named with the relationship that names it, and the cells left without a
    // string.
    {"no-sst", "A1=1 C2=0.5#10 A3=3", {}, "", 2},
    // Read past, told once where it stands.
    {"sheet-stray-lt", "A1=1 B1=a B2=x C2=0.5#10 A3=3", {"/xl/worksheets/sheet1.xml", 5, 12}},
    {"sheet-entity-between", "A1=1 B1=a B2=x C2=0.5#10 A3=3", {"/xl/worksheets/sheet1.xml", 5, 76}},
    {"package-rels-after-root", "A1=1 B1=a B2=x C2=0.5#10 A3=3", {"_rels/.rels", 6, 1}},
    // A cell naming a cell format past the ones read takes the default.
    {"styles-cut", "A1=1 B1=a B2=x C2=0.5 A3=3", {"/xl/styles.xml", 8, 63}, "", 1},
    {"core-cut", "A1=1 B1=a B2=x C2=0.5#10 A3=3", {"/docProps/core.xml", 3, 26}},
    {"workbook-cut", nullptr, {}, "/xl/workbook.xml is not well-formed XML at line 4"},
    {"workbook-cut-after-root", nullptr, {}, "/xl/workbook.xml is not well-formed XML at line 2, column 155"},
    {"workbook-rels-cut", nullptr, {}, "xl/_rels/workbook.xml.rels is not well-formed XML at line 4"},
    {"content-types-cut", nullptr, {}, "[Content_Types].xml is not well-formed XML at line 5"},
    {"no-package-rels", nullptr, {}, "the package has no part _rels/.rels"},
};

TEST(NotWellFormedParts, KeepWhatWasReadBeforeTheBreakOrNameThePart) {
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const TOpened o = OpenFixture(c.Name);
        if (!c.Cells) {
            EXPECT_NE(o.Refusal.find(c.Refusal), std::string::npos) << o.Refusal;
            continue;
        }
        EXPECT_EQ(o.Refusal, "");
        EXPECT_EQ(o.Cells, c.Cells);
        // The properties read before a break stay.
        EXPECT_EQ(o.Title, "Kept");
        if (c.Break.Part.empty()) {
            EXPECT_TRUE(o.Breaks.empty());
        } else {
            ASSERT_EQ(o.Breaks.size(), 1u);
            EXPECT_EQ(o.Breaks[0].Part, c.Break.Part);
            EXPECT_EQ(o.Breaks[0].Line, c.Break.Line);
            EXPECT_EQ(o.Breaks[0].Column, c.Break.Column);
        }
        EXPECT_EQ(o.OtherReports, c.OtherReports);
    }
}

// The pull reader places a break by line and column, across the blocks it reads its input in, and
// names the document when told it.
TEST(NotWellFormedParts, PullReaderPlacesTheBreak) {
    struct {
        std::string Xml;
        int64_t Line, Column;
        const char* What;
    } cases[] = {
        {"<a>\n<b>&nothing;</b></a>", 2, 4, "Invalid XML file."},
        {"<a>\n<b x='1' y></b></a>", 2, 11, "Invalid XML file."},
        {"<a>\r\n<b>\n<c", 3, 1, "Invalid XML file."},
        {"<a>\n<b>text", 2, 8, "Reached the end of the xml file."},
        // The input ending inside the root right after a tag, whatever the tag.
        {"<a>", 1, 4, "Reached the end of the xml file."},
        {"<a>\n<b>", 2, 4, "Reached the end of the xml file."},
        {"<a>\n<b></b>", 2, 8, "Reached the end of the xml file."},
        {"<a>\n<b/>  ", 2, 7, "Reached the end of the xml file."},
        {"<a>\n\n<p:b/></a>", 3, 1, "Namespace not found."},
        // A break far past the first block: the lines before it are counted as the blocks go.
        {"<a>" + std::string(300000, '\n') + std::string(100000, ' ') + "<b>&nothing;</b></a>", 300001, 100004,
         "Invalid XML file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xml.substr(0, 30));
        const std::vector<uint8_t> bytes(c.Xml.begin(), c.Xml.end());
        TReadOnlyMemoryStream stream(bytes);
        TXmlReader reader(stream);
        reader.SetDocumentName(u"/part.xml");
        try {
            while (reader.Read())
                if (!reader.IsEndElement()) {
                    (void)reader.NamespaceURI();
                    if (reader.LocalName() == u"b" && !reader.IsEmptyElement()) (void)reader.ReadElementText();
                }
            ADD_FAILURE() << "no break found";
        } catch (const EXmlNotWellFormed& e) {
            EXPECT_EQ(e.Line, c.Line);
            EXPECT_EQ(e.Column, c.Column);
            EXPECT_EQ(U8(e.Message()), std::string(c.What) + " The part /part.xml is not well-formed XML at line " +
                                           std::to_string(c.Line) + ", column " + std::to_string(c.Column) + ".");
        }
    }
}

// What ends the root ends the document: nothing but whitespace and comments after it is a break.
TEST(NotWellFormedParts, PullReaderEndsQuietlyAfterTheRoot) {
    for (const std::string xml : {"<a/>", "<a></a>\n", "<?xml version='1.0'?><a><b/></a><!-- c -->\n"}) {
        SCOPED_TRACE(xml);
        const std::vector<uint8_t> bytes(xml.begin(), xml.end());
        TReadOnlyMemoryStream stream(bytes);
        TXmlReader reader(stream);
        while (reader.Read()) {
        }
    }
}

const std::string RelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string RelsRoot = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";

// A one-sheet package with the given workbook properties, sheet part and theme part (none when
// empty).
std::string OneSheetPackage(const std::string& workbookPr, const std::string& sheet, const std::string& theme,
                            const std::string& sheets = R"(<sheet name="S" sheetId="1" r:id="rId1"/>)",
                            const std::string& connections = "") {
    std::vector<test::TTestEntry> entries = {
        {"[Content_Types].xml",
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)"},
        {"_rels/.rels", RelsRoot + R"(<Relationship Id="rId1" Type=")" + RelNs +
                            R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml", R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                            R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
                                workbookPr + "<sheets>" + sheets + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         RelsRoot + R"(<Relationship Id="rId1" Type=")" + RelNs + R"(worksheet" Target="worksheets/sheet1.xml"/>)" +
             (theme.empty() ? "" : R"(<Relationship Id="rId2" Type=")" + RelNs + R"(theme" Target="theme/theme1.xml"/>)") +
             (connections.empty() ? ""
                                  : R"(<Relationship Id="rId3" Type=")" + RelNs + R"(connections" Target="connections.xml"/>)") +
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    if (!theme.empty()) entries.push_back({"xl/theme/theme1.xml", theme});
    if (!connections.empty()) entries.push_back({"xl/connections.xml", connections});
    return test::BuildZip(entries);
}

struct TLoadedPackage {
    std::unique_ptr<TWorkbook> Workbook = std::make_unique<TWorkbook>(nullptr, nullptr);
    std::vector<TBreak> Breaks;
    int32_t OtherReports = 0;
};

TLoadedPackage LoadPackage(const std::string& zip) {
    TLoadedPackage loaded;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (const auto* b = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info))
            loaded.Breaks.push_back({U8(b->PartName), b->Line, b->Column});
        else
            ++loaded.OtherReports;
    };
    TMemoryStream stream(std::vector<uint8_t>(zip.begin(), zip.end()));
    bool strict = false;
    TOpenXmlReader reader(stream, strict, true, false, 0, u"cut.xlsx", false);
    TXlsxLoaderSettings settings;
    TXlsxRecordLoader loader(reader, settings);
    bool macro = false;
    EXPECT_NO_THROW(loaded.Workbook->LoadFromXlsxLoader(loader, nullptr, macro));
    TabuloTrace::OnError = nullptr;
    return loaded;
}

// A part read from inside an element of another (the theme from the workbook's properties) breaks
// on its own: the break is told with that part and its place, and the element it was read from
// keeps what it says.
TEST(NotWellFormedParts, APartReadFromAnElementBreaksAlone) {
    const std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                              R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>)";
    const std::string theme = R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="T">)"
                              "\n<a:themeElements><a:clrScheme name=\"C\"><a:dk1>";
    const TLoadedPackage loaded = LoadPackage(OneSheetPackage(R"(<workbookPr date1904="1"/>)", sheet, theme));
    EXPECT_TRUE(loaded.Workbook->Globals().Date1904);
    ASSERT_EQ(loaded.Breaks.size(), 1u);
    EXPECT_EQ(loaded.Breaks[0].Part, "/xl/theme/theme1.xml");
    EXPECT_EQ(loaded.Breaks[0].Line, 2);
    EXPECT_EQ(loaded.Breaks[0].Column, 47);
    EXPECT_EQ(loaded.OtherReports, 0);
}

// A sheet that ends right after an end tag, or whose next start tag is damaged, keeps the element
// that tag closed, whichever road its cells are read by (a prefixed cell, a formula, inline text, a
// plain value): the break comes with the next move, once, at the end of the part or at the damage.
TEST(NotWellFormedParts, ACutRightAfterAnEndTagKeepsTheElement) {
    const std::string head = R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                             R"(<x:sheetData><x:row r="1">)";
    const std::string cells[] = {
        R"(<x:c r="A1" t="str"><x:v>a</x:v></x:c>)",
        R"(<x:c r="B1"><x:f>1+1</x:f><x:v>2</x:v></x:c>)",
        R"(<x:c r="C1" t="inlineStr"><x:is><x:t>c</x:t></x:is></x:c>)",
        R"(<x:c r="D1"><x:v>4</x:v></x:c>)",
    };
    std::string body = head;
    for (size_t kept = 1; kept <= 4; ++kept) {
        body += cells[kept - 1];
        // Cut at the end, after the row's end tag, inside the next start tag; or the next start tag
        // damaged with the part going on after it.
        const std::string damaged = "<x:c r=\"Z9\"E1\"><x:v>5</x:v></x:c></x:row></x:sheetData></x:worksheet>";
        for (const std::string& tail : {std::string(), std::string("</x:row>"), std::string("<x:c r=\"Z9"), damaged}) {
            if (kept < 4 && tail == "</x:row>") continue;
            SCOPED_TRACE(std::to_string(kept) + tail);
            const std::string part = body + tail;
            const TLoadedPackage loaded = LoadPackage(OneSheetPackage("", part, ""));
            TCellList& list = *loaded.Workbook->Sheets().GetSheet(0)->Cells;
            for (int32_t col = 0; col < 4; ++col) {
                int32_t xf = 0;
                TCellValue v;
                list.GetCellValue(0, col, xf, v);
                EXPECT_EQ(!v.IsEmpty(), col < static_cast<int32_t>(kept)) << col;
            }
            // The damaged tag is told first for the attribute that follows another without white
            // space, then for its break.
            ASSERT_EQ(loaded.Breaks.size(), tail == damaged ? 2u : 1u);
            EXPECT_EQ(loaded.Breaks.back().Part, "/xl/worksheets/sheet1.xml");
            EXPECT_EQ(loaded.Breaks.back().Line, 1);
            // At the end of the part, at the "<" of a tag cut off, or at the end of the damaged tag.
            const size_t at = tail == damaged ? body.size() + damaged.find(">") : tail.size() > 0 && tail[1] != '/' ? body.size() : part.size();
            EXPECT_EQ(loaded.Breaks.back().Column, static_cast<int64_t>(at) + 1);
        }
    }
}

} // namespace

// A workbook part that is well-formed but holds no sheet refuses the package, naming the part; two
// sheets of one name keep the later one under a free name, told.
TEST(NotWellFormedParts, AWorkbookPartThatCannotBeReadIsNamed) {
    const std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                              R"(<sheetData/></worksheet>)";
    const struct {
        std::string Sheets;
        std::vector<std::string> Names;  // empty: refused
    } cases[] = {
        {R"(<sheet name="S" sheetId="1" r:id="rId1"/><sheet name="s" sheetId="2" r:id="rId1"/>)", {"S", "s2"}},
        {R"(<sheet name="" sheetId="1" r:id="rId1"/><sheet name="" sheetId="2" r:id="rId1"/>)", {"", "2"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sheets);
        const std::string zip = OneSheetPackage("", sheet, "", c.Sheets);
        TMemoryStream stream(std::vector<uint8_t>(zip.begin(), zip.end()));
        std::string refusal;
        std::vector<std::string> names, told;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            if (info.PlacePart() == u"/xl/workbook.xml") told.push_back(U8(info.Message()));
        };
        try {
            bool strict = false;
            TOpenXmlReader reader(stream, strict, true, false, 0, u"names.xlsx", false);
            TXlsxLoaderSettings settings;
            TXlsxRecordLoader loader(reader, settings);
            TWorkbook workbook(nullptr, nullptr);
            bool macro = false;
            workbook.LoadFromXlsxLoader(loader, nullptr, macro);
            for (int32_t i = 0; i < workbook.Sheets().Count(); ++i) names.push_back(U8(workbook.Globals().GetSheetName(i)));
        } catch (const Exception& e) {
            refusal = U8(e.Message());
        }
        TabuloTrace::OnError = nullptr;
        if (c.Names.empty()) {
            EXPECT_NE(refusal.find("/xl/workbook.xml"), std::string::npos) << refusal;
            continue;
        }
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(names, c.Names);
        ASSERT_EQ(told.size(), c.Names[0].empty() ? 2u : 1u);
        EXPECT_NE(told[0].find("as an earlier sheet is"), std::string::npos) << told[0];
    }
}

// The connections are kept as their part's text, to be written back whole: a part that breaks is
// left out whole, told once with the part and the place of the break, and the cells stay.
TEST(NotWellFormedParts, CutConnectionsGoWholeWithThePlaceOfTheBreak) {
    const std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                              R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>)";
    const std::string connections =
        R"(<connections xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        "\n<connection id=\"1\" name=\"q\" type=\"5\"><dbPr connection=\"x\"";
    const TLoadedPackage loaded = LoadPackage(OneSheetPackage("", sheet, "", R"(<sheet name="S" sheetId="1" r:id="rId1"/>)",
                                                              connections));
    ASSERT_EQ(loaded.Breaks.size(), 1u);
    EXPECT_EQ(loaded.Breaks[0].Part, "/xl/connections.xml");
    EXPECT_EQ(loaded.Breaks[0].Line, 2);
    EXPECT_GT(loaded.Breaks[0].Column, 0);
    EXPECT_EQ(loaded.OtherReports, 0);
    EXPECT_TRUE(loaded.Workbook->Globals().ConnectionsXml.empty());
    TCellValue v;
    int32_t xf = 0;
    loaded.Workbook->Sheets().GetSheet(0)->Cells->GetCellValue(0, 0, xf, v);
    EXPECT_EQ(v.Number, 1);
}

