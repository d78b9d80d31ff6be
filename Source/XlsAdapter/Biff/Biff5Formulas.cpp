/*
 * Rewrites the formula tokens of BIFF2-5 records as BIFF8 tokens. The walk goes over the tokens
 * once and holds back runs of unchanged bytes, copying them only when a token has to be widened,
 * dropped or rebuilt; array constants behind the tokens are converted in a separate buffer as
 * their tokens come up. Sheet references are collected in a TExternSheetList, whose indexes go
 * into the tokens and whose entries can later add themselves to the workbook's references.
 * ConvertFormulaField wraps a conversion for a whole record body, and TryConvertFormulaField turns
 * a failed one into a body with a deliberately unreadable formula plus the failure text.
 */
#include "Source/XlsAdapter/Biff/Biff5Formulas.h"

#include <algorithm>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"

namespace tabulo {

namespace {

void AppendZeros(std::vector<uint8_t>& out, size_t count) { out.insert(out.end(), count, 0); }

// A BIFF8 string (count, option byte, characters) appended to out; one byte per character when
// every character fits.
void AppendBiff8String(std::vector<uint8_t>& out, std::u16string_view text, bool count16) {
    const bool wide = HasWideChars(text);
    if (count16) AppendUInt16LE(out, static_cast<uint32_t>(text.size()));
    else out.push_back(static_cast<uint8_t>(text.size()));
    // Option bit 0 tells the reader whether each character takes one byte or two, so it has to
    // agree with the loop below.
    out.push_back(wide ? 0x01 : 0x00);
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        if (wide) out.push_back(static_cast<uint8_t>(c >> 8));
    }
}

void Need(std::span<const uint8_t> data, int64_t position, int64_t count) {
    detail::CheckFits(data.size(), position, count);
}

uint8_t ByteAt(std::span<const uint8_t> data, int64_t position) {
    // The index that follows is unchecked, so Need has to stop a position outside data first.
    Need(data, position, 1);
    return data[static_cast<size_t>(position)];
}

// A token the conversion refuses: adapter error 10, which keeps the token for the loaders.
[[noreturn]] void RaiseUnsupportedToken(int32_t token) {
    const TMessageArg args[] = {TMessageArg(token)};
    constexpr auto code = static_cast<int32_t>(TXlsErr::UnsupportedFormulaToken);
    throw ETokenException(XlsMessages::FormatMessage(code, args, 0), code, token);
}

// An array item of a type the conversion does not know: adapter error 10 with the type.
[[noreturn]] void RaiseUnsupportedArrayItem(int32_t type) {
    XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {type});
}
// For states the caller must rule out, such as a missing sheet list or a wrong generation, as
// opposed to bad formula bytes.
[[noreturn]] void RaiseInternal() { XlsMessages::RaiseError(TXlsErr::InternalError); }

// Operand tokens in their 0x20-0x3F form. The walk folds the class bits before comparing, so 0x24,
// 0x44 and 0x64 all match PtgRef.
constexpr uint8_t PtgArray = 0x20, PtgName = 0x23, PtgRef = 0x24, PtgArea = 0x25, PtgRefErr = 0x2A,
                  PtgAreaErr = 0x2B, PtgRefN = 0x2C, PtgAreaN = 0x2D, PtgNameX = 0x39, PtgRef3d = 0x3A,
                  PtgArea3d = 0x3B, PtgRefErr3d = 0x3C, PtgAreaErr3d = 0x3D;

} // namespace

// ---------------------------------------------------------------------------------------------
// Extern-sheet entries

int32_t TExternSheetLocalEntry::AddToReferences(int32_t sheetCount, TReferences& references) const {
    return references.AddLocalSheetRef(sheetCount, FFirstSheet, FLastSheet);
}

bool TExternSheetExternEntry::MatchesExtern(std::u16string_view book, std::u16string_view firstSheet,
                                            std::u16string_view lastSheet) const {
    // Only ASCII letters are matched without regard to case; other characters have to be equal.
    return AsciiEqualsIgnoreCase(FBook, book) && AsciiEqualsIgnoreCase(FFirstSheet, firstSheet) &&
           AsciiEqualsIgnoreCase(FLastSheet, lastSheet);
}

