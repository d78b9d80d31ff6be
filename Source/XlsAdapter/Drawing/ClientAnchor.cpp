/*
 * Converts a drawing object's anchor between its stored form, cells with scaled integer offsets,
 * and pixels. On the way in, an offset is walked into the cell that holds it, then scaled to that
 * cell's size and clamped. On the way out, cell sizes are summed up to or between the corners. One
 * set of axis helpers serves rows and columns, taking sizes from RowHeightPx and ColWidthPx, so
 * results hold only for the sizes at the time of the call. Pixel code counts cells from 1, while
 * the limits are 0-based last indexes, hence the frequent + 1.
 */
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"

#include <cmath>
#include <limits>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DefaultSizes.h"
#include "Source/XlsAdapter/Model/RowColSize.h"

namespace tabulo {

namespace {

// The last 0-based index; adding 1 gives the last 1-based row, 65536 or 1048576.
int32_t LastRow(bool legacy) { return legacy ? 65535 : 1048575; }
int32_t LastCol(bool legacy) { return legacy ? 255 : 16383; }

// Round half to even, into an Int32 (the range error otherwise).
int32_t RoundInt(double v) {
    const double r = std::nearbyint(v);
    // Written as a negated range test so that NaN, which fails both comparisons, throws as well
    // instead of reaching the cast.
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())) throw ERangeError();
    return static_cast<int32_t>(r);
}

// Holds a reference to the sizes, so it must not outlive them; the methods below create it as a
// local for one call.
struct TAxis {
    IRowColSize& Sizes;
    bool Rows;
    bool Legacy;
    double Size(int32_t i) const { return Rows ? RowHeightPx(Sizes, i, Legacy) : ColWidthPx(Sizes, i, Legacy); }
    int32_t Last() const { return Rows ? LastRow(Legacy) : LastCol(Legacy); }
    double Scale() const { return Rows ? 255.0 : 1024.0; }
};

// Moves an offset into its cell: forward past whole cells when asked, back while negative.
void MoveIntoCell(const TAxis& axis, int32_t& cell, double& offset, bool forward) {
    // With cells of 20 px, cell 3 and offset 50 become cell 5 and offset 10. The strict test
    // leaves an offset equal to the cell's size in that cell. The bound on the cell ends the walk
    // for huge offsets, a little past the sheet's end.
    if (forward)
        while (axis.Size(cell) < offset && cell <= axis.Last() + 2) {
            offset -= axis.Size(cell);
            ++cell;
        }
    // With cells of 20 px, cell 3 and offset -5 become cell 2 and offset 15. There is nothing
    // before cell 1, so the offset can stay negative there and the callers reset it to 0.
    while (cell > 1 && offset < 0) {
        --cell;
        offset += axis.Size(cell);
    }
}

// One coordinate of a corner: cell and pixel offset become cell and stored offset.
void NormalizeCorner(const TAxis& axis, int32_t& cell, double offsetPx, bool forward, bool anyNegative,
                     int32_t& stored) {
    if (forward || anyNegative) MoveIntoCell(axis, cell, offsetPx, forward);
    if (cell < 1 || offsetPx < 0) {
        cell = 1;
        offsetPx = 0;
    }
    const double size = axis.Size(cell);
    // Reached with a larger offset when no forward walk was asked for, or when the walk stopped at
    // its bound.
    if (offsetPx > size) offsetPx = size;
    // A cell of size 0 would mean a division by zero. Otherwise 5 px in a row of 20 px give 255 *
    // 5 / 20 = 63.75, stored as 64.
    stored = size == 0 ? 0 : RoundInt(axis.Scale() * offsetPx / size);
}

// The range 0 to last + 1 admits both 0-based and 1-based rows.
void CheckRow(int32_t row, bool legacy) {
    if (row < 0 || row > LastRow(legacy) + 1) TbuMessages::RaiseError(TTbuErr::InvalidRowIndex, {row});
}
void CheckCol(int32_t col, bool legacy) {
    if (col < 0 || col > LastCol(legacy) + 1) TbuMessages::RaiseError(TTbuErr::InvalidColumnIndex, {col});
}

} // namespace

double RowHeightPx(IRowColSize& sizes, int32_t row, bool legacy) {
    if (row >= 1 && row <= LastRow(legacy) + 1 && !sizes.IsEmptyRow(row))
        return sizes.GetRowHeightHiddenZero(row, true) / 15.0;
    return sizes.GetDefaultRowHeightEx(false) / 15.0;
}

