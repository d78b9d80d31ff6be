// A drawing whose escher data cannot be read costs its objects from the damage on, never the
// workbook's cells: every fixture of tests/data/Drawings/make_damaged_drawings.py (one record of a
// LibreOffice workbook changed; tools/oracles/lo-damaged-drawings.py shows LibreOffice opens each
// with its cells) opens with the cells of the undamaged base, keeps the objects listed, reports
// the record once with its position and sheet, and leaves a drawing tree that is whole (every
// record complete, every container as long as its children), as a save needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <tabulo/ModelDump.h>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

std::filesystem::path DamagedFixture(const std::string& name) { return test::DataDir() / "Drawings" / name; }

struct TDamagedCase {
    std::string File;
    int32_t RecordId = 0;
    int64_t Position = 0;
    int32_t Sheet = 0;
    int32_t Objects = 0;
    size_t Reports = 0;
};

std::vector<TDamagedCase> DamagedCases() {
    std::ifstream in(DamagedFixture("damaged-drawings.tsv"));
    std::vector<TDamagedCase> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        TDamagedCase c;
        std::string id;
        fields >> c.File >> id >> c.Position >> c.Sheet >> c.Objects >> c.Reports;
        c.RecordId = static_cast<int32_t>(std::stol(id, nullptr, 16));
        out.push_back(c);
    }
    return out;
}

// Every report of the load-error trace while it lives.
struct TDamageReport {
    int32_t RecordId;
    int64_t StreamPosition;
    int32_t SheetIndex;
};

struct TDamageTrace {
    std::vector<std::string> Messages;
    std::vector<TDamageReport> Kept;
    TDamageTrace() {
        TabuloTrace::OnError = [this](const TTabuloErrorInfo& info) {
            Messages.push_back(test::U8(info.Message()));
            if (const auto* d = dynamic_cast<const TXlsDamagedRecordError*>(&info))
                Kept.push_back({d->RecordId, d->StreamPosition, d->SheetIndex});
        };
    }
    ~TDamageTrace() { TabuloTrace::OnError = nullptr; }
};

// The text every cell of every sheet shows, sheet by sheet.
std::vector<std::string> ShownCells(TXlsFile& xls) {
    std::vector<std::string> out;
    for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
        xls.SetActiveSheet(s);
        for (int32_t r = 1; r <= xls.RowCount(); ++r)
            for (int32_t c = 1; c <= xls.ColCount(); ++c)
                if (const std::string text = test::U8(xls.GetStringFromCell(r, c).Value); !text.empty())
                    out.push_back(std::to_string(s) + ":" + std::to_string(r) + ":" + std::to_string(c) + "=" + text);
    }
    return out;
}

// Opens file as whole and its edited bytes as xls, tracing the damage reports: every cell shows as
// in the whole file; the reports' messages, a line each.
std::string OpenBesideWhole(const std::filesystem::path& file, std::vector<uint8_t> bytes, TXlsFile& whole, TXlsFile& xls,
                            TDamageTrace& trace) {
    whole.Open(file);
    // What the whole file told, if anything, is not the damage's.
    trace.Messages.clear();
    trace.Kept.clear();
    TMemoryStream input(std::move(bytes));
    EXPECT_NO_THROW(xls.Open(input));
    EXPECT_EQ(ShownCells(xls), ShownCells(whole));
    std::string all;
    for (const std::string& m : trace.Messages) all += m + "\n";
    return all;
}

// Every record complete and every container as long as its children: what saving the tree asks.
void ExpectWhole(const TEscherRecord& record, const std::string& where) {
    EXPECT_EQ(int64_t{record.Loaded}, record.Size) << where << " record 0x" << std::hex << record.Id;
    const auto* container = dynamic_cast<const TEscherContainerRecord*>(&record);
    if (!container) return;
    int64_t children = 0;
    for (int32_t i = 0; i < container->Children.Count(); ++i) {
        children += container->Children.Get(i)->Size + TEscherRecordHeader::ByteSize;
        ExpectWhole(*container->Children.Get(i), where);
    }
    EXPECT_EQ(children, container->Size) << where << " container 0x" << std::hex << record.Id;
}

