// Cell formats, fonts and named styles through the workbook file: find-or-add of cell formats
// with their automatic colours normalised, formats of cells and ranges (also through a mask that
// changes only some parts), and the named styles.
#include <algorithm>
#include <optional>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Foundation/AsciiText.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/CellStyles.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/XFRecords.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// BIFF indexes of the automatic kinds each colour of a cell format must have.
constexpr int32_t FontAutomatic = 0x7FFF;
constexpr int32_t DefaultForeground = 64;
constexpr int32_t DefaultBackground = 65;

// An automatic colour of another kind than the index asks for becomes that kind; every other
// colour stays. True when it changed.
bool NormaliseAutomatic(TExcelColor& color, int32_t biffIndex) {
    if (!color.IsAutomatic()) return false;
    const int32_t kind = TExcelColor::BiffIndexToAutomaticKind(biffIndex);
    if (color.Automatic == kind) return false;
    color = TExcelColor::FromAutomatic(kind);
    return true;
}

// The binary format keeps theme slots 0..12 in a gradient stop.
void NormaliseStopColor(TExcelColor& color) {
    if (color.ColorType == ctTheme) {
        int32_t theme = color.Theme;
        // Slots 256 to 259 fold onto 0 to 3, so 257 becomes 1. Other values outside 0 to 12 become
        // 0, and the next test sends 12 to 0 as well, which leaves 0 to 11 as the slots that can
        // come out. The tint is kept.
        if (theme >= 256 && theme <= 259) theme -= 256;
        else if (theme < 0 || theme > 12) theme = 0;
        if (theme > 11) theme = 0;
        color = TExcelColor::FromTheme(theme, color.Tint);
        return;
    }
    NormaliseAutomatic(color, DefaultBackground);
}

// The format with its colours normalised; the caller's value is copied only when one changes.
const TTbuFormat& NormalisedFormat(const TTbuFormat& format, std::optional<TTbuFormat>& copy) {
    // The copy is made at the first change and later changes go into that same copy, so a format
    // that needs nothing costs no copy.
    auto work = [&]() -> TTbuFormat& {
        if (!copy) copy = format;
        return *copy;
    };
    // The test runs on a local colour because the original is const. Only when that colour changes
    // does the selector pick the matching field in the copy, so the selector must name the same
    // field as the first argument.
    auto check = [&](const TExcelColor& original, int32_t biffIndex, auto select) {
        TExcelColor c = original;
        if (NormaliseAutomatic(c, biffIndex)) select(work()) = c;
    };
    check(format.Font.Color, FontAutomatic, [](TTbuFormat& f) -> TExcelColor& { return f.Font.Color; });
    check(format.Borders.Left.Color, DefaultForeground, [](TTbuFormat& f) -> TExcelColor& { return f.Borders.Left.Color; });
    check(format.Borders.Right.Color, DefaultForeground, [](TTbuFormat& f) -> TExcelColor& { return f.Borders.Right.Color; });
    check(format.Borders.Top.Color, DefaultForeground, [](TTbuFormat& f) -> TExcelColor& { return f.Borders.Top.Color; });
    check(format.Borders.Bottom.Color, DefaultForeground, [](TTbuFormat& f) -> TExcelColor& { return f.Borders.Bottom.Color; });
    check(format.Borders.Diagonal.Color, DefaultForeground,
          [](TTbuFormat& f) -> TExcelColor& { return f.Borders.Diagonal.Color; });
    const int32_t pattern = format.FillPattern.Pattern;
    // Solid and gradient fills swap the two automatic kinds: their foreground is checked against
    // 65 and their background against 64, the reverse of the other patterns.
    const bool solid = pattern == fpSolid || pattern == fpGradient;
    check(format.FillPattern.FgColor, solid ? DefaultBackground : DefaultForeground,
          [](TTbuFormat& f) -> TExcelColor& { return f.FillPattern.FgColor; });
    check(format.FillPattern.BgColor, solid ? DefaultForeground : DefaultBackground,
          [](TTbuFormat& f) -> TExcelColor& { return f.FillPattern.BgColor; });
    // A gradient always takes the copy, because its background is set outright whatever colour it
    // had. Two gradient formats that differ only in background therefore normalise to the same
    // background.
    if (pattern == fpGradient) {
        TTbuFormat& f = work();
        f.FillPattern.BgColor = TExcelColor::FromAutomatic(TExcelColor::BiffIndexToAutomaticKind(DefaultForeground));
        if (const IExcelGradient g = f.FillPattern.GetGradient(); g && !g->GetStops().empty()) {
            // The stops are changed on a clone, since the gradient is reached through a handle
            // that the caller's format holds too; editing it directly would change the caller's
            // value.
            IExcelGradient own = g->Clone();
            std::vector<TGradientStop> stops = own->GetStops();
            for (TGradientStop& s : stops) NormaliseStopColor(s.Color);
            // The first stop's colour doubles as the foreground. It must be taken after the stops
            // are normalised and before the vector is moved away on the next line.
            f.FillPattern.FgColor = stops.front().Color;
            own->SetStops(std::move(stops));
            f.FillPattern.Gradient = own;
        }
    }
    // The result refers either to the caller's format or to the caller's optional, so both must
    // outlive its use.
    return copy ? *copy : format;
}

} // namespace

