// Hyperlink records: what each kind of link writes, and that it reads back the same.
#include <gtest/gtest.h>

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/HLinkFactory.h"
#include "Source/XlsAdapter/Model/HyperLinks.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/SheetList.h"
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

// ---- editing ----


TXlsCellRange R(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return TXlsCellRange::Create(top, left, bottom, right);
}
constexpr int32_t LastRow = TbuConsts::MaxRowIndex;
constexpr int32_t LastCol = TbuConsts::MaxColumnIndex;

// An edit inside sheet 0, and one that happens in another sheet.
TSheetInfo OwnSheet() { return TSheetInfo(0, true, nullptr, nullptr, nullptr, nullptr, 0, 0); }
TSheetInfo OtherSheet() { return TSheetInfo(1, true, nullptr, nullptr, nullptr, nullptr, 1, 0); }

// A list with one link per range; the link's text names it ("a", "b", ...).
THLinkList ListOf(std::initializer_list<TXlsCellRange> ranges) {
    THLinkList list;
    char16_t name = u'a';
    for (const TXlsCellRange& r : ranges)
        list.Add(THLinkRecord::CreateFromHyperLink(r, THyperLink::Create(hlUrl, std::u16string(1, name++), u"", u"", u"")));
    return list;
}

// "text@top,left:bottom,right" of every link, in list order.
std::string Layout(const THLinkList& list) {
    std::string s;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const THLinkRecord& l = list.GetItem(i);
        s += (s.empty() ? "" : " ") + test::U8(l.Text) + "@" + std::to_string(l.FirstRow) + "," +
             std::to_string(l.FirstCol) + ":" + std::to_string(l.LastRow) + "," + std::to_string(l.LastCol);
    }
    return s;
}

TEST(HyperLinks, DeletingRowsAndColumns) {
    struct Case {
        const char* Name;
        TXlsCellRange Range;
        int32_t Rows, Cols;
        const char* Expected;
    } cases[] = {
        // a on row 7 goes, b on row 20 moves to 15, c over rows 3..7 shrinks to 3..4, d above stays.
        {"rows 5-9", R(5, 0, 9, LastCol), 1, 0, "b@15,0:15,0 c@3,1:4,1 d@2,2:2,2 e@7,2:7,2"},
        // Two blocks of rows 5-6 delete rows 5-8.
        {"two blocks", R(5, 0, 6, LastCol), 2, 0, "b@16,0:16,0 c@3,1:4,1 d@2,2:2,2 e@8,2:8,2"},
        // Cells of columns 0..1 only: e in column 2 lies outside the band and stays.
        {"column band", R(5, 0, 9, 1), 1, 0, "b@15,0:15,0 c@3,1:4,1 d@2,2:2,2 e@12,2:12,2"},
        {"column 1", R(0, 1, LastRow, 1), 0, 1, "a@7,0:7,0 b@20,0:20,0 d@2,1:2,1 e@12,1:12,1"},
    };
    for (const Case& c : cases) {
        THLinkList list = ListOf({R(7, 0, 7, 0), R(20, 0, 20, 0), R(3, 1, 7, 1), R(2, 2, 2, 2), R(12, 2, 12, 2)});
        TSheetInfo info = OwnSheet();
        list.DeleteRange(c.Range, c.Rows, info, c.Cols);
        EXPECT_EQ(Layout(list), c.Expected) << c.Name;
    }
}

