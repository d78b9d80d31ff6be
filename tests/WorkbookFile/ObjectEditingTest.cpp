// Editing objects through the workbook file: picture settings, shapes from shape properties, object
// texts and hyperlinks, form controls added and linked, header and footer pictures, stored pictures
// in file form, and the object interface drawing code calls back.
#include <gtest/gtest.h>

#include <functional>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Changes objects with one call of TXlsFile and checks the effect through another, so that a
// setting has to pass through the stored drawing rather than come back from the caller's own
// structure. Objects are numbered from 1 in the order they are added, and the tests rely on those
// numbers throughout. Refused calls are told apart by the numeric code of the core exception: 2
// without a workbook, 5 for an index out of range, and 169 for missing properties or a missing
// anchor. Tests on the fixture start from a workbook with one sheet; the others open or create
// their own.
template <class E>
int32_t ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.ErrorCode();
    }
    // 0 means that nothing was thrown. An exception of a type other than E is not caught here and
    // fails the test that called.
    return 0;
}
int32_t CoreError(const std::function<void()>& f) { return ErrorOf<ETabuloCoreException>(f); }

// A 2 x 2 PNG.
std::vector<uint8_t> Png() {
    static const uint8_t bytes[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00,
        0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x9F, 0x01, 0x0C,
        0x18, 0xFE, 0x33, 0x30, 0x00, 0x00, 0x2A, 0xF6, 0x05, 0xFB, 0x8E, 0x0E, 0x5C, 0x62, 0x00, 0x00, 0x00,
        0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // Callers get their own copy, so a test can compare stored picture data with a second call to
    // Png().
    return std::vector<uint8_t>(std::begin(bytes), std::end(bytes));
}

// The anchor ends at the start cell plus the size, with zero offsets inside the cells: At(10, 4,
// 3, 1) runs from row 10, column 4 to row 13, column 5.
TClientAnchor At(int32_t row, int32_t col, int32_t rows = 2, int32_t cols = 2) {
    return TClientAnchor::CreateFull(false, 2, row, 0, col, 0, row + rows, 0, col + cols, 0, false);
}

// The format index comes back through the third argument and is dropped, as these tests look at
// values alone.
TCellValue CellValue(TXlsFile& xls, int32_t row, int32_t col) {
    int32_t xf = 0;
    return xls.GetCellValueAndFormat(row, col, xf);
}

// Width and height of a PNG from its header.
std::pair<uint32_t, uint32_t> PngSize(const std::vector<uint8_t>& png) {
    // PNG stores its numbers with the high byte first, so the bytes 0, 0, 0, 40 give 40. There is
    // no length check in here; the caller makes it.
    auto be = [&](size_t at) {
        return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
    };
    // Width and height follow the 8 signature bytes and the 8 bytes of length and type of the
    // first chunk, so they sit at 16 and 20 and need 24 bytes. Shorter data, an empty vector
    // included, gives 0 x 0 and is not read.
    return png.size() < 24 ? std::pair<uint32_t, uint32_t>{0, 0} : std::pair{be(16), be(20)};
}

// GoogleTest constructs a new fixture for each test, so object numbers start at 1 again and no
// test sees the objects of another.
class ObjectEditingTest : public ::testing::Test {
protected:
    void SetUp() override { Xls.NewFile(1); }
    TXlsFile Xls;
};

} // namespace

