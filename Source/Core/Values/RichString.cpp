/*
 * Builds, joins, compares and edits texts whose fonts are given by runs, and converts runs to and
 * from 4-byte entries. The run array is immutable, so an edit collects a new vector and wraps it
 * in a new array, while an operation that leaves the runs as they are passes the existing array
 * on. Text and runs are tied together only by character positions, so code that changes the length
 * of the text has to shift FirstChar to match. Replace and operator+ do this shifting in 64 bits
 * and bring the result back into the int32_t range.
 */
#include "Source/Core/Values/RichString.h"

#include <algorithm>
#include <limits>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Strings.h"
#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo {

int RTFFirstCharCompare(const TRTFRun& a, const TRTFRun& b) {
    return a.FirstChar < b.FirstChar ? -1 : (a.FirstChar > b.FirstChar ? 1 : 0);
}

TRTFRunArray::TRTFRunArray(std::vector<TRTFRun> runs) {
    // An empty vector leaves FRuns null, so SharesWith gives false even between two strings
    // without runs.
    if (!runs.empty()) FRuns = std::make_shared<const std::vector<TRTFRun>>(std::move(runs));
}

TRichString TRichString::CreateWithRuns(std::u16string text, std::span<const TRTFRun> runs) {
    return TRichString(std::move(text), TRTFRunArray(std::vector<TRTFRun>(runs.begin(), runs.end())));
}

TRichString TRichString::CreateSharingRuns(std::u16string text, const TRTFRunArray& runs) {
    return TRichString(std::move(text), runs);
}

TRichString TRichString::CreateFromRunList(std::u16string text, const std::vector<TRTFRun>& runs) {
    return CreateWithRuns(std::move(text), runs);
}

TRichString TRichString::CreateFromBiff(std::u16string text, std::span<const uint8_t> runBytes,
                                        IFontWorkbook* workbook) {
    return TRichString(std::move(text), TRTFRunArray(BiffBytesToRuns(workbook, runBytes)));
}

// The piece is not compared with the source; only its length counts here. With runs at 0, 5 and
// 12, start 3 and a piece of 6 characters, the result has runs at 0 (the one in force) and 2 (5 -
// 3), and the run at 12 is dropped because it lies beyond end = 9.
TRichString TRichString::CreateSubstring(std::u16string piece, const TRichString& source, int32_t start) {
    const int64_t end = int64_t(start) + int64_t(piece.size());
    std::vector<TRTFRun> runs;
    // The run in force at start, when it began before start, continues at the piece's first character.
    const TRTFRun* inForce = nullptr;
    for (const TRTFRun& r : source.RTFRuns)
        if (r.FirstChar <= start && (!inForce || r.FirstChar >= inForce->FirstChar)) inForce = &r;
    // A run that begins exactly at start is left to the loop below, which would otherwise add it a
    // second time at position 0.
    if (inForce && inForce->FirstChar < start) runs.push_back(TRTFRun{0, inForce->Font});
    for (const TRTFRun& r : source.RTFRuns)
        if (r.FirstChar >= start && r.FirstChar <= end) runs.push_back(TRTFRun{r.FirstChar - start, r.Font});
    return TRichString(std::move(piece), TRTFRunArray(std::move(runs)));
}

namespace {

// Upper-cased one code unit at a time with the culture's rules, so that positions in the folded
// text are positions in the text.
std::u16string UpperForSearch(std::u16string_view s) {
    std::u16string r(s);
    for (char16_t& c : r) c = CharToUpper(c);
    return r;
}

} // namespace

TRichString TRichString::Replace(std::u16string_view oldText, std::u16string_view newText, bool ignoreCase) const {
    if (Value.empty()) return CreateEmpty();
    if (oldText.empty()) return *this;
    std::u16string foldedText, foldedOld;
    std::u16string_view hay = Value, needle = oldText;
    if (ignoreCase) {
        foldedText = UpperForSearch(Value);
        foldedOld = UpperForSearch(oldText);
        hay = foldedText;
        needle = foldedOld;
    }
    std::vector<size_t> hits;
    // The search resumes after the whole match, so hits do not overlap and ascend: "aa" is found
    // once in "aaa". The ascending order is what the binary search over hits below depends on.
    for (size_t pos = hay.find(needle); pos != std::u16string_view::npos; pos = hay.find(needle, pos + needle.size()))
        hits.push_back(pos);
    // Without a match the copy shares this string's run array.
    if (hits.empty()) return *this;

    std::u16string text;
    text.reserve(Value.size() + hits.size() * newText.size());
    size_t prev = 0;
    for (size_t h : hits) {
        // The unchanged parts are copied from Value and not from the folded text, so the original
        // case survives a search that ignores case.
        text.append(Value, prev, h - prev);
        text.append(newText);
        prev = h + oldText.size();
    }
    text.append(Value, prev, std::u16string::npos);

    std::vector<TRTFRun> runs;
    const int64_t oldLen = int64_t(oldText.size()), change = int64_t(newText.size()) - oldLen;
    const int64_t length = int64_t(Value.size());
    for (const TRTFRun& r : RTFRuns) {
        const int64_t first = r.FirstChar;
        if (first < 0 || first > length) continue;
        // Occurrences that start before the run: the run moves by their length change, unless it
        // begins inside the last of them (a run at an occurrence's start stays with the text before).
        size_t before = std::lower_bound(hits.begin(), hits.end(), size_t(first)) - hits.begin();
        // A run that begins inside a replaced occurrence has no matching position in the new text
        // and is dropped.
        if (before > 0 && first < int64_t(hits[before - 1]) + oldLen) continue;
        // Replacing "bc" by "x" in "abcabc" gives hits 1 and 4 and a change of -1. A run at 3 has
        // one hit before it and moves to 2, the second "a" of "axax".
        int64_t moved = first + int64_t(before) * change;
        if (moved > std::numeric_limits<int32_t>::max()) continue;
        TRTFRun n{int32_t(moved), r.Font};
        // Runs can meet when newText is empty: removing "b" from "abc" puts the runs at 1 and 2
        // both at 1. The later one wins, as it is the font of the text that remains there.
        if (!runs.empty() && runs.back().FirstChar == n.FirstChar) runs.back() = n;
        else runs.push_back(n);
    }
    return TRichString(std::move(text), TRTFRunArray(std::move(runs)));
}

