#pragma once
// The external-link parts of a package: links to other workbooks (with their sheet names and
// names), DDE links and OLE links, each one SUPBOOK record of the workbook's references.
#include <string>
#include <string_view>

namespace tabulo {

class TOpenXmlReader;
class TReferences;

struct TXlsxExternalLinkOptions {
    // Cached dates become serials of this date system.
    bool Date1904 = false;
    // For reports.
    std::u16string FileName;
};

// Reads the external-link part the workbook part relates to by relationshipId. A cached cell
// outside the sheet, or whose value does not convert, is reported to the load-error trace and
// left out.
void LoadXlsxExternalLink(TOpenXmlReader& reader, TReferences& references, std::u16string_view relationshipId,
                          const TXlsxExternalLinkOptions& options = {});

// A link target as a file name: without a leading "file:///", each run of "%XX" escapes decoded
// as UTF-8 (an escape that is no part of a valid sequence stays as written).
std::u16string DecodeLinkTarget(std::u16string_view target);

} // namespace tabulo
