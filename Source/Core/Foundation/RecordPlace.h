#pragma once
// Where the record being read stands, asked for the reports of damaged records that the code of
// one record kind makes knowing only the kind (TXlsDamagedRecordError without a position): a
// binary loader answers it while it loads, and the trace completes such a report with the
// position and sheet of the record being read when it is of that kind.
#include <cstdint>
#include <string>

namespace tabulo {

class IRecordPlace {
public:
    // True, with the record's id, the stream position of its header, its 1-based sheet (0: the
    // workbook globals; -1: none) and the words that name it ("the PANE record (0x0041) at stream
    // position 1234 of sheet 2"), while a record is being read.
    virtual bool GetRecordBeingRead(int32_t& id, int64_t& position, int32_t& sheet,
                                    std::u16string& description) const = 0;

protected:
    ~IRecordPlace() = default;
};

// The loader reading a binary workbook on this thread, or null.
const IRecordPlace*& CurrentRecordPlace() noexcept;

} // namespace tabulo
