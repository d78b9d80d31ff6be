// Older formula bytes rewritten into BIFF8 tokens: hand-made token runs for the rules one at a
// time, and every cell formula of real BIFF5 workbooks printed against the text LibreOffice reads
// from the same files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "Formulas/FormulaTestWorkbook.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Biff5Formulas.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using Bytes = std::vector<uint8_t>;

struct TConverted {
    Bytes Tokens;
    Bytes Extra;
};

TConverted Convert(const Bytes& tokens, int32_t generation, TExternSheetList* externs = nullptr, bool is3D = false,
                   const TExternSheetInFileList* inFile = nullptr, const Bytes& extra = {}, bool byteStrings = true) {
    Bytes data = tokens;
    data.insert(data.end(), extra.begin(), extra.end());
    TExternSheetList own;
    TBiff5FormulaConverter c;
    c.ConvertToBiff8(data, 0, is3D, generation, 1252, byteStrings, inFile, externs ? externs : &own,
                     static_cast<int32_t>(tokens.size()));
    Bytes out(static_cast<size_t>(c.ResultSize()));
    c.CopyResultTo(out, 0);
    const auto split = out.begin() + (c.ResultSize() - c.ExtraDataSize());
    return {Bytes(out.begin(), split), Bytes(split, out.end())};
}

// The text of BIFF8 tokens, with the local EXTERNSHEET entries of the list written as sheet names.
std::string Text(const TConverted& c, const TExternSheetList* externs = nullptr,
                 std::vector<std::u16string> sheets = {u"Sheet1", u"Sheet2", u"Sheet3"}) {
    test::TFormulaTestWorkbook wb;
    wb.Sheets = std::move(sheets);
    if (externs)
        for (int32_t i = 0; i < externs->Count(); ++i) {
            if (auto* local = dynamic_cast<const TExternSheetLocalEntry*>(&externs->Items(i))) {
                std::u16string s = wb.Sheets.at(size_t(local->FirstSheet()));
                if (local->LastSheet() != local->FirstSheet()) s += u":" + wb.Sheets.at(size_t(local->LastSheet()));
                wb.Entries.push_back({u"", s, {}});
            } else {
                auto& e = dynamic_cast<const TExternSheetExternEntry&>(externs->Items(i));
                wb.Entries.push_back({e.Book(), e.FirstSheet(), {}});
            }
        }
    Bytes all = c.Tokens;
    all.insert(all.end(), c.Extra.begin(), c.Extra.end());
    bool agg = false, sub = false;
    auto list = ConvertBiff8ToInternal(nullptr, 0, 0, agg, sub, wb.Cache, false,
                                       static_cast<int32_t>(c.Tokens.size()), 0, all);
    TFormulaTextOptions o;
    o.Workbook = &wb;
    o.OmitEquals = true;
    return test::U8(TFormulaConvertInternalToText::TokensToText(*list, o));
}

TEST(Biff5Formulas, ReferencesWidenAndWholeColumnsReachTheLastRow) {
    // B3 + $A$1:A16384 (BIFF5 rows are 14 bits with the relative flags above them).
    const Bytes biff5 = {0x24, 0x02, 0xC0, 0x01,                         // ref B3, relative
                         0x25, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,       // area A1:A16384, second relative
                         0x03};
    const TConverted c = Convert(biff5, 5);
    const Bytes expected = {0x24, 0x02, 0x00, 0x01, 0xC0,
                            0x25, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xC0, 0x03};
    EXPECT_EQ(c.Tokens, expected);
    EXPECT_EQ(Text(c), "B3+$A:A");
}

TEST(Biff5Formulas, RelativeRowsOfSharedFormulasKeepTheirSign) {
    // A row offset of -1 in a shared formula is 0x3FFF with the row-relative bit.
    const TConverted c = Convert({0x4C, 0xFF, 0xFF, 0x00}, 5);
    EXPECT_EQ(c.Tokens, (Bytes{0x4C, 0xFF, 0xFF, 0x00, 0xC0}));
}

