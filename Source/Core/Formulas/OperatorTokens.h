#pragma once
// Operators, the parenthesis marker and the missing-argument marker. They carry nothing but their
// kind, so each exists once, shared by every token list of every workbook and never freed by one.
// TUnsupportedToken stands for a ptg the library has no class for; it belongs to its list.
#include <cstdint>
#include <memory>

#include "Source/Core/Formulas/AttributeTokens.h"
#include "Source/Core/Formulas/ParsedTokenList.h"

namespace tabulo {

class TStaticToken : public TBaseParsedToken {
public:
    explicit TStaticToken(int32_t argCount) : TBaseParsedToken(argCount) {}
    TParsedTokenPtr CloneForList() override { return TParsedTokenPtr(this); }
    bool IsShared() const override { return true; }
};

class TBaseArithOpToken : public TStaticToken {
public:
    using TStaticToken::TStaticToken;
};

class TEqualityToken : public TStaticToken {
public:
    TEqualityToken() : TStaticToken(2) {}
};

class TBaseRefOpToken : public TStaticToken {
public:
    TBaseRefOpToken() : TStaticToken(2) {}
};

// One singleton class: fixed id and argument count; Instance() is the shared object.
#define TABULO_STATIC_TOKEN(Name, Base, IdValue, Args)                                                     \
    class Name final : public Base {                                                                       \
    public:                                                                                                \
        Name() : Base(Args) {}                                                                             \
        static Name* Instance();                                                                           \
        std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<Name>(*this); } \
        int32_t DoGetId() const override { return IdValue; }                                               \
    };
#define TABULO_STATIC_TOKEN_NOARGS(Name, Base, IdValue)                                                    \
    class Name final : public Base {                                                                       \
    public:                                                                                                \
        static Name* Instance();                                                                           \
        std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<Name>(*this); } \
        int32_t DoGetId() const override { return IdValue; }                                               \
    };

TABULO_STATIC_TOKEN(TAddToken, TBaseArithOpToken, 0x03, 2)
TABULO_STATIC_TOKEN(TSubToken, TBaseArithOpToken, 0x04, 2)
TABULO_STATIC_TOKEN(TMulToken, TBaseArithOpToken, 0x05, 2)
TABULO_STATIC_TOKEN(TDivToken, TBaseArithOpToken, 0x06, 2)
TABULO_STATIC_TOKEN(TPowerToken, TBaseArithOpToken, 0x07, 2)
TABULO_STATIC_TOKEN(TConcatToken, TStaticToken, 0x08, 2)
TABULO_STATIC_TOKEN_NOARGS(TLTToken, TEqualityToken, 0x09)
TABULO_STATIC_TOKEN_NOARGS(TLEToken, TEqualityToken, 0x0A)
TABULO_STATIC_TOKEN_NOARGS(TEQToken, TEqualityToken, 0x0B)
TABULO_STATIC_TOKEN_NOARGS(TGEToken, TEqualityToken, 0x0C)
TABULO_STATIC_TOKEN_NOARGS(TGTToken, TEqualityToken, 0x0D)
TABULO_STATIC_TOKEN_NOARGS(TNEToken, TEqualityToken, 0x0E)
TABULO_STATIC_TOKEN_NOARGS(TISectToken, TBaseRefOpToken, 0x0F)
TABULO_STATIC_TOKEN(TUnionToken, TStaticToken, 0x10, 2)
TABULO_STATIC_TOKEN_NOARGS(TRangeToken, TBaseRefOpToken, 0x11)
TABULO_STATIC_TOKEN(TUPlusToken, TStaticToken, 0x12, 1)
TABULO_STATIC_TOKEN(TNegToken, TBaseArithOpToken, 0x13, 1)
TABULO_STATIC_TOKEN(TPercentToken, TBaseArithOpToken, 0x14, 1)
TABULO_STATIC_TOKEN(TMissingArgDataToken, TStaticToken, 0x16, 0)
#undef TABULO_STATIC_TOKEN
#undef TABULO_STATIC_TOKEN_NOARGS

// The parenthesis around the preceding operand: shared, and transparent in a backward walk.
class TParenToken final : public TIgnoreInCalcToken {
public:
    TParenToken() : TIgnoreInCalcToken(0) {}
    static TParenToken* Instance();
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TParenToken>(*this); }
    int32_t DoGetId() const override { return 0x15; }
    TParsedTokenPtr CloneForList() override { return TParsedTokenPtr(this); }
    bool IsShared() const override { return true; }
};

class TUnsupportedToken final : public TBaseParsedToken {
public:
    TUnsupportedToken(int32_t argCount, int32_t id) : TBaseParsedToken(argCount), Id(id) {}
    int32_t Id;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TUnsupportedToken>(*this); }
    int32_t DoGetId() const override { return Id; }
    TBaseParsedToken* WithTokenId(int32_t newId, TFunctionCache*) override {
        Id = newId;
        return this;
    }
    bool SameToken(const TBaseParsedToken* other) const override;
};

// The singleton of an arithmetic, comparison or concatenation ptg (0x03..0x0E) or of a unary
// operator (0x12..0x14); for any other ptg a new TUnsupportedToken (2 operands, id ptg & 0xFF)
// that the caller owns.
TParsedTokenPtr OperatorTokenForPtg(int32_t ptg);

} // namespace tabulo
