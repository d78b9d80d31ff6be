#pragma once
// A formula as tokens in reverse Polish order, and the base class of every token.
//
// Ownership: a list owns its tokens except the shared ones (IsShared): the operator, parenthesis,
// missing-argument, volatile and sum singletons, and the function, space and array tokens held by
// a workbook's TFunctionCache. TParsedTokenPtr carries that rule in its type: it frees what it
// holds through FreeParsedToken, which leaves shared tokens alone. Cloning a list keeps shared
// tokens shared and copies the rest, so two lists never own the same token.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tabulo {

class ISheetWorkbook;
class TFunctionCache;
class TBaseParsedToken;
class TParsedTokenList;

// The id with its operand class folded away to the reference form: negative ids stay as they are,
// an id with bit 0x40 becomes (id & 0x3F) | 0x20, any other id & 0x3F (0x44 and 0x64 give 0x24).
constexpr int32_t TokenIdBaseClass(int32_t id) {
    if (id < 0) return id;
    if (id & 0x40) return (id & 0x3F) | 0x20;
    return id & 0x3F;
}

// Frees a token unless it is shared.
void FreeParsedToken(TBaseParsedToken* token) noexcept;

struct TParsedTokenFree {
    TParsedTokenFree() noexcept = default;
    // Lets a std::unique_ptr<Derived> become a TParsedTokenPtr.
    template <typename U>
    TParsedTokenFree(const std::default_delete<U>&) noexcept {}
    void operator()(TBaseParsedToken* token) const noexcept { FreeParsedToken(token); }
};

// A token held by a list: owned and freed with the holder, or a shared token the holder only
// points to (a singleton or a cache-held token), which it never frees.
using TParsedTokenPtr = std::unique_ptr<TBaseParsedToken, TParsedTokenFree>;

// A holder of a shared token. Raises core error 0 when the token is not shared (the holder would
// otherwise own a token that someone else owns as well).
TParsedTokenPtr SharedToken(TBaseParsedToken* token);

class TBaseParsedToken {
public:
    explicit TBaseParsedToken(int32_t argCount) : FArgCount(argCount) {}
    TBaseParsedToken(const TBaseParsedToken&) = default;
    TBaseParsedToken& operator=(const TBaseParsedToken&) = delete;
    virtual ~TBaseParsedToken() = default;

    // The number of complete operands before the token in reverse Polish order that belong to it.
    int32_t ArgCount() const noexcept { return FArgCount; }

    // A new, independent instance of the same class with the same fields; always owned by the
    // caller, even for classes whose instances are otherwise shared.
    virtual std::unique_ptr<TBaseParsedToken> Clone() const = 0;
    virtual int32_t DoGetId() const = 0;
    virtual int32_t GetBaseId() const { return TokenIdBaseClass(DoGetId()); }
    virtual int32_t GetId() const { return DoGetId(); }
    // The EXTERNSHEET index the token goes through; -1 for none.
    virtual int32_t GetExternSheet() const { return -1; }
    virtual void SetExternSheet(int32_t externSheet) {}
    // Steps the list back over this token's operands; false as soon as one is missing. A token
    // transparent in the walk (parentheses, attributes, memory tokens, formula pointers) stands for
    // the operand just before it: skipping it pops that operand and skips its operands (at the
    // start of the list the pop raises the range error).
    bool SkipArguments(TParsedTokenList& list);
    virtual bool IsTransparentInWalk() const { return false; }
    virtual void RenameTable(std::u16string_view oldName, std::u16string_view newName) {}
    // The token for a copy of the list: a shared token gives itself, any other a copy.
    virtual TParsedTokenPtr CloneForList();
    // The token for a copy of the list into another workbook (cacheable tokens come from its cache).
    virtual TParsedTokenPtr CloneWithCache(TFunctionCache& cache);
    virtual bool IsCacheable() const { return false; }
    virtual bool IsShared() const { return false; }
    // The token with another id (operand class). The holder puts the answer in place of this token
    // and does not free this one: the answer is this token itself, or this token was shared.
    virtual TBaseParsedToken* WithTokenId(int32_t newId, TFunctionCache* cache) { return this; }
    virtual void SetTokenId(int32_t newId) {}
    // True when other is of exactly this class (and, in the classes with fields, has equal fields).
    virtual bool SameToken(const TBaseParsedToken* other) const;

    // Jump bookkeeping: every jump target (token index) greater than threshold is lowered by one.
    virtual void LowerJumpTargets(int32_t threshold) {}

    // The sheets an EXTERNSHEET-based token reaches (see ResolveExternSheet).
    uint8_t GetSheetRange(ISheetWorkbook& file, std::u16string& bookName, int32_t& firstSheet, int32_t& lastSheet) const;

protected:
    bool SameClass(const TBaseParsedToken* other) const;

private:
    int32_t FArgCount;
};

