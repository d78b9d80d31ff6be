// Excel 2, 3 and 4 worksheet files opened through the workbook-file object: the real files of the
// shared corpus against what LibreOffice displays, and the hand-built streams of
// tests/data/OldBiff/make_old_streams.py against python3-xlrd.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Biff2To4RecordLoader.h"
#include "Source/XlsAdapter/Biff/Biff5NoteRecord.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/CorpusExpected.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using test::U16;
using test::U8;

std::string Shown(TXlsFile& xls, int32_t row, int32_t col) {
    TUIColor color;
    int32_t xf = 0;
    return U8(xls.GetStringFromCellOnSheet(xls.ActiveSheet(), row, col, color, xf).Value);
}

TEST(OldBiffLoad, CorpusWorksheetsOpenAsOneSheetNamedAfterTheFile) {
    TABULO_REQUIRE_CORPUS();
    const auto formats = test::CorpusDir() / "formats";
    for (const char* stem : {"biff2", "biff3", "biff4"}) {
        SCOPED_TRACE(stem);
        const auto file = formats / "files" / (std::string(stem) + ".xls");
        TXlsFile xls;
        xls.Open(file);
        ASSERT_EQ(xls.SheetCount(), 1);
        EXPECT_EQ(U8(xls.GetSheetName(1)), stem);
        EXPECT_EQ(xls.FileFormat(), TWorkbookFileFormat::Xls);
        // LibreOffice names the sheet itself: the one reference of the file is the one to read.
        std::filesystem::path reference;
        for (const auto& e : std::filesystem::directory_iterator(formats / "reference"))
            if (e.path().filename().string().rfind(std::string(stem) + ".xls.", 0) == 0) reference = e.path();
        ASSERT_FALSE(reference.empty());
        const test::TCsvRows rows = test::ReadCsvFile(reference);
        int32_t cells = 0, matched = 0;
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                if (rows[r][c].empty()) continue;
                ++cells;
                const std::string expected = test::ComparableActual(U16(rows[r][c]));
                const std::string actual = test::ComparableActual(U16(Shown(xls, int32_t(r + 1), int32_t(c + 1))));
                EXPECT_EQ(actual, expected) << "row " << r + 1 << " col " << c + 1;
                matched += actual == expected;
            }
        EXPECT_GT(cells, 0);
        std::printf("  %s: %d of %d cells match\n", stem, matched, cells);
        // Excel 3 and 4 name the user who saved the file.
        if (stem != std::string("biff2")) {
            const TMiscRecordList& misc = xls.Workbook().Globals().MiscLast;
            ASSERT_EQ(misc.Count(), 1);
            const auto* access = dynamic_cast<const TWriteAccessRecord*>(misc[0]);
            ASSERT_NE(access, nullptr);
            EXPECT_EQ(U8(access->GetUserName()), "God");
        }
    }
}

