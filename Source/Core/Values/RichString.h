#pragma once
// Text with formatting runs: from a character position on, the text uses a given font.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Values/TbuFont.h"

namespace tabulo {

class IColorWorkbook;
class IFontWorkbook;

// One formatting run: the font applies from FirstChar (0-based) to the next run or the text's end.
struct TRTFRun {
    int32_t FirstChar = 0;
    TTbuFont Font{};

    static TRTFRun Create(int32_t firstChar, const TTbuFont& font) { return TRTFRun{firstChar, font}; }
    void Clear() { *this = TRTFRun{}; }
    friend bool operator==(const TRTFRun& a, const TRTFRun& b) {
        return a.FirstChar == b.FirstChar && a.Font.Equals(b.Font);
    }
};

// Orders runs by FirstChar: -1, 0 or 1.
int RTFFirstCharCompare(const TRTFRun& a, const TRTFRun& b);

// An immutable run array shared between the copies of a rich string; a string without runs holds
// no array at all, so plain texts cost nothing extra.
class TRTFRunArray {
public:
    TRTFRunArray() = default;
    explicit TRTFRunArray(std::vector<TRTFRun> runs);

    size_t size() const { return FRuns ? FRuns->size() : 0; }
    bool empty() const { return size() == 0; }
    const TRTFRun& operator[](size_t i) const { return (*FRuns)[i]; }
    const TRTFRun* begin() const { return FRuns ? FRuns->data() : nullptr; }
    const TRTFRun* end() const { return FRuns ? FRuns->data() + FRuns->size() : nullptr; }
    std::span<const TRTFRun> Span() const { return {begin(), size()}; }
    std::vector<TRTFRun> ToVector() const { return std::vector<TRTFRun>(begin(), end()); }
    bool SharesWith(const TRTFRunArray& other) const { return FRuns && FRuns == other.FRuns; }

private:
    std::shared_ptr<const std::vector<TRTFRun>> FRuns;
};

struct TRichString {
    std::u16string Value;
    TRTFRunArray RTFRuns;

    TRichString() = default;
    TRichString(std::u16string text) : Value(std::move(text)) {} // the implicit conversion from text
    TRichString(const char16_t* text) : Value(text ? text : u"") {}
    // The text made in place: a text made apart and moved in is copied once more, short texts being
    // kept inside the string.
    explicit TRichString(std::u16string_view text) : Value(text) {}
    TRichString(std::u16string text, TRTFRunArray runs) : Value(std::move(text)), RTFRuns(std::move(runs)) {}

    static TRichString CreateEmpty() { return TRichString(); }
    static TRichString Create(std::u16string text) { return TRichString(std::move(text)); }
    static TRichString CreateWithRuns(std::u16string text, std::span<const TRTFRun> runs);
    static TRichString CreateSharingRuns(std::u16string text, const TRTFRunArray& runs);
    static TRichString CreateFromRunList(std::u16string text, const std::vector<TRTFRun>& runs);
    // Runs from the 4-byte run entries of a binary workbook, fonts through the workbook.
    static TRichString CreateFromBiff(std::u16string text, std::span<const uint8_t> runBytes, IFontWorkbook* workbook);
    // piece is the source's text from index start on; it keeps the source's runs that fall into it.
    static TRichString CreateSubstring(std::u16string piece, const TRichString& source, int32_t start);

    // Plain text with runs from an HTML fragment (comment and text-box texts). baseFont is the
    // font of the cell format the text starts in; vml reads "size" as twentieths of a point.
    static TRichString FromHtml(std::u16string_view html, const TTbuFont& baseFont, bool vml,
                                IColorWorkbook* workbook);

    // Every occurrence of oldText replaced by newText, runs carried along.
    TRichString Replace(std::u16string_view oldText, std::u16string_view newText, bool ignoreCase) const;

    const std::u16string& ToString() const { return Value; }
    int32_t Length() const { return int32_t(Value.size()); }
    int32_t RunCount() const { return int32_t(RTFRuns.size()); }
    // ERangeError outside the runs.
    TRTFRun GetRun(int32_t i) const;
    void Clear() { *this = TRichString(); }

    friend bool operator==(const TRichString& a, const TRichString& b);
    // An empty side gives the other side unchanged; b's runs move by a's length and no run is added
    // where b starts, so b's text before its first run continues a's last font.
    friend TRichString operator+(const TRichString& a, const TRichString& b);
};

// Run entries of binary string records: u16 first character, u16 font number (fonts added to the
// workbook when new). Of runs with the same first character only the last one is written.
std::vector<uint8_t> RunsToBiffBytes(IFontWorkbook* workbook, std::span<const TRTFRun> runs);
std::vector<TRTFRun> BiffBytesToRuns(IFontWorkbook* workbook, std::span<const uint8_t> bytes);
// count runs from start; ERangeError when they are not all there.
std::vector<TRTFRun> CopyRunRange(std::span<const TRTFRun> runs, int32_t start, int32_t count);

} // namespace tabulo
