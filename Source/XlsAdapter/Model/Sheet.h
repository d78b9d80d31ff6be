#pragma once
// Sections of a workbook: the globals section and one section per sheet, each a substream that
// starts with a BOF record and ends with an EOF record. TSheet owns everything a sheet holds;
// TWorkSheet (worksheets and dialog sheets), TMacroSheet, TTbuChart (chart sheets) and
// TTbuUnsupportedSheet (any other substream, kept as records) are its kinds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Guid.h"
#include "Source/XlsAdapter/Features/ConditionalFormats.h"
#include "Source/XlsAdapter/Features/DataValidation.h"
#include "Source/XlsAdapter/Model/BofRecord.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/HyperLinks.h"
#include "Source/XlsAdapter/Model/MergedCells.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/SectionRecords.h"
#include "Source/XlsAdapter/Model/SheetGlobals.h"
#include "Source/XlsAdapter/Model/SheetPart.h"
#include "Source/XlsAdapter/Model/SheetView.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"
#include "Source/XlsAdapter/Model/Window.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"

namespace tabulo {

class TBaseRecordLoader;
class TSeriesData;
class TSheetInfo;
class TWorkbookGlobals;
class IValueWorkbook;
class IFormulaWorkbook;

// Kinds of sheet a section answers.
enum TSheetType : int32_t {
    SheetTypeWorksheet = 0,
    SheetTypeChart = 1,
    SheetTypeDialog = 2,
    SheetTypeMacro = 3,
    SheetTypeOther = 4,
};

class TBaseSection {
public:
    TBaseSection() = default;
    TBaseSection(const TBaseSection&) = delete;
    TBaseSection& operator=(const TBaseSection&) = delete;
    virtual ~TBaseSection();

    TBOFRecord* GetBOF() const { return FBOF.get(); }
    TEOFRecord* GetEOF() const { return FEOF.get(); }
    // Replace (and free) the record held.
    void SetBOF(TRecordPtr<TBOFRecord> bof) { FBOF = std::move(bof); }
    void SetEOF(TRecordPtr<TEOFRecord> eof) { FEOF = std::move(eof); }
    // Hands the BOF over to a new owner; the section is left without one.
    TRecordPtr<TBOFRecord> TakeBOF() { return std::move(FBOF); }
    // Package fragments kept for saving; created on first use.
    std::unique_ptr<TFutureStorage> FutureStorage;
    void AddFutureStorage(TRecordPtr<TFutureStorageRecord> record) { TFutureStorage::Add(FutureStorage, std::move(record)); }

    // BIFF8 size of BOF and EOF; adapter error 29 when either is missing.
    virtual int64_t TotalSize() const;
    // Reads the section from the loader; takes the BOF.
    virtual void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) = 0;

protected:
    // Adapter error 29 unless BOF and EOF are there.
    void CheckLoaded() const;

private:
    TRecordPtr<TBOFRecord> FBOF;
    TRecordPtr<TEOFRecord> FEOF;
};

class TSheet : public TBaseSection {
public:
    // A shell (shell and contentOnly both set) creates nothing; a content-only section leaves out
    // the sheet-level objects that a copy supplies.
    TSheet(TWorkbookGlobals* globals, bool macroSheet, const TGuid& sheetId, bool shell, bool contentOnly);
    ~TSheet() override;

    // A new random sheet identifier.
    static TGuid NewSheetId();

    TWorkbookGlobals* const Globals;
    TGuid SheetId;

