// Data validation, autofilter, conditional formats, tables, table styles and kept parts through the
// workbook file: 1-based ranges, checked indexes, and checks that run before anything changes.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Charts/ChartSummary.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Features/PivotTables.h"
#include "Source/XlsAdapter/Features/Tables.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/XmlMap.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::string Text(const TXlsCellRange& r) {
    if (!r.HasValue) return "null";
    return std::to_string(r.Top) + "," + std::to_string(r.Left) + "," + std::to_string(r.Bottom) + "," +
           std::to_string(r.Right);
}

std::string Texts(const std::vector<TXlsCellRange>& list) {
    std::string s;
    for (const TXlsCellRange& r : list) s += (s.empty() ? "" : " ") + Text(r);
    return s;
}

std::string Cells(const std::vector<TCellAddress>& list) {
    std::string s;
    for (const TCellAddress& a : list) s += (s.empty() ? "" : " ") + U8(a.CellRef());
    return s;
}

TDataValidationInfo Whole(double low, double high) {
    TDataValidationInfo info;
    info.Type = 1;
    info.Operator = 0;
    info.Formula1 = u"=" + U16(std::to_string(int(low)));
    info.Formula2 = u"=" + U16(std::to_string(int(high)));
    info.ShowErrorMessage = true;
    info.ErrorTitle = u"Out";
    info.PromptText = u"1 to 10";
    return info;
}

class SheetFeatures : public ::testing::Test {
protected:
    void SetUp() override { Xls.NewFile(2); }
    TXlsFile Xls;
};

} // namespace

TEST_F(SheetFeatures, ValidationsByIndexCellAndRange) {
    Xls.AddDataValidation(TXlsCellRange::Create(2, 2, 5, 3), Whole(1, 10));
    ASSERT_EQ(Xls.DataValidationCount(), 1);
    const TDataValidationInfo v = Xls.GetDataValidationByIndex(1);
    EXPECT_EQ(v.Type, 1);
    EXPECT_EQ(U8(v.Formula1), "=1");
    EXPECT_EQ(U8(v.Formula2), "=10");
    EXPECT_EQ(U8(v.ErrorTitle), "Out");
    EXPECT_EQ(U8(v.PromptText), "1 to 10");
    EXPECT_EQ(Texts(Xls.GetDataValidationRanges(1)), "2,2,5,3");

    // A later validation cuts its range out of the earlier one.
    TDataValidationInfo list;
    list.Type = 3;
    list.ListIsLiteral = true;
    list.Formula1 = std::u16string(u"=\"a\0b\"", 6);
    Xls.AddDataValidation(TXlsCellRange::Create(3, 3, 4, 4), list);
    ASSERT_EQ(Xls.DataValidationCount(), 2);
    EXPECT_EQ(Texts(Xls.GetDataValidationRanges(1)), "5,2,5,3 2,2,4,2 2,3,2,3");
    TXlsCellRange at;
    EXPECT_EQ(Xls.GetDataValidation(4, 3, &at).Type, 3);
    EXPECT_EQ(Text(at), "3,3,4,4");
    EXPECT_EQ(Xls.GetDataValidation(5, 2, &at).Type, 1);
    EXPECT_EQ(Xls.GetDataValidation(9, 9, &at).Type, 0);
    EXPECT_EQ(Text(at), "null");

    // A relative formula reads from the validation's first cell, and from any cell asked about.
    TDataValidationInfo custom;
    custom.Type = 7;
    custom.Formula1 = u"=A1>0";
    Xls.AddDataValidation(TXlsCellRange::Create(2, 6, 4, 6), custom);
    EXPECT_EQ(U8(Xls.GetDataValidationByIndex(3).Formula1), "=A1>0");
    EXPECT_EQ(U8(Xls.GetDataValidation(4, 6).Formula1), "=A3>0");

    // Clearing a range drops validations left without ranges.
    Xls.ClearDataValidationRange(TXlsCellRange::Create(3, 3, 4, 4));
    EXPECT_EQ(Xls.DataValidationCount(), 2);
    Xls.ClearDataValidation();
    EXPECT_EQ(Xls.DataValidationCount(), 0);
}

TEST_F(SheetFeatures, ValidationChecksRunFirst) {
    EXPECT_EQ(RaisedError([&] { Xls.GetDataValidationByIndex(1); }), "core 6");
    Xls.AddDataValidation(TXlsCellRange::Create(1, 1, 1, 1), Whole(1, 2));
    EXPECT_EQ(RaisedError([&] { Xls.GetDataValidationRanges(2); }), "core 5");
    EXPECT_EQ(RaisedError([&] { Xls.AddDataValidation(TXlsCellRange::Null(), Whole(1, 2)); }), "core 28");
    EXPECT_EQ(RaisedError([&] { Xls.AddDataValidation(TXlsCellRange::Create(0, 1, 2, 2), Whole(1, 2)); }), "core 3");
    EXPECT_EQ(RaisedError([&] { Xls.GetDataValidation(1, 16385); }), "core 4");
    EXPECT_EQ(Xls.DataValidationCount(), 1);
    TXlsFile closed;
    EXPECT_EQ(RaisedError([&] { closed.DataValidationCount(); }), "core 2");
}

// The value a failing check puts back is the cell's formula, not the result-only value the file
// reads when asked for no formula texts.
TEST_F(SheetFeatures, SetCellValueIfValidPutsAFormulaBackWhateverTheReadOptions) {
    Xls.AddDataValidation(TXlsCellRange::Create(1, 1, 10, 1), Whole(1, 10));
    Xls.SetCellValue(2, 1, -1, TCellValue(TFormula::Create(u"=1+2", TSingleFormulaValue(3.0))));
    Xls.ValuesWithoutFormulaText = true;
    EXPECT_EQ(Xls.SetCellValueIfValid(2, 1, true, 11.0), 1);
    EXPECT_EQ(Xls.SetCellValueIfValid(2, 1, false, 7.0), -1);
    Xls.ValuesWithoutFormulaText = false;
    int32_t xf = -1;
    const TCellValue back = Xls.GetCellValueAndFormat(2, 1, xf);
    ASSERT_TRUE(back.IsFormula());
    EXPECT_EQ(back.RichText.Value, u"=1+2");
}