void ExpectDrawingsWhole(TXlsFile& xls, const std::string& where) {
    TWorkbook& book = xls.Workbook();
    if (auto* root = book.Globals().DrawingGroup.Root()) ExpectWhole(*root, where + " drawing group");
    if (auto* root = book.Globals().HeaderImages.Root()) ExpectWhole(*root, where + " header pictures");
    for (int32_t s = 0; s < book.Sheets().Count(); ++s) {
        TSheet* sheet = book.Sheets()[s];
        if (TDrawing* drawing = sheet->Drawing.IfCreated(); drawing && drawing->Root()) {
            EXPECT_FALSE(drawing->IsLoading()) << where;
            ExpectWhole(*drawing->Root(), where + " sheet " + std::to_string(s + 1));
        }
    }
}

std::string DumpOf(TXlsFile& xls) {
    std::ostringstream out;
    DumpModel(xls, u"", TModelDumpOptions{}, out);
    return out.str();
}

} // namespace

TEST(DamagedDrawings, CostTheirObjectsFromTheDamageOnNeverTheCells) {
    TXlsFile base;
    base.Open(DamagedFixture("damaged-drawings-base.xls"));
    const std::vector<std::string> cells = ShownCells(base);
    ASSERT_GT(cells.size(), 20u);
    base.SetActiveSheet(1);
    ASSERT_EQ(base.ObjectCount(), 5);

    const auto cases = DamagedCases();
    ASSERT_EQ(cases.size(), 11u);
    for (const TDamagedCase& c : cases) {
        SCOPED_TRACE(c.File);
        TXlsFile xls;
        TDamageTrace trace;
        ASSERT_NO_THROW(xls.Open(DamagedFixture(c.File)));
        EXPECT_EQ(ShownCells(xls), cells);
        xls.SetActiveSheet(1);
        EXPECT_EQ(xls.ObjectCount(), c.Objects);
        // One report of the record, naming where it stands and its sheet, first.
        std::string all;
        for (const std::string& m : trace.Messages) all += m + "\n";
        ASSERT_EQ(trace.Messages.size(), c.Reports) << all;
        ASSERT_GE(trace.Kept.size(), 1u) << all;
        EXPECT_EQ(trace.Kept[0].RecordId, c.RecordId) << trace.Messages[0];
        EXPECT_EQ(trace.Kept[0].StreamPosition, c.Position) << trace.Messages[0];
        EXPECT_EQ(trace.Kept[0].SheetIndex, c.Sheet) << trace.Messages[0];
        EXPECT_NE(trace.Messages[0].find("position " + std::to_string(c.Position)), std::string::npos)
            << trace.Messages[0];
        // Every report, the escher records' own too, says where it stands.
        EXPECT_EQ(trace.Kept.size(), trace.Messages.size()) << all;
        for (const TDamageReport& r : trace.Kept) {
            EXPECT_NE(r.StreamPosition, -1) << all;
            EXPECT_NE(r.SheetIndex, -1) << all;
        }
        EXPECT_EQ(all.find("Range check"), std::string::npos) << all;
        // A sheet drawing whose escher data failed says how many objects it keeps (an anchor held at
        // the sheet's edge costs none).
        if (c.RecordId == 0x00EC && trace.Messages[0].find("the anchor of") == std::string::npos) {
            const std::string kept =
                c.Objects == 0 ? "no object" : std::to_string(c.Objects) + " shapes and groups";
            EXPECT_NE(trace.Messages[0].find("the drawing keeps " + kept), std::string::npos) << trace.Messages[0];
        }
        ExpectDrawingsWhole(xls, c.File);
        // Every object left (its anchor, its text, a comment's box) reads.
        EXPECT_NO_THROW(DumpOf(xls));
    }
}

