#include "tests/App/AppFixture.h"

#include <sys/wait.h>

#include <cctype>
#include <csignal>
#include <functional>

#include "app/ConversionHelpers.h"
#include "common/DbfDump.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

const std::string Warning = "Errors have been found.\nPlease check the file 'Errors.txt'";

class SpeciesListTest : public AppTest {
protected:
    // The sheet "PLOTBASE" with its header row; another sheet comes first and is the active one.
    TMemorySheet& Plotbase(const std::vector<std::u16string>& headers) {
        Book.AddSheet(u"Notes").SetText(1, 1, u"not this one");
        TMemorySheet& s = Book.AddSheet(u"PLOTBASE");
        s.SetRow(1, headers);
        return s;
    }
    std::vector<TShownBox> WarningOnly() { return {{TMessageKind::Warning, U16(Warning)}}; }
};

TEST_F(SpeciesListTest, WritesTheSpeciesTableWithCodesShortNamesAndSynonyms) {
    TMemorySheet& s = Plotbase({u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR", u"NATIVENAME", u"SYNONYM", u"VALID_NR"});
    s.SetRow(2, {u"1", u"Abies alba", u"Mill.", u"Weißtanne"});
    s.SetBoolean(2, 5, false);
    s.SetRow(2, {u"", u"", u"", u"", u"", u"1"});
    s.SetRow(3, {u"2", u"Pinus picea", u"L.", u"", u"y", u"1"});
    s.SetRow(4, {u"3", u"Festuca rubra subsp. commutata", u"", u"", u"FALSE", u"3"});
    s.SetRow(5, {u"4", u"Festuca fallax", u"", u"", u"TRUE", u"3"});
    Form.ImportSpeciesList();

    EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    EXPECT_TRUE(View.Closed);
    EXPECT_FALSE(std::filesystem::exists(Dir / "Errors.txt"));
    EXPECT_EQ(View.ProgressValues.back(), 100);
    EXPECT_FALSE(Form.Species.Active());

    // Read back by an independent reader: field layout, memo authors, synonyms resolved.
    std::vector<std::string> lines = DumpDbf(Dir / "species.dbf");
    std::vector<std::string> expected = {
        "version=0xF5 codepage=0x03 records=4",
        "field SPECIES_NR N 6 0",
        "field LETTERCODE C 7 0",
        "field SHORTNAME C 22 0",
        "field ABBREVIAT C 56 0",
        "field NATIVENAME C 56 0",
        "field AUTHOR M 10 0",
        "field SYNONYM L 1 0",
        "field VALID_NR N 6 0",
        "field GROUP N 1 0",
        "field FAMILY N 3 0",
        R"([1, "ABIEALB", "Abies alba", "Abies alba", "Weißtanne", "Mill.", false, 1, null, null])",
        R"([2, "ABIEALB", "Abies alba", "Pinus picea", "", "L. = Mill.", true, 1, null, null])",
        R"([3, "FESTRUB", "Festu rubra s. commu", "Festuca rubra subsp. commutata", "", null, false, 3, null, null])",
        R"([4, "FESTRUB", "Festu rubra s. commu", "Festuca fallax", "", "Festuca fallax = Festuca rubra subsp. commutata", true, 3, null, null])",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(SpeciesListTest, AuthorsAsCharactersWhenTheMemoOptionIsOff) {
    View.StoreInFpt = false;
    View.ReplaceVernacular = true;
    TMemorySheet& s = Plotbase({u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR", u"NATIVENAME"});
    s.SetRow(2, {u"7", u"Salix alba", u"L."});
    s.SetRow(3, {u"8", u"Salix fragilis", u"L.", u"Bruch-Weide"});
    Form.ImportSpeciesList();
    EXPECT_FALSE(std::filesystem::exists(Dir / "species.fpt"));
    std::vector<std::string> lines = DumpDbf(Dir / "species.dbf");
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "version=0x03 codepage=0x03 records=2");
    EXPECT_EQ(lines[6], "field AUTHOR C 200 0");
    // No SYNONYM column: accepted; no VALID_NR column: the own number; missing vernacular names
    // replaced by the scientific name.
    EXPECT_EQ(lines[11], R"([7, "SALIALB", "Salix alba", "Salix alba", "Salix alba", "L.", false, 7, null, null])");
    EXPECT_EQ(lines[12], R"([8, "SALIFRA", "Salix fragilis", "Salix fragilis", "Bruch-Weide", "L.", false, 8, null, null])");
}

TEST_F(SpeciesListTest, OnlyAHeaderRowGivesAnEmptyTable) {
    Plotbase({u"SPECIES_NR", u"ABBREVIAT"});
    Form.ImportSpeciesList();
    EXPECT_TRUE(Species().empty());
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(View.Closed);
    EXPECT_FALSE(std::filesystem::exists(Dir / "Errors.txt"));
}

TEST_F(SpeciesListTest, WithoutThePlotbaseSheetTheActiveSheetIsRead) {
    TMemorySheet& other = Book.AddSheet(u"Taxa");
    Book.AddSheet(u"Empty");
    Book.SetActiveSheet(1);
    other.SetRow(1, {u"ABBREVIAT"});
    other.SetRow(2, {u"Poa annua"});
    Form.ImportSpeciesList();
    EXPECT_TRUE(Boxes.empty());
    ASSERT_EQ(Species().size(), 1u);
    EXPECT_EQ(Species()[0].at(u"ABBREVIAT"), u"Poa annua");
    ASSERT_EQ(Book.OpenedNames().size(), 1u);
    EXPECT_EQ(Book.OpenedNames()[0], View.SpeciesList);
}

TEST_F(SpeciesListTest, DuplicateNamesAndVALID_NRRulesGoToErrorsTxt) {
    TMemorySheet& s = Plotbase({u"SPECIES_NR", u"ABBREVIAT", u"SYNONYM", u"VALID_NR"});
    const std::vector<std::vector<std::u16string>> rows = {
        {u"1", u"Abies alba", u"FALSE", u"1"},   // 2
        {u"2", u"Büttner ×", u"FALSE", u"2"},    // 3
        {u"3", u"Büttner ×", u"y", u"3"},        // 4: synonym with its own number
        {u"4", u"Abies alba", u"FALSE", u"9"},   // 5: accepted with another number
        {u"5", u"abies alba", u"FALSE", u""},    // 6: VALID_NR empty
        {u"6", u"Picea abies", u"FALSE", u"  "}, // 7: VALID_NR blank
        {u"", u"", u"", u""},                    // 8
        {u"9", u"Abies alba", u"y", u"44"},      // 9: synonym of no accepted taxon
        {u"", u"", u"", u""},                    // 10
        {u"", u"", u"", u""},                    // 11
        {u"12", u"Abies alba", u"TRUE", u"-1"},  // 12
    };
    for (size_t i = 0; i < rows.size(); ++i) s.SetRow(static_cast<int32_t>(i + 2), rows[i]);
    Form.ImportSpeciesList();

    EXPECT_EQ(Boxes, WarningOnly());
    EXPECT_TRUE(View.Closed);
    std::string expected =
        "Büttner × exists more than once\r\n"
        "Abies alba exists more than once\r\n"
        "Abies alba exists more than once\r\n"
        "Abies alba exists more than once\r\n"
        "Row 4: In case of a synonym, SPECIES_NR and VALID_NR may not be the same\r\n"
        "Row 5: In case of an accepted taxon, SPECIES_NR and VALID_NR may not be different\r\n"
        "Row 6: In case of an accepted taxon, SPECIES_NR and VALID_NR may not be different\r\n"
        "Row 6: VALID_NR may not be empty\r\n"
        "Row 7: In case of an accepted taxon, SPECIES_NR and VALID_NR may not be different\r\n"
        "Row 7: VALID_NR may not be empty\r\n"
        "VALID_NR 3 is not present as SPECIES_NR (at least representing an accepted name)\r\n"
        "VALID_NR 44 is not present as SPECIES_NR (at least representing an accepted name)\r\n"
        "VALID_NR 4294967295 is not present as SPECIES_NR (at least representing an accepted name)\r\n";
    // Windows-1252 bytes, no byte-order mark.
    std::string ansi;
    for (char16_t c : U16(expected)) ansi += static_cast<char>(c);
    EXPECT_EQ(ErrorsTxt(), ansi);
    EXPECT_EQ(Species().size(), 8u);
}

TEST_F(SpeciesListTest, HeadersAreTrimmedAndMatchedWithoutCase) {
    // " species_nr " and "VALID_NR" take their roles; "Synonym" is no exact SYNONYM header, so its
    // cells go to the field as text, and a number cell there does not end the program.
    TMemorySheet& s = Plotbase({u" species_nr ", u"Synonym", u"VALID_NR", u"ABBREVIAT", u"shortname", u"GROUP", u"Family"});
    s.SetRow(2, {u"10", u"n", u"10", u"Carex acuta", u"Car acu", u"3 ", u" 12"});
    s.SetRow(3, {u"11", u"", u"10", u"Carex gracilis", u"", u"4", u"5.0"});
    s.SetNumber(3, 2, 1, u"Y");
    Form.ImportSpeciesList();
    ASSERT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    std::vector<TRecord> r = Species();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(Column(r, u"SYNONYM"), (std::vector<std::u16string>{u"F", u"T"}));
    // The sheet's short names stay, also the empty one; the synonym takes its accepted taxon's.
    EXPECT_EQ(Column(r, u"SHORTNAME"), (std::vector<std::u16string>{u"Car acu", u"Car acu"}));
    // GROUP "3 " and FAMILY "5.0" are no integers as they stand and keep what their text gave;
    // FAMILY " 12" converts with its leading blank.
    EXPECT_EQ(Column(r, u"GROUP"), (std::vector<std::u16string>{u"3", u"4"}));
    EXPECT_EQ(Column(r, u"FAMILY"), (std::vector<std::u16string>{u"12", u"5"}));
}

TEST_F(SpeciesListTest, TextValuesAreTrimmedAndTheFirstTimesSignBecomesX) {
    TMemorySheet& s = Plotbase({u"SPECIES_NR", u"ABBREVIAT", u"NATIVENAME"});
    s.SetRow(2, {u"1", u" Salix × rubens × ", u" Salix × rubens × "});
    s.SetRow(3, {u"2", u"   ", u"blank name"});
    s.SetRow(4, {u"3", u"", u"no name: no record"});
    Form.ImportSpeciesList();
    std::vector<TRecord> r = Species();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].at(u"ABBREVIAT"), u"Salix × rubens ×");
    EXPECT_EQ(r[0].at(u"NATIVENAME"), u"Salix x rubens ×");
    EXPECT_EQ(r[1].at(u"ABBREVIAT"), u"");
    EXPECT_EQ(r[1].at(u"NATIVENAME"), u"blank name");
}

// A character the table's code page cannot hold is stored as "?" and told in Errors.txt, once a
// field: the cell of its first value, the character by its number (Errors.txt cannot show it
// either), and how many more values of that field lost characters.
TEST_F(SpeciesListTest, CharactersTheTableCannotHoldAreTold) {
    TMemorySheet& s = Plotbase({u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR", u"NATIVENAME"});
    s.SetRow(2, {u"1", u"Abies alba", u"Čelak.", u"Weißtanne"});
    s.SetRow(3, {u"2", u"Picea abies", u"(L.) Karst.", u"Fichte"});
    s.SetRow(4, {u"3", u"Łuzula żółta", u"Ωmega", u"Łuzula"});
    s.SetRow(5, {u"4", u"Pinus mugo", u"Ł. & Čelak.", u"Latsche \U0001F332"});
    Form.ImportSpeciesList();
    EXPECT_EQ(Boxes, WarningOnly());
    std::vector<TRecord> r = Species();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(Column(r, u"AUTHOR"), (std::vector<std::u16string>{u"?elak.", u"(L.) Karst.", u"?mega", u"?. & ?elak."}));
    EXPECT_EQ(r[2].at(u"ABBREVIAT"), u"?uzula ?ó?ta");
    EXPECT_EQ(r[3].at(u"NATIVENAME"), u"Latsche ?");
    EXPECT_EQ(ErrorsTxt(),
              "Row 2, column C: Field AUTHOR cannot hold the character '?' (U+010C) of '?elak.' in its code page "
              "1252; it is written as '?', and so are the characters it cannot hold in 2 further values of that field\r\n"
              "Row 4, column B: Field ABBREVIAT cannot hold the character '?' (U+0141) of '?uzula ?\xF3?ta' in its "
              "code page 1252; it is written as '?'\r\n"
              "Row 4, column D: Field NATIVENAME cannot hold the character '?' (U+0141) of '?uzula' in its code page "
              "1252; it is written as '?', and so are the characters it cannot hold in 1 further value of that "
              "field\r\n");
}

TEST_F(SpeciesListTest, SynonymCellsAsTextOrLogicalValues) {
    TMemorySheet& s = Plotbase({u"SPECIES_NR", u"ABBREVIAT", u"SYNONYM", u"VALID_NR"});
    s.SetRow(2, {u"1", u"Abies alba", u"", u"1"});
    s.SetBoolean(2, 3, false);
    const std::vector<std::u16string> texts = {u"y", u"Y", u"true", u"yes", u"1", u"n"};
    for (size_t i = 0; i < texts.size(); ++i)
        s.SetRow(static_cast<int32_t>(i + 3), {U16(std::to_string(i + 2)), u"Taxon " + texts[i], texts[i], u"1"});
    s.SetRow(9, {u"8", u"Taxon bool", u"", u"1"});
    s.SetBoolean(9, 3, true);
    Form.ImportSpeciesList();
    EXPECT_EQ(Column(Species(), u"SYNONYM"), (std::vector<std::u16string>{u"F", u"T", u"T", u"T", u"F", u"F", u"F", u"T"}));
}

// LibreOffice writes logical cells as =TRUE() and =FALSE(): a formula counts as its cached result.
TEST_F(SpeciesListTest, SynonymFormulasCountAsTheirResults) {
    TMemorySheet& s = Plotbase({u"SPECIES_NR", u"ABBREVIAT", u"SYNONYM", u"VALID_NR"});
    auto formula = [&](int32_t row, TSingleFormulaValue result, const std::u16string& shown) {
        s.SetCell(row, 3, TCellValue(TFormula::Create(u"=X()", std::move(result))), TRichString(shown));
    };
    s.SetRow(2, {u"1", u"Abies alba", u"", u"1"});
    formula(2, TSingleFormulaValue(false), u"FALSE");
    s.SetRow(3, {u"2", u"Abies nobilis", u"", u"1"});
    formula(3, TSingleFormulaValue(true), u"TRUE");
    s.SetRow(4, {u"3", u"Abies pectinata", u"", u"1"});
    formula(4, TSingleFormulaValue(u"y"), u"y");
    Form.ImportSpeciesList();
    EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    EXPECT_EQ(Column(Species(), u"SYNONYM"), (std::vector<std::u16string>{u"F", u"T", u"T"}));
}

// A number (here the cached number of a formula) ends the program; the tables of the earlier run
// stay as they were, and so does their Errors.txt: the lines collected so far are never written.
TEST_F(SpeciesListTest, ANumberInTheSynonymColumnEndsTheProgramLeavingTheEarlierTables) {
    const auto earlier = EarlierRun();
    TMemorySheet& s = Plotbase({u"SPECIES_NR", u"ABBREVIAT", u"SYNONYM", u"VALID_NR"});
    s.SetRow(2, {u"1", u"Abies alba", u"FALSE", u"1"});
    s.SetRow(3, {u"2", u"Abies alba", u"", u"1"});  // a duplicate: a line that is never written
    s.SetCell(3, 3, TCellValue(TFormula::Create(u"=1", TSingleFormulaValue(1.0))), TRichString(u"1"));
    s.SetRow(4, {u"3", u"Picea abies", u"FALSE", u"3"});
    Form.ImportSpeciesList();
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{
                         {TMessageKind::Error, u"Not a correct logical value (e.g. TRUE/FALSE) in column SYNONYM; row 3"}}));
    EXPECT_TRUE(View.Terminated);
    EXPECT_FALSE(View.Closed);
    EXPECT_EQ(ErrorsTxt(), "earlier");
    EXPECT_FALSE(Form.Species.Active());
    EXPECT_EQ(TableFiles(), earlier);
}

struct TFailure {
    const char* what;
    std::vector<std::u16string> headers;  // empty: no sheet at all
    std::vector<std::vector<std::u16string>> rows;
    std::u16string openError;
    std::u16string error;  // the error box
};

class SpeciesListFailureTest : public SpeciesListTest, public ::testing::WithParamInterface<TFailure> {};

// Each failure shows its error box and closes the window; the tables of the earlier run and their
// Errors.txt stay as they were, and nothing of the new run is left: the lines it collected belong
// to no tables and are written nowhere.
TEST_P(SpeciesListFailureTest, ShowsTheErrorAndEnds) {
    const TFailure& c = GetParam();
    const auto earlier = EarlierRun();
    if (!c.headers.empty()) {
        TMemorySheet& s = Plotbase(c.headers);
        for (size_t i = 0; i < c.rows.size(); ++i) s.SetRow(static_cast<int32_t>(i + 2), c.rows[i]);
    }
    if (!c.openError.empty()) Book.SetOpenError(c.openError);
    Form.ImportSpeciesList();
    // "$" stands for the workbook's name.
    std::u16string error = c.error;
    if (const size_t at = error.find(u'$'); at != std::u16string::npos) error.replace(at, 1, View.SpeciesList);
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{{TMessageKind::Error, error}}));
    EXPECT_TRUE(View.Closed);
    EXPECT_FALSE(View.Terminated);
    EXPECT_FALSE(Form.Species.Active());
    EXPECT_EQ(TableFiles(), earlier);
    EXPECT_EQ(ErrorsTxt(), "earlier");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeciesListFailureTest,
    ::testing::Values(
        TFailure{"workbook cannot be opened", {}, {}, u"File format not supported",
                 u"Cannot read the workbook \"$\": File format not supported"},
        TFailure{"no ABBREVIAT column", {u"SPECIES_NR", u"ABBREVIATION"}, {{u"1", u"Abies alba"}}, u"",
                 u"Column ABBREVIAT is missing in input file \"$\": row 1 of its sheet \"PLOTBASE\" holds SPECIES_NR (A), "
                 u"ABBREVIATION (B)"},
        TFailure{"SPECIES_NR not an integer", {u"SPECIES_NR", u"ABBREVIAT"},
                 {{u"1", u"A b"}, {u"1", u"A b"}, {u"x1", u"C d"}}, u"",
                 u"Row 4, column A: Field SPECIES_NR cannot take the value 'x1': it is not a number"},
        TFailure{"SPECIES_NR an integer too long for the field", {u"SPECIES_NR", u"ABBREVIAT"},
                 {{u"1", u"A b"}, {u"1", u"A b"}, {u"12345678901", u"C d"}}, u"",
                 u"Row 4, column A: Field SPECIES_NR cannot take the value '12345678901': it does not fit a numeric "
                 u"field of width 6 with 0 decimals"},
        TFailure{"value the table cannot take", {u"SPECIES_NR", u"ABBREVIAT"},
                 {{u"1", u"A b"}, {u"1", u"A b"}, {u"1234567", u"C d"}}, u"",
                 u"Row 4, column A: Field SPECIES_NR cannot take the value '1234567': it does not fit a numeric "
                 u"field of width 6 with 0 decimals"},
        TFailure{"value the table cannot take in column C", {u"SPECIES_NR", u"ABBREVIAT", u"group"},
                 {{u"1", u"A b", u"1"}, {u"2", u"C d", u"12"}}, u"",
                 u"Row 3, column C: Field GROUP cannot take the value '12': it does not fit a numeric field of "
                 u"width 1 with 0 decimals"},
        TFailure{"SYNONYM without VALID_NR", {u"SPECIES_NR", u"ABBREVIAT", u"SYNONYM"}, {{u"1", u"A b", u"FALSE"}}, u"",
                 u"Row 2, column C: Column VALID_NR is missing in input file \"$\": a SYNONYM is checked against the "
                 u"SPECIES_NR and VALID_NR of its row; row 1 of its sheet \"PLOTBASE\" holds SPECIES_NR (A), ABBREVIAT "
                 u"(B), SYNONYM (C)"}),
    [](const ::testing::TestParamInfo<TFailure>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The workbook is read first; a table that cannot be made then stops everything and the window
// stays.
TEST_F(SpeciesListTest, ATableThatCannotBeCreatedStopsEverything) {
    // The workbook's folder is a file, so neither the folder nor the table can be made.
    std::ofstream(Dir / "folder") << "x";
    View.SpeciesList = U16((Dir / "folder" / "plants.xlsx").string());
    Plotbase({u"ABBREVIAT"}).SetRow(2, {u"A b"});
    Form.ImportSpeciesList();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TMessageKind::Error);
    EXPECT_EQ(Boxes[0].Text.rfind(u"Cannot create the", 0), 0u) << U8(Boxes[0].Text);
    EXPECT_FALSE(View.Closed);
    EXPECT_EQ(Book.OpenedNames().size(), 1u);
    EXPECT_TRUE(View.ProgressValues.empty());
}

TEST(ConversionHelpers, ColumnLetters) {
    const std::pair<int32_t, const char16_t*> cases[] = {{1, u"A"},    {26, u"Z"},    {27, u"AA"},   {52, u"AZ"},
                                                         {53, u"BA"},  {702, u"ZZ"},  {703, u"AAA"}, {16384, u"XFD"}};
    for (const auto& [col, letters] : cases) EXPECT_EQ(ColumnLetters(col), letters) << col;
}

// An Errors.txt that cannot be replaced (here a folder of that name) keeps the new tables out too:
// the run stops before it writes anything, naming the folder, and the window stays open.
TEST_F(SpeciesListTest, ErrorsTxtThatCannotBeReplacedKeepsTheEarlierTables) {
    const auto earlier = EarlierRun();
    std::filesystem::remove(Dir / "Errors.txt");
    std::filesystem::create_directories(Dir / "Errors.txt" / "inside");
    TMemorySheet& s = Plotbase({u"ABBREVIAT"});
    s.SetRow(2, {u"A b"});
    s.SetRow(3, {u"A b"});
    const std::u16string message = FileErrorOf([this] { Form.ImportSpeciesList(); });
    EXPECT_EQ(message.rfind(u"Cannot replace file \"" + U16((Dir / "Errors.txt").string()) +
                                u"\": a folder has that name. Move it away or rename it",
                            0),
              0u)
        << U8(message);
    EXPECT_FALSE(View.Closed);
    EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    EXPECT_EQ(TableFiles(), earlier);
    EXPECT_TRUE(std::filesystem::is_directory(Dir / "Errors.txt" / "inside"));
    for (const auto& e : std::filesystem::directory_iterator(Dir))
        EXPECT_NE(e.path().filename().string()[0], '~') << e.path();
}

// A run killed part-way (here at the middle of its rows) leaves the earlier tables and their
// Errors.txt as they were; the next run clears what the killed one left and replaces them.
TEST_F(SpeciesListTest, ARunKilledPartWayLeavesTheEarlierFiles) {
    const auto earlier = EarlierRun();
    TMemorySheet& s = Plotbase({u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR"});
    for (int r = 2; r <= 400; ++r) s.SetRow(r, {U16(std::to_string(r)), U16("Taxon n" + std::to_string(r)), u"L."});
    s.SetRow(401, {u"401", u"Taxon n2"});  // a duplicate: a line for Errors.txt
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        class TKilledView final : public IFormMainView {
        public:
            explicit TKilledView(const std::u16string& file) : FFile(file) {}
            std::u16string SpeciesListFileName() const override { return FFile; }
            std::u16string EcodbaseFileName() const override { return FFile; }
            bool StoreInFptFile() const override { return true; }
            bool ReplaceMissingVernacularNames() const override { return false; }
            // The duplicate pass counts to 100, the rows' pass to 50: then the process is killed.
            void SetProgress(int percent) override {
                if (++FCalls == 150) ::raise(SIGKILL);
            }
            void Pause(int) override {}
            void CloseWindow() override {}
            void TerminateProgram() override {}

        private:
            std::u16string FFile;
            int FCalls = 0;
        } view(View.SpeciesList);
        TFormMain form(view, Book.Factory());
        form.ImportSpeciesList();
        ::_exit(3);  // not killed: the test fails below
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    auto after = TableFiles();
    EXPECT_EQ(after.count("~species.dbf"), 1u);  // what it was writing
    after.erase("~species.dbf");
    after.erase("~species.fpt");
    EXPECT_EQ(after, earlier);
    EXPECT_EQ(ErrorsTxt(), "earlier");

    Form.ImportSpeciesList();
    EXPECT_EQ(Boxes, WarningOnly());
    EXPECT_EQ(ErrorsTxt(), "Taxon n2 exists more than once\r\n");
    EXPECT_EQ(Species().size(), 400u);
    EXPECT_EQ(TableFiles().count("~species.dbf") + TableFiles().count("~species.fpt"), 0u);
}

// A run that succeeds replaces the earlier tables (its index goes with them) and, collecting no
// lines, the earlier Errors.txt, which belongs to that run.
TEST_F(SpeciesListTest, ASuccessfulRunReplacesTheEarlierFiles) {
    EarlierRun();
    std::ofstream(Dir / "species.cdx") << "index";
    View.StoreInFpt = false;
    Plotbase({u"ABBREVIAT"}).SetRow(2, {u"A b"});
    Form.ImportSpeciesList();
    EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    EXPECT_FALSE(std::filesystem::exists(Dir / "Errors.txt"));
    EXPECT_FALSE(std::filesystem::exists(Dir / "species.cdx"));
    // The new table has its authors as characters: the earlier memo file does not belong to it.
    EXPECT_FALSE(std::filesystem::exists(Dir / "species.fpt"));
    EXPECT_EQ(Column(Species(), u"ABBREVIAT"), (std::vector<std::u16string>{u"A b"}));
    const auto files = TableFiles();
    EXPECT_EQ(files.count("~species.dbf"), 0u);
    EXPECT_EQ(files.count("ecodbase.dbf"), 1u);
}

TEST(GeneralFunctions, SaveStringToFileWritesAnsiBytes) {
    auto file = std::filesystem::temp_directory_path() / ("tabulo-save-" + std::to_string(::getpid()) + ".txt");
    SaveStringToFile(U16(file.string()), u"");
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    SaveStringToFile(U16(file.string()), u"é€×\r\nΩ\U0001F600");
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes, "\xE9\x80\xD7\r\n??");
    std::filesystem::remove(file);
    EXPECT_THROW(SaveStringToFile(u"/nonexistent-folder/x.txt", u"x"), EFileError);
}

} // namespace
