/*
 * Converts between HTML and plain text, and between HTML colour notations and colour values.
 * Parsing is a single pass: Parse hands tags and entities to their own routines, and text
 * characters go through AppendParsedChar, which first writes the blanks and line breaks that
 * earlier input left pending. The pending flags, the PRE depth and the stack of open lists are
 * state shared by those routines and live for one parse, after which the constructor of
 * THtmlParsedString takes the results over. Decoding and encoding share one entity table, searched
 * by name one way and through a copy sorted by code the other.
 */
#include "Source/Core/Values/Html.h"

#include <algorithm>
#include <array>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Values/Roman.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo {

namespace {

// EntityName hands out Name.data() as a C string, so each name must view a null-terminated literal
// with static lifetime.
struct TEntity {
    std::u16string_view Name;
    int32_t Code;
};

// Sorted by name, ordinal.
constexpr TEntity Entities[] = {
#include "Source/Core/Values/HtmlEntities.inc"
};
// EntitiesByCode copies the table into an array of exactly this size, so the count here and the
// two array types there must change together.
static_assert(std::size(Entities) == 252);

// The same entries sorted by code point.
const std::array<TEntity, 252>& EntitiesByCode() {
    // Built on the first call and then shared; initialisation of a local static is thread-safe in
    // C++. The copied entries still view the same name literals.
    static const std::array<TEntity, 252> table = [] {
        std::array<TEntity, 252> t;
        std::copy(std::begin(Entities), std::end(Entities), t.begin());
        std::sort(t.begin(), t.end(), [](const TEntity& a, const TEntity& b) { return a.Code < b.Code; });
        return t;
    }();
    return table;
}

constexpr char16_t LF = 10, CR = 13, NBSP = 0xA0;

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
// Precondition: IsHexDigit(c). Any other character falls into the last branch and gives a
// meaningless number.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return c - u'A' + 10;
}
bool IsLetterOrDigit(char16_t c) { return IsAsciiDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Lists nested deeper than this do not indent further: the indent of every line would otherwise
// grow with the input and the text with its square.
constexpr int32_t MaxIndentedLists = 16;

struct TNamedColor {
    const char16_t* Name;
    uint32_t Argb;
};
// In the order UIColorToHtml looks for a name.
constexpr TNamedColor NamedColors[16] = {
    {u"black", 0xFF000000},  {u"green", 0xFF008000}, {u"silver", 0xFFC0C0C0}, {u"lime", 0xFF00FF00},
    {u"gray", 0xFF808080},   {u"olive", 0xFF808000}, {u"white", 0xFFFFFFFF},  {u"yellow", 0xFFFFFF00},
    {u"maroon", 0xFF800000}, {u"navy", 0xFF000080},  {u"red", 0xFFFF0000},    {u"blue", 0xFF0000FF},
    {u"purple", 0xFF800080}, {u"teal", 0xFF008080},  {u"fuchsia", 0xFFFF00FF}, {u"aqua", 0xFF00FFFF},
};

// Accepts an optional sign followed by digits only, with no blanks, and leaves value untouched on
// failure.
bool TryParseInt(std::u16string_view s, int32_t& value) {
    if (s.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == u'-' || s[0] == u'+') {
        neg = s[0] == u'-';
        i = 1;
    }
    if (i >= s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!IsAsciiDigit(s[i])) return false;
        v = v * 10 + (s[i] - u'0');
        // The limit is one above INT32_MAX so that the digits of -2147483648 get through; the
        // check after the sign is applied then rejects +2147483648. Stopping here also keeps v
        // from overflowing on long digit strings.
        if (v > int64_t(INT32_MAX) + 1) return false;
    }
    v = neg ? -v : v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = int32_t(v);
    return true;
}

class THtmlParser {
public:
    std::u16string Text;
    std::vector<THtmlTag> Tags;

