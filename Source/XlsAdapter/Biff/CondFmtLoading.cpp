/*
 * Turns the record bodies of conditional formats and data validations into the sheet's typed
 * rules, formats and validations. TRecordDispatcher hands the records to a loader kept for the
 * sheet: a block record opens a block, CF and CF12 records add rules to it, and a CFEX record
 * extends an earlier rule or directs the next CF12 to its block. Rules point by index into a DXF
 * list local to the loader; Finish turns these into workbook indices and moves the rules into the
 * sheet, so it must run after the sheet's last such record. A data validation needs no such state
 * and is decoded from one record.
 */
#include "Source/XlsAdapter/Biff/CondFmtLoading.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTable.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Biff/RecordDispatcher.h"
#include "Source/XlsAdapter/Biff/BinRecordLoader.h"
#include "Source/XlsAdapter/Features/DataValidation.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Model/XFExtensions.h"

namespace tabulo {

namespace {

// Bounds-checked little-endian reads: a field past the body raises the range error.
struct TBody {
    // A view without ownership: the record's bytes must outlive it. A shorter view over the same
    // bytes, made with first(), keeps the offsets valid and moves only the limit, which is how a
    // nested part is confined to its own size.
    std::span<const uint8_t> Data;
    // The position is compared first so that the subtraction cannot wrap. Writing the test as pos
    // + count > size could overflow for a huge count and let the read through.
    void Need(size_t pos, size_t count) const {
        if (pos > Data.size() || count > Data.size() - pos) throw ERangeError();
    }
    uint8_t U8(size_t pos) const {
        Need(pos, 1);
        return Data[pos];
    }
    uint16_t U16(size_t pos) const {
        Need(pos, 2);
        return uint16_t(Data[pos] | Data[pos + 1] << 8);
    }
    uint32_t U32(size_t pos) const {
        Need(pos, 4);
        return uint32_t(Data[pos]) | uint32_t(Data[pos + 1]) << 8 | uint32_t(Data[pos + 2]) << 16 |
               uint32_t(Data[pos + 3]) << 24;
    }
    double F64(size_t pos) const {
        Need(pos, 8);
        double d;
        // A body offset has no alignment guarantee, so the double is copied out instead of being
        // read through a cast pointer.
        std::memcpy(&d, Data.data() + pos, 8);
        return d;
    }
};

bool Bit(uint32_t v, int bit) { return ((v >> bit) & 1) != 0; }

// A string of the DXFN number-format part and of DV texts: u16 count, option byte, characters.
std::u16string ReadUnicodeString(const TBody& b, size_t pos, size_t* size = nullptr) {
    // The smallest string is three bytes: the character count and the option byte, with no
    // characters.
    b.Need(pos, 3);
    const int64_t n = GetBiffStringSize(true, b.Data, int64_t(pos));
    // Also keeps a negative size from turning into a huge one in the cast to size_t below.
    if (n < 3) throw ERangeError();
    b.Need(pos, size_t(n));
    std::u16string text;
    int64_t read = 0;
    ReadBiffString(true, b.Data, int64_t(pos), std::nullopt, text, read);
    // The size covers the count and option byte as well as the characters, so a caller can add it
    // to its position and land on the next field.
    if (size) *size = size_t(n);
    return text;
}

// A rule formula that cannot be decoded, when the context takes failures: an empty formula, and
// the first message of the rule kept in the context.
std::unique_ptr<TParsedTokenList> UndecodableRuleFormula(const TCfDecodeContext& c, std::u16string& failure) {
    // The context arrives as const, yet Failure is written through it; it is the channel by which
    // the loader learns that a rule lost a formula. A later failure of the same rule does not
    // overwrite the first message, so the text must be cleared before the next rule.
    if (c.Failure.empty()) c.Failure = std::move(failure);
    return std::make_unique<TParsedTokenList>();
}

// Decodes cce bytes of formula tokens at pos. The caller advances its own position by cce,
// whatever the outcome here, so a formula that fails does not shift the fields behind it.
std::unique_ptr<TParsedTokenList> DecodeRelative(const TBody& b, size_t pos, size_t cce,
                                                 const TCfDecodeContext& c) {
    b.Need(pos, cce);
    bool aggregate = false, subtotal = false;
    // Without recovery options the plain converter runs and is given -1 for both row and column,
    // since no cell is needed for a message.
    if (!c.Recovery)
        return ConvertBiff8ToInternal(c.Names, -1, -1, aggregate, subtotal, *c.Cache, true, int32_t(cce),
                                      int32_t(pos), b.Data);
    std::u16string failure;
    // The Try form gets the block's first cell and answers null for a formula it cannot decode.
    // That null becomes an empty token list, so the caller still receives a formula object and
    // finds the reason in c.Failure.
    auto tokens = TryConvertBiff8ToInternal(c.Names, c.Row, c.Column, aggregate, subtotal, *c.Cache, true,
                                            int32_t(cce), int32_t(pos), b.Data, failure);
    return tokens ? std::move(tokens) : UndecodableRuleFormula(c, failure);
}

TRecordPtr<TFormatRecord> FormatCopy(std::u16string text, int32_t index) {
    return TFormatRecord::CreateFromText(std::move(text), u"CF", true, index);
}

// The format text the library knows for a built-in index: the conditional-format table first,
// then the general built-in table (which holds 37 to 44 as well).
std::u16string BuiltInText(int32_t index) {
    std::u16string text = TFormatRecordList::GetCfBuiltInFormat(index);
    // The range test guards the general table, which is asked only when the first one has no text.
    // The result stays empty if neither knows the index, and callers take that as no format to
    // set.
    if (text.empty() && index >= 0 && index < TFormatRecordList::BuiltInCount)
        text = TFormatRecordList::GetBuiltInFormat(index);
    return text;
}

// Reads either of two layouts, chosen by bit 0 of flags2: a sized part holding the format text, or
// two bytes of which the second is a built-in index. Bit 19 of flags means the number format is
// left unchanged; the bytes are still stepped over.
void ReadNumberFormat(TFormatRecordList& formats, const TBody& b, size_t& pos, uint32_t flags, uint16_t flags2,
                      TDXFRecord& dxf) {
    if (flags2 & 1) {
        const uint16_t partSize = b.U16(pos);
        b.Need(pos, partSize);
        // The part size counts its own two bytes, so the text starts at pos + 2 and the view ends
        // at pos + partSize. With pos 12 and a size of 20, the string may use bytes 14 to 31 and
        // raises the range error beyond them.
        const std::u16string text = ReadUnicodeString(TBody{b.Data.first(pos + partSize)}, pos + 2);
        // A text of 256 characters or more is not added to the workbook's formats, and the DXF
        // then keeps no number format.
        if (!Bit(flags, 19) && text.size() < 256) {
            const int32_t index = formats.AddFormat(text);
            if (const TFormatRecord* r = formats.GetRecord(index))
                dxf.SetNumberFormat(FormatCopy(r->FormatText, r->FormatIndex));
            else if (index < TFormatRecordList::BuiltInCount) {
                // A text equal to a built-in format: that format, though the workbook stores none.
                std::u16string builtIn = BuiltInText(index);
                if (!builtIn.empty()) dxf.SetNumberFormat(FormatCopy(std::move(builtIn), index));
            }
        }
        // Moves by the declared size and not by what the string used, so padding inside the part
        // does not shift the next one.
        pos += partSize;
        return;
    }
    const int32_t index = b.U8(pos + 1);
    std::u16string text = BuiltInText(index);
    if (!text.empty() && !Bit(flags, 19)) dxf.SetNumberFormat(FormatCopy(std::move(text), index));
    pos += 2;
}

// The font part has a fixed length of 118 bytes, checked once at the start. Values and "unchanged"
// marks sit in separate fields, and a property is marked in FontApply only if its mark is clear or
// its value is not the all-ones filler.
void ReadFont(const TBody& b, size_t& pos, TDXFRecord& dxf) {
    b.Need(pos, 118);
    dxf.Font = TTbuFont::Default();
    dxf.FontApply = TTbuApplyFont::Create(true);
    const uint32_t height = b.U32(pos + 64), style = b.U32(pos + 68), color = b.U32(pos + 80);
    const uint16_t weight = b.U16(pos + 72), script = b.U16(pos + 74);
    const uint8_t underline = b.U8(pos + 76);
    const uint32_t styleUnchanged = b.U32(pos + 88), scriptUnchanged = b.U32(pos + 92),
                   underlineUnchanged = b.U32(pos + 96);
    TTbuFont& f = dxf.Font;
    TTbuApplyFont& a = dxf.FontApply;
    // All ones means the rule sets no size. Other heights are capped at the largest int32_t, as
    // the cast would otherwise give a negative size.
    if (height != 0xFFFFFFFFu) {
        f.Size20 = int32_t(std::min<uint32_t>(height, 0x7FFFFFFF));
        a.Size = true;
    }
    // One mark, bit 1, governs italic and bold together, though italic comes from the style bits
    // and bold from the weight: 700 gives bold, 600 and 400 do not. Both flags are applied even
    // when off, so a rule can also take bold away from the cell.
    if (!Bit(styleUnchanged, 1)) {
        a.Style |= fsBold | fsItalic;
        f.SetStyle(fsItalic, Bit(style, 1));
        f.SetStyle(fsBold, weight > 600);
    }
    if (!Bit(styleUnchanged, 7)) {
        a.Style |= fsStrikeOut;
        f.SetStyle(fsStrikeOut, Bit(style, 7));
    }
    // Unlike the style marks this is a whole-word test: any nonzero value leaves superscript and
    // subscript alone. A script of 0 clears both.
    if (scriptUnchanged == 0) {
        a.Style |= fsSuperscript | fsSubscript;
        f.SetStyle(fsSuperscript, script == 1);
        f.SetStyle(fsSubscript, script == 2);
    }
    if (underlineUnchanged == 0) {
        a.Underline = true;
        switch (underline) {
        case 1: f.Underline = fuSingle; break;
        case 2: f.Underline = fuDouble; break;
        case 0x21: f.Underline = fuSingleAccounting; break;
        case 0x22: f.Underline = fuDoubleAccounting; break;
        default: f.Underline = fuNone; break;
        }
    }
    // All ones again means not set; otherwise the low 15 bits are taken as the colour index.
    if (color != 0xFFFFFFFFu) {
        f.Color = TExcelColor::FromBiffIndex(int32_t(color & 0x7FFF));
        a.Color = true;
    }
    pos += 118;
}

// A set bit in flags means that property is left unchanged, so each value is taken when its bit is
// clear. For b0 = 0x2A the horizontal alignment is 2, wrapping is on, the vertical alignment is 2
// and the last line is not justified.
void ReadAlignment(const TBody& b, size_t& pos, uint32_t flags, uint16_t flags2, TDXFRecord& dxf) {
    b.Need(pos, 8);
    const uint8_t b0 = b.U8(pos), b1 = b.U8(pos + 1), b2 = b.U8(pos + 2);
    TTbuCellAlignment& v = dxf.Alignment;
    TTbuApplyCellAlignment& a = dxf.AlignmentApply;
    v = TTbuCellAlignment{};
    a.Clear();
    if (!Bit(flags, 0)) { v.HAlignment = b0 & 7; a.HAlignment = true; }
    if (!Bit(flags, 2)) { v.WrapText = Bit(b0, 3); a.WrapText = true; }
    if (!Bit(flags, 1)) { v.VAlignment = (b0 >> 4) & 7; a.VAlignment = true; }
    if (!Bit(flags, 4)) { v.JustifyLast = Bit(b0, 7); a.JustifyLast = true; }
    if (!Bit(flags, 3)) { v.Rotation = b1; a.Rotation = true; }
    if (!Bit(flags, 6)) { v.ShrinkToFit = Bit(b2, 4); a.ShrinkToFit = true; }
    // Reading order needs two conditions: its unchanged bit is clear and bit 15 of flags2 is set.
    if (!Bit(flags, 31) && (flags2 & 0x8000)) { v.ReadingOrder = uint8_t((b2 >> 6) & 3); a.ReadingOrder = true; }
    if (!Bit(flags, 5)) {
        const int32_t indent = int32_t(b.U32(pos + 4));
        // The value 255 refers to the older four-bit indent in the third byte. Values from 0 to
        // 250 are used directly; anything else leaves the indent at its reset value, though it is
        // still marked as applied.
        if (indent == 255) v.Indent = b2 & 0x0F;
        else if (indent >= 0 && indent <= 250) v.Indent = uint8_t(indent);
        a.Indent = true;
    }
    pos += 8;
}

// Two bytes hold four line styles and the next four hold the colours; the last two of the eight
// bytes are skipped. With s0 = 0x21 the left style is 1 and the right style is 2.
void ReadBorders(const TBody& b, size_t& pos, uint32_t flags, TDXFRecord& dxf) {
    b.Need(pos, 8);
    const uint8_t s0 = b.U8(pos), s1 = b.U8(pos + 1);
    const uint32_t colors = b.U32(pos + 2);
    // The sides start from none, so one marked unchanged keeps an empty border and no apply flag.
    // Initialising the borders here also matters later: extended properties touch border colours
    // only when Borders.Initialized is set.
    dxf.Borders = TTbuBorders::InitNone();
    dxf.BordersApply = TTbuApplyBorders::Create(true);
    dxf.EnsureInsideBorders();
    // Masks to seven bits, so the callers only shift the packed colours down: left starts at bit
    // 0, right at 7, top at 16 and bottom at 23. Bits 14 and 15 lie between right and top and
    // belong to no side.
    auto side = [](int style, uint32_t icv) {
        return TTbuOneBorder::Create(style, TExcelColor::FromBiffIndex(int32_t(icv & 0x7F)));
    };
    if (!Bit(flags, 10)) { dxf.Borders.Left = side(s0 & 15, colors); dxf.BordersApply.Left = true; }
    if (!Bit(flags, 11)) { dxf.Borders.Right = side(s0 >> 4, colors >> 7); dxf.BordersApply.Right = true; }
    if (!Bit(flags, 12)) { dxf.Borders.Top = side(s1 & 15, colors >> 16); dxf.BordersApply.Top = true; }
    if (!Bit(flags, 13)) { dxf.Borders.Bottom = side(s1 >> 4, colors >> 23); dxf.BordersApply.Bottom = true; }
    pos += 8;
}

void ReadPattern(const TBody& b, size_t& pos, uint32_t flags, TDXFRecord& dxf) {
    const uint16_t w0 = b.U16(pos), w1 = b.U16(pos + 2);
    TTbuFillPattern fill = TTbuFillPattern::InitNone();
    TCondFmtApplyFill apply;
    // The six pattern bits are zero-based while the library's patterns start at 1, so a stored 0
    // becomes 1. With w0 = 0x0800 the stored value is 2 and the pattern 3.
    if (!Bit(flags, 16)) { fill.Pattern = ((w0 >> 10) & 0x3F) + 1; apply.Pattern = true; }
    if (!Bit(flags, 17)) { fill.FgColor = TExcelColor::FromBiffIndex(w1 & 0x7F); apply.FgColor = true; }
    if (!Bit(flags, 18)) { fill.BgColor = TExcelColor::FromBiffIndex((w1 >> 7) & 0x7F); apply.BgColor = true; }
    // Fill and apply flags are handed over together, which replaces any fill the DXF had before.
    dxf.SetFill(fill, apply);
    pos += 4;
}

void ReadProtection(const TBody& b, size_t& pos, uint32_t flags, TDXFRecord& dxf) {
    const uint8_t v = b.U8(pos);
    dxf.Protection = TTbuProtection{false, false};
    dxf.ProtectionApply = TTbuProtection{false, false};
    if (!Bit(flags, 8)) { dxf.Protection.Locked = Bit(v, 0); dxf.ProtectionApply.Locked = true; }
    if (!Bit(flags, 9)) { dxf.Protection.Hidden = Bit(v, 1); dxf.ProtectionApply.Hidden = true; }
    // The part is two bytes long, though the flags are all in the first.
    pos += 2;
}

// The extended properties after a DXFN in a CF12 or CFEX DXF block; end is the block's end.
void ReadExtendedProperties(const TBody& b, size_t pos, TDXFRecord& dxf) {
    // The count sits at offset 6 of an eight-byte header. The properties refine what ReadCfDxfn
    // has already put in the DXF, so they must be read after it.
    const uint16_t count = b.U16(pos + 6);
    pos += 8;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t type = b.U16(pos), size = b.U16(pos + 2);
        // The size includes the property's own four-byte head. A smaller one would make the
        // payload length below wrap around, and a size of 0 would never move the loop forward. A
        // size of 20 leaves 16 bytes of payload.
        if (size < 4) throw ERangeError();
        b.Need(pos, size);
        const std::span<const uint8_t> v = b.Data.subspan(pos + 4, size - 4u);
        auto color = [&] { return TExcelColor::FromBiffColorStructShort(v, 0); };
        switch (type) {
        case 4: dxf.Fill.FgColor = color(); break;
        case 5: dxf.Fill.BgColor = color(); break;
        // Border colours are set only if a border part has been read, and font properties below
        // only if the DXF has a font; otherwise the property is passed over.
        case 7: if (dxf.Borders.Initialized) dxf.Borders.Top.Color = color(); break;
        case 8: if (dxf.Borders.Initialized) dxf.Borders.Bottom.Color = color(); break;
        case 9: if (dxf.Borders.Initialized) dxf.Borders.Left.Color = color(); break;
        case 10: if (dxf.Borders.Initialized) dxf.Borders.Right.Color = color(); break;
        case 11: if (dxf.Borders.Initialized) dxf.Borders.Diagonal.Color = color(); break;
        case 13: if (dxf.Font.IsNotEmpty()) dxf.Font.Color = color(); break;
        case 14:
            if (dxf.Font.IsNotEmpty()) {
                const uint16_t s = TBody{v}.U16(0);
                dxf.Font.Scheme = s == 1 ? fschMajor : s == 2 ? fschMinor : fschNone;
            }
            break;
        case 15: {
            // The payload is viewed as a body of its own, so a property too short for its value
            // raises the range error instead of reading into the next one.
            const uint16_t indent = TBody{v}.U16(0);
            if (indent <= 250) dxf.Alignment.Indent = uint8_t(indent);
            break;
        }
        case 6:
            if (IExcelGradient g = ReadXFExtGradient(v)) {
                dxf.Fill.SetGradient(g);
                // A DXFN may come without a pattern part, and then nothing else has marked the
                // fill as applied.
                dxf.FillApply.Pattern = true;
            }
            break;
        default: break;
        }
        pos += size;
    }
}

// The DXF block of CF12 and CFEX: a u32 size (low 16 bits), the DXFN and extended properties.
void ReadCfDxfn12(TFormatRecordList& formats, const TBody& b, size_t& pos, TConditionalFormatRuleDXF& rule,
                  TLocalDxfList& local) {
    const size_t n = b.U32(pos) & 0xFFFF;
    pos += 4;
    // An empty block still has two bytes after its size, which must be skipped or every later
    // field would be read two bytes early.
    if (n == 0) {
        pos += 2;
        return;
    }
    b.Need(pos, n);
    const size_t end = pos + n;
    // Rules made without a DXF carry an id of -1, so their block is stepped over unread. Otherwise
    // the id indexes the local list, which is true only until Finish replaces it with the
    // workbook's index.
    if (rule.DxfId >= 0 && size_t(rule.DxfId) < local.size() && local[size_t(rule.DxfId)]) {
        TDXFRecord& dxf = *local[size_t(rule.DxfId)];
        const TBody block{b.Data.first(end)};
        size_t p = pos;
        // The view ends at the block's end, so neither the DXFN nor its extensions can read into
        // the formulas behind it. Parts present here replace those a CF record gave the same DXF;
        // absent ones are left as they were.
        ReadCfDxfn(formats, block.Data, p, dxf);
        if (p < end) ReadExtendedProperties(block, p, dxf);
    }
    // Goes to the declared end whatever was read, which also skips bytes left over in the block.
    pos = end;
}

// The binary value-point kinds by meaning.
int32_t ValueKind(uint8_t binary) {
    switch (binary) {
    case 2: return cfvMin;
    case 3: return cfvMax;
    case 4: return cfvPercent;
    case 5: return cfvPercentile;
    case 7: return cfvFormula;
    default: return cfvNum;
    }
}

// Reads a kind byte and a formula length, then one of three tails: the formula, an eight-byte
// number, or nothing. Moves pos past what it took, so a minimum without a formula takes 3 bytes
// and a plain number 11.
std::unique_ptr<TConditionalFormatValueObjectDXF> ReadValuePoint(const TBody& b, size_t& pos,
                                                                 const TCfDecodeContext& c) {
    const uint8_t kind = b.U8(pos);
    const uint16_t f = b.U16(pos + 1);
    pos += 3;
    std::unique_ptr<TParsedTokenList> tokens;
    if (f > 0) {
        b.Need(pos, f);
        TFormulaConvertBiff8ToInternal decoder;
        // Must precede either conversion below, as the decoder takes the references from here and
        // not as an argument.
        decoder.SetReferences(c.References);
        if (!c.Recovery) {
            tokens = decoder.ConvertSimple(c.Names, -1, *c.Cache, false, f, int32_t(pos), b.Data, -1);
        } else {
            std::u16string failure;
            tokens = decoder.TryConvertSimple(c.Names, c.Row, *c.Cache, false, f, int32_t(pos), b.Data, c.Column,
                                              failure);
            if (!tokens) tokens = UndecodableRuleFormula(c, failure);
        }
        pos += f;
    } else if (kind != 2 && kind != 3) {
        std::vector<TParsedTokenPtr> one;
        // A plain number is wrapped as a one-token formula, so users of a value point deal with a
        // single representation.
        one.push_back(TParsedTokenPtr(new TNumDataToken(b.F64(pos))));
        tokens = std::make_unique<TParsedTokenList>(std::move(one));
        pos += 8;
    }
    const bool cross = HasCrossSheetTokens(tokens.get());
    return TConditionalFormatValueObjectDXF::CreateWith(true, ValueKind(kind), std::move(tokens), cross);
}

TExcelColor ReadPartColor(const TBody& b, size_t pos) {
    // A colour takes 16 bytes here. They are checked at once because the conversion works on raw
    // offsets into the data.
    b.Need(pos, 16);
    return TExcelColor::FromBiffColorStruct(b.Data, pos, pos + 8, -1, false, pos + 4, pos + 4);
}

int32_t FunctionIdOf(const TBaseParsedToken* t) {
    const auto* f = dynamic_cast<const TBaseFunctionToken*>(t);
    // Gives -1 for a token that is not a function or has no function data, which matches none of
    // the ids compared below.
    return f && f->GetFunctionData() ? f->GetFunctionData()->Id : -1;
}

bool IsStringToken(const TBaseParsedToken* t) { return TokenIdBaseClass(t->GetId()) == 0x17; }
bool IsCellToken(const TBaseParsedToken* t) {
    const int32_t id = TokenIdBaseClass(t->GetId());
    return id == 0x24 || id == 0x2C;
}

// The generated formulas of the four text rules back into typed rules.
void RecogniseTextRule(TConditionalFormatRuleDXF& rule, int32_t textType) {
    if (!rule.Formula1) return;
    // Tokens are in postfix order. NOT(ISERROR(SEARCH("ab",B2))) arrives as "ab", B2, SEARCH,
    // ISERROR, NOT: five tokens for type 0, and four without the NOT for type 1. Types 2 and 3
    // have the cell first, then the text, LEN, LEFT or RIGHT, the text again and a closing
    // operator.
    constexpr int32_t Search = 82, IsError = 3, Not = 38, Len = 32, Left = 115, Right = 116;
    const auto& t = rule.Formula1->Tokens();
    auto fn = [&](size_t i, int32_t id) { return FunctionIdOf(t[i].get()) == id; };
    int32_t kind = -1;
    size_t textAt = 0;
    switch (textType) {
    case 0:
    case 1:
        if (t.size() == size_t(textType == 0 ? 5 : 4) && IsStringToken(t[0].get()) && IsCellToken(t[1].get()) &&
            fn(2, Search) && fn(3, IsError) && (textType == 1 || fn(4, Not))) {
            kind = textType == 0 ? cfkContainsText : cfkNotContainsText;
            textAt = 0;
        }
        break;
    case 2:
    case 3:
        if (t.size() == 6 && IsCellToken(t[0].get()) && IsStringToken(t[1].get()) && fn(2, Len) &&
            fn(3, textType == 2 ? Left : Right) && IsStringToken(t[4].get()) &&
            TokenIdBaseClass(t[5]->GetId()) == 0x0B) {
            kind = textType == 2 ? cfkBeginsWith : cfkEndsWith;
            textAt = 1;
        }
        break;
    default: break;
    }
    // A formula of any other shape keeps its kind and its tokens, so the rule still works as an
    // ordinary expression.
    if (kind < 0) return;
    std::vector<TParsedTokenPtr> one;
    // The token is cloned before Formula1 is replaced, because t refers into the list that the
    // assignment destroys. What remains as Formula1 is the searched text alone.
    one.push_back(TParsedTokenPtr(t[textAt]->Clone().release()));
    rule.Formula1 = std::make_unique<TParsedTokenList>(std::move(one));
    rule.Kind = kind;
}

void DropFormulas(TConditionalFormatRuleDXF& rule) {
    rule.Formula1.reset();
    rule.Formula2.reset();
}

// The template of CF12 and CFEX records; the 16 parameter bytes start at paramPos.
void CfExTemplateToRule(const TBody& b, TConditionalFormatRuleDXF& rule, int32_t templ, size_t paramPos) {
    // The template narrows a general rule to the kind it stands for. Formula1 must already be set,
    // since the text rules are recognised from it; kinds that need no formula drop theirs.
    b.Need(paramPos, 16);
    // Maps templates 15 to 24 onto the library's period numbers, which have another order:
    // template 17 takes entry 2 and becomes period 1, template 24 becomes 4.
    static constexpr int32_t Periods[] = {0, 2, 1, 3, 5, 6, 7, 9, 8, 4};
    switch (templ) {
    // Here and for templates 9 to 12 the kind is computed from the template number, so it depends
    // on the numeric values of the cfk constants. Template 9 becomes kind 12.
    case 2: case 3: case 4: rule.Kind = templ; break;
    case 5: {
        const uint8_t p0 = b.U8(paramPos);
        rule.Kind = cfkTop10;
        rule.Bottom = !Bit(p0, 0);
        rule.Percent = Bit(p0, 1);
        rule.Rank = b.U16(paramPos + 1);
        break;
    }
    case 7: rule.Kind = cfkUniqueValues; DropFormulas(rule); break;
    case 8: RecogniseTextRule(rule, b.U8(paramPos)); break;
    case 9: case 10: case 11: case 12: rule.Kind = templ + 3; DropFormulas(rule); break;
    case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24:
        rule.Kind = cfkTimePeriod;
        rule.TimePeriod = Periods[templ - 15];
        DropFormulas(rule);
        break;
    case 25: case 26: case 29: case 30:
        rule.Kind = cfkAboveAverage;
        // The four templates combine two choices: 29 and 30 include values equal to the average,
        // 26 and 30 look below it.
        rule.EqualAverage = templ >= 29;
        rule.BelowAverage = templ == 26 || templ == 30;
        rule.StdDev = b.U16(paramPos);
        break;
    case 27: rule.Kind = cfkDuplicateValues; break;
    default: break;
    }
}

void ReadTypePart(const TBody& b, size_t p, uint8_t type, TConditionalFormatRuleDXF& rule, const TCfDecodeContext& c) {
    switch (type) {
    case 3: {
        if (!rule.ColorScale) return;
        const uint8_t count = b.U8(p + 3);
        size_t pos = p + 6;
        auto& vc = rule.ColorScale->ValuesAndColors;
        // All value points come first and all colours after them, so the two loops cannot be
        // merged. Each point is followed by eight bytes that are skipped, and each colour is
        // preceded by eight.
        for (uint8_t i = 0; i < count; ++i) {
            vc.Values.Add(ReadValuePoint(b, pos, c));
            pos += 8;
        }
        for (uint8_t i = 0; i < count; ++i) {
            pos += 8;
            vc.Colors.Add(ReadPartColor(b, pos));
            pos += 16;
        }
        return;
    }
    case 4: {
        if (!rule.DataBar) return;
        TConditionalFormatDefDataBarDXF& d = *rule.DataBar;
        const uint8_t flags = b.U8(p + 3);
        d.Direction = Bit(flags, 0) ? 2 : 0;
        d.ShowValue = !Bit(flags, 1);
        d.MinLength = b.U8(p + 4);
        d.MaxLength = b.U8(p + 5);
        d.Colors.FillColor = ReadPartColor(b, p + 6);
        size_t pos = p + 22;
        // The two points follow each other without a gap, and the second starts wherever the first
        // ended, so the order of these calls matters.
        d.Values.Add(ReadValuePoint(b, pos, c));
        d.Values.Add(ReadValuePoint(b, pos, c));
        // Nothing read from this part sets these properties, so they get fixed values.
        d.NegativeBarBorderColorSameAsPositive = d.NegativeBarColorSameAsPositive = d.Gradient = true;
        d.AxisPosition = 2;
        return;
    }
    case 5: {
        const uint8_t flags = b.U8(p + 3);
        // These fields repeat those of template 5; this part is read after the template, so its
        // values are the ones that stay.
        rule.Bottom = !Bit(flags, 0);
        rule.Percent = Bit(flags, 1);
        rule.Rank = b.U16(p + 4);
        return;
    }
    case 6: {
        if (!rule.IconSet) return;
        TConditionalFormatDefIconSetDXF& d = *rule.IconSet;
        const uint8_t count = b.U8(p + 3);
        // The stored set number is zero-based and the library's starts at 1.
        d.IconSet = b.U8(p + 4) + 1;
        const uint8_t flags = b.U8(p + 5);
        d.ShowValue = !Bit(flags, 0);
        d.Reverse = Bit(flags, 2);
        size_t pos = p + 6;
        for (uint8_t i = 0; i < count; ++i) {
            auto point = ReadValuePoint(b, pos, c);
            // ReadValuePoint leaves pos just behind the point, where the comparison byte stands;
            // it and four more bytes make up the five skipped next.
            point->GreaterOrEqual = b.U8(pos) == 1;
            pos += 5;
            d.Values.Add(std::move(point));
        }
        return;
    }
    default: return;
    }
}

} // namespace

