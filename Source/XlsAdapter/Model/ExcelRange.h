#pragma once
// A rectangle of cells held as four integers, the base of the ranges that merged cells,
// hyperlinks, validations and conditional formats keep. The numbering is the holder's: ranges read
// from BIFF8 references are 0-based.
#include <cstdint>
#include <memory>
#include <span>

#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

class IDataStream;

class TExcelRange {
public:
    TExcelRange() = default;
    TExcelRange(int32_t firstRow, int32_t lastRow, int32_t firstCol, int32_t lastCol)
        : FirstRow(firstRow), LastRow(lastRow), FirstCol(firstCol), LastCol(lastCol) {}
    virtual ~TExcelRange() = default;

    int32_t FirstRow = 0;
    int32_t LastRow = 0;
    int32_t FirstCol = 0;
    int32_t LastCol = 0;
    // Copied with the bounds; a merged cell keeps its place in its list here.
    int32_t Tag = 0;

    // A new object of the same class with the same five values.
    virtual std::unique_ptr<TExcelRange> Clone() const { return std::make_unique<TExcelRange>(*this); }

    static constexpr int32_t RefSize = 8;
    // An 8-byte BIFF8 reference (first row, last row, first column, last column, u16 each). With
    // widen, whole rows and whole columns reach the model's last column and row.
    void ReadBiff8Ref(std::span<const uint8_t> bytes, bool widen);
    // The inverse. With clamp, bounds past the BIFF8 sheet are written as its last row and column;
    // without, they raise adapter errors 49 and 50 (the model's last row and column map to BIFF8's).
    void WriteBiff8Ref(IDataStream& writer, bool clamp) const;

    // Top, Left, Bottom, Right; each plus 1 with plusOne.
    TXlsCellRange ToCellRange(bool plusOne) const;
    // The inverse: each minus 1 with minusOne.
    void FromCellRange(const TXlsCellRange& range, bool minusOne);

    bool Contains(int32_t row, int32_t col) const {
        return FirstRow <= row && row <= LastRow && FirstCol <= col && col <= LastCol;
    }
    bool Intersects(const TExcelRange& o) const {
        return LastRow >= o.FirstRow && FirstRow <= o.LastRow && LastCol >= o.FirstCol && FirstCol <= o.LastCol;
    }
    // inside false: overlaps the rectangle; inside true: lies completely in it.
    bool IntersectsOrInside(int32_t firstRow, int32_t firstCol, int32_t lastCol, int32_t lastRow, bool inside) const {
        if (inside) return FirstRow >= firstRow && LastRow <= lastRow && FirstCol >= firstCol && LastCol <= lastCol;
        return LastRow >= firstRow && FirstRow <= lastRow && LastCol >= firstCol && FirstCol <= lastCol;
    }
    // The quad tree's test: mode 0 overlaps, mode 1 lies inside.
    bool Matches(int32_t firstRow, int32_t firstCol, int32_t mode, int32_t lastCol, int32_t lastRow) const {
        return IntersectsOrInside(firstRow, firstCol, lastCol, lastRow, mode == 1);
    }
    // rowCount (colCount) blocks of the 0-based range's rows (columns) are inserted at its top
    // (left), or deleted when negative. Bounds at or past that start move, a deletion never moving
    // them back past it; only a range within the block's columns (rows) moves. Adapter errors 49
    // and 50 when a bound would leave the sheet; the range is then unchanged.
    void ShiftForInsert(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    bool IsSingleCell() const { return FirstRow >= LastRow && FirstCol >= LastCol; }
    bool SameBounds(const TExcelRange& o) const {
        return FirstRow == o.FirstRow && LastRow == o.LastRow && FirstCol == o.FirstCol && LastCol == o.LastCol;
    }
};

} // namespace tabulo
