// Named cell styles: built-in names and numbers, STYLE records read and written as LibreOffice and
// Gnumeric wrote them (tests/data/Model/xf-*, checked against xlrd), and the style list's rules.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/CellStyles.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Model/ModelTestUtil.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

using test::TRawRecord;

std::vector<TRawRecord> ReadRecords(const std::string& name) { return test::ReadModelRecords("xf-" + name + ".records"); }

// "style NAME builtin=B xf=N" lines; blanks in names were written as "_".
std::map<std::string, int> ExpectedStyles(const std::string& name) {
    // A file that fails to open yields an empty map, which the count check in the test then
    // reports as soon as the records hold a style.
    std::ifstream f(test::DataDir() / "Model" / ("xf-" + name + ".expected"));
    std::map<std::string, int> out;
    for (std::string line; std::getline(f, line);) {
        std::istringstream s(line);
        std::string kind, styleName, builtin, xf;
        s >> kind >> styleName >> builtin >> xf;
        // Lines of other kinds are skipped. The first three characters, "xf=", are cut off before
        // the number is parsed, so "xf=17" gives 17.
        if (kind == "style") out[styleName] = std::stoi(xf.substr(3));
    }
    return out;
}

// Puts a name into the form of the expected file's keys, where a blank would have split the name
// during extraction.
std::string Underscored(const std::u16string& s) {
    std::string u = test::U8(s);
    for (char& c : u)
        if (c == ' ') c = '_';
    return u;
}

// The parameter is the writer's name, which selects both the .records and the .expected file.
class StyleOracle : public ::testing::TestWithParam<std::string> {};

TEST_P(StyleOracle, ReadsWhatXlrdReadsAndWritesTheRecordsBack) {
    TXFRecordList styleXFs, cellXFs;
    TBorderList borders;
    TPatternList fills;
    TBiff8XFMap map(styleXFs, cellXFs);
    TStyleRecordList styles;
    // Keeps each record's original bytes beside a plain pointer to the style made from them. The
    // style list owns the objects, so it must outlive this vector.
    std::vector<std::pair<std::vector<uint8_t>, const TStyleRecord*>> written;
    for (const TRawRecord& r : ReadRecords(GetParam())) {
        // Records are handled in file order because a STYLE record is resolved through the map,
        // which must already hold the XF it refers to.
        if (r.Id == TXFRecord::RecordId) map.AddXF(TXFRecord::CreateFromBiff8(r.Body, &map, fills, borders));
        if (r.Id == TStyleRecord::RecordId) {
            auto style = TStyleRecord::CreateFromBiff(r.Body, std::nullopt, &map);
            // The pointer has to be taken before the move below empties the unique pointer.
            written.emplace_back(r.Body, style.get());
            styles.Add(std::move(style));
        }
    }
    const auto expected = ExpectedStyles(GetParam());
    // The loop below only looks from records to expected names, so equal counts are what reveal an
    // expected style that was never read.
    ASSERT_EQ(size_t(styles.Count()), expected.size());
    for (const auto& [body, style] : written) {
        SCOPED_TRACE(Underscored(style->Name));
        // xlrd gives built-in outline styles their level in the name; the others match directly.
        const auto it = expected.find(Underscored(style->Name));
        ASSERT_NE(it, expected.end());
        // The expected number is the XF's position in the file, while StyleXF is an index in the
        // model's own list. The map translates one into the other.
        EXPECT_EQ(style->StyleXF, map.GetStyleXFIndex(it->second));
        EXPECT_EQ(styles.FindStyleXF(style->Name), style->StyleXF);
        TMemoryDataStream out;
        // Saving takes the file's XF number again, not the model index, otherwise the bytes could
        // differ from the original.
        style->SaveBiff8(out, it->second);
        // The first 4 bytes are the record header, two for the id and two for the length, which
        // the stored body lacks. Only the body's length is compared, so anything written after it
        // is covered just by the size check.
        EXPECT_EQ(std::vector<uint8_t>(out.Data().begin() + 4, out.Data().begin() + 4 + long(body.size())), body);
        EXPECT_EQ(int32_t(out.Data().size()), style->TotalSize());
    }
    EXPECT_EQ(styles.GetStyleNameForXF(0), u"Normal");
}

INSTANTIATE_TEST_SUITE_P(Writers, StyleOracle, ::testing::Values("libreoffice", "gnumeric"));

