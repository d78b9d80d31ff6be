/*
 * Keeps one formula cell of a BIFF8 sheet: tokens, last stored result and, where needed, an array
 * or table record; a linked list at the end chains such cells. The tokens are in one of three
 * states: an own list in FTokens, a deferred share in FShared with the cell it applies to, or a
 * waiting master that has neither and remembers just the master's row and column. The creators
 * choose the state from the record bytes or from given tokens, then fill options and result.
 * CloneTokens, MaterializeSharedTokens and EndSharedMasterWait turn the two compact states into
 * real tokens, so code that touches FTokens directly must first rule those states out.
 */
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"

#include <bit>
#include <cstring>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/SlabAllocator.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Formulas/TokenManipulator.h"
#include "Source/XlsAdapter/Model/CellSlot.h"

namespace tabulo {

namespace {

// Typed results: bytes 12-13 hold 0xFFFF, byte 6 the kind and byte 8 the value.
constexpr uint8_t ResultText = 0;
constexpr uint8_t ResultBoolean = 1;
constexpr uint8_t ResultError = 2;
// Read exactly like ResultText: both give a string result without text, since these bytes do not
// carry the text itself.
constexpr uint8_t ResultEmptyText = 3;

// An empty list stands for a formula that could not be read. It keeps FTokens non-null, and
// GetFormulaText shows it as #N/A.
std::unique_ptr<TParsedTokenList> EmptyTokens() {
    return std::make_unique<TParsedTokenList>();
}

// A lone ptgExp, as every cell of a shared or array formula holds: the token the decoder would
// give, without the decoder.
std::unique_ptr<TParsedTokenList> LoneExpTokens(int32_t row, int32_t column) {
    std::vector<TParsedTokenPtr> exp;
    exp.push_back(TParsedTokenPtr(new TExp_Token(row, column)));
    return std::make_unique<TParsedTokenList>(std::move(exp));
}

// FORMULA data whose tokens are exactly what the decoder reads as a lone ptgExp: cce 5, the ptg,
// the master row and column.
bool IsLoneExpData(std::span<const uint8_t> data) noexcept {
    // 27 is the 22 bytes before the tokens plus the 5 token bytes. The size is tested first so
    // that the reads after it stay inside the data.
    return data.size() >= 27 && BitOps::GetWord(data, 20) == 5 && data[22] == 0x01;
}

} // namespace

// Null tokens become an empty list, so a record built here is neither deferred nor waiting. The
// function flags are left to the caller, as CreateFromBiff and CreateFromTokens do.
TFormulaRecord::TFormulaRecord(int32_t row, int32_t column, std::unique_ptr<TParsedTokenList> tokens)
    : Row(row), Column(column), FTokens(tokens ? std::move(tokens) : EmptyTokens()) {}

// The flags are read from shared in the initializer list, before the body moves the pointer away.
// sharedRow and sharedColumn are the cell the relative references are applied to, passed
// separately from the record's own cell.
TFormulaRecord::TFormulaRecord(int32_t row, int32_t column, std::shared_ptr<const TSharedFormula> shared,
                               int32_t sharedRow, int32_t sharedColumn, int32_t format)
    : Row(row), Column(column), FFlags(shared->FunctionFlags()) {
    DeferTo(std::move(shared), sharedRow, sharedColumn, format);
}

// Leaves FTokens and FShared both null, which is the waiting state. The column fits its 16 bits
// because CreateSharedMasterFromBiff reads it from a 16-bit word.
TFormulaRecord::TFormulaRecord(TWaitingMaster, int32_t row, int32_t column, int32_t masterRow, int32_t masterColumn)
    : Row(row), Column(column), FSharedColumn(static_cast<uint16_t>(masterColumn)), FSharedRow(masterRow) {}

// The upper limits are those of the fields DeferTo writes: 16 bits for the column and 8 for the
// format. Without the test, column 65536 or format 256 would be stored as 0 and the references
// would be worked out for the wrong cell.
bool TFormulaRecord::CanDeferAt(const TSharedFormula& shared, int32_t row, int32_t column, int32_t format) noexcept {
    return shared.CanDefer() && row >= 0 && column >= 0 && column <= UINT16_MAX && format >= 0 && format <= UINT8_MAX;
}

// Returns null when the position does not fit or when no shared_ptr owns the formula, in which
// case locking the weak pointer yields nothing. Callers then copy the tokens or report that they
// could not share.
std::shared_ptr<const TSharedFormula> TFormulaRecord::DeferrableOwner(const TSharedFormula& shared, int32_t row,
                                                                      int32_t column, int32_t format) {
    if (!CanDeferAt(shared, row, column, format)) return nullptr;
    return shared.weak_from_this().lock();
}

// Expects values that passed CanDeferAt, since both casts narrow silently. Dropping FTokens keeps
// the record in a single state; options and function flags are left for the caller to update.
void TFormulaRecord::DeferTo(std::shared_ptr<const TSharedFormula> owner, int32_t row, int32_t column,
                             int32_t format) noexcept {
    FShared = std::move(owner);
    FSharedRow = row;
    FSharedColumn = static_cast<uint16_t>(column);
    FSharedFormat = static_cast<uint8_t>(format);
    FTokens.reset();
}

TFormulaRecord::~TFormulaRecord() = default;

// Builds the record in the slab when one is given, otherwise on the heap. Both ways hand back the
// same pointer type, so FInSlab has to tell Release later where the memory came from.
template <class... A>
TRecordPtr<TFormulaRecord> TFormulaRecord::Make(TSlabAllocator* slab, A&&... args) {
    if (!slab) return TRecordPtr<TFormulaRecord>(new TFormulaRecord(std::forward<A>(args)...));
    TFormulaRecord* record = slab->Make<TFormulaRecord>(
        [&](void* room) { return new (room) TFormulaRecord(std::forward<A>(args)...); });
    record->FInSlab = true;
    return TRecordPtr<TFormulaRecord>(record);
}

// A slab record must not reach delete, because its memory was not allocated on its own; the slab
// only has its destructor run through Destroy.
void TFormulaRecord::Release() noexcept {
    if (!FInSlab) {
        delete this;
        return;
    }
    TSlabAllocator::Destroy(this);
}

// Neither FInSlab nor the list links are taken from the source: the copies made in DoCopyTo and
// ShallowClone are plain heap objects and do not belong to the source's list. Copying a waiting
// master ends the wait in the source too, because CloneTokens writes out its ptgExp first.
TFormulaRecord::TFormulaRecord(const TFormulaRecord& other, bool deep)
    : TCellRecord(), Row(other.Row), Column(other.Column), Options(other.Options),
      RecalcIndex1(other.RecalcIndex1), RecalcIndex2(other.RecalcIndex2), FFlags(other.FFlags),
      FResultType(other.FResultType), FSharedFormat(other.FSharedFormat), FSharedColumn(other.FSharedColumn),
      FSharedRow(other.FSharedRow), FResultNumber(other.FResultNumber), FShared(other.FShared) {
    // A deferred shared formula stays deferred in the copy: both read the same shared tokens.
    if (!FShared) FTokens = other.CloneTokens();
    // Checked for text first so that a copy without any does not allocate the extra block.
    if (other.FExtra && !other.FExtra->ResultText.empty()) Extra().ResultText = other.FExtra->ResultText;
    // A shallow copy goes without the array and table records, though its tokens may still point
    // at them.
    if (deep && other.FExtra) {
        if (other.FExtra->Array) SetArrayRecord(TBaseRecord::CloneAs(other.FExtra->Array.get(), nullptr));
        if (other.FExtra->Table) SetTableRecord(TBaseRecord::CloneAs(other.FExtra->Table.get(), nullptr));
    }
}

// Reads row at 0, column at 2, result at 6, options at 14, token length at 20 and tokens from 22.
// undecodable also chooses how failures are handled: when null they throw; when given it receives
// the reason, and the record keeps its options and result with an empty token list.
TRecordPtr<TFormulaRecord> TFormulaRecord::CreateFromBiff(const TFormulaNameSource* names,
                                                          TFunctionCache& cache,
                                                          std::span<const uint8_t> data,
                                                          std::optional<std::u16string>* undecodable,
                                                          TSlabAllocator* slab) {
    // Cell, XF, value, options and chain whole: the cell keeps its value whatever follows them.
    if (data.size() < 22 && (data.size() < 20 || !undecodable)) throw ERangeError();
    const int32_t row = BitOps::GetWord(data, 0);
    const int32_t column = BitOps::GetWord(data, 2);
    // With 20 or 21 bytes the token length itself is cut off, yet options and result are whole and
    // are still read.
    if (data.size() < 22) {
        *undecodable = std::u16string(FormulaCutBeforeItsTokens);
        auto record = Make(slab, row, column, EmptyTokens());
        record->Options = BitOps::GetWord(data, 14);
        record->ReadStoredResult(data);
        return record;
    }
    const int32_t cce = BitOps::GetWord(data, 20);
    // Tokens running past the record cost only the formula when the caller takes the failure.
    const bool fits = static_cast<size_t>(22) + static_cast<size_t>(cce) <= data.size();
    // For example, a length of 30 in a 40-byte record needs 22 + 30 = 52 bytes, so the tokens do
    // not fit.
    if (!fits && !undecodable) throw ERangeError();
    bool aggregate = false, subtotal = false;
    std::unique_ptr<TParsedTokenList> tokens;
    // Testing fits first guarantees 27 bytes here, enough for the master's row at 23 and column at
    // 25.
    if (fits && cce == 5 && data[22] == 0x01) {
        tokens = LoneExpTokens(BitOps::GetWord(data, 23), BitOps::GetWord(data, 25));
    } else if (!undecodable) {
        tokens = ConvertBiff8ToInternal(names, row, column, aggregate, subtotal, cache, false, cce, 22, data,
                                        TFormulaHome::Cell);
    } else {
        std::u16string failure;
        tokens = TryConvertBiff8ToInternal(names, row, column, aggregate, subtotal, cache, false, cce, 22, data,
                                           failure, TFormulaHome::Cell);
        // A null list is how the non-throwing decoder reports failure; an empty list replaces it
        // so the record stays usable.
        if (!tokens) {
            *undecodable = std::move(failure);
            tokens = EmptyTokens();
        }
    }
    auto record = Make(slab, row, column, std::move(tokens));
    record->Options = BitOps::GetWord(data, 14);
    record->FFlags = static_cast<uint8_t>((subtotal ? FlagSubtotal : 0) | (aggregate ? FlagAggregate : 0));
    record->ReadStoredResult(data);
    return record;
}

// Reads up to byte 13, which the length checks of the callers here cover. Any earlier text is
// dropped first, since a text result arrives without its characters and SetStringResult has to
// supply them.
void TFormulaRecord::ReadStoredResult(std::span<const uint8_t> data) {
    // Typed results: bytes 12-13 hold 0xFFFF, byte 6 the kind and byte 8 the value; any other
    // bytes are the number. Kinds the file does not define leave the result empty.
    DropResultText();
    FResultNumber = 0;
    FResultType = fvEmpty;
    // These are the top two bytes of a little-endian double. All ones there is a NaN pattern, so
    // no finite number can be mistaken for a typed result.
    if (data[12] == 0xFF && data[13] == 0xFF) {
        switch (data[6]) {
        case ResultText:
        case ResultEmptyText:
            FResultType = fvStringValue;
            return;
        case ResultBoolean:
            FResultType = fvBoolean;
            // Just the byte 1 counts as true; other values read as false.
            FResultNumber = data[8] == 1 ? 1 : 0;
            return;
        case ResultError:
            // An unknown error code leaves the result empty with number 0 instead of storing a
            // code that nothing can name.
            if (IsFormulaErrorCode(data[8])) {
                FResultType = fvError;
                FResultNumber = data[8];
            }
            return;
        default:
            return;
        }
    }
    // The file holds the double in little-endian order. Six zero bytes followed by F0 3F give
    // 0x3FF0000000000000, which is 1.0; the loop for other machines starts at the last byte so
    // that it ends up highest.
    uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&bits, data.data() + 6, sizeof bits);
    } else {
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | data[6 + static_cast<size_t>(i)];
    }
    FResultType = fvNumber;
    FResultNumber = std::bit_cast<double>(bits);
}

