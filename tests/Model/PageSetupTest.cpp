// Page setup (SETUP, PLS, header and footer, margins), the paper table, manual page breaks, custom
// views, SYNC, the pivot view list and the marks of deleted names.
#include <gtest/gtest.h>

#include <cstring>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/DeletedRanges.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/SheetViews.h"
#include "Model/ModelTestUtil.h"

using namespace tabulo;
using test::AdapterCode;
using test::SplitRecords;
using test::TRawRecord;

namespace {

// Builds page setups, break lists, custom views and small records in memory, then saves them and
// checks the bytes, or feeds hand-made bytes to the readers and checks the values. SaveSetup also
// compares TotalSize with the bytes written, so each test going through it guards the size
// calculation too. SplitRecords cuts a stream into pairs of id and body, which Ids and FindRecord
// reduce to the order of the records or to a single one. Refused calls are compared by error
// number through AdapterCode, where -1 means that nothing was thrown.
std::vector<uint8_t> SaveSetup(const TPageSetup& ps, const TGuid& guid = TGuid()) {
    TMemoryDataStream out;
    ps.SaveToStream(out, TSaveData{}, guid);
    EXPECT_EQ(static_cast<int32_t>(out.Data().size()), ps.TotalSize());
    return out.TakeData();
}

std::vector<uint16_t> Ids(const std::vector<TRawRecord>& records) {
    std::vector<uint16_t> ids;
    for (const auto& r : records) ids.push_back(r.Id);
    return ids;
}

TRawRecord FindRecord(const std::vector<TRawRecord>& records, uint16_t id) {
    for (const auto& r : records)
        if (r.Id == id) return r;
    // Id 0 with an empty body stands for "not found", so a test that a record is absent compares
    // the id with 0.
    return {0, {}};
}

} // namespace

TEST(SetupRecord, DefaultsWithoutPrinterDataAndAfterSettingScale) {
    auto s = TSetupRecord::CreateDefault();
    EXPECT_EQ(s->GetPaperSize(), 0);
    EXPECT_EQ(s->GetScale(), 100);
    EXPECT_EQ(s->GetXResolution(), 100);
    EXPECT_EQ(s->GetYResolution(), 100);
    EXPECT_EQ(s->GetCopies(), 1);
    EXPECT_FALSE(s->GetLandscape(false));
    EXPECT_EQ(s->GetRawOptions(), 0x0104);
    // Setting one printer value on a record without printer data fills in the others as well: the
    // paper size goes from 0 to 1, both resolutions go from 100 to 600, and the OptNoPrinterData
    // bit is cleared.
    s->SetScale(80);
    EXPECT_EQ(s->GetScale(), 80);
    EXPECT_EQ(s->GetPaperSize(), 1);
    EXPECT_EQ(s->GetXResolution(), 600);
    EXPECT_EQ(s->GetYResolution(), 600);
    EXPECT_EQ(s->GetCopies(), 1);
    EXPECT_EQ(s->GetRawOptions() & TSetupRecord::OptNoPrinterData, 0);
    EXPECT_FALSE(s->GetLandscape(true)); // portrait once the printer defaults are in
}

