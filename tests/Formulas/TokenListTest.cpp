/*
 * Checks lists of formula tokens in reverse Polish order: walking them, skipping whole operands
 * backwards, cloning, comparing, editing and building them, and the text stack that goes with
 * them. A list's position is state shared by its calls, so the tests set it before they pop, skip,
 * delete or replace. Tokens are either owned by one holder and freed with it, or shared singletons
 * and cache entries that holders merely point to. TCountedToken::Alive tracks the owned kind;
 * being static, it has to be back at zero when a test ends.
 */
#include <gtest/gtest.h>

#include "Source/Core/Formulas/AttributeTokens.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/OperatorTokens.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Formulas/TokenListBuilder.h"
#include "TokenTestUtil.h"
#include "Values/FakeWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::unique_ptr<TNumDataToken> Num(double v) { return std::make_unique<TNumDataToken>(v); }

// 1 + 2 * 3 in reverse Polish order.
std::unique_ptr<TParsedTokenList> OnePlusTwoTimesThree() {
    // The product takes 2 and 3, the sum takes 1 and the product; the sum is the last token, at
    // index 4.
    return MakeList(Tokens(Num(1), Num(2), Num(3), TMulToken::Instance(), TAddToken::Instance()));
}

} // namespace

TEST(TokenList, BaseIdFoldsTheOperandClass) {
    struct {
        int32_t id, base;
    } cases[] = {{0x64, 0x24}, {0x44, 0x24}, {0x24, 0x24}, {0x41, 0x21}, {0x19, 0x19},
                 {0x22, 0x22}, {0x62, 0x22}, {0x99, 0x19}, {-1, -1},     {-7, -7}};
    // The low five bits are kept and the class becomes 0x20: 0x64 is 0x60 + 0x04 and gives 0x24.
    // 0x99 loses its top bit and, having no class bits, ends as 0x19. Negative ids pass through
    // unchanged.
    for (auto c : cases) EXPECT_EQ(TokenIdBaseClass(c.id), c.base) << c.id;
    TRefToken ref(0x64, 0, 0, false, false);
    EXPECT_EQ(ref.GetBaseId(), 0x24);
    EXPECT_EQ(ref.GetId(), 0x64);
}

TEST(TokenList, EmptyListAndWalking) {
    TParsedTokenList empty;
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.Eof());
    EXPECT_TRUE(empty.Bof());
    EXPECT_TRUE(empty.Clone(false, nullptr)->IsEmpty());
    EXPECT_THROW(empty.GetItem(0), ERangeError);

    auto list = OnePlusTwoTimesThree();
    // Needed before the first NextToken, which steps forward and then reads; the reset puts the
    // position ahead of token 0.
    list->ResetPosition();
    EXPECT_EQ(list->NextToken(), list->GetItem(0));
    list->ResetPositionToEnd();
    EXPECT_EQ(list->PopPrevious(), TAddToken::Instance());
    EXPECT_FALSE(list->Bof());
    // The position is that of the token last read, so at 4 of five tokens nothing lies ahead and
    // Eof is already true.
    list->SetPosition(4);
    EXPECT_TRUE(list->Eof());
    EXPECT_THROW(list->NextToken(), ERangeError);
    EXPECT_EQ(list->Position(), 5); // moved before failing
}

TEST(TokenList, TokenArrays) {
    std::vector<TParsedTokenPtr> tokens = Tokens(std::make_unique<TCountedToken>(1), TAddToken::Instance());
    // Frees what the vector held and leaves three null entries; the shared sum token is let go
    // without being freed.
    NewParsedTokenArray(3, tokens);
    EXPECT_EQ(TCountedToken::Alive, 0);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], nullptr);
    EXPECT_THROW(NewParsedTokenArray(-1, tokens), ERangeError);
    // A list refuses entries left empty.
    tokens[0] = std::make_unique<TCountedToken>(2);
    // Entries 1 and 2 are still null, so construction fails, yet the counted token moved in must
    // be freed. Code 0 is a real error code here: ErrorCodeOf gives -1 when no such exception is
    // raised.
    EXPECT_EQ(ErrorCodeOf([&] { TParsedTokenList list(std::move(tokens)); }), 0);
    EXPECT_EQ(TCountedToken::Alive, 0);
}

