#pragma once
// Cell comments of a binary sheet: the NOTE record (0x1C) that names the commented cell, the
// comment's author, whether it shows, and the object id of the shape that draws it. The text and
// the box live in that shape, to which the note is bound once the sheet's drawing has loaded.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TDrawing;
class TEscherClientDataRecord;
class TEscherClientTextBoxRecord;
class TEscherImageAnchorRecord;
class TEscherOPTRecord;
class TTXO;
class TNoteList;
class TSheet;

class TNoteRecord final : public TBaseRecord {
public:
    // 0-based cell of the comment.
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

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return 0x001C; }
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
    int32_t TotalSizeNoHeaders() const override;
};

// The notes of a list in row and then column order.
std::vector<TNoteRecord*> SortedNotes(const TNoteList& notes);
// Binds every note of a sheet to its shape, through the drawing's index of object ids.
void FixNotesAfterLoad(TSheet& sheet);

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
