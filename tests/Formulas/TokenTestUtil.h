#pragma once
// Helpers of the formula-token tests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/ParsedTokenList.h"

namespace tabulo::test {

// The code of the core or adapter exception the call raises; -1 when it raises another one or none.
inline int32_t ErrorCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ETabuloCoreException& e) {
        return e.ErrorCode();
    } catch (const ETabuloXlsAdapterException& e) {
        return e.ErrorCode();
    } catch (...) {
    }
    return -1;
}

inline std::u16string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no exception)";
}

// A number constant that counts how many of its kind are alive, so tests can see each owned token
// freed exactly once.
class TCountedToken final : public TDataToken {
public:
    static inline int Alive = 0;
    explicit TCountedToken(int32_t tag) : Tag(tag) { ++Alive; }
    TCountedToken(const TCountedToken& o) : TDataToken(o), Tag(o.Tag) { ++Alive; }
    ~TCountedToken() override { --Alive; }
    int32_t Tag;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TCountedToken>(*this); }
    int32_t DoGetId() const override { return 0x1F; }
    bool SameToken(const TBaseParsedToken* other) const override {
        auto* o = dynamic_cast<const TCountedToken*>(other);
        return o && o->Tag == Tag;
    }
};

inline std::unique_ptr<TParsedTokenList> MakeList(std::vector<TParsedTokenPtr> tokens) {
    return std::make_unique<TParsedTokenList>(std::move(tokens));
}

template <typename... T>
std::vector<TParsedTokenPtr> Tokens(T&&... tokens) {
    std::vector<TParsedTokenPtr> v;
    (v.push_back(TParsedTokenPtr(std::forward<T>(tokens))), ...);
    return v;
}

} // namespace tabulo::test
