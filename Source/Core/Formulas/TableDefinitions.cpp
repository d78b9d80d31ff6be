/*
 * Hashes the column and style records from the same fields their Equal compares, in a fixed order;
 * a field that Equal ignores must stay out, or equal records would get different hashes.
 */
#include "Source/Core/Formulas/TableDefinitions.h"

#include "Source/Core/Foundation/Hash.h"

namespace tabulo {

int32_t TTableColumnDefinition::GetHashCode() const {
    const int32_t values[2] = {HashCoder::HashString(Name), Id};
    return HashCoder::CombineInt32Array(values);
}

int32_t TTableStyle::GetHashCode() const {
    const int32_t values[5] = {Name.empty() ? 7393 : HashCoder::HashString(Name), HashCoder::HashBoolean(ShowFirstColumn),
                               HashCoder::HashBoolean(ShowLastColumn), HashCoder::HashBoolean(ShowRowStripes),
                               HashCoder::HashBoolean(ShowColumnStripes)};
    return HashCoder::CombineInt32Array(values);
}

} // namespace tabulo
