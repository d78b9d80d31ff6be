#pragma once
// Cell comments of a sheet: the NOTE record (0x1C) that names the commented cell, the comment's
// author, whether it shows, and the object id of the shape that draws it. The text and the box
// live in that shape: a binary sheet binds its notes to their shapes once its drawing has loaded,
// other files build the shape with the note.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/RecordList.h"
#include "Source/XlsAdapter/Model/RowList.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"

namespace tabulo {

class TDrawing;
class TFunctionCache;
class TObjectProperties;
class TEscherClientDataRecord;
class TEscherClientTextBoxRecord;
class TEscherImageAnchorRecord;
class TEscherOPTRecord;
class TTXO;
class TSheet;

class TNoteRecord final : public TBaseRowColRecord {
public:
    // 0-based cell of the comment: a copy of the place of the note's slot in its list, which the
    // list keeps up to date, so that a note can be saved on its own.
    int32_t Row = 0;
    int32_t Col = 0;
    int32_t Options = 0;
    int32_t ObjId = 0;
    std::u16string Author;
    // The shape's ClientData atom inside the sheet's drawing, owned by the drawing; null while the
    // note is not bound, or when no shape has its object id.
    TEscherClientDataRecord* ClientData = nullptr;

    // Row, column, options, object id and the author as a BIFF8 string; ERangeError for data
    // shorter than the four words.
    static TRecordPtr<TNoteRecord> CreateFromData(std::span<const uint8_t> data);
    // The comment of a 0-based cell with its box: the comment shape is built in the drawing from
    // the properties, the text goes into its text box. autoFlags: the automatic fill and line flags
    // of the shape's object come from the properties (else they stay the template's). Adapter
    // error 31 for a column outside the sheet.
    static TRecordPtr<TNoteRecord> CreateForCell(int32_t row, int32_t col, TDrawing& drawing, TFunctionCache& cache,
                                                 const TObjectProperties& props, std::u16string author,
                                                 const TRichString& text, bool autoFlags);

    bool Visible() const { return (Options & 0x0002) != 0; }
    // The text of the shape's text box; empty without shape or text box.
    TRichString GetText() const;
    TTXO* GetTextObject() const;
    TEscherClientTextBoxRecord* GetTextBox() const;
    TEscherOPTRecord* GetShapeOptions() const;
    TEscherImageAnchorRecord* GetImageAnchor() const;
    // Binds the note to the shape with its object id.
    void FixAfterLoad(TDrawing* drawing);
    // The author as saved: cut to 54 characters, "a" when empty.
    std::u16string SavedAuthor() const;

    uint8_t GetCellKind() const override { return CellKindNote; }
    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return 0x001C; }
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
    int32_t TotalSizeNoHeaders() const override;
};

// One row's notes, sorted by column. Notes carry no cell format: their slots hold XF 0xFFFF.
class TNoteRecordList : public TBaseRowColRecordList {
public:
    using TBaseRowColRecordList::TBaseRowColRecordList;
    static constexpr int32_t NoXF = -1;
    // The note of the slot at index (unchecked).
    TNoteRecord* NoteAt(int32_t index) const { return static_cast<TNoteRecord*>((*this)[index].GetRecord()); }
};

// The notes of a sheet, stored like its cells: one entry per 0-based row, created up to the last
// row that holds a note, each with the row's notes in column order.
class TNoteList {
public:
    TNoteList() = default;
    TNoteList(const TNoteList&) = delete;
    TNoteList& operator=(const TNoteList&) = delete;

    // Row entries (the highest row with a note + 1, or more after deletions).
    int32_t RowCount() const { return static_cast<int32_t>(FRows.size()); }
    // The row's list; null beyond the entries.
    const TNoteRecordList* GetRowList(int32_t row) const;
    bool HasNotesInRow(int32_t row) const;
    // Every note of every row.
    int32_t Count() const;
    // The note of a 0-based cell, or null.
    TNoteRecord* Find(int32_t row, int32_t col) const;

    // Puts a note slot into its row (the entries up to it are created first); a note already in
    // that column is replaced and released. The note learns its cell.
    void AddToRow(TCell slot, int32_t row);
    // A new note of a 0-based cell with its comment shape (TNoteRecord::CreateForCell); autoFlags
    // is handed to the comment shape's object. The note is returned, owned by the list.
    TNoteRecord* AddNote(int32_t row, int32_t col, TDrawing& drawing, TFunctionCache& cache,
                         const TObjectProperties& props, std::u16string author, const TRichString& text,
                         bool autoFlags);
    // Removes the note of a cell and its comment shape from the drawing; false without a note.
    bool DeleteNote(int32_t row, int32_t col, TDrawing* drawing);
    // Moves notes to other cells or drops them, as edits of the sheet's cells need: place sees each
    // note with its 0-based cell and either changes the cell or returns false to drop the note.
    // A dropped note takes its comment shape out of drawing (when given); a moved note keeps its
    // box where it is drawn. Of two notes that land on one cell, the later in row order stays.
    void Rearrange(TDrawing* drawing, const std::function<bool(const TNoteRecord&, int32_t& row, int32_t& col)>& place);
    void Clear();

    // Visits the notes row by row and, in a row, column by column.
    template <class F>
    void ForEach(F&& f) const {
        for (const TNoteRecordList& r : FRows)
            for (int32_t i = 0; i < r.Count(); ++i) f(*r.NoteAt(i));
    }

    // Binds every note to the shape with its object id.
    void FixAfterLoad(TDrawing* drawing);
    // The sheet has loaded: the row entries give back the room they grew by.
    void ReleaseLoadSlack();

    // NOTE records too short to name a cell, kept as read.
    TMiscRecordList Kept;
    // Package extras of a comments part (extension lists), kept as written.
    std::unique_ptr<TFutureStorage> FutureStorage;
    void AddFutureStorage(TRecordPtr<TFutureStorageRecord> record);

private:
    std::vector<TNoteRecordList> FRows;
};

// The notes of a list in row and then column order.
std::vector<TNoteRecord*> SortedNotes(const TNoteList& notes);
// Binds every note of a sheet to its shape, through the drawing's index of object ids.
void FixNotesAfterLoad(TSheet& sheet);
// The sheet has loaded: its notes and its drawing's list of objects give back the room they grew
// by while it loaded (a sheet may hold a great many comments).
void ReleaseLoadSlack(TSheet& sheet);

// The distinct authors of a sheet's notes in the order first met, each with its index.
class TNoteAuthorList {
public:
    void Add(const std::u16string& name);
    // The dictionary's error for a name not present.
    int32_t IndexOf(const std::u16string& name) const;
    const std::vector<std::u16string>& Names() const { return FNames; }
    int32_t Count() const { return static_cast<int32_t>(FNames.size()); }

private:
    std::unordered_map<std::u16string, int32_t> FIndex;
    std::vector<std::u16string> FNames;
};

// Visits the notes row by row and, in a row, column by column.
TNoteAuthorList CollectAuthors(const TNoteList& notes);

} // namespace tabulo
