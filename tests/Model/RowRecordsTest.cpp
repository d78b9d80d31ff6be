// ROW records, GUTS and DEFAULTROWHEIGHT.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/SlabAllocator.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/OutlineRecords.h"
#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Model/SaveData.h"

using namespace tabulo;

namespace {

// File XF n maps to cell XF n + 100.
class TPlus100Map : public ICellXFMap {
public:
    int32_t GetCellXFIndex(int32_t fileXF) const override { return fileXF + 100; }
};

// Builds a 16-byte ROW body of little-endian words: row 5, columns 1 and 7, the height, a zero
// word, the reserved word, the flags byte followed by a byte of 1, and the XF word. A height of
// 300 (0x012C) becomes 0x2C, 0x01.
std::vector<uint8_t> RowBody(uint16_t height, uint8_t flags, uint16_t xfWord, uint16_t reserved = 0) {
    return {5, 0, 1, 0, 7, 0, static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0, 0,
            static_cast<uint8_t>(reserved), static_cast<uint8_t>(reserved >> 8), flags, 1,
            static_cast<uint8_t>(xfWord), static_cast<uint8_t>(xfWord >> 8)};
}

// Collects what a record writes so that a test can compare the exact bytes. Words are split low
// byte first.
class TRecordingPxl : public TPxlStream {
public:
    std::vector<uint8_t> Bytes;
    void WriteByte(uint8_t v) override { Bytes.push_back(v); }
    void WriteWord(uint16_t v) override {
        Bytes.push_back(static_cast<uint8_t>(v));
        Bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void WriteBytes(std::span<const uint8_t> b) override { Bytes.insert(Bytes.end(), b.begin(), b.end()); }
    // Strings are dropped, so Bytes shows no trace of a WriteString call.
    void WriteString(std::u16string_view) override {}
};

} // namespace

TEST(RowRecord, XfMappingFollowsTheFormatBit) {
    TPlus100Map map;
    // Bit 7 clear: format 0 whatever the stored index when a map is given.
    auto plain = TRowRecord::CreateFromBiff(RowBody(300, 0x00, 0x0017), &map);
    EXPECT_EQ(plain->XF, 0);
    EXPECT_EQ(plain->GetXF(), 0);
    // 0x7017 splits into index 0x17 in the low bits, which the map turns into 123, and the three
    // bits above it (0x1000, 0x2000, 0x4000), which carry thick top, thick bottom and phonetic.
    auto formatted = TRowRecord::CreateFromBiff(RowBody(300, 0x80, 0x7017), &map);
    EXPECT_EQ(formatted->XF, 0x17 + 100);
    EXPECT_TRUE(formatted->ThickTop());
    EXPECT_TRUE(formatted->ThickBottom());
    EXPECT_TRUE(formatted->Phonetic());
    // Without a map the stored index stays.
    EXPECT_EQ(TRowRecord::CreateFromBiff(RowBody(300, 0x00, 0x0017), nullptr)->XF, 0x17);
    // The fixed part of the body is 16 bytes, so one byte less must throw rather than read past
    // the end.
    EXPECT_THROW(TRowRecord::CreateFromBiff(std::vector<uint8_t>(15), nullptr), ERangeError);
}

// Heights stay within 0..8190 by whichever way they enter: read from a body, passed to a factory
// or set later. 9000 and 8191 both end as 8190, and -5 and -1 as 0.
TEST(RowRecord, HeightIsClamped) {
    EXPECT_EQ(TRowRecord::CreateFromBiff(RowBody(9000, 0, 0), nullptr)->GetHeight(), 8190);
    // Bits 14 and 15 of the stored height are not part of it.
    EXPECT_EQ(TRowRecord::CreateFromBiff(RowBody(0xC000 | 400, 0, 0), nullptr)->GetHeight(), 400);
    auto r = TRowRecord::CreateEmpty(9000, false);
    EXPECT_EQ(r->GetHeight(), 8190);
    EXPECT_FALSE(r->IsAutoHeight());
    r->SetHeight(-5);
    EXPECT_EQ(r->GetHeight(), 0);
    r->SetHeight(8191);
    EXPECT_EQ(r->GetHeight(), 8190);
    EXPECT_TRUE(TRowRecord::CreateEmpty(255, true)->IsAutoHeight());
    EXPECT_EQ(TRowRecord::CreateFromValues(1, false, false, false, 0, false, false, false, -1, true)->GetHeight(), 0);
}

TEST(RowRecord, CreateFromValuesAndFlags) {
    auto r = TRowRecord::CreateFromValues(42, true, false, true, 3, true, true, true, 500, true);
    // With every option given, the high four bits are set and the outline level 3 sits in the low
    // bits, making 0xF3. The saved word adds 0x100, the byte of 1 that follows the flags in the
    // record.
    EXPECT_EQ(r->Flags, 0x10 | 0x20 | 0x40 | 0x80 | 3);
    EXPECT_EQ(r->GetXF(), 42);
    EXPECT_TRUE(r->ThickBottom());
    EXPECT_FALSE(r->ThickTop());
    EXPECT_TRUE(r->Phonetic());
    EXPECT_EQ(r->GetOutlineLevel(), 3);
    EXPECT_EQ(r->GetSavedFlags(), r->Flags + 0x100);
    // An index outside 0..65535, or no format, stores 0.
    EXPECT_EQ(TRowRecord::CreateFromValues(70000, false, false, false, 0, false, false, false, 255, true)->XF, 0);
    EXPECT_EQ(TRowRecord::CreateFromValues(42, false, false, false, 0, false, false, false, 255, false)->XF, 0);

    // The level has three bits, so 9 (binary 1001) wraps to 1 instead of being clamped or spilling
    // into the next flag.
    r->SetOutlineLevel(9);
    EXPECT_EQ(r->GetOutlineLevel(), 1);
    r->SetXF(7);
    EXPECT_EQ(r->GetXF(), 7);
    r->ClearCustomHeight();
    EXPECT_TRUE(r->IsAutoHeight());

    // DiffersFrom compares the row with a default height and a default hidden state. Hiding the
    // row makes it equal to a hidden default again, while an outline level of 1 counts as a
    // difference by itself.
    auto plain = TRowRecord::CreateEmpty(255, true);
    EXPECT_FALSE(plain->DiffersFrom(255, false));
    EXPECT_TRUE(plain->DiffersFrom(256, false));
    EXPECT_TRUE(plain->DiffersFrom(255, true));
    plain->SetHidden(true);
    EXPECT_FALSE(plain->DiffersFrom(255, true));
    plain->SetOutlineLevel(1);
    EXPECT_TRUE(plain->DiffersFrom(255, true));

    // This copy is taken before MutableExtras is called, so the original has no extras block yet
    // and the copy must not gain one.
    auto copy = TBaseRecord::CloneAs(r.get(), nullptr);
    EXPECT_EQ(copy->Flags, r->Flags);
    EXPECT_EQ(copy->XF, r->XF);
    EXPECT_EQ(copy->ExtraFlags, r->ExtraFlags);
    EXPECT_EQ(copy->Height, r->Height);
    EXPECT_EQ(copy->GetCellKind(), CellKindRow);
    EXPECT_EQ(copy->Extras(), nullptr);

    // The rarely set values travel with a copy, which owns them apart from the original.
    r->KeepTogetherLevel = 2;
    r->MutableExtras().AutofitParams[4] = 17;
    auto withExtras = TBaseRecord::CloneAs(r.get(), nullptr);
    EXPECT_EQ(withExtras->KeepTogetherLevel, 2);
    ASSERT_NE(withExtras->Extras(), nullptr);
    EXPECT_NE(withExtras->Extras(), r->Extras());
    EXPECT_EQ(withExtras->Extras()->AutofitParams[4], 17);
    // Changing the original after the copy was taken shows a shared block at once: the copy has to
    // keep 17 while the original moves to 3.
    r->MutableExtras().AutofitParams[4] = 3;
    EXPECT_EQ(withExtras->Extras()->AutofitParams[4], 17);
}

// Each case gives the row's own level, then the level, kind and apply flag passed to
// UpdateOutlineState, then the expected result. With kind 1, own level 2 against level 2 or 1 is
// hidden, and own level 1 against 2 or 3 stays visible. The collapsed mark needs apply and an own
// level of at least level - 1, so 1 against 2 gets it and 1 against 3 does not.
TEST(RowRecord, OutlineState) {
    struct Case {
        int own, level, kind;
        bool apply, hidden, collapsed;
    } cases[] = {
        {0, 1, 1, true, false, false}, // a row outside any outline is left alone
        {2, 2, 1, true, true, true},   {2, 1, 1, false, true, false}, {2, 2, 2, true, true, false},
        {1, 2, 1, true, false, true},  {1, 3, 1, true, false, false}, {1, 2, 1, false, false, false},
    };
    for (const auto& c : cases) {
        auto r = TRowRecord::CreateEmpty(255, true);
        r->SetOutlineLevel(c.own);
        // Kind 2 starts from a collapsed row, so the expected false proves that the call cleared
        // the mark and did not merely leave it unset.
        if (c.kind == 2) r->SetCollapsed(true);
        r->UpdateOutlineState(c.level, c.kind, c.apply);
        EXPECT_EQ(r->IsHidden(), c.hidden) << c.own << " " << c.level;
        EXPECT_EQ(r->IsCollapsed(), c.collapsed) << c.own << " " << c.level;
    }
}

TEST(RowRecord, SaveRowWritesTheBinaryLayout) {
    TSaveData sd;
    sd.StyleXFCount = 16;
    auto r = TRowRecord::CreateFromBiff(RowBody(9000, 0x80 | 0x20, 0x1003, 0xABCD), nullptr);
    TMemoryDataStream out;
    // The arguments are first column 1, last column + 1 of 7, and row 5. The height 9000 goes out
    // as 8190 (0x1FFE), the reserved word 0xABCD is kept, and index 3 is moved up by StyleXFCount
    // to 19 while the bit 0x1000 beside it survives.
    r->SaveRow(out, sd, 1, 7, 5);
    EXPECT_EQ(out.Data(), (std::vector<uint8_t>{0x08, 0x02, 16, 0, 5, 0, 1, 0, 7, 0, 0xFE, 0x1F, 0, 0, 0xCD, 0xAB,
                                                0xA0, 0x01, 3 + 16, 0x10}));
    EXPECT_EQ(r->TotalSize(), 20);

    // No format: XF word 15.
    auto plain = TRowRecord::CreateEmpty(255, true);
    TMemoryDataStream p;
    // Columns 0 up to 10 are cut to the range 3..5. The offsets checked below count the 4-byte
    // header, so byte 6 is the first column, byte 8 the last column + 1 and byte 18 the XF word.
    plain->SaveRangeRow(p, sd, 0, 10, 2, 3, 5);
    EXPECT_EQ(p.Data()[6], 3); // first column raised to the range
    EXPECT_EQ(p.Data()[8], 6); // last column + 1 cut to the range
    EXPECT_EQ(p.Data()[18], 15);
    TMemoryDataStream q;
    plain->SaveRangeRow(q, sd, 8, 10, 2, 3, 5);
    EXPECT_EQ(q.Data()[6], 6); // never beyond the last column + 1

    // Formats past 4000 and rows past the binary limit are refused.
    auto big = TRowRecord::CreateFromValues(3990, false, false, false, 0, false, false, false, 255, true);
    TMemoryDataStream x;
    // Index 3990 looks small enough, but adding the 16 style formats gives 4006, which is over
    // 4000. The try block is used because the error code matters as well as the exception type.
    try {
        big->SaveRow(x, sd, 0, 1, 0);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 74);
    }
    // Row 65536 is the first that does not fit the record's 16-bit row field.
    try {
        plain->SaveRow(x, sd, 0, 1, 65536);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 49);
    }
    // The general save call carries no column bounds, and a row record answers it with a core
    // exception. Rows have to be written through SaveRow or SaveRangeRow.
    try {
        plain->SaveToStream(x, sd, 0);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 0);
    }
}

