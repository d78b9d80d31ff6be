#pragma once
// The cell record of a formula cell: the formula as tokens, the result the file stored for it,
// the FORMULA option word, and for the first cell of an array formula or a data table the ARRAY
// or TABLE record that defines it. Reading the cell gives a Formula value: the text rendered from
// the tokens, the stored result and the span of the array or table.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Values/FormulaValue.h"
#include "Source/XlsAdapter/Model/CellRecords.h"

namespace tabulo {

class TFormulaNameSource;
class TFunctionCache;
class TArrayRecord;
class TTableRecord;
class TFormulaCache;
class IFormulaWorkbook;
class TSharedFormula;
class TSlabAllocator;

// Function numbers the formula record keeps flags for.
inline constexpr int32_t FunctionSubtotal = 344;
inline constexpr int32_t FunctionAggregate = 515;

// What few formula cells carry: the records only the first cell of an array formula or a data
// table has, and the text of a text result that is not empty. A formula record holds one only
// while one of them is set.
struct TExtraFormula {
    TRecordPtr<TTableRecord> Table;
    TRecordPtr<TArrayRecord> Array;
    std::u16string ResultText;
    bool IsEmpty() const noexcept { return !Table && !Array && ResultText.empty(); }
};

class TFormulaRecord final : public TCellRecord {
public:
    static constexpr int32_t RecordId = 0x0006;
    // The FORMULA record of the first binary generations, read the same way.
    static constexpr int32_t RecordIdOld = 0x0406;

    // Option bits.
    static constexpr uint16_t OptionCalcAlways = 0x0001;
    static constexpr uint16_t OptionCalcOnLoad = 0x0002;
    static constexpr uint16_t OptionShared = 0x0008;

    // Flag bits.
    static constexpr uint8_t FlagSubtotal = 0x01;
    static constexpr uint8_t FlagAggregate = 0x02;
    static constexpr uint8_t FlagAssignsValueToName = 0x04;

    TFormulaRecord(int32_t row, int32_t column, std::unique_ptr<TParsedTokenList> tokens);
    ~TFormulaRecord() override;

    // BIFF8 FORMULA data (row, column, XF, result, options, reserved, cce, tokens and their
    // extra data). ERangeError for data shorter than 22 bytes or than the tokens it announces;
    // the decoder's errors for tokens it cannot read, unless undecodable is given: then the
    // formula keeps an empty token list and its stored result, and the decoder's message goes
    // there. A text result is empty until SetStringResult gives it the STRING record that
    // follows. With slab, the record is cut from it (as by the two readers below): a loader
    // making many keeps heap calls out.
    static TRecordPtr<TFormulaRecord> CreateFromBiff(const TFormulaNameSource* names, TFunctionCache& cache,
                                                     std::span<const uint8_t> data,
                                                     std::optional<std::u16string>* undecodable = nullptr,
                                                     TSlabAllocator* slab = nullptr);
    // A formula built from tokens (the xlsx reader, copies, edits). cellTokens may be null for a
    // cell that will receive a shared formula's tokens through ApplySharedFormula. With
    // arrayTokens, the cell is the first cell of an array formula over arrayRange and gets a new
    // ARRAY record (arrayOptions bit 0: calculate always).
    static TRecordPtr<TFormulaRecord>
    CreateFromTokens(int32_t row, int32_t column, std::unique_ptr<TParsedTokenList> cellTokens,
                     const TSingleFormulaValue& result, uint16_t options = 0, bool assignsValueToName = false,
                     std::unique_ptr<TParsedTokenList> arrayTokens = nullptr,
                     const TXlsCellRange* arrayRange = nullptr, uint16_t arrayOptions = 0);

    // A BIFF8 FORMULA whose tokens are one ptgExp naming a master cell of shared, the shared
    // formula of that cell: the record is made without decoding anything, its tokens deferred as
    // ApplySharedFormula defers them, for (applyRow, applyColumn). Null when the data is anything
    // else or the shared formula is not known or cannot be deferred (CreateFromBiff then reads it).
    static TRecordPtr<TFormulaRecord> CreateSharedCellFromBiff(std::span<const uint8_t> data,
                                                               const class TShrFmlaRecordList& shared,
                                                               int32_t format, int32_t applyRow,
                                                               int32_t applyColumn,
                                                               TSlabAllocator* slab = nullptr);
    // The same for data known to be a lone ptgExp whose master the caller has looked up:
    // owner is the list's own pointer to the shared formula (TShrFmlaRecordList::TryGetOwner).
    static TRecordPtr<TFormulaRecord> CreateSharedCellFromBiff(std::span<const uint8_t> data,
                                                               const std::shared_ptr<TSharedFormula>& owner,
                                                               int32_t format, int32_t applyRow,
                                                               int32_t applyColumn, TSlabAllocator* slab);

