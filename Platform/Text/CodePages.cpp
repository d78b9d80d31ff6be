/*
 * Converts between bytes in numbered code pages and UTF-16, and looks up the names of those pages.
 * A sorted table tells which iconv or ICU converter serves a page. A single-byte page is run
 * through its converter once, byte by byte, to fill a lookup table shared by the whole process;
 * other pages keep a live converter inside their TEncoding. A page without a working converter is
 * served by the ANSI page's table instead and reports itself as not native. TCodePages offers the
 * same conversions as one-off calls and goes straight to the shared table for decoding where it
 * can.
 */
#include "Platform/Text/CodePages.h"

#include "Source/Core/Foundation/AsciiText.h"

#include <iconv.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace tabulo {

namespace {

// SingleByte picks the path: true leads to a shared lookup table, false to a live converter. A row
// with neither converter name, such as 10004, still has its web name but converts through the ANSI
// table.
struct TCodePageInfo {
    int CodePage;
    const char16_t* WebName;
    const char* IconvName; // nullptr: iconv has no converter for it
    const char* IcuName;   // used when iconv has none
    bool SingleByte;
};

// Every code page with a web name, sorted by number.
constexpr TCodePageInfo CodePageTable[] = {
    {37, u"IBM037", "IBM037", nullptr, true},
    {437, u"IBM437", "CP437", nullptr, true},
    {500, u"IBM500", "IBM500", nullptr, true},
    {708, u"ASMO-708", "ASMO-708", nullptr, true},
    {720, u"DOS-720", nullptr, "ibm-720", true},
    {737, u"ibm737", "CP737", nullptr, true},
    {775, u"ibm775", "CP775", nullptr, true},
    {850, u"ibm850", "CP850", nullptr, true},
    {852, u"ibm852", "CP852", nullptr, true},
    {855, u"IBM855", "CP855", nullptr, true},
    {857, u"ibm857", "CP857", nullptr, true},
    {858, u"IBM00858", "CP858", nullptr, true},
    {860, u"IBM860", "CP860", nullptr, true},
    {861, u"ibm861", "CP861", nullptr, true},
    {862, u"DOS-862", "CP862", nullptr, true},
    {863, u"IBM863", "CP863", nullptr, true},
    {864, u"IBM864", "CP864", nullptr, true},
    {865, u"IBM865", "CP865", nullptr, true},
    {866, u"cp866", "CP866", nullptr, true},
    {869, u"ibm869", "CP869", nullptr, true},
    {870, u"IBM870", "IBM870", nullptr, true},
    {874, u"windows-874", "WINDOWS-874", nullptr, true},
    {875, u"cp875", "CP875", nullptr, true},
    {932, u"shift_jis", "CP932", nullptr, false},
    {936, u"gb2312", "CP936", nullptr, false},
    {949, u"ks_c_5601-1987", "CP949", nullptr, false},
    {950, u"big5", "CP950", nullptr, false},
    {1026, u"IBM1026", "IBM1026", nullptr, true},
    {1047, u"IBM01047", "IBM1047", nullptr, true},
    {1140, u"IBM01140", "IBM1140", nullptr, true},
    {1141, u"IBM01141", "IBM1141", nullptr, true},
    {1142, u"IBM01142", "IBM1142", nullptr, true},
    {1143, u"IBM01143", "IBM1143", nullptr, true},
    {1144, u"IBM01144", "IBM1144", nullptr, true},
    {1145, u"IBM01145", "IBM1145", nullptr, true},
    {1146, u"IBM01146", "IBM1146", nullptr, true},
    {1147, u"IBM01147", "IBM1147", nullptr, true},
    {1148, u"IBM01148", "IBM1148", nullptr, true},
    {1149, u"IBM01149", "IBM1149", nullptr, true},
    {1200, u"utf-16", "UTF-16LE", nullptr, false},
    {1201, u"utf-16BE", "UTF-16BE", nullptr, false},
    {1250, u"windows-1250", "CP1250", nullptr, true},
    {1251, u"windows-1251", "CP1251", nullptr, true},
    {1252, u"Windows-1252", "CP1252", nullptr, true},
    {1253, u"windows-1253", "CP1253", nullptr, true},
    {1254, u"windows-1254", "CP1254", nullptr, true},
    {1255, u"windows-1255", "CP1255", nullptr, true},
    {1256, u"windows-1256", "CP1256", nullptr, true},
    {1257, u"windows-1257", "CP1257", nullptr, true},
    {1258, u"windows-1258", "CP1258", nullptr, true},
    {1361, u"Johab", "JOHAB", nullptr, false},
    {10000, u"macintosh", "MACINTOSH", nullptr, true},
    {10001, u"x-mac-japanese", "SHIFT_JIS", nullptr, false},
    {10002, u"x-mac-chinesetrad", "BIG5", nullptr, false},
    {10003, u"x-mac-korean", "EUC-KR", nullptr, false},
    {10004, u"x-mac-arabic", nullptr, nullptr, true},
    {10005, u"x-mac-hebrew", nullptr, nullptr, true},
    {10006, u"x-mac-greek", nullptr, "x-mac-greek", true},
    {10007, u"x-mac-cyrillic", "MAC-CYRILLIC", nullptr, true},
    {10008, u"x-mac-chinesesimp", "GB2312", nullptr, false},
    {10010, u"x-mac-romanian", nullptr, nullptr, true},
    {10017, u"x-mac-ukrainian", "MAC-UK", nullptr, true},
    {10021, u"x-mac-thai", nullptr, nullptr, true},
    {10029, u"x-mac-ce", "MAC-CENTRALEUROPE", nullptr, true},
    {10079, u"x-mac-icelandic", "MAC-IS", nullptr, true},
    {10081, u"x-mac-turkish", nullptr, "x-mac-turkish", true},
    {10082, u"x-mac-croatian", nullptr, nullptr, true},
    {12000, u"utf-32", "UTF-32LE", nullptr, false},
    {12001, u"utf-32BE", "UTF-32BE", nullptr, false},
    {20000, u"x-Chinese-CNS", nullptr, nullptr, true},
    {20001, u"x-cp20001", nullptr, nullptr, true},
    {20002, u"x-Chinese-Eten", nullptr, nullptr, true},
    {20003, u"x-cp20003", nullptr, nullptr, true},
    {20004, u"x-cp20004", nullptr, nullptr, true},
    {20005, u"x-cp20005", nullptr, nullptr, true},
    {20105, u"x-IA5", nullptr, nullptr, true},
    {20106, u"x-IA5-German", "ISO646-DE", nullptr, true},
    {20107, u"x-IA5-Swedish", "ISO646-SE", nullptr, true},
    {20108, u"x-IA5-Norwegian", "ISO646-NO", nullptr, true},
    {20127, u"us-ascii", "ASCII", nullptr, true},
    {20261, u"x-cp20261", "T.61-8BIT", nullptr, false},
    {20269, u"x-cp20269", "ISO_6937", nullptr, false},
    {20273, u"IBM273", "IBM273", nullptr, true},
    {20277, u"IBM277", "IBM277", nullptr, true},
    {20278, u"IBM278", "IBM278", nullptr, true},
    {20280, u"IBM280", "IBM280", nullptr, true},
    {20284, u"IBM284", "IBM284", nullptr, true},
    {20285, u"IBM285", "IBM285", nullptr, true},
    {20290, u"IBM290", "IBM290", nullptr, true},
    {20297, u"IBM297", "IBM297", nullptr, true},
    {20420, u"IBM420", "IBM420", nullptr, true},
    {20423, u"IBM423", "IBM423", nullptr, true},
    {20424, u"IBM424", "IBM424", nullptr, true},
    {20833, u"x-EBCDIC-KoreanExtended", nullptr, nullptr, true},
    {20838, u"IBM-Thai", nullptr, "ibm-838", true},
    {20866, u"koi8-r", "KOI8-R", nullptr, true},
    {20871, u"IBM871", "IBM871", nullptr, true},
    {20880, u"IBM880", "IBM880", nullptr, true},
    {20905, u"IBM905", "IBM905", nullptr, true},
    {20924, u"IBM00924", nullptr, nullptr, true},
    {20932, u"EUC-JP", "EUC-JP", nullptr, false},
    {20936, u"x-cp20936", "GB2312", nullptr, false},
    {20949, u"x-cp20949", "EUC-KR", nullptr, false},
    {21025, u"cp1025", "IBM1025", nullptr, true},
    {21866, u"koi8-u", "KOI8-U", nullptr, true},
    {28591, u"iso-8859-1", "ISO-8859-1", nullptr, true},
    {28592, u"iso-8859-2", "ISO-8859-2", nullptr, true},
    {28593, u"iso-8859-3", "ISO-8859-3", nullptr, true},
    {28594, u"iso-8859-4", "ISO-8859-4", nullptr, true},
    {28595, u"iso-8859-5", "ISO-8859-5", nullptr, true},
    {28596, u"iso-8859-6", "ISO-8859-6", nullptr, true},
    {28597, u"iso-8859-7", "ISO-8859-7", nullptr, true},
    {28598, u"iso-8859-8", "ISO-8859-8", nullptr, true},
    {28599, u"iso-8859-9", "ISO-8859-9", nullptr, true},
    {28603, u"iso-8859-13", "ISO-8859-13", nullptr, true},
    {28605, u"iso-8859-15", "ISO-8859-15", nullptr, true},
    {29001, u"x-Europa", nullptr, nullptr, true},
    {38598, u"iso-8859-8-i", "ISO-8859-8", nullptr, true},
    {50220, u"iso-2022-jp", "ISO-2022-JP", nullptr, false},
    {50221, u"csISO2022JP", "ISO-2022-JP", nullptr, false},
    {50222, u"iso-2022-jp", "ISO-2022-JP", nullptr, false},
    {50225, u"iso-2022-kr", "ISO-2022-KR", nullptr, false},
    {50227, u"x-cp50227", "ISO-2022-CN", nullptr, false},
    {51932, u"euc-jp", "EUC-JP", nullptr, false},
    {51936, u"EUC-CN", "EUC-CN", nullptr, false},
    {51949, u"euc-kr", "EUC-KR", nullptr, false},
    {52936, u"hz-gb-2312", nullptr, "HZ", false},
    {54936, u"GB18030", "GB18030", nullptr, false},
    {57002, u"x-iscii-de", nullptr, "ISCII,version=0", false},
    {57003, u"x-iscii-be", nullptr, "ISCII,version=1", false},
    {57004, u"x-iscii-ta", nullptr, "ISCII,version=5", false},
    {57005, u"x-iscii-te", nullptr, "ISCII,version=6", false},
    {57006, u"x-iscii-as", nullptr, "ISCII,version=1", false},
    {57007, u"x-iscii-or", nullptr, "ISCII,version=4", false},
    {57008, u"x-iscii-ka", nullptr, "ISCII,version=7", false},
    {57009, u"x-iscii-ma", nullptr, "ISCII,version=8", false},
    {57010, u"x-iscii-gu", nullptr, "ISCII,version=3", false},
    {57011, u"x-iscii-pa", nullptr, "ISCII,version=2", false},
    {65000, u"utf-7", "UTF-7", nullptr, false},
    {65001, u"utf-8", "UTF-8", nullptr, false},};

// A binary search, so a new row must go in at its place by number; out of order, it or its
// neighbours may no longer be found.
const TCodePageInfo* FindInfo(int codePage) {
    auto it = std::lower_bound(std::begin(CodePageTable), std::end(CodePageTable), codePage,
                               [](const TCodePageInfo& i, int cp) { return i.CodePage < cp; });
    // lower_bound stops at the first row not below the number, which need not be equal: 1000 lands
    // on 1026 and must give null.
    return it != std::end(CodePageTable) && it->CodePage == codePage ? &*it : nullptr;
}

// Also marks a byte without a mapping in TSbcsTable, so such a table cannot tell an undefined byte
// from one that really maps to U+FFFD.
constexpr char16_t Replacement = u'\uFFFD';

} // namespace

