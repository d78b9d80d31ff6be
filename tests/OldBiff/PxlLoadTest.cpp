// Pocket Excel files opened through the workbook-file object: the hand-built version 1 and 2
// files of tests/data/OldBiff/make_pxl.py, protected files, and which loader automatic opening
// picks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using Bytes = std::vector<uint8_t>;
using test::U8;

std::string ShownPxl(TXlsFile& xls, int32_t row, int32_t col) {
    TUIColor color;
    int32_t xf = 0;
    return U8(xls.GetStringFromCellOnSheet(xls.ActiveSheet(), row, col, color, xf).Value);
}

TEST(PxlLoad, HandBuiltFilesLoadWithValuesRowsFormatsAndColours) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        TXlsFile xls;
        xls.Open(test::DataDir() / "OldBiff" / ("pxl_v" + std::to_string(version) + ".pxl"));
        EXPECT_EQ(xls.FileFormat(), TWorkbookFileFormat::Pxl);
        ASSERT_EQ(xls.SheetCount(), 1);
        EXPECT_EQ(U8(xls.GetSheetName(1)), "Sheet1");
        EXPECT_EQ(ShownPxl(xls, 1, 1), "325.0%");
        EXPECT_EQ(ShownPxl(xls, 1, 2), "hello");
        EXPECT_EQ(ShownPxl(xls, 2, 1), "TRUE");
        EXPECT_EQ(ShownPxl(xls, 2, 2), "4.25");
        EXPECT_EQ(ShownPxl(xls, 3, 1), "abc");
        if (version == 2) EXPECT_EQ(ShownPxl(xls, 1, 3), "3.25"); // =Rate, a name of the file
        int32_t xf = -1;
        const TCellValue b2 = xls.GetCellValueAndFormat(2, 2, xf);
        EXPECT_EQ(b2.Kind, TCellType::Formula);
        EXPECT_EQ(U8(b2.RichText.Value), "=A1+1");

        // Row 1 is 20 points in version 1 and 300 twips in version 2: 300 twips either way.
        TCellList& cells = *xls.Workbook().Sheets()[0]->Cells;
        ASSERT_TRUE(cells.HasRowRecord(0));
        EXPECT_EQ(cells.GetRowEntry(0).RowRecord->GetHeight(), 300);

        // A1 has the file's second XF: its own format, a red solid fill, right aligned, on the
        // file's second font (italic Tahoma in the automatic colour).
        xls.GetCellValueAndFormat(1, 1, xf);
        const TTbuFormat a1 = xls.GetFormat(xf);
        EXPECT_EQ(U8(a1.Format), "0.0%");
        EXPECT_EQ(a1.HAlignment, haRight);
        EXPECT_EQ(a1.VAlignment, vaBottom);
        EXPECT_EQ(a1.FillPattern.Pattern, 2);
        EXPECT_TRUE(a1.FillPattern.FgColor.Equals(TExcelColor::FromBiffIndex(10)));
        EXPECT_EQ(a1.Borders.Left.Style, 1);
        EXPECT_EQ(U8(a1.Font.Name), "Tahoma");
        EXPECT_TRUE(a1.Font.Color.Equals(TExcelColor::FromBiffIndex(64)));
        EXPECT_EQ(a1.Font.Style & fsItalic, fsItalic);
        // B1 has the file's first XF: no fill, the first font (bold, red Arial).
        xls.GetCellValueAndFormat(1, 2, xf);
        const TTbuFormat b1 = xls.GetFormat(xf);
        EXPECT_EQ(b1.FillPattern.Pattern, 1);
        EXPECT_EQ(U8(b1.Font.Name), "Arial");
        EXPECT_TRUE(b1.Font.Color.Equals(TExcelColor::FromBiffIndex(10)));
        EXPECT_EQ(b1.Font.Style & fsBold, fsBold);
    }
}

