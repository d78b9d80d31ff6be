/*
 * Keeps uninterpreted XML texts in an ordered list that can be appended to, copied and compared.
 * The list is created by the first real record, so a null storage stands for nothing kept.
 */
#include "Source/XlsAdapter/Model/UnknownXml.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

TRecordPtr<TBaseRecord> TFutureStorageRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TFutureStorageRecord(FXml));
}

void TFutureStorage::Add(std::unique_ptr<TFutureStorage>& storage, TRecordPtr<TFutureStorageRecord> record) {
    if (!record) return;
    if (!storage) storage = std::make_unique<TFutureStorage>();
    storage->FItems.push_back(std::move(record));
}

std::unique_ptr<TFutureStorage> TFutureStorage::Clone(const TFutureStorage* storage) {
    if (!storage) return nullptr;
    auto copy = std::make_unique<TFutureStorage>();
    copy->FItems.reserve(storage->FItems.size());
    // Records are cloned one by one in order, so the copy shares no list with the source; the cast
    // restores the type that the base Clone drops.
    for (const auto& r : storage->FItems)
        copy->FItems.push_back(StaticRecordCast<TFutureStorageRecord>(TBaseRecord::Clone(r.get(), nullptr)));
    return copy;
}

const TFutureStorageRecord& TFutureStorage::Items(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

bool TFutureStorage::Equals(const TTabuloObject* other) const {
    // A null or differently typed object fails the cast and compares unequal. Order matters below,
    // too.
    const auto* o = dynamic_cast<const TFutureStorage*>(other);
    if (!o || o->Count() != Count()) return false;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (!FItems[i]->Equals(*o->FItems[i])) return false;
    return true;
}

} // namespace tabulo
