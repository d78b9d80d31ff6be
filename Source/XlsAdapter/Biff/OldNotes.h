#pragma once
// The notes of BIFF2-5 files: plain text on a cell, without box or author. They are collected
// while the file loads and become comments with the standard comment box at its end, when the
// sheets' row heights, column widths and merged cells are known.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Source/XlsAdapter/Biff/Biff5NoteRecord.h"

namespace tabulo {

class TSheet;
class TWorkbookGlobals;

class TOldNoteCollector {
public:
    // A note of a 0-based cell; a row of 0xFFFF carries more text of the note before it.
    void Add(TSheet& sheet, int32_t row, int32_t col, std::u16string text);
    // The notes of a sheet in the order read.
    const std::vector<TRecordPtr<TBiff5NoteRecord>>* NotesOf(const TSheet& sheet) const;
    bool Empty() const { return FSheets.empty(); }
    // Every note becomes the comment of its cell: the standard box, the text in one Tahoma
    // 9-point run, no author. A later note of the same cell replaces the earlier one. Then the
    // collection is empty.
    void MakeComments(TWorkbookGlobals& globals);

private:
    std::vector<std::pair<TSheet*, std::vector<TRecordPtr<TBiff5NoteRecord>>>> FSheets;
    TBiff5NoteRecord* FLast = nullptr;
};

} // namespace tabulo