TEST(Biff5Formulas, ThreeDReferencesShareEntriesAndForeignBooksBecomeErrors) {
    TExternSheetList externs;
    auto ref3d = [](int16_t index, uint16_t first, uint16_t last, uint8_t token = 0x3A) {
        Bytes b = {token};
        b.push_back(uint8_t(index));
        b.push_back(uint8_t(uint16_t(index) >> 8));
        b.insert(b.end(), 8, 0);
        b.insert(b.end(), {uint8_t(first), uint8_t(first >> 8), uint8_t(last), uint8_t(last >> 8)});
        b.insert(b.end(), {0x00, 0xC0, 0x02}); // C1
        return b;
    };
    Bytes tokens = ref3d(-1, 1, 1);
    for (uint8_t b : ref3d(-2, 1, 1)) tokens.push_back(b);
    tokens.push_back(0x03);
    for (uint8_t b : ref3d(-3, 1, 2)) tokens.push_back(b);
    tokens.push_back(0x03);
    const TConverted c = Convert(tokens, 5, &externs);
    ASSERT_EQ(externs.Count(), 2);
    EXPECT_EQ(c.Tokens.size(), 3 * 7 + 2u);
    EXPECT_EQ(Text(c, &externs), "Sheet2!C1+Sheet2!C1+Sheet2:Sheet3!C1");

    // Index 0 or above names another workbook: the error variant with entry 0, fields kept.
    TExternSheetList other;
    const TConverted e = Convert(ref3d(3, 0, 0), 5, &other);
    EXPECT_EQ(e.Tokens, (Bytes{0x3C, 0x00, 0x00, 0x00, 0x00, 0x02, 0xC0}));
    EXPECT_EQ(other.Count(), 0);
}

TEST(Biff5Formulas, JumpsOfIfAndChooseAreDroppedAndFunctionsWidenInTheOldestGenerations) {
    // BIFF4: IF(A1,1,2) with its attribute jumps.
    const Bytes biff4 = {0x44, 0x00, 0xC0, 0x00,  // A1 (value class)
                         0x19, 0x02, 0x05, 0x00,  // attr IF
                         0x1E, 0x01, 0x00,        // 1
                         0x19, 0x08, 0x04, 0x00,  // attr GOTO
                         0x1E, 0x02, 0x00,        // 2
                         0x19, 0x08, 0x03, 0x00,  // attr GOTO
                         0x42, 0x03, 0x01, 0x00}; // IF, 3 arguments
    TConverted c = Convert(biff4, 4);
    EXPECT_EQ(Text(c), "IF(A1,1,2)");
    EXPECT_EQ(c.Tokens.size(), 5u + 3 + 3 + 4);

    // BIFF2: CHOOSE(2,"x","y") with its jump table of bytes, one-byte function ids and a byte
    // string; attributes that stay (SUM of one argument) get their second data byte.
    const Bytes biff2 = {0x1E, 0x02, 0x00,              // 2
                         0x19, 0x04, 0x02, 0x00, 0x00, 0x00, // CHOOSE jump table of 3 bytes
                         0x17, 0x01, 'x', 0x19, 0x08, 0x00,  // "x", GOTO
                         0x17, 0x01, 'y', 0x19, 0x08, 0x00,  // "y", GOTO
                         0x42, 0x03, 0x64,                   // CHOOSE, 3 arguments
                         0x25, 0x00, 0xC0, 0x01, 0xC0, 0x00, 0x00, // A1:A2
                         0x19, 0x10, 0x00,                   // attr SUM
                         0x03, 0x41, 0x18};                  // +, ABS
    c = Convert(biff2, 2);
    EXPECT_EQ(Text(c), "ABS(CHOOSE(2,\"x\",\"y\")+SUM(A1:A2))");
}

