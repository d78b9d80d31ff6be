// Every BIFF8 workbook of the corpus loads, the encrypted ones with their password.
#include <gtest/gtest.h>

#include <fstream>

#include "BiffLoad/BiffLoadTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "common/CorpusExpected.h"
#include "common/TestUtil.h"

using namespace tabulo;

TEST(CorpusLoad, EveryBiff8WorkbookOpens) {
    TABULO_REQUIRE_CORPUS();
    // Keyed by file name; a workbook that is not listed loads with an empty password.
    const auto passwords = test::CorpusPasswords(test::CorpusDir() / "excel");
    int opened = 0, encrypted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test::CorpusDir() / "excel" / "files")) {
        const auto& file = entry.path();
        if (file.extension() != ".xls" || !test::IsBiff8File(file)) continue;
        const std::string name = file.filename().string();
        const auto pw = passwords.find(name);
        const std::u16string password = pw == passwords.end() ? u"" : test::U16(pw->second);
        // A workbook that throws one of the library's exceptions is recorded as a failure and the
        // loop goes on, so one run names every such file. A null result stops the test at the
        // ASSERT.
        try {
            auto book = test::LoadXls(file, password);
            ASSERT_TRUE(book) << name;
            EXPECT_GT(book->Workbook->Sheets().Count(), 0) << name;
            ++opened;
            // Counts only workbooks that opened with a listed password.
            if (!password.empty()) ++encrypted;
        } catch (const ETabuloXlsAdapterException& e) {
            ADD_FAILURE() << name << ": adapter error " << e.ErrorCode() << " " << test::U8(e.Message());
        } catch (const Exception& e) {
            ADD_FAILURE() << name << ": " << test::U8(e.Message());
        }
    }
    std::cout << "BIFF8 workbooks opened: " << opened << ", encrypted among them: " << encrypted << "\n";
    // An exact count: adding or removing an encrypted workbook in the corpus means changing it,
    // while the total below is only a lower bound.
    EXPECT_EQ(encrypted, 6);
    EXPECT_GT(opened, 100);
}
