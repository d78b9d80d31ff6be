#pragma once
// Record framing of the binary workbook streams: a 4-byte header (u16 id, u16 body length), then
// the body, decrypted at its absolute stream offset when the stream is encrypted. The header of the
// next record is always read ahead; after the last record the header holds a made-up EOF, so that
// every open section sees an end.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/BiffRecordHeader.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/ContinuedRecords.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"

namespace tabulo {

namespace BiffIds {
constexpr uint16_t Eof = 0x000A;
constexpr uint16_t Continue = 0x003C;
constexpr uint16_t ContinueBigName = 0x043C;
constexpr uint16_t ContinueFrt = 0x0812;
constexpr uint16_t ContinueFrt11 = 0x0875;
constexpr uint16_t ContinueFrt12 = 0x087F;
constexpr uint16_t CrtMlFrtContinue = 0x089F;
constexpr uint16_t BoundSheet = 0x0085;
constexpr uint16_t InterfaceHdr = 0x00E1;
constexpr uint16_t Bof = 0x0809;
constexpr uint16_t HfPicture = 0x0866;
} // namespace BiffIds

// The record kinds that continue whatever record comes before them.
constexpr bool IsContinueId(int32_t id) {
    return id == BiffIds::Continue || id == BiffIds::ContinueBigName || id == BiffIds::ContinueFrt ||
           id == BiffIds::ContinueFrt11 || id == BiffIds::ContinueFrt12 || id == BiffIds::CrtMlFrtContinue;
}

// The first u16 of a body of at least 2 bytes, else 0.
uint16_t GetWordOrZero(std::span<const uint8_t> body);

// The names the file format gives its record kinds, for messages that point at one record of a
// binary workbook: "XF" for 0x00E0 and the XF ids of the older generations; empty for an id
// without a name here.
std::u16string_view BiffRecordName(int32_t id);

// "the XF record (0x00E0) at stream position 1234": the record named by its kind and where its
// header starts in the workbook stream.
std::u16string DescribeBiffRecord(int32_t id, int64_t position);


// The framing shared by the loaders that read records from a compound-file stream.
class TBiffRecordStream final : public IRawRecordSource {
public:
    TBiffRecordStream(TOle2File& ole, TEncryptionData& encryption) : FOle(ole), FEncryption(encryption) {}

    TOle2File& Ole() { return FOle; }

    // True when fewer than 4 bytes are left: no further header fits.
    bool AtEndOfStream();
    // Reads the next header into the buffer; at the end of the stream it is the made-up EOF.
    void ReadHeader();
    // True when the header in the buffer is the EOF made up at the end of the stream, not one the
    // stream holds.
    bool HeaderMadeUp() const { return FHeaderMadeUp; }
    uint16_t HeaderId() const { return FHeader.Id; }
    // The body length of the header in the buffer; adapter error 4 above 8233 (not the 8224 of the
    // published format).
    uint16_t HeaderSize() const { return FHeader.GetSize(); }
    // Whether the header in the buffer states a body above the limit (HeaderSize would raise).
    bool HeaderSizeAboveLimit() const { return FHeader.Size > TBiffRecordHeader::MaxRecordSize; }
    // The header in the buffer states size bytes of body instead (a length found damaged).
    void SetHeaderSize(uint16_t size) { FHeader.SetSize(size); }
    // Where the header in the buffer starts in the stream (for messages).
    int64_t HeaderPosition() const {
        const int64_t position = FOle.GetPosition();
        return position >= 4 ? position - 4 : 0;
    }
    // Where the stream reads next: past the header in the buffer.
    int64_t Position() const { return FOle.GetPosition(); }
    // True when the header in the buffer is one of the CONTINUE kinds.
    bool HeaderIsContinue() const { return IsContinueId(FHeader.Id); }

