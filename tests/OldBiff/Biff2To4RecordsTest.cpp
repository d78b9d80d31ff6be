// Record bodies of Excel 2-4 worksheet streams in the layouts of the model: the real BIFF2, BIFF3
// and BIFF4 files of the corpus and hand-built streams (tests/data/OldBiff/make_old_streams.py)
// read against python3-xlrd, and the byte rules one at a time.
#include <gtest/gtest.h>

#include <sstream>

#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/XlsAdapter/Biff/Biff2To4Records.h"
#include "Source/XlsAdapter/Biff/Biff5Formulas.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/Window.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Source/XlsAdapter/Model/XFRecords.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using Bytes = std::vector<uint8_t>;
using R = TBiff2To4Records;

// One record without its four-byte header, so an offset into Body counts from the first byte after
// the length word.
struct TRawRecord {
    int32_t Id;
    Bytes Body;
};

// Walks the stream header by header: two little-endian words, the id and the body length. The
// bytes 44 00 02 00 15 00 give id 0x44 with body 15 00 and move p to 6. Fewer than four bytes left
// over at the end are dropped.
std::vector<TRawRecord> Records(const Bytes& stream) {
    std::vector<TRawRecord> result;
    for (size_t p = 0; p + 4 <= stream.size();) {
        const size_t n = stream[p + 2] | stream[p + 3] << 8;
        // A length that runs past the end stops the walk and keeps the records read so far;
        // without this test the iterators below would reach beyond the stream.
        if (p + 4 + n > stream.size()) break;
        result.push_back({stream[p] | stream[p + 1] << 8, Bytes(stream.begin() + long(p + 4), stream.begin() + long(p + 4 + n))});
        p += 4 + n;
    }
    return result;
}

// The two offsets point at the word holding the token length and at the first token byte of a
// record already in BIFF8 layout; formula cells use 20 and 22. The text comes back without its
// leading equals sign.
std::string FormulaText(const Bytes& biff8, int32_t lengthOffset, int32_t tokenOffset) {
    TFunctionCache cache;
    bool agg = false, sub = false;
    auto list = ConvertBiff8ToInternal(nullptr, 0, 0, agg, sub, cache, false, BitOps::GetWord(biff8, lengthOffset),
                                       tokenOffset, biff8);
    TFormulaTextOptions o;
    o.OmitEquals = true;
    return test::U8(TFormulaConvertInternalToText::TokensToText(*list, o));
}

// As Python's repr shows line ends.
std::string Escaped(const std::string& v) {
    std::string r;
    for (char ch : v) r += ch == '\n' ? std::string("\\n") : ch == '\r' ? std::string("\\r") : std::string(1, ch);
    return r;
}

// Expected font colours pass through here as well as the converted ones, so the numbering chosen
// only has to be the same on both sides.
std::string ColorText(const TExcelColor& c) {
    return c.IsAutomatic() ? "auto" + std::to_string(c.GetAutomaticKind()) : std::to_string(c.GetIndex() + 7);
}

// What the conversions make of a stream, in the oracle's line format.
struct TReadBack {
    std::vector<std::string> Lines;
    // Formula texts in stream order, kept out of Lines because they are compared with fixed
    // strings and not with the oracle.
    std::vector<std::string> Formulas;
};

