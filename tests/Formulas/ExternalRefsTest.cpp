/*
 * Checks how workbook references to sheets, other books, DDE links and add-in functions are
 * decoded, built, printed, saved and read back. The tests put raw BIFF8 bytes into SUPBOOK,
 * EXTERNNAME and EXTERNSHEET records, hand them to a TReferences table and compare its entries and
 * printed prefixes with expected values. Entries point at SUPBOOKs by position, and an EXTERNNAME
 * joins the SUPBOOK added last, so records must be fed in file order. One test swaps in the shared
 * TabuloTrace::OnError handler and has to clear it again. The last test compares the tables of
 * real workbooks with those a Python script reports.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "TokenTestUtil.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using Bytes = std::vector<uint8_t>;

// Stands in for the workbook that supplies its own sheet names. Names.at throws for a bad index,
// so a lookup that reaches it unchecked shows up as an exception instead of a wrong name.
class TFakeSheets final : public TSheetNameSource {
public:
    std::vector<std::u16string> Names;
    int32_t SheetCount() const override { return static_cast<int32_t>(Names.size()); }
    std::u16string SheetName(int32_t index) const override { return Names.at(static_cast<size_t>(index)); }
};

// A BIFF8 string with a 16-bit count and 8-bit characters (control characters allowed).
void AppendString(Bytes& b, std::u16string_view text) {
    // The count goes low byte first, then an option byte of 0 that marks 8-bit characters: "Alpha"
    // starts 05 00 00. Characters are cut to one byte, so text must stay below U+0100.
    b.push_back(static_cast<uint8_t>(text.size()));
    b.push_back(static_cast<uint8_t>(text.size() >> 8));
    b.push_back(0);
    for (char16_t c : text) b.push_back(static_cast<uint8_t>(c));
}

// Lays out the sheet count, the encoded path, then the sheet names. The count's high byte is fixed
// at 0, so at most 255 sheets fit. An empty list gives count 0, which the DDE cases below rely on.
TRecordPtr<TSupBookRecord> ExternalBook(std::u16string_view path, std::initializer_list<std::u16string_view> sheets) {
    Bytes b = {static_cast<uint8_t>(sheets.size()), 0};
    AppendString(b, path);
    for (auto s : sheets) AppendString(b, s);
    return MakeRecord<TSupBookRecord>(TSupBookRecord::RecordId, std::move(b));
}

// Takes the bytes as they are, for the short self and add-in forms and for deliberately damaged
// records.
TRecordPtr<TSupBookRecord> SupBook(Bytes data) { return MakeRecord<TSupBookRecord>(TSupBookRecord::RecordId, std::move(data)); }

TEST(ExternalRefs, SupBookKindsAndEncodedPaths) {
    // 03 00 is the sheet count 3, low byte first; the last two bytes separate this workbook (01
    // 04) from the add-in form (01 3A).
    auto self = SupBook({0x03, 0x00, 0x01, 0x04});
    EXPECT_EQ(self->Kind(), TSupBookKind::SelfReference);
    EXPECT_EQ(self->SheetCount(), 3);
    EXPECT_EQ(SupBook({0x01, 0x00, 0x01, 0x3A})->Kind(), TSupBookKind::AddIn);
    EXPECT_EQ(TSupBookRecord::CreateSelf(5)->Data, (Bytes{0x05, 0x00, 0x01, 0x04}));

    // A leading \1 marks an encoded path. After it, \1C becomes C:\, \1@ becomes \\, \2 a root
    // backslash, \3 a separator and \4 a step up (..\). The \3 right after a drive letter adds no
    // second backslash. These are octal escapes, which end at the first non-octal character; in
    // hex, \x3d would swallow the d of "dir".
    const struct {
        std::u16string Stored;
        std::u16string FileName;
    } cases[] = {
        {u"\1\1C\3dir\3book.xls", u"C:\\dir\\book.xls"},
        {u"\1\1@server\3share\3b.xls", u"\\\\server\\share\\b.xls"},
        {u"\1\4b.xls", u"..\\b.xls"},
        {u"\1\2top\3b.xls", u"\\top\\b.xls"},
        {u"\1b.xls", u"b.xls"},
        {u"\1\5x\7y.xls", u"xy.xls"}, // other control characters are dropped
        {u"\1\1", u""},               // a drive marker without its letter
        {u"plain\\b.xls", u"plain\\b.xls"},
        {u"\2", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        auto book = ExternalBook(c.Stored, {u"Sheet1"});
        EXPECT_EQ(book->Kind(), TSupBookKind::ExternalBook);
        EXPECT_EQ(book->GetFileName(), c.FileName) << test::U8(c.Stored);
        // A book counts as a link exactly when its path decodes to some text, so the drive marker
        // without a letter, the lone \2 and the empty path are not links.
        EXPECT_TRUE(book->IsLink() == !c.FileName.empty());
    }
    EXPECT_TRUE(self->GetFileName().empty());
    EXPECT_FALSE(self->IsLink());

    // A DDE link: application, separator, topic (an encoded path gets the file prefix).
    auto dde = ExternalBook(u"Excel\3\1\1C\3x.xls", {});
    // With no sheets and a \3 in the text, the record is a link and not a book.
    EXPECT_EQ(dde->Kind(), TSupBookKind::Link);
    EXPECT_EQ(dde->GetLinkText(), u"Excel\3file:///C:\\x.xls");
    EXPECT_TRUE(dde->IsLink());
    // The topic is a lone \2, which decodes to nothing, but the separator after the application
    // stays.
    EXPECT_EQ(ExternalBook(u"Word\3\2", {})->GetLinkText(), u"Word\3");
}

TEST(ExternalRefs, SheetNamesOfBooks) {
    TFakeSheets sheets;
    sheets.Names = {u"First", u"Second"};
    auto book = ExternalBook(u"\1b.xls", {u"Alpha", u"Beta"});
    EXPECT_EQ(book->GetSheetName(0, &sheets), u"Alpha");
    EXPECT_EQ(book->GetSheetName(1, &sheets), u"Beta");
    // Only indexes 0 and 1 exist; one past the end and a negative index both give the lost-sheet
    // text instead of an error.
    EXPECT_EQ(book->GetSheetName(2, &sheets), u"#REF!");
    EXPECT_EQ(book->GetSheetName(-1, &sheets), u"#REF!");
    auto self = TSupBookRecord::CreateSelf(2);
    // A self reference stores no names, so the name comes from the sheet source passed in.
    EXPECT_EQ(self->GetSheetName(1, &sheets), u"Second");
    // Index 2 equals the size of Names, where the fake's at() would throw, so the range has to be
    // settled before the source is asked.
    EXPECT_EQ(self->GetSheetName(2, &sheets), u"#REF!");
    EXPECT_EQ(self->GetSheetName(0xFFFE, &sheets), u"#REF!");
    // A sheet name cut short by the record's end is an error, never a read past the data.
    Bytes cut = {0x02, 0x00};
    AppendString(cut, u"\1b.xls");
    AppendString(cut, u"Alpha");
    // The second name announces nine characters but only one, B, follows.
    cut.insert(cut.end(), {0x09, 0x00, 0x00, 'B'});
    auto broken = SupBook(cut);
    // Damage in a later name leaves the earlier ones readable.
    EXPECT_EQ(broken->GetSheetName(0, nullptr), u"Alpha");
    EXPECT_THROW(broken->GetSheetName(1, nullptr), ERangeError);

    // With recovery options the damaged name is reported to the load-error trace; recovery mode
    // reads it "INVALID".
    TRecoveryOptions recovery{true, u"damaged.xls"};
    std::vector<std::u16string> reports;
    // The handler is shared by the whole program and captures the local reports by reference, so
    // it must be cleared before this test returns. ASSERT_NE leaves only the lambda, not the test.
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        const auto* invalid = dynamic_cast<const TRecoveryInvalidNameError*>(&info);
        ASSERT_NE(invalid, nullptr);
        // The request for sheet 1 is reported with Index 2.
        EXPECT_EQ(invalid->Index, 2);
        EXPECT_EQ(invalid->FileName, u"damaged.xls");
        EXPECT_FALSE(invalid->ErrorMessage.empty());
        reports.push_back(info.Message());
    };
    // First report, from the record held in broken. The intact name on the next line adds none.
    EXPECT_EQ(broken->GetSheetName(1, nullptr, &recovery), u"INVALID");
    EXPECT_EQ(broken->GetSheetName(0, nullptr, &recovery), u"Alpha");
    TReferences refs;
    // A new record is built from the same bytes because broken has already reported its damage;
    // this one supplies the second and last report.
    refs.AddSupBook(SupBook(cut));
    // One entry: count 1, SUPBOOK 0, first and last sheet 1, which is the cut name.
    Bytes entries = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
    refs.AddExternSheet(*MakeRecord<TxBaseRecord>(0x0017, entries));
    // Recovery off, a workbook's references read the damaged name as a lost sheet, reported too.
    refs.Recovery = TRecoveryOptions{false, u"damaged.xls"};
    EXPECT_EQ(refs.GetSheetReferenceText(0, nullptr, false), u"'[b.xls]#REF!'!");
    // Switching recovery on changes the text but adds no report, since this record has already
    // been reported.
    refs.Recovery = recovery;
    EXPECT_EQ(refs.GetSheetReferenceText(0, nullptr, false), u"[b.xls]INVALID!");
    TabuloTrace::OnError = nullptr;
    // Once for each record, however often its names are asked for.
    EXPECT_EQ(reports, std::vector<std::u16string>(2, u"The file has an invalid name."));
    // Without a listener nothing is reported, and the name still stands in.
    EXPECT_EQ(broken->GetSheetName(1, nullptr, &recovery), u"INVALID");
}

TEST(ExternalRefs, PathsAreEncodedAsStored) {
    // The encoder writes a drive as \1C with no \3 after it, while the decoding cases above carry
    // one; both forms decode to the same path. The drive marker needs a backslash after the colon,
    // so C:dir\book.xls keeps its C: as plain text.
    const struct {
        std::u16string Path;
        std::u16string Stored;
    } cases[] = {
        {u"C:\\dir\\book.xls", u"\1\1Cdir\3book.xls"},
        {u"C:/dir/book.xls", u"\1\1Cdir\3book.xls"},
        {u"C:book.xls", u"\1C:book.xls"}, // no directory part
        {u"C:dir\\book.xls", u"\1C:dir\3book.xls"}, // on the drive's current folder, not its root
        {u"C:..\\up\\b.xls", u"\1C:\4up\3b.xls"},
        {u"c:\\b.xls", u"\1\1cb.xls"},
        {u"\\\\server\\share\\b.xls", u"\1\1@server\3share\3b.xls"},
        {u"..\\..\\up\\b.xls", u"\1\4\4up\3b.xls"},
        {u"\\top\\b.xls", u"\1\2top\3b.xls"},
        {u"b.xls", u"\1b.xls"},
        {u"#REF!", u"#REF!"},
        {u"  ", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TSupBookRecord::EncodeFileName(c.Path), c.Stored) << test::U8(c.Path);
        // Leaves out "#REF!" and the blank path, which are stored without the leading \1 and so
        // have nothing to decode.
        if (c.Stored.size() > 1 && c.Stored[0] == 1) {
            // Slashes are stored as separators and come back as backslashes, so the expected path
            // is normalized first.
            std::u16string back = c.Path;
            for (char16_t& ch : back)
                if (ch == u'/') ch = u'\\';
            // DecodeFileName takes the text after the leading \1, hence the substr.
            EXPECT_EQ(TSupBookRecord::DecodeFileName(std::u16string_view(c.Stored).substr(1)), back);
        }
    }

    // A new path keeps the book's sheets; an empty or too long one is refused.
    auto book = ExternalBook(u"\1old.xls", {u"Alpha", u"Beta"});
    book->SetLink(u"D:\\new\\book.xlsx");
    EXPECT_EQ(book->GetFileName(), u"D:\\new\\book.xlsx");
    EXPECT_EQ(book->GetSheetName(1, nullptr), u"Beta");
    EXPECT_EQ(test::MessageOf([&] { book->SetLink(u""); }), u"The string in method \"SetLink\" can't be null or empty\" ");
    // The path is 263 characters long, 3 for the drive and 260 for the name.
    EXPECT_EQ(test::ErrorCodeOf([&] { book->SetLink(u"C:\\" + std::u16string(260, u'x')); }), 62);
    // A refused path leaves the previous one in place.
    EXPECT_EQ(book->GetFileName(), u"D:\\new\\book.xlsx");
}

TEST(ExternalRefs, EntriesAddedAndSaved) {
    TFakeSheets sheets;
    sheets.Names = {u"First", u"Second"};
    TReferences refs;
    // The arguments are the workbook's sheet count and the sheet index. This first call also
    // creates the self SUPBOOK at position 0.
    EXPECT_EQ(refs.AddLocalSingleSheetRef(2, 1), 0);
    // Another book by name: its SUPBOOK, sheets and entry are made once.
    const int32_t range = refs.AddExternSheetRefByName(u"C:\\dir\\book.xls", u"Sheet1", u"Sheet3");
    EXPECT_EQ(range, 1);
    // Book and sheet names match regardless of case, so entry 1 is found again.
    EXPECT_EQ(refs.AddExternSheetRefByName(u"c:\\DIR\\book.xls", u"SHEET1", u"sheet3"), 1);
    // An empty last sheet means a single sheet. Sheet3 is already in the book's list, so only
    // entry 2 is new.
    EXPECT_EQ(refs.AddExternSheetRefByName(u"C:\\dir\\book.xls", u"Sheet3", u""), 2);
    EXPECT_EQ(refs.SupBookCount(), 2);
    EXPECT_EQ(refs.GetSheetReferenceText(1, &sheets, false), u"'C:\\dir\\[book.xls]Sheet1:Sheet3'!");
    // The last argument swaps the path for the book's number in brackets.
    EXPECT_EQ(refs.GetSheetReferenceText(2, &sheets, true), u"[1]Sheet3!");
    // Becomes entry 3 with a third SUPBOOK. With no sheet named, a marker value takes the place of
    // a sheet index.
    const int32_t bookOnly = refs.AddExternSheetRefByName(u"other.xls", u"", u"");
    EXPECT_EQ(refs.ExternRef(bookOnly).FirstSheet, TReferences::BookWithoutSheet);
    // Add-in functions: one SUPBOOK, one entry, one name each.
    int32_t es = 0, name = 0, es2 = 0, name2 = 0;
    refs.AddAddInName(u"EUROCONVERT", es, name);
    refs.AddAddInName(u"euroconvert", es2, name2);
    EXPECT_EQ(es, es2);
    EXPECT_EQ(name, name2);
    EXPECT_TRUE(refs.IsAddInSheetRef(es));
    EXPECT_EQ(refs.SupBook(refs.ExternRef(es).SupBook).ExternNames[size_t(name)]->Name(), u"EUROCONVERT");
    // Adds entries 5 to 1504, all different from entry 0 (sheet 1 alone). The total of 1505 is
    // enough to overflow one EXTERNSHEET record.
    for (int i = 0; i < 1500; ++i) refs.AddLocalSheetRef(2, i, i + 1);

    // Saved: SUPBOOKs with their EXTERNNAMEs, then the EXTERNSHEET continued past 1370 entries;
    // read back, the same tables.
    TMemoryDataStream out;
    refs.SaveToStream(out, TSaveData{});
    EXPECT_EQ(refs.TotalSize(), static_cast<int32_t>(out.Data().size()));
    const Bytes& d = out.Data();
    TReferences back;
    std::unique_ptr<TxBaseRecord> externSheet;
    std::vector<int32_t> ids;
    // Walks the saved bytes record by record: two bytes of id, two of size, low byte first, then
    // the body.
    for (size_t p = 0; p + 4 <= d.size();) {
        const int32_t id = d[p] | d[p + 1] << 8;
        const size_t size = size_t(d[p + 2] | d[p + 3] << 8);
        Bytes body(d.begin() + ptrdiff_t(p + 4), d.begin() + ptrdiff_t(p + 4 + size));
        ids.push_back(id);
        // Order matters here: an EXTERNNAME goes to the latest SUPBOOK, and a CONTINUE needs the
        // EXTERNSHEET before it.
        if (id == TSupBookRecord::RecordId) back.AddSupBook(SupBook(body));
        else if (id == 0x0023) back.AddExternName(MakeRecord<TExternNameRecord>(id, body));
        else if (id == 0x0017) externSheet = std::make_unique<TxBaseRecord>(id, body);
        else if (id == 0x003C) externSheet->AddContinue(MakeRecord<TContinueRecord>(id, body));
        p += 4 + size;
    }
    // Four SUPBOOKs: this workbook, book.xls, other.xls and the add-in, whose EUROCONVERT name
    // follows it.
    EXPECT_EQ(ids, (std::vector<int32_t>{0x01AE, 0x01AE, 0x01AE, 0x01AE, 0x0023, 0x0017, 0x003C}));
    ASSERT_TRUE(externSheet);
    // 2 + 6 * 1370 = 8222 bytes. One more entry would make 8228, over the 8224 bytes a BIFF8
    // record can hold, so the other 135 entries go into the CONTINUE.
    EXPECT_EQ(externSheet->DataSize(), 2 + 6 * 1370);
    // Parsed only after the loop, once the continuation has been attached; earlier, the last 135
    // entries would be lacking.
    back.AddExternSheet(*externSheet);
    ASSERT_EQ(back.ExternRefCount(), refs.ExternRefCount());
    for (int32_t i = 0; i < refs.ExternRefCount(); ++i) {
        EXPECT_EQ(back.ExternRef(i).SupBook, refs.ExternRef(i).SupBook);
        EXPECT_EQ(back.ExternRef(i).LastSheet, refs.ExternRef(i).LastSheet);
    }
    EXPECT_EQ(back.GetSheetReferenceText(1, &sheets, false), u"'C:\\dir\\[book.xls]Sheet1:Sheet3'!");
    EXPECT_EQ(back.SelfReferenceIndex(), 0);
    // Inserted sheets move this workbook's entries, not the other book's.
    back.InsertSheets(1, 3);
    EXPECT_EQ(back.ExternRef(0).FirstSheet, 4);
    EXPECT_EQ(back.ExternRef(5).FirstSheet, 0);
    EXPECT_EQ(back.ExternRef(5).LastSheet, 4);
    EXPECT_EQ(back.ExternRef(3).FirstSheet, TReferences::BookWithoutSheet);
    EXPECT_EQ(back.ExternRef(1).LastSheet, 1);
    // The self SUPBOOK's own count grows too, from 2 to 5.
    EXPECT_EQ(back.SupBook(0).SheetCount(), 5);
    // 5 + 65526 would make 65531 sheets, which is refused with an error.
    EXPECT_EQ(test::ErrorCodeOf([&] { back.InsertSheets(0, 65526); }), 51);
    // Nothing is written without a SUPBOOK.
    TMemoryDataStream none;
    TReferences().SaveToStream(none, TSaveData{});
    EXPECT_TRUE(none.Data().empty());
}

TEST(ExternalRefs, ExternSheetTableAndReferencePrefixes) {
    TReferences refs;
    // SUPBOOK 0 is this workbook with four sheets, 1 a book with two sheets, 2 the add-in form;
    // the entries below refer to these positions.
    refs.AddSupBook(TSupBookRecord::CreateSelf(4));
    refs.AddSupBook(ExternalBook(u"\1\1C\3dir\3book.xls", {u"Sheet1", u"Other sheet"}));
    refs.AddSupBook(SupBook({0x01, 0x00, 0x01, 0x3A}));
    EXPECT_EQ(refs.SelfReferenceIndex(), 0);
    // count 5 split over a CONTINUE in the middle of an entry
    TxBaseRecord sheet(0x0017, Bytes{0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03,
                                     0x00, 0x01, 0x00, 0x00});
    // The first part holds the count and two and a half entries: its last byte is the low half of
    // entry 2's first sheet, and the high half opens this CONTINUE. Entry 3 is SUPBOOK 1, sheets 1
    // to 5, and entry 4 is the add-in. The final six bytes form a sixth entry beyond the count of
    // 5, which must be ignored.
    sheet.AddContinue(MakeRecord<TContinueRecord>(0x003C, Bytes{0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x05, 0x00,
                                                                0x02, 0x00, 0xFE, 0xFF, 0xFE, 0xFF, 0x00, 0x00,
                                                                0xFE, 0xFF, 0xFE, 0xFF}));
    refs.AddExternSheet(sheet);
    ASSERT_EQ(refs.ExternRefCount(), 5);
    EXPECT_EQ(refs.ExternRef(2).SupBook, 1);
    EXPECT_EQ(refs.ExternRef(2).FirstSheet, 0);
    EXPECT_EQ(refs.ExternRef(3).FirstSheet, 1);
    EXPECT_EQ(refs.ExternRef(3).LastSheet, 5);

    EXPECT_EQ(refs.GetLocalSheetIndex(0), 0);
    EXPECT_EQ(refs.GetLocalSheetIndex(1), -1); // a range of sheets
    EXPECT_EQ(refs.GetLocalSheetIndex(2), -1); // another book
    EXPECT_EQ(refs.GetLocalSheetIndex(-1), -1);
    EXPECT_TRUE(refs.IsLocalSheetRef(1));
    EXPECT_FALSE(refs.IsLocalSheetRef(2));
    EXPECT_TRUE(refs.IsAddInSheetRef(4));
    EXPECT_FALSE(refs.IsAddInSheetRef(2));
    int32_t first = 0, last = 0;
    refs.GetSheetRange(1, first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    refs.GetSheetRange(2, first, last);
    // The range is given only for entries of this workbook; another book yields -1.
    EXPECT_EQ(last, -1);
    bool external = false;
    std::u16string file;
    refs.GetExternSheetInfo(2, external, file, first, last);
    EXPECT_TRUE(external);
    EXPECT_EQ(file, u"C:\\dir\\book.xls");
    // Entries run from 0 to 4, so 5 is the first invalid index.
    EXPECT_THROW(refs.GetExternSheetInfo(5, external, file, first, last), EArgumentOutOfRangeException);

    TFakeSheets sheets;
    sheets.Names = {u"A", u"B", u"C", u"D"};
    EXPECT_EQ(refs.GetSheetReferenceText(0, &sheets, false), u"A!");
    EXPECT_EQ(refs.GetSheetReferenceText(1, &sheets, false), u"B:D!");
    EXPECT_EQ(refs.GetSheetReferenceText(2, &sheets, false), u"'C:\\dir\\[book.xls]Sheet1'!");
    EXPECT_EQ(refs.GetSheetReferenceText(2, &sheets, true), u"[1]Sheet1!");
    // Sheet 5 does not exist in a book of two sheets, so the range ends in #REF!; the quotes
    // enclose the bracketed number as well.
    EXPECT_EQ(refs.GetSheetReferenceText(3, &sheets, true), u"'[1]Other sheet:#REF!'!");
    EXPECT_EQ(refs.GetSheetReferenceText(4, &sheets, false, true), u"!");
    EXPECT_EQ(test::MessageOf([&] { refs.GetSheetReferenceText(5, &sheets, false); }),
              u"The index \"5\" of the property \"Sheet Reference\" is not in the range 0-4");

    TReferences empty;
    // With no SUPBOOK loaded there is nothing for the name to belong to.
    EXPECT_EQ(test::ErrorCodeOf([&] { empty.AddExternName(MakeRecord<TExternNameRecord>(0x0023, Bytes(8, 0))); }), 4);
    // Bytes 2 and 3 give sheet index 2 and byte 6 the name length 3, followed by the characters of
    // Foo.
    Bytes name = {0, 0, 0x02, 0x00, 0, 0, 0x03, 0x00, 'F', 'o', 'o', 0, 0};
    refs.AddExternName(MakeRecord<TExternNameRecord>(0x0023, name));
    EXPECT_EQ(refs.SupBook(2).ExternNames.size(), 1u);
    EXPECT_EQ(refs.SupBook(2).ExternNames[0]->Name(), u"Foo");
    EXPECT_EQ(refs.SupBook(2).ExternNames[0]->SheetIndex(), 2);
    // Editing finds the entries of this workbook or adds them after the loaded ones.
    EXPECT_EQ(refs.AddLocalSheetRef(4, 1, 3), 1);
    EXPECT_EQ(refs.AddLocalSingleSheetRef(4, 2), 5);
    EXPECT_EQ(refs.AddLocalSingleSheetRef(4, 2), 5);
    EXPECT_EQ(refs.SupBookCount(), 3);
    TReferences fresh;
    EXPECT_EQ(fresh.AddLocalSingleSheetRef(2, 1), 0);
    EXPECT_EQ(fresh.SelfReferenceIndex(), 0);
    EXPECT_EQ(fresh.SupBook(0).SheetCount(), 2);
    EXPECT_EQ(fresh.GetLocalSheetIndex(0), 1);

    // A truncated EXTERNSHEET gives the whole entries it holds and tells how many it lacks.
    const int32_t before = refs.ExternRefCount();
    // Announces two entries but has eight bytes after the count: one whole entry and two bytes
    // over. One is added and one reported as lacking.
    TxBaseRecord shortSheet(0x0017, Bytes{0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(refs.AddExternSheet(shortSheet), 1);
    EXPECT_EQ(refs.ExternRefCount(), before + 1);
    // A single byte cannot hold even the count; the result is still 1 and the table stays as it
    // was.
    TxBaseRecord noCount(0x0017, Bytes{0x02});
    EXPECT_EQ(refs.AddExternSheet(noCount), 1);
    EXPECT_EQ(refs.ExternRefCount(), before + 1);
}

// The SUPBOOK kinds and EXTERNSHEET tables of every corpus workbook, against python3-xlrd.
TEST(ExternalRefs, CorpusTablesMatchXlrd) {
    TABULO_REQUIRE_CORPUS();
    const std::vector<std::filesystem::path> files = test::CorpusXlsFiles();
    std::vector<std::string> args;
    for (const auto& f : files) args.push_back(f.string());
    // Keyed by bare file name, which is also how the loop below looks results up; the values are
    // the SUPBOOK kinds and the entries as text.
    std::map<std::string, std::pair<std::string, std::string>> oracle;
    {
        const std::string text = test::RunPython("tests/Formulas/extrefs_oracle.py", args);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            // Each line has four tab-separated fields. Fields absent at the end of a line stay
            // empty, which reads as a workbook without tables.
            std::istringstream fields(line);
            std::string tag, name, kinds, entries;
            std::getline(fields, tag, '\t');
            std::getline(fields, name, '\t');
            std::getline(fields, kinds, '\t');
            std::getline(fields, entries, '\t');
            oracle[name] = {kinds, entries};
        }
    }
    // Files unknown to the oracle are skipped below, so an empty or failed script run would
    // otherwise compare nothing.
    ASSERT_GT(oracle.size(), 50u);
    int compared = 0, withTables = 0;
    for (const auto& path : files) {
        auto it = oracle.find(path.filename().string());
        if (it == oracle.end()) continue;
        TReferences refs;
        try {
            TMemoryStream input(test::ReadFileBytes(path));
            TOle2File ole(input);
            if (!ole.TrySelectStream(u"Workbook", true)) continue;
            TEncryptionData encryption;
            TBiffRecordStream rs(ole, encryption);
            rs.ReadHeader();
            std::vector<uint8_t> body;
            int32_t id = 0;
            bool biff8 = false;
            // The header is always read one record ahead, hence the ReadHeader before the loop and
            // the test of HeaderId here.
            while (!(rs.AtEndOfStream() && rs.HeaderId() == BiffIds::Eof)) {
                TRecordPtr<TContinueRecord> chain;
                rs.ReadRecord(nullptr, id, chain, body);
                // The BOF record opens with the version, low byte first; 0x0600 is BIFF8. As biff8
                // starts out false, an older file stops at its first record.
                if (id == 0x0809 && body.size() >= 2) biff8 = (body[0] | body[1] << 8) == 0x0600;
                // 0x002F is FILEPASS, which marks an encrypted workbook; reading stops there with
                // the tables still empty.
                if (!biff8 || id == 0x000A || id == 0x002F) break; // the globals end at their EOF
                if (id == 0x01AE) refs.AddSupBook(MakeRecord<TSupBookRecord>(id, body));
                // The CONTINUE chain goes along with the body, so that entries beyond the first
                // part are read too.
                if (id == 0x0017) refs.AddExternSheet(TxBaseRecord(id, body, std::move(chain)));
            }
        } catch (const Exception&) {
            // A workbook the reader rejects is skipped without counting as compared.
            continue;
        }
        std::string kinds, entries;
        for (int32_t i = 0; i < refs.SupBookCount(); ++i) {
            // One letter for each SUPBOOK in file order, matched against the oracle's string.
            switch (refs.SupBook(i).Kind()) {
            case TSupBookKind::SelfReference: kinds += 'S'; break;
            case TSupBookKind::AddIn: kinds += 'A'; break;
            case TSupBookKind::Link: kinds += 'L'; break;
            case TSupBookKind::ExternalBook: kinds += 'E'; break;
            }
        }
        for (int32_t i = 0; i < refs.ExternRefCount(); ++i) {
            const TExternRef& r = refs.ExternRef(i);
            if (i) entries += ';';
            // Builds the oracle's format: two entries might read 0,1,3;1,0,0, each giving SUPBOOK,
            // first and last sheet.
            entries += std::to_string(r.SupBook) + "," + std::to_string(r.FirstSheet) + "," + std::to_string(r.LastSheet);
            (void)refs.GetSheetReferenceText(i, nullptr, false); // must never fail on real tables
        }
        // Where the oracle lists neither kinds nor entries, the file counts as compared but its
        // tables are not checked.
        if (!it->second.first.empty() || !it->second.second.empty()) {
            EXPECT_EQ(kinds, it->second.first) << path.filename();
            EXPECT_EQ(entries, it->second.second) << path.filename();
            ++withTables;
        }
        ++compared;
    }
    printf("compared %d workbooks with xlrd, %d with reference tables\n", compared, withTables);
    // Requires enough workbooks with real tables, so that the test cannot pass on files that have
    // none.
    EXPECT_GT(withTables, 20);
}

} // namespace
} // namespace tabulo