TEST_F(ObjectEditingTest, ImagePropertiesMoveRenameAndAdjustAPicture) {
    TImageProperties first(At(2, 2), u"", u"First");
    Xls.AddImage(Png(), TXlsImgType::Png, first);
    // There is one picture, so 2 is the first index out of range.
    EXPECT_EQ(CoreError([&] { Xls.SetImageProperties(2, &first); }), 5);
    // Null properties change nothing.
    Xls.SetImageProperties(1, nullptr);
    EXPECT_EQ(Xls.GetImageName(1), u"First");

    TImageProperties moved(At(10, 4, 3, 1), u"", u"Moved");
    // 65536 is the default contrast, as the check after the reset shows, so this is twice the
    // normal value.
    moved.Contrast = 2 * 65536;
    moved.Grayscale = true;
    moved.LockAspectRatio = false;
    // The first argument is the crop from the top and the last the crop from the right, which the
    // checks below read back as 100 and 400.
    moved.SetCropArea(TCropArea::Create(100, 200, 300, 400));
    Xls.SetImageProperties(1, &moved);
    const IImageProperties p = Xls.GetImageProperties(1);
    EXPECT_EQ(Xls.GetImageName(1), u"Moved");
    EXPECT_EQ(p->Anchor.Row1, 10);
    EXPECT_EQ(p->Anchor.Col1, 4);
    EXPECT_EQ(p->Anchor.Row2, 13);
    EXPECT_EQ(p->Anchor.Col2, 5);
    EXPECT_EQ(p->Contrast, 2 * 65536);
    EXPECT_TRUE(p->Grayscale);
    EXPECT_FALSE(p->LockAspectRatio);
    EXPECT_EQ(p->CropArea().CropFromTop, 100);
    EXPECT_EQ(p->CropArea().CropFromRight, 400);
    // Back to the defaults: settings at their defaults are written too.
    Xls.SetImageProperties(1, &first);
    const IImageProperties q = Xls.GetImageProperties(1);
    EXPECT_FALSE(q->Grayscale);
    EXPECT_TRUE(q->LockAspectRatio);
    EXPECT_EQ(q->Contrast, 65536);
    EXPECT_EQ(q->Anchor.Row1, 2);
    // The picture itself stays.
    TXlsImgType kind = TXlsImgType::Unknown;
    // Equal bytes show that cropping, contrast and grayscale are kept as settings beside the
    // picture and are not worked into its data.
    EXPECT_EQ(Xls.GetImageData(1, kind), Png());
}

TEST_F(ObjectEditingTest, AutoShapesTakeTheirPropertiesAndGeometry) {
    EXPECT_EQ(CoreError([&] { Xls.AddAutoShape(nullptr); }), 169);
    TShapeProperties bare;
    // A new TShapeProperties comes with its options, which the hyperlink call below uses without
    // creating them. They are taken away by hand to reach this error.
    bare.ShapeOptions = nullptr;
    EXPECT_EQ(CoreError([&] { Xls.AddAutoShape(&bare); }), 169);

    TShapeProperties shape;
    shape.ShapeType = 1; // rectangle
    shape.Anchor = At(3, 2, 4, 3);
    shape.ShapeName = u"Box";
    shape.Text = TDrawingRichString::Create(u"Hello");
    // The link travels inside the shape options under pihlShape and is read back further down as
    // HyperlinkClick of the object's description.
    shape.ShapeOptions->SetHyperlinkChecked(ShapeOption::pihlShape,
                                            TDrawingHyperlink::Create(u"https://example.org/", u"", u"tip", u"",
                                                                      false, false, false));
    // The return value is the index of the new object. A shape counts as an object but not as an
    // image, hence the two different counts.
    EXPECT_EQ(Xls.AddAutoShape(&shape), 1);
    EXPECT_EQ(Xls.ObjectCount(), 1);
    EXPECT_EQ(Xls.ImageCount(), 0);
    EXPECT_EQ(Xls.GetObjectName(1), u"Box");
    const TClientAnchor a = Xls.GetObjectAnchor(1);
    EXPECT_EQ(a.Row1, 3);
    EXPECT_EQ(a.Col1, 2);
    EXPECT_EQ(a.Row2, 7);
    EXPECT_EQ(a.Col2, 5);
    const IShapeProperties back = Xls.GetObjectProperties(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ShapeType, 1);
    EXPECT_EQ(back->GetText(&Xls).Value, u"Hello");
    // The description comes back as a base pointer. The cast gives null if the object is of
    // another class, so it is asserted before use.
    const auto described = std::dynamic_pointer_cast<TObjectProperties>(Xls.GetObjectDescription(1));
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->HyperlinkClick.Address, u"https://example.org/");

    // The outline from its XML text: the root must be shapeGeom, its first child a preset or a
    // custom geometry.
    TShapeProperties star;
    star.ShapeType = 12;
    star.Anchor = At(10, 2);
    star.GeometryXml = u"<shapeGeom><prstGeom prst=\"star5\"><avLst/></prstGeom></shapeGeom>";
    EXPECT_EQ(Xls.AddAutoShape(&star), 2);
    // star is used again with nothing but its outline changed, so the errors come from the XML:
    // 197 for the wrong root, 198 for the right root with a wrong first child.
    star.GeometryXml = u"<geometry><prstGeom prst=\"star5\"/></geometry>";
    EXPECT_EQ(CoreError([&] { Xls.AddAutoShape(&star); }), 197);
    star.GeometryXml = u"<shapeGeom><ln/></shapeGeom>";
    EXPECT_EQ(CoreError([&] { Xls.AddAutoShape(&star); }), 198);
    // The two refused shapes must leave nothing behind, so the count is still that of Box and the
    // star.
    EXPECT_EQ(Xls.ObjectCount(), 2);
    // The same shape was accepted above, which leaves the absent workbook as the reason for the
    // error.
    TXlsFile none;
    EXPECT_EQ(CoreError([&] { none.AddAutoShape(&shape); }), 2);
}

