/*
 * Holds a sheet's background picture as the raw record data it came with and converts it only on
 * demand. Gather joins the record and its CONTINUE chain into one block, and the methods that need
 * picture bytes go through it. From that block GetImage makes the picture for display and
 * SavedData makes the block for writing. Both size methods and SaveToStream use the one cached
 * SavedData result, so the announced sizes match the bytes written. A picture set by a caller
 * starts out already gathered.
 */
#include "Source/XlsAdapter/Model/BgPicRecord.h"

#include <algorithm>

#include "Platform/Graphics/PictureCodec.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

// The block header: u16 9 (a bitmap), u16 1 (Windows), u32 the bitmap's size.
std::vector<uint8_t> Block(std::span<const uint8_t> bitmap) {
    // The vector starts zeroed, so bytes 1 and 3, the high halves of the two u16 fields, need no
    // assignment. The size goes in low byte first: 300 is 0x12C and is stored as 2C 01 00 00.
    std::vector<uint8_t> block(TBgPicRecord::BlockHeader + bitmap.size());
    block[0] = 9;
    block[2] = 1;
    const uint32_t n = static_cast<uint32_t>(bitmap.size());
    for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<uint8_t>(n >> (8 * i));
    std::copy(bitmap.begin(), bitmap.end(), block.begin() + TBgPicRecord::BlockHeader);
    return block;
}

} // namespace

TBgPicRecord::TBgPicRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain)
    : TxBaseRecord(id, std::move(data), std::move(chain)) {}

TBgPicRecord::TBgPicRecord(const TBgPicRecord& other)
    : TxBaseRecord(other), FFromFile(other.FFromFile), FImageKind(other.FImageKind) {
    // The base copies no CONTINUE chain: the copy works from the gathered block.
    other.Gather();
    // Keeps Gather from running on the copy, where it would see no chain and cut the picture to
    // the first record. FSavedBuilt keeps its default of false, so the copy builds its own saved
    // block when first asked.
    FGathered = true;
    FFilled = other.FFilled;
    FDeclared = other.FDeclared;
    FImageData = other.FImageData;
}

TRecordPtr<TBgPicRecord> TBgPicRecord::CreateFromImage(TXlsImgType kind, std::vector<uint8_t> bytes) {
    TRecordPtr<TBgPicRecord> r(new TBgPicRecord(RecordId, {}, nullptr));
    r->FFromFile = false;
    r->FImageKind = kind;
    r->FFilled = static_cast<int64_t>(bytes.size());
    r->FDeclared = r->FFilled;
    r->FImageData = std::move(bytes);
    // Data is empty in a record made this way, so a later Gather would replace the picture with an
    // empty block if this flag were not set.
    r->FGathered = true;
    return r;
}

void TBgPicRecord::Gather() const {
    if (FGathered) return;
    // The declared size is only a claim: the room is what the record and its CONTINUE records
    // really hold, which is never more than the declared size + 8.
    int64_t held = static_cast<int64_t>(Data.size());
    for (const TContinueRecord* c = Continue.get(); c; c = c->Continue.get()) held += static_cast<int64_t>(c->Data.size());
    // A header that declares 1000 bytes gives 1008 here. Data too short to contain a header counts
    // as declaring exactly what is held, so it passes the check below.
    FDeclared = Data.size() >= static_cast<size_t>(BlockHeader) ? int64_t(BitOps::GetCardinal(Data, 4)) + BlockHeader
                                                                : held;
    // Only a surplus fails here; a shortfall is accepted and matters first in SavedData. The throw
    // comes before FGathered is set, so each later call repeats the check and throws again.
    if (held > FDeclared) throw ERangeError();
    std::vector<uint8_t> block;
    block.reserve(static_cast<size_t>(held));
    block.insert(block.end(), Data.begin(), Data.end());
    // A CONTINUE record without data adds nothing; the walk goes on.
    for (const TContinueRecord* c = Continue.get(); c; c = c->Continue.get())
        block.insert(block.end(), c->Data.begin(), c->Data.end());
    FFilled = held;
    FImageData = std::move(block);
    FGathered = true;
}

const std::vector<uint8_t>& TBgPicRecord::ImageData() const {
    Gather();
    return FImageData;
}

int64_t TBgPicRecord::Filled() const {
    Gather();
    return FFilled;
}

