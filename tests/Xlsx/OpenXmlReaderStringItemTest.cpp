/*
 * Checks how shared-string items, fonts and colours of a workbook are read, first from small XML
 * snippets and then from whole files compared with what openpyxl read. A snippet is wrapped in a
 * root element and followed by an end marker, so that a test can see both what a reading function
 * returned and where it left the reader. The file tests read the shared strings of a package from
 * start to finish and take the expected values from tab-separated text files. Sizes are compared
 * in twentieths of a point, and styles as bit sums.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/SharedStringItemReader.h"
#include "XlsxTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

const std::string MainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The stream is declared before the reader built on it, so the reader is destroyed first. The
// first NextTag stands on the root and the second on the first element of the snippet, which is
// where the reading functions expect to start. With an empty snippet the reader would already
// stand on the end marker.
struct TXmlText {
    TMemoryStream Stream;
    std::unique_ptr<TOpenXmlReader> Reader;
    explicit TXmlText(const std::string& xml) : Stream(Bytes("<root xmlns=\"" + MainNs + "\">" + xml + "<end/></root>")) {
        Reader = TOpenXmlReader::CreateOpenXmlStreamReader(Stream, false);
        Reader->SetMainNamespace(U16(MainNs));
        Reader->NextTag();
        Reader->NextTag();
    }
};

TRecordPtr<TxSSTRecord> Item(TXmlText& x) {
    auto r = ReadSharedStringItem(*x.Reader);
    // An item read too far or not far enough shows here, even when its text is right.
    EXPECT_EQ(U8(x.Reader->GetLocalName()), "end");  // the reader stands after the item
    return r;
}

// Starts from the default font, so a property the children don't mention keeps its default, such
// as size 200. The mask is filled in by ReadFont; a caller that passes none gets a throwaway one.
TTbuFont Font(const std::string& children, TTbuApplyFont* mask = nullptr) {
    TXmlText x("<font>" + children + "</font>");
    TTbuFont f;
    f.InitDefault();
    TTbuApplyFont none;
    ReadFont(*x.Reader, f, mask ? *mask : none);
    EXPECT_EQ(U8(x.Reader->GetLocalName()), "end");
    return f;
}

TExcelColor Color(const std::string& attrs) {
    TXmlText x("<color " + attrs + "/>");
    return ReadColor(*x.Reader, acFont);
}

// Undoes the escapes of the expected-value files in one pass, so an escaped backslash followed by
// n gives a backslash and an n, not a line break. A backslash before another character is dropped,
// and one at the very end is kept as it stands.
std::string UnescapeItem(const std::string& s) {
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

// What openpyxl read from a file: file name -> its string cell values.
std::map<std::string, std::vector<std::string>> Oracle(const std::string& name) {
    std::map<std::string, std::vector<std::string>> result;
    std::ifstream f(DataDir() / "Xlsx" / name);
    for (std::string line; std::getline(f, line);) {
        // The part before the first tab is the file name, and later tabs belong to the value.
        // Lines with the same name add up in file order, and lines without a tab are passed over.
        // A file that can't be opened gives an empty map, which the callers notice: one through
        // at(), the other through its minimum file count.
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) result[line.substr(0, tab)].push_back(UnescapeItem(line.substr(tab + 1)));
    }
    return result;
}

std::vector<TRecordPtr<TxSSTRecord>> ReadAllItems(TStream& stream, bool& hasSst) {
    bool strict = false;
    TOpenXmlReader reader(stream, strict, true, true, 0, u"", false);
    std::vector<TRecordPtr<TxSSTRecord>> items;
    reader.OpenSharedStrings();
    // No first tag means there is no shared-strings part to read, which is told through hasSst and
    // is not an error here.
    hasSst = reader.NextTag();
    if (!hasSst || reader.IsEmptyElement()) return items;
    // The name is copied because the reader moves on while the loop still compares with it.
    const std::u16string root(reader.GetRawElementName());
    reader.NextTag();
    while (!reader.AtEndTag(root)) {
        // Both branches must leave the reader behind the element; a branch that didn't would make
        // the loop endless.
        if (reader.GetElementName() == u"si") items.push_back(ReadSharedStringItem(reader));
        else reader.FinishElement();
    }
    return items;
}

} // namespace

TEST(OpenXmlReaderStringItem, TextAndRuns) {
    {
        TXmlText x("<si><t>only text</t></si>");
        auto r = Item(x);
        EXPECT_EQ(U8(r->Text), "only text");
        EXPECT_TRUE(r->Runs.empty());
    }
    {
        TXmlText x("<si/>");
        auto r = Item(x);
        EXPECT_TRUE(r->Text.empty());
    }
    {
        // A first run without properties carries no run; the bold one starts at 2.
        TXmlText x("<si><r><t>ab</t></r><r><rPr><b/></rPr><t>cd</t></r></si>");
        auto r = Item(x);
        EXPECT_EQ(U8(r->Text), "abcd");
        ASSERT_EQ(r->Runs.size(), 1u);
        EXPECT_EQ(r->Runs[0].FirstChar, 2);
        EXPECT_EQ(r->Runs[0].Font.Style & 1, 1);
        EXPECT_EQ(U8(r->Runs[0].Font.Name), "Arial");
        // The rPr names neither font nor size, so the run has the default Arial at 200 twentieths,
        // which is 10 points.
        EXPECT_EQ(r->Runs[0].Font.Size20, 200);
    }
    {
        // Runs at the very end with no text are dropped; phonetic text never reaches the text.
        TXmlText x("<si><r><rPr><i/></rPr><t>a</t></r><rPh sb=\"0\" eb=\"1\"><t>PHON</t></rPh>"
                   "<r><rPr><b/></rPr><t></t></r><r><rPr><b/></rPr></r><phoneticPr fontId=\"1\"/></si>");
        auto r = Item(x);
        EXPECT_EQ(U8(r->Text), "a");
        ASSERT_EQ(r->Runs.size(), 1u);
        EXPECT_EQ(r->Runs[0].FirstChar, 0);
    }
    {
        // An rPr that sets an empty name leaves the run out.
        TXmlText x("<si><t>x</t><r><rPr><rFont val=\"\"/></rPr><t>y</t></r><r><rPr/><t>z</t></r></si>");
        auto r = Item(x);
        EXPECT_EQ(U8(r->Text), "xyz");
        ASSERT_EQ(r->Runs.size(), 1u);
        // The offsets are x at 0, y at 1 and z at 2. The empty rPr of z still makes a run, while
        // the empty font name of y suppresses one.
        EXPECT_EQ(r->Runs[0].FirstChar, 2);
    }
    {
        // An inline string goes through the same kind of reading, and its blanks and line break
        // must survive.
        TXmlText x("<is><t xml:space=\"preserve\"> a\n b </t></is>");
        const TRichString s = ReadRichStringItem(*x.Reader);
        EXPECT_EQ(U8(s.Value), " a\n b ");
    }
}

TEST(OpenXmlReaderStringItem, Colors) {
    // The order of precedence is a true auto, then a usable theme, then rgb, then indexed. Theme
    // 12 is not usable, so the attributes behind it decide.
    EXPECT_EQ(Color("theme=\"3\" rgb=\"FF00FF00\""), TExcelColor::FromTheme(3));
    EXPECT_EQ(Color("theme=\"3\" tint=\"-0.25\""), TExcelColor::FromTheme(3, -0.25));
    EXPECT_EQ(Color("theme=\"12\" rgb=\"FF00FF00\" tint=\"0.5\""), TExcelColor::FromArgb(0xFF00FF00, 0.5));
    // File indexes are moved down by 7: 8 becomes 1 and 64 becomes 57. The expected indexed colour
    // has no tint, even where the file gives one.
    EXPECT_EQ(Color("theme=\"12\" indexed=\"8\""), TExcelColor::FromIndex(1));
    EXPECT_EQ(Color("indexed=\"64\" tint=\"0.5\""), TExcelColor::FromIndex(57));
    EXPECT_EQ(Color("theme=\"12\""), TExcelColor::FromAutomatic(acFont));
    EXPECT_EQ(Color("auto=\"1\" theme=\"3\""), TExcelColor::FromAutomatic(acFont));
    // Nine hex digits are accepted and the lowest 32 bits kept, so the leading 1 is lost.
    EXPECT_EQ(Color("auto=\"0\" rgb=\"123456789\""), TExcelColor::FromArgb(0x23456789));
    EXPECT_EQ(Color(""), TExcelColor::FromAutomatic(acFont));
    EXPECT_THROW(Color("auto=\"maybe\""), ETabuloCoreException);
    EXPECT_THROW(Color("theme=\"x\""), EConvertError);
    EXPECT_THROW(Color("rgb=\"GG\""), EConvertError);
    // The colour reader does not move.
    TXmlText x("<color rgb=\"FF000000\"/>");
    ReadColor(*x.Reader, acFont);
    EXPECT_EQ(U8(x.Reader->GetLocalName()), "color");
}

TEST(OpenXmlReaderStringItem, Fonts) {
    EXPECT_EQ(Font("<b val=\"0\"/>").Style & 1, 0);
    // Style is a sum of bits: 1 bold, 2 italic, 4 strike, 32 outline, 64 shadow, 128 condense and
    // 256 extend. Superscript is 8.
    EXPECT_EQ(Font("<b/><i/><strike/><outline/><shadow/><condense/><extend/>").Style, 1 | 2 | 4 | 32 | 64 | 128 | 256);
    EXPECT_EQ(Font("<u/>").Underline, 1);
    EXPECT_EQ(Font("<u val=\"none\"/>").Underline, 0);
    EXPECT_EQ(Font("<u val=\"doubleAccounting\"/>").Underline, 4);
    // An underline value that is not known counts as a single underline, the same as no value.
    EXPECT_EQ(Font("<u val=\"wavy\"/>").Underline, 1);
    EXPECT_EQ(Font("<sz val=\"10.5\"/>").Size20, 210);
    EXPECT_EQ(Font("<sz/>").Size20, 200);
    // 10.525 times 20 is 210.5, halfway between two whole sizes.
    EXPECT_EQ(Font("<sz val=\"10.525\"/>").Size20, 210);  // 210.5 rounds to even
    EXPECT_EQ(Font("<vertAlign val=\"superscript\"/>").Style, 8);
    // A later vertAlign replaces the earlier one, and baseline clears it.
    EXPECT_EQ(Font("<vertAlign val=\"subscript\"/><vertAlign val=\"baseline\"/>").Style, 0);
    EXPECT_EQ(U8(Font("<name val=\"Carlito\"/>").Name), "Carlito");
    // A name element without a value empties the name, unlike a size without a value, which keeps
    // the default.
    EXPECT_EQ(U8(Font("<rFont/>").Name), "");
    EXPECT_EQ(Font("<family val=\"2\"/><charset val=\"161\"/>").CharSet, 161);
    EXPECT_EQ(Font("<scheme val=\"major\"/>").Scheme, 2);
    // Scheme names are case-sensitive, so this one counts as no scheme.
    EXPECT_EQ(Font("<scheme val=\"Minor\"/>").Scheme, 0);
    EXPECT_EQ(Font("<color theme=\"1\"/>").Color, TExcelColor::FromTheme(1));
    // Unknown children, and children with children, are passed over.
    EXPECT_EQ(Font("<unknown><deep/></unknown><b/>").Style, 1);
    EXPECT_EQ(FontSchemeFromText(u"minor"), 1);

    TTbuApplyFont mask = TTbuApplyFont::Create(true);
    Font("<b val=\"0\"/><sz val=\"9\"/><vertAlign val=\"other\"/><color rgb=\"FF000000\"/>", &mask);
    // The mask tells which properties the file mentions, not their values: bold is marked although
    // it is switched off, and vertAlign marks both of its bits, 8 and 16, although its value is
    // unknown.
    EXPECT_EQ(mask.Style, 1 | 8 | 16);
    EXPECT_TRUE(mask.Size);
    EXPECT_TRUE(mask.Color);
    EXPECT_FALSE(mask.Name);
    EXPECT_FALSE(mask.Underline);
}

TEST(OpenXmlReaderStringItem, RichFixtureMatchesOpenpyxlAndItsRuns) {
    TMemoryStream stream(FileBytes(DataDir() / "Xlsx" / "oxreader_rich.xlsx"));
    bool hasSst = false;
    const auto items = ReadAllItems(stream, hasSst);
    const auto oracle = Oracle("oxreader_rich.strings.tsv").at("oxreader_rich.xlsx");
    // The loop below indexes both lists by the same number, so a difference in length has to stop
    // the test.
    ASSERT_EQ(items.size(), oracle.size());
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(U8(items[i]->Text), oracle[i]);

    // "ab" plain, "cd" bold Calibri 11 in theme colour 1, "ef" italic 10.5 in red.
    const auto& runs = items[1]->Runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].FirstChar, 2);
    EXPECT_EQ(runs[0].Font.Style, 1);
    EXPECT_EQ(U8(runs[0].Font.Name), "Calibri");
    EXPECT_EQ(runs[0].Font.Size20, 220);
    EXPECT_EQ(runs[0].Font.Family, 2);
    EXPECT_EQ(runs[0].Font.Scheme, 1);
    EXPECT_EQ(runs[0].Font.Color, TExcelColor::FromTheme(1));
    EXPECT_EQ(runs[1].FirstChar, 4);
    EXPECT_EQ(runs[1].Font.Style, 2);
    EXPECT_EQ(runs[1].Font.Size20, 210);
    EXPECT_EQ(runs[1].Font.Color, TExcelColor::FromArgb(0xFFFF0000));
    // Double underline and superscript in Courier New.
    ASSERT_EQ(items[3]->Runs.size(), 1u);
    EXPECT_EQ(items[3]->Runs[0].FirstChar, 2);
    EXPECT_EQ(items[3]->Runs[0].Font.Underline, 2);
    EXPECT_EQ(items[3]->Runs[0].Font.Style, 8);
    EXPECT_EQ(U8(items[3]->Runs[0].Font.Name), "Courier New");
}

// The comparison runs one way: a string openpyxl found must be among the shared strings, while
// extra shared strings are fine. A set is enough because order and repetition in the cells don't
// matter.
TEST(OpenXmlReaderStringItem, CorpusStringsMatchOpenpyxl) {
    TABULO_REQUIRE_CORPUS();
    const auto oracle = Oracle("oxreader_corpus_strings.tsv");
    int32_t files = 0, found = 0, total = 0;
    for (const auto& [name, values] : oracle) {
        TMemoryStream stream(FileBytes(CorpusDir() / "excel" / "files" / name));
        bool hasSst = false;
        std::set<std::string> texts;
        for (const auto& item : ReadAllItems(stream, hasSst)) texts.insert(U8(item->Text));
        if (texts.empty()) continue;  // inline strings only
        ++files;
        for (const auto& v : values) {
            ++total;
            if (texts.count(v)) ++found;
            else ADD_FAILURE() << name << ": " << v;
        }
    }
    std::cout << "shared strings: " << found << " of " << total << " openpyxl strings in " << files << " files\n";
    // Without a minimum, a run in which no file gave any text would pass.
    EXPECT_GT(files, 40);
}