// The comments whose shapes went keep their cells' notes without a box; those whose shapes stayed
// keep their text.
TEST(DamagedDrawings, NotesFollowTheirShapes) {
    TXlsFile xls;
    xls.Open(DamagedFixture("drawing-header-cut.xls"));
    xls.SetActiveSheet(1);
    EXPECT_EQ(test::U8(xls.GetComment(2, 2).Value), "First comment");
    EXPECT_EQ(test::U8(xls.GetComment(4, 4).Value), "");
    TSheet* sheet = xls.Workbook().Sheets()[0];
    ASSERT_TRUE(sheet && sheet->Notes.IfCreated());
    int32_t bound = 0, unbound = 0;
    sheet->Notes->ForEach([&](TNoteRecord& n) { (n.ClientData ? bound : unbound) += 1; });
    EXPECT_EQ(bound, 1);
    EXPECT_EQ(unbound, 1);
}

// An anchor past the sheet's last column is held at it, and the report names the shape.
TEST(DamagedDrawings, AnchorPastTheSheetIsHeldAtItsLastColumn) {
    TXlsFile xls;
    TDamageTrace trace;
    xls.Open(DamagedFixture("anchor-column.xls"));
    ASSERT_EQ(trace.Messages.size(), 1u);
    EXPECT_NE(trace.Messages[0].find("MSODRAWING"), std::string::npos) << trace.Messages[0];
    EXPECT_NE(trace.Messages[0].find("shape "), std::string::npos) << trace.Messages[0];
    EXPECT_NE(trace.Messages[0].find("column index 59"), std::string::npos) << trace.Messages[0];
    TSheet* sheet = xls.Workbook().Sheets()[0];
    ASSERT_TRUE(sheet && sheet->Drawing.IfCreated());
    int32_t held = 0;
    TEscherAnchorCache& anchors = *sheet->Drawing->Context.Anchors;
    for (int32_t i = 0; i < anchors.Count(); ++i)
        if (auto* a = dynamic_cast<TEscherImageAnchorRecord*>(anchors.Items(i))) {
            EXPECT_LE(a->Col1, 255);
            EXPECT_LE(a->Col2, 255);
            if (a->Col1 == 255) ++held;
        }
    EXPECT_EQ(held, 1);
}

// The same drawing split into an MSODRAWING and a CONTINUE record reads as the whole one.
TEST(DamagedDrawings, DrawingSplitIntoContinueReadsWhole) {
    TXlsFile base, split;
    base.Open(DamagedFixture("damaged-drawings-base.xls"));
    TDamageTrace trace;
    split.Open(DamagedFixture("drawing-continue.xls"));
    EXPECT_TRUE(trace.Messages.empty());
    split.SetActiveSheet(1);
    EXPECT_EQ(split.ObjectCount(), 5);
    // The compound file written holds the workbook stream alone: the document properties differ.
    const auto model = [](const std::string& dump) { return dump.substr(dump.find("\"definedNames\"")); };
    EXPECT_EQ(model(DumpOf(split)), model(DumpOf(base)));
}

