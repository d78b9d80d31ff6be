#pragma once
// Stand-ins for foundation helpers (approximate double comparison, hash combining) that the value
// types need before the shared ones exist. Replace every use with the shared helper and delete
// this file once Hash.h and NumberText.h are in the tree.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <charconv>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tabulo::detail {

// Approximate equality with the default epsilon: 1E-12 relative to the smaller magnitude, at least 1E-12.
inline bool SameValue(double a, double b) {
    double eps = std::fmax(std::fmin(std::fabs(a), std::fabs(b)) * 1E-12, 1E-12);
    return a > b ? (a - b) <= eps : (b - a) <= eps;
}

inline int CompareDouble(double a, double b) {
    if (SameValue(a, b)) return 0;
    return a < b ? -1 : 1;
}

inline uint32_t Murmur3(const uint8_t* data, size_t len, uint32_t seed) {
    const uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
    uint32_t h = seed;
    size_t blocks = len / 4;
    auto rotl = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
                     uint32_t(data[4 * i + 3]) << 24;
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
        h = rotl(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    const uint8_t* tail = data + blocks * 4;
    uint32_t k = 0;
    switch (len & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
    }
    h ^= uint32_t(len);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

inline int32_t HashCombine(int32_t seed, int32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(uint32_t(value) >> 24)};
    return int32_t(Murmur3(b, 4, uint32_t(seed)));
}

inline int32_t HashInts(std::initializer_list<int32_t> values) {
    int32_t h = 17;
    for (int32_t v : values) h = HashCombine(h, v);
    return h;
}

inline int32_t HashDouble(double x) {
    int e = 0;
    double m = std::frexp(x, &e);
    if (m == 0) m = 0; // negative zero hashes as zero
    uint8_t b[8];
    std::memcpy(b, &m, 8);
    uint32_t h = Murmur3(b, 8, 0);
    uint8_t eb[4] = {uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), uint8_t(uint32_t(e) >> 24)};
    return int32_t(Murmur3(eb, 4, h));
}

inline int32_t HashString(std::u16string_view s) {
    if (s.empty()) return 0;
    std::vector<uint8_t> bytes;
    bytes.reserve(s.size() * 2);
    for (char16_t c : s) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    return int32_t(Murmur3(bytes.data(), bytes.size(), 0));
}

// The general float form with 15 significant digits and a point as decimal separator: fixed
// notation for decimal exponents -3..15, else "1.5E20" / "1E-5".
inline std::u16string FormatGeneral15(double v) {
    if (std::isnan(v)) return u"NAN";
    if (std::isinf(v)) return v > 0 ? u"INF" : u"-INF";
    if (v == 0) return u"0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    std::string sci(buf, res.ptr);
    bool neg = sci[0] == '-';
    if (neg) sci.erase(0, 1);
    size_t e = sci.find('e');
    int exp10 = std::stoi(sci.substr(e + 1)) + 1; // x = 0.d1d2... * 10^exp10
    std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out;
    if (exp10 >= -3 && exp10 <= 15) {
        if (exp10 <= 0) {
            out = "0." + std::string(size_t(-exp10), '0') + digits;
        } else if (size_t(exp10) >= digits.size()) {
            out = digits + std::string(size_t(exp10) - digits.size(), '0');
        } else {
            out = digits.substr(0, size_t(exp10)) + "." + digits.substr(size_t(exp10));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exp10 - 1);
    }
    if (neg) out = "-" + out;
    return std::u16string(out.begin(), out.end());
}

// Short date and, unless midnight, long time, en-US style ("1/2/2024 3:04:05 PM").
inline std::u16string FormatDateTimeShort(double dt) {
    if (!std::isfinite(dt) || dt < -693593 || dt > 2958466) return FormatGeneral15(dt);
    double dayPart = std::floor(dt);
    double frac = std::fabs(dt - dayPart);
    if (dt < 0) { dayPart = std::ceil(dt); frac = std::fabs(dt - dayPart); }
    long long days = (long long)dayPart + 693594 - 1; // days since 0001-01-01 (day 0)
    // civil from days (proleptic Gregorian), shifted to 0000-03-01 epoch
    long long z = days + 306;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    std::string out = std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
    long long ms = (long long)std::llround(frac * 86400000.0);
    if (ms >= 86400000) ms = 86399999;
    if (ms > 0) {
        long long secs = ms / 1000;
        long long h = secs / 3600, mi = secs / 60 % 60, se = secs % 60;
        long long h12 = h % 12 == 0 ? 12 : h % 12;
        char t[32];
        std::snprintf(t, sizeof t, " %lld:%02lld:%02lld %s", h12, mi, se, h < 12 ? "AM" : "PM");
        out += t;
    }
    return std::u16string(out.begin(), out.end());
}

// The separators and currency string of a culture: en-US for the culture in force, and the
// invariant culture.
struct TNumberCulture {
    char16_t DecimalSeparator = u'.';
    char16_t ThousandSeparator = u',';
    char16_t TimeSeparator = u':';
    std::u16string CurrencyString = u"$";
    static TNumberCulture Current() { return TNumberCulture{}; }
    static TNumberCulture Invariant() { return TNumberCulture{}; }
};

// Blanks, sign, digits with the decimal separator and an optional exponent; thousands separators
// every three digits left of the decimal separator are removed first (texts longer than three
// characters only).
inline bool TryParseDoubleGrouped(std::u16string_view text, double& value,
                                  const TNumberCulture& culture = TNumberCulture{}) {
    std::string s;
    for (char16_t c : text) {
        if (c == culture.DecimalSeparator) c = u'.';
        else if (c == culture.ThousandSeparator) c = u',';
        else if (c == u'.' || c == u',' || c > 127) return false;
        s.push_back(char(c));
    }
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.size() > 3) {
        size_t point = s.find('.');
        std::string intPart = s.substr(0, point), rest = point == std::string::npos ? "" : s.substr(point);
        std::string cleaned;
        for (size_t i = 0; i < intPart.size(); ++i) {
            size_t fromEnd = intPart.size() - i;
            if (intPart[i] == ',' && fromEnd % 4 == 0) continue;
            cleaned.push_back(intPart[i]);
        }
        s = cleaned + rest;
    }
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    if (s.empty()) return false;
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
    value = v;
    return true;
}

} // namespace tabulo::detail
