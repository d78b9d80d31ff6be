/*
 * Turns the HLINK and SCREENTIP records of a sheet into link objects and back, and keeps the links
 * in step with cell edits. CreateFromBiff reads a body field by field through TBodyReader, and
 * WriteBody puts the fields out in the same order, or just measures them when it has no stream.
 * THLinkList owns the links in FItems and finds them by range through the quad tree FIndex. An
 * edit either updates that tree or sets FDirty, and then the next query rebuilds it. Pasting and
 * moving both clear the landing cells through CutOut.
 */
#include "Source/XlsAdapter/Model/HyperLinks.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SheetList.h"

namespace tabulo {

namespace {

// Class ids as the u32 words they are written with.
constexpr uint32_t StdLinkId[4] = {0x79EAC9D0, 0x11CEBAF9, 0xAA00828C, 0x0BA94B00};
constexpr uint32_t UrlMonikerId[4] = {0x79EAC9E0, 0x11CEBAF9, 0xAA00828C, 0x0BA94B00};
constexpr uint32_t FileMonikerId[4] = {0x00000303, 0x00000000, 0x000000C0, 0x46000000};

// Bits of the flags word that say which optional fields follow. FlagAbsolute and
// FlagSiteDescription are written by WriteBody but not tested by CreateFromBiff.
enum : uint32_t {
    FlagMoniker = 0x0001,
    FlagAbsolute = 0x0002,
    FlagSiteDescription = 0x0004,
    FlagTextMark = 0x0008,
    FlagDescription = 0x0010,
    FlagFrame = 0x0080,
    FlagMonikerString = 0x0100,
};

// WriteBody strips these steps from a file path and stores their number; CreateFromBiff puts them
// back with Repeat. "..\..\a.xls" is stored as 2 and "a.xls".
constexpr std::u16string_view ParentStep = u"..\\";

// Reads a link body with every length checked against the bytes; Ok turns false at the first
// field that runs past them.
class TBodyReader {
public:
    explicit TBodyReader(std::span<const uint8_t> data, size_t position) : FData(data), FPos(position) {}
    bool Ok = true;