// Looks up the shared formula by the master cell in the ptgExp. Null means the data is not a lone
// ptgExp or the list has no formula for that master, and no record was made.
TRecordPtr<TFormulaRecord> TFormulaRecord::CreateSharedCellFromBiff(std::span<const uint8_t> data,
                                                                    const TShrFmlaRecordList& shared,
                                                                    int32_t format, int32_t applyRow,
                                                                    int32_t applyColumn, TSlabAllocator* slab) {
    if (!IsLoneExpData(data)) return nullptr;
    // The list's own pointer is copied: no weak pointer to lock for each cell.
    const std::shared_ptr<TSharedFormula>* owner =
        shared.TryGetOwner(BitOps::GetWord(data, 23), BitOps::GetWord(data, 25));
    if (!owner) return nullptr;
    return CreateSharedCellFromBiff(data, *owner, format, applyRow, applyColumn, slab);
}

// The record's own cell comes from the data, while applyRow and applyColumn say where the relative
// references are applied. Null is returned when the formula cannot be deferred there.
TRecordPtr<TFormulaRecord> TFormulaRecord::CreateSharedCellFromBiff(std::span<const uint8_t> data,
                                                                    const std::shared_ptr<TSharedFormula>& owner,
                                                                    int32_t format, int32_t applyRow,
                                                                    int32_t applyColumn, TSlabAllocator* slab) {
    if (data.size() < 22 || !owner || !CanDeferAt(*owner, applyRow, applyColumn, format)) return nullptr;
    TRecordPtr<TFormulaRecord> record =
        Make(slab, BitOps::GetWord(data, 0), BitOps::GetWord(data, 2), std::shared_ptr<const TSharedFormula>(owner),
             applyRow, applyColumn, format);
    // The shared bit is cleared because the cell now holds the formula itself in deferred form,
    // not a pointer to a master.
    record->Options = static_cast<uint16_t>(BitOps::GetWord(data, 14) & ~OptionShared);
    record->ReadStoredResult(data);
    return record;
}

