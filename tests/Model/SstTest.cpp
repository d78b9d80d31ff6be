// The shared string table.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "common/TestUtil.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "Source/XlsAdapter/Model/XlsxRecords.h"

using namespace tabulo;

namespace {


void PutWord(std::vector<uint8_t>& d, uint16_t w) {
    d.push_back(static_cast<uint8_t>(w));
    d.push_back(static_cast<uint8_t>(w >> 8));
}
void PutCardinal(std::vector<uint8_t>& d, uint32_t v) {
    PutWord(d, static_cast<uint16_t>(v));
    PutWord(d, static_cast<uint16_t>(v >> 16));
}
// A compressed string: count, option byte 0, characters.
void PutString(std::vector<uint8_t>& d, std::string_view s, uint8_t options = 0) {
    PutWord(d, static_cast<uint16_t>(s.size()));
    d.push_back(options);
    for (char c : s) {
        d.push_back(static_cast<uint8_t>(c));
        if (options & 1) d.push_back(0);
    }
}

TRecordPtr<TxBaseRecord> SstRecord(uint32_t unique, std::vector<uint8_t> strings) {
    std::vector<uint8_t> d;
    PutCardinal(d, unique);
    PutCardinal(d, unique);
    d.insert(d.end(), strings.begin(), strings.end());
    return MakeRecord<TxBaseRecord>(0x00FC, std::move(d));
}

} // namespace

TEST(Sst, LoadsAcrossContinueAndMergesDuplicates) {
    // "a", "b", then "alpha" split in the middle of its characters; the CONTINUE starts with
    // the option byte of the rest (16-bit here), then "a" again.
    std::vector<uint8_t> body;
    PutString(body, "a");
    PutString(body, "b");
    PutWord(body, 5);
    body.push_back(0);
    body.insert(body.end(), {'a', 'l'});
    auto sst = SstRecord(4, body);
    std::vector<uint8_t> cont = {1, 'p', 0, 'h', 0, 'a', 0};
    PutString(cont, "a");
    sst->AddContinue(MakeRecord<TContinueRecord>(0x003C, cont));

    TSST table;
    table.LoadFromRecord(*sst);
    EXPECT_EQ(table.PositionCount(), 4);
    EXPECT_EQ(table.Count(), 3);
    TSSTEntry* a0 = table.UseEntry(0);
    TSSTEntry* a3 = table.UseEntry(3);
    EXPECT_EQ(a0, a3);
    EXPECT_EQ(a0->RefCount, 2);
    EXPECT_EQ(table.UseEntry(2)->Text(), u"alpha");
    EXPECT_EQ(tabulo::test::AdapterCode([&] { table.UseEntry(4); }), 4);
    EXPECT_EQ(tabulo::test::AdapterCode([&] { table.UseEntry(-1); }), 4);
}

TEST(Sst, DeclaredCountLargerThanStringsPresent) {
    std::vector<uint8_t> body;
    PutString(body, "x");
    auto sst = SstRecord(0xFFFFFFFFu, body); // a hostile count must not presize 4 billion entries
    TSST table;
    table.LoadFromRecord(*sst);
    EXPECT_EQ(table.PositionCount(), 1);
    EXPECT_EQ(tabulo::test::AdapterCode([&] { table.UseEntry(1); }), 4);
    EXPECT_EQ(tabulo::test::AdapterCode([&] { table.LoadFromRecord(*MakeRecord<TxBaseRecord>(0x00FC, std::vector<uint8_t>(5))); }), 4);
}

// Empty CONTINUE records hold no string: behind a complete table, between two records of strings,
// or one after another, the table reads the strings around them.
TEST(Sst, EmptyContinueRecordsHoldNoString) {
    std::vector<uint8_t> one, two;
    PutString(one, "first");
    PutString(one, "second");
    PutString(two, "third");
    const std::vector<uint8_t> none;
    struct TCase {
        const char* What;
        std::vector<const std::vector<uint8_t>*> Chain;
        int32_t Strings;
    };
    const TCase cases[] = {
        {"one behind a complete table", {&none}, 2},
        {"two behind a complete table", {&none, &none}, 2},
        {"one between records of strings", {&none, &two}, 3},
        {"one behind the strings of a continuation", {&two, &none}, 3},
    };
    for (const TCase& c : cases) {
        auto sst = SstRecord(static_cast<uint32_t>(c.Strings), one);
        TxBaseRecord* last = sst.get();
        for (const std::vector<uint8_t>* body : c.Chain) {
            last->AddContinue(MakeRecord<TContinueRecord>(0x003C, *body));
            last = last->Continue.get();
        }
        TSST table;
        ASSERT_NO_THROW(table.LoadFromRecord(*sst)) << c.What;
        ASSERT_EQ(table.PositionCount(), c.Strings) << c.What;
        EXPECT_EQ(table.UseEntry(1)->Text(), u"second") << c.What;
        if (c.Strings == 3) EXPECT_EQ(table.UseEntry(2)->Text(), u"third") << c.What;
    }
}

