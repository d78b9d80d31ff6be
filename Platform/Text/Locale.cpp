#include "Platform/Text/Locale.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/utf16.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>


namespace tabulo {

namespace {

int8_t CharType(char16_t c) { return u_charType(c); }

bool IsTurkic(std::u16string_view cultureName) {
    auto lang = cultureName.substr(0, cultureName.find_first_of(u"-_"));
    return lang == u"tr" || lang == u"az" || lang == u"TR" || lang == u"AZ";
}

template <bool Upper> std::u16string MapCase(std::u16string_view s, std::u16string_view cultureName) {
    const bool turkic = IsTurkic(cultureName);
    std::u16string out;
    out.resize(s.size());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < n) {
        const int32_t start = i;
        UChar32 c;
        U16_NEXT(s.data(), i, n, c);
        UChar32 m;
        if (turkic && Upper && c == U'i') m = 0x0130;
        else if (turkic && !Upper && c == U'I') m = 0x0131;
        else m = Upper ? u_toupper(c) : u_tolower(c);
        // Keep the length: a mapping that would change the number of code units is not taken.
        if (U16_LENGTH(m) != i - start) m = c;
        int32_t k = start;
        UBool err = false;
        U16_APPEND(out.data(), k, n, m, err);
        if (err) out[start] = s[start];
    }
    return out;
}

// Opened collators, one per culture and strength; ICU collators are safe to share for comparing.
class TCollatorCache {
public:
    UCollator* Get(std::u16string_view cultureName, bool ignoreCase) {
        std::string tag;
        for (char16_t c : cultureName) tag += c < 0x80 ? static_cast<char>(c) : '?';
        std::lock_guard<std::mutex> guard(FLock);
        auto key = std::make_pair(tag, ignoreCase);
        auto it = FCollators.find(key);
        if (it != FCollators.end()) return it->second.get();
        UErrorCode status = U_ZERO_ERROR;
        char icuName[ULOC_FULLNAME_CAPACITY] = "";
        if (!tag.empty()) {
            uloc_forLanguageTag(tag.c_str(), icuName, sizeof icuName, nullptr, &status);
            if (U_FAILURE(status)) {
                status = U_ZERO_ERROR;
                icuName[0] = 0;
            }
        }
        UCollator* coll = ucol_open(icuName, &status);
        if (U_FAILURE(status) || coll == nullptr) {
            if (coll) ucol_close(coll);
            status = U_ZERO_ERROR;
            coll = ucol_open("", &status);
            if (U_FAILURE(status) && coll) {
                ucol_close(coll);
                coll = nullptr;
            }
        }
        if (coll != nullptr) ucol_setStrength(coll, ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
        auto& slot = FCollators[key];
        slot.reset(coll);
        return coll;
    }

private:
    struct TClose {
        void operator()(UCollator* c) const { ucol_close(c); }
    };
    std::mutex FLock;
    std::map<std::pair<std::string, bool>, std::unique_ptr<UCollator, TClose>> FCollators;
};

TCollatorCache& Collators() {
    static TCollatorCache cache;
    return cache;
}

} // namespace

int32_t TLocaleText::Compare(std::u16string_view a, std::u16string_view b, std::u16string_view cultureName,
                             bool ignoreCase) {
    UCollator* coll = Collators().Get(cultureName, ignoreCase);
    if (coll == nullptr || a.size() > INT32_MAX || b.size() > INT32_MAX) {
        const int r = a.compare(b);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    const UCollationResult r =
        ucol_strcoll(coll, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                     reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

bool TLocaleText::IsDecimalDigit(char16_t c) { return CharType(c) == U_DECIMAL_DIGIT_NUMBER; }

bool TLocaleText::IsLetter(char16_t c) {
    switch (CharType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return true;
    default:
        return false;
    }
}

bool TLocaleText::IsSeparator(char16_t c) {
    switch (CharType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        return false;
    }
}

char16_t TLocaleText::ToLowerChar(char16_t c) {
    if (U16_IS_SURROGATE(c)) return c;
    const UChar32 m = u_tolower(c);
    return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

char16_t TLocaleText::ToUpperChar(char16_t c) {
    if (U16_IS_SURROGATE(c)) return c;
    const UChar32 m = u_toupper(c);
    return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

std::u16string TLocaleText::ToLower(std::u16string_view s, std::u16string_view cultureName) {
    return MapCase<false>(s, cultureName);
}

std::u16string TLocaleText::ToUpper(std::u16string_view s, std::u16string_view cultureName) {
    return MapCase<true>(s, cultureName);
}

std::u16string TLocaleText::ToLower(std::u16string_view s, std::string_view cultureName) {
    return MapCase<false>(s, std::u16string(cultureName.begin(), cultureName.end()));
}

std::u16string TLocaleText::ToUpper(std::u16string_view s, std::string_view cultureName) {
    return MapCase<true>(s, std::u16string(cultureName.begin(), cultureName.end()));
}

} // namespace tabulo