// Reads the header flags and then the parts that bits 25 to 30 announce. The parts carry no tags,
// so their order is fixed and each reader must leave pos exactly at the start of the next. Lower
// bits of flags tell each reader which properties stay unchanged.
void ReadCfDxfn(TFormatRecordList& formats, std::span<const uint8_t> data, size_t& pos, TDXFRecord& dxf) {
    const TBody b{data};
    const uint32_t flags = b.U32(pos);
    const uint16_t flags2 = b.U16(pos + 4);
    pos += 6;
    if (Bit(flags, 25)) ReadNumberFormat(formats, b, pos, flags, flags2, dxf);
    if (Bit(flags, 26)) ReadFont(b, pos, dxf);
    if (Bit(flags, 27)) ReadAlignment(b, pos, flags, flags2, dxf);
    if (Bit(flags, 28)) ReadBorders(b, pos, flags, dxf);
    if (Bit(flags, 29)) ReadPattern(b, pos, flags, dxf);
    if (Bit(flags, 30)) ReadProtection(b, pos, flags, dxf);
}

std::unique_ptr<TConditionalFormatRuleDXF> CfRecordToRule(std::span<const uint8_t> body, TLocalDxfList& local,
                                                          const TCfDecodeContext& c) {
    const TBody b{body};
    const uint8_t type = b.U8(0), op = b.U8(1);
    const uint16_t cce1 = b.U16(2), cce2 = b.U16(4);
    size_t pos = 6;
    TRecordPtr<TDXFRecord> dxf = TDXFRecord::Create();
    ReadCfDxfn(*c.Formats, body, pos, *dxf);
    // The rule refers to its DXF by position in this list: the third one added gets id 2. Entries
    // must therefore not be removed or reordered before Finish.
    local.push_back(std::move(dxf));
    auto rule = std::make_unique<TConditionalFormatRuleDXF>(cfkExpression, true, 0, int32_t(local.size() - 1), u"");
    if (cce1 > 0) rule->SetFormula1(DecodeRelative(b, pos, cce1, c));
    pos += cce1;
    // A first formula's length of 0 with bytes after the formulas that nothing takes: the length
    // lost the rule's formula.
    if (const size_t end = pos + (type == 1 ? cce2 : 0); cce1 == 0 && body.size() > end) {
        const TMessageArg args[] = {TMessageArg(static_cast<int64_t>(body.size() - end))};
        ReportDroppedRecord(0x01B1, StringFormatInvariant(u"the length of its first formula is 0, and {0} bytes "
                                                          u"follow its formulas: the rule keeps no first formula",
                                                          args, 0));
    }
    // The second formula and the operator belong to type 1 alone. Other types stay expression
    // rules, and their second length is not used.
    if (type != 1) return rule;
    if (cce2 > 0) rule->SetFormula2(DecodeRelative(b, pos, cce2, c));
    rule->Operator = op;
    rule->Kind = cfkCellIs;
    return rule;
}

