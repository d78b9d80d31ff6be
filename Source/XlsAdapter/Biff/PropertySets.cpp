#include "Source/XlsAdapter/Biff/PropertySets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/DateSerial.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"

namespace tabulo {

namespace {

constexpr int32_t VT_EMPTY = 0, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7, VT_BSTR = 8,
                  VT_BOOL = 11, VT_VARIANT = 12, VT_UI2 = 18, VT_I8 = 20, VT_LPSTR = 30, VT_LPWSTR = 31,
                  VT_FILETIME = 64, VT_BLOB = 65, VT_VECTOR = 0x1000;
// Variants inside variants are not nested deeper than this.
constexpr int32_t MaxVariantDepth = 8;
// TDateTime of 1601-01-01, the origin of file times.
constexpr double FileTimeOrigin = -109205.0;
// TDateTime of 9999-12-31, the last day a date-time shows.
constexpr double LastFileTimeDay = 2958465.0;

uint16_t ReadU16(TOle2File& ole) {
    uint8_t b[2];
    ole.Read(b, 2);
    return LoadUInt16LE(b);
}

uint32_t ReadU32(TOle2File& ole) {
    uint8_t b[4];
    ole.Read(b, 4);
    return LoadUInt32LE(b);
}

uint64_t ReadU64(TOle2File& ole) {
    const uint64_t lo = ReadU32(ole);
    return lo | static_cast<uint64_t>(ReadU32(ole)) << 32;
}

double ReadDouble(TOle2File& ole) {
    const uint64_t bits = ReadU64(ole);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

int64_t Remaining(TOle2File& ole) { return ole.StreamSize() - ole.GetPosition(); }

// A count below zero: the message gives it as the file states it.
[[noreturn]] void RaiseNegativeCount(const char16_t* what, int64_t count) {
    const TMessageArg args[] = {TMessageArg(what), TMessageArg(count)};
    throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) +
                                         StringFormatInvariant(u": the {0} {1} is negative", args, 1),
                                     static_cast<int32_t>(TXlsErr::InvalidFile));
}

// A count of elements that the bytes left could not hold, each taking at least some bytes.
[[noreturn]] void RaiseCountPastEnd(const char16_t* what, int64_t count, int64_t room) {
    const TMessageArg args[] = {TMessageArg(what), TMessageArg(count), TMessageArg(room)};
    throw ETabuloXlsAdapterException(
        XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) +
            StringFormatInvariant(u": the {0} {1} runs past the {2} bytes left in the stream", args, 2),
        static_cast<int32_t>(TXlsErr::InvalidFile));
}

// Bytes whose count comes from the file: never allocated beyond what the stream still holds.
std::vector<uint8_t> ReadCounted(TOle2File& ole, int64_t count, const char16_t* what) {
    if (count < 0) RaiseNegativeCount(what, count);
    if (count == 0) return {};
    if (count > Remaining(ole)) XlsMessages::RaiseError(TXlsErr::EndOfStreamReached, {count - Remaining(ole)});
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    ole.Read(bytes.data(), count);
    return bytes;
}

// Counts of characters, bytes and elements are 32-bit fields; read signed, a damaged one shows as
// the negative number it is rather than as some four thousand million.
int64_t ReadCount(TOle2File& ole) { return static_cast<int32_t>(ReadU32(ole)); }

