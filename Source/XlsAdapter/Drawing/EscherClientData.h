#pragma once
// The BIFF object of a shape (its OBJ or TXO record with the CONTINUE records that carry a text
// object's text and runs) kept as read, together with the records that belong to it in the stream:
// the chart substream (BOF ... EOF) that follows the OBJ of an embedded chart. Objects are kept
// this way until the drawing model turns them into shape properties; saving writes them back
// unchanged.
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/XlsAdapter/Drawing/EscherRecords.h"

namespace tabulo {

class TTbuChart;

// Takes from the CONTINUE chain of an OBJ or TXO record the records that do not belong to the
// object: some writers carry the drawing's next escher bytes in CONTINUE records right after it.
// A TXO keeps the records that hold its text and its formatting runs; an OBJ keeps none.
TRecordPtr<TContinueRecord> SplitObjectChain(TxBaseRecord& record);

class TRawClientData final : public TBaseClientData {
public:
    TRawClientData(TClientType kind, TRecordPtr<TxBaseRecord> record);

    ~TRawClientData() override;

    // The object record first (with its chain), then the records that belong to it.
    std::vector<TRecordPtr<TxBaseRecord>> Records;
    // The chart section of an embedded chart (embedded flag 1), loaded from the substream that
    // followed the OBJ.
    std::unique_ptr<TTbuChart> Chart;

    // The object id of an OBJ record (the u16 at 4 of its common subrecord), else 0.
    int32_t ObjId() const override;
    // The object type of an OBJ record (the u16 at 4 of its common subrecord), else -1.
    int32_t ObjType() const;
    std::unique_ptr<TBaseClientData> CloneForSheet(const TEscherCopyStamp& stamp) const override;
    void Clear() override { Records.clear(); }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) const override;
    int64_t TotalSize() const override;
    TClientType ClientType() const override { return FKind; }
    // True when the object record is followed by a chart substream.
    bool HasChartSubstream() const { return Chart || Records.size() > 1; }

private:
    TClientType FKind;
};

} // namespace tabulo
