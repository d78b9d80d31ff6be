/*
 * Parses and edits the bytes of a tertiary property record and hands the shape definition found
 * there to the property table. Entries is the single parser: every lookup and edit starts from its
 * list of offsets, which describes the bytes as they were at that call. SetTertiaryProperty
 * rebuilds the bytes, and the tooltip functions sit on top of it. On loading, AfterLoadWith gets
 * the definition through GetDefinition, which reads it once and keeps it, and passes it to
 * SetXlsxShape.
 */
#include "Source/XlsAdapter/Drawing/TertiaryShapeRecord.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"

namespace tabulo {

namespace {

// Little-endian read without a bounds check: the caller makes sure that four bytes stand at the
// offset. Widening each byte first keeps a high byte of 0x80 or more from shifting into a sign
// bit.
uint32_t U32(std::span<const uint8_t> d, size_t at) {
    return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 | uint32_t{d[at + 3]} << 24;
}

void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> TextBytes(std::u16string_view text) {
    std::vector<uint8_t> b;
    b.reserve(text.size() * 2);
    for (char16_t c : text) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    return b;
}

// One entry of the table: where it stands, and where its complex part stands.
struct TEntry {
    int32_t Id;
    uint16_t Word;
    uint32_t Value;
    // Offset from the start of the record's data. An entry without the 0x8000 flag has PartSize 0,
    // and its Value is the property itself.
    size_t PartAt;
    size_t PartSize;
};

// The header's instance gives the number n of entries. The complex parts follow the 6 * n bytes of
// the table in entry order and without gaps, so each part's place is the sum of the sizes before
// it.
std::vector<TEntry> Entries(const TEscherDataRecord& record) {
    const std::span<const uint8_t> d = record.Data.Span();
    const size_t n = static_cast<size_t>(record.Instance());
    std::vector<TEntry> entries;
    size_t cursor = 6 * n;
    for (size_t i = 0; i < n; ++i) {
        if (6 * i + 6 > d.size()) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
        const auto word = static_cast<uint16_t>(d[6 * i] | d[6 * i + 1] << 8);
        const uint32_t value = U32(d, 6 * i + 2);
        const size_t part = (word & 0x8000) ? value : 0;
        // Testing part against the whole size first keeps the subtraction from wrapping below
        // zero.
        if (part > d.size() || cursor > d.size() - part) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
        // The mask takes off the two flag bits: 0xC38D gives id 0x38D.
        entries.push_back({word & 0x3FFF, word, value, cursor, part});
        cursor += part;
    }
    return entries;
}

} // namespace

std::unique_ptr<TEscherXlsxShapeRecord> TEscherXlsxShapeRecord::NewHintRecord(std::u16string_view text,
                                                                              TEscherDwgGroupCache* groupContext,
                                                                              TEscherDwgCache* context,
                                                                              TEscherContainerRecord* parent) {
    const std::vector<uint8_t> bytes = TextBytes(text);
    auto r = std::make_unique<TEscherXlsxShapeRecord>(
        TEscherRecordHeader::Create(0x13, EscherTertiaryOptId, 8 + int64_t(bytes.size())), groupContext, context,
        parent);
    std::vector<uint8_t> body(6, 0);
    body[0] = 0x8D;
    body[1] = 0xC3;
    Put32(body, 2, static_cast<uint32_t>(bytes.size() + 2));
    body.insert(body.end(), bytes.begin(), bytes.end());
    body.push_back(0);
    body.push_back(0);
    r->Data = body;
    r->Loaded = r->Size;
    return r;
}

// The copy starts with a null PrecedingOpt, so it cannot write into the table that stands before
// the original.
std::unique_ptr<TEscherRecord> TEscherXlsxShapeRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherXlsxShapeRecord(*this, 0));
}

// The span points into the record's own bytes and is good only until Data changes.
std::span<const uint8_t> TEscherXlsxShapeRecord::DefinitionPackage() const {
    for (const TEntry& e : Entries(*this))
        if (e.Id == XlsxShapeDefinitionProperty) return std::span<const uint8_t>(Data).subspan(e.PartAt, e.PartSize);
    return {};
}