    // Reads and decrypts the body that belongs to the header in the buffer; the buffer is not
    // advanced. Bodies of the records in IsRecordNeverEncrypted are never encrypted; a BOUNDSHEET
    // keeps its stream offset as stored. A body that the end of the stream cuts is read as far as
    // the stream goes, and the cut is noted (TakeCutByEnd).
    void ReadBody(std::vector<uint8_t>& body);
    // Whether the record read last (or one of its CONTINUE records) was cut by the end of the
    // stream: the bytes its header announced and those the stream held. The note is cleared.
    bool TakeCutByEnd(int32_t& announced, int32_t& held) {
        if (FCutAnnounced < 0) return false;
        announced = FCutAnnounced;
        held = FCutHeld;
        FCutAnnounced = -1;
        return true;
    }
    // Moves past the body of the header in the buffer without reading a new header.
    void SkipRecord();
    // Reads the body of the header in the buffer, fills rcx (when given) and reads the next header:
    // the common part of reading a record.
    void ReadRecordBody(TRCX* rcx, int32_t& id, std::vector<uint8_t>& body);
    // Reads the record whose header is in the buffer: its body, then the CONTINUE-kind records that
    // follow it as its chain (null when none), leaving the next header in the buffer.
    void ReadRecord(TRCX* rcx, int32_t& id, TRecordPtr<TContinueRecord>& chain, std::vector<uint8_t>& body) {
        if (TakeRecordBody(rcx, id, body)) {
            chain = HeaderIsContinue() ? ReadContinueChain() : nullptr;
            return;
        }
        ReadRecordSlowly(rcx, id, chain, body);
    }
    // ReadRecord without copying the body when it lies whole in the read-ahead run: the bytes
    // given back stay as they are until the stream reads again. A body that cannot be read in
    // place (encrypted, across the run's end, or followed by CONTINUE records, whose reading may
    // move the run) is read into room, and the bytes given back are room's.
    std::span<const uint8_t> ReadRecordInPlace(TRCX* rcx, int32_t& id, TRecordPtr<TContinueRecord>& chain,
                                               std::vector<uint8_t>& room) {
        if (!FEncryption.Engine()) {
            const uint16_t size = HeaderSize();
            if (const uint8_t* bytes = FOle.TakeReadAhead(size + 4)) {
                id = FHeader.Id;
                const std::span<const uint8_t> body(bytes, size);
                if (rcx) SetRcxFromBody(*rcx, body);
                FHeader.Id = LoadUInt16LE(bytes + size);
                FHeader.SetSize(LoadUInt16LE(bytes + size + 2));
                if (!HeaderIsContinue()) {
                    chain = nullptr;
                    return body;
                }
                room.assign(body.begin(), body.end());
                chain = ReadContinueChain();
                return room;
            }
        }
        ReadRecordSlowly(rcx, id, chain, room);
        return room;
    }
    // Reads consecutive CONTINUE-kind records while the header in the buffer is one of them.
    TRecordPtr<TContinueRecord> ReadContinueChain();
    // One record with its chain as a plain record.
    TRecordPtr<TxBaseRecord> ReadRawRecord() override;
    // Moves to an absolute stream position (a sheet's BOF) and reads the header there.
    void SeekTo(int64_t position);
    // The id and body length of the header at an absolute stream position, the stream staying
    // where it is; false when no header fits there.
    bool PeekHeader(int64_t position, uint16_t& id, uint16_t& size);
    // Reads the record whose header is at position with a body of size bytes, whatever length its
    // header states, then the header after those bytes.
    void ReadRecordAs(int64_t position, uint16_t size, std::vector<uint8_t>& body);

private:
    // Nearly always the body and the next header are already read ahead together: takes them in
    // one step (false, nothing read, otherwise). Four bytes after the body mean the stream does
    // not end there.
    bool TakeRecordBody(TRCX* rcx, int32_t& id, std::vector<uint8_t>& body) {
        if (FEncryption.Engine()) return false;
        const uint16_t size = HeaderSize();
        const uint8_t* bytes = FOle.TakeReadAhead(size + 4);
        if (!bytes) return false;
        id = FHeader.Id;
        body.clear();
        body.insert(body.end(), bytes, bytes + size);
        if (rcx) SetRcxFromBody(*rcx, body);
        FHeader.Id = LoadUInt16LE(bytes + size);
        FHeader.SetSize(LoadUInt16LE(bytes + size + 2));
        return true;
    }
    void ReadRecordSlowly(TRCX* rcx, int32_t& id, TRecordPtr<TContinueRecord>& chain, std::vector<uint8_t>& body);

    TOle2File& FOle;
    TEncryptionData& FEncryption;
    TBiffRecordHeader FHeader;
    bool FHeaderMadeUp = false;
    int32_t FCutAnnounced = -1, FCutHeld = 0;
};

} // namespace tabulo
