// Writing the shared string table and the column settings back as binary records.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/OutlineRecords.h"
#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"
#include "Model/ModelTestUtil.h"

using namespace tabulo;
using tabulo::test::TRawRecord;

namespace {

uint16_t Word(const std::vector<uint8_t>& d, size_t o) { return static_cast<uint16_t>(d[o] | (d[o + 1] << 8)); }
uint32_t Cardinal(const std::vector<uint8_t>& d, size_t o) { return Word(d, o) | (uint32_t(Word(d, o + 2)) << 16); }

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// The records of the LibreOffice fixture: where the SST stood in its stream, SST with CONTINUE
// and EXTSST as written, the LABELSST cells of the first sheet, DEFCOLWIDTH and COLINFO.
struct TStringFixture {
    uint32_t SSTStreamOffset = 0;
    std::vector<uint8_t> TableImage; // SST, CONTINUE..., EXTSST
    TRecordPtr<TxBaseRecord> SST;
    TxBaseRecord* Last = nullptr;
    std::vector<uint32_t> CellIndexes;
    std::vector<uint8_t> ColumnImage; // DEFCOLWIDTH, COLINFO...
    std::vector<TRawRecord> ColInfos;
    int32_t DefColWidth = -1;

    explicit TStringFixture(const std::string& name) {
        for (const TRawRecord& r : test::ReadModelRecords(name)) {
            switch (r.Id) {
            case 0xFFFF:
                SSTStreamOffset = Cardinal(r.Body, 0);
                break;
            case 0x00FC:
                SST = MakeRecord<TxBaseRecord>(r.Id, r.Body);
                Last = SST.get();
                Append(TableImage, r.Image());
                break;
            case 0x003C:
                Last->AddContinue(MakeRecord<TContinueRecord>(r.Id, r.Body));
                Last = Last->Continue.get();
                Append(TableImage, r.Image());
                break;
            case 0x00FF:
                Append(TableImage, r.Image());
                break;
            case 0x00FD:
                CellIndexes.push_back(Cardinal(r.Body, 6));
                break;
            case 0x0055:
                DefColWidth = Word(r.Body, 0);
                Append(ColumnImage, r.Image());
                break;
            case 0x007D:
                ColInfos.push_back(r);
                Append(ColumnImage, r.Image());
                break;
            }
        }
    }
};

// Cell XFs of the fixture: file XF 15 is cell XF 0, the others follow the 15 style XFs before them.
class TShiftXFMap : public ICellXFMap {
public:
    int32_t GetCellXFIndex(int32_t fileXF) const override { return fileXF <= 15 ? 0 : fileXF - 15; }
};

// Saves a table at a given stream position and returns the records written.
std::vector<uint8_t> SaveTable(TSST& table, uint32_t streamOffset, bool sorted = false) {
    TMemoryDataStream out;
    out.WriteBytes(std::vector<uint8_t>(streamOffset, 0));
    table.SaveToStream(out, TSaveData{}, sorted);
    std::vector<uint8_t> d = out.TakeData();
    return std::vector<uint8_t>(d.begin() + streamOffset, d.end());
}

// The SST record and its chain of a saved image, ready to be loaded again.
TRecordPtr<TxBaseRecord> ChainOf(const std::vector<uint8_t>& image) {
    TRecordPtr<TxBaseRecord> sst;
    TxBaseRecord* last = nullptr;
    for (const TRawRecord& r : test::SplitRecords(image)) {
        if (r.Id == 0x00FC) last = (sst = MakeRecord<TxBaseRecord>(r.Id, r.Body)).get();
        if (r.Id == 0x003C) {
            last->AddContinue(MakeRecord<TContinueRecord>(r.Id, r.Body));
            last = last->Continue.get();
        }
    }
    return sst;
}


} // namespace

TEST(SstSave, LibreOfficeTableWrittenBackByteForByte) {
    // 1749 strings over ten records: plain, repeated, wide ones crossing record ends, two longer
    // than a record, rich ones; EXTSST positions are stream offsets.
    const TStringFixture f("sst-libreoffice.records");
    ASSERT_TRUE(f.SST);
    ASSERT_TRUE(f.SST->Continue);
    TSST table;
    table.LoadFromRecord(*f.SST);
    std::vector<TSSTEntry*> cells;
    for (uint32_t i : f.CellIndexes) cells.push_back(table.UseEntry(i));
    table.EndLoad();

    const std::vector<uint8_t> saved = SaveTable(table, f.SSTStreamOffset);
    EXPECT_EQ(saved.size(), f.TableImage.size());
    EXPECT_TRUE(saved == f.TableImage);
    EXPECT_EQ(table.TotalSize(), static_cast<int64_t>(f.TableImage.size()));
    // Every text cell writes the position its string had.
    for (size_t i = 0; i < cells.size(); ++i) ASSERT_EQ(cells[i]->PosInTable, static_cast<int32_t>(f.CellIndexes[i]));
}

