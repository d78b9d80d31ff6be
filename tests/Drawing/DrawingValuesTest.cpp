// The DrawingML value model: nullables, lengths, fills, lines, effects, pictures and the theme
// model's schemes, as tables of cases. Every equality is checked against its hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/Pictures.h"
#include "Source/XlsAdapter/Drawing/Theme.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using test::U8;

// ---- nullables and lengths ----

TEST(DrawingValues, NullReadsRaiseTheirOwnTexts) {
    // Read performs the failing access, and Text is the message without the "other: " prefix that
    // the loop adds.
    struct Case {
        std::function<void()> Read;
        const char* Text;
    };
    // Each message names its own nullable type, so a nullable that shares another's text would
    // fail here.
    const Case cases[] = {
        {[] { (void)NullableTLineCap().Value(); }, "Invalid operation, NullableTLineCap has no value"},
        {[] { (void)NullableTLineJoin().Value(); }, "Invalid operation, NullableTLineJoin has no value"},
        {[] { (void)NullableTLineArrow().Value(); }, "Invalid operation, NullableTLineArrow has no value"},
        {[] { (void)NullableTDrawingColor().Value(); }, "Invalid operation, NullableTDrawingColor has no value"},
        {[] { (void)NullableTThemeTextFont().Value(); }, "Invalid operation, NullableTThemeTextFont has no value"},
        {[] { (void)NullableTDrawingRelativeRect().Value(); },
         "Invalid operation, NullableTDrawingRelativeRect has no value"},
        {[] { (void)NullableTDrawingCoordinate().Value(); }, "Invalid operation, NullableTDrawingCoordinate has no value"},
    };
    for (const auto& c : cases) EXPECT_EQ(test::RaisedError(c.Read), std::string("other: ") + c.Text);
    // A zero-filled nullable is null.
    alignas(NullableTLineCap) unsigned char raw[sizeof(NullableTLineCap)];
    // The buffer has the nullable's alignment so that it can be read through the cast. The check
    // requires that the flag for "has a value" is false when its bytes are zero; an inverted flag
    // would turn zeroed memory into a set value.
    std::memset(raw, 0, sizeof raw);
    EXPECT_FALSE(reinterpret_cast<NullableTLineCap*>(raw)->HasValue());
    // Null sorts after every value; two nulls are equal whatever their stale value.
    EXPECT_EQ(NullableTLineCap().CompareTo(NullableTLineCap(lcRound)), 1);
    // The same pair in the other order must give the opposite sign, or sorting a list that holds
    // nulls would be inconsistent.
    EXPECT_EQ(NullableTLineCap(lcRound).CompareTo(NullableTLineCap()), -1);
    EXPECT_TRUE(NullableTLineCap() == NullableTLineCap());
    // The two fallbacks for a null arrow differ: GetValueOrDefault gives the cleared arrow, while
    // ArrowOrDefault gives the default one. Swapping one call for the other changes which arrow a
    // null stands for.
    EXPECT_EQ(NullableTLineArrow().GetValueOrDefault(), TLineArrow::Clear());
    EXPECT_EQ(ArrowOrDefault(NullableTLineArrow()), TLineArrow::Default());
}

