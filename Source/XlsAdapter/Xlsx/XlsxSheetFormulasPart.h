#pragma once
// Formula cells of an xlsx worksheet: the text of each f element parsed into tokens, shared
// formulas parsed once per group and made absolute for every cell, array formulas and data tables
// with their ARRAY and TABLE records and the follower formulas of their ranges.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "Source/XlsAdapter/Xlsx/XlsxSheetCellsPart.h"

namespace tabulo {

class IFormulaWorkbook;
class TParsedTokenList;
class TPendingStructRefList;
class TSharedFormula;
class TFormulaRecord;
struct TSingleFormulaValue;

// True when after is before copied rowDelta rows down (or up) in its column: both texts are the
// same but for the row numbers of relative cell references, which differ by rowDelta. Texts with
// anything whose meaning could depend on the cell in another way (references to other sheets,
// tables, whole rows or columns, names that hold digits) answer false, as does any doubt: the
// answer only spares a parse, so false is always safe.
bool IsFormulaCopiedDown(std::u16string_view before, std::u16string_view after, int32_t rowDelta);

class TXlsxFormulaBuilder final : public IXlsxFormulaBuilder {
public:
    // sheetIndex: the 1-based sheet the formulas belong to. pending (may be null) queues table
    // references whose table is not loaded yet. fileName goes into trace reports.
    TXlsxFormulaBuilder(IFormulaWorkbook& workbook, int32_t sheetIndex, bool macroSheet,
                        TPendingStructRefList* pending, std::u16string fileName);
    ~TXlsxFormulaBuilder() override;

    void BeginSheetData() override {
        FShared.clear();
        ForgetCopied();
    }
    void EndSheetData() override {
        FShared.clear();
        ForgetCopied();
    }
    // A formula whose text does not parse gives null (the cell keeps its cached value) and is
    // reported to the trace.
    TRecordPtr<TBaseRowColRecord> CreateFormula(const TXlsxFormulaCell& formula, const TCellValue& cached) override;
    void FillRange(TCellList& cells, const TXlsxFormulaCell& master) override;

private:
    std::unique_ptr<TParsedTokenList> Parse(const TXlsxFormulaCell& formula, bool relative);
    TRecordPtr<TBaseRowColRecord> Build(const TXlsxFormulaCell& formula, const TCellValue& cached);
    // A plain formula, parsed relative to its cell: when it is the formula before it copied (the
    // same relative tokens), the cell shares those tokens instead of holding a list of its own.
    TRecordPtr<TFormulaRecord> BuildCopiable(const TXlsxFormulaCell& formula, const TSingleFormulaValue& result,
                                             uint16_t options);
    // Queues the table references of a cell's copy of a shared formula's tokens (group), whose own
    // references were queued when the group was parsed.
    void QueueCopiedReferences(const TParsedTokenList& group, const TParsedTokenList& copy, int32_t row,
                               int32_t column);

    struct TShared {
        int32_t Row, Column;
        std::shared_ptr<TSharedFormula> Formula;
        // Parsing queued table references into these tokens: cells get copies of their own, as
        // the references are resolved in place after the load.
        bool QueuedReferences = false;
    };
    IFormulaWorkbook& FWorkbook;
    int32_t FSheetIndex;
    bool FMacroSheet;
    TPendingStructRefList* FPending;
    std::u16string FFileName;
    std::unordered_map<int32_t, TShared> FShared;
    // The last plain formula that shares its tokens in a column: its text and cell, which the next
    // formula of the column is compared with before it is parsed. Kept per column (a few slots, by
    // column number), since a table with several formula columns gives them in turn along each row
    // and a single memory would never see a formula twice.
    struct TLastCopied {
        std::shared_ptr<TSharedFormula> Formula;
        std::u16string Text;
        int32_t Row = 0;
        int32_t Column = -1;
    };
    static constexpr size_t CopiedSlots = 32;
    void ForgetCopied() {
        for (TLastCopied& last : FLastCopied) last = TLastCopied();
        FLastSlot = 0;
    }
    std::array<TLastCopied, CopiedSlots> FLastCopied;
    // The slot of the last plain formula built, whatever its column: a formula beside it with the
    // same relative tokens (=B1*2 right of =A1*2) shares them too.
    size_t FLastSlot = 0;
};

} // namespace tabulo
