#pragma once
// The in-memory workbook: one globals section and the ordered list of sheet sections. It is built
// by a binary record loader or by the package loader, and is fixed up the same way after either.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

class TBaseRecordLoader;
class TEncryptionData;
class IValueWorkbook;
class TFileProps;
class TVirtualReader;
class TXlsxWorkbookLoader;
class TParsedTokenList;
class TDeletedRanges;
struct TXlsCellRange;
class TFormulaRecord;
struct TShiftScope;

class TWorkbook {
public:
    // fileProps: the file object's document properties; not owned, may be null.
    TWorkbook(IValueWorkbook* file, TFileProps* fileProps);
    ~TWorkbook();
    TWorkbook(const TWorkbook&) = delete;
    TWorkbook& operator=(const TWorkbook&) = delete;

    TFileProps* const FileProps;
    TWorkbookGlobals& Globals() const { return *FGlobals; }
    TSheetList& Sheets() const { return *FSheets; }
    bool Loaded() const { return FLoaded; }

    // Fresh, empty globals and sheet list for the same file object.
    void Clear();

    // Loads a whole binary workbook. openPassword, when given, receives the password of the
    // encryption data the loader used.
    void LoadFromRecordLoader(TBaseRecordLoader& loader, std::u16string* openPassword);
    // Loads a whole package workbook; macroEnabled tells whether the main part is macro-enabled.
    // virtualReader: the file object's reader in virtual mode, else null.
    void LoadFromXlsxLoader(TXlsxWorkbookLoader& loader, std::u16string* openPassword, bool& macroEnabled,
                            TVirtualReader* virtualReader = nullptr);

    // Takes over a temporary workbook's globals content and sheets (Pocket Excel).
    void MergeFrom(TWorkbook& other);

    // Sheet names compare ignoring the case of ASCII letters only. -1 when not found.
    bool FindSheet(std::u16string_view name, int32_t& index) const;
    // The active tab of the first WINDOW1.
    int32_t GetActiveSheet() const;
    // Exactly one sheet ends up selected and active; the caller checks the index.
    void SetActiveSheet(int32_t index);
    bool IsWorksheet(int32_t index) const;
    TSheetType GetSheetType(int32_t index) const;
    // A section of another class raises EInvalidCast.
    TWorkSheet& GetWorksheet(int32_t index) const;

