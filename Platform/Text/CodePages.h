#pragma once
// Conversion between Windows, DOS, Mac, EBCDIC and multi-byte code pages and the library's UTF-16
// text (over iconv, with ICU for the few pages iconv lacks).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabulo {

// One code page's converter. Single-byte pages decode through a 256-entry table; multi-byte pages
// keep a converter open, so an object must not be shared between threads.
class TEncoding {
public:
    // An encoding for any code page; one this machine cannot convert decodes as Windows-1252.
    static std::unique_ptr<TEncoding> Create(int codePage);
    virtual ~TEncoding();
    TEncoding(const TEncoding&) = delete;
    TEncoding& operator=(const TEncoding&) = delete;

    // The code page asked for (also when it fell back to Windows-1252).
    int CodePage() const { return FCodePage; }
    // False when the code page fell back to Windows-1252.
    bool IsNative() const { return FNative; }
    // The web name of the code page ("" when it has none).
    std::u16string WebName() const;

    // Bytes the code page cannot map become U+FFFD (one per byte).
    std::u16string GetString(std::span<const uint8_t> bytes) const;
    void AppendString(std::span<const uint8_t> bytes, std::u16string& out) const;
    // Appends the text of the bytes from the start up to the first that does not decode (a byte the
    // code page leaves undefined, an invalid sequence, or one the end cuts short); gives the number
    // of bytes decoded, all of them when the whole decodes.
    size_t AppendWholeString(std::span<const uint8_t> bytes, std::u16string& out) const;
    // Characters the code page cannot hold become "?".
    std::vector<uint8_t> GetBytes(std::u16string_view text) const;

    // The raw-buffer operations a text reader needs.
    int64_t GetByteCount(std::u16string_view text) const { return static_cast<int64_t>(GetBytes(text).size()); }
    int64_t GetCharCount(std::span<const uint8_t> bytes) const {
        return static_cast<int64_t>(GetString(bytes).size());
    }
    // Decodes into chars (at most capacity code units); returns the number written.
    size_t GetChars(std::span<const uint8_t> bytes, char16_t* chars, size_t capacity) const;

    // The byte-order mark written before text in this encoding (UTF-8/16/32 only).
    virtual std::vector<uint8_t> GetPreamble() const;

    class TBackend;

protected:
    TEncoding(int codePage, std::unique_ptr<TBackend> backend, bool native);

private:
    int FCodePage;
    bool FNative;
    std::unique_ptr<TBackend> FBackend;
};

// UTF-16 little-endian without a byte-order mark.
class TUnicodeEncodingNoBom : public TEncoding {
public:
    TUnicodeEncodingNoBom();
    std::vector<uint8_t> GetPreamble() const override { return {}; }
};

class TCodePages {
public:
    // The program's "system ANSI code page".
    static constexpr int AnsiCodePage = 1252;

    // Decodes bytes of a code page; bytes the code page cannot map become U+FFFD. A code page this
    // machine cannot convert decodes as Windows-1252.
    static std::u16string Decode(int codePage, std::span<const uint8_t> bytes);
    // Appends what Decode gives of the bytes up to the first that does not decode, and gives how
    // many bytes that is (TEncoding::AppendWholeString).
    static size_t DecodeWhole(int codePage, std::span<const uint8_t> bytes, std::u16string& out);
    // Encodes into a code page; characters it cannot hold become "?".
    static std::string Encode(int codePage, std::u16string_view text);
    // True when this machine can convert the code page.
    static bool IsSupported(int codePage);
    // The web name of a code page ("Windows-1252", "shift_jis", ...); "" for an unlisted one.
    static std::u16string WebName(int codePage);
    // The code page an encoding name stands for (a web name of the table, in any letter case, or
    // one of a few common aliases such as "latin1"); 0 when the name is unknown or this machine
    // cannot convert the code page.
    static int CodePageOfName(std::u16string_view name);
};

} // namespace tabulo
