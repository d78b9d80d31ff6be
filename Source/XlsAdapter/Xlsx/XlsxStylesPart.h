#pragma once
// The styles part of an xlsx package: number formats, fonts, fills, borders, style and cell XFs,
// named styles, differential formats and palette overrides, read into the workbook's lists.
#include <cstdint>
#include <memory>
#include <string>

#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"

namespace tabulo {

class TOpenXmlReader;
class TFontRecordList;
class TFormatRecordList;
class TPatternList;
class TBorderList;
class TXFRecordList;
class TStyleRecordList;
class TDXFRecordList;
class TWorkbookPalette;
class TFutureStorage;
class TXlsxTableStyleRecordList;

// Where the styles go. Every list must be set; the palette and the storages may be null (then
// what would go there is dropped).
struct TXlsxStyleLists {
    TFontRecordList* Fonts = nullptr;
    TFormatRecordList* Formats = nullptr;
    TPatternList* Fills = nullptr;
    TBorderList* Borders = nullptr;
    TXFRecordList* StyleXFs = nullptr;
    TXFRecordList* CellXFs = nullptr;
    TStyleRecordList* Styles = nullptr;
    TDXFRecordList* Dxfs = nullptr;
    TWorkbookPalette* Palette = nullptr;
    // The custom table styles; null: the tableStyles element is kept as unrecognised.
    TXlsxTableStyleRecordList* TableStyles = nullptr;
    // Unrecognised children of styleSheet (extLst, ...).
    std::unique_ptr<TFutureStorage>* FutureStorage = nullptr;
    // The most-recently-used colours, kept whole.
    std::unique_ptr<TFutureStorage>* MruColors = nullptr;
    // Number formats of 256 characters or more: kept and reported (tolerant) or refused.
    bool Tolerant = false;
    std::u16string FileName;
};

// Reads the current styleSheet element; the reader is left after its end tag.
void ReadStyleSheet(TOpenXmlReader& reader, const TXlsxStyleLists& lists);
// Opens the workbook's styles part and reads every styleSheet root in it; nothing without one.
void LoadStylesPart(TOpenXmlReader& reader, const TXlsxStyleLists& lists);
// Reads the current dxfs element, appending one format per dxf child (equal ones are not merged).
void ReadDxfs(TOpenXmlReader& reader, TDXFRecordList& dxfs, bool tolerant, const std::u16string& fileName);
// Reads the current dxf element (of the main or the x14 namespace) into a new format.
TRecordPtr<TDXFRecord> ReadDxf(TOpenXmlReader& reader, bool tolerant, const std::u16string& fileName);

// The pieces, for readers of other parts that meet the same elements.
// fill: dxfMode for a dxf's fill (a patternFill without patternType is solid there).
TTbuFillPattern ReadXlsxFill(TOpenXmlReader& reader, bool dxfMode, struct TCondFmtApplyFill* mask);
// border: inner receives horizontal and vertical borders (DXFs), else they are skipped; mask is
// marked when initialised.
TTbuBorders ReadXlsxBorder(TOpenXmlReader& reader, TTbuApplyBorders* mask, struct TTbuOutsideBorders* inner);

} // namespace tabulo