    // Inserts count new empty worksheets, named "Sheet" and the next free number, before the
    // 0-based position (0..sheet count); formulas and names keep pointing at the sheets they
    // named (WorkbookInsertSheets.cpp).
    void InsertEmptySheets(int32_t position, int32_t count);
    // ---- range edits of one sheet (WorkbookRangeEdits.cpp; 0-based) ----
    // Room for rowCount copies of the source's height at (destRow, destCol), the cells of its
    // columns moving down, or for colCount copies of its width, the cells of its rows moving
    // right; then, unless copyMode is 2, the source (where it is once room is made) is copied
    // into each block (copy modes as TCellList::CopyRange). Without counts the source is copied
    // pasteCopies times over what is there, one below the other (pasteDown) or side by side, each
    // copy from the source as it was. With wholeLines the room is whole rows (columns). Adapter
    // errors 49 or 50 when anything would leave the sheet, 70 or 71 for a data table or array cut
    // in two; both before anything changes. The formulas of the workbook are walked once, however
    // many copies are made, and not at all when nothing is inserted.
    void InsertAndCopyRange(int32_t sheet, const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                            int32_t rowCount, int32_t colCount, int32_t copyMode, bool wholeLines = false,
                            int32_t pasteCopies = 1, bool pasteDown = true);
    // rowCount blocks of the range's rows (colCount of its columns) go and what follows moves up
    // (left); references into them become #REF!.
    void DeleteRange(int32_t sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    // The range's cells go to (destRow, destCol); references to them follow, references to the
    // cells they land on become #REF!. Adapter error 45 when the destination leaves the sheet.
    void MoveRange(int32_t sheet, const TXlsCellRange& range, int32_t destRow, int32_t destCol);
    // what 0: cells and hyperlinks go; 1: values only; 2: formats only.
    void ClearRange(int32_t sheet, const TXlsCellRange& range, int32_t what);

    // ---- sheets and names (WorkbookSheetEdits.cpp; 0-based) ----
    // Sheets position..position+count-1 go. Names scoped to them go unless a formula that stays
    // uses them (those become workbook names); every name reference is renumbered and references
    // into the sheets become #REF!. Adapter error 34 for a bad range or for every sheet, 47 with
    // a macro project.
    void DeleteSheets(int32_t position, int32_t count);
    // A name that a formula or another name uses keeps its place without its formula; any other
    // goes and the name references after it are renumbered. Whether it went; adapter error 31 for
    // a bad index.
    bool DeleteName(int32_t index);
    // Whether some formula of the workbook uses each name, directly or through other names.
    std::vector<bool> NamesInUse();
    // A copy of the source sheet inserted at position (0..sheet count), named as a new sheet: its
    // cells, column settings, merged cells, hyperlinks, page setup, breaks and the other sheet
    // settings, window, custom views, and its own names; its references to the source sheet name
    // the copy. A sheet holding a part the copy cannot carry (tables, drawings, notes, pivot
    // tables, conditional formats, validations, queries, an autofilter, or no worksheet at all)
    // is refused before anything changes.
    void CopySheet(int32_t source, int32_t position);
    // A new section of the source sheet's class holding its sheet-level settings only: page setup,
    // breaks, sheet options, default row height and column width, protection and window (not
    // selected); no cells, ranges, objects or names. It is not part of the workbook: the caller
    // places it. A sheet with a chart of its own is refused, as a copy of it would lose it.
    std::unique_ptr<TSheet> CopySheetShallow(int32_t source) const;
    // Every name whose formula refers to another workbook goes (DeleteName), last first.
    void DeleteExternalNames();

    // Formula cells of one sheet become their cached results (see TCellList).
    void ConvertFormulasToValues(int32_t sheetIndex, bool crossSheetOnly);
    // Before a save: a selected sheet must be visible (adapter error 41) and some sheet must be
    // (42); the first visible tab is moved to the first visible sheet when it names none.
    void CheckVisibleSheets();
    // With a macro project, every sheet without a code name gets one made from its name, unique
    // among the workbook's and the sheets' code names.
    void EnsureCodeNames();
    bool GetIsTemplate() const { return FGlobals->IsTemplate; }
    void SetIsTemplate(bool value) { FGlobals->IsTemplate = value; }
    bool GetR1C1() const { return !FGlobals->CalcOptions.RefModeA1; }
    void SetR1C1(bool value) { FGlobals->CalcOptions.RefModeA1 = !value; }

    // Rows with cells get a ROW record; default ROW records of rows without cells or notes go.
    void TrimRowRecords();
    // Appends empty worksheets up to count sections.
    void FillEmptySheets(int32_t count);
    // SST lookup dropped, drawing group marked loaded, rows trimmed, the password stored.
    void FinishLoad(std::u16string* openPassword, TEncryptionData* encryption);

private:
    void ForEachFormulaOf(int32_t sheet, const std::function<void(TParsedTokenList&, int32_t row, int32_t col,
                                                                   const TShiftScope&, TFormulaRecord*)>& visit);
    void CheckArraysForEdit(int32_t sheet, const std::function<bool(const TXlsCellRange&)>& refused);
    void CheckRoomForInsert(int32_t sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    void ShiftReferences(int32_t sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    // The formulas of every sheet's drawing objects and charts follow an insertion (negative
    // counts: a deletion) or a move of the sheet's cells; visit gets each sheet with the scope an
    // edit of this sheet gives its objects.
    void ForEachObjectFormulaScope(int32_t sheet, const std::function<void(TSheet&, const TShiftScope&)>& visit);
    void InsertInObjectFormulas(int32_t sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    void MoveInObjectFormulas(int32_t sheet, const TXlsCellRange& block, int32_t destRow, int32_t destCol);
    // The pivot caches' sources on the sheet and its pivot tables' locations follow an insertion
    // (negative counts: a deletion) or a move of its cells.
    void ShiftPivots(int32_t sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    void MovePivots(int32_t sheet, const TXlsCellRange& range, int32_t destRow, int32_t destCol);
    // The 1-based worksheet ranges of the pivot caches that lie on the sheet.
    void ForEachPivotSource(int32_t sheet, const std::function<void(const TXlsCellRange&)>& visit) const;
    // Every formula list of the sheets outside skipFirstSheet..+skipCount (cells, arrays,
    // validations and conditional formats, and with objects those of charts, controls and text
    // boxes, each stored again when visit changed it).
    void ForEachFormulaList(int32_t skipFirstSheet, int32_t skipCount,
                            const std::function<void(TParsedTokenList&)>& visit, bool objects = true);
    // Marks the names that formulas of the other sheets and the names outside them use, following
    // each name's formula once; skipName is left out as a root.
    void MarkNamesInUse(TDeletedRanges& marks, int32_t skipFirstSheet, int32_t skipCount, int32_t skipName);
    void RenumberNames(const TDeletedRanges& marks, int32_t skipFirstSheet, int32_t skipCount);
    void LoadSections(TBaseRecordLoader& loader);
    void LoadXlsxParts(TXlsxWorkbookLoader& loader, bool& macroEnabled, TVirtualReader* virtualReader);
    // The next sheet to read in virtual mode; false when none.
    bool ChooseNextSheet(TVirtualReader* reader, int32_t& index);
    std::unique_ptr<TSheet> CreateSection(uint16_t bofType);

    IValueWorkbook* FFile;
    std::unique_ptr<TWorkbookGlobals> FGlobals;
    std::unique_ptr<TSheetList> FSheets;
    bool FLoaded = false;
};

} // namespace tabulo
