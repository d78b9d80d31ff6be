#pragma once
// Token lists back to BIFF8 parsed-thing bytes, the inverse of BinaryFormulaDecoder: the tokens
// (cce bytes) and their extra data (array constants, memory-area range lists). Jump targets,
// which are token indexes in the list, become byte distances again; a call of a function newer
// than the binary format becomes a user-defined call whose first operand is the "_xlfn." name.
#include <cstdint>
#include <vector>

#include "Source/Core/Formulas/ParsedTokenList.h"

namespace tabulo {

class TFormulaNameSource;

struct TBiff8FormulaBytes {
    std::vector<uint8_t> Tokens;
    std::vector<uint8_t> Extra;

    int32_t Cce() const noexcept { return static_cast<int32_t>(Tokens.size()); }
    int32_t TotalSize() const noexcept { return static_cast<int32_t>(Tokens.size() + Extra.size()); }
};

class TFormulaConvertInternalToBiff8 {
public:
    // names: the workbook's defined names, where the "_xlfn." names of newer functions are found
    // (may be null when the list calls none). Raises adapter error 10 for a token the binary
    // format has no form for (structured references), adapter error 9 ("_xlfn." name missing),
    // core error 10 when the tokens do not fit the 16-bit size of a record's formula, and the
    // adapter errors of the binary grid for references outside it.
    static TBiff8FormulaBytes Convert(TParsedTokenList& tokens, const TFormulaNameSource* names);
};

} // namespace tabulo
