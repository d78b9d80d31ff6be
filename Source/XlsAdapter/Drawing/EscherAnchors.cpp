/*
 * Turns the position records of drawings into fields and back, and keeps the positions right as
 * the sheet changes. AfterLoad reads the bytes into cells and offsets and drops the bytes when the
 * fields can reproduce them; saving writes kept bytes if there are any and rebuilds them from the
 * fields otherwise. Code that edits the position therefore has to clear Data, or the old place is
 * saved. Anchors that keep their size or place also hold a rectangle in sheet units:
 * SaveAbsolutePosition takes it from the cells, and RestoreAbsolutePosition finds the cells again
 * after sizes or lines have changed.
 */
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"

#include <algorithm>
#include <cmath>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"

namespace tabulo {

namespace {

int32_t Cap(int32_t v, int32_t cap) { return v > cap ? cap : v; }

} // namespace

// Sums the half-open range, so last itself is not counted and a last at or before first gives 0.
// ColumnX and RowY rely on this and swap the ends to measure backwards.
int64_t IAnchorSheetSizes::RowSpan(int32_t first, int32_t last) {
    int64_t sum = 0;
    for (int32_t r = first; r < last; ++r) sum += RowHeight(r);
    return sum;
}

int64_t IAnchorSheetSizes::ColSpan(int32_t first, int32_t last) {
    int64_t sum = 0;
    for (int32_t c = first; c < last; ++c) sum += ColWidth(c);
    return sum;
}

// ---------------------------------------------------------------------------------------------
// Base

TEscherBaseClientAnchorRecord::TEscherBaseClientAnchorRecord(const TEscherRecordHeader& header,
                                                             TEscherDwgGroupCache* groupCache,
                                                             TEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherDataRecord(header, groupCache, dwgCache, parent) {
    Register();
}

// The cache's list holds plain pointers to the anchors, so an anchor added here has to be taken
// out again by its destructor.
void TEscherBaseClientAnchorRecord::Register() {
    if (DwgCache && DwgCache->Anchors) DwgCache->Anchors->Add(this);
}

TEscherBaseClientAnchorRecord::~TEscherBaseClientAnchorRecord() {
    // While the cache is being torn down its list is left alone; otherwise the anchor must leave
    // it, or the list would keep a pointer to a dead record.
    if (DwgCache && !DwgCache->TearingDown && DwgCache->Anchors) DwgCache->Anchors->Remove(this);
}

std::unique_ptr<TEscherRecord> TEscherBaseClientAnchorRecord::CopyTo(int32_t rowOffset, int32_t colOffset,
                                                                     const TEscherCopyStamp& stamp,
                                                                     TEscherDwgGroupCache* groupCache,
                                                                     TEscherDwgCache* dwgCache) {
    auto copy = TEscherDataRecord::CopyTo(rowOffset, colOffset, stamp, groupCache, dwgCache);
    // The copy is entered in the list of its own cache, which may belong to another sheet than the
    // source's.
    static_cast<TEscherBaseClientAnchorRecord*>(copy.get())->Register();
    return copy;
}

void TEscherBaseClientAnchorRecord::AfterLoad() {
    // The fields must be read before the comparison below. A Dx1 of 2000, for example, is read as
    // 1024 and written as 1024, so the bytes differ and Data stays.
    ReadFields(Data);
    // The bytes go when the fields give them back exactly; odd anchors (values above their caps,
    // an end before the start, another length) keep them for saving.
    if (GetAnchorData() == Data) {
        Data.clear();
        Data.shrink_to_fit();
    }
}

void TEscherBaseClientAnchorRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData,
                                                 TBreakList& breaks) const {
    // Kept bytes go out unchanged, whatever the fields say; only with Data empty are the fields
    // written.
    if (!Data.empty() || Size == 0) return TEscherDataRecord::SaveToStream(stream, saveData, breaks);
    SaveHeader(stream, breaks);
    SaveBytes(stream, breaks, GetAnchorData());
}

// ---------------------------------------------------------------------------------------------
// Image anchors

TEscherImageAnchorRecord::TEscherImageAnchorRecord(const TEscherRecordHeader& header,
                                                   TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                                   TEscherContainerRecord* parent, bool isChart)
    : TEscherBaseClientAnchorRecord(header, groupCache, dwgCache, parent), IsChartAnchor(isChart) {}

// The unnamed int only tells this constructor from the ordinary copy constructor. The rectangle is
// shared with the source, which works because SaveAbsolutePosition puts a new rectangle in place
// rather than changing the old one.
TEscherImageAnchorRecord::TEscherImageAnchorRecord(const TEscherImageAnchorRecord& other, int)
    : TEscherBaseClientAnchorRecord(other, 0), Flags(other.Flags), Row1(other.Row1), Col1(other.Col1),
      Row2(other.Row2), Col2(other.Col2), Dx1(other.Dx1), Dy1(other.Dy1), Dx2(other.Dx2), Dy2(other.Dy2),
      IsChartAnchor(other.IsChartAnchor), KeptByNote(other.KeptByNote), CellAnchorKind(other.CellAnchorKind),
      AbsoluteRect(other.AbsoluteRect) {}

std::unique_ptr<TEscherRecord> TEscherImageAnchorRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherImageAnchorRecord(*this, 0));
}

