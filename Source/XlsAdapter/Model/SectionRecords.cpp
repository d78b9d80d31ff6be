/*
 * Builds and reads the bytes of the code name and option word records. Both sides of the code name
 * share one layout: a two-byte count, a flag byte whose bit 0 marks wide text, then one or two
 * bytes per character, low byte first.
 */
#include "Source/XlsAdapter/Model/SectionRecords.h"

#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"

namespace tabulo {

TRecordPtr<TCodeNameRecord> TCodeNameRecord::CreateFromName(std::u16string_view name) {
    if (name.size() > 255) XlsMessages::RaiseError(TXlsErr::InvalidString);
    // One character above 0xFF makes the whole name two bytes per character: a name of two
    // characters takes 5 bytes narrow and 7 wide.
    bool wide = false;
    for (char16_t c : name)
        if (c > 0xFF) wide = true;
    std::vector<uint8_t> data;
    data.reserve(3 + name.size() * (wide ? 2 : 1));
    data.push_back(static_cast<uint8_t>(name.size() & 0xFF));
    data.push_back(static_cast<uint8_t>(name.size() >> 8));
    data.push_back(wide ? 1 : 0);
    for (char16_t c : name) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        if (wide) data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return MakeRecord<TCodeNameRecord>(RecordId, std::move(data));
}

std::u16string TCodeNameRecord::GetName() const {
    if (Data.size() < 3) return {};
    const size_t count = LoadUInt16LE(Data.data());
    const bool wide = (Data[2] & 1) != 0;
    std::u16string name;
    size_t pos = 3;
    // The stored count is only an upper limit: data that ends early gives the characters that fit.
    for (size_t i = 0; i < count; ++i) {
        if (wide) {
            if (pos + 2 > Data.size()) break;
            name.push_back(static_cast<char16_t>(LoadUInt16LE(Data.data() + pos)));
            pos += 2;
        } else {
            if (pos + 1 > Data.size()) break;
            name.push_back(static_cast<char16_t>(Data[pos]));
            ++pos;
        }
    }
    return name;
}

TRecordPtr<TBookBoolRecord> TBookBoolRecord::CreateNew() {
    return MakeRecord<TBookBoolRecord>(RecordId, std::vector<uint8_t>(2, 0));
}

void TBookBoolRecord::SetOptions(int32_t options) {
    // Growth only: bytes after the first word stay.
    if (Data.size() < 2) Data.resize(2, 0);
    SetWord(0, static_cast<uint16_t>(options));
}

} // namespace tabulo
