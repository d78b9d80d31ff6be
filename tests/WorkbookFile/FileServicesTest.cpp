// Workbook-file properties over protection, visibility, counts and identifiers, and the services
// formulas use: linked files, the unsupported-formula list, user functions, range collectors,
// formulas made values, data tables written in R1C1, keep-together levels on the sheet, and the
// custom properties written as XML.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/DocumentProperties.h"
#include "Source/XlsAdapter/Model/SheetProtection.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPropertiesParts.h"
#include "Xlsx/ZipBuilder.h"
#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Googletest builds a new fixture object for every test, so a change to Xls in one test does not
// reach the next. The static lists of TUserFunctionList are outside the fixture, and the test that
// fills them has to clear them itself.
class FileServices : public ::testing::Test {
protected:
    void SetUp() override {
        TBuiltWorkbook b(Xls);
        // The order of these two calls fixes the sheet numbers the tests use: One is 1 and Two is
        // 2. Formulas such as =Two!A1 also depend on the second name.
        b.AddSheet(u"One");
        b.AddSheet(u"Two");
        b.Adopt();
    }
    TXlsFile Xls;
};

std::string Text(const TXlsCellRange& r) {
    // The order is top, left, bottom, right, so the range from row 5, column 5 to row 6, column 6
    // gives "5,5,6,6". The expected strings in the tests are written in that order.
    return std::to_string(r.Top) + "," + std::to_string(r.Left) + "," + std::to_string(r.Bottom) + "," +
           std::to_string(r.Right);
}

// The message an operation raises, for the parameter name it carries.
std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Reached when f raises nothing. The text holds no parameter name, so a test that searches the
    // message for one fails instead of passing unnoticed.
    return "none";
}

TEST(FileServicesNoFile, PropertiesNeedAnOpenFile) {
    TXlsFile xls;
    // The same file object takes the calls one after another, so an operation that is refused must
    // leave it able to refuse the next one with the same error. Getters and setters are mixed on
    // purpose of coverage: the check for an open file comes first in both.
    for (const auto& f : std::vector<std::function<void()>>{
             [&] { xls.CellMergedCount(); }, [&] { xls.HyperLinkCount(); }, [&] { xls.WriteProtected(); },
             [&] { xls.SetReadOnlyRecommended(true); }, [&] { xls.WorkbookProtectionOptions(); },
             [&] { xls.SheetIsProtected(); }, [&] { xls.SheetProtectionOptions(); }, [&] { xls.SheetGuid(); },
             [&] { xls.SheetVisible(); }, [&] { xls.SheetKindCode(); }, [&] { xls.ConvertFormulasToValues(false); }})
        EXPECT_EQ(RaisedError(f), "core 2");
    // These two are state of the file object and not of a workbook, so they can be read with
    // nothing open and start out false.
    EXPECT_FALSE(xls.LoadFlag());
    EXPECT_FALSE(xls.ThemeWriterOption);
}

TEST_F(FileServices, ProtectionSetAndReadBack) {
    // A workbook without any protection record.
    EXPECT_FALSE(Xls.WriteProtected());
    EXPECT_FALSE(Xls.ReadOnlyRecommended());
    EXPECT_FALSE(Xls.WorkbookPasswordProtected());
    EXPECT_FALSE(Xls.WorkbookProtectionOptions().Structure || Xls.WorkbookProtectionOptions().Window);
    EXPECT_FALSE(Xls.SharedWorkbookPasswordProtected());
    EXPECT_FALSE(Xls.SheetIsProtected());

    // The read-only recommendation makes the file-sharing record; a reservation needs WRITEPROT too.
    Xls.SetReadOnlyRecommended(true);
    EXPECT_TRUE(Xls.ReadOnlyRecommended());
    EXPECT_FALSE(Xls.WriteProtected());
    Xls.SetReadOnlyRecommended(false);
    EXPECT_FALSE(Xls.ReadOnlyRecommended());
    // The arguments are the password, the read-only recommendation and the user name. One call
    // therefore turns on both getters checked next, although the recommendation had just been
    // switched off.
    Xls.SetModifyPassword(u"pw", true, u"me");
    EXPECT_TRUE(Xls.WriteProtected());
    EXPECT_TRUE(Xls.ReadOnlyRecommended());
    // An absent password, passed as nullopt, takes the reservation away again.
    Xls.SetModifyPassword(std::nullopt, false, u"");
    EXPECT_FALSE(Xls.WriteProtected());

    // Each workbook flag alone; a password counts only with a flag set.
    for (const auto& [structure, window] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true},
                                            std::pair{false, false}}) {
        // The braces list the window flag first and the structure flag second, the reverse of the
        // pair above. The two cases with unequal flags would catch a swap; the cases with equal
        // flags would not.
        Xls.SetWorkbookProtectionOptions({window, structure});
        EXPECT_EQ(Xls.WorkbookProtectionOptions().Structure, structure);
        EXPECT_EQ(Xls.WorkbookProtectionOptions().Window, window);
        // No workbook password has been given at this point, so the flags alone must not read as
        // password protection, whichever of them are set.
        EXPECT_FALSE(Xls.WorkbookPasswordProtected());
    }
    Xls.SetWorkbookPassword(u"x", {true, false});
    EXPECT_TRUE(Xls.WorkbookPasswordProtected());
    // The password is not cleared by a call of its own. Dropping both flags is enough for the
    // workbook to stop counting as password protected.
    Xls.SetWorkbookProtectionOptions({false, false});
    EXPECT_FALSE(Xls.WorkbookPasswordProtected());

    // The shared protection follows the same rule as the workbook's: the flag without a password
    // is not password protection, the two together are, and clearing the flag ends it.
    Xls.SetSharedWorkbookProtectionOptions({true});
    EXPECT_TRUE(Xls.SharedWorkbookProtectionOptions().SharingWithTrackChanges);
    EXPECT_FALSE(Xls.SharedWorkbookPasswordProtected());
    Xls.SetSharedWorkbookPassword(u"y", {true});
    EXPECT_TRUE(Xls.SharedWorkbookPasswordProtected());
    Xls.SetSharedWorkbookProtectionOptions({false});
    EXPECT_FALSE(Xls.SharedWorkbookPasswordProtected());

    // Every sheet option alone, on the second sheet; the first keeps none.
    Xls.SetActiveSheet(2);
    TSheetProtectionOptions all;
    // The actions are numbered 2 to 14, thirteen in all. The loop sets them one at a time and also
    // gathers them in all, which the Objects and Scenarios checks use afterwards.
    for (int32_t bit = 2; bit <= 14; ++bit) {
        TSheetProtectionOptions o;
        // Contents is what makes SheetIsProtected true. The options in all never set it, and with
        // them the sheet reads as unprotected even though every action is on.
        o.Contents = true;
        o.Action(bit) = true;
        Xls.SetSheetProtectionOptions(o);
        EXPECT_TRUE(Xls.SheetIsProtected());
        // Setting the options replaces the former ones. On the pass for 3, for example, action 2
        // from the pass before must read false again, and so must the other eleven.
        for (int32_t other = 2; other <= 14; ++other) EXPECT_EQ(Xls.SheetProtectionOptions().Action(other), other == bit);
        all.Action(bit) = true;
    }
    // Objects and Scenarios take opposite values on both passes, so a getter that mixed up the two
    // would be caught. Contents stays unset here, which is why the sheet is not protected.
    for (const bool objects : {true, false}) {
        all.Objects = objects;
        all.Scenarios = !objects;
        Xls.SetSheetProtectionOptions(all);
        EXPECT_EQ(Xls.SheetProtectionOptions().Objects, objects);
        EXPECT_EQ(Xls.SheetProtectionOptions().Scenarios, !objects);
        EXPECT_FALSE(Xls.SheetIsProtected());
    }
    Xls.SetActiveSheet(1);
    EXPECT_FALSE(Xls.SheetIsProtected());
}

