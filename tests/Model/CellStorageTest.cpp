// Cell slots, RK numbers, multiple-cell records, row lists and the cell list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Model/ModelTestUtil.h"

using namespace tabulo;

namespace {


// A cell record that counts how often it is released.
class TCountingRecord final : public TCellRecord {
public:
    explicit TCountingRecord(int& releases) : FReleases(releases) {}
    double GetKindAndNumber(int32_t& kind, int32_t& errorCode) const override {
        kind = ValueKindNumber;
        errorCode = NoErrorCode;
        return 7;
    }
    void Release() noexcept override {
        ++FReleases;
        delete this;
    }
    TRecordPtr<TBaseRecord> ShallowClone() const override { return MakeRecord<TCountingRecord>(FReleases); }
    int32_t GetId() const override { return 0x0203; }
    void SaveToStream(IDataStream&, const TSaveData&, int32_t) const override {}
    uint8_t GetCellKind() const override { return CellKindNumber; }

private:
    int& FReleases;
};

class TPlus100Map : public ICellXFMap {
public:
    int32_t GetCellXFIndex(int32_t fileXF) const override { return fileXF + 100; }
};

void PutWord(std::vector<uint8_t>& d, uint16_t w) {
    d.push_back(static_cast<uint8_t>(w));
    d.push_back(static_cast<uint8_t>(w >> 8));
}
void PutCardinal(std::vector<uint8_t>& d, uint32_t v) {
    PutWord(d, static_cast<uint16_t>(v));
    PutWord(d, static_cast<uint16_t>(v >> 16));
}

} // namespace

TEST(CellStorageRK, DecodesTable) {
    struct Case {
        uint32_t rk;
        double value;
    } cases[] = {
        {0x3FF00000u, 1.0}, {0x3FF00001u, 0.01}, {0x0000000Eu, 3.0},  {0x0000000Fu, 0.03},
        {0xFFFFFFFEu, -1.0}, {0x7FFFFFFEu, 536870911.0}, {0x80000002u, -536870912.0},
    };
    for (const Case& c : cases) EXPECT_EQ(TRKRecord::Decode(c.rk), c.value) << std::hex << c.rk;
}

TEST(CellStorageRK, EncodesTable) {
    struct Case {
        double value;
        bool hasForm;
        uint32_t rk;
    } cases[] = {
        {1.0, true, 0x3FF00000u},       {0.01, true, 0x3FF00001u},      {3.0, true, 0x40080000u},
        {0.03, true, 0x40080001u},      {-1.0, true, 0xBFF00000u},      {123456789.0, true, 0x1D6F3456u},
        {536870911.0, true, 0x7FFFFFFEu}, {536870912.0, true, 0x41C00000u}, {536870913.0, false, 0},
        {-0.0, true, 0},                {0.0, true, 0},                 {1e301, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
        // 100 times this number rounds to 80392, which would come back as 803.92.
        {803.9200000000001, false, 0},
        {803.92, true, 0},
        {1.0 / 3, false, 0}, {0.1, true, 0x40240001u},
        // Negative integers and hundredths, and the edges of the 30-bit integer form.
        {-0.03, true, 0xC0080001u}, {-7.0, true, 0xC01C0000u}, {-536870911.0, true, 0x80000006u}, {-536870912.0, true, 0xC1C00000u},
        {-536870913.0, false, 0}, {-5368709.11, false, 0}, {0.5, true, 0x3FE00000u},
        {-0.5, true, 0xBFE00000u}, {1.5, true, 0x3FF80000u}, {123.45, true, 0x40C81C81u}, {-5368709.0, true, 0xFEB851EEu},
    };
    for (const Case& c : cases) {
        uint32_t rk = 0xDEAD;
        EXPECT_EQ(TRKRecord::IsRKNumber(c.value, rk), c.hasForm) << c.value;
        if (c.hasForm) {
            if (c.rk != 0 || c.value == 0) {
                EXPECT_EQ(rk, c.rk) << c.value;
            }
            EXPECT_EQ(TRKRecord::Decode(rk), c.value) << c.value;
        }
    }
    try {
        TRKRecord::CreateFromNumber(1.0 / 3);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 1);
    }
}

TEST(CellStorageSlot, PacksColumnXFAndInlineValue) {
    TCell c = TCell::CreateInline(16383, 0x1FFFF, 0x3FF00000u);
    EXPECT_EQ(c.GetCol(), 16383);
    EXPECT_EQ(c.GetXF(), 0xFFFF);
    EXPECT_TRUE(c.IsInline());
    EXPECT_EQ(c.GetRecord(), nullptr);
    TCellValue v;
    c.GetValue(nullptr, v);
    EXPECT_TRUE(v.IsNumber());
    EXPECT_EQ(v.AsNumber(), 1.0);
    EXPECT_EQ(c.TotalSize(), 14);

    // An RK record becomes an inline slot and its object is gone (ASan would see a leak).
    TCell fromRecord = TCell::Create(3, 5, TRKRecord::CreateFromNumber(2.5));
    EXPECT_TRUE(fromRecord.IsInline());
    EXPECT_EQ(fromRecord.GetCol(), 3);
    fromRecord.GetValue(nullptr, v);
    EXPECT_EQ(v.AsNumber(), 2.5);
    fromRecord.FreeRecord();

    TCell unset = TCell::Create(1, 0, TRecordPtr<TBaseRowColRecord>());
    EXPECT_TRUE(unset.IsUnset());
    EXPECT_FALSE(TCell().HasValue());
}