// Texts as Python shows them.
std::string EscapedText(const std::string& v) {
    std::string r;
    for (char ch : v) r += ch == '\n' ? std::string("\\n") : ch == '\r' ? std::string("\\r") : std::string(1, ch);
    return r;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

// What python3-xlrd reads from the file (tests/OldBiff/old_oracle.py), by kind of line.
std::map<char, std::vector<std::vector<std::string>>> Oracle(const std::filesystem::path& file) {
    int rc = 0;
    std::istringstream in(test::RunPython("tests/OldBiff/old_oracle.py", {file.string()}, &rc));
    EXPECT_EQ(rc, 0);
    std::map<char, std::vector<std::vector<std::string>>> lines;
    for (std::string line; std::getline(in, line);) {
        auto fields = Split(line);
        if (fields.empty()) continue;
        const char kind = fields[0][0];
        fields.erase(fields.begin());
        lines[kind].push_back(std::move(fields));
    }
    return lines;
}

// Every cell the oracle lists has its value, and the font name, number format and horizontal
// alignment of the XF the oracle names.
void ExpectCellsAsXlrdReadsThem(const std::filesystem::path& file) {
    SCOPED_TRACE(file.filename().string());
    auto oracle = Oracle(file);
    ASSERT_FALSE(oracle['C'].empty());
    TXlsFile xls;
    xls.Open(file);
    std::map<std::string, std::string> formats;
    for (const auto& m : oracle['M']) formats[m[0]] = m.size() > 1 ? m[1] : "";
    for (const auto& c : oracle['C']) {
        const int32_t row = std::stoi(c[0]) + 1, col = std::stoi(c[1]) + 1;
        SCOPED_TRACE("cell " + c[0] + "," + c[1]);
        int32_t xf = -1;
        TCellValue v = xls.GetCellValueAndFormat(row, col, xf);
        const int type = std::stoi(c[2]);
        const std::string& value = c[3];
        if (v.Kind == TCellType::Formula) {
            const TSingleFormulaValue& r = v.FormulaResult;
            v = r.ValueType == fvStringValue ? TCellValue(r.StringValue) : TCellValue(r.Number);
        }
        if (type == 1) {
            ASSERT_EQ(v.Kind, TCellType::StringValue);
            EXPECT_EQ("'" + EscapedText(U8(v.RichText.Value)) + "'", value);
        } else if (type == 4 || type == 5) {
            ASSERT_EQ(v.Kind, type == 4 ? TCellType::Boolean : TCellType::Error);
            EXPECT_EQ(v.Number, std::stod(value));
        } else {
            ASSERT_TRUE(v.Kind == TCellType::Number || v.Kind == TCellType::DateTime);
            if (v.Kind == TCellType::Number) EXPECT_EQ(v.Number, std::stod(value));
        }
        const auto& x = oracle['X'].at(static_cast<size_t>(std::stoi(c[4])));
        const TTbuFormat format = xls.GetFormat(xf);
        int32_t font = std::stoi(x[0]);
        if (font > 4) --font; // the oracle leaves out the placeholder at index 4
        EXPECT_EQ(U8(format.Font.Name), oracle['F'].at(static_cast<size_t>(font))[0]);
        const std::string expectedFormat = formats[x[1]] == "General" ? "" : formats[x[1]];
        EXPECT_EQ(U8(format.Format) == "General" ? "" : U8(format.Format), expectedFormat);
        EXPECT_EQ(format.HAlignment, std::stoi(x[2]));
    }
}

TEST(OldBiffLoad, HandBuiltStreamsLoadAsXlrdReadsThem) {
    for (const char* name : {"biff2_styles.xls", "biff3_styles.xls", "biff4_styles.xls"})
        ExpectCellsAsXlrdReadsThem(test::DataDir() / "OldBiff" / name);
    TABULO_REQUIRE_CORPUS();
    for (const char* name : {"biff2.xls", "biff3.xls", "biff4.xls"})
        ExpectCellsAsXlrdReadsThem(test::CorpusDir() / "formats" / "files" / name);
}

TEST(OldBiffLoad, Biff2FontColoursAndBuiltInNames) {
    TXlsFile xls;
    xls.Open(test::DataDir() / "OldBiff" / "biff2_styles.xls");
    TWorkbookGlobals& g = xls.Workbook().Globals();
    // FONTCOLOR colours the FONT before it; old colour 24 is the system window text.
    const TTbuFont times = xls.GetFont(1);
    EXPECT_EQ(U8(times.Name), "Times New Roman");
    EXPECT_TRUE(times.Color.Equals(TExcelColor::FromBiffIndex(2)));
    EXPECT_EQ(times.Style & 1, 1); // bold
    EXPECT_TRUE(xls.GetFont(2).Color.Equals(TExcelColor::FromBiffIndex(64)));
    // Print_Area becomes the built-in name of code 6 on the sheet; another case stays a name.
    ASSERT_EQ(g.Names.Count(), 2);
    EXPECT_EQ(g.Names[0]->GetName(), std::u16string(1, u'\x06'));
    EXPECT_EQ(g.Names[0]->Options & 0x20, 0x20);
    EXPECT_EQ(g.Names[1]->GetName(), u"print_area");
    // The style XF and the default cell XF stand before the file's four XFs.
    EXPECT_EQ(g.CellXFs.Count(), 5);
    EXPECT_GE(g.StyleXFs.Count(), 1);
}

using Bytes = std::vector<uint8_t>;

void Record(Bytes& out, uint16_t id, const Bytes& body) {
    out.insert(out.end(), {uint8_t(id), uint8_t(id >> 8), uint8_t(body.size()), uint8_t(body.size() >> 8)});
    out.insert(out.end(), body.begin(), body.end());
}

// A BIFF2 NOTE: row, column, the length of the whole text, then this record's characters.
Bytes NoteBody(uint16_t row, uint16_t col, uint16_t total, const std::string& chars) {
    Bytes b = {uint8_t(row), uint8_t(row >> 8), uint8_t(col), uint8_t(col >> 8), uint8_t(total), uint8_t(total >> 8)};
    b.insert(b.end(), chars.begin(), chars.end());
    return b;
}

TEST(OldBiffLoad, LongNotesJoinTheirFollowUpRecords) {
    Bytes stream;
    Record(stream, 0x0009, {0x02, 0x00, 0x10, 0x00});
    Record(stream, 0x001C, NoteBody(2, 1, 11, "first "));
    Record(stream, 0x001C, NoteBody(0xFFFF, 0, 5, "part."));
    Record(stream, 0x001C, NoteBody(0, 0, 3, "two"));
    Record(stream, 0x000A, {});
    TMemoryStream input(stream);
    TWorkbook workbook(nullptr, nullptr);
    TWorkbookGlobals& g = workbook.Globals();
    TXls2_4RecordLoader loader(input, g, nullptr, nullptr, nullptr);
    ASSERT_TRUE(loader.IsBiff2To4Stream());
    loader.SetEncoding(std::nullopt);
    g.SheetDirectory.Add(TBoundSheetRecord::CreateWithPosition(0, u"Notes", 0));
    workbook.LoadFromRecordLoader(loader, nullptr);
    TSheet& sheet = *workbook.Sheets()[0];
    const auto* read = loader.Notes().NotesOf(sheet);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0]->Row, 3);
    EXPECT_EQ((*read)[0]->Col, 2);
    EXPECT_EQ(U8((*read)[0]->Text), "first part.");
    EXPECT_EQ(U8((*read)[1]->Text), "two");
    // At the end of the load they become the comments of their cells.
    loader.FinishLoad();
    EXPECT_TRUE(loader.Notes().Empty());
    ASSERT_EQ(sheet.Notes->Count(), 2);
    ASSERT_NE(sheet.Notes->Find(2, 1), nullptr);
    EXPECT_EQ(U8(sheet.Notes->Find(2, 1)->GetText().Value), "first part.");
    EXPECT_EQ(U8(sheet.Notes->Find(0, 0)->GetText().Value), "two");
}

