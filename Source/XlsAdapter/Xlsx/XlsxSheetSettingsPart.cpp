/*
 * Turns the column runs and default sizes of a worksheet into the model's units: zero-based
 * columns, 1/256 of a character and twips. ReadCols hands each col element to ReadCol, which adds
 * at most one run to the list. ReadSheetFormatPr fills a small struct and falls back on
 * XlsxDefaultColumnWidth or the font's row height for sizes the element does not set. Attributes
 * are read before the element is finished, and both readers leave their element consumed.
 */
#include "Source/XlsAdapter/Xlsx/XlsxSheetSettingsPart.h"

#include <algorithm>
#include <cmath>

#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

// Converting a double outside the int32_t range is undefined in C++, so the value is clamped
// first. NaN would pass through clamp unchanged; it is the one value unequal to itself and gives
// 0.
int32_t ToInt32Clamped(double v) {
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Problems are noted while the attributes can still be read, then the element is finished, and
// only then is a bad run dropped. An early return placed before FinishElement would leave the
// caller's loop on the same col.
void ReadCol(TOpenXmlReader& reader, TColInfoList& columns) {
    const int64_t min = reader.GetAttributeAsInt64(u"min", -1);
    int64_t max = reader.GetAttributeAsInt64(u"max", -1);
    const bool hasWidth = reader.HasAttribute(u"width");
    double width = reader.GetAttributeAsDouble(u"width", 8.43);
    int32_t options = 0;
    if (reader.GetAttributeAsBoolean(u"hidden", false)) options |= TColInfo::OptionHidden;
    // customWidth counts only beside a written width, so the 8.43 fallback is never marked as
    // custom.
    if (hasWidth && reader.GetAttributeAsBoolean(u"customWidth", false)) options |= TColInfo::OptionCustomWidth;
    if (reader.GetAttributeAsBoolean(u"bestFit", false)) options |= TColInfo::OptionBestFit;
    if (reader.GetAttributeAsBoolean(u"phonetic", false)) options |= TColInfo::OptionPhonetic;
    // A level past 7 keeps its low three bits, told.
    const int32_t outline = reader.GetAttributeAsInteger(u"outlineLevel", 0);
    if (outline < 0 || outline > 7) [[unlikely]]
        reader.NoteUnusableValue(u"outlineLevel", reader.GetAttribute(u"outlineLevel"), TUnusableWhy::LowBits);
    // The level sits in bits 8 to 10 of the options: level 3 gives 0x300, and 9 keeps 1 and gives
    // 0x100.
    options |= (outline & 7) << 8;
    if (reader.GetAttributeAsBoolean(u"collapsed", false)) options |= TColInfo::OptionCollapsed;
    const int32_t xf = reader.GetAttributeAsInteger(u"style", 0);
    // Columns that are none, a negative width or style: the run, or that value, is left out, told.
    if (min <= 0 || min > TbuConsts::MaxColumnCount) reader.NoteUnusableValue(u"min", reader.GetAttribute(u"min"));
    else if (max <= 0 || max < min) reader.NoteUnusableValue(u"max", reader.GetAttribute(u"max"));
    if (width < 0) {
        reader.NoteUnusableValue(u"width", reader.GetAttribute(u"width"));
        width = 8.43;
    }
    if (xf < 0) reader.NoteUnusableValue(u"style", reader.GetAttribute(u"style"));
    reader.FinishElement();
    if (min <= 0 || max <= 0 || min > TbuConsts::MaxColumnCount) return;
    // A run written past the last column (max="16385" and beyond) ends with the sheet.
    if (max > TbuConsts::MaxColumnCount) max = TbuConsts::MaxColumnCount;
    // Catches a run written backwards, such as min 5 and max 3. The bound above cannot cause this,
    // as min is already within the sheet.
    if (max < min) return;
    // min 2 and max 4 become columns 1 to 3, and a width of 8.43 becomes 2158.
    columns.AddColInfo(std::make_unique<TColInfo>(static_cast<int32_t>(min - 1), true, options, xf < 0 ? 0 : xf,
                                                  ToInt32Clamped(std::nearbyint(width * 256)),
                                                  static_cast<int32_t>(max - 1)));
}

} // namespace

void ReadCols(TOpenXmlReader& reader, TColInfoList& columns) {
    ForEachChildElement(reader, [&] {
        if (reader.GetElementName() == u"col")
            ReadCol(reader, columns);
        else
            reader.FinishElement();
    });
}

// Adds padding pixels u to the base width, moved in steps of 8 into the eight values from m - 7 to
// m, so both loops end. For 8 characters of 7 pixels: d = 0, t = 1, l = 0, m = 12 and u = 8, so 64
// / 7 characters truncate to 2340.
int32_t XlsxDefaultColumnWidth(double a, double w) {
    if (!(w > 0)) w = 7;
    const int32_t d = static_cast<int32_t>(std::trunc((w + 3) / 16));
    const int32_t t = 4 - ((static_cast<int32_t>(std::nearbyint(w)) + 4) % 8);
    const int32_t l = static_cast<int32_t>(std::nearbyint(a)) % 8;
    const int32_t m = static_cast<int32_t>(std::trunc((w - 1) / 4)) * 2 + 10;
    int32_t u = (d + 1) * 8 + l * t;
    while (u < m - 7) u += 8;
    while (u > m) u -= 8;
    const double chars = std::trunc((a * w + u) / w * 256) / 256;
    return ToInt32Clamped(std::trunc(chars * 256));
}

TXlsxSheetFormat ReadSheetFormatPr(TOpenXmlReader& reader, double digitWidth, int32_t fontRowHeight) {
    TXlsxSheetFormat f;
    double base = reader.GetAttributeAsDouble(u"baseColWidth", 8);
    // Base widths beyond any column width would only overflow the arithmetic.
    if (!(base > 0 && base <= 255)) [[unlikely]] {
        reader.NoteOutOfRange(u"baseColWidth", base > 255);
        // NaN, zero and negative widths all fail the test above and take 8.
        base = base > 255 ? 255 : 8;
    }
    if (reader.HasAttribute(u"defaultColWidth"))
        f.DefaultColWidth = ToInt32Clamped(std::trunc(reader.GetAttributeAsDouble(u"defaultColWidth", 0) * 256));
    else
        f.DefaultColWidth = XlsxDefaultColumnWidth(base, digitWidth);
    if (reader.HasAttribute(u"defaultRowHeight")) {
        // A height below 0 or past the tallest row a sheet can have gives the font's height.
        const double height = std::trunc(reader.GetAttributeAsDouble(u"defaultRowHeight", fontRowHeight / 20.0) * 20);
        f.DefaultRowHeight = reader.AttributeInRange(u"defaultRowHeight", height, 0.0, double(TRowRecord::MaxHeight), false)
                                 ? static_cast<int32_t>(height)
                                 : fontRowHeight;
    } else
        f.DefaultRowHeight = fontRowHeight;
    // customHeight with thickBottom, for example, gives 1 + 8 = 9.
    f.DefaultRowOptions = (reader.GetAttributeAsBoolean(u"customHeight", false) ? 1 : 0) |
                          (reader.GetAttributeAsBoolean(u"zeroHeight", false) ? 2 : 0) |
                          (reader.GetAttributeAsBoolean(u"thickTop", false) ? 4 : 0) |
                          (reader.GetAttributeAsBoolean(u"thickBottom", false) ? 8 : 0);
    reader.FinishElement();
    return f;
}

} // namespace tabulo
