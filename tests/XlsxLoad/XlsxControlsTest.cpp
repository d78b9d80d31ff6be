// The selection of a package list box: bounded by the list it selects from, so that a few bytes of
// a file never allocate more than the list can hold.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Xlsx/XlsxControlsPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxVmlDrawing.h"

namespace tabulo {
namespace {

TEST(XlsxControls, SelectionsAreBoundedByTheirList) {
    struct TCase {
        std::u16string Text;
        int32_t Limit;
        std::vector<bool> Expected;
        int32_t Reports;
    };
    const std::vector<TCase> cases = {
        {u"2,4,2000000000", 10, {false, true, false, true}, 1},
        {u"", 10, {}, 0},
        {u" 3 , 0,-1,x,1", 10, {true, false, true}, 0},
        {u"2000000000", 1048576, {}, 1},
        {u"5", 5, {false, false, false, false, true}, 0},
        {u"6", 5, {}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
        int32_t reports = 0;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo&) { ++reports; };
        EXPECT_EQ(ReadVmlMultiSelection(c.Text, c.Limit), c.Expected);
        TabuloTrace::OnError = nullptr;
        EXPECT_EQ(reports, c.Reports);
    }
}

TEST(XlsxControls, ListRangeSizes) {
    const std::vector<std::pair<std::u16string, int32_t>> cases = {
        {u"$A$1:$A$10", 10}, {u"Sheet1!$B$2:$C$3", 4}, {u"'My Sheet'!A5:A1", 5}, {u"A1", 1},
        {u"Names", 1048576}, {u"", 1048576}, {u"A1:XFD1048576", 1048576}};
    for (const auto& [text, size] : cases) EXPECT_EQ(ListRangeSize(text), size);
}

} // namespace
} // namespace tabulo