std::unique_ptr<TConditionalFormatRuleDXF> Cf12RecordToRule(std::span<const uint8_t> body, TLocalDxfList& local,
                                                            const TCfDecodeContext& c) {
    const TBody b{body};
    const uint8_t type = b.U8(12), op = b.U8(13);
    const uint16_t cce1 = b.U16(14), cce2 = b.U16(16);
    size_t pos = 18;
    std::unique_ptr<TConditionalFormatRuleDXF> rule;
    // Gives the rule a DXF of its own. Colour scales, data bars and icon sets are made without
    // one, under id -1, and get the object that ReadTypePart later fills.
    auto withDxf = [&](int32_t kind) {
        local.push_back(TDXFRecord::Create());
        rule = std::make_unique<TConditionalFormatRuleDXF>(kind, true, 0, int32_t(local.size() - 1), u"");
    };
    switch (type) {
    case 1: withDxf(cfkCellIs); rule->Operator = op; break;
    case 2: withDxf(cfkExpression); break;
    case 5: withDxf(cfkTop10); break;
    case 3:
        rule = std::make_unique<TConditionalFormatRuleDXF>(cfkColorScale, true, 0, -1, u"");
        rule->ColorScale = std::make_unique<TConditionalFormatDefColorScaleDXF>();
        break;
    case 4:
        rule = std::make_unique<TConditionalFormatRuleDXF>(cfkDataBar, true, 0, -1, u"");
        rule->DataBar = std::make_unique<TConditionalFormatDefDataBarDXF>();
        break;
    case 6:
        rule = std::make_unique<TConditionalFormatRuleDXF>(cfkIconSet, true, 0, -1, u"");
        rule->IconSet = std::make_unique<TConditionalFormatDefIconSetDXF>();
        break;
    // An unknown type yields null without a failure message, so AddCF12 adds no place for it in
    // the block.
    default: return nullptr;
    }
    ReadCfDxfn12(*c.Formats, b, pos, *rule, local);
    if (cce1 > 0) rule->SetFormula1(DecodeRelative(b, pos, cce1, c));
    pos += cce1;
    if (cce2 > 0) rule->SetFormula2(DecodeRelative(b, pos, cce2, c));
    pos += cce2;
    const uint16_t cce3 = b.U16(pos);
    pos += 2;
    // A third formula, if present, takes the place of the first.
    if (cce3 > 0) rule->SetFormula1(DecodeRelative(b, pos, cce3, c));
    pos += cce3;
    rule->StopIfTrue = Bit(b.U8(pos), 1);
    rule->Priority = b.U16(pos + 1);
    const uint16_t templ = b.U16(pos + 3);
    const uint8_t paramSize = b.U8(pos + 5);
    pos += 6;
    // Only a parameter block of 16 bytes is interpreted; one of another size is stepped over by
    // its declared length.
    if (paramSize == 16) CfExTemplateToRule(b, *rule, templ, pos);
    pos += paramSize;
    if (pos < body.size()) ReadTypePart(b, pos, type, *rule, c);
    return rule;
}

