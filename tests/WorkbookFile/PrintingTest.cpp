// Printing through the workbook file: headers and footers, margins, print options, printer
// settings, page breaks, keep-together levels and the sheet background.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "Platform/Graphics/PictureCodec.h"
#include "Source/XlsAdapter/Model/BgPicRecord.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "common/CorpusExpected.h"
#include "common/TestUtil.h"
#include "tests/Values/HeaderFooterPage.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

class PrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        TBuiltWorkbook b(Xls);
        b.AddSheet(u"One");
        b.AddSheet(u"Two");
        b.Adopt();
    }
    TXlsFile Xls;
};

TEST(Printing, NothingOpen) {
    TXlsFile xls;
    const std::vector<std::function<void()>> calls = {
        [&] { xls.GetPageHeaderFooter(); },   [&] { xls.PrintScale(); },
        [&] { xls.GetPrintMargins(); },       [&] { xls.SetPrintMargins(TXlsMargins()); },
        [&] { xls.InsertHPageBreak(1, false); }, [&] { xls.KeepRowsTogether(1, 2, 1, true); },
        [&] { xls.GetSheetBackground(*std::make_unique<std::vector<uint8_t>>()); },
        [&] { xls.GetPrinterDriverSettings(); }, [&] { xls.PrintPaperSize(); },
        [&] { xls.GetPageHeaderFooterAsHtml(u"", u"f.xls", THeaderFooterRenderState{}); },
    };
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(RaisedError(calls[i]), "core 2") << i;
}

TEST_F(PrintingTest, ScaleWithoutPrinterData) {
    EXPECT_EQ(Xls.PrintScale(), 100);
    EXPECT_EQ(Xls.PrintCopies(), 1);
    EXPECT_EQ(Xls.PrintPaperSize(), 0);
    EXPECT_FALSE(Xls.PrintLandscape());
    Xls.SetPrintScale(80);
    EXPECT_EQ(Xls.PrintScale(), 80);
    // Setting it gave the sheet printer data.
    EXPECT_EQ(Xls.PrintXResolution(), 600);
    EXPECT_EQ(Xls.PrintYResolution(), 600);
    EXPECT_EQ(Xls.PrintOptions() & 4, 0);
}

// The page fields the state leaves empty print the current date and time and the active sheet's
// name; the text starts in the workbook's normal font.
TEST_F(PrintingTest, HeaderFooterAsHtml) {
    EXPECT_EQ(Xls.GetPageHeaderFooterAsHtml(u"", u"f.xls", THeaderFooterRenderState{}), u"");
    THeaderFooterRenderState state;
    state.Date = u"5/17/2024";
    state.Time = u"8:30 AM";
    const std::string given = U8(Xls.GetPageHeaderFooterAsHtml(u"&L&A&C&D &T&R&F", u"f.xls", state));
    EXPECT_NE(given.find(">One</td><td"), std::string::npos) << given;
    EXPECT_NE(given.find(">5/17/2024 8:30 AM</td><td"), std::string::npos) << given;
    EXPECT_NE(given.find(">f.xls</td></tr></table>"), std::string::npos) << given;
    EXPECT_NE(given.find("font-family:'" + U8(Xls.GetFont(0).Name) + "'"), std::string::npos) << given;
    state.SheetName = u"Given";
    Xls.SetActiveSheet(2);
    EXPECT_NE(U8(Xls.GetPageHeaderFooterAsHtml(u"&A", u"f.xls", state)).find(">Given</td>"), std::string::npos);
    const std::string now = U8(Xls.GetPageHeaderFooterAsHtml(u"[&D][&T][&A]", u"f.xls", THeaderFooterRenderState{}));
    EXPECT_EQ(now.find("[]"), std::string::npos) << now;
    EXPECT_NE(now.find("][Two]"), std::string::npos) << now;
}

