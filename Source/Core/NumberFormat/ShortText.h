#pragma once
// A display text written in pieces: most are a few characters, and appending each to the result
// string costs more than writing it.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tabulo::numfmt {

// Pieces of a short display text gathered and appended to the result at once; a piece that does
// not fit goes through as it is, in order.
class TShortText {
public:
    explicit TShortText(std::u16string& out) : FOut(out) {}
    TShortText(const TShortText&) = delete;
    TShortText& operator=(const TShortText&) = delete;
    void Put(char16_t c) {
        if (FCount == Capacity) Spill();
        FBuf[FCount++] = c;
    }
    void Put(std::u16string_view s) {
        if (s.size() > static_cast<size_t>(Capacity - FCount)) {
            Spill();
            if (s.size() > static_cast<size_t>(Capacity)) {
                FOut.append(s);
                return;
            }
        }
        // Most pieces are a separator or a short literal: copied in line, not through memcpy.
        char16_t* to = FBuf + FCount;
        if (s.size() <= 4)
            for (size_t i = 0; i < s.size(); ++i)
                to[i] = s[i];
        else
            std::memcpy(to, s.data(), s.size() * sizeof(char16_t));
        FCount += static_cast<int32_t>(s.size());
    }
    // Room for count characters (at most Capacity), taken with Took.
    char16_t* Room(int32_t count) {
        if (count > Capacity - FCount) Spill();
        return FBuf + FCount;
    }
    void Took(int32_t count) { FCount += count; }
    void Flush() {
        if (FCount != 0) Spill();
    }

private:
    // Out of line: the pieces' own paths stay small enough for their callers to take in line.
    [[gnu::noinline]] void Spill() {
        FOut.append(FBuf, static_cast<size_t>(FCount));
        FCount = 0;
    }
    static constexpr int32_t Capacity = 96;
    std::u16string& FOut;
    char16_t FBuf[Capacity];
    int32_t FCount = 0;
};

} // namespace tabulo::numfmt
