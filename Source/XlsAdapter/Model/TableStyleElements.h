#pragma once
// Table-style elements of custom table styles: each element names a differential format of the
// workbook by index; converting to and from the public format of an element goes through the
// workbook's DXF list, so that equal formats share one entry.
#include <cstdint>
#include <memory>

#include "Source/Core/Values/TbuFont.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"

namespace tabulo {

class TDXFRecordList;

// The font part of a table-style format: colour, style bits and underline only.
struct TTableFont {
    TExcelColor Color{};
    uint16_t Style = 0; // TFontStyle flags
    int32_t Underline = fuNone;
};

// Which font parts a table-style format sets.
struct TTableApplyFont {
    bool Color = false;
    bool BoldAndItalic = false;
    bool StrikeOut = false;
    bool Underline = false;
    bool IsEmpty() const { return !Color && !BoldAndItalic && !StrikeOut && !Underline; }
};

struct TTableApplyFill {
    bool Pattern = false;
    bool FgColor = false;
    bool BgColor = false;
    static TTableApplyFill Create(bool pattern, bool fgColor, bool bgColor) {
        return TTableApplyFill{pattern, fgColor, bgColor};
    }
    bool IsEmpty() const { return !Pattern && !FgColor && !BgColor; }
};

// Outer lines of the range and the lines between its rows (Horizontal) and columns (Vertical).
struct TTableBorders {
    TTbuOneBorder Left, Top, Right, Bottom, Vertical, Horizontal;
};

struct TTableApplyBorders {
    bool Left = false;
    bool Top = false;
    bool Right = false;
    bool Bottom = false;
    bool Vertical = false;
    bool Horizontal = false;
    bool IsEmpty() const { return !Left && !Top && !Right && !Bottom && !Vertical && !Horizontal; }
};

// The format of one table-style element as the workbook interface describes it.
struct TTableFormat {
    TTableFont Font;
    TTableApplyFont ApplyFont;
    TTbuFillPattern Fill = TTbuFillPattern::InitNone();
    TTableApplyFill ApplyFill;
    TTableBorders Borders;
    TTableApplyBorders ApplyBorders;

    bool HasFont() const { return !ApplyFont.IsEmpty(); }
    bool HasBorders() const { return !ApplyBorders.IsEmpty(); }
};

// One element of a custom table style as the workbook interface describes it.
struct TCustomTableStyleSection {
    int32_t BandSize = 1;
    TTableFormat Format;
};

// Elements of a table style (wholeTable 0 .. pageFieldValues 27).
constexpr int32_t TableStyleElementCount = 28;

// The index of a DXF equal to the format, added to the list when there is none.
int32_t DxfFromTableFormat(const TTableFormat& format, TDXFRecordList& dxfs);
// The format of the DXF at index (nothing for a negative index); "Index out of bounds" past
// the list.
void TableFormatFromDxf(int32_t index, TTableFormat& format, const TDXFRecordList& dxfs);

// One element of a custom table style: its type, band size and the DXF it uses (-1 for none).
class TXlsxTableStyleElementRecord {
public:
    TXlsxTableStyleElementRecord(int32_t elementType, int32_t dxfIndex, int32_t bandSize)
        : ElementType(elementType), BandSize(bandSize), DxfIndex(dxfIndex) {}

    int32_t ElementType;
    int32_t BandSize;
    int32_t DxfIndex;

    std::unique_ptr<TXlsxTableStyleElementRecord> Clone() const {
        return std::make_unique<TXlsxTableStyleElementRecord>(*this);
    }
    // Null for a null element; otherwise the element's band size and the DXF of its format.
    static std::unique_ptr<TXlsxTableStyleElementRecord> FromTableStyleElement(int32_t elementType,
                                                                               const TCustomTableStyleSection* element,
                                                                               TDXFRecordList& dxfs);
    // The element's format from the DXF, and the band size.
    void ToTableStyleElement(TCustomTableStyleSection& element, const TDXFRecordList& dxfs) const;
};

} // namespace tabulo
