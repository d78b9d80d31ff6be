// The reader of the corpus's expected display texts.
#include <gtest/gtest.h>

#include "common/CorpusExpected.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

TEST(CorpusExpected, ParsesQuotingLineEndsAndTrailingFields) {
    // A quote opens a quoted field only at the field's start, so x"y keeps its quote; a CRLF
    // inside quotes becomes a single \n.
    const TCsvRows rows = ParseCsv("a,\"b,c\",\"say \"\"hi\"\"\"\r\n"
                                   "\"two\r\nlines\",,\n"
                                   "x\"y,\"\",last\n"
                                   "\n"
                                   "end");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"a", "b,c", "say \"hi\""}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"two\nlines", "", ""}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"x\"y", "", "last"}));
    // A blank line still gives a row with one empty field, so later rows keep the index that
    // CompareSheet turns into a sheet row.
    EXPECT_EQ(rows[3], (std::vector<std::string>{""}));
    EXPECT_EQ(rows[4], (std::vector<std::string>{"end"}));
    EXPECT_TRUE(ParseCsv("").empty());
}

TEST(CorpusExpected, ComparableForms) {
    // One byte per character on the expected side, one UTF-16 unit on ours: Excel writes a
    // character beyond the first plane as two "_"; a lone CR is a line break.
    EXPECT_EQ(ComparableExpected("Caf\xE9 \x80\r\nx"), "Caf_ _\nx");
    // Each character outside ASCII becomes "_" on both sides, so the byte E9 and U+00E9 compare
    // equal.
    EXPECT_EQ(ComparableActual(u"Caf\u00E9 \u20AC\r\nx"), "Caf_ _\nx");
    // U+1F600 takes two UTF-16 units, a surrogate pair, hence two "_".
    EXPECT_EQ(ComparableActual(u"a\U0001F600b"), "a__b");
    EXPECT_EQ(ComparableExpected("a\rb"), "a\nb");
}

TEST(CorpusExpected, FindsSheetsAndPasswords) {
    TABULO_REQUIRE_CORPUS();
    const auto sheets = ExpectedSheetsOf("ErrorTypes.xlsx");
    ASSERT_FALSE(sheets.empty());
    // SheetIndex counts from 0, while CompareSheet takes sheets from 1, so its caller adds one.
    EXPECT_EQ(sheets[0].SheetIndex, 0);
    const TCsvRows rows = ReadCsvFile(sheets[0].File);
    // Stops the test before rows[1] could be read out of range.
    ASSERT_GT(rows.size(), 1u);
    EXPECT_EQ(rows[1][0], "#NULL!");
    EXPECT_TRUE(ExpectedSheetsOf("no-such-book.xls").empty());

    // Keys are file names with their extension, as OpenWorkbook looks them up; at() throws when
    // one is absent.
    const auto excel = CorpusPasswords(CorpusDir() / "excel");
    EXPECT_EQ(excel.at("apachepoi_password.xls"), "password");
    EXPECT_EQ(excel.count("apachepoi_60284.xls"), 0u) << "a remark is no password";
    const auto formats = CorpusPasswords(CorpusDir() / "formats");
    EXPECT_EQ(formats.at("agile-tika.xlsx"), "tika");
    EXPECT_EQ(formats.at("biff2.xls"), "");
}
