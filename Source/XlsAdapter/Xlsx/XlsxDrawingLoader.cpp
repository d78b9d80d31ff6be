/*
 * Reads the DrawingML pieces that drawings and themes share: colours, fills, lines, picture data
 * and effects. The element readers call one another downwards: lines and overlay effects use
 * ReadFill, fills use ReadColor and ReadBlip, and colours end in ReadTransforms. They move one
 * shared reader forward, so attributes must be taken before a child is read, and a handled element
 * is left consumed. ReadFill and ReadEffectStyleElement return false without moving when the
 * element is not theirs, which lets the caller try something else. Image bytes go through a
 * bounded cache, as one picture is often named many times.
 */
#include "Source/XlsAdapter/Xlsx/XlsxDrawingLoader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/Palette.h"
#include "Source/XlsAdapter/Xlsx/PartBytes.h"
#include "Source/XlsAdapter/Xlsx/TypedAttributes.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

// Loads the bytes of the part a relationship names. The outputs are cleared first, so a caller
// never sees the name or type of an earlier part when nothing is found. An empty result stands for
// a reader without a package and for an id the current part does not have.
std::vector<uint8_t> TOpenXmlReader::ReadRelatedPartBytes(std::u16string_view id, std::u16string& target,
                                                          std::u16string& contentType, bool missingReadsEmpty) {
    target.clear();
    contentType.clear();
    if (!FPackage || !FPart) return {};
    // An id read outside GetRelationshipAttribute (VML's o:relid) is checked here.
    if (!id.empty() && !HasRelationship(id)) return {};
    // missingReadsEmpty can only loosen the handling of a missing part: it is joined by "or" with
    // the reader's own switch, so false leaves that switch in force.
    TPartBytesReader bytes(*FPackage,
                           TMissingPartSettings{FFileName, FErrorFlags, FMissingPartSwitch || missingReadsEmpty});
    return bytes.ReadPartBytesByRelId(CurrentPartName(), id, 0, target, contentType);
}

// Gives an image's bytes, from the cache when the same part has asked for the same id before. The
// target and contentType pointers may be null when the caller does not need them.
std::vector<uint8_t> TXlsxDrawingLoader::ReadImagePart(std::u16string_view id, std::u16string* target,
                                                       std::u16string* contentType) {
    // Images kept for reuse; past this, parts are read each time they are named.
    constexpr size_t KeptImageBytes = size_t{32} << 20;
    auto give = [&](const std::u16string& partTarget, const std::u16string& partType) {
        if (target) *target = partTarget;
        if (contentType) *contentType = partType;
    };
    // An empty id clears the outputs and never reaches the cache.
    if (id.empty()) {
        give({}, {});
        return {};
    }
    // Relationship ids are unique only within one part, so "rId1" of two drawings may name
    // different images. The part name therefore goes into the key, with a line break to separate
    // the two halves.
    FImageKey = FReader.CurrentPartName();
    FImageKey += u'\n';
    FImageKey += id;
    if (const auto kept = FImageParts.find(FImageKey); kept != FImageParts.end()) {
        give(kept->second.Target, kept->second.ContentType);
        // The bytes are returned as a copy, so the cached ones stay whole for the next caller.
        return kept->second.Bytes;
    }
    std::u16string partTarget, partType;
    std::vector<uint8_t> bytes = FReader.ReadRelatedPartBytes(id, partTarget, partType, true);
    // The outputs are filled before the strings are moved into the cache below; in the other order
    // the caller would get moved-from strings.
    give(partTarget, partType);
    // The limit is 32 * 2^20 = 33554432 bytes for the cache as a whole. Nothing is evicted: an
    // image that would pass the limit is just not kept, while a smaller one read later may still
    // fit.
    if (FImagePartBytes + bytes.size() <= KeptImageBytes) {
        FImagePartBytes += bytes.size();
        FImageParts.emplace(FImageKey, TImagePart{std::move(partTarget), std::move(partType), bytes});
    }
    return bytes;
}

