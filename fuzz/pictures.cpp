// Picture recognition, conversion and header readers on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/ImageUtils.h"

// Passes the same bytes to each picture reader and converter, ignoring the results. Only the
// conversions may refuse input with the library's Exception; detection and orientation run outside
// any try.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tabulo;
    const TByteSpan bytes(data, size);
    ImageUtils::DetectPictureFormatAtStart(bytes);
    ImageUtils::GetJpegOrientation(bytes);
    TBytes copy(bytes.begin(), bytes.end());
    TXlsImgType kind = ImageUtils::DetectPictureFormatAtStart(bytes);
    try {
        // The parity of the size picks the flag, so no input byte is spent on it.
        ImageUtils::NormalizePictureData(copy, kind, size % 2 == 0);
    } catch (const Exception&) {
    }
    try {
        TBytes bmp = ImageUtils::DibToBmp(bytes, 0);
        TMemoryStream out;
        ImageUtils::BmpToCoreDib(bmp, out);
    } catch (const Exception&) {
    }
    return 0;
}
