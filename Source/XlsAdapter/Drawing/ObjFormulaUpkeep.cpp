// The formulas of drawing objects while their sheet is edited.
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Charts/XlsxChartModel.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"
#include "Source/XlsAdapter/Model/DeletedRanges.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

namespace {

// Every formula of a chart section: the series links of a binary chart, or every formula of a
// package chart. Only a chart already built is looked at: editing never creates one.
void ForEachChartFormula(const TTbuChart* chart, const std::function<void(TParsedTokenList&)>& f) {
    // A null chart, like one whose definition was never built, has no formulas to visit, so
    // callers can pass the result of GetChart unchecked.
    const TChartDef* def = chart ? chart->ChartDef.IfCreated() : nullptr;
    if (!def) return;
    if (def->RecordList) {
        TChartAIRecordCache& links = def->GetChartCache().AIs;
        // Slots without a record or formula, and empty formulas, are passed over. The callback
        // gets the stored token list itself, so what it changes takes effect at once, with no
        // comparison against the old formula.
        for (int32_t i = 0; i < links.Count(); ++i)
            if (TChartAIRecord* ai = links[i]; ai && ai->Formula && !ai->Formula->IsEmpty()) f(*ai->Formula);
    }
    if (def->ChartSpace && def->ChartSpace->Chart) def->ChartSpace->Chart->ForEachFormula(f);
}

// Objects hold no cell of their own to measure relative parts from.
constexpr TShiftBase NoCell{};

// A sheet-qualified name (ptgNameX) names one of this workbook's names when its EXTERNSHEET entry
// is this workbook's own; another book's names are not renumbered.
std::function<bool(int32_t)> LocalNameX(const TDeletedRanges& deleted) {
    // The returned test keeps a plain pointer to the references and must not outlive them. Without
    // references it is an empty function, not one that answers false.
    const TReferences* refs = deleted.References;
    if (!refs) return {};
    return [refs](int32_t x) {
        // The range test comes first because the index is taken from a formula and may lie outside
        // the EXTERNSHEET entries.
        return x >= 0 && x < refs->ExternRefCount() && refs->IsLocalSupBook(refs->ExternRef(x).SupBook);
    };
}

// The holders of formulas among the sheet's objects: each object's OBJ client data (with its
// embedded chart), each text box's link to a cell, and a chart sheet's own chart.
template <class FObj, class FText, class FChart>
void ForEachFormulaHolder(TSheet& sheet, FObj onObject, FText onText, FChart onChart) {
    // A chart sheet is itself a chart, so its own formulas are handled first. The objects drawn on
    // it still follow below, as on any other sheet.
    if (auto* chartSheet = dynamic_cast<TTbuChart*>(&sheet)) onChart(*chartSheet);
    // Asking only for a drawing that exists keeps an edit from creating an empty one on a sheet
    // without objects.
    TDrawing* drawing = sheet.Drawing.IfCreated();
    if (!drawing || !drawing->Context.Objects) return;
    TEscherObjCache& objects = *drawing->Context.Objects;
    for (int32_t i = 0; i < objects.Count(); ++i) {
        TEscherClientDataRecord* data = objects.Items(i);
        // A null client makes both casts below fail, so a cache slot without client data is
        // skipped just like client data of another kind.
        auto* client = data ? data->ClientData.get() : nullptr;
        if (auto* obj = dynamic_cast<TMsObj*>(client)) onObject(*obj);
        else if (auto* txo = dynamic_cast<TTXO*>(client); txo && txo->HasFormula()) onText(*txo->Formula);
    }
}

} // namespace

// Objects get the whole operation, because TMsObj reaches both its embedded chart and its OBJ
// formulas. Text box links and a chart sheet's own chart have no such method, so the same shift is
// applied to their tokens directly. Both routes must pass the same arguments, or formulas on one
// sheet would shift differently.
void InsertInSheetObjectFormulas(TSheet& sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                                 const TShiftScope& scope) {
    auto insert = [&](TParsedTokenList& t) { TReferenceShift::InsertInTokens(t, range, rowCount, colCount, NoCell, scope); };
    ForEachFormulaHolder(
        sheet, [&](TMsObj& obj) { obj.InsertInFormulas(range, rowCount, colCount, scope); },
        [&](TObjFormula& f) { f.EditTokens(insert); }, [&](TTbuChart& chart) { ForEachChartFormula(&chart, insert); });
}

// Takes the same two routes as the insertion above: objects move their own formulas, while text
// links and a chart sheet's chart get the token edit.
void MoveInSheetObjectFormulas(TSheet& sheet, const TXlsCellRange& block, int32_t destRow, int32_t destCol,
                               const TShiftScope& scope) {
    auto move = [&](TParsedTokenList& t) { TReferenceShift::MoveInTokens(t, block, destRow, destCol, NoCell, scope); };
    ForEachFormulaHolder(
        sheet, [&](TMsObj& obj) { obj.MoveInFormulas(block, destRow, destCol, scope); },
        [&](TObjFormula& f) { f.EditTokens(move); }, [&](TTbuChart& chart) { ForEachChartFormula(&chart, move); });
}

