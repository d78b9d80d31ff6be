/*
 * Holds the books a workbook refers to, the external names of each, and the table of entries
 * (book, first sheet, last sheet) that an extern-sheet number indexes. Loading appends records in
 * stream order, so an external name belongs to the book added last; edits go through the FindOrAdd
 * methods, which reuse a match or append, so that numbers already handed out stay valid. A book's
 * path and sheet names are kept as record bytes, parsed on each request and rebuilt whole by
 * Rewrite. The text methods turn an entry into the prefix of a reference, and SaveToStream writes
 * the books with their names before the table.
 */
#include "Source/XlsAdapter/Model/ExternalReferences.h"

#include <algorithm>
#include <array>
#include <utility>

#include "Source/Core/Foundation/CaseFolding.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Strings.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/CellRecords.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"
#include "Source/XlsAdapter/Model/ContinuedRecords.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"

namespace tabulo {

namespace {

// Parts the application from the topic in a link's text. Inside an encoded file name the same code
// stands for a backslash between folders.
constexpr char16_t LinkSeparator = 0x03;
const std::u16string RefError = u"#REF!";

// A BIFF8 string with a 16-bit count at offset; its bytes must all be present.
std::u16string ReadWholeString(std::span<const uint8_t> data, int64_t offset, int64_t& size) {
    // Three bytes are the least a string takes: the count and the option byte. The full size is
    // then compared with what is left before the characters are read, so a text running past the
    // end raises ERangeError, which ReportDamagedSheetNames tells apart from other errors.
    if (offset < 0 || offset + 3 > static_cast<int64_t>(data.size())) throw ERangeError();
    size = GetBiffStringSize(true, data, offset);
    if (size > static_cast<int64_t>(data.size()) - offset) throw ERangeError();
    std::u16string text;
    ReadBiffString(true, data, offset, std::nullopt, text, size);
    return text;
}

[[noreturn]] void RaiseSheetReference(int32_t index, int32_t count) {
    XlsMessages::RaiseError(TXlsErr::PropertyIndexOutOfRange,
                            {index, u"Sheet Reference", int32_t(0), count - 1});
}

} // namespace

namespace {

// Options, sheet, reserved, the name (count byte, option byte, characters), then the formula bytes.
TRecordPtr<TExternNameRecord> ExternName(uint16_t options, int32_t sheet, std::u16string_view name,
                                         std::initializer_list<uint8_t> formula) {
    // The count of characters is stored in a single byte.
    if (name.size() > 255) XlsMessages::RaiseError(TXlsErr::InvalidString);
    const TExcelString text = TExcelString::FromText(1, std::u16string(name), false);
    std::vector<uint8_t> data = {uint8_t(options), uint8_t(options >> 8), uint8_t(sheet), uint8_t(sheet >> 8), 0, 0};
    data.resize(6 + size_t(text.TotalSize()));
    text.CopyToBytes(data, 6);
    data.insert(data.end(), formula);
    return MakeRecord<TExternNameRecord>(0x0023, std::move(data));
}

} // namespace

TRecordPtr<TExternNameRecord> TExternNameRecord::CreateReferenceError(std::u16string_view name) {
    return ExternName(0, 0, name, {0x02, 0x00, 0x1C, 0x17});
}

TRecordPtr<TExternNameRecord> TExternNameRecord::CreateForSheet(int32_t sheet, std::u16string_view name) {
    return ExternName(0, sheet, name, {0x00, 0x00});
}

TRecordPtr<TExternNameRecord> TExternNameRecord::CreateOleItem(std::u16string_view name, bool icon, bool advise,
                                                               bool preferPicture) {
    // With advise alone the options are 0x7FF2, against 0x7FE2 for a DDE item: the two bases
    // differ in bit 0x0010. No formula bytes follow the name of either kind.
    const uint16_t options = 0x7FF0 | (icon ? 0x8000 : 0) | (advise ? 0x0002 : 0) | (preferPicture ? 0x0004 : 0);
    return ExternName(options, 0, name, {});
}

TRecordPtr<TExternNameRecord> TExternNameRecord::CreateDdeItem(std::u16string_view name, bool ole, bool advise,
                                                               bool preferPicture) {
    const uint16_t options = 0x7FE0 | (ole ? 0x0008 : 0) | (advise ? 0x0002 : 0) | (preferPicture ? 0x0004 : 0);
    return ExternName(options, 0, name, {});
}

std::u16string TExternNameRecord::Name() const {
    // Six fixed bytes, the count and the option byte make eight; a shorter record holds no name
    // and reads as an empty one.
    if (DataSize() < 8) return {};
    std::u16string text;
    int64_t size = 0;
    ReadBiffString(false, Data, 6, std::nullopt, text, size);
    return text;
}

int32_t TReferences::FindOrAddExternName(int32_t supBook, std::u16string_view name) {
    if (supBook < 0 || supBook >= SupBookCount())
        XlsMessages::RaiseError(TXlsErr::PropertyIndexOutOfRange,
                                {supBook, u"idx", int32_t(0), SupBookCount() - 1});
    auto& names = FSupBooks[static_cast<size_t>(supBook)]->ExternNames;
    // The first name that matches without regard to case wins, whatever sheet it is scoped to;
    // FindOrAddScopedExternName is the one that compares scopes.
    for (size_t i = 0; i < names.size(); ++i)
        if (EqualsLowerCase(names[i]->Name(), name)) return static_cast<int32_t>(i);
    const TSupBookRecord& book = *FSupBooks[static_cast<size_t>(supBook)];
    if (book.Kind() == TSupBookKind::Link) {
        // Items of a link are kept up to date by the application serving them, as Excel makes them;
        // an OLE link's topic is a stored path.
        const std::u16string text = book.GetFileName();
        // GetFileName gives a link's text with the separator and the topic's codes still in it. A
        // topic beginning with 0x01 is an encoded path and gets an OLE item; a plain one such as
        // "App", 0x03, "Prices" gets a DDE item.
        const size_t separator = text.find(LinkSeparator);
        if (separator + 1 < text.size() && text[separator + 1] == 0x01)
            names.push_back(TExternNameRecord::CreateOleItem(name, false, true, false));
        else
            names.push_back(TExternNameRecord::CreateDdeItem(name, false, true, false));
    } else {
        names.push_back(TExternNameRecord::CreateReferenceError(name));
    }
    return static_cast<int32_t>(names.size() - 1);
}

int32_t TReferences::FindOrAddLinkItem(int32_t supBook, std::u16string_view name) {
    // Handed on so that a wrong book index raises the same error as it does there.
    if (supBook < 0 || supBook >= SupBookCount()) return FindOrAddExternName(supBook, name);
    auto& names = FSupBooks[static_cast<size_t>(supBook)]->ExternNames;
    const TExternNameRecord* other = nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::u16string text = names[i]->Name();
        // An exact match is taken at once, while one that differs in case is only remembered. With
        // "r1c1" stored, asking for "R1C1" adds a second item, where FindOrAddExternName would
        // return the first.
        if (text == name) return static_cast<int32_t>(i);
        if (!other && EqualsLowerCase(text, name)) other = names[i].get();
    }
    if (!other) return FindOrAddExternName(supBook, name);
    // The new item takes its kind from the one that differs in case, rather than working it out
    // from the topic again.
    names.push_back(other->IsDdeItem() ? TExternNameRecord::CreateDdeItem(name, false, true, false)
                                       : TExternNameRecord::CreateOleItem(name, false, true, false));
    return static_cast<int32_t>(names.size() - 1);
}