int32_t TExternSheetExternEntry::AddToReferences(int32_t sheetCount, TReferences& references) const {
    // Another book: a SUPBOOK naming it and its sheets, and one EXTERNSHEET entry through it. The
    // book text becomes an encoded path (0x01 first) unless it already is one.
    std::u16string path = FBook;
    // The empty test comes first because path[0] is read next; an empty text gets the 0x01 as
    // well.
    if (path.empty() || path[0] > 0x08) path.insert(path.begin(), char16_t(0x01));
    std::vector<std::u16string> sheets{FFirstSheet};
    // One name is stored when first and last sheet agree, which makes the last sheet index below 0
    // instead of 1.
    if (!AsciiEqualsIgnoreCase(FLastSheet, FFirstSheet)) sheets.push_back(FLastSheet);
    std::vector<uint8_t> data;
    AppendUInt16LE(data, static_cast<uint32_t>(sheets.size()));
    AppendBiff8String(data, path, true);
    for (const auto& s : sheets) AppendBiff8String(data, s, true);
    // Taken before the SUPBOOK is added, so the count is the index the new one will get.
    const int32_t supBook = references.SupBookCount();
    references.AddSupBook(MakeRecord<TSupBookRecord>(TSupBookRecord::RecordId, std::move(data)));
    std::vector<uint8_t> entry;
    // One entry: SUPBOOK index, first sheet, last sheet. With two sheet names and supBook 3 the
    // words are 1, 3, 0, 1; the sheet numbers count within the names stored above.
    AppendUInt16LE(entry, 1);
    AppendUInt16LE(entry, static_cast<uint32_t>(supBook));
    AppendUInt16LE(entry, 0);
    AppendUInt16LE(entry, static_cast<uint32_t>(sheets.size() - 1));
    TxBaseRecord externSheet(0x0017, std::move(entry));
    references.AddExternSheet(externSheet);
    return references.ExternRefCount() - 1;
}

int32_t TExternSheetList::AddLocal(int32_t firstSheet, int32_t lastSheet) {
    // Equal sheet pairs share one entry. The returned index is written into tokens, so entries
    // must keep their places: new ones go to the end.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->MatchesLocal(firstSheet, lastSheet)) return static_cast<int32_t>(i);
    FItems.push_back(std::make_unique<TExternSheetLocalEntry>(firstSheet, lastSheet));
    return Count() - 1;
}

int32_t TExternSheetList::AddExtern(std::u16string_view book, std::u16string_view firstSheet,
                                    std::u16string_view lastSheet) {
    // As in AddLocal, a match gives back the existing index, so repeated references to one sheet
    // do not lengthen the list.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->MatchesExtern(book, firstSheet, lastSheet)) return static_cast<int32_t>(i);
    FItems.push_back(std::make_unique<TExternSheetExternEntry>(std::u16string(book), std::u16string(firstSheet),
                                                               std::u16string(lastSheet)));
    return Count() - 1;
}

bool TExternSheetInFileList::IsSelfRef(int32_t index) const {
    if (index < 0 || index >= Count()) return false;
    const std::u16string& s = FItems[static_cast<size_t>(index)];
    // The whole entry must be this one control character; with any text behind it, it is not a
    // self reference.
    return s.size() == 1 && (s[0] == 0x0002 || s[0] == 0x0000);
}

bool TExternSheetInFileList::IsAddIn(int32_t index) const {
    if (index < 0 || index >= Count()) return false;
    const std::u16string& s = FItems[static_cast<size_t>(index)];
    // An add-in entry is 0x01 followed directly by a colon, so it needs at least two characters.
    return s.size() > 1 && s[0] == 0x0001 && s[1] == u':';
}

std::u16string TExternSheetInFileList::GetSheetText(int32_t index) const {
    if (index < 0 || index >= Count()) return {};
    const std::u16string& s = FItems[static_cast<size_t>(index)];
    if (s.empty()) return {};
    // A first character up to 0x09 is a marker and is cut off: 0x03 followed by "Sheet2" gives
    // "Sheet2". Other entries come back whole.
    if (s[0] > 0x0009) return s;
    return s.substr(1);
}