// ---- cell formats ----

int32_t TXlsFile::AddFormat(const TTbuFormat& format) {
    CheckWorkbookLoaded();
    // A style format has to go through SetStyle or SetFormat; this list holds cell formats only.
    if (format.IsStyle) TbuMessages::RaiseError(TTbuErr::StyleFormatInAddFormat);
    std::optional<TTbuFormat> copy;
    const TTbuFormat& f = NormalisedFormat(format, copy);
    TWorkbookGlobals& g = Globals();
    // The parent style is settled first because this call may add a style, and the style count and
    // parent record read below must include it.
    const int32_t parent = g.GetOrCreateParentStyle(f.GetParentStyleName());
    // A parent index outside the list gives no parent record, and a negative one is passed to the
    // new record as style 0.
    const TXFRecord* parentXF = parent >= 0 && parent < g.StyleXFs.Count() ? g.StyleXFs[parent] : nullptr;
    TRecordPtr<TXFRecord> xf = TXFRecord::CreateFromFormat(f, parent < 0 ? 0 : parent, parentXF, g.StyleXFs.Count(),
                                                           g.Fonts, g.Formats, g.Borders, g.Fills, false);
    // An equal format already in the list is reused, so adding the same format twice returns the
    // same index and the list does not grow.
    const int32_t found = g.CellXFs.TryFind(*xf);
    if (found >= 0) return found;
    g.CellXFs.Add(std::move(xf));
    return g.CellXFs.Count() - 1;
}