TEST(RowRecord, PocketExcelForm) {
    auto r = TRowRecord::CreateFromValues(4, false, false, false, 0, true, false, false, 300, true);
    TRecordingPxl pxl;
    // Row 16384 writes nothing at all and raises no error. Row 3 gives the id byte 8, the row,
    // height 300 as 0x2C 0x01, a flags word and the XF index, with no length word.
    r->SaveToPxl(pxl, TSaveData{}, 16384);
    EXPECT_TRUE(pxl.Bytes.empty());
    r->SaveToPxl(pxl, TSaveData{}, 3);
    EXPECT_EQ(pxl.Bytes, (std::vector<uint8_t>{8, 3, 0, 0x2C, 0x01, 1, 0, 4, 0}));
}

TEST(OutlineRecords, GutsLevels) {
    auto g = TGutsRecord::CreateNew();
    EXPECT_TRUE(g->IsNew);
    EXPECT_EQ(g->TotalSize(), 12);
    // The setter stores one level more than it is given, and the gutter word is 17 + 12 times that
    // count: 3 gives 4 levels and 17 + 48 = 65. Levels stop at 8, so 9 gives 17 + 96 = 113.
    g->SetRowLevels(3);
    EXPECT_EQ(g->GetWord(0), 65);
    EXPECT_EQ(g->GetRowLevels(), 4);
    g->SetRowLevels(9);
    EXPECT_EQ(g->GetWord(0), 113);
    EXPECT_EQ(g->GetRowLevels(), 8);
    // Zero is the exception to the extra level: both the count and the gutter become 0, while 1
    // gives 2 levels and 41.
    g->SetColLevels(0);
    EXPECT_EQ(g->GetWord(2), 0);
    EXPECT_EQ(g->GetColLevels(), 0);
    g->SetColLevels(1);
    EXPECT_EQ(g->GetWord(2), 41);
    EXPECT_EQ(g->GetColLevels(), 2);
    auto copy = TBaseRecord::CloneAs(g.get(), nullptr);
    EXPECT_TRUE(copy->IsNew);
    EXPECT_EQ(copy->Data, g->Data);

    // A six-byte body ends after the row level count at offset 4. Row levels can be read, but the
    // column count would lie at offset 6, so both its getter and its setter must throw.
    TGutsRecord read(TGutsRecord::RecordId, std::vector<uint8_t>{0, 0, 0, 0, 2, 0}, nullptr);
    EXPECT_FALSE(read.IsNew);
    EXPECT_EQ(read.GetRowLevels(), 2);
    EXPECT_THROW(read.GetColLevels(), ERangeError);
    EXPECT_THROW(read.SetColLevels(2), ERangeError);
}