    void Parse(std::u16string_view html) {
        size_t i = 0;
        while (i < html.size()) {
            char16_t c = html[i];
            if (c == 9 || c == LF || c == CR || c == u' ' || c == 0x200B) {
                if (FPreDepth <= 0) {
                    // A run of white space becomes at most one blank, and none at the start of the
                    // text, after a blank or after a line break. It stays pending until a
                    // character or tag follows, so white space at the end of the fragment is
                    // dropped.
                    if (!Text.empty() && Text.back() != u' ' && Text.back() != LF) FPendingBlank = true;
                } else if (c != CR) {
                    AppendParsedChar(c);
                }
                ++i;
            } else if (c == u'&') {
                i = ParseEntityAt(html, i);
            } else if (c == u'<') {
                i = ParseTagAt(html, i);
            } else {
                AppendParsedChar(c);
                ++i;
            }
        }
        // Done last because a no-break space must not count as a blank while white space is being
        // collapsed: "&nbsp; x" keeps both blanks. The replacement is one for one, so the tag
        // positions stay valid.
        std::replace(Text.begin(), Text.end(), NBSP, u' ');
    }

private:
    bool FPendingBlank = false;
    bool FNewLinePending = false;
    // Set only together with FNewLinePending, since the paragraph step in FlushPending relies on
    // the line having been ended first.
    bool FParagraphPending = false;
    int32_t FPreDepth = 0;
    std::vector<THtmlBulletInfo> FLists;

    // Four columns per open list up to the limit, plus the width of the current item's label, so
    // that further lines of an item start under its text. In a second-level list with the label
    // "10. " that is 4 + 4 * 2 = 12.
    int32_t CurrentIndent() const {
        if (FLists.empty()) return 0;
        return FLists.back().LabelWidth + 4 * std::min<int32_t>(int32_t(FLists.size()), MaxIndentedLists);
    }

    // Writes what is pending in a fixed order: blank, line end, empty line, then the forced break
    // of a BR. However many breaks are written, the indent follows once, after the last of them.
    void FlushPending(bool forced, int32_t indent) {
        if (FPendingBlank) {
            Text += u' ';
            FPendingBlank = false;
        }
        bool any = false;
        if (FNewLinePending) {
            any = true;
            // A text that is empty or already ends in a line break needs no further one, so
            // adjacent block tags do not pile up empty lines.
            if (!Text.empty() && Text.back() != LF) Text += LF;
            FNewLinePending = false;
        }
        if (FParagraphPending) {
            any = true;
            // Adds the second line break that makes an empty line, unless there is one already:
            // "a" has become "a", LF by now and gets another LF, while "a", LF, LF stays as it is.
            if (Text.size() > 1 && Text[Text.size() - 2] != LF) Text += LF;
            FParagraphPending = false;
        }
        if (forced) {
            any = true;
            Text += LF;
        }
        if (any) Text.append(size_t(indent), u' ');
    }

    void AppendParsedChar(char16_t c) {
        FlushPending(false, CurrentIndent());
        Text += c;
    }

    size_t ParseEntityAt(std::u16string_view html, size_t i) {
        // Looks at most 11 characters past the "&", which leaves room for a name of ten characters
        // before the ";" and keeps a stray "&" from scanning the whole text.
        size_t limit = std::min(html.size(), i + 12);
        for (size_t j = i + 1; j < limit; ++j) {
            if (html[j] != u';') continue;
            int32_t code = 0;
            if (j - i - 1 >= 1 && THtmlEntities::TryDecode(html.substr(i + 1, j - i - 1), code)) {
                if (code > 0xFFFF) {
                    // Code points above 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600,
                    // which gives 0xD83D and 0xDE00. The first call writes whatever was pending,
                    // so nothing can come between the two halves.
                    code -= 0x10000;
                    AppendParsedChar(char16_t(0xD800 + (code >> 10)));
                    AppendParsedChar(char16_t(0xDC00 + (code & 0x3FF)));
                } else {
                    AppendParsedChar(char16_t(code));
                }
                return j + 1;
            }
            break;
        }
        // No known entity: the "&" is kept as text and parsing goes on right behind it, so the
        // characters after it are read as ordinary input.
        AppendParsedChar(u'&');
        return i + 1;
    }

