// Inserting, deleting, moving, copying and clearing blocks of cells of one sheet, with every
// formula, name, merged range, hyperlink, validation, page break and drawing object of the
// workbook following.
// Every check that can refuse an edit runs before anything changes.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Features/PivotTables.h"
#include "Source/XlsAdapter/Model/EditGrid.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/PageBreaks.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

constexpr int32_t MaxRow = TbuConsts::MaxRowIndex;
constexpr int32_t MaxCol = TbuConsts::MaxColumnIndex;

bool WholeRows(const TXlsCellRange& r) { return r.Left <= 0 && r.Right >= MaxCol; }
bool WholeCols(const TXlsCellRange& r) { return r.Top <= 0 && r.Bottom >= MaxRow; }

bool Intersects(const TXlsCellRange& a, const TXlsCellRange& b) {
    return a.Top <= b.Bottom && b.Top <= a.Bottom && a.Left <= b.Right && b.Left <= a.Right;
}
bool Contains(const TXlsCellRange& outer, const TXlsCellRange& inner) {
    return outer.Top <= inner.Top && inner.Bottom <= outer.Bottom && outer.Left <= inner.Left &&
           inner.Right <= outer.Right;
}

// row (col) past lastRow (lastCol), the last of the grid the edit keeps to.
[[noreturn]] void RaiseTooManyRows(int64_t row, int32_t lastRow) {
    XlsMessages::RaiseError(TXlsErr::TooManyRows,
                            {static_cast<int32_t>(std::min<int64_t>(row + 1, INT32_MAX)), lastRow + 1});
}
[[noreturn]] void RaiseTooManyColumns(int64_t col, int32_t lastCol) {
    XlsMessages::RaiseError(TXlsErr::TooManyColumns,
                            {static_cast<int32_t>(std::min<int64_t>(col + 1, INT32_MAX)), lastCol + 1});
}

// Where a cell of the edited sheet lands when rowCount (colCount) blocks are inserted at range;
// negative counts delete (a cell inside the deleted block keeps its place: it goes anyway).
void ShiftedCell(const TXlsCellRange& range, int32_t rowCount, int32_t colCount, int32_t& row, int32_t& col) {
    if (rowCount != 0 && col >= range.Left && col <= range.Right && row >= range.Top) {
        const int64_t n = int64_t(rowCount) * (range.Bottom - range.Top + 1);
        if (n > 0 || row >= range.Top - n) row = static_cast<int32_t>(row + n);
    }
    if (colCount != 0 && row >= range.Top && row <= range.Bottom && col >= range.Left) {
        const int64_t n = int64_t(colCount) * (range.Right - range.Left + 1);
        if (n > 0 || col >= range.Left - n) col = static_cast<int32_t>(col + n);
    }
}

// Notes follow their cells; those of cells that go (deleted, or covered by moved cells) go too,
// with their comment shapes. The boxes of the notes that stay are left where they are drawn.
void ShiftNotes(TNoteList& notes, TDrawing* drawing, const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                const TXlsCellRange* gone) {
    notes.Rearrange(drawing, [&](const TNoteRecord&, int32_t& row, int32_t& col) {
        if (gone && gone->HasCell(row, col)) return false;
        ShiftedCell(range, rowCount, colCount, row, col);
        return true;
    });
}

void MoveNotes(TNoteList& notes, TDrawing* drawing, const TXlsCellRange& block, int32_t destRow, int32_t destCol) {
    const TXlsCellRange dest = block.OffsetTo(destRow, destCol);
    notes.Rearrange(drawing, [&](const TNoteRecord&, int32_t& row, int32_t& col) {
        if (block.HasCell(row, col)) {
            row += destRow - block.Top;
            col += destCol - block.Left;
        } else if (dest.HasCell(row, col)) {
            return false;
        }
        return true;
    });
}

// The scope an edit of sheet gives formulas: 3D references name it through its EXTERNSHEET
// entries, and plain references name it in formulas that live on it (own).
TShiftScope EditScope(const TReferences& refs, int32_t sheet, bool own) {
    TShiftScope scope;
    scope.PlainRefs = own;
    scope.NamesEditedSheet = [&refs, sheet](int32_t x) {
        return x >= 0 && x < refs.ExternRefCount() && refs.GetLocalSheetIndex(x) == sheet;
    };
    return scope;
}

} // namespace

