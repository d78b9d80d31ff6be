// Every BIFF8 workbook of the corpus loads; the encrypted ones raise the password error.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "BiffLoad/BiffLoadTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

std::set<std::string> EncryptedFiles() {
    std::set<std::string> r;
    std::ifstream f(test::CorpusDir() / "excel" / "passwords.tsv");
    std::string line;
    while (std::getline(f, line)) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) r.insert(line.substr(0, tab));
    }
    return r;
}

} // namespace

TEST(CorpusLoad, EveryBiff8WorkbookOpens) {
    TABULO_REQUIRE_CORPUS();
    const auto encrypted = EncryptedFiles();
    int opened = 0, refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test::CorpusDir() / "excel" / "files")) {
        const auto& file = entry.path();
        if (file.extension() != ".xls" || !test::IsBiff8File(file)) continue;
        const std::string name = file.filename().string();
        try {
            auto book = test::LoadXls(file);
            ASSERT_TRUE(book) << name;
            EXPECT_FALSE(encrypted.count(name)) << name << " is encrypted but loaded";
            EXPECT_GT(book->Workbook->Sheets().Count(), 0) << name;
            ++opened;
        } catch (const ETabuloXlsAdapterException& e) {
            if (encrypted.count(name) && e.ErrorCode() == 5) {
                EXPECT_NE(test::U8(e.Message()).find(name), std::string::npos) << test::U8(e.Message());
                ++refused;
            } else {
                ADD_FAILURE() << name << ": adapter error " << e.ErrorCode() << " " << test::U8(e.Message());
            }
        } catch (const Exception& e) {
            ADD_FAILURE() << name << ": " << test::U8(e.Message());
        }
    }
    std::cout << "BIFF8 workbooks opened: " << opened << ", refused as encrypted: " << refused << "\n";
    EXPECT_GT(opened, 100);
}