std::u16string TExternSheetInFileList::GetBookName(int32_t index) const {
    // An entry of one character can hold only a marker, so it has no book name, just like an index
    // out of range.
    if (index < 0 || index >= Count() || FItems[static_cast<size_t>(index)].size() <= 1) return {};
    // For 0x01 followed by "C:\DATA\SALES.XLS" the marker goes first, then the folders up to the
    // last backslash, then the extension from the last dot, leaving "SALES".
    std::u16string text = GetSheetText(index);
    // Folders end at a backslash, a slash or one of the control characters of encoded paths.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\\' || text[i] == u'/' || text[i] < 0x20) start = i + 1;
    text.erase(0, start);
    const size_t dot = text.rfind(u'.');
    if (dot != std::u16string::npos) text.erase(dot);
    return text;
}

// ---------------------------------------------------------------------------------------------
// The token walk

struct TBiff5FormulaConverter::TWalk {
    // The whole input, reaching past the tokens; token reads are checked against End, so that a
    // token cut short cannot borrow bytes of the extra data.
    std::span<const uint8_t> Data;
    int32_t End = 0;
    bool Is3D = false;
    int32_t Generation = 5;
    int32_t CodePage = 1252;
    // True when string tokens hold code page bytes behind a one-byte count; otherwise they are
    // already BIFF8 strings and are kept as they are.
    bool ByteStrings = true;
    const TExternSheetInFileList* InFile = nullptr;
    TExternSheetList* Externs = nullptr;
    std::vector<uint8_t>& Out;
    // The data behind the tokens, already copied from the input, so it can change size while Data
    // stays untouched.
    std::vector<uint8_t>& Extra;
    // Where the next array constant starts in Extra. Array tokens carry no position of their own,
    // so their constants are taken in token order.
    int32_t ArrayOffset = 0;
    int32_t Start = 0;   // start of the pending unchanged range
    int32_t Context = -1; // in-file EXTERNSHEET entry of a BIFF2-4 sheet bracket

    TWalk(std::vector<uint8_t>& out, std::vector<uint8_t>& extra) : Out(out), Extra(extra) {}

    bool Biff2() const { return Generation == 2; }

    void Flush(int32_t p) {
        // Copies the pending range up to p. Callers that then skip or replace input bytes must
        // move Start past them, or the next flush copies them too.
        if (p > Start) Out.insert(Out.end(), Data.begin() + Start, Data.begin() + p);
        Start = p;
    }

    // Moves the read position over n unchanged bytes of a token that starts at p.
    int32_t Keep(int32_t p, int32_t n) {
        Need(Data.first(static_cast<size_t>(End)), p, n);
        return p + n;
    }

    // A token of n bytes at p whose one-byte field is widened by a zero byte behind it.
    int32_t Widen(int32_t p, int32_t n) {
        Need(Data.first(static_cast<size_t>(End)), p, n);
        // The old field is the low byte of a little-endian word, so the zero goes right behind it:
        // 21 0F becomes 21 0F 00.
        Flush(p + n);
        Out.push_back(0);
        return p + n;
    }

    // Drops a token of n bytes at p.
    int32_t Drop(int32_t p, int32_t n) {
        Need(Data.first(static_cast<size_t>(End)), p, n);
        // Writes what was pending before the token; moving Start first would lose those bytes.
        Flush(p);
        Start = p + n;
        return p + n;
    }

    // A plain reference needs a sheet either because the caller asks for it or because it stands
    // inside a sheet bracket.
    bool Goes3D() const { return Is3D || Context >= 0; }

    int32_t ExternIndexOf3D() {
        if (!Externs) RaiseInternal();
        // A bracket naming another file gives an external entry. The old file has a single sheet
        // without a name of its own here, so the book name serves as first and last sheet:
        // "C:\SALES.XLS" is paired with "SALES".
        if (InFile && Context >= 0 && !InFile->IsSelfRef(Context)) {
            const std::u16string book = InFile->GetBookName(Context);
            return Externs->AddExtern(InFile->GetSheetText(Context), book, book);
        }
        // Self references, and 3D conversion outside a bracket, point to sheet 0 of this workbook.
        return Externs->AddLocal(0, 0);
    }

