/*
 * Cuts the CONTINUE chain of an OBJ or TXO record where the object ends, turns the record into
 * client data, and later reports the formulas that could not be decoded. The cut has to know how a
 * TXO spreads its text and runs over records. Reporting is a separate pass over the drawing's
 * object cache, because place and id come from the finished shape tree.
 */
#include "Source/XlsAdapter/Drawing/EscherClientData.h"

#include <algorithm>

#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"

namespace tabulo {

// keepLast marks the last record that stays with the object; what hangs behind it is handed to the
// caller. For an OBJ that is the record itself, so its whole chain goes.
TRecordPtr<TContinueRecord> SplitObjectChain(TxBaseRecord& record) {
    if (!record.Continue) return nullptr;
    TxBaseRecord* keepLast = &record;
    // The counts sit in bytes 10 to 13, so a shorter TXO is treated as having no text and keeps no
    // CONTINUE record.
    if (record.Id == 0x01B6 && record.Data.size() >= 14) {
        int64_t chars = record.Data[10] | (record.Data[11] << 8);
        int64_t runs = chars > 0 ? (record.Data[12] | (record.Data[13] << 8)) : 0;
        TContinueRecord* c = record.Continue.get();
        // The text: every record starts with its option byte.
        while (chars > 0 && c) {
            if (c->Data.empty()) break;
            // Bit 0 of the option byte means two bytes per character: 21 data bytes hold 10
            // characters with it and 20 without.
            const int64_t width = (c->Data[0] & 1) ? 2 : 1;
            chars -= std::min<int64_t>(chars, static_cast<int64_t>(c->Data.size() - 1) / width);
            keepLast = c;
            c = c->Continue.get();
        }
        // Runs are counted in bytes and have no option byte, so the full size of each record is
        // subtracted.
        while (runs > 0 && c) {
            runs -= std::min<int64_t>(runs, static_cast<int64_t>(c->Data.size()));
            keepLast = c;
            c = c->Continue.get();
        }
    }
    return std::move(keepLast->Continue);
}

std::unique_ptr<TBaseClientData> CreateBiffClientData(TRecordPtr<TxBaseRecord> record, const TFontRecordList* fonts,
                                                      TFunctionCache& cache, const TFormulaNameSource* names) {
    if (record->Id == 0x01B6) {
        auto txo = std::make_unique<TTXO>();
        txo->LoadFromRecord(*record, fonts, cache, names, true);
        return txo;
    }
    auto obj = std::make_unique<TMsObj>();
    obj->LoadFromRecord(TObjRecord::CreateFromBiff(record->Data, record->Continue, cache, names, true));
    return obj;
}

namespace {

// The top-left cell of the shape that holds a client record: left at -1 without an anchor.
void PlaceAtAnchor(const TEscherClientDataRecord& record, TUndecodableFormulaPlace& place) {
    // The anchor is a sibling of the client record, so the search goes through the parent's
    // children and stops at the first match.
    const TEscherContainerRecord* shape = record.Parent;
    for (int32_t k = 0; shape && k < shape->Children.Count(); ++k)
        if (const auto* anchor = dynamic_cast<const TEscherImageAnchorRecord*>(shape->Children.Get(k))) {
            place.Row = anchor->Row1;
            place.Column = anchor->Col1;
            return;
        }
}

} // namespace

void ReportUnreadObjectFormulas(TDrawing& drawing, const TRecoveryOptions& recovery, int32_t sheet) {
    const TEscherObjCache* objects = drawing.Context.Objects.get();
    for (int32_t i = 0; objects && i < objects->Count(); ++i) {
        TEscherClientDataRecord* record = objects->Items(i);
        if (!record) continue;
        auto* obj = dynamic_cast<TMsObj*>(record->ClientData.get());
        const int32_t objectId = obj && obj->ObjRecord ? obj->ObjRecord->ObjId() : -1;
        const auto report = [&](TObjFormula& formula) {
            if (!formula.Unread) return;
            TUndecodableFormulaPlace place;
            place.Sheet = sheet;
            PlaceAtAnchor(*record, place);
            place.Holder = u"The drawing object";
            if (objectId >= 0) place.Holder += u" " + Int32ToString(objectId);
            // Anchor cells are 0-based and TCellAddress is given 1-based ones, hence the two
            // additions.
            if (place.Row >= 0 && place.Column >= 0)
                place.Holder += u" at " + TCellAddress::Create(place.Row + 1, place.Column + 1).CellRef();
            place.Kept = u"The drawing object keeps itself without that formula.";
            place.At = formula.UnreadAt;
            ReportUndecodableFormula(recovery, place, *formula.Unread);
            // Clearing the message keeps a second call from reporting the same formula again.
            formula.Unread.reset();
        };
        if (obj && obj->ObjRecord)
            obj->ObjRecord->ForEachFormula(report);
        else if (auto* txo = dynamic_cast<TTXO*>(record->ClientData.get()); txo && txo->Formula)
            report(*txo->Formula);
    }
}

} // namespace tabulo
