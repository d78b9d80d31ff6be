// Shape option lists: names and kinds of the escher properties, packed booleans, 16.16 values,
// the views of a 32-bit number, texts, hyperlinks, clones and equality; and the hyperlink values
// of shapes and text runs.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Drawing/DrawingHyperlink.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Model/HyperLinks.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using test::U8;

// The rows probe the edges of the known ids. An id outside them, such as 140, 960, 1552 or -1,
// gives an empty name and the kind Other instead of raising; id 0 is the exception that has a name
// and still counts as Other.
TEST(ShapeOptions, NamesAndKinds) {
    EXPECT_EQ(ShapeOptionNameCount(), 302);
    struct Case {
        TShapeOption Id;
        const char* Name;
        TShapeOptionType Kind;
    };
    const Case cases[] = {
        {0, "None", TShapeOptionType::Other},
        {4, "Rotation", TShapeOptionType::FixedPoint},
        {127, "fLockAgainstGrouping", TShapeOptionType::Boolean},
        {138, "hspNext", TShapeOptionType::UnsignedInteger},
        {139, "txdir", TShapeOptionType::SignedInteger},
        {140, "", TShapeOptionType::Other},
        {260, "pib", TShapeOptionType::Image},
        {263, "pictureTransparent", TShapeOptionType::UnsignedInteger},
        {325, "pVertices", TShapeOptionType::ByteArray},
        {461, "lineStyle", TShapeOptionType::UnsignedInteger},
        {896, "wzName", TShapeOptionType::String},
        {898, "pihlShape", TShapeOptionType::Hyperlink},
        {944, "fLayoutInCell", TShapeOptionType::Boolean},
        {959, "fPrint", TShapeOptionType::Boolean},
        {960, "", TShapeOptionType::Other},
        {1551, "lineBottomDashStyle", TShapeOptionType::ByteArray},
        {1552, "", TShapeOptionType::Other},
        {-1, "", TShapeOptionType::Other},
    };
    for (const auto& c : cases) {
        // The id streamed after each check names the failing row, as all rows share these two
        // lines.
        EXPECT_EQ(U8(ShapeOptionName(c.Id)), c.Name) << c.Id;
        EXPECT_EQ(GetShapeOptionType(c.Id), c.Kind) << c.Id;
    }
}

// A boolean option has no entry of its own: it is one bit in the number stored under its group's
// id.
TEST(ShapeOptions, BooleanGroups) {
    struct Case {
        TShapeOption Option, Group;
        int32_t Bit;
    };
    // The bit is the group's id less the option's: 959 - 944 = 15, 447 - 443 = 4. Option 4 is no
    // boolean and comes back as its own group with bit 0.
    const Case cases[] = {{959, 959, 0}, {958, 959, 1}, {944, 959, 15}, {119, 127, 8}, {127, 127, 0},
                          {443, 447, 4}, {4, 4, 0}};
    for (const auto& c : cases) EXPECT_EQ(TShapeOptionList::BoolGroup(c.Option), std::make_pair(c.Group, c.Bit));

    TShapeOptionList list;
    list.SetBool(958, true);
    EXPECT_EQ(list.Keys(), std::vector<TShapeOption>{959});
    // Option 958 is bit 1: its value is 0x2 and its use flag, 16 bits higher, is 0x20000. Only the
    // group's key 959 appears in the list.
    EXPECT_EQ(list.GetInt64(959, 0), 0x20002);
    EXPECT_TRUE(list.GetBool(958, false));
    // The use flag of bit 15 is clear: the default answers.
    EXPECT_TRUE(list.GetBool(944, true));
    EXPECT_FALSE(list.GetBool(944, false));
    // Setting false clears the value bit but keeps the use flag, so the list holds an explicit
    // false that wins over a default of true.
    list.SetBool(958, false);
    EXPECT_EQ(list.GetInt64(959, 0), 0x20000);
    EXPECT_FALSE(list.GetBool(958, true));
    list.SetBoolChecked(944, true);
    // Bit 15 adds 0x8000 and its use flag 0x80000000 while the 0x20000 of option 958 stays. The
    // 64-bit number stays positive although bit 31 is set.
    EXPECT_EQ(list.GetInt64(959, 0), 0x80008000 | 0x20000);
}

