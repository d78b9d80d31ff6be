/*
 * Equality for constants, names and pointer tokens, plus the length check on string constants.
 * Each comparison first asks for the same dynamic class and then compares the fields that identify
 * the operand, so the integer 1 and the floating-point 1.0 are different tokens.
 */
#include "Source/Core/Formulas/DataTokens.h"

#include <cmath>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

namespace {

// Gives other as a T when both tokens have exactly the same dynamic class, else nullptr, also for
// a null other. T may be a base of that class, which lets derived tokens reuse a base comparison.
template <typename T>
const T* Same(const TBaseParsedToken* self, const TBaseParsedToken* other) {
    return other && typeid(*other) == typeid(*self) ? static_cast<const T*>(other) : nullptr;
}

} // namespace

bool TIntDataToken::SameToken(const TBaseParsedToken* other) const {
    auto* o = Same<TIntDataToken>(this, other);
    return o && o->Value == Value;
}

bool TNumDataToken::SameToken(const TBaseParsedToken* other) const {
    auto* o = Same<TNumDataToken>(this, other);
    // Two NaN constants are the same constant: a list must equal its own copy.
    return o && (o->Value == Value || (std::isnan(o->Value) && std::isnan(Value)));
}

TStrDataToken::TStrDataToken(std::u16string text, std::u16string_view formulaText, bool checkLength) {
    // The check comes before the move because the error message still needs the text; formulaText
    // serves only that message and is not kept.
    if (checkLength && text.size() > static_cast<size_t>(TbuConsts::MaxFormulaStringLength))
        TbuMessages::RaiseError(TTbuErr::StringConstantTooLong, {text, formulaText});
    Value = std::move(text);
}

bool TStrDataToken::SameToken(const TBaseParsedToken* other) const {
    auto* o = Same<TStrDataToken>(this, other);
    return o && o->Value == Value;
}

bool TBoolDataToken::SameToken(const TBaseParsedToken* other) const {
    auto* o = Same<TBoolDataToken>(this, other);
    return o && o->Value == Value;
}

bool TErrDataToken::SameToken(const TBaseParsedToken* other) const {
    auto* o = Same<TErrDataToken>(this, other);
    return o && o->ErrorCode == ErrorCode;
}

// InEvaluation is passing state of an evaluation and takes no part in equality.
bool TNameToken::SameToken(const TBaseParsedToken* other) const {
    auto* o = Same<TNameToken>(this, other);
    return o && o->NameIndex == NameIndex && o->Id == Id;
}

bool TNameXToken::SameToken(const TBaseParsedToken* other) const {
    // The base call has already matched the dynamic class, so the cast is valid here.
    return TNameToken::SameToken(other) && static_cast<const TNameXToken*>(other)->ExternSheet == ExternSheet;
}

bool TExp_Token::SameToken(const TBaseParsedToken* other) const {
    auto* o = Same<TExp_Token>(this, other);
    return o && o->Row == Row && o->Col == Col;
}

bool TTableToken::SameToken(const TBaseParsedToken* other) const {
    auto* o = Same<TTableToken>(this, other);
    return o && o->Row == Row && o->Col == Col;
}

} // namespace tabulo
