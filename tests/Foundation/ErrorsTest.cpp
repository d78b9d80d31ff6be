#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "common/TestUtil.h"

using namespace tabulo;

TEST(StringFormat, Placeholders) {
    struct Case {
        std::u16string format;
        std::vector<TMessageArg> args;
        int argsHigh;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"{0:X}", {TMessageArg(255)}, 0, u"FF"},
        {u"{0:X2}", {TMessageArg(10)}, 0, u"0A"},
        {u"{0:x4}", {TMessageArg(255)}, 0, u"00ff"},
        {u"{0:X}", {TMessageArg(-1)}, 0, u"FFFFFFFF"},
        {u"a{}b", {TMessageArg(7)}, 0, u"a7b"},
        {u"{:X}", {TMessageArg(171)}, 0, u"AB"},
        {u"a{{0}", {TMessageArg(u"z")}, 0, u"az"},
        {u"{1}", {TMessageArg(1)}, 0, u"1}"},
        {u"{x}", {TMessageArg(1)}, 0, u"x}"},
        {u"{9}", {TMessageArg(1), TMessageArg(2)}, 1, u"9}"},
        {u"end{", {TMessageArg(1)}, 0, u"end"},
        {u"}{0}", {TMessageArg(true)}, 0, u"}TRUE"},
        {u"{0}{1}", {TMessageArg(false), TMessageArg(int64_t(1) << 40)}, 1, u"FALSE1099511627776"},
        {u"{0:X", {TMessageArg(1)}, 0, u"0:X"},
        {u"{0}", {TMessageArg(1)}, -1, u"0}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringFormat(c.format, c.args, c.argsHigh), c.expected) << test::U8(c.format);
}

TEST(Messages, RaiseCarriesCodeAndText) {
    try {
        XlsMessages::RaiseError(3, {255});
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 3);
        EXPECT_EQ(e.Message(), u"Record with ID 0xFF is invalid");
    }
    try {
        TbuMessages::RaiseError(3);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 3);
        EXPECT_EQ(e.Message(), u"Invalid row index: \"{0}\"");
    }
    EXPECT_THROW(XlsMessages::RaiseInvalidRecords(), ETabuloXlsAdapterException);
}

TEST(Messages, FormulaErrorTexts) {
    EXPECT_EQ(TFormulaMessages::ErrorCodeText(99), u"#N/A");
    EXPECT_EQ(TFormulaMessages::ErrorCodeText(1), u"");
    EXPECT_EQ(TFormulaMessages::ErrorCodeText(7), u"#DIV/0!");
    EXPECT_EQ(TFormulaMessages::ParseErrorCode(u"#n/a", false), 42);
    EXPECT_EQ(TFormulaMessages::ParseErrorCode(u"#REF!", false), 23);
    try {
        TFormulaMessages::ParseErrorCode(u"#n/a", true);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 105);
    }
    EXPECT_EQ(GetParamName(29), u"");
    EXPECT_EQ(TFormulaMessages::TokenText(8), u" ");
    EXPECT_THROW(TFormulaMessages::TokenText(39), ERangeError);
}
