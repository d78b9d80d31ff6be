#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Formulas/AttributeTokens.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTable.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/OperatorTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Formulas/TokenListBuilder.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"

namespace tabulo {

bool TExternSheetSource::IsLocalSheetRef(int32_t externSheet) const {
    const int32_t count = ExternSheetCount();
    if (externSheet < 0 || externSheet >= count)
        XlsMessages::RaiseError(TXlsErr::PropertyIndexOutOfRange,
                                {externSheet, u"Sheet Reference", int32_t(0), count - 1});
    return IsLocalSheet(externSheet);
}

namespace {

constexpr int32_t SubtotalFunctionId = 344;
constexpr int32_t AggregateFunctionId = 515;
constexpr int32_t FutureFunctionId = 255;

// Bounds-checked little-endian reads over the record data; anything past the end is the range
// error, never a read outside the buffer.
class TFormulaBytes {
public:
    explicit TFormulaBytes(std::span<const uint8_t> data) : FData(data) {}

    void Need(int64_t position, int64_t count) const {
        if (position < 0 || count < 0 || position > static_cast<int64_t>(FData.size()) - count) throw ERangeError();
    }
    uint8_t Byte(int64_t p) const {
        Need(p, 1);
        return FData[static_cast<size_t>(p)];
    }
    int32_t Word(int64_t p) const {
        Need(p, 2);
        return FData[static_cast<size_t>(p)] | FData[static_cast<size_t>(p) + 1] << 8;
    }
    double Double(int64_t p) const {
        Need(p, 8);
        double d;
        std::memcpy(&d, FData.data() + p, 8);
        return d;
    }
    // A BIFF8 string at p; size is the bytes it used, all of which must lie in the data.
    std::u16string String(bool count16, int64_t p, int64_t& size) const {
        Need(p, count16 ? 3 : 2);
        size = GetBiffStringSize(count16, FData, p);
        Need(p, size);
        std::u16string text;
        ReadBiffString(count16, FData, p, std::nullopt, text, size);
        return text;
    }
    std::span<const uint8_t> Data() const { return FData; }

private:
    std::span<const uint8_t> FData;
};

struct TRefField {
    int32_t Row;
    int32_t Col;
    bool RowAbs;
    bool ColAbs;
};

// Row word and column word; bit 15 of the column word marks a relative row, bit 14 a relative
// column. Absolute decoding keeps the numbers as positions (the last binary row and column become
// the model's); relative decoding reads relative parts as signed offsets.
TRefField DecodeRefField(int32_t rowWord, int32_t colWord, bool relative) {
    TRefField f;
    f.RowAbs = (colWord & 0x8000) == 0;
    f.ColAbs = (colWord & 0x4000) == 0;
    const int32_t colByte = colWord & 0xFF;
    if (relative && !f.RowAbs) f.Row = static_cast<int16_t>(static_cast<uint16_t>(rowWord));
    else f.Row = ExpandBiff8Row(rowWord);
    if (relative && !f.ColAbs) f.Col = static_cast<int8_t>(static_cast<uint8_t>(colByte));
    else f.Col = ExpandBiff8Col(colByte);
    return f;
}

class TDecoder {
public:
    TDecoder(const TFormulaNameSource* names, TFunctionCache& cache, const TExternSheetSource* references,
             bool relativeMode, bool tableObjectMode, std::span<const uint8_t> data, TFormulaHome home,
             int32_t row = -1, int32_t column = -1)
        : FNames(names), FCache(cache), FReferences(references), FRelativeMode(relativeMode),
          FTableObjectMode(tableObjectMode), FHome(home), FRow(row), FColumn(column), FBytes(data) {}

    bool ContainsAggregate = false;
    bool ContainsSubtotal = false;
    // The ptg byte the decoder stopped at when Run gave false.
    int32_t FailedToken = 0;

    // False for a token kind or function the decoder does not know, a function called with a
    // number of arguments it does not take, or a token whose operands were never pushed (the
    // caller reports it): every formula that decodes can be read back as text.
    bool Run(int32_t cce, int32_t start) {
        const int64_t end = int64_t(start) + cce;
        FBytes.Need(start, 0);
        if (end > static_cast<int64_t>(FBytes.Data().size()))
            throw ERangeError(std::u16string(FormulaPastItsRecord));
        if (cce == 0 && (FHome == TFormulaHome::Cell || FHome == TFormulaHome::CellPart)) throw ERangeError(std::u16string(FormulaWithoutTokens));
        // A pointer to a formula held elsewhere is a whole formula of 5 bytes or none.
        FLonePointerAt = cce == 5 ? start : -1;
        int64_t p = start;
        FStart = start;
        int64_t x = end;
        int32_t last = 0;
        while (p < end) {
            FOffsets.Add(Position(p), FBuilder.Count());
            last = FBytes.Byte(p);
            if (last & 0x80) TellReservedBit(last, p - start);
            if (!DecodeToken(last, TokenIdBaseClass(last), p, x)) {
                FailedToken = last;
                return false;
            }
            ++p;
        }
        // The stored formula of a cell or a name that leaves other than one operand is no formula:
        // a text written of it would show one of the operands (a call without its name, "1(1)")
        // and lose the others.
        if (cce > 0 && FDepth != 1 && FHome != TFormulaHome::Elsewhere) {
            FailedToken = last;
            return false;
        }
        FOffsets.Add(Position(end), FBuilder.Count());
        FixJumps();
        return true;
    }

