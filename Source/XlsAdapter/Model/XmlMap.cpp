/*
 * Holds a workbook's XML map data in memory: a selection-namespaces string plus ordered lists of
 * schemas and maps, with value-style copying, comparison and hashing. Callers get an empty
 * container from the factory at the end and fill it by adding an item and writing through the
 * returned reference. Copying the container goes item by item through the items' own assignment,
 * and comparing and hashing also build on the items' versions. Item order counts in both.
 */
#include "Source/XlsAdapter/Model/XmlMap.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"

namespace tabulo {

int32_t TXmlMapSchema::GetHashCode() const { return HashCoder::GetHash(ID, SchemaRef, Namespace, SchemaLanguage, Content); }

int32_t TXmlMapDataBinding::GetHashCode() const {
    return HashCoder::GetHash(DataBindingName, FileBinding, ConnectionID, FileBindingName, DataBindingLoadMode, Content);
}

// Delegates to assignment, so construction and assignment copy the same fields and the new map
// gets a binding object of its own.
TXmlMapMap::TXmlMapMap(const TXmlMapMap& other) { *this = other; }

TXmlMapMap& TXmlMapMap::operator=(const TXmlMapMap& other) {
    if (this == &other) return *this;
    ID = other.ID;
    Name = other.Name;
    RootElement = other.RootElement;
    SchemaID = other.SchemaID;
    ShowImportExportValidationErrors = other.ShowImportExportValidationErrors;
    AutoFit = other.AutoFit;
    Append = other.Append;
    PreserveSortAFLayout = other.PreserveSortAFLayout;
    PreserveFormat = other.PreserveFormat;
    // An existing binding object is reused and overwritten; one is created only when there is
    // none. The target therefore has a binding afterwards even if the source had none.
    if (!DataBinding) DataBinding = std::make_unique<TXmlMapDataBinding>();
    DataBinding->Assign(other.DataBinding.get());
    return *this;
}

bool TXmlMapMap::operator==(const TXmlMapMap& o) const {
    // Stands in for a missing binding, so a map without one equals a map whose binding still has
    // its default values.
    const TXmlMapDataBinding none;
    return ID == o.ID && Name == o.Name && RootElement == o.RootElement && SchemaID == o.SchemaID &&
           ShowImportExportValidationErrors == o.ShowImportExportValidationErrors && AutoFit == o.AutoFit &&
           Append == o.Append && PreserveSortAFLayout == o.PreserveSortAFLayout && PreserveFormat == o.PreserveFormat &&
           (DataBinding ? *DataBinding : none) == (o.DataBinding ? *o.DataBinding : none);
}

int32_t TXmlMapMap::GetHashCode() const {
    return HashCoder::GetHash(ID, Name, RootElement, SchemaID, ShowImportExportValidationErrors, AutoFit, Append,
                              PreserveSortAFLayout, PreserveFormat, DataBinding.get());
}

namespace {

// Items are held by pointer, so a reference from AddSchema or AddMap survives later additions. It
// dangles once its list is cleared, Assign runs or the container is destroyed.
class TXmlMap final : public IXmlMap {
public:
    TXmlMapSchema& AddSchema() override { return *FSchemas.emplace_back(std::make_unique<TXmlMapSchema>()); }
    TXmlMapMap& AddMap() override { return *FMaps.emplace_back(std::make_unique<TXmlMapMap>()); }
    TXmlMapSchema& GetSchema(int32_t index) override { return *At(FSchemas, index); }
    TXmlMapMap& GetMap(int32_t index) override { return *At(FMaps, index); }
    void ClearSchemas() override { FSchemas.clear(); }
    void ClearMaps() override { FMaps.clear(); }
    // Replaces the whole content; a null source leaves the container empty, namespaces included.
    void Assign(const IXmlMap* source) override {
        ClearSchemas();
        ClearMaps();
        if (!source) {
            FSelectionNamespaces.clear();
            return;
        }
        if (source == this) return;
        FSelectionNamespaces = source->GetSelectionNamespaces();
        // The item getters are non-const, so constness is cast away here just to read from the
        // source.
        auto& s = const_cast<IXmlMap&>(*source);
        for (int32_t i = 0; i < s.SchemaCount(); ++i) AddSchema() = s.GetSchema(i);
        for (int32_t i = 0; i < s.MapCount(); ++i) AddMap() = s.GetMap(i);
    }
    std::shared_ptr<IXmlMap> Clone() const override {
        auto copy = std::make_shared<TXmlMap>();
        copy->Assign(this);
        return copy;
    }
    const std::u16string& GetSelectionNamespaces() const override { return FSelectionNamespaces; }
    void SetSelectionNamespaces(std::u16string value) override { FSelectionNamespaces = std::move(value); }
    int32_t SchemaCount() const override { return int32_t(FSchemas.size()); }
    int32_t MapCount() const override { return int32_t(FMaps.size()); }
    // A namespaces string alone is enough to make the container non-empty.
    bool IsEmpty() const override { return FSelectionNamespaces.empty() && FSchemas.empty() && FMaps.empty(); }
    bool Equals(const IXmlMap& other) const override {
        auto& o = const_cast<IXmlMap&>(other);
        // Equal counts must be established first: the loops below use one index for both
        // containers, and GetSchema or GetMap throws when it is out of range.
        if (FSelectionNamespaces != o.GetSelectionNamespaces() || SchemaCount() != o.SchemaCount() ||
            MapCount() != o.MapCount())
            return false;
        for (int32_t i = 0; i < SchemaCount(); ++i)
            if (!(*FSchemas[size_t(i)] == o.GetSchema(i))) return false;
        for (int32_t i = 0; i < MapCount(); ++i)
            if (!(*FMaps[size_t(i)] == o.GetMap(i))) return false;
        return true;
    }
    int32_t GetHashCode() const override {
        int32_t h = HashCoder::HashString(FSelectionNamespaces);
        // Each item's hash is mixed with its 1-based position: the first schema is paired with 1,
        // the second with 2, so swapping two different schemas feeds in different pairs.
        for (size_t i = 0; i < FSchemas.size(); ++i)
            h = HashCoder::Combine(h, HashCoder::GetHash(FSchemas[i]->GetHashCode(), int32_t(i + 1)));
        for (size_t i = 0; i < FMaps.size(); ++i)
            h = HashCoder::Combine(h, HashCoder::GetHash(FMaps[i]->GetHashCode(), int32_t(i + 1)));
        return h;
    }

private:
    template <class T> static T* At(std::vector<std::unique_ptr<T>>& list, int32_t index) {
        // With two items, indexes 0 and 1 are accepted, while -1 and 2 raise ERangeError.
        if (index < 0 || size_t(index) >= list.size()) throw ERangeError();
        return list[size_t(index)].get();
    }
    std::u16string FSelectionNamespaces;
    std::vector<std::unique_ptr<TXmlMapSchema>> FSchemas;
    std::vector<std::unique_ptr<TXmlMapMap>> FMaps;
};

} // namespace

std::shared_ptr<IXmlMap> NewXmlMap() { return std::make_shared<TXmlMap>(); }

} // namespace tabulo
