// Number format records: built-in formats, find-or-add, over-long formats, FORMAT records.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

class FormatRecords : public ::testing::Test {
protected:
    void SetUp() override {
        FCulture = TTabuloFormatSettings::Create(u"en-US");
        // The next line dereferences the culture, so a failed Create has to stop the set-up here.
        ASSERT_TRUE(FCulture);
        FScope = std::make_unique<TCultureScope>(*FCulture);
    }
    void TearDown() override {
        // Ends the scope while the culture it was made from is still alive.
        FScope.reset();
        // OnError is static and outlives the test. The handler set in OverLongFormats captures
        // local variables by reference, so leaving it in place would let a later error write to
        // variables that are gone.
        TabuloTrace::OnError = nullptr;
    }
    std::unique_ptr<TTabuloFormatSettings> FCulture;
    std::unique_ptr<TCultureScope> FScope;
};

// Makes a record with an empty location and tolerant loading off. The index comes last in
// CreateFromText but first here.
TRecordPtr<TFormatRecord> Record(int32_t index, const std::u16string& text) {
    return TFormatRecord::CreateFromText(text, u"", false, index);
}

} // namespace

// The list holds no records, so the texts come from the built-in table and the culture in force.
TEST_F(FormatRecords, BuiltInFormats) {
    TFormatRecordList list;
    EXPECT_EQ(list.GetFormat(0), u"");
    EXPECT_EQ(list.GetFormat(3), u"#,##0");
    EXPECT_EQ(list.GetFormat(14), u"m/d/yyyy");
    EXPECT_EQ(list.GetFormat(22), u"m/d/yyyy h:mm");
    EXPECT_EQ(list.GetFormat(5), u"\"$\"#,##0_);(\"$\"#,##0)");
    EXPECT_EQ(list.GetFormat(38), u"#,##0_);[Red](#,##0)");
    EXPECT_EQ(list.GetFormat(44), u"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)");
    EXPECT_EQ(list.GetFormat(49), u"@");
    // Indexes without a built-in text, a negative one included, give an empty text and do not
    // throw. Index 0 is empty as well, so the text alone does not tell them apart.
    for (int32_t empty : {23, 36, 50, 163, -1}) EXPECT_EQ(list.GetFormat(empty), u"") << empty;
    std::u16string scratch;
    EXPECT_EQ(list.GetFormatView(8, scratch), u"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)");

    // 14, 22 and the currency symbol follow the culture in force.
    auto de = TTabuloFormatSettings::Create(u"de-DE");
    ASSERT_TRUE(de);
    // This scope overrides the en-US one of the fixture until the end of the test. The same list
    // has already answered for 14 under en-US, so the checks also show that it does not hold on to
    // the earlier text.
    TCultureScope scope(*de);
    EXPECT_EQ(list.GetFormat(14), u"dd\\.mm\\.yyyy");
    EXPECT_EQ(list.GetFormat(3), u"#,##0");
    EXPECT_EQ(list.GetFormat(6), u"\"\u20AC\"#,##0_);[Red](\"\u20AC\"#,##0)");
    EXPECT_EQ(list.GetFormatView(42, scratch), u"_(\"\u20AC\"* #,##0_);_(\"\u20AC\"* (#,##0);_(\"\u20AC\"* \"-\"_);_(@_)");
    EXPECT_EQ(list.GetFormat(41), u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)");
}

