// Loading a workbook from a binary record source and from a package loader: the section loop,
// the order of the package steps, virtual mode and the fix-ups every load ends with.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Workbook/ScriptedLoaders.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Globals with one BOUNDSHEET per name; sheet i's BOF is expected at script index firstBof + i * 2.
std::vector<TRawRecord> Globals(const std::vector<std::string>& names, uint32_t sheetRecords = 2) {
    std::vector<TRawRecord> r = {Bof(TBOFRecord::Globals)};
    const uint32_t firstBof = static_cast<uint32_t>(names.size()) + 2;
    for (size_t i = 0; i < names.size(); ++i) r.push_back(BoundSheet(names[i], firstBof + static_cast<uint32_t>(i) * sheetRecords));
    r.push_back(Eof());
    return r;
}

void Append(std::vector<TRawRecord>& to, std::initializer_list<TRawRecord> records) { to.insert(to.end(), records); }

void LoadBinary(TWorkbook& wb, std::vector<TRawRecord> script, TVirtualReader* reader = nullptr) {
    TScriptedRecordLoader loader(wb, std::move(script), reader);
    std::u16string password;
    wb.LoadFromRecordLoader(loader, &password);
}

} // namespace

TEST(WorkbookSectionLoop, DispatchesBySubstreamType) {
    TWorkbook wb(nullptr, nullptr);
    auto s = Globals({"Work", "Chart", "Macro", "Other"});
    Append(s, {Bof(TBOFRecord::Worksheet), Eof(), Bof(TBOFRecord::Chart), Eof(), Bof(TBOFRecord::MacroSheet), Eof()});
    // An unsupported substream keeps its records, a nested substream included.
    Append(s, {Bof(0x0100), WordRecord(0x1234, 7), Bof(TBOFRecord::Chart), Eof(), Eof()});
    LoadBinary(wb, s);

    ASSERT_EQ(wb.Sheets().Count(), 4);
    EXPECT_TRUE(wb.Loaded());
    EXPECT_EQ(wb.GetSheetType(0), SheetTypeWorksheet);
    EXPECT_EQ(wb.GetSheetType(1), SheetTypeChart);
    EXPECT_EQ(wb.GetSheetType(2), SheetTypeMacro);
    EXPECT_EQ(wb.GetSheetType(3), SheetTypeOther);
    EXPECT_TRUE(wb.IsWorksheet(0));
    EXPECT_FALSE(wb.IsWorksheet(1));
    EXPECT_TRUE(wb.Sheets()[1]->IsChart());
    EXPECT_THROW(wb.GetWorksheet(2), EInvalidCast);
    auto* other = dynamic_cast<TTbuUnsupportedSheet*>(wb.Sheets()[3]);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->Records.Count(), 3);
    EXPECT_EQ(other->Records[0]->GetId(), 0x1234);
    EXPECT_EQ(other->Records[1]->GetId(), TBOFRecord::Id);
    EXPECT_EQ(other->Records[2]->GetId(), 0x000A);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_NE(wb.Sheets()[i]->GetBOF(), nullptr) << i;
        EXPECT_NE(wb.Sheets()[i]->GetEOF(), nullptr) << i;
    }
    EXPECT_EQ(wb.Sheets()[1]->GetBOF()->BofType(), TBOFRecord::Chart);
    // Every section has its own identity.
    EXPECT_EQ(wb.Sheets().IndexOfSheetId(wb.Sheets()[2]->SheetId), 2);
    EXPECT_EQ(wb.Sheets().IndexOfSheetId(TGuid{}), -1);
}

