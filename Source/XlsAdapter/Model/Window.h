#pragma once
// The view settings of a sheet: WINDOW2 (view options, first visible cell, gridline colour,
// zooms), PLV (page-layout view), SCL (zoom), PANE (splits and frozen panes) and the selected
// ranges of each pane. Its show-zeros bit decides whether zero values display as empty text.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/Core/Values/ExcelColor.h"

namespace tabulo {

class IValueWorkbook;

class TFutureStorage;

// WINDOW2 (0x023E in BIFF8), 18 bytes (10 in the short form of chart sheets).
class TWindow2Record : public TBaseRecord {
public:
    static constexpr int32_t Biff8Id = 0x023E;
    // BIFF palette index of the automatic (window text) gridline colour.
    static constexpr int32_t AutomaticColorIndex = 64;

    enum : uint16_t {
        OptShowFormulas = 0x0001,
        OptShowGridLines = 0x0002,
        OptShowHeadings = 0x0004,
        OptFrozen = 0x0008,
        OptShowZeros = 0x0010,
        OptDefaultGridColor = 0x0020,
        OptRightToLeft = 0x0040,
        OptShowOutlineSymbols = 0x0080,
        OptFrozenNoSplit = 0x0100,
        OptSelected = 0x0200,
        OptActive = 0x0400,
        OptPageBreakPreview = 0x0800,
        // Options that belong to the sheet rather than to its current view state.
        SheetOptionsMask = 0x08F7,
    };

    // Gridlines, headings, zeros, default gridline colour, outline symbols.
    static TRecordPtr<TWindow2Record> CreateDefault(bool shortForm);
    // Adapter error 4 for data of any length other than 10 or 18.
    static TRecordPtr<TWindow2Record> CreateFromData(int32_t id, std::span<const uint8_t> data);

    int32_t RecordId = Biff8Id;
    uint16_t Options = 0;
    int32_t FirstRow = 0;
    int32_t FirstCol = 0;
    TExcelColor GridLinesColor = TExcelColor::FromBiffIndex(AutomaticColorIndex);
    int32_t PageBreakZoom = 0;
    int32_t NormalZoom = 0;
    int32_t Reserved = 0;
    // 10 or 18: the length the record is saved with.
    int32_t DataLength = 18;
    bool IsChartSheet = false;

    // The stored word; a chart sheet's window reads as (stored & 0x0200) | 0x0010.
    uint16_t GetOptions() const;
    uint16_t GetSheetOptions() const { return GetOptions() & SheetOptionsMask; }
    void SetSheetOptions(uint16_t value);

    bool GetShowFormulas() const { return Has(OptShowFormulas); }
    void SetShowFormulas(bool v) { Set(OptShowFormulas, v); }
    bool GetShowGridLines() const { return Has(OptShowGridLines); }
    void SetShowGridLines(bool v) { Set(OptShowGridLines, v); }
    bool GetShowHeadings() const { return Has(OptShowHeadings); }
    void SetShowHeadings(bool v) { Set(OptShowHeadings, v); }
    bool GetFrozen() const { return Has(OptFrozen); }
    void SetFrozen(bool v) { Set(OptFrozen, v); }
    bool GetHideZeros() const { return !Has(OptShowZeros); }
    void SetHideZeros(bool v) { Set(OptShowZeros, !v); }
    bool GetFrozenNoSplit() const { return Has(OptFrozenNoSplit); }
    void SetFrozenNoSplit(bool v) { Set(OptFrozenNoSplit, v); }
    bool GetSelected() const { return Has(OptSelected); }
    // Selected and active go together.
    void SetSelected(bool v) { Set(OptSelected | OptActive, v); }

    // The automatic colour (BIFF index 64) while the default-colour bit is set, else the stored one.
    TExcelColor GetGridLinesColor() const;
    // Stores the colour and clears the default-colour bit.
    void SetGridLinesColor(const TExcelColor& color);
    // The palette index saved: 64 while the default-colour bit is set, else the stored colour's
    // nearest palette index in the workbook.
    int32_t GridLinesBiffIndex(IValueWorkbook* workbook) const;