TEST(SetupRecord, PageStartFitAndRangeErrors) {
    auto s = TSetupRecord::CreateDefault();
    s->SetPageStart(NullableInt32(7));
    EXPECT_EQ(s->GetPageStart(), NullableInt32(7));
    // Null is not kept in the number itself: the word at offset 4 still holds 7 afterwards, so
    // GetPageStart has to take "no start" from elsewhere in the record.
    s->SetPageStart(NullableInt32());
    EXPECT_TRUE(s->GetPageStart().IsNull());
    EXPECT_EQ(s->GetWord(4), 7); // the number stays
    // The word is signed: -5 must not come back as 65531.
    s->SetPageStart(NullableInt32(-5));
    EXPECT_EQ(s->GetPageStart(), NullableInt32(-5));
    EXPECT_EQ(AdapterCode([&] { s->SetFitWidth(70000); }), 31);
    // Code 31 is shared by the range errors of several properties, so the message has to name the
    // one at fault. No FAIL is needed after the call, since the check above has shown that this
    // value throws.
    try {
        s->SetFitWidth(70000);
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_NE(e.Message().find(u"PrintNumberHorizontalPages"), std::u16string::npos);
    }
    // 40000 would fit an unsigned word, but the page start is signed and ends at 32767.
    EXPECT_EQ(AdapterCode([&] { s->SetPageStart(NullableInt32(40000)); }), 31);
    EXPECT_EQ(AdapterCode([&] { s->SetCopies(-1); }), 31);
    // GetOptions of a record without printer data forces the portrait bit the caller asks for.
    auto t = TSetupRecord::CreateDefault();
    EXPECT_EQ(t->GetOptions(false) & TSetupRecord::OptPortrait, 0);
    EXPECT_NE(t->GetOptions(true) & TSetupRecord::OptPortrait, 0);
    // Asking for the options with either default leaves the record as it was.
    EXPECT_FALSE(t->HasPrinterData());
}

TEST(SetupRecord, ShortRecordReadsZeroAndGrowsWhenSet) {
    // Four bytes hold just the first two words, paper size 9 and scale 50. The fields behind them
    // must read as 0 instead of running past the data.
    TSetupRecord s(TSetupRecord::RecordId, std::vector<uint8_t>{9, 0, 50, 0});
    EXPECT_EQ(s.GetPaperSize(), 9);
    EXPECT_EQ(s.GetScale(), 50);
    EXPECT_EQ(s.GetFitHeight(), 0);
    EXPECT_EQ(s.GetHeaderMargin(), 0);
    // The margin lies beyond the four bytes, so the setter has to lengthen the data first. 0.25 is
    // exact in binary, which allows the comparison without a tolerance.
    s.SetFooterMargin(0.25);
    EXPECT_EQ(s.GetFooterMargin(), 0.25);
}

TEST(PaperTable, NamesAndSizes) {
    // Sizes are in hundredths of an inch: Letter, 8.5 by 11 inches, is 850 by 1100, and the 210 mm
    // of A4 are 210 / 25.4 = 8.2677 inches, or 826.77. Gaps in the table and numbers outside it
    // give "Undefined" with no size.
    struct Case {
        int32_t Size;
        const char16_t* Name;
        double W, H;
    } cases[] = {{0, u"Undefined", 0, 0},       {1, u"Letter", 850, 1100},
                 {9, u"A4", 826.77, 1169.29},   {48, u"Undefined", 0, 0},
                 {52, u"TabloidExtra", 1168.75, 1800}, {90, u"s12x11", 1200, 1100},
                 {91, u"Undefined", 0, 0},      {-1, u"Undefined", 0, 0}};
    for (const Case& c : cases) {
        const TPaperDimensions d = PaperDimensions(c.Size);
        EXPECT_EQ(d.PaperName, c.Name) << c.Size;
        EXPECT_NEAR(d.Width, c.W, 0.01) << c.Size;
        EXPECT_NEAR(d.Height, c.H, 0.01) << c.Size;
    }
    // For a gap PaperName gives an empty string, where PaperDimensions gives "Undefined".
    EXPECT_EQ(PaperName(48), u"");
    EXPECT_EQ(PaperName(77), u"A4Rotated");
    int named = 0;
    // Number 0 counts as named, unlike the gaps: 91 numbers less 10 gaps make 81. Running on to
    // 100 shows that nothing past 90 has a name.
    for (int32_t i = 0; i <= 100; ++i) named += PaperName(i).empty() ? 0 : 1;
    EXPECT_EQ(named, 81); // 0..90 less 48, 49, 71..74 and 84..87
}