    // Row word (bits 0-13 row, 14 column relative, 15 row relative) and column byte to the BIFF8
    // row word and column word. Relative rows of the N tokens are signed 14-bit offsets and keep
    // their sign in the wider field.
    void WriteRow(uint16_t rowWord, bool relativeForm, bool secondRow) {
        uint16_t row = rowWord & 0x3FFF;
        // The last row of the old grid, as the end of an area, becomes the last row of the new
        // one, so whole columns stay whole: 16383 turns into 65535.
        if (secondRow && row == 0x3FFF) row = 0xFFFF;
        else if (relativeForm && (rowWord & 0x8000) && (row & 0x2000)) row |= 0xC000;
        // A relative row word 0xBFFE has row bits 0x3FFE, which is -2 in 14 bits, and is written
        // as 0xFFFE, still -2 in 16 bits.
        AppendUInt16LE(Out, row);
    }

    void WriteRef(int32_t q, bool relativeForm) {
        const uint16_t r = BitOps::GetWord(Data, q);
        const uint8_t c = ByteAt(Data, q + 2);
        WriteRow(r, relativeForm, false);
        // The two relative flags move from the row word to the column word: row word 0xC005 with
        // column 3 becomes 0x0005 and 0xC003. Three bytes turn into four.
        AppendUInt16LE(Out, static_cast<uint32_t>(c | (r & 0xC000)));
    }

    void WriteArea(int32_t q, bool relativeForm) {
        const uint16_t r1 = BitOps::GetWord(Data, q), r2 = BitOps::GetWord(Data, q + 2);
        const uint8_t c1 = ByteAt(Data, q + 4), c2 = ByteAt(Data, q + 5);
        // BIFF8 wants both rows and then both columns. Each column takes the flags of its own row
        // word, so the corners can differ in being relative.
        WriteRow(r1, relativeForm, false);
        WriteRow(r2, relativeForm, true);
        AppendUInt16LE(Out, static_cast<uint32_t>(c1 | (r1 & 0xC000)));
        AppendUInt16LE(Out, static_cast<uint32_t>(c2 | (r2 & 0xC000)));
    }

