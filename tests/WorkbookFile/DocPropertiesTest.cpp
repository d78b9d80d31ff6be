// Document properties through the workbook file, and the other streams of the compound file that
// a binary workbook keeps.
#include <algorithm>

#include <gtest/gtest.h>

#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::filesystem::path CorpusFile(const char* name) { return CorpusDir() / "excel" / "files" / name; }

TEST(DocProperties, ReadFromTheKeptStreams) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    xls.Open(CorpusFile("apachepoi_37684-2.xls"));
    // 65550: property 15 of the document-summary set, the company.
    EXPECT_EQ(U8(xls.GetDocumentPropertyText(65550)), "Huhtam\xC3\xA4ki");
    EXPECT_EQ(U8(xls.GetDocumentPropertyText(4)), "Karri Koskela");
    EXPECT_EQ(U8(xls.GetStandardDocumentProperty(8)), "ezzeldeen");
    EXPECT_EQ(U8(xls.GetDocumentPropertyText(12)), "2003-02-26T09:01:22Z");
    EXPECT_EQ(xls.GetDocumentPropertyText(3), u"");
    EXPECT_EQ(xls.GetUsedDocumentProperties(true), (std::vector<int32_t>{4, 8, 12, 65550}));
    // The kept file has every stream but the workbook's data.
    TMemoryStream kept(xls.KeptStreams());
    TOle2File ole(kept);
    // The workbook stream is left empty, padded to the mini-stream cutoff.
    ole.SelectStream(u"Workbook");
    std::vector<uint8_t> data(static_cast<size_t>(ole.StreamSize()), 1);
    ole.Read(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(data, std::vector<uint8_t>(4096, 0));
    EXPECT_TRUE(ole.TrySelectStream(u"\u0005SummaryInformation", true));

    // Another file forgets them.
    xls.Open(DataDir() / "WorkbookFile" / "background.xls");
    EXPECT_EQ(xls.GetDocumentPropertyText(65550), u"");
    EXPECT_TRUE(xls.GetCustomPropertyNames().empty());
}

// Packages that relate their core properties with a type of their own give them all the same
// (tests/data/XlsxSettings/make_stated_defaults.py).
TEST(DocProperties, CorePropertiesUnderAnyRelationship) {
    for (const char* name : {"coreprops-strict-type.xlsx", "coreprops-misspelled-type.xlsx"}) {
        SCOPED_TRACE(name);
        TXlsFile xls;
        xls.Open(DataDir() / "XlsxSettings" / name);
        EXPECT_EQ(U8(xls.GetStandardDocumentProperty(2)), "Plot census");
        EXPECT_EQ(U8(xls.GetStandardDocumentProperty(4)), "Ana Ruiz");
        EXPECT_EQ(U8(xls.GetStandardDocumentProperty(5)), "moss");
    }
}

TEST(DocProperties, CustomProperties) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    xls.Open(CorpusFile("custom_properties.xls"));
    const std::vector<std::u16string> names = xls.GetCustomPropertyNames();
    ASSERT_FALSE(names.empty());
    TDocumentCustomProperty p;
    ASSERT_TRUE(xls.GetCustomProperty(u"text prop", p));
    EXPECT_EQ(p.Value, u"aha!");
    EXPECT_EQ(p.PropertyType, CustomPropertyText);
    EXPECT_EQ(p.FmtId, TCustomFileProps::DefaultFmtId);

    // A new property takes the next id; setting one again keeps its id; an empty value removes it.
    xls.SetCustomProperty(u"Added", CustomPropertyInteger, false, u"42");
    ASSERT_TRUE(xls.GetCustomProperty(u"ADDED", p));
    const int32_t id = p.PropertyId;
    EXPECT_GT(id, 1);
    xls.SetCustomProperty(u"added", CustomPropertyText, true, u"Sheet1!A1");
    ASSERT_TRUE(xls.GetCustomProperty(u"Added", p));
    EXPECT_EQ(p.PropertyId, id);
    EXPECT_EQ(p.LinkTarget, u"Sheet1!A1");
    EXPECT_EQ(xls.GetCustomPropertyNames().size(), names.size() + 1);
    xls.SetCustomProperty(u"ADDED", CustomPropertyText, false, u"");
    EXPECT_FALSE(xls.GetCustomProperty(u"Added", p));
    EXPECT_EQ(xls.GetCustomPropertyNames().size(), names.size());
}

TEST(DocProperties, SetStandardAndClear) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile none;
    EXPECT_EQ(RaisedError([&] { none.SetStandardDocumentProperty(2, u"x"); }), "core 2");
    EXPECT_EQ(RaisedError([&] { none.ClearDocumentProperties(); }), "core 2");

    TXlsFile xls;
    xls.Open(CorpusFile("apachepoi_37684-2.xls"));
    xls.SetStandardDocumentProperty(2, u"A title");
    xls.SetStandardDocumentProperty(65550, u"Other company");
    xls.SetStandardDocumentProperty(8, u"editor");
    xls.SetStandardDocumentProperty(99, u"ignored");
    EXPECT_EQ(xls.GetStandardDocumentProperty(2), u"A title");
    EXPECT_EQ(xls.GetStandardDocumentProperty(65550), u"Other company");
    EXPECT_TRUE(xls.FileProps().CoreProps->LastModifiedBySet);
    // The holders started from the compound file's values.
    EXPECT_EQ(U8(xls.GetStandardDocumentProperty(4)), "Karri Koskela");
    EXPECT_EQ(xls.GetStandardDocumentProperty(99), u"");
    EXPECT_EQ(xls.GetUsedDocumentProperties(true), (std::vector<int32_t>{2, 4, 8, 12, 65550}));

    // Clearing drops the holders and the summary stream; the document-summary set stays.
    xls.ClearDocumentProperties();
    EXPECT_EQ(xls.FileProps().CoreProps, nullptr);
    EXPECT_EQ(xls.GetStandardDocumentProperty(4), u"");
    EXPECT_EQ(U8(xls.GetStandardDocumentProperty(65550)), "Huhtam\xC3\xA4ki");
    TMemoryStream kept(xls.KeptStreams());
    TOle2File ole(kept);
    EXPECT_FALSE(ole.TrySelectStream(u"\u0005SummaryInformation", true));
    EXPECT_TRUE(ole.TrySelectStream(u"Workbook", true));
}

} // namespace

namespace {

// Every binary workbook of the corpus keeps a compound file that reads back, and clearing the
// properties rewrites it without the summary stream and with every other stream.
TEST(DocProperties, KeptStreamsOfTheCorpusRewrite) {
    TABULO_REQUIRE_CORPUS();
    int kept = 0;
    for (const auto& path : CorpusXlsFiles()) {
        TXlsFile xls;
        try {
            xls.Open(path);
        } catch (const std::exception&) {
            continue;
        }
        if (xls.KeptStreams().empty()) continue;
        ++kept;
        std::vector<std::u16string> before;
        {
            TMemoryStream bytes(xls.KeptStreams());
            TOle2File ole(bytes);
            before = ole.ListStreams();
        }
        xls.ClearDocumentProperties();
        TMemoryStream bytes(xls.KeptStreams());
        TOle2File ole(bytes);
        std::vector<std::u16string> after = ole.ListStreams();
        std::erase_if(before, [](const std::u16string& p) { return p.ends_with(u"\u0005SummaryInformation"); });
        // The directory tree is repaired after the deletion: the order of the walk may change.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << path;
    }
    EXPECT_GT(kept, 100);
}

} // namespace
