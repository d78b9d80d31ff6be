#include "Source/XlsAdapter/Xlsx/XlsxPropertiesParts.h"

#include "Source/XlsAdapter/Model/DocumentProperties.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

constexpr std::u16string_view DublinCore = u"http://purl.org/dc/elements/1.1/";
constexpr std::u16string_view DublinCoreTerms = u"http://purl.org/dc/terms/";

// The children of the root named root, each handed over with its local name and namespace.
template <class F> void ForEachPropertyChild(TOpenXmlReader& reader, std::u16string_view root, F&& f) {
    ForEachRootElement(reader, [&] {
        if (reader.GetLocalName() != root) {
            reader.FinishElement();
            return;
        }
        ForEachChildElement(reader, [&] {
            const std::u16string local(reader.GetLocalName());
            f(local, reader.GetElementNamespace());
        });
    });
}

int32_t CustomKind(std::u16string_view local) {
    if (local == u"lpwstr") return CustomPropertyText;
    if (local == u"r8") return CustomPropertyDouble;
    if (local == u"i4") return CustomPropertyInteger;
    if (local == u"bool") return CustomPropertyBoolean;
    if (local == u"filetime") return CustomPropertyFileTime;
    return CustomPropertyOther;
}

} // namespace

void LoadXlsxCoreProperties(TOpenXmlReader& reader, TFileProps& props) {
    props.CoreProps = std::make_unique<TCoreFileProps>();
    TCoreFileProps& core = *props.CoreProps;
    reader.OpenCoreProperties();
    const std::u16string coreNs = reader.MainNamespace();
    ForEachPropertyChild(reader, u"coreProperties", [&](const std::u16string& name, const std::u16string& ns) {
        std::u16string* field = nullptr;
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

void LoadXlsxCustomProperties(TOpenXmlReader& reader, TFileProps& props) {
    props.CustomProps = std::make_unique<TCustomFileProps>();
    TCustomFileProps& custom = *props.CustomProps;
    reader.OpenCustomProperties();
    ForEachPropertyChild(reader, u"Properties", [&](const std::u16string& name, const std::u16string&) {
        if (name != u"property") {
            reader.FinishElement();
            return;
        }
        const std::u16string propertyName = reader.GetAttribute(u"name");
        const std::u16string fmtId = reader.GetAttribute(u"fmtid");
        int32_t pid = reader.GetAttributeAsInteger(u"pid", 0);
        if (!reader.AttributeInRange(u"pid", pid, 0, INT32_MAX, false)) pid = 0;
        const std::u16string linkTarget = reader.GetAttribute(u"linkTarget");
        // A property written without a value is kept as none: it has nothing to show.
        ForEachChildElement(reader, [&] {
            const std::u16string typeName(reader.GetLocalName());
            const int32_t kind = CustomKind(typeName);
            std::u16string value = reader.ReadElementText();
            custom.AddTyped(propertyName, fmtId, typeName, std::move(value), kind, linkTarget, pid);
        });
    });
}

} // namespace tabulo
