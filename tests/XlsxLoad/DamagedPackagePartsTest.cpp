// Packages with one part whose compressed data cannot be inflated (or inflates into other data
// than its checksum's), one part missing, a relationship
// that names no part or one the package lacks, or a sheet's relationships part that is not
// well-formed (tests/data/XlsxLoad/make_damaged_parts.py), opened with the file object's default
// error settings (a missing part is an error): what the damage does not reach is read as in the sound package, the damaged sheet
// keeps the cells before the damage, the trace hears once of each, naming the part, and only the
// workbook part, its relationships and the content types refuse the package, naming the part. The
// test build runs this over both inflate engines. What LibreOffice shows of each:
// tools/oracles/lo-damaged-parts.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Drawing/ThemeRecord.h"
#include "Source/XlsAdapter/Features/Tables.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/PageSetup.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Xlsx/ZipBuilder.h"
#include "common/TestUtil.h"

using namespace tabulo;
using test::U8;

namespace {

struct TDamagedLoad {
    std::string Refusal;  // empty when the package opens
    // Per sheet: cell reference ("A1") to type and value ("n:1", "s:a").
    std::vector<std::map<std::string, std::string>> Cells;
    std::vector<int32_t> Tables;
    bool Comment = false;   // the note of Notes!A1
    std::string CommentText, CommentAuthor;
    std::vector<std::string> Parts;  // the part each report names in its fields, in order; "" for none
    std::vector<std::string> Messages;
    std::vector<int64_t> Lines, Columns;  // of each report that places what it tells of; 0 for the others
    std::vector<int64_t> ArchiveOffsets;   // of each report of a damaged zip entry; -1 for the others
    bool PrinterSettings = false;  // the first sheet's
    std::string Theme;             // the workbook theme's name
    std::vector<std::string> SheetNames;
};

std::string TypedCell(const TCellValue& v) {
    std::ostringstream s;
    if (v.IsString()) s << "s:" << U8(v.RichText.Value);
    else s << static_cast<int>(v.Kind) << ":" << v.Number;
    return s.str();
}

TDamagedLoad LoadDamagedStream(TStream& stream, const std::string& name) {
    TDamagedLoad o;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        std::string part = U8(info.PlacePart());
        if (const auto* b = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info)) part = U8(b->PartName);
        if (const auto* m = dynamic_cast<const TXlsxMissingPartError*>(&info)) part = U8(m->PartName);
        if (const auto* x = dynamic_cast<const TXlsxUnexpectedXmlError*>(&info)) part = U8(x->PartName);
        o.Parts.push_back(part);
        o.Messages.push_back(U8(info.Message()));
        const auto* b = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info);
        const auto* m = dynamic_cast<const TXlsxMissingPartError*>(&info);
        const auto* x = dynamic_cast<const TXlsxUnexpectedXmlError*>(&info);
        const int64_t line = b ? b->Line : x ? x->Line : m ? m->Line : info.PlaceLine();
        const int64_t column = b ? b->Column : x ? x->Column : m ? m->Column : info.PlaceColumn();
        o.Lines.push_back(line > 0 ? line : 0);
        o.Columns.push_back(column > 0 ? column : 0);
        o.ArchiveOffsets.push_back(b ? b->ArchiveOffset : -1);
    };
    TWorkbook workbook(nullptr, nullptr);
    try {
        bool strict = false;
        TOpenXmlReader reader(stream, strict, true, false, 16, test::U16(name), false);
        TXlsxLoaderSettings settings;
        settings.FileName = test::U16(name);
        TXlsxRecordLoader loader(reader, settings);
        bool macro = false;
        workbook.LoadFromXlsxLoader(loader, nullptr, macro);
    } catch (const Exception& e) {
        o.Refusal = U8(e.Message());
    }
    TabuloTrace::OnError = nullptr;
    if (!o.Refusal.empty()) return o;
    for (int32_t i = 0; i < workbook.Sheets().Count(); ++i) {
        TSheet& sheet = *workbook.Sheets().GetSheet(i);
        std::map<std::string, std::string> cells;
        for (int32_t row = 0; row < 310; ++row)
            for (int32_t col = 0; col < 4; ++col) {
                int32_t xf = 0;
                TCellValue v;
                sheet.Cells->GetCellValue(row, col, xf, v);
                if (!v.IsEmpty()) cells[std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1)] = TypedCell(v);
            }
        o.Cells.push_back(std::move(cells));
        o.SheetNames.push_back(U8(workbook.Globals().GetSheetName(i)));
        o.Tables.push_back(sheet.Tables ? sheet.Tables->Count() : 0);
        if (i == 1 && sheet.Notes && sheet.Notes->Find(0, 0)) {
            o.Comment = true;
            o.CommentText = U8(sheet.Notes->Find(0, 0)->GetText().Value);
            o.CommentAuthor = U8(sheet.Notes->Find(0, 0)->Author);
        }
        if (i == 0) o.PrinterSettings = !sheet.PageSetup->GetPrinterDriverSettings().Data.empty();
    }
    o.Theme = U8(workbook.Globals().Theme->Theme->GetName());
    return o;
}

TDamagedLoad LoadDamaged(const std::string& name) {
    TFileStream stream(test::DataDir() / "XlsxLoad" / ("damaged-" + name + ".xlsx"), TFileStream::TMode::OpenRead);
    return LoadDamagedStream(stream, name);
}

// The row of a cell reference.
int32_t RowOfRef(const std::string& ref) { return std::stoi(ref.substr(1)); }

struct TDamageCase {
    const char* Name;
    const char* Refusal;  // what the refusal names; null when the package opens
    const char* Part;     // the part the one report names
    int32_t DamagedSheet = -1;  // the sheet that keeps only the rows before the damage
    int32_t Tables = 1;         // the tables of the first sheet
    bool Comment = true;
    int32_t KeptRows = 0;  // rows of the damaged sheet that end before the damage: all kept
};