TEST_F(SheetFeatures, SetCellValueIfValidAndInvalidCells) {
    Xls.AddDataValidation(TXlsCellRange::Create(1, 1, 10, 1), Whole(1, 10));
    int32_t xf = -1;
    EXPECT_EQ(Xls.SetCellValueIfValid(2, 1, true, 5.0), -1);
    EXPECT_EQ(Xls.GetCellValueAndFormat(2, 1, xf).AsNumber(), 5);
    // A failing value, or a pure test, puts the old value back.
    EXPECT_EQ(Xls.SetCellValueIfValid(2, 1, true, 11.0), 1);
    EXPECT_EQ(Xls.GetCellValueAndFormat(2, 1, xf).AsNumber(), 5);
    EXPECT_EQ(Xls.SetCellValueIfValid(2, 1, false, 7.0), -1);
    EXPECT_EQ(Xls.GetCellValueAndFormat(2, 1, xf).AsNumber(), 5);
    EXPECT_EQ(Xls.SetCellValueIfValid(3, 1, true, 2.5), 1); // not a whole number
    EXPECT_EQ(Xls.SetCellValueIfValid(3, 1, true, u"x"), 1);
    EXPECT_TRUE(Xls.GetCellValueAndFormat(3, 1, xf).IsEmpty());
    EXPECT_EQ(Xls.SetCellValueIfValid(20, 1, true, 99.0), -1); // no validation there

    TDataValidationInfo list;
    list.Type = 3;
    list.ListIsLiteral = true;
    list.Formula1 = std::u16string(u"=\"Red\0Green\"", 12);
    Xls.AddDataValidation(TXlsCellRange::Create(1, 2, 10, 2), list);
    EXPECT_EQ(Xls.SetCellValueIfValid(1, 2, true, u"green"), -1);
    EXPECT_EQ(Xls.SetCellValueIfValid(2, 2, true, u"Blue"), 2);

    Xls.SetCellValue(4, 1, -1, 12.0);
    Xls.SetCellValue(6, 1, -1, 0.0);
    Xls.SetCellValue(5, 2, -1, u"Blue");
    EXPECT_EQ(Cells(Xls.FindInvalidCells(1, 0)), "A4 A6");
    EXPECT_EQ(Cells(Xls.FindInvalidCells(1, 1)), "A4");
    EXPECT_EQ(Cells(Xls.FindInvalidCellsOnSheet(1, 0)), "A4 A6 B5");
    EXPECT_EQ(Cells(Xls.FindInvalidCellsInWorkbook(1)), "Sheet1!A4");

    // A condition that needs a formula evaluated is not passed unchecked, and the cell is left as
    // it was.
    TDataValidationInfo custom;
    custom.Type = 7;
    custom.Formula1 = u"=A1>0";
    Xls.AddDataValidation(TXlsCellRange::Create(1, 3, 1, 3), custom);
    Xls.SetCellValue(1, 3, -1, 1.0);
    EXPECT_NE(RaisedError([&] { Xls.SetCellValueIfValid(1, 3, true, 2.0); }), "none");
    EXPECT_EQ(Xls.GetCellValueAndFormat(1, 3, xf).AsNumber(), 1);
    EXPECT_NE(RaisedError([&] { Xls.FindInvalidCells(3, 0); }), "none");
}

TEST_F(SheetFeatures, AutoFilter) {
    EXPECT_FALSE(Xls.HasAutoFilter());
    EXPECT_EQ(Text(Xls.GetAutoFilterRange()), "null");
    Xls.SetAutoFilter(2, 4, 2);
    EXPECT_TRUE(Xls.HasAutoFilter());
    EXPECT_EQ(Text(Xls.GetAutoFilterRange()), "2,2,2,4");
    EXPECT_TRUE(Xls.HasAutoFilterAt(2, 3));
    EXPECT_FALSE(Xls.HasAutoFilterAt(2, 5));
    EXPECT_EQ(RaisedError([&] { Xls.SetAutoFilter(0, 1, 2); }), "core 3");
    Xls.RemoveAutoFilter();
    EXPECT_FALSE(Xls.HasAutoFilter());
    EXPECT_EQ(Text(Xls.GetAutoFilterRange()), "null");
}

TEST_F(SheetFeatures, ConditionalFormats) {
    TConditionalFormatDefinition d;
    d.Ranges = {TXlsCellRange::Create(2, 2, 4, 3), TXlsCellRange::Null()};
    TConditionalFormatRule rule;
    rule.Kind = cfkCellIs;
    rule.Operator = 5;
    rule.Formula1 = u"=B1";
    rule.Priority = 1;
    rule.StopIfTrue = true;
    d.Rules = {rule};
    // A range without value fails before anything is added.
    EXPECT_EQ(RaisedError([&] { Xls.AddConditionalFormat(d); }), "core 28");
    EXPECT_EQ(Xls.ConditionalFormatCount(), 0);
    d.Ranges.pop_back();
    EXPECT_EQ(Xls.AddConditionalFormat(d), 0);
    ASSERT_EQ(Xls.ConditionalFormatCount(), 1);
    TConditionalFormatDefinition back = Xls.GetConditionalFormat(1);
    EXPECT_EQ(Texts(back.Ranges), "2,2,4,3");
    ASSERT_EQ(back.Rules.size(), 1u);
    EXPECT_EQ(back.Rules[0].Kind, cfkCellIs);
    EXPECT_EQ(back.Rules[0].Operator, 5);
    EXPECT_EQ(U8(back.Rules[0].Formula1), "=B1");
    EXPECT_TRUE(back.Rules[0].StopIfTrue);

    TConditionalFormatRule scale;
    scale.Kind = cfkColorScale;
    scale.Values = {{cfvMin, u"", true}, {cfvMax, u"", true}};
    scale.Colors = {TExcelColor::FromArgb(0xFFFF0000), TExcelColor::FromArgb(0xFF00FF00)};
    d.Rules = {scale};
    Xls.SetConditionalFormat(1, d);
    back = Xls.GetConditionalFormat(1);
    ASSERT_EQ(back.Rules.size(), 1u);
    EXPECT_EQ(back.Rules[0].Values.size(), 2u);
    EXPECT_EQ(back.Rules[0].Colors.size(), 2u);
    EXPECT_EQ(RaisedError([&] { Xls.GetConditionalFormat(2); }), "core 5");
    Xls.DeleteConditionalFormat(1);
    EXPECT_EQ(Xls.ConditionalFormatCount(), 0);
    EXPECT_EQ(RaisedError([&] { Xls.GetConditionalFormat(1); }), "core 6");
    Xls.AddConditionalFormat(d);
    Xls.ClearConditionalFormats();
    EXPECT_EQ(Xls.ConditionalFormatCount(), 0);
}