// The formulas that drawing objects and charts hold (series, labels, titles, linked cells, input
// ranges), with the scope an edit of sheet gives them: a chart names its data through the
// sheet's name wherever the chart is, a plain reference of an object names the object's sheet.
void TWorkbook::ForEachObjectFormulaScope(int32_t sheet, const std::function<void(TSheet&, const TShiftScope&)>& visit) {
    const TShiftScope other = EditScope(FGlobals->References, sheet, false);
    const TShiftScope own = EditScope(FGlobals->References, sheet, true);
    for (int32_t s = 0; s < FSheets->Count(); ++s)
        if (TSheet* section = (*FSheets)[s]) visit(*section, s == sheet ? own : other);
}

// The worksheet ranges of the pivot caches that lie on the sheet (1-based).
void TWorkbook::ForEachPivotSource(int32_t sheet, const std::function<void(const TXlsCellRange&)>& visit) const {
    const std::u16string name = FGlobals->GetSheetName(sheet);
    auto look = [&](const TXlsxPivotCacheList& caches) {
        for (int32_t i = 0; i < caches.Count(); ++i) {
            const TCacheSourceRecord* source = caches.GetItem(i).Source();
            if (!source) continue;
            auto one = [&](const TWorksheetSource* w) {
                if (w && w->Ref.HasValue && !w->Sheet.empty() && AsciiEqualsIgnoreCase(w->Sheet, name)) visit(w->Ref);
            };
            one(source->WorksheetSource.get());
            if (source->Consolidation)
                for (const auto& set : source->Consolidation->RangeSets) one(set->Source.get());
        }
    };
    look(FGlobals->PivotCaches);
    for (const auto& ext : FGlobals->ExtPivotCaches)
        if (ext) look(*ext);
}

void TWorkbook::ShiftPivots(int32_t sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    const std::u16string name = FGlobals->GetSheetName(sheet);
    FGlobals->PivotCaches.InsertRange(name, range, rowCount, colCount);
    for (const auto& ext : FGlobals->ExtPivotCaches)
        if (ext) ext->InsertRange(name, range, rowCount, colCount);
    if (TXlsxPivotTableList* pivots = (*FSheets)[sheet]->XlsxPivotTables.IfCreated())
        pivots->InsertRange(range, rowCount, colCount);
}

void TWorkbook::MovePivots(int32_t sheet, const TXlsCellRange& range, int32_t destRow, int32_t destCol) {
    const std::u16string name = FGlobals->GetSheetName(sheet);
    FGlobals->PivotCaches.MoveRange(name, range, destRow, destCol);
    for (const auto& ext : FGlobals->ExtPivotCaches)
        if (ext) ext->MoveRange(name, range, destRow, destCol);
    if (TXlsxPivotTableList* pivots = (*FSheets)[sheet]->XlsxPivotTables.IfCreated())
        pivots->MoveRange(range, destRow, destCol);
}

// The formulas of every sheet and the defined names, each with the scope an edit of one sheet
// gives it. visit receives the tokens, the cell they are measured from (-1 for names), the scope
// and the formula record (null for names and array bodies).
void TWorkbook::ForEachFormulaOf(int32_t sheet,
                                 const std::function<void(TParsedTokenList&, int32_t row, int32_t col,
                                                          const TShiftScope&, TFormulaRecord*)>& visit) {
    const TShiftScope other = EditScope(FGlobals->References, sheet, false);
    TShiftScope own = EditScope(FGlobals->References, sheet, true);
    own.Masters = true;
    TShiftScope ownBody = own;
    ownBody.Masters = false;
    for (int32_t s = 0; s < FSheets->Count(); ++s) {
        TSheet* section = (*FSheets)[s];
        if (!section || !section->Cells.IfCreated()) continue;
        const bool edited = s == sheet;
        for (TFormulaRecord* f = section->Cells->FormulaCache().First(); f; f = f->CacheNext()) {
            if (!edited && !f->HasCrossSheetRefs()) continue;
            visit(f->GetTokens(), f->Row, f->Column, edited ? own : other, f);
            if (TArrayRecord* a = f->GetArrayRecord()) visit(a->Tokens(), f->Row, f->Column, edited ? ownBody : other, nullptr);
        }
    }
    for (int32_t i = 0; i < FGlobals->Names.Count(); ++i) {
        TNameRecord* name = FGlobals->Names[i];
        if (name && name->Tokens) visit(*name->Tokens, -1, -1, other, nullptr);
    }
}

