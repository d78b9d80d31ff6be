// Tables, table styles and the pivot count. Table names are unique in the workbook ignoring case,
// and never the name of a defined name: a name in use gets a trailing number.
#include <algorithm>

#include "Platform/Text/Locale.h"
#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/XlsAdapter/Charts/ChartSummary.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Features/PivotTables.h"
#include "Source/XlsAdapter/Features/TableStyles.h"
#include "Source/XlsAdapter/Features/Tables.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetViews.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// Moves tables and table styles between plain definition values, which callers get and pass in,
// and the records the workbook keeps. Each sheet's list owns its tables, while a workbook-wide
// cache finds the same objects by name, so adding, renaming and deleting must keep the two in
// step. A rename is also carried into the formulas, names, charts, drawings and pivot sources that
// mention the table. Table styles live in a list of their own, with the built-in styles as a
// fallback for lookups by name.
TTableDefinition DefinitionOf(const TXlsxTable& t) {
    TTableDefinition d;
    d.Name = t.DisplayName;
    d.Range = t.GetRange();
    d.Comment = t.Comment;
    if (t.StyleInfo) d.Style = t.StyleInfo->ToTableStyle();
    d.HasHeaderRow = t.HeaderRowCount > 0;
    d.HasTotalsRow = t.EffectiveTotalsRowCount() > 0;
    d.HasAutoFilter = t.AutoFilter != nullptr;
    d.Columns = t.ColumnDefinitions();
    return d;
}

// Makes the list on first use, so it belongs on the path that adds a table. The reading methods
// ask for IfCreated instead and leave a sheet without tables as it is.
TXlsxTableList& TablesOf(TSheet& sheet) {
    if (!sheet.Tables) sheet.Tables = std::make_unique<TXlsxTableList>();
    return *sheet.Tables;
}

bool IsNameStart(char16_t c) { return c == u'_' || c == u'\\' || TLocaleText::IsLetter(c); }
bool IsNameChar(char16_t c) { return IsNameStart(c) || c == u'.' || TLocaleText::IsDecimalDigit(c); }

// A table name starts with a letter, underscore or backslash, holds letters, digits, underscores
// and periods, and reads as no cell reference (A1 or R1C1 form, "R" and "C" alone included).
bool IsValidTableName(std::u16string_view name) {
    // The length limit is 255 characters, and the emptiness test must come first because the first
    // character is read right after it.
    if (name.empty() || name.size() > 255 || !IsNameStart(name[0])) return false;
    for (char16_t c : name)
        if (!IsNameChar(c)) return false;
    if (LooksLikeCellReference(name)) return false;
    std::u16string upper(name);
    // Only a to z are raised here, which is enough for the comparison with the single letters R
    // and C.
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    if (upper == u"R" || upper == u"C") return false;
    TCellAddress a;
    // The name is also tried as an R1C1 reference, so one such as R2C3 is refused.
    if (a.TryParse(name, rsR1C1, 1, 1, false)) return false;
    return true;
}

void StyleFromDefinition(TXlsxTable& t, const TTableStyle& style) {
    // A style with no name and all four flags off means no style, so the record is dropped and not
    // kept empty. A style without a name but with a flag set is still stored.
    if (style.Name.empty() && !style.ShowFirstColumn && !style.ShowLastColumn && !style.ShowRowStripes &&
        !style.ShowColumnStripes) {
        t.StyleInfo.reset();
        return;
    }
    // An existing style record is reused and its fields overwritten; a new one is made only when
    // the table had none.
    if (!t.StyleInfo) t.StyleInfo = std::make_unique<TTableStyleInfo>();
    t.StyleInfo->Name = style.Name;
    t.StyleInfo->ShowFirstColumn = style.ShowFirstColumn;
    t.StyleInfo->ShowLastColumn = style.ShowLastColumn;
    t.StyleInfo->ShowRowStripes = style.ShowRowStripes;
    t.StyleInfo->ShowColumnStripes = style.ShowColumnStripes;
}

TTableStyleDefinition StyleDefinitionOf(const TXlsxTableStyleRecord& s, bool builtIn) {
    TTableStyleDefinition d;
    d.Name = s.Name;
    d.IsTable = s.IsTable;
    d.IsPivot = s.IsPivot;
    d.BuiltIn = builtIn;
    // Element types are tried in rising order and those the style does not define are skipped, so
    // the list is sorted by type and may be empty.
    for (int32_t type = 0; type < TableStyleElementTypeCount; ++type)
        if (const TXlsxTableStyleElementRecord* e = s.GetElement(type))
            d.Elements.push_back({e->ElementType, e->BandSize, e->DxfIndex});
    return d;
}

} // namespace