TEST_F(SheetFeatures, TablesNamesAndRenames) {
    for (int32_t col = 1; col <= 3; ++col) Xls.SetCellValue(1, col, -1, U16("H" + std::to_string(col)));
    Xls.AddNameFromText(u"Sales", 0, 0);
    TTableDefinition t;
    t.Name = u"Sales";
    t.Range = TXlsCellRange::Create(1, 1, 4, 3);
    t.Style.Name = u"TableStyleMedium2";
    t.Style.ShowRowStripes = true;
    Xls.AddTable(t);
    EXPECT_EQ(Xls.TableCount(), 1);
    EXPECT_EQ(Xls.SheetTableCount(), 1);
    const TTableDefinition added = Xls.GetTableByIndex(1);
    // The defined name keeps its name; the table gets a trailing number.
    EXPECT_NE(added.Name, u"Sales");
    EXPECT_EQ(added.Name.substr(0, 5), u"Sales");
    EXPECT_EQ(Text(added.Range), "1,1,4,3");
    ASSERT_EQ(added.Columns.size(), 3u);
    EXPECT_EQ(U8(added.Columns[1].Name), "H2");
    EXPECT_TRUE(Xls.HasTable(added.Name));
    EXPECT_EQ(Xls.GetTableSheet(added.Name), 1);
    EXPECT_EQ(U8(Xls.GetTableNameAtCell(1, 3, 2)), U8(added.Name));
    EXPECT_TRUE(Xls.GetTableAtCell(1, 4, 3).has_value());
    EXPECT_FALSE(Xls.GetTableAtCell(1, 5, 3).has_value());

    // Header cells must be distinct texts; names must be valid.
    TTableDefinition bad = t;
    bad.Range = TXlsCellRange::Create(6, 1, 8, 2);
    bad.Name = u"Other";
    EXPECT_EQ(RaisedError([&] { Xls.AddTable(bad); }), "adapter 96");
    Xls.SetCellValue(6, 1, -1, u"a");
    Xls.SetCellValue(6, 2, -1, u"A");
    EXPECT_EQ(RaisedError([&] { Xls.AddTable(bad); }), "adapter 97");
    bad.Name = u"B2";
    EXPECT_EQ(RaisedError([&] { Xls.AddTable(bad); }), "adapter 98");
    EXPECT_EQ(Xls.TableCount(), 1);

    // A rename follows into formulas and names; a rename to itself changes nothing.
    Xls.SetCellValue(10, 1, -1, TFormula::Create(u"=SUM(" + added.Name + u"[H2])"));
    EXPECT_EQ(U8(Xls.RenameTable(added.Name, added.Name)), U8(added.Name));
    EXPECT_EQ(U8(Xls.RenameTable(added.Name, u"Revenue")), "Revenue");
    int32_t xf = -1;
    EXPECT_EQ(U8(Xls.GetCellValueAndFormat(10, 1, xf).AsFormula().Text), "=SUM(Revenue[H2])");
    EXPECT_FALSE(Xls.GetTable(added.Name).has_value());
    EXPECT_EQ(RaisedError([&] { Xls.GetTableSheet(u"Nothing"); }), "core 16");
    EXPECT_FALSE(Xls.GetTable(u"Nothing").has_value());

    Xls.DeleteTable(u"revenue");
    EXPECT_EQ(Xls.TableCount(), 0);
    EXPECT_EQ(Xls.SheetTableCount(), 0);
}

TEST_F(SheetFeatures, TableStylesByNameAndIndex) {
    EXPECT_EQ(Xls.TableStyleCount(), 0);
    const std::optional<TTableStyleDefinition> s = Xls.GetTableStyle(u"tablestylemedium2");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(U8(s->Name), "TableStyleMedium2");
    EXPECT_TRUE(s->BuiltIn);
    EXPECT_FALSE(s->Elements.empty());
    EXPECT_TRUE(Xls.HasTableStyle(u"PivotStyleLight16"));
    EXPECT_FALSE(Xls.HasTableStyle(u"NoSuchStyle"));
    EXPECT_EQ(RaisedError([&] { Xls.GetTableStyleByIndex(1); }), "core 6");
}

// A workbook's own table styles are added, replaced, renamed and deleted by name or position;
// every check runs before the list changes, and a table styled with a workbook style shows its
// formats only while the style exists. apachepoi_53568.xlsx has three styles of its own, the
// last one "Default Table Style" with a header row (dxf 7) bold on solid accent1.
TEST(SheetFeaturesCorpus, TableStylesAreEdited) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    EXPECT_EQ(RaisedError([&] { xls.ClearTableStyles(); }), "core 2");
    EXPECT_EQ(RaisedError([&] { (void)xls.HasMacros(); }), "core 2");
    xls.Open(CorpusDir() / "excel/files/apachepoi_53568.xlsx");
    ASSERT_EQ(xls.TableStyleCount(), 3);
    const TTableStyleDefinition own = xls.GetTableStyleByIndex(3);
    ASSERT_EQ(U8(own.Name), "Default Table Style");
    EXPECT_FALSE(own.BuiltIn);
    EXPECT_EQ(own.Elements.size(), 9u);

    for (int32_t col = 1; col <= 2; ++col) xls.SetCellValue(100, col, -1, U16("H" + std::to_string(col)));
    TTableDefinition t;
    t.Name = u"Styled";
    t.Range = TXlsCellRange::Create(100, 1, 103, 2);
    t.Style.Name = own.Name;
    xls.AddTable(t);
    auto headerBold = [&] { return (xls.GetCellVisibleFormat(100, 1).Font.Style & fsBold) != 0; };
    EXPECT_TRUE(headerBold());

    // Checks: name, element type and format, each before anything changes.
    struct Case {
        std::u16string Name;
        int32_t Type, DxfId;
        const char* Error;
    };
    const Case bad[] = {{u"", 0, 0, "core 200"},
                        {std::u16string(256, u'n'), 0, 0, "core 156"},
                        {u"Mine", 28, 0, "core 5"},
                        {u"Mine", 0, 27, "core 5"}};
    for (const Case& c : bad) {
        TTableStyleDefinition d = own;
        d.Name = c.Name;
        d.Elements = {{c.Type, 1, c.DxfId}};
        EXPECT_EQ(RaisedError([&] { xls.SetTableStyle(d); }), c.Error) << U8(c.Name.substr(0, 8)) << c.Type << c.DxfId;
    }
    EXPECT_EQ(xls.TableStyleCount(), 3);

    // Added under a new name; replaced in place under a name of another case.
    TTableStyleDefinition mine = own;
    mine.Name = u"Mine";
    xls.SetTableStyle(mine);
    ASSERT_EQ(xls.TableStyleCount(), 4);
    EXPECT_EQ(xls.GetTableStyle(u"MINE")->Elements.size(), 9u);
    mine.Name = u"mine";
    mine.Elements.resize(2);
    xls.SetTableStyle(mine);
    EXPECT_EQ(xls.TableStyleCount(), 4);
    EXPECT_EQ(U8(xls.GetTableStyleByIndex(4).Name), "mine");
    EXPECT_EQ(xls.GetTableStyleByIndex(4).Elements.size(), 2u);

    // Renames: unknown old name, a new name another style holds, a change of case.
    EXPECT_EQ(RaisedError([&] { xls.RenameTableStyle(u"Nothing", u"X"); }), "core 201");
    EXPECT_EQ(RaisedError([&] { xls.RenameTableStyle(u"Mine", u"default table style"); }), "core 202");
    EXPECT_EQ(RaisedError([&] { xls.RenameTableStyle(u"Mine", u""); }), "core 200");
    xls.RenameTableStyle(u"Mine", u"MINE");
    EXPECT_EQ(U8(xls.GetTableStyleByIndex(4).Name), "MINE");
    xls.RenameTableStyle(u"Mine", u"Yours");
    EXPECT_FALSE(xls.HasTableStyle(u"Mine"));
    EXPECT_TRUE(xls.HasTableStyle(u"yours"));

    // Deletions by name and position; the styled table loses its formats with its style and gets
    // them back when the style is set again.
    EXPECT_EQ(RaisedError([&] { xls.DeleteTableStyle(u"Nothing"); }), "core 201");
    EXPECT_EQ(RaisedError([&] { xls.DeleteTableStyleByIndex(5); }), "core 5");
    xls.DeleteTableStyle(u"YOURS");
    xls.DeleteTableStyleByIndex(3);
    EXPECT_EQ(xls.TableStyleCount(), 2);
    EXPECT_FALSE(xls.HasTableStyle(own.Name));
    EXPECT_FALSE(headerBold());
    xls.SetTableStyle(own);
    EXPECT_TRUE(headerBold());
    xls.ClearTableStyles();
    EXPECT_EQ(xls.TableStyleCount(), 0);
    EXPECT_EQ(RaisedError([&] { xls.DeleteTableStyleByIndex(1); }), "core 6");
    EXPECT_TRUE(xls.HasTableStyle(u"TableStyleMedium2")); // the built-in styles stay
}