TEST(SstSave, SplitStringsLoadBackUnchanged) {
    // Strings sized so that headers, wide characters and run bytes meet record ends.
    TSST table;
    std::vector<std::u16string> texts;
    for (int i = 0; i < 400; ++i) {
        std::u16string t = {u's', char16_t(u'A' + i % 26), char16_t(u'A' + i / 26)};
        t += std::u16string(static_cast<size_t>(i % 61), u'a' + i % 26);
        if (i % 3 == 0) t += u"\u4e2d\u00e9";
        texts.push_back(t);
    }
    texts.push_back(std::u16string(20000, u'\u0416'));
    texts.push_back(std::u16string(9000, u'q'));
    const std::vector<uint8_t> runs = {1, 0, 5, 0, 3, 0, 6, 0, 7, 0, 5, 0};
    for (size_t i = 0; i < texts.size(); ++i) {
        TSSTEntry* e = table.AddString(texts[i], i % 5 == 0 ? std::span<const uint8_t>(runs) : std::span<const uint8_t>());
        if (i % 7 == 0) ++e->RefCount;
    }
    const std::vector<uint8_t> saved = SaveTable(table, 100);
    EXPECT_EQ(table.TotalSize(), static_cast<int64_t>(saved.size()));
    for (const TRawRecord& r : test::SplitRecords(saved)) EXPECT_LE(r.Body.size(), 8224u);

    auto chain = ChainOf(saved);
    ASSERT_TRUE(chain);
    EXPECT_EQ(Cardinal(chain->Data, 4), texts.size());
    TSST loaded;
    loaded.LoadFromRecord(*chain);
    ASSERT_EQ(loaded.PositionCount(), static_cast<int64_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        TSSTEntry* e = loaded.UseEntry(static_cast<int64_t>(i));
        EXPECT_EQ(e->Text(), texts[i]) << i;
        EXPECT_EQ(e->RunBytes().size(), i % 5 == 0 ? runs.size() : 0u) << i;
        EXPECT_EQ(table.Entries()[i]->PosInTable, static_cast<int32_t>(i));
    }

    // EXTSST: one bucket every ExtSSTBucketSize strings, pointing at each bucket's first string.
    const TRawRecord ext = test::SplitRecords(saved).back();
    ASSERT_EQ(ext.Id, 0x00FF);
    const int32_t bucket = TSST::ExtSSTBucketSize(static_cast<int64_t>(texts.size()));
    EXPECT_EQ(Word(ext.Body, 0), bucket);
    EXPECT_EQ(static_cast<int64_t>(ext.Body.size()) + 4, table.ExtSSTSize());
    const std::vector<TRawRecord> records = test::SplitRecords(saved);
    for (size_t b = 0; b * 8 + 2 < ext.Body.size(); ++b) {
        const TSSTEntry* first = table.Entries()[b * static_cast<size_t>(bucket)];
        const uint32_t pos = Cardinal(ext.Body, 2 + 8 * b);
        // The position is the string's count word in the saved stream.
        EXPECT_EQ(Word(saved, pos - 100), first->Text().size());
        // The offset counts from the start of the record holding it, header included.
        size_t recordStart = 100;
        for (const TRawRecord& r : records) {
            if (pos < recordStart + 4 + r.Body.size()) break;
            recordStart += 4 + r.Body.size();
        }
        EXPECT_EQ(Word(ext.Body, 6 + 8 * b), pos - recordStart);
    }
}

