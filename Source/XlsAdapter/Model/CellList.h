#pragma once
// The cells of one worksheet: a list of row entries indexed by 0-based row, each holding the
// row's slots and its ROW record. The loaders store cells here and every cell query reads here.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/SlabAllocator.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/RowList.h"

namespace tabulo {

class IValueWorkbook;

class TColInfoList;
class TFormulaCache;
class TWorkbookGlobals;
class TFormulaRecord;
class TParsedTokenList;
class TSSTEntry;
class TSheetInfo;

// The row entries of a sheet, in blocks of a fixed number of rows once there are more than one
// block's worth: growing then never moves an entry and never holds more than one block of room
// past the last row, where a vector would hold up to as much again. The first block grows as a
// vector does, so that a small sheet stays small.
class TRowTable {
public:
    using TEntry = TCellAndRowRecordList;
    static constexpr size_t BlockShift = 10;
    static constexpr size_t BlockRows = size_t(1) << BlockShift;

    TRowTable() = default;
    ~TRowTable();
    TRowTable(const TRowTable&) = delete;
    TRowTable& operator=(const TRowTable&) = delete;

    size_t size() const noexcept { return FSize; }
    bool empty() const noexcept { return FSize == 0; }
    TEntry& operator[](size_t i) noexcept { return FBlocks[i >> BlockShift][i & (BlockRows - 1)]; }
    const TEntry& operator[](size_t i) const noexcept { return FBlocks[i >> BlockShift][i & (BlockRows - 1)]; }
    // A new last entry, made from the arguments.
    void emplace_back(int32_t capacity, TFormulaCache* formulaCache);
    // Room for capacity slots for an entry that has none: lent from the table's chunks, where a
    // load's rows lie one after the other, unless the row is long. Lent room lives as long as the
    // table has entries (entries never leave their table).
    void ReserveRoom(TEntry& entry, int32_t capacity);
    // The entry keeps no spare slots; lent room at the end of the chunk being filled goes back.
    void TrimRoom(TEntry& entry);
    // Destroys the last entry.
    void pop_back() noexcept;
    // count empty entries at position at (0..size); the entries from there on move up.
    void InsertEmpty(size_t at, size_t count, TFormulaCache* formulaCache);
    // The entries at..at+count-1 go (their slots released); the later ones move down.
    void Erase(size_t at, size_t count);

    template <class TTable, class TValue>
    class TIterator {
    public:
        TIterator(TTable* table, size_t i) : FTable(table), FIndex(i) {}
        TValue& operator*() const noexcept { return (*FTable)[FIndex]; }
        TIterator& operator++() noexcept {
            ++FIndex;
            return *this;
        }
        bool operator!=(const TIterator& other) const noexcept { return FIndex != other.FIndex; }

    private:
        TTable* FTable;
        size_t FIndex;
    };
    TIterator<TRowTable, TEntry> begin() noexcept { return {this, 0}; }
    TIterator<TRowTable, TEntry> end() noexcept { return {this, FSize}; }
    TIterator<const TRowTable, const TEntry> begin() const noexcept { return {this, 0}; }
    TIterator<const TRowTable, const TEntry> end() const noexcept { return {this, FSize}; }

private:
    static TEntry* Allocate(size_t rows);
    static void Free(TEntry* block) noexcept;
    void FreeRoom() noexcept;

    // Slots a chunk of room holds (48 KB), and the longest row that is lent room.
    static constexpr size_t RoomChunkSlots = 4096;
    static constexpr size_t MaxLentSlots = RoomChunkSlots / 4;

