#pragma once
// The number-format engine: renders a value through a spreadsheet number-format string into the
// text a spreadsheet displays, with the colour the format asks for.
//
// Format strings are parsed once into a compiled form and cached; rendering a value walks the
// compiled section and writes only into the result text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Values/CellValue.h"
#include "Source/Core/Values/UIColor.h"

namespace tabulo {

// A blank in the display text that stands for the width of another character (written for "_x").
struct TCharAndPos {
    int32_t Pos = 0;
    std::u16string Char;
    friend bool operator==(const TCharAndPos&, const TCharAndPos&) = default;
};

// Where the display text holds fill or width placeholders, for renderers that measure text.
// A fill character ("*x") is not part of the text, as a spreadsheet saves and copies it: FillPos is
// where a renderer that knows the cell width repeats FillChar.
struct TAdaptativeFormats {
    int32_t FillPos = -1;
    std::u16string FillChar;
    std::vector<TCharAndPos> Chars; // sorted by Pos

    void Clear() {
        FillPos = -1;
        FillChar.clear();
        Chars.clear();
    }
    bool IsEmpty() const { return FillPos < 0 && Chars.empty(); }
    // Inserts the record for a position, or replaces the one already there.
    void SetChar(int32_t pos, std::u16string_view ch);
    // Appends another record set with every position moved up by offset.
    void Append(const TAdaptativeFormats& other, int32_t offset);
    // Removes the records in [pos, pos + count) and moves later ones down by count.
    void Delete(int32_t pos, int32_t count);
    // Moves every position at or after pos up by count.
    void ShiftFrom(int32_t pos, int32_t count);
};

// What the engine needs of a workbook: its date system, hide-zeros setting and palette.
class IFormatWorkbook {
public:
    virtual ~IFormatWorkbook() = default;
    virtual bool GetDates1904() const = 0;
    virtual bool GetHideZeroValues() const = 0;
    // 1-based palette index (1..ColorPaletteCount).
    virtual TUIColor GetPaletteColor(int32_t index) const = 0;
    virtual int32_t ColorPaletteCount() const { return 56; }
};

// The kinds of value the engine renders.
enum class TFormatValueKind : uint8_t { Empty, Number, DateTime, String, Boolean, Error };

// Everything one rendering reports besides the text.
struct TFormatResult {
    bool HasColor = false;
    uint32_t Color = 0; // ARGB, valid when HasColor
    int32_t PercentCount = 0;
    bool HasDate = false;
    bool HasTime = false;
    // The text is the string value itself (its runs apply unchanged).
    bool IsValueText = false;
};

// One section of a format string as written.
struct TFormatSection {
    std::u16string Text;
    // Index in the format string of the character after the "[" that opens the condition; 0: none.
    int32_t ConditionPos = 0;
};

// A format string split into at most four sections, with the "@" rule applied.
class TFormatSections {
public:
    explicit TFormatSections(std::u16string_view format);

    std::u16string FormatText;
    TFormatSection Sections[4];
    int32_t SectionCount = 0;
    bool Defined[4] = {false, false, false, false};

    bool HasTextSection() const;
    // Chooses the section for x. found = false: no section fits ("####..."); undefined: use General.
    bool GetSection(double x, bool& dropSign, int32_t& index, bool& undefined) const;

private:
    // The conditions, parsed once: operator 0 means the section has none.
    uint8_t FConditionOp[4] = {0, 0, 0, 0};
    double FConditionBound[4] = {0, 0, 0, 0};
};

class TCompiledFormat;

// A parsed and compiled number format; immutable and shareable between threads.
class TNumberFormat {
public:
    // shortcuts = false: every number takes the general section walk (tests compare the two).
    explicit TNumberFormat(std::u16string_view format, bool shortcuts = true);
    ~TNumberFormat();
    TNumberFormat(const TNumberFormat&) = delete;
    TNumberFormat& operator=(const TNumberFormat&) = delete;

    // The compiled form of a format string from the per-thread cache (compiled on first use).
    static std::shared_ptr<const TNumberFormat> Get(std::u16string_view format);

