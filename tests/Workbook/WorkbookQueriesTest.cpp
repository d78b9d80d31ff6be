// Sheet look-ups, the active sheet, visibility, sheet globals, XF extensions of a globals load and
// the other workbook-wide queries.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Workbook/ScriptedLoaders.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::unique_ptr<TWorkbook> QueryBook(const std::vector<std::u16string>& names) { return LoadedBook(names); }

// Counts over the whole list, so a second sheet left selected shows up as 2 and not merely as the
// right sheet being selected.
int32_t SelectedCount(const TWorkbook& wb) {
    int32_t n = 0;
    for (const auto& s : wb.Sheets()) n += s->IsSelected() ? 1 : 0;
    return n;
}

} // namespace

TEST(WorkbookQueries, FindSheetIgnoresAsciiCaseOnly) {
    auto wb = QueryBook({u"Data", u"\u00C4pfel", u"Summary 2"});
    struct TCase {
        std::u16string Name;
        int32_t Index;
    } cases[] = {{u"Data", 0},       {u"DATA", 0},        {u"dAtA", 0},          {u"\u00C4PFEL", 1},
                 {u"\u00E4pfel", -1}, {u"SUMMARY 2", 2},   {u"Summary2", -1},     {u"", -1}};
    for (const auto& c : cases) {
        // The 99 is neither a valid index nor the miss value, so reading back -1 proves that
        // FindSheet writes the index on a miss too.
        int32_t index = 99;
        EXPECT_EQ(wb->FindSheet(c.Name, index), c.Index >= 0) << ToUtf8(c.Name);
        EXPECT_EQ(index, c.Index) << ToUtf8(c.Name);
    }
}

TEST(WorkbookQueries, SetActiveSheetLeavesOneSelectedSheet) {
    auto wb = QueryBook({u"A", u"B", u"C"});
    // The starting state is wrong on purpose: two other sheets are selected, and the window starts
    // at tab 2 with two selected tabs. SetActiveSheet(1) has to undo all of it, on the sheets as
    // well as in the window.
    wb->Sheets()[0]->SetSelected(true);
    wb->Sheets()[2]->SetSelected(true);
    wb->Globals().FirstWindow().SetFirstSheetVisible(2);
    wb->Globals().FirstWindow().SetSelectedTabs(2);
    wb->SetActiveSheet(1);
    EXPECT_EQ(SelectedCount(*wb), 1);
    EXPECT_TRUE(wb->Sheets()[1]->IsSelected());
    EXPECT_TRUE(wb->Sheets()[1]->Window->Window2->GetOptions() & TWindow2Record::OptActive);
    EXPECT_EQ(wb->GetActiveSheet(), 1);
    // The scroll position goes back from 2 to 0, as tab 1 would otherwise lie to the left of the
    // first tab shown.
    EXPECT_EQ(wb->Globals().GetFirstVisibleTab(), 0);
    EXPECT_EQ(wb->Globals().FirstWindow().GetSelectedTabs(), 1);
}

TEST(WorkbookQueries, VisibilityFromTheTwoLowBits) {
    TWorkbookGlobals g(nullptr);
    // Only options & 3 decides: 0x0102 & 3 is 2, very hidden. The value 3, with both bits set,
    // reads as visible.
    const struct {
        uint16_t Options;
        TXlsSheetVisible Visible;
    } cases[] = {{0, SheetVisible}, {1, SheetHidden}, {2, SheetVeryHidden}, {3, SheetVisible}, {0x0102, SheetVeryHidden}};
    int32_t i = 0;
    for (const auto& c : cases) {
        // The running number keeps the names distinct, because AddBoundSheet raises error 35 for a
        // name already in the directory.
        g.AddBoundSheet(0, TBoundSheetRecord::CreateNamed(c.Options, u"", u"S" + FromUtf8(std::to_string(i))));
        EXPECT_EQ(g.GetSheetVisible(i), c.Visible) << c.Options;
        ++i;
    }
    // The setter writes the two low bits and keeps the others.
    g.SetSheetVisible(4, SheetHidden);
    // Sheet 4 started as 0x0102. Hiding it replaces the low bits 2 by 1 and keeps 0x0100, which
    // gives 0x0101; showing it clears them and leaves 0x0100.
    EXPECT_EQ(g.GetSheetOptions(4), 0x0101);
    g.SetSheetVisible(4, SheetVisible);
    EXPECT_EQ(g.GetSheetOptions(4), 0x0100);
    // Names stay unique ignoring ASCII case.
    try {
        g.AddBoundSheet(0, TBoundSheetRecord::CreateNamed(0, u"", u"s0"));
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 35);
    }
    // Characters not allowed in a sheet name are replaced, not rejected: the colon becomes a dot
    // and the question mark an underscore.
    g.RenameSheet(1, u"New:Name?");
    EXPECT_EQ(g.GetSheetName(1), u"New.Name_");
}

