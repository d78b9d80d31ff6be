#pragma once
// The records of a binary chart block (CHART ... END), kept as their bytes and nested as the file
// nests them: a record followed by BEGIN owns the records up to the matching END as its child
// list. Every list of one chart shares a cache that keeps the series links (AI) and the series
// records at hand, so that series formulas can follow sheet edits and trendline or error-bar
// series can be found from their parent series.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/RecordList.h"

namespace tabulo {

class TChartCache;
class TChartRecordList;
class TFormulaNameSource;
class TFunctionCache;
class TWorkbookGlobals;

namespace ChartIds {
constexpr int32_t ChartFrtInfo = 0x0850, StartBlock = 0x0852, EndBlock = 0x0853, DataLabExtContents = 0x086B,
                  SxViewLink = 0x0858, PivotChartBits = 0x0859, CrtLayout12 = 0x089D, CrtMlFrt = 0x089E,
                  ShapePropsStream = 0x08A4, CrtLayout12A = 0x08A7, Units = 0x1001, Chart = 0x1002,
                  Series = 0x1003, DataFormat = 0x1006, LineFormat = 0x1007, MarkerFormat = 0x1009,
                  AreaFormat = 0x100A, PieFormat = 0x100B, AttachedLabel = 0x100C, SeriesText = 0x100D,
                  ChartFormat = 0x1014, Legend = 0x1015, Bar = 0x1017, Line = 0x1018, Pie = 0x1019,
                  Area = 0x101A, Scatter = 0x101B, ChartLine = 0x101C, Axis = 0x101D, Tick = 0x101E,
                  ValueRange = 0x101F, CatSerRange = 0x1020, AxisLineFormat = 0x1021, DefaultText = 0x1024,
                  Text = 0x1025, FontX = 0x1026, ObjectLink = 0x1027, Frame = 0x1032, Begin = 0x1033,
                  End = 0x1034, PlotArea = 0x1035, Chart3D = 0x103A, DropBar = 0x103D, Radar = 0x103E,
                  Surface = 0x103F, AxisParent = 0x1041, LegendXn = 0x1043, ShtProps = 0x1044,
                  SBaseRef = 0x1048, SerParent = 0x104A, IFmt = 0x104E, Pos = 0x104F, ALRuns = 0x1050,
                  AI = 0x1051, SerAuxErrBar = 0x105B, ClrtClient = 0x105C, SerFmt = 0x105D, Fbi = 0x1060,
                  AxcExt = 0x1062, PlotGrowth = 0x1064, SIIndex = 0x1065, GelFrame = 0x1066;
} // namespace ChartIds

// Chart blocks nest at most this deep (real charts use about five levels); the walks over the tree
// recurse, so a deeper block is refused.
inline constexpr int32_t ChartMaxDepth = 64;

// A chart record that may own the block of records that follows it between BEGIN and END.
class TChartBaseRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    ~TChartBaseRecord() override;

    // The records from BEGIN to END that follow this one; null without a block.
    std::unique_ptr<TChartRecordList> Children;

    // Adapter error 0 for a record with children: trees are copied only with CopyWithChildren.
    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    // The record's own bytes; the clone never shares (nor owns) the child list.
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    // The record, then every record of its block.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override;
    // A copy of the record and of its whole block, registered in the given chart cache.
    virtual TRecordPtr<TChartBaseRecord> CopyWithChildren(TChartCache& cache) const;

protected:
    // Copies id and bytes; no chain, no child list.
    TChartBaseRecord(const TChartBaseRecord& other) : TxBaseRecord(other) {}
    // Size of the child list's records (0 without one).
    int64_t ChildrenSize(bool headers) const;
};

// A chart record kept as its bytes; every typed chart record descends from it.
class TxChartBaseRecord : public TChartBaseRecord {
public:
    // Takes the chain over (the caller's pointer is left empty).
    static TRecordPtr<TxChartBaseRecord> CreateWithContinue(int32_t id, TRecordPtr<TContinueRecord>& chain,
                                                            std::vector<uint8_t> data);
    static TRecordPtr<TxChartBaseRecord> Create(int32_t id, std::vector<uint8_t> data);
    using TChartBaseRecord::TChartBaseRecord;
    TRecordPtr<TBaseRecord> ShallowClone() const override;

