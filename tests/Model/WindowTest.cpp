// Sheet windows (WINDOW2, PLV, SCL, PANE, selections) and the workbook window and option records.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/Window.h"
#include "Source/XlsAdapter/Model/WorkbookWindow.h"

using namespace tabulo;

namespace {

// Checks the sheet window and workbook option records by building bodies by hand, reading them,
// changing them through their setters and comparing the bytes they save. Saved records start with
// a four-byte header, the id and then the body length, both low byte first, which Body strips and
// the size checks count. Later tests combine the records in a TWindow, where the pane and the
// frozen state decide which selections are written. ErrorCode returns -1 when nothing is thrown,
// so a missing exception cannot pass for an expected code such as 0, 49 or 50.
template <class E, class F>
int32_t ErrorCode(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.ErrorCode();
    }
    return -1;
}

// Words are stored low byte first: options, first row 3, first column 2, then gridline colour
// index 64, ten bytes in all. The long form adds page-break zoom 60, normal zoom 85 and the
// reserved value 0x1234, which makes 18.
std::vector<uint8_t> Window2Body(uint16_t options, bool longForm) {
    std::vector<uint8_t> d = {static_cast<uint8_t>(options), static_cast<uint8_t>(options >> 8), 3, 0, 2, 0, 64, 0, 0, 0};
    if (longForm) d.insert(d.end(), {60, 0, 85, 0, 0x34, 0x12, 0, 0});
    return d;
}

std::vector<uint8_t> Save(const TBaseRecord& r, const TSaveData& sd = TSaveData{}) {
    TMemoryDataStream out;
    r.SaveToStream(out, sd, 0);
    return out.TakeData();
}

// Needs a record that was really written: an excluded record saves no bytes, and skipping four of
// them would run past the end.
std::vector<uint8_t> Body(const std::vector<uint8_t>& record) { return {record.begin() + 4, record.end()}; }

// The active column is fixed at 1, and each range takes six bytes after a nine-byte start. The
// active reference and the count fill just their low byte, so both must stay below 256. A positive
// extraCount makes the count claim more ranges than follow.
TRecordPtr<TBiff8SelectionRecord> Selection(uint8_t pane, uint16_t activeRow, uint16_t activeRef,
                                            std::vector<TXlsCellRange> ranges, int extraCount = 0) {
    std::vector<uint8_t> d = {pane, static_cast<uint8_t>(activeRow), static_cast<uint8_t>(activeRow >> 8), 1, 0,
                              static_cast<uint8_t>(activeRef), 0,
                              static_cast<uint8_t>(ranges.size() + extraCount), 0};
    for (const auto& r : ranges) {
        d.insert(d.end(), {static_cast<uint8_t>(r.Top), static_cast<uint8_t>(r.Top >> 8), static_cast<uint8_t>(r.Bottom),
                           static_cast<uint8_t>(r.Bottom >> 8), static_cast<uint8_t>(r.Left), static_cast<uint8_t>(r.Right)});
    }
    return MakeRecord<TBiff8SelectionRecord>(TBiff8SelectionRecord::RecordId, d);
}

TXlsCellRange R(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return TXlsCellRange::Create(top, left, bottom, right);
}

// Range i covers row i, columns 0 to 1, so no two ranges are equal.
std::vector<TXlsCellRange> Ranges(int n) {
    std::vector<TXlsCellRange> r;
    for (int i = 0; i < n; ++i) r.push_back(R(i, 0, i, 1));
    return r;
}

} // namespace

TEST(Window2, ReadsBothFormsAndRefusesOthers) {
    auto w = TWindow2Record::CreateFromData(0x023E, Window2Body(0x06B6, true));
    EXPECT_EQ(w->FirstRow, 3);
    EXPECT_EQ(w->FirstCol, 2);
    EXPECT_EQ(w->PageBreakZoom, 60);
    EXPECT_EQ(w->NormalZoom, 85);
    EXPECT_EQ(w->Reserved, 0x1234);
    EXPECT_EQ(Body(Save(*w)), Window2Body(0x06B6, true)); // written back byte for byte
    EXPECT_EQ(w->TotalSize(), 22);

    auto s = TWindow2Record::CreateFromData(0x023E, Window2Body(0x00B6, false));
    EXPECT_EQ(s->NormalZoom, 0);
    EXPECT_EQ(s->PageBreakZoom, 0);
    EXPECT_EQ(Body(Save(*s)), Window2Body(0x00B6, false));
    EXPECT_EQ(s->TotalSize(), 14);

    // Bodies of 10 and 18 bytes were accepted above. These lengths lie below, between and beyond
    // the two, and must be refused rather than read in part.
    for (size_t len : {0, 9, 14, 19}) {
        try {
            TWindow2Record::CreateFromData(0x023E, std::vector<uint8_t>(len));
            FAIL() << len;
        } catch (const ETabuloXlsAdapterException& e) {
            EXPECT_EQ(e.ErrorCode(), 4);
            EXPECT_EQ(e.Message(), u"Error reading Excel records. File invalid");
        }
    }
}