void ApplyCfExToRule(std::span<const uint8_t> body, TConditionalFormatRuleDXF& rule, TLocalDxfList& local,
                     TFormatRecordList& formats) {
    const TBody b{body};
    rule.Operator = b.U8(20);
    const uint8_t templ = b.U8(21);
    rule.Priority = b.U16(22);
    rule.StopIfTrue = Bit(b.U8(24), 1);
    size_t pos = 26;
    // A value of 1 announces a DXF block. Without it pos stays at 26, where the parameter size is
    // then read.
    if (b.U8(25) == 1) ReadCfDxfn12(formats, b, pos, rule, local);
    const uint8_t paramSize = b.U8(pos);
    if (paramSize == 16) CfExTemplateToRule(b, rule, templ, pos + 1);
}

// ---- the loader ----

// The ranges as a report names them ("B2:C4 E1"); the first few of a long list.
static std::u16string ReportedRangesText(const TRangeValuesList& ranges) {
    constexpr int32_t Shown = 4;
    std::u16string text;
    for (int32_t i = 0; i < ranges.Count() && i < Shown; ++i) {
        const TExcelRange& r = ranges.GetRange(i);
        if (!text.empty()) text += u' ';
        // Ranges are zero-based and cell addresses one-based: first row 1 and first column 1 are
        // reported as B2.
        text += TCellAddress::Create(r.FirstRow + 1, r.FirstCol + 1).CellRef();
        if (r.LastRow != r.FirstRow || r.LastCol != r.FirstCol)
            text += u":" + TCellAddress::Create(r.LastRow + 1, r.LastCol + 1).CellRef();
    }
    if (ranges.Count() > Shown) text += u" ...";
    return text;
}

