#include "Source/XlsAdapter/Model/RowHeightCalc.h"

#include <algorithm>
#include <cmath>

#include "Platform/Graphics/TextMeasure.h"
#include "Source/XlsAdapter/Model/DefaultSizes.h"
#include "Source/XlsAdapter/Model/RowColSize.h"

namespace tabulo {

namespace {

// Sizes beyond what a spreadsheet shows (a damaged file may state any) are measured at the limit.
constexpr double MaxPoints = 409;
constexpr double MinPoints = 1;

// The text insets of a comment box: a tenth of an inch at the sides, a twentieth above and below.
constexpr double BoxInsetX = 9.6;
constexpr double BoxInsetY = 4.8;
constexpr double MinBoxWidth = 20;

bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }
bool IsBreakSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// The runs of a text as (first character, font) from the first character on.
struct TRunCursor {
    const TRichString& Text;
    const TTbuFont& Base;
    std::span<const TRTFRun> Runs;

    // The font of character i.
    const TTbuFont& FontAt(int32_t i) const {
        const TTbuFont* f = &Base;
        for (const TRTFRun& r : Runs) {
            if (r.FirstChar > i) break;
            if (!r.Font.Name.empty() && r.Font.Size20 > 0) f = &r.Font;
        }
        return *f;
    }
    // The end of the run that holds character i.
    int32_t RunEnd(int32_t i) const {
        for (const TRTFRun& r : Runs)
            if (r.FirstChar > i) return r.FirstChar;
        return Text.Length();
    }
};

} // namespace

// ---- measuring ----

TTextMeasurer::TFontEntry& TTextMeasurer::Entry(const TTbuFont& font) {
    const auto key = std::make_tuple(font.Name, font.Size20, uint16_t(font.Style & (fsBold | fsItalic)));
    auto it = FFonts.find(key);
    if (it != FFonts.end()) return it->second;
    TFontEntry e;
    e.SizePoints = std::clamp(font.Size20 / 20.0, MinPoints, MaxPoints);
    e.Font = TMeasuringFont::Create(font.Name, (font.Style & fsBold) != 0, (font.Style & fsItalic) != 0, e.SizePoints);
    TTbuFont sized = font;
    sized.Size20 = int32_t(e.SizePoints * 20);
    // A spreadsheet gives every line whole pixels.
    e.LineHeight = std::ceil(DefaultRowHeightForFont(sized) / 15.0 - 1e-9) * FDpi / 96;
    return FFonts.emplace(key, std::move(e)).first->second;
}

double TTextMeasurer::Width(const TTbuFont& font, std::u16string_view text) {
    TFontEntry& e = Entry(font);
    // Without fonts to measure with: the average advance of the common sans-serif faces.
    if (!e.Font) return double(text.size()) * e.SizePoints * 0.5 * FDpi / 72;
    return e.Font->MeasureWidth(text, FDpi);
}

double TTextMeasurer::LineHeight(const TTbuFont& font) { return Entry(font).LineHeight; }

