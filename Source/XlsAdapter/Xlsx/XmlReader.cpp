#include "Source/XlsAdapter/Xlsx/XmlReader.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/Core/Values/HtmlElements.h"
#include "Source/XlsAdapter/Xlsx/NameTable.h"

namespace tabulo {

namespace {

constexpr size_t InitialBuffer = 64 * 1024;
// A document that needs a second block is read on in blocks of this size: a stream that inflates
// into them takes fewer, longer steps (an inflater copies its 32 KiB window aside after each step,
// and decodes the start of the next one aside too), and they still fit the core's second-level
// cache beside the inflater's own state.
constexpr size_t LargeBuffer = 256 * 1024;

struct TCharClass {
    bool NameEnd[256] = {};
    bool Ws[256] = {};
    bool TextSpecial[256] = {};   // needs attention while decoding element text
    bool ValueSpecial[256] = {};  // needs attention while decoding an attribute value
    // What a name may start with: a letter, "_", ":", or the first byte of a UTF-8 sequence (the
    // characters beyond ASCII are not told apart).
    bool NameStart[256] = {};
    // What may follow an attribute's value in a start tag.
    bool AfterValue[256] = {};
    constexpr TCharClass() {
        for (int c = 0; c < 256; ++c)
            NameStart[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
                           (c >= 0xC2 && c <= 0xF4);
        for (unsigned char c : {'\t', '\n', '\r', ' ', '/', '>'}) AfterValue[c] = true;
        for (unsigned char c : {'\t', '\n', '\r', ' '}) {
            Ws[c] = true;
            NameEnd[c] = true;
        }
        // A "<" ends a name: one inside a start tag stands where an attribute or the tag's end
        // belongs, and breaks the document there rather than being read as part of a name.
        NameEnd[static_cast<unsigned char>('/')] = NameEnd[static_cast<unsigned char>('=')] =
            NameEnd[static_cast<unsigned char>('>')] = NameEnd[static_cast<unsigned char>('<')] = NameEnd[0] = true;
        TextSpecial[static_cast<unsigned char>('&')] = TextSpecial[static_cast<unsigned char>('_')] =
            TextSpecial[static_cast<unsigned char>('\r')] = true;
        // A "<" may not stand in an attribute value: decoding the value breaks the document there.
        ValueSpecial[static_cast<unsigned char>('&')] = ValueSpecial[static_cast<unsigned char>('_')] =
            ValueSpecial[static_cast<unsigned char>('<')] = true;
        // Attribute-value normalisation: each whitespace character written as such reads as a space.
        for (unsigned char c : {'\t', '\n', '\r'}) ValueSpecial[c] = true;
    }
};
constexpr TCharClass CC;

// A reference that names no character, or a "<" in an attribute value: the reader places the break at it.
struct TBadReference {
    const uint8_t* At;
};

inline void AppendCodeUnit(std::string& out, uint32_t cp) {
    // Code points of the surrogate range are written as three bytes like any other BMP code point,
    // so that unpaired halves survive the way back to UTF-16.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

inline int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void ThrowNotInteger(std::string_view text) {
    throw EConvertError(u"'" + FromUtf8(text) + u"' is not a valid integer value");
}

// "&...;" at p (p < e): appends the character and returns the position after the semicolon.
const uint8_t* DecodeReference(const uint8_t* p, const uint8_t* e, std::string& out) {
    const uint8_t* semi = nullptr;
    for (const uint8_t* q = p + 1; q < e && q <= p + 12; ++q)
        if (*q == ';') {
            semi = q;
            break;
        }
    if (!semi) throw TBadReference{p};
    const std::string_view body(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(semi - p - 1));
    if (!body.empty() && body[0] == '#') {
        const bool hex = body.size() > 1 && body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) ThrowNotInteger(body);
        uint32_t cp = 0;
        for (char ch : digits) {
            const int v = hex ? HexValue(static_cast<uint8_t>(ch)) : (ch >= '0' && ch <= '9' ? ch - '0' : -1);
            if (v < 0) ThrowNotInteger(body);
            cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            if (cp > 0x10FFFF) ThrowNotInteger(body);
        }
        AppendCodeUnit(out, cp);
    } else if (body == "amp") {
        out.push_back('&');
    } else if (body == "lt") {
        out.push_back('<');
    } else if (body == "gt") {
        out.push_back('>');
    } else if (body == "quot") {
        out.push_back('"');
    } else if (body == "apos") {
        out.push_back('\'');
    } else {
        throw TBadReference{p};
    }
    return semi + 1;
}

// "_x" at p: the escape's character, or the literal characters taken when it is no escape.
const uint8_t* DecodeEscape(const uint8_t* p, const uint8_t* e, std::string& out) {
    const uint8_t* q = p + 2;
    uint32_t cp = 0;
    int n = 0;
    while (n < 4 && q < e) {
        const int v = HexValue(*q);
        if (v < 0) break;
        cp = cp * 16 + static_cast<uint32_t>(v);
        ++q;
        ++n;
    }
    if (n == 4 && q < e && *q == '_') {
        AppendCodeUnit(out, cp);
        return q + 1;
    }
    out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
    return q;
}

// Decodes references and escapes of a run that holds no "<"; lines (element text): CR LF and lone
// CR become LF; otherwise (an attribute value) CR LF, CR, LF and tab each become one space, while
// the characters references give stay as they are.
void DecodeRun(const uint8_t* p, const uint8_t* e, std::string& out, bool lines) {
    const bool* special = lines ? CC.TextSpecial : CC.ValueSpecial;
    while (p < e) {
        const uint8_t* q = p;
        while (q < e && !special[*q]) ++q;
        out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
        if (q >= e) break;
        switch (*q) {
        case '&': p = DecodeReference(q, e, out); break;
        case '_':
            if (q + 1 < e && q[1] == 'x') {
                p = DecodeEscape(q, e, out);
            } else {
                out.push_back('_');
                p = q + 1;
            }
            break;
        case '<': throw TBadReference{q};  // attribute values only: text never holds one
        default:  // CR, and in attribute values LF and tab
            out.push_back(lines ? '\n' : ' ');
            p = (*q == '\r' && q + 1 < e && q[1] == '\n') ? q + 2 : q + 1;
            break;
        }
    }
}

// The offset of the last colon of a name, -1 without one; names are short, a loop beats a call.
inline int32_t LastColon(const uint8_t* name, size_t n) {
    for (size_t i = n; i > 0; --i)
        if (name[i - 1] == ':') return static_cast<int32_t>(i - 1);
    return -1;
}

// Byte equality of the short names of tags and attributes, without a library call per name.
inline bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool EqualsUtf8Utf16(std::string_view a, std::u16string_view b) {
    const size_t n = a.size();
    size_t i = 0;
    for (; i < n && i < b.size(); ++i) {
        const auto c = static_cast<uint8_t>(a[i]);
        if (c >= 0x80) break;
        if (c != b[i]) return false;
    }
    if (i == n) return i == b.size();
    if (i == b.size() && static_cast<uint8_t>(a[i]) < 0x80) return false;
    std::u16string wide;
    AppendUtf8AsUtf16(wide, a.data(), a.size());
    return wide == b;
}

std::u16string Widen(std::string_view s) {
    std::u16string out;
    AppendUtf8AsUtf16(out, s.data(), s.size());
    return out;
}

const std::u16string EmptyUri;

} // namespace

std::u16string EscapeXmlAttributeValue(std::u16string_view value) {
    auto isEscapeAt = [&](size_t i) {
        if (i + 7 > value.size() || value[i] != u'_' || value[i + 1] != u'x' || value[i + 6] != u'_') return false;
        for (size_t k = 2; k < 6; ++k)
            if (value[k + i] > 0x7F || HexValue(static_cast<uint8_t>(value[k + i])) < 0) return false;
        return true;
    };
    std::u16string out;
    out.reserve(value.size());
    static const char16_t* Hex = u"0123456789ABCDEF";
    auto escape = [&](char16_t c) {
        out += u"_x";
        for (int s = 12; s >= 0; s -= 4) out.push_back(Hex[(c >> s) & 0xF]);
        out.push_back(u'_');
    };
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        switch (c) {
        case u'"': out += u"&quot;"; break;
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'\n': out += u"&#xA;"; break;
        // A tab written as such would read back as a space.
        case u'\t': out += u"&#x9;"; break;
        case u' ': out.push_back(c); break;
        default:
            if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || (c == u'_' && isEscapeAt(i)))
                escape(c);
            else
                out.push_back(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// TNamespaceStack

TNamespaceStack::TNamespaceStack() {
    Declare("xml", u"xml");
    Declare("", u"");
}

void TNamespaceStack::ApplyPendingPop() {
    if (!FPendingPop) return;
    FPendingPop = false;
    --FDepth;
    bool removed = false;
    while (!FBindings.empty() && FBindings.back().Level > FDepth) {
        FByPrefix[FBindings.back().Prefix].pop_back();
        FBindings.pop_back();
        removed = true;
    }
    if (removed) FCacheValid = false;
}

void TNamespaceStack::Push() {
    ApplyPendingPop();
    ++FDepth;
}

void TNamespaceStack::MarkPop() {
    ApplyPendingPop();
    FPendingPop = true;
}

void TNamespaceStack::Declare(std::string_view prefix, std::u16string uri) {
    const uint8_t family = name_table::FamilyOfUri(uri);
    FBindings.push_back({FDepth, std::string(prefix), std::move(uri), family});
    FByPrefix[FBindings.back().Prefix].push_back(FBindings.size() - 1);
    // A new binding may shadow the cached one.
    FCacheValid = false;
}

const std::u16string* TNamespaceStack::Lookup(std::string_view prefix) {
    if (FCacheValid && FCachePrefix == prefix) return &FBindings[FCacheIndex].Uri;
    auto it = FByPrefix.find(std::string(prefix));
    if (it == FByPrefix.end() || it->second.empty()) return nullptr;
    FCachePrefix.assign(prefix);
    FCacheIndex = it->second.back();
    FCacheValid = true;
    return &FBindings[FCacheIndex].Uri;
}

// ---------------------------------------------------------------------------------------------
// TXmlReader: input

TXmlReader::TXmlReader(TStream& stream) : FStream(stream) {
    FCap = InitialBuffer;
    FBuf.reset(new uint8_t[FCap + 1]);
    FBuf[0] = 0;
}

TXmlReader::~TXmlReader() = default;

std::u16string TXmlNotWellFormed::Where() const {
    if (Document.empty()) return {};
    return u"the part " + Document + u" is not well-formed XML at line " + FromUtf8(std::to_string(Line)) +
           u", column " + FromUtf8(std::to_string(Column));
}

namespace {

// The fixed text stays as it is for a bare document, so that callers that know it still do.
std::u16string BreakMessage(std::u16string_view what, const TXmlNotWellFormed& where) {
    std::u16string text = where.Where();
    if (text.empty()) return std::u16string(what);
    text[0] = u'T';
    return std::u16string(what) + u" " + text + u".";
}

} // namespace

EXmlNotWellFormed::EXmlNotWellFormed(std::u16string_view what, std::u16string document, int64_t line, int64_t column)
    : Exception(BreakMessage(what, TXmlNotWellFormed(document, line, column))),
      TXmlNotWellFormed(std::move(document), line, column) {}

void TXmlReader::CountLinesTo(uint64_t offset) {
    if (offset <= FLinesCounted) return;
    const size_t from = static_cast<size_t>(FLinesCounted - FDiscarded);
    const size_t to = static_cast<size_t>(std::min<uint64_t>(offset - FDiscarded, FEnd));
    const uint8_t* b = FBuf.get();
    for (size_t at = from; at < to;) {
        const void* nl = std::memchr(b + at, '\n', to - at);
        if (!nl) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(nl) - b) + 1;
        ++FLines;
        FLineStart = FDiscarded + at;
    }
    FLinesCounted = std::max(FLinesCounted, FDiscarded + to);
}

void TXmlReader::LineColumnOf(uint64_t offset, int64_t& line, int64_t& column) {
    offset = std::min(std::max(offset, FLinesCounted), EndOffset());
    CountLinesTo(offset);
    line = FLines + 1;
    column = static_cast<int64_t>(offset - FLineStart) + 1;
}

uint64_t TXmlReader::TagOffsetOfText(const char* text) const {
    const auto* b = reinterpret_cast<const char*>(FBuf.get());
    if (!b || text < b || text >= b + FEnd) return NoOffset;
    return TagStartOf(OffsetOfHeld(text));
}

uint64_t TXmlReader::TagStartOf(uint64_t offset) const {
    if (offset == NoOffset || offset < FDiscarded || offset >= EndOffset()) return NoOffset;
    const auto* b = reinterpret_cast<const char*>(FBuf.get());
    size_t at = static_cast<size_t>(offset - FDiscarded);
    while (at > 0 && b[at] != '<') --at;
    return b[at] == '<' ? FDiscarded + at : NoOffset;
}

bool TXmlReader::PlaceOfOffset(uint64_t offset, int64_t& line, int64_t& column) {
    if (offset == NoOffset || offset < FDiscarded || offset > EndOffset()) return false;
    if (offset >= FLinesCounted) {
        LineColumnOf(offset, line, column);
        return true;
    }
    // Lines were counted past it already: counted back from there, within what the buffer holds.
    const auto* b = reinterpret_cast<const char*>(FBuf.get());
    const size_t at = static_cast<size_t>(offset - FDiscarded);
    const size_t counted = static_cast<size_t>(FLinesCounted - FDiscarded);
    int64_t back = 0;
    for (size_t i = at; i < counted && i < FEnd; ++i) back += b[i] == '\n';
    size_t start = at;
    while (start > 0 && b[start - 1] != '\n') --start;
    // A line that starts before the buffer's first byte has lost its beginning.
    if (back > 0 && start == 0 && FDiscarded > 0) return false;
    line = FLines + 1 - back;
    column = static_cast<int64_t>(back > 0 ? at - start : offset - FLineStart) + 1;
    return true;
}

void TXmlReader::NotWellFormedAt(uint64_t offset, std::u16string_view what) {
    int64_t line = 0, column = 0;
    LineColumnOf(offset, line, column);
    throw EXmlNotWellFormed(what, FDocument, line, column);
}

void TXmlReader::Notice(TNotice kind, uint64_t offset) {
    if (FDocument.empty() || (FNoticed & kind)) return;
    FNoticed |= kind;
    int64_t line = 0, column = 0;
    LineColumnOf(offset, line, column);
    const TXmlNotWellFormed where(FDocument, line, column);
    std::u16string message = where.Where();
    if (!message.empty()) message[0] = u'T';
    switch (kind) {
    case StrayLessThan: message += u": a \"<\" that starts no tag is read as text"; break;
    case UnknownEntity: message += u": a reference to no entity stands between elements; it is left out"; break;
    case AfterRoot: message += u": something other than comments follows the root element; it is left out"; break;
    case NoSpaceBetweenAttributes:
        message += u": an attribute follows another without white space between them; it is read with what "
                   u"stands before its name, and what it sets may be lost";
        break;
    case BadNameStart:
        message += u": a name starts with a character no name may start with; what it names may be lost";
        break;
    case InvalidUtf8:
        message += u": bytes that are not UTF-8 stand there; each reads as the replacement character U+FFFD";
        break;
    case AttributeWithoutValue:
        message += u": an attribute's name is not followed by \"=\" and a quoted value; the markup is kept as written";
        break;
    case TextBetweenElements:
        // Well-formed, but no element of the formats holds text beside its children.
        message = u"The part " + FDocument + u" holds text between elements at line " +
                  FromUtf8(std::to_string(line)) + u", column " + FromUtf8(std::to_string(column)) +
                  u", where only white space belongs; it is left out, with the element it may have been";
        break;
    }
    if (!FFileName.empty()) message += u" (" + FFileName + u")";
    message += u".";
    TabuloTrace::Report([&] {
        return std::make_unique<TXlsxPartNotWellFormedError>(std::move(message), FDocument, line, column, FFileName);
    });
}

void TXmlReader::CheckUtf8(size_t from, size_t to) {
    const uint8_t* p = FBuf.get() + from;
    const uint8_t* e = FBuf.get() + to;
    // Text is mostly ASCII: 32 bytes at a time until a byte with its high bit set.
    if (FUtf8CarryLength == 0) {
        while (e - p >= 32) {
            uint64_t w[4];
            std::memcpy(w, p, 32);
            if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
            p += 32;
        }
        while (p < e && *p < 0x80) ++p;
        if (p == e) return;
    }
    CheckUtf8Sequences(p, e);
}

void TXmlReader::CheckUtf8Sequences(const uint8_t* p, const uint8_t* e) {
    const auto length = [](uint8_t c) -> int { return c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0; };
    // What AppendUtf8AsUtf16 reads as one character; anything else it reads as U+FFFD.
    const auto valid = [](const uint8_t* s, int n) {
        for (int i = 1; i < n; ++i)
            if ((s[i] & 0xC0) != 0x80) return false;
        if (n == 3) {
            const uint32_t cp = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
            return cp >= 0x800;
        }
        if (n == 4) {
            const uint32_t cp = (s[0] & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
            return cp >= 0x10000 && cp <= 0x10FFFF;
        }
        return true;
    };
    const uint8_t* b = FBuf.get();
    if (FUtf8CarryLength) {
        const int n = length(FUtf8Carry[0]);
        while (FUtf8CarryLength < n && p < e) FUtf8Carry[FUtf8CarryLength++] = *p++;
        if (FUtf8CarryLength < n) return;
        FUtf8CarryLength = 0;
        if (!valid(FUtf8Carry, n)) {
            Notice(InvalidUtf8, FDiscarded + static_cast<uint64_t>(p - b));
            return;
        }
    }
    while (p < e) {
        if (*p < 0x80) {
            ++p;
            while (e - p >= 8) {
                uint64_t w;
                std::memcpy(&w, p, 8);
                if (w & 0x8080808080808080ULL) break;
                p += 8;
            }
            continue;
        }
        const int n = length(*p);
        if (n == 0) {
            Notice(InvalidUtf8, FDiscarded + static_cast<uint64_t>(p - b));
            return;
        }
        if (e - p < n) {
            // Cut by the block's end: the next block completes it. Where the input ends there,
            // nothing completes it.
            if (FSourceEnded && FPending.empty()) {
                Notice(InvalidUtf8, FDiscarded + static_cast<uint64_t>(p - b));
                return;
            }
            while (p < e) FUtf8Carry[FUtf8CarryLength++] = *p++;
            return;
        }
        if (!valid(p, n)) {
            Notice(InvalidUtf8, FDiscarded + static_cast<uint64_t>(p - b));
            return;
        }
        p += n;
    }
}

void TXmlReader::NoteTextReferences(size_t from, size_t to) {
    const uint8_t* b = FBuf.get();
    for (size_t at = from; at < to; ++at) {
        if (b[at] != '&') continue;
        std::string scratch;
        try {
            DecodeReference(b + at, b + to, scratch);
        } catch (...) {
            Notice(UnknownEntity, FDiscarded + at);
            return;
        }
    }
}

void TXmlReader::NoteTextBetweenAt(uint64_t offset) {
    if (!(FNoticed & TextBetweenElements))
        Notice(TextBetweenElements, offset);
    else if (FNameNotes && !FDocument.empty())
        FNameNotes->NameNote(IXmlNameNotes::MoreTextBetweenElements, {}, {}, offset);
}

bool TXmlReader::NoteTextBetween(size_t from, size_t to) {
    // After the first place told, each place is looked at still (as every gap is before it), so
    // that a second damage is counted apart from the first.
    if (FMixedContent || FSilenced || ((FNoticed & TextBetweenElements) && !FNameNotes)) return false;
    const uint8_t* b = FBuf.get();
    for (size_t at = from; at < to; ++at) {
        if (b[at] == '&') {
            // References between elements are told of as such (UnknownEntity).
            const void* semicolon = std::memchr(b + at, ';', to - at);
            if (semicolon) {
                at = static_cast<size_t>(static_cast<const uint8_t*>(semicolon) - b);
                continue;
            }
        }
        if (!CC.Ws[b[at]]) {
            NoteTextBetweenAt(FDiscarded + at);
            return true;
        }
    }
    return false;
}

void TXmlReader::PassRestAfterRoot() {
    for (;;) {
        while (FPos < FEnd && CC.Ws[FBuf[FPos]]) ++FPos;
        if (FPos >= FEnd) {
            if (!Refill(FEnd)) return;
            continue;
        }
        if (FBuf[FPos] == '<') {
            size_t pos = FPos, keep = FPos;
            if (Ensure(pos, keep, 2) && (FBuf[pos + 1] == '?' || FBuf[pos + 1] == '!')) {
                FPos = pos;
                try {
                    if (ParseTag(pos) == TParse::Skipped) continue;
                } catch (const EXmlNotWellFormed&) {
                }
            }
        }
        Notice(AfterRoot, FDiscarded + FPos);
        FPos = FEnd;
        return;
    }
}

uint64_t TXmlReader::TextBeforeTag(uint64_t from) const {
    if (FTagStart == NoTagYet || FTagStart < FDiscarded) return 0;
    const size_t end = static_cast<size_t>(std::min<uint64_t>(FTagStart - FDiscarded, FEnd));
    for (size_t at = static_cast<size_t>(std::max(from, FDiscarded) - FDiscarded); at < end; ++at)
        if (!CC.Ws[FBuf[at]]) return FDiscarded + at;
    return 0;
}

void TXmlReader::NoteTextAfterStartTag(uint64_t from) {
    if (FMixedContent || FSilenced || ((FNoticed & TextBetweenElements) && !FNameNotes) || FTagStart == NoTagYet ||
        FTagStart < FDiscarded)
        return;
    const size_t end = static_cast<size_t>(std::min<uint64_t>(FTagStart - FDiscarded, FEnd));
    for (size_t at = static_cast<size_t>(std::max(from, FDiscarded) - FDiscarded); at < end; ++at) {
        // A tag passed over (a comment, a branch of alternate content) ends the text looked at.
        if (FBuf[at] == '<') return;
        if (!CC.Ws[FBuf[at]]) {
            NoteTextBetweenAt(FDiscarded + at);
            return;
        }
    }
}

void TXmlReader::InvalidXml() { InvalidXmlAt(FPos); }
void TXmlReader::InvalidXmlAt(size_t pos) { NotWellFormedAt(FDiscarded + pos, u"Invalid XML file."); }
void TXmlReader::EndOfFile() { NotWellFormedAt(EndOffset(), u"Reached the end of the xml file."); }

void TXmlReader::DetectEncoding() {
    uint8_t head[3];
    size_t got = 0;
    while (got < 3) {
        const size_t n = FStream.Read(head + got, 3 - got);
        if (n == 0) break;
        got += n;
    }
    if (got == 0) {
        FSourceEnded = true;
        return;
    }
    if (got < 3) InvalidXml();
    size_t drop = 0;
    if (head[0] == 0x00) {
        FEncoding = 3;
    } else if (head[0] == 0x3C && head[1] == 0x00) {
        FEncoding = 2;
    } else if (head[0] == 0xEF) {
        drop = 3;  // a three-byte mark is assumed
    } else if (head[0] == 0xFE) {
        FEncoding = 3;
        drop = 2;
    } else if (head[0] == 0xFF) {
        FEncoding = 2;
        drop = 2;
    }
    FPending.assign(head + drop, head + 3);
}

size_t TXmlReader::ReadSource(uint8_t* dest, size_t capacity) {
    if (FEncoding == 1) {
        size_t n = 0;
        if (!FPending.empty()) {
            n = std::min(capacity, FPending.size());
            std::memcpy(dest, FPending.data(), n);
            FPending.erase(FPending.begin(), FPending.begin() + static_cast<ptrdiff_t>(n));
        }
        while (n < capacity && !FSourceEnded) {
            const size_t want = capacity - n;
            const size_t got = FStream.Read(dest + n, want);
            if (got == 0) {
                FSourceEnded = true;
                break;
            }
            n += got;
            // A short read may be a stream that stops before its damage (a zip entry that cannot
            // be inflated further): what it gave is parsed before the next read raises its error.
            if (n >= capacity / 2 || got < want) break;
        }
        return n;
    }
    // UTF-16: each code unit becomes at most three bytes of UTF-8, so no more than capacity / 3
    // units are taken, the bytes still pending from detection (up to three) among them.
    const size_t maxUnits = capacity / 3;
    size_t produced = 0;
    while (produced == 0) {
        FWide.resize(std::max(maxUnits * 2, FPending.size()));
        std::memcpy(FWide.data(), FPending.data(), FPending.size());
        size_t have = FPending.size();
        FPending.clear();
        while (have < FWide.size() && !FSourceEnded) {
            const size_t want = FWide.size() - have;
            const size_t got = FStream.Read(FWide.data() + have, want);
            if (got == 0) {
                FSourceEnded = true;
                break;
            }
            have += got;
            if (got < want && have > 1) break;  // as above: parse what came before a read that may raise
        }
        const size_t even = have & ~size_t(1);
        if (even < have) FPending.push_back(FWide[even]);
        if (even == 0) return 0;
        std::string chunk;
        chunk.reserve(even / 2 * 3);
        for (size_t i = 0; i < even; i += 2) {
            const uint32_t u = FEncoding == 2 ? (FWide[i] | FWide[i + 1] << 8) : (FWide[i] << 8 | FWide[i + 1]);
            if (u >= 0xD800 && u < 0xDC00 && i + 3 < even) {
                const uint32_t v = FEncoding == 2 ? (FWide[i + 2] | FWide[i + 3] << 8) : (FWide[i + 2] << 8 | FWide[i + 3]);
                if (v >= 0xDC00 && v < 0xE000) {
                    AppendCodeUnit(chunk, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            AppendCodeUnit(chunk, u);
        }
        std::memcpy(dest, chunk.data(), chunk.size());
        produced = chunk.size();
        if (FSourceEnded) break;
    }
    return produced;
}

bool TXmlReader::Refill(size_t keepFrom) {
    // A break is placed by line: the line feeds of what is dropped are counted first.
    CountLinesTo(FDiscarded + keepFrom);
    const size_t keep = FEnd - keepFrom;
    if (keep && keepFrom) std::memmove(FBuf.get(), FBuf.get() + keepFrom, keep);
    FDiscarded += keepFrom;
    FEnd = keep;
    FPos = FPos >= keepFrom ? FPos - keepFrom : 0;
    if (FName.data() >= reinterpret_cast<const char*>(FBuf.get()) &&
        FName.data() < reinterpret_cast<const char*>(FBuf.get() + FCap)) {
        FName = {};  // the current tag is given up once the reader moves on
        FColon = -1;
    }
    // The encoding is detected with the first read, not when the reader is made: the stream's
    // first bytes may fail (a part whose data cannot be inflated, or cut inside its first tag),
    // and that is a break of the document its reader tells with the document's name.
    if (!FDetected) [[unlikely]] {
        FDetected = true;
        DetectEncoding();
    }
    if (FSourceEnded && FPending.empty()) {
        FBuf[FEnd] = 0;
        return false;
    }
    size_t cap = FCap;
    if (cap - keep < cap / 4) cap *= 2;
    if (FRefilled) cap = std::max(cap, LargeBuffer);
    FRefilled = true;
    if (cap != FCap) {
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[cap + 1]);
        std::memcpy(bigger.get(), FBuf.get(), keep);
        FBuf = std::move(bigger);
        FCap = cap;
    }
    const size_t got = ReadSource(FBuf.get() + keep, FCap - keep);
    FEnd = keep + got;
    FBuf[FEnd] = 0;
    if (FEncoding == 1 && !(FNoticed & InvalidUtf8)) CheckUtf8(keep, FEnd);
    return got > 0;
}

bool TXmlReader::Ensure(size_t& pos, size_t& keep, size_t n) {
    while (FEnd - pos < n) {
        const size_t k = keep;
        const bool more = Refill(k);
        pos -= k;
        keep = 0;
        if (!more) return false;
    }
    return true;
}

size_t TXmlReader::FindSeq(size_t pos, size_t& keep, std::string_view seq) {
    for (;;) {
        const std::string_view hay(reinterpret_cast<const char*>(FBuf.get()), FEnd);
        const size_t at = hay.find(seq, pos);
        if (at != std::string_view::npos) return at;
        // Look again from where a partial match could begin.
        pos = FEnd >= seq.size() ? std::max(pos, FEnd - seq.size() + 1) : pos;
        const size_t k = keep;
        const bool more = Refill(k);
        pos -= k;
        keep = 0;
        if (!more) EndOfFile();
    }
}

// ---------------------------------------------------------------------------------------------
// TXmlReader: tags

TXmlReader::TParse TXmlReader::ParseTag(size_t start) {
    const uint8_t* b = FBuf.get();
    const uint8_t* e = b + FEnd;
    const uint8_t* p = b + start + 1;
    if (p >= e) return TParse::NeedMore;
    if (*p == '!' || *p == '?') {
        size_t keep = start;
        size_t at;
        if (*p == '?') {
            if (FTagStart == NoTagYet && FDiscarded + start == 0) [[unlikely]]
                at = ReadDeclaration(keep);
            else
                at = FindSeq(start + 2, keep, "?>") + 2;
        } else {
            size_t pos = start;
            if (!Ensure(pos, keep, 4)) EndOfFile();
            if (FBuf[pos + 2] == '-' && FBuf[pos + 3] == '-') {
                at = FindSeq(pos + 4, keep, "--");
                size_t gt = at + 2;
                if (!Ensure(gt, keep, 1)) EndOfFile();
                if (FBuf[gt] != '>') InvalidXml();
                at = gt + 1;
            } else {
                if (!Ensure(pos, keep, 9)) {
                    if (std::memcmp(FBuf.get() + pos + 2, "[CDATA[", FEnd - pos - 2) != 0) InvalidXml();
                    EndOfFile();
                }
                if (std::memcmp(FBuf.get() + pos + 2, "[CDATA[", 7) != 0) InvalidXml();
                at = FindSeq(pos + 9, keep, "]]>") + 3;
            }
        }
        FPos = at;
        return TParse::Skipped;
    }
    FIsEnd = *p == '/';
    if (FIsEnd) ++p;
    const uint8_t* nameStart = p;
    for (;;) {
        while (!CC.NameEnd[*p]) ++p;
        if (*p == 0 && p < e) {
            ++p;
            continue;
        }
        break;
    }
    if (p >= e) return TParse::NeedMore;
    const uint8_t* nameEnd = p;
    if (nameEnd == nameStart || *nameStart == '<') [[unlikely]] {
        // A "<" followed by no name starts no tag: it stands as text, and the tag after it reads.
        Notice(StrayLessThan, FDiscarded + start);
        FIsEnd = false;
        FPos = start + 1;
        return TParse::Skipped;
    }
    if (!CC.NameStart[*nameStart]) [[unlikely]]
        Notice(BadNameStart, FDiscarded + static_cast<uint64_t>(nameStart - b));
    FAtts.clear();
    for (;;) {
        while (CC.Ws[*p]) ++p;
        if (p >= e) return TParse::NeedMore;
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            if (p + 1 >= e) return TParse::NeedMore;
            if (p[1] != '>') InvalidXmlAt(static_cast<size_t>(p - b));
            FIsEmpty = true;
            p += 2;
            break;
        }
        const uint8_t* an = p;
        for (;;) {
            while (!CC.NameEnd[*p]) ++p;
            if (*p == 0 && p < e) {
                ++p;
                continue;
            }
            break;
        }
        if (p >= e) return TParse::NeedMore;
        if (!CC.NameStart[*an]) [[unlikely]]
            Notice(BadNameStart, FDiscarded + static_cast<uint64_t>(an - b));
        const uint8_t* anEnd = p;
        while (CC.Ws[*p]) ++p;
        if (p >= e) return TParse::NeedMore;
        if (*p != '=') InvalidXmlAt(static_cast<size_t>(p - b));
        ++p;
        while (CC.Ws[*p]) ++p;
        if (p >= e) return TParse::NeedMore;
        const uint8_t quote = *p;
        if (quote != '"' && quote != '\'') InvalidXmlAt(static_cast<size_t>(p - b));
        const uint8_t* v = ++p;
        const auto* close = static_cast<const uint8_t*>(std::memchr(v, quote, static_cast<size_t>(e - v)));
        if (!close) return TParse::NeedMore;
        FAtts.push_back(RawAttribute(an, anEnd, v, close));
        p = close + 1;
        if (p < e && !CC.AfterValue[*p]) [[unlikely]]
            Notice(NoSpaceBetweenAttributes, FDiscarded + static_cast<uint64_t>(p - b));
    }
    FName = std::string_view(reinterpret_cast<const char*>(nameStart), static_cast<size_t>(nameEnd - nameStart));
    FColon = LastColon(nameStart, FName.size());
    FPos = static_cast<size_t>(p - b);
    return TParse::Tag;
}

size_t TXmlReader::ReadDeclaration(size_t& keep) {
    size_t pos = keep;
    if (!Ensure(pos, keep, 6) || std::memcmp(FBuf.get() + pos, "<?xml", 5) != 0 || !CC.Ws[FBuf[pos + 5]])
        return FindSeq(pos + 2, keep, "?>") + 2;
    // The declaration holds pseudo-attributes alone, and no value of theirs a ">": its first ">"
    // ends it. Ending it there, a "?" lost or changed is told where it stands rather than taking the
    // part up to some later "?>" (or its end).
    const size_t gt = FindSeq(pos + 5, keep, ">");
    const uint8_t* b = FBuf.get();
    size_t i = keep + 5;
    for (;;) {
        while (i < gt && CC.Ws[b[i]]) ++i;
        if (b[i] == '?') {
            if (i + 1 == gt) return gt + 1;
            InvalidXmlAt(i + 1);
        }
        const size_t name = i;
        while (i < gt && !CC.NameEnd[b[i]] && b[i] != '?' && b[i] != '"' && b[i] != '\'') ++i;
        if (i == name) InvalidXmlAt(i);
        while (i < gt && CC.Ws[b[i]]) ++i;
        if (b[i] != '=') InvalidXmlAt(i);
        ++i;
        while (i < gt && CC.Ws[b[i]]) ++i;
        const uint8_t quote = b[i];
        if (quote != '"' && quote != '\'') InvalidXmlAt(i);
        const void* close = std::memchr(b + i + 1, quote, gt - i - 1);
        if (!close) InvalidXmlAt(gt);
        i = static_cast<size_t>(static_cast<const uint8_t*>(close) - b) + 1;
    }
}

TXmlReader::TRawAtt TXmlReader::RawAttribute(const uint8_t* name, const uint8_t* nameEnd, const uint8_t* value,
                                              const uint8_t* valueEnd) const {
    const uint8_t* b = FBuf.get();
    TRawAtt a;
    a.NameOff = static_cast<uint32_t>(name - b);
    a.NameLen = static_cast<uint32_t>(nameEnd - name);
    a.Colon = LastColon(name, a.NameLen);
    a.ValOff = static_cast<uint32_t>(value - b);
    a.ValLen = static_cast<uint32_t>(valueEnd - value);
    a.Plain = true;
    for (const uint8_t* q = value; q < valueEnd; ++q)
        if (CC.ValueSpecial[*q]) {
            a.Plain = false;
            break;
        }
    return a;
}

void TXmlReader::FinishTag() {
    size_t total = 0;
    for (const auto& a : FAtts) total += a.ValLen;
    FAttArena16.reserve(total);
    FAttArena8.reserve(total);
    if (FIsEnd) {
        FNamespaces.MarkPop();
    } else {
        FNamespaces.Push();
        if (FNamespaces.Depth() > MaxDepth) InvalidXml();
        size_t kept = 0;
        for (size_t i = 0; i < FAtts.size(); ++i) {
            TRawAtt& a = FAtts[i];
            const std::string_view name = AttName(a);
            if (name == "xmlns") {
                FNamespaces.Declare("", std::u16string(AttValue16(a)));
                FDeclares = true;
            } else if (a.Colon == 5 && name.substr(0, 5) == "xmlns") {
                FNamespaces.Declare(AttLocal(a), std::u16string(AttValue16(a)));
                FDeclares = true;
            } else {
                FAtts[kept++] = a;
            }
        }
        FAtts.resize(kept);
        if (FIsEmpty) FNamespaces.MarkPop();
    }
    if (FAtts.size() > static_cast<size_t>(InlineAttributes)) {
        // Further attributes behave as a dictionary: a later one of the same local name replaces an
        // earlier one, and each is known by its namespace URI and local name.
        FHasOverflow = true;
        std::unordered_map<std::string_view, size_t> first;
        for (size_t i = InlineAttributes; i < FAtts.size(); ++i) {
            auto [it, added] = first.emplace(AttLocal(FAtts[i]), i);
            if (!added) {
                FAtts[it->second].Winner = static_cast<int32_t>(i);
                FAtts[i].Winner = -2;
            }
        }
        FVisible.clear();
        for (size_t i = 0; i < static_cast<size_t>(InlineAttributes); ++i) FVisible.push_back(static_cast<int32_t>(i));
        for (size_t i = InlineAttributes; i < FAtts.size(); ++i) {
            if (FAtts[i].Winner == -2) continue;
            const size_t w = FAtts[i].Winner >= 0 ? static_cast<size_t>(FAtts[i].Winner) : i;
            FAtts[i].OverflowUri = &ResolveUtf8(AttPrefix(FAtts[w]));
            FVisible.push_back(static_cast<int32_t>(w));
        }
    }
}

bool TXmlReader::Read() {
    // Text after an element's end lies between elements, where only whitespace belongs. Such text
    // is one place, told once, though a refill of the buffer splits it.
    bool between = FIsEnd || FIsEmpty;
    bool textTold = false;
    FIsEnd = FIsEmpty = false;
    FDeclares = false;
    FAtts.clear();
    FHasOverflow = false;
    FNames16 = 0;
    FAttArena16.clear();
    FAttArena8.clear();
    FName = {};
    FColon = -1;
    FAtTag = false;
    for (;;) {
        const uint8_t* b = FBuf.get();
        const void* lt = FPos < FEnd ? std::memchr(b + FPos, '<', FEnd - FPos) : nullptr;
        if (!lt) {
            if (between && FPos < FEnd) [[unlikely]] {
                if (std::memchr(b + FPos, '&', FEnd - FPos)) NoteTextReferences(FPos, FEnd);
                if (!textTold) textTold = NoteTextBetween(FPos, FEnd);
            }
            FPos = FEnd;
            if (!Refill(FEnd)) {
                // Checked only here, where the input runs out: a document whose root is still open
                // is cut off wherever that happens, right after a tag as much as inside one. A
                // named document (a part) that ends before any element (empty, or its declaration
                // alone) has lost all it held: a break too. A bare fragment may be empty.
                if (FNamespaces.OpenDepth() > 1 || (FTagStart == NoTagYet && !FDocument.empty())) EndOfFile();
                return false;
            }
            continue;
        }
        const size_t start = static_cast<size_t>(static_cast<const uint8_t*>(lt) - b);
        if (between && start != FPos) [[unlikely]] {
            if (std::memchr(b + FPos, '&', start - FPos)) NoteTextReferences(FPos, start);
            if (!textTold) NoteTextBetween(FPos, start);
        }
        FPos = start;
        const TParse r = ParseTag(start);
        if (r == TParse::Tag) {
            FTagStart = FDiscarded + start;
            // An end tag is matched before it closes anything: one that names no element open
            // closes none.
            const TEndTag match = FIsEnd && FNameNotes ? JudgeEndTag(FName, FTagStart) : TEndTag::Closes;
            if (match == TEndTag::Passed) [[unlikely]] {
                FIsEnd = false;
                FAtts.clear();
                FName = {};
                FColon = -1;
                FNames16 = 0;
                continue;
            }
            FinishTag();
            if (FNameNotes) {
                if (!FIsEnd)
                    CheckStartTag(FTagStart);
                else if (match == TEndTag::Reread) [[unlikely]]
                    FPos = start;
            }
            FAtTag = true;
            return true;
        }
        if (r == TParse::Skipped) continue;
        FIsEnd = FIsEmpty = false;
        const bool afterLt = start + 1 >= FEnd;
        if (!Refill(start)) {
            if (afterLt) EndOfFile();
            InvalidXml();
        }
    }
}

namespace {

// A name of up to eight bytes as one word (0 for a longer one, which no cache holds).
inline uint64_t PackedName(std::string_view name) {
    if (name.size() > 8) return 0;
    uint64_t x = 0;
    for (size_t i = 0; i < name.size(); ++i) x |= static_cast<uint64_t>(static_cast<uint8_t>(name[i])) << (8 * i);
    return x;
}

inline uint32_t CacheSlot(uint64_t name, int32_t key, uint32_t mask) {
    const uint64_t h = (name ^ static_cast<uint64_t>(static_cast<uint32_t>(key)) << 40) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 58) & mask;
}

} // namespace

uint32_t TXmlReader::RawNameHash(std::string_view name) {
    const uint64_t x = PackedName(name);
    if (x == 0) return name_table::HashName(name);
    return static_cast<uint32_t>((x * 0x9E3779B97F4A7C15ull) >> 32) ^ static_cast<uint32_t>(name.size());
}

bool TXmlReader::ElementAllowed(uint8_t family, const TOpenElement& parent, std::string_view local, int16_t& entry) {
    // Siblings of one name follow each other: the answer for a parent and a short name is kept.
    const int32_t key = parent.Family == family && parent.Entry >= 0 ? parent.Entry : -1 - family;
    const uint64_t packed = PackedName(local);
    TNameCacheSlot* slot = nullptr;
    if (packed != 0) {
        slot = &FElementCache[CacheSlot(packed, key, ElementCacheSize - 1)];
        if (slot->Name == packed && slot->Key == key) {
            entry = slot->Entry;
            return slot->Allowed;
        }
    }
    // A name is looked up among its parent's children where the table lists them, else among the
    // names its family defines (under an element of another namespace, or one the table has no
    // list of).
    const int32_t id = name_table::FindName(local);
    const bool allowed = key >= 0 ? name_table::AllowsChild(key, family, id) : name_table::DefinesElement(family, id);
    entry = static_cast<int16_t>(name_table::EntryOf(family, id));
    if (slot) *slot = TNameCacheSlot{packed, key, entry, allowed};
    return allowed;
}

bool TXmlReader::AttributeAllowed(uint8_t family, int16_t entry, std::string_view name) {
    const int32_t key = entry >= 0 ? entry : -1 - family;
    const uint64_t packed = PackedName(name);
    TNameCacheSlot* slot = nullptr;
    if (packed != 0) {
        slot = &FAttributeCache[CacheSlot(packed, key, AttributeCacheSize - 1)];
        if (slot->Name == packed && slot->Key == key) return slot->Allowed;
    }
    const int32_t id = name_table::FindName(name);
    const bool allowed =
        entry >= 0 ? name_table::AllowsAttribute(entry, family, id) : name_table::DefinesAttribute(family, id);
    if (slot) *slot = TNameCacheSlot{packed, key, -1, allowed};
    return allowed;
}

inline bool TXmlReader::Checks(uint8_t family, uint8_t what) const {
    return (name_table::FamilyChecks[family - 1] & what) && !((FIgnorable >> family) & 1);
}

void TXmlReader::NoteIgnorable(TRawAtt& a) {
    const std::string_view prefixes = AttValue8(a);
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t i = 0;
    while (i < prefixes.size()) {
        while (i < prefixes.size() && space(prefixes[i])) ++i;
        size_t end = i;
        while (end < prefixes.size() && !space(prefixes[end])) ++end;
        if (end > i) {
            const uint8_t family = FNamespaces.FamilyOf(prefixes.substr(i, end - i));
            if (family != 0) FIgnorable |= 1u << family;
        }
        i = end;
    }
}

void TXmlReader::CheckSiblingStartTag(uint64_t offset) {
    // The element before, of the same raw name at the same depth, was checked: its answer stands
    // for this one's name, and only the attributes are looked up.
    const size_t depth = static_cast<size_t>(FNamespaces.Depth());
    if (depth >= FOpen.size() || FOpen[depth].Family == 0) {
        CheckStartTag(offset);
        return;
    }
    const TOpenElement& self = FOpen[depth];
    const size_t n = FAtts.size();
    for (size_t i = 0; i < n; ++i) {
        const TRawAtt& a = FAtts[i];
        for (size_t j = 0; j < i; ++j)
            if (a.NameLen == FAtts[j].NameLen &&
                std::memcmp(FBuf.get() + a.NameOff, FBuf.get() + FAtts[j].NameOff, a.NameLen) == 0) [[unlikely]] {
                CheckStartTag(offset);
                return;
            }
        if (a.Colon >= 0 || (Checks(self.Family, 2) && !AttributeAllowed(self.Family, self.Entry, AttName(a))))
            [[unlikely]] {
            CheckStartTag(offset);
            return;
        }
    }
}

// The entry of an element inside one whose name is not allowed at its place: none, and its own
// names and its children's go unchecked.
static constexpr int16_t InsideUnknown = -2;

void TXmlReader::CheckStartTag(uint64_t offset) {
    // A tag outside every element (damaged bytes after the root's end, where the end tags read
    // closed more than was open) has no place to check.
    if (FNamespaces.Depth() <= 0) [[unlikely]]
        return;
    const size_t depth = static_cast<size_t>(FNamespaces.Depth());
    if (depth >= FOpen.size()) FOpen.resize(depth + 16);
    TOpenElement& self = FOpen[depth];
    self.NameHash = RawNameHash(FName) | 1;
    self.Entry = -1;
    self.Family = 0;
    self.Unknown = false;
    FOpenNames.resize(FOpen[depth - 1].NameEnd);
    FOpenNames.append(FName);
    self.NameEnd = static_cast<uint32_t>(FOpenNames.size());
    const size_t n = FAtts.size();
    for (size_t i = 1; i < n; ++i)
        for (size_t j = 0; j < i; ++j)
            if (FAtts[i].NameLen == FAtts[j].NameLen &&
                std::memcmp(FBuf.get() + FAtts[i].NameOff, FBuf.get() + FAtts[j].NameOff, FAtts[i].NameLen) == 0)
                [[unlikely]] {
                NoteDuplicateAttributes(offset);
                i = n;
                break;
            }
    // What an element of a name not allowed holds goes with it, unread: its names are no one's to
    // check, however deep (a second report would tell of names the table cannot place there).
    const TOpenElement& parent = FOpen[depth - 1];
    if (depth > 2 && (parent.Unknown || parent.Entry == InsideUnknown)) [[unlikely]] {
        self.Entry = InsideUnknown;
        return;
    }
    // An attribute whose prefix is bound to no namespace names nothing any reader knows.
    const auto unbound = [&](const TRawAtt& a) {
        const std::string_view prefix = AttPrefix(a);
        return a.Colon >= 0 && prefix != "xmlns" && !FNamespaces.Lookup(prefix);
    };
    const uint8_t family = FNamespaces.FamilyOf(PrefixUtf8());
    if (family == 0) {
        // A prefix bound to no namespace (a colon put into a name makes one of what stands before
        // it) names no element of any namespace: the element is one no reader can know.
        if (FColon >= 0 && depth > 2 && !FNamespaces.Lookup(PrefixUtf8())) {
            FNameNotes->NameNote(IXmlNameNotes::UnknownElement, FName, {}, offset);
            self.Unknown = true;
            return;
        }
        // An element of no namespace inside one of a family the table checks is none its schema
        // gives there (a damaged prefix, "<aXblip>"), unless its parent holds any content (an
        // extension's) or content of no namespace (a text box's HTML).
        if (FColon < 0 && depth > 2 && parent.Family != 0 && FNamespaces.Lookup({})->empty() &&
            !(parent.Entry >= 0 && name_table::AllowsAnyChild(parent.Entry))) [[unlikely]] {
            const std::string_view parentName = OpenName(depth - 1);
            const std::string_view parentLocal = parentName.substr(parentName.rfind(':') + 1);
            if (!name_table::HoldsLocalContent(parent.Family, parentLocal)) {
                FNameNotes->NameNote(IXmlNameNotes::UnknownElement, FName, {}, offset);
                self.Unknown = true;
                return;
            }
        }
        for (const TRawAtt& a : FAtts)
            if (unbound(a)) FNameNotes->NameNote(IXmlNameNotes::UnknownAttribute, AttName(a), FName, offset);
        return;
    }
    // The names of a namespace that markup compatibility lets a reader skip are left unchecked,
    // with the element's own attributes.
    if (!Checks(family, 1)) [[unlikely]] {
        for (size_t i = 0; i < n; ++i)
            if (FAtts[i].Colon >= 0 && FNamespaces.FamilyOf(AttPrefix(FAtts[i])) == name_table::MarkupCompatibilityFamily &&
                AttLocal(FAtts[i]) == "Ignorable")
                NoteIgnorable(FAtts[i]);
        return;
    }
    int16_t entry = -1;
    const bool allowed = ElementAllowed(family, FOpen[depth - 1], LocalNameUtf8(), entry);
    // A part's root is checked against what its relationship leads to expect, where the reader opens it.
    if (!allowed && depth > 2) [[unlikely]] {
        // Its children and attributes are of a name the reader does not know: they go with it.
        FNameNotes->NameNote(IXmlNameNotes::UnknownElement, FName, {}, offset);
        self.Unknown = true;
        return;
    }
    self.Family = family;
    self.Entry = entry;
    for (size_t i = 0; i < n; ++i) {
        const TRawAtt& a = FAtts[i];
        if (a.Colon >= 0) {
            // An attribute of a namespace of its own (a relationship id, a later version's addition
            // to an older element, markup compatibility's) is one its namespace defines anywhere.
            const uint8_t own = FNamespaces.FamilyOf(AttPrefix(a));
            if (own == name_table::MarkupCompatibilityFamily && AttLocal(a) == "Ignorable") [[unlikely]]
                NoteIgnorable(FAtts[i]);
            else if (own != 0 && Checks(own, 2) && !AttributeAllowed(own, -1, AttLocal(a))) [[unlikely]]
                FNameNotes->NameNote(IXmlNameNotes::UnknownAttribute, AttName(a), FName, offset);
            else if (own == 0 && unbound(a)) [[unlikely]]
                FNameNotes->NameNote(IXmlNameNotes::UnknownAttribute, AttName(a), FName, offset);
            continue;
        }
        if (!Checks(family, 2)) continue;
        if (!AttributeAllowed(family, entry, AttName(a))) [[unlikely]]
            FNameNotes->NameNote(IXmlNameNotes::UnknownAttribute, AttName(a), FName, offset);
    }
}

bool TXmlReader::ElementNameAllowed() const {
    const size_t depth = static_cast<size_t>(FNamespaces.Depth());
    return !FNameNotes || depth >= FOpen.size() || !FOpen[depth].Unknown;
}

bool TXmlReader::AttributeNameAllowed(std::string_view name) {
    const size_t depth = static_cast<size_t>(FNamespaces.Depth());
    if (!FNameNotes || depth >= FOpen.size() || FOpen[depth].Family == 0) return true;
    const TOpenElement& e = FOpen[depth];
    return !Checks(e.Family, 2) || AttributeAllowed(e.Family, e.Entry, name);
}

bool TXmlReader::NamesOpenAncestor(std::string_view name, size_t depth) const {
    const uint32_t hash = RawNameHash(name) | 1;
    for (size_t a = std::min(depth, FOpen.size()) - 1; a >= 2; --a)
        if (FOpen[a].NameHash == hash && OpenName(a) == name) return true;
    return false;
}

bool TXmlReader::DamagedNameOf(std::string_view name, std::string_view open) {
    if (open.size() < 2 || name.size() + 1 < open.size() || open.size() + 1 < name.size()) return false;
    const std::string_view shorter = name.size() <= open.size() ? name : open;
    const std::string_view longer = name.size() <= open.size() ? open : name;
    size_t i = 0;
    while (i < shorter.size() && shorter[i] == longer[i]) ++i;
    if (shorter.size() == longer.size()) return i == shorter.size() || shorter.substr(i + 1) == longer.substr(i + 1);
    return shorter.substr(i) == longer.substr(i + 1);
}

TXmlReader::TEndTag TXmlReader::RecoverEndTag(std::string_view name, uint64_t offset, size_t depth) {
    const bool ancestor = depth >= 2 && NamesOpenAncestor(name, depth);
    if (!ancestor && (depth < 2 || !DamagedNameOf(name, OpenName(depth)))) {
        FNameNotes->NameNote(IXmlNameNotes::StrayEndTag, name, depth >= 2 ? OpenName(depth) : std::string_view(),
                             offset);
        return TEndTag::Passed;
    }
    // A tag read again after closing an element inside the one it names was told the first time.
    if (offset != FRecoveredTag) {
        FRecoveredTag = offset;
        FNameNotes->NameNote(IXmlNameNotes::MismatchedEndTag, name, OpenName(depth), offset);
    }
    FNameStore.assign(OpenName(depth));
    FName = FNameStore;
    FColon = LastColon(reinterpret_cast<const uint8_t*>(FName.data()), FName.size());
    FNames16 = 0;
    return ancestor ? TEndTag::Reread : TEndTag::Closes;
}

void TXmlReader::NoteDuplicateAttributes(uint64_t offset) {
    for (size_t i = 1; i < FAtts.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (AttName(FAtts[i]) == AttName(FAtts[j])) {
                FNameNotes->NameNote(IXmlNameNotes::DuplicateAttribute, AttName(FAtts[i]), FName, offset);
                return;
            }
}

// ---------------------------------------------------------------------------------------------
// TXmlReader: names and attributes

namespace {

// The UTF-16 form of a name, converted into cache on the first ask for the tag (bit of current
// marks it done); utf8() gives the UTF-8 form.
template <class Utf8>
std::u16string_view Utf16Name(uint8_t& current, uint8_t bit, std::u16string& cache, Utf8 utf8) {
    if (!(current & bit)) {
        cache.clear();
        const std::string_view name = utf8();
        AppendUtf8AsUtf16(cache, name.data(), name.size());
        current |= bit;
    }
    return cache;
}

} // namespace

// Each form of the name is converted on its first use for the tag: most tags are asked for one.
std::u16string_view TXmlReader::RawName() {
    return Utf16Name(FNames16, 1, FRawName16, [&] { return std::string_view(FName); });
}

std::u16string_view TXmlReader::LocalName() {
    return Utf16Name(FNames16, 2, FLocal16, [&] { return LocalNameUtf8(); });
}

std::u16string_view TXmlReader::Prefix() {
    return Utf16Name(FNames16, 4, FPrefix16, [&] { return PrefixUtf8(); });
}

char16_t TXmlReader::NameChar() const {
    const std::string_view local = LocalNameUtf8();
    return local.size() == 1 && static_cast<uint8_t>(local[0]) < 0x80 ? static_cast<char16_t>(local[0]) : 0;
}

const std::u16string& TXmlReader::ResolveUtf8(std::string_view prefix) {
    if (prefix.empty()) return EmptyUri;
    const std::u16string* uri = FNamespaces.Lookup(prefix);
    if (!uri) NotWellFormedAt(FTagStart, u"Namespace not found.");
    return *uri;
}

const std::u16string& TXmlReader::ResolvePrefix(std::u16string_view prefix) {
    if (prefix.empty()) return EmptyUri;
    return ResolveUtf8(ToUtf8(prefix));
}

const std::u16string& TXmlReader::NamespaceURI() {
    const std::u16string* uri = FNamespaces.Lookup(PrefixUtf8());
    if (!uri) NotWellFormedAt(FTagStart, u"Namespace not found.");
    return *uri;
}

std::string_view TXmlReader::AttValue8(TRawAtt& a) {
    const char* raw = reinterpret_cast<const char*>(FBuf.get()) + a.ValOff;
    if (a.Plain) return std::string_view(raw, a.ValLen);
    if (a.Dec8Off < 0) {
        a.Dec8Off = static_cast<int32_t>(FAttArena8.size());
        const auto* p = reinterpret_cast<const uint8_t*>(raw);
        // The arena was reserved for every raw value of the tag and decoding never lengthens a
        // value, so earlier views stay valid.
        try {
            DecodeRun(p, p + a.ValLen, FAttArena8, false);
        } catch (const TBadReference&) {
            NotWellFormedAt(FTagStart, u"Invalid XML file.");
        }
        a.Dec8Len = static_cast<int32_t>(FAttArena8.size()) - a.Dec8Off;
    }
    return std::string_view(FAttArena8).substr(static_cast<size_t>(a.Dec8Off), static_cast<size_t>(a.Dec8Len));
}

std::u16string_view TXmlReader::AttValue16(TRawAtt& a) {
    if (a.Dec16Off < 0) {
        const std::string_view v = AttValue8(a);
        a.Dec16Off = static_cast<int32_t>(FAttArena16.size());
        AppendUtf8AsUtf16(FAttArena16, v.data(), v.size());
        a.Dec16Len = static_cast<int32_t>(FAttArena16.size()) - a.Dec16Off;
    }
    return std::u16string_view(FAttArena16).substr(static_cast<size_t>(a.Dec16Off), static_cast<size_t>(a.Dec16Len));
}

TXmlReader::TRawAtt* TXmlReader::FindAttribute(std::u16string_view localName, const std::u16string_view* uri) {
    const size_t inlineCount = std::min(FAtts.size(), static_cast<size_t>(InlineAttributes));
    for (size_t i = 0; i < inlineCount; ++i) {
        TRawAtt& a = FAtts[i];
        if (EqualsUtf8Utf16(AttLocal(a), localName) && (!uri || ResolveUtf8(AttPrefix(a)) == *uri)) return &a;
    }
    if (!FHasOverflow) return nullptr;
    const std::u16string_view wanted = uri ? *uri : std::u16string_view();
    for (size_t i = InlineAttributes; i < FAtts.size(); ++i) {
        if (FAtts[i].Winner == -2) continue;
        TRawAtt& w = FAtts[FAtts[i].Winner >= 0 ? static_cast<size_t>(FAtts[i].Winner) : i];
        if (EqualsUtf8Utf16(AttLocal(w), localName)) return *FAtts[i].OverflowUri == wanted ? &w : nullptr;
    }
    return nullptr;
}

TXmlReader::TRawAtt* TXmlReader::FindAttributeUtf8(std::string_view localName) {
    const size_t inlineCount = std::min(FAtts.size(), static_cast<size_t>(InlineAttributes));
    for (size_t i = 0; i < inlineCount; ++i)
        if (SameName(AttLocal(FAtts[i]), localName)) return &FAtts[i];
    if (!FHasOverflow) return nullptr;
    for (size_t i = InlineAttributes; i < FAtts.size(); ++i) {
        if (FAtts[i].Winner == -2) continue;
        TRawAtt& w = FAtts[FAtts[i].Winner >= 0 ? static_cast<size_t>(FAtts[i].Winner) : i];
        if (SameName(AttLocal(w), localName)) return FAtts[i].OverflowUri->empty() ? &w : nullptr;
    }
    return nullptr;
}

void TXmlReader::FindAttributesUtf8(std::span<const std::string_view> names, int32_t* index) {
    for (size_t i = 0; i < names.size(); ++i) index[i] = -1;
    if (FHasOverflow) {
        for (size_t i = 0; i < names.size(); ++i)
            if (TRawAtt* a = FindAttributeUtf8(names[i])) index[i] = static_cast<int32_t>(a - FAtts.data());
        return;
    }
    // One pass over the attributes; the first of a name counts.
    for (size_t k = 0; k < FAtts.size(); ++k) {
        const std::string_view local = AttLocal(FAtts[k]);
        for (size_t i = 0; i < names.size(); ++i)
            if (index[i] < 0 && SameName(local, names[i])) {
                index[i] = static_cast<int32_t>(k);
                break;
            }
    }
}

bool TXmlReader::TryGetAttribute(std::u16string_view localName, std::u16string_view& value) {
    TRawAtt* a = FindAttribute(localName, nullptr);
    value = a ? AttValue16(*a) : std::u16string_view();
    return a != nullptr;
}

bool TXmlReader::TryGetAttribute(std::u16string_view localName, std::u16string_view uri, std::u16string_view& value) {
    TRawAtt* a = FindAttribute(localName, &uri);
    value = a ? AttValue16(*a) : std::u16string_view();
    return a != nullptr;
}

bool TXmlReader::TryGetAttributeUtf8(std::string_view localName, std::string_view& value) {
    TRawAtt* a = FindAttributeUtf8(localName);
    value = a ? AttValue8(*a) : std::string_view();
    return a != nullptr;
}

std::u16string TXmlReader::GetAttribute(std::u16string_view localName) {
    std::u16string_view v;
    TryGetAttribute(localName, v);
    return std::u16string(v);
}

std::u16string TXmlReader::GetAttribute(std::u16string_view localName, std::u16string_view uri) {
    std::u16string_view v;
    TryGetAttribute(localName, uri, v);
    return std::u16string(v);
}

int32_t TXmlReader::AttributeCount() const {
    return static_cast<int32_t>(FHasOverflow ? FVisible.size() : FAtts.size());
}

int32_t TXmlReader::VisibleIndex(int32_t index) const {
    if (index < 0 || index >= AttributeCount()) throw EArgumentOutOfRangeException();
    return FHasOverflow ? FVisible[static_cast<size_t>(index)] : index;
}

std::u16string_view TXmlReader::AttributeLocalName(int32_t index) {
    const auto i = static_cast<size_t>(VisibleIndex(index));
    // Names are short; keep them in the value arena's sibling so views stay valid.
    const std::string_view local = AttLocal(FAtts[i]);
    FAttName16.clear();
    AppendUtf8AsUtf16(FAttName16, local.data(), local.size());
    return FAttName16;
}

std::u16string_view TXmlReader::AttributePrefix(int32_t index) {
    const auto i = static_cast<size_t>(VisibleIndex(index));
    const std::string_view prefix = AttPrefix(FAtts[i]);
    FAttPrefix16.clear();
    AppendUtf8AsUtf16(FAttPrefix16, prefix.data(), prefix.size());
    return FAttPrefix16;
}

std::u16string_view TXmlReader::AttributeValue(int32_t index) {
    const auto i = static_cast<size_t>(VisibleIndex(index));
    return AttValue16(FAtts[i]);
}

std::vector<TXmlAtt> TXmlReader::GetAttributes() {
    std::vector<TXmlAtt> out;
    const int32_t count = AttributeCount();
    out.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        TRawAtt& a = FAtts[static_cast<size_t>(VisibleIndex(k))];
        out.push_back({Widen(AttLocal(a)), std::u16string(AttValue16(a)), Widen(AttPrefix(a))});
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// TXmlReader: content

void TXmlReader::ReadOnAfterText() {
    try {
        Read();
    } catch (const EXmlNotWellFormed&) {
        // The input ended right after the element: its text is whole and stays the caller's; the
        // next move meets the same end and breaks there.
        if (FPos < FEnd || !FSourceEnded || !FPending.empty()) throw;
        FAtTag = false;
    }
}

void TXmlReader::CollectText() {
    FText8.clear();
    if (FIsEmpty || FIsEnd) {
        ReadOnAfterText();
        return;
    }
    size_t pos = FPos;
    for (;;) {
        const uint8_t* b = FBuf.get();
        const void* lt = pos < FEnd ? std::memchr(b + pos, '<', FEnd - pos) : nullptr;
        if (!lt) {
            // Keep the unfinished run: a reference or escape may continue in the next block.
            const size_t k = pos;
            if (!Refill(k)) EndOfFile();
            pos = 0;
            continue;
        }
        const size_t l = static_cast<size_t>(static_cast<const uint8_t*>(lt) - b);
        try {
            DecodeRun(b + pos, b + l, FText8, true);
        } catch (const TBadReference& bad) {
            InvalidXmlAt(static_cast<size_t>(bad.At - b));
        }
        pos = l;
        size_t keep = pos;
        if (!Ensure(pos, keep, 2)) EndOfFile();
        const uint8_t c = FBuf[pos + 1];
        if (c == '/') {
            const size_t gt = FindSeq(pos + 2, keep, ">");
            size_t after = gt + 1;
            if (FNameNotes) {
                // keep, moved with the buffer when the search refilled it, is where the end tag begins.
                size_t nameEnd = gt;
                while (nameEnd > keep + 2 && CC.Ws[FBuf[nameEnd - 1]]) --nameEnd;
                // An end tag naming an element around this one ends this one and is read again; one
                // naming no element open is passed over, and the text goes on after it.
                const TEndTag match = JudgeEndTag(
                    std::string_view(reinterpret_cast<const char*>(FBuf.get()) + keep + 2, nameEnd - keep - 2),
                    FDiscarded + keep);
                if (match == TEndTag::Passed) [[unlikely]] {
                    pos = after;
                    continue;
                }
                if (match == TEndTag::Reread) [[unlikely]]
                    after = keep;
            }
            FPos = after;
            FIsEnd = true;
            FIsEmpty = false;
            FAtts.clear();
            FName = {};
            FNamespaces.MarkPop();
            ReadOnAfterText();
            return;
        }
        if (c == '?') {
            pos = FindSeq(pos + 2, keep, "?>") + 2;
            continue;
        }
        if (c != '!') InvalidXmlAt(pos);
        if (!Ensure(pos, keep, 4)) EndOfFile();
        if (FBuf[pos + 2] == '-' && FBuf[pos + 3] == '-') {
            const size_t at = FindSeq(pos + 4, keep, "--");
            size_t gt = at + 2;
            if (!Ensure(gt, keep, 1)) EndOfFile();
            if (FBuf[gt] != '>') InvalidXmlAt(at);
            pos = gt + 1;
            continue;
        }
        if (!Ensure(pos, keep, 9)) {
            if (std::memcmp(FBuf.get() + pos + 2, "[CDATA[", FEnd - pos - 2) != 0) InvalidXmlAt(pos);
            EndOfFile();
        }
        if (std::memcmp(FBuf.get() + pos + 2, "[CDATA[", 7) != 0) InvalidXmlAt(pos);
        const size_t at = FindSeq(pos + 9, keep, "]]>");
        const size_t from = keep + 9;  // keep still marks the section's "<"
        FText8.append(reinterpret_cast<const char*>(FBuf.get()) + from, at - from);
        pos = at + 3;
    }
}

namespace {

struct TPlainClass {
    bool NameChar[256] = {};          // attribute names read whole: letters
    bool PrefixedNameChar[256] = {};  // the same with prefixes
    bool ValueStop[256] = {};         // ends a plain run of an attribute value
    bool TextStop[256] = {};          // ends a plain run of element text
    bool AttributeNameChar[256] = {}; // names of a plain start tag's attributes: letters, digits, colons
    bool CellRunStop[256] = {};       // ends a cell's reference or value text on the fast form
    constexpr TPlainClass() {
        for (int c = 'a'; c <= 'z'; ++c) NameChar[c] = NameChar[c - 'a' + 'A'] = true;
        for (int c = 0; c < 256; ++c) PrefixedNameChar[c] = NameChar[c];
        PrefixedNameChar[static_cast<unsigned char>(':')] = true;
        // Whitespace that normalises to a space ends a plain value too: such a value is decoded.
        for (unsigned char c : {'"', '\'', '<', '&', '_', '\t', '\n', '\r', '\0'}) ValueStop[c] = true;
        for (unsigned char c : {'<', '&', '_', '\r', '\0'}) TextStop[c] = true;
        for (int c = 0; c < 256; ++c) AttributeNameChar[c] = PrefixedNameChar[c];
        for (int c = '0'; c <= '9'; ++c) AttributeNameChar[c] = true;
        for (int c = 0; c < '('; ++c) CellRunStop[c] = true;
        CellRunStop[static_cast<unsigned char>('<')] = CellRunStop[static_cast<unsigned char>('_')] = true;
    }
};
constexpr TPlainClass PC;

// The first byte at or after p that ends a plain run of element text (TextStop), or with Cell of
// a cell's reference or value text on the cell's fast form (CellRunStop: "<", "_" or any byte
// below "(", where every stop of a value and of a text lies, so one comparison with a minimum
// finds them all; so do blanks and a few signs, which neither a reference nor a number holds, and
// a run that ends elsewhere than where the fast form expects is read again the general way). The
// zero byte after the buffer's end is a stop, so a scan ends there at the latest. Runs are short
// and of every length, so where sixteen bytes lie before e they are compared at once: no branch
// per byte to mispredict at the run's end.
template <bool Cell>
[[gnu::always_inline]] inline const uint8_t* SkipPlainRun(const uint8_t* p, const uint8_t* e) {
#if defined(__SSE2__)
    while (e - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto is = [x](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
        const __m128i own = Cell ? _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8('\'')), x)
                                 : _mm_or_si128(_mm_or_si128(is('&'), is('\r')), is('\0'));
        const __m128i stop = _mm_or_si128(_mm_or_si128(is('<'), is('_')), own);
        const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (stops) return p + __builtin_ctz(stops);
        p += 16;
    }
#endif
    const bool* stop = Cell ? PC.CellRunStop : PC.TextStop;
    while (!stop[*p]) ++p;
    return p;
}

// The first byte at or after p that ends a plain run of an attribute value (ValueStop), for values
// of a byte or a few, as styles, types and row attributes are: a byte at a time, which costs less
// than a block there.
[[gnu::always_inline]] inline const uint8_t* SkipShortValue(const uint8_t* p) {
    while (!PC.ValueStop[*p]) ++p;
    return p;
}

// Where an attribute of a plain tag lies in the buffer.
struct TPlainSpan {
    const uint8_t *Name, *NameEnd, *Value, *ValueEnd;
};

// The attributes of a tag written plainly, from just after its name to e, where a zero byte
// stands: up to max name="value" pairs with whitespace before each, then ">", or "/>" where empty
// is given (and set when the tag ends so). Names are of nameChar's bytes, never a namespace
// declaration, which would change the scope; values hold no "<", and no reference or escape
// either unless escapes is set (where values are decoded as a tag's are, or never read). Each pair
// goes to take(index, span) in order. The position after the tag's end, or null for anything else.
template <typename Take>
[[gnu::always_inline]] inline const uint8_t* ScanPlainAttributes(const uint8_t* p, const uint8_t* e,
                                                                 const bool* nameChar, int32_t max, bool escapes,
                                                                 bool* empty, int32_t& count, Take&& take) {
    // The scans stop at the zero byte the buffer keeps after its end, so the end is checked only
    // where they stop.
    count = 0;
    for (;;) {
        if (*p == '>') return p + 1;
        if (*p == '/' && empty) {
            if (p[1] != '>') return nullptr;
            *empty = true;
            return p + 2;
        }
        if (!CC.Ws[*p]) return nullptr;
        while (CC.Ws[*p]) ++p;
        if (*p == '>' || (*p == '/' && empty)) continue;
        if (count == max) return nullptr;
        const uint8_t* name = p;
        while (nameChar[*p]) ++p;
        if (p == name || *p != '=' || (p - name >= 5 && std::memcmp(name, "xmlns", 5) == 0)) return nullptr;
        const uint8_t* nameEnd = p++;
        const uint8_t quote = *p++;
        if (quote != '"' && quote != '\'') return nullptr;
        const uint8_t* v = p;
        for (;;) {
            p = SkipShortValue(p);
            if (*p == quote) break;
            if (*p == '"' || *p == '\'' || (escapes && *p != '<' && *p != 0)) {
                ++p;
                continue;
            }
            return nullptr;  // "<", a reference, escape or whitespace that would be decoded, or the end
        }
        take(count, TPlainSpan{name, nameEnd, v, p});
        ++count;
        ++p;
    }
}

// The attributes as above, letters in their names (with prefixes when prefixed is set), never
// ending in "/>"; their names and values are kept where names are given, and hold no reference or
// escape then.
const uint8_t* MatchPlainAttributes(const uint8_t* p, const uint8_t* e, int32_t max, bool prefixed,
                                    std::string_view* names, std::string_view* values, int32_t& count) {
    return ScanPlainAttributes(p, e, prefixed ? PC.PrefixedNameChar : PC.NameChar, max, !names, nullptr, count,
                               [names, values](int32_t i, const TPlainSpan& a) {
                                   if (!names) return;
                                   names[i] = std::string_view(reinterpret_cast<const char*>(a.Name),
                                                               static_cast<size_t>(a.NameEnd - a.Name));
                                   values[i] = std::string_view(reinterpret_cast<const char*>(a.Value),
                                                                static_cast<size_t>(a.ValueEnd - a.Value));
                               });
}

// From p: a child element named n written plainly (attributes as above, any prefix on their
// names; they are never read) holding plain text, then the parent's end tag "</parent>". The
// position after that end tag, with the child's text, or null.
const uint8_t* MatchPlainChild(const uint8_t* p, const uint8_t* e, uint8_t n, bool attributes,
                               std::string_view& text, bool checked) {
    if (e - p < 3 || p[0] != '<' || p[1] != n) return nullptr;
    int32_t count;
    bool unprefixed = false;
    p = ScanPlainAttributes(p + 2, e, PC.PrefixedNameChar, 4, true, nullptr, count, [&unprefixed](int32_t, const TPlainSpan& a) {
        unprefixed = unprefixed || !std::memchr(a.Name, ':', static_cast<size_t>(a.NameEnd - a.Name));
    });
    // Where names are checked, attributes of no namespace are read tag by tag, where they are.
    if (!p || (count > 0 && (!attributes || (checked && unprefixed)))) return nullptr;
    const uint8_t* q = SkipPlainRun<false>(p, e);
    if (*q != '<' || e - q < 4 || q[1] != '/' || q[2] != n || q[3] != '>') return nullptr;
    text = std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
    return q + 4;
}

// Any content of a cell, child by child, out of line.
[[gnu::noinline]] const uint8_t* MatchPlainCellChildren(const uint8_t* p, const uint8_t* e, uint8_t flags,
                                                        TXmlPlainCell& cell, bool checked);
[[gnu::always_inline]] inline const uint8_t* MatchPlainCellContent(const uint8_t* p, const uint8_t* e, uint8_t flags,
                                                                   TXmlPlainCell& cell, bool checked);

// One cell at p written as ReadPlainCells takes it: the position after it, or null.
const uint8_t* MatchPlainCell(const uint8_t* p, const uint8_t* e, TXmlPlainCell& cell, bool checked) {
    // As in MatchPlainAttributes, the scans stop at the zero byte after the end; fixed reads ahead
    // are checked against e first.
    uint8_t flags = 0;
    int32_t count = 0;
    // The usual start, "<c r=\"", matched at once; the loop takes any other attributes.
    if (e - p >= 6 && std::memcmp(p, "<c r=\"", 6) == 0) {
        p += 2;
        const uint8_t* v = p + 4;
        const uint8_t* q = SkipPlainRun<true>(v, e);
        if (*q == '"') {
            flags = TXmlPlainCell::HasR;
            cell.R = std::string_view(reinterpret_cast<const char*>(v), static_cast<size_t>(q - v));
            count = 1;
            p = q + 1;
            if (*p == '>') return MatchPlainCellContent(p + 1, e, flags, cell, checked);
        }
    } else {
        if (e - p < 4 || p[0] != '<' || p[1] != 'c') return nullptr;
        p += 2;
    }
    for (;;) {
        if (!CC.Ws[*p]) {
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/' && p[1] == '>') {
                cell.Flags = flags | TXmlPlainCell::Empty;
                return p + 2;
            }
            return nullptr;
        }
        while (CC.Ws[*p]) ++p;
        if (*p == '>' || *p == '/') continue;
        if (count == 4) return nullptr;
        const uint8_t* name = p;
        size_t length;
        if (PC.NameChar[*p] && p[1] == '=') {
            // A one-letter name, as r, s and t are: no name loop.
            length = 1;
            p += 2;
        } else {
            while (PC.NameChar[*p]) ++p;
            length = static_cast<size_t>(p - name);
            if (length == 0 || *p != '=' || (length >= 5 && std::memcmp(name, "xmlns", 5) == 0)) return nullptr;
            ++p;
        }
        const uint8_t quote = *p++;
        if (quote != '"' && quote != '\'') return nullptr;
        // r, s and t are read, so they must read as written; the others are passed over.
        uint8_t bit = 0;
        std::string_view* slot = nullptr;
        if (length == 1) {
            if (*name == 'r') bit = TXmlPlainCell::HasR, slot = &cell.R;
            else if (*name == 's') bit = TXmlPlainCell::HasS, slot = &cell.S;
            else if (*name == 't') bit = TXmlPlainCell::HasT, slot = &cell.T;
        }
        const uint8_t* v = p;
        for (;;) {
            p = SkipShortValue(p);
            if (*p == quote) break;
            if (*p == '"' || *p == '\'' || (!bit && *p != '<' && *p != 0)) {
                ++p;
                continue;
            }
            return nullptr;
        }
        if (bit && !(flags & bit)) {
            flags |= bit;
            *slot = std::string_view(reinterpret_cast<const char*>(v), static_cast<size_t>(p - v));
        } else if (checked) {
            // Other names, and one written twice, are read tag by tag, where they are checked.
            return nullptr;
        }
        ++count;
        ++p;
    }
    return MatchPlainCellContent(p, e, flags, cell, checked);
}

// A cell's content from just after its start tag: the position after its end tag, or null.
// The usual content, a value alone, "<v>" text "</v></c>", is matched in line, a word at a time.
[[gnu::always_inline]] inline const uint8_t* MatchPlainCellContent(const uint8_t* p, const uint8_t* e, uint8_t flags,
                                                                   TXmlPlainCell& cell, bool checked) {
    if (e - p >= 3 && p[0] == '<' && p[1] == 'v' && p[2] == '>') {
        const uint8_t* t = p + 3;
        const uint8_t* q = SkipPlainRun<true>(t, e);
        if (e - q >= 8 && std::memcmp(q, "</v></c>", 8) == 0) {
            cell.Flags = flags | TXmlPlainCell::HasValue;
            cell.Value = std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(q - t));
            return q + 8;
        }
    }
    return MatchPlainCellChildren(p, e, flags, cell, checked);
}

const uint8_t* MatchPlainCellChildren(const uint8_t* p, const uint8_t* e, uint8_t flags, TXmlPlainCell& cell,
                                      bool checked) {
    for (int32_t children = 0;; ++children) {
        while (CC.Ws[*p]) ++p;
        if (e - p < 4 || p[0] != '<') return nullptr;
        if (p[1] == '/') {
            if (p[2] != 'c' || p[3] != '>') return nullptr;
            cell.Flags = flags;
            return p + 4;
        }
        if (children == 2) return nullptr;
        // The children as the one-step element reading takes them; a formula's attributes would
        // change what it is, so an f has none.
        const uint8_t n = p[1];
        if (n != 'v' && n != 'f') return nullptr;
        std::string_view text;
        p = MatchPlainChild(p, e, n, n == 'v', text, checked);
        if (!p) return nullptr;
        if (n == 'v') {
            flags |= TXmlPlainCell::HasValue;
            cell.Value = text;
        } else {
            flags |= TXmlPlainCell::HasFormula;
            cell.Formula = text;
        }
    }
}

// "</parent>" at p: the position after it, or null.
const uint8_t* MatchEndTag(const uint8_t* p, const uint8_t* e, std::string_view parent) {
    const uint8_t* end = p + 3 + parent.size();
    if (end > e || p[0] != '<' || p[1] != '/' ||
        !SameName(std::string_view(reinterpret_cast<const char*>(p + 2), parent.size()), parent) ||
        p[2 + parent.size()] != '>')
        return nullptr;
    return end;
}

} // namespace

void TXmlReader::StandOnPlainEndTag(size_t end) {
    // The state a read of the end tag leaves; the name views are the start tag's bytes, which are
    // the end tag's.
    FPos = end;
    FIsEnd = true;
    FIsEmpty = false;
    FAtts.clear();
    FHasOverflow = false;
    FAttArena16.clear();
    FAttArena8.clear();
}

bool TXmlReader::TryReadSimpleChild(char childName, std::string_view& text) {
    // Only bytes already in the buffer are looked at: a child cut by the block end reads the
    // general way. Everything accepted here reads the same tag by tag: the child's attributes
    // would be parsed and ignored, and a plain text decodes to itself.
    if (!FAtTag || FIsEnd || FIsEmpty || FNamespaces.Depth() >= MaxDepth) return false;
    const uint8_t* b = FBuf.get();
    const uint8_t* end =
        MatchPlainChild(b + FPos, b + FEnd, static_cast<uint8_t>(childName), true, text, FNameNotes != nullptr);
    if (end) end = MatchEndTag(end, b + FEnd, FName);
    if (!end) return false;
    StandOnPlainEndTag(static_cast<size_t>(end - b));
    FNamespaces.MarkPop();
    return true;
}

bool TXmlReader::TryReadPlainElement(std::string_view name, std::string_view childNames,
                                     std::string_view attributedChildren, TXmlPlainElement& element) {
    // Names of a known length compare without a loop: cells are one letter, items two.
    switch (name.size()) {
    case 1: return ReadPlainElement<1>(name, childNames, attributedChildren, element);
    case 2: return ReadPlainElement<2>(name, childNames, attributedChildren, element);
    default: return false;
    }
}

template <size_t N>
bool TXmlReader::ReadPlainElement(std::string_view name, std::string_view childNames,
                                  std::string_view attributedChildren, TXmlPlainElement& element) {
    // From an end tag (or an empty element) to the end tag of the next element: the namespace
    // scope is where it was, one element closed and pending, since neither tag declares anything.
    if (!FAtTag || !(FIsEnd || FIsEmpty) || FNamespaces.Depth() + 2 > MaxDepth) return false;
    const uint8_t* b = FBuf.get();
    const uint8_t* p = b + FPos;
    const uint8_t* const e = b + FEnd;
    // The name, then whitespace or ">" (the attributes' match checks that): no longer name.
    if (e - p < static_cast<ptrdiff_t>(N + 2) || p[0] != '<') return false;
    for (size_t i = 0; i < N; ++i)
        if (p[1 + i] != static_cast<uint8_t>(name[i])) return false;
    const uint8_t* nameStart = p + 1;
    p = MatchPlainAttributes(p + 1 + N, e, TXmlPlainElement::MaxAttributes, false, element.Names, element.Values,
                             element.AttributeCount);
    // Attributes are read tag by tag, where their names are checked.
    if (!p || (FNameNotes && element.AttributeCount > 0)) return false;
    const std::string_view tagName(reinterpret_cast<const char*>(nameStart), N);
    element.ChildCount = 0;
    const uint8_t* end;
    while (!(end = MatchEndTag(p, e, tagName))) {
        if (element.ChildCount == TXmlPlainElement::MaxChildren || e - p < 2) return false;
        const char child = static_cast<char>(p[1]);
        // The sets are a letter or two: a loop, not a library search.
        auto in = [child](std::string_view set) {
            for (const char c : set)
                if (c == child) return true;
            return false;
        };
        if (!in(childNames)) return false;
        const int32_t k = element.ChildCount;
        p = MatchPlainChild(p, e, p[1], in(attributedChildren), element.Texts[k], FNameNotes != nullptr);
        if (!p) return false;
        element.ChildNames[k] = child;
        element.ChildCount = k + 1;
    }
    if (element.ChildCount == 0) return false;
    StandOnPlainEndTag(static_cast<size_t>(end - b));
    FName = tagName;
    FColon = -1;
    FNames16 = 0;
    // The element's own scope, empty, replaces the one of the element before.
    FNamespaces.ReplaceScope();
    return true;
}

int32_t TXmlReader::ReadPlainCells(TXmlPlainCell* cells, int32_t max) {
    // From a start tag each cell opens a scope under it; from an end tag or an empty element the
    // scope of the element before is closed and pending. Either way the cells, declaring nothing,
    // leave one closed scope pending, and their children stay within the depth limit.
    if (!FAtTag || FNamespaces.Depth() + 2 > MaxDepth) return 0;
    const uint8_t* b = FBuf.get();
    const uint8_t* const e = b + FEnd;
    const uint8_t* p = b + FPos;
    const uint8_t* lastStart = nullptr;
    int32_t n = 0;
    while (n < max) {
        const uint8_t* q = p;
        while (CC.Ws[*q]) ++q;
        const uint8_t* end = MatchPlainCell(q, e, cells[n], FNameNotes != nullptr);
        if (!end) break;
        lastStart = q;
        p = end;
        ++n;
    }
    if (n == 0) return 0;
    if (!(cells[n - 1].Flags & TXmlPlainCell::Empty)) {
        FNamespaces.ReplaceScope();
        StandOnPlainEndTag(static_cast<size_t>(p - b));
        FName = std::string_view(reinterpret_cast<const char*>(p - 2), 1);
        FColon = -1;
        FNames16 = 0;
        return n;
    }
    // The last cell is empty: the reader stands on it as after reading it, its attributes at hand.
    // The tag lies whole in the buffer, so the read neither refills nor moves the views.
    if (n > 1) FNamespaces.ReplaceScope();
    FPos = static_cast<size_t>(lastStart - b);
    if (!Read()) InvalidXml();
    return n;
}

bool TXmlReader::ReadPlainSiblingStart(std::string_view name) {
    if (!FAtTag || !(FIsEnd || FIsEmpty) || name.empty()) return false;
    const uint8_t* b = FBuf.get();
    const uint8_t* const e = b + FEnd;
    const uint8_t* p = MatchEndTag(b + FPos, e, name);
    if (!p) return false;
    // As in the other plain scans, the loops stop at the zero byte after the end.
    while (CC.Ws[*p]) ++p;
    if (e - p < static_cast<ptrdiff_t>(name.size() + 2) || *p != '<' ||
        std::memcmp(p + 1, name.data(), name.size()) != 0)
        return false;
    const uint8_t* const nameStart = p + 1;
    p = nameStart + name.size();
    // Where the attributes lie, kept apart until the tag is whole: then they are taken as ParseTag
    // takes them, references and escapes decoded.
    TPlainSpan atts[InlineAttributes];
    int32_t count = 0;
    bool empty = false;
    p = ScanPlainAttributes(p, e, PC.AttributeNameChar, InlineAttributes, true, &empty, count,
                            [&atts](int32_t i, const TPlainSpan& a) { atts[i] = a; });
    if (!p) return false;
    // The end tag's read, then the start tag's, as Read leaves them.
    FNamespaces.MarkPop();
    FIsEnd = false;
    FIsEmpty = empty;
    FAtts.clear();
    for (int32_t i = 0; i < count; ++i)
        FAtts.push_back(RawAttribute(atts[i].Name, atts[i].NameEnd, atts[i].Value, atts[i].ValueEnd));
    FHasOverflow = false;
    FNames16 = 0;
    FAttArena16.clear();
    FAttArena8.clear();
    FName = std::string_view(reinterpret_cast<const char*>(nameStart), name.size());
    FColon = LastColon(nameStart, name.size());
    FPos = static_cast<size_t>(p - b);
    FinishTag();
    if (FNameNotes) CheckSiblingStartTag(FDiscarded + static_cast<uint64_t>(nameStart - 1 - b));
    return true;
}

std::string_view TXmlReader::ReadElementTextUtf8() {
    CollectText();
    return FText8;
}

std::u16string_view TXmlReader::ReadElementTextView() {
    CollectText();
    FText16.clear();
    AppendUtf8AsUtf16(FText16, FText8.data(), FText8.size());
    return FText16;
}

std::u16string TXmlReader::ReadElementText() { return std::u16string(ReadElementTextView()); }

int32_t TXmlReader::ReadElementInteger() {
    const std::string_view t = TrimAscii(ReadElementTextUtf8());
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i >= t.size()) ThrowNotInteger(t);
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') ThrowNotInteger(t);
        v = v * 10 + (t[i] - '0');
        if (v > int64_t(INT32_MAX) + 1) ThrowNotInteger(t);
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) ThrowNotInteger(t);
    return static_cast<int32_t>(v);
}

namespace {

// Where text captured whole (an element's content) stops nesting its tags as XML does: an end tag
// that closes another element than the one open (an end tag lost or misplaced), or the content
// ending with elements still open; npos when every tag closes the one it should.
size_t NestingBreak(std::string_view text) {
    std::vector<std::string_view> open;
    auto nameFrom = [&](size_t at) {
        size_t end = at;
        while (end < text.size() && !CC.Ws[static_cast<uint8_t>(text[end])] && text[end] != '>' && text[end] != '/')
            ++end;
        return text.substr(at, end - at);
    };
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        size_t skipTo = std::string_view::npos;
        if (rest.starts_with("<!--")) skipTo = text.find("-->", i + 4);
        else if (rest.starts_with("<![CDATA[")) skipTo = text.find("]]>", i + 9);
        else if (rest.starts_with("<?")) skipTo = text.find("?>", i + 2);
        if (skipTo != std::string_view::npos || rest.starts_with("<!") || rest.starts_with("<?")) {
            if (skipTo == std::string_view::npos) return i;
            i = skipTo + 2;
            continue;
        }
        if (rest.size() > 1 && rest[1] == '/') {
            if (open.empty() || nameFrom(i + 2) != open.back()) return i;
            open.pop_back();
            i += 2;
            continue;
        }
        if (rest.size() < 2 || CC.NameEnd[static_cast<uint8_t>(rest[1])] || rest[1] == '<') {
            ++i;  // a "<" that starts no tag, told where it was read
            continue;
        }
        const std::string_view name = nameFrom(i + 1);
        size_t at = i + 1 + name.size();
        char quote = 0;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (at >= text.size()) return i;
        if (text[at - 1] != '/') open.push_back(name);
        i = at + 1;
    }
    return open.empty() ? std::string_view::npos : text.size();
}

} // namespace

