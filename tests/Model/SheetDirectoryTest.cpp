// Sheet directory: BOUNDSHEET records, sheet names ignoring ASCII case, tab ids.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/SheetDirectory.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Runs f and returns the code of the E it throws, or -1 when nothing is thrown. An exception of
// another type passes through and fails the test.
template <class E, class F>
int32_t ErrorCode(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.ErrorCode();
    }
    return -1;
}

// Returns the whole record as written, including the four header bytes (id and length) that
// callers skip to reach the body.
std::vector<uint8_t> SaveBytes(const TBaseRecord& r) {
    TMemoryDataStream out;
    r.SaveToStream(out, TSaveData{}, 0);
    return out.TakeData();
}

// Adds visible sheets in the order given, so a name's place in the list is its sheet index.
void Fill(TBoundSheetList& d, std::initializer_list<const char16_t*> names) {
    for (auto n : names) d.Add(TBoundSheetRecord::CreateWithPosition(0, n, 0));
}

} // namespace

TEST(BoundSheet, ReadsAndWritesBackByteForByte) {
    // Position 0x1234, hidden (1), chart sheet (2), "Chart1" in 8-bit characters.
    const std::vector<uint8_t> body = {0x34, 0x12, 0, 0, 1, 2, 6, 0, 'C', 'h', 'a', 'r', 't', '1'};
    auto r = TBoundSheetRecord::CreateFromBiff(body);
    EXPECT_EQ(r->Name, u"Chart1");
    EXPECT_EQ(r->StreamPosition, 0x1234);
    EXPECT_EQ(r->GetVisibilityByte(), 1);
    EXPECT_EQ(r->GetSheetType(), 2);
    auto saved = SaveBytes(*r);
    // The extra four bytes are the header. This must be an ASSERT, since the lines below index
    // into the saved bytes.
    ASSERT_EQ(saved.size(), body.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 4, saved.end()), body);
    EXPECT_EQ(saved[0], 0x85);
    EXPECT_EQ(saved[2], body.size());
    EXPECT_EQ(r->TotalSize(), static_cast<int32_t>(saved.size()));

    // 16-bit characters: a Greek name survives the round trip.
    const std::vector<uint8_t> wide = {0, 0, 1, 0, 0, 0, 2, 1, 0xA3, 0x03, 0x41, 0};
    // The position bytes 0, 0, 1, 0 read as 0x10000. The name has count 2 and flag 1 for 16-bit
    // characters, and the sigma, which does not fit in one byte, forces the same form on saving.
    auto w = TBoundSheetRecord::CreateFromBiff(wide);
    EXPECT_EQ(w->Name, u"\u03A3A");
    EXPECT_EQ(w->StreamPosition, 0x10000);
    auto ws = SaveBytes(*w);
    EXPECT_EQ(std::vector<uint8_t>(ws.begin() + 4, ws.end()), wide);

    auto copy = TBaseRecord::CloneAs(r.get(), nullptr);
    EXPECT_EQ(copy->Name, r->Name);
    EXPECT_EQ(copy->Options, r->Options);
    EXPECT_EQ(copy->StreamPosition, r->StreamPosition);
}

// The name starts after six fixed bytes with a count and a flags byte. In the flags, 1 means
// 16-bit characters, and 0x0C combines the rich-text and far-east bits. Whatever the count claims,
// reading stops at the last whole character present.
TEST(BoundSheet, DamagedNamesAreCutToTheBytesPresent) {
    // Three bytes cannot hold the fixed part, so this throws, whereas exactly six bytes make a
    // valid record with an empty name.
    EXPECT_THROW(TBoundSheetRecord::CreateFromBiff(std::vector<uint8_t>{1, 2, 3}), ERangeError);
    EXPECT_EQ(TBoundSheetRecord::CreateFromBiff(std::vector<uint8_t>{0, 0, 0, 0, 0, 0})->Name, u"");
    // Count 200 but only 3 characters present.
    EXPECT_EQ(TBoundSheetRecord::CreateFromBiff(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 200, 0, 'a', 'b', 'c'})->Name,
              u"abc");
    // 16-bit characters with an odd byte left over.
    EXPECT_EQ(TBoundSheetRecord::CreateFromBiff(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 5, 1, 'a', 0, 'b'})->Name, u"a");
    // Rich-text and far-east flags whose fields do not fit count as absent.
    EXPECT_EQ(TBoundSheetRecord::CreateFromBiff(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 2, 0x0C, 'x'})->Name, u"x");
    // With room for them they are passed over.
    EXPECT_EQ(TBoundSheetRecord::CreateFromBiff(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 0x08, 1, 0, 'y'})->Name, u"y");
}