TEST(PageSetup, SavesInOrderAndClampsMargins) {
    TPageSetup ps;
    ps.HeaderFooter.DefaultHeader = u"&CTop";
    // Three cases of a margin: 60 is cut to 49, a negative one leaves its record out, and 0 is a
    // real margin that is written. Hence 0x0026 and 0x0028 stand in the list below without 0x0027
    // between them.
    ps.LeftMargin = 60;
    ps.RightMargin = -1;
    ps.TopMargin = 0;
    ps.HCenter = true;
    ps.PrintSize = 3;
    ps.SetPrinterDriverSettings(TPrinterDriverSettings(std::vector<uint8_t>(10, 7)));
    const auto records = SplitRecords(SaveSetup(ps));
    EXPECT_EQ(Ids(records), (std::vector<uint16_t>{0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0028, 0x004D, 0x00A1,
                                                   0x0033}));
    double left;
    // The body is a plain byte vector, so the eight bytes of the margin are copied into a double,
    // not read through a cast pointer.
    std::memcpy(&left, FindRecord(records, 0x0026).Body.data(), 8);
    EXPECT_EQ(left, 49);
    // A footer without text still gets its record, with an empty body and not even a character
    // count.
    EXPECT_EQ(FindRecord(records, 0x0015).Body.size(), 0u);
    EXPECT_EQ(FindRecord(records, 0x0083).Body, (std::vector<uint8_t>{1, 0}));
}

TEST(PageSetup, PrinterSettingsSplitIntoContinues) {
    TPageSetup ps;
    std::vector<uint8_t> bytes(20000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ps.SetPrinterDriverSettings(TPrinterDriverSettings(bytes));
    const auto records = SplitRecords(SaveSetup(ps));
    std::vector<size_t> sizes;
    // A BIFF8 record holds at most 8224 bytes, and the rest goes into CONTINUE records (0x003C):
    // 20000 = 8224 + 8224 + 3552.
    for (const auto& r : records)
        if (r.Id == 0x004D || r.Id == 0x003C) sizes.push_back(r.Body.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{8224, 8224, 3552}));
    EXPECT_EQ(ps.GetPrinterDriverSettings().Data, bytes);
    // The reset has to reach two places, the driver's own bytes and the printer part of the setup
    // record.
    ps.ResetPrinterSettings();
    EXPECT_TRUE(ps.GetPrinterDriverSettings().IsEmpty());
    EXPECT_FALSE(ps.Setup->HasPrinterData());
}

TEST(PageSetup, HeaderFooterRecordRoundTripsAndCarriesTheViewGuid) {
    TPageSetup ps;
    // The euro sign does not fit in one byte, so this text needs 16-bit characters, while "first"
    // below is plain ASCII.
    ps.HeaderFooter.EvenHeader = u"even \u20ac";
    ps.HeaderFooter.FirstFooter = u"first";
    ps.HeaderFooter.DifferentOddEven = true;
    ps.HeaderFooter.DifferentFirst = true;
    TGuid guid;
    // Values at both ends of the GUID make a shifted or shortened copy show up.
    guid.D1 = 0x11223344;
    guid.D4[7] = 9;
    const auto records = SplitRecords(SaveSetup(ps, guid));
    const TRawRecord hf = FindRecord(records, 0x089C);
    ASSERT_EQ(hf.Id, 0x089C);
    THeaderFooterRecordValues v;
    // Starts as true, so that Read must clear it itself.
    bool damaged = true;
    ASSERT_TRUE(THeaderFooterRecordValues::Read(hf.Body, v, damaged));
    EXPECT_FALSE(damaged);
    EXPECT_EQ(v.ViewGuid, guid);
    EXPECT_EQ(v.EvenHeader, u"even \u20ac");
    EXPECT_EQ(v.EvenFooter, u"");
    EXPECT_EQ(v.FirstHeader, u"");
    EXPECT_EQ(v.FirstFooter, u"first");
    // Not set above: the option is on by default and has to survive the trip.
    EXPECT_TRUE(v.ScaleWithDoc);
    // Without any of its options the record is not written.
    TPageSetup plain;
    EXPECT_EQ(FindRecord(SplitRecords(SaveSetup(plain)), 0x089C).Id, 0);
}