// Divides the width by the width units in one pixel. With a display factor of 1 and a digit of 7
// px that is 256 / 7, about 36.57, so a width of 2560 gives 70 px.
double ColWidthPx(IRowColSize& sizes, int32_t col, bool legacy) {
    const double digit = ExcelMetrics::DefaultCharWidth(sizes, false);
    const double unitsPerPixel = ExcelMetrics::FormulaDisplayFactor(sizes) * 256.0 / digit;
    const double width = col >= 1 && col <= LastCol(legacy) + 1 ? sizes.GetColWidthHiddenZero(col, true)
                                                                 : sizes.GetDefaultColWidth();
    return width / unitsPerPixel;
}

TClientAnchor TClientAnchor::CreateDefault() {
    TClientAnchor a;
    // HasValue looks only at the marker, so an anchor without it counts as empty whatever its
    // cells are.
    a.Marker = u"n";
    return a;
}

TClientAnchor TClientAnchor::CreateEmpty() {
    TClientAnchor a = CreateDefault();
    a.Marker.clear();
    a.Row1 = a.Col1 = a.Row2 = a.Col2 = -1;
    return a;
}

TClientAnchor TClientAnchor::CreateFull(bool inChart, int32_t anchorType, int32_t row1, int32_t dy1, int32_t col1,
                                        int32_t dx1, int32_t row2, int32_t dy2, int32_t col2, int32_t dx2,
                                        bool legacy) {
    TClientAnchor a = CreateDefault();
    if (!inChart) {
        CheckRow(row1, legacy);
        CheckRow(row2, legacy);
        CheckCol(col1, legacy);
        CheckCol(col2, legacy);
    }
    a.InChart = inChart;
    a.AnchorType = anchorType;
    a.Row1 = row1;
    a.Col1 = col1;
    a.Row2 = row2;
    a.Col2 = col2;
    // The setters clamp, so an offset out of range is cut where a cell out of range raises an
    // error: a dy1 of 300 is stored as 255.
    a.SetDy1(dy1);
    a.SetDx1(dx1);
    a.SetDy2(dy2);
    a.SetDx2(dx2);
    return a;
}

TClientAnchor TClientAnchor::CreateFromPixels(int32_t anchorType, int32_t row1, double dy1, int32_t col1,
                                              double dx1, int32_t row2, double dy2, int32_t col2, double dx2,
                                              IRowColSize* sizes, bool moveForward, bool legacy) {
    TClientAnchor a = CreateDefault();
    a.AnchorType = anchorType;
    if (!sizes) TbuMessages::RaiseError(TTbuErr::NoOpenFile);
    const TAxis rows{*sizes, true, legacy}, cols{*sizes, false, legacy};
    int32_t s = 0;
    a.Row1 = row1;
    // The offsets go in by value, so the sign tests further down still see the caller's numbers.
    // Each call overwrites s, which must be saved before the next one.
    NormalizeCorner(rows, a.Row1, dy1, moveForward, dx1 < 0 || dy1 < 0, s);
    a.FDy1 = ClampDy(s);
    a.Col1 = col1;
    NormalizeCorner(cols, a.Col1, dx1, moveForward, dx1 < 0 || dy1 < 0, s);
    a.FDx1 = ClampDx(s);
    a.Row2 = row2;
    NormalizeCorner(rows, a.Row2, dy2, moveForward, dx2 < 0 || dy2 < 0, s);
    a.FDy2 = ClampDy(s);
    a.Col2 = col2;
    NormalizeCorner(cols, a.Col2, dx2, moveForward, dx2 < 0 || dy2 < 0, s);
    a.FDx2 = ClampDx(s);
    if (a.Col1 <= 0) a.Col1 = 1;
    if (a.Row1 <= 0) a.Row1 = 1;
    // A forward walk can end past the sheet. The corner is then pinned just short of the last
    // row's far edge: with legacy limits, row 65538 becomes row 65536 with offset 254.
    if (a.Row2 > LastRow(legacy) + 1) {
        a.Row2 = LastRow(legacy) + 1;
        a.FDy2 = 254;
    }
    if (a.Col2 > LastCol(legacy) + 1) {
        a.Col2 = LastCol(legacy) + 1;
        a.FDx2 = 1023;
    }
    return a;
}