TEST(DrawingValues, CoordinatesFromUnitsRoundHalvesToEven) {
    struct Case {
        int32_t Unit;
        double Value;
        int64_t Emu;
    };
    // The unit's factor is applied first and the product is then rounded: 0.5 mm is 0.5 × 36000 =
    // 18000. In plain EMU the factor is 1, which exposes the halves: 2.5 goes to 2, 3.5 to 4 and
    // -2.5 to -2, each time to the even neighbour.
    const Case cases[] = {
        {TDrawingCoordinate::uPoint, 1, 12700}, {TDrawingCoordinate::uMm, 0.5, 18000},
        {TDrawingCoordinate::uEmu, 2.5, 2},     {TDrawingCoordinate::uEmu, 3.5, 4},
        {TDrawingCoordinate::uEmu, -2.5, -2},   {TDrawingCoordinate::uInch, 1, 914400},
        {TDrawingCoordinate::uCm, 1, 360000},   {TDrawingCoordinate::uPica2, 1, 152400},
    };
    for (const auto& c : cases) EXPECT_EQ(TDrawingCoordinate::FromUnit(c.Unit, c.Value).Emu, c.Emu) << c.Value;
    // An unknown unit raises a core error with code 0 instead of being taken for some default
    // unit.
    EXPECT_EQ(test::RaisedError([] { TDrawingCoordinate::FromUnit(7, 1); }), "core 0");
    // 1e300 inches cannot fit in a 64-bit EMU count, so the conversion has to raise before it
    // casts; casting a double that is out of range is undefined in C++.
    EXPECT_THROW(TDrawingCoordinate::FromUnit(TDrawingCoordinate::uInch, 1e300), ERangeError);
    // A pixel is 9525 EMU, which is 914400 / 96, so these conversions assume 96 pixels to the
    // inch.
    EXPECT_DOUBLE_EQ(TDrawingCoordinate::Create(9525).ToPixels(), 1.0);
    EXPECT_EQ(TDrawingCoordinate::FromPixels(1).Emu, 9525);
}

TEST(DrawingValues, RelativeRectsCompareWithinToleranceButEqualExactly) {
    const auto a = TDrawingRelativeRect::Create(0.5, 0.25, 1, 1);
    // Doubles just above 0.5 are about 1.1e-16 apart, so adding 1e-16 moves the value to the next
    // one. It is the smallest difference CompareTo can be asked to overlook.
    const auto b = TDrawingRelativeRect::Create(0.5 + 1e-16, 0.25, 1, 1);
    EXPECT_FALSE(a == TDrawingRelativeRect::Create(0.5000001, 0.25, 1, 1));
    EXPECT_EQ(a.CompareTo(b), 0);
    EXPECT_EQ(a.GetHashCode(), TDrawingRelativeRect::Create(0.5, 0.25, 1, 1).GetHashCode());
    // The width is the third value minus the first, 1 - 0.5.
    EXPECT_DOUBLE_EQ(a.Width(), 0.5);
}

TEST(DrawingValues, ChartFontsAndSizes) {
    EXPECT_TRUE(TTbuChartFont::Clear().IsEmpty());
    // The three ways to make a chart font leave different scales: 0 for the default, -1 for none
    // and 1 for a font given by the caller. None is empty, while the default has a font, so code
    // that tests only for a font cannot tell the default from a caller's own.
    EXPECT_EQ(TTbuChartFont::Default().Scale, 0);
    EXPECT_TRUE(TTbuChartFont::Default().HasFont());
    EXPECT_EQ(TTbuChartFont::None().Scale, -1);
    EXPECT_TRUE(TTbuChartFont::None().IsEmpty());
    TTbuFont f;
    f.InitDefault();
    EXPECT_EQ(TTbuChartFont::Create(f).Scale, 1);
    EXPECT_EQ(TUISize::Create(2, 3).Height, 3);
}

// ---- fills ----

