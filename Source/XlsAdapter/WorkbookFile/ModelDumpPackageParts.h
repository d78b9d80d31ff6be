#pragma once
// The dump's keys of the package parts a workbook keeps: customXml, xmlMaps, connections and
// keptParts; each null for binary files.
#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {
class TWorkbookGlobals;
}

namespace tabulo::dump {

// customXml: each custom XML part (kind "xml") then each custom data part (kind "data"): name,
// size, properties (each name and size: of its text in UTF-8 or of its bytes), and for custom XML
// parts itemId (null when no property part names one), schemaRefs and text.
// xmlMaps: selectionNamespaces, schemas and maps with their data bindings (Content texts as their
// size in UTF-8); null when the map is empty.
// connections: the connections part read on request, each connection with its properties; null
// without the part.
// keptParts: the task panes, then the other kept package parts: type, target, contentType, size,
// parts (the parts below it, the same way).
void DumpPackageParts(TJsonWriter& w, const TWorkbookGlobals& globals, bool package, bool strict);

} // namespace tabulo::dump