void TBgPicRecord::GetImage(TXlsImgType& kind, std::vector<uint8_t>& bytes) const {
    const std::vector<uint8_t>& data = ImageData();
    // The conversion to PNG is for bitmaps only; other kinds leave with their bytes unchanged.
    if (FImageKind != TXlsImgType::Bmp) {
        kind = FImageKind;
        bytes = data;
        return;
    }
    try {
        // A bitmap from a file is a bare DIB behind the 8-byte block header, so it first has to
        // become a full BMP. One set by a caller goes to the converter as it is.
        const TBytes bmp = FFromFile ? ImageUtils::DibToBmp(data, BlockHeader) : data;
        ImageUtils::ConvertPictureToPng(bmp, bytes, kind);
    } catch (const ERangeError&) {
        // A bitmap header that runs past the bytes is a picture that cannot be shown.
        kind = TXlsImgType::Unknown;
    }
    // Covers both the caught exception and a conversion that itself reports Unknown, so a caller
    // never receives leftover bytes with an unknown kind.
    if (kind == TXlsImgType::Unknown) bytes.clear();
}

const std::vector<uint8_t>& TBgPicRecord::SavedData() const {
    // The conversion runs once, however often the sizes and the save ask for it. Exceptions that
    // leave this method leave the flag unset.
    if (FSavedBuilt) return FSavedData;
    const std::vector<uint8_t>& data = ImageData();
    // Bytes missing from what the header declared: the block cannot be written whole.
    if (FFromFile && FFilled != FDeclared) XlsMessages::RaiseInvalidRecords();
    std::vector<uint8_t> saved;
    try {
        if (FFromFile && FImageKind == TXlsImgType::Bmp) {
            saved = data;
        } else if (FImageKind == TXlsImgType::Bmp && !ImageUtils::BmpHasMoreThan24Bits(data, 0)) {
            saved = Block(data);
        } else {
            // Pictures that are not bitmaps, and bitmaps set by a caller with more than 24 bits,
            // are decoded and encoded again as a core-header bitmap. If a step fails, saved stays
            // empty.
            TRgbaImage image;
            if (TPictureCodec::Decode(data, image)) {
                const std::vector<uint8_t> bmp = TPictureCodec::EncodeBmp(image);
                TMemoryStream core;
                if (!bmp.empty() && ImageUtils::BmpToCoreDib(bmp, core)) saved = Block(core.Bytes());
            }
        }
        // This last test also applies to a block taken unchanged from a file, so a 32-bit bitmap
        // that was read is left out when saving.
        if (saved.size() > static_cast<size_t>(BlockHeader) && ImageUtils::BmpHasMoreThan24Bits(saved, BlockHeader))
            saved.clear();
    } catch (const ERangeError&) {
        saved.clear();
    }
    FSavedData = std::move(saved);
    // An empty result is remembered too, so a picture that cannot be written is not decoded again.
    FSavedBuilt = true;
    return FSavedData;
}

void TBgPicRecord::SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const {
    const std::vector<uint8_t>& saved = SavedData();
    if (saved.empty()) return;
    const std::span<const uint8_t> all(saved);
    // A block of 20000 bytes is written as 8220 bytes in the first record, then CONTINUE records
    // of 8212 and 3568.
    int64_t pos = std::min<int64_t>(FirstPiece, static_cast<int64_t>(saved.size()));
    SaveDataToStream(writer, all.first(static_cast<size_t>(pos)));
    while (pos < static_cast<int64_t>(saved.size())) {
        const int64_t n = std::min<int64_t>(ContinuePiece, static_cast<int64_t>(saved.size()) - pos);
        writer.WriteHeader(ContinueId, static_cast<uint16_t>(n));
        writer.WriteBytes(all.subspan(static_cast<size_t>(pos), static_cast<size_t>(n)));
        pos += n;
    }
}

int32_t TBgPicRecord::TotalSizeNoHeaders() const { return static_cast<int32_t>(SavedData().size()); }

int32_t TBgPicRecord::TotalSize() const {
    const int64_t m = static_cast<int64_t>(SavedData().size());
    if (m == 0) return 0;
    // k is the number of CONTINUE records, rounded up. 8220 bytes need none and 8221 need one;
    // 20000 give 11779 / 8212 + 1 = 2, so the total is 20000 + 4 + 8 = 20012. It has to agree with
    // the split in SaveToStream.
    const int64_t k = m >= FirstPiece + 1 ? (m - FirstPiece - 1) / ContinuePiece + 1 : 0;
    return static_cast<int32_t>(m + 4 + 4 * k);
}

TRecordPtr<TBaseRecord> TBgPicRecord::DoCopyTo(TSheetInfo*) const { return ShallowClone(); }

TRecordPtr<TBaseRecord> TBgPicRecord::ShallowClone() const { return TRecordPtr<TBaseRecord>(new TBgPicRecord(*this)); }

} // namespace tabulo
