#pragma once
// A cell note as the older binary generations store it: plain text on a cell, without an author
// or a drawing object. It lives in the sheet's note list until the comment model takes it over;
// it cannot be saved in this form.
#include <cstdint>
#include <string>

#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TBiff5NoteRecord final : public TBaseRowColRecord {
public:
    static constexpr int32_t RecordId = 0x001C;

    // Row and column are 1-based.
    TBiff5NoteRecord(int32_t row, int32_t col, std::u16string text)
        : Row(row), Col(col), Text(std::move(text)) {}

    int32_t Row;
    int32_t Col;
    std::u16string Text;
    // The older formats store no author; kept for the comment the note becomes.
    std::u16string Author;

    int32_t GetId() const override { return RecordId; }
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    // Core error 0: the record only exists while a file loads.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    uint8_t GetCellKind() const override { return 0; }
};

} // namespace tabulo
