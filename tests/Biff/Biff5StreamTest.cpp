// BIFF5 "Book" streams built record by record, for the cases real files rarely show: notes that
// run on in further records, column widths marked standard, rich strings, names with texts after
// their formula, and the records a BIFF5 loader refuses.
#include <gtest/gtest.h>

#include "Biff/BiffTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Biff5NoteRecord.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/ColInfo.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes Rec(uint16_t id, const Bytes& body) {
    Bytes r;
    Put16(r, id);
    Put16(r, static_cast<uint32_t>(body.size()));
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

Bytes Text8(std::string_view s) {
    Bytes b{static_cast<uint8_t>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const auto& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

Bytes Bof(uint16_t kind) {
    return Rec(0x0809, {0x00, 0x05, static_cast<uint8_t>(kind), 0, 0, 0, 0, 0});
}
Bytes Eof() {
    return Rec(0x000A, {});
}

Bytes Note(uint16_t row, uint16_t col, std::string_view text, uint16_t total) {
    Bytes b;
    Put16(b, row);
    Put16(b, col);
    Put16(b, total);
    b.insert(b.end(), text.begin(), text.end());
    return Rec(0x001C, b);
}

// A workbook of one worksheet "S1" whose records are sheetRecords; globals go before BOUNDSHEET.
Bytes Book(const Bytes& sheetRecords, const Bytes& globals = {}) {
    const Bytes head = Cat({Bof(0x0005), globals});
    const size_t boundSheetSize = 4 + 4 + 2 + 3;
    const uint32_t sheetAt = static_cast<uint32_t>(head.size() + boundSheetSize + 4);
    Bytes bound;
    Put16(bound, sheetAt & 0xFFFF);
    Put16(bound, sheetAt >> 16);
    Put16(bound, 0);
    const Bytes name = Text8("S1");
    bound.insert(bound.end(), name.begin(), name.end());
    return Cat({head, Rec(0x0085, bound), Eof(), Bof(0x0010), sheetRecords, Eof()});
}

std::unique_ptr<TXlsFile> OpenBook(const Bytes& sheetRecords, const Bytes& globals = {}) {
    TMemoryStream file(BuildFile({{u"Book", Book(sheetRecords, globals)}}).Bytes());
    auto xls = std::make_unique<TXlsFile>();
    xls->Open(file, TWorkbookFileFormat::Automatic);
    return xls;
}

int32_t AdapterErrorOf(const Bytes& sheetRecords, const Bytes& globals = {}) {
    try {
        OpenBook(sheetRecords, globals);
    } catch (const ETabuloXlsAdapterException& e) {
        return e.ErrorCode();
    }
    return -1;
}

TSheet& FirstSheet(TXlsFile& xls) {
    return *xls.Workbook().Sheets()[0];
}

// The text of the comment of a 0-based cell; "-" without one.
std::string CommentAt(TSheet& sheet, int32_t row, int32_t col) {
    const TNoteRecord* n = sheet.Notes->Find(row, col);
    return n ? U8(n->GetText().Value) : "-";
}

} // namespace

TEST(Biff5Stream, FollowUpNoteRecordsContinueTheNoteBeforeThem) {
    // A follow-up record (row 0xFFFF) with no note before it has nothing to continue.
    auto xls = OpenBook(Cat({Note(0xFFFF, 0, "lost", 4), Note(2, 1, "first ", 11), Note(0xFFFF, 0, "part", 4),
                             Note(0xFFFF, 0, "!", 1), Note(4, 0, "second", 6)}));
    TSheet& sheet = FirstSheet(*xls);
    ASSERT_TRUE(sheet.Notes);
    ASSERT_EQ(sheet.Notes->Count(), 2);
    EXPECT_EQ(CommentAt(sheet, 2, 1), "first part!");
    EXPECT_EQ(CommentAt(sheet, 4, 0), "second");
}

TEST(Biff5Stream, StandardWidthMapClearsCustomWidthOfMarkedColumns) {
    auto colInfo = [](uint8_t first, uint8_t last) {
        return Rec(0x007D, {first, 0, last, 0, 0x00, 0x10, 0x0F, 0, 0, 0, 0, 0});
    };
    Bytes gcw{32, 0};
    gcw.resize(34, 0);
    gcw[2] = 0x01;           // column 0
    gcw[2 + 200 / 8] = 0x01; // column 200: no block starts there
    auto xls = OpenBook(Cat({colInfo(0, 1), colInfo(3, 3), colInfo(199, 201), Rec(0x00AB, gcw)}));
    TColInfoList& columns = *FirstSheet(*xls).ColumnInfo;
    ASSERT_EQ(columns.Count(), 3);
    EXPECT_EQ(columns.ItemAt(0)->Options & TColInfo::OptionCustomWidth, 0);
    EXPECT_NE(columns.ItemAt(1)->Options & TColInfo::OptionCustomWidth, 0);
    EXPECT_NE(columns.ItemAt(2)->Options & TColInfo::OptionCustomWidth, 0);
    EXPECT_EQ(columns.ItemAt(0)->Width, 0x1000);
}

TEST(Biff5Stream, RichStringKeepsTextAndRuns) {
    // Row 0, column 1, XF 0; "Gr\xfcn" (Windows-1252); two runs (character, font) of one byte each.
    Bytes body{0, 0, 1, 0, 0, 0, 4, 0, 'G', 'r', 0xFC, 'n', 2, 0, 0, 2, 0};
    auto xls = OpenBook(Rec(0x00D6, body));
    int32_t xf;
    const TCellValue v = xls->GetCellValueOnSheet(1, 1, 2, xf);
    ASSERT_EQ(v.Kind, TCellType::StringValue);
    EXPECT_EQ(U8(v.RichText.Value), "Grün");
    ASSERT_EQ(v.RichText.RTFRuns.size(), 2u);
    EXPECT_EQ(v.RichText.RTFRuns[1].FirstChar, 2);
}

TEST(Biff5Stream, NameKeepsItsTextsAfterTheFormula) {
    // NAME "Area" = S1!$A$1 (ptgRef3d of this workbook) with a description and a status-bar text.
    Bytes body{0, 0, 0, 4};
    Put16(body, 18); // token size
    Put16(body, 0);
    Put16(body, 0);                        // global
    body.insert(body.end(), {0, 5, 0, 4}); // menu, description, help, status-bar lengths
    body.insert(body.end(), {'A', 'r', 'e', 'a'});
    Bytes ref3d{0x3A, 0xFF, 0xFF}; // negative: a sheet of this workbook
    ref3d.resize(11, 0);
    Put16(ref3d, 0); // first and last sheet
    Put16(ref3d, 0);
    Put16(ref3d, 0);    // row 0, absolute
    ref3d.push_back(0); // column 0
    body.insert(body.end(), ref3d.begin(), ref3d.end());
    body.insert(body.end(), {'H', 'e', 'l', 'l', 'o', 'S', 't', 'a', 't'});
    auto xls = OpenBook({}, Rec(0x0018, body));
    TNameRecordList& names = xls->Workbook().Globals().Names;
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(U8(names[0]->GetName()), "Area");
    EXPECT_EQ(U8(names[0]->Description), "Hello");
    EXPECT_EQ(U8(names[0]->StatusBar), "Stat");
    EXPECT_EQ(names[0]->SheetIndex, -1);
    EXPECT_TRUE(names[0]->HasFormula());
}

TEST(Biff5Stream, RefusedRecords) {
    struct TCase {
        const char* What;
        Bytes Sheet;
        int32_t Error;
    };
    Bytes chartObj(36, 0);
    chartObj[0] = 1;
    chartObj[4] = 5;
    const TCase cases[] = {
        {"FILEPASS", Rec(0x002F, {0, 0, 0, 0}), 54},
        // Costs its sheet from there on (its records lost their frame), not the workbook.
        {"chart OBJ without its substream", Cat({Rec(0x005D, chartObj), Rec(0x0203, Bytes(14, 0))}), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdapterErrorOf(c.Sheet), c.Error) << c.What;
    // FILEPASS in the globals as well.
    EXPECT_EQ(AdapterErrorOf({}, Rec(0x002F, {0, 0, 0, 0})), 54);
}

TEST(Biff5Stream, SubstreamWithoutItsObjectIsPassedOver) {
    // A chart substream that no OBJ announced, with one nested in it; the number after it still
    // belongs to the sheet.
    Bytes number{1, 0, 0, 0, 0, 0};
    const double v = 7.5;
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    number.insert(number.end(), p, p + 8);
    auto xls =
        OpenBook(Cat({Bof(0x0020), Bof(0x0020), Eof(), Rec(0x1001, {0, 0}), Eof(), Rec(0x0203, number)}));
    int32_t xf;
    EXPECT_EQ(xls->GetCellValueOnSheet(1, 2, 1, xf).Number, 7.5);
}
