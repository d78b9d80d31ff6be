// Chart sections made of small record streams: the tree the chart block builds, the errors of a
// malformed block, the records that normalise themselves, the series data after the block and the
// linking of trendline series to their parents.
#include <gtest/gtest.h>

#include <cstring>

#include "Biff/BiffTestUtil.h"
#include "BiffLoad/BiffLoadTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Charts/ChartSummary.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

// The compound-file builder of the Biff tests, compiled into this executable too.
#include "Biff/BiffTestUtil.cpp" // NOLINT(bugprone-suspicious-include)

using namespace tabulo;

namespace {

using TBytes = std::vector<uint8_t>;

// A record stream: id, length, body.
class TRecords {
public:
    TRecords& operator()(uint16_t id, TBytes body = {}) {
        for (uint16_t v : {id, static_cast<uint16_t>(body.size())}) {
            Bytes.push_back(static_cast<uint8_t>(v));
            Bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
        Bytes.insert(Bytes.end(), body.begin(), body.end());
        return *this;
    }
    TRecords& Bof(uint16_t type) { return (*this)(0x0809, {0x00, 0x06, static_cast<uint8_t>(type), 0, 0xBB, 0x0D, 0xCC, 0x07, 0, 0, 0, 0, 6, 1, 0, 0}); }
    TRecords& Eof() { return (*this)(0x000A); }
    TBytes Bytes;
};

TBytes Le16(std::initializer_list<uint16_t> words) {
    TBytes b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    return b;
}

// FONT: a 14-byte head and a one-letter name.
TBytes Font() { return {200, 0, 0, 0, 0xFF, 0x7F, 0x90, 1, 0, 0, 0, 0, 0, 0, 1, 0, 'A'}; }

// A workbook whose one sheet ("Chart1", a chart sheet unless worksheet is set) holds the records.
std::unique_ptr<test::TLoadedXls> Load(const TRecords& sheet, bool worksheet = false, int fonts = 0) {
    TRecords s;
    s.Bof(0x0005);
    for (int i = 0; i < fonts; ++i) s(0x0031, Font());
    TBytes bound = {0, 0, 0, 0, 0, static_cast<uint8_t>(worksheet ? 0 : 2), 6, 0, 'C', 'h', 'a', 'r', 't', '1'};
    s(0x0085, bound).Eof();
    s.Bof(worksheet ? 0x0010 : 0x0020);
    s.Bytes.insert(s.Bytes.end(), sheet.Bytes.begin(), sheet.Bytes.end());
    // Large enough for regular sectors; never read after the last sheet's EOF.
    while (s.Bytes.size() < 4200) s(0x0000);
    return test::LoadXlsBytes(test::BuildFile({{u"Workbook", s.Bytes}}).Bytes());
}

TTbuChart& Chart(test::TLoadedXls& book) { return dynamic_cast<TTbuChart&>(*book.Workbook->Sheets()[0]); }

using test::AdapterCode;

// CHART, the records given, then the rest of the substream.
TRecords ChartBlock(const std::function<void(TRecords&)>& block) {
    TRecords r;
    r(0x1002, TBytes(16, 0));
    block(r);
    return r;
}

// A series block: SERIES, BEGIN, the value link (formula length 0), the records given, END.
void Series(TRecords& r, const std::function<void(TRecords&)>& inside = {}) {
    r(0x1003, TBytes(12, 0))(0x1033);
    r(0x1051, {1, 2, 0, 0, 0, 0, 0, 0});
    if (inside) inside(r);
    r(0x1034);
}

} // namespace

TEST(ChartRecords, NestedBeginsOwnTheirBlocksAndTheSectionLoopReadsOn) {
    auto book = Load(ChartBlock([](TRecords& r) {
        r(0x1033)(0x1033)(0x1034)(0x1034);
        r(0x1001, Le16({7})).Eof();
    }));
    TTbuChart& chart = Chart(*book);
    const TChartRecordList& top = *chart.ChartDef->RecordList;
    ASSERT_EQ(top.Count(), 1);
    auto* c = dynamic_cast<TChartChartRecord*>(top[0]);
    ASSERT_TRUE(c && c->Children);
    EXPECT_EQ(chart.ChartDef->ChartRecord, c);
    // The first BEGIN opens CHART's block, the second one the first BEGIN's.
    ASSERT_EQ(c->Children->Count(), 2);
    auto* begin = dynamic_cast<TBeginRecord*>((*c->Children)[0]);
    ASSERT_TRUE(begin && begin->Children);
    ASSERT_EQ(begin->Children->Count(), 2);
    EXPECT_EQ((*begin->Children)[1]->GetId(), 0x1034);
    EXPECT_EQ((*c->Children)[1]->GetId(), 0x1034);
    EXPECT_EQ(top.RecordCount(), 5);
    EXPECT_EQ(top.Depth(), 2);
    // UNITS after the block went to the section.
    EXPECT_EQ(chart.Units, 7);
    EXPECT_TRUE(chart.HasCharts());
    auto plain = Load(TRecords().Eof(), true);
    EXPECT_FALSE(plain->Workbook->Sheets()[0]->HasCharts());
}

// A malformed block costs its sheet from the record that breaks it: the workbook opens, and the
// report names the error.
TEST(ChartRecords, MalformedBlocksCostTheirSheetWithTheirError) {
    struct TCase {
        const char* Name;
        std::function<void(TRecords&)> Block;
        int Code;
        bool Worksheet = false;
    };
    const std::vector<TCase> cases = {
        {"END without BEGIN", [](TRecords& r) { r(0x1034).Eof(); }, 4},
        {"BEGIN after a plain record", [](TRecords& r) { r(0x1033)(0x0854, {1, 2})(0x1033)(0x1034)(0x1034).Eof(); }, 68},
        {"BEGIN after AI", [](TRecords& r) { r(0x1033)(0x1051, {1, 2, 0, 0, 0, 0, 0, 0})(0x1033)(0x1034)(0x1034).Eof(); }, 68},
        {"BEGIN after CRTMLFRT", [](TRecords& r) { r(0x1033)(0x089E, TBytes(20, 0))(0x1033)(0x1034)(0x1034).Eof(); }, 68},
        // A stream cut inside the chart leaves it the records read; the loader tells of the cut.
        {"stream ends inside the block", [](TRecords& r) { r(0x1033)(0x1033)(0x1034); }, -1},
        // A second block would replace the first and leave its links registered in the cache.
        {"second block after one record",
         [](TRecords& r) { r(0x1033)(0x1003, TBytes(12, 0))(0x1033)(0x1034)(0x1033)(0x1034)(0x1034).Eof(); }, 68},
        {"nested deeper than 64",
         [](TRecords& r) {
             for (int i = 0; i < 66; ++i) r(0x1033);
             for (int i = 0; i < 66; ++i) r(0x1034);
             r.Eof();
         },
         68},
        {"CHART in a worksheet", [](TRecords& r) { r(0x1033)(0x1034).Eof(); }, 4, true},
    };
    for (const TCase& c : cases) {
        const TRecords sheet = ChartBlock(c.Block);
        int code = 0;
        const std::vector<std::string> reports = test::TracedReports([&] { Load(sheet, c.Worksheet); }, &code);
        EXPECT_EQ(code, -1) << c.Name;
        if (c.Code < 0) continue;
        const std::string error = test::U8(XlsMessages::FormatMessage(static_cast<TXlsErr>(c.Code), {}, -1));
        EXPECT_TRUE(test::AnyReportHolds(reports, {error, "keeps the records read before it"})) << c.Name;
    }
    // 64 levels still load.
    auto deep = Load(ChartBlock([](TRecords& r) {
        for (int i = 0; i < 64; ++i) r(0x1033);
        for (int i = 0; i < 64; ++i) r(0x1034);
        r.Eof();
    }));
    EXPECT_EQ(Chart(*deep).ChartDef->RecordList->Depth(), 64);
}

TEST(ChartRecords, UnknownIdsInTheBlockStayPlainOrChartRecords) {
    auto book = Load(ChartBlock([](TRecords& r) { r(0x1033)(0x0854, {1, 2})(0x1099, {3})(0x1034).Eof(); }));
    const auto& children = *dynamic_cast<TChartBaseRecord*>((*Chart(*book).ChartDef->RecordList)[0])->Children;
    EXPECT_EQ(dynamic_cast<TChartBaseRecord*>(children[1]), nullptr);
    EXPECT_EQ(children[1]->GetId(), 0x0854);
    EXPECT_NE(dynamic_cast<TxChartBaseRecord*>(children[2]), nullptr);
}

TEST(ChartRecords, FbiTakesItsFontOutOfSharing) {
    struct TCase {
        uint16_t Index;
        int Detached; // list position, -1 for none
    };
    for (const TCase c : {TCase{6, 5}, TCase{3, 3}, TCase{0, -1}, TCase{9, -1}, TCase{200, -1}}) {
        TBytes fbi = Le16({0, 0, 0, 0, c.Index});
        auto book = Load(ChartBlock([&](TRecords& r) { r(0x1033)(0x1060, fbi)(0x1034).Eof(); }), false, 8);
        const TFontRecordList& fonts = book->Workbook->Globals().Fonts;
        ASSERT_EQ(fonts.Count(), 8);
        for (int32_t i = 0; i < fonts.Count(); ++i)
            EXPECT_EQ(fonts[i]->Searchable, i != c.Detached) << "index " << c.Index << ", font " << i;
    }
    // A short FBI record is not read past its data: it is kept as a plain record and takes no
    // font out of sharing.
    TRecords shortFbi = ChartBlock([](TRecords& r) { r(0x1033)(0x1060, {1, 2, 3})(0x1034).Eof(); });
    std::unique_ptr<test::TLoadedXls> book;
    ASSERT_NO_THROW(book = Load(shortFbi, false, 8));
    const TFontRecordList& fonts = book->Workbook->Globals().Fonts;
    for (int32_t i = 0; i < fonts.Count(); ++i) EXPECT_TRUE(fonts[i]->Searchable) << "font " << i;
}

TEST(ChartRecords, LineAndChartFormatsNormaliseTheirBytes) {
    struct TCase {
        TBytes In;
        TBytes Out;
    };
    // LINEFORMAT: colour, pattern, weight, flags (bit 3: automatic), colour index.
    const std::vector<TCase> lineFormats = {
        {{1, 2, 3, 0, 0, 0, 0, 0, 0x08, 0, 8, 0}, {1, 2, 3, 0, 0, 0, 0, 0, 0x08, 0, 77, 0}},
        {{1, 2, 3, 0, 0, 0, 0, 0, 0x01, 0, 77, 0}, {1, 2, 3, 0, 0, 0, 0, 0, 0x09, 0, 77, 0}},
        {{1, 2, 3, 0, 0, 0, 0, 0, 0x01, 0, 8, 0}, {1, 2, 3, 0, 0, 0, 0, 0, 0x01, 0, 8, 0}},
    };
    for (const TCase& c : lineFormats) {
        TChartLineFormatRecord r(0x1007, c.In, nullptr);
        EXPECT_EQ(r.Data, c.Out);
    }
    TBytes chartFormat(20, 0xFF);
    TChartChartFormatRecord cf(0x1014, chartFormat, nullptr);
    TBytes expected(20, 0);
    expected[16] = 1;
    expected[18] = expected[19] = 0xFF;
    EXPECT_EQ(cf.Data, expected);
    EXPECT_THROW(TChartLineFormatRecord(0x1007, TBytes(11, 0), nullptr), ERangeError);
    EXPECT_THROW(TChartChartFormatRecord(0x1014, TBytes(17, 0), nullptr), ERangeError);
}

TEST(ChartRecords, ShapePropertiesStreamChecksumAndContext) {
    EXPECT_EQ(ChartChecksumTableEntry(1), 0xAFu);
    EXPECT_EQ(ChartChecksumTableEntry(2), 0x15Eu);
    EXPECT_EQ(ChartChecksumTableEntry(255), 0x6565u);
    const uint8_t one = 1;
    EXPECT_EQ(ChartChecksum({&one, 1}), 0xAFu);
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(ChartChecksum(abc), 0x3EB041D1u);

    TBytes twenty(20, 0);
    twenty[12] = 0x34;
    twenty[13] = 0x12;
    TChartShapePropsStreamRecord a(0x08A4, twenty, nullptr);
    EXPECT_EQ(a.ObjectContext(), 0x1234);
    EXPECT_TRUE(a.XmlBytes().empty());
    TChartShapePropsStreamRecord b(0x08A4, TBytes(10, 7), nullptr);
    EXPECT_EQ(b.ObjectContext(), 0);
    // The XML length is cut to the bytes present.
    TBytes withXml(30, 0);
    withXml[20] = 0xFF;
    TChartShapePropsStreamRecord c(0x08A4, withXml, nullptr);
    EXPECT_EQ(c.XmlBytes().size(), 6u);
    // XML of more than 64 KB keeps its whole length: the field is 32 bits wide.
    const uint32_t longXml = 0x10005;
    TBytes big(24 + longXml + 3, 0);
    for (int k = 0; k < 4; ++k) big[20 + k] = static_cast<uint8_t>(longXml >> (8 * k));
    TChartShapePropsStreamRecord d(0x08A4, big, nullptr);
    EXPECT_EQ(d.XmlBytes().size(), longXml);
}

TEST(ChartRecords, SeriesLinksDecodeTheirFormula) {
    // Values over Data!B2:B6 by a 3-D area; a text name with no formula.
    TBytes area = {1, 2, 0, 0, 0, 0, 11, 0, 0x3B, 0, 0, 1, 0, 5, 0, 1, 0, 1, 0};
    auto book = Load(ChartBlock([&](TRecords& r) {
        r(0x1033);
        r(0x1003, TBytes(12, 0))(0x1033)(0x1051, {0, 1, 0, 0, 0, 0, 0, 0})(0x100D, {0, 0, 2, 0, 'N', 'o'});
        r(0x1051, area)(0x1034);
        r(0x1034).Eof();
    }));
    TChartCache& cache = Chart(*book).ChartDef->GetChartCache();
    ASSERT_EQ(cache.AIs.Count(), 2);
    EXPECT_EQ(cache.AIs[0]->Formula->Count(), 0);
    EXPECT_EQ(cache.AIs[0]->ReferenceType, 1);
    EXPECT_EQ(cache.AIs[1]->Formula->Count(), 1);
    const TChartSummary s = SummarizeChart(Chart(*book), -1);
    ASSERT_EQ(s.Series.size(), 1u);
    EXPECT_EQ(s.Series[0].Name.Text, u"No");
    EXPECT_NE(s.Series[0].Values.Formula, nullptr);
    // An AI record shorter than its header is not read past its data: it is kept as a plain record,
    // and the chart has no series link. One shorter than its formula, or whose formula cannot be
    // decoded, keeps its series without the link.
    TRecords shortHeader = ChartBlock([&](TRecords& x) { x(0x1033)(0x1051, TBytes{1, 2, 0, 0, 0, 0, 0})(0x1034).Eof(); });
    std::unique_ptr<test::TLoadedXls> plain;
    ASSERT_NO_THROW(plain = Load(shortHeader));
    EXPECT_EQ(Chart(*plain).ChartDef->GetChartCache().AIs.Count(), 0);
    for (const TBytes& bad : {TBytes{1, 2, 0, 0, 0, 0, 5, 0, 0x3B}, TBytes{1, 2, 0, 0, 0, 0, 1, 0, 0x1A}}) {
        auto cut = Load(ChartBlock([&](TRecords& x) { x(0x1033)(0x1051, bad)(0x1034).Eof(); }));
        TChartCache& links = Chart(*cut).ChartDef->GetChartCache();
        ASSERT_EQ(links.AIs.Count(), 1);
        EXPECT_TRUE(links.AIs[0]->Formula->IsEmpty());
        EXPECT_EQ(links.AIs[0]->LinkId, 1);
    }
    // A formula length of 0 with token bytes after it lost the link's formula: the series keeps
    // no link, told once with the record's place.
    std::vector<std::u16string> told;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { told.push_back(e.Message()); };
    auto lost = Load(ChartBlock(
        [&](TRecords& x) { x(0x1033)(0x1051, TBytes{1, 2, 0, 0, 0, 0, 0, 0, 0x24, 0, 0, 0, 0})(0x1034).Eof(); }));
    TabuloTrace::OnError = nullptr;
    ASSERT_EQ(Chart(*lost).ChartDef->GetChartCache().AIs.Count(), 1);
    EXPECT_TRUE(Chart(*lost).ChartDef->GetChartCache().AIs[0]->Formula->IsEmpty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(u"the BRAI record (0x1051) at stream position "), std::u16string::npos) << test::U8(told[0]);
    EXPECT_NE(told[0].find(u": its formula length is 0, and 5 bytes of tokens follow: the series link keeps no formula"),
              std::u16string::npos)
        << test::U8(told[0]);
}

TEST(ChartRecords, SeriesDataFillUpRangeAndPrintSize) {
    struct TCase {
        const char* Name;
        std::function<void(TRecords&)> After;
        std::vector<int> Dimensions;
        TSeriesRange Range;
        int PrintSize;
    };
    const std::vector<TCase> cases = {
        {"nothing", [](TRecords&) {}, {1, 2, 3}, {true, 0, 0, 0, 0}, 3},
        {"SIINDEX 1 and 3, DIMENSIONS 0/5/0/2, PRINTSIZE 1",
         [](TRecords& r) {
             r(0x0033, Le16({1}));
             r(0x0200, {0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 2, 0, 0, 0});
             r(0x1065, Le16({1}))(0x1065, Le16({3}));
         },
         {1, 3, 2},
         {true, 0, 0, 4, 1},
         1},
    };
    for (const TCase& c : cases) {
        auto book = Load(ChartBlock([&](TRecords& r) {
            r(0x1033)(0x1034);
            c.After(r);
            r.Eof();
        }));
        TTbuChart& chart = Chart(*book);
        std::vector<int> dims;
        for (const auto& s : chart.SeriesData->SIIndexes) dims.push_back(s->Dimension);
        EXPECT_EQ(dims, c.Dimensions) << c.Name;
        const TSeriesRange& r = chart.SeriesData->Range;
        EXPECT_TRUE(r.HasValue);
        EXPECT_EQ((std::vector<int>{r.FirstRow, r.FirstCol, r.LastRow, r.LastCol}),
                  (std::vector<int>{c.Range.FirstRow, c.Range.FirstCol, c.Range.LastRow, c.Range.LastCol}))
            << c.Name;
        EXPECT_EQ(chart.PrintSize, c.PrintSize) << c.Name;
    }
}

TEST(ChartRecords, CellsAfterSIIndexGoToTheSeriesDataNotTheSheet) {
    TBytes number = {3, 0, 1, 0, 0, 0};
    const double v = 2.5;
    number.insert(number.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 8);
    auto book = Load(ChartBlock([&](TRecords& r) {
        r(0x1033)(0x1034);
        r(0x1065, Le16({2}));
        r(0x0201, {0, 0, 0, 0, 0, 0})(0x0203, number)(0x0204, {1, 0, 1, 0, 0, 0, 1, 0, 0, 'x'});
        r(0x1065, Le16({1})).Eof();
    }));
    TTbuChart& chart = Chart(*book);
    EXPECT_EQ(chart.Cells->Count(), 0);
    const TChartSIIndexRecord* categories = chart.SeriesData->Dimension(2);
    ASSERT_TRUE(categories);
    EXPECT_EQ(categories->Cells.CellCount(), 3);
    EXPECT_EQ(categories->Cells.RowCount(), 4);
    EXPECT_EQ(categories->Cells.CountInColumn(1), 2);
    EXPECT_EQ(chart.SeriesData->Dimension(1)->Cells.CellCount(), 0);
}

TEST(ChartRecords, TrendlineSeriesLinkBelowTheirParent) {
    // Series 1 and 2 name series 1 (position 1) as parent; a self-reference and a short SERPARENT
    // name none.
    auto serParent = [](TBytes data) { return [data](TRecords& r) { r(0x104A, data); }; };
    auto book = Load(ChartBlock([&](TRecords& r) {
        r(0x1033);
        Series(r);
        Series(r, serParent(Le16({1})));
        Series(r, serParent(Le16({1})));
        Series(r, serParent(Le16({4})));
        Series(r, serParent({1}));
        r(0x1034).Eof();
    }));
    TChartCache& cache = Chart(*book).ChartDef->GetChartCache();
    ASSERT_EQ(cache.Series.Count(), 3);
    TChartSeriesRecord* parent = cache.Series[0];
    ASSERT_EQ(parent->ChildSeries.size(), 2u);
    const TChartSummary s = SummarizeChart(Chart(*book), -1);
    std::vector<int> parents;
    for (const auto& x : s.Series) parents.push_back(x.Parent);
    EXPECT_EQ(parents, (std::vector<int>{-1, 0, 0, -1, -1}));
    // The later one first.
    const TChartRecordList& block = *static_cast<TChartBaseRecord*>((*Chart(*book).ChartDef->RecordList)[0])->Children;
    EXPECT_EQ(parent->ChildSeries[0], block[3]);
    EXPECT_EQ(parent->ChildSeries[1], block[2]);
    EXPECT_THROW(cache.Series[3], EArgumentOutOfRangeException);
}

TEST(ChartRecords, RemovingASeriesUnregistersItsBlockAndClonesOwnNoChildren) {
    auto book = Load(ChartBlock([](TRecords& r) {
        r(0x1033);
        Series(r);
        Series(r);
        r(0x1034).Eof();
    }));
    TChartDef& def = *Chart(*book).ChartDef;
    TChartRecordList& block = *static_cast<TChartBaseRecord*>((*def.RecordList)[0])->Children;
    ASSERT_EQ(def.GetChartCache().AIs.Count(), 2);
    // A shallow clone of a record with a block owns none.
    auto clone = block[1]->ShallowClone();
    EXPECT_EQ(static_cast<TChartBaseRecord*>(clone.get())->Children, nullptr);
    EXPECT_EQ(AdapterCode([&] { block[1]->DoCopyTo(nullptr); }), 0);
    block.Delete(1);
    EXPECT_EQ(def.GetChartCache().AIs.Count(), 1);
    EXPECT_EQ(def.GetChartCache().Series.Count(), 1);
    // A deep copy registers the copied series in the new cache.
    auto other = TChartRecordList::CreateTopLevel();
    other->Add(other->CopyRecord((*def.RecordList)[0], nullptr));
    EXPECT_EQ(other->GetCache().Series.Count(), 1);
    EXPECT_EQ(other->GetCache().AIs.Count(), 1);
    EXPECT_EQ(other->RecordCount(), def.RecordList->RecordCount());
}

namespace {

TBytes Escher(uint16_t verInst, uint16_t type, const TBytes& content) {
    TBytes b = Le16({verInst, type});
    const auto n = static_cast<uint32_t>(content.size());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(n >> (8 * i)));
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

TBytes Cat(std::initializer_list<TBytes> parts) {
    TBytes b;
    for (const TBytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A shape container: its FSP (shape id) and an empty client record that waits for its OBJ.
TBytes Shape(uint32_t id) {
    return Escher(0x000F, 0xF004, Cat({Escher(0x0002, 0xF00A, Cat({Le16({static_cast<uint16_t>(id), 0}), TBytes(4, 0)})),
                                       Escher(0x0000, 0xF011, {})}));
}

// OBJ: the common subrecord (kind, id) and the end subrecord.
TBytes Obj(uint16_t kind, uint16_t id) { return Cat({Le16({0x15, 0x12, kind, id}), TBytes(14, 0), Le16({0, 0})}); }

} // namespace

// The drawing data that a writer carried in a CONTINUE after an embedded chart's EOF goes back to
// the drawing: the second shape is still there and gets its own object.
TEST(ChartRecords, RecordAfterEofGoesBackToTheDrawing) {
    const TBytes second = Shape(1026);
    const TBytes group = Escher(0x000F, 0xF003, Cat({Shape(1025), second}));
    const TBytes dg = Escher(0x000F, 0xF002, Cat({Escher(0x0010, 0xF008, TBytes(8, 0)), group}));
    // The first record holds everything but the second shape.
    const TBytes first(dg.begin(), dg.end() - static_cast<long>(second.size()));
    TRecords sheet;
    sheet(0x00EC, first)(0x005D, Obj(5, 1));
    sheet.Bof(0x0020)(0x1002, TBytes(16, 0))(0x1033)(0x1034).Eof();
    sheet(0x003C, second)(0x005D, Obj(1, 2)).Eof();
    auto book = Load(sheet, true);
    const TSheet& ws = *book->Workbook->Sheets()[0];
    ASSERT_TRUE(ws.Drawing);
    const TChartSummary* chart = nullptr;
    const auto charts = SummarizeSheetCharts(const_cast<TSheet&>(ws));
    ASSERT_EQ(charts.size(), 1u);
    chart = &charts[0];
    EXPECT_TRUE(chart->Embedded);
    EXPECT_EQ(chart->ShapeId, 1025);
    EXPECT_EQ(chart->Records, 3);
    EXPECT_EQ(DrawingClients(ws.Drawing.get()).size(), 2u);
}

// The records of a chart sheet that the chart keeps in places of its own.
TEST(ChartRecords, ChartSheetRecordsGoToTheirSlots) {
    auto book = Load(ChartBlock([](TRecords& r) {
        r(0x1033)(0x1034);
        r(0x0092, Le16({1, 0, 0}))(0x105C, Le16({3}))(0x0850, Le16({0x850, 0}))(0x0858, {1})(0x0859, {2});
        r(0x1048, {3})(0x089E, TBytes(20, 0))(0x089E, TBytes(20, 0))(0x1001, Le16({2})).Eof();
    }));
    TTbuChart& chart = Chart(*book);
    for (const auto& [slot, id] : std::vector<std::pair<TxBaseRecord*, int32_t>>{
             {chart.Palette.get(), 0x0092}, {chart.ClrtClient.get(), 0x105C}, {chart.FrtInfo.get(), 0x0850},
             {chart.SxViewLink.get(), 0x0858}, {chart.PivotChartBits.get(), 0x0859}, {chart.SBaseRef.get(), 0x1048}}) {
        ASSERT_NE(slot, nullptr) << std::hex << id;
        EXPECT_EQ(slot->Id, id);
    }
    EXPECT_EQ(chart.ChartUnknown.Count(), 2);
    EXPECT_EQ(chart.Units, 2);
    // A worksheet's PALETTE stays with the sheet's other records.
    auto book2 = Load(TRecords()(0x0092, Le16({1, 0, 0})).Eof(), true);
    const TSheet& ws = *book2->Workbook->Sheets()[0];
    ASSERT_TRUE(ws.MiscWorksheetEnd);
    ASSERT_EQ(ws.MiscWorksheetEnd->Count(), 1);
    EXPECT_EQ((*ws.MiscWorksheetEnd)[0]->GetId(), 0x0092);
}

TEST(ChartRecords, FormatsOfSeriesAxesTitlesLegendAndAreasComeFromTheirRecords) {
    // LINEFORMAT: colour, pattern, weight, flags (bit 0 automatic, bit 3 automatic colour), colour index.
    const TBytes explicitLine = {0x11, 0x22, 0x33, 0, 1, 0, 2, 0, 0, 0, 8, 0};
    const TBytes autoColorLine = {0x11, 0x22, 0x33, 0, 0, 0, 0xFF, 0xFF, 0, 0, 77, 0};
    const TBytes automaticLine = {0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 1, 0, 8, 0};
    // AREAFORMAT: foreground, background, pattern, flags (bit 0 automatic), colour indexes.
    const TBytes solidArea = {0x44, 0x55, 0x66, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 10, 0};
    const TBytes noArea = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 10, 0};
    // GELFRAME: a property table of one property, the fill type 7 (a gradient).
    const TBytes gradient = {0x13, 0, 0x0B, 0xF0, 6, 0, 0, 0, 0x80, 0x01, 7, 0, 0, 0};
    auto book = Load(ChartBlock([&](TRecords& r) {
        r(0x1033);
        // The chart area: an automatic line and an area too short to say anything.
        r(0x1032, TBytes(4, 0))(0x1033)(0x1007, automaticLine)(0x100A, {1, 2, 3, 4})(0x1034);
        Series(r, [&](TRecords& s) {
            s(0x1006, Le16({0xFFFF, 0, 0, 0}))(0x1033)(0x1007, explicitLine)(0x100A, solidArea)(0x1066, gradient)(0x1034);
        });
        // A point's format is no series format.
        Series(r, [&](TRecords& s) { s(0x1006, Le16({0, 0, 0, 0}))(0x1033)(0x1007, explicitLine)(0x1034); });
        // The title: FONTX 5 (list position 4), runs whose count claims more than the record holds.
        r(0x1025, TBytes(32, 0))(0x1033)(0x1026, Le16({5}))(0x1050, Le16({3, 0, 0, 4, 4}))(0x1027, Le16({1, 0, 0}))(0x1034);
        r(0x1041, TBytes(18, 0))(0x1033);
        r(0x101D, Le16({1, 0, 0, 0, 0, 0, 0, 0, 0}))(0x1033)(0x1026, Le16({99}));
        r(0x1021, Le16({1}))(0x1007, explicitLine)(0x1021, Le16({0}))(0x1007, autoColorLine)(0x1034);
        r(0x1025, TBytes(32, 0))(0x1033)(0x1027, Le16({2, 0, 0}))(0x1034);
        r(0x1035)(0x1032, TBytes(4, 0))(0x1033)(0x100A, noArea)(0x1034);
        r(0x1014, TBytes(20, 0))(0x1033)(0x1015, TBytes(20, 0))(0x1033);
        r(0x1025, TBytes(32, 0))(0x1033)(0x1026, Le16({0}))(0x1034)(0x1032, TBytes(4, 0))(0x1033)(0x1034);
        r(0x1034)(0x1034);
        r(0x1034)(0x1034).Eof();
    }), false, 6);
    TFontRecordList& fonts = book->Workbook->Globals().Fonts;
    for (int32_t i = 0; i < fonts.Count(); ++i) fonts[i]->Name = u"F" + std::u16string(1, char16_t(u'0' + i));
    const TChartSummary s = SummarizeChart(Chart(*book), -1);
    const TChartFormats& f = s.Formats;

    ASSERT_EQ(s.Series.size(), 2u);
    const TChartElementFormat& series = s.Series[0].Format;
    ASSERT_TRUE(series.Present && series.Line && series.Area);
    EXPECT_FALSE(series.Line->Automatic);
    EXPECT_FALSE(series.Line->AutoColor);
    EXPECT_EQ(series.Line->Rgb, 0x332211u);
    EXPECT_EQ(series.Line->Pattern, 1);
    EXPECT_EQ(series.Line->Weight, 2);
    EXPECT_EQ(series.Line->ColorIndex, 8);
    EXPECT_FALSE(series.Area->Automatic);
    EXPECT_EQ(series.Area->ForeRgb, 0x665544u);
    EXPECT_EQ(series.Area->ForeColorIndex, 9);
    EXPECT_EQ(series.Area->GelFillType, 7);
    EXPECT_FALSE(s.Series[1].Format.Present);

    ASSERT_TRUE(f.ChartArea.Present && f.ChartArea.Line && f.ChartArea.Area);
    EXPECT_TRUE(f.ChartArea.Line->Automatic);
    EXPECT_TRUE(f.ChartArea.Area->Automatic);

    ASSERT_TRUE(f.Title.Present && f.Title.Text.Font);
    EXPECT_EQ(f.Title.Text.Font->Name, u"F4");
    ASSERT_EQ(f.Title.Text.Runs.size(), 2u);
    EXPECT_EQ(f.Title.Text.Runs[0].second.Name, u"F0");
    // File index 4 names no font.
    EXPECT_EQ(f.Title.Text.Runs[1].first, 4);
    EXPECT_FALSE(f.Title.Text.Runs[1].second.Found);

    ASSERT_EQ(f.Axes.size(), 1u);
    const TChartAxisFormat& axis = f.Axes[0];
    EXPECT_EQ(axis.Kind, 1);
    ASSERT_TRUE(axis.Labels.Font);
    EXPECT_FALSE(axis.Labels.Font->Found);
    ASSERT_TRUE(axis.MajorGridlines.Line && axis.Line.Line);
    EXPECT_EQ(axis.MajorGridlines.Line->Rgb, 0x332211u);
    // Colour index 77 is the automatic colour whatever the flags said.
    EXPECT_TRUE(axis.Line.Line->AutoColor);
    EXPECT_EQ(axis.Line.Line->Weight, -1);
    EXPECT_TRUE(axis.Title.Present);

    ASSERT_TRUE(f.PlotArea.Present && f.PlotArea.Area);
    EXPECT_EQ(f.PlotArea.Area->Pattern, 0);
    EXPECT_FALSE(f.PlotArea.Line);
    ASSERT_TRUE(f.Legend.Present && f.Legend.Text.Font);
    EXPECT_EQ(f.Legend.Text.Font->Name, u"F0");
    EXPECT_TRUE(f.Legend.Frame.Present);
    EXPECT_FALSE(f.Legend.Frame.Line);
}

TEST(ChartRecords, GelFrameFillTypeReadsThePropertyTable) {
    struct TCase {
        TBytes Data;
        uint32_t FillType;
    };
    const std::vector<TCase> cases = {
        {{0x23, 0, 0x0B, 0xF0, 12, 0, 0, 0, 0x81, 0x01, 1, 2, 3, 0, 0x80, 0x41, 3, 0, 0, 0}, 3},
        // Without the property the fill is solid.
        {{0x13, 0, 0x0B, 0xF0, 6, 0, 0, 0, 0x81, 0x01, 1, 2, 3, 0}, 0},
        // A count that claims more properties than the record holds stops at its end.
        {{0xF3, 0xFF, 0x0B, 0xF0, 6, 0, 0, 0, 0x81, 0x01, 1, 2, 3, 0, 0x80}, 0},
        {{1, 2, 3}, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TChartGelFrameRecord(0x1066, c.Data, nullptr).FillType(), c.FillType) << c.Data.size();
}
