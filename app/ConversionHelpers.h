#pragma once
// Small pieces shared by the two conversions.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tabulo/DbfTable.h>
#include <tabulo/Errors.h>
#include <tabulo/RichString.h>
#include <tabulo/Utf.h>

#include "app/GeneralFunctions.h"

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

// A sheet as messages name it: the sheet and the workbook as the user typed it.
inline std::u16string SheetPlace(const std::u16string& sheet, const std::u16string& fileName) {
    return u"the sheet \"" + sheet + u"\" in the workbook \"" + fileName + u"\"";
}

// What a header row holds, as a message lists it: each header with its column; the first dozen.
inline std::u16string HeaderList(const std::vector<std::u16string>& headers) {
    constexpr size_t Shown = 12;
    std::u16string list;
    size_t named = 0;
    for (size_t i = 0; i < headers.size(); ++i) {
        if (headers[i].empty()) continue;
        if (++named > Shown) return list + u", ...";
        list += (list.empty() ? u"" : u", ") + headers[i] + u" (" + ColumnLetters(static_cast<int32_t>(i + 1)) + u")";
    }
    return list.empty() ? u"no header" : list;
}

// A value refused (by the table, or as a number), told with the sheet cell it came from, so that
// the user finds it.
template <class E> [[noreturn]] void RefuseCellValue(const E& e, int32_t row, int32_t col) {
    throw E(u"Row " + RowText(row) + u", column " + ColumnLetters(col) + u": " + e.Message());
}

// What the user reads when the workbook of a conversion cannot be read: the workbook named as the
// user typed it, and why. A message that names it already (a file that is not there) stands as it
// is.
inline std::u16string WorkbookMessage(const std::u16string& fileName, const std::exception& e) {
    const std::u16string message = ExceptionMessage(e);
    const std::u16string named = u"\"" + fileName + u"\"";
    if (message.find(named) != std::u16string::npos) return message;
    const auto* library = dynamic_cast<const ETabuloXlsAdapterException*>(&e);
    const int32_t code = library ? library->ErrorCode() : 0;
    if (code == static_cast<int32_t>(TXlsErr::InvalidPassword) || code == static_cast<int32_t>(TXlsErr::UnsupportedEncryption))
        return u"Cannot read the workbook " + named + u": it is encrypted with a password, which this program cannot " +
               u"ask for (" + message + u"). Save it without a password, then try again.";
    // A file of no format the library reads, whatever it holds (an OpenDocument file, a text, a
    // zip archive, nothing at all), is told alike.
    if (code == static_cast<int32_t>(TXlsErr::UnsupportedFileFormat) || code == static_cast<int32_t>(TXlsErr::EmptyFile))
        return u"Cannot read the workbook " + named + u": it is not a workbook of a format this program reads " +
               u"(Excel 2 or newer, Pocket Excel or .xlsx).";
    return u"Cannot read the workbook " + named + u": " + message;
}

// Values written with a character the table's code page cannot hold, which the table stores as
// "?": told once per field, with the cell of the first such value and how many more there are,
// so that the user finds them. The character is named by its number too, since Errors.txt is
// written in that code page as well.
class TCharactersNotStored {
public:
    void Check(const TDbfTable& table, const TDbfField& field, std::u16string_view value, int32_t row,
               int32_t col) {
        if (field.DataType() != 'C' && field.DataType() != 'M') return;
        const std::optional<char32_t> c = table.FirstCharacterNotStored(value);
        if (!c) return;
        for (TField& f : FFields)
            if (f.Name == field.FieldName()) {
                ++f.More;
                return;
            }
        FFields.push_back({field.FieldName(), row, col, *c, std::u16string(value), 0, table.CodePage()});
    }
    bool Empty() const { return FFields.empty(); }
    std::vector<std::u16string> Lines() const {
        std::vector<std::u16string> lines;
        for (const TField& f : FFields) {
            std::u16string character;
            if (f.Character >= 0x10000) {
                character += static_cast<char16_t>(0xD800 + ((f.Character - 0x10000) >> 10));
                character += static_cast<char16_t>(0xDC00 + ((f.Character - 0x10000) & 0x3FF));
            } else {
                character += static_cast<char16_t>(f.Character);
            }
            char number[16];
            std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(f.Character));
            std::u16string line = u"Row " + RowText(f.Row) + u", column " + ColumnLetters(f.Col) + u": Field " +
                                  f.Name + u" cannot hold the character '" + character + u"' (" + FromAscii(number) +
                                  u") of '" + f.Value + u"' in its code page " + FromAscii(std::to_string(f.CodePage)) +
                                  u"; it is written as '?'";
            if (f.More > 0)
                line += u", and so are the characters it cannot hold in " + FromAscii(std::to_string(f.More)) +
                        (f.More == 1 ? u" further value" : u" further values") + u" of that field";
            lines.push_back(std::move(line));
        }
        return lines;
    }

private:
    struct TField {
        std::u16string Name;
        int32_t Row;
        int32_t Col;
        char32_t Character;
        std::u16string Value;
        int64_t More;
        int CodePage;
    };
    std::vector<TField> FFields;
};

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
