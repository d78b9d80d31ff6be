#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Source/Core/Formulas/AttributeTokens.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTable.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/OperatorTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "TokenTestUtil.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using Bytes = std::vector<uint8_t>;

class TFakeNames final : public TFormulaNameSource {
public:
    std::vector<std::u16string> Names;
    int32_t FormulaNameCount() const override { return static_cast<int32_t>(Names.size()); }
    std::u16string FormulaNameText(int32_t index) const override { return Names.at(static_cast<size_t>(index)); }
};

class TFakeExternSheets final : public TExternSheetSource {
public:
    std::vector<bool> Local;
    int32_t ExternSheetCount() const override { return static_cast<int32_t>(Local.size()); }
    bool IsLocalSheet(int32_t index) const override { return Local[static_cast<size_t>(index)]; }
};

struct TDecoded {
    TFunctionCache Cache;
    std::unique_ptr<TParsedTokenList> List;
    bool Aggregate = false;
    bool Subtotal = false;
};

// Decodes the whole byte run as tokens, or cce bytes of it when given (the rest is extra data).
std::unique_ptr<TDecoded> Decode(const Bytes& bytes, int32_t cce = -1, const TFormulaNameSource* names = nullptr,
                                 bool relative = false, TFormulaHome home = TFormulaHome::Elsewhere) {
    auto d = std::make_unique<TDecoded>();
    d->List = ConvertBiff8ToInternal(names, 4, 2, d->Aggregate, d->Subtotal, d->Cache, relative,
                                     cce < 0 ? static_cast<int32_t>(bytes.size()) : cce, 0, bytes, home);
    return d;
}

template <typename T>
T* As(const TParsedTokenList& list, int32_t index) {
    auto* t = dynamic_cast<T*>(list.GetItem(index));
    EXPECT_NE(t, nullptr) << "token " << index;
    return t;
}

void AppendDouble(Bytes& b, double v) {
    uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    b.insert(b.end(), raw, raw + 8);
}

TEST(BinaryFormulaDecoder, ConstantsOperatorsAndClassFolding) {
    EXPECT_EQ(Decode({})->List->Count(), 0);

    auto sum = Decode({0x1E, 0x01, 0x00, 0x1E, 0x02, 0x00, 0x03});
    ASSERT_EQ(sum->List->Count(), 3);
    EXPECT_EQ(As<TIntDataToken>(*sum->List, 0)->Value, 1);
    EXPECT_EQ(As<TIntDataToken>(*sum->List, 1)->Value, 2);
    EXPECT_EQ(sum->List->GetItem(2), TAddToken::Instance());

    Bytes b = {0x17, 0x02, 0x00, 'h', 'i', 0x17, 0x01, 0x01, 0xAC, 0x20, 0x1D, 0x01, 0x1C, 0x07, 0x1F};
    AppendDouble(b, 2.5);
    b.insert(b.end(), {0x16, 0x15, 0x12, 0x13, 0x14, 0x08, 0x0E});
    auto consts = Decode(b);
    ASSERT_EQ(consts->List->Count(), 12);
    EXPECT_EQ(As<TStrDataToken>(*consts->List, 0)->Value, u"hi");
    EXPECT_EQ(As<TStrDataToken>(*consts->List, 1)->Value, u"\u20AC");
    EXPECT_TRUE(As<TBoolDataToken>(*consts->List, 2)->Value);
    EXPECT_EQ(As<TErrDataToken>(*consts->List, 3)->ErrorCode, 7);
    EXPECT_EQ(As<TNumDataToken>(*consts->List, 4)->Value, 2.5);
    EXPECT_EQ(consts->List->GetItem(5), TMissingArgDataToken::Instance());
    EXPECT_EQ(consts->List->GetItem(6), TParenToken::Instance());
    EXPECT_EQ(consts->List->GetItem(9)->GetId(), 0x14);
    EXPECT_EQ(consts->List->GetItem(11)->GetId(), 0x0E);

    // (A1,B1 C1):D1
    auto ranges = Decode({0x24, 0, 0, 0, 0, 0x24, 0, 0, 1, 0, 0x24, 0, 0, 2, 0, 0x0F, 0x10, 0x24, 0, 0, 3, 0, 0x11});
    ASSERT_EQ(ranges->List->Count(), 7);
    EXPECT_EQ(ranges->List->GetItem(3), TISectToken::Instance());
    EXPECT_EQ(ranges->List->GetItem(4), TUnionToken::Instance());
    EXPECT_EQ(ranges->List->GetItem(6), TRangeToken::Instance());

    // Class bits select the same kind; bit 7 is ignored; the id keeps the byte as read.
    for (uint8_t ptg : {0x24, 0x44, 0x64, 0xC4}) {
        auto ref = Decode({ptg, 0x05, 0x00, 0x03, 0xC0});
        auto* t = As<TRefToken>(*ref->List, 0);
        EXPECT_EQ(t->GetId(), ptg);
        EXPECT_EQ(t->Row, 5);
        EXPECT_EQ(t->Col, 3);
        EXPECT_FALSE(t->RowAbs);
        EXPECT_FALSE(t->ColAbs);
    }
}