// Makes a record that knows its master's position but allocates no tokens yet. ApplySharedFormula
// normally follows and gives it the formula; EndSharedMasterWait writes the ptgExp out if the
// tokens are needed earlier. The shared bit in the options stays set until then.
TRecordPtr<TFormulaRecord> TFormulaRecord::CreateSharedMasterFromBiff(std::span<const uint8_t> data,
                                                                     TSlabAllocator* slab) {
    if (!IsLoneExpData(data)) return nullptr;
    TRecordPtr<TFormulaRecord> record = Make(slab, TWaitingMaster{}, BitOps::GetWord(data, 0), BitOps::GetWord(data, 2),
                                             BitOps::GetWord(data, 23), BitOps::GetWord(data, 25));
    record->Options = BitOps::GetWord(data, 14);
    record->ReadStoredResult(data);
    return record;
}

// Does nothing unless the record is waiting, so it can be called freely. It is const because the
// formula keeps its meaning and only its storage changes.
void TFormulaRecord::EndSharedMasterWait() const {
    if (IsSharedMasterWaiting()) FTokens = LoneExpTokens(FSharedRow, FSharedColumn);
}

// Makes the deferred record in one step, without first building tokens that ApplySharedFormula
// would discard. Null means the formula cannot be deferred at this cell and the caller needs
// another route.
TRecordPtr<TFormulaRecord> TFormulaRecord::CreateFromShared(int32_t row, int32_t column, const TSharedFormula& shared,
                                                            int32_t format, const TSingleFormulaValue& result,
                                                            uint16_t options, bool assignsValueToName) {
    std::shared_ptr<const TSharedFormula> owner = DeferrableOwner(shared, row, column, format);
    if (!owner) return nullptr;
    // As CreateFromTokens and ApplySharedFormula would leave it.
    TRecordPtr<TFormulaRecord> record(new TFormulaRecord(row, column, std::move(owner), row, column, format));
    record->Options = static_cast<uint16_t>(options & ~OptionShared);
    record->SetResult(result);
    record->RecalcIndex2 = TRecalcIndex{1};
    record->SetAssignsValueToName(assignsValueToName);
    return record;
}

