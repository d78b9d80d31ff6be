#pragma once
// The XML maps of a package: the schemas it embeds and the maps that bind them to its sheets,
// held as plain values so that they survive a load. Nothing is evaluated.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tabulo {

// One Schema element: its attributes and the XML text of its first child.
struct TXmlMapSchema {
    std::u16string ID;
    std::u16string SchemaRef;
    std::u16string Namespace;
    std::u16string SchemaLanguage;
    std::u16string Content;

    bool operator==(const TXmlMapSchema&) const = default;
    int32_t GetHashCode() const;
};

// Kept as the file gives it.
using TDataBindingLoadMode = int64_t;

struct TXmlMapDataBinding {
    std::u16string DataBindingName;
    bool FileBinding = false;
    int64_t ConnectionID = 0;
    std::u16string FileBindingName;
    TDataBindingLoadMode DataBindingLoadMode = 0;
    // The XML text of the element's first child.
    std::u16string Content;

    // Copies all six fields; from no binding clears them.
    void Assign(const TXmlMapDataBinding* source) { *this = source ? *source : TXmlMapDataBinding(); }
    bool operator==(const TXmlMapDataBinding&) const = default;
    int32_t GetHashCode() const;
};

// One Map element.
struct TXmlMapMap {
    int64_t ID = 0;
    std::u16string Name;
    std::u16string RootElement;
    std::u16string SchemaID;
    bool ShowImportExportValidationErrors = false;
    bool AutoFit = false;
    bool Append = false;
    bool PreserveSortAFLayout = false;
    bool PreserveFormat = false;
    // Always present; empty when the map has no DataBinding.
    std::unique_ptr<TXmlMapDataBinding> DataBinding = std::make_unique<TXmlMapDataBinding>();

    TXmlMapMap() = default;
    TXmlMapMap(const TXmlMapMap& other);
    TXmlMapMap& operator=(const TXmlMapMap& other);
    bool operator==(const TXmlMapMap& other) const;
    int32_t GetHashCode() const;
};

class IXmlMap {
public:
    virtual ~IXmlMap() = default;
    virtual TXmlMapSchema& AddSchema() = 0;
    virtual TXmlMapMap& AddMap() = 0;
    // 0-based; ERangeError outside the list.
    virtual TXmlMapSchema& GetSchema(int32_t index) = 0;
    virtual TXmlMapMap& GetMap(int32_t index) = 0;
    virtual void ClearSchemas() = 0;
    virtual void ClearMaps() = 0;
    // Both lists cleared; from null also the selection namespaces, otherwise they and a deep copy
    // of every schema and map of the source, in order.
    virtual void Assign(const IXmlMap* source) = 0;
    virtual std::shared_ptr<IXmlMap> Clone() const = 0;
    virtual const std::u16string& GetSelectionNamespaces() const = 0;
    virtual void SetSelectionNamespaces(std::u16string value) = 0;
    virtual int32_t SchemaCount() const = 0;
    virtual int32_t MapCount() const = 0;
    // No selection namespaces, no schemas and no maps.
    virtual bool IsEmpty() const = 0;
    virtual bool Equals(const IXmlMap& other) const = 0;
    virtual int32_t GetHashCode() const = 0;
};

// An empty XML map; the workbook's globals hold one from their creation.
std::shared_ptr<IXmlMap> NewXmlMap();

} // namespace tabulo