    // A field of the data, or the fallback where a short record does not reach it: the typed
    // accessors read through these, so that asking a damaged chart for its formats never fails.
    uint16_t WordOr(size_t offset, uint16_t fallback) const {
        return offset + 2 <= Data.size() ? static_cast<uint16_t>(Data[offset] | (Data[offset + 1] << 8)) : fallback;
    }
    uint32_t RgbOr(size_t offset, uint32_t fallback) const {
        return offset + 3 <= Data.size() ? uint32_t(Data[offset]) | (uint32_t(Data[offset + 1]) << 8) |
                                               (uint32_t(Data[offset + 2]) << 16)
                                         : fallback;
    }

protected:
    TxChartBaseRecord(const TxChartBaseRecord& other) = default;
};

// Typed chart records whose only difference is their class: the chart interface and copying tell
// them apart by it.
#define TABULO_CHART_RECORD_CLASS(Name, Base, ...)                                                    \
    class Name : public Base {                                                                        \
    public:                                                                                           \
        using Base::Base;                                                                             \
        __VA_ARGS__                                                                                   \
        TRecordPtr<TBaseRecord> ShallowClone() const override {                                       \
            return TRecordPtr<TBaseRecord>(new Name(*this));                                          \
        }                                                                                             \
                                                                                                      \
    protected:                                                                                        \
        Name(const Name& other) = default;                                                            \
    };

TABULO_CHART_RECORD_CLASS(TChartChartRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TStartBlockRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TEndBlockRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartDataLabExtContentsRecord, TxChartBaseRecord)
// DATAFORMAT: the point it formats (u16 at 0; 0xFFFF for the whole series) and the series (u16 at 2).
TABULO_CHART_RECORD_CLASS(TChartDataFormatRecord, TxChartBaseRecord,
                          static constexpr uint16_t WholeSeries = 0xFFFF;
                          uint16_t PointIndex() const { return WordOr(0, 0); })
TABULO_CHART_RECORD_CLASS(TChartMarkerFormatRecord, TxChartBaseRecord)
// AREAFORMAT: foreground and background colours (RGB at 0 and 4), the pattern (u16 at 8: 0 none,
// 1 solid, others hatched), the flags (u16 at 10; bit 0: automatic) and the colour indexes (u16
// at 12 and 14).
TABULO_CHART_RECORD_CLASS(TChartAreaFormatRecord, TxChartBaseRecord,
                          uint32_t ForeColorRgb() const { return RgbOr(0, 0); }
                          uint32_t BackColorRgb() const { return RgbOr(4, 0); }
                          uint16_t GetPattern() const { return WordOr(8, 0); }
                          bool IsAutomatic() const { return (WordOr(10, 1) & 1) != 0; }
                          uint16_t ForeColorIndex() const { return WordOr(12, 0); })
TABULO_CHART_RECORD_CLASS(TChartPieFormatRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartAttachedLabelRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartSeriesTextRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartLegendRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartFormatBaseRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartAreaRecord, TChartFormatBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartBarRecord, TChartFormatBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartLineRecord, TChartFormatBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartPieRecord, TChartFormatBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartRadarRecord, TChartFormatBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartScatterRecord, TChartFormatBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartSurfaceRecord, TChartFormatBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartChartLineRecord, TxChartBaseRecord)
// AXIS: its kind (u16 at 0: 0 category or horizontal value, 1 value, 2 series).
TABULO_CHART_RECORD_CLASS(TChartAxisRecord, TxChartBaseRecord,
                          uint16_t AxisType() const { return WordOr(0, 0); })
TABULO_CHART_RECORD_CLASS(TChartTickRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartValueRangeRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartCatSerRangeRecord, TxChartBaseRecord)
// AXISLINEFORMAT: which line of the axis the LINEFORMAT after it draws (u16 at 0: 0 the axis,
// 1 major gridlines, 2 minor gridlines, 3 walls or floor).
TABULO_CHART_RECORD_CLASS(TChartAxisLineFormatRecord, TxChartBaseRecord,
                          uint16_t LineId() const { return WordOr(0, 0xFFFF); })
