// One changed name in the cells, styles or shared strings of a small package built here: what the
// XML reader's name table does not allow where the name stands (an element, an attribute of no
// namespace), an attribute written twice and an end tag naming another element are each told once,
// naming the part, with the line and column of the tag, while the whole package gets no report.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Xlsx/ZipBuilder.h"
#include "common/TestUtil.h"

using namespace tabulo;
using test::U8;

namespace name_table_test {

const std::string NtMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string NtRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The parts by name; each variant changes one of them.
std::map<std::string, std::string> NtWholeParts() {
    const auto rels = [](const std::string& items) {
        return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + items +
               "</Relationships>";
    };
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
        {"_rels/.rels", rels("<Relationship Id=\"rId1\" Type=\"" + NtRel + "/officeDocument\" Target=\"xl/workbook.xml\"/>")},
        {"xl/workbook.xml", "<workbook xmlns=\"" + NtMain + "\" xmlns:r=\"" + NtRel +
                                "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         rels("<Relationship Id=\"rId1\" Type=\"" + NtRel + "/worksheet\" Target=\"sheet1.xml\"/>"
              "<Relationship Id=\"rId2\" Type=\"" + NtRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
              "<Relationship Id=\"rId3\" Type=\"" + NtRel + "/styles\" Target=\"styles.xml\"/>")},
        {"xl/sheet1.xml", "<worksheet xmlns=\"" + NtMain + "\"><sheetData>\n"
                          "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>0.5</v></c>"
                          "<c r=\"C1\" t=\"b\"><v>1</v></c></row>\n"
                          "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>in</t></is></c><c r=\"B3\" s=\"1\"/>"
                          "<c r=\"C3\"><f>1+1</f><v>2</v></c></row>\n"
                          "<row r=\"10\"><c r=\"A10\"><v>7</v></c></row>\n"
                          "</sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst xmlns=\"" + NtMain + "\" count=\"2\" uniqueCount=\"2\">\n"
                                 "<si><t>Region</t></si>\n<si><r><rPr><b/></rPr><t>bold</t></r></si>\n</sst>"},
        {"xl/styles.xml", "<styleSheet xmlns=\"" + NtMain + "\">\n"
                          "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.0%\"/></numFmts>\n"
                          "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>\n"
                          "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>\n"
                          "<borders count=\"1\"><border/></borders>\n"
                          "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\"/>\n"
                          "<xf numFmtId=\"164\" fontId=\"0\" applyNumberFormat=\"1\"/></cellXfs>\n"
                          "</styleSheet>"},
    };
}

struct TNtLoaded {
    std::string Refusal;
    std::map<std::string, std::string> Cells;  // reference to value ("n:0.5", "s:Region")
    std::map<std::string, int32_t> Formats;    // reference to cell format
    struct TReport {
        std::string Part, Message;
        int64_t Line, Column;
    };
    std::vector<TReport> Reports;
};

TNtLoaded NtLoad(const std::map<std::string, std::string>& parts) {
    std::vector<test::TTestEntry> entries;
    for (const auto& [name, content] : parts) entries.emplace_back(name, content);
    const std::string zip = test::BuildZip(entries);
    TMemoryStream stream(std::vector<uint8_t>(zip.begin(), zip.end()));
    TNtLoaded o;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        o.Reports.push_back({U8(info.PlacePart()), U8(info.Message()), info.PlaceLine(), info.PlaceColumn()});
    };
    TWorkbook workbook(nullptr, nullptr);
    try {
        bool strict = false;
        TOpenXmlReader reader(stream, strict, true, false, 0, u"built.xlsx", false);
        TXlsxLoaderSettings settings;
        TXlsxRecordLoader loader(reader, settings);
        bool macro = false;
        workbook.LoadFromXlsxLoader(loader, nullptr, macro);
    } catch (const Exception& e) {
        o.Refusal = U8(e.Message());
    }
    TabuloTrace::OnError = nullptr;
    if (!o.Refusal.empty() || workbook.Sheets().Count() == 0) return o;
    TSheet& sheet = *workbook.Sheets().GetSheet(0);
    for (int32_t row = 0; row < 12; ++row)
        for (int32_t col = 0; col < 4; ++col) {
            int32_t xf = 0;
            TCellValue v;
            sheet.Cells->GetCellValue(row, col, xf, v);
            const std::string ref = std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1);
            if (xf != 0) o.Formats[ref] = xf;
            if (v.IsEmpty()) continue;
            std::ostringstream s;
            if (v.IsString()) s << "s:" << U8(v.RichText.Value);
            else s << static_cast<int>(v.Kind) << ":" << v.Number;
            o.Cells[ref] = s.str();
        }
    return o;
}