const TXlsxShapeDefinition& TEscherXlsxShapeRecord::GetDefinition(IShapeDefinitionReader* reader) {
    // Without a reader FParsed stays false, so a later call with one still reads the package. The
    // same holds when the reader throws.
    if (FParsed || !reader) return FDefinition;
    FDefinition = TXlsxShapeDefinition{};
    const std::span<const uint8_t> package = DefinitionPackage();
    if (!package.empty()) FDefinition = reader->ReadShapeDefinition(package);
    FParsed = true;
    return FDefinition;
}

void TEscherXlsxShapeRecord::AfterLoadWith(IShapeDefinitionReader* reader) {
    if (!PrecedingOpt || !reader) return;
    TEscherOPTRecord* opt = PrecedingOpt;
    // Cleared before the definition is applied, so the table takes it at most once, even if
    // reading fails.
    PrecedingOpt = nullptr;
    SetXlsxShape(*opt, GetDefinition(reader));
}

namespace {

// The numbers and texts of an option list, by the kind of each option; flags, links, arrays and
// pictures stay as the table has them.
void CopyShapeOptions(TEscherOPTRecord& opt, const TShapeOptionList& options) {
    for (TShapeOption id : options.Keys()) {
        const TShapeOptionValue value = options.GetValue(id);
        switch (GetShapeOptionType(id)) {
        case TShapeOptionType::FixedPoint:
            if (value.IsNumber()) opt.SetFixed(id, options.GetFixed(id, 0));
            break;
        case TShapeOptionType::SignedInteger:
        case TShapeOptionType::UnsignedInteger:
            if (value.IsNumber()) opt.SetNumber(id, static_cast<uint32_t>(value.Number));
            break;
        case TShapeOptionType::String:
            // The name through the table's own setter, which keeps the drawing's names in step.
            if (id == ShapeOption::wzName) opt.SetShapeName(options.GetString(id, u""));
            else opt.SetString(id, options.GetString(id, u""));
            break;
        default: break;
        }
    }
}

} // namespace

void SetXlsxShape(TEscherOPTRecord& opt, const TXlsxShapeDefinition& definition) {
    constexpr int32_t PictureFrame = 75, NotPrimitive = 0xFFF;
    auto* container = dynamic_cast<TEscherSpContainerRecord*>(opt.Parent);
    TEscherSpRecord* sp = container ? container->Sp() : nullptr;
    // Kept from before SetShapeType, because the test for geometry and options below compares with
    // the type the shape came with.
    const int32_t before = sp ? sp->ShapeType() : 0;
    const int32_t type = definition.ShapeType;
    if (sp && type >= 1000 && type <= 4094 && before != PictureFrame) sp->SetShapeType(type);
    TOptDrawingML& ml = DrawingMLOf(opt);
    ml.XlsxShapeType = type;
    ml.XlsxFill = definition.Fill;
    ml.XlsxLine = definition.Line;
    // Equal types alone do not skip this: type 1 on a shape of type 1 still takes geometry and
    // options, while 75 on 75 does not.
    if (!(type == before && (before == 0 || before == PictureFrame || before == NotPrimitive))) {
        ml.XlsxGeometry = definition.Geometry;
        // The file keeps the table as it was written: the definition stays beside it and is taken
        // over again whenever the file is read.
        if (definition.ShapeOptions)
            opt.ChangeKeepingSavedForm([&] { CopyShapeOptions(opt, *definition.ShapeOptions); });
    }
    // Taken after the options, on the table's DrawingML form as it now stands.
    TOptDrawingML& kept = DrawingMLOf(opt);
    kept.XlsxFill = definition.Fill;
    kept.XlsxLine = definition.Line;
    kept.XlsxFont = definition.Font;
    kept.XlsxEffects = definition.Effects;
    kept.XlsxChildAnchor = definition.ChildAnchor;
    // The text the binary shape was given stays; the definition's text serves a table without one.
    if (!kept.TextProperties.Paragraphs.HasValue() && !kept.TextProperties.BodyPr.IsSet())
        kept.TextProperties = definition.TextProperties.Copy();
}

