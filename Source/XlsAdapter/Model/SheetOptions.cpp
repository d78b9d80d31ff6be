/*
 * Converts the sheet options between named flags and the 16-bit option word, with the body decoder
 * assembling the word before it hands it to FromWord.
 */
#include "Source/XlsAdapter/Model/SheetOptions.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

TSheetOptions TSheetOptions::FromWord(uint16_t w) {
    TSheetOptions o;
    o.AutoPageBreaks = (w & Bit::AutoPageBreaks) != 0;
    o.DialogSheet = (w & Bit::DialogSheet) != 0;
    o.ApplyStyles = (w & Bit::ApplyStyles) != 0;
    o.SummaryBelow = (w & Bit::SummaryBelow) != 0;
    o.SummaryRight = (w & Bit::SummaryRight) != 0;
    o.FitToPage = (w & Bit::FitToPage) != 0;
    // A word with only the Alt bit, 0x0800, reads as true and is written back as 0x0400, so it
    // does not survive a round trip bit for bit.
    o.ShowOutlineSymbols = (w & (Bit::ShowOutlineSymbols | Bit::ShowOutlineSymbolsAlt)) != 0;
    o.SyncHorizontal = (w & Bit::SyncHorizontal) != 0;
    o.SyncVertical = (w & Bit::SyncVertical) != 0;
    o.TransitionEvaluation = (w & Bit::TransitionEvaluation) != 0;
    o.TransitionEntry = (w & Bit::TransitionEntry) != 0;
    return o;
}

// The default flags give 0x0001 + 0x0040 + 0x0080 + 0x0400 = 0x04C1, which is DefaultWord.
uint16_t TSheetOptions::ToWord() const {
    uint16_t w = 0;
    if (AutoPageBreaks) w |= Bit::AutoPageBreaks;
    if (DialogSheet) w |= Bit::DialogSheet;
    if (ApplyStyles) w |= Bit::ApplyStyles;
    if (SummaryBelow) w |= Bit::SummaryBelow;
    if (SummaryRight) w |= Bit::SummaryRight;
    if (FitToPage) w |= Bit::FitToPage;
    if (ShowOutlineSymbols) w |= Bit::ShowOutlineSymbols;
    if (SyncHorizontal) w |= Bit::SyncHorizontal;
    if (SyncVertical) w |= Bit::SyncVertical;
    if (TransitionEvaluation) w |= Bit::TransitionEvaluation;
    if (TransitionEntry) w |= Bit::TransitionEntry;
    return w;
}

TSheetOptions DecodeSheetOptions(std::span<const uint8_t> body) {
    if (body.size() < 2) throw ERangeError();
    // Low byte first: the bytes C1 04 give 0x04C1.
    return TSheetOptions::FromWord(static_cast<uint16_t>(body[0] | (body[1] << 8)));
}

} // namespace tabulo