TEST(SstSave, HeaderGoesWithItsFirstCharacter) {
    // After the two counts and a first string of `fill` bytes, 8216 - fill bytes are left.
    struct Case {
        size_t fill;
        std::u16string next;
        bool nextInFirstRecord;
    } cases[] = {
        {8212, u"a", true},       // 4 bytes left: header + 1 character fit
        {8213, u"a", false},      // 3 bytes left: the header alone would stand at the end
        {8211, u"\u4e2d", true},  // 5 bytes: header + one wide character
        {8212, u"\u4e2d", false}, // 4 bytes: no room for the wide character
    };
    for (const Case& c : cases) {
        TSST table;
        table.AddString(std::u16string(c.fill - 3, u'x'));
        table.AddString(c.next);
        const auto records = test::SplitRecords(SaveTable(table, 0));
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[0].Id, 0x00FC);
        EXPECT_EQ(records[0].Body.size(), c.nextInFirstRecord ? 8224u : 8 + c.fill) << c.fill;
        EXPECT_EQ(records[1].Id, c.nextInFirstRecord ? 0x00FF : 0x003C) << c.fill;
        if (!c.nextInFirstRecord) {
            EXPECT_EQ(Word(records[1].Body, 0), 1) << c.fill;
        }
    }

    // 6 bytes left: header and one wide character, the odd byte stays unused.
    TSST wide;
    wide.AddString(std::u16string(8207, u'x'));
    wide.AddString(u"\u4e2d\u6587\u4e2d\u6587");
    const auto records = test::SplitRecords(SaveTable(wide, 0));
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(records[1].Id, 0x003C);
    EXPECT_EQ(records[0].Body.size(), 8223u);
    EXPECT_EQ(records[1].Body, (std::vector<uint8_t>{1, 0x87, 0x65, 0x2d, 0x4e, 0x87, 0x65}));
}

TEST(SstSave, ErrorsAndSortedOrder) {
    TSST table;
    table.AddString(std::u16string(32768, u'z'));
    EXPECT_EQ(tabulo::test::AdapterCode([&] { SaveTable(table, 0); }), 62);
    EXPECT_EQ(tabulo::test::AdapterCode([&] { table.SSTSize(); }), 62);

    TSST unused;
    unused.AddString(u"kept");
    unused.AddString(u"dropped")->RefCount = 0;
    EXPECT_THROW(SaveTable(unused, 0), EAssertionFailed);
    unused.RemoveUnused();
    EXPECT_NO_THROW(SaveTable(unused, 0));

    // Sorted: option byte first, then the text; the text cell writes its entry's new position.
    TSST sorted;
    TSSTEntry* b = sorted.AddString(u"b");
    TSSTEntry* wideA = sorted.AddString(u"\u4e2da");
    TSSTEntry* a = sorted.AddString(u"a");
    SaveTable(sorted, 0, true);
    EXPECT_EQ(a->PosInTable, 0);
    EXPECT_EQ(b->PosInTable, 1);
    EXPECT_EQ(wideA->PosInTable, 2);
    TMemoryDataStream cell;
    b->SaveToStream(cell, TSaveData{}, 0);
    EXPECT_EQ(cell.Data(), (std::vector<uint8_t>{1, 0, 0, 0}));
    SaveTable(sorted, 0, false);
    EXPECT_EQ(b->PosInTable, 0);

    // An empty table is an SST with its two counts and an EXTSST with only the bucket size.
    TSST empty;
    EXPECT_EQ(SaveTable(empty, 0), (std::vector<uint8_t>{0xFC, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 2, 0, 8, 0}));
}

TEST(ColInfoSave, LibreOfficeColumnsWrittenBackByteForByte) {
    const TStringFixture f("sst-libreoffice.records");
    ASSERT_GE(f.ColInfos.size(), 5u);
    TShiftXFMap map;
    TColInfoList cols;
    cols.DefaultColWidthChars = f.DefColWidth;
    for (const TRawRecord& r : f.ColInfos) cols.AddColInfoRecord(r.Body, &map);
    // The last COLINFO ends at 256, the file format's "to the last column".
    EXPECT_EQ(cols.ItemAt(cols.Count() - 1)->Last, TColInfoList::Limit);

    TSaveData sd;
    sd.StyleXFCount = 15;
    TMemoryDataStream out;
    cols.SaveToStream(out, sd);
    EXPECT_EQ(out.Data(), f.ColumnImage);
    EXPECT_EQ(cols.TotalSize(), static_cast<int64_t>(f.ColumnImage.size()));
}

