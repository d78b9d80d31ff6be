#pragma once
// The row heights and column widths of a loaded sheet as the anchors of its drawing measure them,
// with running sums so that many anchors far down a sheet cost one pass.
#include <cstdint>
#include <vector>

#include "Source/XlsAdapter/Drawing/EscherAnchors.h"

namespace tabulo {

class TSheet;

class TSheetAnchorSizes final : public IAnchorSheetSizes {
public:
    explicit TSheetAnchorSizes(TSheet& sheet);
    int64_t RowHeight(int32_t row) override;
    int64_t ColWidth(int32_t col) override;
    int64_t RowSpan(int32_t first, int32_t last) override;
    int64_t ColSpan(int32_t first, int32_t last) override;

private:
    int64_t Sum(std::vector<int64_t>& sums, bool rows, int32_t upTo);
    TSheet& FSheet;
    int64_t FDefaultHeight;
    // sums[i] = sum of sizes [0, i).
    std::vector<int64_t> FRowSums{0}, FColSums{0};
};

// Gives the sheet's drawing the absolute rectangles of its objects at the end of the sheet's load.
void FixSheetDrawingAnchors(TSheet& sheet);
// Puts the objects that do not move or size with cells back where they were when their rectangles
// were last kept (FixSheetDrawingAnchors), after rows or columns changed size or visibility, and
// keeps the new rectangles.
void RestoreSheetDrawingAnchors(TSheet& sheet);

} // namespace tabulo
