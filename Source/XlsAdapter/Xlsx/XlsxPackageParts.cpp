#include "Source/XlsAdapter/Xlsx/XlsxPackageParts.h"

#include <algorithm>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Encodings.h"
#include "Source/Core/Foundation/GuidText.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Features/CustomXmlEncoding.h"
#include "Source/XlsAdapter/Features/DataConnections.h"
#include "Source/XlsAdapter/Model/CustomDataStorage.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/KeptParts.h"
#include "Source/XlsAdapter/Model/XmlMap.h"
#include "Source/XlsAdapter/Xlsx/KnownUris.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/PartBytes.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

constexpr std::u16string_view CorePropertiesRel =
    u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
constexpr std::u16string_view Office2006Rels = u"http://schemas.microsoft.com/office/2006/relationships/";
constexpr std::u16string_view CustomDataPropsRel =
    u"http://schemas.microsoft.com/office/2007/relationships/customDataProps";
constexpr std::u16string_view CustomDataRel = u"http://schemas.microsoft.com/office/2007/relationships/customData";
constexpr std::u16string_view VbaProjectRel = u"http://schemas.microsoft.com/office/2006/relationships/vbaProject";
constexpr std::u16string_view UserCustomizationRel =
    u"http://schemas.microsoft.com/office/2006/relationships/ui/userCustomization";
constexpr std::u16string_view TaskPanesRel =
    u"http://schemas.microsoft.com/office/2011/relationships/webextensiontaskpanes";
constexpr std::u16string_view CorePropertiesContentType = u"application/vnd.openxmlformats-package.core-properties+xml";

// The package relationship types whose parts the loader reads or keeps on their own.
bool IsReadPackageRelationship(const TOpenXmlNamespaces& ns, std::u16string_view type) {
    const std::u16string_view read[] = {ns.OfficeDocumentRel,    CorePropertiesRel, ns.ExtendedPropertiesRel,
                                        ns.CustomPropertiesRel, CustomDataPropsRel, VbaProjectRel,
                                        UserCustomizationRel,   ns.ThumbnailRel,    ns.CustomXmlRel,
                                        TaskPanesRel};
    return std::find(std::begin(read), std::end(read), type) != std::end(read);
}

// A relationship without a target leads to no part: what it would bring is left out, reported
// with its relationships part and id (no part is missing, so the missing-part setting has no say).
bool NamesAPart(std::u16string_view source, const TRelationship& rel) {
    if (!rel.Target.empty()) return true;
    TabuloTrace::Report([&] {
        const std::u16string relationshipPart = RelationshipPartName(source);
        return std::make_unique<TXlsxMissingPartError>(u"The relationship \"" + ValueForMessage(rel.Id) + u"\" of " +
                                                           relationshipPart + u" names no target part; what it leads to is left out.",
                                                       u"", relationshipPart, rel.Line, rel.Column);
    });
    return false;
}

std::u16string PartOf(TOpenXmlReader& reader, std::u16string_view source, const TRelationship& rel) {
    return TOpenXmlManager::ResolveTarget(source, rel.Target);
}

// The current element and all it holds, element by element: text right after a start tag is told
// as text after an end tag is (the reader's depth limit bounds the recursion).
void ReadElementsOnly(TOpenXmlReader& reader) {
    ForEachChildElement(reader, [&] { ReadElementsOnly(reader); });
}

// A part kept as its text has the names in it checked as the parts read element by element have
// theirs: it is read again element by element (open opens it), what that tells of its names told
// with its place. Its breaks were told by the reading that kept it, and so were its notices where
// it gave any; else what only a reading element by element sees is told: text between its elements
// (a tag whose "<" was changed, the element kept as text no reader takes).
template <class Open>
void CheckNamesOfKeptPart(TOpenXmlReader& reader, Open&& open) {
    const bool noticed = reader.Noticed();
    try {
        open();
        if (reader.CurrentPartName().empty()) return;
        if (noticed) reader.SilenceNotices();
        ForEachRootElement(reader, [&] { ReadElementsOnly(reader); });
    } catch (const Exception& e) {
        if (!NotWellFormed(e)) throw;
    }
}

