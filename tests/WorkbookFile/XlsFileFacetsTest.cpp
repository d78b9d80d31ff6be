// The workbook file's facets over sheets: properties, rows and columns with outlines, cell
// formats and styles, the palette, selection and panes; on built models and on the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Fixture for tests on small built workbooks. Xls starts with nothing loaded, so a test that never
// calls Build sees the state before any open. A test that wants cells or flags in place assigns
// Setup first and calls Build afterwards.
class XlsFileFacetsTest : public ::testing::Test {
protected:
    // Setup runs after the sheets exist and before Xls adopts the model, so it can reach Sheet(1)
    // up to Sheet(sheets) but must not count on Xls holding the workbook yet.
    void Build(int32_t sheets = 2) {
        TBuiltWorkbook b(Xls);
        for (int32_t i = 1; i <= sheets; ++i) b.AddSheet(u"Sheet" + U16(std::to_string(i)));
        Setup(b);
        b.Adopt(0);
    }
    // The default does nothing, so Build can call it without a check; an empty std::function would
    // throw there.
    std::function<void(TBuiltWorkbook&)> Setup = [](TBuiltWorkbook&) {};
    TXlsFile Xls;
};

// Every workbook of the corpus that opens without a password.
template <class F>
void ForEachCorpusWorkbook(F&& f) {
    // The directory iterator gives files in no fixed order, so a callback must not depend on which
    // workbook comes first.
    for (const char* folder : {"excel/files", "formats/files"}) {
        for (const auto& e : std::filesystem::directory_iterator(CorpusDir() / folder)) {
            const auto ext = e.path().extension();
            // The comparison is case-sensitive: a file ending in ".XLS" is passed over.
            if (ext != ".xls" && ext != ".xlsx" && ext != ".xlsm") continue;
            // A fresh object for each workbook keeps the changes a callback makes from reaching
            // the next file.
            TXlsFile file;
            try {
                file.Open(e.path());
            } catch (const std::exception&) {
                // A failed open skips the file whatever the std::exception was. The callback runs
                // outside the try, so what it throws still reaches the test.
                continue;
            }
            f(file, e.path().filename().string());
        }
    }
}

TEST_F(XlsFileFacetsTest, PropertiesBeforeAnyOpen) {
    EXPECT_EQ(Xls.ActiveSheet(), 0);
    EXPECT_FALSE(Xls.HideZeroValues());
    const std::vector<std::function<void()>> needFile = {
        [&] { Xls.GetSheetZoom(); },          [&] { Xls.GetShowGridLines(); },
        [&] { Xls.GetSheetCodeName(); },      [&] { Xls.GetSheetTabColor(); },
        [&] { Xls.GetDefaultRowHeight(); },   [&] { Xls.GetOutlineSummaryRowsBelowDetail(); },
        [&] { Xls.GetWriteAccessUserName(); }, [&] { Xls.GetCalcMode(); },
        [&] { Xls.GetBookBool(); },           [&] { Xls.GetSelectedCells(); },
        [&] { Xls.GetFrozenPanes(); },        [&] { Xls.GetRowHeight(1); },
        [&] { Xls.GetColWidth(1); },          [&] { Xls.SetPaletteColor(9, TUIColor::FromRgb(1, 2, 3)); },
        // The setters the workbook interface leaves unchecked refuse alike without a sheet.
        [&] { Xls.SetHideZeroValues(true); }, [&] { Xls.SetDefaultRowHeightAutomatic(false); },
        [&] { Xls.SetDefaultRowsHidden(true); }, [&] { Xls.SetSheetView(TSheetView{}); },
    };
    // The index in the failure message counts the calls in list order from 0, so 13 is
    // SetPaletteColor. New entries shift the numbers after them.
    for (size_t i = 0; i < needFile.size(); ++i) EXPECT_EQ(RaisedError(needFile[i]), "core 2") << i;
    // The scaling needs no workbook: 99 is refused for its value with core 5, not core 2, and the
    // old 100 stays in force.
    EXPECT_EQ(RaisedError([&] { Xls.SetScreenScaling(99); }), "core 5");
    EXPECT_EQ(Xls.GetScreenScaling(), 100);
    // An unsuitable factor raises nothing here: 2.0 reads back as 1.0, while 1.5 is kept as given.
    Xls.SetSizeFactorFirst(2.0);
    EXPECT_EQ(Xls.GetSizeFactorFirst(), 1.0);
    Xls.SetSizeFactorFirst(1.5);
    EXPECT_EQ(Xls.GetSizeFactorFirst(), 1.5);
}

TEST_F(XlsFileFacetsTest, WorkbookWindowOptionsWithoutWindowRecordReadZero) {
    Build();
    // The records are removed from the model after the build, so the getter has no first window to
    // read and must fall back to 0.
    Xls.Workbook().Globals().Windows.clear();
    EXPECT_EQ(Xls.GetWorkbookWindowOptions(), 0);
}

TEST_F(XlsFileFacetsTest, RecalculationIsStoredNotPretended) {
    // Just the prefix is compared, which tells the kind of error and leaves the wording of the
    // message free.
    EXPECT_EQ(RaisedError([&] { Xls.SetRecalcMode(3); }).substr(0, 6), "other:");
    Xls.SetRecalcMode(1);
    Build();
    // The same value 1 was accepted two lines earlier, so the refusal comes from the loaded
    // workbook and not from the mode.
    EXPECT_EQ(RaisedError([&] { Xls.SetRecalcMode(1); }), "core 59");
    Xls.SetNeedsRecalc(true);
    EXPECT_TRUE(Xls.GetNeedsRecalc());
    // Unlike the mode, the version option stays writable once a workbook is loaded.
    EXPECT_EQ(Xls.GetRecalcVersionOption(), 0);
    Xls.SetRecalcVersionOption(-7);
    EXPECT_EQ(Xls.GetRecalcVersionOption(), -7);
}

