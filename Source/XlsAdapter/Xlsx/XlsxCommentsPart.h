#pragma once
// The comments parts of a package sheet: authors and comments with their cells and rich texts.
// A comment becomes a note of the sheet together with its shape: in a transitional package the
// VML comment shape registered at its cell, in a strict package the DrawingML shape with its
// shape id, which the drawing meets later.
#include <cstdint>

namespace tabulo {

class TOpenXmlReader;
class TSheet;
class TCommentLocator;
class TWorkbookGlobals;

// Reads every comments part the current part relates to. Transitional (strict false): comments
// whose cell has a comment shape become notes with that shape's box; the others (their shapes lost
// with the legacy drawing or in it) keep their text and author in a standard box, told once per
// part. Strict: each comment waits in the locator under its shape id (the first for an id stays).
void ReadCommentsParts(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& locator,
                       bool strict);

} // namespace tabulo
