/*
 * Turns a parsed token list into BIFF8 formula bytes, with the tokens in one buffer and the extra
 * data (array constants, memory-area ranges) in another. The list is first laid out as items,
 * where each call of a newer function gets a name operand put in front of its first operand. The
 * items are then written in order, and the jump words are filled in once the byte positions are
 * known. The layout has to come first, because both the writing and the jump lookup read its
 * tables. Whatever BIFF8 cannot hold raises an error instead of being written in part.
 */
#include "Source/XlsAdapter/Formulas/BinaryFormulaEncoder.h"

#include <bit>

#include "Source/Core/Formulas/AttributeTokens.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTable.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"

namespace tabulo {

namespace {

// Function id that marks a call whose first operand is the name of the function to run. Calls of
// newer functions are written under it.
constexpr int32_t UserDefinedFunctionId = 255;

// Appends little-endian values to a vector it does not own, so the vector must outlive the writer.
class TWriter {
public:
    explicit TWriter(std::vector<uint8_t>& out) : FOut(out) {}
    // Keeps the low 8 bits and drops the rest without an error, so range checks belong to the
    // caller.
    void Byte(int32_t v) { FOut.push_back(static_cast<uint8_t>(v)); }
    // Low byte first: 0x1234 goes out as 34 12. Bits above the 16th are dropped.
    void Word(int32_t v) {
        Byte(v & 0xFF);
        Byte((v >> 8) & 0xFF);
    }
    // Writes the bit pattern from the low byte up, so the result does not depend on the byte order
    // of the machine.
    void Double(double d) {
        const uint64_t bits = std::bit_cast<uint64_t>(d);
        for (int i = 0; i < 8; ++i)
            Byte(static_cast<int32_t>((bits >> (8 * i)) & 0xFF));
    }
    void Zeros(int32_t n) { FOut.insert(FOut.end(), static_cast<size_t>(n), 0); }
    // A BIFF8 string: count (8 or 16 bits), option byte, characters compressed when they all fit
    // one byte.
    void String(const std::u16string& s, bool count16) {
        const bool wide = HasWideChars(s);
        if (count16) {
            if (s.size() > 0xFFFF) TbuMessages::RaiseError(TTbuErr::FormulaTooLong, {s});
            Word(static_cast<int32_t>(s.size()));
        } else {
            // The limit counts UTF-16 units, not bytes: 255 wide characters pass and take 510
            // bytes after the count and the option byte.
            if (s.size() > 0xFF) TbuMessages::RaiseError(TTbuErr::StringConstantTooLong, {s, u""});
            Byte(static_cast<int32_t>(s.size()));
        }
        Byte(wide ? 1 : 0);
        for (char16_t c : s) {
            if (wide)
                Word(c);
            else
                Byte(c);
        }
    }
    size_t Size() const { return FOut.size(); }
    // Overwrites two bytes that are already there and does not grow the buffer, so the word must
    // have been reserved earlier, as Jump does.
    void PatchWord(size_t at, int32_t v) {
        FOut[at] = static_cast<uint8_t>(v & 0xFF);
        FOut[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }

private:
    std::vector<uint8_t>& FOut;
};

// Row and column words of a reference part; relative parts of the N forms are signed offsets.
int32_t RowWord(int32_t row, bool isAbs, bool offsets) {
    // The cast turns a negative offset into its two's complement word, so -1 becomes 0xFFFF.
    if (offsets && !isAbs) return static_cast<uint16_t>(CheckBiff8RowOffset(row));
    return ShrinkRowToBiff8(row);
}

// The column word also carries the flags of both parts: 0x8000 for a relative row, 0x4000 for a
// relative column. That is why the row's flag is passed in here. Column 2 with both parts relative
// gives 0xC002. The flags are ORed in, so the column value must arrive with these two bits clear.
int32_t ColWord(int32_t col, bool rowAbs, bool colAbs, bool offsets) {
    int32_t c = offsets && !colAbs ? CheckBiff8ColOffset(col) : ShrinkColToBiff8(col);
    if (!rowAbs) c |= 0x8000;
    if (!colAbs) c |= 0x4000;
    return c;
}

// One emitted token: a token of the list, or the name operand put back in front of a call of a
// newer function.
struct TItem {
    // Not owned; it points into the caller's token list. Null marks a name operand that has no
    // token of its own.
    TBaseParsedToken* Token = nullptr;
    int32_t FutureNameIndex = 0; // 1-based, with Token null
    int32_t FutureNameId = 0x23;
};

// Serves one Run: the item list is appended to and not cleared, so a second Run on the same object
// would write the formula twice.
class TEncoder {
public:
    TEncoder(TParsedTokenList& tokens, const TFormulaNameSource* names) : FTokens(tokens), FNames(names) {}

