#include "Source/XlsAdapter/Biff/XlsRecordLoader.h"

#include "Source/XlsAdapter/Biff/FieldLengths.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/RestoreOnExit.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/BofRecord.h"
#include "Source/XlsAdapter/Biff/Decryption.h"
#include "Source/XlsAdapter/Biff/NoteLoading.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/FeatureRecordsLoading.h"
#include "Source/XlsAdapter/Biff/PivotRecordsLoading.h"
#include "Source/XlsAdapter/Biff/SheetViewRecords.h"
#include "Source/XlsAdapter/Biff/WorkbookOptionRecords.h"
#include "Source/XlsAdapter/Charts/ChartRecords.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/CellSlot.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Model/XFExtensions.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxShapeDefinition.h"
#include "Source/XlsAdapter/Drawing/Theme.h"
#include "Source/XlsAdapter/Drawing/ThemeRecord.h"
#include "Source/XlsAdapter/Model/Notes.h"

namespace tabulo {

namespace {

// The versions of the built-in themes a THEME record names without a package.
bool IsBuiltInThemeVersion(int32_t version) {
    for (int32_t kind = 1; kind <= 5; ++kind)
        if (ThemeVersionOf(kind) == version) return true;
    return false;
}

namespace Id {
constexpr int32_t Formula = 0x0006, Eof = 0x000A, Protect = 0x0012, Password = 0x0013,
                  Header = 0x0014, Footer = 0x0015, ExternSheet = 0x0017, Name = 0x0018, WindowProtect = 0x0019,
                  VPageBreaks = 0x001A, HPageBreaks = 0x001B, Note = 0x001C, Selection = 0x001D,
                  ArrayOld = 0x0021, DateMode = 0x0022, ExternName = 0x0023, LeftMargin = 0x0026,
                  RightMargin = 0x0027, TopMargin = 0x0028, BottomMargin = 0x0029, PrintHeaders = 0x002A,
                  PrintGridLines = 0x002B, FilePass = 0x002F, Font = 0x0031, PrintSize = 0x0033,
                  Continue = 0x003C, Window1 = 0x003D, Pane = 0x0041, CodePage = 0x0042,
                  Pls = 0x004D, DefColWidth = 0x0055, Xct = 0x0059, Crn = 0x005A, WriteAccess = 0x005C,
                  Obj = 0x005D, Intl = 0x0061, ObjProtect = 0x0063,
                  ColInfo = 0x007D, Guts = 0x0080, WsBool = 0x0081, GridSet = 0x0082, HCenter = 0x0083,
                  VCenter = 0x0084, BoundSheet = 0x0085, WriteProt = 0x0086, Country = 0x008C,
                  Palette = 0x0092, StandardWidth = 0x0099, MulRk = 0x00BD, MulBlank = 0x00BE, RString = 0x00D6,
                  DbCell = 0x00D7, BookBool = 0x00DA, ScenProtect = 0x00DD, Xf = 0x00E0, InterfaceHdr = 0x00E1,
                  InterfaceEnd = 0x00E2, MergeCells = 0x00E5, BkHim = 0x00E9, DrawingGroup = 0x00EB,
                  Drawing = 0x00EC, DrawingSelection = 0x00ED, PhoneticInfo = 0x00EF, Sst = 0x00FC,
                  LabelSst = 0x00FD, ExtSst = 0x00FF, TabId = 0x013D, Dsf = 0x0161,
                  SupBook = 0x01AE, Prot4Rev = 0x01AF, CondFmt = 0x01B0, Cf = 0x01B1, DVal = 0x01B2, Txo = 0x01B6,
                  HLink = 0x01B8, CodeName = 0x01BA, Prot4RevPass = 0x01BC, Dv = 0x01BE,
                  Excel9File = 0x01C0, RecalcId = 0x01C1, EntExU2 = 0x01C2, Dimensions = 0x0200, Blank = 0x0201,
                  Number = 0x0203, Label = 0x0204, BoolErr = 0x0205, String = 0x0207, Row = 0x0208,
                  Index = 0x020B, Array = 0x0221, ExternNameOld = 0x0223, DefaultRowHeight = 0x0225,
                  Table = 0x0236, Window2 = 0x023E, Rk = 0x027E, Style = 0x0293, FormulaOld = 0x0406,
                  Format = 0x041E, ShrFmla = 0x04BC, HLinkTooltip = 0x0800, Bof = 0x0809, SheetExt = 0x0862,
                  BookExt = 0x0863, HfPicture = 0x0866, Plv = 0x088B, Dxf = 0x088D, TableStyles = 0x088E,
                  TableStyle = 0x088F, TableStyleElement = 0x0890, StyleExt = 0x0892, NameCmt = 0x0894,
                  Theme = 0x0896, MtrSettings = 0x089A, CompressPictures = 0x089B, Compat12 = 0x088C,
                  XfCrc = 0x087C, XfExt = 0x087D, ForceFullCalc = 0x08A3, Scl = 0x00A0, Setup = 0x00A1,
                  Fbi = 0x1060, Fbi2 = 0x1068, FeatHdr = 0x0867, Feat = 0x0868, FileSharing = 0x005B,
                  CondFmt12 = 0x0879, Cf12 = 0x087A, CfEx = 0x087B;
constexpr int32_t ObProj = 0x00D3, ObNoMacros = 0x01BD;
} // namespace Id

// Substream types of BOF records the model keeps no section kind for.
constexpr uint16_t VbModuleType = 0x0006, WorkspaceType = 0x0100;

bool IsKnownSubstreamType(uint16_t type) {
    return type == TBOFRecord::Globals || type == TBOFRecord::Worksheet || type == TBOFRecord::Chart ||
           type == TBOFRecord::MacroSheet || type == VbModuleType || type == WorkspaceType;
}

bool IsBooleanBody(std::span<const uint8_t> body) { return body.size() >= 2 && body[0] == 1 && body[1] == 0; }

// The cell records all start with row, column and XF; the row is already in rcx. Inline: it runs
// for nearly every record of a sheet.
[[gnu::always_inline]] inline void FillCellPosition(TRCX* rcx, std::span<const uint8_t> body, const TBiff8XFMap* map) {
    if (!rcx) return;
    if (body.size() < 6) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    rcx->Col = body[2] | (body[3] << 8);
    // A column no sheet has: the cell cannot be read (its slot would take another column).
    if (rcx->Col > TbuConsts::MaxColumnIndex) [[unlikely]]
        XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    const int32_t xf = body[4] | (body[5] << 8);
    rcx->XF = map ? map->GetCellXFIndex(xf) : xf;
}

} // namespace

TXlsRecordLoader::TXlsRecordLoader(TOle2File& ole, TWorkbookGlobals& globals, IValueWorkbook* file,
                                   std::unique_ptr<TEncryptionData> encryption, TVirtualReader* virtualReader,
                                   std::u16string fileName)
    : TBinRecordLoader(globals, globals.SST, file, std::move(encryption), &globals.Names, &globals.FunctionCache,
                       &globals.Formats, virtualReader),
      FOle(ole), FStream(ole, *EncryptionData()), FFileName(std::move(fileName)) {
    FBodyRoom.reserve(8224);
    // The EXTERNSHEET table comes before every formula of the workbook: a 3D reference past it is
    // read as a reference error.
    globals.Names.SetExternSheets(&globals.References);
}

TXlsRecordLoader::~TXlsRecordLoader() = default;

// ---------------------------------------------------------------------------------------------
// Framing

void TXlsRecordLoader::ReadHeader() { FStream.ReadHeader(); }

void TXlsRecordLoader::SkipRecord() { FStream.SkipRecord(); }

bool TXlsRecordLoader::RestOfStreamIsZeros() {
    if (FStream.HeaderMadeUp()) return true;
    if (FStream.HeaderId() != 0 || FStream.HeaderSize() != 0) return false;
    // Padding fills at most a sector; more than that is no padding.
    const int64_t rest = FOle.StreamSize() - FOle.GetPosition();
    if (rest > 4096) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(rest, 0)));
    FOle.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

bool TXlsRecordLoader::AtEndOfStream() {
    if (FStream.AtEndOfStream() || FRecordsStopAt >= 0 || FFrameLost) return true;
    // A sheet's BOF that the end of the stream cuts begins no section: the records stop before it
    // (ReportSheetsLeftOut tells of the sheets left out).
    return FStream.HeaderId() == Id::Bof && GetSheetIndex() >= 0 &&
           FOle.GetPosition() + FStream.HeaderSize() > FOle.StreamSize();
}

void TXlsRecordLoader::ReadRecord(TRCX* rcx, int32_t& id, TRecordPtr<TContinueRecord>& chain) {
    TakeChartLength();
    FBody = FStream.ReadRecordInPlace(rcx, id, chain, FBodyRoom);
    ++FRecordsRead;
    // A record that the end of the stream cuts is damaged as one cut short is: nothing is read of
    // the bytes that are not there.
    int32_t announced = 0, held = 0;
    if (FStream.TakeCutByEnd(announced, held)) {
        FCutByEnd = true;
        RaiseCutByEnd(held, announced);
    }
}

std::u16string TXlsRecordLoader::DescribeMissingSheets(int32_t sheetsRead) {
    if (sheetsRead > 0) return u"the workbook globals hold no BOUNDSHEET record: they name no sheet";
    if (FLastHeldAt < 0) {
        // The load stopped before any record: the stream holds none, or begins with one of id 0.
        if (FStream.HeaderMadeUp()) return u"the stream holds no record";
        return u"the stream begins with " + DescribeBiffRecord(FStream.HeaderId(), FStream.HeaderPosition()) +
               u", where the BOF of the workbook globals belongs";
    }
    const std::u16string last = DescribeRecord(FLastHeldId, FLastHeldAt);
    if (FStream.HeaderMadeUp() || FStream.AtEndOfStream())
        return u"the stream ends after " + last + u", before any sheet";
    // The load stops at a record of id 0 (zeros after the last section).
    const TMessageArg args[] = {TMessageArg(FStream.HeaderPosition())};
    return u"no sheet follows " + last +
           StringFormatInvariant(u": the record at stream position {0} has id 0", args, 0);
}

void TXlsRecordLoader::WalkSubstreams(int64_t until, int32_t& count, int32_t& depth) {
    while (!FStream.HeaderMadeUp() && FStream.HeaderPosition() < until) {
        const uint16_t id = FStream.HeaderId();
        if (id == Id::Bof) {
            if (depth == 0) ++count;
            ++depth;
        } else if (id == Id::Eof) {
            depth = std::max(depth - 1, 0);
        } else if (depth == 0) {
            break;
        }
        FStream.SkipRecord();
        FStream.ReadHeader();
    }
}

void TXlsRecordLoader::ReportUnnamedSubstreams(int32_t sheetsRead) {
    if (FStreamEndTold || FRecordsStopAt >= 0 || sheetsRead < Globals().SheetDirectory.Count() ||
        FStream.HeaderMadeUp() || FStream.HeaderId() != Id::Bof)
        return;
    // The records go on after the last sheet the directory names: the substreams there are named
    // by no BOUNDSHEET (one lost, or its length swallowed by the record before it), and left out.
    const int64_t first = FStream.HeaderPosition();
    int32_t count = 0, depth = 0;
    try {
        WalkSubstreams(std::numeric_limits<int64_t>::max(), count, depth);
    } catch (const Exception&) {
        // A header past the limit ends the walk: what was counted is told.
    }
    const TMessageArg args[] = {TMessageArg(first), TMessageArg(sheetsRead), TMessageArg(count - 1)};
    std::u16string text = StringFormatInvariant(
        u"the BOF record (0x0809) at stream position {0} begins a substream after the {1} sheets of the "
        u"directory, and no BOUNDSHEET record names it: it is left out",
        args, 2);
    if (count > 1)
        text += StringFormatInvariant(count == 2 ? u", and so is {2} more substream after it"
                                                 : u", and so are {2} more substreams after it",
                                      args, 2);
    FStreamEndTold = true;
    // Placed where the stream puts it: after the sheets read.
    WriteStreamReport(Id::Bof, first, sheetsRead + 1, text);
}

void TXlsRecordLoader::ReportSheetsLeftOut(int32_t sheetsRead) {
    ReportUnnamedSubstreams(sheetsRead);
    if (FStreamEndTold || sheetsRead < 0) return;
    const std::u16string left = DescribeSheetsLeftOut(sheetsRead);
    if (left.empty()) return;
    std::u16string where;
    const int64_t at = FStream.HeaderPosition();
    if (FRecordsStopAt >= 0) {
        const TMessageArg args[] = {TMessageArg(FRecordsStopId), TMessageArg(FRecordsStopAt), TMessageArg(sheetsRead + 1)};
        where = FRecordsStopId == Id::Bof
                    ? StringFormatInvariant(u"the BOF record (0x0809) at stream position {1}, which begins sheet "
                                            u"{2}, names no kind of section and only zeros follow it: the stream was "
                                            u"cut there",
                                            args, 2)
                    : StringFormatInvariant(u"the record (0x{0:X4}) at stream position {1}, where the BOF of sheet "
                                            u"{2} belongs, is none and only zeros follow it: the stream was cut there",
                                            args, 2);
    } else if (FStream.HeaderMadeUp()) {
        where = DescribeStreamEnd(FOle.GetPosition(), FOle.StreamSize());
    } else if (FStream.HeaderId() == Id::Bof) {
        const TMessageArg args[] = {TMessageArg(std::max<int64_t>(FOle.StreamSize() - at - 4, 0)),
                                    TMessageArg(at), TMessageArg(sheetsRead + 1)};
        where = StringFormatInvariant(u"the stream ends {0} bytes into the body of the BOF record (0x0809) at stream "
                                      u"position {1}, which begins sheet {2}",
                                      args, 2);
    } else {
        const TMessageArg args[] = {TMessageArg(at), TMessageArg(FStream.HeaderId())};
        where = StringFormatInvariant(u"the records stop at stream position {0}, where a record of id 0x{1:X4} "
                                      u"stands in place of the next sheet's BOF",
                                      args, 1);
    }
    FStreamEndTold = true;
    WriteStreamReport(FLastHeldId, FLastHeldAt, sheetsRead + 1, where + u": " + left);
}

