/*
 * Fills the three property holders of a TFileProps from the core, extended and custom property
 * parts. Each loader puts a fresh holder in place before it opens its part, so values stored
 * before an exception stay. All three walk the part through ForEachPropertyChild, whose callback
 * picks a destination by local name, and for core and extended properties by namespace too. The
 * core and extended loaders share CoreProps, so the core properties have to be loaded first. The
 * custom loader also counts values with a damaged type name and reports them once, after the walk.
 */
#include "Source/XlsAdapter/Xlsx/XlsxPropertiesParts.h"

#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/DocumentProperties.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

constexpr std::u16string_view DublinCore = u"http://purl.org/dc/elements/1.1/";
constexpr std::u16string_view DublinCoreTerms = u"http://purl.org/dc/terms/";

// The children of the root named root, each handed over with its local name and namespace.
template <class F> void ForEachPropertyChild(TOpenXmlReader& reader, std::u16string_view root, F&& f) {
    // f has to consume the element it is given, by reading its text, finishing it or walking its
    // children, as the callbacks below do on each path.
    ForEachRootElement(reader, [&] {
        // Only the local name is compared, so the root's prefix and namespace don't matter.
        // Another root is passed over whole, f is not called, and the holder keeps its initial
        // values.
        if (reader.GetLocalName() != root) {
            reader.FinishElement();
            return;
        }
        ForEachChildElement(reader, [&] {
            // A copy, because f still uses the name after it has moved the reader on.
            const std::u16string local(reader.GetLocalName());
            f(local, reader.GetElementNamespace());
        });
    });
}

// The match is exact. Other does not by itself mean damage: "int" is a valid variant type that
// gets no kind of its own, while "i4" becomes an integer.
int32_t CustomKind(std::u16string_view local) {
    if (local == u"lpwstr") return CustomPropertyText;
    if (local == u"r8") return CustomPropertyDouble;
    if (local == u"i4") return CustomPropertyInteger;
    if (local == u"bool") return CustomPropertyBoolean;
    if (local == u"filetime") return CustomPropertyFileTime;
    return CustomPropertyOther;
}

constexpr std::u16string_view VariantTypesNs = u"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";

// Whether local names a value element of the variant types: another name in their namespace is a
// damaged one, whose value keeps its text but no longer its type.
bool IsVariantTypeName(std::u16string_view local) {
    // Holds the five names CustomKind knows as well as the valid ones it maps to Other.
    static constexpr std::u16string_view Names[] = {
        u"vector", u"array", u"blob", u"oblob", u"empty", u"null", u"i1", u"i2", u"i4", u"i8", u"int", u"ui1",
        u"ui2", u"ui4", u"ui8", u"uint", u"r4", u"r8", u"decimal", u"lpstr", u"lpwstr", u"bstr", u"date",
        u"filetime", u"bool", u"cy", u"error", u"stream", u"ostream", u"storage", u"ostorage", u"vstream",
        u"clsid", u"cf", u"variant"};
    for (std::u16string_view n : Names)
        if (n == local) return true;
    return false;
}

} // namespace

void LoadXlsxCoreProperties(TOpenXmlReader& reader, TFileProps& props) {
    props.CoreProps = std::make_unique<TCoreFileProps>();
    TCoreFileProps& core = *props.CoreProps;
    reader.OpenCoreProperties();
    const std::u16string coreNs = reader.MainNamespace();
    ForEachPropertyChild(reader, u"coreProperties", [&](const std::u16string& name, const std::u16string& ns) {
        std::u16string* field = nullptr;
        // The namespace is decided before the name: a "title" in Dublin Core fills Title, while a
        // "title" in the part's own namespace matches nothing and is skipped.
        if (ns == coreNs) {
            field = name == u"category"         ? &core.Category
                    : name == u"contentStatus"  ? &core.ContentStatus
                    : name == u"keywords"       ? &core.Keywords
                    : name == u"lastModifiedBy" ? &core.LastModifiedBy
                    : name == u"lastPrinted"    ? &core.LastPrinted
                    : name == u"revision"       ? &core.Revision
                    : name == u"version"        ? &core.Version
                                                : nullptr;
        } else if (ns == DublinCore) {
            field = name == u"creator"       ? &core.Creator
                    : name == u"description" ? &core.Description
                    : name == u"subject"     ? &core.Subject
                    : name == u"title"       ? &core.Title
                                             : nullptr;
        } else if (ns == DublinCoreTerms) {
            field = name == u"created" ? &core.Created : name == u"modified" ? &core.Modified : nullptr;
        }
        // A repeated element overwrites the earlier text, so the last one stands. Dates and the
        // revision are stored as the text they were written as.
        if (field) *field = reader.ReadElementText();
        else reader.FinishElement();
    });
}

