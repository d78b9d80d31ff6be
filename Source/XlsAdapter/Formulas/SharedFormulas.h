#pragma once
// Formulas stored once for many cells. A cell of a shared or array formula holds a FORMULA whose
// tokens are one ptgExp naming the master cell; the real tokens follow the master's FORMULA in a
// SHRFMLA record (shared formulas, relative references) or an ARRAY record (array formulas). A
// data table is a FORMULA with one ptgTbl followed by a TABLE record.
//
// The binary loader of a sheet keeps one TShrFmlaRecordList and the last FORMULA record it read,
// and calls, record by record:
//   FORMULA  -> list.ResolveFormula(formula, format)
//   SHRFMLA  -> list.AddFromBiff(names, cache, data, lastFormula, format)
//   ARRAY    -> AttachArrayFromBiff(names, cache, id, data, lastFormula)
//   TABLE    -> AttachTableFromBiff(id, data, lastFormula)
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TFormulaNameSource;
class TFunctionCache;
class TFormulaRecord;

// The tokens of one SHRFMLA record, relative to its master cell. Owned by a shared pointer, it can
// stand for the tokens of every cell that uses it (see TFormulaRecord::ApplySharedFormula).
class TSharedFormula : public std::enable_shared_from_this<TSharedFormula> {
public:
    TSharedFormula(int32_t masterRow, int32_t masterColumn, std::unique_ptr<TParsedTokenList> tokens);
    // SHRFMLA data: range (6 bytes), reserved and use count (2), cce (2), tokens and extra data.
    // Decoded in relative mode; token errors name the master cell. With failure, tokens that
    // cannot be decoded give an empty formula and their message there instead of the error.
    static std::unique_ptr<TSharedFormula> Create(const TFormulaNameSource* names, TFunctionCache& cache,
                                                  std::span<const uint8_t> data, int32_t masterRow,
                                                  int32_t masterColumn, std::u16string* failure = nullptr);

    int32_t MasterRow;
    int32_t MasterColumn;
    const TParsedTokenList& Tokens() const noexcept { return *FTokens; }
    // Every relative reference is a plain cell or area form, whose absolute form for any cell can
    // be made without failing, and the tokens are not a lone ptgExp or ptgTbl: a cell can then
    // keep these tokens in place of a copy of its own.
    bool CanDefer() const noexcept { return FCanDefer; }
    // The formula record's function flags (SUBTOTAL, AGGREGATE) of these tokens.
    uint8_t FunctionFlags() const noexcept { return FFunctionFlags; }
    // Some token is a relative cell or area form (the usual case of a shared formula): the
    // tokens differ from cell to cell.
    bool HasRelativeReferences() const noexcept { return FRelative; }

private:
    std::unique_ptr<TParsedTokenList> FTokens;
    bool FCanDefer = false;
    bool FRelative = false;
    uint8_t FFunctionFlags = 0;
};

// The shared formulas of one sheet while it loads, by master cell. The first formula added for a
// master cell stays.
class TShrFmlaRecordList {
public:
    // The shared formula of a master cell, or null.
    TSharedFormula* TryGet(int32_t masterRow, int32_t masterColumn) const {
        const std::shared_ptr<TSharedFormula>* owner = TryGetOwner(masterRow, masterColumn);
        return owner ? owner->get() : nullptr;
    }
    // The same as the pointer that owns it, or null; it stays valid until the next formula is added.
    const std::shared_ptr<TSharedFormula>* TryGetOwner(int32_t masterRow, int32_t masterColumn) const;
    // Adds the formula unless one with the same master cell is there; gives the one kept.
    TSharedFormula* Add(std::shared_ptr<TSharedFormula> formula);
    // The same under another master cell: masters whose SHRFMLA data are the same can hold one
    // formula (its own master cell is then the first's). A null formula is not added.
    TSharedFormula* AddFor(int32_t masterRow, int32_t masterColumn, std::shared_ptr<TSharedFormula> formula);
    int32_t Count() const noexcept { return FCount; }
    void Clear() noexcept {
        FSlots.clear();
        FCount = 0;
        FLast = nullptr;
    }

    // A FORMULA just read: when it points at a master cell whose shared formula is known, it gets
    // that formula's tokens at once, made absolute for its own row and column.
    void ResolveFormula(TFormulaRecord& formula, int32_t format) const;
    // A SHRFMLA record: lastFormula (the FORMULA read before it, may be null) must be a single
    // ptgExp, else adapter error 4. The shared formula is kept under that ptgExp's cell and
    // applied to lastFormula at the SHRFMLA's first row and the formula's own column.
    void AddFromBiff(const TFormulaNameSource* names, TFunctionCache& cache, std::span<const uint8_t> data,
                     TFormulaRecord* lastFormula, int32_t format);

private:
    static int64_t Key(int32_t row, int32_t column) noexcept {
        return (static_cast<int64_t>(row) << 32) | static_cast<uint32_t>(column);
    }
    // One slot of an open-addressing table (a sheet has a master for every few cells: no node
    // allocated for each).
    struct TSlot {
        int64_t Key = 0;
        // Null in a free slot.
        std::shared_ptr<TSharedFormula> Formula;
    };
    // The slot of key, or the free slot where it would go.
    TSlot& SlotOf(int64_t key) const noexcept;
    // Doubles the table (it starts at 64 slots) once three quarters of it are used.
    void Grow();
    mutable std::vector<TSlot> FSlots;
    int32_t FCount = 0;
    // The last formula found: the cells of one shared formula come one after another. A slot moves
    // when the table grows, which forgets it.
    mutable const std::shared_ptr<TSharedFormula>* FLast = nullptr;
    mutable int64_t FLastKey = 0;
};

