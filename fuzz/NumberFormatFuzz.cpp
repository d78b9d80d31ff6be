// Any format string with any value: no crash, no undefined behaviour, bounded output; and a number
// shows alike on the integer roads (General digits, plain fixed formats, one-pass dates) and on the
// section walk through decimal steps, so that a wrong digit traps as a crash does.
// Input: f64 value, flags byte, UTF-16LE format string. Flags: bit 0 the 1904 date system; bit 1
// the value is a typed-looking decimal instead (the f64's bits modulo 10^15, scaled down by ten to
// the power of bits 2-5, negative with bit 63); bit 6 the de-DE culture (a comma for decimals).
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/NumberFormat/NumberFormat.h"

using namespace tabulo;

namespace {
class TWorkbook : public IFormatWorkbook {
public:
    bool D1904 = false;
    bool GetDates1904() const override { return D1904; }
    bool GetHideZeroValues() const override { return false; }
    TUIColor GetPaletteColor(int32_t index) const override { return TUIColor::FromArgbValue(0xFF000000u | uint32_t(index)); }
};

constexpr double Pow10[16] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool SameAdaptive(const TAdaptativeFormats& a, const TAdaptativeFormats& b) {
    return a.FillPos == b.FillPos && a.FillChar == b.FillChar && a.Chars == b.Chars;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    uint64_t bits;
    std::memcpy(&bits, data, 8);
    double value;
    std::memcpy(&value, data, 8);
    const uint8_t flags = data[8];
    if (flags & 2) {
        value = static_cast<double>(bits % 1000000000000000ull) / Pow10[(flags >> 2) & 15];
        if (bits >> 63) value = -value;
    }
    static const std::unique_ptr<TTabuloFormatSettings> german = TTabuloFormatSettings::Create(u"de-DE");
    std::unique_ptr<TCultureScope> culture;
    if ((flags & 64) && german) culture = std::make_unique<TCultureScope>(*german);
    TWorkbook wb;
    wb.D1904 = flags & 1;
    std::u16string format;
    for (size_t i = 9; i + 1 < size; i += 2) format.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    TNumberFormat f(format);
    std::u16string text;
    TFormatResult res;
    TAdaptativeFormats ad;
    const TFormatValueKind kinds[] = {TFormatValueKind::Number, TFormatValueKind::DateTime, TFormatValueKind::String,
                                      TFormatValueKind::Boolean, TFormatValueKind::Error};
    for (auto k : kinds) {
        text.clear();
        f.Render(k, value, u"text", &wb, text, res, &ad);
        if (ad.FillPos > static_cast<int32_t>(text.size())) __builtin_trap();
        for (const auto& c : ad.Chars)
            if (c.Pos < 0 || c.Pos >= static_cast<int32_t>(text.size())) __builtin_trap();
    }

    // The shortcuts against the walk, everything a number's rendering reports.
    std::u16string fast, walked;
    TFormatResult fastRes, walkRes;
    TAdaptativeFormats fastAd, walkAd;
    f.Render(TFormatValueKind::Number, value, {}, &wb, fast, fastRes, &fastAd);
    const TNumberFormat walk(format, false);
    walk.Render(TFormatValueKind::Number, value, {}, &wb, walked, walkRes, &walkAd);
    if (fast != walked || fastRes.HasColor != walkRes.HasColor || fastRes.Color != walkRes.Color ||
        fastRes.PercentCount != walkRes.PercentCount || fastRes.HasDate != walkRes.HasDate ||
        fastRes.HasTime != walkRes.HasTime || !SameAdaptive(fastAd, walkAd))
        __builtin_trap();
    // What a cell shows through the shortcut entry, and a number's General text.
    if (value != 0 && f.HasNumberShortcut()) {
        std::u16string shown;
        f.AppendShortcutNumber(value, &wb, shown);
        if (shown != fast) __builtin_trap();
    }
    if (std::isfinite(value)) {
        static const TNumberFormat general(u"General", false);
        std::u16string steps;
        TFormatResult generalRes;
        general.Render(TFormatValueKind::Number, value, {}, nullptr, steps, generalRes);
        if (GeneralNumberText(value) != steps || GeneralNumberRichText(value).Value != steps) __builtin_trap();
    }
    return 0;
}
