#pragma once
// The binary format (BIFF8) holds 65536 rows and 256 columns; the model holds 1048576 and 16384.
// Records translate between the two with these routines: the model's last row and column map to
// BIFF8's last ones, everything else must fit or raise adapter error 49 (rows) or 50 (columns).
#include <cstdint>

namespace tabulo {

inline constexpr int32_t Biff8MaxRow = 65535;
inline constexpr int32_t Biff8MaxCol = 255;
// Largest XF index a binary save may write.
inline constexpr int32_t Biff8MaxXfIndex = 4000;
// Most sheets a workbook holds: every edit that adds sheets stops before passing it.
inline constexpr int32_t MaxSheetCount = 65530;
// Largest row height in twips a row record keeps.
inline constexpr int32_t MaxRowHeightTwipsBiff = 8190;

inline int32_t GetMaxRowHeight() { return MaxRowHeightTwipsBiff; }

// 65535 becomes the model's last row; other rows are unchanged.
int32_t ExpandBiff8Row(int32_t row);
// 255 becomes the model's last column; other columns are unchanged.
int32_t ExpandBiff8Col(int32_t col);
// Adapter error 49 with (row + 1, 65536) outside 0..65535.
void CheckBiff8Row(int64_t row);
// Adapter error 50 with (col + 1, 256) outside 0..255.
void CheckBiff8Col(int64_t col);
// The model's last row becomes 65535; any other row must pass CheckBiff8Row.
int32_t ShrinkRowToBiff8(int32_t row);
// The model's last column becomes 255; any other column must pass CheckBiff8Col.
int32_t ShrinkColToBiff8(int32_t col);
// Adapter error 51 with (sheets, 65530) when a workbook would hold more sheets than MaxSheetCount.
void CheckSheetCount(int64_t sheets);
// Returns xf; adapter error 74 outside 0..4000.
int32_t CheckBiff8XfIndex(int32_t xf);
// Clamps xf into 0..4000, clearing ok when it had to.
void ClampBiff8XfIndex(int32_t& xf, bool& ok);
// Relative row offsets of formulas: -32768..32766, returned as their low 16 bits.
uint16_t CheckBiff8RowOffset(int32_t offset);
// Relative column offsets: -128..126, returned as their low 8 bits.
uint8_t CheckBiff8ColOffset(int32_t offset);

} // namespace tabulo
