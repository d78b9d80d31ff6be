// The formulas that drawing objects and charts hold (series, labels, titles, linked cells, input
// ranges) following edits of a sheet, as cell formulas do.
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"

namespace tabulo {

void TWorkbook::InsertInObjectFormulas(int32_t sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    ForEachObjectFormulaScope(sheet, [&](TSheet& section, const TShiftScope& scope) {
        InsertInSheetObjectFormulas(section, range, rowCount, colCount, scope);
    });
}

void TWorkbook::MoveInObjectFormulas(int32_t sheet, const TXlsCellRange& block, int32_t destRow, int32_t destCol) {
    ForEachObjectFormulaScope(sheet, [&](TSheet& section, const TShiftScope& scope) {
        MoveInSheetObjectFormulas(section, block, destRow, destCol, scope);
    });
}

} // namespace tabulo