// The workbook's XML maps become a copy of the maps handed over; null empties them.
TEST_F(SheetFeatures, XmlMapsAreReplaced) {
    std::shared_ptr<IXmlMap> maps = NewXmlMap();
    maps->SetSelectionNamespaces(u"xmlns:ns0=\"urn:x\"");
    maps->AddSchema().ID = u"Schema1";
    TXmlMapMap& map = maps->AddMap();
    map.Name = u"Root_Map";
    map.DataBinding->DataBindingName = u"binding";
    Xls.SetXmlMaps(maps.get());
    const IXmlMap& kept = *Xls.Workbook().Globals().XmlMaps;
    EXPECT_TRUE(kept.Equals(*maps));
    maps->GetMap(0).Name = u"Changed";
    EXPECT_EQ(U8(Xls.Workbook().Globals().XmlMaps->GetMap(0).Name), "Root_Map");
    Xls.SetXmlMaps(Xls.Workbook().Globals().XmlMaps.get());
    EXPECT_EQ(Xls.Workbook().Globals().XmlMaps->MapCount(), 1);
    Xls.SetXmlMaps(nullptr);
    EXPECT_TRUE(Xls.Workbook().Globals().XmlMaps->IsEmpty());
    TXlsFile closed;
    EXPECT_EQ(RaisedError([&] { closed.SetXmlMaps(maps.get()); }), "core 2");
}

// GetXmlMapsValue counts what the workbook's XML maps hold: 1 the schemas, 2 the maps. The
// hand-made package has two of each; the maps handed over next have one schema and three maps.
TEST(SheetFeaturesFixtures, XmlMapsValueCountsSchemasAndMaps) {
    TXlsFile xls;
    EXPECT_EQ(RaisedError([&] { (void)xls.GetXmlMapsValue(1); }), "core 2");
    xls.Open(DataDir() / "XlsxParts/parts-handmade.xlsx");
    EXPECT_EQ(xls.GetXmlMapsValue(1), 2);
    EXPECT_EQ(xls.GetXmlMapsValue(2), 2);
    std::shared_ptr<IXmlMap> maps = NewXmlMap();
    maps->AddSchema().ID = u"Schema1";
    for (int32_t i = 0; i < 3; ++i)
        maps->AddMap().SchemaID = u"Schema1";
    xls.SetXmlMaps(maps.get());
    EXPECT_EQ(xls.GetXmlMapsValue(1), 1);
    EXPECT_EQ(xls.GetXmlMapsValue(2), 3);
    for (const int32_t which : {0, 3, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(RaisedError([&] { (void)xls.GetXmlMapsValue(which); }), "core 5") << which;
    xls.SetXmlMaps(nullptr);
    EXPECT_EQ(xls.GetXmlMapsValue(1), 0);
    EXPECT_EQ(xls.GetXmlMapsValue(2), 0);
    xls.NewFile(1);
    EXPECT_EQ(xls.GetXmlMapsValue(2), 0);
}

TEST_F(SheetFeatures, CustomXmlParts) {
    EXPECT_EQ(Xls.CustomXmlCount(), 0);
    TCustomXmlPart part;
    part.ItemID = TGuid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    part.Xml = u"<?xml version=\"1.0\" encoding=\"utf-16\"?><r>\u00e9</r>";
    part.SchemaRefs = {u"urn:a", u"urn:b"};
    Xls.AddCustomXmlPart(part);
    ASSERT_EQ(Xls.CustomXmlCount(), 1);
    const TCustomXmlPart back = Xls.GetCustomXmlPart(1);
    EXPECT_TRUE(back.ItemID == part.ItemID);
    EXPECT_EQ(U8(back.Xml), U8(part.Xml));
    EXPECT_EQ(back.SchemaRefs, part.SchemaRefs);
    EXPECT_EQ(RaisedError([&] { Xls.GetCustomXmlPart(2); }), "core 5");
    Xls.DeleteCustomXmlPart(1);
    EXPECT_EQ(Xls.CustomXmlCount(), 0);
}

// The macro storage of a binary workbook comes out as a compound file of its own; removing it, or
// the user names, leaves every other kept stream as it was.
TEST(SheetFeaturesCorpus, MacroStorageAndKeptStreams) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    xls.Open(CorpusDir() / "excel/files/apachepoi_SimpleMacro.xls");
    const std::vector<uint8_t> vba = xls.GetVbaProject();
    ASSERT_FALSE(vba.empty());
    {
        TMemoryStream s(vba);
        TOle2File ole(s);
        bool dir = false;
        for (const std::u16string& p : ole.ListStreams()) dir |= p.ends_with(u"\u0000dir");
        EXPECT_TRUE(dir);
    }
    auto streams = [](const std::vector<uint8_t>& bytes) {
        std::map<std::u16string, std::vector<uint8_t>> out;
        TMemoryStream s(bytes);
        TOle2File ole(s);
        for (const std::u16string& p : ole.ListStreams()) {
            ole.SelectStream(p);
            std::vector<uint8_t> data(size_t(ole.StreamSize()));
            ole.Read(data.data(), int64_t(data.size()));
            out[p] = std::move(data);
        }
        return out;
    };
    auto before = streams(xls.KeptStreams());
    xls.RemoveVbaProject();
    EXPECT_TRUE(xls.GetVbaProject().empty());
    auto after = streams(xls.KeptStreams());
    size_t dropped = 0;
    for (const auto& [path, data] : before) {
        if (path.find(u"_VBA_PROJECT_CUR") != std::u16string::npos) {
            ++dropped;
            EXPECT_EQ(after.count(path), 0u);
        } else {
            EXPECT_EQ(after[path], data) << U8(path);
        }
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_FALSE(xls.HasUserNames());
    EXPECT_FALSE(xls.HasPackageParts());
}

TEST(SheetFeaturesCorpus, PackageVbaProjectAndPivotCount) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    xls.Open(CorpusDir() / "excel/files/number_format_russian.xlsm");
    EXPECT_TRUE(xls.HasVbaProject());
    EXPECT_TRUE(xls.HasMacros());
    EXPECT_FALSE(xls.GetVbaProject().empty());
    xls.RemoveVbaProject();
    EXPECT_FALSE(xls.HasVbaProject());
    xls.Open(CorpusDir() / "excel/files/apachepoi_SimpleMacro.xls");
    EXPECT_FALSE(xls.HasVbaProject());
}

namespace {

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

// Every macro project of the corpus against python3-olefile and zipfile: a package's project part
// byte for byte; a binary workbook's macro storage stream for stream, and after RemoveVbaProject
// and RemoveUserNames every other kept stream unchanged.
TEST(SheetFeaturesCorpus, MacroProjectsEqualTheirStorages) {
    TABULO_REQUIRE_CORPUS();
    const test::TTempFolder folder("vba-oracle");
    const std::filesystem::path& tmp = folder.Path();
    int32_t binary = 0, packages = 0;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(CorpusDir() / "excel/files")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        const std::string ext = file.extension().string();
        if (ext != ".xls" && ext != ".xlsm") continue;
        TXlsFile xls;
        try {
            xls.Open(file);
        } catch (const Exception&) {
            continue; // encrypted or refused: not a case here
        }
        const std::vector<uint8_t> project = xls.GetVbaProject();
        if (project.empty()) continue;
        WriteBytes(tmp / "project.bin", project);
        std::vector<std::string> args{file.string(), (tmp / "project.bin").string()};
        if (ext == ".xls") {
            ++binary;
            xls.RemoveVbaProject();
            xls.RemoveUserNames();
            EXPECT_FALSE(xls.HasUserNames());
            WriteBytes(tmp / "kept.bin", xls.KeptStreams());
            args.push_back((tmp / "kept.bin").string());
        } else {
            ++packages;
        }
        const std::string verdict = RunPython("tools/oracles/vba_storage_oracle.py", args);
        EXPECT_EQ(verdict.substr(0, 3), "ok ") << file.filename() << ": " << verdict;
    }
    EXPECT_EQ(binary, 15);
    EXPECT_EQ(packages, 2);
}

// Which binary workbooks have macros, against python3-olefile and a walk of the globals' records:
// the project record (not the storage alone: one corpus file keeps a macro storage without it)
// makes HasMacros true, and with it the code names and sheets of the workbook stay as they are
// until the project is removed.
TEST(SheetFeaturesCorpus, BinaryMacroWorkbooksHaveMacros) {
    TABULO_REQUIRE_CORPUS();
    std::istringstream lines(
        RunPython("tools/oracles/macro_flag_oracle.py", {(CorpusDir() / "excel/files").string()}));
    int32_t files = 0, storages = 0, projects = 0, storagesWithProject = 0;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, storage, project, noMacros;
        ASSERT_TRUE(fields >> name >> storage >> project >> noMacros) << line;
        TXlsFile xls;
        try {
            xls.Open(CorpusDir() / "excel/files" / name);
        } catch (const Exception&) {
            continue; // encrypted or refused: not a case here
        }
        ++files;
        const bool hasProject = project == "project";
        storages += storage == "storage";
        projects += hasProject;
        storagesWithProject += hasProject && storage == "storage";
        EXPECT_EQ(xls.HasMacros(), hasProject) << name;
        EXPECT_EQ(xls.Workbook().Globals().NoMacros != nullptr, noMacros == "nomacros") << name;
        if (!hasProject) continue;
        const int32_t sheets = xls.SheetCount();
        EXPECT_EQ(RaisedError([&] { xls.SetSheetCodeName(u"Renamed"); }), "adapter 48") << name;
        if (sheets > 1) {
            EXPECT_EQ(RaisedError([&] { xls.DeleteSheets(1, 1); }), "adapter 47") << name;
        }
        EXPECT_EQ(xls.SheetCount(), sheets) << name;
        xls.RemoveVbaProject();
        EXPECT_FALSE(xls.HasMacros()) << name;
        EXPECT_EQ(xls.Workbook().Globals().NoMacros, nullptr) << name;
        xls.SetSheetCodeName(u"Renamed");
        EXPECT_EQ(U8(xls.GetSheetCodeName()), "Renamed") << name;
        if (sheets > 1) {
            xls.DeleteSheets(1, 1);
            EXPECT_EQ(xls.SheetCount(), sheets - 1) << name;
        }
    }
    EXPECT_GT(files, 140);
    // The 15 _VBA_PROJECT_CUR storages (the one BIFF5 macro workbook is encrypted and refused).
    EXPECT_EQ(storages, 15);
    EXPECT_EQ(projects, 14);
    EXPECT_EQ(storagesWithProject, 14); // pivot_table_named_range.xls: a storage, no project record
}