// A header picture showing a picture of the workbook's header picture store: kept with its name and
// store position when the store is whole; when the store's records are cut short or its entry
// cannot be read, the picture goes instead of staying without name and picture, and the sheet's
// HFPICTURE record is reported with its position and sheet.
TEST(DamagedDrawings, HeaderPictureWithoutItsStoreEntryGoes) {
    const auto headerPictures = [](TXlsFile& xls) {
        std::vector<std::string> out;
        TDrawing* drawing = xls.Workbook().Sheets()[0]->HeaderImages.IfCreated();
        if (!drawing || !drawing->Context.Anchors) return out;
        for (int32_t i = 0; i < drawing->Context.Anchors->Count(); ++i) {
            auto* shape = dynamic_cast<TEscherSpContainerRecord*>(drawing->Context.Anchors->Items(i)->Parent);
            TEscherOPTRecord* opt = shape ? shape->Opt() : nullptr;
            out.push_back(opt ? test::U8(opt->GetShapeName()) : std::string("(none)"));
        }
        return out;
    };
    {
        TXlsFile xls;
        TDamageTrace trace;
        xls.Open(DamagedFixture("hfpicture-whole.xls"));
        EXPECT_TRUE(trace.Messages.empty());
        EXPECT_EQ(headerPictures(xls), std::vector<std::string>{"LH"});
        EXPECT_NE(DumpOf(xls).find("\"headerFooter\":[{\"name\":\"LH\""), std::string::npos);
    }
    for (const char* file : {"hfpicture-short.xls", "hfpicture-group.xls"}) {
        SCOPED_TRACE(file);
        TXlsFile xls;
        TDamageTrace trace;
        xls.Open(DamagedFixture(file));
        EXPECT_TRUE(headerPictures(xls).empty());
        ASSERT_EQ(trace.Kept.size(), 2u);
        EXPECT_EQ(trace.Kept[1].RecordId, 0x0866);
        EXPECT_EQ(trace.Kept[1].SheetIndex, 1);
        EXPECT_GT(trace.Kept[1].StreamPosition, trace.Kept[0].StreamPosition);
        EXPECT_NE(trace.Messages[1].find("header or footer picture is left out"), std::string::npos) << trace.Messages[1];
        ExpectDrawingsWhole(xls, file);
        TDrawing* drawing = xls.Workbook().Sheets()[0]->HeaderImages.IfCreated();
        ASSERT_TRUE(drawing && drawing->Root());
        ExpectWhole(*drawing->Root(), std::string(file) + " header drawing");
    }
}

} // namespace tabulo

namespace tabulo {
namespace {

// The objects of a group at every depth: each shape, and each group by its own shape.
int32_t ShapesAtEveryDepth(const TEscherContainerRecord& group) {
    int32_t n = 0;
    for (int32_t i = 0; i < group.Children.Count(); ++i) {
        const TEscherRecord* child = group.Children.Get(i);
        if (dynamic_cast<const TEscherSpContainerRecord*>(child)) ++n;
        else if (const auto* inner = dynamic_cast<const TEscherSpgrContainerRecord*>(child)) n += ShapesAtEveryDepth(*inner);
    }
    return n;
}

int32_t ObjectsAtEveryDepth(TXlsFile& xls) {
    TDrawing* drawing = xls.Workbook().Sheets()[0]->Drawing.IfCreated();
    // The patriarch's own shape is no object.
    return drawing && drawing->Context.Patriarch ? ShapesAtEveryDepth(*drawing->Context.Patriarch) - 1 : 0;
}

} // namespace

// A drawing of groups of groups whose escher data follows the OBJ records in CONTINUE records
// (tests/data/Drawings/make_nested_groups.py; LibreOffice keeps the same objects of each): whole,
// it reads as the base; when its groups state more than the data holds, or more than the group
// holding them has left, or when the data stops inside a group, every shape that arrived whole keeps
// its object, every group its members that did, and the one report says how many the drawing kept.
TEST(DamagedDrawings, GroupsStatingMoreThanTheirDataKeepTheirWholeShapes) {
    TXlsFile base;
    base.Open(DamagedFixture("nested-groups-base.xls"));
    const std::vector<std::string> cells = ShownCells(base);
    ASSERT_EQ(cells.size(), 2u);
    ASSERT_EQ(ObjectsAtEveryDepth(base), 41);
    base.SetActiveSheet(1);
    EXPECT_EQ(base.ObjectCount(), 3);
    const auto model = [](const std::string& dump) { return dump.substr(dump.find("\"definedNames\"")); };
    {
        TXlsFile whole;
        TDamageTrace trace;
        whole.Open(DamagedFixture("nested-groups.xls"));
        EXPECT_TRUE(trace.Messages.empty());
        EXPECT_EQ(model(DumpOf(whole)), model(DumpOf(base)));
    }
    std::ifstream in(DamagedFixture("nested-groups.tsv"));
    std::string line;
    int32_t fixtures = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, id;
        int64_t position = 0;
        int32_t objects = 0;
        fields >> file >> id >> position >> objects;
        SCOPED_TRACE(file);
        ++fixtures;
        TXlsFile xls;
        TDamageTrace trace;
        ASSERT_NO_THROW(xls.Open(DamagedFixture(file)));
        EXPECT_EQ(ShownCells(xls), cells);
        EXPECT_EQ(ObjectsAtEveryDepth(xls), objects);
        xls.SetActiveSheet(1);
        EXPECT_EQ(xls.ObjectCount(), 3);
        ASSERT_EQ(trace.Kept.size(), 1u);
        ASSERT_EQ(trace.Messages.size(), 1u);
        EXPECT_EQ(trace.Kept[0].RecordId, std::stol(id, nullptr, 16));
        EXPECT_EQ(trace.Kept[0].StreamPosition, position);
        EXPECT_EQ(trace.Kept[0].SheetIndex, 1);
        const std::string& m = trace.Messages[0];
        // The one report says how many objects the drawing kept.
        EXPECT_NE(m.find("the drawing keeps " + std::to_string(objects) + " shapes and groups"), std::string::npos)
            << m;
        ExpectDrawingsWhole(xls, file);
        EXPECT_NO_THROW(DumpOf(xls));
    }
    EXPECT_EQ(fixtures, 3);
}

