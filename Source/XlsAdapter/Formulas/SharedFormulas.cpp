/*
 * Decodes the formulas that BIFF stores once for several cells and hands them to the FORMULA
 * record read just before them. SHRFMLA tokens are decoded with relative references, kept in a
 * hash table under their master cell and applied to that preceding FORMULA; later FORMULA records
 * pointing at the same master find them through ResolveFormula. Records must therefore arrive in
 * file order, since a master unknown at that moment leaves the formula as it was. ARRAY and TABLE
 * data skip the table and become records attached straight to the preceding FORMULA. A TABLE
 * record can also be written back, with its input cells checked again.
 */
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"

#include <typeinfo>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/TokenManipulator.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

// Keeps the rule that a token list is never null, which lets the Tokens() accessors dereference
// without a check.
std::unique_ptr<TParsedTokenList> EmptyIfNull(std::unique_ptr<TParsedTokenList> tokens) {
    return tokens ? std::move(tokens) : std::make_unique<TParsedTokenList>();
}

// cce at ccePos, the tokens right after it; both must lie inside the data.
int32_t ReadCce(std::span<const uint8_t> data, int32_t ccePos) {
    const int32_t cce = BitOps::GetWord(data, ccePos);
    // The sum is done in size_t so it cannot overflow. With ccePos 8 and cce 20 the data must hold
    // at least 30 bytes; a cce of 0 passes and means no tokens.
    if (static_cast<size_t>(ccePos) + 2 + static_cast<size_t>(cce) > data.size()) throw ERangeError();
    return cce;
}

// Being noreturn, it lets callers go on using lastFormula after their null check without an else
// branch.
[[noreturn]] void FileInvalid() {
    XlsMessages::RaiseError(TXlsErr::InvalidFile);
}

} // namespace

// ---- shared formulas ----

TSharedFormula::TSharedFormula(int32_t masterRow, int32_t masterColumn,
                               std::unique_ptr<TParsedTokenList> tokens)
    : MasterRow(masterRow), MasterColumn(masterColumn), FTokens(EmptyIfNull(std::move(tokens))) {
    const auto& list = FTokens->Tokens();
    // A lone pointer token only names another cell, so there is nothing a cell could keep as its
    // own tokens. An empty list passes this test and stays deferrable.
    bool canDefer = !(list.size() == 1 && (dynamic_cast<const TExp_Token*>(list[0].get()) ||
                                           dynamic_cast<const TTableToken*>(list[0].get())));
    for (const auto& t : list) {
        const int32_t base = t->GetBaseId();
        if (base != 0x2C && base != 0x2D) continue;
        FRelative = true;
        // Exactly the classes whose absolute form wraps into the grid instead of failing.
        const TBaseParsedToken& token = *t;
        // typeid must be given the dereferenced token to see its dynamic type. The comparison is
        // exact: a class derived from one of these two turns deferral off, where dynamic_cast
        // would have let it through.
        const std::type_info& type = typeid(token);
        if (type != typeid(TRefNToken) && type != typeid(TAreaNToken)) canDefer = false;
    }
    FCanDefer = canDefer;
    bool subtotal = false, aggregate = false;
    TTokenManipulator::FindSubtotalAndAggregate(*FTokens, subtotal, aggregate);
    // Worked out once, here. The list is private and handed out only as const, so the flags cannot
    // drift from the tokens.
    FFunctionFlags = static_cast<uint8_t>((subtotal ? TFormulaRecord::FlagSubtotal : 0) |
                                          (aggregate ? TFormulaRecord::FlagAggregate : 0));
}

std::unique_ptr<TSharedFormula> TSharedFormula::Create(const TFormulaNameSource* names, TFunctionCache& cache,
                                                       std::span<const uint8_t> data, int32_t masterRow,
                                                       int32_t masterColumn, std::u16string* failure) {
    // Tokens running past the record are the decoder's failure when the caller takes failures.
    const int32_t cce = failure ? BitOps::GetWord(data, 8) : ReadCce(data, 8);
    TFormulaConvertBiff8ToInternal converter;
    converter.SetHome(TFormulaHome::CellPart);
    std::unique_ptr<TParsedTokenList> tokens;
    if (!failure) {
        // The true asks for relative references, which each using cell resolves later; the array
        // decoder passes false in the same place. The tokens start at 10, right after the cce word
        // at 8.
        tokens = converter.ConvertSimple(names, masterRow, cache, true, cce, 10, data, masterColumn);
    } else {
        tokens = converter.TryConvertSimple(names, masterRow, cache, true, cce, 10, data, masterColumn, *failure);
        // A failed decode still gives a formula object, so the caller has to look at the failure
        // text to tell it from a formula without tokens.
        if (!tokens) tokens = std::make_unique<TParsedTokenList>();
    }
    return std::make_unique<TSharedFormula>(masterRow, masterColumn, std::move(tokens));
}

