// Shape geometries: guide formulas and the built-in names, evaluation with its pass cache and
// depth limit, clones with other adjust values, the geometry reader's errors, the preset table of
// the library's resource against an independent evaluator, and the maps between preset names
// and escher shape types.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Drawing/PresetShapeTypes.h"
#include "Source/XlsAdapter/Drawing/ShapeGeometry.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxShapeReader.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

const TDrawingRelativeRect Rect100x50 = TDrawingRelativeRect::Create(0, 0, 100, 50);

double Eval(TShapeGeom& geom, std::u16string_view formula, const TDrawingRelativeRect& rect = Rect100x50) {
    TShapeGuide guide(u"", ParseShapeFormula(geom, formula));
    return guide.Evaluate(0, rect, NewShapePassId());
}

IShapeGeom Read(const std::string& xml) {
    const std::string doc = "<custGeom xmlns=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" + xml + "</custGeom>";
    TMemoryStream stream(std::vector<uint8_t>(doc.begin(), doc.end()));
    auto reader = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
    reader->SetMainNamespace(u"http://schemas.openxmlformats.org/drawingml/2006/main");
    reader->NextTag();
    return TXlsxShapeReader(*reader).ReadGeometry(u"custom");
}

} // namespace

TEST(ShapeGeometry, FormulasAndBuiltInNames) {
    IShapeGeom geom = MakeShapeGeom(u"g");
    struct TCase {
        const char16_t* Formula;
        double Value;
    } cases[] = {
        {u"val hd2", 25},         {u"val 3cd4", 16200000}, {u"val -3cd4", -16200000}, {u"val ssd2", 25},
        {u"val wd4", 25},         {u"pin 0 150 100", 100}, {u"pin 0 -5 100", 0},      {u"?: 0 1 2", 2},
        {u"?: 1 1 2", 1},         {u"at2 1 1", 2700000},   {u"*/ w 3 4", 75},         {u"+- 1 2 4", -1},
        {u"+/ 1 3 2", 2},         {u"abs -7", 7},          {u"sqrt 16", 4},           {u"max 3 9", 9},
        {u"min 3 9", 3},          {u"mod 3 4 12", 13},     {u"cat2 10 1 0", 10},      {u"sat2 10 0 1", 10},
        {u"sin 100 5400000", 100}, {u"tan 100 2700000", 100}, {u"  */  h  2  1 ", 100},
    };
    for (const TCase& c : cases) EXPECT_NEAR(Eval(*geom, c.Formula), c.Value, 1e-6) << test::U8(c.Formula);
    EXPECT_NEAR(Eval(*geom, u"cos 100 5400000"), 100 * std::cos(3.14159265358979323846 / 2), 1e-12);
    IShapeGuide found;
    EXPECT_FALSE(geom->FindGuide(u"12", true, found));
    EXPECT_FALSE(geom->FindGuide(u"adj1", true, found));
    // An unknown operator keeps its text; a formula with too few parts or a word that names no
    // guide is an error.
    auto undef = ParseShapeFormula(*geom, u"foo 1 2");
    ASSERT_TRUE(dynamic_cast<TShapeUndefFormula*>(undef.get()));
    EXPECT_EQ(undef->ArgumentsText(), u"foo 1 2");
    EXPECT_THROW(ParseShapeFormula(*geom, u"*/ 1 2"), ERangeError);
    EXPECT_THROW(ParseShapeFormula(*geom, u"+- 1 x 2"), EConvertError);
    EXPECT_THROW(ParseShapeFormula(*geom, u"val"), ERangeError);
}