TEST(DrawingFills, GradientStopsSortStablyAndCheckTheirPosition) {
    const TDrawingColor red = TDrawingColor::FromRgb(255, 0, 0), blue = TDrawingColor::FromRgb(0, 0, 255);
    // The stops go in as 1, 0.5, 0 and must come out ascending, so the fill sorts them itself and
    // callers may pass them in any order.
    auto fill = MakeGradientFill({}, true, fmNone,
                                 {TDrawingGradientStop::Create(red, 1), TDrawingGradientStop::Create(blue, 0.5),
                                  TDrawingGradientStop::Create(red, 0)},
                                 nullptr);
    const auto& stops = static_cast<const TGradientFill&>(*fill).GetStops();
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0].Position, 0);
    EXPECT_EQ(stops[1].Position, 0.5);
    EXPECT_EQ(stops[2].Position, 1);
    // Same position: by colour (red sorts after blue by RGB value); equal stops keep their order.
    std::vector<TDrawingGradientStop> same = {TDrawingGradientStop::Create(red, 0.5),
                                              TDrawingGradientStop::Create(blue, 0.5)};
    // The positions tie, so the colour decides: blue is 0x0000FF and red 0xFF0000, which puts blue
    // first although it was added last.
    SortGradientStops(same);
    EXPECT_EQ(same[0].Color, blue);
    // The upper bound is inclusive: 1 is accepted, and the next case, just above it, is refused.
    EXPECT_NO_THROW(TDrawingGradientStop::Create(red, 1));
    try {
        TDrawingGradientStop::Create(red, 1.0000001);
        // Reached only if Create accepted the position; without it the test would pass when
        // nothing is thrown.
        FAIL();
    } catch (const ETabuloCoreException& e) {
        // The code alone could come from another argument check, so the message must also name the
        // argument.
        EXPECT_EQ(e.ErrorCode(), 5);
        EXPECT_NE(U8(e.Message()).find("Position"), std::string::npos) << U8(e.Message());
    }
    // NaN compares false with everything, so a check written as "below 0 or above 1" would let it
    // through. The range test has to reject it too.
    EXPECT_EQ(test::RaisedError([&] { TDrawingGradientStop::Create(red, std::nan("")); }), "core 5");
}

TEST(DrawingFills, EqualityOrderAndHashAgree) {
    const TDrawingColor red = TDrawingColor::FromRgb(255, 0, 0);
    const auto solid = MakeSolidFill(red);
    const auto pattern = MakePatternFill(red, red, 22);
    const auto emptyGradient = MakeGradientFill({}, true, fmNone, {}, nullptr);
    const auto tiled = MakeGradientFill(TDrawingRelativeRect::Create(0, 0, 1, 1), true, fmNone, {}, nullptr);
    // Equal and Order are stated separately because they come from different methods, Equals and
    // CompareTo, which must agree on each pair.
    struct Case {
        IFillStyle A, B;
        bool Equal;
        int32_t Order;
    };
    // Fills of different kinds still have a fixed order: solid comes before pattern, and no fill
    // before group fill. The two linear gradients are separate objects behind pointers, so that
    // case passes only if they are compared by content, not by address.
    const Case cases[] = {
        {solid, MakeSolidFill(red), true, 0},
        {solid, pattern, false, -1},
        {emptyGradient, MakeGradientFill({}, true, fmNone, {}, nullptr), true, 0},
        {emptyGradient, tiled, false, -1}, // a null tile rect sorts first
        {MakeGradientFill({}, true, fmNone, {}, std::make_unique<TDrawingLinearGradient>(90, true)),
         MakeGradientFill({}, true, fmNone, {}, std::make_unique<TDrawingLinearGradient>(90, true)), true, 0},
        {MakeNoFill(), MakeNoFill(), true, 0},
        {MakeNoFill(), MakeGroupFill(), false, -1},
        {DefaultFillStyle(1), DefaultFillStyle(1)->Clone(), true, 0},
        {DefaultBackgroundFillStyle(2), DefaultBackgroundFillStyle(2)->Clone(), true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.A->Equals(c.B.get()), c.Equal);
        EXPECT_EQ(c.A->CompareTo(c.B.get()), c.Order);
        // Hashes are compared only for equal pairs, since unequal fills may share a hash.
        if (c.Equal) {
            EXPECT_EQ(c.A->GetHashCode(), c.B->GetHashCode());
        }
    }
    // A fill that holds no placeholder comes back equal.
    EXPECT_TRUE(solid->WithPlaceholderColor(TDrawingColor::FromRgb(0, 0, 255))->Equals(solid.get()));
}