// A drawing of 11 shapes in 5 groups nested 3 deep, each shape beginning its own MSODRAWING record
// as LibreOffice writes them (tests/data/Drawings/make_nested_small.py), whose group, shape or root
// container states more or less than it holds, or whose last shapes are gone: the drawing keeps
// every shape that is whole, never fewer than LibreOffice shows (at most the base's 16), and one
// report names the record where the lengths first disagree and counts what the drawing kept.
// scripts/escher-length-sweep.py changes every container of such drawings so.
TEST(DamagedDrawings, ContainerLengthsThatDisagreeCostNoWholeShape) {
    TXlsFile base;
    base.Open(DamagedFixture("nested-groups-small.xls"));
    const std::vector<std::string> cells = ShownCells(base);
    ASSERT_EQ(ObjectsAtEveryDepth(base), 16);
    std::ifstream in(DamagedFixture("nested-small.tsv"));
    std::string line;
    int32_t fixtures = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, id;
        int64_t position = 0;
        int32_t objects = 0, shown = 0;
        fields >> file >> id >> position >> objects >> shown;
        SCOPED_TRACE(file);
        ++fixtures;
        TXlsFile xls;
        TDamageTrace trace;
        ASSERT_NO_THROW(xls.Open(DamagedFixture(file)));
        EXPECT_EQ(ShownCells(xls), cells);
        EXPECT_EQ(ObjectsAtEveryDepth(xls), objects);
        EXPECT_GE(objects, std::min(shown, 16));
        ASSERT_EQ(trace.Kept.size(), 1u);
        ASSERT_EQ(trace.Messages.size(), 1u);
        EXPECT_EQ(trace.Kept[0].RecordId, std::stol(id, nullptr, 16));
        EXPECT_EQ(trace.Kept[0].StreamPosition, position);
        EXPECT_EQ(trace.Kept[0].SheetIndex, 1);
        EXPECT_NE(trace.Messages[0].find("the drawing keeps " + std::to_string(objects) + " shapes and groups"),
                  std::string::npos)
            << trace.Messages[0];
        ExpectDrawingsWhole(xls, file);
        EXPECT_NO_THROW(DumpOf(xls));
    }
    EXPECT_EQ(fixtures, 5);
}

