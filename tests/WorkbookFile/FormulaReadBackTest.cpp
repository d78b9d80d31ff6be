// Formula texts the library hands out read back through its own parser: a ptgExp or ptgTbl that is
// not a cell's whole formula, a formula of no tokens and a FORMULA cut before its token length are
// formulas that cannot be decoded, never texts like " <Ref> +1" or "={}"; and the dump's check
// finds a text that would not read back. Fixture: tests/data/WorkbookFile/make_stray_pointers.py.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/FormulaServices.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::filesystem::path StrayFixture() { return DataDir() / "WorkbookFile" / "stray-pointers.xls"; }

std::string StrayFormula(const TCellValue& v) { return v.IsFormula() ? U8(v.RichText.Value) : "-"; }

struct TStrayCell {
    int32_t Row, Col; // 1-based
    const char* Value;
    const char* FormulaOn; // with recovery mode; "-" no formula. Without it none has one but H1.
};

const TStrayCell StrayCells[] = {
    {1, 2, "11", "=#N/A"}, {2, 2, "12", "=#N/A"}, {3, 2, "cut", "=#N/A"}, {1, 3, "21", "=#N/A"},
    {2, 3, "22", "=#N/A"}, {1, 4, "31", "-"},     {2, 4, "32", "-"},      {1, 6, "41", "-"},
    {2, 6, "forty-two", "-"}, {1, 7, "51", "=#N/A"}, {2, 7, "52", "=#N/A"}, {1, 8, "61", "=Stray+1"},
};

// The document's "formulaCheck" figures: formulas, readBack and the failures' count.
struct TCheckFigures {
    int64_t Formulas = -1, ReadBack = -1;
    bool NoFailures = false;
    std::string Document;
};

int64_t NumberAfter(const std::string& doc, const std::string& key) {
    const size_t at = doc.find("\"" + key + "\":");
    return at == doc.npos ? -1 : std::stoll(doc.substr(at + key.size() + 3));
}

TCheckFigures CheckFigures(const std::string& doc) {
    TCheckFigures f;
    f.Document = doc;
    const size_t at = doc.find("\"formulaCheck\":");
    if (at == doc.npos) return f;
    const std::string check = doc.substr(at);
    f.Formulas = NumberAfter(check, "formulas");
    f.ReadBack = NumberAfter(check, "readBack");
    f.NoFailures = check.find("\"failures\":[]") != check.npos;
    return f;
}

} // namespace

// Each stray pointer and each formula without tokens is reported once, naming its record and where
// it stands; the cells keep their stored values (the text of B3 from the STRING record after its cut
// FORMULA). Recovery mode keeps the cell formulas without tokens ("=#N/A"), never an array formula
// without tokens; a name holding a pointer keeps its place without a formula.
TEST(FormulaReadBack, StrayPointersAndEmptyFormulasCannotBeDecoded) {
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        TXlsFile xls;
        xls.RecoveryMode = recovery;
        TUnsupportedFormulaList unsupported;
        xls.SetUnsupportedFormulaList(&unsupported, nullptr, true);
        std::vector<std::string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(U8(info.Message())); };
        xls.Open(StrayFixture());
        TabuloTrace::OnError = nullptr;
        for (int32_t row = 1; row <= 3; ++row) EXPECT_EQ(xls.GetCellValue(row, 1).AsNumber(), row);
        EXPECT_EQ(U8(xls.GetStringFromCell(1, 5).Value), "after");
        for (const TStrayCell& c : StrayCells) {
            const std::string where = std::to_string(c.Row) + "," + std::to_string(c.Col);
            EXPECT_EQ(U8(xls.GetStringFromCell(c.Row, c.Col).Value), c.Value) << where;
            const bool kept = recovery || std::string(c.FormulaOn) == "=Stray+1";
            EXPECT_EQ(StrayFormula(xls.GetCellValue(c.Row, c.Col)), kept ? c.FormulaOn : "-") << where;
        }
        ASSERT_EQ(xls.NamedRangeCount(), 1);
        EXPECT_EQ(U8(xls.GetNamedRangeByIndex(1).Name), "Stray");
        EXPECT_EQ(U8(xls.GetNamedRangeByIndex(1).RangeFormula), "");
        // B1, B2, B3, the shared C1, the array D1, the array F1, the shared G1, the name.
        EXPECT_EQ(unsupported.Count(), 8);
        if (!recovery) {
            std::string all;
            for (int32_t i = 0; i < unsupported.Count(); ++i) all += U8(unsupported.GetItem(i).FunctionName) + "\n";
            for (const char* record : {"FORMULA record (0x0006) at stream position", "SHRFMLA record (0x04BC) at",
                                       "ARRAY record (0x0221) at stream position"})
                EXPECT_NE(all.find(record), all.npos) << record << "\n" << all;
            EXPECT_NE(all.find("The record ends before the formula's token length."), all.npos) << all;
            EXPECT_NE(all.find("The formula holds no tokens."), all.npos) << all;
            EXPECT_EQ(all.find("<"), all.npos) << all;
        }
        EXPECT_FALSE(reports.empty());
    }
}

