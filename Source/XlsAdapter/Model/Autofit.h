#pragma once
// Fitting rows and columns to their content: the cell storage's walk over the rows or columns to
// fit, the per-row adjustment settings, and the spreading of what merged cells need over their
// rows or columns.
#include <cstdint>

#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"

namespace tabulo {

class IRowColSize;
class TCellList;
class TColInfoList;

// How the extra height (width) a merged cell needs is given to its rows (columns).
enum TAutofitMerged : int32_t {
    amNone = 0,          // merged cells are not fitted
    amOnLastCell = 1,    // the last row (column) of the block
    amOnLastCellMinus1 = 2,
    amOnLastCellMinus2 = 3,
    amOnLastCellMinus3 = 4,
    amOnLastCellMinus4 = 5,
    amOnFirstCell = 6,
    amOnFirstCellPlus1 = 7,
    amOnFirstCellPlus2 = 8,
    amOnFirstCellPlus3 = 9,
    amOnFirstCellPlus4 = 10,
    amBalanced = 11,     // every row (column) alike, the last one taking the remainder
};

// The settings of one fitting call.
struct TAutofitSettings {
    int32_t MergedMode = amNone;
    int32_t Maximum = 0;   // 0: none; negative: the row's (column's) current size
    int32_t Minimum = 0;   // negative: the current size
    int32_t Added = 0;     // added after the factor
    double Factor = 1;     // the measured size is scaled by it when >= 0 and not 1
    bool OnlyMarked = false;
    bool KeepAutomatic = false; // rows: leave the custom-height bit as it is
    bool AllRows = true;        // rows: also those whose height was set by hand
    bool IgnoreStrings = false; // columns: cells holding strings do not count
};

// What fitting asks of the workbook file. Rows and columns are 1-based.
class IAutofitWorkbook {
public:
    // The text the cell displays (formulas by their cached results); empty for an empty cell. With
    // isString, whether the cell holds a string.
    virtual TRichString AutofitCellText(int32_t row, int32_t col, bool* isString) = 0;
    virtual TTbuFormat GetFormat(int32_t xf) = 0;
    // The merged block holding the cell (1-based, inclusive), or the cell itself.
    virtual bool GetCellMergedRange(int32_t row, int32_t col, int32_t& top, int32_t& left, int32_t& bottom,
                                    int32_t& right) = 0;
    virtual IRowColSize& AutofitSizes() = 0;
    // Sets a column's width without moving drawing objects (they are re-anchored once at the end).
    virtual void SetColWidthDirect(int32_t col, int32_t width) = 0;
    // Whether the cell shows a filter drop-down (the header of an autofilter or of a table with
    // one), which takes room beside the text.
    virtual bool AutofitHasFilterButton(int32_t row, int32_t col) {
        (void)row;
        (void)col;
        return false;
    }

protected:
    ~IAutofitWorkbook() = default;
};

// Fits rows firstRow..lastRow (0-based) over the cells in columns firstCol.. lastCol (lastCol < 0:
// every column). Rows without a ROW record are not fitted.
void AutofitRows(TCellList& cells, IAutofitWorkbook& file, int32_t firstRow, int32_t lastRow, int32_t firstCol,
                 int32_t lastCol, const TAutofitSettings& settings);
// Fits columns firstCol..lastCol (0-based) over the rows firstRow..lastRow (lastRow <= 0 or beyond
// the sheet: to the last row). The columns' own marks and settings come from columnSettings (none
// when null: with "only marked" nothing is fitted then).
void AutofitColumns(TCellList& cells, IAutofitWorkbook& file, int32_t firstCol, int32_t lastCol, int32_t firstRow,
                    int32_t lastRow, const TAutofitSettings& settings, const TColInfoList* columnSettings = nullptr);

// The adjustment settings of one row, kept in its ROW record: which = true sets the merged-cell
// mark, false the autofit mark, to value; the numbers replace the call's when fitting only marked
// rows (factor when > 0, the others when not 0). Nothing for a row without ROW record.
void SetRowAutofitOptions(TCellList& cells, int32_t row, bool value, bool which, int32_t maximum, int32_t minimum,
                          int32_t added, double factor);
// The autofit mark of a row (false without ROW record).
bool GetRowAutofitMark(const TCellList& cells, int32_t row);
// Either mark.
bool IsRowAutofitMarked(const TCellList& cells, int32_t row);

// The size a measured height or width becomes under the settings: factor (rounded half to
// even), added amount, maximum, minimum (a negative bound is the current size), then the limit.
int32_t AdjustAutofitSize(double measured, const TAutofitSettings& settings, int32_t current, int32_t limit);

// The shares of extra size a merged block over count rows (columns) gives each of them; core error
// 0 for a mode outside 1..11.
void DistributeAutofitExtra(int32_t mode, int32_t extra, int32_t count, int32_t* shares);

} // namespace tabulo