    std::vector<TEntry*> FBlocks;
    std::vector<TCell*> FRoomChunks;
    TCell* FRoomNext = nullptr;
    TCell* FRoomEnd = nullptr;
    size_t FSize = 0;
    // Entries the first block has room for (BlockRows once a second block exists).
    size_t FFirstCapacity = 0;
};

// A cell's shown value as the cell list gives it without a cell value: a number (a formula's
// number result too), a logical value or an error code in Number as TCellValue holds them, or a
// text of the shared table, read in place; Other when only a cell value gives it.
struct TCellDisplayPeek {
    enum class TKind : uint8_t { Empty, Number, Boolean, Error, SharedString, Other };
    TKind Kind = TKind::Empty;
    double Number = 0;
    const TSSTEntry* Entry = nullptr;
};

// The values a range walk meets more than once: each value met again records the cell where it
// was first met (once) and the cell meeting it again, 1-based, in the order they are met. Values
// are alike when of the same kind with the same number, the same text without regard to ASCII
// letter case, the same logical value or the same error.
class TDuplicateValues {
public:
    void Meet(const TCellValue& value, int32_t row, int32_t col);
    std::vector<TCellAddress> Cells;

private:
    struct TSeen {
        TCellAddress First;
        bool Recorded = false;
    };
    std::map<std::tuple<int32_t, double, std::u16string>, TSeen> FSeen;
};

class TCellList final : public ICellList {
public:
    // file: the workbook (fonts of rich strings), may be null. colInfo: the sheet's column
    // settings, may be null. globals: the workbook's string table and date system, which setting
    // texts and dates needs; may be null.
    explicit TCellList(IValueWorkbook* file = nullptr, TColInfoList* colInfo = nullptr,
                       TWorkbookGlobals* globals = nullptr);
    ~TCellList() override;
    TCellList(const TCellList&) = delete;
    TCellList& operator=(const TCellList&) = delete;

    IValueWorkbook* GetFile() const override { return FFile; }
    // The workbook's 1904 date system; false for cells without a workbook.
    bool GetDate1904() const noexcept;
    // The workbook the cells now belong to, after they moved from another one.
    void SetWorkbook(IValueWorkbook* file, TWorkbookGlobals* globals) noexcept {
        FFile = file;
        FGlobals = globals;
    }

    // ---- formulas ----
    IFormulaWorkbook* GetFormulaWorkbook() const override { return FFormulaWorkbook; }
    void SetFormulaWorkbook(IFormulaWorkbook* workbook) noexcept { FFormulaWorkbook = workbook; }
    TFormulaReadOptions GetFormulaReadOptions() const override { return FFormulaReadOptions; }
    void SetFormulaReadOptions(const TFormulaReadOptions& options) noexcept { FFormulaReadOptions = options; }
    bool TryGetArrayRecord(int32_t row, int32_t column, TArrayRecord*& record) const override;
    bool TryGetTableRecord(int32_t row, int32_t column, TTableRecord*& record) const override;
    // The tokens of the ARRAY record, or the TABLE record, of the formula at a 0-based cell.
    // Adapter error 37 or 38 outside the list or the grid, 8 when the formula has no such
    // record, 40 when the cell holds no formula.
    TParsedTokenList& GetArrayTokens(int32_t row, int32_t column) const;
    TTableRecord& GetTableRecord(int32_t row, int32_t column) const;
    // The formula at a 0-based cell, or null.
    TFormulaRecord* GetFormula(int32_t row, int32_t column) const noexcept;
    // The tokens of the formula at a 0-based cell, or null.
    TParsedTokenList* GetFormulaTokens(int32_t row, int32_t column) const noexcept;
    // For a what-if table formula: the table's range and its row and column input cells, all
    // 1-based; a null range and null addresses for any other cell. A one-input table has only
    // the input it was made with.
    void GetTableFormulaInfo(int32_t row, int32_t column, TXlsCellRange& range, TCellAddress& rowInput,
                             TCellAddress& columnInput) const;
    // Every formula cell of the sheet, in the order the cells were added.
    TFormulaCache& FormulaCache() const noexcept { return *FFormulaCache; }
    // Empties the cached result of every formula.
    void ClearFormulaResults();
    // Replaces formula cells by their cached results with the same XF (with crossSheetOnly,
    // only formulas that refer to other sheets); rows from the first, a row's cells from the
    // last.
    void ConvertFormulasToValues(bool crossSheetOnly);