    // The parts of the sheet; those a new section would hold empty are created on first use
    // (SheetPart.h), so a part still pending reads as present.
    TSheetPart<TSheetGlobals> SheetGlobals;
    TSheetPart<TPageSetup> PageSetup;
    TRecordPtr<TBgPicRecord> Background;
    TSheetPart<TMiscRecordList> MiscAfterPageSetup;
    TSheetPart<TSheetProtection> Protection;
    TSheetPart<TColInfoList> ColumnInfo;
    TSheetPart<TScenarios> Scenarios;
    TSheetPart<TSortAndFilter> SortAndFilter;
    TRecordPtr<TxBaseRecord> Dimensions;
    TSheetPart<TCellList> Cells;
    TSheetPart<TDrawing> Drawing;
    TSheetPart<TDrawing> HeaderImages;
    TSheetPart<TNoteList> Notes;
    TSheetPart<TPivotViewList> PivotViews;
    TSheetPart<TDConn> DataConnections;
    TSheetPart<TWindow> Window;
    TSheetPart<TCustomViewList> CustomViews;
    TSheetPart<TMiscRecordList> MiscAfterCustomViews;
    TSheetPart<TMergedCellList> MergedCells;
    TRecordPtr<TxBaseRecord> LRng;
    TSheetPart<TQueryTableList> QueryTables;
    TSheetPart<TXlsxQueryTableList> XlsxQueryTables;
    TRecordPtr<TxBaseRecord> Phonetic;
    TSheetPart<TConditionalFormatDXFList> ConditionalFormats;
    TSheetPart<THLinkList> HyperLinks;
    TSheetPart<TDataValidationList> DataValidations;
    TRecordPtr<TCodeNameRecord> CodeName;
    TSheetPart<TMiscRecordList> MiscWorksheetEnd;
    TSheetPart<TMiscRecordList> MiscAfterValidations;
    TRecordPtr<TSheetExtRecord> SheetExt;
    TSheetPart<TMiscRecordList> MiscEnd1;
    TSheetPart<TMiscRecordList> MiscEnd2;
    TSheetPart<TMiscRecordList> MiscEnd3;
    TSheetPart<TChartDef> ChartDef;
    TSheetPart<TXlsxPivotTableList> XlsxPivotTables;
    // Kept for the package writer.
    std::vector<std::u16string> XlsxStrings1;
    std::vector<std::u16string> XlsxStrings2;
    TSheetPart<TTimelineList> Timelines;
    TSheetPart<TXlsxTableList> Tables;
    TSheetPart<TTableSingleCellList> SingleCellTables;
    // Sheet extLst elements kept verbatim.
    std::unique_ptr<TFutureStorage> ExtLists;
    void AddExtList(TRecordPtr<TFutureStorageRecord> record) { TFutureStorage::Add(ExtLists, std::move(record)); }

    virtual TSheetType GetSheetType() const = 0;
    virtual bool IsInternational() const { return false; }
    virtual void SetInternational(bool value) {}
    virtual bool IsChart() const { return false; }
    // BOF, EOF, GUTS, DEFAULTROWHEIGHT, SETUP and WINDOW2 when missing.
    virtual void EnsureRequiredRecords();

    // A new section of the same class: contentOnly leaves out the sheet-level objects a copy
    // supplies; shell with contentOnly creates nothing.
    virtual std::unique_ptr<TSheet> CreateSimilar(TWorkbookGlobals* globals, bool contentOnly, const TGuid& sheetId,
                                                  bool shell) const = 0;
    // A new empty section of the same class and id that replaces this one: this section's cells,
    // notes, drawings and tables are dropped, its code name goes to the new section.
    std::unique_ptr<TSheet> Clear();