// Handles the client data of one copied object, not a whole sheet. Client data that is neither an
// OBJ record nor a text box with a formula is left alone.
void CopyInObjectFormulas(TEscherClientDataRecord& data, int32_t rowOffset, int32_t colOffset) {
    TBaseClientData* client = data.ClientData.get();
    if (auto* obj = dynamic_cast<TMsObj*>(client)) obj->CopyInFormulas(rowOffset, colOffset);
    else if (auto* txo = dynamic_cast<TTXO*>(client); txo && txo->HasFormula())
        txo->Formula->EditTokens([&](TParsedTokenList& t) { TReferenceShift::OffsetForCopy(t, rowOffset, colOffset); });
}

void ForEachSheetObjectFormula(TSheet& sheet, const std::function<void(TParsedTokenList&)>& visit) {
    ForEachFormulaHolder(
        sheet, [&](TMsObj& obj) { obj.EditFormulas(visit); }, [&](TObjFormula& f) { f.EditTokens(visit); },
        [&](TTbuChart& chart) { ForEachChartFormula(&chart, visit); });
}

void DeleteNamesInSheetObjectFormulas(TSheet& sheet, const TDeletedRanges& deleted) {
    // Leaving early spares cloning and encoding every object formula twice when no name was
    // deleted.
    if (!deleted.HasDeletions()) return;
    auto renumber = [&](TParsedTokenList& t) { TReferenceShift::DeleteNamesInTokens(t, deleted, LocalNameX(deleted)); };
    ForEachFormulaHolder(
        sheet, [&](TMsObj& obj) { obj.DeleteNamesInFormulas(deleted); }, [&](TObjFormula& f) { f.EditTokens(renumber); },
        [&](TTbuChart& chart) { ForEachChartFormula(&chart, renumber); });
}

// Runs the edit on a clone, so an exception thrown by it leaves the formula as it was. The clone
// is kept only when it encodes to other bytes. Otherwise the old tokens are swapped back and the
// stored bytes remain, so an untouched formula is saved exactly as it was read.
void TObjFormula::EditTokens(const std::function<void(TParsedTokenList&)>& edit) {
    if (IsEmpty()) return;
    std::unique_ptr<TParsedTokenList> edited = Tokens->Clone(false, nullptr);
    edit(*edited);
    // Both sides of the comparison come from the encoder. Comparing with FStored instead could
    // report a change merely because the file had encoded the same tokens differently.
    const std::vector<uint8_t> before = Encoded();
    std::swap(Tokens, edited);
    if (Encoded() == before)
        std::swap(Tokens, edited);
    else
        FStored.clear();
}

// A picture formula subrecord is also a formula subrecord, so its main formula is visited first
// and then its two links, which exist only for controls. Empty formulas are visited too, and the
// callback has to cope with them.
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

// Looks into the chart's drawing and the OBJ record; the chart's series links are not examined
// here.
bool TMsObj::HasCrossSheetRefs() const {
    // The chart's own objects (text boxes linked to cells) count for the chart section.
    if (const TDrawing* drawing = GetChart() ? GetChart()->Drawing.IfCreated() : nullptr; drawing && drawing->HasCrossSheetRefs())
        return true;
    return ObjRecord && ObjRecord->HasCrossSheetRefs();
}

// Going through EditFormulas gives the chart its turn before the OBJ record and keeps stored bytes
// that the shift does not alter.
void TMsObj::InsertInFormulas(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                              const TShiftScope& scope) {
    EditFormulas([&](TParsedTokenList& t) { TReferenceShift::InsertInTokens(t, range, rowCount, colCount, NoCell, scope); });
}

void TMsObj::MoveInFormulas(const TXlsCellRange& block, int32_t destRow, int32_t destCol, const TShiftScope& scope) {
    EditFormulas([&](TParsedTokenList& t) { TReferenceShift::MoveInTokens(t, block, destRow, destCol, NoCell, scope); });
}

void TMsObj::DeleteNamesInFormulas(const TDeletedRanges& deleted) {
    EditFormulas([&](TParsedTokenList& t) { TReferenceShift::DeleteNamesInTokens(t, deleted, LocalNameX(deleted)); });
}

void TMsObj::CopyInFormulas(int32_t rowOffset, int32_t colOffset) {
    EditFormulas([&](TParsedTokenList& t) { TReferenceShift::OffsetForCopy(t, rowOffset, colOffset); });
}

// Works on the chart's token lists directly and does nothing for a null or unbuilt chart.
void RenameTableInChart(TTbuChart* chart, std::u16string_view oldName, std::u16string_view newName) {
    ForEachChartFormula(chart, [&](TParsedTokenList& t) { t.RenameTable(oldName, newName); });
}

void TMsObj::RenameTableInFormulas(std::u16string_view oldName, std::u16string_view newName) {
    // Renamed in place: a table's name is no part of the stored bytes that an edit compares.
    RenameTableInChart(GetChart(), oldName, newName);
    if (!ObjRecord) return;
    // EditTokens must not be used here: it would find equal bytes before and after, and swap the
    // old tokens back together with the old table name.
    ObjRecord->ForEachFormula([&](TObjFormula& f) { f.Tokens->RenameTable(oldName, newName); });
}

// The two halves differ: chart formulas are changed in place, whereas each OBJ formula is edited
// through a clone and loses its stored bytes only on a real change.
void TMsObj::EditFormulas(const std::function<void(TParsedTokenList&)>& edit) {
    ForEachChartFormula(GetChart(), edit);
    if (!ObjRecord) return;
    ObjRecord->ForEachFormula([&](TObjFormula& f) { f.EditTokens(edit); });
}

} // namespace tabulo