    // The count is 64 bits wide so that a doubled u32 character count cannot wrap and pass the
    // test. Once Ok is false this stays false, even for a count of 0.
    bool Has(uint64_t count) const { return Ok && FPos + count <= FData.size(); }
    // Little-endian: bytes 34 12 give 0x1234. A read past the end gives 0, leaves the position
    // alone and turns Ok false, so a caller can read on and test Ok once at the end.
    uint32_t U16() {
        if (!Need(2)) return 0;
        const uint32_t v = FData[FPos] | (FData[FPos + 1] << 8);
        FPos += 2;
        return v;
    }
    uint32_t U32() {
        if (!Need(4)) return 0;
        // The top byte is made unsigned before the shift, because a byte of 0x80 or more shifted
        // by 24 does not fit an int.
        const uint32_t v = FData[FPos] | (FData[FPos + 1] << 8) | (FData[FPos + 2] << 16) | (uint32_t(FData[FPos + 3]) << 24);
        FPos += 4;
        return v;
    }
    void Skip(uint64_t count) {
        if (Need(count)) FPos += static_cast<size_t>(count);
    }
    // Only looks: the position stays, so the caller must skip the 16 bytes after a match. Too few
    // bytes give false without turning Ok false.
    bool Matches(const uint32_t (&id)[4]) const {
        if (!Has(16)) return false;
        for (size_t i = 0; i < 4; ++i) {
            const size_t p = FPos + 4 * i;
            const uint32_t v = FData[p] | (FData[p + 1] << 8) | (FData[p + 2] << 16) | (uint32_t(FData[p + 3]) << 24);
            if (v != id[i]) return false;
        }
        return true;
    }
    // count bytes of UTF-16 (a trailing odd byte left out), cut at the first null character.
    std::u16string Utf16(uint64_t count) {
        if (!Need(count)) return {};
        std::u16string s;
        for (size_t i = 0; i + 1 < count; i += 2) {
            const char16_t c = static_cast<char16_t>(FData[FPos + i] | (FData[FPos + i + 1] << 8));
            if (c == 0) break;
            s += c;
        }
        // Moves by the full count, not by the characters kept, so the next field lines up. A count
        // of 10 with a null as third character returns 2 characters and still moves 10 bytes.
        FPos += static_cast<size_t>(count);
        return s;
    }
    // A hyperlink string: a u32 count of characters with the closing null, then the characters.
    // A count of 0 holds nothing.
    std::u16string String() {
        // Held in 64 bits for the doubling below: a count of 0xFFFFFFFF asks for 8589934590 bytes
        // and is refused by Need instead of wrapping to a small size.
        const uint64_t count = U32();
        if (count == 0) return {};
        return Utf16(2 * count);
    }
    std::u16string Ansi(uint64_t count) {
        if (!Need(count)) return {};
        std::u16string s = BytesToLatin1Text(FData, static_cast<int64_t>(FPos), static_cast<int64_t>(count));
        FPos += static_cast<size_t>(count);
        return s;
    }

private:
    // The one place where Ok turns false; nothing sets it back, so a failure early in a body is
    // still seen after the last field.
    bool Need(uint64_t count) {
        if (!Has(count)) Ok = false;
        return Ok;
    }
    std::span<const uint8_t> FData;
    size_t FPos;
};

std::u16string Repeat(std::u16string_view s, uint32_t n) {
    std::u16string r;
    for (uint32_t i = 0; i < n; ++i) r += s;
    return r;
}

// The byte size of a hyperlink string of the text.
int32_t StringSize(std::u16string_view s) { return 4 + 2 * static_cast<int32_t>(s.size() + 1); }

// The count takes in the closing null: "ab" is written as 3, two characters and a 0, the 10 bytes
// StringSize gives. Does nothing without a stream, which lets WriteBody measure with the same
// calls.
void WriteString(IDataStream* w, std::u16string_view s) {
    if (!w) return;
    w->WriteCardinal(static_cast<uint32_t>(s.size() + 1));
    for (char16_t c : s) w->WriteWord(c);
    w->WriteWord(0);
}

void WriteId(IDataStream* w, const uint32_t (&id)[4]) {
    if (w)
        for (uint32_t v : id) w->WriteCardinal(v);
}

// True for a drive ("C:\a", by its second character) or a leading slash of either kind; "..\a" and
// an empty path are relative.
bool IsRootedPath(std::u16string_view path) {
    return (path.size() >= 2 && path[1] == u':') || (!path.empty() && (path[0] == u'\\' || path[0] == u'/'));
}

} // namespace

// ---- SCREENTIP ----

std::optional<std::u16string> TScreenTipRecord::TextFromBiff(std::span<const uint8_t> data) {
    if (data.size() < 12) return std::nullopt;
    TBodyReader r(data, 10);
    // The text starts after 10 bytes, the id word and the four range words, and the last 2 bytes
    // are the closing null. A 16-byte body leaves 4 bytes, so 2 characters.
    return r.Utf16(data.size() - 12);
}

int32_t TScreenTipRecord::TotalSizeNoHeaders() const {
    if (Text.empty()) return 0;
    // The 12 bytes are the id word, the four range words and the closing null; "Hi" takes 16. The
    // cut at MaxChars must be the same as in Write, or the size would differ from what is written.
    return 12 + 2 * static_cast<int32_t>(std::min(Text.size(), MaxChars));
}

// An empty text writes no record, so not even the 4 header bytes count.
int32_t TScreenTipRecord::TotalSize() const { return Text.empty() ? 0 : TotalSizeNoHeaders() + 4; }

// Static, so that a link can write its tip with its own range. The FirstRow to LastCol fields of a
// tip are used only when the tip is saved by itself.
void TScreenTipRecord::Write(IDataStream& w, std::u16string_view text, const TExcelRange& range) {
    if (text.empty()) return;
    const size_t n = std::min(text.size(), MaxChars);
    w.WriteHeader(RecordId, static_cast<uint16_t>(12 + 2 * n));
    w.WriteWord(RecordId);
    w.WriteRow(range.FirstRow);
    w.WriteRow(range.LastRow);
    w.WriteCol(range.FirstCol);
    w.WriteCol(range.LastCol);
    for (size_t i = 0; i < n; ++i) w.WriteWord(text[i]);
    w.WriteWord(0);
}

void TScreenTipRecord::SaveToStream(IDataStream& w, const TSaveData&, int32_t) const {
    Write(w, Text, TExcelRange(FirstRow, LastRow, FirstCol, LastCol));
}

// ---- HLINK ----

THLinkRecord::THLinkRecord(const THLinkRecord& o)
    : TBaseRecord(), TExcelRange(o), LinkType(o.LinkType), Description(o.Description), TargetFrame(o.TargetFrame),
      TextMark(o.TextMark), Text(o.Text),
      ScreenTip(o.ScreenTip ? MakeRecord<TScreenTipRecord>(o.ScreenTip->Text) : nullptr) {}

TRecordPtr<THLinkRecord> THLinkRecord::CreateFromBiff(std::span<const uint8_t> data) {
    // The fixed part: 8 bytes of range, 16 of class id, a u32 and the u32 of flags. Strings and
    // moniker follow it.
    if (data.size() < 32) return nullptr;
    auto link = MakeRecord<THLinkRecord>();
    TBodyReader r(data, 0);
    link->FirstRow = static_cast<int32_t>(r.U16());
    link->LastRow = static_cast<int32_t>(r.U16());
    link->FirstCol = static_cast<int32_t>(r.U16());
    link->LastCol = static_cast<int32_t>(r.U16());
    // Passes over the class id (16 bytes) and the u32 after it without checking either.
    r.Skip(20);
    const uint32_t flags = r.U32() & 0xFFFF;
    // The optional fields have no tags, so their order is fixed: description, frame, moniker, text
    // mark. Reading one out of turn would misplace the rest.
    if (flags & FlagDescription) link->Description = r.String();
    if (flags & FlagFrame) link->TargetFrame = r.String();
    if ((flags & FlagMoniker) && !(flags & FlagMonikerString)) {
        if (r.Matches(UrlMonikerId)) {
            link->LinkType = hlUrl;
            r.Skip(16);
            const uint32_t bytes = r.U32();
            // The byte count includes the closing null, which Utf16 drops by stopping there.
            link->Text = r.Utf16(bytes);
        } else if (r.Matches(FileMonikerId)) {
            link->LinkType = hlLocalFile;
            r.Skip(16);
            const uint32_t steps = r.U16();
            const uint32_t length = r.U32();
            // The length counts the closing null; an empty path is that null alone.
            std::u16string path = r.Ansi(length == 0 ? 0 : length - 1);
            // Ansi was asked for one byte less than the length, so the null still has to be
            // passed. With a length of 0 there is no null to pass.
            if (length > 0) r.Skip(1);
            // find gives npos when there is no null, and the min then keeps the whole path.
            path.resize(std::min(path.size(), path.find(u'\0')));
            // The end marker and reserved words.
            r.Skip(24);
            const uint32_t extension = r.U32();
            if (extension != 0) {
                const uint32_t bytes = r.U32();
                r.Skip(2);
                // The 16-bit form, when there is one, replaces the 8-bit path read above, in which
                // characters beyond 8 bits could not be kept.
                path = r.Utf16(bytes);
            }
            link->Text = Repeat(ParentStep, std::min<uint32_t>(steps, 0xFFFF)) + path;
        } else {
            // A moniker of a kind this library does not read.
            link->LinkType = hlCurrentWorkbook;
        }
    } else if ((flags & FlagMoniker) && (flags & FlagMonikerString)) {
        link->LinkType = hlUNC;
        link->Text = r.String();
    } else {
        link->LinkType = hlCurrentWorkbook;
    }
    if (flags & FlagTextMark) link->TextMark = r.String();
    // One test covers all the reads above, since Ok never turns true again. A link filled with the
    // zeros and empty strings of failed reads is dropped here.
    if (!r.Ok) return nullptr;
    return link;
}

TRecordPtr<THLinkRecord> THLinkRecord::CreateFromHyperLink(const TXlsCellRange& range, const THyperLink& value) {
    auto link = MakeRecord<THLinkRecord>();
    link->FirstRow = range.Top;
    link->LastRow = range.Bottom;
    link->FirstCol = range.Left;
    link->LastCol = range.Right;
    link->SetHyperLink(value);
    return link;
}

THyperLink THLinkRecord::GetHyperLink() const {
    // Create takes the text before the description, unlike the order of the THyperLink fields. All
    // of these are u16strings, so a swap would still compile.
    return THyperLink::Create(LinkType, Text, Description, TargetFrame, TextMark,
                              ScreenTip ? ScreenTip->Text : std::u16string());
}

void THLinkRecord::SetHyperLink(const THyperLink& value) {
    LinkType = value.LinkType;
    Description = value.Description;
    TargetFrame = value.TargetFrame;
    TextMark = value.TextMark;
    Text = value.Text;
    if (value.IsEmpty()) {
        LinkType = hlUrl;
        Description.clear();
        TargetFrame.clear();
        TextMark.clear();
        Text.clear();
    }
    // The tip follows the hint alone: an empty hint removes it, another one reuses the tip record
    // or makes one. The link's range is not touched.
    if (value.Hint.empty())
        ScreenTip.reset();
    else if (ScreenTip)
        ScreenTip->Text = value.Hint;
    else
        ScreenTip = MakeRecord<TScreenTipRecord>(value.Hint);
}

// Checks no sheet bounds and does not tell the list. A link already in a list moves away from its
// place in the index, so the list must set FDirty, as MoveRange does.
void THLinkRecord::Offset(int32_t rows, int32_t cols) {
    FirstRow += rows;
    LastRow += rows;
    FirstCol += cols;
    LastCol += cols;
}

namespace {

// An edit reaches a sheet's links only when it happens in that same sheet.
bool EditsOwnSheet(const TSheetInfo& info) {
    // A negative sheet index counts as no sheet, even when both indexes are equal.
    return info.GetInsSheet() >= 0 && info.GetInsSheet() == info.GetSourceFormulaSheet();
}

} // namespace

void THLinkRecord::ShiftOnInsert(const TXlsCellRange& range, int32_t rowCount, const TSheetInfo& sheetInfo,
                                 int32_t colCount) {
    if (!EditsOwnSheet(sheetInfo)) return;
    ShiftForInsert(range, rowCount, colCount);
}

// The size is summed beside the writes, not taken from the stream, so a field added here needs
// both. TotalSizeNoHeaders relies on the two agreeing, because its result goes into the record
// header.
int32_t THLinkRecord::WriteBody(IDataStream* w, bool withRange) const {
    // Range 8, class id 16, two u32 words 8. The range is counted even when it is not written and
    // taken off again at the end.
    int32_t size = 32;
    if (withRange && w) {
        w->WriteRow(FirstRow);
        w->WriteRow(LastRow);
        w->WriteCol(FirstCol);
        w->WriteCol(LastCol);
    }
    if (LinkType < hlUrl || LinkType > hlCurrentWorkbook)
        XlsMessages::RaiseError(TXlsErr::InvalidHyperlinkType, {LinkType});
    // A file path's parent steps are counted apart, and its characters kept in 8 bits when they fit.
    uint32_t steps = 0;
    std::u16string_view path = Text;
    if (LinkType == hlLocalFile)
        while (path.substr(0, ParentStep.size()) == ParentStep) {
            // Shortens the view, not Text, so IsRootedPath below still sees the whole path with
            // its parent steps.
            path.remove_prefix(ParentStep.size());
            ++steps;
        }
    const bool wide = LinkType == hlLocalFile && HasWideChars(path);
    uint32_t flags = 0;
    if (LinkType != hlCurrentWorkbook) flags |= FlagMoniker;
    // URL and UNC links count as absolute whatever their text; a file path only when it has a
    // drive or a leading slash.
    if (LinkType == hlUrl || LinkType == hlUNC || (LinkType == hlLocalFile && IsRootedPath(Text))) flags |= FlagAbsolute;
    if (!TextMark.empty()) flags |= FlagTextMark;
    if (!Description.empty()) flags |= FlagDescription | FlagSiteDescription;
    if (!TargetFrame.empty()) flags |= FlagFrame;
    if (LinkType == hlUNC) flags |= FlagMonikerString;
    WriteId(w, StdLinkId);
    if (w) {
        w->WriteCardinal(2);
        w->WriteCardinal(flags);
    }
    if (!Description.empty()) {
        WriteString(w, Description);
        size += StringSize(Description);
    }
    if (!TargetFrame.empty()) {
        WriteString(w, TargetFrame);
        size += StringSize(TargetFrame);
    }
    switch (LinkType) {
    case hlUrl: {
        const uint32_t bytes = 2 * static_cast<uint32_t>(Text.size() + 1);
        WriteId(w, UrlMonikerId);
        if (w) {
            w->WriteCardinal(bytes);
            for (char16_t c : Text) w->WriteWord(c);
            w->WriteWord(0);
        }
        size += 16 + 4 + static_cast<int32_t>(bytes);
        break;
    }
    case hlLocalFile: {
        WriteId(w, FileMonikerId);
        // Bytes after the extension word: a u32 length, a word and the characters without a null.
        // A wide path of 5 characters gives 6 + 10 = 16; 0 tells the reader that the 8-bit path is
        // the whole path.
        const uint32_t extension = wide ? 6 + 2 * static_cast<uint32_t>(path.size()) : 0;
        if (w) {
            w->WriteWord(static_cast<uint16_t>(steps));
            w->WriteCardinal(static_cast<uint32_t>(path.size() + 1));
            // A character that does not fit a byte becomes "?". Such a path is also written in
            // full in the extension below.
            for (char16_t c : path) w->WriteByte(static_cast<uint8_t>(c > 0xFF ? u'?' : c));
            w->WriteByte(0);
            w->WriteCardinal(0xDEADFFFF);
            // With the marker before them these five words make the 24 bytes that CreateFromBiff
            // skips.
            for (int i = 0; i < 5; ++i) w->WriteCardinal(0);
            w->WriteCardinal(extension);
            if (wide) {
                w->WriteCardinal(2 * static_cast<uint32_t>(path.size()));
                w->WriteWord(3);
                for (char16_t c : path) w->WriteWord(c);
            }
        }
        // "..\..\a.xls" leaves a path of 5 characters, so this adds 16 + 2 + 4 + 6 + 24 + 4 + 0 =
        // 56, for a body of 88 bytes.
        size += 16 + 2 + 4 + static_cast<int32_t>(path.size() + 1) + 24 + 4 + static_cast<int32_t>(extension);
        break;
    }
    case hlUNC:
        WriteString(w, Text);
        size += StringSize(Text);
        break;
    default:
        break;
    }
    if (!TextMark.empty()) {
        WriteString(w, TextMark);
        size += StringSize(TextMark);
    }
    return withRange ? size : size - 8;
}

std::vector<uint8_t> THLinkRecord::GetBodyBytes() const {
    TMemoryDataStream out;
    WriteBody(&out, false);
    return out.TakeData();
}

// A dry run of WriteBody, so it raises the same error for a link type out of range.
int32_t THLinkRecord::TotalSizeNoHeaders() const { return WriteBody(nullptr, true); }

int32_t THLinkRecord::TotalSize() const {
    return TotalSizeNoHeaders() + 4 + (ScreenTip ? ScreenTip->TotalSize() : 0);
}

void THLinkRecord::SaveToStream(IDataStream& w, const TSaveData& saveData, int32_t row) const {
    const int32_t size = TotalSizeNoHeaders();
    // Tested before the header goes out, so a body that is too long leaves nothing half written.
    // It also keeps the size within the 16 bits of the header.
    if (size > 8224) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    w.WriteHeader(RecordId, static_cast<uint16_t>(size));
    WriteBody(&w, true);
    // Passes the link itself as the range: the tip's own range fields are not kept up to date when
    // the link moves.
    if (ScreenTip) TScreenTipRecord::Write(w, ScreenTip->Text, *this);
}

void THLinkRecord::SaveInRange(IDataStream& w, const TSaveData& saveData, const TXlsCellRange& range) const {
    // The arguments run top, left, right, bottom, not the order of TXlsCellRange::Create. The
    // false accepts a link that merely meets the range; true would ask for one lying inside it.
    if (IntersectsOrInside(range.Top, range.Left, range.Right, range.Bottom, false)) SaveToStream(w, saveData, 0);
}

int32_t THLinkRecord::TotalSizeInRange(const TXlsCellRange& range) const {
    // Must use the same test as SaveInRange, or the measured size would differ from the bytes
    // written.
    return IntersectsOrInside(range.Top, range.Left, range.Right, range.Bottom, false) ? TotalSize() : 0;
}

TRecordPtr<TBaseRecord> THLinkRecord::ShallowClone() const { return TRecordPtr<TBaseRecord>(new THLinkRecord(*this)); }

TRecordPtr<TBaseRecord> THLinkRecord::DoCopyTo(TSheetInfo*) const { return ShallowClone(); }

// Copies the range alone, without type, texts or tip; ShallowClone copies the whole link.
std::unique_ptr<TExcelRange> THLinkRecord::Clone() const {
    return std::make_unique<TExcelRange>(FirstRow, LastRow, FirstCol, LastCol);
}

int32_t THLinkRecord::CompareTo(const TBaseRecord& other) const {
    const auto* o = dynamic_cast<const THLinkRecord*>(&other);
    if (!o) return -1;
    // Links that start in the same cell compare equal whatever their last row and column; the
    // stable sort in SaveToStream then keeps their list order.
    if (FirstRow != o->FirstRow) return FirstRow < o->FirstRow ? -1 : 1;
    if (FirstCol != o->FirstCol) return FirstCol < o->FirstCol ? -1 : 1;
    return 0;
}

// ---- the list ----

int32_t THLinkList::Add(TRecordPtr<THLinkRecord> record) {
    // Taken before the move, which leaves the record pointer empty; the index needs the plain
    // pointer.
    THLinkRecord* link = record.get();
    FItems.push_back(std::move(record));
    // An index that is up to date takes the link at once: adding many links rebuilds nothing.
    if (!FDirty) IndexLink(link);
    return Count() - 1;
}

THLinkRecord& THLinkList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

void THLinkList::Delete(int32_t index) {
    // Called for its bounds check alone, which throws before erase could get a bad iterator.
    GetItem(index);
    FItems.erase(FItems.begin() + index);
    FDirty = true;
}

void THLinkList::SetRange(int32_t index, const TXlsCellRange& range) {
    THLinkRecord& link = GetItem(index);
    link.FirstRow = range.Top;
    link.LastRow = range.Bottom;
    link.FirstCol = range.Left;
    link.LastCol = range.Right;
    FDirty = true;
}

void THLinkList::IndexLink(THLinkRecord* link) {
    // The index cannot hold an inverted range; such a link is only found by position.
    if (link->FirstRow >= 0 && link->FirstCol >= 0 && link->FirstRow <= link->LastRow && link->FirstCol <= link->LastCol)
        FIndex.Add(link);
}

// Rebuilds from FItems, so it also clears out pointers to links deleted since the last build.
// Nothing may query FIndex without passing here first.
void THLinkList::EnsureIndex() {
    if (!FDirty) return;
    FIndex.Clear();
    for (const auto& link : FItems) IndexLink(link.get());
    FDirty = false;
}

void THLinkList::CopyFrom(const THLinkList& source) {
    // Adding to the list being walked would invalidate the iterators of the loop below.
    if (&source == this) XlsMessages::RaiseError(TXlsErr::InternalError);
    for (const auto& link : source.FItems) Add(StaticRecordCast<THLinkRecord>(link->ShallowClone()));
}

void THLinkList::CopyObjectsFrom(const THLinkList* source, const TXlsCellRange& range, TSheetInfo* sheetInfo,
                                  int32_t colOffset, int32_t rowOffset) {
    if (!source) return;
    // Counted first: the source may be this list, which grows as the clones come in.
    const int32_t n = source->Count();
    for (int32_t i = 0; i < n; ++i) {
        // The reference outlives the growth of the list, since FItems holds pointers and the
        // record itself stays where it is.
        const THLinkRecord& link = source->GetItem(i);
        if (!link.IntersectsOrInside(range.Top, range.Left, range.Right, range.Bottom, true)) continue;
        auto copy = StaticRecordCast<THLinkRecord>(link.DoCopyTo(sheetInfo));
        copy->Offset(rowOffset, colOffset);
        Add(std::move(copy));
    }
    FDirty = true;
}

void THLinkList::InsertAndCopyRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol,
                                    TSheetInfo& sheetInfo, int32_t copyMode, int32_t rowCount, int32_t colCount) {
    // Nothing inserted moves nothing, and leaves the index as it is.
    if (rowCount == 0 && colCount == 0) return;
    FDirty = true;
    const int32_t height = range.RowCount();
    const int32_t width = range.ColCount();
    // The insertion happens at the destination, in blocks of the range's size.
    const TXlsCellRange at = TXlsCellRange::Create(destRow, destCol, destRow + height - 1, destCol + width - 1);
    // Runs before any copy is made, so the new copies are not shifted by the insertion that made
    // room for them.
    for (auto& link : FItems) link->ShiftOnInsert(at, rowCount, sheetInfo, colCount);
    if (copyMode == InsertWithoutCopy) return;

    // The source as it lies after the insertion pushed it on.
    TXlsCellRange source = range;
    if (range.Top >= destRow && rowCount > 0) {
        // With rows 5 to 6 inserted 3 times at row 2, the height is 2 and the source now lies at
        // rows 11 to 12.
        source.Top += rowCount * height;
        source.Bottom += rowCount * height;
    }
    if (range.Left >= destCol && colCount > 0) {
        source.Left += colCount * width;
        source.Right += colCount * width;
    }
    if (rowCount > 0) PasteRange(source, destRow, destCol, rowCount, 1, &sheetInfo);
    if (colCount > 0) PasteRange(source, destRow, destCol, 1, colCount, &sheetInfo);
}

