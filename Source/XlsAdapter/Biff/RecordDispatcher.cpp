#include "Source/XlsAdapter/Biff/RecordDispatcher.h"
#include "Source/XlsAdapter/Biff/CondFmtLoading.h"

#include <algorithm>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/SlabAllocator.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Biff/BinRecordLoader.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/CellSlot.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/VirtualReader.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {
constexpr uint16_t ShrFmlaId = 0x04BC;
} // namespace

// The formula data (cce, tokens and their extra data) of the last few distinct formulas of a
// sheet. Sheets often repeat one formula without relative references in cell after cell (=TRUE()
// and =FALSE() for logical cells, a constant): from the second time data is seen, its cells share
// one token list and are not decoded again.
class TRepeatedFormulas {
public:
    struct TEntry {
        std::vector<uint8_t> Bytes;
        std::shared_ptr<TSharedFormula> Formula;
        // Seen twice but not shareable (relative references, a lone ptgExp or ptgTbl).
        bool Unshareable = false;
    };
    static constexpr size_t MaxBytes = 128;

    TEntry* Find(std::span<const uint8_t> bytes) {
        for (TEntry& e : FEntries)
            if (e.Bytes.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), e.Bytes.begin())) return &e;
        return nullptr;
    }
    TEntry& Add(std::span<const uint8_t> bytes) {
        TEntry entry{std::vector<uint8_t>(bytes.begin(), bytes.end()), nullptr, false};
        if (FEntries.size() < Capacity) {
            FEntries.push_back(std::move(entry));
            return FEntries.back();
        }
        TEntry& slot = FEntries[FNext];
        slot = std::move(entry);
        FNext = (FNext + 1) % Capacity;
        return slot;
    }

private:
    static constexpr size_t Capacity = 8;
    std::vector<TEntry> FEntries;
    size_t FNext = 0;
};

TLoaderInfo::TLoaderInfo() = default;
TLoaderInfo::~TLoaderInfo() = default;
TLoaderInfo::TLoaderInfo(TLoaderInfo&&) noexcept = default;
TLoaderInfo& TLoaderInfo::operator=(TLoaderInfo&&) noexcept = default;

TRecordDispatcher::TRecordDispatcher(TBinRecordLoader& loader, TWorkbookGlobals& globals)
    : FLoader(loader), FGlobals(globals) {}

TRecordDispatcher::~TRecordDispatcher() = default;

// ---------------------------------------------------------------------------------------------
// Sections

void TRecordDispatcher::PushSection(TBaseSection* section) {
    FSectionStack.push_back(FSection);
    FInfoStack.push_back(std::move(FInfo));
    FInfo = TLoaderInfo();
    FSection = section;
    FSheet = dynamic_cast<TSheet*>(section);
    FCells = FSheet ? FSheet->Cells.IfCreated() : nullptr;
}

TCellList* TRecordDispatcher::TakeCells() {
    if (FSheet && FSheet->Cells) FCells = FSheet->Cells.get();
    return FCells;
}

void TRecordDispatcher::PopSection(bool failed) {
    if (FSectionStack.empty()) RaiseIndexOutOfBounds();
    if (failed) ++FSectionsLeftByFailure;
    FSection = FSectionStack.back();
    FSectionStack.pop_back();
    FInfo = std::move(FInfoStack.back());
    FInfoStack.pop_back();
    FSheet = dynamic_cast<TSheet*>(FSection);
    FCells = FSheet ? FSheet->Cells.IfCreated() : nullptr;
}

void TRecordDispatcher::SetSectionEof(TRecordPtr<TEOFRecord> eof) {
    KeepValuesOfDroppedFormulas();
    if (FSheet) FixSheetDrawingAnchors(*FSheet);
    if (FSheet) FixNotesAfterLoad(*FSheet);
    if (FSheet) ReleaseLoadSlack(*FSheet);
    if (FSection)
        FSection->SetEOF(std::move(eof));
    else
        FGlobals.SetEOF(std::move(eof));
}

void TRecordDispatcher::SetGlobalsEof(TRecordPtr<TEOFRecord> eof) { FGlobals.SetEOF(std::move(eof)); }