TEST(TokenList, SkipOperandWalksWholeOperands) {
    auto list = OnePlusTwoTimesThree();
    list->ResetPositionToEnd();
    TBaseParsedToken* add = list->PopPrevious();
    // Works from the sum's own position, where PopPrevious left it: it passes the product with its
    // 3 and 2, then the 1, and stops on the first token of the first operand.
    EXPECT_TRUE(add->SkipArguments(*list));
    EXPECT_EQ(list->Position(), 0);

    // At position 0 there is nothing left to skip.
    EXPECT_FALSE(list->SkipOperand());
    EXPECT_EQ(list->Position(), 0);
    // Same situation as the false above, but reported as an exception for callers that cannot go
    // on.
    EXPECT_EQ(ErrorCodeOf([&] { list->SkipOperandOrFail(); }), 22);

    // A function that claims more operands than there are.
    TFunctionCache cache;
    // The function asks for 3 operands and finds one, which gives false and no exception.
    auto short_ = MakeList(Tokens(Num(1), GetFunctionToken(0x22, &GetFunctionById(4), 3, cache)));
    short_->ResetPositionToEnd();
    EXPECT_FALSE(short_->PopPrevious()->SkipArguments(*short_));
}

TEST(TokenList, TransparentTokensStandForTheOperandBeforeThem) {
    // (1 + 2) * 3 with a parenthesis and a volatile attribute after the sum.
    auto list = MakeList(Tokens(Num(1), Num(2), TAddToken::Instance(), TParenToken::Instance(),
                                TAttrVolatileToken::Instance(), Num(3), TMulToken::Instance()));
    // The product skips 3 at index 5. Its other operand starts with the attribute at 4 and the
    // parenthesis at 3; neither counts as an operand, so the skip goes on through the sum at 2
    // down to index 0.
    list->ResetPositionToEnd();
    EXPECT_TRUE(list->PopPrevious()->SkipArguments(*list));
    EXPECT_EQ(list->Position(), 0);

    // A parenthesis at the very start has nothing before it: the pop fails with the range error.
    auto bad = MakeList(Tokens(TParenToken::Instance(), Num(1), TAddToken::Instance()));
    bad->ResetPositionToEnd();
    TBaseParsedToken* add = bad->PopPrevious();
    EXPECT_THROW(add->SkipArguments(*bad), ERangeError);
}

TEST(TokenList, DeeplyNestedFormulaSkipsWithoutRecursion) {
    std::vector<TParsedTokenPtr> tokens;
    tokens.push_back(Num(1));
    // Gives 400,001 tokens that form a single operand. A skip that called itself for each token
    // could exhaust the call stack, so it has to count pending operands in a loop.
    for (int i = 0; i < 200000; ++i) {
        tokens.push_back(TParsedTokenPtr(TParenToken::Instance()));
        tokens.push_back(TParsedTokenPtr(TNegToken::Instance()));
    }
    TParsedTokenList list(std::move(tokens));
    list.ResetPositionToEnd();
    EXPECT_TRUE(list.SkipOperand());
    EXPECT_EQ(list.Position(), 0);
}

