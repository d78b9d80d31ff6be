#include "Source/XlsAdapter/Model/VirtualReader.h"

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

TFormulaRecord* FormulaOf(const TCell& cell) noexcept {
    TCellRecord* record = cell.GetCellRecord();
    return record && record->GetCellKind() == CellKindFormula ? static_cast<TFormulaRecord*>(record) : nullptr;
}

// A package formula naming a table that comes later is completed once the whole workbook is read,
// through its tokens: they must live that long. A cell of a shared formula is asked through the
// shared tokens: making its own copy only to look would cost more than the whole normal read.
bool HoldsStructuredReference(const TFormulaRecord& formula) {
    for (const TParsedTokenPtr& t : formula.TokensForInspection().Tokens())
        if (t->GetBaseId() < 0 && dynamic_cast<const TStructRefToken*>(t.get())) return true;
    return false;
}

// Makes value what a new TCellValue of that kind and number is, in the object the events share:
// the memory its texts hold is kept for the next cell instead of being freed and allocated again.
[[gnu::always_inline]] inline void ResetValue(TCellValue& value, TCellType kind, double number) noexcept {
    value.Kind = kind;
    value.Number = number;
    value.RichText.Value.clear();
    if (!value.RichText.RTFRuns.empty()) value.RichText.RTFRuns = TRTFRunArray();
    TSingleFormulaValue& result = value.FormulaResult;
    result.ValueType = fvEmpty;
    result.Number = 0;
    result.StringValue.clear();
    result.Addresses.clear();
    result.Count = 0;
    value.FormulaSpan = TFormulaSpan();
}

// Kinds of a pending cell beside the records' own cell kinds (all below 16).
constexpr uint8_t KindInlineRK = 0x40;
constexpr uint8_t KindInlineDouble = 0x41;
constexpr uint8_t KindNoRecord = 0x42;

uint8_t KindOf(const TCell& cell) noexcept {
    if (cell.IsInline()) return KindInlineRK;
    if (cell.IsInlineDouble()) return KindInlineDouble;
    const TBaseRowColRecord* record = cell.GetRecord();
    return record ? record->GetCellKind() : KindNoRecord;
}

// A lone ptgExp or ptgTbl whose first cell holds no ARRAY or TABLE record for it (that cell's
// formula was lost, or the record was): no formula anyone could read.
bool PointsAtNothing(const TFormulaRecord& formula, const TVirtualCellList& formulas) {
    if (formula.HasDeferredTokens() || formula.GetTokens().Count() != 1) return false;
    const TBaseParsedToken* token = formula.GetTokens().Tokens()[0].get();
    if (const auto* exp = dynamic_cast<const TExp_Token*>(token)) {
        TArrayRecord* array = nullptr;
        return !formulas.TryGetArrayRecord(exp->Row, exp->Col, array);
    }
    if (const auto* table = dynamic_cast<const TTableToken*>(token)) {
        TTableRecord* record = nullptr;
        return !formulas.TryGetTableRecord(table->Row, table->Col, record);
    }
    return false;
}

// Apart from the other kinds, whose step then needs no room for the formula's temporaries.
[[gnu::noinline]] void ReadFormulaValue(const TFormulaRecord& formula, const TVirtualCellList& formulas,
                                        TCellValue& value) {
    if (PointsAtNothing(formula, formulas)) {
        // The value the file stored for the cell, as the cell list keeps it after a normal load.
        const TSingleFormulaValue result = formula.GetFormulaResult();
        switch (result.ValueType) {
        case fvNumber:
        case fvDateTime: return ResetValue(value, TCellType::Number, result.Number);
        case fvStringValue:
            ResetValue(value, TCellType::StringValue, 0);
            value.RichText.Value = result.StringValue;
            return;
        case fvBoolean: return ResetValue(value, TCellType::Boolean, result.Number != 0 ? 1 : 0);
        case fvError: return ResetValue(value, TCellType::Error, result.Number);
        default: return ResetValue(value, TCellType::Empty, 0);
        }
    }
    // Asked here first: the record would give an empty text too, through a call and a copy.
    std::u16string text;
    if (!formulas.GetFormulaReadOptions().WithoutFormulaText) text = formula.GetFormulaText(&formulas);
    const TFormulaSpan span = formula.GetSpan(&formulas);
    ResetValue(value, TCellType::Formula, 0);
    if (!text.empty()) value.RichText.Value = std::move(text);
    value.FormulaResult = formula.GetFormulaResult();
    value.FormulaSpan = span;
}

