#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/SheetOptions.h"

using namespace tabulo;

namespace {

// The flags in record order, for comparing a decoded body with a row of the table.
std::array<bool, 11> Flags(const TSheetOptions& o) {
    return {o.AutoPageBreaks, o.DialogSheet,        o.ApplyStyles,    o.SummaryBelow,
            o.SummaryRight,   o.FitToPage,          o.ShowOutlineSymbols, o.SyncHorizontal,
            o.SyncVertical,   o.TransitionEvaluation, o.TransitionEntry};
}

} // namespace

TEST(SheetOptions, DecodesTheRecordBody) {
    constexpr bool T = true, F = false;
    struct TCase {
        std::vector<uint8_t> body;
        std::array<bool, 11> flags;
        uint16_t writtenBack;
    };
    const TCase cases[] = {
        // The options of a new sheet.
        {{0xC1, 0x04}, {T, F, F, T, T, F, T, F, F, F, F}, 0x04C1},
        // Either bit of the pair shows the outline symbols; writing keeps the lower one.
        {{0x00, 0x08}, {F, F, F, F, F, F, T, F, F, F, F}, 0x0400},
        {{0x00, 0x0C}, {F, F, F, F, F, F, T, F, F, F, F}, 0x0400},
        {{0x10, 0x00}, {F, T, F, F, F, F, F, F, F, F, F}, 0x0010},
        // Bits that hold no option are not read, nor bytes after the second.
        {{0x0E, 0x02, 0xFF}, {F, F, F, F, F, F, F, F, F, F, F}, 0x0000},
        {{0xFF, 0xFF}, {T, T, T, T, T, T, T, T, T, T, T}, 0xF5F1},
        {{0x20, 0x01}, {F, F, T, F, F, T, F, F, F, F, F}, 0x0120},
        {{0x00, 0xF0}, {F, F, F, F, F, F, F, T, T, T, T}, 0xF000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.body[0]) << ' ' << int(c.body[1]));
        const TSheetOptions o = DecodeSheetOptions(c.body);
        EXPECT_EQ(Flags(o), c.flags);
        EXPECT_EQ(o.ToWord(), c.writtenBack);
        EXPECT_EQ(Flags(TSheetOptions::FromWord(o.ToWord())), c.flags);
    }
    EXPECT_EQ(Flags(TSheetOptions{}), Flags(TSheetOptions::FromWord(TSheetOptions::DefaultWord)));
}

TEST(SheetOptions, ShortBodyIsARangeError) {
    EXPECT_THROW(DecodeSheetOptions(std::vector<uint8_t>{}), ERangeError);
    EXPECT_THROW(DecodeSheetOptions(std::vector<uint8_t>{0xC1}), ERangeError);
}