namespace {

constexpr std::u16string_view Drawing2010Ns = u"http://schemas.microsoft.com/office/drawing/2010/main";
constexpr std::u16string_view PhotoLayerExtUri = u"{BEBA8EAE-BF5A-486C-A8C5-ECC9F3942E4B}";

// The message goes to the trace as an error record and reading continues, so a value that cannot
// be used does not stop the load.
void ReportSkipped(std::u16string message) {
    TabuloTrace::Report([&] { return std::make_unique<TTabuloErrorInfo>(TabuloError_DrawingValueSkipped, std::move(message)); });
}

// DrawingML system colour names, numbers 1..30.
constexpr std::array<std::u16string_view, 30> SystemColorNames = {
    u"3dDkShadow", u"3dLight", u"activeBorder", u"activeCaption", u"appWorkspace", u"background", u"btnFace",
    u"btnHighlight", u"btnShadow", u"btnText", u"captionText", u"gradientActiveCaption", u"gradientInactiveCaption",
    u"grayText", u"highlight", u"highlightText", u"hotLight", u"inactiveBorder", u"inactiveCaption",
    u"inactiveCaptionText", u"infoBk", u"infoText", u"menu", u"menuBar", u"menuHighlight", u"menuText",
    u"scrollBar", u"window", u"windowFrame", u"windowText"};

// The number is the name's place in the table plus one, so "3dDkShadow" is 1 and "windowText" is
// 30. 0 means unknown, and the comparison is case-sensitive.
int32_t SystemColorNumber(std::u16string_view name) {
    for (size_t i = 0; i < SystemColorNames.size(); ++i)
        if (SystemColorNames[i] == name) return int32_t(i) + 1;
    return 0;
}

// The later spellings (darkBlue, lightGray, mediumBlue, slateGrey) read as the short ones.
int32_t PresetColorNumber(std::u16string_view name) {
    // The table is built once, on the first call, by asking the colour type for the names of
    // numbers 1 to 140. That keeps the names in one place; should two numbers share a name,
    // emplace keeps the lower one.
    static const std::unordered_map<std::u16string, int32_t> byName = [] {
        std::unordered_map<std::u16string, int32_t> m;
        for (int32_t i = 1; i <= 140; ++i) m.emplace(TDrawingColor::PresetColorName(i), i);
        return m;
    }();
    std::u16string n(name);
    // Replaces the text only at the start of the name, so the same letters further on are left as
    // they are.
    auto prefix = [&](std::u16string_view from, std::u16string_view to) {
        if (n.starts_with(from)) n.replace(0, from.size(), to);
    };
    prefix(u"dark", u"dk");
    prefix(u"light", u"lt");
    prefix(u"medium", u"med");
    // Both cases are handled because the word may stand alone or follow another: "darkSlateGrey"
    // is "dkSlateGrey" after the prefixes and "dkSlateGray" after this loop. Each round removes
    // one match, so the loop ends.
    for (size_t at = n.find(u"Grey"); at != std::u16string::npos; at = n.find(u"Grey")) n.replace(at, 4, u"Gray");
    for (size_t at = n.find(u"grey"); at != std::u16string::npos; at = n.find(u"grey")) n.replace(at, 4, u"gray");
    auto it = byName.find(n);
    return it == byName.end() ? 0 : it->second;
}

// Theme slots are numbered by their place in the list, lt1 as 0 and accent1 as 4. The four mapped
// names have numbers from 256 on, outside the slot range, and a name not listed gives the
// placeholder.
int32_t SchemeColorNumber(std::u16string_view name) {
    static constexpr std::array<std::u16string_view, 12> Slots = {
        u"lt1", u"dk1", u"lt2", u"dk2", u"accent1", u"accent2", u"accent3", u"accent4", u"accent5", u"accent6",
        u"hlink", u"folHlink"};
    for (size_t i = 0; i < Slots.size(); ++i)
        if (Slots[i] == name) return int32_t(i);
    if (name == u"bg1") return 256;
    if (name == u"tx1") return 257;
    if (name == u"bg2") return 258;
    if (name == u"tx2") return 259;
    return tcPlaceholder;
}

// Kind and value reading of the colour transforms: 0 percentage, 1 angle, 2 none; and the range
// of the value (fractions, degrees): a fraction of the colour, a change of one, or any.
struct TTransformName {
    std::u16string_view Name;
    int32_t Kind;
    int32_t ValueKind;
    // The defaults are infinite, so a transform listed without bounds accepts any value.
    double Low = -HUGE_VAL, High = HUGE_VAL;
};

// Angles are stored in 60000ths of a degree, and a full turn itself is excluded: the largest value
// allowed is one unit below 360 degrees.
constexpr double FullTurn = 21599999 / 60000.0;

// The columns are the element name, the transform, how its value is read, and the bounds. A row
// with only a lower bound, such as alphaMod, has no upper one. Lookup is by name, so the order of
// the rows does not matter.
constexpr std::array<TTransformName, 28> TransformNames = {{
    {u"tint", ctTint, 0, 0, 1},  {u"shade", ctShade, 0, 0, 1}, {u"comp", ctComp, 2},         {u"inv", ctInv, 2},
    {u"gray", ctGray, 2},        {u"alpha", ctAlpha, 0, 0, 1}, {u"alphaOff", ctAlphaOff, 0, -1, 1},
    {u"alphaMod", ctAlphaMod, 0, 0},
    {u"hue", ctHue, 1, 0, FullTurn}, {u"hueOff", ctHueOff, 1}, {u"hueMod", ctHueMod, 0, 0},   {u"sat", ctSat, 0},
    {u"satOff", ctSatOff, 0},    {u"satMod", ctSatMod, 0},     {u"lum", ctLum, 0},           {u"lumOff", ctLumOff, 0},
    {u"lumMod", ctLumMod, 0},    {u"red", ctRed, 0},           {u"redOff", ctRedOff, 0},     {u"redMod", ctRedMod, 0},
    {u"green", ctGreen, 0},      {u"greenOff", ctGreenOff, 0}, {u"greenMod", ctGreenMod, 0}, {u"blue", ctBlue, 0},
    {u"blueOff", ctBlueOff, 0},  {u"blueMod", ctBlueMod, 0},   {u"gamma", ctGamma, 2},       {u"invGamma", ctInvGamma, 2},
}};

// Reads the transform children of a colour element and consumes the element with them. File order
// is kept, since transforms are applied one after another and a different order can give a
// different colour. Unknown children are skipped.
std::vector<TColorTransform> ReadTransforms(TOpenXmlReader& reader) {
    std::vector<TColorTransform> transforms;
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetElementName();
        for (const auto& t : TransformNames) {
            if (t.Name != name) continue;
            double v = t.ValueKind == 0   ? reader.GetAttributeAsPercent(u"val", 0)
                       : t.ValueKind == 1 ? reader.GetAttributeAsAngle(u"val", 0)
                                          : 0;
            // A value outside the bounds is moved to the nearest one: a tint of 150% is read as
            // 1.5 and becomes 1. Transforms without a value have infinite bounds, so their 0
            // passes.
            if (!reader.AttributeInRange(u"val", v, t.Low, t.High, true)) v = std::clamp(v, t.Low, t.High);
            transforms.push_back(TColorTransform::Create(t.Kind, v));
            // The search has to stop here: the name is only a view, and the attribute read above
            // may have reused the buffer behind it.
            break;
        }
        reader.FinishElement();
    });
    return transforms;
}