// ---- backends ----

class TEncoding::TBackend {
public:
    // TEncoding owns its backend through a pointer to this base, so deletion has to reach the
    // derived destructor.
    virtual ~TBackend() = default;
    // Appends to out without clearing it. The implementations treat the bytes as a complete text:
    // they start from the initial state and carry nothing over, so a character split across two
    // calls is not joined.
    virtual void Decode(std::span<const uint8_t> bytes, std::u16string& out) = 0;
    // Decodes from the start as far as every byte maps, a sequence cut short by the end included;
    // gives the number of bytes decoded.
    virtual size_t DecodeWhole(std::span<const uint8_t> bytes, std::u16string& out) = 0;
    // Appends as Decode does, and likewise takes the text as complete.
    virtual void Encode(std::u16string_view text, std::vector<uint8_t>& out) = 0;
};

namespace {

// RAII owner of one iconv descriptor.
class TIconv {
public:
    TIconv(const char* to, const char* from) : FCd(iconv_open(to, from)) {}
    ~TIconv() {
        if (Valid()) iconv_close(FCd);
    }
    // A copy would close the same descriptor a second time.
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    // iconv_open reports failure as -1 cast to the handle type, so a test against null would take
    // a failed open for a good one.
    bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return FCd; }

private:
    iconv_t FCd;
};