const TDamageCase DamageCases[] = {
    // The styles read before the damage stay (the cells here use the first format only).
    {"styles", nullptr, "/xl/styles.xml"},
    // The damage lies in row 145, in the XML reader's first block of the sheet: the rows before
    // it stay, whichever engine inflates.
    {"sheet3", nullptr, "/xl/worksheets/sheet3.xml", 2, 1, true, 144},
    {"sheet3-start", nullptr, "/xl/worksheets/sheet3.xml", 2},
    {"sheet1-rels", nullptr, "xl/worksheets/_rels/sheet1.xml.rels", -1, 0},
    {"comments", nullptr, "/xl/comments1.xml", -1, 1, false},
    // The comment keeps its text in a standard box (told after the damage).
    {"vml", nullptr, "/xl/drawings/vmlDrawing1.vml"},
    {"no-table", nullptr, "/xl/tables/table1.xml", -1, 0},
    {"no-comments", nullptr, "/xl/comments1.xml", -1, 1, false},
    // The sheet's part missing: the sheet stays, empty.
    {"no-sheet2", nullptr, "/xl/worksheets/sheet2.xml", 1, 1, false},
    {"table-no-target", nullptr, "xl/worksheets/_rels/sheet1.xml.rels", -1, 0},
    {"table-wrong-target", nullptr, "/xl/tables/table9.xml", -1, 0},
    {"sheet2-rels-cut", nullptr, "xl/worksheets/_rels/sheet2.xml.rels", -1, 1, false},
    // A relationship without a target leads to no part, whoever holds it: reported with its
    // relationships part, never a missing part (no error under the default settings).
    {"properties-no-target", nullptr, "_rels/.rels"},
    {"custom-xml-no-target", nullptr, "xl/_rels/workbook.xml.rels"},
    {"workbook", "/xl/workbook.xml", nullptr},
    {"workbook-rels", "xl/_rels/workbook.xml.rels", nullptr},
    {"content-types", "[Content_Types].xml", nullptr},
};

TEST(DamagedPackageParts, CostWhatTheDamageReachesOrNameThePart) {
    const TDamagedLoad whole = LoadDamaged("none");
    ASSERT_EQ(whole.Refusal, "");
    ASSERT_EQ(whole.Cells.size(), 3u);
    EXPECT_EQ(whole.Cells[0].at("B2"), "s:a");
    EXPECT_EQ(whole.Cells[2].size(), 900u);
    EXPECT_EQ(whole.Tables[0], 1);
    EXPECT_TRUE(whole.Comment);
    EXPECT_TRUE(whole.Parts.empty());
    for (const TDamageCase& c : DamageCases) {
        SCOPED_TRACE(c.Name);
        const TDamagedLoad o = LoadDamaged(c.Name);
        if (c.Refusal) {
            EXPECT_NE(o.Refusal.find(c.Refusal), std::string::npos) << o.Refusal;
            continue;
        }
        ASSERT_EQ(o.Refusal, "");
        // The damage is reported first, naming the part in its fields and its text; what it costs
        // may be reported after it (a table whose relationship went with the break, and after the
        // sheets each part nothing leads to any more), never without naming a part.
        ASSERT_GE(o.Parts.size(), 1u);
        EXPECT_EQ(o.Parts[0], c.Part) << o.Messages[0];
        EXPECT_NE(o.Messages[0].find(c.Part), std::string::npos) << o.Messages[0];
        for (size_t i = 2; i < o.Messages.size(); ++i)
            EXPECT_NE(o.Messages[i].find("which nothing read leads to"), std::string::npos) << o.Messages[i];
        for (const std::string& message : o.Messages)
            EXPECT_TRUE(message.find("xl/") != std::string::npos || message.find("_rels/") != std::string::npos) << message;
        ASSERT_EQ(o.Cells.size(), 3u);
        for (size_t s = 0; s < 3; ++s) {
            if (static_cast<int32_t>(s) != c.DamagedSheet) {
                EXPECT_EQ(o.Cells[s], whole.Cells[s]) << "sheet " << s;
                continue;
            }
            // The rows before the damage, each cell as in the sound package; none after it.
            int32_t lastRow = 0;
            for (const auto& [ref, value] : o.Cells[s]) {
                EXPECT_EQ(value, whole.Cells[s].at(ref)) << ref;
                lastRow = std::max(lastRow, RowOfRef(ref));
            }
            for (const auto& [ref, value] : whole.Cells[s])
                if (RowOfRef(ref) < lastRow || RowOfRef(ref) <= c.KeptRows) EXPECT_EQ(o.Cells[s].count(ref), 1u) << ref;
            EXPECT_LT(o.Cells[s].size(), whole.Cells[s].size());
        }
        EXPECT_EQ(o.Tables[0], c.Tables);
        EXPECT_EQ(o.Comment, c.Comment);
    }
    // Damage at the start of the sheet keeps none of its cells.
    EXPECT_EQ(LoadDamaged("sheet3-start").Cells[2].size(), 0u);
}

// A part lost whole (empty, its declaration alone, cut inside its first tag, its data failing in
// its first byte or stored under a compression method no reader knows) costs that part alone and
// is told first, naming it, with its line and column where the damage is in its XML; a sheet so
// lost stays, empty. A stray "<" in the first start tag of a sheet's relationships part, or that
// tag's "<" lost, costs the comment the part leads to, told naming the relationships part and the
// place. What the package
// cannot be read without refuses it, naming the part and the place.
TEST(DamagedPackageParts, WholePartLostIsToldNamingThePart) {
    struct TCase {
        const char* Name;
        const char* Part;   // the part the first report names; for a refusal, what its message names
        bool Placed;        // the first report (or the refusal) gives a line and column
        int32_t EmptySheet;  // the sheet left empty, or -1
        bool Comment = true;
        int32_t Tables = 1;
        bool Refused = false;
    };
    const TCase cases[] = {
        {"sheet3-empty", "/xl/worksheets/sheet3.xml", true, 2},
        {"sheet3-declaration", "/xl/worksheets/sheet3.xml", true, 2},
        {"sheet3-first-tag", "/xl/worksheets/sheet3.xml", true, 2},
        {"sheet3-first-bytes", "/xl/worksheets/sheet3.xml", false, 2},
        {"sheet3-method", "/xl/worksheets/sheet3.xml", false, 2},
        {"comments-empty", "/xl/comments1.xml", true, -1, false},
        {"comments-first-tag", "/xl/comments1.xml", true, -1, false},
        {"table-declaration", "/xl/tables/table1.xml", true, -1, true, 0},
        // The comment's box is its VML shape: without it the comment keeps its text in a standard box.
        {"vml-empty", "/xl/drawings/vmlDrawing1.vml", true, -1},
        {"vml-cut", "/xl/drawings/vmlDrawing1.vml", true, -1},
        {"no-vml", "/xl/drawings/vmlDrawing1.vml", false, -1},
        // The second sheet's relationship lost: that sheet stays, empty; the report places its id.
        {"workbook-rels-sheet-id", "/xl/workbook.xml", true, 1, false},
        {"theme-declaration", "/xl/theme/theme1.xml", true, -1},
        {"theme-first-tag", "/xl/theme/theme1.xml", true, -1},
        {"no-theme", "/xl/theme/theme1.xml", false, -1},
        {"sheet2-rels-stray-lt", "xl/worksheets/_rels/sheet2.xml.rels", true, -1, false},
        {"sheet2-rels-lost-lt", "xl/worksheets/_rels/sheet2.xml.rels", true, -1, false},
        {"workbook-first-tag", "/xl/workbook.xml", true, -1, true, 1, true},
        {"workbook-rels-empty", "xl/_rels/workbook.xml.rels", true, -1, true, 1, true},
        {"content-types-first-tag", "[Content_Types].xml", true, -1, true, 1, true},
    };
    const TDamagedLoad whole = LoadDamaged("none");
    ASSERT_EQ(whole.Refusal, "");
    ASSERT_TRUE(whole.Parts.empty()) << whole.Messages[0];
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDamagedLoad o = LoadDamaged(c.Name);
        if (c.Refused) {
            EXPECT_NE(o.Refusal.find(c.Part), std::string::npos) << o.Refusal;
            EXPECT_NE(o.Refusal.find(", column "), std::string::npos) << o.Refusal;
            continue;
        }
        ASSERT_EQ(o.Refusal, "");
        ASSERT_GE(o.Parts.size(), 1u);
        EXPECT_EQ(o.Parts[0], c.Part) << o.Messages[0];
        EXPECT_NE(o.Messages[0].find(c.Part), std::string::npos) << o.Messages[0];
        EXPECT_EQ(o.Lines[0] > 0 && o.Columns[0] > 0, c.Placed) << o.Messages[0];
        ASSERT_EQ(o.Cells.size(), 3u);
        const std::map<std::string, std::string> none;
        for (size_t s = 0; s < 3; ++s)
            EXPECT_EQ(o.Cells[s], static_cast<int32_t>(s) == c.EmptySheet ? none : whole.Cells[s]) << "sheet " << s;
        EXPECT_EQ(o.Comment, c.Comment);
        EXPECT_EQ(o.Tables[0], c.Tables);
    }
}

