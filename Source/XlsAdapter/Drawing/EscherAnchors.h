#pragma once
// The ClientAnchor atoms (0xF010) of top-level shapes: a two-cell anchor in worksheet and chart
// drawings, the picture size in header/footer drawings. Objects that keep their size when cells
// change also get an absolute rectangle computed from the sheet's row heights and column widths.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"

namespace tabulo {

// Row heights and column widths of a sheet as the anchors measure them (0-based; hidden ones 0):
// heights in twips, widths in 1/256 of a character.
class IAnchorSheetSizes {
public:
    virtual ~IAnchorSheetSizes() = default;
    virtual int64_t RowHeight(int32_t row) = 0;
    virtual int64_t ColWidth(int32_t col) = 0;
    virtual int32_t MaxRow() const { return 65535; }
    virtual int32_t MaxCol() const { return 255; }
    // Sums over [first, last); a provider may keep running sums.
    virtual int64_t RowSpan(int32_t first, int32_t last);
    virtual int64_t ColSpan(int32_t first, int32_t last);
};

// X in column width x 1024, Y in twips x 255.
struct TAbsoluteAnchorRect {
    int32_t AnchorType = 0;
    int64_t X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;
};

// A cell range (0-based, inclusive) for the range tests of editing.
struct TAnchorRange {
    int32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
};

class TEscherBaseClientAnchorRecord : public TEscherDataRecord {
public:
    TEscherBaseClientAnchorRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                  TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    ~TEscherBaseClientAnchorRecord() override;
    std::unique_ptr<TEscherRecord> CopyTo(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                          TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) override;
    // Reads the fields once all bytes are there (a field split between two BIFF records is read
    // like any other) and drops the bytes when the fields say it all.
    void AfterLoad() override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const override;

    // Whether the anchor lies inside the range; goesWith: whether the object goes with it.
    virtual bool IsInsideRange(const TAnchorRange&, bool& goesWith, bool) const {
        goesWith = false;
        return false;
    }
    virtual bool CoversRange(const TAnchorRange&) const { return false; }
    virtual void SaveAbsolutePosition(IAnchorSheetSizes*) {}
    virtual void RestoreAbsolutePosition(IAnchorSheetSizes*) {}
    // The body to save.
    virtual std::vector<uint8_t> GetAnchorData() const = 0;
    virtual bool IsCommentAnchor() const { return false; }

protected:
    TEscherBaseClientAnchorRecord(const TEscherBaseClientAnchorRecord& other, int) : TEscherDataRecord(other, 0) {}
    virtual void ReadFields(std::span<const uint8_t> body) = 0;
    void Register();
};

class TEscherImageAnchorRecord final : public TEscherBaseClientAnchorRecord {
public:
    TEscherImageAnchorRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                             TEscherDwgCache* dwgCache, TEscherContainerRecord* parent, bool isChart = false);
    std::unique_ptr<TEscherRecord> Clone() const override;
    std::unique_ptr<TEscherRecord> CopyTo(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                          TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) override;
    int32_t CompareRec(const TEscherRecord& other) const override;

    int32_t Flags = 0;
    int32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
    int32_t Dx1 = 0, Dy1 = 0, Dx2 = 0, Dy2 = 0;
    // The two flags and the kind side by side keep the record, one per shape, a heap block smaller.
    bool IsChartAnchor = false;
    bool KeptByNote = false;
    // 0 absolute, 1 one cell, 2 two cells.
    int8_t CellAnchorKind = 2;
    std::shared_ptr<TAbsoluteAnchorRect> AbsoluteRect;

    // 0 moves and sizes with the cells, 2 moves only, 3 neither.
    int32_t AnchorType() const;
    bool IsInsideRange(const TAnchorRange& range, bool& goesWith, bool allowType3) const override;
    bool CoversRange(const TAnchorRange& range) const override;
    void SaveAbsolutePosition(IAnchorSheetSizes* sheet) override;
    void RestoreAbsolutePosition(IAnchorSheetSizes* sheet) override;
    std::vector<uint8_t> GetAnchorData() const override;
    bool IsCommentAnchor() const override;
    // For anchor types 0 and 2 of a sheet anchor: rows and columns move, held inside the sheet.
    void MoveBy(int32_t rows, int32_t cols, int32_t maxRow = 65535, int32_t maxCol = 255);
    // Moves the anchor by whole rows and columns as far as it takes to lie inside rows 0..maxRow
    // and columns 0..maxCol, keeping its size (an anchor larger than the sheet is cut to it).
    void KeepInside(int32_t maxRow, int32_t maxCol);
    // Follows count rows (columns) inserted before first, or -count deleted from first on, by
    // anchor type: an object that moves and sizes has each edge follow its cell (an edge inside
    // deleted lines lands at their place, offset 0); one that only moves goes with its first cell
    // and keeps its size; one that does neither keeps its place on the sheet. sheet measures the
    // sheet as it is after the edit (null: sizes are kept in lines).
    void InsertRowsOrCols(bool rows, int32_t first, int32_t count, int32_t max, IAnchorSheetSizes* sheet);
    TClientAnchor ToClientAnchor() const;
    void FromClientAnchor(const TClientAnchor& anchor, IAnchorSheetSizes* sheet);
    void Normalize();
    // A sheet anchor read from a binary drawing whose columns lie past the sheet is held at its
    // last column, and the drawing's load notes say so.
    void KeepInBinarySheet();
    // Sums of column widths x 1024 (row heights x 255) from first up to last, plus the offset in
    // the last (negative when last comes first).
    static int64_t ColumnX(IAnchorSheetSizes& sheet, int32_t first, int32_t last, int32_t dx);
    static int64_t RowY(IAnchorSheetSizes& sheet, int32_t first, int32_t last, int32_t dy);

protected:
    void ReadFields(std::span<const uint8_t> body) override;

private:
    TEscherImageAnchorRecord(const TEscherImageAnchorRecord& other, int);
};

// The two u32 values of a header or footer picture's anchor.
class TEscherHeaderAnchorRecord final : public TEscherBaseClientAnchorRecord {
public:
    using TEscherBaseClientAnchorRecord::TEscherBaseClientAnchorRecord;
    std::unique_ptr<TEscherRecord> Clone() const override;
    int32_t CompareRec(const TEscherRecord& other) const override;
    std::vector<uint8_t> GetAnchorData() const override;
    int64_t Width = 0, Height = 0;

protected:
    void ReadFields(std::span<const uint8_t> body) override;

private:
    TEscherHeaderAnchorRecord(const TEscherHeaderAnchorRecord& other, int)
        : TEscherBaseClientAnchorRecord(other, 0), Width(other.Width), Height(other.Height) {}
};

} // namespace tabulo