int32_t TReferences::FindOrAddScopedExternName(int32_t externSheet, std::u16string_view name) {
    const TExternRef ref = ExternRef(externSheet);
    const TSupBookKind kind = SupBook(ref.SupBook).Kind();
    if (kind == TSupBookKind::Link) return FindOrAddLinkItem(ref.SupBook, name);
    // Holds for an entry that names one real sheet; the marker for a book without a sheet is kept
    // out by the upper bound.
    const bool oneSheet =
        ref.FirstSheet == ref.LastSheet && ref.FirstSheet >= 0 && ref.FirstSheet < BookWithoutSheet;
    const bool book = ref.FirstSheet == BookWithoutSheet && ref.LastSheet == ref.FirstSheet;
    // A range of sheets has no single scope to store, and books other than external ones keep
    // unscoped names, so both take the plain search.
    if (kind != TSupBookKind::ExternalBook || (!oneSheet && !book)) return FindOrAddExternName(ref.SupBook, name);
    // Scopes count from 1, with 0 for the book itself: an entry for sheet index 2 looks for names
    // of scope 3.
    const int32_t scope = book ? 0 : ref.FirstSheet + 1;
    auto& names = FSupBooks[static_cast<size_t>(ref.SupBook)]->ExternNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i]->SheetIndex() == scope && EqualsLowerCase(names[i]->Name(), name))
            return static_cast<int32_t>(i);
    // Appended even when the same name exists under another scope, since the two are different
    // names.
    names.push_back(book ? TExternNameRecord::CreateReferenceError(name)
                         : TExternNameRecord::CreateForSheet(scope, name));
    return static_cast<int32_t>(names.size() - 1);
}

namespace {

constexpr uint16_t ExternSheetRecordId = 0x0017;
constexpr uint16_t ContinueId = 0x003C;
// 1370 entries of 6 bytes and the 2-byte count take 8222 bytes, within the 8224 that a BIFF8
// record can hold; one entry more would pass it.
constexpr int32_t ExternSheetChunk = 1370;
constexpr int32_t MaxPathLength = 255;

void AppendWholeString(std::vector<uint8_t>& data, std::u16string_view text) {
    const TExcelString s = TExcelString::FromText(2, std::u16string(text), false);
    // The end is noted before the buffer grows, as the text is copied to that place.
    const size_t at = data.size();
    data.resize(at + size_t(s.TotalSize()));
    s.CopyToBytes(data, static_cast<int64_t>(at));
}

} // namespace

TRecordPtr<TSupBookRecord> TSupBookRecord::CreateAddIn() {
    // Kind recognises this book by its length of four bytes and the word 0x3A01 at offset 2.
    return MakeRecord<TSupBookRecord>(RecordId, std::vector<uint8_t>{0x01, 0x00, 0x01, 0x3A});
}

TRecordPtr<TSupBookRecord> TSupBookRecord::CreateExternal(std::u16string_view fileName, std::u16string_view sheetName) {
    auto r = MakeRecord<TSupBookRecord>(RecordId, std::vector<uint8_t>{});
    std::vector<std::u16string> sheets;
    // With no sheet name the book is stored with a sheet count of 0, linked for its names alone.
    if (!sheetName.empty()) sheets.emplace_back(sheetName);
    r->Rewrite(EncodeFileName(fileName), sheets);
    // Set explicitly because the bytes do not tell enough: a book without sheets whose path has a
    // folder also contains code 0x03, by which Kind recognises a link.
    r->FMadeKind = TSupBookKind::ExternalBook;
    return r;
}

TRecordPtr<TSupBookRecord> TSupBookRecord::CreateLink(std::u16string_view application, std::u16string_view topic,
                                                      bool topicIsPath) {
    auto r = MakeRecord<TSupBookRecord>(RecordId, std::vector<uint8_t>{});
    std::u16string path(application);
    path += LinkSeparator;
    // An encoded path begins with 0x01, the mark by which FindOrAddExternName later chooses OLE
    // items over DDE ones.
    path += topicIsPath ? EncodeFileName(topic) : std::u16string(topic);
    r->Rewrite(path, {});
    r->FMadeKind = TSupBookKind::Link;
    return r;
}