TMiscRecordList& TRecordDispatcher::SheetOthers() {
    if (auto* chart = dynamic_cast<TTbuChart*>(FSheet)) return chart->ChartRecords;
    if (!FSheet->MiscWorksheetEnd) FSheet->MiscWorksheetEnd = std::make_unique<TMiscRecordList>();
    return *FSheet->MiscWorksheetEnd;
}

void TRecordDispatcher::AddGlobalsOther(TRecordPtr<TBaseRecord> record) {
    if (FLoader.Session().InInterfaceRecords)
        FGlobals.FileEncryption.InterfaceRecords.Add(std::move(record));
    else
        FGlobals.MiscLast.Add(std::move(record));
}

TMiscRecordList& TRecordDispatcher::OtherRecords() {
    if (!FSheet)
        return FLoader.Session().InInterfaceRecords ? FGlobals.FileEncryption.InterfaceRecords : FGlobals.MiscLast;
    return SheetOthers();
}

void TRecordDispatcher::AddSheetOther(TRecordPtr<TBaseRecord> record) {
    if (!FSheet) return AddGlobalsOther(std::move(record));
    SheetOthers().Add(std::move(record));
}

// ---------------------------------------------------------------------------------------------
// Cells and formulas

void TRecordDispatcher::AddMultipleCells(const TRCX& rcx, TRecordPtr<TMultipleValueRecord> record) {
    ForgetLastFormula();
    TCellList* const cells = Cells();
    if (!cells) return;
    cells->AddMultipleRecord(std::move(record), rcx.Row);
}

void TRecordDispatcher::AddMultipleCells(const TRCX& rcx, std::span<const uint8_t> body, bool blanks) {
    ForgetLastFormula();
    TCellList* const cells = Cells();
    if (!cells) return;
    // Row and first column, the items, then the last column (which the count of items tells).
    const size_t itemSize = blanks ? 2 : 6;
    const ICellXFMap* const map = FLoader.XFMap();
    int32_t column = body.size() >= 4 ? LoadUInt16LE(body.data() + 2) : 0;
    for (size_t at = 4; at + itemSize < body.size(); at += itemSize, ++column) {
        if (column > TbuConsts::MaxColumnIndex) continue;
        const int32_t fileXF = LoadUInt16LE(body.data() + at);
        const int32_t xf = map ? map->GetCellXFIndex(fileXF) : fileXF;
        cells->AddCell(blanks ? TCell::CreateBlank(column, xf) : TCell::CreateInline(column, xf, LoadUInt32LE(body.data() + at + 2)),
                       rcx.Row);
    }
}

void TRecordDispatcher::AddLabel(const TRCX& rcx, std::span<const uint8_t> data, bool rich) {
    ForgetLastFormula();
    TCellList* const cells = Cells();
    if (!cells) return;
    // LABEL: row, column, XF, then the string with a u16 count; RSTRING adds a u16 run count and
    // its runs (first character and font, u16 each) behind the characters.
    TxBaseRecord view(0x0204, std::vector<uint8_t>(data.begin(), data.end()));
    const TxBaseRecord* record = &view;
    int32_t pos = 6;
    TExcelString s;
    s.LoadFromRecord(2, record, pos, false);
    std::vector<uint8_t> runs;
    if (rich && record == &view) {
        const auto& d = view.Data;
        const auto p = static_cast<size_t>(pos);
        if (p + 2 <= d.size()) {
            const size_t count = d[p] | (d[p + 1] << 8);
            const size_t bytes = std::min(count * 4, (d.size() - p - 2) / 4 * 4);
            runs.assign(d.begin() + static_cast<std::ptrdiff_t>(p + 2),
                        d.begin() + static_cast<std::ptrdiff_t>(p + 2 + bytes));
        }
    }
    TSSTEntry* entry = FLoader.SST().AddString(s.Text, runs);
    cells->AddCell(TCell::Create(rcx.Col, rcx.XF, TRecordPtr<TBaseRowColRecord>(entry)), rcx.Row);
}

TSlabAllocator* TRecordDispatcher::FormulaSlab() {
    if (!FFormulaSlab) FFormulaSlab = std::make_unique<TSlabAllocator>(sizeof(TFormulaRecord));
    return FFormulaSlab.get();
}

