/*
 * Hands out the shared operator and marker tokens and picks the token for an operator ptg. Each
 * Instance() goes through TokenSingleton for its class, and OperatorTokenForPtg wraps the result
 * in a TParsedTokenPtr, so singletons and newly made tokens travel to a token list in the same
 * holder type.
 */
#include "Source/Core/Formulas/OperatorTokens.h"

#include "Source/Core/Formulas/TokenSingleton.h"

namespace tabulo {

#define TABULO_SINGLETON(Name) \
    Name* Name::Instance() { return TokenSingleton<Name>(); }
TABULO_SINGLETON(TAddToken)
TABULO_SINGLETON(TSubToken)
TABULO_SINGLETON(TMulToken)
TABULO_SINGLETON(TDivToken)
TABULO_SINGLETON(TPowerToken)
TABULO_SINGLETON(TConcatToken)
TABULO_SINGLETON(TLTToken)
TABULO_SINGLETON(TLEToken)
TABULO_SINGLETON(TEQToken)
TABULO_SINGLETON(TGEToken)
TABULO_SINGLETON(TGTToken)
TABULO_SINGLETON(TNEToken)
TABULO_SINGLETON(TISectToken)
TABULO_SINGLETON(TUnionToken)
TABULO_SINGLETON(TRangeToken)
TABULO_SINGLETON(TUPlusToken)
TABULO_SINGLETON(TNegToken)
TABULO_SINGLETON(TPercentToken)
TABULO_SINGLETON(TMissingArgDataToken)
TABULO_SINGLETON(TParenToken)
#undef TABULO_SINGLETON

bool TUnsupportedToken::SameToken(const TBaseParsedToken* other) const {
    // Must come first: it rejects null and any other class, which makes the static_cast below
    // valid.
    if (!SameClass(other)) return false;
    auto* o = static_cast<const TUnsupportedToken*>(other);
    return o->ArgCount() == ArgCount() && o->Id == Id;
}

TParsedTokenPtr OperatorTokenForPtg(int32_t ptg) {
    TBaseParsedToken* op = nullptr;
    switch (ptg) {
    case 0x03: op = TAddToken::Instance(); break;
    case 0x04: op = TSubToken::Instance(); break;
    case 0x05: op = TMulToken::Instance(); break;
    case 0x06: op = TDivToken::Instance(); break;
    case 0x07: op = TPowerToken::Instance(); break;
    case 0x08: op = TConcatToken::Instance(); break;
    case 0x09: op = TLTToken::Instance(); break;
    case 0x0A: op = TLEToken::Instance(); break;
    case 0x0B: op = TEQToken::Instance(); break;
    case 0x0C: op = TGEToken::Instance(); break;
    case 0x0D: op = TGTToken::Instance(); break;
    case 0x0E: op = TNEToken::Instance(); break;
    case 0x12: op = TUPlusToken::Instance(); break;
    case 0x13: op = TNegToken::Instance(); break;
    case 0x14: op = TPercentToken::Instance(); break;
    // Ids 0x0F to 0x11, 0x15 and 0x16 also end here, although they have singletons; callers
    // needing those must use Instance().
    default: return std::make_unique<TUnsupportedToken>(2, ptg & 0xFF);
    }
    // The holder's deleter asks IsShared, so dropping this pointer leaves the singleton alive.
    return TParsedTokenPtr(op);
}

} // namespace tabulo
