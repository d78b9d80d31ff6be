#include "Source/XlsAdapter/Model/XFList.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

int32_t TPatternList::AddOrReference(const TTbuFillPattern& value) {
    if (value.Pattern == fpGradient && !value.Gradient) XlsMessages::RaiseError(86);
    return TRefCountedValueList::AddOrReference(value);
}

int32_t TPatternList::Replace(int32_t i, const TTbuFillPattern& value) {
    if (value.Pattern == fpGradient && !value.Gradient) XlsMessages::RaiseError(86);
    return TRefCountedValueList::Replace(i, value);
}

void TPatternList::EnsureDefaults() {
    if (Count() == 0) Add(TTbuFillPattern::InitNone());
    if (Count() <= 1) {
        TTbuFillPattern gray = TTbuFillPattern::InitNone();
        gray.Pattern = 18;
        Add(gray);
    }
}

const TXFRecordEqualityComparer& TXFRecordEqualityComparer::Instance() {
    static const TXFRecordEqualityComparer instance;
    return instance;
}

TXFRecordList::TXFRecordList() : FCache(&TXFRecordEqualityComparer::Instance()) {}
TXFRecordList::~TXFRecordList() { FCache.Clear(); }

int32_t TXFRecordList::TryFind(const TXFRecord& xf) const {
    const TXFRecord* key = &xf;
    const int32_t* i = FCache.Find(key);
    return i ? *i : -1;
}

void TXFRecordList::Unmap(const TXFRecord* xf, int32_t index, bool deleting) {
    const int32_t* mapped = FCache.Find(xf);
    if (mapped == nullptr || *mapped != index) return;
    FCache.Remove(xf);
    // Another equal XF takes the entry: the last one, as a rebuild in list order would give.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (i == index) continue;
        const TXFRecord* other = GetItem(i);
        if (other != nullptr && other->Equals(*xf)) {
            FCache.Add(other, deleting && i > index ? i - 1 : i);
            return;
        }
    }
}

void TXFRecordList::OnAdd(TXFRecord* record, int32_t index) {
    if (record == nullptr) return;
    if (index < Count() - 1) {
        // Inserted inside: every later XF moved up by one.
        FCache.Clear();
        for (int32_t i = 0; i < Count(); ++i)
            if (const TXFRecord* xf = GetItem(i)) FCache.AddOrSetValue(xf, i);
        return;
    }
    FCache.AddOrSetValue(record, index);
}

void TXFRecordList::OnDelete(TXFRecord* record, int32_t index) {
    if (FCache.Count() == 0) return;
    const bool last = index == Count() - 1;
    if (record != nullptr) Unmap(record, index, true);
    if (last) return;
    // Later XFs move down by one: rebuild the positions of every entry but the leaving one.
    FCache.Clear();
    for (int32_t i = 0; i < Count(); ++i) {
        if (i == index) continue;
        if (const TXFRecord* xf = GetItem(i)) FCache.AddOrSetValue(xf, i > index ? i - 1 : i);
    }
}

void TXFRecordList::Clear() {
    FCache.Clear();
    TBaseRecordList::Clear();
}

void TXFRecordList::UpdateChangedStyleInCellXF(int32_t styleXF, const TXFRecord& style, bool deleted) {
    for (int32_t i = Count() - 1; i >= 0; --i) {
        const TXFRecord* xf = GetItem(i);
        if (xf == nullptr || xf->ParentXF != styleXF) continue;
        ModifyXF(i, [&](TXFRecord& x) {
            if (deleted)
                x.ParentXF = 0;
            else
                x.ApplyParentStyle(style);
        });
    }
}

int64_t TXFRecordList::TotalSize() const { TbuMessages::RaiseError(0); }

void TXFRecordList::SaveToStream(IDataStream&, const TSaveData&, int32_t) const { XlsMessages::RaiseError(0); }

void TBiff8XFMap::AddXF(TRecordPtr<TXFRecord> xf) {
    const bool isStyle = xf->IsStyle;
    TXFRecordList& list = isStyle ? FStyles : FCells;
    FPositions.push_back(TBiff8XFPos{list.Count(), isStyle});
    list.Add(std::move(xf));
}

int32_t TBiff8XFMap::GetXFIndex(int32_t fileXF, bool& isStyle) const {
    isStyle = false;
    if (fileXF < 0 || fileXF >= Count()) return -1;
    const TBiff8XFPos& p = FPositions[static_cast<size_t>(fileXF)];
    isStyle = p.IsStyle;
    return p.Index;
}

int32_t TBiff8XFMap::GetCellXFIndex(int32_t fileXF) const {
    if (fileXF <= 0 || fileXF >= Count()) return 0;
    const TBiff8XFPos& p = FPositions[static_cast<size_t>(fileXF)];
    return p.IsStyle ? 0 : p.Index;
}

int32_t TBiff8XFMap::GetStyleXFIndex(int32_t fileXF) const {
    if (fileXF < 0 || fileXF >= Count()) return 0;
    const TBiff8XFPos& p = FPositions[static_cast<size_t>(fileXF)];
    return p.IsStyle ? p.Index : 0;
}

} // namespace tabulo
