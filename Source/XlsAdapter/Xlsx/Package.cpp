#include "Source/XlsAdapter/Xlsx/Package.h"

#include <algorithm>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Xlsx/KnownUris.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"

namespace tabulo {

namespace {

// The part is named with what is wrong in it: a user can look there.
[[noreturn]] void InvalidPackage(std::u16string_view part, std::u16string_view why) {
    throw Exception(u"Invalid file. The part " + std::u16string(part) + u" " + std::u16string(why) + u".");
}

// " (line L, column C)" of a place in the part being read: where the element told of starts, or
// where the part ended for one cut short.
std::u16string PlaceText(TXmlReader& r, bool atEnd = false) {
    int64_t line = -1, column = -1;
    r.LineColumnOf(atEnd ? r.Offset() : r.TagOffset(), line, column);
    return u" (line " + Int64ToString(line) + u", column " + Int64ToString(column) + u")";
}

// A refusal of a part being read names the place in it as well.
[[noreturn]] void InvalidPackageAt(std::u16string_view part, std::u16string_view why, TXmlReader& r, bool atEnd = false) {
    throw Exception(u"Invalid file. The part " + std::u16string(part) + u" " + std::u16string(why) + PlaceText(r, atEnd) +
                    u".");
}
[[noreturn]] void DuplicatedKey() { throw Exception(u"Duplicated key in uDictionary"); }

// The messages name what a user can look for in the package: the part and the id or name.
[[noreturn]] void NoSuchRelationship(std::u16string_view partName, std::u16string_view id) {
    throw Exception(u"The part " + std::u16string(partName.empty() ? u"/" : partName) +
                    u" has no relationship with the id \"" + ValueForMessage(id) + u"\".");
}

[[noreturn]] void DuplicatedRelationship(std::u16string_view relationshipPart, std::u16string_view id, TXmlReader& r) {
    throw Exception(u"The relationship id \"" + ValueForMessage(id) + u"\" is given twice in " +
                    std::u16string(relationshipPart) + PlaceText(r) + u".");
}

[[noreturn]] void DuplicatedContentType(std::u16string_view what, std::u16string_view name, TXmlReader& r) {
    throw Exception(u"The " + std::u16string(what) + u" \"" + ValueForMessage(name) +
                    u"\" is given two content types in [Content_Types].xml" + PlaceText(r) + u".");
}

const std::u16string ContentTypesEntry = u"[Content_Types].xml";

// Reads a part of elements alone (relationships, content types), where text between the tags is
// a tag whose "<" was lost: what it stood for is lost with it, told once with the place. Text the
// XML reader tells of itself (a stray "<", a reference to no entity) is not told again.
class TElementsOnlyReading {
public:
    TElementsOnlyReading(TXmlReader& reader, std::u16string_view part) : FReader(reader), FPart(part) {}
    bool Read() {
        const uint64_t from = FReader.Offset();
        const bool more = FReader.Read();
        if (more && !FTold && !FReader.Noticed()) [[unlikely]] {
            if (const uint64_t at = FReader.TextBeforeTag(from)) Tell(at);
        }
        return more;
    }

private:
    [[gnu::cold]] void Tell(uint64_t at) {
        FTold = true;
        int64_t line = 0, column = 0;
        FReader.LineColumnOf(at, line, column);
        TabuloTrace::Report([&] {
            std::u16string message = TXmlNotWellFormed(std::u16string(FPart), line, column).Where();
            message[0] = u'T';
            message += u": text stands between its elements; it is left out, with the element it may have been.";
            return std::make_unique<TXlsxPartNotWellFormedError>(std::move(message), std::u16string(FPart), line, column,
                                                                 u"");
        });
    }
    TXmlReader& FReader;
    std::u16string_view FPart;
    bool FTold = false;
};

// Markup is ASCII, so UTF-8 text is looked at as its bytes; a byte that continues a multi-byte
// sequence adds no column.
template <class C>
bool TextEndsCut(std::basic_string_view<C> all, int64_t& line, int64_t& column) {
    const auto blank = [](C c) { return c == C(' ') || c == C('\t') || c == C('\r') || c == C('\n'); };
    size_t end = all.size();
    while (end > 0 && blank(all[end - 1])) --end;
    // The root's start tag: the first "<" that starts no declaration, comment or instruction.
    size_t root = all.find(C('<'));
    while (root != all.npos && root + 1 < end && (all[root + 1] == C('?') || all[root + 1] == C('!')))
        root = all.find(C('<'), root + 1);
    bool sound = false;
    if (root != all.npos && root + 1 < end && end > 0 && all[end - 1] == C('>')) {
        size_t nameEnd = root + 1;
        while (nameEnd < end && !blank(all[nameEnd]) && all[nameEnd] != C('/') && all[nameEnd] != C('>')) ++nameEnd;
        const auto name = all.substr(root + 1, nameEnd - root - 1);
        const size_t last = all.rfind(C('<'), end - 1);
        auto tag = all.substr(last, end - last);
        const auto endsWith = [&](const char* tail) {
            const size_t n = std::char_traits<char>::length(tail);
            if (tag.size() < n) return false;
            for (size_t i = 0; i < n; ++i)
                if (tag[tag.size() - n + i] != C(tail[i])) return false;
            return true;
        };
        if (endsWith("?>") || endsWith("-->")) {
            sound = last > root;
        } else if (last == root) {
            sound = endsWith("/>");
        } else if (tag.size() >= 2 && tag[0] == C('<') && tag[1] == C('/')) {
            tag.remove_prefix(2);
            tag.remove_suffix(1);
            while (!tag.empty() && blank(tag.back())) tag.remove_suffix(1);
            sound = !name.empty() && tag == name;
        }
    }
    if (sound) return false;
    line = 1;
    column = 1;
    for (const C c : all) {
        if (c == C('\n')) {
            ++line;
            column = 1;
        } else if (sizeof(C) > 1 || (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return true;
}

// Whether a part of XML that the load keeps as its bytes ends before its root element does: the
// text, once white space is trimmed from its end, must close with the root's end tag or be the
// root written empty; a comment or processing instruction after the root is taken as sound. UTF-8
// text is looked at in place; only the lines are counted, where it is cut, to give line and column
// where the text stops (columns in characters).
bool KeptXmlEndsCut(const std::vector<uint8_t>& data, int64_t& line, int64_t& column) {
    const bool utf16le = data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    const bool utf16be = data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF;
    if (!utf16le && !utf16be)
        return TextEndsCut(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), line, column);
    std::u16string text;
    text.reserve(data.size() / 2);
    for (size_t i = 2; i + 1 < data.size(); i += 2)
        text.push_back(static_cast<char16_t>(utf16le ? data[i] | data[i + 1] << 8 : data[i] << 8 | data[i + 1]));
    return TextEndsCut(std::u16string_view(text), line, column);
}

bool IsXmlContentType(std::u16string_view contentType) {
    return contentType.size() >= 3 && AsciiEqualsIgnoreCase(contentType.substr(contentType.size() - 3), u"xml");
}

// The stream of an entry the package lists. One that cannot be opened (its local header damaged,
// a compression method no reader knows) fails at its first read, naming the part: the part is lost
// as one whose data is damaged from its start, and what does not need it reads on.
std::unique_ptr<TStream> OpenPartEntry(TZippyReader& zip, const std::u16string& entry, std::u16string partName) {
    try {
        return zip.OpenEntry(entry, partName);
    } catch (const Exception& e) {
        const TZipFileInfo* info = zip.Entries().Find(entry);
        if (!info) throw;
        std::u16string why = e.Message();
        // The zip layer's words name no entry: the method and where the entry is written do.
        if (info->Method != 0 && info->Method != 8) {
            if (!why.empty() && why.back() == u'.') why.pop_back();
            why += u": its zip entry names compression method " + Int64ToString(info->Method) + u", which no reader knows (" +
                   TZipEntryPlace{info->LocalHeaderOffset, info->DirectoryOffset}.Text() + u").";
        }
        return MakeUnreadableEntryStream(std::move(partName), std::move(why), info->LocalHeaderOffset);
    }
}

} // namespace

std::u16string ZipEntryName(std::u16string_view partName) {
    if (!partName.empty() && partName[0] == u'/') partName.remove_prefix(1);
    return std::u16string(partName);
}

std::u16string PartExtension(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    return std::u16string(dot == std::u16string_view::npos ? name : name.substr(dot + 1));
}

std::u16string AbsolutePartName(std::u16string_view name) {
    if (!name.empty() && name[0] == u'/') return std::u16string(name);
    std::u16string result;
    result.reserve(name.size() + 1);
    result += u'/';
    result += name;
    return result;
}

std::u16string RelationshipPartName(std::u16string_view partName) {
    const size_t slash = partName.rfind(u'/');
    const std::u16string_view folder = slash == std::u16string_view::npos ? std::u16string_view() : partName.substr(0, slash + 1);
    const std::u16string_view file = slash == std::u16string_view::npos ? partName : partName.substr(slash + 1);
    std::u16string result = std::u16string(folder) + u"_rels/" + std::u16string(file) + u".rels";
    if (!result.empty() && result[0] == u'/') result.erase(0, 1);
    return result;
}

bool TRelationshipComparer(const TRelationship& a, const TRelationship& b) { return a.Id < b.Id; }

// ---------------------------------------------------------------------------------------------

void TRelationshipSet::Add(TRelationship rel) {
    if (FById.count(rel.Id)) DuplicatedKey();
    FById.emplace(rel.Id, FItems.size());
    FItems.push_back(std::move(rel));
}

const TRelationship* TRelationshipSet::Find(std::u16string_view id) const {
    auto it = FById.find(std::u16string(id));
    return it == FById.end() ? nullptr : &FItems[it->second];
}

namespace {

enum TUnexpectedRelationship { UnexpectedAttribute, WithoutId, WithoutType, DamagedType, UnexpectedKinds };

// What a relationships part holds that the format does not allow (a damaged attribute name, a
// relationship without its id or type), told once per kind with the count and the first place,
// when the part has been read as far as it goes.
class TUnexpectedRelationships {
public:
    explicit TUnexpectedRelationships(std::u16string_view part) : FPart(part) {}
    void Note(TXmlReader& r, TUnexpectedRelationship kind, std::u16string_view what) {
        TKind& k = FKinds[kind];
        if (k.Count++ == 0) {
            k.What = ValueForMessage(what);
            r.LineColumnOf(r.TagOffset(), k.Line, k.Column);
        }
    }
    bool Any() const {
        for (const TKind& k : FKinds)
            if (k.Count != 0) return true;
        return false;
    }
    void Report() const {
        for (int kind = 0; kind < UnexpectedKinds; ++kind) {
            const TKind& k = FKinds[kind];
            if (k.Count == 0) continue;
            TabuloTrace::Report([&] {
                const bool one = k.Count == 1;
                std::u16string message = u"The relationships part " + FPart + u" holds " + Int64ToString(k.Count);
                switch (kind) {
                case UnexpectedAttribute:
                    message += one ? u" attribute" : u" attributes";
                    message += u" the format does not give a relationship, the first " + k.What;
                    break;
                case WithoutId:
                    message += one ? u" relationship without an id" : u" relationships without an id";
                    break;
                case WithoutType:
                    message += one ? u" relationship without a type" : u" relationships without a type";
                    message += u", the first \"" + k.What + u"\"";
                    break;
                default:
                    message += one ? u" relationship" : u" relationships";
                    message += u" of a type one character away from a known one, the first \"" + k.What + u"\"";
                    break;
                }
                message += u" at line " + Int64ToString(k.Line) + u", column " + Int64ToString(k.Column) +
                           u"; what " + (kind == UnexpectedAttribute ? u"they set" : u"they lead to") +
                           u" is left out.";
                return std::make_unique<TXlsxUnexpectedXmlError>(std::move(message), FPart, k.Line, k.Column, k.Count,
                                                                 std::u16string());
            });
        }
    }

private:
    struct TKind {
        int64_t Count = 0, Line = -1, Column = -1;
        std::u16string What;
    };
    std::u16string FPart;
    TKind FKinds[UnexpectedKinds];
};

} // namespace

bool IsContentPartEntry(std::u16string_view entry) {
    return !entry.empty() && entry.back() != u'/' && !entry.ends_with(u".rels") &&
           !AsciiEqualsIgnoreCase(entry, ContentTypesEntry);
}

bool ReadRelationships(TStream& stream, TRelationshipSet& into, std::u16string_view relationshipPart) {
    // Told once the part is read to its end (a break is told of itself).
    TUnexpectedRelationships unexpected(relationshipPart);
    TXmlReader r(stream);
    r.SetDocumentName(std::u16string(relationshipPart));
    TElementsOnlyReading reading(r, relationshipPart);
    const auto invalid = [&](std::u16string_view why) { InvalidPackageAt(relationshipPart, why, r); };
    if (!r.Read() || r.LocalName() != u"Relationships") invalid(u"does not start with a Relationships element");
    if (r.IsEmptyElement()) {
        r.PassRestAfterRoot();
        return false;
    }
    bool more = reading.Read();
    for (;;) {
        // A part that ends before its root is closed is broken, not empty.
        if (!more) InvalidPackageAt(relationshipPart, u"ends before its Relationships element is closed", r, true);
        if (r.LocalName() == u"Relationships") break;
        if (r.LocalName() != u"Relationship")
            invalid(u"holds an element " + std::u16string(r.LocalName()) + u" where only Relationship elements may stand");
        if (!r.IsEndElement()) {
            TRelationship rel;
            rel.Id = r.GetAttribute(u"Id");
            rel.Target = r.GetAttribute(u"Target");
            rel.Type = r.GetAttribute(u"Type");
            rel.External = r.GetAttribute(u"TargetMode") == u"External";
            r.LineColumnOf(r.TagOffset(), rel.Line, rel.Column);
            for (int32_t i = 0; i < r.AttributeCount(); ++i) {
                if (!r.AttributePrefix(i).empty()) continue;
                const std::u16string_view name = r.AttributeLocalName(i);
                if (name == u"Id" || name == u"Target" || name == u"Type" || name == u"TargetMode") continue;
                unexpected.Note(r, UnexpectedAttribute, name);
            }
            if (rel.Id.empty()) unexpected.Note(r, WithoutId, {});
            else if (rel.Type.empty()) unexpected.Note(r, WithoutType, rel.Id);
            else if (DamagedKnownRelationshipType(rel.Type)) unexpected.Note(r, DamagedType, rel.Type);
            if (!rel.Id.empty()) {
                if (into.Find(rel.Id)) DuplicatedRelationship(relationshipPart, rel.Id, r);
                into.Add(std::move(rel));
            }
        }
        more = reading.Read();
        if (more && r.IsEndElement() && r.LocalName() == u"Relationship") more = reading.Read();
    }
    r.PassRestAfterRoot();
    unexpected.Report();
    return unexpected.Any();
}

void ReportTargetOfDamagedRelationships(std::u16string_view source, const TRelationship& rel,
                                        std::u16string_view partName, std::u16string_view fileName) {
    TabuloTrace::Report([&] {
        const std::u16string relationshipPart = RelationshipPartName(source);
        std::u16string message = u"The relationship \"" + ValueForMessage(rel.Id) + u"\" of the damaged part " +
                                 relationshipPart + u" leads to the part " + std::u16string(partName) +
                                 u", which the package does not hold; what it leads to is left out";
        if (!fileName.empty()) message += u" (" + std::u16string(fileName) + u")";
        message += u".";
        return std::make_unique<TXlsxMissingPartError>(std::move(message), std::u16string(fileName), relationshipPart,
                                                       rel.Line, rel.Column);
    });
}

// ---------------------------------------------------------------------------------------------

namespace {

// Default and Override elements whose attributes are not the two the format gives them (a name
// changed, one lost): told once, with the count and the first one's place.
struct TMisreadContentTypes {
    int64_t Count = 0, Line = 0, Column = 0;
    [[gnu::cold]] void Tell() const {
        TabuloTrace::Report([&] {
            std::u16string message = u"The part " + ContentTypesEntry + u" holds " + Int64ToString(Count) +
                                     u" Default or Override element(s) that lack an attribute they need or hold one "
                                     u"the format does not give them, the first at line " + Int64ToString(Line) +
                                     u", column " + Int64ToString(Column) +
                                     u"; they are left out, and their parts take the type their extension gives.";
            return std::make_unique<TXlsxUnexpectedXmlError>(std::move(message), ContentTypesEntry, Line, Column, Count,
                                                             u"");
        });
    }
};

// Whether the element holds its ContentType and key (Extension or PartName) and no other attribute
// of no namespace; else it is counted in misread.
bool WholeContentTypeElement(TXmlReader& r, std::u16string_view key, TMisreadContentTypes& misread) {
    bool hasKey = false, hasType = false, other = false;
    const int32_t n = r.AttributeCount();
    for (int32_t i = 0; i < n; ++i) {
        if (!r.AttributePrefix(i).empty()) continue;
        const std::u16string_view a = r.AttributeLocalName(i);
        if (a == key) hasKey = true;
        else if (a == u"ContentType") hasType = true;
        else other = true;
    }
    if (hasKey && hasType && !other) return true;
    if (misread.Count++ == 0) r.LineColumnOf(r.TagOffset(), misread.Line, misread.Column);
    return false;
}

} // namespace

void TContentTypes::Load(TStream& stream) {
    FDefaults.clear();
    FOverrides.clear();
    TMisreadContentTypes misread;
    TXmlReader r(stream);
    r.SetDocumentName(ContentTypesEntry);
    TElementsOnlyReading reading(r, ContentTypesEntry);
    const auto invalid = [&](std::u16string_view why) { InvalidPackageAt(ContentTypesEntry, why, r); };
    const auto cutShort = [&] { InvalidPackageAt(ContentTypesEntry, u"ends before its Types element is closed", r, true); };
    if (!r.Read() || r.LocalName() != u"Types") invalid(u"does not start with a Types element");
    if (!r.IsEmptyElement()) {
        for (;;) {
            if (!reading.Read()) cutShort();
            const std::u16string_view name = r.LocalName();
            if (name == u"Types") break;
            const bool empty = r.IsEmptyElement();
            if (name == u"Default" || name == u"Override") {
                const bool isDefault = name == u"Default";
                if (!WholeContentTypeElement(r, isDefault ? u"Extension" : u"PartName", misread)) {
                    // Read without the attribute it lost, it would give its part no type, or
                    // every part the type of another.
                } else if (isDefault) {
                    const std::u16string extension = r.GetAttribute(u"Extension");
                    if (!FDefaults.emplace(FoldNameCase(extension), r.GetAttribute(u"ContentType")).second)
                        DuplicatedContentType(u"extension", extension, r);
                } else {
                    std::u16string part = r.GetAttribute(u"PartName");
                    if (!part.empty() && part[0] != u'/') part.insert(0, 1, u'/');
                    if (!FOverrides.emplace(FoldNameCase(part), r.GetAttribute(u"ContentType")).second)
                        DuplicatedContentType(u"part", part, r);
                }
            } else {
                invalid(u"holds an element " + std::u16string(name) +
                        u" where only Default and Override elements may stand");
            }
            if (!empty && !reading.Read()) cutShort();
        }
    }
    r.PassRestAfterRoot();
    if (misread.Count) misread.Tell();
    FLoaded = true;
}

const std::u16string& TContentTypes::GetContentType(std::u16string_view partName) const {
    auto o = FOverrides.find(FoldNameCase(AbsolutePartName(partName)));
    if (o != FOverrides.end()) return o->second;
    auto d = FDefaults.find(FoldNameCase(PartExtension(partName)));
    if (d != FDefaults.end()) return d->second;
    throw Exception(u"File doesn't have a valid content-type: [Content_Types].xml gives none for the part " +
                    AbsolutePartName(partName) + u".");
}

// ---------------------------------------------------------------------------------------------

const TRelationship& TPackagePartReader::GetRelationshipById(std::u16string_view id) const {
    const TRelationship* rel = FRelationships->Find(id);
    if (!rel) NoSuchRelationship(FPartName, id);
    return *rel;
}

bool TPackagePartReader::TryGetRelationshipById(std::u16string_view id, TRelationship& rel) const {
    const TRelationship* found = FRelationships->Find(id);
    rel = found ? *found : TRelationship();
    return found != nullptr;
}

namespace {
std::vector<TRelationship> OfType(const TRelationshipSet& set, std::u16string_view type) {
    std::vector<TRelationship> out;
    for (const auto& rel : set.Items())
        if (rel.Type == type && rel.Target != u"NULL") out.push_back(rel);
    return out;
}
} // namespace

std::vector<TRelationship> TPackagePartReader::GetRelationshipsByType(std::u16string_view type) const {
    return OfType(*FRelationships, type);
}

std::vector<TRelationship> TPackagePartReader::GetAllRelationships() const {
    std::vector<TRelationship> out = FRelationships->Items();
    std::stable_sort(out.begin(), out.end(), TRelationshipComparer);
    return out;
}

// ---------------------------------------------------------------------------------------------

TPackageReader::TPackageReader(TStream& stream) : FBuffered(stream) { FZip.Open(&FBuffered, false); }

bool TPackageReader::PartExists(std::u16string_view partName) const { return FZip.Exists(ZipEntryName(partName)); }

const TContentTypes& TPackageReader::ContentTypes() {
    if (!FContentTypes.Loaded()) {
        if (!FZip.Exists(ContentTypesEntry))
            throw Exception(u"The package has no part [Content_Types].xml, which gives the content type of every "
                            u"part.");
        auto stream = OpenPartEntry(FZip, ContentTypesEntry, ContentTypesEntry);
        FContentTypes.Load(*stream);
    }
    return FContentTypes;
}

std::unique_ptr<TPackagePartReader> TPackageReader::OpenPart(std::u16string_view partName) {
    ContentTypes();
    const std::u16string entry = ZipEntryName(partName);
    if (!FZip.Exists(entry)) return nullptr;
    FOpened.insert(FoldNameCase(entry));
    auto stream = OpenPartEntry(FZip, entry, std::u16string(partName));
    std::u16string contentType = FContentTypes.GetContentType(partName);
    const TRelationshipSet& rels = GetRelationships(partName);
    return std::make_unique<TPackagePartReader>(std::u16string(partName), std::move(contentType), std::move(stream), rels);
}

bool TPackageReader::WasOpened(std::u16string_view partName) const {
    return FOpened.count(FoldNameCase(ZipEntryName(partName))) != 0;
}

const TRelationshipSet& TPackageReader::GetRelationships(std::u16string_view sourcePartName) {
    const std::u16string key(sourcePartName);
    auto it = FRelationships.find(key);
    if (it != FRelationships.end()) return *it->second;
    auto set = std::make_unique<TRelationshipSet>();
    const std::u16string relPart = RelationshipPartName(sourcePartName);
    if (FZip.Exists(relPart)) {
        const size_t mismatches = FZip.ChecksumMismatchCount();
        try {
            auto stream = OpenPartEntry(FZip, relPart, relPart);
            if (ReadRelationships(*stream, *set, relPart)) set->MarkDamaged();
        } catch (const Exception& e) {
            if (!OnBrokenRelationships || !OnBrokenRelationships(sourcePartName, relPart, e)) throw;
            set->MarkDamaged();
        }
        // The part is read whole above, so a mismatch found meanwhile is its own.
        if (FZip.ChecksumMismatchCount() != mismatches) set->MarkDamaged();
    }
    return *FRelationships.emplace(key, std::move(set)).first->second;
}

std::vector<TRelationship> TPackageReader::GetRelationshipsByType(std::u16string_view sourcePartName,
                                                                  std::u16string_view type) {
    return OfType(GetRelationships(sourcePartName), type);
}

const TRelationship& TPackageReader::GetRelationshipById(std::u16string_view sourcePartName, std::u16string_view id) {
    const TRelationship* rel = GetRelationships(sourcePartName).Find(id);
    if (!rel) NoSuchRelationship(sourcePartName, id);
    return *rel;
}

std::u16string TPackageReader::GetPackageTarget(std::u16string_view type) {
    for (const auto& rel : GetRelationships(u"").Items())
        if (rel.Type == type) return AbsolutePartName(rel.Target);
    return {};
}

std::unique_ptr<TPartsAndRelationships> TPackageReader::BuildPartTree(
    const TRelationship& rel, std::u16string_view partName, const TOnMissingPart& onMissing) {
    auto root = std::make_unique<TPartsAndRelationships>();
    root->Relationship = rel;
    const std::u16string name(partName);
    if (!PartExists(name)) {
        if (onMissing) onMissing(name, {}, rel);
        return root;
    }
    std::unordered_set<std::u16string> seen{FoldNameCase(AbsolutePartName(name))};
    int32_t nodes = 0;
    BuildNode(*root, name, seen, 0, nodes, onMissing);
    return root;
}

void TPackageReader::BuildNode(TPartsAndRelationships& node, const std::u16string& partName,
                               std::unordered_set<std::u16string>& seen, int32_t depth, int32_t& nodes,
                               const TOnMissingPart& onMissing) {
    // Relationships that fan out without end are not walked.
    if (depth >= MaxPartTreeDepth || ++nodes > MaxPartTreeNodes)
        InvalidPackage(partName, u"leads to more parts, or deeper, than a package holds");
    auto part = OpenPart(partName);
    if (!part) {
        if (onMissing) onMissing(partName, {}, node.Relationship);
        return;
    }
    node.ContentType = part->ContentType();
    node.Data = StreamReadToEnd(part->Stream());
    // Bytes kept for a writer must be told where they are no whole part: the reader of the file
    // later would meet a break that this load passed over.
    int64_t line = 0, column = 0;
    if (IsXmlContentType(node.ContentType) && KeptXmlEndsCut(node.Data, line, column)) [[unlikely]] {
        TabuloTrace::Report([&] {
            std::u16string message = TXmlNotWellFormed(partName, line, column).Where();
            message[0] = u'T';
            message = u"Reached the end of the xml file. " + message +
                      u": it ends before its root element is closed. The part is kept as it stands, cut short.";
            return std::make_unique<TXlsxPartNotWellFormedError>(std::move(message), partName, line, column, u"");
        });
    }
    for (const auto& rel : part->GetAllRelationships()) {
        if (rel.External) continue;  // not a part of this package
        if (rel.Target.empty()) {
            // It leads nowhere: no part is missing, the relationship alone is left out.
            TabuloTrace::Report([&] {
                const std::u16string relationshipPart = RelationshipPartName(partName);
                return std::make_unique<TXlsxMissingPartError>(
                    u"The relationship \"" + ValueForMessage(rel.Id) + u"\" of " + relationshipPart +
                        u" names no target part; what it leads to is left out.",
                    u"", relationshipPart, rel.Line, rel.Column);
            });
            continue;
        }
        const std::u16string target = TOpenXmlManager::ResolveTarget(partName, rel.Target);
        if (!PartExists(target)) {
            if (GetRelationships(partName).Damaged()) ReportTargetOfDamagedRelationships(partName, rel, target, {});
            else if (onMissing) onMissing(target, partName, rel);
            continue;
        }
        auto child = std::make_unique<TPartsAndRelationships>();
        child->Relationship = rel;
        // A part the tree holds already (the way back of a cycle) keeps its relationship only.
        if (seen.insert(FoldNameCase(AbsolutePartName(target))).second) {
            BuildNode(*child, target, seen, depth + 1, nodes, onMissing);
        } else if (++nodes > MaxPartTreeNodes) {
            InvalidPackage(partName, u"leads to more parts than a package holds");
        }
        node.Children.push_back(std::move(child));
    }
}

// ---------------------------------------------------------------------------------------------

std::u16string TOpenXmlManager::ResolveTarget(std::u16string_view sourcePartName, std::u16string_view target) {
    if (!target.empty() && target[0] == u'/') return std::u16string(target);
    const std::u16string_view source = sourcePartName.empty() ? std::u16string_view(u"/") : sourcePartName;
    const size_t slash = source.rfind(u'/');
    std::u16string joined(slash == std::u16string_view::npos ? std::u16string_view() : source.substr(0, slash));
    joined += u'/';
    joined += target;
    // Removing the first "/../" with the segment before it, until none is left, is the same as
    // one pass over the segments in which a ".." that has a slash on both sides cancels the
    // segment before it; done that way it stays linear on hostile targets.
    std::vector<std::u16string_view> kept;
    const std::u16string_view all(joined);
    size_t from = 0;
    for (;;) {
        const size_t end = all.find(u'/', from);
        const std::u16string_view segment = all.substr(from, end == std::u16string_view::npos ? std::u16string_view::npos : end - from);
        if (segment == u".." && end != std::u16string_view::npos && !kept.empty())
            kept.pop_back();
        else
            kept.push_back(segment);
        if (end == std::u16string_view::npos) break;
        from = end + 1;
    }
    std::u16string result;
    result.reserve(joined.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) result += u'/';
        result += kept[i];
    }
    return result;
}

} // namespace tabulo