// The value TCell::GetValue gives of a cell that holds a record, made in place for the kinds most
// such cells hold (logical values and errors, shared strings without runs, formulas); the others
// through the cell itself. kind is the record's, asked when the cell came.
void ReadRecordValue(const TCell& cell, uint8_t kind, const TVirtualCellList& formulas, TCellValue& value) {
    switch (kind) {
    case CellKindText: {
        TBaseRowColRecord* record = cell.GetRecord();
        if (record->GetId() != TSSTEntry::RecordId) break;
        if (const TSSTEntry* entry = static_cast<const TSSTEntry*>(record); entry->RunBytes().empty()) {
            ResetValue(value, TCellType::StringValue, 0);
            std::u16string& text = value.RichText.Value;
            if (entry->IsNarrow()) {
                const std::string_view narrow = entry->NarrowText();
                text.resize(narrow.size());
                char16_t* out = text.data();
                const unsigned char* in = reinterpret_cast<const unsigned char*>(narrow.data());
                for (size_t i = 0; i < narrow.size(); ++i) out[i] = in[i];
            } else {
                text.assign(entry->WideText());
            }
            return;
        }
        break;
    }
    case CellKindBoolErr: {
        int32_t valueKind = 0, errorCode = 0;
        const auto* record = static_cast<const TCellRecord*>(cell.GetRecord());
        const double x = record->GetKindAndNumber(valueKind, errorCode);
        if (valueKind == ValueKindBoolean) return ResetValue(value, TCellType::Boolean, x);
        if (valueKind == ValueKindError) return ResetValue(value, TCellType::Error, errorCode);
        break;
    }
    case CellKindFormula:
        return ReadFormulaValue(*static_cast<const TFormulaRecord*>(cell.GetRecord()), formulas, value);
    default: break;
    }
    cell.GetValue(&formulas, value);
}

} // namespace

// ---- TVirtualCellList ----

TVirtualCellList::~TVirtualCellList() { Clear(); }

bool TVirtualCellList::TryGetArrayRecord(int32_t row, int32_t column, TArrayRecord*& record) const {
    const auto it = FFormulas.find({row, column});
    record = it == FFormulas.end() ? nullptr : it->second->GetArrayRecord();
    return record != nullptr;
}

bool TVirtualCellList::TryGetTableRecord(int32_t row, int32_t column, TTableRecord*& record) const {
    const auto it = FFormulas.find({row, column});
    record = it == FFormulas.end() ? nullptr : it->second->GetTableRecord();
    return record != nullptr;
}

void TVirtualCellList::TakeSettingsFrom(const TCellList& cells) { FFile = cells.GetFile(); }

bool TVirtualCellList::AddArrayOrTable(int32_t row, int32_t column, TFormulaRecord* formula) {
    if (!formula || (!formula->GetArrayRecord() && !formula->GetTableRecord())) return false;
    // Kept where the formula says it stands, which is where Holds looks for it: one whose cell
    // stands elsewhere is no master any cell could point at.
    if (formula->Row != row || formula->Column != column) return false;
    auto [it, added] = FFormulas.try_emplace({row, column}, formula);
    if (!added && it->second != formula) {
        TBaseRecord::ReleaseRecord(it->second);
        it->second = formula;
    }
    return true;
}

bool TVirtualCellList::Holds(const TFormulaRecord* formula) const noexcept {
    if (!formula) return false;
    const auto it = FFormulas.find({formula->Row, formula->Column});
    return it != FFormulas.end() && it->second == formula;
}

void TVirtualCellList::Clear() noexcept {
    for (auto& [key, formula] : FFormulas) TBaseRecord::ReleaseRecord(formula);
    FFormulas.clear();
}

// ---- TVirtualReader ----