// Accepts an optional sign and then digits only, at most ten characters with the sign counted. An
// empty text and a sign alone are refused.
bool IsInteger(std::u16string_view s) {
    size_t i = !s.empty() && (s[0] == u'-' || s[0] == u'+') ? 1 : 0;
    if (i >= s.size() || s.size() > 10) return false;
    for (; i < s.size(); ++i)
        if (s[i] < u'0' || s[i] > u'9') return false;
    return true;
}

// Reads an RGB colour, preferring the legacy palette index when the element carries one that maps
// to an entry. Otherwise the colour comes from val, and an absent val gives the empty colour.
TDrawingColor SrgbColor(IColorWorkbook* file, TOpenXmlReader& reader) {
    const std::u16string legacy = reader.GetAttributeNs(u"legacySpreadsheetColorIndex", Drawing2010Ns);
    if (!legacy.empty() && IsInteger(legacy)) {
        const int32_t n = ParseXmlInt32(legacy);
        // Without a workbook (a theme of the built-in set, a THEME record) the default palette.
        if (n > 7 && n - 7 <= TPaletteRecord::PaletteSize)
            return TDrawingColor::FromUIColor(file ? TExcelColor::FromIndex(n - 7).ToUIColor(file)
                                                   : TPaletteRecord::DefaultPalette().GetUIColor(n - 8));
        if (n >= 0 && n <= 7) return TDrawingColor::FromBasicIndex(n);
        // An index with no palette entry (64, the system's foreground, and the other special
        // colours of binary workbooks) qualifies the colour the writer resolved it to: val.
    }
    // Read as 64 bits so that the -1 for "absent" stays apart from FFFFFFFF, which would be the
    // same number in 32 bits.
    const int64_t rgb = reader.GetAttributeAsHex64(u"val", -1);
    if (rgb < 0) return TDrawingColor::FromUIColor(TUIColor::Empty());
    return TDrawingColor::FromUIColor(TUIColor::FromArgbValue(static_cast<int32_t>(static_cast<uint32_t>(rgb))));
}

int32_t FlipOf(std::u16string_view v) { return v == u"x" ? fmX : v == u"y" ? fmY : v == u"xy" ? fmXY : fmNone; }

int32_t AlignmentOf(std::u16string_view v, int32_t defaultValue) {
    // The position in this list is returned as the alignment number: "tl" is 0, "ctr" 4 and "br"
    // 8, so the order must match the alignment constants. Callers give their own default, as tiles
    // and shadows start from different ones.
    static constexpr std::array<std::u16string_view, 9> Names = {u"tl", u"t", u"tr", u"l", u"ctr", u"r", u"bl", u"b", u"br"};
    for (size_t i = 0; i < Names.size(); ++i)
        if (Names[i] == v) return int32_t(i);
    return defaultValue;
}

// The position of a name is its pattern number, from "pct5" at 0 to "zigZag" at 53, so names must
// not be reordered or inserted in between.
constexpr std::array<std::u16string_view, 54> PatternNames = {
    u"pct5",      u"pct10",      u"pct20",      u"pct25",      u"pct30",     u"pct40",      u"pct50",     u"pct60",
    u"pct70",     u"pct75",      u"pct80",      u"pct90",      u"horz",      u"vert",       u"ltHorz",    u"ltVert",
    u"dkHorz",    u"dkVert",     u"narHorz",    u"narVert",    u"dashHorz",  u"dashVert",   u"cross",     u"dnDiag",
    u"upDiag",    u"ltDnDiag",   u"ltUpDiag",   u"dkDnDiag",   u"dkUpDiag",  u"wdDnDiag",   u"wdUpDiag",  u"dashDnDiag",
    u"dashUpDiag", u"diagCross", u"smCheck",    u"lgCheck",    u"smGrid",    u"lgGrid",     u"dotGrid",   u"smConfetti",
    u"lgConfetti", u"horzBrick", u"diagBrick",  u"solidDmnd",  u"openDmnd",  u"dotDmnd",    u"plaid",     u"sphere",
    u"weave",     u"divot",      u"shingle",    u"wave",       u"trellis",   u"zigZag"};

} // namespace

// ---- colours ----

