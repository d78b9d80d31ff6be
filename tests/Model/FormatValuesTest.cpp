// Cell format values: defaults, border and fill equality, masks, gradients.
#include <gtest/gtest.h>

#include <cmath>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/GradientFill.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

const TExcelColor Red = TExcelColor::FromRGB(255, 0, 0);
const TExcelColor Green = TExcelColor::FromRGB(0, 255, 0);
const TExcelColor Blue = TExcelColor::FromRGB(0, 0, 255);

// Writes the three fields directly on an empty pattern and sets no gradient. The pattern is a
// plain number, so that the tests can use patterns such as 3 and 4.
TTbuFillPattern Fill(int32_t pattern, const TExcelColor& fg, const TExcelColor& bg) {
    TTbuFillPattern f = TTbuFillPattern::InitNone();
    f.Pattern = pattern;
    f.FgColor = fg;
    f.BgColor = bg;
    return f;
}

// Runs f and expects an ETabuloCoreException with this code and message. FAIL returns from this
// helper alone, so the calling test goes on; an exception of another type is not caught here and
// leaves the helper. Messages are compared as UTF-8 so that a failure prints readable text.
template <class F> void ExpectCoreError(int32_t code, const std::u16string& message, F&& f) {
    try {
        f();
        FAIL() << "no exception";
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_EQ(test::U8(e.Message()), test::U8(message));
    }
}

} // namespace

TEST(FormatValues, DefaultEmptyAndBaseFormats) {
    const TTbuFormat d = TTbuFormat::CreateDefault();
    EXPECT_TRUE(d.IsInitialized());
    EXPECT_EQ(d.Font.Name, u"Calibri");
    // Size20 counts twentieths of a point, so 220 is 11 points.
    EXPECT_EQ(d.Font.Size20, 220);
    EXPECT_EQ(d.Font.Color.ColorType, ctTheme);
    EXPECT_EQ(d.Font.Color.GetTheme(), 257);
    EXPECT_EQ(d.Font.Family, 2);
    EXPECT_EQ(d.Font.Scheme, fschMinor);
    EXPECT_EQ(d.FillPattern.Pattern, fpNone);
    EXPECT_TRUE(d.FillPattern.FgColor.IsAutomatic());
    EXPECT_TRUE(d.Borders.IsInitialized());
    EXPECT_EQ(d.Borders.Left.Style, bsNone);
    EXPECT_EQ(d.VAlignment, vaBottom);
    EXPECT_EQ(d.HAlignment, haGeneral);
    EXPECT_TRUE(d.Locked);
    EXPECT_FALSE(d.Hidden || d.WrapText || d.ShrinkToFit || d.IsStyle || d.Lotus123Prefix);
    EXPECT_TRUE(d.Format.empty());
    EXPECT_EQ(d.LinkedStyle, TTbuLinkedStyle::All());
    // ParentStyle itself is empty in a default format; the getter turns the empty name into
    // "Normal".
    EXPECT_EQ(d.GetParentStyleName(), u"Normal");

    const TTbuFormat e = TTbuFormat::InitEmpty();
    EXPECT_FALSE(e.IsInitialized());
    EXPECT_TRUE(e.Font.IsEmpty());
    // An empty font is marked by a size of -1.
    EXPECT_EQ(e.Font.Size20, -1);
    EXPECT_FALSE(e.Borders.IsInitialized());

    // InitBase gives a third starting point: initialized, unlike InitEmpty, but not locked, unlike
    // the default.
    const TTbuFormat b = TTbuFormat::InitBase();
    EXPECT_TRUE(b.IsInitialized());
    EXPECT_TRUE(b.LinkedStyle.AutomaticChoose && b.LinkedStyle.LinkedProtection);
    EXPECT_FALSE(b.Locked);

    TTbuFormat withParent = d;
    withParent.ParentStyle = u"Good";
    EXPECT_EQ(withParent.GetParentStyleName(), u"Good");
    // One changed field is enough to make formats unequal, and the parent style name counts as
    // one.
    EXPECT_FALSE(withParent == d);
    EXPECT_TRUE(TTbuFormat(d) == d);
    EXPECT_EQ(TTbuFormat(d).GetHashCode(), d.GetHashCode());
}

