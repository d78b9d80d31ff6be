#pragma once
// The external-link parts of a package: links to other workbooks (with their sheet names and
// names), DDE links and OLE links, each one SUPBOOK record of the workbook's references.
#include <string>
#include <string_view>

namespace tabulo {

class TOpenXmlReader;
class TReferences;

// Reads the external-link part the workbook part relates to by relationshipId.
void LoadXlsxExternalLink(TOpenXmlReader& reader, TReferences& references, std::u16string_view relationshipId);

// A link target as a file name: without a leading "file:///", each run of "%XX" escapes decoded
// as UTF-8 (an escape that is no part of a valid sequence stays as written).
std::u16string DecodeLinkTarget(std::u16string_view target);

} // namespace tabulo
