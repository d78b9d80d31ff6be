/*
 * Converts text both ways between font runs over one flat string and paragraphs whose runs carry
 * their own properties. Towards the rich string, fonts are layered by DrawingRunFont, and equal
 * neighbours collapse into one run whose position counts characters of the joined text. Towards
 * paragraphs, the string is cut at line feeds and the font runs are sliced to fit each line. Both
 * directions share the same scales, so a size, pitch family or baseline written by one is
 * understood by the other. The workbook pointer may be null; null colour and theme sources are
 * then passed on.
 */
#include "Source/XlsAdapter/Drawing/DrawingRichText.h"

#include <algorithm>
#include <cmath>

#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Drawing/Theme.h"

namespace tabulo {

namespace {

IColorWorkbook* Colors(IDrawingTextWorkbook* w) { return w ? w->TextColorWorkbook() : nullptr; }
IThemeFontWorkbook* ThemeFonts(IDrawingTextWorkbook* w) { return w ? w->TextThemeFonts() : nullptr; }

// Undoes the family * 16 that FontToDrawingTextProperties writes. Up to two units above each
// multiple still count, so 34 gives 2, while 35 falls between the bands and gives 0.
uint8_t FamilyOfPitch(int32_t pitchFamily) {
    for (int32_t family = 1; family <= 5; ++family)
        if (pitchFamily >= family * 16 && pitchFamily <= family * 16 + 2) return static_cast<uint8_t>(family);
    return 0;
}

// Name, scheme, family and charset change together, so nothing of the previous typeface lingers
// beside a new name. A null text font leaves all four alone.
void ApplyTextFont(TTbuFont& font, const NullableTThemeTextFont& text, IDrawingTextWorkbook* workbook) {
    if (text.IsNull()) return;
    const TThemeTextFont& t = text.Value();
    font.Name = ResolveThemeFontName(t.Typeface, ThemeFonts(workbook));
    font.Scheme = ThemeFontKind(t.Typeface);
    font.Family = FamilyOfPitch(t.PitchFamily);
    font.CharSet = static_cast<uint8_t>(t.Charset);
}

// Touches only what the properties set, which lets callers stack several property sets with the
// last one winning.
void Apply(TTbuFont& font, const TDrawingTextProperties& p, IDrawingTextWorkbook* workbook) {
    const TDrawingTextAttributes& a = p.Attributes;
    // Hundredths of a point become twentieths: 1100 * 0.2 = 220, or 11 points. A size of zero or
    // less keeps the inherited one.
    if (a.Size.HasValue() && a.Size.Value() > 0)
        font.Size20 = static_cast<int32_t>(std::nearbyint(static_cast<double>(a.Size.Value()) * 0.2));
    if (a.Bold.HasValue()) font.SetStyle(fsBold, a.Bold.Value());
    if (a.Italic.HasValue()) font.SetStyle(fsItalic, a.Italic.Value());
    if (a.Strike.HasValue()) font.SetStyle(fsStrikeOut, a.Strike.Value() != dtsNoStrike);
    if (a.Underline.HasValue())
        font.Underline = a.Underline.Value() == dusNone ? fuNone : a.Underline.Value() == dusDouble ? fuDouble : fuSingle;
    if (a.Baseline.HasValue()) {
        // Both flags are written so that a new baseline clears the opposite inherited style.
        // Offsets within 0.05 count as neither: 0.3 is superscript, 0.03 is plain.
        const double b = a.Baseline.Value();
        font.SetStyle(fsSubscript, b < -0.05);
        font.SetStyle(fsSuperscript, b > 0.05);
    }
    // The order decides: each call overwrites the one before, so a Latin typeface wins when set,
    // then East Asian, complex script and symbol.
    ApplyTextFont(font, p.Symbol(), workbook);
    ApplyTextFont(font, p.ComplexScript(), workbook);
    ApplyTextFont(font, p.EastAsian(), workbook);
    ApplyTextFont(font, p.Latin(), workbook);
    // Only a solid fill has one colour to give a font; with another fill, or none, the inherited
    // colour stays.
    if (const auto* solid = dynamic_cast<const TSolidFill*>(p.Fill.get()))
        font.Color = TExcelColor::FromDrawingColor(solid->GetColor(), Colors(workbook));
}

// Looks only at the last run, so callers must add runs in text order; a skipped run is covered by
// the equal one before it.
void AddRun(std::vector<TRTFRun>& runs, int32_t at, const TTbuFont& font) {
    if (!runs.empty() && !runs.back().Font.NotEqual(font)) return;
    runs.push_back(TRTFRun::Create(at, font));
}

} // namespace

TTbuFont DefaultCommentFont() {
    TTbuFont f;
    f.Init(u"Tahoma", 160, TExcelColor::FromRGB(0, 0, 0), 0, fuNone, 0, 0, fschNone);
    return f;
}

TTbuFont DrawingRunFont(const TDrawingTextProperties& run, const TDrawingTextProperties& paragraphDefaults,
                        const TTbuFont* defaultFont, const TShapeFont* fontReference,
                        IDrawingTextWorkbook* workbook) {
    // A default font without a name counts as not given.
    TTbuFont font = defaultFont && !defaultFont->Name.empty() ? *defaultFont
                    : workbook                                 ? workbook->GetDefaultFont()
                                                               : DefaultCommentFont();
    if (fontReference) {
        IThemeFontWorkbook* themes = ThemeFonts(workbook);
        const TThemeFont* theme = themes ? themes->GetThemeFont(fontReference->FontIndex) : nullptr;
        // The reference's colour is taken only along with its theme font; when no theme font is
        // found, neither name nor colour changes.
        if (theme) {
            font.Name = ResolveThemeFontName(theme->Latin.Typeface, themes);
            font.Color = TExcelColor::FromDrawingColor(fontReference->Color, Colors(workbook));
        }
    }
    if (!paragraphDefaults.IsEmpty()) Apply(font, paragraphDefaults, workbook);
    if (!run.IsEmpty()) Apply(font, run, workbook);
    return font;
}

TRichString DrawingTextToRichString(const TDrawingRichString& text, IDrawingTextWorkbook* workbook,
                                    const TShapeFont* fontReference, const TTbuFont* defaultFont) {
    std::u16string value;
    std::vector<TRTFRun> runs;
    const auto at = [&] { return static_cast<int32_t>(std::min<size_t>(value.size(), INT32_MAX)); };
    for (int32_t p = 0; p < text.ParagraphCount(); ++p) {
        const TDrawingTextParagraph& paragraph = (*text.Paragraphs)[static_cast<size_t>(p)];
        // Added before the paragraph's own runs, so the feed belongs to the run before it: with
        // "ab" and "cd", the second paragraph starts at 3.
        if (p > 0) value += u'\n';
        const TDrawingTextProperties& defaults = paragraph.Properties.DefaultRunProperties;
        for (const TDrawingTextRun& run : paragraph.Runs) {
            if (fontReference || !run.Properties.IsEmpty())
                AddRun(runs, at(), DrawingRunFont(run.Properties, defaults, defaultFont, fontReference, workbook));
            value += run.Text;
        }
        // An empty line has no characters to carry a font, so its end properties supply a run at
        // the line's start.
        if (!paragraph.EndRunProperties.IsEmpty() && paragraph.GetText().empty())
            AddRun(runs, at(), DrawingRunFont(paragraph.EndRunProperties, defaults, defaultFont, fontReference, workbook));
    }
    return TRichString(std::move(value), TRTFRunArray(std::move(runs)));
}

TRTFRun FirstRunOf(const TDrawingRichString& text, IDrawingTextWorkbook* workbook, const TShapeFont* fontReference,
                   const TTbuChartFont& chartFont) {
    if (text.ParagraphCount() > 0) {
        const TDrawingTextParagraph& first = (*text.Paragraphs)[0];
        static const TDrawingTextProperties none;
        const TDrawingTextProperties& run = first.Runs.empty() ? none : first.Runs.front().Properties;
        const TDrawingTextProperties& defaults = first.Properties.DefaultRunProperties;
        // A font reference alone yields no font here; it contributes only once run or default
        // properties are set.
        if (!run.IsEmpty() || !defaults.IsEmpty())
            return TRTFRun::Create(0, DrawingRunFont(run, defaults, chartFont.HasFont() ? &chartFont.Font : nullptr,
                                                     fontReference, workbook));
    }
    TTbuFont empty;
    empty.InitEmpty();
    return TRTFRun::Create(-1, empty);
}

TDrawingTextProperties FontToDrawingTextProperties(const TTbuFont& font, const TDrawingTextProperties& base,
                                                   IDrawingTextWorkbook* workbook) {
    // Starting from a copy keeps what a workbook font cannot express, such as the language or the
    // spacing.
    TDrawingTextProperties p = base;
    TDrawingTextAttributes& a = p.Attributes;
    // Twentieths back to hundredths: 220 * 5 = 1100. The product is formed in 64 bits and clamped,
    // so it cannot overflow.
    a.Size = static_cast<int32_t>(std::clamp<int64_t>(int64_t{font.Size20} * 5, INT32_MIN, INT32_MAX));
    a.Bold = font.HasStyle(fsBold);
    a.Italic = font.HasStyle(fsItalic);
    a.Underline = font.Underline == fuSingle || font.Underline == fuSingleAccounting   ? dusSingle
                  : font.Underline == fuDouble || font.Underline == fuDoubleAccounting ? dusDouble
                                                                                       : dusNone;
    a.Strike = font.HasStyle(fsStrikeOut) ? dtsSingle : dtsNoStrike;
    // Both offsets lie beyond the 0.05 limits in Apply, so the style survives a round trip.
    // Superscript wins if both are set.
    a.Baseline = font.HasStyle(fsSuperscript) ? 0.3 : font.HasStyle(fsSubscript) ? -0.25 : 0.0;
    const std::u16string typeface = font.Scheme == fschMinor   ? u"+mn-lt"
                                    : font.Scheme == fschMajor ? u"+mj-lt"
                                                               : font.Name;
    const int32_t pitch = font.Family >= 1 && font.Family <= 5 ? font.Family * 16 : 0;
    p.EditFonts().Latin = TThemeTextFont::Create(typeface, u"", pitch, font.CharSet);
    p.Fill = MakeSolidFill(font.Color.ToDrawingColor(Colors(workbook)));
    return p;
}

TDrawingRichString RichStringToDrawingTextFrom(const TRichString& text, IDrawingTextWorkbook* workbook,
                                               const TDrawingRichString& templateText, int32_t alignment) {
    const std::u16string& value = text.Value;
    // With another alignment, empty text goes on and yields one empty paragraph.
    if (value.empty() && alignment == 0) return TDrawingRichString::Empty();
    TDrawingParagraphProperties paragraphProperties = TDrawingParagraphProperties::DefaultFor(alignment);
    TDrawingTextProperties endProperties, base;
    if (templateText.ParagraphCount() > 0) {
        const TDrawingTextParagraph& first = (*templateText.Paragraphs)[0];
        // Replaces the settings built from the alignment, which therefore counts only when the
        // template has no paragraph.
        paragraphProperties = first.Properties;
        endProperties = first.EndRunProperties;
        if (first.RunCount() > 0)
            base = first.Runs[0].Properties;
        else if (!first.Properties.DefaultRunProperties.IsEmpty())
            base = first.Properties.DefaultRunProperties;
    }
    // Runs from the start to the end of the text.
    std::vector<TRTFRun> runs;
    for (int32_t i = 0; i < text.RunCount(); ++i) runs.push_back(text.RTFRuns[static_cast<size_t>(i)]);
    TTbuFont empty;
    empty.InitEmpty();
    // The slicing below needs a run covering position 0; the nameless font stands for the base
    // properties.
    if (runs.empty() || runs.front().FirstChar != 0) runs.insert(runs.begin(), TRTFRun::Create(0, empty));
    const int64_t length = static_cast<int64_t>(value.size());
    // A closing entry at the text's end gives the last real run a successor, from which its length
    // is found.
    if (runs.back().FirstChar < length) runs.push_back(TRTFRun::Create(static_cast<int32_t>(length), empty));
    const auto propertiesOf = [&](const TTbuFont& font) {
        return font.Name.empty() ? base : FontToDrawingTextProperties(font, base, workbook);
    };

    std::vector<TDrawingTextParagraph> paragraphs;
    const size_t last = runs.size() - 1;
    size_t index = 1;
    int64_t start = 0;
    // The comparison includes the length, so text ending in a feed gets a final empty paragraph:
    // "a\n" gives two.
    while (start <= length) {
        const size_t feed = value.find(u'\n', static_cast<size_t>(start));
        const int64_t lineEnd = feed == std::u16string::npos ? length : static_cast<int64_t>(feed);
        const int64_t lineLength = lineEnd - start;
        // Steps back one run because the run that reached the previous line's end may continue
        // here. With "ab\ncd" and bold from 1, the bold run gives "b" on the first line and "cd"
        // on the second.
        index = index > 0 ? index - 1 : 0;
        std::vector<TDrawingTextRun> lineRuns;
        TDrawingTextProperties end = endProperties;
        bool stopped = false;
        while (index < last) {
            const TRTFRun& c = runs[index];
            const TRTFRun& n = runs[index + 1];
            if (c.FirstChar >= lineEnd) {
                // A run starting exactly at the line's end formats no character of it, so its font
                // becomes the paragraph's end properties.
                if (c.FirstChar == lineEnd) end = propertiesOf(c.Font);
                stopped = true;
                break;
            }
            if (n.FirstChar < start) {
                ++index;
                continue;
            }
            // Offsets are relative to the line and inclusive. A run begun on an earlier line is
            // cut to 0, and the feed is kept out by lineLength - 1; an empty slice has to < from.
            const int64_t from = std::max<int64_t>(c.FirstChar - start, 0);
            const int64_t to = std::min<int64_t>(n.FirstChar - start - 1, lineLength - 1);
            if (to >= from)
                lineRuns.push_back(TDrawingTextRun::Create(
                    value.substr(static_cast<size_t>(start + from), static_cast<size_t>(to - from + 1)),
                    propertiesOf(c.Font)));
            ++index;
        }
        // The loop never visits the last entry as the current run, so a match with the line's end
        // is checked here.
        if (!stopped && runs[last].FirstChar == lineEnd) end = propertiesOf(runs[last].Font);
        paragraphs.emplace_back(std::move(lineRuns), paragraphProperties, std::move(end));
        start = lineEnd + 1;
    }
    return TDrawingRichString::CreateFromParagraphs(std::move(paragraphs));
}

TDrawingRichString RichStringToDrawingText(const TRichString& text, IDrawingTextWorkbook* workbook,
                                           int32_t alignment) {
    return RichStringToDrawingTextFrom(text, workbook, TDrawingRichString::Empty(), alignment);
}

} // namespace tabulo
