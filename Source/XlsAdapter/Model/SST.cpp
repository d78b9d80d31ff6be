#include "Source/XlsAdapter/Model/SST.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Xlsx/UnknownXml.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecords.h"

namespace tabulo {

namespace {

int32_t CompareBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// The smallest string a table holds: a 16-bit count and an option byte.
constexpr int64_t MinStringBytes = 3;

constexpr uint16_t SSTRecordId = 0x00FC;
constexpr uint16_t ContinueRecordId = 0x003C;
constexpr uint16_t ExtSSTRecordId = 0x00FF;

void PutWord(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutCardinal(std::vector<uint8_t>& b, uint32_t v) {
    PutWord(b, v & 0xFFFF);
    PutWord(b, v >> 16);
}

// Cuts the strings of a table into an SST record and its CONTINUE records. Each finished record
// body goes to flush(id, body); nothing is held beyond one record.
template <class TFlush>
class TSSTRecordCutter {
public:
    TSSTRecordCutter(int64_t streamPosition, TFlush& flush) : FRecordStart(streamPosition), FFlush(flush) {
        FBody.reserve(TSST::MaxRecordData);
    }

    void Begin(uint32_t total, uint32_t unique) {
        PutCardinal(FBody, total);
        PutCardinal(FBody, unique);
    }

    // Writes one string; returns where it starts (stream position, offset in its record).
    void Add(const TExcelString& v, int64_t& position, uint16_t& offset) {
        const bool wide = (v.OptionFlags & TExcelString::OptWide) != 0;
        const bool rich = (v.OptionFlags & TExcelString::OptRich) != 0;
        const bool farEast = (v.OptionFlags & TExcelString::OptFarEast) != 0;
        const size_t charSize = wide ? 2 : 1;
        const size_t header = 3 + (rich ? 2 : 0) + (farEast ? 4 : 0);
        // The header never stands alone at a record's end: it goes with the first character.
        if (Room() < header + (v.Text.empty() ? 0 : charSize)) NextRecord();
        position = FRecordStart + 4 + static_cast<int64_t>(FBody.size());
        offset = static_cast<uint16_t>(4 + FBody.size());

        PutWord(FBody, static_cast<uint32_t>(v.Text.size()));
        FBody.push_back(v.OptionFlags);
        if (rich) PutWord(FBody, static_cast<uint32_t>(v.RunBytes.size() / 4));
        if (farEast) PutCardinal(FBody, static_cast<uint32_t>(v.FarEastBytes.size()));

        size_t i = 0;
        const size_t n = v.Text.size();
        while (i < n) {
            size_t fit = Room() / charSize;
            if (fit == 0) {
                NextRecord();
                FBody.push_back(wide ? 1 : 0);
                continue;
            }
            const size_t end = i + std::min(fit, n - i);
            if (wide) {
                for (; i < end; ++i) PutWord(FBody, v.Text[i]);
            } else {
                // Texts in 8-bit form hold no character above U+00FF (FromText and the reader
                // make sure of it).
                for (; i < end; ++i) FBody.push_back(static_cast<uint8_t>(v.Text[i]));
            }
        }
        // The run count holds whole runs only.
        if (rich) AddPieces(v.RunBytes, v.RunBytes.size() / 4 * 4);
        if (farEast) AddPieces(v.FarEastBytes, v.FarEastBytes.size());
    }

    void End() { FlushRecord(); }

private:
    size_t Room() const { return TSST::MaxRecordData - FBody.size(); }

    void AddPieces(const std::vector<uint8_t>& bytes, size_t count) {
        for (size_t i = 0; i < count; i += 4) {
            const size_t piece = std::min<size_t>(4, count - i);
            if (Room() < piece) NextRecord();
            FBody.insert(FBody.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                         bytes.begin() + static_cast<std::ptrdiff_t>(i + piece));
        }
    }

    void FlushRecord() {
        FFlush(FFirst ? SSTRecordId : ContinueRecordId, FBody);
        FRecordStart += 4 + static_cast<int64_t>(FBody.size());
        FBody.clear();
        FFirst = false;
    }
    void NextRecord() { FlushRecord(); }

    std::vector<uint8_t> FBody;
    int64_t FRecordStart;
    bool FFirst = true;
    TFlush& FFlush;
};

void CheckSaveLength(const TSSTEntry& e) {
    if (e.Value.Text.size() > static_cast<size_t>(TSST::MaxStringLength))
        XlsMessages::RaiseError(62, {e.Value.Text, TSST::MaxStringLength});
}

} // namespace

// ---- entry ----

int32_t TSSTEntry::CompareTo(const TBaseRecord& other) const {
    const TSSTEntry* o = dynamic_cast<const TSSTEntry*>(&other);
    if (!o) return -1;
    if (Value.OptionFlags != o->Value.OptionFlags) return Value.OptionFlags < o->Value.OptionFlags ? -1 : 1;
    if (const int c = Value.Text.compare(o->Value.Text); c != 0) return c < 0 ? -1 : 1;
    if (const int32_t c = CompareBytes(Value.RunBytes, o->Value.RunBytes); c != 0) return c;
    return CompareBytes(Value.FarEastBytes, o->Value.FarEastBytes);
}

TRichString TSSTEntry::ToRichString(TExcelFile* file) const {
    if (Value.RunBytes.empty()) return TRichString(Value.Text);
    return TRichString::CreateFromBiff(Value.Text, Value.RunBytes, file);
}

void TSSTEntry::GetValue(const ICellList* cells, TCellValue& value) const {
    value = TCellValue(ToRichString(cells ? cells->GetFile() : nullptr));
}

double TSSTEntry::GetKindAndNumber(int32_t& kind, int32_t& errorCode) const {
    kind = ValueKindString;
    errorCode = NoErrorCode;
    return Value.Text.empty() ? 0 : 1;
}

TRecordPtr<TBaseRecord> TSSTEntry::DoCopyTo(TSheetInfo*) const {
    TSSTEntry* self = const_cast<TSSTEntry*>(this);
    ++self->RefCount;
    return TRecordPtr<TBaseRecord>(self);
}

void TSSTEntry::SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const {
    writer.WriteCardinal(static_cast<uint32_t>(PosInTable));
}

// ---- table ----

TSST::TSST() { FEntries.reserve(16); }
TSST::~TSST() = default;

TSSTEntry* TSST::FindOrAdd(TExcelString value) {
    TEntryPtr fresh(new TSSTEntry(std::move(value)));
    if (auto it = FEntries.find(fresh.get()); it != FEntries.end()) return it->get();
    // Room first, so that the entry never sits in the table without its place in the order.
    if (FOrder.size() == FOrder.capacity()) FOrder.reserve(FOrder.size() * 2 + 16);
    TSSTEntry* added = FEntries.insert(std::move(fresh)).first->get();
    FOrder.push_back(added);
    return added;
}

void TSST::LoadFromRecord(const TxBaseRecord& sstRecord) {
    // The unique count is only a hint: never reserve more than the record and its chain can hold.
    int64_t bytes = static_cast<int64_t>(sstRecord.Data.size());
    for (const TxBaseRecord* c = sstRecord.Continue.get(); c; c = c->Continue.get())
        bytes += static_cast<int64_t>(c->Data.size());
    if (sstRecord.Data.size() < 8) XlsMessages::RaiseError(4);
    const int64_t declared = sstRecord.GetCardinal(4);
    const size_t capacity = static_cast<size_t>(std::min(declared, bytes / MinStringBytes + 1));

    // Cells of an earlier table keep their entries: only the positions start afresh.
    FByPosition = std::make_unique<std::vector<TSSTEntry*>>();
    FByPosition->reserve(capacity);
    FEntries.reserve(FEntries.size() + capacity);
    FOrder.reserve(FEntries.size() + capacity);

    const TxBaseRecord* current = &sstRecord;
    int32_t position = 8;
    for (;;) {
        if (!current->Continue && position >= current->DataSize()) break;
        TExcelString s;
        s.LoadFromRecord(2, current, position, true);
        FByPosition->push_back(FindOrAdd(std::move(s)));
        if (!current) break;
    }
}

void TSST::AddXlsxItem(std::u16string text, std::vector<uint8_t> runBytes) {
    if (!FByPosition) FByPosition = std::make_unique<std::vector<TSSTEntry*>>();
    FByPosition->push_back(FindOrAdd(TExcelString::FromText(2, std::move(text), false, std::move(runBytes))));
}

void TSST::AddXlsxItem(TExcelFile* file, TRecordPtr<TxSSTRecord> item) {
    if (!item) return;
    std::vector<uint8_t> runBytes = item->Runs.empty() ? std::vector<uint8_t>() : RunsToBiffBytes(file, item->Runs);
    AddXlsxItem(std::move(item->Text), std::move(runBytes));
}

TSSTEntry* TSST::UseEntry(int64_t index) {
    // A cell that names a position with no table read before it is a damaged file, not a crash.
    if (!FByPosition || index < 0 || static_cast<uint64_t>(index) >= FByPosition->size()) XlsMessages::RaiseError(4);
    TSSTEntry* e = (*FByPosition)[static_cast<size_t>(index)];
    ++e->RefCount;
    return e;
}

TSSTEntry* TSST::AddString(std::u16string_view text, std::span<const uint8_t> runBytes) {
    TSSTEntry* e = FindOrAdd(
        TExcelString::FromText(2, std::u16string(text), false, std::vector<uint8_t>(runBytes.begin(), runBytes.end())));
    ++e->RefCount;
    return e;
}

TSSTEntry* TSST::AddRichString(const TRichString& text, TExcelFile* file) {
    if (text.RTFRuns.empty()) return AddString(text.Value);
    return AddString(text.Value, RunsToBiffBytes(file, text.RTFRuns.Span()));
}

TSSTEntry* TSST::AddCellValue(const TCellValue& value, TExcelFile* file) {
    if (value.IsString() && !value.RichText.RTFRuns.empty()) return AddRichString(value.RichText, file);
    return AddString(value.ToString());
}

void TSST::AddFutureRecord(TRecordPtr<TFutureStorageRecord> record) { TFutureStorage::Add(FFutureRecords, std::move(record)); }

void TSST::EndLoad() { FByPosition.reset(); }

void TSST::RemoveUnused() {
    // File positions still point at entries while a load runs; they are freed after it.
    if (FByPosition) return;
    std::erase_if(FOrder, [](const TSSTEntry* e) { return e->RefCount < 1; });
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        if ((*it)->RefCount < 1)
            it = FEntries.erase(it);
        else
            ++it;
    }
}

// ---- binary save ----

namespace {

// Buckets one EXTSST record holds.
constexpr int64_t MaxExtSSTBuckets = (TSST::MaxRecordData - 2) / 8;

int64_t ExtSSTBuckets(int64_t uniqueCount) {
    const int64_t bucket = TSST::ExtSSTBucketSize(uniqueCount);
    return std::min((uniqueCount + bucket - 1) / bucket, MaxExtSSTBuckets);
}

} // namespace

int32_t TSST::ExtSSTBucketSize(int64_t uniqueCount) {
    // Halved until it is at most 256, at least 8: the buckets LibreOffice writes. A table too
    // large for one record gets larger buckets.
    int64_t bucket = std::max<int64_t>(uniqueCount, 0);
    while (bucket > 256) bucket /= 2;
    bucket = std::max<int64_t>(bucket, 8);
    if ((uniqueCount + bucket - 1) / bucket > MaxExtSSTBuckets) bucket = (uniqueCount + MaxExtSSTBuckets - 1) / MaxExtSSTBuckets;
    return static_cast<int32_t>(std::min<int64_t>(bucket, 0xFFFF));
}

int64_t TSST::ExtSSTSize() const { return 4 + 2 + 8 * ExtSSTBuckets(static_cast<int64_t>(FOrder.size())); }

std::vector<TSSTEntry*> TSST::PrepareSave(bool sorted) const {
    std::vector<TSSTEntry*> order = FOrder;
    if (sorted)
        std::sort(order.begin(), order.end(), [](const TSSTEntry* a, const TSSTEntry* b) { return a->CompareTo(*b) < 0; });
    return order;
}

int64_t TSST::SSTSize(bool sorted) const {
    int64_t size = 0;
    auto count = [&](uint16_t, const std::vector<uint8_t>& body) { size += 4 + static_cast<int64_t>(body.size()); };
    TSSTRecordCutter<decltype(count)> cutter(0, count);
    cutter.Begin(0, 0);
    int64_t position;
    uint16_t offset;
    for (const TSSTEntry* e : PrepareSave(sorted)) {
        CheckSaveLength(*e);
        cutter.Add(e->Value, position, offset);
    }
    cutter.End();
    return size;
}

void TSST::SaveToStream(IDataStream& writer, const TSaveData&, bool sorted) {
    const std::vector<TSSTEntry*> order = PrepareSave(sorted);
    int64_t total = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        TSSTEntry* e = order[i];
        if (e->RefCount <= 0) throw EAssertionFailed(u"Refs should be > 0");
        CheckSaveLength(*e);
        e->PosInTable = static_cast<int32_t>(i);
        total += e->RefCount;
    }

