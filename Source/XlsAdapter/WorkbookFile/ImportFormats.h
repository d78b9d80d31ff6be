#pragma once
// The cell formats a text import gives its converted fields, remembered for the import's length.
//
// A typed date or percentage takes "the cell's format with another number format": a format found
// or added among the workbook's cell formats, which costs a whole format built and compared for
// every field. While an import stores its fields nothing else changes the workbook's formats, and
// adding one only appends (an existing equal format is found first), so the same starting format
// and number format text give the same answer for the whole import: it is worked out once.
// Virtual-mode imports hand each field to user code, which may change formats; they keep no memory.
#include <cstdint>
#include <string>
#include <vector>

namespace tabulo {

class TXlsFile;

class TImportFormats {
public:
    // Makes this the memory of the file's import on this thread until it goes out of scope.
    explicit TImportFormats(const TXlsFile& owner) : FOwner(owner), FOuter(Active()) { Active() = this; }
    ~TImportFormats() { Active() = FOuter; }
    TImportFormats(const TImportFormats&) = delete;
    TImportFormats& operator=(const TImportFormats&) = delete;

    // The memory of an import of this file running on this thread; null outside one.
    static TImportFormats* Of(const TXlsFile& file) {
        TImportFormats* active = Active();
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

private:
    struct TEntry {
        int32_t XF;
        std::u16string FormatText;
        int32_t Result;
    };
    static TImportFormats*& Active() {
        thread_local TImportFormats* active = nullptr;
        return active;
    }

    const TXlsFile& FOwner;
    TImportFormats* FOuter;
    std::vector<TEntry> FEntries;
};

} // namespace tabulo
