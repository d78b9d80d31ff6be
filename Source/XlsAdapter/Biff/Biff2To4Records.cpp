/*
 * Rewrites the record bodies of Excel 2 to 4 worksheet streams into newer layouts, so the record
 * classes need not know the old ones. Most conversions check the length, copy the fields whose
 * offsets agree into a zero-filled buffer, then shift, widen or synthesise the rest. Formulas go
 * through the shared token converter, which can add sheets to the caller's extern sheet list;
 * names are then decoded into token lists. The functions keep no state between calls, so what
 * depends on earlier records, such as the code page, generation or XF map, comes in as a
 * parameter.
 */
#include "Source/XlsAdapter/Biff/Biff2To4Records.h"

#include <algorithm>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/Biff5Formulas.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Model/Window.h"

namespace tabulo {

namespace {

using Bytes = std::vector<uint8_t>;

void Need(std::span<const uint8_t> body, int64_t count) { detail::CheckFits(body.size(), 0, count); }


// The source comes first and the destination second, with offsets in bytes; the destination must
// already have its final size, as the buffers here do.
void Copy(std::span<const uint8_t> from, int64_t fromOffset, Bytes& to, int64_t toOffset, int64_t count) {
    ByteArrayCopy(from, fromOffset, to, toOffset, count);
}

// Merges bits instead of storing them, because fill and bottom border share the cardinal at offset
// 8 and are written by separate functions. It relies on the target bits still being zero.
void OrCardinal(Bytes& b, int64_t offset, uint32_t bits) {
    BitOps::SetCardinal(b, offset, static_cast<int64_t>(BitOps::GetCardinal(b, offset) | bits));
}

// Fill of BIFF3 and BIFF4 XFs: pattern in bits 0-5, foreground colour in bits 6-10, background
// colour in bits 11-15.
void ConvertBackground(uint16_t w, Bytes& xf) {
    // The index is mapped before it is packed, since the old field has 5 bits and the new one 7.
    // For w = 0x0601 the foreground is 24, which becomes 64, and the pattern is 1, so 0x00010040
    // is merged in at offset 8.
    const uint32_t fg = static_cast<uint32_t>(TBiff2To4Records::MapColorIndex((w >> 6) & 0x1F)) & 0x7F;
    const uint32_t bg = static_cast<uint32_t>(TBiff2To4Records::MapColorIndex((w >> 8) >> 3)) & 0x7F;
    const uint32_t pattern = (w & 0xFF) & 0x3F;
    OrCardinal(xf, 8, fg | bg << 7 | pattern << 16);
}

// Borders of BIFF3 and BIFF4 XFs: top, left, bottom, right, each a line style in bits 0-2 and a
// colour in bits 3-7.
void ConvertBorders(std::span<const uint8_t> b, int64_t offset, Bytes& xf) {
    auto style = [&](int i) { return static_cast<uint32_t>(b[static_cast<size_t>(offset + i)] & 7); };
    auto color = [&](int i) {
        return static_cast<uint32_t>(TBiff2To4Records::MapColorIndex(b[static_cast<size_t>(offset + i)] >> 3)) & 0x7F;
    };
    // The bottom border sits above the fill in the cardinal at 8 (style in bits 22-24, colour in
    // 25-31). The other three sides share the cardinal at 12, so the source order top, left,
    // bottom, right is not the order of the result.
    OrCardinal(xf, 8, style(2) << 22 | color(2) << 25);
    OrCardinal(xf, 12, style(0) | style(1) << 3 | style(3) << 6 | color(0) << 9 | color(1) << 16 | color(3) << 23);
}

// The names of the built-in names of BIFF2 files, by code.
constexpr std::u16string_view BuiltInNames[] = {u"Consolidate_Area", u"Auto_Open", u"Auto_Close", u"Extract",
                                                u"Database",         u"Criteria",  u"Print_Area", u"Print_Titles",
                                                u"Recorder",         u"Data_Form"};

} // namespace

// Font and format indexes are single bytes here and become the low bytes of words. Protection and
// parent style already have the newer form and are copied as one word.
Bytes TBiff2To4Records::ConvertXF4(std::span<const uint8_t> body) {
    Need(body, 12);
    Bytes xf(XFBodySize, 0);
    xf[0] = body[0];
    xf[2] = body[1];
    Copy(body, 2, xf, 4, 2);
    xf[6] = body[4] & 0x3F;
    // Text orientation moves from the top two bits of the alignment byte to the low two bits of
    // the next one, below the used-attribute flags. A body[4] of 0x42 gives alignment 2 in xf[6]
    // and orientation 1 in xf[7].
    xf[7] = static_cast<uint8_t>((body[5] & 0xFC) | (body[4] >> 6));
    ConvertBackground(BitOps::GetWord(body, 6), xf);
    ConvertBorders(body, 8, xf);
    return xf;
}

Bytes TBiff2To4Records::ConvertXF3(std::span<const uint8_t> body) {
    Need(body, 12);
    Bytes xf(XFBodySize, 0);
    xf[0] = body[0];
    xf[2] = body[1];
    // Protection has a byte of its own in BIFF3, while the parent style shares a word with the
    // alignment. The low four bits are cleared before protection goes in: a word of 0x0012 with
    // protection 1 gives 0x0011, and the alignment 2 goes to xf[6].
    BitOps::SetWord(xf, 4, static_cast<uint16_t>((BitOps::GetWord(body, 4) & 0xFFF0) | (body[2] & 7)));
    // BIFF3 has no vertical alignment, so 0x20 sets it to bottom in bits 4-6.
    xf[6] = static_cast<uint8_t>((body[4] & 0x0F) | 0x20);
    xf[7] = body[3] & 0xFC;
    ConvertBackground(BitOps::GetWord(body, 6), xf);
    ConvertBorders(body, 8, xf);
    return xf;
}

// BIFF2 packs the format with two protection bits, and the alignment with border and shading
// flags. With defaultXF, the number format, borders and shading are left out, while font,
// protection and horizontal alignment still come from the body.
Bytes TBiff2To4Records::ConvertXF2(std::span<const uint8_t> body, bool styleXF, bool defaultXF) {
    Need(body, 4);
    Bytes xf(XFBodySize, 0);
    xf[0] = body[0];
    if (!defaultXF) xf[2] = body[2] & 0x3F;
    // Bit 6 (locked) goes to bit 0 and bit 7 (hidden) to bit 1. A body[2] of 0x41 is thus number
    // format 1 with protection 1.
    uint16_t protection = static_cast<uint16_t>(((body[2] >> 6) & 1) | ((body[2] >> 7) & 1) << 1);
    // A style XF is marked by bit 2 and has no parent, which is written as 0xFFF in the upper
    // twelve bits.
    if (styleXF) protection = static_cast<uint16_t>(protection | 0x0004 | 0xFFF0);
    BitOps::SetWord(xf, 4, protection);
    xf[6] = static_cast<uint8_t>((body[3] & 7) | 0x20);
    xf[7] = 0xB4;
    // These two bytes put colour 64 in the foreground field and 65 in the background field, the
    // system colours that MapColorIndex gives for 24 and 25.
    xf[8] = 0xC0;
    xf[9] = 0x20;
    if (!defaultXF) {
        const uint8_t b = body[3];
        // Shading is pattern 17 in bits 16-21 of the cardinal at 8. It is a plain assignment, so
        // it must come before the bottom border adds its style bit to the same byte.
        if (b & 0x80) xf[10] = 0x11;
        // BIFF2 borders are only on or off. A side that is on gets line style 1 and colour 64,
        // spread over the same bit fields that ConvertBorders fills.
        if (b & 0x40) { // bottom
            xf[10] |= 0x40;
            xf[11] = 0x80;
        }
        if (b & 0x20) { // top
            xf[12] |= 0x01;
            xf[13] |= 0x80;
        }
        if (b & 0x08) { // left
            xf[12] |= 0x08;
            xf[14] |= 0x40;
        }
        if (b & 0x10) { // right
            xf[12] |= 0x40;
            xf[15] |= 0x20;
        }
    }
    return xf;
}

Bytes TBiff2To4Records::ConvertFont(int32_t id, std::span<const uint8_t> body) {
    const int32_t head = id == Biff2To4Ids::Font2 ? 4 : 6;
    Need(body, head + 1);
    // The name is cut to the bytes present instead of raising an error: a count of 20 with 10
    // bytes left gives a name of 10 bytes. The count written at 14 is the shortened one.
    const int32_t nameLength = std::min<int32_t>(body[static_cast<size_t>(head)],
                                                 static_cast<int32_t>(body.size()) - head - 1);
    Bytes font(static_cast<size_t>(14 + 1 + nameLength), 0);
    Copy(body, 0, font, 0, head);
    // A BIFF2 font has no colour field, so it starts with index 8; a FONTCOLOR record after it can
    // replace that through ApplyFontColor.
    if (id == Biff2To4Ids::Font2) BitOps::SetWord(font, 4, 8);
    const uint16_t options = BitOps::GetWord(body, 2);
    // Bold becomes a weight and, below, underline becomes a style byte, since the newer layout
    // keeps both outside the option bits.
    BitOps::SetWord(font, 6, (options & 0x0001) ? 700 : 400);
    if (options & 0x0004) font[10] = 1;
    font[14] = static_cast<uint8_t>(nameLength);
    Copy(body, head + 1, font, 15, nameLength);
    return font;
}

void TBiff2To4Records::ApplyFontColor(std::span<const uint8_t> body, TFontRecord& font) {
    font.Color = TExcelColor::FromBiffIndex(MapColorIndex(BitOps::GetWord(body, 0)));
}

std::u16string TBiff2To4Records::FormatText(int32_t id, std::span<const uint8_t> body, int32_t codePage) {
    // BIFF4 has two bytes before the text, which are skipped.
    return ReadBiff5String(false, body, id == Biff2To4Ids::Format4 ? 2 : 0, codePage);
}

// The position in the table is the code, so its order must not change: Print_Area gives 6. The
// comparison is exact, including case.
int32_t TBiff2To4Records::BuiltInNameCode(std::u16string_view name) {
    for (size_t i = 0; i < std::size(BuiltInNames); ++i)
        if (BuiltInNames[i] == name) return static_cast<int32_t>(i);
    return -1;
}

TRecordPtr<TNameRecord> TBiff2To4Records::ConvertName(int32_t id, std::span<const uint8_t> body, int32_t generation,
                                                      int32_t codePage, const TExternSheetInFileList* inFileSheets,
                                                      TExternSheetList& externSheets,
                                                      const TFormulaNameSource* names, TFunctionCache& cache,
                                                      std::optional<std::u16string>* unreadable) {
    const bool biff2 = id == Biff2To4Ids::Name2;
    // Both forms start with options, a type byte, the shortcut key and the name length. The token
    // length is one byte in BIFF2 and a word later, which moves the name from offset 5 to 6.
    Need(body, biff2 ? 5 : 6);
    const int32_t nameLength = body[3];
    const int32_t nameOffset = biff2 ? 5 : 6;
    const int32_t tokenLength = biff2 ? body[4] : BitOps::GetWord(body, 4);
    int32_t options = 0;
    std::u16string shortcut;
    if (biff2) {
        const bool functionOrCommand = (body[0] & 0x02) != 0;
        // Type 1 is a function (0x0A) and other types are commands (0x08); only commands keep a
        // shortcut. With body[0] = 0x06, body[1] = 2 and the key k, the options become 0x18 and
        // the shortcut is k.
        if (functionOrCommand) options = body[1] == 1 ? 0x0A : 0x08;
        if (body[0] & 0x04) options |= 0x10;
        if (body[2] != 0 && functionOrCommand && body[1] != 1) shortcut.assign(1, char16_t(body[2]));
    } else {
        options = body[0];
        if (body[2] != 0) shortcut.assign(1, char16_t(body[2]));
    }
    Need(body, nameOffset + nameLength);
    std::u16string name = ReadBiff5Chars(false, body, nameOffset, codePage, nameLength);
    if (biff2) {
        const int32_t code = BuiltInNameCode(name);
        // BIFF2 spells built-in names out, while the newer form stores a one-character code and an
        // option bit. Print_Area becomes the single character 6.
        if (code >= 0) {
            name.assign(1, char16_t(code));
            options |= NameOptionBuiltIn;
        }
    }
    std::unique_ptr<TParsedTokenList> tokens;
    const int32_t tokenOffset = nameOffset + nameLength;
    const int32_t available = static_cast<int32_t>(body.size()) - tokenOffset;
    // A token length beyond the body is cut to what is there; with no tokens at all the name gets
    // an empty list below.
    if (available > 0 && tokenLength > 0) {
        auto read = [&] {
            Bytes converted;
            // The two-byte prefix with its length at offset 0 makes the result a length word
            // followed by the tokens, which is how the decoder call reads it. Both steps sit in
            // one lambda so that a failure in either is caught as one unreadable formula.
            ConvertFormulaField(body, std::min(tokenLength, available), tokenOffset, Bytes(2, 0), 0, true,
                                generation, codePage, true, inFileSheets, &externSheets, converted);
            bool aggregate = false, subtotal = false;
            tokens = ConvertBiff8ToInternal(names, -1, -1, aggregate, subtotal, cache, true,
                                            BitOps::GetWord(converted, 0), 2, converted, TFormulaHome::Name);
        };
        if (unreadable) *unreadable = UnreadableFormula(read);
        else read();
    }
    // Also reached when the formula was unreadable: the assignment in the lambda never happened,
    // so the name is kept with an empty formula.
    if (!tokens) tokens = std::make_unique<TParsedTokenList>();
    // Built-in names are tied to sheet 0, the stream's one sheet. The test uses the final options,
    // so it covers names recognised by their text as well as those flagged in the record.
    const int32_t sheet = (options & NameOptionBuiltIn) ? 0 : -1;
    return TNameRecord::CreateFromValues(0x0018, u"", u"", u"", u"", u"", sheet, std::move(shortcut), std::move(name),
                                         options, std::move(tokens));
}

namespace {

// ConvertFormulaField, or TryConvertFormulaField when the caller takes the message of a formula
// that cannot be converted.
void ConvertOldFormulaField(std::span<const uint8_t> body, int32_t tokenLength, int32_t tokenOffset, Bytes prefix,
                            int32_t newLengthOffset, int32_t generation, int32_t codePage,
                            const TExternSheetInFileList* inFileSheets, TExternSheetList& externSheets, Bytes& result,
                            std::optional<std::u16string>* unreadable) {
    if (unreadable)
        *unreadable = TryConvertFormulaField(body, tokenLength, tokenOffset, std::move(prefix), newLengthOffset, false,
                                             generation, codePage, true, inFileSheets, &externSheets, result);
    else
        ConvertFormulaField(body, tokenLength, tokenOffset, std::move(prefix), newLengthOffset, false, generation,
                            codePage, true, inFileSheets, &externSheets, result);
}

} // namespace

Bytes TBiff2To4Records::ConvertFormula(int32_t id, std::span<const uint8_t> body, int32_t codePage,
                                       const TExternSheetInFileList* inFileSheets, TExternSheetList& externSheets,
                                       std::optional<std::u16string>* unreadable) {
    // The prefix is the fixed part of the new record, with the token length at 20 and tokens from
    // 22. The length is set by the conversion, because converted tokens can differ in size from
    // the old ones.
    Bytes prefix(22, 0);
    Bytes result;
    if (id == Biff2To4Ids::Formula2) {
        Need(body, 17);
        Copy(body, 0, prefix, 0, 6);
        // Skips the third attribute byte at 6, so the cached result and the flag byte after it
        // land one byte earlier. The first two attribute bytes stay at 4, where newer records have
        // the XF index, so that word must not be read as one.
        Copy(body, 7, prefix, 6, 9);
        ConvertOldFormulaField(body, body[16], 17, std::move(prefix), 20, 2, codePage, inFileSheets, externSheets,
                               result, unreadable);
    } else {
        Need(body, 18);
        Copy(body, 0, prefix, 0, 16);
        ConvertOldFormulaField(body, BitOps::GetWord(body, 16), 18, std::move(prefix), 20,
                               id == Biff2To4Ids::Formula3 ? 3 : 4, codePage, inFileSheets, externSheets, result,
                               unreadable);
    }
    return result;
}

Bytes TBiff2To4Records::ConvertArray(int32_t id, std::span<const uint8_t> body, int32_t generation, int32_t codePage,
                                     const TExternSheetInFileList* inFileSheets, TExternSheetList& externSheets,
                                     std::optional<std::u16string>* unreadable) {
    Bytes prefix(14, 0);
    Bytes result;
    if (id == Biff2To4Ids::Array2) {
        Need(body, 8);
        // Stops at byte 7 because that is the BIFF2 token length, not a flag. The later form has
        // its length word at 8, and its record id does not tell BIFF3 from BIFF4, hence the
        // generation parameter.
        Copy(body, 0, prefix, 0, 7);
        ConvertOldFormulaField(body, body[7], 8, std::move(prefix), 12, 2, codePage, inFileSheets, externSheets,
                               result, unreadable);
    } else {
        Need(body, 10);
        Copy(body, 0, prefix, 0, 8);
        ConvertOldFormulaField(body, BitOps::GetWord(body, 8), 10, std::move(prefix), 12, generation, codePage,
                               inFileSheets, externSheets, result, unreadable);
    }
    return result;
}

Bytes TBiff2To4Records::ConvertTable(int32_t id, std::span<const uint8_t> body) {
    Bytes table(16, 0);
    if (id == Biff2To4Ids::Table2One) {
        Need(body, 12);
        Copy(body, 0, table, 0, 7);
        // BIFF2 keeps the row-input choice in a byte of its own; the newer layout has it as bit 2
        // of the flags. Two-input tables differ by record id instead and get bit 3.
        if (body[7] != 0) table[6] |= 0x04;
        Copy(body, 8, table, 8, 4);
    } else {
        Need(body, 16);
        Copy(body, 0, table, 0, 7);
        table[6] |= 0x08;
        Copy(body, 8, table, 8, 8);
    }
    return table;
}

Bytes TBiff2To4Records::ConvertBiff2Cell(std::span<const uint8_t> body) {
    Need(body, 7);
    // Byte 6 is left out and the rest moves down, so a 15-byte NUMBER becomes 14 bytes with its
    // value at 6.
    Bytes cell(body.begin(), body.begin() + 6);
    cell.insert(cell.end(), body.begin() + 7, body.end());
    return cell;
}

Bytes TBiff2To4Records::ConvertBiff2Label(std::span<const uint8_t> body, int32_t codePage) {
    // The extra attribute byte has to go first, so that the string starts at offset 6 when it is
    // converted.
    Bytes joined = ConvertBiff2Cell(body);
    Bytes label;
    ConvertBiff5StringField(false, joined, 6, label, codePage);
    return label;
}

Bytes TBiff2To4Records::ConvertLabel(std::span<const uint8_t> body, int32_t codePage) {
    Need(body, 8);
    Bytes label;
    ConvertBiff5StringField(true, body, 6, label, codePage);
    return label;
}

// The value follows row, column and three attribute bytes and is unsigned, from 0 to 65535. It
// reads the original body, not one shortened by ConvertBiff2Cell.
double TBiff2To4Records::IntegerValue(std::span<const uint8_t> body) { return BitOps::GetWord(body, 7); }

Bytes TBiff2To4Records::ConvertRow2(std::span<const uint8_t> body) {
    Need(body, 8);
    Bytes row(16, 0);
    Copy(body, 0, row, 0, 8);
    // The XF index is used only when the flag at 10 is 1 and the body reaches past offset 17;
    // otherwise the row's XF word stays 0.
    if (body.size() > 17 && body[10] == 1) BitOps::SetWord(row, 14, BitOps::GetWord(body, 16) & 0x0FFF);
    return row;
}

Bytes TBiff2To4Records::ConvertColWidth(std::span<const uint8_t> body) {
    Need(body, 4);
    Bytes info(12, 0);
    // Column numbers widen from bytes to words. The body 02 05 00 0A gives columns 2 to 5 with
    // width 0x0A00, ten characters in units of 1/256.
    info[0] = body[0];
    info[2] = body[1];
    Copy(body, 2, info, 4, 2);
    BitOps::SetWord(info, 8, 0x0002);
    return info;
}

Bytes TBiff2To4Records::ConvertColInfo(std::span<const uint8_t> body) {
    Need(body, 10);
    Bytes info(body.begin(), body.end());
    BitOps::SetWord(info, 8, BitOps::GetWord(info, 8) | 0x0002);
    return info;
}

Bytes TBiff2To4Records::ConvertDefaultRowHeight2(std::span<const uint8_t> body) {
    Bytes height(4, 0);
    // The height moves behind a zero options word and loses its top bit, which is not part of the
    // height: 0x80FF gives 255.
    BitOps::SetWord(height, 2, BitOps::GetWord(body, 0) & 0x7FFF);
    return height;
}

std::vector<int32_t> TBiff2To4Records::ConvertColumnDefault(std::span<const uint8_t> body, const ICellXFMap* xfMap,
                                                            int32_t& firstColumn) {
    firstColumn = BitOps::GetWord(body, 0);
    const int32_t last = BitOps::GetWord(body, 2);
    // Columns whose attributes the body does not hold get no format (and no entry: the array is
    // bounded by the body, not by the count it claims).
    const int32_t stored = std::max(0, (static_cast<int32_t>(body.size()) - 4) / 3);
    // The last column is exclusive and the array has one extra entry that stays 0. Columns 2 to 5
    // with 9 attribute bytes give four entries, the first three for columns 2, 3 and 4. A last
    // column below the first gives an empty array.
    std::vector<int32_t> result(last >= firstColumn ? static_cast<size_t>(std::min(last - firstColumn, stored) + 1) : 0, 0);
    for (int32_t c = firstColumn; c < last && c - firstColumn < stored; ++c) {
        const int32_t attr = body[static_cast<size_t>(4 + 3 * (c - firstColumn))] & 0x3F;
        if (attr == 0) continue;
        // The 2 accounts for the style XF and default cell XF placed before the stream's own first
        // XF. An attribute of 3 is therefore XF 5, which the map, when given, turns into the cell
        // XF index.
        result[static_cast<size_t>(c - firstColumn)] = xfMap ? xfMap->GetCellXFIndex(attr + 2) : attr + 2;
    }
    return result;
}

Bytes TBiff2To4Records::ConvertPageBreaks(std::span<const uint8_t> body) {
    // The count comes from the body's size, not from its count word, so a wrong count cannot cause
    // a read past the end. A 6-byte body gives 2 breaks in 14 bytes, and an empty one gives a
    // valid record with none.
    const int32_t n = body.size() >= 2 ? static_cast<int32_t>((body.size() - 2) / 2) : 0;
    Bytes breaks(static_cast<size_t>(6 * n + 2), 0);
    BitOps::SetWord(breaks, 0, static_cast<uint16_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        BitOps::SetWord(breaks, 2 + 6 * i, BitOps::GetWord(body, 2 + 2 * i));
        // Old breaks have no extent; the new ones run from 0, left by the zero fill, to 255.
        BitOps::SetWord(breaks, 6 + 6 * i, 255);
    }
    return breaks;
}

Bytes TBiff2To4Records::ConvertWindow1(std::span<const uint8_t> body) {
    Need(body, 9);
    Bytes window(18, 0);
    Copy(body, 0, window, 0, 8);
    // Only the hidden bit exists in the old record. The 0x38 turns on both scroll bars and the
    // sheet tabs, which would otherwise be hidden.
    window[8] = static_cast<uint8_t>((body[8] & 1) | 0x38);
    // One selected sheet and a tab bar ratio of 600 out of 1000; the active and first visible
    // sheet stay 0, the only sheet there is.
    BitOps::SetWord(window, 14, 1);
    BitOps::SetWord(window, 16, 600);
    return window;
}

TRecordPtr<TWindow2Record> TBiff2To4Records::ConvertWindow2(int32_t id, std::span<const uint8_t> body) {
    auto window = TWindow2Record::CreateDefault(false);
    if (id == Biff2To4Ids::Window2Biff2) {
        Need(body, 9);
        uint16_t options = 0;
        // BIFF2 stores five options as separate bytes, which become bits 0 to 4 in order: 1, 0, 1,
        // 1, 0 gives 0x0D. Any nonzero byte counts as set.
        for (int i = 0; i < 5; ++i)
            if (body[static_cast<size_t>(i)] != 0) options = static_cast<uint16_t>(options | 1 << i);
        window->Options = options;
        window->FirstRow = BitOps::GetWord(body, 5);
        window->FirstCol = BitOps::GetWord(body, 7);
    } else {
        Need(body, 6);
        window->Options = BitOps::GetWord(body, 0);
        window->FirstRow = BitOps::GetWord(body, 2);
        window->FirstCol = BitOps::GetWord(body, 4);
    }
    return window;
}

Bytes TBiff2To4Records::ConvertSetup(std::span<const uint8_t> body) {
    Need(body, 12);
    Bytes setup(34, 0);
    Copy(body, 0, setup, 0, 10);
    // Only the low four option bits are kept, as the newer layout gives meanings to the higher
    // ones. The fields after them, such as resolution and margins, stay zero.
    BitOps::SetWord(setup, 10, BitOps::GetWord(body, 10) & 0x000F);
    return setup;
}

int32_t TBiff2To4Records::CodePageOfRecord(int32_t value) {
    switch (value) {
    case 367: return 20127; // ASCII
    case 1200: return 1200; // UTF-16 little-endian
    // The two values from 0x8000 are the old files' own numbers for Mac Roman and Windows Latin 1;
    // values not listed pass through unchanged.
    case 0x8000: return 10000;
    case 0x8001: return 1252;
    default: return value;
    }
}

} // namespace tabulo
