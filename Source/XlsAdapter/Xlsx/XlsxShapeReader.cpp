/*
 * Turns DrawingML geometry elements into the shape geometry model, keeps a table of preset
 * geometries built the same way, and converts adjust values between two scales. The XML reader is
 * one forward cursor shared by the reading methods: attributes are taken while it stands on a
 * start tag, then the children are walked or the element is finished, which brings the enclosing
 * loop to the next sibling. Guide names are resolved during the reading, so a guide must be read
 * before the formulas, points and handles that use it. The adjust functions at the end are
 * independent of the reader.
 */
#include "Source/XlsAdapter/Xlsx/XlsxShapeReader.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

#include "Platform/Resources/Resources.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/ResourceInflate.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

// A 32-bit decimal integer; the conversion error otherwise.
int32_t ToInt32(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) throw EConvertError();
        ascii += static_cast<char>(c);
    }
    // from_chars takes a minus sign but no plus, so one leading plus is removed first.
    if (!ascii.empty() && ascii[0] == '+') ascii.erase(0, 1);
    int32_t v = 0;
    auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // The whole text must be used up: "12a" stops before the end and "3000000000" overflows, and
    // both throw, as does an empty text.
    if (ascii.empty() || r.ec != std::errc() || r.ptr != ascii.data() + ascii.size()) throw EConvertError();
    return v;
}

// The parts are views into text, so they are valid only as long as its characters are. Runs of
// blanks give no empty parts: " val  5 " yields "val" and "5".
std::vector<std::u16string_view> SplitBlanks(std::u16string_view text) {
    std::vector<std::u16string_view> parts;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) ++i;
        size_t j = i;
        while (j < text.size() && text[j] != u' ' && text[j] != u'\t' && text[j] != u'\r' && text[j] != u'\n') ++j;
        if (j > i) parts.push_back(text.substr(i, j - i));
        i = j;
    }
    return parts;
}

} // namespace

IShapeGuide ResolveGuideArgument(TShapeGeom& geom, std::u16string_view text) {
    IShapeGuide guide;
    // The guide lookup comes first; only a text it does not find is read as a number. A misspelled
    // guide name therefore ends as the conversion error of ToInt32.
    if (geom.FindGuide(text, true, guide)) return guide;
    return std::make_shared<TShapeGuide>(std::u16string(), std::make_unique<TShapeVal>(ToInt32(text)));
}

std::unique_ptr<TShapeFormula> ParseShapeFormula(TShapeGeom& geom, std::u16string_view text) {
    const std::vector<std::u16string_view> parts = SplitBlanks(text);
    if (parts.empty()) return std::make_unique<TShapeUndefFormula>(std::u16string(text));
    if (parts[0] == u"val") {
        if (parts.size() < 2) throw ERangeError();
        IShapeGuide known;
        // A val of a known guide takes a clone of that guide's formula instead of referring to the
        // guide. A guide without a formula falls through to the number reading.
        if (geom.FindGuide(parts[1], true, known) && known->GetFormula()) return known->GetFormula()->Clone(geom);
        return std::make_unique<TShapeVal>(ToInt32(parts[1]));
    }
    TShapeOperator op;
    int32_t count = 0;
    if (!TShapeArgFormula::FindOperator(parts[0], op, count)) return std::make_unique<TShapeUndefFormula>(std::u16string(text));
    // The operator itself is one part, so an operator of three arguments needs at least four
    // parts. Parts beyond those are ignored.
    if (static_cast<int32_t>(parts.size()) < count + 1) throw ERangeError();
    std::vector<IShapeGuide> args;
    for (int32_t i = 1; i <= count; ++i) args.push_back(ResolveGuideArgument(geom, parts[size_t(i)]));
    return std::make_unique<TShapeArgFormula>(op, std::move(args));
}

