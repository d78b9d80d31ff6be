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
        if (FCount == Capacity) Flush();
        FBuf[FCount++] = c;
    }
    void Put(std::u16string_view s) {
        if (s.size() > static_cast<size_t>(Capacity - FCount)) {
            Flush();
            if (s.size() > static_cast<size_t>(Capacity)) {
                FOut.append(s);
                return;
            }
        }
        std::memcpy(FBuf + FCount, s.data(), s.size() * sizeof(char16_t));
        FCount += static_cast<int32_t>(s.size());
    }
    // Room for count characters (at most Capacity), taken with Took.
    char16_t* Room(int32_t count) {
        if (count > Capacity - FCount) Flush();
        return FBuf + FCount;
    }
    void Took(int32_t count) { FCount += count; }
    void Flush() {
        if (FCount == 0) return;
        FOut.append(FBuf, static_cast<size_t>(FCount));
        FCount = 0;
    }

private:
    static constexpr int32_t Capacity = 96;
    std::u16string& FOut;
    char16_t FBuf[Capacity];
    int32_t FCount = 0;
};

} // namespace tabulo::numfmt
