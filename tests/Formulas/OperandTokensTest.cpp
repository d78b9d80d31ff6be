// Operators, constants, names, formula pointers, attributes and memory tokens.
#include <gtest/gtest.h>

#include <cmath>

#include "Source/Core/Formulas/AttributeTokens.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/OperatorTokens.h"
#include "TokenTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

// Pairs each operator id with the one instance that stands for it and with its operand count. The
// checks compare pointers, not contents: a lookup or a clone for a list that built an equal but
// separate object would fail here.
TEST(OperatorTokens, SingletonsByPtg) {
    struct {
        int32_t ptg;
        TBaseParsedToken* singleton;
        int32_t args;
    } cases[] = {{0x03, TAddToken::Instance(), 2},   {0x04, TSubToken::Instance(), 2},
                 {0x05, TMulToken::Instance(), 2},   {0x06, TDivToken::Instance(), 2},
                 {0x07, TPowerToken::Instance(), 2}, {0x08, TConcatToken::Instance(), 2},
                 {0x09, TLTToken::Instance(), 2},    {0x0A, TLEToken::Instance(), 2},
                 {0x0B, TEQToken::Instance(), 2},    {0x0C, TGEToken::Instance(), 2},
                 {0x0D, TGTToken::Instance(), 2},    {0x0E, TNEToken::Instance(), 2},
                 {0x12, TUPlusToken::Instance(), 1}, {0x13, TNegToken::Instance(), 1},
                 {0x14, TPercentToken::Instance(), 1}};
    for (auto c : cases) {
        TParsedTokenPtr t = OperatorTokenForPtg(c.ptg);
        EXPECT_EQ(t.get(), c.singleton) << c.ptg;
        // The pointer from this second lookup is gone at the end of the statement, while t is
        // still used below. Releasing a pointer to a shared token must therefore leave the
        // instance alive.
        EXPECT_EQ(OperatorTokenForPtg(c.ptg).get(), c.singleton) << c.ptg;
        EXPECT_EQ(t->GetId(), c.ptg);
        EXPECT_EQ(t->GetBaseId(), c.ptg);
        EXPECT_EQ(t->ArgCount(), c.args);
        EXPECT_TRUE(t->IsShared());
        EXPECT_EQ(t->CloneForList().get(), c.singleton);
    }
    // The reference operators, parenthesis and missing argument exist, but are not handed out here.
    EXPECT_EQ(TISectToken::Instance()->GetId(), 0x0F);
    EXPECT_EQ(TUnionToken::Instance()->GetId(), 0x10);
    EXPECT_EQ(TRangeToken::Instance()->GetId(), 0x11);
    EXPECT_EQ(TParenToken::Instance()->GetId(), 0x15);
    EXPECT_EQ(TMissingArgDataToken::Instance()->ArgCount(), 0);
    // An id without an operator here is not an error: the lookup builds a fresh token that assumes
    // two operands and keeps the low byte of the id, so 0x1FF becomes 0xFF. That holds for 0x0F
    // and 0x15 too, although they have instances of their own.
    for (int32_t ptg : {0x0F, 0x15, 0x02, 0x1FF}) {
        TParsedTokenPtr t = OperatorTokenForPtg(ptg);
        auto* u = dynamic_cast<TUnsupportedToken*>(t.get());
        ASSERT_NE(u, nullptr) << ptg;
        EXPECT_EQ(u->ArgCount(), 2);
        EXPECT_EQ(u->GetId(), ptg & 0xFF);
        EXPECT_FALSE(u->IsShared());
    }
}

TEST(OperatorTokens, Equality) {
    EXPECT_TRUE(TEQToken::Instance()->SameToken(TEQToken::Instance()));
    EXPECT_FALSE(TEQToken::Instance()->SameToken(TNEToken::Instance()));
    EXPECT_FALSE(TEQToken::Instance()->SameToken(nullptr));
    // Each partner of a differs in one respect: b in its id, d in its operand count, while c
    // matches in both. Both values must agree for two unsupported tokens to be the same.
    TUnsupportedToken a(2, 0x18), b(2, 0x1A), c(2, 0x18), d(1, 0x18);
    EXPECT_FALSE(a.SameToken(&b));
    EXPECT_TRUE(a.SameToken(&c));
    EXPECT_FALSE(a.SameToken(&d));
    // The id is changed in place and the same object comes back, so a itself carries 0x38 from
    // here on.
    EXPECT_EQ(a.WithTokenId(0x38, nullptr), &a);
    EXPECT_EQ(a.GetId(), 0x38);
}