// Escher data that runs on past its MSODRAWING record by the header of a shape's client data, an
// OBJ record after it, keeps every object (LibreOffice shows all 16), told once; OBJ records of the
// older layout in a sheet without escher data keep their pictures and shapes, and the objects of
// other kinds are told once with their count (tests/data/Drawings/make_drawing_layouts.py).
TEST(DamagedDrawings, DrawingsOfAnotherLayoutKeepWhatTheyHoldWhole) {
    {
        TXlsFile xls;
        TDamageTrace trace;
        ASSERT_NO_THROW(xls.Open(DamagedFixture("drawing-runs-on.xls")));
        EXPECT_EQ(ObjectsAtEveryDepth(xls), 16);
        ASSERT_EQ(trace.Kept.size(), 1u);
        EXPECT_EQ(trace.Kept[0].RecordId, 0x00EC);
        EXPECT_EQ(trace.Kept[0].StreamPosition, 1509);
        EXPECT_EQ(trace.Kept[0].SheetIndex, 1);
        EXPECT_NE(trace.Messages[0].find("read as the header of the shape's client data"), std::string::npos)
            << trace.Messages[0];
        EXPECT_NE(trace.Messages[0].find("keeps 16 shapes and groups (11 shapes, 5 groups)"), std::string::npos)
            << trace.Messages[0];
        ExpectDrawingsWhole(xls, "drawing-runs-on.xls");
    }
    TXlsFile xls;
    TDamageTrace trace;
    ASSERT_NO_THROW(xls.Open(DamagedFixture("old-layout-objects.xls")));
    xls.SetActiveSheet(1);
    // LibreOffice shows the same 4: the picture without its picture data is no object.
    ASSERT_EQ(xls.ObjectCount(), 4);
    ASSERT_EQ(xls.ImageCount(), 2);
    for (int32_t i = 1; i <= 2; ++i) {
        TXlsImgType kind;
        EXPECT_FALSE(xls.GetImageData(i, kind).empty()) << i;
    }
    EXPECT_EQ(xls.GetObjectProperties(3)->ShapeType, 1);
    EXPECT_EQ(xls.GetObjectProperties(4)->ShapeType, 3);
    ASSERT_EQ(trace.Kept.size(), 1u);
    EXPECT_EQ(trace.Kept[0].RecordId, 0x005D);
    EXPECT_EQ(trace.Kept[0].SheetIndex, 1);
    EXPECT_NE(trace.Messages[0].find("the first of 5 object records of the older layout"), std::string::npos)
        << trace.Messages[0];
    EXPECT_NE(trace.Messages[0].find("keeps 4 of them"), std::string::npos) << trace.Messages[0];
    EXPECT_NE(trace.Messages[0].find("leaves out the other 1 objects"), std::string::npos) << trace.Messages[0];
}

// The sheets of BIFF4 and BIFF5 keep the lines, rectangles, ovals, arcs and text boxes of their OBJ
// records as the newer generation keeps those of the older layout; the group, which LibreOffice
// shows as the sixth object, is left out and told (tests/data/OldBiff/make_old_objects.py).
TEST(DamagedDrawings, ObjectsOfTheOlderGenerationsKeepTheirShapes) {
    for (const char* name : {"objects-biff4.xls", "objects-biff5.xls"}) {
        SCOPED_TRACE(name);
        TXlsFile xls;
        TDamageTrace trace;
        ASSERT_NO_THROW(xls.Open(test::DataDir() / "OldBiff" / name));
        xls.SetActiveSheet(xls.SheetCount());
        ASSERT_EQ(xls.ObjectCount(), 5);
        const int32_t shapeTypes[] = {20, 2, 3, 19, 202};
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(xls.GetObjectProperties(i + 1)->ShapeType, shapeTypes[i]) << i;
        EXPECT_EQ(xls.GetObjectProperties(5)->GetText(&xls).Value, u"Hello box");
        ASSERT_EQ(trace.Kept.size(), 1u);
        EXPECT_EQ(trace.Kept[0].RecordId, 0x005D);
        EXPECT_EQ(trace.Kept[0].SheetIndex, xls.SheetCount());
        EXPECT_NE(trace.Messages[0].find("is the first of 6 object records: the sheet keeps 5 of them"),
                  std::string::npos)
            << trace.Messages[0];
    }
}

