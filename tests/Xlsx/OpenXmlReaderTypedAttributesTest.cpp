#include <gtest/gtest.h>

#include <memory>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/TypedAttributes.h"
#include "XlsxTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// A reader standing on <e v="text"/>.
struct TElement {
    TMemoryStream Stream;
    std::unique_ptr<TOpenXmlReader> Reader;
    explicit TElement(const std::string& attrs) : Stream(Bytes("<e " + attrs + "/>")) {
        Reader = TOpenXmlReader::CreateOpenXmlStreamReader(Stream, false);
        Reader->NextTag();
    }
};

int32_t CoreCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const ETabuloCoreException& e) {
        return e.ErrorCode();
    }
    return -1;
}

bool RaisesConversion(const std::function<void()>& f) {
    try {
        f();
    } catch (const EConvertError&) {
        return true;
    }
    return false;
}

} // namespace

TEST(OpenXmlReaderTypedAttributes, Coordinates) {
    struct {
        const char* Text;
        int64_t Emu;
    } cases[] = {{"2.54cm", 914400}, {"12700", 12700},   {"1pi", 152400}, {"1pc", 152400}, {"1in", 914400},
                 {"10mm", 360000},   {"2pt", 25400},     {"-3", -3},      {"0.5pt", 6350}, {"1e3", -1}};
    for (const auto& c : cases) {
        if (c.Emu == -1) {
            EXPECT_TRUE(RaisesConversion([&] { ParseXmlCoordinate(U16(c.Text)); })) << c.Text;
            continue;
        }
        EXPECT_EQ(ParseXmlCoordinate(U16(c.Text)), c.Emu) << c.Text;
    }
    // Units are lower case; short texts are plain counts.
    EXPECT_TRUE(RaisesConversion([] { ParseXmlCoordinate(u"1CM"); }));
    EXPECT_TRUE(RaisesConversion([] { ParseXmlCoordinate(u"cm"); }));
    // A unit whose characters only share their low bytes with a unit is no unit.
    EXPECT_TRUE(RaisesConversion([] { ParseXmlCoordinate(u"1\u0163m"); }));
    EXPECT_THROW(ParseXmlCoordinate(u"1e300cm"), ERangeError);
}