class TIconvBackend : public TEncoding::TBackend {
public:
    explicit TIconvBackend(std::string name) : FName(std::move(name)) {}
    // Opens the decoder as a test and keeps it for later use. The encoder is not tried here, which
    // is why Encode checks its own descriptor.
    bool CanDecode() { return Decoder().Valid(); }

    // Converts in rounds of up to 512 UTF-16 units until the input is used up and the converter
    // has been flushed. Without a valid descriptor out stays as it was.
    void Decode(std::span<const uint8_t> bytes, std::u16string& out) override {
        TIconv& cd = Decoder();
        if (!cd.Valid()) return;
        // Null input and output put the descriptor back to its initial state; it is reused, and an
        // earlier call may have left it in a shifted state.
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
        // iconv wants a non-const pointer but does not write through it; it moves in and inLeft
        // past what it has consumed.
        char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()));
        size_t inLeft = bytes.size();
        char16_t buf[512];
        // Used-up input is not yet the end: a converter may hold back a character until it knows
        // what follows, and the flush call releases it.
        bool flushed = false;
        while (inLeft > 0 || !flushed) {
            char* outp = reinterpret_cast<char*>(buf);
            size_t outLeft = sizeof buf;
            size_t r;
            if (inLeft > 0) {
                r = iconv(cd.Get(), &in, &inLeft, &outp, &outLeft);
            } else {
                r = iconv(cd.Get(), nullptr, nullptr, &outp, &outLeft);
                // E2BIG means the flush needs another round with an empty buffer. Other errors
                // count as flushed, or the loop would not end.
                flushed = r != static_cast<size_t>(-1) || errno != E2BIG;
            }
            // Done before the error check, because iconv has written what precedes a bad byte.
            // With UTF-8 bytes 41 FF 42 the first round gives "A" and stops at FF with inLeft 2;
            // FF becomes U+FFFD, and the next round gives "B".
            out.append(buf, (sizeof buf - outLeft) / sizeof(char16_t));
            if (r == static_cast<size_t>(-1) && inLeft > 0 && errno != E2BIG) {
                // EILSEQ, or EINVAL for a sequence cut short by the end: one replacement per byte.
                out += Replacement;
                ++in;
                --inLeft;
                // Reading resumes in the initial state, so after a bad byte a shift sequence seen
                // earlier no longer applies.
                iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
            }
        }
    }

    // Runs like Decode but stops at the first error instead of replacing it, so out receives just
    // the characters before that point.
    size_t DecodeWhole(std::span<const uint8_t> bytes, std::u16string& out) override {
        TIconv& cd = Decoder();
        if (!cd.Valid()) return 0;
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
        char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()));
        size_t inLeft = bytes.size();
        char16_t buf[512];
        for (;;) {
            char* outp = reinterpret_cast<char*>(buf);
            size_t outLeft = sizeof buf;
            // Taken before the call, because the call itself may bring inLeft to 0. That round
            // must still be followed by a flush round, not end the loop.
            const bool flushing = inLeft == 0;
            const size_t r = flushing ? iconv(cd.Get(), nullptr, nullptr, &outp, &outLeft)
                                      : iconv(cd.Get(), &in, &inLeft, &outp, &outLeft);
            out.append(buf, (sizeof buf - outLeft) / sizeof(char16_t));
            if (r == static_cast<size_t>(-1) && errno == E2BIG) continue;
            // EILSEQ, or EINVAL for a sequence the end cuts short: the bytes from there do not decode.
            if (r == static_cast<size_t>(-1) || flushing) break;
        }
        // iconv leaves inLeft at the start of the failing sequence. For UTF-8 bytes 41 C3 the C3
        // lacks its second byte, inLeft stays 1, and the result is 2 - 1 = 1.
        return bytes.size() - inLeft;
    }

    // Mirrors Decode with the directions swapped. If the encoder cannot be opened, nothing is
    // appended.
    void Encode(std::u16string_view text, std::vector<uint8_t>& out) override {
        TIconv& cd = Encoder();
        if (!cd.Valid()) return;
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
        // iconv counts bytes, not UTF-16 units: three units are 6.
        size_t inLeft = text.size() * sizeof(char16_t);
        char buf[1024];
        bool flushed = false;
        while (inLeft > 0 || !flushed) {
            char* outp = buf;
            size_t outLeft = sizeof buf;
            size_t r;
            if (inLeft > 0) {
                r = iconv(cd.Get(), &in, &inLeft, &outp, &outLeft);
            } else {
                // Stateful encodings return to their initial shift state here.
                r = iconv(cd.Get(), nullptr, nullptr, &outp, &outLeft);
                // As in Decode, a full buffer during the flush asks for another round.
                flushed = r != static_cast<size_t>(-1) || errno != E2BIG;
            }
            out.insert(out.end(), buf, buf + (sizeof buf - outLeft));
            // E2BIG is left out because nothing is wrong with the character then; the next round
            // continues at the same place with an empty buffer.
            if (r == static_cast<size_t>(-1) && inLeft > 0 && errno != E2BIG) {
                // A character the code page cannot hold (a surrogate pair counts as one).
                size_t skip = sizeof(char16_t);
                if (inLeft >= 4) {
                    char16_t c;
                    // in is a byte pointer, and copying avoids reading it through a pointer of
                    // another type.
                    std::memcpy(&c, in, sizeof c);
                    // Steps over both halves. If just the first were skipped, the second would
                    // fail in its turn, and U+1F600 (D83D DE00) would give two question marks
                    // instead of one.
                    if (c >= 0xD800 && c <= 0xDBFF) skip = 4;
                }
                // inLeft is unsigned and would wrap if more were taken off than is left.
                skip = std::min(skip, inLeft);
                out.push_back('?');
                in += skip;
                inLeft -= skip;
            }
        }
    }