TEST(Window2, OptionFlags) {
    auto w = TWindow2Record::CreateDefault(false);
    EXPECT_EQ(w->Options, 0x00B6);
    EXPECT_EQ(w->DataLength, 18);
    EXPECT_TRUE(w->GetShowGridLines());
    EXPECT_TRUE(w->GetShowHeadings());
    EXPECT_FALSE(w->GetHideZeros());
    EXPECT_FALSE(w->GetShowFormulas());
    EXPECT_FALSE(w->GetFrozen());
    EXPECT_TRUE(w->GetGridLinesColor().IsAutomatic());
    EXPECT_EQ(w->GridLinesBiffIndex(nullptr), 64);

    // The stored bit 0x0010 means zeros are shown, so hiding them clears it: 0x00B6 becomes
    // 0x00A6.
    w->SetHideZeros(true);
    EXPECT_EQ(w->Options, 0x00A6);
    // Selecting a sheet sets two bits together, 0x0200 and 0x0400.
    w->SetSelected(true);
    EXPECT_EQ(w->Options & 0x0600, 0x0600);
    EXPECT_TRUE(w->GetSelected());
    w->SetFrozen(true);
    w->SetFrozenNoSplit(true);
    // Freezing added 0x0008 and 0x0100, and selecting added 0x0600. None of them belongs to the
    // sheet options, so the value is still 0x00A6.
    EXPECT_EQ(w->GetSheetOptions(), 0x00A6);
    w->SetSheetOptions(0xFFFF);
    EXPECT_EQ(w->Options, 0x0FFF); // sheet bits from the value, the others kept
    w->SetSheetOptions(0x0000);
    // What remains after clearing the sheet options is 0x0600 for selected plus 0x0100 and 0x0008
    // for frozen.
    EXPECT_EQ(w->Options, 0x0708);

    // A gridline colour of its own clears the default-colour bit.
    w->Options = 0x00B6;
    // BIFF index 10 is palette index 3 in the model and is turned back into 10 for the record.
    // Clearing the default-colour bit 0x0020 takes 0x00B6 to 0x0096.
    w->SetGridLinesColor(TExcelColor::FromBiffIndex(10));
    EXPECT_EQ(w->GetGridLinesColor().GetIndex(), 3);
    EXPECT_EQ(w->GridLinesBiffIndex(nullptr), 10);
    EXPECT_EQ(w->Options, 0x0096);

    auto chart = TWindow2Record::CreateDefault(true);
    EXPECT_EQ(chart->DataLength, 10);
    chart->Options = 0x06B6;
    chart->IsChartSheet = true;
    // Of 0x06B6 a chart sheet keeps 0x0200 and 0x0010. Gridlines, headings and the second
    // selection bit 0x0400 drop out.
    EXPECT_EQ(chart->GetOptions(), 0x0210);
    chart->SetShowGridLines(true); // setters start from the reduced word
    EXPECT_EQ(chart->Options, 0x0212);

    // A copy for another sheet is never the selected one.
    w->Options = 0x06B6;
    // Cloning clears both selection bits, 0x06B6 to 0x00B6. The gridline colour is copied even
    // though the default-colour bit is on, so the two are kept independently.
    auto copy = TBaseRecord::CloneAs(w.get(), nullptr);
    EXPECT_EQ(copy->Options, 0x00B6);
    EXPECT_EQ(copy->GridLinesColor.GetIndex(), 3);
}

TEST(Window2, ZoomsAreClamped) {
    auto w = TWindow2Record::CreateDefault(false);
    struct Case {
        // Zero is let through unchanged, while other values are held between 10 and 400. That is
        // why -3 gives 10 but 0 stays 0.
        int in, out;
    } cases[] = {{5, 10}, {0, 0}, {500, 400}, {9, 10}, {10, 10}, {400, 400}, {-3, 10}};
    for (auto c : cases) {
        w->SetNormalZoom(c.in);
        EXPECT_EQ(w->NormalZoom, c.out) << c.in;
        w->SetPageBreakZoom(c.in);
        EXPECT_EQ(w->PageBreakZoom, c.out) << c.in;
    }
}

