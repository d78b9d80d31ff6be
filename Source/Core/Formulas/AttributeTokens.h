#pragma once
// Tokens that annotate the reverse Polish order without computing anything: the attribute ptg
// 0x19 (volatile marker, the jumps of IF and CHOOSE) and the memory ptgs 0x26-0x29, 0x2E, 0x2F that
// mark a sub-expression whose value the file had cached. Jump targets are token indexes of the
// list that holds the token (never byte offsets); TTokenOffset maps byte positions to indexes
// while binary formulas are decoded.
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/Core/Foundation/TabuloObject.h"
#include "Source/Core/Formulas/ParsedTokenList.h"

namespace tabulo {

// Transparent in a backward walk: skipping it skips the operand just before it.
class TIgnoreInCalcToken : public TBaseParsedToken {
public:
    explicit TIgnoreInCalcToken(int32_t argCount) : TBaseParsedToken(argCount) {}
    bool IsTransparentInWalk() const override { return true; }
};

class TAttrToken : public TIgnoreInCalcToken {
public:
    TAttrToken() : TIgnoreInCalcToken(0) {}
    int32_t DoGetId() const override { return 0x19; }
};

// A jump (tAttrGoto); Target is the index of the token where it lands.
class TAttrGotoToken : public TAttrToken {
public:
    explicit TAttrGotoToken(int32_t target) : Target(target) {}
    int32_t Target;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrGotoToken>(*this); }
    bool SameToken(const TBaseParsedToken* other) const override;
    void LowerJumpTargets(int32_t threshold) override {
        if (Target > threshold) --Target;
    }
};

// The condition jump of IF (tAttrIf).
class TAttrOptIfToken final : public TAttrGotoToken {
public:
    explicit TAttrOptIfToken(int32_t target) : TAttrGotoToken(target) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrOptIfToken>(*this); }
};

// The jump table of CHOOSE (tAttrChoose): one target per choice, plus one.
class TAttrOptChooseToken final : public TAttrToken {
public:
    explicit TAttrOptChooseToken(std::vector<int32_t> targets) : Targets(std::move(targets)) {}
    std::vector<int32_t> Targets;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrOptChooseToken>(*this); }
    bool SameToken(const TBaseParsedToken* other) const override;
    void LowerJumpTargets(int32_t threshold) override {
        for (auto& t : Targets)
            if (t > threshold) --t;
    }
};

// The volatile marker; one shared instance.
class TAttrVolatileToken final : public TAttrToken {
public:
    static TAttrVolatileToken* Instance();

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrVolatileToken>(*this); }
    TParsedTokenPtr CloneForList() override { return TParsedTokenPtr(this); }
    bool IsShared() const override { return true; }
};

// A memory token: Id is the ptg as read (class bits included); EndIndex the index of the first
// token after the sub-expression it covers.
class TSimpleMemToken : public TIgnoreInCalcToken {
public:
    TSimpleMemToken(int32_t id, int32_t endIndex) : TIgnoreInCalcToken(0), Id(id), EndIndex(endIndex) {}
    int32_t Id;
    int32_t EndIndex;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TSimpleMemToken>(*this); }
    int32_t DoGetId() const override { return Id; }
    TBaseParsedToken* WithTokenId(int32_t newId, TFunctionCache*) override {
        Id = newId;
        return this;
    }
    bool SameToken(const TBaseParsedToken* other) const override;
    void LowerJumpTargets(int32_t threshold) override {
        if (EndIndex > threshold) --EndIndex;
    }
};

// One rectangle of a ptgMemArea's extra data, as stored.
struct TRefRange {
    int32_t FirstRow = 0;
    int32_t LastRow = 0;
    int32_t FirstCol = 0;
    int32_t LastCol = 0;
};

class TMemAreaToken final : public TSimpleMemToken {
public:
    TMemAreaToken(int32_t id, std::vector<TRefRange> ranges, int32_t endIndex)
        : TSimpleMemToken(id, endIndex), Ranges(std::move(ranges)) {}
    std::vector<TRefRange> Ranges;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TMemAreaToken>(*this); }
    // The number of ranges counts, their values do not.
    bool SameToken(const TBaseParsedToken* other) const override;
};

class TMemErrToken final : public TSimpleMemToken {
public:
    TMemErrToken(int32_t id, int32_t errorCode, int32_t endIndex) : TSimpleMemToken(id, endIndex), ErrorCode(errorCode) {}
    int32_t ErrorCode;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TMemErrToken>(*this); }
    bool SameToken(const TBaseParsedToken* other) const override;
};

#define TABULO_MEM_TOKEN(Name)                                                                                  \
    class Name final : public TSimpleMemToken {                                                                 \
    public:                                                                                                     \
        Name(int32_t id, int32_t endIndex) : TSimpleMemToken(id, endIndex) {}                                   \
        std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<Name>(*this); }     \
    };
TABULO_MEM_TOKEN(TMemNoMemToken)
TABULO_MEM_TOKEN(TMemFuncToken)
TABULO_MEM_TOKEN(TMemAreaNToken)
TABULO_MEM_TOKEN(TMemNoMemNToken)
#undef TABULO_MEM_TOKEN

// Byte position of a ptg -> index of its token, for one decoding of binary formula bytes.
class TTokenOffset : public TTabuloObject {
public:
    // A position already recorded raises the dictionary's duplicate-key error.
    void Add(int32_t position, int32_t tokenIndex) { FMap.Add(position, tokenIndex); }
    // Adapter error 4 for a position that was never recorded.
    int32_t GetTokenIndex(int32_t position) const;
    // Every recorded index above tokenIndex is lowered by one.
    void DecrementAbove(int32_t tokenIndex);
    std::vector<int32_t> Positions() const;

private:
    TFDictionary<int32_t, int32_t> FMap;
};

} // namespace tabulo
