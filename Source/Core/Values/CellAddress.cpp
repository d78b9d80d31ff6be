/*
 * Converts between spreadsheet reference text and numeric rows, columns and sheets, in both A1 and
 * R1C1 notation. TryParseRange is the widest entry: it peels off the sheet part, resolves it
 * through the workbook, splits the rest at the colon and hands each corner to
 * TCellAddress::TryParse, which dispatches to the A1 or R1C1 reader. Writing goes the other way
 * through CellRef and CellRefR1C1, and both quote the sheet name when it could be misread. That
 * quoting decision runs the parsers on the name itself, so a change to what parses as a cell also
 * changes which names get quotes. Malformed text makes the Try methods return false, while the
 * CreateFromText methods and the setters raise.
 */
#include "Source/Core/Values/CellAddress.h"

#include <algorithm>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo {

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Splits at every occurrence of sep; at most maxParts parts, else false.
bool SplitParts(std::u16string_view s, char16_t sep, std::u16string_view (&parts)[2], int& count) {
    // A second separator fails the whole split, so "A1:B2:C3" is refused and not cut after two
    // parts. Parts may be empty: ":" yields two empty views. The views point into s, which must
    // outlive them.
    size_t p = s.find(sep);
    if (p == std::u16string_view::npos) {
        parts[0] = s;
        count = 1;
        return true;
    }
    if (s.find(sep, p + 1) != std::u16string_view::npos) return false;
    parts[0] = s.substr(0, p);
    parts[1] = s.substr(p + 1);
    count = 2;
    return true;
}

// Reading a reference never goes past the longest formula text.
void CheckPosition(int64_t pos, std::u16string_view text) {
    if (pos >= TbuConsts::MaxFormulaLength)
        TbuMessages::RaiseError(TTbuErr::FormulaTooLong, {std::u16string(text)});
}

// Value stays -1 when the part is missing, and TryParse copies that -1 into Row or Col. Callers
// have to look at Present, or at the NoRowPart and NoColPart flags made from it, before using the
// number.
struct TR1C1Part {
    bool Present = false;
    bool Relative = false;
    int32_t Value = -1;
};

// One part of an R1C1 reference ("R", "R5", "R[-2]"...). A part that is missing or malformed
// leaves the position where it was.
TR1C1Part ParseR1C1Part(std::u16string_view text, int32_t& pos, char16_t letter, int32_t size, int32_t base,
                        std::u16string_view whole) {
    // base is one less than the current row or column, so base + 1 is the current one. pos moves
    // only past text that was accepted, which lets the column part start where the row part ended.
    TR1C1Part part;
    const int32_t start = pos;
    const int32_t len = int32_t(text.size());
    if (pos >= len || AsciiToUpper(text[pos]) != letter) return part;
    auto advance = [&] {
        ++pos;
        CheckPosition(pos, whole);
    };
    advance();
    bool negative = false;
    if (pos < len && text[pos] == u'[') {
        part.Relative = true;
        advance();
        if (pos < len && text[pos] == u'-') {
            negative = true;
            advance();
        }
    }
    int64_t value = 0;
    bool digits = false;
    // The bound on value stops the loop soon after the number passes the row limit, so a long run
    // of digits cannot overflow. Digits left over then count as trailing text, or fail the "]"
    // test below.
    while (pos < len && IsAsciiDigit(text[pos]) && value <= TbuConsts::MaxRowCount) {
        value = value * 10 + (text[pos] - u'0');
        digits = true;
        advance();
    }
    // An opening bracket without its "]" undoes the whole part: pos returns to the letter and the
    // part reports as not present.
    if (part.Relative) {
        if (pos >= len || text[pos] != u']') {
            pos = start;
            return TR1C1Part{};
        }
        advance();
    }
    part.Present = true;
    // No digits means no offset, so "R", "R[]" and "R[-]" each name the current row and count as
    // relative.
    if (!digits) {
        part.Relative = true;
        part.Value = base + 1;
    } else if (part.Relative) {
        // With the current row 1, base is 0 and "R[-1]" gives 0, which becomes size, the last row.
        // The remainder keeps the sign of v in C++, and an exact multiple of size gives 0, so both
        // cases are lifted back into 1..size.
        int64_t v = int64_t(base) + 1 + (negative ? -value : value);
        // Relative references wrap around the sheet's edges.
        v %= size;
        if (v <= 0) v += size;
        part.Value = int32_t(v);
    } else {
        part.Value = int32_t(value);
    }
    return part;
}

