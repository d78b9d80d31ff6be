#pragma once
// Document properties of a workbook: the core and extended texts (title, author, company, ...)
// that packages keep in their property parts and binary files in their property-set streams, and
// the custom properties, kept by (format id, property id) and by name. The workbook file owns one
// TFileProps holder; the model references it so that a package reader can fill it while loading.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/TabuloObject.h"
#include "Source/XlsAdapter/Model/WorkbookWindow.h"

namespace tabulo {

class TCoreFileProps : public TTabuloObject {
public:
    std::u16string Category;
    std::u16string ContentStatus;
    std::u16string Creator;
    std::u16string LastModifiedBy;
    std::u16string Description;
    std::u16string Keywords;
    std::u16string Revision;
    std::u16string Subject;
    std::u16string Title;
    std::u16string Created;
    std::u16string Modified;
    std::u16string LastPrinted;
    std::u16string Version;
    // From the extended properties part, held here because writers put it with the core ones.
    std::u16string Application;

    // Set when the text was given explicitly through the workbook; writers then prefer it.
    bool LastModifiedBySet = false;
    bool CreatedSet = false;
    bool ModifiedSet = false;
    bool ApplicationSet = false;
};

class TExtendedFileProps : public TTabuloObject {
public:
    std::u16string Manager;
    std::u16string Company;
    std::u16string Template;
};

// The property ids by which a workbook addresses these texts: ids up to 65535 in the first
// property set, 65535 + n for id n of the second.
namespace TFilePropIds {
inline constexpr int32_t Category = 65537;
inline constexpr int32_t ContentStatus = 65562;
inline constexpr int32_t Creator = 4;
inline constexpr int32_t LastModifiedBy = 8;
inline constexpr int32_t Description = 6;
inline constexpr int32_t Keywords = 5;
inline constexpr int32_t Revision = 9;
inline constexpr int32_t Subject = 3;
inline constexpr int32_t Title = 2;
inline constexpr int32_t Created = 12;
inline constexpr int32_t Modified = 13;
inline constexpr int32_t LastPrinted = 11;
inline constexpr int32_t Version = 65564;
inline constexpr int32_t Application = 18;
inline constexpr int32_t Manager = 65549;
inline constexpr int32_t Company = 65550;
inline constexpr int32_t Template = 7;
} // namespace TFilePropIds

// The key of a custom property: format id text and property id.
struct TIdAndFmtId {
    std::u16string FmtId;
    int32_t Id = 0;
    TIdAndFmtId() = default;
    TIdAndFmtId(std::u16string fmtId, int32_t id) : FmtId(std::move(fmtId)), Id(id) {}
    bool operator==(const TIdAndFmtId& other) const { return Id == other.Id && FmtId == other.FmtId; }
    int32_t GetHashCode() const;
};

struct TIdAndFmtIdComparer {
    bool operator()(const TIdAndFmtId& a, const TIdAndFmtId& b) const { return a == b; }
    size_t operator()(const TIdAndFmtId& a) const { return static_cast<size_t>(static_cast<uint32_t>(a.GetHashCode())); }
};

// The value kinds of a custom property, with the element names packages write them under.
enum TDocumentCustomPropertyType : int32_t {
    CustomPropertyText = 0,     // "lpwstr"
    CustomPropertyDouble = 1,   // "r8"
    CustomPropertyInteger = 2,  // "i4"
    CustomPropertyBoolean = 3,  // "bool"
    CustomPropertyFileTime = 4, // "filetime"
    CustomPropertyOther = 5,    // named by TypeName
};

class TCustomFileProps : public TTabuloObject {
public:
    // The format id of user-defined properties.
    static constexpr const char16_t* DefaultFmtId = u"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";

    // Stores under (format id, property id) and under the name; an empty format id is the
    // default one. A key already present has its value replaced.
    void Add(std::u16string name, std::u16string fmtId, std::u16string value, int32_t type, std::u16string linkTarget,
             int32_t propertyId);
    // As Add, keeping the type name of a value of another kind.
    void AddTyped(std::u16string name, std::u16string fmtId, std::u16string typeName, std::u16string value,
                  int32_t type, std::u16string linkTarget, int32_t propertyId);
    // An empty value removes the property: its name, and every entry by id whose name equals it
    // ignoring ASCII case. Otherwise the property is stored with the default format id.
    void SetProperty(std::u16string_view name, int32_t type, int32_t propertyId, std::u16string_view value);
    // The property of that name (case ignored); an empty property of type 5 when there is none.
    bool GetByName(std::u16string_view name, TDocumentCustomProperty& property) const;
    bool HasProperties() const { return !FById.empty(); }
    // By property id, then format id.
    std::vector<TDocumentCustomProperty> GetSorted() const;
    std::vector<std::u16string> GetNames() const;
    // The highest property id in use; 1 when there is none.
    int32_t MaxPropertyId() const;
    // The custom-properties part of a package, as UTF-8 XML: one "property" element per
    // property in GetSorted order, its value in the element of its type. Adapter error 95 for a
    // property id below 2, 94 for an id two properties share (a package needs each one once);
    // nothing is written then.
    void SaveToXml(TStream& stream) const;

private:
    void Store(TDocumentCustomProperty property);
    std::unordered_map<TIdAndFmtId, TDocumentCustomProperty, TIdAndFmtIdComparer, TIdAndFmtIdComparer> FById;
    // Lower-cased name -> property.
    std::unordered_map<std::u16string, TDocumentCustomProperty> FByName;
};

class TFileProps : public TTabuloObject {
public:
    std::unique_ptr<TCoreFileProps> CoreProps;
    std::unique_ptr<TExtendedFileProps> ExtendedProps;
    std::unique_ptr<TCustomFileProps> CustomProps;

    void Clear() {
        CoreProps.reset();
        ExtendedProps.reset();
        CustomProps.reset();
    }
};

} // namespace tabulo
