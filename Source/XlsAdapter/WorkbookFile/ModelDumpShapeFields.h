#pragma once
// The shape facets of a drawing object in the model dump: what kind of object it is, the preset
// outline of its shape type, and its rotation and flips.
#include "Source/XlsAdapter/WorkbookFile/ModelDumpDrawings.h"

namespace tabulo {

class TEscherContainerRecord;
// Adds kind, preset, rotation, flipH and flipV; root is the object's shape or group container.
void AddShapeFields(TDumpValue& object, TEscherContainerRecord* root);

} // namespace tabulo