TEST(Window2, SaveWritesColourAndClampsPositions) {
    auto w = TWindow2Record::CreateDefault(false);
    w->GridLinesColor = TExcelColor::FromBiffIndex(12); // hidden behind the default-colour bit
    // Both positions lie beyond what the binary format can hold. Saving cuts them to row 65535 and
    // column 255 instead of throwing, unlike the PANE record below.
    w->FirstRow = 1000000;
    w->FirstCol = 300;
    const auto body = Body(Save(*w));
    ASSERT_EQ(body.size(), 18u);
    EXPECT_EQ(body[2] | (body[3] << 8), 65535);
    EXPECT_EQ(body[4], 255);
    // The default-colour bit is still on, so index 64 is written and not the stored 12.
    EXPECT_EQ(body[6], 64);
}

TEST(ZoomRecords, PlvAndScl) {
    // Zoom 5 is raised to 10. The flag byte 0x05 holds page layout view in bit 0x01, while bit
    // 0x04 means white space is hidden; showing it again leaves 0x01.
    auto p = TPlvRecord::CreateNew(5, true, false, true);
    EXPECT_EQ(p->Data, (std::vector<uint8_t>{0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0x05, 0}));
    EXPECT_TRUE(p->GetPageLayoutView());
    EXPECT_FALSE(p->GetRulerVisible());
    EXPECT_FALSE(p->GetShowWhiteSpace());
    p->SetShowWhiteSpace(true);
    EXPECT_EQ(p->Data[14], 0x01);
    p->SetZoom(900);
    EXPECT_EQ(p->GetZoom(), 400);
    // Fourteen bytes end just before the flag byte at offset 14, so reading a flag must throw.
    TPlvRecord shortPlv(TPlvRecord::RecordId, std::vector<uint8_t>(14));
    EXPECT_EQ(ErrorCode<ETabuloCoreException>([&] { shortPlv.GetRulerVisible(); }), 0);

    // The zoom is numerator over denominator in percent. Halves go to the even number: 1/8 is 12.5
    // and gives 12, 3/8 is 37.5 and gives 38, 1/200 is 0.5 and gives 0. A zero denominator reads
    // as 100, and values read from a record are not raised to 10.
    struct Case {
        uint16_t num, den;
        int zoom;
    } cases[] = {{3, 4, 75}, {1, 3, 33}, {5, 0, 100}, {1, 8, 12}, {3, 8, 38}, {2, 1, 200}, {1, 200, 0}};
    for (auto c : cases) {
        TSCLRecord s(TSCLRecord::RecordId,
                     std::vector<uint8_t>{static_cast<uint8_t>(c.num), 0, static_cast<uint8_t>(c.den), 0});
        EXPECT_EQ(s.GetZoom(), c.zoom) << c.num << "/" << c.den;
    }
    // Here a zoom of 0 becomes 10, unlike the WINDOW2 zooms, which keep it. Percentages are
    // written over a denominator of 100, so 400 is saved as 0x0190 over 100.
    auto scl = TSCLRecord::CreateFromPercent(0);
    EXPECT_EQ(scl->Data, (std::vector<uint8_t>{10, 0, 100, 0}));
    scl->SetZoom(1000);
    EXPECT_EQ(scl->GetZoom(), 400);
    EXPECT_EQ(Save(*scl), (std::vector<uint8_t>{0xA0, 0, 4, 0, 0x90, 0x01, 100, 0}));
}

