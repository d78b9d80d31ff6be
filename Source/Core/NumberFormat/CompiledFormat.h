#pragma once
// The compiled form of a number format: for each section a list of render items, built once from
// the section text by the same walk that rendering would do, so that only value-dependent work is
// left for each cell.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/NumberFormat/NumberFormat.h"

namespace tabulo::numfmt {

// One element of a digit template.
enum class TNumElemKind : uint8_t {
    Text,       // literal text: Pool[A, A + B)
    DecimalSep, // the culture's decimal separator
    Digit,      // a placeholder: Ch is '0', '#' or '?'; L is its place (0 units, -1 first decimal)
    ExpDigit,   // an exponent placeholder, L its place
    ExpMarker,  // the 'E' or 'e' as written (Ch), followed by the exponent sign
    Fill,       // a fill character: Pool[A, A + B)
    Width,      // a blank as wide as Pool[A, A + B)
};

struct TNumElem {
    TNumElemKind Kind;
    char16_t Ch = 0;
    int32_t L = 0;
    int32_t A = 0, B = 0;
};

// A digit template: the text of a number section from the digit step on.
struct TNumTemplate {
    std::vector<TNumElem> Elems;
    int32_t IntDigits = 0;  // placeholders before the decimal point
    int32_t FracDigits = 0; // placeholders after it
    int32_t ExpDigits = 0;
    int32_t Placeholders = 0; // mantissa and exponent
    int32_t IntInsertAt = 0;  // element before which integer digits beyond the placeholders go
    int32_t ExpInsertAt = 0;
    int32_t PercentCount = 0;
    int32_t ScaleThousands = 0;
    bool Grouping = false;
    bool HasExponent = false;
    bool ExpAlwaysSign = false;
    bool FractionDenominator = false; // an unfilled '?' is removed and a blank goes at the end

    // Fractions: the template is rendered by its pieces instead.
    bool IsFraction = false;
    bool HasInteger = false;
    double FixedDenominator = -1;
    double MaxDenominator = 9;
    int32_t IntPart = -1, Numerator = -1, Denominator = -1, Tail = -1; // template indexes
};

// A token of a date pattern.
enum class TDateTokKind : uint8_t {
    Text,         // Pool[A, A + B)
    Day,          // N = 1 or 2 digits
    DayName,      // N = 3 short, 4 long
    ShortDate,    // the culture's short date pattern
    LongDate,     // the culture's long date pattern
    LongTime,     // the culture's long time pattern
    Month,        // N = 1 or 2 digits
    MonthName,    // N = 3 short, 4 long
    MonthInitial, // first letter of the long month name
    Year,         // N = 2 or 4 digits
    Hour,         // N = 1 or 2 digits; Twelve: 12-hour clock
    Minute,       // N = 1 or 2
    Second,       // N = 1 or 2
    AmPm,         // Pool[A, A+B) is the token as written ("AM/PM" or "A/P")
    AmPmDesignator, // the culture's AM or PM string
    DateSep,
    TimeSep,
    DecimalSep,   // the current culture's decimal separator
    FracSeconds,  // N digits of the second's fraction
};

struct TDateTok {
    TDateTokKind Kind;
    uint8_t N = 0;
    bool Twelve = false;
    int32_t A = 0, B = 0;
};

// A piece of a date run made only of numbers, separators and short literals: up to four literal
// units, then a part or a separator.
enum class TDatePart : uint8_t {
    YearHigh, // the year's first two places, then YearLow the last two
    YearLow,
    Month,
    Day,
    Hour,
    Hour12,
    Minute,
    Second,
    DateSep, // the culture's separators
    TimeSep,
    DecimalSep,
    None, // the literal alone
};
inline constexpr int32_t DatePartValues = 8; // parts before DateSep are numbers 0..99

struct TDatePiece {
    char16_t Literal[4] = {0, 0, 0, 0}; // copied whole, LiteralLength of them kept
    uint8_t LiteralLength = 0;
    TDatePart Part = TDatePart::None;
    uint8_t Places = 2; // 1: one place for a number below 10
};

struct TNumericDatePlan {
    std::vector<TDatePiece> Pieces;
    bool Time = false;    // hours, minutes or seconds are shown
    bool Culture = false; // a culture separator is shown
};

enum class TItemKind : uint8_t {
    Text,          // Pool[A, A + B)
    Fill,          // Pool[A, A + B), marks the fill position
    Width,         // a blank as wide as Pool[A, A + B)
    NoDigitsFalse, // the digit step met the end of the section
    NoDigitsTrue,  // the digit step found no placeholder
    Elapsed,       // [h] [m] [s]: Letter, N digits
    DateRun,       // date tokens DateToks[A, A + B); Locale
    Digits,        // template Templates[A]
    AtNumber,      // '@' in a number section: the number's own text
    AtString,      // '@' in a text section: the string
    General,       // "General" inside a section
    Fallback,      // nothing consumed the character: the whole output becomes |x| in General
    FallbackString,
};

struct TItem {
    TItemKind Kind;
    char16_t Letter = 0;
    int32_t N = 0;
    int32_t A = 0, B = 0;
    int32_t Locale = -1; // index into Locales; -1: the culture in force
};

struct TCompiledSection {
    // Colour prefix.
    bool HasColor = false;
    uint32_t Color = 0;
    int32_t PaletteIndex = 0; // "[ColorN]": resolved through the workbook
    // Condition.
    bool HasCondition = false;
    uint8_t Op = 0; // 1 '=', 2 '<', 3 '<=', 4 '<>', 5 '>', 6 '>='
    double Bound = 0;
    // "[$-F800]" (long date) or "[$-F400]" (long time) anywhere in the section.
    uint8_t SystemDateTime = 0; // 0 none, 1 long date, 2 long time
    bool HasDate = false;
    bool HasTime = false;
    bool TextSeen = false;
    int32_t FracSecondDigits = 0;
    bool HasExponentForce = false; // a digit template with an exponent: zero fills every placeholder
    std::vector<TItem> Items;
};

class TCompiledFormatData {
public:
    std::u16string Pool;
    std::vector<std::u16string> Locales; // culture names of locale brackets
    std::vector<TNumTemplate> Templates;
    std::vector<TDateTok> DateToks;
    // Numbers may take the integer roads past the decimal steps (false only where tests compare).
    bool Shortcuts = true;
    TCompiledSection Number[4]; // the sections as number sections
    TCompiledSection Text;      // section 3 as text section (when the format has one)
    // Section 0 colour for strings when there is no text section.
    TCompiledSection TextColorOnly;
    bool TextColorApplies = false;