TRecordPtr<TFormulaRecord> TRecordDispatcher::ReadFormula(const TRCX* rcx, std::span<const uint8_t> data) {
    if (!rcx || data.size() < 22)
        return DecodeFormula(rcx, data);
    const bool loneExp = data.size() >= 27 && BitOps::GetWord(data, 20) == 5 && data[22] == 0x01;
    if (loneExp && !FInfo.UndecodableMasters.empty() && !FGlobals.References.Recovery.Enabled) {
        const std::pair<int32_t, int32_t> master{BitOps::GetWord(data, 23), BitOps::GetWord(data, 25)};
        for (const auto& m : FInfo.UndecodableMasters)
            if (m == master) FInfo.DroppedFormulas.emplace_back(rcx->Row, rcx->Col);
    }
    if (loneExp) {
        const std::shared_ptr<TSharedFormula>* owner =
            FInfo.SharedFormulas ? FInfo.SharedFormulas->TryGetOwner(BitOps::GetWord(data, 23), BitOps::GetWord(data, 25))
                                 : nullptr;
        if (owner) {
            if (auto cell = TFormulaRecord::CreateSharedCellFromBiff(data, *owner, FLoader.IsBiff8(), rcx->Row,
                                                                     rcx->Col, FormulaSlab()))
                return cell;
        } else if (FLoader.NextRecordId() == ShrFmlaId) {
            // The master of a shared formula not known yet: its ptgExp is not even made, since the
            // SHRFMLA right after it gives it the formula before the cell is stored (AddFormula).
            return TFormulaRecord::CreateSharedMasterFromBiff(data, FormulaSlab());
        }
    }
    const std::span<const uint8_t> formula = data.subspan(20);
    // A lone ptgExp or ptgTbl (the master of a shared formula, a cell of an array formula or of a
    // data table) is never shared through the table, since what it stands for comes with the
    // records after it: looking it up and remembering it would only push useful entries out.
    const bool loneExpOrTable = loneExp || (data.size() >= 27 && BitOps::GetWord(data, 20) == 5 && data[22] == 0x02);
    if (loneExpOrTable || formula.size() > TRepeatedFormulas::MaxBytes)
        return DecodeFormula(rcx, data);
    if (!FInfo.RepeatedFormulas) FInfo.RepeatedFormulas = std::make_unique<TRepeatedFormulas>();
    TRepeatedFormulas::TEntry* seen = FInfo.RepeatedFormulas->Find(formula);
    if (seen && seen->Formula)
        if (auto cell = TFormulaRecord::CreateRepeatedFromBiff(data, *seen->Formula, FormulaSlab())) return cell;
    std::optional<std::u16string> undecodable;
    auto record = TFormulaRecord::CreateFromBiff(FLoader.Names(), *FLoader.FunctionCache(), data, &undecodable,
                                                 FormulaSlab());
    if (undecodable) {
        // Left out of the repeated formulas: a cell repeating the data is decoded and reported too.
        ReportUndecodableFormula(rcx, *record, *undecodable);
        return record;
    }
    if (!seen) {
        FInfo.RepeatedFormulas->Add(formula);
    } else if (!seen->Formula && !seen->Unshareable) {
        auto shared = std::make_shared<TSharedFormula>(record->Row, record->Column, record->CloneTokens());
        if (record->ShareEqualTokens(*shared))
            seen->Formula = std::move(shared);
        else
            seen->Unshareable = true;
    }
    return record;
}

TRecordPtr<TFormulaRecord> TRecordDispatcher::DecodeFormula(const TRCX* rcx, std::span<const uint8_t> data) {
    std::optional<std::u16string> undecodable;
    auto record = TFormulaRecord::CreateFromBiff(FLoader.Names(), *FLoader.FunctionCache(), data, &undecodable,
                                                 FormulaSlab());
    if (undecodable) ReportUndecodableFormula(rcx, *record, *undecodable);
    return record;
}

