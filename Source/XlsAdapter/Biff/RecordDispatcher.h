#pragma once
// The one place where the record objects that the binary loaders build become part of the
// workbook model: one operation per record kind, each attaching its record to the globals, to the
// section being loaded, to one of their lists, or folding its values into model fields. Sections
// can open inside others before they end (a chart inside a sheet's drawing), so the dispatcher
// keeps a stack of open sections with the per-section state that order-dependent records need.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/CellSlot.h"
#include "Source/XlsAdapter/Model/ExcelRange.h"

namespace tabulo {

// A record's body as the record objects keep it.
inline std::vector<uint8_t> BodyBytes(std::span<const uint8_t> body) { return {body.begin(), body.end()}; }

class TBaseSection;
class TSheet;
class TCellList;
class TWorkbookGlobals;
class TWorkbookLoader;
class TBinRecordLoader;
class TFormulaRecord;
class TShrFmlaRecordList;
class TArrayRecord;
class TTableRecord;
class TCellRecord;
class TMultipleValueRecord;
class TRowRecord;
class TFontRecord;
class TFormatRecord;
class TXFRecord;
class TStyleRecord;
class TBoundSheetRecord;
class TTabIdRecord;
class TWindow1Record;
class TEOFRecord;
class TMiscRecordList;

class TRepeatedFormulas;
class TSlabAllocator;
class TXlsConditionalFormatLoader;
class TCustomView;

// Per-section state of a load; fresh at every section.
struct TLoaderInfo {
    TLoaderInfo();
    ~TLoaderInfo();
    TLoaderInfo(TLoaderInfo&&) noexcept;
    TLoaderInfo& operator=(TLoaderInfo&&) noexcept;

    std::unique_ptr<TShrFmlaRecordList> SharedFormulas;
    // FORMULA data seen lately, so that cells repeating one share its tokens.
    std::unique_ptr<TRepeatedFormulas> RepeatedFormulas;
    // The same for SHRFMLA data: masters repeating one share its formula.
    std::unique_ptr<TRepeatedFormulas> RepeatedSharedFormulas;
    // The last FORMULA of the section (owned by the cell list).
    TFormulaRecord* LastFormula = nullptr;
    // Whether the STRING record with the last FORMULA's text result has come.
    bool LastFormulaStringCame = false;
    // The last HLINK of the section (owned by the hyperlink list).
    TBaseRecord* LastHyperlink = nullptr;
    int32_t LastRecordId = 0;
    bool QueryTable = false;
    // The custom view between USERSVIEWBEGIN and USERSVIEWEND (owned by the sheet's view list).
    TCustomView* CustomView = nullptr;
    // The cells (0-based row and column) whose formula could not be decoded and that keep only
    // their stored value: their empty formulas become that value when the section ends.
    std::vector<std::pair<int32_t, int32_t>> DroppedFormulas;
    // The master cells (0-based row and column) of the shared and array formulas whose tokens
    // could not be decoded: the cells pointing at them lose their formula too.
    std::vector<std::pair<int32_t, int32_t>> UndecodableMasters;
    // The section's conditional-format records, from its first CONDFMT, CONDFMT12 or CFEX on.
    std::unique_ptr<TXlsConditionalFormatLoader> ConditionalFormats;
    // The sheet's autofilter range (0-based), looked up among the names once per section;
    // FilterRangeKnown tells whether it is there.
    bool FilterRangeLookedUp = false;
    bool FilterRangeKnown = false;
    TExcelRange FilterRange;
};

class TRecordDispatcher {
public:
    TRecordDispatcher(TBinRecordLoader& loader, TWorkbookGlobals& globals);
    ~TRecordDispatcher();
    TRecordDispatcher(const TRecordDispatcher&) = delete;
    TRecordDispatcher& operator=(const TRecordDispatcher&) = delete;

