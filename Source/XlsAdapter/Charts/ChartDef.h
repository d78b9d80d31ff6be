#pragma once
// The chart of a chart section: the binary chart record tree, and the cached series data that
// follows the chart block in the substream (SIINDEX records with their cells).
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/XlsAdapter/Charts/ChartRecords.h"
#include "Source/XlsAdapter/Model/CellSlot.h"
#include "Source/XlsAdapter/Model/RowList.h"

namespace tabulo {

class TBaseRecordLoader;
class TWorkbookGlobals;
class TXlsxChartSpace;
struct TSheetChartProps;

class TCoreChartDef {
public:
    explicit TCoreChartDef(TWorkbookGlobals* globals) : Globals(globals) {}
    virtual ~TCoreChartDef() = default;
    TCoreChartDef(const TCoreChartDef&) = delete;
    TCoreChartDef& operator=(const TCoreChartDef&) = delete;
    // Not owned.
    TWorkbookGlobals* const Globals;
};

class TChartDef : public TCoreChartDef {
public:
    explicit TChartDef(TWorkbookGlobals* globals);
    ~TChartDef() override;

    // The CHART record of the last block read; owned by the record list.
    TChartChartRecord* ChartRecord = nullptr;
    // The top-level list of the tree, owning the chart's cache.
    std::unique_ptr<TChartRecordList> RecordList;

    // The chart of a package chart part, owned; null for a binary chart.
    std::unique_ptr<TXlsxChartSpace> ChartSpace;
    // The drawing object's settings, for a package chart that sits in a sheet drawing.
    std::unique_ptr<TSheetChartProps> SheetChartProps;

    bool HasChartSpace() const { return ChartSpace != nullptr; }
    // Neither a binary chart's records nor a package chart.
    bool IsEmpty() const { return !ChartRecord && !ChartSpace && (!RecordList || RecordList->RecordCount() == 0); }
    // A definition holding a package chart; props are the drawing object's settings of a chart
    // that sits in a drawing (may be null).
    static std::unique_ptr<TChartDef> CreateFromChartSpace(TWorkbookGlobals* globals,
                                                           std::unique_ptr<TSheetChartProps> props,
                                                           std::unique_ptr<TXlsxChartSpace> chartSpace);
    TChartCache& GetChartCache() const { return RecordList->GetCache(); }

    // Reads one chart block, from the record after CHART to the END that closes it, with the
    // loader positioned on that record. Adapter error 68 for a BEGIN that no chart record opens
    // or a block nested deeper than ChartMaxDepth, 4 for an END without its BEGIN or a stream that
    // ends inside the block.
    void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TChartChartRecord> chart);

    int64_t TotalSize() const { return RecordList->TotalSize(); }
    void SaveToStream(IDataStream& writer, const TSaveData& saveData) const {
        RecordList->SaveToStream(writer, saveData, 0);
    }
};

// The cached cells of one series dimension, by row. Rows without cells count but take no space,
// so a cell far down in a hostile file costs nothing more than one near the top.
class TChartCellList {
public:
    // One more than the last row that received a cell (0 when empty).
    int32_t RowCount() const { return FRowCount; }
    int64_t CellCount() const;
    // The cells of a row (empty for a row without cells).
    // The cells of a row; null for a row without cells.
    const TChartCellRecordList* Row(int32_t row) const;
    // Appends a cell (column, format, value) to its row; rows missing below it are added empty.
    void AddCell(int32_t row, TCell cell);
    // Cells whose column is col.
    int64_t CountInColumn(int32_t col) const;
    // Each cell as its own record, without formats.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData) const;
    int64_t TotalSize() const;
    // Gives back the room kept for rows to come, once the cache is read.
    void ShrinkToFit() { FRows.shrink_to_fit(); }

private:
    int32_t FRowCount = 0;
    // Rows that hold cells, in ascending row order.
    std::vector<std::pair<int32_t, std::unique_ptr<TChartCellRecordList>>> FRows;
};

// SIINDEX (0x1065): one dimension of the series cache (1 values, 2 categories, 3 bubble sizes)
// and the cells that followed it.
class TChartSIIndexRecord : public TBaseRecord {
public:
    static constexpr int32_t RecordId = ChartIds::SIIndex;
    explicit TChartSIIndexRecord(uint16_t dimension) : Dimension(dimension) {}

    uint16_t Dimension;
    TChartCellList Cells;

    // Reads the BLANK, NUMBER, LABEL and BOOLERR records that follow, up to the first other one.
    void ReadCells(TBaseRecordLoader& loader);

    // A copy of the dimension without its cells (only copying a chart section copies them).
    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return ShallowClone(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override { return MakeRecord<TChartSIIndexRecord>(Dimension); }
    int32_t GetId() const override { return RecordId; }
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    // SIINDEX, then its cells.
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override { return 2; }
};

// The data range of a chart sheet (from its DIMENSIONS), 0-based.
struct TSeriesRange {
    bool HasValue = false;
    int32_t FirstRow = 0, FirstCol = 0, LastRow = 0, LastCol = 0;
};

class TSeriesData {
public:
    TBaseRecordList<TChartSIIndexRecord> SIIndexes;
    TSeriesRange Range;

    // The dimension record of a series cache, or null.
    const TChartSIIndexRecord* Dimension(int32_t dimension) const;
    // After loading: a range without value becomes A1, the three dimensions exist (unless there
    // are three records already) and the lists keep no spare room.
    void Finish();
};

} // namespace tabulo