TVirtualReader::TVirtualReader(IVirtualReadEvents& events, const TWorkbookGlobals& globals,
                               IFormulaWorkbook* formulaWorkbook)
    : FEvents(events), FGlobals(globals) {
    FFormulas.SetFormulaWorkbook(formulaWorkbook);
}

TVirtualReader::~TVirtualReader() {
    ClearSheetFormulas();
    for (const TCell& cell : FKeptToEnd) cell.FreeRecord();
}

void TVirtualReader::Release(TCell cell) noexcept {
    TFormulaRecord* formula = FormulaOf(cell);
    // A formula kept for the cells that point at it is freed with the sheet's formulas.
    if (FFormulas.Holds(formula)) return;
    if (formula && HoldsStructuredReference(*formula)) {
        try {
            FKeptToEnd.push_back(cell);
            return;
        } catch (...) {
        }
    }
    cell.FreeRecord();
}

void TVirtualReader::EnsureSheetNames() {
    if (FHasNames) return;
    FArgs.SheetNames.clear();
    const int32_t count = FGlobals.SheetDirectory.Count();
    for (int32_t i = 0; i < count; ++i) FArgs.SheetNames.push_back(FGlobals.SheetDirectory.BoundSheets.GetSheetName(i));
    FHasNames = true;
}

std::u16string TVirtualReader::SheetNameAt(int32_t index) {
    EnsureSheetNames();
    return index >= 0 && static_cast<size_t>(index) < FArgs.SheetNames.size() ? FArgs.SheetNames[static_cast<size_t>(index)]
                                                                               : std::u16string();
}

void TVirtualReader::StartReading() {
    TVirtualCellStartReadingEventArgs args;
    EnsureSheetNames();
    args.SheetNames = FArgs.SheetNames;
    if (!args.SheetNames.empty()) args.SheetToRead = args.SheetNames.front();
    FEvents.FireStartReading(args);
    FFinished = args.SheetToRead.empty();
    FSheetToRead = std::move(args.SheetToRead);
    FNextFromArgs = false;
}

void TVirtualReader::ClearSheetFormulas() noexcept {
    for (auto& [key, ahead] : FAhead) ahead.Cell.FreeRecord();
    FAhead.clear();
    FValueOnly.clear();
    if (FHasPending) {
        // A pending cell always belongs to the sheet read before; it was handed over at that
        // sheet's end unless reading stopped.
        Release(FPending);
        FHasPending = false;
    }
    FFormulas.Clear();
}

void TVirtualReader::EndSheet(int32_t sheetNumber) {
    FlushAheadBefore(TbuConsts::MaxRowCount, 0);
    if (IsFinished()) return;
    FlushPending(sheetNumber);
}

// Every cell passes here, so it is kept inline in the loaders' road.
[[gnu::always_inline]] inline void TVirtualReader::FlushPending(int32_t sheetIndex) {
    if (!FHasPending) [[unlikely]] {
        FSheetToRead = SheetNameAt(sheetIndex);
        FNextFromArgs = false;
        return;
    }
    EnsureSheetNames();
    FHasPending = false;
    const TCell cell = FPending;
    const uint8_t kind = FPendingKind;
    const auto release = [this](const TCell& cell, uint8_t kind) noexcept {
        if (kind == CellKindFormula)
            Release(cell);
        else if (kind < KindInlineRK)
            // Anything else holds its record alone (shared strings and the blank count or ignore it).
            cell.GetRecord()->Release();
    };
    // The event's cell is filled in place: one value object serves every cell.
    TVirtualCellValue& value = FArgs.Cell;
    const int32_t previousSheet = value.Sheet;
    try {
        // Numbers, most cells, are made here; records through their own step.
        if (kind == KindInlineRK)
            ResetValue(value.Value, TCellType::Number, TRKRecord::Decode(cell.GetRK()));
        else if (kind == KindInlineDouble)
            ResetValue(value.Value, TCellType::Number, cell.GetDouble());
        else if (kind == CellKindFormula && !FValueOnly.empty() && FValueOnly.erase({FPendingRow, cell.GetCol()}) != 0)
            [[unlikely]]
            value.Value = TCellValue::FromSingleFormulaValue(FormulaOf(cell)->GetFormulaResult());
        else
            ReadRecordValue(cell, kind, FFormulas, value.Value);
        value.Sheet = FPendingSheet;
        value.Row = FPendingRow + 1;
        value.Col = cell.GetCol() + 1;
        value.XF = cell.GetXF();
        FArgs.StopReading = false;
        if (sheetIndex + 1 != previousSheet) [[unlikely]]
            FArgs.NextSheet = SheetNameAt(sheetIndex);
        FCurrent = cell;
        FCurrentRow = FPendingRow;
        FEvents.FireCellRead(FArgs);
    } catch (...) {
        FCurrent = TCell();
        FCurrentRow = -1;
        release(cell, kind);
        throw;
    }
    FCurrent = TCell();
    FCurrentRow = -1;
    if (kind < KindInlineRK) release(cell, kind);
    FNextFromArgs = true;
    if (FArgs.StopReading) [[unlikely]]
        FStop = true;
    if (FStop && FArgs.NextSheet.empty()) [[unlikely]]
        FFinished = true;
}

