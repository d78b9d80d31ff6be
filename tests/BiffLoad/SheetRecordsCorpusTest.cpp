// The hyperlinks and merged ranges of the corpus, written back by their models and read again.
#include <gtest/gtest.h>

#include <iostream>

#include "BiffLoad/BiffLoadTestUtil.h"
#include "Model/ModelTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "common/CorpusExpected.h"
#include "common/TestUtil.h"

using namespace tabulo;

// Each hyperlink is saved alone, its bytes are split into records, and a new link is built from
// the first of them. A sheet's merged ranges are saved together and loaded into one fresh list.
// Both are compared with the loaded model, not with the bytes of the file.
TEST(SheetRecordsCorpus, HyperlinksAndMergedRangesWriteBack) {
    TABULO_REQUIRE_CORPUS();
    const auto passwords = test::CorpusPasswords(test::CorpusDir() / "excel");
    int32_t links = 0, tips = 0, merged = 0;
    for (const char* folder : {"excel", "formats"})
        for (const auto& entry : std::filesystem::directory_iterator(test::CorpusDir() / folder / "files")) {
            const auto& file = entry.path();
            if (file.extension() != ".xls" || !test::IsBiff8File(file)) continue;
            const std::string name = file.filename().string();
            const auto pw = passwords.find(name);
            std::unique_ptr<test::TLoadedXls> book;
            try {
                book = test::LoadXls(file, pw == passwords.end() ? u"" : test::U16(pw->second));
            } catch (const Exception&) {
                continue; // the load test reports the files that do not open
            }
            for (int32_t s = 0; s < book->Workbook->Sheets().Count(); ++s) {
                TSheet& sheet = *book->Workbook->Sheets()[s];
                for (int32_t i = 0; sheet.HyperLinks && i < sheet.HyperLinks->Count(); ++i) {
                    const THLinkRecord& link = sheet.HyperLinks->GetItem(i);
                    TMemoryDataStream out;
                    link.SaveToStream(out, TSaveData(), 0);
                    const auto records = test::SplitRecords(out.Data());
                    // A link writes one record, and a second one only for a screen tip that has
                    // text. The count is asserted because the lines below index into the records.
                    ASSERT_EQ(records.size(), link.ScreenTip && !link.ScreenTip->Text.empty() ? 2u : 1u) << name;
                    auto back = THLinkRecord::CreateFromBiff(records[0].Body);
                    ASSERT_TRUE(back) << name;
                    if (records.size() > 1) {
                        back->ScreenTip = MakeRecord<TScreenTipRecord>(*TScreenTipRecord::TextFromBiff(records[1].Body));
                        ++tips;
                    } else if (link.ScreenTip) {
                        // An empty tip leaves no record behind, so it is put back by hand; the
                        // comparison then starts from a tip that is present on both sides.
                        back->ScreenTip = MakeRecord<TScreenTipRecord>(u"");
                    }
                    EXPECT_EQ(back->GetHyperLink(), link.GetHyperLink()) << name << " link " << i;
                    EXPECT_EQ(back->GetRange(), link.GetRange()) << name << " link " << i;
                    ++links;
                }
                // This skips the rest of the sheet, so it has to stay below the hyperlink loop.
                if (!sheet.MergedCells || sheet.MergedCells->IsEmpty()) continue;
                TMemoryDataStream out;
                sheet.MergedCells->SaveToStream(out);
                TMergedCellList back;
                // Every record of the save goes into the same list, so ranges spread over several
                // records still end up as one sequence.
                for (const auto& r : test::SplitRecords(out.Data())) LoadMergedCells(TxBaseRecord(r.Id, r.Body), back);
                // The loop below indexes both lists with one counter, so a different count has to
                // stop the test here.
                ASSERT_EQ(back.Count(), sheet.MergedCells->Count()) << name;
                for (int32_t i = 0; i < back.Count(); ++i)
                    EXPECT_EQ(back.GetMergedRange(i), sheet.MergedCells->GetMergedRange(i)) << name;
                merged += back.Count();
            }
        }
    std::cout << "hyperlinks written back: " << links << " (" << tips << " with a screen tip), merged ranges: " << merged
              << "\n";
    // The lower bounds keep the test from passing when few or no records were compared, and still
    // hold when the corpus grows.
    EXPECT_GE(links, 91);
    EXPECT_GE(merged, 3128);
}
