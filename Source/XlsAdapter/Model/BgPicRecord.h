#pragma once
// BITMAP (0x00E9): the background picture of a sheet. A file keeps it as one block spread over
// the record and its CONTINUE records: u16 9, u16 1, u32 n, then n bytes of a device-independent
// bitmap. The block is gathered only when the picture is asked for or written, so that loading a
// workbook does no more than keep the records.
#include <cstdint>
#include <span>
#include <vector>

#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TBgPicRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x00E9;
    static constexpr int32_t ContinueId = 0x003C;
    // Bytes of the picture block in the BITMAP record, and in each CONTINUE record after it.
    static constexpr int64_t FirstPiece = 8220;
    static constexpr int64_t ContinuePiece = 8212;
    static constexpr int32_t BlockHeader = 8;

    // As read from a file: the record's data and its CONTINUE chain.
    TBgPicRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain);
    // A picture of a kind (a bitmap file, PNG, JPEG, ...) set by a caller.
    static TRecordPtr<TBgPicRecord> CreateFromImage(TXlsImgType kind, std::vector<uint8_t> bytes);

    bool FromFile() const { return FFromFile; }
    TXlsImgType ImageKind() const { return FImageKind; }
    // The picture block (from a file: header and bitmap), as many bytes as the record and its
    // CONTINUE records hold, whatever the header declares; ERangeError when they hold more than
    // the declared size + 8.
    const std::vector<uint8_t>& ImageData() const;
    // The number of bytes the record and its CONTINUE records gave.
    int64_t Filled() const;

    // The picture as a caller sees it: a bitmap from a file (or set as one) comes back as PNG;
    // kind Unknown and no bytes when it cannot be decoded. Other kinds come back as stored.
    void GetImage(TXlsImgType& kind, std::vector<uint8_t>& bytes) const;

    // The block written to a file: header and a core-header bitmap of at most 24 bits per pixel;
    // empty when the picture cannot be written as one. Adapter error 4 when the bytes read do not
    // fill the declared size.
    const std::vector<uint8_t>& SavedData() const;

    // BITMAP with the first 8220 bytes of the block, then CONTINUE records of at most 8212 bytes.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override;
    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;

private:
    TBgPicRecord(const TBgPicRecord& other);
    void Gather() const;

    bool FFromFile = true;
    TXlsImgType FImageKind = TXlsImgType::Bmp;
    mutable bool FGathered = false;
    mutable int64_t FFilled = 0;
    mutable int64_t FDeclared = 0;
    mutable std::vector<uint8_t> FImageData;
    mutable bool FSavedBuilt = false;
    mutable std::vector<uint8_t> FSavedData;
};

} // namespace tabulo