// In every mode, every formula text of the fixture reads back through the library's parser.
TEST(FormulaReadBack, DumpCheckFindsEveryTextReadable) {
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        TModelDumpOptions options;
        options.CheckFormulas = true;
        options.Recovery = mode == 1;
        options.Virtual = mode == 2;
        options.Cells = mode == 2;
        std::ostringstream out;
        ASSERT_TRUE(DumpWorkbookFile(StrayFixture(), u"stray-pointers.xls", std::nullopt, options, out));
        const TCheckFigures f = CheckFigures(out.str());
        EXPECT_GT(f.Formulas, 0) << f.Document;
        EXPECT_EQ(f.ReadBack, f.Formulas) << f.Document;
        EXPECT_TRUE(f.NoFailures) << f.Document;
    }
}

// A text that does not read back (a name made to hold a pointer, as a damaged file once gave it)
// is listed with its place, its text and the parser's error.
TEST(FormulaReadBack, DumpCheckListsTextsThatDoNotReadBack) {
    TXlsFile xls;
    xls.Open(StrayFixture());
    std::vector<TParsedTokenPtr> tokens;
    tokens.push_back(TParsedTokenPtr(std::make_unique<TExp_Token>(0, 0)));
    xls.Workbook().Globals().Names[0]->Tokens = std::make_unique<TParsedTokenList>(std::move(tokens));
    TModelDumpOptions options;
    options.CheckFormulas = true;
    std::ostringstream out;
    DumpModel(xls, u"stray-pointers.xls", options, out);
    const TCheckFigures f = CheckFigures(out.str());
    EXPECT_EQ(f.ReadBack, f.Formulas - 1) << f.Document;
    EXPECT_FALSE(f.NoFailures);
    EXPECT_NE(f.Document.find("{\"kind\":\"name\",\"sheet\":0,\"ref\":null,\"formula\":\" <Ref> \",\"error\":"),
              std::string::npos)
        << f.Document;
}

// With the compiled bytes asked for, each text that reads back comes with the BIFF8 tokens it
// compiles to, and a cell's also as a shared formula based on it (relative references as offsets),
// which is what a sweep compares with a record's token bytes.
TEST(FormulaReadBack, DumpCheckGivesTheBytesEachTextCompilesTo) {
    TXlsFile xls;
    xls.NewFile(1);
    xls.SetCellValue(2, 2, -1, TCellValue(TFormula::Create(u"=A1+1")));
    TModelDumpOptions options;
    options.CheckFormulas = options.FormulaBytes = true;
    std::ostringstream out;
    DumpModel(xls, u"new.xls", options, out);
    const std::string doc = out.str();
    // ptgRef A1 (both relative) or ptgRefN one row and column up, ptgInt 1, ptgAdd.
    EXPECT_NE(doc.find("\"compiled\":[{\"kind\":\"cell\",\"sheet\":1,\"ref\":\"B2\",\"formula\":\"A1+1\","
                       "\"bytes\":\"44000000c01e010003\",\"sharedBytes\":\"4cffffffc01e010003\"}]"),
              std::string::npos)
        << doc;
    options.FormulaBytes = false;
    std::ostringstream plain;
    DumpModel(xls, u"new.xls", options, plain);
    EXPECT_EQ(plain.str().find("\"compiled\""), std::string::npos);
}