TEST(Sst, UseWithoutTableIsAnError) {
    TSST table;
    EXPECT_EQ(tabulo::test::AdapterCode([&] { table.UseEntry(0); }), 4);
    table.AddString(u"x");
    EXPECT_EQ(tabulo::test::AdapterCode([&] { table.UseEntry(0); }), 4);
}

TEST(Sst, SecondTableKeepsEntriesCellsUse) {
    std::vector<uint8_t> body;
    PutString(body, "first");
    PutString(body, "shared");
    TSST table;
    table.LoadFromRecord(*SstRecord(2, body));
    TCellList cells;
    cells.AddCell(TCell::Create(0, 0, TRecordPtr<TSSTEntry>(table.UseEntry(0))), 0);
    cells.AddCell(TCell::Create(1, 0, TRecordPtr<TSSTEntry>(table.UseEntry(1))), 0);

    std::vector<uint8_t> second;
    PutString(second, "shared");
    PutString(second, "other");
    table.LoadFromRecord(*SstRecord(2, second));
    EXPECT_EQ(table.UseEntry(0), cells.GetSlot(0, 1).GetSSTEntry());
    table.EndLoad();
    table.RemoveUnused();

    TCellValue v;
    int32_t xf;
    cells.GetCellValue(0, 0, xf, v);
    EXPECT_EQ(v.AsString().Value, u"first");
    EXPECT_EQ(table.Count(), 2); // "other" had no cell
}

TEST(Sst, IdentityCountsOptionsAndRuns) {
    TSST table;
    TSSTEntry* a = table.AddString(u"abc");
    EXPECT_EQ(table.AddString(u"abc"), a);
    EXPECT_EQ(a->RefCount, 2);
    const std::vector<uint8_t> runs = {1, 0, 0, 0};
    TSSTEntry* rich = table.AddString(u"abc", runs);
    EXPECT_NE(rich, a);
    EXPECT_NE(table.AddString(u"ABC"), a);

    // The same text read in 16-bit form is another entry: the option bytes differ.
    std::vector<uint8_t> body;
    PutString(body, "abc", 1);
    table.LoadFromRecord(*SstRecord(1, body));
    EXPECT_NE(table.UseEntry(0), a);
    EXPECT_EQ(table.Count(), 4);

    // Releasing the last cell keeps the entry until unused entries are removed.
    TCellList cells;
    TSSTEntry* once = table.AddString(u"once");
    cells.AddCell(TCell::Create(0, 0, TRecordPtr<TSSTEntry>(once)), 0);
    cells.DeleteCell(0, 0);
    EXPECT_EQ(once->RefCount, 0);
    EXPECT_EQ(table.Count(), 5);
    table.RemoveUnused(); // positions still kept: nothing goes
    EXPECT_EQ(table.Count(), 5);
    table.EndLoad();
    table.RemoveUnused();
    EXPECT_EQ(table.Count(), 4);

    int32_t kind, err;
    EXPECT_EQ(a->GetKindAndNumber(kind, err), 1);
    EXPECT_EQ(kind, ValueKindString);
    EXPECT_EQ(table.AddString(u"")->GetKindAndNumber(kind, err), 0);
}