IShapeGeom TXlsxShapeReader::ReadGeometry(std::u16string name) {
    IShapeGeom geom = MakeShapeGeom(std::move(name));
    TShapeGeom& g = *geom;
    // Every branch must consume its element, by a nested child loop or by FinishElement, or the
    // loop would not advance to the next sibling. Unknown elements are finished without effect.
    ForEachChildElement(FReader, [&] {
        const std::u16string n(FReader.GetLocalName());
        if (n == u"avLst") {
            ReadGuides(g, g.AdjustValues);
        } else if (n == u"gdLst") {
            ReadGuides(g, g.Guides);
        } else if (n == u"ahLst") {
            ForEachChildElement(FReader, [&] {
                const std::u16string_view h = FReader.GetLocalName();
                if (h != u"ahXY" && h != u"ahPolar") {
                    FReader.FinishElement();
                    return;
                }
                TShapeAdjustHandle handle;
                handle.Polar = h == u"ahPolar";
                // Both tables follow one slot order: Refs 0 to 2 hold the reference, minimum and
                // maximum of the first coordinate, 3 to 5 those of the second. A changed order
                // here changes the meaning of Refs.
                static constexpr std::u16string_view XY[] = {u"gdRefX", u"minX", u"maxX", u"gdRefY", u"minY", u"maxY"};
                static constexpr std::u16string_view Polar[] = {u"gdRefR", u"minR", u"maxR", u"gdRefAng", u"minAng", u"maxAng"};
                // The attributes are read before ReadPoint, which moves the reader off the start
                // tag. Absent ones leave a null guide, since a handle need not move in both
                // directions.
                for (size_t i = 0; i < 6; ++i) handle.Refs[i] = Attribute(g, handle.Polar ? Polar[i] : XY[i], false);
                handle.Pos = ReadPoint(g);
                g.AdjustHandles.push_back(std::move(handle));
            });
        } else if (n == u"cxnLst") {
            ForEachChildElement(FReader, [&] {
                if (FReader.GetLocalName() != u"cxn") {
                    FReader.FinishElement();
                    return;
                }
                TShapeConnection c;
                c.Ang = Attribute(g, u"ang", true);
                c.Pos = ReadPoint(g);
                g.ConnectionSites.push_back(std::move(c));
            });
        } else if (n == u"rect") {
            auto rect = std::make_unique<TShapeTextRect>();
            rect->L = Attribute(g, u"l", true);
            rect->T = Attribute(g, u"t", true);
            rect->R = Attribute(g, u"r", true);
            rect->B = Attribute(g, u"b", true);
            g.SetTextRect(std::move(rect));
            FReader.FinishElement();
        } else if (n == u"pathLst") {
            ForEachChildElement(FReader, [&] {
                if (FReader.GetLocalName() == u"path") g.Paths.push_back(ReadPath(g));
                else FReader.FinishElement();
            });
        } else {
            FReader.FinishElement();
        }
    });
    return geom;
}

void TXlsxShapeReader::ReadGuides(TShapeGeom& geom, TShapeGuideList& list) {
    ForEachChildElement(FReader, [&] {
        if (FReader.GetLocalName() == u"gd") {
            const std::u16string name = FReader.GetAttribute(u"name");
            // The formula is parsed before its guide joins the list, so it can refer to guides
            // added earlier but not to the one being defined.
            list.Add(std::make_shared<TShapeGuide>(name, ParseShapeFormula(geom, FReader.GetAttribute(u"fmla"))));
        }
        FReader.FinishElement();
    });
}

IShapeGuide TXlsxShapeReader::Attribute(TShapeGeom& geom, std::u16string_view name, bool required) {
    // Only an optional attribute may yield null; a required one goes to the resolver without a
    // test for its presence.
    if (!required && !FReader.HasAttribute(name)) return nullptr;
    return ResolveGuideArgument(geom, FReader.GetAttribute(name));
}