void TRecordDispatcher::ReportUndecodableFormula(const TRCX* rcx, const TFormulaRecord& formula,
                                                 const std::u16string& message) {
    const TRecoveryOptions& recovery = FGlobals.References.Recovery;
    TUndecodableFormulaPlace place;
    place.Sheet = FLoader.GetSheetIndex();
    place.Row = rcx ? rcx->Row : formula.Row;
    place.Column = rcx ? rcx->Col : formula.Column;
    place.Kept = u"The cell keeps its value without the formula.";
    tabulo::ReportUndecodableFormula(recovery, place, InRecordBeingRead(message));
    if (!recovery.Enabled) FInfo.DroppedFormulas.emplace_back(place.Row, place.Column);
}

void TRecordDispatcher::KeepValuesOfDroppedFormulas() {
    if (FInfo.DroppedFormulas.empty()) return;
    if (TVirtualReader* const reader = FLoader.VirtualReader()) {
        // No cell list keeps the cells: the reader hands them over with their values.
        for (const auto& [row, col] : FInfo.DroppedFormulas) reader->KeepValueOnly(row, col);
        FInfo.DroppedFormulas.clear();
        return;
    }
    TCellList* const cells = Cells();
    if (!cells) return;
    for (const auto& [row, col] : FInfo.DroppedFormulas) {
        // A cell listed twice (its formula lost for two reasons) is a value already.
        if (!cells->GetFormula(row, col)) continue;
        int32_t xf = 0;
        TCellValue value;
        cells->GetDisplayValue(row, col, xf, value);
        if (xf < 0) continue;
        // An empty text is what the formula gave, not an empty cell: ISTEXT and COUNTA tell.
        if (value.Kind == TCellType::StringValue && value.RichText.Value.empty())
            cells->SetRichStringValue(row, col, xf, value.RichText, true);
        else
            cells->SetCellValue(row, col, xf, value);
    }
    FInfo.DroppedFormulas.clear();
}

void TRecordDispatcher::AddFormula(const TRCX& rcx, TRecordPtr<TFormulaRecord> formula) {
    TFormulaRecord* f = formula.get();
    FInfo.LastFormula = f;
    FInfo.LastFormulaStringCame = false;
    const uint16_t next = FLoader.NextRecordId();
    if (f->IsSharedMasterWaiting()) {
        // Its SHRFMLA comes next (ReadFormula): read now, so that the cell is stored with its formula.
        if (next == ShrFmlaId) FLoader.LoadRecord(nullptr, false);
        f->EndSharedMasterWait();
    } else {
        int32_t masterRow, masterCol;
        if (FInfo.SharedFormulas && !f->HasDeferredTokens() && f->GetSharedFormulaKey(masterRow, masterCol)) {
            if (const TSharedFormula* shared = FInfo.SharedFormulas->TryGet(masterRow, masterCol))
                f->ApplySharedFormula(*shared, rcx.Row, FLoader.IsBiff8(), rcx.Col);
        }
        // ARRAY and TABLE attach to the formula before the cell is stored.
        if (next == 0x0021 || next == 0x0221 || next == 0x0236) FLoader.LoadRecord(nullptr, false);
    }
    TCellList* const cells = Cells();
    if (!cells) {
        FInfo.LastFormula = nullptr;
        return;
    }
    // Only a lone ptgExp or ptgTbl can point at a first cell that holds nothing for it.
    if (!f->HasDeferredTokens() && f->GetTokens().Count() == 1) [[unlikely]]
        KeepValueOfMasterlessCell(rcx, *f, *cells);
    // In virtual mode the cell is handed over before the section ends: the reader learns now
    // which formulas are left out.
    if (!FInfo.DroppedFormulas.empty() && FLoader.VirtualReader()) [[unlikely]]
        KeepValuesOfDroppedFormulas();
    cells->AddCell(TCell::CreateHeld(rcx.Col, rcx.XF, formula.release()), rcx.Row);
}