TEST_F(FileServices, CountsAndIndexChecks) {
    EXPECT_EQ(Xls.CellMergedCount(), 0);
    EXPECT_EQ(Xls.HyperLinkCount(), 0);
    // With no merged range at all the error is core 6, whatever the index. Once ranges exist, an
    // index outside them raises core 5, as checked further down.
    EXPECT_EQ(RaisedError([&] { Xls.GetMergedRangeByIndex(1); }), "core 6");
    Xls.MergeCells(1, 1, 2, 2);
    Xls.MergeCells(5, 5, 6, 6);
    THyperLink link;
    link.Text = u"http://example.com/";
    Xls.AddHyperLink(TXlsCellRange::Create(3, 1, 3, 1), link);
    EXPECT_EQ(Xls.CellMergedCount(), 2);
    EXPECT_EQ(Xls.HyperLinkCount(), 1);
    // Indexes count from 1 in the order the ranges were merged, so 2 is the second MergeCells
    // call.
    EXPECT_EQ(Text(Xls.GetMergedRangeByIndex(2)), "5,5,6,6");
    // With two merged ranges the valid indexes are 1 and 2, and the loop tries the nearest value
    // on either side. The hyperlink loop does the same around its one valid index, 1.
    for (const int32_t bad : {0, 3}) {
        EXPECT_EQ(RaisedError([&] { Xls.GetMergedRangeByIndex(bad); }), "core 5");
        // The operation runs a second time because RaisedError gives the code and Message gives
        // the text. The text has to name the index that was wrong.
        EXPECT_NE(Message([&] { Xls.GetMergedRangeByIndex(bad); }).find("CellMergedIndex"), std::string::npos);
    }
    for (const int32_t bad : {0, 2}) {
        EXPECT_EQ(RaisedError([&] { Xls.GetHyperLink(bad); }), "core 5");
        EXPECT_NE(Message([&] { Xls.GetHyperLink(bad); }).find("HyperLinkIndex"), std::string::npos);
    }
    // The counts are the active sheet's.
    Xls.SetActiveSheet(2);
    EXPECT_EQ(Xls.CellMergedCount(), 0);
    EXPECT_EQ(Xls.HyperLinkCount(), 0);
}

TEST_F(FileServices, VisibilityIdentifiersAndKinds) {
    Xls.SetActiveSheet(2);
    // SetSheetVisible acts on the active sheet, while GetSheetVisibility takes a sheet number.
    // Reading the state both ways shows that they speak of the same sheet.
    for (const int32_t v : {0, 1, 2}) {
        Xls.SetSheetVisible(v);
        EXPECT_EQ(Xls.GetSheetVisibility(2), v);
        EXPECT_EQ(Xls.SheetVisible(), v);
    }
    // A number above the known states is not stored as given: 7 reads back as 2, the highest of
    // the three states tried above.
    Xls.SetSheetVisible(7);
    EXPECT_EQ(Xls.GetSheetVisibility(2), 2);
    for (int32_t sheet = 1; sheet <= 2; ++sheet) {
        Xls.SetActiveSheet(sheet);
        // The identifier leads back to the number of the sheet it was read from, so the lookup and
        // the getter must agree for both sheets.
        EXPECT_EQ(Xls.GetSheetIndexOfSection(Xls.SheetGuid()), sheet);
        EXPECT_EQ(Xls.SheetKindCode(), 0);
    }
    // The loop has left sheet 2 active, so this is the identifier of Two. It is held in a copy
    // because the next call makes One active, and SheetGuid then speaks of that sheet.
    const TGuid second = Xls.SheetGuid();
    Xls.SetActiveSheet(1);
    EXPECT_FALSE(Xls.SheetGuid() == second);
}

