#pragma once
// The children of a worksheet root that describe the sheet rather than its cells: sheet
// properties, views, merged cells, hyperlinks, printing, page breaks, protection, the autofilter
// and the background picture. They go into the same records a binary sheet loads.
#include <cstdint>
#include <memory>
#include <string>

namespace tabulo {

class TOpenXmlReader;
class TSheet;
class TPageSetup;
class IFormulaWorkbook;

struct TXlsxSheetSettingsTarget {
    TSheet* Sheet = nullptr;
    // Defines the autofilter's name; without one the autofilter keeps its records only.
    IFormulaWorkbook* Workbook = nullptr;
    // 0-based.
    int32_t SheetIndex = 0;
    // A hyperlink without relationship id fails the load (adapter error 79) instead of keeping no
    // target.
    bool RaiseOnInvalidHyperlinks = false;
    // For reports.
    std::u16string FileName;
};

// Reads the current element when it is one of the settings above and answers true; answers false
// and leaves the reader where it stands for any other element.
bool ReadWorksheetSetting(TOpenXmlReader& reader, const TXlsxSheetSettingsTarget& target);

// The printing readers, which chart sheets use too. A chart sheet's pageMargins names its sides
// l, r, t and b.
void ReadXlsxPageMargins(TOpenXmlReader& reader, TPageSetup& setup, bool chartNames);
void ReadXlsxPageSetup(TOpenXmlReader& reader, TPageSetup& setup);
void ReadXlsxHeaderFooter(TOpenXmlReader& reader, TPageSetup& setup);
// The children headerFooter, pageMargins and pageSetup of the current element into a new page
// setup; other children are skipped. Margins are read by their chart names (l, r, t, b), or by
// the sheet names (left, right, top, bottom) where the element carries any of those.
std::unique_ptr<TPageSetup> ReadXlsxPrintSettings(TOpenXmlReader& reader);

} // namespace tabulo
