#include "tests/App/AppFixture.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

TEST(MakeShortName, AbbreviatesRanksThenCutsEveryWord) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"Abies alba", u"Abies alba"},
        {u"Festuca rubra subsp. commutata", u"Festu rubra s. commu "},
        {u"Festuca rubra subsp. commutata var. xy", u"Fes rub s. com v. xy "},
        {u"Poa pratensis ssp. angustifolia", u"Poa prate s. angus "},
        {u"Galium mollugo forma x", u"Galium mollugo f. x"},
        // Only the first " subsp. " is abbreviated.
        {u"A subsp. b subsp. c", u"A s. b subsp. c"},
        // Exactly 22 characters stay; a 23-character word loses its last one and gains a blank.
        {u"Abcdefghijklmnopqrstuv", u"Abcdefghijklmnopqrstuv"},
        {u"Abcdefghijklmnopqrstuvw", u"Abcdefghijklmnopqrstuv "},
        // Double blanks give empty words, which count as words.
        {u"Abcdefghijk  lmnopqrstuvw", u"Abcdefg  lmnopqr "},
        // More than 22 words: nothing of them is left but the blanks.
        {u"a b c d e f g h i j k l m n o p q r s t u v w", std::u16string(23, u' ')},
        {u"", u""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(MakeShortName(in), out) << U8(in);
}

class LetterCodesTest : public AppTest {
protected:
    // Accepted taxa by name (with optional synonyms) on sheet PLOTBASE, then the conversion.
    std::vector<TRecord> Convert(const std::vector<std::vector<std::u16string>>& rows,
                                 std::vector<std::u16string> headers = {u"SPECIES_NR", u"ABBREVIAT", u"SYNONYM",
                                                                        u"VALID_NR", u"AUTHOR"}) {
        TMemorySheet& s = Book.AddSheet(u"PLOTBASE");
        s.SetRow(1, headers);
        for (size_t i = 0; i < rows.size(); ++i) s.SetRow(static_cast<int32_t>(i + 2), rows[i]);
        Form.ImportSpeciesList();
        return Species();
    }
};

TEST_F(LetterCodesTest, CodesForGeneraAndEpithets) {
    std::vector<std::vector<std::u16string>> rows;
    const char16_t* names[] = {u"Abies alba", u"Abies", u"Poa annua", u"Poaceae annua", u"Carex acuta",
                               u"Carex acutiformis", u"Abietinella abietina", u"Abies  alba  x", u"Ab c",
                               u"carex acuta", u"Carex acuta var. x"};
    int nr = 1;
    for (const char16_t* n : names) {
        std::u16string number = U16(std::to_string(nr++));
        rows.push_back({number, n, u"FALSE", number});
    }
    std::vector<TRecord> r = Convert(rows);
    EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    EXPECT_EQ(Column(r, u"LETTERCODE"), (std::vector<std::u16string>{
                                            u"ABIEALB",  // Abies alba
                                            u"ABIESPE",  // Abies: Abies species
                                            u"POA ANN",  // three-letter genus code, padded
                                            u"POACANN",  // not taken by the padded code
                                            u"CAREACU",  // Carex acuta
                                            u"CAREACA",  // Carex acutiformis: third letter replaced
                                            u"ABIAABI",  // a second genus starting "Abie"
                                            u"ABIEALA",  // "Abies alba x": blank pairs collapse
                                            u"ABC",      // short genus, short epithet
                                            u"CARAACU",  // "carex" is another genus
                                            u"CAREACB",  // the third "acu" of Carex
                                        }));
}

TEST_F(LetterCodesTest, SynonymsTakeCodesShortNamesAndAuthorsOfTheirAcceptedTaxon) {
    std::vector<TRecord> r = Convert({
        {u"1", u"Abies alba", u"FALSE", u"1", u"Mill."},
        {u"2", u"Abies pectinata", u"TRUE", u"1", u"DC."},
        {u"3", u"Abies excelsa", u"TRUE", u"1", u""},  // own author empty: its name instead
        {u"4", u"Picea abies", u"FALSE", u"4", u""},   // accepted author empty: its name instead
        {u"5", u"Pinus abies", u"TRUE", u"4", u""},
        {u"6", u"Picea excelsa", u"TRUE", u"7", u""},  // 7 is only a synonym's number
        {u"7", u"Picea rubra", u"TRUE", u"5", u""},
        {u"1", u"Abies nordmanniana", u"FALSE", u"1", u"Spach"},  // a later accepted number 1 loses
    });
    EXPECT_EQ(Column(r, u"LETTERCODE"),
              (std::vector<std::u16string>{u"ABIEALB", u"ABIEALB", u"ABIEALB", u"PICEABI", u"PICEABI", u"", u"", u"ABIENOR"}));
    EXPECT_EQ(Column(r, u"SHORTNAME"), (std::vector<std::u16string>{u"Abies alba", u"Abies alba", u"Abies alba",
                                                                    u"Picea abies", u"Picea abies", u"Picea excelsa",
                                                                    u"Picea rubra", u"Abies nordmanniana"}));
    EXPECT_EQ(Column(r, u"AUTHOR"),
              (std::vector<std::u16string>{u"Mill.", u"DC. = Mill.", u"Abies excelsa = Mill.", u"", u"Pinus abies = Picea abies",
                                           u"", u"", u"Spach"}));
    EXPECT_EQ(ErrorsTxt(),
              "VALID_NR 7 is not present as SPECIES_NR (at least representing an accepted name)\r\n"
              "VALID_NR 5 is not present as SPECIES_NR (at least representing an accepted name)\r\n");
}

TEST_F(LetterCodesTest, ASheetWithLetterCodesKeepsThemForAcceptedTaxa) {
    std::vector<TRecord> r = Convert(
        {
            {u"1", u"Abies alba", u"FALSE", u"1", u"ABI ALB"},
            {u"2", u"Abies pectinata", u"TRUE", u"1", u"ABI PEC"},
            {u"3", u"   ", u"FALSE", u"3", u""},
            {u"4", u"  ", u"TRUE", u"3", u""},
        },
        {u"SPECIES_NR", u"ABBREVIAT", u"SYNONYM", u"VALID_NR", u"LetterCode"});
    EXPECT_EQ(Column(r, u"LETTERCODE"), (std::vector<std::u16string>{u"ABI ALB", u"ABI ALB", u"", u""}));
    // Without an AUTHOR column the names stand in; an author that joins to nothing but "=" is dropped.
    EXPECT_EQ(Column(r, u"AUTHOR"), (std::vector<std::u16string>{u"", u"Abies pectinata = Abies alba", u"", u""}));
}

} // namespace
