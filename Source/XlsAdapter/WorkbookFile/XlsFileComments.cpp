// Comments of the active sheet. The note list holds one entry per row with the row's notes in
// column order; each note draws its text and box through a comment shape in the sheet's drawing.
// Rows, columns, positions and box anchors are 1-based here, 0-based in the model.
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

constexpr int32_t ParamCommentIndex = 8;
// A comment given as plain text is written in Tahoma 9 points, as spreadsheets write notes.
constexpr int32_t CommentFontSize20 = 180;

TNoteList& NotesOf(TSheet& sheet) {
    if (!sheet.Notes) sheet.Notes = std::make_unique<TNoteList>();
    return *sheet.Notes;
}

TDrawing& DrawingOf(TSheet& sheet) {
    if (!sheet.Drawing) sheet.Drawing = CreateSheetPart(sheet, false, false, TSheetPartTag<TDrawing>{});
    return *sheet.Drawing;
}

// The note at a 1-based position of a 1-based row: core error 6 for a row without notes, 5 for a
// position outside them.
TNoteRecord& NoteAtPosition(TSheet& sheet, int32_t row, int32_t position) {
    const TNoteRecordList* list = sheet.Notes.IfCreated() ? sheet.Notes.IfCreated()->GetRowList(row - 1) : nullptr;
    TExcelFile::CheckRange(position, 1, list ? list->Count() : 0, ParamCommentIndex);
    return *list->NoteAt(position - 1);
}

TNoteRecord* NoteAtCell(TSheet& sheet, int32_t row, int32_t col) {
    return sheet.Notes.IfCreated() ? sheet.Notes.IfCreated()->Find(row - 1, col - 1) : nullptr;
}

// The text of a note replaced in its shape; a note without shape has nowhere to hold it.
void ReplaceText(TSheet& sheet, TWorkbookGlobals& globals, TNoteRecord& note, const TRichString& text) {
    TEscherContainerRecord* shape = note.ClientData ? note.ClientData->Parent : nullptr;
    if (!shape) return;
    TDrawingBuilder builder(DrawingOf(sheet), globals.FunctionCache);
    builder.SetObjectText(*shape, text, nullptr);
}

} // namespace

int32_t TXlsFile::CommentRowCount() {
    TSheet& sheet = ActiveSection();
    return sheet.Notes.IfCreated() ? sheet.Notes.IfCreated()->RowCount() : 0;
}

int32_t TXlsFile::CommentCountInRow(int32_t row) {
    TSheet& sheet = ActiveSectionForRow(row);
    const TNoteRecordList* list = sheet.Notes.IfCreated() ? sheet.Notes.IfCreated()->GetRowList(row - 1) : nullptr;
    return list ? list->Count() : 0;
}

TRichString TXlsFile::GetCommentByIndex(int32_t row, int32_t position) {
    TSheet& sheet = ActiveSectionForRow(row);
    return NoteAtPosition(sheet, row, position).GetText();
}

int32_t TXlsFile::GetCommentColumn(int32_t row, int32_t position) {
    TSheet& sheet = ActiveSectionForRow(row);
    return NoteAtPosition(sheet, row, position).Col + 1;
}

TRichString TXlsFile::GetComment(int32_t row, int32_t col) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, col);
    const TNoteRecord* note = NoteAtCell(sheet, row, col);
    return note ? note->GetText() : TRichString();
}

std::u16string TXlsFile::GetCommentAuthor(int32_t row, int32_t col) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, col);
    const TNoteRecord* note = NoteAtCell(sheet, row, col);
    return note ? note->Author : std::u16string();
}

void TXlsFile::SetComment(int32_t row, int32_t col, bool deleteIfEmpty, const TCommentProperties* properties,
                          std::u16string_view author, const TRichString& text) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, col);
    TNoteList& notes = NotesOf(sheet);
    TNoteRecord* note = notes.Find(row - 1, col - 1);
    if (text.Value.empty() && deleteIfEmpty) {
        if (note) notes.DeleteNote(row - 1, col - 1, sheet.Drawing.get());
        return;
    }
    TWorkbookGlobals& globals = Globals();
    if (properties) {
        // A new box means a new comment shape; the note keeps its author unless another is given.
        std::u16string kept = author.empty() && note ? note->Author : std::u16string(author);
        if (note) notes.DeleteNote(row - 1, col - 1, sheet.Drawing.get());
        const IImageProperties box = properties->CopyDecRowCol();
        notes.AddNote(row - 1, col - 1, DrawingOf(sheet), globals.FunctionCache,
                      static_cast<const TObjectProperties&>(*box), std::move(kept), text, false);
        return;
    }
    if (note) {
        ReplaceText(sheet, globals, *note, text);
        return;
    }
    const ICommentProperties standard = CreateStandardCommentProperties(row, col, *this);
    const IImageProperties box = standard->CopyDecRowCol();
    notes.AddNote(row - 1, col - 1, DrawingOf(sheet), globals.FunctionCache,
                  static_cast<const TObjectProperties&>(*box), std::u16string(author), text, false);
}