TEST_F(FileServices, LinkedFiles) {
    // Without a set of linked files a lookup gives null and raises nothing.
    EXPECT_EQ(Xls.GetLinkedFile(u"Book.xlsx"), nullptr);
    // The lookups below give back the address of this very object, not of a copy, so it has to
    // stay alive for as long as linked files are looked up.
    TXlsFile book;
    {
        TBuiltWorkbook b(book);
        b.AddSheet(u"Data");
        // Sheet1 comes second, so resolving it must give 2. A resolver that merely fell back to
        // the first sheet would give 1 and be caught.
        b.AddSheet(u"Sheet1");
        b.Adopt();
    }
    auto files = std::make_shared<TLinkedFiles>();
    files->Add(u"Book.xlsx", book);
    Xls.SetLinkedFiles(files);
    // By the whole name, then by the name without its folders, letter case ignored.
    EXPECT_EQ(Xls.GetLinkedFile(u"Book.xlsx"), &book);
    EXPECT_EQ(Xls.GetLinkedFile(u"C:\\dir\\Book.xlsx"), &book);
    EXPECT_EQ(Xls.GetLinkedFile(u"/home/x/BOOK.XLSX"), &book);
    EXPECT_EQ(Xls.GetLinkedFile(u"Other.xlsx"), nullptr);

    // A reference text naming the book reads the linked workbook's sheets.
    ISheetWorkbook* file = &Xls;
    // The pointer file is both input and output: it goes in as the workbook holding the reference
    // and comes out as the workbook the reference names. The numbers first and last then count in
    // that other workbook.
    int32_t first = 0, last = 0;
    ASSERT_TRUE(ResolveSheetRange(file, u"[Book.xlsx]Sheet1", first, last));
    // The cast is needed for a fair comparison, since the address of the interface part of a
    // TXlsFile need not equal the address of the whole object.
    EXPECT_EQ(file, static_cast<ISheetWorkbook*>(&book));
    EXPECT_EQ(first, 2);
    // A formula naming it keeps its book, and the formula's external sheet resolves through it.
    Xls.SetCellValue(1, 1, -1, TCellValue(TFormula::Create(u"=[Book.xlsx]Sheet1!A1")));
    EXPECT_EQ(Xls.GetCellValue(1, 1).RichText.Value, u"=[Book.xlsx]Sheet1!A1");
    bool local = false;
    // The index returned here goes into ResolveExternSheet below, which turns it back into the
    // book name and sheet 2. The two calls therefore check each other.
    const int32_t externSheet = Xls.ParseSheetReference(u"[Book.xlsx]Sheet1", false, true, local);
    std::u16string bookName;
    int32_t s1 = 0, s2 = 0;
    EXPECT_EQ(ResolveExternSheet(Xls, externSheet, bookName, s1, s2), 0xFF);
    EXPECT_EQ(bookName, u"Book.xlsx");
    EXPECT_EQ(s1, 2);

    // The load event answers a name the set does not know; its answer is kept.
    int32_t asked = 0;
    files->OnLoadLinkedFile = [&](TLoadLinkedFileEventArgs& args) {
        // The counter shows when the event runs. Two lookups of Late.xls ask once, because the
        // first answer is kept, and Never.xls asks once more, which makes 2. Book.xlsx is in the
        // set already and is not looked up here.
        ++asked;
        // For another name args.File is left as it came, and the lookup then gives null, as
        // Never.xls shows.
        if (args.FileName == u"Late.xls") args.File = &book;
    };
    EXPECT_EQ(Xls.GetLinkedFile(u"Late.xls"), &book);
    EXPECT_EQ(Xls.GetLinkedFile(u"Late.xls"), &book);
    EXPECT_EQ(Xls.GetLinkedFile(u"Never.xls"), nullptr);
    EXPECT_EQ(asked, 2);
}

// A package of one sheet "Calc" with these rows, and what the workbook element holds after its sheets.
std::string PackageOfOneSheet(const std::string& rows, const std::string& afterSheets = "") {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The sheet part has no Override of its own and falls under the xml default. The reader has to
    // know it as a worksheet from the type of its relationship in workbook.xml.rels.
    const std::string types =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>";
    // The id rId1 stands here and in the workbook's relationships as well. Ids belong to the part
    // that holds them, so the two do not clash: this one leads to the workbook, the other to the
    // sheet.
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                             "</Relationships>";
    // The text of afterSheets goes in raw, as rows does in the sheet part, so callers must pass
    // well-formed XML with its special characters already escaped.
    const std::string workbook = "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                 "\"><sheets><sheet name=\"Calc\" sheetId=\"1\" r:id=\"rId1\"/></sheets>" + afterSheets +
                                 "</workbook>";
    const std::string workbookRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    const std::string sheet = "<worksheet xmlns=\"" + main + "\"><sheetData>" + rows + "</sheetData></worksheet>";
    return BuildZip({{"[Content_Types].xml", types},
                     {"_rels/.rels", rels},
                     {"xl/workbook.xml", workbook},
                     {"xl/_rels/workbook.xml.rels", workbookRels},
                     {"xl/worksheets/sheet1.xml", sheet}});
}

// A package of one sheet whose B2 holds a formula no reader converts, and A1 one that reads.
std::string PackageWithBadFormula() {
    // The call in B2 is never closed, so it cannot be parsed, but its stored value 4 is plain and
    // can still be read. The sound formula in A1 shows that the list takes up the failing cell and
    // not every formula.
    return PackageOfOneSheet("<row r=\"1\"><c r=\"A1\"><f>1+2</f><v>3</v></c></row><row r=\"2\"><c r=\"B2\">"
                             "<f>SUM(1,,</f><v>4</v></c></row>");
}

