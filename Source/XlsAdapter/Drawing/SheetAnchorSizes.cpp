/*
 * Measures rows and columns for a sheet's drawing and keeps its objects in step with the cells
 * when these are shifted, moved, deleted or copied. TSheetAnchorSizes keeps running sums, so spans
 * are cheap once their rows or columns have been visited. Most functions walk the anchor cache
 * through ForEachObjectAnchor, which leaves out charts' and comments' anchors. Copying works on
 * whole objects directly under the patriarch, and a stamp ties each copy to its source. The copy
 * functions do not call CheckSheetDrawingCopy, so it has to run before them.
 */
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"

#include <algorithm>

#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ColInfo.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/OutlineRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetGlobals.h"

namespace tabulo {

// Parts the sheet has not created yet are read as the empty parts they would be created as (the
// default row height, no row records, default column widths), without creating them.
TSheetAnchorSizes::TSheetAnchorSizes(TSheet& sheet) : FSheet(sheet) {
    const TSheetGlobals* sg = sheet.SheetGlobals.IfCreated();
    // Read once here: a default height changed later is not seen by this object.
    FDefaultHeight = sg && sg->DefaultRowHeight ? sg->DefaultRowHeight->GetHeight() : TDefaultRowHeightRecord::DefaultHeight;
}

// A negative height from the cell list means the row has none to give, so the sheet's default
// applies. Rows before the sheet measure 0.
int64_t TSheetAnchorSizes::RowHeight(int32_t row) {
    if (row < 0) return 0;
    if (const TCellList* cells = FSheet.Cells.IfCreated()) {
        const int32_t h = cells->GetRowHeight(row, true);
        if (h >= 0) return h;
    }
    return FDefaultHeight;
}

int64_t TSheetAnchorSizes::ColWidth(int32_t col) {
    if (col < 0) return 0;
    const TColInfoList* columns = FSheet.ColumnInfo.IfCreated();
    if (!columns) return ColWidthFromChars(8);
    // A hidden column takes no room, whatever width it stores.
    if (const TColInfo* c = columns->FindColInfo(col)) return c->IsHidden() ? 0 : c->Width;
    return columns->DefaultColWidth();
}

// Entry n holds the total size of the rows or columns before n. The vector must already hold its
// first entry, since back() is read at once. From {0} with heights 300 and 400, asking for 2
// extends it to {0, 300, 700} and returns 700. Sums once made are kept, so an object of this class
// must not outlive a change of sizes.
int64_t TSheetAnchorSizes::Sum(std::vector<int64_t>& sums, bool rows, int32_t upTo) {
    const int32_t max = rows ? MaxRow() : MaxCol();
    // The upper limit is one past the last index, so that the last row or column can be included
    // in a sum.
    upTo = std::clamp(upTo, 0, max + 1);
    while (static_cast<int32_t>(sums.size()) <= upTo) {
        const int32_t i = static_cast<int32_t>(sums.size()) - 1;
        sums.push_back(sums.back() + (rows ? RowHeight(i) : ColWidth(i)));
    }
    return sums[static_cast<size_t>(upTo)];
}

// Covers first up to, but not including, last: rows 2 to 5 measure rows 2, 3 and 4. An empty or
// reversed span is 0.
int64_t TSheetAnchorSizes::RowSpan(int32_t first, int32_t last) {
    if (last <= first) return 0;
    return Sum(FRowSums, true, last) - Sum(FRowSums, true, first);
}

int64_t TSheetAnchorSizes::ColSpan(int32_t first, int32_t last) {
    if (last <= first) return 0;
    return Sum(FColSums, false, last) - Sum(FColSums, false, first);
}

void FixSheetDrawingAnchors(TSheet& sheet, int32_t maxRow, int32_t maxCol) {
    TDrawing* drawing = sheet.Drawing.IfCreated();
    // A sheet without a drawing has nothing to fix, and IfCreated keeps this call from making one.
    if (!drawing || !drawing->Root()) return;
    TSheetAnchorSizes sizes(sheet, maxRow, maxCol);
    drawing->FixAnchorsAtSheetEnd(&sizes);
}

void RestoreSheetDrawingAnchors(TSheet& sheet, int32_t maxRow, int32_t maxCol) {
    TDrawing* drawing = sheet.Drawing.IfCreated();
    if (!drawing || !drawing->Root() || !drawing->Context.Anchors) return;
    TSheetAnchorSizes sizes(sheet, maxRow, maxCol);
    TEscherAnchorCache& anchors = *drawing->Context.Anchors;
    for (int32_t i = anchors.Count() - 1; i >= 0; --i)
        if (auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(anchors.Items(i)))
            anchor->RestoreAbsolutePosition(&sizes);
}

namespace {

// The two-cell anchors of the sheet's own objects, comments' boxes aside (their notes place them).
template <class F>
void ForEachObjectAnchor(const TSheet& sheet, F&& visit) {
    // The walk goes by index over the live cache, so visit must not add or remove objects; callers
    // that do so collect them first. The sheet is const here, yet visit gets anchors it may
    // change.
    const TDrawing* drawing = sheet.Drawing.IfCreated();
    if (!drawing || !drawing->Root() || !drawing->Context.Anchors) return;
    const TEscherAnchorCache& anchors = *drawing->Context.Anchors;
    for (int32_t i = 0; i < anchors.Count(); ++i) {
        auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(anchors.Items(i));
        if (anchor && !anchor->IsChartAnchor && !anchor->KeptByNote && !anchor->IsCommentAnchor()) visit(*anchor);
    }
}

} // namespace

void ShiftSheetDrawingAnchors(TSheet& sheet, bool rows, int32_t first, int32_t count, int32_t bandFirst,
                              int32_t bandLast, int32_t maxRow, int32_t maxCol) {
    if (count == 0) return;
    TSheetAnchorSizes sizes(sheet, maxRow, maxCol);
    ForEachObjectAnchor(sheet, [&](TEscherImageAnchorRecord& a) {
        // These are the bounds across the shift: columns when rows move, rows when columns move.
        const int32_t lo = rows ? a.Col1 : a.Row1, hi = rows ? a.Col2 : a.Row2;
        // An object must lie wholly within the band. With a band of columns 2 to 5, one over
        // columns 2 to 4 shifts and one over 4 to 6 stays.
        if (lo < bandFirst || hi > bandLast) return;
        a.InsertRowsOrCols(rows, first, count, rows ? maxRow : maxCol, &sizes);
    });
}

// The move is given by the block's new top left cell: from top 5 to destRow 8 an object goes three
// rows down.
void MoveSheetDrawingAnchors(TSheet& sheet, int32_t top, int32_t left, int32_t bottom, int32_t right, int32_t destRow,
                             int32_t destCol, int32_t maxRow, int32_t maxCol) {
    const TAnchorRange block{top, left, bottom, right};
    ForEachObjectAnchor(sheet, [&](TEscherImageAnchorRecord& a) {
        bool goesWith = false;
        // Both answers are needed: lying inside the block is not enough if the object does not go
        // with its cells.
        if (a.IsInsideRange(block, goesWith, false) && goesWith)
            a.MoveBy(destRow - top, destCol - left, maxRow, maxCol);
    });
}

void ForEachMovingSheetAnchor(const TSheet& sheet,
                              const std::function<void(int32_t top, int32_t left, int32_t bottom, int32_t right)>& visit) {
    ForEachObjectAnchor(sheet, [&](const TEscherImageAnchorRecord& a) {
        // Anchors of type 3 are not reported, so a caller does not see them as moving.
        if (a.AnchorType() != 3) visit(a.Row1, a.Col1, a.Row2, a.Col2);
    });
}

namespace {

// Climbs from an anchor to the record that can be copied or removed as one object. Null if that
// record is not directly under the given patriarch.
TEscherRecord* RootOf(TEscherImageAnchorRecord& anchor, const TEscherContainerRecord* patriarch) {
    TEscherRecord* root = anchor.FindRoot();
    return root && root->Parent == patriarch ? root : nullptr;
}

// The sheet's objects (their containers directly under the patriarch) that a copy of the block
// carries, in drawing order of their anchors.
std::vector<TEscherRecord*> RootsGoingWith(TSheet& sheet, const TAnchorRange& block) {
    std::vector<TEscherRecord*> roots;
    const TDrawing* drawing = sheet.Drawing.IfCreated();
    if (!drawing || !drawing->Context.Patriarch) return roots;
    ForEachObjectAnchor(sheet, [&](TEscherImageAnchorRecord& a) {
        bool goesWith = false;
        if (!a.IsInsideRange(block, goesWith, false) || !goesWith) return;
        // Several anchors can lead to the same root; the search of the list keeps it from being
        // copied twice.
        if (TEscherRecord* root = RootOf(a, drawing->Context.Patriarch);
            root && std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.push_back(root);
    });
    return roots;
}

// The object data of every ClientData atom below record (record included).
template <class F> void ForEachClientData(TEscherRecord* record, F&& f) {
    if (auto* data = dynamic_cast<TEscherClientDataRecord*>(record)) {
        // Atoms without data are passed over, so f may use data.ClientData without a null test.
        if (data->ClientData) f(*data);
        return;
    }
    if (auto* container = dynamic_cast<TEscherContainerRecord*>(record))
        for (int32_t i = 0; i < container->Children.Count(); ++i) ForEachClientData(container->Children.Get(i), f);
}

const TMsObj* ObjOf(const TEscherClientDataRecord& data) { return dynamic_cast<const TMsObj*>(data.ClientData.get()); }

// Looks through the whole tree below root, so one object inside a group that cannot be copied
// rejects the group.
void CheckCopyable(TEscherRecord* root) {
    ForEachClientData(root, [](TEscherClientDataRecord& data) {
        const TMsObj* obj = ObjOf(data);
        if (!obj) return;
        // A picture formula is accepted only when the object also has its parts.
        if (obj->HasPictureFormula() && !obj->Parts()) XlsMessages::RaiseError(TXlsErr::CantCopyOleObjects);
        if (obj->GetChart()) throw ETabuloException(u"Embedded charts cannot be copied.");
    });
}

// Finds the patriarch's own shape among its children by its flag, not by its position.
bool IsPatriarchShape(const TEscherRecord* record) {
    auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(record);
    return shape && shape->Sp() && (shape->Sp()->GetShapeFlags() & ShapeFlags::Patriarch);
}

} // namespace

// Removes whole objects: an anchor that meets the test takes its root, and with it everything
// grouped there.
void DeleteSheetDrawingObjects(TSheet& sheet, int32_t top, int32_t left, int32_t bottom, int32_t right) {
    TDrawing* drawing = sheet.Drawing.IfCreated();
    if (!drawing || !drawing->Context.Patriarch) return;
    TEscherContainerRecord* patriarch = drawing->Context.Patriarch;
    const TAnchorRange block{top, left, bottom, right};
    std::vector<TEscherRecord*> gone;
    ForEachObjectAnchor(sheet, [&](TEscherImageAnchorRecord& a) {
        if (!a.CoversRange(block)) return;
        const TEscherClientDataRecord* data = FindClientDataChild(a.Parent);
        // The drop-down of an AutoFilter stays even when its anchor meets the test.
        if (const TMsObj* obj = data ? ObjOf(*data) : nullptr; obj && obj->IsAutoFilterDropDown()) return;
        if (TEscherRecord* root = RootOf(a, patriarch); root && std::find(gone.begin(), gone.end(), root) == gone.end())
            gone.push_back(root);
    });
    // Freed objects leave the anchor cache themselves, so the walk above ends before any goes.
    for (TEscherRecord* root : gone) patriarch->Children.Remove(root);
}

// Changes nothing and throws if a copy is not possible, so a caller can stop before any record is
// made. A null block stands for the whole sheet.
void CheckSheetDrawingCopy(TSheet& sheet, const TAnchorRange* block) {
    TDrawing* drawing = sheet.Drawing.IfCreated();
    if (!drawing || !drawing->Context.Patriarch) return;
    // A block copy takes no rules along, so only the objects that go with the block are tested.
    if (block) {
        for (TEscherRecord* root : RootsGoingWith(sheet, *block)) CheckCopyable(root);
        return;
    }
    // Align rules are not read, so a copy could not carry them.
    if (const TEscherSolverContainerRecord* solver = drawing->Context.Solver)
        for (int32_t i = 0; i < solver->Children.Count(); ++i)
            if (dynamic_cast<const TEscherAlignRuleRecord*>(solver->Children.Get(i)))
                throw ETabuloException(u"Shapes aligned by align rules cannot be copied.");
    TEscherContainerRecord* patriarch = drawing->Context.Patriarch;
    for (int32_t i = 0; i < patriarch->Children.Count(); ++i) CheckCopyable(patriarch->Children.Get(i));
}

void CopySheetDrawingObjects(TSheet& sheet, const TAnchorRange& block,
                             const std::vector<std::pair<int32_t, int32_t>>& offsets,
                             const std::function<TCopyKey()>& nextKey, int32_t maxRow, int32_t maxCol) {
    // Taken once: copies that land inside the block are not copied again.
    const std::vector<TEscherRecord*> roots = RootsGoingWith(sheet, block);
    if (roots.empty()) return;
    TDrawing& drawing = *sheet.Drawing.IfCreated();
    // Objects that keep their size take it again from the sheet at their new place.
    TSheetAnchorSizes sizes(sheet, maxRow, maxCol);
    // The pointer leads to a local object, so it must be cleared on both ways out, or the drawing
    // would keep a dangling pointer.
    drawing.Context.SheetSizes = &sizes;
    try {
        for (const auto& offset : offsets) {
            // Plain names, not a structured binding: the lambda below captures them.
            const int32_t rowOffset = offset.first, colOffset = offset.second;
            // A copy onto the source itself is left out, and no key is used up for it.
            if (rowOffset == 0 && colOffset == 0) continue;
            // Each target gets a key of its own, shared by all the roots copied there, which keeps
            // one round of copies distinct from the next.
            const TEscherCopyStamp stamp{nextKey(), 0};
            for (TEscherRecord* root : roots) {
                TEscherRecord* copy = root->CopyWithinSheet(rowOffset, colOffset, stamp);
                ForEachClientData(copy, [&](TEscherClientDataRecord& data) {
                    // The copy's formulas follow it as those of the copied cells do.
                    CopyInObjectFormulas(data, rowOffset, colOffset);
                    // Two objects of a sheet never share an id: notes and linked controls find them by it.
                    if (data.ClientData->ClientType() != ClientTypeObject) return;
                    // Tested before the increment, which would otherwise overflow. With a highest
                    // id of 7 the next copied object gets 8.
                    if (drawing.Context.MaxObjId == INT32_MAX) throw EIntOverflow();
                    data.ClientData->SetObjId(++drawing.Context.MaxObjId);
                });
            }
        }
    } catch (...) {
        // The cleanup for a failed copy; the exception then goes on to the caller.
        drawing.Context.SheetSizes = nullptr;
        throw;
    }
    drawing.Context.SheetSizes = nullptr;
}

// Copies the shape that belongs to a comment and returns the object data of the copy, for the
// caller to tie to the new comment. Null if the box is not part of this sheet's drawing or the
// copy holds no object data.
TEscherClientDataRecord* CopyCommentShape(TSheet& sheet, TEscherClientDataRecord* box, int32_t rowOffset,
                                          int32_t colOffset, const TCopyKey& key, int32_t maxRow, int32_t maxCol) {
    TDrawing* drawing = sheet.Drawing.IfCreated();
    // Comparing the cache pointers rejects a box from another sheet, whose root must not be copied
    // under this patriarch.
    if (!box || !drawing || !drawing->Context.Patriarch || box->DwgCache != &drawing->Context) return nullptr;
    TEscherRecord* root = box->FindRoot();
    if (!root || root->Parent != drawing->Context.Patriarch) return nullptr;
    const TEscherCopyStamp stamp{key, 0};
    TEscherRecord* copy = root->CopyWithinSheet(rowOffset, colOffset, stamp);
    // A box drawn beside its cell would cross the sheet's edge beside a cell at the edge: it
    // moves back inside, as a spreadsheet places it.
    if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(copy))
        if (auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(shape->ClientAnchor()))
            anchor->KeepInside(maxRow, maxCol);
    TEscherClientDataRecord* copied = nullptr;
    ForEachClientData(copy, [&](TEscherClientDataRecord& data) {
        // Only the first object record found gets a new id and is returned.
        if (copied || data.ClientData->ClientType() != ClientTypeObject) return;
        if (drawing->Context.MaxObjId == INT32_MAX) throw EIntOverflow();
        data.ClientData->SetObjId(++drawing->Context.MaxObjId);
        copied = &data;
    });
    return copied;
}

// Copies the objects first and the connector rules second, since the rules need the ids of the
// finished copies. One stamp serves both steps, and through it a source shape finds its copy.
void CopySheetDrawing(TSheet& source, TSheet& dest, const TCopyKey& key) {
    const TDrawing* from = source.Drawing.IfCreated();
    if (!from || !from->Context.Patriarch) return;
    TEscherContainerRecord* patriarch = from->Context.Patriarch;
    TDrawing& to = *dest.Drawing;
    to.CreateDrawing();
    // Read only after CreateDrawing, so that the target has a patriarch to take the copies.
    TEscherContainerRecord* target = to.Context.Patriarch;
    TEscherDwgGroupCache* group = to.DrawingGroup->GroupContext.get();
    const TEscherCopyStamp stamp{key, 0};
    for (int32_t i = 0; i < patriarch->Children.Count(); ++i) {
        TEscherRecord* child = patriarch->Children.Get(i);
        // The new drawing has a patriarch shape of its own.
        if (IsPatriarchShape(child)) continue;
        auto copy = child->CopyTo(0, 0, stamp, group, &to.Context);
        // The parent is set before ownership passes to the list, as the local pointer is empty
        // after the move.
        copy->Parent = target;
        target->Children.Add(std::move(copy));
    }
    // The rules that join connectors to shapes name the shapes by id: the copies' ids now.
    TEscherSolverContainerRecord* solver = from->Context.Solver;
    TEscherContainerRecord* root = to.Root();
    // Without rules to copy, the target's solver is left as it is.
    if (!solver || solver->Children.Count() == 0 || !root) return;
    auto copy = solver->CopyTo(0, 0, stamp, group, &to.Context);
    auto* rules = static_cast<TEscherSolverContainerRecord*>(copy.get());
    rules->Parent = root;
    // The raw pointer stays valid after the move below: only the ownership changes hands, not the
    // record's address.
    to.Context.Solver = rules;
    root->Children.Add(std::move(copy));
    // Writes the id of the copied shape into the rule's bytes at offset, lowest byte first: id
    // 1025 becomes 01 04 00 00. A shape that is missing or has no copy under this stamp gives 0.
    auto renumber = [&](TEscherRecord* rule, size_t offset, TEscherSpRecord* shape) {
        auto* data = static_cast<TEscherDataRecord*>(rule);
        // A rule too short to hold the four bytes is left alone, which also keeps the write below
        // within the data.
        if (data->Data.size() < offset + 4) return;
        auto* copied = shape ? dynamic_cast<TEscherSpRecord*>(shape->GetCopiedTo(stamp)) : nullptr;
        const uint32_t id = copied ? copied->ShapeId() : 0;
        for (size_t b = 0; b < 4; ++b) data->Data[offset + b] = static_cast<uint8_t>(id >> (8 * b));
    };
    // Source and copied rules are paired by index, so both lists must be in the same order; the
    // shorter one ends the loop.
    for (int32_t i = 0; i < rules->Children.Count() && i < solver->Children.Count(); ++i) {
        // The shape pointers are taken from the source rule, because the source shapes are the
        // ones that know their copies.
        TEscherRecord* source = solver->Children.Get(i);
        TEscherRecord* rule = rules->Children.Get(i);
        if (auto* c = dynamic_cast<TEscherConnectorRuleRecord*>(source)) {
            // The ids lie one after another from offset 4: the first shape's at 4, the second's at
            // 8, the third's at 12.
            for (size_t k = 0; k < c->Shapes.size(); ++k) renumber(rule, 4 + 4 * k, c->Shapes[k]);
        } else if (auto* one = dynamic_cast<TEscherSingleShapeRuleRecord*>(source)) {
            renumber(rule, 4, one->Shape);
        }
        // Has to follow the renumbering, so that the rule looks its shapes up by the new ids.
        if (auto* r = dynamic_cast<TRuleRecord*>(rule)) r->ResolveShapes();
    }
}

} // namespace tabulo
