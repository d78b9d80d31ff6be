// The road of a formula through the workbook file: names and functions a workbook does not know,
// functions registered with the file object, formulas a file stores that cannot be decoded or
// that name books, and the results formulas keep. Fixtures: tests/data/WorkbookFile/
// make_damaged_formulas.py and make_book_refs.py.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Formulas/PublicTokens.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "XlsxLoad/SettingsPackage.h"
#include "common/TestUtil.h"
#include "common/XlrdValues.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::filesystem::path RoadFixture(const char* name) { return DataDir() / "WorkbookFile" / name; }

// Listens to the load-error trace while it lives.
class TRoadTrace {
public:
    TRoadTrace() {
        TabuloTrace::OnError = [this](const TTabuloErrorInfo& info) {
            Codes.push_back(info.ErrorType());
            Messages.push_back(U8(info.Message()));
        };
    }
    ~TRoadTrace() { TabuloTrace::OnError = nullptr; }
    std::vector<int32_t> Codes;
    std::vector<std::string> Messages;
};

std::string RoadFormulaText(TXlsFile& xls, int32_t row, int32_t col) {
    const TCellValue v = xls.GetCellValue(row, col);
    return v.IsFormula() ? U8(v.RichText.Value) : "(no formula)";
}

void RoadSetFormula(TXlsFile& xls, int32_t row, int32_t col, const char16_t* text) {
    xls.SetCellValue(row, col, -1, TCellValue(TFormula::Create(text)));
}

} // namespace

// Formula text written through the file may name only what the workbook knows, unless the file
// object allows unknown names; reading a file defines what its formulas name whatever the option.
TEST(FormulaRoad, UnknownNamesAndFunctionsNeedTheOption) {
    struct Case {
        const char16_t* formula;
        const char* refused;
        const char* readBack;
    };
    const Case cases[] = {
        {u"=NoSuchName+1", "core 13", "=NoSuchName+1"},
        {u"=NOSUCHFN(1)", "core 24", "=NOSUCHFN(1)"},
        {u"=SUM(Rates,nosuchfn(2))", "core 13", "=SUM(Rates,NOSUCHFN(2))"},
    };
    TXlsFile xls;
    xls.NewFile(1);
    EXPECT_FALSE(xls.AllowUnknownNames());
    for (const Case& c : cases) {
        EXPECT_EQ(RaisedError([&] { RoadSetFormula(xls, 1, 1, c.formula); }), c.refused) << U8(c.formula);
        EXPECT_EQ(xls.NamedRangeCount(), 0) << U8(c.formula);
    }
    xls.SetAllowUnknownNames(true);
    int32_t row = 0;
    for (const Case& c : cases) {
        RoadSetFormula(xls, ++row, 1, c.formula);
        EXPECT_EQ(RoadFormulaText(xls, row, 1), c.readBack);
    }
    // The names and the function are defined in the workbook.
    EXPECT_GT(xls.FindNamedRange(u"NoSuchName", 0), 0);
    EXPECT_GT(xls.FindNamedRange(u"Rates", 0), 0);
    EXPECT_GT(xls.FindNamedRange(u"NOSUCHFN", 0), 0);
    // A copy keeps the option.
    EXPECT_TRUE(xls.CloneWithoutSelection()->AllowUnknownNames());
}