    TBiff8FormulaBytes Run() {
        BuildItems();
        TBiff8FormulaBytes result;
        // Jumps need the byte position of every token: the first pass writes with placeholder
        // jumps and records positions, the second patches the distances in.
        TWriter w(result.Tokens), x(result.Extra);
        // One entry more than there are items, so that a jump to the end of the formula has a
        // position too.
        std::vector<size_t> positions(FItems.size() + 1);
        std::vector<TPatch> patches;
        for (size_t i = 0; i < FItems.size(); ++i) {
            positions[i] = w.Size();
            Emit(FItems[i], w, x, patches);
        }
        positions[FItems.size()] = w.Size();
        for (const TPatch& p : patches) {
            // The target is a token index, while positions are kept per item. The two differ as
            // soon as a name operand has been inserted, so the index goes through the landing
            // table.
            const size_t target = positions[ItemOfToken(p.TargetToken)];
            const int64_t distance = static_cast<int64_t>(target) - static_cast<int64_t>(p.From) - p.Less;
            // The distance is an unsigned word, so a backward jump is refused like one that is too
            // long. A jump word of an IF attribute at byte 10 counts from 14: a target at byte 20
            // gives 6, and a goto in the same place gives 5.
            if (distance < 0 || distance > 0xFFFF) TbuMessages::RaiseError(TTbuErr::FormulaTooLong, {u""});
            w.PatchWord(p.At, static_cast<int32_t>(distance));
        }
        // The length of the tokens has to fit a 16-bit field. The extra data is not counted in it.
        if (result.Tokens.size() > 0xFFFF) TbuMessages::RaiseError(TTbuErr::FormulaTooLong, {u""});
        return result;
    }

private:
    // A jump word still to be filled in. It names its target by token, because the target's byte
    // position is usually not known when the word is reserved.
    struct TPatch {
        size_t At;           // where the word goes
        size_t From;         // the byte position distances are counted from
        int32_t Less;        // subtracted as well (ptgAttrGoto counts one byte less)
        int32_t TargetToken; // index in the token list; Count for the end
    };

    TParsedTokenList& FTokens;
    const TFormulaNameSource* FNames;
    std::vector<TItem> FItems;
    // For every token of the list (and the end), the item where a jump to it lands: a name put
    // back in front of a call's first operand is where that operand's bytes started.
    std::vector<size_t> FLanding;

    // Accepts the token count itself as an index, meaning the end of the formula. Other indexes
    // outside the list come from a broken token list and raise the internal error.
    size_t ItemOfToken(int32_t tokenIndex) const {
        if (tokenIndex < 0 || static_cast<size_t>(tokenIndex) >= FLanding.size())
            TbuMessages::RaiseError(TTbuErr::InternalError);
        return FLanding[static_cast<size_t>(tokenIndex)];
    }