void TXlsConditionalFormatLoader::AddCondFmt(const TxBaseRecord& record, int32_t bodyOffset) {
    // The id shares its word with a flag in the lowest bit, so a word of 0x000B gives id 5. CFEX
    // records name the block by this id.
    const int32_t id = record.GetWord(bodyOffset + 2) >> 1;
    std::unique_ptr<TRangeValuesList> ranges = TConditionalFormatDXF::NewRangeList();
    const TxBaseRecord* current = &record;
    int32_t position = bodyOffset + 12;
    ranges->LoadFromBiff8(current, position);
    // The list goes over to the block in the target; this plain pointer stays for naming the
    // ranges in reports and is valid only while that block holds the list.
    const TRangeValuesList* const held = ranges.get();
    const int32_t block = FTarget.Add(std::make_unique<TConditionalFormatDXF>(false, std::move(ranges),
                                                                              TConditionalFormatRuleList{}));
    FBlockRules.push_back(
        TBlockRules{block, {}, record.GetWord(bodyOffset + 4), record.GetWord(bodyOffset + 8), held});
    // If a sheet repeats an id, the later block takes it over and CFEX records read from then on
    // reach that one.
    FBlocksById[id] = FBlockRules.size() - 1;
}

// Reports the failure a decoder left in the context and clears it; a true result tells the caller
// to empty the rule. Without a failure, or without recovery options, it does nothing.
bool TXlsConditionalFormatLoader::DropUndecodableRule(const TCfDecodeContext& context, const TBlockRules* block) {
    if (context.Failure.empty() || !context.Recovery) return false;
    TUndecodableFormulaPlace place;
    place.Sheet = context.Sheet;
    place.Holder = u"The conditional-format rule";
    if (block) {
        place.Row = block->FirstRow;
        place.Column = block->FirstCol;
        // The rule is counted as the next one of its block, so this must run before the rule's
        // place is added: with two places taken the report says rule 3.
        place.Holder += u" " + Int32ToString(static_cast<int32_t>(block->Rules.size()) + 1) + u" of the block of " +
                        (block->Ranges ? ReportedRangesText(*block->Ranges)
                                       : TCellAddress::Create(block->FirstRow + 1, block->FirstCol + 1).CellRef());
    }
    place.Kept = u"The conditional-format rule is left out.";
    ReportUndecodableFormula(*context.Recovery, place, context.Failure);
    context.Failure.clear();
    return !context.Recovery->Enabled;
}

