#pragma once
// Where a drawing object sits: the cell of its top-left corner with an offset inside it and the
// cell of its bottom-right corner with its offset (columns in 1/1024 of the width, rows in 1/255
// of the height), and inside a group its place as fractions of the group's rectangle. Pixel
// conversions go through a sheet's row heights and column widths.
#include <cstdint>
#include <string>

namespace tabulo {

class IRowColSize;

struct TChildAnchor {
    std::u16string Marker;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;

    static TChildAnchor Create(double left, double top, double right, double bottom) {
        return TChildAnchor{u"n", left, top, right, bottom};
    }
    static TChildAnchor CreateEmpty() { return TChildAnchor{}; }
    bool IsEmpty() const { return Marker.empty(); }
    bool HasValue() const { return !Marker.empty(); }
    bool Equals(const TChildAnchor& o) const {
        return Marker == o.Marker && Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
};

struct TClientAnchor {
    bool InChart = false;
    int32_t AnchorType = 0;
    int32_t Col1 = 0, Row1 = 0, Col2 = 0, Row2 = 0;
    std::u16string Marker;
    // 0 absolute, 1 one-cell, 2 two-cell.
    int32_t CellAnchorKind = 2;
    TChildAnchor ChildAnchor;

    // Offsets read and written through their bounds: 0..1024 for columns, 0..255 for rows.
    int32_t Dx1() const { return FDx1; }
    int32_t Dy1() const { return FDy1; }
    int32_t Dx2() const { return FDx2; }
    int32_t Dy2() const { return FDy2; }
    void SetDx1(int32_t v) { FDx1 = ClampDx(v); }
    void SetDy1(int32_t v) { FDy1 = ClampDy(v); }
    void SetDx2(int32_t v) { FDx2 = ClampDx(v); }
    void SetDy2(int32_t v) { FDy2 = ClampDy(v); }

    static TClientAnchor CreateDefault();
    static TClientAnchor CreateEmpty();
    // Unless inChart, rows and columns must lie in 0 .. last + 1 (core errors 3 and 4).
    static TClientAnchor CreateFull(bool inChart, int32_t anchorType, int32_t row1, int32_t dy1, int32_t col1,
                                    int32_t dx1, int32_t row2, int32_t dy2, int32_t col2, int32_t dx2,
                                    bool legacyLimits = false);
    static TClientAnchor Create(int32_t anchorType, int32_t row1, int32_t dy1, int32_t col1, int32_t dx1,
                                int32_t row2, int32_t dy2, int32_t col2, int32_t dx2) {
        return CreateFull(false, anchorType, row1, dy1, col1, dx1, row2, dy2, col2, dx2);
    }
    // An object of the given pixel size whose top-left corner lies at a pixel offset inside a cell
    // (1-based); pushed back against the sheet's end when it does not fit (core error 2 without
    // sizes).
    static TClientAnchor CreateFromSize(int32_t anchorType, int32_t row1, double dy1Px, int32_t col1, double dx1Px,
                                        double heightPx, double widthPx, IRowColSize* sizes,
                                        bool legacyLimits = false);
    static TClientAnchor CreateFromPixels(int32_t anchorType, int32_t row1, double dy1Px, int32_t col1,
                                          double dx1Px, int32_t row2, double dy2Px, int32_t col2, double dx2Px,
                                          IRowColSize* sizes, bool moveForward, bool legacyLimits = false);

    bool IsEmpty() const { return Marker.empty(); }
    bool HasValue() const { return !Marker.empty(); }
    // Everything but CellAnchorKind.
    bool Equals(const TClientAnchor& o) const;
    TClientAnchor CopyIncRowCol() const;
    TClientAnchor CopyDecRowCol() const;
    // The other anchor lies inside this one, edges included.
    bool Contains(const TClientAnchor& other) const;

    // Pixels (rows and columns 1-based).
    void CalcRectPx(IRowColSize& sizes, double& top, double& left, double& height, double& width,
                    bool legacyLimits = false) const;
    void CalcSizePx(IRowColSize& sizes, double& height, double& width, bool legacyLimits = false) const;
    double CalcHeightTwips(IRowColSize& sizes, bool legacyLimits = false) const;
    int32_t Dx1Pix(IRowColSize& sizes) const;
    int32_t Dy1Pix(IRowColSize& sizes) const;
    int32_t Dx2Pix(IRowColSize& sizes) const;
    int32_t Dy2Pix(IRowColSize& sizes) const;

    static constexpr int32_t EscherDataSize = 18;

private:
    static int32_t ClampDx(int32_t v) { return v < 0 ? 0 : (v > 1024 ? 1024 : v); }
    static int32_t ClampDy(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
    int32_t FDx1 = 0, FDy1 = 0, FDx2 = 0, FDy2 = 0;
};

// Pixel size of a row (twips / 15) and a column (through the default font's digit width), rows and
// columns 1-based; outside the sheet the defaults.
double RowHeightPx(IRowColSize& sizes, int32_t row, bool legacyLimits = false);
double ColWidthPx(IRowColSize& sizes, int32_t col, bool legacyLimits = false);

} // namespace tabulo
