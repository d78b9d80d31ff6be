/*
 * Reads, writes and looks up the workbook's number formats. Records built from BIFF bytes or from
 * text go into the list at the slot equal to their format index. A lookup by index tries the
 * stored record first, then the constant tables or the culture's patterns. A lookup by text tries
 * FTexts for stored records, then a dictionary of built-ins that is made on first need, and
 * AddFormat creates a record only when both miss. Add keeps the slots, FTexts and
 * FFirstCustomIndex in step, and the stamp is renewed on changes so that callers can tell when a
 * cached text is out of date.
 */
#include "Source/XlsAdapter/Model/FormatRecords.h"

#include <array>
#include <atomic>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/NumberFormat/NumberFormat.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

// Counted in UTF-16 units, so a character stored as a surrogate pair uses two of the 255.
constexpr size_t MaxFormatLength = 255;

// Built-in formats 0..49 as Excel keeps them for en-US; 14 and 22 come from the culture and are
// empty here, and another culture puts its currency symbol in place of the quoted "$".
constexpr std::array<std::u16string_view, TFormatRecordList::BuiltInCount> BuiltInFormats = {
    u"", u"0", u"0.00", u"#,##0", u"#,##0.00",                                                             // 0..4
    u"\"$\"#,##0_);(\"$\"#,##0)", u"\"$\"#,##0_);[Red](\"$\"#,##0)",                                 // 5..6
    u"\"$\"#,##0.00_);(\"$\"#,##0.00)", u"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)", u"0%",                   // 7..9
    u"0.00%", u"0.00E+00", u"# ?/?", u"# ?\?/??", u"", u"d-mmm-yy", u"d-mmm", u"mmm-yy", u"h:mm AM/PM",    // 10..18
    u"h:mm:ss AM/PM", u"h:mm", u"h:mm:ss", u"", u"", u"", u"", u"", u"", u"",                           // 19..28
    u"", u"", u"", u"", u"", u"", u"", u"",                                                             // 29..36
    u"#,##0_);(#,##0)", u"#,##0_);[Red](#,##0)", u"#,##0.00_);(#,##0.00)", u"#,##0.00_);[Red](#,##0.00)", // 37..40
    u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",                                                       // 41
    u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)",                                         // 42
    u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)",                                               // 43
    u"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)",                                 // 44
    u"mm:ss", u"[h]:mm:ss", u"mm:ss.0", u"##0.0E+0", u"@",                                              // 45..49
};
// A std::array accepts too few initializers and leaves its last entries empty, so a literal lost
// from the table would still compile. Checking one entry in the middle and the last one catches
// such a shift.
static_assert(BuiltInFormats[37] == u"#,##0_);(#,##0)" && BuiltInFormats[49] == u"@");

// The built-in formats that name the currency.
constexpr bool IsCurrencyBuiltIn(int32_t index) { return (index >= 5 && index <= 8) || index == 42 || index == 44; }

const std::u16string& CultureCurrency() { return TTabuloFormatSettings::Current().Settings().CurrencyString; }

// A currency built-in with the culture's symbol for the quoted "$".
void LocalizeCurrency(std::u16string_view enUs, std::u16string_view symbol, std::u16string& out) {
    // Clearing keeps the buffer, so a caller that passes the same string again seldom allocates.
    // Neither input view may point into out, since its contents are gone from here on.
    out.clear();
    constexpr std::u16string_view Dollar = u"\"$\"";
    for (size_t i = 0; i < enUs.size();) {
        // Near the end substr gives fewer than three characters, which compare unequal, so the
        // tail is copied one character at a time without reading past it.
        if (enUs.substr(i, Dollar.size()) != Dollar) {
            out.push_back(enUs[i++]);
            continue;
        }
        i += Dollar.size();
        // A quote inside the symbol would end the quoted literal early, so such a symbol is
        // written with a backslash before each character instead. The symbol € becomes "€", while
        // k"r becomes \k\"\r.
        if (symbol.find(u'"') == std::u16string_view::npos) {
            out.push_back(u'"');
            out.append(symbol);
            out.push_back(u'"');
        } else {
            for (const char16_t c : symbol) {
                out.push_back(u'\\');
                out.push_back(c);
            }
        }
    }
}

