#pragma once
// Parsed token lists to public tokens and back. Public tokens name sheets, books and defined names
// by text; the workbook turns those into EXTERNSHEET entries and name indexes and back.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"
#include "Source/XlsAdapter/Formulas/PublicTokens.h"

namespace tabulo {

class TCellFunctionData;

// What the conversions ask of the workbook beyond what the formula parser asks.
class IPublicTokenWorkbook {
public:
    virtual ~IPublicTokenWorkbook() = default;
    virtual IFormulaWorkbook& TokenFormulaWorkbook() = 0;
    virtual bool TokenDates1904() = 0;

    // The book and the first and last sheet names an EXTERNSHEET entry reaches (an empty book for
    // this workbook).
    virtual void GetTokenSheetNames(int32_t externSheet, std::u16string& book, std::u16string& firstSheet,
                                    std::u16string& lastSheet) = 0;
    // A defined name by 1-based index: its text and the sheet of its scope (empty for the
    // workbook); false for an empty entry.
    virtual bool GetTokenName(int32_t nameIndex, std::u16string& name, std::u16string& scopeSheet) = 0;
    // A name reached through an EXTERNSHEET entry (1-based name index): its text, the sheet of its
    // scope and its book (empty for this workbook and for add-in functions).
    virtual void GetTokenExternName(int32_t externSheet, int32_t nameIndex, std::u16string& name,
                                    std::u16string& sheet, std::u16string& book) = 0;

    // The EXTERNSHEET entry for a book (empty: this workbook) and a sheet range, found or added;
    // core error 9 for a sheet this workbook lacks.
    virtual int32_t GetExternSheetIndexByNames(std::u16string_view book, std::u16string_view firstSheet,
                                               std::u16string_view lastSheet) = 0;
    // The 1-based sheet of that name; core error 9 when there is none.
    virtual int32_t GetTokenSheetIndex(std::u16string_view sheet) = 0;
    // The 1-based index of a defined name in a scope (0 the workbook, n sheet n), or -1.
    virtual int32_t FindNamedRange(std::u16string_view name, int32_t scopeSheet) = 0;
    // The EXTERNSHEET entry and 0-based name index of a name in another book (sheet empty for a
    // name of the whole book), found or added.
    // The EXTERNSHEET entry and 0-based name index of an add-in function the workbook already
    // refers to; false when it refers to none of that name.
    virtual bool FindAddInName(std::u16string_view name, int32_t& externSheet, int32_t& nameIndex) = 0;
    virtual void GetTokenExternNameIndex(std::u16string_view book, std::u16string_view sheet, std::u16string_view name,
                                         int32_t& externSheet, int32_t& nameIndex) = 0;
};

// The worksheet function a public token names: ASCII case ignored, an "_xlfn." prefix allowed.
const TCellFunctionData* FindPublicFunction(std::u16string_view name);

class TFormulaConverterInternalToToken {
public:
    // The list's tokens that have a public form, in order; the list's walk position is used.
    static TTokenListPtr Convert(IPublicTokenWorkbook& file, TParsedTokenList& list);
    // nullptr for a token with no public token at all.
    static std::unique_ptr<TToken> ConvertToken(IPublicTokenWorkbook& file, TBaseParsedToken& token);
};

class TFormulaConverterTokenToInternal {
public:
    // A new parsed list; a failure frees what was built.
    static std::unique_ptr<TParsedTokenList> Convert(IPublicTokenWorkbook& file, const TTokenList& tokens);
};

} // namespace tabulo
