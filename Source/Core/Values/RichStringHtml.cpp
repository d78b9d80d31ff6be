// Rich strings from the HTML-like text of legacy comment shapes: tags change the current font,
// and a run starts wherever the font changed.
#include <cmath>
#include <limits>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Values/Html.h"
#include "Source/Core/Values/RichString.h"
#include "Source/Core/Values/TextToNumber.h"
#include "Source/Core/Values/DrawingColor.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo {

namespace {

bool IsWhite(char16_t c) { return c == u' ' || c == 9 || c == 10 || c == 13; }
bool IsAlnum(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

std::u16string_view Trim(std::u16string_view s) { return TrimAscii<TAsciiBlanks::XmlSpace>(s); }

bool ReadNumber(std::u16string_view s, double& v) { return TryParseNumber(Trim(s), false, v); }

// A size in twentieths of a point, or false when it does not fit.
bool ToSize20(double v, int32_t& size) {
    double r = std::nearbyint(v);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    // The test must precede the cast, since converting a double outside the int32_t range is
    // undefined.
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())) return false;
    size = int32_t(r);
    return true;
}

// Accepts an optional sign and decimal digits, with no blanks. n is written only on success.
bool ReadInteger(std::u16string_view s, int32_t& n) {
    if (s.empty()) return false;
    size_t i = s[0] == u'-' || s[0] == u'+' ? 1 : 0;
    if (i >= s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9') return false;
        v = v * 10 + (s[i] - u'0');
        // Testing after each digit keeps v small enough that the next multiplication by 10 cannot
        // overflow, however long the digit string is. The limit applies to the magnitude, so the
        // lowest accepted value is -2147483647.
        if (v > std::numeric_limits<int32_t>::max()) return false;
    }
    n = int32_t(s[0] == u'-' ? -v : v);
    return true;
}

// Applies tags one after another to a font owned by the caller, which must outlive the reader
// because only a reference is held. Values that cannot be read leave the font as it was.
class TFontTagReader {
public:
    TFontTagReader(TTbuFont& font, bool vml, IColorWorkbook* workbook) : FFont(font), FVml(vml), FWorkbook(workbook) {}

    // Style tags such as b and u only set or clear their own property and do not count nesting: in
    // "<b><b>x</b>y" the y is no longer bold. Tags that change name or size hand the font to state
    // first, and their closing tags restore from it. Unknown tags have no effect.
    void ApplyTag(std::u16string_view tagText, TFontState& state) {
        size_t end = 0;
        while (end < tagText.size() && !IsWhite(tagText[end])) ++end;
        const std::u16string tag = AsciiLowerCase(tagText.substr(0, end));
        const std::u16string_view attributes = tagText.substr(end);
        auto style = [&](uint16_t flag, bool on) { FFont.SetStyle(flag, on); };
        if (tag == u"b" || tag == u"strong") style(fsBold, true);
        else if (tag == u"/b" || tag == u"/strong") style(fsBold, false);
        else if (tag == u"i" || tag == u"em") style(fsItalic, true);
        else if (tag == u"/i" || tag == u"/em") style(fsItalic, false);
        else if (tag == u"u") FFont.Underline = fuSingle;
        else if (tag == u"/u") FFont.Underline = fuNone;
        else if (tag == u"s" || tag == u"strike") style(fsStrikeOut, true);
        else if (tag == u"/s" || tag == u"/strike") style(fsStrikeOut, false);
        else if (tag == u"sup") style(fsSuperscript, true);
        else if (tag == u"/sup") style(fsSuperscript, false);
        else if (tag == u"sub") style(fsSubscript, true);
        else if (tag == u"/sub") style(fsSubscript, false);
        else if (tag == u"font") {
            // The font must be saved before the attributes change it, or the closing tag would
            // have nothing older to return to.
            state.Push(FFont);
            ReadAttributes(attributes);
        } else if (tag == u"big" || tag == u"small") {
            state.Push(FFont);
            // Steps of the HTML font sizes, whatever the text's own size unit is.
            ApplyHtmlSize(tag == u"big" ? u"+1" : u"-1");
        } else if (tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6') {
            // Twentieths of a point for h1 to h6: h1 is 24 points and h6 is 7.5.
            static constexpr int32_t HeadingSizes[6] = {480, 360, 270, 240, 200, 150};
            state.Push(FFont);
            style(fsBold, true);
            FFont.Size20 = HeadingSizes[tag[1] - u'1'];
        } else if (tag == u"tt") {
            state.Push(FFont);
            FFont.Name = u"Courier New";
        } else if (tag == u"/font" || tag == u"/big" || tag == u"/small" || tag == u"/tt" ||
                   (tag.size() == 3 && tag[0] == u'/' && tag[1] == u'h' && tag[2] >= u'1' && tag[2] <= u'6')) {
            // These closing tags share one state and are not matched with the kind of tag that was
            // opened.
            state.Restore(FFont);
        }
    }

private:
    TTbuFont& FFont;
    bool FVml;
    IColorWorkbook* FWorkbook;

