// The edits tabulo-dump applies before dumping (--edit).
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// Never returns, so callers may use a value right after their check without an else branch. The
// message quotes the whole edit, not only the word that failed.
[[noreturn]] void BadEdit(std::u16string_view edit) {
    throw Exception(u"Cannot read the edit \"" + std::u16string(edit) + u"\".");
}

// Splits at spaces and tabs. Runs of separators give no empty words, so "insert-rows  1 5 2"
// yields four words.
std::vector<std::u16string> Words(std::u16string_view text) {
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t ch : text) {
        if (ch == u' ' || ch == u'\t') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string is valid but its content is unspecified, so it is cleared before
            // the next word is collected.
            word.clear();
        } else {
            word.push_back(ch);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Accepts digits only, without a sign. Nine digits give at most 999999999, which fits int32_t, so
// the sum cannot overflow. On failure value may hold a partial result: "12a" leaves 12.
bool ReadNumber(std::u16string_view s, int32_t& value) {
    if (s.empty() || s.size() > 9) return false;
    value = 0;
    for (char16_t ch : s) {
        if (ch < u'0' || ch > u'9') return false;
        value = value * 10 + (ch - u'0');
    }
    return true;
}

// A column as a number or as letters.
bool ReadColumn(std::u16string_view s, int32_t& value) {
    if (ReadNumber(s, value)) return true;
    // Three letters reach 18278 (ZZZ); whether the column exists in the sheet is not checked here.
    if (s.empty() || s.size() > 3) return false;
    value = 0;
    for (char16_t ch : s) {
        if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
        if (ch < u'A' || ch > u'Z') return false;
        // Letters count from 1, without a zero digit: for "AB", A gives 1 and B gives 1 * 26 + 2 =
        // 28.
        value = value * 26 + (ch - u'A' + 1);
    }
    return true;
}

// Holds the words of one edit, with the operation as word 0. The accessors that take an index
// throw through BadEdit when the word is missing, and those that read numbers also when it is not
// one. The edit is kept as a view and the file as a reference, so both must outlive the reader.
class TEditReader {
public:
    TEditReader(TXlsFile& file, std::u16string_view edit) : FFile(file), FEdit(edit), FWords(Words(edit)) {}
    size_t Count() const { return FWords.size(); }
    // Has no check of its own: the caller must first make sure that Count() is not 0.
    const std::u16string& Op() const { return FWords[0]; }
    int32_t Number(size_t i) const {
        int32_t v;
        if (i >= FWords.size() || !ReadNumber(FWords[i], v)) BadEdit(FEdit);
        return v;
    }
    int32_t Column(size_t i) const {
        int32_t v;
        if (i >= FWords.size() || !ReadColumn(FWords[i], v)) BadEdit(FEdit);
        return v;
    }
    int32_t Sheet(size_t i) const {
        if (i >= FWords.size()) BadEdit(FEdit);
        int32_t v;
        // A word of up to nine digits is taken as an index, so a sheet whose name is such a number
        // can be chosen only by its position.
        if (ReadNumber(FWords[i], v)) return v;
        return FFile.GetSheetIndex(FWords[i], true);
    }
    TXlsCellRange Range(size_t i) const {
        if (i >= FWords.size()) BadEdit(FEdit);
        const std::u16string& w = FWords[i];
        // A word without a colon is a single cell: "B3" becomes the range B3:B3.
        if (w.find(u':') == std::u16string::npos) {
            const TCellAddress a = TCellAddress::CreateFromText(w);
            return TXlsCellRange::Create(a.Row, a.Col, a.Row, a.Col);
        }
        return TXlsCellRange::CreateFromText(w);
    }
    TCellAddress Cell(size_t i) const {
        if (i >= FWords.size()) BadEdit(FEdit);
        return TCellAddress::CreateFromText(FWords[i]);
    }
    const std::u16string& Word(size_t i) const {
        if (i >= FWords.size()) BadEdit(FEdit);
        return FWords[i];
    }
    // n includes the operation itself, so an edit with three arguments expects 4.
    void Expect(size_t n) const {
        if (FWords.size() != n) BadEdit(FEdit);
    }

private:
    TXlsFile& FFile;
    std::u16string_view FEdit;
    std::vector<std::u16string> FWords;
};

void ApplyOne(TXlsFile& file, std::u16string_view edit) {
    const TEditReader e(file, edit);
    // A blank edit, such as the one after a trailing semicolon, does nothing. Returning here also
    // guards the call to Op below.
    if (e.Count() == 0) return;
    const std::u16string& op = e.Op();
    if (op == u"insert-rows" || op == u"delete-rows") {
        e.Expect(4);
        // The sheet comes first in the text but last in the call: "insert-rows 1 5 2" calls
        // InsertRows(5, 2, 1).
        if (op == u"insert-rows") file.InsertRows(e.Number(2), e.Number(3), e.Sheet(1));
        else file.DeleteRows(e.Number(2), e.Number(3), e.Sheet(1));
    } else if (op == u"insert-cols" || op == u"delete-cols") {
        e.Expect(4);
        if (op == u"insert-cols") file.InsertColumns(e.Column(2), e.Number(3), e.Sheet(1));
        else file.DeleteColumns(e.Column(2), e.Number(3), e.Sheet(1));
    } else if (op == u"insert-range") {
        e.Expect(5);
        const std::u16string& way = e.Word(4);
        if (way != u"down" && way != u"right") BadEdit(edit);
        file.InsertRange(e.Range(2), e.Number(3),
                         way == u"down" ? TTbuInsertMode::ShiftRangeDown : TTbuInsertMode::ShiftRangeRight, e.Sheet(1));
    } else if (op == u"delete-range") {
        e.Expect(4);
        const std::u16string& way = e.Word(3);
        if (way != u"up" && way != u"left") BadEdit(edit);
        // Deleting shares the modes of inserting, which are named after the insert direction: "up"
        // goes with ShiftRangeDown and "left" with ShiftRangeRight.
        file.DeleteRange(e.Range(2), way == u"up" ? TTbuInsertMode::ShiftRangeDown : TTbuInsertMode::ShiftRangeRight,
                         e.Sheet(1));
    } else if (op == u"clear-range") {
        e.Expect(4);
        const std::u16string& what = e.Word(3);
        TClearMode mode = TClearMode::All;
        if (what == u"values") mode = TClearMode::Values;
        else if (what == u"formats") mode = TClearMode::Formats;
        else if (what != u"all") BadEdit(edit);
        file.ClearRange(e.Range(2), mode, e.Sheet(1));
    } else if (op == u"move-range") {
        e.Expect(4);
        const TCellAddress to = e.Cell(3);
        file.MoveRange(e.Range(2), to.Row, to.Col, e.Sheet(1));
    } else if (op == u"copy-range") {
        e.Expect(5);
        const TCellAddress to = e.Cell(3);
        file.InsertAndCopyRange(e.Range(2), to.Row, to.Col, e.Number(4), TTbuInsertMode::NoneDown,
                                TRangeCopyMode::All, e.Sheet(1));
    } else if (op == u"insert-sheets") {
        e.Expect(3);
        file.InsertSheets(0, e.Number(1), e.Number(2));
    } else if (op == u"copy-sheet") {
        e.Expect(3);
        // The first argument is the sheet to copy; insert-sheets above passes 0 there because it
        // has no source.
        file.InsertSheets(e.Sheet(1), e.Number(2), 1);
    } else if (op == u"delete-sheets") {
        e.Expect(3);
        file.DeleteSheets(e.Sheet(1), e.Number(2));
    } else if (op == u"needs-recalc") {
        e.Expect(2);
        const std::u16string& value = e.Word(1);
        // Only the exact lower-case words are accepted, so a misspelt value is refused instead of
        // being read as false.
        if (value != u"true" && value != u"false") BadEdit(edit);
        file.SetNeedsRecalc(value == u"true");
    } else {
        BadEdit(edit);
    }
}

} // namespace

// Applies the edits from left to right, each to the result of the ones before, so row and sheet
// numbers refer to the state at that point. When one throws, the earlier ones remain applied to
// file.
void ApplyDumpEdits(TXlsFile& file, std::u16string_view edits) {
    size_t start = 0;
    // start may equal the size, which gives one last empty edit that ApplyOne ignores. For "a;b"
    // the passes start at 0 and 2, then start becomes 4 and the loop ends.
    while (start <= edits.size()) {
        size_t end = edits.find(u';', start);
        if (end == std::u16string_view::npos) end = edits.size();
        ApplyOne(file, edits.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace tabulo