// Formats of conditional-format records; 19 and 27 come from the culture.
constexpr std::array<std::u16string_view, 32> CfBuiltInFormats = {
    u"",
    u"0",
    u"0.00",
    u"#,##0",
    u"#,##0.00",
    u"#,##0_);\\(#,##0\\)",
    u"#,##0_);[Red]\\(#,##0\\)",
    u"#,##0.00_);\\(#,##0.00\\)",
    u"#,##0.00_);[Red]\\(#,##0.00\\)",
    u"$#,##0_);\\($#,##0\\)",
    u"$#,##0_);[Red]\\($#,##0\\)",
    u"$#,##0.00_);\\($#,##0.00\\)",
    u"$#,##0.00_);[Red]\\($#,##0.00\\)",
    u"0%",
    u"0.00%",
    u"0.00E+00",
    u"##0.0E+0",
    u"# ?/?",
    u"# ?\?/??",
    u"",
    u"d-mmm-yy",
    u"d-mmm",
    u"mmm-yy",
    u"h:mm AM/PM",
    u"h:mm:ss AM/PM",
    u"h:mm",
    u"h:mm:ss",
    u"",
    u"mm:ss",
    u"mm:ss.0",
    u"@",
    u"[h]:mm:ss",
};

// One past the highest index in the table below, not the number of its entries.
constexpr int32_t PxlBuiltInCount = 158;

struct TPxlFormat {
    int32_t Index;
    std::u16string_view Text;
};