// An entry under a compression method no reader knows has no line or column to give: its report
// names the method and places the entry in the archive, by its local header (in the report's
// fields too) and its central-directory entry.
TEST(DamagedPackageParts, AnEntryOfAnUnknownMethodIsPlacedInTheArchive) {
    TFileStream file(test::DataDir() / "XlsxLoad" / "damaged-sheet3-method.xlsx", TFileStream::TMode::OpenRead);
    TZippyReader zip;
    zip.Open(&file, false);
    const TZipFileInfo* entry = zip.Entries().Find(u"xl/worksheets/sheet3.xml");
    ASSERT_NE(entry, nullptr);
    const TDamagedLoad o = LoadDamaged("sheet3-method");
    ASSERT_EQ(o.Refusal, "");
    ASSERT_GE(o.Parts.size(), 1u);
    EXPECT_EQ(o.Parts[0], "/xl/worksheets/sheet3.xml");
    EXPECT_EQ(o.ArchiveOffsets[0], entry->LocalHeaderOffset);
    EXPECT_EQ(o.Lines[0], 0);
    const std::string& m = o.Messages[0];
    EXPECT_NE(m.find("compression method 99"), std::string::npos) << m;
    EXPECT_NE(m.find("local header at byte " + std::to_string(entry->LocalHeaderOffset)), std::string::npos) << m;
    EXPECT_NE(m.find("central-directory entry at byte " + std::to_string(entry->DirectoryOffset)), std::string::npos)
        << m;
    EXPECT_GT(entry->DirectoryOffset, entry->LocalHeaderOffset);
}

// Damage in an entry's data has no line or column: the report places the entry in the archive, by
// its local header (in the report's fields) and its central-directory entry (in its words), for
// data that cannot be inflated past some point, data that inflates whole into other bytes than its
// checksum's, and the data of a part nothing read leads to (its relationships part lost, told as
// that part) whose checksum fails besides: the part stays left out, and its damage is told too.
TEST(DamagedPackageParts, DamagedEntryDataIsPlacedInTheArchive) {
    struct TCase {
        const char* Package;
        const char* Entry;
        bool WrongChecksum;  // the entry's checksum in the directory changed here
        const char* Told;
    };
    const TCase cases[] = {
        {"sheet3-first-bytes", "xl/worksheets/sheet3.xml", false, "cannot be inflated past byte"},
        {"sheet1-rels", "xl/worksheets/_rels/sheet1.xml.rels", false, "cannot be inflated past byte"},
        {"sheet3-checksum", "xl/worksheets/sheet3.xml", false, "does not match its checksum"},
        {"no-sheet1-rels", "xl/printerSettings/printerSettings1.bin", true, "its data does not match its checksum"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Package);
        TFileStream file(test::DataDir() / "XlsxLoad" / ("damaged-" + std::string(c.Package) + ".xlsx"),
                         TFileStream::TMode::OpenRead);
        TBytes bytes = StreamReadToEnd(file);
        TMemoryStream archive(bytes);
        TZippyReader zip;
        zip.Open(&archive, false);
        const TZipFileInfo* entry = zip.Entries().Find(test::U16(c.Entry));
        ASSERT_NE(entry, nullptr);
        if (c.WrongChecksum) bytes[static_cast<size_t>(entry->DirectoryOffset) + 16] ^= 0x01;
        TMemoryStream stream(bytes);
        const TDamagedLoad o = LoadDamagedStream(stream, c.Package);
        ASSERT_EQ(o.Refusal, "");
        const std::string place = "local header at byte " + std::to_string(entry->LocalHeaderOffset) +
                                  ", central-directory entry at byte " + std::to_string(entry->DirectoryOffset);
        size_t told = 0;
        for (size_t i = 0; i < o.Messages.size(); ++i) {
            if (o.Messages[i].find(c.Told) == std::string::npos) continue;
            ++told;
            EXPECT_EQ(o.Parts[i].substr(o.Parts[i].front() == '/' ? 1 : 0), c.Entry);
            EXPECT_NE(o.Messages[i].find(place), std::string::npos) << o.Messages[i];
            if (!c.WrongChecksum) EXPECT_EQ(o.ArchiveOffsets[i], entry->LocalHeaderOffset);
            EXPECT_EQ(o.Lines[i], 0);
        }
        EXPECT_EQ(told, 1u);
    }
}

// Loads a package built in memory into workbook as the workbook file opens one; its reports carry
// fileName. A refusal raises its exception.
void LoadBuilt(const std::string& zip, const std::u16string& fileName, TWorkbook& workbook) {
    TMemoryStream stream(std::vector<uint8_t>(zip.begin(), zip.end()));
    bool strict = false;
    TOpenXmlReader reader(stream, strict, true, false, 0, fileName, false);
    TXlsxLoaderSettings settings;
    TXlsxRecordLoader loader(reader, settings);
    bool macro = false;
    workbook.LoadFromXlsxLoader(loader, nullptr, macro);
}

// The entries of a package file, each with its bytes, to be changed and built again.
std::vector<test::TTestEntry> EntriesOf(const std::filesystem::path& path) {
    TFileStream file(path, TFileStream::TMode::OpenRead);
    TZippyReader zip;
    zip.Open(&file, false);
    std::vector<test::TTestEntry> whole;
    for (int32_t i = 0; i < zip.Entries().Count(); ++i) {
        const std::u16string& name = zip.Entries().Items(i).Name;
        const TBytes bytes = StreamReadToEnd(*zip.OpenEntry(name));
        whole.emplace_back(U8(name), std::string(bytes.begin(), bytes.end()));
    }
    return whole;
}

