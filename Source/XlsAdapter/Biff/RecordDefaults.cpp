#include "Source/XlsAdapter/Biff/RecordDefaults.h"

namespace tabulo {

namespace {

// XF: font 0, format 0, locked, parent the Normal style, aligned at the bottom, no border, no
// fill (the automatic pattern colours).
constexpr uint8_t Xf8[] = {0, 0, 0, 0, 0x01, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
constexpr uint8_t Xf5[] = {0, 0, 0, 0, 0x01, 0, 0x20, 0, 0xC0, 0x20, 0, 0, 0, 0, 0, 0};
constexpr uint8_t Xf4[] = {0, 0, 0x01, 0, 0x20, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t Xf3[] = {0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t Xf2[] = {0, 0, 0x40, 0};
// FONT: 10 points, automatic colour, normal weight; the name that follows is read as far as it
// goes (none: an empty name).
constexpr uint8_t Font8[] = {0xC8, 0, 0, 0, 0xFF, 0x7F, 0x90, 0x01, 0, 0, 0, 0, 0, 0};
constexpr uint8_t Font3[] = {0xC8, 0, 0, 0, 0xFF, 0x7F, 0};
constexpr uint8_t Font2[] = {0xC8, 0, 0, 0, 0};
// WINDOW1: the window of a new workbook, its first sheet active.
constexpr uint8_t Window1[] = {0, 0, 0, 0, 0xF9, 0x51, 0x47, 0x31, 0x38, 0, 0, 0, 0, 0, 0x01, 0, 0x58, 0x02};
constexpr uint8_t Window1Old[] = {0, 0, 0, 0, 0xF9, 0x51, 0x47, 0x31, 0};
// WINDOW2 in its short form: grid lines, headings, zeros and outline symbols shown in the automatic
// grid colour. (A record between the short and the long form is no WINDOW2 and is left out.)
constexpr uint8_t Window2[] = {0xB6, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0};
constexpr uint8_t DefaultRowHeight[] = {0, 0, 0xFF, 0};
constexpr uint8_t DefaultRowHeight2[] = {0xFF, 0};
constexpr uint8_t WsBool[] = {0xC1, 0x04};
constexpr uint8_t Guts[] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t Country[] = {0x01, 0, 0x01, 0};

} // namespace

std::span<const uint8_t> FixedFieldDefaults(int32_t id, int32_t generation) {
    const bool old = generation <= 4;
    switch (id) {
    case 0x00E0: return generation >= 8 ? std::span<const uint8_t>(Xf8) : std::span<const uint8_t>(Xf5);
    case 0x0443: return Xf4;
    case 0x0243: return Xf3;
    case 0x0043: return old ? std::span<const uint8_t>(Xf2) : std::span<const uint8_t>();
    case 0x0031: return old ? std::span<const uint8_t>(Font2) : std::span<const uint8_t>(Font8);
    case 0x0231: return Font3;
    case 0x003D: return old ? std::span<const uint8_t>(Window1Old) : std::span<const uint8_t>(Window1);
    case 0x023E: return generation >= 8 ? std::span<const uint8_t>(Window2) : std::span<const uint8_t>();
    case 0x0225: return DefaultRowHeight;
    case 0x0025: return old ? std::span<const uint8_t>(DefaultRowHeight2) : std::span<const uint8_t>();
    case 0x0081: return WsBool;
    case 0x0080: return Guts;
    case 0x008C: return Country;
    default: return {};
    }
}

} // namespace tabulo