void TXlsxDrawingLoader::ReadColor(IColorWorkbook* file, TOpenXmlReader& reader, bool& found, TDrawingColor& color) {
    // Both outputs are reset first, so a caller that reuses its variables does not keep an earlier
    // colour. found ends true when the element had a child and no unknown colour name was left
    // standing.
    color = TDrawingColor::FromUIColor(TUIColor::Empty());
    found = false;
    // An empty element has no children to walk, so the reader is only moved past it.
    if (reader.IsEmptyElement()) {
        reader.NextTag();
        return;
    }
    // A colour name of a later version reads as no colour rather than failing the workbook.
    bool unknownName = false;
    bool hadContent = false;
    ForEachChildElement(reader, [&] {
        hadContent = true;
        // The kind of colour element, taken before attribute reads can reuse the name's buffer.
        const std::u16string_view name = reader.GetElementName();
        // The name is reduced to a number at once, because it is a view that the attribute reads
        // in the branches below could overwrite.
        const int32_t kind = name == u"srgbClr" ? 1 : name == u"scrgbClr" ? 2 : name == u"hslClr" ? 3
                             : name == u"sysClr" ? 4 : name == u"prstClr" ? 5 : name == u"schemeClr" ? 6 : 0;
        bool isColor = true;
        TDrawingColor c;
        if (kind == 1) {
            c = SrgbColor(file, reader);
        } else if (kind == 2) {
            c = TDrawingColor::FromScRgb(TScRGBColor::Create(reader.GetAttributeAsPercent(u"r", 0),
                                                             reader.GetAttributeAsPercent(u"g", 0),
                                                             reader.GetAttributeAsPercent(u"b", 0)));
        } else if (kind == 3) {
            c = TDrawingColor::FromHsl(THSLColor::Create(reader.GetAttributeAsAngle(u"hue", 0),
                                                         reader.GetAttributeAsPercent(u"sat", 0),
                                                         reader.GetAttributeAsPercent(u"lum", 0)));
        } else if (kind == 4 || kind == 5) {
            const std::u16string val = reader.GetAttribute(u"val");
            const bool system = kind == 4;
            const int32_t n = system ? SystemColorNumber(val) : PresetColorNumber(val);
            if (n == 0) {
                unknownName = true;
                ReportSkipped(u"Unknown DrawingML " + std::u16string(system ? u"system" : u"preset") +
                              u" colour \"" + val + u"\": read as no colour");
                // The transforms are of no use without a colour, but reading them is what consumes
                // this element.
                ReadTransforms(reader);
                return;
            }
            c = system ? TDrawingColor::FromSystem(n) : TDrawingColor::FromPreset(n);
        } else if (kind == 6) {
            const std::u16string val = reader.GetAttribute(u"val");
            const int32_t slot = SchemeColorNumber(val);
            // A name of no slot reads as the placeholder colour, which the shape style fills in.
            if (slot == tcPlaceholder && val != u"phClr") reader.NoteUnusableValue(u"val", val, TUnusableWhy::Keyword);
            c = TDrawingColor::FromTheme(slot);
        } else {
            isColor = false;
        }
        // Run for a child that is no colour too, since this call moves the reader past it.
        std::vector<TColorTransform> transforms = ReadTransforms(reader);
        if (!isColor) return;
        // A usable colour after an unknown name makes the result valid again; with several colour
        // children the last usable one is kept.
        unknownName = false;
        color = TDrawingColor::WithTransforms(c, std::move(transforms));
    });
    found = hadContent && !unknownName;
}

// ---- fills ----

NullableTDrawingRelativeRect TXlsxDrawingLoader::ReadRelativeRect() {
    // The four sides are fractions, and one left out is 0. The result always holds a value, which
    // the stretch reading in ReadBlipFill relies on when it calls Value().
    const TDrawingRelativeRect r =
        TDrawingRelativeRect::Create(FReader.GetAttributeAsPercent(u"l", 0), FReader.GetAttributeAsPercent(u"t", 0),
                                     FReader.GetAttributeAsPercent(u"r", 0), FReader.GetAttributeAsPercent(u"b", 0));
    FReader.FinishElement();
    return r;
}

// Returns true when the element was a fill and has been consumed; false leaves the reader on it,
// and the caller must deal with it. True does not promise a fill: a solidFill without a usable
// colour gives null.
bool TXlsxDrawingLoader::ReadFill(IFillStyle& fill) {
    const std::u16string_view name = FReader.GetElementName();
    if (name == u"noFill") {
        fill = MakeNoFill();
        FReader.FinishElement();
    } else if (name == u"grpFill") {
        fill = MakeGroupFill();
        FReader.FinishElement();
    } else if (name == u"solidFill") {
        bool found;
        TDrawingColor c;
        ReadColor(found, c);
        fill = found ? MakeSolidFill(c) : nullptr;
    } else if (name == u"gradFill") {
        fill = ReadGradientFill();
    } else if (name == u"pattFill") {
        fill = ReadPatternFill();
    } else if (name == u"blipFill") {
        fill = ReadBlipFill();
    } else {
        return false;
    }
    return true;
}

