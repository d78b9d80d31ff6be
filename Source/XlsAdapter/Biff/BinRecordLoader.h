#pragma once
// The binary record loaders' common part: the record dispatcher that attaches each record to the
// model, and the index of the sheet being loaded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/XlsAdapter/Biff/FieldLengths.h"
#include "Source/XlsAdapter/Biff/RecordDispatcher.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"

namespace tabulo {

class IValueWorkbook;
class TDrawing;
class TEscherDwgCache;
class TNameRecord;
class Exception;

// The fixed fields of the record kinds whose place in the workbook counts (an XF or a FONT is
// found by its position among the others) or that the model keeps and reads later, as a record
// holding only defaults has them, in the layout of the generation (2, 3, 4, 5 or 8) that reads the
// record; empty for the kinds that have none here. A record of such a kind that ends before its
// fixed fields is completed with these values instead of being left out; a record of at least
// this length keeps every byte it has.
std::span<const uint8_t> FixedFieldDefaults(int32_t id, int32_t generation);

class TBinRecordLoader : public TBaseRecordLoader, private IRecordPlace {
public:
    TBinRecordLoader(TWorkbookGlobals& globals, TSST& sst, IValueWorkbook* file,
                     std::unique_ptr<TEncryptionData> encryption, TNameRecordList* names,
                     TFunctionCache* functionCache, TFormatRecordList* formats, TVirtualReader* virtualReader);
    ~TBinRecordLoader() override;

    TRecordDispatcher& Dispatcher() { return *FDispatcher; }
    TWorkbookGlobals& Globals() const { return FGlobals; }

    // The record being read, as DescribeRecord names it; empty where the loader does not say.
    std::u16string DescribeRecordBeingRead() const {
        return FRecordBeingReadAt < 0 ? std::u16string() : DescribeRecord(FRecordBeingReadId, FRecordBeingReadAt);
    }

    [[noreturn]] void RaiseNoSectionAt(int32_t sheetIndex) override;

    // A report of the record being read (what: ": " and what it lost), told with the others of
    // its kind in the stream (ReportRecord).
    void ReportRecordBeingRead(std::u16string_view what) { HoldDamagedRecordReport(-1, what); }
    // A FORMULA record is being read (not the ARRAY, TABLE or SHRFMLA record read for it).
    bool ReadingFormulaRecord() const {
        return FRecordBeingReadId == 0x0006 || FRecordBeingReadId == 0x0206 || FRecordBeingReadId == 0x0406;
    }