// Makes one pass over the records and carries state between them, since some are complete only
// with a neighbour: a font waits for its colour, a formula for its text, and a BIFF2 cell may take
// its XF from an earlier 0x0044 record.
TReadBack ReadStream(const Bytes& stream) {
    TReadBack out;
    TPatternList fills;
    TBorderList borders;
    TExternSheetList externs;
    // The font is held back rather than written at once because a BIFF2 font gets its colour from
    // the 0x0045 record that follows it.
    TRecordPtr<TFontRecord> lastFont;
    std::vector<std::string> fonts, formats, xfs, cells;
    int32_t formatCounter = 0, ixfe = 0, pendingXf = 0;
    // The converted formula whose text result has not arrived yet. The string record has no
    // position of its own, so row and column are read from here.
    Bytes pendingString;
    auto fontLine = [](const TFontRecord& f) {
        std::ostringstream s;
        s << "F\t" << test::U8(f.Name) << '\t' << f.Size20 << '\t' << ((f.Style & fsBold) ? 1 : 0) << '\t'
          << ((f.Style & fsItalic) ? 1 : 0) << '\t' << f.Underline << '\t' << ColorText(f.Color);
        return s.str();
    };
    auto flushFont = [&] {
        if (lastFont) fonts.push_back(fontLine(*lastFont));
        lastFont.reset();
    };
    // Takes row and column from the first two words, so a BIFF2 cell has to be converted before it
    // is passed in. The XF index comes separately, because each generation stores it differently.
    auto cellLine = [&](const Bytes& biff8Cell, int32_t type, const std::string& value, int32_t xf) {
        std::ostringstream s;
        s << "C\t" << BitOps::GetWord(biff8Cell, 0) << '\t' << BitOps::GetWord(biff8Cell, 2) << '\t' << type << '\t'
          << value << '\t' << xf;
        cells.push_back(s.str());
    };
    // Seventeen significant digits tell any two doubles apart. A whole number gets the ending that
    // Python gives a float: 3 prints as 3.0, while text with a point or an exponent stays as it
    // is.
    auto number = [](double v) {
        std::ostringstream s;
        s.precision(17);
        s << v;
        std::string t = s.str();
        if (t.find('.') == std::string::npos && t.find('e') == std::string::npos) t += ".0";
        return t;
    };
    auto biff2Xf = [&](const Bytes& body) { // the XF a BIFF2 cell's attribute byte selects, as a file index
        // The low six bits of the byte after row and column are the XF index, so 0x45 selects 5.
        // They can't count past 63, so 63 stands for the index in the latest 0x0044 record when
        // that is above zero.
        const int32_t attr = body[4] & 0x3F;
        return attr == 63 && ixfe > 0 ? ixfe : attr;
    };
    for (const auto& [id, body] : Records(stream)) {
        // Must run before the switch: a second font record would otherwise replace the one still
        // held, and its line would be lost. Only 0x0045 is let through, as it still has to change
        // that font.
        if (id != 0x0045) flushFont();
        switch (id) {
        case 0x0031: case 0x0231:
            lastFont = TFontRecord::CreateFromBiff(R::ConvertFont(id, body), 1252);
            // Only the 0x0031 font stays open for a colour record; this one is finished as soon as
            // it is converted.
            if (id == 0x0231) flushFont();
            break;
        case 0x0045:
            // A colour record with no font waiting is ignored.
            if (lastFont) R::ApplyFontColor(body, *lastFont);
            flushFont();
            break;
        case 0x001E: case 0x041E:
            // Formats are numbered by their order in the stream, starting at 0.
            formats.push_back("M\t" + std::to_string(formatCounter++) + "\t" + test::U8(R::FormatText(id, body, 1252)));
            break;
        case 0x0043: case 0x0243: case 0x0443: {
            const Bytes b = id == 0x0043 ? R::ConvertXF2(body, false, false) : id == 0x0243 ? R::ConvertXF3(body)
                                                                                            : R::ConvertXF4(body);
            // The three generations meet in the BIFF5 layout, so one reader serves them all. It
            // stores fills and borders in the shared lists and leaves their indexes in the XF.
            auto xf = TXFRecord::CreateFromBiff5(b, nullptr, fills, borders);
            // Font indexes past 3 skip the unused index 4 of the file format.
            xfs.push_back("X\t" + std::to_string(xf->FontIndex) + "\t" + std::to_string(xf->FormatIndex) + "\t" +
                          std::to_string(xf->HAlignment) + "\t" + std::to_string(xf->Locked ? 1 : 0));
            break;
        }
        case 0x0044:
            ixfe = BitOps::GetWord(body, 0);
            break;
        case 0x0003: {
            const Bytes c = R::ConvertBiff2Cell(body);
            cellLine(c, 2, number(BytesToDouble(c, 6)), biff2Xf(body));
            break;
        }
        case 0x0002:
            // The converted cell supplies only row and column here; the number is read from the
            // original body.
            cellLine(R::ConvertBiff2Cell(body), 2, number(R::IntegerValue(body)), biff2Xf(body));
            break;
        case 0x0004: case 0x0204: {
            const Bytes c = id == 0x0004 ? R::ConvertBiff2Label(body, 1252) : R::ConvertLabel(body, 1252);
            std::u16string text;
            int64_t size = 0;
            ReadBiffString(true, c, 6, std::nullopt, text, size);
            cellLine(c, 1, "'" + Escaped(test::U8(text)) + "'", id == 0x0004 ? biff2Xf(body) : BitOps::GetWord(body, 4));
            break;
        }
        case 0x0007: case 0x0207:
            // Relies on an earlier formula with a text result, which left its position and XF
            // behind.
            cellLine(pendingString, 1, "'" + Escaped(test::U8(ReadBiff5String(id == 0x0207, body, 0, 1252))) + "'",
                     pendingXf);
            break;
        case 0x0203:
            // This record already has the layout that cellLine and the reading of the double at
            // offset 6 expect, so it needs no conversion.
            cellLine(body, 2, number(BytesToDouble(body, 6)), BitOps::GetWord(body, 4));
            break;
        case 0x0005: case 0x0205: {
            const Bytes c = id == 0x0005 ? R::ConvertBiff2Cell(body) : body;
            // Byte 7 tells an error from a boolean, and byte 6 is the value of either. A 1
            // followed by 0 is written as type 4 with value 1.
            cellLine(c, c[7] ? 5 : 4, std::to_string(c[6]), id == 0x0005 ? biff2Xf(body) : BitOps::GetWord(body, 4));
            break;
        }
        case 0x0006: case 0x0206: case 0x0406: {
            const Bytes f = R::ConvertFormula(id, body, 1252, nullptr, externs);
            out.Formulas.push_back(FormulaText(f, 20, 22));
            // These are the top two bytes of the double at offset 6. With both at 0xFF the double
            // would be a NaN, so no finite result is taken for text.
            if (f[12] == 0xFF && f[13] == 0xFF) { // a text result: the STRING record holds it
                // Leaves without a cell line; the line is written when the string record comes,
                // which keeps one line per cell.
                pendingString = f;
                pendingXf = id == 0x0006 ? biff2Xf(body) : BitOps::GetWord(body, 4);
                break;
            }
            cellLine(f, 2, number(BytesToDouble(f, 6)), id == 0x0006 ? biff2Xf(body) : BitOps::GetWord(body, 4));
            break;
        }
        default:
            break;
        }
    }
    // Groups the lines by kind, whatever the order of the records in the stream, because the
    // comparison goes line by line.
    for (auto* part : {&fonts, &formats, &xfs, &cells}) out.Lines.insert(out.Lines.end(), part->begin(), part->end());
    return out;
}

