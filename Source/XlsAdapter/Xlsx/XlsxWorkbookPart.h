#pragma once
// The workbook part of an xlsx package (workbook.xml): the sheet directory, workbook windows,
// defined names, calculation settings, workbook settings and protection.
#include <string>
#include <utility>
#include <vector>

namespace tabulo {

class TOpenXmlReader;
class TWorkbookGlobals;

// What the workbook element hands on to later steps of the load.
struct TXlsxWorkbookPartResult {
    // externalReference ids, in document order.
    std::vector<std::u16string> ExternalLinkIds;
    // The formula text of each defined name, at the index of its name in the globals' name list.
    std::vector<std::u16string> DefinedNameFormulas;
    // The line and column of each defined name's element, at the same index: what parsing its
    // formula reports is placed there.
    std::vector<std::pair<int64_t, int64_t>> DefinedNamePlaces;
};

// Reads the current workbook element into the globals.
// An element other than the sheet list that cannot be read is left out and reported with fileName.
void ReadWorkbookElement(TOpenXmlReader& reader, TWorkbookGlobals& globals, TXlsxWorkbookPartResult& result,
                         const std::u16string& fileName);

} // namespace tabulo