TEST(ColInfoSave, RunsOutsideTheBinaryGridAndDefaults) {
    TColInfoList cols;
    cols.Clear(); // default width -1 means 8 characters
    cols.AddColInfo(std::make_unique<TColInfo>(2, true, 0x0102, 3, 3000, 254));
    cols.AddColInfo(std::make_unique<TColInfo>(255, true, 0, 0, 4000, 255));
    cols.AddColInfo(std::make_unique<TColInfo>(256, true, 0, 0, 5000, 400)); // not written
    TSaveData sd;
    sd.StyleXFCount = 20;
    TMemoryDataStream out;
    cols.SaveToStream(out, sd);
    EXPECT_EQ(out.Data(), (std::vector<uint8_t>{0x55, 0, 2, 0, 8, 0,                                         //
                                                0x7D, 0, 12, 0, 2, 0, 254, 0, 0xB8, 0x0B, 23, 0, 2, 1, 0, 0,  //
                                                0x7D, 0, 12, 0, 255, 0, 255, 0, 0xA0, 0x0F, 15, 0, 0, 0, 0, 0}));
    EXPECT_EQ(cols.TotalSize(), static_cast<int64_t>(out.Data().size()));

    cols.DefaultColWidthChars = 300;
    TMemoryDataStream clipped;
    cols.SaveToStream(clipped, sd);
    EXPECT_EQ(clipped.Data()[4], 255);
}

TEST(ColInfoSave, PocketExcelColumns) {
    TColInfoList cols;
    cols.DefaultColWidthChars = 9;
    cols.AddColInfo(std::make_unique<TColInfo>(2, true, TColInfo::OptionHidden | 0x0200, 7, 3000, 3));
    cols.AddColInfo(std::make_unique<TColInfo>(10, true, 0, 0, 4000, TColInfoList::Limit));
    test::TPxlRecorder pxl;
    cols.SaveToPxl(pxl);
    EXPECT_EQ(pxl.Bytes, (std::vector<uint8_t>{85, 0, 0, 0, 9, 0, 0,                 //
                                               125, 0, 0, 1, 0, 0, 9, 0, 0, 0,       // the gap 0..1
                                               125, 2, 0, 3, 0, 0xB8, 0x0B, 7, 0, 1, // hidden, level dropped
                                               125, 4, 0, 9, 0, 0, 9, 0, 0, 0,       // the gap 4..9
                                               125, 10, 0, 255, 0, 0xA0, 0x0F, 0, 0, 0}));
    // No runs: one plain entry over the whole sheet.
    TColInfoList none;
    test::TPxlRecorder empty;
    none.SaveToPxl(empty);
    EXPECT_EQ(empty.Bytes.size(), 7u + 10u);
    EXPECT_EQ(empty.Bytes[10], 255);
}

TEST(ColInfoSave, FormattedColumnsAndOutlineGutter) {
    TColInfoList none;
    EXPECT_EQ(none.FirstFormattedColumn(), -1);
    EXPECT_EQ(none.LastFormattedColumn(), -1);

    // A final run to the end of the sheet with XF 4: runs with other XFs count.
    TColInfoList cols;
    cols.AddColInfo(std::make_unique<TColInfo>(0, true, 0, 4, 3000, 1));
    cols.AddColInfo(std::make_unique<TColInfo>(3, true, 0, 9, 3000, 5));
    cols.AddColInfo(std::make_unique<TColInfo>(7, true, 0x0300, 2, 3000, 8));
    cols.AddColInfo(std::make_unique<TColInfo>(9, true, 0, 4, 4000, TColInfoList::Limit));
    EXPECT_EQ(cols.FirstFormattedColumn(), 3);
    EXPECT_EQ(cols.LastFormattedColumn(), 8);

    // Without such a run XF 0 is the plain one.
    TColInfoList partial;
    partial.AddColInfo(std::make_unique<TColInfo>(0, true, 0, 0, 3000, 1));
    partial.AddColInfo(std::make_unique<TColInfo>(4, true, 0, 6, 3000, 6));
    EXPECT_EQ(partial.FirstFormattedColumn(), 4);
    EXPECT_EQ(partial.LastFormattedColumn(), 6);

    auto guts = TGutsRecord::CreateNew();
    cols.MaxOutlineLevel(*guts);
    EXPECT_EQ(guts->GetColLevels(), 4);
}