// Page setups of a package that leave the orientation unstated, or state a scale or a number of
// copies outside its range (tests/data/XlsxSettings/make_stated_defaults.py).
TEST(Printing, StatedDefaultsOfPackages) {
    TXlsFile xls;
    xls.Open(DataDir() / "XlsxSettings" / "pagesetup-stated.xlsx");
    struct TCase {
        bool Landscape;
        int32_t Scale, Copies;
    } const cases[] = {{false, 100, 1}, {true, 100, 1}, {false, 400, 2}, {false, 100, 1}};
    ASSERT_EQ(xls.SheetCount(), 4);
    for (int32_t sheet = 1; sheet <= 4; ++sheet) {
        SCOPED_TRACE(U8(xls.GetSheetName(sheet)));
        xls.SetActiveSheet(sheet);
        const TCase& c = cases[sheet - 1];
        EXPECT_EQ(xls.PrintLandscape(), c.Landscape);
        EXPECT_EQ(xls.PrintScale(), c.Scale);
        EXPECT_EQ(xls.PrintCopies(), c.Copies);
    }
}

TEST_F(PrintingTest, MarginsAndOptions) {
    TXlsMargins m = Xls.GetPrintMargins();
    EXPECT_EQ(m.Left, 0.7480314960629921);
    EXPECT_EQ(m.Right, 0.7480314960629921);
    EXPECT_EQ(m.Top, 0.984251968503937);
    EXPECT_EQ(m.Bottom, 0.984251968503937);
    m = TXlsMargins{1, 2, 3, 4, 0.25, 0.125};
    Xls.SetPrintMargins(m);
    const TXlsMargins back = Xls.GetPrintMargins();
    EXPECT_EQ(std::vector<double>({back.Left, back.Top, back.Right, back.Bottom, back.Header, back.Footer}),
              std::vector<double>({1, 2, 3, 4, 0.25, 0.125}));
    Xls.SetPrintGridLines(true);
    Xls.SetPrintHCentered(true);
    Xls.SetPrintToFit(true);
    Xls.SetPrintNumberHorizontalPages(2);
    Xls.SetPageStart(NullableInt32(7));
    EXPECT_TRUE(Xls.PrintGridLines() && Xls.PrintHCentered() && Xls.PrintToFit());
    EXPECT_FALSE(Xls.PrintHeadings() || Xls.PrintVCentered());
    EXPECT_EQ(Xls.PrintNumberHorizontalPages(), 2);
    EXPECT_EQ(Xls.PageStart().Value(), 7);
    // The other sheet keeps its own settings.
    Xls.SetActiveSheet(2);
    EXPECT_FALSE(Xls.PrintGridLines());
    EXPECT_EQ(Xls.GetPrintMargins().Left, 0.7480314960629921);
}

TEST_F(PrintingTest, HeadersAndFooters) {
    THeaderAndFooter hf;
    hf.DefaultHeader = u"&Lleft";
    hf.EvenFooter = u"even";
    hf.DifferentOddEven = true;
    Xls.SetPageHeaderFooter(hf);
    EXPECT_EQ(Xls.GetPageHeaderFooter().EvenFooter, u"even");
    // A default text replaces the variants' switches.
    Xls.SetPageFooter(u"&Cpage &P");
    EXPECT_EQ(Xls.PageFooter(), u"&Cpage &P");
    EXPECT_EQ(Xls.PageHeader(), u"&Lleft");
    EXPECT_FALSE(Xls.GetPageHeaderFooter().DifferentOddEven);
}

struct TSplit {
    std::u16string Text, Left, Center, Right;
};