TEST(ShapeOptions, NumbersAndTheirViews) {
    struct FixedCase {
        double Value;
        int64_t Stored;
    };
    // Stored is Value times 65536: 1.5 gives 98304 and -0.25 gives -16384. The values are exact in
    // binary, so the way back can be compared without a tolerance.
    const FixedCase fixed[] = {{1.5, 98304}, {-1.5, -98304}, {0.25, 16384}, {-0.25, -16384}, {90, 90 * 65536}};
    for (const auto& c : fixed) {
        TShapeOptionList list;
        list.SetFixed(4, c.Value, 0);
        EXPECT_EQ(list.GetInt64(4, 0), c.Stored) << c.Value;
        // The default 7 is none of the values, so an option that was not stored would show here.
        EXPECT_EQ(list.GetFixed(4, 7), c.Value);
    }

    TShapeOptionList list;
    list.SetValue(129, TShapeOptionValue(int64_t{0xFFFFFFFF}));
    // One stored number, four views: the raw 64 bits, the low 32 as signed and as unsigned, and
    // the signed 32 widened again to 64 bits, which turns 0xFFFFFFFF into -1.
    EXPECT_EQ(list.GetInt64(129, 0), 4294967295);
    EXPECT_EQ(list.GetInt32(129, 0), -1);
    EXPECT_EQ(list.GetUInt32(129, 0), 4294967295u);
    EXPECT_EQ(list.GetInt64Signed32(129, 0), -1);
    // Defaults of absent options: sign-extended for the signed view, zero-extended for the other.
    EXPECT_EQ(list.GetInt32(130, -5), -5);
    EXPECT_EQ(list.GetUInt32(130, 0xFFFFFFF0u), 0xFFFFFFF0u);

    // A value equal to the default removes what was stored.
    list.SetInt64(129, 0, 0);
    list.SetFixed(4, 2, 0);
    list.SetFixed(4, 0, 0);
    // Texts and byte arrays take no default here: an empty one is what removes the entry.
    list.SetString(896, u"x");
    list.SetString(896, u"");
    list.SetBytes(325, {1, 2}, false);
    list.SetBytes(325, {}, false);
    EXPECT_EQ(list.Count(), 0);

    // SetNumber encodes by the option's kind. Option 4 is fixed point, so 2.5 becomes 2 * 65536 +
    // 32768; the other two are kept as whole numbers, and -3.7 is cut towards zero to -3, not
    // rounded to -4.
    list.SetNumber(4, 2.5);
    list.SetNumber(129, -3.7);
    list.SetNumber(448, 255);
    EXPECT_EQ(list.GetInt64(4, 0), 2 * 65536 + 32768);
    EXPECT_EQ(list.GetInt64(129, 0), -3);
    EXPECT_EQ(list.GetInt64(448, 0), 255);
}

// Each setter gets an option of another kind: 896 is a string, 4 fixed point and 260 an image. The
// check comes before the store, so the list is still empty after all of these calls.
TEST(ShapeOptions, KindCheckedSettersRaise196) {
    TShapeOptionList list;
    EXPECT_EQ(test::RaisedError([&] { list.SetNumber(896, 1); }), "core 196");
    EXPECT_EQ(test::RaisedError([&] { list.SetBoolChecked(4, true); }), "core 196");
    EXPECT_EQ(test::RaisedError([&] { list.SetStringChecked(4, u"x"); }), "core 196");
    EXPECT_EQ(test::RaisedError([&] { list.SetImage(896, {1}); }), "core 196");
    EXPECT_EQ(test::RaisedError([&] { list.SetByteArray(260, {1}); }), "core 196");
    EXPECT_EQ(test::RaisedError([&] { list.SetHyperlinkChecked(896, {}); }), "core 196");
    // This block looks at the message only, which carries the option's name; that the call raises
    // is checked by the first line of the test.
    try {
        list.SetNumber(896, 1);
    } catch (const Exception& e) {
        EXPECT_EQ(U8(e.Message()), "Value type is invalid for ShapeOption \"wzName\".");
    }
    EXPECT_EQ(list.Count(), 0);
    // Values read as another kind raise 192.
    EXPECT_EQ(test::RaisedError([] { (void)TShapeOptionValue().GetNumber(); }), "core 192");
    EXPECT_EQ(test::RaisedError([] { (void)TShapeOptionValue(int64_t{1}).GetHyperLink(); }), "core 192");
}