void TXlsRecordLoader::JoinChainToBody(const TContinueRecord* chain) {
    if (!chain) return;
    if (FBody.data() != FBodyRoom.data() || FBody.size() != FBodyRoom.size())
        FBodyRoom.assign(FBody.begin(), FBody.end());
    for (const TContinueRecord* c = chain; c; c = c->Continue.get())
        FBodyRoom.insert(FBodyRoom.end(), c->Data.begin(), c->Data.end());
    FBody = FBodyRoom;
}

void TXlsRecordLoader::CompleteFixedFields(int32_t id, int32_t generation) {
    const std::span<const uint8_t> defaults = FixedFieldDefaults(id, generation);
    const size_t size = FBody.size();
    if (size >= defaults.size()) return;
    if (FBody.data() != FBodyRoom.data() || size != FBodyRoom.size()) FBodyRoom.assign(FBody.begin(), FBody.end());
    FBodyRoom.insert(FBodyRoom.end(), defaults.begin() + static_cast<std::ptrdiff_t>(size), defaults.end());
    FBody = FBodyRoom;
    ReportShortRecord(id, FRecordPosition, size, defaults.size());
}

void TXlsRecordLoader::AddCutShortName(int32_t id, std::span<const uint8_t> body, std::u16string name,
                                       int32_t statedTokens) {
    TBinRecordLoader::AddCutShortName(
        id, FRecordPosition, body.size(),
        TNameRecord::CreateCutShort(id, body, std::move(name), Globals().Names.Count()), statedTokens);
}

void TXlsRecordLoader::FillRcxCell(TRCX* rcx) const { FillCellPosition(rcx, FBody, XFMap()); }

void TXlsRecordLoader::CellLongerThanFields(TRCX* rcx, int32_t id, size_t fields) {
    TFieldCheck check{static_cast<int32_t>(fields), static_cast<int32_t>(FBody.size())};
    if (FMeasuredHere) ReframeToFields(FRecordPosition, check);
    TRecordPtr<TContinueRecord> chain;
    if (!check.Reframed && ReframeOffLength(rcx, id, FRecordPosition, static_cast<int32_t>(fields), chain)) return;
    // One too short cannot be read, and is left out as such.
    if (FBody.size() < fields) {
        if (id == Id::Number && FBody.size() >= 6) throw ERangeError();
        XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    }
    ReportFieldLengthOff(id, FRecordPosition, check);
}

void TXlsRecordLoader::ReportUndefinedFormulaResult(int32_t id, const TRCX& rcx) {
    const bool error = FBody[6] == 2;
    const TMessageArg args[] = {TMessageArg(static_cast<int64_t>(error ? FBody[8] : FBody[6])),
                                TMessageArg(TCellAddress::Create(rcx.Row + 1, rcx.Col + 1).CellRef())};
    ReportRecord(id, FRecordPosition,
                 StringFormatInvariant(error ? u" stores an error result of code {0}, which is no error value: cell "
                                               u"{1} keeps its formula without a stored value"
                                             : u" stores a result of kind {0}, which the format does not define: cell "
                                               u"{1} keeps its formula without a stored value",
                                       args, 0));
}

TRecordPtr<TxBaseRecord> TXlsRecordLoader::CreateGenericRecord(int32_t id, TRecordPtr<TContinueRecord> chain,
                                                               std::vector<uint8_t> body) {
    // Chart records (from 0x1001 on) stay plain raw records until the chart model takes them.
    return MakeRecord<TxBaseRecord>(id, std::move(body), std::move(chain));
}

void TXlsRecordLoader::CopyRawRecord(TMiscRecordList& list, int32_t& depth) {
    int32_t id;
    FStream.ReadRecordBody(nullptr, id, FBodyRoom);
    FBody = FBodyRoom;
    // Kept as raw bytes: one that the end of the stream cuts keeps those that are there.
    int32_t announced = 0, held = 0;
    FStream.TakeCutByEnd(announced, held);
    if (id == Id::Eof) {
        --depth;
        list.Add(MakeRecord<TEOFRecord>());
    } else if (id == Id::Bof) {
        ++depth;
        list.Add(MakeRecord<TBOFRecord>(id, CopyByteArray(FBody)));
    } else {
        list.Add(MakeRecord<TxBaseRecord>(id, FBody));
    }
}

void TXlsRecordLoader::SkipSubstream() {
    // Passed over to where its frame ends, so that a damaged length inside it costs no record of
    // the section around it.
    if (!FStream.HeaderMadeUp() && FStream.HeaderId() == Id::Bof) {
        const int64_t end = PassedChartEnd(FStream.HeaderPosition());
        if (end >= 0) {
            FStream.SeekTo(end);
            return;
        }
    }
    int32_t depth = 0;
    do {
        const uint16_t id = FStream.HeaderId();
        if (id == Id::Bof) ++depth;
        if (id == Id::Eof) --depth;
        ReadRawRecord();
    } while (depth > 0 && !FStream.AtEndOfStream());
}

TRecordPtr<TxBaseRecord> TXlsRecordLoader::ReadRawRecord() {
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    ReadRecord(nullptr, id, chain);
    Dispatcher().SetLastRecordId(id);
    return MakeRecord<TxBaseRecord>(id, FBody, std::move(chain));
}

TRecordPtr<TBaseRecord> TXlsRecordLoader::ReadObjOrTxo() {
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    const int64_t position = FStream.HeaderPosition();
    ReadRecord(nullptr, id, chain);
    Dispatcher().SetLastRecordId(id);
    if (id != Id::Obj && id != Id::Txo) return nullptr;
    // Measured as the dispatched records are: a drawing reads its objects itself.
    TFieldCheck fields = MeasureFields(id, IsBiff8() ? 8 : 5, FBody, chain != nullptr);
    if (fields.Fields >= 0) [[unlikely]] {
        ReframeToFields(position, fields, id, IsBiff8() ? 8 : 5);
        ReportFieldLength(id, position, fields);
    }
    return MakeRecord<TxBaseRecord>(id, FBody, std::move(chain));
}

bool TXlsRecordLoader::StopsWhereBofBelongs(int32_t id, int64_t position, bool version) {
    // A BOF cut after its version and padded keeps the version, with zeros for its kind.
    const bool kind = version && FBody.size() >= 4 && IsKnownSubstreamType(LoadUInt16LE(FBody.data() + 2));
    if (kind || GetSheetIndex() < 0 || !RestOfStreamIsZeros()) return false;
    FRecordsStopAt = position;
    FRecordsStopId = id;
    return true;
}

bool TXlsRecordLoader::StreamBeginsBiff8() {
    uint16_t version = 0, kind = 0;
    return FStream.PeekHeader(4, version, kind) && version == TBOFRecord::Biff8Version;
}

TRecordPtr<TBOFRecord> TXlsRecordLoader::ReadBof() {
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    const int64_t position = FStream.HeaderPosition();
    id = FStream.HeaderId();
    try {
        ReadRecord(nullptr, id, chain);
    } catch (const Exception& e) {
        RaiseForUnreadRecord(e, id, position);
    }
    Dispatcher().SetLastRecordId(id);
    NoteBofRead(id, position);
    // The globals' BOF, and a sheet's, hold 16 bytes: one of another length may have lost the frame.
    // The stream's first BOF is this version's when its version word says so, whatever its length.
    if (id == Id::Bof && FBody.size() != 16 && (FSheetAwaited >= 0 || (position == 0 && StreamBeginsBiff8()))) [[unlikely]]
        ReframeOffLength(nullptr, id, position, 16, chain);
    const bool version = id == Id::Bof && FBody.size() >= 2 && LoadUInt16LE(FBody.data()) == TBOFRecord::Biff8Version;
    if (StopsWhereBofBelongs(id, position, version)) return nullptr;
    if (id != Id::Bof) return nullptr;
    // A sheet's BOF of another version, where the directory places a sheet of this workbook: its
    // records are this workbook's.
    const bool sheetVersion = !version && FSheetAwaited >= 0 && FBody.size() >= 4;
    if (!version && !sheetVersion) RaiseForRecord(TXlsErr::UnsupportedOldVersion, id, position);
    std::vector<uint8_t> body = CopyByteArray(FBody);
    if (sheetVersion) [[unlikely]] {
        const TMessageArg args[] = {TMessageArg(int32_t{LoadUInt16LE(body.data())}), TMessageArg(FSheetAwaited + 1)};
        StoreUInt16LE(body.data(), TBOFRecord::Biff8Version);
        WriteStreamReport(id, position, FSheetAwaited + 1,
                          DescribeBiffRecord(id, position) +
                              StringFormatInvariant(u" names version 0x{0:X4} where sheet {1} begins: the sheet reads "
                                                    u"as one of the workbook's version",
                                                    args, 1));
    }
    auto bof = MakeRecord<TBOFRecord>(id, std::move(body), std::move(chain));
    SettleSheetBof(*bof, id, position);
    // The first section of a workbook stream is its globals: a first BOF whose substream type is
    // none the format knows (a damaged word) is read as theirs.
    if (position == 0 && GetSheetIndex() < 0 && bof->DataSize() >= 4) {
        const uint16_t type = bof->GetWord(2);
        if (!IsKnownSubstreamType(type)) {
            bof->SetWord(2, TBOFRecord::Globals);
            // Told as a record of the globals it starts, which a sheet's BOF is not.
            if (TabuloTrace::HasListeners())
                WriteStreamReport(id, position, 0,
                                  DescribeRecord(id, position) +
                                      u" names no kind of section: it reads as the BOF of the workbook globals");
        }
    }
    return bof;
}

TRecordPtr<TBaseRecord> TXlsRecordLoader::ReadCellRecord(TRCX* rcx) {
    for (;;) {
        int32_t id;
        TRecordPtr<TContinueRecord> chain;
        const int64_t position = FStream.HeaderPosition();
        ReadRecord(rcx, id, chain);
        Dispatcher().SetLastRecordId(id);
        if (FCachedSeriesCount >= 0) CheckCachedValue(id, position);
        try {
            switch (id) {
            case Id::Blank:
                FillRcxCell(rcx);
                return TRecordPtr<TBaseRecord>(TBlankRecord::Shared());
            case Id::Number:
                FillRcxCell(rcx);
                return TNumberRecord::CreateFromBiff(FBody);
            case Id::BoolErr:
                FillRcxCell(rcx);
                return TBoolErrRecord::CreateFromBiff(FBody);
            case Id::Label:
                FillRcxCell(rcx);
                JoinChainToBody(chain.get());
                return TLabelRecord::Create(std::vector<uint8_t>(FBody.begin(), FBody.end()));
            default:
                return nullptr;
            }
        } catch (const Exception& e) {
            // The cell that cannot be read is left out; the cells after it are still read.
            LeaveOutFailedRecord(e, id, position, false);
        }
        const uint16_t next = FStream.HeaderId();
        if (next != Id::Blank && next != Id::Number && next != Id::BoolErr && next != Id::Label) return nullptr;
    }
}

TRecordPtr<TBaseRecord> TXlsRecordLoader::LoadChartRecord(TRCX* rcx) {
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    const int64_t position = FStream.HeaderPosition();
    TakeChartLength();
    if (FChartNesting > 0 && FSectionEnd >= 0 && position + 4 + FStream.HeaderSize() > FSectionEnd) [[unlikely]]
        RaiseChartOverrun(FStream.HeaderId(), position);
    ReadRecord(rcx, id, chain);
    Dispatcher().SetLastRecordId(id);
    // The chain goes with the typed record; a copy stays for the plain record made when the body
    // cannot be read as its kind.
    TRecordPtr<TContinueRecord> kept = TBaseRecord::CloneAs<TContinueRecord>(chain.get(), nullptr);
    TFieldCheck fields = MeasureFields(id, IsBiff8() ? 8 : 5, FBody, chain != nullptr, true);
    if (fields.Fields >= 0) [[unlikely]]
        ReframeToFields(position, fields, id, IsBiff8() ? 8 : 5, true);
    try {
        const TInnerRecordScope inner(*this, id, position);
        auto record = CreateChartRecord(id, std::move(chain), CopyByteArray(FBody), Names(), *FunctionCache(), &Globals());
        ReportFieldLength(id, position, fields);
        CheckChartRecordValues(id, position, *record);
        return record;
    } catch (const Exception& e) {
        // Kept as a plain chart record: the chart reads it as one it does not know, and a block
        // that follows it still has its owner.
        LeaveOutFailedRecord(e, id, position, false);
        if (id < ChartIds::Units) return CreateGenericRecord(id, std::move(kept), CopyByteArray(FBody));
        return TxChartBaseRecord::CreateWithContinue(id, kept, CopyByteArray(FBody));
    }
}