// Replaces an existing format in place instead of adding one. The index stays the same, so cells
// that hold it need no change of their own. The IsStyle flag decides whether xf counts in the
// style list or in the cell format list.
void TXlsFile::SetFormat(int32_t xf, const TTbuFormat& format) {
    CheckWorkbookLoaded();
    TWorkbookGlobals& g = Globals();
    TXFRecordList& list = format.IsStyle ? g.StyleXFs : g.CellXFs;
    CheckRange(xf, 0, list.Count() - 1, TbuParam::FormatIndex);
    // The entry being replaced must be of the same kind as the new format, so a style cannot turn
    // into a cell format or the reverse.
    if (list[xf]->IsStyle != format.IsStyle) TbuMessages::RaiseError(TTbuErr::StyleAndCellFormatMixed);
    int32_t parent = 0;
    const TXFRecord* parentXF = nullptr;
    if (!format.IsStyle) {
        // A missing parent, reported as a negative index, becomes style 0.
        parent = std::max(g.GetOrCreateParentStyle(format.GetParentStyleName()), 0);
        parentXF = parent < g.StyleXFs.Count() ? g.StyleXFs[parent] : nullptr;
    }
    // The last argument is true only when style 0 itself is being replaced.
    TRecordPtr<TXFRecord> made = TXFRecord::CreateFromFormat(format, parent, parentXF, g.StyleXFs.Count(), g.Fonts,
                                                             g.Formats, g.Borders, g.Fills,
                                                             format.IsStyle && xf == 0);
    // Styles are the top of the chain, so the record is marked as having no parent in place of the
    // 0 passed above.
    if (format.IsStyle) {
        made->IsStyle = true;
        made->ParentXF = TXFRecord::NoParent;
    }
    list.ModifyXF(xf, [&](TXFRecord& target) { AssignXF(target, *made); });
    // Cell formats that build on the style are brought up to date with it. The record is read from
    // the list again so that they see the contents just assigned.
    if (format.IsStyle) g.CellXFs.UpdateChangedStyleInCellXF(xf, *list[xf], false);
}

int32_t TXlsFile::GetCellHAlignment(int32_t row, int32_t col) {
    const int32_t xf = GetCellXF(row, col);
    // A cell without a format of its own, or with an index outside the list, counts as general
    // alignment; row and column formats are not consulted here.
    if (xf < 0 || xf >= Globals().CellXFs.Count()) return haGeneral;
    return GetFormat(xf).HAlignment;
}

bool TXlsFile::CellHasAlignmentOrWrap(int32_t row, int32_t col, int32_t hAlignment) {
    const int32_t xf = GetCellXF(row, col);
    if (xf < 0 || xf >= Globals().CellXFs.Count()) return false;
    const TTbuFormat f = GetFormat(xf);
    return f.HAlignment == hAlignment || f.WrapText || f.HAlignment == 5 || f.HAlignment == 7 ||
           f.VAlignment == 3 || f.VAlignment == 4 || f.Rotation == 255;
}

void TXlsFile::SetCellFormat(int32_t row, int32_t col, int32_t xf) {
    CheckFileOpen();
    CheckRowAndCol(row, col);
    CheckCellInFileGrid(row, col);
    ActiveSection().Cells->SetCellFormat(row - 1, col - 1, xf);
}

void TXlsFile::SetCellFormatRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t xf) {
    CheckFileOpen();
    CheckRowAndCol(row1, col1);
    CheckRowAndCol(row2, col2);
    // The larger row and the larger column decide whether the block fits the file's grid, so the
    // cells in the loop need no check of their own.
    CheckCellInFileGrid(std::max(row1, row2), std::max(col1, col2));
    TCellList& cells = *ActiveSection().Cells;
    for (int32_t r = row1; r <= row2; ++r)
        for (int32_t c = col1; c <= col2; ++c) cells.SetCellFormat(r - 1, c - 1, xf);
}

// Row and column are zero-based here, unlike in the public methods. The cache holds one result,
// for the last source format, and is right only while format and mask stay the same; a caller that
// changes the mask must clear Valid first.
void TXlsFile::ApplyMaskedFormatToCell(TSheet& sheet, int32_t row, int32_t col, const TTbuFormat& format,
                                       const TTbuApplyFormat& mask, TMaskedFormatCache& cache) {
    // The look a cell shows comes from the cell, then its row, then its column. Starting from that
    // format keeps the parts the mask leaves out.
    int32_t source = sheet.Cells->GetCellXF(row, col);
    if (source < 0) source = sheet.GetRowFormat(row);
    if (source < 0) source = sheet.GetColumnXF(col);
    if (!cache.Valid || cache.SourceXF != source) {
        TTbuFormat f = GetFormat(source);
        cache.Valid = true;
        cache.SourceXF = source;
        // A mask that changes nothing is remembered as -1, and then the cell is not written, so it
        // goes on following its row or column.
        cache.ResultXF = mask.Apply(f, format) ? AddFormat(f) : -1;
    }
    if (cache.ResultXF >= 0) sheet.Cells->SetCellFormat(row, col, cache.ResultXF);
}

