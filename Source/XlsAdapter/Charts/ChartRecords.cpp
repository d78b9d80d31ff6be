/*
 * Builds, copies, measures and saves the records of a binary chart, and keeps the lists that hold
 * them as a tree. CreateChartRecord picks the class for a record id; a record that opens a block
 * carries it in Children, so saving, sizing and copying recurse from record to list and back. All
 * lists of one tree share a TChartCache that the top-level list owns, and OnAdd and OnDelete enter
 * and remove series and series links there. LinkParents then regroups the cached series, and needs
 * their blocks to be loaded because it reads the SERPARENT records inside them.
 */
#include "Source/XlsAdapter/Charts/ChartRecords.h"

#include <algorithm>
#include <array>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaEncoder.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"

namespace tabulo {

// ---------------------------------------------------------------------------------------------
// Record base

TChartBaseRecord::~TChartBaseRecord() = default;

// A nested list needs the cache of the tree it goes into, which this call does not receive. A
// record with a block therefore raises an error here and has to be copied through
// CopyWithChildren.
TRecordPtr<TBaseRecord> TChartBaseRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
    if (Children) XlsMessages::RaiseError(TXlsErr::InternalError);
    return TxBaseRecord::DoCopyTo(sheetInfo);
}

TRecordPtr<TBaseRecord> TChartBaseRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TChartBaseRecord(*this));
}

void TChartBaseRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    TxBaseRecord::SaveToStream(writer, saveData, row);
    // The block follows its record directly, which turns the tree back into the flat record order
    // of the stream. Row 0 is passed on because the nested records belong to no row.
    if (Children) Children->SaveToStream(writer, saveData, 0);
}

// The sum is kept in 64 bits and goes to AddSizeChecked in the callers, rather than being cut to
// 32 bits here. With headers it has to match what SaveToStream writes for the block.
int64_t TChartBaseRecord::ChildrenSize(bool headers) const {
    if (!Children) return 0;
    return headers ? Children->TotalSize() : Children->TotalSizeNoHeaders();
}

int32_t TChartBaseRecord::TotalSize() const { return AddSizeChecked(TxBaseRecord::TotalSize(), ChildrenSize(true)); }

int32_t TChartBaseRecord::TotalSizeNoHeaders() const {
    return AddSizeChecked(TxBaseRecord::TotalSizeNoHeaders(), ChildrenSize(false));
}

// Copies the record with its whole block; cache must be that of the destination tree. The call to
// DoCopyTo below is qualified because this class's own version raises an error for a record with a
// block.
TRecordPtr<TChartBaseRecord> TChartBaseRecord::CopyWithChildren(TChartCache& cache) const {
    // The record's own bytes and chain, then its block item by item into a list of the new tree.
    TRecordPtr<TBaseRecord> own = TxBaseRecord::DoCopyTo(nullptr);
    auto copy = StaticRecordCast<TChartBaseRecord>(std::move(own));
    if (Children) {
        copy->Children = Children->MakeNested(cache);
        // CopyRecord is called on the new list, not on the source: it passes its own cache down,
        // so deeper levels are also registered in the destination tree. Called on the source list,
        // it would tie the copied blocks to the old cache.
        for (const auto& r : *Children) copy->Children->Add(copy->Children->CopyRecord(r.get(), nullptr));
    }
    return copy;
}

TRecordPtr<TxChartBaseRecord> TxChartBaseRecord::CreateWithContinue(int32_t id, TRecordPtr<TContinueRecord>& chain,
                                                                    std::vector<uint8_t> data) {
    // The chain is moved out of the caller's variable into the record.
    return MakeRecord<TxChartBaseRecord>(id, std::move(data), std::move(chain));
}

TRecordPtr<TxChartBaseRecord> TxChartBaseRecord::Create(int32_t id, std::vector<uint8_t> data) {
    return MakeRecord<TxChartBaseRecord>(id, std::move(data));
}

TRecordPtr<TBaseRecord> TxChartBaseRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TxChartBaseRecord(*this));
}

// ---------------------------------------------------------------------------------------------
// Typed records