TEST(OldBiffLoad, CodePageRecordsDecodeTheTextsAfterThem) {
    // Two BIFF2 labels holding the byte 0x8E: before CODEPAGE 0x8000 (Mac Roman) it is the
    // default Windows-1252 character, after it the Mac one.
    Bytes stream;
    Record(stream, 0x0009, {0x02, 0x00, 0x10, 0x00});
    Record(stream, 0x0004, {0, 0, 0, 0, 0, 0, 0, 1, 0x8E});
    Record(stream, 0x0042, {0x00, 0x80});
    Record(stream, 0x0004, {1, 0, 0, 0, 0, 0, 0, 1, 0x8E});
    Record(stream, 0x000A, {});
    TMemoryStream input(stream);
    TXlsFile xls;
    xls.OpenStream(input, TWorkbookFileFormat::Automatic);
    EXPECT_EQ(U8(xls.GetSheetName(1)), "Sheet"); // a stream without a file name
    EXPECT_EQ(Shown(xls, 1, 1), "\u017D");
    EXPECT_EQ(Shown(xls, 2, 1), "\u00E9");
}

TEST(OldBiffLoad, AStringAfterAnotherCellFindsNoFormula) {
    // A text-result FORMULA in A1, a NUMBER put over it, then the STRING: the formula is gone,
    // and the sheet ends at the STRING (told) rather than the string written into the number.
    Bytes stream;
    Record(stream, 0x0209, {0x00, 0x00, 0x10, 0x00, 0x00, 0x00});
    Record(stream, 0x0206, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 3, 0, 0x1E, 1, 0});
    Record(stream, 0x0203, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F});
    Record(stream, 0x0207, {1, 0, 'x'});
    Record(stream, 0x000A, {});
    TMemoryStream input(stream);
    TXlsFile xls;
    ASSERT_NO_THROW(xls.OpenStream(input, TWorkbookFileFormat::Automatic));
    EXPECT_EQ(Shown(xls, 1, 1), "1.5");
}