TEST(ShapeGeometry, EvaluationCacheDepthAndClones) {
    IShapeGeom g = Read(R"(<avLst><gd name="adj" fmla="val 25000"/></avLst><gdLst>)"
                        R"(<gd name="x1" fmla="*/ w adj 100000"/><gd name="copy" fmla="val adj"/></gdLst>)"
                        R"(<pathLst><path w="10" h="20"><moveTo><pt x="x1" y="t"/></moveTo><close/></path></pathLst>)");
    IShapeGuide x1 = g->Guides.FindByName(u"x1");
    ASSERT_TRUE(x1);
    const TShapePassId pass = NewShapePassId();
    EXPECT_EQ(x1->Evaluate(0, Rect100x50, pass), 25);
    // The same pass keeps the value even on another rectangle; a new pass recomputes.
    EXPECT_EQ(x1->Evaluate(0, TDrawingRelativeRect::Create(0, 0, 200, 50), pass), 25);
    EXPECT_EQ(x1->Evaluate(0, TDrawingRelativeRect::Create(0, 0, 200, 50), NewShapePassId()), 50);
    // "val adj" copies the formula of adj, it does not refer to it.
    auto* copy = dynamic_cast<TShapeVal*>(g->Guides.FindByName(u"copy")->GetFormula());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Value, 25000);
    // A clone with another adj: its path's point goes through the clone's own x1 over the new adj.
    TShapeGuideList other;
    other.Add(std::make_shared<TShapeGuide>(u"adj", std::make_unique<TShapeVal>(50000)));
    IShapeGeom clone = g->CloneWithAdjustList(other);
    const IShapeGuide& px = clone->Paths.at(0).Actions.at(0).Points.at(0).X;
    EXPECT_EQ(px, clone->Guides.FindByName(u"x1"));
    EXPECT_NE(px, x1);
    EXPECT_EQ(px->Evaluate(0, Rect100x50, NewShapePassId()), 50);
    EXPECT_TRUE(g->Equals(*g->Clone()));
    EXPECT_FALSE(g->Equals(*clone));
    // A name defined twice: the later guide reads the earlier one.
    IShapeGeom twice = Read(R"(<gdLst><gd name="a" fmla="val 1"/><gd name="a" fmla="+- a a 0"/></gdLst>)");
    EXPECT_EQ(twice->Guides.Items(1)->Evaluate(0, Rect100x50, NewShapePassId()), 2);
}

TEST(ShapeGeometry, SelfReferenceEndsAtTheDepthLimit) {
    // A formula can only name guides read before it, so a guide that refers to itself is built by
    // hand: its value plus Add.
    struct TRef final : TShapeFormula {
        std::shared_ptr<IShapeGuide> Target;
        double Add = 0;
        double Evaluate(int32_t depth, const TDrawingRelativeRect& r, TShapePassId p) override {
            return (*Target)->Evaluate(depth, r, p) + Add;
        }
        std::u16string OperatorName() const override { return u"ref"; }
        std::u16string ArgumentsText() const override { return {}; }
        std::unique_ptr<TShapeFormula> Clone(TShapeGeom&) const override { return nullptr; }
        bool Equals(const TShapeFormula&) const override { return false; }
    };
    for (double add : {0.0, 1.0}) {
        auto slot = std::make_shared<IShapeGuide>();
        auto ref = std::make_unique<TRef>();
        ref->Target = slot;
        ref->Add = add;
        *slot = std::make_shared<TShapeGuide>(u"a", std::move(ref));
        // The deepest level gives 0: itself alone is 0, each level above adds its 1.
        EXPECT_EQ((*slot)->Evaluate(0, Rect100x50, NewShapePassId()), add * (MaxShapeGuideDepth + 1));
        // The ring holds itself: cut it so that the guide is freed.
        slot->reset();
    }
}

TEST(ShapeGeometry, MalformedGeometries) {
    // A point list that holds no point or two is invalid.
    for (const char* path : {"<moveTo/>", "<lnTo><pt x=\"0\" y=\"0\"/><pt x=\"1\" y=\"1\"/></lnTo>"}) {
        EXPECT_EQ(test::AdapterCode([&] { Read(std::string("<pathLst><path>") + path + "</path></pathLst>"); }), 4)
            << path;
    }
    EXPECT_THROW(Read(R"(<rect l="l" t="t" r="r"/>)"), EConvertError);
    IShapeGeom empty = Read("");
    EXPECT_EQ(empty->Guides.Count(), 0);
    EXPECT_FALSE(empty->TextRect);
}

