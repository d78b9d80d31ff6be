/*
 * Turns picture files held in memory into top-down RGBA pixels, and such pixels back into PNG or
 * BMP files. Decode picks a decoder by the first bytes; each decoder learns the size from the
 * file, has AllocImage check it and allocate zeroed pixels, then fills them. PNG, GIF and TIFF go
 * through their libraries, the latter two reading the caller's bytes through small callback
 * sources, while BMP is parsed here by hand. A decoder may give up with pixels half filled, so
 * Decode empties the image on each failure. The encoders take a finished image and leave out alpha
 * when IsOpaque finds no use for it.
 */
#include "Platform/Graphics/PictureCodec.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <memory>

namespace tabulo {

namespace {

using TBytesView = std::span<const uint8_t>;

// Reads a little-endian value whatever the host's byte order. Neither this nor U32 checks the
// position, so callers compare it with the data size first.
uint16_t U16(TBytesView d, size_t pos) { return static_cast<uint16_t>(d[pos] | (d[pos + 1] << 8)); }
uint32_t U32(TBytesView d, size_t pos) {
    // The casts come before the shifts so that a top byte of 0x80 or more is shifted as unsigned
    // and not into the sign bit of an int.
    return static_cast<uint32_t>(d[pos]) | (static_cast<uint32_t>(d[pos + 1]) << 8) |
           (static_cast<uint32_t>(d[pos + 2]) << 16) | (static_cast<uint32_t>(d[pos + 3]) << 24);
}

// Writes little-endian, low byte first, into space that must already exist: the vector is not
// grown.
void Put16(std::vector<uint8_t>& out, size_t pos, uint32_t v) {
    out[pos] = static_cast<uint8_t>(v);
    out[pos + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t pos, uint32_t v) {
    Put16(out, pos, v & 0xFFFF);
    Put16(out, pos + 2, v >> 16);
}

// Applies the pixel limit shared by the decoders and sizes the image. False leaves the image as it
// was. The pixels start as transparent black, which the GIF and RLE decoders rely on for places
// they never draw.
bool AllocImage(TRgbaImage& image, uint64_t width, uint64_t height) {
    // Each side is tested alone before the product, so the multiplication cannot overflow: two
    // sides of at most 2^26 give at most 2^52. 8192 x 8192 is exactly 2^26 and passes; 8193 x 8192
    // is refused.
    if (width == 0 || height == 0 || width > TPictureCodec::MaxPixels || height > TPictureCodec::MaxPixels ||
        width * height > TPictureCodec::MaxPixels)
        return false;
    image.Width = static_cast<uint32_t>(width);
    image.Height = static_cast<uint32_t>(height);
    image.Pixels.assign(static_cast<size_t>(width * height * 4), 0);
    return true;
}

// Does no range check; x and y must lie inside the image, which the callers see to.
void SetPixel(TRgbaImage& image, size_t x, size_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* p = image.Pixels.data() + (y * image.Width + x) * 4;
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

// ---- PNG ----

bool DecodePng(TBytesView data, TRgbaImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // This reads only the header, so the declared size can be checked before memory is taken for
    // the pixels.
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) return false;
    png.format = PNG_FORMAT_RGBA;
    if (!AllocImage(image, png.width, png.height)) {
        // libpng holds its read state between the begin and finish calls, so leaving in between
        // must release it. A successful finish releases it by itself.
        png_image_free(&png);
        return false;
    }
    // No background colour is needed because the output keeps its alpha, and the row stride 0
    // means rows packed without gaps, as TRgbaImage stores them.
    if (!png_image_finish_read(&png, nullptr, image.Pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

// ---- GIF ----

struct TGifSource {
    TBytesView Data;
    size_t Pos = 0;
};

// Input callback for giflib: hands out the next bytes and returns how many there were. At the end
// of the data it returns fewer than asked, which giflib takes as a read error. Pos never passes
// the data size, so the subtraction cannot wrap.
int GifRead(GifFileType* gif, GifByteType* buffer, int count) {
    auto* src = static_cast<TGifSource*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), src->Data.size() - src->Pos);
    std::memcpy(buffer, src->Data.data() + src->Pos, n);
    src->Pos += n;
    return static_cast<int>(n);
}

struct TGifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The first frame, placed on the logical screen; what it leaves uncovered is transparent.
bool DecodeGif(TBytesView data, TRgbaImage& image) {
    // Declared before the handle so that it outlives it: giflib keeps the pointer and reads
    // through it until the file is closed.
    TGifSource src{data};
    int error = 0;
    std::unique_ptr<GifFileType, TGifCloser> gif(DGifOpen(&src, GifRead, &error));
    if (!gif) return false;
    // Stands until a graphics control extension names a transparent index. It is negative, so no
    // colour index equals it.
    int transparent = NO_TRANSPARENT_COLOR;
    // Walks the records up to the first image. Extensions before it may set the transparent index;
    // reaching the terminator first means there is no picture.
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return false;
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return false;
            // The first byte of an extension block is its length and the content follows it, hence
            // the test for 4 bytes and the ext + 1 below.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // All remaining sub-blocks have to be read, wanted or not, or the next record type
            // would be looked for in the middle of the extension.
            while (ext != nullptr)
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return false;
        const GifImageDesc& desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return false;
        uint64_t screenW = gif->SWidth > 0 ? static_cast<uint64_t>(gif->SWidth) : 0;
        uint64_t screenH = gif->SHeight > 0 ? static_cast<uint64_t>(gif->SHeight) : 0;
        // Without a usable screen size the screen is made just large enough for the frame: a frame
        // 20 wide at left 10 gives a width of 30.
        if (screenW == 0 || screenH == 0) {
            screenW = static_cast<uint64_t>(desc.Left) + static_cast<uint64_t>(desc.Width);
            screenH = static_cast<uint64_t>(desc.Top) + static_cast<uint64_t>(desc.Height);
        }
        // The frame has its own size and may be larger than the screen, so the limit AllocImage
        // puts on the screen does not bound the rows decoded below.
        if (static_cast<uint64_t>(desc.Width) * static_cast<uint64_t>(desc.Height) > TPictureCodec::MaxPixels)
            return false;
        if (!AllocImage(image, screenW, screenH)) return false;
        // The frame's own colour table takes precedence over the global one; there may be neither.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
        // Rows of an interlaced frame arrive in four passes.
        static constexpr int passStart[] = {0, 4, 2, 1}, passStep[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = desc.Interlace ? passStart[pass] : 0, step = desc.Interlace ? passStep[pass] : 1;
            // For 10 interlaced rows the passes deliver 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
            // 9. A frame that is not interlaced takes a single pass with step 1.
            for (int row = start; row < desc.Height; row += step) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
                    image = TRgbaImage();
                    return false;
                }
                const uint64_t y = static_cast<uint64_t>(desc.Top) + static_cast<uint64_t>(row);
                // A row below the screen is dropped only after it was read, because the compressed
                // stream has to be consumed in order.
                if (y >= image.Height) continue;
                for (int col = 0; col < desc.Width; ++col) {
                    const uint64_t x = static_cast<uint64_t>(desc.Left) + static_cast<uint64_t>(col);
                    if (x >= image.Width) break;
                    const int index = line[static_cast<size_t>(col)];
                    // Skipped pixels keep the transparent black from AllocImage: the transparent
                    // index, indexes beyond the colour table, and all of them when there is no
                    // table.
                    if (index == transparent || map == nullptr || index >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[index];
                    SetPixel(image, x, y, c.Red, c.Green, c.Blue, 255);
                }
            }
        }
        // Returns after the first image record, so later frames are never read.
        return true;
    }
}

// ---- TIFF ----

struct TTiffSource {
    TBytesView Data;
    uint64_t Pos = 0;
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t size) {
    auto* s = static_cast<TTiffSource*>(h);
    if (size <= 0 || s->Pos >= s->Data.size()) return 0;
    const size_t n = std::min(static_cast<size_t>(size), static_cast<size_t>(s->Data.size() - s->Pos));
    std::memcpy(buf, s->Data.data() + s->Pos, n);
    s->Pos += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<TTiffSource*>(h);
    // Offsets are unsigned; a position past the end only makes later reads come back empty.
    const uint64_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? s->Pos : s->Data.size());
    // A negative relative offset arrives as a huge unsigned number and the sum wraps to the right
    // place: from 10, an offset of 2^64 - 4 leads to 6.
    s->Pos = base + off;
    return s->Pos;
}
// Nothing to close: the bytes belong to the caller of Decode.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TTiffSource*>(h)->Data.size(); }
// Returning 0 declines memory mapping, so libtiff fetches the data through TiffRead and TiffSeek.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}
// Returning 1 tells libtiff the message has been dealt with, which keeps it from the library-wide
// handlers and their output.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TTiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

bool DecodeTiff(TBytesView data, TRgbaImage& image) {
    TTiffSource src{data};
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (opts == nullptr) return false;
    // Limits a single allocation inside libtiff to the bytes of the largest accepted picture, 2^26
    // * 4, so that damaged tags cannot ask for more.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(TPictureCodec::MaxPixels * 4));
    TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffQuiet, nullptr);
    std::unique_ptr<TIFF, TTiffCloser> tif(TIFFClientOpenExt("picture", "rm", &src, TiffRead, TiffWrite, TiffSeek,
                                                             TiffClose, TiffSize, TiffMap, TiffUnmap, opts));
    // Freed before the handle is tested, so both outcomes release it; the open file does not need
    // the options any longer.
    TIFFOpenOptionsFree(opts);
    if (!tif) return false;
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return false;
    char message[1024];
    // Asks whether libtiff can convert this kind of picture to RGBA before memory is taken for it.
    // The reason it puts in message is not used.
    if (!TIFFRGBAImageOK(tif.get(), message)) return false;
    if (!AllocImage(image, width, height)) return false;
    // libtiff delivers packed 32-bit pixels, so for a while the picture is held twice, here and in
    // the image.
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // The orientation asks for the top row first, as TRgbaImage stores it; the last argument tells
    // libtiff not to stop at the first read error.
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        image = TRgbaImage();
        return false;
    }
    // The RGBA reader premultiplies unassociated alpha; give such pictures their colours back.
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    const bool unassociated = TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 &&
                              extra != nullptr && extra[0] == EXTRASAMPLE_UNASSALPHA;
    uint8_t* p = image.Pixels.data();
    for (uint32_t v : raster) {
        uint8_t r = TIFFGetR(v), g = TIFFGetG(v), b = TIFFGetB(v);
        const uint8_t a = TIFFGetA(v);
        // Alpha 0 would divide by zero and has no colour left to recover; at 255 the colours were
        // never changed.
        if (unassociated && a != 0 && a != 255) {
            // Divides by alpha with rounding: a stored 100 at alpha 128 gives (25500 + 64) / 128 =
            // 199. The minimum catches results that rounding pushes above 255.
            auto un = [a](uint8_t c) { return static_cast<uint8_t>(std::min(255, (c * 255 + a / 2) / a)); };
            r = un(r), g = un(g), b = un(b);
        }
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        p += 4;
    }
    return true;
}