TEST(Printing, SplitHeaderFooterSections) {
    const TSplit cases[] = {
        {u"abc", u"", u"abc", u""},
        {u"&Lx&Ry", u"x", u"", u"y"},
        {u"&Rr&Ll&Cc", u"l", u"c", u"r"},
        {u"&lx", u"", u"&lx", u""},
        {u"", u"", u"", u""},
        {u"&L&\"Arial\"A&C&P of &N&R&D", u"&\"Arial\"A", u"&P of &N", u"&D"},
    };
    for (const TSplit& c : cases) {
        std::u16string l, m, r;
        TExcelFile::SplitHeaderFooterSections(c.Text, l, m, r);
        EXPECT_EQ(U8(l), U8(c.Left)) << U8(c.Text);
        EXPECT_EQ(U8(m), U8(c.Center)) << U8(c.Text);
        EXPECT_EQ(U8(r), U8(c.Right)) << U8(c.Text);
    }
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

bool IsCode(std::u16string_view t, size_t i) {
    return i + 1 < t.size() && t[i] == u'&' && (t[i + 1] == u'L' || t[i + 1] == u'C' || t[i + 1] == u'R');
}

// A section code followed at once by another code or by the end of the text.
bool HasEmptySection(std::u16string_view t) {
    for (size_t i = 0; i < t.size(); ++i)
        if (IsCode(t, i) && (i + 2 == t.size() || IsCode(t, i + 2))) return true;
    return false;
}

// Every header and footer text of the corpus's binary workbooks against openpyxl's parser
// (tests/data/WorkbookFile/header-sections.tsv, made by tools/oracles/header-sections.py).
TEST(Printing, SectionsAgreeWithOpenpyxl) {
    std::ifstream in(DataDir() / "WorkbookFile" / "header-sections.tsv");
    ASSERT_TRUE(in);
    std::string line;
    int compared = 0, unparsed = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        for (std::string col; std::getline(ss, col, '\t');) cols.push_back(Unescape(col));
        cols.resize(4);
        std::u16string l, m, r;
        TExcelFile::SplitHeaderFooterSections(U16(cols[0]), l, m, r);
        // openpyxl reads only sections in the order L, C, R and gives nothing for any other text;
        // its pattern needs a character in every section it finds, so that an empty section takes
        // the next code as its text.
        if (HasEmptySection(U16(cols[0])) || (cols[1].empty() && cols[2].empty() && cols[3].empty())) {
            ++unparsed;
            continue;
        }
        ++compared;
        // openpyxl's pattern ends with "$", which also matches before the text's final line feed:
        // the section that ends the text may have it in ours only.
        const std::string text = cols[0];
        auto same = [&](const std::u16string& ours, const std::string& theirs) {
            const std::string o = U8(ours);
            return o == theirs || (o == theirs + "\n" && text.size() >= o.size() &&
                                   text.compare(text.size() - o.size(), o.size(), o) == 0);
        };
        EXPECT_TRUE(same(l, cols[1])) << text;
        EXPECT_TRUE(same(m, cols[2])) << text;
        EXPECT_TRUE(same(r, cols[3])) << text;
    }
    EXPECT_GT(compared, 15);
    RecordProperty("unparsed_by_openpyxl", unparsed);
}

TEST_F(PrintingTest, PageBreaks) {
    Xls.InsertHPageBreak(10, false);
    Xls.InsertHPageBreak(10, true);
    Xls.InsertHPageBreak(3, false);
    Xls.InsertVPageBreak(0, false);
    EXPECT_EQ(Xls.HPageBreakCount(), 2);
    EXPECT_TRUE(Xls.HasHPageBreak(10));
    EXPECT_FALSE(Xls.HasHPageBreak(11));
    EXPECT_TRUE(Xls.HasVPageBreak(0));
    Xls.DeleteHPageBreak(10);
    Xls.DeleteHPageBreak(11);
    EXPECT_EQ(Xls.HPageBreakCount(), 1);
    EXPECT_EQ(RaisedError([&] { Xls.InsertHPageBreak(1048577, false); }), "core 3");
    EXPECT_EQ(RaisedError([&] { Xls.HasVPageBreak(-1); }), "core 4");
    EXPECT_EQ(RaisedError([&] { Xls.InsertHPageBreak(1048576, false); }), "none");
    Xls.ClearPageBreaks();
    EXPECT_EQ(Xls.HPageBreakCount() + Xls.VPageBreakCount(), 0);
}