TEST(TokenList, CloneSharesSingletonsAndCopiesTheRest) {
    // A token left alive by an earlier test would falsify the absolute counts below.
    ASSERT_EQ(TCountedToken::Alive, 0);
    {
        // Not a valid formula, and never walked as one: the product appears twice so that one list
        // holds the same singleton in two places.
        auto list = MakeList(Tokens(std::make_unique<TCountedToken>(1), std::make_unique<TCountedToken>(2),
                                    TMulToken::Instance(), TMulToken::Instance(), TAttrVolatileToken::Instance()));
        auto copy = list->Clone(false, nullptr);
        // Two originals and two copies; the three shared entries add nothing.
        EXPECT_EQ(TCountedToken::Alive, 4);
        EXPECT_NE(copy->GetItem(0), list->GetItem(0));
        EXPECT_EQ(copy->GetItem(2), TMulToken::Instance());
        EXPECT_EQ(copy->GetItem(3), TMulToken::Instance());
        EXPECT_EQ(copy->GetItem(4), TAttrVolatileToken::Instance());
        EXPECT_TRUE(list->SameTokens(copy.get()));
        // A clone starts at position 0, not ahead of it, so it needs ResetPosition before being
        // read with NextToken.
        EXPECT_EQ(copy->Position(), 0);
        EXPECT_EQ(copy->SourceTextLength(), 0);
        list.reset();
        // The copy's two tokens outlive the original list.
        EXPECT_EQ(TCountedToken::Alive, 2);
    }
    EXPECT_EQ(TCountedToken::Alive, 0);
    // The singletons survive every list that held them.
    EXPECT_EQ(TMulToken::Instance()->GetId(), 0x05);
    EXPECT_EQ(TAttrVolatileToken::Instance()->GetId(), 0x19);
}

TEST(TokenList, CloneKeepsCacheHeldTokensShared) {
    // Declared before the lists, so it is destroyed after them and the tokens it holds stay valid
    // while the lists point to them.
    TFunctionCache cache;
    TBaseFunctionToken* sum = GetFunctionToken(0x22, &GetFunctionById(4), 2, cache);
    TAttrSpaceToken* space = cache.GetSpaceToken(0, 3, false);
    auto list = MakeList(Tokens(Num(1), space, Num(2), sum));
    auto copy = list->Clone(false, nullptr);
    EXPECT_EQ(copy->GetItem(1), space);
    EXPECT_EQ(copy->GetItem(3), sum);

    // Into another workbook: the cacheable tokens come from that workbook's cache.
    TFunctionCache other;
    // Passing the other cache makes the clone independent of the first one: its function and space
    // tokens are looked up there by their properties.
    auto moved = list->Clone(true, &other);
    EXPECT_NE(moved->GetItem(3), sum);
    EXPECT_EQ(moved->GetItem(3), other.FindFunctionToken(4, 0x22, 2));
    EXPECT_EQ(moved->GetItem(1), other.GetSpaceToken(0, 3, false));
    // Compares contents, not addresses, so lists built on different caches still match.
    EXPECT_TRUE(moved->SameTokens(list.get()));
}

TEST(TokenList, SameTokens) {
    auto a = OnePlusTwoTimesThree();
    auto b = OnePlusTwoTimesThree();
    EXPECT_TRUE(a->SameTokens(b.get()));
    EXPECT_FALSE(a->SameTokens(nullptr));
    auto shorter = MakeList(Tokens(Num(1), Num(2), TAddToken::Instance()));
    EXPECT_FALSE(a->SameTokens(shorter.get()));
    // Same length and same first four tokens, so the last one has to be compared too.
    auto other = MakeList(Tokens(Num(1), Num(2), Num(3), TMulToken::Instance(), TSubToken::Instance()));
    EXPECT_FALSE(a->SameTokens(other.get()));
}

