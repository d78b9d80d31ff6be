#pragma once
// The four-byte header of a binary workbook record: u16 id, u16 number of data bytes.
#include <cstdint>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

struct TBiffRecordHeader {
    // The largest body a record may declare.
    static constexpr uint16_t MaxRecordSize = 8233;
    // The id the loaders give the end-of-file record they make up when a stream ends early.
    static constexpr uint16_t EofId = 0x000A;

    uint16_t Id = 0;
    uint16_t Size = 0;

    // The declared size; a size above 8233 raises adapter error 4 (the file is invalid).
    uint16_t GetSize() const {
        if (Size > MaxRecordSize) XlsMessages::RaiseInvalidRecords();
        return Size;
    }
    void SetSize(uint16_t size) { Size = size; }

    // The header stored at pos in data (ERangeError when the four bytes are not there).
    static TBiffRecordHeader FromBytes(TByteSpan data, int64_t pos) {
        return TBiffRecordHeader{BitOps::GetWord(data, pos), BitOps::GetWord(data, pos + 2)};
    }
};

} // namespace tabulo
