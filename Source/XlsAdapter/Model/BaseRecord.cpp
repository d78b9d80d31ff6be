/*
 * Implements raw records, which keep their bytes as read together with a chain of CONTINUE
 * records, and the helpers for sizes, copy keys and index shifts. Copying, saving, measuring and
 * destroying walk the chain in loops, because recursion over thousands of links could exhaust the
 * stack. A deep copy starts from ShallowClone, which leaves the chain out, and then rebuilds it
 * link by link. The sizes must agree with what SaveToStream writes, one 4-byte header for each
 * record and link.
 */
#include "Source/XlsAdapter/Model/BaseRecord.h"

#include <climits>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

TRecordPtr<TBaseRecord> TBaseRecord::Clone(const TBaseRecord* record, TSheetInfo* sheetInfo) {
    if (record == nullptr) return nullptr;
    return record->DoCopyTo(sheetInfo);
}

void TBaseRecord::ReleaseRecord(TBaseRecord* record) noexcept {
    if (record != nullptr) record->Release();
}

int32_t AddSizeChecked(int32_t a, int64_t b) {
    // Adding in 64 bits lets the range be tested before narrowing: INT32_MAX plus 4 gives
    // 2147483651 and throws, where a 32-bit sum would have wrapped to a negative size.
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > INT32_MAX || sum < INT32_MIN) throw EIntOverflow();
    return static_cast<int32_t>(sum);
}

// ---------------------------------------------------------------------------------------------
// TxBaseRecord

TxBaseRecord::TxBaseRecord(int32_t id, TCompactBytes data, TRecordPtr<TContinueRecord> continueRecord)
    : Id(id), Data(std::move(data)), Continue(std::move(continueRecord)) {}

TxBaseRecord::TxBaseRecord(int32_t id, TCompactBytes data) : Id(id), Data(std::move(data)) {}

// The base is default-constructed because its copy constructor is deleted.
TxBaseRecord::TxBaseRecord(const TxBaseRecord& other) : TBaseRecord(), Id(other.Id), Data(other.Data) {}

TxBaseRecord::~TxBaseRecord() {
    // A long chain is released link by link so that destroying it cannot exhaust the stack.
    TRecordPtr<TContinueRecord> next = std::move(Continue);
    while (next) {
        // The rest of the chain is detached before the link is freed, so the link's own destructor
        // finds Continue empty and does not go deeper. For A, B, C this frees A, then B, then C.
        TRecordPtr<TContinueRecord> after = std::move(next->Continue);
        next.reset();
        next = std::move(after);
    }
}

void TxBaseRecord::CheckRange(int64_t offset, int64_t count) const { detail::CheckFits(Data.size(), offset, count); }

uint16_t TxBaseRecord::GetWord(int64_t offset) const { return BitOps::GetWord(Data, offset); }

// The same two bytes read as signed: 0xFFFE gives -2.
int16_t TxBaseRecord::GetSmallInt(int64_t offset) const { return static_cast<int16_t>(GetWord(offset)); }

void TxBaseRecord::SetWord(int64_t offset, uint16_t value) { BitOps::SetWord(Data, offset, value); }

int64_t TxBaseRecord::GetCardinal(int64_t offset) const { return BitOps::GetCardinal(Data, offset); }

void TxBaseRecord::SetCardinal(int64_t offset, int64_t value) { BitOps::SetCardinal(Data, offset, value); }

std::vector<uint8_t> TxBaseRecord::GetBytes(int64_t offset, int64_t count) const {
    return CopyBytesRange(Data, offset, count);
}

void TxBaseRecord::AddContinue(TRecordPtr<TContinueRecord> continueRecord) {
    if (Continue) TbuMessages::RaiseError(TTbuErr::InternalError);
    Continue = std::move(continueRecord);
}

void TxBaseRecord::SaveDataToStream(IDataStream& writer, std::span<const uint8_t> bytes) const {
    // A body longer than the 16-bit length field would be written with a wrapped length and
    // corrupt every record after it.
    if (bytes.size() > 0xFFFF) throw ERangeError();
    // The length was tested first, so a body that is too long leaves nothing of itself in the
    // stream.
    writer.WriteHeader(static_cast<uint16_t>(Id), static_cast<uint16_t>(bytes.size()));
    writer.WriteBytes(bytes);
}