std::unique_ptr<TEscherRecord> TEscherImageAnchorRecord::CopyTo(int32_t rowOffset, int32_t colOffset,
                                                                const TEscherCopyStamp& stamp,
                                                                TEscherDwgGroupCache* groupCache,
                                                                TEscherDwgCache* dwgCache) {
    auto copy = TEscherBaseClientAnchorRecord::CopyTo(rowOffset, colOffset, stamp, groupCache, dwgCache);
    auto* a = static_cast<TEscherImageAnchorRecord*>(copy.get());
    // A chart anchor's numbers are not sheet cells and are not shifted. With both offsets zero the
    // copied bytes stay valid and are kept. The shifted cells are not limited here; GetAnchorData
    // limits them when writing.
    if (!a->IsChartAnchor && (rowOffset != 0 || colOffset != 0)) {
        a->Row1 += rowOffset;
        a->Row2 += rowOffset;
        a->Col1 += colOffset;
        a->Col2 += colOffset;
        a->Data.clear();
    }
    // The copy gets a rectangle of its own, then finds its cells with the sizes of the target
    // sheet. A type 2 anchor keeps the shifted start cell, while a type 3 one is measured from the
    // sheet's origin again, which replaces the shift above.
    if (AbsoluteRect) {
        a->AbsoluteRect = std::make_shared<TAbsoluteAnchorRect>(*AbsoluteRect);
        // The copy is not under its shape yet, so whether it belongs to a comment is asked of this
        // anchor; comments keep the cells they were given.
        if (dwgCache && dwgCache->SheetSizes && !IsCommentAnchor()) a->RestoreAbsolutePosition(dwgCache->SheetSizes);
    }
    return copy;
}

void TEscherImageAnchorRecord::ReadFields(std::span<const uint8_t> body) {
    // A field that does not fit wholly in the body keeps the value it had, so a short record is
    // read as far as it goes.
    auto field = [&](int64_t offset, int32_t cap, int32_t& target) {
        if (static_cast<uint64_t>(offset) + 2 <= body.size()) target = Cap(BitOps::GetWord(body, offset), cap);
    };
    field(0, 0xFFFF, Flags);
    field(2, 0xFFFF, Col1);
    field(4, 1024, Dx1);
    field(6, 0xFFFF, Row1);
    field(8, 255, Dy1);
    field(10, 0xFFFF, Col2);
    field(12, 1024, Dx2);
    field(14, 0xFFFF, Row2);
    field(16, 255, Dy2);
    // Chart positions may be negative, so the four are read again as signed words: 0xFFFF, first
    // taken as 65535, becomes -1. GetAnchorData writes -1 back as 0xFFFF.
    if (IsChartAnchor) {
        auto signedField = [&](int64_t offset, int32_t& target) {
            if (static_cast<uint64_t>(offset) + 2 <= body.size())
                target = static_cast<int16_t>(BitOps::GetWord(body, offset));
        };
        signedField(2, Col1);
        signedField(6, Row1);
        signedField(10, Col2);
        signedField(14, Row2);
    } else {
        KeepInBinarySheet();
    }
    // Comes after the columns are held at the sheet's edge, since that can change which end comes
    // first.
    Normalize();
}