TEST(BoundSheet, TooLongNameIsRefusedOnSave) {
    // The count is stored in one byte, so 255 characters is the most a name can have. Creating the
    // longer record succeeds; the refusal comes only when it is saved.
    auto r = TBoundSheetRecord::CreateWithPosition(0, std::u16string(256, u'a'), 0);
    TMemoryDataStream out;
    EXPECT_EQ(ErrorCode<ETabuloXlsAdapterException>([&] { r->SaveToStream(out, TSaveData{}, 0); }), 15);
}

TEST(BoundSheet, VisibilityStates) {
    TBoundSheetRecordList list;
    // Only the low two bits of the low byte decide the state, and the unused value 3 reads as
    // visible. In 0x0201 the high byte 2 is the sheet type and the low byte 1 means hidden.
    for (uint16_t v : {0, 1, 2, 3, 0x0201}) list.Add(TBoundSheetRecord::CreateWithPosition(v, u"s", 0));
    EXPECT_EQ(list.GetSheetVisible(0), SheetVisible);
    EXPECT_EQ(list.GetSheetVisible(1), SheetHidden);
    EXPECT_EQ(list.GetSheetVisible(2), SheetVeryHidden);
    EXPECT_EQ(list.GetSheetVisible(3), SheetVisible);
    EXPECT_EQ(list.GetSheetVisible(4), SheetHidden);
    list.SetSheetVisible(4, SheetVeryHidden);
    EXPECT_EQ(list[4]->Options, 0x0202); // sheet type kept
    list.SetSheetVisible(4, SheetVisible);
    EXPECT_EQ(list[4]->Options, 0x0200);
    list[0]->SetVisibilityByte(0xF0);
    // The two state bits are replaced and the rest stay, so 0xF0 becomes 0xF1.
    list.SetSheetVisible(0, SheetHidden);
    EXPECT_EQ(list[0]->GetVisibilityByte(), 0xF1); // other bits kept
}

TEST(SheetNames, LookupIgnoresAsciiCaseOnly) {
    TBoundSheetList d;
    Fill(d, {u"Species", u"PLOTBASE", u"\u00C4rger"});
    EXPECT_EQ(d.SheetNames.GetIndex(u"plotbase"), 1);
    EXPECT_EQ(d.SheetNames.TryGetIndex(u"PlotBase"), 1);
    // This matches because the first letter is identical and only the ASCII letters after it
    // differ in case.
    EXPECT_EQ(d.SheetNames.TryGetIndex(u"\u00C4RGER"), 2);
    // A-umlaut and a-umlaut are different letters to the directory.
    EXPECT_EQ(d.SheetNames.TryGetIndex(u"\u00E4rger"), -1);
    // Since the two umlauts count as different, this is no duplicate and the sheet is accepted as
    // the fourth.
    d.Add(TBoundSheetRecord::CreateWithPosition(0, u"\u00E4rger", 0));
    EXPECT_EQ(d.SheetNames.GetIndex(u"\u00E4rger"), 3);

    // GetIndex throws for an unknown name where TryGetIndex returns -1, and its message quotes the
    // name that was asked for.
    try {
        d.SheetNames.GetIndex(u"Missing");
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 9);
        EXPECT_EQ(test::U8(e.Message()), "Sheet does not exist: \"Missing\"");
    }
}