// Lines, arcs, rectangles, ovals and text boxes of the older object layout keep their kind, anchor,
// direction and text (LibreOffice shows them alike, and the group besides); an object count of 21
// begins with the word of the newer layout's common subrecord and is still the older layout.
TEST(DamagedDrawings, ShapesOfTheOlderObjectLayoutKeepTheirFields) {
    TXlsFile xls;
    TDamageTrace trace;
    ASSERT_NO_THROW(xls.Open(DamagedFixture("old-layout-shapes.xls")));
    xls.SetActiveSheet(1);
    ASSERT_EQ(xls.ObjectCount(), 12);
    struct TExpected {
        int32_t ShapeType;
        bool FlipH, FlipV;
        int32_t Row1;
    };
    // Lines from each corner, then arcs of each quadrant (rows 1-based).
    const TExpected expected[] = {{20, false, false, 2}, {20, true, false, 5}, {20, true, true, 8},
                                  {20, false, true, 11}, {19, false, false, 2}, {19, true, false, 5},
                                  {19, true, true, 8},   {19, false, true, 11}, {2, false, false, 2},
                                  {3, false, false, 5},  {202, false, false, 8}, {202, false, false, 11}};
    for (int32_t i = 0; i < 12; ++i) {
        IShapeProperties p = xls.GetObjectProperties(i + 1);
        EXPECT_EQ(p->ShapeType, expected[i].ShapeType) << i;
        EXPECT_EQ(p->FlipH, expected[i].FlipH) << i;
        EXPECT_EQ(p->FlipV, expected[i].FlipV) << i;
        EXPECT_EQ(p->Anchor.Row1, expected[i].Row1) << i;
    }
    EXPECT_EQ(xls.GetObjectProperties(11)->GetText(&xls).Value, u"Hello box");
    EXPECT_EQ(xls.GetObjectProperties(12)->GetText(&xls).Value, u"Bold and plain");
    EXPECT_NO_THROW(DumpOf(xls));
    ASSERT_EQ(trace.Kept.size(), 1u);
    EXPECT_EQ(trace.Kept[0].RecordId, 0x005D);
    EXPECT_NE(trace.Messages[0].find("keeps 12 of them"), std::string::npos) << trace.Messages[0];
    EXPECT_NE(trace.Messages[0].find("leaves out the other 1 objects"), std::string::npos) << trace.Messages[0];
    EXPECT_NE(trace.Messages[0].find("1 text boxes keep their characters without their fonts"), std::string::npos)
        << trace.Messages[0];
}

