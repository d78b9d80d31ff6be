// The conversions end to end on real workbook files: species and ecology workbooks written by
// other programs (tests/data/App, made by make_workbooks.py) give the same tables as the same
// displayed content held in memory.
#include "tests/App/AppFixture.h"

#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "app/XlsFileReader.h"
#include "common/DbfDump.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

class RealWorkbookTest : public AppTest {
protected:
    // Copies a fixture into the work folder; false (and the test is skipped) when this build has
    // no loader for its format yet.
    bool UseFixture(const std::string& name, std::u16string& viewFile) {
        const auto source = DataDir() / "App" / name;
        TXlsFile probe;
        try {
            probe.Open(source);
        } catch (const ETabuloXlsAdapterException& e) {
            if (e.ErrorCode() == 65) return false;
            throw;
        }
        const auto target = Dir / name;
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
        viewFile = U16(target.string());
        return true;
    }
    void RemoveTables() {
        for (const char* n : {"species.dbf", "species.fpt", "species.cdx", "ecodbase.dbf", "ecodbase.cdx", "Errors.txt"})
            std::filesystem::remove(Dir / n);
    }
    TFormMain RealForm{View, TWorkbookReaderFactory(&TXlsFileReader::Create)};
};

class SpeciesFiles : public RealWorkbookTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SpeciesFiles, SameTablesAsInMemory) {
    // What the species workbook displays, sheet "PLOTBASE" after a sheet "Notes" that is active.
    Book.AddSheet(u"Notes").SetText(1, 1, u"not this one");
    TMemorySheet& s = Book.AddSheet(u"PLOTBASE");
    s.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR", u"NATIVENAME", u"SYNONYM", u"VALID_NR"});
    s.SetNumber(2, 1, 1, u"1");
    s.SetRow(2, {u"", u"Abies alba", u"Mill.", u"Weißtanne"});
    s.SetBoolean(2, 5, false);
    s.SetNumber(2, 6, 1, u"1");
    s.SetNumber(3, 1, 2, u"2");
    s.SetRow(3, {u"", u"Pinus picea", u"L.", u"", u"y"});
    s.SetNumber(3, 6, 1, u"1");
    s.SetNumber(4, 1, 3, u"3");
    s.SetRow(4, {u"", u"Festuca rubra subsp. commutata", u"", u"", u"FALSE"});
    s.SetNumber(4, 6, 3, u"3");
    s.SetNumber(5, 1, 4, u"4");
    s.SetRow(5, {u"", u"Festuca fallax", u"", u"", u"TRUE"});
    s.SetNumber(5, 6, 3, u"3");
    Form.ImportSpeciesList();
    ASSERT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    const std::vector<std::string> expected = DumpDbf(Dir / "species.dbf");
    ASSERT_EQ(expected.size(), 15u);
    RemoveTables();

    if (!UseFixture(GetParam(), View.SpeciesList)) GTEST_SKIP() << "no loader for " << GetParam() << " in this build";
    RealForm.ImportSpeciesList();
    EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    EXPECT_EQ(DumpDbf(Dir / "species.dbf"), expected);
    EXPECT_FALSE(std::filesystem::exists(Dir / "Errors.txt"));
}

INSTANTIATE_TEST_SUITE_P(Formats, SpeciesFiles,
                         ::testing::Values("species.xlsx", "species.xls", "species-libreoffice.xlsx",
                                           "species-libreoffice.xls", "species-formulas-libreoffice.xlsx",
                                           "species-formulas-libreoffice.xls"));

// The same species list saved by openpyxl, python3-xlwt and LibreOffice (which writes the logical
// cells as =TRUE() and =FALSE(), and calculates and stores the results of formulas) gives the same
// table and memo files, byte for byte.
TEST_F(RealWorkbookTest, EveryWriterGivesTheSameBytes) {
    std::map<std::string, std::string> first;
    for (const char* name : {"species.xlsx", "species.xls", "species-libreoffice.xlsx", "species-libreoffice.xls",
                             "species-formulas-libreoffice.xlsx", "species-formulas-libreoffice.xls"}) {
        SCOPED_TRACE(name);
        RemoveTables();
        ASSERT_TRUE(UseFixture(name, View.SpeciesList));
        RealForm.ImportSpeciesList();
        EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
        const auto files = TableFiles();
        ASSERT_EQ(files.size(), 2u);
        if (first.empty()) first = files;
        else EXPECT_TRUE(files == first);
    }
}