void TXlsRecordLoader::SeekToSheet(int32_t sheetIndex, TWorkbookGlobals& globals) {
    if (sheetIndex < 0 || sheetIndex >= globals.SheetDirectory.Count())
        XlsMessages::RaiseError(TXlsErr::InvalidFile);
    const int64_t position = globals.SheetDirectory.BoundSheets[sheetIndex]->GetStreamPosition();
    if (position < 0 || position > FStream.Ole().StreamSize() - 4) {
        const TMessageArg args[] = {TMessageArg(sheetIndex + 1), TMessageArg(position),
                                    TMessageArg(FStream.Ole().StreamSize())};
        const std::u16string where =
            StringFormatInvariant(u" (the BOUNDSHEET record (0x0085) of sheet {0} places it at stream "
                                  u"position {1}, where no record of the stream's {2} bytes begins)",
                                  args, 2);
        throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) + where,
                                         static_cast<int32_t>(TXlsErr::InvalidFile));
    }
    FStream.SeekTo(position);
    FFrameLost = false;
    BeginSheetFrame(sheetIndex, globals);
}

bool TXlsRecordLoader::SkipUnnamedSubstreams(int32_t sheetIndex, const TWorkbookGlobals& globals) {
    const TBoundSheetList& directory = globals.SheetDirectory;
    if (sheetIndex < 0 || sheetIndex >= directory.Count() || FStream.HeaderMadeUp() || FStream.HeaderId() != Id::Bof)
        return false;
    const int64_t here = FStream.HeaderPosition();
    const int64_t wanted = directory.BoundSheets[sheetIndex]->GetStreamPosition();
    if (wanted <= here || wanted > FStream.Ole().StreamSize() - 4) return false;
    for (int32_t i = 0; i < directory.Count(); ++i)
        if (directory.BoundSheets[i]->GetStreamPosition() == here) return false;
    // Walks the headers of the substreams from here: the sheet's BOF must begin where one of them
    // ends, else the directory's places are not the stream's and it is read in its order.
    int32_t count = 0, depth = 0;
    bool landed = false;
    try {
        WalkSubstreams(wanted, count, depth);
        landed = depth == 0 && !FStream.HeaderMadeUp() && FStream.HeaderPosition() == wanted &&
                 FStream.HeaderId() == Id::Bof;
    } catch (const Exception&) {
        // A header past the limit ends the walk without a landing.
    }
    if (!landed) {
        FStream.SeekTo(here);
        return false;
    }
    const TMessageArg args[] = {TMessageArg(here), TMessageArg(sheetIndex + 1), TMessageArg(wanted),
                                TMessageArg(count - 1)};
    std::u16string text = StringFormatInvariant(
        u"the BOF record (0x0809) at stream position {0} begins a substream that no BOUNDSHEET record names: it is "
        u"left out, and sheet {1} is read from stream position {2}, where its BOUNDSHEET record places it",
        args, 3);
    if (count > 1)
        text += StringFormatInvariant(count == 2 ? u"; so is {3} more substream before it"
                                                 : u"; so are {3} more substreams before it",
                                      args, 3);
    WriteStreamReport(Id::Bof, here, sheetIndex + 1, text);
    return true;
}

void TXlsRecordLoader::PlaceSheet(int32_t sheetIndex, const TWorkbookGlobals& globals) {
    const bool lost = std::exchange(FFrameLost, false);
    FSectionEnd = -1;
    FSheetAwaited = -1;
    const TBoundSheetList& directory = globals.SheetDirectory;
    if (sheetIndex < 0 || sheetIndex >= directory.Count()) return;
    if (!lost && SkipUnnamedSubstreams(sheetIndex, globals)) return BeginSheetFrame(sheetIndex, globals);
    const bool bofHere = !FStream.HeaderMadeUp() && FStream.HeaderId() == Id::Bof;
    if (!lost && (bofHere || FRecordsStopAt >= 0)) return BeginSheetFrame(sheetIndex, globals);
    // The sheet's BOF is not where the records before it end: it is read where its BOUNDSHEET
    // places it, when a BOF stands there.
    const int64_t wanted = directory.BoundSheets[sheetIndex]->GetStreamPosition();
    const int64_t size = FOle.StreamSize();
    const int64_t here = FStream.HeaderMadeUp() ? size : FStream.HeaderPosition();
    const uint16_t hereId = FStream.HeaderId();
    if (wanted == here && FStream.HeaderId() == Id::Bof && !FStream.HeaderMadeUp())
        return BeginSheetFrame(sheetIndex, globals);
    if (wanted < 0 || wanted > size - 4 || wanted == here) {
        // Nowhere to go: the records stop (ReportSheetsLeftOut tells of the sheets left out).
        if (lost) FFrameLost = true;
        return;
    }
    FStream.SeekTo(wanted);
    if (FStream.HeaderId() != Id::Bof) {
        if (FStream.HeaderMadeUp() || here >= size) FStream.SeekTo(size);
        else FStream.SeekTo(here);
        if (lost) FFrameLost = true;
        return;
    }
    if (!lost && !FStream.HeaderMadeUp()) {
        // The sheet before ended at an EOF that was no end of its records, or the stream ended
        // inside it: told here, as it was not where it ended.
        const TMessageArg args[] = {TMessageArg(here), TMessageArg(int32_t{hereId}), TMessageArg(sheetIndex + 1),
                                    TMessageArg(wanted), TMessageArg(sheetIndex)};
        std::u16string text = DescribeOffLength();
        text += here >= size ? StringFormatInvariant(u"the records of sheet {4} run to the end of the stream, past where "
                                                     u"the BOF of sheet {2} stands",
                                                     args, 4)
                             : StringFormatInvariant(u"the record at stream position {0}, of id 0x{1:X4}, stands where "
                                                     u"the BOF of sheet {2} belongs",
                                                     args, 2);
        text += StringFormatInvariant(u": sheet {4} keeps the records read before it, and sheet {2} is read from "
                                      u"stream position {3}, where its BOUNDSHEET record places it",
                                      args, 4);
        WriteStreamReport(FOffLengthAt >= 0 ? FOffLengthId : hereId, FOffLengthAt >= 0 ? FOffLengthAt : here,
                          sheetIndex, text);
        FStreamEndTold = true;
    }
    BeginSheetFrame(sheetIndex, globals);
}

void TXlsRecordLoader::BeginSheetFrame(int32_t sheetIndex, const TWorkbookGlobals& globals) {
    FFrameWalks = 0;
    FOffLengthAt = -1;
    FLaterMendAt = -1;
    FSectionEnd = -1;
    FSheetAwaited = sheetIndex;
    const TBoundSheetList& directory = globals.SheetDirectory;
    if (FStream.HeaderMadeUp() || FStream.HeaderId() != Id::Bof || sheetIndex < 0 || sheetIndex >= directory.Count())
        return;
    const int64_t start = FStream.HeaderPosition();
    if (directory.BoundSheets[sheetIndex]->GetStreamPosition() != start) return;
    int64_t end = -1;
    for (int32_t i = 0; i < directory.Count(); ++i) {
        const int64_t at = directory.BoundSheets[i]->GetStreamPosition();
        if (at > start && (end < 0 || at < end)) end = at;
    }
    if (end < 0 || end > FOle.StreamSize() - 4) return;
    // The sheet ends there only when the next one begins there.
    uint8_t header[4];
    FOle.SetPosition(end);
    FOle.Read(header, 4);
    FStream.SeekTo(start);
    if (LoadUInt16LE(header) == Id::Bof) FSectionEnd = end;
}

int64_t TXlsRecordLoader::FrameEnd() {
    if (FSheetAwaited >= 0 || Dispatcher().CurrentSheet()) return FSectionEnd;
    // The globals end where the first sheet begins, once the directory places every sheet after here.
    const TBoundSheetList& directory = Globals().SheetDirectory;
    int64_t end = -1;
    for (int32_t i = 0; i < directory.Count(); ++i) {
        const int64_t at = directory.BoundSheets[i]->GetStreamPosition();
        if (at <= FRecordPosition) return -1;
        if (end < 0 || at < end) end = at;
    }
    return end;
}

bool TXlsRecordLoader::FrameHoldsFrom(int64_t position, TFrameWalk walk, int32_t* walked, int64_t* last) {
    int32_t steps = 0, unnamed = 0;
    int64_t lastAt = -1;
    if (!walked) walked = &steps;
    if (!last) last = &lastAt;
    *walked = 0;
    *last = -1;
    ++FFrameWalks;
    const int64_t size = FOle.StreamSize();
    const int64_t end = FrameEnd();
    const int64_t limit = end >= 0 ? std::min(end, size) : size;
    uint8_t header[4];
    int32_t depth = 1;
    while (depth > 0) {
        if (position + 4 > limit) return false;
        FOle.SetPosition(position);
        FOle.Read(header, 4);
        const uint16_t id = LoadUInt16LE(header), length = LoadUInt16LE(header + 2);
        if (length > TBiffRecordHeader::MaxRecordSize) return false;
        // Writers leave a few records of kinds without a name here; a walk off the frame meets
        // such ids at nearly every header.
        if (BiffRecordName(id).empty() && ((*walked == 0 && walk != TFrameWalk::AnyFirst) ||
                                           ++unnamed > std::max(2, *walked / 8)))
            return false;
        if (walk == TFrameWalk::AfterChart && depth == 1 && id >= ChartIds::Units && id <= 0x10FF) return false;
        if (position + 4 + length > limit) return false;
        *last = position;
        position += 4 + length;
        ++*walked;
        if (id == Id::Bof) ++depth;
        else if (id == Id::Eof) --depth;
    }
    if (end >= 0) return position == end;
    // The globals end where a sheet begins; a sheet at the stream's end, or before the zeros that
    // pad it, or before another substream.
    const bool inSheet = FSheetAwaited >= 0 || Dispatcher().CurrentSheet();
    if (position + 4 > size) return inSheet;
    FOle.SetPosition(position);
    FOle.Read(header, 4);
    if (LoadUInt16LE(header) == Id::Bof) return true;
    if (!inSheet || size - position > 4096) return false;
    std::vector<uint8_t> rest(static_cast<size_t>(size - position));
    FOle.SetPosition(position);
    FOle.Read(rest.data(), static_cast<int64_t>(rest.size()));
    return std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; });
}

bool TXlsRecordLoader::ReframeOffLength(TRCX* rcx, int32_t id, int64_t position, int32_t fieldsLength,
                                        TRecordPtr<TContinueRecord>& chain) {
    if (FLaterMendAt >= 0 && ApplyLaterMend(rcx, id, position, chain)) [[unlikely]]
        return true;
    const auto held = static_cast<int32_t>(FBody.size());
    const bool oddNext = FStream.HeaderMadeUp() || FStream.HeaderSizeAboveLimit() || BiffRecordName(FStream.HeaderId()).empty();
    if (oddNext) {
        FOffLengthId = id;
        FOffLengthAt = position;
        FOffLengthHeld = held;
        FOffLengthFields = fieldsLength;
    }
    // Only the sections read at the top of the stream (not an embedded chart's), a few walks each.
    if (FChartNesting > 0 || chain || fieldsLength < 0 || fieldsLength > TBiffRecordHeader::MaxRecordSize ||
        FFrameWalks >= 8 || IsContinueId(id) || (id == Id::Bof && FSheetAwaited < 0 && position != 0) || id == Id::Eof ||
        // One that took in the BOUNDSHEET after it reads on from there (ReadOnAtSwallowedBoundSheet).
        (id == Id::BoundSheet && held > fieldsLength))
        return false;
    // The walk reads over the stream's read-ahead, where the body may lie.
    if (FBody.data() != FBodyRoom.data()) {
        FBodyRoom.assign(FBody.begin(), FBody.end());
        FBody = FBodyRoom;
    }
    const int64_t size = FOle.StreamSize();
    const int64_t next = FStream.HeaderMadeUp() ? size : FStream.HeaderPosition();
    const int64_t fieldsEnd = position + 4 + fieldsLength;
    int32_t walked = 0;
    if (next < size && FrameHoldsFrom(next, TFrameWalk::KnownFirst, &walked)) {
        FStream.SeekTo(next);
        return false;
    }
    // Records that go on in their frame a while after it lose it further on, not here.
    if (walked >= FrameLostWithin) {
        FOffLengthAt = -1;
        FStream.SeekTo(next);
        return false;
    }
    if (fieldsEnd + 4 > size || !FrameHoldsFrom(fieldsEnd, TFrameWalk::KnownFirst)) {
        FStream.SeekTo(next);
        return false;
    }
    ReadAgainAs(rcx, position, fieldsLength, chain);
    FOffLengthAt = -1;
    const TMessageArg args[] = {TMessageArg(held), TMessageArg(fieldsLength), TMessageArg(fieldsEnd)};
    const std::u16string what =
        StringFormatInvariant(u" states {0} bytes where its fields take {1}, and the records after its stated "
                              u"length lose their frame while those after its fields keep it: it is read as "
                              u"{1} bytes, and the records after it from stream position {2}",
                              args, 2);
    // A sheet's BOF belongs to the sheet its BOUNDSHEET places there, which is not current yet.
    if (id == Id::Bof && FSheetAwaited >= 0 && TabuloTrace::HasListeners())
        WriteStreamReport(id, position, FSheetAwaited + 1, DescribeRecord(id, position) + what);
    else
        ReportRecord(id, position, what);
    return true;
}

