/*
 * Reads, copies, measures and writes a sheet's SYNC record, custom views and pivot-table records.
 * The view list opens a view from its begin record; the view's LoadRecord then tells for each
 * record offered whether it took it. SaveToStream writes the view's parts in a fixed order, and
 * TotalSize has to count the same parts with the same save data and cell range. The list owns its
 * views and finds them by GUID through an index of plain pointers.
 */
#include "Source/XlsAdapter/Model/SheetViews.h"

#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

// ---------------------------------------------------------------------------------------------
// SYNC

TRecordPtr<TSyncRecord> TSyncRecord::CreateFromBiff(std::span<const uint8_t> data) {
    if (data.size() < 4) throw ERangeError();
    return CreateFromValues(LoadUInt16LE(data.data()), LoadUInt16LE(data.data() + 2));
}

TRecordPtr<TSyncRecord> TSyncRecord::CreateFromValues(int32_t row, int32_t col) {
    auto r = MakeRecord<TSyncRecord>();
    r->Row = row;
    r->Col = col;
    return r;
}

void TSyncRecord::SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const {
    writer.WriteHeader(RecordId, 4);
    // The fields are 32 bits wide but the record holds 16, so only values in 0..65535 survive a
    // save; 65536 would be written as 0.
    writer.WriteWord(static_cast<uint16_t>(Row));
    writer.WriteWord(static_cast<uint16_t>(Col));
}

// ---------------------------------------------------------------------------------------------
// Custom views

TGuid TUserSViewBeginRecord::GetViewGuid() const { return ReadGuid(Data, 0); }

TCustomView::TCustomView(TRecordPtr<TUserSViewBeginRecord> beginRecord) : BeginRecord(std::move(beginRecord)) {}

// The GUID needs no copying of its own: Guid() reads it from the begin record, which is cloned
// first.
std::unique_ptr<TCustomView> TCustomView::Clone(TSheetInfo* sheetInfo) const {
    auto view = std::make_unique<TCustomView>(TBaseRecord::CloneAs(BeginRecord.get(), sheetInfo));
    view->Selection = Selection;
    view->HPageBreaks.CopyFrom(&HPageBreaks, sheetInfo);
    view->VPageBreaks.CopyFrom(&VPageBreaks, sheetInfo);
    view->PageSetup.CopyFrom(PageSetup, sheetInfo);
    view->AutoFilter.CopyFrom(AutoFilter, sheetInfo);
    return view;
}

// The page setup is asked first, so the cases below see only what it declined. True means the
// record is used up, even when its content was dropped.
bool TCustomView::LoadRecord(int32_t id, std::span<const uint8_t> body, TRecordPtr<TContinueRecord>& chain,
                             bool& damaged) {
    damaged = false;
    if (PageSetup.LoadRecord(id, body, chain)) return true;
    switch (id) {
    case TPageSetup::HeaderFooterId: {
        THeaderFooterRecordValues values;
        // A HEADERFOOTER with another view's GUID changes nothing here but still counts as taken;
        // without the test it would overwrite this view's settings.
        if (THeaderFooterRecordValues::Read(body, values, damaged) && values.ViewGuid == Guid())
            values.ApplyTo(PageSetup.HeaderFooter);
        return true;
    }
    case THPageBreakList::Id:
        HPageBreaks.LoadFromRecord(TBiff8PageBreakRecord(id, std::vector<uint8_t>(body.begin(), body.end())));
        return true;
    case TVPageBreakList::Id:
        VPageBreaks.LoadFromRecord(TBiff8PageBreakRecord(id, std::vector<uint8_t>(body.begin(), body.end())));
        return true;
    case TBiff8SelectionRecord::RecordId:
        // The record gets its own copy of the bytes, and the continue chain is handed over to it.
        Selection.LoadRecord(
            MakeRecord<TBiff8SelectionRecord>(id, std::vector<uint8_t>(body.begin(), body.end()), std::move(chain)));
        return true;
    case AutoFilterInfoId:
    case AutoFilterId:
        if (!AutoFilter.LoadRecord(id, body, chain)) damaged = true;
        return true;
    default:
        return false;
    }
}

namespace {

// A view keeps the selection of every pane it has one for: a pane record with both splits makes
// every pane exist for the selection's save.
const TPaneRecord& AllPanes() {
    static const TRecordPtr<TPaneRecord> all = [] {
        auto p = MakeRecord<TPaneRecord>();
        p->X = 1;
        p->Y = 1;
        return p;
    }();
    return *all;
}

} // namespace

