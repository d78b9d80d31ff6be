// Merged cells, hyperlinks and protection through the workbook file.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Source/XlsAdapter/Model/MergedCells.h"
#include "Source/XlsAdapter/Model/SheetProtection.h"
#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Checks merged cells, hyperlinks, password verifiers and protected ranges through the public
// calls of TXlsFile. Each test gets its own fixture object, so SetUp builds a one-sheet workbook
// in Xls again and nothing carries over from one test to the next. Inside a test the steps do
// build on each other: later expectations count on the merges, links or ranges left by earlier
// lines, so their order matters.
class SheetFacetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TBuiltWorkbook b(Xls);
        b.AddSheet(u"One");
        b.Adopt();
    }
    std::vector<TXlsCellRange> Merged() {
        // The cursor starts at 0 and is moved on by NextMergedRange itself; the walk ends at the
        // first range without a value.
        std::vector<TXlsCellRange> out;
        int32_t i = 0;
        for (TXlsCellRange r = Xls.NextMergedRange(i); r.HasValue; r = Xls.NextMergedRange(i)) out.push_back(r);
        return out;
    }
    TXlsFile Xls;
};

std::string Text(const TXlsCellRange& r) {
    return std::to_string(r.Top) + "," + std::to_string(r.Left) + "," + std::to_string(r.Bottom) + "," +
           std::to_string(r.Right);
}

// A cell outside any block answers with itself as a one-cell range, and corners given in reverse,
// as 5,5 to 2,2, come back in order.
TEST_F(SheetFacetsTest, MergedCells) {
    EXPECT_EQ(Text(Xls.GetCellMergedRange(3, 4)), "3,4,3,4");
    Xls.MergeCells(5, 5, 2, 2);
    EXPECT_EQ(Text(Xls.GetCellMergedRange(3, 4)), "2,2,5,5");
    // A range that meets two blocks absorbs both, and what they reach.
    Xls.MergeCells(10, 1, 12, 2);
    // The new range touches only the block 2,2,5,5 directly. Joined, they span 2,2,11,5, which now
    // reaches 10,1,12,2 at column 2, so the result grows to 2,1,12,5.
    Xls.MergeCells(4, 4, 11, 4);
    ASSERT_EQ(Merged().size(), 1u);
    EXPECT_EQ(Text(Xls.GetMergedRangeByIndex(1)), "2,1,12,5");
    // Unmerging needs the exact bounds.
    Xls.UnmergeCells(2, 1, 12, 4);
    EXPECT_EQ(Merged().size(), 1u);
    // Exact bounds may still be given from opposite corners: 12,5 to 2,1 names the same block.
    Xls.UnmergeCells(12, 5, 2, 1);
    EXPECT_TRUE(Merged().empty());
    Xls.MergeCells(1, 1, 2, 2);
    Xls.MergeCells(1, 5, 3, 6);
    // The block 1,1,2,2 lies wholly in the range, while 1,5,3,6 sticks out at column 6. With 1 as
    // the last argument only one block goes; with 0 an overlap is enough and the other goes too.
    Xls.UnmergeAllInRange(1, 1, 3, 5, 1);
    EXPECT_EQ(Merged().size(), 1u);
    Xls.UnmergeAllInRange(1, 1, 3, 5, 0);
    EXPECT_TRUE(Merged().empty());
    // An index into an empty list raises a different error from an index past the end of a list
    // that has entries.
    EXPECT_EQ(RaisedError([&] { Xls.GetMergedRangeByIndex(1); }), "core 6");
    Xls.MergeCells(1, 1, 2, 2);
    EXPECT_EQ(RaisedError([&] { Xls.GetMergedRangeByIndex(2); }), "core 5");
    EXPECT_EQ(RaisedError([&] { Xls.MergeCells(0, 1, 2, 2); }), "core 3");
    EXPECT_EQ(RaisedError([&] { Xls.GetCellMergedRange(1, 16385); }), "core 4");
}

