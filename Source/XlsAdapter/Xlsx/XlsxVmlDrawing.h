#pragma once
// The legacy VML drawings of a package sheet (its legacyDrawing and legacyDrawingHF parts): comment
// boxes, form controls and other objects, and header/footer pictures. Each v:shape becomes object
// properties with its anchor, fill, line, picture, text and client data; comment shapes are
// registered by cell for the comments part, other objects are collected for the sheet's drawing,
// header/footer shapes are handed to the caller with their picture.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/XlsAdapter/Drawing/DrawingFills.h"
#include "Source/XlsAdapter/Xlsx/TagPlace.h"
#include "Source/XlsAdapter/Drawing/LegacyInfo.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"

namespace tabulo {

class TOpenXmlReader;
class IRowColSize;
class IColorWorkbook;

// ---- VML values ----

// The words VML writes a boolean as: "t", "true", "True" (and "T") give 1; "f", "false", "False"
// (and "F") give 0; any other text, the empty one too, gives -1. One rule for every attribute.
int32_t VmlBooleanWord(std::u16string_view text);
// A ClientData child's text: the same words, blanks around them trimmed, and the empty text of an
// element such as <x:MoveWithCells/> gives 1.
int32_t VmlBooleanElementWord(std::u16string_view text);
// A 16.16 fixed number ("0.5" 32768, "100f" 100, clamped to Int32); the default when absent,
// empty or no number.
int32_t VmlFixed(std::u16string_view text, int32_t defaultValue);
// A fraction: "f" 1/65536 units, "%" hundredths, else the number; none when absent or no number.
std::optional<double> VmlFraction(std::u16string_view text);
// A length in EMU ("1pt" 12700, "2" 2); 0 for an unknown unit or no number.
int64_t VmlLengthEmu(std::u16string_view text);
// A length in pixels at 96 dots per inch ("12pt" 16, "20" 20); 0 for an unknown unit or no number.
double VmlLengthPixels(std::u16string_view text);
// The properties of a style ("a:b;c:d"), names and values trimmed, in order.
std::vector<std::pair<std::u16string, std::u16string>> VmlStyle(std::u16string_view text);
// The value of the first property of that name in a style (a view into text), without splitting
// the whole style into texts; none when there is none.
std::optional<std::u16string_view> VmlStyleFind(std::u16string_view text, std::u16string_view name);
// The value of a style property, or null.
const std::u16string* VmlStyleValue(const std::vector<std::pair<std::u16string, std::u16string>>& style,
                                    std::u16string_view name);
// A VML colour: an HTML colour, or "name [n]" (a system colour name, or the palette index n, or a
// legacy colour index n from 64 on). False for text that names no colour (the colour is then
// the window's system colour or left as it was).
bool VmlColor(std::u16string_view text, TDrawingColor& color, IColorWorkbook* palette);
// The stops of a gradient v:fill: color1 at 0, then the "position colour" items of colors (separated
// by "," or ";") whose position rises above the one before and stays below 1, then color2 at 1.
std::vector<TDrawingGradientStop> VmlGradientStops(std::u16string_view colors, const TDrawingColor& color1,
                                                    const TDrawingColor& color2, IColorWorkbook* palette);
// "multi" 1, "extend" 2 (any case), else 0.
int32_t ReadVmlSelectionType(std::u16string_view text);
// Comma-separated 1-based item numbers as flags, true at number - 1, as long as the largest number.
// Numbers above limit (the items a list can have) are skipped and reported to the trace; items that
// are no positive integers are skipped. The report names at, the place of the list's selection.
std::vector<bool> ReadVmlMultiSelection(std::u16string_view text, int32_t limit, const TTagPlace& at = {});

// ---- reading ----

// Where the shapes of a sheet's VML parts go and what placing them needs.
struct TVmlTarget {
    // Row heights and column widths of the sheet (pixel offsets of anchors); may be null, then no
    // object gets an anchor.
    IRowColSize* Sizes = nullptr;
    // Percent: the pixel offsets of objects but comments are divided by it / 100.
    int32_t ScreenScaling = 100;
    // A chart sheet keeps the anchor's numbers as they stand.
    bool ChartSheet = false;
    // Palette colours of "[n]" forms and the fonts of text boxes; may be null.
    IColorWorkbook* Colors = nullptr;
    // The font text-box text starts in (the default cell format's).
    TTbuFont BaseFont;
    // Comment shapes (ObjectType "Note") by cell; may be null (they are dropped).
    TCommentLocator* Comments = nullptr;
    // Other anchored objects; may be null (they are dropped).
    TObjPropLoader* Objects = nullptr;
};

// One header/footer picture: section 0..5 (LH CH RH LF CF RF), page kind 0 (all), 1 (first),
// 2 (even), its properties with the picture's size, and the picture.
struct TVmlHeaderFooterImage {
    int32_t Section = 0;
    int32_t PageKind = 0;
    IHeaderOrFooterImageProperties Properties;
    std::vector<uint8_t> Bytes;
    TXlsImgType Kind = TXlsImgType::Unknown;
};

// Reads the VML parts the current part relates to by the ids given.
void ReadVmlDrawings(TOpenXmlReader& reader, const std::vector<std::u16string>& ids, const TVmlTarget& target);
// The same for header/footer VML parts: every shape with an image of a known kind goes to onImage.
void ReadHeaderFooterDrawings(TOpenXmlReader& reader, const std::vector<std::u16string>& ids,
                              const std::function<void(TVmlHeaderFooterImage&)>& onImage);

// Reads the v:shape the reader stands on (and moves past it) into properties, for callers that
// read VML of their own: the shape types of its part so far, and the target's placing. Objects
// without anchor come back with an empty anchor (IsEmpty).
struct TVmlShapeType {
    bool Filled = true;
    bool Stroked = true;
    bool LockAspect = false;
};
using TVmlShapeTypes = std::unordered_map<int32_t, TVmlShapeType>;
IObjectProperties ReadVmlShape(TOpenXmlReader& reader, const TVmlShapeTypes& types, const TVmlTarget& target);

} // namespace tabulo
