// The chart section: a chart sheet or an embedded chart, with its chart definition and series data.
#include <algorithm>

#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

TTbuChart::TTbuChart(TWorkbookGlobals* globals, const TGuid& sheetId, bool shell, bool contentOnly, uint8_t embedded)
    : TSheet(globals, false, sheetId, shell, contentOnly),
      SeriesData(std::make_unique<TSeriesData>()),
      Embedded(embedded) {}

TTbuChart::~TTbuChart() = default;

std::unique_ptr<TTbuChart> TTbuChart::CreateWithDef(TWorkbookGlobals* globals, const TGuid& sheetId,
                                                    std::unique_ptr<TChartDef> def, uint8_t embedded) {
    auto chart = std::make_unique<TTbuChart>(globals, sheetId, false, false, embedded);
    chart->ChartDef = std::move(def);
    chart->FinishSectionLoad();
    return chart;
}

std::unique_ptr<TSheet> TTbuChart::CreateSimilar(TWorkbookGlobals* globals, bool contentOnly, const TGuid& sheetId,
                                                 bool shell) const {
    return std::make_unique<TTbuChart>(globals, sheetId, shell, contentOnly, Embedded);
}

void TTbuChart::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) {
    TSheet::LoadFromStream(loader, std::move(bof));
    if (TEOFRecord* eof = GetEOF(); eof && eof->Continue) RecordAfterEof = std::move(eof->Continue);
    // DIMENSIONS: rwMic u32, rwMac u32, colMic u16, colMac u16; the last row and column are
    // stored one past the range.
    if (Dimensions && Dimensions->Data.size() >= 12) {
        const TxBaseRecord& d = *Dimensions;
        const auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -1, INT32_MAX)); };
        SeriesData->Range = TSeriesRange{true, clamp(d.GetCardinal(0)), clamp(d.GetWord(8)),
                                         clamp(d.GetCardinal(4) - 1), clamp(int64_t{d.GetWord(10)} - 1)};
    }
}

void TTbuChart::FinishSectionLoad() {
    TSheet::FinishSectionLoad();
    if (PrintSize < 0) PrintSize = 3;
    SeriesData->Finish();
}

} // namespace tabulo
