/*
 * Fills the document property holders from two XML parts, one with core and one with extended
 * properties. Each reader opens its part on the caller's TOpenXmlReader, then gives a shared loop
 * a picker that maps an element name to the string that takes its text, or to nullptr for a name
 * it does not keep. The loop knows nothing of the holders, so the pickers alone decide what is
 * stored and where. Values stay text: dates and revision are not parsed.
 */
#include "Source/XlsAdapter/Xlsx/PackageProperties.h"

#include "Source/XlsAdapter/Xlsx/ElementSwitches.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

// Children of the root: the core-properties namespace is the part's main namespace, so its
// elements arrive by local name; the Dublin Core ones arrive qualified.
using TCoreSwitch = TNameSwitch<
    NameId(u"http://purl.org/dc/elements/1.1/:creator"), NameId(u"http://purl.org/dc/elements/1.1/:description"),
    NameId(u"http://purl.org/dc/elements/1.1/:subject"), NameId(u"http://purl.org/dc/elements/1.1/:title"),
    NameId(u"http://purl.org/dc/terms/:created"), NameId(u"http://purl.org/dc/terms/:modified"),
    NameId(u"category"), NameId(u"contentStatus"), NameId(u"keywords"), NameId(u"lastModifiedBy"),
    NameId(u"lastPrinted"), NameId(u"revision"), NameId(u"version")>;

using TExtendedSwitch = TNameSwitch<NameId(u"Application"), NameId(u"Company"), NameId(u"Manager"),
                                    NameId(u"Template")>;

// Case labels are compile-time constants, so two names with the same id would fail to compile. The
// names match the list in TCoreSwitch; keep both in step when adding a property.
std::u16string* CoreField(TCoreFileProps& p, int32_t id) {
    switch (id) {
    case NameId(u"http://purl.org/dc/elements/1.1/:creator"): return &p.Creator;
    case NameId(u"http://purl.org/dc/elements/1.1/:description"): return &p.Description;
    case NameId(u"http://purl.org/dc/elements/1.1/:subject"): return &p.Subject;
    case NameId(u"http://purl.org/dc/elements/1.1/:title"): return &p.Title;
    case NameId(u"http://purl.org/dc/terms/:created"): return &p.Created;
    case NameId(u"http://purl.org/dc/terms/:modified"): return &p.Modified;
    case NameId(u"category"): return &p.Category;
    case NameId(u"contentStatus"): return &p.ContentStatus;
    case NameId(u"keywords"): return &p.Keywords;
    case NameId(u"lastModifiedBy"): return &p.LastModifiedBy;
    case NameId(u"lastPrinted"): return &p.LastPrinted;
    case NameId(u"revision"): return &p.Revision;
    case NameId(u"version"): return &p.Version;
    default: return nullptr;
    }
}

template <class Pick> void ReadTextChildren(TOpenXmlReader& reader, Pick pick) {
    // Without a root element the fields keep the values they came with.
    if (!reader.NextTag()) return;  // the root
    ForEachChildElement(
        reader,
        [&] {
            std::u16string* field = pick(reader.GetElementName());
            // Both branches consume the element, so the loop can go on with its next sibling. An
            // element that occurs twice leaves the later text.
            if (field) {
                *field = reader.ReadElementText();
            } else {
                reader.FinishElement();
            }
        },
        TTruncatedElement::IsInvalid);
}

} // namespace

void ReadCoreFileProps(TOpenXmlReader& reader, TCoreFileProps& core) {
    reader.OpenCoreProperties();
    ReadTextChildren(reader, [&](std::u16string_view name) { return CoreField(core, TCoreSwitch::LookupNameId(name)); });
}

void ReadExtendedFileProps(TOpenXmlReader& reader, TCoreFileProps& core, TExtendedFileProps& extended) {
    reader.OpenExtendedProperties();
    // The return type is spelled out because string pointers and nullptr would not deduce to one
    // type. Application goes to the core holder, which is why this reader takes both.
    ReadTextChildren(reader, [&](std::u16string_view name) -> std::u16string* {
        switch (TExtendedSwitch::LookupNameId(name)) {
        case NameId(u"Application"): return &core.Application;
        case NameId(u"Company"): return &extended.Company;
        case NameId(u"Manager"): return &extended.Manager;
        case NameId(u"Template"): return &extended.Template;
        default: return nullptr;
        }
    });
}

} // namespace tabulo
