/*
 * Keeps custom properties in two maps that Store fills together: by format id and property id, and
 * by lower-cased name. Add, AddTyped and the non-empty case of SetProperty build a property and
 * hand it to Store; lookups by name use the second map, while sorting, saving and the highest id
 * use the first. SaveToXml takes the sorted list, checks the ids and only then builds the XML
 * text, so a refused id leaves the stream untouched.
 */
#include "Source/XlsAdapter/Model/DocumentProperties.h"

#include <algorithm>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/CaseFolding.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/Core/Foundation/Strings.h"
#include "Source/Core/Foundation/Utf.h"

namespace tabulo {

int32_t TIdAndFmtId::GetHashCode() const { return HashCoder::GetHash(FmtId, Id); }

void TCustomFileProps::Store(TDocumentCustomProperty property) {
    // Must come before the key is built, or the same property would be found under an empty format
    // id and under the default one.
    if (property.FmtId.empty()) property.FmtId = DefaultFmtId;
    // Copied here because the next line moves the property away. There the key is worked out
    // before the assignment moves the contents, so Name is still whole when it is lower-cased.
    FById[TIdAndFmtId(property.FmtId, property.PropertyId)] = property;
    FByName[LowerCase(property.Name)] = std::move(property);
}

void TCustomFileProps::Add(std::u16string name, std::u16string fmtId, std::u16string value, int32_t type,
                           std::u16string linkTarget, int32_t propertyId) {
    AddTyped(std::move(name), std::move(fmtId), {}, std::move(value), type, std::move(linkTarget), propertyId);
}

void TCustomFileProps::AddTyped(std::u16string name, std::u16string fmtId, std::u16string typeName,
                                std::u16string value, int32_t type, std::u16string linkTarget, int32_t propertyId) {
    TDocumentCustomProperty p;
    p.Name = std::move(name);
    p.FmtId = std::move(fmtId);
    p.PropertyId = propertyId;
    p.LinkTarget = std::move(linkTarget);
    p.ValueElement = std::move(typeName);
    p.PropertyType = type;
    p.Value = std::move(value);
    Store(std::move(p));
}

void TCustomFileProps::SetProperty(std::u16string_view name, int32_t type, int32_t propertyId,
                                   std::u16string_view value) {
    // The type and the id play no part in a removal. FById is keyed by id, so all of it is scanned
    // for the name.
    if (value.empty()) {
        FByName.erase(LowerCase(name));
        std::erase_if(FById, [&](const auto& entry) { return AsciiEqualsIgnoreCase(entry.second.Name, name); });
        return;
    }
    TDocumentCustomProperty p;
    p.Name = std::u16string(name);
    p.PropertyId = propertyId;
    p.PropertyType = type;
    p.Value = std::u16string(value);
    Store(std::move(p));
}

bool TCustomFileProps::GetByName(std::u16string_view name, TDocumentCustomProperty& property) const {
    const auto it = FByName.find(LowerCase(name));
    if (it == FByName.end()) {
        // Cleared on a miss, so that a caller reusing one variable does not see the previous
        // property.
        property = TDocumentCustomProperty();
        return false;
    }
    property = it->second;
    return true;
}

std::vector<TDocumentCustomProperty> TCustomFileProps::GetSorted() const {
    std::vector<TDocumentCustomProperty> result;
    result.reserve(FById.size());
    // Read from the map by id, since two ids may carry the same name and the map by name holds
    // just one of them.
    for (const auto& entry : FById) result.push_back(entry.second);
    std::sort(result.begin(), result.end(), TDocumentCustomPropertyComparer());
    return result;
}

std::vector<std::u16string> TCustomFileProps::GetNames() const {
    std::vector<std::u16string> names;
    // Moving the names out is fine: GetSorted returns copies, and the maps keep their own.
    for (TDocumentCustomProperty& p : GetSorted()) names.push_back(std::move(p.Name));
    return names;
}

namespace {

// Text as XML character data or an attribute value in double quotes.
std::string XmlEscaped(std::u16string_view text) {
    std::string out;
    // Works on UTF-8 bytes: those of a multi-byte character are all 0x80 or above and match no
    // case here.
    for (char c : ToUtf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Written as character references because an XML reader turns raw line breaks and tabs in
        // an attribute into spaces.
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        default: out += c;
        }
    }
    return out;
}

const char* ValueElementName(const TDocumentCustomProperty& p) {
    static constexpr const char* names[] = {"lpwstr", "r8", "i4", "bool", "filetime"};
    // The array follows the type values, so type 2 gives "i4"; type 5 or a value out of range
    // gives null.
    return p.PropertyType >= 0 && p.PropertyType < 5 ? names[p.PropertyType] : nullptr;
}

} // namespace

void TCustomFileProps::SaveToXml(TStream& stream) const {
    const std::vector<TDocumentCustomProperty> sorted = GetSorted();
    for (size_t i = 0; i < sorted.size(); ++i) {
        const TDocumentCustomProperty& p = sorted[i];
        if (p.PropertyId < 2) XlsMessages::RaiseError(TXlsErr::InvalidCustomPropertyId, {p.PropertyId, p.Name});
        // Sorting by id makes equal ids neighbours. They can occur because FById also tells
        // entries apart by format id.
        if (i > 0 && sorted[i - 1].PropertyId == p.PropertyId)
            XlsMessages::RaiseError(TXlsErr::DuplicateCustomPropertyId, {p.PropertyId});
    }
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
        "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
    for (const TDocumentCustomProperty& p : sorted) {
        xml += "<property";
        if (!p.Name.empty()) xml += " name=\"" + XmlEscaped(p.Name) + "\"";
        xml += " pid=\"" + std::to_string(p.PropertyId) + "\"";
        if (!p.FmtId.empty()) xml += " fmtid=\"" + XmlEscaped(p.FmtId) + "\"";
        if (!p.LinkTarget.empty()) xml += " linkTarget=\"" + XmlEscaped(p.LinkTarget) + "\"";
        xml += ">";
        const char* known = ValueElementName(p);
        // A value of another kind keeps the element name it was read under.
        const std::string element = "vt:" + (known ? std::string(known) : ToUtf8(p.ValueElement.empty() ? u"lpwstr" : p.ValueElement));
        xml += "<" + element + ">" + XmlEscaped(p.Value) + "</" + element + ">";
        xml += "</property>";
    }
    xml += "</Properties>";
    stream.WriteBuffer(xml.data(), xml.size());
}

int32_t TCustomFileProps::MaxPropertyId() const {
    // Starting at 1 makes the id after the highest at least 2, the lowest that SaveToXml accepts.
    int32_t id = 1;
    for (const auto& entry : FById) id = std::max(id, entry.second.PropertyId);
    return id;
}

} // namespace tabulo
