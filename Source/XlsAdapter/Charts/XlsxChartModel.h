#pragma once
// The chart of a package chart part as a tree of plain objects, rooted in TXlsxChartSpace. Field
// names follow the XML's local names; percentages are held as fractions (a gap width of 150 is
// 1.5); enumerations are small codes, listed beside each field. Every object owns what its
// fields point to and copies it deeply (XlsxChartOwned.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Nullable.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Charts/XlsxChartOwned.h"
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Drawing/DrawingHyperlink.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Model/WorkbookWindow.h"

namespace tabulo {

class TEscherContainerRecord;
class TFunctionCache;
class TPageSetup;
class TParsedTokenList;
class TTbuChart;
struct TShiftScope;
struct TXlsCellRange;


// ---- Text, references and formulas ----

// factor 0, edge 1.
enum class TXlsxChartLayoutMode : uint8_t { Factor = 0, Edge = 1 };
// outer 0, inner 1.
enum class TXlsxChartLayoutTarget : uint8_t { Outer = 0, Inner = 1 };
using NullableTXlsxChartLayoutMode = TNullable<TXlsxChartLayoutMode, u"NullableTXlsxChartLayoutMode">;
using NullableTXlsxChartLayoutTarget = TNullable<TXlsxChartLayoutTarget, u"NullableTXlsxChartLayoutTarget">;

struct TColorMapOvr {
    // Theme colour indices 0..11.
    int32_t Bg1 = 0, Tx1 = 0, Bg2 = 0, Tx2 = 0, Accent1 = 0, Accent2 = 0, Accent3 = 0, Accent4 = 0, Accent5 = 0,
            Accent6 = 0, Hlink = 0, FolHlink = 0;
    TChartExtLst ExtLst;
};

struct TPivotSource {
    std::u16string Name;
    int32_t FmtId = 0;
    TChartExtLst ExtLst;
};

struct TChartProtection {
    bool ChartObject = false, Data = false, Formatting = false, Selection = false, UserInterface = false;
};

// A chart formula as tokens. The referenced-area cache that sheet editing keeps is not built: it
// is empty after loading and only editing fills it.
class TXlsxChartFormulaRecord {
public:
    TXlsxChartFormulaRecord();
    explicit TXlsxChartFormulaRecord(std::unique_ptr<TParsedTokenList> tokens);
    TXlsxChartFormulaRecord(const TXlsxChartFormulaRecord& other);
    TXlsxChartFormulaRecord& operator=(const TXlsxChartFormulaRecord&) = delete;
    ~TXlsxChartFormulaRecord();
    // Never null: an unparsable formula is an empty list.
    std::unique_ptr<TParsedTokenList> Tokens;
    // A copy for another sheet or workbook: function tokens come from the cache when useCache is
    // set, else each token is copied.
    std::unique_ptr<TXlsxChartFormulaRecord> Clone(bool useCache, TFunctionCache* cache) const;
};

struct TXlsxChartStrVal {
    std::u16string V;
    int64_t Idx = 0;
};

struct TXlsxChartStrData {
    TChartOwnedList<TXlsxChartStrVal> Pt;
    TChartExtLst ExtLst;
};

// One cached point. Caches run to thousands of points, so a point holds its value compactly
// (a number, an error code, or text kept aside) and V() gives it as a cell value; the point's
// own format code, which few points have, is kept aside too.
class TXlsxChartNumVal {
public:
    TXlsxChartNumVal() = default;
    TXlsxChartNumVal(int64_t idx, const TCellValue& value, std::u16string formatCode);

    int64_t Idx = 0;
    // Number, Error, StringValue, or Empty for a point without a value.
    TCellValue V() const;
    const std::u16string& FormatCode() const;

private:
    struct TAside {
        std::u16string FormatCode;
        std::u16string Text;
    };
    double FNumber = 0;
    TCellType FKind = TCellType::Number;
    TChartOwned<TAside> FAside;
};

struct TXlsxChartNumData {
    std::u16string FormatCode;
    // Sorted by ascending Idx, equal indexes in document order.
    std::vector<TXlsxChartNumVal> Pt;
    TChartExtLst ExtLst;