TEST(BinaryFormulaDecoder, ReferenceFields) {
    // The last binary row and column are the whole column / row of the model's grid.
    auto whole = Decode({0x25, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0xFF, 0x00});
    auto* area = As<TAreaToken>(*whole->List, 0);
    EXPECT_EQ(area->Row1, 0);
    EXPECT_EQ(area->Row2, ExpandBiff8Row(Biff8MaxRow));
    EXPECT_GT(area->Row2, 65535);
    EXPECT_EQ(area->Col1, 1);
    EXPECT_EQ(area->Col2, ExpandBiff8Col(Biff8MaxCol));
    EXPECT_TRUE(area->Row1Abs && area->Col1Abs && area->Row2Abs && area->Col2Abs);

    // RefN: relative parts are signed offsets (row -1, column +3 here); absolute parts are positions.
    auto n = Decode({0x2C, 0xFF, 0xFF, 0x03, 0xC0, 0x4C, 0x07, 0x00, 0xFE, 0x40});
    auto* rel = As<TRefNToken>(*n->List, 0);
    EXPECT_EQ(rel->GetRow(10), 9);
    EXPECT_EQ(rel->GetCol(10), 13);
    auto* mixed = As<TRefNToken>(*n->List, 1);
    EXPECT_EQ(mixed->GetId(), 0x4C);
    EXPECT_TRUE(mixed->RowAbs);
    EXPECT_EQ(mixed->GetRow(100), 7);
    EXPECT_EQ(mixed->GetCol(10), 8);

    auto an = Decode({0x2D, 0x01, 0x00, 0x02, 0x00, 0x00, 0xC0, 0x01, 0xC0});
    auto* narea = As<TAreaNToken>(*an->List, 0);
    EXPECT_EQ(narea->GetRow1(5), 6);
    EXPECT_EQ(narea->GetRow2(5), 7);
    EXPECT_EQ(narea->GetCol1(5), 5);
    EXPECT_EQ(narea->GetCol2(5), 6);

    // 3D references stay 3D without an EXTERNSHEET table; in relative mode they take offsets.
    Bytes b3 = {0x3A, 0x02, 0x00, 0x04, 0x00, 0x01, 0x00, 0x3B, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x02, 0x00};
    auto d3 = Decode(b3);
    auto* r3 = As<TRef3dToken>(*d3->List, 0);
    EXPECT_EQ(r3->ExternSheet, 2);
    EXPECT_EQ(r3->Row, 4);
    auto* a3 = As<TArea3dToken>(*d3->List, 1);
    EXPECT_EQ(a3->ExternSheet, 1);
    EXPECT_EQ(a3->Row2, 9);
    EXPECT_EQ(a3->Col2, 2);
    auto rel3 = Decode({0x3A, 0x00, 0x00, 0xFE, 0xFF, 0x01, 0xC0}, -1, nullptr, true);
    auto* r3n = As<TRef3dNToken>(*rel3->List, 0);
    EXPECT_EQ(r3n->GetRow(5), 3);
    EXPECT_EQ(r3n->GetCol(5), 6);
}