TEST(FormatValues, BorderEquality) {
    // Missing lines are equal whatever their colours.
    EXPECT_TRUE(TTbuOneBorder::Create(bsNone, Red) == TTbuOneBorder::Create(bsNone, Blue));
    // Whatever equality ignores, the hash has to ignore as well, or two equal borders would land
    // in different places of a dictionary.
    EXPECT_EQ(TTbuOneBorder::Create(bsNone, Red).GetHashCode(), TTbuOneBorder::Create(bsNone, Blue).GetHashCode());
    EXPECT_FALSE(TTbuOneBorder::Create(bsThin, Red) == TTbuOneBorder::Create(bsThin, Blue));
    EXPECT_FALSE(TTbuOneBorder::Create(bsThin, Red) == TTbuOneBorder::Create(bsMedium, Red));
    // Two automatic colours of different kinds draw the same line, but are different colours.
    const TExcelColor a1 = TExcelColor::FromAutomatic(acDefaultForeground);
    const TExcelColor a8 = TExcelColor::FromAutomatic(acFont);
    // The colour comparison tells the two automatic kinds apart while the border comparison below
    // does not, so border equality cannot simply rest on TExcelColor::Equals.
    EXPECT_FALSE(a1.Equals(a8));
    EXPECT_TRUE(TTbuOneBorder::Create(bsThin, a1) == TTbuOneBorder::Create(bsThin, a8));
    EXPECT_EQ(TTbuOneBorder::Create(bsThin, a1).GetHashCode(), TTbuOneBorder::Create(bsThin, a8).GetHashCode());
    EXPECT_FALSE(TTbuOneBorder::Create(bsThin, a1) == TTbuOneBorder::Create(bsThin, Red));

    TTbuBorders x = TTbuBorders::InitNone();
    TTbuBorders y = TTbuBorders::InitNone();
    x.Left = TTbuOneBorder::Create(bsNone, Red);
    y.Left = TTbuOneBorder::Create(bsNone, Blue);
    EXPECT_TRUE(x == y);
    EXPECT_EQ(x.GetHashCode(), y.GetHashCode());
    // The marker takes no part; the diagonal bits do.
    TTbuBorders zero;
    EXPECT_TRUE(zero == TTbuBorders::InitNone());
    // x and y were equal up to here, so the diagonal style alone makes the difference.
    y.DiagonalStyle = dsBoth;
    EXPECT_FALSE(x == y);

    // x holds a red colour on a missing left line. Finding it with a plain InitNone key needs the
    // comparer to ignore that colour both in the hash and in the equality check.
    TuDictionary<TTbuBorders, int32_t> entries(&TBorderEqualityComparer::Instance());
    entries.Add(x, 1);
    EXPECT_TRUE(entries.ContainsKey(TTbuBorders::InitNone()));
}

TEST(FormatValues, FillEquality) {
    // Solid fills compare only their foreground; empty fills nothing.
    const TTbuFillPattern redOnBlue = Fill(fpSolid, Red, Blue);
    const TTbuFillPattern redOnGreen = Fill(fpSolid, Red, Green);
    EXPECT_TRUE(redOnBlue == redOnGreen);
    EXPECT_EQ(redOnBlue.GetHashCode(), redOnGreen.GetHashCode());
    TuDictionary<TTbuFillPattern, int32_t> fills(&TPatternEqualityComparer::Instance());
    // Stored under red on blue and fetched with red on green: for solid fills both are the same
    // key, so one entry serves them.
    fills.Add(redOnBlue, 7);
    EXPECT_EQ(fills.GetItem(redOnGreen), 7);

    // With no pattern neither colour is drawn, so even two different foregrounds are equal.
    EXPECT_TRUE(Fill(fpNone, Red, Blue) == Fill(fpNone, Green, Green));
    EXPECT_FALSE(Fill(fpSolid, Red, Blue) == Fill(fpSolid, Blue, Blue));
    // Other patterns show both colours.
    EXPECT_FALSE(Fill(3, Red, Blue) == Fill(3, Red, Green));
    EXPECT_TRUE(Fill(3, Red, Blue) == Fill(3, Red, Blue));
    // The same two colours under another pattern number are a different fill.
    EXPECT_FALSE(Fill(3, Red, Blue) == Fill(4, Red, Blue));
}