void TWorkbook::CheckArraysForEdit(int32_t sheet, const std::function<bool(const TXlsCellRange&)>& refused) {
    TSheet* section = (*FSheets)[sheet];
    if (!section || !section->Cells.IfCreated()) return;
    for (TFormulaRecord* f = section->Cells->FormulaCache().First(); f; f = f->CacheNext()) {
        if (const TArrayRecord* a = f->GetArrayRecord(); a && refused(a->Range()))
            XlsMessages::RaiseError(TXlsErr::CantChangePartOfArrayFormula);
        if (const TTableRecord* t = f->GetTableRecord(); t && refused(t->Range()))
            XlsMessages::RaiseError(TXlsErr::CantChangePartOfTable);
    }
}

void TWorkbook::CheckRoomForInsert(int32_t sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    TSheet& section = *(*FSheets)[sheet];
    for (const bool rows : {true, false}) {
        const int32_t count = rows ? rowCount : colCount;
        if (count <= 0) continue;
        // Everything is looked at along the axis that grows: rows as they are, columns transposed.
        const TXlsCellRange band = rows ? range : range.Transposed();
        const TEditGrid grid = TEditGridScope::Current();
        const int32_t max = rows ? grid.LastRow : grid.LastCol;
        const int64_t n = int64_t(count) * band.RowCount();
        int64_t last = -1;
        if (TCellList* cells = section.Cells.IfCreated())
            last = rows ? cells->LastRowInColumns(range.Left, range.Right) : cells->LastColumnInRows(range.Top, range.Bottom);
        auto widen = [&](const TXlsCellRange& cellRange) {
            const TXlsCellRange r = rows ? cellRange : cellRange.Transposed();
            if (r.Bottom >= band.Top && r.Right >= band.Left && r.Left <= band.Right) last = std::max<int64_t>(last, r.Bottom);
        };
        if (TMergedCellList* merged = section.MergedCells.IfCreated())
            for (const TXlsCellRange& r : merged->Ranges().ToCellRanges(false)) widen(r);
        if (THLinkList* links = section.HyperLinks.IfCreated())
            for (int32_t i = 0; i < links->Count(); ++i) widen(links->GetItem(i).GetRange());
        if (const TXlsxPivotTableList* pivots = section.XlsxPivotTables.IfCreated())
            for (int32_t i = 0; i < pivots->Count(); ++i)
                if (const TXlsxPivotLocationRecord* at = pivots->GetItem(i).Location(); at && at->Ref.HasValue)
                    widen(at->Ref.Dec());
        ForEachPivotSource(sheet, [&](const TXlsCellRange& r) { widen(r.Dec()); });
        if (const TNoteList* notes = section.Notes.IfCreated())
            notes->ForEach([&](const TNoteRecord& note) {
                widen(TXlsCellRange::Create(note.Row, note.Col, note.Row, note.Col));
            });
        // Objects that follow the lines inserted: those that lie across the band's width.
        ForEachMovingSheetAnchor(section, [&](int32_t top, int32_t left, int32_t bottom, int32_t right) {
            const TXlsCellRange r = rows ? TXlsCellRange::Create(top, left, bottom, right)
                                         : TXlsCellRange::Create(left, top, right, bottom);
            if (r.Bottom >= band.Top && r.Left >= band.Left && r.Right <= band.Right) last = std::max<int64_t>(last, r.Bottom);
        });
        if (TSheetGlobals* g = section.SheetGlobals.IfCreated(); g && (rows ? WholeRows(range) : WholeCols(range))) {
            const TPageBreakList* b = rows ? static_cast<const TPageBreakList*>(g->HPageBreaks.get()) : g->VPageBreaks.get();
            // A break at the grid's end stays there; the others move with the lines and must
            // still find a place.
            for (int32_t i = 0; b && i < b->Count(); ++i)
                if (const TPageBreak& k = b->GetItem(i); !b->AtGridEnd(k)) last = std::max<int64_t>(last, k.GetPosition());
        }
        if (last >= band.Top && last + n > max) rows ? RaiseTooManyRows(last + n, max) : RaiseTooManyColumns(last + n, max);
    }
}

