#pragma once
// The row heights and column widths of a loaded sheet as the anchors of its drawing measure them,
// with running sums so that many anchors far down a sheet cost one pass.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TDeletedRanges;
class TSheet;
class TParsedTokenList;
class TEscherClientDataRecord;
struct TShiftScope;
struct TXlsCellRange;

class TSheetAnchorSizes final : public IAnchorSheetSizes {
public:
    explicit TSheetAnchorSizes(TSheet& sheet);
    // Measures up to the given last row and column (those of the sheet when editing it).
    TSheetAnchorSizes(TSheet& sheet, int32_t maxRow, int32_t maxCol) : TSheetAnchorSizes(sheet) {
        FMaxRow = maxRow;
        FMaxCol = maxCol;
    }
    int64_t RowHeight(int32_t row) override;
    int32_t MaxRow() const override { return FMaxRow; }
    int32_t MaxCol() const override { return FMaxCol; }
    int64_t ColWidth(int32_t col) override;
    int64_t RowSpan(int32_t first, int32_t last) override;
    int64_t ColSpan(int32_t first, int32_t last) override;

private:
    int64_t Sum(std::vector<int64_t>& sums, bool rows, int32_t upTo);
    TSheet& FSheet;
    int64_t FDefaultHeight;
    int32_t FMaxRow = 65535, FMaxCol = 255;
    // sums[i] = sum of sizes [0, i).
    std::vector<int64_t> FRowSums{0}, FColSums{0};
};

// Gives the sheet's drawing the absolute rectangles of its objects at the end of the sheet's load.
// maxRow and maxCol bound the measuring: those of a binary sheet unless the caller knows better.
void FixSheetDrawingAnchors(TSheet& sheet, int32_t maxRow = 65535, int32_t maxCol = 255);
// Puts the objects that do not move or size with cells back where they were when their rectangles
// were last kept (FixSheetDrawingAnchors), after rows or columns changed size or visibility, and
// keeps the new rectangles.
void RestoreSheetDrawingAnchors(TSheet& sheet, int32_t maxRow = 65535, int32_t maxCol = 255);

// Range edits of a sheet, for the objects of its drawing (comments' boxes and charts' own
// drawings aside). Rows and columns 0-based; the sheet is measured after its cells moved.
// count rows (columns) inserted before first in the lines from bandFirst to bandLast across
// (negative: deleted from first on); an object moves only when it lies inside that band.
void ShiftSheetDrawingAnchors(TSheet& sheet, bool rows, int32_t first, int32_t count, int32_t bandFirst,
                              int32_t bandLast, int32_t maxRow, int32_t maxCol);
// The objects inside the block that move with their cells (not those that keep their place on
// the sheet) go to (destRow, destCol) with it.
void MoveSheetDrawingAnchors(TSheet& sheet, int32_t top, int32_t left, int32_t bottom, int32_t right, int32_t destRow,
                             int32_t destCol, int32_t maxRow, int32_t maxCol);
// The cells (top, left, bottom, right) of every object that follows inserted lines.
void ForEachMovingSheetAnchor(const TSheet& sheet,
                              const std::function<void(int32_t top, int32_t left, int32_t bottom, int32_t right)>& visit);

// The objects a block of cells covers (each anchored inside it and moving with cells) leave the
// sheet's drawing, as their cells do when the block is deleted or cleared. Comments' boxes go with
// their notes and autofilter arrows with their autofilter, not here.
void DeleteSheetDrawingObjects(TSheet& sheet, int32_t top, int32_t left, int32_t bottom, int32_t right);
// Refuses, before anything changes, a copy of objects whose copy would lose something: adapter
// error 27 for an object embedded in a binary file's storage, an error for an embedded chart.
// block null: every object of the sheet; else those a copy of the block carries.
void CheckSheetDrawingCopy(TSheet& sheet, const TAnchorRange* block);
// Copies of each object that goes with the block (0-based cells), one per (row, column) offset;
// each copied object gets a new object id and shape id. nextKey names each copy.
void CopySheetDrawingObjects(TSheet& sheet, const TAnchorRange& block,
                             const std::vector<std::pair<int32_t, int32_t>>& offsets,
                             const std::function<TCopyKey()>& nextKey, int32_t maxRow, int32_t maxCol);
// A copy of the comment shape that owns box, offset by rowOffset and colOffset and kept inside
// rows 0..maxRow and columns 0..maxCol, with a new object id and shape id; its ClientData atom,
// or null when box is in no shape of the sheet's drawing.
TEscherClientDataRecord* CopyCommentShape(TSheet& sheet, TEscherClientDataRecord* box, int32_t rowOffset,
                                          int32_t colOffset, const TCopyKey& key, int32_t maxRow, int32_t maxCol);
// The drawing of a sheet copy: every object of source, comments' boxes included, in a new drawing
// of dest (its own drawing id and shape ids; object ids kept, so that copied notes find their
// boxes), and the connector rules between them naming the copies.
void CopySheetDrawing(TSheet& source, TSheet& dest, const TCopyKey& key);
// Every formula of the sheet's objects (linked cells, input ranges, macros, text boxes' links,
// embedded charts' formulas, and a chart sheet's own chart), for upkeep that rewrites tokens.
void ForEachSheetObjectFormula(TSheet& sheet, const std::function<void(TParsedTokenList&)>& visit);
// Those formulas once defined names are gone: their name references move up past the deleted
// names (a reference to a deleted name is an internal error: names in use are never deleted).
void DeleteNamesInSheetObjectFormulas(TSheet& sheet, const TDeletedRanges& deleted);
// An edit of a sheet reaching those formulas: rowCount (colCount) blocks of the range inserted
// (negative counts: deleted), or a block of cells moved; scope says which of their references
// name the edited sheet.
void InsertInSheetObjectFormulas(TSheet& sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                                 const TShiftScope& scope);
void MoveInSheetObjectFormulas(TSheet& sheet, const TXlsCellRange& block, int32_t destRow, int32_t destCol,
                               const TShiftScope& scope);
// The formulas of an object copied with a block of cells rowOffset rows down and colOffset columns
// right (its OBJ record's and embedded chart's, or a text box's link): their relative parts follow
// the copy.
void CopyInObjectFormulas(TEscherClientDataRecord& data, int32_t rowOffset, int32_t colOffset);

} // namespace tabulo
