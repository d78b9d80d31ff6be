#pragma once
// Described objects added to a drawing one at a time, as a reader finishes each, so that a large
// drawing part never holds all its descriptions at once.
#include <memory>

#include "Source/XlsAdapter/Drawing/DrawingObjectBuilder.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"

namespace tabulo {

class TDrawing;
class TDrawingBuilder;
class TFunctionCache;
class ILegacyControls;
class TPendingStructRefList;

// What AddDescribedObjects does, an object at a time: Add builds each object as it comes (the
// drawing's skeleton with the first), Finish resolves the connector ends once all are in. A drawing
// a binary loader is filling takes no object.
class TDescribedObjectAdder {
public:
    TDescribedObjectAdder(TDrawing& drawing, TFunctionCache& cache, TDrawingMLWorkbook workbook = {},
                          ILegacyControls* legacy = nullptr, TPendingStructRefList* pending = nullptr);
    ~TDescribedObjectAdder();
    TDescribedObjectAdder(const TDescribedObjectAdder&) = delete;
    TDescribedObjectAdder& operator=(const TDescribedObjectAdder&) = delete;

    void Add(const TDrawingObjectDesc& object);
    void Finish();

private:
    TDrawing& FDrawing;
    TFunctionCache& FCache;
    TDrawingMLWorkbook FWorkbook;
    ILegacyControls* FLegacy;
    TPendingStructRefList* FPending;
    std::unique_ptr<TDrawingBuilder> FBuilder;
};

} // namespace tabulo