TEST_F(XlsFileFacetsTest, ZerosShowAsTheirOwnSheetSays) {
    // Both sheets hold a 0 in their first cell, and sheet 2 alone hides zeros, so the two texts
    // can differ through that flag alone.
    Setup = [](TBuiltWorkbook& b) {
        b.Number(1, 1, 1, 0);
        b.Number(2, 1, 1, 0);
        b.Sheet(2).Window->Window2->SetHideZeros(true);
    };
    Build();
    // The first two checks need sheet 1 active: the empty text for sheet 2 then proves that the
    // flag is read from the sheet asked for.
    ASSERT_EQ(Xls.ActiveSheet(), 1);
    TUIColor color;
    int32_t xf;
    EXPECT_EQ(U8(Xls.GetStringFromCellOnSheet(1, 1, 1, color, xf).ToString()), "0");
    EXPECT_EQ(U8(Xls.GetStringFromCellOnSheet(2, 1, 1, color, xf).ToString()), "");
    // Now the other way round: sheet 2 hides zeros and is active, and sheet 1 must still show its
    // own.
    Xls.SetActiveSheet(2);
    EXPECT_EQ(U8(Xls.GetStringFromCellOnSheet(1, 1, 1, color, xf).ToString()), "0");
    EXPECT_TRUE(Xls.HideZeroValues());
}

TEST_F(XlsFileFacetsTest, SheetViewZoomCodeNameAndTabColor) {
    Build();
    EXPECT_EQ(Xls.GetSheetZoom(), 100);
    Xls.SetSheetZoom(150);
    EXPECT_EQ(Xls.GetSheetZoom(), 150);
    EXPECT_EQ(Xls.GetSheetView().NormalZoom, 150);
    TSheetView v;
    v.ViewType = SheetViewPageBreakPreview;
    // A zoom below the lowest one kept is raised, not refused: 5 comes back as 10.
    v.NormalZoom = 5;
    v.PageLayoutZoom = 90;
    Xls.SetSheetView(v);
    const TSheetView back = Xls.GetSheetView();
    EXPECT_EQ(back.ViewType, SheetViewPageBreakPreview);
    EXPECT_EQ(back.NormalZoom, 10);
    EXPECT_EQ(back.PageLayoutZoom, 90);
    // The sheet zoom follows the view in force. In page break preview it is 60, neither the normal
    // zoom of 10 nor the page layout zoom of 90.
    EXPECT_EQ(Xls.GetSheetZoom(), 60);
    Xls.SetSheetCodeName(u"Blatt1");
    EXPECT_EQ(Xls.GetSheetCodeName(), u"Blatt1");
    EXPECT_TRUE(Xls.GetSheetTabColor().IsAutomatic());
    // One colour of each kind (RGB, theme with a tint, palette index) goes through the same tab,
    // so each must also replace the kind stored before it.
    for (const TExcelColor& c : {TExcelColor::FromRGB(0x12, 0x34, 0x56), TExcelColor::FromTheme(5, -0.25),
                                 TExcelColor::FromIndex(10)}) {
        Xls.SetSheetTabColor(c);
        EXPECT_TRUE(Xls.GetSheetTabColor().Equals(c));
    }
    Xls.SetSheetTabColor(TExcelColor::AutomaticColor());
    EXPECT_TRUE(Xls.GetSheetTabColor().IsAutomatic());
}

// ---- rows and columns ----