    // Takes the points read in document order and keeps them sorted by index.
    void SetPoints(std::vector<TXlsxChartNumVal> points);
};

struct TXlsxChartLvl {
    TChartOwnedList<TXlsxChartStrVal> Pt;
};

struct TXlsxChartMultiLvlStrData {
    TChartOwnedList<TXlsxChartLvl> Lvl;
    TChartExtLst ExtLst;
};

class TXlsxChartRef {
public:
    TXlsxChartRef() = default;
    TXlsxChartRef(const TXlsxChartRef&) = default;
    virtual ~TXlsxChartRef() = default;
    virtual std::unique_ptr<TXlsxChartRef> Clone() const { return std::make_unique<TXlsxChartRef>(*this); }
    // Null for a literal.
    TChartOwned<TXlsxChartFormulaRecord> F;
    TChartExtLst ExtLst;
};

class TXlsxChartStrRef : public TXlsxChartRef {
public:
    TXlsxChartStrRef() = default;
    TXlsxChartStrRef(const TXlsxChartStrRef&) = default;
    std::unique_ptr<TXlsxChartRef> Clone() const override { return std::make_unique<TXlsxChartStrRef>(*this); }
    TChartOwned<TXlsxChartStrData> StrCache;
};

class TXlsxChartNumRef : public TXlsxChartRef {
public:
    TXlsxChartNumRef() = default;
    TXlsxChartNumRef(const TXlsxChartNumRef&) = default;
    std::unique_ptr<TXlsxChartRef> Clone() const override { return std::make_unique<TXlsxChartNumRef>(*this); }
    TChartOwned<TXlsxChartNumData> NumCache;
};

class TXlsxChartMultiLvlStrRef : public TXlsxChartRef {
public:
    TXlsxChartMultiLvlStrRef() = default;
    TXlsxChartMultiLvlStrRef(const TXlsxChartMultiLvlStrRef&) = default;
    std::unique_ptr<TXlsxChartRef> Clone() const override {
        return std::make_unique<TXlsxChartMultiLvlStrRef>(*this);
    }
    TChartOwned<TXlsxChartMultiLvlStrData> MultiLvlStrCache;
};

// Rich text or a reference.
struct TXlsxChartTx {
    TChartTxPr Rich;
    TChartOwned<TXlsxChartStrRef> StrRef;
};

struct TXlsxChartManualLayout {
    NullableTXlsxChartLayoutTarget LayoutTarget;
    NullableTXlsxChartLayoutMode XMode, YMode, WMode, HMode;
    NullableRealNumber X, Y, W, H;
    TChartExtLst ExtLst;
};

struct TXlsxChartLayout {
    TChartOwned<TXlsxChartManualLayout> ManualLayout;
    TChartExtLst ExtLst;
};

struct TXlsxChartTitle {
    TChartOwned<TXlsxChartTx> Tx;
    TChartOwned<TXlsxChartLayout> Layout;
    NullableBoolean Overlay;
    TChartSpPr SpPr;
    TChartTxPr TxPr;
    TChartExtLst ExtLst;
};

struct TXlsxChartMarker {
    bool SymbolAuto = true;
    // none 0 (also auto), square 1, diamond 2, triangle 3, x 4, star 5, dot 6, dash 7, circle 8,
    // plus 9, picture 10.
    int32_t Symbol = 0;
    int32_t Size = 0;
    TChartSpPr SpPr;
    TChartExtLst ExtLst;
};

struct TXlsxChartNumFmt {
    std::u16string FormatCode;
    bool SourceLinked = false;
};

struct TXlsxChartDLblShared {
    TXlsxChartNumFmt NumFmt;
    TChartSpPr SpPr;
    TChartTxPr TxPr;
    // 0 not stated, b 1, bestFit 2, ctr 3, inBase 4, inEnd 5, l 6, outEnd 7, r 8, t 9.
    uint8_t DLblPos = 0;
    NullableBoolean ShowLegendKey, ShowVal, ShowCatName, ShowSerName, ShowPercent, ShowBubbleSize;
    std::u16string Separator;
};

struct TXlsxChartDLblGroup {
    TXlsxChartDLblShared Shared;
    TChartOwned<TXlsxChartLayout> Layout;
    TChartOwned<TXlsxChartTx> Tx;
};

struct TXlsxChartDLblsGroup {
    TXlsxChartDLblShared Shared;
    NullableBoolean ShowLeaderLines;
    // The shape properties of leaderLines.
    TChartSpPr LeaderLines;
    bool HasLeaderLines = false;
};

struct TXlsxChartDLbl {
    int64_t Idx = 0;
    bool Delete = false;
    TXlsxChartDLblGroup Group;
    TChartExtLst ExtLst;
};

struct TXlsxChartDLbls {
    TChartOwnedList<TXlsxChartDLbl> DLbl;
    bool Delete = false;
    TXlsxChartDLblsGroup Group;
    TChartExtLst ExtLst;
};

struct TXlsxChartPivotFmt {
    int64_t Idx = 0;
    TChartSpPr SpPr;
    TChartTxPr TxPr;
    TChartOwned<TXlsxChartMarker> Marker;
    TChartOwned<TXlsxChartDLbl> DLbl;
    TChartExtLst ExtLst;
};

struct TXlsxChartPivotFmts {
    TChartOwnedList<TXlsxChartPivotFmt> PivotFmt;
};

// ---- 3-D view, surfaces, picture options, band formats ----

struct TXlsxChartView3D {
    int32_t RotX = 0;
    double HPercent = 0;
    int32_t RotY = 0;
    double DepthPercent = 0;
    bool RAngAx = false;
    int32_t Perspective = 30;
    TChartExtLst ExtLst;
};

struct TXlsxChartPictureOptions {
    bool ApplyToFront = false, ApplyToSides = false, ApplyToEnd = false;
    // 0 stretch, 1 stack, 2 stackScale.
    int32_t PictureFormat = 0;
    double PictureStackUnit = 0;
};

struct TXlsxChartSurface {
    double Thickness = 0;
    TChartSpPr SpPr;
    TChartOwned<TXlsxChartPictureOptions> PictureOptions;
    TChartExtLst ExtLst;
};

struct TXlsxChartBandFmt {
    int64_t Idx = 0;
    TChartSpPr SpPr;
};

// ---- Data sources ----

struct TXlsxChartAxDataSource {
    // 0 strRef, 1 multiLvlStrRef, 2 numRef, 3 strLit, 4 numLit.
    int32_t Kind = 0;
    TChartOwned<TXlsxChartRef> Ref;
};

struct TXlsxChartNumDataSource {
    // 0 numLit, 1 numRef.
    uint8_t Kind = 0;
    TChartOwned<TXlsxChartNumRef> Ref;
};

// ---- Trendlines, error bars, up/down bars ----

struct TXlsxChartTrendlineLbl {
    TChartOwned<TXlsxChartLayout> Layout;
    TChartOwned<TXlsxChartTx> Tx;
    TXlsxChartNumFmt NumFmt;
    TChartSpPr SpPr;
    TChartTxPr TxPr;
    TChartExtLst ExtLst;
};

struct TXlsxChartTrendline {
    std::u16string Name;
    TChartSpPr SpPr;
    // 0 exp, 1 linear, 2 log, 3 movingAvg, 4 poly, 5 power.
    int32_t TrendlineType = 1;
    int32_t Order = 2;
    int64_t Period = 2;
    double Forward = 0;
    double Backward = 0;
    NullableRealNumber Intercept;
    bool DispRSqr = false;
    bool DispEq = false;
    TChartOwned<TXlsxChartTrendlineLbl> TrendlineLbl;
    TChartExtLst ExtLst;
};

struct TXlsxChartErrBars {
    // 0 x, 1 y.
    int32_t ErrDir = 0;
    // 0 both, 1 minus, 2 plus.
    int32_t ErrBarType = 0;
    // 0 cust, 1 fixedVal, 2 percentage, 3 stdDev, 4 stdErr.
    int32_t ErrValType = 1;
    bool NoEndCap = false;
    TChartOwned<TXlsxChartNumDataSource> Plus;
    TChartOwned<TXlsxChartNumDataSource> Minus;
    double Val = 0;
    TChartSpPr SpPr;
    TChartExtLst ExtLst;
};

struct TXlsxChartUpDownBars {
    double GapWidth = 1.5;
    TChartSpPr UpBars;
    TChartSpPr DownBars;
    bool HasUpBars = false, HasDownBars = false;
    TChartExtLst ExtLst;
};

// ---- Series ----

struct TXlsxChartSerTx {
    TChartOwned<TXlsxChartStrRef> StrRef;
    std::u16string V;
};

struct TXlsxChartDPt {
    int64_t Idx = 0;
    bool InvertIfNegative = false;
    TChartOwned<TXlsxChartMarker> Marker;
    bool Bubble3D = false;
    NullableInt64 Explosion;
    TChartSpPr SpPr;
    TChartOwned<TXlsxChartPictureOptions> PictureOptions;
    TChartExtLst ExtLst;
};

struct TXlsxChartDPtList {
    TChartOwnedList<TXlsxChartDPt> Items;
};

class TXlsxChartSerBase {
public:
    virtual ~TXlsxChartSerBase() = default;
    virtual std::unique_ptr<TXlsxChartSerBase> Clone() const = 0;

