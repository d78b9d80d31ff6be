// Measuring rich texts in cell formats as fitting rows and columns and sizing comment boxes do.
// Input: a flags byte (bit 0 wrap, bit 1 stacked, bit 2 fixed-width box, bit 3 bold, bit 4
// italic), the rotation byte, the indent byte, a font choice byte, u16 font size in twentieths of a
// point, u16 column width (1/256 of a character), u16 row height (twips), a byte for the merged
// mode and the box proportion, a run count byte (at most 16) and that many runs (u16 first
// character, font choice byte, u16 size, style byte), then the text as UTF-16LE.
// The laid-out lines must cover the text in order, and no size may come out negative.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/Autofit.h"
#include "Source/XlsAdapter/Model/RowColSize.h"
#include "Source/XlsAdapter/Model/RowHeightCalc.h"

using namespace tabulo;

namespace {

class TInput {
public:
    TInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    uint16_t U16() {
        const uint16_t lo = Byte();
        return uint16_t(lo | (Byte() << 8));
    }
    std::u16string Rest() {
        std::u16string s;
        while (FPos + 1 < FSize) s.push_back(U16());
        return s;
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

// One sheet where every row and column has the same size.
class TSizes final : public IRowColSize {
public:
    TSizes(int32_t rowTwips, int32_t colWidth) : FRow(rowTwips), FCol(colWidth) {}
    int32_t GetDefaultRowHeightEx(bool) override { return FRow; }
    bool IsEmptyRow(int32_t) override { return false; }
    int32_t GetRowHeightHiddenZero(int32_t, bool) override { return FRow; }
    int32_t GetColWidthHiddenZero(int32_t, bool) override { return FCol; }
    TCachedFontWidth GetCachedFontWidth() override { return FCache; }
    void SetCachedFontWidth(const TCachedFontWidth& value) override { FCache = value; }
    int32_t GetDefaultColWidth() override { return FCol; }
    void SetDefaultColWidth(int32_t value) override { FCol = value; }
    bool GetShowFormulaText() override { return false; }
    void SetShowFormulaText(bool) override {}
    TTbuFont DefaultFont() override { return TTbuFont::Default(); }
    double GetSizeFactorFirst() override { return 1; }
    void SetSizeFactorFirst(double) override {}
    double GetSizeFactorSecond() override { return 1; }
    void SetSizeFactorSecond(double) override {}
    int32_t GetScreenScaling() override { return 100; }
    void SetScreenScaling(int32_t) override {}

private:
    int32_t FRow, FCol;
    TCachedFontWidth FCache;
};

const char16_t* const FontNames[] = {u"Calibri", u"Arial", u"Tahoma", u"Times New Roman",
                                     u"Courier New", u"No Such Font", u"", u"Cambria"};

TTbuFont Font(uint8_t choice, uint16_t size20, uint8_t style) {
    TTbuFont f = TTbuFont::Default();
    f.Name = FontNames[choice % 8];
    f.Size20 = int16_t(size20); // negative and zero sizes too
    f.Style = uint16_t(style & 3);
    return f;
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TInput in(data, size);
    const uint8_t flags = in.Byte();
    TTbuFormat format = TTbuFormat::CreateDefault();
    format.WrapText = (flags & 1) != 0;
    format.Rotation = (flags & 2) ? 255 : in.Byte();
    format.Indent = in.Byte();
    const uint8_t fontChoice = in.Byte();
    format.Font = Font(fontChoice, in.U16(), uint8_t(flags >> 3));
    const int32_t colWidth = in.U16();
    const int32_t rowTwips = in.U16();
    const uint8_t modes = in.Byte();
    std::vector<TRTFRun> runs;
    const int32_t runCount = in.Byte() % 17;
    for (int32_t i = 0; i < runCount; ++i) {
        const int32_t first = in.U16();
        const uint8_t choice = in.Byte();
        const uint16_t size20 = in.U16();
        runs.push_back(TRTFRun::Create(first, Font(choice, size20, in.Byte())));
    }
    std::u16string text = in.Rest();
    if (text.size() > 4096) text.resize(4096);
    TRichString rich;
    try {
        rich = TRichString::CreateFromRunList(text, runs);
    } catch (const ETabuloException&) {
        rich = TRichString(text);
    }

    TSizes sizes(rowTwips, colWidth);
    TTextMeasurer measurer;
    const double wrap = format.WrapText ? colWidth / 36.0 : 0;
    int32_t at = 0;
    for (const TTextLine& line : measurer.Layout(rich, format.Font, wrap)) {
        Check(line.Start >= at && line.Length >= 0 && line.Start + line.Length <= rich.Length());
        Check(line.Width >= 0 && line.Height >= 0);
        at = line.Start + line.Length;
    }

    TRowHeightCalc rows(sizes);
    Check(rows.CalcCellHeight(rich, format, colWidth / 36.0) >= 0);
    TColWidthCalc cols(sizes);
    Check(cols.CalcCellWidth(rich, format) >= 0);
    Check(cols.CalcCellWidth(rich, format, (modes & 1) != 0, rowTwips / 15.0) >= 0);
    try {
        const TClientAnchor start = TClientAnchor::CreateFromSize(3, 1, 8, 2, 14, 75, 130, &sizes);
        const double proportion = (modes >> 4) / 4.0;
        const double heightFactor = (fontChoice >> 3) / 8.0;
        rows.SizeTextBox(rich, (flags & 4) != 0, proportion, heightFactor, double(int8_t(format.Indent)), start);
    } catch (const ETabuloException&) {
    }

    TAutofitSettings s;
    s.Factor = (modes & 0x0F) / 4.0;
    s.Added = int16_t(colWidth);
    s.Maximum = int16_t(rowTwips);
    s.Minimum = int8_t(format.Indent);
    const int32_t fitted = AdjustAutofitSize(rowTwips * 3.0, s, rowTwips, 8190);
    Check(fitted >= 0 && fitted <= 8190);
    int32_t shares[8];
    const int32_t mode = 1 + (modes & 0x0F) % 11;
    DistributeAutofitExtra(mode, rowTwips, 1 + (modes >> 4) % 8, shares);
    return 0;
}
