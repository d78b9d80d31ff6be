#include "Source/XlsAdapter/Model/ExcelRange.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

void TExcelRange::ReadBiff8Ref(std::span<const uint8_t> bytes, bool widen) {
    if (bytes.size() < RefSize) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    auto word = [&](size_t at) { return static_cast<int32_t>(bytes[at] | (bytes[at + 1] << 8)); };
    FirstRow = word(0);
    LastRow = word(2);
    FirstCol = word(4);
    LastCol = word(6);
    if (!widen) return;
    if (FirstRow < Biff8MaxRow) LastRow = ExpandBiff8Row(LastRow);
    if (FirstCol < Biff8MaxCol) LastCol = ExpandBiff8Col(LastCol);
}

void TExcelRange::WriteBiff8Ref(IDataStream& writer, bool clamp) const {
    if (clamp) {
        writer.WriteWord(static_cast<uint16_t>(std::clamp(FirstRow, 0, Biff8MaxRow)));
        writer.WriteWord(static_cast<uint16_t>(std::clamp(LastRow, 0, Biff8MaxRow)));
        writer.WriteWord(static_cast<uint16_t>(std::clamp(FirstCol, 0, Biff8MaxCol)));
        writer.WriteWord(static_cast<uint16_t>(std::clamp(LastCol, 0, Biff8MaxCol)));
        return;
    }
    writer.WriteRow(FirstRow);
    writer.WriteRow(ShrinkRowToBiff8(LastRow));
    writer.WriteCol(FirstCol);
    writer.WriteCol(ShrinkColToBiff8(LastCol));
}

TXlsCellRange TExcelRange::ToCellRange(bool plusOne) const {
    const int32_t d = plusOne ? 1 : 0;
    return TXlsCellRange::Create(FirstRow + d, FirstCol + d, LastRow + d, LastCol + d);
}

void TExcelRange::FromCellRange(const TXlsCellRange& range, bool minusOne) {
    const int32_t d = minusOne ? 1 : 0;
    FirstRow = range.Top - d;
    FirstCol = range.Left - d;
    LastRow = range.Bottom - d;
    LastCol = range.Right - d;
}

} // namespace tabulo
