/*
 * Reads, creates, moves and saves cell comments, and keeps each one tied to its shape in the
 * sheet's drawing. A note read from a record knows its shape only by object id until FixAfterLoad
 * looks it up, whereas a newly created note gets its shape at once. The comment's text, options
 * and anchor are reached through that shape and not held in the note. The note list stores slots
 * by row, so adding or moving a note must keep the note's own row and column equal to its slot's.
 */
#include "Source/XlsAdapter/Model/Notes.h"

#include <algorithm>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

namespace {
// Longer authors do not fit the box Excel draws for them.
constexpr size_t MaxAuthorLength = 54;
} // namespace

TRecordPtr<TNoteRecord> TNoteRecord::CreateFromData(std::span<const uint8_t> data) {
    // The four words read below fill these 8 bytes; a shorter record cannot be read.
    CheckByteRange(data, 0, 8);
    auto n = MakeRecord<TNoteRecord>();
    n->Row = BitOps::GetWord(data, 0);
    n->Col = BitOps::GetWord(data, 2);
    n->Options = BitOps::GetWord(data, 4);
    n->ObjId = BitOps::GetWord(data, 6);
    // An author needs at least a 2-byte length and a flag byte after the fixed 8 bytes, hence 11.
    // A shorter record leaves the author empty.
    if (data.size() >= 11) {
        int64_t size = 0;
        ReadBiffString(true, data, 8, std::nullopt, n->Author, size);
    }
    return n;
}

TRecordPtr<TNoteRecord> TNoteRecord::CreateForCell(int32_t row, int32_t col, TDrawing& drawing, TFunctionCache& cache,
                                                   const TObjectProperties& props, std::u16string author,
                                                   const TRichString& text, bool autoFlags) {
    // Checked before the builder adds a shape, so that a bad column leaves the drawing as it was.
    if (col < 0 || col > TColInfoList::MaxColumnIndex)
        XlsMessages::RaiseError(TXlsErr::PropertyIndexOutOfRange,
                                {col, u"Column", int32_t(0), int32_t(TColInfoList::MaxColumnIndex)});
    TDrawingBuilder builder(drawing, cache);
    TEscherClientDataRecord* data = builder.AddCommentShape(props, autoFlags);
    auto n = MakeRecord<TNoteRecord>();
    n->Row = row;
    n->Col = col;
    // A shown comment says so in its NOTE record too: that is what a binary file keeps of it.
    n->Options = props.Hidden ? 0 : 0x0002;
    n->Author = std::move(author);
    n->ClientData = data;
    // An id of 0 stands for a note that got no shape.
    n->ObjId = data ? data->ObjId() : 0;
    if (data && data->Parent && !text.Value.empty())
        builder.SetObjectText(*data->Parent, text, props.TextProperties.get());
    return n;
}

// Searches the direct children of the comment's shape and returns the first text box, or null when
// the note has no shape or the shape has no box.
TEscherClientTextBoxRecord* TNoteRecord::GetTextBox() const {
    TEscherContainerRecord* shape = ClientData ? ClientData->Parent : nullptr;
    if (!shape) return nullptr;
    for (int32_t i = 0; i < shape->Children.Count(); ++i)
        if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape->Children.Get(i))) return box;
    return nullptr;
}

TTXO* TNoteRecord::GetTextObject() const {
    TEscherClientTextBoxRecord* box = GetTextBox();
    return box ? dynamic_cast<TTXO*>(box->ClientData.get()) : nullptr;
}

// A note without a shape, text box or text object gives an empty string and not an error.
TRichString TNoteRecord::GetText() const {
    const TTXO* txo = GetTextObject();
    return txo ? txo->Text : TRichString();
}

TEscherOPTRecord* TNoteRecord::GetShapeOptions() const {
    // The parent may be another kind of container, in which case the cast gives null and there are
    // no options to return.
    auto* shape = ClientData ? dynamic_cast<TEscherSpContainerRecord*>(ClientData->Parent) : nullptr;
    return shape ? shape->Opt() : nullptr;
}

TEscherImageAnchorRecord* TNoteRecord::GetImageAnchor() const {
    auto* shape = ClientData ? dynamic_cast<TEscherSpContainerRecord*>(ClientData->Parent) : nullptr;
    return shape ? dynamic_cast<TEscherImageAnchorRecord*>(shape->ClientAnchor()) : nullptr;
}

// Needs the drawing's objects to be loaded already. Any earlier link is overwritten, and without a
// drawing the note ends up with no shape.
void TNoteRecord::FixAfterLoad(TDrawing* drawing) {
    TEscherClientDataRecord* found = drawing ? drawing->FindObjById(ObjId) : nullptr;
    // A text box has the comment's id too, but it is not the comment's own object.
    ClientData = found && !dynamic_cast<TEscherClientTextBoxRecord*>(found) ? found : nullptr;
}

// The author as the file gets it: an empty one becomes "a", and one of 60 characters is cut to 54.
// The Author field itself is unchanged, so sizes, records and author lists must use this method
// and not the field.
std::u16string TNoteRecord::SavedAuthor() const {
    if (Author.empty()) return u"a";
    return Author.substr(0, MaxAuthorLength);
}

