#include "Source/XlsAdapter/Xlsx/TypedAttributes.h"

#include <cmath>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"

namespace tabulo {

namespace {

[[noreturn]] void NotAnInteger(std::u16string_view text) {
    throw EConvertError(u"'" + std::u16string(text) + u"' is not a valid integer value");
}

} // namespace

double ParseXmlDouble(std::u16string_view text) {
    // Made once: building the settings (a dozen texts) for each number cost more than the number.
    static const TFormatSettings invariant = GetInvariantFormatSettings();
    return ParseDouble(text, invariant);
}
int32_t ParseXmlInt32(std::u16string_view text) { return ParseInt32(text); }
int64_t ParseXmlInt64(std::u16string_view text) { return ParseInt64(text); }

int64_t ParseXmlHex64(std::u16string_view text) {
    if (text.empty() || text.size() > 16) NotAnInteger(text);
    uint64_t v = 0;
    for (char16_t c : text) {
        int d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else NotAnInteger(text);
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    return static_cast<int64_t>(v);
}

double ParseXmlPercent(std::u16string_view text) {
    if (!text.empty() && text.back() == u'%') return ParseXmlDouble(text.substr(0, text.size() - 1)) / 100;
    return ParseXmlDouble(text) / 100000;
}

int64_t ParseXmlCoordinate(std::u16string_view text) {
    if (text.size() >= 3) {
        double factor = 0;
        switch (PackShortStringKey(text.substr(text.size() - 2))) {
        case PackShortStringKey(u"cm"): factor = 360000; break;
        case PackShortStringKey(u"mm"): factor = 36000; break;
        case PackShortStringKey(u"in"): factor = 914400; break;
        case PackShortStringKey(u"pt"): factor = 12700; break;
        case PackShortStringKey(u"pc"):
        case PackShortStringKey(u"pi"): factor = 152400; break;
        default: break;
        }
        // The packed key only looks at low bytes: the unit must really be those two letters.
        if (factor != 0 && text[text.size() - 2] < 0x80 && text[text.size() - 1] < 0x80) {
            const double emu = ParseXmlDouble(text.substr(0, text.size() - 2)) * factor;
            const double r = MathRound(emu);
            if (!(std::fabs(r) < 9.2e18)) throw ERangeError();
            return static_cast<int64_t>(r);
        }
    }
    return ParseXmlInt64(text);
}

TXlsCellRange ParseXmlRange(std::u16string_view text, bool oneBased) {
    TXlsCellRange r = TXlsCellRange::CreateFromText(text);
    if (!oneBased && r.HasValue) {
        --r.Top;
        --r.Left;
        --r.Bottom;
        --r.Right;
    }
    return r;
}

std::vector<TXlsCellRange> ParseXmlRangeList(std::u16string_view text, bool oneBased) {
    std::vector<TXlsCellRange> result;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(u' ', i);
        if (j == std::u16string_view::npos) j = text.size();
        const std::u16string_view piece = TrimAscii<TAsciiBlanks::XmlSpace>(text.substr(i, j - i));
        if (!piece.empty()) result.push_back(ParseXmlRange(piece, oneBased));
        i = j + 1;
    }
    return result;
}

// ---- the reader's getters ----

bool TOpenXmlReader::GetAttributeAsBoolean(std::u16string_view name, bool defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParseBooleanKeyword(v) : defaultValue;
}

NullableBoolean TOpenXmlReader::GetAttributeAsNullableBoolean(std::u16string_view name) {
    std::u16string_view v;
    if (!AttributeView(name, v)) return nullptr;
    return ParseBooleanKeyword(v);
}

double TOpenXmlReader::GetAttributeAsDouble(std::u16string_view name, double defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParseXmlDouble(v) : defaultValue;
}

int32_t TOpenXmlReader::GetAttributeAsInteger(std::u16string_view name, int32_t defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParseXmlInt32(v) : defaultValue;
}

NullableInt32 TOpenXmlReader::GetAttributeAsNullableInt32(std::u16string_view name) {
    std::u16string_view v;
    if (!AttributeView(name, v)) return nullptr;
    return ParseXmlInt32(v);
}

int64_t TOpenXmlReader::GetAttributeAsInt64(std::u16string_view name, int64_t defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParseXmlInt64(v) : defaultValue;
}

int64_t TOpenXmlReader::GetAttributeAsHex64(std::u16string_view name, int64_t defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParseXmlHex64(v) : defaultValue;
}

double TOpenXmlReader::GetAttributeAsAngle(std::u16string_view name, int32_t defaultValue) {
    std::u16string_view v;
    return (AttributeView(name, v) ? ParseXmlInt32(v) : defaultValue) / 60000.0;
}

double TOpenXmlReader::GetAttributeAsPercent(std::u16string_view name, double defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParseXmlPercent(v) : defaultValue;
}

NullableRealNumber TOpenXmlReader::GetAttributeAsNullablePercent(std::u16string_view name) {
    std::u16string_view v;
    if (!AttributeView(name, v)) return nullptr;
    return ParseXmlPercent(v);
}

int64_t TOpenXmlReader::GetAttributeAsCoordinate(std::u16string_view name, int64_t defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParseXmlCoordinate(v) : defaultValue;
}

NullableInt64 TOpenXmlReader::GetAttributeAsNullableCoordinate(std::u16string_view name) {
    std::u16string_view v;
    if (!AttributeView(name, v)) return nullptr;
    return ParseXmlCoordinate(v);
}

void TOpenXmlReader::GetAttributeAsCellAddress(std::u16string_view name, TCellAddress& address) {
    std::u16string_view v;
    if (AttributeView(name, v)) address = TCellAddress::CreateFromText(v);
}

TXlsCellRange TOpenXmlReader::GetAttributeAsRange(std::u16string_view name, bool oneBased) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParseXmlRange(v, oneBased) : TXlsCellRange::Null();
}

std::vector<TXlsCellRange> TOpenXmlReader::GetAttributeAsRangeList(std::u16string_view name, bool oneBased) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParseXmlRangeList(v, oneBased) : std::vector<TXlsCellRange>();
}

} // namespace tabulo
