/*
 * Runs the ecology conversion on workbooks held in memory and checks the resulting ecodbase.dbf on
 * disk, the messages shown and the state of the window. A test fills a sheet, calls CreateEcodbase
 * and then reads the table back through separate readers. Failures take two routes: header faults
 * and over-long values end in an error box, while a value refused during writing or a workbook
 * that cannot be opened raises an exception. On both routes the window stays open and the tables
 * of an earlier run must be unchanged, so those tests take a snapshot before converting.
 */
#include "tests/App/AppFixture.h"

#include "common/DbfDump.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

class EcodbaseTest : public AppTest {
protected:
    // Headers go to sheet row 1 and rows[i] to row i + 2, so the third data row is "Row 4" in a
    // message. The returned sheet belongs to Book and can still be changed before the conversion
    // runs.
    TMemorySheet& Sheet(const std::vector<std::u16string>& headers, const std::vector<std::vector<std::u16string>>& rows) {
        TMemorySheet& s = Book.AddSheet(u"Eco");
        s.SetRow(1, headers);
        for (size_t i = 0; i < rows.size(); ++i) s.SetRow(static_cast<int32_t>(i + 2), rows[i]);
        return s;
    }
};

TEST_F(EcodbaseTest, OneCharacterFieldPerNamedColumnAsWideAsItsLongestValue) {
    // Headers are matched trimmed and without regard to case, so " species_nr " serves as
    // SPECIES_NR. The column with the empty header gives no field, and "Empty", which has no
    // values, still gets width 1. "fresh " makes MOISTURE 6 wide, but its trailing blank merges
    // with the field's padding and is not seen on reading; the leading blanks of "  5.5" survive.
    TMemorySheet& s = Sheet({u"L", u" species_nr ", u"", u"moisture", u"Empty", u"pH"},
                            {
                                {u"7", u"1", u"ignored", u"wet", u"", u"  5.5"},
                                {u"8", u"", u"", u"dry", u"", u""},  // no SPECIES_NR: no record
                                {u"x", u"22", u"", u"fresh ", u"", u"6"},
                            });
    s.SetText(1, 7, u"");  // a header cell holding the empty text: counted, but no field
    Form.CreateEcodbase();
    EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    EXPECT_TRUE(View.Closed);
    EXPECT_EQ(View.Pauses, 500);
    EXPECT_FALSE(Form.Ecodbase.Active());
    EXPECT_EQ(View.ProgressValues.back(), 100);
    // Values are written as displayed, blanks included, and the fields are wide enough for them.
    EXPECT_EQ(DumpDbf(Dir / "ecodbase.dbf"), (std::vector<std::string>{
                                                 "version=0x03 codepage=0x03 records=2",
                                                 "field SPECIES_NR N 5 0",
                                                 "field L C 1 0",
                                                 "field MOISTURE C 6 0",
                                                 "field EMPTY C 1 0",
                                                 "field PH C 5 0",
                                                 R"([1, "7", "wet", "", "  5.5"])",
                                                 R"([22, "x", "fresh", "", "6"])",
                                             }));
}

// A value the table's code page cannot hold all of is written with "?" and told in a warning
// before the window closes, once a column.
TEST_F(EcodbaseTest, CharactersTheTableCannotHoldAreTold) {
    // NAME fails in two values: the first, in row 2, is spelled out and "Ωmega" is only counted as
    // the 1 further value. "plain" fits and does not count. Both columns share one box, a line for
    // each.
    Sheet({u"SPECIES_NR", u"NAME", u"EIV"}, {{u"1", u"Čelak.", u"7"}, {u"2", u"Ωmega", u"8"}, {u"3", u"plain", u"ż"}});
    Form.CreateEcodbase();
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{
                         {TMessageKind::Warning,
                          u"Row 2, column B: Field NAME cannot hold the character 'Č' (U+010C) of 'Čelak.' in its code "
                          u"page 1252; it is written as '?', and so are the characters it cannot hold in 1 further "
                          u"value of that field\n"
                          u"Row 4, column C: Field EIV cannot hold the character 'ż' (U+017C) of 'ż' in its code page "
                          u"1252; it is written as '?'"}}));
    EXPECT_TRUE(View.Closed);
    std::vector<TRecord> r = ReadTable(Dir / "ecodbase.dbf");
    // Only the character that does not fit is replaced, so the rest of the value keeps its place
    // and length.
    EXPECT_EQ(Column(r, u"NAME"), (std::vector<std::u16string>{u"?elak.", u"?mega", u"plain"}));
    EXPECT_EQ(Column(r, u"EIV"), (std::vector<std::u16string>{u"7", u"8", u"?"}));
}

TEST_F(EcodbaseTest, OnlyAHeaderRowGivesAnEmptyTable) {
    Sheet({u"SPECIES_NR", u"EIV_L"}, {});
    Form.CreateEcodbase();
    EXPECT_TRUE(View.Closed);
    EXPECT_EQ(View.Pauses, 500);
    EXPECT_TRUE(ReadTable(Dir / "ecodbase.dbf").empty());
}