TEST_F(SheetFacetsTest, HyperLinksCoverMergedBlocks) {
    Xls.MergeCells(2, 2, 4, 3);
    Xls.MergeCells(8, 8, 9, 9);
    const THyperLink link = THyperLink::Create(hlUrl, u"https://example.org/", u"site", u"", u"top", u"tip");
    // The link is asked for on one cell inside the block 2,2,4,3 and ends up covering the whole
    // block.
    EXPECT_EQ(Xls.AddHyperLink(TXlsCellRange::Create(3, 3, 3, 3), link), 0);
    EXPECT_EQ(Text(Xls.GetHyperLinkCellRange(1)), "2,2,4,3");
    EXPECT_EQ(Xls.GetHyperLink(1), link);
    // Setting the range keeps it as given, even though it cuts the block 2,2,4,3 at column 3; it
    // is not widened to column 2.
    Xls.SetHyperLinkCellRange(1, TXlsCellRange::Create(1, 3, 9, 9));
    EXPECT_EQ(Text(Xls.GetHyperLinkCellRange(1)), "1,3,9,9");
    THyperLink other = link;
    other.Description = u"other";
    Xls.SetHyperLink(1, other);
    EXPECT_EQ(Xls.GetHyperLink(1).Description, u"other");
    EXPECT_EQ(Text(Xls.GetHyperLinkCellRange(1)), "1,3,9,9");
    int visits = 0;
    // With 0 the link is visited because its range overlaps the one cell asked for. With 1 it is
    // not, as 1,3,9,9 does not fit inside that cell, so the count stays at 1.
    Xls.LoopHyperLinks(TXlsCellRange::Create(5, 5, 5, 5), 0, [&](const THyperLink& l, const TXlsCellRange& r) {
        ++visits;
        EXPECT_EQ(l.Description, u"other");
        EXPECT_EQ(Text(r), "1,3,9,9");
    });
    Xls.LoopHyperLinks(TXlsCellRange::Create(5, 5, 5, 5), 1, [&](const THyperLink&, const TXlsCellRange&) { ++visits; });
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(RaisedError([&] { Xls.GetHyperLink(2); }), "core 5");
    Xls.DeleteHyperLink(1);
    EXPECT_EQ(RaisedError([&] { Xls.GetHyperLink(1); }), "core 6");
}

// Every cell of every merged range of the corpus answers that range.
TEST(MergedCells, EveryCellOfTheCorpusRanges) {
    TABULO_REQUIRE_CORPUS();
    int64_t ranges = 0, cells = 0;
    for (const auto& path : CorpusXlsFiles()) {
        TXlsFile xls;
        try {
            xls.Open(path);
        } catch (const std::exception&) {
            continue; // encrypted without its password, or refused: the open tests cover those
        }
        for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
            xls.SetActiveSheet(s);
            int32_t i = 0;
            for (TXlsCellRange r = xls.NextMergedRange(i); r.HasValue; r = xls.NextMergedRange(i)) {
                ++ranges;
                // Whole rows or columns: their corners and edges stand for the cells between.
                const int32_t rowStep = r.Bottom - r.Top > 200 ? (r.Bottom - r.Top) / 100 : 1;
                // A block over 256 columns has a difference of 255, which gives a step of 2;
                // smaller blocks are checked cell by cell.
                const int32_t colStep = r.Right - r.Left > 200 ? (r.Right - r.Left) / 100 : 1;
                for (int32_t row = r.Top; row <= r.Bottom; row += rowStep)
                    for (int32_t col = r.Left; col <= r.Right; col += colStep) {
                        ++cells;
                        ASSERT_EQ(Text(xls.GetCellMergedRange(row, col)), Text(r)) << path << " " << row << "," << col;
                    }
                // The steps can jump over the last row or column: from column 1 in steps of 2 the
                // loop ends at 255 and misses 256. The far corner is therefore checked separately.
                ASSERT_EQ(Text(xls.GetCellMergedRange(r.Bottom, r.Right)), Text(r)) << path;
            }
        }
    }
    // Keeps the test from passing when hardly any file could be opened and the loops had nothing
    // to compare.
    EXPECT_GT(ranges, 100);
    RecordProperty("merged_ranges", static_cast<int>(ranges));
    RecordProperty("cells", static_cast<int>(cells));
}

// ---- protection ----

struct TVerifiers {
    std::u16string Password;
    // Verifiers are kept as text, in the form VerifierText gives, so they compare directly as
    // strings.
    std::string Sheet, Modify, Workbook;
};

// tests/data/WorkbookFile/poi-verifiers.tsv: what Apache POI stores for each password (made by
// tools/oracles/compare-doc-properties.py --verifiers).
std::vector<TVerifiers> PoiVerifiers() {
    // A file that cannot be opened yields an empty list, which the caller's minimum count turns
    // into a failure. Columns are password, sheet, modify and workbook; a missing column reads as
    // empty text.
    std::ifstream in(DataDir() / "WorkbookFile" / "poi-verifiers.tsv");
    std::vector<TVerifiers> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        std::string p, a, b, c;
        std::getline(ss, p, '\t');
        std::getline(ss, a, '\t');
        std::getline(ss, b, '\t');
        std::getline(ss, c, '\t');
        out.push_back({U16(p), a, b, c});
    }
    return out;
}