void TRecordDispatcher::KeepValueOfMasterlessCell(const TRCX& rcx, TFormulaRecord& formula, const TCellList& cells) {
    TBaseParsedToken* token = formula.GetTokens().Tokens()[0].get();
    int32_t* row;
    int32_t* col;
    bool table = false;
    if (auto* exp = dynamic_cast<TExp_Token*>(token)) {
        row = &exp->Row;
        col = &exp->Col;
    } else if (auto* tbl = dynamic_cast<TTableToken*>(token); tbl && !dynamic_cast<TTableObjToken*>(token)) {
        row = &tbl->Row;
        col = &tbl->Col;
        table = true;
    } else {
        return;
    }
    // The first cell holding its array or table itself points at itself, whatever a damaged
    // pointer of its own says: the other cells find the record there.
    if (table ? formula.GetTableRecord() != nullptr : formula.GetArrayRecord() != nullptr) {
        *row = rcx.Row;
        *col = rcx.Col;
        return;
    }
    // In virtual mode the reader gives such a cell its stored value when it hands it over; what
    // it was handed so far tells whether the first cell holds the record, as the cell list does.
    const bool self = *row == rcx.Row && *col == rcx.Col;
    if (TVirtualReader* const reader = FLoader.VirtualReader()) {
        if (self || !reader->HoldsRangeRecord(*row, *col, table)) ReportPointerToNoFormula(rcx, *row, *col, table);
        return;
    }
    bool found;
    if (self) {
        found = false;
    } else if (table) {
        TTableRecord* record = nullptr;
        found = cells.TryGetTableRecord(*row, *col, record);
    } else {
        TArrayRecord* record = nullptr;
        found = cells.TryGetArrayRecord(*row, *col, record);
    }
    // Its first cell lost the formula (or never had the ARRAY or TABLE record): the pointer is no
    // formula anyone could read, and the cell keeps the value the file stored for it.
    if (found) return;
    FInfo.DroppedFormulas.emplace_back(rcx.Row, rcx.Col);
    ReportPointerToNoFormula(rcx, *row, *col, table);
}

void TRecordDispatcher::ReportPointerToNoFormula(const TRCX& rcx, int32_t row, int32_t col, bool table) {
    // An ARRAY or TABLE record read for the formula that could not be read told the loss already.
    if (!TabuloTrace::HasListeners() || !FLoader.ReadingFormulaRecord()) return;
    const TMessageArg args[] = {TMessageArg(TCellAddress::Create(rcx.Row + 1, rcx.Col + 1).CellRef()),
                                TMessageArg(TCellAddress::Create(row + 1, col + 1).CellRef())};
    FLoader.ReportRecordBeingRead(StringFormatInvariant(
        table ? u": the formula of cell {0} points at the table of cell {1}, and there is none: the cell keeps its "
                u"stored value without a formula"
              : u": the formula of cell {0} points at the shared or array formula of cell {1}, and there is none: "
                u"the cell keeps its stored value without a formula",
        args, 1));
}

std::u16string TRecordDispatcher::InRecordBeingRead(const std::u16string& message) const {
    const std::u16string record = FLoader.DescribeRecordBeingRead();
    return record.empty() ? message : record + u": " + message;
}

std::u16string TRecordDispatcher::CutShortMessage() {
    return XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1) +
           u": the record ends before its formula";
}