// ---- tables ----

std::optional<TTableDefinition> TXlsFile::GetTable(std::u16string_view name) {
    CheckWorkbookLoaded();
    const TXlsxTable* t = Globals().TableCache.TryGetTable(name);
    // An unknown name is an ordinary answer here, unlike in SetTable, RenameTable and DeleteTable,
    // which raise an error for it.
    if (!t) return std::nullopt;
    return DefinitionOf(*t);
}

int32_t TXlsFile::GetTableSheet(std::u16string_view name) {
    CheckWorkbookLoaded();
    return GetSheetIndexOfSection(Globals().TableCache.GetTableSheetId(name));
}

bool TXlsFile::HasTable(std::u16string_view name) {
    CheckFileOpen();
    return Globals().TableCache.ContainsTable(name);
}

TTableDefinition TXlsFile::GetTableByIndex(int32_t index) {
    TSheet& sheet = ActiveSection();
    // The index is one-based. A list not made yet counts as zero tables, so any index is refused
    // and the next line can rely on the list being there.
    CheckRange(index, 1, sheet.Tables.IfCreated() ? sheet.Tables.IfCreated()->Count() : 0, TbuParam::Index);
    return DefinitionOf(sheet.Tables.IfCreated()->GetItem(index - 1));
}

std::optional<TTableDefinition> TXlsFile::GetTableAtCell(int32_t sheetIndex, int32_t row, int32_t col) {
    TSheet& sheet = SheetAt(sheetIndex);
    CheckRowAndCol(row, col);
    // A table list not made yet holds no table.
    const TXlsxTableList* tables = sheet.Tables.IfCreated();
    if (!tables) return std::nullopt;
    // Table ranges are kept one-based, so row and column are passed on without the shift that cell
    // lists need.
    const TXlsxTable* t = tables->GetTableAt(row, col);
    if (!t) return std::nullopt;
    return DefinitionOf(*t);
}