// ---- BMP ----

struct TMask {
    uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;
    explicit TMask(uint32_t m = 0) : Mask(m) {
        if (m != 0) {
            Shift = std::countr_zero(m);
            Bits = std::popcount(m);
        }
    }
    // Scales the channel to 0..255 with rounding; a channel without a mask yields none instead.
    // With 5 bits max is 31, so 16 becomes (4080 + 15) / 31 = 132 and 31 becomes 255. The
    // arithmetic is 64-bit because a mask may have all 32 bits set.
    uint8_t Get(uint32_t v, uint8_t none) const {
        if (Mask == 0) return none;
        const uint64_t max = (uint64_t(1) << Bits) - 1;
        const uint64_t c = (v & Mask) >> Shift;
        return static_cast<uint8_t>(std::min<uint64_t>(255, (c * 255 + max / 2) / max));
    }
};

// Runs the byte pairs of an RLE8 or RLE4 stream. A count above 0 repeats a value; a count of 0
// makes the second byte a command. False means the data ended inside a move or a literal run.
bool DecodeBmpRle(TBytesView d, size_t pos, int bits, uint32_t w, uint32_t h, const std::vector<uint32_t>& palette,
                  TRgbaImage& image) {
    // Pixels the stream skips stay transparent.
    uint64_t x = 0, y = 0; // y counts from the bottom row
    // x advances even when the pixel falls outside the picture, so a run that is too long is cut
    // at the right edge and does not spill into the next row. An index without a palette entry
    // draws black.
    auto put = [&](uint32_t index) {
        if (x < w && y < h) {
            const uint32_t c = index < palette.size() ? palette[index] : 0;
            SetPixel(image, x, h - 1 - y, (c >> 16) & 255, (c >> 8) & 255, c & 255, 255);
        }
        ++x;
    };
    while (pos + 1 < d.size()) {
        const uint8_t count = d[pos], value = d[pos + 1];
        pos += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                put(bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 15));
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            if (++y >= h) return true;
        } else if (value == 1) { // end of bitmap
            return true;
        } else if (value == 2) { // move
            if (pos + 1 >= d.size()) return false;
            x += d[pos];
            y += d[pos + 1];
            pos += 2;
            if (y >= h) return true;
        } else { // a run of literal pixels, padded to a 16-bit boundary
            // RLE4 packs two pixels to a byte: 5 literals take 3 bytes, and the position then
            // moves by 4 to stay on an even count.
            const size_t bytes = bits == 8 ? value : (value + 1u) / 2u;
            if (pos + bytes > d.size()) return false;
            for (int i = 0; i < value; ++i) {
                const uint8_t b = d[pos + (bits == 8 ? i : i / 2)];
                put(bits == 8 ? b : (i % 2 == 0 ? b >> 4 : b & 15));
            }
            pos += (bytes + 1) & ~size_t(1);
        }
    }
    return true; // a stream that ends without its end mark keeps what it drew
}

