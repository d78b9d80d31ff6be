#include "Source/XlsAdapter/Biff/NoteLoading.h"

#include "Source/Core/Foundation/BitOps.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

void LoadBiff8Note(TSheet& sheet, int32_t id, std::vector<uint8_t> body, TRecordPtr<TContinueRecord> chain) {
    if (!sheet.Notes) sheet.Notes = std::make_unique<TNoteList>();
    // The slots of a note list hold the columns of the largest sheets; a column beyond them
    // names no cell a note could stand on.
    if (body.size() < 8 || BitOps::GetWord(body, 2) > TColInfoList::MaxColumnIndex) {
        sheet.Notes->Kept.Add(MakeRecord<TxBaseRecord>(id, std::move(body), std::move(chain)));
        return;
    }
    auto note = TNoteRecord::CreateFromData(body);
    const int32_t row = note->Row, col = note->Col;
    sheet.Notes->AddToRow(TCell::Create(col, TNoteRecordList::NoXF, std::move(note)), row);
}

} // namespace tabulo