    auto flush = [&](uint16_t id, const std::vector<uint8_t>& body) {
        writer.WriteHeader(id, static_cast<uint16_t>(body.size()));
        writer.WriteBytes(body);
    };
    TSSTRecordCutter<decltype(flush)> cutter(writer.Position(), flush);
    cutter.Begin(static_cast<uint32_t>(std::min<int64_t>(total, UINT32_MAX)), static_cast<uint32_t>(order.size()));
    for (TSSTEntry* e : order) cutter.Add(e->Value, e->SavePosition, e->SaveOffset);
    cutter.End();

    // EXTSST: where the first string of every bucket starts, so that a reader can seek.
    const int64_t n = static_cast<int64_t>(order.size());
    const int32_t bucket = ExtSSTBucketSize(n);
    std::vector<uint8_t> ext;
    ext.reserve(static_cast<size_t>(ExtSSTSize() - 4));
    PutWord(ext, static_cast<uint32_t>(bucket));
    const int64_t buckets = ExtSSTBuckets(n);
    for (int64_t i = 0; i < buckets * bucket; i += bucket) {
        const TSSTEntry* e = order[static_cast<size_t>(i)];
        PutCardinal(ext, static_cast<uint32_t>(e->SavePosition));
        PutWord(ext, e->SaveOffset);
        PutWord(ext, 0);
    }
    writer.WriteHeader(ExtSSTRecordId, static_cast<uint16_t>(ext.size()));
    writer.WriteBytes(ext);
}

} // namespace tabulo