// The table must not be empty, or the mask would wrap to all ones and index past the end. Callers
// see to it: lookups test for an empty table and additions grow it first. The caller must test
// Formula to tell a hit from a free slot.
TShrFmlaRecordList::TSlot& TShrFmlaRecordList::SlotOf(int64_t key) const noexcept {
    // Fibonacci hashing of the key; linear probing over a power-of-two table never full.
    const size_t mask = FSlots.size() - 1;
    // The low half of the product depends only on the column, so masters down one column would all
    // start at the same slot. The upper half, taken by the shift, mixes in the row as well.
    size_t at = static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (FSlots[at].Formula && FSlots[at].Key != key) at = (at + 1) & mask;
    return FSlots[at];
}

void TShrFmlaRecordList::Grow() {
    std::vector<TSlot> old(FSlots.empty() ? 64 : FSlots.size() * 2);
    // After the swap, old holds the previous slots and FSlots the larger, empty table.
    old.swap(FSlots);
    // FLast points into the slots that are about to be emptied and destroyed.
    FLast = nullptr;
    for (TSlot& slot : old) {
        if (!slot.Formula) continue;
        // The mask changes with the size (63 to 127 on the first doubling), so each key has to be
        // probed afresh instead of keeping its index.
        TSlot& to = SlotOf(slot.Key);
        to.Key = slot.Key;
        to.Formula = std::move(slot.Formula);
    }
}

const std::shared_ptr<TSharedFormula>* TShrFmlaRecordList::TryGetOwner(int32_t masterRow,
                                                                       int32_t masterColumn) const {
    const int64_t key = Key(masterRow, masterColumn);
    // The test of FLast is needed because the initial FLastKey of 0 is also the real key of cell
    // (0, 0).
    if (FLast && FLastKey == key) return FLast;
    if (FSlots.empty()) return nullptr;
    TSlot& slot = SlotOf(key);
    // A miss is not remembered, so a formula added later under this key is found. Hits do change
    // the cached members although the method is const, so lookups on one list must not run at the
    // same time.
    if (!slot.Formula) return nullptr;
    FLast = &slot.Formula;
    FLastKey = key;
    return FLast;
}

TSharedFormula* TShrFmlaRecordList::Add(std::shared_ptr<TSharedFormula> formula) {
    // Read before the call, because the move into the parameter could otherwise happen before
    // these fields are read. The formula must not be null here, unlike in AddFor.
    const int32_t row = formula->MasterRow, column = formula->MasterColumn;
    return AddFor(row, column, std::move(formula));
}

TSharedFormula* TShrFmlaRecordList::AddFor(int32_t masterRow, int32_t masterColumn,
                                           std::shared_ptr<TSharedFormula> formula) {
    if (!formula) return nullptr;
    // Growing comes before SlotOf, whose reference would not survive it. An empty table gives 4 >
    // 0 and grows to 64 slots; the 48th formula still fits (192 > 192 is false) and the 49th
    // doubles the table. A free slot thus always remains, which ends the probing.
    if (static_cast<size_t>(FCount + 1) * 4 > FSlots.size() * 3) Grow();
    const int64_t key = Key(masterRow, masterColumn);
    TSlot& slot = SlotOf(key);
    // For a master already present, the new formula is released on return and the caller gets the
    // earlier one.
    if (!slot.Formula) {
        slot.Key = key;
        slot.Formula = std::move(formula);
        ++FCount;
    }
    return slot.Formula.get();
}

void TShrFmlaRecordList::ResolveFormula(TFormulaRecord& formula, int32_t format) const {
    int32_t masterRow, masterColumn;
    if (!formula.GetSharedFormulaKey(masterRow, masterColumn)) return;
    // The master's own FORMULA comes before its SHRFMLA, so it finds nothing here and gets its
    // tokens from AddFromBiff.
    if (const TSharedFormula* shared = TryGet(masterRow, masterColumn))
        formula.ApplySharedFormula(*shared, formula.Row, format, formula.Column);
}