// The option's id decides how its text is turned into bytes: one byte a character for 0x0C1, UTF-8
// for 0x30C and UTF-16LE for 896, each with a closing NUL that GetString takes off again.
TEST(ShapeOptions, TextsByOption) {
    TShapeOptionList list;
    list.SetString(896, u"Oval 1");
    list.SetString(0x0C1, u"{\\rtf}");
    list.SetString(0x30C, u"<m>\u00e9</m>");
    EXPECT_EQ(list.GetBytes(0x0C1), (std::vector<uint8_t>{'{', '\\', 'r', 't', 'f', '}', 0}));
    // Three bytes for the opening tag, two for the accented letter, four for the closing tag and
    // the NUL make 10; the six characters of option 896 take 12 bytes and a NUL of two.
    EXPECT_EQ(list.GetBytes(0x30C).size(), 10u); // UTF-8, é in two bytes, one NUL
    EXPECT_EQ(list.GetBytes(896).size(), 14u);    // UTF-16LE and a NUL of two bytes
    EXPECT_EQ(U8(list.GetString(896, u"d")), "Oval 1");
    EXPECT_EQ(U8(list.GetString(0x0C1, u"d")), "{\\rtf}");
    EXPECT_EQ(U8(list.GetString(0x30C, u"")), "<m>\u00e9</m>");
    // Several closing NULs all go.
    list.SetValue(897, TShapeOptionValue(std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0, 0, 0, 0, 0}));
    // The ten bytes are five UTF-16 units: a, b and three NULs.
    EXPECT_EQ(U8(list.GetString(897, u"")), "ab");
    // Not a byte array: the default.
    list.SetValue(197, TShapeOptionValue(int64_t{1}));
    // 197 is 0x0C1, the option that held a text above: SetValue replaces it with a number without
    // checking the kind.
    EXPECT_EQ(U8(list.GetString(197, u"dflt")), "dflt");
    list.SetImage(260, {1, 2, 3});
    // GetBytes does not hand out an image's data, and answers as if there were none; the three
    // bytes are reached through the value itself.
    EXPECT_TRUE(list.GetBytes(260).empty());
    EXPECT_EQ(list.GetValue(260).GetBytes().size(), 3u);
}

