/*
 * Holds the named cell styles of an XLS workbook: it maps built-in style numbers to names,
 * categories and default formats, reads and writes the style records, and keeps the list that
 * finds a style by name. Loading runs in two steps: CreateFromBiff makes a style from the basic
 * record, then ApplyStyleEx adds what the extended record knows, so the style must already be in
 * the list. SaveBiff8 reverses this and writes one or both records, with sizes that must agree
 * with TotalSize. The list keeps two shortcuts to its records, FByName and FStyleOfXF0, which have
 * to change together with it.
 */
#include "Source/XlsAdapter/Model/CellStyles.h"

#include <array>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Strings.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/XFList.h"

namespace tabulo {

namespace {

// Indexed by built-in style number, so the order is fixed. Entries 1 and 2 are only prefixes: the
// outline level is appended to them.
constexpr std::array<std::u16string_view, BuiltInStyleCount> BuiltInNames = {
    u"Normal", u"RowLevel_", u"ColLevel_", u"Comma", u"Currency", u"Percent", u"Comma [0]", u"Currency [0]",
    u"Hyperlink", u"Followed Hyperlink", u"Note", u"Warning Text", u"Emphasis 1 (obsolete)",
    u"Emphasis 2 (obsolete)", u"Emphasis 3 (obsolete)", u"Title", u"Heading 1", u"Heading 2", u"Heading 3",
    u"Heading 4", u"Input", u"Output", u"Calculation", u"Check Cell", u"Linked Cell", u"Total", u"Good", u"Bad",
    u"Neutral",
    u"Accent1", u"20% - Accent1", u"40% - Accent1", u"60% - Accent1",
    u"Accent2", u"20% - Accent2", u"40% - Accent2", u"60% - Accent2",
    u"Accent3", u"20% - Accent3", u"40% - Accent3", u"60% - Accent3",
    u"Accent4", u"20% - Accent4", u"40% - Accent4", u"60% - Accent4",
    u"Accent5", u"20% - Accent5", u"40% - Accent5", u"60% - Accent5",
    u"Accent6", u"20% - Accent6", u"40% - Accent6", u"60% - Accent6",
    u"Explanatory Text"};

constexpr int32_t MaxStyleNameLength = 255;

// Space, the control characters 9 to 13 (tab to carriage return) and the no-break space.
bool IsBlank(char16_t c) { return c == u' ' || (c >= 9 && c <= 13) || c == 0xA0; }

// Not an ASCII set: U+00A0 counts as blank in a style name.
std::u16string_view Trim(std::u16string_view s) { return TrimWhere(s, IsBlank); }

bool SameAscii(std::u16string_view a, std::u16string_view b) { return StringEquals(a, b, 1); }

// Digits and the minus sign are ASCII, so widening char by char gives correct UTF-16.
std::u16string Decimal(int32_t n) {
    std::u16string s;
    const std::string d = std::to_string(n);
    s.assign(d.begin(), d.end());
    return s;
}

} // namespace

// Levels count from 0 but names from 1: number 1 with level 0 is "RowLevel_1". A number outside
// the table still gets a distinct name, such as "INTERNAL__60", which BuiltInStyleIdFromName does
// not turn back into a number.
std::u16string BuiltInStyleName(int32_t number, int32_t level) {
    if (number == 1 || number == 2) return std::u16string(BuiltInNames[size_t(number)]) + Decimal(level + 1);
    if (number >= 0 && number < BuiltInStyleCount) return std::u16string(BuiltInNames[size_t(number)]);
    return u"INTERNAL__" + Decimal(number);
}

// Returns the built-in number for a name, or -1 for a user name. An empty or all-blank name counts
// as Normal (0), so a caller that wants to treat blank names differently must test for them first,
// as SetStyle does. The level is set only for the outline styles and is -1 otherwise.
int32_t BuiltInStyleIdFromName(std::u16string_view name, int32_t& level) {
    level = -1;
    const std::u16string_view n = Trim(name);
    if (n.empty() || SameAscii(n, BuiltInNames[0])) return 0;
    // Starts at 3 because entries 1 and 2 are incomplete without their level digit.
    for (int32_t i = 3; i < BuiltInStyleCount; ++i)
        if (SameAscii(n, BuiltInNames[size_t(i)])) return i;
    for (int32_t i = 1; i <= 2; ++i) {
        const std::u16string_view prefix = BuiltInNames[size_t(i)];
        // Exactly one digit from 1 to 9 must follow the prefix: "RowLevel_3" gives number 1 and
        // level 2, while "RowLevel_" and "RowLevel_10" are user names.
        if (n.size() == prefix.size() + 1 && SameAscii(n.substr(0, prefix.size()), prefix)) {
            const char16_t d = n.back();
            if (d >= u'1' && d <= u'9') {
                level = d - u'1';
                return i;
            }
        }
    }
    return -1;
}

// The tests depend on their order: each later range relies on earlier lines having taken numbers
// out of it. For example, 53 returns 2 before "number >= 29" could give it 4, and 8 to 11 are gone
// before "number <= 14". What is left for 3 is 15 to 19 and 25; numbers outside the table give 0.
int32_t BuiltInStyleCategory(int32_t number) {
    if (number < 0 || number >= BuiltInStyleCount) return 0;
    if (number == 0 || (number >= 26 && number <= 28)) return 1;
    if (number <= 2 || (number >= 8 && number <= 11) || (number >= 20 && number <= 24) || number == 53) return 2;
    if (number <= 7) return 5;
    if (number <= 14 || number >= 29) return 4;
    return 3;
}

// Starts from the default format and changes only what sets the style apart, so a number without a
// rule below keeps the default. A negative number, meaning no built-in style, gives an empty
// format instead. The level has no influence.
TTbuFormat BuiltInStyleFormat(int32_t number, int32_t level) {
    (void)level;
    if (number < 0) return TTbuFormat::InitEmpty();
    TTbuFormat f = TTbuFormat::CreateDefault();
    f.IsStyle = true;
    auto rgb = [](uint8_t r, uint8_t g, uint8_t b) { return TExcelColor::FromRGB(r, g, b); };
    auto solid = [&](const TExcelColor& c) {
        f.FillPattern.Pattern = fpSolid;
        f.FillPattern.FgColor = c;
    };
    // Puts the same border on all four sides; the diagonals are not touched.
    auto all = [&](int32_t style, const TExcelColor& c) {
        f.Borders.Left = f.Borders.Right = f.Borders.Top = f.Borders.Bottom = TTbuOneBorder::Create(style, c);
    };
    switch (number) {
    case 3: f.Format = u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"; break;
    case 4: f.Format = u"_(\"$\"\\ * #,##0.00_);_(\"$\"\\ * \\(#,##0.00\\);_(\"$\"\\ * \"-\"??_);_(@_)"; break;
    case 6: f.Format = u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"; break;
    case 7: f.Format = u"_(\"$\"\\ * #,##0_);_(\"$\"\\ * \\(#,##0\\);_(\"$\"\\ * \"-\"_);_(@_)"; break;
    case 8:
    case 9:
        f.Font.Color = TExcelColor::FromTheme(number == 8 ? 10 : 11);
        f.Font.Underline = fuSingle;
        f.VAlignment = vaTop;
        f.Locked = false;
        break;
    case 10:
        all(bsThin, rgb(178, 178, 178));
        solid(rgb(255, 255, 204));
        break;
    case 11: f.Font.Color = rgb(255, 0, 0); break;
    case 15:
        f.Font.Name = u"Cambria";
        f.Font.Size20 = 360;
        f.Font.Color = TExcelColor::FromTheme(259);
        f.Font.Style = fsBold;
        f.Font.Scheme = fschMajor;
        break;
    // The four headings share colour and bold type. 16 and 17 also get their own size and a thick
    // bottom border, 18 only a medium border, and 19 nothing more.
    case 16:
    case 17:
    case 18:
    case 19:
        f.Font.Color = TExcelColor::FromTheme(259);
        f.Font.Style = fsBold;
        if (number == 16) {
            f.Font.Size20 = 300;
            f.Borders.Bottom = TTbuOneBorder::Create(bsThick, TExcelColor::FromTheme(4));
        } else if (number == 17) {
            f.Font.Size20 = 260;
            f.Borders.Bottom = TTbuOneBorder::Create(bsThick, TExcelColor::FromTheme(4, 0.499984740745262));
        } else if (number == 18) {
            f.Borders.Bottom = TTbuOneBorder::Create(bsMedium, TExcelColor::FromTheme(4, 0.399975585192419));
        }
        break;
    case 20:
        f.Font.Color = rgb(63, 63, 118);
        all(bsThin, rgb(127, 127, 127));
        solid(rgb(255, 204, 153));
        break;
    case 21:
        f.Font.Color = rgb(63, 63, 63);
        f.Font.Style = fsBold;
        all(bsThin, rgb(63, 63, 63));
        solid(rgb(242, 242, 242));
        break;
    case 22:
        f.Font.Color = rgb(250, 125, 0);
        f.Font.Style = fsBold;
        all(bsThin, rgb(127, 127, 127));
        solid(rgb(242, 242, 242));
        break;
    case 23:
        f.Font.Color = TExcelColor::FromTheme(256);
        f.Font.Style = fsBold;
        all(bsDouble, rgb(63, 63, 63));
        solid(rgb(165, 165, 165));
        break;
    case 24:
        f.Font.Color = rgb(250, 125, 0);
        f.Borders.Bottom = TTbuOneBorder::Create(bsDouble, rgb(255, 128, 1));
        break;
    case 25:
        f.Font.Style = fsBold;
        f.Borders.Top = TTbuOneBorder::Create(bsThin, TExcelColor::FromTheme(4));
        f.Borders.Bottom = TTbuOneBorder::Create(bsDouble, TExcelColor::FromTheme(4));
        break;
    case 26:
        f.Font.Color = rgb(0, 97, 0);
        solid(rgb(198, 239, 206));
        break;
    case 27:
        f.Font.Color = rgb(156, 0, 6);
        solid(rgb(255, 199, 206));
        break;
    case 28:
        f.Font.Color = rgb(156, 101, 0);
        solid(rgb(255, 235, 156));
        break;
    case 53:
        f.Font.Color = rgb(127, 127, 127);
        f.Font.Style = fsItalic;
        break;
    default:
        // Six accents of four styles each: the plain fill, then the 20%, 40% and 60% variants.
        // Number 39 gives k = 2 and kind = 2, so theme colour 6 with tint 0.5999..., which is "40%
        // - Accent3". The font colour changes only on the two strongest fills, the plain one and
        // the 60% one.
        if (number >= 29 && number <= 52) {
            const int32_t k = (number - 29) / 4;
            const int32_t kind = (number - 29) % 4;
            static constexpr double Tints[4] = {0, 0.799981688894314, 0.599993896298105, 0.399975585192419};
            if (kind == 0 || kind == 3) f.Font.Color = TExcelColor::FromTheme(256);
            solid(TExcelColor::FromTheme(4 + k, Tints[kind]));
        }
        break;
    }
    return f;
}

// Length is counted in UTF-16 units, so a character outside the BMP counts as two. A name made
// only of spaces passes.
void ValidateStyleName(std::u16string_view name) {
    if (name.empty()) TbuMessages::RaiseError(TTbuErr::EmptyName);
    if (name.size() > size_t(MaxStyleNameLength))
        TbuMessages::RaiseError(TTbuErr::NameTooLong, {MaxStyleNameLength});
}

// The same limits as ValidateStyleName, but a bad name becomes an empty string instead of an
// error.
std::u16string ValidStyleNameOrEmpty(std::u16string_view name) {
    if (name.empty() || name.size() > size_t(MaxStyleNameLength)) return {};
    return std::u16string(name);
}

// ---------------------------------------------------------------------------------------------

uint8_t TStyleExRecord::Byte(size_t offset) const {
    if (offset >= Data.size()) throw ERangeError();
    return Data[offset];
}

// The character count is at offset 16 and the UTF-16 text begins at 18, so 5 characters end at 28.
// Throws when the text would run past the data; ending exactly at the last byte is allowed and
// leaves no properties.
size_t TStyleExRecord::NameEnd() const {
    const size_t count = BitOps::GetWord(Data, 16);
    const size_t end = 18 + 2 * count;
    if (end > Data.size()) throw ERangeError();
    return end;
}

// NameEnd has checked the whole range, so the loop reads without a test of its own.
std::u16string TStyleExRecord::Name() const {
    const size_t end = NameEnd();
    std::u16string s;
    s.reserve((end - 18) / 2);
    for (size_t p = 18; p < end; p += 2) s.push_back(char16_t(LoadUInt16LE(Data.data() + p)));
    return s;
}

// Everything behind the name, returned as raw bytes without being interpreted.
std::vector<uint8_t> TStyleExRecord::XfProps() const {
    const size_t end = NameEnd();
    return std::vector<uint8_t>(Data.begin() + long(end), Data.end());
}

// ---------------------------------------------------------------------------------------------

TRecordPtr<TStyleRecord> TStyleRecord::CreateFromBiff(std::span<const uint8_t> data, std::optional<int32_t> codePage,
                                                      const TBiff8XFMap* xfMap) {
    // The first word holds the XF in its low 12 bits and the built-in flag in its top bit: 0x8012
    // is a built-in style with XF 18.
    if (data.size() < 2) throw ERangeError();
    const uint16_t w = LoadUInt16LE(data.data());
    TRecordPtr<TStyleRecord> r(new TStyleRecord());
    const int32_t fileXF = w & 0xFFF;
    // With a map, the index in the file is translated to the one in the loaded XF list; without
    // one it is kept as read.
    r->StyleXF = xfMap ? xfMap->GetStyleXFIndex(fileXF) : fileXF;
    if (w & 0x8000) {
        if (data.size() < 4) throw ERangeError();
        r->BuiltInId = data[2];
        // 255 in the file means "no level" and is held as -1; SaveBiff8 turns it back.
        r->Level = data[3] == 255 ? -1 : data[3];
        // The short form carries no text, so name and category are derived from the number.
        r->Name = BuiltInStyleName(r->BuiltInId, r->Level);
        r->Category = BuiltInStyleCategory(r->BuiltInId);
    } else {
        // A code page marks a BIFF5 string of 8-bit text; without one the name is a BIFF8 string.
        // Both start right after the XF word.
        if (codePage) {
            r->Name = ReadBiff5String(false, data, 2, codePage);
        } else {
            int64_t size = 0;
            ReadBiffString(true, data, 2, std::nullopt, r->Name, size);
        }
    }
    return r;
}

// The number is taken as given and not checked against the table.
TRecordPtr<TStyleRecord> TStyleRecord::CreateBuiltIn(int32_t number, int32_t styleXF, int32_t level) {
    TRecordPtr<TStyleRecord> r(new TStyleRecord());
    r->Name = BuiltInStyleName(number, level);
    r->Category = BuiltInStyleCategory(number);
    r->StyleXF = styleXF;
    r->BuiltInId = number;
    r->Level = level;
    return r;
}

// The name is not validated here; SetStyle does that before it calls this.
TRecordPtr<TStyleRecord> TStyleRecord::CreateUser(std::u16string name, int32_t styleXF, bool hidden) {
    TRecordPtr<TStyleRecord> r(new TStyleRecord());
    r->Name = std::move(name);
    r->StyleXF = styleXF;
    r->Hidden = hidden;
    return r;
}

// A number of 0 or more makes a built-in style: its name comes from the table and the name passed
// in is ignored, which is why only user names are validated. For a user style the category is 0,
// and number and level are stored as -1 whatever was passed.
TRecordPtr<TStyleRecord> TStyleRecord::CreateFromValues(std::u16string name, int32_t styleXF, int32_t number,
                                                        bool custom, bool hidden, int32_t level) {
    if (number < 0) ValidateStyleName(name);
    TRecordPtr<TStyleRecord> r(new TStyleRecord());
    r->Name = number >= 0 ? BuiltInStyleName(number, level) : std::move(name);
    r->Category = BuiltInStyleCategory(number);
    r->StyleXF = styleXF;
    r->BuiltInId = number >= 0 ? number : -1;
    r->Level = number >= 0 ? level : -1;
    r->Custom = custom;
    r->Hidden = hidden;
    return r;
}

// Styles are ordered by name alone; XF and built-in number play no part. A record of another type
// gives -1.
int32_t TStyleRecord::CompareTo(const TBaseRecord& other) const {
    const auto* o = dynamic_cast<const TStyleRecord*>(&other);
    if (o == nullptr) return -1;
    return StringCompare(Name, o->Name, 1);
}

// NotSaved is copied too, so the clone of a style that is kept out of the file stays out of it.
TRecordPtr<TBaseRecord> TStyleRecord::ShallowClone() const {
    TRecordPtr<TStyleRecord> r(new TStyleRecord());
    r->Name = Name;
    r->Category = Category;
    r->StyleXF = StyleXF;
    r->BuiltInId = BuiltInId;
    r->Level = Level;
    r->Hidden = Hidden;
    r->Custom = Custom;
    r->XfProps = XfProps;
    r->NotSaved = NotSaved;
    return r;
}

// A style can't be written without its XF index in the file, which this signature does not carry;
// SaveBiff8 takes it as an argument.
void TStyleRecord::SaveToStream(IDataStream&, const TSaveData&, int32_t) const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

// Built-in styles 0 to 9 take 4 bytes: XF word, number and level. Higher built-in numbers are
// stored by name like user styles, and only the extended record keeps their number.
int32_t TStyleRecord::StyleDataSize() const {
    if (BuiltInId >= 0 && BuiltInId <= 9) return 4;
    return 2 + TExcelString::FromText(2, Name, false).TotalSize();
}

// The fixed 18 bytes are 12 of repeated header, 4 single-byte fields and the 2-byte name length. A
// style without properties still has 4 zero bytes at the end, so "Total" takes 18 + 10 + 4 = 32.
int32_t TStyleRecord::StyleExDataSize() const {
    return 18 + 2 * int32_t(Name.size()) + (XfProps.empty() ? 4 : int32_t(XfProps.size()));
}

// Must match what SaveBiff8 writes, including the 4-byte header of each record and the 0 for a
// style that is not saved.
int32_t TStyleRecord::TotalSize() const {
    if (NotSaved) return 0;
    int32_t size = 4 + StyleDataSize();
    if (NeedsStyleEx()) size += 4 + StyleExDataSize();
    return size;
}

void TStyleRecord::SaveBiff8(IDataStream& writer, int32_t fileXF) const {
    if (NotSaved) return;
    // The limit keeps the index within the 12 bits that CreateFromBiff reads back, clear of the
    // built-in flag.
    if (fileXF < 0 || fileXF > 4000) XlsMessages::RaiseError(TXlsErr::TooManyCellFormats);
    const bool builtInShort = BuiltInId >= 0 && BuiltInId <= 9;
    writer.WriteHeader(RecordId, uint16_t(StyleDataSize()));
    writer.WriteWord(uint16_t(fileXF | (builtInShort ? 0x8000 : 0)));
    if (builtInShort) {
        writer.WriteByte(uint8_t(BuiltInId));
        // Only the row and column outline styles have a level here; the others write 255.
        writer.WriteByte((BuiltInId == 1 || BuiltInId == 2) && Level >= 0 ? uint8_t(Level) : uint8_t(255));
    } else {
        const TExcelString s = TExcelString::FromText(2, Name, false);
        std::vector<uint8_t> bytes(size_t(s.TotalSize()));
        s.CopyToBytes(bytes, 0);
        writer.WriteBytes(bytes);
    }
    if (!NeedsStyleEx()) return;
    const int32_t exSize = StyleExDataSize();
    // The record header stores the size in 16 bits.
    if (exSize > 0xFFFF) XlsMessages::RaiseError(TXlsErr::TooManyCellFormats);
    writer.WriteHeader(TStyleExRecord::RecordId, uint16_t(exSize));
    // The record id is repeated inside the data and followed by ten zero bytes, the first 12 of
    // the 18 fixed bytes.
    writer.WriteWord(TStyleExRecord::RecordId);
    for (int i = 0; i < 5; ++i) writer.WriteWord(0);
    writer.WriteByte(uint8_t((BuiltInId >= 0 ? 1 : 0) | (Hidden ? 2 : 0) | (Custom ? 4 : 0)));
    writer.WriteByte(uint8_t(Category));
    writer.WriteByte(uint8_t(BuiltInId >= 0 ? BuiltInId : 0xFF));
    writer.WriteByte(Level >= 0 ? uint8_t(Level) : uint8_t(255));
    writer.WriteWord(uint16_t(Name.size()));
    for (char16_t c : Name) writer.WriteWord(uint16_t(c));
    if (XfProps.empty())
        writer.WriteCardinal(0);
    else
        writer.WriteBytes(XfProps);
}

// ---------------------------------------------------------------------------------------------

TStyleRecordList::TStyleRecordList() : FByName(&TTbuIStringComparer::OrdinalIgnoreCase()) {}
// The index and FStyleOfXF0 hold plain pointers to records, so they are dropped before the base
// class is destroyed.
TStyleRecordList::~TStyleRecordList() {
    FByName.Clear();
    FStyleOfXF0 = nullptr;
}

// Keeps both shortcuts in step with the list. When names differ only in case, or several styles
// use XF 0, the record added last wins.
void TStyleRecordList::OnAdd(TStyleRecord* record, int32_t) {
    if (record == nullptr) return;
    FByName.AddOrSetValue(record->Name, record);
    if (record->StyleXF == 0) FStyleOfXF0 = record;
}

void TStyleRecordList::OnDelete(TStyleRecord* record, int32_t) {
    if (record == nullptr) return;
    // The entry may already belong to a later record with the same name; that one must stay
    // findable.
    if (TStyleRecord** r = FByName.Find(record->Name); r && *r == record) FByName.Remove(record->Name);
    if (FStyleOfXF0 == record) FStyleOfXF0 = nullptr;
}

// Ignores case but not surrounding blanks. The pointer is borrowed from the list, and null means
// not found.
TStyleRecord* TStyleRecordList::TryGetStyle(std::u16string_view name) const {
    TStyleRecord* const* r = FByName.Find(std::u16string(name));
    return r ? *r : nullptr;
}

void TStyleRecordList::ApplyStyleEx(const TStyleExRecord& ex) {
    const bool builtIn = ex.IsBuiltIn();
    // Builds the name the same way as CreateFromBiff, with 255 as -1, so that both records of one
    // style meet under one name.
    const std::u16string name =
        builtIn ? BuiltInStyleName(ex.BuiltInNumber(), ex.Level() == 255 ? -1 : ex.Level()) : ex.Name();
    TStyleRecord* style = TryGetStyle(name);
    // The lookup ignores case, so the exact spelling is compared as well. An extended record
    // without its style is ignored.
    if (style == nullptr || style->Name != name) return;
    style->Hidden = ex.Hidden();
    style->Custom = ex.Custom();
    style->Category = ex.Category();
    // Built-in styles above 9 get their number back here, since their basic record holds only the
    // name.
    style->BuiltInId = builtIn ? ex.BuiltInNumber() : -1;
    std::vector<uint8_t> props = ex.XfProps();
    // Property blocks of 7000 bytes or more are dropped; the style is then saved with the 4 zero
    // bytes instead.
    if (props.empty() || props.size() >= 7000) props.clear();
    style->XfProps = std::move(props);
}

std::u16string TStyleRecordList::GetStyleName(int32_t index) const {
    if (index < 0 || index >= Count()) TbuMessages::RaiseError(TTbuErr::StyleNotFound, {index});
    return GetItem(index)->Name;
}

int32_t TStyleRecordList::GetStyleXF(int32_t index) const {
    if (index < 0 || index >= Count()) TbuMessages::RaiseError(TTbuErr::StyleNotFound, {index});
    return GetItem(index)->StyleXF;
}

// XF 0 is answered from FStyleOfXF0. For others the scan runs from the end, so the last style in
// list order wins when several share an XF. Empty when no style uses it.
std::u16string TStyleRecordList::GetStyleNameForXF(int32_t styleXF) const {
    if (styleXF == 0) return FStyleOfXF0 ? FStyleOfXF0->Name : std::u16string();
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (const TStyleRecord* r = GetItem(i); r && r->StyleXF == styleXF) return r->Name;
    return {};
}

// A name that no style can have gives -1 like an unknown one, without an error.
int32_t TStyleRecordList::FindStyleXF(std::u16string_view name) const {
    if (name.empty() || name.size() > size_t(MaxStyleNameLength)) return -1;
    const TStyleRecord* r = TryGetStyle(name);
    return r ? r->StyleXF : -1;
}

// Points an existing style at another XF, or adds the style if the name is new.
void TStyleRecordList::SetStyle(std::u16string_view name, int32_t styleXF) {
    ValidateStyleName(name);
    int32_t level = -1;
    // Blank names are caught first because BuiltInStyleIdFromName would report them as Normal.
    const int32_t id = Trim(name).empty() ? -1 : BuiltInStyleIdFromName(name, level);
    // A built-in style is kept under its own spelling, so " heading 1 " is "Heading 1".
    const std::u16string key = id >= 0 ? BuiltInStyleName(id, level) : std::u16string(name);
    if (TStyleRecord* r = TryGetStyle(key)) {
        r->StyleXF = styleXF;
        // These bytes came with the previous formatting and would otherwise be saved beside the
        // new XF.
        r->XfProps.clear();
        // A placeholder from EnsureOutlineStyles becomes a real style once it is set, and is then
        // written.
        r->NotSaved = false;
        // No record is added on this path, so OnAdd does not do it.
        if (styleXF == 0) FStyleOfXF0 = r;
        return;
    }
    TRecordPtr<TStyleRecord> r =
        id >= 0 ? TStyleRecord::CreateBuiltIn(id, styleXF, level) : TStyleRecord::CreateUser(key, styleXF, false);
    int32_t at = 0;
    // Only the insert position is wanted; TryGetStyle has already shown that the name is new.
    Find(*r, at);
    Insert(at, std::move(r));
}

void TStyleRecordList::RenameStyle(std::u16string_view oldName, std::u16string_view newName) {
    ValidateStyleName(oldName);
    ValidateStyleName(newName);
    // The lookup ignores case, so a change of case alone is refused as a duplicate too.
    if (TryGetStyle(newName) != nullptr)
        TbuMessages::RaiseError(TTbuErr::DuplicateStyleName, {std::u16string(newName)});
    TStyleRecord* r = TryGetStyle(oldName);
    if (r == nullptr) TbuMessages::RaiseError(TTbuErr::StyleNotFound, {std::u16string(oldName)});
    int32_t level = -1;
    // Neither end of the rename may be a built-in style. A blank new name is refused here as well,
    // because it counts as Normal.
    if (BuiltInStyleIdFromName(newName, level) >= 0)
        TbuMessages::RaiseError(TTbuErr::BuiltInStyleCantBeRenamed, {std::u16string(newName)});
    if (r->BuiltInId >= 0)
        TbuMessages::RaiseError(TTbuErr::BuiltInStyleCantBeRenamed, {std::u16string(oldName)});
    // The index is keyed by name, so the old key has to go before the name changes.
    FByName.Remove(r->Name);
    r->Name = std::u16string(newName);
    FByName.AddOrSetValue(r->Name, r);
    // The list is kept in name order for the binary search that places new styles.
    if (Sorted()) Sort();
}

// Only user styles can be deleted. Cell formats based on the style fall back to parent XF 0, so
// none keeps pointing at it.
void TStyleRecordList::DeleteStyle(std::u16string_view name, TXFRecordList& cellXFs) {
    ValidateStyleName(name);
    TStyleRecord* r = TryGetStyle(name);
    if (r == nullptr) TbuMessages::RaiseError(TTbuErr::StyleNotFound, {std::u16string(name)});
    if (r->BuiltInId >= 0)
        TbuMessages::RaiseError(TTbuErr::BuiltInStyleCantBeDeleted, {std::u16string(name)});
    // Read before Delete, after which r must not be used.
    const int32_t styleXF = r->StyleXF;
    for (int32_t i = 0; i < Count(); ++i) {
        if (GetItem(i) == r) {
            Delete(i);
            break;
        }
    }
    for (int32_t i = cellXFs.Count() - 1; i >= 0; --i) {
        const TXFRecord* xf = cellXFs.GetItem(i);
        if (xf != nullptr && xf->ParentXF == styleXF) cellXFs.ModifyXF(i, [](TXFRecord& x) { x.ParentXF = 0; });
    }
}

// Adds the row and column styles for seven outline levels where they are missing. Odd i is a row,
// even i a column, and i is also the style XF: 1 is RowLevel_1, 2 is ColLevel_1 and 14 is
// ColLevel_7. A style already in the list keeps its own XF.
void TStyleRecordList::EnsureOutlineStyles() {
    for (int32_t i = 1; i <= 14; ++i) {
        const int32_t number = (i % 2 == 1) ? 1 : 2;
        const int32_t level = (i - 1) / 2;
        if (ContainsStyle(BuiltInStyleName(number, level))) continue;
        TRecordPtr<TStyleRecord> r = TStyleRecord::CreateBuiltIn(number, i, level);
        // Keeps the placeholder out of the file until SetStyle gives it a format.
        r->NotSaved = true;
        int32_t at = 0;
        Find(*r, at);
        Insert(at, std::move(r));
    }
}

} // namespace tabulo