TEST_F(XlsFileFacetsTest, RowsAndColumnsCases) {
    Setup = [](TBuiltWorkbook& b) {
        b.Number(1, 3, 2, 1);
        b.Number(1, 3, 5, 1);
        // Column blocks count from 0 while the facets count from 1: block 3 is column 4 with the
        // default width, and block 4 is column 5 with a width of 3000.
        b.Sheet(1).ColumnInfo->AddColInfo(std::make_unique<TColInfo>(3, true, 0, 0, TColInfo::DefaultWidth, 3));
        b.Sheet(1).ColumnInfo->AddColInfo(std::make_unique<TColInfo>(4, true, 2, 0, 3000, 4));
    };
    Build();
    // Cells without a ROW record: the walk has nothing to say.
    EXPECT_EQ(Xls.ColCountInRow(3), 2);
    EXPECT_EQ(Xls.ColFromIndexActive(3, 1), 0);
    TXlsFile& f = Xls;
    // Setting a height gives row 3 its record, and from here the walk sees its cells: entry 1 is
    // column 2 and entry 2 is column 5. An index past the last entry gives 0.
    f.SetRowHeight(3, 400);
    EXPECT_EQ(f.ColFromIndexActive(3, 2), 5);
    EXPECT_EQ(f.ColFromIndexActive(3, 3), 0);
    EXPECT_EQ(f.ColToIndexActive(3, 5), 2);
    // Column 3 holds no cell, so the answer is the index of the next entry to its right, column 5
    // at index 2.
    EXPECT_EQ(f.ColToIndexActive(3, 3), 2);
    EXPECT_EQ(f.GetRowHeight(3), 400);
    EXPECT_EQ(f.GetRowHeight(4), 255);
    // An explicit height switches automatic height off for the row; row 4, never touched, reads
    // the default of 255.
    EXPECT_FALSE(f.IsRowAutoHeight(3));
    // A block with the default marker reads the sheet's default width.
    EXPECT_EQ(f.GetColWidth(4), f.GetDefaultColWidth());
    EXPECT_EQ(f.GetColWidth(5), 3000);
    // Format -1 means no format of its own. On a row without a record it must not create one; on
    // row 3, which exists, it reads back as 0.
    f.SetRowFormat(7, -1, false);
    EXPECT_TRUE(f.IsEmptyRow(7));
    f.SetRowFormat(3, -1, false);
    EXPECT_EQ(f.GetRowFormat(3), 0);
    EXPECT_EQ(RaisedError([&] { f.SetRowOutlineLevelRange(1, 2, 8); }), "core 5");
    // Level 0 is what an absent row already has, so setting it over a range must not leave empty
    // row records behind.
    f.SetRowOutlineLevelRange(10, 20, 0);
    EXPECT_TRUE(f.IsEmptyRow(15));
    // Three limits, each with its own error: rows start at 1, column 16385 is one past the last of
    // 16384, and sheet 9 is beyond the two sheets built.
    EXPECT_EQ(RaisedError([&] { f.GetRowHeight(0); }), "core 3");
    EXPECT_EQ(RaisedError([&] { f.GetColWidth(16385); }), "core 4");
    EXPECT_EQ(RaisedError([&] { f.GetRowHeightOnSheet(9, 1, false); }), "adapter 34");
    f.SetColHidden(8, true);
    EXPECT_TRUE(f.IsColHidden(8));
    // With the last argument true a hidden column measures 0, whatever width it has stored.
    EXPECT_EQ(f.GetColWidthOnSheet(1, 8, true), 0);
    f.SetColHidden(8, false);
    EXPECT_FALSE(f.IsColHidden(8));
    // Empty cell: the row's format, then the column's, then 0.
    f.SetColFormat(9, 3, false);
    EXPECT_EQ(f.GetCellVisibleXF(30, 9), 3);
    f.SetRowFormat(30, 2, false);
    EXPECT_EQ(f.GetCellVisibleXF(30, 9), 2);
    EXPECT_EQ(f.GetCellVisibleXF(31, 10), 0);
}

// Rows 2..9 grouped at level 1 with rows 4..6 at level 2; summaries below (rows 10 and 7).
class OutlineTest : public XlsFileFacetsTest {
protected:
    // GoogleTest calls this before each test; it is not the Setup hook of the base class. The
    // order of the ranges matters: the inner 4..6 overwrites part of 2..9, and the other way round
    // would flatten level 2 to 1.
    void SetUp() override {
        Build(1);
        Xls.SetRowOutlineLevelRange(2, 9, 1);
        Xls.SetRowOutlineLevelRange(4, 6, 2);
        Xls.SetRowHeight(10, 300);
    }
    // Draws rows 1 to 10 as one character each, row r at position r - 1, so ".hhhhhhhh." means
    // that rows 2 to 9 are hidden.
    std::string Hidden() {
        std::string s;
        for (int32_t r = 1; r <= 10; ++r) s += Xls.IsRowHidden(r) ? 'h' : '.';
        return s;
    }
};

TEST_F(OutlineTest, NodesAndCollapse) {
    EXPECT_FALSE(Xls.IsOutlineNodeRow(2));
    // A node is the summary beside deeper rows. Row 7 is at level 1 and follows row 6 at level 2;
    // row 10 is at level 0 and follows row 9 at level 1. Row 2 lies below a shallower row, so it
    // is none.
    EXPECT_TRUE(Xls.IsOutlineNodeRow(7));
    EXPECT_TRUE(Xls.IsOutlineNodeRow(10));
    EXPECT_FALSE(Xls.IsOutlineNodeRowCollapsed(10));
    // Level 0 leaves no grouped row shown, so 2 to 9 go. The row range may run past the last used
    // row, here to 100.
    Xls.CollapseRowsToLevel(0, 1, 1, 100);
    EXPECT_EQ(Hidden(), ".hhhhhhhh.");
    EXPECT_TRUE(Xls.IsOutlineNodeRowCollapsed(10));
    // 8 is above the level of the deepest row here, so this opens everything again and gives the
    // next step a clean start.
    Xls.CollapseRowsToLevel(8, 0, 1, 10);
    EXPECT_EQ(Hidden(), "..........");
    // Rows whose level reaches 2 are hidden, the level 1 rows stay: 4 to 6 disappear and 7 becomes
    // the collapsed node.
    Xls.CollapseRowsToLevel(2, 0, 1, 10);
    EXPECT_EQ(Hidden(), "...hhh....");
    EXPECT_TRUE(Xls.IsOutlineNodeRowCollapsed(7));
    // Bit 0x10 of the row options is the stored collapsed flag. It belongs on the summary row 7,
    // not on the hidden rows 4 to 6.
    EXPECT_TRUE(Xls.GetRowOptions(7) & 0x10);
}