// The first element of a part as text, with the place of its start tag; empty for a part without one,
// or whose root is not the one its relationship leads to (told as the part is read).
std::u16string FirstElementXml(TOpenXmlReader& reader, const std::u16string& partName, std::u16string_view ns,
                               std::u16string_view relationshipType, int64_t& line, int64_t& column) {
    reader.OpenPartByName(partName, ns, relationshipType);
    std::u16string xml;
    bool done = false;
    ForEachRootElement(reader, [&] {
        if (done) {
            reader.FinishElement();
        } else {
            reader.TagPlace(line, column);
            xml = reader.ReadOuterXml();
            if (reader.RootUnexpected()) xml.clear();
        }
        done = true;
    });
    if (!xml.empty())
        CheckNamesOfKeptPart(reader, [&] { reader.OpenPartByName(partName, ns, relationshipType); });
    return xml;
}

// The item id and schema references of custom XML properties kept as text. An item id that is no
// GUID is passed over (the part reads as naming none) and handed back in badId.
void ReadDatastoreItem(const std::u16string& xml, TCustomXmlPart& part, std::u16string* badId) {
    const std::string bytes = ToUtf8(xml);
    TReadOnlyMemoryStream stream(TByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    std::unique_ptr<TOpenXmlReader> reader = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
    const std::u16string& strictNs = GetOpenXmlNamespaces(true).CustomXmlNs;
    const std::u16string& transitionalNs = GetOpenXmlNamespaces(false).CustomXmlNs;
    auto attribute = [&](std::u16string_view name) {
        std::u16string v = reader->GetAttributeNs(name, strictNs);
        return v.empty() ? reader->GetAttributeNs(name, transitionalNs) : v;
    };
    if (!reader->NextTag() || reader->GetLocalName() != u"datastoreItem") return;
    const std::u16string id = attribute(u"itemID");
    TGuid guid;
    if (!id.empty()) {
        if (TryTextToGuid(id, guid)) part.ItemID = guid;
        else if (badId) *badId = id;
    }
    ForEachChildElement(*reader, [&] {
        if (reader->GetLocalName() != u"schemaRefs") {
            reader->FinishElement();
            return;
        }
        ForEachChildElement(*reader, [&] {
            if (reader->GetLocalName() == u"schemaRef") {
                std::u16string uri = attribute(u"uri");
                if (!uri.empty()) part.SchemaRefs.push_back(std::move(uri));
            }
            reader->FinishElement();
        });
    });
}

// Custom XML properties are read from their text only when asked for: what that reading passes
// over is told here, while the load can still name the part.
void CheckDatastoreItem(const std::u16string& xml, const std::u16string& part, int64_t line, int64_t column,
                        const std::u16string& fileName) {
    TCustomXmlPart read;
    std::u16string badId;
    try {
        ReadDatastoreItem(xml, read, &badId);
    } catch (const Exception& e) {
        TabuloTrace::Report([&] {
            auto info = std::make_unique<TTabuloErrorInfo>(
                TabuloError_XlsxElementDropped,
                u"The custom XML properties " + part + u" (at line " + Int64ToString(line) + u", column " +
                    Int64ToString(column) + u") cannot be read (" + e.Message() +
                    u"); the item is read without its id and schema references" +
                    (fileName.empty() ? u"" : u" (" + fileName + u")") + u".");
            info->SetPartPlace(part, line, column);
            return info;
        });
        return;
    }
    if (badId.empty()) return;
    TabuloTrace::Report([&] {
        auto info = std::make_unique<TTabuloErrorInfo>(
            TabuloError_XlsxElementDropped,
            u"The custom XML properties " + part + u" (at line " + Int64ToString(line) + u", column " +
                Int64ToString(column) + u") give the item id \"" + ValueForMessage(badId) +
                u"\", which is no GUID; the item is read as naming none" +
                (fileName.empty() ? u"" : u" (" + fileName + u")") + u".");
        info->SetPartPlace(part, line, column);
        return info;
    });
}

// The place of the end of a text, as the XML reader places input: the line (1-based, counted by
// line feeds) and the column counting the bytes of its line before it, as UTF-8, a byte-order mark
// not counted.
void CustomXmlItemTextEnd(const std::u16string& text, int64_t& line, int64_t& column) {
    const std::string utf8 = ToUtf8(std::u16string_view(text).substr(!text.empty() && text[0] == u'\uFEFF'));
    const size_t feed = utf8.rfind('\n');
    line = 1 + static_cast<int64_t>(std::count(utf8.begin(), utf8.end(), '\n'));
    column = static_cast<int64_t>(feed == std::string::npos ? utf8.size() : utf8.size() - feed - 1) + 1;
}

// Where a custom XML item's text stops being well-formed XML (a tag cut off, an end tag that closes
// another element, elements the text ends in, a second root or none), with why; false where it is
// well-formed. Names go unchecked: an item is data of its own vocabulary.
bool CustomXmlItemBreak(const std::u16string& text, int64_t& line, int64_t& column, std::u16string& why) {
    const std::string utf8 = ToUtf8(text);
    TReadOnlyMemoryStream stream(TByteSpan(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
    // Without the part's name the reader tells nothing itself and its messages are the bare reason.
    TXmlReader xml(stream);
    std::vector<std::string> open;
    bool rooted = false;
    try {
        while (xml.Read()) {
            if (xml.IsEndElement()) {
                if (!open.empty() && open.back() == xml.RawNameUtf8()) {
                    open.pop_back();
                    continue;
                }
                why.assign(u"the end tag </").append(FromUtf8(xml.RawNameUtf8())).append(u"> closes ");
                if (open.empty()) why.append(u"no element");
                else why.append(u"<").append(FromUtf8(open.back())).append(u">");
            } else if (open.empty() && rooted) {
                why.assign(u"a second root element <").append(FromUtf8(xml.RawNameUtf8())).append(u"> follows the first");
            } else {
                rooted = true;
                if (!xml.IsEmptyElement()) open.emplace_back(xml.RawNameUtf8());
                continue;
            }
            xml.LineColumnOf(xml.TagOffset(), line, column);
            return true;
        }
    } catch (const Exception& e) {
        if (const TXmlNotWellFormed* where = NotWellFormed(e)) {
            line = where->Line;
            column = where->Column;
        } else {
            xml.LineColumnOf(xml.EndOffset(), line, column);
        }
        why = e.Message();
        return true;
    }
    if (rooted && open.empty()) return false;
    if (rooted) why.assign(u"it ends inside <").append(FromUtf8(open.back())).append(u">");
    else why.assign(u"it holds no element");
    CustomXmlItemTextEnd(text, line, column);
    return true;
}

// The load keeps a custom XML item as its bytes and gives its text only when asked: what that text
// cannot show (bytes that do not decode in the item's encoding, which it stops before) and an item
// that is no whole XML document (cut short, or damaged in its markup) are told here, once per item,
// while the load can still name the part.
void CheckCustomXmlItem(const std::vector<uint8_t>& data, const std::u16string& part, const std::u16string& fileName) {
    const TCustomXmlText read = ReadCustomXmlText(data);
    int64_t line = 1, column = 1;
    std::u16string message;
    const std::u16string file = fileName.empty() ? u"" : u" (" + fileName + u")";
    if (read.DecodedBytes < data.size()) {
        CustomXmlItemTextEnd(read.Text, line, column);
        message = u"The custom XML part " + part + u" does not decode as " + EncodingWebName(read.CodePage) +
                  u" from byte " + Int64ToString(static_cast<int64_t>(read.DecodedBytes)) + u" on (line " +
                  Int64ToString(line) + u", column " + Int64ToString(column) + u"); its text is given as far as it "
                  u"decodes, and its bytes are kept as they stand" + file + u".";
    } else {
        std::u16string why;
        if (!CustomXmlItemBreak(read.Text, line, column, why)) return;
        if (!why.empty() && why.back() == u'.') why.pop_back();
        message = u"The custom XML part " + part + u" is not well-formed XML at line " + Int64ToString(line) +
                  u", column " + Int64ToString(column) + u" (" + why + u"); it is kept as its bytes stand" + file +
                  u".";
    }
    TabuloTrace::Report([&] {
        return std::make_unique<TXlsxPartNotWellFormedError>(message, part, line, column, fileName);
    });
}

void LoadStorages(TOpenXmlReader& reader, TCustomDataStorageList& list, std::u16string_view storageType,
                  std::u16string_view propsType, bool propsAsXml) {
    list.Clear();
    const std::u16string main = reader.MainPartName();
    if (main.empty()) return;
    const TOpenXmlNamespaces& ns = reader.Namespaces();
    for (const TRelationship& rel : reader.GetPartRelationships(main)) {
        if (rel.External || rel.Type != storageType || !NamesAPart(main, rel)) continue;
        const std::u16string name = PartOf(reader, main, rel);
        if (reader.LostToDamagedRelationships(main, rel, name)) continue;
        std::u16string contentType;
        TCustomDataStorage& storage =
            list.Add(std::make_unique<TCustomDataStorage>(name, reader.ReadWholePart(name, contentType)));
        // A part missing or not inflating is told where its bytes are read, and read as none.
        if (propsAsXml && (!storage.Data.empty() || !contentType.empty()))
            CheckCustomXmlItem(storage.Data, name, reader.FileName());
        for (const TRelationship& prop : reader.GetPartRelationships(name)) {
            if (prop.External || prop.Type != propsType || !NamesAPart(name, prop)) continue;
            const std::u16string propName = PartOf(reader, name, prop);
            if (reader.LostToDamagedRelationships(name, prop, propName)) continue;
            if (propsAsXml) {
                std::u16string xml;
                int64_t line = -1, column = -1;
                try {
                    xml = FirstElementXml(reader, propName, ns.CustomXmlDataPropsNs, propsType, line, column);
                } catch (const Exception& e) {
                    // Properties cut short cost themselves: the data part and the parts after it stay.
                    const TXmlNotWellFormed* where = NotWellFormed(e);
                    if (!where || where->Document.empty() || IsRelationshipsPart(where->Document)) throw;
                    TabuloTrace::Report([&] {
                        std::u16string message = e.Message();
                        if (!message.empty() && message.back() != u'.') message += u'.';
                        message += u" The properties of the custom XML part " + name + u" are left out";
                        if (!reader.FileName().empty()) message += u" (" + reader.FileName() + u")";
                        message += u".";
                        const auto* entry = dynamic_cast<const EZipEntryDamaged*>(&e);
                        return std::make_unique<TXlsxPartNotWellFormedError>(std::move(message), where->Document,
                                                                             where->Line, where->Column,
                                                                             reader.FileName(),
                                                                             entry ? entry->ArchiveOffset() : -1);
                    });
                    continue;
                }
                if (storage.Props.empty()) CheckDatastoreItem(xml, propName, line, column, reader.FileName());
                storage.Props.push_back(TCustomDataStorageProp::Create(propName, std::move(xml)));
            } else {
                std::u16string type;
                std::vector<uint8_t> data = reader.ReadWholePart(propName, type);
                storage.Props.push_back(TCustomDataStorageProp::CreateData(propName, type, std::move(data)));
            }
        }
    }
}

template <class Keep>
std::vector<std::unique_ptr<TPartsAndRelationships>> PackageTrees(TOpenXmlReader& reader, Keep&& keep) {
    std::vector<std::unique_ptr<TPartsAndRelationships>> trees;
    for (const TRelationship& rel : reader.GetPartRelationships(u"")) {
        if (rel.External || !keep(rel) || !NamesAPart(u"", rel)) continue;
        const std::u16string name = TOpenXmlManager::ResolveTarget(u"", rel.Target);
        if (reader.LostToDamagedRelationships(u"", rel, name)) continue;
        trees.push_back(reader.ReadPartTree(rel, name));
    }
    return trees;
}

} // namespace

std::vector<TRelationship> TOpenXmlReader::GetPartRelationships(std::u16string_view partName) {
    if (!FPackage) return {};
    return FPackage->GetRelationships(partName).Items();
}

std::vector<uint8_t> TOpenXmlReader::ReadWholePart(std::u16string_view partName, std::u16string& contentType) {
    contentType.clear();
    if (!FPackage) return {};
    TPartBytesReader bytes(*FPackage, TMissingPartSettings{FFileName, FErrorFlags, FMissingPartSwitch});
    return bytes.ReadPartBytes(u"", partName, contentType);
}

bool TOpenXmlReader::LostToDamagedRelationships(std::u16string_view source, const TRelationship& rel,
                                                const std::u16string& partName) {
    if (!FPackage || FPackage->PartExists(partName) || !FPackage->GetRelationships(source).Damaged()) return false;
    ReportTargetOfDamagedRelationships(source, rel, partName, FFileName);
    return true;
}

std::unique_ptr<TPartsAndRelationships> TOpenXmlReader::ReadPartTree(const TRelationship& rel,
                                                                     std::u16string_view partName) {
    if (!FPackage) {
        auto node = std::make_unique<TPartsAndRelationships>();
        node->Relationship = rel;
        return node;
    }
    const TMissingPartSettings settings{FFileName, FErrorFlags, FMissingPartSwitch};
    return FPackage->BuildPartTree(rel, partName, [&](const std::u16string& missing, const std::u16string& source,
                                                      const TRelationship& r) { ReportMissingTreePart(settings, missing, source, r); });
}

void TOpenXmlReader::KeepPartsOfUnreadRelationships(std::vector<std::unique_ptr<TPartsAndRelationships>>& kept) {
    if (!FPackage) return;
    // The package's own relationships are kept where the workbook's other parts are loaded.
    std::vector<std::u16string> sources;
    const TZipFileList& entries = FPackage->Zip().Entries();
    for (int32_t i = 0; i < entries.Count(); ++i) {
        const std::u16string& entry = entries.Items(i).Name;
        if (!IsContentPartEntry(entry)) continue;
        const std::u16string name = AbsolutePartName(entry);
        if (FPackage->WasOpened(name)) sources.push_back(name);
    }
    // Late in the load: a part missing here is told, whatever the missing-part setting.
    const TMissingPartSettings settings{FFileName, FErrorFlags, true};
    for (const std::u16string& source : sources) {
        // Copied: reading a tree below reads more relationships parts into the package's table.
        const std::vector<TRelationship> rels = FPackage->GetRelationships(source).Items();
        for (const TRelationship& rel : rels) {
            if (rel.External || IsReadRelationshipType(rel.Type) || !NamesAPart(source, rel)) continue;
            const std::u16string target = TOpenXmlManager::ResolveTarget(source, rel.Target);
            // A part read already, or kept through an earlier relationship, is there once.
            if (FPackage->WasOpened(target)) continue;
            try {
                auto tree = FPackage->BuildPartTree(rel, target,
                                                    [&](const std::u16string& missing, const std::u16string& from,
                                                        const TRelationship& r) {
                                                        ReportMissingTreePart(settings, missing, from.empty() ? source : from, r);
                                                    });
                tree->Source = source;
                kept.push_back(std::move(tree));
            } catch (const Exception& e) {
                ReportDroppedPart(u"The parts kept below " + target, e.Message(), FFileName, target);
            }
        }
    }
}

void LoadXlsxCustomXmlParts(TOpenXmlReader& reader, TCustomDataStorageList& list) {
    const TOpenXmlNamespaces& ns = reader.Namespaces();
    LoadStorages(reader, list, ns.CustomXmlRel, ns.CustomXmlPropsRel, true);
}

void LoadXlsxCustomDataParts(TOpenXmlReader& reader, TCustomDataStorageList& list) {
    LoadStorages(reader, list, CustomDataPropsRel, CustomDataRel, false);
}

std::vector<uint8_t> LoadXlsxUserCustomization(TOpenXmlReader& reader) {
    for (const TRelationship& rel : reader.GetPartRelationships(u"")) {
        if (rel.External || rel.Type != UserCustomizationRel) continue;
        if (!NamesAPart(u"", rel)) return {};
        const std::u16string name = TOpenXmlManager::ResolveTarget(u"", rel.Target);
        if (reader.LostToDamagedRelationships(u"", rel, name)) return {};
        std::u16string contentType;
        return reader.ReadWholePart(name, contentType);
    }
    return {};
}

std::vector<std::unique_ptr<TPartsAndRelationships>> LoadXlsxTaskPanes(TOpenXmlReader& reader) {
    return PackageTrees(reader, [](const TRelationship& rel) { return rel.Type == TaskPanesRel; });
}

std::u16string TOpenXmlReader::CorePropertiesPartName() {
    if (!FPackage) return {};
    for (const TRelationship& rel : FPackage->GetRelationships(u"").Items()) {
        if (rel.Type != CorePropertiesRel) continue;
        if (!rel.Target.empty()) return AbsolutePartName(rel.Target);
        // Named by no target: the properties are left out (reported once).
        TargetPresent(u"", rel, u"");
        return {};
    }
    // Some writers relate the part with a type of their own (a strict namespace, a misspelling):
    // its content type still says what it is.
    for (const TRelationship& rel : FPackage->GetRelationships(u"").Items()) {
        if (rel.External || IsReadPackageRelationship(Namespaces(), rel.Type)) continue;
        const std::u16string name = TOpenXmlManager::ResolveTarget(u"", rel.Target);
        if (!FPackage->PartExists(name)) continue;
        try {
            if (AsciiEqualsIgnoreCase(FPackage->ContentTypes().GetContentType(name), CorePropertiesContentType))
                return name;
        } catch (const Exception&) {
            // A part without a content type is no core-properties part.
        }
    }
    return {};
}

std::vector<std::unique_ptr<TPartsAndRelationships>> LoadXlsxOtherParts(TOpenXmlReader& reader) {
    const TOpenXmlNamespaces& ns = reader.Namespaces();
    // The core properties found by their content type are read as such, not kept beside them.
    const std::u16string core = reader.CorePropertiesPartName();
    return PackageTrees(reader, [&](const TRelationship& rel) {
        return !IsReadPackageRelationship(ns, rel.Type) && TOpenXmlManager::ResolveTarget(u"", rel.Target) != core;
    });
}

std::u16string LoadXlsxConnectionsText(TOpenXmlReader& reader) {
    const std::u16string& type = reader.Namespaces().ConnectionsRel;
    // A relationship to a part the package lacks, or to none, is told as the part is opened.
    if (!reader.NamesRelationshipOfType(reader.MainPartName(), type)) return {};
    reader.OpenConnections();
    std::u16string text;
    bool done = false;
    int64_t line = -1, column = -1;
    ForEachRootElement(reader, [&] {
        if (done) {
            reader.FinishElement();
        } else {
            reader.TagPlace(line, column);
            text = reader.ReadOuterXml();
        }
        done = true;
    });
    if (!text.empty()) CheckNamesOfKeptPart(reader, [&] { reader.OpenConnections(); });
    // The connections are read from the text only when asked for: a value they cannot be read
    // with is told here, with the part, where the user's load can still hear of it.
    try {
        std::vector<std::u16string> unexpected;
        ParseXlsxConnections(text, reader.Namespaces().Strict(), &unexpected);
        if (!unexpected.empty()) {
            const std::u16string part = reader.CurrentPartName();
            TabuloTrace::Report([&] {
                const auto count = static_cast<int64_t>(unexpected.size());
                auto info = std::make_unique<TTabuloErrorInfo>(
                    TabuloError_XlsxElementDropped,
                    u"The data connections of " + part + u" (at line " + Int64ToString(line) + u", column " +
                        Int64ToString(column) + u") hold " + Int64ToString(count) +
                        (count == 1 ? u" element" : u" elements") +
                        u" whose name the format does not give where it stands, the first <" +
                        ValueForMessage(unexpected.front()) + u">; left out with what it holds.");
                info->SetPartPlace(part, line, column);
                return info;
            });
        }
    } catch (const Exception& e) {
        const std::u16string part = reader.CurrentPartName();
        TabuloTrace::Report([&] {
            auto info = std::make_unique<TTabuloErrorInfo>(
                TabuloError_XlsxElementDropped,
                u"The data connections of " + part + u" cannot be read (" + e.Message() +
                    u"); they are kept as written, and asking for them fails.");
            info->SetPartPlace(part, line, column);
            return info;
        });
    }
    return text;
}

void LoadXlsxXmlMaps(TOpenXmlReader& reader, IXmlMap& map) {
    reader.OpenXmlMaps();
    // The text of an element's first child; the element is finished.
    auto firstChildXml = [&] {
        std::u16string xml;
        bool first = true;
        ForEachChildElement(reader, [&] {
            if (first) xml = reader.ReadOuterXml();
            else reader.FinishElement();
            first = false;
        });
        return xml;
    };
    ForEachRootElement(reader, [&] {
        if (reader.GetLocalName() != u"MapInfo") {
            reader.FinishElement();
            return;
        }
        static constexpr std::u16string_view MapInfoAttributes[] = {u"SelectionNamespaces"};
        reader.CheckAttributeNames(MapInfoAttributes);
        map.SetSelectionNamespaces(reader.GetAttribute(u"SelectionNamespaces"));
        ForEachChildElement(reader, [&] {
            const std::u16string_view name = reader.GetLocalName();
            if (name == u"Schema") {
                TXmlMapSchema& s = map.AddSchema();
                s.ID = reader.GetAttribute(u"ID");
                s.SchemaRef = reader.GetAttribute(u"SchemaRef");
                s.Namespace = reader.GetAttribute(u"Namespace");
                s.SchemaLanguage = reader.GetAttribute(u"SchemaLanguage");
                s.Content = firstChildXml();
            } else if (name == u"Map") {
                TXmlMapMap& m = map.AddMap();
                m.ID = reader.GetAttributeAsInt64(u"ID", 0);
                m.Name = reader.GetAttribute(u"Name");
                m.RootElement = reader.GetAttribute(u"RootElement");
                m.SchemaID = reader.GetAttribute(u"SchemaID");
                m.ShowImportExportValidationErrors = reader.GetAttributeAsBoolean(u"ShowImportExportValidationErrors", false);
                m.AutoFit = reader.GetAttributeAsBoolean(u"AutoFit", false);
                m.Append = reader.GetAttributeAsBoolean(u"Append", false);
                m.PreserveSortAFLayout = reader.GetAttributeAsBoolean(u"PreserveSortAFLayout", false);
                m.PreserveFormat = reader.GetAttributeAsBoolean(u"PreserveFormat", false);
                ForEachChildElement(reader, [&] {
                    if (reader.GetLocalName() != u"DataBinding") {
                        reader.FinishElement();
                        return;
                    }
                    TXmlMapDataBinding& b = *m.DataBinding;
                    b.DataBindingName = reader.GetAttribute(u"DataBindingName");
                    b.FileBinding = reader.GetAttributeAsBoolean(u"FileBinding", false);
                    b.ConnectionID = reader.GetAttributeAsInt64(u"ConnectionID", 0);
                    b.FileBindingName = reader.GetAttribute(u"FileBindingName");
                    b.DataBindingLoadMode = reader.GetAttributeAsInt64(u"DataBindingLoadMode", 0);
                    b.Content = firstChildXml();
                });
            } else {
                reader.FinishElement();
            }
        });
    });
}

void GetCustomXmlPart(const TCustomDataStorage& storage, TCustomXmlPart& part) {
    part.ItemID = NewGuid();
    part.SchemaRefs.clear();
    if (!storage.Props.empty() && storage.Props.front()) ReadDatastoreItem(storage.Props.front()->Xml, part, nullptr);
    part.Xml = DecodeCustomXmlText(storage.Data);
}

} // namespace tabulo