    // ---- sections ----
    void PushSection(TBaseSection* section);
    // "Index out of bounds" with no section open. failed: the section is left by an exception.
    void PopSection(bool failed = false);
    // How many sections were left by an exception so far: a record during whose reading this
    // grows opened a section (an embedded chart) that could not be read, and the stream stands
    // somewhere inside it.
    int32_t SectionsLeftByFailure() const { return FSectionsLeftByFailure; }
    // The sections left by failure since the count was count had their loss settled by their
    // reader (an embedded chart left out, the records read on after it): the record that read
    // them is read whole.
    void SettleSectionsLeftByFailure(int32_t count) { FSectionsLeftByFailure = count; }
    void SetLastRecordId(int32_t id) { FInfo.LastRecordId = id; }
    int32_t LastRecordId() const { return FInfo.LastRecordId; }
    void SetWorkbookLoader(TWorkbookLoader* workbookLoader) { FWorkbookLoader = workbookLoader; }
    // Rules into their blocks and their formats into the workbook's DXF list (CondFmtLoading.cpp).
    void FinishSheetConditionalFormats();
    // The sheet being loaded; null while the globals load.
    TSheet* CurrentSheet() const { return FSheet; }
    TWorkbookGlobals& Globals() const { return FGlobals; }
    TLoaderInfo& Info() { return FInfo; }

    void SetSectionEof(TRecordPtr<TEOFRecord> eof);
    void SetGlobalsEof(TRecordPtr<TEOFRecord> eof);

    // ---- cells and formulas ----
    // Inline, as the next three: they run for nearly every cell. Cells met outside a worksheet
    // have no place to go.
    void AddCellRecord(const TRCX& rcx, TRecordPtr<TCellRecord> record) {
        ForgetLastFormula();
        if (TCellList* const cells = Cells()) cells->AddCell(TCell::Create(rcx.Col, rcx.XF, std::move(record)), rcx.Row);
    }
    // A record the slot holds by pointer, as TCell::CreateHeld takes it (a shared string).
    void AddHeldCell(const TRCX& rcx, TCellRecord* record) {
        ForgetLastFormula();
        if (TCellList* const cells = Cells())
            cells->AddCell(TCell::CreateHeld(rcx.Col, rcx.XF, record), rcx.Row);
        else
            TBaseRecord::ReleaseRecord(record);
    }
    // A number held inline in its slot (RK).
    void AddInlineNumber(const TRCX& rcx, uint32_t rk) {
        ForgetLastFormula();
        if (TCellList* const cells = Cells()) cells->AddCell(TCell::CreateInline(rcx.Col, rcx.XF, rk), rcx.Row);
    }
    // A number held inline in its slot as a full double (NUMBER).
    void AddInlineDouble(const TRCX& rcx, double number) {
        ForgetLastFormula();
        if (TCellList* const cells = Cells()) cells->AddCell(TCell::CreateInlineDouble(rcx.Col, rcx.XF, number), rcx.Row);
    }
    void AddMultipleCells(const TRCX& rcx, TRecordPtr<TMultipleValueRecord> record);
    // MULRK (6-byte items: XF and RK) and MULBLANK (2-byte items: XF) read straight from the body,
    // cell by cell as their record objects hand them out, without making the record.
    void AddMultipleCells(const TRCX& rcx, std::span<const uint8_t> body, bool blanks);
    // LABEL and RSTRING (data as read): the text becomes a shared string.
    void AddLabel(const TRCX& rcx, std::span<const uint8_t> data, bool rich);
    void AddFormula(const TRCX& rcx, TRecordPtr<TFormulaRecord> formula);
    // FORMULA data (BIFF8 layout): the record, read from the data unless it is a cell of a shared
    // formula already known or repeats the formula data of recent cells, which needs nothing
    // decoded.
    TRecordPtr<TFormulaRecord> ReadFormula(const TRCX* rcx, std::span<const uint8_t> data);
    // FORMULA data decoded. Tokens the decoder cannot read do not cost the workbook: they are
    // reported (trace and unsupported-formula list) and the cell keeps its stored result, as an
    // empty formula in recovery mode, as a plain value otherwise.
    TRecordPtr<TFormulaRecord> DecodeFormula(const TRCX* rcx, std::span<const uint8_t> data);
    // A SHRFMLA after a FORMULA that is no pointer to its master (or after none) is kept for the
    // master its own range names; one cut short before its formula is as one that cannot be decoded.
    void AddSharedFormula(const TRCX& rcx, std::span<const uint8_t> body);
    // failure: the message of tokens that could not be decoded (the array then has none); a null
    // array: the record was cut short before its formula. Without a FORMULA to hold it (none, or
    // one whose formula is dropped) the array is left out and its cells keep their values.
    void AttachArray(TRecordPtr<TArrayRecord> array, const std::u16string* failure = nullptr);
    // The same for TABLE; a null table: the record was cut short.
    void AttachTable(TRecordPtr<TTableRecord> table);
    void SetFormulaString(const TxBaseRecord& stringRecord);
    // The last FORMULA has a text result whose STRING record has not come (yet).
    bool FormulaAwaitsString() const;
    void AddRow(const TRCX& rcx, TRecordPtr<TRowRecord> row);
    // A ROW record's body, the record made in the sheet's own pool.
    void AddRow(const TRCX& rcx, std::span<const uint8_t> body, const ICellXFMap* xfMap);
    void SetDimensions(TRecordPtr<TxBaseRecord> dimensions);