TEST(Pane, ReadSaveAndGeometry) {
    const std::vector<uint8_t> body = {2, 0, 3, 0, 3, 0, 2, 0, 0, 0};
    auto p = TPaneRecord::CreateFromData(0x0041, body);
    EXPECT_EQ(p->X, 2);
    EXPECT_EQ(p->Y, 3);
    EXPECT_EQ(Body(Save(*p)), body);
    EXPECT_EQ(p->TotalSize(), 14);
    // Nine bytes are one short of the body above.
    EXPECT_THROW(TPaneRecord::CreateFromData(0x0041, std::vector<uint8_t>(9)), ERangeError);

    // Pane 3 is top left, 1 top right, 2 bottom left and 0 bottom right. X splits left from right
    // and Y top from bottom, so a zero in either removes two panes. The main pane is the one
    // furthest to the bottom right that still exists.
    struct Geo {
        int x, y, main;
        std::vector<int32_t> panes;
    } geos[] = {{2, 3, 0, {0, 1, 2, 3}}, {0, 3, 2, {3, 2}}, {2, 0, 1, {3, 1}}, {0, 0, 3, {3}}};
    for (const auto& g : geos) {
        TPaneRecord q;
        q.X = g.x;
        q.Y = g.y;
        EXPECT_EQ(q.MainPane(), g.main);
        EXPECT_EQ(q.ExistingPanes(), g.panes);
    }

    // An active pane lost with a missing split moves to its neighbour on the remaining side.
    // Without X, pane 0 becomes 2 and pane 1 becomes 3; without Y, pane 0 becomes 1 and pane 2
    // becomes 3. With both splits nothing changes.
    struct Fix {
        int x, y, active, fixed;
    } fixes[] = {{0, 3, 0, 2}, {0, 0, 0, 3}, {2, 0, 0, 1}, {2, 3, 0, 0}, {0, 3, 1, 3}, {2, 0, 2, 3}, {2, 3, 3, 3}};
    for (const auto& f : fixes) {
        TPaneRecord q;
        q.X = f.x;
        q.Y = f.y;
        q.ActivePane = f.active;
        q.FixActivePane();
        EXPECT_EQ(q.ActivePane, f.fixed) << f.x << "," << f.y << "," << f.active;
    }

    TPaneRecord big;
    big.TopRow = 65536;
    TMemoryDataStream out;
    EXPECT_EQ(ErrorCode<ETabuloXlsAdapterException>([&] { big.SaveToStream(out, TSaveData{}, 0); }), 49);
    // The row has to be valid again, or its error 49 could hide the column error 50.
    big.TopRow = 0;
    big.LeftCol = 256;
    EXPECT_EQ(ErrorCode<ETabuloXlsAdapterException>([&] { big.SaveToStream(out, TSaveData{}, 0); }), 50);
}

TEST(Pane, ShiftFrozenPanes) {
    TPaneRecord p;
    p.X = 2;
    p.Y = 5;
    p.TopRow = 5;
    p.LeftCol = 2;
    // Two whole rows inserted above the split.
    p.ShiftFrozenPanes(R(1, 0, 2, 16383), 1, true, 0);
    EXPECT_EQ(p.Y, 7);
    EXPECT_EQ(p.TopRow, 7);
    // Not frozen, not whole rows, or below the split: nothing.
    p.ShiftFrozenPanes(R(1, 0, 2, 16383), 1, false, 0);
    p.ShiftFrozenPanes(R(1, 1, 2, 16383), 1, true, 0);
    p.ShiftFrozenPanes(R(8, 0, 9, 16383), 1, true, 0);
    EXPECT_EQ(p.Y, 7);
    // Deleting rows that reach past the split moves it to the range's top.
    p.ShiftFrozenPanes(R(3, 0, 12, 16383), -1, true, 0);
    EXPECT_EQ(p.Y, 3);
    // Columns.
    p.ShiftFrozenPanes(R(0, 0, 1048575, 0), 0, true, 3);
    EXPECT_EQ(p.X, 5);
    EXPECT_EQ(p.LeftCol, 5);
}

TEST(Selection, RecordsOfOnePaneAreJoined) {
    TSheetSelection sel;
    sel.LoadRecord(Selection(3, 4, 0, Ranges(2)));
    // The ranges add up, 2 + 3, but the active cell and active reference come from the later
    // record. Its zero-based row 7 and column 1 are reported as the one-based address 8, 2.
    sel.LoadRecord(Selection(3, 7, 2, Ranges(3)));
    sel.LoadRecord(Selection(9, 7, 2, Ranges(3))); // pane 9 does not exist: ignored
    EXPECT_EQ(sel.GetRanges(3).size(), 5u);
    EXPECT_EQ(sel.GetActiveRef(3), 2);
    EXPECT_EQ(sel.GetActiveCell(3), TCellAddress::Create(8, 2));
    // A pane without a selection gives a null cell, and pane numbers outside 0 to 3 give empty
    // results instead of an error.
    EXPECT_TRUE(sel.GetActiveCell(0).IsNull());
    EXPECT_EQ(sel.GetActiveRef(-1), 0);
    EXPECT_TRUE(sel.GetRanges(4).empty());

    // A count that claims more ranges than the record holds reads only those present.
    TSheetSelection damaged;
    damaged.LoadRecord(Selection(3, 0, 0, Ranges(1), 40));
    EXPECT_EQ(damaged.GetRanges(3).size(), 1u);
    // Two bytes are too few for the fixed part, so the record is skipped and the range loaded
    // before stays.
    damaged.LoadRecord(MakeRecord<TBiff8SelectionRecord>(TBiff8SelectionRecord::RecordId, std::vector<uint8_t>{3, 1}));
    EXPECT_EQ(damaged.GetRanges(3).size(), 1u);
}