// A pivot cache whose id cannot be read (empty, no number, left out) is told where the workbook
// writes it, with its place; that cache stays, with no table to name it, and the others read on.
TEST(DamagedPackageParts, APivotCacheIdThatCannotBeReadIsToldWithTheWorkbook) {
    std::vector<test::TTestEntry> whole = EntriesOf(test::DataDir() / "Tables" / "pivots.xlsx");
    const auto load = [](const std::vector<test::TTestEntry>& entries, int32_t& caches) {
        std::vector<std::string> placed;  // "part line:column message" of each report
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            std::u16string part = info.PlacePart();
            int64_t line = info.PlaceLine(), column = info.PlaceColumn();
            if (const auto* x = dynamic_cast<const TXlsxUnexpectedXmlError*>(&info)) {
                part = x->PartName;
                line = x->Line;
                column = x->Column;
            }
            placed.push_back(U8(part) + " " + std::to_string(line) + ":" + std::to_string(column) + " " +
                             U8(info.Message()));
        };
        TWorkbook workbook(nullptr, nullptr);
        LoadBuilt(test::BuildZip(entries), u"pivots.xlsx", workbook);
        TabuloTrace::OnError = nullptr;
        caches = workbook.Globals().PivotCaches.Count();
        return placed;
    };
    int32_t wholeCaches = 0;
    const std::vector<std::string> wholeReports = load(whole, wholeCaches);
    ASSERT_EQ(wholeCaches, 4);
    for (const char* written : {"cacheId=\"\"", "cacheId=\"X\"", "cacheId=\"1 \"", "cacheId=\"-7\"", "XacheId=\"1\""}) {
        SCOPED_TRACE(written);
        std::vector<test::TTestEntry> entries = whole;
        for (test::TTestEntry& entry : entries) {
            if (entry.Name != "xl/workbook.xml") continue;
            const size_t at = entry.Content.find("cacheId=\"1\"");
            ASSERT_NE(at, std::string::npos);
            entry.Content.replace(at, std::strlen("cacheId=\"1\""), written);
        }
        int32_t caches = 0;
        const std::vector<std::string> reports = load(entries, caches);
        EXPECT_EQ(caches, 4);
        EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [&](const std::string& r) {
            return r.starts_with("/xl/workbook.xml 1:") && r.find("cacheId") != std::string::npos &&
                   std::find(wholeReports.begin(), wholeReports.end(), r) == wholeReports.end();
        })) << (reports.empty() ? std::string("no report") : reports[0]);
    }
}

// Text between the elements of a part is told at once where it first stands; every place after that
// is counted and told once more, with the count and the first of them, so that a second damage of
// a part already damaged so is told as well.
TEST(DamagedPackageParts, TextBetweenElementsInMorePlacesIsCounted) {
    const std::vector<test::TTestEntry> whole = EntriesOf(test::DataDir() / "XlsxLoad" / "damaged-sheet1-stray-text.xlsx");
    struct TCase {
        std::vector<std::pair<std::string, std::string>> Edits;  // in the sheet part: from, to
        std::string More;  // what the second report says, "" for none
    } cases[] = {
        {{}, ""},
        // After a start tag; and after an end tag, text longer than the reader's buffer holds, one
        // place though the buffer is refilled in its middle.
        {{{"<tablePart ", "XtablePart "}}, "in 1 more place than the one told, the first at line 9, column 23"},
        {{{"<tablePart ", "XtablePart "}, {"\n</worksheet>", "\n" + std::string(300000, 'X') + "\n</worksheet>"}},
         "in 2 more places than the one told, the first at line 9, column 23"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.More);
        std::vector<test::TTestEntry> entries = whole;
        for (test::TTestEntry& entry : entries) {
            if (entry.Name != "xl/worksheets/sheet1.xml") continue;
            for (const auto& [from, to] : c.Edits) {
                const size_t at = entry.Content.find(from);
                ASSERT_NE(at, std::string::npos) << from;
                entry.Content.replace(at, from.size(), to);
            }
        }
        std::vector<std::string> told;  // "line:column message" of the sheet's reports
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            const auto* w = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info);
            if (w && w->PartName == u"/xl/worksheets/sheet1.xml")
                told.push_back(std::to_string(w->Line) + ":" + std::to_string(w->Column) + " " + U8(info.Message()));
        };
        TWorkbook workbook(nullptr, nullptr);
        LoadBuilt(test::BuildZip(entries), u"stray.xlsx", workbook);
        TabuloTrace::OnError = nullptr;
        ASSERT_EQ(told.size(), c.More.empty() ? 1u : 2u);
        EXPECT_TRUE(told[0].starts_with("8:1 The part /xl/worksheets/sheet1.xml holds text between elements at line 8, "
                                        "column 1,")) << told[0];
        if (c.More.empty()) continue;
        EXPECT_TRUE(told[1].starts_with("9:23 ")) << told[1];
        EXPECT_NE(told[1].find(c.More), std::string::npos) << told[1];
    }
}

// A name changed out of its namespace (a drawing's picture "<a:blip" written "<aXblip"), or out of
// HTML's names in a legacy drawing's text box ("<font" as "<fXnt", whose formatting the button's text
// loses), is told naming the part, with the place of the tag; the whole package tells of neither.
TEST(DamagedPackageParts, ANameChangedOutOfItsNamespaceOrHtmlIsTold) {
    const auto reports = [](const std::vector<test::TTestEntry>& entries) {
        std::vector<std::string> placed;  // "part line:column message" of each report
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            if (const auto* x = dynamic_cast<const TXlsxUnexpectedXmlError*>(&info))
                placed.push_back(U8(x->PartName) + " " + std::to_string(x->Line) + ":" + std::to_string(x->Column) +
                                 " " + U8(info.Message()));
        };
        TWorkbook workbook(nullptr, nullptr);
        LoadBuilt(test::BuildZip(entries), u"names.xlsx", workbook);
        TabuloTrace::OnError = nullptr;
        return placed;
    };
    const struct {
        const char* File;
        const char* Part;
        const char* Written;
        const char* Damaged;
        const char* Told;
    } cases[] = {
        {"XlsxDrawings/wmf-bare.xlsx", "xl/drawings/drawing1.xml", "<a:blip ", "<aXblip ",
         "1 element whose name the format does not give where it stands, the first <aXblip>"},
        {"WorkbookFile/edit-objects.xlsx", "xl/drawings/vmlDrawing1.vml", "<font face=\"Calibri\"",
         "<fXnt face=\"Calibri\"", "1 tag in the HTML of a text box that names no HTML element, the first <fXnt>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Damaged);
        std::vector<test::TTestEntry> entries = EntriesOf(test::DataDir() / c.File);
        EXPECT_EQ(reports(entries), std::vector<std::string>());
        std::string place;
        for (test::TTestEntry& entry : entries) {
            if (entry.Name != c.Part) continue;
            const size_t at = entry.Content.find(c.Written);
            ASSERT_NE(at, std::string::npos);
            entry.Content.replace(at, std::strlen(c.Written), c.Damaged);
            const size_t lineStart = entry.Content.rfind('\n', at) + 1;  // 0 on the first line
            place = std::to_string(1 + std::count(entry.Content.begin(), entry.Content.begin() + at, '\n')) + ":" +
                    std::to_string(at - lineStart + 1);
        }
        const std::vector<std::string> told = reports(entries);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("/" + std::string(c.Part) + " " + place + " ", 0), 0u) << told[0];
        EXPECT_NE(told[0].find(c.Told), std::string::npos) << told[0];
    }
}