std::u16string IntText(int64_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// Reads one value of type t; false when the type gives no value.
bool ReadValue(TOle2File& ole, int32_t t, TOleProperty& out, int32_t depth) {
    switch (t) {
    case VT_I2:
        out = TOleProperty::FromInt(static_cast<int16_t>(ReadU16(ole)));
        return true;
    case VT_I4:
        out = TOleProperty::FromInt(static_cast<int32_t>(ReadU32(ole)));
        return true;
    case VT_R4: {
        const uint32_t bits = ReadU32(ole);
        float f;
        std::memcpy(&f, &bits, 4);
        out = TOleProperty::FromFloat(f);
        return true;
    }
    case VT_R8:
        out = TOleProperty::FromFloat(ReadDouble(ole));
        return true;
    case VT_CY:
        out = TOleProperty::FromFloat(static_cast<double>(static_cast<int64_t>(ReadU64(ole))) / 10000.0);
        return true;
    case VT_DATE: {
        double dt;
        if (TrySerialToDateTime(false, ReadDouble(ole), dt))
            out = TOleProperty::FromDateTime(std::trunc(dt));
        else
            out = TOleProperty::FromInt(0);
        return true;
    }
    case VT_BSTR:
    case VT_LPSTR: {
        const int64_t count = ReadCount(ole);
        if (count < 0) RaiseNegativeCount(u"string's byte count", count);
        if (count > 1) {
            TUnconvertedString s{ReadCounted(ole, count - 1, u"string's byte count"), false};
            ole.Read(nullptr, 1);
            out = TOleProperty::FromUnconverted(std::move(s));
        } else {
            out = TOleProperty::FromText(std::u16string());
        }
        return true;
    }
    case VT_BOOL:
        out = TOleProperty::FromBool(ReadU16(ole) != 0);
        return true;
    case VT_VARIANT: {
        if (depth >= MaxVariantDepth) XlsMessages::RaiseError(TXlsErr::InvalidFile);
        const int32_t inner = static_cast<int32_t>(ReadU32(ole));
        return ReadValue(ole, inner, out, depth + 1);
    }
    case VT_UI2:
        out = TOleProperty::FromInt(ReadU16(ole));
        return true;
    case VT_I8:
        out = TOleProperty::FromInt(static_cast<int64_t>(ReadU64(ole)));
        return true;
    case VT_LPWSTR: {
        const int64_t count = ReadCount(ole);
        if (count < 0) RaiseNegativeCount(u"string's character count", count);
        if (count > 1) {
            TUnconvertedString s{ReadCounted(ole, 2 * (count - 1), u"string's byte count"), true};
            ole.Read(nullptr, 2);
            out = TOleProperty::FromUnconverted(std::move(s));
        } else {
            out = TOleProperty::FromText(std::u16string());
        }
        return true;
    }
    case VT_FILETIME: {
        const uint64_t ms = ReadU64(ole) / 10000;
        // Days and time of day apart: a date before 1899-12-30 is a negative serial whose fraction
        // still counts the time forward from the day's start.
        const double day = FileTimeOrigin + static_cast<double>(ms / 86400000);
        const double time = static_cast<double>(ms % 86400000) / 86400000.0;
        // A time after 9999-12-31 is none a date-time can show.
        if (day > LastFileTimeDay) {
            const TMessageArg args[] = {TMessageArg(static_cast<int64_t>(ms / 86400000))};
            throw ETabuloXlsAdapterException(
                XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) +
                    StringFormatInvariant(u": the file time lies {0} days after 1601-01-01, past 9999-12-31", args, 0),
                static_cast<int32_t>(TXlsErr::InvalidFile));
        }
        out = TOleProperty::FromDateTime(day < 0 ? day - time : day + time);
        return true;
    }
    case VT_BLOB: {
        out = TOleProperty::FromBlob(ReadCounted(ole, ReadCount(ole), u"blob's byte count"));
        return true;
    }
    default:
        return false;
    }
}

// Whether a property's type word is one the format has: a variant type in its low 12 bits, the
// vector or array flag, and zero padding in its high 16 bits. Types of the format that no value is
// read for (a clipboard picture, a class id) are still types.
bool IsPropertyTypeWord(uint32_t t) {
    if (t >> 16) return false;
    const uint32_t flags = t & 0xF000, base = t & 0x0FFF;
    if (flags != 0 && flags != VT_VECTOR && flags != 0x2000) return false;
    return base <= 8 || base == 10 || base == 11 || base == 12 || base == 14 || (base >= 16 && base <= 23) ||
           base == 30 || base == 31 || (base >= 64 && base <= 73);
}