    std::unique_ptr<TParsedTokenList> Result() { return FBuilder.ToParsedTokenList(); }

private:
    const TFormulaNameSource* FNames;
    TFunctionCache& FCache;
    const TExternSheetSource* FReferences;
    bool FRelativeMode;
    bool FTableObjectMode;
    TFormulaHome FHome;
    // The cell of the formula, for what a report says; -1 for a formula of no cell.
    int32_t FRow;
    int32_t FColumn;
    // Where a ptgExp or ptgTbl would be the formula's only token; -1 when it cannot be.
    int64_t FLonePointerAt = -1;
    TFormulaBytes FBytes;
    TParsedTokenListBuilder FBuilder;
    TTokenOffset FOffsets;
    // Operands on the evaluation stack after the tokens built so far, as the text output counts
    // them: a token that takes more than there are is no formula.
    int32_t FDepth = 0;
    // Of the top 64 operands (bit 0 the top), those that are certainly no reference (a constant,
    // an operator's or a value function's result), which a range operator cannot take. Operands
    // deeper down come back as ones that may be.
    uint64_t FNoReference = 0;
    // The EXTERNSHEET table's size: -2 until the first 3D reference asks, -1 when not known.
    int32_t FExternSheetCount = -2;
    bool FPastTableTold = false;
    bool FPastNamesTold = false;
    bool FUnknownFunctionTold = false;
    bool FReservedBitTold = false;
    bool FRelativeInCellTold = false;
    bool FOddAttributeTold = false;
    bool FRelativeFlagsTold = false;
    // Where the tokens start, for the places a report gives.
    int64_t FStart = 0;

    static int32_t Position(int64_t p) {
        if (p > INT32_MAX) throw ERangeError();
        return static_cast<int32_t>(p);
    }

    void Add(TParsedTokenPtr token) { FBuilder.Add(std::move(token)); }
    template <typename T, typename... A>
    void AddNew(A&&... args) {
        Add(TParsedTokenPtr(std::make_unique<T>(std::forward<A>(args)...).release()));
    }

    void Push(bool noReference) {
        ++FDepth;
        FNoReference = FNoReference << 1 | uint64_t(noReference);
    }
    bool TopIsNoReference(int32_t below) const { return below < 64 && (FNoReference >> below & 1) != 0; }

    // Takes `pops` operands off the stack and leaves one result; false when they are not there.
    bool Operands(int32_t pops, bool resultNoReference) {
        if (FDepth < pops) return false;
        FDepth -= pops;
        FNoReference = pops < 64 ? FNoReference >> pops : 0;
        Push(resultNoReference);
        return true;
    }

    // What a token kind does to the operand stack. Binary operators take two operands and leave
    // one; the unary ones and parentheses work on the one before them; function tokens and the
    // sum attribute count theirs themselves; the other attributes and the memory tokens leave the
    // stack as it is (a memory token's sub-expression pushes its own result); every other token
    // pushes one operand. The operands a range operator joins must be references: constants and
    // the results of arithmetic, comparison and text operators never are, whatever else may be
    // (names, sub-expressions, unary plus, which keeps what it is given).
    enum TStackEffect : uint8_t { PushOperand, PushNoReference, Binary, RangeBinary, Unary, Keep, None };
    static constexpr std::array<TStackEffect, 64> StackEffects = [] {
        std::array<TStackEffect, 64> t{};
        for (auto& e : t) e = PushOperand;
        for (int k = 0x03; k <= 0x0E; ++k) t[size_t(k)] = Binary;
        for (int k = 0x0F; k <= 0x11; ++k) t[size_t(k)] = RangeBinary;
        t[0x12] = Keep;
        t[0x13] = t[0x14] = Unary;
        t[0x15] = Keep;
        for (int k : {0x16, 0x17, 0x1C, 0x1D, 0x1E, 0x1F, 0x20}) t[size_t(k)] = PushNoReference;
        for (int k : {0x19, 0x21, 0x22, 0x26, 0x27, 0x28, 0x29, 0x2E, 0x2F}) t[size_t(k)] = None;
        return t;
    }();

    // False when the token finds too few operands, or a range operator an operand that is no
    // reference (its text, such as "A1,2", would be no formula).
    bool ApplyStackEffect(int32_t kind) {
        switch (StackEffects[size_t(kind & 0x3F)]) {
        case PushOperand: Push(false); return true;
        case PushNoReference: Push(true); return true;
        case Binary: return Operands(2, true);
        case RangeBinary:
            if (FDepth < 2 || TopIsNoReference(0) || TopIsNoReference(1)) return false;
            return Operands(2, false);
        case Unary: return Operands(1, true);
        case Keep: return FDepth >= 1;
        case None: return true;
        }
        return false;
    }