// A function registered with the file object is found by the parser and by the conversion from
// public tokens: its registered spelling and its place (a macro of the workbook, or an add-in) are
// what the formula reads back as.
TEST(FormulaRoad, RegisteredUserFunctionsAreFound) {
    struct Case {
        const char* what;
        const char16_t* registered; // null: nothing registered
        int32_t location;
        bool allowUnknown;
        const char* result; // the formula text read back, or the error
        bool addIn;
    };
    const Case cases[] = {
        {"registered inside", u"MyMacro", 1, false, "=MyMacro(1,2)", false},
        {"registered as add-in", u"AddInSum", 0, false, "=AddInSum(1,2)", true},
        {"not registered, option off", nullptr, 0, false, "core 24", false},
        {"not registered, option on", nullptr, 0, true, "=MYMACRO(1,2)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string name = c.registered ? c.registered : u"MyMacro";
        const std::u16string written = AsciiUpperCase(name);
        for (bool byTokens : {false, true}) {
            SCOPED_TRACE(byTokens ? "from public tokens" : "from text");
            TXlsFile xls;
            xls.NewFile(1);
            xls.SetAllowUnknownNames(c.allowUnknown);
            if (c.registered)
                xls.UserFunctions().Add(std::make_shared<TUserDefinedFunction>(TUserDefinedFunction{name, c.location}));
            const std::string error = RaisedError([&] {
                if (!byTokens) return RoadSetFormula(xls, 1, 1, (u"=" + written + u"(1,2)").c_str());
                // A public call names the function and holds its name as the first operand.
                TTokenList tokens;
                tokens.Add(std::make_unique<TTokenName>(written, u"", u""));
                tokens.Add(std::make_unique<TTokenData>(TFormulaValue(1.0)));
                tokens.Add(std::make_unique<TTokenData>(TFormulaValue(2.0)));
                auto call = std::make_unique<TTokenFunction>(u"", 2);
                call->FunctionName = written;
                tokens.Add(std::move(call));
                xls.SetFormulaTokens(1, 1, 1, tokens);
            });
            if (c.result[0] != '=') {
                if (byTokens) EXPECT_NE(error, "none");
                else EXPECT_EQ(error, c.result);
                continue;
            }
            if (byTokens && !c.registered) {
                // Without a registered function the token conversion knows no such name.
                EXPECT_EQ(error, "core 52");
                continue;
            }
            ASSERT_EQ(error, "none");
            EXPECT_EQ(RoadFormulaText(xls, 1, 1), c.result);
            // Inside the workbook the function is a defined name; an add-in is a name of no book.
            EXPECT_EQ(xls.FindNamedRange(name, 0) > 0, !c.addIn);
            TTokenListPtr back = xls.GetFormulaTokens(1, 1, 1);
            ASSERT_EQ(back->Count(), 4);
            const auto* first = TokenAs<TTokenName>((*back)[0]);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(U8(first->Name), U8(c.registered ? name : written));
        }
    }
}

// FindOrAddAddInFunction gives the function-type name of that text, found or added once.
TEST(FormulaRoad, AddInFunctionNamesAreFoundOrAdded) {
    TXlsFile xls;
    xls.NewFile(1);
    const int32_t index = xls.FindOrAddAddInFunction(u"MyMacro", false);
    EXPECT_EQ(xls.FindOrAddAddInFunction(u"MYMACRO", false), index);
    EXPECT_EQ(xls.NamedRangeCount(), 1);
    EXPECT_EQ(xls.FindNamedRange(u"mymacro", 0), index + 1);
}

// Text constants over 255 characters are kept unless the file's ErrorActions ask for the limit,
// and the switch that turns the checks off wins.
TEST(FormulaRoad, LongTextConstantsFollowErrorActions) {
    const std::u16string formula = u"=\"" + std::u16string(256, u'x') + u"\"";
    TXlsFile xls;
    xls.NewFile(1);
    RoadSetFormula(xls, 1, 1, formula.c_str());
    EXPECT_EQ(RoadFormulaText(xls, 1, 1), U8(formula));
    xls.ErrorActions |= TExcelFile::ErrorActionLongFormulaString;
    EXPECT_EQ(RaisedError([&] { RoadSetFormula(xls, 2, 1, formula.c_str()); }), "core 166");
    xls.IgnoreMissingParts = true;
    RoadSetFormula(xls, 2, 1, formula.c_str());
    EXPECT_EQ(RoadFormulaText(xls, 2, 1), U8(formula));
}

// A binary formula the decoder cannot read, and a sheet name of another book that cannot be read,
// do not cost the workbook: both are reported, the cells keep the values the file stored. Recovery
// mode keeps the formula without tokens, whose text is "=#N/A" (a text that reads back), and reads
// the name "INVALID"; without it the formula is dropped and the name reads "#REF!".
TEST(FormulaRoad, UndecodableBinaryFormulasKeepTheirValues) {
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        TXlsFile xls;
        xls.RecoveryMode = recovery;
        TUnsupportedFormulaList unsupported;
        xls.SetUnsupportedFormulaList(&unsupported, nullptr, true);
        TRoadTrace trace;
        xls.Open(RoadFixture("damaged-formulas.xls"));
        EXPECT_EQ(xls.GetCellValue(1, 1).AsNumber(), 1);
        EXPECT_EQ(RoadFormulaText(xls, 1, 2), "=A1+1");
        for (int32_t col : {3, 4}) {
            const TCellValue v = xls.GetCellValue(1, col);
            EXPECT_EQ(v.IsFormula(), recovery) << col;
            if (recovery) EXPECT_EQ(U8(v.RichText.Value), "=#N/A") << col;
        }
        EXPECT_EQ(U8(xls.GetStringFromCell(1, 3).Value), "42");
        EXPECT_EQ(U8(xls.GetStringFromCell(1, 4).Value), "kept");
        EXPECT_EQ(RoadFormulaText(xls, 1, 5), recovery ? "=[book.xls]INVALID!$A$1" : "='[book.xls]#REF!'!$A$1");
        EXPECT_EQ(U8(xls.GetStringFromCell(1, 5).Value), "7");
        EXPECT_EQ(U8(xls.GetStringFromCell(1, 6).Value), "after");
        // Every value as xlrd reads it.
        int exitCode = 0;
        const auto books = ReadXlrdValues({RoadFixture("damaged-formulas.xls")}, &exitCode);
        const TXlrdBook& book = books.at("damaged-formulas.xls");
        ASSERT_FALSE(book.Failed);
        ASSERT_EQ(book.Sheets.size(), 1u);
        EXPECT_EQ(book.Sheets[0].second.size(), 6u);
        for (const TXlrdCell& cell : book.Sheets[0].second) {
            std::string ours;
            EXPECT_TRUE(SameAsXlrd(cell, xls.GetCellValue(cell.Row + 1, cell.Col + 1), ours))
                << cell.Row << "," << cell.Col << ": " << ours << " / " << cell.Value;
        }
        // Both formulas in the list, with their cells.
        ASSERT_EQ(unsupported.Count(), 2);
        EXPECT_EQ(unsupported.GetItem(0).Cell.Col, 3);
        EXPECT_EQ(unsupported.GetItem(1).Cell.Col, 4);
        EXPECT_EQ(unsupported.GetItem(1).Cell.Row, 1);
        // The trace: each formula (adapter text 92) and the sheet name read (adapter text 91).
        int32_t formulas = 0, names = 0;
        for (size_t i = 0; i < trace.Codes.size(); ++i) {
            if (trace.Codes[i] == TabuloError_RecoveryInvalidFormulaTokens) {
                ++formulas;
                EXPECT_EQ(trace.Messages[i].rfind("The file has an invalid formula.", 0), 0u) << trace.Messages[i];
            }
            if (trace.Codes[i] == TabuloError_RecoveryInvalidName) ++names;
        }
        EXPECT_EQ(formulas, 2);
        EXPECT_GE(names, 1);
    }
}