TEST(OldBiffLoad, NewerBofsAndProtectedStreams) {
    auto open = [](const Bytes& bytes) {
        TMemoryStream input(bytes);
        TXlsFile xls;
        xls.OpenStream(input, TWorkbookFileFormat::Automatic);
        return Shown(xls, 1, 1);
    };
    // A newer-form BOF that names Excel 4 reads as Excel 4: the cell is a BIFF3/4 NUMBER.
    Bytes biff4;
    Record(biff4, 0x0809, {0x00, 0x04, 0x10, 0x00, 0x00, 0x00});
    Record(biff4, 0x0203, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}); // 1.5
    Record(biff4, 0x000A, {});
    EXPECT_EQ(open(biff4), "1.5");
    // One that names Excel 5 or 8 is refused, never read with the old layouts.
    for (uint8_t version : {0x05, 0x06}) {
        Bytes newer = biff4;
        newer[5] = version;
        try {
            open(newer);
            FAIL() << int(version);
        } catch (const ETabuloXlsAdapterException& e) {
            EXPECT_EQ(e.ErrorCode(), 7);
        }
    }
    // A protected worksheet cannot be read.
    Bytes locked;
    Record(locked, 0x0009, {0x02, 0x00, 0x10, 0x00});
    Record(locked, 0x002F, {0, 0, 0, 0});
    Record(locked, 0x000A, {});
    try {
        open(locked);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 54);
    }
}

TEST(OldBiffLoad, ProtectionRecordsReachTheirModels) {
    // A BIFF2 worksheet with its sheet protected by a password, windows locked, the file reserved
    // by a user (a code-page string, converted) and write-reserved.
    Bytes stream;
    Record(stream, 0x0009, {0x02, 0x00, 0x10, 0x00});
    Record(stream, 0x0012, {1, 0});
    Record(stream, 0x0013, {0x4B, 0xCE});
    Record(stream, 0x0019, {1, 0});
    Record(stream, 0x005B, {1, 0, 0, 0, 3, 'A', 'n', 0xE9});
    Record(stream, 0x0086, {});
    Record(stream, 0x000A, {});
    TMemoryStream input(stream);
    TWorkbook workbook(nullptr, nullptr);
    TWorkbookGlobals& g = workbook.Globals();
    TXls2_4RecordLoader loader(input, g, nullptr, nullptr, nullptr);
    ASSERT_TRUE(loader.IsBiff2To4Stream());
    loader.SetEncoding(std::nullopt);
    g.SheetDirectory.Add(TBoundSheetRecord::CreateWithPosition(0, u"Locked", 0));
    workbook.LoadFromRecordLoader(loader, nullptr);
    const TSheet& sheet = *workbook.Sheets()[0];
    const TSheetProtectionOptions o = sheet.GetProtectionOptions();
    EXPECT_TRUE(o.Contents && o.Objects && o.Scenarios);
    ASSERT_TRUE(sheet.Protection && sheet.Protection->Password);
    EXPECT_EQ(sheet.Protection->Password->GetVerifier(), 0xCE4B);
    ASSERT_TRUE(g.FileEncryption.FileSharing);
    EXPECT_TRUE(g.FileEncryption.FileSharing->GetReadOnlyRecommended());
    EXPECT_EQ(U8(g.FileEncryption.FileSharing->GetUserName()), "An\u00e9");
    EXPECT_TRUE(g.FileEncryption.WriteProt);
}

} // namespace

