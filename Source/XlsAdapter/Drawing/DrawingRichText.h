#pragma once
// The two forms of drawing text: the workbook's rich string (text with font runs) and DrawingML
// text (paragraphs of runs with run properties), converted into each other with the fonts, sizes,
// styles, colours and theme font references they carry.
#include <cstdint>

#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Drawing/DrawingText.h"
#include "Source/XlsAdapter/Drawing/DrawingValues.h"

namespace tabulo {

class IColorWorkbook;
class IThemeFontWorkbook;

// What the conversions need of the workbook.
class IDrawingTextWorkbook {
public:
    virtual TTbuFont GetDefaultFont() = 0;
    virtual IColorWorkbook* TextColorWorkbook() = 0;
    virtual IThemeFontWorkbook* TextThemeFonts() = 0;

protected:
    ~IDrawingTextWorkbook() = default;
};

// The font of comments without a workbook: Tahoma 8, black.
TTbuFont DefaultCommentFont();

// The font a run shows in: the default font (the workbook's, else the comment font), the theme
// font of the shape's font reference, then the paragraph's default run properties and the run's
// own.
TTbuFont DrawingRunFont(const TDrawingTextProperties& run, const TDrawingTextProperties& paragraphDefaults,
                        const TTbuFont* defaultFont, const TShapeFont* fontReference,
                        IDrawingTextWorkbook* workbook);

// Paragraphs joined by line feeds; a run starts wherever the font changes (equal neighbours merge),
// and an empty paragraph keeps the font of its end.
TRichString DrawingTextToRichString(const TDrawingRichString& text, IDrawingTextWorkbook* workbook,
                                    const TShapeFont* fontReference, const TTbuFont* defaultFont = nullptr);

// The font the text starts in, from the first run of the first paragraph over that paragraph's
// default run properties, on the chart font when it has one; a run at -1 with the empty font when
// the text has no paragraph or neither set of properties is set.
TRTFRun FirstRunOf(const TDrawingRichString& text, IDrawingTextWorkbook* workbook, const TShapeFont* fontReference,
                   const TTbuChartFont& chartFont);

// Run properties of a font over base properties: size, styles, underline, strike, baseline, the
// latin font ("+mn-lt" and "+mj-lt" for theme fonts) and a solid fill of its colour.
TDrawingTextProperties FontToDrawingTextProperties(const TTbuFont& font, const TDrawingTextProperties& base,
                                                   IDrawingTextWorkbook* workbook);

// One paragraph a line; the paragraph settings, end properties and base run properties come from
// the template's first paragraph when it has one.
TDrawingRichString RichStringToDrawingTextFrom(const TRichString& text, IDrawingTextWorkbook* workbook,
                                               const TDrawingRichString& templateText, int32_t alignment = 0);
TDrawingRichString RichStringToDrawingText(const TRichString& text, IDrawingTextWorkbook* workbook,
                                           int32_t alignment);

} // namespace tabulo