// The indexes have gaps (42..49, 55..57 and 72..154), so an entry is found by its Index field and
// not by its position in the array.
constexpr TPxlFormat PxlFormats[] = {
    {1, u"0.00"},
    {2, u"0.00_);(0.00)"},
    {3, u"#,##0.00"},
    {4, u"#,##0.00_);(#,##0.00)"},
    {5, u"#,##0"},
    {6, u"#,##0_);(#,##0)"},
    {7, u"0"},
    {8, u"0);(0)"},
    {9, u"$#,##0.00"},
    {10, u"$#,##0.00_);($#,##0.00)"},
    {11, u"$#,##0"},
    {12, u"$#,##0_);($#,##0)"},
    {13, u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)"},
    {14, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {15, u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
    {16, u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {17, u"m/d"},
    {18, u"m/d/yy"},
    {19, u"mm/dd/yy"},
    {20, u"d-mmm"},
    {21, u"d-mmm-yy"},
    {22, u"dd-mmm-yy"},
    {23, u"mmm-yy"},
    {24, u"mmmm-yy"},
    {25, u"mmmm d\\, yyyy"},
    {26, u"m/d/yy h:mm AM/PM"},
    {27, u"m/d/yy h:mm"},
    {28, u"h:mm AM/PM"},
    {29, u"h:mm"},
    {30, u"h:mm:ss AM/PM"},
    {31, u"h:mm:ss"},
    {32, u"0.00%"},
    {33, u"0%"},
    {34, u"?/?"},
    {35, u"# ?\?/??"},
    {36, u"# ??\?/???"},
    {37, u"0.00E+00"},
    {38, u"0.E+00"},
    {39, u"@"},
    {40, u"mm:ss.0"},
    {41, u"[hh]:mm:ss"},
    {50, u"yyyy/m/d"},
    {51, u"yyyy/m/d h:mm AM/PM"},
    {52, u"yy-mm-dd"},
    {53, u"d\\.m"},
    {54, u"d\\.m\\.yy"},
    {58, u"d\\. mmm"},
    {59, u"d\\. mmm yy"},
    {60, u"mmmm yy"},
    {61, u"d\\. mmmm yyyy"},
    {62, u"d\\.m\\.yy h:mm AM/PM"},
    {63, u"d\\.m\\.yy h:mm"},
    {64, u"dd mm yy"},
    {65, u"d/m"},
    {66, u"d/m/yy"},
    {67, u"dd/mm/yy"},
    {68, u"d mmmm yyyy"},
    {69, u"d/m/yy h:mm AM/PM"},
    {70, u"d/m/yy h:mm"},
    {71, u"d \\d\\e mmmm \\d\\e yyyy"},
    {155, u"mmmm"},
    {156, u"m/d/yyyy"},
    {157, u"m/d/yyyy h:mm AM/PM"},
};

void CheckTextLength(const std::u16string& text) {
    if (text.size() > MaxFormatLength) XlsMessages::RaiseError(TXlsErr::FormatStringTooLong, {text});
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TFormatRecord

TRecordPtr<TFormatRecord> TFormatRecord::CreateFromBiff(std::span<const uint8_t> data) {
    if (data.size() < 2) throw ERangeError();
    // Low byte first: the bytes A4 00 give 164.
    const int32_t index = data[0] | data[1] << 8;
    std::u16string text;
    int64_t size = 0;
    // A body of just the index word is accepted and leaves the text empty. Otherwise the string
    // starts at offset 2, right after that word.
    if (data.size() > 2) ReadBiffString(true, data, 2, std::nullopt, text, size);
    return TRecordPtr<TFormatRecord>(new TFormatRecord(index, std::move(text)));
}

// Tolerance covers the length only: a negative index raises in either mode. A tolerated text is
// kept whole, not cut to 255 characters.
TRecordPtr<TFormatRecord> TFormatRecord::CreateFromText(std::u16string text, std::u16string_view location,
                                                        bool tolerant, int32_t index) {
    if (text.size() > MaxFormatLength) {
        if (!tolerant) XlsMessages::RaiseError(TXlsErr::FormatStringTooLong, {text});
        // The report uses text, so it has to come before the move into the record at the end.
        TabuloTrace::Report([&] {
            return std::make_unique<TRecoveryInvalidFormat>(
                XlsMessages::FormatMessage(TXlsErr::FileHasInvalidFormat, {}, -1), std::u16string(location),
                text);
        });
    }
    if (index < 0) XlsMessages::RaiseError(TXlsErr::TooManyNumberFormats);
    return TRecordPtr<TFormatRecord>(new TFormatRecord(index, std::move(text)));
}

// Hashes the same two fields that Equals compares, so equal records have equal hashes.
int32_t TFormatRecord::GetHashCode() const { return HashCoder::GetHash(FormatText, FormatIndex); }

TRecordPtr<TBaseRecord> TFormatRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TFormatRecord(FormatIndex, FormatText));
}

int32_t TFormatRecord::TotalSizeNoHeaders() const {
    // A text too long for the u16 count is refused when saved; its size is still that of the
    // text it holds.
    const int64_t chars = int64_t(FormatText.size()) * (HasWideChars(FormatText) ? 2 : 1);
    // The fixed 5 bytes are the index word, the string's count word and its flags byte. "0.00"
    // takes 5 + 4 = 9 bytes, and one wide character makes every character take two, so "0.00 €"
    // takes 5 + 12 = 17. The product is formed in 64 bits so that doubling cannot overflow before
    // the checked addition.
    return AddSizeChecked(2 + 3, chars);
}

void TFormatRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    // This check and the size check below both come before the first write, so a refused record
    // leaves no partial output in the stream.
    if (FormatIndex < 0 || FormatIndex > MaxSavedIndex)
        XlsMessages::RaiseError(TXlsErr::TooManyNumberFormats);
    const TExcelString text = TExcelString::FromText(2, FormatText, false);
    std::vector<uint8_t> body(2 + size_t(text.TotalSize()), 0);
    // The index goes out low byte first: 382 is written as 7E 01.
    body[0] = uint8_t(FormatIndex);
    body[1] = uint8_t(FormatIndex >> 8);
    text.CopyToBytes(body, 2);
    // The header holds the size in 16 bits, and the cast below would silently drop the higher
    // ones.
    if (body.size() > 0xFFFF) XlsMessages::RaiseError(TXlsErr::InvalidString);
    writer.WriteHeader(RecordId, uint16_t(body.size()));
    writer.WriteBytes(body);
}

// The index is checked but not written. PxlFormatIndex accordingly numbers custom formats by their
// place among the stored records.
void TFormatRecord::SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const {
    if (FormatIndex < 0 || FormatIndex > MaxSavedIndex)
        XlsMessages::RaiseError(TXlsErr::TooManyNumberFormats);
    stream.WriteByte(uint8_t(PxlRecordId));
    stream.WriteString(FormatText);
}

// ---------------------------------------------------------------------------------------------
// TFormatRecordList

namespace {

// Stamps of every format list of the process, so that no two lists (nor two states of one list)
// share one. Zero is never taken.
uint64_t NextStamp() {
    static std::atomic<uint64_t> last{0};
    // fetch_add returns the value before the addition, so the first stamp is 1. Relaxed order is
    // enough because only the uniqueness of the number matters, not its order against other
    // memory.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

TFormatRecordList::TFormatRecordList() : FStamp(NextStamp()) {}
TFormatRecordList::~TFormatRecordList() = default;

void TFormatRecordList::OnAdd(TFormatRecord*, int32_t) { FStamp = NextStamp(); }
void TFormatRecordList::OnDelete(TFormatRecord*, int32_t) { FStamp = NextStamp(); }

// GetRecord finds a record by its slot, so reordering can change the text found at an index and
// needs a new stamp.
void TFormatRecordList::Sort() {
    TBaseRecordList::Sort();
    FStamp = NextStamp();
}

bool TFormatRecordList::FollowsCulture(int32_t index) const {
    // A record stored at one of these indexes overrides the culture and makes this false. The
    // currency formats count even while the symbol is "$", since the culture may change later.
    return (index == 14 || index == 22 || IsCurrencyBuiltIn(index)) && GetRecord(index) == nullptr;
}

std::u16string TFormatRecordList::GetBuiltInFormat(int32_t index) {
    if (index < 0 || index >= BuiltInCount) return {};
    if (index == 14) return CultureShortDatePattern();
    if (index == 22) return CultureDateTimePattern();
    // With "$" in force the table text is already right and needs no rebuilding. With € index 5
    // becomes "€"#,##0_);("€"#,##0).
    if (IsCurrencyBuiltIn(index) && CultureCurrency() != u"$") {
        std::u16string text;
        LocalizeCurrency(BuiltInFormats[size_t(index)], CultureCurrency(), text);
        return text;
    }
    return std::u16string(BuiltInFormats[size_t(index)]);
}

// Only the two date entries follow the culture here; the "$" in entries 9..12 stays as written in
// the table.
std::u16string TFormatRecordList::GetCfBuiltInFormat(int32_t index) {
    if (index < 0 || index >= int32_t(CfBuiltInFormats.size())) return {};
    if (index == 19) return CultureShortDatePattern();
    if (index == 27) return CultureDateTimePattern();
    return std::u16string(CfBuiltInFormats[size_t(index)]);
}

// The view points to constant text, so it stays valid whatever happens to the list. An index that
// falls in a gap of the table gives an empty view.
std::u16string_view TFormatRecordList::GetPxlBuiltInFormat(int32_t index) {
    if (index < 0 || index >= PxlBuiltInCount) return {};
    for (const TPxlFormat& f : PxlFormats)
        if (f.Index == index) return f.Text;
    return {};
}

std::u16string TFormatRecordList::GetFormat(int32_t index) const {
    if (const TFormatRecord* r = GetRecord(index)) return r->FormatText;
    return GetBuiltInFormat(index);
}

std::u16string_view TFormatRecordList::GetFormatView(int32_t index, std::u16string& scratch) const {
    // This view points into the record itself, so it ends when the record is replaced or removed.
    if (const TFormatRecord* r = GetRecord(index)) return r->FormatText;
    // Copied into scratch, which keeps its buffer: showing a cell allocates nothing here.
    if (index == 14) {
        scratch.assign(CultureShortDatePatternView());
        return scratch;
    }
    if (index == 22) {
        scratch.assign(CultureDateTimePatternView());
        return scratch;
    }
    if (index < 0 || index >= BuiltInCount) return {};
    if (IsCurrencyBuiltIn(index) && CultureCurrency() != u"$") {
        LocalizeCurrency(BuiltInFormats[size_t(index)], CultureCurrency(), scratch);
        return scratch;
    }
    return BuiltInFormats[size_t(index)];
}

std::u16string TFormatRecordList::GetPxlFormat(int32_t index) const {
    if (const TFormatRecord* r = GetRecord(index)) return r->FormatText;
    return std::u16string(GetPxlBuiltInFormat(index));
}

// Keeps the rule that slot number and format index are equal by padding with null slots: adding
// index 164 to an empty list leaves 165 slots. A null record is ignored.
void TFormatRecordList::Add(TRecordPtr<TFormatRecord> record) {
    if (!record) return;
    const int32_t index = record->FormatIndex;
    if (index < 0) XlsMessages::RaiseError(TXlsErr::TooManyNumberFormats);
    // Has to run before the padding below, because an empty list is how the first record is
    // recognised.
    FFirstCustomIndex = Count() == 0 ? index : std::min(FFirstCustomIndex, index);
    while (Count() <= index) TBaseRecordList::Add(nullptr);
    if (const TFormatRecord* old = GetItem(index)) {
        const int32_t* mapped = FTexts.Find(old->FormatText);
        // The same text may be stored at several indexes, and FTexts holds the one added last.
        // With "0.0" at 164 and then at 170 the entry says 170, so replacing 164 must leave it
        // alone.
        if (mapped != nullptr && *mapped == index) FTexts.Remove(old->FormatText);
    }
    // Comes after the removal, which would otherwise delete the new entry when the old and new
    // texts are the same, and before the move below, which empties the record pointer.
    FTexts.AddOrSetValue(record->FormatText, index);
    // Deleting and inserting at the same slot leaves the later records at their own indexes.
    Delete(index);
    Insert(index, std::move(record));
}

void TFormatRecordList::CopyFrom(const TBaseRecordList* source, TSheetInfo* sheetInfo) {
    if (source == nullptr) return;
    // Add changes the list, which must not happen while the loop below walks that same list.
    if (source == this) XlsMessages::RaiseError(TXlsErr::InternalError);
    for (const auto& r : *source)
        if (r) Add(CopyRecord(r.get(), sheetInfo));
}

void TFormatRecordList::BuildBuiltInIndex() {
    // These three copies are what AddFormat compares with the culture in force to decide whether
    // the dictionary must be rebuilt.
    FBuiltInShortDate = CultureShortDatePattern();
    FBuiltInDateTime = CultureDateTimePattern();
    FBuiltInCurrency = CultureCurrency();
    FBuiltIns = std::make_unique<TTextIndex>(BuiltInCount);
    // From the last to the first, so that a text shared by several entries gives the lowest.
    for (int32_t i = BuiltInCount - 1; i >= 0; --i) FBuiltIns->AddOrSetValue(GetBuiltInFormat(i), i);
}

int32_t TFormatRecordList::AddFormat(std::u16string_view text) {
    const std::u16string key(text);
    // Stored texts are tried first, so a text found there gives its stored index even when a
    // built-in format has the same text.
    if (const int32_t* stored = FTexts.Find(key)) return *stored;
    // The culture may have changed since the index was built: 14, 22 and the currency formats
    // must follow it.
    if (!FBuiltIns || FBuiltInShortDate != CultureShortDatePattern() || FBuiltInDateTime != CultureDateTimePattern() ||
        FBuiltInCurrency != CultureCurrency())
        BuildBuiltInIndex();
    if (const int32_t* builtIn = FBuiltIns->Find(key)) return *builtIn;
    // Checked only after both lookups, so an overlong text already kept by a tolerant load is
    // still found.
    CheckTextLength(key);
    // An empty list gives 164, which leaves 165 slots, so the next new format gets 165. Existing
    // slots are not reused, even empty ones above 164.
    const int32_t index = std::max(FirstUserFormat, Count());
    Add(TFormatRecord::CreateFromText(key, u"", false, index));
    return index;
}

int32_t TFormatRecordList::PxlFormatIndex(std::u16string_view text) const {
    // The Pocket Excel table wins over a stored record with the same text.
    for (const TPxlFormat& f : PxlFormats)
        if (f.Text == text) return f.Index;
    const int32_t* stored = FTexts.Find(std::u16string(text));
    if (stored == nullptr || FFirstCustomIndex < 0) return 0;
    int32_t n = 0;
    // Null slots are not counted, so the result depends on the order of the records and not on
    // their indexes. With records at 164, 165 and 170, the text at 170 has two before it and gives
    // 235, and the one at 164 gives 233.
    for (int32_t i = FFirstCustomIndex; i < *stored && i < Count(); ++i)
        if (GetItem(i) != nullptr) ++n;
    return 233 + n;
}

} // namespace tabulo
