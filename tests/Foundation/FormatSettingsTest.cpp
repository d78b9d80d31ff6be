/*
 * Verifies the culture data used to read and write dates, numbers and currency. It covers the
 * fixed invariant settings, the machine settings that follow process-wide state, and cultures
 * created by name, which a scope object can make current for a block. One test changes the
 * process-wide settings and must put them back, because the other tests share the process.
 */
#include <gtest/gtest.h>

#include "Platform/Text/Culture.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/NumberText.h"
#include "common/TestUtil.h"

using namespace tabulo;

TEST(FormatSettings, InvariantCulture) {
    const TTabuloFormatSettings& inv = TTabuloFormatSettings::Invariant();
    const TFormatSettings& fs = inv.Settings();
    EXPECT_EQ(inv.LocaleName(), u"");
    EXPECT_EQ(fs.CurrencyString, u"$");
    EXPECT_EQ(fs.CurrencyFormat, 0);
    EXPECT_EQ(fs.CurrencyDecimals, 2);
    EXPECT_EQ(fs.DateSeparator, u'/');
    EXPECT_EQ(fs.TimeSeparator, u':');
    EXPECT_EQ(fs.ListSeparator, u',');
    EXPECT_EQ(fs.ShortDateFormat, u"M/d/yyyy");
    EXPECT_EQ(fs.LongDateFormat, u"dddd, MMMM dd, yyyy");
    EXPECT_EQ(fs.TimeAMString, u"AM");
    EXPECT_EQ(fs.TimePMString, u"PM");
    EXPECT_EQ(fs.ShortTimeFormat, u"h:mm AMPM");
    EXPECT_EQ(fs.LongTimeFormat, u"h:mm:ss AMPM");
    EXPECT_EQ(fs.ThousandSeparator, u',');
    EXPECT_EQ(fs.DecimalSeparator, u'.');
    EXPECT_EQ(fs.TwoDigitYearCenturyWindow, 50);
    EXPECT_EQ(fs.NegCurrFormat, 0);
    // Month and day arrays count from zero, so index 8 is September and day 0 is Sunday.
    EXPECT_EQ(fs.LongMonthNames[8], u"September");
    EXPECT_EQ(fs.ShortDayNames[0], u"Sun");
    // Addresses are compared, not contents: 0 and 2 both lead to the one shared invariant object.
    EXPECT_EQ(&TTabuloFormatSettings::FromCulture(0), &inv);
    EXPECT_EQ(&TTabuloFormatSettings::FromCulture(2), &inv);
}

TEST(FormatSettings, MachineCultureFallsBackToEnUs) {
    // The tests run under LC_ALL=C.UTF-8, which names no culture.
    const TTabuloFormatSettings& m = TTabuloFormatSettings::Machine();
    EXPECT_EQ(m.LocaleName(), u"en-US");
    EXPECT_EQ(m.LCID(), 0x409);
    // With no culture scope active, the current settings are the machine's own object.
    EXPECT_EQ(&TTabuloFormatSettings::Current(), &m);
    EXPECT_EQ(&TTabuloFormatSettings::FromCulture(1), &m);
    const TFormatSettings& fs = m.Settings();
    EXPECT_EQ(fs.DecimalSeparator, u'.');
    EXPECT_EQ(fs.ThousandSeparator, u',');
    EXPECT_EQ(fs.ShortDateFormat, u"M/d/yyyy");
    EXPECT_EQ(fs.ShortTimeFormat, u"h:mm AMPM");
    EXPECT_EQ(fs.LongTimeFormat, u"h:mm:ss AMPM");
    EXPECT_EQ(fs.LongDateFormat, u"dddd, MMMM d, yyyy");
    EXPECT_EQ(fs.CurrencyString, u"$");
    EXPECT_EQ(fs.LongMonthNames[0], u"January");
    EXPECT_EQ(fs.LongDayNames[6], u"Saturday");
    // The machine culture reads the process-wide settings, so changes to them are seen.
    char16_t saved = ProcessFormatSettings().ListSeparator;
    ProcessFormatSettings().ListSeparator = u'|';
    EXPECT_EQ(m.Settings().ListSeparator, u'|');
    ProcessFormatSettings().ListSeparator = saved;
}

TEST(FormatSettings, NamedCulturesAndOverrides) {
    auto de = TTabuloFormatSettings::Create(u"de-DE");
    // ASSERT stops the test here, since a failed Create gives a null result and the lines below
    // dereference it.
    ASSERT_TRUE(de);
    EXPECT_EQ(de->LocaleName(), u"de-DE");
    EXPECT_EQ(de->LCID(), 0x407);
    const TFormatSettings& fs = de->Settings();
    EXPECT_EQ(fs.DecimalSeparator, u',');
    EXPECT_EQ(fs.ThousandSeparator, u'.');
    EXPECT_EQ(fs.ListSeparator, u';');
    EXPECT_EQ(fs.DateSeparator, u'.');
    EXPECT_EQ(fs.ShortDateFormat, u"dd.MM.yyyy");
    EXPECT_EQ(fs.ShortTimeFormat, u"HH:mm");
    EXPECT_EQ(fs.CurrencyString, u"\u20AC");
    EXPECT_EQ(fs.CurrencyFormat, 3);
    EXPECT_EQ(fs.NegCurrFormat, 8);
    EXPECT_EQ(fs.LongMonthNames[2], u"M\u00E4rz");
    // An unknown culture and a malformed name both give null instead of raising.
    EXPECT_FALSE(TTabuloFormatSettings::Create(u"xx-YY"));
    EXPECT_FALSE(TTabuloFormatSettings::Create(u"not a name"));
    {
        // The scope refers to the settings owned by "de", which is declared outside the block and
        // so outlives it.
        TCultureScope scope(*de);
        EXPECT_EQ(&TTabuloFormatSettings::Current(), de.get());
        // Culture number 1 follows the active scope, so the German comma appears, while 0 keeps
        // the invariant point even inside the scope.
        EXPECT_EQ(DoubleToRoundTripString(1, 1.5), u"1,5");
        EXPECT_EQ(DoubleToRoundTripString(0, 1.5), u"1.5");
        EXPECT_EQ(ParseDouble(u"2,5", 1), 2.5);
        EXPECT_EQ(GetCurrentFormatSettings().DecimalSeparator, u',');
    }
    // Leaving the block ended the scope, and the decimal point is back without an explicit reset.
    EXPECT_EQ(GetCurrentFormatSettings().DecimalSeparator, u'.');
    // An underscore is accepted in place of the hyphen in a culture name.
    auto ja = TTabuloFormatSettings::Create(u"ja_JP");
    ASSERT_TRUE(ja);
    EXPECT_EQ(ja->Settings().CurrencyDecimals, 0);
    EXPECT_EQ(ja->Settings().ShortDateFormat, u"yyyy/MM/dd");
}

TEST(Culture, Lcids) {
    EXPECT_EQ(TCulture::NameFromLCID(0x407), u"de-DE");
    EXPECT_EQ(TCulture::NameFromLCID(0x409), u"en-US");
    EXPECT_EQ(TCulture::NameFromLCID(0), u"");
    // Identifiers without a known culture give an empty name, not an error.
    EXPECT_EQ(TCulture::NameFromLCID(0x7FFF), u"");
    EXPECT_EQ(TCulture::LCIDFromName(u"fr-FR"), 0x40C);
}