    // name = value pairs, names case-insensitive, values as written.
    void ReadAttributes(std::u16string_view s) {
        size_t i = 0;
        auto skipWhite = [&] {
            while (i < s.size() && IsWhite(s[i])) ++i;
        };
        // Reading stops at the first thing that is not a complete pair, and what was applied
        // before it stays. In "color=red nowrap size=3" the colour is set, but nowrap has no
        // equals sign, so size is not reached.
        while (true) {
            skipWhite();
            size_t nameStart = i;
            while (i < s.size() && (IsAlnum(s[i]) || s[i] == u'-' || s[i] == u'_')) ++i;
            // An empty name means the end of the text or a character that cannot start a name,
            // such as a slash.
            if (i == nameStart) return;
            const std::u16string name = AsciiLowerCase(s.substr(nameStart, i - nameStart));
            skipWhite();
            if (i >= s.size() || s[i] != u'=') return;
            ++i;
            skipWhite();
            if (i >= s.size()) return;
            std::u16string_view value;
            if (s[i] == u'"' || s[i] == u'\'') {
                // The value ends at the same kind of quote that opened it, so the other kind may
                // occur inside.
                size_t close = s.find(s[i], i + 1);
                if (close == std::u16string_view::npos) return;
                value = s.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                size_t start = i;
                while (i < s.size() && (IsAlnum(s[i]) || s[i] == u'#' || s[i] == u'+' || s[i] == u'-' || s[i] == u'.' ||
                                        s[i] == u':' || s[i] == u'_'))
                    ++i;
                value = s.substr(start, i - start);
            }
            if (!ApplyAttribute(name, value)) return;
        }
    }

    // False when the reading of the tag's attributes ends here.
    bool ApplyAttribute(std::u16string_view name, std::u16string_view value) {
        if (name == u"face") {
            SetFace(value);
        } else if (name == u"color") {
            SetColor(value);
        } else if (name == u"point-size") {
            double v = 0;
            int32_t size = 0;
            // Points times 20 gives the font's unit. Unlike a bad size below, a bad point-size is
            // skipped and the attributes after it are still read.
            if (ReadNumber(value, v) && ToSize20(v * 20, size)) FFont.Size20 = size;
        } else if (name == u"size") {
            if (FVml) {
                double v = 0;
                int32_t size = 0;
                // In this mode the number is already in twentieths, so 200 means 10 points.
                if (!ReadNumber(value, v) || !ToSize20(v, size)) return false;
                FFont.Size20 = size;
            } else if (!ApplyHtmlSize(value)) {
                return false;
            }
        } else if (name == u"style") {
            ApplyCss(value);
        }
        return true;
    }

    // Takes the first name of a comma-separated list and strips one pair of matching quotes:
    // "'Arial', sans-serif" gives Arial.
    void SetFace(std::u16string_view value) {
        size_t comma = value.find(u',');
        std::u16string_view face = Trim(value.substr(0, comma));
        if (face.size() >= 2 && (face.front() == u'\'' || face.front() == u'"') && face.back() == face.front())
            face = face.substr(1, face.size() - 2);
        FFont.Name = std::u16string(face);
        // The explicit name takes the place of a scheme font, so the scheme mark inherited from
        // the base font is removed with it.
        FFont.Scheme = fschNone;
    }

    void SetColor(std::u16string_view value) {
        TUIColor c = ColorOf(Trim(value));
        // Empty stands for a colour that could not be determined, and the current colour then
        // remains.
        if (!c.IsEmpty()) FFont.Color = TExcelColor::FromUIColor(c);
    }