TEST_F(OutlineTest, ExpandKeepsNestedCollapsedGroupsHidden) {
    Xls.SetRowGroupCollapsed(7, true);
    EXPECT_EQ(Hidden(), "...hhh....");
    Xls.SetRowGroupCollapsed(10, true);
    EXPECT_EQ(Hidden(), ".hhhhhhhh.");
    // Opening the outer group brings back 2, 3 and 7 to 9 but not 4 to 6, because row 7 is still
    // collapsed. Simply showing 2 to 9 would lose the inner state.
    Xls.SetRowGroupCollapsed(10, false);
    EXPECT_EQ(Hidden(), "...hhh....");
    Xls.SetRowGroupCollapsed(7, false);
    EXPECT_EQ(Hidden(), "..........");
    EXPECT_FALSE(Xls.GetRowOptions(7) & 0x10);
}

// The stored collapsed flag of every visible node row of the corpus against the collapsed test
// (a hidden node's flag says nothing: an outer group hides it whatever its own state), and a
// collapse and expand of every open, visible group restoring every row's and column's state.
TEST(XlsFileFacetsCorpus, OutlineNodesAgreeWithStoredFlags) {
    TABULO_REQUIRE_CORPUS();
    // POI writes the collapsed flag on the detail rows of a group, not on its summary row.
    const std::set<std::string> flagsElsewhere = {"apachepoi_59746_NoRowNums.xlsx"};
    int32_t nodes = 0, agree = 0, files = 0, restored = 0, groups = 0;
    ForEachCorpusWorkbook([&](TXlsFile& f, const std::string& name) {
        // Set at the first visible node, so a workbook with many nodes or sheets adds one to the
        // file count.
        bool counted = false;
        for (int32_t s = 1; s <= f.SheetCount(); ++s) {
            f.SetActiveSheet(s);
            // The caps bound the running time, since state() walks these rows and columns twice
            // for each group tried.
            const int32_t rows = std::min(f.RowCount(), 5000);
            const int32_t cols = std::min(f.ColCount(), 300);
            // A snapshot of what is hidden, rows before the bar and columns after it, so that a
            // row group that disturbs a column is noticed too.
            auto state = [&] {
                std::string st;
                for (int32_t r = 1; r <= rows; ++r) st += f.IsRowHidden(r) ? 'h' : '.';
                st += '|';
                for (int32_t c = 1; c <= cols; ++c) st += f.IsColHidden(c) ? 'h' : '.';
                return st;
            };
            // Groups are gathered first and toggled after the scan; toggling during it would
            // change the flags that later rows are compared on.
            std::vector<int32_t> openRows, openCols;
            for (int32_t r = 1; r <= rows; ++r) {
                if (!f.IsOutlineNodeRow(r) || f.IsRowHidden(r)) continue;
                if (!counted) ++files, counted = true;
                ++nodes;
                const bool stored = (f.GetRowOptions(r) & 0x10) != 0;
                const bool collapsed = f.IsOutlineNodeRowCollapsed(r);
                if (stored == collapsed) ++agree;
                else if (!flagsElsewhere.count(name)) ADD_FAILURE() << name << " sheet " << s << " row " << r;
                // Rows hidden by hand (their group's summary not collapsed) come back shown.
                bool handHidden = false;
                // The direction from the summary row into its details: upwards when summaries
                // stand below, downwards when they stand above.
                const int32_t step = f.GetOutlineSummaryRowsBelowDetail() ? -1 : 1;
                const int32_t level = f.GetRowOutlineLevel(r);
                // Walks the details of this node, ending at the first row that is no deeper than
                // the node itself or at the edge of the range.
                for (int32_t d = r + step; d >= 1 && d <= rows && f.GetRowOutlineLevel(d) > level; d += step) {
                    if (!f.IsRowHidden(d)) continue;
                    // Goes back from hidden row d towards the node, to the first row shallower
                    // than d, which is the summary of d's own group. With levels as in
                    // OutlineTest, d = 5 starts at row 6 (level 2) and stops at row 7 (level 1).
                    int32_t k = d - step;
                    while (k >= 1 && k <= rows && f.GetRowOutlineLevel(k) >= f.GetRowOutlineLevel(d)) k -= step;
                    // If there is no such row, or its flag is not set, no collapsed group explains
                    // why d is hidden, so it counts as hidden by hand.
                    handHidden |= k < 1 || k > rows || (f.GetRowOptions(k) & 0x10) == 0;
                }
                // Groups that are open by the flag and by the test, with nothing hidden by hand
                // inside, are the ones that a collapse and expand must bring back exactly.
                if (!stored && !collapsed && !handHidden) openRows.push_back(r);
            }
            // Columns are chosen by the collapsed test alone; the comparison with stored flags
            // above is for rows.
            for (int32_t c = 1; c <= cols; ++c)
                if (f.IsOutlineNodeCol(c) && !f.IsColHidden(c) && !f.IsOutlineNodeColCollapsed(c)) openCols.push_back(c);
            for (int32_t r : openRows) {
                const std::string before = state();
                f.SetRowGroupCollapsed(r, true);
                EXPECT_TRUE(f.IsOutlineNodeRowCollapsed(r)) << name << " row " << r;
                f.SetRowGroupCollapsed(r, false);
                ++groups;
                if (state() == before) ++restored;
                else ADD_FAILURE() << name << " sheet " << s << " row group " << r << " not restored";
            }
            for (int32_t c : openCols) {
                const std::string before = state();
                f.SetColGroupCollapsed(c, true);
                f.SetColGroupCollapsed(c, false);
                ++groups;
                if (state() == before) ++restored;
                else ADD_FAILURE() << name << " sheet " << s << " column group " << c << " not restored";
            }
        }
    });
    std::printf("outline nodes: %d files, %d visible nodes, %d agree; %d open groups, %d restored\n", files, nodes,
                agree, groups, restored);
    // Guards against an empty pass: if no workbook opened or none had outlines, the checks above
    // would never run.
    EXPECT_GE(files, 5);
}