TEST(BinaryFormulaDecoder, LocalThreeDReferencesThroughTheExternSheetTable) {
    TFakeExternSheets refs;
    refs.Local = {false, true};
    TFunctionCache cache;
    const Bytes b = {0x5A, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x3A, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00,
                     0x3D, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
    TFormulaConvertBiff8ToInternal state;
    state.SetReferences(&refs);
    auto list = state.ConvertSimple(nullptr, -1, cache, false, static_cast<int32_t>(b.size()), 0, b, -1);
    ASSERT_EQ(list->Count(), 3);
    auto* local = As<TRefToken>(*list, 0);
    EXPECT_EQ(dynamic_cast<TRef3dToken*>(local), nullptr);
    EXPECT_EQ(local->GetId(), 0x44); // class kept
    EXPECT_EQ(local->Row, 2);
    EXPECT_EQ(As<TRef3dToken>(*list, 1)->ExternSheet, 0);
    auto* err = As<TAreaToken>(*list, 2);
    EXPECT_EQ(dynamic_cast<TArea3dToken*>(err), nullptr);
    EXPECT_EQ(err->GetId(), 0x2B);

    // An index past the table reaches no sheet: the reference error of its class, 2D.
    const Bytes past = {0x5A, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    TFormulaConvertBiff8ToInternal state2;
    state2.SetReferences(&refs);
    auto pastList = state2.ConvertSimple(nullptr, 0, cache, false, 7, 0, past, 0);
    auto* pastRef = As<TRefToken>(*pastList, 0);
    EXPECT_EQ(dynamic_cast<TRef3dToken*>(pastRef), nullptr);
    EXPECT_EQ(pastRef->GetId(), 0x4A);
}

// The size of the EXTERNSHEET table comes from the names' source when it knows it: references
// past it are reference errors (areas too, in relative mode too), external names past it fail the
// formula; without a known size every index is kept.
TEST(BinaryFormulaDecoder, ThreeDReferencesPastAKnownTable) {
    class TNamesWithTable final : public TFormulaNameSource {
    public:
        int32_t Count = -1;
        int32_t FormulaNameCount() const override { return 0; }
        std::u16string FormulaNameText(int32_t) const override { return {}; }
        int32_t FormulaExternSheetCount() const override { return Count; }
    };
    TNamesWithTable names;
    const Bytes refs = {0x3A, 0x01, 0x00, 0x02, 0x00, 0x03, 0xC0,                    // Ref3d, entry 1
                        0x7B, 0x05, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}; // Area3d, entry 5
    for (bool relative : {false, true}) {
        names.Count = 1;
        auto d = Decode(refs, -1, &names, relative);
        ASSERT_EQ(d->List->Count(), 2);
        EXPECT_EQ(d->List->GetItem(0)->GetId(), 0x2A);
        EXPECT_EQ(dynamic_cast<TRef3dToken*>(d->List->GetItem(0)), nullptr);
        EXPECT_EQ(d->List->GetItem(1)->GetId(), 0x6B);
        EXPECT_EQ(dynamic_cast<TArea3dToken*>(d->List->GetItem(1)), nullptr);
        names.Count = 6;
        auto inside = Decode(refs, -1, &names, relative);
        EXPECT_NE(dynamic_cast<TRef3dToken*>(inside->List->GetItem(0)), nullptr);
        EXPECT_NE(dynamic_cast<TArea3dToken*>(inside->List->GetItem(1)), nullptr);
        names.Count = -1;
        EXPECT_NE(dynamic_cast<TRef3dToken*>(Decode(refs, -1, &names, relative)->List->GetItem(0)), nullptr);
    }
    names.Count = 1;
    EXPECT_EQ(test::ErrorCodeOf([&] { Decode({0x39, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00}, -1, &names); }), 8);
    EXPECT_EQ(Decode({0x39, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, -1, &names)->List->Count(), 1);
}

// Every formula that decodes can be read back: a function call must give the function a number of
// arguments it takes, and every operator, function and attribute that works on operands must find
// them before it. Anything else fails the formula as an unsupported token does.
TEST(BinaryFormulaDecoder, ArgumentCountsAndOperandsAreChecked) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool decodes;
    };
    const Bytes one = {0x1E, 0x01, 0x00};
    auto with = [](Bytes a, std::initializer_list<uint8_t> b) {
        a.insert(a.end(), b);
        return a;
    };
    const Case cases[] = {
        {"DVAR with 1 argument", with(one, {0x42, 0x01, 0x2F, 0x00}), false},
        {"DVAR with 3 arguments", with(with(with(one, {0x1E, 2, 0}), {0x1E, 3, 0}), {0x42, 0x03, 0x2F, 0x00}), true},
        {"DATE with 1 argument", with(one, {0x42, 0x01, 0x41, 0x00}), false},
        {"ROUND with 1 argument", with(one, {0x42, 0x01, 0x1B, 0x00}), false},
        {"ROUND with 2 arguments", with(with(one, {0x1E, 2, 0}), {0x42, 0x02, 0x1B, 0x00}), true},
        {"IF with 4 arguments", with(with(with(with(one, {0x1E, 2, 0}), {0x1E, 3, 0}), {0x1E, 4, 0}),
                                     {0x42, 0x04, 0x01, 0x00}), false},
        {"SUM (a variable count) in a fixed-count token", with(one, {0x41, 0x04, 0x00}), false},
        {"ABS in a fixed-count token without its operand", {0x41, 0x18, 0x00}, false},
        {"SUM with 2 arguments but one pushed", with(one, {0x42, 0x02, 0x04, 0x00}), false},
        {"a user-defined call without the operand naming it", {0x42, 0x00, 0xFF, 0x00}, false},
        {"a function the tables do not hold, any count", with(one, {0x42, 0x01, 0x77, 0x02}), true},
        {"an addition of one operand", with(one, {0x03}), false},
        {"a lone unary minus", {0x13}, false},
        {"a lone parenthesis", {0x15}, false},
        {"a sum attribute without its operand", {0x19, 0x10, 0x00, 0x00}, false},
        {"a space attribute alone", {0x19, 0x40, 0x00, 0x01}, true},
        {"two operands left over", with(one, {0x1E, 2, 0}), true},
    };
    // The stored formula of a cell or a name gives one operand: one of none (only attributes) or of
    // two left over would be written as a text that loses what the tokens held ("1(1)" for a call
    // missing its name).
    for (TFormulaHome home : {TFormulaHome::Cell, TFormulaHome::CellPart, TFormulaHome::Name}) {
        EXPECT_EQ(test::ErrorCodeOf([&] { Decode(with(one, {0x1E, 2, 0}), -1, nullptr, false, home); }), 8);
        EXPECT_EQ(test::ErrorCodeOf([&] { Decode({0x19, 0x40, 0x00, 0x01}, -1, nullptr, false, home); }), 8);
        EXPECT_EQ(Decode(with({0x19, 0x40, 0x00, 0x01}, {0x1E, 2, 0}), -1, nullptr, false, home)->List->Count(), 2);
    }
    for (const Case& c : cases) {
        if (c.decodes) {
            EXPECT_EQ(test::U8(test::MessageOf([&] { Decode(c.bytes); })), "(no exception)") << c.what;
        } else {
            EXPECT_EQ(test::ErrorCodeOf([&] { Decode(c.bytes); }), 8) << c.what;
            // Without a cell the message names only the token.
            TFunctionCache cache;
            bool aggregate = false, subtotal = false;
            const std::u16string message = test::MessageOf([&] {
                ConvertBiff8ToInternal(nullptr, -1, -1, aggregate, subtotal, cache, false,
                                       static_cast<int32_t>(c.bytes.size()), 0, c.bytes);
            });
            EXPECT_EQ(message.rfind(u"Error reading formula, Token Id: 0x", 0), 0u) << c.what;
        }
    }
}

// A range operator (intersection, union, range) joins references: an operand that is certainly
// none (a constant, an operator's result, a value function's) makes a formula whose text, such as
// "A1,2", is no formula. Whatever may be a reference is left to the reader of the formula.
TEST(BinaryFormulaDecoder, RangeOperatorsTakeOnlyWhatMayBeAReference) {
    struct Case {
        const char* what;
        Bytes operand; // the second operand, after A1
        uint8_t op;
        bool decodes;
    };
    const Bytes b1 = {0x24, 0x00, 0x00, 0x01, 0xC0};
    auto with = [](Bytes a, std::initializer_list<uint8_t> b) {
        a.insert(a.end(), b);
        return a;
    };
    const Case cases[] = {
        {"A1:B1", b1, 0x11, true},
        {"A1 B1", b1, 0x0F, true},
        {"A1,B1", b1, 0x10, true},
        {"A1:B1:C1 (a range operator's result)", with(with(b1, {0x24, 0x00, 0x00, 0x02, 0xC0}), {0x11}), 0x11, true},
        {"A1:#REF! (a reference error)", {0x2A, 0x00, 0x00, 0x00, 0x00}, 0x11, true},
        {"A1:B1:C1 through an area", {0x25, 0, 0, 1, 0, 1, 0xC0, 2, 0xC0}, 0x11, true},
        {"A1:Sheet!B1 (3D)", {0x3A, 0x00, 0x00, 0x00, 0x00, 0x01, 0xC0}, 0x11, true},
        {"A1:name", {0x23, 0x01, 0x00, 0x00, 0x00}, 0x10, true},
        {"A1:(B1)", with(b1, {0x15}), 0x11, true},
        {"A1:+B1 (unary plus keeps what it is given)", with(b1, {0x12}), 0x11, true},
        {"A1:INDEX(B1,1)", with(with(b1, {0x1E, 1, 0}), {0x42, 0x02, 0x1D, 0x00}), 0x11, true},
        {"A1:INDIRECT(\"B1\")", {0x17, 0x02, 0x00, 'B', '1', 0x42, 0x01, 0x94, 0x00}, 0x11, true},
        {"A1:LOOKUP(1,B1)", with(with(Bytes{0x1E, 1, 0}, {0x24, 0x00, 0x00, 0x01, 0xC0}), {0x42, 0x02, 0x1C, 0x00}), 0x11, true},
        {"A1:SUM(B1) called as a reference", with(b1, {0x22, 0x01, 0x04, 0x00}), 0x11, true},
        {"A1:a macro command's result", {0x42, 0x00, 0x01, 0x80}, 0x11, true},
        {"A1:a function the tables do not hold", {0x42, 0x00, 0x77, 0x02}, 0x11, true},
        {"A1:a user-defined call", {0x23, 0x01, 0x00, 0x00, 0x00, 0x42, 0x01, 0xFF, 0x00}, 0x11, true},
        {"A1:a memory sub-expression", with(with(Bytes{0x29, 0x0B, 0x00}, {0x24, 0x00, 0x00, 0x01, 0xC0}), {0x24, 0x00, 0x00, 0x02, 0xC0, 0x11}), 0x10,
         true},
        {"A1,2", {0x1E, 0x02, 0x00}, 0x10, false},
        {"A1:2.5", {0x1F, 0, 0, 0, 0, 0, 0, 0x04, 0x40}, 0x11, false},
        {"A1 \"x\"", {0x17, 0x01, 0x00, 'x'}, 0x0F, false},
        {"A1:TRUE", {0x1D, 0x01}, 0x11, false},
        {"A1:#REF! (an error value)", {0x1C, 0x17}, 0x11, false},
        {"A1:(missing)", {0x16}, 0x11, false},
        {"A1:(1+2)", {0x1E, 1, 0, 0x1E, 2, 0, 0x03, 0x15}, 0x11, false},
        {"A1:B1&\"x\"", with(b1, {0x17, 0x01, 0x00, 'x', 0x08}), 0x11, false},
        {"A1:(B1=1)", with(b1, {0x1E, 1, 0, 0x0B, 0x15}), 0x11, false},
        {"A1:-B1", with(b1, {0x13}), 0x11, false},
        {"A1:B1%", with(b1, {0x14}), 0x11, false},
        {"A1:SUM(B1)", with(b1, {0x42, 0x01, 0x04, 0x00}), 0x11, false},
        {"A1:SUM(B1) as the sum attribute", with(b1, {0x19, 0x10, 0x00, 0x00}), 0x10, false},
        {"A1:ABS(B1)", with(b1, {0x41, 0x18, 0x00}), 0x11, false},
    };
    for (const Case& c : cases) {
        Bytes bytes = {0x24, 0x00, 0x00, 0x00, 0xC0};
        bytes.insert(bytes.end(), c.operand.begin(), c.operand.end());
        bytes.push_back(c.op);
        if (c.decodes) {
            EXPECT_EQ(test::U8(test::MessageOf([&] { Decode(bytes); })), "(no exception)") << c.what;
        } else {
            EXPECT_EQ(test::ErrorCodeOf([&] { Decode(bytes); }), 8) << c.what;
        }
        // The first operand is held to the same rule.
        Bytes swapped = c.operand;
        swapped.insert(swapped.end(), {0x24, 0x00, 0x00, 0x00, 0xC0, c.op});
        if (c.decodes) {
            EXPECT_EQ(test::U8(test::MessageOf([&] { Decode(swapped); })), "(no exception)") << "swapped " << c.what;
        } else {
            EXPECT_EQ(test::ErrorCodeOf([&] { Decode(swapped); }), 8) << "swapped " << c.what;
        }
    }
}

// Every function the tables hold makes, for every count within its limits, a token that takes
// exactly that count: the check above is all that stands between a file and the token classes.
TEST(BinaryFormulaDecoder, FunctionTokensTakeTheCountsTheTableAllows) {
    TFunctionCache cache;
    int32_t checked = 0;
    for (int32_t id = 0; id < 0x10000; ++id) {
        if (id == 1024) id = 0x8000;
        const TCellFunctionData* function = TryGetFunctionById(id);
        if (!function) continue;
        for (int32_t n = function->MinArgCount; n <= std::min(function->MaxArgCount, 32); ++n) {
            EXPECT_EQ(GetFunctionToken(0x42, function, n, cache)->ArgCount(), n) << id << " " << n;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(BinaryFormulaDecoder, JumpsBecomeTokenIndexes) {
    // IF(A1,1,2): the if skips to the "2", both gotos jump to the end of the formula.
    const Bytes fixed = {0x24, 0x00, 0x00, 0x00, 0xC0, // 0  A1
                         0x19, 0x02, 0x07, 0x00,       // 5  if: 9 + 7 = 16
                         0x1E, 0x01, 0x00,             // 9  1
                         0x19, 0x08, 0x0A, 0x00,       // 12 goto: 16 + 10 + 1 = 27
                         0x1E, 0x02, 0x00,             // 16 2
                         0x19, 0x08, 0x03, 0x00,       // 19 goto: 23 + 3 + 1 = 27
                         0x42, 0x03, 0x01, 0x00};      // 23 IF, 3 arguments
    auto d = Decode(fixed);
    ASSERT_EQ(d->List->Count(), 7);
    EXPECT_EQ(As<TAttrOptIfToken>(*d->List, 1)->Target, 4);
    EXPECT_EQ(As<TAttrGotoToken>(*d->List, 3)->Target, 7);
    EXPECT_EQ(As<TAttrGotoToken>(*d->List, 5)->Target, 7);
    EXPECT_EQ(As<TBaseFunctionToken>(*d->List, 6)->GetFunctionData()->Name, u"IF");

    // A jump into the middle of a token is an invalid file.
    Bytes bad = fixed;
    bad[7] = 8;
    EXPECT_EQ(test::ErrorCodeOf([&] { Decode(bad); }), 4);

    // CHOOSE(1,2,3): n = 2 takes 3 + 6 bytes and gives three targets.
    const Bytes c = {0x1E, 0x01, 0x00,                                    // 0
                     0x19, 0x04, 0x02, 0x00, 0x06, 0x00, 0x0D, 0x00, 0x14, 0x00, // 3: offsets from 7
                     0x1E, 0x02, 0x00, 0x19, 0x08, 0x0A, 0x00,             // 13, 16
                     0x1E, 0x03, 0x00, 0x19, 0x08, 0x03, 0x00,             // 20, 23
                     0x22, 0x03, 0x64, 0x00};                              // 27 CHOOSE
    auto ch = Decode(c);
    ASSERT_EQ(ch->List->Count(), 7);
    auto* choose = As<TAttrOptChooseToken>(*ch->List, 1);
    EXPECT_EQ(choose->Targets, (std::vector<int32_t>{2, 4, 6}));
    EXPECT_EQ(As<TAttrGotoToken>(*ch->List, 3)->Target, 7);
    EXPECT_EQ(As<TAttrGotoToken>(*ch->List, 5)->Target, 7);

    // Sum, volatile and space attributes are shared; an option of 0x20 alone adds nothing.
    auto attrs = Decode({0x1E, 0x01, 0x00, 0x19, 0x10, 0x00, 0x00, 0x19, 0x01, 0x00, 0x00, 0x19, 0x40, 0x01, 0x03,
                         0x19, 0x20, 0x00, 0x00, 0x19, 0x41, 0x00, 0x02});
    ASSERT_EQ(attrs->List->Count(), 5);
    EXPECT_EQ(attrs->List->GetItem(1), TAttrSumToken::Instance());
    EXPECT_EQ(attrs->List->GetItem(2), TAttrVolatileToken::Instance());
    auto* space = As<TAttrSpaceToken>(*attrs->List, 3);
    EXPECT_EQ(space->Kind, 1);
    EXPECT_EQ(space->Count, 3);
    EXPECT_FALSE(space->Volatile);
    EXPECT_TRUE(As<TAttrSpaceToken>(*attrs->List, 4)->Volatile);
    EXPECT_EQ(attrs->Cache.GetSpaceToken(1, 3, false), space);
}

TEST(BinaryFormulaDecoder, MemoryTokensAndTheirRanges) {
    // MemArea over a sub-expression of one Area token, its ranges in the extra data; MemFunc and
    // MemErr over one Ref each.
    Bytes b = {0x26, 0, 0, 0, 0, 0x09, 0x00, 0x25, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00,
               0x29, 0x05, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00,
               0x27, 0x17, 0, 0, 0, 0x05, 0x00, 0x24, 0x01, 0x00, 0x00, 0x00};
    const int32_t cce = static_cast<int32_t>(b.size());
    b.insert(b.end(), {0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00});
    auto d = Decode(b, cce);
    ASSERT_EQ(d->List->Count(), 6);
    auto* mem = As<TMemAreaToken>(*d->List, 0);
    EXPECT_EQ(mem->EndIndex, 2);
    ASSERT_EQ(mem->Ranges.size(), 1u);
    EXPECT_EQ(mem->Ranges[0].LastRow, 3);
    EXPECT_EQ(mem->Ranges[0].LastCol, 1);
    EXPECT_EQ(As<TMemFuncToken>(*d->List, 2)->EndIndex, 4);
    auto* err = As<TMemErrToken>(*d->List, 4);
    EXPECT_EQ(err->ErrorCode, 0x17);
    EXPECT_EQ(err->EndIndex, 6);
    // The range list missing from the extra data is a bounds error.
    Bytes cut(b.begin(), b.begin() + cce + 4);
    EXPECT_THROW(Decode(cut, cce), ERangeError);
}

TEST(BinaryFormulaDecoder, ArrayConstantsFromTheExtraData) {
    const Bytes tokens = {0x60, 0, 0, 0, 0, 0, 0, 0, 0x1E, 0x01, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0};
    Bytes extra = {0x02, 0x01, 0x00};
    for (double v : {1.0, 2.0, 3.0}) {
        extra.push_back(0x01);
        AppendDouble(extra, v);
    }
    extra.insert(extra.end(), {0x02, 0x02, 0x00, 0x00, 'a', 'b', 0x04, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x2A, 0, 0, 0,
                               0, 0, 0, 0});
    extra.insert(extra.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0});
    Bytes b = tokens;
    b.insert(b.end(), extra.begin(), extra.end());
    auto d = Decode(b, static_cast<int32_t>(tokens.size()));
    ASSERT_EQ(d->List->Count(), 3);
    auto* arr = As<TArrayDataToken>(*d->List, 0);
    EXPECT_EQ(arr->GetId(), 0x60);
    EXPECT_TRUE(d->Cache.OwnsArrayToken(arr));
    ASSERT_EQ(arr->Data->size(), 2u);
    const auto& r0 = (*arr->Data)[0];
    const auto& r1 = (*arr->Data)[1];
    ASSERT_EQ(r0.size(), 3u);
    EXPECT_EQ(r0[0].AsNumber(), 1.0);
    EXPECT_EQ(r0[2].AsNumber(), 3.0);
    EXPECT_EQ(r1[0].AsString(), u"ab");
    EXPECT_TRUE(r1[1].AsBoolean());
    EXPECT_EQ(r1[2].AsError(), 0x2A);
    // The second array takes the next constant: 1 x 1, empty.
    auto* second = As<TArrayDataToken>(*d->List, 2);
    EXPECT_EQ(second->GetId(), 0x40);
    EXPECT_TRUE((*second->Data)[0][0].IsEmpty());

    Bytes badType = b;
    badType[tokens.size() + 3] = 0x03;
    EXPECT_EQ(test::MessageOf([&] { Decode(badType, static_cast<int32_t>(tokens.size())); }),
              u"Error reading formula, Token Id: 0x03 is not supported");
    // A huge declared array with few bytes behind it fails before anything is allocated.
    Bytes huge = {0x20, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x01};
    EXPECT_THROW(Decode(huge, 8), ERangeError);
}

TEST(BinaryFormulaDecoder, FunctionsAndFutureFunctions) {
    // ABS(1) through ptgFunc, SUM(1,2) through ptgFuncVar, an unknown variable-argument id.
    auto d = Decode({0x1E, 0x01, 0x00, 0x41, 0x18, 0x00, 0x1E, 0x02, 0x00, 0x22, 0x02, 0x04, 0x00, 0x22, 0x80,
                     0x77, 0x02});
    ASSERT_EQ(d->List->Count(), 5);
    auto* abs = As<TBaseFunctionToken>(*d->List, 1);
    EXPECT_EQ(abs->GetFunctionData()->Name, u"ABS");
    EXPECT_EQ(abs->GetId(), 0x41);
    EXPECT_EQ(abs->ArgCount(), 1);
    EXPECT_EQ(As<TBaseFunctionToken>(*d->List, 3)->ArgCount(), 2);
    auto* unknown = As<TBaseFunctionToken>(*d->List, 4);
    EXPECT_EQ(unknown->GetFunctionData()->Name, u"Unknown631");
    EXPECT_EQ(unknown->ArgCount(), 0);
    EXPECT_FALSE(d->Subtotal);

    // The same unknown id in a fixed-argument call fails the formula (row and column are 1-based).
    EXPECT_EQ(test::MessageOf([] { Decode({0x21, 0x77, 0x02}); }),
              u"Formula at Row 5, column 3  is not supported. Token Id: 0x21");

    auto sub = Decode({0x1E, 0x09, 0x00, 0x24, 0x00, 0x00, 0x00, 0xC0, 0x22, 0x02, 0x58, 0x01});
    EXPECT_TRUE(sub->Subtotal);

    // _xlfn.AGGREGATE(1,2,A1) is stored as a 255 call with the name first.
    TFakeNames names;
    names.Names = {u"Other", u"_XLFN.AGGREGATE", u"_xlfn.NOSUCHFUNCTION"};
    auto call = [&](Bytes nameToken) {
        Bytes b = std::move(nameToken);
        b.insert(b.end(), {0x1E, 0x01, 0x00, 0x1E, 0x02, 0x00, 0x24, 0x00, 0x00, 0x00, 0xC0, 0x22, 0x04, 0xFF, 0x00});
        return Decode(b, -1, &names);
    };
    auto agg = call({0x23, 0x02, 0x00, 0x00, 0x00});
    ASSERT_EQ(agg->List->Count(), 4);
    auto* f = As<TBaseFunctionToken>(*agg->List, 3);
    EXPECT_EQ(f->GetFunctionData()->Name, u"AGGREGATE");
    EXPECT_EQ(f->ArgCount(), 3);
    EXPECT_TRUE(agg->Aggregate);
    for (const Bytes& other : {Bytes{0x23, 0x01, 0x00, 0x00, 0x00}, Bytes{0x23, 0x03, 0x00, 0x00, 0x00},
                               Bytes{0x23, 0x09, 0x00, 0x00, 0x00}, Bytes{0x39, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}}) {
        auto kept = call(other);
        ASSERT_EQ(kept->List->Count(), 5);
        EXPECT_EQ(As<TBaseFunctionToken>(*kept->List, 4)->GetFunctionData()->Id, 255);
        EXPECT_EQ(As<TBaseFunctionToken>(*kept->List, 4)->ArgCount(), 4);
        EXPECT_FALSE(kept->Aggregate);
    }
    // More operands claimed than there are.
    EXPECT_EQ(test::ErrorCodeOf([] { Decode({0x1E, 0x01, 0x00, 0x22, 0x03, 0xFF, 0x00}); }), 22);
}

TEST(BinaryFormulaDecoder, SpecialTokensAndFailures) {
    auto exp = Decode({0x01, 0x03, 0x00, 0x02, 0x00}, -1, nullptr, false, TFormulaHome::Cell);
    auto* e = As<TExp_Token>(*exp->List, 0);
    EXPECT_EQ(e->Row, 3);
    EXPECT_EQ(e->Col, 2);
    EXPECT_TRUE(exp->List->IsSharedFormulaPointer());
    auto tbl = Decode({0x02, 0x03, 0x00, 0x02, 0x00}, -1, nullptr, false, TFormulaHome::Cell);
    EXPECT_EQ(dynamic_cast<TTableObjToken*>(tbl->List->GetItem(0)), nullptr);
    TFunctionCache cache;
    const Bytes tb = {0x02, 0x03, 0x00, 0x02, 0x00};
    auto obj = ConvertBiff8ObjToInternal(nullptr, 0, 0, cache, false, 5, 0, tb);
    EXPECT_NE(dynamic_cast<TTableObjToken*>(obj->GetItem(0)), nullptr);

    auto name = Decode({0x43, 0x02, 0x00, 0x00, 0x00, 0x39, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00});
    EXPECT_EQ(As<TNameToken>(*name->List, 0)->NameIndex, 2);
    EXPECT_EQ(name->List->GetItem(0)->GetId(), 0x43);
    auto* nx = As<TNameXToken>(*name->List, 1);
    EXPECT_EQ(nx->ExternSheet, 1);
    EXPECT_EQ(nx->NameIndex, 5);

    // Unsupported kinds fail the whole formula; truncated tokens are bounds errors.
    for (uint8_t ptg : {0x00, 0x18, 0x1A, 0x1B, 0x30, 0x38, 0x3E, 0x3F, 0x9A}) {
        EXPECT_EQ(test::ErrorCodeOf([&] { Decode({0x1E, 0x01, 0x00, ptg, 0, 0, 0, 0}); }), 8) << int(ptg);
    }
    for (const Bytes& cut : {Bytes{0x1E, 0x01}, Bytes{0x1F, 0, 0, 0}, Bytes{0x17, 0x05, 0x00, 'a'},
                             Bytes{0x3B, 0, 0, 0, 0}, Bytes{0x19, 0x04, 0x05, 0x00, 0x01, 0x00}, Bytes{0x20, 0, 0}}) {
        EXPECT_THROW(Decode(cut), ERangeError) << cut.size();
    }
    // A count past the data fails at the first missing byte.
    const Bytes one = {0x1E, 0x01, 0x00};
    EXPECT_THROW(Decode(one, 10), ERangeError);
}

// Every cell formula of the corpus workbooks decodes; the first few of a file with 3D references
// are checked token by token.
TEST(BinaryFormulaDecoder, EveryCellFormulaOfTheCorpusDecodes) {
    TABULO_REQUIRE_CORPUS();
    int files = 0, formulas = 0, failed = 0;
    for (const char* folder : {"excel/files", "formats/files"}) {
        const auto dir = test::CorpusDir() / folder;
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".xls") continue;
            try {
                TMemoryStream input(test::ReadFileBytes(entry.path()));
                TOle2File ole(input);
                if (!ole.TrySelectStream(u"Workbook", true)) continue;
                TEncryptionData encryption;
                TBiffRecordStream rs(ole, encryption);
                rs.ReadHeader();
                std::vector<uint8_t> body;
                int32_t id = 0;
                bool biff8 = false;
                TFunctionCache cache;
                while (!rs.AtEndOfStream() || rs.HeaderId() != BiffIds::Eof) {
                    rs.ReadRecordBody(nullptr, id, body);
                    if (id == 0x0809 && body.size() >= 2) biff8 = (body[0] | body[1] << 8) == 0x0600;
                    if (id == 0x002F) break; // encrypted: the bodies are not readable here
                    if (id == 0x0006 && biff8 && body.size() >= 22) {
                        const int32_t cce = body[20] | body[21] << 8;
                        ++formulas;
                        try {
                            bool agg, sub;
                            ConvertBiff8ToInternal(nullptr, body[0] | body[1] << 8, body[2] | body[3] << 8, agg, sub,
                                                   cache, false, cce, 22, body, TFormulaHome::Cell);
                        } catch (const Exception& e) {
                            ++failed;
                            printf("%s: %s\n", entry.path().filename().c_str(), test::U8(e.Message()).c_str());
                        }
                    }
                    if (rs.AtEndOfStream() && rs.HeaderId() == BiffIds::Eof) break;
                }
                ++files;
            } catch (const Exception&) {
                // Damaged compound files belong to the loader's tests.
            }
        }
    }
    printf("decoded %d cell formulas of %d workbooks, %d failed\n", formulas, files, failed);
    EXPECT_GT(formulas, 1000);
    EXPECT_EQ(failed, 0);
}


// A ptgExp or ptgTbl stands for a formula held elsewhere: it is a cell formula's whole formula or no
// formula at all (an object's picture formula names its data with a lone ptgTbl). No tokens are no
// cell, shared or array formula; a name or a rule may have none.
TEST(BinaryFormulaDecoder, PointersOnlyAsACellsWholeFormula) {
    const Bytes exp = {0x01, 0x02, 0x00, 0x03, 0x00};
    const Bytes tbl = {0x02, 0x02, 0x00, 0x03, 0x00};
    const Bytes one = {0x1E, 0x01, 0x00};
    auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        TFormulaHome home;
        bool object;
        bool decodes;
    };
    const Case cases[] = {
        {"lone ptgExp of a cell", exp, TFormulaHome::Cell, false, true},
        {"lone ptgTbl of a cell", tbl, TFormulaHome::Cell, false, true},
        {"1 + ptgExp in a cell", join(join(one, exp), {0x03}), TFormulaHome::Cell, false, false},
        {"ptgTbl + 1 in a cell", join(join(tbl, one), {0x03}), TFormulaHome::Cell, false, false},
        {"lone ptgExp in a shared formula", exp, TFormulaHome::CellPart, false, false},
        {"lone ptgTbl in an array", tbl, TFormulaHome::CellPart, false, false},
        {"lone ptgExp in a name", exp, TFormulaHome::Elsewhere, false, false},
        {"lone ptgTbl in a rule", tbl, TFormulaHome::Elsewhere, false, false},
        {"lone ptgTbl of an object", tbl, TFormulaHome::Elsewhere, true, true},
        {"lone ptgExp of an object", exp, TFormulaHome::Elsewhere, true, false},
        {"1 + ptgTbl of an object", join(join(one, tbl), {0x03}), TFormulaHome::Elsewhere, true, false},
        {"no tokens in a cell", {}, TFormulaHome::Cell, false, false},
        {"no tokens in a shared or array formula", {}, TFormulaHome::CellPart, false, false},
        {"no tokens in a name", {}, TFormulaHome::Elsewhere, false, true},
        // An error constant of a code no error has would read as no text at all.
        {"#NAME? in a name", {0x1C, 0x1D}, TFormulaHome::Elsewhere, false, true},
        {"#GETTING_DATA in a cell", {0x1C, 0x2B}, TFormulaHome::Cell, false, true},
        {"error code 9 in a name", {0x1C, 0x09}, TFormulaHome::Elsewhere, false, false},
        {"error code 0xFF in a cell", {0x1C, 0xFF}, TFormulaHome::Cell, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFunctionCache cache;
        std::u16string failure;
        const auto n = static_cast<int32_t>(c.bytes.size());
        std::unique_ptr<TParsedTokenList> list;
        if (c.object) {
            list = TryConvertBiff8ObjToInternal(nullptr, 0, 0, cache, false, n, 0, c.bytes, failure);
        } else {
            TFormulaConvertBiff8ToInternal decoder;
            decoder.SetHome(c.home);
            list = decoder.TryConvertSimple(nullptr, 0, cache, false, n, 0, c.bytes, 0, failure);
        }
        EXPECT_EQ(list != nullptr, c.decodes) << test::U8(failure);
        if (c.bytes.empty() && !c.decodes) {
            EXPECT_EQ(failure, FormulaWithoutTokens);
        }
        if (list) {
            EXPECT_EQ(list->Count(), n == 0 ? 0 : 1);
        }
    }
    // A token running past the record says so, whatever read ran past it.
    TFunctionCache cache;
    std::u16string failure;
    const Bytes cutString = {0x17, 0x05, 0x00, 'a'};
    bool aggregate = false, subtotal = false;
    EXPECT_EQ(TryConvertBiff8ToInternal(nullptr, 0, 0, aggregate, subtotal, cache, false, 4, 0, cutString, failure),
              nullptr);
    EXPECT_EQ(failure, FormulaPastItsRecord);
}

} // namespace
} // namespace tabulo