    // ---- loading ----
    // Stores a slot at a 0-based row, replacing (and releasing) a slot of the same column; the
    // list takes the slot's record, also when it raises. Adapter error 37 for a row outside the
    // grid. With keepFormulas, a value arriving where a formula stands becomes the formula's
    // cached result (and its XF the formula's), and the formula stays.
    void AddCell(TCell cell, int32_t row, bool keepFormulas = false) {
        // The loaders' usual step, kept inline: the next cell of the row being filled, right of
        // its last cell, in room the row already has. Anything else takes the full road, which
        // also refuses rows outside the grid (row -1 equals the "no row yet" mark).
        if (row == FLastRow && !keepFormulas && static_cast<uint32_t>(row) < static_cast<uint32_t>(Count()) &&
            FRows[static_cast<size_t>(row)].TryAppendInOrder(cell))
            return;
        AddCellSlow(cell, row, keepFormulas);
    }
    // AddCell's usual step for a run of cells without records along one row: the appender of the
    // row AddCell last stored in, when that step would append there (an empty one otherwise).
    // It stands while only it adds to the list; a cell it refuses goes through AddCell, and the
    // appender is asked for again after anything else changed the list.
    TSlotAppender AppenderOf(int32_t row, bool keepFormulas) noexcept {
        if (row != FLastRow || keepFormulas || static_cast<uint32_t>(row) >= static_cast<uint32_t>(Count())) return {};
        return FRows[static_cast<size_t>(row)].Appender();
    }
    // A cell a loader makes ahead of the cells it reads (the followers of an array formula):
    // stored as AddCell does, or, while the workbook loads in virtual mode, handed over in its
    // place among the cells read.
    void AddCellAhead(TCell cell, int32_t row);
    // Splits a MULBLANK or MULRK record into cells; cells whose column lies past the grid are
    // dropped. The record is freed.
    void AddMultipleRecord(TRecordPtr<TMultipleValueRecord> record, int32_t row);
    // Attaches a ROW record; the first ROW record of a row wins. Rows up to it come to exist.
    void AddRowRecord(int32_t row, TRecordPtr<TRowRecord> rowRecord);
    // Where the list's own ROW records come from; loaders make theirs here too.
    TSlabAllocator& RowRecordSlab() noexcept { return FRowRecordSlab; }
    // Run once when loading ends: rows with cells get a default ROW record; trailing rows that
    // hold only a default ROW record (and no note, when rowHasNotes says so) are removed.
    void TrimRowRecords(int32_t defaultHeight, int32_t defaultOptions,
                        const std::function<bool(int32_t row)>& rowHasNotes = {});

