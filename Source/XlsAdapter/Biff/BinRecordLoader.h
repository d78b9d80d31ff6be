#pragma once
// The binary record loaders' common part: the record dispatcher that attaches each record to the
// model, and the index of the sheet being loaded.
#include <memory>

#include "Source/XlsAdapter/Biff/RecordDispatcher.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"

namespace tabulo {

class IValueWorkbook;

class TBinRecordLoader : public TBaseRecordLoader {
public:
    TBinRecordLoader(TWorkbookGlobals& globals, TSST& sst, IValueWorkbook* file,
                     std::unique_ptr<TEncryptionData> encryption, TNameRecordList* names,
                     TFunctionCache* functionCache, TFormatRecordList* formats, TVirtualReader* virtualReader);
    ~TBinRecordLoader() override;

    TRecordDispatcher& Dispatcher() { return *FDispatcher; }
    TWorkbookGlobals& Globals() const { return FGlobals; }

    void SetWorkbookLoader(TWorkbookLoader* workbookLoader) override;
    void BeginSection(TBaseSection* section) override;
    void EndSection() override;
    void EndSheet() override;

private:
    TWorkbookGlobals& FGlobals;
    std::unique_ptr<TRecordDispatcher> FDispatcher;
};

} // namespace tabulo
