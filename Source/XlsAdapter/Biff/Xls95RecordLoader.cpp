#include "Source/XlsAdapter/Biff/Xls95RecordLoader.h"

#include <algorithm>
#include <iterator>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Biff/Biff2To4Records.h"
#include "Source/XlsAdapter/Biff/Biff5NoteRecord.h"
#include "Source/XlsAdapter/Biff/FieldLengths.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/BofRecord.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/CellStyles.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetDirectory.h"
#include "Source/XlsAdapter/Model/Window.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Source/XlsAdapter/Model/XFRecords.h"

namespace tabulo {

namespace {

namespace Biff5Id {
constexpr int32_t Formula = 0x0006, Eof = 0x000A, Header = 0x0014, Footer = 0x0015, ExternSheet = 0x0017,
                  Name = 0x0018, VPageBreaks = 0x001A, HPageBreaks = 0x001B, Note = 0x001C, ArrayOld = 0x0021,
                  FilePass = 0x002F, Font = 0x0031, Continue = 0x003C, CodePage = 0x0042,
                  FileSharing = 0x005B, WriteAccess = 0x005C, Obj = 0x005D, ColInfo = 0x007D, ImData = 0x007F,
                  BoundSheet = 0x0085, WriteProt = 0x0086, Gcw = 0x00AB, RString = 0x00D6, Xf = 0x00E0,
                  Label = 0x0204, String = 0x0207, Array = 0x0221, Window2 = 0x023E, Style = 0x0293,
                  FormulaOld = 0x0406, Format = 0x041E, ShrFmla = 0x04BC, Bof = 0x0809;
} // namespace Biff5Id

// Object types of OBJ records.
constexpr int32_t ObjectChart = 5;

// Records whose bodies already have the BIFF8 layout: they go the BIFF8 way unchanged. Sorted.
constexpr uint16_t Biff8LayoutIds[] = {
    0x000A, 0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0019, 0x001D, 0x0022,
    0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x003D, 0x0040, 0x0041, 0x0055, 0x005F, 0x0060,
    0x0061, 0x0063, 0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x008C, 0x008D, 0x0092, 0x0099, 0x00A0,
    0x00A1, 0x00BD, 0x00BE, 0x00D3, 0x00DA, 0x00DD, 0x00E5, 0x01AF, 0x01B7, 0x01BC, 0x0201, 0x0203,
    0x0205, 0x0208, 0x0225, 0x0236, 0x027E, 0x087C, 0x087D, 0x0892, 0x1001};

bool HasBiff8Layout(int32_t id) {
    return std::binary_search(std::begin(Biff8LayoutIds), std::end(Biff8LayoutIds), id);
}

// A defined name takes its fixed fields, its name, its tokens and its four texts, as its counts
// state them (-1 for a body too short to hold the counts).
int32_t Biff5NameLength(std::span<const uint8_t> body) {
    if (body.size() < 14) return -1;
    return 14 + body[3] + BitOps::GetWord(body, 4) + body[10] + body[11] + body[12] + body[13];
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Font character sets

int32_t TFontCodepageCache::GetFontCharset(const TBiff8XFMap& map, const TFontRecordList& fonts,
                                           int32_t fileXF) {
    if (fileXF < 0 || fileXF >= map.Count()) return 0;
    if (FCharsets.size() < static_cast<size_t>(map.Count()))
        FCharsets.resize(static_cast<size_t>(map.Count()), 0);
    int32_t& cached = FCharsets[static_cast<size_t>(fileXF)];
    if (cached != 0) return cached - 1;
    bool isStyle = false;
    const int32_t index = map.GetXFIndex(fileXF, isStyle);
    const TXFRecordList& list = isStyle ? map.StyleXFs() : map.CellXFs();
    int32_t charset = 0;
    if (index >= 0 && index < list.Count() && list[index]) {
        const TFontRecord* font =
            fonts.Count() > 0 ? fonts[fonts.FileIndexToListIndex(list[index]->FontIndex)] : nullptr;
        if (font) charset = font->CharSet;
    }
    cached = charset + 1;
    return charset;
}

// ---------------------------------------------------------------------------------------------

TXls95RecordLoader::TXls95RecordLoader(TOle2File& ole, TWorkbookGlobals& globals, IValueWorkbook* file,
                                       std::unique_ptr<TEncryptionData> encryption,
                                       std::optional<int32_t> codePage, std::u16string fileName,
                                       TVirtualReader* virtualReader)
    : TXlsRecordLoader(ole, globals, file, std::move(encryption), virtualReader, std::move(fileName)),
      FCodePage(codePage ? codePage : std::optional<int32_t>(TCodePages::AnsiCodePage)),
      FCodePageGiven(codePage.has_value()) {
    FMeasuredHere = false;
    // The EXTERNSHEET table is built from the converted formulas after they are read.
    globals.Names.SetExternSheets(nullptr);
}

TXls95RecordLoader::~TXls95RecordLoader() = default;

std::optional<int32_t> TXls95RecordLoader::CodePageOfCharset(int32_t charset,
                                                             std::optional<int32_t> workbookCodePage) {
    switch (charset) {
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 238:
        return 1250;
    default:
        return workbookCodePage;
    }
}

std::optional<int32_t> TXls95RecordLoader::CellCodePage(std::span<const uint8_t> body, int32_t offset) {
    // A stream of BIFF8 strings has no code-page text to decode.
    if (!FCodePage) return std::nullopt;
    if (offset < 0 || body.size() < static_cast<size_t>(offset) + 2 || !XFMap()) return FCodePage;
    const int32_t charset =
        FFontCharsets.GetFontCharset(*XFMap(), Globals().Fonts, BitOps::GetWord(body, offset));
    return CodePageOfCharset(charset, FCodePage);
}

void TXls95RecordLoader::ConvertBiff5FormulaField(std::span<const uint8_t> body, int32_t offset,
                                                  std::vector<uint8_t>& newBody,
                                                  std::optional<int32_t> codePage) {
    if (offset < 0 || body.size() < static_cast<size_t>(offset) + 2) throw ERangeError();
    std::vector<uint8_t> prefix(body.begin(), body.begin() + offset + 2);
    // A formula that cannot be converted goes on as one the decoder cannot read: the record's
    // element is reported where it is read and keeps what it can.
    TryConvertFormulaField(body, BitOps::GetWord(body, offset), offset + 2, std::move(prefix), offset, false, 5,
                           codePage.value_or(TCodePages::AnsiCodePage), codePage.has_value(), nullptr,
                           &FExternSheets, newBody);
}

// ---------------------------------------------------------------------------------------------
// Framing

void TXls95RecordLoader::CopyRawRecord(TMiscRecordList& list, int32_t& depth) {
    // A sheet kind this generation has no loader for keeps only its frame.
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    ReadRecord(nullptr, id, chain);
    if (id == Biff5Id::Eof) {
        --depth;
        list.Add(MakeRecord<TEOFRecord>());
    } else if (id == Biff5Id::Bof) {
        ++depth;
        list.Add(TBOFRecord::ConvertBiff5Bof(FBody));
    }
}

TRecordPtr<TBaseRecord> TXls95RecordLoader::LoadChartRecord(TRCX* rcx) {
    // Charts of this generation are not loaded.
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    ReadRecord(rcx, id, chain);
    Dispatcher().SetLastRecordId(id);
    return nullptr;
}

TRecordPtr<TxBaseRecord> TXls95RecordLoader::ReadRawRecord() {
    XlsMessages::RaiseError(TXlsErr::InternalError);
}

TRecordPtr<TBaseRecord> TXls95RecordLoader::ReadObjOrTxo() {
    XlsMessages::RaiseError(TXlsErr::InternalError);
}

TRecordPtr<TBaseRecord> TXls95RecordLoader::ReadCellRecord(TRCX* rcx) {
    return TBaseRecordLoader::ReadCellRecord(rcx);
}

TRecordPtr<TBOFRecord> TXls95RecordLoader::ReadBof() {
    int32_t id = Stream().HeaderId();
    TRecordPtr<TContinueRecord> chain;
    const int64_t position = Stream().HeaderPosition();
    if (position == 0 && !FMendSought && id == Biff5Id::Bof && !Stream().HeaderMadeUp()) [[unlikely]] {
        uint16_t version = 0, kind = 0;
        Stream().PeekHeader(4, version, kind);
        FindGlobalsMend(version);
    }
    if (position == FMendAt) [[unlikely]]
        ApplyGlobalsMend(position);
    try {
        ReadRecord(nullptr, id, chain);
    } catch (const Exception& e) {
        RaiseForUnreadRecord(e, id, position);
    }
    Dispatcher().SetLastRecordId(id);
    NoteBofRead(id, position);
    // A sheet's BOF whose length took the records after it off their frame.
    if (id == Biff5Id::Bof && FSheetAwaited >= 0) [[unlikely]] {
        const size_t fields = FBody.size() >= 2 && BitOps::GetWord(FBody, 0) == TBOFRecord::Biff8Version ? 16 : 8;
        if (FBody.size() != fields) ReframeOffLength(nullptr, id, position, static_cast<int32_t>(fields), chain);
    }
    // The sheets of a book state BOF versions of either generation: any version counts.
    const uint16_t version = id == Biff5Id::Bof && FBody.size() >= 2 ? BitOps::GetWord(FBody, 0) : 0;
    if (StopsWhereBofBelongs(id, position, version != 0)) return nullptr;
    if (id != Biff5Id::Bof) return nullptr;
    if (FBody.size() >= 4 && BitOps::GetWord(FBody, 0) == TBOFRecord::Biff8Version &&
        BitOps::GetWord(FBody, 2) == TBOFRecord::Globals && !FCodePageGiven)
        FCodePage.reset(); // the strings of this stream are BIFF8 strings
    auto bof = TBOFRecord::ConvertBiff5Bof(FBody);
    SettleSheetBof(*bof, id, position);
    return bof;
}

bool TXls95RecordLoader::RecordAsItsFields(int32_t id, int64_t position, uint16_t length, int32_t generation,
                                           int64_t& budget) {
    if (id == Biff5Id::Bof) return length == (generation == 8 ? 16 : 8);
    // A kind this stream's readers dispatch, at a length its rule allows, whose counts take that
    // length (one no reader dispatches has no rule to judge it by, and counts for nothing).
    const uint8_t groups = RecordGroupBit(TRecordGroup::Biff8) | (generation == 8 ? 0 : RecordGroupBit(TRecordGroup::Biff5));
    if (!RecordLengthFits(id, length, groups)) return false;
    TOle2File& ole = Stream().Ole();
    FWalkBody.resize(length);
    ole.SetPosition(position + 4);
    ole.Read(FWalkBody.data(), length);
    budget -= length / 64;
    if (id == Biff5Id::Name && generation == 5) return length == Biff5NameLength(FWalkBody);
    const TFieldLength fields = RecordFieldLength(id, generation, FWalkBody);
    const int32_t held = length;
    return fields.Bytes < 0 || held == fields.Bytes || (fields.Open && held > fields.Bytes) ||
           (fields.Text && held > fields.Bytes &&
            std::all_of(FWalkBody.begin() + fields.Bytes, FWalkBody.end(), [](uint8_t b) { return b == 0; }));
}

int32_t TXls95RecordLoader::GlobalsRecordsFrom(int64_t position, bool knownFirst, int32_t generation,
                                               std::vector<int32_t>& memo, int64_t& budget,
                                               std::vector<TGlobalsHeader>* walked) {
    TOle2File& ole = Stream().Ole();
    const int64_t size = ole.StreamSize();
    const auto memoEnd = static_cast<int64_t>(memo.size());
    std::vector<int64_t> passed;
    std::vector<int32_t> score;
    int32_t unnamed = 0, sheets = 0, tail = 0;
    bool framed = false;
    uint8_t header[4];
    for (int64_t at = position;;) {
        if (--budget < 0 || at + 4 > size) break;
        // The records from a place already walked: every walk that reaches it goes on as that one.
        if (at < memoEnd && memo[static_cast<size_t>(at)] != 0 && !walked) {
            tail = memo[static_cast<size_t>(at)];
            framed = tail > 0;
            break;
        }
        ole.SetPosition(at);
        ole.Read(header, 4);
        const uint16_t id = LoadUInt16LE(header), length = LoadUInt16LE(header + 2);
        if (length > TBiffRecordHeader::MaxRecordSize || at + 4 + length > size) break;
        const auto count = static_cast<int32_t>(passed.size());
        // Writers leave a few records of kinds without a name; a walk off the frame meets them at
        // nearly every header.
        if (BiffRecordName(id).empty() && ((count == 0 && knownFirst) || ++unnamed > std::max(2, count / 8))) break;
        // Encrypted bodies cannot be judged; a BOF inside the globals is none of theirs.
        if (id == Biff5Id::FilePass || (id == Biff5Id::Bof && at != 0)) break;
        passed.push_back(at);
        score.push_back(RecordAsItsFields(id, at, length, generation, budget) ? 1 : 0);
        if (walked) walked->push_back({at, id, length});
        if (id == Biff5Id::BoundSheet && length >= 4) {
            uint8_t place[4];
            ole.SetPosition(at + 4);
            ole.Read(place, 4);
            const int64_t sheet = LoadUInt32LE(place);
            if (sheet + 4 <= size) {
                ole.SetPosition(sheet);
                ole.Read(header, 2);
                if (LoadUInt16LE(header) == Biff5Id::Bof) ++sheets;
            }
        }
        at += 4 + length;
        if (id == Biff5Id::Eof) {
            if (at + 4 <= size && sheets > 0) {
                ole.SetPosition(at);
                ole.Read(header, 2);
                framed = LoadUInt16LE(header) == Biff5Id::Bof;
            }
            // Globals that name no sheet where a BOF stands are not judged: another start may.
            if (!framed && at + 4 <= size) return 0;
            tail = 1;
            break;
        }
    }
    // Each place's count: the records after it that stand as their fields state, and 1.
    int32_t total = framed ? tail : -1;
    for (size_t k = passed.size(); k-- > 0;) {
        if (framed) total += score[k];
        if (passed[k] < memoEnd) memo[static_cast<size_t>(passed[k])] = total;
    }
    return framed ? total : 0;
}

void TXls95RecordLoader::FindGlobalsMend(uint16_t version) {
    FMendSought = true;
    TOle2File& ole = Stream().Ole();
    const int64_t size = ole.StreamSize();
    const int32_t generation = version == TBOFRecord::Biff8Version ? 8 : 5;
    // Every header a walk reads costs one: a hostile stream is walked that far at most.
    int64_t budget = int64_t{1} << 20;
    std::vector<TGlobalsHeader> chain;
    std::vector<int32_t> memo(static_cast<size_t>(std::clamp<int64_t>(size, 0, int64_t{1} << 21)), 0);
    const int32_t stated = GlobalsRecordsFrom(0, true, generation, memo, budget, &chain);
    if (stated > 0 || chain.empty()) {
        Stream().SeekTo(0);
        return;
    }
    // The records before each one of the walk as stated that stand as their fields state.
    std::vector<int32_t> before(chain.size() + 1, 0);
    for (size_t i = 0; i < chain.size(); ++i)
        before[i + 1] = before[i] + (RecordAsItsFields(chain[i].Id, chain[i].Position, chain[i].Size, generation, budget)
                                         ? 1 : 0);
    // An encrypted stream is refused as it stands: its FILEPASS comes after records that all stand
    // as their fields state. One met after a record that does not is a walk off the frame.
    uint16_t after = 0, afterSize = 0;
    const bool encrypted = Stream().PeekHeader(chain.back().Position + 4 + chain.back().Size, after, afterSize) &&
                           after == Biff5Id::FilePass && before[chain.size()] == static_cast<int32_t>(chain.size());
    Stream().SeekTo(0);
    if (encrypted) return;
    // A record read at its fields' length where they state another is the surest mend; of the
    // mends of a kind, the one after which the most records stand as their fields state (a walk
    // off the frame that finds it again skips records); then one whose new length its kind's rule
    // allows (a header read off the frame seldom has such); then the one that takes in the fewest
    // of the records read as stated whose ids lie among the kinds' (a record of no name that
    // writers leave, one byte off, is the damaged one rather than the named record before it grown
    // over it, while headers read off the frame have ids past every kind); then that of a named
    // record, then of the latest one, then the shortest.
    int64_t found = -1;
    size_t damaged = 0;
    int64_t best = 0, bestTaken = 0;
    bool bestByFields = false, bestAgrees = false;
    const int32_t lastKind = RecordLengthRules().empty() ? 0 : RecordLengthRules().back().Id;
    const uint8_t groups = RecordGroupBit(TRecordGroup::Biff8) | (generation == 8 ? 0 : RecordGroupBit(TRecordGroup::Biff5));
    const auto agreesWithKind = [&](uint16_t id, int64_t length) {
        return (!FindRecordLengthRule(id, TRecordGroup::Biff8) &&
                (generation == 8 || !FindRecordLengthRule(id, TRecordGroup::Biff5))) ||
               RecordLengthFits(id, static_cast<int32_t>(length), groups);
    };
    const auto takenIn = [&](size_t index, int64_t at) {
        int64_t taken = 0;
        for (size_t k = index + 1; k < chain.size() && chain[k].Position < at; ++k)
            if (chain[k].Id <= lastKind) ++taken;
        return taken;
    };
    const auto consider = [&](size_t index, int64_t at, int32_t after, bool byFields) {
        const int64_t length = at - chain[index].Position - 4;
        if (after <= 0 || length < 0 || length > TBiffRecordHeader::MaxRecordSize || length == chain[index].Size) return;
        const bool fits = RecordAsItsFields(chain[index].Id, chain[index].Position, static_cast<uint16_t>(length),
                                            generation, budget);
        const int64_t records = before[index] + (fits ? 1 : 0) + after;
        const int64_t taken = takenIn(index, at);
        const bool agrees = agreesWithKind(chain[index].Id, length);
        if (found >= 0) {
            if (bestByFields != byFields) {
                if (bestByFields) return;
            } else if (records != best) {
                if (records < best) return;
            } else if (agrees != bestAgrees) {
                if (!agrees) return;
            } else if (taken != bestTaken) {
                if (taken > bestTaken) return;
            } else {
                const bool named = !BiffRecordName(chain[index].Id).empty(),
                           bestNamed = !BiffRecordName(chain[damaged].Id).empty();
                if (named != bestNamed ? !named : index != damaged ? index < damaged : at >= found) return;
            }
        }
        best = records;
        bestTaken = taken;
        bestAgrees = agrees;
        bestByFields = byFields;
        found = at;
        damaged = index;
    };
    // A record whose fields take another length than its header states.
    std::vector<uint8_t> body;
    for (size_t i = 0; i < chain.size(); ++i) {
        const TGlobalsHeader& h = chain[i];
        int32_t fields = -1;
        if (h.Id == Biff5Id::Bof) {
            fields = generation == 8 ? 16 : 8;
        } else if (i + 1 == chain.size() || !IsContinueId(chain[i + 1].Id)) {
            body.resize(h.Size);
            ole.SetPosition(h.Position + 4);
            ole.Read(body.data(), h.Size);
            fields = h.Id == Biff5Id::Name && generation == 5 ? Biff5NameLength(body)
                                                              : MeasureFields(h.Id, generation, body, false).Fields;
        }
        if (fields >= 0 && fields != h.Size && fields <= TBiffRecordHeader::MaxRecordSize)
            consider(i, h.Position + 4 + fields,
                     GlobalsRecordsFrom(h.Position + 4 + fields, false, generation, memo, budget, nullptr), true);
    }
    // Any place where the records keep it: the record read before it states the length that lost
    // the frame (a record of no kind there is one read off it: the named one before it, whose
    // records may begin with such).
    const int64_t end = std::min<int64_t>(size - 4, chain.back().Position + 4 + TBiffRecordHeader::MaxRecordSize);
    size_t next = 0;
    for (int64_t q = 4; q <= end && budget > 0; ++q) {
        while (next < chain.size() && chain[next].Position < q) ++next;
        if (next < chain.size() && chain[next].Position == q) continue;
        const int32_t after = GlobalsRecordsFrom(q, true, generation, memo, budget, nullptr);
        if (after <= 0) continue;
        size_t index = next - 1;
        while (index > 0 && chain[index].Position + 4 > q) --index;
        // Any of the few records before it may be the one: each is judged by what it keeps.
        for (size_t j = index, back = 0; back < 8 && q - chain[j].Position - 4 <= TBiffRecordHeader::MaxRecordSize;
             ++back, --j) {
            consider(j, q, after, false);
            if (j == 0) break;
        }
        while (index > 0 && BiffRecordName(chain[index].Id).empty()) --index;
        for (int64_t earlier = chain[index].Position + 4; earlier < q; ++earlier)
            consider(index, earlier, GlobalsRecordsFrom(earlier, false, generation, memo, budget, nullptr), false);
    }
    Stream().SeekTo(0);
    if (found < 0) return;
    FMendAt = chain[damaged].Position;
    FMendLength = static_cast<int32_t>(found - FMendAt - 4);
}

void TXls95RecordLoader::ApplyGlobalsMend(int64_t position) {
    const TMessageArg args[] = {TMessageArg(int32_t{Stream().HeaderSize()}), TMessageArg(FMendLength),
                                TMessageArg(position + 4 + FMendLength)};
    ReportRecord(Stream().HeaderId(), position,
                 StringFormatInvariant(u" states {0} bytes, and the records of the workbook globals after it lose "
                                       u"their frame, while those after {1} bytes keep it to the globals' end: it is "
                                       u"read as {1} bytes, and the records after it from stream position {2}",
                                       args, 2));
    Stream().SetHeaderSize(static_cast<uint16_t>(FMendLength));
    FMendAt = -1;
}

void TXls95RecordLoader::SkipSubstream(int32_t depth) {
    // The made-up EOF at the end of the stream closes whatever is still open.
    while (depth > 0) {
        const uint16_t id = Stream().HeaderId();
        if (id == Biff5Id::Bof)
            ++depth;
        else if (id == Biff5Id::Eof)
            --depth;
        Stream().SkipRecord();
        Stream().ReadHeader();
    }
}

void TXls95RecordLoader::FinishGlobals(TWorkbookGlobals& globals) { AddNewExternSheets(globals); }

void TXls95RecordLoader::AddNewExternSheets(TWorkbookGlobals& globals) {
    const int32_t sheetCount = globals.SheetCount();
    for (; FExternSheetsAdded < FExternSheets.Count(); ++FExternSheetsAdded) {
        const auto& entry = FExternSheets.Items(FExternSheetsAdded);
        const int32_t at = entry.AddToReferences(sheetCount, globals.References);
        // The converted tokens already carry that index.
        if (at != FExternSheetsAdded) XlsMessages::RaiseError(TXlsErr::InternalError);
    }
}

// ---------------------------------------------------------------------------------------------
// The record switch

void TXls95RecordLoader::DispatchConverted(TRCX* rcx, bool isGlobals, int32_t id,
                                           std::vector<uint8_t>& newBody) {
    FBody = newBody;
    Dispatch(rcx, isGlobals, id, nullptr);
}

void TXls95RecordLoader::LoadRecord(TRCX* rcx, bool isGlobals) {
    const int32_t id = Stream().HeaderId();
    const int64_t position = Stream().HeaderPosition();
    FRecordPosition = position;
    NoteRecordBeingRead(id, position);
    NoteHeldRecord(id, position);
    if (position == FMendAt) [[unlikely]]
        ApplyGlobalsMend(position);
    const int64_t before = RecordsRead();
    const TSheet* const section = Dispatcher().CurrentSheet();
    const int32_t sectionsFailed = Dispatcher().SectionsLeftByFailure();
    try {
        // A record that runs past where the sheet's successor begins is none of the sheet's.
        if (FSectionEnd >= 0 && position + 4 + Stream().HeaderSize() > FSectionEnd && InSheetFrame(isGlobals, section))
            [[unlikely]] {
            EndSheetAtLostFrame(rcx, id, position, WhyFrameLost(nullptr, false));
            return;
        }
        LoadOneRecord(rcx, isGlobals);
    } catch (const Exception& e) {
        // A record whose failure would refuse the workbook costs its sheet from there on: the
        // records lost their frame before it.
        const bool unread = RecordsRead() == before;
        if (CostsTheSheet(e, id, unread, isGlobals, section)) {
            EndSheetAtLostFrame(rcx, id, position, WhyFrameLost(&e, unread));
            return;
        }
        // A record that cannot be read costs that record (a failed read of the stream ends the load).
        if (unread) RaiseInGlobals(e, id, position);
        LeaveOutFailedRecord(e, id, position, Dispatcher().SectionsLeftByFailure() != sectionsFailed);
        Dispatcher().SetLastRecordId(id);
    }
    // The sheets a formula of a sheet names are known from its record on, so that its text reads
    // the same while the sheet loads (in virtual mode, where the cell is handed over then) as
    // after; the sheet directory, which they are counted in, is whole once the globals are read.
    if (!isGlobals && FExternSheetsAdded < FExternSheets.Count()) [[unlikely]]
        AddNewExternSheets(Globals());
}

void TXls95RecordLoader::LoadOneRecord(TRCX* rcx, bool isGlobals) {
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    ReadRecord(rcx, id, chain);
    if (SkipsStringOfLeftOutFormula(id)) {
        Dispatcher().SetLastRecordId(id);
        return;
    }
    const int64_t position = FRecordPosition;
    TFieldCheck fields = MeasureFields(id, FCodePage ? 5 : 8, FBody, chain != nullptr);
    if (fields.Fields >= 0) [[unlikely]]
        ReframeToFields(position, fields, id, FCodePage ? 5 : 8);
    if (!fields.Reframed && (fields.Fields >= 0 ? ReframeOffLength(rcx, id, position, fields.Fields, chain)
                                                : ReframeAtOddHeader(rcx, id, position, chain))) [[unlikely]]
        fields = MeasureFields(id, FCodePage ? 5 : 8, FBody, chain != nullptr);
    CompleteFixedFields(id, FCodePage ? 5 : 8);
    const bool inGlobals = isGlobals || !Dispatcher().CurrentSheet();
    if (id == Biff5Id::Eof && !inGlobals) {
        int64_t firstAt = -1;
        const std::u16string told = FPictures.EndSheetTelling(Dispatcher().CurrentSheet(), Globals(), u"object records",
                                                              firstAt);
        if (!told.empty()) ReportRecord(Biff5Id::Obj, firstAt, told);
    }
    switch (id) {
    case Biff5Id::Formula:
    case Biff5Id::FormulaOld:
        FillRcxCell(rcx);
        ConvertBiff5FormulaField(FBody, 20, FNewBody, CellCodePage(FBody, 4));
        DispatchConverted(rcx, isGlobals, id, FNewBody);
        break;
    case Biff5Id::ArrayOld:
    case Biff5Id::Array:
        // Cut short before its token length: nothing to convert, and the loader of the newer
        // records, whose fields before it are the same, costs it its formula alone.
        if (FBody.size() < 14) FNewBody.assign(FBody.begin(), FBody.end());
        else ConvertBiff5FormulaField(FBody, 12, FNewBody, FCodePage);
        DispatchConverted(rcx, isGlobals, id, FNewBody);
        break;
    case Biff5Id::ShrFmla:
        if (FBody.size() < 10) FNewBody.assign(FBody.begin(), FBody.end());
        else ConvertBiff5FormulaField(FBody, 8, FNewBody, FCodePage);
        DispatchConverted(rcx, isGlobals, id, FNewBody);
        break;
    case Biff5Id::String:
        ConvertBiff5StringField(true, FBody, 0, FNewBody, FCodePage);
        DispatchConverted(rcx, isGlobals, id, FNewBody);
        break;
    case Biff5Id::Label:
        LoadCellText(rcx, isGlobals, id);
        break;
    case Biff5Id::RString:
        LoadRichString(rcx, isGlobals);
        break;
    case Biff5Id::Note:
        LoadNote();
        break;
    case Biff5Id::Name:
        if (inGlobals) LoadName();
        break;
    case Biff5Id::BoundSheet:
        if (inGlobals) LoadBoundSheet();
        break;
    case Biff5Id::Font:
        if (inGlobals) Dispatcher().AddFont(TFontRecord::CreateFromBiff(FBody, FCodePage));
        break;
    case Biff5Id::Xf:
        if (inGlobals) {
            TWorkbookGlobals& g = Globals();
            Dispatcher().AddXF(FBody, FCodePage
                                          ? TXFRecord::CreateFromBiff5(FBody, XFMap(), g.Fills, g.Borders)
                                          : TXFRecord::CreateFromBiff8(FBody, XFMap(), g.Fills, g.Borders));
        }
        break;
    case Biff5Id::Style:
        if (inGlobals) Dispatcher().AddStyle(TStyleRecord::CreateFromBiff(FBody, FCodePage, XFMap()));
        break;
    case Biff5Id::Format:
        if (inGlobals) LoadFormat();
        break;
    case Biff5Id::Header:
    case Biff5Id::Footer:
        ConvertBiff5StringField(false, FBody, 0, FNewBody, FCodePage);
        DispatchConverted(rcx, isGlobals, id, FNewBody);
        break;
    case Biff5Id::FileSharing:
        ConvertBiff5StringField(false, FBody, 4, FNewBody, FCodePage);
        DispatchConverted(rcx, isGlobals, id, FNewBody);
        break;
    case Biff5Id::WriteAccess:
        LoadWriteAccess(rcx, isGlobals, id);
        break;
    case Biff5Id::ColInfo:
        FNewBody = TBiff2To4Records::ConvertColInfo(FBody);
        DispatchConverted(rcx, isGlobals, id, FNewBody);
        break;
    case Biff5Id::VPageBreaks:
    case Biff5Id::HPageBreaks:
        FNewBody = TBiff2To4Records::ConvertPageBreaks(FBody);
        DispatchConverted(rcx, isGlobals, id, FNewBody);
        break;
    case Biff5Id::Window2:
        LoadWindow2();
        break;
    case Biff5Id::CodePage:
        // A stream of BIFF8 strings stays one.
        if (!FCodePageGiven && FCodePage && FBody.size() >= 2)
            FCodePage = TBiff2To4Records::CodePageOfRecord(BitOps::GetWord(FBody, 0));
        break;
    case Biff5Id::Obj:
        FPictures.TakeObject(position, FBody, Globals(), NextRecordId() == Biff5Id::ImData);
        LoadObject();
        break;
    case Biff5Id::ImData:
        FPictures.TakePicture(FBody, chain.get());
        break;
    case Biff5Id::Gcw:
        ApplyStandardWidths();
        break;
    case Biff5Id::WriteProt:
        Dispatcher().SetWriteProt(FBody);
        break;
    case Biff5Id::FilePass:
        XlsMessages::RaiseError(TXlsErr::UnsupportedEncryption);
    case Biff5Id::Continue:
        XlsMessages::RaiseError(TXlsErr::InvalidFile);
    case Biff5Id::Bof:
        // A substream no object announced (a chart without its OBJ): passed over with its
        // nested substreams, so that its EOF does not end the section around it.
        SkipSubstream(1);
        break;
    case Biff5Id::ExternSheet: // the sheets come from the converted formulas
        break;
    default:
        if (HasBiff8Layout(id)) Dispatch(rcx, isGlobals, id, std::move(chain));
        // Every other record of this generation has no place in the model.
        break;
    }
    if (!ReadOnAtSwallowedBoundSheet(id, position, fields)) ReportFieldLength(id, position, fields);
    Dispatcher().SetLastRecordId(id);
}

const TEncoding& TXls95RecordLoader::EncodingOf(int32_t codePage) {
    if (!FEncoding || FEncoding->CodePage() != codePage) FEncoding = TEncoding::Create(codePage);
    return *FEncoding;
}

size_t TXls95RecordLoader::RewriteCellText(int32_t codePage, size_t extra) {
    if (FBody.size() < 8) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    const size_t count = std::min<size_t>(BitOps::GetWord(FBody, 6), FBody.size() - 8);
    const TExcelString text = TExcelString::FromText(
        2, EncodingOf(codePage).GetString(std::span<const uint8_t>(FBody).subspan(8, count)), false);
    const size_t end = 6 + static_cast<size_t>(text.TotalSize());
    FNewBody.assign(end + extra, 0);
    std::copy(FBody.begin(), FBody.begin() + 6, FNewBody.begin());
    text.CopyToBytes(FNewBody, 6);
    return end;
}

void TXls95RecordLoader::LoadCellText(TRCX* rcx, bool isGlobals, int32_t id) {
    FillRcxCell(rcx);
    const std::optional<int32_t> codePage = CellCodePage(FBody, 4);
    if (codePage)
        RewriteCellText(*codePage, 0);
    else
        ConvertBiff5StringField(true, FBody, 6, FNewBody, std::nullopt);
    DispatchConverted(rcx, isGlobals, id, FNewBody);
}

void TXls95RecordLoader::LoadRichString(TRCX* rcx, bool isGlobals) {
    FillRcxCell(rcx);
    const std::optional<int32_t> codePage = CellCodePage(FBody, 4);
    if (!codePage) {
        Dispatch(rcx, isGlobals, Biff5Id::RString, nullptr);
        return;
    }
    if (FBody.size() < 8) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    // The run count is the byte behind the characters; each run widens from two bytes (character
    // and font) to two words. Runs the body does not hold are left out.
    const size_t runsAt = 8 + static_cast<size_t>(BitOps::GetWord(FBody, 6));
    int32_t runs = runsAt < FBody.size() ? FBody[runsAt] : 0;
    runs = std::min<int32_t>(runs,
                             static_cast<int32_t>((FBody.size() - std::min(FBody.size(), runsAt + 1)) / 2));
    size_t p = RewriteCellText(*codePage, 2 + 4 * static_cast<size_t>(runs));
    BitOps::SetWord(FNewBody, static_cast<int64_t>(p), static_cast<uint16_t>(runs));
    p += 2;
    for (int32_t i = 0; i < runs; ++i) {
        FNewBody[p] = FBody[runsAt + 1 + 2 * static_cast<size_t>(i)];
        FNewBody[p + 2] = FBody[runsAt + 2 + 2 * static_cast<size_t>(i)];
        p += 4;
    }
    DispatchConverted(rcx, isGlobals, Biff5Id::RString, FNewBody);
}

void TXls95RecordLoader::LoadNote() {
    TSheet* sheet = Dispatcher().CurrentSheet();
    if (GetSheetIndex() < 0 || !sheet || FBody.size() < 6) return;
    // The characters its length states, as far as the record holds them: bytes after them are no
    // text of the note.
    const size_t stated = BitOps::GetWord(FBody, 4);
    const std::u16string text = TCodePages::Decode(FCodePage.value_or(TCodePages::AnsiCodePage),
                                                   FBody.subspan(6, std::min(stated, FBody.size() - 6)));
    // A note longer than one record goes on in records whose row is 0xFFFF: they carry more text
    // of the note before them, not notes of their own.
    FNotes.Add(*sheet, BitOps::GetWord(FBody, 0), BitOps::GetWord(FBody, 2), text);
}

void TXls95RecordLoader::FinishLoad() { FNotes.MakeComments(Globals()); }

void TXls95RecordLoader::LoadName() {
    const std::span<const uint8_t> body(FBody);
    // The fixed fields and the name's 8-bit characters: a record cut short before their end keeps
    // its place with what it holds.
    if (body.size() < 14 || body.size() < size_t(14) + body[3]) {
        const size_t held = body.size() > 14 ? std::min<size_t>(body.size() - 14, body[3]) : 0;
        AddCutShortName(Biff5Id::Name, body,
                        held ? ReadBiff5Chars(false, body, 14, FCodePage, static_cast<int32_t>(held)) : u"");
        return;
    }
    const int32_t options = BitOps::GetWord(body, 0);
    std::u16string shortcut;
    if (body[2] != 0) shortcut.assign(1, static_cast<char16_t>(body[2]));
    const int32_t nameLength = body[3];
    const int32_t tokenSize = BitOps::GetWord(body, 4);
    const int32_t sheet = BitOps::GetWord(body, 8);
    std::u16string name = ReadBiff5Chars(false, body, 14, FCodePage, nameLength);
    const int32_t tokenOffset = 14 + nameLength;
    std::unique_ptr<TParsedTokenList> tokens;
    if (tokenSize > 0 && static_cast<size_t>(tokenOffset) + static_cast<size_t>(tokenSize) <= body.size()) {
        const std::optional<std::u16string> unreadable = UnreadableFormula([&] {
            ConvertFormulaField(body, tokenSize, tokenOffset, std::vector<uint8_t>(2, 0), 0, false, 5,
                                FCodePage.value_or(TCodePages::AnsiCodePage), FCodePage.has_value(), nullptr,
                                &FExternSheets, FNewBody);
            bool aggregate = false, subtotal = false;
            tokens = ConvertBiff8ToInternal(Names(), -1, -1, aggregate, subtotal, *FunctionCache(), true,
                                            BitOps::GetWord(FNewBody, 0), 2, FNewBody, TFormulaHome::Name);
        });
        if (unreadable) ReportUnreadableName(Globals().References.Recovery, name, sheet - 1, *unreadable);
    } else if (tokenSize > 0) {
        ReportUnreadableName(Globals().References.Recovery, name, sheet - 1, std::u16string(FormulaPastItsRecord));
    }
    if (!tokens) tokens = std::make_unique<TParsedTokenList>();
    // Menu, description, help and status-bar texts follow the tokens.
    std::u16string texts[4];
    int64_t p = static_cast<int64_t>(tokenOffset) + tokenSize;
    for (int i = 0; i < 4; ++i) {
        const int32_t length = body[static_cast<size_t>(10 + i)];
        if (length > 0 && p < static_cast<int64_t>(body.size()))
            texts[i] = ReadBiff5Chars(false, body, p, FCodePage, length);
        p += length;
    }
    Globals().Names.Add(TNameRecord::CreateFromValues(
        Biff5Id::Name, u"", std::move(texts[3]), std::move(texts[2]), std::move(texts[1]), std::move(texts[0]),
        sheet - 1, std::move(shortcut), std::move(name), options, std::move(tokens)));
    CheckBuiltInNameCode(*Globals().Names[Globals().Names.Count() - 1]);
}

void TXls95RecordLoader::LoadBoundSheet() {
    if (FBody.size() < 6) throw ERangeError();
    const int64_t position = static_cast<int64_t>(BitOps::GetCardinal(FBody, 0));
    // A name cut short by the record's end keeps the characters there are (none: the sheet gets
    // a name of its own when the workbook is complete).
    std::u16string name;
    if (FBody.size() < 7) ReportShortRecord(Biff5Id::BoundSheet, FRecordPosition, FBody.size(), 7);
    if (FBody.size() > 6)
        name = FCodePage ? ReadBiff5Chars(false, FBody, 7, FCodePage,
                                          std::min<int32_t>(FBody[6], static_cast<int32_t>(FBody.size()) - 7))
                         : ReadBiff5String(false, FBody, 6, FCodePage);
    Dispatcher().AddBoundSheet(
        TBoundSheetRecord::CreateWithPosition(BitOps::GetWord(FBody, 4), std::move(name), position));
}

void TXls95RecordLoader::LoadFormat() {
    if (!FCodePage) {
        Dispatcher().AddFormat(TFormatRecord::CreateFromBiff(FBody));
        return;
    }
    if (FBody.size() < 3) throw ERangeError();
    std::u16string text = ReadBiff5String(false, FBody, 2, FCodePage);
    // A byte count cannot exceed the longest format text, so nothing here needs tolerance.
    Dispatcher().AddFormat(
        TFormatRecord::CreateFromText(std::move(text), FileName(), true, BitOps::GetWord(FBody, 0)));
}

void TXls95RecordLoader::LoadWriteAccess(TRCX* rcx, bool isGlobals, int32_t id) {
    auto record = MakeRecord<TWriteAccessRecord>(id, std::vector<uint8_t>(112, 0x20));
    if (!FBody.empty()) record->SetUserName(ReadBiff5String(false, FBody, 0, FCodePage));
    (void)rcx;
    if (isGlobals || !Dispatcher().CurrentSheet())
        Dispatcher().AddGlobalsOther(std::move(record));
    else
        Globals().MiscLast.Add(std::move(record));
}

void TXls95RecordLoader::LoadWindow2() {
    TSheet* sheet = Dispatcher().CurrentSheet();
    if (!sheet) return;
    if (!sheet->Window) sheet->Window = std::make_unique<TWindow>();
    sheet->Window->Window2 = TBiff2To4Records::ConvertWindow2(Biff5Id::Window2, FBody);
    CheckWindowTopLeft(sheet->Window->Window2->FirstRow, sheet->Window->Window2->FirstCol, 5);
}

void TXls95RecordLoader::LoadObject() {
    // An embedded chart's substream follows its OBJ; charts of this generation are not loaded.
    if (FBody.size() < 6 || BitOps::GetWord(FBody, 4) != ObjectChart) return;
    if (NextRecordId() != Biff5Id::Bof) XlsMessages::RaiseError(TXlsErr::InvalidFile);
    // Passed over to where its frame ends, so that a damaged length inside it costs no record of
    // the sheet.
    if (const int64_t passed = PassedChartEnd(Stream().HeaderPosition()); passed >= 0) {
        Stream().SeekTo(passed);
        return;
    }
    const int64_t bofAt = Stream().HeaderPosition();
    Stream().SkipRecord();
    Stream().ReadHeader();
    // Where the chart's own frame leads nowhere, passed over to the EOF where the sheet's records
    // keep their frame (records of this generation's sheets may be of kinds of no name): a damaged
    // chart costs the chart alone.
    const int64_t from = Stream().HeaderMadeUp() ? Stream().Ole().StreamSize() : Stream().HeaderPosition();
    const int64_t end = Stream().HeaderMadeUp() ? -1 : OlderChartEnd(from);
    if (end < 0) {
        SkipSubstream(1);
        return;
    }
    int64_t led = from;
    for (int32_t depth = 1; depth > 0 && led >= 0;) {
        uint16_t id = 0, size = 0;
        if (!Stream().PeekHeader(led, id, size) || size > TBiffRecordHeader::MaxRecordSize) {
            led = -1;
            break;
        }
        led += 4 + size;
        if (id == Biff5Id::Bof) ++depth;
        else if (id == Biff5Id::Eof) --depth;
    }
    Stream().SeekTo(end);
    if (led != end) {
        const TMessageArg args[] = {TMessageArg(end)};
        ReportRecord(Biff5Id::Bof, bofAt,
                     StringFormatInvariant(u" begins a chart (which this generation's charts are not read from) "
                                           u"whose records lose their frame: the chart ends at the EOF before stream "
                                           u"position {0}, where the sheet's records keep theirs, and the sheet reads "
                                           u"on from there",
                                           args, 0));
    }
}

int64_t TXls95RecordLoader::OlderChartEnd(int64_t from) {
    // After the first EOF header whose following records keep the sheet's frame to its end (the
    // records of this generation's sheets may begin with kinds of no name).
    TOle2File& ole = Stream().Ole();
    const int64_t limit = FSectionEnd >= 0 ? std::min(FSectionEnd, ole.StreamSize()) : ole.StreamSize();
    const int64_t back = ole.GetPosition();
    int64_t found = -1;
    uint16_t id = 0, size = 0;
    // A hostile stream full of EOF headers costs a walk each: a few dozen at most.
    for (int64_t at = from, tries = 0; at + 8 <= limit && tries < 64 && found < 0; ++at) {
        if (!Stream().PeekHeader(at, id, size) || id != Biff5Id::Eof || size != 0) continue;
        ++tries;
        if (FrameHoldsFrom(at + 4, TFrameWalk::AnyFirst)) found = at + 4;
    }
    ole.SetPosition(back);
    return found;
}

void TXls95RecordLoader::ApplyStandardWidths() {
    TSheet* sheet = Dispatcher().CurrentSheet();
    if (!sheet || !sheet->ColumnInfo) return;
    // A 256-bit map from offset 2: a set bit means the column has the standard width.
    const std::span<const uint8_t> map =
        FBody.size() > 2 ? std::span<const uint8_t>(FBody).subspan(2) : std::span<const uint8_t>();
    TColInfoList& columns = *sheet->ColumnInfo;
    for (int32_t i = 0; i < columns.Count(); ++i) {
        TColInfo* block = columns.ItemAt(i);
        const int32_t c = block->First;
        if (c < 0 || c > 255 || static_cast<size_t>(c / 8) >= map.size()) continue;
        if (map[static_cast<size_t>(c / 8)] & (1 << (c % 8))) block->Options &= ~TColInfo::OptionCustomWidth;
    }
}

} // namespace tabulo
