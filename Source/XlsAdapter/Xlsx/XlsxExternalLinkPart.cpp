#include "Source/XlsAdapter/Xlsx/XlsxExternalLinkPart.h"

#include <vector>

#include "Source/Core/Foundation/Strings.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

int32_t HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

std::u16string LinkTarget(TOpenXmlReader& reader) {
    const std::u16string id = reader.GetRelationshipAttribute(u"id");
    return id.empty() ? std::u16string() : DecodeLinkTarget(reader.GetRelationshipTarget(id));
}

template <class F> void EachChild(TOpenXmlReader& reader, std::u16string_view child, F&& f) {
    ForEachChildElement(reader, [&] {
        if (reader.GetElementName() == child) f();
        else reader.FinishElement();
    });
}

void ReadExternalBook(TOpenXmlReader& reader, TReferences& references) {
    auto book = TSupBookRecord::CreateExternal(LinkTarget(reader), u"");
    TSupBookRecord& record = *book;
    references.AddSupBook(std::move(book));
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetElementName();
        if (name == u"sheetNames") {
            EachChild(reader, u"sheetName", [&] {
                const std::u16string sheet = reader.GetAttribute(u"val");
                reader.FinishElement();
                if (!sheet.empty()) record.FindOrAddSheetName(sheet);
            });
        } else if (name == u"definedNames") {
            EachChild(reader, u"definedName", [&] {
                const std::u16string text = reader.GetAttribute(u"name");
                const int64_t sheet = reader.GetAttributeAsInt64(u"sheetId", -1);
                reader.FinishElement();
                // Sheet numbers beyond what a name record holds are the book's.
                const int32_t scope = sheet >= -1 && sheet < 0xFFFE ? static_cast<int32_t>(sheet + 1) : 0;
                record.ExternNames.push_back(TExternNameRecord::CreateForSheet(scope, text));
            });
        } else {
            // Cached cells are not kept by the references.
            reader.FinishElement();
        }
    });
}

void ReadDdeLink(TOpenXmlReader& reader, TReferences& references) {
    auto link = TSupBookRecord::CreateLink(reader.GetAttribute(u"ddeService"), reader.GetAttribute(u"ddeTopic"), false);
    TSupBookRecord& record = *link;
    references.AddSupBook(std::move(link));
    EachChild(reader, u"ddeItems", [&] {
        EachChild(reader, u"ddeItem", [&] {
            record.ExternNames.push_back(TExternNameRecord::CreateDdeItem(
                reader.GetAttribute(u"name"), reader.GetAttributeAsBoolean(u"ole", false),
                reader.GetAttributeAsBoolean(u"advise", false), reader.GetAttributeAsBoolean(u"preferPic", false)));
            reader.FinishElement();
        });
    });
}

void ReadOleLink(TOpenXmlReader& reader, TReferences& references) {
    auto link = TSupBookRecord::CreateLink(reader.GetAttribute(u"progId"), LinkTarget(reader), true);
    TSupBookRecord& record = *link;
    references.AddSupBook(std::move(link));
    EachChild(reader, u"oleItems", [&] {
        EachChild(reader, u"oleItem", [&] {
            record.ExternNames.push_back(TExternNameRecord::CreateOleItem(
                reader.GetAttribute(u"name"), reader.GetAttributeAsBoolean(u"icon", false),
                reader.GetAttributeAsBoolean(u"advise", false), reader.GetAttributeAsBoolean(u"preferPic", false)));
            reader.FinishElement();
        });
    });
}

} // namespace

std::u16string DecodeLinkTarget(std::u16string_view target) {
    if (target.starts_with(u"file:///")) target.remove_prefix(8);
    std::u16string out;
    size_t i = 0;
    while (i < target.size()) {
        // A run of escapes: its bytes, each with the place it was written at.
        std::vector<uint8_t> bytes;
        std::vector<size_t> at;
        while (i + 2 < target.size() && target[i] == u'%' && HexDigit(target[i + 1]) >= 0 &&
               HexDigit(target[i + 2]) >= 0) {
            bytes.push_back(static_cast<uint8_t>(HexDigit(target[i + 1]) * 16 + HexDigit(target[i + 2])));
            at.push_back(i);
            i += 3;
        }
        for (size_t k = 0; k < bytes.size();) {
            char32_t cp = 0;
            const size_t n = Utf8Sequence(bytes, k, cp);
            if (n == 0) {
                out.append(target.substr(at[k], 3));
                ++k;
            } else {
                AppendCodePoint(out, cp);
                k += n;
            }
        }
        if (bytes.empty()) out += target[i++];
    }
    return out;
}

void LoadXlsxExternalLink(TOpenXmlReader& reader, TReferences& references, std::u16string_view relationshipId) {
    reader.OpenMainPartRelationship(relationshipId);
    ForEachRootElement(reader, [&] {
        if (reader.GetElementName() != u"externalLink") {
            reader.FinishElement();
            return;
        }
        ForEachChildElement(reader, [&] {
            const std::u16string_view name = reader.GetElementName();
            if (name == u"externalBook") ReadExternalBook(reader, references);
            else if (name == u"ddeLink") ReadDdeLink(reader, references);
            else if (name == u"oleLink") ReadOleLink(reader, references);
            else reader.FinishElement();
        });
    });
}

} // namespace tabulo