std::vector<TTextLine> TTextMeasurer::Layout(const TRichString& text, const TTbuFont& baseFont, double wrapWidth) {
    const std::u16string& s = text.ToString();
    const int32_t n = text.Length();
    const TRunCursor runs{text, baseFont, text.RTFRuns.Span()};
    std::vector<TTextLine> lines;

    // Width of s[from, to) over the runs it crosses.
    auto span = [&](int32_t from, int32_t to) {
        double w = 0;
        while (from < to) {
            const int32_t end = std::min(to, runs.RunEnd(from));
            w += Width(runs.FontAt(from), std::u16string_view(s).substr(size_t(from), size_t(end - from)));
            from = end;
        }
        return w;
    };
    auto height = [&](int32_t from, int32_t to) {
        double h = 0;
        if (from >= to) return LineHeight(runs.FontAt(std::max(0, std::min(from, n - 1))));
        while (from < to) {
            h = std::max(h, LineHeight(runs.FontAt(from)));
            from = runs.RunEnd(from);
        }
        return h;
    };
    auto emit = [&](int32_t from, int32_t to, double width) {
        // Blanks at the end of a wrapped line take no room.
        int32_t visible = to;
        if (wrapWidth > 0)
            while (visible > from && IsBreakSpace(s[size_t(visible - 1)])) --visible;
        if (visible != to) width = span(from, visible);
        lines.push_back(TTextLine{from, to - from, width, height(from, to)});
    };

    int32_t p = 0;
    while (true) {
        int32_t end = p;
        while (end < n && !IsLineBreak(s[size_t(end)])) ++end;
        // One paragraph: s[p, end).
        if (wrapWidth <= 0 || p == end) {
            emit(p, end, span(p, end));
        } else {
            int32_t lineStart = p;
            double lineWidth = 0;
            int32_t i = p;
            while (i < end) {
                // A word with the blanks after it.
                int32_t w = i;
                while (w < end && !IsBreakSpace(s[size_t(w)])) ++w;
                int32_t ws = w;
                while (ws < end && IsBreakSpace(s[size_t(ws)])) ++ws;
                const double wordWidth = span(i, w);
                if (lineWidth > 0 && lineWidth + wordWidth > wrapWidth) {
                    emit(lineStart, i, lineWidth);
                    lineStart = i;
                    lineWidth = 0;
                }
                if (lineWidth == 0 && wordWidth > wrapWidth) {
                    // Broken between characters; at least one character a line.
                    int32_t c = i;
                    while (c < w) {
                        double cw = 0;
                        int32_t k = c;
                        while (k < w) {
                            const int32_t step = (s[size_t(k)] >= 0xD800 && s[size_t(k)] <= 0xDBFF && k + 1 < w) ? 2 : 1;
                            const double next = span(k, k + step);
                            if (k > c && cw + next > wrapWidth) break;
                            cw += next;
                            k += step;
                        }
                        if (k < w) {
                            emit(c, k, cw);
                            c = k;
                        } else {
                            lineStart = c;
                            lineWidth = cw;
                            c = k;
                        }
                    }
                } else {
                    lineWidth += wordWidth;
                }
                lineWidth += span(w, ws);
                i = ws;
            }
            emit(lineStart, end, lineWidth);
        }
        if (end >= n) break;
        // "\r\n" is one break.
        p = end + ((s[size_t(end)] == u'\r' && end + 1 < n && s[size_t(end + 1)] == u'\n') ? 2 : 1);
        if (p >= n) {
            emit(n, n, 0);
            break;
        }
    }
    return lines;
}

void TTextMeasurer::Extent(const TRichString& text, const TTbuFont& baseFont, double wrapWidth, double& width,
                           double& height) {
    width = height = 0;
    for (const TTextLine& line : Layout(text, baseFont, wrapWidth)) {
        width = std::max(width, line.Width);
        height += line.Height;
    }
}

double TTextMeasurer::WidestWord(const TRichString& text, const TTbuFont& baseFont) {
    const std::u16string& s = text.ToString();
    const int32_t n = text.Length();
    const TRunCursor runs{text, baseFont, text.RTFRuns.Span()};
    double widest = 0;
    int32_t i = 0;
    while (i < n) {
        while (i < n && (IsBreakSpace(s[size_t(i)]) || IsLineBreak(s[size_t(i)]))) ++i;
        const int32_t start = i;
        while (i < n && !IsBreakSpace(s[size_t(i)]) && !IsLineBreak(s[size_t(i)])) ++i;
        double w = 0;
        for (int32_t from = start; from < i;) {
            const int32_t end = std::min(i, runs.RunEnd(from));
            w += Width(runs.FontAt(from), std::u16string_view(s).substr(size_t(from), size_t(end - from)));
            from = end;
        }
        widest = std::max(widest, w);
    }
    return widest;
}

