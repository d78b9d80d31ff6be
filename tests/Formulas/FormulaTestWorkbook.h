/*
 * Answers the formula parser's and text output's questions about sheets, names, external books and
 * tables from plain vectors that a test can read and edit directly. Parsing turns a sheet prefix
 * into an index into Entries, which the token keeps; printing hands the index back to get the
 * text. A lookup that finds no entry or external name appends one, and nothing here removes or
 * reorders them, so indexes already held by tokens stay valid. Names compare without regard to the
 * case of ASCII letters.
 */
#pragma once
// A workbook for the formula text tests: sheets, defined names, EXTERNSHEET entries and external
// names in plain containers, and a token cache of its own.
#include <string>
#include <vector>

#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"

namespace tabulo::test {

class TFormulaTestWorkbook : public IFormulaWorkbook {
public:
    TFunctionCache Cache;
    std::vector<std::u16string> Sheets{u"Sheet1", u"Sheet2", u"Sheet3", u"My Sheet"};
    std::vector<std::u16string> Names{u"MyName", u"Rate"};
    bool AllowUnknown = false;
    // An empty Book means this workbook. Sheets is a single name or a span such as
    // "Sheet1:Sheet3".
    struct TEntry {
        std::u16string Book, Sheets; // as written back
        std::vector<std::u16string> ExternalNames;
    };
    std::vector<TEntry> Entries;

    // Only a to z are changed; other letters must match exactly.
    static std::u16string Upper(std::u16string_view s) {
        std::u16string r(s);
        for (auto& c : r)
            if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
        return r;
    }

    TFunctionCache& FunctionCache() override { return Cache; }

    // Gives the workbook's own spelling, so "sheet1" prints as "Sheet1". An unknown sheet is
    // returned as typed and raises no error.
    std::u16string SheetName(std::u16string_view text) {
        for (const auto& s : Sheets)
            if (Upper(s) == Upper(text)) return s;
        return std::u16string(text);
    }