TChartChartFormatRecord::TChartChartFormatRecord(int32_t id, std::vector<uint8_t> data,
                                                 TRecordPtr<TContinueRecord> chain)
    : TxChartBaseRecord(id, std::move(data), std::move(chain)) {
    // The lines below write up to byte 17, so a shorter record is refused before they run.
    if (Data.size() < 18) throw ERangeError();
    std::fill(Data.begin(), Data.begin() + 16, uint8_t{0});
    // Bit 0 is the one flag kept. Bytes 16 and 17 read as 03 01 become 01 00, and since Data is
    // changed in place, later copies carry the cleared bytes too.
    Data[16] &= 1;
    Data[17] = 0;
}

TRecordPtr<TBaseRecord> TChartChartFormatRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TChartChartFormatRecord(*this));
}

TChartLineFormatRecord::TChartLineFormatRecord(int32_t id, std::vector<uint8_t> data,
                                               TRecordPtr<TContinueRecord> chain)
    : TxChartBaseRecord(id, std::move(data), std::move(chain)) {
    // The colour index occupies bytes 10 and 11, so 12 bytes are the least that can be handled.
    if (Data.size() < 12) throw ERangeError();
    // The automatic colour can be expressed by flag bit 3 or by the colour index, and both are
    // made to agree. With the flag set, whatever index was stored is replaced; with the flag clear
    // and the automatic index stored, the flag is switched on. Code that reads one of the two can
    // then rely on it.
    if (Data[8] & 0x08)
        SetWord(10, AutomaticColorIndex);
    else if (GetWord(10) == AutomaticColorIndex)
        Data[8] |= 0x08;
}

TRecordPtr<TBaseRecord> TChartLineFormatRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TChartLineFormatRecord(*this));
}

uint32_t TChartGelFrameRecord::FillType() const {
    // A property table: a record header (u16 version and count, u16 type, u32 length), then six
    // bytes a property (u16 id with two flag bits, u32 value).
    constexpr uint16_t FillTypeId = 0x180;
    // A table without its 8-byte header gives 0, the same result as a table that lacks the
    // property.
    if (Data.size() < 8) return 0;
    // The count sits in the upper 12 bits of the first word: 0x0033 means 3 properties.
    const size_t count = WordOr(0, 0) >> 4;
    // Both the count and the data end the loop, so a count that is too large reads no further than
    // the last complete property. The mask removes the two flag bits, so an id stored as 0x4180
    // still matches 0x180. The value is put together low word first: words 7 and 0 give 7.
    for (size_t i = 0, at = 8; i < count && at + 6 <= Data.size(); ++i, at += 6)
        if ((WordOr(at, 0) & 0x3FFF) == FillTypeId)
            return uint32_t(WordOr(at + 2, 0)) | (uint32_t(WordOr(at + 4, 0)) << 16);
    return 0;
}

TRecordPtr<TBaseRecord> TChartSeriesRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TChartSeriesRecord(*this));
}

TRecordPtr<TBaseRecord> TChartFBIRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TChartFBIRecord(*this));
}

namespace {

// Each entry is the effect of one byte value, shifted out of the top of a 32-bit word bit by bit,
// with 0xAF folded in for each 1 that leaves. For i = 1 the bit reaches the top after seven shifts
// and leaves on the eighth, giving 0xAF; for i = 2 it leaves one step earlier, giving 0xAF shifted
// once, 0x15E.
std::array<uint32_t, 256> BuildChecksumTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            const bool top = (v & 0x80000000u) != 0;
            v <<= 1;
            if (top) v ^= 0xAF;
        }
        table[i] = v & 0xFFFF;
    }
    return table;
}

const std::array<uint32_t, 256>& ChecksumTable() {
    // Built on the first call and shared afterwards; the language makes the initialisation of a
    // local static run once even when threads race for it.
    static const std::array<uint32_t, 256> table = BuildChecksumTable();
    return table;
}

} // namespace

uint32_t ChartChecksumTableEntry(uint8_t index) { return ChecksumTable()[index]; }

