/*
 * Feeds small stylesheet fragments to ReadStyleSheet and checks which records come out, so the
 * mapping from XML attributes to the model's numbers and flags is pinned down. A TStyles object
 * owns the target lists and passes their addresses to the reader. Each test makes its own TStyles,
 * calls Read, and then inspects the lists directly. The expected values are mostly derived ones:
 * shifted font and colour indexes, sizes in twentieths of a point, and flags telling whether a
 * property was given or follows the parent style.
 */
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/CellStyles.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/Palette.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"
#include "Source/XlsAdapter/Xlsx/XlsxStylesPart.h"
#include "XlsxLoad/XlsxLoadTestUtil.h"
#include "Xlsx/XlsxTestUtil.h"

using namespace tabulo;

namespace {

// Owns every list the reader fills. Lists() hands out pointers to these members, so the object has
// to stay alive and in place while ReadStyleSheet runs.
struct TStyles {
    TFontRecordList Fonts;
    TFormatRecordList Formats;
    TPatternList Fills;
    TBorderList Borders;
    TXFRecordList StyleXFs, CellXFs;
    TStyleRecordList Styles;
    TDXFRecordList Dxfs;
    TWorkbookPalette Palette;
    // Both start null, and the reader is given the address of the pointer itself, so it can create
    // the storage when there is something to keep. The tests therefore check the pointer before
    // calling Count().
    std::unique_ptr<TFutureStorage> Future, Mru;