void TWorkbook::ShiftReferences(int32_t sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    // Nothing inserted or deleted moves no reference: a copy over what is there walks no formula.
    if (rowCount == 0 && colCount == 0) return;
    ForEachFormulaOf(sheet, [&](TParsedTokenList& tokens, int32_t row, int32_t col, const TShiftScope& scope,
                                TFormulaRecord* record) {
        TShiftBase base{std::max(row, 0), std::max(col, 0), std::max(row, 0), std::max(col, 0)};
        if (scope.PlainRefs && row >= 0) ShiftedCell(range, rowCount, colCount, base.NewRow, base.NewCol);
        if (record && !TReferenceShift::MayReach(tokens, range, rowCount, colCount, base, scope)) return;
        TReferenceShift::InsertInTokens(tokens, range, rowCount, colCount, base, scope);
    });
    InsertInObjectFormulas(sheet, range, rowCount, colCount);
}

void TWorkbook::InsertAndCopyRange(int32_t sheet, const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                                   int32_t rowCount, int32_t colCount, int32_t copyMode, bool wholeLines,
                                   int32_t pasteCopies, bool pasteDown) {
    TSheet& section = *(*FSheets)[sheet];
    rowCount = std::max(rowCount, 0);
    colCount = rowCount > 0 ? 0 : std::max(colCount, 0);
    const bool paste = rowCount == 0 && colCount == 0;
    // The blocks go one below the other (down) or side by side: as many as are inserted, or as
    // the paste asks for.
    const int32_t copies = paste ? std::max(pasteCopies, 1) : std::max(rowCount, colCount);
    const bool down = paste ? pasteDown : colCount == 0;
    const TXlsCellRange target = source.OffsetTo(destRow, destCol);
    // Every block the copies land on.
    const int64_t spanBottom = down ? target.Top + int64_t(copies) * target.RowCount() - 1 : target.Bottom;
    const int64_t spanRight = down ? target.Right : target.Left + int64_t(copies) * target.ColCount() - 1;
    // The room made: the target's band, or whole rows (columns) through it.
    TXlsCellRange dest = target;
    if (wholeLines && rowCount > 0) dest.Left = 0, dest.Right = MaxCol;
    if (wholeLines && colCount > 0) dest.Top = 0, dest.Bottom = MaxRow;
    // Checks first: room on the sheet, no array or data table cut in two by the insertion.
    const TEditGrid grid = TEditGridScope::Current();
    // Every block a copy lands on must lie inside the grid; room made without copies only needs
    // its first block there (what it pushes along is measured below).
    const bool copied = paste || copyMode != 2;
    if (copied ? spanBottom > grid.LastRow : int64_t(target.Bottom) > grid.LastRow)
        RaiseTooManyRows(copied ? spanBottom : target.Bottom, grid.LastRow);
    if (copied ? spanRight > grid.LastCol : int64_t(target.Right) > grid.LastCol)
        RaiseTooManyColumns(copied ? spanRight : target.Right, grid.LastCol);
    const TXlsCellRange span = TXlsCellRange::Create(target.Top, target.Left, static_cast<int32_t>(spanBottom),
                                                     static_cast<int32_t>(spanRight));
    // The block of the copy that holds a cell of the span.
    auto blockAt = [&](int32_t row, int32_t col) {
        const int32_t k = down ? (row - target.Top) / target.RowCount() : (col - target.Left) / target.ColCount();
        return down ? target.OffsetTo(target.Top + k * target.RowCount(), target.Left)
                    : target.OffsetTo(target.Top, target.Left + k * target.ColCount());
    };
    CheckRoomForInsert(sheet, dest, rowCount, colCount);
    CheckArraysForEdit(sheet, [&](const TXlsCellRange& a) {
        if (rowCount > 0) return a.Top < dest.Top && a.Bottom >= dest.Top && a.Right >= dest.Left && a.Left <= dest.Right;
        if (colCount > 0) return a.Left < dest.Left && a.Right >= dest.Left && a.Bottom >= dest.Top && a.Top <= dest.Bottom;
        // A copy over what is there must not land on part of an array.
        if (copyMode == 2 || !Intersects(a, span)) return false;
        return !Contains(blockAt(std::max(a.Top, span.Top), std::max(a.Left, span.Left)), a);
    });
    const bool copiesObjects = copyMode == 0 || copyMode == 4;
    if (copiesObjects) {
        const TAnchorRange block{source.Top, source.Left, source.Bottom, source.Right};
        CheckSheetDrawingCopy(section, &block);
    }
    // Where the source is once room is made.
    TXlsCellRange from = source;
    int32_t r0 = source.Top, c0 = source.Left, r1 = source.Bottom, c1 = source.Right;
    ShiftedCell(dest, rowCount, colCount, r0, c0);
    ShiftedCell(dest, rowCount, colCount, r1, c1);
    from = TXlsCellRange::Create(r0, c0, r1, c1);

    ShiftReferences(sheet, dest, rowCount, colCount);
    TSheetInfo info(sheet, false, &section, &section, FGlobals.get(), FGlobals.get(), sheet, sheet);
    if (section.Cells.IfCreated()) {
        section.Cells->InsertRange(dest, rowCount, colCount);
        if (copyMode != 2)
            section.Cells->CopyRange(from, target.Top, target.Left, down ? copies : 1, down ? 1 : copies, copyMode,
                                     &info, paste);
        // Rows that received cells get the ROW records every row with cells has: those of the
        // copies when pasting (so that a paste costs what it copies), all from the room made on
        // when inserting.
        if (paste)
            section.Cells->EnsureRowRecordsFrom(span.Top, span.Bottom);
        else
            section.Cells->EnsureRowRecordsFrom(std::min(dest.Top, from.Top));
    }
    if (section.MergedCells.IfCreated()) {
        TRangeValuesList& merged = section.MergedCells->Ranges();
        merged.InsertCells(dest, rowCount, colCount);
        if (copyMode != 2 && copyMode != 1 && copyMode != 3)
            merged.AddCopiedRanges(from, target.Top, target.Left, down ? copies : 1, down ? 1 : copies);
    }
    // The features copy block by block when pasting; an insertion copies into all its blocks at once.
    const int32_t featureCopies = paste ? copies : 1;
    auto blockTop = [&](int32_t k) { return down ? target.Top + k * target.RowCount() : target.Top; };
    auto blockLeft = [&](int32_t k) { return down ? target.Left : target.Left + k * target.ColCount(); };
    if (TConditionalFormatDXFList* formats = section.ConditionalFormats.IfCreated()) {
        if (copyMode == 2 || wholeLines)
            formats->InsertCells(dest, rowCount, colCount);
        else
            for (int32_t k = 0; k < featureCopies; ++k)
                formats->InsertAndCopyCells(source, blockTop(k), blockLeft(k), rowCount, colCount);
    }
    if (section.DataValidations.IfCreated()) {
        if (copyMode == 2 || wholeLines)
            section.DataValidations->InsertCells(dest, rowCount, colCount);
        else
            for (int32_t k = 0; k < featureCopies; ++k)
                section.DataValidations->InsertAndCopyCells(source, blockTop(k), blockLeft(k), rowCount, colCount);
    }
    if (TNoteList* notes = section.Notes.IfCreated(); notes && (rowCount > 0 || colCount > 0))
        ShiftNotes(*notes, section.Drawing.IfCreated(), dest, rowCount, colCount, nullptr);
    if (THLinkList* links = section.HyperLinks.IfCreated()) {
        links->InsertAndCopyRange(dest, dest.Top, dest.Left, info, THLinkList::InsertWithoutCopy, rowCount, colCount);
        // The copies that carry cells carry their links too, and replace those of the cells they land on.
        if (copyMode == 0 || copyMode == 4)
            links->PasteRange(from, target.Top, target.Left, down ? copies : 1, down ? 1 : copies, &info);
    }
    if (section.SheetGlobals.IfCreated()) {
        const int64_t n = int64_t(rowCount) * dest.RowCount();
        const int64_t m = int64_t(colCount) * (dest.Right - dest.Left + 1);
        if (WholeRows(dest) && n > 0 && section.SheetGlobals->HPageBreaks)
            section.SheetGlobals->HPageBreaks->InsertRowsOrCols(dest.Top, static_cast<int32_t>(n));
        if (WholeCols(dest) && m > 0 && section.SheetGlobals->VPageBreaks)
            section.SheetGlobals->VPageBreaks->InsertRowsOrCols(dest.Left, static_cast<int32_t>(m));
    }
    if (TColInfoList* cols = section.ColumnInfo.IfCreated(); cols && WholeCols(dest) && colCount > 0)
        cols->InsertColumns(dest.Left, colCount * dest.ColCount());
    // Objects last: those that keep their size or place measure the sheet as it now is.
    auto lines = [](int32_t count, int32_t size, int32_t max) {
        return static_cast<int32_t>(std::min<int64_t>(int64_t(count) * size, int64_t(max) + 1));
    };
    if (rowCount > 0)
        ShiftSheetDrawingAnchors(section, true, dest.Top, lines(rowCount, dest.RowCount(), MaxRow), dest.Left, dest.Right,
                                 grid.LastRow, grid.LastCol);
    if (colCount > 0)
        ShiftSheetDrawingAnchors(section, false, dest.Left, lines(colCount, dest.ColCount(), MaxCol), dest.Top,
                                 dest.Bottom, grid.LastRow, grid.LastCol);
    // Notes are formula-like: every copy but the formats-only one carries them, each with a copy
    // of its box; a note already on a target cell gives way with its box.
    if (TNoteList* notes = section.Notes.IfCreated(); notes && copyMode != 2 && copyMode != 5) {
        std::vector<const TNoteRecord*> sources;
        notes->ForEach([&](const TNoteRecord& n) {
            if (from.HasCell(n.Row, n.Col)) sources.push_back(&n);
        });
        // Every copy with its box first, then placed: placing may drop a source note.
        struct TPlaced {
            int32_t Row, Col;
            TRecordPtr<TNoteRecord> Note;
        };
        std::vector<TPlaced> placed;
        for (int32_t k = 0; k < copies; ++k) {
            const int32_t dr = target.Top - from.Top + (down ? k * target.RowCount() : 0);
            const int32_t dc = target.Left - from.Left + (down ? 0 : k * target.ColCount());
            if (dr == 0 && dc == 0) continue;
            for (const TNoteRecord* n : sources) {
                TRecordPtr<TNoteRecord> copy = TBaseRecord::CloneAs<TNoteRecord>(n, &info);
                info.NextCopyCounter();
                const TCopiedGen gen = info.GetCopiedGen();
                if (TEscherClientDataRecord* box = CopyCommentShape(section, n->ClientData, dr, dc,
                                                                    TCopyKey{static_cast<int64_t>(gen.Counter), gen.Generation},
                                                                    grid.LastRow, grid.LastCol)) {
                    copy->ClientData = box;
                    copy->ObjId = box->ClientData->ObjId();
                }
                placed.push_back({n->Row + dr, n->Col + dc, std::move(copy)});
            }
        }
        // A paste over what is there clears the notes of the cells it lands on, as it clears the cells.
        if (paste) {
            std::vector<std::pair<int32_t, int32_t>> covered;
            notes->ForEach([&](const TNoteRecord& n) {
                if (span.HasCell(n.Row, n.Col)) covered.emplace_back(n.Row, n.Col);
            });
            for (const auto& [row, col] : covered) notes->DeleteNote(row, col, section.Drawing.IfCreated());
        }
        for (TPlaced& p : placed) {
            notes->DeleteNote(p.Row, p.Col, section.Drawing.IfCreated());
            notes->AddToRow(TCell::Create(p.Col, TNoteRecordList::NoXF, std::move(p.Note)), p.Row);
        }
    }
    if (copiesObjects) {
        std::vector<std::pair<int32_t, int32_t>> offsets;
        for (int32_t k = 0; k < copies; ++k)
            offsets.emplace_back(target.Top - from.Top + (down ? k * target.RowCount() : 0),
                                 target.Left - from.Left + (down ? 0 : k * target.ColCount()));
        CopySheetDrawingObjects(section, TAnchorRange{from.Top, from.Left, from.Bottom, from.Right}, offsets,
                                [&info] {
                                    info.NextCopyCounter();
                                    const TCopiedGen gen = info.GetCopiedGen();
                                    return TCopyKey{static_cast<int64_t>(gen.Counter), gen.Generation};
                                },
                                grid.LastRow, grid.LastCol);
    }
    if (rowCount > 0 || colCount > 0) ShiftPivots(sheet, dest, rowCount, colCount);
}

