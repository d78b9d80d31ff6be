#pragma once
// Record framing of the bare worksheet streams that Excel 2, 3 and 4 saved (no compound file
// around them, one sheet per file): the check that tells such a stream from other input, and the
// record reader with its look-ahead header and made-up EOF when the stream ends early.
#include <cstdint>
#include <span>
#include <vector>

#include "Source/Core/Foundation/BiffRecordHeader.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TStream;

class TBiff2To4Stream {
public:
    // Remembers the input's size and position; the input is not owned.
    explicit TBiff2To4Stream(TStream& input);

    // True when the input starts with the BOF of a worksheet of Excel 2, 3 or 4; the BOF is kept
    // and is the first record read. On false the caller puts the input back where it was. A
    // worksheet BOF of the newer form (id 0x0809) whose version is not one of these generations
    // raises adapter error 7: such a stream is no Excel 2-4 file and its records must not be
    // read with the old layouts.
    bool Check();
    // 2, 3 or 4 once the check succeeded.
    int32_t Generation() const { return FGeneration; }
    // Whether head (the input's first 14 bytes or fewer) begins with a worksheet BOF of id 0x0009,
    // 0x0209 or 0x0409 whose length alone is off: its version and worksheet type stand in their
    // places, and a record of its generation follows its fields (4 bytes in BIFF2, 6 after). Such a
    // BOF is read as its fields state.
    static bool BofLengthOnlyOff(std::span<const uint8_t> head);
    // The length the first BOF states where it was read as its fields state (BofLengthOnlyOff),
    // or -1.
    int32_t FirstBofStated() const { return FFirstBofStated; }

    // Reads the next header; the first-record buffer gives the BOF's header without reading, and
    // fewer than 4 bytes left give a made-up EOF.
    void ReadHeader();
    uint16_t HeaderId() const { return FHeader.Id; }
    // Adapter error 4 above 8233.
    uint16_t HeaderSize() const { return FHeader.GetSize(); }
    // The size the header in the buffer states, whatever it is.
    uint16_t HeaderStatedSize() const { return FHeader.Size; }
    // Reads the body of the record in the header buffer, the CONTINUE records after it as its
    // chain (null when none), and the next header. rcx (when given) gets the row from a body of
    // at least 3 bytes, column and XF 0. A body that the end of the input cuts is read as far as
    // the input goes, and the cut is noted (TakeCutByEnd).
    void ReadRecord(TRCX* rcx, int32_t& id, std::vector<uint8_t>& body, TRecordPtr<TContinueRecord>& chain);
    // Whether the record read last (or a CONTINUE record of it) was cut by the end of the input:
    // the bytes its header announced and those the input held. The note is cleared.
    bool TakeCutByEnd(int32_t& announced, int32_t& held) {
        if (FCutAnnounced < 0) return false;
        announced = FCutAnnounced;
        held = FCutHeld;
        FCutAnnounced = -1;
        return true;
    }
    // Moves past the body of the record in the header buffer without reading a new header.
    void SkipRecord();
    bool AtEndOfStream() const { return FPosition >= FSize; }
    int64_t Position() const { return FPosition; }
    int64_t Size() const { return FSize; }
    // The header in the buffer is the EOF made up at the end of the input.
    bool HeaderMadeUp() const { return FHeaderMadeUp; }
    // The id and body length of the header at an input position, the stream staying where it is;
    // false when no header fits there.
    bool PeekHeader(int64_t position, uint16_t& id, uint16_t& size);
    // Moves to an input position and reads the header there.
    void SeekTo(int64_t position);
    // Reads the record whose header is at position with a body of size bytes, whatever length its
    // header states, then the header after those bytes.
    void ReadRecordAs(int64_t position, uint16_t size, std::vector<uint8_t>& body);

private:
    TStream& FInput;
    int64_t FPosition;
    int64_t FSize;
    int32_t FGeneration = 0;
    TBiffRecordHeader FHeader;
    bool FHasFirstRecord = false;
    bool FHeaderMadeUp = false;
    std::vector<uint8_t> FFirstBody;
    int32_t FCutAnnounced = -1, FCutHeld = 0;
    int32_t FFirstBofStated = -1;

    void ReadBody(std::vector<uint8_t>& body);
};

} // namespace tabulo