// Accepts an optional "$", letters, an optional "$" and digits, with nothing after them, since
// ParseRowNumber refuses any other character up to the end. On failure the address may already
// hold the column and the "$" flags read so far.
bool ParseA1Cell(std::u16string_view text, TCellAddress& a) {
    int32_t pos = 0;
    const int32_t len = int32_t(text.size());
    if (pos < len && text[pos] == u'$') {
        a.ColAbsolute = true;
        ++pos;
    }
    int32_t col = 0;
    pos = ParseColumnLetters(text, pos, false, col);
    if (pos < 0) return false;
    a.SetCol(col);
    if (pos < len && text[pos] == u'$') {
        a.RowAbsolute = true;
        ++pos;
    }
    int32_t row = 0;
    if (ParseRowNumber(text, pos, row) < 0) return false;
    a.SetRow(row);
    return true;
}

// True for letters with at most one leading "$"; a lone "$" or an empty text is false. The column
// limit is not tested here but later, by ParseColumnLetters.
bool IsColumnOnly(std::u16string_view s) {
    size_t i = !s.empty() && s[0] == u'$' ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
        if (!IsAsciiLetter(s[i])) return false;
    return true;
}

bool IsRowOnly(std::u16string_view s) {
    size_t i = !s.empty() && s[0] == u'$' ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
        if (!IsAsciiDigit(s[i])) return false;
    return true;
}

} // namespace

// ---- column letters and rows ----

std::u16string ColumnIndexToLetters(int32_t col) {
    // Letters count from 1 with no zero digit, hence the v - 1 in both steps: 28 gives 27 % 26 =
    // 1, "B", then 27 / 26 = 1, "A", so "AB". They come out last letter first and are reversed
    // below. The largest int32_t needs seven letters, which fit the buffer. An index below 1 gives
    // an empty text.
    if (col < 1) return u"";
    char16_t buf[8];
    int n = 0;
    int64_t v = col;
    while (v > 0) {
        buf[n++] = char16_t(u'A' + (v - 1) % 26);
        v = (v - 1) / 26;
    }
    std::u16string r;
    while (n > 0) r.push_back(buf[--n]);
    return r;
}

// Returns the position after the last letter, or -1 with col set to -1. It stops at the first
// other character without failing, so the caller judges what follows. "AB" is read as 1 * 26 + 2 =
// 28.
int32_t ParseColumnLetters(std::u16string_view text, int32_t start, bool allowDollar, int32_t& col) {
    col = -1;
    int32_t pos = start, read = 0, value = 0;
    const int32_t len = int32_t(text.size());
    while (pos >= 0 && pos < len) {
        char16_t c = text[pos];
        if (c == u'$' && allowDollar) {
            ++pos;
            ++read;
            continue;
        }
        c = AsciiToUpper(c);
        if (c < u'A' || c > u'Z') break;
        // Limiting the count before multiplying keeps value from overflowing on a long word.
        if (read >= TbuConsts::MaxColumnLetters) return -1;
        value = value * 26 + (c - u'A' + 1);
        ++read;
        ++pos;
    }
    // Also catches the case where no letter was read, because value is then still 0.
    if (value < 1 || value > TbuConsts::MaxColumnCount) return -1;
    col = value;
    return pos;
}

