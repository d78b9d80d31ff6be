#pragma once
// The tableStyles element of a styles part, and the built-in table styles read from the resource.
#include <cstdint>

#include "Source/XlsAdapter/Features/TableStyles.h"

namespace tabulo {

class TOpenXmlReader;
class TBaseXlsxRecordLoaderFactory;

// Reads the current tableStyles element into the list; each element's DXF index is its dxfId plus
// dxfOffset, and an element without dxfId is dropped.
void ReadTableStyles(TOpenXmlReader& reader, TXlsxTableStyleRecordList& styles, int32_t dxfOffset);

// Reads the resource "PresetTableStyles_xml" through loaders of the factory. A resource without the
// expected layout raises core error 0: it is part of the program.
TBuiltinTableStyleDictionary LoadBuiltinTableStyles(TBaseXlsxRecordLoaderFactory& factory);

} // namespace tabulo