bool TXlsRecordLoader::InSheetFrame(bool isGlobals, const TSheet* section) {
    return !isGlobals && section && FChartNesting == 0 && Dispatcher().CurrentSheet() == section;
}

void TXlsRecordLoader::ReadAgainAs(TRCX* rcx, int64_t position, int32_t length, TRecordPtr<TContinueRecord>& chain) {
    FStream.SeekTo(position);
    FStream.SetHeaderSize(static_cast<uint16_t>(length));
    int32_t again = 0;
    ReadRecord(rcx, again, chain);
}

namespace {
// A header that no record of a BIFF8 workbook stream has: a kind of the older generations alone,
// or one far longer than its kind's fields ever are. A record of the stream's kinds that is a few
// bytes longer than its fields, or shorter, is taken for its own damage, read where it stands.
bool HeaderForeignToWorkbookStream(int32_t id, int32_t size) {
    bool ruled = false;
    for (const TRecordGroup group : {TRecordGroup::Biff8, TRecordGroup::Chart}) {
        const TRecordLengthRule* rule = FindRecordLengthRule(id, group);
        if (!rule) continue;
        ruled = true;
        if (rule->Most == 0xFFFF || size <= rule->Most + 4) return false;
    }
    if (ruled) return true;
    for (const TRecordGroup group : {TRecordGroup::Biff2, TRecordGroup::Biff3, TRecordGroup::Biff4, TRecordGroup::Biff5})
        if (FindRecordLengthRule(id, group)) return true;
    return false;
}
} // namespace

bool TXlsRecordLoader::ReframeAtOddHeader(TRCX* rcx, int32_t id, int64_t position,
                                          TRecordPtr<TContinueRecord>& chain) {
    // Till the record found ahead is read, those before it stand as written.
    if (FLaterMendAt >= 0) [[unlikely]] {
        if (position < FLaterMendAt) return false;
        if (ApplyLaterMend(rcx, id, position, chain)) return true;
    }
    if (FChartNesting > 0 || chain || FStream.HeaderMadeUp() || FFrameWalks >= 8 ||
        IsContinueId(id) || id == Id::Bof || id == Id::Eof || id == Id::BoundSheet)
        return false;
    // A header where the next sheet begins took the sheet's EOF in too.
    const bool pastSection = FSectionEnd >= 0 && Dispatcher().CurrentSheet() && FStream.HeaderPosition() >= FSectionEnd;
    if (!FStream.HeaderSizeAboveLimit() && !BiffRecordName(FStream.HeaderId()).empty() && !pastSection &&
        // In the globals, before any sheet, a header no workbook stream holds is as odd as one of
        // no kind: a length lost there would cost every sheet, and their records are few.
        (Dispatcher().CurrentSheet() || FSheetAwaited >= 0 ||
         !HeaderForeignToWorkbookStream(FStream.HeaderId(), FStream.HeaderSize())))
        [[likely]]
        return false;
    const auto held = static_cast<int32_t>(FBody.size());
    if (FBody.data() != FBodyRoom.data()) {
        FBodyRoom.assign(FBody.begin(), FBody.end());
        FBody = FBodyRoom;
    }
    const int64_t next = FStream.HeaderPosition();
    const int64_t size = FOle.StreamSize();
    int32_t walked = 0;
    int64_t lastWalked = -1;
    const bool holds = FrameHoldsFrom(next, TFrameWalk::AnyFirst, &walked, &lastWalked);
    // A record of the few after it whose own length lost the frame may be the damaged one.
    int32_t laterLength = -1, laterWalked = -1;
    if (!holds && walked > 0 && walked < FrameLostWithin)
        laterWalked = LaterMend(id, held, next, lastWalked, walked, laterLength);
    // A header of no kind may still lead to the section's end, its length swallowing the records
    // it spans: a length after which at least as many records keep their frame wins then (those
    // walks count on the budget, since whole files hold such records).
    const bool unnamedHolds = holds && !FStream.HeaderSizeAboveLimit() && BiffRecordName(FStream.HeaderId()).empty();
    // Records that go on in their frame a while after it lose it further on, not here.
    if ((holds && !unnamedHolds) || (!holds && walked >= FrameLostWithin)) {
        FStream.SeekTo(next);
        return false;
    }
    const std::vector<int32_t> lengths = LengthsNear(held, !holds);
    // Of the near lengths that keep the frame the one after which most records follow wins: a
    // longer one swallows whole records (a TABID of 6 bytes for 2 keeps the frame at 8 too).
    constexpr size_t nearLengths = NearLengthCount;
    int32_t found = -1, foundWalked = -1;
    for (size_t k = 0; k < lengths.size(); ++k) {
        const int32_t length = lengths[k];
        if (found >= 0 && k >= nearLengths) break;
        if (length < 0 || length == held || length > TBiffRecordHeader::MaxRecordSize || position + 8 + length > size)
            continue;
        if (!holds) --FFrameWalks; // the candidates walk on their own budget
        else if (FFrameWalks >= 8) break;
        int32_t candidateWalked = 0;
        if (FrameHoldsFrom(position + 4 + length, TFrameWalk::KnownFirst, &candidateWalked) &&
            (!holds || candidateWalked >= walked) && candidateWalked > foundWalked) {
            found = length;
            foundWalked = candidateWalked;
            if (holds || k >= nearLengths) break;
        }
    }
    if (!holds) ++FFrameWalks;
    // That one is, when its mend keeps more records than this one's: this one and those up to it
    // stand as written.
    if (laterLength >= 0 && laterWalked > foundWalked) {
        FLaterMendAt = lastWalked;
        FLaterMendLength = laterLength;
        FStream.SeekTo(next);
        return false;
    }
    if (found < 0) {
        FStream.SeekTo(next);
        return false;
    }
    ReadAgainAtFramingLength(rcx, id, position, held, found, chain);
    return true;
}

void TXlsRecordLoader::ReadAgainAtFramingLength(TRCX* rcx, int32_t id, int64_t position, int32_t held, int32_t length,
                                                TRecordPtr<TContinueRecord>& chain) {
    ReadAgainAs(rcx, position, length, chain);
    const TMessageArg args[] = {TMessageArg(held), TMessageArg(length), TMessageArg(position + 4 + length)};
    ReportRecord(id, position,
                 StringFormatInvariant(u" states {0} bytes, and the records after it lose their frame, while those "
                                       u"after {1} bytes keep it: it is read as {1} bytes, and the records after it "
                                       u"from stream position {2}",
                                       args, 2));
}

int32_t TXlsRecordLoader::LaterMend(int32_t currentId, int32_t currentLength, int64_t from, int64_t position,
                                    int32_t before, int32_t& mended) {
    mended = -1;
    if (position < 0) return -1;
    const int64_t size = FOle.StreamSize();
    uint8_t header[4];
    const auto readHeader = [&](int64_t at, uint16_t& id, uint16_t& length) {
        if (at < 0 || at + 4 > size) return false;
        FOle.SetPosition(at);
        FOle.Read(header, 4);
        id = LoadUInt16LE(header);
        length = LoadUInt16LE(header + 2);
        return true;
    };
    uint16_t id = 0, held = 0, nextId = 0, nextLength = 0;
    if (!readHeader(position, id, held) || IsContinueId(id) || id == Id::Bof || id == Id::Eof || id == Id::BoundSheet)
        return -1;
    if (readHeader(position + 4 + held, nextId, nextLength) && nextLength <= TBiffRecordHeader::MaxRecordSize &&
        !BiffRecordName(nextId).empty())
        return -1;
    // A record read off the frame seldom has a length its kind allows, or an id among the kinds':
    // those walked before it must, or the frame was lost before them.
    const uint8_t groups = RecordGroupBit(TRecordGroup::Biff5) | RecordGroupBit(TRecordGroup::Biff8);
    const int32_t lastKind = RecordLengthRules().empty() ? 0 : RecordLengthRules().back().Id;
    const auto agrees = [&](uint16_t kind, uint16_t length) {
        return (!FindRecordLengthRule(kind, TRecordGroup::Biff5) && !FindRecordLengthRule(kind, TRecordGroup::Biff8)) ||
               RecordLengthFits(kind, length, groups);
    };
    // The record being read, when its kind does not allow its length, is the damaged one.
    if (id == 0 || id > lastKind || !agrees(static_cast<uint16_t>(currentId), static_cast<uint16_t>(currentLength)))
        return -1;
    for (int64_t at = from; at < position;) {
        uint16_t kind = 0, length = 0;
        if (!readHeader(at, kind, length) || kind == 0 || kind == Id::Bof || kind > lastKind || !agrees(kind, length))
            return -1;
        at += 4 + length;
    }
    // The candidates walk on their own budget, as those of the record being read do.
    const TRestoreOnExit walks(FFrameWalks, FFrameWalks);
    const std::vector<int32_t> lengths = LengthsNear(held, true);
    int32_t found = -1, foundWalked = -1;
    for (size_t k = 0; k < lengths.size(); ++k) {
        const int32_t length = lengths[k];
        if (found >= 0 && k >= NearLengthCount) break;
        if (length < 0 || length == held || length > TBiffRecordHeader::MaxRecordSize || position + 8 + length > size ||
            !agrees(id, static_cast<uint16_t>(length)))
            continue;
        int32_t candidateWalked = 0;
        if (FrameHoldsFrom(position + 4 + length, TFrameWalk::KnownFirst, &candidateWalked) &&
            candidateWalked > foundWalked) {
            found = length;
            foundWalked = candidateWalked;
            if (k >= NearLengthCount) break;
        }
    }
    if (found < 0) return -1;
    mended = found;
    return before + foundWalked;
}

bool TXlsRecordLoader::ApplyLaterMend(TRCX* rcx, int32_t id, int64_t position, TRecordPtr<TContinueRecord>& chain) {
    if (position < FLaterMendAt) return false;
    const int64_t at = std::exchange(FLaterMendAt, -1);
    if (position != at || chain || FStream.HeaderMadeUp()) return false;
    const auto held = static_cast<int32_t>(FBody.size());
    if (FBody.data() != FBodyRoom.data()) {
        FBodyRoom.assign(FBody.begin(), FBody.end());
        FBody = FBodyRoom;
    }
    ReadAgainAtFramingLength(rcx, id, position, held, FLaterMendLength, chain);
    return true;
}

bool TXlsRecordLoader::CostsTheSheet(const Exception& e, int32_t id, bool unread, bool isGlobals,
                                     const TSheet* section) {
    if (!InSheetFrame(isGlobals, section)) return false;
    return unread ? !EndsTheLoad(e) : FailureRefusesWorkbook(e, id, false);
}

std::u16string TXlsRecordLoader::WhyFrameLost(const Exception* e, bool unread) const {
    if (!e) {
        const TMessageArg args[] = {TMessageArg(FSectionEnd)};
        return StringFormatInvariant(FRecordPosition >= FSectionEnd
                                         ? u", which stands where the next sheet begins, before the sheet's EOF"
                                         : u", which runs past stream position {0}, where the next sheet begins",
                                     args, 0);
    }
    // A range check says nothing of the record in its own words.
    const std::u16string what = dynamic_cast<const ERangeError*>(e) ? std::u16string(u"a field runs past its end")
                                                                    : e->Message();
    return (unread ? u", whose header or body cannot be read (" : u", which cannot be read in its place (") + what +
           u")";
}

std::u16string TXlsRecordLoader::DescribeOffLength() const {
    if (FOffLengthAt < 0) return {};
    const TMessageArg args[] = {TMessageArg(FOffLengthHeld), TMessageArg(FOffLengthFields)};
    return DescribeRecord(FOffLengthId, FOffLengthAt) +
           StringFormatInvariant(u" states {0} bytes where its fields take {1}, and the records after it lose their "
                                 u"frame: ",
                                 args, 1);
}

void TXlsRecordLoader::EndSheetAtLostFrame(TRCX* rcx, int32_t id, int64_t position, std::u16string_view why) {
    ForgetNamedFailure();
    const int32_t sheet = GetSheetIndex() + 1;
    std::u16string text = DescribeOffLength();
    if (text.empty()) {
        const TMessageArg args[] = {TMessageArg(sheet)};
        text = StringFormatInvariant(u"the records of sheet {0} lose their frame: ", args, 0);
    }
    text += DescribeBiffRecord(id, position);
    text += why;
    const TMessageArg args[] = {TMessageArg(sheet)};
    text += StringFormatInvariant(u"; sheet {0} keeps the records read before it, and those from there to its end are "
                                  u"left out",
                                  args, 0);
    if (sheet < Globals().SheetDirectory.Count())
        text += u", and the sheets after it are read from where their BOUNDSHEET records place them";
    WriteStreamReport(FOffLengthAt >= 0 ? FOffLengthId : id, FOffLengthAt >= 0 ? FOffLengthAt : position, sheet, text);
    FFrameLost = true;
    // The sheet ends as at its EOF.
    FBody = {};
    FRecordMadeUp = false;
    DispatchRecord(rcx, false, Id::Eof, nullptr);
    Dispatcher().SetLastRecordId(Id::Eof);
}