TEST(ColInfoEdit, OptionsHiddenOutlineAndKeepTogether) {
    TColInfoList cols;
    const int32_t def = cols.DefaultColWidth();

    // Gaps get runs only for settings that differ from a plain column.
    cols.SetColOptions(3, 0);
    cols.SetColOutlineLevel(0, 5, 0);
    cols.SetColHidden(0, 5, false);
    EXPECT_EQ(cols.Count(), 0);

    cols.SetColOptions(3, TColInfo::OptionBestFit);
    EXPECT_EQ(cols.GetColOptions(3), TColInfo::OptionBestFit);
    EXPECT_EQ(cols.FindColInfo(3)->Width, def);

    cols.SetColOutlineLevel(2, 4, 3);
    EXPECT_EQ(cols.FindColInfo(2)->GetOutlineLevel(), 3);
    EXPECT_EQ(cols.GetColOptions(3), TColInfo::OptionBestFit | 0x0300);
    EXPECT_EQ(cols.FindColInfo(4)->GetOutlineLevel(), 3);

    // Hiding a gap: default width kept with the width-set bit, so that showing restores it.
    cols.SetColHidden(10, 11, true);
    EXPECT_EQ(cols.GetColOptions(10), TColInfo::OptionHidden | TColInfo::OptionCustomWidth);
    EXPECT_EQ(cols.FindColInfo(11)->Width, def);
    // Hiding a run of the default width sets the width-set bit too.
    cols.SetColHidden(3, 3, true);
    EXPECT_EQ(cols.GetColOptions(3), TColInfo::OptionBestFit | 0x0300 | TColInfo::OptionHidden | TColInfo::OptionCustomWidth);
    // Showing a run of width 0 gives it the default width back.
    cols.AddColInfo(std::make_unique<TColInfo>(20, true, TColInfo::OptionHidden | TColInfo::OptionCustomWidth, 0, 0, 20));
    cols.SetColHidden(20, 20, false);
    EXPECT_EQ(cols.FindColInfo(20)->Width, def);
    EXPECT_EQ(cols.GetColOptions(20), 0);
    cols.SetColHidden(10, 10, false);
    EXPECT_EQ(cols.GetColOptions(10), TColInfo::OptionCustomWidth);

    cols.KeepColsTogether(0, 9, false, 2);
    cols.KeepColsTogether(5, 12, false, 1);
    EXPECT_EQ(cols.GetKeepColsTogether(5), 2);
    EXPECT_EQ(cols.GetKeepColsTogether(12), 1);
    cols.KeepColsTogether(5, 5, true, 1);
    EXPECT_EQ(cols.GetKeepColsTogether(5), 1);
    cols.KeepColsTogether(13, 14, false, 0);
    EXPECT_EQ(cols.GetKeepColsTogether(13), 0);

    std::vector<TColumnBlock> blocks;
    cols.GetColumnBlocks(4, 11, blocks);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front().FirstColumn, 5); // 1-based: the run 3..3 is not in the range, 4..4 is
    EXPECT_EQ(blocks.back().LastColumn, 12);
    cols.GetColumnBlocks(-5, 2, blocks);
    EXPECT_EQ(blocks.front().FirstColumn, 3);
    cols.GetColumnBlocks(20000, 30000, blocks);
    EXPECT_TRUE(blocks.empty());

    TColInfoList copy;
    copy.CopyFrom(cols);
    EXPECT_EQ(copy.Count(), cols.Count());
    EXPECT_EQ(copy.GetKeepColsTogether(0), 2);
    EXPECT_EQ(copy.DefaultColWidthChars, cols.DefaultColWidthChars);
    EXPECT_EQ(tabulo::test::AdapterCode([&] { copy.CopyFrom(copy); }), 0);
}

TEST(SstSave, ExtSstBucketSizes) {
    // The bucket sizes LibreOffice writes, and a table too large for one EXTSST record.
    const std::pair<int64_t, int32_t> cases[] = {{0, 8},      {5, 8},      {9, 9},      {100, 100},
                                                 {257, 128},  {300, 150},  {512, 256},  {513, 256},
                                                 {1000, 250}, {1749, 218}, {3000, 187}, {20000, 156}};
    for (const auto& [n, bucket] : cases) EXPECT_EQ(TSST::ExtSSTBucketSize(n), bucket) << n;
    const int32_t big = TSST::ExtSSTBucketSize(10'000'000);
    EXPECT_LE((10'000'000 + big - 1) / big, (TSST::MaxRecordData - 2) / 8);
}

TEST(SstSave, KeepsUnknownContentOfTheStringPart) {
    TSST table;
    EXPECT_EQ(table.FutureRecords(), nullptr);
    table.AddFutureRecord(nullptr);
    EXPECT_EQ(table.FutureRecords(), nullptr);
    table.AddFutureRecord(MakeRecord<TFutureStorageRecord>(u"<extLst><ext uri=\"x\"/></extLst>"));
    ASSERT_NE(table.FutureRecords(), nullptr);
    EXPECT_EQ(table.FutureRecords()->Count(), 1);
    EXPECT_EQ(table.FutureRecords()->Items(0).Xml(), u"<extLst><ext uri=\"x\"/></extLst>");
}