    // The 1-based index of the defined name "_xlfn.NAME".
    int32_t FutureNameIndex(const TCellFunctionData& f) const {
        // The name must already be defined in the workbook: without a name source, or when no name
        // matches, the conversion raises an error. The first match wins.
        const std::u16string wanted = f.GetFutureName();
        if (FNames) {
            const int32_t n = FNames->FormulaNameCount();
            for (int32_t i = 0; i < n; ++i) {
                const std::u16string name = FNames->FormulaNameText(i);
                if (name.size() != wanted.size()) continue;
                bool same = true;
                for (size_t k = 0; k < name.size() && same; ++k) {
                    char16_t a = name[k], b = wanted[k];
                    // Case is folded for the letters a to z alone; other characters must match
                    // exactly.
                    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
                    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
                    same = a == b;
                }
                if (same) return i + 1;
            }
        }
        XlsMessages::RaiseError(TXlsErr::ErrorInSheetName, {wanted, int32_t{0x23}});
    }

    // BuildItems and Emit both rely on this test and must agree: the first inserts the name, the
    // second counts it as an operand. The sum attribute is left out because it is written without
    // a function id, and a call that already has id 255 is written with the operands it has.
    static bool IsFutureCall(const TBaseParsedToken* t) {
        const auto* f = dynamic_cast<const TBaseFunctionToken*>(t);
        return f && !dynamic_cast<const TAttrSumToken*>(f) && f->GetFunctionData() &&
               f->GetFunctionData()->FutureInXls && f->GetFunctionData()->Id != UserDefinedFunctionId;
    }

    void BuildItems() {
        const int32_t count = FTokens.Count();
        // Where each future call's name goes: before the first token of its first operand.
        std::vector<std::vector<int32_t>> namesBefore(static_cast<size_t>(count) + 1);
        for (int32_t i = 0; i < count; ++i) {
            TBaseParsedToken* t = FTokens.Tokens()[static_cast<size_t>(i)].get();
            if (!IsFutureCall(t)) continue;
            const auto* f = static_cast<const TBaseFunctionToken*>(t);
            // A call without arguments gets its name directly in front of itself.
            int32_t first = i;
            if (f->ArgCount() > 0) {
                // Skipping the operands backwards from the call leaves the list's position on the
                // first token of the first operand. For the tokens A, B, call of two arguments,
                // that is index 0, and the items become name, A, B, call.
                FTokens.SetPosition(i);
                if (!FTokens.SkipOperands(f->ArgCount()))
                    TbuMessages::RaiseError(TTbuErr::FormulaCantBeEvaluated, {u""});
                first = FTokens.Position();
            }
            namesBefore[static_cast<size_t>(first)].push_back(FutureNameIndex(*f->GetFunctionData()));
        }
        // The walk above moved the position of the caller's list, so it is set back.
        FTokens.ResetPosition();
        FLanding.resize(static_cast<size_t>(count) + 1);
        for (int32_t i = 0; i <= count; ++i) {
            // Taken before the names are added, so a jump to this token lands on the name. Landing
            // behind it would leave the call without its first operand.
            FLanding[static_cast<size_t>(i)] = FItems.size();
            // Nested calls that start at the same token: the outer call's name comes first, and
            // outer calls are found later in the walk.
            const auto& names = namesBefore[static_cast<size_t>(i)];
            // For F(G(1)) with both functions newer, the tokens are 1, G, F and the names are
            // collected as G, F. Read backwards, they give the items name F, name G, 1, call G,
            // call F.
            for (auto it = names.rbegin(); it != names.rend(); ++it)
                FItems.push_back(TItem{nullptr, *it, 0x23});
            if (i < count) FItems.push_back(TItem{FTokens.Tokens()[static_cast<size_t>(i)].get(), 0, 0});
        }
    }

    // Records the place before reserving the word; the other way round, the patch would hit the
    // two bytes after it.
    void Jump(TWriter& w, std::vector<TPatch>& patches, size_t from, int32_t less, int32_t target) {
        patches.push_back(TPatch{w.Size(), from, less, target});
        w.Word(0);
    }