void TRecordDispatcher::AddSharedFormula(const TRCX& rcx, std::span<const uint8_t> body) {
    (void)rcx;
    int32_t masterRow, masterCol;
    TFormulaRecord* const last = FInfo.LastFormula;
    const bool forLast = last && last->GetSharedFormulaKey(masterRow, masterCol);
    if (!forLast) {
        // The FORMULA of the range's first cell was not read as the pointer to it (its tokens
        // could not be decoded, or it was left out): the record's own range names the cell the
        // range's other cells point at. The formula before it, if any, keeps what it has.
        if (body.size() < 6) return;
        masterRow = BitOps::GetWord(body, 0);
        masterCol = body[4];
    }
    // SHRFMLA data after range and use count (cce, tokens, extra data) seen before gives the
    // same relative tokens: the formula read then serves this master too.
    std::shared_ptr<TSharedFormula> apply;
    const std::span<const uint8_t> formula = body.size() > 8 ? body.subspan(8) : std::span<const uint8_t>();
    const bool cacheable = formula.size() >= 2 && formula.size() <= TRepeatedFormulas::MaxBytes;
    if (cacheable) {
        if (!FInfo.RepeatedSharedFormulas) FInfo.RepeatedSharedFormulas = std::make_unique<TRepeatedFormulas>();
        if (TRepeatedFormulas::TEntry* seen = FInfo.RepeatedSharedFormulas->Find(formula)) apply = seen->Formula;
    }
    if (!apply) {
        std::u16string failure;
        if (body.size() < 10) {
            // Cut short before its token length: as a formula that cannot be decoded.
            failure = CutShortMessage();
            apply = std::make_shared<TSharedFormula>(masterRow, masterCol, nullptr);
        } else {
            apply = TSharedFormula::Create(FLoader.Names(), *FLoader.FunctionCache(), body, masterRow, masterCol,
                                           &failure);
        }
        if (!failure.empty()) {
            FInfo.UndecodableMasters.emplace_back(masterRow, masterCol);
            ReportUndecodableMaster(failure, u"shared", masterRow, masterCol, forLast);
        } else if (cacheable) {
            FInfo.RepeatedSharedFormulas->Add(formula).Formula = apply;
        }
    }
    if (!FInfo.SharedFormulas) FInfo.SharedFormulas = std::make_unique<TShrFmlaRecordList>();
    // The first shared formula of a master cell wins; the one just read still applies to the
    // formula before it.
    if (!FInfo.SharedFormulas->TryGet(masterRow, masterCol)) FInfo.SharedFormulas->AddFor(masterRow, masterCol, apply);
    // A first cell whose pointer names another cell (a damaged one): the range's other cells
    // still point at the range's first cell, and find the formula there too.
    if (forLast && body.size() >= 6) {
        const int32_t firstRow = BitOps::GetWord(body, 0), firstCol = body[4];
        if ((firstRow != masterRow || firstCol != masterCol) && firstRow == last->Row && firstCol == last->Column &&
            !FInfo.SharedFormulas->TryGet(firstRow, firstCol))
            FInfo.SharedFormulas->AddFor(firstRow, firstCol, apply);
    }
    if (forLast) last->ApplySharedFormula(*apply, last->Row, FLoader.IsBiff8(), last->Column);
}

TFormulaRecord* TRecordDispatcher::HolderOfRangeRecord() const {
    TFormulaRecord* const last = FInfo.LastFormula;
    // Without recovery a formula that could not be decoded becomes its value when the section
    // ends: an ARRAY or TABLE record given to it would go with it, leaving the range's other cells
    // pointing at nothing.
    if (last && !FGlobals.References.Recovery.Enabled && !FInfo.DroppedFormulas.empty() &&
        FInfo.DroppedFormulas.back() == std::pair<int32_t, int32_t>(last->Row, last->Column))
        return nullptr;
    return last;
}

void TRecordDispatcher::AttachArray(TRecordPtr<TArrayRecord> array, const std::u16string* failure) {
    TFormulaRecord* const holder = HolderOfRangeRecord();
    const bool cut = !array;
    if (cut || (failure && !failure->empty())) {
        int32_t masterRow, masterCol;
        if (holder && holder->GetSharedFormulaKey(masterRow, masterCol))
            FInfo.UndecodableMasters.emplace_back(masterRow, masterCol);
        if (holder)
            ReportUndecodableMaster(cut ? CutShortMessage() : *failure, u"array", holder->Row, holder->Column, true);
        else if (array)
            ReportUndecodableMaster(*failure, u"array", array->FirstRow, array->FirstColumn, false);
        // The cells become their values, in recovery mode too: an array without tokens would
        // show an empty formula in every one of them.
        return;
    }
    if (holder && PointsAtOtherRangeKind(*holder, false)) {
        ReportUndecodableMaster(u"the formula of its first cell points at a data table, not at an array", u"array",
                                holder->Row, holder->Column, false);
        return;
    }
    // Without a formula to hold it (the first cell's was left out, or lost), the range's cells keep
    // their values (AddFormula).
    if (holder) holder->SetArrayRecord(std::move(array));
}