TEST_F(FormatRecords, AddFormatFindsOrAdds) {
    TFormatRecordList list;
    EXPECT_EQ(list.AddFormat(u"0.00"), 2);
    EXPECT_EQ(list.AddFormat(u""), 0);
    EXPECT_EQ(list.AddFormat(u"m/d/yyyy"), 14);
    // Texts found among the built-ins return their index without storing a record.
    EXPECT_EQ(list.Count(), 0);
    // No built-in has this text, so it becomes the first custom format, at 164. Adding it again
    // finds the same record, and the next new text gets 165.
    EXPECT_EQ(list.AddFormat(u"0.000"), 164);
    EXPECT_EQ(list.AddFormat(u"0.000"), 164);
    EXPECT_EQ(list.AddFormat(u"0.0000"), 165);
    EXPECT_EQ(list.FirstCustomIndex(), 164);
    EXPECT_EQ(list.GetFormat(165), u"0.0000");

    // New formats go after the last slot.
    TFormatRecordList up;
    // A record at 169 makes 170 slots, 0 to 169. The free indexes from 164 to 168 are not filled,
    // so the next new text goes to 170.
    up.Add(Record(169, u"x"));
    EXPECT_EQ(up.SlotCount(), 170);
    EXPECT_EQ(up.AddFormat(u"y"), 170);

    // Under another culture the short date is 14 again.
    auto de = TTabuloFormatSettings::Create(u"de-DE");
    ASSERT_TRUE(de);
    TCultureScope scope(*de);
    EXPECT_EQ(list.AddFormat(u"dd\\.mm\\.yyyy"), 14);
    // Under en-US this text was found at 14. The German short date has taken that place, so the
    // text now matches nothing and is stored after 165.
    EXPECT_EQ(list.AddFormat(u"m/d/yyyy"), 166);
    // The euro sign makes this the text of built-in 5 under de-DE; the format on the next line has
    // no currency symbol and is found at 40 under either culture.
    EXPECT_EQ(list.AddFormat(u"\"\u20AC\"#,##0_);(\"\u20AC\"#,##0)"), 5);
    EXPECT_EQ(list.AddFormat(u"#,##0.00_);[Red](#,##0.00)"), 40);
}

TEST_F(FormatRecords, StoredRecordsOverrideBuiltIns) {
    TFormatRecordList list;
    list.Add(Record(2, u"0.0"));
    EXPECT_EQ(list.GetFormat(2), u"0.0");
    EXPECT_EQ(list.AddFormat(u"0.0"), 2);
    // The first custom index is the lowest one that holds a record, which here lies below 164.
    EXPECT_EQ(list.FirstCustomIndex(), 2);
    // The built-in text still finds its built-in index.
    EXPECT_EQ(list.AddFormat(u"0.00"), 2);

    // Replacing a record drops the old text.
    list.Add(Record(2, u"0.000"));
    EXPECT_EQ(list.GetFormat(2), u"0.000");
    // Neither a record nor a built-in has "0.0" any more, so it is added as new. New texts start
    // at 164 even though the list has just three slots in use.
    EXPECT_EQ(list.AddFormat(u"0.0"), 164);
    // A later record with the same text takes the text over.
    list.Add(Record(170, u"0.000"));
    EXPECT_EQ(list.AddFormat(u"0.000"), 170);
    list.Add(Record(180, u"#"));
    // Adding at 180 leaves a gap after 170, and a slot in the gap gives a null record.
    EXPECT_EQ(list.GetRecord(175), nullptr);
    EXPECT_EQ(list.GetRecord(180)->FormatText, u"#");

    // A copied list keeps every record at its index.
    TFormatRecordList copy;
    copy.CopyFrom(&list, nullptr);
    EXPECT_EQ(copy.SlotCount(), list.SlotCount());
    EXPECT_EQ(copy.GetFormat(180), u"#");
    EXPECT_EQ(copy.GetFormat(2), u"0.000");
    // Indexes 2 and 170 both hold this text in the copy. The lookup must prefer 170 as it does in
    // the source, so the copy keeps which record owns the text.
    EXPECT_EQ(copy.AddFormat(u"0.000"), 170);
    // A list refuses to be copied onto itself.
    EXPECT_THROW(copy.CopyFrom(&copy, nullptr), ETabuloXlsAdapterException);
}

