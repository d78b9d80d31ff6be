// Workbook file properties that read one value of the model.
#include "Source/XlsAdapter/Model/BofRecord.h"
#include "Source/XlsAdapter/Model/MergedCells.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

TExcelFileFormat TXlsFile::BiffVersion() {
    CheckWorkbookLoaded();
    // The last-saved version byte sits at offset 13 of a BIFF8 globals BOF. The BOF of the older
    // generations is shorter and has none (the model holds a BIFF8 BOF made up for it), and a
    // workbook that kept no BOF was saved by nothing newer either.
    const TBOFRecord* bof = Globals().GetBOF();
    if (!bof || (FBiffGeneration > 0 && FBiffGeneration < 8)) return TExcelFileFormat::v2003;
    return static_cast<TExcelFileFormat>(bof->GetBofFileVersion());
}

int32_t TXlsFile::FirstSheetVisible() {
    CheckWorkbookLoaded();
    return Globals().GetFirstVisibleTab() + 1;
}

TGuid TXlsFile::SheetGuid() { return ActiveSection().SheetId; }

int32_t TXlsFile::SheetVisible() {
    CheckFileOpen();
    return GetSheetVisibility(FActiveSheet);
}

void TXlsFile::SetSheetVisible(int32_t value) {
    CheckFileOpen();
    const TXlsSheetVisible visible = value == SheetHidden       ? SheetHidden
                                     : value == SheetVeryHidden ? SheetVeryHidden
                                                                : TXlsSheetVisible::SheetVisible;
    Globals().SetSheetVisible(FActiveSheet - 1, visible);
}

int32_t TXlsFile::SheetKindCode() { return ActiveSection().IsChart() ? 1 : 0; }

int32_t TXlsFile::CellMergedCount() {
    const TSheet& sheet = ActiveSection();
    return sheet.MergedCells.IfCreated() ? sheet.MergedCells.IfCreated()->Count() : 0;
}

int32_t TXlsFile::HyperLinkCount() {
    const TSheet& sheet = ActiveSection();
    return sheet.HyperLinks.IfCreated() ? sheet.HyperLinks.IfCreated()->Count() : 0;
}

} // namespace tabulo
