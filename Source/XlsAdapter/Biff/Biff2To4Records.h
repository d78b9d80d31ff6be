#pragma once
// Record bodies of Excel 2, 3 and 4 worksheet streams rewritten into the layouts the model's
// record classes read: BIFF8 bodies for most records, the BIFF5 XF layout for XF records. Every
// function checks the old body's length and raises the range error for a body too short for the
// fields it reads; new bodies are zero-filled where the old layout has nothing to give.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class ICellXFMap;
class TExternSheetInFileList;
class TExternSheetList;
class TFontRecord;
class TFormulaNameSource;
class TFunctionCache;
class TNameRecord;
class TWindow2Record;

namespace Biff2To4Ids {
constexpr uint16_t Blank2 = 0x0001, Integer2 = 0x0002, Number2 = 0x0003, Label2 = 0x0004, BoolErr2 = 0x0005,
                   Formula2 = 0x0006, String2 = 0x0007, Row2 = 0x0008, Name2 = 0x0018, Format2 = 0x001E,
                   ColumnDefault2 = 0x0020, Array2 = 0x0021, ColWidth2 = 0x0024, DefaultRowHeight2 = 0x0025,
                   Font2 = 0x0031, Table2One = 0x0036, Table2Two = 0x0037, Window2Biff2 = 0x003E, XF2 = 0x0043,
                   Ixfe2 = 0x0044, FontColor2 = 0x0045, Formula3 = 0x0206, Name3 = 0x0218, Array3 = 0x0221,
                   Font3 = 0x0231, XF3 = 0x0243, Formula4 = 0x0406, Format4 = 0x041E, XF4 = 0x0443,
                   XF5 = 0x00E0;
} // namespace Biff2To4Ids

class TBiff2To4Records {
public:
    // The length of the XF bodies produced (the BIFF5 layout, read with the record id 0x00E0).
    static constexpr int32_t XFBodySize = 16;

    // Palette indexes of the old XF and FONTCOLOR records: 24 and 25 are the system window text
    // and background colours, 64 and 65 in the newer palette.
    static int32_t MapColorIndex(int32_t index) { return index == 24 ? 64 : index == 25 ? 65 : index; }

    // XF records. The BIFF2 form takes the style flag and the default flag: the first XF record
    // of a BIFF2 stream also stands for a style XF (both flags) and a default cell XF (default
    // flag only) placed before it.
    static std::vector<uint8_t> ConvertXF4(std::span<const uint8_t> body);
    static std::vector<uint8_t> ConvertXF3(std::span<const uint8_t> body);
    static std::vector<uint8_t> ConvertXF2(std::span<const uint8_t> body, bool styleXF, bool defaultXF);

    // FONT of BIFF2 (0x0031) or BIFF3/4 (0x0231) into the layout of FONT 0x0031 with a code-page
    // name (count byte and bytes at 14).
    static std::vector<uint8_t> ConvertFont(int32_t id, std::span<const uint8_t> body);
    // FONTCOLOR (BIFF2): the colour of the font record before it.
    static void ApplyFontColor(std::span<const uint8_t> body, TFontRecord& font);

    // The text of FORMAT 0x001E (BIFF2/3) or 0x041E (BIFF4); the old formats carry no index.
    static std::u16string FormatText(int32_t id, std::span<const uint8_t> body, int32_t codePage);

    // NAME of BIFF2 (0x0018) or BIFF3/4 (0x0218); the formula's references go to the one sheet.
    // With unreadable, a formula that cannot be converted or decoded (UnreadableFormula) leaves
    // the name without a formula, and the message goes there.
    static TRecordPtr<TNameRecord> ConvertName(int32_t id, std::span<const uint8_t> body, int32_t generation,
                                               int32_t codePage, const TExternSheetInFileList* inFileSheets,
                                               TExternSheetList& externSheets, const TFormulaNameSource* names,
                                               TFunctionCache& cache,
                                               std::optional<std::u16string>* unreadable = nullptr);
    // The BIFF2 name of a built-in name's one-character code, or -1.
    static int32_t BuiltInNameCode(std::u16string_view name);

    // FORMULA (0x0006 BIFF2, 0x0206 BIFF3, 0x0406 BIFF4) into the BIFF8 FORMULA layout. With
    // unreadable, tokens that cannot be converted become none (TryConvertFormulaField) and the
    // message goes there.
    static std::vector<uint8_t> ConvertFormula(int32_t id, std::span<const uint8_t> body, int32_t codePage,
                                               const TExternSheetInFileList* inFileSheets,
                                               TExternSheetList& externSheets,
                                               std::optional<std::u16string>* unreadable = nullptr);
    // ARRAY (0x0021 BIFF2, 0x0221 BIFF3/4) into the BIFF8 ARRAY layout (id 0x0221); unreadable as
    // for ConvertFormula.
    static std::vector<uint8_t> ConvertArray(int32_t id, std::span<const uint8_t> body, int32_t generation,
                                             int32_t codePage, const TExternSheetInFileList* inFileSheets,
                                             TExternSheetList& externSheets,
                                             std::optional<std::u16string>* unreadable = nullptr);
    // TABLE of BIFF2 (0x0036 one input, 0x0037 two inputs) into the BIFF8 TABLE layout (0x0236).
    static std::vector<uint8_t> ConvertTable(int32_t id, std::span<const uint8_t> body);

    // BIFF2 NUMBER and BOOLERR: the third attribute byte goes, leaving the BIFF8 layout.
    static std::vector<uint8_t> ConvertBiff2Cell(std::span<const uint8_t> body);
    // BIFF2 LABEL: row, column, two attribute bytes and the text as a BIFF8 string.
    static std::vector<uint8_t> ConvertBiff2Label(std::span<const uint8_t> body, int32_t codePage);
    // BIFF3/4 LABEL (0x0204): the code-page text as a BIFF8 string.
    static std::vector<uint8_t> ConvertLabel(std::span<const uint8_t> body, int32_t codePage);
    // The number of a BIFF2 INTEGER cell.
    static double IntegerValue(std::span<const uint8_t> body);

    static std::vector<uint8_t> ConvertRow2(std::span<const uint8_t> body);
    // COLWIDTH (BIFF2) into COLINFO; COLINFO bodies get the custom-width flag.
    static std::vector<uint8_t> ConvertColWidth(std::span<const uint8_t> body);
    static std::vector<uint8_t> ConvertColInfo(std::span<const uint8_t> body);
    static std::vector<uint8_t> ConvertDefaultRowHeight2(std::span<const uint8_t> body);
    // COLUMNDEFAULT (BIFF2): the first column and the cell XF of each column (0: none).
    static std::vector<int32_t> ConvertColumnDefault(std::span<const uint8_t> body, const ICellXFMap* xfMap,
                                                     int32_t& firstColumn);
    // VERTICALPAGEBREAKS and HORIZONTALPAGEBREAKS.
    static std::vector<uint8_t> ConvertPageBreaks(std::span<const uint8_t> body);
    static std::vector<uint8_t> ConvertWindow1(std::span<const uint8_t> body);
    // WINDOW2 of BIFF2 (0x003E) or BIFF3/4 (0x023E).
    static TRecordPtr<TWindow2Record> ConvertWindow2(int32_t id, std::span<const uint8_t> body);
    static std::vector<uint8_t> ConvertSetup(std::span<const uint8_t> body);

    // The code page a CODEPAGE record's value selects.
    static int32_t CodePageOfRecord(int32_t value);
};

} // namespace tabulo
