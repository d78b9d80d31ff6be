// The package chart tree: the parts that are more than their fields.
#include "Source/XlsAdapter/Charts/XlsxChartModel.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"
#include "Source/XlsAdapter/Model/PageSetup.h"

namespace tabulo {

namespace {

// The black-and-white mode the DrawingML reader writes into every shape's options, also when it
// is the default (0, colour).
constexpr TShapeOption BlackWhiteModeOption = 0x304;

// Shape settings that say nothing beyond their defaults: no outline, type or flip, and no option
// but the default black-and-white mode.
bool IsDefaultShape(const TShapeProperties& shape) {
    // Geometry, a non-zero type or a flip is enough on its own to make the shape worth keeping,
    // whatever its options say.
    if (shape.Geometry || !shape.GeometryXml.empty() || shape.ShapeType != 0 || shape.FlipH || shape.FlipV) return false;
    const TShapeOptionList* options = shape.ShapeOptions.get();
    if (!options || options->Count() == 0) return true;
    // The fallback of -1 makes a single option of another id fail the test: a list holding just
    // mode 0 is default, one holding mode 1 or a different option is not.
    return options->Count() == 1 && options->GetInt64(BlackWhiteModeOption, -1) == 0;
}

} // namespace

// Takes what it keeps out of read by moving, so afterwards read no longer holds its fills, line
// and effects. A default ShapeProperties is not taken and stays with read.
TChartShapeFormat::TChartShapeFormat(TObjectProperties& read)
    : ShapeFill(std::move(read.ShapeFill)), SecondFill(std::move(read.SecondFill)),
      ShapeLine(std::move(read.ShapeLine)), EffectStyle(std::move(read.EffectStyle)) {
    if (read.ShapeProperties && !IsDefaultShape(*read.ShapeProperties)) ShapeProperties = std::move(read.ShapeProperties);
    // A child offset or extent counts by being present, even when its value is zero, while the
    // shape's own offset and extent count only when non-zero.
    const bool placed = !(read.Offset == TDrawingPoint{}) || read.Extent.Width != 0 || read.Extent.Height != 0 ||
                        read.ChildOffset.HasValue() || read.ChildExtent.HasValue();
    // Transform stays null when no placement was read, which is how a format without a position
    // differs from one with it.
    if (placed)
        Transform = std::make_unique<TChartShapeTransform>(
            TChartShapeTransform{read.Offset, read.Extent, read.ChildOffset, read.ChildExtent});
}

// Each part is held by pointer and may be null, so each is cloned by hand. A member added to the
// class must be added here too, or copies silently lose it.
TChartShapeFormat::TChartShapeFormat(const TChartShapeFormat& other)
    : ShapeFill(other.ShapeFill ? other.ShapeFill->Clone() : nullptr),
      SecondFill(other.SecondFill ? other.SecondFill->Clone() : nullptr),
      ShapeLine(other.ShapeLine ? other.ShapeLine->Clone() : nullptr),
      EffectStyle(other.EffectStyle ? other.EffectStyle->Clone() : nullptr),
      ShapeProperties(other.ShapeProperties ? other.ShapeProperties->Clone() : nullptr),
      Transform(other.Transform ? std::make_unique<TChartShapeTransform>(*other.Transform) : nullptr) {}

TXlsxChartFormulaRecord::TXlsxChartFormulaRecord() : Tokens(std::make_unique<TParsedTokenList>()) {}

// A null argument becomes an empty list, which keeps Tokens non-null; the copy constructor and
// Clone dereference it without a check.
TXlsxChartFormulaRecord::TXlsxChartFormulaRecord(std::unique_ptr<TParsedTokenList> tokens)
    : Tokens(tokens ? std::move(tokens) : std::make_unique<TParsedTokenList>()) {}

// Copies each token without a function cache, so a chart tree copied through its fields shares no
// tokens list with its source.
TXlsxChartFormulaRecord::TXlsxChartFormulaRecord(const TXlsxChartFormulaRecord& other)
    : Tokens(other.Tokens->Clone(false, nullptr)) {}

// Defined here, where TParsedTokenList is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
TXlsxChartFormulaRecord::~TXlsxChartFormulaRecord() = default;

std::unique_ptr<TXlsxChartFormulaRecord> TXlsxChartFormulaRecord::Clone(bool useCache, TFunctionCache* cache) const {
    return std::make_unique<TXlsxChartFormulaRecord>(Tokens->Clone(useCache, cache));
}

// Number, Error and Empty fit in FNumber and FKind alone. Every other kind is stored as
// StringValue with its text in FAside, so V() never returns the original kind for those.
TXlsxChartNumVal::TXlsxChartNumVal(int64_t idx, const TCellValue& value, std::u16string formatCode)
    : Idx(idx), FNumber(value.Number), FKind(value.Kind) {
    if (value.Kind != TCellType::Number && value.Kind != TCellType::Error && value.Kind != TCellType::Empty) {
        FKind = TCellType::StringValue;
        FAside.Ensure().Text = value.RichText.Value;
    }
    // FAside is created only for text or a non-empty format code, so a plain number costs no extra
    // allocation.
    if (!formatCode.empty()) FAside.Ensure().FormatCode = std::move(formatCode);
}

TCellValue TXlsxChartNumVal::V() const {
    if (FKind == TCellType::StringValue) return TCellValue(FAside ? FAside->Text : std::u16string());
    // An error's code travels in the double FNumber, so it goes back through int32_t before
    // becoming the enum: 7.0 becomes 7.
    if (FKind == TCellType::Error) return TCellValue(static_cast<TTbuFormulaErrorValue>(static_cast<int32_t>(FNumber)));
    if (FKind == TCellType::Empty) return TCellValue();
    return TCellValue(FNumber);
}

const std::u16string& TXlsxChartNumVal::FormatCode() const {
    // The result is a reference, so a point without FAside needs an empty string that outlives the
    // call.
    static const std::u16string none;
    return FAside ? FAside->FormatCode : none;
}

void TXlsxChartNumData::SetPoints(std::vector<TXlsxChartNumVal> points) {
    // The indexes are 64-bit integers: compared as integers, and stably, so that two points of one
    // index keep the order the part gives them.
    std::stable_sort(points.begin(), points.end(),
                     [](const TXlsxChartNumVal& a, const TXlsxChartNumVal& b) { return a.Idx < b.Idx; });
    Pt = std::move(points);
    // Drops spare capacity left from growing the vector while reading, since these caches can be
    // long. Points with indexes 2, 0, 2 end up as 0, 2, 2, the first 2 still ahead of the second.
    Pt.shrink_to_fit();
}

namespace {

using TTokensVisit = std::function<void(TParsedTokenList&)>;

// All the visiting helpers end here. Literals have no F and unparsable formulas have an empty
// list; both are skipped, so a visitor never receives an empty list.
void VisitRef(const TXlsxChartRef* r, const TTokensVisit& visit) {
    if (r && r->F && r->F->Tokens && !r->F->Tokens->IsEmpty()) visit(*r->F->Tokens);
}
void VisitTx(const TXlsxChartTx* t, const TTokensVisit& visit) {
    if (t) VisitRef(t->StrRef.get(), visit);
}
void VisitTitle(const TXlsxChartTitle* t, const TTokensVisit& visit) {
    if (t) VisitTx(t->Tx.get(), visit);
}
// Only the individual labels can hold a text reference; the shared label settings have no Tx.
void VisitLabels(const TXlsxChartDLbls* labels, const TTokensVisit& visit) {
    if (!labels) return;
    for (const auto& label : labels->DLbl)
        if (label) VisitTx(label->Group.Tx.get(), visit);
}
void VisitSource(const TXlsxChartNumDataSource* d, const TTokensVisit& visit) {
    if (d) VisitRef(d->Ref.get(), visit);
}

// Walks down the series class hierarchy by dynamic_cast, visiting what each level adds. Pie, radar
// and surface series stop before the error bars, and only bubble series reach the sizes.
void VisitSeries(const TXlsxChartSerBase& s, const TTokensVisit& visit) {
    if (s.Tx) VisitRef(s.Tx->StrRef.get(), visit);
    const auto* axis = dynamic_cast<const TXlsxChartSerBaseWithAxis*>(&s);
    if (!axis) return;
    if (axis->Cat) VisitRef(axis->Cat->Ref.get(), visit);
    VisitSource(axis->Val.get(), visit);
    VisitLabels(axis->DLbls.get(), visit);
    if (const auto* bars = dynamic_cast<const TXlsxChartSerBaseWithAxisAndErrBars*>(&s)) {
        for (const auto& e : bars->ErrBars)
            if (e) {
                VisitSource(e->Plus.get(), visit);
                VisitSource(e->Minus.get(), visit);
            }
        if (bars->Trendline && bars->Trendline->TrendlineLbl) VisitTx(bars->Trendline->TrendlineLbl->Tx.get(), visit);
    }
    if (const auto* bubble = dynamic_cast<const TXlsxChartBubbleSer*>(&s)) VisitSource(bubble->BubbleSize.get(), visit);
}

// Chart formulas have no cell of their own to measure relative parts from.
constexpr TShiftBase NoCell{};

} // namespace

// Reaches the formulas through owning pointers, so visit may change the tokens even though this
// method is const. The editing methods below rely on that. A new field that holds a formula must
// be visited here, or edits will leave its references behind.
void TXlsxChartChartRecord::ForEachFormula(const TTokensVisit& visit) const {
    VisitTitle(Title.get(), visit);
    if (PivotFmts)
        for (const auto& f : PivotFmts->PivotFmt)
            if (f && f->DLbl) VisitTx(f->DLbl->Group.Tx.get(), visit);
    // Axes and groups live in the plot area, so without one only the title and pivot formats are
    // visited.
    if (!PlotArea) return;
    for (const auto& axis : PlotArea->Axes) {
        if (!axis) continue;
        VisitTitle(axis->Title.get(), visit);
        if (const auto* values = dynamic_cast<const TXlsxChartValueAxis*>(axis.get());
            values && values->DispUnits && values->DispUnits->DispUnitsLbl)
            VisitTx(values->DispUnits->DispUnitsLbl->Tx.get(), visit);
    }
    for (const auto& group : PlotArea->ChartGroups) {
        if (!group) continue;
        for (int32_t i = 0; i < group->SeriesCount(); ++i)
            if (const TXlsxChartSerBase* s = group->GetSeries(i)) VisitSeries(*s, visit);
        VisitLabels(group->DLbls.get(), visit);
    }
}

// NoCell stands in for the formula's own cell, and scope decides which references are shifted.
void TXlsxChartChartRecord::ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                                               const TShiftScope& scope) const {
    ForEachFormula([&](TParsedTokenList& t) { TReferenceShift::InsertInTokens(t, range, rowCount, colCount, NoCell, scope); });
}