// The digits must run to the end of the text, so success returns its length. Leading zeros are
// accepted, "007" being row 7, while "0" and an empty remainder fail.
int32_t ParseRowNumber(std::u16string_view text, int32_t start, int32_t& row) {
    row = -1;
    int32_t value = 0;
    const int32_t len = int32_t(text.size());
    if (start < 0) return -1;
    for (int32_t pos = start; pos < len; ++pos) {
        if (!IsAsciiDigit(text[pos])) return -1;
        value = value * 10 + (text[pos] - u'0');
        // Tested after each digit, so value never grows far enough past the row limit to overflow.
        if (value > TbuConsts::MaxRowCount) return -1;
    }
    if (value < 1) return -1;
    row = value;
    return len;
}

// ---- TCellAddress ----

TCellAddress TCellAddress::CreateFromText(std::u16string_view text) {
    TCellAddress a;
    if (!a.TryParseA1(text)) TbuMessages::RaiseError(TTbuErr::InvalidCell, {std::u16string(text)});
    return a;
}

// Zero is accepted besides the rows 1 to MaxRowCount; anything else raises and leaves Row as it
// was.
void TCellAddress::SetRow(int32_t row) {
    if (row < 0 || row > TbuConsts::MaxRowCount) TbuMessages::RaiseError(TTbuErr::InvalidRowIndex, {row});
    Row = row;
}

void TCellAddress::SetCol(int32_t col) {
    if (col < 0 || col > TbuConsts::MaxColumnCount)
        TbuMessages::RaiseError(TTbuErr::InvalidColumnIndex, {col});
    Col = col;
}

// Resets the address and the info before reading, so a failed parse does not keep the earlier
// contents. currentRow and currentCol are 1-based and matter only for R1C1. In A1 style the info
// flags stay at their defaults and allowTrailing has no effect.
bool TCellAddress::TryParse(std::u16string_view text, int32_t style, int32_t currentRow, int32_t currentCol,
                            bool allowTrailing, TParseInfo* info) {
    TParseInfo local;
    TParseInfo& pi = info ? *info : local;
    pi = TParseInfo{};
    Sheet.clear();
    Row = 1;
    Col = 1;
    RowAbsolute = false;
    ColAbsolute = false;
    HasValueMarker = true;
    bool hasSheet = false;
    std::u16string sheet, cell;
    SplitSheetAndCell(text, hasSheet, sheet, cell);
    if (hasSheet) Sheet = std::move(sheet);
    if (style != rsR1C1) return ParseA1Cell(cell, *this);

    // The reader would walk past the longest formula text before it is done with this one.
    CheckPosition(int64_t(cell.size()), text);
    int32_t pos = 0;
    // The row must be read before the column because both advance the same pos. In "C5R2" the row
    // part is therefore missing and "R2" is left as trailing text.
    TR1C1Part r = ParseR1C1Part(cell, pos, u'R', TbuConsts::MaxRowCount, currentRow - 1, text);
    TR1C1Part c = ParseR1C1Part(cell, pos, u'C', TbuConsts::MaxColumnCount, currentCol - 1, text);
    pi.NoRowPart = !r.Present;
    pi.NoColPart = !c.Present;
    // One part is enough: "R5" succeeds with Col at -1 and NoColPart set, which TryParseRange
    // turns into a whole row.
    if (!r.Present && !c.Present) return false;
    Row = r.Value;
    Col = c.Value;
    RowAbsolute = r.Present && !r.Relative;
    ColAbsolute = c.Present && !c.Relative;
    // Blanks after the reference do not count as trailing text.
    pi.TrailingEmpty = TrimAscii(std::u16string_view(cell).substr(size_t(pos))).empty();
    return pi.TrailingEmpty || allowTrailing;
}

std::u16string TCellAddress::SheetPrefix() const {
    if (Sheet.empty()) return u"";
    return QuoteSheetNameIfNeeded(Sheet) + u"!";
}

// For sheet "My Data", row 3 and column 2, both absolute, this gives "'My Data'!$B$3".
std::u16string TCellAddress::CellRef() const {
    std::u16string r = SheetPrefix();
    if (ColAbsolute) r += u'$';
    r += ColumnIndexToLetters(Col);
    if (RowAbsolute) r += u'$';
    r += Int64ToString(Row);
    return r;
}

