#pragma once
// The pictures of BIFF2-5 sheets: each IMDATA record after the OBJ record of a picture object
// becomes a picture of the sheet's drawing, with the object's anchor, once the sheet ends.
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
    // The pictures waiting for the sheet's end.
    size_t Count() const { return FPictures.size(); }
    // The sheet ends: its pictures go into its drawing.
    void EndSheet(TSheet* sheet, TWorkbookGlobals& globals);

private:
    std::optional<TMsObj95> FPending;
    std::vector<TDrawingObjectDesc> FPictures;
};

} // namespace tabulo