double IndentPixels(const TTbuFormat& format, IRowColSize& sizes) {
    // Each indent step is three digit widths of the default font.
    return format.Indent * 3 * ExcelMetrics::DefaultCharWidth(sizes, false);
}

namespace {

// The angle in degrees a format turns its text by; vertical (stacked) text gives 0.
double RotationDegrees(const TTbuFormat& format) {
    if (format.Rotation <= 90) return format.Rotation;
    if (format.Rotation <= 180) return format.Rotation - 90.0;
    return 0;
}

bool IsStacked(const TTbuFormat& format) { return format.Rotation == 255; }

TRichString Stacked(const TRichString& text) {
    // Stacked text puts each character on a line of its own.
    std::u16string s;
    std::vector<TRTFRun> runs;
    const auto source = text.RTFRuns.Span();
    size_t r = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        while (r < source.size() && source[r].FirstChar <= i) {
            runs.push_back(TRTFRun::Create(int32_t(s.size()), source[r].Font));
            ++r;
        }
        const char16_t c = text.ToString()[size_t(i)];
        if (IsLineBreak(c)) continue;
        if (!s.empty()) s.push_back(u'\n');
        s.push_back(c);
    }
    return TRichString::CreateFromRunList(std::move(s), runs);
}

// A size factor as the workbook file keeps it (0 < f < 2); anything else counts as 1.
double SizeFactor(double f) { return f > 0 && f < 2 ? f : 1; }

const TTbuFont& CellFont(const TTbuFormat& format, const TTbuFont& fallback) {
    return format.Font.Name.empty() || format.Font.Size20 <= 0 ? fallback : format.Font;
}

} // namespace

// ---- row heights ----

TRowHeightCalc::TRowHeightCalc(IRowColSize& sizes) : FSizes(sizes), FMeasurer(96) {}

int32_t TRowHeightCalc::CalcCellHeight(const TRichString& text, const TTbuFormat& format, double cellWidthPx) {
    const TTbuFont fallback = FSizes.DefaultFont();
    const TTbuFont& font = CellFont(format, fallback);
    // The second size factor stretches the twips a drawn pixel takes (1: 15 twips at 96 dpi), so a
    // row fitted here is drawn as tall as its text.
    const double twipsPerPixel = 15 * SizeFactor(FSizes.GetSizeFactorSecond());
    if (text.Length() == 0) return int32_t(std::lround(FMeasurer.LineHeight(font) * twipsPerPixel));
    double w = 0, h = 0;
    if (IsStacked(format)) {
        FMeasurer.Extent(Stacked(text), font, 0, w, h);
    } else {
        const double angle = RotationDegrees(format);
        double wrap = 0;
        if (format.WrapText && angle == 0)
            wrap = std::max(1.0, cellWidthPx - 2 * CellTextPadding - IndentPixels(format, FSizes));
        FMeasurer.Extent(text, font, wrap, w, h);
        if (angle != 0) {
            const double a = angle * 3.14159265358979323846 / 180;
            h = w * std::sin(a) + h * std::cos(a);
        }
    }
    const double twips = std::ceil(h * twipsPerPixel - 1e-6);
    return twips >= 1e9 ? 1000000000 : int32_t(twips);
}