    // p is on the ptg byte and is left on the token's last byte.
    bool DecodeToken(int32_t id, int32_t kind, int64_t& p, int64_t& x) {
        if (!ApplyStackEffect(kind)) return false;
        switch (kind) {
        case 0x01:
            if (p != FLonePointerAt || FHome != TFormulaHome::Cell) return false;
            AddNew<TExp_Token>(FBytes.Word(p + 1), FBytes.Word(p + 3));
            p += 4;
            return true;
        case 0x02: {
            // An object's picture formula names its embedded data with a lone ptgTbl.
            if (p != FLonePointerAt || (FHome != TFormulaHome::Cell && !FTableObjectMode)) return false;
            const int32_t row = FBytes.Word(p + 1), col = FBytes.Word(p + 3);
            if (FTableObjectMode) AddNew<TTableObjToken>(row, col);
            else AddNew<TTableToken>(row, col);
            p += 4;
            return true;
        }
        case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B:
        case 0x0C: case 0x0D: case 0x0E: case 0x12: case 0x13: case 0x14:
            Add(OperatorTokenForPtg(kind));
            return true;
        case 0x0F:
            Add(SharedToken(TISectToken::Instance()));
            return true;
        case 0x10:
            Add(SharedToken(TUnionToken::Instance()));
            return true;
        case 0x11:
            Add(SharedToken(TRangeToken::Instance()));
            return true;
        case 0x15:
            Add(SharedToken(TParenToken::Instance()));
            return true;
        case 0x16:
            Add(SharedToken(TMissingArgDataToken::Instance()));
            return true;
        case 0x17: {
            int64_t size = 0;
            std::u16string text = FBytes.String(false, p + 1, size);
            AddNew<TStrDataToken>(std::move(text));
            p += size;
            return true;
        }
        case 0x19:
            return DecodeAttr(p);
        case 0x1C: {
            // An error code no error has would read as no text at all.
            const int32_t code = FBytes.Byte(p + 1);
            if (!IsFormulaErrorCode(code)) return false;
            AddNew<TErrDataToken>(code);
            p += 1;
            return true;
        }
        case 0x1D:
            AddNew<TBoolDataToken>(FBytes.Byte(p + 1) == 1);
            p += 1;
            return true;
        case 0x1E:
            AddNew<TIntDataToken>(FBytes.Word(p + 1));
            p += 2;
            return true;
        case 0x1F:
            AddNew<TNumDataToken>(FBytes.Double(p + 1));
            p += 8;
            return true;
        case 0x20:
            FBytes.Need(p + 1, 7);
            DecodeArrayConstant(id, x);
            p += 7;
            return true;
        case 0x21:
            return DecodeFunc(id, p);
        case 0x22:
            return DecodeFuncVar(id, p);
        case 0x23:
            FBytes.Need(p + 1, 4);
            TellNamePastNames(-1, FBytes.Word(p + 1));
            AddNew<TNameToken>(id, FBytes.Word(p + 1));
            p += 4;
            return true;
        case 0x24: case 0x2A: {
            if (kind == 0x24) TellRelativeFlagsInShared(id, FBytes.Word(p + 3));
            const TRefField f = DecodeRefField(FBytes.Word(p + 1), FBytes.Word(p + 3), false);
            AddNew<TRefToken>(id, f.Row, f.Col, f.RowAbs, f.ColAbs);
            p += 4;
            return true;
        }
        case 0x25: case 0x2B: {
            if (kind == 0x25) TellRelativeFlagsInShared(id, FBytes.Word(p + 5) | FBytes.Word(p + 7));
            const TRefField a = DecodeRefField(FBytes.Word(p + 1), FBytes.Word(p + 5), false);
            const TRefField b = DecodeRefField(FBytes.Word(p + 3), FBytes.Word(p + 7), false);
            AddNew<TAreaToken>(id, a.Row, a.Col, a.RowAbs, a.ColAbs, b.Row, b.Col, b.RowAbs, b.ColAbs);
            p += 8;
            return true;
        }
        case 0x26: {
            const int32_t endPos = MemEnd(p, 6);
            AddNew<TMemAreaToken>(id, ReadRanges(x), endPos);
            p += 6;
            return true;
        }
        case 0x27: {
            const int32_t code = FBytes.Byte(p + 1);
            const int32_t endPos = MemEnd(p, 6);
            AddNew<TMemErrToken>(id, code, endPos);
            p += 6;
            return true;
        }
        case 0x28:
            AddNew<TMemNoMemToken>(id, MemEnd(p, 6));
            p += 6;
            return true;
        case 0x29:
            AddNew<TMemFuncToken>(id, MemEnd(p, 2));
            p += 2;
            return true;
        case 0x2C: {
            TellRelativeInCell(id);
            const TRefField f = DecodeRefField(FBytes.Word(p + 1), FBytes.Word(p + 3), true);
            AddNew<TRefNToken>(id, f.Row, f.Col, f.RowAbs, f.ColAbs, GridFormatBiff8);
            p += 4;
            return true;
        }
        case 0x2D: {
            TellRelativeInCell(id);
            const TRefField a = DecodeRefField(FBytes.Word(p + 1), FBytes.Word(p + 5), true);
            const TRefField b = DecodeRefField(FBytes.Word(p + 3), FBytes.Word(p + 7), true);
            AddNew<TAreaNToken>(id, a.Row, a.Col, a.RowAbs, a.ColAbs, b.Row, b.Col, b.RowAbs, b.ColAbs,
                                GridFormatBiff8);
            p += 8;
            return true;
        }
        case 0x2E:
            AddNew<TMemAreaNToken>(id, MemEnd(p, 2));
            p += 2;
            return true;
        case 0x2F:
            AddNew<TMemNoMemNToken>(id, MemEnd(p, 2));
            p += 2;
            return true;
        case 0x39:
            FBytes.Need(p + 1, 6);
            // An external name names its book through the table: past it, there is none to name.
            if (PastTable(FBytes.Word(p + 1))) return false;
            TellNamePastNames(FBytes.Word(p + 1), FBytes.Word(p + 3));
            AddNew<TNameXToken>(id, FBytes.Word(p + 1), FBytes.Word(p + 3));
            p += 6;
            return true;
        case 0x3A: case 0x3C:
            DecodeRef3d(id, kind, p);
            return true;
        case 0x3B: case 0x3D:
            DecodeArea3d(id, kind, p);
            return true;
        default:
            return false;
        }
    }