// A changed byte that inflates without error, into well-formed other text: the sheet is read as it
// stands (every cell kept, the changed one with its changed value) and the trace hears once that
// the part does not match its checksum.
TEST(DamagedPackageParts, ChecksumMismatchKeepsThePartAndIsReported) {
    const TDamagedLoad whole = LoadDamaged("none");
    const TDamagedLoad o = LoadDamaged("sheet3-checksum");
    ASSERT_EQ(o.Refusal, "");
    ASSERT_EQ(o.Parts.size(), 1u);
    EXPECT_EQ(o.Parts[0], "/xl/worksheets/sheet3.xml");
    EXPECT_EQ(o.Messages[0].rfind("The data of the part /xl/worksheets/sheet3.xml (local header at byte ", 0), 0u)
        << o.Messages[0];
    EXPECT_NE(o.Messages[0].find(" does not match its checksum: the part is read as it stands and all of it is kept, "
                                 "but what it holds may differ from what was written."),
              std::string::npos)
        << o.Messages[0];
    ASSERT_EQ(o.Cells.size(), 3u);
    EXPECT_EQ(o.Cells[0], whole.Cells[0]);
    EXPECT_EQ(o.Cells[1], whole.Cells[1]);
    std::map<std::string, std::string> expected = whole.Cells[2];
    std::string& changed = expected.at("C150");
    ASSERT_EQ(changed.substr(changed.size() - 3), ":75");
    changed.back() = '4';
    EXPECT_EQ(o.Cells[2], expected);
}

// A relationship whose target the package lacks: from a relationships part that is whole it is a
// missing part, which the default settings refuse naming it; from one whose data fails its
// checksum it may be the damage's own writing, so it costs the printer settings it leads to alone,
// told naming the relationships part and the relationship's place.
TEST(DamagedPackageParts, AMissingTargetOfADamagedRelationshipsPartCostsWhatItLeadsTo) {
    const TDamagedLoad whole = LoadDamaged("none");
    const TDamagedLoad missing = LoadDamaged("sheet1-rels-printer-missing");
    EXPECT_NE(missing.Refusal.find("doesn't contain the part \"/xl/printerSettings/printerSettings0.bin\""),
              std::string::npos)
        << missing.Refusal;
    const TDamagedLoad o = LoadDamaged("sheet1-rels-checksum-missing");
    ASSERT_EQ(o.Refusal, "");
    EXPECT_EQ(o.Cells, whole.Cells);
    EXPECT_EQ(o.Tables, whole.Tables);
    EXPECT_TRUE(o.Comment);
    EXPECT_FALSE(o.PrinterSettings);
    const std::string rels = "xl/worksheets/_rels/sheet1.xml.rels";
    size_t told = 0;
    for (size_t i = 0; i < o.Messages.size(); ++i) {
        if (o.Messages[i].find("/xl/printerSettings/printerSettings0.bin, which the package does not hold") ==
            std::string::npos)
            continue;
        ++told;
        EXPECT_EQ(o.Parts[i], rels);
        EXPECT_NE(o.Messages[i].find("of the damaged part " + rels), std::string::npos) << o.Messages[i];
        EXPECT_GT(o.Lines[i], 0);
        EXPECT_GT(o.Columns[i], 0);
    }
    EXPECT_EQ(told, 1u);
    ASSERT_FALSE(o.Messages.empty());
    EXPECT_EQ(o.Parts[0], rels);
    EXPECT_NE(o.Messages[0].find("does not match its checksum"), std::string::npos) << o.Messages[0];
}

// A sheet naming relationships its relationships part lacks (its table's and its printer
// settings'), or that has no relationships part: what each id leads to is left out, each told once
// naming the sheet, the id and the place of the element that names it; the rest reads as whole.
TEST(DamagedPackageParts, RelationshipIdsAPartLacksAreToldWithTheirPlace) {
    const TDamagedLoad whole = LoadDamaged("none");
    ASSERT_TRUE(whole.PrinterSettings);
    const struct {
        const char* Name;
        const char* Why;
    } cases[] = {
        {"no-sheet1-rels", "but it has no relationships part (xl/worksheets/_rels/sheet1.xml.rels is missing)"},
        {"sheet1-rels-other-ids", "which its relationships part xl/worksheets/_rels/sheet1.xml.rels does not hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDamagedLoad o = LoadDamaged(c.Name);
        ASSERT_EQ(o.Refusal, "");
        EXPECT_EQ(o.Cells, whole.Cells);
        EXPECT_EQ(o.Tables[0], 0);
        EXPECT_FALSE(o.PrinterSettings);
        EXPECT_TRUE(o.Comment);
        // The table and the printer settings the ids led to are told after the sheets, as parts
        // nothing leads to any more.
        ASSERT_EQ(o.Messages.size(), 4u);
        for (size_t i = 2; i < 4; ++i)
            EXPECT_NE(o.Messages[i].find("which nothing read leads to"), std::string::npos) << o.Messages[i];
        // In the sheet's order: the page setup on line 8, the table part on line 9.
        const char* ids[] = {"rId2", "rId1"};
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(o.Parts[i], "/xl/worksheets/sheet1.xml");
            EXPECT_EQ(o.Lines[i], static_cast<int64_t>(8 + i));
            EXPECT_GT(o.Columns[i], 0);
            EXPECT_NE(o.Messages[i].find("The part /xl/worksheets/sheet1.xml names the relationship \"" +
                                         std::string(ids[i]) + "\" at line " + std::to_string(8 + i) + ", column "),
                      std::string::npos)
                << o.Messages[i];
            EXPECT_NE(o.Messages[i].find(c.Why), std::string::npos) << o.Messages[i];
        }
    }
}

