// Pocket Excel files opened through the workbook-file object: the hand-built version 1 and 2
// files of tests/data/OldBiff/make_pxl.py, protected files, and which loader automatic opening
// picks.
#include <gtest/gtest.h>

#include <fstream>

#include "Source/Core/Foundation/Streams.h"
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