TEST(OutlineRecords, DefaultRowHeight) {
    auto d = TDefaultRowHeightRecord::CreateNew();
    EXPECT_EQ(d->GetHeight(), 255);
    EXPECT_EQ(d->GetOptions(), 0);
    d->SetHeight(-3);
    EXPECT_EQ(d->GetHeight(), 0);
    d->SetHeight(9999);
    EXPECT_EQ(d->GetHeight(), 8190);
    d->SetOptions(0x0003);
    TRecordingPxl pxl;
    // The Pocket Excel form holds just the id and the height. The options word 3 appears only in
    // the ordinary form below, between the length and the height.
    d->SaveToPxl(pxl, TSaveData{}, 0);
    EXPECT_EQ(pxl.Bytes, (std::vector<uint8_t>{0x25, 0x02, 0xFE, 0x1F}));
    TMemoryDataStream out;
    d->SaveToStream(out, TSaveData{}, 0);
    EXPECT_EQ(out.Data(), (std::vector<uint8_t>{0x25, 0x02, 4, 0, 3, 0, 0xFE, 0x1F}));

    // A fresh set of sheet options has these four on and the other three off.
    TSheetOptionFlags flags;
    EXPECT_TRUE(flags.AutomaticPageBreaks && flags.SummaryRowsBelow && flags.SummaryColsRight && flags.OutlineSymbols);
    EXPECT_FALSE(flags.Reserved || flags.ApplyStyles || flags.FitToPage);
}