bool TXlsRecordLoader::CostsTheGlobals(const Exception& e, int32_t id, bool unread, bool isGlobals) {
    if (!isGlobals || FChartNesting > 0 || Dispatcher().CurrentSheet()) return false;
    if (unread ? EndsTheLoad(e) : !FailureRefusesWorkbook(e, id, false)) return false;
    // The sheets are read without the rest of the globals only where the directory places every
    // one of them after here and a BOF stands where the first begins.
    const int64_t first = FrameEnd();
    uint16_t bofId = 0, size = 0;
    return first > FRecordPosition && FStream.PeekHeader(first, bofId, size) && bofId == Id::Bof;
}

int64_t TXlsRecordLoader::FirstSheetPlace() const {
    const TBoundSheetList& directory = Globals().SheetDirectory;
    int64_t first = -1;
    for (int32_t i = 0; i < directory.Count(); ++i) {
        const int64_t at = directory.BoundSheets[i]->GetStreamPosition();
        if (first < 0 || at < first) first = at;
    }
    return first;
}

bool TXlsRecordLoader::GlobalsRunPastFirstSheet(int64_t position) {
    if (Globals().SheetDirectory.Count() == 0 || FStream.HeaderMadeUp()) [[likely]]
        return false;
    const int64_t first = FirstSheetPlace();
    // The first sheet's BOF before the globals' EOF: a length before it took the EOF in.
    if (first == position) return FStream.HeaderId() == Id::Bof;
    if (first < position || position + 4 + FStream.HeaderSize() <= first) return false;
    uint16_t bofId = 0, size = 0;
    return FStream.PeekHeader(first, bofId, size) && bofId == Id::Bof;
}

void TXlsRecordLoader::EndGlobalsAtLostFrame(int32_t id, int64_t position, std::u16string_view why) {
    ForgetNamedFailure();
    const bool offBefore = FOffLengthAt >= 0 && FOffLengthAt < position;
    std::u16string text = offBefore ? DescribeOffLength() : std::u16string(u"the records of the workbook globals lose "
                                                                            u"their frame: ");
    text += DescribeBiffRecord(id, position);
    text += why;
    text += position < FirstSheetPlace()
                ? u"; the workbook globals keep the records read before it, those from there to the first sheet are "
                  u"left out, and the sheets are read from where their BOUNDSHEET records place them"
                : u"; the workbook globals end there, and the sheets are read from where their BOUNDSHEET records "
                  u"place them";
    WriteStreamReport(offBefore ? FOffLengthId : id, offBefore ? FOffLengthAt : position, 0, text);
    FOffLengthAt = -1;
    FFrameLost = true;
    // The globals end at the EOF made up at the stream's end, which is then no cut of the stream.
    FStream.SeekTo(FOle.StreamSize());
}

void TXlsRecordLoader::RaiseInGlobals(const Exception& e, int32_t id, int64_t position) {
    if (FOffLengthAt < 0 || FOffLengthAt >= position || Dispatcher().CurrentSheet()) RaiseForUnreadRecord(e, id, position);
    // Named by the record whose length took the reading off the frame, and the one that failed.
    const TMessageArg args[] = {TMessageArg(FOffLengthHeld), TMessageArg(FOffLengthFields)};
    const std::u16string place =
        DescribeRecord(FOffLengthId, FOffLengthAt) +
        StringFormatInvariant(u", which states {0} bytes where its fields take {1}, and the records after it lose their "
                              u"frame: ",
                              args, 1) +
        DescribeBiffRecord(id, position) + u" cannot be read";
    if (EndsTheLoad(e)) throw;
    const auto* adapter = dynamic_cast<const ETabuloXlsAdapterException*>(&e);
    const int32_t code = adapter ? adapter->ErrorCode() : static_cast<int32_t>(TXlsErr::ErrorReadingRecord);
    ForgetNamedFailure();
    RaiseForRecord(ETabuloXlsAdapterException(XlsMessages::FormatMessage(static_cast<TXlsErr>(code), {}, -1) + u" (" +
                                                  place + u")",
                                              code),
                   FOffLengthId, FOffLengthAt);
}

void TXlsRecordLoader::SettleSheetBof(TBOFRecord& bof, int32_t id, int64_t position) {
    const int32_t sheet = std::exchange(FSheetAwaited, -1);
    const TBoundSheetList& directory = Globals().SheetDirectory;
    if (sheet < 0 || sheet >= directory.Count() || bof.DataSize() < 4) return;
    const uint16_t type = bof.BofType();
    if (type != TBOFRecord::Globals && IsKnownSubstreamType(type)) return;
    uint16_t named = 0;
    std::u16string_view kind;
    switch (directory.BoundSheets[sheet]->GetSheetType()) {
    case 0: named = TBOFRecord::Worksheet, kind = u"worksheet"; break;
    case 1: named = TBOFRecord::MacroSheet, kind = u"macro sheet"; break;
    case 2: named = TBOFRecord::Chart, kind = u"chart sheet"; break;
    case 6: named = VbModuleType, kind = u"module"; break;
    default: return;
    }
    bof.SetWord(2, named);
    const TMessageArg args[] = {TMessageArg(int32_t{type}), TMessageArg(sheet + 1), TMessageArg(std::u16string(kind))};
    WriteStreamReport(id, position, sheet + 1,
                      DescribeBiffRecord(id, position) +
                          StringFormatInvariant(type == TBOFRecord::Globals
                                                    ? u" names the workbook globals where sheet {1} begins: the sheet "
                                                      u"reads as the {2} its BOUNDSHEET record names"
                                                    : u" names substream type 0x{0:X4}, no kind of sheet: sheet {1} "
                                                      u"reads as the {2} its BOUNDSHEET record names",
                                                args, 2));
}

// ---------------------------------------------------------------------------------------------
// Drawing objects

IShapeDefinitionReader* TXlsRecordLoader::ShapeDefinitions() {
    if (!FShapeDefinitions) FShapeDefinitions = std::make_unique<TXlsxShapeDefinitionReader>(&Globals());
    return FShapeDefinitions.get();
}

// The picture data of an old-style picture object, right after its OBJ.
constexpr uint16_t ImDataId = 0x007F;

TClientType TXlsRecordLoader::NextClientKind() {
    const uint16_t next = FStream.HeaderId();
    return next == Id::Obj ? ClientTypeObject : next == Id::Txo ? ClientTypeText : ClientTypeNone;
}

std::unique_ptr<TBaseClientData> TXlsRecordLoader::ReadClientData(TClientType,
                                                                   TRecordPtr<TContinueRecord>& spill) {
    const uint16_t next = FStream.HeaderId();
    if (next != Id::Obj && next != Id::Txo) return nullptr;
    const int64_t position = FStream.HeaderPosition();
    auto record = StaticRecordCast<TxBaseRecord>(ReadObjOrTxo());
    spill = SplitObjectChain(*record);
    std::unique_ptr<TBaseClientData> data;
    try {
        const TInnerRecordScope object(*this, next, position);
        data = CreateBiffClientData(std::move(record), &Globals().Fonts, *FunctionCache(), Names());
    } catch (const Exception& e) {
        // The shape stays, without the object or text that cannot be read.
        LeaveOutFailedRecord(e, next, position, false);
        return nullptr;
    }
    auto* obj = dynamic_cast<TMsObj*>(data.get());
    if (!obj) return data;
    // An embedded chart's substream follows its OBJ: it becomes a chart section held by the
    // object. Any other substream there is kept with the object as read.
    if (FStream.HeaderId() == Id::Bof) {
        const int64_t bofAt = FStream.HeaderPosition();
        auto bof = ReadRawRecord();
        const bool chartObject = obj->ObjectType() == ObjType::Chart;
        if (chartObject && bof->Data.size() != 16 && !bof->Continue) [[unlikely]] {
            // A chart's BOF whose length took the reading off the frame: read as its fields state
            // where the records after them keep it.
            TFieldCheck fields{16, static_cast<int32_t>(bof->Data.size())};
            ReframeToFields(bofAt, fields);
            if (fields.Reframed) {
                bof = MakeRecord<TxBaseRecord>(Id::Bof, FBody);
                const TMessageArg args[] = {TMessageArg(fields.Held)};
                ReportChartObjectBof(bofAt, StringFormatInvariant(u" after a chart object states {0} bytes in its header "
                                                                  u"where its fields take 16, and the record its length "
                                                                  u"leads to is none: it is read as its fields state, and "
                                                                  u"the records are read on after them",
                                                                  args, 0));
            }
        }
        // Only a BOF of this format's version is taken for the chart's: one of no version (a cut
        // stream's zeros) stays as read.
        if (chartObject && bof->Data.size() >= 4 &&
            bof->GetWord(0) == TBOFRecord::Biff8Version && bof->GetWord(2) != TBOFRecord::Chart) [[unlikely]] {
            if (!IsKnownSubstreamType(bof->GetWord(2))) {
                // A damaged kind word: the section a chart object leads to is its chart.
                bof->Data[2] = static_cast<uint8_t>(TBOFRecord::Chart & 0xFF);
                bof->Data[3] = static_cast<uint8_t>(TBOFRecord::Chart >> 8);
                ReportChartObjectBof(bofAt, u" names no kind of section after a chart object: it reads as the "
                                            u"BOF of the object's chart");
            } else {
                ReportChartObjectBof(bofAt, u" after a chart object names another kind of section: the object "
                                            u"keeps that section as read and shows no chart");
            }
        }
        const int64_t from = FStream.HeaderMadeUp() ? FOle.StreamSize() : FStream.HeaderPosition();
        const int64_t end = chartObject ? EmbeddedChartEnd(from) : -1;
        if (ReadEmbeddedChart(*obj, *bof, bofAt, from, end, spill)) return data;
        obj->AddSubstreamRecord(std::move(bof));
        int32_t depth = 1;
        while (depth > 0 && !FStream.AtEndOfStream() && (end < 0 || FStream.HeaderPosition() < end)) {
            const uint16_t id = FStream.HeaderId();
            if (id == Id::Bof) ++depth;
            if (id == Id::Eof) --depth;
            obj->AddSubstreamRecord(ReadRawRecord());
        }
    } else if (obj->ObjectType() == ObjType::Chart) {
        // A chart object whose substream is not there (the stream ends, or is cut and padded,
        // before it): the drawing's damage, which costs the drawing from that object on.
        const TMessageArg args[] = {TMessageArg(position), TMessageArg(obj->ObjId()),
                                    TMessageArg(int32_t{FStream.HeaderId()})};
        throw ETabuloXlsAdapterException(
            XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1) +
                StringFormatInvariant(u": the OBJ record (0x005D) at stream position {0}, chart object {1}, is "
                                      u"followed by a record of id 0x{2:X4} where its chart substream belongs",
                                      args, 2),
            static_cast<int32_t>(TXlsErr::ErrorReadingRecord));
    } else if (obj->ObjectType() == ObjType::Picture && FStream.HeaderId() == ImDataId) {
        obj->SetImData(ReadRawRecord());
    }
    return data;
}

void TXlsRecordLoader::ReportChartObjectBof(int64_t position, std::u16string_view what) {
    // Unlike a BOF that starts a sheet, this one lies inside the sheet whose object it follows.
    if (!TabuloTrace::HasListeners()) return;
    std::u16string text = DescribeRecord(Id::Bof, position);
    text += what;
    WriteStreamReport(Id::Bof, position, GetSheetIndex() + 1, text);
}

// The older layout starts with an object count (one or more) and a known object type; this one
// with its common subrecord: type 0x0015 and the length of its fields, 18. A count of 21 starts
// with the same word, followed by 0 where the subrecord's length stands.
bool TXlsRecordLoader::IsOlderObjectLayout(std::span<const uint8_t> body) {
    if (body.size() < 26 || (body[0] | body[1] | body[2] | body[3]) == 0) return false;
    if (BitOps::GetWord(body, 0) == 0x0015 && BitOps::GetWord(body, 2) != 0) return false;
    const int32_t type = BitOps::GetWord(body, 4);
    return type <= 20 && type != 10;
}

void TXlsRecordLoader::LoadOlderObject() {
    ++FOlderObjectsSeen;
    if (FOlderObjectAt < 0) FOlderObjectAt = FRecordPosition;
    FOlderObjects.Object(FBody);
    const int32_t type = BitOps::GetWord(FBody, 4);
    if (type == ObjType::Chart && FStream.HeaderId() == Id::Bof) {
        // Its chart substream goes with it.
        SkipSubstream();
    } else if (type == ObjType::Picture && FStream.HeaderId() == ImDataId) {
        const size_t before = FOlderObjects.Count();
        auto picture = ReadRawRecord();
        FOlderObjects.Picture(picture->Data, picture->Continue.get());
        if (FOlderObjects.Count() > before) return;
    } else if (FOlderObjects.Shape(FBody, Globals())) {
        return;
    }
    ++FOlderObjectsLeftOut;
}

