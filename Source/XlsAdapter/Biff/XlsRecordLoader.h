#pragma once
// The loader of BIFF8 workbooks: reads the records of the "Workbook" stream of a compound file (or
// of a "Book" stream that starts with a BIFF8 globals BOF), builds the record object of the model
// that matches each record id and hands it to the dispatcher operation for it.
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Source/XlsAdapter/Biff/BinRecordLoader.h"
#include "Source/XlsAdapter/Biff/OldPictures.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Drawing/EscherLoader.h"

namespace tabulo {

class IValueWorkbook;

class TOle2File;
class TBorderList;
class TPatternList;
class TBiff8XFMap;
class TMsObj;
class TSheet;
class TEOFRecord;
class TChartDef;

class TXlsRecordLoader : public TBinRecordLoader, public IEscherClientDataReader {
public:
    // The compound file has the workbook stream selected at its start; it is not owned and must
    // outlive the loader. fileName names the file in errors.
    TXlsRecordLoader(TOle2File& ole, TWorkbookGlobals& globals, IValueWorkbook* file,
                     std::unique_ptr<TEncryptionData> encryption, TVirtualReader* virtualReader,
                     std::u16string fileName = {});
    ~TXlsRecordLoader() override;

    int32_t IsBiff8() const override { return 1; }
    void LoadRecord(TRCX* rcx, bool isGlobals) override;
    void CopyRawRecord(TMiscRecordList& list, int32_t& depth) override;
    void SkipRecord() override;
    void ReadHeader() override;
    TRecordPtr<TBaseRecord> LoadChartRecord(TRCX* rcx) override;
    TRecordPtr<TxBaseRecord> ReadRawRecord() override;
    // Reads and drops a substream that starts with the BOF in the header buffer, to its EOF.
    void SkipSubstream();
    TRecordPtr<TBaseRecord> ReadObjOrTxo() override;
    TRecordPtr<TBOFRecord> ReadBof() override;
    TRecordPtr<TBaseRecord> ReadCellRecord(TRCX* rcx) override;
    bool AtEndOfStream() override;
    void SeekToSheet(int32_t sheetIndex, TWorkbookGlobals& globals) override;
    // A substream here that no BOUNDSHEET names (its record lost, or swallowed by the record
    // before it), while the BOUNDSHEET of the sheet read next places that sheet's BOF further on
    // where the walk of the stream's substreams lands: those substreams are left out and told, so
    // that each sheet reads its own records under its own name. Where the sheet before lost the
    // frame of its records, or no BOF stands here, the stream goes to the BOF the sheet's
    // BOUNDSHEET places (told when the sheet before did not tell it). Otherwise the stream stays.
    void PlaceSheet(int32_t sheetIndex, const TWorkbookGlobals& globals) override;
    // Skips whole substreams (a BOF to its EOF) from the record header read on, stopping at a record
    // outside any substream or at the position until; count is raised by each substream begun and
    // depth follows the nesting. Raises what reading a header raises, with count and depth as far as
    // the walk came.
    void WalkSubstreams(int64_t until, int32_t& count, int32_t& depth);
    // A BOUNDSHEET whose length took in the first bytes of the BOUNDSHEET after it (its bytes
    // after its fields begin that record): told, and the stream goes back to that record, so that
    // its sheet keeps its name. False, nothing done, for any other record.
    bool ReadOnAtSwallowedBoundSheet(int32_t id, int64_t position, const TFieldCheck& fields);
    uint16_t NextRecordId() const override { return FStream.HeaderId(); }
    // A record whose body is off the length of its fields (check) and has no CONTINUE record: when
    // the header its stated length leads to is no record the stream may hold there, while the one
    // its fields' length leads to is (and the record after that), the length in its header is the
    // damage: the record is read as its fields state, the stream goes on after them, and check
    // says so. Otherwise nothing changes.
    // With id, a body that ends before the counts stating its length is measured again with the
    // bytes the stream holds after it (generation and chart as MeasureFields takes them).
    void ReframeToFields(int64_t position, TFieldCheck& check, int32_t id = -1, int32_t generation = 8,
                         bool chart = false);

    // After the load: a stream whose records stop before every sheet of the directory is read
    // leaves the sheets after them out; told, naming where the records stop and the sheets left
    // out, unless the end of the stream inside a section told it already.
    void ReportSheetsLeftOut(int32_t sheetsRead);
    // A substream after the sheets the directory names (sheetsRead of them read) that no
    // BOUNDSHEET names: told with where it begins, and how many more follow.
    void ReportUnnamedSubstreams(int32_t sheetsRead);