TEST(PageSetup, HeaderFooterCountsBeyondTheDataMarkTheRecordDamaged) {
    // The fixed part is 38 bytes: the record id 0x089C with its low byte first, the options at 28
    // and the character counts from 30 on. The texts follow, each led by a byte that is 0 for
    // 8-bit characters.
    std::vector<uint8_t> body(38, 0);
    body[0] = 0x9C;
    body[1] = 0x08;
    body[28] = 0x01;                         // different odd and even
    body[30] = 50;                           // even header of 50 characters...
    body.insert(body.end(), {0, 'a', 'b'});  // ...of which two are there
    THeaderFooterRecordValues v;
    bool damaged = false;
    EXPECT_FALSE(THeaderFooterRecordValues::Read(body, v, damaged));
    EXPECT_TRUE(damaged);
    // 27 bytes or fewer: ignored, not damaged; 28 bytes end before the options.
    EXPECT_FALSE(THeaderFooterRecordValues::Read(std::vector<uint8_t>(27, 0), v, damaged));
    // The flag was still true from the read before, so Read has to reset it even when it ignores
    // the data.
    EXPECT_FALSE(damaged);
    EXPECT_FALSE(THeaderFooterRecordValues::Read(std::vector<uint8_t>(28, 0), v, damaged));
    EXPECT_TRUE(damaged);
    // Exactly 38 bytes: the options only.
    body.resize(38);
    // Byte 30 still claims 50 characters, yet this is not damage: when nothing follows the fixed
    // part, the counts are not followed and the texts stay empty.
    EXPECT_TRUE(THeaderFooterRecordValues::Read(body, v, damaged));
    EXPECT_TRUE(v.DifferentOddEven);
    EXPECT_EQ(v.EvenHeader, u"");
}

TEST(PageSetup, TooLongHeaderRefusedOnSave) {
    TPageSetup ps;
    ps.HeaderFooter.DefaultFooter = std::u16string(256, u'x');
    TMemoryDataStream out;
    // The assignment itself is accepted and the length is checked on saving. 255 characters are
    // the most that pass.
    EXPECT_EQ(AdapterCode([&] { ps.SaveToStream(out, TSaveData{}); }), 64);
    ps.HeaderFooter.DefaultFooter.resize(255);
    EXPECT_EQ(AdapterCode([&] { ps.SaveToStream(out, TSaveData{}); }), -1);
}

// ---- page breaks ----

