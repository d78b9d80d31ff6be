#pragma once
// The rendering side of row and column fitting and of comment boxes: how large a text is when a
// spreadsheet lays it out in a cell format (fonts of its runs, line breaks, wrapping at the cell's
// width, rotation, indent) or in a comment box, measured with the installed fonts.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Source/Core/Values/RichString.h"
#include "Source/Core/Values/TbuFont.h"
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"

namespace tabulo {

class IRowColSize;
class TMeasuringFont;

// One laid-out line of a text: its characters (UTF-16 positions) and its size in pixels.
struct TTextLine {
    int32_t Start = 0;
    int32_t Length = 0;
    double Width = 0;
    double Height = 0;
};

// The fonts a text is measured with, each loaded once: a sheet being fitted asks for the same few
// fonts over and over.
class TTextMeasurer {
public:
    explicit TTextMeasurer(double dpi = 96) : FDpi(dpi) {}

    // Width in pixels of part of a text in one font.
    double Width(const TTbuFont& font, std::u16string_view text);
    // The pixel height a line of this font takes in a row: the row height the font needs.
    double LineHeight(const TTbuFont& font);
    // Lays the text out: a new line at each line break, and with a positive wrap width also where
    // the next word would pass it (a word wider than the whole line is broken between characters).
    // Characters before the first run, and all of them without runs, use the base font.
    std::vector<TTextLine> Layout(const TRichString& text, const TTbuFont& baseFont, double wrapWidth);
    // The width and height of the laid-out text.
    void Extent(const TRichString& text, const TTbuFont& baseFont, double wrapWidth, double& width, double& height);
    // The width of the widest word (characters between blanks and line breaks): the least a
    // wrapped text needs to show without breaking a word.
    double WidestWord(const TRichString& text, const TTbuFont& baseFont);

    double Dpi() const { return FDpi; }

private:
    struct TFontEntry {
        std::shared_ptr<TMeasuringFont> Font;
        double LineHeight = 0;
        double SizePoints = 0;
    };
    TFontEntry& Entry(const TTbuFont& font);

    double FDpi;
    std::map<std::tuple<std::u16string, int32_t, uint16_t>, TFontEntry> FFonts;
};

// The height a row needs for the texts of its cells, and the box a comment's text needs.
class TRowHeightCalc {
public:
    explicit TRowHeightCalc(IRowColSize& sizes);

    // Twips a text needs in a cell of that format whose width (or, merged, the block's width) is
    // the given pixels; an empty text needs one line of the format's font.
    int32_t CalcCellHeight(const TRichString& text, const TTbuFormat& format, double cellWidthPx);

    // The anchor of a comment box that fits the text, with the top-left corner of the starting
    // anchor. With fixedWidth the box keeps its width and only its height fits the text; otherwise
    // it is reshaped towards width / height = proportion, at most five times and while its width
    // still changes by 30 pixels or more. The text's height is multiplied by heightFactor (room
    // between the lines and around them) and addedHeight pixels are added.
    TClientAnchor SizeTextBox(const TRichString& text, bool fixedWidth, double proportion, double heightFactor,
                              double addedHeight, const TClientAnchor& anchor);

    TTextMeasurer& Measurer() { return FMeasurer; }

private:
    IRowColSize& FSizes;
    TTextMeasurer FMeasurer;
};

// The width a column needs for the texts of its cells.
class TColWidthCalc {
public:
    explicit TColWidthCalc(IRowColSize& sizes);

    // Column width units (1/256 of the default font's digit) a text needs in a cell of that format,
    // with room for a filter drop-down when the cell shows one. A wrapped text keeps the lines its
    // row has room for (rowHeightPx, the row's or merged block's height): it asks for the least
    // width at which it fits them, never less than its widest word; in a row of one line, or with
    // no row height given, it asks for its longest line as an unwrapped text does.
    int32_t CalcCellWidth(const TRichString& text, const TTbuFormat& format, bool filterButton = false,
                          double rowHeightPx = 0);

    // Pixels of a width in column units, and back.
    double UnitsToPixels(double units) const { return units / FUnitsPerPixel; }
    double PixelsToUnits(double px) const { return px * FUnitsPerPixel; }

private:
    TTextMeasurer FMeasurer;
    double FUnitsPerPixel;
    TTbuFont FDefaultFont;
    double FIndentStep = 0;
};

// Pixels a cell's text keeps free at each side, and the indent step of a format.
constexpr double CellTextPadding = 3;
// Pixels a filter drop-down takes beside a header's text.
constexpr double FilterButtonWidth = 18;
double IndentPixels(const TTbuFormat& format, IRowColSize& sizes);

} // namespace tabulo