    TXlsxStyleLists Lists() {
        TXlsxStyleLists l;
        l.Fonts = &Fonts;
        l.Formats = &Formats;
        l.Fills = &Fills;
        l.Borders = &Borders;
        l.StyleXFs = &StyleXFs;
        l.CellXFs = &CellXFs;
        l.Styles = &Styles;
        l.Dxfs = &Dxfs;
        l.Palette = &Palette;
        l.FutureStorage = &Future;
        l.MruColors = &Mru;
        return l;
    }
    // Nothing is cleared here, so a second call on the same object reads into lists that still
    // hold the first call's records.
    void Read(const std::string& xml) {
        test::TXmlFragment f("<styleSheet>" + xml + "</styleSheet>");
        ReadStyleSheet(f.Reader(), Lists());
    }
};

// Five is the smallest count that reaches the gap in the font numbering: positions 0 to 3 keep
// their number and position 4 becomes 5. The third font has no size and the last has a fractional
// one, to cover the default and the scaling.
const char* FiveFonts =
    "<fonts count=\"5\">"
    "<font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><b/><sz val=\"12\"/><name val=\"Arial\"/></font>"
    "<font><i/><name val=\"Times\"/></font>"
    "<font><u/><color rgb=\"FFFF0000\"/><name val=\"Verdana\"/></font>"
    "<font><strike val=\"0\"/><sz val=\"10.5\"/><name val=\"Fifth\"/></font>"
    "</fonts>";

// XF records use font numbers in which 4 does not exist, so fontId 3 stays 3 and fontId 4 turns
// into 5. GetFont takes these numbers rather than list positions, which is why GetFont(5) is valid
// although Count() is 5.
TEST(XlsxStylesPart, FontsAndTheXfFontNumberingThatSkipsFour) {
    TStyles s;
    s.Read(std::string(FiveFonts) +
           "<cellXfs><xf fontId=\"3\"/><xf fontId=\"4\"/></cellXfs>");
    ASSERT_EQ(s.Fonts.Count(), 5);
    EXPECT_EQ(s.CellXFs.GetItem(0)->FontIndex, 3);
    EXPECT_EQ(s.CellXFs.GetItem(1)->FontIndex, 5);
    EXPECT_EQ(s.Fonts.GetFont(5).Name, u"Fifth");
    // Sizes are held in twentieths of a point: 10.5 * 20 = 210. An integer number of points would
    // lose the half.
    EXPECT_EQ(s.Fonts.GetFont(5).Size20, 210);
    EXPECT_EQ(s.Fonts.GetFont(1).Style & 1, 1);   // bold
    EXPECT_EQ(s.Fonts.GetFont(1).Size20, 240);
    EXPECT_EQ(s.Fonts.GetFont(2).Size20, 200);    // no sz: the library default
    EXPECT_EQ(s.Fonts.GetFont(3).Underline, 1);   // u without val is single
}

// A Linked flag means something different in the two lists. In a style XF it is on unless the
// apply attribute is 0. In a cell XF it means that the property follows the parent style, so it is
// on by default and applyNumberFormat="1" turns it off.
TEST(XlsxStylesPart, ApplyFlagsOfCellAndStyleXfs) {
    TStyles s;
    s.Read("<cellStyleXfs><xf/><xf applyFont=\"0\"/></cellStyleXfs>"
           "<cellXfs><xf xfId=\"1\"/><xf applyFont=\"0\" applyNumberFormat=\"1\" numFmtId=\"14\" quotePrefix=\"1\"/>"
           "</cellXfs>");
    const TXFRecord& style0 = *s.StyleXFs.GetItem(0);
    EXPECT_TRUE(style0.IsStyle);
    // A style XF is the top of the chain, so it gets the NoParent marker. A cell XF takes its
    // parent from xfId, which is a position in the cellStyleXfs list, as the 1 of the first cell
    // XF below shows.
    EXPECT_EQ(style0.ParentXF, TXFRecord::NoParent);
    EXPECT_TRUE(style0.LinkedStyle.LinkedFont && style0.LinkedStyle.LinkedNumberFormat);
    EXPECT_FALSE(s.StyleXFs.GetItem(1)->LinkedStyle.LinkedFont);

    const TXFRecord& cell0 = *s.CellXFs.GetItem(0);
    EXPECT_EQ(cell0.ParentXF, 1);
    EXPECT_TRUE(cell0.LinkedStyle.LinkedFont && cell0.LinkedStyle.LinkedFill && cell0.LinkedStyle.LinkedProtection);
    const TXFRecord& cell1 = *s.CellXFs.GetItem(1);
    EXPECT_TRUE(cell1.LinkedStyle.LinkedFont);  // applyFont="0" in a cell XF follows the style
    EXPECT_FALSE(cell1.LinkedStyle.LinkedNumberFormat);
    EXPECT_EQ(cell1.FormatIndex, 14);
    EXPECT_TRUE(cell1.Lotus123Prefix);
}

TEST(XlsxStylesPart, AlignmentAndProtection) {
    TStyles s;
    s.Read("<cellXfs><xf><alignment horizontal=\"centerContinuous\" vertical=\"top\" wrapText=\"1\" indent=\"2\" "
           "textRotation=\"90\"/><protection locked=\"0\" hidden=\"1\"/></xf><xf/></cellXfs>");
    const TXFRecord& xf = *s.CellXFs.GetItem(0);
    // The alignment names are stored as numeric codes: centerContinuous gives 6 and top gives 0.
    EXPECT_EQ(xf.HAlignment, 6);
    EXPECT_EQ(xf.VAlignment, 0);
    EXPECT_TRUE(xf.WrapText);
    EXPECT_EQ(xf.Indent, 2);
    EXPECT_EQ(xf.Rotation, 90);
    EXPECT_FALSE(xf.Locked);
    EXPECT_TRUE(xf.Hidden);
    // An xf without child elements must still end up with usable defaults. Locked is on by
    // default, so the false value above can only come from locked="0".
    const TXFRecord& plain = *s.CellXFs.GetItem(1);
    EXPECT_EQ(plain.HAlignment, haGeneral);
    EXPECT_EQ(plain.VAlignment, vaBottom);
    EXPECT_TRUE(plain.Locked);
}

TEST(XlsxStylesPart, FillsKeepEveryPositionAndTheirColours) {
    TStyles s;
    s.Read("<fills>"
           "<fill><patternFill/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill>"
           "<fill><patternFill patternType=\"solid\"><fgColor indexed=\"8\"/><bgColor auto=\"1\" rgb=\"FF00FF00\"/>"
           "</patternFill></fill>"
           "<fill><patternFill patternType=\"solid\"><fgColor theme=\"1\" tint=\"-0.25\"/></patternFill></fill>"
           "<fill><patternFill patternType=\"solid\"><fgColor theme=\"1\" tint=\"-0.25\"/></patternFill></fill>"
           "<fill><gradientFill degree=\"90\"><stop position=\"0\"><color rgb=\"FFFFFFFF\"/></stop>"
           "<stop position=\"1\"><color theme=\"4\"/></stop></gradientFill></fill>"
           "</fills>");
    // Fills are referred to by position, so the two equal solid fills must not be merged. Merging
    // them would move the gradient from 5 to 4 and shift every later reference.
    ASSERT_EQ(s.Fills.Count(), 6);
    // In the fills list a patternFill without a type means no pattern, unlike in a dxf, where it
    // means solid.
    EXPECT_EQ(s.Fills.Ref(0).Pattern, fpNone);
    EXPECT_EQ(s.Fills.Ref(1).Pattern, 18);
    EXPECT_EQ(s.Fills.Ref(2).Pattern, fpSolid);
    // File indexes start their palette at 8 while FromIndex counts from 1, so 8 becomes 8 - 7 = 1.
    // The border test has the same shift, with 10 becoming 3.
    EXPECT_TRUE(s.Fills.Ref(2).FgColor.Equals(TExcelColor::FromIndex(1)));
    // The element has both auto and rgb, and auto wins.
    EXPECT_TRUE(s.Fills.Ref(2).BgColor.IsAutomatic());
    EXPECT_TRUE(s.Fills.Ref(3).FgColor.Equals(TExcelColor::FromTheme(1, -0.25)));
    // Equal fills both take a position; looking the value up finds the later one.
    EXPECT_EQ(s.Fills.AddOrReference(s.Fills.Ref(3)), 4);
    EXPECT_EQ(s.Fills.Ref(5).Pattern, fpGradient);
    ASSERT_NE(s.Fills.Ref(5).GetGradient(), nullptr);
}

TEST(XlsxStylesPart, BordersAndDiagonals) {
    TStyles s;
    s.Read("<borders>"
           "<border diagonalUp=\"1\" diagonalDown=\"1\"><left style=\"thin\"><color indexed=\"10\"/></left>"
           "<end style=\"mediumDashDotDot\"/><top style=\"bogus\"/><bottom/><diagonal style=\"double\"/></border>"
           "<border diagonalDown=\"1\"/>"
           "</borders>");
    ASSERT_EQ(s.Borders.Count(), 2);
    const TTbuBorders& b = s.Borders.Ref(0);
    EXPECT_EQ(b.Left.Style, 1);
    EXPECT_TRUE(b.Left.Color.Equals(TExcelColor::FromIndex(3)));
    // The end element fills the right side, just as a right element would.
    EXPECT_EQ(b.Right.Style, 12);
    // An unknown style name gives 0, no line, and does not stop the rest of the border from being
    // read.
    EXPECT_EQ(b.Top.Style, 0);
    EXPECT_EQ(b.Diagonal.Style, 6);
    EXPECT_EQ(b.DiagonalStyle, dsBoth);
    // The direction comes from the attributes of the border element, so it is set even when there
    // is no diagonal child.
    EXPECT_EQ(s.Borders.Ref(1).DiagonalStyle, dsDiagDown);
}

TEST(XlsxStylesPart, NumberFormatsStylesAndPalette) {
    TStyles s;
    std::string palette = "<colors><indexedColors>";
    // 66 entries go two past the last one used, 63, to show that the surplus does no harm.
    // Multiplying by 0x010203 puts i, 2i and 3i in the three channels. The largest is 3 * 65 =
    // 195, so nothing carries over and each entry has its own colour.
    for (int i = 0; i < 66; ++i) {
        char rgb[16];
        snprintf(rgb, sizeof rgb, "00%06X", i * 0x010203);
        palette += std::string("<rgbColor rgb=\"") + rgb + "\"/>";
    }
    palette += "</indexedColors><mruColors><color rgb=\"FF123456\"/></mruColors></colors>";
    s.Read("<numFmts><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"
           "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/><cellStyle name=\"Mine\" xfId=\"0\"/>"
           "</cellStyles>" + palette + "<extLst><ext uri=\"{X}\"/></extLst>");
    EXPECT_EQ(s.Formats.GetFormat(164), u"0.000");
    EXPECT_EQ(s.Styles.Count(), 2);
    EXPECT_TRUE(s.Styles.ContainsStyle(u"Mine"));
    // Entries 8..63 are palette colours 0..55; alpha forced opaque; later entries ignored.
    EXPECT_EQ(s.Palette.GetColor(0, TUIColor::Empty()).ARGB, static_cast<int32_t>(0xFF000000u | (8 * 0x010203)));
    // Entry 63 is 3F7EBD and was written with alpha 00, so the expected value is FF3F7EBD.
    EXPECT_EQ(s.Palette.GetColor(55, TUIColor::Empty()).ARGB, static_cast<int32_t>(0xFF000000u | (63 * 0x010203)));
    ASSERT_TRUE(s.Mru);
    EXPECT_EQ(s.Mru->Count(), 1);
    ASSERT_TRUE(s.Future);
    // Only the ext element is counted here, because the recent colours went to their own storage.
    EXPECT_EQ(s.Future->Count(), 1);
}

// A format without a usable number names nothing a cell could use: it is left out and reported,
// and the formats after it are read. An over-long one is refused unless reading is tolerant.
TEST(XlsxStylesPart, NumberFormatErrors) {
    TStyles s;
    std::vector<std::string> reports;
    // OnError is shared by the whole program and this handler captures a local vector by
    // reference. It has to be reset before the test ends, or a later report would write to a
    // destroyed vector.
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(test::U8(info.Message())); };
    s.Read("<numFmts><numFmt formatCode=\"0\"/><numFmt numFmtId=\"#REF!\" formatCode=\"0.0\"/>"
           "<numFmt numFmtId=\"-7\" formatCode=\"0.00\"/><numFmt numFmtId=\"165\" formatCode=\"0.000\"/></numFmts>");
    TabuloTrace::OnError = nullptr;
    EXPECT_EQ(s.Formats.GetFormat(165), u"0.000");
    // One report each for the missing, the non-numeric and the negative number, in document order,
    // so reports[1] belongs to "#REF!".
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NE(reports[1].find("<numFmt>"), std::string::npos) << reports[1];
    EXPECT_NE(reports[1].find("\"#REF!\" is no format number"), std::string::npos) << reports[1];
    const std::string longFormat(300, '0');
    EXPECT_NE(test::ErrorOf([&] { s.Read("<numFmts><numFmt numFmtId=\"170\" formatCode=\"" + longFormat +
                                         "\"/></numFmts>"); }),
              "");
}

