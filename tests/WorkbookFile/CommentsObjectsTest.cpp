// Comments, pictures, drawing objects and the theme through the workbook file: editing on new
// workbooks, addressing on corpus files.
#include <gtest/gtest.h>

#include <functional>

#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

template <class E>
int32_t ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.ErrorCode();
    }
    return 0;
}
int32_t CoreError(const std::function<void()>& f) { return ErrorOf<ETabuloCoreException>(f); }
int32_t AdapterError(const std::function<void()>& f) { return ErrorOf<ETabuloXlsAdapterException>(f); }

class CommentsTest : public ::testing::Test {
protected:
    void SetUp() override { Xls.NewFile(1); }
    TXlsFile Xls;
};

TEST_F(CommentsTest, ReadingCellsWithoutComments) {
    EXPECT_EQ(Xls.CommentRowCount(), 0);
    EXPECT_EQ(Xls.CommentCountInRow(5), 0);
    EXPECT_TRUE(Xls.GetComment(5, 5).Value.empty());
    EXPECT_EQ(Xls.GetCommentProperties(5, 5), nullptr);
    // Rows and columns are checked before anything is looked up.
    EXPECT_EQ(CoreError([&] { Xls.GetComment(0, 1); }), 3);
    EXPECT_EQ(CoreError([&] { Xls.GetComment(1, 16385); }), 4);
    // Positions: a row without comments is an empty list, a position outside it out of range.
    EXPECT_EQ(CoreError([&] { Xls.GetCommentByIndex(5, 1); }), 6);
    Xls.SetComment(5, 2, u"x");
    EXPECT_EQ(CoreError([&] { Xls.GetCommentByIndex(5, 0); }), 5);
    EXPECT_EQ(CoreError([&] { Xls.GetCommentColumn(5, 2); }), 5);
    TXlsFile none;
    EXPECT_EQ(CoreError([&] { none.CommentRowCount(); }), 2);
}

TEST_F(CommentsTest, EmptyTextsDeleteOnlyWhenAskedTo) {
    // Nothing to delete: nothing happens.
    Xls.SetComment(3, 3, true, nullptr, u"", TRichString());
    EXPECT_EQ(Xls.CommentRowCount(), 0);
    EXPECT_EQ(Xls.ObjectCount(), 0);
    // Without delete-if-empty an empty text is a comment of its own, with its box.
    Xls.SetComment(3, 3, false, nullptr, u"", TRichString());
    EXPECT_EQ(Xls.CommentCountInRow(3), 1);
    EXPECT_EQ(Xls.ObjectCount(), 1);
    // Deleting the note takes its shape away.
    Xls.SetComment(3, 3, true, nullptr, u"", TRichString());
    EXPECT_EQ(Xls.CommentCountInRow(3), 0);
    EXPECT_EQ(Xls.ObjectCount(), 0);
}

TEST_F(CommentsTest, AddedCommentsGetTheStandardBoxAndKeepTheirOrder) {
    Xls.SetComment(4, 6, true, nullptr, u"Ann", TRichString(u"second"));
    Xls.SetComment(4, 2, true, nullptr, u"Bob", TRichString(u"first"));
    ASSERT_EQ(Xls.CommentRowCount(), 4);
    ASSERT_EQ(Xls.CommentCountInRow(4), 2);
    EXPECT_EQ(Xls.GetCommentColumn(4, 1), 2);
    EXPECT_EQ(Xls.GetCommentColumn(4, 2), 6);
    EXPECT_EQ(Xls.GetCommentByIndex(4, 1).Value, u"first");
    EXPECT_EQ(Xls.GetComment(4, 6).Value, u"second");
    EXPECT_EQ(Xls.GetCommentAuthor(4, 2), u"Bob");
    EXPECT_EQ(Xls.ObjectCount(), 2);
    // One row above the cell, one column right of it, hidden.
    const ICommentProperties box = Xls.GetCommentProperties(4, 2);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Anchor.Row1, 3);
    EXPECT_EQ(box->Anchor.Col1, 3);
    EXPECT_TRUE(box->Hidden);
    EXPECT_EQ(Xls.GetCommentPropertiesByIndex(4, 1)->Anchor.Row1, 3);
    // The same box as the workbook makes for that cell.
    const ICommentProperties standard = CreateStandardCommentProperties(4, 2, Xls);
    EXPECT_TRUE(box->Anchor.Equals(standard->Anchor));
    // Text alone replaces the text; the box and the author stay.
    Xls.SetComment(4, 2, true, nullptr, u"", TRichString(u"changed"));
    EXPECT_EQ(Xls.GetComment(4, 2).Value, u"changed");
    EXPECT_EQ(Xls.GetCommentAuthor(4, 2), u"Bob");
    EXPECT_TRUE(Xls.GetCommentProperties(4, 2)->Anchor.Equals(standard->Anchor));
}