    // ---- reading ----
    // The row count: the highest row with a cell or a ROW record + 1 (after TrimRowRecords).
    int32_t Count() const noexcept { return static_cast<int32_t>(FRows.size()); }
    // Value and XF of a cell; the empty value and XF -1 when there is none. Adapter error 37 for
    // a row outside the grid, 38 for a column outside it; with index >= 0 the cell is taken by
    // its position in the row (the row must exist; an index past its cells is error 38).
    void GetCellValue(int32_t row, int32_t column, int32_t& xf, TCellValue& value, int32_t index = -1) const;
    // The value a cell displays: as GetCellValue, but a formula gives its cached result alone
    // (its text is not rendered). A position outside the grid raises as GetCellValue does.
    void GetDisplayValue(int32_t row, int32_t column, int32_t& xf, TCellValue& value) const;
    // What GetDisplayValue gives, for readers that render it at once and need no cell value for
    // the kinds most cells hold (see TCellDisplayPeek). Empty with xf -1 when there is no cell,
    // with the cell's xf for a blank. The same checks as GetDisplayValue.
    using TDisplayPeek = TCellDisplayPeek;
    TDisplayPeek PeekDisplayValue(int32_t row, int32_t column, int32_t& xf) const {
        // In line: readers show every cell of a sheet through here.
        xf = -1;
        if (static_cast<uint32_t>(row) > static_cast<uint32_t>(TbuConsts::MaxRowIndex) ||
            static_cast<uint32_t>(column) > static_cast<uint32_t>(TbuConsts::MaxColumnIndex)) [[unlikely]]
            RaiseOutsideGrid(row, column);
        if (row >= Count()) return TDisplayPeek();
        const TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
        int32_t index;
        if (!entry.Find(column, index)) return TDisplayPeek();
        // Readers go along a row, and a cell's record lies wherever the load put it: the record
        // two cells on starts to load now, so that it is in cache when its turn comes. At a row's
        // start the next row's slots start to load the same way.
        if (index + 2 < entry.Count()) {
            if (const TBaseRowColRecord* ahead = entry[index + 2].GetRecord()) __builtin_prefetch(ahead);
        }
        if (index == 0 && row + 1 < Count()) {
            const TCellAndRowRecordList& next = FRows[static_cast<size_t>(row) + 1];
            if (next.Count() > 0) __builtin_prefetch(&next[0]);
        }
        const TCell& cell = entry[index];
        xf = cell.GetXF();
        if (cell.IsInline()) return TDisplayPeek{TDisplayPeek::TKind::Number, TRKRecord::Decode(cell.GetRK()), nullptr};
        if (cell.IsInlineDouble()) return TDisplayPeek{TDisplayPeek::TKind::Number, cell.GetDouble(), nullptr};
        return PeekRecordValue(cell);
    }
    // XF of a cell, -1 when there is none; the same checks.
    int32_t GetCellXF(int32_t row, int32_t column, int32_t index = -1) const;
    // The slot, or the empty slot.
    TCell GetSlot(int32_t row, int32_t column) const noexcept;
    // The largest last column + 1 over all rows.
    int32_t ColCount() const noexcept;
    // Minimum, maximum, count and sum of the numbers (formula results included) in 1-based
    // ranges, null ranges skipped; min and max are 0 when there is no number.
    void CollectRangeStats(std::span<const TXlsCellRange> ranges, double& min, double& max, int64_t& count,
                           double& sum) const;
    // The numbers of those ranges in row and then column order, and their sum. With a duplicate
    // collector the cells' values (formula results) are taken instead: empty ones are skipped,
    // numbers are collected as before, and every value is met in the collector.
    void CollectRangeValues(std::span<const TXlsCellRange> ranges, std::vector<double>& values, double& sum,
                            TDuplicateValues* duplicates = nullptr) const;
    // Each slot inside the 1-based ranges (rows clipped to the count), in row and column order,
    // with its 0-based row.
    template <class TVisit>
    void ForEachSlotIn(std::span<const TXlsCellRange> ranges, TVisit&& visit) const;
    bool HasRowRecord(int32_t row) const noexcept {
        return row >= 0 && row < Count() && FRows[static_cast<size_t>(row)].RowRecord != nullptr;
    }
    // "Index out of bounds" outside 0..Count-1.
    TCellAndRowRecordList& GetRowEntry(int32_t row);
    const TCellAndRowRecordList& GetRowEntry(int32_t row) const;
    int32_t RowCellCount(int32_t row) const noexcept {
        return row >= 0 && row < Count() ? FRows[static_cast<size_t>(row)].Count() : 0;
    }

