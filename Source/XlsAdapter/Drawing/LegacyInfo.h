#pragma once
// What a package sheet announces about its legacy drawings while it loads, kept until the parts
// that hang off it are read: the VML objects that the DrawingML drawing may claim, and the comment
// shapes and comments that find each other by cell or by shape number, whichever is read first.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Drawing/ControlDefinition.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"

namespace tabulo {

// The properties of the VML shapes that are not comments, in the order read, and by the number of
// their shape id ("_x0000_s1025" gives 1025).
class TObjPropLoader {
public:
    // sources: where the shape's formulas were read.
    void Add(IObjectProperties properties, const TControlFormulaSources& sources = {});
    // Where the formulas of a shape added were read; null where no formula of it was.
    const TControlFormulaSources* SourcesOf(const TObjectProperties* properties) const;
    bool HasPending() const { return FPendingCount > 0; }
    int32_t PendingCount() const { return FPendingCount; }
    int32_t Count() const { return static_cast<int32_t>(FAll.size()); }
    // "Index out of bounds" outside 0..Count-1.
    const IObjectProperties& Get(int32_t index) const;
    bool IsClaimed(int32_t index) const { return Get(index)->Consumed; }
    bool TryGetByShapeNumber(int32_t number, IObjectProperties& properties) const;
    // Marks the shape taken over by the drawing; the dictionary's "Key not found in uDictionary"
    // for a number never added.
    void Claim(int32_t number);

private:
    int32_t FPendingCount = 0;
    std::vector<IObjectProperties> FAll;
    std::unordered_map<int32_t, IObjectProperties> FByShapeNumber;
    std::unordered_map<const TObjectProperties*, TControlFormulaSources> FSources;
};

// The relationship ids of a sheet's drawing elements and the VML objects read from them.
class TLegacyInfo {
public:
    std::vector<std::u16string> LegacyDrawings;
    std::vector<std::u16string> LegacyDrawingsHF;
    std::vector<std::u16string> Drawings;
    TObjPropLoader ObjectProperties;
};

// A comment of a strict package, waiting for the DrawingML shape with its shape id.
struct TXlsxCommentInfo {
    TCellAddress Cell;
    std::u16string Author;
    TRichString Text;
    // Where the comment stands, for the report of one that no shape draws: its part and the line
    // and column of its tag (-1 where unknown).
    std::u16string Part;
    int64_t Line = -1, Column = -1;
    bool Claimed = false;
};

class TCommentLocator {
public:
    // The comment shape of a 1-based cell, replacing one there before; the package reader stores
    // its anchor 0-based, as the comment's box.
    void SetNoteShape(int32_t row, int32_t col, IObjectProperties properties);
    // The comment shape of a 1-based cell, or null.
    const IObjectProperties* FindNoteShape(int32_t row, int32_t col) const;
    // Lets the comment shape of a 1-based cell go once no comment is left to take it, so that a
    // sheet's comment shapes are not all held while their notes are built.
    void ReleaseNoteShape(int32_t row, int32_t col) { FShapes.erase({row, col}); }
    int32_t NoteShapeCount() const { return static_cast<int32_t>(FShapes.size()); }
    // Stores the comment under its shape number unless one is there already; false then, and the
    // comment waits among those no shape can claim (as one of a shape number below 0 does).
    bool AddPendingComment(int32_t shapeId, std::unique_ptr<TXlsxCommentInfo> info);
    // The comment waiting for a shape number, or null.
    const TXlsxCommentInfo* FindPendingComment(int32_t shapeId) const;
    // The same, marked as drawn by a shape of the drawing.
    const TXlsxCommentInfo* ClaimPendingComment(int32_t shapeId);
    int32_t PendingCount() const { return static_cast<int32_t>(FPending.size()); }
    // The comments that no shape claimed, in the order they were added; they leave the locator.
    std::vector<std::unique_ptr<TXlsxCommentInfo>> TakeUnclaimedComments();

private:
    std::map<std::pair<int32_t, int32_t>, IObjectProperties> FShapes;
    std::unordered_map<int32_t, std::unique_ptr<TXlsxCommentInfo>> FPending;
    // Every comment added, in the order of adding: a pending one as its shape number (held in
    // FPending), the others held here.
    std::vector<std::pair<int32_t, std::unique_ptr<TXlsxCommentInfo>>> FAdded;
};

} // namespace tabulo
