/*
 * Loads BIFF2 to BIFF4 streams by rewriting their old record bodies into the newer layouts that
 * the shared record classes and the dispatcher take. LoadRecord drives it: one body is read, its
 * length is checked and perhaps corrected, and Dispatch converts it by its id. Some state lives
 * from record to record, such as the FONT awaiting its colour, the last IXFE value and the
 * external sheets that formulas have named. IsBiff2To4Stream marks the next record as the BOF, so
 * it comes before any read, while FinishLoad and FinishGlobals complete notes, XFs and references
 * after the records.
 */
#include "Source/XlsAdapter/Biff/Biff2To4RecordLoader.h"

#include <algorithm>

#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Biff/Biff2To4Records.h"
#include "Source/XlsAdapter/Biff/Biff5Formulas.h"
#include "Source/XlsAdapter/Biff/Biff5NoteRecord.h"
#include "Source/XlsAdapter/Biff/SheetViewRecords.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/BofRecord.h"
#include "Source/XlsAdapter/Biff/WorkbookOptionRecords.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"

namespace tabulo {

namespace {

namespace Biff2Id {
using namespace Biff2To4Ids;
// Bof is the id of the newer form: ReadRecord gives it to the first record whatever id the stream
// stores, so the rest of the loader tests for one value.
constexpr int32_t Eof = 0x000A, Protect = 0x0012, Password = 0x0013, Header = 0x0014,
                  Footer = 0x0015, ExternSheet = 0x0017, WindowProtect = 0x0019, VPageBreaks = 0x001A,
                  HPageBreaks = 0x001B, Note = 0x001C, Selection = 0x001D, DateMode = 0x0022,
                  LeftMargin = 0x0026, RightMargin = 0x0027, TopMargin = 0x0028, BottomMargin = 0x0029,
                  PrintHeaders = 0x002A, PrintGridLines = 0x002B, FilePass = 0x002F, Continue = 0x003C,
                  Window1 = 0x003D, Pane = 0x0041, CodePage = 0x0042, DefColWidth = 0x0055,
                  ObjProtect = 0x0063, Obj = 0x005D, ImData = 0x007F, ColInfo = 0x007D, Guts = 0x0080,
                  WsBool = 0x0081, GridSet = 0x0082, HCenter = 0x0083, VCenter = 0x0084, WriteProt = 0x0086,
                  Country = 0x008C, FileSharing = 0x005B, WriteAccess = 0x005C, Palette = 0x0092, StandardWidth = 0x0099, Scl = 0x00A0,
                  Setup = 0x00A1, Gcw = 0x00AB, ScenProtect = 0x00DD, Prot4Rev = 0x01AF, UsesElfs = 0x0160,
                  Prot4RevPass = 0x01BC, Blank = 0x0201, Number = 0x0203, Label = 0x0204, BoolErr = 0x0205,
                  String = 0x0207, Row = 0x0208, DefaultRowHeight = 0x0225, Table = 0x0236, Rk = 0x027E,
                  Style = 0x0293, Window2 = 0x023E, Bof = 0x0809, FontColorFollower = 0x0032;
} // namespace Biff2Id

// Only a word of exactly 1 counts as on; a body shorter than two bytes is off.
bool IsBooleanBody(std::span<const uint8_t> body) { return body.size() >= 2 && body[0] == 1 && body[1] == 0; }


// The default formats of a COLUMNDEFAULT record on the columns it names; columns it leaves at 0
// keep theirs.
void SetColumnDefaults(TColInfoList& columns, int32_t first, const std::vector<int32_t>& xfs) {
    for (size_t i = 0; i < xfs.size(); ++i) {
        const int32_t column = first + static_cast<int32_t>(i);
        // Columns at or beyond the limit are passed over, so a run that reaches past the last
        // column keeps its valid part.
        if (xfs[i] != 0 && column < TColInfoList::Limit) columns.SetColFormat(column, column, xfs[i]);
    }
}

// A BIFF2 COLWIDTH sets widths only: the formats a COLUMNDEFAULT gave the columns before it stay.
void AddColWidth2(TColInfoList& columns, std::span<const uint8_t> body, const ICellXFMap* xfMap) {
    const std::vector<uint8_t> info = TBiff2To4Records::ConvertColWidth(body);
    const int32_t first = body[0], last = body[1];
    std::vector<int32_t> xfs;
    // The formats are read before the width record is added, because that record is applied with a
    // format of its own. They are put back column by column afterwards, and columns without one
    // are left alone.
    for (int32_t c = first; c <= last; ++c) xfs.push_back(columns.GetColXF(c));
    columns.AddColInfoRecord(info, xfMap);
    for (size_t i = 0; i < xfs.size(); ++i)
        if (xfs[i] > 0) columns.SetColFormat(first + static_cast<int32_t>(i), first + static_cast<int32_t>(i), xfs[i]);
}

} // namespace

TXls2_4RecordLoader::TXls2_4RecordLoader(TStream& input, TWorkbookGlobals& globals, IValueWorkbook* file,
                                         std::unique_ptr<TEncryptionData> encryption, TVirtualReader* virtualReader,
                                         std::u16string fileName)
    : TBinRecordLoader(globals, globals.SST, file, std::move(encryption), &globals.Names, &globals.FunctionCache,
                       &globals.Formats, virtualReader),
      FInput(input), FFileName(std::move(fileName)), FStream(input) {}

TXls2_4RecordLoader::~TXls2_4RecordLoader() = default;

bool TXls2_4RecordLoader::IsBiff2To4Stream() {
    // The answer is also remembered: it makes ReadRecord treat the first record as a BOF.
    FFirstPending = FStream.Check();
    return FFirstPending;
}

void TXls2_4RecordLoader::SetEncoding(std::optional<int32_t> codePage) {
    // A code page given by the caller outranks the CODEPAGE record, which Dispatch then ignores.
    // Without one, text is read as 1252 until such a record arrives.
    FEncodingGiven = codePage.has_value();
    FCodePage = codePage.value_or(1252);
}

// ---------------------------------------------------------------------------------------------
// Framing

void TXls2_4RecordLoader::ReadHeader() { FStream.ReadHeader(); }

void TXls2_4RecordLoader::ReadRecord(TRCX* rcx, int32_t& id, TRecordPtr<TContinueRecord>& chain) {
    // Fills FBody, which the conversions in Dispatch read, and collects the CONTINUE records of
    // this record in chain.
    FStream.ReadRecord(rcx, id, FBody, chain);
    if (FFirstPending) {
        FFirstPending = false;
        id = Biff2Id::Bof;
    }
    // FONTCOLOR colours only the FONT right before it.
    if (id != Biff2Id::FontColor2 && id != Biff2Id::FontColorFollower && id != Biff2Id::Font2) FLastFont = nullptr;
}

TRecordPtr<TBaseRecord> TXls2_4RecordLoader::LoadChartRecord(TRCX* rcx) {
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    // The record is read only to move the stream past it. Null tells the caller that there is
    // nothing to keep, while the dispatcher still learns the id.
    ReadRecord(rcx, id, chain);
    // Nothing of it is kept, cut or whole.
    int32_t announced = 0, held = 0;
    FStream.TakeCutByEnd(announced, held);
    Dispatcher().SetLastRecordId(id);
    return nullptr;
}

TRecordPtr<TxBaseRecord> TXls2_4RecordLoader::ReadRawRecord() {
    // This loader keeps raw records through KeepRaw, so a call here is a mistake in the calling
    // code.
    XlsMessages::RaiseError(TXlsErr::InternalError);
}

TRecordPtr<TBaseRecord> TXls2_4RecordLoader::ReadObjOrTxo() {
    // OBJ records are handled in Dispatch, which passes them to FPictures; this entry must not be
    // reached.
    XlsMessages::RaiseError(TXlsErr::InternalError);
}

TRecordPtr<TBOFRecord> TXls2_4RecordLoader::ReadBof() {
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    // The stream stands after the 4-byte header that was read earlier, so the record begins 4
    // bytes back; the maximum keeps the position from going negative.
    const int64_t position = std::max<int64_t>(0, FStream.Position() - 4);
    ReadRecord(nullptr, id, chain);
    int32_t announced = 0, held = 0;
    if (FStream.TakeCutByEnd(announced, held)) {
        try {
            // The error is raised and caught on the spot so that it can be raised again with the
            // id and position of the record.
            RaiseCutByEnd(held, announced);
        } catch (const Exception& e) {
            RaiseForUnreadRecord(e, id, position);
        }
    }
    Dispatcher().SetLastRecordId(id);
    NoteBofRead(id, position);
    FLastHeldId = id;
    FLastHeldAt = position;
    // The first BOF, read as its fields state where its length led nowhere (it stands at 0).
    if (FStream.FirstBofStated() >= 0 && !FFirstBofTold && TabuloTrace::HasListeners()) [[unlikely]] {
        // Reported once, however many BOFs are read later.
        FFirstBofTold = true;
        const TMessageArg args[] = {TMessageArg(FStream.FirstBofStated()), TMessageArg(static_cast<int32_t>(FBody.size()))};
        // Its id as the file stores it (the loader reads every first BOF as one of the newer form).
        const int32_t stored = Generation() == 2 ? 0x0009 : Generation() == 3 ? 0x0209 : 0x0409;
        WriteStreamReport(stored, 0, 1,
                          DescribeBiffRecord(stored, 0) +
                              StringFormatInvariant(u" states {0} bytes where the BOF of a worksheet of its generation "
                                                    u"takes {1}, and a record follows those: it is read as {1} bytes, "
                                                    u"and the records after it from there",
                                                    args, 1));
    }
    if (id != Biff2Id::Bof) return nullptr;
    // The fields of the old BOF are not carried over: the model gets a new worksheet BOF whatever
    // the stream held. Another id returned null just before.
    return TBOFRecord::CreateWorksheetBofRecord();
}

void TXls2_4RecordLoader::SeekToSheet(int32_t, TWorkbookGlobals&) {
    // Seeking to a sheet is not supported by this loader, so a call raises an internal error.
    XlsMessages::RaiseError(TXlsErr::InternalError);
}

void TXls2_4RecordLoader::FillRcxBiff2(TRCX* rcx) const {
    if (!rcx) return;
    // Row and column take two bytes each and the cell attributes three, so a BIFF2 cell cannot be
    // shorter than 7 bytes.
    if (FBody.size() < 7) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    rcx->Col = BitOps::GetWord(FBody, 2);
    // The low six bits hold the XF number; the upper two belong to other attributes. A byte of
    // 0x45 gives 5, which becomes 7 with the two added below.
    int32_t xf = FBody[4] & 0x3F;
    // Six bits end at 63, which stands for "see the IXFE record before". With no such value
    // stored, 63 is used as it is.
    if (xf == 63 && FIxfe > 0) xf = FIxfe;
    // Two XFs stand before the file's first one (see AddXF).
    xf += 2;
    // With a map, the number is translated to the XF that the target workbook uses; without one it
    // stands as read.
    rcx->XF = XFMap() ? XFMap()->GetCellXFIndex(xf) : xf;
}

void TXls2_4RecordLoader::FillRcxCell(TRCX* rcx) const {
    if (!rcx) return;
    if (FBody.size() < 6) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    rcx->Col = BitOps::GetWord(FBody, 2);
    // Here the XF number is a whole word and is not shifted, since the XF3, XF4 and XF5 records
    // are added one for one.
    const int32_t xf = BitOps::GetWord(FBody, 4);
    rcx->XF = XFMap() ? XFMap()->GetCellXFIndex(xf) : xf;
}

// ---------------------------------------------------------------------------------------------
// Records

void TXls2_4RecordLoader::LoadRecord(TRCX* rcx, bool isGlobals) {
    // The header has been read before this call, so the id is known now. It is noted together with
    // the position before the body is touched, so that a failure can name the record.
    int32_t id = FStream.HeaderId();
    const int64_t position = std::max<int64_t>(0, FStream.Position() - 4);
    FRecordPosition = position;
    NoteRecordBeingRead(id, position);
    // A made-up header is one the stream supplies when its bytes have run out. It is not noted as
    // the last record held, since no bytes of the file stand behind it.
    const bool madeUp = FStream.HeaderMadeUp();
    if (!madeUp) {
        FLastHeldId = id;
        FLastHeldAt = position;
    }
    // Stays -1 until the body has been read. The handler below uses it to tell a failed read of
    // the stream from a failure to make sense of a body that was read.
    int64_t next = -1;
    try {
        TRecordPtr<TContinueRecord> chain;
        ReadRecord(rcx, id, chain);
        next = FStream.Position();
        int32_t announced = 0, held = 0;
        if (FStream.TakeCutByEnd(announced, held)) {
            FCutByEnd = true;
            // An EOF has no fields: one that states some at the stream's end still ends the sheet.
            if (id != Biff2Id::Eof) RaiseCutByEnd(held, announced);
            const TMessageArg args[] = {TMessageArg(announced), TMessageArg(held)};
            ReportRecord(id, position,
                         StringFormatInvariant(u" states {0} bytes, of which the stream holds {1}: it ends the sheet "
                                               u"as an EOF of none does",
                                               args, 1));
        }
        if (id == 0 && !madeUp) NoteZeroRecord(position, FBody.size());
        // The stream ends inside the sheet: told with where its records stop.
        if (id == Biff2Id::Eof && madeUp) ReportStreamEndInSection(isGlobals, position + 4, FStream.Size(), false);
        // The STRING record carries the text result of the formula before it. When that formula
        // was left out its text is dropped as well, or it could be set on a different formula.
        if (SkipsStringOfLeftOutFormula(id)) {
            Dispatcher().SetLastRecordId(id);
            return;
        }
        // Compares what the body's own fields say about its length with the bytes held. The
        // correction below is made only when the next header follows directly after those bytes
        // and the records keep their frame from the place the fields point to.
        TFieldCheck fields = MeasureFields(id, FStream.Generation(), FBody, chain != nullptr);
        if (fields.Fields >= 0 && !chain && !madeUp && FStream.Position() - 4 == position + 4 + fields.Held &&
            FieldsFrameRecord(FStream, position, FStream.Size(), fields,
                              RecordGroupBit(RecordGroupOf(FStream.Generation())))) [[unlikely]] {
            // The length in its header is the damage: read as its fields state, and on after them.
            if (fields.Fields > fields.Held) {
                // The fields need more bytes than the header gave, so the record is read again
                // from its start, taking in bytes that were wrongly seen as the next record.
                FStream.ReadRecordAs(position, static_cast<uint16_t>(fields.Fields), FBody);
            } else {
                // The fields need fewer bytes. For a record at 100 that holds 20 and needs 16, the
                // body is cut to 16 and reading goes on at 100 + 4 + 16 = 120, not at 124.
                FBody.resize(static_cast<size_t>(fields.Fields));
                FStream.SeekTo(position + 4 + fields.Fields);
            }
            // Must follow the new end of the record: the handler compares it with the stream
            // position to see whether the stream has moved since the body was read.
            next = FStream.Position();
            fields.Reframed = true;
        } else if (!chain && !madeUp && NextHeaderOdd()) [[unlikely]] {
            if (ReframeAtOddHeader(id, position)) {
                next = FStream.Position();
                // The measurement was made on the old body and no longer fits the one just read.
                fields = TFieldCheck{};
            }
        }
        const std::span<const uint8_t> defaults = FixedFieldDefaults(id, FStream.Generation());
        // A body that lacks its last fixed fields gets them from the defaults and is reported.
        // With 10 bytes of defaults and 7 held, bytes 7 to 9 are appended and the first 7 stay as
        // read.
        if (FBody.size() < defaults.size()) {
            const size_t size = FBody.size();
            FBody.insert(FBody.end(), defaults.begin() + static_cast<std::ptrdiff_t>(size), defaults.end());
            ReportShortRecord(id, position, size, defaults.size());
        }
        Dispatch(rcx, isGlobals, id, std::move(chain));
        // Comes after Dispatch, so a record whose conversion raises does not get this report on
        // top of the one for its failure.
        ReportFieldLength(id, position, fields);
        // The record itself has been dispatched by now and is kept; the sheet ends behind it. An
        // EOF needs no such help, as it has ended the sheet already.
        if (FFrameLostAt >= 0 && !isGlobals && id != Biff2Id::Eof) [[unlikely]]
            EndSheetAtLostFrame(rcx, id, position);
    } catch (const Exception& e) {
        // A record that cannot be read costs that record (a failed read of the stream ends the load);
        // one of a sheet whose reading fails before its body is read, or whose failure would refuse
        // the workbook, costs the sheet from there.
        if (!isGlobals && Dispatcher().CurrentSheet() && !FStream.HeaderMadeUp() &&
            (next < 0 ? !EndsEveryLoad(e) : FailureRefusesWorkbook(e, id, FStream.Position() != next))) [[unlikely]] {
            // The sheet is closed with the records it has, and the load can go on with what is
            // outside it.
            EndSheetAtUnreadRecord(rcx, e, id, position);
            return;
        }
        // Without a complete body there is nothing to leave out, so the error is passed on with
        // the id and position added.
        if (next < 0) RaiseForUnreadRecord(e, id, position);
        // A record that failed breaks the link between a FONT and its FONTCOLOR, so the pointer
        // must not outlive it.
        FLastFont = nullptr;
        LeaveOutFailedRecord(e, id, position, FStream.Position() != next);
    }
    Dispatcher().SetLastRecordId(id);
    // The books a formula names are known from its record on, so that its text reads the same
    // while the sheet loads (in virtual mode, where the cell is handed over then) as after.
    if (FExternSheetsAdded < FExternSheets.Count()) [[unlikely]]
        AddNewExternSheets(Globals());
}

uint8_t TXls2_4RecordLoader::FramingGroups() const {
    // Writers of these generations leave records this loader drops (INDEX, and others of the
    // workbook streams that followed): their kinds frame the stream as well as those it reads.
    return RecordGroupBit(RecordGroupOf(FStream.Generation())) | RecordGroupBit(TRecordGroup::Biff5);
}

bool TXls2_4RecordLoader::NextHeaderOdd() const {
    // A kind of record with a length off its rule is that record's own damage, read there.
    if (FStream.HeaderMadeUp() || IsContinueId(FStream.HeaderId())) return false;
    // The header looked at here is the one after the record just read. A size above the format's
    // maximum shows by itself that these bytes are no header.
    if (FStream.HeaderStatedSize() > TBiffRecordHeader::MaxRecordSize) return true;
    const TRecordGroup own = RecordGroupOf(FStream.Generation());
    // An id with no length rule, neither in the stream's own generation nor in BIFF5, is taken as
    // a sign that the frame has slipped.
    return !FindRecordLengthRule(FStream.HeaderId(), own) && !FindRecordLengthRule(FStream.HeaderId(), TRecordGroup::Biff5);
}

bool TXls2_4RecordLoader::StreamZerosFrom(int64_t at) {
    uint16_t id = 0, size = 0;
    // Four zero bytes look like a header with id 0 and size 0, so the loop moves by whole headers.
    // One to three bytes left at the end are not examined, and a position at the end gives true.
    for (; at + 4 <= FStream.Size(); at += 4)
        if (!FStream.PeekHeader(at, id, size) || id != 0 || size != 0) return false;
    return true;
}

// Walks from header to header without reading bodies and tells whether the chain reaches a final
// EOF or the exact end of the stream. walked receives the number of records passed and last the
// start of the latest one, also when the walk fails, so that callers can compare how far different
// lengths lead. Each call adds one to FFrameWalks, which limits how many such walks a stream may
// cost.
bool TXls2_4RecordLoader::FrameHoldsFrom(int64_t at, bool knownFirst, int32_t* walked, int64_t* last) {
    ++FFrameWalks;
    const int64_t end = FStream.Size();
    const uint8_t groups = FramingGroups();
    int32_t count = 0, unknown = 0;
    if (walked) *walked = 0;
    if (last) *last = -1;
    while (at < end) {
        uint16_t id = 0, size = 0;
        if (!FStream.PeekHeader(at, id, size) || size > TBiffRecordHeader::MaxRecordSize) return false;
        // Some unusual records are tolerated: two at first, and one in eight on long walks, so
        // that 40 records passed allow five. With knownFirst the first record must fit its rule,
        // because a candidate length is only believable if a proper record follows it.
        if (!RecordLengthFits(id, size, groups) &&
            ((count == 0 && knownFirst) || ++unknown > std::max(2, count / 8)))
            return false;
        // A body that runs past the end breaks the chain, and the record is not counted.
        if (at + 4 + size > end) return false;
        if (last) *last = at;
        at += 4 + size;
        ++count;
        if (walked) *walked = count;
        // Zeros may pad the stream after its EOF.
        if (id == Biff2Id::Eof && StreamZerosFrom(at)) return true;
    }
    // Ending exactly on the last byte is accepted even without an EOF.
    return at == end;
}

// Called when the header after a record looks wrong. It tries other lengths for the record and
// reads it again with the first that lets the following records keep their frame; true means that
// FBody and the stream have changed. On false the record stands as written, but a mend for a later
// record or a lost frame may have been noted for the reads that follow.
bool TXls2_4RecordLoader::ReframeAtOddHeader(int32_t id, int64_t position) {
    const auto held = static_cast<int32_t>(FBody.size());
    // Reads the record again with the chosen length and reports the old length, the new one and
    // where the next record starts: position, plus 4 for the header, plus the length.
    const auto readAs = [&](int32_t length) {
        FStream.ReadRecordAs(position, static_cast<uint16_t>(length), FBody);
        const TMessageArg args[] = {TMessageArg(held), TMessageArg(length), TMessageArg(position + 4 + length)};
        ReportRecord(id, position,
                     StringFormatInvariant(u" states {0} bytes, and the records after it lose their frame, while "
                                           u"those after {1} bytes keep it: it is read as {1} bytes, and the "
                                           u"records after it from stream position {2}",
                                           args, 2));
        return true;
    };
    // Till the record found ahead is read, those before it stand as written.
    if (FLaterMendAt >= 0) [[unlikely]] {
        if (position < FLaterMendAt) return false;
        // The noted mend is cleared on reaching or passing its position, so it serves once. If
        // reading has gone past that position, the normal search below takes over.
        if (std::exchange(FLaterMendAt, -1) == position) return readAs(FLaterMendLength);
    }
    // A walk may run to the end of the stream, so after eight of them no more searches are made.
    // An EOF and a CONTINUE are never given another length.
    if (FFrameWalks >= 8 || id == Biff2Id::Eof || IsContinueId(id)) return false;
    // The stream has already read the next header, so that header starts 4 bytes back. If it does
    // not follow directly on the held bytes, the length of this record alone does not explain
    // where it stands.
    const int64_t next = FStream.Position() - 4;
    // Zeros to the end are a stream padded after a cut, told where they begin.
    if (next != position + 4 + held || StreamZerosFrom(next)) return false;
    int32_t walked = 0;
    int64_t lastWalked = -1;
    // A record of a kind the table does not know may hold on to the end by chance (it swallows
    // the records its length spans): a length after which more records keep their frame wins.
    const bool holds = FrameHoldsFrom(next, false, &walked, &lastWalked);
    // Records that go on in their frame a while after it lose it further on, not here.
    if (!holds && walked >= 4) return false;
    // A record of the few after it whose own length lost the frame may be the damaged one.
    int32_t laterLength = -1;
    const int32_t laterWalked = !holds && walked > 0 ? LaterMend(id, held, next, lastWalked, walked, laterLength) : -1;
    const int64_t size = FStream.Size();
    for (const int32_t length : LengthsNear(held, !holds)) {
        // Leaves out the length already held, and lengths that are negative, above the format's
        // maximum or past the end of the stream.
        if (length < 0 || length == held || length > TBiffRecordHeader::MaxRecordSize || position + 4 + length > size)
            continue;
        --FFrameWalks; // the candidates walk on their own budget
        int32_t candidateWalked = 0;
        // If the present length fails, a candidate only has to hold. If the present one holds too,
        // the candidate must keep more records: with 2 walked now, one that walks 40 wins and one
        // that walks 2 does not.
        if (!FrameHoldsFrom(position + 4 + length, true, &candidateWalked) || (holds && candidateWalked <= walked))
            continue;
        // That one is, when its mend keeps more records than this one's: this one and those up to
        // it stand as written.
        if (laterLength >= 0 && laterWalked > candidateWalked) break;
        return readAs(length);
    }
    if (laterLength >= 0) {
        // The damage is taken to lie in the later record. Its position and length are noted, and
        // readAs applies them when reading arrives there.
        FLaterMendAt = lastWalked;
        FLaterMendLength = laterLength;
        return false;
    }
    // No length helps, so LoadRecord is told to end the sheet once this record has been
    // dispatched. When the present frame does hold, the odd header is simply accepted.
    if (!holds) FFrameLostAt = next;
    return false;
}

// Looks for a better length for the last record of a broken walk. It returns how many records
// would then keep their frame, counted from the one after the current record, and puts the length
// in mended; both are -1 when there is none. The count has the same starting point as the caller's
// candidates for the current record, so the two can be compared.
int32_t TXls2_4RecordLoader::LaterMend(int32_t currentId, int32_t currentLength, int64_t from, int64_t position,
                                       int32_t before, int32_t& mended) {
    mended = -1;
    const int64_t size = FStream.Size();
    const uint8_t groups = FramingGroups();
    const TRecordGroup own = RecordGroupOf(FStream.Generation());
    // Taken from the last rule as the highest known id, which relies on the rules being ordered by
    // id.
    const int32_t lastKind = RecordLengthRules().empty() ? 0 : RecordLengthRules().back().Id;
    uint16_t id = 0, held = 0, nextId = 0, nextSize = 0;
    // An id of 0, an EOF, a CONTINUE or an id above the known kinds is no record whose length
    // could be mended.
    if (position < 0 || !FStream.PeekHeader(position, id, held) || id == 0 || id == Biff2Id::Eof || IsContinueId(id) ||
        id > lastKind)
        return -1;
    // Only where the header after it is odd, as the reading will find it there.
    if (!FStream.PeekHeader(position + 4 + held, nextId, nextSize) || IsContinueId(nextId) ||
        (nextSize <= TBiffRecordHeader::MaxRecordSize &&
         (FindRecordLengthRule(nextId, own) || FindRecordLengthRule(nextId, TRecordGroup::Biff5))))
        return -1;
    // A record read off the frame seldom has a length its kind allows, or an id among the kinds':
    // those walked before it must, or the frame was lost before them.
    const auto agrees = [&](uint16_t kind, uint16_t length) {
        // An id without a rule in either group passes too, since nothing contradicts its length.
        return RecordLengthFits(kind, length, groups) ||
               (!FindRecordLengthRule(kind, own) && !FindRecordLengthRule(kind, TRecordGroup::Biff5));
    };
    // The record being read, when its kind does not allow its length, is the damaged one.
    if (!agrees(static_cast<uint16_t>(currentId), static_cast<uint16_t>(currentLength))) return -1;
    // Each record between the current one and the suspect must look genuine; one bad header means
    // that the frame was lost earlier than the suspect.
    for (int64_t at = from; at < position;) {
        uint16_t kind = 0, length = 0;
        if (!FStream.PeekHeader(at, kind, length) || kind == 0 || kind > lastKind || !agrees(kind, length)) return -1;
        at += 4 + length;
    }
    // Saved because FrameHoldsFrom counts each trial below.
    const int32_t walks = FFrameWalks;
    int32_t found = -1, foundWalked = -1;
    for (const int32_t length : LengthsNear(held, true)) {
        if (length < 0 || length == held || length > TBiffRecordHeader::MaxRecordSize ||
            position + 4 + length > size || !agrees(id, static_cast<uint16_t>(length)))
            continue;
        int32_t candidateWalked = 0;
        if (FrameHoldsFrom(position + 4 + length, true, &candidateWalked)) {
            // The first length that holds is taken, so the order in which LengthsNear gives them
            // matters.
            found = length;
            foundWalked = candidateWalked;
            break;
        }
    }
    // The candidates walk on their own budget.
    FFrameWalks = walks;
    if (found < 0) return -1;
    mended = found;
    // before includes the mended record itself, and foundWalked counts those after it: 3 walked
    // and 20 found give 23.
    return before + foundWalked;
}

void TXls2_4RecordLoader::EndSheetAtLostFrame(TRCX* rcx, int32_t id, int64_t position) {
    // The report is written before EndSheetHere, which resets FFrameLostAt.
    const TMessageArg args[] = {TMessageArg(FFrameLostAt)};
    WriteStreamReport(id, position, 1,
                      DescribeRecord(id, position) +
                          StringFormatInvariant(u" states a length after which the records lose their frame (stream "
                                                u"position {0} holds no record of the sheet, and no length near it "
                                                u"leads to one): the sheet keeps the records read up to it, and "
                                                u"those after it are left out",
                                                args, 0));
    EndSheetHere(rcx);
}

void TXls2_4RecordLoader::EndSheetAtUnreadRecord(TRCX* rcx, const Exception& e, int32_t id, int64_t position) {
    // Sheet numbers in messages start at 1; an index of -1 is shown as sheet 1.
    const int32_t sheet = std::max(GetSheetIndex(), 0) + 1;
    const TMessageArg args[] = {TMessageArg(sheet)};
    // A range error says nothing useful about the file, so its text is replaced by one that tells
    // what happened to the record; other errors keep their message.
    WriteStreamReport(id, position, sheet,
                      DescribeRecord(id, position) + u" cannot be read (" +
                          (dynamic_cast<const ERangeError*>(&e) ? std::u16string(u"a field runs past its end")
                                                                : e.Message()) +
                          StringFormatInvariant(u"): sheet {0} keeps the records read before it, and those from "
                                                u"there to its end are left out",
                                                args, 0));
    EndSheetHere(rcx);
}

void TXls2_4RecordLoader::EndSheetHere(TRCX* rcx) {
    // Positions noted for this sheet must not act on records read after it.
    FFrameLostAt = -1;
    FLaterMendAt = -1;
    FBody = {};
    // An EOF with an empty body goes through the normal path, so pictures are settled and the
    // section is closed just as by a real one.
    Dispatch(rcx, false, Biff2Id::Eof, nullptr);
    Dispatcher().SetLastRecordId(Biff2Id::Eof);
}

void TXls2_4RecordLoader::AddNewExternSheets(TWorkbookGlobals& globals) {
    // The converted tokens already carry each entry's index.
    const int32_t sheetCount = globals.SheetCount();
    // FExternSheetsAdded remembers how far the list has been handed over, so repeated calls add
    // each entry once.
    for (; FExternSheetsAdded < FExternSheets.Count(); ++FExternSheetsAdded) {
        const auto& entry = FExternSheets.Items(FExternSheetsAdded);
        const int32_t at = entry.AddToReferences(sheetCount, globals.References);
        // Entry 3 must become reference 3, since formulas converted earlier already point to it by
        // that number. Any other result would make them name the wrong sheet, so the load stops.
        if (at != FExternSheetsAdded) XlsMessages::RaiseError(TXlsErr::InternalError);
    }
}

void TXls2_4RecordLoader::AddXF(std::vector<uint8_t> body) {
    TWorkbookGlobals& g = Globals();
    // Expects a body already in the BIFF5 layout. Fills and borders go to the workbook's shared
    // lists, and the dispatcher receives the body along with the finished record.
    auto xf = TXFRecord::CreateFromBiff5(body, XFMap(), g.Fills, g.Borders);
    Dispatcher().AddXF(body, std::move(xf));
    ++Session().XFCount;
}

void TXls2_4RecordLoader::KeepRaw(int32_t id, std::vector<uint8_t> body) {
    TRecordPtr<TContinueRecord> chain;
    // A sheet gets the first chance to take the record as one of its view settings. What it does
    // not take, or what comes without a current sheet, is stored unread among the other records.
    if (TSheet* sheet = Dispatcher().CurrentSheet())
        if (LoadSheetViewRecord(Dispatcher(), *sheet, id, body, chain)) return;
    Dispatcher().AddSheetOther(MakeRecord<TxBaseRecord>(id, std::move(body)));
}

void TXls2_4RecordLoader::AddNote() {
    // Row, column, the length of the whole text, then the characters of this record. A long note
    // goes on in further NOTE records whose row is 0xFFFF: they belong to the note before them.
    TSheet* sheet = Dispatcher().CurrentSheet();
    if (FBody.size() < 6) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    if (!sheet) return;
    const int32_t row = BitOps::GetWord(FBody, 0);
    const int32_t length = BitOps::GetWord(FBody, 4);
    // The stated length is that of the whole note, so it may exceed what this record holds: 5000
    // stated in a body of 2054 bytes reads 2048 characters here.
    const int32_t present = std::min<int32_t>(length, static_cast<int32_t>(FBody.size()) - 6);
    std::u16string text = ReadBiff5Chars(false, FBody, 6, FCodePage, present);
    // A row of 0xFFFF is passed on as it is, and FNotes uses it to join the text to the note
    // before.
    FNotes.Add(*sheet, row, BitOps::GetWord(FBody, 2), std::move(text));
}

// Comments are made only at the end of the load, since a note's text can still grow with later
// NOTE records.
void TXls2_4RecordLoader::FinishLoad() { FNotes.MakeComments(Globals()); }

// Converts and stores one body according to its id. A null rcx means that the cell is not wanted:
// its fields may still be checked and converted, but it is not added. Settings that belong to a
// sheet are ignored when there is no current sheet. Errors raised here are handled in LoadRecord.
void TXls2_4RecordLoader::Dispatch(TRCX* rcx, bool isGlobals, int32_t id, TRecordPtr<TContinueRecord> chain) {
    TRecordDispatcher& d = Dispatcher();
    TWorkbookGlobals& g = Globals();
    TSheet* s = d.CurrentSheet();
    const int32_t generation = FStream.Generation();
    switch (id) {
    // ---- cells ----
    case Biff2Id::Blank2:
        FillRcxBiff2(rcx);
        // All blank cells share one record object, as a blank has nothing of its own beyond the
        // column and XF held in rcx.
        if (rcx) d.AddCellRecord(*rcx, TRecordPtr<TCellRecord>(TBlankRecord::Shared()));
        return;
    case Biff2Id::Integer2:
        FillRcxBiff2(rcx);
        // Seven bytes of cell header and a two-byte integer make 9.
        if (FBody.size() < 9) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
        if (rcx) d.AddCellRecord(*rcx, TNumberRecord::CreateBest(TBiff2To4Records::IntegerValue(FBody)));
        return;
    case Biff2Id::Number2:
        FillRcxBiff2(rcx);
        // The cell is rewritten with the newer header first, so that BIFF2 numbers use the same
        // reader as the later ones.
        if (rcx) d.AddCellRecord(*rcx, TNumberRecord::CreateFromBiff(TBiff2To4Records::ConvertBiff2Cell(FBody)));
        return;
    case Biff2Id::BoolErr2:
        FillRcxBiff2(rcx);
        if (rcx) d.AddCellRecord(*rcx, TBoolErrRecord::CreateFromBiff(TBiff2To4Records::ConvertBiff2Cell(FBody)));
        return;
    case Biff2Id::Label2:
        FillRcxBiff2(rcx);
        if (rcx) d.AddLabel(*rcx, TBiff2To4Records::ConvertBiff2Label(FBody, FCodePage), false);
        return;
    case Biff2Id::Blank:
        FillRcxCell(rcx);
        if (rcx) d.AddCellRecord(*rcx, TRecordPtr<TCellRecord>(TBlankRecord::Shared()));
        return;
    case Biff2Id::Number:
        FillRcxCell(rcx);
        if (rcx) d.AddCellRecord(*rcx, TNumberRecord::CreateFromBiff(FBody));
        return;
    case Biff2Id::BoolErr:
        FillRcxCell(rcx);
        if (rcx) d.AddCellRecord(*rcx, TBoolErrRecord::CreateFromBiff(FBody));
        return;
    case Biff2Id::Label:
        FillRcxCell(rcx);
        if (rcx) d.AddLabel(*rcx, TBiff2To4Records::ConvertLabel(FBody, FCodePage), false);
        return;
    case Biff2Id::Rk:
        FillRcxCell(rcx);
        // Six bytes of row, column and XF come before the four-byte packed number.
        if (FBody.size() < 10) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
        if (rcx) d.AddInlineNumber(*rcx, BitOps::GetCardinal(FBody, 6));
        return;

    // ---- formulas ----
    case Biff2Id::Formula2:
    case Biff2Id::Formula3:
    case Biff2Id::Formula4: {
        if (id == Biff2Id::Formula2) FillRcxBiff2(rcx);
        else FillRcxCell(rcx);
        // A formula that cannot be converted goes on as one the decoder cannot read.
        std::optional<std::u16string> unreadable;
        // Besides the new body, the conversion may add entries to FExternSheets; LoadRecord puts
        // them into the workbook's references once this record is done.
        const auto body =
            TBiff2To4Records::ConvertFormula(id, FBody, FCodePage, &FInFileSheets, FExternSheets, &unreadable);
        // The formula is decoded even when its cell is not wanted; only adding it depends on rcx.
        auto f = d.DecodeFormula(rcx, body);
        if (rcx) d.AddFormula(*rcx, std::move(f));
        return;
    }
    case Biff2Id::Array2:
    case Biff2Id::Array3: {
        std::optional<std::u16string> unreadable;
        const auto body = TBiff2To4Records::ConvertArray(id, FBody, generation, FCodePage, &FInFileSheets,
                                                         FExternSheets, &unreadable);
        std::u16string failure;
        // Both old forms have been converted to one layout, hence the fixed id. A reason for
        // failure travels with the array to AttachArray.
        auto array = CreateArrayRecordFromBiff(Names(), Biff2Id::Array3, body, *FunctionCache(), &failure);
        d.AttachArray(std::move(array), &failure);
        return;
    }
    case Biff2Id::Table2One:
    case Biff2Id::Table2Two:
        // The one-input and two-input tables have separate ids in BIFF2; both become the single
        // later TABLE record.
        d.AttachTable(CreateTableRecordFromBiff(Biff2Id::Table, TBiff2To4Records::ConvertTable(id, FBody)));
        return;
    case Biff2Id::Table:
        // A body under 16 bytes is too short for a table, and AttachTable is told so with null.
        d.AttachTable(FBody.size() < 16 ? nullptr : CreateTableRecordFromBiff(id, FBody));
        return;
    case Biff2Id::String2:
    case Biff2Id::String: {
        std::vector<uint8_t> text;
        // The later STRING has a word for its length where the BIFF2 one has a byte, which the
        // first argument tells apart. Both come out in the newer string layout.
        ConvertBiff5StringField(id == Biff2Id::String, FBody, 0, text, FCodePage);
        d.SetFormulaString(TxBaseRecord(Biff2Id::String, std::move(text)));
        return;
    }

    // ---- rows and columns ----
    case Biff2Id::Row2:
        if (rcx) d.AddRow(*rcx, TRowRecord::CreateFromBiff(TBiff2To4Records::ConvertRow2(FBody), XFMap()));
        return;
    case Biff2Id::Row:
        if (rcx) d.AddRow(*rcx, TRowRecord::CreateFromBiff(FBody, XFMap()));
        return;
    case Biff2Id::ColWidth2:
        // Goes through the helper so that formats set by an earlier COLUMNDEFAULT survive the new
        // widths.
        if (s && s->ColumnInfo) AddColWidth2(*s->ColumnInfo, FBody, XFMap());
        return;
    case Biff2Id::ColumnDefault2:
        if (s && s->ColumnInfo && FBody.size() >= 4) {
            int32_t first = 0;
            const std::vector<int32_t> xfs = TBiff2To4Records::ConvertColumnDefault(FBody, XFMap(), first);
            SetColumnDefaults(*s->ColumnInfo, first, xfs);
        }
        return;
    case Biff2Id::ColInfo:
        if (s && s->ColumnInfo) {
            const std::vector<uint8_t> info = TBiff2To4Records::ConvertColInfo(FBody);
            // The run is checked after conversion, when old and new files have the same layout,
            // and before it changes the column list.
            CheckColumnRun(info);
            s->ColumnInfo->AddColInfoRecord(info, XFMap());
        }
        return;
    case Biff2Id::DefColWidth:
        if (s && s->ColumnInfo) s->ColumnInfo->DefaultColWidthChars = GetWordOrZero(FBody);
        // Reported whether or not a sheet takes the width.
        if (GetWordOrZero(FBody) > 255) [[unlikely]]
            ReportWideDefaultColumns(GetWordOrZero(FBody));
        return;
    case Biff2Id::DefaultRowHeight2:
    case Biff2Id::DefaultRowHeight: {
        // The BIFF2 form is converted, so the sheet holds the same record type and id for all
        // generations.
        auto body = id == Biff2Id::DefaultRowHeight ? FBody : TBiff2To4Records::ConvertDefaultRowHeight2(FBody);
        if (s && s->SheetGlobals)
            s->SheetGlobals->DefaultRowHeight = MakeRecord<TDefaultRowHeightRecord>(Biff2Id::DefaultRowHeight, std::move(body), nullptr);
        return;
    }

    // ---- styles ----
    case Biff2Id::Font2:
    case Biff2Id::Font3: {
        auto font = TFontRecord::CreateFromBiff(TBiff2To4Records::ConvertFont(id, FBody), FCodePage);
        // The pointer is taken before ownership moves to the dispatcher. FLastFont does not own
        // the font, and ReadRecord clears it at the next record that is neither a FONT nor a
        // colour for it.
        TFontRecord* raw = font.get();
        d.AddFont(std::move(font));
        // Only a BIFF2 FONT takes its colour from a FONTCOLOR after it.
        FLastFont = id == Biff2Id::Font2 ? raw : nullptr;
        return;
    }
    case Biff2Id::FontColor2:
        if (FLastFont) TBiff2To4Records::ApplyFontColor(FBody, *FLastFont);
        FLastFont = nullptr;
        return;
    case Biff2Id::Format2:
    case Biff2Id::Format4: {
        std::u16string text = TBiff2To4Records::FormatText(id, FBody, FCodePage);
        // The number of a format is its place in the stream, so the counter moves on with each
        // FORMAT record converted.
        d.AddFormat(TFormatRecord::CreateFromText(std::move(text), FFileName, false, FFormatCounter++));
        return;
    }
    case Biff2Id::XF2:
        // The file's first XF thus becomes three, and its own number 0 ends up at index 2. This is
        // the shift of two that FillRcxBiff2 adds to a BIFF2 cell's XF.
        if (FFirstBiff2XF) {
            // The first XF record also stands for the style XF and the default cell XF that the
            // newer formats keep before the file's own.
            FFirstBiff2XF = false;
            AddXF(TBiff2To4Records::ConvertXF2(FBody, true, true));
            AddXF(TBiff2To4Records::ConvertXF2(FBody, false, true));
        }
        AddXF(TBiff2To4Records::ConvertXF2(FBody, false, false));
        return;
    case Biff2Id::XF3:
        AddXF(TBiff2To4Records::ConvertXF3(FBody));
        return;
    case Biff2Id::XF4:
        AddXF(TBiff2To4Records::ConvertXF4(FBody));
        return;
    case Biff2Id::XF5:
        // This body already has the layout AddXF expects, so it is passed on unconverted.
        AddXF(FBody);
        return;
    case Biff2Id::Ixfe2:
        // Remains in force for later BIFF2 cells whose XF field is 63, until another IXFE replaces
        // it.
        FIxfe = GetWordOrZero(FBody);
        return;
    case Biff2Id::Style:
        d.AddStyle(TStyleRecord::CreateFromBiff(FBody, FCodePage, XFMap()));
        return;
    case Biff2Id::Palette:
        g.Palette.SetRecord(TPaletteRecord::CreateFromBiff(id, FBody, std::move(chain)));
        return;
    case Biff2Id::CodePage:
        // Text records read earlier are not decoded again; the new code page counts from here on.
        if (!FEncodingGiven) FCodePage = TBiff2To4Records::CodePageOfRecord(GetWordOrZero(FBody));
        return;

    // ---- names ----
    case Biff2Id::Name2:
    case Biff2Id::Name3:
    {
        // Cut short before the end of its name: it keeps its place with the characters it holds.
        const size_t nameOffset = id == Biff2Id::Name2 ? 5 : 6;
        // Byte 3 holds the length of the name; the first test makes sure that this byte exists
        // before the second reads it.
        if (FBody.size() < nameOffset || FBody.size() < nameOffset + FBody[3]) {
            // Takes the smaller of what is there and what was stated: a BIFF3 body of 12 bytes
            // that states 10 characters has 12 - 6 = 6 to give.
            const size_t held = FBody.size() > nameOffset && FBody.size() > 3
                                    ? std::min<size_t>(FBody.size() - nameOffset, FBody[3])
                                    : 0;
            std::u16string name = held ? ReadBiff5Chars(false, FBody, static_cast<int32_t>(nameOffset), FCodePage,
                                                        static_cast<int32_t>(held))
                                       : std::u16string();
            AddCutShortName(id, FRecordPosition, FBody.size(),
                            TNameRecord::CreateFromValues(0x0018, u"", u"", u"", u"", u"", -1, u"", std::move(name), 0,
                                                          nullptr));
            return;
        }
        std::optional<std::u16string> unreadable;
        auto name = TBiff2To4Records::ConvertName(id, FBody, generation, FCodePage, &FInFileSheets, FExternSheets,
                                                  Names(), *FunctionCache(), &unreadable);
        // A name whose formula cannot be read is reported but still added below, since dropping it
        // would move the names after it to other positions.
        if (unreadable) ReportUnreadableName(g.References.Recovery, name->GetName(), -1, *unreadable);
        CheckBuiltInNameCode(*name);
        g.Names.Add(std::move(name));
        return;
    }
    case Biff2Id::ExternSheet:
        // Sheet names are gathered in the order of their records, and the formula, array and name
        // conversions look them up in this list.
        FInFileSheets.Add(ReadBiff5String(false, FBody, 0, FCodePage));
        return;

    // ---- the sheet's and the workbook's settings ----
    case Biff2Id::Eof:
        if (isGlobals) {
            // Names that were cut short are settled while the globals are still open, before their
            // EOF is set.
            SettleCutShortNames();
            d.SetGlobalsEof(TEOFRecord::Create());
        } else {
            int64_t firstAt = -1;
            // Objects and pictures wait until the sheet ends. If there is something to tell about
            // them, it is reported once, at the position of the first object concerned.
            const std::u16string told = FPictures.EndSheetTelling(d.CurrentSheet(), g, u"object records", firstAt);
            if (!told.empty()) ReportRecord(Biff2Id::Obj, firstAt, told);
            d.SetSectionEof(TEOFRecord::Create());
        }
        return;
    case Biff2Id::Obj:
        // The next header is already known here, so FPictures can be told whether the picture data
        // of this object comes right after it.
        FPictures.TakeObject(FRecordPosition, FBody, g, !FStream.HeaderMadeUp() && FStream.HeaderId() == Biff2Id::ImData);
        return;
    case Biff2Id::ImData:
        FPictures.TakePicture(FBody, chain.get());
        return;
    case Biff2Id::FilePass:
        // Encrypted streams of these generations are not decrypted, so the load is refused.
        XlsMessages::RaiseError(TXlsErr::UnsupportedEncryption);
    case Biff2Id::Continue:
        // CONTINUE records are read together with the record they extend; one that arrives alone
        // has nothing to belong to.
        XlsMessages::RaiseError(TXlsErr::InvalidFile);
    case Biff2Id::Window1:
        d.SetWindow1(MakeRecord<TWindow1Record>(id, TBiff2To4Records::ConvertWindow1(FBody)), isGlobals);
        return;
    case Biff2Id::Window2Biff2:
    case Biff2Id::Window2: {
        if (!s) return;
        // The window is made on first use, and a second WINDOW2 replaces only its settings.
        if (!s->Window) s->Window = std::make_unique<TWindow>();
        s->Window->Window2 = TBiff2To4Records::ConvertWindow2(id, FBody);
        // Checked once converted, because the BIFF2 record and the later one then have the same
        // fields.
        CheckWindowTopLeft(s->Window->Window2->FirstRow, s->Window->Window2->FirstCol, Generation());
        return;
    }
    case Biff2Id::DateMode:
        d.SetDateMode(FBody);
        return;
    case Biff2Id::Note:
        AddNote();
        return;
    case Biff2Id::Country:
        g.Country = MakeRecord<TCountryRecord>(id, FBody);
        return;
    case Biff2Id::WsBool:
        if (s && s->SheetGlobals) s->SheetGlobals->SheetOptions = TSheetOptions::FromWord(GetWordOrZero(FBody));
        return;
    case Biff2Id::PrintHeaders:
        if (s && s->SheetGlobals) s->SheetGlobals->PrintHeaders = IsBooleanBody(FBody);
        return;
    case Biff2Id::PrintGridLines:
        if (s && s->SheetGlobals) s->SheetGlobals->PrintGridLines = IsBooleanBody(FBody);
        return;
    case Biff2Id::GridSet:
        if (s && s->SheetGlobals) s->SheetGlobals->GridSet = IsBooleanBody(FBody);
        return;
    case Biff2Id::Guts:
        if (s && s->SheetGlobals) s->SheetGlobals->Guts = MakeRecord<TGutsRecord>(id, FBody, nullptr);
        return;
    case Biff2Id::Header:
    case Biff2Id::Footer: {
        std::vector<uint8_t> text;
        // Only the string layout changes here; KeepRaw stores the result under the same id as in
        // later files.
        ConvertBiff5StringField(false, FBody, 0, text, FCodePage);
        KeepRaw(id, std::move(text));
        return;
    }
    case Biff2Id::VPageBreaks:
    case Biff2Id::HPageBreaks:
        KeepRaw(id, TBiff2To4Records::ConvertPageBreaks(FBody));
        return;
    case Biff2Id::Setup:
        KeepRaw(id, TBiff2To4Records::ConvertSetup(FBody));
        return;
    case Biff2Id::FileSharing: {
        std::vector<uint8_t> body;
        ConvertBiff5StringField(false, FBody, 4, body, FCodePage);
        Dispatcher().SetFileSharing(body);
        return;
    }
    case Biff2Id::WriteProt:
        Dispatcher().SetWriteProt(FBody);
        return;
    case Biff2Id::WriteAccess: {
        // The workbook's, wherever it is met; the newer record has a fixed length.
        auto access = MakeRecord<TWriteAccessRecord>(id, std::vector<uint8_t>(112, 0));
        // The record is made at its full 112 bytes first and the name is written into it.
        access->SetUserName(ReadBiff5String(false, FBody, 0, FCodePage));
        g.MiscLast.Add(std::move(access));
        return;
    }
    case Biff2Id::Protect:
    case Biff2Id::Password:
    case Biff2Id::WindowProtect:
    case Biff2Id::ObjProtect:
    case Biff2Id::ScenProtect:
    case Biff2Id::Prot4Rev:
    case Biff2Id::Prot4RevPass:
        Dispatcher().SetProtectionRecord(id, FBody);
        return;
    // Records whose old body is the newer one.
    case Biff2Id::Selection:
    case Biff2Id::LeftMargin:
    case Biff2Id::RightMargin:
    case Biff2Id::TopMargin:
    case Biff2Id::BottomMargin:
    case Biff2Id::Pane:
    case Biff2Id::HCenter:
    case Biff2Id::VCenter:
    case Biff2Id::StandardWidth:
    case Biff2Id::Scl:
    case Biff2Id::Gcw:
        // These bodies need no conversion and are kept byte for byte.
        KeepRaw(id, FBody);
        return;
    default:
        // The workbook options but the ELF flag, which came with later files, are kept; everything
        // else (pictures, old object records, indexes) is read and dropped.
        if (id != Biff2Id::UsesElfs) LoadWorkbookOptionRecord(g, id, FBody);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// After the load

void TXls2_4RecordLoader::FinishGlobals(TWorkbookGlobals& globals) {
    // Records that the model needs but old files do not have are added before the XFs are reduced
    // to distinct ones.
    globals.EnsureRequiredRecords(true);
    globals.MakeXFsUnique();
    // Hands over entries that are still waiting; it does nothing when LoadRecord has added them
    // all.
    AddNewExternSheets(globals);
}

} // namespace tabulo
