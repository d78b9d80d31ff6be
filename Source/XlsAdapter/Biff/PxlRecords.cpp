#include "Source/XlsAdapter/Biff/PxlRecords.h"

#include <algorithm>
#include <cmath>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Biff5Formulas.h"
#include "Source/XlsAdapter/Biff/FieldLengths.h"

namespace tabulo {

namespace {

using Bytes = std::vector<uint8_t>;

// The one-byte ids of the file and the record kinds they stand for; the length of each kind's
// fixed part is in the record length table (its Pocket Excel groups).
struct TPxlRecordKind {
    uint8_t PxlId;
    uint16_t BiffId;
};

constexpr TPxlRecordKind Kinds[] = {
    {1, PxlIds::Blank},      {3, PxlIds::Number},   {4, PxlIds::Label},    {5, PxlIds::BoolErr},
    {6, PxlIds::Formula},    {7, PxlIds::String},   {8, PxlIds::Row},      {9, PxlIds::Bof},
    {10, PxlIds::Eof},       {24, PxlIds::Name},    {29, PxlIds::Selection}, {30, PxlIds::Format},
    {37, PxlIds::DefaultRowHeight}, {47, PxlIds::FilePass}, {49, PxlIds::Font}, {61, PxlIds::Window1},
    {62, PxlIds::Window2},   {65, PxlIds::Pane},    {66, PxlIds::CodePage}, {85, PxlIds::DefColWidth},
    {125, PxlIds::ColInfo},  {133, PxlIds::BoundSheet}, {140, PxlIds::Country}, {224, PxlIds::XF},
};

uint16_t Word(const Bytes& b, int64_t offset) { return BitOps::GetWord(b, offset); }

void SetWord(Bytes& b, int64_t offset, uint32_t value) { BitOps::SetWord(b, offset, static_cast<uint16_t>(value)); }

void Need(const Bytes& b, int64_t count) { detail::CheckFits(b.size(), 0, count); }

const TPxlRecordKind* PxlKindOf(uint8_t id) {
    for (const auto& k : Kinds)
        if (k.PxlId == id) return &k;
    return nullptr;
}

// The kinds of the globals that can be left out, the records after them read on: a sheet's kind
// in the globals is a record read off its frame, and a BOUNDSHEET or the EOF left out would lose
// a sheet.
bool PxlMendable(uint8_t id) {
    switch (id) {
    case 9: case 24: case 30: case 49: case 61: case 66: case 140: case 224: return true;
    default: return false;
    }
}

// Where a walk over the records stands: in a section (between a BOF and its EOF), in the globals,
// how many sections began and how many sheets the directory named.
struct TPxlWalkState {
    bool InSection = false;
    bool InGlobals = false;
    int32_t Sections = 0;
    int32_t SheetsNamed = 0;
    uint8_t LastId = 0;
};

struct TPxlWalked {
    int64_t Pos;
    uint8_t Id;
    TPxlWalkState Before;
    TPxlWalkState After;
    int64_t End; // where its bytes end, past the data's end when the data ends inside it
};

// Whether the records from pos take the bytes to the end of the data, the last an EOF; stop gets
// where the walk could not go on. Loose, the walk fails as the loader does: a byte that is no
// record id, a record the data ends inside, a BOF inside a section, a cell in the globals. Strict, it also wants every
// BOF of the file's version and of the kind its place calls for (the globals first, worksheets
// after), no record outside a section, and a section for each sheet the directory names.
bool PxlWalkFrames(std::span<const uint8_t> data, int64_t pos, int32_t version, bool strict, TPxlWalkState st,
                   std::vector<TPxlWalked>* out, int64_t* stop) {
    const int64_t size = static_cast<int64_t>(data.size());
    const int64_t ch = version >= 2 ? 2 : 1;
    while (pos < size) {
        if (stop) *stop = pos;
        const uint8_t id = data[static_cast<size_t>(pos)];
        const TPxlRecordKind* kind = PxlKindOf(id);
        if (!kind) return false;
        const TRecordLengthRule* rule =
            FindRecordLengthRule(kind->BiffId, version >= 2 ? TRecordGroup::Pxl2 : TRecordGroup::Pxl1);
        if (!rule) return false;
        const int64_t fixed = rule->Least;
        if (size - pos - 1 < fixed) return false;
        const uint8_t* b = data.data() + pos + 1;
        int64_t more = 0;
        switch (id) {
        case 4: more = LoadUInt16LE(b + 5) * ch; break;
        case 7: more = (version >= 2 ? LoadUInt16LE(b) : b[0]) * ch; break;
        case 6: more = LoadUInt16LE(b + 14); break;
        case 24: {
            const int p = version >= 2 ? 2 : 0;
            more = b[p] * ch + LoadUInt16LE(b + p + 1);
            break;
        }
        case 49: more = b[14] * ch; break;
        case 133: more = b[1] * ch; break;
        case 30: more = b[0] * ch; break;
        default: break;
        }
        const TPxlWalkState before = st;
        if (id == 9) {
            if (st.InSection) return false;
            if (strict) {
                const uint16_t v = LoadUInt16LE(b), type = LoadUInt16LE(b + 2);
                const bool known = version >= 2 ? (v == 270 || v == 271) : v == 9;
                if (!known || type != (st.Sections == 0 ? 5 : 0x10)) return false;
            }
            st.InSection = true;
            st.InGlobals = st.Sections == 0;
            ++st.Sections;
        } else if (id == 10) {
            if (strict && !st.InSection) return false;
            st.InSection = false;
            st.InGlobals = false;
        } else {
            if (strict && !st.InSection) return false;
            // The loader takes no cell, row or formula string in the globals.
            if (st.InGlobals && id >= 1 && id <= 8) return false;
            if (id == 133 && st.InGlobals) ++st.SheetsNamed;
        }
        st.LastId = id;
        if (out) out->push_back(TPxlWalked{pos, id, before, st, pos + 1 + fixed + more});
        if (size - pos - 1 - fixed < more) return false;
        pos += 1 + fixed + more;
    }
    if (stop) *stop = pos;
    if (st.LastId != 10) return false;
    return !strict || (st.Sections >= 2 && st.Sections == st.SheetsNamed + 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Framing

std::optional<TPxlRecords::TDamagedStart> TPxlRecords::FindDamagedStart(std::span<const uint8_t> data) {
    // The BOF's id byte must stand; its four bytes may have lost or gained a few.
    constexpr int64_t Slack = 8;
    if (data.size() < 2 || data[0] != 9) return std::nullopt;
    TPxlWalkState globals;
    globals.InSection = true;
    globals.InGlobals = true;
    globals.Sections = 1;
    globals.LastId = 9;
    std::optional<TDamagedStart> found;
    for (const int32_t version : {1, 2}) {
        const int64_t last = std::min<int64_t>(5 + Slack, static_cast<int64_t>(data.size()) - 1);
        for (int64_t q = 1; q <= last; ++q)
            if (PxlWalkFrames(data, q, version, true, globals, nullptr, nullptr)) {
                // Both versions framing the file: which one it is cannot be told.
                if (found) return std::nullopt;
                found = TDamagedStart{version, q};
                break;
            }
    }
    return found;
}

std::optional<TPxlRecords::TMend> TPxlRecords::FindGlobalsMend(std::span<const uint8_t> data) {
    if (data.size() < 5 || data[0] != 9) return std::nullopt;
    const uint16_t word = LoadUInt16LE(data.data() + 1);
    const int32_t version = word == 9 ? 1 : (word == 270 || word == 271) ? 2 : 0;
    if (version == 0) return std::nullopt;
    std::vector<TPxlWalked> walked;
    int64_t stop = 0;
    if (PxlWalkFrames(data, 0, version, false, {}, &walked, &stop)) return std::nullopt;
    const int64_t size = static_cast<int64_t>(data.size());
    // The damaged record is the first of the globals after which the records frame again from a
    // place near its end: its fixed part a few bytes shorter or longer than its kind's, or its
    // text lost with the count before it; never past the record read after it, which would pass
    // a whole record by. A record cut shorter is sought first: a record of length 0 keeps only its
    // id byte, which the record before it could as well have passed by as bytes it gained.
    constexpr int64_t Slack = 8;
    for (const bool longer : {false, true})
        for (size_t i = 0; i < walked.size(); ++i) {
            const TPxlWalked& r = walked[i];
            if (i > 0 && !r.Before.InGlobals) break;
            if (!PxlMendable(r.Id)) continue;
            // The data may end inside the last record read.
            const int64_t next = i + 1 < walked.size() ? walked[i + 1].Pos : std::max(stop, r.End);
            // Gained bytes end inside the record read after it, or it would be passed by whole.
            const int64_t bound = i + 1 < walked.size() ? walked[i + 1].End - 1 : next + Slack;
            const int64_t first = longer ? next + 1 : r.Pos + 1;
            const int64_t last =
                std::min(longer ? std::min(next + Slack, bound) : next - 1, size - 1);
            for (int64_t q = first; q <= last; ++q)
                if (PxlWalkFrames(data, q, version, true, r.After, nullptr, nullptr))
                    return TMend{r.Pos, PxlKindOf(r.Id)->BiffId, q};
        }
    // The last record read before the walk failed may have lost its text's count, its text then
    // reaching further than a few bytes: up to the longest text such a count gives. No record read
    // after it is passed by.
    for (size_t i = walked.size(); i-- > 0;) {
        const TPxlWalked& r = walked[i];
        if (i > 0 && !r.Before.InGlobals) continue;
        if (r.Id != 24 && r.Id != 30 && r.Id != 49) break;
        const int64_t next = std::max(stop, r.End);
        const int64_t last = std::min(r.Pos + 1 + 255 * (version >= 2 ? 2 : 1) + 32, size - 1);
        for (int64_t q = next + Slack + 1; q <= last; ++q)
            if (PxlWalkFrames(data, q, version, true, r.After, nullptr, nullptr))
                return TMend{r.Pos, PxlKindOf(r.Id)->BiffId, q};
        break;
    }
    return std::nullopt;
}

TPxlReader::TPxlReader(TStream& input) : FInput(input), FPosition(input.Position()), FSize(input.Size()) {}

void TPxlReader::Read(uint8_t* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count && FFirstPos < FFirst.size()) buffer[done++] = FFirst[FFirstPos++];
    FBodyRead += done;
    if (done == count) return;
    if (FSize - FPosition < count - done) {
        // The input ends inside the record: what it holds of it is passed by, and the record is
        // told with how far it got.
        const int64_t held = FBodyRead + (FSize - FPosition);
        const int64_t needed = FBodyRead + (count - done);
        FInput.SetPosition(FSize);
        FPosition = FSize;
        FCutByEnd = true;
        const TMessageArg args[] = {TMessageArg(held), TMessageArg(needed)};
        throw ETabuloXlsAdapterException(
            XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1) +
                StringFormatInvariant(u": the file ends {0} bytes into the record, which takes at least {1}", args, 1),
            static_cast<int32_t>(TXlsErr::ErrorReadingRecord));
    }
    FInput.ReadBuffer(buffer + done, static_cast<size_t>(count - done));
    FPosition += count - done;
    FBodyRead += count - done;
}

bool TPxlReader::Check() {
    if (FSize - FPosition < 5) return false;
    FFirst.resize(5);
    FInput.ReadBuffer(FFirst.data(), 5);
    FPosition += 5;
    FFirstPos = 0;
    const uint16_t version = LoadUInt16LE(FFirst.data() + 1);
    const uint16_t type = LoadUInt16LE(FFirst.data() + 3);
    return FFirst[0] == 9 && (version == 9 || version == 270 || version == 271) && type == 5;
}

void TPxlReader::SetVersionFromBof(const Bytes& body) {
    if (FVersion != 0) return;
    switch (Word(body, 0)) {
    case 9: FVersion = 1; break;
    case 270: case 271: FVersion = 2; break;
    default: XlsMessages::RaiseError(TXlsErr::InvalidPxlFile);
    }
}

void TPxlReader::ReadHeader() {
    FCutByEnd = false;
    if (FFirstPos >= FFirst.size() && AtEndOfStream()) {
        FId = PxlIds::Eof;
        FLength = 0;
        FMadeUp = true;
        FHeaderAt = FSize;
        return;
    }
    FMadeUp = false;
    // The bytes the check kept stand before the input's position.
    FHeaderAt = FFirstAt >= 0 && FFirstPos < FFirst.size()
                    ? FFirstAt + static_cast<int64_t>(FFirstPos)
                    : FPosition - static_cast<int64_t>(FFirst.size() - std::min(FFirstPos, FFirst.size()));
    uint8_t id = 0;
    Read(&id, 1);
    FBodyRead = 0;
    for (const auto& k : Kinds)
        if (k.PxlId == id) {
            FId = k.BiffId;
            const TRecordLengthRule* rule =
                FindRecordLengthRule(k.BiffId, FVersion >= 2 ? TRecordGroup::Pxl2 : TRecordGroup::Pxl1);
            if (!rule) XlsMessages::RaiseError(TXlsErr::UnknownPxlToken, {int32_t(id)});
            FLength = rule->Least;
            return;
        }
    FUnknownId = id;
    XlsMessages::RaiseError(TXlsErr::UnknownPxlToken, {int32_t(id)});
}

void TPxlReader::StopRecords() {
    FFirst.clear();
    FFirstPos = 0;
    FInput.SetPosition(FSize);
    FPosition = FSize;
    FId = PxlIds::Eof;
    FLength = 0;
    FMadeUp = true;
}

void TPxlReader::ReadBody(Bytes& body, int32_t* row) {
    body.resize(static_cast<size_t>(FLength));
    if (FLength > 0) Read(body.data(), FLength);
    if (row) *row = body.size() >= 3 ? Word(body, 0) : 0;
}

Bytes TPxlReader::ReadBytes(int32_t count) {
    Bytes b(static_cast<size_t>(std::max(count, 0)));
    if (count > 0) Read(b.data(), count);
    return b;
}

std::u16string TPxlReader::ReadText(int32_t count) {
    if (count <= 0) return {};
    if (FVersion >= 2) {
        const Bytes b = ReadBytes(count * 2);
        std::u16string text(static_cast<size_t>(count), u'\0');
        for (int32_t i = 0; i < count; ++i) text[static_cast<size_t>(i)] = char16_t(b[size_t(2 * i)] | b[size_t(2 * i + 1)] << 8);
        return text;
    }
    return TCodePages::Decode(1252, ReadBytes(count));
}

void TPxlReader::StartAfterDamagedBof(int32_t version, int64_t resumeAt) {
    const uint16_t word = version >= 2 ? 270 : 9;
    FFirst = {9, static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8), 5, 0};
    FFirstPos = 0;
    FFirstAt = 0;
    FInput.SetPosition(resumeAt);
    FPosition = resumeAt;
}

void TPxlReader::SetPosition(int64_t position) {
    FFirst.clear();
    FFirstPos = 0;
    FFirstAt = -1;
    FInput.SetPosition(position);
    FPosition = position;
}

// ---------------------------------------------------------------------------------------------
// Conversions

Bytes TPxlRecords::ConvertBof(const Bytes& body) {
    Bytes bof(16, 0);
    SetWord(bof, 0, 0x0600);
    SetWord(bof, 2, Word(body, 2));
    SetWord(bof, 4, 6355);
    SetWord(bof, 6, 1997);
    BitOps::SetCardinal(bof, 12, 0x0306);
    return bof;
}

namespace {

// The tokens at tokenStart of raw (all that follows) converted into a body of the prefix, the
// token length at lengthOffset and the converted tokens.
Bytes ConvertPxlTokens(const Bytes& raw, int32_t tokenStart, int32_t lengthOffset, int32_t version,
                       TExternSheetList& externSheets, std::optional<std::u16string>* unreadable) {
    const int32_t tokenLength = static_cast<int32_t>(raw.size()) - tokenStart;
    Bytes prefix(raw.begin(), raw.begin() + tokenStart);
    Bytes converted;
    if (unreadable)
        *unreadable = TryConvertFormulaField(raw, tokenLength, tokenStart, std::move(prefix), lengthOffset, false, 5,
                                             1252, version == 1, nullptr, &externSheets, converted);
    else
        ConvertFormulaField(raw, tokenLength, tokenStart, std::move(prefix), lengthOffset, false, 5, 1252,
                            version == 1, nullptr, &externSheets, converted);
    return converted;
}

} // namespace

Bytes TPxlRecords::ConvertFormula(const Bytes& body, TPxlReader& reader, int32_t xfOffset,
                                  TExternSheetList& externSheets, std::optional<std::u16string>* unreadable) {
    Need(body, 16);
    const int32_t tokenLength = Word(body, 14);
    Bytes raw(22, 0);
    std::copy(body.begin(), body.begin() + 3, raw.begin());
    SetWord(raw, 4, static_cast<uint32_t>(Word(body, 3) + xfOffset));
    std::copy(body.begin() + 5, body.begin() + 13, raw.begin() + 6);
    raw[14] = body[13] & 0x5B;
    const Bytes tokens = reader.ReadBytes(tokenLength);
    raw.insert(raw.end(), tokens.begin(), tokens.end());
    return ConvertPxlTokens(raw, 22, 20, reader.Version(), externSheets, unreadable);
}

Bytes TPxlRecords::ConvertRow(const Bytes& body, int32_t version, int32_t xfOffset) {
    Need(body, 8);
    Bytes row(20, 0);
    SetWord(row, 0, Word(body, 0));
    const int32_t height = Word(body, 2);
    // Version 1 stores points; twips keep below the flag bit of the height word.
    SetWord(row, 6, static_cast<uint32_t>(version == 1 ? std::min(height * 15, 0x7FFF) : height));
    row[12] = static_cast<uint8_t>(0xC0 | ((body[4] & 1) ? 0x60 : 0));
    SetWord(row, 14, static_cast<uint32_t>(Word(body, 6) + xfOffset));
    return row;
}

Bytes TPxlRecords::ConvertName(const Bytes& body, TPxlReader& reader, TExternSheetList& externSheets,
                               std::optional<std::u16string>* unreadable) {
    const int32_t p = reader.Version() >= 2 ? 2 : 0;
    Need(body, p + 5);
    const int32_t nameLength = body[static_cast<size_t>(p)];
    const int32_t tokenLength = Word(body, p + 1);
    const uint16_t sheet = Word(body, p + 3);
    const std::u16string name = reader.ReadText(nameLength);
    const bool wide = std::any_of(name.begin(), name.end(), [](char16_t c) { return c > 0xFF; });
    Bytes nameBytes;
    for (char16_t c : name) {
        nameBytes.push_back(static_cast<uint8_t>(c));
        if (wide) nameBytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    Bytes raw(15, 0);
    if (p == 2) raw[0] = body[0] & 1;
    std::copy(body.begin() + p, body.begin() + p + 5, raw.begin() + 3);
    SetWord(raw, 8, sheet);
    if (sheet == 0xFFFF) std::fill(raw.begin() + 6, raw.begin() + 10, 0);
    if (wide) raw[14] = 1;
    raw.insert(raw.end(), nameBytes.begin(), nameBytes.end());
    const int32_t tokenStart = static_cast<int32_t>(raw.size());
    const Bytes tokens = reader.ReadBytes(tokenLength);
    raw.insert(raw.end(), tokens.begin(), tokens.end());
    return ConvertPxlTokens(raw, tokenStart, 4, reader.Version(), externSheets, unreadable);
}

Bytes TPxlRecords::ConvertSelection(const Bytes& body) {
    Need(body, 9);
    Bytes s(15, 0);
    s[0] = 3;
    SetWord(s, 1, Word(body, 6));
    s[3] = body[8];
    SetWord(s, 7, 1);
    SetWord(s, 9, Word(body, 0));
    SetWord(s, 11, Word(body, 3));
    s[13] = body[2];
    s[14] = body[5];
    return s;
}

Bytes TPxlRecords::ConvertFont(const Bytes& body, TPxlReader& reader) {
    Need(body, 15);
    const std::u16string name = reader.ReadText(body[14]);
    Bytes font(body.begin(), body.begin() + 15);
    SetWord(font, 4, static_cast<uint32_t>(MapColor(body[4])));
    font.push_back(0x01);
    for (char16_t c : name) {
        font.push_back(static_cast<uint8_t>(c));
        font.push_back(static_cast<uint8_t>(c >> 8));
    }
    return font;
}

Bytes TPxlRecords::ConvertWindow1(const Bytes& body) {
    Need(body, 4);
    Bytes w(18, 0);
    SetWord(w, 10, Word(body, 2));
    w[8] = 0x38;
    SetWord(w, 16, 600);
    return w;
}

Bytes TPxlRecords::ConvertColInfo(const Bytes& body, int32_t version, int32_t xfOffset, double colWidthUnitsPerPixel) {
    Bytes info(12, 0);
    if (version == 1) {
        Need(body, 6);
        const uint16_t width = Word(body, 2);
        SetWord(info, 0, Word(body, 0));
        SetWord(info, 2, Word(body, 0));
        const double units = std::trunc((width & 0x3FFF) * colWidthUnitsPerPixel + 0.00001);
        SetWord(info, 4, static_cast<uint32_t>(std::clamp(units, 0.0, 65535.0)));
        SetWord(info, 6, static_cast<uint32_t>(Word(body, 4) + xfOffset));
        info[8] = (width >> 14) & 1;
    } else {
        Need(body, 9);
        std::copy(body.begin(), body.begin() + 6, info.begin());
        SetWord(info, 6, static_cast<uint32_t>(Word(body, 6) + xfOffset));
        info[8] = body[8] & 1;
    }
    return info;
}

Bytes TPxlRecords::ConvertXF(const Bytes& body, int32_t version) {
    Need(body, 22);
    const int32_t shift = version == 1 ? 2 : 0;
    Bytes xf(20, 0);
    SetWord(xf, 0, Word(body, 0));
    SetWord(xf, 2, Word(body, 2 + shift));
    xf[4] = 1;
    xf[9] = 0xFC;
    const uint8_t align = body[static_cast<size_t>(10 + shift)];
    xf[6] = static_cast<uint8_t>((align & 0x0F) | ((((align >> 4) - 1) & 3) << 4));
    if (body[14] == 0xFF) {
        xf[18] = 0xC0;
    } else {
        xf[17] = 4;
        xf[18] = static_cast<uint8_t>(MapColor(body[14]) | 0x80);
    }
    xf[19] = 0x20;
    if (version >= 2) {
        const uint32_t top = static_cast<uint32_t>(MapColor(body[16])), bottom = static_cast<uint32_t>(MapColor(body[18]));
        const uint32_t left = static_cast<uint32_t>(MapColor(body[17])), right = static_cast<uint32_t>(MapColor(body[19]));
        SetWord(xf, 14, top | bottom << 7);
        SetWord(xf, 12, left | right << 7);
    } else {
        SetWord(xf, 14, 0x2040);
        SetWord(xf, 12, 0x2040);
    }
    const uint8_t lines = body[static_cast<size_t>(10 + shift + 1)];
    if (lines & 0x02) xf[10] = 0x01;
    if (lines & 0x08) xf[10] |= 0x10;
    if (lines & 0x01) xf[11] |= 0x01;
    if (lines & 0x04) xf[11] |= 0x10;
    return xf;
}

Bytes TPxlRecords::ConvertDefaultRowHeight(const Bytes& body) {
    Need(body, 4);
    Bytes h(4, 0);
    SetWord(h, 0, (body[0] & 1) ? 2 : 0);
    SetWord(h, 2, Word(body, 2));
    return h;
}

Bytes TPxlRecords::ConvertWindow2(const Bytes& body, int32_t version) {
    Need(body, 3);
    Bytes w(18, 0);
    std::copy(body.begin(), body.begin() + 3, w.begin() + 2);
    uint32_t options = 0xB6;
    if (version >= 2 && body.size() >= 5) {
        if (body[3] & 0x08) options |= 0x0008;
        if (body[4] & 0x01) options |= 0x0100;
    }
    SetWord(w, 0, options);
    w[6] = 64;
    return w;
}

Bytes TPxlRecords::ConvertDefColWidth(const Bytes& body) {
    Need(body, 4);
    return Bytes{body[3], 0};
}

Bytes TPxlRecords::ConvertPane(const Bytes& body) {
    Need(body, 9);
    Bytes pane(body.begin(), body.begin() + 9);
    pane.push_back(0);
    return pane;
}

} // namespace tabulo
