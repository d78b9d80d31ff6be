/*
 * Evaluates, copies and compares shape geometries. To evaluate, a caller draws a pass id and asks
 * a guide for its value in a rectangle; the guide runs its formula, which asks its argument guides
 * in turn, and each guide remembers its result for that pass. Copying rebuilds the adjust values
 * first, then the guides, then the parts that refer to them, because references are resolved by
 * name in the copy as far as it is built. Comparing checks the two guide lists in full and
 * elsewhere only the names of the guides referred to.
 */
#include "Source/XlsAdapter/Drawing/ShapeGeometry.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <numbers>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"

namespace tabulo {

// The first id is 1, so no id matches the 0 that a new guide starts with, and a guide that was
// never evaluated cannot pass for a cached one. The atomic counter keeps ids distinct across
// threads.
TShapePassId NewShapePassId() {
    static std::atomic<TShapePassId> last{0};
    return ++last;
}

namespace {

// DrawingML angles count 60000ths of a degree, so a right angle is 5400000.
constexpr double Degrees60000 = 60000.0;

// For 5400000 this gives 90 degrees, then pi / 2.
double ToRadians(double angle) { return angle / Degrees60000 / 180.0 * std::numbers::pi; }
double FromRadians(double radians) { return radians * 180.0 / std::numbers::pi * Degrees60000; }

// Ties a built-in name to the number that TShapePresetFormula::Evaluate switches on; the two must
// be changed together.
struct TBuiltIn {
    std::u16string_view Name;
    int32_t Kind;
};

// Kinds in the order of their names.
constexpr TBuiltIn BuiltIns[] = {{u"cd", 0}, {u"b", 1},  {u"h", 2},  {u"hc", 3},  {u"hd", 4},  {u"l", 5},  {u"ls", 6},
                                 {u"r", 7},  {u"ss", 8}, {u"ssd", 9}, {u"t", 10}, {u"vc", 11}, {u"w", 12}, {u"wd", 13}};

// Builds one guide for each plain name on the first call and shares it from then on. The keys are
// views of the string literals in the table, which live as long as the program, so they stay
// valid.
const std::unordered_map<std::u16string_view, IShapeGuide>& BuiltInGuides() {
    static const auto guides = [] {
        std::unordered_map<std::u16string_view, IShapeGuide> m;
        for (const TBuiltIn& b : BuiltIns)
            m.emplace(b.Name, std::make_shared<TShapeGuide>(std::u16string(b.Name),
                                                            std::make_unique<TShapePresetFormula>(b.Kind, 1, 1)));
        return m;
    }();
    return guides;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Accepts a whole decimal number with an optional sign. Empty text, trailing characters and
// numbers too large for int64_t give false; value may have been changed by then.
bool ParseInt(std::u16string_view text, int64_t& value) {
    std::string ascii;
    for (char16_t c : text) {
        // Without this test the cast would cut a wide character down to its low byte: U+0131 would
        // turn into the digit 1.
        if (c > 0x7F) return false;
        ascii += static_cast<char>(c);
    }
    // from_chars accepts a minus but no plus, so the plus is dropped first.
    if (!ascii.empty() && ascii[0] == '+') ascii.erase(0, 1);
    auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    return !ascii.empty() && r.ec == std::errc() && r.ptr == ascii.data() + ascii.size();
}

// "3cd4": multiplier 3, base "cd", divisor 4.
bool FindBuiltIn(std::u16string_view name, IShapeGuide& guide) {
    // Cuts the name into sign and digits, base, and trailing digits. For "-3cd4" baseStart ends at
    // 2 and baseEnd at 4, which leaves "-3", "cd" and "4"; for "hd2" the multiplier text is empty,
    // the base is "hd" and the divisor 2.
    size_t start = 0;
    if (!name.empty() && (name[0] == u'-' || name[0] == u'+')) start = 1;
    size_t baseStart = start;
    while (baseStart < name.size() && IsDigit(name[baseStart])) ++baseStart;
    size_t baseEnd = name.size();
    while (baseEnd > baseStart && IsDigit(name[baseEnd - 1])) --baseEnd;
    // Nothing is left between the digits, as with "12", a lone sign or an empty name.
    if (baseStart >= baseEnd) return false;
    const std::u16string_view multiplierText = name.substr(0, baseStart);
    const std::u16string_view divisorText = name.substr(baseEnd);
    int64_t multiplier = 1, divisor = 1;
    // A lone sign is not a number for ParseInt, so it is kept away from it: "+" leaves the
    // multiplier at 1 and "-" becomes -1 below, which makes "-w" the negated width.
    if (!multiplierText.empty() && multiplierText != u"+" && multiplierText != u"-" && !ParseInt(multiplierText, multiplier))
        return false;
    if (multiplierText == u"-") multiplier = -1;
    if (!divisorText.empty() && !ParseInt(divisorText, divisor)) return false;
    const auto& guides = BuiltInGuides();
    auto it = guides.find(name.substr(baseStart, baseEnd - baseStart));
    if (it == guides.end()) return false;
    // No scaling is needed, so the shared guide is returned. It carries the plain name, also when
    // the text was "+w".
    if (multiplier == 1 && divisor == 1) {
        guide = it->second;
        return true;
    }
    // The cast holds because BuiltInGuides gives each of its guides a TShapePresetFormula.
    const auto* base = static_cast<const TShapePresetFormula*>(it->second->GetFormula());
    // The new guide is named with the full text, not the base, because references are compared and
    // written by name and "hd2" must differ from "hd4".
    guide = std::make_shared<TShapeGuide>(std::u16string(name), std::make_unique<TShapePresetFormula>(
                                                                     base->Kind, double(multiplier), double(divisor)));
    return true;
}

// Copies a reference, not a definition: a named guide that the target already has is shared, and
// null stays null.
IShapeGuide CopyGuide(const IShapeGuide& guide, TShapeGeom& target) { return guide ? guide->CopyTo(target) : nullptr; }

// A guide of the adjust values or guides themselves is always copied: a name defined twice keeps
// both definitions, and the formulas after each one refer to the copy they referred to before.
IShapeGuide CopyListItem(const IShapeGuide& guide, TShapeGeom& target) {
    if (!guide) return nullptr;
    return std::make_shared<TShapeGuide>(guide->Name, guide->Formula ? guide->Formula->Clone(target) : nullptr);
}

// Null equals only null.
bool SameGuide(const IShapeGuide& a, const IShapeGuide& b) { return a ? a->Equals(b.get()) : !b; }

// An argument that names a guide is the same when it names the same guide: the guides themselves
// are compared where their list is. Following every name down its formulas would compare a guide
// once per path that leads to it, which grows exponentially with the depth of a geometry.
bool SameArgument(const IShapeGuide& a, const IShapeGuide& b) {
    if (!a || !b) return !a && !b;
    // One named and one unnamed guide differ here as well, since an empty name matches no other.
    if (!a->Name.empty() || !b->Name.empty()) return a->Name == b->Name;
    // Both are unnamed, so only their formulas can tell them apart.
    return a->Equals(b.get());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Guides

double TShapeGuide::Evaluate(int32_t depth, const TDrawingRelativeRect& rect, TShapePassId pass) {
    // The cache is keyed by the pass alone, not by the rectangle, so one pass id must go with one
    // rectangle. It also keeps a guide that many formulas use from being computed once per use.
    if (FPass == pass) return FValue;
    // Formulas and their arguments are const and exist before the guide that holds them, so a
    // guide cannot lead back to itself; the limit only bounds the recursion on long chains. A
    // guide without a formula is 0.
    const double value = depth > MaxShapeGuideDepth || !Formula ? 0 : Formula->Evaluate(depth + 1, rect, pass);
    // A 0 given at the depth limit is cached like any other value and holds for the rest of the
    // pass.
    SetCachedValue(pass, value);
    return value;
}

namespace {

// An inch has 914400 EMU and 72 points.
constexpr double EmuPerPoint = 12700;

} // namespace

// With a value of 5000, a = 254000 and b = 10000 the result is 127000 EMU, or 10 points.
double TShapeGuide::EvaluateScaled(const TDrawingRelativeRect& rect, TShapePassId pass, double a, double b) {
    double v = Evaluate(0, rect, pass);
    if (b != 0) v = a * v / b;
    return v / EmuPerPoint;
}

double TShapeGuide::XToPoints(const TDrawingRelativeRect& rect, TShapePassId pass, double pathWidth) {
    double v = Evaluate(0, rect, pass);
    // Scales from path units to the rectangle. In a rectangle 1270000 wide with Left 127000, the
    // value 50 of a path 200 wide becomes 317500, then 444500 with Left added, which is 35 points.
    // With a path width of 0 the value already counts as EMU.
    if (pathWidth != 0) v = rect.Width() * v / pathWidth;
    return (rect.Left + v) / EmuPerPoint;
}

double TShapeGuide::YToPoints(const TDrawingRelativeRect& rect, TShapePassId pass, double pathHeight) {
    double v = Evaluate(0, rect, pass);
    // The same scaling as in XToPoints, with the height and the top edge.
    if (pathHeight != 0) v = rect.Height() * v / pathHeight;
    return (rect.Top + v) / EmuPerPoint;
}

std::u16string TShapeGuide::NameOrValue() {
    if (!Name.empty()) return Name;
    // A new pass id keeps a value cached for a real rectangle from being returned. It also
    // replaces that cached value, so an earlier pass that asks again computes it anew.
    return DoubleToRoundTripString(0, Evaluate(0, TDrawingRelativeRect::Empty(), NewShapePassId()));
}

IShapeGuide TShapeGuide::CopyTo(TShapeGeom& target) const {
    IShapeGuide found;
    // Built-in names are left out of the search because it would return the guides shared by the
    // whole program; they are copied below, so the clone has its own.
    if (!Name.empty() && target.FindGuide(Name, false, found)) return found;
    return std::make_shared<TShapeGuide>(Name, Formula ? Formula->Clone(target) : nullptr);
}

// Goes one level deep: the formulas compare their named arguments by name only. Two guides without
// a formula are equal when their names are.
bool TShapeGuide::Equals(const TShapeGuide* other) const {
    if (!other) return false;
    if (Name != other->Name) return false;
    if (!Formula || !other->Formula) return !Formula && !other->Formula;
    return Formula->Equals(*other->Formula);
}

void TShapeGuideList::Add(IShapeGuide guide) {
    // A later guide of the same name takes over the lookup, while the list keeps both. This has to
    // come before the push, which moves the pointer away.
    if (guide && !guide->Name.empty()) FByName[guide->Name] = guide;
    FItems.push_back(std::move(guide));
}

IShapeGuide TShapeGuideList::FindByName(std::u16string_view name) const {
    // The map is keyed by strings and has no lookup by view, hence the temporary.
    auto it = FByName.find(std::u16string(name));
    return it == FByName.end() ? nullptr : it->second;
}

const IShapeGuide& TShapeGuideList::Items(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return FItems[size_t(index)];
}

// Order counts: the same guides in another order make a different list.
bool TShapeGuideList::Equals(const TShapeGuideList& other) const {
    if (Count() != other.Count()) return false;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (!SameGuide(FItems[i], other.FItems[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Formulas

namespace {

struct TOperatorInfo {
    std::u16string_view Text;
    TShapeOperator Op;
    int32_t Args;
};

// Read in both directions, by FindOperator for parsing and by OperatorName for writing, so a new
// operator needs a row here as well as a case in Evaluate.
constexpr TOperatorInfo Operators[] = {
    {u"*/", TShapeOperator::MulDiv, 3},   {u"+-", TShapeOperator::AddSub, 3},    {u"+/", TShapeOperator::AddDiv, 3},
    {u"?:", TShapeOperator::IfElse, 3},   {u"abs", TShapeOperator::Abs, 1},      {u"at2", TShapeOperator::ArcTan, 2},
    {u"cat2", TShapeOperator::CosArcTan, 3}, {u"cos", TShapeOperator::Cos, 2},  {u"max", TShapeOperator::Max, 2},
    {u"min", TShapeOperator::Min, 2},     {u"mod", TShapeOperator::Mod, 3},      {u"pin", TShapeOperator::Pin, 3},
    {u"sat2", TShapeOperator::SinArcTan, 3}, {u"sin", TShapeOperator::Sin, 2},  {u"sqrt", TShapeOperator::Sqrt, 1},
    {u"tan", TShapeOperator::Tan, 2}};

} // namespace

// Leaves op and argCount untouched when the text is unknown.
bool TShapeArgFormula::FindOperator(std::u16string_view text, TShapeOperator& op, int32_t& argCount) {
    for (const TOperatorInfo& o : Operators)
        if (o.Text == text) {
            op = o.Op;
            argCount = o.Args;
            return true;
        }
    return false;
}

double TShapeArgFormula::Evaluate(int32_t depth, const TDrawingRelativeRect& rect, TShapePassId pass) {
    double v[3] = {0, 0, 0};
    // Missing and null arguments count as 0 and those past the third are ignored. The depth is
    // passed on unchanged because TShapeGuide::Evaluate has already raised it.
    for (size_t i = 0; i < Args.size() && i < 3; ++i) v[i] = Args[i] ? Args[i]->Evaluate(depth, rect, pass) : 0;
    const double x = v[0], y = v[1], z = v[2];
    switch (Op) {
    case TShapeOperator::MulDiv: return x * y / z;
    case TShapeOperator::AddSub: return (x + y) - z;
    case TShapeOperator::AddDiv: return (x + y) / z;
    // Zero takes the last argument, just as a negative value does.
    case TShapeOperator::IfElse: return x > 0 ? y : z;
    case TShapeOperator::Abs: return std::fabs(x);
    // The first argument is the horizontal side and the second the vertical one; 1 and 1 give 45
    // degrees, returned as 2700000.
    case TShapeOperator::ArcTan: return FromRadians(std::atan2(y, x));
    // Takes the angle from the sides y and z: 10, 3 and 4 give 10 * 3 / 5 = 6, and the sine form
    // below gives 8.
    case TShapeOperator::CosArcTan: return x * std::cos(std::atan2(z, y));
    case TShapeOperator::Cos: return x * std::cos(ToRadians(y));
    case TShapeOperator::Max: return std::max(x, y);
    case TShapeOperator::Min: return std::min(x, y);
    // The length of a vector, not a remainder: 2, 3 and 6 give 7.
    case TShapeOperator::Mod: return std::sqrt(x * x + y * y + z * z);
    // Holds y between x and z: 0, 150 and 100 give 100. The lower bound is tested first, so it
    // wins when y is below it, even if x is greater than z.
    case TShapeOperator::Pin: return y < x ? x : (y > z ? z : y);
    case TShapeOperator::SinArcTan: return x * std::sin(std::atan2(z, y));
    case TShapeOperator::Sin: return x * std::sin(ToRadians(y));
    case TShapeOperator::Sqrt: return std::sqrt(x);
    case TShapeOperator::Tan: return x * std::tan(ToRadians(y));
    }
    return 0;
}

std::u16string TShapeArgFormula::OperatorName() const {
    for (const TOperatorInfo& o : Operators)
        if (o.Op == Op) return std::u16string(o.Text);
    return {};
}

// Named arguments are written by name and unnamed ones as numbers, for example "w 1 2";
// FormulaText puts the operator in front.
std::u16string TShapeArgFormula::ArgumentsText() const {
    std::u16string s;
    for (const IShapeGuide& a : Args) {
        if (!s.empty()) s += u' ';
        if (a) s += a->NameOrValue();
    }
    return s;
}

// Arguments are looked up by name in the target, so the guides they refer to must have been added
// to it before.
std::unique_ptr<TShapeFormula> TShapeArgFormula::Clone(TShapeGeom& target) const {
    std::vector<IShapeGuide> args;
    for (const IShapeGuide& a : Args) args.push_back(CopyGuide(a, target));
    return std::make_unique<TShapeArgFormula>(Op, std::move(args));
}

bool TShapeArgFormula::Equals(const TShapeFormula& other) const {
    // The cast gives null for another class of formula, which then counts as different.
    auto* o = dynamic_cast<const TShapeArgFormula*>(&other);
    if (!o || o->Op != Op || o->Args.size() != Args.size()) return false;
    for (size_t i = 0; i < Args.size(); ++i)
        if (!SameArgument(Args[i], o->Args[i])) return false;
    return true;
}

std::u16string TShapeVal::ArgumentsText() const { return DoubleToRoundTripString(0, Value); }

bool TShapeVal::Equals(const TShapeFormula& other) const {
    auto* o = dynamic_cast<const TShapeVal*>(&other);
    // Exact comparison, with no tolerance for rounding.
    return o && o->Value == Value;
}

bool TShapeUndefFormula::Equals(const TShapeFormula& other) const {
    auto* o = dynamic_cast<const TShapeUndefFormula*>(&other);
    return o && o->Text == Text;
}

// Positions are measured from the shape's own top left corner, so the right and bottom edges equal
// the width and height wherever the rectangle lies. The result depends on nothing but the
// rectangle, so depth and pass are not needed.
double TShapePresetFormula::Evaluate(int32_t, const TDrawingRelativeRect& rect, TShapePassId) {
    const double w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
    double base = 0;
    switch (Kind) {
    // A full circle: 360 degrees times 60000.
    case 0: base = 21600000; break;
    case 1:
    case 2:
    case 4: base = h; break;
    case 3: base = w / 2; break;
    case 6: base = std::max(w, h); break;
    case 7:
    case 12:
    case 13: base = w; break;
    case 8:
    case 9: base = std::min(w, h); break;
    case 11: base = h / 2; break;
    // The left and top edges, kinds 5 and 10, end up here.
    default: base = 0; break;
    }
    // "3cd4" gives 3 * 21600000 / 4 = 16200000, which is 270 degrees.
    return Multiplier * base / Divisor;
}

std::u16string TShapePresetFormula::OperatorName() const { TbuMessages::RaiseError(TTbuErr::InternalError); }

std::u16string TShapePresetFormula::ArgumentsText() const { TbuMessages::RaiseError(TTbuErr::InternalError); }

bool TShapePresetFormula::Equals(const TShapeFormula& other) const {
    auto* o = dynamic_cast<const TShapePresetFormula*>(&other);
    // Compares how the value is formed, not the value: "hc" and "wd2" are both half the width but
    // differ in kind.
    return o && o->Kind == Kind && o->Multiplier == Multiplier && o->Divisor == Divisor;
}

// ---------------------------------------------------------------------------------------------
// Points, actions, paths

bool TShapePoint::Equals(const TShapePoint& o) const { return SameArgument(X, o.X) && SameArgument(Y, o.Y); }

TShapePoint TShapePoint::CopyTo(TShapeGeom& target) const { return {CopyGuide(X, target), CopyGuide(Y, target)}; }

bool TShapeAction::Equals(const TShapeAction& o) const {
    // The point counts must match before the loop, which indexes both lists.
    if (Kind != o.Kind || Points.size() != o.Points.size()) return false;
    for (size_t i = 0; i < Points.size(); ++i)
        if (!Points[i].Equals(o.Points[i])) return false;
    return SameArgument(WR, o.WR) && SameArgument(HR, o.HR) && SameArgument(StAng, o.StAng) &&
           SameArgument(SwAng, o.SwAng);
}

// Guides that the action does not use are null and stay so in the copy.
TShapeAction TShapeAction::CopyTo(TShapeGeom& target) const {
    TShapeAction a;
    a.Kind = Kind;
    for (const TShapePoint& p : Points) a.Points.push_back(p.CopyTo(target));
    a.WR = CopyGuide(WR, target);
    a.HR = CopyGuide(HR, target);
    a.StAng = CopyGuide(StAng, target);
    a.SwAng = CopyGuide(SwAng, target);
    return a;
}

bool TShapePath::Equals(const TShapePath& o) const {
    if (ExtrusionOk != o.ExtrusionOk || Fill != o.Fill || Stroke != o.Stroke || Width != o.Width ||
        Height != o.Height || Actions.size() != o.Actions.size())
        return false;
    for (size_t i = 0; i < Actions.size(); ++i)
        if (!Actions[i].Equals(o.Actions[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Geometries

IShapeGeom MakeShapeGeom(std::u16string name) { return std::make_shared<TShapeGeom>(std::move(name)); }

// The geometry's own names come before the built-in ones, so a guide called "w" hides the width.
// When nothing is found, guide is left null.
bool TShapeGeom::FindGuide(std::u16string_view name, bool searchPresets, IShapeGuide& guide) const {
    if ((guide = Guides.FindByName(name))) return true;
    if ((guide = AdjustValues.FindByName(name))) return true;
    return searchPresets && FindBuiltIn(name, guide);
}

IShapeGeom TShapeGeom::CloneWithAdjustList(const TShapeGuideList& adjustList) const {
    IShapeGeom g = MakeShapeGeom(Name);
    for (int32_t i = 0; i < AdjustValues.Count(); ++i) {
        IShapeGuide chosen = AdjustValues.Items(i);
        // Clone passes the geometry's own list, and then the search must be skipped: it stops at
        // the first match, so with two adjust values of one name both copies would get the first
        // definition.
        if (&adjustList != &AdjustValues && chosen && !chosen->Name.empty())
            for (int32_t j = 0; j < adjustList.Count(); ++j)
                if (adjustList.Items(j) && adjustList.Items(j)->Name == chosen->Name) {
                    // The first match in the given list wins. Names that occur only in that list
                    // are ignored, so the number and order of the adjust values stay those of this
                    // geometry.
                    chosen = adjustList.Items(j);
                    break;
                }
        g->AdjustValues.Add(CopyListItem(chosen, *g));
    }
    // Comes after the adjust values because guide formulas refer to them by name.
    for (int32_t i = 0; i < Guides.Count(); ++i) g->Guides.Add(CopyListItem(Guides.Items(i), *g));
    // Both lists are complete from here on, so a name used by handles, sites, the text rectangle
    // or paths leads to its last definition, with guides found before adjust values.
    for (const TShapeAdjustHandle& h : AdjustHandles) {
        TShapeAdjustHandle c;
        c.Polar = h.Polar;
        for (size_t i = 0; i < h.Refs.size(); ++i) c.Refs[i] = CopyGuide(h.Refs[i], *g);
        c.Pos = h.Pos.CopyTo(*g);
        g->AdjustHandles.push_back(std::move(c));
    }
    for (const TShapeConnection& c : ConnectionSites)
        g->ConnectionSites.push_back({CopyGuide(c.Ang, *g), c.Pos.CopyTo(*g)});
    if (TextRect)
        g->TextRect = std::make_unique<TShapeTextRect>(TShapeTextRect{
            CopyGuide(TextRect->L, *g), CopyGuide(TextRect->T, *g), CopyGuide(TextRect->R, *g), CopyGuide(TextRect->B, *g)});
    for (const TShapePath& p : Paths) {
        TShapePath c = p;
        // The copy above took over the path's flags and size, but its actions still point to the
        // guides of this geometry; they are dropped and rebuilt against the clone.
        c.Actions.clear();
        for (const TShapeAction& a : p.Actions) c.Actions.push_back(a.CopyTo(*g));
        g->Paths.push_back(std::move(c));
    }
    return g;
}

// The geometry's name is not compared, so two shapes with the same content but different names are
// equal. Values cached by the guides play no part either.
bool TShapeGeom::Equals(const TShapeGeom& other) const {
    if (!AdjustValues.Equals(other.AdjustValues) || !Guides.Equals(other.Guides)) return false;
    // Settles all counts and whether both have a text rectangle, so the loops below can index both
    // sides and the rectangle test needs to check only one pointer.
    if (AdjustHandles.size() != other.AdjustHandles.size() || ConnectionSites.size() != other.ConnectionSites.size() ||
        Paths.size() != other.Paths.size() || !TextRect != !other.TextRect)
        return false;
    for (size_t i = 0; i < AdjustHandles.size(); ++i) {
        const auto &a = AdjustHandles[i], &b = other.AdjustHandles[i];
        if (a.Polar != b.Polar || !a.Pos.Equals(b.Pos)) return false;
        for (size_t r = 0; r < a.Refs.size(); ++r)
            if (!SameArgument(a.Refs[r], b.Refs[r])) return false;
    }
    for (size_t i = 0; i < ConnectionSites.size(); ++i)
        if (!SameArgument(ConnectionSites[i].Ang, other.ConnectionSites[i].Ang) ||
            !ConnectionSites[i].Pos.Equals(other.ConnectionSites[i].Pos))
            return false;
    if (TextRect && !(SameArgument(TextRect->L, other.TextRect->L) && SameArgument(TextRect->T, other.TextRect->T) &&
                      SameArgument(TextRect->R, other.TextRect->R) && SameArgument(TextRect->B, other.TextRect->B)))
        return false;
    for (size_t i = 0; i < Paths.size(); ++i)
        if (!Paths[i].Equals(other.Paths[i])) return false;
    return true;
}

} // namespace tabulo
