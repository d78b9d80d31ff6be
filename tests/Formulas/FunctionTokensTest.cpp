// Function, whitespace and array tokens, the per-workbook cache and the factory.
#include <gtest/gtest.h>

#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "TokenTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// GetFunctionById throws for a number it does not know, so the pointer is never null.
const TCellFunctionData* Fn(int32_t id) { return &GetFunctionById(id); }

// Each inner list is one row: {{1.0, 2.0}} is a row of two values, {{1.0}, {2.0}} two rows of one.
// The result is a shared pointer, so tokens can hold the same data.
TFormulaValueArray2 Array(std::initializer_list<std::initializer_list<TSingleFormulaValue>> rows) {
    auto a = std::make_shared<std::vector<TFormulaValueRow>>();
    for (auto& r : rows) a->emplace_back(r);
    return a;
}

} // namespace

// The key is made of the token id, the function and the argument count; a change in any of them
// gives another token. Tests compare addresses because sharing is the point.
TEST(FunctionTokens, TheCacheSharesOneTokenPerKey) {
    TFunctionCache cache;
    TBaseFunctionToken* sum1 = GetFunctionToken(0x22, Fn(4), 1, cache);
    EXPECT_EQ(GetFunctionToken(0x22, Fn(4), 1, cache), sum1);
    EXPECT_NE(GetFunctionToken(0x22, Fn(4), 2, cache), sum1);
    TBaseFunctionToken* sumValue = GetFunctionToken(0x41, Fn(4), 1, cache);
    TBaseFunctionToken* sumRef = GetFunctionToken(0x21, Fn(4), 1, cache);
    EXPECT_NE(sumValue, sumRef);
    // The four keys are 0x22 with one argument, 0x22 with two, 0x41 with one and 0x21 with one.
    // The repeated request added nothing.
    EXPECT_EQ(cache.FunctionTokenCount(), 4);
    EXPECT_EQ(sum1->GetId(), 0x22);
    // The base id drops the operand class, so 0x41 and 0x21 have the same base, 0x21.
    EXPECT_EQ(sumValue->GetBaseId(), 0x21);
    EXPECT_TRUE(sum1->IsShared() && sum1->IsCacheable());
    // A shared token goes into another list as itself, without a copy.
    EXPECT_EQ(sum1->CloneForList().get(), sum1);
    EXPECT_EQ(AsFunctionTokenOrNil(sum1), sum1);
    // The helper answers null for a token of another kind instead of throwing.
    EXPECT_EQ(AsAttrSpaceTokenOrNil(sum1), nullptr);

    // Another workbook has its own tokens.
    TFunctionCache other;
    EXPECT_NE(GetFunctionToken(0x22, Fn(4), 1, other), sum1);
    // Both a missing function and a source whose second part is null are refused with error 0.
    EXPECT_EQ(ErrorCodeOf([&] { GetFunctionToken(0x22, nullptr, 1, cache); }), 0);
    EXPECT_EQ(ErrorCodeOf([&] { CreateFunctionToken(0x22, MakeFunctionTokenSource(Fn(4), nullptr), 1); }), 0);
}

TEST(FunctionTokens, ClassesAndArgumentCounts) {
    struct {
        int32_t function;
        // The count the call gives; args below is the count the token must end up with. They
        // differ where the class, or the factory, fixes the number.
        int32_t askedArgs;
        const char16_t* className;
        int32_t args;
    } cases[] = {
        {31, 2, u"TMidToken", 3},            // a class that fixes its count
        {4, 7, u"TSumToken", 7},             // one that takes the count of the call
        {289, 2, u"THypGeomDistToken", 4},   // fixed by the factory
        {290, 5, u"TLogNormDistToken", 3},
        {292, 1, u"TNegBinomDistToken", 3},
        {533, 4, u"TUnsupportedFunction", 4}, // the newer forms have no class
        {534, 4, u"TUnsupportedFunction", 4},
        {537, 5, u"TUnsupportedFunction", 5},
        {61, 3, u"TMIRRToken", 3},            // fixed in the table, but the call's count
        {75, 2, u"TAreasToken", 2},
        {347, 2, u"TCountBlankToken", 2},
        {255, 3, u"TUserDefinedToken", 3},
        {87, 1, u"TUnsupportedFunction", 1},  // a macro-sheet function
        {0x8000, 2, u"TUnsupportedFunction", 2},
        {10, 5, u"TNaToken", 0},
        {606, 6, u"TCumIPMTToken", 6},
    };
    for (auto c : cases) {
        // A new cache for each case, so a token found at the end can only come from this call.
        TFunctionCache cache;
        // MID (31) asked with 2 arguments yields a token with 3, and it must then be found under
        // 3. SUM (4) asked with 7 keeps 7.
        TBaseFunctionToken* t = GetFunctionToken(0x42, Fn(c.function), c.askedArgs, cache);
        EXPECT_EQ(t->TokenClass().Name, c.className) << c.function;
        EXPECT_EQ(t->ArgCount(), c.args) << c.function;
        EXPECT_EQ(t->GetFunctionData(), Fn(c.function));
        // Registered under its own count.
        EXPECT_EQ(cache.FindFunctionToken(c.function, 0x42, c.args), t) << c.function;
    }
    TFunctionCache cache;
    TBaseFunctionToken* udf = GetFunctionToken(0x22, Fn(255), 3, cache);
    EXPECT_NE(dynamic_cast<TUserDefinedToken*>(udf), nullptr);
    TBaseFunctionToken* unknown = GetFunctionToken(0x22, &GetUnknownFunctionData(700), 2, cache);
    EXPECT_NE(dynamic_cast<TUnsupportedFunction*>(unknown), nullptr);
    EXPECT_EQ(unknown->GetFunctionData()->Name, u"Unknown700");
    // A description made on demand for a number of the table has no class either.
    EXPECT_EQ(GetFunctionToken(0x22, &GetUnknownFunctionData(31), 2, cache)->TokenClass().Name,
              u"TUnsupportedFunction");
}