bool TRecordDispatcher::PointsAtOtherRangeKind(TFormulaRecord& holder, bool table) {
    // A first cell whose lone pointer is of the other kind (a ptgTbl before an ARRAY, a ptgExp
    // before a TABLE) cannot stand for the range: given the record, the cell would be left out as
    // a pointer to nothing at the section's end, and the range's other cells would point at a
    // cell without the record. Without it they all keep their values (KeepValueOfMasterlessCell).
    if (holder.HasDeferredTokens() || holder.GetTokens().Count() != 1) return false;
    const TBaseParsedToken* token = holder.GetTokens()[0];
    if (table) return dynamic_cast<const TExp_Token*>(token) != nullptr;
    return dynamic_cast<const TTableToken*>(token) != nullptr && !dynamic_cast<const TTableObjToken*>(token);
}

void TRecordDispatcher::ReportUndecodableMaster(const std::u16string& message, const char16_t* kind, int32_t row,
                                                int32_t column, bool ofLastFormula) {
    const TRecoveryOptions& recovery = FGlobals.References.Recovery;
    TUndecodableFormulaPlace place;
    place.Sheet = FLoader.GetSheetIndex();
    place.Row = row;
    place.Column = column;
    place.Kept = u"The cells of the " + std::u16string(kind) + u" formula keep their values without the formula.";
    tabulo::ReportUndecodableFormula(recovery, place, InRecordBeingRead(message));
    // A formula of its own (a damaged file's ARRAY after a plain formula) keeps it.
    int32_t masterRow, masterCol;
    if (!recovery.Enabled && ofLastFormula && FInfo.LastFormula &&
        FInfo.LastFormula->GetSharedFormulaKey(masterRow, masterCol))
        FInfo.DroppedFormulas.emplace_back(FInfo.LastFormula->Row, FInfo.LastFormula->Column);
}

void TRecordDispatcher::AttachTable(TRecordPtr<TTableRecord> table) {
    TFormulaRecord* const holder = HolderOfRangeRecord();
    if (!table) {
        // Cut short: the table's cells keep their values (AddFormula).
        if (holder) ReportUndecodableMaster(CutShortMessage(), u"table", holder->Row, holder->Column, false);
        return;
    }
    if (holder && PointsAtOtherRangeKind(*holder, true)) {
        ReportUndecodableMaster(u"the formula of its first cell points at an array, not at a data table", u"table",
                                holder->Row, holder->Column, false);
        return;
    }
    if (holder) holder->SetTableRecord(std::move(table));
}

void TRecordDispatcher::SetFormulaString(const TxBaseRecord& stringRecord) {
    if (!FInfo.LastFormula) XlsMessages::RaiseError(TXlsErr::InvalidFile);
    const TxBaseRecord* record = &stringRecord;
    int32_t pos = 0;
    TExcelString s;
    s.LoadFromRecord(2, record, pos, false);
    FInfo.LastFormula->SetStringResult(std::move(s.Text));
    FInfo.LastFormulaStringCame = true;
}

bool TRecordDispatcher::FormulaAwaitsString() const {
    return FInfo.LastFormula && !FInfo.LastFormulaStringCame && FInfo.LastFormula->GetResultType() == fvStringValue;
}

void TRecordDispatcher::AddRow(const TRCX& rcx, TRecordPtr<TRowRecord> row) {
    TCellList* const cells = Cells();
    if (!cells || FLoader.VirtualReader()) return;
    cells->AddRowRecord(rcx.Row, std::move(row));
}

void TRecordDispatcher::AddRow(const TRCX& rcx, std::span<const uint8_t> body, const ICellXFMap* xfMap) {
    TCellList* const cells = Cells();
    if (!cells || FLoader.VirtualReader()) {
        // Read all the same: a short ROW record is refused whether or not it is kept.
        TRowRecord::CreateFromBiff(body, xfMap);
        return;
    }
    cells->AddRowRecord(rcx.Row, TRowRecord::CreateFromBiff(body, xfMap, &cells->RowRecordSlab()));
}

void TRecordDispatcher::SetDimensions(TRecordPtr<TxBaseRecord> dimensions) {
    if (!FSheet) return;
    FSheet->Dimensions = std::move(dimensions);
}

