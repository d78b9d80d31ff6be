// FONT, FORMAT and PALETTE records cut from workbooks that LibreOffice and Gnumeric wrote
// (tests/data/Model/formats-*, made by make_format_fixtures.py): the model reads what xlrd reads
// from the same files and writes the records back.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/Palette.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Model/ModelTestUtil.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

using test::TRawRecord;

// The parameter picks the fixture: "gnumeric" reads "formats-gnumeric.records". The test opens the
// matching ".expected" file itself.
std::vector<TRawRecord> ReadRecords(const std::string& name) { return test::ReadModelRecords("formats-" + name + ".records"); }

// "key=value" fields after the leading words of an expectation line.
std::map<std::string, std::string> Fields(const std::string& line) {
    std::map<std::string, std::string> out;
    std::istringstream s(line);
    for (std::string w; s >> w;) {
        const size_t eq = w.find('=');
        // The kind and index at the front of the line have no '=' and are dropped here; the caller
        // parses those two itself.
        if (eq == std::string::npos) continue;
        // The name runs to the end of the line and may hold blanks.
        if (w.compare(0, eq, "name") == 0) {
            // For a line ending in " name=Courier New" the search finds the blank before the key
            // and + 6 steps over " name=", which leaves "Courier New". The key needs that blank
            // before it, so it cannot be the first word of the line.
            out["name"] = line.substr(line.find(" name=") + 6);
            break;
        }
        out[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return out;
}

// SaveToStream writes a four-byte header, id and length, before the body. Dropping it leaves bytes
// that can be compared with TRawRecord::Body and given to CreateFromBiff again.
std::vector<uint8_t> Saved(const TBaseRecord& r) {
    TMemoryDataStream out;
    r.SaveToStream(out, TSaveData{}, 0);
    return std::vector<uint8_t>(out.Data().begin() + 4, out.Data().end());
}

// Turns the model's underline value into the number that the expectation files hold. The
// accounting kinds are the plain codes plus 0x20, so single accounting is 0x21, or 33 in the
// decimal text that std::stoi reads. Anything else, no underline included, gives 0.
int32_t UnderlineCode(int32_t underline) {
    switch (underline) {
    case fuSingle: return 1;
    case fuDouble: return 2;
    case fuSingleAccounting: return 0x21;
    case fuDoubleAccounting: return 0x22;
    default: return 0;
    }
}

class FormatOracle : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        FCulture = TTabuloFormatSettings::Create(u"en-US");
        FScope = std::make_unique<TCultureScope>(*FCulture);
    }
    // Declared before FScope because members are destroyed in reverse order: the scope ends while
    // the culture it was made from still exists.
    std::unique_ptr<TTabuloFormatSettings> FCulture;
    std::unique_ptr<TCultureScope> FScope;
};

} // namespace

