// Dates from text, wildcards, percent escapes and code pages on arbitrary input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/DateParsing.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Strings.h"

// Feeds one input to the text helpers in a fixed order: code page decoding and encoding, date and
// wildcard matching, percent and ISO 8601 decoding, then splitting and relative paths. The results
// are dropped, so a run shows only crashes and escaping errors. The first byte also sets the match
// options, which ties them to the chosen code page.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tabulo;
    if (size < 2) return 0;
    // The first byte picks a code page; the rest, as UTF-16, is split into two texts at the first "|".
    static const int pages[] = {1252, 932, 936, 949, 950, 437, 65001, 1200, 50220, 52936, 57002, 20261};
    const int page = pages[data[0] % std::size(pages)];
    const std::span<const uint8_t> rest(data + 1, size - 1);
    TCodePages::Decode(page, rest);
    std::u16string text(rest.size() / 2, u'\0');
    // Units are built low byte first; an odd last byte is left out, so 5 bytes give 2 units.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(rest[2 * i] | (rest[2 * i + 1] << 8));
    TCodePages::Encode(page, text);
    const size_t bar = text.find(u'|');
    const std::u16string a = text.substr(0, bar), b = bar == std::u16string::npos ? u"" : text.substr(bar + 1);

    double v;
    bool partial;
    TryParseDateTimeCore(a, TTabuloFormatSettings::Invariant(), dtsNoCurrentDateDefault, v);
    MatchDatePattern(a, b, u"H:m", data[0] & 15, DateTimeFormatInfoFrom(TTabuloFormatSettings::Invariant().Settings()),
                     (data[0] & 16) != 0, v, partial);
    WildcardMatches(a, b, data[0] % 4, (data[0] & 4) != 0);
    // The third argument runs from 0 to b.size() inclusive: a first byte of 13 with four units in
    // b gives 13 % 5 = 3.
    if (!b.empty()) WildcardIndexOf(a, b, static_cast<int32_t>(data[0] % (b.size() + 1)), 3);
    try {
        PercentDecode(a);
    } catch (const Exception&) {
    }
    try {
        ParseIso8601DateTime(a);
    } catch (const Exception&) {
    }
    StringSplitOptions(a, b, true);
    MakeRelativePath(a, b);
    return 0;
}