    // 0 stays 0 (default), 1..9 become 10, above 400 becomes 400.
    void SetNormalZoom(int32_t zoom) { NormalZoom = ClampZoom(zoom); }
    void SetPageBreakZoom(int32_t zoom) { PageBreakZoom = ClampZoom(zoom); }
    static int32_t ClampZoom(int32_t zoom);

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return DataLength + 4; }
    int32_t TotalSizeNoHeaders() const override { return DataLength; }

    TWindow2Record() = default;

private:
    bool Has(uint16_t mask) const { return (GetOptions() & mask) != 0; }
    void Set(uint16_t mask, bool value) {
        const uint16_t o = GetOptions();
        Options = static_cast<uint16_t>(value ? (o | mask) : (o & ~mask));
    }
};

// PLV (0x088B), 16 bytes: future-record header, page-layout zoom at 12, view bits at 14.
class TPlvRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x088B;

    using TxBaseRecord::TxBaseRecord;
    static TRecordPtr<TPlvRecord> CreateNew(int32_t zoom, bool pageLayoutView, bool rulerVisible, bool whiteSpaceHidden);

    int32_t GetZoom() const { return GetWord(12); }
    void SetZoom(int32_t zoom) { SetWord(12, static_cast<uint16_t>(TWindow2Record::ClampZoom(zoom))); }
    bool GetPageLayoutView() const { return GetBit(0x01); }
    void SetPageLayoutView(bool v) { SetBit(0x01, v); }
    bool GetRulerVisible() const { return GetBit(0x02); }
    void SetRulerVisible(bool v) { SetBit(0x02, v); }
    bool GetShowWhiteSpace() const { return !GetBit(0x04); }
    void SetShowWhiteSpace(bool v) { SetBit(0x04, !v); }

    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TPlvRecord(*this)); }

protected:
    TPlvRecord(const TPlvRecord&) = default;

private:
    // Core error 0 for a record too short to hold the bits.
    bool GetBit(uint8_t mask) const;
    void SetBit(uint8_t mask, bool value);
};

// SCL (0x00A0), 4 bytes: zoom as numerator / denominator.
class TSCLRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x00A0;

    using TxBaseRecord::TxBaseRecord;
    static TRecordPtr<TSCLRecord> CreateFromPercent(int32_t percent);

    // Percent, rounded half to even; 100 for a denominator of 0.
    int32_t GetZoom() const;
    // Numerator := percent clamped to 10..400, denominator := 100.
    void SetZoom(int32_t percent);

    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TSCLRecord(*this)); }

protected:
    TSCLRecord(const TSCLRecord&) = default;
};

// PANE (0x0041), 10 bytes.
class TPaneRecord : public TBaseRecord {
public:
    static constexpr int32_t Biff8Id = 0x0041;

    TPaneRecord() = default;
    // ERangeError for data shorter than 10 bytes.
    static TRecordPtr<TPaneRecord> CreateFromData(int32_t id, std::span<const uint8_t> data);

    int32_t RecordId = Biff8Id;
    // Columns left of the vertical split (frozen) or its position.
    int32_t X = 0;
    // Rows above the horizontal split (frozen) or its position.
    int32_t Y = 0;
    int32_t TopRow = 0;
    int32_t LeftCol = 0;
    // 0 bottom-right, 1 top-right, 2 bottom-left, 3 top-left.
    int32_t ActivePane = 3;

    // The pane that holds the active cell of a frozen window.
    int32_t MainPane() const;
    // The panes that exist for the splits.
    std::vector<int32_t> ExistingPanes() const;
    bool PaneExists(int32_t pane) const;
    // The active pane made consistent with the splits.
    void FixActivePane();
    // Keeps frozen rows and columns frozen when whole rows or columns are inserted above or left
    // of the split. The range is 0-based.
    void ShiftFrozenPanes(const TXlsCellRange& range, int32_t insertedRows, bool frozen, int32_t insertedCols);

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return ShallowClone(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }
    // TopRow and LeftCol must fit BIFF8 (adapter errors 49 and 50).
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return 14; }
    int32_t TotalSizeNoHeaders() const override { return 10; }
};