// Collects the stops, the direction and the tile rectangle, in whatever order they come. A lin and
// a path fill the same definition, so the later one wins; with neither, the definition stays null.
IFillStyle TXlsxDrawingLoader::ReadGradientFill() {
    const int32_t flip = FlipOf(FReader.GetAttribute(u"flip"));
    const bool rotate = FReader.GetAttributeAsBoolean(u"rotWithShape", true);
    std::vector<TDrawingGradientStop> stops;
    std::unique_ptr<TDrawingGradientDef> def;
    NullableTDrawingRelativeRect tileRect;
    ForEachChildElement(FReader, [&] {
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"gsLst") {
            const bool empty = FReader.IsEmptyElement();
            // The count before the list is kept so that the report below is about this gsLst
            // alone, even if an earlier one already gave stops.
            size_t before = stops.size();
            ForEachChildElement(FReader, [&] {
                if (FReader.GetElementName() != u"gs") {
                    FReader.FinishElement();
                    return;
                }
                // Outside 0..1 the stop constructor raises core error 5.
                const double pos = FReader.GetAttributeAsPercent(u"pos", 0);
                bool found;
                TDrawingColor c;
                // The position was read before this call, because ReadColor moves the reader past
                // the stop. A stop without a usable colour is still added, with the empty colour.
                ReadColor(found, c);
                stops.push_back(TDrawingGradientStop::Create(c, pos));
            });
            if (empty || stops.size() == before)
                ReportSkipped(u"A DrawingML gradient with an empty stop list: read without stops");
        } else if (name == u"lin") {
            def = std::make_unique<TDrawingLinearGradient>(FReader.GetAttributeAsAngle(u"ang", 0),
                                                           FReader.GetAttributeAsBoolean(u"scaled", false));
            FReader.FinishElement();
        } else if (name == u"path") {
            const std::u16string p = FReader.GetAttribute(u"path");
            // A word other than "circle" and "rect" gives the shape path, as does an absent
            // attribute.
            const int32_t path = p == u"circle" ? pstCircle : p == u"rect" ? pstRect : pstShape;
            NullableTDrawingRelativeRect fillTo;
            ForEachChildElement(FReader, [&] {
                if (FReader.GetElementName() == u"fillToRect")
                    fillTo = ReadRelativeRect();
                else
                    FReader.FinishElement();
            });
            def = std::make_unique<TDrawingPathGradient>(fillTo, path);
        } else if (name == u"tileRect") {
            tileRect = ReadRelativeRect();
        } else {
            FReader.FinishElement();
        }
    });
    return MakeGradientFill(tileRect, rotate, flip, std::move(stops), std::move(def));
}

IFillStyle TXlsxDrawingLoader::ReadPatternFill() {
    const std::u16string prst = FReader.GetAttribute(u"prst");
    // 22 is the place of "cross" in PatternNames, the pattern used when prst is absent or not in
    // the list.
    int32_t pattern = 22;
    for (size_t i = 0; i < PatternNames.size(); ++i)
        if (PatternNames[i] == prst) pattern = int32_t(i);
    // Black on white is the starting point. A colour replaces it only when ReadColor found one, so
    // an unknown colour name leaves the default in place.
    TDrawingColor fore = TDrawingColor::FromRgb(0, 0, 0);
    TDrawingColor back = TDrawingColor::FromRgb(255, 255, 255);
    ForEachChildElement(FReader, [&] {
        const std::u16string_view name = FReader.GetElementName();
        bool found;
        TDrawingColor c;
        if (name == u"fgClr") {
            ReadColor(found, c);
            if (found) fore = c;
        } else if (name == u"bgClr") {
            ReadColor(found, c);
            if (found) back = c;
        } else {
            FReader.FinishElement();
        }
    });
    return MakePatternFill(fore, back, pattern);
}

IFillStyle TXlsxDrawingLoader::ReadBlipFill() {
    // The blipFill element may itself belong to another namespace, as it does for a picture in a
    // sheet drawing, while its children are DrawingML. The scope makes their names comparable for
    // the length of this function.
    TMainNamespaceScope ns(FReader, FReader.Namespaces().DrawingMain);
    const int32_t dpi = FReader.GetAttributeAsInteger(u"dpi", 0);
    const bool rotate = FReader.GetAttributeAsBoolean(u"rotWithShape", true);
    IBlip blip;
    std::unique_ptr<TBlipFillMode> mode;
    NullableTDrawingRelativeRect source;
    ForEachChildElement(FReader, [&] {
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"blip") {
            blip = ReadBlip();
        } else if (name == u"srcRect") {
            source = ReadRelativeRect();
        } else if (name == u"stretch") {
            // A stretch without a fillRect child leaves this null, and the fill then has no mode.
            // The result replaces the mode of an earlier stretch or tile.
            std::unique_ptr<TBlipFillMode> stretch;
            ForEachChildElement(FReader, [&] {
                if (FReader.GetElementName() == u"fillRect")
                    stretch = std::make_unique<TBlipFillStretch>(ReadRelativeRect().Value());
                else
                    FReader.FinishElement();
            });
            mode = std::move(stretch);
        } else if (name == u"tile") {
            mode = std::make_unique<TBlipFillTile>(
                AlignmentOf(FReader.GetAttribute(u"algn"), raTopLeft), FlipOf(FReader.GetAttribute(u"flip")),
                TDrawingCoordinate::Create(FReader.GetAttributeAsCoordinate(u"tx", 0)),
                TDrawingCoordinate::Create(FReader.GetAttributeAsCoordinate(u"ty", 0)),
                FReader.GetAttributeAsPercent(u"sx", 1), FReader.GetAttributeAsPercent(u"sy", 1));
            FReader.FinishElement();
        } else {
            FReader.FinishElement();
        }
    });
    return MakeBlipFill(dpi, rotate, blip.get(), std::move(mode), source);
}