void TXlsConditionalFormatLoader::AddCF(std::span<const uint8_t> body, const TCfDecodeContext& context) {
    // A CF before any block has nothing to belong to and is ignored.
    if (FBlockRules.empty()) return;
    context.Failure.clear();
    context.Row = FBlockRules.back().FirstRow;
    context.Column = FBlockRules.back().FirstCol;
    // A rule left out keeps its place (empty): a CFEX record names its rule by position, so the
    // one written for it must find no rule and those written for the rules after it their own.
    std::unique_ptr<TConditionalFormatRuleDXF> rule;
    try {
        rule = CfRecordToRule(body, FLocalDxfs, context);
    } catch (...) {
        // The place is taken before the error goes on, so a caller that carries on with the next
        // record still has the later rules at their positions.
        FBlockRules.back().Rules.push_back(nullptr);
        throw;
    }
    if (DropUndecodableRule(context, &FBlockRules.back())) rule.reset();
    FBlockRules.back().Rules.push_back(std::move(rule));
}

void TXlsConditionalFormatLoader::AddCF12(std::span<const uint8_t> body, const TCfDecodeContext& context) {
    // The target set by a CFEX record holds for one CF12. It is cleared before decoding, so an
    // error in this record cannot pass it on to the next. Without one, the rule joins the latest
    // block.
    std::optional<size_t> target = FNextCf12Target;
    FNextCf12Target.reset();
    if (!target && !FBlockRules.empty()) target = FBlockRules.size() - 1;
    context.Failure.clear();
    context.Row = target ? FBlockRules[*target].FirstRow : -1;
    context.Column = target ? FBlockRules[*target].FirstCol : -1;
    // Left out, it keeps its place in its block as a CF rule does.
    std::unique_ptr<TConditionalFormatRuleDXF> rule;
    try {
        rule = Cf12RecordToRule(body, FLocalDxfs, context);
    } catch (...) {
        if (target) FBlockRules[*target].Rules.push_back(nullptr);
        throw;
    }
    const bool dropped = DropUndecodableRule(context, target ? &FBlockRules[*target] : nullptr);
    if (dropped) rule.reset();
    // A rule that was dropped takes an empty place, while an unknown type, null but not dropped,
    // takes none.
    if (target && (rule || dropped)) FBlockRules[*target].Rules.push_back(std::move(rule));
}