// One byte changed in a part that stays well-formed, its checksum right, so that only what the
// reader makes of the markup can tell: a root element in another namespace than its relationship
// expects, an element or attribute name the format does not give, a relationship of another type,
// two attributes without white space between them, bytes that are not UTF-8. What it costs is
// told, naming the part in its fields and its text, with the place where the part has one;
// the sheets it does not reach read as whole.
TEST(DamagedPackageParts, ChangedBytesAreToldNamingThePart) {
    struct TCase {
        const char* Name;
        const char* Part;  // the part a report names
        const char* Says;  // what its message says
        bool Placed;       // it gives a line and column
        int32_t EmptySheet = -1;
        bool Comment = true;
    };
    const TCase cases[] = {
        // The sheet stays, empty; its comments go with it.
        {"sheet2-root-namespace", "/xl/worksheets/sheet2.xml",
         "starts with the element <worksheet> of namespace", true, 1, false},
        // The comments reader goes by the local name: the comment stays, the root is told.
        {"comments-root-namespace", "/xl/comments1.xml", "starts with the element <comments> of namespace",
         true},
        {"theme-root-namespace", "/xl/theme/theme1.xml", "starts with the element <a:theme> of namespace",
         true},
        // The comment box's element lost, or the comments' relationship of another type: the box
        // goes, told with the element or the relationship and, after the sheets, the parts nothing
        // leads to any more; a comment whose comments part is still reached keeps its text in a
        // standard box.
        {"sheet2-legacy-name", "/xl/worksheets/sheet2.xml", "the first <legacyDrawinX> at line 6, column 1",
         true, -1, true},
        {"sheet2-rels-comments-type", "xl/worksheets/_rels/sheet2.xml.rels",
         "1 relationship of a type one character away from a known one", true, -1, false},
        {"sheet2-rels-id-name", "xl/worksheets/_rels/sheet2.xml.rels",
         "1 attribute the format does not give a "
         "relationship, the first IX at line 4, column 1",
         true, -1, true},
        {"sheet1-attributes-joined", "/xl/worksheets/sheet1.xml",
         "an attribute follows another without white space", true},
        {"sst-not-utf8", "/xl/sharedStrings.xml", "bytes that are not UTF-8", true},
        // The sheet stays under no name, or under the one written, told as no sheet's name.
        {"workbook-sheet-name-attribute", "/xl/workbook.xml",
         "1 attribute whose name the format does not give where "
         "it stands, the first nXme of <sheet> at line",
         true},
        {"workbook-sheet-name-invalid", "/xl/workbook.xml",
         "1 value of <sheet name> in /xl/workbook.xml is not a valid "
         "value of the attribute and is kept as written (first \"No[es\" at line",
         true},
        {"workbook-sheet-name-duplicate", "/xl/workbook.xml",
         "Sheet 2 of /xl/workbook.xml is named \"Data\" as an earlier sheet is (line 6, column 1): it is kept "
         "with its cells as \"Data2\"",
         true},
        {"workbook-sheet-state", "/xl/workbook.xml",
         "1 value of <sheet state> in /xl/workbook.xml is not one of the "
         "attribute's values and reads as its default (first \"hiXden\"",
         true},
        {"table-style-attribute", "/xl/tables/table1.xml", "the first showRowStripeX of <tableStyleInfo>",
         true},
        {"sheet1-stray-text", "/xl/worksheets/sheet1.xml",
         "holds text between elements at line 8, column 1, where only "
         "white space belongs; it is left out",
         true},
        {"styles-first-child-text", "/xl/styles.xml", "holds text between elements at line 8, column 23",
         true},
        {"sheet1-relationship-attribute", "/xl/worksheets/sheet1.xml",
         "the first r:Xd of <pageSetup> at line 8", true},
        {"workbook-sheet-id-empty", "/xl/workbook.xml",
         "Sheet 2 (\"Notes\") of /xl/workbook.xml at line 6, column 1 names no relationship, while the sheet "
         "relationship \"rId2\" is named by no sheet: the sheet is kept empty",
         true, 1, false},
    };
    const TDamagedLoad whole = LoadDamaged("none");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDamagedLoad o = LoadDamaged(c.Name);
        ASSERT_EQ(o.Refusal, "");
        size_t i = 0;
        while (i < o.Parts.size() &&
               (o.Parts[i] != c.Part || o.Messages[i].find(c.Says) == std::string::npos))
            ++i;
        ASSERT_LT(i, o.Parts.size()) << (o.Messages.empty() ? std::string("no report") : o.Messages[0]);
        EXPECT_NE(o.Messages[i].find(c.Part), std::string::npos) << o.Messages[i];
        EXPECT_NE(o.Messages[i].find(c.Says), std::string::npos) << o.Messages[i];
        EXPECT_EQ(o.Lines[i] > 0 && o.Columns[i] > 0, c.Placed) << o.Messages[i];
        ASSERT_EQ(o.Cells.size(), 3u);
        const std::map<std::string, std::string> none;
        for (size_t s = 0; s < 3; ++s)
            EXPECT_EQ(o.Cells[s], static_cast<int32_t>(s) == c.EmptySheet ? none : whole.Cells[s]) << "sheet " << s;
        EXPECT_EQ(o.Comment, c.Comment);
        EXPECT_EQ(o.Tables[0], 1);
    }
    EXPECT_NE(LoadDamaged("theme-root-namespace").Theme, whole.Theme);
    EXPECT_EQ(LoadDamaged("workbook-sheet-name-duplicate").SheetNames,
              (std::vector<std::string>{"Data", "Data2", "Big"}));
    // The part no element leads to any more is told after the sheets, naming it.
    const TDamagedLoad lost = LoadDamaged("sheet2-legacy-name");
    for (const char* part : {"/xl/drawings/vmlDrawing1.vml"}) {
        const auto at = std::find(lost.Parts.begin(), lost.Parts.end(), part);
        ASSERT_NE(at, lost.Parts.end()) << part;
        EXPECT_NE(lost.Messages[at - lost.Parts.begin()].find("which nothing read leads to"), std::string::npos);
    }
}

// A comment whose VML shape is lost (its legacy drawing missing, empty, cut inside the shape or its
// data damaged) keeps its text and author, in a standard box; the lost shape is told after what
// lost it, naming the comments part and the comment's place in its fields.
TEST(DamagedPackageParts, ACommentWhoseShapeIsLostKeepsItsText) {
    const TDamagedLoad whole = LoadDamaged("none");
    ASSERT_EQ(whole.CommentText, "look");
    for (const char* name : {"no-vml", "vml-empty", "vml-cut", "vml"}) {
        SCOPED_TRACE(name);
        const TDamagedLoad o = LoadDamaged(name);
        ASSERT_EQ(o.Refusal, "");
        EXPECT_EQ(o.CommentText, whole.CommentText);
        EXPECT_EQ(o.CommentAuthor, whole.CommentAuthor);
        ASSERT_EQ(o.Messages.size(), 2u);
        EXPECT_EQ(o.Parts[0], "/xl/drawings/vmlDrawing1.vml") << o.Messages[0];
        EXPECT_EQ(o.Messages[1], "1 comment of /xl/comments1.xml has no shape in the sheet's legacy drawing: the shape "
                                 "is left out and the comment's text and author are kept in a standard box (first at "
                                 "cell A1, line 3, column 14).");
        EXPECT_EQ(o.Parts[1], "/xl/comments1.xml");
        EXPECT_EQ(o.Lines[1], 3);
        EXPECT_EQ(o.Columns[1], 14);
    }
}

