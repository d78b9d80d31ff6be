/*
 * Clones a kept element with its text, uri and parent tag, and counts two as equal only when the
 * base comparison, the uri and the parent tag's name and attributes agree.
 */
#include "Source/XlsAdapter/Model/ExtLstRecord.h"

namespace tabulo {

TRecordPtr<TBaseRecord> TWorkbookOrSheetExtLstRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TWorkbookOrSheetExtLstRecord(Xml(), FUri, FParentTag));
}

bool TWorkbookOrSheetExtLstRecord::Equals(const TFutureStorageRecord& other) const {
    return TFutureStorageRecord::Equals(other) && other.GetExtUri() == FUri &&
           other.GetParentTag().RawName == FParentTag.RawName &&
           other.GetParentTag().Attributes == FParentTag.Attributes;
}

} // namespace tabulo