// A file of the given bytes in the temporary folder, removed afterwards.
class TTempFile {
public:
    TTempFile(const std::string& name, const Bytes& bytes)
        : FPath(std::filesystem::temp_directory_path() / ("tabulo_" + std::to_string(::getpid()) + "_" + name)) {
        std::ofstream out(FPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TTempFile() { std::filesystem::remove(FPath); }
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// A version 2 file of one sheet "S" with the formula =ABS(-2) in A1 (result 2).
Bytes FunctionFormulaFile() {
    Bytes b = {9, 0x0E, 0x01, 5, 0};                  // workbook BOF
    b.insert(b.end(), {133, 0, 1, 'S', 0});           // BOUNDSHEET "S"
    b.push_back(10);                                  // EOF
    b.insert(b.end(), {9, 0x0E, 0x01, 0x10, 0});      // sheet BOF
    const Bytes tokens = {0x1E, 2, 0, 0x13, 0x21, 24, 0}; // 2, unary minus, ABS
    b.insert(b.end(), {6, 0, 0, 0, 0, 0});            // FORMULA: row, column, XF
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0x40});   // result 2.0
    b.insert(b.end(), {0, uint8_t(tokens.size()), 0});
    b.insert(b.end(), tokens.begin(), tokens.end());
    b.push_back(10);
    return b;
}

TEST(PxlLoad, FunctionsOfFormulasOutliveTheTemporaryWorkbook) {
    TMemoryStream input(FunctionFormulaFile());
    TXlsFile xls;
    xls.OpenStream(input, TWorkbookFileFormat::Automatic);
    int32_t xf = 0;
    const TCellValue a1 = xls.GetCellValueAndFormat(1, 1, xf);
    ASSERT_EQ(a1.Kind, TCellType::Formula);
    EXPECT_EQ(U8(a1.RichText.Value), "=ABS(-2)");
    EXPECT_EQ(ShownPxl(xls, 1, 1), "2");
}

TEST(PxlLoad, ProtectedFileNamesItselfInTheError) {
    // Workbook BOF of version 2, then FILEPASS (id 47, 14 bytes).
    Bytes bytes = {9, 0x0E, 0x01, 5, 0, 47};
    bytes.resize(bytes.size() + 14, 0);
    TTempFile file("locked.pxl", bytes);
    TXlsFile xls;
    try {
        xls.Open(file.Path());
        FAIL() << "a protected file opened";
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 5);
        const std::string message = U8(e.Message());
        EXPECT_NE(message.find("locked.pxl"), std::string::npos) << message;
        EXPECT_EQ(message.find("{0}"), std::string::npos) << message;
    }
    EXPECT_EQ(xls.ActiveSheet(), 0);
}

struct TPxlReport {
    int32_t Id;
    int64_t Position;
    std::string Message;
};

// Every stored cell of a Pocket Excel file opened from bytes, (sheet, row, column) -> value text,
// and the damaged-record reports the trace heard.
using TPxlCells = std::map<std::tuple<int32_t, int32_t, int32_t>, std::string>;

TPxlCells OpenPxlTraced(const Bytes& bytes, std::vector<TPxlReport>& reports) {
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (const auto* d = dynamic_cast<const TXlsDamagedRecordError*>(&info))
            reports.push_back({d->RecordId, d->StreamPosition, U8(d->Message())});
        else
            reports.push_back({-1, -1, U8(info.Message())});
    };
    TMemoryStream input(bytes);
    TXlsFile xls;
    try {
        xls.OpenStream(input, TWorkbookFileFormat::Pxl);
    } catch (...) {
        TabuloTrace::OnError = nullptr;
        throw;
    }
    TabuloTrace::OnError = nullptr;
    TPxlCells cells;
    for (int32_t s = 1; s <= xls.SheetCount(); ++s)
        for (int32_t r = 1; r <= xls.RowCountOnSheet(s); ++r)
            for (int32_t i = 1, n = xls.ColCountInRowOnSheet(s, r); i <= n; ++i) {
                int32_t xf = -1;
                cells[{s, r, xls.ColFromIndex(s, r, i)}] = U8(xls.GetCellValueIndexed(s, r, i, xf).ToString());
            }
    return cells;
}

