#pragma once
// Operands that are not cell references: constants, defined names and external names, and the two
// pointer tokens that stand in a cell whose formula lives elsewhere (ptgExp: a shared or array
// formula; ptgTbl: a what-if data table). All of them belong to their list.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Source/Core/Formulas/AttributeTokens.h"
#include "Source/Core/Formulas/ParsedTokenList.h"

namespace tabulo {

class TDataToken : public TBaseParsedToken {
public:
    TDataToken() : TBaseParsedToken(0) {}
};

class TIntDataToken final : public TDataToken {
public:
    explicit TIntDataToken(int32_t value) : Value(value) {}
    int32_t Value;

    double GetValue() const { return Value; }
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TIntDataToken>(*this); }
    int32_t DoGetId() const override { return 0x1E; }
    bool SameToken(const TBaseParsedToken* other) const override;
};

class TNumDataToken final : public TDataToken {
public:
    explicit TNumDataToken(double value) : Value(value) {}
    double Value;

    double GetValue() const { return Value; }
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TNumDataToken>(*this); }
    int32_t DoGetId() const override { return 0x1F; }
    bool SameToken(const TBaseParsedToken* other) const override;
};

class TStrDataToken final : public TDataToken {
public:
    // With checkLength, a text over 255 characters raises core error 166 naming the text and the
    // formula it came from.
    TStrDataToken(std::u16string text, std::u16string_view formulaText, bool checkLength);
    explicit TStrDataToken(std::u16string text) : Value(std::move(text)) {}
    std::u16string Value;

    const std::u16string& GetValue() const { return Value; }
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TStrDataToken>(*this); }
    int32_t DoGetId() const override { return 0x17; }
    // Case-sensitive.
    bool SameToken(const TBaseParsedToken* other) const override;
};

class TBoolDataToken final : public TDataToken {
public:
    explicit TBoolDataToken(bool value) : Value(value) {}
    bool Value;

    bool GetValue() const { return Value; }
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TBoolDataToken>(*this); }
    int32_t DoGetId() const override { return 0x1D; }
    bool SameToken(const TBaseParsedToken* other) const override;
};

class TErrDataToken final : public TDataToken {
public:
    // The binary error code: 0x00 #NULL!, 0x07 #DIV/0!, 0x0F #VALUE!, 0x17 #REF!, 0x1D #NAME?, ...
    explicit TErrDataToken(int32_t errorCode) : ErrorCode(errorCode) {}
    int32_t ErrorCode;

    int32_t GetValue() const { return ErrorCode; }
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TErrDataToken>(*this); }
    int32_t DoGetId() const override { return 0x1C; }
    bool SameToken(const TBaseParsedToken* other) const override;
};

// A defined name of the workbook, by its 1-based index in the name list; the id keeps its class.
class TNameToken : public TBaseParsedToken {
public:
    TNameToken(int32_t id, int32_t nameIndex) : TBaseParsedToken(0), Id(id), NameIndex(nameIndex) {}
    int32_t Id;
    // Guard of an evaluator against a name that refers to itself.
    bool InEvaluation = false;
    int32_t NameIndex;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TNameToken>(*this); }
    int32_t DoGetId() const override { return Id; }
    TBaseParsedToken* WithTokenId(int32_t newId, TFunctionCache*) override {
        Id = newId;
        return this;
    }
    bool SameToken(const TBaseParsedToken* other) const override;
};

// An external or add-in name: the name NameIndex of the SUPBOOK that ExternSheet goes through.
class TNameXToken final : public TNameToken {
public:
    TNameXToken(int32_t id, int32_t externSheet, int32_t nameIndex) : TNameToken(id, nameIndex), ExternSheet(externSheet) {}
    int32_t ExternSheet;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TNameXToken>(*this); }
    int32_t GetExternSheet() const override { return ExternSheet; }
    void SetExternSheet(int32_t externSheet) override { ExternSheet = externSheet; }
    bool SameToken(const TBaseParsedToken* other) const override;
};

// The cell's formula is the shared or array formula whose master cell is (Row, Col), 0-based.
class TExp_Token final : public TIgnoreInCalcToken {
public:
    TExp_Token(int32_t row, int32_t col) : TIgnoreInCalcToken(0), Row(row), Col(col) {}
    int32_t Row;
    int32_t Col;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TExp_Token>(*this); }
    int32_t DoGetId() const override { return 0x01; }
    bool SameToken(const TBaseParsedToken* other) const override;
};

// The cell belongs to the data table whose first cell is (Row, Col), 0-based.
class TTableToken : public TBaseParsedToken {
public:
    TTableToken(int32_t row, int32_t col) : TBaseParsedToken(0), Row(row), Col(col) {}
    int32_t Row;
    int32_t Col;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TTableToken>(*this); }
    int32_t DoGetId() const override { return 0x02; }
    bool SameToken(const TBaseParsedToken* other) const override;
};

// The ptgTbl of a drawing object's formula.
class TTableObjToken final : public TTableToken {
public:
    using TTableToken::TTableToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TTableObjToken>(*this); }
};

} // namespace tabulo