// Enough strings to span many entry and text blocks: removing most of them frees their places
// and texts, and what stays is still found, read and counted; new strings reuse the places.
TEST(Sst, RemovingEntriesKeepsTheRestFindable) {
    TSST table;
    std::vector<TSSTEntry*> entries;
    auto text = [](int i) { return u"string " + std::u16string(static_cast<size_t>(i % 40), u'x') + FromAscii(std::to_string(i)); };
    for (int i = 0; i < 20000; ++i) entries.push_back(table.AddString(text(i)));
    for (int i = 0; i < 20000; ++i)
        if (i % 10 != 0) --entries[static_cast<size_t>(i)]->RefCount;
    table.RemoveUnused();
    ASSERT_EQ(table.Count(), 2000);
    for (int i = 0; i < 20000; i += 10) {
        TSSTEntry* e = entries[static_cast<size_t>(i)];
        ASSERT_EQ(e->Text(), text(i));
        ASSERT_EQ(table.AddString(text(i)), e);
        ASSERT_EQ(e->RefCount, 2);
    }
    // Removed texts come back as new entries in the freed places; the table stays consistent.
    for (int i = 1; i < 20000; i += 10) ASSERT_EQ(table.AddString(text(i))->Text(), text(i));
    EXPECT_EQ(table.Count(), 4000);
    EXPECT_EQ(table.AddString(text(1)), table.AddString(text(1)));
    EXPECT_EQ(table.Entries().back()->Text(), text(19991));
}

TEST(Sst, XlsxItemsTakePositionsInOrder) {
    TSST table;
    for (const char16_t* text : {u"one", u"two", u"one"}) {
        auto item = MakeRecord<TxSSTRecord>();
        item->Text = text;
        table.AddXlsxItem(nullptr, std::move(item));
    }
    auto rich = MakeRecord<TxSSTRecord>();
    rich->Text = u"one";
    rich->Runs.push_back(TRTFRun{1, TTbuFont::Default()});
    table.AddXlsxItem(nullptr, std::move(rich));
    EXPECT_EQ(table.PositionCount(), 4);
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(table.UseEntry(0), table.UseEntry(2));
    TSSTEntry* r = table.UseEntry(3);
    EXPECT_NE(r, table.UseEntry(0));
    TCellValue v;
    r->GetValue(nullptr, v);
    EXPECT_EQ(v.AsString().RunCount(), 1);
    EXPECT_EQ(v.AsString().RTFRuns[0].FirstChar, 1);
}

// Texts of one byte a character and of two sit side by side: they read back, compare and sort as
// their UTF-16 forms do, and an equal text is found whichever form it is kept in, also after the
// look-up index was let go.
TEST(Sst, NarrowAndWideTextsCompareAsUtf16) {
    const std::u16string texts[] = {u"", u"a", u"ab", u"\u00E9t\u00E9", u"\u00FF", u"\u0100", u"a\u0100", u"\u20AC5", u"zz",
                                    u"\U0001F600", std::u16string(40000, u'\u00E4')};
    TSST table;
    std::vector<TSSTEntry*> entries;
    for (const auto& t : texts) entries.push_back(table.AddString(t));
    for (size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(entries[i]->Text(), texts[i]) << i;
        EXPECT_EQ(entries[i]->Length(), texts[i].size()) << i;
        for (size_t k = 0; k < std::size(texts); ++k) {
            const int expected = texts[i] < texts[k] ? -1 : texts[i] == texts[k] ? 0 : 1;
            // Option bytes sort first: compare only entries of the same width there.
            if (entries[i]->OptionFlags() == entries[k]->OptionFlags())
                EXPECT_EQ(entries[i]->CompareTo(*entries[k]), expected) << i << " " << k;
            EXPECT_EQ(entries[i]->Equals(*entries[k]), i == k) << i << " " << k;
        }
    }
    EXPECT_TRUE(entries[3]->IsNarrow());
    EXPECT_FALSE(entries[6]->IsNarrow());
    table.ReleaseIndex();
    for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(table.AddString(texts[i]), entries[i]) << i;
    EXPECT_EQ(table.Count(), static_cast<int32_t>(std::size(texts)));
}

