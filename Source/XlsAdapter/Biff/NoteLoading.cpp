#include "Source/XlsAdapter/Biff/NoteLoading.h"

#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

void LoadBiff8Note(TSheet& sheet, int32_t id, std::vector<uint8_t> body, TRecordPtr<TContinueRecord> chain) {
    if (!sheet.Notes) sheet.Notes = std::make_unique<TNoteList>();
    if (body.size() < 8) {
        sheet.Notes->Add(MakeRecord<TxBaseRecord>(id, std::move(body), std::move(chain)));
        return;
    }
    sheet.Notes->Add(TNoteRecord::CreateFromData(body));
}

} // namespace tabulo