private:
    // Opened on first use, so a backend that just decodes does not open an encoder. A failed open
    // is kept as well and not tried again.
    TIconv& Decoder() {
        // The byte order is spelled out because plain "UTF-16" makes iconv deal in byte order
        // marks. Low byte first lets a char16_t buffer on a little-endian machine be passed as it
        // is.
        if (!FDecoder) FDecoder = std::make_unique<TIconv>("UTF-16LE", FName.c_str());
        return *FDecoder;
    }
    TIconv& Encoder() {
        if (!FEncoder) FEncoder = std::make_unique<TIconv>(FName.c_str(), "UTF-16LE");
        return *FEncoder;
    }
    std::string FName;
    std::unique_ptr<TIconv> FDecoder, FEncoder;
};

// One ICU converter serves both directions. Each direction has its own state, hence the separate
// resets for decoding and encoding.
class TIcuBackend : public TEncoding::TBackend {
public:
    explicit TIcuBackend(const char* name) {
        UErrorCode status = U_ZERO_ERROR;
        FConv = ucnv_open(name, &status);
        if (U_FAILURE(status) && FConv) {
            ucnv_close(FConv);
            FConv = nullptr;
        }
        if (FConv) {
            status = U_ZERO_ERROR;
            // Sets the substitute for characters the page cannot hold, so that the result
            // resembles the '?' of the iconv and table paths and not the converter's own default.
            ucnv_setSubstChars(FConv, "?", 1, &status);
        }
    }
    ~TIcuBackend() override {
        if (FConv) ucnv_close(FConv);
    }
    bool Valid() const { return FConv != nullptr; }
    // Makes undefined bytes fail instead of turning into a substitute (for building tables).
    void StopOnUndefined() {
        // Needs an open converter; OpenBackend checks Valid first. The setting stays for the life
        // of the object.
        UErrorCode status = U_ZERO_ERROR;
        ucnv_setToUCallBack(FConv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }

    void Decode(std::span<const uint8_t> bytes, std::u16string& out) override {
        if (!FConv || bytes.empty()) return;
        ucnv_resetToUnicode(FConv);
        const char* src = reinterpret_cast<const char*>(bytes.data());
        const char* srcEnd = src + bytes.size();
        UChar buf[512];
        for (;;) {
            UChar* target = buf;
            const char* before = src;
            UErrorCode status = U_ZERO_ERROR;
            // The true argument says that no more input follows, so a sequence cut short by the
            // end is handled now and not kept for a later call.
            ucnv_toUnicode(FConv, &target, buf + std::size(buf), &src, srcEnd, nullptr, true, &status);
            out.append(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(target - buf));
            // ICU keeps the output that did not fit and has moved src on, so the next round just
            // continues. A reset here would lose those characters.
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_FAILURE(status)) {
                // Only with StopOnUndefined: the offending bytes become one replacement.
                out += Replacement;
                // Clears the error state so that decoding can go on behind the offending bytes,
                // which src has passed already.
                ucnv_resetToUnicode(FConv);
                // Stops at the end of the input, and also when the call consumed nothing, which
                // would otherwise repeat forever.
                if (src >= srcEnd || src == before) break;
                continue;
            }
            break;
        }
    }

