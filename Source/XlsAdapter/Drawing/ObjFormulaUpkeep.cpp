// The formulas of drawing objects while their sheet is edited.
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Charts/XlsxChartModel.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

namespace {

// The series links of an embedded chart. Only a chart already built is looked at: editing never
// creates one.
template <typename F> void ForEachChartFormula(const TTbuChart* chart, F f) {
    const TChartDef* def = chart ? chart->ChartDef.IfCreated() : nullptr;
    if (!def || !def->RecordList) return;
    TChartAIRecordCache& links = def->GetChartCache().AIs;
    for (int32_t i = 0; i < links.Count(); ++i)
        if (TChartAIRecord* ai = links[i]; ai && ai->Formula && !ai->Formula->IsEmpty()) f(*ai->Formula);
}

// Every formula of a package chart: series names, values, categories, bubble sizes and error
// bars, the labels of data points and trendlines, and the titles of the chart and its axes.
template <typename F> void ForEachChartSpaceFormula(TXlsxChartSpace& space, F f) {
    auto ref = [&](TXlsxChartRef* r) {
        if (r && r->F && r->F->Tokens && !r->F->Tokens->IsEmpty()) f(*r->F->Tokens);
    };
    auto tx = [&](TXlsxChartTx* t) {
        if (t) ref(t->StrRef.get());
    };
    auto title = [&](TXlsxChartTitle* t) {
        if (t) tx(t->Tx.get());
    };
    TXlsxChartChartRecord* chart = space.Chart.get();
    if (!chart) return;
    title(chart->Title.get());
    TXlsxChartPlotArea* plot = chart->PlotArea.get();
    if (!plot) return;
    for (auto& axis : plot->Axes) title(axis->Title.get());
    for (auto& group : plot->ChartGroups)
        for (int32_t i = 0; i < group->SeriesCount(); ++i) {
            TXlsxChartSerBase* s = group->GetSeries(i);
            if (!s) continue;
            if (s->Tx) ref(s->Tx->StrRef.get());
            auto* axis = dynamic_cast<TXlsxChartSerBaseWithAxis*>(s);
            if (!axis) continue;
            if (axis->Cat) ref(axis->Cat->Ref.get());
            if (axis->Val) ref(axis->Val->Ref.get());
            if (axis->DLbls)
                for (auto& label : axis->DLbls->DLbl) tx(label->Group.Tx.get());
            if (auto* bubble = dynamic_cast<TXlsxChartBubbleSer*>(s); bubble && bubble->BubbleSize)
                ref(bubble->BubbleSize->Ref.get());
            auto* bars = dynamic_cast<TXlsxChartSerBaseWithAxisAndErrBars*>(s);
            if (!bars) continue;
            for (auto& e : bars->ErrBars)
                for (TXlsxChartNumDataSource* d : {e->Plus.get(), e->Minus.get()})
                    if (d) ref(d->Ref.get());
            if (bars->Trendline && bars->Trendline->TrendlineLbl) tx(bars->Trendline->TrendlineLbl->Tx.get());
        }
}

// Series links hold no cell of their own, so they shift as absolute references do.
const TShiftBase ChartBase{};

} // namespace

void TObjFormula::EditTokens(const std::function<void(TParsedTokenList&)>& edit) {
    if (IsEmpty()) return;
    std::unique_ptr<TParsedTokenList> edited = Tokens->Clone(false, nullptr);
    edit(*edited);
    const std::vector<uint8_t> before = Encoded();
    std::swap(Tokens, edited);
    if (Encoded() == before)
        std::swap(Tokens, edited);
    else
        FStored.clear();
}

void TObjRecord::ForEachFormula(const std::function<void(TObjFormula&)>& f) {
    for (const auto& s : Subrecords) {
        auto* fmla = dynamic_cast<TFmlaObjSubrecord*>(s.get());
        if (!fmla) continue;
        if (fmla->Fmla) f(*fmla->Fmla);
        if (auto* pict = dynamic_cast<TPicFmlaObjSubrecord*>(fmla)) {
            if (pict->LinkedCell) f(*pict->LinkedCell);
            if (pict->ListFillRange) f(*pict->ListFillRange);
        }
    }
}

bool TMsObj::HasCrossSheetRefs() const {
    // The chart's own objects (text boxes linked to cells) count for the chart section.
    if (const TDrawing* drawing = Chart ? Chart->Drawing.IfCreated() : nullptr; drawing && drawing->HasCrossSheetRefs())
        return true;
    return ObjRecord && ObjRecord->HasCrossSheetRefs();
}

void TMsObj::InsertInFormulas(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                              const TShiftBase& base) {
    ForEachChartFormula(Chart.get(), [&](TParsedTokenList& t) {
        TReferenceShift::InsertInTokens(t, range, rowCount, colCount, ChartBase);
    });
    if (!ObjRecord) return;
    ObjRecord->ForEachFormula([&](TObjFormula& f) {
        f.EditTokens([&](TParsedTokenList& t) { TReferenceShift::InsertInTokens(t, range, rowCount, colCount, base); });
    });
}

void TMsObj::MoveInFormulas(const TXlsCellRange& block, int32_t destRow, int32_t destCol, const TShiftBase& base) {
    ForEachChartFormula(Chart.get(),
                        [&](TParsedTokenList& t) { TReferenceShift::MoveInTokens(t, block, destRow, destCol, ChartBase); });
    if (!ObjRecord) return;
    ObjRecord->ForEachFormula([&](TObjFormula& f) {
        f.EditTokens([&](TParsedTokenList& t) { TReferenceShift::MoveInTokens(t, block, destRow, destCol, base); });
    });
}

void TMsObj::DeleteNamesInFormulas(const TDeletedRanges& deleted) {
    ForEachChartFormula(Chart.get(), [&](TParsedTokenList& t) { TReferenceShift::DeleteNamesInTokens(t, deleted); });
    if (!ObjRecord) return;
    ObjRecord->ForEachFormula([&](TObjFormula& f) {
        f.EditTokens([&](TParsedTokenList& t) { TReferenceShift::DeleteNamesInTokens(t, deleted); });
    });
}

void TMsObj::CopyInFormulas(int32_t rowOffset, int32_t colOffset) {
    EditFormulas([&](TParsedTokenList& t) { TReferenceShift::OffsetForCopy(t, rowOffset, colOffset); });
}

void RenameTableInChart(TTbuChart* chart, std::u16string_view oldName, std::u16string_view newName) {
    auto rename = [&](TParsedTokenList& t) { t.RenameTable(oldName, newName); };
    ForEachChartFormula(chart, rename);
    if (TChartDef* def = chart ? chart->ChartDef.IfCreated() : nullptr; def && def->ChartSpace)
        ForEachChartSpaceFormula(*def->ChartSpace, rename);
}

void TMsObj::RenameTableInFormulas(std::u16string_view oldName, std::u16string_view newName) {
    // Renamed in place: a table's name is no part of the stored bytes that an edit compares.
    RenameTableInChart(Chart.get(), oldName, newName);
    if (!ObjRecord) return;
    ObjRecord->ForEachFormula([&](TObjFormula& f) { f.Tokens->RenameTable(oldName, newName); });
}

void TMsObj::EditFormulas(const std::function<void(TParsedTokenList&)>& edit) {
    ForEachChartFormula(Chart.get(), edit);
    if (!ObjRecord) return;
    ObjRecord->ForEachFormula([&](TObjFormula& f) { f.EditTokens(edit); });
}

} // namespace tabulo