TEST_F(ObjectEditingTest, ObjectTextsAndHyperlinks) {
    TShapeProperties shape;
    shape.ShapeType = 202; // text box
    shape.Anchor = At(2, 2);
    Xls.AddAutoShape(&shape);
    // With an empty path the index alone picks the object.
    Xls.SetObjectRichText(1, {}, TRichString(u"rich"));
    EXPECT_EQ(Xls.GetObjectProperties(1)->GetText(&Xls).Value, u"rich");
    // Here the index is 0 and the path picks the object. The literal is a backslash followed by 1,
    // and the next check shows that it reaches object 1.
    Xls.SetObjectDrawingText(0, u"\\1", TDrawingRichString::Create(u"drawn"));
    EXPECT_EQ(Xls.GetObjectProperties(1)->GetText(&Xls).Value, u"drawn");

    Xls.SetObjectPropertyHyperlink(1, {}, ShapeOption::pihlShape,
                                   TDrawingHyperlink::Create(u"#Sheet1!A1", u"", u"", u"", false, false, false));
    auto described = std::dynamic_pointer_cast<TObjectProperties>(Xls.GetObjectDescription(1));
    EXPECT_EQ(described->HyperlinkClick.Address, u"#Sheet1!A1");
    // Writing an empty hyperlink is how a link is removed. The description is then fetched again,
    // so that the check reads the state after the removal.
    Xls.SetObjectPropertyHyperlink(1, {}, ShapeOption::pihlShape, TDrawingHyperlink::Empty());
    described = std::dynamic_pointer_cast<TObjectProperties>(Xls.GetObjectDescription(1));
    EXPECT_TRUE(described->HyperlinkClick.IsEmpty());
    EXPECT_EQ(CoreError([&] { Xls.SetObjectRichText(2, {}, TRichString(u"x")); }), 5);
}

// Works on its own copy and changes a to z alone, by the ASCII distance of 32 (a is 97, A is 65).
// Other characters stay as they are.
std::u16string AsciiUpper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return s;
}