uint32_t ChartChecksum(std::span<const uint8_t> bytes) {
    const auto& table = ChecksumTable();
    uint32_t s = 0;
    // The top byte of the sum is combined with the next byte to choose the table entry. The single
    // byte 1 gives 0xAF, and 1 followed by 0 gives 0xAF00. Empty input gives 0, and zero bytes at
    // the start leave the sum at 0, so they do not show in the result.
    for (const uint8_t b : bytes) s = (s << 8) ^ table[(b ^ (s >> 24)) & 0xFF];
    return s;
}

TRecordPtr<TBaseRecord> TChartShapePropsStreamRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TChartShapePropsStreamRecord(*this));
}

// Runs on the first use of any accessor below and fills the cached fields from Data. Changes made
// to Data after that are not picked up.
void TChartShapePropsStreamRecord::Parse() const {
    if (FParsed) return;
    // Set first: a stream that fails to read is not tried again.
    FParsed = true;
    if (Data.size() >= 16) {
        FObjectContext = GetWord(12);
        FLineAbsent = true;
        FFillAbsent = true;
    }
    // The XML starts at byte 24, so 25 bytes are the least that hold any. With 100 bytes of data
    // and a length field of 500, the length becomes 100 - 24 = 76.
    if (Data.size() >= 25) {
        // The whole 32-bit length field (XML longer than 64 KB is not cut), never past the data.
        FXmlLength = static_cast<size_t>(std::min<int64_t>(GetCardinal(20), static_cast<int64_t>(Data.size() - 24)));
    }
}

uint16_t TChartShapePropsStreamRecord::ObjectContext() const {
    Parse();
    return FObjectContext;
}

bool TChartShapePropsStreamRecord::LineIsAbsent() const {
    Parse();
    return FLineAbsent;
}

bool TChartShapePropsStreamRecord::FillIsAbsent() const {
    Parse();
    return FFillAbsent;
}

std::span<const uint8_t> TChartShapePropsStreamRecord::XmlBytes() const {
    Parse();
    // Also covers a record too short for its header, where taking a subspan at 24 would be out of
    // range.
    if (FXmlLength == 0) return {};
    // A view into Data, valid as long as the record lives and Data is not changed.
    return std::span<const uint8_t>(Data).subspan(24, FXmlLength);
}

// ---------------------------------------------------------------------------------------------
// Series link

TRecordPtr<TChartAIRecord> TChartAIRecord::CreateFromData(const TFormulaNameSource* names, TFunctionCache& cache,
                                                          std::span<const uint8_t> data, int32_t id,
                                                          TRecordPtr<TContinueRecord> chain,
                                                          std::optional<std::u16string>* undecodable) {
    // The fixed part is 8 bytes: link id, reference type, flags, number format and formula length.
    // Passing undecodable selects the tolerant mode, where an unreadable formula is described
    // there and the record is still returned; with null the same problem throws. A record shorter
    // than the fixed part throws in both modes, which also keeps the subtraction of 8 below from
    // wrapping around.
    if (data.size() < 8) throw ERangeError();
    auto r = TRecordPtr<TChartAIRecord>(new TChartAIRecord(id));
    r->Continue = std::move(chain);
    r->LinkId = data[0];
    r->ReferenceType = data[1];
    r->Flags = static_cast<uint16_t>(data[2] | (data[3] << 8));
    r->NumberFormat = static_cast<uint16_t>(data[4] | (data[5] << 8));
    const int32_t cce = data[6] | (data[7] << 8);
    // Starts as an empty list, so a link without a readable formula has a list with no tokens
    // rather than a null pointer.
    r->Formula = std::make_unique<TParsedTokenList>();
    std::u16string failure;
    // A 20-byte record leaves 12 bytes for tokens, so a length of 15 fails here before the decoder
    // is given it.
    if (static_cast<size_t>(cce) > data.size() - 8) {
        if (!undecodable) throw ERangeError();
        failure = std::u16string(FormulaPastItsRecord);
    } else if (cce > 0) {
        bool aggregate = false, subtotal = false;
        auto tokens = undecodable ? TryConvertBiff8ToInternal(names, -1, -1, aggregate, subtotal, cache, false, cce,
                                                              8, data, failure)
                                  : ConvertBiff8ToInternal(names, -1, -1, aggregate, subtotal, cache, false, cce, 8,
                                                           data);
        // In the tolerant mode a failed conversion may return nothing; the empty list then stays.
        // A failure text is set just when undecodable was given, so writing through it below is
        // valid.
        if (tokens) r->Formula = std::move(tokens);
    }
    // The series keeps its cached values and goes without its link.
    if (!failure.empty()) *undecodable = std::move(failure);
    // A formula length of 0 with token bytes after it: the length lost the link's formula.
    if (cce == 0 && data.size() > 8 && undecodable) {
        // This case is reported, but the record is kept: the formula list stays empty and the
        // trailing bytes are not stored.
        const TMessageArg args[] = {TMessageArg(static_cast<int64_t>(data.size() - 8))};
        ReportDroppedRecord(id, StringFormatInvariant(u"its formula length is 0, and {0} bytes of tokens follow: the "
                                                      u"series link keeps no formula",
                                                      args, 0));
    }
    return r;
}