TEST(FormatValues, GradientFillsCloneAndCompare) {
    TTbuFillPattern f = TTbuFillPattern::InitNone();
    // SetGradient also switches the pattern to fpGradient, so the caller does not set it
    // separately.
    f.SetGradient(CreateLinearGradient({TGradientStop::Create(Red, 0), TGradientStop::Create(Blue, 1)}, 45));
    EXPECT_EQ(f.Pattern, fpGradient);
    ASSERT_TRUE(f.GetGradient());

    // A copy owns its own gradient.
    TTbuFillPattern copy = f;
    // The pointers differ while the fills are equal, so equality and hash look at the contents of
    // the gradient, not at its address.
    EXPECT_NE(copy.Gradient.get(), f.Gradient.get());
    EXPECT_TRUE(copy == f);
    EXPECT_EQ(copy.GetHashCode(), f.GetHashCode());
    // Cuts the two stops of f down to one. A shared gradient would shrink in the copy too, and the
    // two fills would still compare equal.
    f.Gradient->SetStopCount(1);
    EXPECT_EQ(copy.Gradient->GetStops().size(), 2u);
    EXPECT_FALSE(copy == f);

    // Clearing the gradient leaves pattern 40 without one.
    copy.SetGradient(nullptr);
    EXPECT_EQ(copy.Pattern, fpGradient);
    EXPECT_FALSE(copy.Gradient);
    EXPECT_FALSE(TTbuFillPattern::InitNone().GetGradient());
}

TEST(FormatValues, ApplyCopiesOnlyWhatTheMaskNames) {
    TTbuFormat target = TTbuFormat::CreateDefault();
    target.Font.Style = fsItalic;
    TTbuFormat source = TTbuFormat::CreateDefault();
    source.Font.Style = fsBold;
    source.Font.Name = u"Arial";
    source.Format = u"0.00";
    source.FillPattern = Fill(fpSolid, Red, Blue);

    TTbuApplyFormat mask;
    // Create(true) does not switch on the single attributes: the name stays Calibri below although
    // the source has Arial. What is applied is the style bit set on the next line.
    mask.Font = TTbuApplyFont::Create(true);
    mask.Font.Style = fsBold;
    // Apply returns whether the target changed. The style mask works bit by bit, so bold comes
    // over from the source and the italic bit of the target is left alone.
    EXPECT_TRUE(mask.Apply(target, source));
    EXPECT_EQ(target.Font.Style, fsBold | fsItalic); // bold added, italic kept
    EXPECT_EQ(target.Font.Name, u"Calibri");
    EXPECT_TRUE(target.Format.empty());
    EXPECT_FALSE(mask.Apply(target, source)); // nothing left to change

    TTbuApplyFormat fill;
    // Here Apply(true) sets the members of the mask; the Apply below, which takes two formats, is
    // the one that copies.
    fill.FillPattern.Apply(true);
    fill.NumberFormat = true;
    EXPECT_TRUE(fill.Apply(target, source));
    EXPECT_EQ(target.Format, u"0.00");
    EXPECT_EQ(target.FillPattern.Pattern, fpSolid);
    // Checked on the colour itself, because comparing two solid fills ignores the background and
    // would hide a background that was not copied.
    EXPECT_TRUE(target.FillPattern.BgColor.Equals(Blue));

    // A border that differs only in the colour of a missing line is no change.
    TTbuApplyFormat borders;
    borders.Borders = TTbuApplyBorders::CreateAll(true);
    source.Borders.Top = TTbuOneBorder::Create(bsNone, Red);
    // The target has no top line and neither has the source, so the red colour is ignored by
    // border equality and Apply reports no change. A thick line on the next try does count.
    EXPECT_FALSE(borders.Apply(target, source));
    source.Borders.Top = TTbuOneBorder::Create(bsThick, Red);
    EXPECT_TRUE(borders.Apply(target, source));
    EXPECT_EQ(target.Borders.Top.Style, bsThick);
}