// A file cut anywhere after its first BOF keeps the cells of the records before the cut, each
// with its value (a formula whose STRING record is cut keeps its formula), and tells the record the cut lies in (or after) with its place; the fewer bytes
// kept, the fewer cells. A cut before any sheet is named refuses the file, saying where it ends.
TEST(PxlLoad, CutFileKeepsTheCellsBeforeTheCut) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        const Bytes whole = test::ReadFileBytes(test::DataDir() / "OldBiff" / ("pxl_v" + std::to_string(version) + ".pxl"));
        std::vector<TPxlReport> reports;
        const TPxlCells all = OpenPxlTraced(whole, reports);
        ASSERT_TRUE(reports.empty());
        size_t keptBefore = all.size();
        for (size_t cut = 1; cut + 5 < whole.size(); ++cut) {
            SCOPED_TRACE(cut);
            const Bytes bytes(whole.begin(), whole.end() - static_cast<long>(cut));
            reports.clear();
            TPxlCells kept;
            try {
                kept = OpenPxlTraced(bytes, reports);
            } catch (const ETabuloXlsAdapterException& e) {
                EXPECT_NE(U8(e.Message()).find("before any BOUNDSHEET record names a sheet"), std::string::npos)
                    << U8(e.Message());
                EXPECT_NE(U8(e.Message()).find("at stream position"), std::string::npos) << U8(e.Message());
                continue;
            }
            // A formula whose STRING record the cut takes keeps its formula without the text result
            // (told with the STRING, or with the FORMULA the file ends right after).
            bool stringLost = false;
            for (const TPxlReport& r : reports) stringLost = stringLost || r.Id == 0x0207 || r.Id == 0x0006;
            for (const auto& [where, value] : kept) {
                const auto found = all.find(where);
                ASSERT_NE(found, all.end());
                if (!(stringLost && value.empty())) EXPECT_EQ(found->second, value);
            }
            if (cut == 1) EXPECT_EQ(kept, all);
            EXPECT_LE(kept.size(), keptBefore);
            keptBefore = kept.size();
            ASSERT_FALSE(reports.empty());
            for (const TPxlReport& r : reports) {
                EXPECT_GT(r.Id, 0) << r.Message;
                EXPECT_GE(r.Position, 0) << r.Message;
                EXPECT_LT(r.Position, static_cast<int64_t>(bytes.size())) << r.Message;
                EXPECT_NE(r.Message.find("at stream position " + std::to_string(r.Position)), std::string::npos)
                    << r.Message;
            }
        }
    }
}

// A byte where a record begins that is no record id of the format: the records cannot be told
// apart from there. The records before it keep their cells, and the place is told with the record
// before it, where the refusal named nothing ("Unknown Token").
TEST(PxlLoad, ByteOfNoRecordStopsTheRecordsThere) {
    Bytes bytes = test::ReadFileBytes(test::DataDir() / "OldBiff" / "pxl_v1.pxl");
    std::vector<TPxlReport> reports;
    const TPxlCells all = OpenPxlTraced(bytes, reports);
    // The last records: WINDOW2 (id 62, 3 bytes), SELECTION (id 29, 9 bytes), EOF.
    const size_t selection = bytes.size() - 11;
    ASSERT_EQ(bytes[selection], 29);
    ASSERT_EQ(bytes[selection - 4], 62);
    bytes[selection] = 0xE2;
    reports.clear();
    EXPECT_EQ(OpenPxlTraced(bytes, reports), all);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Id, 0x023E);
    EXPECT_EQ(reports[0].Position, static_cast<int64_t>(selection - 4));
    EXPECT_NE(reports[0].Message.find("the byte 0xE2 at stream position " + std::to_string(selection)),
              std::string::npos)
        << reports[0].Message;
}