// Whatever is kept for a text at an index stays right while the stamp holds: every change of the
// list takes a new one, and no two lists share one.
TEST_F(FormatRecords, EveryChangeTakesANewStamp) {
    TFormatRecordList list;
    TFormatRecordList other;
    EXPECT_NE(list.Stamp(), other.Stamp());
    EXPECT_NE(list.Stamp(), 0u);
    std::vector<uint64_t> seen{list.Stamp(), other.Stamp()};
    // Compares with all stamps seen so far, not just the last one, so going back to an older stamp
    // fails too. The new stamp is then pushed, which makes seen.back() the current one.
    const auto changed = [&](const char* what) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), list.Stamp()), 0) << what;
        seen.push_back(list.Stamp());
    };
    list.Add(Record(170, u"0.0"));
    changed("add");
    // Same index and same number of slots, but another text: a stamp that followed the count would
    // miss this change.
    list.Add(Record(170, u"0.000"));
    changed("replace at the same index");
    EXPECT_EQ(list.AddFormat(u"0.000"), 170);
    EXPECT_EQ(list.Stamp(), seen.back()) << "a text found adds nothing";
    list.AddFormat(u"#,##0.0");
    changed("add by text");
    other.Add(Record(200, u"@"));
    list.CopyFrom(&other, nullptr);
    changed("copy");
    list.Delete(200);
    changed("delete");
    list.Sort();
    changed("sort");
    list.Clear();
    changed("clear");
    list.TakeAllFrom(other);
    changed("take over another list's records");

    // Stored records and the built-ins that keep their text whatever the culture are covered by
    // the stamp; 14, 22 and the currency formats follow the culture unless a record replaces them.
    TFormatRecordList formats;
    // Built-in 7 is a currency format that would follow the culture. The record stored here gives
    // it a fixed text, so the table expects false for 7 but true for 8.
    formats.Add(Record(7, u"0.0"));
    const struct {
        int32_t Index;
        bool Follows;
    } cases[] = {{0, false}, {2, false}, {5, true}, {6, true}, {7, false}, {8, true},   {14, true},
                 {15, false}, {22, true}, {42, true}, {43, false}, {44, true}, {49, false}, {50, false},
                 {164, false}, {-1, false}};
    for (const auto& c : cases) EXPECT_EQ(formats.FollowsCulture(c.Index), c.Follows) << c.Index;
}

TEST_F(FormatRecords, OverLongFormats) {
    const std::u16string ok(255, u'0');
    // The limit is 255 characters inclusive, so 255 passes and 256 is the shortest text refused.
    const std::u16string tooLong(256, u'0');
    TFormatRecordList list;
    EXPECT_EQ(list.AddFormat(ok), 164);
    try {
        list.AddFormat(tooLong);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 81);
        EXPECT_EQ(test::U8(e.Message()), "The format string is longer than 255 characters: \"" + test::U8(tooLong) + "\".");
    }
    // Count is the number of slots, not of records: one record at 164 makes 165. The refused text
    // has left no slot behind.
    EXPECT_EQ(list.Count(), 165);

    // Loading tolerantly keeps the text and tells the trace where it was.
    std::u16string location, reported;
    int32_t kind = 0;
    // The handler writes to the locals above through references. The cast to a reference throws
    // std::bad_cast if some other kind of error is reported, so a wrong type cannot pass
    // unnoticed.
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        kind = info.ErrorType();
        const auto& f = dynamic_cast<const TRecoveryInvalidFormat&>(info);
        location = f.Location;
        reported = f.FormatText;
        EXPECT_EQ(info.Message(), u"The file has an invalid format.");
    };
    // With the flag set to true the same 256 characters that AddFormat refused are kept whole, and
    // the problem goes to the trace instead of being thrown.
    auto kept = TFormatRecord::CreateFromText(tooLong, u"book.xls", true, 200);
    EXPECT_EQ(kept->FormatText, tooLong);
    EXPECT_EQ(kind, TabuloError_RecoveryInvalidFormat);
    EXPECT_EQ(location, u"book.xls");
    EXPECT_EQ(reported, tooLong);

    // Tolerant loading covers the length of the text, not the index: a negative index still
    // throws.
    EXPECT_THROW(TFormatRecord::CreateFromText(u"0", u"", true, -1), ETabuloXlsAdapterException);
}

