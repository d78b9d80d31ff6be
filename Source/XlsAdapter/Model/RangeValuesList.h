#pragma once
// An owned list of cell ranges in insertion order (the merged cells of a sheet, the ranges of a
// validation or a conditional format), read from and written as BIFF8 range lists, and adapted
// when cells are inserted, deleted, moved or copied. Ranges read from a file are kept as read:
// nothing checks their order or their overlap.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/ExcelRange.h"

namespace tabulo {

class IDataStream;
class TxBaseRecord;

class TRangeValuesList {
public:
    TRangeValuesList(int32_t rangesPerRecord, bool keepSingleCells, bool expandFullRanges, bool mergeOnAdd,
                     bool collectCopies);
    // One range per cell range, in order, never merged; oneBased lowers each bound by 1.
    static std::unique_ptr<TRangeValuesList> CreateFromCellRanges(int32_t rangesPerRecord, bool keepSingleCells,
                                                                  bool expandFullRanges, bool mergeOnAdd,
                                                                  bool collectCopies,
                                                                  std::span<const TXlsCellRange> cellRanges,
                                                                  bool oneBased);
    TRangeValuesList(const TRangeValuesList&) = delete;
    TRangeValuesList& operator=(const TRangeValuesList&) = delete;
    virtual ~TRangeValuesList();

    const int32_t RangesPerRecord;
    const bool KeepSingleCells;
    const bool ExpandFullRanges;
    const bool MergeOnAdd;
    const bool CollectCopies;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // EArgumentOutOfRangeException outside 0..Count-1.
    TExcelRange& GetRange(int32_t index) const;
    // Appends; returns the index.
    int32_t Add(std::unique_ptr<TExcelRange> range);
    // Joins a range to the last touching range of the same columns or rows when MergeOnAdd is set.
    void AddMerged(std::unique_ptr<TExcelRange> range);
    void Delete(int32_t index);
    virtual void Clear();

    // A u16 count and that many 8-byte references from a record body and its CONTINUE chain,
    // starting at position (which moves past them). Adapter error 14 when the list runs past the
    // chain; the ranges read before stay. Each range comes from makeRange.
    template <class TMake>
    void LoadFromBiff8(const TxBaseRecord*& record, int32_t& position, TMake makeRange) {
        const int32_t n = ReadCount(record, position);
        for (int32_t i = 0; i < n; ++i) {
            std::unique_ptr<TExcelRange> range = makeRange();
            ReadRange(record, position, *range);
            Add(std::move(range));
        }
    }
    void LoadFromBiff8(const TxBaseRecord*& record, int32_t& position) {
        LoadFromBiff8(record, position, [] { return std::make_unique<TExcelRange>(); });
    }

    // Cuts a 0-based rectangle out of every range it meets; true when any range was touched.
    bool RemoveRange(const TXlsCellRange& cut);
    std::vector<TXlsCellRange> ToCellRanges(bool oneBased) const;
    // The cell the owner's formulas are measured from (0-based): the top-left corner of the first
    // range, replaced by a later range's corner whenever that range starts left of it or above it.
    // None for an empty list.
    std::optional<TCellAddress> FirstCell() const;
    // Appends copies of another list's ranges; internal error for the list itself.
    void CopyFrom(const TRangeValuesList& other);

    // ---- writing ----
    // max(1, ceil(Count / RangesPerRecord)).
    int32_t RecordCount() const;
    // Record i's part: u16 count and the references.
    void SaveRangesToStream(IDataStream& writer, int32_t recordIndex) const;
    // The size of record i's part.
    int32_t RangesSize(int32_t recordIndex) const;

    // ---- adaptation to edits (0-based rectangles) ----
    // rowCount blocks of the range's height are inserted at range.Top, moving the cells of the
    // range's columns down; colCount blocks of its width at range.Left, moving the cells of its
    // rows right. Ranges after the block move, ranges that span its start grow.
    void InsertCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    // The inverse: rowCount blocks of rows (colCount of columns) from range.Top (range.Left) go.
    // Ranges inside go, ranges after move back, ranges that span the block shrink.
    void DeleteCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    // Insertion followed by copies of the source's pieces into the inserted blocks: the pieces of
    // ranges inside source (clipped to it) are added again at destination, once per block.
    void InsertAndCopyCells(const TXlsCellRange& source, int32_t destRow, int32_t destCol, int32_t rowCount,
                            int32_t colCount);
    // Adds the pieces of this list's ranges that lie in source (clipped), moved so that source's
    // top-left lands on (destRow, destCol), rowCopies x colCopies times stacked by its size.
    void AddCopiedRanges(const TXlsCellRange& source, int32_t destRow, int32_t destCol, int32_t rowCopies,
                         int32_t colCopies);
    // The parts of ranges inside the block go to the destination; what they cover there is cut out
    // of the ranges that stayed.
    void MoveCells(const TXlsCellRange& block, int32_t destRow, int32_t destCol);

protected:
    // Called after every change of the list.
    virtual void Changed() {}

private:
    static int32_t ReadCount(const TxBaseRecord*& record, int32_t& position);
    void ReadRange(const TxBaseRecord*& record, int32_t& position, TExcelRange& range) const;
    void InsertAxis(bool rows, const TXlsCellRange& range, int32_t count);
    void DeleteAxis(bool rows, const TXlsCellRange& range, int32_t count);

    std::vector<std::unique_ptr<TExcelRange>> FItems;
};

} // namespace tabulo
