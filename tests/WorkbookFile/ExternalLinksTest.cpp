#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "XlsxLoad/SettingsPackage.h"
#include "common/TestUtil.h"

using namespace tabulo;

// Formulas naming another workbook keep their cached values. Through the package's link part
// (LibreOffice writes it without sheet names) they parse and print back as written; naming the
// workbook by a URL the package does not describe, they link the workbook at that path
// (make_external_links.py).
TEST(XlsxRecordLoader, FormulasNamingAnUndescribedWorkbookKeepTheirValues) {
    for (const char* name : {"lo-external-link.xlsx", "lo-external-link-nopart.xlsx"}) {
        SCOPED_TRACE(name);
        std::vector<std::u16string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(info.Message()); };
        TXlsFile xls;
        xls.Open(test::DataDir() / "XlsxLoad" / name);
        TabuloTrace::OnError = nullptr;
        EXPECT_EQ(xls.GetStringFromCell(1, 1).Value, u"linked");
        EXPECT_EQ(xls.GetStringFromCell(1, 2).Value, u"#N/A");
        EXPECT_EQ(xls.GetStringFromCell(1, 3).Value, u"hello!");
        EXPECT_EQ(xls.GetStringFromCell(1, 4).Value, u"TRUE");
        EXPECT_TRUE(xls.GetCellValue(1, 4).IsFormula());
        EXPECT_TRUE(reports.empty());
        if (std::string(name) == "lo-external-link.xlsx") continue;
        EXPECT_EQ(test::U8(xls.GetCellValue(1, 2).RichText.Value), "='\\tmp\\[book.xlsx]Sheet1'!A2");
        EXPECT_EQ(test::U8(xls.GetCellValue(1, 3).RichText.Value), "='\\tmp\\[book.xlsx]Sheet1'!A3&\"!\"");
        EXPECT_EQ(test::U8(xls.GetLinkFileName(1)), "\\tmp\\book.xlsx");
    }
}

// A linked book's part lists its sheets; one that a formula names beside them is added to the
// book, and told with the part and the place of its list. A book whose part lists none (as
// LibreOffice links one) has the sheets its formulas name, untold.
TEST(XlsxRecordLoader, ASheetOfALinkedBookThatItsPartDoesNotListIsTold) {
    const struct {
        const char* SheetNames;
        const char* Told;  // the start of the one report, or none
    } cases[] = {
        {"<sheetNames><sheetName val=\"Data\"/></sheetNames>",
         "The linked book of /xl/externalLinks/externalLink1.xml lists 1 sheet; the workbook's formulas name 1 more it "
         "does not list (\"Other\"), added to the book's sheets"},
        {"<sheetNames><sheetName val=\"Data\"/><sheetName val=\"Other\"/></sheetNames>", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SheetNames);
        const std::string link = std::string("<externalLink xmlns=\"") + test::SettingsMain + "\" xmlns:r=\"" +
                                 test::SettingsRel + "\"><externalBook r:id=\"rId1\">" + c.SheetNames +
                                 "</externalBook></externalLink>";
        const std::string zip = test::SettingsPackageWith(
            "", {{"xl/externalLinks/externalLink1.xml", link},
                 {"xl/externalLinks/_rels/externalLink1.xml.rels",
                  test::Relationships(test::LinkRelationship("rId1", "book.xlsx"))}},
            "<externalReferences><externalReference r:id=\"rId11\"/></externalReferences><definedNames>"
            "<definedName name=\"Near\">[1]Data!$A$1</definedName><definedName name=\"Far\">[1]Other!$A$1"
            "</definedName></definedNames>");
        std::vector<std::string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            reports.push_back(test::U8(info.PlacePart()) + " " + std::to_string(info.PlaceLine()) + ":" +
                              std::to_string(info.PlaceColumn()) + " " + test::U8(info.Message()));
        };
        TMemoryStream stream(std::vector<uint8_t>(zip.begin(), zip.end()));
        TXlsFile xls;
        xls.Open(stream);
        TabuloTrace::OnError = nullptr;
        // The name keeps its sheet either way.
        EXPECT_EQ(test::U8(xls.GetNamedRange(u"Far", -1).RangeFormula), "=[book.xlsx]Other!$A$1");
        if (!c.Told) {
            EXPECT_TRUE(reports.empty()) << reports.front();
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        const std::string place =
            "/xl/externalLinks/externalLink1.xml 1:" + std::to_string(link.find("<sheetNames") + 1) + " ";
        EXPECT_EQ(reports[0].substr(0, place.size() + std::string(c.Told).size()), place + c.Told);
    }
}