    void SetWorkbookLoader(TWorkbookLoader* workbookLoader) override;
    void BeginSection(TBaseSection* section) override;
    void EndSection(bool failed) override;
    void EndSheet() override;

protected:
    // What becomes of a record whose reading raised e (call it from the handler; position is where
    // the record's header starts in the stream). The record is left out and the load goes on: the
    // trace hears of it once per record kind, with the sheet and the position. It ends the load
    // instead, with e's code and a message that names the record and its position, when the
    // workbook cannot do without the record (BOF, EOF, BOUNDSHEET, FILEPASS) or other records'
    // cells are read through it (NAME), when the error is no damage of the
    // record's own bytes (a record out of order, a formula that cannot be decoded), when the stream
    // itself cannot be read on, or when the load cannot go on from where the record left it
    // (unsettled: further records it read opened a section that is open still). Errors that end
    // every load (a wrong password, what the caller's settings make an error) pass on as they are.
    void LeaveOutFailedRecord(const Exception& e, int32_t id, int64_t position, bool unsettled);
    // Whether LeaveOutFailedRecord ends the load for e (the failure of the record id) by raising a
    // refusal of its own: false for a record it leaves out, and for the errors that end every load,
    // which it passes on as they are.
    bool FailureRefusesWorkbook(const Exception& e, int32_t id, bool unsettled) const;
    // The errors that end every load whatever record raised them: a wrong password, an encryption
    // the library cannot take, what the caller's settings make an error.
    static bool EndsEveryLoad(const Exception& e);
    // A failure whose refusal was named on its way out and is taken back: the records around it
    // may name theirs again.
    void ForgetNamedFailure() { FFailureNamed = false; }
    // The STRING record right after a FORMULA that was left out (or after its SHRFMLA, ARRAY or
    // TABLE) holds that formula's text result: it goes with the formula. True for such a record;
    // any other record but those three forgets the left-out formula.
    bool SkipsStringOfLeftOutFormula(int32_t id) {
        if (!FFormulaLeftOut) return false;
        if (id == 0x04BC || id == 0x0221 || id == 0x0021 || id == 0x0236 || id == 0x0036 || id == 0x0037) return false;
        FFormulaLeftOut = false;
        return id == 0x0207 || id == 0x0007;
    }
    // A read of the stream that failed for the record whose header is at position (its length
    // runs past the stream, or the next header's is above the limit): the load ends, with e's
    // code and a message that names the record.
    [[noreturn]] void RaiseForUnreadRecord(const Exception& e, int32_t id, int64_t position);
    // A report of where the stream or its records end: "Error reading record: " and text, with the
    // record (id, position of its header) and the 1-based sheet (0: the globals) in its fields.
    void WriteStreamReport(int32_t id, int64_t position, int32_t sheet, std::u16string_view text);
    // Where the records of the stream stop, for the reports of a stream cut short: the last record
    // the stream holds (not an EOF made up at its end; FLastHeldAt -1 before the first), the last
    // run of records of id 0 and where it ends (zeros where records belong, as a stream cut short
    // and padded to its sector's end holds them), whether the end cut the last record, and whether
    // a report told of the end already.
    int32_t FLastHeldId = 0;
    int64_t FLastHeldAt = -1;
    int64_t FZeroRunAt = -1, FZeroRunEnd = -1;
    // A record of id 0 (header at position, size bytes of body): zeros where records belong, the
    // padding of a stream cut short, told at its end.
    void NoteZeroRecord(int64_t position, size_t size) {
        if (FZeroRunEnd != position) FZeroRunAt = position;
        FZeroRunEnd = position + 4 + static_cast<int64_t>(size);
    }
    bool FCutByEnd = false;
    bool FStreamEndTold = false;
    // Another report told of the end of the stream (the STRING a formula keeps waiting for).
    bool FEndTold = false;
    // An EOF that the stream does not hold closes the section being read: the stream ended inside
    // it, recordsEnd being where the last whole record ends. Told once, naming where the records
    // stop, the section (inChart: an embedded chart of the sheet) and the sheets left out after it.
    void ReportStreamEndInSection(bool isGlobals, int64_t recordsEnd, int64_t streamSize, bool inChart);
    // "the stream ends 2 bytes into the header of the record after the NUMBER record (0x0203) at
    // stream position 8147": where the records of the stream stop.
    std::u16string DescribeStreamEnd(int64_t recordsEnd, int64_t streamSize) const;
    // "the workbook keeps 2 of its 3 sheets; sheet 3 ("Third") is left out"; empty when none is.
    std::u16string DescribeSheetsLeftOut(int32_t kept) const;
    // A record shorter than its fixed fields whose missing fields are read as the format's
    // defaults: reported once per record kind.
    void ReportShortRecord(int32_t id, int64_t position, size_t size, size_t fixedSize);
    // A body against the length of its record's fields (RecordFieldLength), measured before the
    // record is read, since reading it may read further records: Fields is -1 when they agree, or
    // when the record tells of its length otherwise (a body continued in CONTINUE records, fields
    // completed with defaults).
    struct TFieldCheck {
        int32_t Fields = -1;
        int32_t Held = 0;
        // The record was read as its fields state, and the stream went on after them.
        bool Reframed = false;
        // Its fields it lacks were completed with defaults, which tells of it already.
        bool Defaulted = false;
    };
    static TFieldCheck MeasureFields(int32_t id, int32_t generation, std::span<const uint8_t> body, bool continued,
                                     bool chart = false);
    // Once the record is read whole: a body shorter or longer than its fields is told with the
    // record.
    void ReportFieldLength(int32_t id, int64_t position, const TFieldCheck& check) {
        if (check.Fields >= 0 && (!check.Defaulted || check.Reframed)) [[unlikely]]
            ReportFieldLengthOff(id, position, check);
    }
    [[gnu::cold, gnu::noinline]] void ReportFieldLengthOff(int32_t id, int64_t position, const TFieldCheck& check);
    // Whether a record the stream may hold begins at stream position at, and one more after it (or
    // the stream ends there), in the record groups of the mask (RecordLengthFits). stream gives
    // PeekHeader(position, id, size).
    template <class TRecordStream>
    static bool RecordFitsAt(TRecordStream& stream, int64_t at, int64_t end, uint8_t groups) {
        if (at == end) return true;
        uint16_t id = 0, size = 0;
        if (!stream.PeekHeader(at, id, size) || !RecordLengthFits(id, size, groups)) return false;
        // Zeros may pad the stream after its last EOF.
        const int64_t after = at + 4 + size;
        if (id == 0x000A || after == end) return true;
        return stream.PeekHeader(after, id, size) && RecordLengthFits(id, size, groups);
    }
    // A record at position whose body is off the length of its fields (check) and that has no
    // CONTINUE record, the stream's next header being where its stated length leads: true when
    // no record the stream may hold begins there while one begins where its fields' length leads.
    // The length in its header is the damage then: the loader reads the record as its fields state
    // and goes on after them.
    template <class TRecordStream>
    static bool FieldsFrameRecord(TRecordStream& stream, int64_t position, int64_t end, const TFieldCheck& check,
                                  uint8_t groups) {
        if (check.Fields < 0 || check.Fields > 8224 || check.Fields == check.Held) return false;
        const int64_t stated = position + 4 + check.Held, fields = position + 4 + check.Fields;
        if (check.Held > check.Fields) {
            // The bytes after its fields are whole records it took in (a record of no body, as a
            // chart's BEGIN, leaves the next header where the stated length leads).
            int64_t at = fields;
            uint16_t id = 0, size = 0;
            while (at + 4 <= stated && stream.PeekHeader(at, id, size) && RecordLengthFits(id, size, groups))
                at += 4 + size;
            if (at == stated && RecordFitsAt(stream, stated, end, groups)) return true;
        }
        return !RecordFitsAt(stream, stated, end, groups) && RecordFitsAt(stream, fields, end, groups);
    }
    // A DEFCOLWIDTH wider than a column can be: kept as it stands, and told.
    [[gnu::cold, gnu::noinline]] void ReportWideDefaultColumns(int32_t chars);
    // A WINDOW2 whose top-left cell lies outside the grid of its generation (2 to 5: 16384 rows, 8:
    // 65536; 256 columns): kept as it stands, and told.
    void CheckWindowTopLeft(int32_t firstRow, int32_t firstCol, int32_t generation);
    // A COLINFO whose first column lies after its last (the body in the BIFF8 layout): the column
    // list leaves it out, and it is told.
    void CheckColumnRun(std::span<const uint8_t> body);
    // A record that the end of the stream cuts (held of the announced bytes of its body are there)
    // is damaged as one cut short is: adapter error 14, so that it is left out like one.
    [[noreturn]] static void RaiseCutByEnd(int32_t held, int32_t announced);
    // Raises e's error again with a message that names the record and its position.
    [[noreturn]] void RaiseForRecord(const Exception& e, int32_t id, int64_t position);
    // Raises the adapter error with a message that names the record and its position.
    [[noreturn]] void RaiseForRecord(TXlsErr code, int32_t id, int64_t position);
    // A report to the trace: DescribeRecord followed by what; the reports of one record kind in a
    // load (of each drawing record kind in a sheet: every drawing is its own) go out as one when
    // the load ends, the first with its place and how many records of the kind were reported.
    void ReportRecord(int32_t id, int64_t position, std::u16string_view what);
    // A record no part of the sheet can take (an OBJ or TXO no shape claims; TXlsUnplacedRecordError):
    // those of one kind in a load go out as one report when the load ends, the first with its
    // place and how many there were.
    void ReportUnplacedRecord(int32_t id, int64_t position, std::u16string message);
    // A NAME record of size bytes cut short before the end of its name: record (its stand-in,
    // without a formula) takes its place in the name list, so that formulas naming later names by
    // position still find them. Its text becomes a valid name that no other name of its scope has
    // (the characters it holds, else "Damaged_name_" and its position, with "_1", "_2", ... when
    // taken), so that the formulas using it read back pointing at it.
    // With statedTokens of 0 or more the record holds its whole name and ends before the tokens its
    // token length states: the name keeps its text, without its formula.
    void AddCutShortName(int32_t id, int64_t position, size_t size, TRecordPtr<TNameRecord> record,
                         int32_t statedTokens = -1);
    // Once the names of the workbook are read (the end of the globals, or of a sheet that holds
    // them): a name kept for a NAME cut short whose text a later name of its scope took gets
    // another, and each such name is reported with the text it keeps.
    void SettleCutShortNames();
    // A NAME record read whole (id, where, the name's position in the list): its formula may name a
    // name defined after it, so what it names is looked at once all are read (CheckNamesOfNames).
    void NoteNameRead(int32_t id, int64_t position, int32_t index) {
        FNamesRead.push_back(TNameRead{id, position, index});
    }
    // Once the names are read: a name whose formula names a name the workbook lacks (its text shows
    // #NAME?) is told with its record.
    void CheckNamesOfNames();
    // A NAME just read whose built-in flag comes with a one-character name that is no built-in
    // name's code: the name reads as that character, told with the record being read.
    void CheckBuiltInNameCode(const TNameRecord& name);
    // Reports what loading changed or left out in the records of a drawing or drawing group (an
    // anchor the sheet cannot hold, a property table that cannot be read: TEscherDwgCache::LoadNotes),
    // each note once, naming the record that carried them.
    void ReportDrawingNotes(TDrawing* drawing, int32_t id, int64_t position);
    void ReportDrawingNotes(TEscherDwgCache* context, int32_t id, int64_t position);
    // The pictures of the workbook's picture store that have arrived whole since the last call:
    // a metafile whose compressed bytes cannot be inflated shows no image, and goes to the drawing
    // group's notes (its stored bytes stay as they are).
    void CheckStoredPictures();
    int32_t FPicturesChecked = 0;
    // Where the last record of each drawing kind of the section being read starts (MSODRAWING,
    // sheet HFPICTURE; MSODRAWINGGROUP, globals HFPICTURE), -1 before the first.
    int64_t FDrawingRecordAt = -1, FHeaderImageRecordAt = -1, FGroupRecordAt = -1, FHeaderGroupRecordAt = -1;
    // At the end of a section: a drawing whose escher data its records did not bring whole keeps
    // what arrived whole, reported naming the last record that carried it.
    void EndDrawingsOfSection(bool isGlobals);
    // An object (OBJ or TXO) that comes while the sheet's drawing waits for more escher bytes and
    // no shape waits for it: the drawing's data stopped short inside a shape, which goes (the
    // drawing takes up again at the next record that begins a shape). True when the object is to
    // go with the drawing's lost shapes.
    bool ObjectOfLostShape();
    // What went wrong with the sheet's drawing (MSODRAWING records), the first thing only: told once
    // when the sheet ends, with what the drawing kept and left out by then. what follows the
    // record's description (" cannot be read whole: ...", ": an escher container ...").
    void NoteDrawingTrouble(int64_t position, std::u16string what);
    // After a drawing record: the first container length the drawing mended, if it is the first
    // trouble.
    void NoteDrawingMends(int64_t position);
    void ReportDrawingTrouble();
    int64_t FDrawingTroubleAt = -1;
    std::u16string FDrawingTrouble;
    // The section whose drawing the trouble is of (compared, never read): an embedded chart that
    // ends inside the sheet does not tell it with its own drawing's count.
    const void* FDrawingTroubleSheet = nullptr;
    // The record ReadBof reads, and where it stands, for RaiseNoSectionAt.
    void NoteBofRead(int32_t id, int64_t position) {
        FBofReadId = id;
        FBofReadAt = position;
    }
    // The record and where it stands: "the XF record (0x00E0) at stream position 1234 of sheet 2".
    std::u16string DescribeRecord(int32_t id, int64_t position) const;
    // The sheet a report of the record names in its fields: 0 for the globals, else the sheet's
    // number from 1.
    int32_t SheetOfRecord(int32_t id, int64_t position) const;
    void NoteRecordBeingRead(int32_t id, int64_t position) {
        FRecordBeingReadId = id;
        FRecordBeingReadAt = position;
    }
    // While it lives, a record read inside the one being read (an OBJ read with its drawing, a
    // record of an embedded chart) is the one being read, so that what it reports names it.
    class TInnerRecordScope {
    public:
        TInnerRecordScope(TBinRecordLoader& loader, int32_t id, int64_t position)
            : FLoader(loader), FOuterId(loader.FRecordBeingReadId), FOuterAt(loader.FRecordBeingReadAt) {
            loader.NoteRecordBeingRead(id, position);
        }
        ~TInnerRecordScope() { FLoader.NoteRecordBeingRead(FOuterId, FOuterAt); }
        TInnerRecordScope(const TInnerRecordScope&) = delete;
        TInnerRecordScope& operator=(const TInnerRecordScope&) = delete;

