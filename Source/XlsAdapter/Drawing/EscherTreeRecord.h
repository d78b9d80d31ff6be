#pragma once
// A drawing of a binary file held as its escher record tree (the workbook's drawing group or a
// sheet's drawing), with the OBJ and TXO objects of its shapes. Kept in the drawing holders of the
// model as one record; saving writes the tree back as MSODRAWINGGROUP or MSODRAWING records cut
// at the record limit, each object's records behind its client record.
#include <cstdint>
#include <memory>

#include "Source/XlsAdapter/Drawing/EscherLoader.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TEscherTreeRecord final : public TBaseRecord {
public:
    // recordId: the BIFF record that carries the tree (0x00EB or 0x00EC).
    explicit TEscherTreeRecord(int32_t recordId) : Loader(nullptr, nullptr), FRecordId(recordId) {}

    TEscherTreeLoader Loader;

    const std::vector<std::unique_ptr<TEscherRecord>>& Roots() const { return Loader.Roots; }
    // Shapes whose client record holds an OBJ or TXO object.
    int32_t ClientObjectCount() const;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override { return DoCopyTo(nullptr); }
    int32_t GetId() const override { return FRecordId; }
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override;

private:
    int32_t FRecordId;
};

} // namespace tabulo