    size_t DecodeWhole(std::span<const uint8_t> bytes, std::u16string& out) override {
        if (!FConv || bytes.empty()) return 0;
        UErrorCode status = U_ZERO_ERROR;
        UConverterToUCallback oldAction = nullptr;
        const void* oldContext = nullptr;
        // The default callback would put a substitute for a bad byte and carry on, hiding where
        // the first one stands. The previous callback is saved so that it can be put back below.
        ucnv_setToUCallBack(FConv, UCNV_TO_U_CALLBACK_STOP, nullptr, &oldAction, &oldContext, &status);
        ucnv_resetToUnicode(FConv);
        const char* begin = reinterpret_cast<const char*>(bytes.data());
        const char* src = begin;
        const char* srcEnd = src + bytes.size();
        // Holds unless an error lowers it: without one, the whole input was decoded.
        size_t decoded = bytes.size();
        UChar buf[512];
        for (;;) {
            UChar* target = buf;
            status = U_ZERO_ERROR;
            ucnv_toUnicode(FConv, &target, buf + std::size(buf), &src, srcEnd, nullptr, true, &status);
            out.append(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(target - buf));
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_FAILURE(status)) {
                // The converter has read the offending bytes already: they stand before src.
                char invalid[32];
                // Goes in as the size of the buffer and comes back as the number of offending
                // bytes.
                int8_t length = sizeof invalid;
                UErrorCode ignored = U_ZERO_ERROR;
                ucnv_getInvalidChars(FConv, invalid, &length, &ignored);
                const size_t read = static_cast<size_t>(src - begin);
                // If the third byte is bad, src stands 3 bytes in and length is 1, so 3 - 1 = 2
                // bytes decoded. The min keeps the unsigned subtraction from wrapping.
                decoded = U_SUCCESS(ignored) ? read - std::min(read, static_cast<size_t>(length)) : read;
            }
            break;
        }
        status = U_ZERO_ERROR;
        // Without this, a later Decode on the same object would stop at bad bytes where it should
        // follow the callback set before.
        ucnv_setToUCallBack(FConv, oldAction, oldContext, nullptr, nullptr, &status);
        ucnv_resetToUnicode(FConv);
        return decoded;
    }

    void Encode(std::u16string_view text, std::vector<uint8_t>& out) override {
        if (!FConv || text.empty()) return;
        ucnv_resetFromUnicode(FConv);
        const UChar* src = reinterpret_cast<const UChar*>(text.data());
        const UChar* srcEnd = src + text.size();
        char buf[1024];
        for (;;) {
            char* target = buf;
            UErrorCode status = U_ZERO_ERROR;
            // Declares the text complete, so a high surrogate at its end is not held back to wait
            // for its other half.
            ucnv_fromUnicode(FConv, &target, buf + sizeof buf, &src, srcEnd, nullptr, true, &status);
            out.insert(out.end(), buf, target);
            // A full buffer is the one status that leads to another round; on any other error the
            // bytes written so far stay in out.
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            break;
        }
    }