TEST_F(EcodbaseTest, RefusalsLeaveTheWindowOpen) {
    struct Case {
        const char* what;
        std::vector<std::u16string> headers;
        std::vector<std::vector<std::u16string>> rows;
        std::u16string error;
    };
    // Columns without a header are skipped but still counted for the letters, hence A and C in the
    // first case. In the last case the 300 characters in column B do no harm because that column
    // has no header; the leading blank plus 254 letters in column C make 255, one over the limit.
    const Case cases[] = {
        // The header row's refusals name the sheet, the workbook ("$") and the columns.
        {"no SPECIES_NR", {u"SPECIES", u"", u"L"}, {{u"1", u"", u"7"}},
         u"Field 'SPECIES_NR' is missing: row 1 of the sheet \"Eco\" in the workbook \"$\" holds SPECIES (A), L (C)"},
        {"no header at all", {}, {{u"1", u"7"}},
         u"Field 'SPECIES_NR' is missing: row 1 of the sheet \"Eco\" in the workbook \"$\" holds no header"},
        {"two columns of one name", {u"SPECIES_NR", u"ph", u"EIV", u"PH "}, {{u"1", u"5", u"", u"6"}},
         u"Duplicate field name 'PH' (columns B and D of the sheet \"Eco\" in the workbook \"$\")"},
        {"three columns of one name", {u"ph", u"SPECIES_NR", u"ph", u"PH "}, {{u"1", u"5", u"", u"6"}},
         u"Duplicate field name 'PH' (columns A, C and D of the sheet \"Eco\" in the workbook \"$\")"},
        {"a name the table cannot take", {u"SPECIES_NR", u"pH value"}, {{u"1", u"5"}},
         u"Invalid field name 'PH VALUE': a field name has 1 to 10 ASCII letters, digits or underscores and begins "
         u"with a letter (column B of the sheet \"Eco\" in the workbook \"$\")"},
        {"a value too long for a character field", {u"SPECIES_NR", u"", u"Remarks"},
         {{u"1", std::u16string(300, u'n'), u"short"}, {u"2", u"", u" " + std::u16string(254, u'r')}},
         u"Row 3, column C: Column REMARKS holds a value of 255 characters; a character field holds at most 254"},
    };
    // One snapshot serves all cases, since no refusal may touch the files.
    const auto earlier = EarlierRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own workbook, view and form, so that no sheet or window state carries
        // over. Sheet() would add to the fixture's Book and cannot be used here.
        TMemoryWorkbook book;
        TMemorySheet& s = book.AddSheet(u"Eco");
        s.SetRow(1, c.headers);
        for (size_t i = 0; i < c.rows.size(); ++i) s.SetRow(static_cast<int32_t>(i + 2), c.rows[i]);
        TTestView view;
        view.EcodbaseFile = U16((Dir / "eco.xlsx").string());
        TFormMain form(view, book.Factory());
        // Boxes outlives the single case; without clearing, the comparison below would also see
        // the previous case's error.
        Boxes.clear();
        form.CreateEcodbase();
        std::u16string error = c.error;
        // The workbook's path is known only at run time, so it replaces the "$" here. The last
        // case has no "$" and its text stays as it is.
        if (const size_t at = error.find(u'$'); at != std::u16string::npos) error.replace(at, 1, view.EcodbaseFile);
        EXPECT_EQ(Boxes, (std::vector<TShownBox>{{TMessageKind::Error, error}}));
        EXPECT_FALSE(view.Closed);
        EXPECT_FALSE(form.Ecodbase.Active());
        EXPECT_EQ(TableFiles(), earlier);
    }
}

// What the table refuses while rows are written goes to the caller; the table of the earlier run
// stays as it was, and nothing of the new one is left.
TEST_F(EcodbaseTest, AValueTheTableRefusesLeavesTheEarlierTable) {
    const auto earlier = EarlierRun();
    // Two good rows come before "Abies", so the refusal falls in the middle of the run and not at
    // its start.
    Sheet({u"SPECIES_NR", u"T"}, {{u"1", u"a"}, {u"2", u"b"}, {u"Abies", u"c"}, {u"4", u"d"}});
    try {
        Form.CreateEcodbase();
        // Reached only if nothing was thrown; without it a conversion that wrongly succeeds would
        // skip the check of the message.
        ADD_FAILURE() << "no exception";
    } catch (const EDbfError& e) {
        EXPECT_EQ(e.Message(), u"Row 4, column A: Field SPECIES_NR cannot take the value 'Abies': it is not a number");
    }
    EXPECT_FALSE(View.Closed);
    EXPECT_FALSE(Form.Ecodbase.Active());
    EXPECT_EQ(TableFiles(), earlier);
}

TEST_F(EcodbaseTest, ASuccessfulRunReplacesTheEarlierTable) {
    const auto earlier = EarlierRun();
    // The temporary stream closes at the end of this statement, so the index file is complete
    // before the conversion starts. An index left from the old table would not match the new
    // records, so it has to go.
    std::ofstream(Dir / "ecodbase.cdx") << "index";
    Sheet({u"SPECIES_NR", u"T"}, {{u"5", u"a"}});
    Form.CreateEcodbase();
    EXPECT_TRUE(View.Closed);
    EXPECT_FALSE(std::filesystem::exists(Dir / "ecodbase.cdx"));
    const auto files = TableFiles();
    // The name with "~" must not remain beside the finished table.
    EXPECT_EQ(files.count("~ecodbase.dbf"), 0u);
    EXPECT_NE(files.at("ecodbase.dbf"), earlier.at("ecodbase.dbf"));
    // Only the ecology table is replaced; at() throws, and so fails the test, if species.dbf has
    // gone.
    EXPECT_EQ(files.at("species.dbf"), earlier.at("species.dbf"));
    EXPECT_EQ(ReadTable(Dir / "ecodbase.dbf").size(), 1u);
}

TEST_F(EcodbaseTest, AWorkbookThatCannotBeOpenedGoesToTheCaller) {
    const auto earlier = EarlierRun();
    // The workbook fails on opening, before any sheet is looked at, so none is added here.
    Book.SetOpenError(u"Cannot open file");
    EXPECT_THROW(Form.CreateEcodbase(), ETabuloException);
    EXPECT_FALSE(View.Closed);
    EXPECT_EQ(TableFiles(), earlier);
}

} // namespace