TEST(ShapeGeometry, PresetsMatchAnIndependentEvaluator) {
    const TShapePresets::TTable& presets = TShapePresets::ShapeList();
    ASSERT_EQ(presets.size(), 187u);
    const TDrawingRelativeRect rects[] = {Rect100x50, TDrawingRelativeRect::Create(0, 0, 914400, 457200)};
    // (preset, rectangle) -> the guides in document order (a name may come twice), name and value.
    std::map<std::pair<std::string, int>, std::vector<std::pair<std::string, double>>> theirs;
    std::istringstream lines(test::RunPython("tools/oracles/preset_guides.py", {"100", "50", "914400", "457200"}));
    std::string preset, index, name, value;
    size_t total = 0;
    while (std::getline(lines, preset, '\t') && std::getline(lines, index, '\t') && std::getline(lines, name, '\t') &&
           std::getline(lines, value)) {
        ASSERT_NE(value, "undefined") << preset << " " << name;
        theirs[{preset, std::stoi(index)}].emplace_back(name, std::stod(value));
        ++total;
    }
    ASSERT_GT(total, 0u);
    size_t compared = 0;
    for (const auto& [key, geom] : presets) {
        for (int r = 0; r < 2; ++r) {
            const auto& expected = theirs[{test::U8(key), r}];
            const TShapePassId pass = NewShapePassId();
            size_t at = 0;
            for (const TShapeGuideList* list : {&geom->AdjustValues, &geom->Guides})
                for (int32_t i = 0; i < list->Count(); ++i, ++at) {
                    const IShapeGuide& g = list->Items(i);
                    ASSERT_FALSE(dynamic_cast<TShapeUndefFormula*>(g->GetFormula())) << test::U8(key);
                    ASSERT_LT(at, expected.size()) << test::U8(key);
                    EXPECT_EQ(test::U8(g->GetName()), expected[at].first);
                    const double ours = g->Evaluate(0, rects[r], pass);
                    const double scale = std::max(1.0, std::fabs(expected[at].second));
                    EXPECT_LE(std::fabs(ours - expected[at].second) / scale, 1e-9)
                        << test::U8(key) << " " << test::U8(g->GetName());
                    ++compared;
                }
            EXPECT_EQ(at, expected.size()) << test::U8(key);
        }
    }
    EXPECT_EQ(compared, total);
}

TEST(ShapeGeometry, PresetNamesAndAdjustValues) {
    EXPECT_EQ(ShapeTypeOfPresetName(u"rightArrow"), 1021);
    EXPECT_EQ(ShapeTypeOfPresetName(u"rect"), 1);
    EXPECT_EQ(ShapeTypeOfPresetName(u"Rect"), 0);
    EXPECT_EQ(ShapeTypeOfPresetName(u"noSuchShape"), 0);
    for (int32_t type : {13, 1021}) {
        std::u16string_view name;
        ASSERT_TRUE(PresetNameOfShapeType(type, name));
        EXPECT_EQ(name, u"rightArrow");
    }
    // Every preset of the table has a shape type, and equals its clone (deep presets such as
    // circularArrow too: named arguments compare by name, not by walking every path to them).
    for (const auto& [name, geom] : TShapePresets::ShapeList()) {
        EXPECT_NE(ShapeTypeOfPresetName(name), 0) << test::U8(name);
        EXPECT_TRUE(geom->Equals(*geom->Clone())) << test::U8(name);
    }
    int32_t id = -1;
    EXPECT_TRUE(ParseAdjustName(u"ADJ3", id));
    EXPECT_EQ(id, 329);
    EXPECT_TRUE(ParseAdjustName(u"adj", id));
    EXPECT_EQ(id, 327);
    EXPECT_TRUE(ParseAdjustName(u"adj10", id));
    EXPECT_EQ(id, 336);
    for (const char16_t* bad : {u"adj11", u"adj0", u"ad", u"xadj1"}) {
        EXPECT_FALSE(ParseAdjustName(bad, id)) << test::U8(bad);
        EXPECT_EQ(id, 0);
    }
    int32_t def = 0;
    EXPECT_EQ(AdjustToBinary(327, 1, def, 50000), 10800);
    EXPECT_EQ(def, 10800);
    EXPECT_EQ(AdjustToBinary(328, 13, def, 200000), 43200);
    EXPECT_EQ(AdjustToBinary(328, 1, def, 200000), 21600);
    EXPECT_EQ(AdjustToBinary(327, 2, def, 0), 0);
    EXPECT_EQ(def, 3424);
    EXPECT_EQ(AdjustToBinary(327, 96, def, 0), 16515);
    EXPECT_EQ(def, 17400);
    EXPECT_EQ(AdjustFromBinary(10800), 50000);
    EXPECT_THROW(AdjustFromBinary(1e300), ERangeError);
}

