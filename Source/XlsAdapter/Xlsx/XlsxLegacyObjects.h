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
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/LegacyInfo.h"

namespace tabulo {

class TSheet;
class TWorkbookGlobals;
class IFormulaWorkbook;
class TPendingStructRefList;
class TUnusableValues;

// The VML objects no drawing shape claimed, in the order read, added to the sheet's drawing: the
// definition with the number of an object's shape id is copied onto it first (for an object of
// kind 8 the definition tells an ActiveX control from an embedded object). Anchors are 1-based, as
// the VML reader places them.
// Table references in the controls' formulas join pending, resolved once the workbook is read.
// With unread given, a formula that does not parse is left out of its control and noted there,
// with the place its text was read (the definition's, or the shape's as shapes holds it).
void AddLegacyObjects(TSheet& sheet, TWorkbookGlobals& globals, const std::vector<IObjectProperties>& objects,
                      const TControlDefinitions& definitions, IFormulaWorkbook* formulas, int32_t sheetIndex,
                      TPendingStructRefList* pending = nullptr, const TObjPropLoader* shapes = nullptr,
                      TUnusableValues* unread = nullptr);

// The legacy controls of a package sheet for its DrawingML drawing: an object that names a VML
// shape by its legacy shape id ("_x0000_s1025"), or whose own shape id a control definition has,
// takes over the VML shape's anchor, name, text settings, fill and line (the shape is then claimed
// and not added again as a leftover) and the definition, and is added as that form control. An
// object that names a shape neither holds is added as what it is described as. With unread given,
// a control's formula that does not parse is left out and noted there, as AddLegacyObjects does.
class TXlsxLegacyControls final : public ILegacyControls {
public:
    TXlsxLegacyControls(TObjPropLoader& shapes, const TControlDefinitions& definitions,
                        IFormulaWorkbook* formulas, int32_t sheetIndex, TPendingStructRefList* pending,
                        TUnusableValues* unread = nullptr)
        : FShapes(shapes), FDefinitions(definitions), FFormulas(formulas), FSheetIndex(sheetIndex),
          FPending(pending), FUnread(unread) {}
    bool AddAsControl(TDrawingBuilder& builder, const TObjectProperties& props,
                      TEscherContainerRecord* parentGroup) override;

private:
    TObjPropLoader& FShapes;
    const TControlDefinitions& FDefinitions;
    IFormulaWorkbook* FFormulas;
    int32_t FSheetIndex;
    TPendingStructRefList* FPending;
    TUnusableValues* FUnread;
};

// One header/footer picture of a VML part: section 0..5, page kind 0 (all), 1 (first), 2 (even).
void AddHeaderFooterPicture(TSheet& sheet, TWorkbookGlobals& globals, int32_t section, int32_t pageKind,
                            const THeaderOrFooterImageProperties& properties, TXlsImgType kind,
                            std::vector<uint8_t> bytes);

// The number of a VML shape id ("\0s1025", as the reader decodes "_x0000_s1025", gives 1025); -1 for
// another form.
int32_t LegacyShapeNumber(const std::u16string& id);

} // namespace tabulo
