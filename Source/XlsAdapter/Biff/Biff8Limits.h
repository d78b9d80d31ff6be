#pragma once
// Translation between the model's sheet limits and the row, column and XF limits of BIFF8.
#include <cstdint>

namespace tabulo {

// 65535 (the last BIFF8 row) stands for the model's last row; other rows are unchanged.
int32_t ExpandBiff8Row(int32_t row);
// 255 (the last BIFF8 column) stands for the model's last column.
int32_t ExpandBiff8Col(int32_t col);
// Clamps an XF index to 0..4000; ok is cleared when it had to be moved.
void ClampBiff8XfIndex(int32_t& xf, bool& ok);
// Adapter error 49 outside 0..65535.
void CheckBiff8Row(int32_t row);
// Adapter error 50 outside 0..255.
void CheckBiff8Col(int32_t col);
// Adapter error 74 outside 0..4000.
int32_t CheckBiff8XfIndex(int32_t xf);
int32_t ShrinkRowToBiff8(int32_t row);
int32_t ShrinkColToBiff8(int32_t col);
// Relative offsets of formula references: -32768..32766 and -128..126; the low bits are returned.
int32_t CheckBiff8RowOffset(int32_t offset);
int32_t CheckBiff8ColOffset(int32_t offset);

} // namespace tabulo