TEST(DrawingFills, DefaultListsAreToldApart) {
    TFillStyleList list;
    // A list with no entries counts as default for both this check and the shorter lists built up
    // below, so the test does not ask for a full set of fills.
    EXPECT_TRUE(list.IsDefault(false));
    list.Add(DefaultFillStyle(0));
    EXPECT_TRUE(list.IsDefault(false));
    // A null entry passes as default in its place. Code that walks a list for which IsDefault is
    // true must therefore still expect nulls.
    list.Add(nullptr);
    EXPECT_TRUE(list.IsDefault(false));
    // Entries are judged by position: this fill is added third, and so it is the default with
    // index 2.
    list.Add(DefaultFillStyle(2));
    EXPECT_TRUE(list.IsDefault(false));
    EXPECT_FALSE(list.IsDefault(true)); // entry 0 is default there too, entry 2 is not
    list.Add(DefaultFillStyle(3));
    EXPECT_FALSE(list.IsDefault(false)); // four entries
    // The list holds indexes 0 to 3, so 4 is the first one outside it, and Get raises instead of
    // returning null.
    EXPECT_THROW(list.Get(4), Exception);
}

// ---- lines ----

TEST(DrawingLines, ComparisonsAndPlaceholderFills) {
    const TDrawingColor red = TDrawingColor::FromRgb(255, 0, 0);
    const auto a = MakeLineStyle(MakeSolidFill(red));
    const auto b = MakeLineStyle(MakeSolidFill(red));
    EXPECT_TRUE(a->Equals(b.get()));
    EXPECT_EQ(a->CompareTo(b.get()), 0);
    EXPECT_EQ(MakeLineStyle(MakeSolidFill(red), 0)->CompareTo(b.get()), -1); // a value before null
    // The two styles differ only in their extra XML. Equals sees the difference but the hash does
    // not, which is allowed: equal styles must hash alike, while unequal ones may collide.
    const auto x1 = MakeLineStyle(nullptr, {}, {}, {}, {}, {}, {}, {}, {}, {}, {u"<a:custDash/>"});
    const auto x2 = MakeLineStyle(nullptr, {}, {}, {}, {}, {}, {}, {}, {}, {}, {u"<a:extLst/>"});
    EXPECT_FALSE(x1->Equals(x2.get()));
    EXPECT_EQ(x1->GetHashCode(), x2->GetHashCode());
    // A line without a fill has nothing to recolour, so the result is null and callers have to
    // check for it.
    EXPECT_EQ(MakeLineStyle(nullptr)->GetFillWithColor(red), nullptr);
    // Line 0 of the built-in theme in red: red with shade and satMod after red's own transforms.
    const IFillStyle f = DefaultLineStyle(0)->GetFillWithColor(red);
    const auto& c = static_cast<const TSolidFill&>(*f).GetColor();
    EXPECT_EQ(c.RGB(), red.RGB());
    // This is an ASSERT because the next check reads Transforms[0], which must exist. Red has no
    // transforms of its own, so the two counted here come from the line.
    ASSERT_EQ(c.Transforms.size(), 2u);
    EXPECT_EQ(c.Transforms[0].TransformType, ctShade);
    // Indexes 3 and -1 raise nothing: they give a line of width 0 with no fill. A wrong index
    // therefore shows up as an invisible line, not as an error.
    for (int32_t i : {3, -1}) {
        const auto d = DefaultLineStyle(i);
        EXPECT_EQ(d->GetWidth().Value(), 0);
        EXPECT_EQ(d->GetFill()->GetFillType(), ftNoFill);
    }
    const auto clone = DefaultLineStyle(1)->Clone();
    EXPECT_TRUE(clone->Equals(DefaultLineStyle(1).get()));
    // The clone holds a fill object of its own, equal in content but at another address.
    EXPECT_NE(clone->GetFill().get(), DefaultLineStyle(1)->GetFill().get());
}

// ---- effects ----

std::unique_ptr<TOuterShadowEffect> Shadow(double skewY) {
    // Everything but the skew is fixed, so two shadows are equal exactly when they are made with
    // the same skewY.
    return std::make_unique<TOuterShadowEffect>(TDrawingColor::FromRgb(0, 0, 0), 40000, 23000, 90, 1, 1, 0, skewY,
                                                raBottom, true);
}