namespace {
// The longest start tag kept as written whose attributes are checked.
constexpr size_t MaxCheckedTag = 64 * 1024;
} // namespace

void TXmlReader::CheckKeptTag(size_t from, size_t gt) {
    const uint8_t* b = FBuf.get();
    size_t i = from + 1;
    if (b[i] == '/' || b[i] == '!' || b[i] == '?') return;
    while (i < gt && !CC.Ws[b[i]] && b[i] != '/') ++i;
    for (;;) {
        const size_t spaceAt = i;
        while (i < gt && CC.Ws[b[i]]) ++i;
        if (i >= gt || (b[i] == '/' && i + 1 == gt)) return;
        const size_t nameStart = i;
        while (i < gt && !CC.Ws[b[i]] && b[i] != '=' && b[i] != '"' && b[i] != '\'' && b[i] != '/') ++i;
        size_t j = i;
        while (j < gt && CC.Ws[b[j]]) ++j;
        if (i == nameStart || j >= gt || b[j] != '=') [[unlikely]] {
            Notice(AttributeWithoutValue, FDiscarded + nameStart);
            return;
        }
        if (spaceAt == nameStart) [[unlikely]]
            Notice(NoSpaceBetweenAttributes, FDiscarded + nameStart);
        ++j;
        while (j < gt && CC.Ws[b[j]]) ++j;
        if (j >= gt || (b[j] != '"' && b[j] != '\'')) [[unlikely]] {
            Notice(AttributeWithoutValue, FDiscarded + nameStart);
            return;
        }
        const uint8_t quote = b[j];
        ++j;
        while (j < gt && b[j] != quote) ++j;
        if (j >= gt) return;  // cannot be: the tag's ">" lies outside quoted values
        i = j + 1;
    }
}

