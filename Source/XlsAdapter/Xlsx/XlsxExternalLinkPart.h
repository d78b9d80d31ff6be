#pragma once
// The external-link parts of a package: links to other workbooks (with their sheet names and
// names), DDE links and OLE links, each one SUPBOOK record of the workbook's references.
#include <string>
#include <string_view>
#include <vector>

namespace tabulo {

class TOpenXmlReader;
class TReferences;

struct TXlsxExternalLinkOptions {
    // Cached dates become serials of this date system.
    bool Date1904 = false;
    // For reports.
    std::u16string FileName;
};

// The sheets a linked book's part lists, kept while the workbook loads: the formulas read later
// may name others, which the book then gains.
struct TXlsxListedSheets {
    int32_t SupBook = -1;  // the book's index among the workbook's references
    int32_t Count = -1;    // the sheets its part lists; -1 without a sheetNames element
    std::u16string Part;   // where it lists them: its sheetNames element
    int64_t Line = -1, Column = -1;
};

// Reads the external-link part the workbook part relates to by relationshipId. A cached cell
// outside the sheet, or whose value does not convert, is reported to the load-error trace and
// left out. Each linked book's listed sheets are added to listed, when given.
void LoadXlsxExternalLink(TOpenXmlReader& reader, TReferences& references, std::u16string_view relationshipId,
                          const TXlsxExternalLinkOptions& options = {},
                          std::vector<TXlsxListedSheets>* listed = nullptr);

// Tells of each linked book that has gained sheets its part does not list (named by formulas of
// the workbook, read after it): the part, where it lists its sheets, and the sheets gained.
void ReportSheetsItsPartDoesNotList(const TReferences& references, const std::vector<TXlsxListedSheets>& listed,
                                    std::u16string_view fileName);

// A link target as a file name: without a leading "file:///", each run of "%XX" escapes decoded
// as UTF-8 (an escape that is no part of a valid sequence stays as written).
std::u16string DecodeLinkTarget(std::u16string_view target);

} // namespace tabulo