TEST(DrawingEffects, ListsCompareSlotBySlot) {
    TEffectList a, b, c, glow, blur;
    // The effects are separate objects with the same values, so a and b are equal only if each
    // slot is compared by content.
    a.Slots[TEffectList::OuterShadow] = Shadow(0);
    b.Slots[TEffectList::OuterShadow] = Shadow(0);
    c.Slots[TEffectList::OuterShadow] = Shadow(1);
    glow.Slots[TEffectList::Glow] = std::make_unique<TGlowEffect>(TDrawingColor::FromRgb(1, 2, 3), 5);
    blur.Slots[TEffectList::Blur] = std::make_unique<TBlurEffect>(12700, true);
    EXPECT_TRUE(a.Equals(&b));
    EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
    EXPECT_FALSE(a.Equals(&c));
    // Neither list fills the slot that the other uses, so the order comes from a set slot against
    // an empty one, not from the values of the effects.
    EXPECT_EQ(glow.CompareTo(&blur), 1);
    const TBlurEffect small(12700, true), large(25400, true);
    // Blurs are ordered by their radius, 12700 before 25400. Effects of different types can be
    // compared as well, and a blur sorts before a glow.
    EXPECT_EQ(small.CompareTo(&large), -1);
    EXPECT_EQ(small.CompareTo(glow.Slots[TEffectList::Glow].get()), -1);
    // Two missing fills count as equal, which leaves the blend mode as the only difference between
    // o1 and o3.
    const TFillOverlayEffect o1(nullptr, bmOver), o2(nullptr, bmOver), o3(nullptr, bmMult);
    EXPECT_TRUE(o1.Equals(&o2));
    EXPECT_FALSE(o1.Equals(&o3));
}

TEST(DrawingEffects, PropertiesOwnWhatTheyHoldAndStylesCompareByContent) {
    auto p = MakeEffectProperties();
    EXPECT_FALSE(p->HasEffects());
    auto list = std::make_unique<TEffectList>();
    list->Slots[TEffectList::Blur] = std::make_unique<TBlurEffect>(1, true);
    // The properties take ownership here, and list is null after the move.
    p->SetEffectList(std::move(list));
    // An effect list and a container exclude each other: setting the container drops the list. A
    // raw pointer from GetEffectList must not be kept across this call.
    p->SetEffectContainer(std::make_unique<TEffectContainer>(u"<a:effectDag/>"));
    EXPECT_EQ(p->GetEffectList(), nullptr); // freed, not leaked
    EXPECT_TRUE(p->IsContainer());
    EXPECT_TRUE(MakeEffectProperties()->Equals(MakeEffectProperties().get()));

    // An effect style equals itself and its clone, and differs by its XML texts.
    TEffectStyle s;
    s.EnsureEffectProperties().SetEffectList(std::make_unique<TEffectList>());
    s.Scene3DXml = u"<a:scene3d/>";
    EXPECT_TRUE(s.Equals(&s));
    const auto copy = s.Clone();
    EXPECT_TRUE(s.Equals(copy.get()));
    EXPECT_EQ(s.GetHashCode(), copy->GetHashCode());
    // Only the copy is changed, so the inequality shows that the text is compared and that the
    // copy does not share it with s.
    copy->Shape3DXml = u"<a:sp3d/>";
    EXPECT_FALSE(s.Equals(copy.get()));
    TEffectStyleList styles;
    // Last gives null for an empty list and does not raise, so its result needs a check before
    // use.
    EXPECT_EQ(styles.Last(), nullptr);
}

// ---- pictures ----

