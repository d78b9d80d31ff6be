#include "tests/App/AppFixture.h"

#include <algorithm>
#include <set>

#include "common/DbfDump.h"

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

// Authors as a character field of 200: the author text a synonym is given, its own joined with
// its accepted taxon's, is cut where the field ends and told with the synonym's row.
TEST_F(LetterCodesTest, AJoinedAuthorTextLongerThanItsFieldIsNamed) {
    View.StoreInFpt = false;
    const std::u16string accepted(120, u'A'), own(90, u'B');
    std::vector<TRecord> r = Convert({
        {u"1", u"Abies alba", u"FALSE", u"1", accepted},
        {u"2", u"Abies pectinata", u"TRUE", u"1", own},
        {u"3", u"Abies excelsa", u"TRUE", u"1", u"DC."},
    });
    const std::u16string joined = own + u" = " + accepted;
    EXPECT_EQ(Column(r, u"AUTHOR"), (std::vector<std::u16string>{accepted, joined.substr(0, 200), u"DC. = " + accepted}));
    EXPECT_EQ(ErrorsTxt(), "Row 3: Field AUTHOR holds 200 characters: the author text joined for the synonym '" +
                               U8(joined) + "' of 213 characters is written as '" + U8(joined.substr(0, 200)) + "'\r\n");
    EXPECT_EQ(Boxes.size(), 1u);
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

// Codes that collide run on past Z through the characters of the table's code page, in the order
// of their bytes, leaving out controls and invisible blanks; every code stays one of its own in the
// table as an independent reader sees it. Sixty epithets "cap001" ... "cap060" of one genus and a
// hundred genera of one stem go far past Z.
TEST_F(LetterCodesTest, CodesPastZStayDistinctInTheTable) {
    std::vector<std::vector<std::u16string>> rows;
    auto number = [&] { return U16(std::to_string(rows.size() + 1)); };
    for (int i = 1; i <= 60; ++i) {
        const std::string epithet = "cap" + std::string(i < 10 ? "00" : "0") + std::to_string(i);
        const std::u16string nr = number();
        rows.push_back({nr, U16("Carex " + epithet), u"FALSE", nr});
    }
    for (int i = 0; i < 100; ++i) {
        const std::u16string nr = number();
        rows.push_back({nr, U16(std::string("Poa") + char('a' + i / 26) + char('a' + i % 26) + " annua"), u"FALSE", nr});
    }
    const std::vector<TRecord> r = Convert(rows);
    EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
    const std::vector<std::u16string> codes = Column(r, u"LETTERCODE");
    ASSERT_EQ(codes.size(), 160u);
    // P is the epithet's own; a-z are A-Z to the look-up, which ignores case.
    EXPECT_EQ(codes[0], u"CARECAP");
    EXPECT_EQ(codes[1], u"CARECAA");
    EXPECT_EQ(codes[25], u"CARECAZ");
    EXPECT_EQ(codes[26], u"CARECA[");
    EXPECT_EQ(codes[31], u"CARECA`");
    EXPECT_EQ(codes[35], u"CARECA~");
    EXPECT_EQ(codes[36], u"CARECA\u20AC");  // byte 0x80; 0x7F is a control
    EXPECT_EQ(codes[37], u"CARECA\u201A");  // 0x82; 0x81 is no character of the code page
    EXPECT_EQ(codes[59], u"CARECA\u203A");  // 0x9B
    EXPECT_EQ(codes[60], u"POAAANN");
    EXPECT_EQ(codes[61], u"POABANN");        // "Poaab": a genus of its own, POAA taken
    // Every code is one of its own as the table holds it, for both independent readers.
    const std::vector<std::string> read = DumpDbf(Dir / "species.dbf");
    std::set<std::string> distinct;
    for (const std::string& line : read) {
        if (!line.starts_with("[")) continue;
        const size_t from = line.find('"') + 1;  // the second field: the letter code, which holds no quote
        distinct.insert(line.substr(from, line.find('"', from) - from));
    }
    EXPECT_EQ(distinct.size(), 160u);
    EXPECT_EQ(DumpDbf(Dir / "species.dbf", "dbf"), read);
}

// A taxon that finds every letter of its run taken keeps an empty code, told with its row in
// Errors.txt: a code it shared would name another taxon.
TEST_F(LetterCodesTest, ATaxonThatFindsNoFreeCodeIsToldAndKeepsNone) {
    std::vector<std::vector<std::u16string>> rows;
    for (int i = 0; i < 200; ++i) {
        const std::u16string nr = U16(std::to_string(i + 1));
        rows.push_back({nr, U16(std::string("Care") + char('a' + i / 26) + char('a' + i % 26) + " sp"), u"FALSE", nr});
    }
    const std::vector<std::u16string> codes = Column(Convert(rows), u"LETTERCODE");
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{{TMessageKind::Warning, u"Errors have been found.\nPlease check the file 'Errors.txt'"}}));
    std::set<std::u16string> given;
    size_t empty = 0;
    for (const std::u16string& code : codes) {
        if (code.empty()) ++empty;
        else EXPECT_TRUE(given.insert(code).second) << U8(code);
    }
    EXPECT_EQ(given.size(), 157u);  // CARE, then A-Z but E, the 6 signs after Z, 4 after z and 121 bytes past DEL
    EXPECT_EQ(empty, 43u);
    // The first taxon without a code: row 159, the 158th of the genera.
    const std::string errors = ErrorsTxt();
    EXPECT_TRUE(errors.starts_with("Row 159: No free letter code is left for 'Caregb sp': every code from CARA on "
                                   "through the letters of the table's code page is taken; its LETTERCODE is left "
                                   "empty\r\n"))
        << errors.substr(0, 300);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 43);
}

} // namespace
