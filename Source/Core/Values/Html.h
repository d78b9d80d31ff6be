#pragma once
// HTML as comment and text-box texts use it: character entities, splitting a fragment into plain
// text and positioned tags (with line breaks, paragraphs, PRE and numbered lists), the font stack
// of the rich-text builder, and HTML colours.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/UIColor.h"
#include "Source/Core/Values/TbuFont.h"

namespace tabulo {

class IColorWorkbook;

// How EncodeTextWithStyle writes line breaks and runs of blanks.
enum TEnterStyle : int32_t {
    esBr = 0,        // "<br>" / "<br />", leading, trailing and repeated blanks as "&nbsp;"
    esCharCode = 1,  // "&#x0A;"
    esBlank = 2,     // a blank
    esSpanBr = 3,    // "<br />", repeated blanks in a spacerun span, XML entities only
};

// 1 closes empty tags with " />", anything else with ">".
enum THtmlVersion : int32_t { hvHtml401 = 0, hvXhtml = 1 };

class THtmlEntities {
public:
    // The name between "&" and ";": one of the 252 HTML 4.01 names (case-sensitive), "#" and 1..7
    // decimal digits, or "#x" and 1..6 hex digits; the code point must be below 0x110000.
    static bool TryDecode(std::u16string_view name, int32_t& codePoint);
    static std::u16string EncodeText(std::u16string_view text, int32_t htmlVersion) {
        return EncodeTextWithStyle(text, htmlVersion, esBr);
    }
    static std::u16string EncodeTextWithStyle(std::u16string_view text, int32_t htmlVersion, int32_t lineBreakStyle);
    // The entity name of a character, or nullptr (xml: only quot, amp, apos, lt and gt).
    static const char16_t* EntityName(char16_t c, bool xml);
};

// A tag as written between "<" and ">", and the plain-text length where it stood.
struct THtmlTag {
    std::u16string Tag;
    int32_t Position = 0;
    friend bool operator==(const THtmlTag& a, const THtmlTag& b) { return a.Tag == b.Tag && a.Position == b.Position; }
};

enum THtmlBulletType : int32_t {
    hbBullets = 0,
    hbDecimal = 1,
    hbUpperLetters = 2,
    hbLowerLetters = 3,
    hbUpperRoman = 4,
    hbLowerRoman = 5,
};

// One open list.
struct THtmlBulletInfo {
    int32_t ListNumber = -1; // the next item's number; -1 for bullets
    int32_t ListType = hbBullets;
    int32_t LabelWidth = 0; // characters of the current item's label and what follows it
};

// Splits an HTML fragment into plain text and the tags with their positions. Never fails on
// malformed HTML.
class THtmlParsedString {
public:
    explicit THtmlParsedString(std::u16string_view html);
    std::u16string Text;
    std::vector<THtmlTag> Tags;

    // The value of attribute name="..." or name='...' in a tag's text; empty when absent.
    static std::u16string GetAttribute(std::u16string_view tag, std::u16string_view name);
};

// The fonts saved by font-changing tags, given back by their closing tags.
class TFontState {
public:
    void Push(const TTbuFont& font) { FStack.push_back(font); }
    // Pops the last saved font into font; leaves font alone when nothing was saved.
    void Restore(TTbuFont& font) {
        if (FStack.empty()) return;
        font = std::move(FStack.back());
        FStack.pop_back();
    }

private:
    std::vector<TTbuFont> FStack;
};

// "#rrggbb", "#rgb" or one of the sixteen HTML 4 colour names; the empty colour for anything else.
TUIColor HtmlColorToUIColor(std::u16string_view text);
// One of the sixteen names for an opaque colour that has one, else "#rrggbb".
std::u16string UIColorToHtml(TUIColor color);
// "#RRGGBB" of the colour resolved through the workbook.
std::u16string ExcelColorToHtmlHex(const TExcelColor& color, IColorWorkbook* workbook);
// A header or footer colour code ("&KRRGGBB" or "&KTT+NNN", position on the "K"); moves the
// position past it. EConvertError for characters that are no number.
TExcelColor HeaderColorCodeToExcelColor(std::u16string_view text, int32_t& position);
std::u16string FormatInvariantForHtml(std::u16string_view format, std::initializer_list<TMessageArg> args);

} // namespace tabulo
