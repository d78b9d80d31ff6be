#include "Source/XlsAdapter/Drawing/EscherClientData.h"

#include <algorithm>

#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"

namespace tabulo {

TRecordPtr<TContinueRecord> SplitObjectChain(TxBaseRecord& record) {
    if (!record.Continue) return nullptr;
    TxBaseRecord* keepLast = &record;
    if (record.Id == 0x01B6 && record.Data.size() >= 14) {
        int64_t chars = record.Data[10] | (record.Data[11] << 8);
        int64_t runs = chars > 0 ? (record.Data[12] | (record.Data[13] << 8)) : 0;
        TContinueRecord* c = record.Continue.get();
        // The text: every record starts with its option byte.
        while (chars > 0 && c) {
            if (c->Data.empty()) break;
            const int64_t width = (c->Data[0] & 1) ? 2 : 1;
            chars -= std::min<int64_t>(chars, static_cast<int64_t>(c->Data.size() - 1) / width);
            keepLast = c;
            c = c->Continue.get();
        }
        while (runs > 0 && c) {
            runs -= std::min<int64_t>(runs, static_cast<int64_t>(c->Data.size()));
            keepLast = c;
            c = c->Continue.get();
        }
    }
    return std::move(keepLast->Continue);
}

std::unique_ptr<TBaseClientData> CreateBiffClientData(TRecordPtr<TxBaseRecord> record, const TFontRecordList* fonts,
                                                      TFunctionCache& cache, const TFormulaNameSource* names,
                                                      std::vector<std::u16string>* undecodable) {
    if (record->Id == 0x01B6) {
        auto txo = std::make_unique<TTXO>();
        txo->LoadFromRecord(*record, fonts, cache, names, undecodable);
        return txo;
    }
    auto obj = std::make_unique<TMsObj>();
    obj->LoadFromRecord(TObjRecord::CreateFromBiff(record->Data, record->Continue, cache, names, undecodable));
    return obj;
}

} // namespace tabulo