// ---- formats and styles ----

// GetFormat hands out formats that ask for their linked-style flags to be worked out from the
// parent style; a file may store other flags. With the stored flags kept, the round trip finds
// the XF itself; with them worked out, the same format comes back.
TEST(XlsFileFacetsCorpus, AddFormatOfGetFormatFindsTheSameXF) {
    TABULO_REQUIRE_CORPUS();
    int64_t total = 0, same = 0, sameWorkedOut = 0, added = 0;
    ForEachCorpusWorkbook([&](TXlsFile& f, const std::string& name) {
        // Taken before the loop because AddFormat may append XFs; a limit read anew each time
        // would take in the added ones.
        const int32_t count = f.FormatCount();
        for (int32_t xf = 0; xf < count; ++xf) {
            TTbuFormat format = f.GetFormat(xf);
            format.LinkedStyle.AutomaticChoose = false;
            ++total;
            // Compares the formats and not the indices, because an equal XF at another index is a
            // valid answer.
            if (f.GetFormat(f.AddFormat(format)).Equals(f.GetFormat(xf))) ++same;
            else ADD_FAILURE() << name << " xf " << xf;
        }
        // An XF whose font or border has an equal twin earlier in its list comes back on the twin:
        // an XF of other entries, added once.
        added += f.FormatCount() - count;
        for (int32_t xf = 0; xf < count; ++xf) {
            const TTbuFormat format = f.GetFormat(xf);
            TTbuFormat back = f.GetFormat(f.AddFormat(format));
            // The linked-style flags may come back changed by the working out, so they are set
            // equal first and the comparison covers the rest of the format.
            back.LinkedStyle = format.LinkedStyle;
            if (back == format) ++sameWorkedOut;
            else ADD_FAILURE() << name << " xf " << xf << " (worked-out links)";
        }
    });
    std::printf("AddFormat(GetFormat(xf)): %lld XFs, %lld same format (%lld XFs added for twin entries), %lld same "
                "format with worked-out links\n",
                (long long)total, (long long)same, (long long)added, (long long)sameWorkedOut);
}

TEST_F(XlsFileFacetsTest, AddFormatNormalisesACopy) {
    Build(1);
    TTbuFormat f = Xls.GetFormat(0);
    // A background default makes no sense as a font colour: the stored copy gets acFont instead,
    // while the caller's format keeps what it had.
    f.Font.Color = TExcelColor::FromAutomatic(acDefaultBackground);
    const int32_t before = Xls.FormatCount();
    const int32_t xf = Xls.AddFormat(f);
    EXPECT_EQ(Xls.FormatCount(), before + 1);
    // Adding the same format again must find the first XF, so the search has to use the normalised
    // colour; the raw one would match nothing and add another XF.
    EXPECT_EQ(Xls.AddFormat(f), xf);
    EXPECT_EQ(f.Font.Color.Automatic, acDefaultBackground);
    EXPECT_EQ(Xls.GetFormat(xf).Font.Color.Automatic, acFont);
    f.IsStyle = true;
    EXPECT_EQ(RaisedError([&] { Xls.AddFormat(f); }), "core 161");
    // XF indices start at 0, so FormatCount() itself is the first index out of range.
    EXPECT_EQ(RaisedError([&] { Xls.SetFormat(Xls.FormatCount(), Xls.GetFormat(0)); }), "core 5");
    EXPECT_EQ(Xls.AddFont(Xls.GetFont(0)), 0);
}

TEST_F(XlsFileFacetsTest, ExteriorBordersOfOneRow) {
    Build(1);
    TTbuFormat thick = Xls.GetFormat(0);
    thick.Borders.Top = thick.Borders.Bottom = TTbuOneBorder::Create(bsThick, TExcelColor::FromIndex(2));
    TTbuApplyFormat both;
    both.Borders.Top = both.Borders.Bottom = true;
    // With true as last argument the borders go on the outline of the range. In a range of one
    // row, each cell lies on the top and the bottom edge and so gets both lines.
    Xls.ApplyCellFormatRange(2, 2, 2, 4, thick, both, true);
    for (int32_t c = 2; c <= 4; ++c) {
        const TTbuFormat got = Xls.GetFormat(Xls.GetCellXF(2, c));
        EXPECT_EQ(got.Borders.Top.Style, bsThick);
        EXPECT_EQ(got.Borders.Bottom.Style, bsThick);
    }
    TTbuFormat none = Xls.GetFormat(0);
    TTbuApplyFormat top;
    top.Borders.Top = true;
    // The mask names the top border alone, so the bottom line must survive although the format
    // passed in has no thick bottom.
    Xls.ApplyCellFormatRange(2, 2, 2, 4, none, top, true);
    EXPECT_EQ(Xls.GetFormat(Xls.GetCellXF(2, 3)).Borders.Bottom.Style, bsThick);
    EXPECT_NE(Xls.GetFormat(Xls.GetCellXF(2, 3)).Borders.Top.Style, bsThick);
    // A mask that changes nothing creates no cells.
    Xls.ApplyCellFormatRange(5, 1, 6, 3, none, TTbuApplyFormat{}, false);
    EXPECT_EQ(Xls.GetCellXF(5, 1), -1);
}

