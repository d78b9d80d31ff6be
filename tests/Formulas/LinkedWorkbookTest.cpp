// A workbook that LibreOffice wrote (tests/data/Formulas/links.xls, see make_links.py there): its
// defined names (print areas, sheet-scoped names, 3D references, a range in another workbook) and
// its cell formulas, decoded from the binary records and written back as text, against what
// python3-xlrd reads from the .xls and python3-openpyxl from LibreOffice's own .xlsx of it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/NamedRange.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "TokenTestUtil.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

std::vector<std::vector<std::string>> OracleLines() {
    const auto dir = test::DataDir() / "Formulas";
    const std::string text =
        test::RunPython("tests/Formulas/links_oracle.py", {(dir / "links.xls").string(), (dir / "links.xlsx").string()});
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        lines.push_back(std::move(fields));
    }
    return lines;
}

std::string NameText(const TNameRecord& r) {
    const std::u16string name = r.GetName();
    return test::U8(IsBuiltInName(name) ? BuiltInNameText(name[0]).substr(6) : name);
}

std::string NameFormula(TXlsFile& xls, TNameRecord& r, bool fileForm) {
    TFormulaTextOptions o;
    o.Workbook = &xls;
    o.FileForm = fileForm;
    o.OmitEquals = true;
    return test::U8(TFormulaConvertInternalToText::TokensToText(*r.Tokens, o));
}

class LinkedWorkbook : public ::testing::Test {
protected:
    void SetUp() override {
        Xls.OpenFile(test::DataDir() / "Formulas" / "links.xls", TWorkbookFileFormat::Automatic);
        Oracle = OracleLines();
        ASSERT_GT(Oracle.size(), 40u);
    }
    TXlsFile Xls;
    std::vector<std::vector<std::string>> Oracle;
};

// Names in file order with scope and built-in flag as xlrd sees them; the formula texts as xlrd
// renders them (its "<<external>>" stands for the other book's path, its numbers carry ".0"), and
// in file form as LibreOffice writes them into the .xlsx.
TEST_F(LinkedWorkbook, DefinedNamesMatchXlrdAndOpenpyxl) {
    TNameRecordList& names = Xls.Workbook().Globals().Names;
    std::vector<std::string> xlrd, mine;
    std::map<std::string, std::string> defined; // name + scope -> file-form text
    for (const auto& f : Oracle) {
        if (f[0] == "NAME") xlrd.push_back(f[1] + "|" + f[2] + "|" + f[3] + "|" + f[4]);
        if (f[0] == "DEFN") defined[f[1] + "|" + f[2]] = f[3];
    }
    int32_t compared = 0;
    for (int32_t i = 0; i < names.Count(); ++i) {
        TNameRecord& r = *names[i];
        std::string text = NameFormula(Xls, r, false);
        // xlrd's forms of a path and of a number.
        if (const size_t bracket = text.find(']'); bracket != std::string::npos)
            text = "<<external>>" + text.substr(text.find('!'));
        if (text == "Data!$B$1*2") text += ".0";
        if (text == "Data:Third!$A$1:$A$1") text = "Data:Third!$A$1"; // xlrd writes a one-cell area as its cell
        const bool builtIn = (r.Options & NameOptionBuiltIn) != 0;
        mine.push_back(NameText(r) + "|" + std::to_string(r.SheetIndex) + "|" + (builtIn ? "1" : "0") + "|" + text);
        if (builtIn) continue;
        auto it = defined.find(NameText(r) + "|" + std::to_string(r.SheetIndex));
        ASSERT_NE(it, defined.end()) << NameText(r);
        EXPECT_EQ(NameFormula(Xls, r, true), it->second) << NameText(r);
        ++compared;
    }
    EXPECT_EQ(mine, xlrd);
    EXPECT_EQ(compared, 7);

    // The print areas are the built-in names scoped to their sheets.
    EXPECT_EQ(names.GetNameIndex(std::u16string(1, u'\x06'), 2, false), 1);
    EXPECT_EQ(NameFormula(Xls, *names[1], false), "'Other Sheet'!$A$1:$C$4");
    // A sheet-scoped name hides the workbook one of the same text on its sheet only.
    EXPECT_EQ(names.GetNameIndex(u"RATE", 2, true), 8);
    EXPECT_EQ(names.GetNameIndex(u"RATE", 3, true), 5);
    // Outside file form the other book is named by its path.
    const std::string outside = NameFormula(Xls, *names[4], false);
    EXPECT_NE(outside.find("[book.xls]Sheet1'!$A$1:$B$2"), std::string::npos) << outside;
    EXPECT_EQ(outside.find('\1'), std::string::npos);
}