TEST_F(PrintingTest, KeepTogether) {
    EXPECT_FALSE(Xls.HasKeepRowsTogether());
    Xls.KeepRowsTogether(5, 5, 3, true);
    EXPECT_FALSE(Xls.HasKeepRowsTogether());
    Xls.KeepRowsTogether(5, 8, 2, true);
    // Rows 5 .. 7 bind to the next one; row 8 does not.
    EXPECT_EQ(std::vector<int32_t>({Xls.GetKeepRowsTogether(4), Xls.GetKeepRowsTogether(5), Xls.GetKeepRowsTogether(7),
                                    Xls.GetKeepRowsTogether(8)}),
              std::vector<int32_t>({0, 2, 2, 0}));
    Xls.KeepRowsTogether(5, 8, 1, false);
    EXPECT_EQ(Xls.GetKeepRowsTogether(6), 2);
    Xls.KeepRowsTogether(6, 7, 1, true);
    EXPECT_EQ(Xls.GetKeepRowsTogether(6), 1);
    // Level 0 touches only rows that have a record.
    Xls.KeepRowsTogether(1, 100, 0, true);
    EXPECT_FALSE(Xls.HasKeepRowsTogether());
    EXPECT_EQ(Xls.RowCount(), 7);

    Xls.KeepColsTogether(2, 4, 3, false);
    Xls.KeepColsTogether(3, 3, 1, false);
    EXPECT_EQ(std::vector<int32_t>({Xls.GetKeepColsTogether(1), Xls.GetKeepColsTogether(2), Xls.GetKeepColsTogether(3),
                                    Xls.GetKeepColsTogether(4), Xls.GetKeepColsTogether(5)}),
              std::vector<int32_t>({0, 3, 3, 3, 0}));
    EXPECT_TRUE(Xls.HasKeepColsTogether());
    EXPECT_EQ(RaisedError([&] { Xls.KeepColsTogether(1, 2, -1, true); }), "core 5");
    EXPECT_EQ(RaisedError([&] { Xls.KeepRowsTogether(0, 2, 1, true); }), "core 3");
}

TEST_F(PrintingTest, PrinterSettings) {
    EXPECT_TRUE(Xls.GetPrinterDriverSettings().IsEmpty());
    const std::vector<uint8_t> bytes(9000, 7);
    EXPECT_EQ(Xls.PrintCopies(), 1);
    EXPECT_EQ(Xls.Workbook().Sheets().GetSheet(0)->PageSetup->Setup->GetRawOptions() & 4, 4);
    Xls.SetPrinterDriverSettings(TPrinterDriverSettings(bytes));
    EXPECT_EQ(Xls.GetPrinterDriverSettings().Data, bytes);
    // The sheet has printer data now.
    EXPECT_EQ(Xls.Workbook().Sheets().GetSheet(0)->PageSetup->Setup->GetRawOptions() & 4, 0);
    EXPECT_EQ(AdapterCode([&] { Xls.SetPrintOptions(0x10000); }), 31);
    Xls.SetPrinterDriverSettings(TPrinterDriverSettings());
    EXPECT_TRUE(Xls.GetPrinterDriverSettings().IsEmpty());
}

TEST_F(PrintingTest, PaperFromPrinterSettings) {
    Xls.SetPrintPaperSize(9);
    EXPECT_EQ(U8(Xls.PrintPaperDimensions().PaperName).substr(0, 2), "A4");
    // A size the table does not know: the driver's settings give width and height in tenths of
    // millimetres.
    Xls.SetPrintPaperSize(500);
    std::vector<uint8_t> pls(100, 0);
    pls[74] = 4 | 8;
    pls[82] = 0xB8, pls[83] = 0x0B; // 3000: 300 mm high
    pls[84] = 0xD0, pls[85] = 0x07; // 2000: 200 mm wide
    Xls.SetPrinterDriverSettings(TPrinterDriverSettings(pls));
    const TPaperDimensions d = Xls.PrintPaperDimensions();
    EXPECT_EQ(U8(d.PaperName), "Custom");
    EXPECT_NEAR(d.Width, 2000 * 100 / 254.0, 1e-9);
    EXPECT_NEAR(d.Height, 3000 * 100 / 254.0, 1e-9);
    Xls.SetPrinterDriverSettings(TPrinterDriverSettings());
    EXPECT_EQ(Xls.PrintPaperDimensions().Width, 0);
}

// ---- background ----

