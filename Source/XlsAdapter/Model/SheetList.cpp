/*
 * Keeps a workbook's sheets in order and carries the context for copying between sheets and
 * workbooks. The list owns its sheets, while the sheet info only borrows sheets and globals
 * through raw pointers, so they must outlive it. Copy stamps are stored in the source globals, not
 * in the info, so infos with the same source globals share one counter and generation. With no
 * source globals the stamp methods change nothing, and a style index passes through MapDXFIndex
 * unchanged.
 */
#include "Source/XlsAdapter/Model/SheetList.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

// ---------------- TSheetList ----------------

TSheet* TSheetList::GetSheet(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return FSheets[static_cast<size_t>(index)].get();
}

int32_t TSheetList::Add(std::unique_ptr<TSheet> sheet) {
    FSheets.push_back(std::move(sheet));
    return Count() - 1;
}

void TSheetList::Insert(int32_t index, std::unique_ptr<TSheet> sheet) {
    // Count itself is allowed here and appends; GetSheet and SetSheet refuse it.
    if (index < 0 || index > Count()) throw EArgumentOutOfRangeException();
    FSheets.insert(FSheets.begin() + index, std::move(sheet));
}

void TSheetList::SetSheet(int32_t index, std::unique_ptr<TSheet> sheet) {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    FSheets[static_cast<size_t>(index)] = std::move(sheet);
}

int32_t TSheetList::IndexOfSheetId(const TGuid& sheetId) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (FSheets[static_cast<size_t>(i)] && FSheets[static_cast<size_t>(i)]->SheetId == sheetId) return i;
    return -1;
}

void TSheetList::DeleteSheets(int32_t index, int32_t count) {
    if (index < 0) throw EArgumentOutOfRangeException();
    // The index stays put because each erase moves the next sheet into its place. With 4 sheets,
    // index 1 and count 5, three are deleted and the loop ends when Count reaches 1.
    for (int32_t i = 0; i < count && index < Count(); ++i) {
        TSheet* sheet = FSheets[static_cast<size_t>(index)].get();
        // Must happen before the erase below, which frees the sheet and its tables while the
        // workbook's TableCache lives on.
        if (sheet && sheet->Tables) sheet->Tables->ClearAndUnregister(sheet->Globals ? &sheet->Globals->TableCache : nullptr);
        FSheets.erase(FSheets.begin() + index);
    }
}

void TSheetList::MergeFrom(TSheetList& other) {
    // This list's length sets the range, so extra sheets in the other list are ignored. Both lists
    // must hold a non-null sheet at each position visited.
    for (int32_t i = 0; i < Count(); ++i) {
        TSheet* mine = GetSheet(i);
        TSheet* theirs = other.GetSheet(i);
        if (mine->SheetGlobals && theirs->SheetGlobals) mine->SheetGlobals->MergeFrom(*theirs->SheetGlobals);
        if (theirs->ColumnInfo) {
            mine->ColumnInfo = std::move(theirs->ColumnInfo);
            // The other sheet gets a new empty list at once, because the replacement cell list
            // made below takes a pointer to it.
            theirs->ColumnInfo = std::make_unique<TColInfoList>();
        }
        if (theirs->Cells) {
            mine->Cells = std::move(theirs->Cells);
            // The cells came from the other workbook and must now refer to this sheet's file and
            // globals.
            mine->Cells->SetWorkbook(mine->Globals ? mine->Globals->File : nullptr, mine->Globals);
            theirs->Cells = std::make_unique<TCellList>(nullptr, theirs->ColumnInfo.get());
        }
        if (mine->Window && theirs->Window) mine->Window->TakeWindowFrom(*theirs->Window);
    }
}

void TSheetList::MarkConditionalFormatsChanged() {
    for (const auto& s : FSheets)
        if (s && s->ConditionalFormats) s->ConditionalFormats->Changed = true;
}

// ---------------- TSheetInfo ----------------