TEST(SheetGlobals, Defaults) {
    TSheetGlobals sg;
    EXPECT_EQ(sg.SheetOptions.ToWord(), 0x04C1);
    EXPECT_TRUE(sg.GridSet);
    EXPECT_FALSE(sg.PrintHeaders);
    EXPECT_FALSE(sg.PrintGridLines);
    // There is no row height record yet, so 255 is the built-in fallback. Once the record exists,
    // its own height is what comes back, as the 400 below shows.
    EXPECT_EQ(sg.GetDefaultRowHeight(nullptr, true), 255);
    sg.EnsureRequiredRecords();
    ASSERT_NE(sg.Guts, nullptr);
    ASSERT_NE(sg.DefaultRowHeight, nullptr);
    sg.DefaultRowHeight->SetHeight(400);
    EXPECT_EQ(sg.GetDefaultRowHeight(nullptr, false), 400);
    // Rows hidden by default: 0 whatever the height.
    sg.DefaultRowHeight->SetOptions(0x0003);
    EXPECT_EQ(sg.GetDefaultRowHeight(nullptr, true), 0);
    EXPECT_EQ(sg.GetDefaultRowHeight(nullptr, false), 0);
    // Every option bit reads back; the second outline-symbols bit comes back as the first.
    for (int bit = 0; bit < 16; ++bit) {
        const uint16_t w = static_cast<uint16_t>(1u << bit);
        const uint16_t known = 0x0001 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x0100 | 0x0400 | 0x1000 | 0x2000 | 0x4000 | 0x8000;
        // A word goes through separate fields and back, so bits without a field are lost: 0x0002,
        // 0x0004, 0x0008 and 0x0200 return 0. 0x0800 shares its field with 0x0400 and is written
        // as 0x0400.
        EXPECT_EQ(TSheetOptions::FromWord(w).ToWord(), w == 0x0800 ? 0x0400 : w & known) << bit;
    }
}

TEST(SheetGlobals, SaveWritesDefaultsAndOptions) {
    TSheetGlobals sg;
    sg.EnsureRequiredRecords();
    TMemoryDataStream out;
    TSaveData saveData{};
    sg.SaveToStream(out, saveData);
    // TotalSize has to equal the bytes really written, record headers included, or sizes and
    // offsets computed from it before saving would be off.
    EXPECT_EQ(static_cast<int64_t>(out.Data().size()), sg.TotalSize());
    const auto records = SplitRecords(out.Data());
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[2].Id, 0x0082);
    EXPECT_EQ(records[2].Body, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(records[5].Id, 0x0081);
    // This is the default options word 0x04C1 from the test above, stored with the low byte first.
    EXPECT_EQ(records[5].Body, (std::vector<uint8_t>{0xC1, 0x04}));
}

// ---------------- XF extensions of a binary globals load ----------------

