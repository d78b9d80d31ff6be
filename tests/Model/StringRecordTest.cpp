// Text results of formulas: the chunks a text is saved as, read back through the STRING record
// reader with its CONTINUE chain.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "Model/ModelTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/StringRecord.h"

using namespace tabulo;

namespace {

// The chunks as a reader meets them: the STRING record with the CONTINUE records chained to it.
TRecordPtr<TStringRecord> ReadBack(const std::vector<std::vector<uint8_t>>& chunks) {
    TRecordPtr<TContinueRecord> chain;
    for (size_t i = chunks.size(); i-- > 1;)
        chain = MakeRecord<TContinueRecord>(0x003C, std::vector<uint8_t>(chunks[i].begin() + 4, chunks[i].end()),
                                            std::move(chain));
    return TStringRecord::CreateFromBiff(TStringRecord::RecordId,
                                         std::vector<uint8_t>(chunks[0].begin() + 4, chunks[0].end()),
                                         std::move(chain));
}

} // namespace

TEST(StringRecordData, ChunksOfShortAndLongTexts) {
    const std::u16string wide(1, u'\u0416');
    struct Case {
        std::u16string text;
        std::vector<size_t> sizes;
    } cases[] = {
        {u"", {7}},
        {u"abc", {10}},
        {std::u16string(8216, u'a'), {8223}},             // fills the STRING record exactly
        {std::u16string(8217, u'a'), {8223, 6}},          // one character more goes on
        {std::u16string(4108, wide[0]), {8223}},          // the same edge with two bytes a character
        {std::u16string(4109, wide[0]), {8223, 7}},
        {std::u16string(20000, u'x'), {8223, 8223, 3571}}, // 8216 + 8218 + 3566 characters
        {std::u16string(10000, u'x') + wide + std::u16string(9999, u'y'), {8223, 8223, 8223, 8223, 7135}}, // 40000 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const TStringRecordData data(c.text);
        std::vector<size_t> sizes;
        for (const auto& chunk : data.Chunks()) sizes.push_back(chunk.size());
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(data.TotalSize(), int32_t(std::accumulate(sizes.begin(), sizes.end(), size_t(0))));
        for (size_t i = 0; i < data.Chunks().size(); ++i) {
            const auto& chunk = data.Chunks()[i];
            EXPECT_EQ(chunk[0] | (chunk[1] << 8), i == 0 ? 0x0207 : 0x003C);
            EXPECT_EQ(size_t(chunk[2] | (chunk[3] << 8)), chunk.size() - 4);
        }
        EXPECT_EQ(ReadBack(data.Chunks())->GetText(), c.text);

        // Saved as the records themselves, one after the other.
        TMemoryDataStream out;
        data.SaveToStream(out);
        std::vector<uint8_t> want;
        for (const auto& chunk : data.Chunks()) want.insert(want.end(), chunk.begin(), chunk.end());
        EXPECT_EQ(out.Data(), want);
    }
}

TEST(StringRecordData, PocketExcelKeepsOnlySingleChunkTexts) {
    test::TPxlRecorder shortText;
    TStringRecordData(u"Ab\u0416").SaveToPxl(shortText);
    EXPECT_EQ(shortText.Bytes, (std::vector<uint8_t>{7, 'A', 0, 'b', 0, 0x16, 0x04}));
    test::TPxlRecorder longText;
    TStringRecordData(std::u16string(9000, u'a')).SaveToPxl(longText);
    EXPECT_TRUE(longText.Bytes.empty());
}

TEST(StringRecord, ReadOnlyRecordOfTheTextResult) {
    auto record = TStringRecord::CreateFromText(u"Sp\u00E9cies");
    EXPECT_EQ(record->GetText(), u"Sp\u00E9cies");
    EXPECT_EQ(record->Data, (std::vector<uint8_t>{7, 0, 0, 'S', 'p', 0xE9, 'c', 'i', 'e', 's'}));
    // Its text lives on in the formula: the record is neither copied nor saved.
    EXPECT_EQ(record->DoCopyTo(nullptr), nullptr);
    EXPECT_EQ(record->TotalSize(), 0);
    TMemoryDataStream out;
    record->SaveToStream(out, TSaveData{}, 0);
    EXPECT_TRUE(out.Data().empty());
    // A count reaching past the bytes present is refused.
    const auto cut = TStringRecord::CreateFromBiff(TStringRecord::RecordId, {9, 0, 0, 'a', 'b'}, nullptr);
    EXPECT_THROW((void)cut->GetText(), ETabuloXlsAdapterException);
}