// Offsets in entries refer to the old bytes, so each branch changes the part, which lies further
// back, before it inserts or removes an entry. Example: a table with only 0x38D and a 6-byte part
// gets 0x3A9 with 10 bytes. The part goes in at 12 and the entry at 6, the old part moves from 6
// to 12, and the data grows from 12 to 28 bytes.
void SetTertiaryProperty(TEscherDataRecord& record, int32_t id, const std::vector<uint8_t>* bytes, int32_t extra) {
    const std::vector<TEntry> entries = Entries(record);
    std::vector<uint8_t> d = record.Data.ToVector();
    std::vector<uint8_t> part;
    if (bytes) {
        part = *bytes;
        part.resize(part.size() + static_cast<size_t>(extra), 0);
    }
    // The first entry with an id not below the wanted one, or the end of the table when there is
    // none; inserting here keeps the ids sorted.
    size_t at = entries.size();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Id >= id) {
            at = i;
            break;
        }
    const bool found = at < entries.size() && entries[at].Id == id;
    // Where the new part goes: at the part of the entry in place, else after the parts before it.
    size_t partAt = 6 * entries.size();
    for (size_t i = 0; i < at; ++i) partAt = entries[i].PartAt + entries[i].PartSize;
    if (found) {
        const TEntry& e = entries[at];
        d.erase(d.begin() + std::ptrdiff_t(e.PartAt), d.begin() + std::ptrdiff_t(e.PartAt + e.PartSize));
        if (bytes) {
            d.insert(d.begin() + std::ptrdiff_t(e.PartAt), part.begin(), part.end());
            Put32(d, 6 * at + 2, static_cast<uint32_t>(part.size()));
            // The entry in place may have held a plain value; without the 0x8000 flag Entries
            // would not count its part.
            d[6 * at + 1] |= 0x80;
        } else {
            d.erase(d.begin() + std::ptrdiff_t(6 * at), d.begin() + std::ptrdiff_t(6 * at + 6));
            // The entry count sits above the low four bits of Pre, so one entry is 0x10. It has to
            // change together with the table, or Entries would take part bytes for entries or the
            // reverse.
            record.Pre -= 0x10;
        }
    } else if (bytes) {
        d.insert(d.begin() + std::ptrdiff_t(partAt), part.begin(), part.end());
        const uint16_t word = static_cast<uint16_t>(id | 0xC000);
        std::vector<uint8_t> entry(6, 0);
        entry[0] = static_cast<uint8_t>(word);
        entry[1] = static_cast<uint8_t>(word >> 8);
        Put32(entry, 2, static_cast<uint32_t>(part.size()));
        d.insert(d.begin() + std::ptrdiff_t(6 * at), entry.begin(), entry.end());
        record.Pre += 0x10;
    }
    record.Data = d;
    record.Size = static_cast<int64_t>(d.size());
    record.Loaded = static_cast<uint32_t>(record.Size);
}

void SetHyperlinkHint(TEscherDataRecord& record, std::u16string_view text) {
    if (text.empty()) {
        // Removing a tooltip that is not there leaves the bytes as they were.
        SetTertiaryProperty(record, HyperlinkHintProperty, nullptr, 0);
        return;
    }
    const std::vector<uint8_t> bytes = TextBytes(text);
    SetTertiaryProperty(record, HyperlinkHintProperty, &bytes, 2);
}

std::u16string GetHyperlinkHint(const TEscherDataRecord& record) {
    for (const TEntry& e : Entries(record)) {
        if (e.Id != HyperlinkHintProperty || e.PartSize <= 2) continue;
        std::u16string text;
        const std::span<const uint8_t> d = record.Data.Span();
        // The last two bytes are taken as the closing NUL without a look at them: a part of 6
        // bytes gives two characters. A part of 2 bytes or fewer holds no text and is passed over
        // above.
        for (size_t k = 0; k < (e.PartSize - 2) / 2; ++k)
            text.push_back(static_cast<char16_t>(d[e.PartAt + 2 * k] | d[e.PartAt + 2 * k + 1] << 8));
        return text;
    }
    return {};
}

} // namespace tabulo