// A BIFF5 workbook's project record has the BIFF8 layout (no body) and marks it the same way. The
// corpus's one BIFF5 macro workbook is encrypted, so the record goes into a copy of the plain BIFF5
// sample, right after the globals' BOF.
TEST(SheetFeaturesCorpus, Biff5ProjectRecordMeansMacros) {
    TABULO_REQUIRE_CORPUS();
    const std::vector<uint8_t> original = ReadFileBytes(CorpusDir() / "formats/files/biff5.xls");
    TMemoryStream input(original);
    TMemoryStream output;
    {
        TOle2File ole(input);
        ole.SelectStream(u"Book");
        std::vector<uint8_t> book(size_t(ole.StreamSize()));
        ole.Read(book.data(), int64_t(book.size()));
        ASSERT_GE(book.size(), 4u);
        const size_t afterBof = 4 + size_t(book[2] | (book[3] << 8));
        book.insert(book.begin() + std::ptrdiff_t(afterBof), {0xD3, 0x00, 0x00, 0x00});
        ole.PrepareForWrite(output, u"Book");
        ole.WriteBytes(book);
        ole.Finish();
    }
    for (const bool withProject : {false, true}) {
        TMemoryStream file(withProject ? output.Bytes() : original);
        TXlsFile xls;
        xls.Open(file, TWorkbookFileFormat::Automatic);
        EXPECT_EQ(xls.BiffGeneration(), 5);
        EXPECT_EQ(xls.HasMacros(), withProject);
        EXPECT_EQ(RaisedError([&] { xls.SetSheetCodeName(u"Renamed"); }),
                  withProject ? "adapter 48" : "none");
    }
}

namespace {

bool IsTheme(const TExcelColor& c, int32_t theme, double tint = 0) {
    return c.ColorType == ctTheme && c.Theme == theme && std::abs(c.Tint - tint) < 1e-9;
}

} // namespace