// One binary formula that cannot be decoded costs only that formula, whoever reads it (fixtures of
// make_undecodable_formulas.py; LibreOffice keeps the same cells, and the same values but where it
// computes an unreadable formula anew, see tools/oracles/lo-undecodable-formulas.py). Each element
// is reported once, to the trace and to the unsupported-formula list at its place. Recovery mode
// keeps a cell's formula without tokens (text "=#N/A"); without it, cells keep their values as
// plain values, a name keeps its place without a formula and a rule or validation is left out. The
// cells of an array formula that cannot be decoded keep their values in both modes, never an
// empty array formula.
TEST(FormulaRoad, UndecodableFormulasCostOnlyThemselves) {
    struct Cell {
        int32_t row, col;  // 1-based
        const char* value;
        // Its text; "" for one that cannot be decoded ("=#N/A" with recovery mode on, else none),
        // "{}" for a cell of an array that cannot be decoded (none in either mode).
        const char* formula;
    };
    struct Case {
        const char* file;
        std::vector<Cell> cells;
        std::vector<std::pair<int32_t, int32_t>> listed;  // where the list has the formulas
        int32_t names, rulesOn, rulesOff, validationsOn, validationsOff;
    };
    const std::vector<Cell> nameCells = {{1, 2, "10", "=Rate*2"}, {1, 3, "1", "=Good"}};
    const std::vector<Cell> sharedCells = {{1, 2, "2", ""}, {2, 2, "3", ""}, {3, 2, "three", ""}, {1, 3, "2", "=A1+1"}};
    const std::vector<Cell> arrayCells = {{1, 3, "5", "{}"}, {2, 3, "six", "{}"}, {1, 4, "2", "=A1+1"}};
    const Case cases[] = {
        {"undecodable-name.xls", nameCells, {{0, 0}}, 2, 0, 0, 0, 0},
        {"undecodable-cf.xls", {}, {{1, 1}}, 0, 2, 1, 0, 0},
        {"undecodable-cf12.xls", {}, {{1, 3}}, 0, 2, 1, 0, 0},
        {"undecodable-dv.xls", {}, {{1, 1}}, 0, 0, 0, 2, 1},
        {"undecodable-shrfmla.xls", sharedCells, {{1, 2}}, 0, 0, 0, 0, 0},
        {"undecodable-array.xls", arrayCells, {{1, 3}}, 0, 0, 0, 0, 0},
        {"undecodable-cce.xls", {{1, 2, "7", ""}, {1, 3, "2", "=A1+1"}}, {{1, 2}}, 0, 0, 0, 0, 0},
        {"undecodable-all.xls",
         {{1, 2, "10", "=Rate*2"}, {4, 2, "2", ""}, {6, 2, "three", ""}, {4, 3, "2", "=A1+1"}, {7, 3, "5", "{}"},
          {8, 3, "six", "{}"}, {7, 4, "2", "=A1+1"}},
         {{0, 0}, {4, 2}, {7, 3}, {1, 1}, {1, 3}, {1, 1}}, 2, 4, 2, 2, 1},
    };
    for (const Case& c : cases) {
        for (bool recovery : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (recovery ? " recovery on" : " recovery off"));
            TXlsFile xls;
            xls.RecoveryMode = recovery;
            TUnsupportedFormulaList unsupported;
            xls.SetUnsupportedFormulaList(&unsupported, nullptr, true);
            TRoadTrace trace;
            xls.Open(RoadFixture(c.file));
            for (int32_t row = 1; row <= 3; ++row) EXPECT_EQ(xls.GetCellValue(row, 1).AsNumber(), row);
            EXPECT_EQ(U8(xls.GetStringFromCell(1, 5).Value), "after");
            for (const Cell& cell : c.cells) {
                EXPECT_EQ(U8(xls.GetStringFromCell(cell.row, cell.col).Value), cell.value) << cell.row << "," << cell.col;
                const std::string formula = cell.formula;
                const bool dropped = formula == "{}" || (!recovery && formula.empty());
                EXPECT_EQ(RoadFormulaText(xls, cell.row, cell.col),
                          dropped ? "(no formula)" : formula.empty() ? "=#N/A" : formula)
                    << cell.row << "," << cell.col;
            }
            EXPECT_EQ(xls.NamedRangeCount(), c.names);
            if (c.names) {
                EXPECT_EQ(U8(xls.GetNamedRangeByIndex(1).Name), "Rate");
                EXPECT_EQ(U8(xls.GetNamedRangeByIndex(1).RangeFormula), "");
                EXPECT_EQ(U8(xls.GetNamedRangeByIndex(2).RangeFormula), "=Data!$A$1");
            }
            int32_t rules = 0;
            for (int32_t i = 1; i <= xls.ConditionalFormatCount(); ++i)
                rules += static_cast<int32_t>(xls.GetConditionalFormat(i).Rules.size());
            EXPECT_EQ(rules, recovery ? c.rulesOn : c.rulesOff);
            EXPECT_EQ(xls.DataValidationCount(), recovery ? c.validationsOn : c.validationsOff);
            // Once each, where it was: the list names the token that failed.
            ASSERT_EQ(unsupported.Count(), static_cast<int32_t>(c.listed.size()));
            for (int32_t i = 0; i < unsupported.Count(); ++i) {
                EXPECT_EQ(unsupported.GetItem(i).Cell.Row, c.listed[size_t(i)].first) << i;
                EXPECT_EQ(unsupported.GetItem(i).Cell.Col, c.listed[size_t(i)].second) << i;
                // Adapter message 8 names the cell and the token.
                const std::string text = U8(unsupported.GetItem(i).FunctionName);
                const std::string where = "Row " + std::to_string(c.listed[size_t(i)].first) + ", column " +
                                          std::to_string(c.listed[size_t(i)].second) + "  is not supported. ";
                // A name has no cell: its entry names it.
                if (c.listed[size_t(i)].first == 0) {
                    EXPECT_EQ(text.rfind("The defined name \"Rate\": Error reading formula, Token Id: 0x1A", 0), 0u) << text;
                } else if (std::string(c.file) != "undecodable-cce.xls") {
                    EXPECT_NE(text.find(where + "Token Id: 0x1A"), text.npos) << text;
                }
            }
            int32_t reports = 0;
            for (size_t i = 0; i < trace.Codes.size(); ++i) {
                if (trace.Codes[i] != TabuloError_RecoveryInvalidFormulaTokens) continue;
                ++reports;
                EXPECT_EQ(trace.Messages[i].rfind("The file has an invalid formula. ", 0), 0u) << trace.Messages[i];
            }
            EXPECT_EQ(reports, static_cast<int32_t>(c.listed.size()));
        }
    }
}