    // ---- workbook records on the road to a cell's text ----
    void LoadSSTRecord(const TxBaseRecord& sst);
    void AddBoundSheet(TRecordPtr<TBoundSheetRecord> record);
    void LoadSheetIds(const TTabIdRecord& record);
    void AddFont(TRecordPtr<TFontRecord> font);
    void AddFormat(TRecordPtr<TFormatRecord> format);
    // The body feeds the XF checksum when the globals load.
    void AddXF(std::span<const uint8_t> body, TRecordPtr<TXFRecord> xf);
    void AddXFExt(std::vector<uint8_t> body);
    void SetXFChecksum(std::span<const uint8_t> body);
    void AddStyle(TRecordPtr<TStyleRecord> style);
    void AddStyleExt(std::vector<uint8_t> body);
    void SetDateMode(std::span<const uint8_t> body);
    void SetWindow1(TRecordPtr<TWindow1Record> window, bool isGlobals);

    // ---- protection, merged cells and hyperlinks (SheetRecordsDispatch.cpp) ----
    // PROTECT and PASSWORD of the globals or of the sheet; WINDOWPROTECT, PROT4REV and
    // PROT4REVPASS of the globals; OBJPROTECT and SCENPROTECT of the sheet. Others are kept.
    void SetProtectionRecord(int32_t id, std::span<const uint8_t> body);
    // FILESHARING (a damaged one is dropped and reported) and WRITEPROT of the globals.
    void SetFileSharing(std::span<const uint8_t> body);
    void SetWriteProt(std::span<const uint8_t> body);
    // FEATHDR and FEAT: the sheet-protection feature and its protected ranges; other features
    // are kept as records.
    void AddFeatureHeader(std::span<const uint8_t> body);
    // The body and the records that continue it.
    void AddFeature(std::span<const uint8_t> body, TRecordPtr<TContinueRecord> chain);
    void AddMergedCells(const TxBaseRecord& record);
    // HLINK, and HLINKTOOLTIP right after it; damaged ones are dropped and reported.
    void AddHyperlink(std::span<const uint8_t> body);
    void AddHyperlinkTooltip(std::span<const uint8_t> body);

    // ---- conditional formats and validations (CondFmtLoading.cpp) ----
    // CONDFMT, CONDFMT12, CF, CF12 and CFEX; CF and CF12 before any of the others raise adapter
    // error 33.
    void AddConditionalFormatRecord(const TxBaseRecord& record);
    // DVAL and DV.
    void AddValidationRecord(const TxBaseRecord& record);