void TXlsFile::ApplyCellFormatRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2, const TTbuFormat& format,
                                    const TTbuApplyFormat& mask, bool exteriorBorders) {
    CheckFileOpen();
    CheckRowAndCol(row1, col1);
    CheckRowAndCol(row2, col2);
    TSheet& s = ActiveSection();
    TMaskedFormatCache cache;
    // One mask serves all cells here, so neighbours with the same source format share a cached
    // result. In one-based terms A1:C3 gives rows and columns 0 to 2.
    if (!exteriorBorders) {
        for (int32_t r = row1 - 1; r < row2; ++r)
            for (int32_t c = col1 - 1; c < col2; ++c) ApplyMaskedFormatToCell(s, r, c, format, mask, cache);
        return;
    }
    // The sides of the range's outline go to the cells that lie on them.
    const TTbuApplyBorders& b = mask.Borders;
    // Each side of the mask survives only for a cell on that side of the range. For B2:D4, cell B2
    // keeps top and left, C2 keeps top, and C3 keeps no border part. Diagonals are switched off
    // for all cells.
    auto cellMask = [&](bool top, bool bottom, bool left, bool right) {
        TTbuApplyFormat m = mask;
        m.Borders.Diagonal = m.Borders.DiagonalStyle = false;
        m.Borders.Top = b.Top && top;
        m.Borders.Bottom = b.Bottom && bottom;
        m.Borders.Left = b.Left && left;
        m.Borders.Right = b.Right && right;
        return m;
    };
    auto apply = [&](int32_t r, int32_t c, const TTbuApplyFormat& m) {
        // The mask differs from cell to cell while the cache is keyed by source format alone, so
        // an old entry would put one cell's borders on another.
        cache.Valid = false;
        ApplyMaskedFormatToCell(s, r - 1, c - 1, format, m, cache);
    };
    // With nothing to apply beyond the outline, only edge cells are visited. For B2:D4 that is six
    // calls along the rows and six along the columns, and C3 is left alone.
    if (mask.IsEmpty(false)) {
        for (int32_t c = col1; c <= col2; ++c) {
            apply(row1, c, cellMask(true, false, false, false));
            apply(row2, c, cellMask(false, true, false, false));
        }
        // Corner cells come round a second time. They start from the format the first loop stored,
        // so B2 ends with both its top and its left side.
        for (int32_t r = row1; r <= row2; ++r) {
            apply(r, col1, cellMask(false, false, true, false));
            apply(r, col2, cellMask(false, false, false, true));
        }
        return;
    }
    // The mask has other parts as well, so inner cells are visited too and take those parts
    // without borders.
    for (int32_t r = row1; r <= row2; ++r)
        for (int32_t c = col1; c <= col2; ++c) apply(r, c, cellMask(r == row1, r == row2, c == col1, c == col2));
}

// ---- fonts ----

void TXlsFile::SetFont(int32_t fontIndex, const TTbuFont& font) {
    CheckWorkbookLoaded();
    TFontRecordList& fonts = Globals().Fonts;
    // Font indexes in the binary format skip 4, so there is no font to set under that number.
    if (fontIndex == 4) return;
    // Indexes above 4 sit one place lower in the list: index 5 is at position 4. The position
    // serves only for the bounds check; SetFont is given the original index.
    const int32_t position = fontIndex > 4 ? fontIndex - 1 : fontIndex;
    // An index outside the list is ignored without an error.
    if (position < 0 || position >= fonts.Count()) return;
    fonts.SetFont(fontIndex, font);
}

TTbuFont TXlsFile::DefaultFont() {
    TTbuFont font;
    Globals().GetNormalFont(font);
    return font;
}