// Adds a table to the active sheet. Range, name, column count and header cells are all checked
// before anything is changed, so a refused definition leaves the sheet and the cache as they were.
void TXlsFile::AddTable(const TTableDefinition& definition) {
    TSheet& sheet = ActiveSection();
    const TXlsCellRange& r = definition.Range;
    if (!r.HasValue) TbuMessages::RaiseError(TTbuErr::InvalidRange, {std::u16string(u"nil")});
    CheckRowAndCol(r.Top, r.Left);
    CheckRowAndCol(r.Bottom, r.Right);
    // The corners may come in either order; from here on only the sorted values are used.
    const int32_t top = std::min(r.Top, r.Bottom), bottom = std::max(r.Top, r.Bottom);
    const int32_t left = std::min(r.Left, r.Right), right = std::max(r.Left, r.Right);
    // Both edge columns count: B to D is 4 - 2 + 1 = 3.
    const int32_t width = right - left + 1;
    if (!IsValidTableName(definition.Name))
        XlsMessages::RaiseError(TXlsErr::InvalidTableName, {definition.Name});
    // Column definitions may be left out altogether, but when given there must be one for each
    // column of the range.
    if (!definition.Columns.empty() && int32_t(definition.Columns.size()) != width)
        XlsMessages::RaiseError(TXlsErr::TableColumnCountMismatch, {definition.Name});

    // The header cells name the columns; they must be texts, distinct ignoring case.
    std::vector<std::u16string> names;
    // With a header row the cell texts become the column names, even when the definition names its
    // columns too.
    if (definition.HasHeaderRow) {
        std::vector<TCellAddress> cells;
        for (int32_t col = left; col <= right; ++col) {
            int32_t xf = -1;
            const TCellValue v = GetCellValueAndFormat(top, col, xf);
            const TCellAddress at = TCellAddress::Create(top, col);
            if (!v.IsString() || v.AsString().Value.empty())
                XlsMessages::RaiseError(TXlsErr::TableHeaderNotString, {at.CellRef()});
            const std::u16string text = v.AsString().Value;
            // Each text is compared with those before it. Names and cells grow together, so the
            // same position in both lets the error give the two clashing cells.
            for (size_t i = 0; i < names.size(); ++i)
                if (TTbuIStringComparer::OrdinalIgnoreCase().CompareText(names[i], text) == 0)
                    XlsMessages::RaiseError(TXlsErr::DuplicateTableHeader, {cells[i].CellRef(), at.CellRef()});
            names.push_back(text);
            cells.push_back(at);
        }
    } else {
        // Without a header row the names come from the definition, or are made up as Column1,
        // Column2 and so on.
        for (int32_t i = 0; i < width; ++i) {
            if (!definition.Columns.empty()) names.push_back(definition.Columns[size_t(i)].Name);
            else {
                std::u16string n = u"Column";
                for (char c : std::to_string(i + 1)) n += char16_t(c);
                names.push_back(std::move(n));
            }
        }
    }

    TXlsxTableCache& cache = Globals().TableCache;
    auto table = std::make_unique<TXlsxTable>();
    table->SetRange(TXlsCellRange::Create(top, left, bottom, right));
    table->Id = cache.NextTableId();
    table->DisplayName = table->Name = definition.Name;
    table->Comment = definition.Comment;
    table->HeaderRowCount = definition.HasHeaderRow ? 1 : 0;
    table->TotalsRowCount = definition.HasTotalsRow ? 1 : 0;
    table->SheetId = sheet.SheetId;
    StyleFromDefinition(*table, definition.Style);
    // A filter needs a header row to sit on, so the request is passed over when there is none.
    if (definition.HasAutoFilter && definition.HasHeaderRow) {
        table->AutoFilter = std::make_unique<TXlsxAutoFilter>();
        // The totals row stays out of the filter: a table over rows 1 to 10 with totals filters
        // rows 1 to 9. TotalsRowCount must therefore be set before this line.
        table->AutoFilter->Range = TXlsCellRange::Create(top, left, bottom - table->TotalsRowCount, right);
    }
    for (int32_t i = 0; i < width; ++i) {
        auto column = std::make_unique<TXlsxTableColumn>();
        // Column ids start at 1 within each table.
        column->Id = i + 1;
        column->Name = names[size_t(i)];
        table->AddColumn(std::move(column));
    }
    // The list takes ownership, so the local pointer is empty afterwards and the table is reached
    // through the list's reference.
    TXlsxTable& added = TablesOf(sheet).GetItem(TablesOf(sheet).Add(std::move(table)));
    // The cache is given the object the list now owns, not a copy; DeleteTable relies on this when
    // it compares addresses. The callback lets it see defined names, which a table name must not
    // share.
    cache.AddTable(added, [this](std::u16string_view n) { return Globals().Names.NameExists(n); });
}

// Changes the comment, the style and the column names of the table found by name. Range, header,
// totals and filter settings in the definition are not applied, and the name serves only for the
// lookup.
void TXlsFile::SetTable(const TTableDefinition& definition) {
    CheckWorkbookLoaded();
    TXlsxTable* t = Globals().TableCache.TryGetTable(definition.Name);
    if (!t) TbuMessages::RaiseError(TTbuErr::TableNotFound, {definition.Name});
    // The count is checked before the first change, so a mismatch leaves the table untouched and
    // the loop below stays within its columns.
    if (!definition.Columns.empty() && int32_t(definition.Columns.size()) != t->Columns.Count())
        XlsMessages::RaiseError(TXlsErr::TableColumnCountMismatch, {definition.Name});
    t->Comment = definition.Comment;
    StyleFromDefinition(*t, definition.Style);
    // With no columns given the loop does not run and the old names stay.
    for (int32_t i = 0; i < int32_t(definition.Columns.size()); ++i) t->Columns[i].Name = definition.Columns[size_t(i)].Name;
}