    int64_t Idx = 0;
    int64_t Order = 0;
    TChartOwned<TXlsxChartSerTx> Tx;
    // Its fill for negative values, where the file gives one, is the SecondFill of these.
    TChartSpPr SpPr;
    TChartExtLst ExtLst;

protected:
    TXlsxChartSerBase() = default;
    TXlsxChartSerBase(const TXlsxChartSerBase&) = default;
};

class TXlsxChartSerBaseWithAxis : public TXlsxChartSerBase {
public:
    TChartOwned<TXlsxChartAxDataSource> Cat;
    TChartOwned<TXlsxChartNumDataSource> Val;
    TChartOwned<TXlsxChartDLbls> DLbls;
    TChartOwned<TXlsxChartDPtList> DPt;

protected:
    TXlsxChartSerBaseWithAxis() = default;
    TXlsxChartSerBaseWithAxis(const TXlsxChartSerBaseWithAxis&) = default;
};

class TXlsxChartSerBaseWithAxisAndErrBars : public TXlsxChartSerBaseWithAxis {
public:
    TChartOwnedList<TXlsxChartErrBars> ErrBars;
    TChartOwned<TXlsxChartTrendline> Trendline;

protected:
    TXlsxChartSerBaseWithAxisAndErrBars() = default;
    TXlsxChartSerBaseWithAxisAndErrBars(const TXlsxChartSerBaseWithAxisAndErrBars&) = default;
};

// The copy of a concrete class is its copy constructor: every field copies itself deeply.
template <class TSelf, class TBase> class TXlsxChartSerImpl : public TBase {
public:
    std::unique_ptr<TXlsxChartSerBase> Clone() const override {
        return std::make_unique<TSelf>(static_cast<const TSelf&>(*this));
    }
};

class TXlsxChartAreaSer : public TXlsxChartSerImpl<TXlsxChartAreaSer, TXlsxChartSerBaseWithAxisAndErrBars> {
public:
    TChartOwned<TXlsxChartPictureOptions> PictureOptions;
};

class TXlsxChartLineSer : public TXlsxChartSerImpl<TXlsxChartLineSer, TXlsxChartSerBaseWithAxisAndErrBars> {
public:
    TChartOwned<TXlsxChartMarker> Marker;
    bool Smooth = false;
};

class TXlsxChartScatterSer : public TXlsxChartSerImpl<TXlsxChartScatterSer, TXlsxChartSerBaseWithAxisAndErrBars> {
public:
    TChartOwned<TXlsxChartMarker> Marker;
    bool Smooth = false;
};

class TXlsxChartBarSer : public TXlsxChartSerImpl<TXlsxChartBarSer, TXlsxChartSerBaseWithAxisAndErrBars> {
public:
    bool InvertIfNegative = false;
    TChartOwned<TXlsxChartPictureOptions> PictureOptions;
    // As the bar group's Shape.
    int32_t Shape = 0;
};

class TXlsxChartBubbleSer : public TXlsxChartSerImpl<TXlsxChartBubbleSer, TXlsxChartSerBaseWithAxisAndErrBars> {
public:
    bool InvertIfNegative = false;
    TChartOwned<TXlsxChartNumDataSource> BubbleSize;
    bool Bubble3D = false;
};

class TXlsxChartRadarSer : public TXlsxChartSerImpl<TXlsxChartRadarSer, TXlsxChartSerBaseWithAxis> {
public:
    TChartOwned<TXlsxChartMarker> Marker;
};

class TXlsxChartPieSer : public TXlsxChartSerImpl<TXlsxChartPieSer, TXlsxChartSerBaseWithAxis> {
public:
    int64_t Explosion = 0;
};

class TXlsxChartSurfaceSer : public TXlsxChartSerImpl<TXlsxChartSurfaceSer, TXlsxChartSerBaseWithAxis> {};

template <class TSer> struct TXlsxChartSerList {
    TChartOwnedList<TSer> Items;
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
};

// ---- Chart groups ----

namespace XlsxChartType {
constexpr int32_t Area = 1, Bar = 2, Line = 3, Pie = 4, Radar = 5, Scatter = 6, Surface = 7, Stock = 8, Bubble = 9;
}

class TXlsxChartDefinition {
public:
    virtual ~TXlsxChartDefinition() = default;
    virtual std::unique_ptr<TXlsxChartDefinition> Clone() const = 0;
    virtual int32_t SeriesCount() const = 0;
    // Null outside 0..SeriesCount-1.
    virtual TXlsxChartSerBase* GetSeries(int32_t index) const = 0;
    virtual TXlsxChartSerBase& AddSeries() = 0;
    virtual void DeleteSeries(int32_t index) = 0;
    // The element's local name ("barChart", "pie3DChart", ...).
    virtual const char* ElementName() const = 0;
    virtual const std::vector<int64_t>* AxisIds() const { return nullptr; }