void TEscherImageAnchorRecord::KeepInBinarySheet() {
    // A binary sheet ends at column 255 (IV); its rows end where the 16-bit field does.
    constexpr int32_t lastCol = 255;
    if (Col1 <= lastCol && Col2 <= lastCol) return;
    // Taken before the columns are changed, because the note reports the index found in the file.
    const int32_t past = std::max(Col1, Col2);
    // Held at the sheet's right edge: an anchor that ended at the start of the column after the
    // last keeps its place exactly.
    if (Col1 > lastCol) Col1 = lastCol, Dx1 = 1024;
    if (Col2 > lastCol) Col2 = lastCol, Dx2 = 1024;
    // The columns are corrected even without a cache; only the note needs one. As the corrected
    // fields no longer match the file, AfterLoad keeps the original bytes until an edit clears
    // them.
    if (!DwgCache) return;
    const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(Parent);
    const TEscherSpRecord* sp = shape ? shape->Sp() : nullptr;
    const TMessageArg args[] = {TMessageArg(static_cast<int64_t>(sp ? sp->ShapeId() : 0)),
                                TMessageArg(static_cast<int64_t>(past))};
    DwgCache->LoadNotes.push_back(StringFormatInvariant(
        sp ? u"the anchor of shape {0} lies past the sheet (column index {1}): it is held at the sheet's last column"
           : u"an anchor lies past the sheet (column index {1}): it is held at the sheet's last column",
        args, 1));
}

// An end before the start is pulled to the start, leaving no extent in that direction. Offsets
// count only within the same cell: row 5 offset 100 to row 5 offset 40 ends at offset 100, while
// an end in row 6 is left alone at any offset.
void TEscherImageAnchorRecord::Normalize() {
    if (Row2 < Row1 || (Row2 == Row1 && Dy2 < Dy1)) {
        Row2 = Row1;
        Dy2 = Dy1;
    }
    if (Col2 < Col1 || (Col2 == Col1 && Dx2 < Dx1)) {
        Col2 = Col1;
        Dx2 = Dx1;
    }
}

// Writes the flags, then column, offset, row and offset for the start and again for the end. Sheet
// anchors are limited to what the format holds, so a Col2 of 300 is written as 255 while the field
// keeps 300; chart anchors keep their low 16 bits, sign included.
std::vector<uint8_t> TEscherImageAnchorRecord::GetAnchorData() const {
    std::vector<uint8_t> b(18);
    auto put = [&](int64_t offset, int32_t v, int32_t max) {
        if (!IsChartAnchor) v = std::clamp(v, 0, max);
        BitOps::SetWord(b, offset, static_cast<uint16_t>(v));
    };
    put(0, Flags, 0xFFFF);
    put(2, Col1, 255);
    put(4, Dx1, 1024);
    put(6, Row1, 65535);
    put(8, Dy1, 255);
    put(10, Col2, 255);
    put(12, Dx2, 1024);
    put(14, Row2, 65535);
    put(16, Dy2, 255);
    return b;
}