TChartAIRecord::TChartAIRecord(const TChartAIRecord& other)
    : TChartBaseRecord(other),
      LinkId(other.LinkId),
      ReferenceType(other.ReferenceType),
      NumberFormat(other.NumberFormat),
      Flags(other.Flags) {
    // Cloned, so that the two records each own their tokens and can be changed or freed
    // separately.
    if (other.Formula) Formula = other.Formula->Clone(false, nullptr);
}

TRecordPtr<TBaseRecord> TChartAIRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TChartAIRecord(*this));
}

// Encodes the formula afresh on each call: the tokens, then their extra data. Saving and both size
// methods go through here, so the sizes match the written bytes as long as the formula is not
// changed in between.
std::vector<uint8_t> TChartAIRecord::EncodedFormula() const {
    if (!Formula || Formula->Count() == 0) return {};
    TBiff8FormulaBytes bytes = TFormulaConvertInternalToBiff8::Convert(*Formula, nullptr);
    std::vector<uint8_t> out = std::move(bytes.Tokens);
    out.insert(out.end(), bytes.Extra.begin(), bytes.Extra.end());
    return out;
}

void TChartAIRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    const std::vector<uint8_t> formula = EncodedFormula();
    // The link's fields are held decoded, so the body is rebuilt from them instead of being
    // written from raw bytes.
    std::vector<uint8_t> body;
    body.reserve(formula.size() + 8);
    const uint16_t cce = static_cast<uint16_t>(formula.size());
    // The order mirrors the offsets that CreateFromData reads, low byte first. Link id 1 with
    // reference type 2 makes the word 0x0201, written as 01 02. A field added to one side has to
    // be added to the other.
    for (const uint16_t w : {static_cast<uint16_t>(LinkId | (ReferenceType << 8)), Flags, NumberFormat, cce}) {
        body.push_back(static_cast<uint8_t>(w & 0xFF));
        body.push_back(static_cast<uint8_t>(w >> 8));
    }
    body.insert(body.end(), formula.begin(), formula.end());
    SaveDataToStream(writer, body);
    if (Children) Children->SaveToStream(writer, saveData, 0);
}

// The 8 is the fixed part in front of the formula: 7 formula bytes give 15, plus the block.
int32_t TChartAIRecord::TotalSizeNoHeaders() const {
    return AddSizeChecked(static_cast<int32_t>(EncodedFormula().size()) + 8, ChildrenSize(false));
}

int32_t TChartAIRecord::TotalSize() const {
    // 12 is the fixed 8 bytes and the 4-byte record header, so 7 formula bytes give 19.
    return AddSizeChecked(static_cast<int32_t>(EncodedFormula().size()) + 12, ChildrenSize(true));
}