// A formula whose value element is empty or missing, as scripts write formulas they cannot
// calculate, has no result (its cell shows nothing); an empty value of a text result is an empty
// text. Whether the workbook asks to be recalculated in full when opened is read as it stands.
TEST(FileServicesLoad, AFormulaResultTheFileDoesNotHoldIsNoResult) {
    // A1, B1 and C1 are the three ways to hold no result: an empty element, a self-closed one and
    // none at all. E1 holds a true 0, which must stay a number and not be taken for a missing
    // result. F1 is marked as text, so its empty element is a value.
    const std::string rows = "<row r=\"1\"><c r=\"A1\"><f>ROW()</f><v></v></c><c r=\"B1\"><f>ROW()</f><v/></c>"
                             "<c r=\"C1\"><f>ROW()</f></c><c r=\"D1\"><f>ROW()</f><v>1</v></c>"
                             "<c r=\"E1\"><f>ROW()-1</f><v>0</v></c><c r=\"F1\" t=\"str\"><f>\"\"</f><v/></c></row>";
    // The checks on the cells are the same on both passes. A workbook that asks for a full
    // calculation still opens with its results as stored, so A1 to C1 stay empty instead of being
    // worked out.
    for (const bool fullCalc : {false, true}) {
        SCOPED_TRACE(fullCalc);
        // Both forms hold a calcPr element, so the false case shows what a missing attribute
        // means, not a missing element.
        const std::string bytes = PackageOfOneSheet(rows, fullCalc ? "<calcPr fullCalcOnLoad=\"1\"/>" : "<calcPr/>");
        TXlsFile xls;
        TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        xls.Open(stream);
        EXPECT_EQ(xls.FullCalcOnLoad(), fullCalc);
        for (int32_t col = 1; col <= 3; ++col) {
            const TCellValue v = xls.GetCellValue(1, col);
            ASSERT_TRUE(v.IsFormula()) << col;
            EXPECT_EQ(v.FormulaResult.ValueType, fvEmpty) << col;
            EXPECT_EQ(xls.GetStringFromCell(1, col).Value, u"") << col;
        }
        EXPECT_EQ(xls.GetCellValue(1, 4).FormulaResult.ValueType, fvNumber);
        EXPECT_EQ(xls.GetStringFromCell(1, 4).Value, u"1");
        EXPECT_EQ(xls.GetStringFromCell(1, 5).Value, u"0");
        const TCellValue text = xls.GetCellValue(1, 6);
        // The value element of F1 is as empty as that of B1. What makes the result an empty text
        // instead of fvEmpty is the text type on the cell.
        EXPECT_EQ(text.FormulaResult.ValueType, fvStringValue);
        EXPECT_EQ(text.FormulaResult.StringValue, u"");
    }
}