TEST(Selection, SetSelectionDefaultsAndMoves) {
    TSheetSelection sel;
    const std::vector<TXlsCellRange> rs = {R(4, 6, 8, 9)};
    // The negative arguments ask for a default active cell, the top left of the first range:
    // zero-based 4, 6 becomes address 5, 7.
    sel.SetPaneSelection(2, rs, -1, 0, -1);
    EXPECT_EQ(sel.GetActiveCell(2), TCellAddress::Create(5, 7));
    sel.SetPaneSelection(2, {}, 0, 0, 0); // no ranges: unchanged
    EXPECT_EQ(sel.GetRanges(2), rs);
    // Pane 7 does not exist. Nothing is checked afterwards; the call just has to return without
    // failing.
    sel.SetPaneSelection(7, rs, 0, 0, 0);

    sel.SetPaneSelection(3, rs, 1, 0, 1);
    // Moving towards the frozen layout carries pane 3's selection to pane 0 and empties the
    // others, including the one set on pane 2. Passing false brings it back to pane 3.
    sel.MoveMainSelection(true);
    EXPECT_EQ(sel.GetRanges(0), rs);
    EXPECT_TRUE(sel.GetRanges(2).empty());
    EXPECT_TRUE(sel.GetRanges(3).empty());
    sel.MoveMainSelection(false);
    EXPECT_EQ(sel.GetRanges(3), rs);
    EXPECT_TRUE(sel.GetRanges(0).empty());
}

TEST(Selection, SavedInChunksOfAtMost1367) {
    TSheetSelection sel;
    // One range more than a record takes. The first body is 9 + 1367 * 6 = 8211 bytes and the
    // second 9 + 6 = 15, each with its own header.
    auto ranges = Ranges(1368);
    ranges.back() = R(70, 3, 1048575, 16383); // whole rows/columns become 65535 and 255
    sel.SetPaneSelection(3, ranges, 0, 0, 0);
    TMemoryDataStream out;
    sel.SaveToStream(out, TSaveData{}, false, nullptr);
    const auto& d = out.Data();
    ASSERT_EQ(d.size(), (4u + 8211u) + (4u + 15u));
    EXPECT_EQ(d[2] | (d[3] << 8), 8211);
    EXPECT_EQ(d[4 + 7] | (d[4 + 8] << 8), 1367);
    const size_t second = 4 + 8211;
    EXPECT_EQ(d[second + 2], 15);
    EXPECT_EQ(d[second + 4], 3); // pane number repeated
    EXPECT_EQ(d[second + 4 + 7], 1);
    EXPECT_EQ(std::vector<uint8_t>(d.end() - 6, d.end()), (std::vector<uint8_t>{70, 0, 0xFF, 0xFF, 3, 0xFF}));
    // The computed size has to match the bytes written, with the split into two records counted.
    EXPECT_EQ(sel.TotalSize(TSaveData{}, false, nullptr), static_cast<int32_t>(d.size()));

    // Left out on request, and refused past the binary limits.
    TSaveData none;
    none.Excluded = SaveExcludeSelections;
    TMemoryDataStream nothing;
    sel.SaveToStream(nothing, none, false, nullptr);
    EXPECT_TRUE(nothing.Data().empty());
    EXPECT_EQ(sel.TotalSize(none, false, nullptr), 0);
    TSheetSelection tooFar;
    // Row 70001 is past 65535 but is not the last row of the grid, so it is not shortened the way
    // 1048575 was above, and saving throws.
    const std::vector<TXlsCellRange> far = {R(70000, 0, 70001, 0)};
    tooFar.SetPaneSelection(3, far, 0, 0, 0);
    EXPECT_EQ(ErrorCode<ETabuloXlsAdapterException>([&] { tooFar.SaveToStream(nothing, TSaveData{}, false, nullptr); }), 49);
}