TEST(WorkbookSectionLoop, SkipsStrayEofAndEndsAtZeroId) {
    TWorkbook wb(nullptr, nullptr);
    auto s = Globals({"A", "B"}, 3);
    // Two sheets with a stray EOF between them; padding after the last one.
    Append(s, {Bof(TBOFRecord::Worksheet), Eof(), Eof(), Bof(TBOFRecord::Worksheet), Eof()});
    LoadBinary(wb, s);
    EXPECT_EQ(wb.Sheets().Count(), 2);

    TWorkbook padded(nullptr, nullptr);
    auto p = Globals({});
    // No directory entries: the loop runs until the padding.
    Append(p, {Bof(TBOFRecord::Worksheet), Eof(), {0x0000, {}}, WordRecord(0x0042, 1), Bof(TBOFRecord::Worksheet), Eof()});
    LoadBinary(padded, p);
    EXPECT_EQ(padded.Sheets().Count(), 1);
}

TEST(WorkbookSectionLoop, StopsAtDirectoryCount) {
    TWorkbook wb(nullptr, nullptr);
    auto s = Globals({"Only"});
    // A second substream beyond the directory is not read, nor is the junk after it.
    Append(s, {Bof(TBOFRecord::Worksheet), Eof(), Bof(TBOFRecord::Worksheet), Eof(), WordRecord(0x0042, 1)});
    LoadBinary(wb, s);
    EXPECT_EQ(wb.Sheets().Count(), 1);
}

TEST(WorkbookSectionLoop, OtherTopLevelRecordIsAdapterError4) {
    TWorkbook wb(nullptr, nullptr);
    auto s = Globals({"A", "B"});
    Append(s, {Bof(TBOFRecord::Worksheet), Eof(), WordRecord(0x0042, 1), Bof(TBOFRecord::Worksheet), Eof()});
    EXPECT_EQ(AdapterCode([&] { LoadBinary(wb, s); }), 4);
    // The section read before the error stays.
    EXPECT_EQ(wb.Sheets().Count(), 1);

    TWorkbook first(nullptr, nullptr);
    EXPECT_EQ(AdapterCode([&] { LoadBinary(first, {WordRecord(0x0042, 1)}); }), 4);
}

TEST(WorkbookSectionLoop, SheetRecordsReachTheSection) {
    TWorkbook wb(nullptr, nullptr);
    auto s = Globals({"Hidden rows"}, 4);
    std::vector<uint8_t> drh;
    PutWord(drh, 0x0002);
    PutWord(drh, 300);
    Append(s, {Bof(TBOFRecord::Worksheet), WordRecord(0x0081, 0x04D1), {TDefaultRowHeightRecord::RecordId, drh}, Eof()});
    LoadBinary(wb, s);
    TSheet& sheet = *wb.Sheets()[0];
    // A worksheet whose options carry the dialog flag is a dialog sheet.
    EXPECT_EQ(sheet.GetSheetType(), SheetTypeDialog);
    EXPECT_TRUE(wb.IsWorksheet(0));
    EXPECT_EQ(sheet.GetDefaultRowHeight(false), 0);
}

TEST(WorkbookFixUps, EveryLoadEndsWithTheRequiredRecords) {
    TWorkbook wb(nullptr, nullptr);
    auto s = Globals({"S1", "S2"});
    Append(s, {Bof(TBOFRecord::Worksheet), Eof(), Bof(TBOFRecord::Chart), Eof()});
    LoadBinary(wb, s);
    const TWorkbookGlobals& g = wb.Globals();
    // Without XFs: one cell XF made from the default format, on font 0.
    EXPECT_EQ(g.CellXFs.Count(), 1);
    EXPECT_EQ(g.Fonts.Count(), 1);
    ASSERT_NE(g.Styles.TryGetStyle(u"Normal"), nullptr);
    EXPECT_EQ(g.Styles.TryGetStyle(u"Normal")->StyleXF, 0);
    ASSERT_GE(g.Fills.Count(), 2);
    EXPECT_EQ(g.Fills.Ref(0).Pattern, fpNone);
    EXPECT_EQ(g.Fills.Ref(1).Pattern, 18);
    ASSERT_EQ(g.Windows.size(), 1u);
    EXPECT_NE(g.GetBOF(), nullptr);
    EXPECT_NE(g.GetEOF(), nullptr);
    // The outline styles are there for the binary writer.
    EXPECT_NE(g.Styles.TryGetStyle(u"RowLevel_1"), nullptr);
    for (int32_t i = 0; i < 2; ++i) {
        const TSheet& sheet = *wb.Sheets()[i];
        EXPECT_NE(sheet.GetBOF(), nullptr);
        EXPECT_NE(sheet.GetEOF(), nullptr);
        ASSERT_TRUE(sheet.Window && sheet.Window->Window2);
        ASSERT_TRUE(sheet.PageSetup && sheet.PageSetup->Setup);
        ASSERT_TRUE(sheet.SheetGlobals);
        EXPECT_NE(sheet.SheetGlobals->Guts, nullptr);
        EXPECT_NE(sheet.SheetGlobals->DefaultRowHeight, nullptr);
    }
    // A chart sheet's window record is the short one.
    EXPECT_EQ(wb.Sheets()[0]->Window->Window2->TotalSizeNoHeaders(), 18);
    EXPECT_EQ(wb.Sheets()[1]->Window->Window2->TotalSizeNoHeaders(), 10);
}