// Formula text parsed against the workbook file itself: sheets, names and other books resolve
// through its tables, and the text written back is the text parsed.
TEST_F(LinkedWorkbook, FormulaTextThroughTheWorkbookFile) {
    auto parse = [&](std::u16string text, bool fileReading, int32_t sheet = 1) {
        TFormulaConvertTextToInternal p(Xls, sheet, std::move(text));
        if (fileReading) p.SetFileReadingMode();
        p.Parse();
        return p.GetParsedTokens();
    };
    auto print = [&](TParsedTokenList& list, bool fileForm) {
        TFormulaTextOptions o;
        o.Workbook = &Xls;
        o.FileForm = fileForm;
        return test::U8(TFormulaConvertInternalToText::TokensToText(list, o));
    };
    const char16_t* file = u"=SUM('Other Sheet'!A1:B2)+Rate+SUM(Data:Third!A1)+[1]Sheet1!A1+'Data:Other Sheet'!$B$2";
    EXPECT_EQ(print(*parse(file, true), true), test::U8(file).substr(1));
    EXPECT_EQ(print(*parse(u"=data!a1+THIRD!B2", false), false), "=Data!A1+Third!B2");
    // The sheet-scoped name wins on its sheet.
    auto local = parse(u"=Rate", false, 2);
    EXPECT_EQ(static_cast<TNameToken*>(local->GetItem(0))->NameIndex, 9);
    // An unknown last sheet of a range and a second colon fail.
    EXPECT_EQ(test::U8(test::MessageOf([&] { parse(u"=Data:Nope!A1", false); })), "Sheet does not exist: \"NOPE\"");
    EXPECT_EQ(test::ErrorCodeOf([&] { parse(u"='Data:Third:Other Sheet'!A1", false); }), 26);

    // Names through the workbook's own EXTERNSHEET entry.
    TFormulaConvertTextToInternal x(Xls, 1, u"=Rate*Block");
    x.SetExternNameMode();
    x.Parse();
    auto viaEntry = x.GetParsedTokens();
    EXPECT_NE(dynamic_cast<TNameXToken*>(viaEntry->GetItem(0)), nullptr);
    EXPECT_EQ(print(*viaEntry, false), "=Rate*Block");
    EXPECT_EQ(print(*viaEntry, true), "[0]!Rate*[0]!Block");
    // A sheet-scoped name reached that way carries its sheet.
    TFormulaConvertTextToInternal scoped(Xls, 2, u"=Rate");
    scoped.SetExternNameMode();
    scoped.Parse();
    EXPECT_EQ(print(*scoped.GetParsedTokens(), false), "='Other Sheet'!Rate");

    // A sheet prefix before a name: the name as that sheet sees it.
    EXPECT_EQ(print(*parse(u"='Other Sheet'!Rate+Third!Rate", false), false), "='Other Sheet'!Rate+Rate");
    EXPECT_EQ(test::U8(test::MessageOf([&] { parse(u"=Third!Nothing", false); })),
              "Invalid Cell: \"THIRD!Nothing\". A named range that refers to another file needs that file to be loaded "
              "as well.");
    EXPECT_EQ(test::ErrorCodeOf([&] { parse(u"=Nope!Rate", false); }), 27);
    // While a file is read, a missing one is defined on that sheet, and a name of another book is
    // added to that book's names, in the scope of the sheet it is written with, or of the book.
    const int32_t count = Xls.Workbook().Globals().Names.Count();
    auto defined = parse(u"=Data!Fresh+[1]Sheet1!Tax", true);
    EXPECT_EQ(Xls.Workbook().Globals().Names.Count(), count + 1);
    EXPECT_EQ(Xls.Workbook().Globals().Names[count]->SheetIndex, 0);
    EXPECT_EQ(print(*defined, true), "Data!Fresh+[1]Sheet1!Tax");
    EXPECT_EQ(print(*parse(u"=[1]Sheet1!TAX", true), true), "[1]Sheet1!Tax");
    EXPECT_EQ(print(*parse(u"=[1]!TAX+[1]Sheet1!TAX", true), true), "[1]!TAX+[1]Sheet1!Tax");
    const std::string shown = print(*defined, false);
    EXPECT_EQ(shown.substr(shown.size() - 21), "[book.xls]Sheet1'!Tax") << shown;

    // A function the workbook does not know, read from a file, is an add-in function.
    auto addIn = parse(u"=EUROCONVERT(1,\"EUR\")+euroconvert(2,\"DEM\")", true);
    EXPECT_EQ(print(*addIn, true), "EUROCONVERT(1,\"EUR\")+EUROCONVERT(2,\"DEM\")");
    auto* x1 = dynamic_cast<TNameXToken*>(addIn->GetItem(0));
    ASSERT_NE(x1, nullptr);
    EXPECT_TRUE(Xls.Workbook().Globals().References.IsAddInSheetRef(x1->ExternSheet));
    EXPECT_EQ(Xls.Workbook().Globals().Names.Count(), count + 1);

    // In a file, books are numbered unless their paths are asked for, and a macro sheet's
    // reference to its own sheet has the bare prefix.
    auto book = parse(u"=[1]Sheet1!A1", true);
    TFormulaTextOptions o;
    o.Workbook = &Xls;
    o.FileForm = true;
    EXPECT_EQ(test::U8(TFormulaConvertInternalToText::TokensToText(*book, o)), "[1]Sheet1!A1");
    o.BookPathPrefix = true;
    const std::string withPath = test::U8(TFormulaConvertInternalToText::TokensToText(*book, o));
    EXPECT_NE(withPath.find("\\[book.xls]Sheet1'!A1"), std::string::npos) << withPath;
    std::vector<TParsedTokenPtr> own;
    own.push_back(TParsedTokenPtr(new TRef3dToken(0x3A, Xls.GetLocalExternSheet(0xFFFF), 0, 0, false, false)));
    TParsedTokenList ownSheet(std::move(own));
    o.BookPathPrefix = false;
    o.MacroSheet = true;
    EXPECT_EQ(test::U8(TFormulaConvertInternalToText::TokensToText(ownSheet, o)), "!A1");
    // A macro sheet's formulas name their own sheet with the bare prefix, and read back so.
    TFormulaConvertTextToInternal macro(Xls, 1, u"=!A1+!B2:C3");
    macro.SetFileReadingMode();
    macro.SetMacroSheetMode();
    macro.Parse();
    auto macroTokens = macro.GetParsedTokens();
    EXPECT_EQ(test::U8(TFormulaConvertInternalToText::TokensToText(*macroTokens, o)), "!A1+!B2:C3");
    // Books by file name while a file is read.
    TFormulaConvertTextToInternal byName(Xls, 1, u"=[book.xls]Prices!A2");
    byName.SetFileReadingMode();
    byName.SetBookRefsByName();
    byName.Parse();
    o.MacroSheet = false;
    EXPECT_EQ(test::U8(TFormulaConvertInternalToText::TokensToText(*byName.GetParsedTokens(), o)), "[1]Prices!A2");
    // A reference error through an entry whose sheets are gone is "#REF!" alone in a file.
    std::vector<TParsedTokenPtr> gone;
    gone.push_back(TParsedTokenPtr(new TRef3dToken(0x3C, Xls.ResolveSheetReference(u"NOPE", false), 0, 0, false, false)));
    TParsedTokenList lost(std::move(gone));
    o.MacroSheet = false;
    EXPECT_EQ(test::U8(TFormulaConvertInternalToText::TokensToText(lost, o)), "#REF!");

    // Built-in names never show their one-character code.
    auto printArea = parse(u"=ROWS(_xlnm.Print_Area)", false);
    EXPECT_EQ(print(*printArea, false), "=ROWS(Print_Area)");
    EXPECT_EQ(print(*printArea, true), "ROWS(_xlnm.Print_Area)");
}

