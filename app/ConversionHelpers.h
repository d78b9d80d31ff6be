#pragma once
// Small pieces shared by the two conversions.
#include <string_view>

#include <tabulo/DbfTable.h>
#include <tabulo/RichString.h>

namespace tabulo {

// No characters and no formatting runs: what an empty cell displays.
inline bool IsEmptyRichText(const TRichString& s) { return s.Value.empty() && s.RunCount() == 0; }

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