// For a cell whose formula equals one already held. Formulas with relative references are refused,
// as equal tokens would then still depend on the cell; without them the format no longer matters
// and 0 is passed. The options are kept whole, unlike those of a cell read through a shared
// formula.
TRecordPtr<TFormulaRecord> TFormulaRecord::CreateRepeatedFromBiff(std::span<const uint8_t> data,
                                                                  const TSharedFormula& formula,
                                                                  TSlabAllocator* slab) {
    if (data.size() < 22 || formula.HasRelativeReferences()) return nullptr;
    const int32_t row = BitOps::GetWord(data, 0);
    const int32_t column = BitOps::GetWord(data, 2);
    std::shared_ptr<const TSharedFormula> owner = DeferrableOwner(formula, row, column, 0);
    if (!owner) return nullptr;
    TRecordPtr<TFormulaRecord> record = Make(slab, row, column, std::move(owner), row, column, 0);
    record->Options = BitOps::GetWord(data, 14);
    record->ReadStoredResult(data);
    return record;
}

// Swaps the record's own list for a shared one to save memory. The caller must already know that
// the tokens are equal, as nothing is compared here; for the same reason the flags stay as they
// are. On false the record is unchanged.
bool TFormulaRecord::ShareEqualTokens(const TSharedFormula& formula) {
    std::shared_ptr<const TSharedFormula> owner =
        formula.HasRelativeReferences() ? nullptr : DeferrableOwner(formula, Row, Column, 0);
    if (!owner) return false;
    DeferTo(std::move(owner), Row, Column, 0);
    return true;
}

