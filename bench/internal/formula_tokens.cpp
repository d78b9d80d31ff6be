// Cost of the formula-token machinery per formula: building a token list through the builder with
// the workbook's shared function tokens, copying a list (as shared formulas and sheet copies do),
// and copying it into another workbook's cache.
//
// The formula is =IF(SUM($A$1:B2)>0, A1*2, "none") in reverse Polish order, as a reader builds it.
#include <benchmark/benchmark.h>

#include "Source/Core/Formulas/AttributeTokens.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/OperatorTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Formulas/TokenListBuilder.h"

using namespace tabulo;

namespace {

std::unique_ptr<TParsedTokenList> Build(TParsedTokenListBuilder& b, TFunctionCache& cache) {
    static const TCellFunctionData* const sum = &GetFunctionById(4);
    static const TCellFunctionData* const iff = &GetFunctionById(1);
    b.Add(std::make_unique<TAreaToken>(0x25, 0, 0, true, true, 1, 1, false, false));
    b.Add(TParsedTokenPtr(GetFunctionToken(0x42, sum, 1, cache)));
    b.Add(std::make_unique<TIntDataToken>(0));
    b.Add(TParsedTokenPtr(TGTToken::Instance()));
    b.Add(std::make_unique<TAttrOptIfToken>(7));
    b.Add(std::make_unique<TRefToken>(0x44, 0, 0, false, false));
    b.Add(std::make_unique<TIntDataToken>(2));
    b.Add(TParsedTokenPtr(TMulToken::Instance()));
    b.Add(std::make_unique<TAttrGotoToken>(11));
    b.Add(std::make_unique<TStrDataToken>(u"none"));
    b.Add(std::make_unique<TAttrGotoToken>(11));
    b.Add(TParsedTokenPtr(GetFunctionToken(0x22, iff, 3, cache)));
    return b.ToParsedTokenList();
}

void BM_BuildList(benchmark::State& state) {
    TFunctionCache cache;
    TParsedTokenListBuilder builder;
    for (auto _ : state) benchmark::DoNotOptimize(Build(builder, cache));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildList);

void BM_CloneList(benchmark::State& state) {
    TFunctionCache cache;
    TParsedTokenListBuilder builder;
    auto list = Build(builder, cache);
    for (auto _ : state) benchmark::DoNotOptimize(list->Clone(false, nullptr));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CloneList);

void BM_CloneIntoOtherWorkbook(benchmark::State& state) {
    TFunctionCache cache, other;
    TParsedTokenListBuilder builder;
    auto list = Build(builder, cache);
    for (auto _ : state) benchmark::DoNotOptimize(list->Clone(true, &other));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CloneIntoOtherWorkbook);

void BM_FunctionLookupByName(benchmark::State& state) {
    const std::u16string names[] = {u"SUM", u"VLOOKUP", u"IFERROR", u"SUMPRODUCT", u"NOSUCH"};
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(FindFunctionByName(names[i++ % 5]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FunctionLookupByName);

} // namespace

BENCHMARK_MAIN();