namespace {

// The end of an object of the given extent that starts at (cell, offset px); pushed back against
// the sheet's end when it does not fit. Gives the stored offsets.
void PlaceExtent(const TAxis& axis, int32_t& cell1, double offset1, double extent, int32_t& stored1, int32_t& cell2,
                 int32_t& stored2, int32_t endStored) {
    // The distance from the object's start to the far edge of the current cell; cells are added
    // until it covers the extent.
    double rem = axis.Size(cell1) - offset1;
    int32_t cell = cell1;
    while (rem < extent && cell <= axis.Last() + 2) {
        ++cell;
        rem += axis.Size(cell);
    }
    cell2 = cell;
    const double size2 = axis.Size(cell2);
    // What rem has beyond the extent lies after the object's end. With rows of 20 px, offset 5 and
    // extent 40, rem grows 15, 35, 55; the surplus is 15, so the end is 5 px into the third row,
    // stored as 64.
    stored2 = size2 == 0 ? 0 : RoundInt(axis.Scale() * (size2 - (rem - extent)) / size2);
    // The end fell outside the sheet, so the start is found again by walking back from the last
    // cell. With rows of 20 px and extent 50, three rows leave -10, so the object starts 10 px
    // into the third row from the end, stored as 128. An extent larger than the sheet starts at
    // cell 1 with offset 0.
    if (cell2 > axis.Last() + 1) {
        int32_t c = axis.Last() + 1;
        double left = extent;
        while (c > 0 && left > 0) {
            left -= axis.Size(c);
            --c;
        }
        cell1 = c + 1;
        const double size1 = axis.Size(cell1);
        stored1 = size1 != 0 && left < 0 ? RoundInt(axis.Scale() * -left / size1) : 0;
        cell2 = axis.Last() + 1;
        stored2 = endStored;
    }
}

} // namespace

TClientAnchor TClientAnchor::CreateFromSize(int32_t anchorType, int32_t row1, double dy1, int32_t col1, double dx1,
                                            double height, double width, IRowColSize* sizes, bool legacy) {
    TClientAnchor a = CreateDefault();
    a.AnchorType = anchorType;
    if (!sizes) TbuMessages::RaiseError(TTbuErr::NoOpenFile);
    const TAxis rows{*sizes, true, legacy}, cols{*sizes, false, legacy};
    // The corner in pixels, moved into its cell.
    int32_t r = row1, c = col1;
    // Changes both the cell and the offset in place, so the checks below work on the moved corner.
    MoveIntoCell(rows, r, dy1, true);
    MoveIntoCell(cols, c, dx1, true);
    if (r < 1 || dy1 < 0) {
        r = 1;
        dy1 = 0;
    }
    if (c < 1 || dx1 < 0) {
        c = 1;
        dx1 = 0;
    }
    if (dy1 > rows.Size(r)) dy1 = rows.Size(r);
    if (dx1 > cols.Size(c)) dx1 = cols.Size(c);
    int32_t s1 = rows.Size(r) == 0 ? 0 : RoundInt(255 * dy1 / rows.Size(r));
    int32_t s2 = 0;
    // May move r and s1 back as well, so Row1 and FDy1 are set only afterwards. s1 and s2 are then
    // reused for the columns.
    PlaceExtent(rows, r, dy1, height, s1, a.Row2, s2, 254);
    a.Row1 = r;
    a.FDy1 = ClampDy(s1);
    a.FDy2 = ClampDy(s2);
    s1 = cols.Size(c) == 0 ? 0 : RoundInt(1024 * dx1 / cols.Size(c));
    PlaceExtent(cols, c, dx1, width, s1, a.Col2, s2, 1023);
    a.Col1 = c;
    a.FDx1 = ClampDx(s1);
    a.FDx2 = ClampDx(s2);
    if (a.Col1 < 1) a.Col1 = 1;
    if (a.Row1 < 1) a.Row1 = 1;
    return a;
}

bool TClientAnchor::Equals(const TClientAnchor& o) const {
    // Compares positions as stored: the end of row 3 (offset 255) and the start of row 4 (offset
    // 0) are the same point but not equal.
    return Marker == o.Marker && InChart == o.InChart && AnchorType == o.AnchorType && Col1 == o.Col1 &&
           Row1 == o.Row1 && Col2 == o.Col2 && Row2 == o.Row2 && FDx1 == o.FDx1 && FDy1 == o.FDy1 &&
           FDx2 == o.FDx2 && FDy2 == o.FDy2 && ChildAnchor.Equals(o.ChildAnchor);
}