std::u16string TSupBookRecord::EncodeFileName(std::u16string_view fileName) {
    // The error text stands for a lost book and is stored as it is, without the leading 0x01, so
    // GetFileName returns it unchanged.
    if (fileName == RefError) return std::u16string(fileName);
    // This covers the empty name too, since the test holds for no characters at all.
    if (std::all_of(fileName.begin(), fileName.end(), CharIsWhiteSpace)) return {};
    std::u16string path(fileName);
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    // The first 0x01 marks the text as encoded; GetFileName strips it before decoding.
    // "C:\data\b.xls" becomes 0x01, 0x01, "C", "data", 0x03, "b.xls", while a bare "b.xls" gets
    // the mark alone.
    std::u16string result(1, char16_t(0x01));
    const size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos) return result + path;
    std::u16string dir = path.substr(0, slash + 1);
    const std::u16string file = path.substr(slash + 1);
    if (dir.size() >= 2 && dir[0] == u'\\' && dir[1] == u'\\') {
        // A network path: the pair 0x01 and "@" replaces the two leading backslashes, so they are
        // removed before the loop below turns the others into 0x03.
        result += u"\x01@";
        dir.erase(0, 2);
    } else if (dir.size() >= 3 && dir[1] == u':' && dir[2] == u'\\' &&
               ((dir[0] >= u'A' && dir[0] <= u'Z') || (dir[0] >= u'a' && dir[0] <= u'z'))) {
        // The drive's code stands for the drive's root; a path on a drive's current folder
        // ("C:dir\\b.xls") keeps its drive as written, or it would read back from the root.
        result += char16_t(0x01);
        // The letter is taken before the erase, which drops it together with the colon and the
        // backslash that the code implies.
        result += dir[0];
        dir.erase(0, 3);
    } else if (!dir.empty() && dir[0] == u'\\') {
        // A path from the root of the current drive: "\x\b.xls" becomes 0x01, 0x02, "x", 0x03,
        // "b.xls".
        result += char16_t(0x02);
        dir.erase(0, 1);
    }
    for (size_t i = 0; i < dir.size(); ++i) {
        if (dir.compare(i, 3, u"..\\") == 0) {
            result += char16_t(0x04);
            // Together with the loop's own step this passes the three characters of "..\", which
            // the one code 0x04 replaces.
            i += 2;
        } else {
            result += dir[i] == u'\\' ? char16_t(0x03) : dir[i];
        }
    }
    return result + file;
}

std::vector<std::u16string> TSupBookRecord::StoredSheetNames() const {
    std::vector<std::u16string> names;
    if (Kind() != TSupBookKind::ExternalBook) return names;
    // A damaged record raises here, before a caller reaches Rewrite, so the names that cannot be
    // read are not overwritten.
    for (int32_t i = 0; i < SheetCount(); ++i) names.push_back(ReadSheetName(i, nullptr));
    return names;
}

void TSupBookRecord::Rewrite(std::u16string_view path, const std::vector<std::u16string>& sheets) {
    // Built apart and put in place at the end, so an error while a text is encoded leaves the
    // record as it was.
    std::vector<uint8_t> data;
    data.push_back(static_cast<uint8_t>(sheets.size()));
    data.push_back(static_cast<uint8_t>(sheets.size() >> 8));
    AppendWholeString(data, path);
    for (const auto& sheet : sheets) AppendWholeString(data, sheet);
    Data = std::move(data);
    // The rebuilt data holds everything; a continuation left from the old bytes would be written
    // after it.
    Continue.reset();
}

void TSupBookRecord::SetLink(std::u16string_view fileName) {
    if (fileName.empty()) XlsMessages::RaiseError(TXlsErr::NullOrEmptyString, {u"SetLink"});
    const std::u16string encoded = EncodeFileName(fileName);
    // The limit applies to the encoded text, whose length can differ from that of the name given.
    if (encoded.size() > size_t(MaxPathLength))
        XlsMessages::RaiseError(TXlsErr::StringTooLong, {encoded, MaxPathLength});
    Rewrite(encoded, StoredSheetNames());
}

int32_t TSupBookRecord::FindOrAddSheetName(std::u16string_view sheetName) {
    if (sheetName.empty()) return TReferences::BookWithoutSheet;
    std::vector<std::u16string> sheets = StoredSheetNames();
    for (size_t i = 0; i < sheets.size(); ++i)
        if (EqualsLowerCase(sheets[i], sheetName)) return static_cast<int32_t>(i);
    // New names go to the end, because table entries and caches refer to sheets by their index in
    // this list.
    sheets.emplace_back(sheetName);
    // The path is decoded from the present bytes and written back with its codes untouched, so
    // only the sheet list changes.
    Rewrite(PathText(), sheets);
    return static_cast<int32_t>(sheets.size() - 1);
}

