/*
 * Keeps sheets of cells in memory and serves them through the workbook reader interface. Setters
 * funnel into SetCell, which grows the sheet as needed, and lookups funnel into Find. A reader
 * holds a reference to the workbook and the 1-based number of its current sheet, so it sees cells
 * written after it was opened. Open must succeed before the reader's other calls, since it selects
 * the sheet they work on.
 */
#include "app/MemoryWorkbook.h"

#include <tabulo/Errors.h>
#include <tabulo/AsciiText.h>

namespace tabulo {

namespace {
// Largest 1-based positions accepted, both when a cell is written and when a reader asks for one.
constexpr int32_t MaxRow = 1048576;
constexpr int32_t MaxCol = 16384;
} // namespace

// Rows and cells are created up to the requested position. On an empty sheet, writing row 5,
// column 3 makes five rows, the first four without cells, and gives row 5 three cells of which
// only the last is Present. RowCount is then 5 and ColCount 3. Writing to the same position again
// replaces value and display.
void TMemorySheet::SetCell(int32_t row, int32_t col, TCellValue value, TRichString display) {
    // Checked before the casts below, where a negative index would turn into a huge size.
    if (row < 1 || row > MaxRow) TbuMessages::RaiseError(TTbuErr::InvalidRowIndex, {row});
    if (col < 1 || col > MaxCol) TbuMessages::RaiseError(TTbuErr::InvalidColumnIndex, {col});
    if (static_cast<size_t>(row) > FRows.size()) FRows.resize(static_cast<size_t>(row));
    std::vector<TCell>& cells = FRows[static_cast<size_t>(row - 1)];
    if (static_cast<size_t>(col) > cells.size()) cells.resize(static_cast<size_t>(col));
    TCell& cell = cells[static_cast<size_t>(col - 1)];
    cell.Present = true;
    cell.Value = std::move(value);
    cell.Display = std::move(display);
    if (col > FColCount) FColCount = col;
}

void TMemorySheet::SetText(int32_t row, int32_t col, const std::u16string& text) {
    SetCell(row, col, TCellValue(TRichString(text)), TRichString(text));
}

void TMemorySheet::SetNumber(int32_t row, int32_t col, double value, const std::u16string& display) {
    SetCell(row, col, TCellValue(value), TRichString(display));
}

void TMemorySheet::SetBoolean(int32_t row, int32_t col, bool value) {
    SetCell(row, col, TCellValue(value), TRichString(value ? u"TRUE" : u"FALSE"));
}

// An empty text doesn't clear a cell written earlier. The texts "A", "", "C" set columns 1 and 3
// and leave column 2 as it was.
void TMemorySheet::SetRow(int32_t row, const std::vector<std::u16string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i)
        if (!texts[i].empty()) SetText(row, static_cast<int32_t>(i + 1), texts[i]);
}

// Each row has its own length, so the column is checked against that row and not against
// FColCount. The pointer leads into the row's vector, and a later SetCell that grows the sheet can
// invalidate it.
const TMemorySheet::TCell* TMemorySheet::Find(int32_t row, int32_t col) const {
    if (row < 1 || static_cast<size_t>(row) > FRows.size()) return nullptr;
    const std::vector<TCell>& cells = FRows[static_cast<size_t>(row - 1)];
    if (col < 1 || static_cast<size_t>(col) > cells.size()) return nullptr;
    const TCell& cell = cells[static_cast<size_t>(col - 1)];
    return cell.Present ? &cell : nullptr;
}

const TCellValue* TMemorySheet::Value(int32_t row, int32_t col) const {
    const TCell* c = Find(row, col);
    return c ? &c->Value : nullptr;
}

const TRichString* TMemorySheet::Display(int32_t row, int32_t col) const {
    const TCell* c = Find(row, col);
    return c ? &c->Display : nullptr;
}

// Sheets are held by pointer, so the returned reference stays valid when more sheets are added.
TMemorySheet& TMemoryWorkbook::AddSheet(std::u16string name) {
    FSheets.push_back(std::make_unique<TMemorySheet>(std::move(name)));
    return *FSheets.back();
}

class TMemoryWorkbookReader final : public IWorkbookReader {
public:
    explicit TMemoryWorkbookReader(TMemoryWorkbook& book) : FBook(book) {}

    void Open(const std::u16string& fileName) override {
        // Recorded before the checks, so failed attempts are listed too.
        FBook.FOpened.push_back(fileName);
        if (!FBook.FOpenError.empty()) throw ETabuloException(FBook.FOpenError);
        if (FBook.FSheets.empty()) throw ETabuloException(u"The workbook \"" + fileName + u"\" has no sheets");
        // An active sheet number out of range falls back to the first sheet: 3 in a workbook of
        // two sheets selects 1.
        FSheet = FBook.FActiveSheet >= 1 && FBook.FActiveSheet <= FBook.SheetCount() ? FBook.FActiveSheet : 1;
    }
    void SetActiveSheetByName(const std::u16string& name) override {
        RequireOpen();
        // The first sheet whose name matches without ASCII case wins. FSheet changes only on a
        // match.
        for (int32_t i = 1; i <= FBook.SheetCount(); ++i)
            if (AsciiEqualsIgnoreCase(FBook.Sheet(i).Name(), name)) {
                FSheet = i;
                return;
            }
        TbuMessages::RaiseError(TTbuErr::SheetNotFound, {name});
    }
    std::u16string ActiveSheetName() override {
        RequireOpen();
        return Sheet().Name();
    }
    int32_t RowCount() override {
        RequireOpen();
        return Sheet().RowCount();
    }
    int32_t ColCount() override {
        RequireOpen();
        return Sheet().ColCount();
    }
    TRichString GetStringFromCell(int32_t row, int32_t col) override {
        Check(row, col);
        // A position within the limits that holds no cell reads as empty text, even beyond the
        // last used row or column.
        const TRichString* s = Sheet().Display(row, col);
        return s ? *s : TRichString();
    }
    TCellValue GetCellValue(int32_t row, int32_t col) override {
        Check(row, col);
        const TCellValue* v = Sheet().Value(row, col);
        return v ? *v : TCellValue();
    }
    TCellPeek PeekCellValue(int32_t row, int32_t col) override {
        Check(row, col);
        const TCellValue* v = Sheet().Value(row, col);
        if (!v) return {};
        // For a formula the number comes from its stored result, otherwise from the value itself.
        return {v->Kind, v->IsFormula() ? v->FormulaResult.Number : v->Number, v->FormulaResult.ValueType};
    }
    bool RecalculatesOnOpening() override {
        RequireOpen();
        return FBook.FRecalculates;
    }

private:
    void RequireOpen() const {
        // FSheet stays 0 until Open has chosen a sheet.
        if (FSheet < 1) TbuMessages::RaiseError(TTbuErr::NoOpenFile);
    }
    void Check(int32_t row, int32_t col) const {
        RequireOpen();
        if (row < 1 || row > MaxRow) TbuMessages::RaiseError(TTbuErr::InvalidRowIndex, {row});
        if (col < 1 || col > MaxCol) TbuMessages::RaiseError(TTbuErr::InvalidColumnIndex, {col});
    }
    const TMemorySheet& Sheet() const { return FBook.Sheet(FSheet); }

    TMemoryWorkbook& FBook;
    int32_t FSheet = 0;
};

std::unique_ptr<IWorkbookReader> TMemoryWorkbook::CreateReader() { return std::make_unique<TMemoryWorkbookReader>(*this); }

} // namespace tabulo
