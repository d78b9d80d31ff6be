#include "Source/Core/Values/HeaderFooterHtml.h"

#include <algorithm>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/Html.h"

namespace tabulo {

namespace {

// Font sizes a header can hold, in points.
constexpr int64_t MinHeaderFontSize = 1, MaxHeaderFontSize = 409;

std::u16string DecimalText(int64_t value) {
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

bool IsDecimal(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A value inside a double-quoted attribute.
std::u16string AttributeText(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'"': out += u"&quot;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// A font name as a quoted CSS family inside a style attribute: characters that would end the
// quotes, the declaration or the attribute are left out.
std::u16string CssFamily(std::u16string_view name) {
    std::u16string clean;
    for (char16_t c : name)
        if (c != u'\'' && c != u'"' && c != u'\\' && c != u';' && c != u'{' && c != u'}' && c >= 0x20) clean += c;
    return u"font-family:'" + AttributeText(clean) + u"'";
}

// How the text of a section looks at one point.
struct TSectionFormat {
    std::u16string FontName; // empty: the default font
    bool Bold = false, Italic = false, Strike = false, Superscript = false, Subscript = false;
    int32_t Underline = 0; // 1 single, 2 double
    int32_t Size = 0;      // points; 0 the default size
    std::u16string Color;  // "#RRGGBB"; empty the automatic colour

    std::u16string Style() const {
        std::u16string s;
        auto add = [&](std::u16string_view d) {
            if (!s.empty()) s += u';';
            s += d;
        };
        if (!FontName.empty()) add(CssFamily(FontName));
        if (Bold) add(u"font-weight:bold");
        if (Italic) add(u"font-style:italic");
        if (Underline || Strike) {
            std::u16string d = u"text-decoration:";
            if (Underline) d += u"underline";
            if (Strike) d += Underline ? u" line-through" : u"line-through";
            add(d);
            if (Underline == 2) add(u"text-decoration-style:double");
        }
        if (Superscript || Subscript) {
            add(Superscript ? u"vertical-align:super" : u"vertical-align:sub");
            // Raised and lowered text prints at two thirds of its size.
            add(Size ? u"font-size:" + DecimalText((Size * 2 + 1) / 3) + u"pt" : std::u16string(u"font-size:smaller"));
        } else if (Size) {
            add(u"font-size:" + DecimalText(Size) + u"pt");
        }
        if (!Color.empty()) add(u"color:" + Color);
        return s;
    }
};

bool ContainsAny(std::u16string_view lower, std::initializer_list<std::u16string_view> words) {
    for (std::u16string_view w : words)
        if (lower.find(w) != std::u16string_view::npos) return true;
    return false;
}

// &"name,style": "-" keeps the font; a style (in English or as some localised spreadsheets write
// it) sets bold and italic, "Regular" clears both.
void ApplyFontCode(std::u16string_view fontCode, TSectionFormat& f) {
    const size_t comma = fontCode.find(u',');
    const std::u16string_view name = fontCode.substr(0, comma);
    if (name != u"-" && !name.empty()) f.FontName = std::u16string(name);
    if (comma == std::u16string_view::npos) return;
    const std::u16string style = AsciiLowerCase(fontCode.substr(comma + 1));
    f.Bold = ContainsAny(style, {u"bold", u"fett", u"gras", u"negrita", u"grassetto", u"vet"});
    f.Italic = ContainsAny(style, {u"italic", u"oblique", u"kursiv", u"cursiva", u"corsivo", u"cursief"});
}

// &K and six characters: RRGGBB in hex, or a theme colour TT+NNN / TT-NNN (tint NNN hundredths).
// False, with nothing consumed after the K, when the six characters are neither.
bool ReadColorCode(std::u16string_view text, size_t at, IColorWorkbook* workbook, std::u16string& color) {
    if (text.size() < at + 6) return false;
    const std::u16string_view code = text.substr(at, 6);
    if ((code[2] == u'+' || code[2] == u'-') && IsDecimal(code[0]) && IsDecimal(code[1]) && IsDecimal(code[3]) &&
        IsDecimal(code[4]) && IsDecimal(code[5])) {
        const int32_t theme = (code[0] - u'0') * 10 + (code[1] - u'0');
        const int32_t tint = (code[3] - u'0') * 100 + (code[4] - u'0') * 10 + (code[5] - u'0');
        // Slots past the theme's twelve colours print in the automatic colour.
        if (theme > 11) color.clear();
        else
            color = ExcelColorToHtmlHex(
                TExcelColor::FromTheme(theme, std::clamp((code[2] == u'-' ? -tint : tint) / 100.0, -1.0, 1.0)), workbook);
        return true;
    }
    int rgb[3];
    for (int k = 0; k < 3; ++k) {
        const int hi = HexDigit(code[2 * k]), lo = HexDigit(code[2 * k + 1]);
        if (hi < 0 || lo < 0) return false;
        rgb[k] = hi * 16 + lo;
    }
    color = ExcelColorToHtmlHex(TExcelColor::FromRGB(uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])), workbook);
    return true;
}

// The HTML of one section: runs of text of one format become one span each.
class TSectionWriter {
public:
    TSectionWriter(std::u16string_view fileName, const THeaderFooterRenderState& state, IColorWorkbook* workbook,
                   const std::u16string& picture)
        : FFileName(fileName), FState(state), FWorkbook(workbook), FPicture(picture) {}

    std::u16string Write(std::u16string_view text) {
        size_t i = 0;
        while (i < text.size()) {
            const char16_t c = text[i];
            if (c != u'&' || i + 1 >= text.size()) {
                FText += c;
                ++i;
                continue;
            }
            i = Code(text, i + 1);
        }
        Flush();
        return std::move(FOut);
    }

private:
    // The code whose letter stands at i; returns where the text goes on.
    size_t Code(std::u16string_view text, size_t i) {
        const char16_t c = text[i];
        if (IsDecimal(c)) {
            int64_t size = 0;
            for (; i < text.size() && IsDecimal(text[i]); ++i) size = std::min<int64_t>(size * 10 + (text[i] - u'0'), 100000);
            if (size >= MinHeaderFontSize && size <= MaxHeaderFontSize) Change([&](TSectionFormat& f) { f.Size = int32_t(size); });
            return i;
        }
        switch (c) {
        case u'&': FText += u'&'; return i + 1;
        case u'L': case u'C': case u'R': return i + 1; // a repeated section code
        case u'P': return PageNumber(text, i + 1);
        case u'N': FText += DecimalText(FState.PageCount); return i + 1;
        case u'D': FText += FState.Date; return i + 1;
        case u'T': FText += FState.Time; return i + 1;
        case u'F': FText += FFileName; return i + 1;
        case u'Z': FText += FState.Path; return i + 1;
        case u'A': FText += FState.SheetName; return i + 1;
        case u'B': Change([](TSectionFormat& f) { f.Bold = !f.Bold; }); return i + 1;
        case u'I': Change([](TSectionFormat& f) { f.Italic = !f.Italic; }); return i + 1;
        case u'U': Change([](TSectionFormat& f) { f.Underline = f.Underline == 1 ? 0 : 1; }); return i + 1;
        case u'E': Change([](TSectionFormat& f) { f.Underline = f.Underline == 2 ? 0 : 2; }); return i + 1;
        case u'S': Change([](TSectionFormat& f) { f.Strike = !f.Strike; }); return i + 1;
        case u'X': Change([](TSectionFormat& f) { f.Superscript = !f.Superscript; f.Subscript = false; }); return i + 1;
        case u'Y': Change([](TSectionFormat& f) { f.Subscript = !f.Subscript; f.Superscript = false; }); return i + 1;
        case u'G':
            Flush();
            if (!FPicture.empty()) FOut += u"<img src=\"" + AttributeText(FPicture) + u"\" alt=\"\">";
            return i + 1;
        case u'"': {
            const size_t close = text.find(u'"', i + 1);
            const size_t end = close == std::u16string_view::npos ? text.size() : close;
            const std::u16string_view fontCode = text.substr(i + 1, end - i - 1);
            Change([&](TSectionFormat& f) { ApplyFontCode(fontCode, f); });
            return close == std::u16string_view::npos ? text.size() : close + 1;
        }
        case u'K': {
            std::u16string color;
            if (!ReadColorCode(text, i + 1, FWorkbook, color)) {
                Change([](TSectionFormat& f) { f.Color.clear(); });
                return i + 1;
            }
            Change([&](TSectionFormat& f) { f.Color = color; });
            return i + 7;
        }
        default:
            // Not a code of the language: the text keeps it.
            FText += u'&';
            return i;
        }
    }

    // &P, or &P+n / &P-n for a page number counted from another start.
    size_t PageNumber(std::u16string_view text, size_t i) {
        int64_t page = FState.PageNumber;
        if (i + 1 < text.size() && (text[i] == u'+' || text[i] == u'-') && IsDecimal(text[i + 1])) {
            const bool minus = text[i] == u'-';
            int64_t n = 0;
            for (++i; i < text.size() && IsDecimal(text[i]); ++i) n = std::min<int64_t>(n * 10 + (text[i] - u'0'), 1000000000);
            page += minus ? -n : n;
        }
        FText += DecimalText(page);
        return i;
    }

    template <class F> void Change(F change) {
        TSectionFormat next = FFormat;
        change(next);
        if (next.Style() == FFormat.Style()) {
            FFormat = std::move(next);
            return;
        }
        Flush();
        FFormat = std::move(next);
    }

    void Flush() {
        if (FText.empty()) return;
        const std::u16string style = FFormat.Style();
        const std::u16string html = THtmlEntities::EncodeText(FText, hvHtml401);
        if (style.empty()) FOut += html;
        else FOut += u"<span style=\"" + style + u"\">" + html + u"</span>";
        FText.clear();
    }

    std::u16string_view FFileName;
    const THeaderFooterRenderState& FState;
    IColorWorkbook* FWorkbook;
    const std::u16string& FPicture;
    TSectionFormat FFormat;
    std::u16string FText; // printed text not yet written, in FFormat
    std::u16string FOut;
};

// The first place of each section code that stands as a code: not the letter after "&&", nor
// inside the quotes of a font code.
void FindSectionCodes(std::u16string_view text, int64_t (&at)[3]) {
    at[0] = at[1] = at[2] = -1;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] != u'&') {
            ++i;
            continue;
        }
        const char16_t c = text[i + 1];
        if (c == u'"') {
            const size_t close = text.find(u'"', i + 2);
            if (close == std::u16string_view::npos) break;
            i = close + 1;
            continue;
        }
        const int k = c == u'L' ? 0 : c == u'C' ? 1 : c == u'R' ? 2 : -1;
        if (k >= 0 && at[k] < 0) at[k] = int64_t(i);
        i += 2;
    }
}

} // namespace