void THLinkList::PasteRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol, int32_t rowCopies,
                            int32_t colCopies, TSheetInfo* sheetInfo) {
    if (rowCopies <= 0 || colCopies <= 0) return;
    const int32_t height = range.RowCount();
    const int32_t width = range.ColCount();
    // Worked out in 64 bits so that a large count cannot overflow before the test. Three copies of
    // height 2 from row 10 end at row 15. Both limits are tested before the list changes.
    const int64_t bottom = int64_t(destRow) + int64_t(rowCopies) * height - 1;
    const int64_t right = int64_t(destCol) + int64_t(colCopies) * width - 1;
    if (bottom > TbuConsts::MaxRowIndex)
        XlsMessages::RaiseError(TXlsErr::TooManyRows, {std::min<int64_t>(bottom + 1, INT32_MAX), TbuConsts::MaxRowCount});
    if (right > TbuConsts::MaxColumnIndex)
        XlsMessages::RaiseError(TXlsErr::TooManyColumns,
                                {std::min<int64_t>(right + 1, INT32_MAX), TbuConsts::MaxColumnCount});
    // Every copy is made before the blocks are cleared: the blocks may cover the source itself.
    std::vector<const THLinkRecord*> inside;
    ForEachInRange(range, true, [&](const THLinkRecord& link) { inside.push_back(&link); });
    // In the order of their places, so that the copies come in an order of their own.
    std::stable_sort(inside.begin(), inside.end(), [](const THLinkRecord* a, const THLinkRecord* b) {
        return std::tie(a->FirstRow, a->FirstCol, a->LastRow, a->LastCol) <
               std::tie(b->FirstRow, b->FirstCol, b->LastRow, b->LastCol);
    });
    std::vector<TRecordPtr<THLinkRecord>> copies;
    copies.reserve(inside.size() * static_cast<size_t>(rowCopies) * static_cast<size_t>(colCopies));
    for (int32_t i = 0; i < rowCopies; ++i)
        for (int32_t j = 0; j < colCopies; ++j)
            for (const THLinkRecord* link : inside) {
                auto copy = StaticRecordCast<THLinkRecord>(link->DoCopyTo(sheetInfo));
                // From top row 4 to row 10 with height 2, the second block (i = 1) moves by 10 - 4
                // + 2 = 8, so a link in row 5 lands in row 13.
                copy->Offset(destRow - range.Top + i * height, destCol - range.Left + j * width);
                copies.push_back(std::move(copy));
            }
    // May destroy or shrink links that inside points to, so that list must not be used after this
    // call.
    CutOut(TXlsCellRange::Create(destRow, destCol, static_cast<int32_t>(bottom), static_cast<int32_t>(right)));
    // Many copies at once are indexed by the next query, in one build: a cost in step with them.
    if (copies.size() > 16 && copies.size() * 8 > FItems.size()) FDirty = true;
    // Add indexes a copy at once unless the line above set FDirty. 20 copies in a list of 100 set
    // it (160 > 100); 10 copies never do. The flag is set after CutOut, whose query would clear it
    // again.
    for (auto& copy : copies) Add(std::move(copy));
}

