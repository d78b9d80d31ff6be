#pragma once
// Xlsx XML that the loaders do not interpret, kept as text so that a writer can put it back.
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/TabuloObject.h"
#include "Source/XlsAdapter/Model/XlsxRecords.h"

namespace tabulo {

// The tag of an element that keeps extension lists; empty for plain kept XML.
struct TParentTag {
    std::u16string RawName;
    std::u16string Attributes;
    bool IsEmpty() const { return RawName.empty(); }
};

class TFutureStorageRecord : public TXlsxBaseRecord {
public:
    // The text as the loader hands it (it has resolved AlternateContent wrappers already).
    explicit TFutureStorageRecord(std::u16string xml) : FXml(std::move(xml)) {}
    const std::u16string& Xml() const { return FXml; }

    TRecordPtr<TBaseRecord> ShallowClone() const override;
    virtual TParentTag GetParentTag() const { return {}; }
    virtual std::u16string GetExtUri() const { return {}; }
    virtual bool Equals(const TFutureStorageRecord& other) const { return FXml == other.FXml; }

private:
    std::u16string FXml;
};

class TFutureStorage : public TTabuloObject {
public:
    // Nothing for a null record; otherwise creates the storage when there is none and appends.
    static void Add(std::unique_ptr<TFutureStorage>& storage, TRecordPtr<TFutureStorageRecord> record);
    static std::unique_ptr<TFutureStorage> Clone(const TFutureStorage* storage);

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const TFutureStorageRecord& Items(int32_t index) const;
    bool Equals(const TTabuloObject* other) const;

private:
    std::vector<TRecordPtr<TFutureStorageRecord>> FItems;
};

} // namespace tabulo
