/*
 * Compares attribute and memory tokens, and turns byte positions of a binary formula into token
 * indexes. Each comparison settles the class first, because only then is the static_cast to the
 * token's own type valid. A position has to be recorded with Add before GetTokenIndex can resolve
 * it.
 */
#include "Source/Core/Formulas/AttributeTokens.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/TokenSingleton.h"

namespace tabulo {

bool TAttrGotoToken::SameToken(const TBaseParsedToken* other) const {
    return SameClass(other) && static_cast<const TAttrGotoToken*>(other)->Target == Target;
}

bool TAttrOptChooseToken::SameToken(const TBaseParsedToken* other) const {
    return SameClass(other) && static_cast<const TAttrOptChooseToken*>(other)->Targets == Targets;
}

TAttrVolatileToken* TAttrVolatileToken::Instance() { return TokenSingleton<TAttrVolatileToken>(); }

bool TSimpleMemToken::SameToken(const TBaseParsedToken* other) const {
    if (!SameClass(other)) return false;
    auto* o = static_cast<const TSimpleMemToken*>(other);
    return o->Id == Id && o->EndIndex == EndIndex;
}

bool TMemAreaToken::SameToken(const TBaseParsedToken* other) const {
    return TSimpleMemToken::SameToken(other) && static_cast<const TMemAreaToken*>(other)->Ranges.size() == Ranges.size();
}

bool TMemErrToken::SameToken(const TBaseParsedToken* other) const {
    return TSimpleMemToken::SameToken(other) && static_cast<const TMemErrToken*>(other)->ErrorCode == ErrorCode;
}

int32_t TTokenOffset::GetTokenIndex(int32_t position) const {
    const int32_t* index = FMap.Find(position);
    // The dereference below relies on RaiseError not returning.
    if (!index) XlsMessages::RaiseError(TXlsErr::InvalidFile);
    return *index;
}

void TTokenOffset::DecrementAbove(int32_t tokenIndex) {
    // Positions() hands back a copy of the keys, so the loop does not walk the dictionary while it
    // changes values. With tokenIndex 4, a recorded 5 becomes 4 and a recorded 4 stays.
    for (int32_t position : Positions()) {
        int32_t* index = FMap.Find(position);
        if (*index > tokenIndex) --*index;
    }
}

std::vector<int32_t> TTokenOffset::Positions() const {
    std::vector<int32_t> result;
    result.reserve(static_cast<size_t>(FMap.Count()));
    for (int32_t p : FMap.Keys()) result.push_back(p);
    return result;
}

} // namespace tabulo
