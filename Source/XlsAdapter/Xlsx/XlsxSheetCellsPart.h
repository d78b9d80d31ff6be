#pragma once
// The cell table (sheetData) of an xlsx worksheet part: rows and cells into a sheet's cell list.
// This is the hot path of loading a package: attributes and values are read as UTF-8 views,
// numbers parsed with from_chars, shared strings referred to by their table entry, so a number or
// a shared-string cell costs no allocation.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Model/CellSlot.h"

namespace tabulo {

class TOpenXmlReader;
class TCellList;
class TSST;
class IValueWorkbook;

enum class TXlsxFormulaKind : int32_t { Normal, Array, DataTable, Shared };

// One f element, as the cell reader hands it on.
struct TXlsxFormulaCell {
    int32_t Row = 0;
    int32_t Column = 0;
    int32_t XF = 0;
    TXlsxFormulaKind Kind = TXlsxFormulaKind::Normal;
    // The formula without a leading "="; empty for the followers of a shared formula.
    std::u16string Text;
    // si of a shared formula, -1 otherwise.
    int32_t SharedIndex = -1;
    // The 0-based range of an array or data-table formula, checked against the sheet's limits.
    TXlsCellRange Range = TXlsCellRange::Null();
    bool CalculateAlways = false;
    bool ArrayCalculateAlways = false;
    bool AssignsToName = false;
    // Data tables: the option flags and the 0-based input cells.
    bool RowInput = false, TwoDimensional = false, DeletedInput1 = false, DeletedInput2 = false;
    int32_t Input1Row = 0, Input1Column = 0, Input2Row = 0, Input2Column = 0;
};

// Turns formulas into cell records. The cell reader owns no formula model: without a builder (or
// when it gives null) a formula cell keeps its cached result as a plain value.
class IXlsxFormulaBuilder {
public:
    virtual ~IXlsxFormulaBuilder() = default;
    // A sheetData starts or ends: shared formula masters live from one to the other.
    virtual void BeginSheetData() {}
    virtual void EndSheetData() {}
    // The record of a formula cell with its cached result; null to keep the value alone. A
    // formula that cannot be used is the builder's to report; it gives null then.
    virtual TRecordPtr<TBaseRowColRecord> CreateFormula(const TXlsxFormulaCell& formula, const TCellValue& cached) = 0;
    // After the master of an array or data table has been stored: the other cells of its range get
    // their follower formulas (the range lies inside the sheet).
    virtual void FillRange(TCellList& cells, const TXlsxFormulaCell& master) {}
};

struct TXlsxSheetCellTarget {
    TCellList* Cells = nullptr;
    // Null: a shared-string cell is a damaged file (adapter error 4).
    TSST* SST = nullptr;
    IValueWorkbook* File = nullptr;
    IXlsxFormulaBuilder* Formulas = nullptr;
    bool Dates1904 = false;
    // XF numbers at or above it are read as 0 (no format can be found for them); -1 leaves them.
    int32_t CellXFCount = -1;
    // Rows without ht get it (twips).
    int32_t DefaultRowHeight = 255;
    // Members of array and data-table ranges filled per sheet at most; a larger (legal but huge)
    // range keeps its master only, so a small file cannot make the reader allocate without end.
    int64_t MaxFilledRangeCells = 1 << 20;
};

// Reads the current sheetData element; the reader is left after its end tag.
void ReadSheetData(TOpenXmlReader& reader, const TXlsxSheetCellTarget& target);

// The number of a plain decimal text ("-12", "2829.07": an optional "-", digits, an optional
// point with digits) when it is had exactly without the general conversion: at most 19 digits
// making an integer of at most 2^53, at most 22 after the point. False for anything else, which
// the general conversion then reads.
bool TryParsePlainDecimal(std::string_view text, double& value);

// The slot a number cell with this value text is stored in: the number as TCell::CreateNumber
// keeps it, whichever reading the text takes. Padded: the eight bytes after the text are
// readable, so the digits may be read a word at a time. EConvertError for text that is no number.
TCell XlsxNumberSlot(std::string_view text, int32_t column, int32_t xf, bool padded);

// The 0-based column of the letters that start a cell reference ("$" allowed, case ignored);
// -1 when there are none or they name a column past the sheet.
int32_t XlsxColumnFromReference(std::string_view reference);
// The 0-based column of a whole cell reference ("$" allowed before the letters and before the row,
// case ignored); -1 when it is no reference: no letters or digits, something else among them, a
// column past the sheet, or a row of 0 or past the sheet.
int32_t XlsxCellReferenceColumn(std::string_view reference);

} // namespace tabulo