    const TFormatSections& Sections() const;
    bool IsEmpty() const;

    // Renders a value; appends the display text to `text`. `adaptive` may be null.
    void Render(TFormatValueKind kind, double number, std::u16string_view stringValue, const IFormatWorkbook* workbook,
                std::u16string& text, TFormatResult& result, TAdaptativeFormats* adaptive = nullptr) const;
    // The same with the hide-zeros setting given by the caller instead of the workbook.
    void RenderWithFlags(TFormatValueKind kind, double number, std::u16string_view stringValue, bool hideZeros,
                         const IFormatWorkbook* workbook, std::u16string& text, TFormatResult& result,
                         TAdaptativeFormats* adaptive = nullptr) const;

    // True when the number 0 rendered with this format shows date or time parts.
    bool IsDateTimeFormat() const;
    // True when every non-zero number takes one section without colour or condition (a date, a
    // digit template or General): AppendShortcutNumber then writes what Render writes.
    bool HasNumberShortcut() const;
    // A non-zero number as Render writes it, for a format with a number shortcut; past the
    // checks and the result a cell's shown text does not need.
    void AppendShortcutNumber(double number, const IFormatWorkbook* workbook, std::u16string& text) const;
    // True when Render writes every finite non-zero number as AppendGeneralNumber does, with
    // nothing else to report (no colour, no percent, no date parts).
    bool ShowsNumbersInGeneral() const;

private:
    std::unique_ptr<TCompiledFormat> FImpl;
};

// The entries on cell values. A Formula shows its cached result; a text that the format does not
// change comes back with its own runs. The colour is set only when the chosen section asks for
// one (callers pass TUIColor::Empty()).
TRichString FormatValue(const TCellValue& value, std::u16string_view format, TUIColor& color,
                        const IFormatWorkbook* workbook);
// The same through a format compiled beforehand (callers that show many cells keep it).
TRichString FormatValue(const TCellValue& value, const TNumberFormat& format, TUIColor& color,
                        const IFormatWorkbook* workbook);
// The same for a value that is one number (kind Number, DateTime, Boolean or Error, the number
// as TCellValue holds it), with no cell value to build.
TRichString FormatValue(TFormatValueKind kind, double number, const TNumberFormat& format, TUIColor& color,
                        const IFormatWorkbook* workbook);
TRichString FormatValueFull(const TCellValue& value, std::u16string_view format, TUIColor& color,
                            const IFormatWorkbook* workbook, TAdaptativeFormats& adaptive, int32_t& percentCount,
                            bool& hasTime, bool& hasDate);
// Hide-zeros given by the caller; a Formula is shown by the plain text of its result (chart labels).
TRichString FormatValueWithFlags(const TCellValue& value, std::u16string_view format, TUIColor& color,
                                 bool hideZeros, const IFormatWorkbook* workbook);
std::u16string FormatValueToString(const TCellValue& value, std::u16string_view format,
                                   const IFormatWorkbook* workbook);

// Convenience entries over the cache.
std::u16string FormatNumber(double value, std::u16string_view format, const IFormatWorkbook* workbook = nullptr,
                            TFormatResult* result = nullptr);
std::u16string FormatText(std::u16string_view value, std::u16string_view format,
                          const IFormatWorkbook* workbook = nullptr, TFormatResult* result = nullptr);
bool IsDateTimeFormat(std::u16string_view format);

// General formatting of a number as a spreadsheet shows it in a standard-width cell: at most 11
// characters besides the sign, scientific notation when fixed notation would lose significance.
void AppendGeneralNumber(double value, std::u16string& out);
std::u16string GeneralNumberText(double value);
// The same as a text without runs, made where the caller's result lives.
TRichString GeneralNumberRichText(double value);

// The current culture's short date as a spreadsheet date format, and that with hours and minutes.
std::u16string CultureShortDatePattern();
std::u16string CultureDateTimePattern();
// The same without a copy; valid until the next call on the same thread.
std::u16string_view CultureShortDatePatternView();
std::u16string_view CultureDateTimePatternView();

} // namespace tabulo