// The clone points at the same shape as the original; no second shape is made.
TRecordPtr<TBaseRecord> TNoteRecord::ShallowClone() const {
    auto n = MakeRecord<TNoteRecord>();
    n->Row = Row;
    n->Col = Col;
    n->Options = Options;
    n->ObjId = ObjId;
    n->Author = Author;
    n->ClientData = ClientData;
    return n;
}

TRecordPtr<TBaseRecord> TNoteRecord::DoCopyTo(TSheetInfo*) const {
    // The copy finds its own shape again by object id.
    auto n = StaticRecordCast<TNoteRecord>(ShallowClone());
    n->ClientData = nullptr;
    n->ObjId = 0;
    return n;
}

// Counts 8 fixed bytes, 3 for the author's length and width flag, the characters, and a closing
// byte. "Ann" gives 8 + 3 + 3 + 1 = 15, or 18 if its three characters needed two bytes each.
// SaveToStream puts this number in the header, so both must change together.
int32_t TNoteRecord::TotalSizeNoHeaders() const {
    const std::u16string author = SavedAuthor();
    return 8 + 3 + static_cast<int32_t>(author.size()) * (HasWideChars(author) ? 2 : 1) + 1;
}

void TNoteRecord::SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const {
    const std::u16string author = SavedAuthor();
    const bool wide = HasWideChars(author);
    writer.WriteHeader(0x001C, static_cast<uint16_t>(TotalSizeNoHeaders()));
    writer.WriteRow(Row);
    writer.WriteCol(Col);
    writer.WriteWord(static_cast<uint16_t>(Options));
    writer.WriteWord(static_cast<uint16_t>(ObjId));
    // The length counts characters, not bytes.
    writer.WriteWord(static_cast<uint16_t>(author.size()));
    writer.WriteByte(wide ? 1 : 0);
    // One wide character makes the whole author two bytes per character, as the single flag
    // applies to all of it.
    for (char16_t c : author) {
        if (wide) writer.WriteWord(c);
        else writer.WriteByte(static_cast<uint8_t>(c));
    }
    writer.WriteByte(0);
}

// Rows past the last stored one are simply not there, so callers get null for them as for a
// negative row.
const TNoteRecordList* TNoteList::GetRowList(int32_t row) const {
    return row >= 0 && row < RowCount() ? &FRows[static_cast<size_t>(row)] : nullptr;
}

bool TNoteList::HasNotesInRow(int32_t row) const {
    const TNoteRecordList* r = GetRowList(row);
    return r && r->Count() > 0;
}

int32_t TNoteList::Count() const {
    int32_t n = 0;
    for (const TNoteRecordList& r : FRows) n += r.Count();
    return n;
}

TNoteRecord* TNoteList::Find(int32_t row, int32_t col) const {
    const TNoteRecordList* r = GetRowList(row);
    int32_t index = 0;
    return r && r->Find(col, index) ? r->NoteAt(index) : nullptr;
}

void TNoteList::AddToRow(TCell slot, int32_t row) {
    if (row < 0) throw EArgumentOutOfRangeException();
    // Rows are stored by index, so a note in row 9 makes the list at least ten rows long, with
    // empty rows in between.
    if (row >= RowCount()) FRows.resize(static_cast<size_t>(row) + 1);
    // The note carries its position as well as the slot, and saving uses the note's own, so it is
    // brought in line here.
    if (auto* note = dynamic_cast<TNoteRecord*>(slot.GetRecord())) {
        note->Row = row;
        note->Col = slot.GetCol();
    }
    FRows[static_cast<size_t>(row)].AddOrReplace(slot);
}

TNoteRecord* TNoteList::AddNote(int32_t row, int32_t col, TDrawing& drawing, TFunctionCache& cache,
                                const TObjectProperties& props, std::u16string author, const TRichString& text,
                                bool autoFlags) {
    // AddToRow checks this too, but by then the shape would already be in the drawing.
    if (row < 0) throw EArgumentOutOfRangeException();
    auto note = TNoteRecord::CreateForCell(row, col, drawing, cache, props, std::move(author), text, autoFlags);
    // Taken before ownership moves into the slot, since the smart pointer is empty afterwards.
    TNoteRecord* added = note.get();
    AddToRow(TCell::Create(col, TNoteRecordList::NoXF, std::move(note)), row);
    return added;
}

bool TNoteList::DeleteNote(int32_t row, int32_t col, TDrawing* drawing) {
    if (row < 0 || row >= RowCount()) return false;
    TNoteRecordList& r = FRows[static_cast<size_t>(row)];
    int32_t index = 0;
    if (!r.Find(col, index)) return false;
    TNoteRecord* note = r.NoteAt(index);
    // Without a drawing there is no shape to take away.
    TEscherContainerRecord* shape = note && drawing && note->ClientData ? note->ClientData->Parent : nullptr;
    // The shape was looked up above because deleting the slot may release the note that leads to
    // it.
    r.Delete(index);
    if (shape && shape->Parent) shape->Parent->Children.Remove(shape);
    return true;
}