// Goes through the copy constructor because the link's content is in decoded fields. The block is
// then copied into the destination tree as in the base class.
TRecordPtr<TChartBaseRecord> TChartAIRecord::CopyWithChildren(TChartCache& cache) const {
    auto copy = TRecordPtr<TChartAIRecord>(new TChartAIRecord(*this));
    if (Children) {
        copy->Children = Children->MakeNested(cache);
        for (const auto& r : *Children) copy->Children->Add(copy->Children->CopyRecord(r.get(), nullptr));
    }
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Caches

void TChartAIRecordCache::Remove(TChartAIRecord* record) {
    // A record that is not listed is ignored.
    auto it = std::find(FItems.begin(), FItems.end(), record);
    if (it != FItems.end()) FItems.erase(it);
}

TChartAIRecord* TChartAIRecordCache::operator[](int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return FItems[static_cast<size_t>(index)];
}

void TChartSeriesRecordCache::Remove(TChartSeriesRecord* record) {
    // Not finding the series is a normal case: LinkParents takes child series out of this list
    // while their records stay in the tree, and OnDelete still asks for their removal later.
    auto it = std::find(FItems.begin(), FItems.end(), record);
    if (it != FItems.end()) FItems.erase(it);
}

TChartSeriesRecord* TChartSeriesRecordCache::operator[](int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return FItems[static_cast<size_t>(index)];
}

void TChartSeriesRecordCache::Delete(int32_t index) {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    // Drops the pointer from the cache; the record itself belongs to its record list and lives on.
    FItems.erase(FItems.begin() + index);
}

namespace {

// The 0-based position of the parent series that the last SERPARENT of the series' block names;
// -1 without one. A SERPARENT too short to hold the position names none.
int32_t ParentPosition(const TChartSeriesRecord& series) {
    if (!series.Children) return -1;
    // Searched from the end, so the last SERPARENT decides, even when it is too short and an
    // earlier one is not.
    for (int32_t k = series.Children->Count() - 1; k >= 0; --k) {
        const TBaseRecord* r = (*series.Children)[k];
        if (!r || r->GetId() != ChartIds::SerParent) continue;
        const auto* parent = static_cast<const TxBaseRecord*>(r);
        if (parent->Data.size() < 2) return -1;
        // The stored position counts from 1: 3 becomes 2. A stored 0 becomes -1, which the caller
        // treats as no parent.
        return static_cast<int32_t>(parent->GetWord(0)) - 1;
    }
    return -1;
}

} // namespace

// Moves each series that names a parent, such as a trend line, out of the main list and into that
// parent's ChildSeries. With four series, where the last stores parent position 1, entry 3 is
// added to entry 0 and three entries remain. Since the walk runs backwards, a parent with children
// 2 and 3 receives 3 first.
void TChartSeriesRecordCache::LinkParents() {
    // From the end, so that the deletions never move an entry still to be visited.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        TChartSeriesRecord* series = FItems[static_cast<size_t>(i)];
        const int32_t p = ParentPosition(*series);
        // A series that names itself would become its own child.
        if (p < 0 || p >= Count() || p == i) continue;
        FItems[static_cast<size_t>(p)]->ChildSeries.push_back(series);
        // Comes after the parent has been looked up, because removing an entry shifts those behind
        // it and p could then point to a different series.
        Delete(i);
    }
}

// ---------------------------------------------------------------------------------------------
// Record lists

// Every block of a chart has its own list: keep that list small (on 64-bit targets).
static_assert(sizeof(void*) != 8 || sizeof(TChartRecordList) <= 56);

std::unique_ptr<TChartRecordList> TChartRecordList::CreateTopLevel() {
    // The true flag marks this list as the owner of the new cache, which its destructor frees.
    return std::unique_ptr<TChartRecordList>(new TChartRecordList(new TChartCache(), true));
}

std::unique_ptr<TChartRecordList> TChartRecordList::CreateNested(TChartCache& cache) {
    // The list borrows the cache, so it must not be used after the top-level list that owns it is
    // gone.
    return std::unique_ptr<TChartRecordList>(new TChartRecordList(&cache, false));
}

TChartRecordList::~TChartRecordList() {
    // The records never touch the cache while they are freed; only the owner frees it.
    if (FOwner) delete FCache;
}

TRecordPtr<TBaseRecord> TChartRecordList::CopyRecord(const TBaseRecord* record, TSheetInfo* sheetInfo) const {
    // Chart records are copied with their blocks into this list's tree, and sheetInfo is not used
    // for them. Any other record, including null, goes to the general Clone.
    if (const auto* chart = dynamic_cast<const TChartBaseRecord*>(record))
        return TRecordPtr<TBaseRecord>(chart->CopyWithChildren(*FCache).release());
    return TBaseRecord::Clone(record, sheetInfo);
}