std::vector<std::string> OracleLines(const std::filesystem::path& file) {
    int rc = 0;
    std::istringstream in(test::RunPython("tests/OldBiff/old_oracle.py", {file.string()}, &rc));
    // An EXPECT and not an ASSERT, as the ASSERT macros work only in functions that return void.
    EXPECT_EQ(rc, 0);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // xlrd gives BIFF2 XFs no locked flag of their own and shows colours as stored.
        lines.push_back(line);
    }
    return lines;
}

TEST(Biff2To4Records, StreamsReadAsXlrdReadsThem) {
    std::vector<std::filesystem::path> files;
    for (const char* f : {"biff2_styles.xls", "biff3_styles.xls", "biff4_styles.xls"})
        files.push_back(test::DataDir() / "OldBiff" / f);
    // The hand-built files are read on every run, the real ones only where the corpus directory is
    // known.
    if (!test::CorpusDir().empty())
        for (const char* f : {"biff2.xls", "biff3.xls", "biff4.xls"}) files.push_back(test::CorpusDir() / "formats" / "files" / f);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::vector<std::string> expected = OracleLines(file);
        // The columns' formats (K lines) are compared where the column defaults are read.
        std::erase_if(expected, [](const std::string& line) { return line.rfind("K\t", 0) == 0; });
        const Bytes bytes = test::ReadFileBytes(file);
        const TReadBack got = ReadStream(bytes);
        // Rewrites the oracle's lines where the model holds the same fact in another form, so that
        // the comparison below can be exact.
        for (auto& line : expected) {
            if (line.rfind("F\t", 0) == 0) {
                // Colours 24 and 25 of the old palette are the system colours 64 and 65.
                const size_t tab = line.rfind('\t');
                const int32_t c = std::stoi(line.substr(tab + 1));
                line = line.substr(0, tab + 1) + ColorText(TExcelColor::FromBiffIndex(R::MapColorIndex(c)));
            }
            // xlrd tells dates from numbers by their format; both are numbers here.
            if (line.rfind("C\t", 0) == 0) {
                // The search from position 2 finds the tab after the row and the next one the tab
                // after the column, so a + 1 is the type. In a line with row 4, column 1 and type
                // 3, a is 5 and the character at 6 becomes 2.
                const size_t a = line.find('\t', line.find('\t', 2) + 1);
                if (line.compare(a + 1, 2, "3\t") == 0) line[a + 1] = '2';
            }
        }
        EXPECT_EQ(got.Lines.size(), expected.size());
        // Stops at the shorter list, so a missing line still shows where the two part instead of
        // reading past the end.
        for (size_t i = 0; i < std::min(got.Lines.size(), expected.size()); ++i) EXPECT_EQ(got.Lines[i], expected[i]);
    }
}

