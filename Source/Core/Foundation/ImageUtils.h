#pragma once
// Picture kinds by their first bytes, bare bitmaps and bitmap files, conversion of the kinds a
// workbook cannot hold to PNG, and the orientation of a JPEG photograph.
#include <cstdint>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Streams.h"

namespace tabulo {

// Pict is a Macintosh QuickDraw picture: no signature of its own, it is known only from where it is
// stored (a picture-store record of its kind, a part of its content type).
enum class TXlsImgType : int32_t { Emf = 0, Wmf = 1, Jpeg = 2, Png = 3, Bmp = 4, Pict = 5, Tiff = 6, Gif = 7, Unknown = 8 };

// 0 for the normal orientation (or none found); 1..7 for the EXIF orientations 2..8.
enum class TJpegOrientation : int32_t {
    Normal = 0,
    FlipHorizontal = 1,
    Rotate180 = 2,
    FlipVertical = 3,
    Transpose = 4,
    Rotate90 = 5,
    Transverse = 6,
    Rotate270 = 7,
};

class ImageUtils {
public:
    // The kind whose signature stands at position (EMF 40 bytes further on); a signature counts only
    // when the data go on after it. A WMF is known by its placeable header, else by its own header.
    static TXlsImgType DetectPictureFormat(TByteSpan data, int64_t position);
    static TXlsImgType DetectPictureFormatAtStart(TByteSpan data) { return DetectPictureFormat(data, 0); }

    // Decodes a GIF, TIFF, BMP or PNG and encodes it as PNG (kind Png); anything the codec cannot
    // read gives empty data and kind Unknown.
    static void ConvertPictureToPng(TByteSpan data, TBytes& newData, TXlsImgType& newKind);
    // GIF and TIFF always become PNG, bitmaps too unless keepBitmaps is set and they have at most 24
    // bits per pixel; EMF, WMF, JPEG and PNG pass unchanged. A picture that stays unknown, GIF or
    // TIFF raises core error 47 and leaves data and kind as they were.
    static void NormalizePictureData(TBytes& data, TXlsImgType& kind, bool keepBitmaps);

    // Header readers; a header outside the data raises ERangeError.
    static bool BmpHasMoreThan24Bits(TByteSpan data, int64_t position);
    static uint16_t GetDibBitCount(TByteSpan data, int64_t position);
    // A bitmap file made of the bare bitmap at offset; the pixel-data offset counts the palette
    // the header declares, and never points past the data.
    static TBytes DibToBmp(TByteSpan dib, int64_t offset);
    // Writes the bitmap of a bitmap file with a 12-byte core header; false (nothing written) when
    // the header cannot be shortened.
    static bool BmpToCoreDib(TByteSpan bmp, TStream& stream);

    static TJpegOrientation GetJpegOrientation(TByteSpan data);
};

} // namespace tabulo