void TXlsConditionalFormatLoader::AddLeftOutRule(bool cf12) {
    std::optional<size_t> target;
    if (cf12) {
        target = FNextCf12Target;
        // A left-out CF12 uses up the pending target too; otherwise the next CF12 would land in
        // the block meant for this one.
        FNextCf12Target.reset();
    }
    if (!target && !FBlockRules.empty()) target = FBlockRules.size() - 1;
    if (target) FBlockRules[*target].Rules.push_back(nullptr);
}

// Answers false only when the block id is unknown, which lets AddCFEx keep the body for another
// try. A rule index that is out of range or names an empty place still counts as handled.
bool TXlsConditionalFormatLoader::ApplyCfEx(std::span<const uint8_t> body, TFormatRecordList& formats) {
    const TBody b{body};
    const bool isCf12 = b.U32(12) != 0;
    const auto found = FBlocksById.find(b.U16(16));
    if (found == FBlocksById.end()) return false;
    if (isCf12) {
        FNextCf12Target = found->second;
        return true;
    }
    const uint16_t ruleIndex = b.U16(18);
    TConditionalFormatRuleList& rules = FBlockRules[found->second].Rules;
    // The place of a rule left out is empty: its extension goes with it.
    if (ruleIndex < rules.size() && rules[ruleIndex]) ApplyCfExToRule(body, *rules[ruleIndex], FLocalDxfs, formats);
    return true;
}

void TXlsConditionalFormatLoader::AddCFEx(std::vector<uint8_t> body, TFormatRecordList& formats) {
    // Kept as a copy of its own, because the record it came from need not live until Finish.
    if (!ApplyCfEx(body, formats)) FPendingCfEx.push_back(std::move(body));
}

void TXlsConditionalFormatLoader::Finish(TFormatRecordList& formats, TDXFRecordList& workbookDxfs) {
    // By now all blocks are known, so extensions that came before their block can be applied. This
    // precedes the DXF step below, since an extension may still change a local DXF.
    for (const std::vector<uint8_t>& body : FPendingCfEx) ApplyCfEx(body, formats);
    for (TBlockRules& entry : FBlockRules) {
        TConditionalFormatDXF& block = FTarget.GetItem(entry.Block);
        for (auto& rule : entry.Rules) {
            if (!rule) continue;
            const int32_t local = rule->DxfId;
            if (local >= 0 && size_t(local) < FLocalDxfs.size() && FLocalDxfs[size_t(local)]) {
                bool existed = false;
                // Equal formats share one workbook entry. Until this line DxfId counts in the
                // local list and afterwards in the workbook's, so an extension applied later would
                // reach the wrong record.
                rule->DxfId = workbookDxfs.AddUnique(FLocalDxfs[size_t(local)], existed);
            }
            block.Rules.push_back(std::move(rule));
        }
    }
    // A block that had rules and lost every one of them to formulas that could not be decoded
    // would format nothing: it goes (a block that never had a rule stays, as the file has it).
    for (auto entry = FBlockRules.rbegin(); entry != FBlockRules.rend(); ++entry)
        if (!entry->Rules.empty() && FTarget.GetItem(entry->Block).Rules.empty()) FTarget.Delete(entry->Block);
    FBlockRules.clear();
}

// ---- data validation ----