TEST(HyperLinks, InsertingAndCopying) {
    struct Case {
        const char* Name;
        TXlsCellRange Range;
        int32_t DestRow, DestCol, Mode, Rows, Cols;
        const char* Expected;
    } cases[] = {
        // Rows 2-3 copied into room made at row 2: the source (and a on it) is pushed to 4-5, b
        // below moves by 2, the copy of a lands on row 2.
        {"rows at source", R(2, 0, 3, LastCol), 2, 0, 0, 1, 0, "a@4,0:4,0 b@12,0:12,0 a@2,0:2,0"},
        {"no copy", R(2, 0, 3, LastCol), 2, 0, THLinkList::InsertWithoutCopy, 1, 0, "a@4,0:4,0 b@12,0:12,0"},
        // Two copies of rows 2-3 at row 8: a stays, b moves by 4, copies on rows 8 and 10.
        {"rows below", R(2, 0, 3, LastCol), 8, 0, 0, 2, 0, "a@2,0:2,0 b@14,0:14,0 a@8,0:8,0 a@10,0:10,0"},
        // Column 0 copied twice at column 3 over the rows 0..LastRow: b at column 0 stays, copies at 3 and 4.
        {"columns", R(0, 0, LastRow, 0), 0, 3, 0, 0, 2, "a@2,0:2,0 b@10,0:10,0 a@2,3:2,3 b@10,3:10,3 a@2,4:2,4 b@10,4:10,4"},
    };
    for (const Case& c : cases) {
        THLinkList list = ListOf({R(2, 0, 2, 0), R(10, 0, 10, 0)});
        TSheetInfo info = OwnSheet();
        list.InsertAndCopyRange(c.Range, c.DestRow, c.DestCol, info, c.Mode, c.Rows, c.Cols);
        EXPECT_EQ(Layout(list), c.Expected) << c.Name;
    }
}

TEST(HyperLinks, PastesKeepOneLinkACellAndTheIndexWhole) {
    // A 3 x 3 block with a link on its middle cell and one over its last row, and a long link
    // down column 4 that the pastes reaching that column cut.
    THLinkList list = ListOf({R(1, 1, 1, 1), R(2, 0, 2, 2), R(0, 4, 400, 4)});
    TSheetInfo info = OwnSheet();
    // Pasted 60 times, one edit each, from row 12 on two rows apart (each lands on the last row
    // of the one before) and shifted a column at a time; the index answers between the edits.
    for (int32_t k = 1; k <= 60; ++k) {
        list.PasteRange(R(0, 0, 2, 2), 10 + 2 * k, k % 4, 1, 1, &info);
        int32_t found = 0;
        list.ForEachInRange(R(0, 0, LastRow, LastCol), false, [&](const THLinkRecord&) { ++found; });
        ASSERT_EQ(found, list.Count()) << k;
    }
    for (int32_t i = 0; i < list.Count(); ++i)
        for (int32_t j = i + 1; j < list.Count(); ++j) {
            const THLinkRecord& b = list.GetItem(j);
            ASSERT_FALSE(list.GetItem(i).IntersectsOrInside(b.FirstRow, b.FirstCol, b.LastCol, b.LastRow, false))
                << Layout(list);
        }
    // The last paste (rows 130-132, columns 0-2) holds a on its middle cell and b on its last row.
    std::string last;
    list.ForEachInRange(R(130, 0, 132, 2), false, [&](const THLinkRecord& l) { last += test::U8(l.Text); });
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, "ab");
    // Column 4 lost to c only the rows that the pastes of columns 2 and 3 covered: five in every
    // eight from row 14 to row 130.
    int32_t columnFour = 0;
    list.ForEachInRange(R(0, 4, LastRow, 4), false, [&](const THLinkRecord& l) {
        if (l.Text == u"c") columnFour += l.LastRow - l.FirstRow + 1;
    });
    EXPECT_EQ(columnFour, 401 - 15 * 5);
}

TEST(HyperLinks, MovingAndCopyingObjects) {
    {
        // a moves with the block; b lies where the block lands and goes; c stays.
        THLinkList list = ListOf({R(0, 0, 0, 1), R(10, 1, 10, 1), R(20, 0, 20, 0)});
        list.MoveRange(R(0, 0, 1, 1), 10, OwnSheet(), 0);
        EXPECT_EQ(Layout(list), "a@10,0:10,1 c@20,0:20,0");
        // A move in another sheet leaves the list alone.
        list.MoveRange(R(10, 0, 11, 1), 30, OtherSheet(), 0);
        EXPECT_EQ(Layout(list), "a@10,0:10,1 c@20,0:20,0");
    }
    {
        const THLinkList source = ListOf({R(1, 1, 1, 1), R(1, 1, 5, 5)});
        THLinkList list;
        list.CopyObjectsFrom(nullptr, R(0, 0, 3, 3), nullptr, 1, 1);
        list.CopyObjectsFrom(&source, R(0, 0, 3, 3), nullptr, 2, 10);
        // Only the link inside the range comes, moved 10 rows and 2 columns.
        EXPECT_EQ(Layout(list), "a@11,3:11,3");
        // Copying a list's own links into itself takes each once.
        list.CopyObjectsFrom(&list, R(0, 0, 20, 20), nullptr, 0, 1);
        EXPECT_EQ(Layout(list), "a@11,3:11,3 a@12,3:12,3");
    }
}