std::u16string TCellAddress::CellRefR1C1(int32_t baseRow, int32_t baseCol) const {
    return SheetPrefix() + R1C1Text(Row, Col, baseRow, baseCol, RowAbsolute, ColAbsolute);
}

int32_t TCellAddress::GetHashCode() const {
    return HashCoder::GetHash(Row, Col, RowAbsolute ? 1 : 0, ColAbsolute ? 1 : 0, HashCoder::HashString(Sheet));
}

// baseRow and baseCol are one less than the current row and column, as in ParseR1C1Part. Row 5
// against base 6 gives 5 - 6 - 1 = -2, "R[-2]", and against base 4 the offset is 0, plain "R".
// TryParse takes the 1-based position instead, so the text "R[-2]" reads back as row 5 with
// currentRow 7.
std::u16string R1C1Text(int32_t row, int32_t col, int32_t baseRow, int32_t baseCol, bool rowAbsolute,
                        bool colAbsolute) {
    auto part = [](char16_t letter, int32_t value, int32_t base, bool absolute) {
        std::u16string s(1, letter);
        if (absolute) return s + Int64ToString(value);
        int64_t offset = int64_t(value) - base - 1;
        if (offset != 0) s += u"[" + Int64ToString(offset) + u"]";
        return s;
    };
    return part(u'R', row, baseRow, rowAbsolute) + part(u'C', col, baseCol, colAbsolute);
}

// ---- sheet names ----

bool LooksLikeCellReference(std::u16string_view text) {
    // Errs towards true, since an unneeded pair of quotes is harmless while a missing one changes
    // how the formula reads.
    TCellAddress a;
    if (a.TryParseA1(text)) return true;
    TCellAddress::TParseInfo info;
    // The position -1 acts as a marker: a bare "R" or "C" resolves to the current position, here
    // -1, so "RC" ends with both at -1. Trailing text is allowed so that a name such as "R1Total",
    // which begins like a reference, is caught by the row test below. "Rate" is not, as its row is
    // -1 and text remains.
    if (a.TryParse(text, rsR1C1, -1, -1, true, &info)) {
        if (info.TrailingEmpty && a.Row == -1 && a.Col == -1) return true;
        // The column part is checked against the row limit: "C20000" looks like a reference too.
        if (info.NoRowPart && a.Col >= 1 && a.Col <= TbuConsts::MaxRowCount) return true;
        if (!info.NoRowPart && a.Row >= 1 && a.Row <= TbuConsts::MaxRowCount) return true;
    }
    if (text == u"R" || text == u"r" || text == u"C" || text == u"c") return true;
    // Unquoted, these two would read as the boolean constants, in any letter case.
    std::u16string upper = AsciiUpperCase(text);
    return upper == u"TRUE" || upper == u"FALSE";
}

// A name goes unquoted only if it has the shape of a plain identifier, optionally after a "[book]"
// prefix, and does not look like a cell. "Q1" has the plain shape but is a cell, so it becomes
// "'Q1'". An empty name, or one with blanks or non-ASCII letters, is quoted too.
std::u16string QuoteSheetNameIfNeeded(std::u16string_view name) {
    auto nameStart = [](char16_t c) { return IsAsciiLetter(c) || c == u'_' || c == u'\\'; };
    bool plain = !name.empty();
    bool bookOpen = false, bookClosed = false;
    for (size_t i = 0; plain && i < name.size(); ++i) {
        char16_t c = name[i];
        if (i == 0) {
            if (c == u'[') bookOpen = true;
            else plain = nameStart(c);
            continue;
        }
        if (nameStart(c) || IsAsciiDigit(c) || c == u'?' || c == u'.') continue;
        // One closing bracket is allowed, and only if the name began with "[". The sheet name
        // after it must itself start properly: "[1]Data" stays plain while "[1]2020" is quoted.
        if (c == u']' && bookOpen && !bookClosed) {
            bookClosed = true;
            if (i + 1 < name.size() && !nameStart(name[i + 1])) plain = false;
            continue;
        }
        plain = false;
    }
    if (bookOpen && !bookClosed) plain = false;
    if (plain && !LooksLikeCellReference(name)) return std::u16string(name);
    std::u16string r = u"'";
    for (char16_t c : name) {
        // A quote inside the name is doubled, which UnquoteSheetName undoes: "It's" becomes
        // "'It''s'".
        if (c == u'\'') r += u'\'';
        r += c;
    }
    r += u'\'';
    return r;
}