namespace {

// Each entry is a position with the first and last cell of the break, stored as three words with
// the low byte first. The count in front is a single byte plus a zero, so entries and extraCount
// together must stay below 256; extraCount makes it claim more entries than there are.
TBiff8PageBreakRecord BreakRecord(int32_t id, std::vector<std::array<uint16_t, 3>> entries, int extraCount = 0) {
    std::vector<uint8_t> d = {static_cast<uint8_t>(entries.size() + extraCount), 0};
    for (const auto& e : entries)
        for (uint16_t w : e) d.insert(d.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    return TBiff8PageBreakRecord(id, d);
}

// Gives the positions in the list's own order without sorting, so the tests also see that the list
// keeps itself sorted.
std::vector<int32_t> Positions(const TPageBreakList& list) {
    std::vector<int32_t> p;
    for (int32_t i = 0; i < list.Count(); ++i) p.push_back(list.GetItem(i).GetPosition());
    return p;
}

} // namespace

TEST(PageBreaks, LoadSkipsDuplicatesWidensTheLastColumnAndSavesItBack) {
    THPageBreakList list;
    // Loading must stop where the data ends, not where the count says. Of the two breaks at 10 the
    // first one stays, as its last column, 255, shows on saving.
    list.LoadFromRecord(BreakRecord(0x001B, {{10, 0, 255}, {4, 1, 20}, {10, 0, 3}}, 5)); // count says 8
    EXPECT_EQ(Positions(list), (std::vector<int32_t>{4, 10}));
    EXPECT_EQ(list.GetItem(1).GetMax(), TbuConsts::MaxColumnIndex);
    TMemoryDataStream out;
    list.SaveToStream(out, TSaveData{});
    const auto records = SplitRecords(out.Data());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Body,
              (std::vector<uint8_t>{2, 0, 4, 0, 1, 0, 20, 0, 10, 0, 0, 0, 255, 0}));
    // 4 bytes of record header, 2 of count and 6 for each of the two breaks. An empty list writes
    // no record at all, so its size is 0 and not 6.
    EXPECT_EQ(list.TotalSize(), 18);
    THPageBreakList empty;
    EXPECT_EQ(empty.TotalSize(), 0);
    TVPageBreakList columns;
    columns.LoadFromRecord(BreakRecord(0x001A, {{3, 0, 65535}}));
    EXPECT_EQ(columns.GetItem(0).GetMax(), TbuConsts::MaxRowIndex);
    TMemoryDataStream vout;
    columns.SaveToStream(vout, TSaveData{});
    EXPECT_EQ(SplitRecords(vout.Data())[0].Body, (std::vector<uint8_t>{1, 0, 3, 0, 0, 0, 255, 255}));
    // Breaks stored past the columns a sheet has, as "to the end", stand at the grid's end.
    TVPageBreakList toTheEnd;
    // 65535 and 16384 are both brought back to the last column, where the second of them is a
    // duplicate: three entries leave two breaks.
    toTheEnd.LoadFromRecord(BreakRecord(0x001A, {{65535, 0, 65535}, {16384, 0, 65535}, {7, 0, 65535}}));
    EXPECT_EQ(Positions(toTheEnd), (std::vector<int32_t>{7, TbuConsts::MaxColumnIndex}));
}

TEST(PageBreaks, InsertAndDeleteRows) {
    THPageBreakList list;
    list.AddBreak(20, false);
    list.AddBreak(10, false);
    list.AddBreak(12, false);
    // A break standing right at the insert position moves along with those behind it: 10, 12 and
    // 20 become 12, 14 and 22.
    list.InsertRowsOrCols(10, 2);
    EXPECT_EQ(Positions(list), (std::vector<int32_t>{12, 14, 22}));
    THPageBreakList keeping;
    // The flag true keeps this break in place when rows are inserted exactly at its position,
    // while the break at 15 still moves to 17.
    keeping.AddBreak(10, true);
    keeping.AddBreak(15, false);
    keeping.InsertRowsOrCols(10, 2);
    EXPECT_EQ(Positions(keeping), (std::vector<int32_t>{10, 17}));
    THPageBreakList del;
    for (int32_t p : {5, 10, 12, 14, 20}) del.AddBreak(p, false);
    // Rows 10 to 14 go, and the breaks at 10, 12 and 14 with them. 20 lies behind the deleted
    // block and moves up by 5.
    del.DeleteRowsOrCols(10, 5);
    EXPECT_EQ(Positions(del), (std::vector<int32_t>{5, 15}));
    THPageBreakList last;
    last.AddBreak(TbuConsts::MaxRowIndex - 1, false);
    // The break would land one row past the grid. The insert is refused before anything moves, so
    // the list must be unchanged afterwards.
    EXPECT_EQ(AdapterCode([&] { last.InsertRowsOrCols(0, 2); }), 49);
    EXPECT_EQ(Positions(last), (std::vector<int32_t>{TbuConsts::MaxRowIndex - 1}));
    // A break at the grid's end stays there whatever comes and goes; one moved onto it joins it.
    last.AddBreak(TbuConsts::MaxRowIndex, false);
    last.InsertRowsOrCols(0, 1);
    EXPECT_EQ(Positions(last), (std::vector<int32_t>{TbuConsts::MaxRowIndex}));
    last.DeleteRowsOrCols(0, 5);
    EXPECT_EQ(Positions(last), (std::vector<int32_t>{TbuConsts::MaxRowIndex}));
    // Copying a list onto itself is refused. 0 is the code of that error, not a sign of success,
    // which would be -1.
    EXPECT_EQ(AdapterCode([&] { last.CopyFrom(&last); }), 0);
}