    // The name must be given in upper case, as only the tag is folded. The character after it must
    // not be a letter or digit, so "P" matches "p" and "P align=..." but not "PRE".
    static bool IsTagAt(std::u16string_view tag, std::u16string_view name) {
        if (tag.size() < name.size()) return false;
        for (size_t k = 0; k < name.size(); ++k)
            if (AsciiToUpper(tag[k]) != name[k]) return false;
        return tag.size() == name.size() || !IsLetterOrDigit(tag[name.size()]);
    }

    static bool IsHeading(std::u16string_view tag, bool closing) {
        static constexpr std::u16string_view Open[] = {u"H1", u"H2", u"H3", u"H4", u"H5", u"H6"};
        static constexpr std::u16string_view Close[] = {u"/H1", u"/H2", u"/H3", u"/H4", u"/H5", u"/H6"};
        for (auto n : closing ? Close : Open)
            if (IsTagAt(tag, n)) return true;
        return false;
    }

    // Case decides here: "A" and "a" are different numberings. A missing attribute arrives as an
    // empty string and gives decimal numbers.
    static int32_t ListTypeFromAttribute(std::u16string_view v) {
        if (v == u"A") return hbUpperLetters;
        if (v == u"a") return hbLowerLetters;
        if (v == u"I") return hbUpperRoman;
        if (v == u"i") return hbLowerRoman;
        return hbDecimal;
    }

    void WriteItemLabel() {
        if (!FLists.empty() && FLists.back().ListType != hbBullets) {
            THtmlBulletInfo& list = FLists.back();
            const int32_t n = list.ListNumber;
            // The counter stays at INT32_MAX instead of overflowing.
            list.ListNumber = n < INT32_MAX ? n + 1 : n;
            // The label itself stands at the plain list indent, so the previous item's width has
            // to go before the indent is computed.
            list.LabelWidth = 0;
            FlushPending(false, CurrentIndent());
            std::u16string label;
            switch (list.ListType) {
            case hbUpperLetters:
            case hbLowerLetters:
                if (n >= 1) label = ColumnIndexToLetters(n);
                if (list.ListType == hbLowerLetters) label = AsciiLowerCase(label);
                break;
            case hbUpperRoman:
            case hbLowerRoman:
                // Numbers without a Roman form, such as 0 or 4000, leave the label empty and are
                // written in decimal below, as are letter lists below 1.
                if (n >= 1 && n <= 3999) label = ToRoman(0, n);
                if (list.ListType == hbLowerRoman) label = AsciiLowerCase(label);
                break;
            }
            if (label.empty()) label = Int64ToString(n);
            Text += label;
            Text += u". ";
            // The two extra characters are the point and the blank: "9. " is 3 wide, so in a
            // first-level list later lines of the item are indented by 7.
            list.LabelWidth = int32_t(label.size()) + 2;
            return;
        }
        // An LI outside any list also gets a bullet, hence the checks for an empty stack. The
        // bullet sign changes with the depth, up to the third level.
        if (!FLists.empty()) FLists.back().LabelWidth = 0;
        FlushPending(false, CurrentIndent());
        const size_t open = FLists.size();
        Text += open <= 1 ? char16_t(0x2022) : open == 2 ? char16_t(0x25E6) : char16_t(0x25AA);
        Text += u' ';
        if (!FLists.empty()) FLists.back().LabelWidth = 2;
    }

