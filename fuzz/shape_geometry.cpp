// A DrawingML custom geometry (a custGeom element or a preset definition: adjust values, guides
// with formulas that may name each other in cycles, miss arguments or hold words that are no
// numbers, handles, connection sites, a text rectangle and paths), read by the geometry reader,
// then every guide evaluated on two rectangles, the geometry cloned with its own and with changed
// adjust values, and the clones compared. The input is the element's XML.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Drawing/ShapeGeometry.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxShapeReader.h"

using namespace tabulo;

namespace {

void EvaluateAll(TShapeGeom& geom, const TDrawingRelativeRect& rect) {
    const TShapePassId pass = NewShapePassId();
    for (const TShapeGuideList* list : {&geom.AdjustValues, &geom.Guides})
        for (int32_t i = 0; i < list->Count(); ++i)
            if (list->Items(i)) (void)list->Items(i)->Evaluate(0, rect, pass);
    for (const TShapePath& path : geom.Paths)
        for (const TShapeAction& a : path.Actions)
            for (const TShapePoint& p : a.Points)
                if (p.X) (void)p.X->Evaluate(0, rect, pass);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TReadOnlyMemoryStream stream(TByteSpan(data, size));
    try {
        std::unique_ptr<TOpenXmlReader> reader = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
        reader->SetMainNamespace(u"http://schemas.openxmlformats.org/drawingml/2006/main");
        if (!reader->NextTag()) return 0;
        IShapeGeom geom = TXlsxShapeReader(*reader).ReadGeometry(u"fuzz");
        EvaluateAll(*geom, TDrawingRelativeRect::Create(0, 0, 100, 50));
        EvaluateAll(*geom, TDrawingRelativeRect::Create(0, 0, 914400, 457200));
        IShapeGeom copy = geom->Clone();
        TShapeGuideList other;
        other.Add(std::make_shared<TShapeGuide>(u"adj", std::make_unique<TShapeVal>(50000)));
        other.Add(std::make_shared<TShapeGuide>(u"adj1", std::make_unique<TShapeVal>(-1)));
        IShapeGeom changed = geom->CloneWithAdjustList(other);
        EvaluateAll(*changed, TDrawingRelativeRect::Create(0, 0, 100, 50));
        (void)geom->Equals(*copy);
        (void)geom->Equals(*changed);
        for (int32_t i = 0; i < geom->Guides.Count(); ++i)
            if (const IShapeGuide& g = geom->Guides.Items(i); g && g->GetFormula()) {
                try {
                    (void)g->GetFormula()->FormulaText();
                } catch (const Exception&) {
                }
            }
    } catch (const Exception&) {
    }
    return 0;
}
