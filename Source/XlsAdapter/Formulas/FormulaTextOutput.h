#pragma once
// Tokens to formula text: the list is walked forward once, every token pushes its text on a
// TFormulaStack, operators pop their operands, and whitespace tokens wait as pending text for the
// next text pushed. References are written relative to a base cell in A1 or R1C1 form.
#include <cstdint>
#include <string>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"

namespace tabulo {

class ICellList;

struct TFormulaTextOptions {
    int32_t BaseRow = 0; // 0-based cell relative tokens are resolved against
    int32_t BaseCol = 0;
    bool R1C1 = false;
    bool OmitEquals = false;
    // Text for a file: A1, no "=", "_xlfn." names of future functions, "[n]" book prefixes,
    // "#N/A" for a missing external sheet.
    bool FileForm = false;
    // With FileForm: book prefixes keep the book's path instead of "[n]".
    bool BookPathPrefix = false;
    // With FileForm: a reference to the sheet the formula stands on (an entry of the book without
    // sheets) is written with the bare prefix "!".
    bool MacroSheet = false;
    // 0 or less: no check; else a longer string constant raises core error 166.
    int32_t MaxStringLength = 0;
    // Without one, names and 3D references render as placeholders.
    IFormulaWorkbook* Workbook = nullptr;
    // Without one, array-formula and data-table pointers render as placeholders.
    const ICellList* Cells = nullptr;
    // How many array-formula pointers the text being rendered has followed already.
    int32_t PointerDepth = 0;
};

class TFormulaConvertInternalToText {
public:
    static std::u16string TokensToText(TParsedTokenList& tokens, const TFormulaTextOptions& options);
    // The text of a cell's formula: "=" first, references relative to the cell, names and sheets
    // through the cell list's workbook, array formulas and data tables looked up in the list.
    static std::u16string CellTokensToText(TParsedTokenList& tokens, int32_t baseRow, int32_t baseCol, bool r1c1,
                                           const ICellList* cells);
    // A1 or R1C1 text of a cell, 1-based, with "#REF!" outside the sheet.
    static std::u16string CellText(int32_t row, int32_t col, bool rowAbs, bool colAbs, const TFormulaTextOptions& o);
};

} // namespace tabulo