// Every string of a table comes out as the general string reader reads it at the same place:
// plain narrow and wide ones, odd option bits, rich and far-east ones, empty ones, strings that
// end exactly where a record ends and ones that run on into a CONTINUE (split inside the count,
// at the option byte, inside the characters), in one table and its chain.
TEST(Sst, EveryStringReadsAsTheStringReaderReadsIt) {
    std::vector<uint8_t> body;
    PutString(body, "plain");
    PutString(body, "wide\xe9", 1);
    PutString(body, "odd bits", 0x02);
    PutString(body, "");
    PutString(body, "plain");  // the same as the first
    // Rich: two runs.
    PutWord(body, 3);
    body.push_back(0x08);
    PutWord(body, 2);
    body.insert(body.end(), {'r', 'i', 'c'});
    body.insert(body.end(), {0, 0, 1, 0, 2, 0, 3, 0});
    // Far-east: 3 bytes.
    PutWord(body, 2);
    body.push_back(0x04);
    PutCardinal(body, 3);
    body.insert(body.end(), {'f', 'e', 9, 8, 7});
    PutString(body, "ends the record");
    auto sst = SstRecord(12, body);
    // A count split over the records, then characters split with a change to wide.
    std::vector<uint8_t> c1 = {0};
    c1.push_back(0);
    c1.insert(c1.end(), {'s', 'p', 'l'});
    auto first = MakeRecord<TContinueRecord>(0x003C, std::vector<uint8_t>{5});
    std::vector<uint8_t> c2 = {1, 'i', 0, 't', 0};
    PutString(c2, "after");
    PutString(c2, "\xfc" "ber", 1);
    PutString(c2, "last");
    auto second = MakeRecord<TContinueRecord>(0x003C, c1);
    second->AddContinue(MakeRecord<TContinueRecord>(0x003C, c2));
    first->AddContinue(std::move(second));
    sst->AddContinue(std::move(first));

    TSST table;
    table.LoadFromRecord(*sst);
    std::vector<TExcelString> expected;
    const TxBaseRecord* current = sst.get();
    int32_t position = 8;
    while (current && (current->Continue || position < current->DataSize())) {
        TExcelString s;
        s.LoadFromRecord(2, current, position, true);
        expected.push_back(s);
    }
    ASSERT_EQ(table.PositionCount(), static_cast<int64_t>(expected.size()));
    ASSERT_GE(expected.size(), 11u);
    for (size_t i = 0; i < expected.size(); ++i) {
        const TSSTEntry* e = table.UseEntry(static_cast<int64_t>(i));
        EXPECT_EQ(e->Text(), expected[i].Text) << i;
        EXPECT_EQ(e->OptionFlags(), expected[i].OptionFlags) << i;
        EXPECT_EQ(std::vector<uint8_t>(e->RunBytes().begin(), e->RunBytes().end()), expected[i].RunBytes) << i;
        EXPECT_EQ(std::vector<uint8_t>(e->FarEastBytes().begin(), e->FarEastBytes().end()), expected[i].FarEastBytes) << i;
        EXPECT_EQ(e->GetHashCode(), expected[i].Hash) << i;
    }
    EXPECT_EQ(table.UseEntry(0), table.UseEntry(4));
}

TEST(Sst, NarrowTextsAreFoundByTheTextsTheyHold) {
    // Narrow texts of every length around the hash's two-character blocks, with bytes above
    // 0x7F, each written twice: read from the record, each is one entry, equal to the text given
    // to AddString and distinct from the same characters written 16-bit.
    const std::vector<std::string> texts = {"a", "ab", "abc", "abcd", "abcde", "\xe9", "\xff\x80", "x\xe9y\xfcz", "ab\xe9"};
    std::vector<uint8_t> body;
    for (const std::string& t : texts) PutString(body, t);
    for (const std::string& t : texts) PutString(body, t);
    PutString(body, "x\xe9y\xfcz", 1);
    const size_t n = texts.size();
    auto sst = SstRecord(static_cast<uint32_t>(2 * n + 1), body);
    TSST table;
    table.LoadFromRecord(*sst);
    ASSERT_EQ(table.PositionCount(), static_cast<int64_t>(2 * n + 1));
    EXPECT_EQ(table.Count(), static_cast<int32_t>(n + 1));
    for (size_t i = 0; i < n; ++i) {
        std::u16string text;
        for (char c : texts[i]) text.push_back(static_cast<unsigned char>(c));
        TSSTEntry* e = table.UseEntry(static_cast<int64_t>(i));
        EXPECT_EQ(e, table.UseEntry(static_cast<int64_t>(n + i))) << i;
        EXPECT_EQ(e->Text(), text) << i;
        EXPECT_TRUE(e->IsNarrow()) << i;
        EXPECT_EQ(e->GetHashCode(), MurmurHash3String(text)) << i;
        EXPECT_EQ(table.AddString(text), e) << i;
    }
    TSSTEntry* wide = table.UseEntry(static_cast<int64_t>(2 * n));
    EXPECT_NE(wide, table.UseEntry(7));
    EXPECT_EQ(wide->Text(), table.UseEntry(7)->Text());
}