// Names handed out by the workbook file: the rectangle worked out from the formula, 1-based.
TEST_F(LinkedWorkbook, NamedRangesThroughTheWorkbookFile) {
    EXPECT_EQ(test::MessageOf([&] { Xls.GetNamedRangeByIndex(0); }),
              u"Invalid value for parameter \"NamedRangeIndex\": 0 is not on the range 1 - 9");
    struct {
        int32_t Index;
        TXlsNamedRange Expected;
    } cases[] = {
        {4, TXlsNamedRange::CreateScoped(u"Block", 1, 1, 1, 3, 3, 0, u"=Data!$A$1:$C$3", 0)},
        {2, TXlsNamedRange::CreateScoped(std::u16string(1, u'\x06'), 2, 1, 1, 4, 3, NameOptionBuiltIn,
                                         u"='Other Sheet'!$A$1:$C$4", 2)},
        {6, TXlsNamedRange::CreateScoped(u"Rate", 1, 1, 2, 1, 2, 0, u"=Data!$B$1", 0)},
        // Across sheets, into another book, or no reference at all: no rectangle.
        {3, TXlsNamedRange::CreateScoped(u"Across", 0, 0, 0, 0, 0, 0, u"=Data:Third!$A$1:$A$1", 0)},
        {7, TXlsNamedRange::CreateScoped(u"Twice", 0, 0, 0, 0, 0, 0, u"=Data!$B$1*2", 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(Xls.GetNamedRangeByIndex(c.Index), c.Expected) << c.Index;
    EXPECT_EQ(Xls.GetNamedRangeByIndex(5).SheetIndex, 0);
    EXPECT_EQ(Xls.GetNamedRangeByIndex(5).Top, 0);

    const TXlsNamedRange local = Xls.GetNamedRangeByName(u"RATE", 0, 2);
    EXPECT_EQ(local.SheetIndex, 2);
    EXPECT_EQ(local.Left, 3);
    EXPECT_EQ(local.NameSheetIndex, 2);
    EXPECT_TRUE(Xls.GetNamedRangeByName(u"Rate", 1, 2).IsEmpty());
    EXPECT_TRUE(Xls.GetNamedRangeByName(u"Nope", 0, 0).IsEmpty());
    EXPECT_EQ(Xls.GetNamedRange(u"rate", 0).NameSheetIndex, 0);
    EXPECT_EQ(Xls.GetNamedRange(u"rate", 2).NameSheetIndex, 2);
    EXPECT_TRUE(Xls.GetNamedRange(u"rate", 3).IsEmpty());

    // Adding through the file: 1-based, built-in texts marked built-in, the same text and scope
    // replaced.
    EXPECT_EQ(Xls.AddNamedRange(TXlsNamedRange::CreateScoped(u"_xlnm.Print_Area", 3, 1, 1, 2, 2, 0, u"", 3)), 10);
    EXPECT_EQ(Xls.GetNamedRangeByIndex(10).OptionFlags, NameOptionBuiltIn);
    EXPECT_EQ(Xls.AddNamedRange(TXlsNamedRange(u"block", 3, 5, 5, 6, 6, 0)), 4);
    EXPECT_EQ(Xls.GetNamedRangeByIndex(4).RangeFormula, u"=Third!$E$5:$F$6");
    Xls.ModifyNamedRange(4, TXlsNamedRange(u"Block", 1, 2, 2, 2, 2, 0));
    EXPECT_EQ(Xls.GetNamedRangeByIndex(4).RangeFormula, u"=Data!$B$2");
    EXPECT_EQ(Xls.GetNamedRangeByIndex(4).Top, 2);
}

// Names edited through the list: added, replaced in place, refused, emptied while in use, deleted;
// every edited record saves and reads back as it is.
TEST_F(LinkedWorkbook, EditingNames) {
    TNameRecordList& names = Xls.Workbook().Globals().Names;
    ASSERT_EQ(names.Count(), 9);
    EXPECT_EQ(names.AddName(TXlsNamedRange(u"Extra", 3, 2, 1, 4, 2, 0), Xls), 9);
    EXPECT_EQ(NameFormula(Xls, *names[9], false), "Third!$A$2:$B$4");
    // The same text and scope replaces the name where it stands.
    EXPECT_EQ(names.AddName(TXlsNamedRange::CreateFromFormula(u"RATE", 0, 0, u"=Data!$C$1*2"), Xls), 5);
    EXPECT_EQ(names.Count(), 10);
    EXPECT_EQ(NameFormula(Xls, *names[5], false), "Data!$C$1*2");
    EXPECT_EQ(names.GetNameIndex(u"Rate", 1, true), 5);
    // A built-in text becomes its code, scoped to its sheet.
    EXPECT_EQ(names.AddName(TXlsNamedRange::CreateScoped(u"_xlnm.Print_Area", 3, 1, 1, 2, 2, NameOptionBuiltIn, u"", 3),
                            Xls),
              10);
    EXPECT_EQ(names[10]->GetName(), std::u16string(1, u'\x06'));
    EXPECT_EQ(names[10]->SheetIndex, 2);
    EXPECT_EQ(NameFormula(Xls, *names[10], true), "Third!$A$1:$B$2");

    struct {
        const char16_t* Name;
        int32_t Code;
    } invalid[] = {{u"1abc", 55}, {u"A1", 55}, {u"R1C1", 55}, {u"a b", 55}, {u"", 55}};
    for (auto& c : invalid)
        EXPECT_EQ(test::ErrorCodeOf([&] { names.AddName(TXlsNamedRange(c.Name, 1, 1, 1, 1, 1, 0), Xls); }), c.Code)
            << test::U8(c.Name);
    EXPECT_EQ(names.Count(), 11);
    // A macro name may break the rules.
    EXPECT_NO_THROW(names.AddName(TXlsNamedRange(u"1macro", 1, 1, 1, 1, 1, NameOptionMacro), Xls));

    EXPECT_EQ(test::ErrorCodeOf([&] { names.SetName(99, TXlsNamedRange(u"Other", 1, 1, 1, 1, 1, 0), Xls); }), 31);
    EXPECT_EQ(test::MessageOf([&] { names.SetName(2, TXlsNamedRange(u"Block", 1, 1, 1, 1, 1, 0), Xls); }),
              u"The name \"Block\" already exists in the file at index \"4\" and you are trying to define it again at "
              u"index \"3\".");
    names.SetName(3, TXlsNamedRange(u"Block", 1, 1, 1, 3, 3, 0), Xls);
    EXPECT_EQ(NameFormula(Xls, *names[3], false), "Data!$A$1:$C$3");

    for (int32_t i = 0; i < names.Count(); ++i) {
        auto back = TNameRecord::CreateFromBiff(&names, NameRecordId, names[i]->SaveBody(), Xls.FunctionCache());
        EXPECT_EQ(back->GetName(), names[i]->GetName());
        EXPECT_EQ(back->SheetIndex, names[i]->SheetIndex);
        EXPECT_EQ(NameFormula(Xls, *back, true), NameFormula(Xls, *names[i], true)) << i;
    }

    // Deleting: a name in use stays without its formula, others go.
    const int32_t before = names.Count();
    EXPECT_FALSE(names.DeleteName(9, [](int32_t) { return true; }));
    EXPECT_EQ(names.Count(), before);
    EXPECT_FALSE(names[9]->HasFormula());
    EXPECT_EQ(names[9]->GetName(), u"Extra");
    EXPECT_EQ(names.FindNameIndex(-1, u"Extra"), 9);
    EXPECT_TRUE(names.DeleteName(4, nullptr));
    EXPECT_EQ(names.FindNameIndex(-1, u"Outside"), -1);
    EXPECT_EQ(names.FindNameIndex(-1, u"Extra"), 8);
    EXPECT_EQ(test::ErrorCodeOf([&] { names.DeleteName(before, nullptr); }), 31);
    EXPECT_EQ(names.DeleteUnusedNames(nullptr), std::vector<int32_t>{8});
    EXPECT_EQ(names.FindNameIndex(-1, u"Extra"), -1);
}

// Every cell formula: the decoded tokens written in file form give LibreOffice's .xlsx text.
TEST_F(LinkedWorkbook, CellFormulasMatchTheXlsxLibreOfficeWrote) {
    std::map<std::string, std::string> expected;
    for (const auto& f : Oracle) {
        if (f[0] != "CELL") continue;
        std::string text = f[4];
        // Where LibreOffice's .xlsx writes its own forms: a union as "~", the boolean and error
        // constants as calls (FALSE(), NA()), and quotes around the one sheet of a range that
        // needs them (the text output quotes the whole range, as the prefix rule asks).
        for (char& c : text)
            if (c == '~') c = ',';
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"FALSE()", "FALSE"}, {"NA()", "#N/A"},
                                       {"Data:'Other Sheet'!", "'Data:Other Sheet'!"}})
            if (const size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
        expected[f[1] + "!" + f[2] + "," + f[3]] = text;
    }
    ASSERT_EQ(expected.size(), 31u);
    std::map<std::string, std::string> mine;
    TSheetList& sheets = Xls.Workbook().Sheets();
    for (int32_t s = 0; s < sheets.Count(); ++s) {
        TCellList* cells = sheets[s]->Cells.get();
        for (TFormulaRecord* f = cells->FormulaCache().First(); f; f = f->CacheNext()) {
            TFormulaTextOptions o;
            o.BaseRow = f->Row;
            o.BaseCol = f->Column;
            o.FileForm = true;
            o.Workbook = &Xls;
            o.Cells = cells;
            std::string text = test::U8(TFormulaConvertInternalToText::TokensToText(f->GetTokens(), o));
            if (f->GetArrayRecord() && text.size() > 1) text = text.substr(1, text.size() - 2);
            mine[test::U8(Xls.GetSheetName(s + 1)) + "!" + std::to_string(f->Row) + "," + std::to_string(f->Column)] =
                text;
        }
    }
    EXPECT_EQ(mine, expected);
    // The same formulas as the cells show them, with the other book's path.
    int32_t xf = 0;
    TCellValue v = Xls.GetCellValueOnSheet(1, 4, 5, xf);
    ASSERT_TRUE(v.IsFormula());
    const std::string shown = test::U8(v.AsFormula().Text);
    EXPECT_NE(shown.find("[book.xls]Sheet1'!A1"), std::string::npos) << shown;
}

} // namespace
} // namespace tabulo