    bool IsLocal(int32_t externSheet) const { return FReferences && FReferences->IsLocalSheetRef(externSheet); }

    // An EXTERNSHEET index past a known table reaches no sheet: the reference is the error it
    // shows as ("#REF!"), which every reader of the formula can take.
    // What the reference named is lost all the same: a binary load tells it once a formula, with
    // the record being read.
    bool PastTable(int32_t externSheet) {
        if (FExternSheetCount == -2)
            FExternSheetCount = FReferences ? FReferences->ExternSheetCount()
                                            : FNames ? FNames->FormulaExternSheetCount() : -1;
        const bool past = FExternSheetCount >= 0 && externSheet >= FExternSheetCount;
        if (past && !FPastTableTold && TabuloTrace::HasListeners()) {
            FPastTableTold = true;
            if (IRecordPlace* records = TReportPlaceScope::CurrentRecords()) {
                const TMessageArg args[] = {TMessageArg(externSheet), TMessageArg(FExternSheetCount)};
                records->HoldDamagedRecordReport(
                    -1, StringFormatInvariant(u": a 3-D reference of its formula names EXTERNSHEET entry {0}, and "
                                              u"the table holds {1}: the reference reads as #REF!",
                                              args, 1));
            }
        }
        return past;
    }
    // A name token naming no name reads as #NAME?, which every reader of the formula can take;
    // what it named is lost all the same, told once a formula with the record being read. The
    // names a NAME record's formula may name are known only when all are read (the loader looks
    // at those then).
    void TellNamePastNames(int32_t externSheet, int32_t index) {
        if (FPastNamesTold || !FNames || FHome == TFormulaHome::Name || !TabuloTrace::HasListeners()) return;
        std::optional<std::u16string> what = NameTokenPastNames(*FNames, externSheet, index);
        if (!what) return;
        FPastNamesTold = true;
        TellOfRecord(*what);
    }
    // No writer sets bit 7 of a token byte: the decoder reads the token the other bits name, which
    // is a guess at what the byte was.
    void TellReservedBit(int32_t ptg, int64_t offset) {
        if (FReservedBitTold || !TabuloTrace::HasListeners()) return;
        FReservedBitTold = true;
        const TMessageArg args[] = {TMessageArg(ptg), TMessageArg(Position(offset)), TMessageArg(ptg & 0x7F)};
        TellOfRecord(StringFormatInvariant(
            u" has token byte 0x{0:X2} at byte {1} of its tokens, whose bit 7 is reserved: it reads as 0x{2:X2}",
            args, 2));
    }
    // A cell's own formula holds no relative reference tokens (those of shared formulas): the
    // reference is read relative to the cell, which is a guess at what was meant.
    void TellRelativeInCell(int32_t ptg) {
        if (FRelativeInCellTold || FHome != TFormulaHome::Cell || !TabuloTrace::HasListeners()) return;
        FRelativeInCellTold = true;
        const TMessageArg args[] = {TMessageArg(ptg)};
        TellOfRecord(StringFormatInvariant(
            u" holds relative reference token 0x{0:X2}, which only shared formulas hold: it reads relative to the cell",
            args, 0));
    }
    // A shared formula writes a reference relative to its cells as a relative reference token; a
    // plain one with relative flags names the same cell from every cell, which is a guess at what
    // was meant.
    void TellRelativeFlagsInShared(int32_t ptg, int32_t colWords) {
        if (FRelativeFlagsTold || !FRelativeMode || FHome != TFormulaHome::CellPart || (colWords & 0xC000) == 0 ||
            !TabuloTrace::HasListeners())
            return;
        FRelativeFlagsTold = true;
        const TMessageArg args[] = {TMessageArg(ptg)};
        TellOfRecord(StringFormatInvariant(u" holds reference token 0x{0:X2} with relative flags, where a shared "
                                           u"formula holds a relative reference token: it reads as the cell it names",
                                           args, 0));
    }
    // Tells the record being read what its formula lost (the words after "its formula").
    void TellOfRecord(std::u16string_view what) const {
        IRecordPlace* records = TReportPlaceScope::CurrentRecords();
        if (!records) return;
        const bool cell = FRow >= 0 && FColumn >= 0 && (FHome == TFormulaHome::Cell || FHome == TFormulaHome::CellPart);
        const std::u16string whose =
            cell ? (FHome == TFormulaHome::Cell ? u"the formula of cell " : u"the shared or array formula of cell ") +
                       TCellAddress::Create(FRow + 1, FColumn + 1).CellRef()
                 : std::u16string(u"its formula");
        records->HoldDamagedRecordReport(-1, u": " + whose + std::u16string(what));
    }
    // The plain reference error of the token's operand class.
    static int32_t RefErrorId(int32_t id, int32_t errorBase) { return (id & 0x60) | errorBase; }