    // The master cell of a shared formula, read right before the SHRFMLA that holds the formula:
    // BIFF8 FORMULA data whose tokens are one ptgExp. Nothing is decoded and no token list made;
    // the record keeps the ptgExp's cell, which GetSharedFormulaKey gives, until ApplySharedFormula
    // gives it the formula. Only those two calls are meant for a master left waiting so; should it
    // be asked for its tokens all the same, they become the ptgExp (EndSharedMasterWait). Null
    // when the data is anything else.
    static TRecordPtr<TFormulaRecord> CreateSharedMasterFromBiff(std::span<const uint8_t> data,
                                                                 TSlabAllocator* slab = nullptr);
    // A master made by CreateSharedMasterFromBiff that no shared formula was applied to yet.
    bool IsSharedMasterWaiting() const noexcept { return !FTokens && !FShared; }
    // A waiting master gets the lone ptgExp it was read as; nothing happens to any other record.
    void EndSharedMasterWait() const;

    // CreateFromTokens for a cell of a shared formula, its tokens deferred from the start; null
    // when the shared formula cannot be deferred for this cell (ApplySharedFormula then copies).
    static TRecordPtr<TFormulaRecord> CreateFromShared(int32_t row, int32_t column, const TSharedFormula& shared,
                                                       int32_t format, const TSingleFormulaValue& result,
                                                       uint16_t options, bool assignsValueToName);
    // A FORMULA whose tokens are those of formula, which holds no relative references (the same
    // FORMULA data read before): the record shares them, nothing decoded. Null when formula
    // cannot be shared so.
    static TRecordPtr<TFormulaRecord> CreateRepeatedFromBiff(std::span<const uint8_t> data,
                                                             const TSharedFormula& formula,
                                                             TSlabAllocator* slab = nullptr);
    // Gives up the record's own tokens for formula's, which must be equal to them and hold no
    // relative references. False (and nothing changed) when formula cannot be shared so.
    bool ShareEqualTokens(const TSharedFormula& formula);

    // 0-based position of the cell.
    int32_t Row;
    int32_t Column;
    // The FORMULA option word as stored.
    uint16_t Options = 0;
    // Recalculation state; nothing here evaluates formulas, so both stay as loaded.
    TRecalcIndex RecalcIndex1;
    TRecalcIndex RecalcIndex2;

    // ---- tokens ----
    // Never null: a formula without tokens has an empty list. A cell of a shared formula gets a
    // list of its own only when something first asks for it.
    TParsedTokenList& GetTokens() const {
        if (!FTokens) MaterializeSharedTokens();
        return *FTokens;
    }
    // Replaces the tokens and recomputes the function flags; null gives an empty list.
    void SetTokens(std::unique_ptr<TParsedTokenList> tokens);
    // An independent copy of the tokens (shared tokens stay shared).
    std::unique_ptr<TParsedTokenList> CloneTokens() const;
    // The tokens are one ptgExp: a cell inside an array formula, or a shared formula not yet
    // resolved.
    bool IsExpFormula() const;
    // The tokens are one ptgTbl: a cell of a data table.
    bool IsTableFormula() const;
    // True and the master cell when the tokens are one ptgExp.
    bool GetSharedFormulaKey(int32_t& masterRow, int32_t& masterColumn) const;
    // References to other sheets or books, names not counted.
    bool HasCrossSheetRefs() const;