int32_t TEscherImageAnchorRecord::CompareRec(const TEscherRecord& other) const {
    const auto* o = dynamic_cast<const TEscherImageAnchorRecord*>(&other);
    if (!o) return -1;
    if (int32_t c = TEscherRecord::CompareRec(other)) return c;
    // The rectangle, KeptByNote and CellAnchorKind take no part, so anchors that differ only in
    // these compare equal.
    const int64_t a[] = {Flags, Row1, Col1, Row2, Col2, Dx1, Dy1, Dx2, Dy2, IsChartAnchor};
    const int64_t b[] = {o->Flags, o->Row1, o->Col1, o->Row2, o->Col2, o->Dx1, o->Dy1, o->Dx2, o->Dy2, o->IsChartAnchor};
    for (size_t i = 0; i < std::size(a); ++i)
        if (int32_t c = Compare3(a[i], b[i])) return c;
    return 0;
}

// Type 0 moves and resizes with its cells, 2 moves but keeps its size, 3 stays where it is on the
// sheet. Bit 0 counts only with bit 1 set, so flags of 1 still give type 0.
int32_t TEscherImageAnchorRecord::AnchorType() const {
    if ((Flags & 2) == 0) return 0;
    return (Flags & 1) ? 3 : 2;
}

bool TEscherImageAnchorRecord::IsInsideRange(const TAnchorRange& range, bool& goesWith, bool allowType3) const {
    goesWith = false;
    if (IsChartAnchor) return true;
    const bool inside =
        Row1 >= range.Row1 && Row2 <= range.Row2 && Col1 >= range.Col1 && Col2 <= range.Col2;
    // The raw bits are tested, not AnchorType: flags of 1 are inside but do not go with the range,
    // although AnchorType reports 0 for them. Chart anchors have already left as inside with
    // goesWith false.
    const int32_t bits = Flags & 3;
    goesWith = inside && !KeptByNote && (bits == 0 || bits == 2 || (allowType3 && bits == 3));
    return inside;
}

bool TEscherImageAnchorRecord::CoversRange(const TAnchorRange& range) const {
    // Compares whole cells and ignores the offsets, so an anchor ending anywhere in the range's
    // last row or column passes.
    return !IsChartAnchor && !KeptByNote && AnchorType() != 3 && Row1 >= range.Row1 && Row2 <= range.Row2 &&
           Col1 >= range.Col1 && Col2 <= range.Col2;
}

// The distance from the start of column first to offset dx in column last, in width units times
// 1024 so that it stays a whole number. With columns 100 wide, from column 0 to offset 512 in
// column 2 it is 200 * 1024 + 512 * 100 = 256000. It is negative when last lies before first.
int64_t TEscherImageAnchorRecord::ColumnX(IAnchorSheetSizes& sheet, int32_t first, int32_t last, int32_t dx) {
    const int64_t whole = last >= first ? sheet.ColSpan(first, last) : -sheet.ColSpan(last, first);
    return whole * 1024 + int64_t(dx) * sheet.ColWidth(last);
}

// The same for rows, where an offset counts in 255ths of the row's height.
int64_t TEscherImageAnchorRecord::RowY(IAnchorSheetSizes& sheet, int32_t first, int32_t last, int32_t dy) {
    const int64_t whole = last >= first ? sheet.RowSpan(first, last) : -sheet.RowSpan(last, first);
    return whole * 255 + int64_t(dy) * sheet.RowHeight(last);
}

