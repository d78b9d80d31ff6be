// New workbooks from the built-in empty templates, and empty sheets inserted into a workbook.
#include <utility>

#include "Platform/Resources/Resources.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"

namespace tabulo {

namespace {

const char16_t* TemplateEntry(TExcelFileFormat version) {
    switch (version) {
    case TExcelFileFormat::v2007: return u"EmptyWorkbook2007.xls";
    case TExcelFileFormat::v2010: return u"EmptyWorkbook2010.xls";
    case TExcelFileFormat::v2013: return u"EmptyWorkbook2013.xls";
    case TExcelFileFormat::v2016: return u"EmptyWorkbook2016.xls";
    case TExcelFileFormat::v2019: return u"EmptyWorkbook2019.xls";
    default: return u"EmptyWorkbook.xls";
    }
}

} // namespace

void TXlsFile::NewFile(int32_t sheetCount, TExcelFileFormat version) {
    CheckRange(sheetCount, 1, 65531, 3 /* "SheetCount" */);
    // Checked before the template replaces the workbook: a file of more sheets could not be edited.
    CheckSheetCount(sheetCount);
    TZippyReader zip;
    zip.Open(OpenEmbeddedResource(u"EmptyFiles_zip"));
    std::unique_ptr<TStream> entry = zip.OpenEntry(TemplateEntry(version));
    TMemoryStream workbook(StreamReadToEnd(*entry));
    {
        // The template is no workbook the application reads: no events for it.
        struct TNotVirtual {
            bool& Mode;
            const bool Was;
            ~TNotVirtual() { Mode = Was; }
        } notVirtual{VirtualMode, std::exchange(VirtualMode, false)};
        LoadStream(workbook, TWorkbookFileFormat::Xls);
    }
    FActiveFileName.clear();
    if (sheetCount > 1) InsertSheets(0, 2, sheetCount - 1);
}

void TXlsFile::InsertSheets(int32_t copyFrom, int32_t insertBefore, int32_t count) {
    CheckFileOpen();
    const int32_t sheets = SheetCount();
    CheckRange(copyFrom, 0, sheets, 1 /* "SheetFrom" */);
    CheckRange(insertBefore, 1, int64_t(sheets) + 1, 2 /* "SheetDest" */);
    // Every sheet asked for is refused when they would pass the cap, before the first is made;
    // the range check below then only meets counts below 1.
    if (count > 0) CheckSheetCount(int64_t(sheets) + count);
    CheckRange(count, 1, 65531 - int64_t(sheets), 3 /* "SheetCount" */);
    FNeedsRecalc = true;
    if (copyFrom != 0) {
        // Each copy is checked before it is made; the first refusal leaves the earlier copies.
        for (int32_t i = 0; i < count; ++i) {
            const int32_t source = copyFrom - 1 + (copyFrom >= insertBefore ? i : 0);
            FWorkbook->CopySheet(source, insertBefore - 1 + i);
        }
    } else {
        FWorkbook->InsertEmptySheets(insertBefore - 1, count);
    }
    TSheetList& list = FWorkbook->Sheets();
    for (int32_t i = insertBefore - 1; i < insertBefore - 1 + count; ++i)
        if (TSheet* sheet = list[i]; sheet && sheet->Cells) sheet->Cells->SetFormulaWorkbook(this);
    // The active index is set again, so that the active section follows the moved list.
    SetActiveSheet(FActiveSheet);
}

} // namespace tabulo