// Records made in a slab read and release as heap ones do, in any order, across chunks, and after
// their slab is gone; copies are records of their own. Under AddressSanitizer a chunk freed too
// early, or twice, shows here.
TEST(RowRecordSlab, RecordsLiveTheirOwnLivesWhateverTheOrder) {
    std::vector<TRecordPtr<TRowRecord>> kept;
    TRecordPtr<TBaseRecord> copy;
    {
        TSlabAllocator slab(sizeof(TRowRecord));
        std::vector<TRecordPtr<TRowRecord>> made;
        // More than two chunks' worth, each record told apart by its height.
        for (int i = 0; i < 700; ++i) made.push_back(TRowRecord::CreateEmpty(i, i % 2 == 0, &slab));
        auto fromBody = TRowRecord::CreateFromBiff(RowBody(300, 0x80, 7), nullptr, &slab);
        EXPECT_EQ(fromBody->GetHeight(), 300);
        EXPECT_EQ(fromBody->GetXF(), 7);
        // The failure happens while a record is being made in the slab. The records made before it
        // must stay intact, which the height checks at the end confirm.
        EXPECT_THROW(TRowRecord::CreateFromBiff(std::vector<uint8_t>(15), nullptr, &slab), ERangeError);
        fromBody->MutableExtras().AutofitParams[2] = 9;
        // The copy is taken before its source is released, so the extras value 9 has to survive
        // both that release and the end of the slab.
        copy = TBaseRecord::Clone(fromBody.get(), nullptr);
        fromBody.reset();
        // Every third record outlives the slab; the others go, the later ones first.
        for (int i = 699; i >= 0; --i) {
            // Walking down from 699 mixes moves and releases, so freed records lie between live
            // ones. A moved-from entry is empty and releases nothing when the vector goes.
            if (i % 3 == 0)
                kept.push_back(std::move(made[static_cast<size_t>(i)]));
            else
                made[static_cast<size_t>(i)].reset();
        }
    }
    // Multiples of 3 from 0 to 699 number 699 / 3 + 1 = 234.
    ASSERT_EQ(kept.size(), 234u);
    for (size_t k = 0; k < kept.size(); ++k) {
        // The records were kept in descending order: entry 0 has height 699, entry 1 has 696 and
        // entry 233 has 0.
        const int32_t i = 699 - 3 * static_cast<int32_t>(k);
        EXPECT_EQ(kept[k]->GetHeight(), i) << k;
        EXPECT_EQ(kept[k]->IsAutoHeight(), i % 2 == 0) << k;
    }
    // Clone returns a base pointer; the cast is valid because the source was a TRowRecord.
    auto* row = static_cast<TRowRecord*>(copy.get());
    EXPECT_EQ(row->GetHeight(), 300);
    ASSERT_NE(row->Extras(), nullptr);
    EXPECT_EQ(row->Extras()->AutofitParams[2], 9);
    // Released from the first block on, this time.
    std::reverse(kept.begin(), kept.end());
    kept.clear();
}
