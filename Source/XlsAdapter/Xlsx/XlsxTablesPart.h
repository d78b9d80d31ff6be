#pragma once
// The tables of a worksheet (its tableParts and their table parts), and what a worksheet part
// relates to after its root: query-table parts and the single-cell XML tables.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tabulo {

class TOpenXmlReader;
class TSheet;
class TWorkbookGlobals;
class IFormulaWorkbook;
class TPendingStructRefList;
class TUnresolvedStructRefs;
class TXlsxTable;
class TTableTotalFormula;

// A column formula of a table, parsed once every table of the workbook is known: its structured
// references then resolve at once, and one that does not leaves the column without the formula
// instead of failing the load.
struct TPendingTableFormula {
    TXlsxTable* Table = nullptr;                  // the sheet's table list owns it
    std::unique_ptr<TTableTotalFormula>* Slot = nullptr; // the column's formula of that kind
    std::u16string Text;
    bool IsArray = false;
    int32_t SheetIndex = 0; // 0-based
    // Of a table that took another name for a clash: the name its formulas were written with.
    std::u16string WrittenTableName;
    // The table part that holds the formula and the line and column of its element, placing what
    // parsing it reports.
    std::u16string Part;
    int64_t Line = -1, Column = -1;
};

struct TXlsxTablesTarget {
    TSheet* Sheet = nullptr;
    TWorkbookGlobals* Globals = nullptr;
    int32_t SheetIndex = 0; // 0-based
    // Parses the column formulas; without one the tables keep none.
    IFormulaWorkbook* Formulas = nullptr;
    // Where the column formulas wait to be parsed (ParseTableFormulas).
    std::vector<TPendingTableFormula>* Deferred = nullptr;
    std::u16string FileName;
};

// Parses the waiting column formulas in reading order; each one that does not parse is reported
// to the trace (its text, table and sheet) and left out. Structured references left unresolved are
// added to unresolved, for the caller to report with the rest of the load's.
void ParseTableFormulas(IFormulaWorkbook& workbook, std::vector<TPendingTableFormula>& formulas,
                        const std::u16string& fileName, TUnresolvedStructRefs& unresolved);

// Reads the tableParts element at the reader's position.
void ReadTableParts(TOpenXmlReader& reader, const TXlsxTablesTarget& target);
// With the worksheet part current: its query-table parts and its single-cell tables.
void ReadSheetRelatedTableParts(TOpenXmlReader& reader, const TXlsxTablesTarget& target);

} // namespace tabulo
