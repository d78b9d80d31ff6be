#pragma once
// A client object kept as its record, for tests of the escher tree that hand out arbitrary bytes
// where a sheet has its OBJ and TXO records.
#include <memory>

#include "Source/XlsAdapter/Drawing/EscherRecords.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo::test {

class TKeptClientData final : public TBaseClientData {
public:
    TKeptClientData(TClientType kind, TRecordPtr<TxBaseRecord> record) : Record(std::move(record)), FKind(kind) {}
    TRecordPtr<TxBaseRecord> Record;
    // The object id of an OBJ record that starts with its common subrecord.
    int32_t ObjId() const override {
        if (FKind != ClientTypeObject || !Record || Record->Data.size() < 8 || Record->Data[0] != 0x15) return 0;
        return Record->Data[6] | (Record->Data[7] << 8);
    }
    std::unique_ptr<TBaseClientData> CloneForSheet(const TEscherCopyStamp&) const override {
        return std::make_unique<TKeptClientData>(FKind, TBaseRecord::CloneAs<TxBaseRecord>(Record.get(), nullptr));
    }
    void Clear() override { Record.reset(); }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) const override {
        if (Record) Record->SaveToStream(stream, saveData, 0);
    }
    int64_t TotalSize() const override { return Record ? Record->TotalSize() : 0; }
    TClientType ClientType() const override { return FKind; }

private:
    TClientType FKind;
};

} // namespace tabulo::test