// A zip archive that is no package (an OpenDocument spreadsheet, a plain archive) is a file of
// another format, and so is a package of another kind of document; a package that lost the
// relationships naming its workbook is a damaged workbook.
TEST(FileServicesLoad, AZipArchiveThatIsNoPackageIsOfAnotherFormat) {
    struct {
        const char* What;
        std::vector<TTestEntry> Entries;
        int32_t Code;
    } cases[] = {
        {"OpenDocument", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<x/>"}},
         static_cast<int32_t>(TXlsErr::UnsupportedFileFormat)},
        {"word-processing document",
         {{"[Content_Types].xml",
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
           "PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
           "wordprocessingml.document.main+xml\"/></Types>"},
          {"_rels/.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
           "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"word/document.xml\"/></Relationships>"},
          {"word/document.xml", "<document/>"}},
         static_cast<int32_t>(TXlsErr::UnsupportedFileFormat)},
        {"package without _rels/.rels", {{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}},
         static_cast<int32_t>(TXlsErr::InvalidFile)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string bytes = BuildZip(c.Entries);
        TXlsFile xls;
        TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        try {
            xls.Open(stream);
            // This records a failure without leaving the loop, so the remaining cases still run.
            // An exception of another type is not caught below and ends the test as failed.
            ADD_FAILURE() << "opened";
        } catch (const ETabuloXlsAdapterException& e) {
            EXPECT_EQ(e.ErrorCode(), c.Code) << test::U8(e.Message());
        }
    }
}

TEST(FileServicesLoad, UnsupportedFormulasAreListedOnlyWhenAsked) {
    const std::string bytes = PackageWithBadFormula();
    TXlsFile xls;
    TMemoryStream plain(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    xls.Open(plain);
    // The cell keeps what the file stored; nothing is listed without a list.
    EXPECT_FALSE(xls.HasUnsupportedFormulaList());
    // The formula could not be read, so the cell holds the stored number 4 in its place.
    EXPECT_EQ(xls.GetCellValue(2, 2).Number, 4);

    TUnsupportedFormulaList list;
    TCellAddressCollector collector;
    // A list handed over without the flag is not attached; the collector is.
    xls.SetUnsupportedFormulaList(&list, &collector, false);
    EXPECT_FALSE(xls.HasUnsupportedFormulaList());
    // The list has to be attached before Open, because loading is what fills it. It also stays
    // attached when the same file object opens a workbook again.
    xls.SetUnsupportedFormulaList(&list, &collector, true);
    ASSERT_TRUE(xls.HasUnsupportedFormulaList());
    // The first stream has already been read, so the second load gets a stream of its own over the
    // same bytes.
    TMemoryStream again(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    xls.Open(again);
    ASSERT_EQ(list.Count(), 1);
    const TUnsupportedFormula& f = list.GetItem(0);
    EXPECT_EQ(f.ErrorKind, UnsupportedFormulaNotRead);
    EXPECT_EQ(f.Cell, TCellAddress::CreateOnSheet(u"Calc", 2, 2, false, false));
    // For a formula that was not read, this field holds the whole formula text without its equals
    // sign, not the name of one function.
    EXPECT_EQ(f.FunctionName, u"SUM(1,,");
    EXPECT_TRUE(f.Cells.empty());

    // A report names the cell the last formula was written to; kind 3 brings the collected cells.
    collector.Cells = {TCellAddress::Create(9, 9)};
    // This write is what sets the address for the report that follows: row 5, column 3 of Calc.
    // The collector holds row 9, column 9, so the cell of the report and its collected cells
    // cannot be confused.
    xls.SetCellValue(5, 3, -1, TCellValue(TFormula::Create(u"=A1")));
    xls.ReportUnsupportedFormula(UnsupportedFunction, u"MYFUNC");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(1).Cell, TCellAddress::CreateOnSheet(u"Calc", 5, 3, false, false));
    EXPECT_EQ(list.GetItem(1).Cells, collector.Cells);
    // Null pointers detach both objects even with the flag set, and the report after this goes
    // nowhere, so the count stays at 2. The list and the collector were declared after xls and are
    // destroyed before it, so it must not use them later.
    xls.SetUnsupportedFormulaList(nullptr, nullptr, true);
    xls.ReportUnsupportedFormula(UnsupportedLinkedBook, u"gone.xlsx");
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(FileServices, UserFunctionsLookupOrder) {
    // The location serves as a tag telling which list answered: 0 for the last list, 1 for the
    // workbook's own and 2 for the first list. All three entries have the same name apart from
    // letter case.
    auto make = [](std::u16string name, int32_t location) {
        return std::make_shared<const TUserDefinedFunction>(TUserDefinedFunction{std::move(name), location});
    };
    EXPECT_EQ(Xls.FindUserFunction(u"Area"), nullptr);
    // This list is static and is searched for workbooks that never added anything to it. The
    // checks that follow add the other lists one by one, and each new answer shows the order of
    // the search: the first list, the workbook's own, then the last list.
    TUserFunctionList::Last().Add(make(u"AREA", 0));
    EXPECT_EQ(Xls.FindUserFunction(u"area")->Location, 0);
    Xls.UserFunctions().Add(make(u"Area", 1));
    EXPECT_EQ(Xls.FindUserFunction(u"AREA")->Location, 1);
    TUserFunctionList::First().Add(make(u"area", 2));
    EXPECT_EQ(Xls.FindUserFunction(u"Area")->Location, 2);
    // The second lookup also reads the add-in prefix packages write.
    EXPECT_EQ(Xls.FindUserFunction(u"_xll.Area"), nullptr);
    EXPECT_EQ(Xls.FindUserFunctionAlt(u"_xll.Area")->Location, 2);
    // Both static lists are emptied so that later tests do not find these entries. The workbook's
    // own function is then the one left, and the lookup below answers 1.
    TUserFunctionList::First().Clear();
    TUserFunctionList::Last().Clear();
    EXPECT_EQ(Xls.FindUserFunctionAlt(u"_XLL.AREA")->Location, 1);
}

TEST_F(FileServices, RangeCollectors) {
    Xls.SetCellValue(1, 1, -1, TCellValue(3.0));
    Xls.SetCellValue(1, 2, -1, TCellValue(u"abc"));
    // The formula takes part with its stored result, so A2 counts as a second 3 beside the
    // constant in A1.
    Xls.SetCellValue(2, 1, -1, TCellValue(TFormula::Create(u"=A1", TSingleFormulaValue(3.0))));
    Xls.SetCellValue(2, 2, -1, TCellValue(u"ABC"));
    Xls.SetCellValue(3, 1, -1, TCellValue(-1.5));
    // The null range adds nothing and raises nothing, so the totals are those of the first range
    // alone.
    const std::vector<TXlsCellRange> ranges{TXlsCellRange::Create(1, 1, 3, 2), TXlsCellRange::Null()};
    std::vector<double> values;
    double sum = 0;
    Xls.CollectRangeValues(ranges, values, sum);
    // The texts in column 2 are left out, which leaves 3, 3 and -1.5 with a sum of 4.5. These
    // numbers are exact in binary, so comparing them for equality is sound.
    EXPECT_EQ(values, (std::vector<double>{3.0, 3.0, -1.5}));
    EXPECT_EQ(sum, 4.5);
    TDuplicateValues duplicates;
    Xls.CollectRangeValues(ranges, values, sum, &duplicates);
    // The vector still holds the three numbers of the former call, so a size of 3 and not 6 shows
    // that the collector starts afresh instead of appending.
    EXPECT_EQ(values.size(), 3u);
    // 3 met again at A2, "abc" again as "ABC" at B2; the first cell is recorded once.
    const std::vector<TCellAddress> again{TCellAddress::Create(1, 1), TCellAddress::Create(2, 1),
                                          TCellAddress::Create(1, 2), TCellAddress::Create(2, 2)};
    EXPECT_EQ(duplicates.Cells, again);
    double min = 0, max = 0;
    int64_t count = 0;
    Xls.CollectRangeStats(ranges, min, max, count, sum);
    EXPECT_EQ(min, -1.5);
    EXPECT_EQ(max, 3.0);
    EXPECT_EQ(count, 3);
    // The ranges carry no sheet and are read on the active one. Sheet Two is empty, so the count
    // has to go back from 3 to 0.
    Xls.SetActiveSheet(2);
    Xls.CollectRangeStats(ranges, min, max, count, sum);
    EXPECT_EQ(count, 0);
}

TEST_F(FileServices, ConvertFormulasToValuesKeepsFormats) {
    // The lambda is called on the spot: it copies format 0, changes just its number format and
    // hands the result to AddFormat. The index that comes back lets the test follow the format
    // through the conversion.
    const int32_t xf = Xls.AddFormat([&] {
        TTbuFormat f = Xls.GetFormat(0);
        f.Format = u"0.00";
        return f;
    }());
    Xls.SetCellValue(1, 1, xf, TCellValue(TFormula::Create(u"=2*3", TSingleFormulaValue(6.0))));
    Xls.SetCellValue(2, 1, xf, TCellValue(TFormula::Create(u"=Two!A1", TSingleFormulaValue(u"t"))));
    // With true, =2*3 stays a formula, while =Two!A1, which reads another sheet, becomes its
    // stored text.
    Xls.ConvertFormulasToValues(true);
    EXPECT_EQ(Xls.GetCellValue(1, 1).Kind, TCellType::Formula);
    EXPECT_EQ(Xls.GetCellValue(2, 1).RichText.Value, u"t");
    // With false the formulas that remain are converted too, so A1 becomes the number 6. Its
    // format is kept, which is why the cell then shows 6.00.
    Xls.ConvertFormulasToValues(false);
    int32_t cellXf = -1;
    const TCellValue v = Xls.GetCellValueAndFormat(1, 1, cellXf);
    EXPECT_EQ(v.Kind, TCellType::Number);
    EXPECT_EQ(v.Number, 6.0);
    EXPECT_EQ(cellXf, xf);
    // A2 was converted by the earlier call, so this checks that the other mode keeps the format as
    // well.
    EXPECT_EQ(Xls.GetCellXF(2, 1), xf);
    EXPECT_EQ(Xls.GetStringFromCell(1, 1).Value, u"6.00");
}

TEST_F(FileServices, DataTablesReadAndWrittenInR1C1) {
    // A two-input table and a one-input one, read in R1C1 and written back where they were.
    Xls.SetCellValue(6, 3, -1, TCellValue(TFormula::Create(u"{=TABLE(A1,B1)}", {}, TFormulaSpan::Create(3, 2, true))));
    // The span is given as rows, then columns. The first table is 3 by 2 from row 6, column 3 and
    // covers rows 6 to 8 and columns 3 to 4; this one is 2 by 1 and covers rows 10 to 11 of column
    // 3.
    Xls.SetCellValue(10, 3, -1, TCellValue(TFormula::Create(u"{=TABLE(,B2)}", {}, TFormulaSpan::Create(2, 1, true))));
    // The reference style governs both the text that is read and the text that is parsed. The
    // values read in this style must also be written back in it, before the style is set to 0
    // again.
    Xls.FormulaReferenceStyle = 1;
    const TCellValue two = Xls.GetCellValue(6, 3);
    const TCellValue one = Xls.GetCellValue(10, 3);
    EXPECT_EQ(two.RichText.Value, u"={=TABLE(R1C1,R1C2)}");
    // The text that was read begins with an equals sign before the brace, while the formulas above
    // were written without one. Writing it back shows that both forms are accepted.
    Xls.SetCellValue(6, 3, -1, two);
    Xls.SetCellValue(10, 3, -1, one);
    // Relative R1C1 inputs count from the table's first cell.
    Xls.SetCellValue(20, 3, -1, TCellValue(TFormula::Create(u"{=TABLE(R[-19]C[-2],)}", {}, TFormulaSpan::Create(1, 2, true))));
    Xls.FormulaReferenceStyle = 0;
    // This cell is inside the table and not its first one. It gives the same formula text as the
    // first cell, since the inputs belong to the table as a whole.
    EXPECT_EQ(Xls.GetCellValue(7, 4).RichText.Value, u"={=TABLE(A1,B1)}");
    EXPECT_EQ(Xls.GetCellValue(10, 3).RichText.Value, u"={=TABLE(,B2)}");
    // The table starts at row 20, column 3, so R[-19]C[-2] leads to row 20 - 19 = 1 and column 3 -
    // 2 = 1, which is A1. Counting from the cell read here, column 4, would give B1 instead.
    EXPECT_EQ(Xls.GetCellValue(20, 4).RichText.Value, u"={=TABLE(A1,)}");
    TXlsCellRange range;
    TCellAddress rowInput, colInput;
    // The first three arguments are the sheet, the row and the column. The range and the two input
    // cells come back through the references.
    Xls.GetDataTableInfo(1, 6, 3, range, rowInput, colInput);
    EXPECT_EQ(Text(range), "6,3,8,4");
    EXPECT_EQ(rowInput, TCellAddress::Create(1, 1));
    EXPECT_EQ(colInput, TCellAddress::Create(1, 2));

    // A span that reaches past the grid raises the error of the side it passes.
    const TFormula wide = TFormula::Create(u"{=TABLE(A1,B1)}", {}, TFormulaSpan::Create(1, 3, true));
    // Three columns starting one before the last reach exactly one column past the grid. The tall
    // table below does the same with rows and gets the other error code.
    EXPECT_EQ(RaisedError([&] { Xls.SetCellValue(1, TbuConsts::MaxColumnCount - 1, -1, TCellValue(wide)); }), "core 4");
    const TFormula tall = TFormula::Create(u"{=TABLE(A1,B1)}", {}, TFormulaSpan::Create(3, 1, true));
    EXPECT_EQ(RaisedError([&] { Xls.SetCellValue(TbuConsts::MaxRowCount - 1, 1, -1, TCellValue(tall)); }), "core 3");
}

TEST_F(FileServices, KeepTogetherLevelsWrittenOnTheSheet) {
    // This cell makes row 4 the last one in use, which is where the dump of the row levels stops:
    // row 5 stays empty.
    Xls.SetCellValue(4, 1, -1, TCellValue(1.0));
    Xls.SetCellValue(1, 3, -1, TCellValue(1.0));
    Xls.KeepRowsTogether(2, 4, 3, true);
    Xls.KeepColsTogether(2, 2, 5, true);
    Xls.DumpKeepRowsTogether(6, 0);
    // Rows 2 and 3 carry level 3, while row 4, the end of the kept block, is written as 0, like
    // row 1 outside it.
    for (int32_t r = 1; r <= 4; ++r) EXPECT_EQ(Xls.GetCellValue(r, 6).Number, r == 2 || r == 3 ? 3 : 0) << r;
    EXPECT_EQ(Xls.GetCellValue(5, 6).Kind, TCellType::Empty);
    Xls.DumpKeepColsTogether(8, 0);
    // The dump of the rows has filled column 6, so the columns in use now run to 6 and not to 3,
    // and six levels are written. Swapping the two dumps would change how far both of them reach.
    for (int32_t c = 1; c <= 6; ++c) EXPECT_EQ(Xls.GetCellValue(8, c).Number, c == 2 ? 5 : 0) << c;
    EXPECT_EQ(Xls.GetCellValue(8, 7).Kind, TCellType::Empty);
}

// The custom properties of the package part text part, read by the package reader; what the read
// tells goes to reports, each as its message and place.
std::vector<TDocumentCustomProperty> ReadCustomPart(const std::string& part, std::vector<std::string>* reports = nullptr) {
    // The package holds no workbook at all: its root relationships lead straight to the custom
    // properties part, which is all that LoadXlsxCustomProperties needs.
    const std::string types =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                             "relationships/custom-properties\" Target=\"docProps/custom.xml\"/></Relationships>";
    const std::string zip = BuildZip({{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"docProps/custom.xml", part}});
    TMemoryStream package(std::vector<uint8_t>(zip.begin(), zip.end()));
    bool strict = false;
    TOpenXmlReader reader(package, strict, false, false, 16, u"custom.xlsx", false);
    TFileProps read;
    // Without a reports vector no handler is set, and what the read tells is dropped. With one,
    // the lambda refers to locals of this function, so the handler must be cleared before the
    // function returns.
    if (reports)
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            // A report of another kind carries no part or position. It is marked with a question
            // mark, so it still shows up when a test compares the whole list.
            const auto* x = dynamic_cast<const TXlsxUnexpectedXmlError*>(&info);
            reports->push_back(U8(info.Message()) + (x ? " @" + U8(x->PartName) + ":" + std::to_string(x->Line) + ":" +
                                                            std::to_string(x->Column)
                                                      : std::string(" @?")));
        };
    LoadXlsxCustomProperties(reader, read);
    TabuloTrace::OnError = nullptr;
    // CustomProps can be null after the read, and the caller then gets an empty vector.
    return read.CustomProps ? read.CustomProps->GetSorted() : std::vector<TDocumentCustomProperty>();
}

// The custom properties of a package part written by SaveToXml, read by the package reader.
std::vector<TDocumentCustomProperty> ReadBack(const TCustomFileProps& props) {
    TMemoryStream xml;
    props.SaveToXml(xml);
    const std::vector<uint8_t>& bytes = xml.Bytes();
    return ReadCustomPart(std::string(bytes.begin(), bytes.end()));
}

// A value element of the variant types whose name a changed byte damaged keeps the property and its
// text, told once for the part with its place; every name the variant types give reads in silence.
TEST(CustomPropertiesXml, ADamagedValueTypeNameIsTold) {
    const auto part = [](const std::string& element, const std::string& value) {
        return "<?xml version=\"1.0\"?>\n<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
               "custom-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">\n"
               "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"P\"><vt:" +
               element + ">" + value + "</vt:" + element + "></property>\n</Properties>";
    };
    // The value is 1 for all the names, even for the date types: what is checked is that the name
    // is known, not that the value suits it.
    for (const char* element : {"lpwstr", "lpstr", "bstr", "filetime", "date", "i1", "i2", "i4", "i8", "int", "ui1",
                                "ui2", "ui4", "ui8", "uint", "r4", "r8", "decimal", "bool", "cy", "error", "clsid"}) {
        SCOPED_TRACE(element);
        std::vector<std::string> reports;
        EXPECT_EQ(ReadCustomPart(part(element, "1"), &reports).size(), 1u);
        EXPECT_EQ(reports, std::vector<std::string>());
    }
    struct TCase {
        const char* Element;
        const char* Value;
    };
    // The first three names differ from filetime, lpwstr and bool in one letter. The last is an i
    // followed by a two-byte UTF-8 character, which must come through into the report unchanged.
    for (const TCase& c : {TCase{"filetimX", "2024-01-02T03:04:05Z"}, TCase{"lpwstX", "text"}, TCase{"Xool", "true"},
                           TCase{"i\xc3\x9f", "7"}}) {
        SCOPED_TRACE(c.Element);
        std::vector<std::string> reports;
        const std::vector<TDocumentCustomProperty> read = ReadCustomPart(part(c.Element, c.Value), &reports);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(U8(read[0].Name), "P");
        EXPECT_EQ(U8(read[0].Value), c.Value);
        EXPECT_EQ(read[0].PropertyType, CustomPropertyOther);
        // Comparing with a vector of one element also proves that nothing else was told. The part
        // after the last space is the place that ReadCustomPart adds to the message.
        EXPECT_EQ(reports, std::vector<std::string>{"The part /docProps/custom.xml holds 1 property value whose type "
                                                    "element has a name the format does not give, the first <vt:" +
                                                    std::string(c.Element) +
                                                    "> of the property \"P\" at line 3, column 75; the value is kept as "
                                                    "text of that unknown type (custom.xlsx). @/docProps/custom.xml:3:75"});
    }
}

TEST(CustomPropertiesXml, WrittenAndReadBack) {
    TCustomFileProps props;
    // The name and the value hold characters that XML has to escape, and the value has a line
    // break too. A writer that missed one would yield a broken part or a changed text.
    props.Add(u"Client <&> \"A\"", u"", u"Line 1\nLine 2 & more", CustomPropertyText, u"", 2);
    props.Add(u"Rate", u"", u"1.25", CustomPropertyDouble, u"", 3);
    props.Add(u"Count", u"", u"-7", CustomPropertyInteger, u"", 4);
    props.Add(u"Done", u"", u"true", CustomPropertyBoolean, u"", 5);
    props.Add(u"When", u"", u"2024-01-02T03:04:05Z", CustomPropertyFileTime, u"", 6);
    props.AddTyped(u"Size", u"", u"ui8", u"99", CustomPropertyOther, u"", 7);
    props.Add(u"Linked", u"", u"x", CustomPropertyText, u"Name1", 8);
    // Both lists come from GetSorted, so the same index means the same property in each of them.
    const std::vector<TDocumentCustomProperty> written = props.GetSorted();
    const std::vector<TDocumentCustomProperty> read = ReadBack(props);
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(U8(read[i].Name), U8(written[i].Name));
        EXPECT_EQ(read[i].PropertyId, written[i].PropertyId);
        EXPECT_EQ(read[i].FmtId, written[i].FmtId);
        EXPECT_EQ(read[i].PropertyType, written[i].PropertyType);
        EXPECT_EQ(U8(read[i].Value), U8(written[i].Value));
        EXPECT_EQ(read[i].LinkTarget, written[i].LinkTarget);
    }
    // Index 5 is Size, the one property added with an element name of its own. That name has to
    // survive, since the type CustomPropertyOther alone does not tell which element to write.
    EXPECT_EQ(read[5].ValueElement, u"ui8");

    // Ids below 2 and ids two properties share are refused before anything is written.
    TCustomFileProps low;
    low.Add(u"Low", u"", u"v", CustomPropertyText, u"", 1);
    TMemoryStream out;
    EXPECT_EQ(RaisedError([&] { low.SaveToXml(out); }), "adapter 95");
    // The two properties have different format identifiers and still clash, so an id must be
    // unique across the whole part and not just within one identifier.
    TCustomFileProps twice;
    twice.Add(u"A", u"{00000000-0000-0000-0000-000000000001}", u"v", CustomPropertyText, u"", 3);
    twice.Add(u"B", u"{00000000-0000-0000-0000-000000000002}", u"v", CustomPropertyText, u"", 3);
    EXPECT_EQ(RaisedError([&] { twice.SaveToXml(out); }), "adapter 94");
    // Both refused writes were given this stream, so its size of 0 covers the two of them.
    EXPECT_EQ(out.Size(), 0);
}

// The custom properties of every corpus workbook that has some, written and read back.
TEST(CustomPropertiesXml, CorpusRoundTrip) {
    TABULO_REQUIRE_CORPUS();
    int32_t checked = 0;
    for (const auto& path : CorpusXlsFiles()) {
        TXlsFile xls;
        try {
            xls.Open(path);
        } catch (const std::exception&) {
            // A workbook that cannot be opened is passed over, since this test is about the
            // properties and not about loading.
            continue;
        }
        const std::vector<std::u16string> names = xls.GetCustomPropertyNames();
        if (names.empty()) continue;
        TCustomFileProps props;
        // The ids are made up here, starting at 2 and rising by one. This keeps to both rules
        // SaveToXml enforces: no id below 2 and none used twice.
        int32_t id = 2;
        for (const std::u16string& name : names) {
            TDocumentCustomProperty p;
            xls.GetCustomProperty(name, p);
            props.Add(p.Name, u"", p.Value, p.PropertyType, p.LinkTarget, id++);
        }
        const std::vector<TDocumentCustomProperty> written = props.GetSorted();
        const std::vector<TDocumentCustomProperty> read = ReadBack(props);
        ASSERT_EQ(read.size(), written.size()) << path;
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(U8(read[i].Name), U8(written[i].Name)) << path;
            EXPECT_EQ(U8(read[i].Value), U8(written[i].Value)) << path;
            // A value of a kind without an element name of its own is written as text.
            if (written[i].PropertyType < CustomPropertyOther) {
                EXPECT_EQ(read[i].PropertyType, written[i].PropertyType) << path;
            }
        }
        ++checked;
    }
    // The count goes into the test report, where a run that found no workbook with custom
    // properties can be told from one that checked many.
    RecordProperty("workbooksWithCustomProperties", checked);
}

} // namespace

