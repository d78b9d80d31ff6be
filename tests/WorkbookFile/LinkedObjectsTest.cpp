// Objects linked to cells: a text box saves the text its cell displays, and option buttons in a
// group share one linked cell and take their checked button from it.
#include <gtest/gtest.h>

#include "Source/Core/Formulas/RefTokens.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

using namespace tabulo;

namespace {

std::unique_ptr<TParsedTokenList> Parsed(TXlsFile& xls, std::u16string_view formula) {
    TFormulaConvertTextToInternal parser(xls, 1, u"=" + std::u16string(formula));
    parser.Parse();
    return parser.GetParsedTokens();
}

struct TSavedTxo {
    int32_t Cch = 0, RunBytes = 0;
    std::u16string Text;
    std::vector<int32_t> RunStarts;
};

// The TXO record and its CONTINUE records as a save writes them for the given sheet (0-based).
TSavedTxo SaveTxo(const TTXO& txo, TXlsFile& xls, int32_t sheet) {
    TSaveData save;
    save.File = &xls;
    save.Globals = &xls.Workbook().Globals();
    save.SheetIndex = sheet;
    TMemoryDataStream out;
    txo.SaveToStream(out, save);
    const std::vector<uint8_t>& b = out.Data();
    const auto word = [&](size_t at) { return static_cast<int32_t>(b[at] | (b[at + 1] << 8)); };
    TSavedTxo r;
    r.Cch = word(4 + 10);
    r.RunBytes = word(4 + 12);
    size_t at = 4 + static_cast<size_t>(word(2));
    if (r.Cch == 0) return r;
    const size_t chars = static_cast<size_t>(word(at + 2));
    const bool wide = b[at + 4] == 1;
    for (size_t i = 0; i + 1 < chars; i += wide ? 2 : 1)
        r.Text.push_back(wide ? static_cast<char16_t>(word(at + 5 + i)) : static_cast<char16_t>(b[at + 5 + i]));
    at += 4 + chars;
    for (size_t i = 0; i < static_cast<size_t>(r.RunBytes); i += 8) r.RunStarts.push_back(word(at + 4 + i));
    return r;
}

} // namespace

TEST(LinkedObjects, ATextBoxLinkedToACellSavesWhatTheCellDisplays) {
    TXlsFile xls;
    xls.NewFile(2);
    TTbuFormat percent = xls.GetFormat(0);
    percent.Format = u"0.00%";
    xls.SetCellValueOnSheet(1, 2, 2, xls.AddFormat(percent), TCellValue(0.125));
    TTbuFormat date = xls.GetFormat(0);
    date.Format = u"yyyy-mm-dd";
    xls.SetCellValueOnSheet(2, 2, 2, xls.AddFormat(date), TCellValue(45000.0));
    xls.SetCellValueOnSheet(1, 3, 1, 0, TCellValue(u"plain"));

    TTbuFont bold = xls.GetFont(0);
    bold.Style = 1;
    TTXO txo;
    txo.Text = TRichString(u"stored text", TRTFRunArray({TRTFRun::Create(2, bold), TRTFRun::Create(9, bold)}));

    struct TCase {
        std::u16string Formula;
        int32_t Sheet;
        std::u16string Saved;
        std::vector<int32_t> Runs;
    };
    const std::vector<TCase> cases = {
        // The number format counts; runs past the shown text go.
        {u"Sheet1!$B$2", 0, u"12.50%", {0, 2, 6}},
        // A reference without a sheet names the sheet being written.
        {u"$B$2", 1, u"2023-03-15", {0, 2, 9, 10}},
        {u"Sheet1!A3", 1, u"plain", {0, 2, 5}},
        // Not one reference: the stored text.
        {u"", 0, u"stored text", {0, 2, 9, 11}},
        {u"Sheet1!B2+1", 0, u"stored text", {0, 2, 9, 11}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Formula.begin(), c.Formula.end()));
        txo.Formula = c.Formula.empty() ? nullptr : TObjFormula::CreateFromTokens(Parsed(xls, c.Formula));
        const TSavedTxo saved = SaveTxo(txo, xls, c.Sheet);
        EXPECT_EQ(saved.Text, c.Saved);
        EXPECT_EQ(saved.Cch, static_cast<int32_t>(c.Saved.size()));
        EXPECT_EQ(saved.RunStarts, c.Runs);
    }
    // Without a workbook that gives cell texts the stored text is saved.
    txo.Formula = TObjFormula::CreateFromTokens(Parsed(xls, u"Sheet1!$B$2"));
    TMemoryDataStream out;
    txo.SaveToStream(out, TSaveData{});
    EXPECT_EQ(out.Data()[4 + 10], 11);
}