void TXlsRecordLoader::EndOlderObjects() {
    if (FOlderObjectsSeen == 0) return;
    TSheet* sheet = Dispatcher().CurrentSheet();
    TDrawing* drawing = sheet ? sheet->Drawing.IfCreated() : nullptr;
    // A sheet whose escher drawing was read keeps that drawing as it stands.
    const bool keep = !(drawing && drawing->Root());
    const int32_t macros = keep ? FOlderObjects.MacrosLeftOut() : 0, fonts = keep ? FOlderObjects.FontsLeftOut() : 0,
                  texts = keep ? FOlderObjects.TextsLeftOut() : 0;
    if (!keep) FOlderObjectsLeftOut += static_cast<int32_t>(FOlderObjects.Count());
    else FOlderObjects.EndSheet(sheet, Globals());
    FOlderObjects.EndSheet(nullptr, Globals());
    const std::u16string text = TOldPictures::DescribeObjectsKept(
        u"object records of the older layout, without escher data", FOlderObjectsSeen, FOlderObjectsLeftOut, macros,
        fonts, texts);
    if (!text.empty()) ReportRecord(Id::Obj, FOlderObjectAt, text);
    FOlderObjectsSeen = FOlderObjectsLeftOut = 0;
    FOlderObjectAt = -1;
}

// ---------------------------------------------------------------------------------------------
// The record switch

// The records that make up most of a sheet, none of which needs its chain: taken here straight
// from LoadRecord as by Dispatch. False for any other record. Inline in both: it runs for nearly
// every record of a sheet.
[[gnu::always_inline]] inline bool TXlsRecordLoader::DispatchCell(TRCX* rcx, int32_t id) {
    TRecordDispatcher& d = Dispatcher();
    switch (id) {
    case Id::Blank:
        if (FBody.size() != 6) [[unlikely]]
            CellLongerThanFields(rcx, id, 6);
        FillCellPosition(rcx, FBody, XFMap());
        if (rcx) d.AddCellRecord(*rcx, TRecordPtr<TCellRecord>(TBlankRecord::Shared()));
        return true;
    case Id::Rk:
        if (FBody.size() != 10) [[unlikely]]
            CellLongerThanFields(rcx, id, 10);
        FillCellPosition(rcx, FBody, XFMap());
        if (rcx)
            d.AddInlineNumber(*rcx, static_cast<uint32_t>(FBody[6] | (FBody[7] << 8) | (FBody[8] << 16)) |
                                        (static_cast<uint32_t>(FBody[9]) << 24));
        return true;
    case Id::Number:
        if (FBody.size() != 14) [[unlikely]]
            CellLongerThanFields(rcx, id, 14);
        FillCellPosition(rcx, FBody, XFMap());
        if (rcx) {
            double number;
            std::memcpy(&number, FBody.data() + 6, 8);
            d.AddInlineDouble(*rcx, number);
        }
        return true;
    case Id::BoolErr:
        if (FBody.size() != 8) [[unlikely]]
            CellLongerThanFields(rcx, id, 8);
        FillCellPosition(rcx, FBody, XFMap());
        if (rcx) d.AddCellRecord(*rcx, TBoolErrRecord::CreateFromBiff(FBody));
        return true;
    case Id::LabelSst: {
        if (FBody.size() != 10) [[unlikely]]
            CellLongerThanFields(rcx, id, 10);
        FillCellPosition(rcx, FBody, XFMap());
        const int64_t index = static_cast<int64_t>(FBody[6] | (FBody[7] << 8) | (FBody[8] << 16)) |
                              (static_cast<int64_t>(FBody[9]) << 24);
        // A position the table does not hold is this cell's damage, not the table's.
        if (!SST().HoldsPosition(index)) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
        TSSTEntry* entry = SST().UseEntry(index);
        if (rcx)
            d.AddHeldCell(*rcx, entry);
        else
            entry->Release();
        return true;
    }
    case Id::Formula:
    case Id::FormulaOld: {
        FillCellPosition(rcx, FBody, XFMap());
        FLastFormulaId = id;
        FLastFormulaAt = FRecordPosition;
        // Only a text result of type 0 has its text in a STRING record; an empty text (type 3)
        // brings none.
        FLastFormulaHasStringRecord = FBody.size() >= 14 && FBody[6] == 0 && FBody[12] == 0xFF && FBody[13] == 0xFF;
        // Shorter than its token count states: measured only then, and told once the cell is read
        // (it may read the records after it).
        TFieldCheck fields;
        int64_t position = 0;
        if (FBody.size() < 22 || FBody.size() != 22u + LoadUInt16LE(FBody.data() + 20)) [[unlikely]] {
            if (FMeasuredHere) {
                fields = MeasureFields(Id::Formula, 8, FBody, false);
                if (fields.Fields >= 0) ReframeToFields(FRecordPosition, fields, Id::Formula, 8);
            }
            position = FRecordPosition;
        }
        auto f = d.ReadFormula(rcx, FBody);
        // A typed result (bytes 12-13 at 0xFFFF) names its kind at byte 6 and an error's code at 8.
        if (rcx && FBody.size() >= 14 && FBody[12] == 0xFF && FBody[13] == 0xFF &&
            (FBody[6] > 3 || (FBody[6] == 2 && !IsFormulaErrorCode(FBody[8])))) [[unlikely]]
            ReportUndefinedFormulaResult(id, *rcx);
        if (rcx) d.AddFormula(*rcx, std::move(f));
        ReportFieldLength(id, position, fields);
        return true;
    }
    case Id::ShrFmla: {
        TFieldCheck fields = FMeasuredHere ? MeasureFields(id, 8, FBody, false) : TFieldCheck{};
        if (fields.Fields >= 0) [[unlikely]]
            ReframeToFields(FRecordPosition, fields, id, 8);
        d.AddSharedFormula(rcx ? *rcx : TRCX{}, FBody);
        ReportFieldLength(id, FRecordPosition, fields);
        return true;
    }
    case Id::MulRk:
    case Id::MulBlank: {
        // Row, first column, an item a cell, last column.
        const size_t item = id == Id::MulRk ? 6 : 2;
        const size_t size = FBody.size();
        if (size < 6 || size != 6 + item * (LoadUInt16LE(FBody.data() + size - 2) + 1u - LoadUInt16LE(FBody.data() + 2)))
            [[unlikely]] {
            TFieldCheck fields = FMeasuredHere ? MeasureFields(id, 8, FBody, false) : TFieldCheck{};
            if (fields.Fields >= 0) ReframeToFields(FRecordPosition, fields);
            if (rcx) d.AddMultipleCells(*rcx, FBody, id == Id::MulBlank);
            ReportFieldLength(id, FRecordPosition, fields);
            return true;
        }
        if (rcx) d.AddMultipleCells(*rcx, FBody, id == Id::MulBlank);
        return true;
    }
    case Id::Row:
        if (FBody.size() != 16) [[unlikely]]
            CellLongerThanFields(rcx, id, 16);
        if (rcx) d.AddRow(*rcx, FBody, XFMap());
        return true;
    default:
        return false;
    }
}

void TXlsRecordLoader::LoadRecord(TRCX* rcx, bool isGlobals) {
    // A sheet's cells come in runs of thousands of records that only DispatchCell takes: after
    // one of them the next record is read in this call, since the sheet's loop asks nothing
    // between records that a cell could change; the first record of any other kind ends the
    // call. Not while the globals load, nor for the records a formula reads ahead (no rcx), nor
    // in virtual mode, where the reader may stop after any cell.
    const bool run = rcx && !isGlobals && !VirtualReader();
    do {
        int32_t id = FStream.HeaderId();
        const int64_t position = FStream.HeaderPosition();
        FRecordPosition = position;
        NoteRecordBeingRead(id, position);
        NoteHeldRecord(id, position);
        const int64_t before = FRecordsRead;
        const TSheet* const section = Dispatcher().CurrentSheet();
        const int32_t sectionsFailed = Dispatcher().SectionsLeftByFailure();
        try {
            // A record that runs past where the sheet's successor begins is none of the sheet's.
            if (FSectionEnd >= 0 && !isGlobals && position + 4 + FStream.HeaderSize() > FSectionEnd) [[unlikely]] {
                if (InSheetFrame(isGlobals, section)) {
                    EndSheetAtLostFrame(rcx, id, position, WhyFrameLost(nullptr, false));
                    return;
                }
                // Nor is one of an embedded chart that runs past the chart's substream, but for the
                // chart's EOF, whose length alone is off (read as its fields state, Dispatch).
                if (FChartNesting > 0 && !(id == Id::Eof && position + 4 == FSectionEnd)) RaiseChartOverrun(id, position);
            }
            // Nor one of the globals that runs past where the first sheet begins.
            if (isGlobals && !section && FChartNesting == 0 && GlobalsRunPastFirstSheet(position)) [[unlikely]] {
                const int64_t first = FirstSheetPlace();
                const TMessageArg args[] = {TMessageArg(first)};
                EndGlobalsAtLostFrame(id, position,
                                      StringFormatInvariant(position == first
                                                                ? u", which begins the first sheet before the EOF of "
                                                                  u"the globals: the length of a record before it took "
                                                                  u"that EOF in"
                                                                : u", which runs past stream position {0}, where the "
                                                                  u"first sheet begins",
                                                            args, 0));
                return;
            }
            TRecordPtr<TContinueRecord> chain;
            ReadRecord(rcx, id, chain);
            if (SkipsStringOfLeftOutFormula(id)) {
                Dispatcher().SetLastRecordId(id);
                return;
            }
            if (chain || !DispatchCell(rcx, id)) {
                Dispatch(rcx, isGlobals, id, std::move(chain));
                Dispatcher().SetLastRecordId(id);
                return;
            }
        } catch (const Exception& e) {
            // A record whose failure would refuse the workbook costs its sheet from there on: the
            // records lost their frame before it.
            const bool unread = FRecordsRead == before;
            if (CostsTheSheet(e, id, unread, isGlobals, section)) {
                EndSheetAtLostFrame(rcx, id, position, WhyFrameLost(&e, unread));
                return;
            }
            if (CostsTheGlobals(e, id, unread, isGlobals)) {
                EndGlobalsAtLostFrame(id, position, WhyFrameLost(&e, unread));
                return;
            }
            // A record that cannot be read costs that record (a failed read of the stream ends the load).
            if (unread) RaiseInGlobals(e, id, position);
            // A record that read further ones (a drawing its objects) may cost them too, unless a
            // section it opened (an embedded chart) failed, leaving the stream inside it.
            LeaveOutFailedRecord(e, id, position, Dispatcher().SectionsLeftByFailure() != sectionsFailed);
            Dispatcher().SetLastRecordId(id);
            return;
        }
        Dispatcher().SetLastRecordId(id);
    } while (run);
}

void TXlsRecordLoader::Dispatch(TRCX* rcx, bool isGlobals, int32_t id, TRecordPtr<TContinueRecord> chain) {
    if (!IsBiff8()) {
        DispatchRecord(rcx, isGlobals, id, std::move(chain));
        return;
    }
    const int64_t position = FRecordPosition;
    TFieldCheck fields = MeasureFields(id, 8, FBody, chain != nullptr);
    if (fields.Fields >= 0) [[unlikely]]
        ReframeToFields(position, fields, id, 8);
    // A length whose records after it lose the section's frame (that the record after it alone
    // did not show) is mended by the frame of the whole section.
    // A length its fields do not mend may still be one a few bytes off.
    if (!fields.Reframed && ((fields.Fields >= 0 && ReframeOffLength(rcx, id, position, fields.Fields, chain)) ||
                             ReframeAtOddHeader(rcx, id, position, chain))) [[unlikely]]
        fields = MeasureFields(id, 8, FBody, chain != nullptr);
    CompleteFixedFields(id, 8);
    DispatchRecord(rcx, isGlobals, id, std::move(chain));
    if (!ReadOnAtSwallowedBoundSheet(id, position, fields)) ReportFieldLength(id, position, fields);
}

void TXlsRecordLoader::ReframeToFields(int64_t position, TFieldCheck& check, int32_t id, int32_t generation,
                                       bool chart) {
    // The frame of the chart being read has decided its records' lengths.
    if (FChartFramed) return;
    const int64_t stated = position + 4 + check.Held;
    if (FStream.HeaderMadeUp() || FStream.HeaderPosition() != stated) return;
    const uint8_t groups = static_cast<uint8_t>(RecordGroupBit(IsBiff8() ? TRecordGroup::Biff8 : TRecordGroup::Biff5) |
                                                RecordGroupBit(TRecordGroup::Chart));
    if (id >= 0 && check.Fields > check.Held) {
        // A body cut before the counts that state its length: the bytes the stream holds after it
        // tell them, as far as they agree with themselves.
        std::vector<uint8_t> trial;
        // A shared string table cut before its strings: they are measured over as many bytes as
        // a record may hold, one after the other, as far as they go.
        if (id == Id::Sst) {
            const int64_t room = std::min<int64_t>(TBiffRecordHeader::MaxRecordSize,
                                                   FStream.Ole().StreamSize() - position - 4);
            if (room > check.Fields) {
                FStream.ReadRecordAs(position, static_cast<uint16_t>(room), trial);
                const TFieldLength strings = RecordFieldLength(id, generation, trial);
                if (strings.Bytes > check.Fields && strings.Bytes <= room) check.Fields = strings.Bytes;
            }
        }
        for (int32_t round = 0; round < 4 && id != Id::Sst; ++round) {
            if (check.Fields > 8224 || position + 4 + check.Fields > FStream.Ole().StreamSize()) break;
            FStream.ReadRecordAs(position, static_cast<uint16_t>(check.Fields), trial);
            const TFieldCheck again = MeasureFields(id, generation, trial, false, chart);
            if (again.Fields < 0 || again.Fields == check.Fields) break;
            check.Fields = again.Fields;
        }
        FStream.SeekTo(stated);
    }
    if (!FieldsFrameRecord(FStream, position, FStream.Ole().StreamSize(), check, groups)) return;
    const int64_t fields = position + 4 + check.Fields;
    if (check.Fields > check.Held) {
        FStream.ReadRecordAs(position, static_cast<uint16_t>(check.Fields), FBodyRoom);
    } else {
        std::vector<uint8_t> kept(FBody.begin(), FBody.begin() + check.Fields);
        FBodyRoom.swap(kept);
        FStream.SeekTo(fields);
    }
    FBody = FBodyRoom;
    check.Reframed = true;
}