// A run that fails on a real file leaves the tables of the earlier run as they were: a workbook
// that is missing, one no loader reads, an encrypted one, one whose active sheet lacks the
// columns a conversion needs.
TEST_F(RealWorkbookTest, FailuresLeaveTheEarlierTables) {
    std::ofstream(Dir / "plants.xlsx") << "SPECIES_NR\tABBREVIAT\n1\tAbies alba\n";
    for (const char* name : {"agile-sha1.xlsx"})
        std::filesystem::copy_file(DataDir() / "Crypto" / name, Dir / name);
    for (const char* name : {"ecology.xlsx", "species.xlsx"})
        std::filesystem::copy_file(DataDir() / "App" / name, Dir / name);
    struct TCase {
        const char* File;
        bool Species;  // else the ecology conversion
        const char16_t* Message;
    } cases[] = {
        {"missing.xlsx", true, u"Cannot open file"},
        {"plants.xlsx", true, u"\": it is not a workbook of a format this program reads"},
        {"agile-sha1.xlsx", true, u"\": it is encrypted with a password"},
        {"ecology.xlsx", true, u"Column ABBREVIAT is missing in input file"},
        {"missing.xlsx", false, u"Cannot open file"},
        {"agile-sha1.xlsx", false, u"\": it is encrypted with a password"},
        {"species.xlsx", false, u"Field 'SPECIES_NR' is missing"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + (c.Species ? " as species list" : " as ecology"));
        Boxes.clear();
        const auto earlier = EarlierRun();
        Boxes.clear();
        const std::u16string file = U16((Dir / c.File).string());
        std::u16string message;
        if (c.Species) {
            View.SpeciesList = file;
            RealForm.ImportSpeciesList();
            ASSERT_EQ(Boxes.size(), 1u);
            message = Boxes[0].Text;
            EXPECT_EQ(ErrorsTxt(), "earlier");
        } else {
            View.EcodbaseFile = file;
            try {
                RealForm.CreateEcodbase();
                ASSERT_EQ(Boxes.size(), 1u);
                message = Boxes[0].Text;
            } catch (const std::exception& e) {
                message = ExceptionMessage(e);
            }
        }
        EXPECT_NE(message.find(c.Message), std::u16string::npos) << U8(message);
        // A workbook that cannot be read is named as the user gave it.
        if (std::u16string_view(c.Message).find(u"Column") == std::u16string_view::npos &&
            std::u16string_view(c.Message).find(u"Field") == std::u16string_view::npos)
            EXPECT_NE(message.find(u"\"" + file + u"\""), std::u16string::npos) << U8(message);
        EXPECT_EQ(TableFiles(), earlier);
    }
}

// A workbook path that does not exist is told as the workbook's, before anything else can fail on
// it: here its folder and the one above are missing too, and neither is made.
TEST_F(RealWorkbookTest, AWorkbookThatDoesNotExistIsNamed) {
    const auto earlier = EarlierRun();
    Boxes.clear();
    const std::filesystem::path missing = Dir / "no" / "such" / "plants.xlsx";
    const std::u16string named = u"Cannot open file \"" + U16(missing.string()) + u"\"";
    View.SpeciesList = U16(missing.string());
    RealForm.ImportSpeciesList();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text.rfind(named, 0), 0u) << U8(Boxes[0].Text);
    View.EcodbaseFile = View.SpeciesList;
    try {
        RealForm.CreateEcodbase();
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(ExceptionMessage(e).rfind(named, 0), 0u) << U8(ExceptionMessage(e));
    }
    EXPECT_FALSE(std::filesystem::exists(Dir / "no"));
    EXPECT_EQ(TableFiles(), earlier);
    EXPECT_EQ(ErrorsTxt(), "earlier");
}

class EcologyFiles : public RealWorkbookTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EcologyFiles, SameTablesAsInMemory) {
    TMemorySheet& s = Book.AddSheet(u"Eco");
    s.SetRow(1, {u"SPECIES_NR", u"L", u"moisture", u"pH", u"Empty", u"Seen"});
    s.SetNumber(2, 1, 1, u"1");
    s.SetNumber(2, 2, 7, u"7");
    s.SetText(2, 3, u"wet");
    s.SetNumber(2, 4, 5.5, u"5.5");
    s.SetNumber(2, 6, 45429, u"2024-05-17");
    s.SetNumber(3, 1, 22, u"22");
    s.SetNumber(3, 2, 8, u"8");
    s.SetText(3, 3, u"fresh");
    s.SetNumber(3, 4, 6, u"6.0");
    s.SetNumber(3, 6, 45291, u"2023-12-31");
    s.SetNumber(4, 2, 3, u"3");
    s.SetText(4, 3, u"dry");
    s.SetNumber(4, 4, 7.25, u"7.3");
    Form.CreateEcodbase();
    ASSERT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    const std::vector<std::string> expected = DumpDbf(Dir / "ecodbase.dbf");
    ASSERT_EQ(expected.size(), 9u);
    RemoveTables();

    if (!UseFixture(GetParam(), View.EcodbaseFile)) GTEST_SKIP() << "no loader for " << GetParam() << " in this build";
    RealForm.CreateEcodbase();
    EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    EXPECT_EQ(DumpDbf(Dir / "ecodbase.dbf"), expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, EcologyFiles, ::testing::Values("ecology.xlsx", "ecology.xls"));

TEST_F(RealWorkbookTest, AFileNoLoaderReadsIsNamedWithWhy) {
    const auto text = Dir / "plants.xlsx";
    std::ofstream(text) << "SPECIES_NR\tABBREVIAT\n1\tAbies alba\n";
    View.SpeciesList = U16(text.string());
    RealForm.ImportSpeciesList();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TMessageKind::Error);
    EXPECT_EQ(U8(Boxes[0].Text), "Cannot read the workbook \"" + text.string() +
                                     "\": it is not a workbook of a format this program reads (Excel 2 or newer, "
                                     "Pocket Excel or .xlsx).");
}

} // namespace

