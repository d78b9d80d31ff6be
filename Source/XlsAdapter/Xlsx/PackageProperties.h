#pragma once
// The document properties of a package: the core properties part ("/docProps/core.xml") and the
// extended properties part ("/docProps/app.xml"). Dates are kept as written.
#include <string>

#include "Source/XlsAdapter/Model/DocumentProperties.h"

namespace tabulo {

class TOpenXmlReader;

// Read the package's core and extended properties parts; a package without them leaves the
// holders empty. The reader's current part is replaced.
void ReadCoreFileProps(TOpenXmlReader& reader, TCoreFileProps& core);
void ReadExtendedFileProps(TOpenXmlReader& reader, TCoreFileProps& core, TExtendedFileProps& extended);

} // namespace tabulo
