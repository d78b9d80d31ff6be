#pragma once
// The pictures of BIFF2-5 sheets: each IMDATA record after the OBJ record of a picture object
// becomes a picture of the sheet's drawing, with the object's anchor, once the sheet ends. Lines,
// rectangles, ovals, arcs and text boxes of that layout join the drawing as shapes where a reader
// asks for them (Shape).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
    // The sheets of the older generations, whose OBJ records all have this layout, read them
    // through these three, which count what is kept for the report at the sheet's end. An OBJ
    // record at position: a picture waits for the IMDATA right after it (nextIsImData), a line,
    // rectangle, oval, arc or text box becomes a shape; an object of another kind (a chart, a
    // button, a list...) is left out. False when it is not kept.
    bool TakeObject(int64_t position, std::span<const uint8_t> body, const TWorkbookGlobals& globals,
                    bool nextIsImData);
    // An IMDATA record: the picture of the object waiting for it, or nothing.
    void TakePicture(std::span<const uint8_t> body, const TContinueRecord* continues);
    // The sheet ends: its pictures and shapes go into its drawing, and the report of what it did
    // not keep (DescribeObjectsKept, what naming the records) is returned with the position of its
    // first OBJ record (empty when it keeps them all).
    std::u16string EndSheetTelling(TSheet* sheet, TWorkbookGlobals& globals, std::u16string_view what,
                                   int64_t& firstAt);
    // The report of a sheet's objects after the name of its first OBJ record: of the seen records
    // (what: "object records" and what sets them apart), the sheet keeps all but leftOut, and of
    // those kept, macros lose their macro, fonts their text's fonts, texts their text. Empty when
    // nothing is lost.
    static std::u16string DescribeObjectsKept(std::u16string_view what, int32_t seen, int32_t leftOut, int32_t macros,
                                              int32_t fonts, int32_t texts);
    // The sheet ends: its pictures go into its drawing.
    void EndSheet(TSheet* sheet, TWorkbookGlobals& globals);

private:
    std::optional<TMsObj95> FPending;
    std::vector<TDrawingObjectDesc> FPictures;
    int32_t FMacrosLeftOut = 0, FFontsLeftOut = 0, FTextsLeftOut = 0;
    int32_t FObjectsSeen = 0, FObjectsLeftOut = 0;
    int64_t FFirstObjectAt = -1;
};

} // namespace tabulo