int32_t TReferences::AddExternSheetRefByName(std::u16string_view fileName, std::u16string_view firstSheet,
                                             std::u16string_view lastSheet) {
    if (lastSheet.empty()) lastSheet = firstSheet;
    // A link is written as its stored text, which no file name can hold (a control character).
    const size_t separator = fileName.find(LinkSeparator);
    const TSupBookKind kind =
        separator == std::u16string_view::npos ? TSupBookKind::ExternalBook : TSupBookKind::Link;
    int32_t supBook = -1;
    for (int32_t i = 0; i < SupBookCount() && supBook < 0; ++i) {
        const TSupBookRecord& b = *FSupBooks[static_cast<size_t>(i)];
        // File names are compared in decoded form and without regard to case. The kind must agree
        // too, so a link and a file are not taken for one another.
        if (b.Kind() == kind && EqualsLowerCase(b.GetFileName(), fileName)) supBook = i;
    }
    if (supBook < 0) {
        // The record holds 255 characters of path; a longer link text would not even read back as a
        // link.
        const std::u16string stored =
            kind == TSupBookKind::Link ? std::u16string(fileName) : TSupBookRecord::EncodeFileName(fileName);
        // Checked before anything is added, so a path that is too long leaves the list of books
        // unchanged.
        if (stored.size() > size_t(MaxPathLength))
            XlsMessages::RaiseError(TXlsErr::StringTooLong, {stored, MaxPathLength});
        // The text is split at its first separator. The topic goes in as it stands, since it is
        // already in stored form and encoding it again would change it.
        if (kind == TSupBookKind::Link)
            AddSupBook(TSupBookRecord::CreateLink(fileName.substr(0, separator),
                                                  fileName.substr(separator + 1), false));
        else
            AddSupBook(TSupBookRecord::CreateExternal(fileName, firstSheet));
        supBook = SupBookCount() - 1;
    }
    // A link has no sheets, so each reference to it shares one entry.
    if (kind == TSupBookKind::Link) return FindOrAddEntry(supBook, BookWithoutSheet, BookWithoutSheet);
    TSupBookRecord& book = *FSupBooks[static_cast<size_t>(supBook)];
    // For a new book with sheets Jan to Mar, Jan is already there from CreateExternal and gives 0,
    // Mar is appended as 1, and the entry is (book, 0, 1). With a single sheet the second call
    // finds what the first one returned.
    const int32_t first = book.FindOrAddSheetName(firstSheet);
    const int32_t last = book.FindOrAddSheetName(lastSheet);
    return FindOrAddEntry(supBook, first, last);
}

void TReferences::AddAddInName(std::u16string_view name, int32_t& externSheet, int32_t& nameIndex) {
    int32_t supBook = -1;
    // The first add-in book is reused, so that add-in functions share one book and one table
    // entry.
    for (int32_t i = 0; i < SupBookCount() && supBook < 0; ++i)
        if (IsAddInSupBook(i)) supBook = i;
    if (supBook < 0) {
        AddSupBook(TSupBookRecord::CreateAddIn());
        supBook = SupBookCount() - 1;
    }
    nameIndex = FindOrAddExternName(supBook, name);
    externSheet = FindOrAddEntry(supBook, BookWithoutSheet, BookWithoutSheet);
}

int32_t TReferences::FindOrAddEntry(int32_t supBook, int32_t first, int32_t last) {
    for (size_t i = 0; i < FExternRefs.size(); ++i) {
        const TExternRef& r = FExternRefs[i];
        // All three values must match. Entries are not removed here, as their positions are the
        // numbers that callers keep.
        if (r.SupBook == supBook && r.FirstSheet == first && r.LastSheet == last) return static_cast<int32_t>(i);
    }
    FExternRefs.push_back(TExternRef{supBook, first, last});
    return ExternRefCount() - 1;
}

void TReferences::InsertSheets(int32_t position, int32_t count) {
    // Without a record for the workbook itself there are no local entries to move.
    if (FSelfIndex < 0 || count <= 0) return;
    TSupBookRecord& self = *FSupBooks[static_cast<size_t>(FSelfIndex)];
    const int64_t sheets = int64_t(self.SheetCount()) + count;
    // Must precede the moves: a count that is refused then leaves the entries as they were.
    CheckSheetCount(sheets);
    auto move = [&](int32_t& sheet) {
        // The two markers are not positions and must not be shifted. Inserting 2 sheets at
        // position 1 turns an entry 0..1 into 0..3, so a range grows when sheets are put inside
        // it.
        if (sheet >= position && sheet != BookWithoutSheet && sheet != DeletedSheet) sheet += count;
    };
    for (TExternRef& r : FExternRefs)
        if (r.SupBook == FSelfIndex) {
            move(r.FirstSheet);
            move(r.LastSheet);
        }
    // The record for the workbook itself stores its sheet count in its first two bytes, low byte
    // first, where SheetCount and the saved record take it from.
    self.Data[0] = static_cast<uint8_t>(sheets);
    self.Data[1] = static_cast<uint8_t>(sheets >> 8);
}

void TReferences::DeleteSheets(int32_t position, int32_t count) {
    if (FSelfIndex < 0 || count <= 0) return;
    TSupBookRecord& self = *FSupBooks[static_cast<size_t>(FSelfIndex)];
    const int64_t end = int64_t(position) + count;
    for (TExternRef& r : FExternRefs) {
        // Entries of other books, and those where either end is a marker, have no local position
        // to adjust.
        if (r.SupBook != FSelfIndex || r.FirstSheet == BookWithoutSheet || r.FirstSheet == DeletedSheet ||
            r.LastSheet == BookWithoutSheet || r.LastSheet == DeletedSheet)
            continue;
        // Both ends are gone, and with them the whole range. This case comes first, as the
        // clamping below would leave the last sheet before the first.
        if (r.FirstSheet >= position && r.LastSheet < end) {
            r.FirstSheet = r.LastSheet = DeletedSheet;
            continue;
        }
        auto moved = [&](int32_t sheet, bool first) {
            if (sheet < position) return sheet;
            if (sheet >= end) return static_cast<int32_t>(sheet - count);
            // An end that was deleted moves to the nearest sheet kept inside the range. Deleting
            // sheets 2 and 3 turns 1..5 into 1..3, 3..5 into 2..3 and 1..2 into 1..1.
            return first ? position : position - 1;
        };
        r.FirstSheet = moved(r.FirstSheet, true);
        r.LastSheet = moved(r.LastSheet, false);
    }
    const int32_t sheets = std::max(self.SheetCount() - count, 0);
    self.Data[0] = static_cast<uint8_t>(sheets);
    self.Data[1] = static_cast<uint8_t>(sheets >> 8);
}