    // Both ends of a span get their stored spelling, but sheets of another book are kept as
    // written. Equal references share one entry. Empty text gets an entry too, with no book and no
    // sheets.
    int32_t ResolveSheetReference(std::u16string_view text, bool) override {
        std::u16string book, sheets;
        SplitBookAndSheets(text, book, sheets);
        std::u16string shown;
        size_t colon = sheets.find(u':');
        if (book.empty() && colon != std::u16string::npos)
            shown = SheetName(sheets.substr(0, colon)) + u":" + SheetName(sheets.substr(colon + 1));
        else
            shown = book.empty() ? SheetName(sheets) : sheets;
        for (size_t i = 0; i < Entries.size(); ++i)
            if (Entries[i].Book == book && Upper(Entries[i].Sheets) == Upper(shown)) return int32_t(i);
        Entries.push_back({book, shown, {}});
        return int32_t(Entries.size() - 1);
    }
    int32_t ExternSheetCount() override { return int32_t(Entries.size()); }
    // The index must exist, as at() throws otherwise. Only characters of the sheet part call for
    // quotes, but the quotes then enclose the book as well: '[Book.xlsx]My Sheet'!.
    std::u16string GetSheetReferenceText(int32_t es, bool, bool = false) override {
        const TEntry& e = Entries.at(size_t(es));
        std::u16string full = e.Book.empty() ? e.Sheets : u"[" + e.Book + u"]" + e.Sheets;
        if (full.empty()) return u"!";
        bool quote = false;
        for (char16_t c : e.Sheets)
            if (!(c == u'_' || c == u':' || c == u'.' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
                  (c >= u'a' && c <= u'z')))
                quote = true;
        if (!quote) return full + u"!";
        std::u16string r = u"'";
        for (char16_t c : full) {
            // An apostrophe inside quotes is doubled: It's becomes 'It''s'!.
            if (c == u'\'') r += u'\'';
            r += c;
        }
        return r + u"'!";
    }
    // The sheet is ignored, so all names are workbook-wide. The index counts from zero, and -1
    // means not found.
    int32_t FindName(std::u16string_view name, int32_t) override {
        for (size_t i = 0; i < Names.size(); ++i)
            if (Upper(Names[i]) == Upper(name)) return int32_t(i);
        return -1;
    }
    // Adding a name that exists returns its old index, so there are no duplicates.
    int32_t AddName(std::u16string_view name) override {
        int32_t i = FindName(name, 0);
        if (i >= 0) return i;
        Names.emplace_back(name);
        return int32_t(Names.size() - 1);
    }
    bool AllowUnknownNames() override { return AllowUnknown; }
    // A negative es means this workbook's Names; otherwise the index is into that entry's
    // ExternalNames.
    std::u16string GetNameText(int32_t es, int32_t index, bool) override {
        if (es < 0) return Names.at(size_t(index));
        const TEntry& e = Entries.at(size_t(es));
        std::u16string prefix = e.Sheets.empty() && e.Book.empty() ? u"" : GetSheetReferenceText(es, false);
        if (e.Sheets.empty() && !e.Book.empty()) prefix = u"[" + e.Book + u"]!";
        return prefix + e.ExternalNames.at(size_t(index));
    }
    void ResolveExternName(std::u16string_view prefix, std::u16string_view name, bool, int32_t& es,
                           int32_t& index) override {
        es = ResolveSheetReference(prefix, false);
        // Taken after the sheet lookup, which may grow Entries and would leave an earlier
        // reference dangling.
        auto& names = Entries[size_t(es)].ExternalNames;
        for (size_t i = 0; i < names.size(); ++i)
            if (Upper(names[i]) == Upper(name)) {
                index = int32_t(i);
                return;
            }
        names.emplace_back(name);
        index = int32_t(names.size() - 1);
    }
    // This workbook's own entries: the book is empty and Sheets holds "#<sheet number>".
    int32_t GetLocalExternSheet(int32_t sheetIndex) override {
        // Just the last digit enters the key: 0xFFFF is 65535 and gives "#5".
        const std::u16string key = u"#" + std::u16string(1, char16_t(u'0' + sheetIndex % 10));
        for (size_t i = 0; i < Entries.size(); ++i)
            if (Entries[i].Book.empty() && Entries[i].Sheets == key) return int32_t(i);
        Entries.push_back({u"", key, {}});
        return int32_t(Entries.size() - 1);
    }
    std::u16string GetBookPrefix(int32_t es, bool) override {
        const TEntry& e = Entries.at(size_t(es));
        return e.Book.empty() ? u"" : u"[" + e.Book + u"]";
    }
    struct TTable {
        std::u16string Name;
        std::vector<TTableColumnDefinition> Columns;
        // Both corners belong to the table.
        int32_t Sheet, Top, Left, Bottom, Right; // 1-based
    };
    // The column "a#b" needs its "#" escaped in a structured reference.
    std::vector<TTable> Tables{{u"Table1", {{u"Qty", 1}, {u"Price", 2}, {u"a#b", 3}, {u"C", 4}}, 1, 1, 1, 10, 4}};
    // The pointer leads into Tables and holds only until that vector changes. Null means another
    // book or no such table.
    const std::vector<TTableColumnDefinition>* GetTableColumns(int32_t es, std::u16string_view name) override {
        if (!IsThisWorkbook(es)) return nullptr;
        for (const auto& t : Tables)
            if (Upper(t.Name) == Upper(name)) return &t.Columns;
        return nullptr;
    }
    // A negative index counts as this workbook; one past the end does not.
    bool IsThisWorkbook(int32_t es) override { return es < 0 || (size_t(es) < Entries.size() && Entries[size_t(es)].Book.empty()); }
    std::u16string GetTableNameAtCell(int32_t sheet, int32_t row, int32_t col) override {
        for (const auto& t : Tables)
            if (t.Sheet == sheet && row >= t.Top && row <= t.Bottom && col >= t.Left && col <= t.Right) return t.Name;
        return u"";
    }
    // The empty prefix files the function under the entry without book or sheet, so GetNameText
    // prints it bare.
    void AddInFunction(std::u16string_view name, int32_t& es, int32_t& index) override {
        ResolveExternName(u"", name, true, es, index);
    }
};

} // namespace tabulo::test