    // Dispatches records until the section has its EOF (or the virtual reader has finished).
    void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) override;
    // The printer-driver settings of the page setup go back to the defaults.
    void ResetPrinterSettings();

    // The sheet options (WSBOOL) and the default row height, as the sheet globals hold them.
    int32_t GetDefaultRowHeight(bool automatic) const;

    // The protection of the sheet as options (contents, objects and scenarios protected, the
    // actions allowed); setting them creates the records they need and leaves the password.
    TSheetProtectionOptions GetProtectionOptions() const;
    void SetProtectionOptions(const TSheetProtectionOptions& options);
    // The all-zero GUID: the sheet's own page setup; another: that of the custom view stored under
    // it; null when there is none.
    TPageSetup* GetViewPageSetup(const TGuid& viewGuid) const;
    // The autofilter records of the same view; null when there is no such view.
    TAutoFilter* GetViewAutoFilter(const TGuid& viewGuid) const;
    // The chart definition or the drawing holds charts (Charts/ChartSummary.cpp).
    bool HasCharts() const;

    // The WINDOW2 selected and active bits.
    bool IsSelected() const;
    void SetSelected(bool value);

    // ---- rows, columns, default row height, window, code name, tab colour ----
    // (SheetOperations.cpp; rows and columns 0-based.)
    int32_t GetRowHeight(int32_t row, bool hiddenAsZero) const;
    int64_t GetRowsOffset(int32_t fromRow, int32_t toRow) const;
    bool IsRowHidden(int32_t row) const;
    void SetRowHidden(int32_t row, bool hidden);
    int32_t GetRowOptions(int32_t row) const;
    void SetRowOptions(int32_t row, int32_t options);
    void SetRowHeight(int32_t row, int32_t height);
    int32_t GetRowOutlineLevel(int32_t row) const;
    void SetRowOutlineLevel(int32_t row, int32_t level);
    // -1 without the row-format bit.
    int32_t GetRowFormat(int32_t row) const;
    void SetRowFormat(int32_t row, int32_t xf, bool applyToCells);
    void CollapseRows(int32_t first, int32_t last, int32_t level, bool collapse);
    int32_t GetColWidth(int32_t column, bool hiddenAsZero) const;
    void SetColWidth(int32_t column, int32_t width);
    int32_t GetColOptions(int32_t column) const;
    void SetColOptions(int32_t column, int32_t options);
    int32_t GetColOutlineLevel(int32_t column) const;
    void SetColOutlineLevel(int32_t first, int32_t last, int32_t level);
    void CollapseColumns(int32_t column, int32_t level, bool collapse, int32_t mode);
    bool IsColHidden(int32_t column) const;
    void SetColHidden(int32_t column, bool hidden);
    // -1 without a column block.
    int32_t GetColumnXF(int32_t column) const;
    void SetColumnXF(int32_t column, int32_t xf, bool applyToCells);
    void SetColumnsXF(int32_t first, int32_t last, bool applyToCells, int32_t xf);
    int32_t GetDefaultColWidth() const;
    int32_t GetDefaultRowHeightFlags() const;
    void SetDefaultRowHeightFlags(int32_t flags);
    void SetDefaultRowHeight(int32_t twips);
    int32_t GetZoom() const;
    void SetZoom(int32_t percent);
    int32_t GetSheetViewType() const;
    TSheetView GetSheetView() const;
    void SetSheetView(const TSheetView& view);
    // rows and columns frozen above and left of the split; none of either unfreezes.
    void FreezePanes(int32_t rows, int32_t columns);
    void SplitWindow(int32_t x, int32_t y);
    // 0-based first unfrozen cell (0, 0 when not frozen); split positions (0, 0 when frozen or
    // without PANE); the active pane (3 without PANE or when not frozen).
    void GetFrozenPanes(int32_t& row, int32_t& column) const;
    void GetSplitWindow(int32_t& x, int32_t& y) const;
    int32_t GetActivePane() const;
    // Pane kinds 1 and 3 read WINDOW2's first row and column, 0 and 2 PANE's.
    void GetScrollCell(int32_t paneKind, int32_t& row, int32_t& column) const;
    void SetScrollCell(int32_t paneKind, int32_t row, int32_t column);
    std::u16string GetCodeName() const;
    void SetCodeName(std::u16string_view name);
    TExcelColor GetTabColor() const;
    void SetTabColor(const TExcelColor& color);

    // ---- autofilter (SheetAutoFilter.cpp; rows and columns 0-based) ----
    // The autofilter exists: its drop-down count is 0 or more.
    bool HasAutoFilter() const;
    // The range of the sheet's autofilter name when the autofilter exists and the name gives a
    // rectangle on this sheet; the null range otherwise.
    TXlsCellRange GetAutoFilterRange(int32_t sheetIndex) const;
    bool IsAutoFilterCell(int32_t sheetIndex, int32_t row, int32_t col) const;
    // The columns first..last of the filter row in blocks, a merged range of that row counting as
    // one block (its first and last column). No block removes the autofilter; otherwise the
    // drop-down count is stored, the drop-downs are rebuilt and, given a workbook, the sheet's
    // autofilter name is defined over the filter row.
    void SetAutoFilter(IFormulaWorkbook* workbook, int32_t sheetIndex, int32_t row, int32_t firstCol, int32_t lastCol);
    // Drop-down count -1, records and kept storage dropped, filter mode cleared, drop-downs removed.
    void RemoveAutoFilter();
    // After an insertion that changed the range: filters again over the current range when columns
    // were inserted inside it, removes the autofilter when its range is gone.
    void ReapplyAutoFilter(IFormulaWorkbook* workbook, int32_t sheetIndex, bool columnsInserted);
    // The drop-down blocks of a filter row: pairs of first and last column.
    std::vector<std::pair<int32_t, int32_t>> AutoFilterBlocks(int32_t row, int32_t firstCol, int32_t lastCol) const;

    // The format the 0-based cell shows (SheetDisplayFormat.cpp): base with the style of the first
    // table over the cell (when includeTables) and then the differential formats of the sheet's
    // conditional-format rules that hold for the cell's value. Only rules comparing the cell's own
    // value with constants are evaluated; the others are left out.
    TTbuFormat GetDisplayFormat(int32_t row, int32_t col, const TTbuFormat& base, bool includeTables) const;

protected:
    // The arrows of the autofilter in the sheet's drawing: the old ones removed, one per block of
    // the header row added.
    void RebuildAutoFilterDropDowns(int32_t row, const std::vector<std::pair<int32_t, int32_t>>& blocks);

    // After the records: notes bound to drawings, drawing finished.
    virtual void FinishSectionLoad();
};