    // Why the stream, read to its end, gave the workbook no sheet to show (sheetsRead sheets were
    // read): "the stream ends after the FONT record (0x0031) at stream position 680 of the workbook
    // globals, before any sheet", that the globals name no sheet, or what stands where the first
    // record belongs.
    std::u16string DescribeMissingSheets(int32_t sheetsRead);

    // The record class for a record id that no operation takes: chart raw records from 0x1001 on.
    static TRecordPtr<TxBaseRecord> CreateGenericRecord(int32_t id, TRecordPtr<TContinueRecord> chain,
                                                        std::vector<uint8_t> body);

protected:
    // Reads the record in the header buffer: id, body and chain; the next header is read.
    void ReadRecord(TRCX* rcx, int32_t& id, TRecordPtr<TContinueRecord>& chain);

    // ---- The frame of a section ----
    // Where the sheet being read ends: the BOF of the sheet the directory places next after it, when
    // the directory places this sheet where it was read and a BOF stands there (-1: not known).
    int64_t FSectionEnd = -1;
    // The sheet whose BOF is read next (-1: none), and the kind of sheet its BOUNDSHEET names.
    int32_t FSheetAwaited = -1;
    // The records of the sheet read last lost their frame (EndSheetAtLostFrame): no record is read
    // until the next sheet is placed where its BOUNDSHEET puts it.
    bool FFrameLost = false;
    // The walks of the section's frame so far: a few a section.
    int32_t FFrameWalks = 0;
    // The last record of the section whose length was off its fields, the likely cause of a frame
    // lost after it: id, where, the length it states and the one its fields take (At -1: none).
    int32_t FOffLengthId = 0, FOffLengthHeld = 0, FOffLengthFields = 0;
    int64_t FOffLengthAt = -1;
    // Where the section being read ends for a walk of its frame: FSectionEnd in a sheet; in the
    // globals the first sheet's place once the directory names sheets after here; -1 otherwise.
    int64_t FrameEnd();
    // Whether the records from position on keep the frame of the section being read: the walk of
    // their headers (every one within the stream and its limit) reaches the EOF that closes the
    // section, nested substreams closed on the way, and that EOF ends where the section ends, or,
    // where that is not known, before a BOF, zeros or the stream's end. The stream's place is not
    // kept: the caller goes back to where it reads.
    // The ids of all but a few headers of the walk must name record kinds (writers leave a few of
    // kinds without a name here; a walk off the frame meets such ids at nearly every header), and
    // with KnownFirst the first header's id too. AfterChart: KnownFirst, from the end of an embedded
    // chart, whose records never stand in the section around it.
    enum class TFrameWalk { AnyFirst, KnownFirst, AfterChart };
    // walked (when given) gets the headers walked whole before the walk ended, and last (when
    // given) where the last of them stands (-1: none).
    bool FrameHoldsFrom(int64_t position, TFrameWalk walk, int32_t* walked = nullptr, int64_t* last = nullptr);
    // A walk that loses the frame later than this many records after a record lost it further
    // on, not at that record.
    static constexpr int32_t FrameLostWithin = 4;
    // A record (id at position, read with chain) whose length is off the fieldsLength bytes of
    // its fields: when the records after its stated length lose the section's frame and those
    // after its fields keep it, the length is its damage: the record is read again with the
    // length of its fields and the records after it from there, told. True when it was.
    bool ReframeOffLength(TRCX* rcx, int32_t id, int64_t position, int32_t fieldsLength,
                          TRecordPtr<TContinueRecord>& chain);
    // After a record (id at position, read whole without chain) whose length has no rule here: a
    // next header of no record kind, or past the length limit, means the records may have lost
    // their frame at this record. When the records after its stated length lose the section's
    // frame and those after another length near it keep it, that length is its own: it is read
    // again with it and the records after it from there, told. True when it was; otherwise the
    // record is the one the frame was lost at, where it was.
    bool ReframeAtOddHeader(TRCX* rcx, int32_t id, int64_t position, TRecordPtr<TContinueRecord>& chain);
    // The record a few headers ahead (at position, the before-th from the next header, at from)
    // after which a walk from there lost the frame: when the header after it is of no kind or past
    // the length limit, the record being read (currentId, currentLength) and those before it agree
    // with their kinds' lengths, and another length near its own keeps the frame, that length
    // (mended) and the records the frame keeps from there, those up to it included; -1 otherwise.
    int32_t LaterMend(int32_t currentId, int32_t currentLength, int64_t from, int64_t position, int32_t before,
                      int32_t& mended);
    // The record at FLaterMendAt is read again at the length LaterMend found, told; the
    // mend is dropped once the reading passes its place. True when the record at position was
    // read again so.
    bool ApplyLaterMend(TRCX* rcx, int32_t id, int64_t position, TRecordPtr<TContinueRecord>& chain);
    // A record a walk found ahead whose length lost the frame, and the length that keeps it
    // (At -1: none).
    int64_t FLaterMendAt = -1;
    int32_t FLaterMendLength = 0;
    // Reads the record (id at position, held bytes as stated) again at the length after which the
    // records keep their frame, told.
    void ReadAgainAtFramingLength(TRCX* rcx, int32_t id, int64_t position, int32_t held, int32_t length,
                                  TRecordPtr<TContinueRecord>& chain);
    // Reads the record at position again as length bytes long, the records after it from there.
    void ReadAgainAs(TRCX* rcx, int64_t position, int32_t length, TRecordPtr<TContinueRecord>& chain);
    // Whether the failure e of the record being read in a sheet (unread: its header or body
    // could not be read) costs the sheet's records from there rather than the workbook: the
    // failures that would end the load, but for a wrong password, the caller's settings or an
    // encryption the library cannot take.
    bool CostsTheSheet(const Exception& e, int32_t id, bool unread, bool isGlobals, const TSheet* section);
    // A record of the sheet itself is being read (section), not of the globals or an embedded chart.
    bool InSheetFrame(bool isGlobals, const TSheet* section);
    // ", which runs past stream position 1200, where the next sheet begins" (no e), or what e says
    // of the record that failed (unread: its header or body could not be read).
    std::u16string WhyFrameLost(const Exception* e, bool unread) const;
    // The records of the sheet lose their frame at the record at position (why: what became of
    // it): the sheet keeps what was read before it and ends there, told naming the record whose
    // length took the reading off the frame where it is known; the next sheet is read from
    // where its BOUNDSHEET places it (PlaceSheet).
    void EndSheetAtLostFrame(TRCX* rcx, int32_t id, int64_t position, std::u16string_view why);
    // "the NUMBER record (0x0203) at stream position 120 of sheet 1 states 15 bytes where its fields
    // take 14, and the records after it lose their frame: ", or empty when no such record was read.
    std::u16string DescribeOffLength() const;
    // Whether the failure e of the record being read in the workbook globals (unread as for
    // CostsTheSheet) costs the globals from there rather than the workbook: the directory has
    // placed every sheet after it.
    bool CostsTheGlobals(const Exception& e, int32_t id, bool unread, bool isGlobals);
    // Whether the version word of the stream's first BOF is this generation's.
    bool StreamBeginsBiff8();
    // Where the directory places the first sheet of the stream (-1: it names none).
    int64_t FirstSheetPlace() const;
    // Whether the record of the globals whose header stands at position runs past where the
    // directory places the first sheet, a BOF standing there, or is that BOF.
    bool GlobalsRunPastFirstSheet(int64_t position);
    // The records of the globals lose their frame at the record at position (why: what became of
    // it): the globals keep what was read before it and end there, told naming the record whose
    // length took the reading off the frame where it is known; the sheets are read from where
    // their BOUNDSHEET records place them (PlaceSheet).
    void EndGlobalsAtLostFrame(int32_t id, int64_t position, std::u16string_view why);
    // A record that ends the load in the workbook globals: named with the record whose length
    // took the reading off the frame before it, where one is known.
    [[noreturn]] void RaiseInGlobals(const Exception& e, int32_t id, int64_t position);
    // The sheet's BOF (the section read from position) against the kind of sheet its BOUNDSHEET
    // names: a BOF naming no kind of sheet reads as that kind, told.
    void SettleSheetBof(TBOFRecord& bof, int32_t id, int64_t position);
    // The substreams no BOUNDSHEET names before the sheet at sheetIndex (PlaceSheet): true when
    // they were left out and the stream stands at the sheet's BOF.
    bool SkipUnnamedSubstreams(int32_t sheetIndex, const TWorkbookGlobals& globals);
    // Sets up the frame of the sheet at sheetIndex, whose BOF is in the header buffer.
    void BeginSheetFrame(int32_t sheetIndex, const TWorkbookGlobals& globals);
    void FillRcxCell(TRCX* rcx) const;
    // A BIFF8 record's fields are measured against its body around the reading (DispatchRecord).
    void Dispatch(TRCX* rcx, bool isGlobals, int32_t id, TRecordPtr<TContinueRecord> chain);
    void DispatchRecord(TRCX* rcx, bool isGlobals, int32_t id, TRecordPtr<TContinueRecord> chain);
    // A cell record whose body is not the length of its fields: read as its fields state when its
    // header's length is the damage (ReframeToFields, else ReframeOffLength); else raises when
    // shorter, tells when longer (the cell is read).
    [[gnu::cold, gnu::noinline]] void CellLongerThanFields(TRCX* rcx, int32_t id, size_t fields);
    // A FORMULA whose typed result is of no kind or error the format defines: the cell keeps no
    // stored value, and says so.
    [[gnu::cold, gnu::noinline]] void ReportUndefinedFormulaResult(int32_t id, const TRCX& rcx);
    // The cell records that need no chain, as Dispatch takes them; false for the others.
    bool DispatchCell(TRCX* rcx, int32_t id);
    // The sheet variant of records that only a sheet holds, met in the globals: dropped.
    void LoadSheetRecord(TRCX* rcx, int32_t id, TRecordPtr<TContinueRecord> chain);
    void LoadGlobalsRecord(int32_t id, TRecordPtr<TContinueRecord> chain);
    std::unique_ptr<TBaseClientData> ReadClientData(TClientType kind, TRecordPtr<TContinueRecord>& spill) override;
    IShapeDefinitionReader* ShapeDefinitions() override;
    TClientType NextClientKind() override;
    // Chart sections (XlsChartLoading.cpp): the records of a chart sheet that go to the chart, a
    // CHART record anywhere (adapter error 4 outside a chart section), the EOF of a section, and
    // the chart substream after the OBJ of a drawing object.
    static constexpr int32_t ChartRecordId = 0x1002;
    bool LoadChartSheetRecord(TSheet& sheet, int32_t id, TRecordPtr<TContinueRecord>& chain);
    TRecordPtr<TEOFRecord> SectionEof(TRecordPtr<TContinueRecord> chain);
    // The chart substream after a chart object's OBJ, whose BOF (at bofAt) was read into bof and
    // whose records begin at from: read into a chart section the object holds (true), or false for
    // a BOF that begins no chart. end is where the substream ends (EmbeddedChartEnd; -1: not known):
    // the chart's records are read within it, and a chart that cannot be read there is left out,
    // told, the object staying without it and the sheet read on from the substream's end.
    bool ReadEmbeddedChart(TMsObj& data, TxBaseRecord& bof, int64_t bofAt, int64_t from, int64_t end,
                           TRecordPtr<TContinueRecord>& spill);
    // Where the embedded chart substream whose records begin at from ends: after the EOF that
    // closes it where its headers lead, when a record of the section it lies in stands there;
    // otherwise FindChartEnd. -1 when neither finds it. Where a record's length is off its fields,
    // the chart's frame decides (WalkChartFrame): the lengths it reads otherwise than stated go to
    // FChartLengths, which the chart's reading then takes (TakeChartLength).
    int64_t EmbeddedChartEnd(int64_t from);
    // Where a chart substream that is not read (a BIFF5 chart, its BOF at bofAt) ends, found as
    // EmbeddedChartEnd finds it (its BOF read as its 8 bytes of fields where its stated length
    // leads nowhere); a frame it finds damaged is told. -1 when none is found.
    int64_t PassedChartEnd(int64_t bofAt);
    // The walk of an embedded chart's headers from at (depth: the substreams open there) to the
    // EOF that closes it, a record of the section around it standing after that EOF. At a record
    // whose length is off its fields both its stated length and its fields' are walked on, and the
    // one whose records meet fewer lengths off their fields wins (the stated one on a tie), so a
    // damaged length that leads into other records costs the chart nothing. End -1: no end.
    struct TChartFrameStep {
        int64_t End = -1;
        int32_t Damage = 0;
        // The length read at this step's record where it is not the stated one (-1: stated), and
        // the length its fields take (-1: not measured).
        int32_t Length = -1, Fields = -1;
    };
    TChartFrameStep WalkChartFrame(int64_t at, int32_t depth, int64_t limit, int32_t branches, int32_t& steps,
                                   std::vector<std::pair<std::pair<int64_t, int32_t>, TChartFrameStep>>& seen);
    // Reads the chart's length at the header in the buffer where its frame gives one (the header
    // is set to it, and the record told).
    void TakeChartLength() {
        if (!FChartLengths.empty()) [[unlikely]]
            TakeChartLengthHere();
    }
    [[gnu::cold, gnu::noinline]] void TakeChartLengthHere();
    // The records of the embedded chart being read whose frame gives another length than their
    // header: where they stand, their stated and their fields' length, sorted by place.
    struct TChartLength {
        int64_t At;
        // The length read is Fields; Measured is the length its fields take (-1: not measured).
        int32_t Stated, Fields, Measured;
    };
    std::vector<TChartLength> FChartLengths;
    // Those EmbeddedChartEnd found for the chart it measured last, until its reading takes them.
    std::vector<TChartLength> FChartLengthsFound;
    bool FChartFrameFound = false;
    // The chart being read has its frame from WalkChartFrame: no record of it is read at another
    // length by the records after it alone.
    bool FChartFramed = false;
    // After the first EOF header from from on whose following records keep the frame of the section
    // the chart lies in (FrameHoldsFrom), or -1.
    int64_t FindChartEnd(int64_t from);
    // Where the section goes on after an embedded chart that cannot be read (its records from
    // from, end where its headers lead): end when the section's records keep their frame from
    // there, else FindChartEnd; -1 when neither.
    int64_t ChartResumePoint(int64_t from, int64_t end);
    // FrameHoldsFrom (a known first header) on a budget of its own, the stream's place kept.
    bool SectionFrameHoldsFrom(int64_t position);
    // The chart of data (its BOF at bofAt) is left out, why (": " and what went wrong) told, and the
    // stream goes on at resume; the drawing data the records there carry go to spill.
    void LeaveOutEmbeddedChart(const TMsObj& data, int64_t bofAt, int64_t resume, std::u16string_view why,
                               TRecordPtr<TContinueRecord>& spill);
    // A record (id at position) of an embedded chart that runs past the end of the chart's
    // substream (FSectionEnd while the chart is read) or of the section around it: the chart's
    // records lost their frame.
    [[noreturn]] void RaiseChartOverrun(int32_t id, int64_t position);
    // Where the EOF that ended the embedded chart read last stands (-1: none).
    int64_t FChartEofAt = -1;
    // Chart records whose values name nothing of their chart are kept as they stand and told with
    // the record: an AXISLINEFORMAT naming no line of an axis and an OBJECTLINK naming no part of a
    // chart as they are read; a SERPARENT naming no series once the chart block is read (its
    // series then stands as one of its own); a cached value of a series the chart lacks.
    void CheckChartRecordValues(int32_t id, int64_t position, const TBaseRecord& record);
    void CheckSeriesParents(const TChartDef& def);
    void CheckCachedValue(int32_t id, int64_t position);
    // The SERPARENT records of the chart block being read, with where they stand.
    std::vector<std::pair<const TBaseRecord*, int64_t>> FSeriesParentsRead;
    // While the cached values of a chart are read: how many series the chart has (-1 otherwise).
    int32_t FCachedSeriesCount = -1;
    TBiffRecordStream& Stream() { return FStream; }
    // Records read through ReadRecord so far: tells a record whose reading failed from a read of
    // the stream that failed.
    int64_t RecordsRead() const { return FRecordsRead; }
    // A body shorter than the fixed fields of its kind gets the defaults of the fields it lacks
    // (FixedFieldDefaults), reported once per kind; generation is 8, or 5 for a BIFF5 layout.
    void CompleteFixedFields(int32_t id, int32_t generation);
    // A NAME record cut short before the end of its name (TNameRecord::CreateCutShort, with the
    // characters read): it keeps its place in the name list; reported naming the record.
    void AddCutShortName(int32_t id, std::span<const uint8_t> body, std::u16string name, int32_t statedTokens = -1);
    // Where the header of the record being loaded starts in the stream.
    int64_t FRecordPosition = 0;
    // The last record loaded that the stream holds (not the EOF made up at its end), for a
    // refusal after the stream is read: its id and where its header starts (-1 before the first).
    void NoteHeldRecord(int32_t id, int64_t position) {
        FRecordMadeUp = FStream.HeaderMadeUp();
        if (FRecordMadeUp) return;
        FLastHeldId = id;
        FLastHeldAt = position;
    }
    // The name of the file being read, for load errors.
    const std::u16string& FileName() const { return FFileName; }

private:
    TOle2File& FOle;
    TBiffRecordStream FStream;
    std::u16string FFileName;
    // Embedded charts inside embedded charts: each level is a section loaded on the stack.
    int32_t FChartNesting = 0;
    // The object id of the OBJ whose embedded chart is being read (-1 for none), which the
    // chart's reports name.
    int32_t FChartObjectId = -1;
    int64_t FRecordsRead = 0;
    // The last FORMULA record's id and where its header starts.
    int32_t FLastFormulaId = 0;
    int64_t FLastFormulaAt = -1;
    bool FLastFormulaHasStringRecord = false;
    // Where the records stopped before the stream's end: a record where a sheet's BOF belongs
    // that is none, with only zeros after it (-1: they did not).
    int64_t FRecordsStopAt = -1;
    int32_t FRecordsStopId = 0;
    // Reads on to the end of the stream: true when nothing but zeros is left after the header in
    // the buffer (nothing at all, or the padding of a stream cut short).
    bool RestOfStreamIsZeros();
    // The record being loaded is the EOF made up at the end of the stream.
    bool FRecordMadeUp = false;
    void ReportSectionCut(bool isGlobals) {
        ReportStreamEndInSection(isGlobals, FRecordPosition + 4, FOle.StreamSize(), FChartNesting > 0);
    }
    // Made when the first shape with a DrawingML definition loads.
    std::unique_ptr<IShapeDefinitionReader> FShapeDefinitions;
    // OBJ records of the older layout (an object count, the object type and its anchor at fixed
    // offsets, no subrecords) that writers of this generation with older object code leave in a
    // sheet without escher data: read as the older generation reads them, their pictures (each with
    // the IMDATA record after it) join the sheet's drawing when the sheet ends; the objects of
    // other kinds are counted and told once.
    TOldPictures FOlderObjects;
    // Where the globals' first WINDOW1 starts (-1: none), and the NOTE records of the sheet being
    // read (object id, where): what they name is known at the end of the globals or of the sheet,
    // where the ones that lead nowhere are told.
    int64_t FWindow1At = -1;
    std::vector<std::pair<int32_t, int64_t>> FNotesRead;
    // At the globals' end: a first visible tab past the sheets.
    void CheckSheetIndexesOfGlobals();
    // At a sheet's end: a NOTE whose object id no comment shape of the sheet has keeps no text and
    // no box.
    void CheckNotesOfSheet();
    // The BOF after a chart object that names another kind of section, told with the sheet it lies in.
    void ReportChartObjectBof(int64_t position, std::u16string_view what);
    int32_t FOlderObjectsSeen = 0, FOlderObjectsLeftOut = 0;
    int64_t FOlderObjectAt = -1;
    static bool IsOlderObjectLayout(std::span<const uint8_t> body);
    void LoadOlderObject();
    void EndOlderObjects();

protected:
    // Where a sheet's BOF belongs, the record just read (id at position) is none, or a BOF of no
    // version (version: its version is the generation's) or of no kind, and only zeros follow it:
    // the stream was cut there and padded. The records stop there (AtEndOfStream answers true);
    // ReportSheetsLeftOut tells.
    bool StopsWhereBofBelongs(int32_t id, int64_t position, bool version);
    // Whether the records' fields are measured against their bodies in this loader's dispatch
    // (BIFF8); the BIFF5 loader measures the records it reads before it converts them.
    bool FMeasuredHere = true;
    // The body of the record just read: most often the stream's own read-ahead bytes, else
    // FBodyRoom. Either way it holds only until the next record is read.
    std::span<const uint8_t> FBody;
    // Bodies that are not read in place (reused: no allocation per record).
    std::vector<uint8_t> FBodyRoom;
    // Puts the body into FBodyRoom (unless it is there already) and appends the data of the
    // chain to it, for the records whose text runs on in CONTINUE records.
    void JoinChainToBody(const TContinueRecord* chain);
};

} // namespace tabulo
