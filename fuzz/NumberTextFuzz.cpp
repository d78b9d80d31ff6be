// Text from files goes through the number parsers, and any double through the text forms.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"

using namespace tabulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    // Two bytes make one UTF-16 unit, low byte first; an odd last byte is dropped. Surrogates are
    // not paired up, so malformed text reaches the parsers too.
    for (size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    const TFormatSettings& fs = TTabuloFormatSettings::Invariant().Settings();
    double d;
    int32_t i32;
    int64_t i64;
    TryParseDouble(text, d, fs);
    TryParseDoubleGrouped(text, d, fs);
    TryParseInt32(text, i32);
    TryParseInt64(text, i64);
    double value = 0;
    // The double reuses the bytes of the first four text units; an input under 8 bytes leaves it
    // 0.
    if (size >= 8) std::memcpy(&value, data, 8);
    // The input's size supplies the digit arguments: 45 bytes give 5 and 0 here, 7 for the fixed
    // form and -16 for the rounding, whose range is -20 to 20.
    FormatFloatGeneral(value, static_cast<int>(size % 20), static_cast<int>(size % 5), fs);
    FormatFloatFixed(value, static_cast<int>(size % 19), fs);
    FormatFloatPattern(text, value, fs);
    DoubleToRoundTripString17(0, value);
    try {
        // If the rounding throws, the date formatting after it is skipped for this input.
        MathRoundDigits(static_cast<int32_t>(size % 41) - 20, value);
        FormatDateTime(text, value, fs);
    } catch (const Exception&) {
    }
    StringFormat(text, {TMessageArg(value), TMessageArg(static_cast<int32_t>(size)), TMessageArg(text)});
    return 0;
}