// Renames the table first and then everything that refers to it, and returns the name really
// given. Callers should use the result, since a name already taken comes back with a number added.
std::u16string TXlsFile::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    CheckWorkbookLoaded();
    TXlsxTableCache& cache = Globals().TableCache;
    TXlsxTable* table = cache.TryGetTable(oldName);
    if (!table) TbuMessages::RaiseError(TTbuErr::TableNotFound, {std::u16string(oldName)});
    // Only an exact match ends here; a change of case alone goes through the whole rename.
    if (oldName == newName) return std::u16string(newName);
    // A copy of the old name is needed because the next steps change the record, while the
    // references still have to be found under the old text.
    const std::u16string previous = table->DisplayName;
    std::u16string actual(newName);
    // The cache may alter the wanted name in place, so this must run before the references are
    // rewritten; they then get the final name and not the requested one.
    cache.RenameTable(oldName, actual, [this](std::u16string_view n) { return Globals().Names.NameExists(n); });

    // Structured references name the table in cell formulas and defined names; pivot tables and
    // their caches name it as their source.
    Globals().PivotCaches.RenameTable(previous, actual);
    for (int32_t s = 0; s < FWorkbook->Sheets().Count(); ++s) {
        TSheet* sheet = FWorkbook->Sheets().GetSheet(s);
        if (sheet && sheet->XlsxPivotTables) sheet->XlsxPivotTables->RenameTable(previous, actual);
        // Charts and drawing objects link to cells through formulas of their own.
        if (auto* chartSheet = dynamic_cast<TTbuChart*>(sheet)) RenameTableInChart(chartSheet, previous, actual);
        // Asking for IfCreated keeps the walk from making a drawing on sheets that have none.
        if (sheet)
            for (const TDrawingClient& client : DrawingClients(sheet->Drawing.IfCreated())) {
                if (auto* obj = dynamic_cast<TMsObj*>(client.Record->ClientData.get()))
                    obj->RenameTableInFormulas(previous, actual);
                // A text box's link to a cell is kept with its text, beside the object.
                if (TEscherContainerRecord* shape = client.Record->Parent)
                    for (int32_t i = 0; i < shape->Children.Count(); ++i)
                        if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape->Children.Get(i)))
                            if (auto* txo = dynamic_cast<TTXO*>(box->ClientData.get()); txo && txo->Formula)
                                txo->Formula->Tokens->RenameTable(previous, actual);
            }
        TCellList* cells = sheet ? sheet->Cells.get() : nullptr;
        // A sheet without cells skips the loop through the null test in its condition.
        for (int32_t row = 0; cells && row < cells->Count(); ++row) {
            const TCellAndRowRecordList& line = cells->GetRowEntry(row);
            // Cells without a formula give no tokens and are passed over, so only formulas are
            // rewritten.
            for (int32_t i = 0; i < line.Count(); ++i)
                if (TParsedTokenList* tokens = cells->GetFormulaTokens(row, line[i].GetCol()))
                    tokens->RenameTable(previous, actual);
        }
    }
    TNameRecordList& names = Globals().Names;
    // Defined names belong to the workbook and not to a sheet, so they are done once, after the
    // sheets. Names without a formula are skipped.
    for (int32_t i = 0; i < names.Count(); ++i)
        if (TNameRecord* n = names[i]; n && n->Tokens) n->Tokens->RenameTable(previous, actual);
    return actual;
}

void TXlsFile::DeleteTable(std::u16string_view name) {
    CheckWorkbookLoaded();
    TXlsxTableCache& cache = Globals().TableCache;
    TXlsxTable* table = cache.TryGetTable(name);
    if (!table) TbuMessages::RaiseError(TTbuErr::TableNotFound, {std::u16string(name)});
    // The cache gives the table but not its place in a list, so each sheet's list is searched for
    // the same object.
    for (int32_t s = 0; s < FWorkbook->Sheets().Count(); ++s) {
        TSheet* sheet = FWorkbook->Sheets().GetSheet(s);
        if (!sheet || !sheet->Tables) continue;
        for (int32_t i = 0; i < sheet->Tables->Count(); ++i) {
            // The address is compared and not the name, which finds exactly the object the cache
            // holds.
            if (&sheet->Tables->GetItem(i) != table) continue;
            // The cache entry goes first, while the table and its name still exist; deleting from
            // the list ends the table's life.
            cache.RemoveTable(table->DisplayName);
            sheet->Tables->Delete(i);
            // The table pointer no longer leads to anything and later items have moved up, so the
            // search must stop here.
            return;
        }
    }
}

void TXlsFile::ClearTables() {
    TSheet& sheet = ActiveSection();
    // Clears the active sheet only. The cache is passed along so that the tables removed here also
    // leave the workbook-wide lookup.
    if (sheet.Tables.IfCreated()) sheet.Tables.IfCreated()->ClearAndUnregister(&Globals().TableCache);
}

// With no workbook loaded the answer is 0 and not an error; SheetTableCount treats a missing
// active sheet the same way.
int32_t TXlsFile::TableCount() { return FWorkbook ? Globals().TableCache.Count() : 0; }