    void DecodeRef3d(int32_t id, int32_t kind, int64_t& p) {
        const int32_t sheet = FBytes.Word(p + 1);
        const int32_t rowWord = FBytes.Word(p + 3), colWord = FBytes.Word(p + 5);
        if (PastTable(sheet)) {
            const TRefField f = DecodeRefField(rowWord, colWord, false);
            AddNew<TRefToken>(RefErrorId(id, 0x0A), f.Row, f.Col, f.RowAbs, f.ColAbs);
        } else if (IsLocal(sheet)) {
            const TRefField f = DecodeRefField(rowWord, colWord, false);
            AddNew<TRefToken>(id - (kind == 0x3A ? 0x16 : 0x12), f.Row, f.Col, f.RowAbs, f.ColAbs);
        } else if (FRelativeMode) {
            const TRefField f = DecodeRefField(rowWord, colWord, true);
            AddNew<TRef3dNToken>(id, sheet, f.Row, f.Col, f.RowAbs, f.ColAbs, GridFormatBiff8);
        } else {
            const TRefField f = DecodeRefField(rowWord, colWord, false);
            AddNew<TRef3dToken>(id, sheet, f.Row, f.Col, f.RowAbs, f.ColAbs);
        }
        p += 6;
    }

    void DecodeArea3d(int32_t id, int32_t kind, int64_t& p) {
        const int32_t sheet = FBytes.Word(p + 1);
        const int32_t r1 = FBytes.Word(p + 3), r2 = FBytes.Word(p + 5);
        const int32_t c1 = FBytes.Word(p + 7), c2 = FBytes.Word(p + 9);
        if (PastTable(sheet)) {
            const TRefField a = DecodeRefField(r1, c1, false), b = DecodeRefField(r2, c2, false);
            AddNew<TAreaToken>(RefErrorId(id, 0x0B), a.Row, a.Col, a.RowAbs, a.ColAbs, b.Row, b.Col, b.RowAbs,
                               b.ColAbs);
        } else if (IsLocal(sheet)) {
            const TRefField a = DecodeRefField(r1, c1, false), b = DecodeRefField(r2, c2, false);
            AddNew<TAreaToken>(id - (kind == 0x3B ? 0x16 : 0x12), a.Row, a.Col, a.RowAbs, a.ColAbs, b.Row, b.Col,
                               b.RowAbs, b.ColAbs);
        } else if (FRelativeMode) {
            const TRefField a = DecodeRefField(r1, c1, true), b = DecodeRefField(r2, c2, true);
            AddNew<TArea3dNToken>(id, sheet, a.Row, a.Col, a.RowAbs, a.ColAbs, b.Row, b.Col, b.RowAbs, b.ColAbs,
                                  GridFormatBiff8);
        } else {
            const TRefField a = DecodeRefField(r1, c1, false), b = DecodeRefField(r2, c2, false);
            AddNew<TArea3dToken>(id, sheet, a.Row, a.Col, a.RowAbs, a.ColAbs, b.Row, b.Col, b.RowAbs, b.ColAbs);
        }
        p += 10;
    }

    // The position after a memory token of `own` bytes (after the ptg byte) and the sub-expression
    // whose size is its last word.
    int32_t MemEnd(int64_t p, int32_t own) const {
        FBytes.Need(p + 1, own);
        return Position(p + 1 + own + FBytes.Word(p + 1 + own - 2));
    }

    std::vector<TRefRange> ReadRanges(int64_t& x) {
        const int32_t count = FBytes.Word(x);
        FBytes.Need(x + 2, int64_t(count) * 8);
        std::vector<TRefRange> ranges(static_cast<size_t>(count));
        int64_t q = x + 2;
        for (auto& r : ranges) {
            r.FirstRow = FBytes.Word(q);
            r.LastRow = FBytes.Word(q + 2);
            r.FirstCol = FBytes.Word(q + 4);
            r.LastCol = FBytes.Word(q + 6);
            q += 8;
        }
        x = q;
        return ranges;
    }

    void DecodeArrayConstant(int32_t id, int64_t& x) {
        const int32_t cols = FBytes.Byte(x) + 1;
        const int32_t rows = FBytes.Word(x + 1) + 1;
        int64_t q = x + 3;
        // Every item takes at least 4 bytes (a type byte and an empty string's header), so the
        // array can never be larger than the data says.
        FBytes.Need(q, int64_t(rows) * cols * 4);
        TFormulaValueArray2 values = NewFormulaValueArray(rows, cols);
        for (int32_t r = 0; r < rows; ++r) {
            TFormulaValueRow& row = (*values)[static_cast<size_t>(r)];
            for (int32_t c = 0; c < cols; ++c) {
                TSingleFormulaValue& v = row[static_cast<size_t>(c)];
                const int32_t type = FBytes.Byte(q);
                switch (type) {
                case 0x00:
                    FBytes.Need(q + 1, 8);
                    v = TSingleFormulaValue();
                    q += 9;
                    break;
                case 0x01:
                    v = TSingleFormulaValue(FBytes.Double(q + 1));
                    q += 9;
                    break;
                case 0x02: {
                    int64_t size = 0;
                    v = TSingleFormulaValue(FBytes.String(true, q + 1, size));
                    q += 1 + size;
                    break;
                }
                case 0x04:
                    FBytes.Need(q + 1, 8);
                    v = TSingleFormulaValue(FBytes.Byte(q + 1) != 0);
                    q += 9;
                    break;
                case 0x10:
                    FBytes.Need(q + 1, 8);
                    v = TSingleFormulaValue::FromError(FBytes.Byte(q + 1));
                    q += 9;
                    break;
                default:
                    XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {type});
                }
            }
        }
        x = q;
        TArrayDataToken* token = FCache.AddArrayToken(std::make_unique<TArrayDataToken>(id, std::move(values)));
        Add(SharedToken(token));
    }