// Collects the pt and pos children in document order and leaves the reader after the parent
// element, so callers must not finish that element again.
std::vector<TShapePoint> TXlsxShapeReader::ReadPoints(TShapeGeom& geom) {
    std::vector<TShapePoint> points;
    ForEachChildElement(FReader, [&] {
        if (FReader.GetLocalName() == u"pt" || FReader.GetLocalName() == u"pos")
            points.push_back({Attribute(geom, u"x", true), Attribute(geom, u"y", true)});
        FReader.FinishElement();
    });
    return points;
}

TShapePoint TXlsxShapeReader::ReadPoint(TShapeGeom& geom) {
    std::vector<TShapePoint> points = ReadPoints(geom);
    // A geometry whose point is missing or doubled cannot be drawn: the file is invalid.
    if (points.size() != 1) XlsMessages::RaiseError(TXlsErr::InvalidFile);
    return points[0];
}

TShapePath TXlsxShapeReader::ReadPath(TShapeGeom& geom) {
    TShapePath path;
    const std::u16string fill = FReader.GetAttribute(u"fill");
    // Any other fill text, an absent one included, gives 0.
    path.Fill = fill == u"none" ? 1 : fill == u"lighten" ? 2 : fill == u"lightenLess" ? 3 : fill == u"darken" ? 4
                : fill == u"darkenLess" ? 5 : 0;
    // The size is read in 64 bits and clamped, so a width of 3000000000 becomes 2147483647 instead
    // of wrapping to a negative number.
    path.Width = static_cast<int32_t>(std::clamp<int64_t>(FReader.GetAttributeAsInt64(u"w", 0), INT32_MIN, INT32_MAX));
    path.Height = static_cast<int32_t>(std::clamp<int64_t>(FReader.GetAttributeAsInt64(u"h", 0), INT32_MIN, INT32_MAX));
    path.Stroke = FReader.GetAttributeAsBoolean(u"stroke", true);
    path.ExtrusionOk = FReader.GetAttributeAsBoolean(u"extrusionOk", true);
    ForEachChildElement(FReader, [&] {
        const std::u16string n(FReader.GetLocalName());
        TShapeAction a;
        if (n == u"moveTo" || n == u"lnTo") {
            a.Kind = n == u"moveTo" ? TShapeAction::MoveTo : TShapeAction::LineTo;
            a.Points.push_back(ReadPoint(geom));
        } else if (n == u"arcTo") {
            a.Kind = TShapeAction::ArcTo;
            a.WR = Attribute(geom, u"wR", true);
            a.HR = Attribute(geom, u"hR", true);
            a.StAng = Attribute(geom, u"stAng", true);
            a.SwAng = Attribute(geom, u"swAng", true);
            FReader.FinishElement();
        } else if (n == u"cubicBezTo" || n == u"quadBezTo") {
            a.Kind = n == u"cubicBezTo" ? TShapeAction::CubicBezierTo : TShapeAction::QuadBezierTo;
            // A curve keeps its whole point list in order, unlike moveTo and lnTo, which must have
            // exactly one point.
            a.Points = ReadPoints(geom);
        } else if (n == u"close") {
            a.Kind = TShapeAction::Close;
            FReader.FinishElement();
        } else {
            FReader.FinishElement();
            // Returning here skips the push below, so an unknown child adds no action to the path.
            return;
        }
        path.Actions.push_back(std::move(a));
    });
    return path;
}

// ---------------------------------------------------------------------------------------------
// Presets