private:
    UConverter* FConv = nullptr;
};

// The two directions of a single-byte code page as tables.
struct TSbcsTable {
    // An entry of Replacement means that the byte has no mapping to a single UTF-16 unit.
    std::array<char16_t, 256> ToUnicode{};
    std::array<uint8_t, 65536> FromUnicode{};
    // Needed because a 0 in FromUnicode may be either the real byte 0 or an entry that was not
    // filled. With one entry per UTF-16 unit in both arrays, a table takes about 128 KB, which is
    // why tables are shared.
    std::array<bool, 65536> Mapped{};
};

// Tries iconv first, then ICU, and gives null when neither opens. A number outside the table is
// tried under a made-up iconv name: 1125 becomes "CP1125".
std::unique_ptr<TEncoding::TBackend> OpenBackend(const TCodePageInfo* info, int codePage, bool forTable) {
    if (info == nullptr || info->IconvName != nullptr) {
        auto b = std::make_unique<TIconvBackend>(info ? info->IconvName : "CP" + std::to_string(codePage));
        if (b->CanDecode()) return b;
    }
    if (info != nullptr && info->IcuName != nullptr) {
        auto b = std::make_unique<TIcuBackend>(info->IcuName);
        if (b->Valid()) {
            // A substitute character would look like a real mapping in the table, so an undefined
            // byte has to fail and come out as U+FFFD.
            if (forTable) b->StopOnUndefined();
            return b;
        }
    }
    return nullptr;
}

// Decodes each of the 256 bytes on its own and then inverts the result. info must not be null; a
// null result means that no converter opened.
std::shared_ptr<const TSbcsTable> BuildTable(const TCodePageInfo* info) {
    auto backend = OpenBackend(info, info->CodePage, true);
    if (!backend) return nullptr;
    auto table = std::make_shared<TSbcsTable>();
    std::u16string one;
    for (int b = 0; b < 256; ++b) {
        one.clear();
        const uint8_t byte = static_cast<uint8_t>(b);
        backend->Decode(std::span<const uint8_t>(&byte, 1), one);
        // A byte that gives no character or more than one UTF-16 unit does not fit the table and
        // counts as undefined.
        table->ToUnicode[b] = one.size() == 1 ? one[0] : Replacement;
    }
    // The lowest byte wins where two bytes decode to the same character.
    for (int b = 255; b >= 0; --b) {
        const char16_t c = table->ToUnicode[b];
        // Leaving these out keeps U+FFFD unmapped, so it encodes as '?' and not as some undefined
        // byte.
        if (c == Replacement) continue;
        // Counting down makes later writes come from lower bytes: if 0x41 and 0xC1 both gave "A",
        // 0xC1 is stored first and 0x41 then replaces it.
        table->FromUnicode[c] = static_cast<uint8_t>(b);
        table->Mapped[c] = true;
    }
    return table;
}

// Tables are built once per code page and shared; they never change afterwards.
std::shared_ptr<const TSbcsTable> SbcsTable(const TCodePageInfo* info) {
    static std::mutex lock;
    static std::map<int, std::shared_ptr<const TSbcsTable>> tables;
    // Held during the build too, so two threads asking for the same new page do not both build it;
    // requests for other pages wait meanwhile.
    std::lock_guard<std::mutex> guard(lock);
    auto it = tables.find(info->CodePage);
    if (it != tables.end()) return it->second;
    auto table = BuildTable(info);
    // A null result is stored as well, so a page without a converter is not tried again on each
    // request.
    tables.emplace(info->CodePage, table);
    return table;
}