void TReferences::SaveToStream(IDataStream& writer, const TSaveData& saveData) const {
    if (FSupBooks.empty()) return;
    for (const auto& book : FSupBooks) {
        book->SaveToStream(writer, saveData, 0);
        // Names follow their own book directly, because on reading AddExternName attaches each one
        // to the last book added.
        for (const auto& name : book->ExternNames) name->SaveToStream(writer, saveData, 0);
    }
    const int32_t count = ExternRefCount();
    int32_t written = 0;
    // Runs at least once, so an empty table is still written as a record with a count of 0. With
    // 2000 entries the first record takes 1370 in 8222 bytes, and a continuation the other 630 in
    // 3780.
    do {
        const int32_t n = std::min(ExternSheetChunk, count - written);
        const bool first = written == 0;
        writer.WriteHeader(first ? ExternSheetRecordId : ContinueId, static_cast<uint16_t>(6 * n + (first ? 2 : 0)));
        // Only the first record carries the count, and it is the count of the whole table rather
        // than of this piece.
        if (first) writer.WriteWord(static_cast<uint16_t>(count));
        for (int32_t i = written; i < written + n; ++i) {
            const TExternRef& r = FExternRefs[static_cast<size_t>(i)];
            writer.WriteWord(static_cast<uint16_t>(r.SupBook));
            writer.WriteWord(static_cast<uint16_t>(r.FirstSheet));
            writer.WriteWord(static_cast<uint16_t>(r.LastSheet));
        }
        written += n;
    } while (written < count);
}

int32_t TReferences::TotalSize() const {
    if (FSupBooks.empty()) return 0;
    int32_t size = 0;
    for (const auto& book : FSupBooks) {
        size += book->TotalSize();
        for (const auto& name : book->ExternNames) size += name->TotalSize();
    }
    const int32_t count = ExternRefCount();
    // Must agree with the loop in SaveToStream, including the single record for an empty table.
    // 2000 entries need 2 records: 2 bytes of count, 12000 of entries and 8 of headers.
    const int32_t chunks = count == 0 ? 1 : (count + ExternSheetChunk - 1) / ExternSheetChunk;
    return size + 2 + 6 * count + 4 * chunks;
}

TRecordPtr<TSupBookRecord> TSupBookRecord::CreateSelf(int32_t sheetCount) {
    std::vector<uint8_t> data = {static_cast<uint8_t>(sheetCount), static_cast<uint8_t>(sheetCount >> 8), 0x01, 0x04};
    return MakeRecord<TSupBookRecord>(RecordId, std::move(data));
}

TSupBookKind TSupBookRecord::Kind() const {
    // A kind fixed on creation outranks the bytes, which can be ambiguous for a book without
    // sheets.
    if (FMadeKind) return *FMadeKind;
    // The books for the workbook itself and for add-ins have exactly four bytes and no path, so
    // the length is tested before the word at offset 2 is read as a mark.
    if (DataSize() == 4) {
        if (GetWord(2) == 0x0401) return TSupBookKind::SelfReference;
        if (GetWord(2) == 0x3A01) return TSupBookKind::AddIn;
    }
    if (DataSize() >= 5 && GetWord(0) == 0) {
        const int32_t n = GetWord(2);
        // A book linked for its names alone also stores no sheets: the separator of application
        // and topic tells a DDE or OLE link apart.
        if (n >= 1 && n <= 255 && PathText().find(LinkSeparator) != std::u16string::npos) return TSupBookKind::Link;
    }
    // Whatever matches no other form counts as an external book, damaged records included; reading
    // their sheet names may then raise an error.
    return TSupBookKind::ExternalBook;
}

std::u16string TSupBookRecord::PathText() const {
    // The sheet count, the character count and the option byte take five bytes; anything shorter
    // has no path.
    if (DataSize() < 5) return {};
    int64_t size = 0;
    std::u16string text;
    ReadBiffString(true, Data, 2, std::nullopt, text, size);
    return text;
}

std::u16string TSupBookRecord::DecodeFileName(std::u16string_view encoded) {
    std::u16string result;
    result.reserve(encoded.size() + 8);
    // Expects the text without its leading 0x01. From 0x01, "C", "data", 0x03, "b.xls" it builds
    // "C:\data\b.xls".
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char16_t c = encoded[i];
        switch (c) {
        case 0x01:
            if (i + 1 < encoded.size()) {
                // Consumes the character after the code as well: "@" for a network path, otherwise
                // the drive letter. A code at the very end adds nothing.
                const char16_t next = encoded[++i];
                if (next == u'@') {
                    result += u"\\\\";
                } else {
                    // The separator that follows a drive letter is the backslash after the colon,
                    // not a second one.
                    result += next;
                    result += u":\\";
                    if (i + 1 < encoded.size() && (encoded[i + 1] == 0x02 || encoded[i + 1] == 0x03)) ++i;
                }
            }
            break;
        case 0x02:
        case 0x03:
            result += u'\\';
            break;
        case 0x04:
            result += u"..\\";
            break;
        default:
            // Control characters that have no meaning here are dropped from the name.
            if (c > 31) result += c;
        }
    }
    return result;
}

std::u16string TSupBookRecord::GetFileName() const {
    const TSupBookKind kind = Kind();
    if (kind == TSupBookKind::SelfReference || kind == TSupBookKind::AddIn) return {};
    const std::u16string path = PathText();
    if (path.empty()) return {};
    // Only text with this mark is encoded. A link begins with its application name and so comes
    // back as stored, separator included.
    if (path[0] == 0x01) return DecodeFileName(std::u16string_view(path).substr(1));
    if (path[0] == 0x00 || path[0] == 0x02) return {};
    return path;
}