TEST(FormatValues, ApplyParentStyle) {
    TTbuFormat target = TTbuFormat::CreateDefault();
    TTbuFormat source = TTbuFormat::CreateDefault();
    TTbuApplyFormat mask;
    mask.ParentStyle = true;

    // An empty parent is "Normal".
    source.ParentStyle = u"Normal";
    // The target's parent is empty and the source's is "Normal". Both mean the same style and the
    // linked flags agree, so nothing counts as changed.
    EXPECT_FALSE(mask.Apply(target, source));

    // A linked flag alone is a change: the name and the six flags are copied.
    source.LinkedStyle.LinkedFill = false;
    source.LinkedStyle.AutomaticChoose = false;
    EXPECT_TRUE(mask.Apply(target, source));
    // The target's parent was empty before; copying the flags also writes the source's name into
    // it.
    EXPECT_EQ(target.ParentStyle, u"Normal");
    EXPECT_FALSE(target.LinkedStyle.LinkedFill);
    // The source has this flag off, yet the target keeps its own value: AutomaticChoose is left
    // out of the copy, unlike LinkedFill.
    EXPECT_TRUE(target.LinkedStyle.AutomaticChoose);

    // AutomaticChoose alone is no change.
    source.LinkedStyle.AutomaticChoose = true;
    EXPECT_FALSE(mask.Apply(target, source));

    source.ParentStyle = u"Good";
    EXPECT_TRUE(mask.Apply(target, source));
    EXPECT_EQ(target.GetParentStyleName(), u"Good");
}

TEST(FormatValues, MaskEmptiness) {
    TTbuApplyFormat mask;
    EXPECT_TRUE(mask.IsEmpty(true));
    mask.Borders = TTbuApplyBorders::CreateAll(true);
    // The argument decides whether borders count. A mask that holds nothing but borders is empty
    // for IsEmpty(false) and not empty for IsEmpty(true).
    EXPECT_TRUE(mask.IsEmpty(false));
    EXPECT_FALSE(mask.IsEmpty(true));
    // Clearing the members leaves the mask initialized, so being initialized and being empty are
    // two separate states.
    mask.Borders.SetAllMembers(false);
    EXPECT_TRUE(mask.Borders.IsInitialized());
    EXPECT_TRUE(mask.Borders.IsEmpty());

    TTbuApplyFont font = TTbuApplyFont::Create(false);
    EXPECT_FALSE(font.IsInitialized());
    EXPECT_TRUE(font.IsEmpty());
    // The style bits are set on a mask that was created uninitialized; the Applies queries below
    // read these bits all the same.
    font.Style = fsStrikeOut;
    EXPECT_TRUE(font.AppliesStrikeout());
    EXPECT_FALSE(font.AppliesBoldOrItalic());
    font.Style = fsSubscript;
    EXPECT_TRUE(font.AppliesSuperOrSubscript());
    // A single style bit is not the whole style; that takes the full AllStyle set assigned below.
    EXPECT_FALSE(font.AppliesAllStyle());
    font.Style = TTbuApplyFont::AllStyle;
    EXPECT_TRUE(font.AppliesAllStyle());
    mask.Font = font;
    // The font mask now has style bits, so the format mask is not empty even when borders are left
    // out of account.
    EXPECT_FALSE(mask.IsEmpty(false));
}

TEST(FormatValues, AdjustIndexedColoursOnlyTouchesColours) {
    TTbuFormat f = TTbuFormat::CreateDefault();
    // An indexed colour gets its actual value from a workbook's palette, which makes it the kind
    // that a move between workbooks can affect.
    f.Font.Color = TExcelColor::FromIndex(10);
    // Without workbooks nothing changes.
    f.AdjustColorsForWorkbook(nullptr, nullptr);
    EXPECT_EQ(f.Font.Color.ColorType, ctIndexed);
}

// ---------------------------------------------------------------------------------------------
// Gradients

