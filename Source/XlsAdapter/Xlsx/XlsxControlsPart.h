#pragma once
// The form controls and embedded objects a package sheet lists (its controls and oleObjects
// elements): one definition per entry, keyed by the shape id of the drawing shape that shows it,
// with the entry's settings, its picture, and for form controls the settings of the
// control-properties part it names.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Source/XlsAdapter/Drawing/ControlDefinition.h"

namespace tabulo {

class TOpenXmlReader;
class IRowColSize;

// The current controls (oleObjects false) or oleObjects element of a sheet part, read whole. sizes
// (the sheet's rows and columns) places the anchors the properties give; without it they are
// passed over.
void ReadXlsxControls(TOpenXmlReader& reader, TControlDefinitions& definitions, bool oleObjects,
                      IRowColSize* sizes = nullptr);

// The current formControlPr element, read whole.
std::unique_ptr<TFormControlProperties> ReadFormControlPr(TOpenXmlReader& reader);
// Every top-level formControlPr of the part just opened; the last one read wins.
std::unique_ptr<TFormControlProperties> ReadControlPropertiesPart(TOpenXmlReader& reader);

// The number of cells of the list range a control's input formula names ("Sheet1!$A$1:$A$9");
// the sheet's row count when the text names no plain range. A selection (multiSel) is bounded by
// it, so that a few bytes of a file never allocate more than the list can hold.
int32_t ListRangeSize(std::u16string_view formula);

} // namespace tabulo