TClientAnchor TClientAnchor::CopyIncRowCol() const {
    // Shifts the cells by one, the step from 0-based to 1-based, and keeps the offsets. The marker
    // is kept too, so an empty anchor stays empty although its cells become 0.
    TClientAnchor a = *this;
    ++a.Row1, ++a.Col1, ++a.Row2, ++a.Col2;
    return a;
}

TClientAnchor TClientAnchor::CopyDecRowCol() const {
    TClientAnchor a = *this;
    --a.Row1, --a.Col1, --a.Row2, --a.Col2;
    return a;
}

bool TClientAnchor::Contains(const TClientAnchor& o) const {
    // Cells decide first; an offset matters only where both anchors share that edge's cell, since
    // in a cell further in any offset lies inside.
    if (o.Row1 < Row1 || o.Col1 < Col1 || o.Row2 > Row2 || o.Col2 > Col2) return false;
    if (o.Row1 == Row1 && o.FDy1 < FDy1) return false;
    if (o.Col1 == Col1 && o.FDx1 < FDx1) return false;
    if (o.Row2 == Row2 && o.FDy2 > FDy2) return false;
    if (o.Col2 == Col2 && o.FDx2 > FDx2) return false;
    return true;
}

namespace {

// With rows of 20 px, row 3 and offset 51 give 40 + 20 * 51 / 255 = 44.
double Start(const TAxis& axis, int32_t cell, int32_t offset) {
    double sum = 0;
    for (int32_t i = 1; i < cell; ++i) sum += axis.Size(i);
    return sum + offset * axis.Size(cell) / axis.Scale();
}

double Extent(const TAxis& axis, int32_t c1, int32_t o1, int32_t c2, int32_t o2) {
    if (c2 < c1) return 0;
    double sum = 0;
    for (int32_t i = c1 + 1; i < c2; ++i) sum += axis.Size(i);
    sum += axis.Size(c1) * (axis.Scale() - o1) / axis.Scale();
    // Within one cell the part after the end is taken off again: in a row of 20 px, offsets 51 and
    // 204 give 16 - 4 = 12.
    if (c1 == c2)
        sum -= axis.Size(c2) * (axis.Scale() - o2) / axis.Scale();
    else
        sum += axis.Size(c2) * o2 / axis.Scale();
    return sum;
}

} // namespace

void TClientAnchor::CalcRectPx(IRowColSize& sizes, double& top, double& left, double& height, double& width,
                               bool legacy) const {
    const TAxis rows{sizes, true, legacy}, cols{sizes, false, legacy};
    // Start sums from cell 1, so an anchor with 0-based cells needs CopyIncRowCol first.
    top = Start(rows, Row1, FDy1);
    left = Start(cols, Col1, FDx1);
    height = Extent(rows, Row1, FDy1, Row2, FDy2);
    width = Extent(cols, Col1, FDx1, Col2, FDx2);
}

void TClientAnchor::CalcSizePx(IRowColSize& sizes, double& height, double& width, bool legacy) const {
    double top = 0, left = 0;
    CalcRectPx(sizes, top, left, height, width, legacy);
}

double TClientAnchor::CalcHeightTwips(IRowColSize& sizes, bool legacy) const {
    // Back from pixels to twips, 20 px being 300; the sum below is split as in Extent.
    auto h = [&](int32_t r) { return RowHeightPx(sizes, r, legacy) * 15; };
    double sum = 0;
    for (int32_t i = Row1 + 1; i < Row2; ++i) sum += h(i);
    sum += h(Row1) * (255 - FDy1) / 255.0;
    if (Row1 == Row2)
        sum -= h(Row2) * (255 - FDy2) / 255.0;
    else
        sum += h(Row2) * FDy2 / 255.0;
    return sum;
}

// Rounded to whole pixels: a stored 512 in a column of 64 px gives 32. The column size is taken
// with the default, non-legacy limits.
int32_t TClientAnchor::Dx1Pix(IRowColSize& s) const { return RoundInt(FDx1 * ColWidthPx(s, Col1) / 1024); }
int32_t TClientAnchor::Dy1Pix(IRowColSize& s) const { return RoundInt(FDy1 * RowHeightPx(s, Row1) / 255); }
int32_t TClientAnchor::Dx2Pix(IRowColSize& s) const { return RoundInt(FDx2 * ColWidthPx(s, Col2) / 1024); }
int32_t TClientAnchor::Dy2Pix(IRowColSize& s) const { return RoundInt(FDy2 * RowHeightPx(s, Row2) / 255); }

} // namespace tabulo
