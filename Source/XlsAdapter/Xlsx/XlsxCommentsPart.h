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
// part. Strict: each comment waits in the locator under its shape id (the first for an id waits there;
// the others wait among the comments no shape claims).
void ReadCommentsParts(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& locator,
                       bool strict);

// The comments of a strict package that no shape of the drawings claimed: each takes the legacy
// drawing's comment shape of its cell, as a transitional package's comment does, or a standard box,
// told once per part with the count and the first one's cell and place.
void AddUnclaimedStrictComments(TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& locator);

} // namespace tabulo
