#pragma once
// The "tokens" key of a formula cell: the cell's formula as public tokens.
#include <cstdint>

namespace tabulo {

namespace dump {
class TJsonWriter;
}
class TXlsFile;

// Writes "tokens": an array of {"type": ..., fields}, or {"error": message} when the formula has
// no public form the library can give.
void DumpFormulaTokens(dump::TJsonWriter& w, TXlsFile& file, int32_t sheet, int32_t row, int32_t col);

} // namespace tabulo
