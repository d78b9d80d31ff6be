#pragma once
// Formulas as a list of plain tokens for library users: one token per element of the formula in
// reverse Polish order, addresses in sheet terms (1-based rows and columns, sheet and book names
// instead of EXTERNSHEET indexes). The constructors check what a caller may get wrong; the
// conversions to and from parsed token lists are in PublicTokenConversion.h.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Values/FormulaValue.h"

namespace tabulo {

enum class TTokenType : int32_t {
    CellAddress = 0,
    RelativeCellAddress = 1,
    CellRange = 2,
    RelativeCellRange = 3,
    Function = 4,
    Operator = 5,
    RangeOp = 6,
    Whitespace = 7,
    Parenthesis = 8,
    Name = 9,
    Data = 10,
    DataArray = 11,
    MissingArgument = 12,
    ReferenceError = 13,
    StructuredReference = 14,
    Unsupported = 15,
};

enum class TRangeOp : int32_t { Union = 0, Intersection = 1, Range = 2 };
enum class TTokenWhitespaceCharacter : int32_t { Blank = 0, LineBreak = 1 };
enum class TTokenWhitespacePosition : int32_t { BeforeNextToken = 0, BeforeOpeningParenthesis = 1, BeforeClosingParenthesis = 2 };

class TToken {
public:
    virtual ~TToken() = default;
    TTokenType TokenType() const noexcept { return FTokenType; }
    virtual std::unique_ptr<TToken> Clone() const = 0;

protected:
    explicit TToken(TTokenType type) : FTokenType(type) {}
    TToken(const TToken&) = default;
    TToken& operator=(const TToken&) = default;

private:
    TTokenType FTokenType;
};

// Each class below names its type once, for Clone and the checked casts of the converters.
template <typename Derived, TTokenType Type>
class TTokenOf : public TToken {
public:
    static constexpr TTokenType StaticType = Type;
    std::unique_ptr<TToken> Clone() const override { return std::make_unique<Derived>(static_cast<const Derived&>(*this)); }

protected:
    TTokenOf() : TToken(Type) {}
};

class TTokenCellAddress final : public TTokenOf<TTokenCellAddress, TTokenType::CellAddress> {
public:
    // Core error 169 for an address that was never made.
    TTokenCellAddress(std::u16string externalFile, TCellAddress address);
    std::u16string ExternalFile;
    TCellAddress Address;
};

class TTokenRelativeCellAddress final : public TTokenOf<TTokenRelativeCellAddress, TTokenType::RelativeCellAddress> {
public:
    TTokenRelativeCellAddress(std::u16string externalFile, std::u16string sheet, int32_t rowOffset, int32_t columnOffset)
        : ExternalFile(std::move(externalFile)), Sheet(std::move(sheet)), RowOffset(rowOffset), ColumnOffset(columnOffset) {}
    std::u16string ExternalFile;
    std::u16string Sheet;
    int32_t RowOffset;
    int32_t ColumnOffset;
};

class TTokenCellRange final : public TTokenOf<TTokenCellRange, TTokenType::CellRange> {
public:
    TTokenCellRange(std::u16string externalFile, std::u16string firstSheet, std::u16string lastSheet, int32_t firstRow,
                    int32_t firstColumn, int32_t lastRow, int32_t lastColumn, bool firstRowAbsolute,
                    bool firstColumnAbsolute, bool lastRowAbsolute, bool lastColumnAbsolute)
        : ExternalFile(std::move(externalFile)), FirstSheet(std::move(firstSheet)), LastSheet(std::move(lastSheet)),
          FirstRow(firstRow), FirstColumn(firstColumn), LastRow(lastRow), LastColumn(lastColumn),
          FirstRowAbsolute(firstRowAbsolute), FirstColumnAbsolute(firstColumnAbsolute),
          LastRowAbsolute(lastRowAbsolute), LastColumnAbsolute(lastColumnAbsolute) {}
    std::u16string ExternalFile;
    std::u16string FirstSheet, LastSheet;
    int32_t FirstRow, FirstColumn, LastRow, LastColumn;
    bool FirstRowAbsolute, FirstColumnAbsolute, LastRowAbsolute, LastColumnAbsolute;
};

class TTokenRelativeCellRange final : public TTokenOf<TTokenRelativeCellRange, TTokenType::RelativeCellRange> {
public:
    TTokenRelativeCellRange(std::u16string externalFile, std::u16string firstSheet, std::u16string lastSheet,
                            int32_t firstRowOffset, int32_t firstColumnOffset, int32_t lastRowOffset,
                            int32_t lastColumnOffset)
        : ExternalFile(std::move(externalFile)), FirstSheet(std::move(firstSheet)), LastSheet(std::move(lastSheet)),
          FirstRowOffset(firstRowOffset), FirstColumnOffset(firstColumnOffset), LastRowOffset(lastRowOffset),
          LastColumnOffset(lastColumnOffset) {}
    std::u16string ExternalFile;
    std::u16string FirstSheet, LastSheet;
    int32_t FirstRowOffset, FirstColumnOffset, LastRowOffset, LastColumnOffset;
};

class TTokenFunction final : public TTokenOf<TTokenFunction, TTokenType::Function> {
public:
    // Core error 24 for a name the function table does not know, 5 for a count outside 0..255.
    // An empty name is the call of a user-defined function whose name is the call's first operand,
    // a name token of its own in the list; ArgumentCount leaves that operand out.
    TTokenFunction(std::u16string functionName, int32_t argumentCount);
    std::u16string FunctionName;
    int32_t ArgumentCount;
};

class TTokenOperator final : public TTokenOf<TTokenOperator, TTokenType::Operator> {
public:
    // The operator's ptg id: 3..14 binary, 18..20 unary.
    explicit TTokenOperator(int32_t op) : Operator(op) {}
    int32_t Operator;
};

class TTokenRangeOp final : public TTokenOf<TTokenRangeOp, TTokenType::RangeOp> {
public:
    explicit TTokenRangeOp(TRangeOp op) : RangeOp(op) {}
    TRangeOp RangeOp;
};

class TTokenWhitespace final : public TTokenOf<TTokenWhitespace, TTokenType::Whitespace> {
public:
    // Core error 5 for a count below 1.
    TTokenWhitespace(int32_t whitespaceCount, TTokenWhitespaceCharacter character, TTokenWhitespacePosition position);
    int32_t WhitespaceCount;
    TTokenWhitespaceCharacter Character;
    TTokenWhitespacePosition Position;
};

class TTokenParenthesis final : public TTokenOf<TTokenParenthesis, TTokenType::Parenthesis> {};

class TTokenName final : public TTokenOf<TTokenName, TTokenType::Name> {
public:
    // Core error 169 for an empty name, 172 for a text that cannot name a range in this workbook
    // (external names are not checked). Sheet: the sheet
    // whose scope holds the name (empty: the workbook); ExternalFile: the book of an external name.
    TTokenName(std::u16string name, std::u16string sheet, std::u16string externalFile);
    std::u16string Name;
    std::u16string Sheet;
    std::u16string ExternalFile;
};

class TTokenData final : public TTokenOf<TTokenData, TTokenType::Data> {
public:
    // Core error 169 for an empty value.
    explicit TTokenData(TFormulaValue data);
    TFormulaValue Data;
};

class TTokenDataArray final : public TTokenOf<TTokenDataArray, TTokenType::DataArray> {
public:
    // Core error 169 without an array.
    explicit TTokenDataArray(TFormulaValueArray2 data);
    TFormulaValueArray2 Data;
};

class TTokenMissingArgument final : public TTokenOf<TTokenMissingArgument, TTokenType::MissingArgument> {};

class TTokenReferenceError final : public TTokenOf<TTokenReferenceError, TTokenType::ReferenceError> {
public:
    TTokenReferenceError(bool isArea, bool is3D, bool unused = false) : IsArea(isArea), Is3D(is3D), Unused(unused) {}
    bool IsArea;
    bool Is3D;
    bool Unused;
};

class TTokenStructuredReference final : public TTokenOf<TTokenStructuredReference, TTokenType::StructuredReference> {
public:
    TTokenStructuredReference(std::u16string externalFile, std::u16string tableName, uint8_t specifiers,
                              std::u16string firstColumnName, std::u16string lastColumnName, bool spaceAfterComma,
                              bool outerSpaces)
        : ExternalFile(std::move(externalFile)), TableName(std::move(tableName)), Specifiers(specifiers),
          FirstColumnName(std::move(firstColumnName)), LastColumnName(std::move(lastColumnName)),
          SpaceAfterComma(spaceAfterComma), OuterSpaces(outerSpaces) {}
    std::u16string ExternalFile;
    std::u16string TableName;
    uint8_t Specifiers;
    std::u16string FirstColumnName, LastColumnName;
    bool SpaceAfterComma;
    bool OuterSpaces;
};

// A token with no public form; converting it back adds nothing.
class TTokenUnsupported final : public TTokenOf<TTokenUnsupported, TTokenType::Unsupported> {};

// The token as its own type's class, or nullptr when it is of another type or class.
template <typename T>
const T* TokenAs(const TToken* token) {
    return token && token->TokenType() == T::StaticType ? dynamic_cast<const T*>(token) : nullptr;
}

// An owning list of tokens; callers share it through TTokenListPtr, and it goes with the last one.
class TTokenList {
public:
    TTokenList() = default;
    TTokenList(const TTokenList& other);
    TTokenList& operator=(const TTokenList& other);
    TTokenList(TTokenList&&) noexcept = default;
    TTokenList& operator=(TTokenList&&) noexcept = default;

    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
    // "Index out of bounds" outside 0..Count - 1 (Insert also takes Count).
    const TToken* operator[](int32_t index) const { return FItems[CheckedIndex(index)].get(); }
    TToken* GetItem(int32_t index) { return FItems[CheckedIndex(index)].get(); }
    // Frees the token it replaces.
    void SetItem(int32_t index, std::unique_ptr<TToken> token);
    void Add(std::unique_ptr<TToken> token);
    void Insert(int32_t index, std::unique_ptr<TToken> token);
    void Delete(int32_t index);
    void Clear() noexcept { FItems.clear(); }
    void Reserve(int32_t count) { FItems.reserve(static_cast<size_t>(count > 0 ? count : 0)); }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TToken>> FItems;
    size_t CheckedIndex(int32_t index) const;
};

using TTokenListPtr = std::shared_ptr<TTokenList>;
inline TTokenListPtr CreateTokenList() { return std::make_shared<TTokenList>(); }

} // namespace tabulo