// The text is upper-cased before the split, so the sheet and the cell both come back in ASCII
// upper case. Without a "!" the sheet is cleared and the whole text is the cell.
void SplitSheetAndCell(std::u16string_view text, bool& hasSheet, std::u16string& sheet, std::u16string& cell) {
    std::u16string upper = AsciiUpperCase(text);
    size_t bang = upper.find(u'!');
    if (bang == std::u16string::npos) {
        hasSheet = false;
        sheet.clear();
        cell = std::move(upper);
        return;
    }
    hasSheet = true;
    sheet = upper.substr(0, bang);
    cell = upper.substr(bang + 1);
    if (sheet.size() > 2) {
        std::u16string name;
        int32_t end = 0;
        if (UnquoteSheetName(sheet, name, end)) sheet = std::move(name);
    }
}

// endIndex is where the name stops in text, just past a closing quote or at the "!" of an unquoted
// name. For "'It''s'!A1" the name is "It's" and endIndex is 7, the index of the "!". The caller
// has to check what stands there.
bool UnquoteSheetName(std::u16string_view text, std::u16string& name, int32_t& endIndex) {
    name.clear();
    endIndex = 0;
    if (text.empty()) return false;
    const int32_t len = int32_t(text.size());
    if (text[0] != u'\'') {
        size_t bang = text.rfind(u'!');
        int32_t end = bang == std::u16string_view::npos || bang == 0 ? len : int32_t(bang);
        name = std::u16string(text.substr(0, size_t(end)));
        endIndex = end;
        return true;
    }
    if (len < 2) return false;
    int32_t i = 1;
    // Stopping before the last character keeps the look at text[i + 1] within the text.
    while (i < len - 1) {
        if (text[i] == u'\'') {
            if (text[i + 1] == u'\'') {
                name += u'\'';
                i += 2;
                continue;
            }
            endIndex = i + 1;
            return true;
        }
        name += text[i++];
    }
    // The last character is taken as the closing quote.
    endIndex = len;
    return true;
}

// Text that does not start with the quote comes back unchanged. Unlike UnquoteSheetName, it keeps
// what follows the closing quote: "'ab'cd" gives "abcd".
std::u16string UnquoteText(std::u16string_view text, char16_t quote) {
    if (text.size() < 2 || text[0] != quote) return std::u16string(text);
    std::u16string r;
    size_t i = 1;
    while (i < text.size() - 1) {
        if (text[i] == quote) {
            if (text[i + 1] == quote) {
                r += quote;
                i += 2;
                continue;
            }
            r.append(text.substr(i + 1));
            return r;
        }
        r += text[i++];
    }
    return r;
}

void SplitBookAndSheets(std::u16string_view text, std::u16string& book, std::u16string& sheets) {
    std::u16string t = UnquoteText(text, u'\'');
    size_t close = t.rfind(u']');
    book.clear();
    // A book is split off only if something stands on both sides of the last "]". Text before the
    // first "[", such as a folder path, is dropped: "dir\[Book1.xlsx]Data" gives "Book1.xlsx" and
    // "Data". Without a "[", everything before the "]" is the book.
    if (close != std::u16string::npos && close > 0 && close + 1 < t.size()) {
        std::u16string before = t.substr(0, close);
        size_t open = before.find(u'[');
        book = open == std::u16string::npos ? before : before.substr(open + 1);
        sheets = t.substr(close + 1);
        return;
    }
    sheets = std::move(t);
}