namespace {

std::unique_ptr<TShapePresets::TTable> LoadPresets() {
    auto table = std::make_unique<TShapePresets::TTable>();
    TMemoryStream xml(InflateResource(EmbeddedResourceBytes(u"PresetShapes_xml")));
    std::unique_ptr<TOpenXmlReader> reader = TOpenXmlReader::CreateOpenXmlStreamReader(xml, false);
    reader->SetMainNamespace(u"");
    TXlsxShapeReader shapes(*reader);
    bool rootSeen = false;
    ForEachRootElement(*reader, [&] {
        // A second root or one of another name is an internal error, because the data is the
        // library's own resource and not a user's file. The name must match the resource letter
        // for letter.
        if (rootSeen || reader->GetLocalName() != u"presetShapeDefinitons")
            TbuMessages::RaiseError(TTbuErr::InternalError);
        rootSeen = true;
        if (reader->IsEmptyElement()) TbuMessages::RaiseError(TTbuErr::InternalError);
        ForEachChildElement(*reader, [&] {
            // The name is copied because it is still needed as the key after ReadGeometry has
            // moved the reader on. A repeated name replaces the earlier geometry.
            std::u16string name(reader->GetLocalName());
            IShapeGeom geom = shapes.ReadGeometry(name);
            (*table)[std::move(name)] = std::move(geom);
        });
    });
    return table;
}

} // namespace

const TShapePresets::TTable& TShapePresets::ShapeList() {
    static std::once_flag once;
    static std::unique_ptr<TTable> table;
    // Concurrent first callers wait for one load. If LoadPresets throws, the flag stays unset, the
    // caller gets the exception and the next call tries again.
    std::call_once(once, [] { table = LoadPresets(); });
    return *table;
}

// ---------------------------------------------------------------------------------------------
// Adjust values

bool ParseAdjustName(std::u16string_view text, int32_t& propertyId) {
    propertyId = 0;
    if (text.size() < 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        // Only A to Z are folded to lower case, so "ADJ2" is accepted like "adj2".
        const char16_t c = text[i] >= u'A' && text[i] <= u'Z' ? char16_t(text[i] + 32) : text[i];
        if (c != u"adj"[i]) return false;
    }
    if (text.size() == 3) {
        // A bare "adj" means the same property as "adj1", for which 326 + 1 is also 327.
        propertyId = 327;
        return true;
    }
    int32_t n = 0;
    try {
        n = ToInt32(text.substr(3));
    } catch (const EConvertError&) {
        return false;
    }
    // propertyId is still 0 on this and every other refusal; "adj10" gives 336 and "adj11" is
    // refused.
    if (n < 1 || n > 10) return false;
    propertyId = 326 + n;
    return true;
}

int32_t AdjustFromBinary(double value) {
    // 21600 binary units are 100000 DrawingML units, so 5400 / 0.216 gives 25000.
    const double v = std::nearbyint(value / 0.216);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused before
    // the cast.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) throw ERangeError();
    return static_cast<int32_t>(v);
}

int64_t AdjustToBinary(int32_t propertyId, int32_t shapeType, int32_t& defaultValue, double value) {
    const double r = std::nearbyint(value * 0.216);
    // Casting a double outside the int64_t range is undefined, so large magnitudes saturate,
    // starting slightly below 2^63.
    int64_t v = r >= 9.2e18 ? INT64_MAX : r <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(r);
    // Only the second adjust value (328) of these shape types may pass 21600: 150000 becomes 32400
    // and stays so here, but is cut to 21600 elsewhere. Negative values are not cut.
    const bool uncut = propertyId == 328 && (shapeType == 13 || shapeType == 14 || (shapeType >= 66 && shapeType <= 70) ||
                                             shapeType == 93 || shapeType == 94 || shapeType == 1021);
    if (v > 21600 && !uncut) v = 21600;
    // The default depends on the shape type alone and is only reported to the caller; it does not
    // change the returned value.
    defaultValue = 10800;
    switch (shapeType) {
    case 2: defaultValue = 3424; break;
    case 7:
    case 8:
    case 9:
    case 11:
    case 22:
    case 132:
    case 1047: defaultValue = 5400; break;
    case 10: defaultValue = 6171; break;
    case 111:
    case 117:
    case 119: defaultValue = 4320; break;
    case 96:
        defaultValue = 17400;
        // The shift comes after the cut, so 4653 becomes 1005 and then 17520; the cut limits the
        // value before the shift, not the result.
        v += 16515;
        break;
    default: break;
    }
    return v;
}

} // namespace tabulo