std::u16string HeaderFooterToHtml(std::u16string_view text, std::u16string_view fileName,
                                  const THeaderFooterRenderState& state, const THeaderFooterFont& font,
                                  IColorWorkbook* workbook) {
    if (text.empty()) return {};
    int64_t at[3];
    FindSectionCodes(text, at);
    // A text that does not open with a section code is a centre section up to the next code.
    std::u16string untagged;
    if (at[0] != 0 && at[1] != 0 && at[2] != 0) {
        untagged = u"&C" + std::u16string(text);
        text = untagged;
        FindSectionCodes(text, at);
    }
    std::u16string table = u"<table style=\"width:100%;border-collapse:collapse;table-layout:fixed";
    if (!font.Name.empty()) table += u";" + CssFamily(font.Name);
    if (font.Size > 0) table += u";font-size:" + DecimalText(int64_t(font.Size + 0.5)) + u"pt";
    table += u"\"><tr>";
    static constexpr std::u16string_view Align[3] = {u"left", u"center", u"right"};
    for (int k = 0; k < 3; ++k) {
        std::u16string_view section;
        if (at[k] >= 0) {
            int64_t end = int64_t(text.size());
            for (int other = 0; other < 3; ++other)
                if (other != k && at[other] > at[k]) end = std::min(end, at[other]);
            section = text.substr(size_t(at[k] + 2), size_t(end - at[k] - 2));
        }
        table += u"<td style=\"width:";
        table += k == 1 ? u"34%" : u"33%";
        table += u";padding:0;vertical-align:top;text-align:";
        table += Align[k];
        table += u"\">";
        table += TSectionWriter(fileName, state, workbook, state.Pictures[size_t(k)]).Write(section);
        table += u"</td>";
    }
    return table + u"</tr></table>";
}

} // namespace tabulo