// ShallowClone is virtual, so the copy has the class of the record it is called on. The cast below
// requires every override in descendants to return a TxBaseRecord or a class derived from it.
TRecordPtr<TBaseRecord> TxBaseRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
    TRecordPtr<TBaseRecord> copy = ShallowClone();
    auto* x = static_cast<TxBaseRecord*>(copy.get());
    x->Id = Id;
    x->Data = Data;
    // Copied link by link: a chain can be thousands of records long.
    TRecordPtr<TContinueRecord>* tail = &x->Continue;
    *tail = nullptr;
    // The variable tail points to the empty Continue slot at the end of the copy. Each cloned link
    // is moved into that slot, which keeps the original order without searching for the end.
    for (const TContinueRecord* c = Continue.get(); c != nullptr; c = c->Continue.get()) {
        TRecordPtr<TBaseRecord> link = c->ShallowClone();
        auto* linkRecord = static_cast<TContinueRecord*>(link.get());
        linkRecord->Id = c->Id;
        linkRecord->Data = c->Data;
        *tail = StaticRecordCast<TContinueRecord>(std::move(link));
        // Moves on to the slot of the link just added; the next link goes there, or it stays null
        // as the end of the chain.
        tail = &(*tail)->Continue;
    }
    return copy;
}

TRecordPtr<TBaseRecord> TxBaseRecord::ShallowClone() const { return TRecordPtr<TBaseRecord>(new TxBaseRecord(*this)); }

// Every link is written as a record with its own header and its own length check. If a link is too
// long, the records before it have already been written when the error is raised.
void TxBaseRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    SaveDataToStream(writer, Data);
    for (const TContinueRecord* c = Continue.get(); c != nullptr; c = c->Continue.get())
        c->SaveDataToStream(writer, c->Data);
}

// A body of 10 bytes with one link of 6 gives 4 + 10 + 6 + 4 = 24, and 16 without headers.
int32_t TxBaseRecord::TotalSize() const {
    int32_t size = AddSizeChecked(4, static_cast<int64_t>(Data.size()));
    for (const TContinueRecord* c = Continue.get(); c != nullptr; c = c->Continue.get())
        size = AddSizeChecked(size, static_cast<int64_t>(c->Data.size()) + 4);
    return size;
}

int32_t TxBaseRecord::TotalSizeNoHeaders() const {
    int32_t size = AddSizeChecked(0, static_cast<int64_t>(Data.size()));
    for (const TContinueRecord* c = Continue.get(); c != nullptr; c = c->Continue.get())
        size = AddSizeChecked(size, static_cast<int64_t>(c->Data.size()));
    return size;
}

// Without this override a cloned link would be a plain TxBaseRecord, and the casts to
// TContinueRecord in DoCopyTo would be invalid.
TRecordPtr<TBaseRecord> TContinueRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TContinueRecord(*this));
}

// ---------------------------------------------------------------------------------------------

void TCopyKey::NextGeneration() {
    // Tested before anything changes, so a failing call leaves the key as it was. Otherwise Number
    // 7 in Generation 2 becomes Number 0 in Generation 3, a key not equal to any of the earlier
    // generation.
    if (Generation == INT32_MAX) throw EIntOverflow();
    ++Generation;
    Number = 0;
}

void ShiftIndex(int32_t& index, int32_t delta, int32_t max, TXlsErr errorCode) {
    // Computed in 64 bits so that the sum cannot overflow, and index is written only after the
    // test. Index 5 with delta -7 and max 10 gives -2: the error carries -1 and 11, and index
    // stays 5.
    const int64_t result = static_cast<int64_t>(index) + delta;
    if (result < 0 || result > max)
        XlsMessages::RaiseError(errorCode, {result + 1, static_cast<int64_t>(max) + 1});
    index = static_cast<int32_t>(result);
}

} // namespace tabulo