TABULO_CHART_RECORD_CLASS(TChartDefaultTextRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartTextRecord, TxChartBaseRecord)
// FONTX: the workbook font of a chart text (u16 at 0, a file font index).
TABULO_CHART_RECORD_CLASS(TChartFontXRecord, TxChartBaseRecord,
                          uint16_t FontIndex() const { return WordOr(0, 0); })
// OBJECTLINK: what the text of its block labels (u16 at 0: 1 the chart, 2 the value axis, 3 the
// category axis, 4 data points, 7 the series axis).
TABULO_CHART_RECORD_CLASS(TChartObjectLinkRecord, TxChartBaseRecord,
                          uint16_t LinkObject() const { return WordOr(0, 0); })
TABULO_CHART_RECORD_CLASS(TChartFrameRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TBeginRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TEndRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartPlotAreaRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChart3DRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartDropBarRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartAxisParentRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartLegendXnRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartShtPropsRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartSerParentRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartIFmtRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartPosRecord, TxChartBaseRecord)
// ALRUNS: the formatting runs of a chart text, each a first character and a file font index.
TABULO_CHART_RECORD_CLASS(TChartALRunsRecord, TxChartBaseRecord,
                          uint16_t RunCount() const { return WordOr(0, 0); }
                          uint16_t RunFirst(int32_t i) const { return WordOr(2 + 4 * size_t(i), 0); }
                          uint16_t RunFont(int32_t i) const { return WordOr(4 + 4 * size_t(i), 0); })
TABULO_CHART_RECORD_CLASS(TChartSerAuxErrBarRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartSerFmtRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartAxcExtRecord, TxChartBaseRecord)
TABULO_CHART_RECORD_CLASS(TChartPlotGrowthRecord, TxChartBaseRecord)
// GELFRAME: the fill of a chart element as drawing properties (gradients, pictures, textures).
TABULO_CHART_RECORD_CLASS(TChartGelFrameRecord, TxChartBaseRecord,
                          // The fill type property of its first property table (0 solid, 1
                          // pattern, 2 texture, 3 picture, 4 to 8 gradients, 9 background); 0, a
                          // solid fill, where the table does not set it.
                          uint32_t FillType() const;)

#undef TABULO_CHART_RECORD_CLASS

// CRTMLFRT, CRTLAYOUT12 and CRTLAYOUT12A keep the classes of the sheet records
// (Model/BinaryRecords.h): plain records that never own a block.

// CHARTFORMAT (0x1014): its reserved bytes are cleared when read, as the writer expects them.
class TChartChartFormatRecord : public TxChartBaseRecord {
public:
    // Data shorter than 18 bytes raises the range error.
    TChartChartFormatRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain);
    TRecordPtr<TBaseRecord> ShallowClone() const override;

protected:
    TChartChartFormatRecord(const TChartChartFormatRecord& other) = default;
};

// LINEFORMAT (0x1007): the automatic-colour flag and the colour index 77 always agree.
class TChartLineFormatRecord : public TxChartBaseRecord {
public:
    static constexpr uint16_t AutomaticColorIndex = 77;
    // Data shorter than 12 bytes raises the range error.
    TChartLineFormatRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain);
    TRecordPtr<TBaseRecord> ShallowClone() const override;

    int64_t GetColorRgb() const { return GetCardinal(0); }
    uint16_t GetPattern() const { return GetWord(4); }
    int16_t GetWeight() const { return GetSmallInt(6); }
    uint16_t GetFlags() const { return GetWord(8); }
    uint16_t GetColorIndex() const { return GetWord(10); }

protected:
    TChartLineFormatRecord(const TChartLineFormatRecord& other) = default;
};