// Registers the record alone, not its block: the nested list shares the cache and registers its
// own items as they are added.
void TChartRecordList::OnAdd(TBaseRecord* record, int32_t) {
    if (!record) return;
    if (auto* ai = dynamic_cast<TChartAIRecord*>(record))
        FCache->AIs.Add(ai);
    else if (auto* series = dynamic_cast<TChartSeriesRecord*>(record))
        FCache->Series.Add(series);
}

void TChartRecordList::OnDelete(TBaseRecord* record, int32_t) {
    if (!record) return;
    if (auto* ai = dynamic_cast<TChartAIRecord*>(record))
        FCache->AIs.Remove(ai);
    else if (auto* series = dynamic_cast<TChartSeriesRecord*>(record))
        FCache->Series.Remove(series);
    // The whole block leaves the tree with its record.
    if (auto* chart = dynamic_cast<TChartBaseRecord*>(record); chart && chart->Children) {
        // The nested lists are not emptied one by one when their record is removed, so their
        // series and links are unregistered here, level by level. Skipping this would leave
        // pointers to freed records in the cache. The loop changes the cache and not the list it
        // runs over.
        TChartRecordList& children = *chart->Children;
        for (int32_t k = 0; k < children.Count(); ++k) children.OnDelete(children[k], k);
    }
}

int64_t TChartRecordList::RecordCount() const {
    int64_t n = 0;
    for (const auto& r : *this) {
        // Null entries are counted too; the cast below then yields null and adds nothing more.
        ++n;
        const auto* chart = dynamic_cast<const TChartBaseRecord*>(r.get());
        if (chart && chart->Children) n += chart->Children->RecordCount();
    }
    return n;
}

// Counts the levels of blocks below this list: 0 when no record has one, 2 for a CHART whose block
// holds a SERIES with a block of its own. An empty block still counts as a level.
int32_t TChartRecordList::Depth() const {
    int32_t deepest = 0;
    for (const auto& r : *this) {
        const auto* chart = dynamic_cast<const TChartBaseRecord*>(r.get());
        if (chart && chart->Children) deepest = std::max(deepest, 1 + chart->Children->Depth());
    }
    return deepest;
}

// ---------------------------------------------------------------------------------------------
// Factory