// A drawing's root or its patriarch group that states less than its records hold, 8 bytes (a
// comment's text box header, behind its OBJ, comes after the root or the patriarch has ended) or 100 (the last shape
// comes after the patriarch or the root ended, or the connector rules after the root): the
// container takes the records that run on past it, so every shape keeps its object and every
// comment its text; the mend is told once, with its place and what the drawing keeps; the sheet
// keeps its later records and every cell. Corpus workbooks changed in place: the length field of
// the DgContainer, or of the patriarch's SpgrContainer 24 bytes into the drawing.
TEST(DamagedDrawings, RootOrPatriarchStatingLessTakesTheRecordsAfterIt) {
    TABULO_REQUIRE_CORPUS();
    struct TCase {
        const char* File;
        size_t Container;  // 0 the root, 24 the patriarch
        uint32_t Less;
    };
    const TCase cases[] = {
        {"apachepoi_SimpleWithComments.xls", 0, 8},
        {"apachepoi_SimpleWithComments.xls", 24, 8},
        {"comments_stress_test.xls", 0, 8},
        {"apachepoi_50939.xls", 0, 100},
        {"apachepoi_50939.xls", 24, 100},
        {"apachepoi_47847.xls", 24, 100},
        // The connector rules after the patriarch come after the root ended, in a record of their own.
        {"apachepoi_SolverContainerAfterSPGR.xls", 0, 100},
        // Each shape after the first begins the CONTINUE behind the last one's OBJ: the root ends
        // inside the next-to-last shape, and the last one comes in such a CONTINUE.
        {"apachepoi_ContinueRecordProblem.xls", 0, 100},
    };
    for (const TCase& c : cases) {
        const std::string where = std::string(c.File) + (c.Container ? " patriarch -" : " root -") + std::to_string(c.Less);
        const std::filesystem::path file = test::CorpusDir() / "excel" / "files" / c.File;
        std::vector<uint8_t> bytes = test::ReadFileBytes(file);
        const uint8_t dgContainer[] = {0x0F, 0x00, 0x02, 0xF0};
        const auto at = std::search(bytes.begin(), bytes.end(), std::begin(dgContainer), std::end(dgContainer));
        ASSERT_NE(at, bytes.end()) << where;
        const size_t header = static_cast<size_t>(at - bytes.begin()) + c.Container;
        ASSERT_EQ(LoadUInt32LE(bytes.data() + header), c.Container ? 0xF003000Fu : 0xF002000Fu) << where;
        StoreUInt32LE(bytes.data() + header + 4, LoadUInt32LE(bytes.data() + header + 4) - c.Less);

        TXlsFile whole, xls;
        TDamageTrace trace;
        const std::string all = OpenBesideWhole(file, std::move(bytes), whole, xls, trace);
        ASSERT_EQ(trace.Kept.size(), 1u) << where << "\n" << all;
        EXPECT_EQ(trace.Kept[0].RecordId, 0x00EC) << where;
        EXPECT_EQ(trace.Kept[0].SheetIndex, 1) << where;
        EXPECT_NE(trace.Kept[0].StreamPosition, -1) << where;
        EXPECT_NE(all.find("the drawing keeps " + std::to_string(ObjectsAtEveryDepth(whole)) + " shapes and groups"),
                  std::string::npos)
            << where << "\n" << all;
        xls.SetActiveSheet(1);
        whole.SetActiveSheet(1);
        ASSERT_EQ(xls.ObjectCount(), whole.ObjectCount()) << where;
        ASSERT_EQ(xls.CommentRowCount(), whole.CommentRowCount()) << where;
        for (int32_t r = 1; r <= whole.CommentRowCount(); ++r) {
            ASSERT_EQ(xls.CommentCountInRow(r), whole.CommentCountInRow(r)) << where;
            for (int32_t i = 1; i <= whole.CommentCountInRow(r); ++i)
                EXPECT_EQ(test::U8(xls.GetCommentByIndex(r, i).Value), test::U8(whole.GetCommentByIndex(r, i).Value))
                    << where << " row " << r;
        }
        ExpectDrawingsWhole(xls, where);
        EXPECT_NO_THROW(DumpOf(xls));
    }
}

// A sheet drawing whose first shape states one byte more than its records, in a sheet whose
// embedded charts follow the drawing: the mend is told once, at the sheet's end, with what the
// sheet's drawing keeps, not at the first chart's end with the chart's (where it said "keeps no
// object", and again at every later drawing record).
TEST(DamagedDrawings, MendBesideEmbeddedChartsIsToldWithTheSheetsCount) {
    TABULO_REQUIRE_CORPUS();
    const std::filesystem::path file = test::CorpusDir() / "excel" / "files" / "apachepoi_49581.xls";
    std::vector<uint8_t> bytes = test::ReadFileBytes(file);
    const uint8_t dgContainer[] = {0x0F, 0x00, 0x02, 0xF0};
    const auto root = std::search(bytes.begin(), bytes.end(), std::begin(dgContainer), std::end(dgContainer));
    ASSERT_NE(root, bytes.end());
    // The patriarch's own shape: the first shape container, 32 bytes into the drawing.
    const size_t shape = static_cast<size_t>(root - bytes.begin()) + 32;
    ASSERT_EQ(LoadUInt32LE(bytes.data() + shape), 0xF004000Fu);
    StoreUInt32LE(bytes.data() + shape + 4, LoadUInt32LE(bytes.data() + shape + 4) + 1);

    TXlsFile whole, xls;
    TDamageTrace trace;
    const std::string all = OpenBesideWhole(file, std::move(bytes), whole, xls, trace);
    ASSERT_EQ(trace.Kept.size(), 1u) << all;
    EXPECT_EQ(trace.Kept[0].RecordId, 0x00EC) << all;
    EXPECT_EQ(trace.Kept[0].SheetIndex, 1) << all;
    EXPECT_NE(all.find("the drawing keeps " + std::to_string(ObjectsAtEveryDepth(whole)) + " shapes and groups"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("more damaged records"), std::string::npos) << all;
}

} // namespace tabulo