    int32_t ChartType = 0;
    TChartOwned<TXlsxChartDLbls> DLbls;
    TChartExtLst ExtLst;

protected:
    explicit TXlsxChartDefinition(int32_t chartType) : ChartType(chartType) {}
    TXlsxChartDefinition(const TXlsxChartDefinition&) = default;
};

class TXlsxChartDefinitionWithAxis : public TXlsxChartDefinition {
public:
    std::vector<int64_t> AxId;
    const std::vector<int64_t>* AxisIds() const override { return &AxId; }

protected:
    using TXlsxChartDefinition::TXlsxChartDefinition;
    TXlsxChartDefinitionWithAxis(const TXlsxChartDefinitionWithAxis&) = default;
};

// The series list of a group kind; null until the first series.
template <class TBase, class TSer> class TXlsxChartWithSeries : public TBase {
public:
    using TSeries = TSer;
    TChartOwned<TXlsxChartSerList<TSer>> Ser;

    int32_t SeriesCount() const override { return Ser ? Ser->Count() : 0; }
    TXlsxChartSerBase* GetSeries(int32_t index) const override {
        return index >= 0 && index < SeriesCount() ? Ser->Items[static_cast<size_t>(index)].get() : nullptr;
    }
    TSer& AddSeries() override {
        auto& list = Ser.Ensure();
        list.Items.emplace_back(std::make_unique<TSer>());
        return *list.Items.back();
    }
    void DeleteSeries(int32_t index) override {
        if (index >= 0 && index < SeriesCount()) Ser->Items.erase(Ser->Items.begin() + index);
    }

protected:
    using TBase::TBase;
    TXlsxChartWithSeries(const TXlsxChartWithSeries&) = default;
};

template <class TSelf, class TBase, const char* Name> class TXlsxChartGroupImpl : public TBase {
public:
    std::unique_ptr<TXlsxChartDefinition> Clone() const override {
        return std::make_unique<TSelf>(static_cast<const TSelf&>(*this));
    }
    const char* ElementName() const override { return Name; }

protected:
    using TBase::TBase;
    TXlsxChartGroupImpl(const TXlsxChartGroupImpl&) = default;
};

namespace XlsxChartNames {
inline constexpr char AreaChart[] = "areaChart", Area3DChart[] = "area3DChart", LineChart[] = "lineChart",
                      Line3DChart[] = "line3DChart", PieChart[] = "pieChart", Pie3DChart[] = "pie3DChart",
                      DoughnutChart[] = "doughnutChart", OfPieChart[] = "ofPieChart", BarChart[] = "barChart",
                      Bar3DChart[] = "bar3DChart", SurfaceChart[] = "surfaceChart",
                      Surface3DChart[] = "surface3DChart", RadarChart[] = "radarChart",
                      ScatterChart[] = "scatterChart", StockChart[] = "stockChart", BubbleChart[] = "bubbleChart";
}

class TXlsxAreaChartShared : public TXlsxChartWithSeries<TXlsxChartDefinitionWithAxis, TXlsxChartAreaSer> {
public:
    // 0 standard, 1 clustered, 2 stacked, 3 percentStacked.
    int32_t Grouping = 0;
    bool VaryColors = false;
    TChartSpPr DropLines;
    bool HasDropLines = false;

protected:
    TXlsxAreaChartShared() : TXlsxChartWithSeries(XlsxChartType::Area) {}
    TXlsxAreaChartShared(const TXlsxAreaChartShared&) = default;
};
class TXlsxAreaChart final : public TXlsxChartGroupImpl<TXlsxAreaChart, TXlsxAreaChartShared, XlsxChartNames::AreaChart> {
public:
    TXlsxAreaChart() = default;
    TXlsxAreaChart(const TXlsxAreaChart&) = default;
};
class TXlsxArea3DChart final
    : public TXlsxChartGroupImpl<TXlsxArea3DChart, TXlsxAreaChartShared, XlsxChartNames::Area3DChart> {
public:
    TXlsxArea3DChart() = default;
    TXlsxArea3DChart(const TXlsxArea3DChart&) = default;
    double GapDepth = 1.5;
};

class TXlsxLineChartShared : public TXlsxChartWithSeries<TXlsxChartDefinitionWithAxis, TXlsxChartLineSer> {
public:
    int32_t Grouping = 0;
    bool VaryColors = false;
    TChartSpPr DropLines;
    bool HasDropLines = false;

protected:
    TXlsxLineChartShared() : TXlsxChartWithSeries(XlsxChartType::Line) {}
    TXlsxLineChartShared(const TXlsxLineChartShared&) = default;
};
class TXlsxLineChart final : public TXlsxChartGroupImpl<TXlsxLineChart, TXlsxLineChartShared, XlsxChartNames::LineChart> {
public:
    TXlsxLineChart() = default;
    TXlsxLineChart(const TXlsxLineChart&) = default;
    TChartSpPr HiLowLines;
    bool HasHiLowLines = false;
    TChartOwned<TXlsxChartUpDownBars> UpDownBars;
    bool Marker = false;
    bool Smooth = false;
};
class TXlsxLine3DChart final
    : public TXlsxChartGroupImpl<TXlsxLine3DChart, TXlsxLineChartShared, XlsxChartNames::Line3DChart> {
public:
    TXlsxLine3DChart() = default;
    TXlsxLine3DChart(const TXlsxLine3DChart&) = default;
    double GapDepth = 1.5;
};

class TXlsxPieChartShared : public TXlsxChartWithSeries<TXlsxChartDefinition, TXlsxChartPieSer> {
public:
    bool VaryColors = false;

protected:
    TXlsxPieChartShared() : TXlsxChartWithSeries(XlsxChartType::Pie) {}
    TXlsxPieChartShared(const TXlsxPieChartShared&) = default;
};
class TXlsxPieChart final : public TXlsxChartGroupImpl<TXlsxPieChart, TXlsxPieChartShared, XlsxChartNames::PieChart> {
public:
    TXlsxPieChart() = default;
    TXlsxPieChart(const TXlsxPieChart&) = default;
    int32_t FirstSliceAng = 0;
};
class TXlsxPie3DChart final : public TXlsxChartGroupImpl<TXlsxPie3DChart, TXlsxPieChartShared, XlsxChartNames::Pie3DChart> {
public:
    TXlsxPie3DChart() = default;
    TXlsxPie3DChart(const TXlsxPie3DChart&) = default;
};
class TXlsxDoughnutChart final
    : public TXlsxChartGroupImpl<TXlsxDoughnutChart, TXlsxPieChartShared, XlsxChartNames::DoughnutChart> {
public:
    TXlsxDoughnutChart() = default;
    TXlsxDoughnutChart(const TXlsxDoughnutChart&) = default;
    int32_t FirstSliceAng = 0;
    double HoleSize = 0.1;
};
class TXlsxOfPieChart final : public TXlsxChartGroupImpl<TXlsxOfPieChart, TXlsxPieChartShared, XlsxChartNames::OfPieChart> {
public:
    TXlsxOfPieChart() = default;
    TXlsxOfPieChart(const TXlsxOfPieChart&) = default;
    // 0 pie, 1 bar.
    int32_t OfPieType = 0;
    double GapWidth = 1.5;
    // 0 auto, 1 cust, 2 percent, 3 pos, 4 val.
    int32_t SplitType = 0;
    double SplitPos = 0;
    std::vector<int64_t> CustSplit;
    double SecondPieSize = 0.75;
    std::vector<TChartSpPr> SerLines;
};

class TXlsxBarChartShared : public TXlsxChartWithSeries<TXlsxChartDefinitionWithAxis, TXlsxChartBarSer> {
public:
    // 0 bar, 1 col.
    int32_t BarDir = 1;
    int32_t Grouping = 0;
    bool VaryColors = false;

protected:
    TXlsxBarChartShared() : TXlsxChartWithSeries(XlsxChartType::Bar) {}
    TXlsxBarChartShared(const TXlsxBarChartShared&) = default;
};
class TXlsxBarChart final : public TXlsxChartGroupImpl<TXlsxBarChart, TXlsxBarChartShared, XlsxChartNames::BarChart> {
public:
    TXlsxBarChart() = default;
    TXlsxBarChart(const TXlsxBarChart&) = default;
    double GapWidth = 1.5;
    double Overlap = 0;
    std::vector<TChartSpPr> SerLines;
};
class TXlsxBar3DChart final : public TXlsxChartGroupImpl<TXlsxBar3DChart, TXlsxBarChartShared, XlsxChartNames::Bar3DChart> {
public:
    TXlsxBar3DChart() = default;
    TXlsxBar3DChart(const TXlsxBar3DChart&) = default;
    double GapWidth = 1.5;
    double GapDepth = 1.5;
    // 0 box, 1 cone, 2 coneToMax, 3 cylinder, 4 pyramid, 5 pyramidToMax.
    int32_t Shape = 0;
};

class TXlsxSurfaceChartShared : public TXlsxChartWithSeries<TXlsxChartDefinitionWithAxis, TXlsxChartSurfaceSer> {
public:
    bool Wireframe = false;
    TChartOwnedList<TXlsxChartBandFmt> BandFmts;

protected:
    TXlsxSurfaceChartShared() : TXlsxChartWithSeries(XlsxChartType::Surface) {}
    TXlsxSurfaceChartShared(const TXlsxSurfaceChartShared&) = default;
};
class TXlsxSurfaceChart final
    : public TXlsxChartGroupImpl<TXlsxSurfaceChart, TXlsxSurfaceChartShared, XlsxChartNames::SurfaceChart> {
public:
    TXlsxSurfaceChart() = default;
    TXlsxSurfaceChart(const TXlsxSurfaceChart&) = default;
};
class TXlsxSurface3DChart final
    : public TXlsxChartGroupImpl<TXlsxSurface3DChart, TXlsxSurfaceChartShared, XlsxChartNames::Surface3DChart> {
public:
    TXlsxSurface3DChart() = default;
    TXlsxSurface3DChart(const TXlsxSurface3DChart&) = default;
};

class TXlsxRadarChartBase : public TXlsxChartWithSeries<TXlsxChartDefinitionWithAxis, TXlsxChartRadarSer> {
protected:
    TXlsxRadarChartBase() : TXlsxChartWithSeries(XlsxChartType::Radar) {}
    TXlsxRadarChartBase(const TXlsxRadarChartBase&) = default;
};
class TXlsxRadarChart final : public TXlsxChartGroupImpl<TXlsxRadarChart, TXlsxRadarChartBase, XlsxChartNames::RadarChart> {
public:
    TXlsxRadarChart() = default;
    TXlsxRadarChart(const TXlsxRadarChart&) = default;
    // 0 standard, 1 marker, 2 filled.
    int32_t RadarStyle = 0;
    bool VaryColors = false;
};

class TXlsxScatterChartBase : public TXlsxChartWithSeries<TXlsxChartDefinitionWithAxis, TXlsxChartScatterSer> {
protected:
    TXlsxScatterChartBase() : TXlsxChartWithSeries(XlsxChartType::Scatter) {}
    TXlsxScatterChartBase(const TXlsxScatterChartBase&) = default;
};
class TXlsxScatterChart final
    : public TXlsxChartGroupImpl<TXlsxScatterChart, TXlsxScatterChartBase, XlsxChartNames::ScatterChart> {
public:
    TXlsxScatterChart() = default;
    TXlsxScatterChart(const TXlsxScatterChart&) = default;
    // 0 none, 1 line, 2 lineMarker, 3 marker, 4 smooth, 5 smoothMarker.
    int32_t ScatterStyle = 3;
    bool VaryColors = false;
};

class TXlsxStockChartBase : public TXlsxChartWithSeries<TXlsxChartDefinitionWithAxis, TXlsxChartLineSer> {
protected:
    TXlsxStockChartBase() : TXlsxChartWithSeries(XlsxChartType::Stock) {}
    TXlsxStockChartBase(const TXlsxStockChartBase&) = default;
};
class TXlsxStockChart final : public TXlsxChartGroupImpl<TXlsxStockChart, TXlsxStockChartBase, XlsxChartNames::StockChart> {
public:
    TXlsxStockChart() = default;
    TXlsxStockChart(const TXlsxStockChart&) = default;
    TChartSpPr DropLines;
    bool HasDropLines = false;
    TChartSpPr HiLowLines;
    bool HasHiLowLines = false;
    TChartOwned<TXlsxChartUpDownBars> UpDownBars;
};

class TXlsxBubbleChartBase : public TXlsxChartWithSeries<TXlsxChartDefinitionWithAxis, TXlsxChartBubbleSer> {
protected:
    TXlsxBubbleChartBase() : TXlsxChartWithSeries(XlsxChartType::Bubble) {}
    TXlsxBubbleChartBase(const TXlsxBubbleChartBase&) = default;
};
class TXlsxBubbleChart final
    : public TXlsxChartGroupImpl<TXlsxBubbleChart, TXlsxBubbleChartBase, XlsxChartNames::BubbleChart> {
public:
    TXlsxBubbleChart() = default;
    TXlsxBubbleChart(const TXlsxBubbleChart&) = default;
    bool VaryColors = false;
    bool Bubble3D = false;
    double BubbleScale = 1.0;
    bool ShowNegBubbles = false;
    // 0 area, 1 w.
    int32_t SizeRepresents = 0;
};

// ---- Axes and data table ----

// value 0, category 1, date 2, series 3.
enum class TChartAxisType : int32_t { Value = 0, Category = 1, Date = 2, Series = 3 };

struct TXlsxChartScaling {
    double LogBase = 0;
    // 0 minMax, 1 maxMin.
    int32_t Orientation = 0;
    NullableRealNumber Max, Min;
    TChartExtLst ExtLst;
};

struct TXlsxChartDispUnitsLbl {
    TChartOwned<TXlsxChartLayout> Layout;
    TChartOwned<TXlsxChartTx> Tx;
    TChartSpPr SpPr;
    TChartTxPr TxPr;
};

struct TXlsxChartDispUnits {
    // 0 none or custom, 1 hundreds .. 9 trillions.
    int32_t BuiltInUnit = 0;
    double CustUnit = 0;
    TChartOwned<TXlsxChartDispUnitsLbl> DispUnitsLbl;
    TChartExtLst ExtLst;
};

class TXlsxChartAxis {
public:
    virtual ~TXlsxChartAxis() = default;
    virtual std::unique_ptr<TXlsxChartAxis> Clone() const = 0;
    // The text of a value axis' display-units label; null for every other axis.
    virtual const TXlsxChartTx* GetDispUnitsLblTx() const { return nullptr; }