    // Converts the array constant at ArrayOffset of the extra data in place.
    void ConvertArrayConstant() {
        const int32_t begin = ArrayOffset;
        int32_t q = begin;
        // A column byte of 0 stands for 256. BIFF8 stores both counts less one, so 2 columns and 3
        // rows are written as 1 and 2, with six items to follow.
        const int32_t columns = ByteAt(Extra, q) == 0 ? 256 : ByteAt(Extra, q);
        const int32_t rows = BitOps::GetWord(Extra, q + 1);
        q += 3;
        std::vector<uint8_t> converted;
        converted.push_back(static_cast<uint8_t>(columns - 1));
        AppendUInt16LE(converted, static_cast<uint32_t>(rows - 1) & 0xFFFF);
        const int64_t count = int64_t(rows) * columns;
        // Every item uses up bytes of Extra and is checked, so a size larger than the data ends in
        // an error and not in an endless loop.
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t type = ByteAt(Extra, q);
            switch (type) {
            case 0: case 1: case 4: case 16:
                // These items take 9 bytes with their type byte and are laid out alike in BIFF8.
                Need(Extra, q, 9);
                converted.insert(converted.end(), Extra.begin() + q, Extra.begin() + q + 9);
                q += 9;
                break;
            case 2: {
                // The one-byte count covers code page bytes, while the new two-byte count covers
                // characters. 02 02 41 42 for "AB" becomes 02 02 00 00 41 42.
                const int32_t n = ByteAt(Extra, q + 1);
                Need(Extra, q + 2, n);
                const std::u16string text =
                    TCodePages::Decode(CodePage, std::span<const uint8_t>(Extra).subspan(static_cast<size_t>(q + 2),
                                                                                         static_cast<size_t>(n)));
                converted.push_back(2);
                AppendBiff8String(converted, text, true);
                q += 2 + n;
                break;
            }
            default:
                RaiseUnsupportedArrayItem(type);
            }
        }
        // Replaced only after the last item, because q counts in the old bytes. ArrayOffset is
        // then set behind the new bytes, where the constant of the next array token begins.
        Extra.erase(Extra.begin() + begin, Extra.begin() + q);
        Extra.insert(Extra.begin() + begin, converted.begin(), converted.end());
        ArrayOffset = begin + static_cast<int32_t>(converted.size());
    }

    // An operand whose size changes: the token byte is already the last byte of the output.
    int32_t ConvertOperand(int32_t p, uint8_t token) {
        // Splits the class from the token, so that a changed token keeps its class: 0x44 has class
        // 0x40 and base 0x24, and as a 3D reference it becomes 0x5A.
        const uint8_t cls = token & 0x60;
        const uint8_t base = static_cast<uint8_t>((token & 0x1F) | 0x20);
        // An index and not a pointer, since appending to Out may move its bytes before setId is
        // called.
        const size_t tokenAt = Out.size() - 1;
        auto setId = [&](uint8_t newBase) { Out[tokenAt] = static_cast<uint8_t>((newBase & 0x1F) | cls); };
        const int32_t q = p + 1;
        std::span<const uint8_t> data = Data.first(static_cast<size_t>(End));
        int32_t size = 0;
        switch (base) {
        case PtgArray:
            if (Biff2()) size = 6;
            else if (Generation >= 3 && Generation <= 5) size = 7;
            else RaiseInternal();
            // The operand bytes themselves are not carried over; they are only checked for being
            // there, and seven zero bytes take their place.
            Need(data, q, size);
            ConvertArrayConstant();
            AppendZeros(Out, 7);
            break;
        case PtgName: {
            if (Biff2()) size = 7;
            else if (Generation == 3 || Generation == 4) size = 10;
            else if (Generation == 5) size = 14;
            else RaiseInternal();
            Need(data, q, size);
            const uint16_t name = BitOps::GetWord(data, q);
            // Outside a bracket the name belongs to this file and only its index is kept, followed
            // by two zero bytes.
            if (Context < 0) {
                AppendUInt16LE(Out, name);
                AppendZeros(Out, 2);
            } else if (!InFile || !Externs || InFile->IsAddIn(Context) || !InFile->IsSelfRef(Context)) {
                // A name of another file or an add-in cannot be looked up here, so the operand
                // becomes a reference error of the same class.
                setId(PtgRefErr);
                AppendZeros(Out, 4);
            } else {
                // A bracket around this very file: the name becomes a name reached through sheet
                // entry 0-0, so the operand is an index, the name and two zero bytes.
                setId(PtgNameX);
                AppendUInt16LE(Out, static_cast<uint32_t>(Externs->AddLocal(0, 0)));
                AppendUInt16LE(Out, name);
                AppendZeros(Out, 2);
            }
            break;
        }
        case PtgRef:
        case PtgRefN:
            size = 3;
            Need(data, q, size);
            if (Goes3D()) {
                setId(PtgRef3d);
                // The sheet index comes before the row and column words in the 3D form, so it has
                // to be appended before WriteRef.
                AppendUInt16LE(Out, static_cast<uint32_t>(ExternIndexOf3D()));
            }
            WriteRef(q, base == PtgRefN);
            break;
        case PtgArea:
        case PtgAreaN:
            size = 6;
            Need(data, q, size);
            if (Goes3D()) {
                setId(PtgArea3d);
                AppendUInt16LE(Out, static_cast<uint32_t>(ExternIndexOf3D()));
            }
            WriteArea(q, base == PtgAreaN);
            break;
        case PtgRefErr:
        case PtgAreaErr: {
            const bool area = base == PtgAreaErr;
            size = area ? 6 : 3;
            Need(data, q, size);
            if (Goes3D()) {
                setId(area ? PtgAreaErr3d : PtgRefErr3d);
                // An error reference points at no sheet, so 0xFFFF is written and the sheet list
                // gets no entry.
                AppendUInt16LE(Out, 0xFFFF);
            }
            AppendZeros(Out, area ? 8 : 4);
            break;
        }
        case PtgNameX:
            size = 24;
            Need(data, q, size);
            AppendUInt16LE(Out, 0);
            // Of the 24 operand bytes only the name index at offset 10 is carried over; the new
            // operand has 6 bytes.
            AppendUInt16LE(Out, BitOps::GetWord(data, q + 10));
            AppendZeros(Out, 2);
            break;
        case PtgRef3d:
        case PtgArea3d:
        case PtgRefErr3d:
        case PtgAreaErr3d: {
            const bool area = base == PtgArea3d || base == PtgAreaErr3d;
            // The sheet part takes 14 bytes ahead of the cell or area, which makes 17 or 20 in
            // all.
            size = 14 + (area ? 6 : 3);
            Need(data, q, size);
            const int16_t index = static_cast<int16_t>(BitOps::GetWord(data, q));
            if (index < 0) {
                if (!Externs) RaiseInternal();
                // A negative index means this workbook, with the first and last sheet at offsets
                // 10 and 12. Values of 2 and 4 give the local entry for sheets 2 to 4.
                const int32_t first = BitOps::GetWord(data, q + 10), last = BitOps::GetWord(data, q + 12);
                AppendUInt16LE(Out, static_cast<uint32_t>(Externs->AddLocal(first, last)));
            } else {
                // Another workbook: the reference cannot be followed.
                AppendUInt16LE(Out, 0);
                setId(area ? PtgAreaErr3d : PtgRefErr3d);
            }
            // The coordinates are written even when the token has become an error, since the error
            // form has the same length and the next token must start in the right place.
            if (area) WriteArea(q + 14, false);
            else WriteRef(q + 14, false);
            break;
        }
        default:
            RaiseUnsupportedToken(token);
        }
        // The old operand has been replaced, so the pending range starts behind it.
        Start = q + size;
        return q + size;
    }

    void Run(int32_t p) {
        Start = p;
        const std::span<const uint8_t> data = Data.first(static_cast<size_t>(End));
        while (p < End) {
            const uint8_t t = data[static_cast<size_t>(p)];
            // Operators and other one-byte tokens are the same in BIFF8, so they simply stay in
            // the pending range.
            if (t >= 0x03 && t <= 0x16) {
                ++p;
                continue;
            }
            switch (t) {
            case 0x1C: case 0x1D:
                p = Keep(p, 2);
                continue;
            case 0x1E:
                p = Keep(p, 3);
                continue;
            case 0x1F:
                p = Keep(p, 9);
                continue;
            case 0x01: case 0x02:
                // BIFF2 has a one-byte column at the end of these tokens, behind the row word;
                // later generations already use a word.
                p = Biff2() ? Widen(p, 4) : Keep(p, 5);
                continue;
            case 0x17:
                if (ByteStrings) {
                    // Only the token byte is copied; count and text are written anew. 17 02 41 42
                    // becomes 17 02 00 41 42, with the option byte in between.
                    Flush(p + 1);
                    const int32_t n = ByteAt(data, p + 1);
                    Need(data, p + 2, n);
                    const std::u16string text = TCodePages::Decode(
                        CodePage, data.subspan(static_cast<size_t>(p + 2), static_cast<size_t>(n)));
                    AppendBiff8String(Out, text, false);
                    p += 2 + n;
                    Start = p;
                } else {
                    const int64_t size = GetBiffStringSize(false, data, p + 1);
                    // The size found from p + 1 covers the count and the text; the added 1 is the
                    // token byte.
                    p = Keep(p, static_cast<int32_t>(1 + size));
                }
                continue;
            case 0x19: {
                const uint8_t o = ByteAt(data, p + 1);
                const int32_t size = Biff2() ? 3 : 4;
                // Bits 0x02, 0x04 and 0x08 mark jumps, whose distances count bytes of the old
                // layout and would be wrong once tokens change size. Bit 0x40 is dropped for BIFF2
                // and BIFF3 only.
                bool drop = (o & (0x02 | 0x04 | 0x08)) != 0 || (Generation <= 3 && (o & 0x40) != 0);
                if (drop) {
                    int32_t table = 0;
                    if (o & 0x04) {
                        const int32_t count = Biff2() ? ByteAt(data, p + 2) : BitOps::GetWord(data, p + 2);
                        // The jump table has one entry more than the count. With a count of 3 it
                        // takes 4 bytes in BIFF2 and 8 later, so 7 or 12 bytes are dropped in all.
                        table = Biff2() ? count + 1 : (count + 1) * 2;
                    }
                    p = Drop(p, size + table);
                } else {
                    p = Biff2() ? Widen(p, 3) : Keep(p, 4);
                }
                continue;
            }
            case 0x1A: {
                const int32_t size = Biff2() ? 8 : 11;
                Need(data, p, size);
                // The bracket counts EXTERNSHEET entries from 1 and the list from 0, so 3 gives
                // Context 2; a 0 gives -1, the same as no bracket.
                Context = data[static_cast<size_t>(p + (Biff2() ? 5 : 7))] - 1;
                p = Drop(p, size);
                continue;
            }
            case 0x1B:
                p = Drop(p, Biff2() ? 4 : 5);
                // References behind the closing token belong to the formula's own file again.
                Context = -1;
                continue;
            default:
                break;
            }
            // Folds the three operand classes onto 0x20-0x3F. Anything below 0x20 or from 0x80 up
            // gives 0, which no case below takes, and is refused.
            const uint8_t base = t >= 0x20 && t < 0x80 ? static_cast<uint8_t>((t & 0x1F) | 0x20) : 0;
            switch (base) {
            case 0x21:
                // BIFF2 and BIFF3 store the function number in one byte, BIFF4 and BIFF5 in two as
                // BIFF8 does.
                if (Generation == 2 || Generation == 3) p = Widen(p, 2);
                else if (Generation == 4 || Generation == 5) p = Keep(p, 3);
                else RaiseInternal();
                continue;
            case 0x22:
                // The argument count comes before the function number, so the zero byte behind the
                // token widens the number and leaves the count alone.
                if (Generation == 2 || Generation == 3) p = Widen(p, 3);
                else if (Generation == 4 || Generation == 5) p = Keep(p, 4);
                else RaiseInternal();
                continue;
            case 0x26: case 0x27: case 0x28:
                // Only the token's own bytes go. The tokens of the expression it announces follow
                // in the stream and are converted in their turn.
                p = Drop(p, Biff2() ? 5 : 7);
                continue;
            case 0x29: case 0x2E: case 0x2F:
                p = Drop(p, Biff2() ? 2 : 3);
                continue;
            case PtgArray: case PtgName: case PtgRef: case PtgArea: case PtgRefErr: case PtgAreaErr: case PtgRefN:
            case PtgAreaN: case PtgNameX: case PtgRef3d: case PtgArea3d: case PtgRefErr3d: case PtgAreaErr3d:
                // Puts the token byte at the end of Out, where ConvertOperand expects it for
                // changing the id.
                Flush(p + 1);
                p = ConvertOperand(p, t);
                continue;
            default:
                RaiseUnsupportedToken(t);
            }
        }
        // Writes the run still pending after the last token; a formula without any changed token
        // is copied here in one piece.
        Flush(End);
    }
};