// Adds at most one transform to the list and consumes the element in each branch. It serves both
// the blip itself and its photo layer.
void TXlsxDrawingLoader::ReadBlipTransform(std::vector<std::unique_ptr<TBlipTransform>>& transforms) {
    const std::u16string name(FReader.GetElementName());
    if (name == u"alphaModFix") {
        transforms.push_back(std::make_unique<TAlphaModFixBlipTransform>(FReader.GetAttributeAsPercent(u"amt", 1)));
        FReader.FinishElement();
    } else if (name == u"clrChange") {
        const bool useA = FReader.GetAttributeAsBoolean(u"useA", true);
        bool hasFrom = false, hasTo = false;
        TDrawingColor from, to;
        ForEachChildElement(FReader, [&] {
            const std::u16string_view child = FReader.GetElementName();
            if (child == u"clrFrom")
                ReadColor(hasFrom, from);
            else if (child == u"clrTo")
                ReadColor(hasTo, to);
            else
                FReader.FinishElement();
        });
        // A colour change needs both ends; when either colour is missing or unknown, the transform
        // is left out.
        if (hasFrom && hasTo) transforms.push_back(std::make_unique<TColorChangeBlipTransform>(from, to, useA));
    } else {
        // The local name is copied first, since ReadOuterXml moves the reader on. Keeping the raw
        // XML lets a transform with no type of its own stay in the model.
        const std::u16string local(FReader.GetLocalName());
        transforms.push_back(std::make_unique<TUnknownBlipTransform>(local, FReader.ReadOuterXml()));
    }
}

// Reads a picture reference: the compression state, the image bytes, the transforms and the
// extensions. The embed attribute is resolved before the children are walked, while the reader is
// still on the blip tag.
IBlip TXlsxDrawingLoader::ReadBlip() {
    const std::u16string c = FReader.GetAttribute(u"cstate");
    const int32_t cstate = c == u"email" ? bcEmail : c == u"screen" ? bcScreen : c == u"print" ? bcPrint
                           : c == u"hqprint" ? bcHqPrint : bcNone;
    std::u16string target, contentType;
    std::vector<uint8_t> data = ReadImagePart(FReader.GetRelationshipAttribute(u"embed"), &target, &contentType);
    std::vector<std::u16string> extensions;
    std::unique_ptr<TBlipPhotoLayer> photoLayer;
    std::vector<std::unique_ptr<TBlipTransform>> transforms;
    // The transforms are the children other than extLst; read them one by one.
    ForEachChildElement(FReader, [&] {
        const std::u16string name(FReader.GetElementName());
        if (name == u"extLst") {
            ForEachChildElement(FReader, [&] {
                if (FReader.GetElementName() != u"ext") {
                    FReader.FinishElement();
                    return;
                }
                // Only the photo layer extension is taken apart. Another ext is kept whole as XML,
                // and ReadOuterXml already consumes it, so no FinishElement follows.
                if (FReader.GetAttribute(u"uri") != PhotoLayerExtUri) {
                    extensions.push_back(FReader.ReadOuterXml());
                    return;
                }
                ForEachChildElement(FReader, [&] {
                    // This element is not in the main namespace, so its local name and its
                    // namespace are both tested.
                    if (FReader.GetLocalName() != u"imgProps" || FReader.GetElementNamespace() != Drawing2010Ns) {
                        FReader.FinishElement();
                        return;
                    }
                    ForEachChildElement(FReader, [&] {
                        if (FReader.GetLocalName() != u"imgLayer") {
                            FReader.FinishElement();
                            return;
                        }
                        std::u16string layerTarget, layerType;
                        // Read directly and not through ReadImagePart, so layer data neither uses
                        // nor fills the image cache. The id must be taken before the layer's
                        // children are walked.
                        std::vector<uint8_t> layerData =
                            FReader.ReadRelatedPartBytes(FReader.GetRelationshipAttribute(u"embed"), layerTarget, layerType, true);
                        std::vector<std::unique_ptr<TBlipTransform>> layerTransforms;
                        ForEachChildElement(FReader, [&] { ReadBlipTransform(layerTransforms); });
                        std::unique_ptr<TBlipTransformList> list;
                        if (!layerTransforms.empty())
                            list = std::make_unique<TBlipTransformList>(std::move(layerTransforms));
                        // A second imgLayer would replace the first. The transform list is null
                        // when the layer has none.
                        photoLayer = std::make_unique<TBlipPhotoLayer>(std::move(layerData), list.get(),
                                                                       std::move(layerTarget), std::move(layerType));
                    });
                });
            });
            return;
        }
        ReadBlipTransform(transforms);
    });
    std::unique_ptr<TBlipTransformList> list;
    // No transforms gives a null list, not an empty one.
    if (!transforms.empty()) list = std::make_unique<TBlipTransformList>(std::move(transforms));
    return MakeBlip(cstate, std::move(data), std::move(target), std::move(contentType), std::move(extensions),
                    photoLayer.get(), list.get());
}

// ---- lines ----