std::u16string TSupBookRecord::GetSheetName(int32_t index, const TSheetNameSource* sheets,
                                           const TRecoveryOptions* recovery) const {
    // Callers that pass no recovery options get the error itself. With them the error becomes a
    // placeholder name, reported at most once per record; the flag is set only while somebody
    // listens, so a listener added later still gets the report.
    if (!recovery) return ReadSheetName(index, sheets);
    try {
        return ReadSheetName(index, sheets);
    } catch (const Exception& e) {
        // A damaged record of another book must not stop the workbook, nor the formulas that name
        // it, from being read: recovery mode marks the name, else it reads as a lost sheet.
        if (TabuloTrace::HasListeners() && !std::exchange(FDamageTold, true))
            TabuloTrace::Report([&] {
                return std::make_unique<TRecoveryInvalidNameError>(
                    XlsMessages::FormatMessage(TXlsErr::FileHasInvalidName, {}, -1), e.Message(), index + 1,
                    recovery->FileName);
            });
        return recovery->Enabled ? std::u16string(u"INVALID") : RefError;
    }
}

void TSupBookRecord::ReportDamagedSheetNames(const TRecoveryOptions& recovery) const {
    if (FDamageTold || Kind() != TSupBookKind::ExternalBook || !TabuloTrace::HasListeners()) return;
    // Stays at -1 while the path is read, which is how the handler tells a damaged path from a
    // damaged sheet name.
    int32_t index = -1;
    try {
        int64_t size = 0;
        int64_t offset = 2;
        ReadWholeString(Data, offset, size); // the path
        offset += size;
        // Reads through all the names and throws them away; the first one that cannot be read
        // whole ends the walk with index pointing at it.
        for (index = 0; index < SheetCount(); ++index) {
            ReadWholeString(Data, offset, size);
            offset += size;
        }
    } catch (const Exception& e) {
        // Shared with GetSheetName, which then returns its placeholder without reporting the same
        // record again.
        FDamageTold = true;
        const TMessageArg args[] = {TMessageArg(SheetCount()), TMessageArg(index + 1)};
        // A text running past the record says more than the range error it raises.
        const std::u16string why =
            dynamic_cast<const ERangeError*>(&e) == nullptr ? e.Message()
            : index < 0 ? std::u16string(u"its path runs past the record's end")
                        : StringFormatInvariant(u"its sheet name {1} runs past the record's end", args, 1);
        std::u16string text = XlsMessages::FormatMessage(TXlsErr::FileHasInvalidName, {}, -1) +
                              u" The SUPBOOK record of another workbook: " + why +
                              StringFormatInvariant(u"; of the {0} sheet names of the other workbook, those from "
                                                    u"sheet {1} on read as ",
                                                    args, 2) +
                              (recovery.Enabled ? u"INVALID" : u"#REF!") + u".";
        TabuloTrace::Report([&] {
            return std::make_unique<TRecoveryInvalidNameError>(std::move(text), e.Message(), std::max(index, 0) + 1,
                                                               recovery.FileName);
        });
    }
}

std::u16string TSupBookRecord::ReadSheetName(int32_t index, const TSheetNameSource* sheets) const {
    // An index that names no sheet gives the error text rather than an exception; exceptions are
    // left for damaged bytes.
    if (index < 0) return RefError;
    const TSupBookKind kind = Kind();
    if (kind == TSupBookKind::SelfReference) {
        if (!sheets || index >= sheets->SheetCount()) return RefError;
        // The record for the workbook itself stores no names, so they come from the live sheet
        // list.
        return sheets->SheetName(index);
    }
    if (kind != TSupBookKind::ExternalBook || index >= SheetCount()) return RefError;
    int64_t size = 0;
    int64_t offset = 2;
    ReadWholeString(Data, offset, size); // the path
    offset += size;
    // The texts differ in length, so each one before the wanted name has to be read to find where
    // the next begins. The loop needs no end test: index is below the sheet count, and a record
    // that ends too early raises an error.
    for (int32_t i = 0;; ++i) {
        std::u16string name = ReadWholeString(Data, offset, size);
        if (i == index) return name;
        offset += size;
    }
}

std::u16string TSupBookRecord::GetLinkText() const {
    if (Kind() != TSupBookKind::Link) return {};
    const std::u16string path = PathText();
    const size_t split = path.find(LinkSeparator);
    std::u16string app = path.substr(0, split);
    std::u16string topic = split == std::u16string::npos ? std::u16string() : path.substr(split + 1);
    if (!topic.empty()) {
        // The topic carries its own mark, separate from the start of the whole text: 0x01 is an
        // encoded path, while 0x00 and 0x02 leave no topic.
        if (topic[0] == 0x00 || topic[0] == 0x02) topic.clear();
        else if (topic[0] == 0x01) topic = DecodeFileName(std::u16string_view(topic).substr(1));
    }
    if (topic.find(u'\\') != std::u16string::npos) topic = u"file:///" + topic;
    return app + LinkSeparator + topic;
}

bool TSupBookRecord::IsLink() const {
    if (Kind() == TSupBookKind::SelfReference) return false;
    // Add-in books give empty text for both and so do not count. BookPrefixText numbers books by
    // this test.
    return !GetLinkText().empty() || !GetFileName().empty();
}

void TReferences::AddSupBook(TRecordPtr<TSupBookRecord> record) {
    // The count before the push is the index the record is about to get, and the record must be
    // asked before it is moved away.
    if (record->Kind() == TSupBookKind::SelfReference) FSelfIndex = SupBookCount();
    FSupBooks.push_back(std::move(record));
}