// ARRAY (0x0221; 0x0021 in the older formats): the formula of an array formula, kept by the
// FORMULA record of its first cell, which writes it.
class TArrayRecord final : public TBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0221;
    static constexpr int32_t RecordIdOld = 0x0021;
    static constexpr uint16_t OptionCalcAlways = 0x0001;

    TArrayRecord(int32_t id, uint16_t options, std::unique_ptr<TParsedTokenList> tokens,
                 const TXlsCellRange& range);
    static TRecordPtr<TArrayRecord> CreateFromRange(int32_t id, uint16_t options,
                                                    std::unique_ptr<TParsedTokenList> tokens,
                                                    const TXlsCellRange& range) {
        return MakeRecord<TArrayRecord>(id, options, std::move(tokens), range);
    }

    int32_t Id;
    int32_t FirstRow, LastRow, FirstColumn, LastColumn;
    uint16_t Options;
    // Bytes 8-11 as read.
    uint32_t Reserved = 0;

    int32_t RowCount() const noexcept { return static_cast<int32_t>(int64_t(LastRow) - FirstRow + 1); }
    int32_t ColCount() const noexcept { return static_cast<int32_t>(int64_t(LastColumn) - FirstColumn + 1); }
    TXlsCellRange Range() const noexcept {
        return TXlsCellRange::Create(FirstRow, FirstColumn, LastRow, LastColumn);
    }
    // Never null.
    TParsedTokenList& Tokens() const noexcept { return *FTokens; }
    void SetTokens(std::unique_ptr<TParsedTokenList> tokens);

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return Id; }
    // Only the owning FORMULA writes it (SaveBody): core error 0.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    // Header and body, the tokens encoded as BIFF8.
    void SaveBody(IDataStream& writer) const;
    int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
    int32_t TotalSizeNoHeaders() const override;

private:
    std::unique_ptr<TParsedTokenList> FTokens;
};

// ARRAY data: range, options, reserved, cce (offset 12), tokens from 14, decoded with absolute
// references; token errors name the first cell. ERangeError for data shorter than 14 bytes. With
// failure, tokens that cannot be decoded give an empty formula and their message there instead of
// the error.
TRecordPtr<TArrayRecord> CreateArrayRecordFromBiff(const TFormulaNameSource* names, int32_t id,
                                                   std::span<const uint8_t> data, TFunctionCache& cache,
                                                   std::u16string* failure = nullptr);

// TABLE (0x0236): a data table over a range with one or two input cells.
class TTableRecord final : public TBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0236;
    static constexpr uint16_t OptionCalcAlways = 0x01;
    static constexpr uint16_t OptionRowInput = 0x04;
    static constexpr uint16_t OptionTwoInputs = 0x08;
    static constexpr uint16_t OptionInput1Deleted = 0x10;
    static constexpr uint16_t OptionInput2Deleted = 0x20;

    TTableRecord(int32_t id, uint16_t options, int32_t firstRow, int32_t lastRow, int32_t firstColumn,
                 int32_t lastColumn, int32_t input1Row, int32_t input1Column, int32_t input2Row,
                 int32_t input2Column);
    // Input cells outside the binary grid or marked deleted become (-1, -1) with their deleted bit.
    static TRecordPtr<TTableRecord> CreateFromRange(int32_t id, uint16_t options, int32_t firstRow,
                                                    int32_t lastRow, int32_t firstColumn, int32_t lastColumn,
                                                    int32_t input1Row, int32_t input1Column,
                                                    int32_t input2Row, int32_t input2Column);

    int32_t Id;
    uint16_t Options;
    int32_t FirstRow, LastRow, FirstColumn, LastColumn;
    int32_t Input1Row, Input1Column, Input2Row, Input2Column;

    bool IsTwoInput() const noexcept { return (Options & OptionTwoInputs) != 0; }
    bool IsRowInput() const noexcept { return (Options & OptionRowInput) != 0; }
    bool Input1Deleted() const noexcept { return Input1Column < 0; }
    bool Input2Deleted() const noexcept { return Input2Column < 0; }
    int32_t RowCount() const noexcept { return static_cast<int32_t>(int64_t(LastRow) - FirstRow + 1); }
    int32_t ColCount() const noexcept { return static_cast<int32_t>(int64_t(LastColumn) - FirstColumn + 1); }
    TXlsCellRange Range() const noexcept {
        return TXlsCellRange::Create(FirstRow, FirstColumn, LastRow, LastColumn);
    }

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return ShallowClone(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return Id; }
    // Input cells that are deleted or outside the binary grid are written as 0xFFFF with their
    // deleted bit; the record itself is not changed.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return 20; }
    int32_t TotalSizeNoHeaders() const override { return 16; }

private:
    void Normalize() noexcept;
};

// TABLE data (16 bytes); options bit 1 is dropped. ERangeError for short data.
TRecordPtr<TTableRecord> CreateTableRecordFromBiff(int32_t id, std::span<const uint8_t> data);

// The ARRAY and TABLE records of a binary load, attached to the FORMULA read before them
// (lastFormula, may be null: adapter error 4).
void AttachArrayFromBiff(const TFormulaNameSource* names, TFunctionCache& cache, int32_t id,
                         std::span<const uint8_t> data, TFormulaRecord* lastFormula);
void AttachTableFromBiff(int32_t id, std::span<const uint8_t> data, TFormulaRecord* lastFormula);

} // namespace tabulo
