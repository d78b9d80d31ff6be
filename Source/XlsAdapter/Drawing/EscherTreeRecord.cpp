/*
 * Implements a drawing record as a thin layer over the root records its loader owns. Copying,
 * saving and sizing each walk those roots in order, while the object count descends into
 * containers and counts client records at the leaves. Saving and sizing both cut by the same
 * record id, so the two have to stay in step.
 */
#include "Source/XlsAdapter/Drawing/EscherTreeRecord.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

int32_t CountClientObjects(const TEscherRecord& r) {
    if (const auto* c = dynamic_cast<const TEscherContainerRecord*>(&r)) {
        int32_t n = 0;
        for (int32_t i = 0; i < c->Children.Count(); ++i) n += CountClientObjects(*c->Children.Get(i));
        return n;
    }
    const auto* client = dynamic_cast<const TEscherClientRecord*>(&r);
    return client && client->ClientData ? 1 : 0;
}

} // namespace

int32_t TEscherTreeRecord::ClientObjectCount() const {
    int32_t n = 0;
    for (const auto& root : Loader.Roots) n += CountClientObjects(*root);
    return n;
}

TRecordPtr<TBaseRecord> TEscherTreeRecord::DoCopyTo(TSheetInfo*) const {
    auto copy = MakeRecord<TEscherTreeRecord>(FRecordId);
    TEscherCopyStamp stamp;
    for (const auto& root : Loader.Roots) {
        // Roots that have not finished loading are left out of the copy; one stamp serves all the
        // others.
        if (!root->IsLoaded()) continue;
        copy->Loader.Roots.push_back(root->CopyTo(0, 0, stamp, nullptr, nullptr));
    }
    return copy;
}

void TEscherTreeRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t) const {
    for (const auto& root : Loader.Roots) SaveEscherTree(writer, saveData, *root, FRecordId, {});
}

int32_t TEscherTreeRecord::TotalSize() const {
    // Summed in 64 bits, so that narrowing to the 32-bit result happens only in AddSizeChecked.
    int64_t total = 0;
    for (const auto& root : Loader.Roots) total += EscherTreeSavedSize(*root, FRecordId, 0);
    return AddSizeChecked(0, total);
}

int32_t TEscherTreeRecord::TotalSizeNoHeaders() const {
    // Headers are part of the cut; callers of the drawing holders use TotalSize.
    return TotalSize();
}

} // namespace tabulo