TEST_F(XlsFileFacetsTest, StylesRenameDeleteAndBuiltInNames) {
    Build(1);
    TTbuFormat f = Xls.GetStyleByName(u"Normal", false);
    // The names are given out of order on purpose, so the sorted list checked below has to come
    // from SetStyle and not from the order of the calls.
    for (const char16_t* name : {u"Mine", u"Zeta", u"Alpha", u"Beta"}) Xls.SetStyle(name, f);
    EXPECT_EQ(RaisedError([&] { Xls.RenameStyle(u"Mine", u"Zeta"); }), "core 158");
    EXPECT_EQ(RaisedError([&] { Xls.RenameStyle(u"Nope", u"Other"); }), "core 157");
    // A built-in name is refused on either side of a rename: as the new name here, as the old one
    // in the next line.
    EXPECT_EQ(RaisedError([&] { Xls.RenameStyle(u"Mine", u"Heading 1"); }), "core 159");
    EXPECT_EQ(RaisedError([&] { Xls.RenameStyle(u"Normal", u"Plain"); }), "core 159");
    EXPECT_EQ(RaisedError([&] { Xls.DeleteStyle(u"Normal"); }), "core 160");
    EXPECT_EQ(RaisedError([&] { Xls.DeleteStyle(u"Nope"); }), "core 157");
    // After a rename the list stays in name order, so new styles still find their place.
    Xls.RenameStyle(u"Alpha", u"Yankee");
    Xls.SetStyle(u"Gamma", f);
    // This name already exists, so it must be found and replaced. A search relying on name order
    // could miss it in a list left unsorted by the rename and add a second one, which the count of
    // 1 below would show.
    Xls.SetStyle(u"Yankee", f);
    std::vector<std::u16string> names;
    for (int32_t i = 1; i <= Xls.StyleCount(); ++i) names.push_back(Xls.GetStyleName(i));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        return U8(a) < U8(b);
    })) << U8(names.front());
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Yankee"), 1);
    int32_t id = -1, level = -1;
    // Spaces around the name are ignored. The name splits into a type and a level: row styles are
    // type 1, column styles type 2, as the last check of this test shows.
    EXPECT_TRUE(Xls.TryGetBuiltInStyleType(u" RowLevel_3 ", id, level));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(level, 3);
    EXPECT_FALSE(Xls.TryGetBuiltInStyleType(u"RowLevel_0", id, level));
    EXPECT_FALSE(Xls.TryGetBuiltInStyleType(u"ColLevel_10", id, level));
    EXPECT_TRUE(Xls.TryGetBuiltInStyleType(u"Normal", id, level));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(Xls.GetBuiltInStyleName(2, 4), u"ColLevel_4");
}

// ---- palette ----

TEST_F(XlsFileFacetsTest, NearestPaletteEntries) {
    Build(1);
    // Entries 1 and 2 of the default palette are black and white; entry 8 is black again.
    EXPECT_EQ(Xls.NearestPaletteIndex(TUIColor::FromRgb(0, 0, 0)), 1);
    const TUIColor odd = TUIColor::FromRgb(0x12, 0x9A, 0x77);
    // The flags are indexed like the palette, from 1, so 57 elements cover entries 1 to 56 and
    // element 0 goes spare.
    std::vector<bool> allUsed(57, true);
    const int32_t nearest = Xls.NearestPaletteIndex(odd);
    // With each entry in use none may be overwritten: the result is the plain nearest entry, and
    // no palette record appears.
    EXPECT_EQ(Xls.NearestPaletteIndexEx(odd, &allUsed), nearest);
    EXPECT_EQ(Xls.PaletteRecordCount(), 0);
    // With nothing in use, an entry may be given the wanted colour exactly. It must be 3 or later,
    // which leaves black and white at 1 and 2 alone.
    std::vector<bool> used(57, false);
    const int32_t placed = Xls.NearestPaletteIndexEx(odd, &used);
    EXPECT_GE(placed, 3);
    EXPECT_EQ(Xls.GetPaletteColor(placed), odd);
    // The colour is now in the palette, so a second request finds it and takes no further entry.
    EXPECT_EQ(Xls.NearestPaletteIndexEx(odd, &used), placed);
    EXPECT_TRUE(Xls.IsColorInPalette(TExcelColor::FromRGB(0x12, 0x9A, 0x77)));
}

TEST(XlsFileFacetsCorpus, PaletteOptimisationAndMembership) {
    TABULO_REQUIRE_CORPUS();
    int32_t files = 0, missing = 0, checks = 0;
    ForEachCorpusWorkbook([&](TXlsFile& f, const std::string& name) {
        ++files;
        // Membership against a search of every entry.
        for (int32_t xf = 0; xf < f.FormatCount(); ++xf) {
            const TExcelColor c = f.GetFormat(xf).Font.Color;
            const TUIColor rgb = c.ToUIColor(&f);
            bool brute = false;
            for (int32_t i = 1; i <= TExcelFile::ColorPaletteCount(); ++i) brute |= f.GetPaletteColor(i) == rgb;
            ++checks;
            EXPECT_EQ(f.IsColorInPalette(c), brute) << name << " xf " << xf;
        }
        f.OptimizeColorPalette();
        std::vector<bool> used = f.GetUsedPaletteColors();
        // If the optimised palette has no free entry left in this part, colours may rightly be
        // left out, so the count below is skipped for the file.
        const bool freeLeft = std::count(used.begin() + 4, used.end(), false) > 0;
        for (int32_t xf = 0; xf < f.FormatCount() && freeLeft; ++xf) {
            const TTbuFormat fmt = f.GetFormat(xf);
            for (const TExcelColor& c : {fmt.Font.Color, fmt.FillPattern.FgColor, fmt.Borders.Left.Color}) {
                // Palette, theme and automatic colours are passed over; the count is for RGB
                // colours, and it goes into the printed line without failing the test.
                if (c.ColorType != ctRGB) continue;
                if (!f.IsColorInPalette(c)) ++missing;
            }
        }
    });
    std::printf("palette: %d files, %d membership checks, %d RGB colours left out\n", files, checks, missing);
}