    // Function, attribute and memory tokens are recognised by their class first, and the rest by
    // base id in the switch. The static casts there rely on the id and the class of a token
    // belonging together.
    void Emit(const TItem& item, TWriter& w, TWriter& x, std::vector<TPatch>& patches) {
        if (!item.Token) {
            w.Byte(item.FutureNameId);
            w.Word(item.FutureNameIndex);
            w.Word(0);
            return;
        }
        TBaseParsedToken* t = item.Token;
        const int32_t id = t->GetId();
        const int32_t base = t->GetBaseId();
        // Taken before the first byte of the token, since the jump distances below are counted
        // from a fixed offset to it.
        const size_t start = w.Size();

        if (auto* f = dynamic_cast<TBaseFunctionToken*>(t)) {
            if (dynamic_cast<TAttrSumToken*>(f)) {
                w.Byte(0x19);
                w.Byte(0x10);
                w.Word(0);
                return;
            }
            const TCellFunctionData* data = f->GetFunctionData();
            if (!data) XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {id});
            // The class bits of the id (0x60) are kept and the rest becomes the variable-argument
            // call, so 0x41 turns into 0x42. A function with a fixed argument count needs this
            // too, because the call now carries a count.
            if (IsFutureCall(f)) {
                // The call of a user-defined function, one operand more: the name.
                w.Byte((id & 0x60) | 0x02);
                w.Byte(f->ArgCount() + 1);
                w.Word(UserDefinedFunctionId);
                return;
            }
            // The fixed-argument form has no count byte; a reader takes the count from the
            // function itself.
            if (base == 0x21) {
                w.Byte(id);
                w.Word(data->Id);
            } else {
                w.Byte(id);
                w.Byte(f->ArgCount());
                w.Word(data->Id);
            }
            return;
        }
        if (auto* space = dynamic_cast<TAttrSpaceToken*>(t)) {
            w.Byte(0x19);
            w.Byte(0x40 | (space->Volatile ? 0x01 : 0));
            w.Byte(space->Kind);
            w.Byte(space->Count);
            return;
        }
        if (dynamic_cast<TAttrVolatileToken*>(t)) {
            w.Byte(0x19);
            w.Byte(0x01);
            w.Word(0);
            return;
        }
        if (auto* optIf = dynamic_cast<TAttrOptIfToken*>(t)) {
            w.Byte(0x19);
            w.Byte(0x02);
            // The attribute is four bytes long, so the distance counts from the token that follows
            // it.
            Jump(w, patches, start + 4, 0, optIf->Target);
            return;
        }
        if (auto* go = dynamic_cast<TAttrGotoToken*>(t)) {
            w.Byte(0x19);
            w.Byte(0x08);
            Jump(w, patches, start + 4, 1, go->Target);
            return;
        }
        if (auto* choose = dynamic_cast<TAttrOptChooseToken*>(t)) {
            // The count word holds one less than the number of targets, which is why 0x10000
            // targets still fit and an empty list does not.
            if (choose->Targets.empty() || choose->Targets.size() > 0x10000)
                TbuMessages::RaiseError(TTbuErr::FormulaTooLong, {u""});
            w.Byte(0x19);
            w.Byte(0x04);
            w.Word(static_cast<int32_t>(choose->Targets.size()) - 1);
            // Distances count from the start of this jump table, not from its end. With three
            // targets the table takes 6 bytes, so a target right behind it gets distance 6.
            for (int32_t target : choose->Targets)
                Jump(w, patches, start + 4, 0, target);
            return;
        }
        if (auto* mem = dynamic_cast<TSimpleMemToken*>(t)) {
            w.Byte(id);
            // Bytes of the token after its id: a length word alone, or four more bytes in front of
            // it for the three kinds tested below.
            int32_t own = 2;
            if (base == 0x26 || base == 0x27 || base == 0x28) {
                own = 6;
                if (auto* err = dynamic_cast<TMemErrToken*>(mem)) {
                    w.Byte(err->ErrorCode);
                    w.Zeros(3);
                } else {
                    w.Zeros(4);
                }
            }
            // Counted from the first byte after the token, so the word becomes the byte length of
            // the tokens up to EndIndex. Names inserted within that stretch are included.
            Jump(w, patches, start + 1 + static_cast<size_t>(own), 0, mem->EndIndex);
            if (auto* area = dynamic_cast<TMemAreaToken*>(mem)) {
                if (area->Ranges.size() > 0xFFFF) TbuMessages::RaiseError(TTbuErr::FormulaTooLong, {u""});
                // The extra data holds no link back to its token. A reader matches the two by
                // order, so these blocks must be appended in token order.
                x.Word(static_cast<int32_t>(area->Ranges.size()));
                for (const TRefRange& r : area->Ranges) {
                    x.Word(r.FirstRow);
                    x.Word(r.LastRow);
                    x.Word(r.FirstCol);
                    x.Word(r.LastCol);
                }
            }
            return;
        }