// Creators of the parts built from their sheet's state (Sheet.cpp); the arg bit picks the header
// images among the drawings and the chart kind of the window.
std::unique_ptr<TCellList> CreateSheetPart(const TSheet& owner, bool requiredRecords, bool arg, TSheetPartTag<TCellList>);
std::unique_ptr<TDrawing> CreateSheetPart(const TSheet& owner, bool requiredRecords, bool headerImages, TSheetPartTag<TDrawing>);
std::unique_ptr<TChartDef> CreateSheetPart(const TSheet& owner, bool requiredRecords, bool arg, TSheetPartTag<TChartDef>);
std::unique_ptr<TWindow> CreateSheetPart(const TSheet& owner, bool requiredRecords, bool chart, TSheetPartTag<TWindow>);

class TWorkSheet : public TSheet {
public:
    TWorkSheet(TWorkbookGlobals* globals, const TGuid& sheetId, bool shell = false, bool contentOnly = false);
    // 2 when the sheet options carry the dialog flag, else 0.
    TSheetType GetSheetType() const override;
    std::unique_ptr<TSheet> CreateSimilar(TWorkbookGlobals* globals, bool contentOnly, const TGuid& sheetId,
                                          bool shell) const override;
};

class TMacroSheet : public TSheet {
public:
    TMacroSheet(TWorkbookGlobals* globals, const TGuid& sheetId, bool shell = false, bool contentOnly = false);
    // The sheet had an INTL record.
    bool International = false;
    TSheetType GetSheetType() const override { return SheetTypeMacro; }
    bool IsInternational() const override { return International; }
    void SetInternational(bool value) override { International = value; }
    std::unique_ptr<TSheet> CreateSimilar(TWorkbookGlobals* globals, bool contentOnly, const TGuid& sheetId,
                                          bool shell) const override;
};

// A chart section: a chart sheet, or a chart embedded in a drawing object. Its chart record tree
// lives in the sheet's ChartDef; the series caches that follow the chart block in SeriesData.
class TTbuChart : public TSheet {
public:
    // shell and contentOnly as for every section; embedded is 1 for a chart substream that follows
    // the OBJ of a drawing object.
    TTbuChart(TWorkbookGlobals* globals, const TGuid& sheetId, bool shell = false, bool contentOnly = false,
              uint8_t embedded = 0);
    ~TTbuChart() override;
    // A chart section holding the given chart definition, loaded and fixed up as after a load.
    static std::unique_ptr<TTbuChart> CreateWithDef(TWorkbookGlobals* globals, const TGuid& sheetId,
                                                    std::unique_ptr<TChartDef> def, uint8_t embedded);
    // The section's records that have no place of their own (and, until the drawing model takes
    // them, the OBJ and TXO records of its drawing), as read.
    TMiscRecordList ChartRecords;
    // CHARTFRTINFO, CLRTCLIENT, PALETTE, SXVIEWLINK, PIVOTCHARTBITS and SBASEREF of the substream.
    TRecordPtr<TxBaseRecord> FrtInfo, ClrtClient, Palette, SxViewLink, PivotChartBits, SBaseRef;
    std::unique_ptr<TSeriesData> SeriesData;
    // The UNITS value.
    uint16_t Units = 0;
    // Chart-level future records (CRTMLFRT).
    TMiscRecordList ChartUnknown;
    uint8_t Embedded = 0;
    // PRINTSIZE (0 to 3); 3 when the substream has none.
    int32_t PrintSize = -1;
    // The CONTINUE records the framing chained to the EOF of an embedded chart: the drawing data
    // of the next object, which the drawing object takes back.
    TRecordPtr<TContinueRecord> RecordAfterEof;

    TSheetType GetSheetType() const override { return SheetTypeChart; }
    bool IsChart() const override { return true; }
    std::unique_ptr<TSheet> CreateSimilar(TWorkbookGlobals* globals, bool contentOnly, const TGuid& sheetId,
                                          bool shell) const override;
    // Loads as a sheet, then keeps the record after EOF and takes the series range from DIMENSIONS.
    void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) override;

protected:
    // Print size 3 without PRINTSIZE; the series data get their range and three dimensions.
    void FinishSectionLoad() override;
};

// A substream of a kind this library does not model: its records are kept as read, nested
// substreams included.
class TTbuUnsupportedSheet : public TSheet {
public:
    TTbuUnsupportedSheet(TWorkbookGlobals* globals, const TGuid& sheetId, bool shell = false, bool contentOnly = false);
    TMiscRecordList Records;
    TSheetType GetSheetType() const override { return SheetTypeOther; }
    std::unique_ptr<TSheet> CreateSimilar(TWorkbookGlobals* globals, bool contentOnly, const TGuid& sheetId,
                                          bool shell) const override;
    // Copies raw records until the substream's own EOF; that EOF becomes the section's.
    void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) override;
};

} // namespace tabulo