// An object's text given as HTML: tags become runs over the Normal style's font, entities are
// decoded, and the text reaches the object through the file as through the rich-text setter.
TEST_F(ObjectEditingTest, ObjectTextIsReadAsHtml) {
    TShapeProperties shape;
    shape.ShapeType = 202; // text box
    shape.Anchor = At(2, 2);
    Xls.AddAutoShape(&shape);
    const TTbuFont normal = Xls.GetFont(0);
    // With an empty Normal name, the name comparisons below could pass by matching nothing with
    // nothing.
    ASSERT_FALSE(normal.Name.empty());
    // One expected run. It starts at the zero-based character At and lasts until the next run
    // starts, which is why text after a closing tag needs a plain run of its own.
    struct TRun {
        int32_t At;
        uint16_t Style;
        int32_t Size20; // 0: the Normal font's
        std::u16string Name; // empty: the Normal font's
    };
    struct TCase {
        std::u16string Html;
        std::u16string Text;
        std::vector<TRun> Runs;
    };
    // In the second case the tags vanish and leave "Hi there": bold from 0, plain again from 2. In
    // the third, the text before the first tag has no run, so the first one starts at 2. After the
    // heading, x stands at 2 because the line break takes position 1.
    const std::vector<TCase> cases = {
        {u"plain", u"plain", {}},
        {u"<b>Hi</b> there", u"Hi there", {{0, fsBold, 0, {}}, {2, 0, 0, {}}}},
        {u"a <i>b</i> &amp; &lt;c&gt;", u"a b & <c>", {{2, fsItalic, 0, {}}, {3, 0, 0, {}}}},
        // A heading is a block of its own.
        {u"<h1>T</h1>x", u"T\nx", {{0, fsBold, 480, {}}, {2, 0, 0, {}}}},
        // HTML's size steps, not twentieths of a point as in a legacy comment shape.
        {u"<font size=\"7\">big</font>", u"big", {{0, 0, 680, {}}}},
        {u"<FONT FACE='Courier New, monospace' STYLE='font-weight:bold'>x</FONT>y", u"xy",
         {{0, fsBold, 0, u"COURIER NEW"}, {1, 0, 0, {}}}},
        {u"<unknown>a</unknown><b>", u"a", {}},
        {u"", u"", {}},
    };
    for (const TCase& c : cases) {
        // Narrowing each char16_t to char keeps the label readable because the test texts are
        // plain ASCII.
        SCOPED_TRACE(std::string(c.Html.begin(), c.Html.end()));
        // One text box takes the cases in turn, so a call must replace the old runs as well as the
        // old text. The unknown tag, for instance, comes right after a case that left two runs.
        Xls.SetObjectText(1, {}, c.Html);
        const TRichString got = Xls.GetObjectProperties(1)->GetText(&Xls);
        EXPECT_EQ(got.Value, c.Text);
        // Asserted rather than expected, since the loop below asks for runs by index and must not
        // go past the last one.
        ASSERT_EQ(got.RunCount(), int32_t(c.Runs.size()));
        for (size_t i = 0; i < c.Runs.size(); ++i) {
            const TRTFRun run = got.GetRun(int32_t(i));
            EXPECT_EQ(run.FirstChar, c.Runs[i].At);
            // Other style bits are masked out; the test speaks for bold and italic alone.
            EXPECT_EQ(run.Font.Style & (fsBold | fsItalic), c.Runs[i].Style);
            EXPECT_EQ(run.Font.Size20, c.Runs[i].Size20 ? c.Runs[i].Size20 : normal.Size20);
            // Font names compare as the platform's font look-up does, whatever their case.
            EXPECT_EQ(AsciiUpper(run.Font.Name), AsciiUpper(c.Runs[i].Name.empty() ? normal.Name : c.Runs[i].Name));
        }
    }
    // A red run from a colour name, through the object interface and an object path.
    IEmbeddedObjects& objects = Xls;
    // The interface reference points at the same workbook, so the result can be read back through
    // Xls. As above, index 0 leaves the choice of object to the path.
    objects.SetObjectText(0, u"\\1", u"<font color=red>r</font>");
    const TRichString red = Xls.GetObjectProperties(1)->GetText(&Xls);
    ASSERT_EQ(red.RunCount(), 1);
    // The run's colour is resolved against the workbook before comparing, and the expected value
    // is opaque red.
    EXPECT_EQ(red.GetRun(0).Font.Color.ToUIColor(&Xls), TUIColor::FromArgb(0xFF, 0xFF, 0, 0));

    EXPECT_EQ(CoreError([&] { Xls.SetObjectText(2, {}, u"x"); }), 5);
    TXlsFile none;
    EXPECT_EQ(CoreError([&] { none.SetObjectText(1, {}, u"x"); }), 2);
}

// ---- form controls ----