std::map<std::string, std::string> NtChanged(const std::string& part, const std::string& from, const std::string& to) {
    auto parts = NtWholeParts();
    std::string& text = parts.at(part);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return parts;
}

} // namespace name_table_test

using namespace name_table_test;

TEST(NameTable, WholePackageGetsNoReport) {
    const TNtLoaded whole = NtLoad(NtWholeParts());
    EXPECT_EQ(whole.Refusal, "");
    for (const auto& r : whole.Reports) ADD_FAILURE() << r.Message;
    EXPECT_EQ(whole.Cells.at("A1"), "s:Region");
    EXPECT_EQ(whole.Cells.at("A3"), "s:in");
    EXPECT_EQ(whole.Cells.at("A10").substr(1), ":7");
    EXPECT_EQ(whole.Formats.at("B1"), 1);
}

// Each changed name is told once, naming its part, at the line and column where its tag begins.
TEST(NameTable, AChangedNameIsToldWithItsPartAndPlace) {
    struct TCase {
        const char* Part;
        const char* From;
        const char* To;
        const char* Says;
        int64_t Line, Column;
    } cases[] = {
        // A cell's type, reference and format, and a cell element itself (empty or not).
        {"xl/sheet1.xml", "<c r=\"A1\" t=\"s\">", "<c r=\"A1\" X=\"s\">", "the first X of <c>", 2, 12},
        {"xl/sheet1.xml", "<c r=\"C1\" t=\"b\">", "<c r=\"C1\" X=\"b\">", "the first X of <c>", 2, 70},
        {"xl/sheet1.xml", "<c r=\"B1\" s=\"1\">", "<c X=\"B1\" s=\"1\">", "the first X of <c>", 2, 40},
        {"xl/sheet1.xml", "<c r=\"B1\" s=\"1\">", "<c r=\"B1\" X=\"1\">", "the first X of <c>", 2, 40},
        {"xl/sheet1.xml", "<c r=\"B3\" s=\"1\"/>", "<X r=\"B3\" s=\"1\"/>", "the first <X>", 3, 58},
        {"xl/sheet1.xml", "<c r=\"A10\">", "<X r=\"A10\">", "the first <X>", 4, 13},
        {"xl/sheet1.xml", "<is><t>", "<is><X>", "the first <X>", 3, 40},
        {"xl/sheet1.xml", "<row r=\"10\">", "<row X=\"10\">", "the first X of <row>", 4, 1},
        // Not well-formed: an attribute written twice, an end tag whose name is damaged, one naming
        // no element open.
        {"xl/sheet1.xml", "<c r=\"A1\" t=\"s\">", "<c r=\"A1\" t=\"n\" t=\"s\">", "writes an attribute twice", 2, 12},
        {"xl/sheet1.xml", "<v>7</v></c></row>", "<v>7</v></c></roX>", "end tag names another element", 4, 36},
        {"xl/sheet1.xml", "<v>7</v>", "<v>7</X>", "end tag names no element open", 4, 28},
        // A format's number format, and the number format's own names.
        {"xl/styles.xml", "<xf numFmtId=\"164\"", "<xf XumFmtId=\"164\"", "the first XumFmtId of <xf>", 7, 1},
        {"xl/styles.xml", "formatCode=", "XormatCode=", "the first XormatCode of <numFmt>", 2, 20},
        {"xl/styles.xml", "<numFmt numFmtId", "<XumFmt numFmtId", "the first <XumFmt>", 2, 20},
        // A shared string's item, text and run.
        {"xl/sharedStrings.xml", "<si><t>Region", "<si><X>Region", "the first <X>", 2, 5},
        {"xl/sharedStrings.xml", "<si><t>Region", "<sX><t>Region", "the first <sX>", 2, 1},
        {"xl/sharedStrings.xml", "<r><rPr>", "<X><rPr>", "the first <X>", 3, 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.To));
        const TNtLoaded o = NtLoad(NtChanged(c.Part, c.From, c.To));
        EXPECT_EQ(o.Refusal, "");
        int told = 0;
        for (const auto& r : o.Reports) {
            if (r.Message.find(c.Says) == std::string::npos) continue;
            ++told;
            EXPECT_EQ(r.Part, std::string("/") + c.Part) << r.Message;
            EXPECT_EQ(r.Line, c.Line) << r.Message;
            EXPECT_EQ(r.Column, c.Column) << r.Message;
        }
        EXPECT_EQ(told, 1) << (o.Reports.empty() ? std::string("no report") : o.Reports[0].Message);
    }
}

