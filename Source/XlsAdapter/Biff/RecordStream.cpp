#include "Source/XlsAdapter/Biff/RecordStream.h"

#include <algorithm>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/Decryption.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"

namespace tabulo {

uint16_t GetWordOrZero(std::span<const uint8_t> body) {
    return body.size() >= 2 ? LoadUInt16LE(body.data()) : 0;
}

bool TBiffRecordStream::AtEndOfStream() { return FOle.Eof(3); }

void TBiffRecordStream::ReadHeader() {
    if (AtEndOfStream()) {
        FHeader.Id = TBiffRecordHeader::EofId;
        FHeader.SetSize(0);
        return;
    }
    uint8_t header[4];
    FOle.Read(header, 4);
    FHeader = TBiffRecordHeader::FromBytes(header, 0);
}

void TBiffRecordStream::ReadBody(std::vector<uint8_t>& body) {
    const uint16_t size = HeaderSize();
    body.resize(size);
    FOle.Read(body.data(), size);
    TEncryptionEngine* engine = FEncryption.Engine();
    if (!engine || size == 0 || IsRecordNeverEncrypted(FHeader.Id)) return;
    const int64_t offset = FOle.GetPosition() - size;
    uint8_t kept[4];
    const size_t keptCount = FHeader.Id == BiffIds::BoundSheet ? std::min<size_t>(4, size) : 0;
    std::copy(body.begin(), body.begin() + static_cast<long>(keptCount), kept);
    engine->Decrypt(body, 0, size, size, offset);
    std::copy(kept, kept + keptCount, body.begin());
}

void TBiffRecordStream::SkipRecord() { FOle.Read(nullptr, HeaderSize()); }

void TBiffRecordStream::ReadRecordBody(TRCX* rcx, int32_t& id, std::vector<uint8_t>& body) {
    if (TakeRecordBody(rcx, id, body)) return;
    id = FHeader.Id;
    ReadBody(body);
    if (rcx) SetRcxFromBody(*rcx, body);
    ReadHeader();
}

void TBiffRecordStream::ReadRecordSlowly(TRCX* rcx, int32_t& id, TRecordPtr<TContinueRecord>& chain,
                                         std::vector<uint8_t>& body) {
    ReadRecordBody(rcx, id, body);
    chain = HeaderIsContinue() ? ReadContinueChain() : nullptr;
}

TRecordPtr<TContinueRecord> TBiffRecordStream::ReadContinueChain() {
    TRecordPtr<TContinueRecord> first;
    TContinueRecord* last = nullptr;
    std::vector<uint8_t> body;
    while (HeaderIsContinue()) {
        int32_t id;
        ReadRecordBody(nullptr, id, body);
        auto link = MakeRecord<TContinueRecord>(id, std::move(body));
        body = {};
        TContinueRecord* raw = link.get();
        if (last)
            last->AddContinue(std::move(link));
        else
            first = std::move(link);
        last = raw;
    }
    return first;
}

TRecordPtr<TxBaseRecord> TBiffRecordStream::ReadRawRecord() {
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    std::vector<uint8_t> body;
    ReadRecord(nullptr, id, chain, body);
    return MakeRecord<TxBaseRecord>(id, std::move(body), std::move(chain));
}

void TBiffRecordStream::SeekTo(int64_t position) {
    FOle.SetPosition(position);
    ReadHeader();
}

} // namespace tabulo