TEST(Selection, WhichPanesAreSaved) {
    TSheetSelection sel;
    const std::vector<TXlsCellRange> rs = {R(0, 0, 0, 0)};
    for (int p = 0; p < 4; ++p) sel.SetPaneSelection(p, rs, 0, 0, 0);
    // Walks the saved records by their length words and collects the pane number, the first byte
    // of each body. The order is kept, because it is part of what is tested.
    auto savedPanes = [&](bool frozen, const TPaneRecord* pane) {
        TMemoryDataStream out;
        sel.SaveToStream(out, TSaveData{}, frozen, pane);
        std::vector<int> panes;
        const auto& d = out.Data();
        for (size_t i = 0; i + 4 < d.size(); i += 4 + (d[i + 2] | (d[i + 3] << 8))) panes.push_back(d[i + 4]);
        return panes;
    };
    TPaneRecord both;
    both.X = 2;
    both.Y = 3;
    TPaneRecord onlyX;
    onlyX.X = 2;
    EXPECT_EQ(savedPanes(false, nullptr), (std::vector<int>{3}));
    EXPECT_EQ(savedPanes(false, &both), (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(savedPanes(false, &onlyX), (std::vector<int>{3, 1}));
    // When frozen, pane 3 is left out, so with no pane record at all nothing is written. Unfrozen,
    // pane 3 comes first and the other existing panes follow.
    EXPECT_EQ(savedPanes(true, &onlyX), (std::vector<int>{1}));
    EXPECT_EQ(savedPanes(true, nullptr), (std::vector<int>{}));
}

TEST(Window, EnsureCloneTakeAndSave) {
    TWindow w;
    w.EnsureWindow2(SheetKindChart);
    EXPECT_EQ(w.Window2->DataLength, 10);
    TWindow sheet;
    sheet.EnsureWindow2(0);
    EXPECT_EQ(sheet.Window2->DataLength, 18);
    sheet.Window2->SetSelected(true);
    sheet.Scl = TSCLRecord::CreateFromPercent(150);
    sheet.Plv = TPlvRecord::CreateNew(0, false, true, false);
    sheet.Pane = MakeRecord<TPaneRecord>();
    sheet.Pane->X = 1;
    sheet.Window2->SetFrozen(true);
    const std::vector<TXlsCellRange> rs = {R(2, 2, 2, 2)};
    // With X = 1 and the window frozen, pane 1 is the one pane saved. A selection placed elsewhere
    // would be missing from the sizes below.
    sheet.Selection.SetPaneSelection(1, rs, 2, 0, 2);
    sheet.ZoomToFit = true;

    TMemoryDataStream out;
    sheet.SaveToStream(out, TSaveData{}, false);
    EXPECT_EQ(static_cast<int32_t>(out.Data().size()), sheet.TotalSize(TSaveData{}, false));
    // WINDOW2, PLV, SCL, PANE and one selection with a single range, 4 + 9 + 6 = 19 bytes. Passing
    // true as the last argument leaves out the two zoom records, PLV and SCL.
    EXPECT_EQ(out.Data().size(), 22u + 20u + 8u + 14u + 19u);
    TMemoryDataStream noZoom;
    sheet.SaveToStream(noZoom, TSaveData{}, true);
    EXPECT_EQ(noZoom.Data().size(), 22u + 14u + 19u);
    EXPECT_EQ(sheet.TotalSize(TSaveData{}, true), 22 + 14 + 19);

    auto copy = sheet.Clone(nullptr);
    EXPECT_FALSE(copy->Window2->GetSelected());
    EXPECT_EQ(copy->Scl->GetZoom(), 150);
    EXPECT_EQ(copy->Selection.GetRanges(1), rs);
    EXPECT_TRUE(copy->ZoomToFit);
    EXPECT_NE(copy->Pane.get(), sheet.Pane.get());

    // WINDOW2 and the pane change owner, replacing the chart-sized record of w and leaving null in
    // the source. The zoom record stays behind.
    w.TakeWindowFrom(sheet);
    EXPECT_EQ(w.Window2->DataLength, 18);
    EXPECT_EQ(w.Pane->X, 1);
    EXPECT_EQ(sheet.Window2, nullptr);
    EXPECT_EQ(sheet.Pane, nullptr);
    EXPECT_NE(sheet.Scl, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Workbook window and option records

TEST(Window1, DefaultsAccessorsAndSave) {
    auto w = TWindow1Record::CreateDefault();
    EXPECT_EQ(w->Data, (std::vector<uint8_t>{0, 0, 0, 0, 0xF9, 0x51, 0x47, 0x31, 0x38, 0, 0, 0, 0, 0, 1, 0, 0x58, 0x02}));
    w->SetFirstSheetVisible(2);
    w->SetSelectedTabs(4);
    // Setting the active sheet also puts the first visible sheet back to 0 and the selected tabs
    // to 1. Code that needs other values must set them after this call.
    w->SetActiveSheet(3);
    EXPECT_EQ(w->GetActiveSheet(), 3);
    EXPECT_EQ(w->GetFirstSheetVisible(), 0);
    EXPECT_EQ(w->GetSelectedTabs(), 1);

    // A width of 0 is stored as given but is read and saved as 1. The negative position must come
    // back with its sign from a 16-bit word.
    w->SetWidth(0);
    w->SetHPos(-120);
    w->SetOptions(0xFF38);
    EXPECT_EQ(w->GetWidth(), 1);
    EXPECT_EQ(w->GetHPos(), -120);
    const auto saved = Save(*w);
    EXPECT_EQ(saved[4 + 4], 1); // saved with width 1
    EXPECT_EQ(saved[4 + 5], 0);
    EXPECT_EQ(saved[4 + 9], 0); // high byte of the options cleared
    EXPECT_EQ(w->GetWord(4), 0); // the record itself is left as it is
    EXPECT_EQ(static_cast<int32_t>(saved.size()), w->TotalSize());

    TSaveData noWindow;
    noWindow.Excluded = SaveExcludeWorkbookWindow;
    EXPECT_TRUE(Save(*w, noWindow).empty());

    TWindow1Record tiny(TWindow1Record::RecordId, std::vector<uint8_t>(6));
    EXPECT_THROW(tiny.GetHeight(), ERangeError);
    // Saving copes with a body too short for the height: the six bytes go out behind the header,
    // ten in all.
    EXPECT_EQ(Save(tiny).size(), 10u);

    auto copy = TBaseRecord::CloneAs(w.get(), nullptr);
    EXPECT_EQ(copy->Data, w->Data);
}

TEST(RecalcId, EngineIdAndWriter) {
    auto r = TRecalcIdRecord::Create(152511);
    EXPECT_EQ(r->GetEngineId(), 152511);
    EXPECT_EQ(r->GetWord(0), 0x01C1);
    TRecalcIdRecord shortRec(TRecalcIdRecord::RecordId, std::vector<uint8_t>(6, 0xEE));
    EXPECT_EQ(shortRec.GetEngineId(), 0);
    // Setting the id on a record that is too short grows it to eight bytes and rewrites the
    // leading word, 0xEEEE here, as 0x01C1. Before that, the id reads as 0.
    shortRec.SetEngineId(7);
    EXPECT_EQ(shortRec.Data.size(), 8u);
    EXPECT_EQ(shortRec.GetWord(0), 0x01C1);
    EXPECT_EQ(shortRec.GetEngineId(), 7);

    TMemoryDataStream out;
    TRecalcIdRecord::WriteRecalcId(out, 6);
    // Version code 6 stands for engine id 152511, which is 0x000253BF, written low byte first
    // after the header and the repeated record number.
    EXPECT_EQ(out.Data(), (std::vector<uint8_t>{0xC1, 0x01, 8, 0, 0xC1, 0x01, 0, 0, 0xBF, 0x53, 0x02, 0}));
    const uint32_t ids[] = {179021, 114210, 125725, 145621, 152511, 171027, 179021};
    for (int code = 2; code <= 8; ++code) EXPECT_EQ(TRecalcIdRecord::EngineIdForVersion(code), ids[code - 2]);
    // Codes run from 2 to 8; the values on either side throw before an id is chosen.
    for (int code : {0, 1, 9}) EXPECT_EQ(ErrorCode<ETabuloCoreException>([&] { TRecalcIdRecord::WriteRecalcId(out, code); }), 0);
}

TEST(BookExt, FlagsAndShortRecords) {
    auto b = TBookExtRecord::CreateDefault();
    EXPECT_EQ(b->Data.size(), 22u);
    EXPECT_EQ(b->GetCardinal(12), 22);
    EXPECT_FALSE(b->GetPromptedSolutions());
    EXPECT_TRUE(b->GetShowInkAnnotation());
    b->SetHidePivotFieldList(true);
    b->SetFilterPrivacy(true);
    b->SetPublishItems(true);
    b->SetShowPivotChartFilter(true);
    b->SetShowInkAnnotation(false);
    // The four flags switched on fill two bits in the word at 16 and two in byte 21. Ink
    // annotation has byte 20 to itself, which is now 0.
    EXPECT_EQ(b->GetWord(16), 0x06);
    EXPECT_EQ(b->Data[20], 0);
    EXPECT_EQ(b->Data[21], 0x06);
    EXPECT_TRUE(b->GetHidePivotFieldList() && b->GetFilterPrivacy() && b->GetPublishItems() && b->GetShowPivotChartFilter());

    TBookExtRecord shortRec(TBookExtRecord::RecordId, std::vector<uint8_t>(20));
    EXPECT_FALSE(shortRec.GetShowInkAnnotation());
    // With 20 bytes there is no byte 20 to hold the flag. The setter does nothing and does not
    // grow the record, unlike SetEngineId.
    shortRec.SetShowInkAnnotation(true);
    EXPECT_FALSE(shortRec.GetShowInkAnnotation());
    EXPECT_EQ(shortRec.Data.size(), 20u);
}

TEST(OptionRecords, ReadersAndWriters) {
    using namespace WorkbookOptionRecords;
    EXPECT_TRUE(RecordDataAsBoolean(std::vector<uint8_t>{1, 0}));
    // True requires the word to be exactly 1. A value of 2, or a body of one byte, counts as
    // false, and a double with fewer than eight bytes reads as 0.0.
    EXPECT_FALSE(RecordDataAsBoolean(std::vector<uint8_t>{2, 0}));
    EXPECT_FALSE(RecordDataAsBoolean(std::vector<uint8_t>{1}));
    EXPECT_EQ(RecordDataAsDouble(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), 1.0);
    EXPECT_EQ(RecordDataAsDouble(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0}), 0.0);

    TMemoryDataStream out;
    // The precision value is inverted in the record: passing true writes 0, while the date mode
    // written next stores true as 1.
    WritePrecision(out, true);
    WriteBooleanRecord(out, DateMode, true);
    WriteWordRecord(out, CalcCount, 100);
    EXPECT_EQ(out.Data(), (std::vector<uint8_t>{0x0E, 0, 2, 0, 0, 0, 0x22, 0, 2, 0, 1, 0, 0x0C, 0, 2, 0, 100, 0}));
    EXPECT_EQ(out.Data().size(), 3u * WordRecordSize);
    TMemoryDataStream delta;
    WriteDelta(delta, 0.001);
    EXPECT_EQ(delta.Data().size(), static_cast<size_t>(DeltaRecordSize));
    // The first four bytes are the record header, and the eight after them are the double.
    EXPECT_EQ(RecordDataAsDouble(std::span(delta.Data()).subspan(4)), 0.001);

    EXPECT_TRUE(IsValidUpdateLinks(0) && IsValidUpdateLinks(2));
    EXPECT_FALSE(IsValidUpdateLinks(3) || IsValidUpdateLinks(-1));
    NullableTDateUnits units;
    EXPECT_FALSE(units.HasValue());
    EXPECT_EQ(units.GetValueOrDefault(), 0);
    try {
        (void)units.Value();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Invalid operation, NullableTDateUnits has no value");
    }
    EXPECT_EQ(NullableTDateUnits(2).Value(), 2);

    EXPECT_TRUE(IsR1C1(1));
    EXPECT_FALSE(IsR1C1(0));
}

TEST(DocumentProperties, CustomPropertyOrder) {
    TDocumentCustomProperty empty;
    EXPECT_EQ(empty.PropertyType, 5);
    EXPECT_EQ(empty.PropertyId, 0);
    TDocumentCustomProperty a, b, c;
    a.PropertyId = 2;
    b.PropertyId = 3;
    c.PropertyId = 2;
    a.FmtId = u"{B}";
    c.FmtId = u"{a}";
    TDocumentCustomPropertyComparer cmp;
    EXPECT_LT(cmp.Compare(a, b), 0);
    // The property id decides first, so a comes before b. Equal ids fall back to the format id by
    // character code, where "B" (0x42) precedes "a" (0x61).
    EXPECT_LT(cmp.Compare(a, c), 0); // exact comparison: "B" before "a"
    EXPECT_EQ(cmp.Compare(a, a), 0);
}
