#pragma once
// Decoding of PNG, GIF, TIFF and BMP pictures to RGBA pixels, and encoding as PNG or BMP (over
// libpng, giflib and libtiff; bitmaps are read and written here).
#include <cstdint>
#include <span>
#include <vector>

namespace tabulo {

// Pixels as 8-bit R, G, B, A, rows top-down without padding.
struct TRgbaImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Pixels;

    bool IsOpaque() const;
};

enum class TPictureFormat { Unknown, Png, Gif, Tiff, Bmp };

class TPictureCodec {
public:
    // Pictures above this many pixels are refused: a few bytes of a compressed file can declare an
    // image of gigabytes.
    static constexpr uint64_t MaxPixels = uint64_t(1) << 26;

    // The format by the first bytes.
    static TPictureFormat Recognize(std::span<const uint8_t> data);
    // Decodes a PNG, the first frame of a GIF, the first page of a TIFF or a bitmap file. False,
    // with the image left empty, when the data are none of these, are damaged or too large.
    static bool Decode(std::span<const uint8_t> data, TRgbaImage& image);

    // A PNG file: RGB when every pixel is opaque, RGBA otherwise.
    static std::vector<uint8_t> EncodePng(const TRgbaImage& image);
    // A bitmap file with a 40-byte header: 24 bits per pixel when every pixel is opaque, else 32.
    static std::vector<uint8_t> EncodeBmp(const TRgbaImage& image);
};

} // namespace tabulo