namespace {

inline bool AsciiLetter(uint8_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

} // namespace

void TXmlReader::ScanElement(bool capture, bool xmlNesting) {
    FNameStore.assign(FName);
    FName = FNameStore;
    const std::string_view name = FNameStore;
    int64_t depth = 1;
    // A skipped element also ends where its content's tags, nested, close it: where its start or
    // end tag lost its name to damage, that is where its end tag stands.
    int64_t nesting = 1;
    const size_t skippedDepth = static_cast<size_t>(FNamespaces.Depth());
    size_t pos = FPos;
    // Content kept as it stands must nest as XML: where it does not is placed from here.
    int64_t line = 0, column = 0;
    if (capture) LineColumnOf(FDiscarded + FPos, line, column);
    auto copy = [&](size_t from, size_t to) {
        if (capture) FRaw.append(reinterpret_cast<const char*>(FBuf.get()) + from, to - from);
    };
    // Offset of the ">" that ends the tag starting at pos, outside quoted values.
    auto tagEnd = [&](size_t& keep) {
        size_t i = pos + 1;
        uint8_t quote = 0;
        for (;;) {
            if (i >= FEnd) {
                const size_t k = keep;
                const bool more = Refill(k);
                i -= k;
                pos -= k;
                keep = 0;
                if (!more) EndOfFile();
            }
            const uint8_t c = FBuf[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i;
            }
            ++i;
        }
    };
    for (;;) {
        const uint8_t* b = FBuf.get();
        const void* lt = pos < FEnd ? std::memchr(b + pos, '<', FEnd - pos) : nullptr;
        if (!lt) {
            copy(pos, FEnd);
            if (!Refill(FEnd)) EndOfFile();
            pos = 0;
            continue;
        }
        const size_t l = static_cast<size_t>(static_cast<const uint8_t*>(lt) - b);
        // A reference to no entity is told of as where the tags are read one by one; the run
        // goes on as written.
        if (l > pos && std::memchr(b + pos, '&', l - pos)) [[unlikely]]
            NoteTextReferences(pos, l);
        copy(pos, l);
        pos = l;
        size_t keep = pos;
        Ensure(pos, keep, name.size() + 3);
        const size_t avail = FEnd - pos;
        if (avail < 2) EndOfFile();
        const uint8_t* p = FBuf.get() + pos;
        auto nameAt = [&](size_t off) {
            return avail > off + name.size() && std::memcmp(p + off, name.data(), name.size()) == 0 &&
                   (CC.Ws[p[off + name.size()]] || p[off + name.size()] == '>');
        };
        size_t next;
        if (p[1] == '/' && nameAt(2)) {
            size_t i = pos + 2 + name.size();
            while (true) {
                if (i >= FEnd) {
                    const size_t k = keep;
                    const bool more = Refill(k);
                    i -= k;
                    pos -= k;
                    keep = 0;
                    if (!more) EndOfFile();
                }
                if (!CC.Ws[FBuf[i]]) break;
                ++i;
            }
            if (FBuf[i] != '>') {
                copy(pos, pos + 1);
                pos += 1;
                continue;
            }
            --nesting;
            if (--depth == 0) {
                FPos = i + 1;
                if (capture && xmlNesting) [[unlikely]] {
                    const size_t at = NestingBreak(FRaw);
                    if (at != std::string_view::npos) {
                        const std::string_view before(FRaw.data(), at);
                        const size_t feeds = static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
                        const size_t lastFeed = before.rfind('\n');
                        if (feeds) column = static_cast<int64_t>(at - lastFeed);
                        else column += static_cast<int64_t>(at);
                        throw EXmlNotWellFormed(u"Invalid XML file.", FDocument, line + static_cast<int64_t>(feeds), column);
                    }
                }
                return;
            }
            next = i + 1;
        } else if (p[1] == '!' && avail >= 4 && p[2] == '-' && p[3] == '-') {
            next = FindSeq(pos + 4, keep, "-->") + 3;
            pos = keep;
        } else if (p[1] == '!' && avail >= 9 && std::memcmp(p + 2, "[CDATA[", 7) == 0) {
            next = FindSeq(pos + 9, keep, "]]>") + 3;
            pos = keep;
        } else if (p[1] == '?') {
            next = FindSeq(pos + 2, keep, "?>") + 2;
            pos = keep;
        } else if (nameAt(1)) {
            const size_t gt = tagEnd(keep);
            if (capture && xmlNesting) CheckKeptTag(pos, gt);
            if (FBuf[gt - 1] != '/') {
                ++depth;
                ++nesting;
            }
            next = gt + 1;
        } else if (!capture && p[1] != '<' && !CC.NameEnd[p[1]]) {
            const size_t gt = tagEnd(keep);
            if (FBuf[gt - 1] != '/') ++nesting;
            next = gt + 1;
        } else if (!capture && p[1] == '/') {
            const size_t gt = tagEnd(keep);
            next = gt + 1;
            if (--nesting == 0) [[unlikely]] {
                size_t nameEnd = pos + 2;
                while (nameEnd < gt && !CC.Ws[FBuf[nameEnd]]) ++nameEnd;
                const std::string_view endName(reinterpret_cast<const char*>(FBuf.get()) + pos + 2, nameEnd - pos - 2);
                const bool noted = FNameNotes && skippedDepth < FOpen.size();
                const bool ancestor = noted && NamesOpenAncestor(endName, skippedDepth);
                if (noted && !ancestor && !DamagedNameOf(endName, name)) [[unlikely]] {
                    // It names no element open: it closes nothing, and the skipped element goes on.
                    FNameNotes->NameNote(IXmlNameNotes::StrayEndTag, endName, name, FDiscarded + pos);
                    ++nesting;
                } else {
                    if (noted) {
                        FNameNotes->NameNote(IXmlNameNotes::MismatchedEndTag, endName, name, FDiscarded + pos);
                        FRecoveredTag = FDiscarded + pos;
                    }
                    // An end tag of an element open around the skipped one is that element's, read next.
                    FPos = ancestor ? pos : next;
                    return;
                }
            }
        } else if (capture && xmlNesting && p[1] != '/' && p[1] != '<' && !CC.NameEnd[p[1]]) {
            // Another element's start tag, copied as it stands: its attributes are checked once the
            // buffer holds it whole (read on for a tag across a block's end, up to a bound: an
            // unclosed quote does not hold the rest of the part).
            uint8_t quote = 0;
            for (size_t i = pos + 1;; ++i) {
                if (i >= FEnd) {
                    const size_t at = i - pos;
                    if (at > MaxCheckedTag || !Ensure(pos, keep, at + 1)) break;
                    i = pos + at;
                }
                const uint8_t c = FBuf[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    CheckKeptTag(pos, i);
                    break;
                } else if (c == '<') {
                    break;
                }
            }
            next = pos + 1;
        } else if (capture && !xmlNesting && FNameNotes &&
                   (AsciiLetter(p[1]) || (p[1] == '/' && avail > 2 && AsciiLetter(p[2])))) [[unlikely]] {
            // Content that is HTML (a text box's) names HTML's elements: a tag of another name is a
            // damaged one, whose formatting the text loses. A name of a prefix is of some namespace.
            constexpr size_t MaxName = 64;
            Ensure(pos, keep, MaxName + 3);
            const size_t from = pos + (FBuf[pos + 1] == '/' ? 2 : 1);
            size_t end = from;
            while (end < FEnd && end - from < MaxName && !CC.NameEnd[FBuf[end]]) ++end;
            const std::string_view tag(reinterpret_cast<const char*>(FBuf.get()) + from, end - from);
            if (tag.find(':') == std::string_view::npos && !IsHtmlElementName(tag))
                FNameNotes->NameNote(IXmlNameNotes::UnknownHtmlTag, tag, {}, FDiscarded + pos);
            next = pos + 1;
        } else {
            // A "<" followed by no name starts no tag: told of, and copied as it stands.
            if (p[1] == '<' || (p[1] != '/' && CC.NameEnd[p[1]])) [[unlikely]]
                Notice(StrayLessThan, FDiscarded + pos);
            next = pos + 1;
        }
        copy(pos, next);
        pos = next;
    }
}

void TXmlReader::Skip() {
    if (!FIsEnd && !FIsEmpty) {
        ScanElement(false);
        FNamespaces.MarkPop();
    }
    Read();
}

std::u16string TXmlReader::ReadInnerXml(bool xmlNesting) {
    FRaw.clear();
    if (FIsEnd) return {};
    if (FIsEmpty) {
        FNameStore.assign(FName);
        FName = FNameStore;
    } else {
        ScanElement(true, xmlNesting);
        FNamespaces.MarkPop();
    }
    FIsEnd = true;
    FIsEmpty = false;
    FAtts.clear();
    FHasOverflow = false;
    std::u16string out;
    AppendUtf8AsUtf16(out, FRaw.data(), FRaw.size());
    return out;
}

std::u16string TXmlReader::ReadOuterXml() {
    if (FIsEnd) {
        Read();
        return {};
    }
    std::unordered_set<std::string> declared;
    auto isDeclared = [&](std::string_view prefix) { return declared.count(std::string(prefix)) != 0; };
    std::u16string decls;
    FNamespaces.ForEachAtCurrentLevel([&](const std::string& prefix, const std::u16string& uri) {
        decls += u" xmlns";
        if (!prefix.empty()) {
            decls += u':';
            decls += Widen(prefix);
        }
        decls += u" = \"";
        decls += uri;
        decls += u'"';
        declared.insert(prefix);
    });
    auto declare = [&](std::string_view prefix) {
        // "xml" is bound by definition and may not be declared again.
        if (prefix.empty() || prefix == "xml" || prefix == "xmlns" || isDeclared(prefix)) return;
        const std::u16string* uri = FNamespaces.Lookup(prefix);
        if (!uri) return;
        decls += u" xmlns:";
        decls += Widen(prefix);
        decls += u"=\"";
        decls += *uri;
        decls += u'"';
        declared.emplace(prefix);
    };
    std::u16string attributes;
    const int32_t count = AttributeCount();
    for (int32_t k = 0; k < count; ++k) {
        TRawAtt& a = FAtts[static_cast<size_t>(VisibleIndex(k))];
        declare(AttPrefix(a));
        attributes += u' ';
        attributes += Widen(AttName(a));
        attributes += u" = \"";
        attributes += EscapeXmlAttributeValue(AttValue16(a));
        attributes += u'"';
    }
    declare(PrefixUtf8());
    const std::u16string raw(RawName());
    const bool empty = FIsEmpty;
    FRaw.clear();
    if (!empty) {
        ScanElement(true);
        // Prefixes used in the content and bound in the element's scope.
        for (size_t i = 0; i < FRaw.size(); ++i) {
            if (FRaw[i] != ':') continue;
            size_t s = i;
            while (s > 0) {
                const char c = FRaw[s - 1];
                if (CC.Ws[static_cast<uint8_t>(c)] || c == '<' || c == '/' || c == '>' || c == '"' || c == '\'' || c == '=') break;
                --s;
            }
            declare(std::string_view(FRaw).substr(s, i - s));
        }
        FNamespaces.MarkPop();
    }
    std::u16string out;
    out.reserve(raw.size() * 2 + decls.size() + attributes.size() + FRaw.size() + 8);
    out += u'<';
    out += raw;
    out += decls;
    out += attributes;
    if (empty) {
        out += u" />";
    } else {
        out += u">";
        AppendUtf8AsUtf16(out, FRaw.data(), FRaw.size());
        out += u"</";
        out += raw;
        out += u'>';
    }
    FIsEnd = true;
    FIsEmpty = false;
    FAtts.clear();
    Read();
    return out;
}

void TXmlReader::ReadEndTag(std::u16string_view rawName) {
    if (RawName() != rawName) InvalidXml();
    Read();
}

std::u16string TXmlReader::CopyUntilTag(std::u16string_view localName, std::u16string_view uri) {
    const std::string local = ToUtf8(localName);
    FNameStore.assign(FName);
    FName = FNameStore;
    FRaw.clear();
    size_t pos = FPos;
    for (;;) {
        const uint8_t* b = FBuf.get();
        const void* lt = pos < FEnd ? std::memchr(b + pos, '<', FEnd - pos) : nullptr;
        if (!lt) {
            FRaw.append(reinterpret_cast<const char*>(b) + pos, FEnd - pos);
            pos = FEnd;
            if (!Refill(FEnd)) break;
            pos = 0;
            continue;
        }
        size_t l = static_cast<size_t>(static_cast<const uint8_t*>(lt) - b);
        FRaw.append(reinterpret_cast<const char*>(b) + pos, l - pos);
        // The tag text runs to the next "<" (or the end); its part after the first colon is compared.
        size_t keep = l;
        size_t i = l + 1;
        for (;;) {
            if (i >= FEnd) {
                const size_t k = keep;
                const bool more = Refill(k);
                i -= k;
                l -= k;
                keep = 0;
                if (!more) break;
            }
            if (FBuf[i] == '<') break;
            ++i;
        }
        const std::string_view tag(reinterpret_cast<const char*>(FBuf.get()) + l, i - l);
        const size_t colon = tag.find(':', 1);
        if (colon != std::string_view::npos && tag.compare(colon + 1, local.size(), local) == 0 &&
            (colon + 1 + local.size() == tag.size() || CC.NameEnd[static_cast<uint8_t>(tag[colon + 1 + local.size()])])) {
            pos = l + colon + 1 + local.size();
            break;
        }
        FRaw.append(tag);
        pos = i;
    }
    FPos = pos;
    FIsEnd = true;
    FIsEmpty = false;
    FAtts.clear();
    FHasOverflow = false;
    (void)uri;
    std::u16string out;
    AppendUtf8AsUtf16(out, FRaw.data(), FRaw.size());
    return out;
}

bool TXmlReader::Eof() {
    while (FPos >= FEnd) {
        if (!Refill(FEnd)) return true;
    }
    return false;
}

} // namespace tabulo
