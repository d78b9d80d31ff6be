#pragma once
// The pictures of BIFF2-5 sheets: each IMDATA record after the OBJ record of a picture object
// becomes a picture of the sheet's drawing, with the object's anchor, once the sheet ends. Lines,
// rectangles, ovals, arcs and text boxes of that layout join the drawing as shapes where a reader
// asks for them (Shape).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Source/XlsAdapter/Drawing/DrawingObjectBuilder.h"
#include "Source/XlsAdapter/Drawing/ImDataPictures.h"

namespace tabulo {

class TContinueRecord;
class TSheet;
class TWorkbookGlobals;

class TOldPictures {
public:
    // An OBJ record: a picture object waits for its IMDATA, any other object ends the wait.
    void Object(std::span<const uint8_t> body);
    // An IMDATA record: with a picture object waiting, its picture joins the sheet's pictures
    // (a Macintosh picture, another format or a bitmap that cannot be decoded adds none).
    void Picture(std::span<const uint8_t> body, const TContinueRecord* continues);
    // An OBJ record of a line, rectangle, oval, arc or text box: its shape, with its anchor, line,
    // fill and text, waits for the sheet's end as the pictures do. False, adding nothing, for an
    // object of another kind or a body too short for its anchor.
    bool Shape(std::span<const uint8_t> body, const TWorkbookGlobals& globals);
    // Of the shapes added: those that had a macro, which they do not keep, and the text boxes whose
    // text had formatting runs, which keep its characters and not its fonts, and those whose text
    // runs past the record, which keep no text.
    int32_t MacrosLeftOut() const { return FMacrosLeftOut; }
    int32_t FontsLeftOut() const { return FFontsLeftOut; }
    int32_t TextsLeftOut() const { return FTextsLeftOut; }
    // The pictures and shapes waiting for the sheet's end.
    size_t Count() const { return FPictures.size(); }
    // The sheet ends: its pictures go into its drawing.
    void EndSheet(TSheet* sheet, TWorkbookGlobals& globals);

private:
    std::optional<TMsObj95> FPending;
    std::vector<TDrawingObjectDesc> FPictures;
    int32_t FMacrosLeftOut = 0, FFontsLeftOut = 0, FTextsLeftOut = 0;
};

} // namespace tabulo