void SbcsDecode(const TSbcsTable& t, std::span<const uint8_t> bytes, std::u16string& out) {
    const size_t base = out.size();
    // One byte gives exactly one UTF-16 unit, so the final size is known and the loop needs no
    // checks. The pointer is taken afterwards because resizing may move the text.
    out.resize(base + bytes.size());
    char16_t* p = out.data() + base;
    for (uint8_t b : bytes) *p++ = t.ToUnicode[b];
}

// Up to the first byte the page leaves undefined.
size_t SbcsDecodeWhole(const TSbcsTable& t, std::span<const uint8_t> bytes, std::u16string& out) {
    size_t n = 0;
    while (n < bytes.size() && t.ToUnicode[bytes[n]] != Replacement) ++n;
    // The scan comes first, so the undefined byte leaves no trace in out: if the second of three
    // bytes is undefined, n is 1 and one character is added.
    SbcsDecode(t, bytes.first(n), out);
    return n;
}

void SbcsEncode(const TSbcsTable& t, std::u16string_view text, std::vector<uint8_t>& out) {
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A char16_t cannot exceed 65535, so it is always a valid index here.
        if (t.Mapped[c]) {
            out.push_back(t.FromUnicode[c]);
            continue;
        }
        out.push_back('?');
        // A table entry covers one UTF-16 unit, so no pair can be mapped. Skipping the low half
        // makes a pair one '?'; a lone surrogate gets one of its own.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;
    }
}

// Gives a shared table the backend interface. It holds no conversion state, so nothing needs
// resetting between calls.
class TSbcsBackend : public TEncoding::TBackend {
public:
    explicit TSbcsBackend(std::shared_ptr<const TSbcsTable> table) : FTable(std::move(table)) {}
    void Decode(std::span<const uint8_t> bytes, std::u16string& out) override { SbcsDecode(*FTable, bytes, out); }
    size_t DecodeWhole(std::span<const uint8_t> bytes, std::u16string& out) override {
        return SbcsDecodeWhole(*FTable, bytes, out);
    }
    void Encode(std::u16string_view text, std::vector<uint8_t>& out) override { SbcsEncode(*FTable, text, out); }

private:
    std::shared_ptr<const TSbcsTable> FTable;
};

std::shared_ptr<const TSbcsTable> AnsiTable() {
    // SbcsTable reads info without a check, so the ANSI code page must have a row in
    // CodePageTable. Keeping the pointer here spares later calls the lock and the search.
    static const std::shared_ptr<const TSbcsTable> table = SbcsTable(FindInfo(TCodePages::AnsiCodePage));
    return table;
}

} // namespace

// ---- TEncoding ----

TEncoding::TEncoding(int codePage, std::unique_ptr<TBackend> backend, bool native)
    : FCodePage(codePage), FNative(native), FBackend(std::move(backend)) {}

// Defined here because destroying the backend needs the complete TBackend type, which this source
// file supplies.
TEncoding::~TEncoding() = default;

// Gives an encoding even for a page that cannot be served. For 10004, which has no converter, the
// result keeps the number 10004, converts with the ANSI table and answers false to IsNative.
std::unique_ptr<TEncoding> TEncoding::Create(int codePage) {
    const TCodePageInfo* info = FindInfo(codePage);
    std::unique_ptr<TBackend> backend;
    if (info != nullptr && info->SingleByte) {
        if (auto table = SbcsTable(info)) backend = std::make_unique<TSbcsBackend>(std::move(table));
    } else {
        backend = OpenBackend(info, codePage, false);
    }
    // Must be read before the fallback is put in, or every page would count as native.
    const bool native = backend != nullptr;
    if (!backend) backend = std::make_unique<TSbcsBackend>(AnsiTable());
    return std::unique_ptr<TEncoding>(new TEncoding(codePage, std::move(backend), native));
}

std::u16string TEncoding::WebName() const { return TCodePages::WebName(FCodePage); }

// Although const, this drives the backend's converter, whose state changes with each call. An
// encoding with a live converter must therefore not be used by two threads at once.
std::u16string TEncoding::GetString(std::span<const uint8_t> bytes) const {
    std::u16string out;
    AppendString(bytes, out);
    return out;
}

void TEncoding::AppendString(std::span<const uint8_t> bytes, std::u16string& out) const {
    // An empty span may carry a null data pointer, so it is not passed on to the converter.
    if (!bytes.empty()) FBackend->Decode(bytes, out);
}

// A result below bytes.size() is the offset of the first byte that did not decode; out then holds
// the text before it.
size_t TEncoding::AppendWholeString(std::span<const uint8_t> bytes, std::u16string& out) const {
    return bytes.empty() ? 0 : FBackend->DecodeWhole(bytes, out);
}