// Option 898 can hold the body of a sheet's hyperlink record, which the list decodes when it is
// read.
TEST(ShapeOptions, HyperlinksDecodeThroughTheSheetRecords) {
    const THyperLink source = THyperLink::Create(hlUrl, u"http://example.com/", u"", u"", u"top", u"tip");
    const auto record = THLinkRecord::CreateFromHyperLink(TXlsCellRange::Create(0, 0, 0, 0), source);
    TShapeOptionList list;
    list.SetValue(898, TShapeOptionValue(record->GetBodyBytes()));
    const TDrawingHyperlink link = list.GetHyperlink(898, {});
    // The record's text mark becomes the part of the address after the #. The hint of the source
    // does not come through the body, so the tooltip is empty.
    EXPECT_EQ(U8(link.Address), "http://example.com/#top");
    EXPECT_EQ(U8(link.Tooltip), "");
    EXPECT_TRUE(link.History);
    EXPECT_EQ(list.GetValue(898).GetHyperLink(), link);

    // A damaged body gives the default; a stored link wins over the bytes.
    const TDrawingHyperlink fallback = TDrawingHyperlink::Create(u"d", u"", u"", u"", false, false, false);
    TShapeOptionList damaged;
    damaged.SetValue(898, TShapeOptionValue(std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(damaged.GetHyperlink(898, fallback), fallback);
    damaged.SetHyperlinkChecked(898, link);
    EXPECT_EQ(damaged.GetHyperlink(898, fallback), link);
    // Option 897 was never set in this list, so the fallback answers.
    EXPECT_EQ(damaged.GetHyperlink(897, fallback), fallback);
}

TEST(ShapeOptions, ClonesEqualTheirSourceAndHashAlike) {
    TShapeOptionList a;
    a.SetInt64(385, 0xFF, 0);
    a.SetString(896, u"Shape");
    a.SetExtraData(std::vector<uint8_t>{9, 8});
    // This clone is taken before the hyperlink is set below, and must not follow that later
    // change.
    IShapeOptionList b = a.Clone();
    EXPECT_TRUE(a.Equals(*b));
    EXPECT_EQ(a.GetHashCode(), b->GetHashCode());
    EXPECT_EQ(b->GetExtraData(), (std::vector<uint8_t>{9, 8}));

    // The clone keeps the hyperlink Equals compares.
    a.SetHyperlink(TDrawingHyperlink::Create(u"http://a/", u"", u"", u"", false, true, false));
    IShapeOptionList c = a.Clone();
    // Option 896 is held as bytes, and bytes built separately count as different (see below), so a
    // clone has to carry over the very same byte value to be equal to its source.
    EXPECT_TRUE(a.Equals(*c));
    EXPECT_EQ(a.GetHashCode(), c->GetHashCode());
    EXPECT_FALSE(a.Equals(*b));

    // Byte values built separately are different values, whatever their bytes.
    TShapeOptionList d, e;
    d.SetByteArray(325, {1, 2});
    e.SetByteArray(325, {1, 2});
    EXPECT_FALSE(d.Equals(e));
    // Equal numbers in another order are equal lists.
    TShapeOptionList f, g;
    f.SetInt64(4, 1, 0);
    f.SetInt64(5, 2, 0);
    g.SetInt64(5, 2, 0);
    g.SetInt64(4, 1, 0);
    EXPECT_TRUE(f.Equals(g));
    EXPECT_EQ(f.GetHashCode(), g.GetHashCode());
    // Extra data counts in the comparison, even when every option is equal.
    g.SetExtraData(std::vector<uint8_t>{1});
    EXPECT_FALSE(f.Equals(g));
}

TEST(DrawingHyperlink, AddressesAndKinds) {
    struct JoinCase {
        const char16_t *Address, *Place, *Joined;
    };
    const JoinCase joins[] = {{u"http://a/", u"", u"http://a/"},
                              {u"", u"Sheet1!A1", u"#Sheet1!A1"},
                              {u"file:///c:/x.xls", u"B2", u"file:///c:/x.xls#B2"},
                              {u"", u"", u""}};
    // The # is written only when there is a place, so an empty pair stays empty and a place alone
    // begins with it. Each joined text must split into the two parts it was made of.
    for (const auto& c : joins) {
        const std::u16string joined = TDrawingHyperlink::JoinAddress(c.Address, c.Place);
        EXPECT_EQ(joined, c.Joined);
        const auto [address, place] = TDrawingHyperlink::SplitAddress(joined);
        EXPECT_EQ(address, c.Address);
        EXPECT_EQ(place, c.Place);
    }
    // The first # parts the two; later ones belong to the place.
    EXPECT_EQ(TDrawingHyperlink::SplitAddress(u"a#b#c"), std::make_pair(std::u16string(u"a"), std::u16string(u"b#c")));

    struct KindCase {
        const char16_t* Address;
        int32_t Kind;
    };
    const KindCase kinds[] = {{u"", hlCurrentWorkbook},          {u"#Sheet2!A1", hlCurrentWorkbook},
                              {u"file:///\\\\server\\x", hlUNC}, {u"file:///c:/a.txt", hlLocalFile},
                              {u"http://x/", hlUrl},             {u"mailto:a@b", hlUrl}};
    for (const auto& c : kinds)
        EXPECT_EQ(TDrawingHyperlink::LinkKind(TDrawingHyperlink::Create(c.Address, u"", u"", u"", false, false, false)),
                  c.Kind)
            << U8(c.Address);
}

TEST(DrawingHyperlink, WorkbookLinksGoAndComeBack) {
    // Empty links map to each other in both directions.
    EXPECT_TRUE(TDrawingHyperlink::FromHyperLink(THyperLink()).IsEmpty());
    EXPECT_EQ(TDrawingHyperlink().ToHyperLink(), THyperLink());
    const THyperLink link = THyperLink::Create(hlUrl, u"http://x/", u"described", u"_blank", u"top", u"tip");
    const TDrawingHyperlink d = TDrawingHyperlink::FromHyperLink(link);
    EXPECT_EQ(U8(d.Address), "http://x/#top");
    EXPECT_TRUE(d.History);
    EXPECT_FALSE(d.HighlightClick);
    // The way back splits the address at the # again, so the text mark returns to its own field.
    // The drawing link has no place for the description, which is lost.
    const THyperLink back = d.ToHyperLink();
    EXPECT_EQ(back.Text, link.Text);
    EXPECT_EQ(back.TextMark, link.TextMark);
    EXPECT_EQ(back.Hint, link.Hint);
    EXPECT_EQ(back.TargetFrame, link.TargetFrame);
    EXPECT_TRUE(back.Description.empty());
    // Texts first, then the flags.
    const auto a = TDrawingHyperlink::Create(u"a", u"", u"", u"", false, false, false);
    const auto a2 = TDrawingHyperlink::Create(u"a", u"", u"", u"", false, true, false);
    const auto b = TDrawingHyperlink::Create(u"b", u"", u"", u"", true, true, true);
    // These two differ in one flag only, and false sorts before true.
    EXPECT_LT(a.CompareTo(a2), 0);
    EXPECT_LT(a2.CompareTo(b), 0);
    EXPECT_EQ(b.CompareTo(b.Copy()), 0);
}

} // namespace
} // namespace tabulo
