#pragma once
// The marks kept while sheets are deleted: which defined names some formula still refers to, and
// how far each remaining name moves up once the names scoped to the deleted sheets are gone.
#include <cstdint>
#include <vector>

namespace tabulo {

class TNameRecordList;
class TReferences;

class TDeletedRanges {
public:
    // Both arrays of count entries, nothing referenced, no shift; names and references are not
    // owned.
    TDeletedRanges(int32_t count, TNameRecordList* names, TReferences* references);

    const int32_t Count;
    TReferences* const References;
    TNameRecordList* const Names;
    // Set by the workbook once the marks are complete.
    bool Ready = false;

    // ERangeError outside 0..Count-1.
    bool IsReferenced(int32_t index) const;
    void MarkReferenced(int32_t index);
    // The name at index is deleted: it and every name after it move up by one more.
    void AddDeletion(int32_t index);
    // How many names up to this one (itself included) have been deleted.
    int32_t GetShift(int32_t index) const;
    bool HasDeletions() const { return Count >= 1 && FShift.back() != 0; }

private:
    void Check(int32_t index) const;
    std::vector<bool> FReferenced;
    std::vector<int32_t> FShift;
};

} // namespace tabulo
