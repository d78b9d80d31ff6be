// Hyperlink records: what each kind of link writes, and that it reads back the same.
#include <gtest/gtest.h>

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/HyperLinks.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Model/ModelTestUtil.h"

using namespace tabulo;

namespace {

struct TWritten {
    std::vector<test::TRawRecord> Records;
    uint32_t Flags() const {
        const auto& b = Records.at(0).Body;
        return b[28] | (b[29] << 8) | (b[30] << 16) | (uint32_t(b[31]) << 24);
    }
};

TWritten Write(const THyperLink& value, const TXlsCellRange& range = TXlsCellRange::Create(1, 2, 3, 4)) {
    auto link = THLinkRecord::CreateFromHyperLink(range, value);
    TMemoryDataStream out;
    TSaveData save;
    link->SaveToStream(out, save, 0);
    EXPECT_EQ(int32_t(out.Data().size()), link->TotalSize());
    return {test::SplitRecords(out.Data())};
}

// The link the written records read back as.
THyperLink ReadBack(const TWritten& w, TXlsCellRange* range = nullptr) {
    auto link = THLinkRecord::CreateFromBiff(w.Records.at(0).Body);
    EXPECT_TRUE(link);
    if (!link) return {};
    if (w.Records.size() > 1) link->ScreenTip = MakeRecord<TScreenTipRecord>(*TScreenTipRecord::TextFromBiff(w.Records[1].Body));
    if (range) *range = link->GetRange();
    return link->GetHyperLink();
}

TEST(HyperLinks, EachKindWritesAndReadsBack) {
    struct Case {
        THyperLink Link;
        uint32_t Flags;
    } cases[] = {
        {THyperLink::Create(hlUrl, u"https://example.org/a", u"", u"", u""), 0x0003},
        {THyperLink::Create(hlCurrentWorkbook, u"", u"", u"", u"Sheet2!A1"), 0x0008},
        {THyperLink::Create(hlLocalFile, u"..\\..\\data\\a.xls", u"Data", u"", u""), 0x0015},
        {THyperLink::Create(hlLocalFile, u"C:\\\u0416\u0443\u043a.xls", u"", u"_blank", u"A1", u"tip"), 0x008B},
        {THyperLink::Create(hlUNC, u"\\\\server\\share\\b.xls", u"", u"", u""), 0x0103},
        // Parent steps alone: the path is its closing null (a fuzzing finding).
        {THyperLink::Create(hlLocalFile, u"..\\..\\", u"", u"", u""), 0x0001},
    };
    for (const Case& c : cases) {
        const TWritten w = Write(c.Link);
        EXPECT_EQ(w.Flags(), c.Flags) << test::U8(c.Link.Text);
        TXlsCellRange range;
        EXPECT_EQ(ReadBack(w, &range), c.Link) << test::U8(c.Link.Text);
        EXPECT_EQ(range, TXlsCellRange::Create(1, 2, 3, 4));
    }
    // Two parent steps are a count, the rest the path.
    const TWritten file = Write(cases[2].Link);
    const auto& b = file.Records[0].Body;
    size_t moniker = 32 + 4 + 2 * 5;
    EXPECT_EQ(b[moniker + 16], 2);
    EXPECT_EQ(std::string(b.begin() + long(moniker + 22), b.begin() + long(moniker + 22 + 10)), "data\\a.xls");
    // The unicode extension only for a path beyond 8 bits.
    auto extensionSize = [](const TWritten& w) {
        const auto& d = w.Records[0].Body;
        const uint8_t marker[] = {0xFF, 0xFF, 0xAD, 0xDE};
        const auto at = std::search(d.begin(), d.end(), std::begin(marker), std::end(marker)) - d.begin() + 24;
        return d[size_t(at)] | (d[size_t(at) + 1] << 8);
    };
    EXPECT_EQ(extensionSize(file), 0);
    EXPECT_EQ(extensionSize(Write(cases[3].Link)), 6 + 2 * 10);
}

TEST(HyperLinks, HintsAndDamagedBodies) {
    // A 300-character hint stays whole in the model; the record holds its first 255 characters.
    THyperLink value = THyperLink::Create(hlUrl, u"http://x", u"", u"", u"", std::u16string(300, u'h'));
    auto link = THLinkRecord::CreateFromHyperLink(TXlsCellRange::Create(0, 0, 0, 0), value);
    EXPECT_EQ(link->GetHyperLink().Hint.size(), 300u);
    const TWritten w = Write(value);
    ASSERT_EQ(w.Records.size(), 2u);
    EXPECT_EQ(TScreenTipRecord::TextFromBiff(w.Records[1].Body)->size(), 255u);
    // An empty value takes the screen tip away.
    link->SetHyperLink(THyperLink());
    EXPECT_FALSE(link->ScreenTip);
    EXPECT_TRUE(link->GetHyperLink().IsEmpty());
    EXPECT_FALSE(TScreenTipRecord::TextFromBiff(std::vector<uint8_t>(11, 0)));

    // A description holding a null keeps what comes before it; a count of 0 is an empty string.
    auto body = Write(THyperLink::Create(hlCurrentWorkbook, u"", u"ab", u"", u"Z9")).Records[0].Body;
    body[32 + 4 + 2] = 0;
    body[32 + 4 + 3] = 0;
    EXPECT_EQ(THLinkRecord::CreateFromBiff(body)->Description, u"a");
    auto zero = Write(THyperLink::Create(hlCurrentWorkbook, u"", u"", u"", u"")).Records[0].Body;
    zero[28] = 0x10;
    zero.insert(zero.end(), {0, 0, 0, 0});
    ASSERT_TRUE(THLinkRecord::CreateFromBiff(zero));
    EXPECT_EQ(THLinkRecord::CreateFromBiff(zero)->Description, u"");
    // Counts and lengths that run past the body: no link.
    body[32] = 0x40;
    EXPECT_FALSE(THLinkRecord::CreateFromBiff(body));
    auto url = Write(THyperLink::Create(hlUrl, u"http://x", u"", u"", u"")).Records[0].Body;
    url[32 + 16] = 0xF0;
    EXPECT_FALSE(THLinkRecord::CreateFromBiff(url));
    EXPECT_FALSE(THLinkRecord::CreateFromBiff(std::vector<uint8_t>(31, 0)));
}

TEST(HyperLinks, ListFindsLinksByRange) {
    THLinkList list;
    for (int32_t i = 0; i < 30; ++i)
        list.Add(THLinkRecord::CreateFromHyperLink(TXlsCellRange::Create(i * 3, 0, i * 3 + 1, 1),
                                                   THyperLink::Create(hlUrl, u"http://x", u"", u"", u"")));
    int32_t found = 0;
    list.ForEachInRange(TXlsCellRange::Create(4, 1, 10, 5), false, [&](const THLinkRecord&) { ++found; });
    EXPECT_EQ(found, 3); // rows 3-4, 6-7, 9-10
    found = 0;
    list.ForEachInRange(TXlsCellRange::Create(4, 0, 10, 5), true, [&](const THLinkRecord&) { ++found; });
    EXPECT_EQ(found, 2);
    list.ClearRange(TXlsCellRange::Create(0, 0, 5, 5));
    EXPECT_EQ(list.Count(), 28);
}

} // namespace
