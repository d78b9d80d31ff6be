#include "Source/XlsAdapter/Biff/BinRecordLoader.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

TBinRecordLoader::TBinRecordLoader(TWorkbookGlobals& globals, TSST& sst, IValueWorkbook* file,
                                   std::unique_ptr<TEncryptionData> encryption, TNameRecordList* names,
                                   TFunctionCache* functionCache, TFormatRecordList* formats,
                                   TVirtualReader* virtualReader)
    : TBaseRecordLoader(sst, file, std::move(encryption), names, functionCache, formats, virtualReader),
      FGlobals(globals), FDispatcher(std::make_unique<TRecordDispatcher>(*this, globals)) {}

TBinRecordLoader::~TBinRecordLoader() = default;

void TBinRecordLoader::SetWorkbookLoader(TWorkbookLoader* workbookLoader) {
    FDispatcher->SetWorkbookLoader(workbookLoader);
}

void TBinRecordLoader::BeginSection(TBaseSection* section) { FDispatcher->PushSection(section); }

void TBinRecordLoader::EndSection() { FDispatcher->PopSection(); }

void TBinRecordLoader::EndSheet() {
    FDispatcher->FinishSheetConditionalFormats();
    // The sheet's objects are placed by now: what their formulas could not hold is reported
    // where each object is.
    if (TSheet* sheet = FDispatcher->CurrentSheet())
        if (TDrawing* drawing = sheet->Drawing.IfCreated())
            ReportUnreadObjectFormulas(*drawing, FGlobals.References.Recovery, GetSheetIndex());
}

} // namespace tabulo