    // ---- shared formulas ----
    // Gives the formula its own copy of a shared formula's relative tokens (unless they are its
    // own list), made absolute for (row, column) in the grid of format; clears option bit 3 and
    // recomputes the function flags. Adapter error 8 with the cell's 1-based row and column
    // when a reference cannot be made absolute.
    void ApplySharedFormula(const TParsedTokenList& sharedTokens, int32_t row, int32_t format,
                            int32_t column);
    // The same for the shared formula itself. When its references can always be made absolute and
    // it is owned by a shared pointer, the cell only keeps a reference to it and the position;
    // the absolute copy is made by GetTokens (or never, for a file only read).
    void ApplySharedFormula(const TSharedFormula& shared, int32_t row, int32_t format, int32_t column);
    // True while the tokens are a deferred shared formula.
    bool HasDeferredTokens() const noexcept { return FShared != nullptr; }
    // The tokens a reader walks without needing a list of its own: the deferred shared tokens
    // (relative) or the cell's own. Enough for asking which kinds of token a formula holds; the
    // positions of relative references are those of the shared formula, not of this cell.
    const TParsedTokenList& TokensForInspection() const;
    void ApplySharedFormulaAt(const TParsedTokenList& sharedTokens, int32_t row, int32_t format) {
        ApplySharedFormula(sharedTokens, row, format, Column);
    }

    // ---- flags ----
    void RecomputeFunctionFlags();
    bool CallsSubtotal() const noexcept { return (FFlags & FlagSubtotal) != 0; }
    bool CallsAggregate() const noexcept { return (FFlags & FlagAggregate) != 0; }
    bool AssignsValueToName() const noexcept { return (FFlags & FlagAssignsValueToName) != 0; }
    void SetAssignsValueToName(bool value) noexcept {
        FFlags = value ? (FFlags | FlagAssignsValueToName) : (FFlags & ~FlagAssignsValueToName);
    }

    // ---- result ----
    TSingleFormulaValue GetFormulaResult() const;
    // The result's kind (fv...) and number, without building a value: what reading a cell's
    // displayed text needs of most formulas.
    int32_t GetResultType() const noexcept { return FResultType; }
    double GetResultNumber() const noexcept { return FResultNumber; }
    // Numbers, dates, texts, Booleans and errors are kept as they are; Empty and a missing
    // argument become the number 0; any other kind becomes #N/A.
    void SetResult(const TSingleFormulaValue& value);
    // No cached result at all, as before a recalculation.
    void ClearResult() noexcept {
        FResultType = 0;
        FResultNumber = 0;
        DropResultText();
    }
    // The text of the STRING record that follows a FORMULA with a text result.
    void SetStringResult(std::u16string text);
    // The cached result of a cell value (a formula value gives its own result).
    void SetResultFromCellValue(const TCellValue& value);

    // ---- array and table ----
    // The attached record, or null.
    TArrayRecord* GetArrayRecord() const noexcept;
    TTableRecord* GetTableRecord() const noexcept;
    // Attaches a record (null detaches) and gives back the one attached before, which the
    // caller now owns.
    TRecordPtr<TArrayRecord> SetArrayRecord(TRecordPtr<TArrayRecord> record);
    TRecordPtr<TTableRecord> SetTableRecord(TRecordPtr<TTableRecord> record);

    // ---- cell record ----
    // A Formula value: the formula text (unless the cell list asks for results only; "=#N/A"
    // when the tokens cannot be rendered), the stored result and the span.
    void GetValue(const ICellList* cells, TCellValue& value) const override;
    // The text alone, as GetValue renders it.
    std::u16string GetFormulaText(const ICellList* cells) const;
    // The span of the array or data table the cell belongs to, as far as the cell list knows.
    TFormulaSpan GetSpan(const ICellList* cells) const;
    double GetKindAndNumber(int32_t& kind, int32_t& errorCode) const override;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    // A record cut from a slab goes back to it.
    void Release() noexcept override;
    int32_t GetId() const override { return RecordId; }
    // The formula as BIFF8 records: FORMULA, then its ARRAY or TABLE record, then a STRING record
    // for a text result.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    // Pocket Excel has no place for formulas: core error 0.
    void SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override;
    bool NeedsArrange() const override { return true; }
    uint8_t GetCellKind() const override { return CellKindFormula; }