    size_t ParseTagAt(std::u16string_view html, size_t i) {
        size_t close = html.find(u'>', i + 1);
        // A "<" that is never closed, or an empty "<>", is no tag; the "<" is kept as text.
        if (close == std::u16string_view::npos || close == i + 1) {
            AppendParsedChar(u'<');
            return i + 1;
        }
        std::u16string_view tag = html.substr(i + 1, close - i - 1);
        // BR and the paragraph tags act on the text alone and return early, so they do not appear
        // in Tags.
        if (IsTagAt(tag, u"BR")) {
            FlushPending(true, CurrentIndent());
            return close + 1;
        }
        if (IsTagAt(tag, u"P") || IsTagAt(tag, u"/P")) {
            FNewLinePending = true;
            FParagraphPending = true;
            // The first line break is written at once rather than left pending, so "a<P>" ends in
            // a line break while "a<DIV>" does not. The pending blank is discarded, as it would
            // only trail the line.
            if (Text.empty() || Text.back() != LF) {
                FPendingBlank = false;
                Text += LF;
            }
            return close + 1;
        }
        if (IsTagAt(tag, u"PRE")) ++FPreDepth;
        else if (IsTagAt(tag, u"/PRE")) --FPreDepth;
        else if (IsTagAt(tag, u"DIV") || IsTagAt(tag, u"/DIV") || IsHeading(tag, false) || IsHeading(tag, true))
            FNewLinePending = true;
        else if (IsTagAt(tag, u"UL")) {
            FNewLinePending = true;
            FLists.push_back(THtmlBulletInfo{-1, hbBullets, 0});
        } else if (IsTagAt(tag, u"/UL") || IsTagAt(tag, u"/OL")) {
            FNewLinePending = true;
            FParagraphPending = true;
            // Either closing tag closes the innermost list, whatever its type; one without an open
            // list only asks for the breaks.
            if (!FLists.empty()) FLists.pop_back();
        } else if (IsTagAt(tag, u"OL")) {
            FNewLinePending = true;
            int32_t start = 1;
            if (!TryParseInt(THtmlParsedString::GetAttribute(tag, u"start"), start)) start = 1;
            FLists.push_back(
                THtmlBulletInfo{start, ListTypeFromAttribute(THtmlParsedString::GetAttribute(tag, u"type")), 0});
        } else if (IsTagAt(tag, u"LI")) {
            // Must be set before the label is written, because WriteItemLabel flushes it to start
            // the item on its own line.
            FNewLinePending = true;
            WriteItemLabel();
        } else if (IsTagAt(tag, u"/LI")) {
            FNewLinePending = true;
        }
        // The blank belongs before the tag, so it is written before the position is taken: in "a
        // <B>b" the tag gets position 2. Pending line breaks are not written here and end up after
        // the recorded position.
        if (FPendingBlank) {
            Text += u' ';
            FPendingBlank = false;
        }
        Tags.push_back(THtmlTag{std::u16string(tag), int32_t(Text.size())});
        return close + 1;
    }
};

} // namespace

// ---- entities ----

bool THtmlEntities::TryDecode(std::u16string_view name, int32_t& codePoint) {
    // The binary search depends on the ordinal order of the table and is case-sensitive.
    auto it = std::lower_bound(std::begin(Entities), std::end(Entities), name,
                               [](const TEntity& e, std::u16string_view n) { return e.Name < n; });
    if (it != std::end(Entities) && it->Name == name) {
        codePoint = it->Code;
        return true;
    }
    if (name.size() < 2 || name[0] != u'#') return false;
    int64_t value = 0;
    if (name[1] == u'x' || name[1] == u'X') {
        // The length limits, six hex or seven decimal digits, bound the value before the range
        // check below, so it cannot overflow.
        if (name.size() < 3 || name.size() > 8) return false;
        for (size_t k = 2; k < name.size(); ++k) {
            if (!IsHexDigit(name[k])) return false;
            value = value * 16 + HexValue(name[k]);
        }
    } else {
        if (name.size() > 8) return false;
        for (size_t k = 1; k < name.size(); ++k) {
            if (!IsAsciiDigit(name[k])) return false;
            value = value * 10 + (name[k] - u'0');
        }
    }
    if (value >= 0x110000) return false;
    codePoint = int32_t(value);
    return true;
}

