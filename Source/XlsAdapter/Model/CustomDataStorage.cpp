/*
 * Builds the two kinds of property part, text with a name or bytes with a name and content type,
 * and gives range-checked access to the storages a list owns. Each factory leaves the other kind's
 * fields empty.
 */
#include "Source/XlsAdapter/Model/CustomDataStorage.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

std::unique_ptr<TCustomDataStorageProp> TCustomDataStorageProp::Create(std::u16string name, std::u16string xml) {
    auto p = std::make_unique<TCustomDataStorageProp>();
    p->Name = std::move(name);
    p->Xml = std::move(xml);
    return p;
}

std::unique_ptr<TCustomDataStorageProp> TCustomDataStorageProp::CreateData(std::u16string name,
                                                                           std::u16string contentType,
                                                                           std::vector<uint8_t> data) {
    auto p = std::make_unique<TCustomDataStorageProp>();
    p->Name = std::move(name);
    p->ContentType = std::move(contentType);
    p->Data = std::move(data);
    return p;
}

const TCustomDataStorage& TCustomDataStorageList::Items(int32_t index) const {
    if (index < 0 || index >= Count()) throw ERangeError();
    return *FItems[size_t(index)];
}

void TCustomDataStorageList::Delete(int32_t index) {
    if (index < 0 || index >= Count()) throw ERangeError();
    // Erasing the owning pointer destroys the storage together with its Props, so references to it
    // end here; later storages move down one index.
    FItems.erase(FItems.begin() + index);
}

} // namespace tabulo