namespace {

std::string Hex16(const std::u16string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char16_t c : s)
        for (uint8_t b : {uint8_t(c & 0xFF), uint8_t(c >> 8)}) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    return out;
}

} // namespace

// The notes of BIFF2-4 worksheets (written by make_note_fixtures.py) and of a BIFF7 workbook become
// comments whose cells and texts are those python3-xlrd reads, each with the standard box.
TEST(OldBiffLoad, NotesBecomeTheCommentsXlrdReads) {
    const std::vector<std::filesystem::path> files = {
        test::DataDir() / "OldBiff" / "notes-biff2.xls", test::DataDir() / "OldBiff" / "notes-biff3.xls",
        test::DataDir() / "OldBiff" / "notes-biff4.xls", test::DataDir() / "Biff5Load" / "biff7.xls"};
    for (const auto& file : files) {
        TXlsFile xls;
        xls.Open(file);
        std::string ours;
        for (int32_t s = 0; s < xls.Workbook().Sheets().Count(); ++s) {
            TSheet* sheet = xls.Workbook().Sheets()[s];
            if (!sheet->Notes.IfCreated()) continue;
            for (const TNoteRecord* n : SortedNotes(*sheet->Notes)) {
                ours += "N " + std::to_string(s) + " " + std::to_string(n->Row) + " " + std::to_string(n->Col) + " " +
                        Hex16(n->GetText().Value) + "\n";
                EXPECT_NE(n->GetImageAnchor(), nullptr) << file.filename();
                EXPECT_FALSE(n->Visible());
            }
        }
        EXPECT_EQ(ours, test::RunPython("tests/OldBiff/xlrd_notes.py", {file.string()})) << file.filename();
        EXPECT_NE(ours.find('\n'), std::string::npos) << file.filename();
    }
}

// COLUMNDEFAULT gives whole columns the cell attributes of its body, also when a COLWIDTH of the
// column follows it: the format of each column is that of the XF xlrd gives the column.
TEST(OldBiffLoad, Biff2ColumnDefaultsAreTheFormatsXlrdReads) {
    const auto file = test::DataDir() / "OldBiff" / "biff2_column_defaults.xls";
    auto oracle = Oracle(file);
    ASSERT_EQ(oracle['K'].size(), 4u);
    TXlsFile xls;
    xls.Open(file);
    std::map<std::string, std::string> formats;
    for (const auto& m : oracle['M']) formats[m[0]] = m.size() > 1 ? m[1] : "";
    const auto expectFormat = [&](int32_t col, size_t xlrdXf) {
        SCOPED_TRACE("column " + std::to_string(col));
        const auto& x = oracle['X'].at(xlrdXf);
        const TTbuFormat format = xls.GetFormat(xls.GetColFormat(col + 1));
        EXPECT_EQ(U8(format.Font.Name), oracle['F'].at(static_cast<size_t>(std::stoi(x[0])))[0]);
        const std::string expected = formats[x[1]] == "General" ? "" : formats[x[1]];
        EXPECT_EQ(U8(format.Format) == "General" ? "" : U8(format.Format), expected);
        EXPECT_EQ(format.HAlignment, std::stoi(x[2]));
    };
    std::set<int32_t> named;
    for (const auto& k : oracle['K']) {
        named.insert(std::stoi(k[0]));
        expectFormat(std::stoi(k[0]), static_cast<size_t>(std::stoi(k[1])));
    }
    // Columns no record names keep the default format.
    for (int32_t col : {0, 4, 5, 7})
        if (!named.count(col)) expectFormat(col, 0);
    // The width that followed the default is kept with it.
    EXPECT_EQ(xls.GetColWidth(4), 4000);
}

} // namespace tabulo
