#pragma once
// The Open Packaging Conventions layer over a zip archive: which parts exist, their content types
// ("[Content_Types].xml") and the relationships between them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/KeptParts.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"

namespace tabulo {

// Part names are absolute package paths ("/xl/workbook.xml"); zip entry names lack the "/".
std::u16string ZipEntryName(std::u16string_view partName);
// The text after the last "."; the whole name when there is none.
std::u16string PartExtension(std::u16string_view name);
// Prefixes "/" unless the name starts with one; the empty name gives "/".
std::u16string AbsolutePartName(std::u16string_view name);
// The zip entry of a part's relationships; "_rels/.rels" for the package (the empty name).
std::u16string RelationshipPartName(std::u16string_view partName);

// Whether a zip entry is a part with content of its own: not a folder, a relationships part or
// the content types.
bool IsContentPartEntry(std::u16string_view entry);

// Orders relationships by Id, ordinal and case-sensitive.
bool TRelationshipComparer(const TRelationship& a, const TRelationship& b);

// The relationships of one source part, in document order, found by Id (case-sensitive).
class TRelationshipSet {
public:
    // "Duplicated key in uDictionary" for an Id already present.
    void Add(TRelationship rel);
    const TRelationship* Find(std::u16string_view id) const;
    const std::vector<TRelationship>& Items() const { return FItems; }
    size_t Count() const { return FItems.size(); }
    // Whether the relationships part was told damaged (its data failed its checksum, it broke, or
    // it held what the format does not allow): a target it names may be the damage's, not the
    // package's loss.
    bool Damaged() const { return FDamaged; }
    void MarkDamaged() { FDamaged = true; }

private:
    std::vector<TRelationship> FItems;
    std::unordered_map<std::u16string, size_t> FById;
    bool FDamaged = false;
};

// Reads one relationship part (named relationshipPart in messages). "Invalid file." for a wrong
// root or child element; an id given twice is refused with a message naming it and the part.
// True when the part held what the format does not allow (told).
bool ReadRelationships(TStream& stream, TRelationshipSet& into, std::u16string_view relationshipPart);

// A relationship of a damaged relationships part (of source) that names a part the package lacks:
// the damage may have written that name, so only what it leads to is left out, told naming the
// relationships part and the relationship's place, whatever the missing-part setting.
void ReportTargetOfDamagedRelationships(std::u16string_view source, const TRelationship& rel,
                                        std::u16string_view partName, std::u16string_view fileName);

class TContentTypes {
public:
    bool Loaded() const { return FLoaded; }
    // "Invalid file." for a wrong root or child; an extension or part name given twice (letter
    // case ignored) is refused with a message naming it.
    void Load(TStream& stream);
    // The override for the part, else the default for its extension; "File doesn't have a valid
    // content-type" otherwise.
    const std::u16string& GetContentType(std::u16string_view partName) const;

private:
    bool FLoaded = false;
    std::unordered_map<std::u16string, std::u16string> FDefaults;   // folded extension
    std::unordered_map<std::u16string, std::u16string> FOverrides;  // folded part name
};

// A part handed out by the package reader: its stream (owned), name, content type and
// relationships (owned by the package reader).
class TPackagePartReader {
public:
    TPackagePartReader(std::u16string partName, std::u16string contentType, std::unique_ptr<TStream> stream,
                       const TRelationshipSet& relationships)
        : FPartName(std::move(partName)), FContentType(std::move(contentType)), FStream(std::move(stream)),
          FRelationships(&relationships) {}

