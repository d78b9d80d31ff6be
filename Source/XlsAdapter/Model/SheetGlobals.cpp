/*
 * Fills in, recalculates, copies, measures and writes a sheet's leading settings records. Optional
 * records are null when the sheet has none, and both SaveToStream and TotalSize skip them, so a
 * record added to one method must be added to the other. Outline changes raise GutsDirty;
 * RecalcGuts has to run before saving, since SaveToStream writes the GUTS levels as they stand.
 * The page-break lists exist from construction on and are used without a null check.
 */
#include "Source/XlsAdapter/Model/SheetGlobals.h"

#include <algorithm>

#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/DefaultSizes.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Model/WorkbookWindow.h"

namespace tabulo {

namespace {
constexpr int32_t PrintHeadersId = 0x002A;
constexpr int32_t PrintGridLinesId = 0x002B;
constexpr int32_t WsBoolId = 0x0081;

int64_t SizeOf(const TBaseRecord* record) { return record ? record->TotalSize() : 0; }
} // namespace

TSheetGlobals::TSheetGlobals()
    : HPageBreaks(std::make_unique<THPageBreakList>()), VPageBreaks(std::make_unique<TVPageBreakList>()) {}

TSheetGlobals::~TSheetGlobals() = default;

void TSheetGlobals::EnsureRequiredRecords() {
    if (!Guts) Guts = TGutsRecord::CreateNew();
    if (!DefaultRowHeight) DefaultRowHeight = TDefaultRowHeightRecord::CreateNew();
}

int32_t TSheetGlobals::GetDefaultRowHeight(const TWorkbookGlobals* globals, bool automatic) const {
    if (!DefaultRowHeight) return TDefaultRowHeightRecord::DefaultHeight;
    const int32_t options = DefaultRowHeight->GetOptions();
    // Hidden is tested before custom height, so options 0x0003 return 0.
    if (options & 0x0002) return 0;
    if (!automatic || (options & 0x0001) || globals == nullptr) return DefaultRowHeight->GetHeight();
    TTbuFont font;
    globals->GetNormalFont(font);
    return DefaultRowHeightForFont(font);
}

void TSheetGlobals::RecalcGuts(const TCellList* cells, const TColInfoList* columns) {
    // Without a GUTS record the dirty flag stays set, so the levels can still be stored by a later
    // call, once EnsureRequiredRecords has made the record.
    if (!GutsDirty || !Guts) return;
    int32_t rowLevel = 0;
    if (cells) {
        // Rows at levels 0, 2 and 1 give 2. Rows without a record are passed over, and without a
        // cell list the level is 0.
        for (int32_t r = 0; r < cells->Count(); ++r)
            if (cells->HasRowRecord(r)) rowLevel = std::max(rowLevel, cells->GetRowEntry(r).RowRecord->GetOutlineLevel());
    }
    int32_t colLevel = 0;
    if (columns) {
        for (int32_t i = 0; i < columns->Count(); ++i)
            if (const TColInfo* c = columns->ItemAt(i)) colLevel = std::max(colLevel, c->GetOutlineLevel());
    }
    Guts->SetRowLevels(rowLevel);
    Guts->SetColLevels(colLevel);
    GutsDirty = false;
}

// A null record in the other replaces this one too, after which GetDefaultRowHeight returns
// DefaultHeight.
void TSheetGlobals::MergeFrom(TSheetGlobals& other) { DefaultRowHeight = std::move(other.DefaultRowHeight); }

std::unique_ptr<TSheetGlobals> TSheetGlobals::CloneFor(TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TSheetGlobals>();
    copy->PrintHeaders = PrintHeaders;
    copy->PrintGridLines = PrintGridLines;
    copy->GridSet = GridSet;
    // Goes along with the GUTS record, so a recalculation still pending here is pending in the
    // copy too.
    copy->GutsDirty = GutsDirty;
    copy->SheetOptions = SheetOptions;
    copy->Guts = TBaseRecord::CloneAs(Guts.get(), sheetInfo);
    copy->DefaultRowHeight = TBaseRecord::CloneAs(DefaultRowHeight.get(), sheetInfo);
    copy->Sync = TBaseRecord::CloneAs(Sync.get(), sheetInfo);
    copy->Lpr = TBaseRecord::CloneAs(Lpr.get(), sheetInfo);
    copy->HPageBreaks->CopyFrom(HPageBreaks.get(), sheetInfo);
    copy->VPageBreaks->CopyFrom(VPageBreaks.get(), sheetInfo);
    return copy;
}

void TSheetGlobals::SaveToStream(IDataStream& writer, const TSaveData& saveData) const {
    using namespace WorkbookOptionRecords;
    WriteBooleanRecord(writer, PrintHeadersId, PrintHeaders);
    WriteBooleanRecord(writer, PrintGridLinesId, PrintGridLines);
    // The qualifier is needed: plain GridSet inside this method means the bool member, not the
    // record id.
    WriteBooleanRecord(writer, WorkbookOptionRecords::GridSet, GridSet);
    if (Guts) Guts->SaveToStream(writer, saveData, 0);
    if (DefaultRowHeight) DefaultRowHeight->SaveToStream(writer, saveData, 0);
    WriteWordRecord(writer, WsBoolId, SheetOptions.ToWord());
    if (Sync) Sync->SaveToStream(writer, saveData, 0);
    if (Lpr) Lpr->SaveToStream(writer, saveData, 0);
    HPageBreaks->SaveToStream(writer, saveData, 0);
    VPageBreaks->SaveToStream(writer, saveData, 0);
}

int64_t TSheetGlobals::TotalSize() const {
    // The four fixed records are the three flags and WSBOOL, which SaveToStream writes whatever
    // their values.
    return 4 * WorkbookOptionRecords::WordRecordSize + SizeOf(Guts.get()) + SizeOf(DefaultRowHeight.get()) +
           SizeOf(Sync.get()) + SizeOf(Lpr.get()) + HPageBreaks->TotalSize() + VPageBreaks->TotalSize();
}

} // namespace tabulo