// The refusal of a package built in memory; empty when it opens.
std::string RefusalOf(const std::vector<test::TTestEntry>& entries) {
    try {
        TWorkbook workbook(nullptr, nullptr);
        LoadBuilt(test::BuildZip(entries), u"built.xlsx", workbook);
    } catch (const Exception& e) {
        return U8(e.Message());
    }
    return "";
}

// What a package holds that this library cannot read at all is refused naming what it is and
// where: a binary workbook (.xlsb) as such, not as XML that is not well-formed; a shared string
// too long for a cell with its part, its item and where reading stopped.
TEST(DamagedPackageParts, RefusalsNameWhatCannotBeRead) {
    const std::string ct = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const auto rels = [&](const std::string& items) {
        return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + items +
               "</Relationships>";
    };
    const std::string binaryType = "application/vnd.ms-excel.sheet.binary.macroEnabled.main";
    EXPECT_EQ(RefusalOf({{"[Content_Types].xml",
                          ct + "<Override PartName=\"/xl/workbook.bin\" ContentType=\"" + binaryType + "\"/></Types>"},
                         {"_rels/.rels", rels("<Relationship Id=\"rId1\" Type=\"" + rel +
                                              "/officeDocument\" Target=\"xl/workbook.bin\"/>")},
                         {"xl/workbook.bin", std::string("\x83\x01\x00\x80\x01\x00", 6)}}),
              "The file is a binary workbook (.xlsb): its workbook part /xl/workbook.bin holds records of the content "
              "type " + binaryType + ", a format this library does not read.");

    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string sst = "<sst xmlns=\"" + main + "\"><si><t>short</t></si>\n<si><t>" + std::string(70000, 'x') +
                            "</t></si></sst>";
    EXPECT_EQ(RefusalOf({{"[Content_Types].xml",
                          ct + "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                               "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
                         {"_rels/.rels", rels("<Relationship Id=\"rId1\" Type=\"" + rel +
                                              "/officeDocument\" Target=\"xl/workbook.xml\"/>")},
                         {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                                 "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                                                 "</sheets></workbook>"},
                         {"xl/_rels/workbook.xml.rels",
                          rels("<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"sheet1.xml\"/>"
                               "<Relationship Id=\"rId2\" Type=\"" + rel +
                               "/sharedStrings\" Target=\"sharedStrings.xml\"/>")},
                         {"xl/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData/></worksheet>"},
                         {"xl/sharedStrings.xml", sst}}),
              "The shared string item 2 of /xl/sharedStrings.xml is longer than the 65535 characters a string can "
              "hold (read up to line 2, column 70017).");
}

// A workbook part without workbookPr has its theme read from the package all the same.
// A single-cell tables part, which the sheet names by its relationship's type alone, whose root is
// not its own (its name or namespace damaged) is told with its part and place, and left out; its
// own root is read in silence.
TEST(DamagedPackageParts, ASingleCellTablesPartWithAnotherRootIsTold) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const auto rels = [&](const std::string& items) {
        return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + items +
               "</Relationships>";
    };
    const auto package = [&](const std::string& root, const std::string& ns) {
        return std::vector<test::TTestEntry>{
            {"[Content_Types].xml",
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
            {"_rels/.rels", rels("<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>")},
            {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                    "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             rels("<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>")},
            {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData/></worksheet>"},
            {"xl/worksheets/_rels/sheet1.xml.rels", rels("<Relationship Id=\"rId1\" Type=\"" + rel +
                                                         "/tableSingleCells\" Target=\"../tables/cells1.xml\"/>")},
            {"xl/tables/cells1.xml", "<?xml version=\"1.0\"?>\n<" + root + " xmlns=\"" + ns +
                                         "\"><singleXmlCell id=\"1\" r=\"B2\" connectionId=\"0\"/></" + root + ">"}};
    };
    const struct {
        const char* Root;
        std::string Ns;
        bool Told;
    } cases[] = {{"singleXmlCells", main, false}, {"singleXmlCellX", main, true}, {"singleXmlCells", main + "X", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Root) + " " + c.Ns);
        std::vector<std::string> messages;
        std::vector<int64_t> lines;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            const auto* x = dynamic_cast<const TXlsxUnexpectedXmlError*>(&info);
            messages.push_back(U8(info.Message()));
            lines.push_back(x && x->PartName == u"/xl/tables/cells1.xml" && x->Column == 1 ? x->Line : 0);
        };
        TWorkbook workbook(nullptr, nullptr);
        LoadBuilt(test::BuildZip(package(c.Root, c.Ns)), u"cells.xlsx", workbook);
        TabuloTrace::OnError = nullptr;
        EXPECT_EQ(workbook.Sheets().GetSheet(0)->SingleCellTables->Count(), c.Told ? 0 : 1);
        if (!c.Told) {
            EXPECT_TRUE(messages.empty()) << messages[0];
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("The part /xl/tables/cells1.xml starts with the element <"), std::string::npos)
            << messages[0];
        EXPECT_EQ(lines[0], 2) << messages[0];
    }
}

TEST(DamagedPackageParts, AWorkbookWithoutWorkbookPrReadsItsTheme) {
    EXPECT_EQ(LoadDamaged("none").Theme, "Damaged parts");
    const TDamagedLoad o = LoadDamaged("no-workbook-pr");
    ASSERT_EQ(o.Refusal, "");
    EXPECT_TRUE(o.Messages.empty()) << o.Messages[0];
    EXPECT_EQ(o.Theme, "Damaged parts");
}

} // namespace

// A relationships part lost leaves the parts only it led to unread: the report names the part
// that lacks it, and that part's missing relationships part, beside the part left out; not a part
// that never had one and names no relationship.
TEST(DamagedPackageParts, ALostRelationshipsPartIsToldNamingItsOwner) {
    const struct {
        const char* Package;  // under tests/data
        const char* Removed;
        const char* Owner;
        const char* Unread;
        const char* NotNamed = nullptr;
    } cases[] = {
        {"WholeParts/related-parts.xlsx", "xl/richData/_rels/richValueRel.xml.rels", "/xl/richData/richValueRel.xml",
         "/xl/media/image-rich.png"},
        {"WholeParts/related-parts.xlsx", "xl/revisions/_rels/revisionHeaders.xml.rels",
         "/xl/revisions/revisionHeaders.xml", "/xl/revisions/revisionLog1.xml"},
        {"XlsxParts/parts-handmade.xlsx", "customXml/_rels/item5.xml.rels", "/customXml/item5.xml",
         "/customXml/itemProps5.xml", "/customXml/itemProps1.xml"},
        {"XlsxParts/parts-handmade.xlsx", "xl/customData/_rels/itemProps1.xml.rels", "/xl/customData/itemProps1.xml",
         "/xl/customData/data1.bin"},
        {"XlsxParts/parts-handmade.xlsx", "custom/_rels/kept.bin.rels", "/custom/kept.bin", "/custom/child.bin"},
        // A sheet leads to its pivot tables and comments though its XML names none of them.
        {"Tables/pivots.xlsx", "xl/worksheets/_rels/sheet1.xml.rels", "/xl/worksheets/sheet1.xml",
         "/xl/pivotTables/pivotTable1.xml"},
        {"XlsxComments/rewritten-strict-no-vml.xlsx", "xl/worksheets/_rels/sheet1.xml.rels",
         "/xl/worksheets/sheet1.xml", "/xl/comments/comment1.xml"},
        {"XlsxLoad/damaged-sheet2-legacy-name.xlsx", "xl/worksheets/_rels/sheet2.xml.rels",
         "/xl/worksheets/sheet2.xml", "/xl/comments1.xml"},
        // The sheet whose table part no longer resolves, not a sheet that never had relationships.
        {"XlsxLoad/damaged-workbook-sheet-state.xlsx", "xl/worksheets/_rels/sheet1.xml.rels",
         "/xl/worksheets/sheet1.xml", "/xl/tables/table1.xml", "/xl/worksheets/sheet3.xml"},
    };
    const auto load = [](const std::string& zip) {
        std::vector<std::string> messages;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { messages.push_back(U8(info.Message())); };
        TWorkbook workbook(nullptr, nullptr);
        LoadBuilt(zip, u"lost.xlsx", workbook);
        TabuloTrace::OnError = nullptr;
        return messages;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Removed);
        TFileStream file(test::DataDir() / c.Package, TFileStream::TMode::OpenRead);
        TZippyReader zip;
        zip.Open(&file, false);
        std::vector<test::TTestEntry> whole, lost;
        for (int32_t i = 0; i < zip.Entries().Count(); ++i) {
            const std::u16string& name = zip.Entries().Items(i).Name;
            const TBytes bytes = StreamReadToEnd(*zip.OpenEntry(name));
            whole.emplace_back(U8(name), std::string(bytes.begin(), bytes.end()));
            if (U8(name) != c.Removed) lost.push_back(whole.back());
        }
        ASSERT_EQ(lost.size() + 1, whole.size());
        const auto told = [&](const std::vector<std::string>& messages) {
            return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
                return m.find(c.Unread) != std::string::npos && m.find(c.Owner) != std::string::npos &&
                       m.find(c.Removed) != std::string::npos;
            });
        };
        EXPECT_FALSE(told(load(test::BuildZip(whole))));
        const std::vector<std::string> messages = load(test::BuildZip(lost));
        EXPECT_TRUE(told(messages)) << (messages.empty() ? std::string("no report") : messages.back());
        if (c.NotNamed)
            for (const std::string& m : messages)
                if (m.find(c.Unread) != std::string::npos) EXPECT_EQ(m.find(c.NotNamed), std::string::npos) << m;
    }
    // Beside a relationships part told damaged (a type one character away from a known one), a
    // part left unread is told without guessing at a part that merely has none (sheet3.xml).
    std::vector<test::TTestEntry> damaged = EntriesOf(test::DataDir() / "XlsxLoad/damaged-sheet2-legacy-name.xlsx");
    for (test::TTestEntry& e : damaged) {
        if (e.Name != "xl/worksheets/_rels/sheet2.xml.rels") continue;
        const size_t at = e.Content.find("relationships/comments\"");
        ASSERT_NE(at, std::string::npos);
        e.Content[at + std::strlen("relationships/comment")] = 'z';
    }
    const std::vector<std::string> messages = load(test::BuildZip(damaged));
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("/xl/drawings/vmlDrawing1.vml") != std::string::npos &&
               m.find("nothing read leads to") != std::string::npos;
    }));
    for (const std::string& m : messages) EXPECT_EQ(m.find("may be the one"), std::string::npos) << m;
}

