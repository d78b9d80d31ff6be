// Deleting sheets and defined names through the workbook file.
#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

void TXlsFile::DeleteSheets(int32_t sheet, int32_t count) {
    CheckFileOpen();
    const int32_t sheets = SheetCount();
    if (sheet < 1 || sheet > sheets) XlsMessages::RaiseError(TXlsErr::InvalidSheetNumber, {sheet, 1, sheets});
    if (count <= 0) return;
    // The macro project may be known to the file only (its storage beside the workbook stream).
    if (FHasMacros) XlsMessages::RaiseError(TXlsErr::CantDeleteSheetsWithMacros);
    FNeedsRecalc = true;
    FWorkbook->DeleteSheets(sheet - 1, count);
    SetActiveSheet(FWorkbook->GetActiveSheet() + 1);
}

void TXlsFile::DeleteNamedRange(int32_t index) {
    CheckWorkbookLoaded();
    FWorkbook->DeleteName(index - 1);
    FNeedsRecalc = true;
}

std::vector<bool> TXlsFile::GetDeletedNamedRanges() {
    CheckWorkbookLoaded();
    std::vector<bool> deleted = FWorkbook->NamesInUse();
    deleted.flip();
    return deleted;
}

// The library has no calculation engine of its own: the results a formula cell keeps are those
// the file brought (or a caller stored), and a recalculation asked for changes none of them.
void TXlsFile::ConvertFormulasToValues(bool onlyCrossSheet, bool recalculate) {
    CheckFileOpen();
    if (recalculate) FNeedsRecalc = true;
    FWorkbook->ConvertFormulasToValues(FActiveSheet - 1, onlyCrossSheet);
}

void TXlsFile::DeleteExternalNames(bool recalculate) {
    CheckFileOpen();
    FWorkbook->DeleteExternalNames();
    if (recalculate) FNeedsRecalc = true;
}

} // namespace tabulo
