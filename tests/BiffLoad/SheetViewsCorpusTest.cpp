// The page setups and custom views of the corpus workbooks, written back and read again, give the
// same settings; the test counts the page-setup records that come back byte for byte.
#include <gtest/gtest.h>

#include <iostream>

#include "BiffLoad/BiffLoadTestUtil.h"
#include "Model/ModelTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "common/TestUtil.h"

using namespace tabulo;
using test::SplitRecords;
using test::TRawRecord;

namespace {

// CONTINUE (0x003C) is not listed, because StoredPageSetups adds the continuation data to the
// record that owns it.
bool IsPageSetupId(int32_t id) {
    switch (id) {
    case 0x0014: case 0x0015: case 0x0026: case 0x0027: case 0x0028: case 0x0029: case 0x0033:
    case 0x004D: case 0x0083: case 0x0084: case 0x00A1: case 0x089C:
        return true;
    default:
        return false;
    }
}

// A PLS with its CONTINUE records as one record.
std::vector<TRawRecord> JoinContinues(const std::vector<TRawRecord>& records) {
    std::vector<TRawRecord> out;
    for (const auto& r : records) {
        // A CONTINUE is added to the record before it, whatever its id, so PLS, CONTINUE, CONTINUE
        // becomes one record with one long body. A CONTINUE at the very start has no owner and
        // stays a record of its own.
        if (r.Id == 0x003C && !out.empty()) out.back().Body.insert(out.back().Body.end(), r.Body.begin(), r.Body.end());
        else out.push_back(r);
    }
    return out;
}

// The page-setup records of each sheet substream as stored, outside custom views (their
// HEADERFOOTER records carry a view's GUID).
std::vector<std::vector<TRawRecord>> StoredPageSetups(const std::filesystem::path& path) {
    std::vector<std::vector<TRawRecord>> sheets;
    TMemoryStream input(test::ReadFileBytes(path));
    TOle2File ole(input);
    // Without a Workbook stream the list stays empty, and the size check in the test then skips
    // the byte comparison.
    if (!ole.TrySelectStream(u"Workbook", true)) return sheets;
    TEncryptionData encryption;
    TBiffRecordStream rs(ole, encryption);
    rs.ReadHeader();
    int depth = 0, bofs = 0;
    bool inView = false;
    while (!rs.AtEndOfStream()) {
        auto rec = rs.ReadRawRecord();
        if (rec->Id == 0x0809) {
            // The first top-level BOF opens the workbook globals and gets no entry; the second
            // makes entry 0, which belongs to the first sheet. A nested BOF, such as that of an
            // embedded chart, raises the depth to 2, and the short circuit then leaves bofs alone,
            // so the entries stay in step with the sheet index.
            if (++depth == 1 && ++bofs > 1) sheets.emplace_back();
            continue;
        }
        if (rec->Id == 0x000A) {
            --depth;
            continue;
        }
        if (depth != 1 || bofs < 2) continue;
        if (rec->Id == 0x01AA) inView = true;
        if (rec->Id == 0x01AB) inView = false;
        if (inView || !IsPageSetupId(rec->Id)) continue;
        // The GUID takes bytes 12 to 27, so the size must be checked for 28 bytes before it is
        // read. Only a record with a zero GUID belongs to the sheet itself.
        if (rec->Id == 0x089C && (rec->DataSize() < 28 || !IsZeroGuid(ReadGuid(rec->Data, 12)))) continue;
        TRawRecord raw{static_cast<uint16_t>(rec->Id), rec->Data};
        // The continuation data is joined to the body, which gives the same form as JoinContinues
        // gives the saved records.
        for (const TContinueRecord* c = rec->Continue.get(); c; c = c->Continue.get())
            raw.Body.insert(raw.Body.end(), c->Data.begin(), c->Data.end());
        sheets.back().push_back(std::move(raw));
    }
    return sheets;
}

// Reads saved page-setup records into a fresh page setup.
void ReadBack(const std::vector<uint8_t>& bytes, TPageSetup& ps) {
    const auto records = SplitRecords(bytes);
    for (size_t i = 0; i < records.size(); ++i) {
        const TRawRecord& r = records[i];
        TRecordPtr<TContinueRecord> chain;
        // A PLS brings its CONTINUE records along.
        for (size_t j = records.size(); j-- > i + 1;) {
            if (records[j].Id != 0x003C || r.Id != 0x004D) continue;
            bool chained = true;
            // A CONTINUE belongs to this PLS only if nothing but CONTINUE records stand between
            // them; in PLS, CONTINUE, SETUP, CONTINUE the last one is left out.
            for (size_t k = i + 1; k < j; ++k) chained = chained && records[k].Id == 0x003C;
            if (!chained) continue;
            auto piece = MakeRecord<TContinueRecord>(0x003C, records[j].Body);
            if (chain) piece->AddContinue(std::move(chain));
            chain = std::move(piece);
        }
        // These were already taken along by their PLS and must not be loaded a second time as
        // records of their own.
        if (r.Id == 0x003C) continue;
        if (r.Id == 0x089C) {
            THeaderFooterRecordValues v;
            bool damaged;
            // If the record cannot be read, the header and footer settings stay as they are, and
            // any difference shows up in ExpectSameSetup.
            if (THeaderFooterRecordValues::Read(r.Body, v, damaged)) v.ApplyTo(ps.HeaderFooter);
            continue;
        }
        ps.LoadRecord(r.Id, r.Body, chain);
    }
}

void ExpectSameSetup(const TPageSetup& a, const TPageSetup& b, const std::string& where) {
    // A failed ASSERT leaves only this helper, which protects the dereferences below; the calling
    // test goes on.
    ASSERT_TRUE(a.Setup && b.Setup) << where;
    EXPECT_EQ(a.Setup->Data, b.Setup->Data) << where;
    EXPECT_EQ(a.GetPrinterDriverSettings().Data, b.GetPrinterDriverSettings().Data) << where;
    const THeaderAndFooter &x = a.HeaderFooter, &y = b.HeaderFooter;
    // All header and footer fields share one check, so a failure names the sheet but not the field
    // that differs.
    EXPECT_TRUE(x.DefaultHeader == y.DefaultHeader && x.DefaultFooter == y.DefaultFooter &&
                x.EvenHeader == y.EvenHeader && x.EvenFooter == y.EvenFooter && x.FirstHeader == y.FirstHeader &&
                x.FirstFooter == y.FirstFooter && x.DifferentOddEven == y.DifferentOddEven &&
                x.DifferentFirst == y.DifferentFirst && x.ScaleWithDoc == y.ScaleWithDoc &&
                x.AlignWithMargins == y.AlignWithMargins)
        << where;
    EXPECT_EQ(a.HCenter, b.HCenter) << where;
    EXPECT_EQ(a.VCenter, b.VCenter) << where;
    EXPECT_EQ(a.LeftMargin, b.LeftMargin) << where;
    EXPECT_EQ(a.RightMargin, b.RightMargin) << where;
    EXPECT_EQ(a.TopMargin, b.TopMargin) << where;
    EXPECT_EQ(a.BottomMargin, b.BottomMargin) << where;
    EXPECT_EQ(a.PrintSize, b.PrintSize) << where;
}

std::vector<uint8_t> Saved(const TPageSetup& ps, const TGuid& guid = TGuid()) {
    TMemoryDataStream out;
    ps.SaveToStream(out, TSaveData{}, guid);
    return out.TakeData();
}

} // namespace