// A program that sets a formula of its own that cannot be read still gets its error, and future
// functions it writes are named by hidden function names standing for #NAME?, whether as text or
// as public tokens.
TEST(FormulaRoad, FutureFunctionNamesAreFunctionNames) {
    TXlsFile xls;
    xls.NewFile(1);
    RoadSetFormula(xls, 1, 1, u"=STDEV.S(1,2)");
    TTokenList tokens;
    tokens.Add(std::make_unique<TTokenData>(TFormulaValue(1.0)));
    tokens.Add(std::make_unique<TTokenData>(TFormulaValue(2.0)));
    tokens.Add(std::make_unique<TTokenFunction>(u"CONCAT", 2));
    xls.SetFormulaTokens(1, 2, 1, tokens);
    for (const char16_t* name : {u"_xlfn.STDEV.S", u"_xlfn.CONCAT"}) {
        const int32_t index = xls.FindNamedRange(name, 0);
        ASSERT_GT(index, 0) << U8(name);
        const TXlsNamedRange range = xls.GetNamedRangeByIndex(index);
        EXPECT_EQ(range.OptionFlags & 0x000B, 0x000B) << U8(name);
        EXPECT_EQ(U8(range.RangeFormula), "=#NAME?") << U8(name);
    }
    EXPECT_NE(RaisedError([&] { RoadSetFormula(xls, 3, 1, u"=1+"); }), "none");
}