// Names told many times in a part are one report with their count.
TEST(NameTable, ManyChangedNamesOfAPartAreOneReportWithTheirCount) {
    auto parts = NtWholeParts();
    std::string& sheet = parts.at("xl/sheet1.xml");
    for (size_t at = 0; (at = sheet.find(" r=\"", at)) != std::string::npos;) sheet[++at] = 'X';
    const TNtLoaded o = NtLoad(parts);
    ASSERT_EQ(o.Reports.size(), 1u);
    EXPECT_NE(o.Reports[0].Message.find("holds 10 attributes whose name"), std::string::npos) << o.Reports[0].Message;
    EXPECT_EQ(o.Reports[0].Line, 2);
}

// A row that lost its number keeps its cells where their references place them, as LibreOffice
// does; a row without cells takes the place after the one before it.
TEST(NameTable, ARowWithoutItsNumberStandsWhereItsCellsSay) {
    const TNtLoaded whole = NtLoad(NtWholeParts());
    for (const char* row : {"<row r=\"3\">", "<row r=\"10\">"}) {
        SCOPED_TRACE(row);
        const TNtLoaded o = NtLoad(NtChanged("xl/sheet1.xml", row, "<row>"));
        EXPECT_TRUE(o.Reports.empty());
        EXPECT_EQ(o.Cells, whole.Cells);
        EXPECT_EQ(o.Formats, whole.Formats);
    }
}

// Surplus end tags close nothing: every cell stays where the whole sheet has it (the rows after them
// inside the sheet's data, not past the root), and the part tells them once with their place.
TEST(NameTable, SurplusEndTagsKeepEveryCell) {
    const TNtLoaded whole = NtLoad(NtWholeParts());
    struct TCase {
        const char* From;
        const char* To;
        int64_t Line, Column;
    } cases[] = {
        {"<v>0.5</v></c>", "<v>0.5</v></c></c>", 2, 70},
        {"</c></row>\n<row r=\"3\">", "</c></row></row>\n<row r=\"3\">", 2, 104},
        {"<v>7</v></c>", "<v>7</v></v></c>", 4, 32},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.To);
        const TNtLoaded o = NtLoad(NtChanged("xl/sheet1.xml", c.From, c.To));
        EXPECT_EQ(o.Refusal, "");
        EXPECT_EQ(o.Cells, whole.Cells);
        EXPECT_EQ(o.Formats, whole.Formats);
        ASSERT_EQ(o.Reports.size(), 1u);
        EXPECT_NE(o.Reports[0].Message.find("no element open"), std::string::npos) << o.Reports[0].Message;
        EXPECT_EQ(o.Reports[0].Part, "/xl/sheet1.xml");
        EXPECT_EQ(o.Reports[0].Line, c.Line);
        EXPECT_EQ(o.Reports[0].Column, c.Column);
    }
}
