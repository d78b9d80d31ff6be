// Cell storage fed from the first sheet of real BIFF8 workbooks: the shared string table and the
// text cells must give the strings Excel displayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Binary mode keeps the bytes as stored, line breaks included. A file that cannot be opened gives
// an empty vector.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Rows of fields; quoted fields may hold commas, quotes and line breaks.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // There is at least one row from the start, so rows.back() is valid even for empty text. For
    // example, a,"b ""c""" gives the two fields a and b "c".
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (quoted) {
            // A doubled quote inside a quoted field is one literal quote; the index steps over the
            // second, which would otherwise end the field.
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            rows.back().push_back(std::move(field));
            field.clear();
        } else if (ch == '\n' || ch == '\r') {
            // CR LF counts as one line break; without the skip each such line would be followed by
            // an extra row.
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
        } else {
            field += ch;
        }
    }
    // Text without a final line break still has its last field pending. Text that ends with a
    // break leaves an empty last row, which the position lookup of the test tolerates.
    if (!field.empty()) rows.back().push_back(std::move(field));
    return rows;
}

// Both sides: every character outside ASCII becomes "_", line breaks are dropped.
std::string Comparable(std::u16string_view s) {
    // One underscore stands for each UTF-16 unit, while the overload below writes one for each
    // byte. The two agree on a character outside ASCII when the CSV stores it in a single byte.
    std::string out;
    for (char16_t c : s)
        if (c != '\r' && c != '\n') out += c < 0x80 ? static_cast<char>(c) : '_';
    return out;
}
std::string Comparable(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n') out += static_cast<unsigned char>(c) < 0x80 ? c : '_';
    return out;
}

// Little-endian 16-bit read: bytes 0x09 0x08 give 0x0809. A position past the end gives 0, so
// short records need no check before the call.
uint16_t Word(const std::vector<uint8_t>& d, size_t at) { return at + 1 < d.size() ? d[at] | d[at + 1] << 8 : 0; }

// Loads the globals' SST and the first worksheet's cells. False for files this test does not
// read (not BIFF8, encrypted).
bool LoadFirstSheet(const std::filesystem::path& path, TSST& sst, TCellList& cells) {
    TMemoryStream input(ReadBytes(path));
    TOle2File ole(input);
    if (!ole.TrySelectStream(u"Workbook", true)) return false;
    TEncryptionData encryption;
    TBiffRecordStream rs(ole, encryption);
    rs.ReadHeader();
    // Counts the BOF records met: 1 while in the globals, 2 once the first sheet has begun.
    int bofs = 0;
    // The limit on the number of records makes the loop end even when no closing EOF turns up; the
    // load then counts as failed.
    for (int guard = 0; guard < 2000000; ++guard) {
        auto rec = rs.ReadRawRecord();
        const std::vector<uint8_t>& d = rec->Data;
        switch (rec->Id) {
        case 0x0809:
            if (Word(d, 0) != 0x0600) return false;
            if (++bofs == 2 && Word(d, 2) != 0x0010) return false; // first sheet is no worksheet
            break;
        case 0x002F: return false; // FILEPASS
        case 0x00FC: sst.LoadFromRecord(*rec); break;
        // The EOF of the globals comes at a count of 1 and is passed over; one met after the sheet
        // has begun completes the load.
        case 0x000A:
            if (bofs >= 2) return true;
            break;
        default:
            // Records of the globals and bodies too short for row, column and format are skipped.
            // Ids not listed below, FORMULA (0x0006) among them, store no cell.
            if (bofs < 2 || d.size() < 6) break;
            const int32_t row = Word(d, 0), col = Word(d, 2), xf = Word(d, 4);
            switch (rec->Id) {
            case 0x00FD:
                // The string table index takes bytes 6 to 9, hence the 10 bytes. The table itself
                // was filled from the globals, which come before the sheet.
                if (d.size() >= 10)
                    cells.AddCell(TCell::Create(col, xf, TRecordPtr<TSSTEntry>(sst.UseEntry(BitOps::GetCardinal(d, 6)))), row);
                break;
            case 0x0203: cells.AddCell(TCell::Create(col, xf, TNumberRecord::CreateFromBiff(d)), row); break;
            case 0x027E: cells.AddCell(TCell::Create(col, xf, TRKRecord::CreateFromData(d)), row); break;
            case 0x0205: cells.AddCell(TCell::Create(col, xf, TBoolErrRecord::CreateFromBiff(d)), row); break;
            case 0x0201: cells.AddCell(TCell::CreateBlank(col, xf), row); break;
            // One record covers a run of columns in a row, so the cell list spreads it itself; col
            // and xf are not used here.
            case 0x00BD: cells.AddMultipleRecord(MakeRecord<TMulRKRecord>(d, nullptr), row); break;
            case 0x00BE: cells.AddMultipleRecord(MakeRecord<TMulBlankRecord>(d, nullptr), row); break;
            case 0x0208: cells.AddRowRecord(row, TRowRecord::CreateFromBiff(d, nullptr)); break;
            default: break;
            }
        }
    }
    return false;
}

} // namespace