void TShrFmlaRecordList::AddFromBiff(const TFormulaNameSource* names, TFunctionCache& cache,
                                     std::span<const uint8_t> data, TFormulaRecord* lastFormula,
                                     int32_t format) {
    int32_t masterRow, masterColumn;
    // The key comes from the formula's pointer token, not from the range in the SHRFMLA data, so
    // that it matches what later cells look up.
    if (!lastFormula || !lastFormula->GetSharedFormulaKey(masterRow, masterColumn)) FileInvalid();
    const int32_t firstRow = BitOps::GetWord(data, 0);
    // Decoding comes before the lookup, so a cce running past the data throws even when the master
    // already has a formula.
    TSharedFormula* kept = Add(TSharedFormula::Create(names, cache, data, masterRow, masterColumn));
    // A second SHRFMLA for the same master does not replace the first, but the formula right
    // before it still gets the tokens that are kept.
    lastFormula->ApplySharedFormula(*kept, firstRow, format, lastFormula->Column);
}

// ---- ARRAY ----

TArrayRecord::TArrayRecord(int32_t id, uint16_t options, std::unique_ptr<TParsedTokenList> tokens,
                           const TXlsCellRange& range)
    : Id(id), FirstRow(range.Top), LastRow(range.Bottom), FirstColumn(range.Left), LastColumn(range.Right),
      Options(options), FTokens(EmptyIfNull(std::move(tokens))) {}

// The previous list is destroyed, so references taken earlier from Tokens() must not be used
// afterwards.
void TArrayRecord::SetTokens(std::unique_ptr<TParsedTokenList> tokens) {
    FTokens = EmptyIfNull(std::move(tokens));
}

// Despite the name, the copy gets a token list of its own. Reserved is not a constructor argument
// and has to be carried over separately.
TRecordPtr<TBaseRecord> TArrayRecord::ShallowClone() const {
    auto r = MakeRecord<TArrayRecord>(Id, Options, FTokens->Clone(false, nullptr), Range());
    r->Reserved = Reserved;
    return r;
}

TRecordPtr<TBaseRecord> TArrayRecord::DoCopyTo(TSheetInfo*) const {
    return ShallowClone();
}

void TArrayRecord::SaveToStream(IDataStream&, const TSaveData&, int32_t) const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

void TArrayRecord::SaveBody(IDataStream&) const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}
int32_t TArrayRecord::TotalSizeNoHeaders() const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

TRecordPtr<TArrayRecord> CreateArrayRecordFromBiff(const TFormulaNameSource* names, int32_t id,
                                                   std::span<const uint8_t> data, TFunctionCache& cache,
                                                   std::u16string* failure) {
    const int32_t cce = failure ? BitOps::GetWord(data, 12) : ReadCce(data, 12);
    // The data holds first row, last row, first column, last column, while Create takes top, left,
    // bottom, right. Bytes 02 00 05 00 01 03 give rows 2 to 5 and columns 1 to 3.
    const TXlsCellRange range =
        TXlsCellRange::Create(BitOps::GetWord(data, 0), data[4], BitOps::GetWord(data, 2), data[5]);
    const uint16_t options = BitOps::GetWord(data, 6);
    const uint32_t reserved = BitOps::GetCardinal(data, 8);
    TFormulaConvertBiff8ToInternal converter;
    converter.SetHome(TFormulaHome::CellPart);
    std::unique_ptr<TParsedTokenList> tokens;
    if (!failure) {
        tokens = converter.ConvertSimple(names, range.Top, cache, false, cce, 14, data, range.Left);
    } else {
        tokens = converter.TryConvertSimple(names, range.Top, cache, false, cce, 14, data, range.Left, *failure);
        if (!tokens) tokens = std::make_unique<TParsedTokenList>();
    }
    auto record = TArrayRecord::CreateFromRange(id, options, std::move(tokens), range);
    record->Reserved = reserved;
    return record;
}

// ---- TABLE ----

TTableRecord::TTableRecord(int32_t id, uint16_t options, int32_t firstRow, int32_t lastRow,
                           int32_t firstColumn, int32_t lastColumn, int32_t input1Row, int32_t input1Column,
                           int32_t input2Row, int32_t input2Column)
    : Id(id), Options(options), FirstRow(firstRow), LastRow(lastRow), FirstColumn(firstColumn),
      LastColumn(lastColumn), Input1Row(input1Row), Input1Column(input1Column), Input2Row(input2Row),
      Input2Column(input2Column) {}