TRecordPtr<TFormulaRecord>
TFormulaRecord::CreateFromTokens(int32_t row, int32_t column, std::unique_ptr<TParsedTokenList> cellTokens,
                                 const TSingleFormulaValue& result, uint16_t options, bool assignsValueToName,
                                 std::unique_ptr<TParsedTokenList> arrayTokens,
                                 const TXlsCellRange* arrayRange, uint16_t arrayOptions) {
    // Noted before the move on the next line, after which cellTokens is null.
    const bool hasTokens = cellTokens != nullptr;
    auto record = MakeRecord<TFormulaRecord>(row, column, std::move(cellTokens));
    record->Options = options;
    record->SetResult(result);
    record->RecalcIndex2 = TRecalcIndex{1};
    // Set before the flags are recomputed at the end, which keeps this one bit and replaces the
    // other two.
    record->SetAssignsValueToName(assignsValueToName);
    if (arrayTokens) {
        // Without a range the array covers just its own cell: row 4, column 2 gives 4,2 to 4,2.
        const TXlsCellRange range =
            arrayRange ? *arrayRange : TXlsCellRange::Create(row, column, row, column);
        record->SetArrayRecord(TArrayRecord::CreateFromRange(TArrayRecord::RecordId, arrayOptions,
                                                             std::move(arrayTokens), range));
    }
    if (hasTokens) record->RecomputeFunctionFlags();
    return record;
}

// ---- tokens ----

void TFormulaRecord::SetTokens(std::unique_ptr<TParsedTokenList> tokens) {
    // Leaves the deferred state, since a record with FShared set would ignore the new list.
    // Setting FTokens also ends a master's wait.
    FShared.reset();
    FTokens = tokens ? std::move(tokens) : EmptyTokens();
    RecomputeFunctionFlags();
}

// Returns a new list that belongs to the caller. For a deferred record this is where the relative
// references are applied to the stored cell and format; the record itself stays deferred.
std::unique_ptr<TParsedTokenList> TFormulaRecord::CloneTokens() const {
    EndSharedMasterWait();
    if (FShared)
        return TTokenManipulator::AbsoluteCopyOfSharedTokens(FShared->Tokens(), FSharedRow, FSharedColumn,
                                                             FSharedFormat);
    return FTokens->Clone(false, nullptr);
}

// The copy must come before the reset, because CloneTokens reads FShared. If the copy throws, the
// record is still deferred and intact.
void TFormulaRecord::MaterializeSharedTokens() const {
    FTokens = CloneTokens();
    FShared.reset();
}

// Gives the shared tokens without expanding them, so references may still be relative. Fit for
// questions that do not depend on the cell, such as which functions or sheets are used.
const TParsedTokenList& TFormulaRecord::TokensForInspection() const {
    return FShared ? FShared->Tokens() : GetTokens();
}

// A deferred shared formula is never a lone ptgExp or ptgTbl (such formulas are not deferred), and
// its references to other sheets are the same relative or absolute.
bool TFormulaRecord::IsExpFormula() const {
    return !FShared && GetTokens().IsSharedFormulaPointer();
}

bool TFormulaRecord::IsTableFormula() const {
    // The count is tested before the first token is read, so an empty list of an undecoded formula
    // is not indexed.
    return !FShared && GetTokens().Count() == 1 &&
           dynamic_cast<const TTableToken*>(FTokens->Tokens()[0].get()) != nullptr;
}

// A waiting master answers from its two fields, without building a token. On false the output
// arguments are left untouched.
bool TFormulaRecord::GetSharedFormulaKey(int32_t& masterRow, int32_t& masterColumn) const {
    if (IsSharedMasterWaiting()) {
        masterRow = FSharedRow;
        masterColumn = FSharedColumn;
        return true;
    }
    if (FShared || FTokens->Count() != 1) return false;
    const auto* exp = dynamic_cast<const TExp_Token*>(FTokens->Tokens()[0].get());
    if (!exp) return false;
    masterRow = exp->Row;
    masterColumn = exp->Col;
    return true;
}

bool TFormulaRecord::HasCrossSheetRefs() const {
    return TTokenManipulator::HasCrossSheetRefs(TokensForInspection());
}