TRgbaImage Decoded(const std::vector<uint8_t>& bytes) {
    TRgbaImage image;
    EXPECT_TRUE(TPictureCodec::Decode(bytes, image));
    return image;
}

TEST_F(PrintingTest, BackgroundSetAndRemoved) {
    std::vector<uint8_t> out;
    EXPECT_EQ(Xls.GetSheetBackground(out), TXlsImgType::Unknown);
    EXPECT_TRUE(out.empty());
    const std::vector<uint8_t> png = ReadFileBytes(DataDir() / "WorkbookFile" / "background.png");
    Xls.SetSheetBackground(png);
    EXPECT_EQ(Xls.GetSheetBackground(out), TXlsImgType::Png);
    EXPECT_EQ(out, png);
    Xls.SetSheetBackground({});
    EXPECT_EQ(Xls.GetSheetBackground(out), TXlsImgType::Unknown);
}

// background.xls holds the picture of background.png as Excel writes one: a bitmap spread over a
// BITMAP record, an empty CONTINUE record and one with the rest (made by make_background.py).
TEST(Printing, BinaryBackgroundComesBackAsPng) {
    TXlsFile xls;
    xls.Open(DataDir() / "WorkbookFile" / "background.xls");
    xls.SetActiveSheet(xls.SheetCount());
    std::vector<uint8_t> out;
    ASSERT_EQ(xls.GetSheetBackground(out), TXlsImgType::Png);
    const TRgbaImage got = Decoded(out);
    const TRgbaImage original = Decoded(ReadFileBytes(DataDir() / "WorkbookFile" / "background.png"));
    EXPECT_EQ(got.Width, original.Width);
    EXPECT_EQ(got.Height, original.Height);
    EXPECT_EQ(got.Pixels, original.Pixels);
    // Written back, the block is the one read, in pieces of 8220 and 8212 bytes.
    const TBgPicRecord& record = *xls.Workbook().Sheets().GetSheet(xls.SheetCount() - 1)->Background;
    EXPECT_EQ(record.SavedData(), record.ImageData());
    EXPECT_EQ(static_cast<int64_t>(record.ImageData().size()), record.Filled());
}

TEST(BgPicRecord, SavedInPieces) {
    // A 20000-byte bitmap behind the 8-byte header.
    std::vector<uint8_t> block(20008, 0x11);
    block[0] = 9, block[1] = 0, block[2] = 1, block[3] = 0;
    block[4] = 0x20, block[5] = 0x4E, block[6] = 0, block[7] = 0;
    // A core header of a 24-bit bitmap.
    const uint8_t core[12] = {12, 0, 0, 0, 100, 0, 66, 0, 1, 0, 24, 0};
    std::copy(std::begin(core), std::end(core), block.begin() + 8);
    TBgPicRecord record(TBgPicRecord::RecordId, block, nullptr);
    EXPECT_EQ(record.TotalSize(), 20020);
    TMemoryDataStream out;
    record.SaveToStream(out, TSaveData(), 0);
    const std::vector<uint8_t>& bytes = out.Data();
    ASSERT_EQ(bytes.size(), 20020u);
    auto word = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8; };
    EXPECT_EQ(word(0), 0x00E9);
    EXPECT_EQ(word(2), 8220);
    EXPECT_EQ(word(4 + 8220), 0x003C);
    EXPECT_EQ(word(4 + 8220 + 2), 8212);
    EXPECT_EQ(word(8 + 8220 + 8212 + 2), 3576);
}

TEST(BgPicRecord, RoomIsWhatTheRecordsHold) {
    // The header claims almost 4 GB; the record holds 40 bytes.
    std::vector<uint8_t> data(40, 0);
    data[0] = 9, data[2] = 1, data[4] = 0xF0, data[5] = 0xFF, data[6] = 0xFF, data[7] = 0xFF;
    TBgPicRecord claimed(TBgPicRecord::RecordId, data, nullptr);
    EXPECT_EQ(claimed.ImageData().size(), 40u);
    TXlsImgType kind = TXlsImgType::Png;
    std::vector<uint8_t> picture{1};
    claimed.GetImage(kind, picture);
    EXPECT_EQ(kind, TXlsImgType::Unknown);
    EXPECT_TRUE(picture.empty());
    // Bytes missing from what the header declares cannot be written.
    EXPECT_EQ(AdapterCode([&] { claimed.SavedData(); }), 4);
    // More bytes than declared: the range error of reading the record.
    data[4] = 8, data[5] = data[6] = data[7] = 0;
    TBgPicRecord over(TBgPicRecord::RecordId, data, nullptr);
    EXPECT_THROW(over.ImageData(), ERangeError);
}

} // namespace

