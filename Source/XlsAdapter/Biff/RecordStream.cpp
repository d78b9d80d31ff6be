/*
 * Reads the workbook stream one record at a time, and gives record kinds their names for messages.
 * Between calls the stream normally stands just behind the header kept in FHeader, at the first
 * byte of that record's body. Reading a body therefore ends by reading the next header, which is
 * how a record finds out whether CONTINUE records follow it. Bodies are clipped to what the stream
 * still holds and decrypted in place when there is an encryption engine. SeekTo and ReadRecordAs
 * move the stream and restore that pairing themselves, while SkipRecord leaves the next ReadHeader
 * to its caller.
 */
#include "Source/XlsAdapter/Biff/RecordStream.h"

#include <algorithm>
#include <iterator>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/Decryption.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"

namespace tabulo {

// A body of no or one byte counts as 0, so callers need no length check of their own. Bytes after
// the second are ignored: 34 12 FF gives 0x1234.
uint16_t GetWordOrZero(std::span<const uint8_t> body) {
    return body.size() >= 2 ? LoadUInt16LE(body.data()) : 0;
}


namespace {

struct TRecordName {
    uint16_t Id;
    std::u16string_view Name;
};

// Sorted by id. The BIFF2-4 ids that later generations reuse for other kinds are named as the
// later generations use them.
constexpr TRecordName RecordNameTable[] = {
    {0x0001, u"BLANK"}, {0x0002, u"INTEGER"}, {0x0003, u"NUMBER"}, {0x0004, u"LABEL"},
    {0x0005, u"BOOLERR"}, {0x0006, u"FORMULA"}, {0x0007, u"STRING"}, {0x0008, u"ROW"},
    {0x0009, u"BOF"}, {0x000A, u"EOF"}, {0x000B, u"INDEX"}, {0x000C, u"CALCCOUNT"},
    {0x000D, u"CALCMODE"}, {0x000E, u"PRECISION"}, {0x000F, u"REFMODE"}, {0x0010, u"DELTA"},
    {0x0011, u"ITERATION"}, {0x0012, u"PROTECT"}, {0x0013, u"PASSWORD"}, {0x0014, u"HEADER"},
    {0x0015, u"FOOTER"}, {0x0016, u"EXTERNCOUNT"}, {0x0017, u"EXTERNSHEET"}, {0x0018, u"NAME"},
    {0x0019, u"WINDOWPROTECT"}, {0x001A, u"VERTICALPAGEBREAKS"}, {0x001B, u"HORIZONTALPAGEBREAKS"},
    {0x001C, u"NOTE"}, {0x001D, u"SELECTION"}, {0x001E, u"FORMAT"}, {0x001F, u"FORMATCOUNT"},
    {0x0020, u"COLUMNDEFAULT"}, {0x0021, u"ARRAY"}, {0x0022, u"DATEMODE"}, {0x0023, u"EXTERNNAME"},
    {0x0024, u"COLWIDTH"}, {0x0025, u"DEFAULTROWHEIGHT"}, {0x0026, u"LEFTMARGIN"},
    {0x0027, u"RIGHTMARGIN"}, {0x0028, u"TOPMARGIN"}, {0x0029, u"BOTTOMMARGIN"},
    {0x002A, u"PRINTHEADERS"}, {0x002B, u"PRINTGRIDLINES"}, {0x002F, u"FILEPASS"}, {0x0031, u"FONT"},
    {0x0032, u"FONT2"}, {0x0033, u"PRINTSIZE"}, {0x003C, u"CONTINUE"}, {0x003D, u"WINDOW1"},
    {0x003E, u"WINDOW2"}, {0x0040, u"BACKUP"}, {0x0041, u"PANE"}, {0x0042, u"CODEPAGE"},
    {0x0043, u"XF"}, {0x0044, u"IXFE"}, {0x0045, u"FONTCOLOR"}, {0x004D, u"PLS"}, {0x0050, u"DCON"},
    {0x0051, u"DCONREF"}, {0x0052, u"DCONNAME"}, {0x0055, u"DEFCOLWIDTH"}, {0x0059, u"XCT"},
    {0x005A, u"CRN"}, {0x005B, u"FILESHARING"}, {0x005C, u"WRITEACCESS"}, {0x005D, u"OBJ"},
    {0x005E, u"UNCALCED"}, {0x005F, u"SAVERECALC"}, {0x0060, u"TEMPLATE"}, {0x0061, u"INTL"},
    {0x0063, u"OBJPROTECT"}, {0x007D, u"COLINFO"}, {0x007E, u"RK"}, {0x007F, u"IMDATA"},
    {0x0080, u"GUTS"}, {0x0081, u"WSBOOL"}, {0x0082, u"GRIDSET"}, {0x0083, u"HCENTER"},
    {0x0084, u"VCENTER"}, {0x0085, u"BOUNDSHEET"}, {0x0086, u"WRITEPROT"}, {0x0087, u"ADDIN"},
    {0x0088, u"EDG"}, {0x0089, u"PUB"}, {0x008C, u"COUNTRY"}, {0x008D, u"HIDEOBJ"},
    {0x0090, u"SORT"}, {0x0092, u"PALETTE"}, {0x0094, u"LHRECORD"}, {0x0095, u"LHNGRAPH"},
    {0x0096, u"SOUND"}, {0x0098, u"LPR"}, {0x0099, u"STANDARDWIDTH"}, {0x009A, u"FNGROUPNAME"},
    {0x009B, u"FILTERMODE"}, {0x009C, u"FNGROUPCOUNT"}, {0x009D, u"AUTOFILTERINFO"},
    {0x009E, u"AUTOFILTER"}, {0x00A0, u"SCL"}, {0x00A1, u"SETUP"}, {0x00A9, u"COORDLIST"},
    {0x00AB, u"GCW"}, {0x00AE, u"SCENMAN"}, {0x00AF, u"SCENARIO"}, {0x00B0, u"SXVIEW"},
    {0x00B1, u"SXVD"}, {0x00B2, u"SXVI"}, {0x00B4, u"SXIVD"}, {0x00B5, u"SXLI"}, {0x00B6, u"SXPI"},
    {0x00B8, u"DOCROUTE"}, {0x00B9, u"RECIPNAME"}, {0x00BC, u"SHRFMLA"}, {0x00BD, u"MULRK"},
    {0x00BE, u"MULBLANK"}, {0x00C1, u"MMS"}, {0x00C5, u"SXDI"}, {0x00C6, u"SXDB"}, {0x00C7, u"SXFDB"},
    {0x00C8, u"SXDBB"}, {0x00C9, u"SXNUM"}, {0x00CA, u"SXBOOL"}, {0x00CB, u"SXERR"}, {0x00CC, u"SXINT"},
    {0x00CD, u"SXSTRING"}, {0x00CE, u"SXDTR"}, {0x00CF, u"SXNIL"}, {0x00D0, u"SXTBL"},
    {0x00D1, u"SXTBRGIITM"}, {0x00D2, u"SXTBPG"}, {0x00D3, u"OBPROJ"}, {0x00D5, u"SXIDSTM"},
    {0x00D6, u"RSTRING"}, {0x00D7, u"DBCELL"}, {0x00D8, u"SXRNG"}, {0x00D9, u"SXISXOPER"},
    {0x00DA, u"BOOKBOOL"}, {0x00DC, u"SXEXT"}, {0x00DD, u"SCENPROTECT"}, {0x00DE, u"OLESIZE"},
    {0x00DF, u"UDDESC"}, {0x00E0, u"XF"}, {0x00E1, u"INTERFACEHDR"}, {0x00E2, u"INTERFACEEND"},
    {0x00E3, u"SXVS"}, {0x00E5, u"MERGECELLS"}, {0x00E9, u"BKHIM"}, {0x00EB, u"MSODRAWINGGROUP"},
    {0x00EC, u"MSODRAWING"}, {0x00ED, u"MSODRAWINGSELECTION"}, {0x00EF, u"PHONETICINFO"},
    {0x00F0, u"SXRULE"}, {0x00F1, u"SXEX"}, {0x00F2, u"SXFILT"}, {0x00F4, u"SXDXF"},
    {0x00F5, u"SXITM"}, {0x00F6, u"SXNAME"}, {0x00F7, u"SXSELECT"}, {0x00F8, u"SXPAIR"},
    {0x00F9, u"SXFMLA"}, {0x00FB, u"SXFORMAT"}, {0x00FC, u"SST"}, {0x00FD, u"LABELSST"},
    {0x00FF, u"EXTSST"}, {0x0100, u"SXVDEX"}, {0x0103, u"SXFORMULA"}, {0x0122, u"SXDBEX"},
    {0x013D, u"TABID"}, {0x0160, u"USESELFS"}, {0x0161, u"DSF"}, {0x0162, u"XL5MODIFY"},
    {0x01A9, u"USERBVIEW"}, {0x01AA, u"USERSVIEWBEGIN"}, {0x01AB, u"USERSVIEWEND"},
    {0x01AD, u"QSI"}, {0x01AE, u"SUPBOOK"}, {0x01AF, u"PROT4REV"}, {0x01B0, u"CONDFMT"},
    {0x01B1, u"CF"}, {0x01B2, u"DVAL"}, {0x01B5, u"DCONBIN"}, {0x01B6, u"TXO"},
    {0x01B7, u"REFRESHALL"}, {0x01B8, u"HLINK"}, {0x01BA, u"CODENAME"}, {0x01BB, u"SXFDBTYPE"},
    {0x01BC, u"PROT4REVPASS"}, {0x01BD, u"OBNOMACROS"}, {0x01BE, u"DV"}, {0x01C0, u"EXCEL9FILE"},
    {0x01C1, u"RECALCID"}, {0x01C2, u"ENTEXU2"}, {0x0200, u"DIMENSIONS"}, {0x0201, u"BLANK"},
    {0x0203, u"NUMBER"}, {0x0204, u"LABEL"}, {0x0205, u"BOOLERR"}, {0x0206, u"FORMULA"},
    {0x0207, u"STRING"}, {0x0208, u"ROW"}, {0x0209, u"BOF"}, {0x020B, u"INDEX"}, {0x0218, u"NAME"},
    {0x0221, u"ARRAY"}, {0x0223, u"EXTERNNAME"}, {0x0225, u"DEFAULTROWHEIGHT"}, {0x0231, u"FONT"},
    {0x0236, u"TABLE"}, {0x023E, u"WINDOW2"}, {0x0243, u"XF"}, {0x027E, u"RK"}, {0x0293, u"STYLE"},
    {0x0406, u"FORMULA"}, {0x0409, u"BOF"}, {0x041E, u"FORMAT"}, {0x0443, u"XF"}, {0x04BC, u"SHRFMLA"},
    {0x0800, u"HLINKTOOLTIP"}, {0x0801, u"WEBPUB"}, {0x0802, u"QSISXTAG"}, {0x0803, u"DBQUERYEXT"},
    {0x0804, u"EXTSTRING"}, {0x0805, u"TXTQUERY"}, {0x0806, u"QSIR"}, {0x0807, u"QSIF"},
    {0x0809, u"BOF"}, {0x080A, u"OLEDBCONN"}, {0x080B, u"WOPT"}, {0x080C, u"SXVIEWEX"},
    {0x080D, u"SXTH"}, {0x080E, u"SXPIEX"}, {0x080F, u"SXVDTEX"}, {0x0810, u"SXVIEWEX9"},
    {0x0812, u"CONTINUEFRT"}, {0x0813, u"REALTIMEDATA"}, {0x0850, u"CHARTFRTINFO"},
    {0x0851, u"FRTWRAPPER"}, {0x0852, u"STARTBLOCK"}, {0x0853, u"ENDBLOCK"}, {0x0854, u"STARTOBJECT"},
    {0x0855, u"ENDOBJECT"}, {0x0856, u"CATLAB"}, {0x0857, u"YMULT"}, {0x0858, u"SXVIEWLINK"},
    {0x0859, u"PIVOTCHARTBITS"}, {0x085A, u"FRTFONTLIST"}, {0x0862, u"SHEETEXT"},
    {0x0863, u"BOOKEXT"}, {0x0864, u"SXADDL"}, {0x0865, u"CRASHRECERR"}, {0x0866, u"HFPICTURE"},
    {0x0867, u"FEATHDR"}, {0x0868, u"FEAT"}, {0x086A, u"DATALABEXT"}, {0x086B, u"DATALABEXTCONTENTS"},
    {0x086C, u"CELLWATCH"}, {0x0871, u"FEATHDR11"}, {0x0872, u"FEATURE11"}, {0x0874, u"DROPDOWNOBJIDS"},
    {0x0875, u"CONTINUEFRT11"}, {0x0876, u"DCONN"}, {0x0877, u"LIST12"}, {0x0878, u"FEATURE12"},
    {0x0879, u"CONDFMT12"}, {0x087A, u"CF12"}, {0x087B, u"CFEX"}, {0x087C, u"XFCRC"},
    {0x087D, u"XFEXT"}, {0x087E, u"AUTOFILTER12"}, {0x087F, u"CONTINUEFRT12"}, {0x0884, u"MDTINFO"},
    {0x0885, u"MDXSTR"}, {0x0886, u"MDXTUPLE"}, {0x0887, u"MDXSET"}, {0x0888, u"MDXPROP"},
    {0x0889, u"MDXKPI"}, {0x088A, u"MDB"}, {0x088B, u"PLV"}, {0x088C, u"COMPAT12"}, {0x088D, u"DXF"},
    {0x088E, u"TABLESTYLES"}, {0x088F, u"TABLESTYLE"}, {0x0890, u"TABLESTYLEELEMENT"},
    {0x0892, u"STYLEEXT"}, {0x0893, u"NAMEPUBLISH"}, {0x0894, u"NAMECMT"}, {0x0895, u"SORTDATA"},
    {0x0896, u"THEME"}, {0x0897, u"GUIDTYPELIB"}, {0x0898, u"FNGRP12"}, {0x0899, u"NAMEFNGRP12"},
    {0x089A, u"MTRSETTINGS"}, {0x089B, u"COMPRESSPICTURES"}, {0x089C, u"HEADERFOOTER"},
    {0x089D, u"CRTLAYOUT12"}, {0x089E, u"CRTMLFRT"}, {0x089F, u"CRTMLFRTCONTINUE"},
    {0x08A3, u"FORCEFULLCALC"}, {0x08A4, u"SHAPEPROPSSTREAM"}, {0x08A5, u"TEXTPROPSSTREAM"},
    {0x08A6, u"RICHTEXTSTREAM"}, {0x08A7, u"CRTLAYOUT12A"}, {0x1001, u"UNITS"}, {0x1002, u"CHART"},
    {0x1003, u"SERIES"}, {0x1006, u"DATAFORMAT"}, {0x1007, u"LINEFORMAT"}, {0x1009, u"MARKERFORMAT"},
    {0x100A, u"AREAFORMAT"}, {0x100B, u"PIEFORMAT"}, {0x100C, u"ATTACHEDLABEL"},
    {0x100D, u"SERIESTEXT"}, {0x1014, u"CHARTFORMAT"}, {0x1015, u"LEGEND"}, {0x1016, u"SERIESLIST"},
    {0x1017, u"BAR"}, {0x1018, u"LINE"}, {0x1019, u"PIE"}, {0x101A, u"AREA"}, {0x101B, u"SCATTER"},
    {0x101C, u"CHARTLINE"}, {0x101D, u"AXIS"}, {0x101E, u"TICK"}, {0x101F, u"VALUERANGE"},
    {0x1020, u"CATSERRANGE"}, {0x1021, u"AXISLINEFORMAT"}, {0x1022, u"CHARTFORMATLINK"},
    {0x1024, u"DEFAULTTEXT"}, {0x1025, u"TEXT"}, {0x1026, u"FONTX"}, {0x1027, u"OBJECTLINK"},
    {0x1032, u"FRAME"}, {0x1033, u"BEGIN"}, {0x1034, u"END"}, {0x1035, u"PLOTAREA"}, {0x103A, u"CHART3D"},
    {0x103C, u"PICF"}, {0x103D, u"DROPBAR"}, {0x103E, u"RADAR"}, {0x103F, u"SURF"},
    {0x1040, u"RADARAREA"}, {0x1041, u"AXISPARENT"}, {0x1043, u"LEGENDEXCEPTION"},
    {0x1044, u"SHTPROPS"}, {0x1045, u"SERTOCRT"}, {0x1046, u"AXESUSED"}, {0x1048, u"SBASEREF"},
    {0x104A, u"SERPARENT"}, {0x104B, u"SERAUXTREND"}, {0x104E, u"IFMTRECORD"}, {0x104F, u"POS"},
    {0x1050, u"ALRUNS"}, {0x1051, u"BRAI"}, {0x105B, u"SERAUXERRBAR"}, {0x105C, u"CLRTCLIENT"},
    {0x105D, u"SERFMT"}, {0x105F, u"CHART3DBARSHAPE"}, {0x1060, u"FBI"}, {0x1061, u"BOPPOP"},
    {0x1062, u"AXCEXT"}, {0x1063, u"DAT"}, {0x1064, u"PLOTGROWTH"}, {0x1065, u"SIINDEX"},
    {0x1066, u"GELFRAME"}, {0x1067, u"BOPPOPCUSTOM"}, {0x1068, u"FBI2"},
};

// Compares each row with the one before it. The test is >= and not >, so a repeated id fails as
// well as a misplaced one. Being constexpr, it runs in the static_assert below and costs nothing
// at run time.
constexpr bool RecordNameTableIsSorted() {
    for (size_t i = 1; i < std::size(RecordNameTable); ++i)
        if (RecordNameTable[i - 1].Id >= RecordNameTable[i].Id) return false;
    return true;
}
// BiffRecordName searches the table by halving, so one row out of place could make other ids
// unfindable. A new row has to go in at its sorted position or the build stops here.
static_assert(RecordNameTableIsSorted(), "record names must be sorted by id, each id once");

} // namespace

// The search stops at the first row whose id is not below the one asked for, which may be a
// different id. Asking for 0x0030 lands on 0x0031 (FONT), so the equality test turns that into an
// empty name. Ids are compared as int, so a negative id or one above 0xFFFF is not cut to 16 bits
// and simply finds nothing. The view points at a string literal and stays valid for the whole run.
std::u16string_view BiffRecordName(int32_t id) {
    const auto* end = std::end(RecordNameTable);
    const auto* it = std::lower_bound(std::begin(RecordNameTable), end, id,
                                      [](const TRecordName& n, int32_t v) { return n.Id < v; });
    return it != end && it->Id == id ? it->Name : std::u16string_view();
}

// An id without a name leaves out the name and its space, giving "the record (0x....) at stream
// position ...", so the text still reads as a sentence and the id is told either way.
std::u16string DescribeBiffRecord(int32_t id, int64_t position) {
    const std::u16string_view name = BiffRecordName(id);
    std::u16string text = u"the ";
    if (!name.empty()) {
        text += name;
        text += u' ';
    }
    const TMessageArg args[] = {TMessageArg(id), TMessageArg(position)};
    text += StringFormatInvariant(u"record (0x{0:X4}) at stream position {1}", args, 1);
    return text;
}

bool TBiffRecordStream::AtEndOfStream() { return FOle.Eof(3); }

// Takes the four header bytes, id and then body size, which are read as plain bytes even in an
// encrypted workbook. At the end of the stream it makes up an EOF record of size 0 instead, so
// loops that run until EOF also end in a stream that lacks one.
void TBiffRecordStream::ReadHeader() {
    // Set anew on every call, so after a seek back to a real record the flag no longer says that
    // the header was made up.
    FHeaderMadeUp = AtEndOfStream();
    if (FHeaderMadeUp) {
        FHeader.Id = TBiffRecordHeader::EofId;
        FHeader.SetSize(0);
        return;
    }
    uint8_t header[4];
    FOle.Read(header, 4);
    FHeader = TBiffRecordHeader::FromBytes(header, 0);
}

// Reads the body of the record in FHeader and leaves the stream behind it, with FHeader still the
// old one. A record that announces more than the stream holds is not an error here: with 100 bytes
// announced and 40 left, the body gets 40, FCutAnnounced becomes 100 and FCutHeld 40. A body that
// is whole leaves both fields as they were.
void TBiffRecordStream::ReadBody(std::vector<uint8_t>& body) {
    uint16_t size = HeaderSize();
    const int64_t left = FOle.StreamSize() - FOle.GetPosition();
    if (size > left) {
        FCutAnnounced = size;
        // The floor of 0 matters if the position is already past the end: a negative rest would
        // turn into a large size in the uint16_t cast below.
        FCutHeld = static_cast<int32_t>(std::max<int64_t>(left, 0));
        size = static_cast<uint16_t>(FCutHeld);
    }
    body.resize(size);
    FOle.Read(body.data(), size);
    TEncryptionEngine* engine = FEncryption.Engine();
    if (!engine || size == 0 || IsRecordNeverEncrypted(FHeader.Id)) return;
    // The read has already moved the stream past the body, so the size is taken off again to get
    // the position of its first byte. A body of 20 bytes that ends at 1024 starts at 1004. The
    // clipped size is used, so this holds for a cut record too.
    const int64_t offset = FOle.GetPosition() - size;
    uint8_t kept[4];
    // The first four bytes of a BOUNDSHEET, the stream position of its sheet, are stored
    // unencrypted. The body is still decrypted from its start, so that the bytes after them keep
    // their offsets, and the four are then put back. For other kinds the count is 0 and both
    // copies do nothing.
    const size_t keptCount = FHeader.Id == BiffIds::BoundSheet ? std::min<size_t>(4, size) : 0;
    std::copy(body.begin(), body.begin() + static_cast<long>(keptCount), kept);
    engine->Decrypt(body, 0, size, size, offset);
    std::copy(kept, kept + keptCount, body.begin());
}

// Moves over the body without keeping it, stopping at the end of the stream if the header
// announces more. FHeader still describes the skipped record afterwards, so ReadHeader has to come
// before the next body is read. Unlike ReadBody, it does not note a cut record.
void TBiffRecordStream::SkipRecord() {
    FOle.Read(nullptr, std::min<int64_t>(HeaderSize(), std::max<int64_t>(FOle.StreamSize() - FOle.GetPosition(), 0)));
}

// When TakeRecordBody returns true, the results are its own and nothing is read here. Otherwise
// the order counts: the id is copied before ReadHeader overwrites FHeader, and the cell position
// is taken from the body once it is decrypted. On return FHeader is that of the following record.
void TBiffRecordStream::ReadRecordBody(TRCX* rcx, int32_t& id, std::vector<uint8_t>& body) {
    if (TakeRecordBody(rcx, id, body)) return;
    id = FHeader.Id;
    ReadBody(body);
    if (rcx) SetRcxFromBody(*rcx, body);
    ReadHeader();
}

// The chain is assigned in both cases, so a caller that reuses its variable does not keep the
// continuation of an earlier record. The cell position comes from the record's own body, not from
// its CONTINUE records.
void TBiffRecordStream::ReadRecordSlowly(TRCX* rcx, int32_t& id, TRecordPtr<TContinueRecord>& chain,
                                         std::vector<uint8_t>& body) {
    ReadRecordBody(rcx, id, body);
    chain = HeaderIsContinue() ? ReadContinueChain() : nullptr;
}

// Gathers the run of CONTINUE records at the current header, each owned by the one before it: for
// A, B and C the result is A, which holds B, which holds C. Without a CONTINUE the result is null.
// The end of the stream ends the loop too, because the header made up there is an EOF.
TRecordPtr<TContinueRecord> TBiffRecordStream::ReadContinueChain() {
    TRecordPtr<TContinueRecord> first;
    TContinueRecord* last = nullptr;
    std::vector<uint8_t> body;
    while (HeaderIsContinue()) {
        int32_t id;
        ReadRecordBody(nullptr, id, body);
        auto link = MakeRecord<TContinueRecord>(id, std::move(body));
        // The body has been moved from, so it is set to a known empty state before the next round
        // fills it.
        body = {};
        // Taken before the link is moved away. The pointer stays good because the chain that
        // starts at first owns every link.
        TContinueRecord* raw = link.get();
        if (last)
            last->AddContinue(std::move(link));
        else
            first = std::move(link);
        last = raw;
    }
    return first;
}

// Keeps the record undecoded, with its id, its decrypted body and its CONTINUE records, and leaves
// FHeader at the first record after them.
TRecordPtr<TxBaseRecord> TBiffRecordStream::ReadRawRecord() {
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    std::vector<uint8_t> body;
    ReadRecord(nullptr, id, chain, body);
    return MakeRecord<TxBaseRecord>(id, std::move(body), std::move(chain));
}

// The position has to be where a record header starts, since the four bytes there are taken as id
// and size without a check. The header held before is lost.
void TBiffRecordStream::SeekTo(int64_t position) {
    FOle.SetPosition(position);
    ReadHeader();
}

// Looks at a header elsewhere without disturbing the reading: FHeader is not touched and the
// position is put back, so the two still belong together. On false, id and size keep what the
// caller had in them.
bool TBiffRecordStream::PeekHeader(int64_t position, uint16_t& id, uint16_t& size) {
    // All four header bytes must lie inside the stream: with 100 bytes, position 96 is the last
    // one accepted.
    if (position < 0 || position > FOle.StreamSize() - 4) return false;
    const int64_t here = FOle.GetPosition();
    uint8_t header[4];
    FOle.SetPosition(position);
    FOle.Read(header, 4);
    FOle.SetPosition(here);
    id = LoadUInt16LE(header);
    size = LoadUInt16LE(header + 2);
    return true;
}

// Reads the record at the position with the caller's size in place of the one in its header, while
// the id still comes from the header because ReadBody chooses the decryption by it. The size has
// to be set between the two calls, as ReadBody takes it from FHeader. The next header is then
// looked for behind that size: position 200 with size 50 gives a body from 204 to 253 and the next
// header at 254.
void TBiffRecordStream::ReadRecordAs(int64_t position, uint16_t size, std::vector<uint8_t>& body) {
    FOle.SetPosition(position);
    ReadHeader();
    FHeader.SetSize(size);
    ReadBody(body);
    ReadHeader();
}

} // namespace tabulo