// Defers when the formula allows it and otherwise makes a copy through the overload below. Either
// way the record ends with the shared bit cleared and its function flags matching the formula.
void TFormulaRecord::ApplySharedFormula(const TSharedFormula& shared, int32_t row, int32_t format,
                                        int32_t column) {
    std::shared_ptr<const TSharedFormula> owner = DeferrableOwner(shared, row, column, format);
    if (!owner) {
        ApplySharedFormula(shared.Tokens(), row, format, column);
        return;
    }
    DeferTo(std::move(owner), row, column, format);
    Options = static_cast<uint16_t>(Options & ~OptionShared);
    // Takes the flags already worked out for the shared formula instead of scanning its tokens,
    // and keeps the name bit. It must follow DeferTo, which sets FShared.
    FFlags = static_cast<uint8_t>((FFlags & FlagAssignsValueToName) | FShared->FunctionFlags());
}

void TFormulaRecord::ApplySharedFormula(const TParsedTokenList& sharedTokens, int32_t row, int32_t format,
                                        int32_t column) {
    // Gives a deferred record a list of its own first, since the comparison below is made against
    // FTokens.
    if (FShared) MaterializeSharedTokens();
    std::unique_ptr<TParsedTokenList> copy;
    try {
        // The caller may pass this record's own list, which is then changed in place; otherwise a
        // separate copy is made and the old list survives a failure.
        if (&sharedTokens != FTokens.get())
            copy = TTokenManipulator::AbsoluteCopyOfSharedTokens(sharedTokens, row, column, format);
        else
            TTokenManipulator::MakeSharedTokensAbsolute(*FTokens, row, column, format);
    } catch (const ETokenException& e) {
        // Positions here count from 0 and the message from 1, so row 4, column 2 is reported as 5,
        // 3.
        XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaInCell, {row + 1, column + 1, e.Token()});
    }
    // Only a list that was made absolute in full replaces the old one.
    if (copy) FTokens = std::move(copy);
    Options = static_cast<uint16_t>(Options & ~OptionShared);
    RecomputeFunctionFlags();
}

// ---- flags ----

void TFormulaRecord::RecomputeFunctionFlags() {
    bool subtotal = false, aggregate = false;
    // Works on the shared tokens as they are, so recomputing the flags does not force a deferred
    // formula to be expanded.
    TTokenManipulator::FindSubtotalAndAggregate(TokensForInspection(), subtotal, aggregate);
    // The name bit cannot be found in the tokens, so it is carried over from the old flags.
    FFlags = static_cast<uint8_t>((FFlags & FlagAssignsValueToName) | (subtotal ? FlagSubtotal : 0) |
                                  (aggregate ? FlagAggregate : 0));
}

// ---- result ----

void TFormulaRecord::StoreResult(int32_t type, double number, std::u16string text) {
    FResultType = static_cast<uint8_t>(type);
    FResultNumber = number;
    // The extra block is allocated just for non-empty text. An empty string result is told by its
    // type alone.
    if (type == fvStringValue && !text.empty())
        Extra().ResultText = std::move(text);
    else
        DropResultText();
}

TSingleFormulaValue TFormulaRecord::GetFormulaResult() const {
    TSingleFormulaValue value;
    value.ValueType = FResultType;
    value.Number = FResultNumber;
    // With no extra block the string stays empty, which is also how an empty text result is
    // returned.
    if (FExtra) value.StringValue = FExtra->ResultText;
    return value;
}

// Narrows what a formula may hold, so fvEmpty and fvMissingArg are not stored by this path,
// although ReadStoredResult can leave fvEmpty.
void TFormulaRecord::SetResult(const TSingleFormulaValue& value) {
    switch (value.ValueType) {
    case fvNumber:
    case fvDateTime:
    case fvStringValue:
    case fvBoolean:
    case fvError:
        StoreResult(value.ValueType, value.Number, value.StringValue);
        return;
    // A formula that yields nothing counts as the number 0.
    case fvEmpty:
    case fvMissingArg:
        StoreResult(fvNumber, 0.0, {});
        return;
    // Value types that have no place in a cell result become #N/A.
    default:
        StoreResult(fvError, fe_NA, {});
        return;
    }
}

void TFormulaRecord::SetStringResult(std::u16string text) {
    StoreResult(fvStringValue, 0, std::move(text));
}

void TFormulaRecord::SetResultFromCellValue(const TCellValue& value) {
    if (value.IsFormula())
        SetResult(value.FormulaResult);
    else
        SetResult(value.ToSingleFormulaValue());
}

// ---- array and table ----

TExtraFormula& TFormulaRecord::Extra() {
    // Allocated on first use because many formulas have no text, array or table. Call it when
    // there is something to store; DropExtraIfEmpty frees the block once its parts are gone.
    if (!FExtra) FExtra = std::make_unique<TExtraFormula>();
    return *FExtra;
}