TEST(ControlEditingTest, AddedControlsKeepTheirKindsNamesAndLinks) {
    // The anchor is checked first, before the file.
    TXlsFile none;
    EXPECT_EQ(CoreError([&] { none.AddCheckbox(TClientAnchor(), TRichString(u"x"), u"c", {}, 0); }), 169);
    EXPECT_EQ(CoreError([&] { none.AddCheckbox(At(1, 1), TRichString(u"x"), u"c", {}, 0); }), 2);

    TXlsFile xls;
    xls.NewFile(1);
    // The ten calls return 1 to 10 in turn, and these numbers address the controls for the rest of
    // the test. The linked cell is row 2, column 6, that is F2.
    EXPECT_EQ(xls.AddCheckbox(At(2, 2), TRichString(u"Tick"), u"Check A", TCellAddress::Create(2, 6), 1), 1);
    EXPECT_EQ(xls.AddRadioButton(At(5, 2), TRichString(u"One"), u"Option A"), 2);
    EXPECT_EQ(xls.AddRadioButton(At(7, 2), TRichString(u"Two"), u"Option B"), 3);
    // The box covers rows 4 to 10 and columns 1 to 5, which encloses both option buttons added
    // before it.
    EXPECT_EQ(xls.AddGroupBox(At(4, 1, 6, 4), TRichString(u"Group"), u"Group A"), 4);
    // Column 8, rows 1 to 5, read back below as the text H1:H5.
    const TCellAddressRange items = TCellAddressRange::Create(TCellAddress::Create(1, 8), TCellAddress::Create(5, 8));
    EXPECT_EQ(xls.AddComboBox(At(12, 2), u"Combo A", 3, items, TCellAddress::Create(3, 6)), 5);
    EXPECT_EQ(xls.AddListBox(At(14, 2, 4), u"List A", 2, 1, items, TCellAddress::Create(4, 6)), 6);
    EXPECT_EQ(xls.AddLabel(At(20, 2), TRichString(u"Caption"), u"Label A"), 7);
    EXPECT_EQ(xls.AddButton(At(22, 2), TRichString(u"Run"), u"", u"Button A"), 8);
    // The first four arguments are minimum, maximum, step and page. The scroll bar below passes a
    // sixth, which makes it horizontal; the spinner leaves it out and reads back as not
    // horizontal.
    const auto spin = TScrollBarData::Create(1, 50, 2, 10, 16);
    EXPECT_EQ(xls.AddSpinner(At(24, 2), u"Spin A", TCellAddress::Create(5, 6), spin), 9);
    const auto scroll = TScrollBarData::Create(0, 200, 5, 20, 16, true);
    EXPECT_EQ(xls.AddScrollBar(At(26, 2, 1, 4), u"Scroll A", {}, scroll), 10);

    struct TKind {
        const char16_t* Name;
        int32_t Type;
    };
    // Listed in the order the controls were added, since the loop matches entry i with object i +
    // 1.
    const TKind kinds[] = {{u"Check A", 11},  {u"Option A", 12}, {u"Option B", 12}, {u"Group A", 19},
                           {u"Combo A", 20},  {u"List A", 18},   {u"Label A", 14},  {u"Button A", 7},
                           {u"Spin A", 16},   {u"Scroll A", 17}};
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(xls.GetObjectName(i + 1), kinds[i].Name);
        EXPECT_EQ(xls.GetObjectProperties(i + 1)->ObjectType, kinds[i].Type) << i;
    }
    EXPECT_EQ(xls.GetObjectAnchor(5).Row1, 12);
    EXPECT_EQ(xls.GetObjectProperties(7)->GetText(&xls).Value, u"Caption");
    EXPECT_EQ(xls.GetObjectProperties(8)->GetText(&xls).Value, u"Run");

    // The check box wrote its state into its linked cell; the lists their selections.
    EXPECT_EQ(xls.GetObjectLinkedCell(1).Row, 2);
    EXPECT_EQ(xls.GetObjectLinkedCell(1).Col, 6);
    // The kind is tested first, so AsBoolean is not called on a value of another kind.
    EXPECT_TRUE(CellValue(xls, 2, 6).IsBoolean() && CellValue(xls, 2, 6).AsBoolean());
    EXPECT_EQ(xls.GetCheckboxState(1), 1);
    EXPECT_EQ(xls.GetObjectInputRange(5), u"H1:H5");
    EXPECT_EQ(xls.GetComboBoxSelection(5), 3);
    EXPECT_EQ(CellValue(xls, 3, 6).AsNumber(), 3);
    EXPECT_EQ(xls.GetObjectInputRange(6), u"H1:H5");
    EXPECT_EQ(xls.GetComboBoxSelection(6), 2);

    // Spinner and scroll bar settings as given; the spinner follows its linked cell.
    const TScrollBarData s = xls.GetSpinProperties(9);
    EXPECT_EQ(s.Min, 1);
    EXPECT_EQ(s.Max, 50);
    EXPECT_EQ(s.Incr, 2);
    EXPECT_EQ(s.Page, 10);
    EXPECT_FALSE(s.Horizontal);
    EXPECT_TRUE(xls.GetSpinProperties(10).Horizontal);
    EXPECT_EQ(xls.GetSpinProperties(10).Max, 200);
    xls.SetSpinValue(9, {}, 7);
    EXPECT_EQ(CellValue(xls, 5, 6).AsNumber(), 7);
    // The cell is changed directly, without touching the spinner. GetSpinValue then has to answer
    // 12 and not the 7 set before.
    xls.SetCellValue(5, 6, 0, TCellValue(12.0));
    EXPECT_EQ(xls.GetSpinValue(9), 12);
    // Only non-empty settings are written; the position stays.
    xls.SetSpinProperties(9, {}, TScrollBarData::Create(0, 30, 1, 5, 16));
    EXPECT_EQ(xls.GetSpinProperties(9).Max, 30);
    // The control keeps its own position, 7 from SetSpinValue, apart from the linked cell, which
    // by now holds 12.
    EXPECT_EQ(xls.GetSpinProperties(9).Value, 7);
    // An empty set of properties carries no settings, so the maximum stays at 30.
    xls.SetSpinProperties(9, {}, TScrollBarData::CreateEmpty());
    EXPECT_EQ(xls.GetSpinProperties(9).Max, 30);
}