// Formulas of a package that name a book in brackets are read as the external and own-book
// references they are; formulas without a stored value have none.
TEST(FormulaRoad, PackageFormulasNamingBooksAreKept) {
    TXlsFile xls;
    TUnsupportedFormulaList unsupported;
    xls.SetUnsupportedFormulaList(&unsupported, nullptr, true);
    TRoadTrace trace;
    xls.Open(RoadFixture("book-refs.xlsx"));
    EXPECT_EQ(unsupported.Count(), 0);
    EXPECT_TRUE(trace.Messages.empty()) << trace.Messages.front();
    struct Case {
        int32_t row;
        const char* formula;
        double value;
    };
    const Case cases[] = {
        {2, "=SUM('[book-a.xlsx]Sheet0'!A1:B1)", 3},   // the book the package links
        {3, "=SUM('[book-b.xlsx]Sheet0'!A1:B1)", 5},   // a book it does not link, linked now
        {4, "=SUM(vals)", 3},                            // the workbook's own name
        {5, "='\\dir\\[source.xlsx]Sheet1'!A1", 9},  // a book by its URL, as a path
        {6, "='[book-a.xlsx]Sheet0'!A1", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoadFormulaText(xls, c.row, 1), c.formula) << c.row;
        EXPECT_EQ(xls.GetCellValue(c.row, 1).FormulaResult.Number, c.value) << c.row;
    }
    // The linked book is the package's own link, not a second one.
    EXPECT_EQ(U8(xls.GetLinkFileName(1)), "book-a.xlsx");
    EXPECT_EQ(U8(xls.GetLinkFileName(2)), "book-b.xlsx");
    EXPECT_EQ(U8(xls.GetLinkFileName(3)), "\\dir\\source.xlsx");
    // The public tokens name the book's file.
    TTokenListPtr tokens = xls.GetFormulaTokens(1, 2, 1);
    const auto* range = TokenAs<TTokenCellRange>((*tokens)[0]);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(U8(range->ExternalFile), "book-a.xlsx");
    EXPECT_EQ(U8(range->FirstSheet), "Sheet0");

    // A text formula without a stored value has an empty text; a number formula none at all, and
    // neither has one whose stored value is empty: no number was written.
    const TCellValue text = xls.GetCellValue(7, 1);
    EXPECT_EQ(text.FormulaResult.ValueType, fvStringValue);
    EXPECT_EQ(U8(text.FormulaResult.StringValue), "");
    EXPECT_EQ(xls.GetCellValue(8, 1).FormulaResult.ValueType, fvEmpty);
    EXPECT_EQ(xls.GetCellValue(9, 1).FormulaResult.ValueType, fvEmpty);
}