bool DecodeBmp(TBytesView d, TRgbaImage& image) {
    // 26 bytes are the 14-byte file header and the smallest info header of 12, which covers the
    // fixed reads of the short form below.
    if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') return false;
    const uint32_t offBits = U32(d, 10);
    const uint32_t hs = U32(d, 14);
    // Accepts a 12-byte header or one of at least 40 bytes, and it must lie wholly inside the
    // data. This is what allows the field reads up to offset 49 without further checks.
    if (hs < 12 || hs > d.size() - 14 || (hs > 12 && hs < 40)) return false;
    int64_t width, height;
    uint32_t bits, compression = 0, colorsUsed = 0;
    size_t entrySize = 4;
    // The old short header has unsigned 16-bit sizes, no compression field, and palette entries of
    // 3 bytes where the longer ones use 4.
    if (hs == 12) {
        width = U16(d, 18), height = U16(d, 20), bits = U16(d, 24);
        entrySize = 3;
    } else {
        width = static_cast<int32_t>(U32(d, 18)), height = static_cast<int32_t>(U32(d, 22));
        bits = U16(d, 28), compression = U32(d, 30), colorsUsed = U32(d, 46);
    }
    // A negative height marks rows stored from the top. The 64-bit type lets even the smallest
    // 32-bit value be negated.
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) return false;
    size_t paletteStart = 14 + hs;
    TMask r, g, b, a;
    if (compression == 3 || compression == 6) { // bit fields
        if (bits != 16 && bits != 32) return false;
        // The masks start at offset 54 in both layouts: straight after a 40-byte header, or as
        // part of a longer one. Only in the first case do they move what follows by 12 or 16
        // bytes.
        size_t maskPos = 14 + 40;
        if (hs == 40) paletteStart += compression == 6 ? 16 : 12;
        if (maskPos + 12 > d.size()) return false;
        r = TMask(U32(d, maskPos)), g = TMask(U32(d, maskPos + 4)), b = TMask(U32(d, maskPos + 8));
        const bool hasAlpha = (hs >= 56 || compression == 6) && maskPos + 16 <= d.size();
        if (hasAlpha) a = TMask(U32(d, maskPos + 12));
    } else if (compression == 0) {
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
        // Plain 16-bit pixels have 5 bits per channel. The alpha mask stays 0, so Get returns 255
        // for it and the pixel is opaque.
        if (bits == 16) r = TMask(0x7C00), g = TMask(0x03E0), b = TMask(0x001F);
    } else if (compression == 1 || compression == 2) { // RLE8, RLE4
        // Each RLE form goes with one depth, and the RLE decoder places rows from the bottom, so
        // top-down pictures are refused.
        if (bits != (compression == 1 ? 8u : 4u) || topDown) return false;
    } else {
        return false;
    }
    std::vector<uint32_t> palette;
    if (bits <= 8) {
        // A count of 0 or one too large means the full table: at 4 bits, 10 gives 10 entries,
        // while 0 and 300 both give 16.
        size_t n = colorsUsed != 0 && colorsUsed < (1u << bits) ? colorsUsed : (1u << bits);
        // A palette cut short by the end of the data keeps the entries that are there.
        n = std::min(n, (d.size() - std::min(d.size(), paletteStart)) / entrySize);
        palette.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const size_t p = paletteStart + i * entrySize;
            // Entries are stored blue, green, red and are kept here as 0xRRGGBB; a fourth byte is
            // ignored.
            palette[i] = (uint32_t(d[p + 2]) << 16) | (uint32_t(d[p + 1]) << 8) | d[p];
        }
    }
    // The pixel offset of the file header is used only when it points past the info header and
    // inside the data; otherwise the pixels are taken to follow the palette directly.
    const size_t dataStart =
        offBits >= 14 + hs && offBits < d.size() ? offBits : paletteStart + palette.size() * entrySize;
    if (!AllocImage(image, static_cast<uint64_t>(width), static_cast<uint64_t>(height))) return false;
    const uint32_t w = image.Width, h = image.Height;
    if (compression == 1 || compression == 2) {
        if (!DecodeBmpRle(d, dataStart, static_cast<int>(bits), w, h, palette, image)) {
            image = TRgbaImage();
            return false;
        }
        return true;
    }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes.
    const uint64_t stride = (static_cast<uint64_t>(w) * bits + 31) / 32 * 4;
    // The whole pixel array has to be present, since the loop below reads through plain pointers.
    // The start is compared first so that the subtraction cannot wrap.
    if (dataStart > d.size() || stride * h > d.size() - dataStart) {
        image = TRgbaImage();
        return false;
    }
    for (uint32_t row = 0; row < h; ++row) {
        const uint8_t* src = d.data() + dataStart + stride * row;
        const uint32_t y = topDown ? row : h - 1 - row;
        for (uint32_t x = 0; x < w; ++x) {
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const uint32_t bitPos = x * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 is shifted by 4
                // and pixel 1 by 0; at 8 bits the shift is 0 and the mask keeps the whole byte.
                const uint32_t index = (src[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
                const uint32_t c = index < palette.size() ? palette[index] : 0;
                SetPixel(image, x, y, (c >> 16) & 255, (c >> 8) & 255, c & 255, 255);
                break;
            }
            case 16: {
                const uint32_t v = src[2 * x] | (src[2 * x + 1] << 8);
                SetPixel(image, x, y, r.Get(v, 0), g.Get(v, 0), b.Get(v, 0), a.Get(v, 255));
                break;
            }
            case 24:
                SetPixel(image, x, y, src[3 * x + 2], src[3 * x + 1], src[3 * x], 255);
                break;
            case 32: {
                const uint8_t* p = src + 4 * x;
                // Without bit fields the fourth byte is not read as alpha, and the pixel comes out
                // opaque.
                if (compression == 0) {
                    SetPixel(image, x, y, p[2], p[1], p[0], 255);
                } else {
                    const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
                    SetPixel(image, x, y, r.Get(v, 0), g.Get(v, 0), b.Get(v, 0), a.Get(v, 255));
                }
                break;
            }
            }
        }
    }
    return true;
}

} // namespace