void TEscherImageAnchorRecord::SaveAbsolutePosition(IAnchorSheetSizes* sheet) {
    if (IsChartAnchor || !sheet) return;
    const int32_t type = AnchorType();
    // A type 0 anchor follows its cells, so no rectangle is taken for it.
    if (type == 0) return;
    auto rect = std::make_shared<TAbsoluteAnchorRect>();
    rect->AnchorType = type;
    // For type 2 the rectangle is measured from the corner of the start cell, so it stays valid
    // when that cell moves; for type 3 it is measured from the corner of the sheet.
    if (type == 2) {
        rect->X1 = int64_t(Dx1) * sheet->ColWidth(Col1);
        rect->X2 = ColumnX(*sheet, Col1, Col2, Dx2);
        rect->Y1 = int64_t(Dy1) * sheet->RowHeight(Row1);
        rect->Y2 = RowY(*sheet, Row1, Row2, Dy2);
    } else {
        rect->X1 = ColumnX(*sheet, 0, Col1, Dx1);
        rect->Y1 = RowY(*sheet, 0, Row1, Dy1);
        // Taking Dx1's share off X1 gives the left edge of Col1, from which the end is measured.
        // With columns 100 wide, a start at column 2 offset 512 and an end at column 3 offset 256,
        // X1 is 256000 and X2 is 204800 + 128000 = 332800.
        rect->X2 = rect->X1 - int64_t(Dx1) * sheet->ColWidth(Col1) + ColumnX(*sheet, Col1, Col2, Dx2);
        rect->Y2 = rect->Y1 - int64_t(Dy1) * sheet->RowHeight(Row1) + RowY(*sheet, Row1, Row2, Dy2);
    }
    AbsoluteRect = std::move(rect);
}

namespace {

// The cell and offset at distance x (in size x scale units) from the start of the start cell.
void CellFrom(IAnchorSheetSizes& sheet, bool rows, int32_t start, int64_t x, bool keepStart, int32_t& cell,
              int32_t& offset) {
    // With keepStart the cell is fixed and only the offset is worked out, limited to the cell's
    // size if it has become too small.
    const int64_t scale = rows ? 255 : 1024;
    const int32_t max = rows ? sheet.MaxRow() : sheet.MaxCol();
    auto size = [&](int32_t i) { return rows ? sheet.RowHeight(i) : sheet.ColWidth(i); };
    cell = start;
    int64_t sum = 0;
    if (!keepStart) {
        if (x >= 0) {
            // A distance that ends exactly on a border goes to the next cell with offset 0, and
            // cells of no size are passed over. With columns 100 wide, 256000 from column 0 stops
            // at column 2 with 51200 left, which is offset 512. At the last cell the walk stops
            // and the offset is limited to the full cell.
            while (cell < max && sum + size(cell) * scale <= x) {
                sum += size(cell) * scale;
                ++cell;
            }
        } else {
            while (cell > 0 && sum > x) {
                --cell;
                sum -= size(cell) * scale;
            }
        }
    }
    const int64_t s = cell >= 0 ? size(cell) : 0;
    // A hidden cell has no size to divide by, so its offset is 0.
    if (s == 0 || cell < 0) {
        offset = 0;
        return;
    }
    const double v = std::nearbyint(static_cast<double>(x - sum) / static_cast<double>(s));
    offset = static_cast<int32_t>(std::clamp<double>(v, 0, static_cast<double>(scale)));
}

} // namespace

void TEscherImageAnchorRecord::RestoreAbsolutePosition(IAnchorSheetSizes* sheet) {
    if (!sheet || !AbsoluteRect || IsChartAnchor) return;
    const TAbsoluteAnchorRect r = *AbsoluteRect;
    if (r.AnchorType == 2) {
        // A hidden start column or row keeps the offset it has, which CellFrom would set to 0.
        if (sheet->ColWidth(Col1) > 0) CellFrom(*sheet, false, Col1, r.X1, true, Col1, Dx1);
        if (sheet->RowHeight(Row1) > 0) CellFrom(*sheet, true, Row1, r.Y1, true, Row1, Dy1);
        // The end is placed by size from the new start, not by the old X2, as the start offset may
        // have been cut. If columns shrink from 100 to 50, a start offset of 512 becomes 1024; a
        // width of 102400 then ends at 1024 * 50 + 102400 = 153600, three columns after Col1 at
        // offset 0.
        CellFrom(*sheet, false, Col1, int64_t(Dx1) * sheet->ColWidth(Col1) + r.X2 - r.X1, false, Col2, Dx2);
        CellFrom(*sheet, true, Row1, int64_t(Dy1) * sheet->RowHeight(Row1) + r.Y2 - r.Y1, false, Row2, Dy2);
    } else if (r.AnchorType == 3) {
        CellFrom(*sheet, false, 0, r.X1, false, Col1, Dx1);
        CellFrom(*sheet, true, 0, r.Y1, false, Row1, Dy1);
        // X2 counts from the sheet's origin but the walk begins at Col1, so the distance to Col1's
        // left edge is taken off first.
        CellFrom(*sheet, false, Col1, r.X2 - ColumnX(*sheet, 0, Col1, 0), false, Col2, Dx2);
        CellFrom(*sheet, true, Row1, r.Y2 - RowY(*sheet, 0, Row1, 0), false, Row2, Dy2);
    } else {
        return;
    }
    Data.clear();
    // Offsets were rounded and perhaps limited, so the rectangle is taken anew to agree with the
    // cells now set.
    SaveAbsolutePosition(sheet);
}

