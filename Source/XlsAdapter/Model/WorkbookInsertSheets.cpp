// New empty worksheets inserted among the sheets of a workbook.
#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetDirectory.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Window.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

void TWorkbook::InsertEmptySheets(int32_t position, int32_t count) {
    TWorkbookGlobals& globals = *FGlobals;
    const int32_t sheets = globals.SheetCount();
    if (position < 0 || position > sheets) XlsMessages::RaiseError(TXlsErr::InvalidSheetNumber, {position, 0, sheets});
    if (count <= 0) return;
    // Refused before anything changes; the references and names check their own limits first too.
    CheckSheetCount(int64_t(sheets) + count);
    globals.References.InsertSheets(position, count);
    globals.Names.InsertSheets(position, count);
    const std::u16string base = XlsMessages::FormatMessage(TXlsErr::SheetNameBase, {}, -1);
    TBoundSheetList& directory = globals.SheetDirectory;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t at = position + i;
        directory.InsertSheet(at, 0, base);
        // Tab ids stay one per sheet, or none at all.
        if (directory.TabIds.size() + 1 == static_cast<size_t>(directory.Count()))
            directory.TabIds.insert(directory.TabIds.begin() + at, ++directory.MaxTabId);
        else
            directory.TabIds.clear();
        auto sheet = std::make_unique<TWorkSheet>(&globals, TSheet::NewSheetId());
        sheet->Window->Window2 = TWindow2Record::CreateDefault(false);
        FSheets->Insert(at, std::move(sheet));
    }
}

} // namespace tabulo