// The limit is 255 characters, so 256 is the shortest text refused. The last constructor argument
// turns the check on, and the formula text is there for the message; with false the same long text
// is kept whole.
TEST(DataTokens, StringConstantLimit) {
    const std::u16string ok(255, u'x');
    EXPECT_EQ(TStrDataToken(ok, u"=A1", true).GetValue(), ok);
    const std::u16string longer(256, u'y');
    EXPECT_EQ(ErrorCodeOf([&] { TStrDataToken(longer, u"=\"yy\"", true); }), 166);
    EXPECT_EQ(MessageOf([&] { TStrDataToken(longer, u"=F", true); }),
              u"String constant \"" + longer + u" in formula \"=F\" is too long. (max 255 chars)");
    EXPECT_EQ(TStrDataToken(longer, u"=F", false).GetValue(), longer);
    // Copies never check.
    TStrDataToken unchecked(std::u16string(1000, u'z'));
    EXPECT_EQ(static_cast<TStrDataToken*>(unchecked.CloneForList().get())->Value.size(), 1000u);
}

TEST(DataTokens, SameTokenComparesClassAndValue) {
    // An integer 1 and a number 1.0 both give the value 1.0 but are different tokens, because the
    // class is compared before the value can count.
    TIntDataToken i1(1);
    TNumDataToken n1(1.0), half(0.5), half2(0.5), nan(std::nan("")), nan2(std::nan(""));
    EXPECT_FALSE(i1.SameToken(&n1));
    EXPECT_TRUE(half.SameToken(&half2));
    // NaN never equals itself under ==, so a plain comparison of the values would make a NaN
    // constant differ from its own copy.
    EXPECT_TRUE(nan.SameToken(&nan2));
    EXPECT_EQ(i1.GetValue(), 1.0);
    TStrDataToken a(u"a"), A(u"A"), a2(u"a");
    // String constants compare by exact case, unlike names in formulas.
    EXPECT_FALSE(a.SameToken(&A));
    EXPECT_TRUE(a.SameToken(&a2));
    TBoolDataToken t(true), f(false);
    EXPECT_FALSE(t.SameToken(&f));
    TErrDataToken e1(0x07), e2(0x07), e3(0x2A);
    EXPECT_TRUE(e1.SameToken(&e2));
    EXPECT_FALSE(e1.SameToken(&e3));
    for (TBaseParsedToken* token : std::initializer_list<TBaseParsedToken*>{&i1, &n1, &a, &t, &e1}) {
        EXPECT_EQ(token->ArgCount(), 0);
        EXPECT_FALSE(token->IsShared());
        // Constants hold their own value and are not shared, so a clone must be a new object with
        // equal content.
        TParsedTokenPtr copy = token->CloneForList();
        EXPECT_NE(copy.get(), token);
        EXPECT_TRUE(token->SameToken(copy.get()));
    }
    EXPECT_EQ(i1.GetId(), 0x1E);
    EXPECT_EQ(n1.GetId(), 0x1F);
    EXPECT_EQ(a.GetId(), 0x17);
    EXPECT_EQ(t.GetId(), 0x1D);
    EXPECT_EQ(e1.GetId(), 0x1C);
}

TEST(DataTokens, Names) {
    TNameToken name(0x43, 5);
    // Moves name from 0x43 to 0x23 in place, so that it agrees with other in both id and index
    // before they are compared.
    EXPECT_EQ(name.WithTokenId(0x23, nullptr), &name);
    EXPECT_EQ(name.GetId(), 0x23);
    // A plain name has no sheet entry and reports -1; the token with an entry returns the one it
    // was given.
    EXPECT_EQ(name.GetExternSheet(), -1);
    TNameToken other(0x23, 5), otherIndex(0x23, 6);
    EXPECT_TRUE(name.SameToken(&other));
    EXPECT_FALSE(name.SameToken(&otherIndex));

    TNameXToken x1(0x39, 1, 2), x2(0x39, 3, 2);
    // Both hold name index 2, but under entries 1 and 3. The same index under another entry is
    // another name, and they match once x2 is moved to entry 1.
    EXPECT_FALSE(x1.SameToken(&x2));
    EXPECT_FALSE(name.SameToken(&x1));
    EXPECT_EQ(x2.GetExternSheet(), 3);
    x2.SetExternSheet(1);
    EXPECT_TRUE(x1.SameToken(&x2));
    EXPECT_EQ(x1.GetBaseId(), 0x39);
    x1.InEvaluation = true;
    EXPECT_TRUE(static_cast<TNameXToken*>(x1.Clone().get())->InEvaluation);
}

TEST(DataTokens, FormulaPointers) {
    TExp_Token e1(3, 1), e2(3, 2), e3(3, 1);
    EXPECT_FALSE(e1.SameToken(&e2));
    EXPECT_TRUE(e1.SameToken(&e3));
    EXPECT_EQ(e1.GetId(), 0x01);
    TTableToken t(3, 1);
    TTableObjToken o(3, 1);
    // Both classes use id 0x02 and point at the same cell, so only the class tells them apart.
    EXPECT_FALSE(t.SameToken(&o));
    EXPECT_EQ(t.GetId(), 0x02);
    EXPECT_EQ(o.GetId(), 0x02);
}