TSheetInfo::TSheetInfo(int32_t insSheet, bool insertFlag, TSheet* destSheet, TSheet* sourceSheet,
                       TWorkbookGlobals* destGlobals, TWorkbookGlobals* sourceGlobals, int32_t destFormulaSheet,
                       int32_t sourceFormulaSheet)
    : InsSheet(insSheet),
      SourceFormulaSheet(sourceFormulaSheet),
      DestFormulaSheet(destFormulaSheet),
      SourceSheet(sourceSheet),
      DestSheet(destSheet),
      SourceGlobals(sourceGlobals),
      DestGlobals(destGlobals),
      InsertFlag(insertFlag) {}

std::unique_ptr<TSheetInfo> TSheetInfo::CreateForLists(int32_t insSheet, bool insertFlag, const TSheetList* destList,
                                                       const TSheetList* sourceList, TWorkbookGlobals* destGlobals,
                                                       TWorkbookGlobals* sourceGlobals, int32_t destFormulaSheet,
                                                       int32_t sourceFormulaSheet) {
    auto info = std::make_unique<TSheetInfo>(insSheet, insertFlag, nullptr, nullptr, destGlobals, sourceGlobals,
                                             destFormulaSheet, sourceFormulaSheet);
    // The range is tested here because GetSheet throws; an index such as -1 simply leaves the
    // sheet pointer null.
    if (sourceList && sourceFormulaSheet >= 0 && sourceFormulaSheet < sourceList->Count())
        info->SourceSheet = sourceList->GetSheet(sourceFormulaSheet);
    if (destList && destFormulaSheet >= 0 && destFormulaSheet < destList->Count())
        info->DestSheet = destList->GetSheet(destFormulaSheet);
    return info;
}

TSheetInfo& TSheetInfo::Default() {
    // One modifiable object is shared by all callers, so a field changed here would affect later
    // clones. Both globals are null and therefore equal, which makes IsCrossWorkbook false.
    static TSheetInfo info(-1, false, nullptr, nullptr, nullptr, nullptr, -1, -1);
    return info;
}

TCopiedGen TSheetInfo::GetCopiedGen() const { return SourceGlobals ? SourceGlobals->CopiedGen : TCopiedGen{}; }

void TSheetInfo::NextCopyCounter() {
    if (SourceGlobals) ++SourceGlobals->CopiedGen.Counter;
}

void TSheetInfo::NewCopyGeneration() {
    if (!SourceGlobals) return;
    // Checked before the increment, since signed overflow is undefined. Otherwise generation 3
    // with counter 7 becomes generation 4 with counter 0.
    if (SourceGlobals->CopiedGen.Generation == INT32_MAX) throw EIntOverflow();
    ++SourceGlobals->CopiedGen.Generation;
    SourceGlobals->CopiedGen.Counter = 0;
}

void TSheetInfo::SetCopiedGen(const TCopiedGen& gen) {
    if (SourceGlobals) SourceGlobals->CopiedGen = gen;
}

int32_t TSheetInfo::MapDXFIndex(int32_t index) const {
    if (index < 0 || !IsCrossWorkbook() || !SourceGlobals || !DestGlobals) return index;
    if (index >= SourceGlobals->DXFs.Count()) return index;
    const TDXFRecord* source = SourceGlobals->DXFs[index];
    if (!source) return index;
    // The source record stays in its own list; a clone is offered to the destination. If source
    // index 5 equals the destination's entry 2, the caller gets 2 and must store that in place of
    // 5.
    auto clone = TBaseRecord::CloneAs(source, const_cast<TSheetInfo*>(this));
    bool existed = false;
    return DestGlobals->DXFs.AddUnique(clone, existed);
}

TReferences* TSheetInfo::SourceReferences() const { return SourceGlobals ? &SourceGlobals->References : nullptr; }
TReferences* TSheetInfo::DestReferences() const { return DestGlobals ? &DestGlobals->References : nullptr; }
TNameRecordList* TSheetInfo::SourceNames() const { return SourceGlobals ? &SourceGlobals->Names : nullptr; }

TNameRecordList* TSheetInfo::DestNames() const {
    // Unlike DestReferences, which returns null without destination globals, this falls back to
    // the source; the result is null only when both are missing.
    if (DestGlobals) return &DestGlobals->Names;
    return SourceNames();
}

} // namespace tabulo
