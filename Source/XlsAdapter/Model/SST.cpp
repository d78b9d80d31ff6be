#include "Source/XlsAdapter/Model/SST.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"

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
    return FEntries.insert(std::move(fresh)).first->get();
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

void TSST::EndLoad() { FByPosition.reset(); }

void TSST::RemoveUnused() {
    // File positions still point at entries while a load runs; they are freed after it.
    if (FByPosition) return;
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        if ((*it)->RefCount < 1)
            it = FEntries.erase(it);
        else
            ++it;
    }
}

} // namespace tabulo