// The format a cell shows in a table styled TableStyleMedium2 with row stripes (A1:C4, header in
// row 1), written out by hand from the preset style: the whole table's font colour (dk1) and its
// thin accent1 (tint 0.4) outline and horizontal inside lines; the header row bold in lt1 on solid
// accent1; the first row stripe filled with accent1 tint 0.8, the second one left as it was.
TEST_F(SheetFeatures, VisibleFormatOfStyledTable) {
    for (int32_t col = 1; col <= 3; ++col) Xls.SetCellValue(1, col, -1, U16("H" + std::to_string(col)));
    TTableDefinition t;
    t.Name = u"Styled";
    t.Range = TXlsCellRange::Create(1, 1, 4, 3);
    t.Style.Name = u"TableStyleMedium2";
    t.Style.ShowRowStripes = true;
    Xls.AddTable(t);
    const double outline = 0.39997558519241921, stripe = 0.79998168889431442;

    const TTbuFormat header = Xls.GetCellVisibleFormat(1, 2);
    EXPECT_TRUE(header.Font.Style & fsBold);
    EXPECT_TRUE(IsTheme(header.Font.Color, 0));
    EXPECT_EQ(header.FillPattern.Pattern, 2);
    EXPECT_TRUE(IsTheme(header.FillPattern.FgColor, 4));
    EXPECT_EQ(header.Borders.Top.Style, bsThin);
    EXPECT_TRUE(IsTheme(header.Borders.Top.Color, 4, outline));
    EXPECT_EQ(header.Borders.Bottom.Style, bsThin); // the inside horizontal line
    EXPECT_EQ(header.Borders.Left.Style, bsNone);   // no inside vertical line

    const TTbuFormat first = Xls.GetCellVisibleFormat(2, 1);
    EXPECT_FALSE(first.Font.Style & fsBold);
    EXPECT_TRUE(IsTheme(first.Font.Color, 1));
    EXPECT_EQ(first.FillPattern.Pattern, 2);
    EXPECT_TRUE(IsTheme(first.FillPattern.FgColor, 4, stripe));
    EXPECT_EQ(first.Borders.Left.Style, bsThin);

    const TTbuFormat second = Xls.GetCellVisibleFormat(3, 2);
    EXPECT_EQ(second.FillPattern.Pattern, Xls.GetFormat(0).FillPattern.Pattern);
    const TTbuFormat last = Xls.GetCellVisibleFormat(4, 3);
    EXPECT_TRUE(IsTheme(last.FillPattern.FgColor, 4, stripe));
    EXPECT_EQ(last.Borders.Bottom.Style, bsThin);
    EXPECT_EQ(last.Borders.Right.Style, bsThin);

    // Without tables, or outside the table, the cell's own format.
    EXPECT_EQ(Xls.GetCellVisibleFormat(1, 2, false).FillPattern.Pattern, Xls.GetFormat(0).FillPattern.Pattern);
    EXPECT_EQ(Xls.GetCellVisibleFormat(5, 1).FillPattern.Pattern, Xls.GetFormat(0).FillPattern.Pattern);
}

// Cell-value rules with constant operands apply by priority, the highest priority winning a part
// several set and "stop if true" ending the walk; rules that need a formula evaluated do not apply.
TEST_F(SheetFeatures, VisibleFormatUnderConditionalFormats) {
    TWorkbookGlobals& g = Xls.Workbook().Globals();
    bool existed = false;
    TRecordPtr<TDXFRecord> red = TDXFRecord::Create();
    TTbuFillPattern fill;
    fill.Pattern = 2;
    // A differential format gives a solid fill its colour through the background.
    fill.FgColor = fill.BgColor = TExcelColor::FromArgb(0xFFFF0000);
    red->SetFill(fill, TCondFmtApplyFill::CreateAll(true));
    const int32_t redId = g.DXFs.AddUnique(red, existed);
    TRecordPtr<TDXFRecord> bold = TDXFRecord::Create();
    bold->Font.Style = fsBold;
    bold->FontApply = TTbuApplyFont::Create(true);
    bold->FontApply.Style = fsBold;
    fill.FgColor = fill.BgColor = TExcelColor::FromArgb(0xFF0000FF);
    bold->SetFill(fill, TCondFmtApplyFill::CreateAll(true));
    const int32_t boldId = g.DXFs.AddUnique(bold, existed);

    auto rule = [](int32_t op, std::u16string f1, std::u16string f2, int32_t priority, int32_t dxf) {
        TConditionalFormatRule r;
        r.Kind = cfkCellIs;
        r.Operator = op;
        r.Formula1 = std::move(f1);
        r.Formula2 = std::move(f2);
        r.Priority = priority;
        r.DxfId = dxf;
        return r;
    };
    TConditionalFormatDefinition d;
    d.Ranges = {TXlsCellRange::Create(1, 1, 10, 1)};
    d.Rules = {rule(5, u"=5", u"", 2, redId), rule(1, u"=10", u"=8", 1, boldId)};
    TConditionalFormatRule expression;
    expression.Kind = cfkExpression;
    expression.Formula1 = u"=TRUE";
    expression.Priority = 3;
    expression.DxfId = boldId;
    d.Rules.push_back(expression);
    Xls.AddConditionalFormat(d);
    Xls.SetCellValue(1, 1, -1, 7.0);
    Xls.SetCellValue(2, 1, -1, 9.0);
    Xls.SetCellValue(3, 1, -1, 3.0);
    Xls.SetCellValue(4, 1, -1, u"text");

    const TTbuFormat seven = Xls.GetCellVisibleFormat(1, 1);
    EXPECT_EQ(seven.FillPattern.FgColor.RGB.ARGB, 0xFFFF0000u);
    EXPECT_FALSE(seven.Font.Style & fsBold);
    // Both hold: bold from the first rule, and its blue fill over the red one.
    const TTbuFormat nine = Xls.GetCellVisibleFormat(2, 1);
    EXPECT_TRUE(nine.Font.Style & fsBold);
    EXPECT_EQ(nine.FillPattern.FgColor.RGB.ARGB, 0xFF0000FFu);
    EXPECT_EQ(Xls.GetCellVisibleFormat(3, 1).FillPattern.Pattern, Xls.GetFormat(0).FillPattern.Pattern);
    // A text sorts after every number: greater than 5.
    EXPECT_EQ(Xls.GetCellVisibleFormat(4, 1).FillPattern.FgColor.RGB.ARGB, 0xFFFF0000u);

    // Stop if true on the highest rule leaves the red fill out.
    TConditionalFormatDefinition stop = Xls.GetConditionalFormat(1);
    stop.Rules[1].StopIfTrue = true;
    Xls.SetConditionalFormat(1, stop);
    const TTbuFormat stopped = Xls.GetCellVisibleFormat(2, 1);
    EXPECT_TRUE(stopped.Font.Style & fsBold);
    EXPECT_EQ(stopped.FillPattern.FgColor.RGB.ARGB, 0xFF0000FFu);
    EXPECT_EQ(Xls.GetCellVisibleFormat(1, 1).FillPattern.FgColor.RGB.ARGB, 0xFFFF0000u);
}

namespace {

// "file<TAB>sheet<TAB>ref" lines of the workbook file's autofilter operations, as the oracle
// prints them; chart sheets and other kinds as "-".
std::string AutoFilterLines(const std::filesystem::path& path, const std::string& name) {
    TXlsFile xls;
    try {
        xls.Open(path);
    } catch (const Exception&) {
        return name + "\terror\n";
    }
    std::string out;
    for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
        // openpyxl drops a sheet entry without a part (the last sheet, "Module", of this file).
        if (name == "apachepoi_60825.xlsx" && xls.GetSheetName(s) == u"Module") continue;
        xls.SetActiveSheet(s);
        std::string ref = "-";
        const TXlsCellRange r = xls.GetAutoFilterRange();
        if (xls.HasAutoFilter() && r.HasValue)
            ref = U8(TCellAddress::Create(r.Top, r.Left).CellRef() + u":" + TCellAddress::Create(r.Bottom, r.Right).CellRef());
        out += name + "\t" + std::to_string(s) + "\t" + ref + "\n";
    }
    return out;
}

} // namespace