void TBiff5FormulaConverter::ConvertToBiff8(std::span<const uint8_t> data, int32_t start, bool is3D,
                                            int32_t generation, int32_t codePage, bool byteStrings,
                                            const TExternSheetInFileList* inFileSheets,
                                            TExternSheetList* externSheets, int32_t endOffset) {
    FTokens.clear();
    FExtra.clear();
    // Must come before the walk, which takes the first endOffset bytes of data without a check of
    // its own.
    if (start < 0 || endOffset < start || endOffset > static_cast<int64_t>(data.size())) throw ERangeError();
    if (generation < 2 || generation > 5) RaiseInternal();
    // Everything behind the tokens counts as extra data, so the caller has to pass a body that
    // ends with this formula.
    FExtra.assign(data.begin() + endOffset, data.end());
    FTokens.reserve(static_cast<size_t>(endOffset - start) + 16);
    TWalk walk(FTokens, FExtra);
    walk.Data = data;
    walk.End = endOffset;
    walk.Is3D = is3D;
    walk.Generation = generation;
    walk.CodePage = codePage;
    walk.ByteStrings = byteStrings;
    walk.InFile = inFileSheets;
    walk.Externs = externSheets;
    walk.Run(start);
}

void TBiff5FormulaConverter::CopyResultTo(std::span<uint8_t> destination, int32_t offset) const {
    if (offset < 0 || static_cast<int64_t>(offset) + ResultSize() != static_cast<int64_t>(destination.size()))
        RaiseInternal(); // the result must fill the destination exactly
    // The extra data follows the last token directly, the order in which the walk found them in
    // the input.
    std::copy(FTokens.begin(), FTokens.end(), destination.begin() + offset);
    std::copy(FExtra.begin(), FExtra.end(), destination.begin() + offset + static_cast<int32_t>(FTokens.size()));
}