TEST(ControlEditingTest, LinksMacrosAndRangesAreSetAndCleared) {
    TXlsFile xls;
    xls.NewFile(2);
    // The controls added here are numbered 1 and 2 for the option buttons, 3 for the combo box and
    // 4 for the button.
    xls.AddRadioButton(At(2, 2), TRichString(u"One"), u"R1");
    xls.AddRadioButton(At(4, 2), TRichString(u"Two"), u"R2");
    xls.AddComboBox(At(8, 2), u"C", 0, {}, {});
    xls.AddButton(At(10, 2), TRichString(u"Go"), u"", u"B");

    // Option buttons write their position into the group's cell.
    xls.SetObjectLinkedCell(1, {}, TCellAddress::Create(1, 5));
    xls.SetObjectLinkedCell(2, {}, TCellAddress::Create(1, 5));
    // Both buttons share the cell E1. Checking the second writes 2 there, and from the same cell
    // the first reads as not checked.
    xls.SetRadioButtonChecked(2, {}, true);
    EXPECT_EQ(CellValue(xls, 1, 5).AsNumber(), 2);
    EXPECT_TRUE(xls.IsRadioButtonChecked(2));
    EXPECT_FALSE(xls.IsRadioButtonChecked(1));

    // A linked cell on another sheet is read and written there.
    xls.SetObjectLinkedCell(3, {}, TCellAddress::CreateOnSheet(u"Sheet2", 4, 3, true, true));
    EXPECT_EQ(xls.GetObjectLinkedCell(3).Sheet, u"Sheet2");
    // The selection goes to row 4, column 3 of Sheet2, although the first sheet is the active one.
    xls.SetComboBoxSelection(3, {}, 4);
    int32_t xf = 0;
    EXPECT_EQ(xls.GetCellValueOnSheet(2, 4, 3, xf).AsNumber(), 4);
    // An input range set and cleared.
    xls.SetObjectInputRange(3, {}, TCellAddressRange::Create(TCellAddress::Create(1, 1), TCellAddress::Create(9, 1)));
    EXPECT_EQ(xls.GetObjectInputRange(3), u"A1:A9");
    // A default range stands for no range, and the getter then answers with empty text.
    xls.SetObjectInputRange(3, {}, TCellAddressRange());
    EXPECT_EQ(xls.GetObjectInputRange(3), u"");
    // Clearing the link unlinks: the control's own state answers again.
    xls.SetObjectLinkedCell(3, {}, TCellAddress::Clear());
    // Rows count from 1, so row 0 means that there is no linked cell.
    EXPECT_EQ(xls.GetObjectLinkedCell(3).Row, 0);
    // The 4 was written to the linked cell while the link existed. It is still the answer without
    // the link, so the control had kept a copy of it.
    EXPECT_EQ(xls.GetComboBoxSelection(3), 4);

    // A control formula: parsed on the active sheet; no checks at all.
    xls.SetObjectFormula(1, {}, u"$C$7");
    // On an option button the control formula is the linked cell, so $C$7 comes back as row 7.
    EXPECT_EQ(xls.GetObjectLinkedCell(1).Row, 7);
    // An index out of range, a path that names nothing and an instance without a workbook are
    // passed over silently. The check is that none of these calls throws, where other setters
    // raise 5 or 2.
    xls.SetObjectFormula(99, {}, u"A1");
    xls.SetObjectFormula(1, u"@nothing", u"A1");
    TXlsFile none;
    none.SetObjectFormula(1, {}, u"A1");
    // Empty text removes the formula and with it the link.
    xls.SetObjectFormula(1, {}, u"");
    EXPECT_EQ(xls.GetObjectLinkedCell(1).Row, 0);

    // A macro name is stored as the control's formula.
    xls.AddName(u"RunMe");
    xls.SetObjectMacro(4, {}, u"RunMe");
    // Unlike SetObjectFormula, this setter checks the index, and there are four controls.
    EXPECT_EQ(CoreError([&] { xls.SetObjectMacro(5, {}, u"RunMe"); }), 5);
}