    int32_t AddText(std::u16string_view s) {
        const int32_t a = static_cast<int32_t>(Pool.size());
        Pool.append(s);
        return a;
    }
    std::u16string_view Str(int32_t a, int32_t b) const { return std::u16string_view(Pool).substr(a, b); }

    // Appends a text item (pool offset A, length B) to a list of items, joined with the previous
    // item when that is text ending at the pool's end, so rendering appends once.
    template <class TElemList, class TKind>
    void AppendText(TElemList& items, TKind textKind, std::u16string_view t) {
        if (t.empty()) return;
        if (!items.empty() && items.back().Kind == textKind &&
            items.back().A + items.back().B == static_cast<int32_t>(Pool.size())) {
            Pool.append(t);
            items.back().B += static_cast<int32_t>(t.size());
            return;
        }
        typename TElemList::value_type item{textKind};
        item.A = AddText(t);
        item.B = static_cast<int32_t>(t.size());
        items.push_back(item);
    }
};

// Compiles a section as a number section / as a text section.
void CompileNumberSection(TCompiledFormatData& data, std::u16string_view section, TCompiledSection& out);
void CompileTextSection(TCompiledFormatData& data, std::u16string_view section, TCompiledSection& out);
// Compiles a date pattern (culture patterns use this too).
void CompileDatePattern(TCompiledFormatData& data, std::u16string_view pattern, std::vector<TDateTok>& out);

// Colour prefix of a section: returns the position after it (0 without one).
int32_t ReadColorPrefix(std::u16string_view section, TCompiledSection& out);
// Condition at `pos` (the character after "["): operator and bound.
bool ParseCondition(std::u16string_view format, int32_t pos, uint8_t& op, double& bound);
bool EvaluateCondition(uint8_t op, double bound, double x, bool& dropSignWhenMet, bool& dropSignOtherwise);

} // namespace tabulo::numfmt

namespace tabulo {
class TCompiledFormat : public numfmt::TCompiledFormatData {
public:
    explicit TCompiledFormat(std::u16string_view format) : Sections(format) {}
    TFormatSections Sections;
    bool IsDateTime = false;
    // Formats of one section without condition, colour or text parts whose only item is
    // "General", one digit template or one run of date parts: a number skips the choice of
    // section and the item walk.
    enum class TShortcut : uint8_t { None, General, Digits, Date };
    TShortcut Shortcut = TShortcut::None;
    int32_t ShortcutTemplate = -1;
    // The template is literal text around plain integer placeholders and at most three '0'
    // decimals: a number is rounded in integers and written at once.
    bool ShortcutFixed = false;
    // For such a template whose integer placeholders are '#' down to a run of '0' at the units:
    // the length of that run (the places always shown); -1 for any other order.
    int32_t ShortcutZeros = -1;
    // Its literal text before and after the number, each joined into one pool text, and the
    // places whose placeholder is '0' (bit l for 10^l).
    int32_t FixedPrefixA = 0, FixedPrefixB = 0, FixedSuffixA = 0, FixedSuffixB = 0;
    uint32_t FixedZeroPlaces = 0;
    // A date run of numbers, separators and short literals only: written in one pass.
    bool ShortcutNumericDate = false;
    numfmt::TNumericDatePlan DatePlan;
};
} // namespace tabulo