int32_t TXlsFile::SheetTableCount() {
    const TXlsxTableList* tables = FActiveSection ? FActiveSection->Tables.IfCreated() : nullptr;
    return tables ? tables->Count() : 0;
}

int32_t TXlsFile::PivotTableCount() {
    TSheet& sheet = ActiveSection();
    // A sheet can hold pivot tables in two separate lists, so the result is their sum, and a list
    // not made yet adds nothing.
    int32_t count = sheet.PivotViews.IfCreated() ? sheet.PivotViews.IfCreated()->PivotTableCount() : 0;
    if (sheet.XlsxPivotTables.IfCreated()) count += sheet.XlsxPivotTables.IfCreated()->Count();
    return count;
}

// ---- table styles ----

int32_t TXlsFile::TableStyleCount() {
    CheckWorkbookLoaded();
    // Built-in styles are not counted, so the numbers GetTableStyleByIndex accepts run from 1 to
    // this count.
    return Globals().XlsxTableStyles.Count();
}

std::optional<TTableStyleDefinition> TXlsFile::GetTableStyle(std::u16string_view name) {
    CheckFileOpen();
    // The workbook's own style wins over a built-in one of the same name, and the flag in the
    // result tells which was found.
    if (const TXlsxTableStyleRecord* s = Globals().XlsxTableStyles.TryGetStyle(name))
        return StyleDefinitionOf(*s, false);
    const TXlsxTableStyleRecord* style = nullptr;
    const TDXFRecordList* dxfs = nullptr;
    // A built-in style comes with its own list of formats, so the format indexes in its elements
    // do not point into the workbook's list.
    if (BuiltinTableStyles::TryGetBuiltinStyle(name, style, dxfs) && style) return StyleDefinitionOf(*style, true);
    return std::nullopt;
}

// True for built-in styles as well, because the lookup falls back to them.
bool TXlsFile::HasTableStyle(std::u16string_view name) { return GetTableStyle(name).has_value(); }

TTableStyleDefinition TXlsFile::GetTableStyleByIndex(int32_t index) {
    CheckFileOpen();
    CheckRange(index, 1, Globals().XlsxTableStyles.Count(), TbuParam::Index);
    return StyleDefinitionOf(Globals().XlsxTableStyles.GetItem(index - 1), false);
}

void TXlsFile::SetTableStyle(const TTableStyleDefinition& style) {
    CheckFileOpen();
    // An element's format must be one of the workbook's (a built-in style's formats are its own);
    // an element without a format (negative) is left out, as when a file is read.
    const int32_t dxfCount = Globals().DXFs.Count();
    // All elements are checked before the record is made, so a bad one leaves the stored styles
    // unchanged. In a workbook without such formats the upper bound is -1, and every index from 0
    // up is refused.
    for (const TTableStyleElement& e : style.Elements) {
        CheckRange(e.Type, 0, TableStyleElementTypeCount - 1, TbuParam::Index);
        if (e.DxfId >= 0) CheckRange(e.DxfId, 0, dxfCount - 1, TbuParam::FormatIndex);
    }
    auto record = std::make_unique<TXlsxTableStyleRecord>(style.Name, style.IsTable, style.IsPivot);
    for (const TTableStyleElement& e : style.Elements) record->AddElement(e.Type, e.BandSize, e.DxfId);
    Globals().XlsxTableStyles.Set(std::move(record));
}

void TXlsFile::RenameTableStyle(std::u16string_view oldName, std::u16string_view newName) {
    CheckFileOpen();
    Globals().XlsxTableStyles.Rename(oldName, newName);
}

void TXlsFile::DeleteTableStyleByIndex(int32_t index) {
    CheckFileOpen();
    // Indexes are one-based and cover the workbook's own styles, so a built-in style cannot be
    // reached for deletion this way.
    CheckRange(index, 1, Globals().XlsxTableStyles.Count(), TbuParam::Index);
    Globals().XlsxTableStyles.DeleteByIndex(index - 1);
}

void TXlsFile::DeleteTableStyle(std::u16string_view name) {
    CheckFileOpen();
    Globals().XlsxTableStyles.Delete(name);
}

void TXlsFile::ClearTableStyles() {
    CheckFileOpen();
    Globals().XlsxTableStyles.Clear();
}

} // namespace tabulo