// Every cell passes here: kept inline in the loaders' road.
[[gnu::always_inline]] inline void TVirtualReader::Take(const TCellList& cells, TCell cell, int32_t row) {
    if (FHasPending) {
        try {
            FlushPending(FSheet - 1);
        } catch (...) {
            cell.FreeRecord();
            throw;
        }
    }
    if (IsFinished()) {
        cell.FreeRecord();
        return;
    }
    FFormulas.TakeSettingsFrom(cells);
    const uint8_t kind = KindOf(cell);
    if (kind == CellKindFormula)
        FFormulas.AddArrayOrTable(row, cell.GetCol(), static_cast<TFormulaRecord*>(cell.GetRecord()));
    FPendingKind = kind;
    FPending = cell;
    FPendingRow = row;
    FPendingSheet = FSheet;
    FHasPending = true;
}

void TVirtualReader::FlushAheadBefore(int32_t row, int32_t column) {
    while (!FAhead.empty()) {
        auto it = FAhead.begin();
        if (it->first >= std::make_pair(row, column)) break;
        const int32_t aheadRow = it->first.first;
        const TAhead ahead = it->second;
        FAhead.erase(it);
        Take(*ahead.Cells, ahead.Cell, aheadRow);
    }
}

void TVirtualReader::AddCell(const TCellList& cells, const TCell& handed, int32_t row, bool keepFormulas) {
    TCell cell = handed;
    if (!FAhead.empty()) [[unlikely]] {
        try {
            const int32_t column = cell.GetCol();
            FlushAheadBefore(row, column);
            const auto it = FAhead.find({row, column});
            if (it != FAhead.end()) {
                // The loader placed a formula here: a value read at its place becomes its cached
                // result, anything else takes the place.
                TCell placed = it->second.Cell;
                FAhead.erase(it);
                TFormulaRecord* formula = FormulaOf(placed);
                if (keepFormulas && cell.HasValue() && formula && placed.GetRecord() != cell.GetRecord()) {
                    TCellValue value;
                    cell.GetValue(&FFormulas, value);
                    formula->SetResultFromCellValue(value);
                    placed = placed.WithXF(cell.GetXF());
                    cell.FreeRecord();
                    cell = placed;
                } else {
                    placed.FreeRecord();
                }
            }
        } catch (...) {
            cell.FreeRecord();
            throw;
        }
    }
    Take(cells, cell, row);
}

void TVirtualReader::KeepValueOnly(int32_t row, int32_t column) { FValueOnly.emplace(row, column); }

void TVirtualReader::AddCellAhead(const TCellList& cells, TCell cell, int32_t row) {
    if (IsFinished()) {
        cell.FreeRecord();
        return;
    }
    auto [it, added] = FAhead.try_emplace({row, cell.GetCol()}, TAhead{cell, &cells});
    if (!added) {
        it->second.Cell.FreeRecord();
        it->second = TAhead{cell, &cells};
    }
}

} // namespace tabulo