std::vector<uint8_t> TEncoding::GetBytes(std::u16string_view text) const {
    std::vector<uint8_t> out;
    if (!text.empty()) FBackend->Encode(text, out);
    return out;
}

// Decodes everything first and then copies what fits. The result counts UTF-16 units, no
// terminator is written, and a cut at capacity can fall between the halves of a surrogate pair.
size_t TEncoding::GetChars(std::span<const uint8_t> bytes, char16_t* chars, size_t capacity) const {
    const std::u16string s = GetString(bytes);
    const size_t n = std::min(s.size(), capacity);
    std::copy_n(s.data(), n, chars);
    return n;
}

// The byte order mark U+FEFF as each Unicode page writes it; GetBytes does not add it. The mark of
// 12000 begins with the two bytes of 1200, so code that detects marks must test the longer one
// first.
std::vector<uint8_t> TEncoding::GetPreamble() const {
    switch (FCodePage) {
    case 65001: return {0xEF, 0xBB, 0xBF};
    case 1200: return {0xFF, 0xFE};
    case 1201: return {0xFE, 0xFF};
    case 12000: return {0xFF, 0xFE, 0, 0};
    case 12001: return {0, 0, 0xFE, 0xFF};
    default: return {};
    }
}

// Sets up the converter directly and declares it native, without the check in Create that it
// opens.
TUnicodeEncodingNoBom::TUnicodeEncodingNoBom()
    : TEncoding(1200, std::make_unique<TIconvBackend>("UTF-16LE"), true) {}

// ---- TCodePages ----

bool TCodePages::IsSupported(int codePage) { return TEncoding::Create(codePage)->IsNative(); }

std::u16string TCodePages::Decode(int codePage, std::span<const uint8_t> bytes) {
    const TCodePageInfo* info = FindInfo(codePage);
    if (info != nullptr && info->SingleByte) {
        // Saves building a TEncoding when a table exists. Without one, Create below ends up with
        // the ANSI table.
        if (auto table = SbcsTable(info)) {
            std::u16string out;
            SbcsDecode(*table, bytes, out);
            return out;
        }
    }
    return TEncoding::Create(codePage)->GetString(bytes);
}

size_t TCodePages::DecodeWhole(int codePage, std::span<const uint8_t> bytes, std::u16string& out) {
    const TCodePageInfo* info = FindInfo(codePage);
    if (info != nullptr && info->SingleByte) {
        if (auto table = SbcsTable(info)) return SbcsDecodeWhole(*table, bytes, out);
    }
    return TEncoding::Create(codePage)->AppendWholeString(bytes, out);
}

std::string TCodePages::Encode(int codePage, std::u16string_view text) {
    // Builds a new encoding on each call, and for a multi-byte page that opens a converter, so
    // code with many texts to encode does better to keep one TEncoding.
    const std::vector<uint8_t> bytes = TEncoding::Create(codePage)->GetBytes(text);
    return std::string(bytes.begin(), bytes.end());
}

std::u16string TCodePages::WebName(int codePage) {
    const TCodePageInfo* info = FindInfo(codePage);
    return info ? info->WebName : u"";
}

namespace {

// Names in common use that are not the web name of their code page.
constexpr struct {
    const char16_t* Name;
    int CodePage;
} CodePageAliases[] = {
    {u"utf8", 65001},        {u"unicode", 1200},    {u"utf-16le", 1200},    {u"ucs-2", 1200},
    {u"unicodefffe", 1201},  {u"utf-32le", 12000},  {u"ascii", 20127},      {u"latin1", 28591},
    {u"iso-latin-1", 28591}, {u"cp1252", 1252},     {u"shift-jis", 932},    {u"sjis", 932},
};

} // namespace

// Gives 0 for a name that is unknown or whose page has no converter. The first match in table
// order wins, so a web name used twice means the lower number: "iso-2022-jp" gives 50220, not
// 50222, and "euc-jp" gives 20932, not 51932.
int TCodePages::CodePageOfName(std::u16string_view name) {
    int found = 0;
    for (const TCodePageInfo& info : CodePageTable)
        if (AsciiEqualsIgnoreCase(name, info.WebName)) {
            found = info.CodePage;
            break;
        }
    // 0 can stand for "not found" because no row or alias has that number. Aliases come second, so
    // they cannot override a web name.
    if (found == 0)
        for (const auto& alias : CodePageAliases)
            if (AsciiEqualsIgnoreCase(name, alias.Name)) {
                found = alias.CodePage;
                break;
            }
    // A name may be known and still be of no use: "x-mac-arabic" finds 10004, which would be
    // decoded as ANSI, so the result is 0.
    return found != 0 && IsSupported(found) ? found : 0;
}

} // namespace tabulo