    TChartAxisType AxisType;
    int64_t AxId = 0;
    TChartOwned<TXlsxChartScaling> Scaling;
    bool Delete = false;
    // 0 l, 1 t, 2 r, 3 b.
    int32_t AxPos = 0;
    TChartSpPr MajorGridlines, MinorGridlines;
    bool HasMajorGridlines = false, HasMinorGridlines = false;
    TChartOwned<TXlsxChartTitle> Title;
    TXlsxChartNumFmt NumFmt;
    // 0 none, 1 in, 2 out, 3 cross.
    int32_t MajorTickMark = 2;
    int32_t MinorTickMark = 0;
    // 0 none, 1 low, 2 high, 3 nextTo.
    int32_t TickLblPos = 3;
    TChartSpPr SpPr;
    TChartTxPr TxPr;
    int64_t CrossAx = 0;
    // 0 not stated, 1 at CrossesAt, 2 autoZero, 3 max, 4 min.
    int32_t Crosses = 0;
    double CrossesAt = 0;
    TChartExtLst ExtLst;

protected:
    explicit TXlsxChartAxis(TChartAxisType type) : AxisType(type) {}
    TXlsxChartAxis(const TXlsxChartAxis&) = default;
};

template <class TSelf> class TXlsxChartAxisImpl : public TXlsxChartAxis {
public:
    std::unique_ptr<TXlsxChartAxis> Clone() const override {
        return std::make_unique<TSelf>(static_cast<const TSelf&>(*this));
    }

protected:
    using TXlsxChartAxis::TXlsxChartAxis;
    TXlsxChartAxisImpl(const TXlsxChartAxisImpl&) = default;
};

class TXlsxChartValueAxis final : public TXlsxChartAxisImpl<TXlsxChartValueAxis> {
public:
    TXlsxChartValueAxis() : TXlsxChartAxisImpl(TChartAxisType::Value) {}
    TXlsxChartValueAxis(const TXlsxChartValueAxis&) = default;
    const TXlsxChartTx* GetDispUnitsLblTx() const override {
        return DispUnits && DispUnits->DispUnitsLbl ? DispUnits->DispUnitsLbl->Tx.get() : nullptr;
    }
    // 0 between, 1 midCat.
    uint8_t CrossBetween = 0;
    NullableRealNumber MajorUnit, MinorUnit;
    TChartOwned<TXlsxChartDispUnits> DispUnits;
};

class TXlsxChartCategoryAxis final : public TXlsxChartAxisImpl<TXlsxChartCategoryAxis> {
public:
    TXlsxChartCategoryAxis() : TXlsxChartAxisImpl(TChartAxisType::Category) {}
    TXlsxChartCategoryAxis(const TXlsxChartCategoryAxis&) = default;
    bool Auto = false;
    // 0 ctr, 1 l, 2 r.
    uint8_t LblAlgn = 0;
    double LblOffset = 0.0;
    int64_t TickLblSkip = 0, TickMarkSkip = 0;
    bool NoMultiLvlLbl = false;
};

// The time units of a date axis (NullableTDateUnits): days 0, months 1, years 2.
namespace DateUnits {
constexpr int32_t Days = 0, Months = 1, Years = 2;
}

class TXlsxChartDateAxis final : public TXlsxChartAxisImpl<TXlsxChartDateAxis> {
public:
    TXlsxChartDateAxis() : TXlsxChartAxisImpl(TChartAxisType::Date) {}
    TXlsxChartDateAxis(const TXlsxChartDateAxis&) = default;
    bool Auto = false;
    double LblOffset = 1.0;
    NullableTDateUnits BaseTimeUnit;
    double MajorUnit = 0;
    NullableTDateUnits MajorTimeUnit;
    double MinorUnit = 0;
    NullableTDateUnits MinorTimeUnit;
};

class TXlsxChartSeriesAxis final : public TXlsxChartAxisImpl<TXlsxChartSeriesAxis> {
public:
    TXlsxChartSeriesAxis() : TXlsxChartAxisImpl(TChartAxisType::Series) {}
    TXlsxChartSeriesAxis(const TXlsxChartSeriesAxis&) = default;
    int64_t TickLblSkip = 0, TickMarkSkip = 0;
};

struct TXlsxChartDTable {
    bool ShowHorzBorder = false, ShowVertBorder = false, ShowOutline = false, ShowKeys = false;
    TChartSpPr SpPr;
    TChartTxPr TxPr;
    TChartExtLst ExtLst;
};

// ---- Legend ----

struct TXlsxChartLegendEntry {
    int64_t Idx = 0;
    bool Delete = false;
    // The entry's txPr.
    TChartTxPr Data;
    TChartExtLst ExtLst;
};

struct TXlsxChartLegend {
    // 0 b, 1 tr, 2 t, 3 r, 4 l.
    int32_t LegendPos = 3;
    TChartOwnedList<TXlsxChartLegendEntry> LegendEntry;
    TChartOwned<TXlsxChartLayout> Layout;
    NullableBoolean Overlay;
    TChartSpPr SpPr;
    TChartTxPr TxPr;
    TChartExtLst ExtLst;
};

// ---- Plot area, chart, chart space ----

struct TXlsxChartPlotArea {
    TChartOwned<TXlsxChartLayout> Layout;
    TChartOwnedList<TXlsxChartDefinition> ChartGroups;
    TChartOwnedList<TXlsxChartAxis> Axes;
    TChartOwned<TXlsxChartDTable> DTable;
    TChartSpPr SpPr;
    TChartExtLst ExtLst;
};

struct TXlsxChartChartRecord {
    // Every formula of the chart with tokens: the chart's title, the labels of the pivot formats,
    // each axis' title and display-units label, and for each group its labels and each series'
    // name, categories, values, labels, error bars, trendline label and bubble sizes.
    void ForEachFormula(const std::function<void(TParsedTokenList&)>& visit) const;