void ConvertFormulaField(std::span<const uint8_t> body, int32_t tokenLength, int32_t tokenOffset,
                         std::vector<uint8_t> prefix, int32_t newLengthOffset, bool is3D, int32_t generation,
                         int32_t codePage, bool byteStrings, const TExternSheetInFileList* inFileSheets,
                         TExternSheetList* externSheets, std::vector<uint8_t>& newBody) {
    // Added in 64 bits, so that a large offset and length cannot overflow and slip past the test.
    if (tokenOffset < 0 || tokenLength < 0 || static_cast<int64_t>(tokenOffset) + tokenLength > static_cast<int64_t>(body.size()))
        throw ERangeError();
    TBiff5FormulaConverter converter;
    converter.ConvertToBiff8(body, tokenOffset, is3D, generation, codePage, byteStrings, inFileSheets, externSheets,
                             tokenOffset + tokenLength);
    // Read before the move below, which empties prefix.
    const int32_t prefixSize = static_cast<int32_t>(prefix.size());
    newBody = std::move(prefix);
    newBody.resize(static_cast<size_t>(prefixSize + converter.ResultSize()));
    // The length field inside the prefix counts the tokens alone. A prefix of 22 bytes, 10 of
    // tokens and 8 of extra data give a body of 40 bytes and a length of 10.
    BitOps::SetWord(newBody, newLengthOffset, static_cast<uint16_t>(converter.TokenSize()));
    converter.CopyResultTo(newBody, prefixSize);
}