TEST(XlsxStylesPart, DifferentialFormats) {
    TStyles s;
    s.Read("<dxfs count=\"2\">"
           "<dxf><font><b/><color rgb=\"FF9C0006\"/></font><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/>"
           "</patternFill></fill><border><left style=\"thin\"/><horizontal style=\"thick\"/></border></dxf>"
           "<dxf><numFmt numFmtId=\"170\" formatCode=\"0.0%\"/><alignment horizontal=\"right\"/>"
           "<protection hidden=\"1\"/></dxf>"
           "</dxfs>");
    ASSERT_EQ(s.Dxfs.Count(), 2);
    const TDXFRecord& a = *s.Dxfs.GetItem(0);
    EXPECT_TRUE(a.FontApply.Initialized);
    EXPECT_EQ(a.Font.Style & 1, 1);
    EXPECT_TRUE(a.FontApply.Color);
    EXPECT_EQ(a.Fill.Pattern, fpSolid);  // a patternFill without patternType is solid in a dxf
    EXPECT_TRUE(a.FillApply.BgColor);
    // Solid is only a fallback here. The apply flag stays off because the file did not state a
    // pattern, so the two must be checked separately.
    EXPECT_FALSE(a.FillApply.Pattern);
    EXPECT_TRUE(a.BordersApply.Left);
    EXPECT_FALSE(a.BordersApply.Right);
    ASSERT_TRUE(a.InsideBorders);
    // The horizontal line lies between cells, so it goes to InsideBorders with its own set flag
    // rather than to the four outer sides.
    EXPECT_TRUE(a.InsideBorders->HorizontalSet);
    EXPECT_EQ(a.InsideBorders->Horizontal.Style, 5);
    const TDXFRecord& b = *s.Dxfs.GetItem(1);
    ASSERT_TRUE(b.NumberFormat);
    // A dxf carries the text of its number format itself, so this does not go through the Formats
    // list.
    EXPECT_EQ(b.NumberFormat->FormatText, u"0.0%");
    EXPECT_EQ(b.Alignment.HAlignment, 3);
    EXPECT_TRUE(b.AlignmentApply.HAlignment);
    // Apply flags follow the attributes that were present: horizontal was given and vertical was
    // not, so only the first overrides the cell.
    EXPECT_FALSE(b.AlignmentApply.VAlignment);
    EXPECT_TRUE(b.ProtectionApply.Hidden);
    EXPECT_FALSE(b.ProtectionApply.Locked);
}

} // namespace
