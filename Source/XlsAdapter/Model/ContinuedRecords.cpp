#include "Source/XlsAdapter/Model/ContinuedRecords.h"

#include <algorithm>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {
// HFPICTURE continuations repeat a 14-byte header before their data.
constexpr uint16_t HfPictureId = 0x0866;

[[noreturn]] void RecordReadError() { XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord); }

// Moves to the record that continues an exhausted one: its chained continuation, or, with a
// stream, the next record of the same id read from it (chained on, so that it is owned).
void NextContinuation(const TxBaseRecord*& record, int32_t& position, IRawRecordSource* stream) {
    position = 0;
    if (record->Continue) {
        record = record->Continue.get();
        return;
    }
    if (!stream) RecordReadError();
    TRecordPtr<TxBaseRecord> next = stream->ReadRawRecord();
    if (!next || next->Id != record->Id) RecordReadError();
    auto link = MakeRecord<TContinueRecord>(next->Id, std::move(next->Data));
    if (link->Id == HfPictureId) position = 14;
    const TContinueRecord* raw = link.get();
    const_cast<TxBaseRecord*>(record)->AddContinue(std::move(link));
    record = raw;
}
} // namespace

void ReadAcrossContinue(const TxBaseRecord*& record, int32_t& position, uint8_t* destination,
                        IRawRecordSource* stream, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        if (!record) RecordReadError();
        const int64_t size = static_cast<int64_t>(record->Data.size());
        if (position > size) RecordReadError();
        if (position == size) {
            NextContinuation(record, position, stream);
            continue;
        }
        const int64_t n = std::min<int64_t>(count - done, size - position);
        if (destination) std::copy_n(record->Data.data() + position, n, destination + done);
        position += static_cast<int32_t>(n);
        done += n;
    }
}

void ReadContinuedBytes(const TxBaseRecord*& record, int32_t& position, std::span<uint8_t> destination) {
    if (destination.empty()) return;
    ReadAcrossContinue(record, position, destination.data(), nullptr, static_cast<int64_t>(destination.size()));
}

void ReadContinuedChars(const TxBaseRecord*& record, int32_t& position, std::u16string& text, int32_t charCount,
                        uint8_t& stringOptions, uint8_t currentOptions) {
    while (static_cast<int64_t>(text.size()) < charCount) {
        if (!record) RecordReadError();
        const int64_t size = static_cast<int64_t>(record->Data.size());
        if (position > size) RecordReadError();
        if (position == size) {
            // A continuation starts with the option byte of its own characters.
            if (!record->Continue || record->Continue->Data.empty()) RecordReadError();
            record = record->Continue.get();
            position = 1;
            currentOptions = record->Data[0];
            // The string turns wide; its other flags (rich text, far-east data) stay as they were.
            if ((currentOptions & 1) && !(stringOptions & 1)) stringOptions = static_cast<uint8_t>(stringOptions | 1);
            continue;
        }
        const bool wide = currentOptions & 1;
        const int64_t wanted = (charCount - static_cast<int64_t>(text.size())) * (wide ? 2 : 1);
        const int64_t n = std::min<int64_t>(wanted, size - position);
        const uint8_t* p = record->Data.data() + position;
        // Widened in place: appending a byte range to the text would build a temporary string
        // of it first.
        const size_t at = text.size();
        if (wide) {
            // A character split between two records cannot be read.
            if (n < 2) RecordReadError();
            const int64_t chars = n / 2;
            text.resize(at + static_cast<size_t>(chars));
            char16_t* out = text.data() + at;
            for (int64_t i = 0; i < chars; ++i) out[i] = static_cast<char16_t>(LoadUInt16LE(p + 2 * i));
            position += static_cast<int32_t>(chars * 2);
        } else {
            text.resize(at + static_cast<size_t>(n));
            char16_t* out = text.data() + at;
            for (int64_t i = 0; i < n; ++i) out[i] = p[i];
            position += static_cast<int32_t>(n);
        }
    }
}

void AddToWordChecked(std::span<uint8_t> bytes, int64_t offset, int32_t delta, TXlsErr errorCode,
                      int32_t max) {
    const int64_t result = static_cast<int64_t>(BitOps::GetWord(bytes, offset)) + delta;
    if (result < 0 || result > max) XlsMessages::RaiseError(errorCode, {result + 1, static_cast<int64_t>(max) + 1});
    BitOps::SetWord(bytes, offset, static_cast<uint16_t>(result));
}

} // namespace tabulo
