#pragma once
// The JSON writer of the model dump and the A1 texts it writes cells and ranges in, shared by the
// dump's facet files.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/Utf.h"

namespace tabulo::dump {

// A JSON text written in one pass. Keys and values are appended in the order the caller gives;
// the writer only places commas, colons, line breaks and indentation.
class TJsonWriter {
public:
    explicit TJsonWriter(bool pretty) : FPretty(pretty) {}

    std::string& Text() { return FText; }

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }

    // Keys are this file's own identifiers: nothing in them needs escaping.
    void Key(std::string_view key) {
        Separate();
        FText += '"';
        FText += key;
        FText += FPretty ? "\": " : "\":";
        FAfterKey = true;
    }

    void Null() { Raw("null"); }
    void Bool(bool v) { Raw(v ? "true" : "false"); }
    void Int(int64_t v) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        Raw(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    }
    // The shortest text that reads back as the same double; JSON has no infinities or NaN, and a
    // hostile file may hold them, so those become null.
    void Double(double v) {
        if (!std::isfinite(v)) {
            Null();
            return;
        }
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        Raw(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    }
    void String(std::u16string_view s) {
        Separate();
        AppendQuoted16(s);
    }
    void Ascii(std::string_view s) {
        Separate();
        AppendQuoted(s);
    }

    // Short forms for "key": value.
    void NullKey(std::string_view key) {
        Key(key);
        Null();
    }
    void BoolKey(std::string_view key, bool v) {
        Key(key);
        Bool(v);
    }
    void IntKey(std::string_view key, int64_t v) {
        Key(key);
        Int(v);
    }
    void StringKey(std::string_view key, std::u16string_view v) {
        Key(key);
        String(v);
    }
    void AsciiKey(std::string_view key, std::string_view v) {
        Key(key);
        Ascii(v);
    }

private:
    void Open(char c) {
        Separate();
        FText += c;
        FFirst.push_back(true);
    }
    void Close(char c) {
        const bool empty = FFirst.back();
        FFirst.pop_back();
        if (FPretty && !empty) NewLine();
        FText += c;
    }
    void Raw(std::string_view s) {
        Separate();
        FText += s;
    }
    // Before a key, or a value that has no key: the comma after the previous item and, pretty, a
    // new line.
    void Separate() {
        if (FAfterKey) {
            FAfterKey = false;
            return;
        }
        if (FFirst.empty()) return;
        if (!FFirst.back()) FText += ',';
        FFirst.back() = false;
        if (FPretty) NewLine();
    }
    void NewLine() {
        FText += '\n';
        FText.append(FFirst.size() * 2, ' ');
    }
    void AppendEscape(uint32_t unit) {
        static const char hex[] = "0123456789abcdef";
        FText += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) FText += hex[(unit >> shift) & 0xF];
    }
    void AppendAsciiChar(char c) {
        switch (c) {
        case '"': FText += "\\\""; break;
        case '\\': FText += "\\\\"; break;
        case '\n': FText += "\\n"; break;
        case '\r': FText += "\\r"; break;
        case '\t': FText += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) AppendEscape(static_cast<unsigned char>(c));
            else FText += c;
        }
    }
    void AppendQuoted(std::string_view s) {
        FText += '"';
        size_t run = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
                FText.append(s.substr(run, i - run));
                AppendAsciiChar(c);
                run = i + 1;
            }
        }
        FText.append(s.substr(run));
        FText += '"';
    }
    // UTF-16 to UTF-8. Files may hold lone surrogates: they are kept as \u escapes rather than
    // replaced, so that the dump shows what the model holds.
    void AppendQuoted16(std::u16string_view s) {
        FText += '"';
        for (size_t i = 0; i < s.size();) {
            // Most text is plain ASCII: such a run is copied at once.
            size_t j = i;
            while (j < s.size() && s[j] >= 0x20 && s[j] < 0x80 && s[j] != u'"' && s[j] != u'\\') ++j;
            if (j > i) {
                const size_t at = FText.size();
                FText.resize(at + (j - i));
                for (size_t k = i; k < j; ++k) FText[at + (k - i)] = static_cast<char>(s[k]);
                i = j;
                continue;
            }
            uint32_t c = s[i++];
            if (c < 0x80) {
                AppendAsciiChar(static_cast<char>(c));
            } else if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
                AppendUtf8(FText, 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00));
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                AppendEscape(c);
            } else {
                AppendUtf8(FText, c);
            }
        }
        FText += '"';
    }

    std::string FText;
    std::vector<bool> FFirst; // per open container: nothing written in it yet
    bool FAfterKey = false;
    bool FPretty;
};

// 0-based row and column to "C5", into a buffer of at least 24 characters; its length.
inline size_t CellRefChars(int32_t row, int32_t col, char* out) {
    char letters[8];
    size_t n = 0;
    for (int64_t c = int64_t(col) + 1; c > 0 && n < sizeof letters; c = (c - 1) / 26)
        letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    size_t len = 0;
    while (n > 0) out[len++] = letters[--n];
    const auto r = std::to_chars(out + len, out + 24, int64_t(row) + 1);
    return static_cast<size_t>(r.ptr - out);
}

inline std::u16string CellRef(int32_t row, int32_t col) {
    char ref[24];
    return std::u16string(ref, ref + CellRefChars(row, col, ref));
}

// A range of 0-based bounds: "C5" for one cell, "B2:D4" otherwise.
inline std::u16string RangeRef(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    std::u16string s = CellRef(top, left);
    if (top != bottom || left != right) s += u':' + CellRef(bottom, right);
    return s;
}

} // namespace tabulo::dump