TEST(CellStorageSlot, NumbersWithoutAnRKFormAreInlineDoubles) {
    // A NUMBER record becomes an inline slot and its object is gone (ASan would see a leak).
    TCell c = TCell::Create(4, 9, TNumberRecord::CreateFromBiff(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x55, 0x55, 0x55,
                                                                                     0x55, 0x55, 0x55, 0xD5, 0x3F}));
    EXPECT_TRUE(c.IsInlineDouble());
    EXPECT_FALSE(c.IsInline());
    EXPECT_EQ(c.GetRecord(), nullptr);
    EXPECT_TRUE(c.HasValue());
    EXPECT_FALSE(c.IsBlank());
    EXPECT_FALSE(c.IsFormulaLike());
    EXPECT_EQ(c.GetCol(), 4);
    EXPECT_EQ(c.GetXF(), 9);
    TCellValue v;
    c.GetValue(nullptr, v);
    EXPECT_EQ(v.AsNumber(), 1.0 / 3);
    int32_t kind, err;
    EXPECT_EQ(c.GetKindAndNumber(kind, err), 1.0 / 3);
    EXPECT_EQ(kind, ValueKindNumber);
    EXPECT_EQ(err, NoErrorCode);
    EXPECT_EQ(c.TotalSize(), 18);
    c.FreeRecord();

    // Numbers with an RK form stay RK; the others keep every bit.
    EXPECT_TRUE(TCell::CreateNumber(0, 0, 2.5).IsInline());
    EXPECT_EQ(TCell::CreateNumber(0, 0, -1e308).GetDouble(), -1e308);
    TCell moved = c.CopyToColumnWithXF(nullptr, 7, 3);
    EXPECT_TRUE(moved.IsInlineDouble());
    EXPECT_EQ(moved.GetCol(), 7);
    EXPECT_EQ(moved.GetDouble(), 1.0 / 3);
    EXPECT_TRUE(c.WithColumn(7).WithXF(3) == moved);
    EXPECT_FALSE(TCell::CreateInlineDouble(7, 3, 0.0) == TCell::CreateInlineDouble(7, 3, -0.0));
    // Runs of them are no MULRK.
    EXPECT_FALSE(TCell::IsRunContinuation(c, c.ShiftColumn(1), 255));

    // Saved as the NUMBER record it came from.
    TSaveData saveData;
    TBaseRowColRecordList row;
    row.Append(c);
    row.Append(TCell::CreateInlineDouble(5, 0, 1e308));
    TMemoryDataStream out;
    EXPECT_EQ(row.SaveToStream(out, saveData, 2, true), 2 * 18);
    const std::vector<uint8_t>& d = out.Data();
    EXPECT_EQ(d[0] | d[1] << 8, TNumberRecord::RecordId);
    EXPECT_EQ(d[2] | d[3] << 8, 14);
    EXPECT_EQ(d[4] | d[5] << 8, 2);
    EXPECT_EQ(d[6] | d[7] << 8, 4);
    EXPECT_EQ(d[8] | d[9] << 8, 9);
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 10, d.begin() + 18),
              (std::vector<uint8_t>{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xD5, 0x3F}));
    double back;
    std::memcpy(&back, d.data() + 28, 8);
    EXPECT_EQ(back, 1e308);
    // Infinities have no NUMBER form: #NUM!, as the record object saves them.
    TBaseRowColRecordList bad;
    bad.Append(TCell::CreateInlineDouble(0, 0, std::numeric_limits<double>::infinity()));
    TMemoryDataStream badOut;
    EXPECT_EQ(bad.SaveToStream(badOut, saveData, 0, true), 12);
    EXPECT_EQ(badOut.Data()[0] | badOut.Data()[1] << 8, TBoolErrRecord::RecordId);
    EXPECT_EQ(badOut.Data()[10], fe_NUM);
}

TEST(CellStorageSlot, BlankSlotsShareOneRecordThatIsNeverFreed) {
    TCell a = TCell::CreateBlank(0, 7);
    TCell b = TCell::CreateBlank(1, 8);
    EXPECT_TRUE(a.IsBlank());
    EXPECT_EQ(a.GetRecord(), b.GetRecord());
    a.FreeRecord();
    a.FreeRecord();
    TCell copy = b.CopyFor(nullptr);
    EXPECT_EQ(copy.GetRecord(), TBlankRecord::Shared());
    int32_t kind, err;
    EXPECT_EQ(b.GetKindAndNumber(kind, err), 0);
    EXPECT_EQ(kind, ValueKindEmpty);
    TCellValue v = 5.0;
    b.GetValue(nullptr, v);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_TRUE(TCell::IsRunContinuation(a, b, 255));
    EXPECT_FALSE(TCell::IsRunContinuation(a, b, 0));
}