    bool DecodeAttr(int64_t& p) {
        const int32_t options = FBytes.Byte(p + 1);
        const int32_t data = FBytes.Word(p + 2);
        // One attribute is one kind (the volatile and BASIC bits may come along): options naming
        // two kinds, or bit 7, are no writer's, and the kind read is a guess.
        const int32_t kinds = options & 0x5E;
        if (((kinds & (kinds - 1)) != 0 || (options & 0x80)) && !FOddAttributeTold && TabuloTrace::HasListeners()) {
            FOddAttributeTold = true;
            const TMessageArg args[] = {TMessageArg(options), TMessageArg(Position(p - FStart))};
            TellOfRecord(StringFormatInvariant(u" has an attribute token of options 0x{0:X2} at byte {1} of its "
                                               u"tokens, which name no one kind: it reads as one of them",
                                               args, 1));
        }
        if (options & 0x10) {
            if (!Operands(1, true)) return false;
            Add(SharedToken(TAttrSumToken::Instance()));
        } else if (options & 0x40) {
            Add(SharedToken(FCache.GetSpaceToken(data & 0xFF, data >> 8, (options & 0x01) != 0)));
        } else if (options & 0x01) {
            Add(SharedToken(TAttrVolatileToken::Instance()));
        } else if (options & 0x02) {
            AddNew<TAttrOptIfToken>(Position(p + 4 + data));
        } else if (options & 0x04) {
            const int64_t first = p + 4;
            FBytes.Need(first, (int64_t(data) + 1) * 2);
            std::vector<int32_t> targets(static_cast<size_t>(data) + 1);
            for (int32_t i = 0; i <= data; ++i)
                targets[static_cast<size_t>(i)] = Position(first + FBytes.Word(first + 2 * i));
            AddNew<TAttrOptChooseToken>(std::move(targets));
            p += 2 * (int64_t(data) + 1);
        } else if ((options & 0x08) || options == 0) {
            AddNew<TAttrGotoToken>(Position(p + 4 + data + 1));
        }
        p += 3;
        return true;
    }

    // The call's token, when the operands it takes were pushed; a call of a function the tables
    // hold must give it a number of arguments it takes (the token classes that fix a count are
    // built for that count only).
    bool AddFunction(int32_t id, const TCellFunctionData* function, int32_t argCount, bool known) {
        if (known && (argCount < function->MinArgCount || argCount > function->MaxArgCount)) return false;
        TBaseParsedToken* token = GetFunctionToken(id, function, argCount, FCache);
        const int32_t pops = token->ArgCount();
        // A user-defined call takes the operand naming the function even without arguments.
        if (pops != argCount ||
            !Operands(function->Id == FutureFunctionId && pops == 0 ? 1 : pops, GivesNoReference(id, function, known)))
            return false;
        Add(SharedToken(token));
        return true;
    }

    // Whether a call's result is certainly no reference: a worksheet function the tables know to
    // give a value or an array, called as one. Macro-sheet functions (some give the cells they
    // act on), user-defined and newer functions, unknown ids and calls stored in reference class
    // may all give references, and so may the few older functions the tables list as giving a
    // value that hand back the cells they find or evaluate.
    static bool GivesNoReference(int32_t id, const TCellFunctionData* function, bool known) {
        if (!known || (id & 0x60) == 0x20 || function->ReturnClass == frRef || function->Id >= 0x8000 ||
            function->Id == FutureFunctionId || function->MacroOnly || function->FutureInXls)
            return false;
        static const std::array<const TCellFunctionData*, 3> MayGiveCells = {
            FindFunctionByName(u"LOOKUP"), FindFunctionByName(u"EVALUATE"), FindFunctionByName(u"LAST.ERROR")};
        return std::find(MayGiveCells.begin(), MayGiveCells.end(), function) == MayGiveCells.end();
    }

    bool DecodeFunc(int32_t id, int64_t& p) {
        const TCellFunctionData* function = TryGetFunctionById(FBytes.Word(p + 1));
        // A function of a variable count has no place in a token without one: the formula is as
        // unreadable as one calling a function the tables do not hold.
        if (!function || function->MinArgCount != function->MaxArgCount) return false;
        if (!AddFunction(id, function, function->MinArgCount, true)) return false;
        p += 2;
        return true;
    }

    bool DecodeFuncVar(int32_t id, int64_t& p) {
        int32_t argCount = FBytes.Byte(p + 1) & 0x7F;
        const int32_t functionId = FBytes.Word(p + 2);
        const TCellFunctionData* function = TryGetFunctionById(functionId);
        const bool known = function != nullptr;
        if (!function) {
            function = &GetUnknownFunctionData(functionId);
            // Its text names a function no one can call: the call it was is lost.
            if (!FUnknownFunctionTold && TabuloTrace::HasListeners()) {
                FUnknownFunctionTold = true;
                const TMessageArg args[] = {TMessageArg(functionId), TMessageArg(function->Name)};
                TellOfRecord(StringFormatInvariant(
                    u" calls function {0}, which the format does not have: the call reads as {1}", args, 1));
            }
        } else {
            if (function->Id == SubtotalFunctionId) ContainsSubtotal = true;
            if (function->Id == FutureFunctionId) ResolveFutureFunction(function, argCount);
        }
        if (!AddFunction(id, function, argCount, known)) return false;
        p += 3;
        return true;
    }