// ---- header and footer pictures ----

// xlsxwriter's headers: red PNG left, green PNG centre, blue JPEG right; the green PNG again in
// the right footer.
TEST(HeaderFooterImageTest, PicturesBySectionAreReadReplacedAndDeleted) {
    TXlsFile xls;
    xls.Open(DataDir() / "XlsxControls" / "xw-header-images.xlsx");
    // Each call reads into a new stream, so no bytes of an earlier picture remain. Sections 0 to 2
    // are the header's left, centre and right, 3 to 5 the same for the footer.
    auto image = [&](int32_t section, int32_t page, TXlsImgType& kind) {
        TMemoryStream stream;
        kind = xls.GetHeaderFooterImage(section, page, stream);
        return stream.TakeBytes();
    };
    TXlsImgType kind = TXlsImgType::Unknown;
    const std::vector<uint8_t> left = image(0, 0, kind);
    EXPECT_EQ(kind, TXlsImgType::Png);
    EXPECT_EQ(PngSize(left), (std::pair<uint32_t, uint32_t>{40, 20}));
    const std::vector<uint8_t> centre = image(1, 0, kind);
    EXPECT_EQ(PngSize(centre), (std::pair<uint32_t, uint32_t>{30, 30}));
    EXPECT_EQ(image(5, 0, kind), centre);
    const std::vector<uint8_t> right = image(2, 0, kind);
    EXPECT_EQ(kind, TXlsImgType::Jpeg);
    // The length is asserted before the first two bytes are read. FF D8 is the marker a JPEG
    // stream begins with.
    ASSERT_GE(right.size(), 2u);
    EXPECT_EQ(right[0], 0xFF);
    EXPECT_EQ(right[1], 0xD8);
    // A section without a picture.
    EXPECT_TRUE(image(3, 0, kind).empty());
    EXPECT_EQ(kind, TXlsImgType::Unknown);
    // A section without a picture gives null properties, so callers have to test the pointer
    // before reading the anchor.
    EXPECT_EQ(xls.GetHeaderFooterImageProperties(3, 0), nullptr);
    const IHeaderOrFooterImageProperties props = xls.GetHeaderFooterImageProperties(0, 0);
    ASSERT_NE(props, nullptr);
    EXPECT_GT(props->Anchor.Width, 0);
    EXPECT_GT(props->Anchor.Height, 0);

    // Added, replaced, deleted.
    THeaderOrFooterImageProperties added;
    added.Anchor = THeaderOrFooterAnchor::Create(20, 20);
    const std::vector<uint8_t> small = Png();
    // Section 3 was found empty above, so this call adds a picture; the same call on section 1
    // replaces one.
    xls.SetHeaderFooterImage(3, 0, added, TXlsImgType::Png, &small);
    EXPECT_EQ(image(3, 0, kind), small);
    xls.SetHeaderFooterImage(1, 0, added, TXlsImgType::Png, &small);
    EXPECT_EQ(image(1, 0, kind), small);
    EXPECT_EQ(xls.GetHeaderFooterImageProperties(1, 0)->Anchor.Width, 20);
    EXPECT_EQ(image(0, 0, kind), left);
    // Null data deletes the picture, even though properties and a type are passed along. The
    // right-hand header picture must come through untouched.
    xls.SetHeaderFooterImage(0, 0, added, TXlsImgType::Png, nullptr);
    EXPECT_TRUE(image(0, 0, kind).empty());
    EXPECT_EQ(image(2, 0, kind), right);

    // A sheet without header pictures gets its drawing with the first one; page kinds are apart.
    TXlsFile fresh;
    fresh.NewFile(1);
    // Asking a sheet that has no header pictures must give Unknown rather than fail. The lambda
    // keeps its stream apart from those used later.
    EXPECT_TRUE([&] {
        TMemoryStream s;
        return fresh.GetHeaderFooterImage(1, 1, s) == TXlsImgType::Unknown;
    }());
    fresh.SetHeaderFooterImage(1, 1, added, TXlsImgType::Png, &small);
    TMemoryStream first, every;
    EXPECT_EQ(fresh.GetHeaderFooterImage(1, 1, first), TXlsImgType::Png);
    EXPECT_EQ(first.TakeBytes(), small);
    EXPECT_EQ(fresh.GetHeaderFooterImage(1, 0, every), TXlsImgType::Unknown);
}