    // Sheet editing. The chart's formulas hold no cell of their own: their references follow
    // inserted or deleted blocks (negative counts) and moved cells as a cell formula's absolute
    // references do; scope says which references name the edited sheet.
    void ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount, const TShiftScope& scope) const;
    void ArrangeMoveRange(const TXlsCellRange& block, int32_t destRow, int32_t destCol, const TShiftScope& scope) const;
    // The chart went with a block of cells copied rowOffset rows down and colOffset columns right.
    void ArrangeCopyRange(int32_t rowOffset, int32_t colOffset) const;
    // The chart is on a sheet copy: repoint turns references to the source sheet to the copy.
    void ArrangeCopySheet(const std::function<void(TParsedTokenList&)>& repoint) const;
    void ArrangeRenameTable(std::u16string_view oldName, std::u16string_view newName) const;
    // Whether a formula reaches outside the workbook: isLocal tells the EXTERNSHEET entries of
    // this workbook's own sheets.
    bool HasExternRefs(const std::function<bool(int32_t externSheet)>& isLocal) const;

    TChartOwned<TXlsxChartTitle> Title;
    NullableBoolean AutoTitleDeleted;
    TChartOwned<TXlsxChartPivotFmts> PivotFmts;
    TChartOwned<TXlsxChartView3D> View3D;
    TChartOwned<TXlsxChartSurface> Floor, SideWall, BackWall;
    TChartOwned<TXlsxChartPlotArea> PlotArea;
    TChartOwned<TXlsxChartLegend> Legend;
    bool PlotVisOnly = false;
    // gap 0, zero 1, span 2.
    uint8_t DispBlanksAs = 0;
    NullableBoolean ShowDLblsOverMax;
    TChartExtLst ExtLst;
};