void TWorkbook::DeleteRange(int32_t sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    TSheet& section = *(*FSheets)[sheet];
    rowCount = std::max(rowCount, 0);
    colCount = rowCount > 0 ? 0 : std::max(colCount, 0);
    if (rowCount == 0 && colCount == 0) return;
    const int64_t n = int64_t(rowCount) * range.RowCount(), m = int64_t(colCount) * (range.Right - range.Left + 1);
    const TXlsCellRange gone = rowCount > 0 ? TXlsCellRange::Create(range.Top, range.Left,
                                                                    static_cast<int32_t>(std::min<int64_t>(range.Top + n - 1, MaxRow)), range.Right)
                                            : TXlsCellRange::Create(range.Top, range.Left, range.Bottom,
                                                                    static_cast<int32_t>(std::min<int64_t>(range.Left + m - 1, MaxCol)));
    // An array or data table must go whole or stay whole, and one below (beside) the block must
    // not be cut by the cells moving up (left).
    CheckArraysForEdit(sheet, [&](const TXlsCellRange& a) {
        if (Intersects(a, gone)) return !Contains(gone, a);
        if (rowCount > 0) return (a.Top > gone.Bottom && a.Left < gone.Left && a.Right >= gone.Left) ||
                                 (a.Top > gone.Bottom && a.Left <= gone.Right && a.Right > gone.Right);
        return (a.Left > gone.Right && a.Top < gone.Top && a.Bottom >= gone.Top) ||
               (a.Left > gone.Right && a.Top <= gone.Bottom && a.Bottom > gone.Bottom);
    });
    // A formula left pointing into a deleted array cannot be adjusted either.
    if (section.Cells.IfCreated())
        for (TFormulaRecord* f = section.Cells->FormulaCache().First(); f; f = f->CacheNext()) {
            int32_t mr, mc;
            if (f->GetSharedFormulaKey(mr, mc) && !gone.HasCell(f->Row, f->Column) && gone.HasCell(mr, mc))
                XlsMessages::RaiseError(TXlsErr::CantChangePartOfArrayFormula);
        }

    ShiftReferences(sheet, range, -rowCount, -colCount);
    TSheetInfo info(sheet, false, &section, &section, FGlobals.get(), FGlobals.get(), sheet, sheet);
    if (TCellList* cells = section.Cells.IfCreated()) {
        cells->DeleteRange(range, rowCount, colCount);
        cells->EnsureRowRecordsFrom(range.Top);
    }
    ShiftPivots(sheet, range, -rowCount, -colCount);
    if (section.MergedCells.IfCreated()) section.MergedCells->Ranges().DeleteCells(range, rowCount, colCount);
    if (section.ConditionalFormats.IfCreated()) section.ConditionalFormats->DeleteCells(range, rowCount, colCount);
    if (section.DataValidations.IfCreated()) section.DataValidations->DeleteCells(range, rowCount, colCount);
    if (TNoteList* notes = section.Notes.IfCreated())
        ShiftNotes(*notes, section.Drawing.IfCreated(), range, -rowCount, -colCount, &gone);
    if (section.HyperLinks.IfCreated()) section.HyperLinks->DeleteRange(range, rowCount, info, colCount);
    if (section.SheetGlobals.IfCreated()) {
        if (WholeRows(range) && n > 0 && section.SheetGlobals->HPageBreaks)
            section.SheetGlobals->HPageBreaks->DeleteRowsOrCols(range.Top, static_cast<int32_t>(n));
        if (WholeCols(range) && m > 0 && section.SheetGlobals->VPageBreaks)
            section.SheetGlobals->VPageBreaks->DeleteRowsOrCols(range.Left, static_cast<int32_t>(m));
    }
    if (TColInfoList* cols = section.ColumnInfo.IfCreated(); cols && WholeCols(range) && m > 0)
        cols->DeleteColumns(range.Left, static_cast<int32_t>(m));
    DeleteSheetDrawingObjects(section, gone.Top, gone.Left, gone.Bottom, gone.Right);
    if (rowCount > 0) ShiftSheetDrawingAnchors(section, true, gone.Top, -gone.RowCount(), gone.Left, gone.Right, MaxRow, MaxCol);
    if (colCount > 0) ShiftSheetDrawingAnchors(section, false, gone.Left, -gone.ColCount(), gone.Top, gone.Bottom, MaxRow, MaxCol);
}

