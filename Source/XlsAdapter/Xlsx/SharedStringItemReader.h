#pragma once
// Readers shared by the xlsx part loaders: a string item (si, or the is of an inline-string cell)
// into text plus runs, a colour element's attributes into a TExcelColor, and a font element's
// children into a TTbuFont with an optional mask of what was set.
#include <string_view>

#include "Source/Core/Values/RichString.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/TbuFont.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"
#include "Source/XlsAdapter/Model/XlsxRecords.h"

namespace tabulo {

class TOpenXmlReader;

// Reads the current element; the reader is left after its end tag.
TRecordPtr<TxSSTRecord> ReadSharedStringItem(TOpenXmlReader& reader);
TRichString ReadRichStringItem(TOpenXmlReader& reader);
// Reads the colour attributes of the current element; the reader does not move.
TExcelColor ReadColor(TOpenXmlReader& reader, int32_t automaticKind);
// Reads the current element's children into font (initialised by the caller); marks them in mask
// when the mask is initialised. The reader is left after the element's end tag.
void ReadFont(TOpenXmlReader& reader, TTbuFont& font, TTbuApplyFont& mask);
// "major" 2, "minor" 1, anything else 0.
int32_t FontSchemeFromText(std::u16string_view text);

} // namespace tabulo