const char16_t* THtmlEntities::EntityName(char16_t c, bool xml) {
    if (xml) {
        switch (c) {
        case u'"': return u"quot";
        case u'&': return u"amp";
        case u'\'': return u"apos";
        case u'<': return u"lt";
        case u'>': return u"gt";
        default: return nullptr;
        }
    }
    const auto& table = EntitiesByCode();
    // Relies on the order by code; a character without an entity gives nullptr, which the encoder
    // takes as "write it unchanged".
    auto it = std::lower_bound(table.begin(), table.end(), int32_t(c),
                               [](const TEntity& e, int32_t code) { return e.Code < code; });
    return it != table.end() && it->Code == c ? it->Name.data() : nullptr;
}

std::u16string THtmlEntities::EncodeTextWithStyle(std::u16string_view text, int32_t htmlVersion,
                                                  int32_t lineBreakStyle) {
    std::u16string r;
    r.reserve(text.size());
    bool spanOpen = false;
    for (size_t k = 0; k < text.size(); ++k) {
        const char16_t c = text[k];
        if (c == LF) {
            switch (lineBreakStyle) {
            case esBr: r += htmlVersion == hvXhtml ? u"<br />" : u"<br>"; break;
            case esCharCode: r += u"&#x0A;"; break;
            case esBlank: r += u' '; break;
            case esSpanBr: r += u"<br />"; break;
            }
            continue;
        }
        // CR is dropped and LF alone makes the break, so CR LF counts once.
        if (c == CR) continue;
        if (c == u' ') {
            // HTML shows a run of blanks as one, so only an inner blank that does not follow
            // another may stay plain. With esBr, "a", two blanks and "b" become "a &nbsp;b".
            const bool ordinary = k != 0 && k != text.size() - 1 && text[k - 1] != u' ';
            if (ordinary) {
                r += u' ';
                continue;
            }
            switch (lineBreakStyle) {
            case esBr: r += u"&nbsp;"; break;
            case esSpanBr:
                if (!spanOpen) {
                    r += u"<span style='mso-spacerun:yes'>";
                    spanOpen = true;
                }
                r += NBSP;
                // The span closes at the last blank of the run. It cannot stay open, because a
                // blank that follows a blank is never ordinary and so comes back to this case.
                if (k + 1 >= text.size() || text[k + 1] != u' ') {
                    r += u"</span>";
                    spanOpen = false;
                }
                break;
            default: r += u' '; break;
            }
            continue;
        }
        if (const char16_t* name = EntityName(c, lineBreakStyle == esSpanBr)) {
            r += u'&';
            r += name;
            r += u';';
        } else {
            r += c;
        }
    }
    return r;
}

// ---- parsing ----

THtmlParsedString::THtmlParsedString(std::u16string_view html) {
    THtmlParser p;
    p.Parse(html);
    Text = std::move(p.Text);
    Tags = std::move(p.Tags);
}

