/*
 * Reads, edits and writes the OBJ record of a drawing object as a ranked list of subrecords.
 * CreateFromBiff cuts the record's bytes into plain subrecords, kept as bytes and read by word
 * offset, and formula subrecords, whose formulas become token lists. A formula also keeps the
 * bytes it was read from and writes those back until its tokens are replaced, so whoever changes
 * the encoded tokens must drop the stored bytes. Saving first adds up the sizes for the record
 * header and then writes each subrecord with its offset, so each DataSize must equal what its
 * SaveToStream writes.
 */
#include "Source/XlsAdapter/Drawing/ObjRecord.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaEncoder.h"
#include "Source/XlsAdapter/Formulas/TokenManipulator.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

// Copies the half-open range from..to, so the result does not depend on the record buffer. The
// range is checked before the iterators are formed.
std::vector<uint8_t> Slice(std::span<const uint8_t> data, int64_t from, int64_t to) {
    CheckByteRange(data, from, to - from);
    return std::vector<uint8_t>(data.begin() + from, data.begin() + to);
}

void AppendWord(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// A word that does not fit entirely within the bytes reads as 0, so callers cannot tell a missing
// word from a zero one.
uint16_t WordOf(const std::vector<uint8_t>& bytes, int64_t offset) {
    if (offset < 0 || offset + 2 > static_cast<int64_t>(bytes.size())) return 0;
    return static_cast<uint16_t>(bytes[size_t(offset)] | (bytes[size_t(offset) + 1] << 8));
}

// A write outside the bytes is dropped and never lengthens them.
void SetWordOf(std::vector<uint8_t>& bytes, int64_t offset, uint16_t value) {
    if (offset < 0 || offset + 2 > static_cast<int64_t>(bytes.size())) return;
    bytes[size_t(offset)] = static_cast<uint8_t>(value);
    bytes[size_t(offset) + 1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Formulas

std::unique_ptr<TObjFormula> TObjFormula::CreateFromBytes(std::span<const uint8_t> data, int64_t& position,
                                                          TFunctionCache& cache, const TFormulaNameSource* names,
                                                          bool fromFile, bool embeddedData) {
    // Expects position at the formula's length word. After it come the token count (2 bytes), 4
    // reserved bytes, the tokens and any further data. On return position is just past the
    // formula, also when its tokens could not be read, so the caller can go on with what follows.
    auto f = std::make_unique<TObjFormula>();
    const int64_t start = position;
    const int64_t length = BitOps::GetWord(data, position);
    position += 2;
    if (length > 0) {
        const int32_t cce = BitOps::GetWord(data, position) & 0x7FFF;
        const int64_t tokens = position + 6;
        // The length may be too small for the tokens it should cover, so the larger end wins. With
        // position 2, length 8 and 5 token bytes, tokens start at 8 and the end is max(10, 13) =
        // 13.
        const int64_t end = std::max<int64_t>(position + length, tokens + cce);
        CheckByteRange(data, position, end - position);
        // The data of array constants lies inside the formula's length, never in what follows it.
        const auto within = data.first(static_cast<size_t>(end));
        // Reading from a file collects a failure as text so that the rest of the object can still
        // load. The other conversion has no such text to hand back, and failure stays empty.
        std::u16string failure;
        f->Tokens = fromFile ? TryConvertBiff8ObjToInternal(names, -1, -1, cache, false, cce,
                                                            static_cast<int32_t>(tokens), within, failure)
                             : ConvertBiff8ObjToInternal(names, -1, -1, cache, false, cce,
                                                         static_cast<int32_t>(tokens), within);
        // A lone table token is accepted only for a picture formula, where it marks embedded data.
        // In any other formula from a file it is reported as unsupported and dropped.
        if (fromFile && !embeddedData && failure.empty() && f->Tokens && f->Tokens->Count() == 1 &&
            dynamic_cast<const TTableToken*>(f->Tokens->GetItem(0))) {
            const TMessageArg args[] = {TMessageArg(int32_t(0x02))};
            failure = XlsMessages::FormatMessage(TXlsErr::UnsupportedFormulaToken, args, 0);
            f->Tokens.reset();
        }
        // A token count of 0 before token bytes (anything but zeros: no token is 0) lost the
        // formula: the object keeps none, and says so.
        if (fromFile && !embeddedData && cce == 0 && failure.empty() &&
            std::any_of(within.begin() + tokens, within.end(), [](uint8_t b) { return b != 0; })) {
            const TMessageArg args[] = {TMessageArg(end - tokens)};
            failure = StringFormatInvariant(u"Its token length is 0, and {0} bytes of tokens follow it.", args, 0);
            f->Tokens.reset();
        }
        const bool unread = !failure.empty();
        if (unread) {
            // The reason is kept with the place of the record being read, so that it can be
            // reported later against the right record.
            f->Unread = std::make_unique<std::u16string>(std::move(failure));
            f->UnreadAt = TRecordPlace::BeingRead();
        }
        // Tokens must not stay null: Encoded, Clone and the reference tests use it without
        // checking.
        if (!f->Tokens) f->Tokens = std::make_unique<TParsedTokenList>();
        // Whatever lies between the tokens and the end is kept apart from them, for instance the
        // class block that ClassName reads.
        if (end > tokens + cce) f->Extra = Slice(data, tokens + cce, end);
        position = end;
        // The object goes on without the link: a save writes the empty formula, not the tokens.
        if (unread) return f;
    }
    // The stored bytes start at the length word, so SaveToStream can write them without adding
    // anything.
    f->FStored = Slice(data, start, position);
    return f;
}

std::unique_ptr<TObjFormula> TObjFormula::CreateFromTokens(std::unique_ptr<TParsedTokenList> tokens) {
    auto f = std::make_unique<TObjFormula>();
    f->SetTokens(std::move(tokens));
    return f;
}

void TObjFormula::SetTokens(std::unique_ptr<TParsedTokenList> tokens) {
    // A null list means an empty formula. Extra is left as it is, so the class data of an embedded
    // object survives a change of tokens.
    Tokens = tokens ? std::move(tokens) : std::make_unique<TParsedTokenList>();
    // Without this the next save would write the old formula, since SaveToStream prefers the
    // stored bytes.
    FStored.clear();
}

// Builds the length word, token count, four zero bytes, tokens, their array data and Extra. A
// single cell reference has 5 token bytes: content is 5 + 6 = 11, the length written is 12, and
// one padding byte brings the result to 14 bytes with the length word.
std::vector<uint8_t> TObjFormula::Encoded() const {
    std::vector<uint8_t> out;
    TBiff8FormulaBytes bytes;
    if (!Tokens->IsEmpty()) bytes = TFormulaConvertInternalToBiff8::Convert(*Tokens, nullptr);
    // The token count and reserved bytes are written whenever anything is, also before the data
    // that follows a formula without tokens (an embedded object's class, the padding).
    const int64_t content =
        Tokens->IsEmpty() && Extra.empty() ? 0 : bytes.TotalSize() + 6 + static_cast<int64_t>(Extra.size());
    const int64_t even = (content + 1) & ~int64_t{1};
    // The length has to fit its 16-bit word; a cut-off value would make a reader lose its place in
    // the record.
    if (even > 0xFFFF) XlsMessages::RaiseError(TXlsErr::InternalError);
    AppendWord(out, static_cast<uint16_t>(even));
    // An entirely empty formula is just the zero length word, two bytes in all.
    if (content == 0) return out;
    AppendWord(out, static_cast<uint16_t>(bytes.Cce()));
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), bytes.Tokens.begin(), bytes.Tokens.end());
    out.insert(out.end(), bytes.Extra.begin(), bytes.Extra.end());
    out.insert(out.end(), Extra.begin(), Extra.end());
    if (content & 1) out.push_back(0);
    return out;
}

// Must make the same choice between stored and encoded bytes as SaveToStream, because the
// subrecord and record sizes are built from it.
int64_t TObjFormula::SavedSize() const {
    return FStored.empty() ? static_cast<int64_t>(Encoded().size()) : static_cast<int64_t>(FStored.size());
}

void TObjFormula::SaveToStream(IDataStream& stream) const {
    if (!FStored.empty()) {
        stream.WriteBytes(FStored);
        return;
    }
    stream.WriteBytes(Encoded());
}

// Copies the stored bytes as well, so an unedited copy is saved byte for byte like its source. The
// note of a failed read stays with the original.
std::unique_ptr<TObjFormula> TObjFormula::Clone() const {
    auto f = std::make_unique<TObjFormula>();
    f->Tokens = Tokens->Clone(false, nullptr);
    f->Extra = Extra;
    f->FStored = FStored;
    return f;
}

bool TObjFormula::IsTableToken() const {
    return Tokens->Count() == 1 && dynamic_cast<const TTableToken*>(Tokens->GetItem(0)) != nullptr;
}

bool TObjFormula::IsSingleReference() const {
    if (Tokens->Count() != 1) return false;
    const int32_t base = Tokens->GetItem(0)->GetBaseId();
    return base == 0x23 /* name */ || base == 0x24 /* reference */ || base == 0x25 /* area */ ||
           base == 0x39 /* name-x */ || base == 0x3A /* 3-D reference */ || base == 0x3B /* 3-D area */;
}

bool TObjFormula::HasCrossSheetRefs() const { return TTokenManipulator::HasCrossSheetRefs(*Tokens); }

namespace {

// Tokens count rows and columns from 0 and cell addresses from 1, so row 0, column 0 becomes A1.
TCellAddressRange AreaRange(std::u16string_view sheet, int32_t row1, int32_t col1, bool row1Abs, bool col1Abs,
                            int32_t row2, int32_t col2, bool row2Abs, bool col2Abs) {
    return TCellAddressRange::Create(
        TCellAddress::CreateOnSheet(std::u16string(sheet), row1 + 1, col1 + 1, row1Abs, col1Abs),
        TCellAddress::CreateOnSheet(std::u16string(sheet), row2 + 1, col2 + 1, row2Abs, col2Abs));
}

// The name of the sheet of this workbook a 3-D token goes through; false for another workbook or a
// sheet outside the workbook's sheets.
bool SheetOfExternSheet(const TWorkbookGlobals& workbook, int32_t externSheet, std::u16string& name) {
    const TReferences& refs = workbook.References;
    if (externSheet < 0 || externSheet >= refs.ExternRefCount()) return false;
    // Only the first sheet of the range is used: a reference across several sheets resolves to its
    // first one.
    int32_t first = 0, last = -1;
    refs.GetSheetRange(externSheet, first, last);
    if (first < 0 || first >= workbook.SheetCount()) return false;
    name = workbook.GetSheetName(first);
    return true;
}

} // namespace

// Resolves the last token only, and gives a null range for an empty formula, an unresolvable sheet
// or another kind of token. References without a sheet of their own come back with an empty sheet
// name, which leaves the sheet to the caller.
TCellAddressRange TObjFormula::CellRange(const TWorkbookGlobals& workbook) const {
    if (Tokens->IsEmpty()) return {};
    const TBaseParsedToken* last = Tokens->GetItem(Tokens->Count() - 1);
    std::u16string sheet;
    if (const auto* a = dynamic_cast<const TArea3dToken*>(last)) {
        if (!SheetOfExternSheet(workbook, a->ExternSheet, sheet)) return {};
        return AreaRange(sheet, a->Row1, a->Col1, a->Row1Abs, a->Col1Abs, a->Row2, a->Col2, a->Row2Abs, a->Col2Abs);
    }
    if (const auto* r = dynamic_cast<const TRef3dToken*>(last)) {
        if (!SheetOfExternSheet(workbook, r->ExternSheet, sheet)) return {};
        return AreaRange(sheet, r->Row, r->Col, r->RowAbs, r->ColAbs, r->Row, r->Col, r->RowAbs, r->ColAbs);
    }
    if (const auto* a = dynamic_cast<const TAreaToken*>(last))
        return AreaRange(u"", a->Row1, a->Col1, a->Row1Abs, a->Col1Abs, a->Row2, a->Col2, a->Row2Abs, a->Col2Abs);
    if (const auto* r = dynamic_cast<const TRefToken*>(last))
        return AreaRange(u"", r->Row, r->Col, r->RowAbs, r->ColAbs, r->Row, r->Col, r->RowAbs, r->ColAbs);
    if (const auto* n = dynamic_cast<const TNameToken*>(last)) {
        // Name tokens count from 1 and the name list from 0. Index 0 therefore becomes -1 and is
        // rejected by the range test.
        const int32_t index = n->NameIndex - 1;
        if (index < 0 || index >= workbook.Names.Count()) return {};
        int32_t s, r1, c1, r2, c2;
        workbook.Names.GetItem(index)->GetRangeBounds(workbook.References, s, r1, c1, r2, c2);
        // A negative bound means that the name does not stand for a usable cell range.
        if (r1 < 0 || c1 < 0) return {};
        return AreaRange(u"", r1, c1, false, false, r2, c2, false, false);
    }
    return {};
}

TCellAddress TObjFormula::CellAddress(const TWorkbookGlobals& workbook) const {
    const TCellAddressRange range = CellRange(workbook);
    return range.IsNull() ? TCellAddress() : range.TopLeft;
}

// ---------------------------------------------------------------------------------------------
// Subrecords

TxObjSubrecord::TxObjSubrecord(std::span<const uint8_t> data) : FSize(static_cast<uint32_t>(data.size())) {
    // Short data is held in FInline itself. Longer data goes to a heap block whose address is
    // stored in the bytes of FInline; memcpy is used because a byte array need not be aligned for
    // a pointer. FSize decides which of the two applies and must be set first.
    uint8_t* bytes = FInline;
    if (!IsInline()) {
        bytes = new uint8_t[data.size()];
        std::memcpy(FInline, &bytes, sizeof bytes);
    }
    if (!data.empty()) std::memcpy(bytes, data.data(), data.size());
}

// Only the heap form owns a block. CloneForSheet builds its copy through the constructor, so two
// subrecords do not share one.
TxObjSubrecord::~TxObjSubrecord() {
    if (!IsInline()) delete[] Bytes();
}

uint8_t* TxObjSubrecord::Bytes() const {
    if (IsInline()) return const_cast<uint8_t*>(FInline);
    uint8_t* heap = nullptr;
    std::memcpy(&heap, FInline, sizeof heap);
    return heap;
}

// Offsets count from the start of the subrecord, including its type word at 0 and size word at 2,
// so the first data word is at 4. Reading past the end gives 0, which lets callers treat a short
// subrecord as one with zero fields.
uint16_t TxObjSubrecord::Word(int64_t offset) const {
    if (offset < 0 || offset + 2 > DataSize()) return 0;
    const uint8_t* b = Bytes() + offset;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// A field that a short subrecord does not have is skipped silently, and the data keeps its size.
void TxObjSubrecord::SetWord(int64_t offset, uint16_t value) {
    if (offset < 0 || offset + 2 > DataSize()) return;
    uint8_t* b = Bytes() + offset;
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
}

int32_t TxObjSubrecord::GetId() const { return Word(0); }

void TxObjSubrecord::SaveToStream(IDataStream& stream, const TSaveData&, int64_t) {
    // The maximum ends at byte 13, so 14 bytes are needed before all three values can be
    // corrected.
    if (GetId() == ObjFt::Sbs && DataSize() >= 14) {
        // Scroll values out of order make Excel refuse the control.
        int32_t val = Word(8), mn = Word(10), mx = Word(12);
        // The order matters: the minimum is settled first, then the maximum against it, then the
        // position against both. Value 50, minimum 10 and maximum 5 become maximum 10 and value
        // 10. Words above 0x7FFF are negative when read as signed, hence a minimum of 0 for them.
        if (mn > 0x7FFF) mn = 0;
        if (mx < mn) mx = mn;
        if (mx > 0x7FFF) mx = 0x7FFF;
        if (val < mn) val = mn;
        if (val > mx) val = mx;
        // The corrected values go back into the subrecord, so saving changes the object in memory
        // as well.
        SetWord(8, static_cast<uint16_t>(val));
        SetWord(10, static_cast<uint16_t>(mn));
        SetWord(12, static_cast<uint16_t>(mx));
    }
    stream.WriteBytes(Data());
}

std::unique_ptr<TObjSubrecord> TxObjSubrecord::CloneForSheet() const { return std::make_unique<TxObjSubrecord>(Data()); }

void TFmlaObjSubrecord::SaveFormulas(IDataStream& stream) const {
    Fmla->SaveToStream(stream);
    stream.WriteBytes(Tail);
}

// FixLength has to run before Head is written, because the derived classes compute their size word
// in it. The offset is the subrecord's place within the record.
void TFmlaObjSubrecord::SaveToStream(IDataStream& stream, const TSaveData&, int64_t offset) {
    stream.WriteWord(static_cast<uint16_t>(Ft));
    FixLength(offset);
    stream.WriteBytes(Head);
    SaveFormulas(stream);
}

// The leading 2 is the type word. The size word is part of the formula for plain formula
// subrecords and part of Head for picture and list data.
int64_t TFmlaObjSubrecord::DataSize() const {
    return 2 + static_cast<int64_t>(Head.size()) + Fmla->SavedSize() + static_cast<int64_t>(Tail.size());
}

void TFmlaObjSubrecord::CopyInto(TFmlaObjSubrecord& copy) const {
    copy.Head = Head;
    copy.Tail = Tail;
}

std::unique_ptr<TObjSubrecord> TFmlaObjSubrecord::CloneForSheet() const {
    auto copy = std::make_unique<TFmlaObjSubrecord>(Ft, Fmla->Clone());
    CopyInto(*copy);
    return copy;
}

// Nothing to do for a plain formula subrecord: the length word of its formula doubles as the
// subrecord's size word.
void TFmlaObjSubrecord::FixLength(int64_t) {}

TCellAddress TFmlaObjSubrecord::LinkedCellAddress(const TWorkbookGlobals& workbook) const {
    return Fmla->CellAddress(workbook);
}

TCellAddressRange TFmlaObjSubrecord::LinkedRange(const TWorkbookGlobals& workbook) const {
    return Fmla->CellRange(workbook);
}

// Reads the block that AddControlPictFmla writes: 3, the character count, a reserved byte, the
// option byte, then one or two bytes a character. Without a lone table token, or when the count
// runs past the data, the name is empty.
std::u16string TPicFmlaObjSubrecord::ClassName() const {
    const std::vector<uint8_t>& b = Fmla->Extra;
    if (!Fmla->IsTableToken() || b.size() < 4 || b[0] != 3) return {};
    const size_t count = b[1];
    const bool wide = b[3] & 1;
    if (4 + count * (wide ? 2 : 1) > b.size()) return {};
    std::u16string name;
    for (size_t i = 0; i < count; ++i)
        name.push_back(wide ? static_cast<char16_t>(b[4 + 2 * i] | (b[5 + 2 * i] << 8)) : static_cast<char16_t>(b[4 + i]));
    return name;
}

TCellAddress TPicFmlaObjSubrecord::LinkedCellAddress(const TWorkbookGlobals& workbook) const {
    return LinkedCell ? LinkedCell->CellAddress(workbook) : TCellAddress();
}

// The main formula wins when it is a single reference, as for a linked picture. Otherwise the
// input range of a control is used, if it has one.
TCellAddressRange TPicFmlaObjSubrecord::LinkedRange(const TWorkbookGlobals& workbook) const {
    if (Fmla->IsSingleReference()) return Fmla->CellRange(workbook);
    if (ListFillRange && !ListFillRange->IsEmpty()) return ListFillRange->CellRange(workbook);
    return {};
}

int64_t TPicFmlaObjSubrecord::DataSize() const {
    int64_t size = TFmlaObjSubrecord::DataSize() + static_cast<int64_t>(Trailer.size());
    if (LinkedCell) size += LinkedCell->SavedSize();
    if (ListFillRange) size += ListFillRange->SavedSize();
    return size;
}

std::unique_ptr<TObjSubrecord> TPicFmlaObjSubrecord::CloneForSheet() const {
    auto copy = std::make_unique<TPicFmlaObjSubrecord>(Fmla->Clone());
    CopyInto(*copy);
    if (LinkedCell) copy->LinkedCell = LinkedCell->Clone();
    if (ListFillRange) copy->ListFillRange = ListFillRange->Clone();
    copy->Trailer = Trailer;
    return copy;
}

bool TPicFmlaObjSubrecord::HasCrossSheetRefs() const {
    return Fmla->HasCrossSheetRefs() || (LinkedCell && LinkedCell->HasCrossSheetRefs()) ||
           (ListFillRange && ListFillRange->HasCrossSheetRefs());
}

// The size covers everything after the size word: the formula, Tail, both links and Trailer. It is
// worked out at save time because edits change the formulas' lengths. Head must already be two
// bytes long before this, since the record size is summed before any subrecord is written.
void TPicFmlaObjSubrecord::FixLength(int64_t) {
    int64_t size = Fmla->SavedSize() + static_cast<int64_t>(Tail.size() + Trailer.size());
    if (LinkedCell) size += LinkedCell->SavedSize();
    if (ListFillRange) size += ListFillRange->SavedSize();
    Head.assign(2, 0);
    SetWordOf(Head, 0, static_cast<uint16_t>(std::min<int64_t>(size, 0xFFFF)));
}

// The order mirrors the one in which CreateFromBiff takes the parts; changing one requires
// changing the other.
void TPicFmlaObjSubrecord::SaveFormulas(IDataStream& stream) const {
    Fmla->SaveToStream(stream);
    stream.WriteBytes(Tail);
    if (LinkedCell) LinkedCell->SaveToStream(stream);
    if (ListFillRange) ListFillRange->SaveToStream(stream);
    stream.WriteBytes(Trailer);
}

std::unique_ptr<TObjSubrecord> TLbsDataSubrecord::CloneForSheet() const {
    auto copy = std::make_unique<TLbsDataSubrecord>(Fmla->Clone());
    CopyInto(*copy);
    return copy;
}

// The size word of list data is not its byte count but 8220 less its offset in the record. At
// offset 46 that is 8174, or 0x1FEE, the value SetFormula starts with.
void TLbsDataSubrecord::FixLength(int64_t offset) {
    Head.assign(2, 0);
    SetWordOf(Head, 0, static_cast<uint16_t>(8220 - offset));
}

// Offsets here count from the end of the list's formula, unlike those of TxObjSubrecord::Word:
// line count at 0, selection at 2, flags at 4, edit box id at 6.
uint16_t TLbsDataSubrecord::TailWord(int64_t offset) const { return WordOf(Tail, offset); }
void TLbsDataSubrecord::SetTailWord(int64_t offset, uint16_t value) { SetWordOf(Tail, offset, value); }

// ---------------------------------------------------------------------------------------------
// The record

int32_t ObjSubrecordRank(int32_t ft) {
    // The ranks fix the order in which subrecords are held and saved. Only their comparison
    // counts, so the gap at 13 has no effect.
    switch (ft) {
    case ObjFt::Cmo: return 0;
    case ObjFt::Gmo: return 1;
    case ObjFt::Cf: return 2;
    case ObjFt::PioGrbit: return 3;
    case ObjFt::Cbls: return 4;
    case ObjFt::Rbo: return 5;
    case ObjFt::Sbs: return 6;
    case ObjFt::Nts: return 7;
    case ObjFt::Macro: return 8;
    case ObjFt::PictFmla: return 9;
    case ObjFt::CblsFmla: return 10;
    case ObjFt::SbsFmla: return 11;
    case ObjFt::CblsData: return 12;
    case ObjFt::RboData: return 14;
    case ObjFt::EdoData: return 15;
    case ObjFt::LbsData: return 16;
    case ObjFt::GboData: return 17;
    // A type the order does not know stays after the known ones, in file order; the end marker
    // stays last so that a saved record never starts with it.
    case ObjFt::End: return 19;
    default: return 18;
    }
}

TObjRecord::~TObjRecord() = default;

namespace {
// Line count, selection, flags and edit box id after a list's formula.
constexpr int32_t ListDataFixedSize = 8;
} // namespace

// Walks the record by type and size words: a subrecord with size 18 at position 0 ends at 0 + 4 +
// 18 = 22, where the next one starts. The walk stops at the end marker or at list data, each of
// which takes the rest of the record.
TRecordPtr<TObjRecord> TObjRecord::CreateFromBiff(std::span<const uint8_t> data, TRecordPtr<TContinueRecord>& continues,
                                                  TFunctionCache& cache, const TFormulaNameSource* names,
                                                  bool fromFile) {
    auto r = MakeRecord<TObjRecord>();
    r->Continues = std::move(continues);
    const int64_t size = static_cast<int64_t>(data.size());
    int64_t pos = 0;
    while (pos < size) {
        const int32_t ft = BitOps::GetWord(data, pos);
        if (ft == ObjFt::End) {
            // Bytes after the end marker are kept with it, so they are saved again.
            r->AddReadSubrecord(std::make_unique<TxObjSubrecord>(Slice(data, pos, size)));
            break;
        }
        const int64_t cb = BitOps::GetWord(data, pos + 2);
        const int64_t end = pos + 4 + cb;
        // List data is exempt because its size word does not give its length.
        if (ft != ObjFt::LbsData) CheckByteRange(data, pos, 4 + cb);
        switch (ft) {
        case ObjFt::Macro:
        case ObjFt::SbsFmla:
        case ObjFt::CblsFmla: {
            // The formula starts at the size word, which serves as its length. The span ends with
            // the subrecord, which keeps a wrong token count from reaching into the next one.
            int64_t p = pos + 2;
            auto f = TObjFormula::CreateFromBytes(data.subspan(0, size_t(end)), p, cache, names, fromFile);
            r->AddReadSubrecord(std::make_unique<TFmlaObjSubrecord>(ft, std::move(f)));
            break;
        }
        case ObjFt::PictFmla: {
            const auto within = data.subspan(0, size_t(end));
            // Unlike the plain formulas above, the picture formula has a length word of its own
            // behind the size word.
            int64_t p = pos + 4;
            auto s = std::make_unique<TPicFmlaObjSubrecord>(
                TObjFormula::CreateFromBytes(within, p, cache, names, fromFile, true));
            s->Head = Slice(data, pos + 2, pos + 4);
            // The flags decide how the rest is laid out, so the PioGrbit subrecord must already
            // have been read. Without it they count as 0 and no links are looked for.
            const TxObjSubrecord* pio = r->FindxSubrecord(ObjFt::PioGrbit);
            const int32_t pioFlags = pio ? pio->Word(4) : 0;
            int64_t tail = 0;
            if (s->Fmla->IsTableToken()) tail += 4;
            if (pioFlags & 0x0020) tail += 4;
            // The 32-bit size is read behind the parts counted so far. With a table token, flag
            // 0x0010 and a size of 8, the tail is 4 + 4 + 8 = 16 bytes.
            if (pioFlags & 0x0010) tail += 4 + int64_t{BitOps::GetCardinal(within, p + tail)};
            s->Tail = Slice(within, p, p + tail);
            p += tail;
            // Only a control stores these two formulas, the linked cell first and then the input
            // range. Each moves p on to the next.
            if (pioFlags & 0x0010) {
                s->LinkedCell = TObjFormula::CreateFromBytes(within, p, cache, names, fromFile);
                s->ListFillRange = TObjFormula::CreateFromBytes(within, p, cache, names, fromFile);
            }
            // What remains up to the subrecord's end is kept unread, so that a save can write it
            // back.
            s->Trailer = Slice(within, p, end);
            r->AddReadSubrecord(std::move(s));
            break;
        }
        case ObjFt::LbsData: {
            CheckByteRange(data, pos, 4);
            int64_t p = pos + 4;
            // The formula gets the whole record as its bounds, since no reliable end of the
            // subrecord is known.
            auto s = std::make_unique<TLbsDataSubrecord>(TObjFormula::CreateFromBytes(data, p, cache, names, fromFile));
            s->Head = Slice(data, pos + 2, pos + 4);
            s->Tail = Slice(data, p, size);
            // Without its line count, selection and flags the list reads as a plain list control
            // (an AutoFilter or validation arrow no more): told with the record being read.
            if (fromFile && s->Tail.size() < ListDataFixedSize && TabuloTrace::HasListeners())
                if (IRecordPlace* records = TReportPlaceScope::CurrentRecords()) {
                    const TMessageArg args[] = {TMessageArg(r->ObjId()), TMessageArg(int32_t(s->Tail.size())),
                                                TMessageArg(ListDataFixedSize)};
                    records->HoldDamagedRecordReport(
                        -1, StringFormatInvariant(u": the list data of object {0} holds {1} of the {2} bytes of its line "
                                                  u"count, selection and flags: the object reads as a list control "
                                                  u"without them",
                                                  args, 2));
                }
            r->AddReadSubrecord(std::move(s));
            // List data runs to the end of the record, so nothing can follow it and reading ends
            // here.
            r->Subrecords.shrink_to_fit();
            return r;
        }
        case ObjFt::Cmo: {
            auto bytes = Slice(data, pos, end);
            // The reserved bytes after type, id and flags carry nothing a reader may keep.
            if (cb > 6) std::fill(bytes.begin() + 10, bytes.end(), uint8_t{0});
            r->AddReadSubrecord(std::make_unique<TxObjSubrecord>(std::move(bytes)));
            break;
        }
        default:
            r->AddReadSubrecord(std::make_unique<TxObjSubrecord>(Slice(data, pos, end)));
            break;
        }
        // The next subrecord is found by the size word, not by where a formula stopped reading.
        pos = end;
    }
    // A read record rarely gains subrecords, and a sheet may hold an OBJ record per comment.
    r->Subrecords.shrink_to_fit();
    return r;
}

// Gives the first match. A record from a file may hold two subrecords of one type, and the later
// one is then not reached by type.
int32_t TObjRecord::IndexOf(int32_t ft) const {
    for (size_t i = 0; i < Subrecords.size(); ++i)
        if (Subrecords[i]->GetId() == ft) return static_cast<int32_t>(i);
    return -1;
}

// For subrecords added by an edit: a second one of the same type is refused. Reading uses
// AddReadSubrecord instead, which lets duplicates stand.
void TObjRecord::AddSubrecord(std::unique_ptr<TObjSubrecord> subrecord) {
    if (IndexOf(subrecord->GetId()) >= 0) XlsMessages::RaiseError(TXlsErr::InvalidFile);
    AddReadSubrecord(std::move(subrecord));
}

// Inserts before the first subrecord of a higher rank, so equal ranks keep their order of arrival.
// A check box link (rank 10) added to ranks 0, 12 and 19 lands between 0 and 12.
void TObjRecord::AddReadSubrecord(std::unique_ptr<TObjSubrecord> subrecord) {
    const int32_t ft = subrecord->GetId();
    const int32_t rank = ObjSubrecordRank(ft);
    auto at = std::find_if(Subrecords.begin(), Subrecords.end(),
                           [rank](const auto& s) { return ObjSubrecordRank(s->GetId()) > rank; });
    Subrecords.insert(at, std::move(subrecord));
}

TObjSubrecord* TObjRecord::FindSubrecord(int32_t ft) const {
    const int32_t i = IndexOf(ft);
    return i < 0 ? nullptr : Subrecords[size_t(i)].get();
}

// Also null when the subrecord found is of another class, so callers need a single test for
// missing and unsuitable.
TxObjSubrecord* TObjRecord::FindxSubrecord(int32_t ft) const {
    return dynamic_cast<TxObjSubrecord*>(FindSubrecord(ft));
}

TFmlaObjSubrecord* TObjRecord::FindFmlaSubrecord(int32_t ft) const {
    return dynamic_cast<TFmlaObjSubrecord*>(FindSubrecord(ft));
}

TPicFmlaObjSubrecord* TObjRecord::FindPictFmla() const {
    return dynamic_cast<TPicFmlaObjSubrecord*>(FindSubrecord(ObjFt::PictFmla));
}

TLbsDataSubrecord* TObjRecord::FindLbsData() const {
    return dynamic_cast<TLbsDataSubrecord*>(FindSubrecord(ObjFt::LbsData));
}

void TObjRecord::RemoveSubrecord(int32_t ft) {
    const int32_t i = IndexOf(ft);
    if (i >= 0) Subrecords.erase(Subrecords.begin() + i);
}

int32_t TObjRecord::ObjType() const {
    const TxObjSubrecord* cmo = FindxSubrecord(ObjFt::Cmo);
    return cmo ? cmo->Word(4) : 0;
}

int32_t TObjRecord::ObjId() const {
    const TxObjSubrecord* cmo = FindxSubrecord(ObjFt::Cmo);
    return cmo ? cmo->Word(6) : 0;
}

// The id field has 16 bits, so only the low word of id is stored: 65537 would read back as 1.
void TObjRecord::SetObjId(int32_t id) {
    if (TxObjSubrecord* cmo = FindxSubrecord(ObjFt::Cmo)) cmo->SetWord(6, static_cast<uint16_t>(id));
}

int32_t TObjRecord::ObjFlags() const {
    const TxObjSubrecord* cmo = FindxSubrecord(ObjFt::Cmo);
    return cmo ? cmo->Word(8) : 0;
}

// Without a picture formula, the masks 0x0001 and 0x0010 have fixed answers whatever the flags
// hold. The comparison is exact, so a combined mask goes on to the stored bits, where one matching
// bit is enough.
bool TObjRecord::PioFlag(int32_t mask) const {
    if (!HasPictFmla()) {
        if (mask == 0x0001) return true;
        if (mask == 0x0010) return false;
    }
    const TxObjSubrecord* pio = FindxSubrecord(ObjFt::PioGrbit);
    return pio && (pio->Word(4) & mask) != 0;
}

// Sets or clears all bits of the mask. A record without the flags subrecord stays as it is; none
// is added.
void TObjRecord::SetPioFlag(int32_t mask, bool on) {
    TxObjSubrecord* pio = FindxSubrecord(ObjFt::PioGrbit);
    if (!pio) return;
    const uint16_t w = pio->Word(4);
    pio->SetWord(4, static_cast<uint16_t>(on ? (w | mask) : (w & ~mask)));
}

bool TObjRecord::IsLinkedPicture() const {
    const TPicFmlaObjSubrecord* pict = FindPictFmla();
    if (!pict) return false;
    const TxObjSubrecord* pio = FindxSubrecord(ObjFt::PioGrbit);
    // 0x12 joins the control flag 0x0010 and the DDE flag 0x0002; either one rules out a linked
    // picture. A missing flags subrecord does not.
    if (pio && (pio->Word(4) & 0x12) != 0) return false;
    return pict->Fmla->IsSingleReference();
}

// Here the flags subrecord is required. A DDE link counts as embedded in this test, since
// IsLinkedPicture turns it down and only the control flag is excluded.
bool TObjRecord::IsEmbeddedObject() const {
    const TxObjSubrecord* pio = FindxSubrecord(ObjFt::PioGrbit);
    return HasPictFmla() && !IsLinkedPicture() && pio && (pio->Word(4) & 0x0010) == 0;
}

// Bit 0 of the flags says that the high byte holds a list type, and type 3 is the AutoFilter
// arrow: flags 0x0301 pass. Flags cut off in the file read as 0 and fail.
bool TObjRecord::IsAutoFilterDropDown() const {
    const TLbsDataSubrecord* lbs = FindLbsData();
    return lbs && (lbs->TailWord(4) & 1) && (lbs->TailWord(4) >> 8) == 3;
}

// Accepts any list type other than 0, so an AutoFilter arrow passes this test as well.
bool TObjRecord::HasListControlType() const {
    const TLbsDataSubrecord* lbs = FindLbsData();
    return lbs && (lbs->TailWord(4) & 1) && (lbs->TailWord(4) >> 8) != 0;
}

// States other than 0 and 1 read as 2, and so does an object without check box data.
int32_t TObjRecord::CheckBoxState() const {
    const TxObjSubrecord* cbls = FindxSubrecord(ObjFt::CblsData);
    if (!cbls) return 2;
    const int32_t v = cbls->Word(4);
    return v == 0 || v == 1 ? v : 2;
}

// Returns true only when the stored state really changed, so false also covers an object without
// check box data. A state other than 0 or 1 is stored as 2.
bool TObjRecord::SetCheckBoxState(int32_t state) {
    TxObjSubrecord* cbls = FindxSubrecord(ObjFt::CblsData);
    if (!cbls) return false;
    const uint16_t v = static_cast<uint16_t>(state == 0 || state == 1 ? state : 2);
    if (cbls->Word(4) == v) return false;
    cbls->SetWord(4, v);
    return true;
}

// The stored bits mean flat, so a clear bit is 3-D. The first subrecord found decides, and an
// object with none of them counts as 3-D.
bool TObjRecord::Is3D() const {
    if (const TxObjSubrecord* s = FindxSubrecord(ObjFt::CblsData)) return (s->Word(10) & 1) == 0;
    if (const TxObjSubrecord* s = FindxSubrecord(ObjFt::GboData)) return (s->Word(8) & 1) == 0;
    if (const TLbsDataSubrecord* s = FindLbsData()) return (s->TailWord(4) & 8) == 0;
    if (const TxObjSubrecord* s = FindxSubrecord(ObjFt::Sbs)) return (s->Word(22) & 8) == 0;
    return true;
}

// Writes every subrecord that holds the bit, not just the one Is3D would ask, so that they agree
// afterwards.
void TObjRecord::Set3D(bool on) {
    auto apply = [on](uint16_t w, uint16_t mask) { return static_cast<uint16_t>(on ? (w & ~mask) : (w | mask)); };
    if (TxObjSubrecord* s = FindxSubrecord(ObjFt::CblsData)) s->SetWord(10, apply(s->Word(10), 1));
    if (TxObjSubrecord* s = FindxSubrecord(ObjFt::GboData)) s->SetWord(8, apply(s->Word(8), 1));
    if (TLbsDataSubrecord* s = FindLbsData()) s->SetTailWord(4, apply(s->TailWord(4), 8));
    if (TxObjSubrecord* s = FindxSubrecord(ObjFt::Sbs)) s->SetWord(22, apply(s->Word(22), 8));
}

// An existing subrecord only gets new tokens and keeps its other data, such as a list's lines and
// flags. Otherwise one is created with the fixed parts its type needs.
void TObjRecord::SetFormula(int32_t ft, std::unique_ptr<TParsedTokenList> tokens) {
    if (TFmlaObjSubrecord* s = FindFmlaSubrecord(ft)) {
        s->Fmla->SetTokens(std::move(tokens));
        return;
    }
    auto f = TObjFormula::CreateFromTokens(std::move(tokens));
    std::unique_ptr<TFmlaObjSubrecord> s;
    if (ft == ObjFt::PictFmla) {
        s = std::make_unique<TPicFmlaObjSubrecord>(std::move(f));
        s->Head.assign(2, 0);
    } else if (ft == ObjFt::LbsData) {
        s = std::make_unique<TLbsDataSubrecord>(std::move(f));
        // A starting value that FixLength replaces on saving. The two bytes must be there already,
        // because DataSize counts them.
        s->Head = {0xEE, 0x1F};
        // The first eight bytes are the line count, selection, flags and edit box id. The flags
        // are 0x0008, so a new list reads as not 3-D.
        s->Tail = {0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00};
    } else {
        s = std::make_unique<TFmlaObjSubrecord>(ft, std::move(f));
    }
    AddSubrecord(std::move(s));
}

// The subrecord is removed only when the formula is all it holds. With Head or Tail bytes present,
// as in list data, just the formula is emptied and the rest stays.
void TObjRecord::ClearFormula(int32_t ft) {
    TFmlaObjSubrecord* s = FindFmlaSubrecord(ft);
    if (!s) return;
    if (s->Head.empty() && s->Tail.empty()) RemoveSubrecord(ft);
    else s->Fmla->SetEmpty();
}

void TObjRecord::AddPictFmla(std::unique_ptr<TObjFormula> formula) {
    auto s = std::make_unique<TPicFmlaObjSubrecord>(std::move(formula));
    s->Head.assign(2, 0);
    AddSubrecord(std::move(s));
}

void TObjRecord::AddControlPictFmla(std::u16string_view className, std::unique_ptr<TParsedTokenList> linkedCell,
                                    std::unique_ptr<TParsedTokenList> listFill) {
    std::vector<TParsedTokenPtr> table;
    // The lone table token makes IsTableToken true, which ClassName requires and which tells a
    // reader that the class block and tail follow.
    table.push_back(TParsedTokenPtr(new TTableObjToken(0, 0)));
    auto main = TObjFormula::CreateFromTokens(std::make_unique<TParsedTokenList>(std::move(table)));
    if (!className.empty()) {
        // The character count is stored in a single byte.
        if (className.size() > 255) XlsMessages::RaiseError(TXlsErr::InternalError);
        // The class block: 3, the character count, a reserved byte, then the string's option byte
        // and characters (8-bit when they all fit).
        const bool wide = HasWideChars(className);
        std::vector<uint8_t>& block = main->Extra;
        block = {3, static_cast<uint8_t>(className.size()), 0, static_cast<uint8_t>(wide ? 1 : 0)};
        for (char16_t c : className) {
            block.push_back(static_cast<uint8_t>(c));
            if (wide) block.push_back(static_cast<uint8_t>(c >> 8));
        }
        // Keeps the block even: a 9-character 8-bit name takes 4 + 9 = 13 bytes and gets one more.
        // ClassName goes by the count and does not see the padding.
        if (block.size() & 1) block.push_back(0);
    }
    auto s = std::make_unique<TPicFmlaObjSubrecord>(std::move(main));
    s->Tail.assign(12, 0);
    s->Head.assign(2, 0);
    // A provisional size without the two links; FixLength computes the full one when the record is
    // saved.
    SetWordOf(s->Head, 0, static_cast<uint16_t>(s->Fmla->SavedSize() + 12));
    // Both links are created even when they are empty, because each then saves at least its length
    // word and SetPictLink works only when both exist.
    s->LinkedCell = TObjFormula::CreateFromTokens(std::move(linkedCell));
    s->ListFillRange = TObjFormula::CreateFromTokens(std::move(listFill));
    AddSubrecord(std::move(s));
}

// Does nothing for an object whose picture formula lacks the links. A null list empties the link
// but keeps it in place, which is how ClearPictLink works.
void TObjRecord::SetPictLink(std::unique_ptr<TParsedTokenList> tokens, bool listFill) {
    TPicFmlaObjSubrecord* s = FindPictFmla();
    if (!s || !s->LinkedCell || !s->ListFillRange) return;
    (listFill ? s->ListFillRange : s->LinkedCell)->SetTokens(std::move(tokens));
}

void TObjRecord::ClearPictLink(bool listFill) { SetPictLink(nullptr, listFill); }

bool TObjRecord::HasCrossSheetRefs() const {
    return std::any_of(Subrecords.begin(), Subrecords.end(), [](const auto& s) { return s->HasCrossSheetRefs(); });
}

// The subrecords are already in rank order, so they are appended without being ranked again. Each
// clone owns its data, and the copy can be edited without touching the source.
TRecordPtr<TBaseRecord> TObjRecord::DoCopyTo(TSheetInfo*) const {
    auto copy = MakeRecord<TObjRecord>();
    // Exactly as many as the source holds, as a read record does.
    copy->Subrecords.reserve(Subrecords.size());
    for (const auto& s : Subrecords) copy->Subrecords.push_back(s->CloneForSheet());
    return copy;
}

// The record size without its header has to fit the header's 16-bit word, so a larger total raises
// an error instead of being cut.
int32_t TObjRecord::TotalSizeNoHeaders() const {
    int64_t size = 0;
    for (const auto& s : Subrecords) size += s->DataSize();
    if (size > 0xFFFF) XlsMessages::RaiseError(TXlsErr::InternalError);
    return static_cast<int32_t>(size);
}

// The size is computed before anything is written. The running offset starts after the record
// header, and list data derives its size word from it, so the order of the subrecords affects the
// bytes written.
void TObjRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t) const {
    writer.WriteHeader(0x5D, static_cast<uint16_t>(TotalSizeNoHeaders()));
    int64_t offset = 0;
    for (const auto& s : Subrecords) {
        s->SaveToStream(writer, saveData, offset);
        offset += s->DataSize();
    }
}

} // namespace tabulo