// Each page setup is saved, read into a fresh object, compared field by field and saved again.
// Custom views take the same path through their own SaveToStream and LoadRecord.
TEST(SheetViewsCorpus, PageSetupsAndCustomViewsWrittenBackReadTheSame) {
    TABULO_REQUIRE_CORPUS();
    int files = 0, setups = 0, stored = 0, sameBytes = 0, views = 0;
    for (const char* folder : {"excel", "formats"}) {
        for (const auto& entry : std::filesystem::directory_iterator(test::CorpusDir() / folder / "files")) {
            const auto& path = entry.path();
            if (path.extension() != ".xls" || !test::IsBiff8File(path)) continue;
            const std::string name = path.filename().string();
            std::unique_ptr<test::TLoadedXls> book;
            try {
                book = test::LoadXls(path);
            } catch (const Exception&) {
                continue; // encrypted files need their password; CorpusLoad covers them
            }
            ++files;
            const auto original = StoredPageSetups(path);
            TSheetList& sheets = book->Workbook->Sheets();
            for (int32_t i = 0; i < sheets.Count(); ++i) {
                const TSheet& sheet = *sheets[i];
                if (!sheet.PageSetup) continue;
                ++setups;
                const std::string where = name + " sheet " + std::to_string(i + 1);
                const std::vector<uint8_t> bytes = Saved(*sheet.PageSetup);
                TPageSetup again;
                // Any Setup the constructor made is dropped, so the check in ExpectSameSetup
                // passes only if ReadBack put one there from the saved bytes.
                again.Setup.reset();
                ReadBack(bytes, again);
                ExpectSameSetup(*sheet.PageSetup, again, where);
                // The second save must repeat the first, which also catches differences in saved
                // data that ExpectSameSetup does not compare.
                EXPECT_EQ(Saved(again), bytes) << where;
                // Which stored records the save gives back unchanged.
                if (static_cast<size_t>(i) < original.size()) {
                    auto saved = JoinContinues(SplitRecords(bytes));
                    for (const TRawRecord& r : original[static_cast<size_t>(i)]) {
                        ++stored;
                        for (auto it = saved.begin(); it != saved.end(); ++it)
                            if (it->Id == r.Id && it->Body == r.Body) {
                                ++sameBytes;
                                // A saved record is used up by its match, so two equal stored
                                // records need two equal saved ones to count twice. The loop has
                                // to end here because erase invalidates the iterator. The result
                                // is printed, not asserted.
                                saved.erase(it);
                                break;
                            }
                    }
                }
                if (!sheet.CustomViews) continue;
                for (const auto& view : sheet.CustomViews->Views) {
                    ++views;
                    TMemoryDataStream out;
                    view->SaveToStream(out, TSaveData{});
                    const auto records = SplitRecords(out.Data());
                    ASSERT_FALSE(records.empty());
                    TCustomView read(MakeRecord<TUserSViewBeginRecord>(records[0].Id, records[0].Body));
                    // The first record already built the view, and the last one closes it and is
                    // not loaded. With five records, k runs from 1 to 3.
                    for (size_t k = 1; k + 1 < records.size(); ++k) {
                        TRecordPtr<TContinueRecord> chain;
                        bool damaged;
                        EXPECT_TRUE(read.LoadRecord(records[k].Id, records[k].Body, chain, damaged)) << where;
                    }
                    EXPECT_EQ(read.Guid(), view->Guid()) << where;
                    ExpectSameSetup(view->PageSetup, read.PageSetup, where + " view");
                    // Only the number of breaks is compared here; their saved contents are covered
                    // by the byte comparison of the two saves below.
                    EXPECT_EQ(read.HPageBreaks.Count(), view->HPageBreaks.Count()) << where;
                    EXPECT_EQ(read.VPageBreaks.Count(), view->VPageBreaks.Count()) << where;
                    for (int32_t p = 0; p < 4; ++p) {
                        EXPECT_EQ(read.Selection.GetRanges(p), view->Selection.GetRanges(p)) << where;
                        EXPECT_EQ(read.Selection.GetActiveCell(p), view->Selection.GetActiveCell(p)) << where;
                    }
                    TMemoryDataStream again2;
                    read.SaveToStream(again2, TSaveData{});
                    EXPECT_EQ(again2.Data(), out.Data()) << where;
                }
            }
        }
    }
    std::cout << "files " << files << ", page setups " << setups << ", stored page-setup records " << stored
              << ", back byte for byte " << sameBytes << ", custom views " << views << "\n";
    EXPECT_GT(setups, 300);
    // This count is exact, so a workbook with custom views added to the corpus changes it.
    EXPECT_EQ(views, 4);
}