// The value of a type word: one value, a vector of values, or none.
std::vector<TOleProperty> ReadTyped(TOle2File& ole, int32_t t) {
    std::vector<TOleProperty> values;
    if (t & VT_VECTOR) {
        const int32_t element = t & ~VT_VECTOR;
        const int64_t count = ReadCount(ole);
        // Every element of a real vector takes bytes; a count beyond them is no vector at all.
        if (count < 0) RaiseNegativeCount(u"vector's element count", count);
        if (count > Remaining(ole) / 4 + 1) RaiseCountPastEnd(u"vector's element count", count, Remaining(ole));
        values.reserve(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            TOleProperty v;
            if (!ReadValue(ole, element, v, 0)) v = TOleProperty();
            values.push_back(std::move(v));
        }
        return values;
    }
    TOleProperty v;
    if (t != VT_EMPTY && ReadValue(ole, t, v, 0)) values.push_back(std::move(v));
    return values;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void TOle2Properties::ReadHeader(TOle2File& ole) {
    uint8_t header[28];
    if (ole.StreamSize() - ole.GetPosition() < 28) XlsMessages::RaiseError(TXlsErr::CantReadProperties);
    ole.Read(header, 28);
    FSectionCount = LoadUInt32LE(header + 24);
    if (header[0] != 0xFE || header[1] != 0xFF || header[2] != 0 || header[3] != 0 || FSectionCount == 0)
        XlsMessages::RaiseError(TXlsErr::CantReadProperties);
}

bool TOle2Properties::ReadSectionList(TOle2File& ole, int32_t sectionIndex) {
    if (sectionIndex < 0 || static_cast<uint32_t>(sectionIndex) >= FSectionCount) return false;
    // Only the wanted entry is kept; the count comes from the file.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < FSectionCount; ++i) {
        ole.Read(nullptr, 16);
        const uint32_t o = ReadU32(ole);
        if (static_cast<int32_t>(i) == sectionIndex) offset = o;
    }
    ole.SeekForward(offset);
    return true;
}

