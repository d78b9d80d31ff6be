#include "Source/XlsAdapter/Biff/FieldLengths.h"

#include <algorithm>

#include "Source/Core/Foundation/BiffRecordHeader.h"

namespace tabulo {

namespace {

uint32_t FieldWordAt(std::span<const uint8_t> body, size_t at) {
    return at + 2 <= body.size() ? body[at] | (body[at + 1] << 8) : 0;
}

// A text of the newer generation at offset at: its count (countBytes: 1 or 2), an option byte, the
// run and extension counts its options announce, the characters, the runs and the extension. A
// body that ends before the counts needs them.
int32_t FieldUnicodeTextEnd(std::span<const uint8_t> body, size_t at, size_t countBytes) {
    const size_t head = at + countBytes + 1;
    if (body.size() < head) return static_cast<int32_t>(head);
    const uint32_t chars = countBytes == 1 ? body[at] : FieldWordAt(body, at);
    const uint8_t options = body[at + countBytes];
    size_t end = head;
    uint32_t runs = 0, extension = 0;
    if (options & 0x08) {
        if (body.size() < end + 2) return static_cast<int32_t>(end + 2);
        runs = FieldWordAt(body, end);
        end += 2;
    }
    if (options & 0x04) {
        if (body.size() < end + 4) return static_cast<int32_t>(end + 4);
        extension = FieldWordAt(body, end) | (FieldWordAt(body, end + 2) << 16);
        end += 4;
    }
    const uint64_t total = uint64_t{end} + uint64_t{chars} * ((options & 0x01) ? 2 : 1) + uint64_t{runs} * 4 + extension;
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
}

// A text of the older generations: its count (1 or 2 bytes), then one byte a character.
int32_t FieldByteTextEnd(std::span<const uint8_t> body, size_t at, size_t countBytes) {
    const size_t head = at + countBytes;
    if (body.size() < head) return static_cast<int32_t>(head);
    return static_cast<int32_t>(head + (countBytes == 1 ? body[at] : FieldWordAt(body, at)));
}

int32_t FieldTextEnd(std::span<const uint8_t> body, size_t at, size_t countBytes, bool unicode) {
    return unicode ? FieldUnicodeTextEnd(body, at, countBytes) : FieldByteTextEnd(body, at, countBytes);
}

// A list whose item count stands at countAt (a word), its items after headBytes.
int32_t FieldItemsEnd(std::span<const uint8_t> body, size_t countAt, size_t headBytes, size_t itemBytes) {
    if (body.size() < countAt + 2) return static_cast<int32_t>(countAt + 2);
    return static_cast<int32_t>(headBytes + FieldWordAt(body, countAt) * itemBytes);
}

// Bytes whose count (a u32) stands at countAt, after headBytes.
int32_t FieldBytesEnd(std::span<const uint8_t> body, size_t countAt, size_t headBytes) {
    if (body.size() < countAt + 4) return static_cast<int32_t>(countAt + 4);
    const uint64_t total = uint64_t{headBytes} + (FieldWordAt(body, countAt) | (uint64_t{FieldWordAt(body, countAt + 2)} << 16));
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
}

TFieldLength FieldsFixed(int32_t bytes) { return {bytes, false, false}; }
TFieldLength FieldsAtLeast(int32_t bytes) { return {bytes, true, false}; }
TFieldLength FieldsText(int32_t bytes) { return {bytes, false, true}; }

// Where the tokens of a formula of BIFF8 (or of BIFF5: biff8 false) (cce bytes at offset at) and the data its array and memory
// area tokens keep after them end; -1 when a token is not one whose length the walk knows, or the
// walk runs past the body.
int64_t FormulaFieldsEnd(std::span<const uint8_t> body, size_t at, size_t cce, bool biff8) {
    const size_t end = at + cce;
    if (end > body.size()) return -1;
    size_t arrays = 0, areas = 0;
    size_t p = at;
    while (p < end) {
        const uint8_t token = body[p++];
        size_t size = 0;
        if (token >= 0x20) {
            switch (0x20 | (token & 0x1F)) {
            case 0x20: size = 7; ++arrays; break; // tArray
            case 0x21: size = 2; break;           // tFunc
            case 0x22: size = 3; break;           // tFuncVar
            case 0x23: size = biff8 ? 4 : 14; break;                        // tName
            case 0x24: case 0x2A: case 0x2C: size = biff8 ? 4 : 3; break;   // tRef, tRefErr, tRefN
            case 0x25: case 0x2B: case 0x2D: size = biff8 ? 8 : 6; break;   // tArea, tAreaErr, tAreaN
            case 0x26: size = 6; ++areas; break;                            // tMemArea
            case 0x27: case 0x28: size = 6; break;                          // tMemErr, tMemNoMem
            case 0x29: case 0x2E: case 0x2F: size = 2; break;               // tMemFunc, tMemAreaN, tMemNoMemN
            case 0x39: size = biff8 ? 6 : 24; break;                        // tNameX
            case 0x3A: case 0x3C: size = biff8 ? 6 : 17; break;             // tRef3d, tRefErr3d
            case 0x3B: case 0x3D: size = biff8 ? 10 : 20; break;            // tArea3d, tAreaErr3d
            default: return -1;
            }
        } else {
            switch (token) {
            case 0x01: case 0x02: size = 4; break; // tExp, tTbl
            case 0x1C: case 0x1D: size = 1; break; // tErr, tBool
            case 0x1E: size = 2; break;            // tInt
            case 0x1F: size = 8; break;            // tNum
            case 0x17:                             // tStr: its characters, one or two bytes each
                if (p + 2 > end) return -1;
                size = biff8 ? 2 + static_cast<size_t>(body[p]) * ((body[p + 1] & 0x01) ? 2 : 1)
                             : 1 + static_cast<size_t>(body[p]);
                break;
            case 0x19: // tAttr: a choose holds its jump table
                if (p + 3 > end) return -1;
                size = 3 + ((body[p] & 0x04) ? 2 * (static_cast<size_t>(FieldWordAt(body, p + 1)) + 1) : 0);
                break;
            default:
                if (token >= 0x03 && token <= 0x16) break; // operators, parentheses, a missing argument
                return -1;
            }
        }
        p += size;
    }
    if (p != end) return -1;
    // The constants of each array: columns less one, rows less one, then a value each.
    for (; arrays > 0; --arrays) {
        if (p + 3 > body.size()) return -1;
        const size_t values = (static_cast<size_t>(body[p]) + 1) * (static_cast<size_t>(FieldWordAt(body, p + 1)) + 1);
        p += 3;
        for (size_t v = 0; v < values; ++v) {
            if (p + 1 > body.size()) return -1;
            const uint8_t kind = body[p++];
            if (kind == 0x02 && !biff8) {
                if (p + 1 > body.size()) return -1;
                p += 1 + static_cast<size_t>(body[p]);
            } else if (kind == 0x02) {
                if (p + 3 > body.size()) return -1;
                p += 3 + static_cast<size_t>(FieldWordAt(body, p)) * ((body[p + 2] & 0x01) ? 2 : 1);
            } else if (kind == 0x00 || kind == 0x01 || kind == 0x04 || kind == 0x10) {
                p += 8;
            } else {
                return -1;
            }
        }
    }
    // The rectangles of each memory area.
    for (; areas > 0; --areas) {
        if (p + 2 > body.size()) return -1;
        p += 2 + (biff8 ? 8 : 6) * static_cast<size_t>(FieldWordAt(body, p));
    }
    return p <= body.size() ? static_cast<int64_t>(p) : -1;
}

// A formula's fields: the fixed ones, the tokens (cce at countAt) and their data. Where the walk
// cannot tell, at least the tokens.
TFieldLength FormulaFieldLength(std::span<const uint8_t> body, size_t countAt, bool biff8) {
    const size_t head = countAt + 2;
    if (body.size() < head) return FieldsAtLeast(static_cast<int32_t>(head));
    const uint32_t cce = FieldWordAt(body, countAt);
    const int64_t end = FormulaFieldsEnd(body, head, cce, biff8);
    return end < 0 ? FieldsAtLeast(static_cast<int32_t>(head + cce)) : FieldsFixed(static_cast<int32_t>(end));
}

// A NOTE of the older generations: row, column, the text's length, the text. A long text goes on
// in NOTE records of row 0xFFFF, so the first holds at most 2048 of its characters.
TFieldLength OldNoteLength(std::span<const uint8_t> body) {
    if (body.size() < 6) return FieldsFixed(6);
    const uint32_t chars = FieldWordAt(body, 4);
    return FieldsText(static_cast<int32_t>(6 + (FieldWordAt(body, 0) == 0xFFFF ? chars : std::min(chars, 2048u))));
}

TFieldLength NewerFieldLength(int32_t id, bool biff8, std::span<const uint8_t> body) {
    switch (id) {
    case 0x0014: // HEADER
    case 0x0015: // FOOTER
        // An empty body is a header of no text; so is a count of 0 without its option byte, as
        // some writers store it.
        if (body.empty()) return FieldsFixed(0);
        if (biff8 && body.size() == 2 && body[0] == 0 && body[1] == 0) return FieldsFixed(2);
        return FieldsText(FieldTextEnd(body, 0, biff8 ? 2 : 1, biff8));
    case 0x0085: // BOUNDSHEET
        return FieldsText(FieldTextEnd(body, 6, 1, biff8));
    case 0x0031: // FONT
        return FieldsText(FieldTextEnd(body, 14, 1, biff8));
    case 0x041E: // FORMAT
        return FieldsText(FieldTextEnd(body, 2, biff8 ? 2 : 1, biff8));
    case 0x0204: // LABEL
        return FieldsText(FieldTextEnd(body, 6, 2, biff8));
    case 0x0207: // STRING
        return FieldsText(FieldTextEnd(body, 0, 2, biff8));
    case 0x0293: // STYLE: a built-in style holds its number and level, a user's its name
        if (body.size() >= 2 && (body[1] & 0x80)) return FieldsFixed(4);
        return FieldsText(FieldTextEnd(body, 2, biff8 ? 2 : 1, biff8));
    case 0x00BD: // MULRK: row, first column, an XF and RK a cell, last column
    case 0x00BE: { // MULBLANK: the same with an XF a cell
        const size_t item = id == 0x00BD ? 6 : 2;
        if (body.size() < 6) return FieldsFixed(6);
        const uint32_t first = FieldWordAt(body, 2), last = FieldWordAt(body, body.size() - 2);
        if (last < first) return FieldsFixed(static_cast<int32_t>(body.size() + 1));
        return FieldsFixed(static_cast<int32_t>(6 + (last - first + 1) * item));
    }
    case 0x00E5: // MERGECELLS
        return biff8 ? FieldsFixed(FieldItemsEnd(body, 0, 2, 8)) : TFieldLength{};
    case 0x001D: // SELECTION
        return FieldsFixed(FieldItemsEnd(body, 7, 9, 6));
    case 0x0092: // PALETTE
        return FieldsFixed(FieldItemsEnd(body, 0, 2, 4));
    case 0x001A: // VERTICALPAGEBREAKS
    case 0x001B: // HORIZONTALPAGEBREAKS
        return FieldsFixed(FieldItemsEnd(body, 0, 2, biff8 ? 6 : 2));
    case 0x01BA: // CODENAME
        return biff8 ? FieldsText(FieldTextEnd(body, 0, 2, true)) : TFieldLength{};
    case 0x001C: { // NOTE: row, column, options, object id, then the author
        if (!biff8) return OldNoteLength(body);
        const int32_t end = FieldTextEnd(body, 8, 2, true);
        // Writers pad the author with a byte of any value, or with zeros.
        return static_cast<int64_t>(body.size()) == int64_t{end} + 1 ? FieldsFixed(end + 1) : FieldsText(end);
    }
    case 0x0023: // EXTERNNAME: options, reserved words, the name, then what its kind holds
        return biff8 ? FieldsAtLeast(FieldTextEnd(body, 6, 1, true)) : TFieldLength{};
    case 0x004D: { // PLS: 0, then a printer's DEVMODE: its size and that of its driver's data
        // Other kinds (a Macintosh print record) are kept as they stand.
        if (!biff8 || FieldWordAt(body, 0) != 0) return {};
        if (body.size() < 74) return FieldsFixed(74);
        return FieldsFixed(static_cast<int32_t>(2 + FieldWordAt(body, 70) + FieldWordAt(body, 72)));
    }
    case 0x0862: // SHEETEXT: the future-record header and the size of what follows it
        if (body.size() < 16) return FieldsFixed(16);
        return FieldsFixed((FieldWordAt(body, 12) | (FieldWordAt(body, 14) << 16)) == 0x28 ? 40 : 20);
    case 0x0800: { // HLINKTOOLTIP: the future-record header, then a text ended by a NUL
        for (size_t at = 12; at + 2 <= body.size(); at += 2)
            if (body[at] == 0 && body[at + 1] == 0) return FieldsText(static_cast<int32_t>(at + 2));
        return FieldsFixed(static_cast<int32_t>(std::max<size_t>(body.size(), 12) + 2));
    }
    case 0x089C: { // HEADERFOOTER: the header, the view, options, four text lengths, then the texts
        if (!biff8) return {};
        if (body.size() < 38) return FieldsFixed(38);
        size_t end = 38;
        for (size_t i = 0; i < 4; ++i) {
            const uint32_t chars = FieldWordAt(body, 30 + 2 * i);
            if (chars == 0) continue;
            if (body.size() < end + 1) return FieldsFixed(static_cast<int32_t>(end + 1));
            end += 1 + chars * ((body[end] & 0x01) ? 2 : 1);
        }
        return FieldsText(static_cast<int32_t>(end));
    }
    case 0x0867: { // FEATHDR: the future-record header, the feature kind, a byte, the size of its data
        if (!biff8) return {};
        if (body.size() < 19) return FieldsFixed(19);
        if ((FieldWordAt(body, 15) | FieldWordAt(body, 17)) == 0) return FieldsFixed(19);
        // The protection feature's data are its option flags; other kinds' are kept as they stand.
        return FieldWordAt(body, 12) == 2 ? FieldsFixed(23) : FieldsAtLeast(19);
    }
    case 0x020B: { // INDEX: the rows of the sheet, then where each block of 32 rows has its DBCELL
        const size_t rowsAt = 4, rowBytes = biff8 ? 4 : 2, head = biff8 ? 16 : 12;
        if (body.size() < head) return FieldsFixed(static_cast<int32_t>(head));
        const uint32_t first = biff8 ? FieldWordAt(body, rowsAt) | (FieldWordAt(body, rowsAt + 2) << 16)
                                     : FieldWordAt(body, rowsAt);
        const uint32_t last = biff8 ? FieldWordAt(body, rowsAt + rowBytes) | (FieldWordAt(body, rowsAt + rowBytes + 2) << 16)
                                    : FieldWordAt(body, rowsAt + rowBytes);
        if (last < first || last > 0x100000) return {};
        return FieldsFixed(static_cast<int32_t>(head + 4 * ((last - first + 31) / 32)));
    }
    case 0x00FC: { // SST: the counts, then the strings the unique count states, one after the other
        // Only a body shorter than its strings is measured: where they go on in CONTINUE records
        // the record is not measured at all, and writers may count fewer strings than they write.
        if (!biff8) return {};
        if (body.size() < 8) return FieldsFixed(8);
        const uint32_t unique = FieldWordAt(body, 4) | (FieldWordAt(body, 6) << 16);
        size_t end = 8;
        for (uint32_t i = 0; i < unique && end <= body.size(); ++i)
            end = static_cast<size_t>(FieldUnicodeTextEnd(body, end, 2));
        return end > 0x7FFFFFFF ? FieldsAtLeast(0x7FFFFFFF) : FieldsAtLeast(static_cast<int32_t>(end));
    }
    case 0x013D: // TABID: a sheet id of two bytes each
        return biff8 && (body.size() & 1) ? FieldsFixed(static_cast<int32_t>(body.size() - 1)) : TFieldLength{};
    case 0x01AE: // SUPBOOK: the workbook's own sheets, or add-in functions, take a count and a mark
        if (!biff8 || body.size() < 4) return {};
        return FieldWordAt(body, 2) == 0x0401 || FieldWordAt(body, 2) == 0x3A01 ? FieldsFixed(4) : TFieldLength{};
    case 0x00EB: { // MSODRAWINGGROUP: one escher container, whose header states its length
        // One the next records continue is longer than its record: only a longer record is measured.
        if (!biff8 || body.size() < 8) return {};
        const uint64_t fields = 8 + (uint64_t{FieldWordAt(body, 4)} | (uint64_t{FieldWordAt(body, 6)} << 16));
        return fields < body.size() ? FieldsFixed(static_cast<int32_t>(fields)) : TFieldLength{};
    }
    case 0x005D: { // OBJ: subrecords (a kind and the length of its fields each) up to the end subrecord
        // The older layout, and a list box's data, whose subrecord's length says nothing, are not
        // measured.
        if (!biff8 || (body.size() >= 2 && FieldWordAt(body, 0) != 0x0015) ||
            (body.size() >= 4 && FieldWordAt(body, 2) == 0))
            return {};
        size_t at = 0;
        while (at + 4 <= body.size()) {
            const uint32_t kind = FieldWordAt(body, at);
            if (kind == 0) return FieldsAtLeast(static_cast<int32_t>(at + 4));
            if (kind == 0x0013) return {};
            at += 4 + FieldWordAt(body, at + 2);
        }
        return FieldsFixed(static_cast<int32_t>(std::min<size_t>(at + 4, 8224)));
    }
    case 0x0850: // CHARTFRTINFO (charts): its header, two versions, a count, then a range of record ids each
        return FieldsFixed(FieldItemsEnd(body, 6, 8, 4));
    case 0x089E: // CRTMLFRT (charts): its header, the count of its XML bytes, them, and 4 bytes after them
        return FieldsFixed(FieldBytesEnd(body, 12, 20));
    case 0x08A4: // SHAPEPROPSSTREAM (charts): its header, object context, checksum, the count of its bytes, them
        return FieldsFixed(FieldBytesEnd(body, 20, 24));
    case 0x08A5: // TEXTPROPSSTREAM (charts): its header, checksum, the count of its bytes, them
        return FieldsFixed(FieldBytesEnd(body, 16, 20));
    case 0x100D: // SERIESTEXT (charts): an id, then the text
        return FieldsText(FieldTextEnd(body, 2, 1, biff8));
    case 0x1051: // AI (charts): what the link names, options, a format, the formula's length, its tokens
        return FieldsFixed(body.size() < 8 ? 8 : static_cast<int32_t>(8 + FieldWordAt(body, 6)));
    case 0x1050: // ALRUNS (charts): a count, then a font run each
        return FieldsFixed(FieldItemsEnd(body, 0, 2, 4));
    case 0x1016: // SERIESLIST (charts): a count, then a series index each
        return FieldsFixed(FieldItemsEnd(body, 0, 2, 2));
    case 0x0853: // ENDBLOCK (charts): its header and the object kind, with or without 6 reserved bytes
        return FieldsFixed(body.size() > 6 ? 12 : 6);
    case 0x1066: { // GELFRAME (charts): escher records (property tables), each header stating its length
        // Bytes too few for a header after the last record are no record of it.
        size_t at = 0;
        while (at + 8 <= body.size()) {
            const uint64_t next = at + 8 + (uint64_t{FieldWordAt(body, at + 4)} | (uint64_t{FieldWordAt(body, at + 6)} << 16));
            if (next > 0x7FFFFFFF) return FieldsFixed(0x7FFFFFFF);
            at = static_cast<size_t>(next);
        }
        return FieldsFixed(static_cast<int32_t>(at));
    }
    case 0x0006: // FORMULA: the token count, then tokens and their extra data
    case 0x0406:
        return FormulaFieldLength(body, 20, biff8);
    case 0x04BC: // SHRFMLA
        return FormulaFieldLength(body, 8, biff8);
    case 0x0221: // ARRAY
    case 0x0021:
        return FormulaFieldLength(body, 12, biff8);
    default:
        return {};
    }
}

TFieldLength OlderFieldLength(int32_t id, std::span<const uint8_t> body) {
    switch (id) {
    case 0x0014: // HEADER
    case 0x0015: // FOOTER
        if (body.empty()) return FieldsFixed(0);
        return FieldsText(FieldByteTextEnd(body, 0, 1));
    case 0x0004: // LABEL
        return FieldsText(FieldByteTextEnd(body, 7, 1));
    case 0x0007: // STRING
        return FieldsText(FieldByteTextEnd(body, 0, 1));
    case 0x0031: // FONT (BIFF2): height, options, name
        return FieldsText(FieldByteTextEnd(body, 4, 1));
    case 0x0231: // FONT (BIFF3, 4): height, options, colour, name
        return FieldsText(FieldByteTextEnd(body, 6, 1));
    case 0x001E: // FORMAT (BIFF2, 3)
        return FieldsText(FieldByteTextEnd(body, 0, 1));
    case 0x041E: // FORMAT (BIFF4)
        return FieldsText(FieldByteTextEnd(body, 2, 1));
    case 0x0204: // LABEL
        return FieldsText(FieldByteTextEnd(body, 6, 2));
    case 0x0207: // STRING
        return FieldsText(FieldByteTextEnd(body, 0, 2));
    case 0x001D: // SELECTION
        return FieldsFixed(FieldItemsEnd(body, 7, 9, 6));
    case 0x0006: // FORMULA (BIFF2): cell, result, options, a byte of token count, the tokens
        return FieldsAtLeast(body.size() < 17 ? 17 : 17 + body[16]);
    case 0x0206: // FORMULA (BIFF3, 4): the same with a word of options and of token count
    case 0x0406:
        return FieldsAtLeast(body.size() < 18 ? 18 : static_cast<int32_t>(18 + FieldWordAt(body, 16)));
    case 0x0020: { // COLUMNDEFAULT: first column, the column after the last, three attribute bytes a column
        if (body.size() < 4) return FieldsFixed(4);
        const uint32_t first = FieldWordAt(body, 0), end = FieldWordAt(body, 2);
        // Writers end the list with two bytes of zeros.
        const int32_t fields = static_cast<int32_t>(4 + 3 * (end > first ? end - first : 0));
        return FieldsText(fields);
    }
    case 0x0293: // STYLE: a built-in style holds its number and level, a user's its name
        if (body.size() >= 2 && (body[1] & 0x80)) return FieldsFixed(4);
        return FieldsText(FieldByteTextEnd(body, 2, 1));
    case 0x001C: // NOTE
        return OldNoteLength(body);
    case 0x0092: // PALETTE
        return FieldsFixed(FieldItemsEnd(body, 0, 2, 4));
    case 0x001A: // VERTICALPAGEBREAKS
    case 0x001B: // HORIZONTALPAGEBREAKS
        return FieldsFixed(FieldItemsEnd(body, 0, 2, 2));
    default:
        return {};
    }
}

} // namespace

namespace {

constexpr TRecordLengthRule LengthRules[] = {
#include "Source/XlsAdapter/Biff/RecordLengthTable.inc"
};

constexpr bool RulesSorted() {
    for (size_t i = 1; i < std::size(LengthRules); ++i)
        if (LengthRules[i - 1].Id > LengthRules[i].Id) return false;
    return true;
}
static_assert(RulesSorted(), "the length table is sorted by id");

constexpr uint16_t HeldInChartIds[] = {
#include "Source/XlsAdapter/Biff/RecordsHeldInChart.inc"
};
static_assert(std::is_sorted(std::begin(HeldInChartIds), std::end(HeldInChartIds)),
              "the kinds a chart holds are sorted by id");

} // namespace

std::span<const TRecordLengthRule> RecordLengthRules() { return LengthRules; }

const TRecordLengthRule* FindRecordLengthRule(int32_t id, TRecordGroup group) {
    const auto* it = std::lower_bound(std::begin(LengthRules), std::end(LengthRules), id,
                                      [](const TRecordLengthRule& r, int32_t value) { return r.Id < value; });
    for (; it != std::end(LengthRules) && it->Id == id; ++it)
        if (it->Groups & RecordGroupBit(group)) return it;
    return nullptr;
}

bool RecordHeldInChart(int32_t id) {
    return std::binary_search(std::begin(HeldInChartIds), std::end(HeldInChartIds), id);
}

std::vector<int32_t> LengthsNear(int32_t held, bool anyLength) {
    std::vector<int32_t> lengths = {held + 1, held - 1, held + 2, held - 2, held - 4, held + 4, held * 2, held * 2 + 1};
    if (anyLength && held < 4)
        for (int32_t length = 0; length <= TBiffRecordHeader::MaxRecordSize; ++length) lengths.push_back(length);
    return lengths;
}

bool RecordLengthFits(int32_t id, int32_t size, uint8_t groups) {
    if (id == 0) return false;
    if (id == 0x003C || id == 0x043C || id == 0x0812 || id == 0x0875 || id == 0x087F || id == 0x089F)
        return size <= 8224;
    const auto* it = std::lower_bound(std::begin(LengthRules), std::end(LengthRules), id,
                                      [](const TRecordLengthRule& r, int32_t value) { return r.Id < value; });
    for (; it != std::end(LengthRules) && it->Id == id; ++it)
        if ((it->Groups & groups) && size >= it->Least && (it->Most == 0xFFFF || size <= it->Most)) return true;
    return false;
}

TFieldLength RecordFieldLength(int32_t id, int32_t generation, std::span<const uint8_t> body, bool chart) {
    const TRecordLengthRule* rule = FindRecordLengthRule(id, RecordGroupOf(generation, chart));
    // The records of a chart sheet's substream come through the workbook stream's own dispatch, and
    // a chart's block holds records of the worksheets' kinds (a zoom).
    if (!rule && generation >= 8) rule = FindRecordLengthRule(id, chart ? TRecordGroup::Biff8 : TRecordGroup::Chart);
    if (!rule) return {};
    if (rule->Counted) {
        const TFieldLength named =
            generation >= 5 || chart ? NewerFieldLength(id, generation >= 8, body) : OlderFieldLength(id, body);
        if (named.Bytes >= 0) return named;
    }
    const auto held = static_cast<int64_t>(body.size());
    if (held < rule->Least) return FieldsFixed(rule->Least);
    if (rule->Most != 0xFFFF && held > rule->Most) return FieldsFixed(rule->Most);
    return {};
}

} // namespace tabulo