TTbuFont TXlsFile::StyleZeroFont() {
    CheckWorkbookLoaded();
    const TWorkbookGlobals& g = Globals();
    // Without any style, the first font in the list stands in.
    return g.Fonts.GetFont(g.StyleXFs.Count() > 0 ? g.StyleXFs[0]->FontIndex : 0);
}

// ---- named styles ----

int32_t TXlsFile::StyleCount() { return Globals().Styles.Count(); }

// Style numbers are one-based for the caller, so style 1 is entry 0.
std::u16string TXlsFile::GetStyleName(int32_t index) { return Globals().Styles.GetStyleName(index - 1); }

TTbuFormat TXlsFile::GetStyleFormat(int32_t index) {
    TTbuFormat format;
    Globals().GetStyleFormat(Globals().Styles.GetStyleXF(index - 1), format);
    return format;
}

TTbuFormat TXlsFile::GetStyleByName(std::u16string_view name, bool asCellFormat) {
    TWorkbookGlobals& g = Globals();
    TTbuFormat format;
    // A style stored in the workbook wins over the built-in one of the same name; the built-in
    // definition is used only when the name is not stored.
    const int32_t xf = g.Styles.FindStyleXF(name);
    if (xf >= 0) {
        g.GetStyleFormat(xf, format);
    } else {
        int32_t level = -1;
        const int32_t id = BuiltInStyleIdFromName(name, level);
        // A name that is neither stored nor built in gives an empty format, returned before the
        // cell format step below.
        if (id < 0) return TTbuFormat::InitEmpty();
        format = BuiltInStyleFormat(id, level);
        format.IsStyle = true;
    }
    // The flag is cleared and the style becomes the parent, so the result can go to AddFormat,
    // which refuses style formats.
    if (asCellFormat) {
        format.IsStyle = false;
        format.ParentStyle = std::u16string(name);
    }
    return format;
}

void TXlsFile::RenameStyle(std::u16string_view oldName, std::u16string_view newName) {
    Globals().Styles.RenameStyle(oldName, newName);
}

void TXlsFile::SetStyle(std::u16string_view name, const TTbuFormat& format) {
    TWorkbookGlobals& g = Globals();
    // The format is stored first, and the index that comes back is what the name is tied to.
    g.Styles.SetStyle(name, g.SetStyleFormat(format, name));
}

void TXlsFile::DeleteStyle(std::u16string_view name) { Globals().Styles.DeleteStyle(name, Globals().CellXFs); }

// Levels are one-based for the caller and zero-based inside, so level 1 is passed on as 0.
std::u16string TXlsFile::GetBuiltInStyleName(int32_t id, int32_t level) { return BuiltInStyleName(id, level - 1); }

bool TXlsFile::TryGetBuiltInStyleType(std::u16string_view name, int32_t& id, int32_t& level) {
    // Both results are zeroed first, so a name that is not recognised leaves 0 and 0 behind, not
    // old values.
    id = 0;
    level = 0;
    const std::u16string trimmed(
        TrimWhere(name, [](char16_t c) { return c == u' ' || (c >= 9 && c <= 13) || c == 0xA0; }));
    if (trimmed.empty()) return false;
    int32_t l = -1;
    const int32_t found = BuiltInStyleIdFromName(trimmed, l);
    if (found < 0 || found >= BuiltInStyleCount) return false;
    if (found == 1 || found == 2) {
        // The level style names end in exactly one digit 1 to 9.
        const std::u16string first = BuiltInStyleName(found, 0);
        const char16_t digit = trimmed.back();
        // The length must match the level 1 name, which refuses endings of two digits. An ending
        // of 7 gives level 7, the one-based form that GetBuiltInStyleName takes; for other styles
        // level stays 0.
        if (trimmed.size() != first.size() || digit < u'1' || digit > u'9') return false;
        level = digit - u'0';
    }
    id = found;
    return true;
}

} // namespace tabulo