// A part kept as its bytes for a relationship no loader reads (revision headers and logs, user
// names, a person list) that is cut short is told as itself, with where its text stops, and is
// kept as it stands; cut after its root's end tag (white space alone lost) it is whole.
TEST(DamagedPackageParts, ACutKeptPartIsToldAtItsEnd) {
    const char* const kept[] = {"xl/revisions/revisionHeaders.xml", "xl/revisions/revisionLog1.xml",
                                "xl/revisions/userNames.xml", "xl/persons/person.xml"};
    std::vector<test::TTestEntry> whole = EntriesOf(test::DataDir() / "WholeParts" / "related-parts.xlsx");
    struct TTold {
        std::string Part, Message;
        int64_t Line, Column;
    };
    const auto load = [](const std::vector<test::TTestEntry>& entries) {
        std::vector<TTold> told;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            const auto* b = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info);
            told.push_back({b ? U8(b->PartName) : "", U8(info.Message()), b ? b->Line : -1, b ? b->Column : -1});
        };
        TWorkbook workbook(nullptr, nullptr);
        LoadBuilt(test::BuildZip(entries), u"cut.xlsx", workbook);
        TabuloTrace::OnError = nullptr;
        return told;
    };
    ASSERT_TRUE(load(whole).empty());
    for (const char* part : kept) {
        const auto at = std::find_if(whole.begin(), whole.end(), [&](const test::TTestEntry& e) { return e.Name == part; });
        ASSERT_NE(at, whole.end()) << part;
        const std::string text = at->Content;
        const size_t rootEnd = text.rfind('>') + 1;
        const size_t cuts[] = {0, text.find("?>") + 2, text.find('>', text.find("?>") + 2) + 1, text.size() / 2,
                               rootEnd - 1, rootEnd - 3, rootEnd};
        for (const size_t cut : cuts) {
            SCOPED_TRACE(std::string(part) + " cut at " + std::to_string(cut));
            std::vector<test::TTestEntry> entries = whole;
            entries[static_cast<size_t>(at - whole.begin())].Content = text.substr(0, cut);
            const std::vector<TTold> told = load(entries);
            if (cut == rootEnd) {
                EXPECT_TRUE(told.empty()) << told[0].Message;
                continue;
            }
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].Part, "/" + std::string(part));
            EXPECT_NE(told[0].Message.find("cut short"), std::string::npos) << told[0].Message;
            // Where the kept text stops.
            const std::string kept = text.substr(0, cut);
            const int64_t lines = 1 + std::count(kept.begin(), kept.end(), '\n');
            EXPECT_EQ(told[0].Line, lines);
            EXPECT_EQ(told[0].Column, static_cast<int64_t>(kept.size() - (kept.rfind('\n') + 1) + 1));
        }
    }
}
