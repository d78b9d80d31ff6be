#include "Source/XlsAdapter/Features/PivotTables.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

const TCacheSourceRecord* TXlsxPivotCache::Source() const {
    for (const auto& r : Records)
        if (auto* s = dynamic_cast<const TCacheSourceRecord*>(r.get())) return s;
    return nullptr;
}

const TXlsxPivotLocationRecord* TXlsxPivotTable::Location() const {
    for (const auto& r : Records)
        if (auto* l = dynamic_cast<const TXlsxPivotLocationRecord*>(r.get())) return l;
    return nullptr;
}

std::u16string TXlsxPivotTable::Name() const {
    for (const auto& a : Attributes)
        if (a.LocalName == u"name" && a.NamespaceUri.empty()) return a.Value;
    return {};
}

void TXlsxPivotCacheList::Add(std::unique_ptr<TXlsxPivotCache> cache) {
    FById.insert_or_assign(cache->CacheId, cache.get());
    FItems.push_back(std::move(cache));
}

TXlsxPivotCache* TXlsxPivotCacheList::FindById(int64_t id) const {
    auto it = FById.find(id);
    return it == FById.end() ? nullptr : it->second;
}

const TXlsxPivotCache& TXlsxPivotCacheList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

TXlsxPivotTable& TXlsxPivotTableList::AddNew() {
    FItems.push_back(std::make_unique<TXlsxPivotTable>());
    return *FItems.back();
}

const TXlsxPivotTable& TXlsxPivotTableList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

} // namespace tabulo