bool TEscherImageAnchorRecord::IsCommentAnchor() const {
    // The object type is found through the parent shape, so the answer depends on the anchor
    // already being in its shape.
    return ClientObjectType(FindClientDataChild(Parent)) == 25;
}

void TEscherImageAnchorRecord::MoveBy(int32_t rows, int32_t cols, int32_t maxRow, int32_t maxCol) {
    // Type 3 anchors do not follow cells. A type 2 rectangle needs no update, being relative to
    // the start cell.
    if (IsChartAnchor || (AnchorType() != 0 && AnchorType() != 2)) return;
    auto move = [](int32_t v, int32_t by, int32_t max) {
        // Each edge is limited on its own, so an anchor pushed over the sheet's border shrinks:
        // rows 5 to 10 moved by -8 become 0 to 2. The sum is made in 64 bits so that it cannot
        // overflow.
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t(v) + by, 0, max));
    };
    Row1 = move(Row1, rows, maxRow);
    Row2 = move(Row2, rows, maxRow);
    Col1 = move(Col1, cols, maxCol);
    Col2 = move(Col2, cols, maxCol);
    Data.clear();
}

void TEscherImageAnchorRecord::KeepInside(int32_t maxRow, int32_t maxCol) {
    bool moved = false;
    // Shifts both ends together to keep the size in lines: with a max of 255, 250 to 260 becomes
    // 245 to 255. An anchor longer than the sheet moves back no further than 0 and is then cut: 3
    // to 300 becomes 0 to 255.
    auto fit = [&moved](int32_t& first, int32_t& last, int32_t max) {
        int64_t by = 0;
        if (first < 0) by = -int64_t(first);
        else if (last > max) by = std::max<int64_t>(int64_t(max) - last, -int64_t(first));
        const int32_t f = static_cast<int32_t>(std::clamp<int64_t>(first + by, 0, max));
        const int32_t l = static_cast<int32_t>(std::clamp<int64_t>(last + by, 0, max));
        moved = moved || f != first || l != last;
        first = f;
        last = l;
    };
    fit(Row1, Row2, maxRow);
    fit(Col1, Col2, maxCol);
    // An anchor that already fits keeps its bytes as loaded.
    if (moved) Data.clear();
}