// The lookup has to work with the count the token will really have. If it went by the count asked
// for, each odd call would make another token for the key (31, 0x42, 3).
TEST(FunctionTokens, FixedCountAskedWithAnotherCountSharesTheToken) {
    TFunctionCache cache;
    TBaseFunctionToken* mid3 = GetFunctionToken(0x42, Fn(31), 3, cache);
    // A file that stores MID with two operands gets the same token rather than a second one under
    // the same key.
    EXPECT_EQ(GetFunctionToken(0x42, Fn(31), 2, cache), mid3);
    EXPECT_EQ(GetFunctionToken(0x42, Fn(31), 9, cache), mid3);
    EXPECT_EQ(cache.FunctionTokenCount(), 1);
}

TEST(FunctionTokens, ConstructorValues) {
    TFunctionCache cache;
    // Uses one id and one count throughout, so repeated calls for a number return the same token
    // and its values can be read one at a time.
    auto token = [&](int32_t id) { return GetFunctionToken(0x42, Fn(id), 2, cache); };
    struct {
        int32_t id;
        const char16_t* cls;
        // The two flags are independent, and the six functions share one class: 327 sets the first
        // alone, 516 the second alone, 517 both and 328 neither.
        bool quartile, exclusive;
    } percentiles[] = {{327, u"TPercentileToken", true, false}, {543, u"TPercentileToken", true, false},
                       {328, u"TPercentileToken", false, false}, {542, u"TPercentileToken", false, false},
                       {516, u"TPercentileToken", false, true},  {517, u"TPercentileToken", true, true}};
    for (auto p : percentiles) {
        EXPECT_EQ(token(p.id)->TokenClass().Name, p.cls) << p.id;
        EXPECT_EQ(token(p.id)->Values().Quartile, p.quartile) << p.id;
        EXPECT_EQ(token(p.id)->Values().Exclusive, p.exclusive) << p.id;
    }
    struct {
        int32_t id;
        // 1 or 0, combined with aVariant to tell functions of the same class apart: 46 and 367
        // both have 1, and only 367 is the variant.
        int32_t sample;
        bool aVariant;
    } vars[] = {{46, 1, false}, {194, 0, false}, {365, 0, true}, {367, 1, true}, {554, 0, false}, {555, 1, false}};
    for (auto v : vars) {
        EXPECT_EQ(token(v.id)->TokenClass().Name, u"TVarToken") << v.id;
        EXPECT_EQ(token(v.id)->Values().Sample, v.sample) << v.id;
        EXPECT_EQ(token(v.id)->Values().AVariant, v.aVariant) << v.id;
        // Ancestry is asked by class name through the token's class record, not through a C++
        // cast.
        EXPECT_TRUE(token(v.id)->TokenClass().InheritsFrom(u"TRangeParsedToken"));
    }
    EXPECT_EQ(token(12)->TokenClass().Name, token(549)->TokenClass().Name);
    EXPECT_EQ(token(12)->Values().Sample, 1);
    EXPECT_EQ(token(549)->Values().Sample, 1);
    EXPECT_EQ(token(193)->TokenClass().Name, u"TStDevPToken");
    EXPECT_EQ(token(548)->TokenClass().Name, u"TStDevPToken");
    EXPECT_TRUE(token(193)->TokenClass().InheritsFrom(u"TBaseStDevToken"));
    // SUBTOTAL (344) has one argument ahead of its ranges, while 515 has two.
    EXPECT_EQ(token(344)->Values().LeadingArgs, 1);
    EXPECT_EQ(token(515)->Values().LeadingArgs, 2);
    EXPECT_TRUE(token(514)->Values().IsoCeiling);
    EXPECT_FALSE(token(512)->Values().IsoCeiling);
    EXPECT_EQ(token(514)->TokenClass().Name, u"TCeilingPreciseToken");
    EXPECT_TRUE(token(4)->Values().IgnoreMissingArgs);
    EXPECT_EQ(token(482)->Values().LeadingRangeCount, 1);
    EXPECT_EQ(token(62)->Values().ArrayArgCount, 1);
    EXPECT_TRUE(token(599)->Values().Concat);
    EXPECT_TRUE(token(303)->Values().PairedArrays);
    EXPECT_TRUE(token(325)->Values().Largest);
    EXPECT_TRUE(token(547)->Values().Average);
    // Must hold before the limits are read through the pointer. Functions without a bit operation,
    // such as IF below, have null here.
    ASSERT_NE(token(564)->Values().BitOp, nullptr);
    EXPECT_EQ(token(564)->Values().BitOp->ArgMaximums[0], 53);
    EXPECT_EQ(token(564)->Values().BitOp->ArgMinimums[0], -53);
    // The limit is 2^48 - 1, or 281474976710655. The cast to 64 bits is needed because an int
    // cannot be shifted that far.
    EXPECT_EQ(token(560)->Values().BitOp->ArgMaximums[1], (int64_t(1) << 48) - 1);
    EXPECT_EQ(token(1)->Values().BitOp, nullptr);
    EXPECT_TRUE(token(15)->TokenClass().InheritsFrom(u"TOneDoubleArgToken"));
    EXPECT_TRUE(token(15)->TokenClass().InheritsFrom(u"TBaseFunctionToken"));
    EXPECT_FALSE(token(15)->TokenClass().InheritsFrom(u"TRangeParsedToken"));
}

