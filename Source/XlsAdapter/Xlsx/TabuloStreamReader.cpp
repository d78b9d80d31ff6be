/*
 * Serves characters and lines from a byte stream that is decoded as a whole on first use. The
 * constructor settles the encoding from the first bytes and leaves the stream just after any mark;
 * the first call that needs text makes Decode read the rest into FText, and from then on reading
 * only moves FPos. The stream must therefore stay alive, and unmoved by others, until that first
 * call or Close.
 */
#include "Source/XlsAdapter/Xlsx/TabuloStreamReader.h"

#include <algorithm>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"

namespace tabulo {

TTabuloStreamReader::TTabuloStreamReader(TStream& stream, bool detectByteOrderMark, int32_t codePage)
    : FStream(&stream), FCodePage(codePage) {
    const int64_t start = stream.Position();
    // With fewer than three bytes left no mark is looked for, and the caller's code page stands.
    if (stream.Size() - start < 3) return;
    uint8_t mark[3];
    StreamReadFully(stream, mark, 3);
    int64_t consumed = 0;
    if (mark[0] == 0xFF && mark[1] == 0xFE && (detectByteOrderMark || codePage == 1200)) {
        FCodePage = 1200;
        consumed = 2;
    } else if (mark[0] == 0xFE && mark[1] == 0xFF && (detectByteOrderMark || codePage == 1201)) {
        FCodePage = 1201;
        consumed = 2;
    } else if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF && (detectByteOrderMark || codePage == 65001)) {
        FCodePage = 65001;
        consumed = 3;
    }
    // Three bytes were read to test for a mark, so the position is set anew: a UTF-16 mark is two
    // bytes long, and without a mark the reading restarts at start.
    stream.SetPosition(start + consumed);
}

void TTabuloStreamReader::Decode() {
    if (FDecoded) return;
    // Set before reading, so the stream is read at most once.
    FDecoded = true;
    if (!FStream) return;
    const std::vector<uint8_t> bytes = StreamReadToEnd(*FStream);
    switch (FCodePage) {
    case 65001: FText = FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())); break;
    case 1200:
    case 1201:
        // Two bytes make one character and an odd last byte is dropped: five bytes give two
        // characters. In 1201 the bytes 00 41 make 0x0041.
        FText.resize(bytes.size() / 2);
        for (size_t i = 0; i < FText.size(); ++i)
            FText[i] = FCodePage == 1200 ? static_cast<char16_t>(LoadUInt16LE(bytes.data() + 2 * i))
                                         : static_cast<char16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        break;
    default: FText = TCodePages::Decode(FCodePage, bytes); break;
    }
}

void TTabuloStreamReader::Close() {
    FStream = nullptr;
    // Marked as decoded so that later calls return from Decode without touching the stream.
    FDecoded = true;
    FText.clear();
    FPos = 0;
}

// Gives a UTF-16 unit, so a character outside the basic plane takes two reads. The int32_t result
// keeps -1 apart from the unit 0xFFFF.
int32_t TTabuloStreamReader::Peek() {
    Decode();
    return FPos < FText.size() ? FText[FPos] : -1;
}

int32_t TTabuloStreamReader::Read() {
    Decode();
    return FPos < FText.size() ? FText[FPos++] : -1;
}

bool TTabuloStreamReader::EndOfStream() {
    Decode();
    return FPos >= FText.size();
}

std::u16string_view TTabuloStreamReader::Rest() {
    Decode();
    return std::u16string_view(FText).substr(std::min(FPos, FText.size()));
}

void TTabuloStreamReader::Skip(size_t count) {
    Decode();
    // With 10 characters, FPos 7 and count 9, only the remaining 3 are skipped.
    FPos += std::min(count, FText.size() - std::min(FPos, FText.size()));
}

// At the end this gives an empty string, just as for a blank line, so a caller has to ask
// EndOfStream to tell them apart.
std::u16string TTabuloStreamReader::ReadLine() {
    Decode();
    const size_t start = FPos;
    while (FPos < FText.size() && FText[FPos] != u'\n' && FText[FPos] != u'\r') ++FPos;
    std::u16string line = FText.substr(start, FPos - start);
    if (FPos < FText.size()) {
        // CR LF counts as one line end: for "a", CR, LF, "b" the position goes from 1 to 2 here
        // and to 3 below.
        if (FText[FPos] == u'\r' && FPos + 1 < FText.size() && FText[FPos + 1] == u'\n') ++FPos;
        ++FPos;
    }
    return line;
}

int32_t TTabuloStreamReader::Read(char16_t*, int32_t, int32_t) { throw Exception(u"Method not implemented."); }
int32_t TTabuloStreamReader::ReadBlock(char16_t*, int32_t, int32_t) { throw Exception(u"Method not implemented."); }
std::u16string TTabuloStreamReader::ReadToEnd() { throw Exception(u"Method not implemented."); }

} // namespace tabulo
