#pragma once
// The pictures of BIFF2-5 sheets: an OBJ record of a picture object (kept as its bytes) and the
// IMDATA record that follows it with the picture itself, a Windows bitmap or a Windows metafile.
#include <cstdint>
#include <span>
#include <vector>

#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"

namespace tabulo {

class TContinueRecord;

// The OBJ record of BIFF2-5 files, as its body.
struct TMsObj95 {
    std::vector<uint8_t> Body;

    // The object type at 4 when it is 0 to 9 or 11 to 20; -1 otherwise (and for a short body).
    int32_t ObjectType() const;
    // The anchor of the object (0-based cells, offsets in 1/1024 and 1/256): type 3 when it does
    // not move with cells, 0 when it moves and sizes, 2 when it moves only. Empty for a short body;
    // core errors 3 and 4 for cells outside the sheet.
    TClientAnchor GetAnchor() const;
};

namespace ImData {
// The picture kind of an IMDATA body: WMF for a Windows metafile, PNG for a bitmap (which is
// converted), Unknown for any other format or environment.
TXlsImgType PictureKind(std::span<const uint8_t> body);
// The picture as a file of its kind: a bitmap behind its file header, decoded and encoded as PNG;
// a metafile's data as stored. The data run on in the CONTINUE records. Empty for another kind and
// for a bitmap the decoder cannot read.
std::vector<uint8_t> GetPictureBytes(std::span<const uint8_t> body, const TContinueRecord* continues);
} // namespace ImData

} // namespace tabulo