namespace {

// Style XF 0, cell XF 0, and cell XF 1 with an RGB fill only an extension can hold, as a binary
// file stores them (XFs, XFCRC, XFEXT), wrapped into a globals substream.
std::vector<TRawRecord> GlobalsWithExtensions() {
    // Builds the XFs in a scratch globals object and lets the real save code write them, so the
    // checksum and the extensions fit the XF records without being spelled out here.
    TWorkbookGlobals src(nullptr);
    src.Fills.EnsureDefaults();
    src.Fonts.AddFont(TTbuFont::Default());
    auto xf = [&](bool isStyle, const TTbuFillPattern& fill) {
        return TXFRecord::CreateFromValues(0, TTbuLinkedStyle{}, false, 0, 0, 0, false, false, false, false, true,
                                           vaBottom, haGeneral, 0, isStyle, src.Borders.AddOrReference(TTbuBorders::InitNone()),
                                           src.Fills.AddOrReference(fill), 0);
    };
    src.StyleXFs.Add(xf(true, TTbuFillPattern::InitNone()));
    src.CellXFs.Add(xf(false, TTbuFillPattern::InitNone()));
    TTbuFillPattern rgb = TTbuFillPattern::InitNone();
    rgb.Pattern = fpSolid;
    rgb.FgColor = TExcelColor::FromRGB(0x12, 0x34, 0x56);
    src.CellXFs.Add(xf(false, rgb));
    src.Styles.SetStyle(u"Normal", 0);
    TMemoryDataStream out;
    TXFSaveMap map;
    // One call writes both XF lists: the cell XFs are passed to the style list. The split output
    // is then framed by a BOF and an EOF to form a loadable substream.
    src.StyleXFs.SaveAll(out, nullptr, src.CellXFs, src.Styles, src.Fonts, src.Borders, src.Fills, true, map);
    std::vector<TRawRecord> records = {Bof(TBOFRecord::Globals)};
    for (auto& r : SplitRecords(out.Data())) records.push_back(r);
    records.push_back(Eof());
    return records;
}

// Loads the script and returns the fill colour of cell XF 1. The script is taken by value because
// the loader consumes it, which lets a caller load the same one several times.
TExcelColor LoadedFill(std::vector<TRawRecord> script, int32_t loaderOption = 0) {
    TWorkbook wb(nullptr, nullptr);
    TScriptedRecordLoader loader(wb, std::move(script));
    loader.LoaderOption = loaderOption;
    wb.LoadFromRecordLoader(loader, nullptr);
    const TWorkbookGlobals& g = wb.Globals();
    EXPECT_EQ(g.CellXFs.Count(), 2);
    // EXPECT_EQ reports a wrong count but carries on, and ASSERT_EQ can't be used in a function
    // returning a value, so this return keeps the index below in range.
    if (g.CellXFs.Count() < 2) return {};
    return g.Fills.Ref(g.CellXFs[1]->FillIndex).FgColor;
}

} // namespace

TEST(WorkbookGlobalsLoad, XFExtensionsOnlyWhenTheChecksumMatches) {
    const auto script = GlobalsWithExtensions();
    EXPECT_EQ(LoadedFill(script), TExcelColor::FromRGB(0x12, 0x34, 0x56));
    // The loader option 1 leaves them unapplied.
    EXPECT_NE(LoadedFill(script, 1), TExcelColor::FromRGB(0x12, 0x34, 0x56));

    auto tampered = script;
    bool found = false;
    for (auto& r : tampered)
        if (r.Id == TXFCRCRecord::RecordId) {
            // Flips one bit of the stored checksum and leaves the XFs and extensions as they were.
            // The mismatch alone must make the load ignore the extensions.
            r.Body[16] ^= 1;
            found = true;
        }
    // Without a checksum record nothing would have been changed, and the check below would be
    // judging the original script.
    ASSERT_TRUE(found);
    EXPECT_NE(LoadedFill(tampered), TExcelColor::FromRGB(0x12, 0x34, 0x56));
}

TEST(WorkbookGlobalsLoad, XFsShareEqualBordersAndFills) {
    TWorkbookGlobals g(nullptr);
    g.Fills.EnsureDefaults();
    TTbuFillPattern solid = TTbuFillPattern::InitNone();
    solid.Pattern = fpSolid;
    solid.FgColor = TExcelColor::FromRGB(1, 2, 3);
    // Two entries of the same fill, as a file can give them.
    const int32_t f1 = g.Fills.Add(solid);
    const int32_t f2 = g.Fills.Add(solid);
    ASSERT_NE(f1, f2);
    auto xf = [&](int32_t fill) {
        return TXFRecord::CreateFromValues(0, TTbuLinkedStyle{}, false, 0, 0, 0, false, false, false, false, true,
                                           vaBottom, haGeneral, 0, false, 0, fill, 0);
    };
    g.Borders.AddOrReference(TTbuBorders::InitNone());
    g.CellXFs.Add(xf(f1));
    g.CellXFs.Add(xf(f2));
    g.CellXFs.Add(xf(1));
    g.MakeXFsUnique();
    // Either of the two equal entries may survive. What counts is that both XFs point to the same
    // one, that the other loses its last reference, and that the unrelated fill 1 stays put.
    const int32_t shared = g.CellXFs[0]->FillIndex;
    EXPECT_TRUE(shared == f1 || shared == f2);
    EXPECT_EQ(g.CellXFs[1]->FillIndex, shared);
    EXPECT_EQ(g.CellXFs[2]->FillIndex, 1);
    EXPECT_EQ(g.Fills.RefCount(shared == f1 ? f2 : f1), 0u);
}