TEST(LinkedObjects, OptionButtonsShareTheirGroupsCell) {
    const auto at = [](int32_t row, int32_t col, int32_t rows = 1, int32_t cols = 2) {
        return TClientAnchor::CreateFull(false, 2, row, 0, col, 0, row + rows, 0, col + cols, 0, false);
    };
    TXlsFile xls;
    xls.NewFile(1);
    xls.AddGroupBox(at(1, 1, 10, 5), TRichString(u"Group"), u"G");
    xls.AddRadioButton(at(2, 2), TRichString(u"One"), u"R1");
    xls.AddRadioButton(at(4, 2), TRichString(u"Two"), u"R2");
    xls.AddRadioButton(at(6, 2), TRichString(u"Three"), u"R3");
    xls.AddRadioButton(at(20, 2), TRichString(u"Alone"), u"R4");

    TDrawing& drawing = *xls.Workbook().Sheets().GetSheet(0)->Drawing;
    TRadioButtonCache& cache = *drawing.Context.OptionButtons;
    const auto container = [&](int32_t object) {
        return dynamic_cast<TEscherContainerRecord*>(drawing.Context.Anchors->Items(object - 1)->FindRoot());
    };
    // The three buttons inside the box make its group, in order; the fourth is on its own.
    const std::vector<TEscherClientDataRecord*>* group = cache.FindGroup(container(3));
    ASSERT_TRUE(group);
    ASSERT_EQ(group->size(), 3u);
    EXPECT_EQ(group->front(), ShapeClientData(container(2)));
    EXPECT_EQ(group->back(), ShapeClientData(container(4)));
    EXPECT_EQ(cache.FindGroup(container(1)), nullptr);
    ASSERT_TRUE(cache.FindGroup(container(5)));
    EXPECT_EQ(cache.FindGroup(container(5))->size(), 1u);

    // A cell given to any button is the group's: every button answers with it.
    xls.SetObjectLinkedCell(3, {}, TCellAddress::Create(1, 8));
    for (int32_t object : {2, 3, 4}) EXPECT_EQ(xls.GetObjectLinkedCell(object), TCellAddress::Create(1, 8)) << object;
    EXPECT_EQ(xls.GetObjectLinkedCell(5).Row, 0);

    // The cell's number checks that button and clears the others.
    xls.SetCellValue(1, 8, 0, TCellValue(3.0));
    xls.UpdateRadioButtonsFromLinkedCells();
    xls.SetObjectLinkedCell(2, {}, TCellAddress::Clear());
    EXPECT_EQ(xls.GetObjectLinkedCell(4).Row, 0);
    // Unlinked, the buttons answer with what they store.
    EXPECT_FALSE(xls.IsRadioButtonChecked(2));
    EXPECT_FALSE(xls.IsRadioButtonChecked(3));
    EXPECT_TRUE(xls.IsRadioButtonChecked(4));

    // A group without a number in its cell stays as it is.
    xls.SetObjectLinkedCell(2, {}, TCellAddress::Create(2, 8));
    xls.SetCellValue(2, 8, 0, TCellValue(u"text"));
    xls.UpdateRadioButtonsFromLinkedCells();
    xls.SetObjectLinkedCell(2, {}, TCellAddress::Clear());
    EXPECT_TRUE(xls.IsRadioButtonChecked(4));
}