ILineStyle TXlsxDrawingLoader::ReadLine() {
    // The line's properties are nullable, so an attribute or child the file leaves out stays
    // unstated and is not turned into a default. The width is in EMU, 12700 to the point: 1584 *
    // 12700 = 20116800, the upper limit tested below.
    NullableInt32 width = FReader.GetAttributeAsNullableInt32(u"w");
    // A width below 0 or past the widest line (1,584 points) reads as none stated.
    if (width.HasValue() && !FReader.AttributeInRange(u"w", width.Value(), 0, 20116800, false)) width = nullptr;
    const std::u16string algn = FReader.GetAttribute(u"algn");
    NullableTPenAlignment pen = algn == u"in" ? NullableTPenAlignment(paInset)
                                : algn == u"ctr" ? NullableTPenAlignment(paCenter) : NullableTPenAlignment();
    const std::u16string capText = FReader.GetAttribute(u"cap");
    NullableTLineCap cap = capText == u"rnd" ? NullableTLineCap(lcRound)
                           : capText == u"sq" ? NullableTLineCap(lcSquare)
                           : capText == u"flat" ? NullableTLineCap(lcFlat) : NullableTLineCap();
    static constexpr std::array<std::u16string_view, 5> Compounds = {u"sng", u"dbl", u"thickThin", u"thinThick", u"tri"};
    NullableTCompoundLineType compound;
    const std::u16string cmpd = FReader.GetAttribute(u"cmpd");
    // The compound type is the word's position, "sng" 0 to "tri" 4. An absent or unlisted word
    // leaves it unstated.
    for (size_t i = 0; i < Compounds.size(); ++i)
        if (Compounds[i] == cmpd) compound = int32_t(i);
    IFillStyle fill;
    NullableTLineJoin join;
    NullableRealNumber miter;
    NullableTLineDashing dashing;
    NullableTLineArrow head, tail;
    std::vector<std::u16string> extra;
    // Reads a headEnd or tailEnd and consumes it. An unknown type keeps style 0, "none", which is
    // why the search starts at 1; a size other than "sm" or "lg" reads as 1, the middle one.
    auto arrow = [&] {
        const std::u16string type = FReader.GetAttribute(u"type");
        static constexpr std::array<std::u16string_view, 6> Types = {u"none", u"triangle", u"stealth", u"diamond", u"oval", u"arrow"};
        int32_t style = 0;
        for (size_t i = 1; i < Types.size(); ++i)
            if (Types[i] == type) style = int32_t(i);
        auto size = [&](std::u16string_view attr) {
            const std::u16string v = FReader.GetAttribute(attr);
            return v == u"sm" ? 0 : v == u"lg" ? 2 : 1;
        };
        const TLineArrow a = TLineArrow::Create(style, size(u"len"), size(u"w"));
        FReader.FinishElement();
        return a;
    };
    ForEachChildElement(FReader, [&] {
        IFillStyle f;
        // The fill is tried first because ReadFill does not move the reader when it returns false,
        // so the tests below still see the same element.
        if (ReadFill(f)) {
            fill = f;
            return;
        }
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"bevel") {
            join = ljBevel;
            FReader.FinishElement();
        } else if (name == u"miter") {
            join = ljMiter;
            miter = FReader.GetAttributeAsNullablePercent(u"lim");
            FReader.FinishElement();
        } else if (name == u"round") {
            join = ljRound;
            FReader.FinishElement();
        } else if (name == u"prstDash") {
            static constexpr std::array<std::u16string_view, 11> Dashes = {
                u"solid", u"sysDash", u"sysDot", u"sysDashDot", u"sysDashDotDot", u"dot", u"dash", u"lgDash",
                u"dashDot", u"lgDashDot", u"lgDashDotDot"};
            const std::u16string v = FReader.GetAttribute(u"val");
            // The dash style is the word's position, so "dash" gives 6. With the element present
            // but its word unknown, the line is solid; without the element, the dashing stays
            // unstated.
            int32_t d = ldSolid;
            for (size_t i = 0; i < Dashes.size(); ++i)
                if (Dashes[i] == v) d = int32_t(i);
            dashing = d;
            FReader.FinishElement();
        } else if (name == u"headEnd") {
            head = arrow();
        } else if (name == u"tailEnd") {
            tail = arrow();
        } else {
            // Children with no field in the model, such as a custom dash or an extension list, are
            // kept as XML in file order.
            extra.push_back(FReader.ReadOuterXml());
        }
    });
    return MakeLineStyle(fill, width, pen, cap, compound, dashing, join, miter, head, tail, std::move(extra));
}

// ---- effects ----

