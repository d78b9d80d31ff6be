/*
 * Copies an old-format cell note, and raises an error when asked to save one.
 */
#include "Source/XlsAdapter/Biff/Biff5NoteRecord.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

TRecordPtr<TBaseRecord> TBiff5NoteRecord::ShallowClone() const {
    auto copy = MakeRecord<TBiff5NoteRecord>(Row, Col, Text);
    // The constructor takes no author, so it is copied separately.
    copy->Author = Author;
    return copy;
}

void TBiff5NoteRecord::SaveToStream(IDataStream&, const TSaveData&, int32_t) const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

} // namespace tabulo