TEST(CellStorageSlot, ValueKindsOfRecords) {
    TCellValue v;
    int32_t kind, err;
    TCell num = TCell::Create(0, 0, TNumberRecord::CreateBest(1.0 / 3));
    ASSERT_FALSE(num.IsInline());
    num.GetValue(nullptr, v);
    EXPECT_EQ(v.AsNumber(), 1.0 / 3);
    num.FreeRecord();

    std::vector<uint8_t> boolErr = {0, 0, 0, 0, 0, 0, 2, 0};
    TCell b = TCell::Create(0, 0, TBoolErrRecord::CreateFromBiff(boolErr));
    b.GetValue(nullptr, v);
    EXPECT_TRUE(v.IsBoolean());
    EXPECT_TRUE(v.AsBoolean());
    EXPECT_EQ(b.GetKindAndNumber(kind, err), 1);
    EXPECT_EQ(kind, ValueKindBoolean);
    b.FreeRecord();

    boolErr[6] = 99;
    boolErr[7] = 1;
    TCell e = TCell::Create(0, 0, TBoolErrRecord::CreateFromBiff(boolErr));
    e.GetValue(nullptr, v);
    EXPECT_TRUE(v.IsError());
    EXPECT_EQ(v.AsError(), fe_NA);
    e.GetKindAndNumber(kind, err);
    EXPECT_EQ(kind, ValueKindError);
    EXPECT_EQ(err, fe_NA);
    e.FreeRecord();

    // TRUE and FALSE cells share one record each, which outlives every cell that frees it; a
    // value byte other than 0 or 1 keeps a record of its own (it saves as read).
    boolErr[7] = 0;
    for (uint8_t value : {0, 1}) {
        boolErr[6] = value;
        TCellList list;
        for (int32_t col = 0; col < 3; ++col) list.AddCell(TCell::Create(col, 0, TBoolErrRecord::CreateFromBiff(boolErr)), 0);
        EXPECT_EQ(list.GetRowEntry(0)[0].GetRecord(), list.GetRowEntry(0)[2].GetRecord());
        EXPECT_EQ(list.GetRowEntry(0)[0].GetRecord(), TBoolErrRecord::CreateFromBoolean(value == 1).get());
        list.AddCell(TCell::CreateInline(1, 0, 0x3FF00000u), 0);
    }
    boolErr[6] = 2;
    auto own = TBoolErrRecord::CreateFromBiff(boolErr);
    EXPECT_NE(own.get(), TBoolErrRecord::CreateFromBoolean(true).get());
    EXPECT_EQ(own->Value, 2);
    TCell shared = TCell::Create(0, 0, TBoolErrRecord::CreateFromBoolean(false));
    shared.GetValue(nullptr, v);
    EXPECT_FALSE(v.AsBoolean());
    shared.FreeRecord();

    EXPECT_THROW(TBoolErrRecord::CreateFromBiff(std::vector<uint8_t>(7)), ERangeError);
    EXPECT_THROW(TNumberRecord::CreateFromBiff(std::vector<uint8_t>(13)), ERangeError);
    EXPECT_TRUE(TNumberRecord(std::nan("")).HasInvalidValue());
}

TEST(CellStorageSlot, TextRecordsKeepTheirBytes) {
    // LABEL at row 1, column 2, XF 15: "Abc".
    const std::vector<uint8_t> label = {1, 0, 2, 0, 15, 0, 3, 0, 0, 'A', 'b', 'c'};
    // RSTRING: "Abc" with runs from characters 0 and 2 (fonts 5 and 6), then a run cut short.
    std::vector<uint8_t> rich = label;
    rich.insert(rich.end(), {3, 0, 0, 0, 5, 0, 2, 0, 6, 0, 9});
    TCellValue v;
    int32_t kind, err;

    auto plain = TLabelRecord::Create(label);
    plain->GetValue(nullptr, v);
    EXPECT_TRUE(v.IsString());
    EXPECT_EQ(v.RichText.Value, u"Abc");
    EXPECT_EQ(plain->GetKindAndNumber(kind, err), 1);
    EXPECT_EQ(kind, ValueKindString);
    EXPECT_EQ(err, NoErrorCode);
    auto clone = plain->ShallowClone();
    EXPECT_EQ(&static_cast<TLabelRecord&>(*clone).RecordData(), &plain->RecordData());

    // Written through a slot, the record comes back as it was read.
    TSaveData saveData;
    TMemoryDataStream out;
    TCell cell = TCell::Create(2, 0, std::move(plain));
    TBaseRowColRecordList::SaveCellWithXF(out, saveData, 1, cell, 15);
    EXPECT_EQ(out.Data(), test::TRawRecord({TLabelRecord::RecordId, label}).Image());
    cell.FreeRecord();

    auto runs = TRStringRecord::Create(rich);
    EXPECT_EQ(runs->GetId(), 0x00D6);
    runs->GetValue(nullptr, v);
    EXPECT_EQ(v.RichText.Value, u"Abc");
    ASSERT_EQ(v.RichText.RTFRuns.size(), 2u);
    EXPECT_EQ(v.RichText.RTFRuns[1].FirstChar, 2);
    EXPECT_EQ(runs->TotalSizeNoHeaders(), int32_t(rich.size()));

    // A count past the bytes present reads what is there.
    TLabelRecord::Create({0, 0, 0, 0, 0, 0, 9, 0, 0, 'x', 'y'})->GetValue(nullptr, v);
    EXPECT_EQ(v.RichText.Value, u"xy");
    EXPECT_THROW(TLabelRecord::Create(std::vector<uint8_t>(7)), ERangeError);
    EXPECT_THROW(TRStringRecord::Create(std::vector<uint8_t>(7)), ERangeError);
}