bool TXlsRecordLoader::ReadOnAtSwallowedBoundSheet(int32_t id, int64_t position, const TFieldCheck& fields) {
    if (id != Id::BoundSheet || fields.Fields < 0 || fields.Reframed || fields.Held - fields.Fields < 4) [[likely]]
        return false;
    // The bytes after the fields begin another BOUNDSHEET: this record's length took in its
    // neighbour's first bytes, and the records go on from there.
    if (FBody.size() < static_cast<size_t>(fields.Held) ||
        LoadUInt16LE(FBody.data() + fields.Fields) != Id::BoundSheet)
        return false;
    const int64_t next = position + 4 + fields.Fields;
    FStream.SeekTo(next);
    const TMessageArg args[] = {TMessageArg(fields.Held), TMessageArg(fields.Fields), TMessageArg(next)};
    ReportRecord(id, position,
                 StringFormatInvariant(u" holds {0} bytes where its fields take {1}: the bytes after them begin the "
                                       u"BOUNDSHEET record at stream position {2}, which its length took in, and the "
                                       u"records are read on from there",
                                       args, 2));
    return true;
}

void TXlsRecordLoader::DispatchRecord(TRCX* rcx, bool isGlobals, int32_t id, TRecordPtr<TContinueRecord> chain) {
    TRecordDispatcher& d = Dispatcher();
    TWorkbookGlobals& g = Globals();
    switch (id) {
    // Read and dropped: indexes and caches the model rebuilds.
    case Id::Xct:
    case Id::Crn:
    case Id::DbCell:
    case Id::DrawingSelection:
    case Id::PhoneticInfo:
    case Id::ExtSst:
    case Id::Dsf:
    case Id::EntExU2:
    case Id::Index:
    case Id::Fbi:
    case Id::Fbi2:
        return;
    case Id::Continue:
        XlsMessages::RaiseError(TXlsErr::InvalidFile);
    case Id::Obj:
    case Id::Txo:
        // Objects belong to the shape before them; in a chart sheet they are kept with the chart.
        if (auto* chart = dynamic_cast<TTbuChart*>(d.CurrentSheet())) {
            chart->ChartRecords.Add(MakeRecord<TxBaseRecord>(id, FBody, std::move(chain)));
            return;
        }
        // The object of a shape that went with escher data that could not be read: it goes with
        // its shape (the drawing's damage is reported once), and so does the chart substream
        // behind it.
        if (ObjectOfLostShape()) {
            if (id == Id::Obj && FStream.HeaderId() == Id::Bof) SkipSubstream();
            return;
        }
        if (id == Id::Obj && IsOlderObjectLayout(FBody)) {
            LoadOlderObject();
            return;
        }
        // One no shape took (older writers put objects right after the cells): the cells matter
        // more than the object, which is kept as it stands.
        if (TabuloTrace::HasListeners()) {
            const TMessageArg args[] = {id};
            ReportUnplacedRecord(id, FRecordPosition, XlsMessages::FormatMessage(TXlsErr::InvalidRecordId, args, 0));
        }
        d.AddSheetOther(MakeRecord<TxBaseRecord>(id, FBody, std::move(chain)));
        return;
    case 0:
        NoteZeroRecord(FRecordPosition, FBody.size());
        // Zeros where records belong (a stream padded after a cut) hold headers of no length; one
        // that states a length is a record of no kind, whose bytes are lost.
        // Another tool that decrypts a workbook zeroes the FILEPASS record, its length kept, where
        // it stood right after the globals' BOF (and WRITEPROT): nothing of the workbook is in it.
        // Its lengths: 6 (XOR obfuscation), 54 (RC4), 64 and more (CryptoAPI RC4).
        if (isGlobals && (d.LastRecordId() == Id::Bof || d.LastRecordId() == Id::WriteProt) &&
            (FBody.size() == 6 || FBody.size() == 54 || FBody.size() >= 64) &&
            std::all_of(FBody.begin(), FBody.end(), [](uint8_t b) { return b == 0; }))
            break;
        if (!FBody.empty()) {
            const TMessageArg args[] = {TMessageArg(static_cast<int64_t>(FBody.size()))};
            ReportRecord(0, FRecordPosition,
                         StringFormatInvariant(u" has id 0, which no record has: its {0} bytes are left out", args, 0));
        }
        break;
    case Id::Eof:
        // A stream cut right after a FORMULA with a text result holds no STRING record for it.
        if (!isGlobals && FRecordMadeUp && FLastFormulaHasStringRecord && d.FormulaAwaitsString()) {
            ReportRecord(FLastFormulaId, FLastFormulaAt,
                         u" has a text result, and the stream ends before the STRING record that holds it: the "
                         u"formula keeps an empty result");
            FEndTold = true;
        }
        if (FRecordMadeUp && !(isGlobals && FFrameLost)) ReportSectionCut(isGlobals);
        EndDrawingsOfSection(isGlobals);
        if (!isGlobals) EndOlderObjects();
        if (isGlobals) {
            SettleCutShortNames();
            CheckNamesOfNames();
            CheckSheetIndexesOfGlobals();
        }
        if (isGlobals) {
            d.SetGlobalsEof(MakeRecord<TEOFRecord>());
        } else {
            d.SetSectionEof(SectionEof(std::move(chain)));
            CheckNotesOfSheet();
        }
        return;
    case Id::FilePass:
        // Every body after this one is encrypted; the record itself is not kept.
        SetupDecryption(*EncryptionData(), FBody);
        return;
    case Id::Bof: {
        // A substream inside a section that no drawing object took: kept whole as records.
        TMiscRecordList& list = d.OtherRecords();
        list.Add(MakeRecord<TBOFRecord>(id, CopyByteArray(FBody), std::move(chain)));
        int32_t depth = 1;
        while (depth > 0) CopyRawRecord(list, depth);
        return;
    }
    default:
        break;
    }

    // Cells and formulas: the cells that make up most of a sheet first.
    if (DispatchCell(rcx, id)) return;
    switch (id) {
    case Id::Label:
    case Id::RString: {
        FillCellPosition(rcx, FBody, XFMap());
        if (!rcx) return;
        // A label's text may run on in CONTINUE records: they are read as one body.
        JoinChainToBody(chain.get());
        d.AddLabel(*rcx, FBody, id == Id::RString);
        return;
    }
    case Id::ArrayOld:
    case Id::Array: {
        // One cut short before its formula (its token length) costs that formula alone.
        std::u16string failure;
        auto array = FBody.size() < 14 ? nullptr : CreateArrayRecordFromBiff(Names(), id, FBody, *FunctionCache(), &failure);
        d.AttachArray(std::move(array), &failure);
        return;
    }
    case Id::Table:
        d.AttachTable(FBody.size() < 16 ? nullptr : CreateTableRecordFromBiff(id, FBody));
        return;
    case Id::String: {
        TxBaseRecord s(id, FBody, std::move(chain));
        d.SetFormulaString(s);
        return;
    }
    case Id::Dimensions:
        d.SetDimensions(MakeRecord<TDimensionsRecord>(id, CopyByteArray(FBody), std::move(chain)));
        return;
    default:
        break;
    }

    if (isGlobals || !d.CurrentSheet())
        LoadGlobalsRecord(id, std::move(chain));
    else
        LoadSheetRecord(rcx, id, std::move(chain));
    (void)g;
}