// A positive count inserts lines before first; a negative one deletes that many starting at first.
// The references below let one body serve rows and columns.
void TEscherImageAnchorRecord::InsertRowsOrCols(bool rows, int32_t first, int32_t count, int32_t max,
                                                IAnchorSheetSizes* sheet) {
    if (IsChartAnchor || count == 0) return;
    int32_t& c1 = rows ? Row1 : Col1;
    int32_t& c2 = rows ? Row2 : Col2;
    int32_t& d1 = rows ? Dy1 : Dx1;
    int32_t& d2 = rows ? Dy2 : Dx2;
    const int32_t type = AnchorType();
    auto clamp = [max](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, max)); };
    // Where a line lands; inside deleted lines: at their place, reported through gone.
    auto shift = [&](int32_t line, bool& gone) {
        gone = false;
        if (count > 0) return line >= first ? clamp(int64_t(line) + count) : line;
        if (line < first) return line;
        if (int64_t(line) >= int64_t(first) - count) return clamp(int64_t(line) + count);
        gone = true;
        return first;
    };
    bool gone1 = false, gone2 = false;
    if (type == 0) {
        const int32_t n1 = shift(c1, gone1);
        // An end edge at the very start of the first line inserted stays above the new lines.
        const bool endAtStart = count > 0 && c2 == first && d2 == 0;
        const int32_t n2 = endAtStart ? c2 : shift(c2, gone2);
        // The line the offset was measured in no longer exists, so the edge goes to the start of
        // the line that took its place.
        if (gone1) d1 = 0;
        if (gone2) d2 = 0;
        c1 = n1, c2 = n2;
    } else if (type == 2) {
        const int32_t n1 = shift(c1, gone1);
        if (gone1) d1 = 0;
        // Without a rectangle the size is kept in lines.
        if (!(sheet && AbsoluteRect)) c2 = clamp(int64_t(c2) + (n1 - c1));
        c1 = n1;
    }
    Normalize();
    Data.clear();
    // The sizes are read from the sheet now, so it must already report them as they are after the
    // edit; otherwise a type 3 anchor would get its old cells back and move with the lines.
    if (type != 0 && sheet && AbsoluteRect) RestoreAbsolutePosition(sheet);
}

TClientAnchor TEscherImageAnchorRecord::ToClientAnchor() const {
    TClientAnchor a =
        TClientAnchor::CreateFull(IsChartAnchor, Flags, Row1, Dy1, Col1, Dx1, Row2, Dy2, Col2, Dx2, false);
    a.CellAnchorKind = CellAnchorKind;
    return a;
}

void TEscherImageAnchorRecord::FromClientAnchor(const TClientAnchor& a, IAnchorSheetSizes* sheet) {
    // Set first, because Normalize and SaveAbsolutePosition work on the new fields and the latter
    // skips chart anchors.
    IsChartAnchor = a.InChart;
    Flags = a.AnchorType;
    Row1 = a.Row1, Col1 = a.Col1, Row2 = a.Row2, Col2 = a.Col2;
    Dx1 = a.Dx1(), Dy1 = a.Dy1(), Dx2 = a.Dx2(), Dy2 = a.Dy2();
    CellAnchorKind = static_cast<int8_t>(a.CellAnchorKind);
    Data.clear();
    Normalize();
    // Taken after Normalize, so the rectangle never holds an end before the start. Comments get
    // none and keep the cells they are given.
    if (sheet && !IsCommentAnchor()) SaveAbsolutePosition(sheet);
}

// ---------------------------------------------------------------------------------------------
// Header anchors

std::unique_ptr<TEscherRecord> TEscherHeaderAnchorRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherHeaderAnchorRecord(*this, 0));
}

// Header anchors have only a size and no cells. A body of 4 bytes sets the width alone, and since
// GetAnchorData gives 8 bytes back, AfterLoad keeps such a body for saving.
void TEscherHeaderAnchorRecord::ReadFields(std::span<const uint8_t> body) {
    if (body.size() >= 4) Width = BitOps::GetCardinal(body, 0);
    if (body.size() >= 8) Height = BitOps::GetCardinal(body, 4);
}

std::vector<uint8_t> TEscherHeaderAnchorRecord::GetAnchorData() const {
    std::vector<uint8_t> b(8);
    BitOps::SetCardinal(b, 0, Width);
    BitOps::SetCardinal(b, 4, Height);
    return b;
}

int32_t TEscherHeaderAnchorRecord::CompareRec(const TEscherRecord& other) const {
    const auto* o = dynamic_cast<const TEscherHeaderAnchorRecord*>(&other);
    if (!o) return -1;
    if (int32_t c = TEscherRecord::CompareRec(other)) return c;
    if (int32_t c = Compare3(Width, o->Width)) return c;
    return Compare3(Height, o->Height);
}

} // namespace tabulo
