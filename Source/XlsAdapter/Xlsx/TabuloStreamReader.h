#pragma once
// A character reader over a byte stream for the text-import path: it recognises a byte-order
// mark, falls back to a caller's code page, and reads characters and lines.
#include <cstdint>
#include <string>
#include <string_view>

#include "Source/Core/Foundation/Streams.h"

namespace tabulo {

class TTabuloStreamReader {
public:
    // codePage is the fallback encoding (1200 and 1201 are UTF-16 little- and big-endian, 65001
    // UTF-8). A mark is recognised when detectByteOrderMark is set or when it is the mark of the
    // fallback encoding itself; a recognised mark is consumed. The stream is not owned.
    TTabuloStreamReader(TStream& stream, bool detectByteOrderMark, int32_t codePage);

    // Ends reading; later reads find the end.
    void Close();
    // The next character without taking it, or -1 at the end.
    int32_t Peek();
    // The next character, or -1 at the end.
    int32_t Read();
    // Characters up to LF, CR or CR LF (not included); the end of the stream ends the last line.
    std::u16string ReadLine();
    bool EndOfStream();
    // The characters not read yet, valid until the reader changes; Skip takes count of them
    // (at most all), so that a caller may scan many at once.
    std::u16string_view Rest();
    void Skip(size_t count);
    // The encoding in use after detection.
    int32_t CodePage() const { return FCodePage; }

    // Block reads are not part of this reader: "Method not implemented.".
    [[noreturn]] int32_t Read(char16_t* buffer, int32_t index, int32_t count);
    [[noreturn]] int32_t ReadBlock(char16_t* buffer, int32_t index, int32_t count);
    [[noreturn]] std::u16string ReadToEnd();

private:
    void Decode();
    TStream* FStream;
    int32_t FCodePage;
    bool FDecoded = false;
    std::u16string FText;
    size_t FPos = 0;
};

} // namespace tabulo