void LoadDataValidationFromBiff8(const TxBaseRecord& record, TDataValidation& v, const TFormulaNameSource* names,
                                 TFunctionCache& cache, std::u16string* failure) {
    v.Clear();
    const TBody b{record.Data};
    const uint16_t w0 = b.U16(0), w1 = b.U16(2);
    // Several fields are packed into each word. For w0 = 0x0103 the type is 3, the error style 0,
    // blanks are allowed and the drop-down is shown, as bit 9 hides it when set.
    v.Type = w0 & 0x0F;
    v.ErrorStyle = (w0 >> 4) & 7;
    v.ListIsLiteral = Bit(w0, 7);
    v.AllowBlank = Bit(w0, 8);
    v.DropDownShown = !Bit(w0, 9);
    v.ImeMode = (w0 >> 11) & 0x1F;
    v.ShowInputMessage = Bit(w1, 2);
    v.ShowErrorMessage = Bit(w1, 3);
    v.Operator = (w1 >> 4) & 0x0F;
    size_t pos = 4;
    // Reads the text at pos and moves past it, so the four calls below must stay in the order in
    // which the record stores them.
    auto text = [&] {
        size_t size = 0;
        std::u16string s = ReadUnicodeString(b, pos, &size);
        pos += size;
        // The writer stores an empty text as one U+0000.
        if (s.size() == 1 && s[0] == 0) s.clear();
        return s;
    };
    v.PromptTitle = text();
    v.ErrorTitle = text();
    v.PromptText = text();
    v.ErrorText = text();
    TCfDecodeContext c;
    c.Names = names;
    c.Cache = &cache;
    // Only whether failures are taken matters here; the caller reports them.
    const TRecoveryOptions takeFailures;
    if (failure) c.Recovery = &takeFailures;
    // The formulas are decoded once the ranges are read, so that their messages name the first cell.
    struct TFormulaSpot {
        size_t Pos;
        uint16_t Size;
    };
    // Notes where a formula lies and steps over it without decoding. The size is checked here, so
    // a length running past the record fails before the ranges are read from a wrong position.
    auto formula = [&](uint16_t& header) {
        const uint16_t size = b.U16(pos);
        header = b.U16(pos + 2);
        pos += 4;
        b.Need(pos, size);
        const TFormulaSpot spot{pos, size};
        pos += size;
        return spot;
    };
    const TFormulaSpot formula1 = formula(v.Formula1HeaderWord);
    const TFormulaSpot formula2 = formula(v.Formula2HeaderWord);
    const TxBaseRecord* current = &record;
    int32_t position = int32_t(pos);
    v.Ranges->LoadFromBiff8(current, position);
    if (v.Ranges->Count() > 0) {
        c.Row = v.Ranges->GetRange(0).FirstRow;
        c.Column = v.Ranges->GetRange(0).FirstCol;
    }
    auto decode = [&](const TFormulaSpot& spot) {
        // A size of 0 means the validation has no such formula and gives null, which differs from
        // the empty list that stands for an undecodable one.
        return spot.Size > 0 ? DecodeRelative(b, spot.Pos, spot.Size, c) : std::unique_ptr<TParsedTokenList>();
    };
    v.Formula1 = decode(formula1);
    v.Formula2 = decode(formula2);
    // Overwrites the caller's text, with an empty one if both formulas were decoded.
    if (failure) *failure = std::move(c.Failure);
}

// ---- the dispatcher's rows ----

void TRecordDispatcher::AddConditionalFormatRecord(const TxBaseRecord& record) {
    constexpr int32_t CondFmt = 0x01B0, Cf = 0x01B1, CondFmt12 = 0x0879, Cf12 = 0x087A;
    if (!FSheet || !FSheet->ConditionalFormats) return;
    std::unique_ptr<TXlsConditionalFormatLoader>& loader = FInfo.ConditionalFormats;
    const int32_t id = record.Id;
    // A rule record needs a loader that an earlier block or CFEX record created; without one the
    // sheet's records are out of order.
    if ((id == Cf || id == Cf12) && !loader) XlsMessages::RaiseError(TXlsErr::InvalidConditionalFormat);
    if (!loader) loader = std::make_unique<TXlsConditionalFormatLoader>(*FSheet->ConditionalFormats);
    TCfDecodeContext c;
    c.Names = FLoader.Names();
    c.Cache = FLoader.FunctionCache();
    c.Formats = FLoader.Formats();
    c.References = &FGlobals.References;
    c.Recovery = &FGlobals.References.Recovery;
    c.Sheet = FLoader.GetSheetIndex();
    if (!c.Cache || !c.Formats) TbuMessages::RaiseError(TTbuErr::InternalError);
    // LibreOffice writes empty CF records for rules the binary format cannot express: a body
    // without its fixed header is no rule, and the sheet loads without it. An empty one is how a
    // whole file says so, and is not told; one cut inside its header is damage.
    if ((id == Cf && record.Data.size() < 6) || (id == Cf12 && record.Data.size() < 18)) {
        loader->AddLeftOutRule(id == Cf12);
        if (!record.Data.empty()) ReportDroppedRecord(id, u"shorter than its header");
        return;
    }
    switch (id) {
    case CondFmt: loader->AddCondFmt(record, 0); break;
    // In this record the block's fields start 12 bytes in, and the same reader serves both kinds
    // with that offset.
    case CondFmt12: loader->AddCondFmt(record, 12); break;
    case Cf: loader->AddCF(record.Data, c); break;
    case Cf12: loader->AddCF12(record.Data, c); break;
    default: loader->AddCFEx(record.Data, *c.Formats); break;
    }
}

void TRecordDispatcher::FinishSheetConditionalFormats() {
    if (!FInfo.ConditionalFormats || !FLoader.Formats()) return;
    FInfo.ConditionalFormats->Finish(*FLoader.Formats(), FGlobals.DXFs);
    // The loader is tied to this sheet's formats, so it is released here and the next sheet's
    // first block creates a new one.
    FInfo.ConditionalFormats.reset();
}

void TRecordDispatcher::AddValidationRecord(const TxBaseRecord& record) {
    constexpr int32_t DVal = 0x01B2;
    if (!FSheet) return;
    if (!FSheet->DataValidations) FSheet->DataValidations = std::make_unique<TDataValidationList>();
    TDataValidationList& list = *FSheet->DataValidations;
    if (record.Id == DVal) {
        list.LoadHeader(record.Data);
        return;
    }
    if (!FLoader.FunctionCache()) TbuMessages::RaiseError(TTbuErr::InternalError);
    auto v = std::make_unique<TDataValidation>();
    std::u16string failure;
    // Passing a failure text selects the decoding that reports instead of raising, so the ranges
    // are already loaded when the message below names them.
    LoadDataValidationFromBiff8(record, *v, FLoader.Names(), *FLoader.FunctionCache(), &failure);
    if (!failure.empty()) {
        const TRecoveryOptions& recovery = FGlobals.References.Recovery;
        TUndecodableFormulaPlace place;
        place.Sheet = FLoader.GetSheetIndex();
        place.Holder = u"The data validation";
        if (v->Ranges->Count() > 0) {
            place.Row = v->Ranges->GetRange(0).FirstRow;
            place.Column = v->Ranges->GetRange(0).FirstCol;
            place.Holder += u" of " + ReportedRangesText(*v->Ranges);
        }
        place.Kept = u"The data validation is left out.";
        tabulo::ReportUndecodableFormula(recovery, place, failure);
        if (!recovery.Enabled) return;
    }
    list.Add(std::move(v));
}

} // namespace tabulo