// file is both input and output: a book name replaces it with the linked workbook, and it may come
// back changed or null even when the result is false. Sheet indexes of 0 or below mean not found.
// A single name sets both indexes to the same sheet.
bool ResolveSheetRange(ISheetWorkbook*& file, std::u16string_view text, int32_t& sheet1, int32_t& sheet2) {
    std::u16string book, sheets;
    SplitBookAndSheets(text, book, sheets);
    std::u16string_view names[2];
    int count = 0;
    if (sheets.empty() || !SplitParts(sheets, u':', names, count)) return false;
    // Must come before the lookups, as both names of "[Book1]Jan:Mar" belong to the linked book.
    if (!book.empty()) file = file ? file->GetLinkedFile(book) : nullptr;
    if (!file) return false;
    sheet1 = file->GetSheetIndex(names[0], false);
    if (sheet1 <= 0) return false;
    sheet2 = sheet1;
    if (count == 2) {
        sheet2 = file->GetSheetIndex(names[1], false);
        if (sheet2 <= 0) return false;
    }
    return true;
}

// ---- ranges ----

bool TryParseWholeRowsOrColumns(std::u16string_view part1, std::u16string_view part2, TRangeParseResult& result) {
    // Both parts must be of the same kind, so "A:3" returns false. The ends are sorted: "C:A"
    // gives columns 1 to 3 with every row. result is written only once both ends have parsed.
    std::u16string a = AsciiUpperCase(part1), b = AsciiUpperCase(part2);
    auto strip = [](const std::u16string& s) { return std::u16string_view(s).substr(!s.empty() && s[0] == u'$'); };
    if (IsColumnOnly(a) && IsColumnOnly(b)) {
        int32_t c1 = 0, c2 = 0;
        if (ParseColumnLetters(strip(a), 0, false, c1) < 0 || ParseColumnLetters(strip(b), 0, false, c2) < 0)
            return false;
        result.Col1 = std::min(c1, c2);
        result.Col2 = std::max(c1, c2);
        result.Row1 = 1;
        result.Row2 = TbuConsts::MaxRowCount;
        return true;
    }
    if (IsRowOnly(a) && IsRowOnly(b)) {
        int32_t r1 = 0, r2 = 0;
        if (ParseRowNumber(strip(a), 0, r1) < 0 || ParseRowNumber(strip(b), 0, r2) < 0) return false;
        result.Row1 = std::min(r1, r2);
        result.Row2 = std::max(r1, r2);
        result.Col1 = 1;
        result.Col2 = TbuConsts::MaxColumnCount;
        return true;
    }
    return false;
}

// On failure result may be partly filled, so its fields count only when the return is true.
bool TryParseRange(ISheetWorkbook* file, std::u16string_view text, int32_t defaultSheet, int32_t currentRow,
                   int32_t currentCol, int32_t style, TRangeParseResult& result) {
    result = TRangeParseResult{};
    result.File = file;
    std::u16string_view cellText = text;
    if (text.find(u'!') == std::u16string_view::npos) {
        result.Sheet1 = result.Sheet2 = defaultSheet;
    } else {
        if (!file) return false;
        std::u16string sheetText;
        int32_t end = 0;
        // For "'Jan:Mar'!A1:B2" the name is "Jan:Mar" and end is 9, the index of the "!". The
        // sheet part has to be removed before the split at the colon below, or its own colon would
        // count as a second one.
        if (!UnquoteSheetName(text, sheetText, end) || end <= 0) return false;
        if (!ResolveSheetRange(result.File, sheetText, result.Sheet1, result.Sheet2)) return false;
        if (size_t(end) >= text.size() || text[size_t(end)] != u'!' || size_t(end) + 1 >= text.size()) return false;
        cellText = text.substr(size_t(end) + 1);
    }
    std::u16string_view parts[2];
    int count = 0;
    if (!SplitParts(cellText, u':', parts, count)) return false;
    // Tried first because "A:C" and "2:5" have no complete cell on either side and would fail as
    // corners. R1C1 handles whole rows and columns after the corners are read.
    if (style != rsR1C1 && count == 2 && TryParseWholeRowsOrColumns(parts[0], parts[1], result)) return true;

    TCellAddress a;
    TCellAddress::TParseInfo info1, info2;
    if (!a.TryParse(parts[0], style, currentRow, currentCol, false, &info1)) return false;
    // A single cell is a range with equal corners. Corners keep the order they were written in:
    // "B2:A1" gives Row1 = 2 and Row2 = 1.
    result.Row1 = result.Row2 = a.Row;
    result.Col1 = result.Col2 = a.Col;
    // With one part, the tests on both infos below then see the same flags, so "R5" alone becomes
    // row 5 across all columns.
    info2 = info1;
    if (count == 2) {
        if (!a.TryParse(parts[1], style, currentRow, currentCol, false, &info2)) return false;
        result.Row2 = a.Row;
        result.Col2 = a.Col;
    }
    if (style == rsR1C1) {
        if (info1.NoColPart && info2.NoColPart) {
            result.Col1 = 1;
            result.Col2 = TbuConsts::MaxColumnCount;
        }
        if (info1.NoRowPart && info2.NoRowPart) {
            result.Row1 = 1;
            result.Row2 = TbuConsts::MaxRowCount;
        }
    }
    return true;
}