TEST(WorkbookFixUps, WorkbookWithoutFontsGetsArial10) {
    // One style XF and one cell XF, but no FONT record.
    TWorkbook wb(nullptr, nullptr);
    std::vector<uint8_t> style(20, 0), cell(20, 0);
    style[4] = 0xF5; // locked, style, parent 0xFFF
    style[5] = 0xFF;
    cell[4] = 0x01;
    auto s = Globals({"S"});
    s.insert(s.begin() + 1, {{TXFRecord::RecordId, style}, {TXFRecord::RecordId, cell}});
    Append(s, {Bof(TBOFRecord::Worksheet), Eof()});
    // The directory entry points two records further now; it is not used outside virtual mode.
    LoadBinary(wb, s);
    const TWorkbookGlobals& g = wb.Globals();
    EXPECT_EQ(g.CellXFs.Count(), 1);
    ASSERT_EQ(g.Fonts.Count(), 1);
    const TTbuFont font = g.Fonts.GetFont(0);
    EXPECT_EQ(font.Name, u"Arial");
    EXPECT_EQ(font.Size20, 200);
    // The default font takes no part in find-or-add.
    EXPECT_FALSE(g.Fonts[0]->Searchable);
}

TEST(WorkbookFixUps, EmptySheetGetsItsRecordsByType) {
    TWorkbookGlobals g(nullptr);
    struct TCase {
        std::unique_ptr<TSheet> Sheet;
        uint16_t Type;
    };
    TCase cases[] = {{std::make_unique<TWorkSheet>(&g, TSheet::NewSheetId()), TBOFRecord::Worksheet},
                     {std::make_unique<TTbuChart>(&g, TSheet::NewSheetId()), TBOFRecord::Chart},
                     {std::make_unique<TMacroSheet>(&g, TSheet::NewSheetId()), TBOFRecord::MacroSheet},
                     {std::make_unique<TTbuUnsupportedSheet>(&g, TSheet::NewSheetId()), TBOFRecord::Globals}};
    for (auto& c : cases) {
        c.Sheet->EnsureRequiredRecords();
        ASSERT_NE(c.Sheet->GetBOF(), nullptr);
        EXPECT_EQ(c.Sheet->GetBOF()->BofType(), c.Type);
        EXPECT_NE(c.Sheet->GetEOF(), nullptr);
    }
}

// ---------------- package loads ----------------

TEST(WorkbookXlsxLoad, RunsItsStepsInOrder) {
    TWorkbook wb(nullptr, nullptr);
    TScriptedXlsxLoader loader;
    loader.SheetNames = {u"One", u"Two"};
    loader.ExternalLinks = {u"rId7", u"rId8"};
    loader.MacroEnabled = true;
    bool macro = false;
    wb.LoadFromXlsxLoader(loader, nullptr, macro);
    const std::vector<std::string> want = {"workbook", "core", "extended", "custom", "customXml", "customData",
                                           "userCustomization", "taskPanes", "otherParts", "link rId7", "link rId8",
                                           "names", "styles", "connections", "xmlMaps", "sharedStrings",
                                           "sheet rId1", "sheet rId2", "vba"};
    EXPECT_EQ(loader.Log, want);
    EXPECT_TRUE(macro);
    EXPECT_TRUE(wb.Loaded());
    ASSERT_EQ(wb.Sheets().Count(), 2);
    // Each sheet was completed after its part was read.
    EXPECT_NE(wb.Sheets()[1]->GetBOF(), nullptr);
    EXPECT_NE(wb.Sheets()[1]->Window->Window2, nullptr);
    // And the globals before the sheets.
    EXPECT_EQ(wb.Globals().Fonts.Count(), 1);
    EXPECT_EQ(wb.Globals().Fills.Count(), 2);
}

