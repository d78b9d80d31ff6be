#pragma once
// Virtual mode: a workbook read without keeping its cells. While a workbook loads in virtual
// mode, every cell a loader stores goes to the reader instead of the cell list; the reader hands
// it to the application's read event and then forgets it. The application chooses which sheets
// are read, in which order, and may stop early. Formulas that other cells of the sheet need to
// give their text (array and table formulas) stay until the sheet is done.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Model/CellRecords.h"
#include "Source/XlsAdapter/Model/CellSlot.h"

namespace tabulo {

class TCellList;
class TFormulaRecord;
class TWorkbookGlobals;

// A cell as the read event hands it over; sheet, row and column 1-based.
struct TVirtualCellValue {
    int32_t Sheet = 0;
    int32_t Row = 0;
    int32_t Col = 0;
    TCellValue Value;
    int32_t XF = 0;
};

struct TVirtualCellStartReadingEventArgs {
    std::vector<std::u16string> SheetNames;
    // The first sheet to read; empty reads none.
    std::u16string SheetToRead;
};

struct TVirtualCellReadEventArgs {
    TVirtualCellValue Cell;
    // The sheet to read after this cell: the current one while the handler leaves it alone, the
    // following one on the last cell of a sheet.
    std::u16string NextSheet;
    std::vector<std::u16string> SheetNames;
    // Set by the handler to leave the current sheet (and go on with NextSheet, when not empty).
    bool StopReading = false;
};

struct TVirtualCellEndReadingEventArgs {};

// What the reader asks of the workbook-file object: to fire its events.
class IVirtualReadEvents {
public:
    virtual ~IVirtualReadEvents() = default;
    virtual void FireStartReading(TVirtualCellStartReadingEventArgs& args) = 0;
    virtual void FireCellRead(TVirtualCellReadEventArgs& args) = 0;
};

// The array and table formulas of the sheet being read, through which the formula text of the
// cells that point at them is made while the cells themselves are not kept.
class TVirtualCellList final : public ICellList {
public:
    TVirtualCellList() = default;
    ~TVirtualCellList() override;
    TVirtualCellList(const TVirtualCellList&) = delete;
    TVirtualCellList& operator=(const TVirtualCellList&) = delete;

    IValueWorkbook* GetFile() const override { return FFile; }
    IFormulaWorkbook* GetFormulaWorkbook() const override { return FFormulaWorkbook; }
    TFormulaReadOptions GetFormulaReadOptions() const override { return FOptions; }
    bool TryGetArrayRecord(int32_t row, int32_t column, TArrayRecord*& record) const override;
    bool TryGetTableRecord(int32_t row, int32_t column, TTableRecord*& record) const override;

    // The workbook formula texts name their sheets, names and books through.
    void SetFormulaWorkbook(IFormulaWorkbook* workbook) noexcept { FFormulaWorkbook = workbook; }
    // Takes the workbook of rich-string fonts from the sheet's own cell list.
    void TakeSettingsFrom(const TCellList& cells);
    // How formula values give their text: the file's options.
    void SetFormulaReadOptions(const TFormulaReadOptions& options) noexcept { FOptions = options; }
    // Keeps the formula (0-based cell) when it has an array or a table part; the list then owns
    // it. False when the formula has neither.
    bool AddArrayOrTable(int32_t row, int32_t column, TFormulaRecord* formula);
    bool Holds(const TFormulaRecord* formula) const noexcept;
    // Frees every kept formula.
    void Clear() noexcept;

private:
    IValueWorkbook* FFile = nullptr;
    IFormulaWorkbook* FFormulaWorkbook = nullptr;
    TFormulaReadOptions FOptions;
    std::map<std::pair<int32_t, int32_t>, TFormulaRecord*> FFormulas;
};

class TVirtualReader {
public:
    // The sheet-choice steps are virtual so that the workbook's loop over the sheets can be driven
    // by a scripted reader of its own.
    // formulaWorkbook: what formula texts name their sheets, names and books through.
    TVirtualReader(IVirtualReadEvents& events, const TWorkbookGlobals& globals, IFormulaWorkbook* formulaWorkbook);
    virtual ~TVirtualReader();
    TVirtualReader(const TVirtualReader&) = delete;
    TVirtualReader& operator=(const TVirtualReader&) = delete;

