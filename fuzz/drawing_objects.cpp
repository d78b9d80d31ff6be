// Hostile OBJ and TXO records: the input is BIFF records in stream framing (or a compound file,
// read through its workbook stream); every OBJ (0x5D) and TXO (0x1B6) record with the CONTINUE
// records after it becomes the client data of a shape, is asked everything a reader asks of it,
// and is saved. What saves must be what the object says it writes, and must load again to an
// object that saves to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "fuzz/BiffRecordInput.h"

using namespace tabulo;

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Ask(TMsObj& o) {
    o.ObjectType();
    o.ObjId();
    o.IsLocked();
    o.IsPrinted();
    o.IsAutoPict();
    o.IsActiveX();
    o.IsLinkedPicture();
    o.IsOleObject();
    o.IsFormControl();
    o.IsAutoFilterDropDown();
    o.CheckState();
    o.IsFirstOptionButton();
    o.NextOptionButtonId();
    o.ScrollBarValues();
    o.ScrollPosition();
    o.SelectedIndex();
    o.SelectionType();
    o.DropLines();
    o.LinkedCellFormula();
    o.InputRangeFormula();
    o.MacroFormula();
    o.HasCrossSheetRefs();
    if (o.ObjRecord) {
        o.ObjRecord->IsEmbeddedObject();
        o.ObjRecord->Is3D();
        o.ObjRecord->PioFlag(0x10);
    }
}

std::vector<uint8_t> Saved(const TBaseClientData& d) {
    TMemoryDataStream out;
    d.SaveToStream(out, TSaveData{});
    Check(static_cast<int64_t>(out.Data().size()) == d.TotalSize());
    return out.Data();
}

void One(TRecordPtr<TxBaseRecord> record, TFunctionCache& cache) {
    std::unique_ptr<TBaseClientData> data;
    try {
        SplitObjectChain(*record);
        data = CreateBiffClientData(std::move(record), nullptr, cache, nullptr);
    } catch (const Exception&) {
        return;
    }
    if (auto* obj = dynamic_cast<TMsObj*>(data.get())) Ask(*obj);
    if (auto* txo = dynamic_cast<TTXO*>(data.get())) {
        txo->HAlignment();
        txo->VAlignment();
        txo->HasFormula();
    }
    std::vector<uint8_t> first;
    try {
        first = Saved(*data);
    } catch (const Exception&) {
        // Objects that hold more than a record can take are refused on save.
        return;
    }
    // Read back, the saved object saves the same.
    const auto again = fuzz::Records(first.data(), first.size());
    if (again.empty()) return;
    size_t i = 0;
    std::unique_ptr<TBaseClientData> reread;
    try {
        reread = CreateBiffClientData(fuzz::Take(again, i), nullptr, cache, nullptr);
    } catch (const Exception&) {
        __builtin_trap();
    }
    Check(Saved(*reread) == first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFunctionCache cache;
    const auto records = fuzz::InputRecords(data, size);
    for (size_t i = 0; i < records.size();) {
        if (records[i].Id != 0x5D && records[i].Id != 0x1B6) {
            ++i;
            continue;
        }
        One(fuzz::Take(records, i), cache);
    }
    return 0;
}