TEST(SheetNames, DuplicateNameIsRefusedAndLeavesTheDirectoryAsItWas) {
    TBoundSheetList d;
    Fill(d, {u"Data"});
    try {
        d.Add(TBoundSheetRecord::CreateWithPosition(0, u"DATA", 0));
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 35);
        EXPECT_EQ(test::U8(e.Message()), "Sheet name already exists: \"DATA\"");
    }
    // The records and the name list must stay in step. If a refused Add had changed just one of
    // them, later indexes would point at the wrong sheet.
    EXPECT_EQ(d.Count(), 1);
    EXPECT_EQ(d.SheetNames.Count(), 1);
}

TEST(SheetNames, RenameKeepsThePosition) {
    TBoundSheetList d;
    Fill(d, {u"Sheet1", u"Sheet2"});
    // The new name equals the old one apart from case, so the duplicate check must not count the
    // sheet as a clash with itself.
    d.SheetNames.Rename(u"Sheet1", u"SHEET1");
    EXPECT_EQ(d.SheetNames.GetIndex(u"sheet1"), 0);
    d.SheetNames.Rename(u"SHEET1", u"Totals");
    EXPECT_EQ(d.SheetNames.GetIndex(u"totals"), 0);
    EXPECT_EQ(d.SheetNames.TryGetIndex(u"Sheet1"), -1);
    // Here the clash is with another sheet, found despite the different case. The refused rename
    // leaves the old name at index 0.
    EXPECT_EQ(ErrorCode<ETabuloXlsAdapterException>([&] { d.SheetNames.Rename(u"Totals", u"sheet2"); }), 35);
    EXPECT_EQ(d.SheetNames.GetIndex(u"Totals"), 0);
    EXPECT_EQ(ErrorCode<ETabuloCoreException>([&] { d.SheetNames.Rename(u"Nope", u"X"); }), 0);
}

TEST(SheetNames, MakeValidName) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"a/b\\c?d[e]f*g:h", u"a_b_c_d_e_f_g.h"},
        {u"", u" "},
        {u"'", u"_"},
        {u"John's'", u"John's_"},
        {u"0123456789012345678901234567890123456789", u"0123456789012345678901234567890"},
        // Cut first, then replaced: the 31st character is a slash.
        {u"012345678901234567890123456789/abcdefghi", u"012345678901234567890123456789_"},
        // The cut never splits a surrogate pair.
        {u"012345678901234567890123456789\U0001F600", u"012345678901234567890123456789"},
    };
    for (const auto& c : cases) EXPECT_EQ(TSheetNameList::MakeValidName(c.in), c.out) << test::U8(c.in);
}

TEST(SheetNames, MakeUniqueNameStartsAtCountPlusOne) {
    TBoundSheetList d;
    Fill(d, {u"Sheet1", u"Sheet3"});
    // Two sheets exist, so the first number tried is 3. Sheet3 is taken, which leads to Sheet4.
    EXPECT_EQ(d.InsertSheet(2, 0, u"Sheet"), u"Sheet4");
    EXPECT_EQ(d.BoundSheets[2]->Name, u"Sheet4");
    EXPECT_EQ(d.SheetNames.GetIndex(u"sheet4"), 2);
}

TEST(SheetNames, InsertAndDeleteMovePositions) {
    TBoundSheetList d;
    Fill(d, {u"A", u"B", u"C"});
    // Three sheets make the first candidate New4, which is free. Inserting at 1 moves B and C up
    // by one, while A before it keeps index 0.
    EXPECT_EQ(d.InsertSheet(1, 0, u"New"), u"New4");
    EXPECT_EQ(d.SheetNames.GetIndex(u"A"), 0);
    EXPECT_EQ(d.SheetNames.GetIndex(u"New4"), 1);
    EXPECT_EQ(d.SheetNames.GetIndex(u"B"), 2);
    EXPECT_EQ(d.SheetNames.GetIndex(u"C"), 3);
    // Deleting the first sheet moves all the others down by one, in the name list and the records
    // alike.
    d.DeleteSheet(0);
    EXPECT_EQ(d.SheetNames.TryGetIndex(u"A"), -1);
    EXPECT_EQ(d.SheetNames.GetIndex(u"New4"), 0);
    EXPECT_EQ(d.SheetNames.GetIndex(u"C"), 2);
    EXPECT_EQ(d.BoundSheets[2]->Name, u"C");
    // Three sheets are left, so index 3 is the first one out of range.
    EXPECT_THROW(d.DeleteSheet(3), EArgumentOutOfRangeException);
}

