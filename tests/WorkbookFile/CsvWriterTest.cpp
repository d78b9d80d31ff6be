#include <gtest/gtest.h>

#include "tools/CsvWriter.h"

using namespace tabulo;

TEST(CsvWriter, QuotesOnlyWhatNeedsIt) {
    struct TCase {
        std::u16string Text;
        std::string Field;
    } cases[] = {
        {u"plain", "plain"},         {u"", ""},
        {u"a,b", "\"a,b\""},         {u"say \"hi\"", "\"say \"\"hi\"\"\""},
        {u"two\nlines", "\"two\nlines\""}, {u"cr\r", "\"cr\r\""},
        {u"Weißtanne €", "Weißtanne €"},  {u" spaced ", " spaced "},
        {u"é,\"x\"", "\"é,\"\"x\"\"\""}, {u"ä\n", "\"ä\n\""},
    };
    for (const auto& c : cases) {
        std::string line = "x,";
        AppendCsvField(line, c.Text);
        EXPECT_EQ(line, "x," + c.Field);
    }
}
