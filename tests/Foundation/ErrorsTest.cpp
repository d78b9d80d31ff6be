/*
 * Checks how message texts are formatted and how they reach the caller as exceptions. StringFormat
 * is tested alone first, then the adapter and core message tables that fill their placeholders in
 * the same style, then the formula error texts and range checks. Errors are raised by number or by
 * enumeration name, and both routes must give the same class, code and text. The limits of the
 * tables are pinned too, so adding a message means updating the numbers here.
 */
#include <gtest/gtest.h>

#include <utility>

#include "Source/Core/Foundation/Errors.h"
#include "common/TestUtil.h"

using namespace tabulo;

TEST(StringFormat, Placeholders) {
    struct Case {
        std::u16string format;
        std::vector<TMessageArg> args;
        // Index of the last usable argument, not a count: 0 for one argument and -1 for none.
        int argsHigh;
        std::u16string expected;
    };
    // A brace that does not start a usable placeholder is dropped and the text after it stays. So
    // "{1}" with argsHigh 0 gives "1}", and in "a{{0}" the first brace vanishes while the second
    // opens {0}, giving "az". X and x select upper or lower case hexadecimal, a following digit
    // pads with zeros, and -1 prints as 32 bits.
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
    // The format string is attached to the failure text, since the rows have no names of their
    // own.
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
        // Without arguments the text is left as stored, so "{0}" remains in the message.
        // StringFormat called with argsHigh -1 would have dropped the opening brace.
        TbuMessages::RaiseError(3);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 3);
        EXPECT_EQ(e.Message(), u"Invalid row index: \"{0}\"");
    }
    EXPECT_THROW(XlsMessages::RaiseInvalidRecords(), ETabuloXlsAdapterException);
}

// A raise by name is the raise by its number: same class, code and text.
TEST(Messages, NamedCodesRaiseAsTheirNumbers) {
    // Turns a raise into a comparable pair of code and text. An exception of another class is not
    // caught here and fails the test.
    auto adapter = [](auto raise) -> std::pair<int32_t, std::u16string> {
        try {
            raise();
        } catch (const ETabuloXlsAdapterException& e) {
            return {e.ErrorCode(), e.Message()};
        }
        // Reached when nothing was raised; -1 differs from the codes expected below.
        return {-1, u""};
    };
    auto core = [](auto raise) -> std::pair<int32_t, std::u16string> {
        try {
            raise();
        } catch (const ETabuloCoreException& e) {
            return {e.ErrorCode(), e.Message()};
        }
        return {-1, u""};
    };
    EXPECT_EQ(adapter([] { XlsMessages::RaiseError(TXlsErr::InvalidFile); }),
              std::make_pair(int32_t{4}, std::u16string(u"Error reading Excel records. File invalid")));
    // Code 4 was pinned just above, so this equality cannot come from two calls that both failed
    // to raise.
    EXPECT_EQ(adapter([] { XlsMessages::RaiseInvalidRecords(); }),
              adapter([] { XlsMessages::RaiseError(TXlsErr::InvalidFile); }));
    EXPECT_EQ(adapter([] { XlsMessages::RaiseError(TXlsErr::InvalidRecordId, {255}); }),
              adapter([] { XlsMessages::RaiseError(3, {255}); }));
    EXPECT_EQ(adapter([] { XlsMessages::RaiseError(TXlsErr::TooManyRows, {int32_t{70000}, int32_t{65536}}); }),
              std::make_pair(int32_t{49},
                             std::u16string(u"Too many rows (70000): The maximum number of rows supported by this "
                                            u"file format is 65536.")));
    EXPECT_EQ(core([] { TbuMessages::RaiseError(TTbuErr::InvalidRowIndex); }),
              core([] { TbuMessages::RaiseError(3); }));
    EXPECT_EQ(core([] { TbuMessages::RaiseError(TTbuErr::SheetNotFound, {u"Data"}); }),
              std::make_pair(int32_t{9}, std::u16string(u"Sheet does not exist: \"Data\"")));
    // A last argument index of -1 asks for the plain text, with nothing to fill in.
    EXPECT_EQ(XlsMessages::FormatMessage(TXlsErr::SheetNameBase, {}, -1), u"Sheet");
    EXPECT_EQ(TbuMessages::FormatMessage(TTbuErr::InternalError, {}, -1), u"Tabulo: Internal Error.");
    // The last name of each enumeration is the last entry of its table.
    EXPECT_EQ(static_cast<int32_t>(TTbuErr::ChartOnlyInWorksheets), 208);
    // These two values go with the range checks in TablesAndTheirFormatting, where 107 and 209 are
    // the first numbers rejected. A new last name means changing both places.
    EXPECT_EQ(static_cast<int32_t>(TXlsErr::AxisIdTooBig), 106);
}

