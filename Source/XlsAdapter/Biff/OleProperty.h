#pragma once
// Values of OLE property sets as the property-set reader keeps them: text still in its code page
// until the section's code page is known, numbers, dates, flags, blobs and dictionary names.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Encodings.h"

namespace tabulo {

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
