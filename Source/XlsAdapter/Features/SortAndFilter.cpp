/*
 * Reads, copies and writes a sheet's filter data as binary records: the column count is decoded
 * into a number, while other records are kept with their bytes and continuation chain. Saving
 * writes the count first, then the two record lists.
 */
#include "Source/XlsAdapter/Features/SortAndFilter.h"

#include <vector>

#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

bool TAutoFilter::LoadRecord(int32_t id, std::span<const uint8_t> body, TRecordPtr<TContinueRecord>& chain) {
    if (id == AutoFilterInfoId) {
        if (body.size() < 2) return false;
        // The count is a little-endian 16-bit word: bytes 03 00 give 3. A shorter body is refused
        // before anything changes.
        FilterColumnCount = body[0] | (body[1] << 8);
        return true;
    }
    FilterRecords.Add(MakeRecord<TxBaseRecord>(id, std::vector<uint8_t>(body.begin(), body.end()), std::move(chain)));
    return true;
}

void TAutoFilter::CopyFrom(const TAutoFilter& source, TSheetInfo* sheetInfo) {
    FilterColumnCount = source.FilterColumnCount;
    FilterRecords.CopyFrom(&source.FilterRecords, sheetInfo);
    Filter12Records.CopyFrom(&source.Filter12Records, sheetInfo);
    Extra = TFutureStorage::Clone(source.Extra.get());
}

void TAutoFilter::SaveToStream(IDataStream& writer, const TSaveData& saveData) const {
    if (FilterColumnCount > 0) {
        writer.WriteHeader(AutoFilterInfoId, 2);
        writer.WriteWord(static_cast<uint16_t>(FilterColumnCount));
    }
    FilterRecords.SaveToStream(writer, saveData, 0);
    Filter12Records.SaveToStream(writer, saveData, 0);
}

int64_t TAutoFilter::TotalSize() const {
    // Must agree with SaveToStream: 4 header bytes plus the 2-byte count, or nothing when the
    // count is 0.
    return (FilterColumnCount > 0 ? 6 : 0) + FilterRecords.TotalSize() + Filter12Records.TotalSize();
}

} // namespace tabulo