// HasAutoFilter and GetAutoFilterRange against python3-openpyxl's auto_filter.ref: the corpus
// packages, the openpyxl fixture and its LibreOffice copies (the .xls one against its source).
TEST(SheetFeaturesCorpus, AutoFilterRanges) {
    const std::filesystem::path data = DataDir() / "SheetFeatures";
    std::vector<std::filesystem::path> files{data / "af-openpyxl.xlsx", data / "af-libreoffice.xlsx"};
    if (!CorpusDir().empty())
        for (const auto& e : std::filesystem::directory_iterator(CorpusDir() / "excel/files"))
            if (e.path().extension() == ".xlsx" || e.path().extension() == ".xlsm") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> args;
    std::string ours;
    for (const auto& f : files) {
        args.push_back(f.string());
        ours += AutoFilterLines(f, f.filename().string());
    }
    std::string expected = RunPython("tools/oracles/autofilter_oracle.py", args);
    // A file the oracle refuses is not compared.
    std::string kept, line;
    std::istringstream in(expected);
    std::set<std::string> refused;
    while (std::getline(in, line))
        if (line.ends_with("\terror")) refused.insert(line.substr(0, line.find('\t')));
    std::istringstream mine(ours);
    while (std::getline(mine, line))
        if (!refused.count(line.substr(0, line.find('\t')))) kept += line + "\n";
    std::string oracle;
    std::istringstream again(expected);
    while (std::getline(again, line))
        if (!line.ends_with("\terror")) oracle += line + "\n";
    EXPECT_EQ(kept, oracle);

    const std::string source = AutoFilterLines(data / "af-openpyxl.xlsx", "f");
    EXPECT_EQ(AutoFilterLines(data / "af-libreoffice.xls", "f"), source);
}

// SetAutoFilter and RemoveAutoFilter on a LibreOffice .xls: the drop-downs and the filter mode go
// with the filter; a new filter gets one drop-down per column.
TEST(SheetFeaturesFixtures, SetAndRemoveAutoFilter) {
    TXlsFile xls;
    xls.Open(DataDir() / "SheetFeatures" / "af-libreoffice.xls");
    ASSERT_TRUE(xls.HasAutoFilter());
    EXPECT_TRUE(xls.HasAutoFilterAt(2, 3));
    TSheet& sheet = *xls.Workbook().Sheets().GetSheet(0);
    xls.RemoveAutoFilter();
    EXPECT_FALSE(xls.HasAutoFilter());
    EXPECT_FALSE(sheet.SortAndFilter->FilterMode);
    EXPECT_EQ(Text(xls.GetAutoFilterRange()), "null");
    xls.SetAutoFilter(3, 2, 4);
    EXPECT_EQ(Text(xls.GetAutoFilterRange()), "3,2,3,4");
    EXPECT_EQ(sheet.SortAndFilter->AutoFilter.FilterColumnCount, 3);
}

namespace {

std::vector<std::filesystem::path> CorpusWorkbookFiles() {
    std::vector<std::filesystem::path> files;
    if (CorpusDir().empty()) return files;
    for (const auto& e : std::filesystem::directory_iterator(CorpusDir() / "excel/files")) {
        const std::string ext = e.path().extension().string();
        if (ext == ".xls" || ext == ".xlsx" || ext == ".xlsm") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The oracle's lines without those of files it refused.
std::string WithoutErrors(const std::string& text) {
    std::string out, line;
    std::istringstream in(text);
    while (std::getline(in, line))
        if (!line.ends_with("\terror")) out += line + "\n";
    return out;
}

} // namespace

// PivotTableCount against the SXVIEW records of each sheet (python3-olefile) and the pivot tables
// of each package worksheet (python3-openpyxl).
TEST(SheetFeaturesCorpus, PivotTableCounts) {
    TABULO_REQUIRE_CORPUS();
    std::vector<std::string> args;
    std::string ours;
    int32_t files = 0;
    for (const auto& f : CorpusWorkbookFiles()) {
        TXlsFile xls;
        try {
            xls.Open(f);
        } catch (const Exception&) {
            continue;
        }
        args.push_back(f.string());
        bool any = false;
        for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
            xls.SetActiveSheet(s);
            if (const int32_t n = xls.PivotTableCount(); n > 0) {
                ours += f.filename().string() + "\t" + std::to_string(s) + "\t" + std::to_string(n) + "\n";
                any = true;
            }
        }
        files += any;
    }
    EXPECT_EQ(ours, WithoutErrors(RunPython("tools/oracles/pivot_count_oracle.py", args)));
    EXPECT_EQ(files, 8);
}

// The tables of the corpus packages against python3-openpyxl's table definitions, through every
// way the workbook file finds a table.
TEST(SheetFeaturesCorpus, TablesEqualOpenpyxl) {
    TABULO_REQUIRE_CORPUS();
    std::vector<std::string> args;
    std::string ours;
    int32_t tables = 0;
    for (const auto& f : CorpusWorkbookFiles()) {
        if (f.extension() == ".xls") continue;
        TXlsFile xls;
        try {
            xls.Open(f);
        } catch (const Exception&) {
            continue;
        }
        args.push_back(f.string());
        for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
            xls.SetActiveSheet(s);
            for (int32_t i = 1; i <= xls.SheetTableCount(); ++i) {
                const TTableDefinition t = xls.GetTableByIndex(i);
                ++tables;
                const TXlsCellRange& r = t.Range;
                std::string line = f.filename().string() + "\t" + std::to_string(s) + "\t" + U8(t.Name) + "\t" +
                                   U8(TCellAddress::Create(r.Top, r.Left).CellRef()) + ":" +
                                   U8(TCellAddress::Create(r.Bottom, r.Right).CellRef()) + "\t" +
                                   (t.HasHeaderRow ? "1" : "0") + "\t" + (t.HasTotalsRow ? "1" : "0") + "\t" +
                                   U8(t.Style.Name) + "\t";
                for (size_t c = 0; c < t.Columns.size(); ++c) line += (c ? "|" : "") + U8(t.Columns[c].Name);
                ours += line + "\n";
                // The same table by name, by cell and by the cell's name.
                const std::optional<TTableDefinition> byName = xls.GetTable(t.Name);
                ASSERT_TRUE(byName.has_value()) << line;
                EXPECT_EQ(Text(byName->Range), Text(r));
                EXPECT_EQ(xls.GetTableSheet(t.Name), s);
                const std::optional<TTableDefinition> atCell = xls.GetTableAtCell(s, r.Bottom, r.Right);
                ASSERT_TRUE(atCell.has_value()) << line;
                EXPECT_EQ(atCell->Name, t.Name);
                EXPECT_EQ(xls.GetTableNameAtCell(s, r.Top, r.Left), t.Name);
            }
        }
    }
    EXPECT_EQ(ours, WithoutErrors(RunPython("tools/oracles/tables_oracle.py", args)));
    EXPECT_EQ(tables, 7);
}