TEST(SheetDirectory, SheetIndexErrors) {
    TBoundSheetList d;
    Fill(d, {u"A", u"B"});
    TMemoryDataStream out;
    d.SaveSheetToStream(out, TSaveData{}, 1);
    // SheetSize has to agree with the bytes really written, header included.
    EXPECT_EQ(static_cast<int32_t>(out.Data().size()), d.SheetSize(1));
    try {
        d.SheetSize(2);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 34);
        EXPECT_EQ(test::U8(e.Message()), "Sheet number \"2\" is invalid. Must be between 0 and 1");
    }
}

TEST(TabIds, LoadSaveAndConsistency) {
    TBoundSheetList d;
    Fill(d, {u"A", u"B", u"C"});
    // Without stored ids a sheet's id is its index plus one. The index is not checked against the
    // three sheets here.
    EXPECT_EQ(d.GetTabId(5), 6);
    // Four ids, one of them 0, for three sheets: the whole list is dropped, not just the bad
    // entry, and the maximum goes back to 0.
    d.LoadTabIds(TTabIdRecord(0x013D, std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 4, 0}));
    EXPECT_TRUE(d.TabIds.empty());
    EXPECT_EQ(d.MaxTabId, 0u);

    // The odd byte at the end is half a word and is ignored, leaving the ids 3, 9 and 2.
    d.LoadTabIds(TTabIdRecord(0x013D, std::vector<uint8_t>{3, 0, 9, 0, 2, 0, 7}));
    EXPECT_EQ(d.TabIds, (std::vector<uint32_t>{3, 9, 2}));
    EXPECT_EQ(d.MaxTabId, 9u);
    EXPECT_EQ(d.GetTabId(1), 9);
    // Three ids of two bytes each plus the 4-byte header make 10.
    EXPECT_EQ(d.TabIdSize(), 10);
    TMemoryDataStream out;
    d.SaveTabIds(out);
    EXPECT_EQ(out.Data(), (std::vector<uint8_t>{0x3D, 0x01, 6, 0, 3, 0, 9, 0, 2, 0}));

    // A new sheet gets the next id at its position.
    d.InsertSheet(0, 0, u"S");
    // The new id is the highest so far plus one, 9 + 1 = 10, and it goes to the front with its
    // sheet.
    EXPECT_EQ(d.TabIds, (std::vector<uint32_t>{10, 3, 9, 2}));
    // The ids follow their sheets, so removing index 2 takes out id 9 and leaves the others in
    // order.
    d.DeleteSheet(2);
    EXPECT_EQ(d.TabIds, (std::vector<uint32_t>{10, 3, 2}));

    // Ids that no longer match the sheets are not written and are dropped on the next change.
    d.AddTabId(77);
    // There are now four ids for three sheets. The size must be 0 because SaveTabIds writes
    // nothing in that state.
    EXPECT_EQ(d.TabIdSize(), 0);
    TMemoryDataStream none;
    d.SaveTabIds(none);
    EXPECT_TRUE(none.Data().empty());
    d.InsertSheet(0, 0, u"S");
    EXPECT_TRUE(d.TabIds.empty());
    EXPECT_EQ(d.MaxTabId, 0u);
}

// The next id after 0xFFFE would be 0xFFFF, which is over the limit. The insert still succeeds,
// but the ids are discarded as a whole and the maximum is reset, so that sheets are numbered by
// position again.
TEST(TabIds, IdsPastTheLimitAreDropped) {
    TBoundSheetList d;
    Fill(d, {u"A"});
    d.AddTabId(0xFFFE);
    d.InsertSheet(1, 0, u"S");
    EXPECT_TRUE(d.TabIds.empty());
    EXPECT_EQ(d.MaxTabId, 0u);
}