// Text inside double quotes is skipped, so the name is not found within another attribute's value.
// In OL start="3" the name is found at 3, the "=" stands at 8 and the value is the one character
// at 10. A value without its closing quote counts as absent.
std::u16string THtmlParsedString::GetAttribute(std::u16string_view tag, std::u16string_view name) {
    bool inQuotes = false;
    for (size_t k = 0; k < tag.size(); ++k) {
        const char16_t c = tag[k];
        if (c == u'"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (inQuotes) continue;
        if (c == u'>') break;
        if (tag.substr(k, name.size()) != name) continue;
        size_t eq = k + name.size();
        if (eq + 1 >= tag.size() || tag[eq] != u'=' || (tag[eq + 1] != u'"' && tag[eq + 1] != u'\'')) continue;
        const char16_t quote = tag[eq + 1];
        size_t end = tag.find(quote, eq + 2);
        if (end == std::u16string_view::npos) return u"";
        return std::u16string(tag.substr(eq + 2, end - eq - 2));
    }
    return u"";
}

// ---- colours ----

TUIColor HtmlColorToUIColor(std::u16string_view text) {
    if (text.empty()) return TUIColor::Empty();
    if (text[0] == u'#') {
        const bool shortForm = text.size() == 4;
        uint8_t parts[3] = {0, 0, 0};
        size_t pos = 1;
        for (int comp = 0; comp < 3; ++comp) {
            int value = 0;
            for (int nibble = 0; nibble < (shortForm ? 1 : 2); ++nibble) {
                if (pos >= text.size()) break;
                if (!IsHexDigit(text[pos])) return TUIColor::Empty();
                // In the short form each digit is doubled, which is a multiplication by 17: "#f80"
                // gives 255, 136, 0. In the long form the first digit fills the high four bits and
                // the second the low four.
                value = shortForm ? HexValue(text[pos]) * 17 : value | HexValue(text[pos]) << (nibble == 0 ? 4 : 0);
                ++pos;
            }
            parts[comp] = uint8_t(value);
        }
        return TUIColor::FromRgb(parts[0], parts[1], parts[2]);
    }
    std::u16string lower = AsciiLowerCase(text);
    for (const auto& n : NamedColors)
        if (lower == n.Name) return TUIColor::FromArgbValue(n.Argb);
    return TUIColor::Empty();
}

// The hex form carries only red, green and blue, so the alpha of a colour that is not opaque is
// lost.
std::u16string UIColorToHtml(TUIColor color) {
    for (const auto& n : NamedColors)
        if (color == TUIColor::FromArgbValue(n.Argb)) return n.Name;
    static constexpr char16_t Hex[] = u"0123456789abcdef";
    std::u16string r = u"#";
    for (uint8_t b : {color.GetR(), color.GetG(), color.GetB()}) {
        r += Hex[b >> 4];
        r += Hex[b & 15];
    }
    return r;
}

std::u16string ExcelColorToHtmlHex(const TExcelColor& color, IColorWorkbook* workbook) {
    TUIColor c = color.ToUIColor(workbook);
    const TMessageArg args[] = {int32_t(c.GetR()), int32_t(c.GetG()), int32_t(c.GetB())};
    return u"#" + StringFormatInvariant(u"{0:X2}{1:X2}{2:X2}", args, 2);
}

TExcelColor HeaderColorCodeToExcelColor(std::u16string_view text, int32_t& position) {
    // Computed in 64 bits so that a position of INT32_MAX cannot overflow.
    int64_t pos = int64_t(position) + 1;
    if (pos < 0) pos = 0;
    if (int64_t(text.size()) - pos > 6) {
        std::u16string_view code = text.substr(size_t(pos), 6);
        // Moved before the characters are checked, so the position is already past the code when
        // an exception is thrown.
        position = int32_t(pos + 6);
        // A sign can never be a hex digit, so the third character tells the two forms apart.
        // "04-025" is theme 4 with a tint of -25 / 100 = -0.25; "FF8000" is the RGB colour 255,
        // 128, 0.
        if (code[2] == u'+' || code[2] == u'-') {
            int32_t theme = 0, tint = 0;
            if (!TryParseInt(code.substr(0, 2), theme) || !TryParseInt(code.substr(2), tint))
                throw EConvertError(u"'" + std::u16string(code) + u"' is not a valid integer value");
            return TExcelColor::FromTheme(theme, tint / 100.0);
        }
        uint8_t rgb[3];
        for (int k = 0; k < 3; ++k) {
            if (!IsHexDigit(code[2 * k]) || !IsHexDigit(code[2 * k + 1]))
                throw EConvertError(u"'" + std::u16string(code.substr(2 * k, 2)) + u"' is not a valid integer value");
            rgb[k] = uint8_t(HexValue(code[2 * k]) << 4 | HexValue(code[2 * k + 1]));
        }
        return TExcelColor::FromRGB(rgb[0], rgb[1], rgb[2], 0);
    }
    // With too little text left for a code, the rest is consumed and the colour is automatic; this
    // is not an error.
    position = int32_t(text.size());
    return TExcelColor::AutomaticColor();
}

// The last argument passed on is the highest index, not the count, so an empty list passes -1.
std::u16string FormatInvariantForHtml(std::u16string_view format, std::initializer_list<TMessageArg> args) {
    return StringFormatInvariant(format, std::span<const TMessageArg>(args.begin(), args.size()),
                                 int(args.size()) - 1);
}

} // namespace tabulo
