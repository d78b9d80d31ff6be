/*
 * Runs byte sequences, written in place or read from corpus files, through DetectWorkbookFormat
 * and compares the format it returns with the expected one. Both kinds pass through Detect, which
 * wraps the bytes in a memory stream, so each detection also checks that the stream position is
 * left where it was. The short sequences test signatures at their edges, such as one wrong field
 * or one missing byte, while the corpus test covers whole files.
 */
#include <gtest/gtest.h>

#include "Source/XlsAdapter/WorkbookFile/FormatDetection.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

TDetectedFormat Detect(std::vector<uint8_t> bytes, int64_t start = 0) {
    TMemoryStream s(std::move(bytes));
    s.SetPosition(start);
    TDetectedFormat f = DetectWorkbookFormat(s);
    // A non-fatal check, because gtest's ASSERT macros need a function that returns void and this
    // one returns the format.
    EXPECT_EQ(s.Position(), start) << "a probe moved the stream";
    return f;
}

TDetectedFormat DetectFile(const std::filesystem::path& p) { return Detect(test::ReadFileBytes(p)); }

} // namespace

TEST(FormatDetection, RawSignatures) {
    struct TCase {
        std::vector<uint8_t> Bytes;
        TDetectedFormat Expected;
    } cases[] = {
        // BIFF2 BOF (0x0009, length 4, version, worksheet 0x0010)
        {{0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00}, TDetectedFormat::Biff2To4},
        // BIFF4 BOF with length 6
        {{0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0}, TDetectedFormat::Biff2To4},
        // a BIFF3 BOF of a chart (0x0020) is not a worksheet
        {{0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x20, 0x00, 0, 0}, TDetectedFormat::Unknown},
        // wrong length
        {{0x09, 0x00, 0x08, 0x00, 0x02, 0x00, 0x10, 0x00}, TDetectedFormat::Unknown},
        // fewer than 8 bytes
        {{0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10}, TDetectedFormat::Unknown},
        {{0x50, 0x4B, 0x03, 0x04, 0x14, 0x00}, TDetectedFormat::Xlsx},
        {{0x50, 0x4B, 0x05, 0x06}, TDetectedFormat::Unknown},
        // Pocket Excel: 9, version word 0x010F, then 5
        {{0x09, 0x0F, 0x01, 0x05, 0x00}, TDetectedFormat::Pxl},
        {{0x09, 0x09, 0x00, 0x05, 0x00}, TDetectedFormat::Pxl},
        {{0x09, 0x0F, 0x01, 0x06, 0x00}, TDetectedFormat::Unknown},
        {{'N', 'a', 'm', 'e', '\t', 'A', 'g', 'e', '\n'}, TDetectedFormat::Unknown},
        {{}, TDetectedFormat::Unknown},
        // a compound-file signature on a file too short to be one is no compound file
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, TDetectedFormat::Unknown},
    };
    // The cases have no names, so a failure prints the bytes. Detect gets a copy of them, which
    // leaves c.Bytes intact for that message.
    for (auto& c : cases) EXPECT_EQ(Detect(c.Bytes), c.Expected) << ::testing::PrintToString(c.Bytes);
}

TEST(FormatDetection, ProbesStartAtThePosition) {
    std::vector<uint8_t> bytes = {'x', 'y', 0x50, 0x4B, 0x03, 0x04};
    // From offset 2 the stream reads 50 4B 03 04, the zip signature; from offset 0 the same bytes
    // start with 'x' and match nothing.
    EXPECT_EQ(Detect(bytes, 2), TDetectedFormat::Xlsx);
    EXPECT_EQ(Detect(bytes, 0), TDetectedFormat::Unknown);
}

TEST(FormatDetection, CorpusGenerations) {
    TABULO_REQUIRE_CORPUS();
    const auto dir = test::CorpusDir() / "formats" / "files";
    EXPECT_EQ(DetectFile(dir / "biff2.xls"), TDetectedFormat::Biff2To4);
    EXPECT_EQ(DetectFile(dir / "biff3.xls"), TDetectedFormat::Biff2To4);
    EXPECT_EQ(DetectFile(dir / "biff4.xls"), TDetectedFormat::Biff2To4);
    EXPECT_EQ(DetectFile(dir / "biff5.xls"), TDetectedFormat::Biff5);
    EXPECT_EQ(DetectFile(dir / "biff5-1904.xls"), TDetectedFormat::Biff5);
    EXPECT_EQ(DetectFile(dir / "rc4-password.xls"), TDetectedFormat::Biff8);
    // An encrypted workbook is a compound file around the encrypted package, not a zip, so the
    // .xlsx extension does not lead to Xlsx here.
    EXPECT_EQ(DetectFile(dir / "agile-tika.xlsx"), TDetectedFormat::EncryptedPackage);
    EXPECT_EQ(DetectFile(dir / "default-password.xlsx"), TDetectedFormat::EncryptedPackage);

    const auto passwords = test::CorpusDir() / "excel" / "passwords.tsv";
    int xls = 0, xlsx = 0;
    for (const auto& e : std::filesystem::directory_iterator(test::CorpusDir() / "excel" / "files")) {
        const std::string ext = e.path().extension().string();
        // Files with other extensions go through detection too, but only for the position check in
        // Detect.
        TDetectedFormat f = DetectFile(e.path());
        if (ext == ".xls") {
            ++xls;
            // The extension does not tell the generation, so either one passes.
            EXPECT_TRUE(f == TDetectedFormat::Biff8 || f == TDetectedFormat::Biff5) << e.path();
        } else if (ext == ".xlsx" || ext == ".xlsm") {
            ++xlsx;
            EXPECT_TRUE(f == TDetectedFormat::Xlsx || f == TDetectedFormat::EncryptedPackage) << e.path();
        }
    }
    // Without these counts, a folder holding no file of one kind would pass with nothing compared.
    EXPECT_GT(xls, 0);
    EXPECT_GT(xlsx, 0);
}