// ---------------- styles and options ----------------

TEST(WorkbookGlobalsStyles, ParentStyleCreatedWhenAsked) {
    auto wb = QueryBook({u"S"});
    TWorkbookGlobals& g = wb->Globals();
    EXPECT_EQ(g.GetOrCreateParentStyle(u"No such style"), -1);
    const int32_t styles = g.StyleXFs.Count();
    // The name is trimmed and compared without case, so this and "Heading 1" below reach the same
    // built-in style. An unknown name gives -1.
    const int32_t heading = g.GetOrCreateParentStyle(u" heading 1 ");
    ASSERT_GE(heading, 0);
    EXPECT_EQ(g.StyleXFs.Count(), styles + 1);
    EXPECT_TRUE(g.StyleXFs[heading]->IsStyle);
    // Asked again: the same style, nothing new.
    EXPECT_EQ(g.GetOrCreateParentStyle(u"Heading 1"), heading);
    EXPECT_EQ(g.StyleXFs.Count(), styles + 1);
    TTbuFormat format;
    g.GetStyleFormat(heading, format);
    EXPECT_EQ(format.Font.Size20, BuiltInStyleFormat(16, -1).Font.Size20);
}

TEST(WorkbookGlobalsOptions, RecordBackedSettings) {
    TWorkbookGlobals g(nullptr);
    // -1 stands for no setting: it is read when the record is absent, and setting it removes the
    // record again.
    EXPECT_EQ(g.GetCalcThreads(), -1);
    g.SetCalcThreads(4);
    EXPECT_EQ(g.GetCalcThreads(), 4);
    g.SetCalcThreads(-1);
    EXPECT_EQ(g.GetCalcThreads(), -1);
    EXPECT_EQ(g.CalcThreads, nullptr);

    // The default, true, is expressed by having no record. Setting false creates one and setting
    // true drops it.
    EXPECT_TRUE(g.GetCompat12());
    g.SetCompat12(false);
    EXPECT_NE(g.Compat12, nullptr);
    EXPECT_FALSE(g.GetCompat12());
    g.SetCompat12(true);
    EXPECT_EQ(g.Compat12, nullptr);

    EXPECT_TRUE(g.GetBookBool());
    EXPECT_FALSE(g.GetHideBordersOfUnselectedTables());
    g.SetHideBordersOfUnselectedTables(true);
    EXPECT_TRUE(g.GetBookBool());
    // Both settings share one options word. Bit 0 is inverted, so 0x0100 still reads as BookBool
    // true, and setting it to false adds bit 0 to give 0x0101.
    EXPECT_EQ(g.BookBool->GetOptions(), 0x0100);
    g.SetBookBool(false);
    EXPECT_EQ(g.BookBool->GetOptions(), 0x0101);
    g.SetUpdateLinks(2);
    EXPECT_EQ(g.GetUpdateLinks(), 2);

    g.SetCodeName(u"ThisWorkbook");
    EXPECT_EQ(g.GetCodeName(), u"ThisWorkbook");
    g.SetCodeName(u"");
    EXPECT_EQ(g.CodeName, nullptr);

    g.SetHasVbaProject(true);
    EXPECT_TRUE(g.HasVbaProject());
    g.SetHasVbaProject(false);
    EXPECT_FALSE(g.HasVbaProject());
    // Without a window the accessors raise the index error.
    EXPECT_THROW(g.GetActiveTab(), EArgumentOutOfRangeException);
}

TEST(WorkbookGlobalsOptions, DefaultPaletteUntilChanged) {
    TWorkbookGlobals g(nullptr);
    // Reading a colour does not create a palette record. The first change does, and the new record
    // must start from the default colours, so entry 0 stays the same when entry 3 is set.
    const TUIColor before = g.GetPaletteColor(0);
    EXPECT_EQ(g.Palette.Record(), nullptr);
    g.SetPaletteColor(3, TUIColor::FromArgb(0xFF, 1, 2, 3));
    ASSERT_NE(g.Palette.Record(), nullptr);
    EXPECT_EQ(g.GetPaletteColor(0), before);
}

// ---------------- sheet list ----------------

