// The printing and view records of a sheet from hostile bytes: the input is cut into records (u16
// id, u16 length, body, as in a workbook stream) and each goes where a sheet puts it: the page
// setup, a HEADERFOOTER, the page-break lists, the selection, PANE, SCL, PLV, SYNC, a custom view
// (after a USERSVIEWBEGIN until USERSVIEWEND) and the pivot view list. The models are then
// written back, read again and written again: the two writes must be the same bytes. Exceptions
// of the library are expected; crashes, leaks, undefined behaviour and a write that does not
// read back are not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/SheetViews.h"

using namespace tabulo;

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

template <class F>
void Try(F&& f) {
    try {
        f();
    } catch (const Exception&) {
    }
}

// The index of the page setup among the parts Save gives.
constexpr size_t PageSetupPart = 3;

struct TRecordBytes {
    uint16_t Id;
    std::vector<uint8_t> Body;
};

std::vector<TRecordBytes> Split(const uint8_t* data, size_t size) {
    std::vector<TRecordBytes> out;
    size_t pos = 0;
    while (pos + 4 <= size) {
        const size_t len = Word(data + pos + 2);
        const size_t avail = std::min(len, size - pos - 4);
        out.push_back({Word(data + pos), std::vector<uint8_t>(data + pos + 4, data + pos + 4 + avail)});
        pos += 4 + avail;
    }
    return out;
}

// What a sheet keeps of these records.
struct TViews {
    TPageSetup PageSetup;
    THPageBreakList HBreaks;
    TVPageBreakList VBreaks;
    TWindow Window;
    TCustomViewList CustomViews;
    TPivotViewList Pivots;
    TRecordPtr<TSyncRecord> Sync;

    void Load(const std::vector<TRecordBytes>& records) {
        TCustomView* open = nullptr;
        for (size_t i = 0; i < records.size(); ++i) {
            const TRecordBytes& r = records[i];
            TRecordPtr<TContinueRecord> chain;
            // A PLS keeps the CONTINUE records after it.
            while (r.Id == TPlsRecord::RecordId && i + 1 < records.size() && records[i + 1].Id == 0x003C) {
                auto piece = MakeRecord<TContinueRecord>(0x003C, records[++i].Body);
                if (!chain) chain = std::move(piece);
                else {
                    TContinueRecord* last = chain.get();
                    while (last->Continue) last = last->Continue.get();
                    last->AddContinue(std::move(piece));
                }
            }
            Try([&] { LoadOne(r, chain, open); });
        }
    }

    void LoadOne(const TRecordBytes& r, TRecordPtr<TContinueRecord>& chain, TCustomView*& open) {
        bool damaged = false;
        if (open && r.Id != TPageSetup::HeaderFooterId && open->LoadRecord(r.Id, r.Body, chain, damaged)) return;
        if (!open && PageSetup.LoadRecord(r.Id, r.Body, chain)) return;
        switch (r.Id) {
        case TPageSetup::HeaderFooterId: {
            THeaderFooterRecordValues v;
            if (!THeaderFooterRecordValues::Read(r.Body, v, damaged)) return;
            TCustomView* view = nullptr;
            if (IsZeroGuid(v.ViewGuid)) v.ApplyTo(PageSetup.HeaderFooter);
            else if (CustomViews.TryGetView(v.ViewGuid, view)) v.ApplyTo(view->PageSetup.HeaderFooter);
            return;
        }
        case THPageBreakList::Id: HBreaks.LoadFromRecord(TBiff8PageBreakRecord(r.Id, r.Body)); return;
        case TVPageBreakList::Id: VBreaks.LoadFromRecord(TBiff8PageBreakRecord(r.Id, r.Body)); return;
        case TBiff8SelectionRecord::RecordId:
            Window.Selection.LoadRecord(MakeRecord<TBiff8SelectionRecord>(r.Id, r.Body));
            return;
        case TPaneRecord::Biff8Id:
            if (r.Body.size() >= 10) Window.Pane = TPaneRecord::CreateFromData(r.Id, r.Body);
            return;
        case TSCLRecord::RecordId:
            if (r.Body.size() >= 4) Window.Scl = MakeRecord<TSCLRecord>(r.Id, r.Body);
            return;
        case TPlvRecord::RecordId:
            if (r.Body.size() >= 15) Window.Plv = MakeRecord<TPlvRecord>(r.Id, r.Body);
            return;
        case TSyncRecord::RecordId: Sync = TSyncRecord::CreateFromBiff(r.Body); return;
        case TUserSViewBeginRecord::RecordId:
            open = CustomViews.AddView(MakeRecord<TUserSViewBeginRecord>(r.Id, r.Body));
            return;
        case UserSViewEndId: open = nullptr; return;
        case TSxViewRecord::RecordId: Pivots.Add(MakeRecord<TSxViewRecord>(r.Id, r.Body)); return;
        default:
            if (r.Id >= 0x00B1 && r.Id <= 0x0100) Pivots.Add(MakeRecord<TxBaseRecord>(r.Id, r.Body));
            return;
        }
    }