// For tools/oracles/header-footer-html.py: with TABULO_HEADER_HTML_OUT naming a file, every header
// and footer text of every corpus workbook, and the texts of tests/data/WorkbookFile/
// header-codes.txt, are written to it as JSON lines with their HTML for one page (3 of 7, the
// fields the script gives), for checking the HTML with an HTML parser. Skipped otherwise.
namespace {

std::string HeaderHtmlJson(std::u16string_view text) {
    std::string out = "\"";
    for (const char c : U8(text)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The sheet's own name for &A; a picture for each section.
THeaderFooterRenderState OraclePage() {
    THeaderFooterRenderState s = PageThreeOfSeven(u"");
    s.Pictures = {u"left.png", u"centre.png", u"right.png"};
    return s;
}

void WriteHeaderHtml(std::ofstream& out, TXlsFile& xls, const std::string& file, int32_t sheet,
                     const char* key, const std::u16string& text) {
    if (text.empty()) return;
    out << "{\"file\": " << HeaderHtmlJson(U16(file)) << ", \"sheet\": " << HeaderHtmlJson(xls.GetSheetName(sheet))
        << ", \"key\": \"" << key << "\", \"text\": " << HeaderHtmlJson(text)
        << ", \"html\": " << HeaderHtmlJson(xls.GetPageHeaderFooterAsHtml(text, U16(file), OraclePage())) << "}\n";
}

} // namespace

TEST(PrintingCorpus, HeaderFooterHtmlForTheOracle) {
    const char* target = std::getenv("TABULO_HEADER_HTML_OUT");
    if (!target) GTEST_SKIP() << "TABULO_HEADER_HTML_OUT not set";
    std::ofstream out(target);
    {
        TXlsFile xls;
        TBuiltWorkbook built(xls);
        built.AddSheet(u"Codes");
        built.Adopt();
        std::ifstream codes(DataDir() / "WorkbookFile" / "header-codes.txt");
        ASSERT_TRUE(codes);
        for (std::string line; std::getline(codes, line);)
            if (!line.empty() && line[0] != '#') WriteHeaderHtml(out, xls, "header-codes.txt", 1, "codes", U16(Unescape(line)));
    }
    if (CorpusDir().empty()) return;
    for (const char* sub : {"excel", "formats"}) {
        const std::map<std::string, std::string> passwords = test::CorpusPasswords(CorpusDir() / sub);
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(CorpusDir() / sub / "files")) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            TXlsFile xls;
            try {
                if (const auto p = passwords.find(path.filename().string()); p != passwords.end())
                    xls.Protection().SetOpenPassword(U16(p->second));
                xls.Open(path);
            } catch (const std::exception&) {
                continue;
            }
            for (int32_t sheet = 1; sheet <= xls.SheetCount(); ++sheet) {
                xls.SetActiveSheet(sheet);
                const THeaderAndFooter hf = xls.GetPageHeaderFooter();
                const std::string name = path.filename().string();
                WriteHeaderHtml(out, xls, name, sheet, "header", hf.DefaultHeader);
                WriteHeaderHtml(out, xls, name, sheet, "footer", hf.DefaultFooter);
                WriteHeaderHtml(out, xls, name, sheet, "evenHeader", hf.EvenHeader);
                WriteHeaderHtml(out, xls, name, sheet, "evenFooter", hf.EvenFooter);
                WriteHeaderHtml(out, xls, name, sheet, "firstHeader", hf.FirstHeader);
                WriteHeaderHtml(out, xls, name, sheet, "firstFooter", hf.FirstFooter);
            }
        }
    }
}