TEST(SheetList, DeleteStopsAtTheEnd) {
    auto wb = QueryBook({u"A", u"B", u"C"});
    // The identity is noted because the index moves: deleting sheet 1 shifts the last sheet from 2
    // to 1.
    const TGuid last = wb->Sheets()[2]->SheetId;
    wb->Sheets().DeleteSheets(1, 1);
    EXPECT_EQ(wb->Sheets().Count(), 2);
    EXPECT_EQ(wb->Sheets().IndexOfSheetId(last), 1);
    // One sheet is left from index 1 on, so a count of 10 removes just that one and raises no
    // error.
    wb->Sheets().DeleteSheets(1, 10);
    EXPECT_EQ(wb->Sheets().Count(), 1);
    EXPECT_THROW(wb->Sheets().GetSheet(1), EArgumentOutOfRangeException);
}

TEST(SheetInfo, MapDXFIndex) {
    TWorkbookGlobals a(nullptr), b(nullptr);
    auto dxf = TDXFRecord::Create();
    dxf->SetFill(TTbuFillPattern::InitNone(), TCondFmtApplyFill::CreateAll(true));
    bool existed = false;
    a.DXFs.AddUnique(dxf, existed);
    // The fifth argument is the destination workbook and the sixth the source. With the same
    // workbook the index passes through; across workbooks the format is found or added in the
    // destination and its index there is returned. -1, no format, stays -1.
    TSheetInfo same(-1, false, nullptr, nullptr, &a, &a, 0, 0);
    TSheetInfo cross(-1, false, nullptr, nullptr, &b, &a, 0, 0);
    EXPECT_EQ(same.MapDXFIndex(-1), -1);
    EXPECT_EQ(cross.MapDXFIndex(-1), -1);
    EXPECT_EQ(same.MapDXFIndex(0), 0);
    EXPECT_EQ(cross.MapDXFIndex(0), 0);
    EXPECT_EQ(b.DXFs.Count(), 1);
    // Found, not added, the second time.
    EXPECT_EQ(cross.MapDXFIndex(0), 0);
    EXPECT_EQ(b.DXFs.Count(), 1);
}

TEST(WorkbookSave, VisibleSheetChecks) {
    auto wb = QueryBook({u"A", u"B", u"C"});
    TWorkbookGlobals& g = wb->Globals();
    g.SetSheetVisible(0, SheetHidden);
    wb->SetActiveSheet(1);
    // Tab 0 is hidden, so the check moves the first visible tab on to 1. The 7 below lies beyond
    // the three sheets and is corrected to 1 as well.
    g.SetFirstVisibleTab(0);
    wb->CheckVisibleSheets();
    EXPECT_EQ(g.GetFirstVisibleTab(), 1);
    g.SetFirstVisibleTab(7);
    wb->CheckVisibleSheets();
    EXPECT_EQ(g.GetFirstVisibleTab(), 1);

    // A hidden sheet that is selected is an error, 41, and is not repaired silently as the scroll
    // position is.
    wb->Sheets()[0]->SetSelected(true);
    EXPECT_EQ(AdapterCode([&] { wb->CheckVisibleSheets(); }), 41);
    // Clears the selection so that error 41 can't hide the next case, where no sheet is visible
    // and 42 is expected.
    for (const auto& s : wb->Sheets()) s->SetSelected(false);
    g.SetSheetVisible(1, SheetVeryHidden);
    g.SetSheetVisible(2, SheetHidden);
    EXPECT_EQ(AdapterCode([&] { wb->CheckVisibleSheets(); }), 42);
}

TEST(WorkbookSave, CodeNamesMadeFromSheetNames) {
    auto wb = QueryBook({u"Sheet1", u"Data", u"Plot", u"Plot 9"});
    // Without a macro project nothing is named.
    wb->EnsureCodeNames();
    EXPECT_EQ(wb->Sheets()[0]->CodeName, nullptr);

    wb->Globals().SetHasVbaProject(true);
    wb->Globals().SetCodeName(u"data");
    wb->Sheets()[2]->CodeName = TCodeNameRecord::CreateFromName(u"SHEET1");
    wb->Sheets()[3]->CodeName = nullptr;
    wb->EnsureCodeNames();
    // Names are compared without case, and those already set are reserved first. "Sheet1" collides
    // with the later sheet's "SHEET1" and becomes "Sheet2", its number changing rather than
    // growing a digit; "Data" collides with the workbook's own "data" and gets a 1. "Plot 9" is
    // free and is used unchanged.
    const std::u16string want[] = {u"Sheet2", u"Data1", u"SHEET1", u"Plot 9"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(wb->Sheets()[i]->CodeName, nullptr) << i;
        EXPECT_EQ(wb->Sheets()[i]->CodeName->GetName(), want[i]) << i;
    }
}