TEST(CellStorageMulti, MulRKAndMulBlankGiveConsecutiveSlots) {
    TPlus100Map map;
    std::vector<uint8_t> rk;
    PutWord(rk, 4);
    PutWord(rk, 2);
    const uint32_t values[] = {0x3FF00000u, 0x0000000Eu, 0x3FF00001u};
    for (int i = 0; i < 3; ++i) {
        PutWord(rk, static_cast<uint16_t>(i + 1));
        PutCardinal(rk, values[i]);
    }
    PutWord(rk, 4);
    TCellList cells;
    cells.AddMultipleRecord(MakeRecord<TMulRKRecord>(rk, &map), 4);

    std::vector<uint8_t> blank;
    PutWord(blank, 5);
    PutWord(blank, 7);
    PutWord(blank, 3);
    PutWord(blank, 4);
    PutWord(blank, 8);
    cells.AddMultipleRecord(MakeRecord<TMulBlankRecord>(blank, &map), 5);

    ASSERT_EQ(cells.Count(), 6);
    ASSERT_EQ(cells.RowCellCount(4), 3);
    const double expected[] = {1.0, 3.0, 0.01};
    for (int i = 0; i < 3; ++i) {
        TCell c = cells.GetSlot(4, 2 + i);
        EXPECT_TRUE(c.IsInline());
        EXPECT_EQ(c.GetXF(), 101 + i);
        TCellValue v;
        int32_t xf;
        cells.GetCellValue(4, 2 + i, xf, v);
        EXPECT_EQ(v.AsNumber(), expected[i]);
    }
    ASSERT_EQ(cells.RowCellCount(5), 2);
    EXPECT_TRUE(cells.GetSlot(5, 7).IsBlank());
    EXPECT_TRUE(cells.GetSlot(5, 8).IsBlank());
    EXPECT_EQ(cells.GetCellXF(5, 8), 104);

    // Short or truncated records yield what they hold and stop.
    cells.AddMultipleRecord(MakeRecord<TMulRKRecord>(std::vector<uint8_t>{1, 0}, nullptr), 6);
    std::vector<uint8_t> cut(rk.begin(), rk.begin() + 12);
    cells.AddMultipleRecord(MakeRecord<TMulRKRecord>(cut, nullptr), 7);
    EXPECT_EQ(cells.RowCellCount(7), 1);
}

