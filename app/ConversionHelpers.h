#pragma once
// Small pieces shared by the two conversions.
#include <string>
#include <string_view>

#include <tabulo/DbfTable.h>
#include <tabulo/RichString.h>
#include <tabulo/Utf.h>

namespace tabulo {

// No characters and no formatting runs: what an empty cell displays.
inline bool IsEmptyRichText(const TRichString& s) { return s.Value.empty() && s.RunCount() == 0; }

// A sheet row's number as the messages give it.
inline std::u16string RowText(int32_t row) { return FromAscii(std::to_string(static_cast<uint32_t>(row))); }

// The letters a spreadsheet shows above a column: A for 1, Z for 26, AA for 27.
inline std::u16string ColumnLetters(int32_t col) {
    std::u16string letters;
    for (int64_t c = col; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char16_t>(u'A' + (c - 1) % 26));
    return letters;
}

// A value refused (by the table, or as a number), told with the sheet cell it came from, so that
// the user finds it.
template <class E> [[noreturn]] void RefuseCellValue(const E& e, int32_t row, int32_t col) {
    throw E(u"Row " + RowText(row) + u", column " + ColumnLetters(col) + u": " + e.Message());
}

// Closes a table however the block that uses it ends, keeping the records committed so far.
class TTableCloser {
public:
    explicit TTableCloser(TDbfTable& table) : FTable(table) {}
    ~TTableCloser() { FTable.Close(); }
    TTableCloser(const TTableCloser&) = delete;
    TTableCloser& operator=(const TTableCloser&) = delete;

private:
    TDbfTable& FTable;
};

} // namespace tabulo
