// The value records of the workbook interface: named ranges, header/footer texts, the password
// state built from the protection object.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Model/NamedRange.h"
#include "Source/XlsAdapter/WorkbookFile/Protection.h"

using namespace tabulo;

// Covers the limits of the check: 254 characters pass and 255 fail, and text that reads as a cell
// reference (A1, R1C1, R2C) is refused while A1B, which is no reference, passes.
TEST(NamedRangeValues, ValidNames) {
    struct TCase {
        std::u16string Text;
        bool Valid;
    } cases[] = {
        {u"Rate", true},      {u"_total.2024", true}, {u"My_Name.x1", true}, {u"\\back", true},
        {u"1st", false},      {u".dot", false},       {u"$x", false},        {u"has space", false},
        {u"A1", false},       {u"XFD1048576", false}, {u"R1C1", false},      {u"R2C", false},
        {u"", false},         {u"a{b", false},        {u"a\u00ABb", false},  {u"A1B", true},
        {u"\u061Fq", false},  {std::u16string(254, u'x'), true},           {std::u16string(255, u'x'), false},
    };
    for (const auto& c : cases) {
        // Starts as true so that the check below proves the call writes the flag itself, for
        // refused names as well as accepted ones.
        bool builtIn = true;
        EXPECT_EQ(TXlsNamedRange::IsValidName(c.Text, builtIn), c.Valid) << std::string(c.Text.begin(), c.Text.end());
        EXPECT_FALSE(builtIn);
    }
    bool builtIn = false;
    // A lone control character is accepted here because code 6 is the stored form of a built-in
    // name.
    EXPECT_TRUE(TXlsNamedRange::IsValidName(std::u16string(1, char16_t(6)), builtIn));
    EXPECT_TRUE(builtIn);
}

TEST(NamedRangeValues, BuiltInNames) {
    EXPECT_EQ(TXlsNamedRange::TextFromInternalName(std::u16string(1, char16_t(6))), u"_xlnm.Print_Area");
    EXPECT_EQ(TXlsNamedRange::TextFromInternalName(std::u16string(1, char16_t(13))), u"_xlnm._FilterDatabase");
    EXPECT_EQ(TXlsNamedRange::TextFromInternalName(u"Print_Area"), u"Print_Area");
    bool builtIn = false;
    EXPECT_EQ(TXlsNamedRange::InternalNameFromText(u"_xlnm.Print_Titles", builtIn), std::u16string(1, char16_t(7)));
    EXPECT_TRUE(builtIn);
    // The prefix and name are matched by exact case, so this spelling comes back unchanged, and
    // the flag left true by the call above must be reset.
    EXPECT_EQ(TXlsNamedRange::InternalNameFromText(u"_XLNM.print_area", builtIn), u"_XLNM.print_area");
    EXPECT_FALSE(builtIn);
}

TEST(NamedRangeValues, CreateAndConvert) {
    TXlsNamedRange r(u"Data", 2, 3, 4, 5, 6, 0x08);
    EXPECT_TRUE(r.IsProcedure());
    EXPECT_EQ(r.NameSheetIndex, 0);
    // Only the cell coordinates shift: top 3 becomes 2 and right 6 becomes 5, while the sheet
    // index stays 2.
    TXlsNamedRange z = r.ToZeroBased();
    EXPECT_EQ(z.Top, 2);
    EXPECT_EQ(z.Right, 5);
    EXPECT_EQ(z.SheetIndex, 2);
    TXlsNamedRange f = TXlsNamedRange::CreateFromFormula(u"F", 3, 0, u"=Sheet1!$A$1");
    EXPECT_EQ(f.SheetIndex, 1);
    EXPECT_EQ(f.Bottom, 1);
    // The sheet the name belongs to comes from the argument and is independent of the sheet its
    // range lies on, which is 1 here.
    EXPECT_EQ(f.NameSheetIndex, 3);
    EXPECT_FALSE(f.IsEmpty());
    f.Clear();
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_TRUE(f == TXlsNamedRange());
}

TEST(HeaderAndFooterValues, DefaultTextTurnsVariantsOff) {
    THeaderAndFooter h;
    h.DifferentFirst = h.DifferentOddEven = true;
    h.SetDefaultHeader(u"&CTitle");
    EXPECT_FALSE(h.DifferentFirst);
    EXPECT_FALSE(h.DifferentOddEven);
    // Set again because the header call has already cleared it; the footer call must clear it on
    // its own.
    h.DifferentFirst = true;
    h.SetDefaultFooter(u"&P");
    EXPECT_FALSE(h.DifferentFirst);
    EXPECT_EQ(h.DefaultHeader, u"&CTitle");
    h.Clear();
    EXPECT_TRUE(h.DefaultFooter.empty());
}

TEST(ProtectionPasswordState, EventReplacesThePasswordEvenWithEmpty) {
    TProtection p(nullptr);
    p.SetOpenPassword(u"stored");
    auto noEvent = p.CreateEncryptionData();
    EXPECT_EQ(noEvent->Password(), u"stored");
    EXPECT_FALSE(noEvent->HasPasswordEvent());

    int calls = 0;
    // A non-empty start value tells a handler that received an empty password from one that never
    // ran.
    std::u16string seen = u"unset";
    p.OnPassword = [&](TOnPasswordEventArgs& a) {
        ++calls;
        seen = a.Password;
    };
    auto data = p.CreateEncryptionData();
    ASSERT_TRUE(data->HasPasswordEvent());
    std::u16string pw = data->Password();
    // The text goes in as "stored" and is overwritten in place with whatever the handler leaves in
    // its arguments.
    data->FirePasswordEvent(pw);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, u"") << "the handler starts from an empty password";
    EXPECT_EQ(pw, u"") << "an empty answer replaces the stored password";

    p.OnPassword = [](TOnPasswordEventArgs& a) { a.Password = u"answer"; };
    auto data2 = p.CreateEncryptionData();
    pw = data2->Password();
    data2->FirePasswordEvent(pw);
    EXPECT_EQ(pw, u"answer");
}