// One user shape drawn over a chart, anchored in fractions of the chart area.
struct TChartShapeProps {
    double FromX = 0, FromY = 0, ToX = 0, ToY = 0;
    double ExtCx = 0, ExtCy = 0;
    // 1 absSizeAnchor, 0 relSizeAnchor.
    int32_t IsAbsolute = 0;
    // The group container of the chart section's drawing that holds the shapes; not owned.
    TEscherContainerRecord* Shapes = nullptr;
};

struct TChartShapePropsList {
    TChartOwnedList<TChartShapeProps> Items;
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    // The containers' index error outside 0..Count-1.
    TChartShapeProps& operator[](int32_t index) const;
    // Each entry copied; the copies' shapes are the given group container.
    std::unique_ptr<TChartShapePropsList> Clone(TEscherContainerRecord* shapes) const;
};

// The drawing-object settings of a chart that sits in a sheet drawing.
struct TSheetChartProps {
    bool FLocksWithSheet = false;
    bool FPrintsWithSheet = false;
    std::u16string Macro;
    bool FPublished = false;
    bool NoChangeAspect = false;
    std::u16string ExtensionXml;
    TDrawingHyperlink HlinkHover, HlinkClick;
    std::u16string Title;
    int32_t Hidden = 0;
    std::u16string Descr;
    // A blank name becomes "Chart " and the object id.
    std::u16string Name;
    int64_t Id = 0;
    TClientAnchor Anchor = TClientAnchor::CreateEmpty();
    IObjectProperties ShapeProperties;
};