TEST_F(FormatRecords, RecordsReadAndWrite) {
    // Index 170, text "0.0\u20AC" as 16-bit characters.
    const std::vector<uint8_t> body = {170, 0, 4, 0, 1, '0', 0, '.', 0, '0', 0, 0xAC, 0x20};
    auto r = TFormatRecord::CreateFromBiff(body);
    EXPECT_EQ(r->FormatIndex, 170);
    EXPECT_EQ(r->FormatText, u"0.0\u20AC");
    TMemoryDataStream out;
    r->SaveToStream(out, TSaveData{}, 0);
    // The header is the id 0x041E, low byte first, and the length of the body without the header.
    // For this body TotalSize is therefore 4 + 13 = 17.
    std::vector<uint8_t> expected = {0x1E, 0x04, uint8_t(body.size()), 0};
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(out.Data(), expected);
    EXPECT_EQ(r->TotalSize(), int32_t(expected.size()));
    // One byte cannot hold the two-byte index and throws, while a body that ends right after the
    // index is accepted with an empty text.
    EXPECT_THROW(TFormatRecord::CreateFromBiff(std::vector<uint8_t>{1}), ERangeError);
    EXPECT_EQ(TFormatRecord::CreateFromBiff(std::vector<uint8_t>{7, 0})->FormatText, u"");

    // The binary format stores indexes up to 382.
    auto high = Record(383, u"0");
    try {
        TMemoryDataStream o;
        high->SaveToStream(o, TSaveData{}, 0);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 82);
    }
    auto copy = TBaseRecord::CloneAs(r.get(), nullptr);
    EXPECT_TRUE(copy->Equals(*r));
    EXPECT_EQ(copy->GetHashCode(), r->GetHashCode());

    // The list writes its records in index order.
    TFormatRecordList list;
    list.Add(Record(166, u"b"));
    list.Add(Record(164, u"a"));
    TMemoryDataStream all;
    list.SaveToStream(all, TSaveData{}, 0);
    // Each record takes 4 bytes of header, 2 of index, 3 of count and flag, and 1 for its single
    // 8-bit character. That puts the first index at byte 4, its character at 9 and the second
    // index at 14. The empty slot 165 writes nothing.
    ASSERT_EQ(all.Data().size(), 2u * (4 + 2 + 3 + 1));
    EXPECT_EQ(all.Data()[4], 164);
    EXPECT_EQ(all.Data()[9], 'a');
    EXPECT_EQ(all.Data()[14], 166);
    EXPECT_EQ(list.TotalSize(), 20);
}

TEST_F(FormatRecords, ConditionalFormatAndPocketExcelTables) {
    // Conditional formats have a numbering of their own: 5 has no currency symbol here, and the
    // short date is at 19 where the list has it at 14.
    EXPECT_EQ(TFormatRecordList::GetCfBuiltInFormat(5), u"#,##0_);\\(#,##0\\)");
    EXPECT_EQ(TFormatRecordList::GetCfBuiltInFormat(19), u"m/d/yyyy");
    EXPECT_EQ(TFormatRecordList::GetCfBuiltInFormat(31), u"[h]:mm:ss");
    EXPECT_EQ(TFormatRecordList::GetCfBuiltInFormat(32), u"");
    EXPECT_EQ(TFormatRecordList::GetCfBuiltInFormat(0), u"");

    TFormatRecordList list;
    // Another separate numbering: the accounting format that the list keeps at 44 is 13 here, with
    // a bare dollar sign.
    EXPECT_EQ(list.GetPxlFormat(13), u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)");
    EXPECT_EQ(list.GetPxlFormat(71), u"d \\d\\e mmmm \\d\\e yyyy");
    EXPECT_EQ(list.GetPxlFormat(42), u"");
    EXPECT_EQ(list.GetPxlFormat(158), u"");
    EXPECT_EQ(list.PxlFormatIndex(u"m/d/yy"), 18);
    EXPECT_EQ(list.PxlFormatIndex(u"mmmm"), 155);
    // An unknown text gives 0 and does not throw.
    EXPECT_EQ(list.PxlFormatIndex(u"unknown"), 0);
    list.Add(Record(164, u"a"));
    list.Add(Record(170, u"b"));
    list.Add(Record(171, u"0.00")); // a Pocket Excel built-in text stays built in
    // Custom formats are numbered from 233 in index order with the gaps closed up: 164 becomes 233
    // and 170 becomes 234.
    EXPECT_EQ(list.PxlFormatIndex(u"a"), 233);
    EXPECT_EQ(list.PxlFormatIndex(u"b"), 234);
    EXPECT_EQ(list.PxlFormatIndex(u"0.00"), 1);
    // The argument here is the list's own index 170, not the 234 that PxlFormatIndex returned for
    // the same record.
    EXPECT_EQ(list.GetPxlFormat(170), u"b");
}