// ---- selection and panes ----

TEST_F(XlsFileFacetsTest, SelectionFreezeAndSplit) {
    Build(1);
    ASSERT_EQ(Xls.GetSelectedCells().size(), 1u);
    EXPECT_EQ(Xls.GetSelectedCells()[0].Top, 1);
    Xls.SelectCells({TXlsCellRange::Create(2, 3, 4, 5), TXlsCellRange::Create(7, 7, 7, 7)});
    auto sel = Xls.GetSelectedCells();
    ASSERT_EQ(sel.size(), 2u);
    EXPECT_EQ(sel[0].Right, 5);
    EXPECT_EQ(sel[1].Top, 7);
    EXPECT_EQ(RaisedError([&] { Xls.SelectCells({TXlsCellRange::Null()}); }), "core 28");
    // An empty list does not leave the sheet without a selection: it falls back to a range on row
    // 1.
    Xls.SelectCells({});
    EXPECT_EQ(Xls.GetSelectedCells()[0].Bottom, 1);
    // The address is the first cell that scrolls: row 3 and column 2 freeze two rows and one
    // column.
    Xls.FreezePanes(TCellAddress::Create(3, 2));
    EXPECT_EQ(Xls.GetFrozenPanes().Row, 3);
    EXPECT_EQ(Xls.GetFrozenPanes().Col, 2);
    Xls.SelectCells({TXlsCellRange::Create(5, 5, 6, 6)});
    EXPECT_EQ(Xls.GetSelectedCells()[0].Top, 5);
    // Starting from -1 shows that the call really wrote its results. A frozen sheet reports no
    // split, so x becomes 0.
    int32_t x = -1, y = -1;
    Xls.GetSplitWindow(x, y);
    EXPECT_EQ(x, 0);
    // Freezing at the first cell freezes nothing, and the pane is then removed from the sheet's
    // model, not kept with zeros.
    Xls.FreezePanes(TCellAddress::Create(1, 1));
    EXPECT_EQ(Xls.GetFrozenPanes().Row, 1);
    EXPECT_EQ(Xls.Workbook().Sheets().GetSheet(0)->Window->Pane, nullptr);
    Xls.SplitWindow(1200, 0);
    Xls.GetSplitWindow(x, y);
    EXPECT_EQ(x, 1200);
    EXPECT_EQ(y, 0);
    Xls.ScrollWindow(3, 20, 4);
    EXPECT_EQ(Xls.GetWindowScroll(3).Row, 20);
    EXPECT_EQ(Xls.GetWindowScroll(3).Col, 4);
}

} // namespace

namespace {

TEST(XlsFileFacetsCorpus, WriteAccessUserAndCalculation) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile f;
    f.Open(CorpusDir() / "excel" / "files" / "apachepoi_12561-2.xls");
    EXPECT_TRUE(f.HasWriteAccessUserName());
    EXPECT_EQ(U8(f.GetWriteAccessUserName()).substr(0, 4), "miya");
    f.SetWriteAccessUserName(u"Someone");
    // Just the start is compared, so whatever follows the name in the stored text does not matter.
    EXPECT_EQ(U8(f.GetWriteAccessUserName()).substr(0, 7), "Someone");
    f.SetCalcMode(0);
    f.SetIterationEnabled(true);
    EXPECT_EQ(f.GetCalcMode(), 0);
    EXPECT_TRUE(f.GetIterationEnabled());
    EXPECT_EQ(f.GetCalcThreads(), f.Workbook().Globals().GetCalcThreads());
}

} // namespace

