#include "Source/XlsAdapter/Xlsx/XlsxLegacyObjects.h"

#include <cstdint>

#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/ShapeProperties.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

int32_t LegacyShapeNumber(const std::u16string& id) {
    if (id.size() < 3 || id[0] != u'\0' || id[1] != u's' || id.size() > 12) return -1;
    int64_t n = 0;
    for (size_t i = 2; i < id.size(); ++i) {
        if (id[i] < u'0' || id[i] > u'9') return -1;
        n = n * 10 + (id[i] - u'0');
    }
    return n <= INT32_MAX ? static_cast<int32_t>(n) : -1;
}

void AddLegacyObjects(TSheet& sheet, TWorkbookGlobals& globals, const std::vector<IObjectProperties>& objects,
                      const TControlDefinitions& definitions, IFormulaWorkbook* formulas, int32_t sheetIndex) {
    if (objects.empty() || !sheet.Drawing) return;
    TSheetAnchorSizes sizes(sheet);
    TDrawingBuilder builder(*sheet.Drawing, globals.FunctionCache, &sizes);
    for (const IObjectProperties& read : objects) {
        if (!read) continue;
        auto p = std::static_pointer_cast<TObjectProperties>(read->Clone());
        // The VML reader places objects 1-based, the drawing stores them 0-based.
        if (!p->Anchor.IsEmpty()) p->DecRowCol();
        const auto found = definitions.find(LegacyShapeNumber(p->LegacyShapeId));
        const TControlDefinition* definition = found != definitions.end() ? found->second.get() : nullptr;
        if (definition) {
            ApplyControlDefinition(*definition, *p);
            if (ObjectKindOf(*p) == 8) {
                p->ShapeProperties->IsControl = definition->IsControl;
                p->ShapeProperties->IsEmbeddedObject = !definition->IsControl;
            }
        }
        builder.AddFormControl(*p, definition ? definition->Parts.get() : nullptr, formulas, sheetIndex);
    }
}

void AddHeaderFooterPicture(TSheet& sheet, TWorkbookGlobals& globals, int32_t section, int32_t pageKind,
                            const THeaderOrFooterImageProperties& properties, TXlsImgType kind,
                            std::vector<uint8_t> bytes) {
    if (!sheet.HeaderImages || kind == TXlsImgType::Unknown || bytes.empty()) return;
    TDrawingBuilder builder(*sheet.HeaderImages, globals.FunctionCache);
    builder.SetHeaderFooterImage(section, pageKind, properties, kind, std::move(bytes));
}

} // namespace tabulo
