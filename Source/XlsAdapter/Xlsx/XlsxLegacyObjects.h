#pragma once
// What a package sheet's legacy drawings bring besides comments: the VML objects that no DrawingML
// shape took over become form controls, embedded objects and pictures of the sheet's drawing, with
// the definitions the sheet lists for them; the VML pictures of its headers and footers go to its
// header/footer drawing.
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/XlsAdapter/Drawing/ControlDefinition.h"

namespace tabulo {

class TSheet;
class TWorkbookGlobals;
class IFormulaWorkbook;

// The VML objects no drawing shape claimed, in the order read, added to the sheet's drawing: the
// definition with the number of an object's shape id is copied onto it first (for an object of
// kind 8 the definition tells an ActiveX control from an embedded object). Anchors are 1-based, as
// the VML reader places them.
void AddLegacyObjects(TSheet& sheet, TWorkbookGlobals& globals, const std::vector<IObjectProperties>& objects,
                      const TControlDefinitions& definitions, IFormulaWorkbook* formulas, int32_t sheetIndex);

// One header/footer picture of a VML part: section 0..5, page kind 0 (all), 1 (first), 2 (even).
void AddHeaderFooterPicture(TSheet& sheet, TWorkbookGlobals& globals, int32_t section, int32_t pageKind,
                            const THeaderOrFooterImageProperties& properties, TXlsImgType kind,
                            std::vector<uint8_t> bytes);

// The number of a VML shape id ("\0s1025", as the reader decodes "_x0000_s1025", gives 1025); -1 for
// another form.
int32_t LegacyShapeNumber(const std::u16string& id);

} // namespace tabulo
