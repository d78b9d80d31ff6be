#include "Source/XlsAdapter/Biff/OldNotes.h"

#include <algorithm>

#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetLoadSizes.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {
constexpr int32_t ContinuedRow = 0xFFFF;
// Older files give the whole note one font: Tahoma 9 points.
constexpr int32_t NoteFontSize20 = 180;
} // namespace

void TOldNoteCollector::Add(TSheet& sheet, int32_t row, int32_t col, std::u16string text) {
    if (row == ContinuedRow) {
        if (FLast) FLast->Text += text;
        return;
    }
    if (FSheets.empty() || FSheets.back().first != &sheet) {
        auto it = std::find_if(FSheets.begin(), FSheets.end(), [&](const auto& e) { return e.first == &sheet; });
        if (it == FSheets.end()) {
            FSheets.emplace_back(&sheet, std::vector<TRecordPtr<TBiff5NoteRecord>>{});
        } else {
            // Sheets come one after another; a sheet met again keeps its notes in one list.
            std::rotate(it, it + 1, FSheets.end());
        }
    }
    auto note = MakeRecord<TBiff5NoteRecord>(row + 1, col + 1, std::move(text));
    FLast = note.get();
    FSheets.back().second.push_back(std::move(note));
}

const std::vector<TRecordPtr<TBiff5NoteRecord>>* TOldNoteCollector::NotesOf(const TSheet& sheet) const {
    for (const auto& e : FSheets)
        if (e.first == &sheet) return &e.second;
    return nullptr;
}

void TOldNoteCollector::MakeComments(TWorkbookGlobals& globals) {
    TTbuFont font;
    font.InitDefault();
    font.Name = u"Tahoma";
    font.Size20 = NoteFontSize20;
    for (auto& [sheet, notes] : FSheets) {
        TSheetCommentBox box(*sheet, globals);
        for (const auto& n : notes) {
            // The measured box of the text needs a text-measuring engine; the standard box stays.
            const ICommentProperties props = CreateStandardCommentProperties(n->Row, n->Col, box);
            const TRichString text(n->Text, TRTFRunArray(std::vector<TRTFRun>{TRTFRun::Create(0, font)}));
            TNoteList& list = *sheet->Notes;
            list.DeleteNote(n->Row - 1, n->Col - 1, sheet->Drawing.get());
            // An empty note is a deleted one.
            if (n->Text.empty()) continue;
            list.AddNote(n->Row - 1, n->Col - 1, *sheet->Drawing, globals.FunctionCache, *props, {}, text, false);
        }
    }
    FSheets.clear();
    FLast = nullptr;
}

} // namespace tabulo