TEST(TokenList, DeleteAtPositionKeepsJumpTargetsInStep) {
    // 0 cond, 1 tAttrIf(5), 2 removed, 3 value, 4 goto(7), 5 value, 6 choose(2, 6, 7), 7 mem(end 7)
    auto list = MakeList(Tokens(Num(1), std::make_unique<TAttrOptIfToken>(5), std::make_unique<TCountedToken>(9),
                                Num(2), std::make_unique<TAttrGotoToken>(7), Num(3),
                                std::make_unique<TAttrOptChooseToken>(std::vector<int32_t>{2, 6, 7}),
                                std::make_unique<TMemFuncToken>(0x29, 7)));
    auto copy = list->Clone(false, nullptr);
    // Removing index 2 lowers every target at or beyond it by one: 5 becomes 4, 7 becomes 6, and
    // {2, 6, 7} becomes {1, 5, 6}. The choose entry that pointed at the removed token itself thus
    // lands on the one before it.
    list->SetPosition(2);
    list->DeleteAtPosition();
    EXPECT_EQ(TCountedToken::Alive, 1); // the copy's
    EXPECT_EQ(list->Count(), 7);
    // The position does not move, so it now names the token that followed the removed one.
    EXPECT_EQ(list->Position(), 2);
    EXPECT_EQ(static_cast<TAttrOptIfToken*>(list->GetItem(1))->Target, 4);
    EXPECT_EQ(static_cast<TAttrGotoToken*>(list->GetItem(3))->Target, 6);
    EXPECT_EQ(static_cast<TAttrOptChooseToken*>(list->GetItem(5))->Targets, (std::vector<int32_t>{1, 5, 6}));
    EXPECT_EQ(static_cast<TSimpleMemToken*>(list->GetItem(6))->EndIndex, 6);
    // The copy has its own targets.
    EXPECT_EQ(static_cast<TAttrOptChooseToken*>(copy->GetItem(6))->Targets, (std::vector<int32_t>{2, 6, 7}));

    // A jump before the removed token that lands before it keeps its target.
    auto early = MakeList(Tokens(std::make_unique<TAttrGotoToken>(1), Num(1), Num(2)));
    early->SetPosition(2);
    early->DeleteAtPosition();
    EXPECT_EQ(static_cast<TAttrGotoToken*>(early->GetItem(0))->Target, 1);

    // Two tokens remain, so -1 and 2 lie just outside the valid positions on either side.
    for (int32_t p : {-1, 2}) {
        early->SetPosition(p);
        EXPECT_EQ(ErrorCodeOf([&] { early->DeleteAtPosition(); }), 0) << p;
    }
}

TEST(TokenList, ReplaceAtPosition) {
    auto list = MakeList(Tokens(std::make_unique<TCountedToken>(1), std::make_unique<TRefNToken>(0x4C, 1, -1, false, false, 2),
                                TAddToken::Instance()));
    list->SetPosition(0);
    // Both calls accept offset tokens only, and on failure leave the token where it was.
    EXPECT_THROW(list->ReplaceWithAbsolute(0, 0, 2), EInvalidCast);
    EXPECT_THROW(list->OffsetRelativeAtPosition(1, 1, 2), EInvalidCast);
    list->ReplaceWithRefError();
    EXPECT_EQ(TCountedToken::Alive, 0);
    auto* err = dynamic_cast<TRefToken*>(list->GetItem(0));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->GetId(), 0x2A);
    EXPECT_FALSE(err->RowAbs || err->ColAbs);

    list->SetPosition(1);
    // The row offset grows from 1 to 3 and the column offset stays -1; resolved at base 10,5 this
    // gives 13,4.
    list->OffsetRelativeAtPosition(2, 0, 2);
    list->ReplaceWithAbsolute(10, 5, 2);
    auto* abs = dynamic_cast<TRefToken*>(list->GetItem(1));
    ASSERT_NE(abs, nullptr);
    // The exact type is checked because the offset token derives from TRefToken and would pass the
    // cast as well.
    EXPECT_EQ(typeid(*abs), typeid(TRefToken));
    // 0x4C turns into 0x44: the token kind changes, but the operand class is kept.
    EXPECT_EQ(abs->GetId(), 0x44);
    EXPECT_EQ(abs->Row, 13);
    EXPECT_EQ(abs->Col, 4);

    // The singleton at a position is dropped, not freed.
    list->SetPosition(2);
    list->ReplaceWithRefError();
    EXPECT_EQ(TAddToken::Instance()->GetId(), 0x03);
}

TEST(TokenList, SharedFormulaPointer) {
    EXPECT_TRUE(MakeList(Tokens(std::make_unique<TExp_Token>(3, 1)))->IsSharedFormulaPointer());
    // The pointer token must be the list's only one; with anything beside it the list is an
    // ordinary formula.
    EXPECT_FALSE(MakeList(Tokens(std::make_unique<TExp_Token>(3, 1), Num(1)))->IsSharedFormulaPointer());
    EXPECT_FALSE(MakeList(Tokens(Num(1)))->IsSharedFormulaPointer());
}

