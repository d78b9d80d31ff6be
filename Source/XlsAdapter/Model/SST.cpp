#include "Source/XlsAdapter/Model/SST.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"
#include "Source/XlsAdapter/Model/XlsxRecords.h"

namespace tabulo {

namespace {

int32_t CompareBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// MurmurHash3String of the text whose characters are these bytes (U+0000..U+00FF), without
// widening it first: two characters make one block, as their UTF-16LE bytes would.
uint32_t HashLatin1(const uint8_t* p, size_t n) noexcept {
    uint32_t h = 0;
    size_t i = 0;
    for (; i + 1 < n; i += 2) h = murmur_detail::MixBlock(h, p[i] | (static_cast<uint32_t>(p[i + 1]) << 16));
    if (i < n) h = murmur_detail::MixTail(h, p[i]);
    return murmur_detail::Finish(h, static_cast<uint32_t>(n * 2));
}

// The smallest string a table holds: a 16-bit count and an option byte.
constexpr int64_t MinStringBytes = 3;

// Whether a CONTINUE chain holds any byte.
bool HoldsBytes(const TxBaseRecord* chain) {
    for (; chain; chain = chain->Continue.get())
        if (chain->DataSize() > 0) return true;
    return false;
}

constexpr uint16_t SSTRecordId = 0x00FC;
constexpr uint16_t ContinueRecordId = 0x003C;
constexpr uint16_t ExtSSTRecordId = 0x00FF;

// Cuts the strings of a table into an SST record and its CONTINUE records. Each finished record
// body goes to flush(id, body); nothing is held beyond one record.
template <class TFlush>
class TSSTRecordCutter {
public:
    TSSTRecordCutter(int64_t streamPosition, TFlush& flush) : FRecordStart(streamPosition), FFlush(flush) {
        FBody.reserve(TSST::MaxRecordData);
    }

    void Begin(uint32_t total, uint32_t unique) {
        AppendUInt32LE(FBody, total);
        AppendUInt32LE(FBody, unique);
    }

    // Writes one string; returns where it starts (stream position, offset in its record).
    void Add(const TSSTEntry& v, int64_t& position, uint16_t& offset) {
        const uint8_t flags = v.OptionFlags();
        const std::u16string text = v.Text();
        const std::span<const uint8_t> runBytes = v.RunBytes();
        const std::span<const uint8_t> farEastBytes = v.FarEastBytes();
        const bool wide = (flags & TExcelString::OptWide) != 0;
        const bool rich = (flags & TExcelString::OptRich) != 0;
        const bool farEast = (flags & TExcelString::OptFarEast) != 0;
        const size_t charSize = wide ? 2 : 1;
        const size_t header = 3 + (rich ? 2 : 0) + (farEast ? 4 : 0);
        // The header never stands alone at a record's end: it goes with the first character.
        if (Room() < header + (text.empty() ? 0 : charSize)) NextRecord();
        position = FRecordStart + 4 + static_cast<int64_t>(FBody.size());
        offset = static_cast<uint16_t>(4 + FBody.size());

        AppendUInt16LE(FBody, static_cast<uint32_t>(text.size()));
        FBody.push_back(flags);
        if (rich) AppendUInt16LE(FBody, static_cast<uint32_t>(runBytes.size() / 4));
        if (farEast) AppendUInt32LE(FBody, static_cast<uint32_t>(farEastBytes.size()));

        size_t i = 0;
        const size_t n = text.size();
        while (i < n) {
            size_t fit = Room() / charSize;
            if (fit == 0) {
                NextRecord();
                FBody.push_back(wide ? 1 : 0);
                continue;
            }
            const size_t end = i + std::min(fit, n - i);
            if (wide) {
                for (; i < end; ++i) AppendUInt16LE(FBody, text[i]);
            } else {
                // Texts in 8-bit form hold no character above U+00FF (the table and the reader
                // make sure of it).
                for (; i < end; ++i) FBody.push_back(static_cast<uint8_t>(text[i]));
            }
        }
        // The run count holds whole runs only.
        if (rich) AddPieces(runBytes, runBytes.size() / 4 * 4);
        if (farEast) AddPieces(farEastBytes, farEastBytes.size());
    }