    // A call of a function newer than the file format is stored as a user-defined call whose first
    // operand names the function ("_xlfn.NAME"); when we know the function, the call becomes its own.
    void ResolveFutureFunction(const TCellFunctionData*& function, int32_t& argCount) {
        if (argCount <= 0) return;
        std::unique_ptr<TParsedTokenList> view = FBuilder.GetParsedTokenList();
        view->ResetPositionToEnd();
        for (int32_t i = 0; i < argCount; ++i) view->SkipOperandOrFail();
        const int32_t index = view->Position();
        const auto* nameToken = dynamic_cast<const TNameToken*>(view->GetItem(index));
        if (!nameToken || dynamic_cast<const TNameXToken*>(nameToken) || !FNames) return;
        const int32_t nameIndex = nameToken->NameIndex;
        if (nameIndex < 1 || nameIndex > FNames->FormulaNameCount()) return;
        const std::u16string name = FNames->FormulaNameText(nameIndex - 1);
        static constexpr std::u16string_view Prefix = u"_xlfn.";
        if (name.size() < Prefix.size()) return;
        for (size_t i = 0; i < Prefix.size(); ++i) {
            char16_t c = name[i];
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            if (c != Prefix[i]) return;
        }
        const TCellFunctionData* resolved = FindFunctionByName(std::u16string_view(name).substr(Prefix.size()));
        if (!resolved) return;
        view.reset();
        FBuilder.Delete(index);
        FOffsets.DecrementAbove(index);
        // The name was the first of the call's operands: those after it move down one place.
        --FDepth;
        const int32_t after = argCount - 1;
        if (after < 63) {
            const uint64_t below = after == 0 ? 0 : FNoReference & ((uint64_t(1) << after) - 1);
            FNoReference = (FNoReference >> (after + 1)) << after | below;
        } else if (after == 63) {
            FNoReference &= ~(uint64_t(1) << 63);
        }
        --argCount;
        function = resolved;
        if (resolved->Id == AggregateFunctionId) ContainsAggregate = true;
    }

    void FixJumps() {
        for (int32_t i = FBuilder.Count() - 1; i >= 0; --i) {
            TBaseParsedToken* t = FBuilder.GetItem(i);
            if (auto* go = dynamic_cast<TAttrGotoToken*>(t)) {
                go->Target = FOffsets.GetTokenIndex(go->Target);
            } else if (auto* choose = dynamic_cast<TAttrOptChooseToken*>(t)) {
                for (auto& target : choose->Targets) target = FOffsets.GetTokenIndex(target);
            } else if (auto* mem = dynamic_cast<TSimpleMemToken*>(t)) {
                mem->EndIndex = FOffsets.GetTokenIndex(mem->EndIndex);
            }
        }
    }
};

} // namespace

void TFormulaConvertBiff8ToInternal::Init() {
    FRelativeMode = false;
    FTableObjectMode = false;
    FCache = nullptr;
    FReferences = nullptr;
}

std::unique_ptr<TParsedTokenList> TFormulaConvertBiff8ToInternal::Convert(
    const TFormulaNameSource* names, int32_t row, TFunctionCache& cache, bool tableObjectMode,
    bool& containsAggregate, bool& containsSubtotal, bool relativeMode, int32_t cce, int32_t start,
    std::span<const uint8_t> data, int32_t column) {
    FRelativeMode = relativeMode;
    FTableObjectMode = tableObjectMode;
    FCache = &cache;
    containsAggregate = false;
    containsSubtotal = false;
    if (cce < 0 || start < 0) throw ERangeError();
    TDecoder decoder(names, cache, FReferences, relativeMode, tableObjectMode, data, FHome, row, column);
    if (!decoder.Run(cce, start)) {
        // A formula of no cell (a name, a chart link, an object's macro) names only the token:
        // where it was is the reader's to say.
        if (row < 0 && column < 0) XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {decoder.FailedToken});
        XlsMessages::RaiseError(
            TXlsErr::UnsupportedFormulaInCell,
            {static_cast<int32_t>(int64_t(row) + 1), static_cast<int32_t>(int64_t(column) + 1), decoder.FailedToken});
    }
    containsAggregate = decoder.ContainsAggregate;
    containsSubtotal = decoder.ContainsSubtotal;
    return decoder.Result();
}

std::unique_ptr<TParsedTokenList> TFormulaConvertBiff8ToInternal::ConvertSimple(
    const TFormulaNameSource* names, int32_t row, TFunctionCache& cache, bool relativeMode, int32_t cce,
    int32_t start, std::span<const uint8_t> data, int32_t column) {
    bool aggregate = false, subtotal = false;
    return Convert(names, row, cache, false, aggregate, subtotal, relativeMode, cce, start, data, column);
}

std::unique_ptr<TParsedTokenList> ConvertBiff8ToInternal(const TFormulaNameSource* names, int32_t row,
                                                         int32_t column, bool& containsAggregate,
                                                         bool& containsSubtotal, TFunctionCache& cache,
                                                         bool relativeMode, int32_t cce, int32_t start,
                                                         std::span<const uint8_t> data, TFormulaHome home) {
    TFormulaConvertBiff8ToInternal state;
    state.SetHome(home);
    return state.Convert(names, row, cache, false, containsAggregate, containsSubtotal, relativeMode, cce, start,
                         data, column);
}