TEST(Pictures, EqualityOrderHashAndTakeMode) {
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
    TBlipTransformList transforms;
    transforms.Add(std::make_unique<TAlphaModFixBlipTransform>(0.5));
    const TBlipPhotoLayer layer({1, 2}, nullptr, u"layer.png", u"image/png");
    const IBlip a = MakeBlip(bcPrint, png, u"image1.png", u"image/png", {}, &layer, &transforms);
    // The second picture gets a clone of the transforms, so its equality with the first cannot
    // rest on both holding the same object.
    const auto transformsCopy = transforms.Clone();
    const IBlip b = MakeBlip(bcPrint, png, u"image1.png", u"image/png", {}, nullptr, transformsCopy.get());
    EXPECT_TRUE(a->Equals(b.get())); // photo layers take no part
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    // 1e-15 is enough to give a different double, so Equals, which is exact, says no, while
    // CompareTo works within a tolerance and gives 0. A CompareTo of 0 must not be taken as proof
    // of equality or of equal hashes.
    const TAlphaModFixBlipTransform half(0.5), nearly(0.5 + 1e-15);
    EXPECT_FALSE(half.Equals(&nearly));
    EXPECT_EQ(half.CompareTo(&nearly), 0);

    auto fill = MakeBlipFill(0, true, a.get(), std::make_unique<TBlipFillStretch>(TDrawingRelativeRect{}), {});
    // The fill keeps a picture of its own and not the one passed in, so the caller's picture and
    // the fill's have separate lifetimes.
    EXPECT_NE(fill->GetBlip().get(), a.get());
    EXPECT_TRUE(fill->GetBlip()->Equals(a.get()));
    const auto same = MakeBlipFill(0, true, a.get(), std::make_unique<TBlipFillStretch>(TDrawingRelativeRect{}), {});
    EXPECT_TRUE(fill->Equals(same.get()));
    EXPECT_EQ(fill->GetHashCode(), same->GetHashCode()); // modes hash by content
    // TakeMode hands the mode over to the caller and leaves the fill with none, so a second call
    // has nothing left to give.
    std::unique_ptr<TBlipFillMode> taken = fill->TakeMode();
    EXPECT_EQ(fill->GetMode(), nullptr);
    // The fill is destroyed before the mode is looked at, so the next check works only if the mode
    // no longer belongs to the fill.
    fill.reset();
    EXPECT_NE(dynamic_cast<TBlipFillStretch*>(taken.get()), nullptr);

    const auto noPicture = MakeBlipFill(0, true, nullptr, nullptr, {});
    EXPECT_EQ(noPicture->CompareTo(same.get()), 1); // a null picture after a set one
    const auto withRect = MakeBlipFill(0, true, nullptr, nullptr, TDrawingRelativeRect::Create(0, 0, 1, 1));
    // Nulls do not sort the same way throughout: a missing picture comes after a set one, but a
    // missing rectangle comes before a set one.
    EXPECT_EQ(noPicture->CompareTo(withRect.get()), -1);
    // The tiles differ only in the last argument, so leaving that field out of Equals would make
    // them equal.
    const TBlipFillTile t1(0, 0, {}, {}, 1, 1), t2(0, 0, {}, {}, 1, 0.5);
    EXPECT_FALSE(t1.Equals(&t2));
}

// ---- theme model ----