    void End() { FlushRecord(); }

private:
    size_t Room() const { return TSST::MaxRecordData - FBody.size(); }

    void AddPieces(std::span<const uint8_t> bytes, size_t count) {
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
    if (e.Length() > static_cast<size_t>(TSST::MaxStringLength))
        XlsMessages::RaiseError(TXlsErr::StringTooLong, {e.Text(), TSST::MaxStringLength});
}

} // namespace

// ---- entry ----

namespace {

// Code unit by code unit, a shorter text before a longer one it begins: what comparing two UTF-16
// strings gives, for texts of either width.
template <class A, class B>
int32_t CompareUnits(const A* a, size_t na, const B* b, size_t nb) {
    const size_t n = std::min(na, nb);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t x = static_cast<std::make_unsigned_t<A>>(a[i]);
        const uint32_t y = static_cast<std::make_unsigned_t<B>>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return na == nb ? 0 : na < nb ? -1 : 1;
}

// The entry's text written into out (empty before).
void WriteText(const TSSTEntry& entry, std::u16string& out) {
    if (!entry.IsNarrow()) {
        out.assign(entry.WideText());
        return;
    }
    const std::string_view narrow = entry.NarrowText();
    out.resize(narrow.size());
    WidenLatin1(narrow.data(), narrow.size(), out.data());
}

} // namespace

std::u16string TSSTEntry::Text() const {
    std::u16string text;
    WriteText(*this, text);
    return text;
}

int32_t TSSTEntry::CompareText(std::u16string_view other) const {
    if (FNarrow) return CompareUnits(NarrowText().data(), FLength, other.data(), other.size());
    const std::u16string_view wide = WideText();
    if (wide.size() == other.size() && std::char_traits<char16_t>::compare(wide.data(), other.data(), wide.size()) == 0)
        return 0;
    return CompareUnits(wide.data(), wide.size(), other.data(), other.size());
}

int32_t TSSTEntry::CompareText(const TSSTEntry& other) const {
    if (other.FNarrow) {
        const std::string_view o = other.NarrowText();
        if (FNarrow) return CompareUnits(NarrowText().data(), FLength, o.data(), o.size());
        return CompareUnits(WideText().data(), FLength, o.data(), o.size());
    }
    return CompareText(other.WideText());
}

std::span<const uint8_t> TSSTEntry::RunBytes() const {
    return FExtras ? std::span<const uint8_t>(FExtras->RunBytes) : std::span<const uint8_t>();
}

std::span<const uint8_t> TSSTEntry::FarEastBytes() const {
    return FExtras ? std::span<const uint8_t>(FExtras->FarEastBytes) : std::span<const uint8_t>();
}

bool TSSTEntry::Equals(const TSSTEntry& other) const {
    return FOptionFlags == other.FOptionFlags && FLength == other.FLength && CompareText(other) == 0 &&
           std::ranges::equal(RunBytes(), other.RunBytes()) && std::ranges::equal(FarEastBytes(), other.FarEastBytes());
}

int32_t TSSTEntry::CompareTo(const TBaseRecord& other) const {
    const TSSTEntry* o = dynamic_cast<const TSSTEntry*>(&other);
    if (!o) return -1;
    if (FOptionFlags != o->FOptionFlags) return FOptionFlags < o->FOptionFlags ? -1 : 1;
    if (const int c = CompareText(*o); c != 0) return c;
    if (const int32_t c = CompareBytes(RunBytes(), o->RunBytes()); c != 0) return c;
    return CompareBytes(FarEastBytes(), o->FarEastBytes());
}

TRichString TSSTEntry::ToRichString(IValueWorkbook* file) const {
    if (!FExtras || FExtras->RunBytes.empty()) {
        // Written in the result's own string: every shown text cell comes here.
        TRichString plain;
        WriteText(*this, plain.Value);
        return plain;
    }
    return TRichString::CreateFromBiff(Text(), FExtras->RunBytes, file);
}

void TSSTEntry::GetValue(const ICellList* cells, TCellValue& value) const {
    value = TCellValue(ToRichString(cells ? cells->GetFile() : nullptr));
}

double TSSTEntry::GetKindAndNumber(int32_t& kind, int32_t& errorCode) const {
    kind = ValueKindString;
    errorCode = NoErrorCode;
    return FLength == 0 ? 0 : 1;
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

TSST::TSST() = default;

TSST::~TSST() { DestroyEntries(); }

void TSST::DestroyEntries() noexcept {
    for (TSSTEntry* e : FOrder) e->~TSSTEntry();
    FOrder.clear();
}

void TSST::Swap(TSST& other) noexcept {
    FEntryBlocks.swap(other.FEntryBlocks);
    std::swap(FSlotCount, other.FSlotCount);
    FFreeSlots.swap(other.FFreeSlots);
    FTextBlocks.swap(other.FTextBlocks);
    std::swap(FTextNext, other.FTextNext);
    std::swap(FTextRoom, other.FTextRoom);
    std::swap(FTextStored, other.FTextStored);
    std::swap(FTextLive, other.FTextLive);
    FIndex.swap(other.FIndex);
    FByPosition.swap(other.FByPosition);
    std::swap(FHasPositions, other.FHasPositions);
    FOrder.swap(other.FOrder);
    FFutureRecords.swap(other.FFutureRecords);
}

bool TSST::TKey::Matches(const TSSTEntry& e) const {
    return e.FOptionFlags == OptionFlags && e.FLength == Text.size() && e.CompareText(Text) == 0 &&
           std::ranges::equal(e.RunBytes(), RunBytes) &&
           std::ranges::equal(e.FarEastBytes(), FarEastBytes);
}

TSST::TKey TSST::KeyOf(std::u16string_view text, std::span<const uint8_t> runBytes) {
    // The checks and flags of a BIFF8 string made from text (TExcelString::FromText).
    if (text.size() > 0xFFFF) XlsMessages::RaiseError(TXlsErr::InvalidString);
    TKey key;
    key.Text = text;
    key.RunBytes = runBytes;
    if (HasWideChars(text)) key.OptionFlags |= TExcelString::OptWide;
    if (!runBytes.empty()) key.OptionFlags |= TExcelString::OptRich;
    key.Hash = static_cast<uint32_t>(MurmurHash3String(text));
    return key;
}

void* TSST::TakeBytes(size_t size) {
    // Wide texts need an even address: every text starts at one.
    const size_t taken = (size + 1) & ~size_t(1);
    if (taken > FTextRoom) {
        // A long text gets a block of its own; the open block stays open for the short ones.
        const bool own = taken * 4 > TextBlockBytes;
        const size_t blockBytes = own ? taken : TextBlockBytes;
        FTextBlocks.emplace_back(new char16_t[blockBytes / 2]);
        std::byte* block = reinterpret_cast<std::byte*>(FTextBlocks.back().get());
        if (own) {
            FTextStored += taken;
            return block;
        }
        FTextNext = block;
        FTextRoom = blockBytes;
    }
    std::byte* at = FTextNext;
    FTextNext += taken;
    FTextRoom -= taken;
    FTextStored += taken;
    return at;
}

const void* TSST::StoreText(std::u16string_view text, bool& narrow) {
    narrow = true;
    if (text.empty()) return nullptr;
    for (char16_t c : text)
        if (c > 0xFF) {
            narrow = false;
            void* at = TakeBytes(text.size() * sizeof(char16_t));
            std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
            return at;
        }
    unsigned char* at = static_cast<unsigned char*>(TakeBytes(text.size()));
    for (size_t i = 0; i < text.size(); ++i) at[i] = static_cast<unsigned char>(text[i]);
    return at;
}

uint32_t TSST::NewEntry(const TKey& key) {
    uint32_t slot;
    if (!FFreeSlots.empty()) {
        slot = FFreeSlots.back();
    } else {
        if (FSlotCount == UINT32_MAX - 1) throw std::bad_alloc();
        if (FEntryBlocks.size() * EntriesPerBlock <= FSlotCount)
            FEntryBlocks.emplace_back(new std::byte[sizeof(TSSTEntry) * EntriesPerBlock]);
        slot = FSlotCount;
    }
    // Room first, so that the entry never sits in the table without its place in the order.
    if (FOrder.size() == FOrder.capacity()) FOrder.reserve(FOrder.size() * 2 + 16);
    std::unique_ptr<TSSTEntry::TExtras> extras;
    if (!key.RunBytes.empty() || !key.FarEastBytes.empty()) {
        extras = std::make_unique<TSSTEntry::TExtras>();
        extras->RunBytes.assign(key.RunBytes.begin(), key.RunBytes.end());
        extras->FarEastBytes.assign(key.FarEastBytes.begin(), key.FarEastBytes.end());
    }
    bool narrow;
    const void* text = StoreText(key.Text, narrow);
    TSSTEntry* e = new (EntryAt(slot)) TSSTEntry();
    e->FText = text;
    e->FNarrow = narrow;
    e->FLength = static_cast<uint32_t>(key.Text.size());
    e->FHash = key.Hash;
    e->FOptionFlags = key.OptionFlags;
    e->FSlot = slot;
    e->FExtras = std::move(extras);
    if (!FFreeSlots.empty())
        FFreeSlots.pop_back();
    else
        ++FSlotCount;
    FOrder.push_back(e);
    FTextLive += e->TextBytes();
    return slot;
}

void TSST::InsertIntoIndex(uint32_t hash, uint32_t slot) {
    const size_t mask = FIndex.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask)
        if (FIndex[i].Slot == 0) {
            FIndex[i] = {hash, slot + 1};
            return;
        }
}

void TSST::RebuildIndex(size_t capacity) {
    size_t size = 16;
    while (size / 4 * 3 < capacity + 1) size *= 2;
    FIndex.assign(size, TIndexSlot());
    for (const TSSTEntry* e : FOrder) InsertIntoIndex(e->FHash, e->FSlot);
}

uint32_t TSST::FindOrAdd(const TKey& key) {
    if (FIndex.empty() && !FOrder.empty()) RebuildIndex(FOrder.size() + 1);
    if (!FIndex.empty()) {
        const size_t mask = FIndex.size() - 1;
        for (size_t i = key.Hash & mask; FIndex[i].Slot != 0; i = (i + 1) & mask)
            if (FIndex[i].Hash == key.Hash && key.Matches(*EntryAt(FIndex[i].Slot - 1))) return FIndex[i].Slot - 1;
    }
    if (FOrder.size() + 1 > FIndex.size() / 4 * 3) RebuildIndex(FOrder.size() + 1);
    const uint32_t slot = NewEntry(key);
    InsertIntoIndex(key.Hash, slot);
    return slot;
}

void TSST::LoadFromRecord(const TxBaseRecord& sstRecord) {
    // The unique count is only a hint: never reserve more than the record and its chain can hold.
    int64_t bytes = static_cast<int64_t>(sstRecord.Data.size());
    for (const TxBaseRecord* c = sstRecord.Continue.get(); c; c = c->Continue.get())
        bytes += static_cast<int64_t>(c->Data.size());
    if (sstRecord.Data.size() < 8) {
        // Not even the counts are there: every position the cells name reads as an empty string.
        FByPosition.clear();
        FHasPositions = true;
        FStatedCount = std::numeric_limits<int64_t>::max();
        XlsMessages::RaiseError(TXlsErr::InvalidFile);
    }
    const int64_t declared = sstRecord.GetCardinal(4);
    const size_t capacity = static_cast<size_t>(std::min(declared, bytes / MinStringBytes + 1));

    // Cells of an earlier table keep their entries: only the positions start afresh.
    FByPosition.clear();
    FByPosition.reserve(capacity);
    FHasPositions = true;
    FOrder.reserve(FOrder.size() + capacity);
    if (FIndex.size() / 4 * 3 < FOrder.size() + capacity) RebuildIndex(FOrder.size() + capacity);

    // A plain text of one byte a character, with its option byte: found or added.
    auto findOrAddLatin1 = [this](const uint8_t* text, size_t count, uint8_t flags) -> uint32_t {
        // The bytes are the characters: compared and kept as they stand, never widened. An entry
        // stored wide holds a character above U+00FF and cannot be equal.
        const uint32_t hash = HashLatin1(text, count);
        if (FIndex.empty() && !FOrder.empty()) RebuildIndex(FOrder.size() + 1);
        if (!FIndex.empty()) {
            const size_t mask = FIndex.size() - 1;
            for (size_t i = hash & mask; FIndex[i].Slot != 0; i = (i + 1) & mask) {
                if (FIndex[i].Hash != hash) continue;
                const TSSTEntry& e = *EntryAt(FIndex[i].Slot - 1);
                if (e.FOptionFlags == flags && e.FLength == count && e.FNarrow && !e.FExtras &&
                    std::memcmp(e.FText, text, count) == 0)
                    return FIndex[i].Slot - 1;
            }
        }
        if (FOrder.size() + 1 > FIndex.size() / 4 * 3) RebuildIndex(FOrder.size() + 1);
        void* stored = TakeBytes(count);
        std::memcpy(stored, text, count);
        // Made as an entry of no text, which stores nothing, then given the bytes stored above.
        TKey key;
        key.OptionFlags = flags;
        key.Hash = hash;
        const uint32_t slot = NewEntry(key);
        TSSTEntry& e = *EntryAt(slot);
        e.FText = stored;
        e.FLength = static_cast<uint32_t>(count);
        FTextLive += e.TextBytes();
        InsertIntoIndex(hash, slot);
        return slot;
    };

    FStatedCount = 0;
    const TxBaseRecord* current = &sstRecord;
    int32_t position = 8;
    TExcelString s;
    try {
        for (;;) {
            // Empty CONTINUE records after the last string hold no string: some writers leave one
            // behind a complete table.
            if (position >= current->DataSize() && !HoldsBytes(current->Continue.get())) break;
            // Most strings are plain and lie whole in the record being read: taken straight from its
            // bytes. Empty ones, rich and far-east ones, and any that run on into a CONTINUE record take
            // the general road.
            const std::span<const uint8_t> data(current->Data.data(), current->Data.size());
            const size_t at = static_cast<size_t>(position);
            if (at + 3 <= data.size()) {
                const size_t count = data[at] | (size_t(data[at + 1]) << 8);
                const uint8_t flags = data[at + 2];
                const bool wide = (flags & TExcelString::OptWide) != 0;
                const size_t bytes = wide ? count * 2 : count;
                if (count > 0 && (flags & (TExcelString::OptRich | TExcelString::OptFarEast)) == 0 &&
                    bytes <= data.size() - at - 3) {
                    const uint8_t* p = data.data() + at + 3;
                    if (!wide) {
                        position += static_cast<int32_t>(3 + bytes);
                        FByPosition.push_back(findOrAddLatin1(p, count, flags));
                        continue;
                    }
                    FScratch.resize(count);
                    char16_t* out = FScratch.data();
                    for (size_t i = 0; i < count; ++i) out[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
                    position += static_cast<int32_t>(3 + bytes);
                    TKey key;
                    key.Text = FScratch;
                    key.OptionFlags = flags;
                    key.Hash = static_cast<uint32_t>(MurmurHash3String(FScratch));
                    FByPosition.push_back(FindOrAdd(key));
                    continue;
                }
            }
            s.LoadFromRecord(2, current, position, true);
            TKey key;
            key.Text = s.Text;
            key.OptionFlags = s.OptionFlags;
            key.RunBytes = s.RunBytes;
            key.FarEastBytes = s.FarEastBytes;
            key.Hash = static_cast<uint32_t>(s.Hash);
            FByPosition.push_back(FindOrAdd(key));
            if (!current) break;
        }
    } catch (const Exception&) {
        FStatedCount = declared;
        throw;
    }
}

void TSST::AddXlsxItem(std::u16string text, std::vector<uint8_t> runBytes) {
    FHasPositions = true;
    FByPosition.push_back(FindOrAdd(KeyOf(text, runBytes)));
}

void TSST::AddXlsxPlainItem(std::string_view utf8) {
    FScratch.clear();
    AppendUtf8AsUtf16(FScratch, utf8.data(), utf8.size());
    FHasPositions = true;
    FByPosition.push_back(FindOrAdd(KeyOf(FScratch, {})));
}

void TSST::AddXlsxItem(IValueWorkbook* file, TRecordPtr<TxSSTRecord> item) {
    if (!item) return;
    std::vector<uint8_t> runBytes = item->Runs.empty() ? std::vector<uint8_t>() : RunsToBiffBytes(file, item->Runs);
    AddXlsxItem(std::move(item->Text), std::move(runBytes));
}

TSSTEntry* TSST::UseEntry(int64_t index) {
    // A cell that names a position with no table read before it is a damaged file, not a crash.
    if (FHasPositions && index >= static_cast<int64_t>(FByPosition.size()) && index < FStatedCount) {
        TSSTEntry* e = EntryAt(FindOrAdd(KeyOf(std::u16string_view(), {})));
        ++e->RefCount;
        return e;
    }
    if (!FHasPositions || index < 0 || static_cast<uint64_t>(index) >= FByPosition.size())
        XlsMessages::RaiseError(TXlsErr::InvalidFile);
    TSSTEntry* e = EntryAt(FByPosition[static_cast<size_t>(index)]);
    ++e->RefCount;
    return e;
}

TSSTEntry* TSST::AddString(std::u16string_view text, std::span<const uint8_t> runBytes) {
    TSSTEntry* e = EntryAt(FindOrAdd(KeyOf(text, runBytes)));
    ++e->RefCount;
    return e;
}

TSSTEntry* TSST::AddRichString(const TRichString& text, IValueWorkbook* file) {
    if (text.RTFRuns.empty()) return AddString(text.Value);
    return AddString(text.Value, RunsToBiffBytes(file, text.RTFRuns.Span()));
}

TSSTEntry* TSST::AddCellValue(const TCellValue& value, IValueWorkbook* file) {
    if (value.IsString() && !value.RichText.RTFRuns.empty()) return AddRichString(value.RichText, file);
    return AddString(value.ToString());
}

void TSST::AddFutureRecord(TRecordPtr<TFutureStorageRecord> record) { TFutureStorage::Add(FFutureRecords, std::move(record)); }

void TSST::ReleaseIndex() {
    FIndex.clear();
    FIndex.shrink_to_fit();
}

void TSST::EndLoad() {
    FByPosition.clear();
    FByPosition.shrink_to_fit();
    FHasPositions = false;
    FStatedCount = 0;
}

void TSST::CompactTexts() {
    std::vector<std::unique_ptr<char16_t[]>> old;
    old.swap(FTextBlocks);
    FTextNext = nullptr;
    FTextRoom = 0;
    FTextStored = 0;
    for (TSSTEntry* e : FOrder) {
        if (e->FLength == 0) continue;
        void* at = TakeBytes(e->TextBytes());
        std::memcpy(at, e->FText, e->TextBytes());
        e->FText = at;
    }
}

void TSST::RemoveUnused() {
    // File positions still point at entries while a load runs; they are freed after it.
    if (FHasPositions) return;
    size_t kept = 0;
    for (TSSTEntry* e : FOrder) {
        if (e->RefCount >= 1) {
            FOrder[kept++] = e;
            continue;
        }
        FTextLive -= e->TextBytes();
        FFreeSlots.push_back(e->FSlot);
        e->~TSSTEntry();
    }
    if (kept == FOrder.size()) return;
    FOrder.resize(kept);
    RebuildIndex(FOrder.size());
    // Texts of removed entries are given back once they are the larger part of the store.
    if (FTextStored - FTextLive > FTextLive + TextBlockBytes) CompactTexts();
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
        cutter.Add(*e, position, offset);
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
    std::vector<int64_t> positions(order.size());
    std::vector<uint16_t> offsets(order.size());
    for (size_t i = 0; i < order.size(); ++i) cutter.Add(*order[i], positions[i], offsets[i]);
    cutter.End();

    // EXTSST: where the first string of every bucket starts, so that a reader can seek.
    const int64_t n = static_cast<int64_t>(order.size());
    const int32_t bucket = ExtSSTBucketSize(n);
    std::vector<uint8_t> ext;
    ext.reserve(static_cast<size_t>(ExtSSTSize() - 4));
    AppendUInt16LE(ext, static_cast<uint32_t>(bucket));
    const int64_t buckets = ExtSSTBuckets(n);
    for (int64_t i = 0; i < buckets * bucket; i += bucket) {
        AppendUInt32LE(ext, static_cast<uint32_t>(positions[static_cast<size_t>(i)]));
        AppendUInt16LE(ext, offsets[static_cast<size_t>(i)]);
        AppendUInt16LE(ext, 0);
    }
    writer.WriteHeader(ExtSSTRecordId, static_cast<uint16_t>(ext.size()));
    writer.WriteBytes(ext);
}

} // namespace tabulo
