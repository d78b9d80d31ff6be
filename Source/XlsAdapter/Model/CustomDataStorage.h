#pragma once
// Custom XML data parts and custom data parts of a package, kept as the package holds them (name
// and bytes) with their property parts, so that nothing is lost; the data is read only on request.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Guid.h"

namespace tabulo {

// A property part of a storage: its root element as text (custom XML parts), or its bytes and
// content type (custom data parts).
struct TCustomDataStorageProp {
    std::u16string Xml;
    std::u16string Name;
    std::vector<uint8_t> Data;
    std::u16string ContentType;

    static std::unique_ptr<TCustomDataStorageProp> Create(std::u16string name, std::u16string xml);
    static std::unique_ptr<TCustomDataStorageProp> CreateData(std::u16string name, std::u16string contentType,
                                                              std::vector<uint8_t> data);
};

struct TCustomDataStorage {
    TCustomDataStorage(std::u16string name, std::vector<uint8_t> data) : Data(std::move(data)), Name(std::move(name)) {}

    // As stored in the package.
    std::vector<uint8_t> Data;
    // The part's name in the package; empty for a part added through the workbook interface.
    std::u16string Name;
    // In the order of the part's relationships.
    std::vector<std::unique_ptr<TCustomDataStorageProp>> Props;
};

class TCustomDataStorageList {
public:
    void Clear() { FItems.clear(); }
    TCustomDataStorage& Add(std::unique_ptr<TCustomDataStorage> storage) {
        FItems.push_back(std::move(storage));
        return *FItems.back();
    }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // 0-based; ERangeError outside the list.
    const TCustomDataStorage& Items(int32_t index) const;
    void Delete(int32_t index);

private:
    std::vector<std::unique_ptr<TCustomDataStorage>> FItems;
};

// A custom XML part as the workbook interface gives it.
struct TCustomXmlPart {
    TGuid ItemID;
    std::u16string Xml;
    std::vector<std::u16string> SchemaRefs;
};

} // namespace tabulo
