#pragma once
// Reading package parts whole as bytes (pictures, the macro project, printer settings, embedded
// objects) and building the part trees that the loaders keep with the parts they point to. The
// Open XML reader calls these with its current and main parts.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Xlsx/Package.h"

namespace tabulo {

// How a part that a relationship names but the package lacks is reported: with the switch off and
// error flag 16 set (the workbook file's defaults) it is adapter error 88; otherwise it goes to the
// trace as TXlsxMissingPartError and reading goes on.
struct TMissingPartSettings {
    std::u16string FileName;
    int32_t ErrorFlags = 16;
    bool IgnoreMissingParts = false;
};

void ReportMissingPart(const TMissingPartSettings& settings, std::u16string_view partName);
// A part of a part tree the package lacks (TPackageReader::BuildPartTree's onMissing): one that a
// relationship of a part in the tree names is told with that relationships part and the
// relationship's place, where the damage may be.
void ReportMissingTreePart(const TMissingPartSettings& settings, const std::u16string& partName,
                           const std::u16string& source, const TRelationship& rel);

class TPartBytesReader {
public:
    TPartBytesReader(TPackageReader& package, TMissingPartSettings settings)
        : FPackage(package), FSettings(std::move(settings)) {}

    // The bytes of the part target resolved against source (empty source: target is the part name),
    // after reserved leading bytes; they start at offset (0 <= offset <= reserved). A missing part
    // is reported and gives empty bytes and content type.
    std::vector<uint8_t> ReadPartBytes(std::u16string_view source, std::u16string_view target,
                                       std::u16string& contentType, int32_t reserved = 0, int32_t offset = 0);
    // The first part that source (empty: the package) relates to with that type; empty when none.
    std::vector<uint8_t> ReadRelatedPartBytes(std::u16string_view source, std::u16string_view type,
                                              int32_t reserved = 0, int32_t offset = 0);
    // The part whose relationship id of currentPart is given (an attribute's value). An empty id,
    // no current part, an unknown id, or a target that is empty or "NULL" give empty bytes without
    // a report (the target is still returned).
    std::vector<uint8_t> ReadPartBytesByRelId(std::u16string_view currentPart, std::u16string_view id,
                                              int32_t reserved, std::u16string& target, std::u16string& contentType,
                                              int32_t offset = 0);

    // The tree of a relationship of currentPart ("Key not found in uDictionary" for an unknown id),
    // missing parts reported; a missing top part gives an empty node.
    std::unique_ptr<TPartsAndRelationships> GetPartTreeById(std::u16string_view currentPart, std::u16string_view id);
    // Trees for source's relationships of the type (or of none of the types), in set order, each
    // target taken as a part name as written; silent walks, an empty node for a missing part.
    std::vector<std::unique_ptr<TPartsAndRelationships>> GetPartTreesOfType(std::u16string_view source,
                                                                             std::u16string_view type);
    std::vector<std::unique_ptr<TPartsAndRelationships>> GetPartTreesExceptTypes(
        std::u16string_view source, std::span<const std::u16string> types);

private:
    std::vector<std::unique_ptr<TPartsAndRelationships>> TreesWhere(std::u16string_view source,
                                                                    const std::function<bool(const TRelationship&)>& keep);
    TPackageReader& FPackage;
    TMissingPartSettings FSettings;
};

} // namespace tabulo
