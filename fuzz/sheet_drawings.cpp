// Hostile drawing record streams: the input is BIFF records in stream framing (u16 id, u16 length,
// body). MSODRAWINGGROUP (0xEB) records build the drawing group; a globals HFPICTURE (0x866 whose
// byte 12 is 2 or 6) the header-picture group; then MSODRAWING (0xEC) records with their CONTINUE
// records build sheet drawings, taking the OBJ and TXO records after them as their shapes'
// objects, and other HFPICTURE records header/footer drawings. What loads is then walked as the
// dump walks it: anchors and absolute rectangles, objects by id and path, the descriptions of the
// objects, option buttons put into their groups, pictures written back as files, the trees saved. An input that is a compound file (a corpus .xls) is read through its
// workbook stream. NOTE (0x1C) records are bound by their object ids to the last drawing read, as
// the end of a sheet binds them, and read through their shapes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "fuzz/BiffRecordInput.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/SaveData.h"

using namespace tabulo;

namespace {

using fuzz::Take;
using fuzz::TRec;

class TReader final : public IEscherClientDataReader {
public:
    TReader(const std::vector<TRec>& r, size_t& i) : R(r), I(i) {}
    std::unique_ptr<TBaseClientData> ReadClientData(TClientType, TRecordPtr<TContinueRecord>& spill) override {
        if (I >= R.size() || (R[I].Id != 0x5D && R[I].Id != 0x1B6)) return nullptr;
        auto object = Take(R, I);
        spill = SplitObjectChain(*object);
        return CreateBiffClientData(std::move(object), nullptr, Cache, nullptr);
    }

private:
    const std::vector<TRec>& R;
    size_t& I;
    TFunctionCache Cache;
};

struct TSizes final : IAnchorSheetSizes {
    int64_t RowHeight(int32_t row) override { return row % 7 == 3 ? 0 : 255 + row % 5; }
    int64_t ColWidth(int32_t col) override { return col % 11 == 4 ? 0 : 2048 + col; }
};

void Walk(TDrawing& d) {
    TMemoryDataStream out;
    TSaveData sd{};
    d.SaveToStream(out, sd);
    TSizes sizes;
    d.FixAnchorsAtSheetEnd(&sizes);
    d.FindObjById(1);
    // Every object described, deep copies compared, as a reader of the shared descriptions would.
    for (const IImageProperties& p : BuildDrawingObjectProperties(d, nullptr)) p->Clone()->EqualProperties(p.get());
    for (const auto& p : BuildHeaderOrFooterImageProperties(d, nullptr)) p->Clone();
    if (d.Context.OptionButtons) d.Context.OptionButtons->GroupOptionButtons();
    if (!d.Context.Anchors) return;
    for (int32_t i = 0; i < d.Context.Anchors->Count() && i < 64; ++i) {
        if (auto* a = dynamic_cast<TEscherImageAnchorRecord*>(d.Context.Anchors->Items(i))) {
            a->RestoreAbsolutePosition(&sizes);
            a->ToClientAnchor();
        }
        try {
            FindObjectByPath(d.Context, i, u"0\\1");
        } catch (const Exception&) {
        }
    }
}

void Run(const std::vector<TRec>& r) {
    TDrawingGroup group(0xEB, 0);
    TDrawingGroup headerGroup(0x866, 14);
    std::vector<std::unique_ptr<TDrawing>> drawings;
    std::vector<TRecordPtr<TNoteRecord>> notes;
    try {
        for (size_t i = 0; i < r.size();) {
            const uint16_t id = r[i].Id;
            const bool globalsHeader = id == 0x866 && r[i].Body.size() > 12 && (r[i].Body[12] & 2);
            if (id == 0xEB || globalsHeader) {
                auto rec = Take(r, i);
                (id == 0xEB ? group : headerGroup).LoadRecord(*rec);
            } else if (id == 0xEC || id == 0x866) {
                drawings.push_back(id == 0xEC ? std::make_unique<TDrawing>(&group, 0, 0xEC)
                                              : std::make_unique<TDrawing>(&headerGroup, 14, 0x866));
                TReader reader(r, i);
                do {
                    auto rec = Take(r, i);
                    drawings.back()->LoadRecord(*rec, id == 0xEC ? &reader : nullptr, false);
                } while (!drawings.back()->IsComplete() && i < r.size() && r[i].Id == id);
            } else if (id == 0x1C) {
                // Notes bind to the sheet's last drawing, whatever object ids they name.
                try {
                    notes.push_back(TNoteRecord::CreateFromData(r[i].Body));
                } catch (const Exception&) {
                }
                ++i;
            } else {
                ++i;
            }
        }
    } catch (const Exception&) {
    }
    for (auto& n : notes) {
        n->FixAfterLoad(drawings.empty() ? nullptr : drawings.back().get());
        n->GetText();
        n->GetImageAnchor();
        n->GetShapeOptions();
        TMemoryDataStream out;
        try {
            n->SaveToStream(out, TSaveData{}, 0);
        } catch (const Exception&) {
            // A cell outside the binary grid is refused on save.
            continue;
        }
        if (static_cast<int64_t>(out.Data().size()) != n->TotalSize()) __builtin_trap();
    }
    for (auto& d : drawings) {
        try {
            Walk(*d);
        } catch (const Exception&) {
        }
    }
    if (TEscherBStoreRecord* store = group.BStore()) {
        for (int32_t i = 0; i < store->Count(); ++i) {
            TEscherBSERecord* e = store->Entry(i);
            if (!e) continue;
            try {
                TXlsImgType kind;
                e->SavePicture(kind);
            } catch (const Exception&) {
            }
        }
    }
    try {
        TMemoryDataStream out;
        TSaveData sd{};
        group.SaveToStream(out, sd);
    } catch (const Exception&) {
    }
    // Drawings go before their groups, as sheets go before the workbook globals.
    drawings.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(fuzz::InputRecords(data, size));
    return 0;
}