// A fixed part of another length takes the records after it off their frame, and records have no
// length to find it again: a record read off the frame shows itself by fields no record holds (a
// cell or row past the grid's 16384 rows, a column run past its 256 columns). The records stop
// there, told with that record and its place; the cells read before stay as they are.
TEST(PxlLoad, RecordReadOffItsFrameStopsTheRecordsThere) {
    struct TCase {
        int Version;
        size_t At;        // the record whose fixed part changes
        size_t Fixed;     // its fixed part's length in the file
        size_t Length;    // and in the damaged copy
        int32_t OffId;    // the record read off the frame
        int64_t OffAt;
        const char* Says;
    };
    const TCase cases[] = {
        // DEFAULTROWHEIGHT one byte short: the COLINFO's id joins it, its body reads as a BLANK.
        {1, 118, 4, 3, 0x0201, 123, "names row 16385, beyond the last row of a sheet"},
        // COLINFO of nothing: the ROW after it reads as its columns.
        {2, 178, 9, 0, 0x007D, 178, "names columns 9 to 11265"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.At);
        const Bytes whole = test::ReadFileBytes(test::DataDir() / "OldBiff" / ("pxl_v" + std::to_string(c.Version) + ".pxl"));
        std::vector<TPxlReport> reports;
        const TPxlCells all = OpenPxlTraced(whole, reports);
        Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(c.At + 1 + c.Length));
        bytes.insert(bytes.end(), whole.begin() + static_cast<long>(c.At + 1 + c.Fixed), whole.end());
        reports.clear();
        const TPxlCells kept = OpenPxlTraced(bytes, reports);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].Id, c.OffId);
        EXPECT_EQ(reports[0].Position, c.OffAt);
        EXPECT_NE(reports[0].Message.find(c.Says), std::string::npos) << reports[0].Message;
        EXPECT_NE(reports[0].Message.find("sheet 1 keeps the records read before it"), std::string::npos);
        for (const auto& [where, value] : kept) EXPECT_EQ(all.at(where), value);
    }
    // The sheet's BOF two bytes short: its kind reads from the record after it. The sheet the
    // directory names begins there all the same, told, where the workbook was refused unnamed.
    const Bytes whole = test::ReadFileBytes(test::DataDir() / "OldBiff" / "pxl_v1.pxl");
    ASSERT_EQ(whole[113], 9);
    Bytes bytes(whole.begin(), whole.begin() + 116);
    bytes.insert(bytes.end(), whole.begin() + 118, whole.end());
    std::vector<TPxlReport> reports;
    ASSERT_NO_THROW(OpenPxlTraced(bytes, reports));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].Id, 0x0809);
    EXPECT_EQ(reports[0].Position, 113);
    EXPECT_NE(reports[0].Message.find("where sheet 1 begins: it reads as the worksheet"), std::string::npos)
        << reports[0].Message;
}