// ---------------------------------------------------------------------------------------------
// Workbook records

void TRecordDispatcher::LoadSSTRecord(const TxBaseRecord& sst) { FGlobals.SST.LoadFromRecord(sst); }

void TRecordDispatcher::AddBoundSheet(TRecordPtr<TBoundSheetRecord> record) {
    // A record cut short before its name: the sheet is named as a new sheet in its place would be.
    if (record->Name.empty())
        record->Name = XlsMessages::FormatMessage(TXlsErr::SheetNameBase, {}, -1) +
                       Int64ToString(FGlobals.SheetDirectory.Count() + 1);
    FGlobals.SheetDirectory.Add(std::move(record));
}

void TRecordDispatcher::LoadSheetIds(const TTabIdRecord& record) { FGlobals.SheetDirectory.LoadTabIds(record); }

void TRecordDispatcher::AddFont(TRecordPtr<TFontRecord> font) { FGlobals.Fonts.Add(std::move(font)); }

void TRecordDispatcher::AddFormat(TRecordPtr<TFormatRecord> format) { FGlobals.Formats.Add(std::move(format)); }

void TRecordDispatcher::AddXF(std::span<const uint8_t> body, TRecordPtr<TXFRecord> xf) {
    if (TBiff8XFMap* map = FLoader.XFMap())
        map->AddXF(std::move(xf));
    else
        FGlobals.CellXFs.Add(std::move(xf));
    if (FWorkbookLoader) FWorkbookLoader->XFExtensions.AddXF(body);
}

void TRecordDispatcher::AddXFExt(std::vector<uint8_t> body) {
    if (FWorkbookLoader) FWorkbookLoader->XFExtensions.AddExt(std::move(body));
}

void TRecordDispatcher::SetXFChecksum(std::span<const uint8_t> body) {
    if (!FWorkbookLoader) return;
    FWorkbookLoader->XFExtensions.SetCrcRecord(TXFCRCRecord::CreateFromBiff(body));
}

void TRecordDispatcher::AddStyle(TRecordPtr<TStyleRecord> style) { FGlobals.Styles.Add(std::move(style)); }

void TRecordDispatcher::AddStyleExt(std::vector<uint8_t> body) {
    FGlobals.Styles.ApplyStyleEx(TStyleExRecord(std::move(body)));
}

void TRecordDispatcher::SetDateMode(std::span<const uint8_t> body) {
    if (body.size() < 2) return;
    const int32_t value = body[0] | (body[1] << 8);
    if (value == 1) FGlobals.Date1904 = true;
    else if (value != 0) [[unlikely]]
        ReportDateModeValue(value);
}

void TRecordDispatcher::ReportDateModeValue(int32_t value) {
    const TMessageArg args[] = {TMessageArg(value)};
    FLoader.ReportRecordBeingRead(StringFormatInvariant(
        u": its value {0} is neither 0 (dates from 1900) nor 1 (dates from 1904): the workbook's dates count from 1900",
        args, 0));
}

void TRecordDispatcher::SetWindow1(TRecordPtr<TWindow1Record> window, bool isGlobals) {
    if (!isGlobals && FLoader.HasGlobalsSubstream()) return;
    FGlobals.Windows.push_back(std::move(window));
}

// ---------------------------------------------------------------------------------------------
// Drawings

void TRecordDispatcher::LoadDrawingGroup(const TxBaseRecord& record) { FGlobals.DrawingGroup.LoadRecord(record); }

void TRecordDispatcher::LoadDrawing(const TxBaseRecord& record) {
    if (!FSheet || !FSheet->Drawing) return;
    FSheet->Drawing->LoadRecord(record, dynamic_cast<IEscherClientDataReader*>(&FLoader),
                                dynamic_cast<TTbuChart*>(FSheet) != nullptr);
}

void TRecordDispatcher::LoadHeaderImage(const TxBaseRecord& record, bool isGlobals) {
    if (isGlobals || !FSheet) {
        FGlobals.HeaderImages.LoadRecord(record);
        return;
    }
    if (FSheet->HeaderImages) FSheet->HeaderImages->LoadRecord(record, nullptr, false);
}

} // namespace tabulo
