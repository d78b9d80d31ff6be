#pragma once
// Small pieces shared by the two conversions.
#include <string_view>

#include <tabulo/DbfTable.h>
#include <tabulo/RichString.h>

namespace tabulo {

// No characters and no formatting runs: what an empty cell displays.
inline bool IsEmptyRichText(const TRichString& s) { return s.Value.empty() && s.RunCount() == 0; }

// Compares with only the ASCII letters folded, as the header look-ups do.
inline bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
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