// A record of the globals whose fixed part is shorter or longer than its kind's (or that lost the
// count of its text) takes every record after it off its frame, and the workbook was refused with
// the record where the walk failed. The damaged record is found by where the records frame again to
// the file's end: it is left out (a font or cell format standing in its place keeps the indexes of
// the later ones), told by its own id and place, and every cell is kept with its value.
TEST(PxlLoad, GlobalsRecordOffItsFrameIsLeftOutAndTheSheetsReadOn) {
    struct TCase {
        int Version;
        size_t At;     // the damaged record
        size_t Fixed;  // its fixed part's length in the file
        size_t Length; // and in the damaged copy (gained bytes are zeros)
        int32_t Id;
    };
    const TCase cases[] = {
        {1, 0, 4, 5, 0x0809},   {1, 5, 2, 0, 0x0042},   {1, 8, 15, 14, 0x0031},  {1, 29, 15, 19, 0x0031},
        {1, 51, 1, 0, 0x041E},  {1, 51, 1, 5, 0x041E},  {1, 57, 22, 11, 0x00E0}, {1, 80, 22, 23, 0x00E0},
        {2, 5, 2, 1, 0x0042},   {2, 8, 15, 0, 0x0031},  {2, 34, 15, 16, 0x0031}, {2, 62, 1, 2, 0x041E},
        {2, 72, 22, 20, 0x00E0}, {2, 95, 22, 26, 0x00E0}, {2, 133, 7, 6, 0x0018}, {2, 133, 7, 0, 0x0018},
        // The count of its name lost: the name reaches past where the records failed.
        {2, 34, 15, 13, 0x0031},
        // The first BOF cut short is what tells a Pocket Excel file; the file is still taken for
        // one when it frames whole as exactly one version's workbook.
        {1, 0, 4, 0, 0x0809},   {1, 0, 4, 3, 0x0809},   {2, 0, 4, 2, 0x0809},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Version) + " @" + std::to_string(c.At) + " -> " + std::to_string(c.Length));
        const Bytes whole = test::ReadFileBytes(test::DataDir() / "OldBiff" / ("pxl_v" + std::to_string(c.Version) + ".pxl"));
        std::vector<TPxlReport> reports;
        const TPxlCells all = OpenPxlTraced(whole, reports);
        const size_t fixedEnd = c.At + 1 + c.Fixed;
        Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(std::min(fixedEnd, c.At + 1 + c.Length)));
        bytes.insert(bytes.end(), c.Length > c.Fixed ? c.Length - c.Fixed : 0, uint8_t{0});
        bytes.insert(bytes.end(), whole.begin() + static_cast<long>(fixedEnd), whole.end());
        reports.clear();
        TPxlCells kept;
        ASSERT_NO_THROW(kept = OpenPxlTraced(bytes, reports));
        EXPECT_EQ(kept, all);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports[0].Id, c.Id) << reports[0].Message;
        EXPECT_EQ(reports[0].Position, static_cast<int64_t>(c.At));
        const bool start = c.At == 0 && c.Length < c.Fixed;
        EXPECT_NE(reports[0].Message.find(start ? "is damaged" : "is off its frame"), std::string::npos)
            << reports[0].Message;
        // Opened as any format: a damaged first BOF is recognised as well, but not when the file
        // no longer frames whole (here its EOF gone too).
        if (start) {
            TMemoryStream input(bytes);
            TXlsFile xls;
            EXPECT_NO_THROW(xls.OpenStream(input, TWorkbookFileFormat::Automatic));
            const Bytes cut(bytes.begin(), bytes.end() - 1);
            TMemoryStream cutInput(cut);
            EXPECT_THROW(xls.OpenStream(cutInput, TWorkbookFileFormat::Automatic), ETabuloXlsAdapterException);
        }
    }
}

TEST(PxlLoad, AutomaticOpeningPicksEachFormatAndNoText) {
    struct TCase {
        std::filesystem::path File;
        TWorkbookFileFormat Format;
    };
    const auto data = test::DataDir() / "OldBiff";
    for (const TCase& c : {TCase{data / "biff2_styles.xls", TWorkbookFileFormat::Xls},
                           TCase{data / "biff4_styles.xls", TWorkbookFileFormat::Xls},
                           TCase{data / "pxl_v1.pxl", TWorkbookFileFormat::Pxl}}) {
        TXlsFile xls;
        xls.Open(c.File);
        EXPECT_EQ(xls.FileFormat(), c.Format) << c.File;
    }
    // Text, including text that starts with the first byte of either format, is none of them.
    for (const std::string text : {"Name;Value\n1;2\n", "\x09 tab first\n", "\x09\x09\x00\x05\x00 text"}) {
        TMemoryStream stream(Bytes(text.begin(), text.end()));
        TXlsFile xls;
        try {
            xls.OpenStream(stream, TWorkbookFileFormat::Automatic);
            FAIL() << text;
        } catch (const ETabuloXlsAdapterException& e) {
            EXPECT_EQ(e.ErrorCode(), 65);
        }
    }
    // Asked for Pocket Excel, an Excel 2-4 worksheet is not taken.
    TMemoryStream biff(test::ReadFileBytes(data / "biff3_styles.xls"));
    TXlsFile xls;
    try {
        xls.OpenStream(biff, TWorkbookFileFormat::Pxl);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 65);
    }
}

} // namespace
} // namespace tabulo
