// Shape fills and lines: reference indexes, resolution against the workbook theme, the choice of
// line style for each setting with its defaults, equality and copies.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "Source/XlsAdapter/Drawing/ShapeStyles.h"

namespace tabulo {
namespace {

class TThemeBook final : public IShapeThemeWorkbook {
public:
    ITheme Theme;
    ITheme GetTheme() override { return Theme; }
};

const TDrawingColor Red = TDrawingColor::FromRgb(255, 0, 0);
const TDrawingColor Placeholder = TDrawingColor::FromTheme(tcPlaceholder);

// A theme with one fill, one background fill and one line style, all of the placeholder colour;
// the line sets its width and join only.
TThemeBook SmallTheme() {
    TThemeBook book;
    book.Theme = MakeTheme();
    TThemeFormatScheme& s = book.Theme->GetElements().GetFormatScheme();
    s.GetFillStyles().Clear();
    s.GetBackgroundFillStyles().Clear();
    s.GetLineStyles().Clear();
    s.GetFillStyles().Add(MakeSolidFill(Placeholder));
    s.GetBackgroundFillStyles().Add(MakePatternFill(Placeholder, Placeholder, 3));
    s.GetLineStyles().Add(MakeLineStyle(MakeSolidFill(Placeholder), 12700, {}, {}, {}, {}, ljBevel, {}, {}, {}));
    return book;
}

TDrawingColor SolidColor(const IFillStyle& f) {
    const auto* solid = dynamic_cast<const TSolidFill*>(f.get());
    EXPECT_NE(solid, nullptr);
    return solid ? solid->GetColor() : TDrawingColor();
}

TEST(ShapeStyles, ReferenceIndexes) {
    struct Case {
        bool Has;
        int32_t Index;
        bool Background;
        int32_t FillRef, LineRef;
    };
    const Case cases[] = {{true, 2, true, 1003, 3}, {false, 2, true, 1000, 0}, {true, 0, false, 1, 1},
                          {false, 5, false, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MakeShapeFillFull(nullptr, c.Has, c.Index, {}, c.Background)->GetFillRefIndex(), c.FillRef);
        EXPECT_EQ(MakeShapeLineFull(c.Has, nullptr, {}, c.Index)->GetLineRefIndex(), c.LineRef);
    }
}

TEST(ShapeStyles, FillsResolveThroughTheTheme) {
    TThemeBook book = SmallTheme();
    // An own style wins.
    const IFillStyle own = MakeSolidFill(TDrawingColor::FromRgb(0, 0, 255));
    EXPECT_EQ(MakeShapeFillFull(own, true, 0, Red, false)->GetResolvedFill(book), own);
    // ... and the style's colour takes the place of the placeholder in it, for fills and lines.
    const IFillStyle placeholder = MakeSolidFill(TDrawingColor::FromTheme(tcPlaceholder));
    EXPECT_EQ(SolidColor(MakeShapeFillFull(placeholder, true, 0, Red, false)->GetResolvedFill(book)), Red);
    EXPECT_EQ(SolidColor(MakeShapeLineFull(true, MakeLineStyle(placeholder), Red, 0)->GetLineFill(book)), Red);
    // Without a colour there is nothing to fill with.
    EXPECT_TRUE(FillEquals(MakeShapeFillFull(nullptr, true, 0, {}, false)->GetResolvedFill(book), MakeNoFill()));
    // In the list: the placeholder takes the colour.
    EXPECT_EQ(SolidColor(MakeShapeFillFull(nullptr, true, 0, Red, false)->GetResolvedFill(book)), Red);
    const IFillStyle background = MakeShapeFillFull(nullptr, true, 0, Red, true)->GetResolvedFill(book);
    EXPECT_NE(dynamic_cast<const TPatternFill*>(background.get()), nullptr);
    // Past the list: the built-in style of the index, coloured.
    EXPECT_EQ(SolidColor(MakeShapeFillFull(nullptr, true, 0, Red, true)->ResolveFromList(TFillStyleList())), Red);
    const IFillStyle second = MakeShapeFillFull(nullptr, true, 1, Red, false)->GetResolvedFill(book);
    EXPECT_TRUE(FillEquals(second, DefaultFillStyle(1)->WithPlaceholderColor(Red)));
    // A workbook without theme takes the built-in styles.
    TThemeBook bare;
    EXPECT_EQ(SolidColor(MakeShapeFillFull(nullptr, true, 0, Red, false)->GetResolvedFill(bare)), Red);
}

TEST(ShapeStyles, EachLineSettingComesFromTheStyleThatSetsIt) {
    TThemeBook book = SmallTheme();
    // The own style sets the dashing only: the width and join come from theme style 0, the rest
    // is not set anywhere and takes the defaults.
    const IShapeLine line = MakeShapeLineFull(true, MakeLineStyle(nullptr, {}, {}, {}, {}, ldDash, {}, {}, {}, {}), Red, 0);
    EXPECT_EQ(line->GetDashing(book), ldDash);
    EXPECT_EQ(line->GetWidth(book, 7), 12700);
    EXPECT_EQ(line->GetJoin(book), ljBevel);
    EXPECT_EQ(line->GetCap(book), lcFlat);
    EXPECT_EQ(line->GetCompoundLineType(book), cltSingle);
    EXPECT_EQ(line->GetHeadArrow(book), TLineArrow::Default());
    EXPECT_EQ(line->GetTailArrow(book), TLineArrow::Default());
    // No own fill: the theme style's fill in the line's colour.
    EXPECT_EQ(SolidColor(line->GetLineFill(book)), Red);

    // Past the theme's list: the built-in style of the index (index 2 is 3 pt wide).
    EXPECT_EQ(MakeShapeLineFull(true, nullptr, Red, 2)->GetWidth(book, 7), 38100);
    // A negative index selects nothing: every default, the width the caller's.
    const IShapeLine none = MakeShapeLineFull(true, nullptr, {}, -1);
    EXPECT_EQ(none->GetWidth(book, 7), 7);
    EXPECT_EQ(none->GetJoin(book), ljMiter);
    EXPECT_EQ(none->GetDashing(book), ldSolid);
    // Without colour and own fill the line has no fill.
    EXPECT_EQ(none->GetLineFill(book), nullptr);
    // An own fill is taken as it is.
    const IFillStyle own = MakeSolidFill(Red);
    EXPECT_EQ(MakeShapeLine(true, MakeLineStyle(own))->GetLineFill(book), own);
}

TEST(ShapeStyles, DefaultLineEqualityAndCopies) {
    const IShapeLine def = MakeShapeLineDefault();
    EXPECT_TRUE(def->HasLine);
    EXPECT_FALSE(def->LineStyle->GetWidth().HasValue());
    EXPECT_EQ(SolidColor(def->LineStyle->GetFill()),
              TDrawingColor::FromUIColor(TUIColor::FromArgbValue(static_cast<int32_t>(0xFF000000u))));

    const auto copy = def->Clone();
    EXPECT_NE(copy->LineStyle, def->LineStyle);
    EXPECT_TRUE(copy->Equals(*def));
    EXPECT_EQ(copy->GetHashCode(), def->GetHashCode());
    copy->StyleIndex = 1;
    EXPECT_FALSE(copy->Equals(*def));

    // Equal fills of different objects make equal shape fills, with equal hashes.
    const IShapeFill a = MakeShapeFillFull(MakeSolidFill(Red), true, 3, Red, true);
    const IShapeFill b = MakeShapeFillFull(MakeSolidFill(Red), true, 3, Red, true);
    EXPECT_TRUE(a->Equals(*b));
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    EXPECT_EQ(a->Clone()->FillStyle, a->FillStyle);
    const auto changed = b->Clone();
    changed->IsBackground = false;
    EXPECT_FALSE(a->Equals(*changed));
    EXPECT_TRUE(a->Equals(*b));
}

// A fill or line once made may be shared by every alike shape or comment (and a binary shape hands
// out the one its table keeps): only a clone can be changed.
static_assert(std::is_const_v<IShapeFill::element_type> && std::is_const_v<IShapeLine::element_type>);
static_assert(!std::is_const_v<decltype(std::declval<const TShapeFill&>().Clone())::element_type>);

} // namespace
} // namespace tabulo