    TUIColor ColorOf(std::u16string_view value) {
        int32_t n = 0;
        if (!ReadInteger(value, n)) return HtmlColorToUIColor(value);
        // A number is a legacy colour index.
        if (n > 7) n -= 7;
        if (n > 55) {
            TDrawingColor legacy = TDrawingColor::FromLegacyIndex(n);
            // Transparent is turned into empty here so that SetColor keeps the font's colour.
            if (legacy == TDrawingColor::Transparent()) return TUIColor::Empty();
            return legacy.ToUIColor(FWorkbook);
        }
        return TExcelColor::FromIndex(n).ToUIColor(FWorkbook);
    }

    // "+n" and "-n" move n HTML size steps from the current size; n picks step n.
    bool ApplyHtmlSize(std::u16string_view value) {
        // Point sizes of steps 1 to 7. Entry 0 only fills the place so that the step can be the
        // index.
        static constexpr int32_t StepPoints[8] = {0, 8, 9, 12, 14, 18, 24, 34};
        value = Trim(value);
        if (value.empty()) return false;
        double v = 0;
        std::u16string_view digits = value[0] == u'+' || value[0] == u'-' ? value.substr(1) : value;
        if (!ReadNumber(digits, v) || !std::isfinite(v)) return false;
        double steps = std::nearbyint(v);
        double step;
        if (value[0] == u'+' || value[0] == u'-') {
            const double points = FFont.Size20 / 20.0;
            // The current step is the first whose midpoint to the next step is not below the
            // font's size, or 7 if none is. For 10 points the midpoint 8.5 is too low and 10.5 is
            // enough, which gives step 2, so "+1" leads to step 3, 12 points.
            int32_t current = 7;
            for (int32_t i = 1; i <= 6; ++i) {
                if ((StepPoints[i] + StepPoints[i + 1]) / 2.0 >= points) {
                    current = i;
                    break;
                }
            }
            step = current + (value[0] == u'-' ? -steps : steps);
        } else {
            step = steps;
        }
        // Limited while still a double, so even a huge number becomes a valid index before the
        // cast. "0" gives step 1.
        step = std::fmin(std::fmax(step, 1), 7);
        FFont.Size20 = StepPoints[int32_t(step)] * 20;
        return true;
    }

    void ApplyCss(std::u16string_view css) {
        size_t start = 0;
        // The bound includes css.size(), so the part after a final semicolon is visited as an
        // empty part and skipped. With no semicolon left, start is set past the size, which ends
        // the loop.
        while (start <= css.size()) {
            size_t semi = css.find(u';', start);
            std::u16string_view part = Trim(css.substr(start, semi == std::u16string_view::npos ? std::u16string_view::npos
                                                                                             : semi - start));
            // start has to advance before the continue below, or a part without a colon would
            // repeat forever.
            start = semi == std::u16string_view::npos ? css.size() + 1 : semi + 1;
            size_t colon = part.find(u':');
            if (colon == std::u16string_view::npos || colon == 0) continue;
            const std::u16string name = AsciiLowerCase(Trim(part.substr(0, colon)));
            const std::u16string_view value = Trim(part.substr(colon + 1));
            if (name == u"font-family") SetFace(value);
            else if (name == u"color") SetColor(value);
            else if (name == u"font-weight") SetWeight(value);
            else if (name == u"font-style") SetFontStyle(value);
            else if (name == u"font-size") SetCssSize(value);
        }
    }

    void SetWeight(std::u16string_view value) {
        if (AsciiEqualsIgnoreCase(value, u"bold") || AsciiEqualsIgnoreCase(value, u"bolder"))
            FFont.SetStyle(fsBold, true);
        else if (AsciiEqualsIgnoreCase(value, u"lighter") || AsciiEqualsIgnoreCase(value, u"normal"))
            FFont.SetStyle(fsBold, false);
        else {
            double v = 0;
            // Numeric weights from 600 up are bold, so 500 clears the flag and 700 sets it. Other
            // words leave it unchanged.
            if (ReadNumber(value, v)) FFont.SetStyle(fsBold, v >= 600);
        }
    }

