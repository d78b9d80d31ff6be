// The formulas of drawing objects while their sheet is edited.
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"

namespace tabulo {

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

void TMsObj::InsertInFormulas(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                              const TShiftBase& base) {
    if (!ObjRecord) return;
    ObjRecord->ForEachFormula([&](TObjFormula& f) {
        f.EditTokens([&](TParsedTokenList& t) { TReferenceShift::InsertInTokens(t, range, rowCount, colCount, base); });
    });
}

void TMsObj::MoveInFormulas(const TXlsCellRange& block, int32_t destRow, int32_t destCol, const TShiftBase& base) {
    if (!ObjRecord) return;
    ObjRecord->ForEachFormula([&](TObjFormula& f) {
        f.EditTokens([&](TParsedTokenList& t) { TReferenceShift::MoveInTokens(t, block, destRow, destCol, base); });
    });
}

void TMsObj::DeleteNamesInFormulas(const TDeletedRanges& deleted) {
    if (!ObjRecord) return;
    ObjRecord->ForEachFormula([&](TObjFormula& f) {
        f.EditTokens([&](TParsedTokenList& t) { TReferenceShift::DeleteNamesInTokens(t, deleted); });
    });
}

} // namespace tabulo