TEST(Messages, FormulaErrorTexts) {
    // An unknown code such as 99 falls back to "#N/A", whereas code 1 yields an empty text.
    EXPECT_EQ(TFormulaMessages::ErrorCodeText(99), u"#N/A");
    EXPECT_EQ(TFormulaMessages::ErrorCodeText(1), u"");
    EXPECT_EQ(TFormulaMessages::ErrorCodeText(7), u"#DIV/0!");
    EXPECT_EQ(TFormulaMessages::ParseErrorCode(u"#n/a", false), 42);
    EXPECT_EQ(TFormulaMessages::ParseErrorCode(u"#REF!", false), 23);
    try {
        // The flag decides how lower case is treated: with false "#n/a" gives 42, with true the
        // same text raises core error 105.
        TFormulaMessages::ParseErrorCode(u"#n/a", true);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 105);
    }
    EXPECT_EQ(GetParamName(29), u"");
    EXPECT_EQ(TFormulaMessages::TokenText(8), u" ");
    EXPECT_THROW(TFormulaMessages::TokenText(39), ERangeError);
}

TEST(Messages, TablesAndTheirFormatting) {
    // Each table ends where its numbering ends.
    EXPECT_EQ(TbuMessages::FormatMessage(208, {}, -1).empty(), false);
    EXPECT_THROW(TbuMessages::FormatMessage(209, {}, -1), ERangeError);
    EXPECT_EQ(XlsMessages::FormatMessage(106, {}, -1).empty(), false);
    EXPECT_THROW(XlsMessages::FormatMessage(107, {}, -1), ERangeError);
    EXPECT_EQ(TbuMessages::GetTbuMessageText(3), u"PM");
    EXPECT_THROW(TbuMessages::GetTbuMessageText(4), ERangeError);
    EXPECT_EQ(TbuMessages::GetCondFmtErrorText(13),
              u"The number of colors in the color scale must be the same as the number of values.");
    try {
        TbuMessages::RaiseCondFmtError(2);
        // Handlers are tried in order, so an exception of the core class is stopped by the first
        // one and reported before the general handler can accept it.
        FAIL();
    } catch (const ETabuloCoreException&) {
        FAIL() << "raised without a code";
    } catch (const ETabuloException& e) {
        EXPECT_EQ(e.Message(), u"There are no rules.");
    }
    // "{{" is no escape: both braces drop out.
    const TMessageArg formula[] = {TMessageArg(u"x")};
    EXPECT_EQ(TbuMessages::FormatMessage(21, formula, 0), u"Formula must start with \"=\" or \"=\": \"x\"'");
    // Adapter 8 names the cell and the token, as two hexadecimal digits.
    const TMessageArg token[] = {TMessageArg(10), TMessageArg(3), TMessageArg(0x41)};
    // The last argument is again the highest index, 2 for three values. The value 0x41 is 65 and
    // prints as 41.
    EXPECT_EQ(XlsMessages::FormatMessage(8, token, 2),
              u"Formula at Row 10, column 3  is not supported. Token Id: 0x41");
    try {
        // Value 7 is tested against the range 1 to 5; the final argument selects the parameter
        // name shown in the message, here "Index".
        CheckRange(7, 1, 5, 23);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 5);
        EXPECT_EQ(e.Message(), u"Invalid value for parameter \"Index\": 7 is not on the range 1 - 5");
    }
    try {
        // The upper limit 0 lies below the lower limit 1, so no value could fit. That case has its
        // own code, 6 instead of 5.
        CheckRange(1, 1, 0, 0);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 6);
    }
    // Currency arguments are integers scaled by 10000: -15000 is -1.5 and 12345 is 1.2345, with
    // trailing zeros left out.
    EXPECT_EQ(StringFormat(u"{0}|{1}", {TMessageArg::Currency(-15000), TMessageArg::Currency(12345)}), u"-1.5|1.2345");
    EXPECT_EQ(StringFormat(u"{0}", {TMessageArg::ClassName(u"TXlsFile")}), u"TXlsFile");
}
