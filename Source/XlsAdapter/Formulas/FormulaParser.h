#pragma once
// Formula text to tokens: a recursive descent from the whole formula down to the primary
// expression that decides what every word means (function, sheet prefix, reference, number,
// boolean, defined name) and adds the tokens in reverse Polish order, each operand in the operand
// class its context wants. Function, whitespace and array tokens come from the workbook's token
// cache; sheets and names are resolved through the workbook.
#include <cstdint>
#include <memory>
#include <string>

#include "Source/Core/Formulas/FunctionTable.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Formulas/TokenListBuilder.h"
#include "Source/XlsAdapter/Formulas/FormulaScanner.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"

namespace tabulo {

class TFormulaConvertTextToInternal : public TBaseFormulaParser {
public:
    // sheetIndex: the 1-based sheet of the formula. resultClass: 0 value, 1 reference, 2 array.
    TFormulaConvertTextToInternal(IFormulaWorkbook& workbook, int32_t sheetIndex, std::u16string formula,
                                  bool relativeMode = false, int32_t resultClass = 0, bool legacyLimits = false);
    ~TFormulaConvertTextToInternal() override;

    static std::unique_ptr<TFormulaConvertTextToInternal> Create(IFormulaWorkbook& workbook, int32_t sheetIndex,
                                                                 std::u16string formula);
    static std::unique_ptr<TFormulaConvertTextToInternal> CreateRelative(IFormulaWorkbook& workbook,
                                                                         int32_t sheetIndex, std::u16string formula);
    // fixedSheetName: when set, every plain reference becomes a 3D reference to that sheet (chart
    // and control formulas that name cells of one sheet). defaultAbsolute: references without "$"
    // are absolute.
    static std::unique_ptr<TFormulaConvertTextToInternal>
    CreateForSheet(IFormulaWorkbook& workbook, int32_t sheetIndex, std::u16string formula, bool relativeMode,
                   const std::u16string* fixedSheetName, int32_t resultClass, bool defaultAbsolute);

    // Text from a file: A1 always, "[n]" books are external links, unknown names and functions
    // are defined rather than refused, "_xlfn." prefixes are dropped, and structured references
    // are queued in pending (when given) to be resolved once the workbook is loaded. Entries are
    // queued only when the whole formula parses, so none points at a token of a failed parse.
    void SetFileReadingMode(TPendingStructRefList* pending = nullptr);
    void SetMacroSheetMode() { FMacroSheetMode = true; }
    // Defined names become name-X tokens through this workbook's own EXTERNSHEET entry, and
    // unknown names are defined.
    void SetExternNameMode() { FExternNameMode = true; }
    // In file reading, "[Book.xlsx]" prefixes name files rather than external links by number.
    void SetBookRefsByName() { FBookRefsByName = true; }

    void Parse();
    // Hands the list over; the parser forgets it.
    std::unique_ptr<TParsedTokenList> GetParsedTokens() { return std::move(FResult); }

protected:
    void AddAttrSpace(int32_t count, int32_t kind) override;

private:
    IFormulaWorkbook& FWorkbook;
    TFunctionCache& FCache;
    int32_t FSheetIndex;
    int32_t FResultClass;
    bool FFileReading = false;
    bool FRelativeMode = false;
    bool FMacroSheetMode = false;
    bool FExternNameMode = false;
    bool FBookRefsByName = false;
    bool FFixedSheetMode = false;
    std::u16string FFixedSheetName;
    int32_t FLastOperand = -1;
    // Nesting of parentheses and calls: the descent recurses once per level, so the depth is bounded
    // well below what the stack holds; deeper formulas fail as too long.
    static constexpr int32_t MaxNesting = 512;
    int32_t FDepth = 0;
    std::unique_ptr<TParsedTokenListBuilder> FBuilder;
    std::unique_ptr<TParsedTokenList> FResult;
    TPendingStructRefList* FPending = nullptr;
    std::vector<std::unique_ptr<TPendingStructRef>> FNewPending;

    // Emission.
    void AddToken(TParsedTokenPtr token);
    void AddNumber(double value);
    void AddName(int32_t index);
    void AddNameX(int32_t externSheet, int32_t index);
    void AddExternName(const std::u16string* prefix, std::u16string_view name);
    void AddRef(const TScannedAddress& a);
    void AddArea(const TScannedAddress& a, const TScannedAddress& b);
    void AddRef3d(std::u16string_view sheet, const TScannedAddress& a);
    void AddRef3dErr(std::u16string_view sheet);
    void AddRefErr();
    int32_t ResolveSheet(std::u16string_view sheet);
    void AddArea3d(std::u16string_view sheet, const TScannedAddress& a, const TScannedAddress& b);
    void AddOperator(int32_t id);
    void AddStructRef(int32_t externSheet, std::u16string tableName, std::u16string_view body);
    void ParseTableReference(const std::u16string* bookPrefix, std::u16string tableName);
    void AddFunction(const TCellFunctionData& data, int32_t argCount);
    void ConvertLastOperandClass(int32_t wanted, const TParseState& state, bool keepArray);
    bool LastIsReference() const;
    void MakeLastReference();
    void SetClass(int32_t index, int32_t cls);

    // Grammar.
    void ParseFormula();
    void ParseExpression(const TParseState& st);
    void ParseConcat(const TParseState& st);
    void ParseAdditive(const TParseState& st);
    void ParseMultiplicative(const TParseState& st);
    void ParsePower(const TParseState& st);
    void ParsePercent(const TParseState& st);
    void ParseUnary(const TParseState& st);
    void ParseUnion(const TParseState& st);
    void ParseIntersection(const TParseState& st);
    void ParseFactor(const TParseState& st);
    void ParseIdentifier(const TParseState& st);
    void ParseFunctionCall(const std::u16string* bookPrefix, std::u16string name, const std::u16string& written,
                           const TParseState& st);
    void ParseSheetQualified(const std::u16string& sheet, const TParseState& st);
    void ParseBracket(const TParseState& st);
    // From Position: a reference (cell, area, whole rows or columns), added when found; else
    // Position is restored. sheet: the 3D prefix, or nullptr.
    bool TryParseReference(const std::u16string* sheet);
    bool InLimits(const TScannedAddress& a) const;
    bool ReferenceEnds(bool sheetQualified) const;
};

} // namespace tabulo