int32_t TReferences::AddExternSheet(const TxBaseRecord& record) {
    int64_t size = 0;
    // The entries may run on into continuation records, so the size is summed over the whole
    // chain.
    for (const TxBaseRecord* r = &record; r; r = r->Continue.get()) size += static_cast<int64_t>(r->Data.size());
    // Without its count the record announces at least one entry it does not hold.
    if (size < 2) return 1;
    const TxBaseRecord* current = &record;
    int32_t position = 0;
    std::array<uint8_t, 6> entry{};
    ReadContinuedBytes(current, position, std::span<uint8_t>(entry.data(), 2));
    const int32_t count = entry[0] | entry[1] << 8;
    // Takes no more entries than the bytes can hold, whatever the count says: a count of 3 in 14
    // bytes gives (14 - 2) / 6 = 2 entries, and the result is 1 entry short.
    const int32_t held = static_cast<int32_t>(std::min<int64_t>(count, (size - 2) / 6));
    FExternRefs.reserve(FExternRefs.size() + static_cast<size_t>(held));
    for (int32_t i = 0; i < held; ++i) {
        ReadContinuedBytes(current, position, entry);
        FExternRefs.push_back(TExternRef{entry[0] | entry[1] << 8, entry[2] | entry[3] << 8, entry[4] | entry[5] << 8});
    }
    return count - held;
}

void TReferences::AddExternName(TRecordPtr<TExternNameRecord> record) {
    // A name has nowhere to go until a book has been read.
    if (FSupBooks.empty()) XlsMessages::RaiseError(TXlsErr::InvalidFile);
    FSupBooks.back()->ExternNames.push_back(std::move(record));
}

void TReferences::EnsureSelfSupBook(int32_t sheetCount) {
    // Does nothing when the record exists already; the sheet count given then is not compared with
    // the stored one.
    if (FSelfIndex < 0) AddSupBook(TSupBookRecord::CreateSelf(sheetCount));
}

int32_t TReferences::AddLocalSheetRef(int32_t sheetCount, int32_t firstSheet, int32_t lastSheet) {
    EnsureSelfSupBook(sheetCount);
    return FindOrAddEntry(FSelfIndex, firstSheet, lastSheet);
}

const TSupBookRecord& TReferences::SupBook(int32_t index) const {
    if (index < 0 || index >= SupBookCount())
        XlsMessages::RaiseError(TXlsErr::PropertyIndexOutOfRange,
                                {index, u"idx", int32_t(0), SupBookCount() - 1});
    return *FSupBooks[static_cast<size_t>(index)];
}

const TExternRef& TReferences::ExternRef(int32_t externSheet) const {
    if (externSheet < 0 || externSheet >= ExternRefCount()) RaiseSheetReference(externSheet, ExternRefCount());
    return FExternRefs[static_cast<size_t>(externSheet)];
}

bool TReferences::IsLocalSupBook(int32_t supBook) const {
    // A negative index is taken as the workbook itself, and one past the end as a book that is not
    // local.
    if (supBook < 0) return true;
    if (supBook >= SupBookCount()) return false;
    return FSupBooks[static_cast<size_t>(supBook)]->Kind() == TSupBookKind::SelfReference;
}

int32_t TReferences::ExternNameCount(int32_t externSheet, int32_t ownNames) const {
    if (externSheet < 0 || externSheet >= ExternRefCount()) return -1;
    const int32_t supBook = FExternRefs[static_cast<size_t>(externSheet)].SupBook;
    // Tested before the upper bound, as local names are kept outside this class and their number
    // is given by the caller.
    if (IsLocalSupBook(supBook)) return ownNames;
    if (supBook >= SupBookCount()) return -1;
    return static_cast<int32_t>(FSupBooks[static_cast<size_t>(supBook)]->ExternNames.size());
}

bool TReferences::IsAddInSupBook(int32_t supBook) const {
    if (supBook < 0 || supBook >= SupBookCount()) return false;
    return FSupBooks[static_cast<size_t>(supBook)]->Kind() == TSupBookKind::AddIn;
}

bool TReferences::IsLocalSheet(int32_t externSheet) const { return IsLocalSupBook(ExternRef(externSheet).SupBook); }

bool TReferences::IsAddInSheetRef(int32_t externSheet) const { return IsAddInSupBook(ExternRef(externSheet).SupBook); }

int32_t TReferences::GetLocalSheetIndex(int32_t externSheet) const {
    if (externSheet == 0xFFFF || externSheet == -1) return -1;
    const TExternRef& ref = ExternRef(externSheet);
    // Only an entry with a single local sheet has an index to return; a range of sheets or another
    // book gives -1.
    if (IsLocalSupBook(ref.SupBook) && ref.FirstSheet == ref.LastSheet) return ref.FirstSheet;
    return -1;
}

void TReferences::GetSheetRange(int32_t externSheet, int32_t& first, int32_t& last) const {
    const TExternRef& ref = ExternRef(externSheet);
    if (IsLocalSupBook(ref.SupBook)) {
        first = ref.FirstSheet;
        last = ref.LastSheet;
    } else {
        // An empty range, so a loop from first to last over another book's entry does nothing.
        first = 0;
        last = -1;
    }
}

void TReferences::GetExternSheetInfo(int32_t externSheet, bool& isExternal, std::u16string& fileName, int32_t& first,
                                     int32_t& last) const {
    if (externSheet < 0 || externSheet >= ExternRefCount()) throw EArgumentOutOfRangeException();
    const TExternRef& ref = FExternRefs[static_cast<size_t>(externSheet)];
    isExternal = !IsLocalSupBook(ref.SupBook);
    fileName = GetSupBookFileName(ref.SupBook);
    first = ref.FirstSheet;
    last = ref.LastSheet;
}

void TReferences::GetExternSheetNames(int32_t externSheet, const TSheetNameSource* sheets, std::u16string& first,
                                      std::u16string& last) const {
    const TExternRef& ref = ExternRef(externSheet);
    const TSupBookRecord& book = SupBook(ref.SupBook);
    first = book.GetSheetName(ref.FirstSheet, sheets, &Recovery);
    last = book.GetSheetName(ref.LastSheet, sheets, &Recovery);
}

std::u16string TReferences::GetSupBookFileName(int32_t supBook) const {
    if (supBook < 0 || supBook >= SupBookCount()) return {};
    return FSupBooks[static_cast<size_t>(supBook)]->GetFileName();
}