TEST(AttributeTokens, JumpTokens) {
    TAttrGotoToken g1(4), g2(4);
    TAttrOptIfToken i1(4);
    EXPECT_TRUE(g1.SameToken(&g2));
    EXPECT_FALSE(g1.SameToken(&i1));
    EXPECT_EQ(i1.GetId(), 0x19);
    // The jump lists compare element by element: c2 differs from c1 in its last entry alone. Two
    // empty lists are equal, and an empty one never matches a filled one.
    TAttrOptChooseToken c1({3, 5, 7}), c2({3, 5, 8}), c3({3, 5, 7}), none1(std::vector<int32_t>{}), none2(std::vector<int32_t>{});
    EXPECT_FALSE(c1.SameToken(&c2));
    EXPECT_TRUE(c1.SameToken(&c3));
    EXPECT_TRUE(none1.SameToken(&none2));
    EXPECT_FALSE(none1.SameToken(&c1));
    EXPECT_EQ(c1.ArgCount(), 0);
}

TEST(AttributeTokens, MemoryTokens) {
    TMemAreaToken a(0x26, {TRefRange{1, 2, 3, 4}}, 5), b(0x26, {TRefRange{9, 9, 9, 9}}, 5),
        c(0x26, {TRefRange{1, 2, 3, 4}, TRefRange{5, 6, 7, 8}}, 5);
    // Only the number of ranges counts, not where they lie: a and b hold one range each with
    // different coordinates and are the same, while c holds two.
    EXPECT_TRUE(a.SameToken(&b));
    EXPECT_FALSE(a.SameToken(&c));
    EXPECT_EQ(a.GetId(), 0x26);
    EXPECT_EQ(a.WithTokenId(0x46, nullptr), &a);
    // The base id drops the operand class, so 0x46 still gives 0x26.
    EXPECT_EQ(a.GetBaseId(), 0x26);
    EXPECT_FALSE(a.SameToken(&b)); // ids differ now
    TMemErrToken e1(0x27, 0x17, 2), e2(0x27, 0x2A, 2);
    EXPECT_FALSE(e1.SameToken(&e2));
    TMemNoMemToken n(0x28, 3);
    TMemFuncToken f(0x28, 3);
    EXPECT_FALSE(n.SameToken(&f)); // different classes
    TParsedTokenPtr copy = a.CloneForList();
    EXPECT_EQ(static_cast<TMemAreaToken*>(copy.get())->Ranges.size(), 1u);
}

TEST(AttributeTokens, Singletons) {
    TAttrVolatileToken* v = TAttrVolatileToken::Instance();
    EXPECT_EQ(v, TAttrVolatileToken::Instance());
    EXPECT_TRUE(v->IsShared());
    EXPECT_EQ(v->CloneForList().get(), v);
    TAttrSumToken* sum = TAttrSumToken::Instance();
    EXPECT_EQ(sum->GetId(), 0x19);
    EXPECT_EQ(sum->ArgCount(), 1);
    // This instance is shared between formulas, so a request for another id must leave it as it
    // is; the change in place that other tokens make would reach every user of it.
    EXPECT_EQ(sum->WithTokenId(0x41, nullptr), sum);
    EXPECT_EQ(sum->GetId(), 0x19);
    EXPECT_EQ(sum->GetFunctionData()->Name, u"SUM");
    EXPECT_TRUE(sum->TokenClass().InheritsFrom(u"TSumToken"));
    EXPECT_TRUE(sum->Values().IgnoreMissingArgs);
    EXPECT_EQ(sum->CloneForList().get(), sum);
}

TEST(AttributeTokens, TokenOffset) {
    // Maps positions in the formula bytes to token indexes. A position where no token starts, such
    // as 4, is an error rather than rounded to a neighbour, and a position can be added once: the
    // refused second entry for 3 leaves its index at 2.
    TTokenOffset offsets;
    offsets.Add(0, 0);
    offsets.Add(3, 2);
    offsets.Add(7, 5);
    EXPECT_EQ(offsets.GetTokenIndex(3), 2);
    EXPECT_EQ(ErrorCodeOf([&] { offsets.GetTokenIndex(4); }), 4);
    EXPECT_ANY_THROW(offsets.Add(3, 9));
    // Lowers only indexes strictly greater than 2, as when a token is taken out of the list:
    // position 7 goes from 5 to 4, position 3 keeps 2. The positions themselves do not move.
    offsets.DecrementAbove(2);
    EXPECT_EQ(offsets.GetTokenIndex(7), 4);
    EXPECT_EQ(offsets.GetTokenIndex(3), 2);
    EXPECT_EQ(offsets.GetTokenIndex(0), 0);
    EXPECT_EQ(offsets.Positions(), (std::vector<int32_t>{0, 3, 7}));
}
