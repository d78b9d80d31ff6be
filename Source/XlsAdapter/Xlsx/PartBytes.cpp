/*
 * Follows the relationships of package parts to bytes or to part trees, and settles what happens
 * when one leads nowhere. The byte readers look a relationship up by type or id, check its target
 * and end in ReadPartBytes, which resolves the name and reads the part. Trees come from the
 * package's BuildPartTree, for a single id with a callback that reports missing parts, or through
 * TreesWhere for a filtered set without one. The settings decide whether a missing part raises an
 * error or is only traced; a relationship with no target is only traced.
 */
#include "Source/XlsAdapter/Xlsx/PartBytes.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"

namespace tabulo {

void ReportMissingPart(const TMissingPartSettings& settings, std::u16string_view partName) {
    // Only bit 16 is tested, together with the switch: ErrorFlags 17 still raises, 15 goes to the
    // trace.
    if (!settings.IgnoreMissingParts && (settings.ErrorFlags & 16) != 0)
        XlsMessages::RaiseError(TXlsErr::MissingPart, {settings.FileName, partName});
    TabuloTrace::Report([&] {
        const TMessageArg args[] = {settings.FileName, partName};
        return std::make_unique<TXlsxMissingPartError>(
            XlsMessages::FormatMessage(TXlsErr::MissingPart, args, 1), settings.FileName,
            std::u16string(partName));
    });
}

namespace {

// A relationship without a target leads to no part: it is left out, reported with its
// relationships part and id, whatever the missing-part setting (no part is missing).
void ReportPartBytesNoTarget(const TMissingPartSettings& settings, std::u16string_view source, const TRelationship& rel) {
    TabuloTrace::Report([&] {
        const std::u16string relationshipPart = RelationshipPartName(source);
        std::u16string message = u"The relationship \"" + ValueForMessage(rel.Id) + u"\" of " + relationshipPart +
                                 u" names no target part; what it leads to is left out";
        // The file name is optional and the full stop comes after it, so the sentence ends
        // properly with or without the name in brackets.
        if (!settings.FileName.empty()) message += u" (" + settings.FileName + u")";
        message += u".";
        return std::make_unique<TXlsxMissingPartError>(std::move(message), settings.FileName, relationshipPart, rel.Line,
                                                       rel.Column);
    });
}

// A relationship whose target part the package does not hold: what is damaged may be the target
// written in the relationship as much as the package, so the report names the relationships part
// and the relationship's place, with the part it names. Raised as any missing part where the
// settings say so.
void ReportMissingRelatedPart(const TMissingPartSettings& settings, std::u16string_view source, const TRelationship& rel,
                              std::u16string_view partName) {
    // The raised error names the file and the missing part only; the relationship's place appears
    // just in the trace report below.
    if (!settings.IgnoreMissingParts && (settings.ErrorFlags & 16) != 0)
        XlsMessages::RaiseError(TXlsErr::MissingPart, {settings.FileName, partName});
    TabuloTrace::Report([&] {
        const std::u16string relationshipPart = RelationshipPartName(source);
        std::u16string message = u"The relationship \"" + ValueForMessage(rel.Id) + u"\" of " + relationshipPart +
                                 u" leads to the part " + std::u16string(partName) +
                                 u", which the package does not hold; what it leads to is left out";
        if (!settings.FileName.empty()) message += u" (" + settings.FileName + u")";
        message += u".";
        // The error carries the relationships part, not the missing part, because Line and Column
        // are positions in the XML that holds the relationship.
        return std::make_unique<TXlsxMissingPartError>(std::move(message), settings.FileName, relationshipPart, rel.Line,
                                                       rel.Column);
    });
}

} // namespace

void ReportMissingTreePart(const TMissingPartSettings& settings, const std::u16string& partName,
                           const std::u16string& source, const TRelationship& rel) {
    // An empty source marks the top part of the tree, which no relationship inside the tree names,
    // so the plain report is used.
    if (source.empty()) ReportMissingPart(settings, partName);
    else ReportMissingRelatedPart(settings, source, rel, partName);
}

std::vector<uint8_t> TPartBytesReader::ReadPartBytes(std::u16string_view source, std::u16string_view target,
                                                     std::u16string& contentType, int32_t reserved, int32_t offset) {
    // The offset lies within the reserved bytes. With reserved 4, offset 4 puts the data right
    // after four zero bytes, while offset 5 would make the copy run one byte past the end of the
    // result.
    if (reserved < 0 || offset < 0 || offset > reserved) throw ERangeError();
    const std::u16string name =
        source.empty() ? std::u16string(target) : TOpenXmlManager::ResolveTarget(source, target);
    // Cleared before the lookup, so a missing part cannot leave the caller with the type of an
    // earlier one.
    contentType.clear();
    // OpenPart loads the content types first and raises when the package has none; asking
    // PartExists beforehand lets an absent part be reported without that.
    auto part = FPackage.PartExists(name) ? FPackage.OpenPart(name) : nullptr;
    if (!part) {
        ReportMissingPart(FSettings, name);
        return {};
    }
    contentType = part->ContentType();
    // The zip layer caps what an entry may inflate to; the bytes are read as they come rather than
    // trusting a declared size.
    std::vector<uint8_t> data;
    // Only damage to the zip entry is handled here; other exceptions pass to the caller. The
    // content type is already set by then and stays set beside the empty bytes.
    try {
        data = StreamReadToEnd(part->Stream());
    } catch (const EZipEntryDamaged& e) {
        // Bytes cut short at the damage are no picture or object: the part is left out.
        TabuloTrace::Report([&] {
            std::u16string message = e.Message() + u" The part is left out";
            if (!FSettings.FileName.empty()) message += u" (" + FSettings.FileName + u")";
            message += u".";
            return std::make_unique<TXlsxPartNotWellFormedError>(std::move(message), e.Document, e.Line, e.Column,
                                                                 FSettings.FileName, e.ArchiveOffset());
        });
        return {};
    }
    // The vector starts zeroed, so what the data does not cover is 0. With reserved 8, offset 0
    // and 100 bytes read, the result has 108 bytes: the data at 0 to 99, zeros at 100 to 107. A
    // part that exists but is empty still gives the reserved bytes.
    std::vector<uint8_t> result(static_cast<size_t>(reserved) + data.size());
    std::copy(data.begin(), data.end(), result.begin() + offset);
    return result;
}

std::vector<uint8_t> TPartBytesReader::ReadRelatedPartBytes(std::u16string_view source, std::u16string_view type,
                                                            int32_t reserved, int32_t offset) {
    // Relationships with the target "NULL" are already dropped from this list. Only the first one
    // left counts: if it has no target, a later one of the same type is not tried.
    const auto rels = FPackage.GetRelationshipsByType(source, type);
    if (rels.empty()) return {};
    if (rels.front().Target.empty()) {
        ReportPartBytesNoTarget(FSettings, source, rels.front());
        return {};
    }
    std::u16string contentType;
    // An empty source would make ReadPartBytes take the target as a finished part name; "/" has it
    // resolved against the root instead.
    return ReadPartBytes(source.empty() ? std::u16string_view(u"/") : source, rels.front().Target, contentType,
                         reserved, offset);
}

std::vector<uint8_t> TPartBytesReader::ReadPartBytesByRelId(std::u16string_view currentPart, std::u16string_view id,
                                                            int32_t reserved, std::u16string& target,
                                                            std::u16string& contentType, int32_t offset) {
    // Both outputs are cleared ahead of the first exit, so an early return never leaves old values
    // in them.
    target.clear();
    contentType.clear();
    if (id.empty() || currentPart.empty()) return {};
    const TRelationship* rel = FPackage.GetRelationships(currentPart).Find(id);
    if (!rel) return {};
    // Handed out before the checks, so the caller sees the target even when no bytes follow, as
    // with "NULL".
    target = rel->Target;
    // A relationship that names no part leads nowhere: told, as where a part tree is read.
    if (target.empty()) ReportPartBytesNoTarget(FSettings, currentPart, *rel);
    if (target.empty() || target == u"NULL") return {};
    const std::u16string name = TOpenXmlManager::ResolveTarget(currentPart, target);
    // Tested here and not left to ReadPartBytes, because here the relationship is at hand and the
    // report can give its place. A damaged set takes its own report, which does not depend on the
    // missing-part settings.
    if (!FPackage.PartExists(name)) {
        if (FPackage.GetRelationships(currentPart).Damaged())
            ReportTargetOfDamagedRelationships(currentPart, *rel, name, FSettings.FileName);
        else
            ReportMissingRelatedPart(FSettings, currentPart, *rel, name);
        return {};
    }
    return ReadPartBytes(currentPart, target, contentType, reserved, offset);
}

std::unique_ptr<TPartsAndRelationships> TPartBytesReader::GetPartTreeById(std::u16string_view currentPart,
                                                                         std::u16string_view id) {
    const TRelationship* rel = FPackage.GetRelationships(currentPart).Find(id);
    // An unknown id is an error here, whereas ReadPartBytesByRelId answers it with empty bytes.
    if (!rel)
        throw Exception(u"The part " + std::u16string(currentPart) + u" has no relationship with the id \"" +
                        ValueForMessage(id) + u"\".");
    if (rel->Target.empty()) {
        ReportPartBytesNoTarget(FSettings, currentPart, *rel);
        // The caller gets a node holding just the relationship, not a null pointer.
        auto none = std::make_unique<TPartsAndRelationships>();
        none->Relationship = *rel;
        return none;
    }
    const std::u16string name = TOpenXmlManager::ResolveTarget(currentPart, rel->Target);
    // Only a damaged set is settled here. A part missing under an undamaged one goes on to
    // BuildPartTree, whose callback reports it by the settings and may raise.
    if (!FPackage.PartExists(name) && FPackage.GetRelationships(currentPart).Damaged()) {
        ReportTargetOfDamagedRelationships(currentPart, *rel, name, FSettings.FileName);
        auto none = std::make_unique<TPartsAndRelationships>();
        none->Relationship = *rel;
        return none;
    }
    return FPackage.BuildPartTree(*rel, name, [&](const std::u16string& missing, const std::u16string& source,
                                                  const TRelationship& r) { ReportMissingTreePart(FSettings, missing, source, r); });
}

std::vector<std::unique_ptr<TPartsAndRelationships>> TPartBytesReader::TreesWhere(
    std::u16string_view source, const std::function<bool(const TRelationship&)>& keep) {
    std::vector<std::unique_ptr<TPartsAndRelationships>> result;
    // The package holds each set through its own pointer, so this reference stays valid while
    // BuildPartTree reads the relationships of further parts into the same map.
    for (const TRelationship& rel : FPackage.GetRelationships(source).Items()) {
        if (!keep(rel)) continue;
        // No node is added for it, so the result can be shorter than the number of relationships
        // kept by the filter.
        if (rel.Target.empty()) {
            ReportPartBytesNoTarget(FSettings, source, rel);
            continue;
        }
        // Package relationships are relative to the root: the target is the part name.
        result.push_back(FPackage.BuildPartTree(rel, rel.Target, nullptr));
    }
    return result;
}

std::vector<std::unique_ptr<TPartsAndRelationships>> TPartBytesReader::GetPartTreesOfType(std::u16string_view source,
                                                                                           std::u16string_view type) {
    // The type must match exactly, letter case included.
    return TreesWhere(source, [&](const TRelationship& rel) { return rel.Type == type; });
}

std::vector<std::unique_ptr<TPartsAndRelationships>> TPartBytesReader::GetPartTreesExceptTypes(
    std::u16string_view source, std::span<const std::u16string> types) {
    // An empty list of types excludes nothing, so every relationship is kept. The span is used
    // only during this call.
    return TreesWhere(source, [&](const TRelationship& rel) {
        return std::find(types.begin(), types.end(), rel.Type) == types.end();
    });
}

} // namespace tabulo
