#include "Platform/Text/CodePages.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace tabulo {

namespace {

std::string IconvName(int codePage) {
    switch (codePage) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 852: return "IBM852";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 10000: return "MACINTOSH";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 65001: return "UTF-8";
    default:
        if (codePage >= 1250 && codePage <= 1258) return "CP" + std::to_string(codePage);
        if (codePage >= 28592 && codePage <= 28605) return "ISO-8859-" + std::to_string(codePage - 28590);
        return "CP" + std::to_string(codePage);
    }
}

// RAII owner of one iconv descriptor.
class TIconv {
public:
    TIconv(const std::string& to, const std::string& from) : FCd(iconv_open(to.c_str(), from.c_str())) {}
    ~TIconv() {
        if (Valid()) iconv_close(FCd);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return FCd; }

private:
    iconv_t FCd;
};

} // namespace

bool TCodePages::IsSupported(int codePage) { return TIconv("UTF-16LE", IconvName(codePage)).Valid(); }

std::u16string TCodePages::Decode(int codePage, std::span<const uint8_t> bytes) {
    TIconv cd("UTF-16LE", IconvName(codePage));
    if (!cd.Valid()) return Decode(AnsiCodePage, bytes);
    std::u16string out;
    out.reserve(bytes.size());
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()));
    size_t inLeft = bytes.size();
    char16_t buf[512];
    while (inLeft > 0) {
        char* outp = reinterpret_cast<char*>(buf);
        size_t outLeft = sizeof buf;
        size_t r = iconv(cd.Get(), &in, &inLeft, &outp, &outLeft);
        out.append(buf, (sizeof buf - outLeft) / sizeof(char16_t));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (truncated multi-byte sequence): one replacement for the byte.
            out += u'\uFFFD';
            ++in;
            --inLeft;
            iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::string TCodePages::Encode(int codePage, std::u16string_view text) {
    TIconv cd(IconvName(codePage), "UTF-16LE");
    if (!cd.Valid()) return Encode(AnsiCodePage, text);
    std::string out;
    out.reserve(text.size());
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    size_t inLeft = text.size() * sizeof(char16_t);
    char buf[1024];
    while (inLeft > 0) {
        char* outp = buf;
        size_t outLeft = sizeof buf;
        size_t r = iconv(cd.Get(), &in, &inLeft, &outp, &outLeft);
        out.append(buf, sizeof buf - outLeft);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // A character the code page cannot hold (a surrogate pair counts as one).
            size_t skip = sizeof(char16_t);
            if (inLeft >= 4) {
                char16_t c = *reinterpret_cast<const char16_t*>(in);
                if (c >= 0xD800 && c <= 0xDBFF) skip = 4;
            }
            out += '?';
            in += std::min(skip, inLeft);
            inLeft -= std::min(skip, inLeft);
            iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

} // namespace tabulo