    // ---- editing ----
    // The sheet's default row height and DEFAULTROWHEIGHT options, for new ROW records.
    void SetDefaultRowHeight(int32_t height, int32_t options) {
        FDefaultRowHeight = height;
        FDefaultRowOptions = options;
    }
    // A default ROW record for the row when it has none (the row comes to exist).
    void EnsureRowRecord(int32_t row);
    // Deletes the cell when there is one.
    void DeleteCell(int32_t row, int32_t column);
    // Sets a 0-based cell from a value (adapter errors 37 and 38 outside the grid). A negative
    // XF keeps the cell's XF, or takes the row's or column's format for a new cell. Numbers
    // without an exact RK form become NUMBER records, dates their serial numbers, texts shared
    // strings (adapter error 0 without a string table); an empty value, or an empty text, leaves
    // a blank when the XF differs from the row's or column's format and no cell otherwise.
    // Formula values need the formula parser and are refused with adapter error 0 here.
    void SetCellValue(int32_t row, int32_t column, int32_t xf, const TCellValue& value);
    void SetNumberValue(int32_t row, int32_t column, int32_t xf, double number);
    void SetStringValue(int32_t row, int32_t column, int32_t xf, std::u16string_view text);
    void SetRichStringValue(int32_t row, int32_t column, int32_t xf, const TRichString& text,
                            bool keepEmpty = false);
    // Stores a formula record made for the cell, with the placement rules of SetCellValue.
    void SetFormulaRecord(int32_t row, int32_t column, int32_t xf, TRecordPtr<TBaseRowColRecord> formula);
    // The XF of an existing cell changes and its value stays; elsewhere a non-negative XF makes
    // a blank cell (or none, when the XF is the row's or column's format).
    void SetCellFormat(int32_t row, int32_t column, int32_t xf);

    // ---- rows ----
    // The ROW record's option word (its option byte + 256), 0 without ROW record.
    int32_t GetRowOptions(int32_t row) const noexcept;
    void SetRowOptions(int32_t row, int32_t options);
    // Height in twips; -1 without ROW record, 0 for a hidden row when hiddenAsZero.
    int32_t GetRowHeight(int32_t row, bool hiddenAsZero) const noexcept;
    // Stores the height (at most 8190 twips) and marks it custom.
    void SetRowHeight(int32_t row, int32_t height);
    // An automatic height needs no ROW record; a custom one gets one.
    void SetRowAutoHeight(int32_t row, bool autoHeight);
    bool IsRowAutoHeight(int32_t row) const noexcept;
    // Hides or shows the row for an outline collapsed or expanded at level (mode 1 collapses,
    // 2 expands).
    void CollapseRow(int32_t row, int32_t level, bool apply, int32_t mode);
    // Keep-together levels tie a row to the row below it when pages break. Rows first..last-1
    // take level when replace is set or level is higher than theirs; level 0 touches only rows
    // that have ROW records.
    void KeepRowsTogether(int32_t first, int32_t last, bool replace, int32_t level);
    int32_t GetKeepRowsTogether(int32_t row) const noexcept;
    bool HasKeepRowsTogether() const noexcept;
    // Before rows first..first+count-1 go: the row above them keeps no higher level than the
    // rows it was tied to.
    void RowsRemovedHook(int32_t first, int32_t count);

    // ---- range edits (CellListEdits.cpp; 0-based, the caller has checked that nothing leaves
    // the sheet) ----
    // rowCount blocks of the range's height are inserted at its top row, moving the cells of its
    // columns down, or colCount blocks of its width at its left column, moving the cells of its
    // rows right. Formula cells learn their new place; their references are the caller's.
    void InsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    // The inverse: the cells of rowCount blocks of rows (colCount of columns) from the range go
    // and the cells after them move back. Whole rows go with their ROW records.
    void DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    // The block's cells move so that its top-left lands on (destRow, destCol); the cells they land
    // on go. Whole rows take their ROW records along.
    void MoveRange(const TXlsCellRange& block, int32_t destRow, int32_t destCol);
    // Copies of the block's cells with its top-left at (destRow, destCol), stacked rowCopies
    // times down and colCopies times right. copyMode: 0 and 4 every cell, 1 and 3 formulas only,
    // 2 nothing, 5 blanks with the cells' formats. Copied formulas lose their results and have
    // their relative references moved by the distance. With overwrite, whatever each copy lands on
    // goes first, as a paste clears it.
    void CopyRange(const TXlsCellRange& block, int32_t destRow, int32_t destCol, int32_t rowCopies,
                   int32_t colCopies, int32_t copyMode, TSheetInfo* sheetInfo, bool overwrite = false);
    // Copies of every row of another sheet's list: ROW records and cells, formulas with their
    // results.
    void CopyCellsFrom(const TCellList& source, TSheetInfo* sheetInfo);
    // what 0: cells go; 1: values go and formats stay (blanks); 2: formats go (blanks go, other
    // cells take XF 0).
    void ClearRange(const TXlsCellRange& range, int32_t what);
    // The largest column of a cell in rows first..last (-1 when none), and the last row with a
    // cell or ROW record in columns first..last (-1 when none).
    int32_t LastColumnInRows(int32_t first, int32_t last) const;
    int32_t LastRowInColumns(int32_t first, int32_t last) const;

