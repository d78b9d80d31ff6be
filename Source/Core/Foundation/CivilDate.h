#pragma once
// The calendar date of a day count, in line for the callers that show a date for every cell.
#include <cstdint>

namespace tabulo {

// 0001-01-01 and 9999-12-31 in days since 1899-12-30: the days a calendar date is given for.
inline constexpr int64_t FirstCivilDay = -693593;
inline constexpr int64_t LastCivilDay = 2958465;

struct TCivilDate {
    int32_t Year, Month, Day;
};

// The date of a day since 1899-12-30 within [FirstCivilDay, LastCivilDay], in 32-bit arithmetic:
// years and months found through products and shifts. The count starts 82 times 400 years
// before 1970-03-01, so that it is never negative in that range.
inline TCivilDate CivilDateOfDay(int64_t day) {
    constexpr uint32_t Shift400 = 82;
    const auto n = static_cast<uint32_t>(day - 25569 + 719468 + 146097 * int64_t(Shift400));
    const uint32_t n1 = 4 * n + 3;
    const uint32_t century = n1 / 146097;
    const uint32_t n2 = n1 % 146097 / 4 * 4 + 3;
    const uint64_t p2 = uint64_t(2939745) * n2;
    const auto yearOfCentury = static_cast<uint32_t>(p2 >> 32);
    const uint32_t dayOfYear = static_cast<uint32_t>(p2) / 2939745 / 4; // from 1 March
    const uint32_t n3 = 2141 * dayOfYear + 197913;
    const uint32_t month = n3 >> 16; // 3..14 from March
    const bool janFeb = dayOfYear >= 306;
    TCivilDate d;
    d.Year = static_cast<int32_t>(100 * century + yearOfCentury) - static_cast<int32_t>(400 * Shift400) +
             (janFeb ? 1 : 0);
    d.Month = static_cast<int32_t>(janFeb ? month - 12 : month);
    d.Day = static_cast<int32_t>((n3 & 0xFFFF) / 2141 + 1);
    return d;
}

} // namespace tabulo