TEST(TokenList, SharedTokenHolderRefusesOwnedTokens) {
    TNumDataToken owned(1);
    // The release matters if the call does return: it stops the holder from deleting an object
    // that lives on the stack.
    EXPECT_EQ(ErrorCodeOf([&] { (void)SharedToken(&owned).release(); }), 0);
    EXPECT_EQ(SharedToken(TAddToken::Instance()).get(), TAddToken::Instance());
}

TEST(TokenList, ResolveExternSheet) {
    TFakeWorkbook book;
    book.Sheets = {u"Data", u"Summary"};
    TFakeWorkbook linked;
    linked.Sheets = {u"A", u"B", u"C"};
    book.Linked[u"other.xlsx"] = &linked;
    book.ExternSheets = {{false, u"", u"Data", u"summary"},
                         {false, u"", u"Data", u"Missing"},
                         {true, u"other.xlsx", u"B", u"C"},
                         {true, u"gone.xlsx", u"X", u"Y"}};
    // Sheets are numbered from 1 and matched without regard to case, so "summary" gives 2. A
    // missing sheet gives -1 but still resolves; a missing workbook gives 0x2A, -1 for both ends
    // and an empty name.
    struct {
        int32_t sheet;
        const char16_t* book;
        int32_t first, last;
        uint8_t result;
    } cases[] = {{0, u"", 1, 2, 0xFF}, {1, u"", 1, -1, 0xFF}, {2, u"other.xlsx", 2, 3, 0xFF}, {3, u"", -1, -1, 0x2A}};
    for (auto c : cases) {
        // Filled beforehand to prove that the call overwrites the name even when the sheets are in
        // the same workbook.
        std::u16string bookName = u"stale";
        int32_t first = 0, last = 0;
        EXPECT_EQ(ResolveExternSheet(book, c.sheet, bookName, first, last), c.result) << c.sheet;
        EXPECT_EQ(bookName, c.book) << c.sheet;
        EXPECT_EQ(first, c.first) << c.sheet;
        EXPECT_EQ(last, c.last) << c.sheet;
    }
    // Only the missing workbook is reported; the missing sheet of entry 1 is not.
    ASSERT_EQ(book.UnsupportedFormulas.size(), 1u);
    EXPECT_EQ(book.UnsupportedFormulas[0], std::make_pair(4, std::u16string(u"gone.xlsx")));

    // Goes through entry 2, so the numbers are those of the linked workbook, where B is sheet 2.
    TRef3dToken ref(0x3A, 2, 0, 0, false, false);
    std::u16string name;
    int32_t first = 0, last = 0;
    EXPECT_EQ(ref.GetSheetRange(book, name, first, last), 0xFF);
    EXPECT_EQ(first, 2);
}

// ---- builder and stacks ----

TEST(TokenListBuilder, OwnsWhatItHoldsExceptSharedTokens) {
    {
        TParsedTokenListBuilder builder;
        EXPECT_TRUE(builder.ToParsedTokenList()->IsEmpty());
        builder.Add(std::make_unique<TCountedToken>(1));
        builder.Add(std::make_unique<TCountedToken>(2));
        // Add returns the index of the new token.
        EXPECT_EQ(builder.Add(TParsedTokenPtr(TAddToken::Instance())), 2);
        EXPECT_EQ(TCountedToken::Alive, 2);
    }
    EXPECT_EQ(TCountedToken::Alive, 0);
    EXPECT_EQ(TAddToken::Instance()->ArgCount(), 2);
}