TEST_F(CommentsTest, NewBoxesKeepTextAndAuthor) {
    Xls.SetComment(2, 2, true, nullptr, u"Ann", TRichString(u"note"));
    ICommentProperties box = Xls.GetCommentProperties(2, 2);
    box->Anchor = TClientAnchor::CreateFull(false, 2, 6, 0, 5, 0, 9, 0, 8, 0, false);
    Xls.SetCommentProperties(2, 2, *box);
    EXPECT_EQ(Xls.GetComment(2, 2).Value, u"note");
    // The note was added again with its new box: its author stays.
    EXPECT_EQ(Xls.GetCommentAuthor(2, 2), u"Ann");
    const ICommentProperties read = Xls.GetCommentProperties(2, 2);
    EXPECT_EQ(read->Anchor.Row1, 6);
    EXPECT_EQ(read->Anchor.Col1, 5);
    EXPECT_EQ(read->Anchor.Row2, 9);
    EXPECT_EQ(read->Anchor.Col2, 8);
    EXPECT_EQ(Xls.ObjectCount(), 1);

    box->Anchor = TClientAnchor::CreateFull(false, 2, 10, 0, 5, 0, 12, 0, 8, 0, false);
    Xls.SetCommentPropertiesByIndex(2, 1, *box);
    EXPECT_EQ(Xls.GetComment(2, 2).Value, u"note");
    EXPECT_EQ(Xls.GetCommentAuthor(2, 2), u"Ann");
    EXPECT_EQ(Xls.GetCommentProperties(2, 2)->Anchor.Row1, 10);
    // A given author replaces the kept one.
    Xls.SetComment(2, 2, true, box.get(), u"Cid", TRichString(u"note"));
    EXPECT_EQ(Xls.GetCommentAuthor(2, 2), u"Cid");
    // A cell without comment stays without when only its box is given.
    Xls.SetCommentProperties(7, 7, *box);
    EXPECT_EQ(Xls.CommentCountInRow(7), 0);
    // By index: an empty text with delete-if-empty deletes.
    Xls.SetCommentByIndex(2, 1, true, nullptr, TRichString());
    EXPECT_EQ(Xls.CommentCountInRow(2), 0);
    EXPECT_EQ(Xls.ObjectCount(), 0);
}

TEST_F(CommentsTest, PlainTextCommentsAreTahomaNinePoints) {
    Xls.SetComment(1, 1, u"hello");
    const TRichString text = Xls.GetComment(1, 1);
    EXPECT_EQ(text.Value, u"hello");
    ASSERT_GE(text.RTFRuns.size(), 1u);
    EXPECT_EQ(text.RTFRuns[0].FirstChar, 0);
    EXPECT_EQ(text.RTFRuns[0].Font.Name, u"Tahoma");
    EXPECT_EQ(text.RTFRuns[0].Font.Size20, 180);
    Xls.SetComment(1, 1, u"");
    EXPECT_EQ(Xls.CommentCountInRow(1), 0);
}

// Whether a comment shows is its note's flag, as xlrd and POI read it: in this file one note is
// shown while its box's own flag says hidden.
TEST(CommentsCorpusTest, ShownIsTheNotesFlag) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    xls.Open(CorpusDir() / "excel" / "files" / "comments_stress_test.xls");
    xls.SetActiveSheet(1);
    ASSERT_NE(xls.GetCommentProperties(3, 2), nullptr);
    EXPECT_FALSE(xls.GetCommentProperties(3, 2)->Hidden);
    EXPECT_TRUE(xls.GetCommentProperties(1, 1)->Hidden);
    EXPECT_TRUE(xls.GetCommentPropertiesByIndex(1, 2)->Hidden);
}