TRTFRun TRichString::GetRun(int32_t i) const {
    if (i < 0 || size_t(i) >= RTFRuns.size()) throw ERangeError();
    return RTFRuns[size_t(i)];
}

bool operator==(const TRichString& a, const TRichString& b) {
    if (a.Value != b.Value || a.RTFRuns.size() != b.RTFRuns.size()) return false;
    for (size_t i = a.RTFRuns.size(); i-- > 0;)
        if (!(a.RTFRuns[i] == b.RTFRuns[i])) return false;
    return true;
}

TRichString operator+(const TRichString& a, const TRichString& b) {
    if (a.Value.empty()) return b;
    if (b.Value.empty()) return a;
    std::u16string text;
    text.reserve(a.Value.size() + b.Value.size());
    text.append(a.Value).append(b.Value);
    // The positions of a's runs stay valid because its text comes first, so the array can be
    // shared instead of copied.
    if (b.RTFRuns.empty()) return TRichString(std::move(text), a.RTFRuns);
    std::vector<TRTFRun> runs = a.RTFRuns.ToVector();
    runs.reserve(runs.size() + b.RTFRuns.size());
    const int64_t shift = int64_t(a.Value.size());
    for (const TRTFRun& r : b.RTFRuns) {
        int64_t first = int64_t(r.FirstChar) + shift;
        runs.push_back(TRTFRun{int32_t(std::min<int64_t>(first, std::numeric_limits<int32_t>::max())), r.Font});
    }
    return TRichString(std::move(text), TRTFRunArray(std::move(runs)));
}

std::vector<uint8_t> RunsToBiffBytes(IFontWorkbook* workbook, std::span<const TRTFRun> runs) {
    std::vector<TRTFRun> sorted(runs.begin(), runs.end());
    // The sort has to be stable: the loop below keeps the last of several runs with equal
    // FirstChar, and that must be the last one in the caller's order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TRTFRun& a, const TRTFRun& b) { return RTFFirstCharCompare(a, b) < 0; });
    std::vector<uint8_t> bytes;
    bytes.reserve(sorted.size() * 4);
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i + 1 < sorted.size() && sorted[i + 1].FirstChar == sorted[i].FirstChar) continue;
        uint16_t first = uint16_t(sorted[i].FirstChar);
        // Fonts are added only for runs that are written, after the skip above, so a superseded
        // run adds no font to the workbook. Without a workbook the font number is 0.
        uint16_t font = workbook ? uint16_t(workbook->AddFont(sorted[i].Font)) : 0;
        // Both numbers are written low byte first: a first character of 258 becomes the bytes 2
        // and 1.
        bytes.insert(bytes.end(), {uint8_t(first), uint8_t(first >> 8), uint8_t(font), uint8_t(font >> 8)});
    }
    return bytes;
}

std::vector<TRTFRun> BiffBytesToRuns(IFontWorkbook* workbook, std::span<const uint8_t> bytes) {
    std::vector<TRTFRun> runs;
    runs.reserve(bytes.size() / 4);
    // One to three bytes left over at the end are ignored. The runs keep the order of the entries.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int32_t first = bytes[i] | bytes[i + 1] << 8;
        int32_t font = bytes[i + 2] | bytes[i + 3] << 8;
        runs.push_back(TRTFRun{first, workbook ? workbook->GetFont(font) : TTbuFont::Default()});
    }
    return runs;
}

std::vector<TRTFRun> CopyRunRange(std::span<const TRTFRun> runs, int32_t start, int32_t count) {
    // start is compared with the size before the subtraction, which is unsigned and would wrap
    // around otherwise. A start equal to the size is accepted with a count of 0.
    if (start < 0 || count < 0 || size_t(start) > runs.size() || runs.size() - size_t(start) < size_t(count))
        throw ERangeError();
    return std::vector<TRTFRun>(runs.begin() + start, runs.begin() + start + count);
}

} // namespace tabulo
