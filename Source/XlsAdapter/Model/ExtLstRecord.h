#pragma once
// An ext element of a workbook's or a sheet's extLst that no loader reads, kept with its uri so
// that a writer can put it back where it was.
#include <string>

#include "Source/XlsAdapter/Model/UnknownXml.h"

namespace tabulo {

class TWorkbookOrSheetExtLstRecord : public TFutureStorageRecord {
public:
    // A child of extLst that is not an ext element has an empty uri.
    TWorkbookOrSheetExtLstRecord(std::u16string xml, std::u16string uri, TParentTag parentTag = {})
        : TFutureStorageRecord(std::move(xml)), FParentTag(std::move(parentTag)), FUri(std::move(uri)) {}

    TRecordPtr<TBaseRecord> ShallowClone() const override;
    TParentTag GetParentTag() const override { return FParentTag; }
    std::u16string GetExtUri() const override { return FUri; }
    bool Equals(const TFutureStorageRecord& other) const override;

private:
    TParentTag FParentTag;
    std::u16string FUri;
};

} // namespace tabulo