// Notes of BIFF2-5 files carry no box: each becomes a comment in Tahoma 9 points whose box is
// the standard one sized to its text.
TEST(OldNotesTest, BoxesAreSizedToTheirTexts) {
    int32_t comments = 0, grown = 0;
    for (const char* name : {"notes-biff2.xls", "notes-biff3.xls", "notes-biff4.xls", "gnumeric_biff7.xls"}) {
        TXlsFile xls;
        xls.Open(DataDir() / "OldBiff" / name);
        for (int32_t sheet = 1; sheet <= xls.SheetCount(); ++sheet) {
            xls.SetActiveSheet(sheet);
            for (int32_t row = 1; row <= xls.CommentRowCount(); ++row)
                for (int32_t k = 1; k <= xls.CommentCountInRow(row); ++k) {
                    const int32_t col = xls.GetCommentColumn(row, k);
                    const TRichString text = xls.GetCommentByIndex(row, k);
                    ASSERT_EQ(text.RTFRuns.size(), 1u) << name;
                    EXPECT_EQ(text.RTFRuns[0].Font.Name, u"Tahoma");
                    EXPECT_EQ(text.RTFRuns[0].Font.Size20, 180);
                    const TClientAnchor standard = CreateStandardCommentProperties(row, col, xls)->Anchor;
                    const TClientAnchor sized = xls.MeasureTextBox(text, false, 1.6, 1.2, 0, standard);
                    const TClientAnchor box = xls.GetCommentProperties(row, col)->Anchor;
                    EXPECT_TRUE(box.Equals(sized)) << name << " " << row << "," << col;
                    EXPECT_EQ(box.Row1, standard.Row1);
                    EXPECT_EQ(box.Col1, standard.Col1);
                    ++comments;
                    grown += !box.Equals(standard);
                }
        }
    }
    EXPECT_GT(comments, 0);
    EXPECT_GT(grown, 0);
}

// ---- objects ----

