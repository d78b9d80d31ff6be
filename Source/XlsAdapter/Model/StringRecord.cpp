/*
 * Converts the text result of a formula to and from its records. Reading decodes the string from a
 * record and its continue chain. For saving, the TStringRecordData constructor encodes the text
 * once and cuts it into chunks with finished headers, so that writing and sizing only walk the
 * chunks.
 */
#include "Source/XlsAdapter/Model/StringRecord.h"

#include <algorithm>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

constexpr uint16_t ContinueId = 0x003C;
// Data bytes of the first chunk, and character bytes of every further chunk (which repeats the
// option byte before them).
constexpr size_t FirstData = TStringRecordData::MaxChunk - 4;
// Both limits keep 16-bit characters whole: the first chunk has 8219 data bytes, less the 2-byte
// count and the option byte 8216 for characters, and a further chunk has 8218, both even.
constexpr size_t NextChars = TStringRecordData::MaxChunk - 5;

// Fills the four bytes reserved at the front, so the chunk must already have its final size. A
// full first chunk of 8223 bytes gets length 8219, stored as 1B 20.
void PutHeader(std::vector<uint8_t>& chunk, uint16_t id) {
    const size_t length = chunk.size() - 4;
    chunk[0] = static_cast<uint8_t>(id);
    chunk[1] = static_cast<uint8_t>(id >> 8);
    chunk[2] = static_cast<uint8_t>(length);
    chunk[3] = static_cast<uint8_t>(length >> 8);
}

} // namespace

TRecordPtr<TStringRecord> TStringRecord::CreateFromBiff(int32_t id, std::vector<uint8_t> data,
                                                        TRecordPtr<TContinueRecord> continueRecord) {
    return MakeRecord<TStringRecord>(id, std::move(data), std::move(continueRecord));
}

TRecordPtr<TStringRecord> TStringRecord::CreateFromText(std::u16string_view text) {
    const TExcelString s = TExcelString::FromText(2, std::u16string(text), false);
    std::vector<uint8_t> data(static_cast<size_t>(s.TotalSize()));
    s.CopyToBytes(data, 0);
    return MakeRecord<TStringRecord>(RecordId, std::move(data));
}

std::u16string TStringRecord::GetText() const {
    TExcelString s;
    const TxBaseRecord* record = this;
    int32_t position = 0;
    s.LoadFromRecord(2, record, position, false);
    return std::move(s.Text);
}

TStringRecordData::TStringRecordData(std::u16string_view text) {
    const TExcelString s = TExcelString::FromText(2, std::u16string(text), false);
    // Four bytes kept free for the first chunk's header.
    std::vector<uint8_t> encoded(4 + static_cast<size_t>(s.TotalSize()));
    s.CopyToBytes(encoded, 4);
    const uint8_t options = s.OptionFlags;

    size_t expected = 1;
    if (encoded.size() > MaxChunk) {
        const size_t rest = encoded.size() - MaxChunk;
        // Rounds up. 10000 characters of 16 bits encode to 20003 bytes, 20007 with the header;
        // 11784 are left after the first chunk, which takes two more, so 3 in all.
        expected += (rest + NextChars - 1) / NextChars;
    }
    FChunks.reserve(expected);

    if (encoded.size() <= MaxChunk) {
        FChunks.push_back(std::move(encoded));
        PutHeader(FChunks.back(), TStringRecord::RecordId);
    } else {
        std::vector<uint8_t> first(encoded.begin(), encoded.begin() + long(4 + FirstData));
        PutHeader(first, TStringRecord::RecordId);
        FChunks.push_back(std::move(first));
        size_t pos = 4 + FirstData;
        while (pos < encoded.size()) {
            const size_t take = std::min(NextChars, encoded.size() - pos);
            std::vector<uint8_t> chunk(5 + take);
            // A CONTINUE record that goes on with characters starts with the option byte, which
            // tells the reader their width.
            chunk[4] = options;
            std::copy_n(encoded.begin() + long(pos), take, chunk.begin() + 5);
            PutHeader(chunk, ContinueId);
            FChunks.push_back(std::move(chunk));
            pos += take;
        }
    }
    if (FChunks.size() != expected) TbuMessages::RaiseError(TTbuErr::InternalError);
}

void TStringRecordData::SaveToStream(IDataStream& writer) const {
    for (const auto& chunk : FChunks) {
        writer.WriteHeader(LoadUInt16LE(chunk.data()), LoadUInt16LE(chunk.data() + 2));
        writer.WriteBytes(std::span<const uint8_t>(chunk).subspan(4));
    }
}

void TStringRecordData::SaveToPxl(TPxlStream& stream) const {
    // One chunk holds up to 4108 characters of 16 bits (8216 bytes); a longer text leaves the
    // stream untouched.
    if (FChunks.size() != 1) return;
    const TStringRecord one(TStringRecord::RecordId, std::vector<uint8_t>(FChunks[0].begin() + 4, FChunks[0].end()));
    stream.WriteByte(7);
    stream.WriteString(one.GetText());
}

int32_t TStringRecordData::TotalSize() const {
    int64_t size = 0;
    for (const auto& chunk : FChunks) size += static_cast<int64_t>(chunk.size());
    return static_cast<int32_t>(size);
}

} // namespace tabulo
