// The package chart tree: the parts that are more than their fields.
#include "Source/XlsAdapter/Charts/XlsxChartModel.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/Model/PageSetup.h"

namespace tabulo {

TXlsxChartFormulaRecord::TXlsxChartFormulaRecord() : Tokens(std::make_unique<TParsedTokenList>()) {}

TXlsxChartFormulaRecord::TXlsxChartFormulaRecord(std::unique_ptr<TParsedTokenList> tokens)
    : Tokens(tokens ? std::move(tokens) : std::make_unique<TParsedTokenList>()) {}

TXlsxChartFormulaRecord::TXlsxChartFormulaRecord(const TXlsxChartFormulaRecord& other)
    : Tokens(other.Tokens->Clone(false, nullptr)) {}

TXlsxChartFormulaRecord::~TXlsxChartFormulaRecord() = default;

std::unique_ptr<TXlsxChartFormulaRecord> TXlsxChartFormulaRecord::Clone(bool useCache, TFunctionCache* cache) const {
    return std::make_unique<TXlsxChartFormulaRecord>(Tokens->Clone(useCache, cache));
}

TXlsxChartNumVal::TXlsxChartNumVal(int64_t idx, const TCellValue& value, std::u16string formatCode)
    : Idx(idx), FNumber(value.Number), FKind(value.Kind) {
    if (value.Kind != TCellType::Number && value.Kind != TCellType::Error && value.Kind != TCellType::Empty) {
        FKind = TCellType::StringValue;
        FAside.Ensure().Text = value.RichText.Value;
    }
    if (!formatCode.empty()) FAside.Ensure().FormatCode = std::move(formatCode);
}

TCellValue TXlsxChartNumVal::V() const {
    if (FKind == TCellType::StringValue) return TCellValue(FAside ? FAside->Text : std::u16string());
    if (FKind == TCellType::Error) return TCellValue(static_cast<TTbuFormulaErrorValue>(static_cast<int32_t>(FNumber)));
    if (FKind == TCellType::Empty) return TCellValue();
    return TCellValue(FNumber);
}

const std::u16string& TXlsxChartNumVal::FormatCode() const {
    static const std::u16string none;
    return FAside ? FAside->FormatCode : none;
}

void TXlsxChartNumData::SetPoints(std::vector<TXlsxChartNumVal> points) {
    // The indexes are 64-bit integers: compared as integers, and stably, so that two points of one
    // index keep the order the part gives them.
    std::stable_sort(points.begin(), points.end(),
                     [](const TXlsxChartNumVal& a, const TXlsxChartNumVal& b) { return a.Idx < b.Idx; });
    Pt = std::move(points);
    Pt.shrink_to_fit();
}

TChartShapeProps& TChartShapePropsList::operator[](int32_t index) const {
    if (index < 0 || index >= Count()) RaiseIndexOutOfBounds();
    return *Items[static_cast<size_t>(index)];
}

std::unique_ptr<TChartShapePropsList> TChartShapePropsList::Clone(TEscherContainerRecord* shapes) const {
    auto copy = std::make_unique<TChartShapePropsList>(*this);
    // An anchor that brought no shape keeps none in the copy.
    for (auto& item : copy->Items)
        if (item && item->Shapes) item->Shapes = shapes;
    return copy;
}

TXlsxChartSpace::TXlsxChartSpace() : TXlsxObjectExtension(std::u16string(), ChartExtensionKind) {}

TXlsxChartSpace::~TXlsxChartSpace() = default;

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

std::unique_ptr<TXlsxObjectExtension> TXlsxChartSpace::Clone() const {
    return std::make_unique<TXlsxObjectExtension>(Xml, Kind);
}

} // namespace tabulo