class ObjectsTest : public ::testing::Test {
protected:
    void SetUp() override { Xls.NewFile(1); }
    TXlsFile Xls;
    // A 2 x 2 PNG.
    std::vector<uint8_t> Png() const {
        static const uint8_t bytes[] = {
            0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
            0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00,
            0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x9F, 0x01, 0x0C,
            0x18, 0xFE, 0x33, 0x30, 0x00, 0x00, 0x2A, 0xF6, 0x05, 0xFB, 0x8E, 0x0E, 0x5C, 0x62, 0x00, 0x00, 0x00,
            0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
        return std::vector<uint8_t>(std::begin(bytes), std::end(bytes));
    }
    int32_t AddPicture(std::u16string name, int32_t row) {
        TImageProperties props(TClientAnchor::CreateFull(false, 2, row, 0, 2, 0, row + 3, 0, 4, 0, false), u"",
                               std::move(name));
        return Xls.AddImage(Png(), TXlsImgType::Png, props);
    }
};

TEST_F(ObjectsTest, ChecksOnASheetWithoutObjects) {
    EXPECT_EQ(Xls.ObjectCount(), 0);
    EXPECT_EQ(Xls.ImageCount(), 0);
    EXPECT_EQ(CoreError([&] { Xls.GetObjectName(1); }), 6);
    EXPECT_EQ(CoreError([&] { Xls.GetImageName(1); }), 6);
    EXPECT_EQ(Xls.FindObjectPath(u"x"), u"");
    EXPECT_EQ(Xls.FindObjectByShapeId(1025), -1);
    // A path that names the object skips the index check and reaches the drawing, which has
    // nothing to look in.
    EXPECT_EQ(AdapterError([&] { Xls.SetObjectName(0, u"@x", u"y"); }), 20);
}

TEST_F(ObjectsTest, PicturesAddedReadBackByIndexNameAndShapeId) {
    EXPECT_EQ(AddPicture(u"First", 2), 1);
    EXPECT_EQ(AddPicture(u"Second", 10), 2);
    ASSERT_EQ(Xls.ImageCount(), 2);
    ASSERT_EQ(Xls.ObjectCount(), 2);
    TXlsImgType kind = TXlsImgType::Unknown;
    EXPECT_EQ(Xls.GetImageData(2, kind), Png());
    EXPECT_EQ(kind, TXlsImgType::Png);
    EXPECT_EQ(Xls.GetImageName(1), u"First");
    EXPECT_EQ(Xls.GetObjectName(2), u"Second");
    // The anchor comes back 1-based, as it was given.
    const IImageProperties p = Xls.GetImageProperties(2);
    EXPECT_EQ(p->Anchor.Row1, 10);
    EXPECT_EQ(p->Anchor.Col1, 2);
    EXPECT_EQ(p->Anchor.Row2, 13);
    EXPECT_EQ(Xls.GetObjectAnchor(2).Row1, 10);
    EXPECT_EQ(Xls.ObjectIndexOfImage(2), 2);
    EXPECT_EQ(Xls.ImageIndexOfObject(1), 1);
    EXPECT_EQ(Xls.FindObjectPath(u"second"), u"@second");
    const int64_t id = Xls.GetObjectShapeId(2);
    EXPECT_GT(id, 0);
    EXPECT_EQ(Xls.FindObjectByShapeId(id), 2);
    ASSERT_NE(Xls.GetObjectPropertiesByShapeId(id), nullptr);
    EXPECT_EQ(Xls.GetObjectPropertiesByShapeId(id)->Anchor.Row1, 10);
    EXPECT_EQ(Xls.GetObjectProperties(2)->Anchor.Row1, 10);

    // Paths with "@", "|" and "\" name the object whatever the index says.
    Xls.SetObjectName(0, u"@second", u"Renamed");
    EXPECT_EQ(Xls.GetObjectName(2), u"Renamed");
    Xls.SetObjectName(-5, u"|" + U16(std::to_string(id)), u"ById");
    EXPECT_EQ(Xls.GetObjectName(2), u"ById");
    Xls.SetObjectName(99, u"\\1", u"ByPath");
    EXPECT_EQ(Xls.GetObjectName(1), u"ByPath");
    EXPECT_EQ(AdapterError([&] { Xls.SetObjectName(0, u"@nothing", u"z"); }), 58);
    // A path without those characters leaves the index checked.
    EXPECT_EQ(CoreError([&] { Xls.SetObjectName(3, u"0", u"z"); }), 5);

    // The anchor set is read back.
    Xls.SetObjectAnchor(1, {}, TClientAnchor::CreateFull(false, 2, 20, 0, 3, 0, 22, 0, 5, 0, false));
    EXPECT_EQ(Xls.GetObjectAnchor(1).Row1, 20);
    EXPECT_EQ(Xls.GetObjectAnchor(1).Col2, 5);
}

TEST_F(ObjectsTest, ReorderingMovesObjectsThroughTheNumbering) {
    for (const char16_t* name : {u"A", u"B", u"C", u"D"}) AddPicture(name, 2);
    const auto names = [&] {
        std::u16string s;
        for (int32_t i = 1; i <= Xls.ObjectCount(); ++i) s += Xls.GetObjectName(i);
        return s;
    };
    Xls.BringObjectToFront(2);
    EXPECT_EQ(names(), u"ACDB");
    Xls.SendObjectToBack(3);
    EXPECT_EQ(names(), u"DACB");
    Xls.BringObjectForward(1);
    EXPECT_EQ(names(), u"ADCB");
    Xls.SendObjectBackward(4);
    EXPECT_EQ(names(), u"ADBC");
    // Nothing past the ends.
    Xls.BringObjectForward(4);
    Xls.SendObjectBackward(1);
    EXPECT_EQ(names(), u"ADBC");
    EXPECT_EQ(CoreError([&] { Xls.BringObjectToFront(5); }), 5);
    Xls.DeleteObject(2);
    EXPECT_EQ(names(), u"ABC");
    Xls.DeleteImage(1);
    EXPECT_EQ(names(), u"BC");
    EXPECT_EQ(Xls.ImageCount(), 2);
}

TEST_F(ObjectsTest, ShapeOptionsStoredAsGiven) {
    AddPicture(u"P", 2);
    // 1.5 as a fixed-point number: integral part 1 in the high word, half of 65536 in the low.
    Xls.SetObjectPropertyFixed(1, {}, ShapeOption::Rotation, 1.5);
    EXPECT_EQ(Xls.GetObjectPropertyInt(1, {}, ShapeOption::Rotation), 0x00018000u);
    Xls.SetObjectPropertyFixed(1, {}, ShapeOption::Rotation, -1.25);
    EXPECT_EQ(Xls.GetObjectPropertyInt(1, {}, ShapeOption::Rotation), 0xFFFEC000u);
    Xls.SetObjectPropertyInt(1, {}, 0x1CB, 12700);
    EXPECT_EQ(Xls.GetObjectPropertyInt(1, {}, 0x1CB), 12700u);
    // A Boolean bit with its use bit; clearing keeps the use bit.
    Xls.SetObjectPropertyBool(1, {}, ShapeOption::fPrint, true, 1);
    EXPECT_EQ(Xls.GetObjectPropertyInt(1, {}, ShapeOption::fPrint) & 0x00020002u, 0x00020002u);
    Xls.SetObjectPropertyBool(1, {}, ShapeOption::fPrint, false, 1);
    EXPECT_EQ(Xls.GetObjectPropertyInt(1, {}, ShapeOption::fPrint) & 0x00020002u, 0x00020000u);
    // The blank placeholder replaces a cleared picture.
    Xls.ClearImage(1);
    TXlsImgType kind = TXlsImgType::Unknown;
    EXPECT_FALSE(Xls.GetImageData(1, kind).empty());
    EXPECT_EQ(kind, TXlsImgType::Bmp);
}

// ---- form controls ----

// LibreOffice's controls: a check box linked to C1, a spinner to C3, a scroll bar to C4.
TEST(ControlsTest, LinkedCellsDecideTheStates) {
    TXlsFile xls;
    xls.Open(DataDir() / "Drawings" / "form-controls.xls");
    ASSERT_EQ(xls.GetObjectName(1), u"Check");
    const TCellAddress link = xls.GetObjectLinkedCell(1);
    EXPECT_EQ(link.Row, 1);
    EXPECT_EQ(link.Col, 3);
    EXPECT_EQ(xls.GetObjectLinkedCell(9).Row, 0); // the button has no link
    struct TCase {
        TCellValue Value;
        int32_t State;
    };
    for (const TCase& c : {TCase{TCellValue(fe_NA), 2}, TCase{TCellValue(true), 1}, TCase{TCellValue(false), 0},
                           TCase{TCellValue(), 0}, TCase{TCellValue(3.0), 1}}) {
        xls.SetCellValue(1, 3, 0, c.Value);
        EXPECT_EQ(xls.GetCheckboxState(1), c.State);
    }
    for (int32_t state : {0, 1, 2, 5}) {
        xls.SetCheckboxState(1, {}, state);
        int32_t xf = 0;
        const TCellValue v = xls.GetCellValueAndFormat(1, 3, xf);
        if (state == 5) EXPECT_TRUE(v.IsEmpty());
        else EXPECT_EQ(xls.GetCheckboxState(1), state);
    }
    // Spinner values: a number in range truncated, anything else 0; setting writes the cell.
    ASSERT_EQ(xls.GetObjectName(7), u"Spin");
    for (const auto& [value, expected] : std::vector<std::pair<TCellValue, int32_t>>{
             {TCellValue(7.9), 7}, {TCellValue(-1.0), 0}, {TCellValue(fe_NA), 0}, {TCellValue(), 0}}) {
        xls.SetCellValue(3, 3, 0, value);
        EXPECT_EQ(xls.GetSpinValue(7), expected);
    }
    xls.SetSpinValue(7, {}, 5);
    int32_t xf = 0;
    EXPECT_EQ(xls.GetCellValueAndFormat(3, 3, xf).AsNumber(), 5);
    // Unlinked option buttons answer with their own state.
    EXPECT_TRUE(xls.IsRadioButtonChecked(3));
    EXPECT_FALSE(xls.IsRadioButtonChecked(4));
}

// Option buttons share the group's linked cell, which holds the checked button's position; lists
// read their selection from theirs.
TEST(ControlsTest, RadioButtonsAndListsThroughLinkedCells) {
    TXlsFile xls;
    xls.Open(DataDir() / "XlsxControls" / "controls.xlsx");
    ASSERT_EQ(xls.GetObjectName(3), u"Option Button 3");
    const TCellAddress link = xls.GetObjectLinkedCell(3);
    xls.SetCellValue(link.Row, link.Col, 0, TCellValue(1.0));
    EXPECT_TRUE(xls.IsRadioButtonChecked(3));
    xls.SetCellValue(link.Row, link.Col, 0, TCellValue(2.5));
    EXPECT_FALSE(xls.IsRadioButtonChecked(3));
    xls.SetCellValue(link.Row, link.Col, 0, TCellValue(fe_NA));
    EXPECT_FALSE(xls.IsRadioButtonChecked(3));
    xls.SetRadioButtonChecked(3, {}, true);
    int32_t xf = 0;
    EXPECT_EQ(xls.GetCellValueAndFormat(link.Row, link.Col, xf).AsNumber(), 1);
    EXPECT_TRUE(xls.IsRadioButtonChecked(3));

    ASSERT_EQ(xls.GetObjectName(6), u"Drop Down 6");
    xls.SetCellValue(2, 4, 0, TCellValue(3.0));
    EXPECT_EQ(xls.GetComboBoxSelection(6), 3);
    xls.SetCellValue(2, 4, 0, TCellValue());
    EXPECT_EQ(xls.GetComboBoxSelection(6), 0);
    xls.SetComboBoxSelection(6, {}, 4);
    EXPECT_EQ(xls.GetCellValueAndFormat(2, 4, xf).AsNumber(), 4);
    EXPECT_EQ(xls.GetComboBoxSelection(6), 4);
}

// ---- theme ----

TEST(ThemeTest, ColoursFontsAndTheModifiedMark) {
    TXlsFile xls;
    xls.NewFile(1);
    // The second numbers of the first four slots are the slots themselves, except in the raw form.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(xls.GetThemeColor(256 + i) == xls.GetThemeColorRaw(i));
    EXPECT_ANY_THROW(xls.GetThemeColorRaw(256));
    EXPECT_EQ(xls.GetThemeFonts(1), xls.GetThemeFont(2));
    EXPECT_EQ(xls.GetThemeFonts(2), xls.GetThemeFont(1));
    EXPECT_EQ(xls.GetThemeFonts(3), nullptr);

    const TDrawingColor red = TDrawingColor::FromRgb(255, 0, 0);
    ASSERT_NE(xls.GetTheme()->GetThemeVersion(), 0);
    xls.SetThemeColor(260 - 4 + 1, red); // 257: slot 1
    EXPECT_TRUE(xls.GetThemeColorRaw(1) == red);
    // A changed theme is written from the model: its version mark goes.
    EXPECT_EQ(xls.GetTheme()->GetThemeVersion(), 0);

    ITheme copy = xls.GetThemeCopy();
    ASSERT_NE(copy.get(), xls.GetTheme().get());
    EXPECT_TRUE(copy->GetElements().GetColorScheme().GetColor(1) == red);
    TThemeFont font = *xls.GetThemeFonts(1)->Clone();
    font.Latin.Typeface = u"Carlito";
    xls.SetThemeFonts(1, font);
    EXPECT_EQ(xls.GetThemeFonts(1)->Latin.Typeface, u"Carlito");
    EXPECT_NE(xls.GetThemeFonts(2)->Latin.Typeface, u"Carlito");
    xls.SetTheme(copy);
    EXPECT_EQ(xls.GetTheme().get(), copy.get());
    EXPECT_ANY_THROW(xls.SetTheme(nullptr));
}

TEST(ThemeTest, NearestThemeColorSkipsTheFirstFourSlots) {
    TXlsFile xls;
    xls.NewFile(1);
    double tint = 9;
    // Every scheme colour, black, white and greys: never 0 to 3.
    std::vector<TUIColor> colours = {TUIColor::FromRgb(0, 0, 0), TUIColor::FromRgb(255, 255, 255),
                                     TUIColor::FromRgb(128, 128, 128), TUIColor::FromRgb(200, 30, 40)};
    for (int32_t i = 0; i < 12; ++i) colours.push_back(xls.GetThemeColorRaw(i).ToUIColor(&xls));
    for (const TUIColor& c : colours) {
        const int32_t index = xls.NearestThemeColor(c, tint);
        EXPECT_TRUE((index >= 4 && index <= 11) || (index >= 256 && index <= 259)) << index;
        EXPECT_GE(tint, -1);
        EXPECT_LE(tint, 1);
    }
    // An accent colour itself: that accent, untinted.
    const int32_t accent = xls.NearestThemeColor(xls.GetThemeColorRaw(5).ToUIColor(&xls), tint);
    EXPECT_EQ(accent, 5);
    EXPECT_EQ(tint, 0);
    // Black and white are both grey at distance 0 from every unsaturated candidate: the smallest
    // tint decides, and dk1 (257) is black itself.
    EXPECT_EQ(xls.NearestThemeColor(TUIColor::FromRgb(0, 0, 0), tint), 257);
    EXPECT_EQ(tint, 0);
    TXlsFile none;
    EXPECT_EQ(CoreError([&] { none.NearestThemeColor(TUIColor::FromRgb(1, 2, 3), tint); }), 2);
}

} // namespace