TEST(CellStorageRowList, FindProbesByColumn) {
    TBaseRowColRecordList empty;
    int32_t index = -1;
    EXPECT_FALSE(empty.Find(3, index));
    EXPECT_EQ(index, 0);

    TBaseRowColRecordList dense;
    for (int c = 0; c <= 20; ++c) dense.Append(TCell::CreateInline(c, 0, 2));
    EXPECT_TRUE(dense.Find(10, index));
    EXPECT_EQ(index, 10);
    EXPECT_FALSE(dense.Find(21, index));
    EXPECT_EQ(index, 21);

    TBaseRowColRecordList sparse;
    for (int c : {5, 9, 300}) sparse.Append(TCell::CreateInline(c, 0, 2));
    struct Case {
        int32_t column;
        bool found;
        int32_t index;
    } cases[] = {{300, true, 2}, {7, false, 1}, {5, true, 0}, {9, true, 1}, {0, false, 0}, {400, false, 3}, {299, false, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(sparse.Find(c.column, index), c.found) << c.column;
        EXPECT_EQ(index, c.index) << c.column;
    }
}

TEST(CellStorageRowList, ReplaceReleasesOldRecordOnce) {
    int releases = 0;
    {
        TBaseRowColRecordList row;
        row.AddOrReplace(TCell::Create(4, 0, MakeRecord<TCountingRecord>(releases)));
        row.AddOrReplace(TCell::Create(2, 0, MakeRecord<TCountingRecord>(releases)));
        EXPECT_EQ(row[0].GetCol(), 2);
        row.AddOrReplace(TCell::CreateInline(4, 1, 2));
        EXPECT_EQ(releases, 1);
        EXPECT_EQ(row.Count(), 2);
        row.Delete(0);
        EXPECT_EQ(releases, 2);
        EXPECT_THROW(row.GetItem(5), EArgumentOutOfRangeException);
        TCell taken = row.Extract(0);
        EXPECT_EQ(releases, 2);
        EXPECT_TRUE(taken.IsInline());
        row.AddOrReplace(TCell::Create(9, 0, MakeRecord<TCountingRecord>(releases)));
    }
    EXPECT_EQ(releases, 3); // the last one with the row list
}

TEST(CellStorageCellList, RowCountsFromRowRecords) {
    struct Case {
        bool custom;
        int32_t rows;
    } cases[] = {{true, 10}, {false, 9}};
    for (const Case& c : cases) {
        TCellList cells;
        auto row = TRowRecord::CreateEmpty(255, true);
        if (c.custom) {
            row->SetHeight(600);
            row->SetCustomHeight();
        }
        cells.AddRowRecord(9, std::move(row));
        EXPECT_EQ(cells.Count(), 10);
        EXPECT_EQ(cells.GetRowEntry(3).Capacity(), 0);
        cells.TrimRowRecords(255, 0);
        EXPECT_EQ(cells.Count(), c.rows);
        EXPECT_EQ(cells.ColCount(), 0);
    }

    // The first ROW record of a row wins; a row with cells gets a default ROW record.
    TCellList cells;
    auto first = TRowRecord::CreateEmpty(300, false);
    cells.AddRowRecord(2, std::move(first));
    cells.AddRowRecord(2, TRowRecord::CreateEmpty(500, false));
    EXPECT_EQ(cells.GetRowEntry(2).RowRecord->GetHeight(), 300);
    cells.AddCell(TCell::CreateInline(3, 0, 2), 4);
    cells.TrimRowRecords(255, 0);
    EXPECT_TRUE(cells.HasRowRecord(4));
    EXPECT_EQ(cells.Count(), 5);
}

TEST(CellStorageCellList, ReadsEveryKindAndChecksBounds) {
    TSST sst;
    TCellList cells;
    cells.AddCell(TCell::CreateInline(0, 1, 0x3FF00000u), 0);
    cells.AddCell(TCell::Create(1, 2, TNumberRecord::CreateBest(1.0 / 3)), 0);
    cells.AddCell(TCell::Create(2, 3, TRecordPtr<TSSTEntry>(sst.AddString(u"text"))), 0);
    cells.AddCell(TCell::CreateBlank(3, 4), 0);
    cells.AddCell(TCell::Create(4, 5, TBoolErrRecord::CreateFromBoolean(true)), 0);
    cells.AddCell(TCell::Create(5, 6, TBoolErrRecord::CreateFromError(fe_DIV0)), 0);

    TCellValue v;
    int32_t xf;
    cells.GetCellValue(0, 0, xf, v);
    EXPECT_EQ(v.AsNumber(), 1.0);
    EXPECT_EQ(xf, 1);
    cells.GetCellValue(0, 1, xf, v);
    EXPECT_EQ(v.AsNumber(), 1.0 / 3);
    cells.GetCellValue(0, 2, xf, v);
    EXPECT_EQ(v.AsString().Value, u"text");
    EXPECT_EQ(xf, 3);
    cells.GetCellValue(0, 3, xf, v);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(xf, 4);
    cells.GetCellValue(0, 4, xf, v);
    EXPECT_TRUE(v.AsBoolean());
    cells.GetCellValue(0, 5, xf, v);
    EXPECT_EQ(v.AsError(), fe_DIV0);
    cells.GetCellValue(0, 0, xf, v, 2); // by position in the row
    EXPECT_EQ(v.AsString().Value, u"text");

    cells.GetCellValue(50, 0, xf, v);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(xf, -1);
    cells.GetCellValue(0, 9, xf, v);
    EXPECT_EQ(xf, -1);
    EXPECT_EQ(cells.GetCellXF(0, 9), -1);
    EXPECT_EQ(tabulo::test::AdapterCode([&] { cells.GetCellValue(1048576, 0, xf, v); }), 37);
    EXPECT_EQ(tabulo::test::AdapterCode([&] { cells.GetCellValue(-1, 0, xf, v); }), 37);
    EXPECT_EQ(tabulo::test::AdapterCode([&] { cells.GetCellValue(0, 16384, xf, v); }), 38);
    EXPECT_EQ(tabulo::test::AdapterCode([&] { cells.GetCellValue(0, 0, xf, v, 6); }), 38);
    EXPECT_THROW(cells.GetCellValue(3, 0, xf, v, 0), EArgumentOutOfRangeException);
    EXPECT_EQ(tabulo::test::AdapterCode([&] { cells.AddCell(TCell::Create(0, 0, TNumberRecord::CreateBest(1.0 / 3)), 1048576); }), 37);
    {
        // A list that has taken no cell yet has no row being filled: row -1 is refused, not
        // mistaken for it.
        TCellList empty;
        EXPECT_EQ(tabulo::test::AdapterCode([&] { empty.AddCell(TCell::CreateInline(0, 0, 2), -1); }), 37);
    }

    // Replacing the string cell drops its reference.
    TSSTEntry* entry = cells.GetSlot(0, 2).GetSSTEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->RefCount, 1);
    cells.AddCell(TCell::CreateInline(2, 0, 2), 0);
    EXPECT_EQ(entry->RefCount, 0);
    cells.DeleteCell(0, 5);
    EXPECT_EQ(cells.ColCount(), 5);
}