// SELECTION (0x001D): pane byte, active row, active column, index of the active range, range
// count, then 6 bytes per range. Read in place.
class TBiff8SelectionRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x001D;
    // Ranges that fit one record.
    static constexpr int32_t MaxRangesPerRecord = 1367;

    using TxBaseRecord::TxBaseRecord;

    // -1 when the record is too short to say.
    int32_t GetPane() const;
    int32_t GetActiveRow() const;
    int32_t GetActiveCol() const;
    int32_t GetActiveRef() const;
    // The ranges the data really holds (the stored count is cut to them), 0-based as stored.
    std::vector<TXlsCellRange> GetRanges() const;

    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TBiff8SelectionRecord(*this));
    }

protected:
    TBiff8SelectionRecord(const TBiff8SelectionRecord&) = default;

private:
    int32_t WordOr(int64_t offset, int32_t fallback) const;
};

// The selection of one pane.
class TPaneSelection {
public:
    int32_t ActiveRow = 0;
    int32_t ActiveCol = 0;
    int32_t ActiveRef = 0;
    // 0-based rows and columns, as stored.
    std::vector<TXlsCellRange> Ranges;

    // A pane may come as several records: their ranges are appended.
    void LoadFromRecord(const TBiff8SelectionRecord& record);
    // Nothing for no ranges; a negative active row or column comes from the first range.
    void SetSelection(std::span<const TXlsCellRange> ranges, int32_t activeRow, int32_t activeIndex,
                      int32_t activeCol);

    void SaveToStream(IDataStream& writer, int32_t pane) const;
    int32_t TotalSize() const;
};

// The selections of the four panes of a sheet, each created when first used.
class TSheetSelection {
public:
    TSheetSelection() = default;
    TSheetSelection(const TSheetSelection& other);
    TSheetSelection& operator=(const TSheetSelection& other);

    // Takes the record and frees it when done; a pane number outside 0..3 is ignored.
    void LoadRecord(TRecordPtr<TBiff8SelectionRecord> record);
    void SetPaneSelection(int32_t pane, std::span<const TXlsCellRange> ranges, int32_t activeRow, int32_t activeIndex,
                          int32_t activeCol);
    // Empty for an unused pane or one outside 0..3.
    std::vector<TXlsCellRange> GetRanges(int32_t pane) const;
    // The 1-based active cell; the empty address when the pane has no selection.
    TCellAddress GetActiveCell(int32_t pane) const;
    int32_t GetActiveRef(int32_t pane) const;
    const TPaneSelection* GetPane(int32_t pane) const;
    // true: pane 3's selection moves to pane 0 and the others go; false: pane 0's moves to 3.
    void MoveMainSelection(bool toSplit);

    // Saves the selections a window with this frozen state and pane (null: none) keeps.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, bool frozen, const TPaneRecord* pane) const;
    int32_t TotalSize(const TSaveData& saveData, bool frozen, const TPaneRecord* pane) const;

private:
    template <class F>
    void ForSavedPanes(const TSaveData& saveData, bool frozen, const TPaneRecord* pane, F&& f) const;

    std::array<std::unique_ptr<TPaneSelection>, 4> FPanes;
};

// Sheet kinds as EnsureWindow2 sees them: 1 is a chart sheet.
inline constexpr int32_t SheetKindChart = 1;

// The view settings of one sheet.
class TWindow {
public:
    TWindow() = default;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    TRecordPtr<TWindow2Record> Window2;
    TRecordPtr<TPlvRecord> Plv;
    TRecordPtr<TSCLRecord> Scl;
    TRecordPtr<TPaneRecord> Pane;
    TSheetSelection Selection;
    bool ZoomToFit = false;
    // Package-format extras kept for re-saving; shared by copies, never changed once loaded.
    std::shared_ptr<const TFutureStorage> FutureStorage;

    std::unique_ptr<TWindow> Clone(TSheetInfo* sheetInfo) const;
    // A sheet without WINDOW2 gets the default one (the short form for chart sheets).
    void EnsureWindow2(int32_t sheetKind);
    // Takes WINDOW2 and PANE from other, which is left without them.
    void TakeWindowFrom(TWindow& other);
    bool IsFrozen() const { return Window2 && Window2->GetFrozen(); }

    // WINDOW2; PLV and SCL unless noZoomRecords; PANE; the selections.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, bool noZoomRecords) const;
    int32_t TotalSize(const TSaveData& saveData, bool noZoomRecords) const;
    void SaveToPxl(TPxlStream& stream, const TSaveData& saveData) const;
};

} // namespace tabulo