std::unique_ptr<TParsedTokenList> ConvertBiff8ObjToInternal(const TFormulaNameSource* names, int32_t row,
                                                            int32_t column, TFunctionCache& cache, bool relativeMode,
                                                            int32_t cce, int32_t start,
                                                            std::span<const uint8_t> data) {
    TFormulaConvertBiff8ToInternal state;
    bool aggregate = false, subtotal = false;
    return state.Convert(names, row, cache, true, aggregate, subtotal, relativeMode, cce, start, data, column);
}

std::optional<std::u16string> NameTokenPastNames(const TFormulaNameSource& names, int32_t externSheet,
                                                 int32_t index) {
    const int32_t count = externSheet < 0 ? names.FormulaNameCount() : names.FormulaExternNameCount(externSheet);
    if (count < 0 || (index >= 1 && index <= count)) return std::nullopt;
    if (externSheet < 0) {
        const TMessageArg args[] = {TMessageArg(index), TMessageArg(count)};
        return StringFormatInvariant(u" names defined name {0}, and the workbook defines {1}: the name reads as #NAME?",
                                     args, 1);
    }
    const TMessageArg args[] = {TMessageArg(index), TMessageArg(externSheet), TMessageArg(count)};
    return StringFormatInvariant(
        u" names name {0} of the book of EXTERNSHEET entry {1}, which holds {2}: the name reads as #NAME?", args, 2);
}

std::optional<std::u16string> UnreadableFormula(const std::function<void()>& read) {
    try {
        read();
    } catch (const ETabuloException& e) {
        return e.Message();
    } catch (const ERangeError& e) {
        // A read past the data is always a token or its extra data running past the record.
        if (e.Message() == ERangeError().Message()) return std::u16string(FormulaPastItsRecord);
        return e.Message();
    }
    return std::nullopt;
}

namespace {

// Runs a conversion; the errors formula bytes can cause become failure's text and nullptr.
template <typename F>
std::unique_ptr<TParsedTokenList> DecodeOrFail(std::u16string& failure, F&& convert) {
    std::unique_ptr<TParsedTokenList> tokens;
    if (std::optional<std::u16string> message = UnreadableFormula([&] { tokens = convert(); })) {
        failure = std::move(*message);
        return nullptr;
    }
    return tokens;
}

} // namespace

std::unique_ptr<TParsedTokenList> TFormulaConvertBiff8ToInternal::TryConvertSimple(
    const TFormulaNameSource* names, int32_t row, TFunctionCache& cache, bool relativeMode, int32_t cce,
    int32_t start, std::span<const uint8_t> data, int32_t column, std::u16string& failure) {
    return DecodeOrFail(failure,
                        [&] { return ConvertSimple(names, row, cache, relativeMode, cce, start, data, column); });
}

std::unique_ptr<TParsedTokenList> TryConvertBiff8ToInternal(const TFormulaNameSource* names, int32_t row,
                                                            int32_t column, bool& containsAggregate,
                                                            bool& containsSubtotal, TFunctionCache& cache,
                                                            bool relativeMode, int32_t cce, int32_t start,
                                                            std::span<const uint8_t> data, std::u16string& failure,
                                                            TFormulaHome home) {
    auto tokens = DecodeOrFail(failure, [&] {
        return ConvertBiff8ToInternal(names, row, column, containsAggregate, containsSubtotal, cache, relativeMode,
                                      cce, start, data, home);
    });
    if (!tokens) containsAggregate = containsSubtotal = false;
    return tokens;
}

std::unique_ptr<TParsedTokenList> TryConvertBiff8ObjToInternal(const TFormulaNameSource* names, int32_t row,
                                                               int32_t column, TFunctionCache& cache,
                                                               bool relativeMode, int32_t cce, int32_t start,
                                                               std::span<const uint8_t> data, std::u16string& failure) {
    return DecodeOrFail(failure, [&] {
        return ConvertBiff8ObjToInternal(names, row, column, cache, relativeMode, cce, start, data);
    });
}

void ReportUndecodableFormula(const TRecoveryOptions& recovery, const TUndecodableFormulaPlace& place,
                              const std::u16string& failure) {
    TabuloTrace::Report([&] {
        std::u16string text = XlsMessages::FormatMessage(TXlsErr::FileHasInvalidFormula, {}, -1);
        const std::u16string& holder = !place.Holder.empty() ? place.Holder : place.Where;
        if (!holder.empty()) text += u" " + holder + u":";
        else if (place.Row >= 0 && place.Column >= 0)
            text += u" Cell " + TCellAddress::Create(place.Row + 1, place.Column + 1).CellRef() + u":";
        text += u" " + failure;
        if (!recovery.Enabled && !place.Kept.empty()) text += u" " + place.Kept;
        auto report = std::make_unique<TRecoveryInvalidFormulaTokens>(std::move(text), recovery.FileName);
        if (place.At.IsKnown()) report->SetRecord(place.At);
        return report;
    });
    if (!recovery.Formulas) return;
    std::u16string listed = place.Where.empty() ? failure : place.Where + u": " + failure;
    if (!recovery.Enabled && !place.Kept.empty()) listed += u" " + place.Kept;
    recovery.Formulas->ReportUnreadableFormula(place.Sheet + 1, place.Row + 1, place.Column + 1, listed);
}

} // namespace tabulo