// Every stored cell of the first sheet of a few corpus workbooks copied into another corpus
// workbook, two rows down and one column right: the same kind of value, the same displayed text
// and the same number format; formulas keep their cached result, and at the same position their
// text, except that a sheet the destination lacks reads as "#REF!" there.
TEST(XlsFileFacetsCorpus, CopyCellFromFileKeepsValueAndText) {
    TABULO_REQUIRE_CORPUS();
    const auto dir = CorpusDir() / "excel/files";
    // One destination serves all the sources, so later copies also land on cells that earlier
    // workbooks have filled.
    TXlsFile dest;
    dest.Open(dir / "apachepoi_15573.xls");
    // Reading a kind that was never copied yields 0, which the checks and the printed line at the
    // end rely on.
    std::map<TCellType, int> copied;
    int refused = 0;
    for (const char* name : {"ErrorTypes.xlsx", "LONumbers-2011.xlsx", "apachepoi_44297.xls",
                             "apachepoi_44010-TwoCharts.xls", "apachepoi_3dFormulas.xls"}) {
        TXlsFile src;
        src.Open(dir / name);
        // The value and text getters read the active sheet, so both files are set to sheet 1 to
        // match the sheet numbers passed to the copy.
        src.SetActiveSheet(1);
        dest.SetActiveSheet(1);
        const int32_t rows = std::min(src.RowCount(), 300);
        for (int32_t r = 1; r <= rows; ++r) {
            for (int32_t c = 1; c <= std::min(src.ColCount(), 40); ++c) {
                int32_t sxf = -1;
                const TCellValue v = src.GetCellValueAndFormat(r, c, sxf);
                // A negative format marks a position with no stored cell. A blank cell with a
                // format passes and is counted as Empty.
                if (sxf < 0) continue;
                SCOPED_TRACE(std::string(name) + " R" + std::to_string(r) + "C" + std::to_string(c));
                // Two copies of each cell: dr = 0 gives dc = 0, the same position; dr = 2 gives dc
                // = 1, two rows down and one column right.
                for (const int32_t dr : {0, 2}) {
                    const int32_t dc = dr / 2;
                    try {
                        dest.CopyCellFromFile(src, 1, 1, r, c, r + dr, c + dc, 0);
                    } catch (const std::exception&) {
                        // A copy may be refused for a formula alone; a throw for another kind of
                        // cell ends the test here.
                        ASSERT_EQ(v.Kind, TCellType::Formula);
                        ++refused;
                        continue;
                    }
                    int32_t dxf = -1;
                    const TCellValue d = dest.GetCellValueAndFormat(r + dr, c + dc, dxf);
                    EXPECT_EQ(d.Kind, v.Kind);
                    EXPECT_EQ(dest.GetStringFromCell(r + dr, c + dc).ToString(), src.GetStringFromCell(r, c).ToString());
                    if (dxf >= 0) EXPECT_EQ(dest.GetFormatString(dxf), src.GetFormatString(sxf));
                    if (v.Kind == TCellType::Formula) {
                        EXPECT_EQ(d.FormulaResult, v.FormulaResult);
                        const std::u16string& text = d.RichText.ToString();
                        // The shifted copy is left out, because relative references move with the
                        // cell and its text may rightly differ.
                        if (dr == 0 && text.find(u"#REF!") == std::u16string::npos)
                            EXPECT_EQ(text, v.RichText.ToString());
                    }
                    // Counts copies and not cells, so a cell copied to both positions adds 2.
                    ++copied[v.Kind];
                }
            }
        }
    }
    // Each kind must have been copied at least once, otherwise the comparisons above would have
    // proved nothing about it.
    for (TCellType kind : {TCellType::Number, TCellType::StringValue, TCellType::Boolean, TCellType::Error,
                           TCellType::Formula})
        EXPECT_GT(copied[kind], 0) << static_cast<int>(kind);
    std::printf("CopyCellFromFile: %d numbers, %d texts, %d booleans, %d errors, %d formulas, %d blanks; %d "
                "formulas refused\n",
                copied[TCellType::Number], copied[TCellType::StringValue], copied[TCellType::Boolean],
                copied[TCellType::Error], copied[TCellType::Formula], copied[TCellType::Empty], refused);
}

// Copy modes: 2 copies nothing, 5 the format alone; a cell copied from an empty source position
// empties the destination.
TEST(XlsFileFacetsCorpus, CopyCellFromFileModes) {
    TABULO_REQUIRE_CORPUS();
    const auto dir = CorpusDir() / "excel/files";
    TXlsFile src, dest;
    src.Open(dir / "apachepoi_44297.xls");
    dest.Open(dir / "apachepoi_15573.xls");
    int32_t r = 0, c = 0, sxf = -1;
    // Looks for the first number with a format other than General, so that a copied format can be
    // told from the default. Both loops stop as soon as r is set, which leaves sxf at the format
    // of the cell found.
    for (int32_t row = 1; row <= src.RowCount() && r == 0; ++row)
        for (int32_t col = 1; col <= src.ColCount() && r == 0; ++col)
            if (src.GetCellValueAndFormat(row, col, sxf).Kind == TCellType::Number &&
                src.GetFormatString(sxf) != u"General")
                r = row, c = col;
    ASSERT_GT(r, 0);
    // A row the destination is expected not to use: the first check below needs the cell to be
    // absent before the copy.
    const int32_t at = 1000;
    dest.CopyCellFromFile(src, 1, 1, r, c, at, 1, 2);
    int32_t xf = -1;
    EXPECT_EQ(dest.GetCellValueAndFormat(at, 1, xf).Kind, TCellType::Empty);
    EXPECT_EQ(xf, -1);
    // The steps build on one another: mode 5 leaves an empty cell that carries the format, and
    // mode 0 then puts the number into it.
    dest.CopyCellFromFile(src, 1, 1, r, c, at, 1, 5);
    EXPECT_EQ(dest.GetCellValueAndFormat(at, 1, xf).Kind, TCellType::Empty);
    ASSERT_GE(xf, 0);
    EXPECT_EQ(dest.GetFormatString(xf), src.GetFormatString(sxf));
    dest.CopyCellFromFile(src, 1, 1, r, c, at, 1, 0);
    EXPECT_EQ(dest.GetCellValueAndFormat(at, 1, xf).Kind, TCellType::Number);
    // The source's last row serves as an empty position. The destination holds a number at this
    // point, so reading Empty and -1 afterwards shows that value and format were both removed.
    dest.CopyCellFromFile(src, 1, 1, TbuConsts::MaxRowCount, 1, at, 1, 0);
    EXPECT_EQ(dest.GetCellValueAndFormat(at, 1, xf).Kind, TCellType::Empty);
    EXPECT_EQ(xf, -1);
    EXPECT_EQ(RaisedError([&] { dest.CopyCellFromFile(src, 1, 1, 0, 1, 1, 1, 0); }), "core 3");
}