// SERIES (0x1003) with the trendline and error-bar series that name it as their parent.
class TChartSeriesRecord : public TxChartBaseRecord {
public:
    using TxChartBaseRecord::TxChartBaseRecord;
    // Not owned: the tree owns every series.
    std::vector<TChartSeriesRecord*> ChildSeries;
    // A copy starts with no child series.
    TRecordPtr<TBaseRecord> ShallowClone() const override;

protected:
    TChartSeriesRecord(const TChartSeriesRecord& other) : TxChartBaseRecord(other) {}
};

// FBI (0x1060): a font scaling record; its font is no longer shared with cell formats.
class TChartFBIRecord : public TxChartBaseRecord {
public:
    TChartFBIRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain,
                    TWorkbookGlobals* globals)
        : TxChartBaseRecord(id, std::move(data), std::move(chain)), Globals(globals) {}
    // Not owned.
    TWorkbookGlobals* Globals;
    // The font index (u16 at 8); the range error for a short record.
    uint16_t GetFontIndex() const { return GetWord(8); }
    TRecordPtr<TBaseRecord> ShallowClone() const override;

protected:
    TChartFBIRecord(const TChartFBIRecord& other) = default;
};

// The 16-bit checksum table of the shape-properties stream (polynomial 0xAF) and the checksum of
// a byte sequence over it, which tells whether the stream still matches its legacy records.
uint32_t ChartChecksumTableEntry(uint8_t index);
uint32_t ChartChecksum(std::span<const uint8_t> bytes);

// SHAPEPROPSSTREAM (0x8A4): the DrawingML shape properties of a chart element, kept as bytes.
class TChartShapePropsStreamRecord : public TxChartBaseRecord {
public:
    using TxChartBaseRecord::TxChartBaseRecord;
    TRecordPtr<TBaseRecord> ShallowClone() const override;

    // Read once, on first request: the object context (u16 at 12; 0 for a record shorter than 16
    // bytes), the absent-flags, and where the XML text lies in the data (empty when the record
    // has fewer than 25 bytes). The XML itself is parsed by the xlsx drawing reader.
    uint16_t ObjectContext() const;
    bool LineIsAbsent() const;
    bool FillIsAbsent() const;
    std::span<const uint8_t> XmlBytes() const;
    // The checksum the record stores (u32 at 16).
    int64_t StoredChecksum() const { return GetCardinal(16); }

protected:
    TChartShapePropsStreamRecord(const TChartShapePropsStreamRecord& other) : TxChartBaseRecord(other) {}

private:
    void Parse() const;
    mutable bool FParsed = false;
    mutable bool FLineAbsent = false;
    mutable bool FFillAbsent = false;
    mutable uint16_t FObjectContext = 0;
    mutable size_t FXmlLength = 0;
};

// AI (0x1051): the link of a series part (name, values, categories, bubble sizes) to a text, a
// formula over cells or nothing. The formula is decoded when read and written back re-encoded.
class TChartAIRecord : public TChartBaseRecord {
public:
    enum : uint8_t { LinkName = 0, LinkValues = 1, LinkCategories = 2, LinkBubbles = 3 };
    enum : uint8_t { RefNone = 0, RefLiteral = 1, RefWorksheet = 2 };

    // Decodes the record's data with the workbook's names and function cache; a record shorter
    // than 8 bytes raises the range error. A formula that runs past the data (the range error) or
    // that the decoder cannot read raises that error, unless undecodable is given: the link then
    // has an empty formula and the error's message goes there.
    static TRecordPtr<TChartAIRecord> CreateFromData(const TFormulaNameSource* names, TFunctionCache& cache,
                                                     std::span<const uint8_t> data, int32_t id,
                                                     TRecordPtr<TContinueRecord> chain,
                                                     std::optional<std::u16string>* undecodable = nullptr);

    std::unique_ptr<TParsedTokenList> Formula;
    // The message of a link formula the file held and the decoder could not read (the link is
    // then empty), until the reader has reported it; null otherwise.
    std::unique_ptr<std::u16string> UnreadFormula;
    // The record's place in the stream, for that report.
    TRecordPlace UnreadAt;
    uint8_t LinkId = 0;
    uint8_t ReferenceType = 0;
    uint16_t NumberFormat = 0;
    uint16_t Flags = 0;

