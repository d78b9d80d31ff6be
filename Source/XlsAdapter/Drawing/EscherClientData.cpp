#include "Source/XlsAdapter/Drawing/EscherClientData.h"

#include <algorithm>

#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

TRecordPtr<TContinueRecord> SplitObjectChain(TxBaseRecord& record) {
    if (!record.Continue) return nullptr;
    TxBaseRecord* keepLast = &record;
    if (record.Id == 0x01B6 && record.Data.size() >= 14) {
        int64_t chars = record.Data[10] | (record.Data[11] << 8);
        int64_t runs = chars > 0 ? (record.Data[12] | (record.Data[13] << 8)) : 0;
        TContinueRecord* c = record.Continue.get();
        // The text: every record starts with its option byte.
        while (chars > 0 && c) {
            if (c->Data.empty()) break;
            const int64_t width = (c->Data[0] & 1) ? 2 : 1;
            chars -= std::min<int64_t>(chars, static_cast<int64_t>(c->Data.size() - 1) / width);
            keepLast = c;
            c = c->Continue.get();
        }
        while (runs > 0 && c) {
            runs -= std::min<int64_t>(runs, static_cast<int64_t>(c->Data.size()));
            keepLast = c;
            c = c->Continue.get();
        }
    }
    return std::move(keepLast->Continue);
}

TRawClientData::TRawClientData(TClientType kind, TRecordPtr<TxBaseRecord> record) : FKind(kind) {
    Records.push_back(std::move(record));
}

TRawClientData::~TRawClientData() = default;

int32_t TRawClientData::ObjId() const {
    if (FKind != ClientTypeObject || Records.empty()) return 0;
    const auto& d = Records.front()->Data;
    // ftCmo (0x15) first, its object id at offset 6 of the record.
    if (d.size() < 8 || d[0] != 0x15 || d[1] != 0) return 0;
    return d[6] | (d[7] << 8);
}

int32_t TRawClientData::ObjType() const {
    if (FKind != ClientTypeObject || Records.empty()) return -1;
    const auto& d = Records.front()->Data;
    if (d.size() < 8 || d[0] != 0x15 || d[1] != 0) return -1;
    return d[4] | (d[5] << 8);
}

std::unique_ptr<TBaseClientData> TRawClientData::CloneForSheet(const TEscherCopyStamp&) const {
    std::unique_ptr<TRawClientData> copy;
    for (const auto& r : Records) {
        auto c = TBaseRecord::CloneAs<TxBaseRecord>(r.get(), nullptr);
        if (!copy)
            copy = std::make_unique<TRawClientData>(FKind, std::move(c));
        else
            copy->Records.push_back(std::move(c));
    }
    return copy;
}

void TRawClientData::SaveToStream(IDataStream& stream, const TSaveData& saveData) const {
    for (const auto& r : Records) r->SaveToStream(stream, saveData, 0);
}

int64_t TRawClientData::TotalSize() const {
    int64_t total = 0;
    for (const auto& r : Records) total += r->TotalSize();
    return total;
}

} // namespace tabulo