void TXlsxChartChartRecord::ArrangeMoveRange(const TXlsCellRange& block, int32_t destRow, int32_t destCol,
                                             const TShiftScope& scope) const {
    ForEachFormula([&](TParsedTokenList& t) { TReferenceShift::MoveInTokens(t, block, destRow, destCol, NoCell, scope); });
}

// Unlike inserting and moving, this takes no scope: the offsets are passed on for every formula in
// the chart.
void TXlsxChartChartRecord::ArrangeCopyRange(int32_t rowOffset, int32_t colOffset) const {
    ForEachFormula([&](TParsedTokenList& t) { TReferenceShift::OffsetForCopy(t, rowOffset, colOffset); });
}

void TXlsxChartChartRecord::ArrangeCopySheet(const TTokensVisit& repoint) const { ForEachFormula(repoint); }

void TXlsxChartChartRecord::ArrangeRenameTable(std::u16string_view oldName, std::u16string_view newName) const {
    ForEachFormula([&](TParsedTokenList& t) { t.RenameTable(oldName, newName); });
}

// Tokens without a sheet index yield a negative number and are ignored, as are null tokens. The
// walk can't stop early, so isLocal may still be called after an external reference is found.
bool TXlsxChartChartRecord::HasExternRefs(const std::function<bool(int32_t)>& isLocal) const {
    bool external = false;
    ForEachFormula([&](TParsedTokenList& t) {
        for (const auto& p : t.Tokens())
            if (const int32_t x = p ? p->GetExternSheet() : -1; x >= 0 && !isLocal(x)) external = true;
    });
    return external;
}