TEST_F(SheetFacetsTest, PasswordVerifiersAsPoiStoresThem) {
    const std::vector<TVerifiers> cases = PoiVerifiers();
    ASSERT_GE(cases.size(), 8u);
    TSheetProtectionOptions options;
    options.Contents = true;
    TWorkbookProtectionOptions book;
    book.Structure = true;
    for (const TVerifiers& c : cases) {
        // POI adds the bytes of characters above 127 sign-extended (Java's signed byte), which sets
        // the verifier's high bits; the documented algorithm, and this library, add them as they are.
        bool ascii = true;
        for (char16_t ch : c.Password) ascii = ascii && ch < 0x80;
        if (!ascii) continue;
        // Every pass replaces the passwords of the one before, so the verifiers have to be read
        // back within the same pass.
        Xls.SetSheetPassword(c.Password, options);
        Xls.SetWorkbookPassword(c.Password, book);
        Xls.SetSharedWorkbookPassword(c.Password, TSharedWorkbookProtectionOptions{true});
        Xls.SetModifyPassword(c.Password, true, u"me");
        TWorkbookGlobals& g = Xls.Workbook().Globals();
        const TSheet& sheet = *Xls.Workbook().Sheets().GetSheet(0);
        EXPECT_EQ(U8(VerifierText(sheet.Protection->Password->GetVerifier())), c.Sheet) << U8(c.Password);
        EXPECT_EQ(U8(VerifierText(g.FileEncryption.FileSharing->GetVerifier())), c.Modify) << U8(c.Password);
        EXPECT_EQ(U8(VerifierText(g.Protection.Password->GetVerifier())), c.Workbook) << U8(c.Password);
        // The shared workbook password is held in a record of its own but must give the same
        // verifier as the workbook password.
        EXPECT_EQ(U8(VerifierText(g.Protection.Prot4RevPass->GetWord(0))), c.Workbook) << U8(c.Password);
    }
    // These checks read the state left by the last password set in the loop. Only Structure was
    // asked for, so window protection stays off.
    TWorkbookGlobals& g = Xls.Workbook().Globals();
    EXPECT_TRUE(g.Protection.Protect->IsProtected());
    EXPECT_FALSE(g.Protection.WindowProtect->IsProtected());
    EXPECT_TRUE(g.Protection.Prot4Rev->IsProtected());
    EXPECT_TRUE(Xls.Workbook().Sheets().GetSheet(0)->GetProtectionOptions().Contents);
    EXPECT_TRUE(g.FileEncryption.WriteProt && g.FileEncryption.FileSharing->GetReadOnlyRecommended());
    EXPECT_EQ(g.FileEncryption.FileSharing->GetUserName(), u"me");
    // No password: the reservation and the recommendation go.
    Xls.SetModifyPassword(std::nullopt, true, u"me");
    // Both records must be gone, although the call still passed true for the recommendation.
    EXPECT_FALSE(g.FileEncryption.WriteProt || g.FileEncryption.FileSharing);
}

TEST_F(SheetFacetsTest, ProtectedRanges) {
    TProtectedRange r;
    r.Name = u"Edit area";
    r.SetRanges({TXlsCellRange::Create(1, 1, 2, 3)});
    Xls.AddProtectedRange(r);
    EXPECT_EQ(Xls.ProtectedRangeCount(), 1);
    EXPECT_EQ(Text(Xls.GetProtectedRange(1).Ranges.at(0)), "1,1,2,3");
    TProtectedRange bad = r;
    bad.Name = u"EDIT AREA";
    // Names that differ only in case count as duplicates.
    EXPECT_EQ(RaisedError([&] { Xls.AddProtectedRange(bad); }), "core 171");
    bad.Name = u"";
    EXPECT_EQ(RaisedError([&] { Xls.AddProtectedRange(bad); }), "core 169");
    // One name starts with a digit, one reads as a cell reference and one holds a hyphen; all
    // three give the same error.
    for (const char16_t* name : {u"1abc", u"A1", u"a-b"}) {
        bad.Name = name;
        EXPECT_EQ(RaisedError([&] { Xls.AddProtectedRange(bad); }), "core 172") << U8(name);
    }
    // Index 2 is past the end because none of the refused ranges was added.
    EXPECT_EQ(RaisedError([&] { Xls.GetProtectedRange(2); }), "core 5");
    Xls.DeleteProtectedRange(1);
    EXPECT_EQ(Xls.ProtectedRangeCount(), 0);
    // Deleting the range freed its name, so the same one can be added again.
    Xls.AddProtectedRange(r);
    Xls.ClearProtectedRanges();
    EXPECT_EQ(Xls.ProtectedRangeCount(), 0);
}

} // namespace