        // The base id leaves out the operand class, so one case serves all classes of a token,
        // while the id written keeps the class.
        switch (base) {
        case 0x01:
        case 0x02: {
            int32_t row, col;
            if (auto* e = dynamic_cast<TExp_Token*>(t)) {
                row = e->Row;
                col = e->Col;
            } else {
                auto* tbl = static_cast<TTableToken*>(t);
                row = tbl->Row;
                col = tbl->Col;
            }
            // Row and column go out as they are, without relative flags or range checks.
            w.Byte(id);
            w.Word(row);
            w.Word(col);
            return;
        }
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F:
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x14:
        case 0x15:
        case 0x16:
            // These tokens consist of their id alone.
            w.Byte(id);
            return;
        case 0x17:
            w.Byte(id);
            // A string operand has an 8-bit count, so a text above 255 characters raises an error
            // here.
            w.String(static_cast<TStrDataToken*>(t)->Value, false);
            return;
        case 0x1C:
            w.Byte(id);
            w.Byte(static_cast<TErrDataToken*>(t)->ErrorCode);
            return;
        case 0x1D:
            w.Byte(id);
            w.Byte(static_cast<TBoolDataToken*>(t)->Value ? 1 : 0);
            return;
        case 0x1E:
            w.Byte(id);
            // The value must lie in 0 to 65535, as Word would cut off anything above.
            w.Word(static_cast<TIntDataToken*>(t)->Value);
            return;
        case 0x1F:
            w.Byte(id);
            w.Double(static_cast<TNumDataToken*>(t)->Value);
            return;
        case 0x20:
            w.Byte(id);
            // Seven filler bytes stand in the token; the array itself goes to the extra data.
            w.Zeros(7);
            ArrayConstant(*static_cast<TArrayDataToken*>(t), x);
            return;
        case 0x23: {
            auto* n = static_cast<TNameToken*>(t);
            // A name of another book can arrive under this base id too, and it needs the longer
            // layout with the sheet index.
            if (auto* nx = dynamic_cast<TNameXToken*>(n)) {
                w.Byte(id);
                w.Word(nx->ExternSheet);
                w.Word(nx->NameIndex);
                w.Word(0);
                return;
            }
            w.Byte(id);
            w.Word(n->NameIndex);
            w.Word(0);
            return;
        }
        case 0x39: {
            auto* nx = static_cast<TNameXToken*>(t);
            w.Byte(id);
            w.Word(nx->ExternSheet);
            w.Word(nx->NameIndex);
            w.Word(0);
            return;
        }
        case 0x24:
        case 0x2A:
        case 0x2C: {
            auto* r = static_cast<TRefToken*>(t);
            // Of these three ids, 0x2C alone stores its relative parts as offsets; the others
            // store positions.
            const bool offsets = base == 0x2C;
            w.Byte(id);
            w.Word(RowWord(r->Row, r->RowAbs, offsets));
            w.Word(ColWord(r->Col, r->RowAbs, r->ColAbs, offsets));
            return;
        }
        case 0x25:
        case 0x2B:
        case 0x2D: {
            auto* a = static_cast<TAreaToken*>(t);
            const bool offsets = base == 0x2D;
            w.Byte(id);
            // Both rows come before both columns, and each column word carries the row flag of its
            // own corner.
            w.Word(RowWord(a->Row1, a->Row1Abs, offsets));
            w.Word(RowWord(a->Row2, a->Row2Abs, offsets));
            w.Word(ColWord(a->Col1, a->Row1Abs, a->Col1Abs, offsets));
            w.Word(ColWord(a->Col2, a->Row2Abs, a->Col2Abs, offsets));
            return;
        }
        case 0x3A:
        case 0x3C: {
            auto* r = dynamic_cast<TRef3dToken*>(t);
            if (!r) break;
            // Read from the class, because the id does not tell the offset form from the plain one
            // here.
            const bool offsets = dynamic_cast<TRef3dNToken*>(t) != nullptr;
            w.Byte(id);
            w.Word(r->ExternSheet);
            w.Word(RowWord(r->Row, r->RowAbs, offsets));
            w.Word(ColWord(r->Col, r->RowAbs, r->ColAbs, offsets));
            return;
        }
        case 0x3B:
        case 0x3D: {
            auto* a = dynamic_cast<TArea3dToken*>(t);
            if (!a) break;
            const bool offsets = dynamic_cast<TArea3dNToken*>(t) != nullptr;
            w.Byte(id);
            w.Word(a->ExternSheet);
            w.Word(RowWord(a->Row1, a->Row1Abs, offsets));
            w.Word(RowWord(a->Row2, a->Row2Abs, offsets));
            w.Word(ColWord(a->Col1, a->Row1Abs, a->Col1Abs, offsets));
            w.Word(ColWord(a->Col2, a->Row2Abs, a->Col2Abs, offsets));
            return;
        }
        default:
            break;
        }
        // Reached by unknown ids and by 3D ids whose token is not of the expected class.
        XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {id});
    }