TEST(Gradients, RectangularEdgesAreChecked) {
    // The edges are passed as top, left and then the other two. In the failing call below both the
    // second value, 1.5, and the last, 2, are out of range, and the error reports the one that is
    // set first.
    const IExcelRectangularGradient g = CreateRectangularGradient({}, 0.5, 0.5, 0.5, 0.5);
    EXPECT_TRUE(g->GetStops().empty());
    EXPECT_EQ(g->GradientType(), gtRectangular);
    EXPECT_EQ(g->GetTop(), 0.5);
    EXPECT_EQ(g->GetRight(), 0.5);

    // Top is set first and is valid: the error names Left.
    ExpectCoreError(5, u"Invalid value for parameter \"Left\": 1.5 is not on the range 0 - 1",
                    [] { CreateRectangularGradient({}, 0.2, 1.5, 0.3, 2); });
    auto r = CreateRectangularGradient();
    ExpectCoreError(5, u"Invalid value for parameter \"Bottom\": -0.25 is not on the range 0 - 1",
                    [&] { r->SetBottom(-0.25); });
    // NaN compares false with everything, so a check written as "below 0 or above 1" would let it
    // through. The range check has to refuse it as well.
    EXPECT_THROW(r->SetRight(std::nan("")), ETabuloCoreException);
    // A refused value leaves the edge as it was, here the 0 that a new gradient starts with.
    EXPECT_EQ(r->GetRight(), 0);
    // Stop positions have the same range of 0 to 1 as the edges, and Create itself checks it, so a
    // bad stop does not get as far as a gradient.
    ExpectCoreError(5, u"Invalid value for parameter \"Position\": 2 is not on the range 0 - 1",
                    [] { TGradientStop::Create(TExcelColor::AutomaticColor(), 2); });
}

TEST(Gradients, EqualityAndHash) {
    const std::vector<TGradientStop> stops = {TGradientStop::Create(Red, 0), TGradientStop::Create(Blue, 0.5)};
    const auto a = CreateLinearGradient(stops, 90);
    const auto b = CreateLinearGradient(stops, 90);
    // The angles are compared without tolerance: a difference of 0.0000001 degrees already makes
    // another gradient.
    const auto c = CreateLinearGradient(stops, 90.0000001);
    EXPECT_TRUE(a->Equals(*b));
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    EXPECT_FALSE(a->Equals(*c));

    // Same stops, other kind.
    const auto r = CreateRectangularGradient(stops, 0, 0, 0, 0);
    EXPECT_FALSE(a->Equals(*r));
    // Asked in both directions, since each kind has to notice that the other gradient is not of
    // its own kind.
    EXPECT_FALSE(r->Equals(*a));
    // The stops and three edges agree; the last edge alone makes the difference.
    const auto r2 = CreateRectangularGradient(stops, 0, 0, 0, 0.25);
    EXPECT_FALSE(r->Equals(*r2));

    // Stops compare pair by pair.
    auto d = CreateLinearGradient({TGradientStop::Create(Red, 0), TGradientStop::Create(Green, 0.5)}, 90);
    EXPECT_FALSE(a->Equals(*d));
    // The factory without arguments gives a gradient with no stops and angle 0.
    EXPECT_TRUE(CreateLinearGradient()->Equals(*CreateLinearGradient({}, 0)));
    // Works on pointers that may be null: two nulls are equal, and a null differs from any
    // gradient.
    EXPECT_TRUE(GradientsEqual(nullptr, nullptr));
    EXPECT_FALSE(GradientsEqual(a.get(), nullptr));
}

TEST(Gradients, CloneHasItsOwnStops) {
    // Held through the base type on purpose: Clone is called without knowing the kind, and the
    // cast below shows that the copy is still rectangular.
    const IExcelGradient original = CreateRectangularGradient({TGradientStop::Create(Red, 0.25)}, 0.1, 0.2, 0.3, 0.4);
    const IExcelGradient clone = original->Clone();
    ASSERT_TRUE(clone->Equals(*original));
    clone->SetStops({TGradientStop::Create(Green, 1)});
    EXPECT_EQ(original->GetStops().size(), 1u);
    EXPECT_TRUE(original->GetStops()[0].Color.Equals(Red));
    auto* rect = dynamic_cast<TExcelRectangularGradient*>(clone.get());
    ASSERT_NE(rect, nullptr);
    // 0.2 is the second edge passed above, so the clone carries the edges along with the stops.
    // The value is copied and not calculated, which makes an exact comparison of doubles valid.
    EXPECT_EQ(rect->GetLeft(), 0.2);
    // A negative count throws ERangeError, whereas an edge or position out of range throws
    // ETabuloCoreException.
    EXPECT_THROW(clone->SetStopCount(-1), ERangeError);
}