// Marking the workbook for recalculation keeps the results the file stored: nothing here could
// compute them again.
TEST(FormulaRoad, NeedsRecalcKeepsStoredResults) {
    TXlsFile xls;
    xls.Open(RoadFixture("book-refs.xlsx"));
    for (bool value : {true, false}) {
        xls.SetNeedsRecalc(value);
        EXPECT_EQ(xls.GetNeedsRecalc(), value);
        EXPECT_EQ(xls.GetCellValue(2, 1).FormulaResult.Number, 3);
        EXPECT_EQ(U8(xls.GetStringFromCell(4, 1).Value), "3");
    }
}

// A file's range of sheets that names a sheet the workbook lacks keeps the rest of its formula, the
// lost sheet read as "#REF!" at either end, with no report: the formula stands as the file writes
// it. Typed in, such a range is refused.
TEST(FormulaRoad, ARangeOfSheetsThatLostASheetKeepsItsFormula) {
    const std::string zip = test::SettingsPackageWith(
        "", {}, "", "",
        "<sheetData><row r=\"1\"><c r=\"A1\"><v>2</v></c>"
        "<c r=\"B1\"><f>SUM(Sheet1:Gone!A1)</f><v>2</v></c>"
        "<c r=\"C1\"><f>SUM(Gone:Sheet1!A1)+1</f><v>3</v></c></row></sheetData>");
    std::vector<std::string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(U8(info.Message())); };
    TMemoryStream stream(std::vector<uint8_t>(zip.begin(), zip.end()));
    TXlsFile xls;
    xls.Open(stream);
    TabuloTrace::OnError = nullptr;
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(RoadFormulaText(xls, 1, 2), "=SUM('Sheet1:#REF!'!A1)");
    EXPECT_EQ(RoadFormulaText(xls, 1, 3), "=SUM('#REF!:Sheet1'!A1)+1");
    EXPECT_EQ(xls.GetCellValue(1, 3).FormulaResult.Number, 3);
    EXPECT_ANY_THROW(RoadSetFormula(xls, 2, 1, u"=SUM(Sheet1:Gone!A1)"));
}

// A cell of an array formula's or a data table's range takes its result from the file's cell there;
// one the file does not write has the formula and no result, not a 0 the file never held.
TEST(FormulaRoad, ARangeCellTheFileDoesNotWriteHasNoResult) {
    const std::string zip = test::SettingsPackageWith(
        "", {}, "", "",
        "<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A3\">ROW(A1:A3)*2</f><v>2</v></c>"
        "<c r=\"C1\"><v>7</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>4</v></c><c r=\"C2\"><f t=\"dataTable\" ref=\"C2:C3\" dt2D=\"0\" dtr=\"0\" "
        "r1=\"C1\"/><v>9</v></c></row></sheetData>");
    TMemoryStream stream(std::vector<uint8_t>(zip.begin(), zip.end()));
    TXlsFile xls;
    xls.Open(stream);
    EXPECT_EQ(xls.GetCellValue(2, 1).FormulaResult.Number, 4);
    EXPECT_EQ(xls.GetCellValue(2, 1).FormulaResult.ValueType, fvNumber);
    for (int32_t col : {1, 3}) {
        const TCellValue v = xls.GetCellValue(3, col);
        EXPECT_TRUE(v.IsFormula()) << col;
        EXPECT_EQ(v.FormulaResult.ValueType, fvEmpty) << col;
    }
}
