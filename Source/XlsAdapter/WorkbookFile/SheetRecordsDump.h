#pragma once
// The sheet-record facets of the model dump: merged ranges, hyperlinks, and sheet and workbook
// protection. The dump's own JSON writer comes in as a template argument.
#include <cstdint>
#include <string>

#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

// A1 text of 0-based bounds: "C5" for one cell, "B2:D4" otherwise.
inline std::u16string DumpRangeText(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    std::u16string s = TCellAddress::Create(top + 1, left + 1).CellRef();
    if (top != bottom || left != right) s += u':' + TCellAddress::Create(bottom + 1, right + 1).CellRef();
    return s;
}

// filled: the reader of the file fills the model (null otherwise).
template <class TWriter>
void DumpMergedRanges(TWriter& w, const TSheet& sheet, bool filled) {
    w.Key("mergedRanges");
    if (!filled) return w.Null();
    w.BeginArray();
    if (const TMergedCellList* merged = sheet.MergedCells.get())
        for (int32_t i = 0; i < merged->Count(); ++i) {
            const TMergedCell& m = merged->Item(i);
            w.String(DumpRangeText(m.FirstRow, m.FirstCol, m.LastRow, m.LastCol));
        }
    w.EndArray();
}

} // namespace tabulo