TRecordPtr<TBaseRecord> CreateChartRecord(int32_t id, TRecordPtr<TContinueRecord> chain, std::vector<uint8_t> data,
                                          const TFormulaNameSource* names, TFunctionCache& cache,
                                          TWorkbookGlobals* globals) {
    using namespace ChartIds;
    // Moves data and chain into the new record, so it can be used once per call. It suits classes
    // built from id, bytes and chain; those that need more have their own case below. Constructors
    // may refuse short data by throwing, as the LINEFORMAT one does.
    auto make = [&]<class T>() { return TRecordPtr<TBaseRecord>(new T(id, std::move(data), std::move(chain))); };
    switch (id) {
    case StartBlock: return make.operator()<TStartBlockRecord>();
    case EndBlock: return make.operator()<TEndBlockRecord>();
    case DataLabExtContents: return make.operator()<TChartDataLabExtContentsRecord>();
    case CrtLayout12: return make.operator()<TCrtLayout12Record>();
    case CrtMlFrt: return make.operator()<TCrtMlFrtRecord>();
    case ShapePropsStream: return make.operator()<TChartShapePropsStreamRecord>();
    case CrtLayout12A: return make.operator()<TCrtLayout12ARecord>();
    case Series: return make.operator()<TChartSeriesRecord>();
    case DataFormat: return make.operator()<TChartDataFormatRecord>();
    case LineFormat: return make.operator()<TChartLineFormatRecord>();
    case MarkerFormat: return make.operator()<TChartMarkerFormatRecord>();
    case AreaFormat: return make.operator()<TChartAreaFormatRecord>();
    case PieFormat: return make.operator()<TChartPieFormatRecord>();
    case AttachedLabel: return make.operator()<TChartAttachedLabelRecord>();
    case SeriesText: return make.operator()<TChartSeriesTextRecord>();
    case ChartFormat: return make.operator()<TChartChartFormatRecord>();
    case Legend: return make.operator()<TChartLegendRecord>();
    case Bar: return make.operator()<TChartBarRecord>();
    case Line: return make.operator()<TChartLineRecord>();
    case Pie: return make.operator()<TChartPieRecord>();
    case Area: return make.operator()<TChartAreaRecord>();
    case Scatter: return make.operator()<TChartScatterRecord>();
    case ChartLine: return make.operator()<TChartChartLineRecord>();
    case Axis: return make.operator()<TChartAxisRecord>();
    case Tick: return make.operator()<TChartTickRecord>();
    case ValueRange: return make.operator()<TChartValueRangeRecord>();
    case CatSerRange: return make.operator()<TChartCatSerRangeRecord>();
    case AxisLineFormat: return make.operator()<TChartAxisLineFormatRecord>();
    case DefaultText: return make.operator()<TChartDefaultTextRecord>();
    case Text: return make.operator()<TChartTextRecord>();
    case FontX: return make.operator()<TChartFontXRecord>();
    case ObjectLink: return make.operator()<TChartObjectLinkRecord>();
    case Frame: return make.operator()<TChartFrameRecord>();
    case Begin: return make.operator()<TBeginRecord>();
    case End: return make.operator()<TEndRecord>();
    case PlotArea: return make.operator()<TChartPlotAreaRecord>();
    case Chart3D: return make.operator()<TChart3DRecord>();
    case DropBar: return make.operator()<TChartDropBarRecord>();
    case Radar: return make.operator()<TChartRadarRecord>();
    case Surface: return make.operator()<TChartSurfaceRecord>();
    case AxisParent: return make.operator()<TChartAxisParentRecord>();
    case LegendXn: return make.operator()<TChartLegendXnRecord>();
    case ShtProps: return make.operator()<TChartShtPropsRecord>();
    case SerParent: return make.operator()<TChartSerParentRecord>();
    case IFmt: return make.operator()<TChartIFmtRecord>();
    case Pos: return make.operator()<TChartPosRecord>();
    case ALRuns: return make.operator()<TChartALRunsRecord>();
    case SerAuxErrBar: return make.operator()<TChartSerAuxErrBarRecord>();
    case SerFmt: return make.operator()<TChartSerFmtRecord>();
    case AxcExt: return make.operator()<TChartAxcExtRecord>();
    case PlotGrowth: return make.operator()<TChartPlotGrowthRecord>();
    case GelFrame: return make.operator()<TChartGelFrameRecord>();
    case AI: {
        // A link the decoder cannot read leaves the series with its cached values; the chart's
        // reader reports it once it knows the sheet.
        std::optional<std::u16string> unread;
        // The bytes are decoded into fields rather than handed over, so this case passes data
        // without moving it. Giving a place for the failure selects the tolerant mode; a link
        // shorter than 8 bytes still throws.
        auto ai = TChartAIRecord::CreateFromData(names, cache, data, id, std::move(chain), &unread);
        if (unread) {
            ai->UnreadFormula = std::make_unique<std::u16string>(std::move(*unread));
            // The place is noted now, while this record is the one being read, for the report made
            // later.
            ai->UnreadAt = TRecordPlace::BeingRead();
        }
        // Ownership passes from the typed pointer to one of the base type.
        return TRecordPtr<TBaseRecord>(ai.release());
    }
    case Fbi:
        // This record also takes the workbook globals, which the helper above does not pass.
        return TRecordPtr<TBaseRecord>(new TChartFBIRecord(id, std::move(data), std::move(chain), globals));
    default:
        // An unlisted id keeps its raw bytes. Below Units it becomes a plain record with no
        // Children, so the tree treats it as a leaf; from Units on it becomes a chart record that
        // can hold a block.
        if (id < Units) return MakeRecord<TxBaseRecord>(id, std::move(data), std::move(chain));
        return make.operator()<TxChartBaseRecord>();
    }
}

} // namespace tabulo