TEST(PageBreaks, MoreThan1023AreCutWithATraceReport) {
    THPageBreakList list;
    for (int32_t i = 1; i <= 1024; ++i) list.Add(i, 0, false, 255);
    EXPECT_TRUE(list.TooMany());
    EXPECT_EQ(list.SavedCount(), 1023);
    int reports = 0;
    // The handler is global and captures a local counter by reference, so it has to be taken off
    // again before the test ends. It counts just this kind of report.
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports += e.ErrorType() == TabuloError_XlsTooManyPageBreaks; };
    TMemoryDataStream out;
    list.SaveToStream(out, TSaveData{});
    TabuloTrace::OnError = nullptr;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(SplitRecords(out.Data())[0].Body.size(), 6u * 1023 + 2);
    TSaveData strict;
    // With this set, the same overflow is thrown as error 36 where it was cut and reported before.
    strict.ErrorActions = 1;
    TMemoryDataStream out2;
    EXPECT_EQ(AdapterCode([&] { list.SaveToStream(out2, strict); }), 36);
    int32_t first, count;
    // GetRange gives an index into the list and a count, not positions. The breaks start at 1, so
    // the one at row 10 has index 9.
    list.GetRange(TXlsCellRange::Create(10, 0, 19, 0), first, count);
    EXPECT_EQ(first, 9);
    EXPECT_EQ(count, 10);
}

// ---- custom views, SYNC, pivot views ----

TEST(CustomViews, SaveInOrderAndReadBackByGuid) {
    std::vector<uint8_t> begin(16, 0);
    begin[0] = 0xAB;
    TCustomViewList views;
    TCustomView* v = views.AddView(MakeRecord<TUserSViewBeginRecord>(0x01AA, begin));
    v->PageSetup.LeftMargin = 1.5;
    v->PageSetup.HeaderFooter.DifferentFirst = true;
    v->HPageBreaks.AddBreak(3, false);
    v->VPageBreaks.AddBreak(2, false);
    const TXlsCellRange r = TXlsCellRange::Create(1, 1, 2, 2);
    v->Selection.SetPaneSelection(3, std::span(&r, 1), 1, 0, 1);
    v->AutoFilter.FilterColumnCount = 1;
    TMemoryDataStream out;
    v->SaveToStream(out, TSaveData{});
    // The size is calculated apart from the writing, so the two must agree for the view and all
    // its nested parts.
    EXPECT_EQ(static_cast<int32_t>(out.Data().size()), v->TotalSize(TSaveData{}));
    const auto records = SplitRecords(out.Data());
    // The parts set above show up between the begin and end records: the selection (0x001D), both
    // kinds of breaks, the left margin (0x0026), the header and footer options (0x089C) and the
    // autofilter (0x009D).
    EXPECT_EQ(Ids(records), (std::vector<uint16_t>{0x01AA, 0x001D, 0x001B, 0x001A, 0x0014, 0x0015, 0x0083, 0x0084,
                                                   0x0026, 0x00A1, 0x089C, 0x009D, 0x01AB}));
    EXPECT_EQ(records.back().Body, (std::vector<uint8_t>{1, 0}));
    THeaderFooterRecordValues hf;
    bool damaged;
    ASSERT_TRUE(THeaderFooterRecordValues::Read(FindRecord(records, 0x089C).Body, hf, damaged));
    // The view has to pass its own GUID on to its page setup when it saves.
    EXPECT_EQ(hf.ViewGuid, v->Guid());

    // A second view under the same GUID is found from then on; both stay.
    TCustomView* second = views.AddView(MakeRecord<TUserSViewBeginRecord>(0x01AA, begin));
    TCustomView* found = nullptr;
    // The lookup goes to the view added last. The pointer v is still used here, so adding a view
    // must not move the earlier ones in memory.
    ASSERT_TRUE(views.TryGetView(v->Guid(), found));
    EXPECT_EQ(found, second);
    EXPECT_EQ(views.Count(), 2);
    auto copy = views.CloneFor(nullptr);
    // The copy needs a lookup of its own as well as the views, which are then checked in their old
    // order.
    ASSERT_TRUE(copy->TryGetView(v->Guid(), found));
    EXPECT_EQ(copy->Views[0]->PageSetup.LeftMargin, 1.5);
    EXPECT_EQ(copy->Views[0]->HPageBreaks.Count(), 1);
}