    TRecordPtr<TBaseRecord> ShallowClone() const override;
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override;
    TRecordPtr<TChartBaseRecord> CopyWithChildren(TChartCache& cache) const override;

private:
    explicit TChartAIRecord(int32_t id) : TChartBaseRecord(id, {}) {}
    TChartAIRecord(const TChartAIRecord& other);
    // The formula as BIFF8 bytes (tokens and extra data).
    std::vector<uint8_t> EncodedFormula() const;
};

// The AI records of one chart tree, in the order they entered it. Not owning.
class TChartAIRecordCache {
public:
    void Add(TChartAIRecord* record) { FItems.push_back(record); }
    void Remove(TChartAIRecord* record);
    // Gives back the room kept for records to come, once the chart is read.
    void ShrinkToFit() { FItems.shrink_to_fit(); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TChartAIRecord* operator[](int32_t index) const;

private:
    std::vector<TChartAIRecord*> FItems;
};

// The series records of one chart tree; after loading only those without a parent series. Not
// owning.
class TChartSeriesRecordCache {
public:
    void Add(TChartSeriesRecord* record) { FItems.push_back(record); }
    void Remove(TChartSeriesRecord* record);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // EArgumentOutOfRangeException outside 0..Count-1.
    TChartSeriesRecord* operator[](int32_t index) const;
    void Delete(int32_t index);
    // Moves each series whose SERPARENT names another series of the cache below that series.
    void LinkParents();
    void ShrinkToFit() { FItems.shrink_to_fit(); }

private:
    std::vector<TChartSeriesRecord*> FItems;
};

class TBaseChartCache {
public:
    virtual ~TBaseChartCache() = default;
};

class TChartCache : public TBaseChartCache {
public:
    TChartAIRecordCache AIs;
    TChartSeriesRecordCache Series;
    // End of a chart block read (or of a copy): series parent linking; the caches take no more
    // records until the chart is edited.
    void FinishLoading() {
        Series.LinkParents();
        AIs.ShrinkToFit();
        Series.ShrinkToFit();
    }
};

class TChartBaseRecordList : public TBaseRecordList<TBaseRecord> {
public:
    // An empty list for a block of the same tree.
    virtual std::unique_ptr<TChartRecordList> MakeNested(TChartCache& cache) const = 0;
};

// One level of a chart tree. Adding a record registers its AI and series records in the cache;
// removing one unregisters its whole block.
class TChartRecordList : public TChartBaseRecordList {
public:
    // The list of a new tree, owning a new cache.
    static std::unique_ptr<TChartRecordList> CreateTopLevel();
    // A block's list over the tree's cache.
    static std::unique_ptr<TChartRecordList> CreateNested(TChartCache& cache);
    ~TChartRecordList() override;

    TChartCache& GetCache() const { return *FCache; }
    std::unique_ptr<TChartRecordList> MakeNested(TChartCache& cache) const override { return CreateNested(cache); }
    TRecordPtr<TBaseRecord> CopyRecord(const TBaseRecord* record, TSheetInfo* sheetInfo) const override;

    // The records of the list and of every block below it.
    int64_t RecordCount() const;
    // The deepest nesting of blocks below this list (0 without blocks).
    int32_t Depth() const;

protected:
    void OnAdd(TBaseRecord* record, int32_t index) override;
    void OnDelete(TBaseRecord* record, int32_t index) override;

private:
    TChartRecordList(TChartCache* cache, bool owner) : FOwner(owner), FCache(cache) {}
    // The flag first: it fits in the tail of the base list, which keeps a block's list at 56 bytes.
    bool FOwner;
    TChartCache* FCache;
};

// The record object for one record of a chart block (the CHART record that opens the block is
// made by the section loop). Ids below 0x1001 without a class of their own stay plain records.
TRecordPtr<TBaseRecord> CreateChartRecord(int32_t id, TRecordPtr<TContinueRecord> chain, std::vector<uint8_t> data,
                                          const TFormulaNameSource* names, TFunctionCache& cache,
                                          TWorkbookGlobals* globals);

} // namespace tabulo