TEST(CellStorageCellList, ColCountAndTrimmedRows) {
    TCellList cells;
    cells.AddCell(TCell::CreateInline(3, 0, 2), 0);
    cells.AddCell(TCell::CreateInline(250, 0, 2), 1);
    for (int c = 0; c <= 7; ++c) cells.AddCell(TCell::CreateInline(c, 0, 2), 2);
    EXPECT_EQ(cells.ColCount(), 251);
    // Rows the loader left are trimmed; the row being filled keeps its spare room.
    EXPECT_EQ(cells.GetRowEntry(0).Capacity(), 1);
    EXPECT_EQ(cells.GetRowEntry(1).Capacity(), 1);
    EXPECT_GE(cells.GetRowEntry(2).Capacity(), 8);
}

// Rows past the first block of row entries: cells are found on both sides of each block's edge,
// trimming trailing rows gives blocks back, and rows added again land where they belong.
TEST(CellStorageCellList, RowsAcrossEntryBlocks) {
    TCellList cells;
    for (int32_t r = 0; r < 3000; r += 7) cells.AddCell(TCell::CreateInline(r % 50, r % 11, 2 * uint32_t(r) + 2), r);
    for (int32_t r = 3000; r < 5000; ++r) cells.AddRowRecord(r, TRowRecord::CreateEmpty(255, true));
    EXPECT_EQ(cells.Count(), 5000);
    for (int32_t r = 0; r < 3000; ++r) {
        const TCell c = cells.GetSlot(r, r % 50);
        ASSERT_EQ(c.IsEmptySlot(), r % 7 != 0) << r;
        if (r % 7 == 0) ASSERT_EQ(c.GetRK(), 2 * uint32_t(r) + 2) << r;
    }
    // Trailing rows that hold a default ROW record and nothing else go, back over two blocks'
    // edges; the entries before them (without cells or ROW records) stay.
    cells.TrimRowRecords(255, 0);
    EXPECT_EQ(cells.Count(), 3000);
    cells.AddCell(TCell::CreateInline(1, 0, 2), 2047);
    cells.AddCell(TCell::CreateInline(1, 0, 4), 2048);
    cells.AddCell(TCell::CreateInline(1, 0, 6), 4100);
    EXPECT_EQ(cells.Count(), 4101);
    EXPECT_EQ(cells.GetSlot(2048, 1).GetRK(), 4u);
    EXPECT_EQ(cells.GetSlot(4100, 1).GetRK(), 6u);
    EXPECT_TRUE(cells.GetSlot(2997, 1).IsEmptySlot());
    EXPECT_FALSE(cells.HasRowRecord(3500));
    EXPECT_EQ(cells.GetSlot(2989, 2989 % 50).GetRK(), 2 * 2989u + 2);
    cells.Clear();
    EXPECT_EQ(cells.Count(), 0);
    cells.AddCell(TCell::CreateInline(0, 0, 2), 1500);
    EXPECT_EQ(cells.GetSlot(1500, 0).GetRK(), 2u);
}