void TXlsFile::SetComment(int32_t row, int32_t col, std::u16string_view text, const TCommentProperties* properties) {
    TTbuFont font;
    font.InitDefault();
    font.Name = u"Tahoma";
    font.Size20 = CommentFontSize20;
    const TRichString rich(std::u16string(text), TRTFRunArray(std::vector<TRTFRun>{TRTFRun::Create(0, font)}));
    SetComment(row, col, true, properties, {}, rich);
}

void TXlsFile::SetCommentByIndex(int32_t row, int32_t position, bool deleteIfEmpty,
                                 const TCommentProperties* properties, const TRichString& text) {
    TSheet& sheet = ActiveSectionForRow(row);
    TNoteRecord& note = NoteAtPosition(sheet, row, position);
    const int32_t col = note.Col;
    TNoteList& notes = *sheet.Notes;
    if (text.Value.empty() && deleteIfEmpty) {
        notes.DeleteNote(row - 1, col, sheet.Drawing.get());
        return;
    }
    if (properties) {
        // As SetComment: a new box keeps the comment's author.
        std::u16string author = note.Author;
        notes.DeleteNote(row - 1, col, sheet.Drawing.get());
        const IImageProperties box = properties->CopyDecRowCol();
        notes.AddNote(row - 1, col, DrawingOf(sheet), Globals().FunctionCache,
                      static_cast<const TObjectProperties&>(*box), std::move(author), text, false);
        return;
    }
    ReplaceText(sheet, Globals(), note, text);
}

namespace {

// The box of a note as the interface gives it: 1-based; null without comment shape.
ICommentProperties BoxOf(const TNoteRecord& note, IColorWorkbook* palette, IDrawingTextWorkbook* text) {
    TEscherContainerRecord* shape = note.ClientData ? note.ClientData->Parent : nullptr;
    if (!shape) return nullptr;
    const IImageProperties built = BuildObjectProperties(shape, u"", palette, {}, text);
    auto box = std::dynamic_pointer_cast<TCommentProperties>(built);
    if (!box) return nullptr;
    box->IncRowCol();
    // Whether the comment shows is the note's flag, as spreadsheets read it; the box's own hidden
    // flag may say otherwise.
    box->Hidden = !note.Visible();
    return box;
}

} // namespace

ICommentProperties TXlsFile::GetCommentPropertiesByIndex(int32_t row, int32_t position) {
    TSheet& sheet = ActiveSectionForRow(row);
    return BoxOf(NoteAtPosition(sheet, row, position), this, this);
}

ICommentProperties TXlsFile::GetCommentProperties(int32_t row, int32_t col) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, col);
    const TNoteRecord* note = NoteAtCell(sheet, row, col);
    return note ? BoxOf(*note, this, this) : nullptr;
}

void TXlsFile::SetCommentPropertiesByIndex(int32_t row, int32_t position, const TCommentProperties& properties) {
    const TRichString text = GetCommentByIndex(row, position);
    SetCommentByIndex(row, position, true, &properties, text);
}

void TXlsFile::SetCommentProperties(int32_t row, int32_t col, const TCommentProperties& properties) {
    // The text stays, also an empty one; a cell without comment stays without.
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, col);
    const TNoteRecord* note = NoteAtCell(sheet, row, col);
    if (!note) return;
    SetComment(row, col, false, &properties, {}, note->GetText());
}

void TXlsFile::SizeOldCommentBoxes() {
    if (!FLoaded || !FWorkbook) return;
    const int32_t active = FActiveSheet;
    for (int32_t sheet = 1; sheet <= FWorkbook->Sheets().Count(); ++sheet) {
        TSheet& section = SheetAt(sheet);
        if (!section.Notes.IfCreated() || section.Notes.IfCreated()->Count() == 0) continue;
        SetReadingSheet(sheet);
        struct TOld {
            int32_t Row, Col;
            TRichString Text;
        };
        std::vector<TOld> notes;
        section.Notes->ForEach([&](const TNoteRecord& n) { notes.push_back({n.Row + 1, n.Col + 1, n.GetText()}); });
        // Old files keep no box: the standard one, grown to fit the text as a spreadsheet grows it.
        for (const TOld& n : notes) {
            const ICommentProperties box = CreateStandardCommentProperties(n.Row, n.Col, *this);
            box->Anchor = MeasureTextBox(n.Text, false, 1.6, 1.2, 0, box->Anchor);
            SetComment(n.Row, n.Col, n.Text.Value, box.get());
        }
    }
    if (active >= 1) SetReadingSheet(active);
}

} // namespace tabulo