    // The last branch accepts "oblique" followed by more text, such as an angle.
    void SetFontStyle(std::u16string_view value) {
        if (AsciiEqualsIgnoreCase(value, u"italic") || AsciiEqualsIgnoreCase(value, u"oblique"))
            FFont.SetStyle(fsItalic, true);
        else if (AsciiEqualsIgnoreCase(value, u"normal"))
            FFont.SetStyle(fsItalic, false);
        else if (value.size() >= 7 && AsciiEqualsIgnoreCase(value.substr(0, 7), u"oblique"))
            FFont.SetStyle(fsItalic, true);
    }

    void SetCssSize(std::u16string_view value) {
        struct TKeyword {
            std::u16string_view Name;
            int32_t Size20;
        };
        // Sizes in twentieths of a point, so medium is 12 points.
        static constexpr TKeyword Keywords[] = {{u"xx-small", 135}, {u"x-small", 150}, {u"small", 195},
                                                {u"medium", 240},   {u"large", 270},   {u"x-large", 360},
                                                {u"xx-large", 480}, {u"xxx-large", 720}};
        // Percentages, em, larger and smaller are relative to the size in force when the
        // declaration is read: at 200 (10 points), 150% gives 300 and larger gives 240.
        const double size = FFont.Size20;
        double result;
        if (!value.empty() && value.back() == u'%') {
            double pct = 0;
            if (!ReadNumber(value.substr(0, value.size() - 1), pct)) return;
            result = size * pct / 100;
        } else {
            for (const auto& k : Keywords)
                if (AsciiEqualsIgnoreCase(value, k.Name)) {
                    FFont.Size20 = k.Size20;
                    return;
                }
            if (AsciiEqualsIgnoreCase(value, u"larger")) result = size * 1.2;
            else if (AsciiEqualsIgnoreCase(value, u"smaller")) result = size / 1.2;
            else {
                // The last two characters are taken as the unit. A number without a unit matches
                // none of them and changes nothing.
                if (value.size() < 2) return;
                const std::u16string unit = AsciiLowerCase(value.substr(value.size() - 2));
                double v = 0;
                if (!ReadNumber(value.substr(0, value.size() - 2), v)) return;
                // The factors follow from 1440 twentieths of a point to the inch. A pixel is 1/96
                // inch, hence 15, so 12px gives 180, which is 9 points.
                if (unit == u"pt") result = v * 20;
                else if (unit == u"px") result = v * 15;
                else if (unit == u"in") result = v * 1440;
                else if (unit == u"pc") result = v * 240;
                else if (unit == u"cm") result = v * 1440 / 2.54;
                else if (unit == u"mm") result = v * 144 / 2.54;
                else if (unit == u"em") result = v * size;
                else return;
            }
        }
        int32_t s = 0;
        if (ToSize20(result, s)) FFont.Size20 = s;
    }
};

} // namespace

// current follows the tags, while written is the font of the last run made. As written starts as
// baseFont, text before the first change gets no run. "a<b>b</b>c" gives a bold run at 1 and a run
// with the base font at 2.
TRichString TRichString::FromHtml(std::u16string_view html, const TTbuFont& baseFont, bool vml, IColorWorkbook* workbook) {
    THtmlParsedString parsed(html);
    TTbuFont current = baseFont, written = baseFont;
    TFontState state;
    TFontTagReader reader(current, vml, workbook);
    std::vector<TRTFRun> runs;
    const int32_t length = int32_t(parsed.Text.size());
    for (size_t i = 0; i < parsed.Tags.size();) {
        const int32_t position = parsed.Tags[i].Position;
        // All neighbouring tags at one position are applied before the fonts are compared, so
        // "<b><i>x" makes one run and an empty "<b></b>" makes none. The inner loop takes at least
        // one tag, which is what moves the outer loop forward.
        for (; i < parsed.Tags.size() && parsed.Tags[i].Position == position; ++i) reader.ApplyTag(parsed.Tags[i].Tag, state);
        // A change at the end of the text has no character to apply to and is left out.
        if (!current.Equals(written) && position < length) {
            runs.push_back(TRTFRun{position, current});
            written = current;
        }
    }
    return TRichString(std::move(parsed.Text), TRTFRunArray(std::move(runs)));
}

} // namespace tabulo