// For tools/oracles/file_properties_oracle.py: with TABULO_FILE_PROPERTIES_OUT naming a file, the
// protection getters and the merged and hyperlink counts of every corpus workbook are written to
// it as JSON lines, one per workbook, for comparing with Apache POI, xlrd, openpyxl and the
// package XML. Skipped otherwise.
namespace {

std::string Bool(bool b) { return b ? "true" : "false"; }

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        // A control character becomes a space, so a line break in a name or an error message
        // cannot split the one line a workbook gets. The cast matters where char is signed:
        // without it, the bytes of UTF-8 text above 0x7F would be negative and turn into spaces.
        if (static_cast<unsigned char>(c) < 0x20) out += ' ';
        else out += c;
    }
    return out + "\"";
}

std::map<std::string, std::u16string> CorpusPasswords() {
    std::map<std::string, std::u16string> passwords;
    for (const char* sub : {"excel", "formats"}) {
        // If the file is missing, the stream fails and the loop ends at once, so that folder
        // simply adds no passwords.
        std::ifstream in(CorpusDir() / sub / "passwords.tsv");
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            // The line is cut at its first tab, so a password may itself hold tabs, and a line
            // without one is skipped. The key is the bare file name, so if both folders list the
            // same name, the later one, formats, wins.
            if (tab != std::string::npos) passwords[line.substr(0, tab)] = U16(line.substr(tab + 1));
        }
    }
    return passwords;
}