// Looks at each fourth byte, the alpha, and stops at the first that is not 255. An image without
// pixels counts as opaque.
bool TRgbaImage::IsOpaque() const {
    for (size_t i = 3; i < Pixels.size(); i += 4)
        if (Pixels[i] != 255) return false;
    return true;
}

// Tests the length before each signature, so short or empty data come out as Unknown. A match says
// nothing about the rest of the file; the decoders check that.
TPictureFormat TPictureCodec::Recognize(std::span<const uint8_t> d) {
    static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (d.size() >= 8 && std::memcmp(d.data(), png, 8) == 0) return TPictureFormat::Png;
    if (d.size() >= 3 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F') return TPictureFormat::Gif;
    // The number 42 appears in the file's own byte order, after II for little-endian and MM for
    // big-endian. BigTIFF files carry 43 and are not recognized.
    if (d.size() >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                          (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42)))
        return TPictureFormat::Tiff;
    if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return TPictureFormat::Bmp;
    return TPictureFormat::Unknown;
}

bool TPictureCodec::Decode(std::span<const uint8_t> data, TRgbaImage& image) {
    // Clears what the caller passed in, so pixels of an earlier picture never survive a failed
    // call.
    image = TRgbaImage();
    bool ok = false;
    switch (Recognize(data)) {
    case TPictureFormat::Png: ok = DecodePng(data, image); break;
    case TPictureFormat::Gif: ok = DecodeGif(data, image); break;
    case TPictureFormat::Tiff: ok = DecodeTiff(data, image); break;
    case TPictureFormat::Bmp: ok = DecodeBmp(data, image); break;
    case TPictureFormat::Unknown: break;
    }
    if (!ok) image = TRgbaImage();
    return ok;
}