void TWorkbook::MoveRange(int32_t sheet, const TXlsCellRange& range, int32_t destRow, int32_t destCol) {
    TSheet& section = *(*FSheets)[sheet];
    const TXlsCellRange dest = range.OffsetTo(destRow, destCol);
    const TEditGrid grid = TEditGridScope::Current();
    if (destRow < 0 || destCol < 0 || int64_t(dest.Bottom) > grid.LastRow || int64_t(dest.Right) > grid.LastCol)
        XlsMessages::RaiseError(TXlsErr::InvalidMoveRangeArguments);
    if (destRow == range.Top && destCol == range.Left) return;
    // An array or data table moves whole or not at all, and none may be overwritten in part.
    CheckArraysForEdit(sheet, [&](const TXlsCellRange& a) {
        if (Intersects(a, range)) return !Contains(range, a);
        return Intersects(a, dest);
    });

    ForEachFormulaOf(sheet, [&](TParsedTokenList& tokens, int32_t row, int32_t col, const TShiftScope& scope,
                                TFormulaRecord*) {
        TShiftBase base{std::max(row, 0), std::max(col, 0), std::max(row, 0), std::max(col, 0)};
        if (scope.PlainRefs && row >= 0 && range.HasCell(row, col)) {
            base.NewRow = row + destRow - range.Top;
            base.NewCol = col + destCol - range.Left;
        }
        TReferenceShift::MoveInTokens(tokens, range, destRow, destCol, base, scope);
    });
    MoveInObjectFormulas(sheet, range, destRow, destCol);
    TSheetInfo info(sheet, false, &section, &section, FGlobals.get(), FGlobals.get(), sheet, sheet);
    if (TCellList* cells = section.Cells.IfCreated()) {
        cells->MoveRange(range, destRow, destCol);
        // Only the rows moved onto received cells.
        cells->EnsureRowRecordsFrom(destRow, destRow + range.RowCount() - 1);
    }
    if (section.MergedCells.IfCreated()) section.MergedCells->Ranges().MoveCells(range, destRow, destCol);
    if (section.ConditionalFormats.IfCreated()) section.ConditionalFormats->MoveCells(range, destRow, destCol);
    if (section.DataValidations.IfCreated()) section.DataValidations->MoveCells(range, destRow, destCol);
    if (TNoteList* notes = section.Notes.IfCreated())
        MoveNotes(*notes, section.Drawing.IfCreated(), range, destRow, destCol);
    if (section.HyperLinks.IfCreated()) section.HyperLinks->MoveRange(range, destRow, info, destCol);
    MoveSheetDrawingAnchors(section, range.Top, range.Left, range.Bottom, range.Right, destRow, destCol, grid.LastRow,
                            grid.LastCol);
    MovePivots(sheet, range, destRow, destCol);
}

void TWorkbook::ClearRange(int32_t sheet, const TXlsCellRange& range, int32_t what) {
    TSheet& section = *(*FSheets)[sheet];
    if (what == 0)
        CheckArraysForEdit(sheet, [&](const TXlsCellRange& a) { return Intersects(a, range) && !Contains(range, a); });
    if (section.Cells.IfCreated()) section.Cells->ClearRange(range, what);
    if (what == 0 && section.HyperLinks.IfCreated()) section.HyperLinks->ClearRange(range);
    if (TNoteList* notes = section.Notes.IfCreated(); notes && what == 0)
        notes->Rearrange(section.Drawing.IfCreated(),
                         [&](const TNoteRecord&, int32_t& row, int32_t& col) { return !range.HasCell(row, col); });
    if (what == 0) DeleteSheetDrawingObjects(section, range.Top, range.Left, range.Bottom, range.Right);
}

} // namespace tabulo
