/*
 * Tests a dBASE-style table class by writing real files into a temporary folder and reading them
 * back in two ways: through the table itself and through DumpDbf, which gives the header, the
 * fields and the records as lines of text. A table is defined with CreateNew, CreateField and
 * CreateExec, then opened, and its records are changed between AppendBlank or Edit and Commit or
 * Post. Memo text lives in an .fpt file beside the .dbf. Several tests also work on the raw bytes,
 * to check the layout or to damage it.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <fstream>
#include <iterator>
#include <random>

#include "Platform/Dbf/DbfTable.h"
#include "common/DbfDump.h"
#include "common/TestUtil.h"

using namespace tabulo;
using tabulo::test::DumpDbf;
using tabulo::test::U16;
using tabulo::test::U8;
namespace fs = std::filesystem;

namespace {

// Each test gets its own folder, named with a random number and the process id, so tests can run
// side by side and find no files of one another.
class DbfTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        FDir = fs::temp_directory_path() / ("tabulo-dbf-" + std::to_string(rd()) + std::to_string(::getpid()));
        fs::create_directories(FDir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }

    // The species list layout, with the authors in a memo.
    void CreateSpeciesLike(TDbfTable& t, const fs::path& file) {
        // Six fields are declared and five made: the number is an upper limit. CreateExec ends the
        // definition and writes the files. A record takes 1 + 6 + 12 + 10 + 1 + 6 = 36 bytes, the
        // first being the deletion flag; other tests compute offsets from this.
        t.CreateNew(file, 2, 6);
        t.CreateField(u"SPECIES_NR", 'N', 6, 0);
        t.CreateField(u"ABBREVIAT", 'C', 12, 0);
        t.CreateField(u"AUTHOR", 'M', 10, 0);
        t.CreateField(u"SYNONYM", 'L', 1, 0);
        t.CreateField(u"COVER", 'N', 6, 2);
        t.CreateExec();
    }

    std::string ReadFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path FDir;
};

TEST_F(DbfTableTest, IndependentReaderSeesFieldsRecordsAndMemos) {
    TDbfTable t(u"Species");
    CreateSpeciesLike(t, FDir / "species.dbf");
    ASSERT_TRUE(fs::exists(FDir / "species.fpt"));
    t.SetDatabaseName(FDir);
    t.Open();
    struct Row {
        const char16_t *nr, *name, *author;
        bool synonym;
        const char16_t* cover;
    };
    // The second row has blanks around its number and a value of 0.005, which two decimals turn
    // into 0.01. The third name has 17 characters and is cut to the field's 12, giving "Carex
    // acutif". A null author stands for the long text built below.
    const Row rows[] = {
        {u"1", u"Abies alba", u"Mill.", false, u"12.5"},
        {u"  22 ", u"Büttner × €", u"", true, u"0.005"},
        // 300 characters of author: a memo over several 64-byte blocks, cut in no way.
        {u"-7", u"Carex acutiformis", nullptr, false, u""},
    };
    std::u16string longAuthor;
    for (int i = 0; i < 30; ++i) longAuthor += u"Author " + U16(std::to_string(i)) + u"; ";
    for (const Row& r : rows) {
        t.AppendBlank();
        t.FieldByName(u"species_nr").SetAsString(r.nr);
        t.FieldByName(u"ABBREVIAT").SetAsString(r.name);
        t.FieldByName(u"AUTHOR").SetAsString(r.author ? std::u16string(r.author) : longAuthor);
        t.FieldByName(u"SYNONYM").SetAsBoolean(r.synonym);
        t.FieldByName(u"COVER").SetAsString(r.cover);
        t.Commit();
    }
    t.Close();

    std::vector<std::string> lines = DumpDbf(FDir / "species.dbf");
    std::vector<std::string> expected = {
        "version=0xF5 codepage=0x03 records=3",
        "field SPECIES_NR N 6 0",
        "field ABBREVIAT C 12 0",
        "field AUTHOR M 10 0",
        "field SYNONYM L 1 0",
        "field COVER N 6 2",
        "[1, \"Abies alba\", \"Mill.\", false, 12.5]",
        "[22, \"Büttner × €\", null, true, 0.01]",
        "[-7, \"Carex acutif\", \"" + U8(longAuthor) + "\", false, null]",
    };
    EXPECT_EQ(lines, expected);

    // The fixed layout beneath: numbers right-aligned, the end mark after the last record.
    std::string bytes = ReadFile(FDir / "species.dbf");
    // A 32-byte file header, 32 bytes for each of the five fields and one end-of-fields byte make
    // 193. With three records of 36 bytes and the end mark the file has 302.
    size_t header = 32 + 5 * 32 + 1;
    ASSERT_EQ(bytes.size(), header + 3 * 36 + 1);
    // One blank for the deletion flag, then the number 1 right-aligned in six places.
    EXPECT_EQ(bytes.substr(header, 7), "      1");
    EXPECT_EQ(bytes.back(), '\x1A');
    std::string memo = ReadFile(FDir / "species.fpt");
    EXPECT_EQ(memo.size() % 64, 0u);
    EXPECT_EQ(static_cast<uint8_t>(memo[7]), 64);
}

TEST_F(DbfTableTest, OpenFindsTheTableByNameWithoutCase) {
    {
        // Needs a file system that tells Species.dbf from species.dbf; otherwise both names are
        // the same file.
        std::ofstream(FDir / "Species.dbf") << "a stale file of another case";
        TDbfTable t(u"Species");
        CreateSpeciesLike(t, FDir / "species.dbf");
        t.SetDatabaseName(FDir);
        t.Open();  // the table just created, not the stale file
        EXPECT_EQ(t.FileName(), FDir / "species.dbf");
    }
    TDbfTable other(u"SPECIES");
    other.SetDatabaseName(FDir);
    // The name SPECIES matches neither file exactly. With the stale one removed, only species.dbf
    // can answer to it.
    fs::remove(FDir / "Species.dbf");
    other.Open();
    EXPECT_EQ(other.FieldCount(), 5);
    other.SetTableName(u"missing");
    EXPECT_THROW(other.Open(), EDbfError);
    EXPECT_FALSE(other.Active());
}

TEST_F(DbfTableTest, ReadsBackAndEditsInPlace) {
    TDbfTable t(u"Species");
    CreateSpeciesLike(t, FDir / "species.dbf");
    t.SetDatabaseName(FDir);
    t.Open();
    for (int i = 1; i <= 3; ++i) {
        t.AppendBlank();
        t.FieldByName(u"SPECIES_NR").SetAsInteger(i * 10);
        t.FieldByName(u"ABBREVIAT").SetAsString(u"Taxon " + U16(std::to_string(i)));
        if (i != 2) t.FieldByName(u"AUTHOR").SetAsString(u"A" + U16(std::to_string(i)));
        t.Commit();
    }
    EXPECT_EQ(t.RecordCount(), 3);

    // Give every record a longer author; the second grows out of nothing, the third past its block.
    std::u16string big(100, u'x');
    for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        TDbfField& author = t.FieldByName(u"AUTHOR");
        // Record 2 starts empty and takes "Taxon 2" first. The next line reads that value back
        // before Post, so a field returns what was just set in the pending edit, giving "Taxon 2 =
        // X".
        if (author.AsString().empty()) author.SetAsString(t.FieldByName(u"ABBREVIAT").AsString());
        // "A1 = X" still fits its 64-byte block; "A3" with 100 more characters is 102 long and
        // needs more than one.
        author.SetAsString(author.AsString() + (t.RecNo() == 3 ? big : u" = X"));
        t.Post();
    }
    t.Close();

    t.Open(FDir / "species.dbf");
    std::vector<std::u16string> authors;
    std::vector<int> numbers;
    for (t.GoTop(); !t.Eof(); t.Next()) {
        authors.push_back(t.FieldByName(u"AUTHOR").AsString());
        numbers.push_back(t.FieldByName(u"SPECIES_NR").AsInteger());
        EXPECT_FALSE(t.FieldByName(u"SYNONYM").AsBoolean());  // never set: reads false
        EXPECT_EQ(t.FieldByName(u"COVER").AsString(), u"");
        EXPECT_EQ(t.FieldByName(u"COVER").AsInteger(), 0);
    }
    EXPECT_EQ(numbers, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(authors, (std::vector<std::u16string>{u"A1 = X", u"Taxon 2 = X", u"A3" + big}));
    t.Close();
    std::vector<std::string> lines = DumpDbf(FDir / "species.dbf");
    // One line for the header, five for the fields and three for the records, so lines[7] is the
    // second record.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[7], "[20, \"Taxon 2\", \"Taxon 2 = X\", null, null]");
}

TEST_F(DbfTableTest, OnlyCommittedRecordsAreInTheFile) {
    TDbfTable t(u"T");
    CreateSpeciesLike(t, FDir / "t.dbf");
    t.Open(FDir / "t.dbf");
    for (int i = 0; i < 2; ++i) {
        t.AppendBlank();
        t.FieldByName(u"SPECIES_NR").SetAsInteger(i);
        t.FieldByName(u"AUTHOR").SetAsString(u"kept");
        t.Commit();
    }
    // This record is left pending, with neither Commit nor Post, when the table is flushed and
    // later closed.
    t.AppendBlank();
    t.FieldByName(u"SPECIES_NR").SetAsInteger(99);
    t.FieldByName(u"AUTHOR").SetAsString(u"pending");
    // Flushed while the table is still open, the file is a complete table of two records for
    // another reader.
    t.Flush();
    std::vector<std::string> lines = DumpDbf(FDir / "t.dbf");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "version=0xF5 codepage=0x03 records=2");
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[7], "[1, \"\", \"kept\", null, null]");
    t.Close();  // drops the pending record
    EXPECT_EQ(DumpDbf(FDir / "t.dbf")[0], "version=0xF5 codepage=0x03 records=2");
}

// Records and memos are written through blocks of memory: a table many blocks long, edited in a
// pass over all its records (memos growing out of their blocks and appended), holds on disk what
// was written, and its header counts the records and carries today's date, the year since 1900.
TEST_F(DbfTableTest, ALargeTableEditedInPlaceReadsBackWhatWasWritten) {
    TDbfTable t(u"T");
    t.CreateNew(FDir / "t.dbf", 2, 4);
    t.CreateField(u"NR", 'N', 6, 0);
    t.CreateField(u"NAME", 'C', 254, 0);
    t.CreateField(u"AUTHOR", 'M', 10, 0);
    t.CreateField(u"SYNONYM", 'L', 1, 0);
    t.CreateExec();
    t.Open(FDir / "t.dbf");
    // A record is 1 + 6 + 254 + 10 + 1 = 272 bytes, times 6000 about 1.63 MB. Each memo has 201 to
    // 204 characters and with its 8-byte header takes four 64-byte blocks, 256 bytes.
    const int count = 6000;  // 1.6 MB of records and 1.5 MB of memos: more blocks than are kept
    auto author = [](int i) { return std::u16string(200, u'a') + U16(std::to_string(i)); };
    for (int i = 0; i < count; ++i) {
        t.AppendBlank();
        t.FieldByName(u"NR").SetAsInteger(i);
        t.FieldByName(u"NAME").SetAsString(u"Taxon " + U16(std::to_string(i)));
        t.FieldByName(u"AUTHOR").SetAsString(author(i));
        t.Commit();
    }
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.RecNo() % 3 != 0) continue;
        t.Edit();
        TDbfField& a = t.FieldByName(u"AUTHOR");
        // An odd record number adds 80 characters, which no longer fit in 256 bytes (201 + 80 + 8
        // = 289), so the memo needs a fifth block; an even one adds 2 and stays within its four.
        a.SetAsString(a.AsString() + std::u16string(t.RecNo() % 2 ? 80 : 2, u'='));
        t.FieldByName(u"SYNONYM").SetAsBoolean(true);
        t.Post();
    }
    t.Close();

    const std::string head = ReadFile(FDir / "t.dbf").substr(0, 8);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    EXPECT_EQ(static_cast<uint8_t>(head[1]), tm.tm_year);  // 126 in 2026
    EXPECT_EQ(static_cast<uint8_t>(head[2]), tm.tm_mon + 1);
    EXPECT_EQ(static_cast<uint8_t>(head[3]), tm.tm_mday);
    const std::vector<std::string> lines = DumpDbf(FDir / "t.dbf");
    // The header and four field lines come first, so lines[5 + i] is the record with NR i, whose
    // record number is i + 1.
    ASSERT_EQ(lines.size(), 5u + count);
    EXPECT_EQ(lines[0], "version=0xF5 codepage=0x03 records=" + std::to_string(count));
    // Record 4002 (1-based) was edited, record 4003 was not.
    EXPECT_EQ(lines[5 + 4001], "[4001, \"Taxon 4001\", \"" + U8(author(4001)) + "==\", true]");
    EXPECT_EQ(lines[5 + 4002], "[4002, \"Taxon 4002\", \"" + U8(author(4002)) + "\", null]");
    t.Open(FDir / "t.dbf");
    int i = 0;
    for (t.First(); !t.Eof(); t.Next(), ++i) {
        // The expected text is worked out again from the record number, with the same rule as the
        // edit pass.
        const int64_t n = t.RecNo();
        std::u16string expected = author(i);
        if (n % 3 == 0) expected += std::u16string(n % 2 ? 80 : 2, u'=');
        ASSERT_EQ(t.FieldByName(u"NR").AsInteger(), i);
        ASSERT_EQ(t.FieldByName(u"AUTHOR").AsString(), expected) << "record " << n;
        ASSERT_EQ(t.FieldByName(u"SYNONYM").AsBoolean(), n % 3 == 0);
    }
    EXPECT_EQ(i, count);
}

TEST_F(DbfTableTest, TableWithoutMemoHasNoMemoFile) {
    TDbfTable t(u"Ecodbase");
    t.CreateNew(FDir / "ecodbase.dbf", 2, 3);  // room for three, two used
    t.CreateField(u"SPECIES_NR", 'N', 5, 0);
    t.CreateField(u"ph", 'C', 3, 0);
    t.CreateExec();
    // There is no 'M' field, so no memo file is made, and the version byte below is 0x03 instead
    // of 0xF5.
    EXPECT_FALSE(fs::exists(FDir / "ecodbase.fpt"));
    t.SetDatabaseName(FDir);
    t.Open();
    // Names are stored in upper case: ph was declared, PH comes back.
    EXPECT_EQ(t.Fields(1).FieldName(), u"PH");
    // An empty table is at its end as soon as it is opened, and First leaves it there, so a loop
    // over the records runs zero times.
    EXPECT_TRUE(t.Eof());
    t.First();
    EXPECT_TRUE(t.Eof());
    t.Close();
    EXPECT_EQ(DumpDbf(FDir / "ecodbase.dbf"),
              (std::vector<std::string>{"version=0x03 codepage=0x03 records=0", "field SPECIES_NR N 5 0", "field PH C 3 0"}));
}

TEST_F(DbfTableTest, ConvertsValuesToTheFieldType) {
    TDbfTable t(u"T");
    t.CreateNew(FDir / "t.dbf", 2, 6);
    t.CreateField(u"N60", 'N', 6, 0);
    t.CreateField(u"N62", 'N', 6, 2);
    t.CreateField(u"N20", 'N', 20, 0);
    t.CreateField(u"C5", 'C', 5, 0);
    t.CreateField(u"L", 'L', 1, 0);
    t.CreateExec();
    t.Open(FDir / "t.dbf");
    // The values are set in one pending record that is never committed; a field refuses to be set
    // while the table is only browsing.
    t.AppendBlank();

    struct Case {
        const char16_t* field;
        std::u16string in;
        const char16_t* out;  // nullptr: refused
    };
    // A number must fit as text: -99999 just fills six places and 1000000 is one too many. 999.995
    // rounds to 1000.00, seven characters, and is refused in N62, while 0.005 rounds up to 0.01.
    // Text is cut to the width and loses trailing blanks but keeps leading ones. A character
    // outside the code page becomes one question mark, a surrogate pair included. Logical fields
    // take words such as y, yes or .t. but not 1.
    const Case cases[] = {
        {u"N60", u"42", u"42"},
        {u"N60", u" 7 ", u"7"},
        {u"N60", u"+0012", u"12"},
        // Without decimals a field holds whole numbers: a fraction is refused, not rounded into
        // another number; a whole number in any notation is taken.
        {u"N60", u"12.5", nullptr},
        {u"N60", u"-12.5", nullptr},
        {u"N60", u"-0.4", nullptr},
        {u"N60", u"7.0000000000000001", nullptr},
        {u"N60", u"7.000", u"7"},
        {u"N60", u"1e3", u"1000"},
        {u"N60", u"1.5e1", u"15"},
        {u"N60", u"-3", u"-3"},
        {u"N60", u"999999", u"999999"},
        {u"N60", u"-99999", u"-99999"},
        {u"N60", u"1000000", nullptr},
        {u"N60", u"999999.5", nullptr},
        {u"N60", u"1e999999999", nullptr},
        {u"N60", u"1e-999999999", nullptr},
        {u"N60", u"0e-5", u"0"},
        {u"N60", u"abc", nullptr},
        {u"N60", u"1,5", nullptr},
        {u"N60", u"12abc", nullptr},
        {u"N60", u"--1", nullptr},
        {u"N60", u".", nullptr},
        {u"N60", u"", u""},
        {u"N62", u"0.005", u"0.01"},
        {u"N62", u"12.5", u"12.50"},
        {u"N62", u"1.234", u"1.23"},
        {u"N62", u".5", u"0.50"},
        {u"N62", u"999.995", nullptr},
        {u"N62", u"-99.99", u"-99.99"},
        {u"N20", u"98765432109876543210", u"98765432109876543210"},
        {u"N20", u"0000000000000000000000000000001", u"1"},
        {u"C5", u"Abcdefgh", u"Abcde"},
        {u"C5", u"  ab  ", u"  ab"},
        {u"C5", u"Ω€é", u"?€é"},
        {u"C5", u"a\U0001F600b", u"a?b"},
        {u"L", u"y", u"T"},
        {u"L", u"yes", u"T"},
        {u"L", u"False", u"F"},
        {u"L", u".t.", u"T"},
        {u"L", u"", u""},
        {u"L", u"1", nullptr},
        {u"L", u"maybe", nullptr},
    };
    for (const Case& c : cases) {
        TDbfField& f = t.FieldByName(c.field);
        SCOPED_TRACE(U8(std::u16string(c.field) + u" <- '" + c.in + u"'"));
        if (c.out) {
            f.SetAsString(c.in);
            EXPECT_EQ(f.AsString(), c.out);
        } else {
            try {
                f.SetAsString(c.in);
                ADD_FAILURE() << "accepted";
            } catch (const EDbfError& e) {
                EXPECT_NE(e.Message().find(std::u16string(c.field)), std::u16string::npos) << U8(e.Message());
                EXPECT_NE(e.Message().find(c.in), std::u16string::npos) << U8(e.Message());
            }
        }
    }
    try {
        t.FieldByName(u"N60").SetAsString(u"7.5");
        ADD_FAILURE() << "7.5 accepted";
    } catch (const EDbfError& e) {
        EXPECT_EQ(U8(e.Message()), "Field N60 cannot take the value '7.5': it is not a whole number");
    }
    EXPECT_THROW(t.FieldByName(u"N60").SetAsBoolean(true), EDbfError);
    EXPECT_THROW(t.FieldByName(u"L").SetAsInteger(1), EDbfError);
    t.FieldByName(u"C5").SetAsString(u"x1");
    EXPECT_THROW(t.FieldByName(u"C5").AsInteger(), EConvertError);
    t.FieldByName(u"N62").SetAsString(u"2.5");
    EXPECT_EQ(t.FieldByName(u"N62").AsInteger(), 2);  // halves to even
    // 3000000000 fits the 20 places but is above 2147483647, so it can be held as text and not
    // read as an integer.
    t.FieldByName(u"N20").SetAsString(u"3000000000");
    EXPECT_THROW(t.FieldByName(u"N20").AsInteger(), EConvertError);
    EXPECT_THROW(t.FieldByName(u"NOPE"), EDbfError);
    // FindField reports an unknown name with null where FieldByName throws; both ignore case and
    // give the same object.
    EXPECT_EQ(t.FindField(u"nope"), nullptr);
    EXPECT_EQ(t.FindField(u"c5"), &t.FieldByName(u"C5"));
}

TEST_F(DbfTableTest, RefusesBadDefinitionsWithClearMessages) {
    struct Case {
        std::u16string name;
        char type;
        int width, decimals;
        const char16_t* says;
    };
    // Names have at most ten characters (ELEVENCHARS has 11), begin with a letter and hold no
    // blank or accented letter; "name" collides because names are compared in upper case.
    // Character widths of 0 and 255 lie just outside the range. Five places with four decimals
    // leave none for a digit before the point.
    const Case cases[] = {
        {u"", 'C', 5, 0, u"Invalid field name ''"},
        {u"ELEVENCHARS", 'C', 5, 0, u"Invalid field name 'ELEVENCHARS'"},
        {u"1ST", 'C', 5, 0, u"Invalid field name '1ST'"},
        {u"_X", 'C', 5, 0, u"Invalid field name '_X'"},
        {u"PH VALUE", 'C', 5, 0, u"Invalid field name 'PH VALUE'"},
        {u"HÖHE", 'C', 5, 0, u"Invalid field name 'HÖHE'"},
        {u"name", 'C', 5, 0, u"Duplicate field name 'NAME'"},
        {u"X", 'D', 8, 0, u"Invalid field type 'D' for field X"},
        {u"X", 'C', 0, 0, u"Invalid width 0 for character field X"},
        {u"X", 'C', 255, 0, u"Invalid width 255 for character field X"},
        {u"X", 'C', 5, 1, u"Character field X cannot have decimals"},
        {u"X", 'N', 21, 0, u"Invalid width 21 for numeric field X"},
        {u"X", 'N', 5, 4, u"Invalid number of decimals 4 for numeric field X"},
        {u"X", 'L', 2, 0, u"Invalid width 2 for logical field X"},
        {u"X", 'M', 4, 0, u"Invalid width 4 for memo field X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.name));
        TDbfTable t;
        t.CreateNew(FDir / "bad.dbf", 2, 3);
        t.CreateField(u"NAME", 'C', 10, 0);
        try {
            t.CreateField(c.name, c.type, c.width, c.decimals);
            ADD_FAILURE() << "accepted";
        } catch (const EDbfError& e) {
            // rfind with position 0 tests for a prefix, so a message may say more after the
            // expected words.
            EXPECT_EQ(e.Message().rfind(c.says, 0), 0u) << U8(e.Message());
        }
    }
    TDbfTable t;
    EXPECT_THROW(t.CreateNew(FDir / "bad.dbf", 1, 3), EDbfError);
    EXPECT_THROW(t.CreateField(u"X", 'C', 1, 0), EDbfError);  // no definition started
    t.CreateNew(FDir / "bad.dbf", 2, 1);
    t.CreateField(u"A", 'C', 1, 0);
    EXPECT_THROW(t.CreateField(u"B", 'C', 1, 0), EDbfError);  // more than declared
    t.CreateNew(FDir / "bad.dbf", 2, 1);
    EXPECT_THROW(t.CreateExec(), EDbfError);  // no fields
    EXPECT_FALSE(fs::exists(FDir / "bad.dbf"));
    t.CreateNew(FDir / "missing-folder" / "bad.dbf", 2, 1);
    t.CreateField(u"A", 'C', 1, 0);
    EXPECT_THROW(t.CreateExec(), EDbfError);
    EXPECT_THROW(t.AppendBlank(), EDbfError);  // not open
}

TEST_F(DbfTableTest, OperationsNeedTheRightState) {
    TDbfTable t(u"T");
    CreateSpeciesLike(t, FDir / "t.dbf");
    t.Open(FDir / "t.dbf");
    EXPECT_THROW(t.FieldByName(u"ABBREVIAT").SetAsString(u"x"), EDbfError);  // browsing
    EXPECT_THROW(t.Edit(), EDbfError);                                       // no record
    t.AppendBlank();
    t.FieldByName(u"ABBREVIAT").SetAsString(u"a");
    t.AppendBlank();  // writes the pending record first
    // Drops only the second new record; the first was written by AppendBlank, so one record
    // remains.
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 1);
    t.First();
    EXPECT_EQ(t.FieldByName(u"ABBREVIAT").AsString(), u"a");
    t.Next();
    EXPECT_TRUE(t.Eof());
}

// Files that are short, lie about their sizes or point outside themselves are refused cleanly.
TEST_F(DbfTableTest, RefusesDamagedFiles) {
    // A sound table with one record and one memo is made once; the cases below are built from
    // copies of its bytes.
    TDbfTable good(u"T");
    CreateSpeciesLike(good, FDir / "t.dbf");
    good.Open(FDir / "t.dbf");
    good.AppendBlank();
    good.FieldByName(u"AUTHOR").SetAsString(u"memo text");
    good.Commit();
    good.Close();
    const std::string dbf = ReadFile(FDir / "t.dbf");
    const std::string fpt = ReadFile(FDir / "t.fpt");

    auto write = [&](const fs::path& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
    };
    auto patched = [&](size_t at, std::string with) {
        std::string s = dbf;
        s.replace(at, with.size(), with);
        return s;
    };
    const size_t header = 32 + 5 * 32 + 1;
    struct Case {
        const char* what;
        std::string dbf, fpt;
        bool failsOnOpen;
    };
    // The offsets follow the format: 0 is the version, 8 the header length, 10 the record length
    // and 192 the end-of-fields byte. 32 + 32 + 16 = 80 is the width of the second field, and
    // header + 1 + 6 + 12 = 212 the memo's block number in the record. In the memo file the first
    // memo starts at 512, with its big-endian length at 516. Strings with a zero byte are given
    // their length, since a plain literal would end there.
    const Case cases[] = {
        {"too short", dbf.substr(0, 20), fpt, true},
        {"unknown version", patched(0, "\x30"), fpt, true},
        {"header longer than the file", patched(8, std::string("\xFF\xFF", 2)), fpt, true},
        {"record length off", patched(10, std::string("\x05\x00", 2)), fpt, true},
        {"no end of fields", patched(header - 1, " "), fpt, true},
        {"bad field width", patched(32 + 32 + 16, std::string("\x00", 1)), fpt, true},
        {"memo file missing", dbf, "", true},
        {"memo block size 0", dbf, fpt.substr(0, 6) + std::string(2, '\0') + fpt.substr(8), true},
        {"memo block beyond the memo file", patched(header + 1 + 6 + 12, "     99999"), fpt, false},
        {"memo longer than its file", dbf, fpt.substr(0, 516) + std::string("\x7F\xFF\xFF\xFF", 4) + fpt.substr(520), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(FDir / "d.dbf", c.dbf);
        // An earlier case may have left a memo file, and the case without one must not find it.
        fs::remove(FDir / "d.fpt");
        if (!c.fpt.empty()) write(FDir / "d.fpt", c.fpt);
        TDbfTable t(u"D");
        if (c.failsOnOpen) {
            EXPECT_THROW(t.Open(FDir / "d.dbf"), EDbfError);
            EXPECT_FALSE(t.Active());
        } else {
            t.Open(FDir / "d.dbf");
            // Open does not read the memos, so a bad block number or memo length shows only when
            // the field is read.
            EXPECT_THROW(t.FieldByName(u"AUTHOR").AsString(), EDbfError);
        }
    }
    // A record count larger than the file holds: only the records present are read.
    write(FDir / "d.dbf", patched(4, std::string("\x10\x00\x00\x00", 4)));
    write(FDir / "d.fpt", fpt);
    TDbfTable t(u"D");
    t.Open(FDir / "d.dbf");
    // The header now claims 16 records, but the file has the bytes of one.
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName(u"AUTHOR").AsString(), u"memo text");
}

// What the table's code page holds, character by character: the characters it cannot hold (which
// a field stores as "?") are found, and the characters follow each other in the order of their
// bytes, past Z and DEL to the last byte.
TEST_F(DbfTableTest, CharactersOfTheCodePage) {
    TDbfTable t;
    t.CreateNew(FDir / "cp.dbf", 2, 1);
    t.CreateField(u"C", 'C', 10, 0);
    t.CreateExec();
    t.Open(FDir / "cp.dbf");
    EXPECT_EQ(t.CodePage(), 1252);
    // Each text is paired with its first character that cannot be stored. The emoji is two UTF-16
    // units but is reported as the one code point 0x1F600.
    const std::pair<std::u16string, std::optional<char32_t>> texts[] = {
        {u"Büttner × €", std::nullopt}, {u"Čelak.", 0x10C}, {u"Łódź", 0x141}, {u"ab żc", 0x17C},
        {u"Ω", 0x3A9},                   {u"a\U0001F600", 0x1F600}, {u"", std::nullopt},
    };
    for (const auto& [text, first] : texts) EXPECT_EQ(t.FirstCharacterNotStored(text), first) << U8(text);
    // In code page 1252 byte 0x7F is followed by 0x80, the euro sign; 0x81 is unassigned and
    // stands for U+0081; 0x9F is U+0178, followed by 0xA0. The last byte has no successor, nor has
    // a character outside the page.
    const std::pair<char16_t, std::optional<char16_t>> steps[] = {
        {u'A', u'B'}, {u'Z', u'['}, {u'~', u'\x7F'}, {u'\x7F', u'\u20AC'}, {u'\u20AC', u'\x81'},
        {u'\u0178', u'\xA0'}, {u'\xFE', u'\xFF'}, {u'\xFF', std::nullopt}, {u'\u03A9', std::nullopt},
    };
    for (const auto& [c, next] : steps) EXPECT_EQ(t.NextCharacter(c), next) << static_cast<int>(c);
    // Every byte once, in order.
    int count = 1;
    // The walk starts at byte 1 with a count of 1 and adds one for each step until 0xFF gives
    // nothing, so 255 means bytes 1 to 255; byte 0 is not part of it.
    for (std::optional<char16_t> c = u'\x01'; (c = t.NextCharacter(*c));) ++count;
    EXPECT_EQ(count, 255);
}

} // namespace