void TFormulaRecord::DropExtraIfEmpty() noexcept {
    if (FExtra && FExtra->IsEmpty()) FExtra.reset();
}

void TFormulaRecord::DropResultText() noexcept {
    if (!FExtra) return;
    // Assigning an empty string frees the text's buffer, which clear() would keep.
    FExtra->ResultText = std::u16string();
    // The block itself survives when it still holds an array or table.
    DropExtraIfEmpty();
}

TArrayRecord* TFormulaRecord::GetArrayRecord() const noexcept {
    return FExtra ? FExtra->Array.get() : nullptr;
}

TTableRecord* TFormulaRecord::GetTableRecord() const noexcept {
    return FExtra ? FExtra->Table.get() : nullptr;
}

// Hands the previous record back to the caller, who now owns it. Passing null just removes it, and
// the extra block goes too if nothing else is left in it.
TRecordPtr<TArrayRecord> TFormulaRecord::SetArrayRecord(TRecordPtr<TArrayRecord> record) {
    TRecordPtr<TArrayRecord> old = FExtra ? std::move(FExtra->Array) : nullptr;
    if (record) Extra().Array = std::move(record);
    DropExtraIfEmpty();
    return old;
}

TRecordPtr<TTableRecord> TFormulaRecord::SetTableRecord(TRecordPtr<TTableRecord> record) {
    TRecordPtr<TTableRecord> old = FExtra ? std::move(FExtra->Table) : nullptr;
    if (record) Extra().Table = std::move(record);
    DropExtraIfEmpty();
    return old;
}

// ---- reading ----

std::u16string TFormulaRecord::GetFormulaText(const ICellList* cells) const {
    // Without a cell list the default options apply.
    const TFormulaReadOptions options = cells ? cells->GetFormulaReadOptions() : TFormulaReadOptions{};
    if (options.WithoutFormulaText) return {};
    // Tokens that could not be decoded, kept by recovery mode: no formula to render.
    if (GetTokens().Count() == 0) return u"=#N/A";
    // A failure while rendering costs only this formula's text and is not passed on to the caller.
    try {
        return TFormulaConvertInternalToText::CellTokensToText(GetTokens(), Row, Column, options.R1C1, cells);
    } catch (const ETabuloException&) {
        return u"=#N/A";
    }
}

TFormulaSpan TFormulaRecord::GetSpan(const ICellList* cells) const {
    // Only a lone ptgExp or ptgTbl spans cells, and a deferred shared formula is neither.
    if (!cells || FShared || GetTokens().Count() != 1) return TFormulaSpan::Default();
    const TBaseParsedToken* token = FTokens->Tokens()[0].get();
    if (const auto* exp = dynamic_cast<const TExp_Token*>(token)) {
        TArrayRecord* array = nullptr;
        // The last argument is true just for the cell that owns the array record; the other cells
        // of the array point to the same record and get false.
        if (cells->TryGetArrayRecord(exp->Row, exp->Col, array))
            return TFormulaSpan::Create(array->RowCount(), array->ColCount(), array == GetArrayRecord());
    } else if (const auto* table = dynamic_cast<const TTableToken*>(token)) {
        TTableRecord* record = nullptr;
        if (cells->TryGetTableRecord(table->Row, table->Col, record))
            return TFormulaSpan::Create(record->RowCount(), record->ColCount(), record == GetTableRecord());
    }
    // Also reached by a ptgExp whose master has no array record, as with a cell of a shared
    // formula.
    return TFormulaSpan::Default();
}

void TFormulaRecord::GetValue(const ICellList* cells, TCellValue& value) const {
    value = TCellValue(TFormula::Create(GetFormulaText(cells), GetFormulaResult(), GetSpan(cells)));
}

// Gives the result without copying its text. The returned number depends on the kind: the value
// itself for numbers, 0 or 1 for booleans, and 0 for errors, whose code goes to errorCode.
double TFormulaRecord::GetKindAndNumber(int32_t& kind, int32_t& errorCode) const {
    errorCode = NoErrorCode;
    switch (FResultType) {
    case fvNumber:
    case fvDateTime:
        kind = ValueKindNumber;
        return FResultNumber;
    case fvStringValue:
        kind = ValueKindString;
        // For text the number only tells whether there is any: 0 for empty, 1 otherwise.
        return !FExtra || FExtra->ResultText.empty() ? 0 : 1;
    case fvBoolean:
        kind = ValueKindBoolean;
        return FResultNumber != 0 ? 1 : 0;
    case fvError:
        kind = ValueKindError;
        errorCode = static_cast<int32_t>(FResultNumber);
        return 0;
    default:
        kind = ValueKindEmpty;
        return 0;
    }
}