TRecordPtr<TTableRecord> TTableRecord::CreateFromRange(int32_t id, uint16_t options, int32_t firstRow,
                                                       int32_t lastRow, int32_t firstColumn,
                                                       int32_t lastColumn, int32_t input1Row,
                                                       int32_t input1Column, int32_t input2Row,
                                                       int32_t input2Column) {
    auto r = MakeRecord<TTableRecord>(id, options, firstRow, lastRow, firstColumn, lastColumn, input1Row,
                                      input1Column, input2Row, input2Column);
    // The constructor stores its arguments as given; only this factory normalizes them.
    r->Normalize();
    return r;
}

// Keeps each deleted bit in step with a column of -1, which is what Input1Deleted and
// Input2Deleted test. Only the column and the bit decide, not the row. An input read as 0xFFFF,
// 0xFFFF has column 65535 > 255, so it becomes (-1, -1) and its bit is set.
void TTableRecord::Normalize() noexcept {
    if (Input1Column > 255 || Input1Column < 0 || (Options & OptionInput1Deleted)) {
        Input1Row = Input1Column = -1;
        Options |= OptionInput1Deleted;
    }
    if (Input2Column > 255 || Input2Column < 0 || (Options & OptionInput2Deleted)) {
        Input2Row = Input2Column = -1;
        Options |= OptionInput2Deleted;
    }
}

TRecordPtr<TBaseRecord> TTableRecord::ShallowClone() const {
    return MakeRecord<TTableRecord>(Id, Options, FirstRow, LastRow, FirstColumn, LastColumn, Input1Row,
                                    Input1Column, Input2Row, Input2Column);
}

void TTableRecord::SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const {
    uint16_t options = Options;
    // Checks again at writing time, because the fields are public and may have changed since
    // Normalize; unlike there, the row counts too. Row 70000 is written as 0xFFFF, 0xFFFF with the
    // deleted bit set in the local options.
    auto input = [&](int32_t row, int32_t col, uint16_t deletedBit, uint16_t& outRow, uint16_t& outCol) {
        if ((options & deletedBit) || row < 0 || row > 0xFFFF || col < 0 || col > 0xFF) {
            outRow = outCol = 0xFFFF;
            options |= deletedBit;
        } else {
            outRow = static_cast<uint16_t>(row);
            outCol = static_cast<uint16_t>(col);
        }
    };
    uint16_t r1, c1, r2, c2;
    input(Input1Row, Input1Column, OptionInput1Deleted, r1, c1);
    // Both calls must come before the options word is written, since either may add its deleted
    // bit to it.
    input(Input2Row, Input2Column, OptionInput2Deleted, r2, c2);
    // The body is two row words, two column bytes, the options and four input words: 4 + 2 + 2 + 8
    // = 16 bytes.
    writer.WriteHeader(static_cast<uint16_t>(Id), 16);
    writer.WriteWord(static_cast<uint16_t>(FirstRow));
    writer.WriteWord(static_cast<uint16_t>(LastRow));
    writer.WriteByte(static_cast<uint8_t>(FirstColumn));
    writer.WriteByte(static_cast<uint8_t>(LastColumn));
    writer.WriteWord(options);
    writer.WriteWord(r1);
    writer.WriteWord(c1);
    writer.WriteWord(r2);
    writer.WriteWord(c2);
}

TRecordPtr<TTableRecord> CreateTableRecordFromBiff(int32_t id, std::span<const uint8_t> data) {
    // The span's index operator does not check bounds, so the size is tested before data[4] and
    // data[5] are read.
    if (data.size() < 16) throw ERangeError();
    // Options 0x000E, for example, become 0x000C, which keeps the row-input and two-input bits.
    return TTableRecord::CreateFromRange(id, static_cast<uint16_t>(BitOps::GetWord(data, 6) & ~0x0002),
                                         BitOps::GetWord(data, 0), BitOps::GetWord(data, 2), data[4], data[5],
                                         BitOps::GetWord(data, 8), BitOps::GetWord(data, 10),
                                         BitOps::GetWord(data, 12), BitOps::GetWord(data, 14));
}

// ---- attaching ----

void AttachArrayFromBiff(const TFormulaNameSource* names, TFunctionCache& cache, int32_t id,
                         std::span<const uint8_t> data, TFormulaRecord* lastFormula) {
    if (!lastFormula) FileInvalid();
    // The record is built in full first, so data that fails to decode throws before lastFormula is
    // touched.
    lastFormula->SetArrayRecord(CreateArrayRecordFromBiff(names, id, data, cache));
}

void AttachTableFromBiff(int32_t id, std::span<const uint8_t> data, TFormulaRecord* lastFormula) {
    if (!lastFormula) FileInvalid();
    lastFormula->SetTableRecord(CreateTableRecordFromBiff(id, data));
}

} // namespace tabulo