    // ---- binary save ----
    // Every row from row on (up to lastRow) that has cells but no ROW record gets a default one.
    void EnsureRowRecordsFrom(int32_t row, int32_t lastRow = INT32_MAX);
    // The range DIMENSIONS gives: from the first row with a ROW record to the last row; columns
    // over the cells of rows with ROW records, widened by the formatted columns and by extra
    // ranges (notes, merged cells). spans, when given, receives for each block of 16 rows the
    // first column and last column + 1 of the block's cells (0, 0 for a block without cells).
    TXlsCellRange CalcDimensions(std::vector<std::pair<int32_t, int32_t>>* spans,
                                 std::span<const TXlsCellRange> extra = {}) const;
    // DIMENSIONS, then the rows in blocks of 32: the block's ROW records, each with the column
    // span of its block of 16 rows, then the block's cells (runs packed as MULRK and MULBLANK).
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, std::span<const TXlsCellRange> extra = {}) const;
    int64_t TotalSize() const;
    // Releases every cell and drops every row.
    void Clear() noexcept;

private:
    TCellAndRowRecordList& RowForWrite(int32_t row);
    // keepFormulas: true when a formula stands at the cell's column and took its value.
    bool MergeIntoFormula(TCellAndRowRecordList& entry, const TCell& cell);
    void AddCellSlow(TCell cell, int32_t row, bool keepFormulas);
    // The formula at a cell for the array and table look-ups: adapter errors 37, 38 and 40.
    TFormulaRecord& FormulaForLookup(int32_t row, int32_t column) const;
    static void CheckRow(int32_t row);
    // What PeekDisplayValue gives for a slot that holds a record (or nothing).
    static TDisplayPeek PeekRecordValue(const TCell& cell) noexcept;
    [[noreturn, gnu::noinline, gnu::cold]] static void RaiseOutsideGrid(int32_t row, int32_t column);
    static void CheckColumn(int32_t column);
    bool IsDefaultRowRecord(const TRowRecord& r, int32_t defaultHeight, bool defaultHidden) const;
    // The format a new cell of the row takes: the row's when it is formatted, else the column's.
    int32_t DefaultXF(int32_t row, int32_t column) const;
    // Stores record (or, when null, removes the cell) with the placement rules of SetCellValue.
    void PlaceRecord(int32_t row, int32_t column, int32_t xf, TRecordPtr<TBaseRowColRecord> record,
                     bool blankWhenEmpty);
    TSSTEntry* AddSharedString(const TRichString& text);

    IValueWorkbook* FFile;
    TColInfoList* FColInfo;
    TWorkbookGlobals* FGlobals;
    IFormulaWorkbook* FFormulaWorkbook = nullptr;
    TFormulaReadOptions FFormulaReadOptions;
    // Before the rows: the rows unlink their formulas from it while they are destroyed.
    std::unique_ptr<TFormulaCache> FFormulaCache;
    TSlabAllocator FRowRecordSlab{sizeof(TRowRecord)};
    TRowTable FRows;
    int32_t FLastRow = -1;
    int32_t FDefaultRowHeight = 255;
    int32_t FDefaultRowOptions = 1;
};

} // namespace tabulo