// The sign is tested before the cast, since -1 as size_t would be a huge index.
TChartShapeProps& TChartShapePropsList::operator[](int32_t index) const {
    if (index < 0 || index >= Count()) RaiseIndexOutOfBounds();
    return *Items[static_cast<size_t>(index)];
}

// The copy constructor duplicates the entries with their Shapes pointers still aimed at the source
// drawing; the loop then redirects them to shapes.
std::unique_ptr<TChartShapePropsList> TChartShapePropsList::Clone(TEscherContainerRecord* shapes) const {
    auto copy = std::make_unique<TChartShapePropsList>(*this);
    // An anchor that brought no shape keeps none in the copy.
    for (auto& item : copy->Items)
        if (item && item->Shapes) item->Shapes = shapes;
    return copy;
}

TXlsxChartSpace::TXlsxChartSpace() : TXlsxObjectExtension(std::u16string(), ChartExtensionKind) {}

// Defined here because TPageSetup is only declared in the header and must be complete to be
// deleted.
TXlsxChartSpace::~TXlsxChartSpace() = default;

// Copies field by field because the copy constructor is deleted, so a new field must be added here
// as well. The assignments copy deeply through the owning fields; UserShapes is cloned separately
// because its entries need the new container.
std::unique_ptr<TXlsxChartSpace> TXlsxChartSpace::CloneTree(TEscherContainerRecord* shapes) const {
    auto copy = std::make_unique<TXlsxChartSpace>();
    copy->Xml = Xml;
    copy->Kind = Kind;
    copy->Date1904 = Date1904;
    copy->Lang = Lang;
    copy->RoundedCorners = RoundedCorners;
    copy->Style = Style;
    copy->ClrMapOvr = ClrMapOvr;
    copy->PivotSource = PivotSource;
    copy->Protection = Protection;
    copy->Chart = Chart;
    copy->SpPr = SpPr;
    copy->TxPr = TxPr;
    if (PrintSettings) copy->PrintSettings = PrintSettings->Clone(nullptr);
    if (UserShapes) copy->UserShapes = UserShapes->Clone(shapes);
    copy->ExtLst = ExtLst;
    return copy;
}

// Returns the base type, so the result can't be cast back to TXlsxChartSpace; use CloneTree where
// the chart itself is needed.
std::unique_ptr<TXlsxObjectExtension> TXlsxChartSpace::Clone() const {
    return std::make_unique<TXlsxObjectExtension>(Xml, Kind);
}

} // namespace tabulo