// Tokens are shared, so changing the class must never alter the token itself. It hands out another
// one from the cache, and every holder of the first still sees 0x22.
TEST(FunctionTokens, ChangingTheOperandClass) {
    TFunctionCache cache;
    TBaseFunctionToken* ref = GetFunctionToken(0x22, Fn(4), 2, cache);
    EXPECT_EQ(ref->WithTokenId(0x22, &cache), ref);
    TBaseParsedToken* value = ref->WithTokenId(0x42, &cache);
    EXPECT_NE(value, ref);
    EXPECT_EQ(ref->WithTokenId(0x42, &cache), value);
    EXPECT_EQ(value->GetId(), 0x42);
    EXPECT_EQ(ref->GetId(), 0x22);
    EXPECT_EQ(GetFunctionToken(0x42, Fn(4), 2, cache), value);
    EXPECT_EQ(static_cast<TBaseFunctionToken*>(value)->TokenClass().Name, u"TSumToken");
    // A different id needs a cache to hold the new token; with null the call fails with error 0.
    EXPECT_EQ(ErrorCodeOf([&] { ref->WithTokenId(0x62, nullptr); }), 0);
}

TEST(FunctionTokens, CloneWithCacheAndSameToken) {
    TFunctionCache first, second;
    TBaseFunctionToken* t = GetFunctionToken(0x42, Fn(327), 2, first);
    // The copy is registered in the second cache, so cloning again finds it there, and cloning
    // into the token's own cache gives back the token itself.
    TParsedTokenPtr copy = t->CloneWithCache(second);
    EXPECT_NE(copy.get(), t);
    EXPECT_EQ(second.FindFunctionToken(327, 0x42, 2), copy.get());
    EXPECT_EQ(t->CloneWithCache(second).get(), copy.get());
    // Values set when the token was built, not just its id and count, have to survive the copy.
    EXPECT_TRUE(static_cast<TBaseFunctionToken*>(copy.get())->Values().Quartile);
    EXPECT_TRUE(t->SameToken(copy.get()));
    EXPECT_EQ(t->CloneWithCache(first).get(), t);

    // SameToken compares id, count and function, not the class.
    TBaseFunctionToken* other = GetFunctionToken(0x42, Fn(328), 2, first);
    // 327 and 328 have the same class and the same count here, so it is the function that makes
    // them differ.
    EXPECT_FALSE(t->SameToken(other));
    EXPECT_FALSE(t->SameToken(GetFunctionToken(0x22, Fn(327), 2, first)));
    // Built outside any cache: equal by content though not the same object, and not counted below.
    auto loose = NewFunctionToken(0x42, *Fn(327), 2);
    EXPECT_TRUE(t->SameToken(loose.get()));
    // 327 with 0x42, 328 with 0x42 and 327 with 0x22; the clone into the same cache added none.
    EXPECT_EQ(first.FunctionTokenCount(), 3);

    // The sum attribute goes into a cache as a copy of itself.
    TParsedTokenPtr sum = TAttrSumToken::Instance()->CloneWithCache(second);
    EXPECT_NE(sum.get(), TAttrSumToken::Instance());
    EXPECT_NE(dynamic_cast<TAttrSumToken*>(sum.get()), nullptr);
    // The sum attribute is filed as SUM (4) with one argument, under its own id 0x19 rather than a
    // function id.
    EXPECT_EQ(second.FindFunctionToken(4, 0x19, 1), sum.get());
}