// ---- copies ----

TRecordPtr<TBaseRecord> TFormulaRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
    return TRecordPtr<TBaseRecord>(new TFormulaRecord(*this, true));
}

TRecordPtr<TBaseRecord> TFormulaRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TFormulaRecord(*this, false));
}

// ---- saving ----

// Until tokens can be encoded again, a formula cannot be written.
void TFormulaRecord::SaveToStream(IDataStream&, const TSaveData&, int32_t) const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}
int32_t TFormulaRecord::TotalSize() const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}
int32_t TFormulaRecord::TotalSizeNoHeaders() const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

void TFormulaRecord::SaveToPxl(TPxlStream&, const TSaveData&, int32_t) const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

// ---- formula cache ----

void TFormulaCache::Add(TFormulaRecord* formula) noexcept {
    // Appends at the end. The formula must not be in a list yet, since its links are overwritten.
    // The list does not own its records.
    formula->FPrev = FLast;
    formula->FNext = nullptr;
    if (FLast)
        FLast->FNext = formula;
    else
        FFirst = formula;
    FLast = formula;
    ++FCount;
}

// The neighbours and ends are checked before anything is changed, so a throw leaves the list as it
// was. Returns the next record, or the previous one at the end, or null when the list is now
// empty: removing C from A, B, C returns B.
TFormulaRecord* TFormulaCache::Remove(TFormulaRecord* formula) {
    if (formula->FPrev) {
        if (formula->FPrev->FNext != formula) TbuMessages::RaiseError(TTbuErr::InternalError);
    } else if (FFirst != formula) {
        TbuMessages::RaiseError(TTbuErr::InternalError);
    }
    if (formula->FNext) {
        if (formula->FNext->FPrev != formula) TbuMessages::RaiseError(TTbuErr::InternalError);
    } else if (FLast != formula) {
        TbuMessages::RaiseError(TTbuErr::InternalError);
    }
    TFormulaRecord* prev = formula->FPrev;
    TFormulaRecord* next = formula->FNext;
    if (prev)
        prev->FNext = next;
    else
        FFirst = next;
    if (next)
        next->FPrev = prev;
    else
        FLast = prev;
    formula->FPrev = formula->FNext = nullptr;
    --FCount;
    return next ? next : prev;
}

// Unlinks the records without deleting them. Each one's links are reset because OnAdd takes null
// links as a sign that a record is not listed; the next pointer is saved before that.
void TFormulaCache::Clear() noexcept {
    for (TFormulaRecord* f = FFirst; f;) {
        TFormulaRecord* next = f->FNext;
        f->FPrev = f->FNext = nullptr;
        f = next;
    }
    FFirst = FLast = nullptr;
    FCount = 0;
}

std::vector<TCellAddress> TFormulaCache::DataTableCells() const {
    std::vector<TCellAddress> result;
    // Positions are stored from 0 and returned from 1, in list order: row 0, column 0 becomes 1,
    // 1.
    for (const TFormulaRecord* f = FFirst; f; f = f->FNext)
        if (f->GetTableRecord()) result.push_back(TCellAddress::Create(f->Row + 1, f->Column + 1));
    return result;
}

namespace {

// The kind is checked before the static cast; an empty cell or another kind of record gives null.
TFormulaRecord* FormulaOf(const TCell& cell) noexcept {
    TBaseRowColRecord* r = cell.GetRecord();
    return r && r->GetCellKind() == CellKindFormula ? static_cast<TFormulaRecord*>(r) : nullptr;
}

} // namespace

void TFormulaCache::OnAdd(const TCell& cell) noexcept {
    // Null links alone do not prove a record is unlisted, as the sole record of a list has them
    // too; comparing with FFirst settles that case.
    TFormulaRecord* f = FormulaOf(cell);
    // A record already listed (the same record stored twice) is not linked again.
    if (f && !f->FPrev && !f->FNext && FFirst != f) Add(f);
}

void TFormulaCache::OnDelete(const TCell& cell) noexcept {
    TFormulaRecord* f = FormulaOf(cell);
    if (!f || (!f->FPrev && !f->FNext && FFirst != f)) return;
    // Remove can throw, and an exception leaving this noexcept function would end the program.
    try {
        Remove(f);
    } catch (...) {
        // A record listed in another cache: leave both as they are.
    }
}

} // namespace tabulo