TEST(HyperLinks, ShiftingStaysInTheSheet) {
    THLinkList list = ListOf({R(LastRow, 0, LastRow, 0), R(0, LastCol, 0, LastCol)});
    TSheetInfo info = OwnSheet();
    EXPECT_EQ(tabulo::test::AdapterCode([&] { list.InsertAndCopyRange(R(0, 0, 0, LastCol), 0, 0, info, 2, 1, 0); }), 49);
    // The failed shift left the link where it was.
    EXPECT_EQ(Layout(list), "a@1048575,0:1048575,0 b@0,16383:0,16383");
    // Another sheet's insertion does not reach these links.
    TSheetInfo other = OtherSheet();
    list.InsertAndCopyRange(R(0, 0, LastRow, 0), 0, 0, other, 2, 0, 1);
    EXPECT_EQ(Layout(list), "a@1048575,0:1048575,0 b@0,16383:0,16383");
    EXPECT_EQ(tabulo::test::AdapterCode([&] { list.InsertAndCopyRange(R(0, 0, LastRow, 0), 0, 0, info, 2, 0, 1); }), 50);
}

TEST(HyperLinks, SavingARange) {
    THLinkList list = ListOf({R(5, 0, 5, 0), R(1, 0, 2, 3)});
    list.GetItem(0).SetHyperLink(THyperLink::Create(hlUrl, u"a", u"", u"", u"", u"tip"));
    const TXlsCellRange range = R(2, 2, 9, 9);
    TMemoryDataStream out;
    TSaveData save;
    list.SaveToStream(out, save, &range);
    // Only b meets the range.
    const auto records = test::SplitRecords(out.Data());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(int32_t(out.Data().size()), list.TotalSize(&range));
    auto back = THLinkRecord::CreateFromBiff(records[0].Body);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Text, u"b");
    EXPECT_EQ(list.TotalSize(&range) + list.GetItem(1).TotalSize(), list.TotalSize());
}

TEST(HyperLinks, FactoryForDrawings) {
    const THyperLink value = THyperLink::Create(hlUrl, u"http://x", u"Desc", u"", u"A1");
    const TWritten w = Write(value);
    THyperLink link = THyperLink::Create(hlUNC, u"old", u"", u"", u"");
    EXPECT_TRUE(THLinkFactory::Instance().GetHyperLink(w.Records[0].Body, link));
    EXPECT_EQ(link, value);
    // A damaged body gives an empty link.
    auto cut = w.Records[0].Body;
    cut.resize(40);
    EXPECT_FALSE(THLinkFactory::Instance().GetHyperLink(cut, link));
    EXPECT_TRUE(link.IsEmpty());

    EXPECT_EQ(THLinkFactory::Instance().PasswordHash(u"password"), 0x83AF);
    EXPECT_EQ(tabulo::test::AdapterCode([] { THLinkFactory::Instance().PasswordHash(u"0123456789abcdef"); }), 53);

    THLinkFactory::Register(nullptr);
    EXPECT_EQ(tabulo::test::AdapterCode([] { THLinkFactory::Instance(); }), 0);
    THLinkFactory::Register(std::make_unique<THLinkFactoryImpl>());
    EXPECT_EQ(THLinkFactory::Instance().PasswordHash(u""), 0xCE4B);
}

} // namespace
