/*
 * Checks that a text appended to a CSV line is wrapped in quotes only if it holds a comma, quote,
 * CR or LF; spaces and non-ASCII letters alone don't cause it.
 */
#include <gtest/gtest.h>

#include "tools/CsvWriter.h"

using namespace tabulo;

TEST(CsvWriter, QuotesOnlyWhatNeedsIt) {
    struct TCase {
        std::u16string Text;
        // Inner quotes are doubled: say "hi" must give "say ""hi""".
        std::string Field;
    } cases[] = {
        {u"plain", "plain"},         {u"", ""},
        {u"a,b", "\"a,b\""},         {u"say \"hi\"", "\"say \"\"hi\"\"\""},
        {u"two\nlines", "\"two\nlines\""}, {u"cr\r", "\"cr\r\""},
        {u"Weißtanne €", "Weißtanne €"},  {u" spaced ", " spaced "},
        {u"é,\"x\"", "\"é,\"\"x\"\"\""}, {u"ä\n", "\"ä\n\""},
        // Long enough to be read in steps of eight characters.
        {u"0123456789abcdefghij", "0123456789abcdefghij"}, {u"0123456,89abcdef", "\"0123456,89abcdef\""},
        {u"01234567\n9abcdefg", "\"01234567\n9abcdefg\""}, {u"0123456789ab€def", "0123456789ab€def"},
        {u"0123456789€b,def", "\"0123456789€b,def\""},
    };
    for (const auto& c : cases) {
        // Starts non-empty so that overwriting instead of appending fails; empty text must leave
        // just "x,".
        std::string line = "x,";
        AppendCsvField(line, c.Text);
        EXPECT_EQ(line, "x," + c.Field);
    }
}