    // ---- everything else ----
    // A record of the globals no operation takes: the list of other records (or the interface
    // records while INTERFACEHDR is open).
    void AddGlobalsOther(TRecordPtr<TBaseRecord> record);
    // A record of a sheet no operation takes: the sheet's list of other records; a chart sheet
    // keeps it with its chart records.
    void AddSheetOther(TRecordPtr<TBaseRecord> record);
    // Where AddSheetOther (or, in the globals, AddGlobalsOther) puts records.
    TMiscRecordList& OtherRecords();
    // MSODRAWINGGROUP / MSODRAWING: the escher tree of the globals or of the section grows by the
    // record; the objects of finished shapes are read from the loader.
    void LoadDrawingGroup(const TxBaseRecord& record);
    void LoadDrawing(const TxBaseRecord& record);
    // HFPICTURE: the header-picture group in the globals, the header/footer drawing in a sheet.
    void LoadHeaderImage(const TxBaseRecord& record, bool isGlobals);

private:
    // The section's cell list, created by the first cell that needs it: a chart section never
    // does.
    TCellList* Cells() { return FCells ? FCells : TakeCells(); }
    [[gnu::cold, gnu::noinline]] TCellList* TakeCells();
    // A STRING, ARRAY or TABLE record belongs to the FORMULA right before it. Another cell ends
    // that, and may even have replaced the formula in its slot, freeing it.
    void ForgetLastFormula() { FInfo.LastFormula = nullptr; }
    TMiscRecordList& SheetOthers();
    void ReportUndecodableFormula(const TRCX* rcx, const TFormulaRecord& formula, const std::u16string& message);
    // A shared, array or table formula whose tokens could not be decoded, its first cell at (row,
    // column): reported once; its cells keep their values. ofLastFormula: the last FORMULA is that
    // first cell and loses its pointer too.
    void ReportUndecodableMaster(const std::u16string& message, const char16_t* kind, int32_t row, int32_t column,
                                 bool ofLastFormula);
    static std::u16string CutShortMessage();
    // The message, preceded by the record being read and where it stands, when the loader says.
    std::u16string InRecordBeingRead(const std::u16string& message) const;
    // The FORMULA an ARRAY or TABLE record attaches to; null when there is none to keep it.
    TFormulaRecord* HolderOfRangeRecord() const;
    // Whether the lone token of a range's first cell points at the other kind of range than the
    // ARRAY (table false) or TABLE (table true) record after it.
    static bool PointsAtOtherRangeKind(TFormulaRecord& holder, bool table);
    // A cell whose formula is a lone ptgExp or ptgTbl pointing at a first cell that holds no
    // ARRAY or TABLE record for it keeps its stored value instead.
    void KeepValueOfMasterlessCell(const TRCX& rcx, TFormulaRecord& formula, const TCellList& cells);
    // The section's dropped formulas become their stored values.
    void KeepValuesOfDroppedFormulas();
    // A lone ptgExp or ptgTbl of the formula at rcx pointing at (row, col), where there is no formula
    // it could take: told with the FORMULA record.
    void ReportPointerToNoFormula(const TRCX& rcx, int32_t row, int32_t col, bool table);
    // A DATEMODE whose value is neither 0 nor 1: read as 0, and told with the record.
    [[gnu::cold, gnu::noinline]] void ReportDateModeValue(int32_t value);

    TBinRecordLoader& FLoader;
    TWorkbookGlobals& FGlobals;
    TWorkbookLoader* FWorkbookLoader = nullptr;
    TBaseSection* FSection = nullptr;
    TSheet* FSheet = nullptr;
    TCellList* FCells = nullptr;
    TLoaderInfo FInfo;
    std::vector<TBaseSection*> FSectionStack;
    std::vector<TLoaderInfo> FInfoStack;
    int32_t FSectionsLeftByFailure = 0;
    // The formula cells of the load are cut from it: a sheet of formulas makes them by the
    // hundred thousand, and a heap call each showed in both opening and closing the file.
    std::unique_ptr<TSlabAllocator> FFormulaSlab;
    TSlabAllocator* FormulaSlab();
};

} // namespace tabulo
