#pragma once
// What the formula text parser and the text output ask of the workbook a formula belongs to: sheet
// references (EXTERNSHEET entries), defined and external names, and the token cache. The workbook
// file object answers them once its name and reference tables are built; tests use small doubles.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Formulas/TableDefinitions.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

class TFunctionCache;

class IFormulaWorkbook {
public:
    virtual ~IFormulaWorkbook() = default;

    virtual TFunctionCache& FunctionCache() = 0;

    // The EXTERNSHEET index for a sheet text ("SHEET1", "Sheet1:Sheet3", "[1]Sheet1",
    // "[Book.xlsx]Sheet1"), added when missing. Unquoted texts come upper-cased, quoted ones as
    // written. fileReading: "[n]" is the n-th external link.
    virtual int32_t ResolveSheetReference(std::u16string_view sheetText, bool fileReading) = 0;
    // Number of EXTERNSHEET entries.
    virtual int32_t ExternSheetCount() = 0;
    // Whether an entry has lost both its sheets (neither first nor last sheet exists any more).
    virtual bool ExternSheetLostItsSheets(int32_t externSheet) { return false; }
    // The prefix of an EXTERNSHEET entry as written before a reference, quoted where needed and
    // with its "!" ("Sheet1!", "'My Sheet'!", "[1]Sheet1!"); fileForm asks for the "[n]" book form,
    // bareBookRef for "!" alone when the entry names the book without sheets.
    virtual std::u16string GetSheetReferenceText(int32_t externSheet, bool fileForm, bool bareBookRef) = 0;

    // The 0-based index of the defined name visible from the 1-based sheet, or -1.
    virtual int32_t FindName(std::u16string_view name, int32_t sheetIndex) = 0;
    // Defines a name without a sheet scope (or finds it); its 0-based index.
    virtual int32_t AddName(std::u16string_view name) = 0;
    // Whether unknown names may be defined while parsing outside file reading.
    virtual bool AllowUnknownNames() = 0;
    // Whether a text constant over 255 characters in formula text is an error (core error 166)
    // rather than kept.
    virtual bool LimitFormulaStrings() { return false; }
    // A user-defined function registered with the workbook: its registered spelling and whether
    // it is defined inside the workbook (else an add-in). False when none of that name is.
    virtual bool FindUserFunction(std::u16string_view name, std::u16string& registeredName, bool& insideWorkbook) {
        return false;
    }
    // The 0-based index of the function-type defined name (a macro of the workbook) of that
    // text, added when missing; flag makes a new one a hidden name standing for #NAME?.
    virtual int32_t FindOrAddAddInFunction(std::u16string_view name, bool flag) { return AddName(name); }
    // Gives a future function's "_xlfn." name a place in the workbook, as older spreadsheets keep
    // it: a hidden function name standing for #NAME?, unless the workbook already has a name of
    // that text (a package keeps them as plain hidden names).
    void AddFutureFunctionName(std::u16string_view name) {
        if (FindName(name, 0) < 0) FindOrAddAddInFunction(name, true);
    }
    // The text of a defined name (externSheet -1) or of the name nameIndex (0-based) of the book an
    // EXTERNSHEET entry goes through, with its book or sheet prefix where one is needed; fileForm
    // asks for built-in names in their "_xlnm." form and for the "[n]" book form.
    virtual std::u16string GetNameText(int32_t externSheet, int32_t nameIndex, bool fileForm) = 0;
    // The external name of the book or sheet a prefix names, added when missing: its EXTERNSHEET
    // index and 0-based name index.
    virtual void ResolveExternName(std::u16string_view prefix, std::u16string_view name, bool fileReading,
                                   int32_t& externSheet, int32_t& nameIndex) = 0;
    // The EXTERNSHEET index through which this workbook's 1-based sheet (0xFFFF: the workbook
    // itself, no sheet) is reached, added when missing. A workbook without an EXTERNSHEET table
    // cannot answer: core error 0.
    virtual int32_t GetLocalExternSheet(int32_t sheetIndex) {
        TbuMessages::RaiseError(TTbuErr::InternalError);
    }
    // The book prefix of an EXTERNSHEET entry without its sheet ("[1]" in file form,
    // "[Book.xlsx]" otherwise); empty for this workbook.
    virtual std::u16string GetBookPrefix(int32_t externSheet, bool fileForm) = 0;

    // Tables. The columns of the table of that name (ASCII case ignored) in the workbook an
    // EXTERNSHEET entry reaches (-1: this workbook), or nullptr when there is no such table or the
    // workbook is not at hand.
    virtual const std::vector<TTableColumnDefinition>* GetTableColumns(int32_t externSheet,
                                                                     std::u16string_view tableName) = 0;
    // Whether an EXTERNSHEET entry reaches this workbook (-1 always does).
    virtual bool IsThisWorkbook(int32_t externSheet) = 0;
    // The name of the table covering a cell (1-based sheet, row and column), or empty.
    virtual std::u16string GetTableNameAtCell(int32_t sheet, int32_t row, int32_t col) = 0;

    // An add-in function of that name, outside the workbook: its EXTERNSHEET index and name index.
    virtual void AddInFunction(std::u16string_view name, int32_t& externSheet, int32_t& nameIndex) = 0;

    // A reader could not convert the formula text of a 1-based cell of the 1-based sheet; the cell
    // keeps the value the file stored. Workbooks that keep no list of such formulas ignore it.
    virtual void ReportUnreadableFormula(int32_t sheet, int32_t row, int32_t col, std::u16string_view text) {}
};

} // namespace tabulo
