#include "Source/XlsAdapter/Biff/OldPictures.h"

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"

#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

void TOldPictures::Object(std::span<const uint8_t> body) {
    TMsObj95 obj{std::vector<uint8_t>(body.begin(), body.end())};
    if (obj.ObjectType() == ObjType::Picture) FPending = std::move(obj);
    else FPending.reset();
}

void TOldPictures::Picture(std::span<const uint8_t> body, const TContinueRecord* continues) {
    std::optional<TMsObj95> obj = std::move(FPending);
    FPending.reset();
    if (!obj) return;
    const TXlsImgType kind = ImData::PictureKind(body);
    if (kind != TXlsImgType::Wmf && kind != TXlsImgType::Png) return;
    TDrawingObjectDesc picture;
    picture.Picture = ImData::GetPictureBytes(body, continues);
    if (picture.Picture.empty()) return;
    picture.PictureKind = kind;
    picture.Kind = TDrawingObjectDesc::TKind::Picture;
    picture.ShapeType = DrawingShapeType::PictureFrame;
    picture.ObjType = ObjType::Picture;
    picture.NoFill = true;
    picture.NoLine = true;
    picture.Anchor = obj->GetAnchor();
    FPictures.push_back(std::move(picture));
}

namespace {

// The older OBJ layout: an object count (u32), the object type, its id and flags, the anchor, the
// length of the macro formula at 26, six unused bytes, and from 34 the fields of the object's kind.
constexpr size_t OldObjMacroLength = 26, OldObjFields = 34;
// Lines: colour, style, weight, automatic flag, arrow heads (u16), direction.
constexpr size_t OldLineEnd = 42;
// Rectangles, ovals, arcs and text boxes: back and fore colour, pattern, automatic fill, then the
// line's colour, style, weight and automatic flag, and the frame flags (u16: bit 0 round corners).
constexpr size_t OldFillEnd = 44;
// Arcs: the quadrant after the fill and line.
constexpr size_t OldArcEnd = 46;
// Text boxes: the text length at 44 and the length of the formatting runs at 48; the macro formula
// follows the fields at 70, the characters (one byte each) the formula, the runs the characters.
constexpr size_t OldTextLength = 44, OldTextRuns = 48, OldTextEnd = 70;

// A colour index of the older objects: the eight fixed colours, then the palette's entries; the
// system colours (64 on) give no colour of their own (-1), and the shape keeps its default.
int64_t OldObjectColor(uint8_t index, const TWorkbookGlobals& globals) {
    static constexpr uint32_t Fixed[8] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
    if (index < 8) return Fixed[index];
    const TUIColor c = globals.GetPaletteRgb(index - 8, TUIColor::Empty());
    if (c.IsEmpty()) return -1;
    return static_cast<int64_t>(c.GetR()) | (static_cast<int64_t>(c.GetG()) << 8) | (static_cast<int64_t>(c.GetB()) << 16);
}

// The line of an older object from its colour, style (5: none; 1-4: dashed kinds; 6-8: grey shades,
// drawn solid), weight (hairline, single, double, triple) and automatic flag (the default line).
void ReadOldLine(std::span<const uint8_t> body, size_t at, const TWorkbookGlobals& globals, TDrawingObjectDesc& o) {
    if (body[at + 3] & 0x01) return;
    const uint8_t style = body[at + 1];
    if (style == 5) {
        o.NoLine = true;
        return;
    }
    o.LineColor = OldObjectColor(body[at], globals);
    if (style >= 1 && style <= 4) o.LineDash = style;
    static constexpr int64_t Widths[4] = {0, 12700, 25400, 38100};
    if (body[at + 2] < 4) o.LineWidth = Widths[body[at + 2]];
}

} // namespace