TEST(Biff5Formulas, ArrayConstantsAndStringsBecomeBiff8Strings) {
    // {1,"ab"} as a BIFF5 array: two columns, one row, a number and a byte string.
    Bytes extra = {0x02, 0x01, 0x00, 0x01};
    Bytes one = DoubleToBytes(1.0);
    extra.insert(extra.end(), one.begin(), one.end());
    extra.insert(extra.end(), {0x02, 0x02, 'a', 0xE9});
    const TConverted c = Convert({0x60, 0, 0, 0, 0, 0, 0, 0}, 5, nullptr, false, nullptr, extra);
    Bytes expectedExtra = {0x01, 0x00, 0x00, 0x01};
    expectedExtra.insert(expectedExtra.end(), one.begin(), one.end());
    expectedExtra.insert(expectedExtra.end(), {0x02, 0x02, 0x00, 0x00, 'a', 0xE9});
    EXPECT_EQ(c.Extra, expectedExtra);
    EXPECT_EQ(c.Tokens, (Bytes{0x60, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Text(c), "{1,\"a\xC3\xA9\"}");

    // Without tokens only the extra data remains; strings in the BIFF8 form pass unchanged.
    EXPECT_TRUE(Convert({}, 5, nullptr, false, nullptr, {1, 2, 3}).Tokens.empty());
    EXPECT_EQ(Convert({}, 5, nullptr, false, nullptr, {1, 2, 3}).Extra, (Bytes{1, 2, 3}));
    EXPECT_EQ(Convert({0x17, 0x01, 0x01, 'Z', 0x00}, 5, nullptr, false, nullptr, {}, false).Tokens,
              (Bytes{0x17, 0x01, 0x01, 'Z', 0x00}));
}

TEST(Biff5Formulas, SheetBracketsOfTheOldGenerationsNameTheirBook) {
    TExternSheetInFileList inFile;
    inFile.Add(u"\x01" u"C:\\data\\Prices.xls");
    inFile.Add(std::u16string(1, u'\x02'));
    EXPECT_TRUE(inFile.IsSelfRef(1));
    EXPECT_FALSE(inFile.IsSelfRef(0));
    EXPECT_FALSE(inFile.IsSelfRef(7));
    EXPECT_EQ(inFile.GetBookName(0), u"Prices");
    EXPECT_EQ(inFile.GetSheetText(0), u"C:\\data\\Prices.xls");
    TExternSheetInFileList addIn;
    addIn.Add(u"\x01:FUNCS");
    EXPECT_TRUE(addIn.IsAddIn(0));

    // BIFF4: [sheet 1] B1 [end] + [sheet 2] B1 [end] + name 1 inside a bracket of this book.
    auto bracket = [](uint8_t entry) { return Bytes{0x1A, 0, 0, 0, 0, 0, 0, entry, 0, 0, 0}; };
    Bytes tokens = bracket(1);
    tokens.insert(tokens.end(), {0x44, 0x00, 0xC0, 0x01, 0x1B, 0, 0, 0, 0});
    for (uint8_t b : bracket(2)) tokens.push_back(b);
    tokens.insert(tokens.end(), {0x44, 0x00, 0xC0, 0x01, 0x03});
    tokens.insert(tokens.end(), {0x43, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x1B, 0, 0, 0, 0, 0x03});
    TExternSheetList externs;
    const TConverted c = Convert(tokens, 4, &externs, false, &inFile);
    ASSERT_EQ(externs.Count(), 2);
    auto& book = dynamic_cast<const TExternSheetExternEntry&>(externs.Items(0));
    EXPECT_EQ(book.Book(), u"C:\\data\\Prices.xls");
    EXPECT_EQ(book.FirstSheet(), u"Prices");
    EXPECT_TRUE(externs.Items(1).MatchesLocal(0, 0));
    const Bytes expected = {0x5A, 0x00, 0x00, 0x00, 0x00, 0x01, 0xC0, // Ref3d through entry 0
                            0x5A, 0x01, 0x00, 0x00, 0x00, 0x01, 0xC0, 0x03,
                            0x59, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03}; // NameX of this book
    EXPECT_EQ(c.Tokens, expected);

    // Names of a workbook: plain references go to the one sheet.
    TExternSheetList named;
    EXPECT_EQ(Convert({0x24, 0x00, 0x00, 0x00}, 3, &named, true).Tokens,
              (Bytes{0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(named.Items(0).MatchesLocal(0, 0));
}

TEST(Biff5Formulas, FailuresNameTheToken) {
    try {
        Convert({0x1E, 0x01, 0x00, 0x18, 0x00}, 5);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 10);
        EXPECT_EQ(test::U8(e.Message()), "Error reading formula, Token Id: 0x18 is not supported");
    }
    // An array value of a type no constant has.
    EXPECT_THROW(Convert({0x20, 0, 0, 0, 0, 0, 0, 0}, 5, nullptr, false, nullptr, {0x01, 0x01, 0x00, 0x07}),
                 ETabuloXlsAdapterException);
    // Tokens that run past the data, an array without its constant.
    EXPECT_THROW(Convert({0x24, 0x00}, 5), ERangeError);
    EXPECT_THROW(Convert({0x17, 0x09, 'a'}, 5), ERangeError);
    EXPECT_THROW(Convert({0x20, 0, 0, 0, 0, 0, 0, 0}, 5), ERangeError);
    EXPECT_THROW(Convert({0x1E, 0x01, 0x00}, 6), ETabuloXlsAdapterException);
    TBiff5FormulaConverter c;
    TExternSheetList externs;
    const Bytes one = {0x1E, 0x01, 0x00};
    c.ConvertToBiff8(one, 0, false, 5, 1252, true, nullptr, &externs, 3);
    Bytes small(2);
    EXPECT_THROW(c.CopyResultTo(small, 0), ETabuloXlsAdapterException);
}

// Read from a file, a formula the conversion refuses becomes one token the BIFF8 decoder refuses
// too, so that its record goes the way of an undecodable BIFF8 formula; the conversion's message
// comes back. Where no token was refused (the bytes after the tokens cannot be read), a token
// length past the record's end stands in, which the decoder tells as such. The field before the
// tokens stays.
TEST(Biff5Formulas, FormulasThatCannotBeConvertedStandInForUndecodableOnes) {
    struct Case {
        Bytes tokens;
        Bytes extra;
        int standIn; // -1: no token, only the token length
        const char* message;
    };
    const Case cases[] = {
        {{0x1E, 0x01, 0x00, 0x3F, 0x00}, {}, 0x3F, "Error reading formula, Token Id: 0x3F is not supported"},
        {{0x58}, {}, 0x58, "Error reading formula, Token Id: 0x58 is not supported"},
        // Bit 7 set: the decoder would ignore it, so the token no generation knows stands in.
        {{0x84, 0, 0, 0}, {}, 0x00, "Error reading formula, Token Id: 0x84 is not supported"},
        {{0x20, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0x01, 0x00, 0x07}, -1,
         "Error reading formula, Token Id: 0x07 is not supported"},
        {{0x24, 0x00}, {}, -1, "The formula's tokens run past the end of its record."},
    };
    for (const Case& c : cases) {
        Bytes body = {0xAA, 0xBB, static_cast<uint8_t>(c.tokens.size()), 0};
        body.insert(body.end(), c.tokens.begin(), c.tokens.end());
        body.insert(body.end(), c.extra.begin(), c.extra.end());
        TExternSheetList externs;
        Bytes converted;
        const auto failure = TryConvertFormulaField(body, static_cast<int32_t>(c.tokens.size()), 4,
                                                    Bytes(body.begin(), body.begin() + 4), 2, false, 5, 1252, true,
                                                    nullptr, &externs, converted);
        ASSERT_TRUE(failure.has_value()) << c.message;
        EXPECT_EQ(test::U8(*failure), c.message);
        Bytes standIn = {0xAA, 0xBB, 1, 0};
        if (c.standIn >= 0) standIn.push_back(static_cast<uint8_t>(c.standIn));
        EXPECT_EQ(converted, standIn) << c.message;
        EXPECT_THROW(ConvertFormulaField(body, static_cast<int32_t>(c.tokens.size()), 4,
                                         Bytes(body.begin(), body.begin() + 4), 2, false, 5, 1252, true, nullptr,
                                         &externs, converted),
                     Exception);
    }
    // A formula that converts is left as ConvertFormulaField makes it.
    const Bytes good = {0, 0, 3, 0, 0x1E, 0x07, 0x00};
    Bytes converted;
    EXPECT_FALSE(TryConvertFormulaField(good, 3, 4, Bytes(good.begin(), good.begin() + 4), 2, false, 5, 1252, true,
                                        nullptr, nullptr, converted));
    EXPECT_EQ(converted, good);
}

// ---------------------------------------------------------------------------------------------
// Real BIFF5 workbooks

class TNames final : public TFormulaNameSource {
public:
    explicit TNames(const std::vector<std::u16string>& names) : FNames(names) {}
    int32_t FormulaNameCount() const override { return static_cast<int32_t>(FNames.size()); }
    std::u16string FormulaNameText(int32_t index) const override { return FNames.at(static_cast<size_t>(index)); }

private:
    const std::vector<std::u16string>& FNames;
};

struct TBookFormula {
    std::string Sheet, Cell, Text, Error;
};

std::string CellName(int32_t row, int32_t col) {
    std::string letters;
    for (int32_t c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

// The cell formulas of a "Book" stream, converted and printed in file form.
std::vector<TBookFormula> ReadBookFormulas(const std::filesystem::path& path, int32_t& shared) {
    TMemoryStream input(test::ReadFileBytes(path));
    TOle2File ole(input);
    EXPECT_TRUE(ole.TrySelectStream(u"Book", true));
    TEncryptionData encryption;
    TBiffRecordStream rs(ole, encryption);
    rs.ReadHeader();
    test::TFormulaTestWorkbook wb;
    wb.Sheets.clear();
    wb.Names.clear();
    TExternSheetList externs;
    std::vector<TBookFormula> result;
    std::vector<std::pair<Bytes, TBookFormula>> pending; // converted before the sheets are all known
    int32_t codePage = 1252, sheet = -1;
    Bytes body;
    int32_t id = 0;
    for (;;) {
        rs.ReadRecordBody(nullptr, id, body);
        if (id == 0x0042 && body.size() >= 2) codePage = body[0] | body[1] << 8;
        if (id == 0x0085) wb.Sheets.push_back(ReadBiff5String(false, body, 6, codePage));
        if (id == 0x0018 && body.size() >= 14)
            wb.Names.push_back(ReadBiff5Chars(false, body, 14, codePage, body[3]));
        if (id == 0x0809 && body.size() >= 4 && (body[2] | body[3] << 8) == 0x10) ++sheet;
        if ((id == 0x0006 || id == 0x0406) && body.size() >= 22 && sheet >= 0) {
            TBookFormula f{"", CellName(body[0] | body[1] << 8, body[2] | body[3] << 8), "", ""};
            f.Sheet = std::to_string(sheet);
            if (body[22] == 0x01) {
                ++shared;
            } else {
                try {
                    Bytes converted;
                    ConvertFormulaField(body, body[20] | body[21] << 8, 22, Bytes(body.begin(), body.begin() + 22), 20,
                                        false, 5, codePage, true, nullptr, &externs, converted);
                    pending.emplace_back(std::move(converted), f);
                } catch (const Exception& e) {
                    f.Error = test::U8(e.Message());
                    result.push_back(f);
                }
            }
        }
        if (rs.AtEndOfStream() && rs.HeaderId() == BiffIds::Eof) break;
    }
    for (int32_t i = 0; i < externs.Count(); ++i) {
        auto& local = dynamic_cast<const TExternSheetLocalEntry&>(externs.Items(i));
        std::u16string s = wb.Sheets.at(size_t(local.FirstSheet()));
        if (local.LastSheet() != local.FirstSheet()) s += u":" + wb.Sheets.at(size_t(local.LastSheet()));
        wb.Entries.push_back({u"", s, {}});
    }
    const TNames names(wb.Names);
    for (auto& [bytes, f] : pending) {
        f.Sheet = test::U8(wb.Sheets.at(size_t(std::stoi(f.Sheet))));
        try {
            bool agg = false, sub = false;
            auto list = ConvertBiff8ToInternal(&names, 0, 0, agg, sub, wb.Cache, false,
                                               bytes[20] | bytes[21] << 8, 22, bytes);
            TFormulaTextOptions o;
            o.Workbook = &wb;
            o.FileForm = true;
            f.Text = test::U8(TFormulaConvertInternalToText::TokensToText(*list, o));
        } catch (const Exception& e) {
            f.Error = test::U8(e.Message());
        }
        result.push_back(f);
    }
    return result;
}

// LibreOffice writes the constants TRUE, FALSE and #N/A as the functions of the same value.
std::string Normalized(std::string text) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"TRUE()", "TRUE"}, {"FALSE()", "FALSE"}, {"NA()", "#N/A"}})
        for (size_t p; (p = text.find(from)) != std::string::npos;) text.replace(p, from.size(), to);
    return text;
}

TEST(Biff5Formulas, CellFormulasOfBiff5WorkbooksReadAsLibreOfficeReadsThem) {
    TABULO_REQUIRE_CORPUS();
    const std::filesystem::path oracle = test::DataDir() / "OldBiff" / "formulas";
    std::vector<std::filesystem::path> files = {test::DataDir() / "OldBiff" / "gnumeric_biff7.xls"};
    for (const char* f : {"excel/files/apachepoi_testEXCEL_95.xls",
                          "formats/files/biff5.xls", "formats/files/biff5-1904.xls"})
        files.push_back(test::CorpusDir() / f);
    int32_t total = 0, same = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::map<std::string, std::string> expected;
        std::ifstream in(oracle / (file.filename().string() + ".tsv"));
        ASSERT_TRUE(in.good());
        for (std::string line; std::getline(in, line);) {
            const size_t a = line.find('\t'), b = line.find('\t', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            expected[line.substr(0, b)] = Normalized(line.substr(b + 1));
        }
        // LibreOffice keeps the BIFF5 row limit where the file meant the whole column.
        if (file.filename() == "gnumeric_biff7.xls") expected["Data\tD10"] = "SUM($A:A)";
        int32_t shared = 0;
        const auto formulas = ReadBookFormulas(file, shared);
        EXPECT_EQ(formulas.size() + size_t(shared), expected.size());
        for (const auto& f : formulas) {
            ++total;
            const std::string key = f.Sheet + "\t" + f.Cell;
            EXPECT_EQ(f.Error, "") << key;
            auto it = expected.find(key);
            ASSERT_NE(it, expected.end()) << key;
            if (it->second == Normalized(f.Text)) ++same;
            else ADD_FAILURE() << key << ": " << f.Text << " instead of " << it->second;
        }
    }
    std::printf("BIFF5 cell formulas: %d, same text as LibreOffice: %d\n", total, same);
    EXPECT_GT(total, 70);
}

} // namespace
} // namespace tabulo