std::string GettersOf(TXlsFile& xls) {
    const TWorkbookProtectionOptions w = xls.WorkbookProtectionOptions();
    // The result is a run of JSON members without the braces around them. The caller opens the
    // object with the file name and closes it.
    std::string out = "\"writeProtected\": " + Bool(xls.WriteProtected()) +
                      ", \"readOnlyRecommended\": " + Bool(xls.ReadOnlyRecommended()) +
                      ", \"workbookPasswordProtected\": " + Bool(xls.WorkbookPasswordProtected()) +
                      ", \"structure\": " + Bool(w.Structure) + ", \"windows\": " + Bool(w.Window) +
                      ", \"sharedPasswordProtected\": " + Bool(xls.SharedWorkbookPasswordProtected()) +
                      ", \"sharedRevisions\": " + Bool(xls.SharedWorkbookProtectionOptions().SharingWithTrackChanges) +
                      ", \"sheets\": [";
    for (int32_t sheet = 1; sheet <= xls.SheetCount(); ++sheet) {
        // The getters in this loop speak of the sheet being read, so the sheet has to be switched
        // before they are called.
        xls.SetReadingSheet(sheet);
        const TSheetProtectionOptions o = xls.SheetProtectionOptions();
        out += sheet > 1 ? ", " : "";
        out += "{\"name\": " + JsonText(U8(xls.GetSheetName(sheet))) + ", \"protected\": " + Bool(xls.SheetIsProtected()) +
               ", \"contents\": " + Bool(o.Contents) + ", \"objects\": " + Bool(o.Objects) +
               ", \"scenarios\": " + Bool(o.Scenarios) + ", \"actions\": [";
        // The array has thirteen entries and starts at action 2, so entry 0 is action 2 and entry
        // 12 is action 14. A reader of the file has to add 2 to the position.
        for (int32_t bit = 2; bit <= 14; ++bit) out += (bit > 2 ? ", " : "") + Bool(o.Action(bit));
        out += "], \"merged\": " + std::to_string(xls.CellMergedCount()) +
               ", \"hyperlinks\": " + std::to_string(xls.HyperLinkCount()) + "}";
    }
    return out + "]";
}

