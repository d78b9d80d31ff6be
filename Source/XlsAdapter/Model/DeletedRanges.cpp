/*
 * Keeps, per 0-based index, a referenced flag and a running total of the deletions at or before
 * it.
 */
#include "Source/XlsAdapter/Model/DeletedRanges.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

// A negative count becomes 0, and then every index raises ERangeError.
TDeletedRanges::TDeletedRanges(int32_t count, TNameRecordList* names, TReferences* references)
    : Count(count < 0 ? 0 : count), References(references), Names(names),
      FReferenced(static_cast<size_t>(Count), false), FShift(static_cast<size_t>(Count), 0) {}

void TDeletedRanges::Check(int32_t index) const {
    if (index < 0 || index >= Count) throw ERangeError();
}

bool TDeletedRanges::IsReferenced(int32_t index) const {
    Check(index);
    return FReferenced[static_cast<size_t>(index)];
}

void TDeletedRanges::MarkReferenced(int32_t index) {
    Check(index);
    FReferenced[static_cast<size_t>(index)] = true;
}

void TDeletedRanges::AddDeletion(int32_t index) {
    Check(index);
    // With four entries, deleting 1 and then 2 gives shifts 0, 1, 2, 2; repeating an index counts
    // it again.
    for (size_t j = static_cast<size_t>(index); j < FShift.size(); ++j) ++FShift[j];
}

int32_t TDeletedRanges::GetShift(int32_t index) const {
    Check(index);
    return FShift[static_cast<size_t>(index)];
}

} // namespace tabulo
