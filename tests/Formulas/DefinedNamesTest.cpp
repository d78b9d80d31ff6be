/*
 * The tests check how defined names are read from BIFF8 NAME records, kept in a TNameRecordList
 * and written back. NameBody and NameComment build record bodies byte by byte, which
 * CreateFromBiff and AddComment then read; other records are made directly from values. Scope runs
 * through all of it: in memory SheetIndex is zero-based with -1 for the whole workbook, while the
 * record stores it one-based with 0 for the workbook. The last test repeats reading and saving on
 * a corpus of workbooks and compares the names with those another reader finds.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/NamedRange.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "FormulaTestWorkbook.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "TokenTestUtil.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using Bytes = std::vector<uint8_t>;

// A NAME body with 8-bit characters.
Bytes NameBody(int32_t options, std::u16string_view name, int32_t sheet1Based, const Bytes& formula,
               std::u16string_view menu = u"", uint8_t menuLength = 0) {
    // The fixed part is 14 bytes: options at 0, shortcut key at 2, name length at 3, formula size
    // at 4, a reserved word at 6, sheet at 8, then four one-byte text lengths from 10, of which
    // only the first, the menu's, can be set here. A nonzero menuLength overrides the real length,
    // so a test can declare a text that has no bytes behind it.
    Bytes b = {static_cast<uint8_t>(options), static_cast<uint8_t>(options >> 8), 0, static_cast<uint8_t>(name.size()),
               static_cast<uint8_t>(formula.size()), static_cast<uint8_t>(formula.size() >> 8), 0, 0,
               static_cast<uint8_t>(sheet1Based), static_cast<uint8_t>(sheet1Based >> 8),
               static_cast<uint8_t>(menuLength ? menuLength : menu.size()), 0, 0, 0};
    // The zero before the characters is the flag byte for 8-bit storage. It is not counted in the
    // name length, and an empty name leaves it out, so the formula then starts right at offset 14.
    if (!name.empty()) {
        b.push_back(0);
        for (char16_t c : name) b.push_back(static_cast<uint8_t>(c));
    }
    b.insert(b.end(), formula.begin(), formula.end());
    if (!menu.empty()) {
        b.push_back(0);
        for (char16_t c : menu) b.push_back(static_cast<uint8_t>(c));
    }
    return b;
}

// Builds the body of a name comment record: 12 bytes that begin with the record id 0x0894, two
// 16-bit lengths, then both texts, each behind its own flag byte. Only the low byte of each length
// is filled, so neither text may exceed 255 characters.
Bytes NameComment(std::u16string_view name, std::u16string_view comment) {
    Bytes b = {0x94, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(name.size()), 0,
               static_cast<uint8_t>(comment.size()), 0, 0};
    for (char16_t c : name) b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
    for (char16_t c : comment) b.push_back(static_cast<uint8_t>(c));
    return b;
}

TEST(DefinedNames, NameRecordsFromBinary) {
    TFunctionCache cache;
    // Print_Area of the second sheet: Sheet2!$A$1:$C$4 through EXTERNSHEET entry 1.
    const Bytes area = {0x3B, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00};
    // The sheet is stored as 2 and must come back as SheetIndex 1. The name is the single
    // character 6, the code of a built-in name, and the formula is one 11-byte area token.
    auto printArea = TNameRecord::CreateFromBiff(nullptr, NameRecordId, NameBody(0x0020, std::u16string(1, 6), 2, area), cache);
    EXPECT_EQ(printArea->GetName(), std::u16string(1, u'\x06'));
    EXPECT_TRUE(IsBuiltInName(printArea->GetName()));
    EXPECT_EQ(BuiltInNameText(printArea->GetName()[0]), u"_xlnm.Print_Area");
    EXPECT_EQ(printArea->SheetIndex, 1);
    EXPECT_EQ(printArea->Options, 0x0020);
    ASSERT_TRUE(printArea->HasFormula());
    // Name formulas decode in relative mode.
    EXPECT_NE(dynamic_cast<TArea3dNToken*>(printArea->Tokens->GetItem(0)), nullptr);

    // Data ending right after the name: no formula; a menu length without room reads nothing.
    Bytes bare = NameBody(0, u"Bare", 0, {});
    // Byte 4 is the low byte of the formula size. The body ends right after the name, so the
    // reader must compare the declared size with what is left instead of trusting it.
    bare[4] = 7; // a cce with no bytes behind it
    auto noFormula = TNameRecord::CreateFromBiff(nullptr, NameRecordId, bare, cache);
    EXPECT_FALSE(noFormula->HasFormula());
    // A stored sheet of 0 means the workbook, which one-based to zero-based conversion turns into
    // -1.
    EXPECT_EQ(noFormula->SheetIndex, -1);
    // The formula bytes are the integer constant 1. The menu length claims 5 characters, but the
    // body ends with the formula, so the menu stays empty and no error is raised.
    auto noMenu = TNameRecord::CreateFromBiff(nullptr, NameRecordId, NameBody(0, u"M", 0, {0x1E, 0x01, 0x00}, u"", 5), cache);
    EXPECT_TRUE(noMenu->CustomMenu.empty());
    auto menu = TNameRecord::CreateFromBiff(nullptr, NameRecordId, NameBody(0, u"M", 0, {0x1E, 0x01, 0x00}, u"Menu"), cache);
    EXPECT_EQ(menu->CustomMenu, u"Menu");

    // Short data or a name past the end: bounds errors.
    EXPECT_THROW(TNameRecord::CreateFromBiff(nullptr, NameRecordId, Bytes(13, 0), cache), ERangeError);
    Bytes cut = NameBody(0, u"Long", 0, {});
    // The body shrinks from 19 to 17 bytes: 14 fixed, one flag byte and two of the four declared
    // characters. Unlike a formula or menu that is not there, a name cut short is an error.
    cut.resize(cut.size() - 2);
    EXPECT_THROW(TNameRecord::CreateFromBiff(nullptr, NameRecordId, cut, cache), ERangeError);
    // An undecodable formula names the token: a name has no cell.
    EXPECT_EQ(test::MessageOf([&] { TNameRecord::CreateFromBiff(nullptr, NameRecordId, NameBody(0, u"X", 0, {0x1A}), cache); }),
              u"Error reading formula, Token Id: 0x1A is not supported");

    // The look-up ignores case but needs the _xlnm. prefix. Without it, Print_Area is an ordinary
    // name and gives -1.
    EXPECT_EQ(BuiltInNameCode(u"_XLNM.print_area"), 6);
    EXPECT_EQ(BuiltInNameCode(u"_xlnm._FilterDatabase"), 13);
    EXPECT_EQ(BuiltInNameCode(u"Print_Area"), -1);
}

// Three names cover the cases: Total for the workbook at position 0, the same text for sheet 0 at
// position 1, and Only for sheet 2 at position 2. One text may repeat as long as the scopes
// differ.
TEST(DefinedNames, ScopesLookUpsAndComments) {
    TFunctionCache cache;
    TNameRecordList names;
    names.Add(TNameRecord::CreateFromBiff(&names, NameRecordId, NameBody(0, u"Total", 0, {0x1E, 0x01, 0x00}), cache));
    names.Add(TNameRecord::CreateFromBiff(&names, NameRecordId, NameBody(0, u"total", 1, {0x1E, 0x02, 0x00}), cache));
    names.Add(TNameRecord::CreateEmptyLocal(u"Only", 2));
    EXPECT_EQ(names.Find(-1, u"TOTAL"), names[0]);
    EXPECT_EQ(names.Find(0, u"Total"), names[1]);
    EXPECT_EQ(names.Find(1, u"Total"), nullptr);
    // GetNameIndex takes a one-based sheet, unlike Find and FindNameIndex, so 1 here is the sheet
    // whose SheetIndex is 0.
    EXPECT_EQ(names.GetNameIndex(u"total", 1, false), 1);
    // With the last argument true, a sheet without its own name falls back to the workbook's.
    // Sheet 2 has no total of its own, so position 0 is found; with false the same search gives
    // -1.
    EXPECT_EQ(names.GetNameIndex(u"total", 2, true), 0);
    EXPECT_EQ(names.GetNameIndex(u"total", 2, false), -1);
    // The fallback goes to the workbook scope and not to other sheets, so a name local to sheet 2
    // stays hidden from the first sheet.
    EXPECT_EQ(names.GetNameIndex(u"only", 1, true), -1);
    EXPECT_TRUE(names.NameExists(u"ONLY"));
    EXPECT_FALSE(names.NameExists(u"Other"));
    EXPECT_EQ(names.FindNameIndex(2, u"Only"), 2);

    // A comment record carries only the name's text, not its scope. Comments are therefore dealt
    // out in order to the names with that text, ignoring case: the first goes to position 0, the
    // second to position 1, and the third finds both taken and changes neither.
    names.AddComment(NameComment(u"TOTAL", u"first"));
    names.AddComment(NameComment(u"Total", u"second"));
    names.AddComment(NameComment(u"Total", u"third"));
    EXPECT_EQ(names[0]->Comment, u"first");
    EXPECT_EQ(names[1]->Comment, u"second");

    // Positions stay right after a deletion in the middle.
    names.Delete(0);
    // Only moves from position 2 to 1. The workbook's Total is the one deleted, so the search with
    // scope -1 finds nothing although the sheet's total is still there.
    EXPECT_EQ(names.FindNameIndex(2, u"Only"), 1);
    EXPECT_EQ(names.FindNameIndex(-1, u"Total"), -1);

    TNameRecordList functions;
    // The second call differs only in case and must return the existing entry, so one function
    // never gets two names in the list.
    EXPECT_EQ(functions.FindOrAddAddInFunction(u"MYFUNC", true), 0);
    EXPECT_EQ(functions.FindOrAddAddInFunction(u"myfunc", true), 0);
    const TNameRecord* f = functions[0];
    EXPECT_EQ(f->Options, 0x000B);
    EXPECT_EQ(f->SheetIndex, -1);
    ASSERT_TRUE(f->HasFormula());
    EXPECT_EQ(dynamic_cast<TErrDataToken*>(f->Tokens->GetItem(0))->ErrorCode, 29);
    // The two option values share the bits 0x0002 and 0x0008. The add-in function adds 0x0001 and
    // holds an error token as its formula, while the name made with false adds 0x0004 and has no
    // formula.
    auto vb = TNameRecord::CreateFunctionName(u"Proc", false);
    EXPECT_EQ(vb->Options, 0x000E);
    EXPECT_FALSE(vb->HasFormula());

    // The clone must hold equal tokens in a list of its own. With a shared list, changing the
    // copy's formula would change the original too.
    auto copy = TBaseRecord::CloneAs(names[0], nullptr);
    EXPECT_EQ(copy->GetName(), u"total");
    EXPECT_TRUE(copy->Tokens->SameTokens(names[0]->Tokens.get()));
    EXPECT_NE(copy->Tokens.get(), names[0]->Tokens.get());
    EXPECT_FALSE(names[0]->CloneWithoutTokens()->HasFormula());
}

// Names arrive in any order and in bulk; look-ups between additions, deletions among names not yet
// sorted in, and many names with one text all find what a sorted list would.
TEST(DefinedNames, LookUpsBetweenAdditionsInAnyOrder) {
    TNameRecordList names;
    const std::u16string texts[] = {u"Zeta", u"alpha", u"Mid", u"beta", u"ALPHA"};
    // The fifth text equals the second except for case, but belongs to sheet 0, so order by text
    // alone cannot tell the two apart.
    for (int32_t i = 0; i < 5; ++i) names.Add(TNameRecord::CreateEmptyLocal(texts[i], i == 4 ? 0 : -1));
    EXPECT_EQ(names.Find(-1, u"ALPHA"), names[1]);
    EXPECT_EQ(names.Find(0, u"alpha"), names[4]);
    names.Add(TNameRecord::CreateEmptyLocal(u"aardvark", -1));
    names.Add(TNameRecord::CreateEmptyLocal(u"Omega", 2));
    names.Delete(0); // Zeta, while two names wait to be sorted in
    EXPECT_EQ(names.Find(-1, u"zeta"), nullptr);
    // Deleting position 0 shifts the others down by one: aardvark goes from 5 to 4, Omega from 6
    // to 5 and Mid from 2 to 1. Names not yet sorted in must be renumbered as well as the sorted
    // ones.
    EXPECT_EQ(names.FindNameIndex(-1, u"AARDVARK"), 4);
    EXPECT_EQ(names.FindNameIndex(2, u"omega"), 5);
    EXPECT_EQ(names.FindNameIndex(-1, u"Mid"), 1);
    // The 41 equal texts arrive with falling sheet numbers, so each one belongs before those
    // already added. The scope has to decide the search, and asking for the workbook must still
    // find nothing.
    for (int32_t sheet = 40; sheet >= 0; --sheet) names.Add(TNameRecord::CreateEmptyLocal(u"Same", sheet));
    for (int32_t sheet = 0; sheet <= 40; ++sheet) EXPECT_EQ(names.Find(sheet, u"same")->SheetIndex, sheet);
    EXPECT_EQ(names.Find(-1, u"same"), nullptr);
    EXPECT_TRUE(names.NameExists(u"SAME"));
}

TEST(DefinedNames, FutureFunctionsResolveThroughTheNameList) {
    TFunctionCache cache;
    TNameRecordList names;
    names.Add(TNameRecord::CreateFunctionName(u"_xlfn.AGGREGATE", true));
    // The tokens are a reference to name 1 (one-based), the integers 9 and 6, an area over four
    // rows, and a call of function 255 with four arguments. Function 255 is the call by name,
    // whose first argument is the name itself, leaving three real ones.
    const Bytes formula = {0x23, 0x01, 0x00, 0x00, 0x00, 0x1E, 0x09, 0x00, 0x1E, 0x06, 0x00,
                           0x25, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x04, 0xFF, 0x00};
    bool aggregate = false, subtotal = false;
    auto list = ConvertBiff8ToInternal(&names, 0, 0, aggregate, subtotal, cache, false,
                                       static_cast<int32_t>(formula.size()), 0, formula);
    EXPECT_TRUE(aggregate);
    // Five tokens go in and four come out: the name reference disappears and the call becomes
    // AGGREGATE itself, last in the list after its three arguments.
    ASSERT_EQ(list->Count(), 4);
    EXPECT_EQ(dynamic_cast<TBaseFunctionToken*>(list->GetItem(3))->GetFunctionData()->Name, u"AGGREGATE");
}

TEST(DefinedNames, SavedRecordsReadBack) {
    TFunctionCache cache;
    TNameRecordList names;
    const Bytes area = {0x3B, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00};
    const Bytes printArea = NameBody(0x0020, std::u16string(1, 6), 2, area);
    names.Add(TNameRecord::CreateFromBiff(&names, NameRecordId, printArea, cache));
    EXPECT_EQ(names[0]->SaveBody(), printArea);
    EXPECT_EQ(names[0]->TotalSizeNoHeaders(), static_cast<int32_t>(printArea.size()));

    // Texts, a comment, a shortcut key and 16-bit characters.
    names.Add(TNameRecord::CreateFromValues(NameRecordId, u"Sum of the year", u"status", u"", u"Omega \u03A9", u"",
                                            0, u"k", u"Total", NameOptionMacro, nullptr));
    TMemoryDataStream out;
    names[1]->SaveToStream(out, TSaveData{}, 0);
    const Bytes& written = out.Data();
    EXPECT_EQ(names[1]->TotalSize(), static_cast<int32_t>(written.size()));
    // The stream begins with a four-byte record header, id then body size, both low byte first.
    // The size is needed to find where the body ends, because the comment record follows directly.
    const size_t nameSize = written[2] | written[3] << 8;
    const Bytes body(written.begin() + 4, written.begin() + 4 + static_cast<ptrdiff_t>(nameSize));
    EXPECT_EQ(body[2], 'k');
    auto back = TNameRecord::CreateFromBiff(&names, NameRecordId, body, cache);
    EXPECT_EQ(back->GetName(), u"Total");
    EXPECT_EQ(back->SheetIndex, 0);
    EXPECT_EQ(back->Description, u"Omega \u03A9");
    EXPECT_EQ(back->StatusBar, u"status");
    EXPECT_FALSE(back->HasFormula());
    // The NAMECMT follows and attaches to the name again.
    const size_t at = 4 + nameSize;
    ASSERT_GT(written.size(), at + 4);
    EXPECT_EQ(written[at] | written[at + 1] << 8, NameCommentRecordId);
    TNameRecordList other;
    other.Add(TNameRecord::CreateEmptyLocal(u"total", 0));
    // The first 4 bytes at this point are the second record's header, which AddComment does not
    // expect. The comment is the last thing written, so its body runs to the end of the stream. It
    // attaches to total although it was saved for Total.
    other.AddComment(Bytes(written.begin() + static_cast<ptrdiff_t>(at) + 4, written.end()));
    EXPECT_EQ(other[0]->Comment, u"Sum of the year");

    // Only a letter is a shortcut key.
    names[1]->ShortcutKey = u"1";
    EXPECT_EQ(names[1]->SaveBody()[2], 0);

    // Lengths: a name of 256 characters, a text or a comment over 255 raise core error 156, and
    // nothing is written then.
    struct {
        // A pointer to member lets one loop try the same limit on three different text fields.
        std::u16string TNameRecord::*Field;
        size_t Length;
    } tooLong[] = {{&TNameRecord::Description, 256}, {&TNameRecord::StatusBar, 300}, {&TNameRecord::Comment, 256}};
    for (auto& c : tooLong) {
        // Each case starts from a new record, so the error can only come from the field under
        // test. The second save, with 255 characters, shows that the limit itself is still
        // allowed.
        auto r = TNameRecord::CreateEmptyLocal(u"N", -1);
        (*r).*c.Field = std::u16string(c.Length, u'x');
        TMemoryDataStream none;
        EXPECT_EQ(test::ErrorCodeOf([&] { r->SaveToStream(none, TSaveData{}, 0); }), 156);
        EXPECT_TRUE(none.Data().empty());
        (*r).*c.Field = std::u16string(255, u'x');
        EXPECT_NO_THROW(r->SaveToStream(none, TSaveData{}, 0));
    }
    // The name's own length is already checked in SaveBody, not only when a whole record goes to a
    // stream.
    EXPECT_EQ(test::ErrorCodeOf([&] { TNameRecord::CreateEmptyLocal(std::u16string(256, u'n'), -1)->SaveBody(); }), 156);
    EXPECT_EQ(test::MessageOf([&] { TNameRecord::CreateEmptyLocal(std::u16string(256, u'n'), -1)->SaveBody(); }),
              u"The name cannot have more than 255 characters.");

    // A formula past the record limit goes on in CONTINUE records and reads back whole.
    test::TFormulaTestWorkbook wb;
    std::u16string text = u"={1";
    // Builds a one-column array constant of 1200 numbers. A number takes 9 bytes in the array
    // data, a type byte and an 8-byte double, so the formula needs more than 10800 bytes and
    // cannot fit into one record of 8224.
    for (int i = 2; i <= 1200; ++i) text += u";" + std::u16string(1, u'0' + char16_t(i % 10)) + u".5";
    TFormulaConvertTextToInternal parser(wb, 1, text + u"}");
    parser.Parse();
    auto big = TNameRecord::CreateFromValues(NameRecordId, u"", u"", u"", u"", u"", -1, u"", u"Big", 0,
                                             parser.GetParsedTokens());
    TMemoryDataStream continued;
    big->SaveToStream(continued, TSaveData{}, 0);
    const Bytes& c = continued.Data();
    EXPECT_EQ(big->TotalSize(), static_cast<int32_t>(c.size()));
    // The first record must be filled to the limit exactly, and the next header, at offset 4 +
    // 8224, must carry the CONTINUE id.
    ASSERT_EQ(c[2] | c[3] << 8, 8224);
    ASSERT_EQ(c[4 + 8224] | c[5 + 8224] << 8, 0x003C);
    Bytes joined(c.begin() + 4, c.begin() + 4 + 8224);
    // Skips both four-byte headers and glues the two bodies together, as CreateFromBiff expects
    // one unbroken body. This relies on a single CONTINUE record, which holds here since the rest
    // is far below 8224 bytes.
    joined.insert(joined.end(), c.begin() + 8 + 8224, c.end());
    auto bigBack = TNameRecord::CreateFromBiff(nullptr, NameRecordId, joined, cache);
    EXPECT_TRUE(bigBack->Tokens->SameTokens(big->Tokens.get()));
}

TEST(DefinedNames, SheetInsertionsAndDeletionsMoveScopes) {
    TNameRecordList names;
    names.Add(TNameRecord::CreateEmptyLocal(u"Total", -1));
    names.Add(TNameRecord::CreateEmptyLocal(u"Total", 1));
    names.Add(TNameRecord::CreateEmptyLocal(u"Unused", 1));
    names.Add(TNameRecord::CreateEmptyLocal(u"Later", 3));
    names.Add(TNameRecord::CreateEmptyLocal(u"First", 0));
    names.InsertSheets(1, 2);
    // Two sheets go in before sheet 1, so scope 1 becomes 3 and scope 3 becomes 5. Scope 0 lies
    // before the insertion and stays, as does -1. Positions in the list do not change.
    EXPECT_EQ(names.Find(3, u"total"), names[1]);
    EXPECT_EQ(names.Find(5, u"LATER"), names[3]);
    EXPECT_EQ(names.Find(0, u"First"), names[4]);
    EXPECT_EQ(test::MessageOf([&] { names.InsertSheets(0, 0xFFFB); }), u"Too many sheets in the file (65534): Maximum is 65531.");
    // An insertion that is refused for its size must leave the scopes untouched.
    EXPECT_EQ(names[3]->SheetIndex, 5);

    // Deleting sheets 3 and 4: the unused name goes, the used one moves to the workbook under a
    // free text, the later one moves down.
    const auto removed = names.DeleteSheets(3, 2, [&](int32_t i) { return names[i]->GetName() == u"Total"; });
    // The result gives the position the removed name held before the deletion, so that callers can
    // adjust formulas that refer to names by position.
    EXPECT_EQ(removed, std::vector<int32_t>{2});
    ASSERT_EQ(names.Count(), 4);
    // The plain text is not available here, because a workbook name Total already exists at
    // position 0. The used name keeps its own position, so formulas that point to it still do.
    EXPECT_EQ(names[1]->GetName(), u"ref?0_Total");
    EXPECT_EQ(names[1]->SheetIndex, -1);
    EXPECT_EQ(names.Find(-1, u"REF?0_TOTAL"), names[1]);
    EXPECT_EQ(names.Find(-1, u"Total"), names[0]);
    // Later drops from sheet 5 to 3 because two sheets before it are gone, and from position 3 to
    // 2 because Unused was removed.
    EXPECT_EQ(names.Find(3, u"Later"), names[2]);
    EXPECT_EQ(names.FindNameIndex(3, u"Later"), 2);
    EXPECT_EQ(names.FindNameIndex(0, u"First"), 3);
}

TEST(DefinedNames, TablesKeepTheirNames) {
    test::TFormulaTestWorkbook wb;
    TNameRecordList names;
    EXPECT_EQ(test::MessageOf([&] { names.AddName(TXlsNamedRange(u"TABLE1", 1, 1, 1, 2, 2, 0), wb); }),
              u"The name \"TABLE1\" references an existing table in Excel. Defined names can't have the same name as a "
              u"table.");
    EXPECT_EQ(names.AddName(TXlsNamedRange(u"Table2", 1, 1, 1, 2, 2, 0), wb), 0);
    // Renaming goes through the same check as adding, again ignoring case, and a refused rename
    // leaves the old name in place.
    EXPECT_EQ(test::ErrorCodeOf([&] { names.SetName(0, TXlsNamedRange(u"table1", 1, 1, 1, 1, 1, 0), wb); }), 57);
    EXPECT_EQ(names[0]->GetName(), u"Table2");
}

std::string Escape(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        char buf[12];
        if (c == '\\') out += "\\\\";
        else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else if (c < 0x100) snprintf(buf, sizeof buf, "\\x%02x", c), out += buf;
        else snprintf(buf, sizeof buf, "\\u%04x", c), out += buf;
    }
    return out;
}

// Every NAME of the corpus workbooks: text, scope, built-in and hidden flags against python3-xlrd,
// every formula decodes, and the record saved again gives the bytes it was read from.
TEST(DefinedNames, CorpusNamesMatchXlrdAndSaveAsRead) {
    TABULO_REQUIRE_CORPUS();
    const std::vector<std::filesystem::path> files = test::CorpusXlsFiles();
    std::vector<std::string> args;
    for (const auto& f : files) args.push_back(f.string());
    std::map<std::string, std::vector<std::string>> oracle;
    {
        const std::string text = test::RunPython("tests/Formulas/names_oracle.py", args);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t tab = line.find('\t');
            const std::string tag = line.substr(0, tab);
            const size_t tab2 = line.find('\t', tab + 1);
            const std::string file = line.substr(tab + 1, tab2 - tab - 1);
            // The entry is created before the tag is looked at, so a workbook with output but no
            // names gets an empty list and is still compared.
            auto& entry = oracle[file];
            if (tag == "NAME") {
                // name, scope, built-in, hidden (the formula size is left to the decoding check)
                std::string rest = line.substr(tab2 + 1);
                entry.push_back(rest.substr(0, rest.rfind('\t')));
            }
        }
    }
    // Guards against an oracle that yields little or nothing, in which case the loop below would
    // skip nearly every file and the test would pass without comparing.
    ASSERT_GT(oracle.size(), 50u);
    int names = 0, workbooks = 0, saved = 0;
    std::vector<std::string> saveFailures;
    for (const auto& path : files) {
        auto it = oracle.find(path.filename().string());
        if (it == oracle.end()) continue;
        TFunctionCache cache; // outlives the names, whose formulas share its tokens
        TNameRecordList list;
        // Runs parallel to the list: a body is stored only after its name was added, so index i
        // means the same record in both.
        std::vector<std::vector<uint8_t>> bodies;
        try {
            TMemoryStream input(test::ReadFileBytes(path));
            TOle2File ole(input);
            if (!ole.TrySelectStream(u"Workbook", true)) continue;
            TEncryptionData encryption;
            TBiffRecordStream rs(ole, encryption);
            // The loop condition looks at HeaderId, so the first header has to be read before the
            // loop starts.
            rs.ReadHeader();
            std::vector<uint8_t> body;
            int32_t id = 0;
            bool biff8 = false;
            while (!(rs.AtEndOfStream() && rs.HeaderId() == BiffIds::Eof)) {
                TRecordPtr<TContinueRecord> chain;
                rs.ReadRecord(nullptr, id, chain, body);
                // The version word of the BOF record decides: 0x0600 is BIFF8. Until one has been
                // seen biff8 is false, so a stream that starts with anything else ends the loop at
                // its first record.
                if (id == 0x0809 && body.size() >= 2) biff8 = (body[0] | body[1] << 8) == 0x0600;
                // Names belong to the workbook globals, which end at the first EOF record, so the
                // sheets after it need no reading. Record 0x002F announces encryption, after which
                // the bodies are no longer plain.
                if (!biff8 || id == 0x000A || id == 0x002F) break;
                if (id == NameRecordId && !chain) {
                    // This inner try makes a name that cannot be decoded a test failure. The outer
                    // catch would otherwise skip the whole workbook silently.
                    try {
                        list.Add(TNameRecord::CreateFromBiff(&list, id, body, cache));
                        bodies.push_back(body);
                    } catch (const Exception& e) {
                        ADD_FAILURE() << path.filename() << ": " << test::U8(e.Message());
                    }
                }
                if (id == NameCommentRecordId) list.AddComment(body);
            }
            if (!biff8) continue;
        } catch (const Exception&) {
            continue; // not a BIFF8 compound file: the loaders' tests cover those
        }
        std::vector<std::string> mine;
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TNameRecord* r = list[i];
            const bool builtIn = (r->Options & NameOptionBuiltIn) != 0;
            std::u16string text = r->GetName();
            // Drops the six characters of _xlnm. to match the oracle's form, so code 6 becomes
            // Print_Area.
            if (builtIn && IsBuiltInName(text)) text = BuiltInNameText(text[0]).substr(6);
            mine.push_back(Escape(text) + "\t" + std::to_string(r->SheetIndex) + "\t" + (builtIn ? "1" : "0") + "\t" +
                           ((r->Options & NameOptionHidden) ? "1" : "0"));
        }
        EXPECT_EQ(mine, it->second) << path.filename();
        for (int32_t i = 0; i < list.Count() && size_t(i) < bodies.size(); ++i) {
            Bytes original = bodies[size_t(i)];
            original[6] = original[7] = 0; // the reserved word, which some writers fill
            // SaveBody writes a shortcut key only when it is a letter, so any other stored value
            // has to be cleared before the bytes can be compared.
            if (original[2] != 0 && !std::isalpha(original[2])) original[2] = 0;
            const Bytes again = list[i]->SaveBody();
            // Writers that store plain 8-bit text as 16-bit characters, or leave bytes after the
            // last text, cannot be matched byte for byte; the record must still read back the same.
            if (again == original) {
                ++saved;
                continue;
            }
            // When the bytes differ, the saved body is read again and must give the same text,
            // scope, options and tokens. Only a difference there counts as a failure.
            auto back = TNameRecord::CreateFromBiff(&list, NameRecordId, again, cache);
            if (back->GetName() != list[i]->GetName() || back->SheetIndex != list[i]->SheetIndex ||
                back->Options != list[i]->Options || !back->Tokens->SameTokens(list[i]->Tokens.get()))
                saveFailures.push_back(path.filename().string() + " " + std::to_string(i));
        }
        names += list.Count();
        ++workbooks;
    }
    printf("compared %d names of %d workbooks with xlrd; %d saved byte for byte\n", names, workbooks, saved);
    EXPECT_GT(names, 500);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(saveFailures.empty()) << saveFailures.size() << " first: " << saveFailures.front();
    // The fallback above accepts records whose bytes differ, so this keeps it the exception: of
    // 600 names, more than 540 must match byte for byte.
    EXPECT_GT(saved, names * 9 / 10);
}

} // namespace
} // namespace tabulo
