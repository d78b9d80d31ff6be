#pragma once
// The eleven Boolean options of a sheet that WSBOOL packs into two bytes and a package's sheetPr
// (with its outlinePr and pageSetUpPr) spells as attributes.
#include <cstdint>
#include <span>

namespace tabulo {

struct TSheetOptions {
    static constexpr uint16_t DefaultWord = 0x04C1;
    // Bits of the option word (byte 0 low, byte 1 high).
    struct Bit {
        static constexpr uint16_t AutoPageBreaks = 0x0001;
        static constexpr uint16_t DialogSheet = 0x0010;
        static constexpr uint16_t ApplyStyles = 0x0020;
        static constexpr uint16_t SummaryBelow = 0x0040;
        static constexpr uint16_t SummaryRight = 0x0080;
        static constexpr uint16_t FitToPage = 0x0100;
        // Either bit reads as showing the outline symbols; writing sets the lower one alone.
        static constexpr uint16_t ShowOutlineSymbols = 0x0400;
        static constexpr uint16_t ShowOutlineSymbolsAlt = 0x0800;
        static constexpr uint16_t SyncHorizontal = 0x1000;
        static constexpr uint16_t SyncVertical = 0x2000;
        static constexpr uint16_t TransitionEvaluation = 0x4000;
        static constexpr uint16_t TransitionEntry = 0x8000;
    };

    bool AutoPageBreaks = true;
    bool DialogSheet = false;
    bool ApplyStyles = false;
    bool SummaryBelow = true;
    bool SummaryRight = true;
    bool FitToPage = false;
    bool ShowOutlineSymbols = true;
    bool SyncHorizontal = false;
    bool SyncVertical = false;
    bool TransitionEvaluation = false;
    bool TransitionEntry = false;

    static TSheetOptions FromWord(uint16_t word);
    // The flags packed into their bits; the other bits are 0.
    uint16_t ToWord() const;
};

// The options of a WSBOOL body: bytes 0 and 1 (later bytes are not read). A body of fewer than
// two bytes raises ERangeError.
TSheetOptions DecodeSheetOptions(std::span<const uint8_t> body);

} // namespace tabulo