TEST(OpenXmlReaderTypedAttributes, GettersWithDefaultsAndErrors) {
    TElement e("pct=\"50%\" thou=\"50000\" ang=\"5400000\" empty=\"\" b=\"on\" bad=\"yes\" d=\"1.25\" i=\"-7\" "
               "big=\"9999999999\" hex=\"FF00ff80\" r=\"A1:B2\" list=\"A1:B2  C3 \" cell=\"$C$4\" sq=\"1,5\"");
    auto& r = *e.Reader;
    EXPECT_EQ(r.GetAttributeAsPercent(u"pct", 0), 0.5);
    EXPECT_EQ(r.GetAttributeAsPercent(u"thou", 0), 0.5);
    EXPECT_EQ(r.GetAttributeAsPercent(u"empty", 0.25), 0.25);
    EXPECT_TRUE(r.GetAttributeAsNullablePercent(u"missing").IsNull());
    EXPECT_EQ(r.GetAttributeAsAngle(u"ang", 0), 90);
    EXPECT_EQ(r.GetAttributeAsAngle(u"missing", 2700000), 45);
    EXPECT_TRUE(r.GetAttributeAsBoolean(u"b", false));
    EXPECT_TRUE(r.GetAttributeAsBoolean(u"empty", true));
    EXPECT_TRUE(r.GetAttributeAsNullableBoolean(u"empty").IsNull());
    EXPECT_EQ(CoreCode([&] { r.GetAttributeAsBoolean(u"bad", false); }), 1);
    EXPECT_EQ(r.GetAttributeAsDouble(u"d", 0), 1.25);
    EXPECT_EQ(r.GetAttributeAsInteger(u"i", 0), -7);
    EXPECT_EQ(r.GetAttributeAsNullableInt32(u"i").Value(), -7);
    EXPECT_TRUE(RaisesConversion([&] { r.GetAttributeAsInteger(u"big", 0); }));
    EXPECT_TRUE(RaisesConversion([&] { r.GetAttributeAsInteger(u"d", 0); }));
    EXPECT_EQ(r.GetAttributeAsInt64(u"big", 0), 9999999999);
    EXPECT_EQ(r.GetAttributeAsHex64(u"hex", 0), 0xFF00FF80);
    EXPECT_TRUE(RaisesConversion([&] { r.GetAttributeAsHex64(u"d", 0); }));
    EXPECT_EQ(r.GetAttributeAsCoordinate(u"missing", 17), 17);
    EXPECT_TRUE(r.GetAttributeAsNullableCoordinate(u"empty").IsNull());

    const TXlsCellRange zero = r.GetAttributeAsRange(u"r", false);
    EXPECT_EQ(zero, TXlsCellRange::Create(0, 0, 1, 1));
    EXPECT_EQ(r.GetAttributeAsRange(u"r", true), TXlsCellRange::Create(1, 1, 2, 2));
    EXPECT_TRUE(r.GetAttributeAsRange(u"missing", false).IsNull());
    const auto list = r.GetAttributeAsRangeList(u"list", false);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], TXlsCellRange::Create(2, 2, 2, 2));
    EXPECT_TRUE(r.GetAttributeAsRangeList(u"missing", false).empty());
    // The A1 range parser reports the text it cannot take.
    EXPECT_NE(CoreCode([&] { r.GetAttributeAsRange(u"sq", false); }), -1);

    TCellAddress a = TCellAddress::Create(9, 9);
    r.GetAttributeAsCellAddress(u"missing", a);
    EXPECT_EQ(a.Row, 9);
    r.GetAttributeAsCellAddress(u"cell", a);
    EXPECT_EQ(a.Row, 4);
    EXPECT_EQ(a.Col, 3);
    EXPECT_EQ(CoreCode([&] { r.GetAttributeAsCellAddress(u"d", a); }), 26);
}

// While unusable values are collected every getter gives its default for a value that does not
// read as its type, and the scope reports each element and attribute once when it ends; without
// a scope the same values raise as before.
TEST(OpenXmlReaderTypedAttributes, UnusableValuesReadAsDefaults) {
    TElement t("b=\"-7\" i=\"150%\" d=\"#REF!\" h=\"xyz\" r=\"A0\" n=\"\" ok=\"12\"");
    TOpenXmlReader& r = *t.Reader;
    EXPECT_EQ(CoreCode([&] { r.GetAttributeAsBoolean(u"b", false); }), 1);
    EXPECT_TRUE(RaisesConversion([&] { r.GetAttributeAsInteger(u"i", 0); }));
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(info.Message()); };
    {
        TUnusableValuesScope scope(r, u"book.xlsx");
        {
            TUnusableValuesScope inner(r, u"inner.xlsx");  // leaves its values to the outer scope
            EXPECT_TRUE(r.GetAttributeAsBoolean(u"b", true));
            EXPECT_FALSE(r.GetAttributeAsBoolean(u"b", false));
        }
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(r.GetAttributeAsInteger(u"i", 5), 5);
        EXPECT_EQ(r.GetAttributeAsDouble(u"d", 2.5), 2.5);
        EXPECT_EQ(r.GetAttributeAsHex64(u"h", -1), -1);
        EXPECT_FALSE(r.GetAttributeAsNullableInt32(u"i").HasValue());
        EXPECT_TRUE(r.GetAttributeAsRange(u"r", true).IsNull());
        EXPECT_EQ(r.GetAttributeAsInteger(u"n", 3), 3);  // empty reads as absent, and is no unusable value
        EXPECT_EQ(r.GetAttributeAsInteger(u"ok", 3), 12);
    }
    TabuloTrace::OnError = nullptr;
    EXPECT_EQ(r.UnusableValues(), nullptr);
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(U8(reports[0]), "2 values of <e b> cannot be read as the attribute's type and read as their default "
                              "(first \"-7\" at line 1, column 1) (book.xlsx)");
    EXPECT_EQ(CoreCode([&] { r.GetAttributeAsBoolean(u"b", false); }), 1);
}