void LoadXlsxExtendedProperties(TOpenXmlReader& reader, TFileProps& props) {
    props.ExtendedProps = std::make_unique<TExtendedFileProps>();
    TExtendedFileProps& extended = *props.ExtendedProps;
    reader.OpenExtendedProperties();
    const std::u16string mainNs = reader.MainNamespace();
    ForEachPropertyChild(reader, u"Properties", [&](const std::u16string& name, const std::u16string& ns) {
        std::u16string* field = nullptr;
        if (ns == mainNs) {
            if (name == u"Application") {
                // Application lives in the core holder, which may not exist yet. Loading the core
                // properties after this would replace that holder and lose the value.
                if (!props.CoreProps) props.CoreProps = std::make_unique<TCoreFileProps>();
                field = &props.CoreProps->Application;
            } else {
                field = name == u"Company"    ? &extended.Company
                        : name == u"Manager"  ? &extended.Manager
                        : name == u"Template" ? &extended.Template
                                              : nullptr;
            }
        }
        if (field) *field = reader.ReadElementText();
        else reader.FinishElement();
    });
}

// The attributes of a custom property: any other name is a damaged one, whose value (the name
// that tells the property, the number that orders it) is lost.
constexpr std::u16string_view CustomPropertyAttributes[] = {u"fmtid", u"pid", u"name", u"linkTarget"};

void LoadXlsxCustomProperties(TOpenXmlReader& reader, TFileProps& props) {
    props.CustomProps = std::make_unique<TCustomFileProps>();
    TCustomFileProps& custom = *props.CustomProps;
    reader.OpenCustomProperties();
    // damaged counts values, while the place and the two names below describe the first one only.
    int64_t damaged = 0, line = -1, column = -1;
    std::u16string firstName, firstProperty;
    ForEachPropertyChild(reader, u"Properties", [&](const std::u16string& name, const std::u16string&) {
        if (name != u"property") {
            // The one element a custom properties part holds: another name in its namespace is a
            // damaged one, and the property is lost.
            if (reader.InMainNamespace()) reader.NoteUnexpectedElement();
            reader.FinishElement();
            return;
        }
        reader.CheckAttributeNames(CustomPropertyAttributes);
        // The attributes are read before the children are walked, since the reader then stands on
        // the value elements instead.
        const std::u16string propertyName = reader.GetAttribute(u"name");
        const std::u16string fmtId = reader.GetAttribute(u"fmtid");
        int32_t pid = reader.GetAttributeAsInteger(u"pid", 0);
        // A pid out of range becomes 0, the same as a missing one; the property itself is kept.
        if (!reader.AttributeInRange(u"pid", pid, 0, INT32_MAX, false)) pid = 0;
        const std::u16string linkTarget = reader.GetAttribute(u"linkTarget");
        // A property written without a value is kept as none: it has nothing to show.
        ForEachChildElement(reader, [&] {
            // Each value element adds its own entry, so a property with two of them gives two
            // entries with the same name, fmtid and pid.
            const std::u16string typeName(reader.GetLocalName());
            const int32_t kind = CustomKind(typeName);
            // "lpwstx" in the variant namespace counts as damaged; in a foreign namespace it does
            // not, though both are stored as Other.
            if (kind == CustomPropertyOther && reader.GetElementNamespace() == VariantTypesNs &&
                !IsVariantTypeName(typeName)) [[unlikely]] {
                if (damaged++ == 0) {
                    // The place and raw name are taken while the reader is still on the type
                    // element, before ReadElementText moves past it.
                    reader.TagPlace(line, column);
                    firstName = std::u16string(reader.GetRawElementName());
                    firstProperty = propertyName;
                }
            }
            std::u16string value = reader.ReadElementText();
            custom.AddTyped(propertyName, fmtId, typeName, std::move(value), kind, linkTarget, pid);
        });
    });
    // One report covers the whole part: with three damaged values the message says 3 and places
    // the first.
    if (damaged > 0) {
        const std::u16string part = reader.CurrentPartName();
        TabuloTrace::Report([&] {
            std::u16string message =
                u"The part " + part + u" holds " + Int64ToString(damaged) +
                (damaged == 1 ? u" property value whose type element has" : u" property values whose type elements have") +
                u" a name the format does not give, the first <" + firstName + u"> of the property \"" + firstProperty +
                u"\" at line " + Int64ToString(line) + u", column " + Int64ToString(column) +
                u"; the value is kept as text of that unknown type";
            // The file name goes in before the closing period, and only when the reader has one.
            if (!reader.FileName().empty()) message += u" (" + reader.FileName() + u")";
            message += u".";
            return std::make_unique<TXlsxUnexpectedXmlError>(std::move(message), part, line, column, damaged,
                                                             reader.FileName());
        });
    }
}

} // namespace tabulo