    TStream& Stream() { return *FStream; }
    const std::u16string& PartName() const { return FPartName; }
    const std::u16string& ContentType() const { return FContentType; }
    const TRelationshipSet& Relationships() const { return *FRelationships; }
    // "Key not found in uDictionary" for an Id that is not there.
    const TRelationship& GetRelationshipById(std::u16string_view id) const;
    bool TryGetRelationshipById(std::u16string_view id, TRelationship& rel) const;
    std::vector<TRelationship> GetRelationshipsByType(std::u16string_view type) const;
    // Sorted by Id.
    std::vector<TRelationship> GetAllRelationships() const;

private:
    std::u16string FPartName;
    std::u16string FContentType;
    std::unique_ptr<TStream> FStream;
    const TRelationshipSet* FRelationships;
};

class TPackageReader {
public:
    // Walks of part trees stop with "Invalid file." beyond these bounds.
    static constexpr int32_t MaxPartTreeDepth = 32;
    static constexpr int32_t MaxPartTreeNodes = 10000;

    // Opens the zip directory at once ("Invalid zip file."). The stream is not owned and must
    // outlive the reader.
    explicit TPackageReader(TStream& stream);

    bool PartExists(std::u16string_view partName) const;
    // The part, or nullptr when the package has no such entry. The content types are loaded first
    // (a package without "[Content_Types].xml" raises "Key not found in uDictionary").
    std::unique_ptr<TPackagePartReader> OpenPart(std::u16string_view partName);
    // Whether a part was opened (OpenPart found it) while the reader lived; letter case ignored.
    bool WasOpened(std::u16string_view partName) const;
    // The relationships of a source part (the empty name for the package), read once.
    const TRelationshipSet& GetRelationships(std::u16string_view sourcePartName);
    // Relationships of that type whose target is not "NULL", in document order.
    std::vector<TRelationship> GetRelationshipsByType(std::u16string_view sourcePartName, std::u16string_view type);
    const TRelationship& GetRelationshipById(std::u16string_view sourcePartName, std::u16string_view id);
    // The absolute part name of the first package relationship of that type, or empty.
    std::u16string GetPackageTarget(std::u16string_view type);
    const TContentTypes& ContentTypes();

    // The tree of a part (given by name, reached through rel) and of the internal parts its
    // relationships lead to, each read whole. A related part the package lacks gets no node and
    // is passed to onMissing when one is given, with the part whose relationship names it and that
    // relationship (source empty for the part the tree is of, reached through rel), or told by
    // ReportTargetOfDamagedRelationships when the relationships that name it are damaged. Each part
    // is read once: a relationship to a part already in the tree (a cycle, or two ways to one part)
    // gets a node without content.
    using TOnMissingPart =
        std::function<void(const std::u16string& partName, const std::u16string& source, const TRelationship& rel)>;
    std::unique_ptr<TPartsAndRelationships> BuildPartTree(const TRelationship& rel, std::u16string_view partName,
                                                          const TOnMissingPart& onMissing);

    TZippyReader& Zip() { return FZip; }

    // Asked about a relationships part that cannot be read whole (not well-formed, damaged data, a
    // wrong element, an id given twice), with the source part whose relationships it holds (empty:
    // the package): true keeps the relationships read before the break, as the source's set; false,
    // or no handler, lets the error pass on.
    std::function<bool(std::u16string_view source, std::u16string_view relationshipPart, const Exception& e)>
        OnBrokenRelationships;

private:
    void BuildNode(TPartsAndRelationships& node, const std::u16string& partName, std::unordered_set<std::u16string>& seen,
                   int32_t depth, int32_t& nodes, const TOnMissingPart& onMissing);
    // Position and size are asked for before every entry read: answered from memory.
    TBufferedReadStream FBuffered;
    TZippyReader FZip;
    TContentTypes FContentTypes;
    std::unordered_map<std::u16string, std::unique_ptr<TRelationshipSet>> FRelationships;
    std::unordered_set<std::u16string> FOpened;  // folded part names
};

// Relationship targets to part names.
class TOpenXmlManager {
public:
    // A target starting with "/" stays; otherwise it is taken relative to the source's folder
    // (the empty source is the root) and every "/../" removes the segment before it.
    static std::u16string ResolveTarget(std::u16string_view sourcePartName, std::u16string_view target);
};

} // namespace tabulo