// GetDataValidation of every cell of every validation's ranges finds that validation (the first
// 500 cells of a range); validations whose ranges overlap are not in the corpus.
TEST(SheetFeaturesCorpus, EveryValidatedCellFindsItsValidation) {
    TABULO_REQUIRE_CORPUS();
    int32_t validations = 0, cells = 0;
    for (const auto& f : CorpusWorkbookFiles()) {
        TXlsFile xls;
        try {
            xls.Open(f);
        } catch (const Exception&) {
            continue;
        }
        for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
            xls.SetActiveSheet(s);
            for (int32_t i = 1; i <= xls.DataValidationCount(); ++i) {
                ++validations;
                const TDataValidationInfo v = xls.GetDataValidationByIndex(i);
                for (const TXlsCellRange& r : xls.GetDataValidationRanges(i)) {
                    int32_t n = 0;
                    for (int32_t row = r.Top; row <= r.Bottom && n < 500; ++row)
                        for (int32_t col = r.Left; col <= r.Right && n < 500; ++col, ++n, ++cells) {
                            TXlsCellRange at;
                            const TDataValidationInfo found = xls.GetDataValidation(row, col, &at);
                            ASSERT_EQ(found.Type, v.Type) << f.filename() << " " << row << "," << col;
                            EXPECT_EQ(found.PromptText, v.PromptText);
                            EXPECT_EQ(found.ErrorText, v.ErrorText);
                            EXPECT_EQ(Text(at), Text(r));
                        }
                }
            }
        }
    }
    EXPECT_EQ(validations, 64 + 24);
    EXPECT_GT(cells, 0);
}

// A table renamed in a package: the pivot cache that names it as its source takes the new name.
TEST(SheetFeaturesCorpus, RenamedTableRenamesPivotSource) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    xls.Open(CorpusDir() / "excel/files/apachepoi_DataTableCities.xlsx");
    const TXlsxPivotCacheList& caches = xls.Workbook().Globals().PivotCaches;
    ASSERT_EQ(caches.Count(), 1);
    auto source = [&] {
        const TCacheSourceRecord* s = caches.GetItem(0).Source();
        return s && s->WorksheetSource ? U8(s->WorksheetSource->Name) : std::string("none");
    };
    EXPECT_EQ(source(), "BigCity");
    EXPECT_EQ(U8(xls.RenameTable(u"bigcity", u"Metro")), "Metro");
    EXPECT_EQ(source(), "Metro");
    EXPECT_EQ(xls.GetTableSheet(u"Metro"), 2);
    EXPECT_FALSE(xls.HasTable(u"BigCity"));
}

// Charts link to a table through structured references; a renamed table renames them in an
// embedded chart and in a chart sheet (fixture by make_table_links.py).
TEST(SheetFeaturesFixtures, RenamedTableRenamesChartLinks) {
    TXlsFile xls;
    xls.Open(DataDir() / "SheetFeatures" / "table-links.xlsx");
    auto charts = [&] {
        std::ostringstream out;
        DumpModel(xls, u"", TModelDumpOptions{}, out);
        std::string text = out.str();
        std::string charts;
        for (size_t at = text.find("\"charts\""); at != std::string::npos; at = text.find("\"charts\"", at + 1))
            charts += text.substr(at, text.find("\"conditionalFormats\"", at) - at);
        return charts;
    };
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const std::string before = charts();
    EXPECT_EQ(count(before, "Sales[Amount]"), 2u);
    EXPECT_EQ(count(before, "Sales[Name]"), 1u);
    EXPECT_EQ(U8(xls.RenameTable(u"Sales", u"Revenue")), "Revenue");
    const std::string after = charts();
    EXPECT_EQ(count(after, "Sales["), 0u);
    EXPECT_EQ(count(after, "Revenue[Amount]"), 2u);
    EXPECT_EQ(count(after, "Revenue[Name]"), 1u);
}

// A strict package whose first comment takes over a drawing shape with a text link naming a
// table, and a rectangle with the same link: the dropped shape's queued reference pointed into
// freed tokens once the workbook was read (ASan: heap-use-after-free); now both load, the
// comments as without the links.
TEST(SheetFeaturesFixtures, DroppedTextLinkLeavesNoReferenceBehind) {
    TXlsFile xls;
    xls.Open(DataDir() / "SheetFeatures" / "strict-comment-text-link.xlsx");
    EXPECT_EQ(U8(xls.GetComment(1, 1).Value), "First");
    EXPECT_EQ(U8(xls.GetComment(5, 3).Value), "Hidden one");
}

// Form controls whose input ranges name table columns, and a text box showing a table's header
// cell: the columns survive the load (the controls' input ranges read back as "Sales[]" while
// their references were never resolved, and resolving the text box's link read freed memory: its
// queued reference pointed into a copy the model does not keep), and RenameTable renames the
// table in all three (text box links were left naming the old table).
TEST(SheetFeaturesFixtures, RenamedTableRenamesControlLinks) {
    TXlsFile xls;
    xls.Open(DataDir() / "SheetFeatures" / "table-control-links.xlsx");
    ASSERT_EQ(xls.ObjectCount(), 3);
    std::map<std::string, int32_t> at;
    for (int32_t i = 1; i <= 3; ++i)
        at[U8(xls.GetObjectName(i))] = i;
    ASSERT_EQ(at.count("List Box 1") + at.count("Drop Down 2") + at.count("TextBox 1"), 3u);
    const std::pair<const char*, const char*> controls[] = {{"List Box 1", "Name"},
                                                            {"Drop Down 2", "Amount"}};
    for (const auto& [name, column] : controls)
        EXPECT_EQ(U8(xls.GetObjectInputRange(at[name])), std::string("Sales[") + column + "]");
    EXPECT_EQ(U8(xls.GetObjectLinkedCell(at["List Box 1"]).CellRef()), "$D$1");
    // The text box's link as the model keeps it: table, column and item of its one reference.
    auto textLink = [&] {
        std::string found = "no link";
        TSheet& sheet = *xls.Workbook().Sheets().GetSheet(0);
        for (const TDrawingClient& client : DrawingClients(sheet.Drawing.IfCreated()))
            for (int32_t i = 0; client.Record->Parent && i < client.Record->Parent->Children.Count(); ++i)
                if (auto* box =
                        dynamic_cast<TEscherClientTextBoxRecord*>(client.Record->Parent->Children.Get(i)))
                    if (auto* txo = dynamic_cast<TTXO*>(box->ClientData.get()); txo && txo->Formula)
                        for (int32_t t = 0; t < txo->Formula->Tokens->Count(); ++t)
                            if (auto* ref = dynamic_cast<TStructRefToken*>(txo->Formula->Tokens->GetItem(t)))
                                found = U8(ref->TableName) + "[" + U8(ref->Args.FirstColumnName) +
                                        ((ref->Args.Specifiers & StructRefHeaders) ? ",headers" : "") + "]";
        return found;
    };
    EXPECT_EQ(textLink(), "Sales[Amount,headers]");
    EXPECT_EQ(U8(xls.RenameTable(u"Sales", u"Revenue")), "Revenue");
    for (const auto& [name, column] : controls)
        EXPECT_EQ(U8(xls.GetObjectInputRange(at[name])), std::string("Revenue[") + column + "]");
    EXPECT_EQ(textLink(), "Revenue[Amount,headers]");
}
