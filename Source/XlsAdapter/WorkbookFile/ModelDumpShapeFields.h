#pragma once
// The shape facets of a drawing object in the model dump: what kind of object it is, the preset
// outline of its shape type, and its rotation and flips.
#include "Source/XlsAdapter/WorkbookFile/ModelDumpDrawings.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {

class IColorWorkbook;
class IShapeThemeWorkbook;
class TEscherContainerRecord;
class TObjectProperties;
struct TTxPr;
// Adds kind, preset, rotation, flipH and flipV; root is the object's shape or group container.
void AddShapeFields(TDumpValue& object, TEscherContainerRecord* root);

// The shape properties of an element that is no drawing object (a chart's series, axis, title...)
// in the fields a drawing object prints them: fill, line and effects. Null without properties;
// fill and line are null where the properties give none (the element's automatic ones).
TDumpValue DumpShapePropertyFields(const TObjectProperties* props, IShapeThemeWorkbook& theme, IColorWorkbook* colors);
// The fonts of a text body in the fields of a drawing object's font: the runs, and the defaults
// of each paragraph (the defRPr a chart's text properties hold); null for an empty body.
TDumpValue DumpTextFont(const TTxPr& text);

// A value tree written with the dump's JSON writer.
void WriteDumpValue(dump::TJsonWriter& w, const TDumpValue& v);

} // namespace tabulo