void TXlsRecordLoader::LoadGlobalsRecord(int32_t id, TRecordPtr<TContinueRecord> chain) {
    TRecordDispatcher& d = Dispatcher();
    TWorkbookGlobals& g = Globals();
    auto body = [&] { return std::vector<uint8_t>(FBody.begin(), FBody.end()); };
    switch (id) {
    case Id::Sst: {
        TSSTRecord sst(id, body(), std::move(chain));
        if (sst.DataSize() < 8) {
            // Too short for its counts: the table's own damage, not a record out of order. The
            // table still marks its positions, so that the cells showing its strings stay.
            try {
                d.LoadSSTRecord(sst);
            } catch (const ETabuloXlsAdapterException&) {
            }
            XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
        }
        d.LoadSSTRecord(sst);
        return;
    }
    case Id::BoundSheet:
        // Offset, options, and the name's count and option byte: a record that ends before the
        // name gets the name of a new sheet.
        if (FBody.size() < 8) ReportShortRecord(id, FRecordPosition, FBody.size(), 8);
        d.AddBoundSheet(TBoundSheetRecord::CreateFromBiff(FBody));
        return;
    case Id::TabId: {
        TTabIdRecord tabs(id, body(), std::move(chain));
        d.LoadSheetIds(tabs);
        return;
    }
    case Id::Font:
        d.AddFont(TFontRecord::CreateFromBiff(FBody));
        return;
    case Id::Format:
        d.AddFormat(TFormatRecord::CreateFromBiff(FBody));
        return;
    case Id::Xf:
        d.AddXF(FBody, TXFRecord::CreateFromBiff8(FBody, XFMap(), g.Fills, g.Borders));
        return;
    case Id::XfExt:
        TXFExtRecord::CheckReadable(FBody);
        d.AddXFExt(body());
        return;
    case Id::XfCrc:
        d.SetXFChecksum(FBody);
        return;
    case Id::Style:
        d.AddStyle(TStyleRecord::CreateFromBiff(FBody, std::nullopt, XFMap()));
        return;
    case Id::StyleExt:
        d.AddStyleExt(body());
        return;
    case Id::DateMode:
        d.SetDateMode(FBody);
        return;
    case Id::Window1:
        if (FWindow1At < 0) FWindow1At = FRecordPosition;
        d.SetWindow1(MakeRecord<TWindow1Record>(id, body(), std::move(chain)), true);
        return;
    case Id::Name:
        // A formula too long for one record runs on in CONTINUE records.
        JoinChainToBody(chain.get());
        if (TNameRecord::HoldsItsName(FBody)) {
            // Its tokens run past the record (a NAME cut short after its text): no formula can be
            // read of them, and none may be made up of what follows.
            const size_t nameBytes = FBody[3] == 0 ? 0 : 1 + size_t{FBody[3]} * ((FBody[14] & 1) ? 2 : 1);
            const uint16_t tokens = LoadUInt16LE(FBody.data() + 4);
            if (14 + nameBytes + tokens > FBody.size()) {
                AddCutShortName(id, FBody, TNameRecord::NameCharsHeld(FBody), tokens);
                return;
            }
            // A token length of 0 with bytes after the name that no text of the record takes: the
            // length lost its formula, and the name keeps none.
            if (tokens == 0 && (FBody[10] | FBody[11] | FBody[12] | FBody[13]) == 0 && FBody.size() > 14 + nameBytes) {
                const TMessageArg args[] = {TMessageArg(static_cast<int64_t>(FBody.size() - 14 - nameBytes))};
                ReportRecord(id, FRecordPosition,
                             StringFormatInvariant(u": its token length is 0, and {0} bytes follow its name: the "
                                                   u"name keeps no formula",
                                                   args, 0));
            }
            try {
                g.Names.Add(TNameRecord::CreateFromBiff(Names(), id, FBody, *FunctionCache(), &g.References.Recovery));
                NoteNameRead(id, FRecordPosition, g.Names.Count() - 1);
                CheckBuiltInNameCode(*g.Names[g.Names.Count() - 1]);
                return;
            } catch (const ERangeError&) {
                // The name's characters run past the record after all (options the count does not
                // tell of); its formula's own damage never comes here.
            }
        }
        AddCutShortName(id, FBody, TNameRecord::NameCharsHeld(FBody));
        return;
    case Id::SupBook: {
        auto book = MakeRecord<TSupBookRecord>(id, body(), std::move(chain));
        book->ReportDamagedSheetNames(g.References.Recovery);
        g.References.AddSupBook(std::move(book));
        return;
    }
    case Id::ExternSheet: {
        TExternSheetRecord r(id, body(), std::move(chain));
        if (const int32_t missing = g.References.AddExternSheet(r)) {
            const TMessageArg args[] = {TMessageArg(missing)};
            ReportRecord(id, FRecordPosition,
                         StringFormatInvariant(u" is cut short: {0} of its sheet references are missing, and the "
                                               u"references through them read as #REF!",
                                               args, 0));
        }
        return;
    }
    case Id::ExternName:
    case Id::ExternNameOld:
        if (g.References.SupBookCount() == 0) XlsMessages::RaiseError(TXlsErr::InvalidFile);
        g.References.AddExternName(MakeRecord<TExternNameRecord>(id, body(), std::move(chain)));
        return;
    case Id::Palette:
        g.Palette.SetRecord(TPaletteRecord::CreateFromBiff(id, body(), std::move(chain)));
        return;
    case Id::Dxf:
        g.DXFs.Add(TDXFRecord::CreateFromBiff(FBody));
        return;
    case Id::CodePage:
        g.CodePage = MakeRecord<TCodePageRecord>(id, body(), std::move(chain));
        return;
    case Id::CodeName:
        g.CodeName = MakeRecord<TCodeNameRecord>(id, body(), std::move(chain));
        return;
    case Id::BookBool:
        g.BookBool = MakeRecord<TBookBoolRecord>(id, body(), std::move(chain));
        return;
    case Id::MtrSettings:
        g.CalcThreads = MakeRecord<TMTRSettingsRecord>(id, body(), std::move(chain));
        return;
    case Id::ForceFullCalc:
        g.ForceFullCalculation = MakeRecord<TForceFullCalculationRecord>(id, body(), std::move(chain));
        return;
    case Id::CompressPictures:
        g.CompressPictures = MakeRecord<TCompressPicturesRecord>(id, body(), std::move(chain));
        return;
    case Id::Compat12:
        g.Compat12 = MakeRecord<TCompat12Record>(id, body(), std::move(chain));
        return;
    case Id::Theme: {
        // A record of its header alone names a built-in theme by its version: any other version
        // leaves the workbook a theme with nothing in it.
        const bool headerOnly = FBody.size() <= 16 && !chain;
        *g.Theme = TThemeRecord::LoadFromRecord(FBody, chain.get(), &XlsxRecordLoaderFactory());
        if (headerOnly && FBody.size() == 16 && !IsBuiltInThemeVersion(g.Theme->Version())) {
            const TMessageArg args[] = {TMessageArg(static_cast<int64_t>(LoadUInt32LE(FBody.data() + 12)))};
            ReportRecord(id, FRecordPosition,
                         StringFormatInvariant(u": its theme version {0} names no built-in theme, and it holds no "
                                               u"theme of its own: the workbook keeps an empty theme",
                                               args, 0));
        }
        return;
    }
    case Id::Country:
        g.Country = MakeRecord<TCountryRecord>(id, body(), std::move(chain));
        return;
    case Id::Excel9File:
        g.Excel9File = MakeRecord<TExcel9FileRecord>(id, body(), std::move(chain));
        return;
    // The project record is what marks a workbook as having macros: the checks that keep code
    // names and sheets of such a workbook ask for it.
    case Id::ObProj:
        g.VbaProject = MakeRecord<TxBaseRecord>(id, body(), std::move(chain));
        return;
    case Id::ObNoMacros:
        g.NoMacros = MakeRecord<TObNoMacrosRecord>(id, body(), std::move(chain));
        return;
    case Id::DrawingGroup: {
        const int64_t position = FGroupRecordAt = FRecordPosition;
        TxBaseRecord r(id, body(), std::move(chain));
        try {
            d.LoadDrawingGroup(r);
        } catch (...) {
            ReportDrawingNotes(g.DrawingGroup.Context.get(), id, position);
            throw;
        }
        CheckStoredPictures();
        ReportDrawingNotes(g.DrawingGroup.Context.get(), id, position);
        return;
    }
    case Id::HfPicture: {
        const int64_t position = FHeaderGroupRecordAt = FRecordPosition;
        TxBaseRecord r(id, body(), std::move(chain));
        try {
            d.LoadHeaderImage(r, true);
        } catch (...) {
            ReportDrawingNotes(g.HeaderImages.Context.get(), id, position);
            throw;
        }
        ReportDrawingNotes(g.HeaderImages.Context.get(), id, position);
        return;
    }
    case Id::InterfaceHdr:
        Session().InInterfaceRecords = true;
        d.AddGlobalsOther(MakeRecord<TInterfaceHdrRecord>(id, body(), std::move(chain)));
        return;
    case Id::InterfaceEnd:
        d.AddGlobalsOther(MakeRecord<TInterfaceEndRecord>(id, body(), std::move(chain)));
        Session().InInterfaceRecords = false;
        return;
    case Id::Protect:
    case Id::Password:
    case Id::WindowProtect:
    case Id::Prot4Rev:
    case Id::Prot4RevPass:
        d.SetProtectionRecord(id, FBody);
        return;
    case Id::FileSharing:
        d.SetFileSharing(FBody);
        return;
    case Id::WriteProt:
        d.SetWriteProt(FBody);
        return;
    case Id::NameCmt: {
        auto c = TNameCmtRecord::CreateFromBiff(FBody);
        for (int32_t i = 0; i < g.Names.Count(); ++i)
            if (g.Names[i]->GetName() == c->Name) {
                g.Names[i]->Comment = c->Comment;
                break;
            }
        return;
    }
    // Sheet records met in the globals have no sheet to go to.
    case Id::Window2:
    case Id::ColInfo:
    case Id::Note:
    case Id::MergeCells:
    case Id::Selection:
    case Id::Pane:
        return;
    default:
        if (LoadWorkbookOptionRecord(g, id, FBody)) return;
        if (LoadGlobalsPivotRecord(g, id, FBody, chain)) return;
        d.AddGlobalsOther(CreateGenericRecord(id, std::move(chain), body()));
        return;
    }
}

void TXlsRecordLoader::LoadSheetRecord(TRCX* rcx, int32_t id, TRecordPtr<TContinueRecord> chain) {
    TRecordDispatcher& d = Dispatcher();
    TSheet& s = *d.CurrentSheet();
    auto body = [&] { return std::vector<uint8_t>(FBody.begin(), FBody.end()); };
    (void)rcx;
    if ((s.IsChart() || id == ChartRecordId) && LoadChartSheetRecord(s, id, chain)) return;
    switch (id) {
    case Id::Window2:
        // Only its two forms are read: a record of another length costs itself.
        if (FBody.size() != 10 && FBody.size() != 18) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
        if (!s.Window) s.Window = std::make_unique<TWindow>();
        s.Window->Window2 = TWindow2Record::CreateFromData(id, FBody);
        CheckWindowTopLeft(s.Window->Window2->FirstRow, s.Window->Window2->FirstCol, 8);
        return;
    case Id::ColInfo:
        CheckColumnRun(FBody);
        if (s.ColumnInfo) s.ColumnInfo->AddColInfoRecord(FBody, XFMap());
        return;
    case Id::DefColWidth:
        if (s.ColumnInfo) s.ColumnInfo->DefaultColWidthChars = GetWordOrZero(FBody);
        if (GetWordOrZero(FBody) > 255) [[unlikely]]
            ReportWideDefaultColumns(GetWordOrZero(FBody));
        return;
    case Id::DefaultRowHeight:
        if (s.SheetGlobals)
            s.SheetGlobals->DefaultRowHeight = MakeRecord<TDefaultRowHeightRecord>(id, body(), std::move(chain));
        return;
    case Id::Guts:
        if (s.SheetGlobals) s.SheetGlobals->Guts = MakeRecord<TGutsRecord>(id, body(), std::move(chain));
        return;
    case Id::WsBool:
        if (s.SheetGlobals) s.SheetGlobals->SheetOptions = DecodeSheetOptions(FBody);
        return;
    case Id::PrintHeaders:
        if (s.SheetGlobals) s.SheetGlobals->PrintHeaders = IsBooleanBody(FBody);
        return;
    case Id::PrintGridLines:
        if (s.SheetGlobals) s.SheetGlobals->PrintGridLines = IsBooleanBody(FBody);
        return;
    case Id::GridSet:
        if (s.SheetGlobals) s.SheetGlobals->GridSet = IsBooleanBody(FBody);
        return;
    case Id::Drawing: {
        TxBaseRecord r(id, body(), std::move(chain));
        // An anchor the sheet cannot hold is told with the record that carried it, whether or not
        // the record could be read whole (an embedded chart read on the way reads records too).
        const int64_t position = FDrawingRecordAt = FRecordPosition;
        try {
            d.LoadDrawing(r);
        } catch (...) {
            ReportDrawingNotes(s.Drawing.IfCreated(), id, position);
            NoteDrawingMends(position);
            throw;
        }
        ReportDrawingNotes(s.Drawing.IfCreated(), id, position);
        NoteDrawingMends(position);
        return;
    }
    case Id::HfPicture: {
        const int64_t position = FHeaderImageRecordAt = FRecordPosition;
        TxBaseRecord r(id, body(), std::move(chain));
        try {
            d.LoadHeaderImage(r, false);
        } catch (...) {
            ReportDrawingNotes(s.HeaderImages.IfCreated(), id, position);
            throw;
        }
        ReportDrawingNotes(s.HeaderImages.IfCreated(), id, position);
        return;
    }
    case Id::Note:
        if (FBody.size() >= 8) FNotesRead.emplace_back(LoadUInt16LE(FBody.data() + 6), FRecordPosition);
        LoadBiff8Note(s, id, body(), std::move(chain));
        return;
    case Id::MergeCells:
        d.AddMergedCells(TxBaseRecord(id, body(), std::move(chain)));
        return;
    case Id::Protect:
    case Id::Password:
    case Id::ObjProtect:
    case Id::ScenProtect:
        d.SetProtectionRecord(id, FBody);
        return;
    case Id::FeatHdr:
        d.AddFeatureHeader(FBody);
        return;
    case Id::Feat:
        d.AddFeature(FBody, std::move(chain));
        return;
    case Id::HLink:
        d.AddHyperlink(FBody);
        return;
    case Id::HLinkTooltip:
        // It belongs to the HLINK right before it (which may have been dropped as damaged).
        if (d.LastRecordId() != Id::HLink) XlsMessages::RaiseError(TXlsErr::InvalidFile);
        d.AddHyperlinkTooltip(FBody);
        return;
    case Id::Dv:
    case Id::DVal:
        d.AddValidationRecord(TxBaseRecord(id, body(), std::move(chain)));
        return;
    case Id::CondFmt:
    case Id::CondFmt12:
    case Id::Cf:
    case Id::Cf12:
    case Id::CfEx:
        d.AddConditionalFormatRecord(TxBaseRecord(id, body(), std::move(chain)));
        return;
    case Id::CodeName:
        s.CodeName = MakeRecord<TCodeNameRecord>(id, body(), std::move(chain));
        return;
    case Id::SheetExt:
        s.SheetExt = MakeRecord<TSheetExtRecord>(id, body(), std::move(chain));
        return;
    case Id::BkHim:
        s.Background = MakeRecord<TBgPicRecord>(id, body(), std::move(chain));
        return;
    case Id::Window1:
        d.SetWindow1(MakeRecord<TWindow1Record>(id, body(), std::move(chain)), false);
        return;
    case Id::Intl:
        s.SetInternational(true);
        return;
    case Id::WriteAccess:
        // The workbook's, wherever it is met.
        Globals().MiscLast.Add(MakeRecord<TWriteAccessRecord>(id, body(), std::move(chain)));
        return;
    default:
        if (LoadSheetViewRecord(d, s, id, FBody, chain)) return;
        if (LoadFeatureRecord(d, s, GetSheetIndex(), id, FBody, chain)) return;
        d.AddSheetOther(CreateGenericRecord(id, std::move(chain), body()));
        return;
    }
}

void TXlsRecordLoader::CheckSheetIndexesOfGlobals() {
    if (!TabuloTrace::HasListeners()) return;
    const TWorkbookGlobals& g = Globals();
    const int32_t sheets = g.SheetCount();
    if (FWindow1At >= 0 && !g.Windows.empty() && sheets > 0 && g.GetFirstVisibleTab() >= sheets) {
        const TMessageArg args[] = {TMessageArg(g.GetFirstVisibleTab() + 1), TMessageArg(sheets)};
        ReportRecord(0x003D, FWindow1At,
                     StringFormatInvariant(u": its first visible tab is sheet {0} of a workbook of {1} sheets", args, 1));
    }
}

void TXlsRecordLoader::CheckNotesOfSheet() {
    const std::vector<std::pair<int32_t, int64_t>> read = std::move(FNotesRead);
    FNotesRead.clear();
    if (read.empty() || !TabuloTrace::HasListeners()) return;
    const TSheet* sheet = Dispatcher().CurrentSheet();
    const TNoteList* notes = sheet ? sheet->Notes.IfCreated() : nullptr;
    if (!notes) return;
    notes->ForEach([&](const TNoteRecord& note) {
        if (note.ClientData) return;
        for (const auto& [objId, position] : read) {
            if (objId != note.ObjId) continue;
            const TMessageArg args[] = {TMessageArg(objId)};
            ReportRecord(0x001C, position,
                         StringFormatInvariant(u": it names object {0}, which no comment shape of the sheet has: the "
                                               u"comment keeps no text and no box",
                                               args, 0));
            return;
        }
    });
}

} // namespace tabulo
