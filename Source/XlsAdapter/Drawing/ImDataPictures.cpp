#include "Source/XlsAdapter/Drawing/ImDataPictures.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

namespace {

constexpr int32_t FormatMetafile = 2, FormatBitmap = 9, EnvironmentWindows = 1;
constexpr size_t BitmapData = 8, MetafileData = 16;

uint32_t U16(std::span<const uint8_t> b, size_t at) { return at + 2 <= b.size() ? b[at] | (b[at + 1] << 8) : 0; }

uint32_t U32(std::span<const uint8_t> b, size_t at) {
    return at + 4 <= b.size() ? U16(b, at) | (U16(b, at + 2) << 16) : 0;
}

void Append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Where the pixels of a bare bitmap start, counted from the start of its file: the file header,
// the bitmap header and the palette the header declares (three bytes an entry behind a core
// header, four behind the others).
uint32_t PixelOffset(std::span<const uint8_t> dib) {
    const uint32_t headerSize = U32(dib, 0);
    const bool core = headerSize == 12;
    const uint32_t bitCount = core ? U16(dib, 10) : U16(dib, 14);
    uint32_t colors = core ? 0 : U32(dib, 32);
    if (colors == 0 && bitCount >= 1 && bitCount <= 8) colors = 1u << bitCount;
    // A palette larger than any bitmap can use says nothing true: the decoder will refuse it.
    if (colors > 256) colors = 256;
    const uint64_t offset = 14ull + headerSize + uint64_t(colors) * (core ? 3 : 4);
    return offset > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(offset);
}

} // namespace

int32_t TMsObj95::ObjectType() const {
    if (Body.size() < 6) return -1;
    const int32_t type = static_cast<int32_t>(U16(Body, 4));
    return type == 10 || type > 20 ? -1 : type;
}

TClientAnchor TMsObj95::GetAnchor() const {
    if (Body.size() < 26) return TClientAnchor::CreateEmpty();
    const uint8_t flags = Body[8];
    int32_t type = 3;
    if (flags & 0x04) type = (flags & 0x02) ? 0 : 2;
    const auto at = [this](size_t offset) { return static_cast<int32_t>(U16(Body, offset)); };
    return TClientAnchor::Create(type, at(14), at(16), at(10), at(12), at(22), at(24), at(18), at(20));
}

TXlsImgType ImData::PictureKind(std::span<const uint8_t> body) {
    const uint32_t format = U16(body, 0), environment = U16(body, 2);
    if (body.size() < BitmapData) return TXlsImgType::Unknown;
    if (format == FormatMetafile && environment == EnvironmentWindows) return TXlsImgType::Wmf;
    if (format == FormatBitmap) return TXlsImgType::Png;
    return TXlsImgType::Unknown;
}

std::vector<uint8_t> ImData::GetPictureBytes(std::span<const uint8_t> body, const TContinueRecord* continues) {
    const TXlsImgType kind = PictureKind(body);
    std::vector<uint8_t> out;
    if (kind == TXlsImgType::Wmf) {
        if (body.size() > MetafileData) Append(out, body.subspan(MetafileData));
        for (const TxBaseRecord* c = continues; c; c = c->Continue.get()) Append(out, c->Data);
        return out;
    }
    if (kind != TXlsImgType::Png) return out;
    std::vector<uint8_t> file = {'B', 'M'};
    const uint64_t length = uint64_t(U32(body, 4)) + 14;
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(length >> (8 * i)));
    file.resize(14, 0);
    Append(file, body.subspan(BitmapData));
    for (const TxBaseRecord* c = continues; c; c = c->Continue.get()) Append(file, c->Data);
    // The pixels start behind the headers and the palette: a file header that said 0 there would
    // send the decoder to the file's first byte.
    const uint32_t offset = PixelOffset(std::span<const uint8_t>(file).subspan(14));
    for (int i = 0; i < 4; ++i) file[10 + size_t(i)] = static_cast<uint8_t>(offset >> (8 * i));
    TXlsImgType png;
    ImageUtils::ConvertPictureToPng(file, out, png);
    return out;
}

} // namespace tabulo