std::unique_ptr<TEffectList> TXlsxDrawingLoader::ReadEffectList() {
    // Reads the effects into one slot per kind, so a repeated effect replaces the earlier one.
    // Returns null when no slot was filled.
    auto list = std::make_unique<TEffectList>();
    // Reads the colour child and thereby moves the reader past the whole effect element, so the
    // attributes must be in local variables before this is called. An effect without a usable
    // colour gets the empty colour.
    auto color = [&] {
        bool found;
        TDrawingColor c;
        ReadColor(found, c);
        return c;
    };
    auto coord = [&](std::u16string_view n) { return FReader.GetAttributeAsCoordinate(n, 0); };
    auto pct = [&](std::u16string_view n, double d) { return FReader.GetAttributeAsPercent(n, d); };
    auto ang = [&](std::u16string_view n, int32_t d) { return FReader.GetAttributeAsAngle(n, d); };
    // A direction is an angle from 0 up to a full turn; one outside reads as the nearest in range.
    auto direction = [&]() {
        const double v = FReader.GetAttributeAsAngle(u"dir", 0);
        // The bound is the last unit below 360 degrees, so 400 degrees becomes about 359.99998 and
        // -10 becomes 0.
        return FReader.AttributeInRange(u"dir", v, 0.0, 21599999 / 60000.0, true) ? v : std::clamp(v, 0.0, 21599999 / 60000.0);
    };
    ForEachChildElement(FReader, [&] {
        const std::u16string_view name = FReader.GetElementName();
        auto& s = list->Slots;
        if (name == u"blur") {
            s[TEffectList::Blur] = std::make_unique<TBlurEffect>(coord(u"rad"), FReader.GetAttributeAsBoolean(u"grow", true));
            FReader.FinishElement();
        } else if (name == u"fillOverlay") {
            const std::u16string b = FReader.GetAttribute(u"blend");
            const int32_t blend = b == u"mult" ? bmMult : b == u"screen" ? bmScreen : b == u"darken" ? bmDarken
                                  : b == u"lighten" ? bmLighten : bmOver;
            IFillStyle fill;
            ForEachChildElement(FReader, [&] {
                IFillStyle f;
                if (ReadFill(f))
                    fill = f ? f : fill;
                else
                    FReader.FinishElement();
            });
            // Without a fill there is nothing to overlay, so the slot stays empty.
            if (fill) s[TEffectList::FillOverlay] = std::make_unique<TFillOverlayEffect>(fill, blend);
        } else if (name == u"glow") {
            // The radius is read in a statement of its own. C++ does not fix the order in which
            // call arguments are evaluated, so inside the call color() could run first and leave
            // the tag before the radius is read.
            const int64_t rad = coord(u"rad");
            s[TEffectList::Glow] = std::make_unique<TGlowEffect>(color(), rad);
        } else if (name == u"innerShdw") {
            const int64_t blur = coord(u"blurRad"), dist = coord(u"dist");
            const double dir = direction();
            s[TEffectList::InnerShadow] = std::make_unique<TInnerShadowEffect>(color(), blur, dist, dir);
        } else if (name == u"outerShdw") {
            // As for the glow, the values come into locals first, and color() is the only call
            // below that moves the reader.
            const int64_t blur = coord(u"blurRad"), dist = coord(u"dist");
            const double dir = direction(), sx = pct(u"sx", 1), sy = pct(u"sy", 1), kx = ang(u"kx", 0),
                         ky = ang(u"ky", 0);
            const int32_t algn = AlignmentOf(FReader.GetAttribute(u"algn"), raBottom);
            const bool rot = FReader.GetAttributeAsBoolean(u"rotWithShape", true);
            s[TEffectList::OuterShadow] =
                std::make_unique<TOuterShadowEffect>(color(), blur, dist, dir, sx, sy, kx, ky, algn, rot);
        } else if (name == u"prstShdw") {
            const std::u16string p = FReader.GetAttribute(u"prst");
            int32_t preset = 0;
            // The names shdw1 to shdw20 give 0 to 19, so "shdw5" gives 4. An absent or unknown
            // name gives 0, the same as shdw1.
            for (int32_t n = 1; n <= 20; ++n)
                if (p == u"shdw" + Int32ToString(n)) preset = n - 1;
            const int64_t dist = coord(u"dist");
            const double dir = direction();
            s[TEffectList::PresetShadow] = std::make_unique<TPresetShadowEffect>(color(), preset, dist, dir);
        } else if (name == u"reflection") {
            // No colour is read here, so the attribute reads can stand in the call in any order;
            // the element is finished after them. The fade direction defaults to 5400000 / 60000 =
            // 90 degrees.
            s[TEffectList::Reflection] = std::make_unique<TReflectionEffect>(
                coord(u"blurRad"), pct(u"stA", 1), pct(u"stPos", 0), pct(u"endA", 0), pct(u"endPos", 1), coord(u"dist"),
                direction(), ang(u"fadeDir", 5400000), pct(u"sx", 1), pct(u"sy", 1), ang(u"kx", 0), ang(u"ky", 0),
                AlignmentOf(FReader.GetAttribute(u"algn"), raBottom), FReader.GetAttributeAsBoolean(u"rotWithShape", true));
            FReader.FinishElement();
        } else if (name == u"softEdge") {
            s[TEffectList::SoftEdges] = std::make_unique<TSoftEdgesEffect>(coord(u"rad"));
            FReader.FinishElement();
        } else {
            FReader.FinishElement();
        }
    });
    // Null lets the caller tell a list without effects from one that has some.
    if (list->IsEmpty()) return nullptr;
    return list;
}

// Takes one element of an effect style, so that a caller can offer its children one by one and
// have them gathered in the same style. Returns false, with the reader unmoved, for an element of
// another kind.
bool TXlsxDrawingLoader::ReadEffectStyleElement(std::unique_ptr<TEffectStyle>& style) {
    const std::u16string_view name = FReader.GetElementName();
    if (name != u"effectLst" && name != u"effectDag" && name != u"scene3d" && name != u"sp3d") return false;
    // Created on the first element that belongs to it, so a parent with no such children keeps a
    // null style.
    if (!style) style = std::make_unique<TEffectStyle>();
    if (name == u"effectLst") {
        style->EnsureEffectProperties().SetEffectList(ReadEffectList());
    } else if (name == u"effectDag") {
        // The effect graph and the two 3-D elements below are not taken apart but kept as XML;
        // ReadOuterXml consumes the element as it copies it.
        style->EnsureEffectProperties().SetEffectContainer(std::make_unique<TEffectContainer>(FReader.ReadOuterXml()));
    } else if (name == u"scene3d") {
        style->Scene3DXml = FReader.ReadOuterXml();
    } else {
        style->Shape3DXml = FReader.ReadOuterXml();
    }
    return true;
}

} // namespace tabulo