    // Neighbours in the sheet's formula cache; null when not listed.
    TFormulaRecord* CachePrev() const noexcept { return FPrev; }
    TFormulaRecord* CacheNext() const noexcept { return FNext; }

private:
    friend class TFormulaCache;
    TFormulaRecord(const TFormulaRecord& other, bool deep);
    // A new record, from the heap or, when slab is given, cut from it.
    template <class... A>
    static TRecordPtr<TFormulaRecord> Make(TSlabAllocator* slab, A&&... args);
    // A master cell waiting for its shared formula (CreateSharedMasterFromBiff).
    struct TWaitingMaster {};
    TFormulaRecord(TWaitingMaster, int32_t row, int32_t column, int32_t masterRow, int32_t masterColumn);
    // A cell whose tokens are the shared formula's, made absolute for (sharedRow, sharedColumn)
    // when asked.
    TFormulaRecord(int32_t row, int32_t column, std::shared_ptr<const TSharedFormula> shared, int32_t sharedRow,
                   int32_t sharedColumn, int32_t format);
    // The shared formula's owner when a cell can keep it for (row, column) in place of tokens of its
    // own: its references can always be made absolute, a shared pointer owns it and the position
    // fits the fields that hold it. Null otherwise.
    static std::shared_ptr<const TSharedFormula> DeferrableOwner(const TSharedFormula& shared, int32_t row,
                                                                 int32_t column, int32_t format);
    // Whether a cell at (row, column) of format can keep shared in place of tokens of its own.
    static bool CanDeferAt(const TSharedFormula& shared, int32_t row, int32_t column, int32_t format) noexcept;
    void DeferTo(std::shared_ptr<const TSharedFormula> owner, int32_t row, int32_t column, int32_t format) noexcept;
    TExtraFormula& Extra();
    void DropExtraIfEmpty() noexcept;
    void DropResultText() noexcept;
    // The bytes of the FORMULA record's data after row, column and XF, and the encoded tokens.
    std::vector<uint8_t> EncodeFormulaData(int32_t& cce) const;
    void MaterializeSharedTokens() const;
    void StoreResult(int32_t type, double number, std::u16string text);
    // The result bytes of BIFF8 FORMULA data (6-13), an empty result included.
    void ReadStoredResult(std::span<const uint8_t> data);

    // Laid out so that a cell of a sheet of formulas stays small: the result is held as its kind,
    // its number and, only for a text that is not empty, the text among the extras.
    uint8_t FFlags = 0;
    uint8_t FResultType = 0;
    uint8_t FSharedFormat = 0;
    // Cut from a slab allocator, not from the heap.
    bool FInSlab = false;
    uint16_t FSharedColumn = 0;
    int32_t FSharedRow = 0;
    double FResultNumber = 0;
    // Null while FShared holds the tokens, and while a master waits for its shared formula (both
    // null; FSharedRow and FSharedColumn then hold the ptgExp's cell).
    mutable std::unique_ptr<TParsedTokenList> FTokens;
    mutable std::shared_ptr<const TSharedFormula> FShared;
    std::unique_ptr<TExtraFormula> FExtra;
    TFormulaRecord* FPrev = nullptr;
    TFormulaRecord* FNext = nullptr;
};


// Every formula cell of one sheet, in the order the cells were added. The sheet's row lists keep
// it: a formula enters when its slot is added and leaves when its slot is deleted or replaced.
// The cells own the records; the cache only links them.
class TFormulaCache {
public:
    TFormulaCache() = default;
    TFormulaCache(const TFormulaCache&) = delete;
    TFormulaCache& operator=(const TFormulaCache&) = delete;

    TFormulaRecord* First() const noexcept { return FFirst; }
    TFormulaRecord* Last() const noexcept { return FLast; }
    TRecalcIndex RecalcIndex{1};
    int32_t Count() const noexcept { return FCount; }

    // Appends a formula that is in no cache.
    void Add(TFormulaRecord* formula) noexcept;
    // Unlinks a listed formula; gives the formula that followed it, or the one before it when it
    // was the last. Core error 0 when the links are broken.
    TFormulaRecord* Remove(TFormulaRecord* formula);
    // Forgets every formula without freeing any (the cells own them).
    void Clear() noexcept;
    // Empties the cache without touching its formulas: only for formulas freed right after.
    void Forget() noexcept {
        FFirst = FLast = nullptr;
        FCount = 0;
    }
    // The 1-based addresses of the formulas that carry a TABLE record, in list order.
    std::vector<TCellAddress> DataTableCells() const;

    // The slot hooks of the row lists: a slot holding a formula record enters or leaves.
    void OnAdd(const TCell& cell) noexcept;
    void OnDelete(const TCell& cell) noexcept;

private:
    TFormulaRecord* FFirst = nullptr;
    TFormulaRecord* FLast = nullptr;
    int32_t FCount = 0;
};

} // namespace tabulo