// Points from EMU: a guide's value scaled, or placed as a path coordinate in the rectangle, is its
// plain value scaled the same way.
TEST(ShapeGeometry, ScaledValuesAndPathPoints) {
    const TShapePresets::TTable& presets = TShapePresets::ShapeList();
    struct TCase {
        const char16_t* Preset;
        TDrawingRelativeRect Rect;
        double A, B;          // EvaluateScaled's factor a / b
        double PathW, PathH;  // 0: the rectangle's own size
    };
    const TCase cases[] = {
        {u"roundRect", TDrawingRelativeRect::Create(0, 0, 914400, 457200), 1, 2, 0, 0},
        {u"star5", TDrawingRelativeRect::Create(12700, 25400, 927100, 1854200), 3, 4, 21600, 21600},
        {u"wedgeRoundRectCallout", TDrawingRelativeRect::Create(-50800, 0, 508000, 254000), 2, 1, 100, 50},
        {u"rightArrow", TDrawingRelativeRect::Create(0, 0, 127000, 127000), 5, 0, 0, 0},
        {u"cloudCallout", TDrawingRelativeRect::Create(1000, 2000, 3001000, 902000), 1, 3, 43200, 43200},
    };
    constexpr double Emu = 12700;
    size_t checked = 0;
    for (const TCase& c : cases) {
        const auto it = presets.find(c.Preset);
        ASSERT_NE(it, presets.end()) << test::U8(c.Preset);
        const TDrawingRelativeRect& r = c.Rect;
        const TShapePassId pass = NewShapePassId();
        for (const TShapeGuideList* list : {&it->second->AdjustValues, &it->second->Guides})
            for (int32_t i = 0; i < list->Count(); ++i) {
                const IShapeGuide& g = list->Items(i);
                const double v = g->Evaluate(0, r, pass);
                const std::string what = test::U8(c.Preset) + " " + test::U8(g->GetName());
                EXPECT_DOUBLE_EQ(g->EvaluateScaled(r, pass, c.A, c.B), (c.B != 0 ? c.A * v / c.B : v) / Emu) << what;
                const double x = c.PathW != 0 ? r.Width() * v / c.PathW : v;
                const double y = c.PathH != 0 ? r.Height() * v / c.PathH : v;
                EXPECT_DOUBLE_EQ(g->XToPoints(r, pass, c.PathW), (r.Left + x) / Emu) << what;
                EXPECT_DOUBLE_EQ(g->YToPoints(r, pass, c.PathH), (r.Top + y) / Emu) << what;
                ++checked;
            }
    }
    EXPECT_GT(checked, 50u);
    // The width guide of a rectangle placed as a coordinate is its right edge.
    IShapeGeom own = MakeShapeGeom(u"own");
    TShapeGuide w(u"", ParseShapeFormula(*own, u"*/ w 1 1"));
    const TDrawingRelativeRect r = TDrawingRelativeRect::Create(12700, 0, 12700 + 254000, 127000);
    EXPECT_DOUBLE_EQ(w.XToPoints(r, NewShapePassId(), 0), 21.0);
}