TRangeParseResult TryParseRangeOrRaise(ISheetWorkbook* file, std::u16string_view text, int32_t defaultSheet,
                                       int32_t currentRow, int32_t currentCol, int32_t style) {
    TRangeParseResult r;
    if (!TryParseRange(file, text, defaultSheet, currentRow, currentCol, style, r))
        TbuMessages::RaiseError(TTbuErr::InvalidCell, {std::u16string(text)});
    return r;
}

// Only A1 text without a sheet name gets through: the workbook is null, and TryParseRange refuses
// a "!" without one. Blank but non-empty text is trimmed to nothing and raises InvalidCell, not
// InvalidRange.
TXlsCellRange TXlsCellRange::CreateFromText(std::u16string_view text) {
    if (text.empty()) TbuMessages::RaiseError(TTbuErr::InvalidRange, {u""});
    TRangeParseResult r = TryParseRangeOrRaise(nullptr, TrimAscii(text), -1, 0, 0, rsA1);
    return Create(r.Row1, r.Col1, r.Row2, r.Col2);
}

int32_t TXlsCellRange::GetHashCode() const { return HashCoder::GetHash(HasValue ? 1 : 0, Left, Top, Right, Bottom); }

// Goes through the setters so that a null corner raises here as well.
TCellAddressRange TCellAddressRange::Create(const TCellAddress& topLeft, const TCellAddress& bottomRight) {
    TCellAddressRange r;
    r.SetTopLeft(topLeft);
    r.SetBottomRight(bottomRight);
    return r;
}

void TCellAddressRange::SetTopLeft(const TCellAddress& value) {
    if (value.IsNull()) TbuMessages::RaiseError(TTbuErr::NullParameter, {u"TopLeft"});
    TopLeft = value;
}

void TCellAddressRange::SetBottomRight(const TCellAddress& value) {
    if (value.IsNull()) TbuMessages::RaiseError(TTbuErr::NullParameter, {u"BottomRight"});
    BottomRight = value;
}

// The smallest top and smallest left are taken separately, so the result may lie in none of the
// ranges: tops 5 and 3 with lefts 2 and 7 give row 3, column 2. zeroBased input is moved up by
// one. With no ranges the result is the starting address, 1,1 for zeroBased and 0,0 otherwise.
TCellAddress TopLeftOfRanges(std::span<const TXlsCellRange> ranges, bool zeroBased) {
    const int32_t d = zeroBased ? 1 : 0;
    TCellAddress a = TCellAddress::Create(d, d);
    for (size_t i = 0; i < ranges.size(); ++i) {
        // Widened so that adding 1 cannot overflow; narrow then clamps, and the setters raise for
        // a value outside the sheet.
        int64_t top = int64_t(ranges[i].Top) + d, left = int64_t(ranges[i].Left) + d;
        auto narrow = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        if (i == 0 || top < a.Row) a.SetRow(narrow(top));
        if (i == 0 || left < a.Col) a.SetCol(narrow(left));
    }
    return a;
}

} // namespace tabulo