TEST(ThemeModel, DefaultsAndTheirTests) {
    const ITheme theme = MakeTheme();
    EXPECT_TRUE(theme->IsDefault());
    EXPECT_EQ(theme->GetName(), u"Office Theme");
    // Being newly constructed and being default are different things for a font scheme: this one
    // fails the test, and passes it once both fonts are replaced below.
    TThemeFontScheme fonts;
    EXPECT_FALSE(fonts.IsDefault()); // the default fonts carry panose strings
    auto major = std::make_unique<TThemeFont>(TThemeTextFont::Create(u"Cambria", u"", 0, 1), TThemeTextFont{}, TThemeTextFont{});
    major->SetScriptFont(u"Jpan", u"ＭＳ Ｐゴシック");
    fonts.SetMajorFont(std::move(major));
    fonts.SetMinorFont(std::make_unique<TThemeFont>(TThemeTextFont::Create(u"Calibri", u"", 0, 1), TThemeTextFont{},
                                                    TThemeTextFont{}));
    EXPECT_TRUE(fonts.IsDefault());
    // Setting the version replaces the theme's font scheme, so a theme that was default a moment
    // ago no longer is.
    theme->SetThemeVersion(0);
    EXPECT_FALSE(theme->IsDefault()); // the new font scheme carries panose strings
    EXPECT_EQ(ThemeVersionOf(0), -1);
    EXPECT_EQ(ThemeVersionOf(4), 164011);

    TThemeColorScheme colors;
    EXPECT_TRUE(colors.IsDefault());
    // The valid indexes are 0 to 11. Both 12 and -1 raise the same error, for writing as well as
    // for reading.
    EXPECT_EQ(test::RaisedError([&] { colors.SetColor(12, TDrawingColor::FromRgb(1, 1, 1)); }), "core 165");
    EXPECT_EQ(test::RaisedError([&] { colors.GetColor(-1); }), "core 165");
    // A scheme colour may not itself be a theme colour, since that would have to be looked up in
    // the very scheme being defined.
    EXPECT_EQ(test::RaisedError([&] { colors.SetColor(0, TDrawingColor::FromTheme(4)); }), "core 168");
    // The refused write above left entry 0 as it was, a system colour.
    EXPECT_EQ(colors.GetColor(0), TDrawingColor::FromSystem(28));
}

TEST(ThemeModel, FontsAndReferences) {
    TThemeFont a, b;
    a.SetScriptFont(u"Jpan", u"X");
    // Setting a script a second time replaces its font, so there is one entry per script and the
    // last call wins.
    a.SetScriptFont(u"Jpan", u"Y");
    EXPECT_EQ(a.GetScripts().size(), 1u);
    EXPECT_EQ(a.GetScriptFont(u"Jpan"), u"Y");
    // The first font gets Jpan before Hang and the second the other way round. Both equality and
    // hash must come out the same, so the order in which scripts are set may not influence either.
    a.SetScriptFont(u"Hang", u"Z");
    b.SetScriptFont(u"Hang", u"Z");
    b.SetScriptFont(u"Jpan", u"Y");
    EXPECT_TRUE(a.Equals(&b));
    EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
    b.SetScriptFont(u"Thai", u"");
    EXPECT_EQ(b.GetScripts().size(), 2u);

    struct TWorkbook final : IThemeFontWorkbook {
        // The book owns both fonts, so the raw pointers from GetThemeFont stay valid as long as
        // the book does. Kind 1 is the minor font and 2 the major one; another kind gives null.
        std::unique_ptr<TThemeFont> Major = DefaultMajorFont(), Minor = DefaultMinorFont();
        const TThemeFont* GetThemeFont(int32_t kind) override {
            return kind == 1 ? Minor.get() : kind == 2 ? Major.get() : nullptr;
        }
    } book;
    struct Case {
        const char16_t* Name;
        const char16_t* Result;
    };
    // Only an exact, lower-case theme name is resolved. A wrong case, an unknown ending or a
    // missing one returns the name unchanged, just as an ordinary font name does.
    const Case cases[] = {{u"+mn-lt", u"Calibri"}, {u"+mj-lt", u"Cambria"}, {u"+mj-ea", u""},  {u"+MJ-lt", u"+MJ-lt"},
                          {u"+mj-xx", u"+mj-xx"},  {u"+mj-", u"+mj-"},       {u"Arial", u"Arial"}};
    for (const auto& c : cases) EXPECT_EQ(ResolveThemeFontName(c.Name, &book), c.Result) << U8(c.Name);
    // Without a workbook there is no theme to look in, so the name comes back as it was and no
    // error is raised.
    EXPECT_EQ(ResolveThemeFontName(u"+mn-lt", nullptr), u"+mn-lt");
}

} // namespace
} // namespace tabulo
