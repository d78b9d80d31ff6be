/*
 * Recognises picture formats by their leading bytes and brings pictures into the kinds the library
 * keeps. NormalizePictureData leads the conversion: it picks what must be re-encoded, has
 * ConvertPictureToPng decode and encode it, and raises an error when no usable kind results. The
 * bitmap functions add or remove the 14-byte file header in front of a DIB, and GetJpegOrientation
 * walks JPEG segments to the Exif block. No state is kept between calls.
 */
#include "Source/Core/Foundation/ImageUtils.h"

#include <cstring>

#include "Platform/Graphics/PictureCodec.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

// The signature stands at pos and the data hold more bytes than the signature from there on.
bool SignatureAt(TByteSpan data, int64_t pos, std::initializer_list<uint8_t> sig) {
    // Must come before the subtraction below, which is unsigned and would wrap for a position past
    // the end.
    if (pos < 0 || static_cast<uint64_t>(pos) >= data.size()) return false;
    // With the 8-byte PNG signature, 8 remaining bytes are refused and 9 accepted.
    if (data.size() - static_cast<uint64_t>(pos) <= sig.size()) return false;
    return std::memcmp(data.data() + pos, sig.begin(), sig.size()) == 0;
}

} // namespace

TXlsImgType ImageUtils::DetectPictureFormat(TByteSpan data, int64_t position) {
    // The EMF mark stands 40 bytes into the header. The upper bound keeps position + 40 from
    // overflowing.
    if (position >= 0 && position <= INT64_MAX - 40 && SignatureAt(data, position + 40, {0x20, 0x45, 0x4D, 0x46}))
        return TXlsImgType::Emf;
    if (SignatureAt(data, position, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return TXlsImgType::Png;
    if (SignatureAt(data, position, {0xFF, 0xD8, 0xFF})) return TXlsImgType::Jpeg;
    if (SignatureAt(data, position, {0xD7, 0xCD, 0xC6, 0x9A})) return TXlsImgType::Wmf;
    if (SignatureAt(data, position, {0x42, 0x4D})) return TXlsImgType::Bmp;
    // The same TIFF mark in its two byte orders, "MM" big-endian and "II" little-endian.
    if (SignatureAt(data, position, {0x4D, 0x4D, 0x00, 0x2A}) || SignatureAt(data, position, {0x49, 0x49, 0x2A, 0x00}))
        return TXlsImgType::Tiff;
    if (SignatureAt(data, position, {0x47, 0x49, 0x46})) return TXlsImgType::Gif;
    // A metafile without the placeable header, as other writers store them: its own header, in
    // memory (1) or on disk (2), of nine words, Windows 3.0 or earlier.
    if (SignatureAt(data, position, {0x01, 0x00, 0x09, 0x00, 0x00, 0x03}) ||
        SignatureAt(data, position, {0x02, 0x00, 0x09, 0x00, 0x00, 0x03}) ||
        SignatureAt(data, position, {0x01, 0x00, 0x09, 0x00, 0x00, 0x01}) ||
        SignatureAt(data, position, {0x02, 0x00, 0x09, 0x00, 0x00, 0x01}))
        return TXlsImgType::Wmf;
    return TXlsImgType::Unknown;
}

// Sets both outputs either way: PNG data with Png, or empty data with Unknown when decoding fails
// or the encoder returns nothing.
void ImageUtils::ConvertPictureToPng(TByteSpan data, TBytes& newData, TXlsImgType& newKind) {
    TRgbaImage image;
    if (TPictureCodec::Decode(data, image)) {
        newData = TPictureCodec::EncodePng(image);
        if (!newData.empty()) {
            newKind = TXlsImgType::Png;
            return;
        }
    }
    newData.clear();
    newKind = TXlsImgType::Unknown;
}

void ImageUtils::NormalizePictureData(TBytes& data, TXlsImgType& kind, bool keepBitmaps) {
    // The target is the one kind converted besides Unknown, Gif and Tiff. Without keepBitmaps that
    // is every Bmp; with it, only a Bmp above 24 bits per pixel. Unknown as target adds nothing,
    // since that kind is converted anyway.
    TXlsImgType target = keepBitmaps ? TXlsImgType::Unknown : TXlsImgType::Bmp;
    if (keepBitmaps && kind == TXlsImgType::Bmp && BmpHasMoreThan24Bits(data, 0)) target = TXlsImgType::Bmp;
    // Work goes on in copies, so data and kind keep their old values if the error below is raised.
    TBytes newData = data;
    TXlsImgType newKind = kind;
    if (kind == TXlsImgType::Unknown || kind == TXlsImgType::Gif || kind == TXlsImgType::Tiff || kind == target)
        ConvertPictureToPng(data, newData, newKind);
    if (newKind == TXlsImgType::Unknown || newKind == TXlsImgType::Gif || newKind == TXlsImgType::Tiff)
        TbuMessages::RaiseError(TTbuErr::InvalidImage);
    data = std::move(newData);
    kind = newKind;
}

bool ImageUtils::BmpHasMoreThan24Bits(TByteSpan data, int64_t position) {
    int64_t pos = position;
    // Accepts a bitmap file as well as a bare DIB: a leading "BM" means the 14-byte file header
    // has to be skipped.
    if (detail::FitsIn(data.size(), pos, 2) && data[pos] == 0x42 && data[pos + 1] == 0x4D) pos += 14;
    return GetDibBitCount(data, pos) > 24;
}

uint16_t ImageUtils::GetDibBitCount(TByteSpan data, int64_t position) {
    const uint16_t headerSize = BitOps::GetWord(data, position);
    if (position > INT64_MAX - 14) throw ERangeError();
    // The bit count lies at offset 14 in the longer headers, but at 10 in the 12-byte core header,
    // whose width and height take two bytes each.
    return BitOps::GetWord(data, headerSize > 12 ? position + 14 : position + 10);
}

TBytes ImageUtils::DibToBmp(TByteSpan dib, int64_t offset) {
    if (offset < 0 || static_cast<uint64_t>(offset) > dib.size()) throw ERangeError();
    const TByteSpan bitmap = dib.subspan(static_cast<size_t>(offset));
    // The file header's 14 bytes are included in the size, and the total must fit a signed 32-bit
    // integer.
    const uint64_t total = 14 + bitmap.size();
    if (total > INT32_MAX) throw ERangeError();
    const uint32_t headerSize = BitOps::GetCardinal(bitmap, 0);
    uint64_t paletteBytes = 0;
    if (headerSize > 12) {
        const uint16_t bits = BitOps::GetWord(bitmap, 14);
        // Colours used (offset 32) where the header has the field; else the full palette of 1, 4 and
        // 8 bits per pixel.
        const uint32_t used = headerSize >= 36 && bitmap.size() >= 36 ? BitOps::GetCardinal(bitmap, 32) : 0;
        const uint32_t compression = headerSize >= 20 && bitmap.size() >= 20 ? BitOps::GetCardinal(bitmap, 16) : 0;
        // An 8-bit picture with no count given has 256 entries of 4 bytes, so with a 40-byte
        // header its pixels start at 14 + 40 + 1024 = 1078. At 24 bits there is no palette and
        // they start at 54.
        uint64_t entries = used != 0 ? used : (bits >= 1 && bits <= 8 ? uint64_t(1) << bits : 0);
        paletteBytes = entries * 4;
        // A 40-byte header keeps its colour masks after itself.
        if (headerSize == 40 && compression == 3) paletteBytes += 12;
        // Four masks of 4 bytes, against three for compression 3.
        if (headerSize == 40 && compression == 6) paletteBytes += 16;
    } else {
        const uint16_t bits = BitOps::GetWord(bitmap, 10);
        // Core palettes have 3-byte entries: 8 bits per pixel gives 768 bytes and pixels at 14 +
        // 12 + 768 = 794.
        paletteBytes = bits >= 1 && bits <= 8 ? (uint64_t(1) << bits) * 3 : 0;
    }
    // Capped at the file size, so a header with inflated counts cannot point past the end.
    const uint64_t pixelOffset = std::min<uint64_t>(14 + uint64_t(headerSize) + paletteBytes, total);
    // The zero fill also supplies the reserved bytes 6 to 9, which are not written below.
    TBytes out(static_cast<size_t>(total), 0);
    out[0] = 0x42;
    out[1] = 0x4D;
    BitOps::SetCardinal(out, 2, static_cast<int64_t>(total));
    BitOps::SetCardinal(out, 10, static_cast<int64_t>(pixelOffset));
    if (!bitmap.empty()) std::memcpy(out.data() + 14, bitmap.data(), bitmap.size());
    return out;
}

bool ImageUtils::BmpToCoreDib(TByteSpan bmp, TStream& stream) {
    const uint16_t headerSize = BitOps::GetWord(bmp, 14);
    if (headerSize < 12) return false;
    if (headerSize == 12) {
        // Already a core DIB, so dropping the file header is enough.
        StreamWriteBytes(stream, bmp, 14, static_cast<int64_t>(bmp.size()) - 14);
        return true;
    }
    const int32_t width = BitOps::GetInt32(bmp, 18);
    const int32_t height = BitOps::GetInt32(bmp, 22);
    // The core header has 16-bit dimensions. A negative height, which marks a top-down bitmap, is
    // refused too. Nothing has been written yet, so false leaves the stream as it was.
    if (width < 0 || width > 32766 || height < 0 || height > 32766) return false;
    // Planes and bit count are neighbouring words in both header forms, so one 32-bit read carries
    // them over together.
    const uint32_t planesAndBits = BitOps::GetCardinal(bmp, 26);
    const int64_t rest = 14 + int64_t(headerSize);
    // Checked before the first write, so this error leaves the stream untouched.
    if (rest > static_cast<int64_t>(bmp.size())) throw ERangeError();
    uint8_t header[12];
    detail::StoreLE<uint32_t>(header, 12);
    detail::StoreLE<uint16_t>(header + 4, static_cast<uint16_t>(width));
    detail::StoreLE<uint16_t>(header + 6, static_cast<uint16_t>(height));
    detail::StoreLE<uint32_t>(header + 8, planesAndBits);
    StreamWriteFully(stream, header, sizeof header);
    StreamWriteBytes(stream, bmp, rest, static_cast<int64_t>(bmp.size()) - rest);
    return true;
}

namespace {

// The orientation tag of the TIFF structure at t; 0 for anything malformed.
TJpegOrientation TiffOrientation(TByteSpan d, size_t t) {
    if (d.size() <= t + 8) return TJpegOrientation::Normal;
    bool big;
    if (d[t] == 'M' && d[t + 1] == 'M') big = true;
    else if (d[t] == 'I' && d[t + 1] == 'I') big = false;
    else return TJpegOrientation::Normal;
    // These readers check no bounds; each use relies on a size test made before it.
    auto u16 = [&](size_t p) -> uint32_t { return big ? (d[p] << 8) | d[p + 1] : d[p] | (d[p + 1] << 8); };
    auto u32 = [&](size_t p) -> uint32_t {
        return big ? (uint32_t(d[p]) << 24) | (uint32_t(d[p + 1]) << 16) | (uint32_t(d[p + 2]) << 8) | d[p + 3]
                   : d[p] | (uint32_t(d[p + 1]) << 8) | (uint32_t(d[p + 2]) << 16) | (uint32_t(d[p + 3]) << 24);
    };
    if (u16(t + 2) != 42) return TJpegOrientation::Normal;
    // The directory offset counts from t, not from the start of the file. The 64-bit sum cannot
    // wrap.
    const uint64_t dir = uint64_t(t) + u32(t + 4);
    if (dir + 5 > d.size()) return TJpegOrientation::Normal;
    const uint32_t count = u16(static_cast<size_t>(dir));
    uint64_t p = dir + 2;
    // Directory entries are 12 bytes: tag, type, count and a 4-byte value field.
    for (uint32_t i = 0; i < count; ++i, p += 12) {
        if (p + 13 > d.size()) return TJpegOrientation::Normal;
        if (u16(static_cast<size_t>(p)) != 274) continue;
        // Orientation has to be a single 16-bit number (type 3, count 1).
        if (u16(static_cast<size_t>(p + 2)) != 3 || u32(static_cast<size_t>(p + 4)) != 1)
            return TJpegOrientation::Normal;
        // A 16-bit value fills the first two bytes of its field in either byte order.
        const uint32_t value = u16(static_cast<size_t>(p + 8));
        // Stored values count from 1 and the enumerators from 0, so 6 becomes 5. A stored 1 and
        // values outside 1 to 8 give Normal.
        return value >= 2 && value <= 8 ? static_cast<TJpegOrientation>(value - 1) : TJpegOrientation::Normal;
    }
    return TJpegOrientation::Normal;
}

} // namespace

TJpegOrientation ImageUtils::GetJpegOrientation(TByteSpan d) {
    if (d.size() < 3 || d[0] != 0xFF || d[1] != 0xD8 || d[2] != 0xFF) return TJpegOrientation::Normal;
    static const uint8_t exif[] = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};
    // Starts at the first marker after the two-byte start-of-image mark.
    uint64_t p = 2;
    while (p < d.size() && d[p] == 0xFF) {
        if (p + 1 >= d.size()) return TJpegOrientation::Normal;
        const uint8_t m = d[p + 1];
        // A marker below 0xE0 is no application segment and ends the search; a quantisation table,
        // 0xDB, is one such.
        if (m < 0xE0) return TJpegOrientation::Normal;
        // From p: marker at 0, length at 2, the "Exif" mark with its two zeros at 4, and the TIFF
        // structure at 10.
        if (m == 0xE1 && p + 10 <= d.size() && std::memcmp(d.data() + p + 4, exif, sizeof exif) == 0)
            return TiffOrientation(d, static_cast<size_t>(p + 10));
        if (p + 3 >= d.size()) return TJpegOrientation::Normal;
        // The length counts its own two bytes but not the marker's, so 16 moves on by 18. Even a
        // length of 0 advances by 2, so the loop ends.
        p += 2 + ((uint32_t(d[p + 2]) << 8) | d[p + 3]);
    }
    return TJpegOrientation::Normal;
}

} // namespace tabulo
