// Conditional formats and data validations: the rule and block model, the binary CF, CF12 and
// CFEX bodies with their DXFN blocks and templates, the loader's record order on small workbook
// streams, and the package readers on the hand-made fixture of tests/data/Features.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "Biff/BiffTestUtil.h"
#include "BiffLoad/BiffLoadTestUtil.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Biff/CondFmtLoading.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

// The compound-file builder and the BIFF8 loading helper, compiled into this executable too.
#include "Biff/BiffTestUtil.cpp"          // NOLINT(bugprone-suspicious-include)
#include "BiffLoad/BiffLoadTestUtil.cpp" // NOLINT(bugprone-suspicious-include)

using namespace tabulo;

namespace {

using TBytes = std::vector<uint8_t>;
using test::AdapterCode;

// Appends the low size bytes of v, lowest first, and silently drops higher ones. It returns the
// vector it was given, so calls can be chained.
TBytes& Le(TBytes& b, uint64_t v, int size) {
    for (int i = 0; i < size; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}
// Inside the list each braced group is a vector of its own: {2} is the single byte 2 and {} adds
// nothing, whereas TBytes(8, 0) with parentheses is eight zero bytes.
TBytes Cat(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
TBytes U16(uint16_t v) {
    TBytes b;
    return Le(b, v, 2);
}
TBytes U32(uint32_t v) {
    TBytes b;
    return Le(b, v, 4);
}
// Copies the double in the byte order of the machine, which equals the little-endian order of the
// file only on a little-endian one.
TBytes F64(double d) {
    TBytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

// A DXFN: flags, flags2 and the parts given.
TBytes Dxfn(uint32_t flags, uint16_t flags2, const TBytes& parts) { return Cat({U32(flags), U16(flags2), parts}); }
// Each bit announces one part of the DXFN. The bytes given as parts must agree with the bits set,
// because the formulas of a CF start right after them and a wrong length would shift them.
constexpr uint32_t NumFmtBit = 1u << 25, FontBit = 1u << 26, AlignBit = 1u << 27, BorderBit = 1u << 28,
                   PatternBit = 1u << 29, ProtBit = 1u << 30;

// CF: type, operator, the DXFN, the formulas.
TBytes Cf(uint8_t type, uint8_t op, const TBytes& dxfn, const TBytes& f1 = {}, const TBytes& f2 = {}) {
    // The lengths of both formulas stand before the DXFN and their tokens after it. They are taken
    // from the vectors, so a body built here is consistent unless a test appends to it or cuts it.
    return Cat({{type, op}, U16(uint16_t(f1.size())), U16(uint16_t(f2.size())), dxfn, f1, f2});
}

// A CF12 body of a type, with a DXF block, formulas, template and type part.
TBytes Cf12(uint8_t type, const TBytes& dxfBlock, const TBytes& f1, uint16_t templ, const TBytes& params,
            const TBytes& typePart, uint16_t priority = 3) {
    // The params vector writes its own length byte, so an empty one makes a body with template
    // parameters of size 0. The second and the third formula are given length 0 here. The type
    // part comes last, so its position depends on every length before it.
    return Cat({TBytes(12, 0), {type, 0}, U16(uint16_t(f1.size())), U16(0), dxfBlock, f1, U16(0), {2},
                U16(priority), U16(templ), {uint8_t(params.size())}, params, typePart});
}
// Serves two layouts. In a CF12 the first four bytes are a block length of 0; in a CF the same six
// bytes read as a DXFN whose flags announce no part.
TBytes NoDxf() { return Cat({U32(0), U16(0)}); }
// Pads with zeros to the 16 bytes of a full parameter block; a longer list would be cut to 16.
TBytes Params(std::initializer_list<uint8_t> first) {
    TBytes p(first);
    p.resize(16, 0);
    return p;
}

// Formula tokens: a string constant, a relative cell, functions, the equals operator, a space.
TBytes Str(const char* s) {
    // The length takes one byte, so s can have at most 255 characters. The 0 after it marks one
    // byte per character.
    TBytes b = {0x17, uint8_t(std::strlen(s)), 0};
    b.insert(b.end(), s, s + std::strlen(s));
    return b;
}
// Row and column offset are 0, and the two top bits of the column word make both relative: the
// token means the very cell the rule is applied to.
TBytes RelCell() { return {0x4C, 0, 0, 0, 0xC0}; }
// This token carries its argument count, while the one built by Func has none because the
// function's id fixes it. Mixing them up would shift every token that follows.
TBytes FuncVar(uint8_t args, uint16_t id) { return Cat({{0x42, args}, U16(id)}); }
TBytes Func(uint16_t id) { return Cat({{0x41}, U16(id)}); }
TBytes Int(uint16_t v) { return Cat({{0x1E}, U16(v)}); }
TBytes Space() { return {0x19, 0x40, 0, 1}; }

// Keeps what the decoder needs beyond the body. Decoded formats are collected in Local, and a
// rule's DxfId is an index into it, so a test that expects index 0 or exactly one format needs a
// fresh object. The context points into this object and must not outlive it.
struct TDecode {
    TFunctionCache Cache;
    TFormatRecordList Formats;
    TLocalDxfList Local;
    TCfDecodeContext Context() {
        TCfDecodeContext c;
        c.Cache = &Cache;
        c.Formats = &Formats;
        return c;
    }
    std::unique_ptr<TConditionalFormatRuleDXF> CF(const TBytes& body) { return CfRecordToRule(body, Local, Context()); }
    std::unique_ptr<TConditionalFormatRuleDXF> CF12(const TBytes& body) {
        return Cf12RecordToRule(body, Local, Context());
    }
};

std::u16string Text(const TParsedTokenList* tokens) {
    if (!tokens) return u"(none)";
    TFormulaTextOptions o;
    o.OmitEquals = true;
    // The const_cast is there because the converter takes a mutable list. No base cell is set, so
    // relative references would be written from the default one; the formulas passed to this
    // helper are constants.
    return TFormulaConvertInternalToText::TokensToText(const_cast<TParsedTokenList&>(*tokens), o);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The model

TEST(ConditionalFormatModel, BoundsPrioritiesAndExtensionMerge) {
    auto ranges = TConditionalFormatDXF::NewRangeList();
    // TExcelRange takes first row, last row, first column, last column, unlike
    // TXlsCellRange::Create further down, which takes top, left, bottom, right. The bounds are the
    // smallest rectangle around both ranges: rows 4 to 11 and columns 0 to 2.
    ranges->Add(std::make_unique<TExcelRange>(4, 5, 1, 2));   // B5:C6
    ranges->Add(std::make_unique<TExcelRange>(9, 11, 0, 0));  // A10:A12
    TConditionalFormatDXF block(false, std::move(ranges), {});
    EXPECT_TRUE(block.Bounds.SameBounds(TExcelRange(4, 11, 0, 2)));
    TConditionalFormatDXF empty(false, nullptr, {});
    EXPECT_TRUE(empty.Bounds.SameBounds(TExcelRange()));

    // The rules differ only in their third argument, the priority, so the comparison must follow
    // it: -1 sorts before 0, and 5 after it.
    TConditionalFormatRuleDXF a(cfkCellIs, false, -1, 0, u""), b(cfkCellIs, false, 0, 0, u""),
        c(cfkCellIs, false, 5, 0, u"");
    EXPECT_EQ(a.CompareTo(b), -1);
    EXPECT_EQ(c.CompareTo(b), 1);

    // A data bar takes the extension's settings and points; its fill colour and ShowValue stay.
    TConditionalFormatRuleDXF base(cfkDataBar, false, 1, -1, u"{ID}");
    base.DataBar = std::make_unique<TConditionalFormatDefDataBarDXF>();
    base.DataBar->Colors.FillColor = TExcelColor::FromRGB(1, 2, 3);
    base.DataBar->ShowValue = false;
    base.DataBar->Values.Add(std::make_unique<TConditionalFormatValueObjectDXF>());
    TConditionalFormatRuleDXF ext(cfkDataBar, false, 0, -1, u"{id}");
    ext.DataBar = std::make_unique<TConditionalFormatDefDataBarDXF>();
    ext.DataBar->AxisPosition = 1;
    // Both sides set a fill colour, so the merge has to choose: the base keeps 1, 2, 3, while the
    // axis colour, which only the extension sets, is taken over.
    ext.DataBar->Colors.FillColor = TExcelColor::FromRGB(9, 9, 9);
    ext.DataBar->Colors.AxisColor = TExcelColor::FromRGB(4, 5, 6);
    for (int32_t kind : {cfvAutoMin, cfvAutoMax}) {
        auto p = std::make_unique<TConditionalFormatValueObjectDXF>();
        p->Kind = kind;
        ext.DataBar->Values.Add(std::move(p));
    }
    // The points are moved and not copied. The base's single point is replaced, giving 2 and not
    // 3, and the extension is left with none, so it must not be used as a complete rule
    // afterwards.
    base.MergeExtension(&ext);
    EXPECT_EQ(base.DataBar->AxisPosition, 1);
    EXPECT_EQ(base.DataBar->Values.Count(), 2);
    EXPECT_EQ(base.DataBar->Values.GetItem(1).Kind, cfvAutoMax);
    EXPECT_EQ(ext.DataBar->Values.Count(), 0);
    EXPECT_TRUE(base.DataBar->Colors.FillColor.Equals(TExcelColor::FromRGB(1, 2, 3)));
    EXPECT_TRUE(base.DataBar->Colors.AxisColor.Equals(TExcelColor::FromRGB(4, 5, 6)));
    EXPECT_FALSE(base.DataBar->ShowValue);
    // An icon-set extension copies nothing into a data bar.
    TConditionalFormatRuleDXF icons(cfkIconSet, false, 0, -1, u"{ID}");
    icons.IconSet = std::make_unique<TConditionalFormatDefIconSetDXF>();
    icons.IconSet->IconSet = 19;
    // The kinds differ and icons has no data bar at all, so the merge must leave the base alone
    // and not reach for the missing definition.
    base.MergeExtension(&icons);
    EXPECT_EQ(base.DataBar->AxisPosition, 1);
}

TEST(ConditionalFormatModel, ExtensionRulesJoinTheLaterRuleOfTheirId) {
    TConditionalFormatDXFList list;
    auto rule = [](const char16_t* id) {
        auto r = std::make_unique<TConditionalFormatRuleDXF>(cfkIconSet, false, 0, -1, id);
        r->IconSet = std::make_unique<TConditionalFormatDefIconSetDXF>();
        return r;
    };
    TConditionalFormatRuleList first, second;
    first.push_back(rule(u"{A}"));
    second.push_back(rule(u"{a}"));
    // This pointer stays valid when the lists are moved into blocks below, since the rules are
    // separate heap objects and only their owning pointers move. Registering the ids before
    // AddBlock works for the same reason.
    TConditionalFormatRuleDXF* later = second[0].get();
    list.RegisterX14Ids(first);
    // The two ids differ only in case and count as the same one. The second registration replaces
    // the first, so the extension must reach the rule in the second block.
    list.RegisterX14Ids(second);
    list.AddBlock(false, std::move(first), nullptr);
    list.AddBlock(false, std::move(second), nullptr);
    TConditionalFormatRuleList ext;
    ext.push_back(rule(u"{A}"));
    ext.back()->IconSet->IconSet = 19;
    ext.push_back(rule(u"{B}"));
    list.MergeX14Rules(false, std::move(ext), TConditionalFormatDXF::NewRangeList());
    EXPECT_EQ(later->IconSet->IconSet, 19);
    ASSERT_EQ(list.Count(), 3); // the unmatched rule forms its own block
    EXPECT_EQ(list.GetItem(2).Rules.size(), 1u);
    EXPECT_EQ(list.GetItem(2).Rules[0]->X14Id, u"{B}");
    TConditionalFormatRuleList all;
    all.push_back(rule(u"{A}"));
    // The id is still registered after the first merge, so this rule finds its partner again. When
    // every rule of a list is matched, no block may be added for the ranges: the count stays 3.
    list.MergeX14Rules(false, std::move(all), TConditionalFormatDXF::NewRangeList());
    EXPECT_EQ(list.Count(), 3);
}

TEST(DataValidationModel, LaterRangesCutEarlierOnesAndEqualSettingsMerge) {
    // 0-based top, left, bottom, right.
    auto range = [](int32_t top, int32_t left, int32_t bottom, int32_t right) {
        return TXlsCellRange::Create(top, left, bottom, right);
    };
    auto bounds = [](const TDataValidation& v) {
        std::vector<std::array<int32_t, 4>> out;
        for (int32_t i = 0; i < v.Ranges->Count(); ++i) {
            const TExcelRange& r = v.Ranges->GetRange(i);
            out.push_back({r.FirstRow, r.FirstCol, r.LastRow, r.LastCol});
        }
        return out;
    };
    TDataValidationInfo first;
    TDataValidationInfo second;
    second.AllowBlank = true;
    TDataValidationList list;
    list.SetValidation(range(0, 0, 4, 0), first, nullptr, false, true, false, std::nullopt);  // A1:A5
    list.SetValidation(range(5, 0, 9, 0), first, nullptr, false, true, false, std::nullopt);  // A6:A10
    // The two ranges touch and their settings are equal, so they become one range of rows 0 to 9
    // in one validation. Setting a validation also gives a list without a header its header.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(bounds(list.GetItem(0)), (std::vector<std::array<int32_t, 4>>{{0, 0, 9, 0}}));
    ASSERT_TRUE(list.Header().has_value());

    TDataValidationList cut;
    cut.SetValidation(range(0, 0, 2, 2), first, nullptr, false, true, false, std::nullopt);  // A1:C3
    cut.SetValidation(range(1, 1, 1, 1), second, nullptr, false, true, false, std::nullopt); // B2
    // AllowBlank tells the two settings apart, so they do not merge. B2 is cut out of A1:C3 as the
    // column to its right, the row part below, the part to its left and the cell above, 3 + 2 + 2
    // + 1 = 8 cells. The expected list fixes this order of the pieces as well.
    ASSERT_EQ(cut.Count(), 2);
    // C1:C3, A3:B3, A1:A2, B1.
    EXPECT_EQ(bounds(cut.GetItem(0)),
              (std::vector<std::array<int32_t, 4>>{{0, 2, 2, 2}, {2, 0, 2, 1}, {0, 0, 1, 0}, {0, 1, 0, 1}}));
    // A validation whose ranges are all covered goes.
    cut.SetValidation(range(0, 0, 2, 2), second, nullptr, true, true, false, std::nullopt);
    // The new range covers all remaining pieces of the first validation and the B2 one, so both
    // disappear and just the new one is left.
    ASSERT_EQ(cut.Count(), 1);
    EXPECT_TRUE(cut.GetItem(0).AllowBlank);
}

TEST(DataValidationModel, Header) {
    TDataValidationList list;
    list.LoadHeader(TBytes{1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 9, 9, 9, 9});
    EXPECT_TRUE(list.DisablePrompts());
    EXPECT_EQ(list.WindowX(), 2u);
    EXPECT_EQ(list.WindowY(), 3u);
    EXPECT_EQ(list.ObjectId(), 4u);
    TDataValidationList shortHeader;
    // After the two flag bytes only one byte of the first window field is present. The missing
    // bytes count as 0, which gives 7, and an object id that is absent altogether becomes
    // 0xFFFFFFFF and not 0.
    shortHeader.LoadHeader(TBytes{0, 0, 7});
    EXPECT_EQ(shortHeader.WindowX(), 7u);
    EXPECT_EQ(shortHeader.ObjectId(), 0xFFFFFFFFu);
    TDataValidationList empty;
    empty.LoadHeader({});
    EXPECT_EQ(empty.ObjectId(), 0xFFFFFFFFu);
    TDataValidationList set;
    set.SetWindowX(65535);
    EXPECT_EQ(set.WindowX(), 65535u);
    // The setter takes a 64-bit value so that numbers outside 0 to 65535 arrive uncut and can be
    // refused; 65536 would otherwise turn into 0 in a 16-bit field.
    for (int64_t bad : {int64_t(65536), int64_t(-1)})
        EXPECT_EQ(test::RaisedError([&] { set.SetWindowY(bad); }), "core 5") << bad;
}

// ---------------------------------------------------------------------------------------------
// Binary bodies

TEST(BinaryConditionalFormats, DxfnParts) {
    struct Case {
        const char* Name;
        TBytes Dxfn;
        std::function<void(const TDXFRecord&)> Check;
    } cases[] = {
        {"indent 255 takes the short indent", Dxfn(AlignBit, 0, Cat({{0, 0, 3, 0}, U32(255)})),
         [](const TDXFRecord& d) {
             // The wide indent of 255 means that the older field applies: the low bits of the
             // third byte, here 3.
             EXPECT_EQ(d.Alignment.Indent, 3);
             EXPECT_TRUE(d.AlignmentApply.Indent);
         }},
        {"indent 300 is 0, applied", Dxfn(AlignBit, 0, Cat({{0, 0, 3, 0}, U32(300)})),
         [](const TDXFRecord& d) {
             // 300 is neither a usable indent nor the marker 255, so the short indent of 3 is not
             // used either. The result is 0, and it still counts as set.
             EXPECT_EQ(d.Alignment.Indent, 0);
             EXPECT_TRUE(d.AlignmentApply.Indent);
         }},
        {"pattern bits plus one", Dxfn(PatternBit, 0, Cat({U16(5 << 10), U16(10 | (11 << 7))})),
         [](const TDXFRecord& d) {
             // The pattern bits hold 5 and the model counts one higher. Foreground colour 10
             // becomes index 3, a shift of 7. Fill and both colours apply because none of the flag
             // bits that exclude a property is set, in contrast to the Fill helper further down.
             EXPECT_EQ(d.Fill.Pattern, 6);
             EXPECT_TRUE(d.FillApply.Pattern && d.FillApply.FgColor && d.FillApply.BgColor);
             EXPECT_EQ(d.Fill.FgColor.GetIndex(), 3);
         }},
        {"an unset font applies nothing",
         Dxfn(FontBit, 0, [] {
             TBytes f(118, 0);
             // All ones in these five words mean that a property is not given. The name is empty
             // too, so the font falls back to Arial, yet nothing may be marked as applied.
             for (int o : {64, 80, 88, 92, 96}) std::memset(&f[size_t(o)], 0xFF, 4);
             return f;
         }()),
         [](const TDXFRecord& d) {
             EXPECT_TRUE(d.FontApply.IsEmpty());
             EXPECT_EQ(d.Font.Name, u"Arial");
         }},
        {"bold italic and a colour",
         Dxfn(FontBit, 0, [] {
             TBytes f(118, 0);
             // The size at 64 is all ones and so not given. Bit 1 at 68 is italic, and the weight
             // at 72 is 0x02BC = 700, which makes it bold. The word at 88 stays 0, unlike in the
             // case before, while the 1 at 92 and 96 keeps those properties out.
             f[64] = 0xFF, f[65] = 0xFF, f[66] = 0xFF, f[67] = 0xFF;
             f[68] = 2;
             f[72] = 0xBC, f[73] = 2; // 700
             f[80] = 10;
             f[92] = 1, f[96] = 1;
             return f;
         }()),
         [](const TDXFRecord& d) {
             EXPECT_TRUE(d.Font.HasStyle(fsBold) && d.Font.HasStyle(fsItalic));
             EXPECT_TRUE(d.FontApply.Color);
             EXPECT_FALSE(d.FontApply.Size || d.FontApply.Underline);
         }},
        {"built-in format 40", Dxfn(NumFmtBit, 0, {0, 40}),
         [](const TDXFRecord& d) {
             // With flags2 at 0 the part is just two bytes, and the second one is the index of a
             // built-in format; the text comes from the built-in table.
             ASSERT_TRUE(d.NumberFormat);
             EXPECT_EQ(d.NumberFormat->FormatIndex, 40);
             EXPECT_EQ(d.NumberFormat->FormatText, TFormatRecordList::GetBuiltInFormat(40));
         }},
        {"a user text equal to a built-in format",
         Dxfn(NumFmtBit, 1, Cat({U16(9), U16(4), {0}, {'0', '.', '0', '0'}})),
         [](const TDXFRecord& d) {
             // Bit 0 of flags2 announces a text in place of an index. Its size of 9 covers itself
             // as well: 2 for the size, 2 for the character count, 1 for the flag and 4
             // characters. The text equals built-in format 2, so that index is reused and no new
             // one is given out.
             ASSERT_TRUE(d.NumberFormat);
             EXPECT_EQ(d.NumberFormat->FormatIndex, 2);
         }},
        {"protection", Dxfn(ProtBit | (1u << 9), 0, {1, 0}),
         [](const TDXFRecord& d) {
             // A set flag bit excludes its property: bit 9 stands for hidden, so only locked
             // applies.
             EXPECT_TRUE(d.ProtectionApply.Locked && d.Protection.Locked);
             EXPECT_FALSE(d.ProtectionApply.Hidden);
         }},
        {"borders", Dxfn(BorderBit | (1u << 11) | (1u << 12) | (1u << 13), 0, Cat({{0x21, 0}, U32(12), U16(0)})),
         [](const TDXFRecord& d) {
             // The low four bits of 0x21 are the left style, 1, and the next four are the right
             // style, 2. Bits 11 to 13 exclude the other sides, so the right style is present in
             // the bytes but not applied.
             EXPECT_TRUE(d.BordersApply.Left);
             EXPECT_FALSE(d.BordersApply.Right);
             EXPECT_EQ(d.Borders.Left.Style, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDecode d;
        // The body has no formula, and the rule is still built as an expression with a null
        // Formula1. Code that reads rules must therefore be ready for a missing formula.
        auto rule = d.CF(Cf(2, 0, c.Dxfn));
        ASSERT_EQ(d.Local.size(), 1u);
        EXPECT_EQ(rule->DxfId, 0);
        EXPECT_EQ(rule->Kind, cfkExpression);
        EXPECT_FALSE(rule->Formula1);
        c.Check(*d.Local[0]);
    }
}

TEST(BinaryConditionalFormats, CellValueRulesAndTruncatedBodies) {
    TDecode d;
    const TBytes body = Cf(1, 1, Dxfn(PatternBit, 0, TBytes(4, 0)), Int(1), Int(9));
    auto rule = d.CF(body);
    EXPECT_EQ(rule->Kind, cfkCellIs);
    EXPECT_EQ(rule->Operator, 1);
    EXPECT_EQ(Text(rule->Formula1.get()), u"1");
    EXPECT_EQ(Text(rule->Formula2.get()), u"9");
    // The body built here has no field for this setting; the decoder sets it for a rule from a CF
    // by itself.
    EXPECT_TRUE(rule->StopIfTrue);
    // No prefix of the body reads past its end.
    for (size_t n = 0; n < body.size(); ++n) {
        // Every length from 0 up to one byte short of the whole body is tried. Each must raise an
        // error, since a rule built from part of its bytes would pass for a complete one.
        TBytes cut(body.begin(), body.begin() + std::ptrdiff_t(n));
        EXPECT_NE(test::RaisedError([&] { d.CF(cut); }), "none") << n;
    }
}

TEST(BinaryConditionalFormats, Cf12TypePartsAndTemplates) {
    // A colour scale whose template parameter size is 0 still reads its part: two points (min,
    // num 5 without formula) and two colours.
    const TBytes color = Cat({U32(2), U32(0xFF0000FF), F64(0)});
    // The kind of a point decides what follows it: the minimum has no number, while kind 0 without
    // a formula is followed by a double. The 8 zero bytes after each are its position. Byte 3
    // gives two points, and two colours are read as well although the byte after it is 0.
    const TBytes scale = Cat({{0, 0, 0, 2, 0, 0}, {2}, U16(0), TBytes(8, 0), {0}, U16(0), F64(5), TBytes(8, 0),
                              TBytes(8, 0), color, TBytes(8, 0), color});
    TDecode d;
    auto rule = d.CF12(Cf12(3, NoDxf(), {}, 0, {}, scale));
    ASSERT_TRUE(rule && rule->ColorScale);
    EXPECT_EQ(rule->Kind, cfkColorScale);
    EXPECT_EQ(rule->DxfId, -1);
    EXPECT_EQ(rule->Priority, 3);
    const auto& points = rule->ColorScale->ValuesAndColors.Values;
    ASSERT_EQ(points.Count(), 2);
    EXPECT_EQ(points.GetItem(0).Kind, cfvMin);
    EXPECT_FALSE(points.GetItem(0).Value);
    EXPECT_EQ(points.GetItem(1).Kind, cfvNum);
    // A number stored without a formula is turned into a formula holding that constant, so later
    // code finds the value in one place whichever way it was written.
    EXPECT_EQ(Text(points.GetItem(1).Value.get()), u"5");
    EXPECT_EQ(rule->ColorScale->ValuesAndColors.Colors.Count(), 2);

    // A data bar with flags 3: right to left, value hidden.
    const TBytes bar = Cat({{0, 0, 0, 3, 10, 90}, color, {2}, U16(0), {3}, U16(0)});
    // Neither point carries a number, because minimum and maximum need none: the second point
    // starts right after the two length bytes of the first. Reading a double there would run past
    // the end of the body.
    auto dataBar = d.CF12(Cf12(4, NoDxf(), {}, 0, {}, bar));
    ASSERT_TRUE(dataBar && dataBar->DataBar);
    EXPECT_EQ(dataBar->DataBar->Direction, 2);
    EXPECT_FALSE(dataBar->DataBar->ShowValue);
    EXPECT_EQ(dataBar->DataBar->Values.GetItem(1).Kind, cfvMax);

    // Icon-set byte 16 is "5Quarters".
    const TBytes icons = Cat({{0, 0, 0, 1, 16, 4}, {4}, U16(0), F64(50), {0}, U32(0)});
    // The header announces one threshold, icon-set byte 16 and flags 4 for the reversed order. The
    // model numbers the sets one higher, hence 17 below. The byte after the number 50 is 0, which
    // makes the comparison a strict one.
    auto iconSet = d.CF12(Cf12(6, NoDxf(), {}, 0, {}, icons));
    ASSERT_TRUE(iconSet && iconSet->IconSet);
    EXPECT_EQ(iconSet->IconSet->IconSet, 17);
    EXPECT_TRUE(iconSet->IconSet->Reverse);
    EXPECT_FALSE(iconSet->IconSet->Values.GetItem(0).GreaterOrEqual);
    // A type that the decoder does not know gives null and no error, so callers must test the
    // result before they use it.
    EXPECT_EQ(d.CF12(Cf12(9, NoDxf(), {}, 0, {}, {})), nullptr);

    struct Case {
        uint16_t Template;
        TBytes Params;
        int32_t Kind;
        bool KeepsFormula;
        int32_t Period;
    } cases[] = {
        {7, Params({}), cfkUniqueValues, false, 0},   {27, Params({}), cfkDuplicateValues, true, 0},
        {9, Params({}), cfkContainsBlanks, false, 0}, {12, Params({}), cfkNotContainsErrors, false, 0},
        {15, Params({}), cfkTimePeriod, false, 0},    {16, Params({}), cfkTimePeriod, false, 2},
        {17, Params({}), cfkTimePeriod, false, 1},    {24, Params({}), cfkTimePeriod, false, 4},
        {26, Params({2}), cfkAboveAverage, true, 0},  {5, Params({3, 7}), cfkTop10, true, 0},
        {99, Params({}), cfkExpression, true, 0},     {7, {}, cfkExpression, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Template);
        TDecode t;
        // The block length of 6 is the size of an empty DXFN, 4 bytes of flags and 2 of flags2.
        // The rule therefore has a format block, but one that sets nothing.
        auto r = t.CF12(Cf12(2, Cat({U32(6), Dxfn(0, 0, {})}), Int(1), c.Template, c.Params, {}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Kind, c.Kind);
        EXPECT_EQ(r->Formula1 != nullptr, c.KeepsFormula);
        if (c.Kind == cfkTimePeriod) {
            EXPECT_EQ(r->TimePeriod, c.Period);
        }
        if (c.Template == 26) {
            // The first parameter byte is the number of standard deviations, 2 here.
            EXPECT_TRUE(r->BelowAverage && !r->EqualAverage && r->StdDev == 2);
        }
        if (c.Template == 5) {
            // In the first parameter byte, 3, the low bit means top and the next one percent; the
            // second byte is the rank.
            EXPECT_TRUE(!r->Bottom && r->Percent && r->Rank == 7);
        }
    }
}

TEST(BinaryConditionalFormats, TextRulesAreRecognisedByTheirTokens) {
    // In the order of the tokens this is NOT(ISERROR(SEARCH("ab",cell))), and begins below is
    // LEFT(cell,LEN("ab"))="ab". Each token follows its operands, so the searched text comes first
    // in one formula and second in the other.
    const TBytes contains = Cat({Str("ab"), RelCell(), FuncVar(2, 82), Func(3), Func(38)});
    const TBytes spaced = Cat({Str("ab"), RelCell(), FuncVar(2, 82), Space(), Func(3), Func(38)});
    const TBytes begins = Cat({RelCell(), Str("ab"), Func(32), FuncVar(2, 115), Str("ab"), {0x0B}});
    struct Case {
        TBytes Formula;
        uint8_t Type;
        int32_t Kind;
    } cases[] = {{contains, 0, cfkContainsText}, {spaced, 0, cfkExpression}, {contains, 1, cfkExpression},
                 {begins, 2, cfkBeginsWith},     {begins, 3, cfkExpression}};
    for (const Case& c : cases) {
        TDecode d;
        auto r = d.CF12(Cf12(2, Cat({U32(6), Dxfn(0, 0, {})}), c.Formula, 8, Params({c.Type}), {}));
        EXPECT_EQ(r->Kind, c.Kind) << int(c.Type);
        if (c.Kind != cfkExpression) {
            // A recognised rule keeps the bare text as its only token, in place of the whole
            // comparison formula.
            ASSERT_EQ(r->Formula1->Count(), 1);
            EXPECT_EQ(static_cast<TStrDataToken*>(r->Formula1->GetItem(0))->Value, u"ab");
        }
    }
}

TEST(BinaryValidations, DvBodies) {
    auto text = [](std::initializer_list<char16_t> chars) {
        TBytes b = U16(uint16_t(chars.size()));
        b.push_back(1);
        for (char16_t c : chars) Le(b, c, 2);
        return b;
    };
    // Flag words 0x0203 and 0x0054, prompt title "\0", error title "\0\0", no formulas, one range.
    const TBytes body = Cat({U16(0x0203), U16(0x0054), text({0}), text({0, 0}), text({'h', 'i'}), text({}),
                             U16(0), U16(0), U16(0), U16(0x1234), U16(1), U16(1), U16(2), U16(0), U16(3)});
    // The two flag words form 0x00540203. The low four bits give type 3, and bit 9 hides the
    // drop-down. Bit 18 shows the input message while bit 19, for the error message, is clear.
    // Bits 20 to 23 give operator 5. The IME bits 10 to 17 are all 0.
    TxBaseRecord record(0x01BE, body);
    TDataValidation v;
    TFunctionCache cache;
    LoadDataValidationFromBiff8(record, v, nullptr, cache);
    EXPECT_EQ(v.Type, 3);
    EXPECT_EQ(v.ErrorStyle, 0);
    EXPECT_FALSE(v.ListIsLiteral || v.AllowBlank || v.DropDownShown || v.ShowErrorMessage);
    EXPECT_TRUE(v.ShowInputMessage);
    EXPECT_EQ(v.Operator, 5);
    EXPECT_EQ(v.ImeMode, 0);
    EXPECT_EQ(v.PromptTitle, u"");
    // Only a text of exactly one null character stands for an empty one. Two null characters are
    // kept as they are, so the reader must go by the stored length and not stop at the first null.
    EXPECT_EQ(v.ErrorTitle, std::u16string(2, u'\0'));
    EXPECT_EQ(v.PromptText, u"hi");
    EXPECT_FALSE(v.Formula1 || v.Formula2);
    EXPECT_EQ(v.Formula2HeaderWord, 0x1234);
    ASSERT_EQ(v.Ranges->Count(), 1);
    EXPECT_TRUE(v.Ranges->GetRange(0).SameBounds(TExcelRange(1, 2, 0, 3)));
    // The last 8 bytes are the range itself. Each cut tried here loses at least one byte of the
    // range count or something before it, and each must raise an error; cuts within the range are
    // not tried.
    for (size_t n = 0; n + 8 < body.size(); ++n) {
        TxBaseRecord cut(0x01BE, TBytes(body.begin(), body.begin() + std::ptrdiff_t(n)));
        EXPECT_NE(test::RaisedError([&] { LoadDataValidationFromBiff8(cut, v, nullptr, cache); }), "none") << n;
    }
}

// ---------------------------------------------------------------------------------------------
// Record order on small workbook streams

namespace {

class TSheetStream {
public:
    // Writes the record's id and length in front of its body and returns the stream, so that
    // records can be listed in a chain. The length has 16 bits and nothing is split into CONTINUE
    // records, so bodies have to stay small.
    TSheetStream& operator()(uint16_t id, const TBytes& body) {
        Le(Bytes, id, 2);
        Le(Bytes, body.size(), 2);
        Bytes.insert(Bytes.end(), body.begin(), body.end());
        return *this;
    }
    TBytes Bytes;
};

// The version word 0x0600 makes the stream BIFF8. Type 5 opens the workbook globals and 0x10 a
// worksheet.
TBytes Bof(uint16_t type) { return Cat({U16(0x0600), U16(type), U16(0x0DBB), U16(0x07CC), U32(0), U32(0x0106)}); }

// Wraps the records of one sheet into a whole workbook: the globals with an optional DXF record
// and one BOUNDSHEET named S, then the sheet between its own BOF and EOF. The sheet position in
// the BOUNDSHEET is written as 0 and not as the real offset.
std::unique_ptr<test::TLoadedXls> LoadSheet(const TSheetStream& sheet, const TBytes& globalsDxf = {}) {
    TSheetStream s;
    s(0x0809, Bof(5));
    if (!globalsDxf.empty()) s(0x088D, globalsDxf);
    s(0x0085, Cat({U32(0), {0, 0, 1, 0, 'S'}}))(0x000A, {});
    s(0x0809, Bof(0x10));
    s.Bytes.insert(s.Bytes.end(), sheet.Bytes.begin(), sheet.Bytes.end());
    // The empty records that follow the sheet's EOF bring the stream above 4096 bytes, the size
    // below which a compound file stores a stream in its small sectors.
    s(0x000A, {});
    while (s.Bytes.size() < 4200) s(0, {});
    return test::LoadXlsBytes(test::BuildFile({{u"Workbook", s.Bytes}}).Bytes());
}

TBytes CondFmt(uint16_t id, std::initializer_list<uint16_t> range = {0, 9, 0, 0}) {
    // The rule count is written as 1 however many CF records a test adds, so the loader has to go
    // by the records it meets. The id is shifted up because bit 0 of its word is a separate flag.
    // The default range is rows 0 to 9 of column 0, A1:A10.
    TBytes b = Cat({U16(1), U16(uint16_t(id << 1)), TBytes(8, 0), U16(1)});
    for (uint16_t v : range) Le(b, v, 2);
    return b;
}
TBytes CfEx(uint16_t id, uint16_t ruleIndex, bool cf12, uint16_t priority) {
    // With cf12 false the record extends the rule at ruleIndex in block id, here with nothing but
    // a priority. With cf12 true it announces that the next CF12 belongs to that block.
    return Cat({TBytes(12, 0), U32(cf12 ? 1 : 0), U16(id), U16(ruleIndex), {0, 0}, U16(priority), {0, 0}, {0}});
}
// Bits 17 and 18 exclude both colours, so the pattern is the only property set. That lets two
// rules with the same pattern compare as equal formats.
TBytes Fill(uint8_t pattern) { return Cf(2, 0, Dxfn(PatternBit | (3u << 17), 0, Cat({U16(pattern << 10), U16(0)}))); }

TConditionalFormatDXFList& Blocks(test::TLoadedXls& book) { return *book.Workbook->Sheets()[0]->ConditionalFormats; }

} // namespace

TEST(BinaryConditionalFormatLoader, RecordOrder) {
    // A rule before any block of its own costs its sheet from there on, told with its error: the
    // workbook opens.
    const std::string error = test::U8(XlsMessages::FormatMessage(static_cast<TXlsErr>(33), {}, -1));
    // Both kinds of rule record are tried, each as the first record of its sheet. The expected
    // text is built from the message table, so rewording the message does not break the test.
    for (const std::function<void()>& load : std::initializer_list<std::function<void()>>{
             [] { LoadSheet(TSheetStream()(0x01B1, Fill(1))); },
             [] { LoadSheet(TSheetStream()(0x087A, Cf12(2, NoDxf(), {}, 0, {}, {}))); }}) {
        int code = 0;
        const std::vector<std::string> reports = test::TracedReports(load, &code);
        // A code of -1 means that no error left the load. The problem must then show in the trace,
        // both with its message and with the remark about what the sheet keeps.
        EXPECT_EQ(code, -1);
        EXPECT_TRUE(test::AnyReportHolds(reports, {error, "sheet 1 keeps the records read before it"}));
    }

    // CONDFMT 5, CF, CF, CFEX for rule 1; CFEX for block 7 before its CONDFMT; CONDFMT without CF.
    auto book = LoadSheet(TSheetStream()(0x087B, CfEx(7, 0, false, 40))(0x01B0, CondFmt(5))(0x01B1, Fill(1))(
        0x01B1, Fill(1))(0x087B, CfEx(5, 1, false, 12))(0x01B0, CondFmt(7))(0x01B1, Fill(2))(0x01B0, CondFmt(8)));
    TConditionalFormatDXFList& blocks = Blocks(*book);
    ASSERT_EQ(blocks.Count(), 3);
    ASSERT_EQ(blocks.GetItem(0).Rules.size(), 2u);
    // CFEX rule indexes start at 0, so index 1 gives 12 to the second rule and the first keeps 0.
    // The 40 below came from a CFEX read before its block existed: the loader must hold it back
    // until block 7 and its rule appear.
    EXPECT_EQ(blocks.GetItem(0).Rules[0]->Priority, 0);
    EXPECT_EQ(blocks.GetItem(0).Rules[1]->Priority, 12);
    EXPECT_EQ(blocks.GetItem(1).Rules[0]->Priority, 40);
    // A block without rules is kept, as its place in the list is what the indexes here rest on.
    EXPECT_TRUE(blocks.GetItem(2).Rules.empty());
    // Equal formats share one workbook DXF.
    EXPECT_EQ(blocks.GetItem(0).Rules[0]->DxfId, blocks.GetItem(0).Rules[1]->DxfId);
    // Three rules have a format, but two of these are equal, so pattern 1 and pattern 2 give two
    // entries.
    EXPECT_EQ(book->Workbook->Globals().DXFs.Count(), 2);

    // The CF12 announced by a CFEX goes to that block, not to the last one.
    auto redirected = LoadSheet(TSheetStream()(0x01B0, CondFmt(3))(0x087B, CfEx(3, 0, true, 0))(0x01B0, CondFmt(4))(
        0x087A, Cf12(2, Cat({U32(6), Dxfn(0, 0, {})}), Int(1), 0, {}, {})));
    // Block 4 was opened after the announcement, so a loader that simply adds to the latest block
    // would fail here.
    EXPECT_EQ(Blocks(*redirected).GetItem(0).Rules.size(), 1u);
    EXPECT_TRUE(Blocks(*redirected).GetItem(1).Rules.empty());
}

TEST(BinaryConditionalFormatLoader, FormatsEqualToTheWorkbooksOwnAreReused) {
    // A DXF record of the globals whose one property is the pattern "none", as the CF's format.
    const TBytes dxf = Cat({TBytes(16, 0), U16(1), U16(0), U16(5), {0}});
    // The two records write the same pattern differently: the DXF property stores 0 directly, and
    // the CF goes through the DXFN pattern bits. They can be found equal only after both are
    // decoded, so the comparison has to be made on the model and not on the bytes.
    auto book = LoadSheet(TSheetStream()(0x01B0, CondFmt(1))(0x01B1, Fill(0)), dxf);
    EXPECT_EQ(book->Workbook->Globals().DXFs.Count(), 1);
    EXPECT_EQ(Blocks(*book).GetItem(0).Rules[0]->DxfId, 0);
}

// A CF whose first formula's length is 0 while bytes follow its formulas lost that formula: the
// rule keeps its place without it, and the record is told with its place; an empty CF is no rule
// and a whole one is not told.
TEST(BinaryConditionalFormatLoader, AFirstFormulaLengthOfZeroBeforeStrayBytesIsTold) {
    // Declared before the handler that refers to it. The handler is global, so it is taken away
    // right after the load: a failing ASSERT leaves the test at once, and a later report would
    // then write to a destroyed vector.
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(e.Message()); };
    const TBytes lost = Cat({Cf(2, 0, NoDxf()), {0x1E, 1, 0}});
    // The same three token bytes appear twice: first as stray bytes behind a length of 0, then as
    // a proper formula of length 3. Only the first record may be reported, which keeps the check
    // from flagging every CF that has a formula.
    auto book = LoadSheet(TSheetStream()(0x01B0, CondFmt(1))(0x01B1, lost)(0x01B1, Cf(2, 0, NoDxf(), {0x1E, 1, 0})));
    TabuloTrace::OnError = nullptr;
    ASSERT_EQ(Blocks(*book).GetItem(0).Rules.size(), 2u);
    EXPECT_FALSE(Blocks(*book).GetItem(0).Rules[0]->Formula1);
    EXPECT_TRUE(Blocks(*book).GetItem(0).Rules[1]->Formula1);
    // The stream position in the middle of the message depends on how the helper lays out the
    // stream, so only the text before and after it is compared.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].starts_with(u"Error reading record: the CF record (0x01B1) at stream position ")) << test::U8(reports[0]);
    EXPECT_TRUE(reports[0].ends_with(u" of sheet 1: the length of its first formula is 0, and 3 bytes follow its "
                                     u"formulas: the rule keeps no first formula"))
        << test::U8(reports[0]);
}

// ---------------------------------------------------------------------------------------------
// Packages

TEST(XlsxConditionalFormats, HandMadeExtensions) {
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(e.Message()); };
    TXlsFile xls;
    xls.Open(test::DataDir() / "Features" / "x14-damaged.xlsx");
    // Cleared before the first assertion, since the handler refers to the local list of reports.
    TabuloTrace::OnError = nullptr;
    TSheet& sheet = *xls.Workbook().Sheets()[0];
    TConditionalFormatDXFList& cf = *sheet.ConditionalFormats;
    // B2:B10 data bar with its extension merged; C2:C10 text; D2:D4 with the expression rule that
    // survives its two dropped neighbours; the icon set and the text rule of the extension alone.
    ASSERT_EQ(cf.Count(), 5);
    const TConditionalFormatRuleDXF& bar = *cf.GetItem(0).Rules[0];
    ASSERT_TRUE(bar.DataBar);
    EXPECT_EQ(bar.DataBar->AxisPosition, 1);
    EXPECT_EQ(bar.DataBar->Direction, 2);
    EXPECT_TRUE(bar.DataBar->Border);
    ASSERT_EQ(bar.DataBar->Values.Count(), 2);
    EXPECT_EQ(bar.DataBar->Values.GetItem(0).Kind, cfvAutoMin);
    TFormulaTextOptions o;
    o.OmitEquals = true;
    // The base is B2, counted from 0, the first cell of the block. Relative parts of a reference
    // are stored as distances from it, so another base would print another cell for the same
    // tokens.
    o.BaseRow = 1;
    o.BaseCol = 1;
    EXPECT_EQ(TFormulaConvertInternalToText::TokensToText(*bar.DataBar->Values.GetItem(1).Value, o), u"B$1*2");
    // The extension's settings and points have replaced those of the base rule, but the fill
    // colour is still the one of the base rule.
    EXPECT_TRUE(bar.DataBar->Colors.FillColor.Equals(TExcelColor::FromArgb(0xFF638EC6)));

    const TConditionalFormatRuleDXF& text = *cf.GetItem(1).Rules[0];
    EXPECT_EQ(text.Kind, cfkBeginsWith);
    EXPECT_EQ(static_cast<TStrDataToken*>(text.Formula1->GetItem(0))->Value, u"ab");

    ASSERT_EQ(cf.GetItem(2).Rules.size(), 1u);
    EXPECT_EQ(cf.GetItem(2).Rules[0]->Kind, cfkExpression);
    // One report for each of the two dropped rules: bad rules cost themselves only, and the load
    // goes on with their neighbour.
    EXPECT_EQ(reports.size(), 2u);

    const TConditionalFormatDXF& icons = cf.GetItem(3);
    EXPECT_EQ(icons.Ranges->Count(), 2);
    const TConditionalFormatDefIconSetDXF& set = *icons.Rules[0]->IconSet;
    EXPECT_EQ(set.IconSet, 19);
    EXPECT_TRUE(set.Reverse);
    ASSERT_EQ(set.CustomIcons.size(), 3u);
    EXPECT_EQ(set.CustomIcons[0].IconSet, 3);
    EXPECT_EQ(set.CustomIcons[1].IconSet, 0);
    EXPECT_EQ(set.CustomIcons[2].IconIndex, 4);
    EXPECT_FALSE(set.Values.GetItem(2).GreaterOrEqual);
    o.BaseRow = 1;
    // This block starts in column E, so the base has to move before its formula is turned into
    // text.
    o.BaseCol = 4;
    EXPECT_EQ(TFormulaConvertInternalToText::TokensToText(*set.Values.GetItem(2).Value, o), u"E2*2");

    const TConditionalFormatRuleDXF& extText = *cf.GetItem(4).Rules[0];
    EXPECT_EQ(extText.Kind, cfkContainsText);
    EXPECT_GE(extText.DxfId, 1); // its inline format joined the workbook's list
    // The ids only serve to join rules with their extensions. Once the sheet is loaded they have
    // to be gone, or a later merge could match against rules of a finished load.
    EXPECT_FALSE(cf.HasX14Ids());

    TDataValidationList& dv = *sheet.DataValidations;
    EXPECT_TRUE(dv.DisablePrompts());
    EXPECT_EQ(dv.WindowX(), 65535u);
    EXPECT_EQ(dv.WindowY(), 12u);
    ASSERT_EQ(dv.Count(), 3); // the B2 list was cut away by the custom rule over B2:C3
    EXPECT_EQ(dv.GetItem(0).Ranges->Count(), 1);
    EXPECT_TRUE(dv.GetItem(0).Ranges->GetRange(0).SameBounds(TExcelRange(0, 9, 0, 0)));
    EXPECT_EQ(dv.GetItem(1).Type, 3);
    EXPECT_EQ(dv.GetItem(1).ImeMode, 5);
    EXPECT_EQ(dv.GetItem(1).Ranges->Count(), 2);
    EXPECT_EQ(dv.GetItem(2).Type, 7);
}

TEST(XlsxDataValidations, LiteralListsAndFormulaLength) {
    TXlsFile xls;
    xls.Open(test::DataDir() / "Features" / "dv-xlsxwriter.xlsx");
    TDataValidationList& dv = *xls.Workbook().Sheets()[0]->DataValidations;
    const TDataValidation* literal = nullptr;
    // Keeps the last literal list if there are several. The pointer leads into the list, so it is
    // good only while the list is not changed.
    for (int32_t i = 0; i < dv.Count(); ++i)
        if (dv.GetItem(i).ListIsLiteral) literal = &dv.GetItem(i);
    ASSERT_TRUE(literal);
    // The items are separated by null characters. The length of 15, which is 4 + 1 + 4 + 1 + 5,
    // must be given because a string made from the bare literal would end after the first item.
    EXPECT_EQ(static_cast<TStrDataToken*>(literal->Formula1->GetItem(0))->Value, std::u16string(u"open\0high\0close", 15));

    // A list longer than the 255 characters a written validation may hold still loads from a file.
    for (size_t n : {size_t(255), size_t(256)}) {
        TDataValidationInfo info;
        info.Type = 7;
        info.Formula1 = u"=" + std::u16string(n - 1, u'1') + u"+";
        // The trailing plus is overwritten by a digit, so the formula is an equals sign followed
        // by n digits, 255 or 256 of them. The pair sits on both sides of the limit, and -1 means
        // that neither is refused.
        info.Formula1.back() = u'1';
        TDataValidationList list;
        const int code = AdapterCode([&] {
            list.SetValidation(TXlsCellRange::Create(0, 0, 0, 0), info, xls.Workbook().Sheets()[0]->Cells.get(), false,
                               true, false, std::nullopt);
        });
        EXPECT_EQ(code, -1) << n;
    }
}

namespace {

// A line per validation or rule: its ranges, kind, operator and formulas as text.
std::vector<std::string> Describe(TXlsFile& xls, bool validations) {
    // Turns each entry into one line that does not depend on how the file stored it, so two files
    // can be compared as sets of strings. It reads the first sheet only, and what is not put into
    // the line, such as the titles or the IME mode, is not compared.
    std::vector<std::string> out;
    TFormulaTextOptions o;
    o.OmitEquals = true;
    o.FileForm = true;
    o.Workbook = &xls;
    auto text = [&](TParsedTokenList* t, const TExcelRange& base) {
        if (!t) return std::string("-");
        // References are written from the first cell of the entry's first range. An entry without
        // any range would have no such cell, so each is expected to have at least one. A missing
        // formula becomes a dash.
        o.BaseRow = base.FirstRow;
        o.BaseCol = base.FirstCol;
        return test::U8(TFormulaConvertInternalToText::TokensToText(*t, o));
    };
    // The cells, since the binary ranges stay as written where the package's touching ones merge.
    auto ranges = [](const TRangeValuesList& r) {
        std::vector<std::pair<int32_t, int32_t>> cells;
        // Row 200 and column 50 are the limits, so that a range over whole columns does not
        // produce a million entries. Both files are cut in the same way, and a difference beyond
        // the limits goes unnoticed.
        for (const TXlsCellRange& c : r.ToCellRanges(true))
            for (int32_t row = c.Top; row <= c.Bottom && row <= 200; ++row)
                for (int32_t col = c.Left; col <= c.Right && col <= 50; ++col) cells.emplace_back(row, col);
        // Sorting removes the order in which the ranges were stored, which may differ between the
        // two files.
        std::sort(cells.begin(), cells.end());
        std::string s;
        for (const auto& [row, col] : cells) s += std::to_string(row) + "," + std::to_string(col) + " ";
        return s;
    };
    TSheet& sheet = *xls.Workbook().Sheets()[0];
    if (validations) {
        for (int32_t i = 0; i < sheet.DataValidations->Count(); ++i) {
            TDataValidation& v = sheet.DataValidations->GetItem(i);
            const TExcelRange& base = v.Ranges->GetRange(0);
            // The second formula is listed only for operators 0 and 1, the ones with two bounds,
            // and not for types 0, 3 and 7. Without these conditions the unused formulas of one
            // writer would show as differences.
            out.push_back(ranges(*v.Ranges) + std::to_string(v.Type) + " " + std::to_string(v.Operator) + " " +
                          // LibreOffice writes "0" for formulas a validation has no use for: the
                          // first of one of any value, the second of one bound, a list or a custom rule.
                          (v.Type != 0 ? text(v.Formula1.get(), base) : std::string()) + " " +
                          (v.Operator <= 1 && v.Type != 0 && v.Type != 3 && v.Type != 7
                               ? text(v.Formula2.get(), base)
                               : std::string()) +
                          " " +
                          (v.AllowBlank ? "b" : "") + (v.ShowErrorMessage ? "e" : "") + test::U8(v.PromptText));
        }
        return out;
    }
    for (int32_t i = 0; i < sheet.ConditionalFormats->Count(); ++i) {
        const TConditionalFormatDXF& block = sheet.ConditionalFormats->GetItem(i);
        // Only cell-value rules and expressions of more than two tokens are listed. Other rules
        // are left out for both files alike, so this comparison says nothing about them.
        for (const auto& r : block.Rules)
            if (r->Kind == cfkCellIs || (r->Kind == cfkExpression && r->Formula1 && r->Formula1->Count() > 2))
                out.push_back(ranges(*block.Ranges) + std::to_string(r->Kind) + " " + std::to_string(r->Operator) +
                              " " + text(r->Formula1.get(), block.Ranges->GetRange(0)) + " " +
                              text(r->Formula2.get(), block.Ranges->GetRange(0)));
    }
    return out;
}

} // namespace

// LibreOffice as a second writer of the binary records: what it kept of the package's validations
// and rules loads as the package itself does.
TEST(BinaryConditionalFormats, LibreOfficesXlsEqualsThePackageItCameFrom) {
    for (const char* name : {"dv-xlsxwriter", "cf-xlsxwriter"}) {
        SCOPED_TRACE(name);
        TXlsFile xls, xlsx;
        xls.Open(test::DataDir() / "Features" / (std::string(name) + ".xls"));
        xlsx.Open(test::DataDir() / "Features" / (std::string(name) + ".xlsx"));
        // The first letter of the file name chooses the list to describe: dv for validations, cf
        // for conditional formats.
        const bool validations = name[0] == 'd';
        const std::vector<std::string> binary = Describe(xls, validations), package = Describe(xlsx, validations);
        // The minimum keeps the loop below from passing on an empty list. The comparison goes one
        // way: each binary line must be found in the package, while lines that only the package
        // has are accepted.
        EXPECT_GE(binary.size(), validations ? 16u : 11u);
        for (const std::string& line : binary)
            EXPECT_NE(std::find(package.begin(), package.end(), line), package.end()) << line;
    }
}

TEST(DataValidationModel, FormulasFollowEditsOfTheSheet) {
    // B5:B9 checked against the cell above its first cell (relative, B4) and against $D$20.
    TDataValidationList list;
    auto v = std::make_unique<TDataValidation>();
    v->Ranges->Add(std::make_unique<TExcelRange>(4, 8, 1, 1));
    std::vector<TParsedTokenPtr> f1;
    // The first token holds distances, one row up and the same column, so from B5 it means B4. The
    // second is an absolute address, row 19 and column 3 from 0, which is D20.
    f1.push_back(TParsedTokenPtr(new TRefNToken(0x2C, -1, 0, false, false, GridFormatModel)));
    v->Formula1 = std::make_unique<TParsedTokenList>(std::move(f1));
    std::vector<TParsedTokenPtr> f2;
    f2.push_back(TParsedTokenPtr(new TRefToken(0x24, 19, 3, true, true)));
    v->Formula2 = std::make_unique<TParsedTokenList>(std::move(f2));
    list.Add(std::move(v));
    const TDataValidation& dv = list.GetItem(0);
    // Resolves the stored distance against the current first cell of the validation, so a result
    // that stays the same after a move means that the distance was rewritten. A reference error is
    // answered as -1, -1 before any row is computed.
    auto cell1 = [&] {
        auto* t = static_cast<const TRefToken*>(dv.Formula1->GetItem(0));
        if (t->IsRefError()) return std::array<int32_t, 2>{-1, -1};
        const auto base = dv.Ranges->FirstCell();
        return std::array<int32_t, 2>{t->GetRow(base->Row), t->GetCol(base->Col)};
    };
    auto cell2 = [&] {
        auto* t = static_cast<const TRefToken*>(dv.Formula2->GetItem(0));
        return std::array<int32_t, 2>{t->Row, t->Col};
    };
    const int32_t lastCol = TbuConsts::MaxColumnIndex;

    // Two whole rows in at row 3: everything below moves, the pair keeps its distance.
    list.InsertCells(TXlsCellRange::Create(2, 0, 3, lastCol), 1, 0);
    // Rows 2 and 3 are new, so the range starts at 4 + 2 = 6, the relative cell goes from 3 to 5
    // and the absolute one from 19 to 21.
    EXPECT_EQ(dv.Ranges->GetRange(0).FirstRow, 6);
    EXPECT_EQ(cell1(), (std::array<int32_t, 2>{5, 1}));
    EXPECT_EQ(cell2(), (std::array<int32_t, 2>{21, 3}));

    // Column A goes: B shifts to A, D to C.
    list.DeleteCells(TXlsCellRange::Create(0, 0, TbuConsts::MaxRowIndex, 0), 0, 1);
    // The range and the relative cell shift together, so the distance is unchanged. The absolute
    // column has to be rewritten from 3 to 2.
    EXPECT_EQ(cell1(), (std::array<int32_t, 2>{5, 0}));
    EXPECT_EQ(cell2(), (std::array<int32_t, 2>{21, 2}));

    // The validation's cells move to E1:E5; the referenced cells stay where they were.
    list.MoveCells(TXlsCellRange::Create(6, 0, 10, 0), 0, 4);
    // The whole range moves, so the validation must not be split in two. From the new first cell
    // E1 the referenced A6 lies 5 rows down and 4 columns to the left, where it used to be one row
    // up.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(dv.Ranges->FirstCell()->Row, 0);
    EXPECT_EQ(cell1(), (std::array<int32_t, 2>{5, 0}));
    EXPECT_EQ(cell2(), (std::array<int32_t, 2>{21, 2}));

    // Deleting the row the first formula names leaves #REF! in it.
    list.DeleteCells(TXlsCellRange::Create(5, 0, 5, lastCol), 1, 0);
    // The validation itself lies in rows 0 to 4 and is not touched by the deletion. Its first
    // formula loses its target and must become an error and not slide to the next row, while the
    // second follows from 21 to 20.
    EXPECT_EQ(cell1(), (std::array<int32_t, 2>{-1, -1}));
    EXPECT_EQ(cell2(), (std::array<int32_t, 2>{20, 2}));
}

TEST(BinaryConditionalFormats, Cf12GradientProperty) {
    // Extended property 6: a linear gradient at 45 degrees from red to theme 4, and one whose
    // stop count runs past the property.
    auto stop = [](uint16_t kind, TBytes value, double position) {
        // A stop takes 22 bytes: 2 for the kind of colour, 4 for its value and two doubles. The
        // value is padded so that a theme index of one byte takes as much room as an RGB colour.
        value.resize(4, 0);
        return Cat({U16(kind), value, F64(position), F64(0)});
    };
    auto block = [](const TBytes& gradient) {
        const TBytes dxfn = Dxfn(0, 0, {});
        // The property's size covers its own type and size words, hence the 4. With two stops the
        // gradient has 92 bytes and the property 96. The whole block has 110: 6 for the DXFN and
        // 104 for the extension.
        const TBytes ext = Cat({TBytes(6, 0), U16(1), U16(6), U16(uint16_t(4 + gradient.size())), gradient});
        return Cat({U32(uint32_t(dxfn.size() + ext.size())), dxfn, ext});
    };
    const TBytes head = Cat({U32(0), F64(45), F64(0), F64(0), F64(0), F64(0)});
    const TBytes linear = Cat({head, U32(2), stop(2, {0xFF, 0, 0}, 0), stop(3, {4}, 1)});
    TDecode d;
    ASSERT_TRUE(d.CF12(Cf12(2, block(linear), {}, 0, {}, {})));
    ASSERT_EQ(d.Local.size(), 1u);
    const TDXFRecord& dxf = *d.Local[0];
    // The DXFN sets no part, so this fill can only have come from the extension property.
    EXPECT_EQ(dxf.Fill.Pattern, fpGradient);
    EXPECT_TRUE(dxf.FillApply.Pattern);
    ASSERT_TRUE(dxf.Fill.Gradient);
    ASSERT_EQ(dxf.Fill.Gradient->GradientType(), gtLinear);
    EXPECT_EQ(static_cast<const TExcelLinearGradient&>(*dxf.Fill.Gradient).GetRotationAngle(), 45);
    ASSERT_EQ(dxf.Fill.Gradient->GetStops().size(), 2u);
    EXPECT_EQ(dxf.Fill.Gradient->GetStops()[1].Position, 1);

    TDecode bad;
    // Three stops are announced and one follows, while the size of the property is correct. The
    // reader must check the count against the property's end; otherwise it would take the bytes
    // after it for stops.
    const TBytes truncated = Cat({head, U32(3), stop(2, {0xFF, 0, 0}, 0)});
    EXPECT_THROW(bad.CF12(Cf12(2, block(truncated), {}, 0, {}, {})), ERangeError);
}
