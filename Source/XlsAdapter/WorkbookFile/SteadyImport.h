#pragma once
// What stays the same while a text import stores its fields, worked out once for the import.
//
// Formats: a typed date or percentage takes "the cell's format with another number format", a
// format found or added among the workbook's cell formats, which costs a whole format built and
// compared for every field. While an import stores its fields nothing else changes the workbook's
// formats, and adding one only appends (an existing equal format is found first), so the same
// starting format and number format text give the same answer for the whole import.
// Date words: no code of the library's user runs between two fields, so the culture's day and
// month names are compared with the date parser's copy once, not for every field.
// Virtual-mode imports hand each field to user code, which may change either; they keep no memory.
// It also lends each field the buffer of its rich text, which a field stored at once does not keep.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/DateParsing.h"
#include "Source/Core/Values/RichString.h"

namespace tabulo {

class TXlsFile;

class TSteadyImport {
public:
    // Makes this the memory of the file's import on this thread until it goes out of scope.
    explicit TSteadyImport(const TXlsFile& owner) : FOwner(owner), FOuter(Active()) { Active() = this; }
    ~TSteadyImport() { Active() = FOuter; }
    TSteadyImport(const TSteadyImport&) = delete;
    TSteadyImport& operator=(const TSteadyImport&) = delete;

    // The memory of an import of this file running on this thread; null outside one.
    static TSteadyImport* Of(const TXlsFile& file) {
        TSteadyImport* active = Active();
        return active && &active->FOwner == &file ? active : nullptr;
    }

    // The format xf with formatText gave earlier in this import; false the first time.
    bool Find(int32_t xf, const std::u16string& formatText, int32_t& found) const {
        for (const TEntry& e : FEntries)
            if (e.XF == xf && e.FormatText == formatText) {
                found = e.Result;
                return true;
            }
        return false;
    }
    void Remember(int32_t xf, const std::u16string& formatText, int32_t result) {
        FEntries.push_back({xf, formatText, result});
    }

    // A field's text as a rich text without runs, in one buffer reused field after field; valid
    // until the next call.
    const TRichString& Field(std::u16string_view text) {
        FField.Value.assign(text);
        return FField;
    }

private:
    struct TEntry {
        int32_t XF;
        std::u16string FormatText;
        int32_t Result;
    };
    static TSteadyImport*& Active() {
        thread_local TSteadyImport* active = nullptr;
        return active;
    }

    const TXlsFile& FOwner;
    TSteadyImport* FOuter;
    std::vector<TEntry> FEntries;
    TDateWordsSteady FDateWords;
    TRichString FField;
};

} // namespace tabulo