void TOle2Properties::ReadSection(TOle2File& ole, bool skipLinks) {
    const int64_t start = ole.GetPosition();
    uint8_t head[8];
    ole.Read(head, 8);
    const uint32_t count = LoadUInt16LE(head + 4);
    struct TIdOffset {
        int32_t Id;
        int32_t Offset;
        int64_t EntryAt; // the table entry's place in the stream
    };
    const std::vector<uint8_t> table = ReadCounted(ole, static_cast<int64_t>(count) * 8, u"property table's size");
    std::vector<TIdOffset> pairs(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = table.data() + 8 * i;
        pairs[i].Id = LoadInt32LE(p);
        pairs[i].Offset = LoadInt32LE(p + 4);
        pairs[i].EntryAt = start + 8 + 8 * static_cast<int64_t>(i);
    }
    // Every value is reached by moving forward.
    std::stable_sort(pairs.begin(), pairs.end(), [](const TIdOffset& a, const TIdOffset& b) { return a.Offset < b.Offset; });
    int64_t dictionaryPosition = -1;
    // The bytes of the value read last: a value that begins inside them is none the file holds
    // (one that shares their start is read again).
    int64_t lastStart = -1, lastEnd = -1;
    int32_t lastId = -1;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const TIdOffset& pair = pairs[k];
        // A value that cannot be read costs that property only: the others are still there.
        const int64_t at = start + pair.Offset;
        if (at < 0 || at + 4 > ole.StreamSize()) {
            // No value can be there: told at the table entry that places it.
            const TMessageArg args[] = {TMessageArg(pair.EntryAt), TMessageArg(int64_t{pair.Offset}),
                                        TMessageArg(ole.StreamSize())};
            FSkipped.push_back(
                {pair.Id, pair.EntryAt,
                 StringFormatInvariant(u"its table entry places its value {1} bytes from the section's start, "
                                       u"outside the stream's {2} bytes",
                                       args, 2)});
            continue;
        }
        if (at > lastStart && at < lastEnd) {
            const TMessageArg args[] = {TMessageArg(lastId), TMessageArg(lastStart)};
            FSkipped.push_back(
                {pair.Id, at,
                 StringFormatInvariant(u"its value begins inside that of property {0} at stream position {1}", args, 1)});
            continue;
        }
        try {
            if (at < ole.GetPosition()) ole.SetPosition(at);
            else ole.SeekForward(at);
            if (skipLinks && (pair.Id == 12 || pair.Id == 13)) continue;
            if (pair.Id == 0) {
                dictionaryPosition = ole.GetPosition();
                continue;
            }
            TOleValAndType value;
            const uint32_t typeWord = ReadU32(ole);
            if (!IsPropertyTypeWord(typeWord)) {
                const TMessageArg args[] = {TMessageArg(static_cast<int32_t>(typeWord))};
                FSkipped.push_back(
                    {pair.Id, at, StringFormatInvariant(u"its type word 0x{0:X8} is none the format has", args, 0)});
                continue;
            }
            value.PropType = static_cast<int32_t>(typeWord);
            // The code page is stored as a signed 16-bit value; it is meant unsigned.
            const int32_t type = (pair.Id == static_cast<int32_t>(CodePageId) && value.PropType == VT_I2) ? VT_UI2 : value.PropType;
            value.Values = ReadTyped(ole, type);
            const int64_t end = ole.GetPosition();
            // A value whose count carries it past the start the table gives the next value: when a
            // type word stands at that start, the count is what the table contradicts and this value
            // is left out; otherwise the next value's place is, and it begins inside this one.
            size_t next = k + 1;
            while (next < pairs.size() && pairs[next].Offset == pair.Offset) ++next;
            const bool counted = (type & VT_VECTOR) || type == VT_BSTR || type == VT_LPSTR || type == VT_LPWSTR ||
                                 type == VT_BLOB || type == VT_VARIANT;
            const int64_t nextAt = next < pairs.size() ? start + pairs[next].Offset : -1;
            if (counted && nextAt >= 0 && end > nextAt && nextAt + 4 <= ole.StreamSize()) {
                ole.SetPosition(nextAt);
                if (IsPropertyTypeWord(ReadU32(ole))) {
                    const TMessageArg args[] = {TMessageArg(pairs[next].Id), TMessageArg(nextAt)};
                    FSkipped.push_back({pair.Id, at,
                                        StringFormatInvariant(u"its value runs on past the start of property {0}'s "
                                                              u"value at stream position {1}",
                                                              args, 1)});
                    continue;
                }
            }
            FProperties[static_cast<uint32_t>(pair.Id)] = std::move(value);
            lastStart = at;
            lastEnd = end;
            lastId = pair.Id;
        } catch (const Exception& e) {
            FSkipped.push_back({pair.Id, at, e.Message()});
        }
    }

    int32_t codePage = 1252;
    auto cp = FProperties.find(CodePageId);
    if (cp != FProperties.end() && cp->second.Values.size() == 1 && cp->second.Values[0].Kind == TOleProperty::Integer)
        codePage = static_cast<int32_t>(cp->second.Values[0].IntValue);
    LazyEncoding encoding(codePage);

    if (dictionaryPosition >= 0) try {
        ole.SetPosition(dictionaryPosition);
        const int64_t entries = ReadCount(ole);
        if (entries < 0) RaiseNegativeCount(u"dictionary's entry count", entries);
        if (entries > Remaining(ole) / 8 + 1) RaiseCountPastEnd(u"dictionary's entry count", entries, Remaining(ole));
        TOleValAndType dictionary;
        dictionary.PropType = -1;
        dictionary.Values.reserve(static_cast<size_t>(entries));
        const int64_t charSize = encoding.IsUtf16() ? 2 : 1;
        for (int64_t i = 0; i < entries; ++i) {
            const int32_t id = static_cast<int32_t>(ReadU32(ole));
            const int32_t length = static_cast<int32_t>(ReadU32(ole));
            TUnconvertedString name{{}, encoding.IsUtf16()};
            if (length > 1) {
                name.Bytes = ReadCounted(ole, (static_cast<int64_t>(length) - 1) * charSize, u"name's length");
                ole.Read(nullptr, charSize);
            } else if (length == 1) {
                ole.Read(nullptr, charSize);
            }
            // UTF-16 names are padded to a multiple of 4 bytes, so that the next entry is aligned.
            if (encoding.IsUtf16() && length > 0 && (length * 2) % 4 != 0) ole.Read(nullptr, 2);
            dictionary.Values.push_back(TOleProperty::FromName(id, std::move(name)));
        }
        FProperties[DictionaryId] = std::move(dictionary);
    } catch (const Exception& e) {
        // Some writers store property 0 as a value of its own: no names, the values stay.
        FSkipped.push_back({static_cast<int32_t>(DictionaryId), dictionaryPosition, e.Message()});
    }

    for (auto& [id, value] : FProperties) {
        for (TOleProperty& v : value.Values) {
            if (!v.IsUnconverted) continue;
            TUnconvertedString raw{std::move(v.Bytes), v.IsUtf16 || encoding.IsUtf16()};
            v.Text = raw.ToString(encoding);
            v.Bytes.clear();
            v.IsUnconverted = false;
        }
    }
}

void TOle2Properties::Load(TOle2File& ole, bool skipLinks, int32_t sectionIndex) {
    FProperties.clear();
    FSkipped.clear();
    ReadHeader(ole);
    if (ReadSectionList(ole, sectionIndex)) ReadSection(ole, skipLinks);
}

