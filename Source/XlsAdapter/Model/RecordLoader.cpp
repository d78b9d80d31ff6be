/*
 * Holds the parts of loading that need no record framing: the session's XF map, the workbook
 * tables a loader refers to, and default operations that raise errors unless a derived loader
 * overrides them.
 */
#include "Source/XlsAdapter/Model/RecordLoader.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/BofRecord.h"
#include "Source/XlsAdapter/Model/XFList.h"

namespace tabulo {

TBinaryLoadSession::TBinaryLoadSession() = default;

// Defined here because the header only forward-declares TBiff8XFMap, and unique_ptr needs the
// complete type to delete it.
TBinaryLoadSession::~TBinaryLoadSession() = default;

// While a map exists, the lists passed are ignored; DropXFMap must come first to map others.
TBiff8XFMap& TBinaryLoadSession::EnsureXFMap(TXFRecordList& styleXFs, TXFRecordList& cellXFs) {
    if (!FXFMap) FXFMap = std::make_unique<TBiff8XFMap>(styleXFs, cellXFs);
    return *FXFMap;
}

// References from EnsureXFMap dangle after this.
void TBinaryLoadSession::DropXFMap() { FXFMap.reset(); }

// A null encryption becomes a default-constructed one, so EncryptionData() starts out non-null.
TBaseRecordLoader::TBaseRecordLoader(TSST& sst, IValueWorkbook* file, std::unique_ptr<TEncryptionData> encryption,
                                     TNameRecordList* names, TFunctionCache* functionCache,
                                     TFormatRecordList* formats, TVirtualReader* virtualReader)
    : FSST(sst),
      FFile(file),
      FEncryption(encryption ? std::move(encryption) : std::make_unique<TEncryptionData>()),
      FNames(names),
      FFunctionCache(functionCache),
      FFormats(formats),
      FVirtualReader(virtualReader) {}

TBaseRecordLoader::~TBaseRecordLoader() = default;

void TBaseRecordLoader::RaiseNoSectionAt(int32_t) { XlsMessages::RaiseInvalidRecords(); }

TRecordPtr<TBaseRecord> TBaseRecordLoader::ReadCellRecord(TRCX*) {
    XlsMessages::RaiseError(TXlsErr::InternalError);
}

} // namespace tabulo