bool TOldPictures::Shape(std::span<const uint8_t> body, const TWorkbookGlobals& globals) {
    if (body.size() < OldObjMacroLength) return false;
    const int32_t type = BitOps::GetWord(body, 4);
    const size_t macro = body.size() >= OldObjFields ? BitOps::GetWord(body, OldObjMacroLength) : 0;
    TDrawingObjectDesc o;
    o.ObjType = type;
    // A body that ends before its kind's fields (some writers leave them out) keeps the shape with
    // the default line and fill.
    switch (type) {
    case ObjType::Line:
        o.ShapeType = DrawingShapeType::Line;
        if (body.size() < OldLineEnd) break;
        ReadOldLine(body, OldObjFields, globals, o);
        // The direction the line runs in: from the top left, the top right, the bottom right or the
        // bottom left corner of its anchor.
        o.FlipH = body[OldObjFields + 6] == 1 || body[OldObjFields + 6] == 2;
        o.FlipV = body[OldObjFields + 6] == 2 || body[OldObjFields + 6] == 3;
        break;
    case ObjType::Rectangle:
    case ObjType::Oval:
    case ObjType::Arc:
    case ObjType::Text: {
        static constexpr int32_t Round = 2, Ellipse = 3, ArcShape = 19;
        const bool fields = body.size() >= OldFillEnd;
        o.ShapeType = type == ObjType::Oval  ? Ellipse
                      : type == ObjType::Arc ? ArcShape
                      : type == ObjType::Text
                          ? DrawingShapeType::TextBox
                          : (fields && (body[OldObjFields + 8] & 0x01) ? Round : DrawingShapeType::Rectangle);
        if (!fields) break;
        // Pattern 0 is no fill; any other fills with the fore colour, unless the fill is automatic.
        if (!(body[OldObjFields + 3] & 0x01)) {
            if (body[OldObjFields + 2] == 0) o.NoFill = true;
            else o.FillColor = OldObjectColor(body[OldObjFields + 1], globals);
        }
        ReadOldLine(body, OldObjFields + 4, globals, o);
        if (type == ObjType::Arc && body.size() >= OldArcEnd) {
            // The quarter of the ellipse it draws: top right, top left, bottom left, bottom right.
            const uint8_t quadrant = body[OldFillEnd];
            o.FlipH = quadrant == 1 || quadrant == 2;
            o.FlipV = quadrant == 2 || quadrant == 3;
        }
        if (type == ObjType::Text && body.size() >= OldTextEnd) {
            const size_t chars = BitOps::GetWord(body, OldTextLength);
            const size_t start = OldTextEnd + macro;
            // Characters the record does not hold: the box is kept, its text is not.
            if (start + chars > body.size()) {
                ++FTextsLeftOut;
                break;
            }
            o.HasText = true;
            o.Text.reserve(chars);
            for (size_t i = 0; i < chars; ++i) o.Text.push_back(static_cast<char16_t>(body[start + i]));
            // Two runs are the text's own font from its start to its end.
            if (chars > 0 && BitOps::GetWord(body, OldTextRuns) > 16) ++FFontsLeftOut;
        }
        break;
    }
    default:
        return false;
    }
    o.Anchor = TMsObj95{std::vector<uint8_t>(body.begin(), body.end())}.GetAnchor();
    if (macro > 0) ++FMacrosLeftOut;
    FPictures.push_back(std::move(o));
    return true;
}

std::u16string TOldPictures::DescribeObjectsKept(std::u16string_view what, int32_t seen, int32_t leftOut,
                                                 int32_t macros, int32_t fonts, int32_t texts) {
    if (leftOut <= 0 && macros <= 0 && fonts <= 0 && texts <= 0) return {};
    const TMessageArg args[] = {TMessageArg(seen), TMessageArg(seen - leftOut), TMessageArg(leftOut)};
    std::u16string text = StringFormatInvariant(u" is the first of {0} ", args, 0) + std::u16string(what) +
                          StringFormatInvariant(u": the sheet keeps {1} of them (its lines, rectangles, ovals, arcs, "
                                                u"text boxes, and pictures that bring their picture data) and leaves "
                                                u"out the other {2} objects",
                                                args, 2);
    if (macros > 0) {
        const TMessageArg m[] = {TMessageArg(macros)};
        text += StringFormatInvariant(u"; {0} of those kept lose the macro they run", m, 0);
    }
    if (fonts > 0) {
        const TMessageArg f[] = {TMessageArg(fonts)};
        text += StringFormatInvariant(u"; {0} text boxes keep their characters without their fonts", f, 0);
    }
    if (texts > 0) {
        const TMessageArg t[] = {TMessageArg(texts)};
        text += StringFormatInvariant(u"; {0} text boxes leave out their text, which runs past the record", t, 0);
    }
    return text;
}

bool TOldPictures::TakeObject(int64_t position, std::span<const uint8_t> body, const TWorkbookGlobals& globals,
                              bool nextIsImData) {
    if (FObjectsSeen++ == 0) FFirstObjectAt = position;
    Object(body);
    const bool kept = FPending ? nextIsImData : Shape(body, globals);
    if (!kept) ++FObjectsLeftOut;
    return kept;
}

void TOldPictures::TakePicture(std::span<const uint8_t> body, const TContinueRecord* continues) {
    const bool waiting = FPending.has_value();
    const size_t before = FPictures.size();
    Picture(body, continues);
    // A picture whose data this model does not hold (a Macintosh picture, a bitmap that cannot be
    // decoded) is left out.
    if (waiting && FPictures.size() == before) ++FObjectsLeftOut;
}

std::u16string TOldPictures::EndSheetTelling(TSheet* sheet, TWorkbookGlobals& globals, std::u16string_view what,
                                             int64_t& firstAt) {
    std::u16string text = DescribeObjectsKept(what, FObjectsSeen, FObjectsLeftOut, FMacrosLeftOut, FFontsLeftOut,
                                              FTextsLeftOut);
    firstAt = FFirstObjectAt;
    FObjectsSeen = FObjectsLeftOut = 0;
    FFirstObjectAt = -1;
    EndSheet(sheet, globals);
    return text;
}

void TOldPictures::EndSheet(TSheet* sheet, TWorkbookGlobals& globals) {
    FPending.reset();
    FMacrosLeftOut = FFontsLeftOut = FTextsLeftOut = 0;
    std::vector<TDrawingObjectDesc> pictures = std::move(FPictures);
    FPictures.clear();
    if (!sheet || pictures.empty() || !sheet->Drawing) return;
    BuildSheetDrawing(globals.DrawingGroup, *sheet->Drawing, pictures, globals.FunctionCache);
}

} // namespace tabulo
