#pragma once
// Values of OLE property sets as the property-set reader keeps them: text still in its code page
// until the section's code page is known, numbers, dates, flags, blobs and dictionary names.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tabulo {

// A decoder for one code page that needs no converter for plain 7-bit text.
class LazyEncoding {
public:
    explicit LazyEncoding(int32_t codePage) : FCodePage(codePage) {}
    int32_t CodePage() const { return FCodePage; }
    bool IsUtf16() const { return FCodePage == 1200; }
    std::u16string GetString(std::span<const uint8_t> bytes) const;

private:
    int32_t FCodePage;
};

// Text whose encoding is not decided yet.
struct TUnconvertedString {
    std::vector<uint8_t> Bytes;
    bool IsUtf16 = false;
    // Drops trailing zero bytes (zero code units for UTF-16) and decodes the rest.
    std::u16string ToString(const LazyEncoding& encoding) const;
};

struct TOleProperty {
    enum TKind : int32_t { Empty = 0, String = 1, Integer = 2, Float = 3, DateTime = 4, Boolean = 5, Blob = 6, Name = 7 };

    int32_t Kind = Empty;
    std::u16string Text;
    std::vector<uint8_t> Bytes; // blob, or undecoded text
    int64_t IntValue = 0;
    double FloatValue = 0; // floating point and date-time
    bool BoolValue = false;
    bool IsUnconverted = false;
    bool IsUtf16 = false;
    int32_t NameId = 0;

    static TOleProperty FromUnconverted(TUnconvertedString s);
    static TOleProperty FromText(std::u16string text);
    static TOleProperty FromInt(int64_t v);
    static TOleProperty FromFloat(double v);
    static TOleProperty FromDateTime(double v);
    static TOleProperty FromBool(bool v);
    static TOleProperty FromBlob(std::vector<uint8_t> bytes);
    static TOleProperty FromName(int32_t id, TUnconvertedString name);
};

struct TOleValAndType {
    int32_t PropType = 0;
    std::vector<TOleProperty> Values;
};

} // namespace tabulo
