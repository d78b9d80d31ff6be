#include "Source/XlsAdapter/Model/VirtualReader.h"

#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Model/CellList.h"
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
}

void TVirtualReader::ClearSheetFormulas() noexcept {
    for (auto& [key, ahead] : FAhead) ahead.Cell.FreeRecord();
    FAhead.clear();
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

void TVirtualReader::FlushPending(int32_t sheetIndex) {
    if (!FHasPending) {
        FSheetToRead = SheetNameAt(sheetIndex);
        return;
    }
    EnsureSheetNames();
    FHasPending = false;
    const TCell cell = FPending;
    struct TDone {
        TVirtualReader& R;
        TCell Cell;
        ~TDone() {
            R.FCurrent = TCell();
            R.FCurrentRow = -1;
            R.Release(Cell);
        }
    } done{*this, cell};
    TVirtualCellValue value;
    value.Sheet = FPendingSheet;
    value.Row = FPendingRow + 1;
    value.Col = cell.GetCol() + 1;
    value.XF = cell.GetXF();
    cell.GetValue(&FFormulas, value.Value);
    const int32_t previousSheet = FArgs.Cell.Sheet;
    FArgs.Cell = std::move(value);
    FArgs.StopReading = false;
    if (sheetIndex + 1 != previousSheet) FArgs.NextSheet = SheetNameAt(sheetIndex);
    FCurrent = cell;
    FCurrentRow = FPendingRow;
    FEvents.FireCellRead(FArgs);
    FSheetToRead = FArgs.NextSheet;
    if (FArgs.StopReading) FStop = true;
    if (FStop && FSheetToRead.empty()) FFinished = true;
}

void TVirtualReader::Take(const TCellList& cells, TCell cell, int32_t row) {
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
    FFormulas.AddArrayOrTable(row, cell.GetCol(), FormulaOf(cell));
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

void TVirtualReader::AddCell(const TCellList& cells, TCell cell, int32_t row, bool keepFormulas) {
    try {
        if (!FAhead.empty()) {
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
        }
    } catch (...) {
        cell.FreeRecord();
        throw;
    }
    Take(cells, cell, row);
}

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
