/*
 * Loads small spreadsheet packages built in memory and checks what the reader makes of their
 * worksheet settings, external links and cached cells, and which problems it reports. Most tests
 * follow one path: a test builder puts XML snippets into a package, TLoadedPackage loads it in its
 * constructor, and the test then inspects the workbook model and the reports collected. Reports
 * arrive through the global handler TabuloTrace::OnError, so a test sets it before the load and
 * clears it before the variables it captures go away. The keyword tests add a table of functions
 * that place one attribute value in an otherwise valid package. ReadPageSetupHook differs: it runs
 * a loader directly on an XML fragment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "Formulas/FormulaTestWorkbook.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Model/SectionRecords.h"
#include "Source/XlsAdapter/Model/SheetProtection.h"
#include "Source/XlsAdapter/Model/SheetViews.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Model/CellRecords.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Model/PageSetup.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Xlsx/XlsxTestUtil.h"
#include "XlsxLoad/SettingsPackage.h"
#include "XlsxLoad/XlsxLoadTestUtil.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// A package loaded from memory, kept together with what the load was built on. Members are
// destroyed in reverse order of declaration, so the workbook goes first, then the reader, the
// stream and the bytes beneath them, and the formula workbook last. Keep that order when adding
// members.
struct TLoadedPackage {
    test::TFormulaTestWorkbook Formulas;
    std::vector<uint8_t> Bytes;
    std::unique_ptr<TReadOnlyMemoryStream> Stream;
    std::unique_ptr<TOpenXmlReader> Reader;
    TWorkbook Workbook{nullptr, nullptr};
    bool Strict = false;

    // The whole load runs here, so a trace handler must be in place before the object is
    // constructed, or its reports are lost. An exception from the load leaves the constructor, and
    // ReportsOfKeyword counts on that to record a refusal.
    explicit TLoadedPackage(const std::string& zip) : Bytes(zip.begin(), zip.end()) {
        // The formula workbook is given the sheet name that the test formulas and links use, as in
        // Sheet1!$A$1, before the loader receives a pointer to it.
        Formulas.Sheets = {u"Sheet1"};
        Stream = std::make_unique<TReadOnlyMemoryStream>(Bytes);
        // The name given here comes back in the reports: UnusableValuesAreTold looks for
        // "(test.xlsx)" in each message it expects.
        Reader = std::make_unique<TOpenXmlReader>(*Stream, Strict, true, false, 0, u"test.xlsx", false);
        TXlsxLoaderSettings settings;
        settings.FormulaWorkbook = &Formulas;
        settings.FileName = u"test.xlsx";
        TXlsxRecordLoader loader(*Reader, settings);
        // Only there to fill the loader call's last argument; its value is not looked at
        // afterwards.
        bool macro = false;
        Workbook.LoadFromXlsxLoader(loader, nullptr, macro);
    }
    // Sheets are counted from 0, and the pointer is dereferenced without a check, so the package
    // must hold at least one sheet.
    TSheet& Sheet() { return *Workbook.Sheets().GetSheet(0); }
};

// Collects the reports of the load-error trace while alive.
struct TTraceReports {
    // The error types in the order they were reported, one entry for each report, repeats
    // included.
    std::vector<int32_t> Kinds;
    // The handler captures this object's address, so the object must stay where it is while it
    // listens. There is one global handler: a second collector would replace the first, and the
    // end of either one clears it for both.
    TTraceReports() {
        TabuloTrace::OnError = [this](const TTabuloErrorInfo& e) { Kinds.push_back(e.ErrorType()); };
    }
    // Sets the handler to null and does not bring back an earlier one, so collectors are not meant
    // to be nested.
    ~TTraceReports() { TabuloTrace::OnError = nullptr; }
};

} // namespace

// The edge cases of the settings readers, one package each.
TEST(XlsxWorksheetSettings, EdgeCases) {
    // One settings snippet with the relationships it needs and the checks on the loaded sheet.
    struct TCase {
        const char* Name;
        std::string Settings, Rels;
        // Check is a lambda returning void, so a failed ASSERT inside it leaves only the lambda.
        // The loop below then goes on with the next package.
        std::function<void(TSheet&)> Check;
    };
    // Each entry gives the name, the sheet XML, the sheet's relationships (empty where nothing is
    // linked) and the check. Settings that are not mentioned in the XML show the model's defaults.
    const TCase cases[] = {
        {"frozen pane with a fractional split", "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1.5\" "
         "topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>", "",
         [](TSheet& s) {
             // The pane is created on demand, so its presence is asserted before the lines below
             // dereference it.
             ASSERT_TRUE(s.Window->Pane);
             // The split counts whole rows when the pane is frozen, and the fraction is dropped:
             // 1.5 becomes 1 and not 2. The absent xSplit reads as 0.
             EXPECT_EQ(s.Window->Pane->Y, 1);
             EXPECT_EQ(s.Window->Pane->X, 0);
             EXPECT_EQ(s.Window->Pane->ActivePane, 2);
             // The state "frozen" sets both flags. A state the reader does not know leaves the
             // pane unfrozen, as UnusableValuesAreTold shows.
             EXPECT_TRUE(s.Window->Window2->GetFrozen());
             EXPECT_TRUE(s.Window->Window2->GetFrozenNoSplit());
         }},
        {"absurd numbers are clamped", "<sheetViews><sheetView workbookViewId=\"0\" zoomScale=\"99999999999\" "
         "colorId=\"-5\"><pane xSplit=\"1e300\" ySplit=\"-7\"/></sheetView></sheetViews>"
         "<pageSetup paperSize=\"99999999999\" scale=\"-3\" copies=\"4294967297\" firstPageNumber=\"65537\" "
         "useFirstPageNumber=\"1\"/><rowBreaks><brk id=\"99999999\" max=\"99999999\" man=\"1\"/></rowBreaks>", "",
         [](TSheet& s) {
             // Splits are brought to the nearest end of 0 to 65535: 1e300 becomes 65535 and -7
             // becomes 0. A plain cast of 1e300 to an integer would be undefined in C++, so the
             // limit has to be applied before the conversion.
             EXPECT_EQ(s.Window->Pane->X, 65535);
             EXPECT_EQ(s.Window->Pane->Y, 0);
             // Zoom is clamped, so 99999999999 gives the upper limit of 400. The print scale
             // further down behaves differently: a value past 400 falls back to 100.
             EXPECT_EQ(s.Window->Scl->GetZoom(), 400);
             EXPECT_EQ(s.PageSetup->Setup->GetPaperSize(), 65535);
             // A scale or a number of copies outside its range prints as the default.
             EXPECT_EQ(s.PageSetup->Setup->GetScale(), 100);
             EXPECT_EQ(s.PageSetup->Setup->GetCopies(), 1);
             EXPECT_EQ(s.PageSetup->Setup->GetPageStart().Value(), 1);
             // The break carries man="1", which is what gets it stored; breaks without it are
             // dropped, as a later case shows.
             ASSERT_EQ(s.SheetGlobals->HPageBreaks->Count(), 1);
             // An id of 99999999 lies far past the sheet's end and is brought back to the last
             // row.
             EXPECT_EQ(s.SheetGlobals->HPageBreaks->GetItem(0).GetPosition(), TbuConsts::MaxRowIndex);
         }},
        {"no orientation prints in the sheet's default one", "<pageSetup paperSize=\"9\"/>", "",
         [](TSheet& s) {
             // The mask picks two option bits. When the XML states no orientation, 0x0040 is set
             // and the other is clear; once landscape is stated, both are clear. The next cases
             // rely on the same pair.
             EXPECT_EQ(s.PageSetup->Setup->GetRawOptions() & 0x0042, 0x0040);
             // The argument is the answer to give when the record states no orientation, so the
             // same record returns false for false and true for true.
             EXPECT_FALSE(s.PageSetup->Setup->GetLandscape(false));
             EXPECT_TRUE(s.PageSetup->Setup->GetLandscape(true));
         }},
        {"orientation default", "<pageSetup orientation=\"default\"/>", "",
         [](TSheet& s) {
             EXPECT_EQ(s.PageSetup->Setup->GetRawOptions() & 0x0042, 0x0040);
             EXPECT_FALSE(s.PageSetup->Setup->GetLandscape(false));
         }},
        {"landscape, then portrait set", "<pageSetup orientation=\"landscape\"/>", "",
         [](TSheet& s) {
             TSetupRecord& setup = *s.PageSetup->Setup;
             // A stated orientation clears 0x0040, and from then on GetLandscape ignores its
             // argument.
             EXPECT_EQ(setup.GetRawOptions() & 0x0042, 0);
             EXPECT_TRUE(setup.GetLandscape(false));
             setup.SetLandscape(false);
             // Passing true proves that the stored portrait wins over the fallback; with false the
             // check would also pass on a record that states nothing.
             EXPECT_FALSE(setup.GetLandscape(true));
         }},
        {"setting landscape states an orientation", "<pageSetup/>", "",
         [](TSheet& s) {
             TSetupRecord& setup = *s.PageSetup->Setup;
             // The record starts without an orientation, so the setter has to clear 0x0040 as
             // well. If that bit stayed, the next line would get back its own fallback of false.
             setup.SetLandscape(true);
             EXPECT_TRUE(setup.GetLandscape(false));
             EXPECT_EQ(setup.GetRawOptions() & 0x0042, 0);
         }},
        {"zero scale and copies as LibreOffice writes them",
         "<pageSetup paperSize=\"0\" scale=\"0\" orientation=\"portrait\" usePrinterDefaults=\"0\" "
         "horizontalDpi=\"0\" verticalDpi=\"0\" copies=\"0\"/>", "",
         [](TSheet& s) {
             // A scale of 0 is below the lowest one accepted (10) and copies of 0 are below 1, so
             // both take their defaults. The paper size has no such rule here, and 0 is kept as
             // written.
             EXPECT_EQ(s.PageSetup->Setup->GetScale(), 100);
             EXPECT_EQ(s.PageSetup->Setup->GetCopies(), 1);
             EXPECT_EQ(s.PageSetup->Setup->GetPaperSize(), 0);
         }},
        {"scales and copies at their bounds", "<pageSetup scale=\"10\" copies=\"65535\"/>", "",
         [](TSheet& s) {
             // The lowest scale and the highest number of copies are still in range, so neither is
             // replaced by its default.
             EXPECT_EQ(s.PageSetup->Setup->GetScale(), 10);
             EXPECT_EQ(s.PageSetup->Setup->GetCopies(), 65535);
         }},
        {"a scale past 400", "<pageSetup scale=\"401\" copies=\"65536\"/>", "",
         [](TSheet& s) {
             // One past each limit: 401 becomes the default 100 and is not clamped to 400.
             EXPECT_EQ(s.PageSetup->Setup->GetScale(), 100);
             // 65536 cut to 16 bits would be 0, so the expected 1 shows that the default was taken
             // and the number did not wrap.
             EXPECT_EQ(s.PageSetup->Setup->GetCopies(), 1);
         }},
        {"errors NA", "<pageSetup errors=\"NA\"/>", "",
         [](TSheet& s) { EXPECT_EQ(s.PageSetup->Setup->GetRawOptions() & 0x0C00, 0x0C00); }},
        {"an out-of-range resolution keeps the previous one",
         "<pageSetup horizontalDpi=\"4294967296\" verticalDpi=\"300\"/>", "",
         [](TSheet& s) {
             // 4294967296 is 2 to the power of 32 and does not fit in 32 bits. The attribute is
             // passed over and the record keeps its 600, while the vertical resolution beside it
             // is still read.
             EXPECT_EQ(s.PageSetup->Setup->GetXResolution(), 600);
             EXPECT_EQ(s.PageSetup->Setup->GetYResolution(), 300);
         }},
        {"breaks without man", "<rowBreaks><brk id=\"4\" max=\"16383\"/><brk id=\"6\" max=\"16383\" man=\"0\"/>"
         "</rowBreaks><colBreaks><brk id=\"2\" max=\"9\" man=\"1\"/></colBreaks>", "",
         [](TSheet& s) {
             // Only manual breaks are stored. A break with man="0" and one without the attribute
             // are treated alike, so neither row break arrives.
             EXPECT_EQ(s.SheetGlobals->HPageBreaks->Count(), 0);
             ASSERT_EQ(s.SheetGlobals->VPageBreaks->Count(), 1);
             // The id and max of the column break are stored as written, without a shift by one.
             EXPECT_EQ(s.SheetGlobals->VPageBreaks->GetItem(0).GetPosition(), 2);
             EXPECT_EQ(s.SheetGlobals->VPageBreaks->GetItem(0).GetMax(), 9);
         }},
        {"hyperlink kinds",
         "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"A2:B3\" r:id=\"rId2\" display=\"D\" "
         "tooltip=\"T\"/><hyperlink ref=\"A4\" location=\"Sheet1!C3\"/><hyperlink ref=\"A5\" r:id=\"rId3\"/>"
         "<hyperlink ref=\"A6\" r:id=\"rId4\"/><hyperlink ref=\"not a range\" location=\"x\"/></hyperlinks>",
         test::LinkRelationship("rId1", "file:///C:/a.xlsx") + test::LinkRelationship("rId2", "https://example.com/x") + test::LinkRelationship("rId3", "b.xlsx") +
             test::LinkRelationship("rId4", "mailto:a@b.example"),
         [](TSheet& s) {
             // Six elements are written and five arrive, in document order: the one whose ref is
             // "not a range" is left out, and the load goes on.
             THLinkList& l = *s.HyperLinks;
             ASSERT_EQ(l.Count(), 5);
             EXPECT_EQ(l.GetItem(0).LinkType, hlUNC);
             EXPECT_EQ(l.GetItem(0).Text, u"C:/a.xlsx");
             EXPECT_EQ(l.GetItem(1).LinkType, hlUrl);
             EXPECT_EQ(l.GetItem(1).GetHyperLink().Description, u"D");
             EXPECT_EQ(l.GetItem(1).GetHyperLink().Hint, u"T");
             // Ranges of hyperlinks count from 0, so row 3 of A2:B3 is 2. Protected ranges, tested
             // below, count from 1.
             EXPECT_EQ(l.GetItem(1).GetRange().Bottom, 2);
             // A link with a location and no relationship points inside the workbook; its target
             // goes to TextMark and not to Text.
             EXPECT_EQ(l.GetItem(2).LinkType, hlCurrentWorkbook);
             EXPECT_EQ(l.GetItem(2).TextMark, u"Sheet1!C3");
             // A relative target without a scheme is a local file, while "mailto:" in the item
             // after it counts as a URL.
             EXPECT_EQ(l.GetItem(3).LinkType, hlLocalFile);
             EXPECT_EQ(l.GetItem(4).LinkType, hlUrl);
         }},
        {"an ext uri in other letter case is routed",
         "<conditionalFormatting sqref=\"A1\"><cfRule type=\"expression\" priority=\"1\"><formula>TRUE</formula>"
         "</cfRule></conditionalFormatting><extLst><ext uri=\"{78c0d931-6437-407D-A8EE-F0AAD7539E65}\" "
         "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:conditionalFormattings>"
         "<x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"><x14:cfRule "
         "type=\"expression\" priority=\"2\" id=\"{00000000-0000-0000-0000-000000000001}\"><xm:f>FALSE</xm:f>"
         "</x14:cfRule><xm:sqref>B2</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext>"
         "</extLst>", "",
         [](TSheet& s) { EXPECT_EQ(s.ConditionalFormats->Count(), 2); }},
        {"sheet properties", "<sheetPr codeName=\"Code\" filterMode=\"1\" syncVertical=\"1\" syncRef=\"C4\">"
         "<tabColor theme=\"4\" tint=\"0.5\"/><outlinePr summaryBelow=\"0\" showOutlineSymbols=\"0\"/>"
         "<pageSetUpPr fitToPage=\"1\"/></sheetPr>", "",
         [](TSheet& s) {
             EXPECT_EQ(s.GetCodeName(), u"Code");
             EXPECT_TRUE(s.SortAndFilter->FilterMode);
             EXPECT_EQ(s.GetTabColor().ColorType, ctTheme);
             // Attributes of sheetPr itself and of its children outlinePr and pageSetUpPr end up
             // in the same options object.
             const TSheetOptions& o = s.SheetGlobals->SheetOptions;
             EXPECT_TRUE(o.SyncVertical);
             EXPECT_FALSE(o.SummaryBelow);
             EXPECT_FALSE(o.ShowOutlineSymbols);
             EXPECT_TRUE(o.FitToPage);
             // The synchronised position is a separate record, asserted before its fields are
             // read. Its row and column count from 0, so C4 is row 3, column 2.
             ASSERT_TRUE(s.SheetGlobals->Sync);
             EXPECT_EQ(s.SheetGlobals->Sync->Row, 3);
             EXPECT_EQ(s.SheetGlobals->Sync->Col, 2);
         }},
        {"not published, conditional formats not calculated: kept through the tab colour",
         "<sheetPr published=\"0\" enableFormatConditionsCalculation=\"0\"><tabColor rgb=\"FF102030\"/>"
         "</sheetPr>", "",
         [](TSheet& s) {
             ASSERT_TRUE(s.SheetExt);
             // The two flags have opposite senses: published="0" turns NotPublished on, while
             // enableFormatConditionsCalculation="0" turns CondFmtCalc off.
             EXPECT_TRUE(s.SheetExt->GetNotPublished());
             EXPECT_FALSE(s.SheetExt->GetCondFmtCalc());
             // The attribute holds alpha, red, green and blue. The leading FF plays no part in the
             // comparison, which leaves 10, 20 and 30 in hexadecimal. Both flags must survive the
             // colour being stored in the same record.
             EXPECT_EQ(s.GetTabColor(), TExcelColor::FromRGB(0x10, 0x20, 0x30));
         }},
        {"not published alone: the extension record without a colour", "<sheetPr published=\"0\"/>", "",
         [](TSheet& s) {
             ASSERT_TRUE(s.SheetExt);
             EXPECT_TRUE(s.SheetExt->GetNotPublished());
             // The attribute is absent, so its default of true must be present in a record that
             // exists only because of the other flag.
             EXPECT_TRUE(s.SheetExt->GetCondFmtCalc());
             EXPECT_TRUE(s.GetTabColor().IsAutomatic());
         }},
        {"published and calculated by default: no extension record", "<sheetPr published=\"1\"/>", "",
         [](TSheet& s) { EXPECT_FALSE(s.SheetExt); }},
    };
    // Each case gets a package and workbook of its own, so no setting carries over from the case
    // before.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLoadedPackage p(test::SettingsPackage(c.Settings, c.Rels));
        c.Check(p.Sheet());
    }
}

// A stored protected range keeps its title as written, even one the editing interface refuses
// ("r1" reads as a cell, "1bad" starts with a digit: writers title ranges so). One the sheet cannot
// hold (no cells, no name, a name used already) is left out and reported; the load keeps the others.
TEST(XlsxWorksheetSettings, ProtectedRangesKeepStoredTitles) {
    // Declared before the package so that the handler is listening when the constructor loads, and
    // so that it is destroyed after the package.
    TTraceReports reports;
    TLoadedPackage p(test::SettingsPackage("<sheetProtection sheet=\"1\" password=\"CC1A\"/><protectedRanges>"
                             "<protectedRange name=\"Good\" sqref=\"A1:B2 D4\" password=\"83AF\"/>"
                             "<protectedRange name=\"NoCells\"/><protectedRange name=\"Empty\" sqref=\"\"/>"
                             "<protectedRange name=\"\" sqref=\"A1\"/><protectedRange name=\"1bad\" sqref=\"A1\"/>"
                             "<protectedRange name=\"r1\" sqref=\"B1\"/>"
                             "<protectedRange name=\"good\" sqref=\"C1\"/></protectedRanges>"));
    const TSheetProtection& prot = *p.Sheet().Protection;
    // Seven ranges are written and three stay: "Good", "1bad" and "r1". The other four have no
    // sqref, an empty one, an empty name, or the name "good", which equals "Good" when letter case
    // is ignored.
    ASSERT_EQ(prot.ProtectedRanges.Count(), 3);
    const TProtectedRange& r = prot.ProtectedRanges.GetItem(0);
    EXPECT_EQ(r.Name, u"Good");
    // A sqref may list several areas separated by spaces: "A1:B2 D4" gives two. Their rows count
    // from 1, so the top of D4 is 4.
    ASSERT_EQ(r.Ranges.size(), 2u);
    EXPECT_EQ(r.Ranges[1].Top, 4);
    // A range keeps its password hash as the text written, while the sheet's own password, checked
    // below, is parsed from hexadecimal into a number.
    EXPECT_EQ(r.PasswordHash, u"83AF");
    EXPECT_EQ(prot.ProtectedRanges.GetItem(1).Name, u"1bad");
    EXPECT_EQ(prot.ProtectedRanges.GetItem(2).Name, u"r1");
    EXPECT_EQ(prot.Password->GetVerifier(), 0xCC1A);
    // Only the skipped-setting reports are counted, one for each range left out. Reports of other
    // kinds would not disturb this number.
    EXPECT_EQ(std::count(reports.Kinds.begin(), reports.Kinds.end(), TabuloError_XlsxSheetSettingSkipped), 4);
    // A copy of the sheet's protection keeps them too.
    EXPECT_EQ(prot.ProtectedRanges.Clone()->Count(), 3);
}


// Links to other books, DDE and OLE links become SUPBOOK records with their names; a formula's
// "[n]" reaches the n-th linked book.
TEST(XlsxExternalLink, BooksAndLinksBecomeSupBooks) {
    // The parts the package builder does not make: the workbook relates to three link parts.
    const std::string link1 =
        std::string("<externalLink xmlns=\"") + test::SettingsMain + "\" xmlns:r=\"" + test::SettingsRel +
        "\"><externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Data\"/><sheetName val=\"Other\"/></sheetNames>"
        "<definedNames><definedName name=\"Book\" refersTo=\"x\"/><definedName name=\"Local\" sheetId=\"0\"/>"
        "</definedNames><sheetDataSet><sheetData sheetId=\"0\"><row r=\"1\"><cell r=\"A1\"><v>1</v></cell></row>"
        "</sheetData></sheetDataSet></externalBook></externalLink>";
    // A DDE link names its service and topic in attributes, so this part has no relationships
    // file, unlike the other two.
    const std::string link2 = std::string("<externalLink xmlns=\"") + test::SettingsMain +
                              "\"><ddeLink ddeService=\"Excel\" ddeTopic=\"Book1\"><ddeItems><ddeItem name=\"R1C1\" "
                              "advise=\"1\"/></ddeItems></ddeLink></externalLink>";
    // An OLE link holds its program in the attribute and its document in a relationship, so the
    // text shown later needs both.
    const std::string link3 = std::string("<externalLink xmlns=\"") + test::SettingsMain + "\" xmlns:r=\"" +
                              test::SettingsRel + "\"><oleLink progId=\"Word.Document.8\" r:id=\"rId1\"><oleItems>"
                              "<oleItem name=\"Item\" icon=\"1\"/></oleItems></oleLink></externalLink>";
    // The second argument adds whole parts to the package, and the last one goes into the workbook
    // XML. The order of the externalReference elements decides the index of each linked book
    // below, and the "[n]" used by formulas.
    std::string zip = test::SettingsPackageWith(
        "", {{"xl/externalLinks/externalLink1.xml", link1},
             {"xl/externalLinks/_rels/externalLink1.xml.rels",
              test::Relationships(test::LinkRelationship("rId1", "file:///C:/Dir/Caf%C3%A9%20b.xlsx"))},
             {"xl/externalLinks/externalLink2.xml", link2},
             {"xl/externalLinks/externalLink3.xml", link3},
             {"xl/externalLinks/_rels/externalLink3.xml.rels",
              test::Relationships(test::LinkRelationship("rId1", "file:///C:/doc.docx"))}},
        "<externalReferences><externalReference r:id=\"rId11\"/><externalReference r:id=\"rId12\"/>"
        "<externalReference r:id=\"rId13\"/></externalReferences>");
    TLoadedPackage p(zip);
    const TReferences& refs = p.Workbook.Globals().References;
    // One record for each reference and in the same order: the book at 0, the DDE link at 1, the
    // OLE link at 2.
    ASSERT_EQ(refs.SupBookCount(), 3);
    const TSupBookRecord& book = refs.SupBook(0);
    EXPECT_EQ(book.Kind(), TSupBookKind::ExternalBook);
    EXPECT_EQ(book.GetFileName(), u"C:\\Dir\\Café b.xlsx");
    // Sheet names are counted from 0, so index 1 is the second name written.
    EXPECT_EQ(book.GetSheetName(1, nullptr), u"Other");
    ASSERT_EQ(book.ExternNames.size(), 2u);
    // A name without sheetId belongs to the whole book and gets 0. One with sheetId="0" belongs to
    // the first sheet and gets 1, so the stored index is the written one plus one.
    EXPECT_EQ(book.ExternNames[0]->SheetIndex(), 0);
    EXPECT_EQ(book.ExternNames[1]->SheetIndex(), 1);
    EXPECT_EQ(book.ExternNames[1]->Name(), u"Local");
    // Service and topic are joined by the character 3. The literal is split in two on purpose: B
    // is a hexadecimal digit, so "\x03Book1" would be read as the escape \x03B followed by "ook1".
    EXPECT_EQ(refs.SupBook(1).GetLinkText(), u"Excel\x03" u"Book1");
    ASSERT_EQ(refs.SupBook(1).ExternNames.size(), 1u);
    EXPECT_TRUE(refs.SupBook(1).ExternNames[0]->IsDdeItem());
    EXPECT_EQ(refs.SupBook(2).Kind(), TSupBookKind::Link);
    // Both kinds of link are stored alike, as the kind Link; this flag on their names is what
    // tells a DDE item from an OLE one.
    EXPECT_FALSE(refs.SupBook(2).ExternNames[0]->IsDdeItem());
}

// What the one link of a package shows of its target (a book's file name, another link's text),
// the link element relating to target; "(no link)" when the package holds none.
std::u16string LinkShown(const std::string& element, const char* target) {
    // The element is inserted as it stands, so it must be complete XML and name its relationship
    // rId1, the only one this link part has.
    const std::string link = std::string("<externalLink xmlns=\"") + test::SettingsMain + "\" xmlns:r=\"" +
                             test::SettingsRel + "\">" + element + "</externalLink>";
    TLoadedPackage p(test::SettingsPackageWith(
        "", {{"xl/externalLinks/externalLink1.xml", link},
             {"xl/externalLinks/_rels/externalLink1.xml.rels",
              test::Relationships(test::LinkRelationship("rId1", target))}},
        "<externalReferences><externalReference r:id=\"rId11\"/></externalReferences>"));
    const TReferences& refs = p.Workbook.Globals().References;
    // gtest's ASSERT macros need a function returning void, so a missing record is returned as a
    // text no target can match. The caller's comparison then fails and prints it.
    if (refs.SupBookCount() != 1) return u"(no link)";
    const TSupBookRecord& book = refs.SupBook(0);
    // A record answers with a file name only when it is a book. A link has its source and target
    // in one text, so the kind must be asked first.
    return book.Kind() == TSupBookKind::ExternalBook ? book.GetFileName() : book.GetLinkText();
}

// An OLE link's document: a file URI names a path, shown as the model shows a path; any other
// target (a relative one, or one whose scheme is damaged) is the text it is, never a made-up path.
TEST(XlsxExternalLink, OleLinkTargetIsAPathOnlyAsAFileUri) {
    const struct {
        const char* Target;
        std::u16string_view Shown;
    } cases[] = {
        {"file:///C:/doc.docx", u"file:///C:\\doc.docx"},
        {"file:///C:Xdoc.docx", u"C:Xdoc.docx"},
        {"Xile:///C:/doc.docx", u"Xile:///C:/doc.docx"},
        {"file:/X/C:/doc%20a.docx", u"file:/X/C:/doc a.docx"},
        {"f:le:///C:/doc.docx", u"f:le:///C:/doc.docx"},
        {"doc.docx", u"doc.docx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        // The text of an OLE link is its program, the character 3 and then the document, so each
        // expected value is put together from the same three pieces.
        EXPECT_EQ(LinkShown("<oleLink progId=\"Word.Document.8\" r:id=\"rId1\"/>", c.Target),
                  u"Word.Document.8\x03" + std::u16string(c.Shown));
    }
}

// A book's target is shown as the path it writes: one on a drive's current folder stays so, with
// no separator after the drive that the target does not hold.
TEST(XlsxExternalLink, BookTargetShowsThePathItWrites) {
    // The pairs differ in what follows the drive. "C:/book.xlsx" starts at the root and keeps its
    // separator, while "C:book.xlsx" is relative to the drive's current folder, so adding one
    // would name another file. Steps such as ".." are kept and not resolved.
    const struct {
        const char* Target;
        std::u16string_view Shown;
    } cases[] = {
        {"file:///C:/XDir/book.xlsx", u"C:\\XDir\\book.xlsx"},
        {"file:///C:XDir/book.xlsx", u"C:XDir\\book.xlsx"},
        {"file:///C:../up/book.xlsx", u"C:..\\up\\book.xlsx"},
        {"file:///C:book.xlsx", u"C:book.xlsx"},
        {"file:///C:/book.xlsx", u"C:\\book.xlsx"},
        {"../XDir/book.xlsx", u"..\\XDir\\book.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        // The book element has no sheet names, so this also depends on the record being recognised
        // as a book. Taken for a link, it would answer with its link text.
        EXPECT_EQ(LinkShown("<externalBook r:id=\"rId1\"/>", c.Target), c.Shown);
    }
}

// A link keeps the kind its element states: a DDE or OLE link whose text passes what a stored link
// holds (255 characters) stays a link, and a book without sheet names whose path has folders (whose
// stored form shares a link's separator) stays a book.
TEST(XlsxExternalLink, LinksKeepTheKindTheirElementStates) {
    // 300 characters, well past the limit of 255 that a stored link text has.
    const std::string longTopic(300, 'T');
    const std::string dde = std::string("<externalLink xmlns=\"") + test::SettingsMain +
                            "\"><ddeLink ddeService=\"Excel\" ddeTopic=\"" + longTopic + "\"/></externalLink>";
    // Here it is the program name that is too long, so the limit is passed by the part before the
    // separator and not by the one after it.
    const std::string ole = std::string("<externalLink xmlns=\"") + test::SettingsMain + "\" xmlns:r=\"" +
                            test::SettingsRel + "\"><oleLink progId=\"" + std::string(300, 'P') +
                            "\" r:id=\"rId1\"/></externalLink>";
    // No sheetNames element is written, so the kind cannot be worked out from a list of sheets.
    // The defined name gives the book some content.
    const std::string book = std::string("<externalLink xmlns=\"") + test::SettingsMain + "\" xmlns:r=\"" +
                             test::SettingsRel + "\"><externalBook r:id=\"rId1\"><definedNames>"
                             "<definedName name=\"Rate\"/></definedNames></externalBook></externalLink>";
    TLoadedPackage p(test::SettingsPackageWith(
        "", {{"xl/externalLinks/externalLink1.xml", dde},
             {"xl/externalLinks/externalLink2.xml", ole},
             {"xl/externalLinks/_rels/externalLink2.xml.rels",
              test::Relationships(test::LinkRelationship("rId1", "file:///C:/doc.docx"))},
             {"xl/externalLinks/externalLink3.xml", book},
             {"xl/externalLinks/_rels/externalLink3.xml.rels",
              test::Relationships(test::LinkRelationship("rId1", "file:///C:/Dir/Rates.xlsx"))}},
        "<externalReferences><externalReference r:id=\"rId11\"/><externalReference r:id=\"rId12\"/>"
        "<externalReference r:id=\"rId13\"/></externalReferences>"));
    const TReferences& refs = p.Workbook.Globals().References;
    ASSERT_EQ(refs.SupBookCount(), 3);
    EXPECT_EQ(refs.SupBook(0).Kind(), TSupBookKind::Link);
    // The text must come back whole: "Excel", the separator and 300 letters, not cut at 255
    // characters.
    EXPECT_EQ(refs.SupBook(0).GetLinkText(), u"Excel\x03" + std::u16string(longTopic.begin(), longTopic.end()));
    EXPECT_EQ(refs.SupBook(1).Kind(), TSupBookKind::Link);
    // The folders in this path are what could make a book look like a link, so both the kind and
    // the file name are checked.
    EXPECT_EQ(refs.SupBook(2).Kind(), TSupBookKind::ExternalBook);
    EXPECT_EQ(refs.SupBook(2).GetFileName(), u"C:\\Dir\\Rates.xlsx");
}

// The loader hook through which chart sheets and charts read their printing settings: margins by
// either naming, other children skipped, the reader left after the block.
TEST(XlsxWorksheetSettings, ReadPageSetupHook) {
    // A fragment and the four margins it must give. The remaining settings are the same in both
    // fragments, so they are checked with constants in the loop.
    struct TCase {
        const char* Xml;
        double Left, Right, Top, Bottom;
    };
    // The first fragment uses the short attribute names l, r, t and b and hides a pageSetup with
    // paper size 5 inside an unknown element. The second uses the long names and another order of
    // children. The four numbers after each are left, right, top and bottom, whatever the order of
    // the attributes.
    const TCase cases[] = {
        {"<printSettings><headerFooter differentFirst=\"1\"><oddHeader>&amp;CTitle</oddHeader><firstFooter>F"
         "</firstFooter></headerFooter><unknown><pageSetup paperSize=\"5\"/></unknown><pageMargins b=\"0.75\" "
         "l=\"0.7\" r=\"0.6\" t=\"0.8\" header=\"0.3\" footer=\"0.35\"/><pageSetup paperSize=\"9\" "
         "orientation=\"landscape\" copies=\"2\"/></printSettings>",
         0.7, 0.6, 0.8, 0.75},
        {"<chartsheet><pageMargins left=\"1\" right=\"1.5\" top=\"2\" bottom=\"2.5\" header=\"0.3\" "
         "footer=\"0.35\"/><pageSetup paperSize=\"9\" orientation=\"landscape\" copies=\"2\"/><headerFooter "
         "differentFirst=\"1\"><oddHeader>&amp;CTitle</oddHeader><firstFooter>F</firstFooter></headerFooter>"
         "</chartsheet>",
         1, 1.5, 2, 2.5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Xml);
        // The fragment owns the reader that the loader works on, so it is declared first and
        // outlives the loader.
        test::TXmlFragment f(c.Xml);
        // The loader comes from the factory and is used through its base type, so the call goes
        // through the same interface that chart code has to use.
        std::unique_ptr<TBaseXlsxRecordLoader> loader = XlsxRecordLoaderFactory().CreateLoader(f.Reader(), nullptr);
        std::unique_ptr<TPageSetup> setup = loader->ReadPageSetup();
        // The result and the record inside it are both pointers, and the checks below dereference
        // both.
        ASSERT_TRUE(setup && setup->Setup);
        EXPECT_DOUBLE_EQ(setup->LeftMargin, c.Left);
        EXPECT_DOUBLE_EQ(setup->RightMargin, c.Right);
        EXPECT_DOUBLE_EQ(setup->TopMargin, c.Top);
        EXPECT_DOUBLE_EQ(setup->BottomMargin, c.Bottom);
        EXPECT_DOUBLE_EQ(setup->Setup->GetHeaderMargin(), 0.3);
        EXPECT_DOUBLE_EQ(setup->Setup->GetFooterMargin(), 0.35);
        // A 5 here would mean that the reader went into the unknown element and took the pageSetup
        // it holds, and did not skip the element with its content.
        EXPECT_EQ(setup->Setup->GetPaperSize(), 9);
        EXPECT_EQ(setup->Setup->GetCopies(), 2);
        // The XML escape is resolved, so "&amp;C" is stored as the header code "&C".
        EXPECT_EQ(setup->HeaderFooter.DefaultHeader, u"&CTitle");
        EXPECT_EQ(setup->HeaderFooter.FirstFooter, u"F");
        EXPECT_TRUE(setup->HeaderFooter.DifferentFirst);
        // The closing tag of the block has been read too. A caller can therefore go on with
        // whatever follows the block without skipping anything itself.
        EXPECT_TRUE(f.Reader().AtEndOfPart());
    }
}

namespace {

// An external link part holding these rows of cached cells for its book's one sheet, and cells for
// a second sheet the book does not list.
std::string LinkWithCachedRows(const std::string& rows) {
    return std::string("<externalLink xmlns=\"") + test::SettingsMain + "\" xmlns:r=\"" + test::SettingsRel +
           "\"><externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"S\"/></sheetNames><sheetDataSet>"
           "<sheetData sheetId=\"0\">" + rows + "</sheetData><sheetData sheetId=\"1\"><row r=\"1\"><cell r=\"A1\">"
           "<v>1</v></cell></row></sheetData></sheetDataSet></externalBook></externalLink>";
}

// A package whose one external link is that part.
std::string PackageWithCachedRows(const std::string& rows) {
    // Only one reference is written, so the book is record 0 when the tests look it up.
    return test::SettingsPackageWith(
        "", {{"xl/externalLinks/externalLink1.xml", LinkWithCachedRows(rows)},
             {"xl/externalLinks/_rels/externalLink1.xml.rels",
              test::Relationships(test::LinkRelationship("rId1", "b.xlsx"))}},
        "<externalReferences><externalReference r:id=\"rId11\"/></externalReferences>");
}

} // namespace

// Cached cells of a linked book: rows and columns as written, a cell without reference one past
// the previous; a cell outside the sheet or whose value does not convert is reported and left
// out; a reference whose letters a row's digits do not follow is told once and places its cell as
// none would; a reference without column letters fails the load (core error 26).
TEST(XlsxExternalLink, CachedCells) {
    // Cached rows, the cells that must arrive from them, and how many problems of which kind are
    // reported.
    struct TCase {
        const char* Rows;
        std::vector<std::pair<std::u16string, std::u16string>> Cells;  // A1 and the value as text
        // The exact number of reports for the load. A value other than 0 means that each report
        // must also be of the type in Kind.
        size_t Reports;
        // Set where the cached part as a whole is given up. Such a case is only checked for having
        // reported something, so its Cells and Reports are not used.
        bool Fails = false;
        int32_t Kind = TabuloError_XlsxExternalCellSkipped;
    };
    // Some cases traced: after B2, three cells without a reference land in C2, D2 and E2. The date
    // 2020-03-01 becomes the day number 43891. XFD is the last column, so the two cells after it
    // and ZZZZ1 fall outside the sheet, giving 3 reports. In the last case "AX" follows B3 and is
    // placed in C3, and "H2" inside row 3 is placed in H3. Cells of type inlineStr and s are left
    // out without a report.
    const TCase cases[] = {
        {"<row r=\"2\"><cell r=\"B2\"><v>1.5</v></cell><cell t=\"str\"><v>next</v></cell><cell t=\"b\"><v>on</v>"
         "</cell><cell t=\"e\"><v>#DIV/0!</v></cell></row>",
         {{u"B2", u"1.5"}, {u"C2", u"next"}, {u"D2", u"TRUE"}, {u"E2", u"#DIV/0!"}}, 0},
        {"<row r=\"1\"><cell r=\"A1\" t=\"d\"><v>2020-03-01T00:00:00</v></cell><cell r=\"B1\"><v/></cell>"
         "<cell r=\"C1\" t=\"inlineStr\"><v>x</v></cell><cell r=\"D1\" t=\"s\"><v>0</v></cell></row>",
         {{u"A1", u"43891"}, {u"B1", u""}}, 0},
        {"<row><cell r=\"A1\"><v>1</v></cell></row><row r=\"1048577\"><cell r=\"A1\"><v>1</v></cell></row>", {}, 2},
        {"<row r=\"1\"><cell r=\"XFD1\"><v>1</v></cell><cell><v>2</v></cell><cell><v>3</v></cell>"
         "<cell r=\"ZZZZ1\"><v>4</v></cell></row>",
         {{u"XFD1", u"1"}}, 3},
        {"<row r=\"1\"><cell r=\"A1\"><v>abc</v></cell><cell r=\"B1\" t=\"d\"><v>soon</v></cell><cell r=\"C1\" "
         "t=\"b\"><v>yes</v></cell><cell r=\"D1\"><v>4</v></cell></row>",
         {{u"D1", u"4"}}, 3},
        {"<row r=\"1\"><cell r=\"12\"><v>1</v></cell></row>", {}, 0, true},
        {"<row r=\"3\"><cell r=\"B3\"><v>1</v></cell><cell r=\"AX\"><v>2</v></cell><cell r=\"D3X\"><v>3</v></cell>"
         "<cell r=\"e0\"><v>4</v></cell><cell r=\"F1048577\"><v>5</v></cell><cell r=\"g$3\"><v>6</v></cell>"
         "<cell r=\"H2\"><v>7</v></cell></row>",
         {{u"B3", u"1"}, {u"C3", u"2"}, {u"D3", u"3"}, {u"E3", u"4"}, {u"F3", u"5"}, {u"G3", u"6"}, {u"H3", u"7"}},
         1, false, TabuloError_XlsxElementDropped},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Rows);
        const std::string zip = PackageWithCachedRows(c.Rows);
        // Created inside the loop and ahead of the package, so each case starts from an empty list
        // and its handler sees the whole load.
        TTraceReports reports;
        if (c.Fails) {
            // A cached cell whose reference is no cell costs the link's cached part, reported; the
            // workbook opens.
            TLoadedPackage p(zip);
            EXPECT_FALSE(reports.Kinds.empty());
            continue;
        }
        TLoadedPackage p(zip);
        const TSupBookRecord& book = p.Workbook.Globals().References.SupBook(0);
        // The book lists one sheet: the data of a second is passed over.
        EXPECT_EQ(book.FindCache(1), nullptr);
        const TExternalSheetCache* cache = book.FindCache(0);
        // A case with no expected cells still needs the cache object: a sheet whose cells were all
        // left out has an empty cache, not a missing one.
        ASSERT_TRUE(cache);
        std::vector<std::pair<std::u16string, std::u16string>> cells;
        // The callback gives rows and columns counted from 0, while TCellAddress::Create takes
        // them from 1. Row 1 and column 1 therefore become B2.
        cache->ForEachCell([&](int32_t row, int32_t col, const TCellRecord& record) {
            TCellValue v;
            record.GetValue(nullptr, v);
            cells.emplace_back(TCellAddress::Create(row + 1, col + 1).CellRef(), v.ToString());
        });
        // The vectors are compared element by element, so the order in which ForEachCell visits
        // the cells counts as well: by row, then by column, as the cases are written.
        EXPECT_EQ(cells, c.Cells);
        EXPECT_EQ(reports.Kinds.size(), c.Reports);
        // Goes over the reports and not over the cells, so it checks nothing when a case expects
        // no report.
        for (int32_t kind : reports.Kinds) EXPECT_EQ(kind, c.Kind);
    }
}

// Cached cells whose reference is no reference are told once for their part, with their count,
// the first of them and the line and column of its tag, also where the part breaks after them.
TEST(XlsxExternalLink, CachedCellsPlacedNowhereAreToldOnce) {
    // The second variant ends in a reference without column letters, which breaks off the reading
    // of the cached part. The summary of the earlier cells must still be given then, and still
    // once.
    for (const char* after : {"", "<cell r=\"12\"><v>1</v></cell>"}) {
        SCOPED_TRACE(after);
        // Two references are unusable, "B" without a row number and "C2x" with a letter after it.
        // They stand in different rows, so one report with a count of 2 shows that they are
        // gathered over the whole part and not row by row.
        const std::string rows = std::string("<row r=\"2\"><cell r=\"A2\"><v>1</v></cell><cell r=\"B\"><v>2</v>"
                                             "</cell></row><row r=\"3\"><cell r=\"C2x\"><v>3</v></cell>") +
                                 after + "</row>";
        const std::string zip = PackageWithCachedRows(rows);
        std::vector<std::u16string> told;
        // No real place is negative, so these values fail the checks at the end if the report does
        // not arrive.
        int64_t line = -1, column = -1;
        // The filter on the message matters for the second variant, where the broken reference
        // causes a report of its own. The checks inside run during the load, and the place is
        // copied out because the error object belongs to the caller.
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) {
            if (e.Message().find(u"cached cells of a linked book") == std::u16string::npos) return;
            EXPECT_EQ(e.ErrorType(), TabuloError_XlsxElementDropped);
            EXPECT_EQ(e.PlacePart(), u"/xl/externalLinks/externalLink1.xml");
            told.push_back(e.Message());
            line = e.PlaceLine();
            column = e.PlaceColumn();
        };
        TLoadedPackage p(zip);
        // The handler refers to variables of this loop pass, so it is cleared before they go out
        // of scope.
        TabuloTrace::OnError = nullptr;
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(u"2 cached cells"), std::u16string::npos) << ToUtf8(told[0]);
        // The first unusable cell is identified by its text as written, the sheet counted from 0
        // and the row counted from 1.
        EXPECT_NE(told[0].find(u"first \"B\" in sheet 0, row 2"), std::u16string::npos) << ToUtf8(told[0]);
        // The link's part is one line; its column counts bytes.
        const std::string link = LinkWithCachedRows(rows);
        EXPECT_EQ(line, 1);
        // find counts from 0 and columns from 1, hence the added one. The closing quote in the
        // search text keeps it from matching a longer reference that begins with B.
        EXPECT_EQ(column, int64_t(link.find("<cell r=\"B\"")) + 1);
    }
}

// A settings value the reader cannot use (a keyword no list holds, a cell or range that is none)
// is left out or read as its default, and told once per element and attribute, naming the part
// and the place of the first; a value the reader takes is told nothing.
TEST(XlsxWorksheetSettings, UnusableValuesAreTold) {
    // A snippet with one unusable value, the attribute the report must name, and what the sheet
    // must look like afterwards.
    struct TCase {
        const char* Settings;
        const char* Told;  // the start of the report's element and attribute, "" for none
        std::function<void(TSheet&)> Check;
    };
    // In most entries a single attribute is wrong and its neighbours are valid, so the checks can
    // show that the rest of the element is still used. In the mergeCells case, for example, A1:B2
    // is kept while "#REF!" is dropped. The last entry holds only valid keywords and must not
    // cause a report.
    const TCase cases[] = {
        {"<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
         "activePane=\"bottomLeft\" state=\"#REF!\"/></sheetView></sheetViews>", "<pane state>",
         [](TSheet& s) {
             // The unknown state reads as not frozen, yet the active pane from the same element is
             // kept.
             EXPECT_FALSE(s.Window->Window2->GetFrozen());
             EXPECT_EQ(s.Window->Pane->ActivePane, 2);
         }},
        {"<sheetViews><sheetView workbookViewId=\"0\" view=\"150%\"/></sheetViews>", "<sheetView view>",
         [](TSheet& s) { EXPECT_FALSE(s.Window->Window2->Options & TWindow2Record::OptPageBreakPreview); }},
        {"<sheetViews><sheetView workbookViewId=\"0\" topLeftCell=\"-7\"><selection pane=\"topLeft\"/>"
         "</sheetView></sheetViews>", "<sheetView topLeftCell>", [](TSheet&) {}},
        {"<mergeCells count=\"2\"><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"#REF!\"/></mergeCells>",
         "<mergeCell ref>", [](TSheet& s) { EXPECT_EQ(s.MergedCells->Count(), 1); }},
        {"<pageSetup orientation=\"-7\" errors=\"NA\"/>", "<pageSetup orientation>",
         [](TSheet& s) {
             // "-7" is no orientation, so the bit for none stated is set, exactly as if the
             // attribute were missing. The errors attribute beside it is still read.
             EXPECT_EQ(s.PageSetup->Setup->GetRawOptions() & 0x0042, 0x0040);
             EXPECT_EQ(s.PageSetup->Setup->GetRawOptions() & 0x0C00, 0x0C00);
         }},
        {"<conditionalFormatting sqref=\"A1\"><cfRule type=\"cellIs\" operator=\"#REF!\" priority=\"1\">"
         "<formula>1</formula></cfRule></conditionalFormatting>", "<cfRule operator>",
         [](TSheet& s) { EXPECT_EQ(s.ConditionalFormats->Count(), 1); }},
        {"<conditionalFormatting sqref=\"A1\"><cfRule type=\"-7\" priority=\"1\"/></conditionalFormatting>",
         "<cfRule type>", [](TSheet&) {}},
        {"<dataValidations count=\"1\"><dataValidation type=\"150%\" errorStyle=\"warning\" sqref=\"A1\"/>"
         "</dataValidations>", "<dataValidation type>", [](TSheet&) {}},
        {"<cols><col min=\"3\" max=\"3\" width=\"-7\" customWidth=\"1\"/></cols>", "<col width>", [](TSheet&) {}},
        // An element left out for want of what it cannot do without, written empty or not at all.
        {"<mergeCells count=\"1\"><mergeCell ref=\"\"/></mergeCells>", "<mergeCell ref>",
         [](TSheet& s) { EXPECT_EQ(s.MergedCells->Count(), 0); }},
        {"<autoFilter/>", "<autoFilter ref>", [](TSheet& s) { EXPECT_FALSE(s.HasAutoFilter()); }},
        {"<conditionalFormatting sqref=\"A1\"><cfRule priority=\"1\"/></conditionalFormatting>", "<cfRule type>",
         [](TSheet& s) { EXPECT_EQ(s.ConditionalFormats->Count(), 0); }},
        {"<conditionalFormatting sqref=\"\"><cfRule type=\"expression\" priority=\"1\"><formula>1</formula>"
         "</cfRule></conditionalFormatting>", "<conditionalFormatting sqref>", [](TSheet&) {}},
        {"<dataValidations count=\"1\"><dataValidation type=\"whole\" sqref=\"\"/></dataValidations>",
         "<dataValidation sqref>", [](TSheet&) {}},
        {"<legacyDrawing r:id=\"\"/>", "<legacyDrawing id>", [](TSheet&) {}},
        // A boolean written empty is no boolean word: not the attribute left out either.
        {"<dataValidations count=\"1\"><dataValidation type=\"whole\" allowBlank=\"\" sqref=\"A1\"/>"
         "</dataValidations>", "<dataValidation allowBlank>", [](TSheet&) {}},
        {"<colBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"3\" max=\"1048575\" man=\"\"/></colBreaks>",
         "<brk man>", [](TSheet&) {}},
        {"<pageSetup orientation=\"landscape\" errors=\"dash\" cellComments=\"atEnd\"/>", "",
         [](TSheet& s) { EXPECT_EQ(s.PageSetup->Setup->GetRawOptions() & 0x0E62, 0x0A20); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Settings);
        std::vector<std::string> reports;
        // The message is turned into UTF-8 at once, so the list does not depend on the error
        // object, which is only handed over for the duration of the call.
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(test::U8(e.Message())); };
        TLoadedPackage p(test::SettingsPackage(c.Settings));
        TabuloTrace::OnError = nullptr;
        // Runs after the handler is cleared, so nothing that the checks do with the sheet can add
        // to the reports.
        c.Check(p.Sheet());
        // An empty string marks the case where silence is expected; the message checks below would
        // make no sense for it.
        if (!*c.Told) {
            EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : reports[0]);
            continue;
        }
        // Exactly one report is wanted. If there are several, index 1 % size picks the second, the
        // surprising one; with a single report it gives 0, and an empty list is handled before the
        // division.
        ASSERT_EQ(reports.size(), 1u) << (reports.empty() ? "" : reports[1 % reports.size()]);
        // The leading "1 value of" checks the count as well as the name, and the part shows that
        // the value was attributed to the sheet.
        EXPECT_NE(reports[0].find(std::string("1 value of ") + c.Told + " in /xl/worksheets/sheet1.xml"),
                  std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(" at line 1, column "), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("(test.xlsx)"), std::string::npos) << reports[0];
    }
}

// A number outside what its attribute allows (a height, margin, index or level below 0, an outline
// level past 7) is read as the nearest value in range or as the default, and told once per element
// and attribute with its part and the reason; rows, whose settings are read with the cells, are
// told with the sheet's other row notes, and so are shared formulas whose group has no master. A
// defined name the format does not allow is kept and told. The same numbers in range are told
// nothing.
TEST(XlsxWorksheetSettings, NumbersOutsideTheirRangeAreTold) {
    // As in the test above, but a case can put its XML in three places: the sheet's settings, its
    // cell data or the workbook part.
    struct TCase {
        const char* Settings;
        const char* SheetData;
        const char* WorkbookXml;
        const char* Told;  // a piece of the one report, "" for none
        // Takes the whole package because some settings, such as the active sheet, belong to the
        // workbook and not to a sheet.
        std::function<void(TLoadedPackage&)> Check;
    };
    // Stands in for the cell data in the cases that are about settings or about the workbook.
    const char* data = "<sheetData/>";
    // Two ways of repair are told apart in the messages. Splits and heights move to the nearest
    // allowed value, so -7 becomes 0. Outline levels keep their low three bits: 9 is 1001 in
    // binary and becomes 1. The last entry uses values on or inside the limits, among them level 7
    // and height 409.5, and must stay silent.
    const TCase cases[] = {
        {"<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"-7\" ySplit=\"2\"/></sheetView></sheetViews>",
         data, "", "1 value of <pane xSplit> in /xl/worksheets/sheet1.xml lies outside the attribute's range and "
         "reads as the nearest value in it (first \"-7\" at line 1, column ",
         [](TLoadedPackage& p) { EXPECT_EQ(p.Sheet().Window->Pane->X, 0); EXPECT_EQ(p.Sheet().Window->Pane->Y, 2); }},
        {"<pageMargins left=\"-7\" right=\"0.5\" top=\"1\" bottom=\"1\" header=\"0.3\" footer=\"0.3\"/>", data, "",
         "1 value of <pageMargins left> in /xl/worksheets/sheet1.xml lies outside the attribute's range and reads "
         "as its default", [](TLoadedPackage& p) { EXPECT_DOUBLE_EQ(p.Sheet().PageSetup->RightMargin, 0.5); }},
        {"<sheetFormatPr baseColWidth=\"-7\" defaultRowHeight=\"-7\"/>", data, "", "<sheetFormatPr baseColWidth>",
         [](TLoadedPackage& p) { EXPECT_GT(p.Sheet().GetDefaultColWidth(), 0); }},
        {"<cols><col min=\"1\" max=\"2\" outlineLevel=\"9\"/></cols>", data, "",
         "1 value of <col outlineLevel> in /xl/worksheets/sheet1.xml lies outside the attribute's range and reads as "
         "its low three bits", [](TLoadedPackage& p) { EXPECT_EQ(p.Sheet().GetColOutlineLevel(0), 1); }},
        {"", "<sheetData><row r=\"1\" ht=\"-7\" customHeight=\"1\"><c r=\"A1\"><v>1</v></c></row>"
         "<row r=\"2\" outlineLevel=\"-7\"/><row r=\"3\" ht=\"20\" outlineLevel=\"2\"/></sheetData>", "",
         "2 rows have a height or outline level outside its range; a height reads as the nearest value in it, a "
         "level as its low three bits (/xl/worksheets/sheet1.xml, first \"-7\" in row 1)",
         [](TLoadedPackage& p) {
             // A height of -7 is raised to 0, the lowest one allowed.
             EXPECT_EQ(p.Sheet().GetRowHeight(0, false), 0);
             // The low three bits of -7 are 001 in two's complement, so the level is 1 and not 0
             // as a clamp would give.
             EXPECT_EQ(p.Sheet().GetRowOutlineLevel(1), 1);
             // Heights are stored in twentieths of a point: 20 points are 400. This row is valid
             // and is not part of the count of 2 in the report.
             EXPECT_EQ(p.Sheet().GetRowHeight(2, false), 400);
             EXPECT_EQ(p.Sheet().GetRowOutlineLevel(2), 2);
         }},
        {"<conditionalFormatting sqref=\"A1\"><cfRule type=\"cellIs\" dxfId=\"-7\" operator=\"equal\" "
         "priority=\"1\"><formula>1</formula></cfRule></conditionalFormatting>", data, "", "<cfRule dxfId>",
         [](TLoadedPackage& p) { EXPECT_EQ(p.Sheet().ConditionalFormats->Count(), 1); }},
        {"", "<sheetData><row r=\"1\"><c r=\"B2\"><f t=\"dataTable\" ref=\"B2\" dt2D=\"0\" dtr=\"0\" r1=\"150%\"/>"
         "<v>1</v></c></row></sheetData>", "", "formulas have a setting that cannot be used", [](TLoadedPackage&) {}},
        {"", "<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"3\"/><v>1</v></c></row></sheetData>", "",
         "1 formulas share the formula of a group no cell of the sheet starts; they are left out, and the cells "
         "keep their values (/xl/worksheets/sheet1.xml, first \"3\" at cell A1)", [](TLoadedPackage&) {}},
        {"", data, "<definedNames><definedName name=\"#REF!\">Sheet1!$A$1</definedName></definedNames>",
         "1 value of <definedName name> in /xl/workbook.xml is not a valid value of the attribute and is kept as "
         "written (first \"#REF!\"", [](TLoadedPackage&) {}},
        {"", data, "<bookViews><workbookView activeTab=\"-7\" firstSheet=\"0\"/></bookViews>",
         "1 value of <workbookView activeTab> in /xl/workbook.xml lies outside",
         [](TLoadedPackage& p) { EXPECT_EQ(p.Workbook.GetActiveSheet(), 0); }},
        {"", data, "<definedNames><definedName name=\"a\" localSheetId=\"-7\">Sheet1!$A$1</definedName></definedNames>",
         "<definedName localSheetId>", [](TLoadedPackage&) {}},
        {"", data, "<workbookPr defaultThemeVersion=\"-7\"/>", "<workbookPr defaultThemeVersion>", [](TLoadedPackage&) {}},
        // A version is free text, but one that is no version number reads as another version.
        {"", data, "<fileVersion lastEdited=\"-7\"/>", "<fileVersion lastEdited>", [](TLoadedPackage&) {}},
        {"", data, "<fileVersion lastEdited=\"150%\" rupBuild=\"9.0\"/>", "first \"150%\"", [](TLoadedPackage&) {}},
        {"", data, "<calcPr refMode=\"R1CX\"/>", "<calcPr refMode>", [](TLoadedPackage&) {}},
        {"<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"3\" ySplit=\"0\"/></sheetView></sheetViews>"
         "<pageMargins left=\"0\" right=\"0\" top=\"0\" bottom=\"0\" header=\"0\" footer=\"0\"/>"
         "<sheetFormatPr baseColWidth=\"10\" defaultRowHeight=\"409.5\"/><cols><col min=\"1\" max=\"1\" outlineLevel=\"7\"/></cols>",
         "<sheetData><row r=\"1\" ht=\"0\" outlineLevel=\"7\"/></sheetData>",
         "<bookViews><workbookView activeTab=\"0\"/></bookViews><definedNames><definedName name=\"a\" "
         "localSheetId=\"0\">Sheet1!$A$1</definedName></definedNames>", "", [](TLoadedPackage&) {}},
    };
    for (const TCase& c : cases) {
        // The three pieces together name the case, since any one of them may be empty or the same
        // as in another case.
        SCOPED_TRACE(std::string(c.Settings) + c.SheetData + c.WorkbookXml);
        std::vector<std::string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(test::U8(e.Message())); };
        // The empty list and the empty string are the extra parts and the sheet's relationships,
        // which none of these cases needs.
        TLoadedPackage p(test::SettingsPackageWith(c.Settings, {}, c.WorkbookXml, "", c.SheetData));
        TabuloTrace::OnError = nullptr;
        c.Check(p);
        if (!*c.Told) {
            EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : reports[0]);
            continue;
        }
        // More than one report is allowed here, but the expected text must be in the first, so a
        // report that comes earlier in the load would fail the case.
        ASSERT_GE(reports.size(), 1u);
        EXPECT_NE(reports[0].find(c.Told), std::string::npos) << reports[0];
    }
}

namespace {

// Where a keyword attribute is written in a package of one sheet: sheet settings, workbook XML,
// the sheet's relationships and the parts they lead to.
struct TKeywordPlace {
    // The functions below fill this struct by position: a single string sets only the sheet
    // settings, and an empty one followed by another sets the workbook XML. Changing the order of
    // these members would silently move XML to another place.
    std::string Settings, Workbook, SheetRels;
    std::vector<test::TTestEntry> Parts;
};

// The common start of the relationship types; each use appends its own ending, such as "/drawing"
// or "/table".
constexpr char KeywordRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Begins with a space so that results can be strung together straight after an element name. The
// value is not escaped, so it must not hold quotes, "<" or "&".
std::string Quoted(const std::string& name, const std::string& value) { return " " + name + "=\"" + value + "\""; }

// Starts from four valid keywords and replaces the one under test, so a report can be put down to
// that value and not to a missing or odd neighbour.
TKeywordPlace Validation(const std::string& attribute, const std::string& value) {
    std::map<std::string, std::string> a = {{"type", "whole"}, {"operator", "between"}, {"errorStyle", "stop"},
                                            {"imeMode", "noControl"}};
    // An assignment and not an insertion: the valid default is overwritten, so the attribute is
    // written once. The same attribute twice would not be well-formed XML.
    a[attribute] = value;
    std::string attributes;
    for (const auto& [n, v] : a) attributes += Quoted(n, v);
    // Two formulas are written because the default operator "between" compares with a lower and an
    // upper bound.
    return {"<dataValidations count=\"1\"><dataValidation" + attributes +
            " sqref=\"A1\"><formula1>1</formula1><formula2>2</formula2></dataValidation></dataValidations>"};
}

// A rule of the type with what that type needs.
TKeywordPlace Rule(const std::string& type, const std::string& attributes = "") {
    // Rule types that need an element of their own instead of a formula. A type that is not listed
    // here gets the single formula 1.
    static const std::map<std::string, std::string> bodies = {
        {"colorScale", "<colorScale><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FFF8696B\"/>"
                       "<color rgb=\"FF63BE7B\"/></colorScale>"},
        {"dataBar", "<dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar>"},
        {"iconSet", "<iconSet><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"33\"/>"
                    "<cfvo type=\"percent\" val=\"67\"/></iconSet>"},
    };
    std::string extra = attributes;
    if (type == "top10") extra += " rank=\"1\"";
    // Added only if the caller has not supplied it. When timePeriod is the attribute under test it
    // is already in the string, and a second one would break the XML.
    if (type == "timePeriod" && extra.find("timePeriod=") == std::string::npos) extra += " timePeriod=\"today\"";
    if (type == "containsText" || type == "notContainsText" || type == "beginsWith" || type == "endsWith")
        extra += " text=\"a\"";
    const auto body = bodies.find(type);
    // The type is written into the attribute unchecked, so a made-up keyword still gives a
    // complete rule with a formula, and the type itself is the only thing wrong.
    return {"<conditionalFormatting sqref=\"A1\"><cfRule type=\"" + type + "\" priority=\"1\"" + extra + ">" +
            (body != bodies.end() ? body->second : "<formula>1</formula>") + "</cfRule></conditionalFormatting>"};
}

// A data bar of the 2009 extension, beside the rule of the sheet it completes.
TKeywordPlace ExtensionDataBar(const std::string& attributes) {
    // The same id is written in the sheet's rule and in the extension's rule. It is what ties the
    // two halves of one data bar together, so they must stay equal.
    const std::string id = "{8A4B2E10-0000-4000-8000-000000000001}";
    const std::string x14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
    // The caller's attributes come right after border="1" and need their own leading space, which
    // Quoted provides. Two schema lists, direction and axisPosition, exist only on this extended
    // element, hence the detour.
    return {"<conditionalFormatting sqref=\"A1\"><cfRule type=\"dataBar\" priority=\"1\"><dataBar><cfvo type=\"min\"/>"
            "<cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar><extLst><ext uri=\"{B025F937-C7B1-47D3-B67F-"
            "A62EFF666E3E}\" xmlns:x14=\"" + x14 + "\"><x14:id>" + id + "</x14:id></ext></extLst></cfRule>"
            "</conditionalFormatting><extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" xmlns:x14=\"" + x14 +
            "\"><x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/"
            "office/excel/2006/main\"><x14:cfRule type=\"dataBar\" id=\"" + id + "\"><x14:dataBar minLength=\"0\" "
            "maxLength=\"100\" border=\"1\"" + attributes + "><x14:cfvo type=\"autoMin\"/><x14:cfvo type=\"autoMax\"/>"
            "<x14:borderColor rgb=\"FF638EC6\"/><x14:negativeFillColor rgb=\"FFFF0000\"/><x14:axisColor "
            "rgb=\"FF000000\"/></x14:dataBar></x14:cfRule><xm:sqref>A1</xm:sqref></x14:conditionalFormatting>"
            "</x14:conditionalFormattings></ext></extLst>"};
}

// A drawing of one rectangle anchored with editAs, its text in the theme font fontRef.
TKeywordPlace Drawing(const std::string& editAs, const std::string& fontRef) {
    // A drawing takes three linked pieces: the element in the sheet, the relationship with the
    // same id, and the part it leads to. If one were missing, the keyword would not reach its
    // reader.
    TKeywordPlace p;
    p.Settings = "<drawing r:id=\"rId1\"/>";
    p.SheetRels = "<Relationship Id=\"rId1\" Type=\"" + std::string(KeywordRel) +
                  "/drawing\" Target=\"../drawings/drawing1.xml\"/>";
    // The rectangle refers to no image or chart, so the drawing needs no relationships of its own.
    // The two arguments go into the anchor and the font reference, and whichever is not under test
    // is given a valid value by the caller.
    p.Parts.emplace_back(
        "xl/drawings/drawing1.xml",
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:twoCellAnchor editAs=\"" + editAs +
            "\"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff>"
            "</xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>5</xdr:row><xdr:rowOff>0"
            "</xdr:rowOff></xdr:to><xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Rectangle "
            "1\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x=\"600000\" y=\"200000\"/><a:ext cx=\"1200000\" "
            "cy=\"800000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr><xdr:style><a:lnRef "
            "idx=\"2\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"1\"><a:schemeClr val=\"accent1\"/>"
            "</a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:effectRef><a:fontRef idx=\"" +
            fontRef + "\"><a:schemeClr val=\"lt1\"/></a:fontRef></xdr:style></xdr:sp><xdr:clientData/>"
            "</xdr:twoCellAnchor></xdr:wsDr>");
    return p;
}

// A table of the type; a query table with the query its type needs.
TKeywordPlace Table(const std::string& tableType) {
    // The query table and its relationship are added for every table type, not just for the one
    // that uses them, so that changing the keyword changes nothing else in the package.
    TKeywordPlace p;
    p.Settings = "<tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>";
    p.SheetRels = "<Relationship Id=\"rId1\" Type=\"" + std::string(KeywordRel) +
                  "/table\" Target=\"../tables/table1.xml\"/>";
    p.Parts.emplace_back("xl/tables/table1.xml",
                         "<table xmlns=\"" + std::string(test::SettingsMain) + "\" id=\"1\" name=\"T1\" "
                         "displayName=\"T1\" ref=\"A1:B3\" tableType=\"" + tableType + "\" totalsRowShown=\"0\">"
                         "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"n\"/><tableColumn id=\"2\" "
                         "name=\"t\"/></tableColumns></table>");
    p.Parts.emplace_back("xl/tables/_rels/table1.xml.rels",
                         test::Relationships("<Relationship Id=\"rId1\" Type=\"" + std::string(KeywordRel) +
                                             "/queryTable\" Target=\"../queryTables/queryTable1.xml\"/>"));
    // This part must stay the last one and its text must end in "/>":
    // NamesInAKeptQueryTableAreChecked takes it with Parts.back() and replaces those two
    // characters to add children.
    p.Parts.emplace_back("xl/queryTables/queryTable1.xml",
                         "<queryTable xmlns=\"" + std::string(test::SettingsMain) + "\" name=\"q\" connectionId=\"1\" "
                         "autoFormatId=\"16\" applyNumberFormats=\"0\" applyBorderFormats=\"0\" applyFontFormats=\"0\" "
                         "applyPatternFormats=\"0\" applyAlignmentFormats=\"0\" applyWidthHeightFormats=\"0\"/>");
    return p;
}

// Maps a key such as "Pane.state", as used in the data file, to the function that places a value
// of that attribute. The map is built once and returned by reference, so iterators from separate
// calls belong to the same map and may be compared.
const std::map<std::string, std::function<TKeywordPlace(const std::string&)>>& KeywordPlaces() {
    static const std::map<std::string, std::function<TKeywordPlace(const std::string&)>> places = {
        {"DataValidation.type", [](const std::string& v) { return Validation("type", v); }},
        {"DataValidation.errorStyle", [](const std::string& v) { return Validation("errorStyle", v); }},
        {"DataValidation.imeMode", [](const std::string& v) { return Validation("imeMode", v); }},
        {"DataValidation.operator", [](const std::string& v) { return Validation("operator", v); }},
        {"Rule.type", [](const std::string& v) { return Rule(v); }},
        // The text comparisons are the operators of the text rules, whose type says the comparison.
        {"Rule.operator",
         [](const std::string& v) {
             // Translates the operator into the rule type that goes with it. The names are not
             // always equal: the operator "notContains" belongs to the type "notContainsText".
             static const std::map<std::string, std::string> text = {{"containsText", "containsText"},
                                                                     {"notContains", "notContainsText"},
                                                                     {"beginsWith", "beginsWith"},
                                                                     {"endsWith", "endsWith"}};
             const auto t = text.find(v);
             // An operator that is no text comparison, a made-up one included, is tried on a
             // cellIs rule.
             return Rule(t == text.end() ? "cellIs" : t->second, Quoted("operator", v));
         }},
        {"Rule.timePeriod", [](const std::string& v) { return Rule("timePeriod", Quoted("timePeriod", v)); }},
        {"IconSet.iconSet",
         [](const std::string& v) {
             TKeywordPlace p = Rule("iconSet");
             // Rule writes the element without attributes, so the nine characters of "<iconSet>"
             // are exchanged for a tag with one. The angle bracket in the search text keeps it
             // from matching type="iconSet", which comes earlier.
             p.Settings.replace(p.Settings.find("<iconSet>"), 9, "<iconSet iconSet=\"" + v + "\">");
             return p;
         }},
        {"DataBar.direction", [](const std::string& v) { return ExtensionDataBar(Quoted("direction", v)); }},
        {"DataBar.axisPosition", [](const std::string& v) { return ExtensionDataBar(Quoted("axisPosition", v)); }},
        {"Pane.activePane",
         [](const std::string& v) {
             return TKeywordPlace{"<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"1\" ySplit=\"1\" "
                                  "topLeftCell=\"B2\" activePane=\"" + v + "\" state=\"frozen\"/></sheetView></sheetViews>"};
         }},
        {"Pane.state",
         [](const std::string& v) {
             return TKeywordPlace{"<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"1\" ySplit=\"1\" "
                                  "topLeftCell=\"B2\" activePane=\"bottomRight\" state=\"" + v +
                                  "\"/></sheetView></sheetViews>"};
         }},
        {"SheetView.view",
         [](const std::string& v) {
             return TKeywordPlace{"<sheetViews><sheetView view=\"" + v + "\" workbookViewId=\"0\"/></sheetViews>"};
         }},
        {"PrintPageSetup.orientation", [](const std::string& v) { return TKeywordPlace{"<pageSetup" + Quoted("orientation", v) + "/>"}; }},
        {"PrintPageSetup.cellComments", [](const std::string& v) { return TKeywordPlace{"<pageSetup" + Quoted("cellComments", v) + "/>"}; }},
        {"PrintPageSetup.errors", [](const std::string& v) { return TKeywordPlace{"<pageSetup" + Quoted("errors", v) + "/>"}; }},
        {"Table.tableType", [](const std::string& v) { return Table(v); }},
        {"CalcProperties.calcMode",
         [](const std::string& v) { return TKeywordPlace{"", "<calcPr calcId=\"191029\"" + Quoted("calcMode", v) + "/>"}; }},
        {"TwoCellAnchor.editAs", [](const std::string& v) { return Drawing(v, "minor"); }},
        {"FontReference.idx", [](const std::string& v) { return Drawing("oneCell", v); }},
    };
    return places;
}

// The messages of the reports of a load of the package the place makes.
std::vector<std::string> ReportsOfKeyword(const TKeywordPlace& p) {
    // Filled by the handler during the load, and by the catch block if the load is refused.
    std::vector<std::string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(test::U8(e.Message())); };
    try {
        TLoadedPackage loaded(test::SettingsPackageWith(p.Settings, p.Parts, p.Workbook, p.SheetRels));
    } catch (const std::exception& e) {
        // A refusal is turned into a report, so the caller needs one check for both: a listed
        // keyword must give an empty list, while for a made-up one either outcome counts as told.
        reports.push_back(std::string("refused: ") + e.what());
    }
    // Reached after a refusal too, because the exception ends in the catch block. The handler must
    // not outlive the vector it writes to.
    TabuloTrace::OnError = nullptr;
    return reports;
}

} // namespace

// Every value the schema lists for an attribute read as one of a list of keywords, its default
// included, reads without a report (tests/data/XlsxLoad/keyword-values.tsv lists them, from
// openpyxl's descriptors); a value outside the list is told, which shows that each place reaches
// its reader.
TEST(XlsxWorksheetSettings, EveryKeywordTheSchemaListsReadsWithoutAReport) {
    // A line of the file holds a key, a tab and then the values separated by spaces.
    std::ifstream tsv(test::DataDir() / "XlsxLoad" / "keyword-values.tsv");
    ASSERT_TRUE(tsv) << "keyword-values.tsv";
    std::set<std::string> seen;
    for (std::string line; std::getline(tsv, line);) {
        // Empty lines and lines starting with "#" carry no data.
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        const std::string key = line.substr(0, tab);
        const auto place = KeywordPlaces().find(key);
        // A key without a function to place it ends the test at once, so a line added to the file
        // cannot go unnoticed.
        ASSERT_NE(place, KeywordPlaces().end()) << key;
        seen.insert(key);
        std::istringstream values(line.substr(tab + 1));
        for (std::string v; values >> v;) {
            // Each value is loaded in a package of its own, so a failure names the single value
            // that caused it.
            const std::vector<std::string> reports = ReportsOfKeyword(place->second(v));
            EXPECT_TRUE(reports.empty()) << key << "=\"" << v << "\": " << (reports.empty() ? "" : reports[0]);
        }
        // The counterpart of the loop above. Without it, a place whose attribute never reached a
        // reader would pass for each value, simply because nothing was read.
        EXPECT_FALSE(ReportsOfKeyword(place->second("bogus")).empty()) << key;
    }
    // Each key read is known to be in the map, so equal sizes mean that each place also had a line
    // in the file. Being a set, seen counts a repeated key once.
    EXPECT_EQ(seen.size(), KeywordPlaces().size());
}

// A hyperlink whose relationship is lost goes alone, told once where its id is named; the sheet's
// internal links, which need no relationship, stay. Reports of no class of their own carry the
// part, line and column of what they tell of in their fields too.
TEST(XlsxWorksheetSettings, ALostLinkCostsItselfAndReportsArePlaced) {
    // The text of a report and its place, copied out of the error object into plain values.
    struct TReport {
        std::string Message, Part;
        int64_t Line, Column;
    };
    // Loads a package and adds its reports to the given list. The handler is cleared before
    // returning, so the caller's list is not written to afterwards.
    const auto load = [](const std::string& settings, const std::string& rels, std::vector<TReport>& reports) {
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) {
            std::string part = test::U8(e.PlacePart());
            int64_t line = e.PlaceLine(), column = e.PlaceColumn();
            // This error class keeps the part, line and column in fields of its own, so they are
            // taken from there and replace the general ones read above.
            if (const auto* m = dynamic_cast<const TXlsxMissingPartError*>(&e)) {
                part = test::U8(m->PartName);
                line = m->Line;
                column = m->Column;
            }
            reports.push_back({test::U8(e.Message()), part, line, column});
        };
        // Held by pointer, so the package can be returned without its members leaving the
        // addresses that the load was given.
        auto p = std::make_unique<TLoadedPackage>(test::SettingsPackage(settings, rels));
        TabuloTrace::OnError = nullptr;
        return p;
    };
    std::vector<TReport> reports;
    // Three links are written, and only rId1 has a relationship: the link at A1 names rId9, which
    // leads nowhere.
    auto links = load("<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId9\"/><hyperlink ref=\"B1\" location=\"Sheet1!C3\" "
                      "display=\"in\"/><hyperlink ref=\"C1\" r:id=\"rId1\"/></hyperlinks>",
                      test::LinkRelationship("rId1", "https://example.com/x"), reports);
    THLinkList& l = *links->Sheet().HyperLinks;
    // The lost link leaves no gap: B1 moves to index 0 and C1 to index 1.
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.GetItem(0).TextMark, u"Sheet1!C3");
    EXPECT_EQ(l.GetItem(1).Text, u"https://example.com/x");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].Message.find("names the relationship \"rId9\""), std::string::npos) << reports[0].Message;
    // The place is that of the sheet, where the id is named, and not that of the relationships
    // part, where the entry is missing.
    EXPECT_EQ(reports[0].Part, "/xl/worksheets/sheet1.xml");
    EXPECT_EQ(reports[0].Line, 1);
    EXPECT_GT(reports[0].Column, 0);

    // A value that cannot be used and an element left out: each placed at its start tag.
    const struct {
        const char* Settings;
        const char* Told;
        const char* Tag;
    } placed[] = {
        {"<pageSetup orientation=\"sideways\"/>", "<pageSetup orientation>", "<pageSetup "},
        {"<hyperlinks><hyperlink ref=\"not a range\" location=\"x\"/></hyperlinks>", "without a valid range",
         "<hyperlink ref=\"not"},
        {"<protectedRanges><protectedRange name=\"p\" sqref=\"\"/></protectedRanges>", "without cells",
         "<protectedRange "},
    };
    for (const auto& c : placed) {
        SCOPED_TRACE(c.Settings);
        std::vector<TReport> told;
        // The returned package is dropped at once, as only the reports matter here.
        load(c.Settings, "", told);
        // Searches for the report by its text, so others from the same load do not matter, nor
        // does their order.
        const auto it = std::find_if(told.begin(), told.end(),
                                     [&](const TReport& r) { return r.Message.find(c.Told) != std::string::npos; });
        ASSERT_NE(it, told.end());
        EXPECT_EQ(it->Part, "/xl/worksheets/sheet1.xml");
        EXPECT_EQ(it->Line, 1);
        // The column of the tag in the sheet part as SettingsPackage writes it.
        const std::string sheet = std::string("<worksheet xmlns=\"") + test::SettingsMain + "\" xmlns:r=\"" +
                                  test::SettingsRel + "\"><sheetData/>" + c.Settings;
        // The column counts from 1 and find from 0. The sheet text is plain ASCII, so characters
        // and bytes give the same number.
        EXPECT_EQ(it->Column, static_cast<int64_t>(sheet.find(c.Tag) + 1));
    }
}

// A damaged reference to another part is told as damage of the part whose bytes hold it, with its
// place: not only as the part it led to, which nothing reads any more.
TEST(XlsxWorksheetSettings, DamagedReferencesNameThePartTheyStandIn) {
    const std::string drawingNs = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
    const std::string mainNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
    const std::string relNs = test::SettingsRel;
    // Wraps an object in a complete two-cell anchor and declares the prefixes that the object
    // uses, so the only damage is in the piece passed in.
    const auto drawing = [&](const std::string& inner) {
        return "<xdr:wsDr xmlns:xdr=\"" + drawingNs + "\" xmlns:a=\"" + mainNs + "\" xmlns:r=\"" + relNs +
               "\"><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
               "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff>"
               "<xdr:row>5</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>" + inner +
               "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
    };
    // The chart's id is written as r:Xd, which is well-formed XML but not the attribute that leads
    // to a chart. The damage is therefore in the drawing's own bytes.
    const std::string chartFrame =
        "<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/><xdr:cNvGraphicFramePr/>"
        "</xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic>"
        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
        "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:Xd=\"rId1\"/></a:graphicData>"
        "</a:graphic></xdr:graphicFrame>";
    // This reference is intact; the damage for the picture case lies in the relationship, whose
    // target imagX.png is not a part of the package.
    const std::string picture =
        "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"2\" name=\"Picture 1\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>"
        "<a:blip r:embed=\"rId1\"/></xdr:blipFill><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr></xdr:pic>";
    // The relationships from the sheet are sound, so the drawing and table parts can be found.
    // What is broken is the place that names them or what stands inside them.
    const std::string drawingRel = "<Relationship Id=\"rId6\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                                   "2006/relationships/drawing\" Target=\"../drawings/drawing1.xml\"/>";
    const std::string tableRel = "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                                 "2006/relationships/table\" Target=\"../tables/table1.xml\"/>";
    const std::string table = std::string("<table xmlns=\"") + test::SettingsMain +
                              "\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:A2\"><tableColumns count=\"1\">"
                              "<tableColumn id=\"1\" name=\"a\"/></tableColumns></table>";
    // No relationships part goes with this link, and its r:Xd means that the required r:id is
    // absent, which is what the report has to say.
    const std::string book = std::string("<externalLink xmlns=\"") + test::SettingsMain + "\" xmlns:r=\"" + relNs +
                             "\"><externalBook r:Xd=\"rId1\"><sheetNames><sheetName val=\"S\"/></sheetNames>"
                             "</externalBook></externalLink>";
    struct TCase {
        std::string Settings, SheetRels;
        std::vector<test::TTestEntry> Parts;
        // Both texts must appear in the same message. For the picture the named part is the
        // drawing's relationships file, since the wrong target is written there and not in the
        // drawing.
        const char* Part;  // the part a report names, in its text
        const char* Says;
    };
    const TCase cases[] = {
        {"<tableParts count=\"1\"><XablePart r:id=\"rId5\"/></tableParts>", tableRel,
         {{"xl/tables/table1.xml", table}}, "/xl/worksheets/sheet1.xml", "<XablePart>"},
        {"<tableParts count=\"1\"><tablePart r:Xd=\"rId5\"/></tableParts>", tableRel,
         {{"xl/tables/table1.xml", table}}, "/xl/worksheets/sheet1.xml", "r:Xd"},
        {"<drawing r:id=\"rId6\"/>", drawingRel, {{"xl/drawings/drawing1.xml", drawing(chartFrame)}},
         "/xl/drawings/drawing1.xml", "r:Xd"},
        {"<drawing r:id=\"rId6\"/>", drawingRel,
         {{"xl/drawings/drawing1.xml", drawing(picture)},
          {"xl/drawings/_rels/drawing1.xml.rels",
           test::Relationships("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                               "2006/relationships/image\" Target=\"../media/imagX.png\"/>")}},
         "xl/drawings/_rels/drawing1.xml.rels", "leads to the part /xl/media/imagX.png"},
        {"", "", {{"xl/externalLinks/externalLink1.xml", book}}, "/xl/externalLinks/externalLink1.xml", "r:id"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Says);
        std::vector<std::string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(test::U8(e.Message())); };
        // Empty settings mark the external link case. It is the only one that needs a reference in
        // the workbook XML; in the others such a reference would lead to a link part that the
        // package does not hold.
        const bool link = c.Settings.empty();
        TLoadedPackage p(test::SettingsPackageWith(
            c.Settings, c.Parts,
            link ? "<externalReferences><externalReference r:id=\"rId11\"/></externalReferences>" : "",
            c.SheetRels));
        TabuloTrace::OnError = nullptr;
        // Any report may match, because one damaged reference can cause further reports, for
        // instance about the part it no longer leads to.
        EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [&](const std::string& r) {
            return r.find(c.Part) != std::string::npos && r.find(c.Says) != std::string::npos;
        })) << (reports.empty() ? std::string("no report") : reports[0]);
    }
}

// A query table is kept as its text, and its names are checked all the same: a changed name in it
// is told once per kind, with the count, the part and the place of the first. So is a tag whose
// "<" was changed, text where the part holds elements alone.
TEST(XlsxWorksheetSettings, NamesInAKeptQueryTableAreChecked) {
    // Builds a query table with two fields and returns the reports of its load. The attribute name
    // is used in both fields, while start replaces the "<" of the first field only.
    auto withFields = [](const std::string& attribute, const std::string& start = "<") {
        TKeywordPlace p = Table("queryTable");
        std::string& xml = p.Parts.back().Content;
        // The part ends in an empty-element tag. Its last two characters, "/>", are cut off and
        // replaced by ">", the children and a closing tag, which is why Table has to keep that
        // ending.
        xml.replace(xml.size() - 2, 2, "><queryTableRefresh nextId=\"3\"><queryTableFields count=\"2\">" + start +
                                       "queryTableField id=\"1\" name=\"n\" " + attribute + "=\"1\"/><queryTableField "
                                       "id=\"2\" name=\"t\" " + attribute + "=\"2\"/></queryTableFields>"
                                       "</queryTableRefresh></queryTable>");
        return ReportsOfKeyword(p);
    };
    // With "X" for "<", the first field turns into plain text up to the next tag. The part stays
    // well-formed, so only the check for text between elements can notice it.
    const std::vector<std::string> text = withFields("tableColumnId", "X");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_NE(text[0].find("The part /xl/queryTables/queryTable1.xml holds text between elements at line 1, column "),
              std::string::npos)
        << text[0];
    // The control case: with the right name and intact tags there is no report, so the reports in
    // the other two cases come from the change made.
    EXPECT_EQ(withFields("tableColumnId"), std::vector<std::string>{});
    // The same wrong name stands in both fields. One report is expected with a count of 2, placed
    // at the first of them.
    const std::vector<std::string> told = withFields("tableColXmnId");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("The part /xl/queryTables/queryTable1.xml holds 2 attributes whose name the format does "
                           "not give where they stand, the first tableColXmnId of <queryTableField> at line 1, column "),
              std::string::npos)
        << told[0];
}
