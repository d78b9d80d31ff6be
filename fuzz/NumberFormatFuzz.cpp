// Any format string with any value: no crash, no undefined behaviour, bounded output.
#include <cstdint>
#include <cstring>
#include <string>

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    double value;
    std::memcpy(&value, data, 8);
    TWorkbook wb;
    wb.D1904 = data[8] & 1;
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
    return 0;
}