void THLinkList::CutOut(const TXlsCellRange& area, const std::vector<const THLinkRecord*>* keep) {
    std::vector<const THLinkRecord*> hit;
    ForEachInRange(area, false, [&](const THLinkRecord& link) {
        // Compares addresses, so keep has to be sorted by std::less before the call; unsorted, the
        // search could miss a link that should stay.
        if (!keep || !std::binary_search(keep->begin(), keep->end(), &link, std::less<>())) hit.push_back(&link);
    });
    if (hit.empty()) return;
    std::sort(hit.begin(), hit.end(), std::less<>());
    // The list is made again once: links stay in their order, a cut link's pieces follow it, and
    // the index follows every change.
    std::vector<TRecordPtr<THLinkRecord>> items;
    items.reserve(FItems.size());
    for (auto& item : FItems) {
        if (!std::binary_search(hit.begin(), hit.end(), item.get(), std::less<>())) {
            items.push_back(std::move(item));
            continue;
        }
        TRecordPtr<THLinkRecord> link = std::move(item);
        // Removed while it still has the range it was indexed with; FromCellRange below changes
        // that range.
        FIndex.Remove(link.get());
        const int32_t r1 = link->FirstRow, c1 = link->FirstCol, r2 = link->LastRow, c2 = link->LastCol;
        // What stays: the rows above and below the area, and beside it the parts left and right.
        const int32_t midTop = std::max(r1, area.Top), midBottom = std::min(r2, area.Bottom);
        TXlsCellRange pieces[4];
        int32_t n = 0;
        // A link over rows 1 to 10, columns 1 to 5, cut by rows 3 to 4, columns 2 to 3, leaves
        // rows 1 to 2 in full, column 1 and columns 4 to 5 of rows 3 to 4, and rows 5 to 10 in
        // full. The pieces do not overlap.
        if (r1 < area.Top) pieces[n++] = TXlsCellRange::Create(r1, c1, area.Top - 1, c2);
        if (c1 < area.Left) pieces[n++] = TXlsCellRange::Create(midTop, c1, midBottom, area.Left - 1);
        if (c2 > area.Right) pieces[n++] = TXlsCellRange::Create(midTop, area.Right + 1, midBottom, c2);
        if (r2 > area.Bottom) pieces[n++] = TXlsCellRange::Create(area.Bottom + 1, c1, r2, c2);
        // The last piece takes the original record, the earlier ones are clones with the same
        // texts and tip. The move must come last, as cloning still needs the link. With no pieces
        // the record is freed at the end of the turn.
        for (int32_t k = 0; k < n; ++k) {
            TRecordPtr<THLinkRecord> piece =
                k + 1 < n ? StaticRecordCast<THLinkRecord>(link->ShallowClone()) : std::move(link);
            piece->FromCellRange(pieces[k], false);
            IndexLink(piece.get());
            items.push_back(std::move(piece));
        }
    }
    FItems = std::move(items);
}