// Rows filled in load order take their slots from the table's shared room: rows of every length
// (past a chunk's edge, longer than room is lent for), rows that outgrow their room, cells put back
// into rows left behind, whole rows inserted and deleted, the list emptied and filled again. Every
// cell stays what a plain map of the same steps holds; under AddressSanitizer room that no row
// holds is unreadable, so a row reading past its slots shows here.
TEST(CellStorageCellList, RowsInSharedRoomSurviveEdits) {
    TCellList cells;
    std::map<std::pair<int32_t, int32_t>, uint32_t> expected;
    const auto put = [&](int32_t row, int32_t col, uint32_t rk) {
        cells.AddCell(TCell::CreateInline(col, 0, rk), row);
        expected[{row, col}] = rk;
    };
    const auto check = [&](const char* step) {
        int32_t count = 0;
        for (int32_t r = 0; r < cells.Count(); ++r) {
            const TCellAndRowRecordList& entry = cells.GetRowEntry(r);
            for (const TCell& c : entry) {
                const auto it = expected.find({r, c.GetCol()});
                ASSERT_NE(it, expected.end()) << step << " " << r << "," << c.GetCol();
                ASSERT_EQ(c.GetRK(), it->second) << step << " " << r << "," << c.GetCol();
                ++count;
            }
        }
        EXPECT_EQ(count, static_cast<int32_t>(expected.size())) << step;
    };
    for (int pass = 0; pass < 2; ++pass) {
        // Row lengths 0..40 in a cycle, a long row now and then, some rows given ROW records first
        // (as binary files do in blocks of 32).
        for (int32_t r = 0; r < 1200; ++r) {
            if (r % 32 == 0)
                for (int32_t k = r; k < r + 32; ++k) cells.AddRowRecord(k, TRowRecord::CreateEmpty(255, true));
            const int32_t length = r % 97 == 50 ? 1500 : (r * 7) % 41;
            for (int32_t c = 0; c < length; ++c) put(r, c * 2 + (r & 1), uint32_t(r * 4 + c * 8));
        }
        check("loaded");
        // Back into rows left behind: between their cells and past them.
        for (int32_t r = 3; r < 1200; r += 13) {
            put(r, 1 - (r & 1), 4u);
            put(r, 5000 + r, 12u);
        }
        check("put back");
        cells.InsertRange(TXlsCellRange::Create(100, 0, 100, TbuConsts::MaxColumnIndex), 50, 0);
        std::map<std::pair<int32_t, int32_t>, uint32_t> moved;
        for (const auto& [at, rk] : expected) moved[{at.first >= 100 ? at.first + 50 : at.first, at.second}] = rk;
        expected.swap(moved);
        check("rows inserted");
        cells.DeleteRange(TXlsCellRange::Create(10, 0, 409, TbuConsts::MaxColumnIndex), 1, 0);
        moved.clear();
        for (const auto& [at, rk] : expected)
            if (at.first < 10 || at.first > 409) moved[{at.first > 409 ? at.first - 400 : at.first, at.second}] = rk;
        expected.swap(moved);
        check("rows deleted");
        cells.Clear();
        expected.clear();
        EXPECT_EQ(cells.Count(), 0);
    }
}

// A row's slots grow, open a gap, close it and shrink to their count without losing a slot.
TEST(CellStorageRowList, SlotsInsertDeleteAndTrim) {
    TBaseRowColRecordList row;
    for (int32_t c = 0; c < 3000; c += 2) row.Append(TCell::CreateInline(c, 0, uint32_t(c)));
    for (int32_t c = 1; c < 3000; c += 4) row.AddOrReplace(TCell::CreateInline(c, 0, uint32_t(c)));
    for (int32_t i = row.Count() - 1; i >= 0; i -= 3) row.Delete(i);
    row.TrimToCount();
    EXPECT_EQ(row.Capacity(), row.Count());
    int32_t previous = -1;
    for (const TCell& c : row) {
        ASSERT_GT(c.GetCol(), previous);
        ASSERT_EQ(c.GetRK(), uint32_t(c.GetCol()));
        previous = c.GetCol();
    }
    TBaseRowColRecordList moved(std::move(row));
    EXPECT_EQ(row.Count(), 0);
    EXPECT_GT(moved.Count(), 1000);
    int32_t index;
    EXPECT_TRUE(moved.Find(moved[500].GetCol(), index));
    EXPECT_EQ(index, 500);
}

TEST(CellStorageSave, RunsOfNumbersAndBlanksBecomeMultipleRecords) {
    TSaveData saveData;
    TBaseRowColRecordList row;
    for (int c : {0, 1, 2, 4}) row.Append(TCell::CreateInline(c, 0, static_cast<uint32_t>(c) * 4 + 2));
    TMemoryDataStream packed;
    EXPECT_EQ(row.SaveToStream(packed, saveData, 3, true), 28 + 14);
    const std::vector<uint8_t>& d = packed.Data();
    EXPECT_EQ(d[0] | d[1] << 8, TMulRKRecord::RecordId);
    EXPECT_EQ(d[2] | d[3] << 8, 24);
    EXPECT_EQ(d[4] | d[5] << 8, 3);       // row
    EXPECT_EQ(d[26] | d[27] << 8, 2);     // last column
    EXPECT_EQ(d[28] | d[29] << 8, TRKRecord::RecordId);
    TMemoryDataStream single;
    EXPECT_EQ(row.SaveToStream(single, saveData, 3, false), 4 * 14);

    // Read back, the MULRK gives the same cells.
    TCellList cells;
    cells.AddMultipleRecord(MakeRecord<TMulRKRecord>(std::vector<uint8_t>(d.begin() + 4, d.begin() + 28), nullptr), 3);
    EXPECT_EQ(cells.RowCellCount(3), 3);
    EXPECT_EQ(cells.GetSlot(3, 2).GetRK(), 10u);

    TBaseRowColRecordList blanks;
    blanks.Append(TCell::CreateBlank(5, 0));
    blanks.Append(TCell::Create(7, 0, MakeRecord<TNumberRecord>(std::nan(""))));
    TMemoryDataStream out;
    EXPECT_EQ(blanks.SaveToStream(out, saveData, 0, true), 10 + 12);
    EXPECT_EQ(out.Data()[0] | out.Data()[1] << 8, TBlankRecord::RecordId);
    EXPECT_EQ(out.Data()[10] | out.Data()[11] << 8, TBoolErrRecord::RecordId);
    EXPECT_EQ(out.Data()[20], fe_NUM);

    TBaseRowColRecordList wide;
    wide.Append(TCell::CreateInline(300, 0, 2));
    TMemoryDataStream none;
    EXPECT_EQ(tabulo::test::AdapterCode([&] { wide.SaveToStream(none, saveData, 0, true); }), 50);
    EXPECT_EQ(tabulo::test::AdapterCode([&] { row.SaveToStream(none, saveData, 70000, true); }), 49);
}