    private:
        TBinRecordLoader& FLoader;
        int32_t FOuterId;
        int64_t FOuterAt;
    };

private:
    bool GetRecordBeingRead(int32_t& id, int64_t& position, int32_t& sheet,
                            std::u16string& description) const override;
    bool HoldDamagedRecordReport(int32_t id, std::u16string_view what) override;
    const TReportPlaceScope FPlace{static_cast<IRecordPlace&>(*this)};
    int32_t FRecordBeingReadId = 0;
    int64_t FRecordBeingReadAt = -1;
    int32_t FBofReadId = 0;
    int64_t FBofReadAt = -1;
    TWorkbookGlobals& FGlobals;
    std::unique_ptr<TRecordDispatcher> FDispatcher;
    // The first report of each kind (ReportRecord, ReportUnplacedRecord), and how many came.
    struct TTally {
        int64_t Key;
        bool Unplaced;
        std::u16string Message;
        TRecordPlace First;
        int32_t Count;
        // Where the last record counted starts.
        int64_t Last;
    };
    std::vector<TTally> FTallies;
    // True when the report of key is counted with an earlier one of its kind.
    bool Counted(int64_t key, int64_t position);
    // The kind of a report for counting: the record id in the section being read.
    int64_t TallyKey(int32_t id) const;
    void WriteTallies() noexcept;
    void WriteRecordReport(int32_t id, int64_t position, std::u16string_view what);
    // Set once an error that names its record is on its way out, so that the records around it
    // (a FORMULA whose SHRFMLA failed) pass it on unchanged.
    bool FFailureNamed = false;
    bool FFormulaLeftOut = false;
    struct TCutShortName {
        int32_t Id;
        int64_t Position;
        size_t Size;
        int32_t Index;
        int32_t StatedTokens;
    };
    std::vector<TCutShortName> FCutShortNames;
    struct TNameRead {
        int32_t Id;
        int64_t Position;
        int32_t Index;
    };
    std::vector<TNameRead> FNamesRead;
};

} // namespace tabulo