// Space tokens are shared by kind, count and the volatile flag, and all three also decide whether
// two of them are the same.
TEST(FunctionTokens, SpaceTokens) {
    TFunctionCache cache;
    TAttrSpaceToken* a = cache.GetSpaceToken(0, 3, false);
    EXPECT_EQ(cache.GetSpaceToken(0, 3, false), a);
    TAttrSpaceToken* v = cache.GetSpaceToken(0, 3, true);
    EXPECT_NE(v, a);
    EXPECT_EQ(a->Kind, 0);
    EXPECT_EQ(a->Count, 3);
    EXPECT_FALSE(a->Volatile);
    EXPECT_TRUE(v->Volatile);
    EXPECT_EQ(a->GetId(), 0x19);
    EXPECT_FALSE(a->SameToken(v));
    TAttrSpaceToken loose(0, 3, false);
    EXPECT_TRUE(a->SameToken(&loose));
    EXPECT_EQ(a->CloneForList().get(), a);
    EXPECT_EQ(AsAttrSpaceTokenOrNil(a), a);
    // The largest values accepted, kind 6 and count 255. One more of either, or a negative kind,
    // throws ERangeError.
    EXPECT_NE(cache.GetSpaceToken(6, 255, true), nullptr);
    EXPECT_THROW(cache.GetSpaceToken(7, 0, false), ERangeError);
    EXPECT_THROW(cache.GetSpaceToken(0, 256, false), ERangeError);
    EXPECT_THROW(cache.GetSpaceToken(-1, 0, false), ERangeError);

    TFunctionCache other;
    EXPECT_EQ(a->CloneWithCache(other).get(), other.GetSpaceToken(0, 3, false));
}

// Unlike functions, array constants are not merged: adding equal data twice gives two tokens, each
// owned by the cache.
TEST(FunctionTokens, ArrayConstants) {
    TFunctionCache cache;
    TArrayDataToken* a = cache.AddArrayToken(std::make_unique<TArrayDataToken>(0x40, Array({{1.0, 2.0}})));
    TArrayDataToken* b = cache.AddArrayToken(std::make_unique<TArrayDataToken>(0x60, Array({{1.0, 2.0}})));
    EXPECT_NE(a, b);
    // The ids 0x40 and 0x60 differ, so the comparison looks at the data and not at the operand
    // class.
    EXPECT_TRUE(a->SameToken(b));
    // The three that follow differ from a in one way each: the shape, with two rows of one value;
    // the type, with text "2" in place of the number; and no data at all.
    TArrayDataToken c(0x40, Array({{1.0}, {2.0}}));
    TArrayDataToken d(0x40, Array({{1.0, u"2"}}));
    TArrayDataToken e(0x40, nullptr);
    EXPECT_FALSE(a->SameToken(&c));
    EXPECT_FALSE(a->SameToken(&d));
    EXPECT_FALSE(a->SameToken(&e));
    // Missing data must not break the comparison; such a token still equals itself.
    EXPECT_TRUE(e.SameToken(&e));
    EXPECT_EQ(AsArrayDataTokenOrNil(a), a);

    EXPECT_EQ(a->WithTokenId(0x40, &cache), a);
    // The new token gets its own id but points at the same data, so changing the class of a large
    // array copies no values.
    auto* changed = static_cast<TArrayDataToken*>(a->WithTokenId(0x20, &cache));
    EXPECT_NE(changed, a);
    EXPECT_EQ(changed->GetId(), 0x20);
    EXPECT_EQ(changed->Data, a->Data); // shared
    EXPECT_TRUE(cache.OwnsArrayToken(changed));

    // Into another cache: a new copy on every call.
    TFunctionCache other;
    TParsedTokenPtr c1 = a->CloneWithCache(other);
    TParsedTokenPtr c2 = a->CloneWithCache(other);
    EXPECT_NE(c1.get(), c2.get());
    EXPECT_EQ(other.ArrayTokenCount(), 2);
    EXPECT_EQ(a->CloneForList().get(), a);
    // These are a, b and the one made by the change of id. The clones went to the other cache, and
    // c, d and e were never added.
    EXPECT_EQ(cache.ArrayTokenCount(), 3);
}