TClientAnchor TRowHeightCalc::SizeTextBox(const TRichString& text, bool fixedWidth, double proportion,
                                          double heightFactor, double addedHeight, const TClientAnchor& anchor) {
    if (text.Length() == 0) return anchor;
    double top = 0, left = 0, height = 0, width = 0;
    anchor.CalcRectPx(FSizes, top, left, height, width);
    // Comments are written in Tahoma 9 unless their runs say otherwise.
    TTbuFont base = TTbuFont::Default();
    base.Name = u"Tahoma";
    base.Size20 = 180;
    if (!std::isfinite(heightFactor) || heightFactor <= 0) heightFactor = 1;
    if (!std::isfinite(addedHeight)) addedHeight = 0;
    auto boxHeight = [&](double boxWidth) {
        double w = 0, h = 0;
        FMeasurer.Extent(text, base, std::max(1.0, boxWidth - 2 * BoxInsetX), w, h);
        return std::max(1.0, h * heightFactor + 2 * BoxInsetY + addedHeight);
    };
    width = std::max(width, MinBoxWidth);
    height = boxHeight(width);
    if (!fixedWidth && std::isfinite(proportion) && proportion > 0) {
        for (int i = 0; i < 5; ++i) {
            // The same area in the asked proportion.
            const double next = std::max(MinBoxWidth, std::sqrt(proportion * width * height));
            if (std::fabs(next - width) < 30) break;
            width = next;
            height = boxHeight(width);
        }
    }
    const double dy1 = anchor.Dy1() * RowHeightPx(FSizes, anchor.Row1) / 255;
    const double dx1 = anchor.Dx1() * ColWidthPx(FSizes, anchor.Col1) / 1024;
    TClientAnchor result = TClientAnchor::CreateFromSize(anchor.AnchorType, anchor.Row1, dy1, anchor.Col1, dx1,
                                                         std::round(height), std::round(width), &FSizes);
    result.InChart = anchor.InChart;
    result.CellAnchorKind = anchor.CellAnchorKind;
    return result;
}

// ---- column widths ----

TColWidthCalc::TColWidthCalc(IRowColSize& sizes)
    : FMeasurer(96),
      // The first size factor stretches the width units a drawn pixel takes, as the second does for rows.
      FUnitsPerPixel(SizeFactor(sizes.GetSizeFactorFirst()) * ExcelMetrics::FormulaDisplayFactor(sizes) * 256.0 /
                     ExcelMetrics::DefaultCharWidth(sizes, false)) {
    FDefaultFont = sizes.DefaultFont();
    FIndentStep = 3 * ExcelMetrics::DefaultCharWidth(sizes, false);
}

int32_t TColWidthCalc::CalcCellWidth(const TRichString& text, const TTbuFormat& format, bool filterButton,
                                     double rowHeightPx) {
    const TTbuFont& font = CellFont(format, FDefaultFont);
    if (text.Length() == 0) return 0;
    double w = 0, h = 0;
    if (IsStacked(format)) {
        FMeasurer.Extent(Stacked(text), font, 0, w, h);
    } else if (format.WrapText && RotationDegrees(format) == 0) {
        FMeasurer.Extent(text, font, 0, w, h);
        // A line counts as shown when half of it is: rows stored by other programs round their lines.
        const double line = FMeasurer.LineHeight(font);
        const double room = rowHeightPx + line / 2;
        // Without room for one more line the text shows as it is broken by hand.
        if (h + line < room) {
            double lo = FMeasurer.WidestWord(text, font), hi = w;
            double wh = 0, hh = 0;
            FMeasurer.Extent(text, font, lo, wh, hh);
            if (hh < room) {
                hi = lo;
            } else {
                // The least wrap width whose lines fit the row, to a tenth of a pixel.
                while (hi - lo > 0.1) {
                    const double mid = (lo + hi) / 2;
                    FMeasurer.Extent(text, font, mid, wh, hh);
                    (hh < room ? hi : lo) = mid;
                }
            }
            FMeasurer.Extent(text, font, hi, w, h);
        }
    } else {
        FMeasurer.Extent(text, font, 0, w, h);
        const double angle = RotationDegrees(format);
        if (angle != 0) {
            const double a = angle * 3.14159265358979323846 / 180;
            w = w * std::cos(a) + h * std::sin(a);
        }
    }
    const double px = w + 2 * CellTextPadding + format.Indent * FIndentStep + (filterButton ? FilterButtonWidth : 0);
    const double units = std::ceil(PixelsToUnits(px));
    return units >= 1e9 ? 1000000000 : int32_t(units);
}

} // namespace tabulo