void THLinkList::DeleteRange(const TXlsCellRange& range, int32_t rowCount, TSheetInfo& sheetInfo, int32_t colCount) {
    FDirty = true;
    // The last row of the whole deleted stretch: rows 4 to 5 with a count of 3 end at 5 + 2 * 2 =
    // 9. A count of 0 or less is taken as one block, which leaves the range's own edge.
    const int64_t bottom = int64_t(range.Bottom) + int64_t(std::max(rowCount, 1) - 1) * range.RowCount();
    const int64_t right = int64_t(range.Right) + int64_t(std::max(colCount, 1) - 1) * range.ColCount();
    // Goes backwards so that an erase does not shift links still to be visited.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        THLinkRecord& link = *FItems[static_cast<size_t>(i)];
        const bool inside =
            link.FirstRow >= range.Top && link.FirstCol >= range.Left && link.LastRow <= bottom && link.LastCol <= right;
        if (!inside) {
            link.ShiftOnInsert(range, -rowCount, sheetInfo, -colCount);
            // A link whose range was turned inside out by the shift has no cells left and falls
            // through to the erase.
            if (link.LastRow >= link.FirstRow && link.LastCol >= link.FirstCol) continue;
        }
        FItems.erase(FItems.begin() + i);
    }
}

void THLinkList::MoveRange(const TXlsCellRange& range, int32_t destRow, const TSheetInfo& sheetInfo, int32_t destCol) {
    FDirty = true;
    if (!EditsOwnSheet(sheetInfo)) return;
    const int32_t rows = destRow - range.Top;
    const int32_t cols = destCol - range.Left;
    std::vector<const THLinkRecord*> moved;
    for (const auto& link : FItems)
        if (link->IntersectsOrInside(range.Top, range.Left, range.Right, range.Bottom, true)) {
            link->Offset(rows, cols);
            moved.push_back(link.get());
        }
    // CutOut searches this list by address, so it must be in std::less order.
    std::sort(moved.begin(), moved.end(), std::less<>());
    // The moved links already lie on the destination, so they are passed as the ones to keep;
    // otherwise they would be cut out with the links they land on. FDirty, set above, makes the
    // query in CutOut see their new ranges.
    CutOut(TXlsCellRange::Create(destRow, destCol, destRow + range.RowCount() - 1, destCol + range.ColCount() - 1), &moved);
}

void THLinkList::ClearRange(const TXlsCellRange& range) {
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (FItems[static_cast<size_t>(i)]->IntersectsOrInside(range.Top, range.Left, range.Right, range.Bottom, true))
            FItems.erase(FItems.begin() + i);
    FDirty = true;
}

void THLinkList::SaveToStream(IDataStream& writer, const TSaveData& saveData, const TXlsCellRange* range) {
    // Reorders the list itself, so positions returned by Add or used with GetItem may name other
    // links after a save.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return a->CompareTo(*b) < 0; });
    FDirty = true;
    for (const auto& link : FItems)
        if (range)
            link->SaveInRange(writer, saveData, *range);
        else
            link->SaveToStream(writer, saveData, 0);
}

int32_t THLinkList::TotalSize(const TXlsCellRange* range) const {
    int32_t size = 0;
    // Needs no sorting, as the sum does not depend on the order in which SaveToStream writes the
    // links.
    for (const auto& link : FItems) size += range ? link->TotalSizeInRange(*range) : link->TotalSize();
    return size;
}

} // namespace tabulo
