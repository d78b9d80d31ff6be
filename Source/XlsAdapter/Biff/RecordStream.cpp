#include "Source/XlsAdapter/Biff/RecordStream.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"

namespace tabulo {

uint16_t GetWordOrZero(std::span<const uint8_t> body) {
    return body.size() >= 2 ? static_cast<uint16_t>(body[0] | body[1] << 8) : 0;
}

bool TBiffRecordStream::AtEndOfStream() { return FOle.Eof(3); }

void TBiffRecordStream::ReadHeader() {
    if (AtEndOfStream()) {
        FHeaderId = BiffIds::Eof;
        FHeaderSize = 0;
        return;
    }
    uint8_t header[4];
    FOle.Read(header, 4);
    FHeaderId = static_cast<uint16_t>(header[0] | header[1] << 8);
    FHeaderSize = static_cast<uint16_t>(header[2] | header[3] << 8);
}

uint16_t TBiffRecordStream::HeaderSize() const {
    if (FHeaderSize > MaxRecordSize) XlsMessages::RaiseInvalidRecords();
    return FHeaderSize;
}

void TBiffRecordStream::ReadBody(std::vector<uint8_t>& body) {
    const uint16_t size = HeaderSize();
    body.resize(size);
    FOle.Read(body.data(), size);
    TEncryptionEngine* engine = FEncryption.Engine();
    if (!engine || size == 0 || FHeaderId == BiffIds::Bof || FHeaderId == BiffIds::InterfaceHdr) return;
    const int64_t offset = FOle.GetPosition() - size;
    uint8_t kept[4];
    const size_t keptCount = FHeaderId == BiffIds::BoundSheet ? std::min<size_t>(4, size) : 0;
    std::copy(body.begin(), body.begin() + static_cast<long>(keptCount), kept);
    engine->Decrypt(body, 0, size, size, offset);
    std::copy(kept, kept + keptCount, body.begin());
}

void TBiffRecordStream::SkipRecord() { FOle.Read(nullptr, HeaderSize()); }

void TBiffRecordStream::ReadRecordBody(TRCX* rcx, int32_t& id, std::vector<uint8_t>& body) {
    id = FHeaderId;
    ReadBody(body);
    if (rcx) {
        rcx->Row = body.size() >= 3 ? (body[0] | body[1] << 8) : 0;
        rcx->Col = 0;
        rcx->XF = 0;
    }
    ReadHeader();
}

void TBiffRecordStream::SeekTo(int64_t position) {
    FOle.SetPosition(position);
    ReadHeader();
}

} // namespace tabulo