// Returns an empty vector when the image has no area, when its pixel count does not match its
// size, or when libpng fails.
std::vector<uint8_t> TPictureCodec::EncodePng(const TRgbaImage& image) {
    if (image.Width == 0 || image.Height == 0 ||
        image.Pixels.size() != static_cast<size_t>(image.Width) * image.Height * 4)
        return {};
    const bool opaque = image.IsOpaque();
    std::vector<uint8_t> rgb;
    const void* pixels = image.Pixels.data();
    if (opaque) {
        rgb.resize(static_cast<size_t>(image.Width) * image.Height * 3);
        // Packs the pixels to three bytes each; rgb has to stay alive until the second write,
        // which still reads from it.
        for (size_t i = 0, j = 0; i < image.Pixels.size(); i += 4, j += 3) std::memcpy(&rgb[j], &image.Pixels[i], 3);
        pixels = rgb.data();
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.Width;
    png.height = image.Height;
    png.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer the call only works out how many bytes the file needs; the second call
    // writes them and sets size to what was used.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels, 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels, 0, nullptr)) return {};
    out.resize(size);
    return out;
}

// Builds the file in one buffer: 14 bytes of file header, 40 of info header, then the padded rows.
// Returns an empty vector under the same conditions on the image as EncodePng, or when a size does
// not fit its header field.
std::vector<uint8_t> TPictureCodec::EncodeBmp(const TRgbaImage& image) {
    if (image.Width == 0 || image.Height == 0 || image.Width > INT32_MAX || image.Height > INT32_MAX ||
        image.Pixels.size() != static_cast<size_t>(image.Width) * image.Height * 4)
        return {};
    const bool opaque = image.IsOpaque();
    const uint32_t bits = opaque ? 24 : 32;
    const size_t stride = (static_cast<size_t>(image.Width) * bits + 31) / 32 * 4;
    const size_t imageSize = stride * image.Height;
    // The file size is stored in 32 bits and includes the 54 header bytes.
    if (imageSize > UINT32_MAX - 54) return {};
    // The zero fill supplies the row padding and the header fields not set below, among them
    // compression 0 and a palette count of 0.
    std::vector<uint8_t> out(54 + imageSize, 0);
    out[0] = 'B', out[1] = 'M';
    Put32(out, 2, static_cast<uint32_t>(out.size()));
    Put32(out, 10, 54);
    Put32(out, 14, 40);
    Put32(out, 18, image.Width);
    Put32(out, 22, image.Height);
    Put16(out, 26, 1);
    Put16(out, 28, bits);
    Put32(out, 34, static_cast<uint32_t>(imageSize));
    Put32(out, 38, 2835); // 72 dpi
    Put32(out, 42, 2835);
    for (uint32_t y = 0; y < image.Height; ++y) {
        // The positive height written above means rows stored from the bottom, so the top row of
        // the image goes last in the file.
        uint8_t* dst = out.data() + 54 + stride * (image.Height - 1 - y);
        const uint8_t* src = image.Pixels.data() + static_cast<size_t>(y) * image.Width * 4;
        for (uint32_t x = 0; x < image.Width; ++x, src += 4) {
            *dst++ = src[2], *dst++ = src[1], *dst++ = src[0];
            if (!opaque) *dst++ = src[3];
        }
    }
    return out;
}

} // namespace tabulo