// Works in two passes. The first loads the records into the font list, the format list and the
// palette, and checks that each one saves back to what was read. The second walks the expectation
// lines and looks up each index in those lists.
TEST_P(FormatOracle, ReadsWhatXlrdReadsAndWritesTheSameBytes) {
    const std::vector<TRawRecord> records = ReadRecords(GetParam());
    ASSERT_FALSE(records.empty());
    TFontRecordList fonts;
    TFormatRecordList formats;
    TWorkbookPalette palette;
    int fontRecords = 0, formatRecords = 0;
    // File order matters for fonts: AddRecord is given no index, so the position decides it, while
    // a FORMAT record carries its own. Records with other ids fall through the switch and are
    // ignored.
    for (const TRawRecord& r : records) {
        switch (r.Id) {
        case TFontRecord::RecordId: {
            auto font = TFontRecord::CreateFromBiff(r.Body);
            // The head comes back as read, but for the underline bit that writers set as they
            // please (LibreOffice for every underline, Gnumeric never; ours for single ones);
            // names are written with 8-bit characters where they fit (LibreOffice writes 16-bit
            // ones) and read back the same.
            std::vector<uint8_t> saved = Saved(*font);
            // The next lines index into the saved bytes and copy 14 of them, so a shorter result
            // has to stop the test here.
            ASSERT_GE(saved.size(), 14u);
            EXPECT_EQ((saved[2] & 0x04) != 0, font->Underline == fuSingle);
            std::vector<uint8_t> head(r.Body.begin(), r.Body.begin() + 14);
            // 0xFB is every bit but 0x04. With that bit cleared on both sides, the rest of the
            // byte and the other 13 bytes must match exactly.
            head[2] &= 0xFB;
            saved[2] &= 0xFB;
            EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 14), head) << "FONT " << fontRecords;
            // The 0x04 bit is now cleared in the saved bytes, so a font with a single underline
            // has to read back equal without it.
            EXPECT_TRUE(TFontRecord::CreateFromBiff(saved)->Equals(*font)) << "FONT " << fontRecords;
            fonts.AddRecord(std::move(font));
            ++fontRecords;
            break;
        }
        case TFormatRecord::RecordId: {
            auto format = TFormatRecord::CreateFromBiff(r.Body);
            // No leeway as for FONT: the whole body must match, the character width of the text
            // included.
            EXPECT_EQ(Saved(*format), r.Body) << "FORMAT " << test::U8(format->FormatText);
            formats.Add(std::move(format));
            ++formatRecords;
            break;
        }
        case TPaletteRecord::RecordId: {
            auto p = TPaletteRecord::CreateFromBiff(r.Id, r.Body);
            EXPECT_EQ(Saved(*p), r.Body);
            palette.SetRecord(std::move(p));
            break;
        }
        }
    }
    // Six records take the font indexes 0 to 3, 5 and 6, so more than five makes sure that the gap
    // at index 4 is crossed.
    ASSERT_GT(fontRecords, 5);
    ASSERT_GT(formatRecords, 5);
    ASSERT_NE(palette.Record(), nullptr);

    std::ifstream in(test::DataDir() / "Model" / ("formats-" + GetParam() + ".expected"));
    ASSERT_TRUE(in);
    int fontsChecked = 0, formatsChecked = 0, coloursChecked = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string kind;
        int32_t index = 0;
        s >> kind >> index;
        if (kind == "font") {
            // xlrd puts a placeholder where the file has no font 4.
            if (index == 4) continue;
            // Fields are read with at(), which throws on a missing key, so an incomplete
            // expectation line fails the test instead of being compared with a default.
            const auto f = Fields(line);
            const TTbuFont font = fonts.GetFont(index);
            EXPECT_EQ(test::U8(font.Name), f.at("name")) << line;
            EXPECT_EQ(font.Size20, std::stoi(f.at("height"))) << line;
            EXPECT_EQ(font.HasStyle(fsBold), f.at("weight") == "700") << line;
            EXPECT_EQ(font.HasStyle(fsItalic), f.at("italic") == "1") << line;
            EXPECT_EQ(font.HasStyle(fsStrikeOut), f.at("struck") == "1") << line;
            EXPECT_EQ(font.HasStyle(fsOutline), f.at("outline") == "1") << line;
            EXPECT_EQ(font.HasStyle(fsShadow), f.at("shadow") == "1") << line;
            // One field drives two flags: escapement 1 expects superscript alone, 2 subscript
            // alone, and 0 neither.
            EXPECT_EQ(font.HasStyle(fsSuperscript), f.at("escapement") == "1") << line;
            EXPECT_EQ(font.HasStyle(fsSubscript), f.at("escapement") == "2") << line;
            EXPECT_EQ(UnderlineCode(font.Underline), std::stoi(f.at("underline"))) << line;
            EXPECT_EQ(font.Color.ToBiffIndex(nullptr, acFont), std::stoi(f.at("colour"))) << line;
            EXPECT_EQ(font.Family, std::stoi(f.at("family"))) << line;
            EXPECT_EQ(font.CharSet, std::stoi(f.at("charset"))) << line;
            ++fontsChecked;
        } else if (kind == "format") {
            std::string text;
            // std::ws eats the blank after the index; getline then takes the rest of the line, so
            // blanks inside a format stay.
            std::getline(s >> std::ws, text);
            EXPECT_EQ(test::U8(formats.GetFormat(index)), text) << line;
            ++formatsChecked;
        } else if (kind == "colour") {
            std::string hex;
            s >> hex;
            // "FF8000" parses to 0xFF8000, which the shifts below split into red 0xFF, green 0x80
            // and blue 0.
            const uint32_t rgb = uint32_t(std::stoul(hex, nullptr, 16));
            // Colour indexes in the file start at 8 for the palette, whose slots count from 0:
            // colour 8 is slot 0 and colour 63 is slot 55.
            EXPECT_EQ(palette.GetColor(index - 8, TUIColor::Empty()),
                      TUIColor::FromRgb(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)))
                << line;
            ++coloursChecked;
        }
    }
    // Equal counts show that no record went without an expectation line. The placeholder at index
    // 4 is counted on neither side.
    EXPECT_EQ(fontsChecked, fontRecords);
    EXPECT_EQ(formatsChecked, formatRecords);
    EXPECT_EQ(coloursChecked, 56);

    // Equal fonts are found again, and the custom formats too.
    for (int32_t i = 0; i < fontRecords + 1; ++i) {
        if (i == 4) continue;
        const int32_t found = fonts.AddFont(fonts.GetFont(i));
        EXPECT_EQ(fonts.GetFont(found), fonts.GetFont(i)) << i;
        // The search may stop at an earlier equal font, so the index can be lower than i but not
        // higher.
        EXPECT_LE(found, i);
    }
    EXPECT_EQ(fonts.Count(), fontRecords);
    // Slots without a record are null and skipped. Texts are compared rather than indexes, since
    // two records may hold the same text and AddFormat returns one index for it.
    for (int32_t i = 0; i < formats.SlotCount(); ++i)
        if (formats.GetRecord(i) != nullptr) EXPECT_EQ(formats.GetFormat(formats.AddFormat(formats.GetFormat(i))), formats.GetFormat(i));
    EXPECT_EQ(formats.AddFormat(u"#,##0.0000"), formats.AddFormat(u"#,##0.0000"));
}

// The values are parts of the fixture file names, so a new writer needs its own .records and
// .expected files.
INSTANTIATE_TEST_SUITE_P(Writers, FormatOracle, ::testing::Values("libreoffice", "gnumeric"));
