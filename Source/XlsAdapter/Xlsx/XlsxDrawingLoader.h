#pragma once
// Readers of DrawingML values: the colour choice with its transforms, the six fills, pictures of
// picture fills, lines, effect lists and effect styles, and the theme part that is built from
// them. The colour reader needs no loader (charts and themes call it with a reader alone).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Source/XlsAdapter/Drawing/DrawingText.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Drawing/Pictures.h"
#include "Source/XlsAdapter/Drawing/ThemeRecord.h"

namespace tabulo {

class TOpenXmlReader;
class IColorWorkbook;

// Run properties while a reader collects them: every field writable, made into the value at the end.
struct TMutableDrawingTextProperties {
    TDrawingTextProperties Fields;

    void Clear() { Fields = TDrawingTextProperties{}; }
    void InitEmpty() { Fields = TDrawingTextProperties::Empty(); }
    TDrawingTextProperties ToProperties() const { return Fields; }
};

class TXlsxDrawingLoader {
public:
    // file (palette colours of legacy indexes) may be null.
    TXlsxDrawingLoader(TOpenXmlReader& reader, IColorWorkbook* file) : FReader(reader), FFile(file) {}

    // Reads the children of the current element as one colour choice. found is false for an empty
    // element and for a colour whose name this program does not know (reported to the trace).
    static void ReadColor(IColorWorkbook* file, TOpenXmlReader& reader, bool& found, TDrawingColor& color);
    void ReadColor(bool& found, TDrawingColor& color) { ReadColor(FFile, FReader, found, color); }
    // When the current element is a fill element: reads it and answers true (the fill may be null).
    // Otherwise reads nothing and answers false.
    bool ReadFill(IFillStyle& fill);
    // A blipFill element as a picture fill (null when it holds none).
    IFillStyle ReadBlipFill();
    IBlip ReadBlip();
    // An ln element.
    ILineStyle ReadLine();
    // An effectLst element; null when empty.
    std::unique_ptr<TEffectList> ReadEffectList();
    // effectLst, effectDag, scene3d and sp3d into the style (created when null); false for any
    // other element, which is left unread.
    bool ReadEffectStyleElement(std::unique_ptr<TEffectStyle>& style);
    // Shape properties: spPr (transform, geometry, fill, line, effects, black-and-white mode and the
    // hidden fill and line of newer files) into the object and its shape properties and options
    // (both made when missing). Callable on a bare spPr of any namespace prefix.
    void ReadShapeProperties(TObjectProperties& object);
    // An xfrm element: flips, rotation, offset and extent (and the child ones of a group).
    void ReadTransform(TObjectProperties& object);
    // A style element: the theme references of line, fill, effects and font.
    void ReadShapeStyle(TObjectProperties& object);
    // A prstGeom element: the shape type, the preset's geometry with the element's own guides, and
    // its adjust values as the shape's adjust options.
    void ReadPresetGeometry(TShapeProperties& shape);

    // A text body (txBody, rich, txPr) into body; with text settings, the body and the first
    // paragraph set their alignment. An empty body leaves the paragraphs as they were.
    void ReadTextBody(TTxPr& body, TObjectTextProperties* textSettings);
    void ReadBodyProperties(TBodyPr& body, TObjectTextProperties* textSettings);
    void ReadParagraph(std::vector<TDrawingTextParagraph>& paragraphs);
    // rPr, defRPr or endParaRPr.
    void ReadRunProperties(TDrawingTextProperties& properties);
    // hlinkClick or hlinkHover of a shape or a run: the relationship's target with the link's
    // settings.
    TDrawingHyperlink ReadHyperlink();

    // The bytes of the image part that a relationship id of the current part names (empty for a
    // missing part, which is only reported). A drawing that shows one image many times reads and
    // inflates its part once: the bytes are kept for the loader's life, up to a bound. The part's
    // target and content type are given where asked for.
    std::vector<uint8_t> ReadImagePart(std::u16string_view id, std::u16string* target = nullptr,
                                       std::u16string* contentType = nullptr);

    // A theme document: with openRelatedPart, the theme part related to the main part (nothing
    // without one); otherwise the reader's current document.
    void ReadTheme(TThemeRecord& record, bool openRelatedPart);

private:
    NullableTDrawingRelativeRect ReadRelativeRect();
    IFillStyle ReadGradientFill();
    IFillStyle ReadPatternFill();
    // One child of blip (or of a photo layer) as a picture transform.
    void ReadBlipTransform(std::vector<std::unique_ptr<TBlipTransform>>& transforms);
    void ReadThemeElement(TThemeRecord& record);
    void ReadThemeElements(TThemeRecord& record);
    void ReadColorScheme(TThemeRecord& record);
    void ReadFontScheme(TThemeRecord& record);
    std::unique_ptr<TThemeFont> ReadThemeFont(TThemeRecord& record, int32_t fragmentList);
    void ReadFormatScheme(TThemeRecord& record);
    void ReadShapePropertiesExtension(TObjectProperties& object, TShapeProperties& shape);
    void ReadParagraphProperties(TDrawingParagraphProperties& properties);

    TOpenXmlReader& FReader;
    IColorWorkbook* FFile;
    struct TImagePart {
        std::u16string Target, ContentType;
        std::vector<uint8_t> Bytes;
    };
    // By current part name and relationship id.
    std::unordered_map<std::u16string, TImagePart> FImageParts;
    std::u16string FImageKey; // the key looked up, its room kept from picture to picture
    size_t FImagePartBytes = 0;
    // The outline of each preset named without adjust values of its own, made once and shared by
    // the shapes this loader reads (an outline is never changed once read: copies of a shape's
    // properties clone it).
    std::unordered_map<std::u16string, IShapeGeom> FPresetOutlines;
};

// The theme of the workbook part's workbookPr: the built-in theme its defaultThemeVersion names
// (the later versions only when the package has no theme part of its own), else the package's theme
// part; the version is kept either way.
void LoadWorkbookTheme(TOpenXmlReader& reader, TThemeRecord& theme, int32_t defaultThemeVersion);

} // namespace tabulo