// A boolean attribute written empty holds no boolean word: it reads as the attribute left out, and
// unlike an empty number it is told, since a flag the writer set may be what the file lost. The
// words themselves are one rule for every reader, UTF-16 or UTF-8.
TEST(OpenXmlReaderTypedAttributes, AnEmptyBooleanIsTold) {
    TElement t("flag=\"\" other=\"\" n=\"\" on=\"true\"");
    TOpenXmlReader& r = *t.Reader;
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(info.Message()); };
    EXPECT_TRUE(r.GetAttributeAsBoolean(u"flag", true));
    EXPECT_TRUE(r.GetAttributeAsNullableBoolean(u"other").IsNull());
    EXPECT_EQ(r.GetAttributeAsInteger(u"n", 3), 3);
    EXPECT_TRUE(r.GetAttributeAsBoolean(u"on", false));
    EXPECT_FALSE(r.GetAttributeAsBoolean(u"missing", false));
    r.ReportUnusableValues();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(U8(reports[0]).substr(0, 20), "1 value of <e flag> ");
    EXPECT_EQ(U8(reports[1]).substr(0, 21), "1 value of <e other> ");
    TabuloTrace::OnError = nullptr;

    const struct {
        std::string_view Text;
        int32_t Word;
    } words[] = {{"1", 1}, {"true", 1}, {"on", 1}, {"0", 0}, {"false", 0}, {"off", 0},
                 {"", -1}, {"True", -1}, {"yes", -1}, {"1 ", -1}, {"of", -1}};
    for (const auto& w : words) {
        EXPECT_EQ(BooleanWord(w.Text), w.Word) << w.Text;
        EXPECT_EQ(BooleanWord(std::u16string_view(U16(std::string(w.Text)))), w.Word) << w.Text;
    }
}

// A keyword attribute: each keyword gives its code, absent and empty give the absent code, and a
// keyword the list lacks gives it too and is noted, in the values being collected or else in the
// reader's own notes, which ReportUnusableValues tells once per element and attribute with the
// count and the first place; nothing raises.
TEST(OpenXmlReaderTypedAttributes, KeywordsTheListLacksAreTold) {
    TElement t("a=\"frozen\" b=\"\" c=\"#REF!\" d=\"150%\"");
    TOpenXmlReader& r = *t.Reader;
    const auto keyword = [&](const char16_t* name) {
        return r.GetAttributeAsKeyword(name, {u"split", u"frozen", u"frozenSplit"}, 1, -1);
    };
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(info.Message()); };
    const struct {
        const char16_t* Name;
        int32_t Code;
    } cases[] = {{u"a", 2}, {u"b", -1}, {u"missing", -1}, {u"c", -1}, {u"c", -1}, {u"d", -1}};
    for (const auto& c : cases) EXPECT_EQ(keyword(c.Name), c.Code) << U8(c.Name);
    EXPECT_TRUE(reports.empty());  // told when the reader is asked to
    r.ReportUnusableValues();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(U8(reports[0]), "2 values of <e c> are not one of the attribute's values and read as their default "
                              "(first \"#REF!\" at line 1, column 1)");
    EXPECT_EQ(U8(reports[1]).substr(0, 14), "1 value of <e ");
    r.ReportUnusableValues();  // told once
    EXPECT_EQ(reports.size(), 2u);
    {
        TUnusableValuesScope scope(r, u"book.xlsx");
        EXPECT_EQ(keyword(u"d"), -1);
    }
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NE(U8(reports[2]).find("(book.xlsx)"), std::string::npos);
    r.ReportUnusableValues();
    EXPECT_EQ(reports.size(), 3u);
    TabuloTrace::OnError = nullptr;
}