void TCustomView::SaveToStream(IDataStream& writer, const TSaveData& saveData, const TXlsCellRange* range) {
    if (BeginRecord) BeginRecord->SaveToStream(writer, saveData, 0);
    Selection.SaveToStream(writer, saveData, false, &AllPanes());
    HPageBreaks.SaveToStream(writer, saveData, range);
    VPageBreaks.SaveToStream(writer, saveData, range);
    PageSetup.SaveToStream(writer, saveData, Guid());
    AutoFilter.SaveToStream(writer, saveData);
    writer.WriteHeader(UserSViewEndId, 2);
    writer.WriteWord(1);
}

int32_t TCustomView::TotalSize(const TSaveData& saveData, const TXlsCellRange* range) {
    int32_t size = BeginRecord ? BeginRecord->TotalSize() : 0;
    // Takes the same all-panes record as the save; with another pane the counted selections could
    // differ from the written ones.
    size = AddSizeChecked(size, Selection.TotalSize(saveData, false, &AllPanes()));
    size = AddSizeChecked(size, HPageBreaks.TotalSize(range));
    size = AddSizeChecked(size, VPageBreaks.TotalSize(range));
    size = AddSizeChecked(size, PageSetup.TotalSize());
    size = AddSizeChecked(size, AutoFilter.TotalSize());
    // The end record: a 4-byte header and the 2-byte word that SaveToStream writes last.
    return AddSizeChecked(size, 6);
}

void WriteAutoFilterInfo(IDataStream& writer, int32_t count) {
    writer.WriteHeader(0x009D, 2);
    writer.WriteWord(static_cast<uint16_t>(count));
}

// The GUID becomes a byte array because std::array compares element by element, which gives
// std::map its ordering.
TCustomViewList::TKey TCustomViewList::KeyOf(const TGuid& guid) {
    TKey key{};
    WriteGuid(guid, key, 0);
    return key;
}

TCustomView* TCustomViewList::AddView(TRecordPtr<TUserSViewBeginRecord> record) {
    Views.push_back(std::make_unique<TCustomView>(std::move(record)));
    TCustomView* view = Views.back().get();
    // The pointer stays valid when Views grows, since the vector moves the unique_ptrs and not the
    // views. Whoever removes a view from Views must drop its index entry too.
    FByGuid[KeyOf(view->Guid())] = view;
    return view;
}

bool TCustomViewList::TryGetView(const TGuid& guid, TCustomView*& view) const {
    const auto it = FByGuid.find(KeyOf(guid));
    view = it == FByGuid.end() ? nullptr : it->second;
    return view != nullptr;
}

std::unique_ptr<TCustomViewList> TCustomViewList::CloneFor(TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TCustomViewList>();
    for (const auto& v : Views) {
        copy->Views.push_back(v->Clone(sheetInfo));
        // Indexed anew, because the source's pointers lead to the source's views. Going in Views
        // order lets the last of two views with the same GUID win, as in AddView.
        copy->FByGuid[KeyOf(copy->Views.back()->Guid())] = copy->Views.back().get();
    }
    return copy;
}

void TCustomViewList::SaveToStream(IDataStream& writer, const TSaveData& saveData, const TXlsCellRange* range) {
    for (const auto& v : Views) v->SaveToStream(writer, saveData, range);
}

int32_t TCustomViewList::TotalSize(const TSaveData& saveData, const TXlsCellRange* range) {
    int32_t size = 0;
    for (const auto& v : Views) size = AddSizeChecked(size, v->TotalSize(saveData, range));
    return size;
}

// ---------------------------------------------------------------------------------------------
// Pivot views

int32_t TPivotViewList::PivotTableCount() const {
    int32_t n = 0;
    // Null entries are skipped, and the records that follow an SXVIEW do not count: one SXVIEW
    // with five others gives 1.
    for (const auto& r : Records)
        if (r && r->GetId() == TSxViewRecord::RecordId) ++n;
    return n;
}

std::unique_ptr<TPivotViewList> TPivotViewList::CloneFor(TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TPivotViewList>();
    copy->Records.CopyFrom(&Records, sheetInfo);
    return copy;
}

void TPivotViewList::SaveToStream(IDataStream& writer, const TSaveData& saveData) const {
    Records.SaveToStream(writer, saveData, 0);
}

int64_t TPivotViewList::TotalSize() const { return Records.TotalSize(); }

} // namespace tabulo