    // Dimensions are stored less one, so 256 columns fit a byte and 65536 rows a word. Two rows of
    // three columns start with 02 01 00, followed by six items row by row.
    static void ArrayConstant(const TArrayDataToken& a, TWriter& x) {
        const int32_t rows = FormulaValueArrayLength(a.Data, 0);
        const int32_t cols = FormulaValueArrayLength(a.Data, 1);
        if (!a.Data || rows < 1 || cols < 1 || cols > 256 || rows > 65536)
            XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {int32_t{0x20}});
        x.Byte(cols - 1);
        x.Word(rows - 1);
        for (const TFormulaValueRow& row : *a.Data) {
            // Nothing in the bytes marks the end of a row, so a row of another length would shift
            // every item after it.
            if (static_cast<int32_t>(row.size()) != cols)
                XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {int32_t{0x20}});
            for (const TSingleFormulaValue& v : row) {
                switch (v.ValueType) {
                case fvEmpty:
                    // Items other than strings take nine bytes, the type and eight of data, so
                    // shorter values are filled up with zeros.
                    x.Byte(0x00);
                    x.Zeros(8);
                    break;
                case fvNumber:
                    x.Byte(0x01);
                    x.Double(v.Number);
                    break;
                case fvStringValue:
                    x.Byte(0x02);
                    // Strings in an array have a 16-bit count, unlike string operands among the
                    // tokens.
                    x.String(v.StringValue, true);
                    break;
                case fvBoolean:
                    x.Byte(0x04);
                    x.Byte(v.Number != 0 ? 1 : 0);
                    x.Zeros(7);
                    break;
                case fvError:
                    x.Byte(0x10);
                    // An error item keeps its code in the numeric field.
                    x.Byte(static_cast<int32_t>(v.Number));
                    x.Zeros(7);
                    break;
                default:
                    XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaToken, {v.ValueType});
                }
            }
        }
    }
};

} // namespace

// Uses a fresh encoder per formula. The names may be null as long as the formula calls no newer
// function. The list's tokens are not changed, but its position is reset.
TBiff8FormulaBytes TFormulaConvertInternalToBiff8::Convert(TParsedTokenList& tokens,
                                                           const TFormulaNameSource* names) {
    return TEncoder(tokens, names).Run();
}

} // namespace tabulo
