#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/ExtLstRecord.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

struct TKept {
    std::u16string Uri;
    std::u16string Xml;
};

std::vector<TKept> Kept(const TFutureStorage* storage) {
    std::vector<TKept> out;
    if (!storage) return out;
    for (int32_t i = 0; i < storage->Count(); ++i)
        out.push_back({storage->Items(i).GetExtUri(), storage->Items(i).Xml()});
    return out;
}

} // namespace

// extensions.xlsx (make_extensions.py): extensions with a reader go to it whatever the letter case
// of their uri; every other child of extLst is kept whole with its uri, the workbook's in the list
// its uri names.
TEST(XlsxExtensions, UnknownExtensionsAreKeptAndKnownOnesRouted) {
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(info.Message()); };
    TXlsFile xls;
    xls.Open(test::DataDir() / "XlsxExtensions" / "extensions.xlsx");
    TabuloTrace::OnError = nullptr;
    EXPECT_TRUE(reports.empty());

    const TWorkbookGlobals& globals = xls.Workbook().Globals();
    const std::vector<TKept> general = Kept(globals.ExtLists[0].get());
    ASSERT_EQ(general.size(), 2u);
    EXPECT_EQ(general[0].Uri, u"{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(general[0].Xml.rfind(u"<ext ", 0), 0u) << test::U8(general[0].Xml);
    EXPECT_NE(general[0].Xml.find(u"<t:keep a=\"1\">workbook</t:keep></ext>"), std::u16string::npos)
        << test::U8(general[0].Xml);
    EXPECT_EQ(general[1].Uri, u"");
    EXPECT_NE(general[1].Xml.find(u"not an ext"), std::u16string::npos);
    const std::vector<TKept> first = Kept(globals.ExtLists[1].get());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].Uri, u"{79f54976-1da5-4618-b147-4cde4b953a38}");
    const std::vector<TKept> second = Kept(globals.ExtLists[2].get());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].Uri, u"{983426D0-5260-488c-9760-48F4B6AC55F4}");

    TSheet& sheet = *xls.Workbook().Sheets().GetSheet(0);
    // The validation block whose uri is written in lower case was read, not kept.
    ASSERT_EQ(sheet.DataValidations->Count(), 1);
    const std::vector<TKept> kept = Kept(sheet.ExtLists.get());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Uri, u"{ABCDEF01-2345-6789-ABCD-EF0123456789}");
    EXPECT_NE(kept[0].Xml.find(u"<t:keep b=\"2\">sheet</t:keep></ext>"), std::u16string::npos) << test::U8(kept[0].Xml);

    // A copy of a kept record keeps its text and uri.
    TRecordPtr<TBaseRecord> copy = TBaseRecord::Clone(&sheet.ExtLists->Items(0), nullptr);
    const auto& c = static_cast<const TFutureStorageRecord&>(*copy);
    EXPECT_EQ(c.GetExtUri(), kept[0].Uri);
    EXPECT_EQ(c.Xml(), kept[0].Xml);
    EXPECT_TRUE(c.Equals(sheet.ExtLists->Items(0)));
}