TEST(CellStyles, BuiltInNamesAndNumbers) {
    struct Case {
        std::u16string Name;
        int32_t Id, Level;
    };
    // Case and outer blanks don't matter, and an empty name counts as Normal. Outline names carry
    // a level from 1 but return it from 0, so "RowLevel_3" gives 2; suffixes 0 and 10 are
    // rejected.
    const Case cases[] = {{u" heading 1 ", 16, -1}, {u"RowLevel_3", 1, 2}, {u"collevel_7", 2, 6},
                          {u"RowLevel_0", -1, -1}, {u"RowLevel_10", -1, -1}, {u"INTERNAL__60", -1, -1},
                          {u"", 0, -1},           {u"NORMAL", 0, -1},      {u"Explanatory Text", 53, -1},
                          {u"60% - Accent6", 52, -1}, {u"Plot header", -1, -1}};
    for (const Case& c : cases) {
        // Starting from 99 proves that the call sets the level even when the name is unknown.
        int32_t level = 99;
        EXPECT_EQ(BuiltInStyleIdFromName(c.Name, level), c.Id) << test::U8(c.Name);
        EXPECT_EQ(level, c.Level) << test::U8(c.Name);
    }
    EXPECT_EQ(BuiltInStyleName(2, 6), u"ColLevel_7");
    EXPECT_EQ(BuiltInStyleName(1, 0), u"RowLevel_1");
    // A number without a name gets this substitute, which does not lead back to the number, as the
    // table above shows.
    EXPECT_EQ(BuiltInStyleName(60, -1), u"INTERNAL__60");
    EXPECT_EQ(BuiltInStyleName(31, -1), u"40% - Accent1");
    EXPECT_EQ(BuiltInStyleCategory(26), 1);
    EXPECT_EQ(BuiltInStyleCategory(16), 3);
    EXPECT_EQ(BuiltInStyleCategory(6), 5);
    EXPECT_EQ(BuiltInStyleCategory(40), 4);
    EXPECT_EQ(BuiltInStyleCategory(54), 0);
    // Every built-in name leads back to its number.
    for (int32_t n = 0; n < BuiltInStyleCount; ++n) {
        int32_t level = -1;
        // Level 3 is passed for every number but matters to the outline styles, where 1 becomes
        // "RowLevel_4".
        EXPECT_EQ(BuiltInStyleIdFromName(BuiltInStyleName(n, 3), level), n);
    }
}

TEST(CellStyles, BuiltInFormats) {
    const TTbuFormat good = BuiltInStyleFormat(26, -1);
    EXPECT_TRUE(good.IsStyle);
    EXPECT_EQ(good.FillPattern.Pattern, fpSolid);
    EXPECT_EQ(good.FillPattern.FgColor, TExcelColor::FromRGB(198, 239, 206));
    EXPECT_EQ(good.Font.Color, TExcelColor::FromRGB(0, 97, 0));
    const TTbuFormat title = BuiltInStyleFormat(15, -1);
    EXPECT_EQ(title.Font.Name, u"Cambria");
    EXPECT_EQ(title.Font.Scheme, fschMajor);
    const TTbuFormat accent = BuiltInStyleFormat(34, -1); // 20% - Accent2
    EXPECT_EQ(accent.FillPattern.FgColor, TExcelColor::FromTheme(5, 0.799981688894314));
    EXPECT_EQ(BuiltInStyleFormat(16, -1).Borders.Bottom.Style, bsThick);
    EXPECT_EQ(BuiltInStyleFormat(3, -1).Format, u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)");
    // An unknown number gives an uninitialized format instead of throwing.
    EXPECT_FALSE(BuiltInStyleFormat(-1, -1).IsInitialized());
}

// Returns the error code of a core exception, or -1 if nothing was thrown. Other exception types
// pass through and fail the test.
int CoreCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const ETabuloCoreException& e) {
        return e.ErrorCode();
    }
    return -1;
}

TEST(CellStyles, ListRules) {
    TStyleRecordList styles;
    TXFRecordList cells;
    TBorderList borders;
    TPatternList fills;
    styles.SetStyle(u"Normal", 0);
    styles.SetStyle(u" good ", 1);
    styles.SetStyle(u"Heading 1", 2);
    styles.SetStyle(u"Plot header", 3);
    EXPECT_EQ(styles.FindStyleXF(u"GOOD"), 1);
    EXPECT_EQ(styles.TryGetStyle(u"Good")->BuiltInId, 26);
    // Unlike the built-in name lookup, the list does not take an empty name for Normal, although
    // Normal is present.
    EXPECT_EQ(styles.FindStyleXF(u""), -1);
    EXPECT_EQ(styles.GetStyleNameForXF(3), u"Plot header");
    EXPECT_EQ(styles.GetStyleNameForXF(0), u"Normal");
    EXPECT_EQ(styles.GetStyleNameForXF(9), u"");

    // A built-in name is refused on either side of a rename, even "Bad", which is not in the list.
    // For "good", which is in it, the duplicate error 158 takes precedence.
    EXPECT_EQ(CoreCode([&] { styles.RenameStyle(u"Good", u"Fine"); }), 159);
    EXPECT_EQ(CoreCode([&] { styles.RenameStyle(u"Plot header", u"Bad"); }), 159);
    EXPECT_EQ(CoreCode([&] { styles.RenameStyle(u"Plot header", u"good"); }), 158);
    EXPECT_EQ(CoreCode([&] { styles.RenameStyle(u"Missing", u"Other"); }), 157);
    EXPECT_EQ(CoreCode([&] { styles.DeleteStyle(u"Heading 1", cells); }), 160);
    EXPECT_EQ(CoreCode([&] { styles.SetStyle(u"", 4); }), 155);
    EXPECT_EQ(CoreCode([&] { styles.SetStyle(std::u16string(256, u'x'), 4); }), 156);
    EXPECT_EQ(CoreCode([&] { styles.GetStyleName(99); }), 157);
    EXPECT_EQ(CoreCode([&] { TStyleRecord::CreateFromValues(u"", 0, -1, false, false, -1); }), 155);

    styles.RenameStyle(u"Plot header", u"Plot head");
    EXPECT_EQ(styles.FindStyleXF(u"plot head"), 3);
    EXPECT_EQ(styles.FindStyleXF(u"Plot header"), -1);

    // This cell format hangs on XF 3, the one "Plot head" uses, so the deletion has a dependent to
    // deal with.
    auto cell = TXFRecord::CreateFromValues(0, TTbuLinkedStyle{}, false, 0, 0, 0, false, false, false, false, true,
                                            vaBottom, haGeneral, 3, false, borders.AddOrReference(TTbuBorders::InitNone()),
                                            fills.AddOrReference(TTbuFillPattern::InitNone()), 0);
    cells.Add(std::move(cell));
    styles.DeleteStyle(u"Plot head", cells);
    EXPECT_FALSE(styles.ContainsStyle(u"Plot head"));
    // Cells of a deleted style fall back to XF 0, which is Normal here.
    EXPECT_EQ(cells.GetItem(0)->ParentXF, 0);
}