// The root of a package chart. Its object-extension copy gives a bare extension that owns
// nothing; Clone copies the whole tree.
class TXlsxChartSpace final : public TXlsxObjectExtension {
public:
    static constexpr int32_t ChartExtensionKind = 1;
    TXlsxChartSpace();
    ~TXlsxChartSpace() override;
    TXlsxChartSpace(const TXlsxChartSpace&) = delete;
    TXlsxChartSpace& operator=(const TXlsxChartSpace&) = delete;

    bool Date1904 = false;
    std::u16string Lang;
    bool RoundedCorners = false;
    // 2 when the part has none; the reader sets it.
    int32_t Style = 0;
    TChartOwned<TColorMapOvr> ClrMapOvr;
    TChartOwned<TPivotSource> PivotSource;
    TChartOwned<TChartProtection> Protection;
    TChartOwned<TXlsxChartChartRecord> Chart;
    TChartSpPr SpPr;
    TChartTxPr TxPr;
    std::unique_ptr<TPageSetup> PrintSettings;
    std::unique_ptr<TChartShapePropsList> UserShapes;
    // The chart section the chart belongs to; not owned.
    TTbuChart* ChartSection = nullptr;
    TChartExtLst ExtLst;

    // A deep copy for a copied chart section; formulas are copied token by token. The user shapes
    // point into shapes (the copied drawing's group container). ChartSection is left for the
    // caller.
    std::unique_ptr<TXlsxChartSpace> CloneTree(TEscherContainerRecord* shapes) const;

    // The object-extension copy: kind and XML only, no chart tree, so nothing is shared.
    std::unique_ptr<TXlsxObjectExtension> Clone() const override;
    std::unique_ptr<TXlsxObjectExtension> CloneExtension() const override { return Clone(); }
};

} // namespace tabulo
