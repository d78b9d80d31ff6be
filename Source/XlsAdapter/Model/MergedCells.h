#pragma once
// The merged ranges of a sheet: the ranges in list order, and a quad tree over them that answers
// "which merged range covers this cell" without a scan. Every change marks the tree stale; the
// next query rebuilds it from the list.
#include <cstdint>
#include <memory>

#include "Source/XlsAdapter/Model/ExcelRange.h"
#include "Source/XlsAdapter/Model/QuadTree.h"
#include "Source/XlsAdapter/Model/RangeValuesList.h"

namespace tabulo {

class IDataStream;
class TxBaseRecord;

// A sheet's used range as the DIMENSIONS record keeps it: the last column is held as the column
// after it, and a first column of -1 means none is known yet.
struct TUsedRange {
    int32_t FirstRow = 0;
    int32_t FirstCol = -1;
    int32_t LastRow = 0;
    int32_t ColLimit = 0;
};

// A merged range (0-based, inclusive); Tag holds its place in the list after a rebuild.
class TMergedCell : public TExcelRange {
public:
    using TExcelRange::TExcelRange;
    std::unique_ptr<TExcelRange> Clone() const override { return std::make_unique<TMergedCell>(*this); }
    int32_t Index() const { return Tag; }
};

class TMergedCellList {
public:
    static constexpr int32_t RangesPerRecord = 513;
    static constexpr int32_t RecordId = 0x00E5;

    TMergedCellList();
    TMergedCellList(const TMergedCellList&) = delete;
    TMergedCellList& operator=(const TMergedCellList&) = delete;

    // Appends as it stands.
    void Add(std::unique_ptr<TMergedCell> cell);
    // A 0-based cell range (top, left, bottom, right); ignored when inverted, negative, past the
    // model's last row or column, or a single cell.
    void AddRange(const TXlsCellRange& range);
    int32_t Count() const { return FRanges.Count(); }
    bool IsEmpty() const { return Count() == 0; }
    const TMergedCell& Item(int32_t index) const { return static_cast<const TMergedCell&>(FRanges.GetRange(index)); }
    // Range i, 1-based.
    TXlsCellRange GetMergedRange(int32_t index) const;
    // The next range after i (i moves on), or the null range past the last.
    TXlsCellRange NextMerged(int32_t& index) const;
    // The merged range that covers the cell (0-based), or the cell itself.
    TXlsCellRange CellMergedBounds(int32_t row, int32_t col);
    // Merges a rectangle; with mergeOverlapping, the ranges it meets are absorbed (repeatedly,
    // until nothing more meets it) and removed.
    void MergeCells(int32_t firstRow, int32_t firstCol, bool mergeOverlapping, int32_t lastCol, int32_t lastRow);
    // Removes the ranges with exactly these bounds.
    void UnmergeCells(int32_t firstRow, int32_t firstCol, int32_t lastCol, int32_t lastRow);
    // Removes every range that meets (mode 0) or lies in (mode 1) the rectangle.
    void UnmergeAllInRange(int32_t firstRow, int32_t firstCol, int32_t mode, int32_t lastCol, int32_t lastRow);
    // The merged ranges of source that meet range, clipped to it and moved so that its top-left
    // lands on (rowOffset, colOffset), merged in with overlapping ranges absorbed.
    void MergeRange(TMergedCellList& source, const TXlsCellRange& range, int32_t colOffset, int32_t rowOffset);
    void Clear();
    // Widens the used range over every merged range.
    void Bounds(TUsedRange& used) const;
    // Internal error for the list itself.
    void CopyFrom(const TMergedCellList& other);

    // Visits every range that meets (mode 0) or lies in (mode 1) the rectangle, in tree order.
    template <class F>
    void Query(int32_t firstRow, int32_t firstCol, int32_t mode, int32_t lastCol, int32_t lastRow, F&& callback) {
        EnsureTree();
        FTree.Query(firstRow, firstCol, callback, mode, lastCol, lastRow);
    }

    // MERGECELLS records, 513 ranges each; with a range, only the ranges inside it.
    void SaveToStream(IDataStream& writer) const;
    void SaveRangeToStream(IDataStream& writer, const TXlsCellRange& range);
    int32_t TotalSize() const;
    int32_t TotalSizeInRange(const TXlsCellRange& range);

    // Editing: the range list's adaptation, which marks the tree stale.
    TRangeValuesList& Ranges() { return FRanges; }

private:
    class TList : public TRangeValuesList {
    public:
        explicit TList(bool& dirty) : TRangeValuesList(TMergedCellList::RangesPerRecord, false, false, false, false), FDirty(dirty) {}

    protected:
        void Changed() override { FDirty = true; }

    private:
        bool& FDirty;
    };

    void EnsureTree();
    std::vector<const TMergedCell*> InsideRange(const TXlsCellRange& range);

    bool FTreeDirty = true;
    TList FRanges;
    TQuadTree<TMergedCell> FTree;
};

// The ranges of a MERGECELLS record (and its CONTINUE records), appended to the list. Ranges that
// are inverted or lie past a BIFF8 sheet are left out and reported to the trace: the index cannot
// hold them. Adapter error 14 when the record is shorter than its count says; the ranges before
// stay.
void LoadMergedCells(const TxBaseRecord& record, TMergedCellList& list);

} // namespace tabulo