std::u16string TReferences::GetSheetReferenceText(int32_t externSheet, const TSheetNameSource* sheets, bool fileMode,
                                                  bool bareBookRef) const {
    const TExternRef& ref = ExternRef(externSheet);
    // A reference to the book as a whole, when the caller asks for it in short form.
    if (bareBookRef && ref.FirstSheet == BookWithoutSheet && ref.LastSheet == BookWithoutSheet) return u"!";
    const TSupBookRecord& book = SupBook(ref.SupBook);
    std::u16string sheetPart = book.GetSheetName(ref.FirstSheet, sheets, &Recovery);
    if (ref.LastSheet == ref.FirstSheet) return GetBookPrefix(ref.SupBook, sheetPart, fileMode);
    // A range of sheets: the colon between the two names asks for no quotes by itself; the whole
    // prefix is quoted when either side needs it.
    const std::u16string lastName = book.GetSheetName(ref.LastSheet, sheets, &Recovery);
    const std::u16string firstPrefix = GetBookPrefix(ref.SupBook, sheetPart, fileMode);
    // Takes off the trailing "!". For an empty prefix the length wraps round to the largest value,
    // and the result is empty as well.
    const std::u16string firstBare = firstPrefix.substr(0, firstPrefix.size() - 1);
    // A leading quote shows that the first part needed quoting. The last name is tested on its own
    // because the colon would call for quotes in every range: Jan and Mar give Jan:Mar!, but "Jan
    // 1" and Mar give 'Jan 1:Mar'!.
    const bool quoted = (!firstBare.empty() && firstBare[0] == u'\'') || QuoteSheetNameIfNeeded(lastName) != lastName;
    std::u16string whole = BookPrefixText(ref.SupBook, sheetPart + u":" + lastName, fileMode);
    if (quoted) return QuoteSheetNameIfNeeded(whole) + u"!";
    return whole + u"!";
}

std::u16string TReferences::GetBookPrefix(int32_t supBook, std::u16string_view sheetPart, bool fileMode) const {
    const std::u16string result = BookPrefixText(supBook, sheetPart, fileMode);
    // With neither book nor sheet there is nothing to set off, so no lone "!" is produced.
    if (result.empty()) return result;
    return QuoteSheetNameIfNeeded(result) + u"!";
}

std::u16string TReferences::BookPrefixText(int32_t supBook, std::u16string_view sheetPart, bool fileMode) const {
    std::u16string result;
    if (!IsLocalSupBook(supBook)) {
        if (!fileMode) {
            result = GetSupBookFileName(supBook);
            if (!sheetPart.empty()) {
                // The brackets enclose the file name but not its folder: "C:\data\b.xls" with Jan
                // gives "C:\data\[b.xls]Jan". Without a sheet the plain file name is left as it
                // is.
                const size_t slash = result.rfind(u'\\');
                result.insert(slash == std::u16string::npos ? 0 : slash + 1, u"[");
                result += u']';
                result += sheetPart;
            }
        } else if (IsAddInSupBook(supBook)) {
            result = sheetPart;
        } else {
            int32_t n = 0;
            // Books are numbered from 1 in list order, counting only those that IsLink accepts. In
            // the order self, b.xls, add-in, c.xls, the last is [2].
            for (int32_t i = 0; i <= supBook && i < SupBookCount(); ++i)
                if (FSupBooks[static_cast<size_t>(i)]->IsLink()) ++n;
            result = u"[";
            for (char c : std::to_string(n)) result += static_cast<char16_t>(c);
            result += u']';
            result += sheetPart;
        }
    } else {
        result = sheetPart;
        // In file form a local reference without a sheet still needs a book, and 0 stands for the
        // workbook itself.
        if (fileMode && result.empty()) result = u"[0]";
    }
    return result;
}

} // namespace tabulo

namespace tabulo {

TExternalSheetCache::TExternalSheetCache() = default;
TExternalSheetCache::~TExternalSheetCache() = default;
TSupBookRecord::~TSupBookRecord() = default;

void TExternalSheetCache::SetCell(int32_t row, int32_t col, TRecordPtr<TCellRecord> record) {
    // The row fills the upper half of the key and the column the lower. Going through uint32_t
    // keeps a negative column from spreading its sign bits over the row. GetCell must build the
    // same key.
    const uint64_t key = (uint64_t(uint32_t(row)) << 32) | uint32_t(col);
    // A null record removes the cell, so a stored entry is never null.
    if (record) FCells.insert_or_assign(key, std::move(record));
    else FCells.erase(key);
}

const TCellRecord* TExternalSheetCache::GetCell(int32_t row, int32_t col) const {
    auto it = FCells.find((uint64_t(uint32_t(row)) << 32) | uint32_t(col));
    return it == FCells.end() ? nullptr : it->second.get();
}

TExternalSheetCache* TSupBookRecord::GetCache(int32_t sheet) {
    // Only sheets whose names an external book stores can have a cache; the markers and other
    // kinds of book get null.
    if (sheet < 0 || Kind() != TSupBookKind::ExternalBook || sheet >= SheetCount()) return nullptr;
    if (FCaches.size() <= size_t(sheet)) FCaches.resize(size_t(sheet) + 1);
    auto& cache = FCaches[size_t(sheet)];
    // Created on first use. The vector holds pointers, so a cache already handed out stays where
    // it is when the vector grows for a later sheet.
    if (!cache) cache = std::make_unique<TExternalSheetCache>();
    return cache.get();
}

const TExternalSheetCache* TSupBookRecord::FindCache(int32_t sheet) const {
    // Looks without creating: null means that nothing has been cached for the sheet, or that the
    // index is out of range.
    return sheet >= 0 && size_t(sheet) < FCaches.size() ? FCaches[size_t(sheet)].get() : nullptr;
}

} // namespace tabulo