std::vector<TOleProperty> TOle2Properties::GetValues(uint32_t id) const {
    auto it = FProperties.find(id);
    return it == FProperties.end() ? std::vector<TOleProperty>() : it->second.Values;
}

std::u16string TOle2Properties::GetText(uint32_t id) const {
    auto it = FProperties.find(id);
    if (it == FProperties.end()) return {};
    std::u16string text;
    bool first = true;
    for (const TOleProperty& v : it->second.Values) {
        if (!first) text += u';';
        first = false;
        switch (v.Kind) {
        case TOleProperty::String:
            if (!v.IsUnconverted) text += v.Text;
            break;
        case TOleProperty::Integer:
            text += IntText(v.IntValue);
            break;
        case TOleProperty::Float:
            text += DoubleToRoundTripString(0, v.FloatValue);
            break;
        case TOleProperty::DateTime:
            text += DateTimeToIsoText(v.FloatValue);
            break;
        case TOleProperty::Boolean:
            text += BooleanToFormulaText(v.BoolValue);
            break;
        default:
            break;
        }
    }
    return text;
}

std::u16string TOle2Properties::GetTypedText(const TOleValAndType& value, int32_t& kind) {
    const bool single = value.Values.size() == 1;
    auto singleOf = [&](int32_t k) -> const TOleProperty* {
        return single && value.Values[0].Kind == k ? &value.Values[0] : nullptr;
    };
    switch (value.PropType) {
    case VT_I2:
    case VT_I4:
    case VT_UI2:
    case VT_I8:
        kind = 2;
        if (const TOleProperty* v = singleOf(TOleProperty::Integer)) return IntText(v->IntValue);
        return {};
    case VT_R4:
    case VT_R8:
    case VT_CY:
        kind = 1;
        if (const TOleProperty* v = singleOf(TOleProperty::Float)) return DoubleToRoundTripString(0, v->FloatValue);
        return {};
    case VT_DATE:
    case VT_FILETIME:
        kind = 4;
        if (const TOleProperty* v = singleOf(TOleProperty::DateTime)) return DateTimeToIsoText(v->FloatValue);
        return {};
    case VT_BSTR:
    case VT_LPSTR:
    case VT_LPWSTR:
        kind = 0;
        if (const TOleProperty* v = singleOf(TOleProperty::String)) return v->Text;
        return {};
    case VT_BOOL: {
        kind = 3;
        const TOleProperty* v = singleOf(TOleProperty::Boolean);
        return v && v->BoolValue ? u"true" : u"false";
    }
    default:
        kind = 5;
        return {};
    }
}

void TOle2Properties::UpdateSaveDates(TOle2File& ole, bool setCreated, double created, bool setSaved, double saved) {
    ReadHeader(ole);
    if (!ReadSectionList(ole, 0)) return;
    const int64_t start = ole.GetPosition();
    uint8_t head[8];
    ole.Read(head, 8);
    const uint32_t count = LoadUInt16LE(head + 4);
    int64_t createdOffset = 0, savedOffset = 0;
    const std::vector<uint8_t> table = ReadCounted(ole, static_cast<int64_t>(count) * 8, u"property table's size");
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = table.data() + 8 * i;
        const uint32_t id = LoadUInt32LE(p);
        const int32_t offset = LoadInt32LE(p + 4);
        if (id == 12 && createdOffset == 0) createdOffset = offset;
        if (id == 13 && savedOffset == 0) savedOffset = offset;
    }
    struct TDate {
        int64_t Offset;
        bool Set;
        double Value;
    };
    TDate dates[2] = {{createdOffset, setCreated, created}, {savedOffset, setSaved, saved}};
    if (dates[1].Offset < dates[0].Offset) std::swap(dates[0], dates[1]);
    for (const TDate& d : dates) {
        if (!d.Set || d.Offset == 0) continue;
        ole.SeekForward(start + d.Offset);
        if (ReadU32(ole) != VT_FILETIME) continue;
        const double ms = std::round((d.Value - FileTimeOrigin) * 86400000.0);
        if (!std::isfinite(ms) || ms > 1.0e15) continue;
        const uint64_t ticks = ms <= 0 ? 0 : static_cast<uint64_t>(ms) * 10000u;
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(ticks >> (8 * i));
        ole.OverwriteAtPosition(bytes);
    }
}

} // namespace tabulo
