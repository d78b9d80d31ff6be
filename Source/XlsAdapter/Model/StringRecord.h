#pragma once
// The text result of a formula: the STRING record (0x0207) that follows a FORMULA record in a
// binary file, and the chunks a text result is saved as (a STRING record and, for long texts,
// CONTINUE records).
#include <cstdint>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class IDataStream;
class TPxlStream;

// A STRING record as read. Its text moves into the formula it follows, so the record itself is
// never copied or saved.
class TStringRecord final : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0207;

    static TRecordPtr<TStringRecord> CreateFromBiff(int32_t id, std::vector<uint8_t> data,
                                                    TRecordPtr<TContinueRecord> continueRecord);
    // A single record holding the text as a BIFF8 string with a 16-bit count (adapter error 15
    // above 65535 characters).
    static TRecordPtr<TStringRecord> CreateFromText(std::u16string_view text);

    // The string at offset 0, read across the continue chain.
    std::u16string GetText() const;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo*) const override { return nullptr; }
    void SaveToStream(IDataStream&, const TSaveData&, int32_t) const override {}
    int32_t TotalSize() const override { return 0; }
    int32_t TotalSizeNoHeaders() const override { return 0; }

    using TxBaseRecord::TxBaseRecord;
};

// A text result ready to be saved: complete records (4-byte header and data), a STRING record
// first and CONTINUE records for what does not fit in it.
class TStringRecordData {
public:
    // The largest record a chunk may be, header included.
    static constexpr int32_t MaxChunk = 8223;

    explicit TStringRecordData(std::u16string_view text);

    const std::vector<std::vector<uint8_t>>& Chunks() const noexcept { return FChunks; }
    void SaveToStream(IDataStream& writer) const;
    // Pocket Excel keeps short texts only: nothing is written when the text needed more than one
    // chunk.
    void SaveToPxl(TPxlStream& stream) const;
    // Bytes of all chunks, headers included.
    int32_t TotalSize() const;

private:
    std::vector<std::vector<uint8_t>> FChunks;
};

} // namespace tabulo