TEST(SyncRecord, ReadsAndWritesRowAndColumn) {
    auto sync = TSyncRecord::CreateFromBiff(std::vector<uint8_t>{7, 0, 3, 0});
    TMemoryDataStream out;
    sync->SaveToStream(out, TSaveData{}, 0);
    EXPECT_EQ(out.Data(), (std::vector<uint8_t>{0x97, 0, 4, 0, 7, 0, 3, 0}));
    // Two bytes hold the row but no column, and a short record is refused, not filled up with
    // zeros.
    EXPECT_THROW(TSyncRecord::CreateFromBiff(std::vector<uint8_t>{7, 0}), ERangeError);
    EXPECT_EQ(TSyncRecord::CreateFromValues(5, 6)->Col, 6);
}

TEST(PivotViews, CountsSxViewRecords) {
    TPivotViewList list;
    // The list takes records of other kinds too, but only 0x00B0 starts a pivot table: six
    // records, two tables.
    for (int32_t id : {0x00B0, 0x00B1, 0x00B2, 0x00B0, 0x00B1, 0x0100})
        list.Add(MakeRecord<TxBaseRecord>(id, std::vector<uint8_t>{}));
    EXPECT_EQ(list.PivotTableCount(), 2);
    EXPECT_EQ(list.CloneFor(nullptr)->PivotTableCount(), 2);
}

TEST(PageSetup, AnEvenTextWithoutItsOptionIsNotWrittenWhereTheFirstPageTextIsRead) {
    // An even-page header kept from an earlier record while only the first page differs: written,
    // it would be read as the first-page header.
    TPageSetup ps;
    ps.HeaderFooter.EvenHeader = u"even";
    ps.HeaderFooter.FirstHeader = u"first";
    ps.HeaderFooter.DifferentFirst = true;
    THeaderFooterRecordValues v;
    bool damaged;
    ASSERT_TRUE(THeaderFooterRecordValues::Read(FindRecord(SplitRecords(SaveSetup(ps)), 0x089C).Body, v, damaged));
    EXPECT_EQ(v.FirstHeader, u"first");
    EXPECT_EQ(v.EvenHeader, u"");
}

TEST(DeletedRanges, ShiftsFollowTheDeletedNames) {
    TDeletedRanges marks(5, nullptr, nullptr);
    EXPECT_FALSE(marks.HasDeletions());
    marks.AddDeletion(1);
    marks.AddDeletion(3);
    std::vector<int32_t> shifts;
    for (int32_t i = 0; i < 5; ++i) shifts.push_back(marks.GetShift(i));
    // A shift counts the deleted names up to and including the index itself. With 1 and 3 gone,
    // name 2 moves to 2 - 1 = 1 and name 4 to 4 - 2 = 2.
    EXPECT_EQ(shifts, (std::vector<int32_t>{0, 1, 1, 2, 2}));
    EXPECT_TRUE(marks.HasDeletions());
    marks.MarkReferenced(4);
    EXPECT_TRUE(marks.IsReferenced(4));
    EXPECT_FALSE(marks.IsReferenced(0));
    // Five names have the indexes 0 to 4, so 5 is the first one out of range.
    EXPECT_THROW(marks.GetShift(5), ERangeError);
    EXPECT_THROW(marks.MarkReferenced(-1), ERangeError);
    EXPECT_FALSE(TDeletedRanges(0, nullptr, nullptr).HasDeletions());
}