    // Each part as it is written, in the order a sheet writes them; empty for a part whose save
    // raised an error (a hostile value the binary format cannot hold).
    std::vector<std::optional<std::vector<uint8_t>>> Save() {
        std::vector<std::optional<std::vector<uint8_t>>> parts;
        const TSaveData sd;
        auto part = [&](auto&& write) {
            std::optional<std::vector<uint8_t>> bytes;
            Try([&] {
                TMemoryDataStream out;
                write(out);
                bytes = out.TakeData();
            });
            parts.push_back(std::move(bytes));
        };
        part([&](TMemoryDataStream& out) { HBreaks.SaveToStream(out, sd); });
        part([&](TMemoryDataStream& out) { VBreaks.SaveToStream(out, sd); });
        part([&](TMemoryDataStream& out) {
            if (Sync) Sync->SaveToStream(out, sd, 0);
        });
        part([&](TMemoryDataStream& out) {
            PageSetup.SaveToStream(out, sd);
            if (out.Data().size() != static_cast<size_t>(PageSetup.TotalSize())) std::abort();
        });
        part([&](TMemoryDataStream& out) { Window.Selection.SaveToStream(out, sd, false, nullptr); });
        part([&](TMemoryDataStream& out) {
            if (Window.Pane) Window.Pane->SaveToStream(out, sd, 0);
            if (Window.Scl) Window.Scl->SaveToStream(out, sd, 0);
            if (Window.Plv) Window.Plv->SaveToStream(out, sd, 0);
        });
        // A view whose GUID is all zero cannot be told from the sheet by its HEADERFOOTER: such
        // views are not compared.
        for (const auto& v : CustomViews.Views) {
            if (IsZeroGuid(v->Guid())) continue;
            part([&](TMemoryDataStream& out) {
                v->SaveToStream(out, sd);
                if (out.Data().size() != static_cast<size_t>(v->TotalSize(sd))) std::abort();
            });
        }
        part([&](TMemoryDataStream& out) { Pivots.SaveToStream(out, sd); });
        (void)Pivots.PivotTableCount();
        (void)CustomViews.CloneFor(nullptr);
        return parts;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TViews first;
    first.Load(Split(data, size));
    // The models' answers, as the dump asks them.
    Try([&] {
        auto setup = TBaseRecord::CloneAs(first.PageSetup.Setup.get(), nullptr);
        if (!setup) return;
        (void)setup->GetPaperSize();
        (void)setup->GetPageStart();
        (void)setup->GetLandscape(false);
        (void)setup->GetOptions(true);
        (void)PaperDimensions(setup->GetPaperSize());
    });
    if (first.Window.Scl) (void)first.Window.Scl->GetZoom();
    if (first.Window.Plv) (void)first.Window.Plv->GetPageLayoutView();
    const auto once = first.Save();
    std::vector<uint8_t> written;
    for (const auto& p : once)
        if (p) written.insert(written.end(), p->begin(), p->end());
    TViews second;
    second.Load(Split(written.data(), written.size()));
    const auto twice = second.Save();
    // What was written reads back into the same bytes. A page setup that could not be written
    // leaves the sheet's default one in the second model, which is not compared.
    std::vector<uint8_t> again;
    for (size_t i = 0; i < twice.size(); ++i) {
        if (i == PageSetupPart && !once[PageSetupPart]) continue;
        if (twice[i]) again.insert(again.end(), twice[i]->begin(), twice[i]->end());
    }
    if (again != written) std::abort();
    return 0;
}