namespace {

// Takes a dropped note's comment shape out of the drawing it is drawn in.
void RemoveCommentShape(const TNoteRecord* note, TDrawing* drawing) {
    TEscherContainerRecord* shape = note && drawing && note->ClientData ? note->ClientData->Parent : nullptr;
    if (shape && shape->Parent) shape->Parent->Children.Remove(shape);
}

} // namespace

// Asks place about each note; it may rewrite row and column, and returns false to drop the note.
// Notes in rows 2 and 3 of one column can swap this way.
void TNoteList::Rearrange(TDrawing* drawing,
                          const std::function<bool(const TNoteRecord&, int32_t& row, int32_t& col)>& place) {
    // Every slot leaves its row first, so that notes can trade places without one replacing another
    // that is about to move away.
    struct TPlaced {
        TCell Slot;
        int32_t Row;
        int32_t Col;
    };
    std::vector<TPlaced> all;
    all.reserve(static_cast<size_t>(Count()));
    for (int32_t row = 0; row < RowCount(); ++row) {
        TNoteRecordList& r = FRows[static_cast<size_t>(row)];
        while (r.Count() > 0) {
            const TCell slot = r.Extract(0);
            all.push_back({slot, row, slot.GetCol()});
        }
    }
    // AddToRow grows the rows again as needed, so empty rows at the end disappear.
    FRows.clear();
    // Decide every place before any note lands: a throw from place leaves no slot in two lists.
    std::vector<bool> keep(all.size());
    try {
        for (size_t i = 0; i < all.size(); ++i) {
            const auto* note = dynamic_cast<const TNoteRecord*>(all[i].Slot.GetRecord());
            // A slot that holds no note is kept without asking.
            keep[i] = !note || place(*note, all[i].Row, all[i].Col);
        }
    } catch (...) {
        for (const TPlaced& p : all) AddToRow(p.Slot, p.Row);
        throw;
    }
    for (size_t i = 0; i < all.size(); ++i) {
        // A negative row or column counts as dropped, even when place returned true.
        if (keep[i] && all[i].Row >= 0 && all[i].Col >= 0) {
            AddToRow(all[i].Slot.WithColumn(all[i].Col), all[i].Row);
        } else {
            RemoveCommentShape(dynamic_cast<const TNoteRecord*>(all[i].Slot.GetRecord()), drawing);
            // The slot belongs to no row any more, so its record has to be released here, after
            // its shape was found through it.
            all[i].Slot.FreeRecord();
        }
    }
}

void TNoteList::Clear() {
    FRows.clear();
    Kept.Clear();
    FutureStorage.reset();
}

void TNoteList::FixAfterLoad(TDrawing* drawing) {
    ForEach([&](TNoteRecord& n) { n.FixAfterLoad(drawing); });
}

void TNoteList::ReleaseLoadSlack() {
    FRows.shrink_to_fit();
    // Rows that use borrowed room are left as they are.
    for (TNoteRecordList& r : FRows)
        if (!r.HasBorrowedRoom()) r.TrimToCount();
}

void TNoteList::AddFutureStorage(TRecordPtr<TFutureStorageRecord> record) {
    TFutureStorage::Add(FutureStorage, std::move(record));
}

std::vector<TNoteRecord*> SortedNotes(const TNoteList& notes) {
    std::vector<TNoteRecord*> out;
    // Nothing is sorted here; the order is the one ForEach visits in. The pointers stay owned by
    // the list.
    notes.ForEach([&](TNoteRecord& n) { out.push_back(&n); });
    return out;
}

void FixNotesAfterLoad(TSheet& sheet) {
    // IfCreated gives null for a sheet without notes, so no empty list is made just to be fixed.
    if (TNoteList* notes = sheet.Notes.IfCreated()) notes->FixAfterLoad(sheet.Drawing.IfCreated());
}

void ReleaseLoadSlack(TSheet& sheet) {
    if (TNoteList* notes = sheet.Notes.IfCreated()) notes->ReleaseLoadSlack();
    if (TDrawing* drawing = sheet.Drawing.IfCreated(); drawing && drawing->Context.Objects)
        drawing->Context.Objects->ReleaseLoadSlack();
}

void TNoteAuthorList::Add(const std::u16string& name) {
    if (FIndex.count(name)) return;
    // The count before the push is the position the name is about to get. Adding Ann, Bob and Ann
    // again leaves Ann at 0 and Bob at 1.
    FIndex.emplace(name, Count());
    FNames.push_back(name);
}

// The name must have been added before, otherwise this throws. For a list made by CollectAuthors,
// pass the note's SavedAuthor.
int32_t TNoteAuthorList::IndexOf(const std::u16string& name) const {
    auto it = FIndex.find(name);
    if (it == FIndex.end()) throw Exception(u"Key not found in uDictionary");
    return it->second;
}

TNoteAuthorList CollectAuthors(const TNoteList& notes) {
    TNoteAuthorList authors;
    // Saved forms are collected, so notes without an author share the entry "a", and long names
    // alike in their first 54 characters share one entry.
    for (const TNoteRecord* n : SortedNotes(notes)) authors.Add(n->SavedAuthor());
    return authors;
}

} // namespace tabulo