TEST(FileServicesCorpus, GettersForTheOracle) {
    const char* target = std::getenv("TABULO_FILE_PROPERTIES_OUT");
    if (!target) GTEST_SKIP() << "TABULO_FILE_PROPERTIES_OUT not set";
    TABULO_REQUIRE_CORPUS();
    const std::map<std::string, std::u16string> passwords = CorpusPasswords();
    std::ofstream out(target);
    for (const char* sub : {"excel/files", "formats/files"}) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(CorpusDir() / sub)) files.push_back(e.path());
        // A directory is listed in no fixed order. Sorting keeps the output the same from run to
        // run, so two results can be compared line by line.
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            std::string line = "{\"file\": " + JsonText(path.string()) + ", ";
            try {
                TXlsFile xls;
                // The password has to be in place before Open, which is where an encrypted
                // workbook needs it.
                if (const auto p = passwords.find(path.filename().string()); p != passwords.end())
                    xls.Protection().SetOpenPassword(p->second);
                xls.Open(path);
                // GettersOf builds its text apart and it is added just when complete. If a getter
                // raises, the line still holds nothing but the file name, and the error member
                // added below leaves valid JSON.
                line += GettersOf(xls);
            } catch (const std::exception& e) {
                line += "\"error\": " + JsonText(e.what());
            }
            out << line << "}\n";
        }
    }
}

} // namespace