TEST(Biff2To4Records, FormulasOfTheOldGenerations) {
    std::vector<std::string> all;
    for (const char* f : {"biff2_styles.xls", "biff3_styles.xls", "biff4_styles.xls"})
        for (const auto& text : ReadStream(test::ReadFileBytes(test::DataDir() / "OldBiff" / f)).Formulas)
            all.push_back(text);
    EXPECT_EQ(all, (std::vector<std::string>{"A1+B1", "ABS(A1)", "ROUND(A1,0)", "SUM(A1:B1,2)"}));
    // Stands after the check of the hand-built files, which therefore runs with or without the
    // corpus.
    TABULO_REQUIRE_CORPUS();
    for (const char* f : {"biff2.xls", "biff3.xls", "biff4.xls"})
        EXPECT_EQ(ReadStream(test::ReadFileBytes(test::CorpusDir() / "formats" / "files" / f)).Formulas,
                  std::vector<std::string>{"\"abc\"&CHAR(13)&CHAR(10)&\"def\""});
}

TEST(Biff2To4Records, Biff2XFsAndTheirBorders) {
    TPatternList fills;
    TBorderList borders;
    // All four borders and the shade bit: thin lines of the window-text colour, pattern 17.
    const Bytes all = R::ConvertXF2(Bytes{3, 0, 0x45, 0xF9}, false, false);
    // In the input, 0x45 is format 5 with the 0x40 bit, and 0xF9 is alignment 1, four border bits
    // and the shade bit. In the output, 0x8051 holds pattern 17, bottom style 1 and bottom colour
    // 64; 0x8049 holds the top, left and right styles and the top colour; 0x2040 holds the left
    // and right colours.
    EXPECT_EQ(all, (Bytes{3, 0, 5, 0, 1, 0, 0x21, 0xB4, 0xC0, 0x20, 0x51, 0x80, 0x49, 0x80, 0x40, 0x20}));
    auto xf = TXFRecord::CreateFromBiff5(all, nullptr, fills, borders);
    const TTbuBorders& b = borders.Ref(xf->BorderIndex);
    for (const TTbuOneBorder* line : {&b.Left, &b.Right, &b.Top, &b.Bottom}) {
        EXPECT_EQ(line->Style, 1);
        EXPECT_TRUE(line->Color.Equals(TExcelColor::FromBiffIndex(64)));
    }
    // The model counts patterns one higher than the file, so 17 is read back as 18.
    EXPECT_EQ(fills.Ref(xf->FillIndex).Pattern, 18);
    EXPECT_TRUE(xf->Locked);
    // The style XF and the default cell XF placed before the first one keep only its font.
    EXPECT_EQ(R::ConvertXF2(Bytes{3, 0, 0x45, 0xF9}, true, true),
              (Bytes{3, 0, 0, 0, 0xF5, 0xFF, 0x21, 0xB4, 0xC0, 0x20, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(R::ConvertXF2(Bytes{3, 0, 0x45, 0xF9}, false, true),
              (Bytes{3, 0, 0, 0, 1, 0, 0x21, 0xB4, 0xC0, 0x20, 0, 0, 0, 0, 0, 0}));
    auto style = TXFRecord::CreateFromBiff5(R::ConvertXF2(Bytes{0, 0, 0, 0}, true, true), nullptr, fills, borders);
    EXPECT_TRUE(style->IsStyle);
    // A BIFF2 XF body needs four bytes; a shorter one throws instead of being filled up.
    EXPECT_THROW(R::ConvertXF2(Bytes{0, 0, 0}, false, false), ERangeError);
}

TEST(Biff2To4Records, OldPaletteColoursOfFillsAndBorders) {
    TPatternList fills;
    TBorderList borders;
    // BIFF3: solid fill of colour 24 on 25, a top line of colour 24.
    const uint16_t solid = 1 | 24 << 6 | 25 << 11;
    // The fill word is 1 + 1536 + 51200 = 0xCE01, stored low byte first in bytes 6 and 7. Byte 8
    // is the top line, with style 1 in the low three bits and the colour above them.
    const Bytes body = {0, 0, 0x01, 0xF8, 0, 0, uint8_t(solid), uint8_t(solid >> 8), 1 | 24 << 3, 0, 0, 0};
    auto xf = TXFRecord::CreateFromBiff5(R::ConvertXF3(body), nullptr, fills, borders);
    const TTbuFillPattern& fill = fills.Ref(xf->FillIndex);
    EXPECT_EQ(fill.Pattern, 2);
    EXPECT_TRUE(fill.FgColor.Equals(TExcelColor::FromBiffIndex(64)));
    EXPECT_TRUE(fill.BgColor.Equals(TExcelColor::FromBiffIndex(65)));
    EXPECT_TRUE(borders.Ref(xf->BorderIndex).Top.Color.Equals(TExcelColor::FromBiffIndex(64)));
    // Other indexes pass through unchanged.
    EXPECT_EQ(R::MapColorIndex(10), 10);
}

TEST(Biff2To4Records, FontsNamesAndFormats) {
    // The body is the height 240, the attribute word 5 for bold and underline, a length byte and
    // the name.
    auto font = TFontRecord::CreateFromBiff(R::ConvertFont(0x0031, Bytes{0xF0, 0, 0x05, 0, 5, 'T', 'i', 'm', 'e', 's'}), 1252);
    EXPECT_EQ(font->Name, u"Times");
    EXPECT_EQ(font->Size20, 240);
    EXPECT_TRUE(font->Style & fsBold);
    EXPECT_EQ(font->Underline, fuSingle);
    EXPECT_TRUE(font->Color.Equals(TExcelColor::FromBiffIndex(8))); // black until a FONTCOLOR says otherwise
    R::ApplyFontColor(Bytes{24, 0}, *font);
    EXPECT_TRUE(font->Color.IsAutomatic());

    TFunctionCache cache;
    TExternSheetList externs;
    // Builds a BIFF2 name body: three zero bytes, one byte each for the name length and the token
    // length, then the text and the tokens. Both lengths must fit in a byte.
    auto name2 = [&](const std::string& text, const Bytes& tokens) {
        Bytes b = {0, 0, 0, uint8_t(text.size()), uint8_t(tokens.size())};
        b.insert(b.end(), text.begin(), text.end());
        b.insert(b.end(), tokens.begin(), tokens.end());
        return R::ConvertName(0x0018, b, 2, 1252, nullptr, externs, nullptr, cache);
    };
    // An area token with first row 0, last row 2, first column 0 and last column 1, that is A1 to
    // B3. Rows take two bytes and columns one.
    const Bytes area = {0x25, 0, 0, 2, 0, 0, 1};
    auto print = name2("Print_Area", area);
    EXPECT_EQ(print->GetName(), std::u16string(1, u'\x06'));
    EXPECT_EQ(print->Options, 0x20);
    EXPECT_EQ(print->SheetIndex, 0);
    EXPECT_EQ(print->Tokens->Count(), 1);
    ASSERT_EQ(externs.Count(), 1); // the one sheet
    // The built-in names are matched by case, so the lower-case spelling stays an ordinary name
    // with no sheet. Without token bytes the list is empty, not null.
    auto plain = name2("print_area", {});
    EXPECT_EQ(plain->GetName(), u"print_area");
    EXPECT_EQ(plain->SheetIndex, -1);
    EXPECT_EQ(plain->Tokens->Count(), 0);
    EXPECT_EQ(R::BuiltInNameCode(u"Print_Titles"), 7);

    // BIFF2 command names: a macro flag, and a shortcut only for commands.
    Bytes command = {0x02, 0x00, 'k', 1, 0, 'M'};
    // The third byte is the shortcut; the flag 0x02 in the first byte becomes 0x08 in Options.
    auto cmd = R::ConvertName(0x0018, command, 2, 1252, nullptr, externs, nullptr, cache);
    EXPECT_EQ(cmd->Options, 0x08);
    EXPECT_EQ(cmd->ShortcutKey, u"k");

    // The 0x041E body has two bytes before the length, while 0x001E starts with it.
    EXPECT_EQ(R::FormatText(0x041E, Bytes{7, 0, 4, '0', '.', '0', '0'}, 1252), u"0.00");
    EXPECT_EQ(R::FormatText(0x001E, Bytes{1, 0xE9}, 1252), u"\u00e9");
}

TEST(Biff2To4Records, SheetLayoutRecords) {
    // With a count of zero only the count word is written. Each break in the next case gains a
    // column span from 0 to 255.
    EXPECT_EQ(R::ConvertPageBreaks(Bytes{0, 0}), (Bytes{0, 0}));
    EXPECT_EQ(R::ConvertPageBreaks(Bytes{2, 0, 5, 0, 9, 0}),
              (Bytes{2, 0, 5, 0, 0, 0, 255, 0, 9, 0, 0, 0, 255, 0}));
    // The column bytes 2 and 4 widen to words, and the width 0x1000 is kept.
    EXPECT_EQ(R::ConvertColWidth(Bytes{2, 4, 0x00, 0x10}), (Bytes{2, 0, 4, 0, 0x00, 0x10, 0, 0, 2, 0, 0, 0}));
    // The top bit of 0x80FF is not part of the height, which comes out as 255 behind an options
    // word of 0.
    EXPECT_EQ(R::ConvertDefaultRowHeight2(Bytes{0xFF, 0x80}), (Bytes{0, 0, 0xFF, 0x00}));
    EXPECT_EQ(R::ConvertWindow1(Bytes{1, 0, 2, 0, 3, 0, 4, 0, 1, 0}),
              (Bytes{1, 0, 2, 0, 3, 0, 4, 0, 0x39, 0, 0, 0, 0, 0, 1, 0, 0x58, 0x02}));
    auto w2 = R::ConvertWindow2(0x003E, Bytes{0, 1, 1, 0, 1, 3, 0, 2, 0});
    // The separate flag bytes are gathered into bits: 0x02 for grid lines, 0x04 for headings and
    // 0x10 for zero values.
    EXPECT_EQ(w2->Options, 0x16);
    EXPECT_EQ(w2->FirstRow, 3);
    EXPECT_EQ(w2->FirstCol, 2);
    // The XF word at the end, 0xF007, loses its high bits and becomes 7.
    EXPECT_EQ(R::ConvertRow2(Bytes{5, 0, 0, 0, 3, 0, 0x2C, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0x07, 0xF0}),
              (Bytes{5, 0, 0, 0, 3, 0, 0x2C, 0x01, 0, 0, 0, 0, 0, 0, 0x07, 0x00}));
    // Receives the first column, which is the first word of the body. The returned list is one
    // entry longer than the attributes read: two give three entries. In the second call the count
    // of 65535 is cut to the single attribute present, which gives two.
    int32_t first = 0;
    // Columns 1 and 2 (the column after the last is 3), attributes 0 and 4: one format.
    EXPECT_EQ(R::ConvertColumnDefault(Bytes{1, 0, 3, 0, 0, 0, 0, 4, 0, 0}, nullptr, first),
              (std::vector<int32_t>{0, 6, 0}));
    EXPECT_EQ(first, 1);
    // A count past the attributes the body holds.
    EXPECT_EQ(R::ConvertColumnDefault(Bytes{0, 0, 0xFF, 0xFF, 5, 0, 0}, nullptr, first).size(), 2u);
    // The byte flag 1 at offset 7 turns into the option bit 0x04, and four zero bytes are added at
    // the end.
    EXPECT_EQ(R::ConvertTable(0x0036, Bytes{1, 0, 2, 0, 3, 4, 0, 1, 9, 0, 8, 0}),
              (Bytes{1, 0, 2, 0, 3, 4, 0x04, 0, 9, 0, 8, 0, 0, 0, 0, 0}));
    // Three values are translated to Windows code page numbers: 1252, 10000 for Mac Roman and
    // 20127 for US-ASCII. A number such as 1251 is returned as it is.
    EXPECT_EQ(R::CodePageOfRecord(0x8001), 1252);
    EXPECT_EQ(R::CodePageOfRecord(0x8000), 10000);
    EXPECT_EQ(R::CodePageOfRecord(367), 20127);
    EXPECT_EQ(R::CodePageOfRecord(1251), 1251);
}

} // namespace
} // namespace tabulo