// ---- stored pictures and the object interface ----

TEST(StoredPictureTest, BlipRecordsAreWrittenInFileForm) {
    const std::vector<uint8_t> png = Png();
    // Builds a record with an 8-byte header, low bytes first: the instance shifted left by 4, the
    // type bytes 1E F0 and the length of what follows. For 0x6E0 the first two bytes are 00 6E.
    auto blip = [&](uint16_t instance, size_t uids) {
        std::vector<uint8_t> b;
        const uint16_t pre = static_cast<uint16_t>(instance << 4);
        const uint32_t length = static_cast<uint32_t>(16 * uids + 1 + png.size());
        b = {uint8_t(pre), uint8_t(pre >> 8), 0x1E, 0xF0, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
             uint8_t(length >> 24)};
        // Filler for the identifiers and one more byte. The picture thus starts at 8 + 17 = 25
        // with one identifier and at 8 + 33 = 41 with two; a wrong offset would leave AB bytes in
        // the output or cut the PNG.
        b.insert(b.end(), 16 * uids + 1, 0xAB);
        b.insert(b.end(), png.begin(), png.end());
        return b;
    };
    struct TCase {
        std::vector<uint8_t> Blip;
        std::vector<uint8_t> File;
    };
    const TCase cases[] = {
        {blip(0x6E0, 1), png},                               // one identifier
        {blip(0x6E1, 2), png},                               // the second identifier of the instance
        {std::vector<uint8_t>{0x00, 0x6E, 0x1E, 0xF0}, {}}, // too short for a header
        {std::vector<uint8_t>(8, 0), {}},                    // a header without body
    };
    for (const TCase& c : cases) {
        TMemoryStream out;
        // The call is static and needs no workbook. For the two malformed records it must write
        // nothing and must not throw.
        TXlsFile::SaveBlipToStream(c.Blip, TXlsImgType::Png, out);
        EXPECT_EQ(out.TakeBytes(), c.File);
    }
}

TEST_F(ObjectEditingTest, TheObjectInterfaceAnswersThroughTheFile) {
    Xls.AddImage(Png(), TXlsImgType::Png, TImageProperties(At(2, 2), u"", u"Picture"));
    TShapeProperties shape;
    shape.ShapeType = 202;
    shape.Anchor = At(8, 2);
    Xls.AddAutoShape(&shape);
    IEmbeddedObjects& objects = Xls;
    EXPECT_EQ(objects.ObjectCount(), 2);
    TMemoryStream stream;
    // Unknown goes in as the type, and the stored picture's own type comes back.
    EXPECT_EQ(objects.GetImageData(1, {}, stream, false, false, true, TXlsImgType::Unknown), TXlsImgType::Png);
    EXPECT_EQ(stream.TakeBytes(), Png());
    objects.SetObjectRichText(2, {}, TRichString(u"note"));
    EXPECT_EQ(objects.GetObjectProperties(2, {}, true)->GetText(&Xls).Value, u"note");
    // Object 1 is the picture, so the text box is what remains and the image count drops to 0.
    objects.DeleteObject(1, {});
    EXPECT_EQ(objects.ObjectCount(), 1);
    EXPECT_EQ(Xls.ImageCount(), 0);
}