class TParsedTokenList {
public:
    TParsedTokenList() = default;
    // Takes the tokens over: they now belong to the list. An empty entry raises core error 0 (and
    // the tokens are freed).
    explicit TParsedTokenList(std::vector<TParsedTokenPtr> tokens);
    TParsedTokenList(const TParsedTokenList&) = delete;
    TParsedTokenList& operator=(const TParsedTokenList&) = delete;
    // Frees the tokens in index order (shared ones excepted). A view frees none.
    ~TParsedTokenList();

    // A list over tokens that belong to someone else (a builder): it never frees them.
    static std::unique_ptr<TParsedTokenList> CreateView(const std::vector<TParsedTokenPtr>& tokens);
    bool IsView() const noexcept { return FIsView; }

    // Drops the tokens without freeing any.
    void ReleaseTokens() noexcept;

    int32_t Count() const noexcept { return static_cast<int32_t>(FTokens.size()); }
    bool IsEmpty() const noexcept { return FTokens.empty(); }
    // ERangeError outside 0..Count - 1.
    TBaseParsedToken* GetItem(int32_t index) const;
    TBaseParsedToken* operator[](int32_t index) const { return GetItem(index); }

    int32_t Position() const noexcept { return FPosition; }
    void SetPosition(int32_t position) noexcept { FPosition = position; }
    int32_t SourceTextLength() const noexcept { return FSourceTextLength; }
    void SetSourceTextLength(int32_t length) noexcept { FSourceTextLength = length; }

    // Walking. ResetPosition starts a forward walk (-1), ResetPositionToEnd a backward one (Count).
    void ResetPosition() noexcept { FPosition = -1; }
    void ResetPositionToEnd() noexcept { FPosition = Count(); }
    // Move first, then answer the token there; ERangeError when the new position is outside.
    TBaseParsedToken* NextToken();
    TBaseParsedToken* PopPrevious();
    void StepBack() noexcept { --FPosition; }
    bool Eof() const noexcept { return FTokens.empty() || FPosition >= Count() - 1; }
    bool Bof() const noexcept { return FTokens.empty() || FPosition <= 0; }
    // Steps back over one complete operand; false when there is none left.
    bool SkipOperand();
    // SkipOperand, raising core error 22 when the operand is missing.
    void SkipOperandOrFail();
    // Steps back over count complete operands, one after another; false as soon as one is missing.
    // A loop, not a recursion, so deeply nested formulas cannot exhaust the stack.
    bool SkipOperands(int64_t count);

    // A new, independent list. With useCache, cacheable tokens come from the cache (another
    // workbook's); otherwise shared tokens stay shared and the others are copied.
    std::unique_ptr<TParsedTokenList> Clone(bool useCache, TFunctionCache* cache) const;
    bool SameTokens(const TParsedTokenList* other) const;
    void RenameTable(std::u16string_view oldName, std::u16string_view newName);

    // Operations on the token at Position.
    // Puts a #REF! cell reference (id 0x2A, row and column 0, relative) in place of the token.
    void ReplaceWithRefError();
    // Replaces a relative reference by its absolute form for the base cell (EInvalidCast for a
    // token that is no reference).
    void ReplaceWithAbsolute(int32_t baseRow, int32_t baseCol, int32_t format);
    void OffsetRelativeAtPosition(int32_t rowOffset, int32_t colOffset, int32_t format);
    // Removes and frees the token, keeping the jump targets of the others in step; core error 0
    // when Position is outside the list. Position is left as it was.
    void DeleteAtPosition();
    // One token, and it is a TExp_Token: the formula lives in a shared or array formula.
    bool IsSharedFormulaPointer() const;

    // The tokens, for the front and back ends that walk them directly.
    const std::vector<TParsedTokenPtr>& Tokens() const noexcept { return FTokens; }

private:
    std::vector<TParsedTokenPtr> FTokens;
    int32_t FPosition = 0;
    int32_t FSourceTextLength = 0;
    bool FIsView = false;

    TBaseParsedToken* AtPosition() const;
    void FreeAll() noexcept;
};

// Empties the array (freeing what it owned) and gives it count empty entries; ERangeError for a
// negative count.
void NewParsedTokenArray(int32_t count, std::vector<TParsedTokenPtr>& tokens);

// The book and the sheets an EXTERNSHEET index reaches. For this workbook: an empty book name, the
// 1-based first and last sheet (-1 for a sheet name the workbook lacks), result 0xFF. For an
// external book: its name and the sheets of the linked workbook (0xFF), or, without a linked
// workbook, -1 and -1 and the #N/A code 0x2A, after reporting the book to the workbook file.
uint8_t ResolveExternSheet(ISheetWorkbook& file, int32_t externSheet, std::u16string& bookName, int32_t& firstSheet,
                           int32_t& lastSheet);

} // namespace tabulo