TEST(CellStorageSave, SheetCellsWithDimensionsAndRowBlocks) {
    TColInfoList columns;
    columns.SetColFormat(60, 60, 5);
    TCellList cells(nullptr, &columns);
    for (int c : {0, 1, 2}) cells.SetNumberValue(0, c, 0, c + 1);
    cells.SetCellFormat(0, 5, 3);                       // a blank
    cells.SetCellValue(17, 3, 0, TCellValue(true));
    cells.SetNumberValue(20, 40, 0, std::nan(""));       // written as #NUM!
    cells.AddCell(TCell::CreateInline(2, 0, 2), 40);     // a row without ROW record
    EXPECT_EQ(cells.GetSlot(20, 40).TotalSize(), 12);

    std::vector<std::pair<int32_t, int32_t>> spans;
    const TXlsCellRange used = cells.CalcDimensions(&spans);
    EXPECT_EQ(used, TXlsCellRange::Create(0, 0, 40, 60));
    const std::vector<std::pair<int32_t, int32_t>> wantSpans = {{0, 6}, {3, 41}, {2, 3}};
    EXPECT_EQ(spans, wantSpans);
    // Notes and merged cells widen the columns.
    const TXlsCellRange merged[] = {TXlsCellRange::Create(2, 70, 3, 72)};
    EXPECT_EQ(cells.CalcDimensions(nullptr, merged).Right, 72);

    TSaveData saveData;
    TMemoryDataStream out;
    cells.SaveToStream(out, saveData);
    EXPECT_EQ(int64_t(out.Data().size()), cells.TotalSize());
    const auto records = test::SplitRecords(out.Data());
    std::vector<uint16_t> ids;
    for (const auto& r : records) ids.push_back(r.Id);
    const std::vector<uint16_t> want = {0x0200, 0x0208, 0x0208, 0x0208, TMulRKRecord::RecordId, TBlankRecord::RecordId,
                                        TBoolErrRecord::RecordId, TBoolErrRecord::RecordId, TRKRecord::RecordId};
    EXPECT_EQ(ids, want);
    EXPECT_EQ(records[0].Body, (std::vector<uint8_t>{0, 0, 0, 0, 41, 0, 0, 0, 0, 0, 61, 0, 0, 0}));
    // Row 17 carries the span of rows 16..31.
    EXPECT_EQ(records[2].Body[0], 17);
    EXPECT_EQ(records[2].Body[2], 3);
    EXPECT_EQ(records[2].Body[4], 41);
    EXPECT_EQ(records[7].Body[6], fe_NUM);

    // Rows with cells get their ROW records back when asked.
    cells.EnsureRowRecordsFrom(30);
    EXPECT_TRUE(cells.HasRowRecord(40));
    EXPECT_FALSE(cells.HasRowRecord(30));

    // An empty sheet still writes its DIMENSIONS.
    TCellList none;
    TMemoryDataStream empty;
    none.SaveToStream(empty, saveData);
    EXPECT_EQ(empty.Data().size(), 18u);
    EXPECT_EQ(none.TotalSize(), 18);
}

TEST(CellStorageSave, ChartCellsAreWrittenOneByOneWithoutFormats) {
    TSaveData saveData;
    saveData.StyleXFCount = 20;
    TChartCellRecordList chart;
    EXPECT_EQ(chart.FormulaCache(), nullptr);
    for (int c : {0, 1, 2, 4}) chart.Append(TCell::CreateInline(c, 7, static_cast<uint32_t>(c) * 4 + 2));
    chart.Append(TCell::CreateBlank(5, 7));
    chart.Append(TCell::CreateBlank(6, 7));
    TMemoryDataStream out;
    EXPECT_EQ(chart.SaveToStream(out, saveData, 1), 4 * 14 + 2 * 10);
    const auto records = test::SplitRecords(out.Data());
    ASSERT_EQ(records.size(), 6u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].Id, i < 4 ? TRKRecord::RecordId : TBlankRecord::RecordId) << i;
        EXPECT_EQ(records[i].Body[4] | records[i].Body[5] << 8, 0) << i; // XF
    }
}