TEST(TokenListBuilder, DeleteViewAndHandOver) {
    TParsedTokenListBuilder builder;
    for (int i = 0; i < 3; ++i) builder.Add(std::make_unique<TCountedToken>(i));
    builder.Delete(0);
    EXPECT_EQ(TCountedToken::Alive, 2);
    // Later tokens move down to close the gap, so tags 1 and 2 now sit at indexes 0 and 1.
    EXPECT_EQ(static_cast<TCountedToken*>(builder.GetItem(0))->Tag, 1);
    EXPECT_EQ(static_cast<TCountedToken*>(builder.GetItem(1))->Tag, 2);
    EXPECT_THROW(builder.GetItem(2), EArgumentOutOfRangeException);
    EXPECT_THROW(builder.Delete(-1), EArgumentOutOfRangeException);

    {
        // The view borrows the builder's tokens; ReleaseTokens detaches them, so destroying the
        // view leaves them to the builder.
        auto view = builder.GetParsedTokenList();
        EXPECT_EQ(view->Count(), 2);
        view->ResetPositionToEnd();
        EXPECT_TRUE(view->SkipOperand());
        view->ReleaseTokens();
    }
    {
        auto view = builder.GetParsedTokenList(); // dropped without ReleaseTokens: still frees nothing
        view->SetPosition(0);
        // Position 0 is valid, so the refusal comes from the view itself: deleting through it
        // would free a token the builder still owns.
        EXPECT_EQ(ErrorCodeOf([&] { view->DeleteAtPosition(); }), 0);
    }
    EXPECT_EQ(TCountedToken::Alive, 2);
    EXPECT_EQ(builder.Count(), 2);

    // Unlike the view, this moves ownership to the list and leaves the builder empty but ready for
    // new tokens.
    auto list = builder.ToParsedTokenList();
    EXPECT_EQ(builder.Count(), 0);
    EXPECT_EQ(list->Count(), 2);
    builder.Add(std::make_unique<TCountedToken>(7));
    EXPECT_EQ(builder.Count(), 1);
    list.reset();
    EXPECT_EQ(TCountedToken::Alive, 1);
}

TEST(TokenListBuilder, ChangingTheOperandClass) {
    TFunctionCache cache;
    TParsedTokenListBuilder builder;
    builder.Add(std::make_unique<TNameToken>(0x43, 1));
    builder.Add(TParsedTokenPtr(GetFunctionToken(0x41, &GetFunctionById(15), 1, cache)));
    TBaseParsedToken* name = builder.GetItem(0);
    // The builder owns the name token, so its id changes in place and the object stays the same.
    builder.SetTokenIdAt(0, 0x23, &cache);
    EXPECT_EQ(builder.GetItem(0), name);
    EXPECT_EQ(name->GetId(), 0x23);
    TBaseParsedToken* sin = builder.GetItem(1);
    // The function token belongs to the cache and may be in use by other formulas, so the entry is
    // replaced by another token with the new id.
    builder.SetTokenIdAt(1, 0x61, &cache);
    EXPECT_NE(builder.GetItem(1), sin);
    EXPECT_EQ(builder.GetItem(1)->GetId(), 0x61);
    EXPECT_EQ(sin->GetId(), 0x41); // the cache's first token is untouched

    // SetItem with the same object keeps one holder; with another object frees the replaced one.
    builder.SetItem(0, TParsedTokenPtr(builder.GetItem(0)));
    EXPECT_EQ(builder.GetItem(0), name);
    builder.Add(std::make_unique<TCountedToken>(1));
    builder.SetItem(2, std::make_unique<TNumDataToken>(2));
    EXPECT_EQ(TCountedToken::Alive, 0);
}

TEST(FormulaStack, PendingWhitespaceBelongsToTheNextPush) {
    TFormulaStack stack;
    stack.Push(u"A1");
    // Collected after A1 was pushed, so it must not show up when A1 is popped; it waits for the
    // next Push.
    stack.PendingSpaces += u"  ";
    stack.PendingOpen += u"\n";
    stack.PendingClose += u" ";
    EXPECT_EQ(stack.Pop(), u"A1");
    EXPECT_EQ(stack.PendingSpaces, u"  "); // Pop leaves them
    // Takes over all three pending strings and clears them, so C3 gets none. Pop returns the bare
    // text without that whitespace.
    stack.Push(u"B2");
    stack.Push(u"C3");
    EXPECT_TRUE(stack.PendingSpaces.empty() && stack.PendingOpen.empty() && stack.PendingClose.empty());
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.Pop(), u"C3");
    EXPECT_EQ(stack.Pop(), u"B2");
    // The third Pop finds the stack empty and raises an exception instead of returning an empty
    // string.
    EXPECT_EQ(MessageOf([&] { stack.Pop(); }), u"Index out of bounds");
}