TEST(WorkbookXlsxLoad, EmptyDirectoryIsAdapterError4) {
    TWorkbook wb(nullptr, nullptr);
    TScriptedXlsxLoader loader;
    bool macro = false;
    EXPECT_EQ(AdapterCode([&] { wb.LoadFromXlsxLoader(loader, nullptr, macro); }), 4);
    // The globals were finished before the check; no shared strings or sheets were read.
    EXPECT_EQ(loader.Log.back(), "xmlMaps");
    EXPECT_TRUE(wb.Loaded());
}

// ---------------- virtual mode ----------------

TEST(WorkbookVirtualMode, ChosenSheetLandsAtItsIndex) {
    const std::vector<std::string> names = {"S1", "S2", "S3", "S4", "S5"};
    auto script = [&] {
        auto s = Globals(names);
        for (size_t i = 0; i < names.size(); ++i) Append(s, {Bof(TBOFRecord::Worksheet), Eof()});
        return s;
    };
    {
        TWorkbook wb(nullptr, nullptr);
        TScriptedVirtualReader reader;
        reader.Wanted = {u"s3"};
        LoadBinary(wb, script(), &reader);
        EXPECT_EQ(wb.Sheets().Count(), 5);
        const std::vector<std::string> want = {"start", "choose s3", "end 3"};
        EXPECT_EQ(reader.Log, want);
    }
    {
        TWorkbook wb(nullptr, nullptr);
        TScriptedVirtualReader reader;
        LoadBinary(wb, script(), &reader);
        EXPECT_EQ(wb.Sheets().Count(), 5);
        const std::vector<std::string> want = {"start"};
        EXPECT_EQ(reader.Log, want);
    }
    {
        TWorkbook wb(nullptr, nullptr);
        TScriptedXlsxLoader loader;
        loader.SheetNames = {u"S1", u"S2", u"S3", u"S4", u"S5"};
        TScriptedVirtualReader reader;
        reader.Wanted = {u"S3"};
        bool macro = false;
        wb.LoadFromXlsxLoader(loader, nullptr, macro, &reader);
        EXPECT_EQ(wb.Sheets().Count(), 5);
        EXPECT_EQ(std::count(loader.Log.begin(), loader.Log.end(), "sheet rId3"), 1);
        EXPECT_EQ(std::count_if(loader.Log.begin(), loader.Log.end(), [](const std::string& l) { return l.rfind("sheet", 0) == 0; }), 1);
    }
}

TEST(WorkbookVirtualMode, UnknownOrRepeatedSheetRaises) {
    TScriptedXlsxLoader loader;
    loader.SheetNames = {u"A", u"B"};
    bool macro = false;
    {
        TWorkbook wb(nullptr, nullptr);
        TScriptedVirtualReader reader;
        reader.Wanted = {u"Nope"};
        try {
            wb.LoadFromXlsxLoader(loader, nullptr, macro, &reader);
            FAIL();
        } catch (const ETabuloCoreException& e) {
            EXPECT_EQ(e.ErrorCode(), 9);
        }
    }
    {
        TWorkbook wb(nullptr, nullptr);
        TScriptedVirtualReader reader;
        reader.Wanted = {u"B", u"A"};
        EXPECT_EQ(AdapterCode([&] { wb.LoadFromXlsxLoader(loader, nullptr, macro, &reader); }), 90);
    }
}
