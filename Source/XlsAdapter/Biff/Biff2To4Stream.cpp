/*
 * Frames the records of bare BIFF2-4 worksheet streams over an input the caller owns. Check reads
 * the opening BOF and keeps its header and body in memory, so the first ReadRecord or SkipRecord
 * is served from there. From then on one header is read ahead: FHeader describes the record whose
 * body starts at FPosition, and ReadRecord ends by loading the next header, while SkipRecord
 * leaves that step to the caller. FPosition shadows the input's own position, so the two have to
 * move together.
 */
#include "Source/XlsAdapter/Biff/Biff2To4Stream.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/FieldLengths.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"

namespace tabulo {

namespace {

constexpr uint16_t WorksheetType = 0x0010;

// The generation a BOF of the newer form names by its version word, or 0.
int32_t GenerationOfVersion(uint16_t version) {
    switch (version) {
    case 0x0200: return 2;
    case 0x0300: return 3;
    case 0x0400: return 4;
    default: return 0;
    }
}

} // namespace

bool TBiff2To4Stream::BofLengthOnlyOff(std::span<const uint8_t> head) {
    // The type word sits at offset 6, behind id, length and version, so fewer than 8 bytes cannot
    // be judged.
    if (head.size() < 8 || head[0] != 0x09 || LoadUInt16LE(head.data() + 6) != WorksheetType) return false;
    const int32_t generation = head[1] == 0x00 ? 2 : head[1] == 0x02 ? 3 : head[1] == 0x04 ? 4 : 0;
    const size_t fields = generation == 2 ? 4 : 6;
    const uint16_t stated = LoadUInt16LE(head.data() + 2);
    // The header of the following record must be in head too: 4 + 4 + 4 = 12 bytes for BIFF2, 4 +
    // 6 + 4 = 14 for BIFF3 and BIFF4.
    if (generation == 0 || stated == fields || head.size() < 4 + fields + 4) return false;
    // The kinds of the workbook streams that followed frame these streams too (their INDEX).
    return RecordLengthFits(LoadUInt16LE(head.data() + 4 + fields), LoadUInt16LE(head.data() + 6 + fields),
                            RecordGroupBit(RecordGroupOf(generation)) | RecordGroupBit(TRecordGroup::Biff5));
}

TBiff2To4Stream::TBiff2To4Stream(TStream& input)
    : FInput(input), FPosition(input.Position()), FSize(input.Size()) {}

bool TBiff2To4Stream::Check() {
    if (FSize - FPosition < 8) return false;
    uint8_t head[14] = {};
    const auto peeked = static_cast<size_t>(std::min<int64_t>(FSize - FPosition, 14));
    FInput.ReadBuffer(head, static_cast<int64_t>(peeked));
    // The peek may have run past the BOF, so the input goes back to just behind the 4-byte header
    // before the body is read.
    FInput.Seek(FPosition + 4, TSeekOrigin::Begin);
    FPosition += 4;
    const uint16_t id = LoadUInt16LE(head);
    uint16_t length = LoadUInt16LE(head + 2);
    if (BofLengthOnlyOff(std::span<const uint8_t>(head, peeked))) {
        FFirstBofStated = length;
        length = id == 0x0009 ? 4 : 6;
    }
    if (length != 4 && length != 6) return false;
    if (FSize - FPosition < length) return false;
    FFirstBody.resize(length);
    FInput.ReadBuffer(FFirstBody.data(), length);
    FPosition += length;
    if ((id & 0xFF) != 0x09) return false;
    const uint16_t version = LoadUInt16LE(FFirstBody.data());
    const uint16_t type = LoadUInt16LE(FFirstBody.data() + 2);
    switch (id >> 8) {
    case 0x00: FGeneration = 2; break;
    case 0x02: FGeneration = 3; break;
    case 0x04: FGeneration = 4; break;
    case 0x08:
        // Tested before the version, so a newer stream of another type gives false and only a
        // worksheet can raise.
        if (type != WorksheetType) return false;
        FGeneration = GenerationOfVersion(version);
        if (FGeneration == 0) XlsMessages::RaiseError(TXlsErr::NotXls2OrNewer);
        break;
    default: return false;
    }
    if (type != WorksheetType) return false;
    FHeader = TBiffRecordHeader{id, length};
    FHasFirstRecord = true;
    return true;
}

void TBiff2To4Stream::ReadHeader() {
    if (FHasFirstRecord) return; // the BOF's header is in the buffer already
    // Set anew by each header read. A made-up EOF leaves FPosition alone, so reading on gives the
    // EOF again.
    FHeaderMadeUp = FSize - FPosition < 4;
    if (FHeaderMadeUp) {
        FHeader = TBiffRecordHeader{TBiffRecordHeader::EofId, 0};
        return;
    }
    uint8_t head[4];
    FInput.ReadBuffer(head, 4);
    FPosition += 4;
    FHeader = TBiffRecordHeader{LoadUInt16LE(head), LoadUInt16LE(head + 2)};
}

void TBiff2To4Stream::ReadBody(std::vector<uint8_t>& body) {
    if (FHasFirstRecord) {
        // Check has already moved FPosition past this body, so it is not advanced here.
        body = std::move(FFirstBody);
        FFirstBody = {};
        FHasFirstRecord = false;
        return;
    }
    uint16_t size = HeaderSize();
    if (FSize - FPosition < size) {
        // With 20 bytes announced and 12 left, 20 and 12 are noted and the body gets 12 bytes.
        FCutAnnounced = size;
        FCutHeld = static_cast<int32_t>(std::max<int64_t>(FSize - FPosition, 0));
        size = static_cast<uint16_t>(FCutHeld);
    }
    body.resize(size);
    if (size > 0) FInput.ReadBuffer(body.data(), size);
    FPosition += size;
}

void TBiff2To4Stream::ReadRecord(TRCX* rcx, int32_t& id, std::vector<uint8_t>& body,
                                 TRecordPtr<TContinueRecord>& chain) {
    // Taken now, because the ReadHeader call below overwrites FHeader.
    id = FHeader.Id;
    ReadBody(body);
    if (rcx) SetRcxFromBody(*rcx, body);
    ReadHeader();
    chain = nullptr;
    TContinueRecord* last = nullptr;
    while (IsContinueId(FHeader.Id)) {
        std::vector<uint8_t> part;
        const int32_t partId = FHeader.Id;
        ReadBody(part);
        auto link = MakeRecord<TContinueRecord>(partId, std::move(part));
        TContinueRecord* raw = link.get();
        if (last) last->AddContinue(std::move(link));
        else chain = std::move(link);
        // The object lives on in the chain after the move, so this pointer stays usable for
        // hanging the next CONTINUE on it.
        last = raw;
        ReadHeader();
    }
}

bool TBiff2To4Stream::PeekHeader(int64_t position, uint16_t& id, uint16_t& size) {
    if (FHasFirstRecord || position < 0 || position > FSize - 4) return false;
    uint8_t head[4];
    FInput.Seek(position, TSeekOrigin::Begin);
    FInput.ReadBuffer(head, 4);
    // Without the way back the next body would be read from behind the peeked header.
    FInput.Seek(FPosition, TSeekOrigin::Begin);
    id = LoadUInt16LE(head);
    size = LoadUInt16LE(head + 2);
    return true;
}

void TBiff2To4Stream::SeekTo(int64_t position) {
    // A BOF still buffered has to go first, or ReadHeader would return early and keep the BOF's
    // header.
    FHasFirstRecord = false;
    FFirstBody = {};
    FInput.Seek(position, TSeekOrigin::Begin);
    FPosition = position;
    ReadHeader();
}

void TBiff2To4Stream::ReadRecordAs(int64_t position, uint16_t size, std::vector<uint8_t>& body) {
    SeekTo(position);
    // Overrides the length SeekTo has just read, so that ReadBody takes size bytes.
    FHeader.SetSize(size);
    ReadBody(body);
    ReadHeader();
}

void TBiff2To4Stream::SkipRecord() {
    if (FHasFirstRecord) {
        FHasFirstRecord = false;
        FFirstBody = {};
        return;
    }
    const uint16_t size = HeaderSize();
    // Stops at the end of the input; unlike ReadBody, this notes no cut.
    const int64_t skip = std::min<int64_t>(size, FSize - FPosition);
    FInput.Seek(skip, TSeekOrigin::Current);
    FPosition += skip;
}

} // namespace tabulo