TEST(CellStyles, OutlineStylesExistButAreNotSaved) {
    TStyleRecordList styles;
    styles.SetStyle(u"Normal", 0);
    styles.EnsureOutlineStyles();
    // Normal plus seven row and seven column levels make 15. Rows and columns take turns, so
    // ColLevel_7 lands on 2 * 7 = 14.
    EXPECT_EQ(styles.Count(), 15);
    EXPECT_EQ(styles.FindStyleXF(u"RowLevel_1"), 1);
    EXPECT_EQ(styles.FindStyleXF(u"ColLevel_1"), 2);
    EXPECT_EQ(styles.FindStyleXF(u"ColLevel_7"), 14);
    const TStyleRecord* r = styles.TryGetStyle(u"RowLevel_3");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->NotSaved);
    EXPECT_EQ(r->Level, 2);
    TMemoryDataStream out;
    r->SaveBiff8(out, 5);
    EXPECT_TRUE(out.Data().empty());
    // The announced size must agree with the empty output.
    EXPECT_EQ(r->TotalSize(), 0);
}

TEST(CellStyles, StyleExAndShortRecords) {
    // A user style's STYLE record, then a STYLEEX marking it hidden and custom with properties.
    const std::vector<uint8_t> style = {0x15, 0x00, 0x02, 0x00, 0x00, 'M', 'y'};
    // The first two bytes hold the XF number, with the high bit clear for a user style. Then come
    // a two-byte character count, a flag byte for 8-bit characters and the name. Without a map the
    // XF number is kept as read.
    auto r = TStyleRecord::CreateFromBiff(style, std::nullopt, nullptr);
    EXPECT_EQ(r->Name, u"My");
    EXPECT_EQ(r->StyleXF, 0x15);
    EXPECT_EQ(r->BuiltInId, -1);
    TStyleRecordList styles;
    styles.Add(std::move(r));
    // After the 12-byte header that repeats the record id, 0x06 sets the hidden and custom bits.
    // Category, built-in data, a character count and the UTF-16 name follow, and the last five
    // bytes are the properties.
    std::vector<uint8_t> ex = {0x92, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x06, 2, 0xFF, 0xFF, 2, 0, 'M', 0, 'y', 0,
                               1, 2, 3, 4, 5};
    // The extension finds its style by name, so the style must already be in the list.
    styles.ApplyStyleEx(TStyleExRecord(ex));
    const TStyleRecord* s = styles.TryGetStyle(u"My");
    EXPECT_TRUE(s->Hidden);
    EXPECT_TRUE(s->Custom);
    EXPECT_EQ(s->Category, 2);
    EXPECT_EQ(s->XfProps, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    TMemoryDataStream out;
    s->SaveBiff8(out, 0x15);
    const std::vector<uint8_t>& d = out.Data();
    ASSERT_EQ(int32_t(d.size()), s->TotalSize());
    // Skips the STYLE header, its 7-byte body and the second header, 4 + 7 + 4 = 15 bytes, to
    // reach the STYLEEX body.
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 4 + long(style.size()) + 4, d.end()), ex);
    // A name longer than the record's data is cut off, never read past.
    ex[16] = 200;
    EXPECT_THROW(TStyleExRecord(ex).Name(), ERangeError);
    EXPECT_THROW(TStyleRecord::CreateFromBiff(std::span(style).first(1), std::nullopt, nullptr), ERangeError);
    // The high bit marks a built-in style, which needs a number and a level byte, but the data
    // ends after the number.
    const std::vector<uint8_t> builtIn = {0x00, 0x80, 0x03};
    EXPECT_THROW(TStyleRecord::CreateFromBiff(builtIn, std::nullopt, nullptr), ERangeError);
    TMemoryDataStream big;
    EXPECT_THROW(s->SaveBiff8(big, 4001), ETabuloXlsAdapterException);
}

} // namespace