    // The start event, fired once the globals are read.
    virtual void StartReading();
    // True when the start event named no sheet, or a cell event stopped reading and named no
    // further sheet.
    virtual bool NoSheetToRead() const noexcept { return FFinished; }
    // True when no (further) cell of the current sheet is wanted.
    virtual bool IsFinished() const noexcept { return FFinished || FStop; }
    // The name of the next sheet to read; empty when none is named.
    virtual const std::u16string& NextSheetName() const noexcept {
        return FNextFromArgs ? FArgs.NextSheet : FSheetToRead;
    }
    // Clears the stop flag once a sheet has been chosen.
    virtual void ClearStop() noexcept { FStop = false; }
    // The 1-based number of the sheet whose cells come next.
    void BeginSheet(int32_t sheetNumber) noexcept { FSheet = sheetNumber; }
    // Drops the formulas kept for the sheet read before, and cells a loader placed ahead that
    // never came.
    virtual void ClearSheetFormulas() noexcept;
    // The end of a sheet: cells placed ahead are handed over, then the last cell, with the
    // sheet that follows (1-based number of the sheet just read) as its next sheet.
    virtual void EndSheet(int32_t sheetNumber);

    // A cell a loader stores at a 0-based row, in place of TCellList::AddCell (same meaning of
    // keepFormulas); the reader takes the slot's record.
    void AddCell(const TCellList& cells, const TCell& cell, int32_t row, bool keepFormulas);
    // A cell a loader makes ahead of the cells it reads (the followers of an array formula), to
    // be handed over in its place among them, or to take the value read there.
    void AddCellAhead(const TCellList& cells, TCell cell, int32_t row);
    // The formula of the cell (0-based) of the current sheet could not be read and is left out:
    // the cell is handed over with the value the file stored, as the cell list keeps it.
    void KeepValueOnly(int32_t row, int32_t column);
    // Whether a cell (0-based) of the current sheet handed over so far holds an ARRAY (table false)
    // or TABLE (table true) record that the cells pointing at it find.
    bool HoldsRangeRecord(int32_t row, int32_t column, bool table) const {
        if (table) {
            TTableRecord* record = nullptr;
            return FFormulas.TryGetTableRecord(row, column, record);
        }
        TArrayRecord* record = nullptr;
        return FFormulas.TryGetArrayRecord(row, column, record);
    }

    // While a cell event runs: the cell handed over and the formulas its text is made through.
    const TCell& CurrentCell() const noexcept { return FCurrent; }
    int32_t CurrentRow() const noexcept { return FCurrentRow; }
    const ICellList& CurrentFormulas() const noexcept { return FFormulas; }
    // The file's formula text options for the values handed over.
    void SetFormulaReadOptions(const TFormulaReadOptions& options) noexcept { FFormulas.SetFormulaReadOptions(options); }

private:
    struct TAhead {
        TCell Cell;
        const TCellList* Cells = nullptr;
    };
    void EnsureSheetNames();
    std::u16string SheetNameAt(int32_t index);
    void FlushPending(int32_t sheetIndex);
    void Take(const TCellList& cells, TCell cell, int32_t row);
    // Hands over the cells placed ahead of (row, column), in row and column order.
    void FlushAheadBefore(int32_t row, int32_t column);
    void Release(TCell cell) noexcept;

    IVirtualReadEvents& FEvents;
    const TWorkbookGlobals& FGlobals;
    TVirtualCellReadEventArgs FArgs;
    bool FHasNames = false;
    bool FHasPending = false;
    int32_t FPendingSheet = 0;
    int32_t FPendingRow = 0;
    TCell FPending;
    // The pending cell's record kind (CellKind...) or one of the reader's own kinds for inline
    // numbers: asked once per cell, when it comes.
    uint8_t FPendingKind = 0;
    int32_t FSheet = 0;
    std::u16string FSheetToRead;
    // After a cell event the next sheet is what the handler left in FArgs.NextSheet: read from
    // there instead of being copied after every cell.
    bool FNextFromArgs = false;
    bool FFinished = false;
    bool FStop = false;
    TVirtualCellList FFormulas;
    std::map<std::pair<int32_t, int32_t>, TAhead> FAhead;
    // The cells of the current sheet whose formula is left out (KeepValueOnly), until handed over.
    std::set<std::pair<int32_t, int32_t>> FValueOnly;
    // Formulas whose structured references are completed after the load.
    std::vector<TCell> FKeptToEnd;
    TCell FCurrent;
    int32_t FCurrentRow = -1;
};

} // namespace tabulo