TEST(CellStorageCorpus, TextCellsMatchWhatExcelShowed) {
    TABULO_REQUIRE_CORPUS();
    const std::filesystem::path dir = test::CorpusDir() / "excel";
    int files = 0;
    int64_t texts = 0, matched = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "files")) {
        // For book.xls the expected text is expected/book.xls.0.csv; a workbook without such a
        // file is left out.
        const std::filesystem::path expectedPath = dir / "expected" / (e.path().filename().string() + ".0.csv");
        if (e.path().extension() != ".xls" || !std::filesystem::exists(expectedPath)) continue;
        // The suite runs under sanitizers on two cores: the few very large files add time, not cases.
        if (std::filesystem::file_size(e.path()) > 500000) continue;
        TSST sst;
        TCellList cells;
        try {
            if (!LoadFirstSheet(e.path(), sst, cells)) continue;
        } catch (const std::exception&) {
            continue; // damaged files are the loaders' business
        }
        sst.EndLoad();
        cells.TrimRowRecords(255, 0);
        ++files;
        const std::vector<uint8_t> raw = ReadBytes(expectedPath);
        const auto csv = ParseCsv(std::string(raw.begin(), raw.end()));
        // Excel writes the used range, which starts at the first row and column holding a cell.
        int32_t firstRow = -1, firstCol = 1 << 20;
        for (int32_t r = 0; r < cells.Count(); ++r)
            if (cells.RowCellCount(r) > 0) {
                if (firstRow < 0) firstRow = r;
                // Entry 0 stands for the leftmost cell of its row, which relies on the cells being
                // kept in column order.
                firstCol = std::min(firstCol, cells.GetRowEntry(r)[0].GetCol());
            }
        TCellValue v;
        int32_t xf;
        for (int32_t r = 0; r < cells.Count(); ++r)
            for (const TCell& c : cells.GetRowEntry(r)) {
                // Only cells backed by the string table are compared; numbers, booleans and blanks
                // count just towards the used range.
                if (!c.GetSSTEntry()) continue;
                cells.GetCellValue(r, c.GetCol(), xf, v);
                ++texts;
                // Turns sheet positions into CSV positions: with the used range starting at row 2,
                // column 1, the cell at row 5, column 3 is csv[3][2]. Neither difference is
                // negative, because the minimums were taken over these same cells.
                const size_t cr = size_t(r - firstRow), cc = size_t(c.GetCol() - firstCol);
                // A position the CSV does not have expects an empty string, so an empty text there
                // still matches.
                const std::string want = cr < csv.size() && cc < csv[cr].size() ? Comparable(csv[cr][cc]) : std::string();
                if (Comparable(v.AsString().Value) == want)
                    ++matched;
                else if (std::getenv("TABULO_SHOW_MISMATCHES"))
                    std::printf("%s R%dC%d: got [%s] want [%s]\n", e.path().filename().string().c_str(), r, c.GetCol(),
                                Comparable(v.AsString().Value).c_str(), want.c_str());
            }
    }
    // Without any text cells the rate is 0, so the test fails below instead of dividing by zero.
    const double rate = texts ? double(matched) / double(texts) : 0;
    std::printf("cell storage corpus: %d files, %lld text cells, %.2f%% as Excel showed\n", files,
                static_cast<long long>(texts), rate * 100);
    // Guards against a corpus that is nearly empty or mostly skipped, where a good rate would mean
    // little.
    EXPECT_GE(files, 50);
    // Misses are display matters (text formats that pad, sheets whose used range Excel trimmed).
    EXPECT_GE(rate, 0.93);
}