std::optional<std::u16string> TryConvertFormulaField(std::span<const uint8_t> body, int32_t tokenLength,
                                                     int32_t tokenOffset, std::vector<uint8_t> prefix,
                                                     int32_t newLengthOffset, bool is3D, int32_t generation,
                                                     int32_t codePage, bool byteStrings,
                                                     const TExternSheetInFileList* inFileSheets,
                                                     TExternSheetList* externSheets, std::vector<uint8_t>& newBody) {
    // Copied up front, because the conversion below takes prefix by move and a failure still needs
    // its bytes.
    std::vector<uint8_t> unread = prefix;
    int32_t refused = -1;
    std::optional<std::u16string> failure = UnreadableFormula([&] {
        try {
            ConvertFormulaField(body, tokenLength, tokenOffset, std::move(prefix), newLengthOffset, is3D, generation,
                                codePage, byteStrings, inFileSheets, externSheets, newBody);
        } catch (const ETokenException& e) {
            // Only the token is noted here; the exception goes on, so that UnreadableFormula can
            // turn it into the failure text.
            refused = e.Token();
            throw;
        }
    });
    if (failure) {
        // The two-byte length field has to lie inside the prefix, since nothing but the prefix is
        // left of the body at this point.
        if (newLengthOffset < 0 || static_cast<size_t>(newLengthOffset) + 2 > unread.size()) RaiseInternal();
        // Every token below 0x80 the conversion refuses is one the decoder refuses too; above, the
        // decoder ignores bit 7 and could read it, so 0x00, which no generation knows, stands in.
        // Bytes that run past the record (no token refused) stand as a token length past the
        // record's end, which the decoder reports as such.
        BitOps::SetWord(unread, newLengthOffset, 1);
        if (refused >= 0) unread.push_back(static_cast<uint8_t>(refused < 0x80 ? refused : 0x00));
        // After a refused 0x18 the body is the prefix, a token length of 1 and the byte 0x18; the
        // original tokens are not carried over.
        newBody = std::move(unread);
    }
    return failure;
}

void ReportUnreadableName(const TRecoveryOptions& recovery, std::u16string_view name, int32_t sheet,
                          const std::u16string& failure) {
    TUndecodableFormulaPlace place;
    place.Sheet = sheet;
    // A built-in name is stored as a code in its first character, so its readable text is looked
    // up for the message.
    const std::u16string text = IsBuiltInName(name) ? BuiltInNameText(name[0]) : std::u16string(name);
    place.Where = u"The defined name \"" + text + u"\"";
    // Built from Where, which therefore has to be set first.
    place.Kept = place.Where + u" keeps its place without its formula.";
    ReportUndecodableFormula(recovery, place, failure);
}

} // namespace tabulo
