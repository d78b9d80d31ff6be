// The parser's modes for formulas that are not cell formulas: fixed-sheet references, default
// absolute references, names through the workbook's own EXTERNSHEET entry, built-in names.
#include <gtest/gtest.h>

#include "FormulaTestWorkbook.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "TokenTestUtil.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using test::TFormulaTestWorkbook;

std::u16string Print(TFormulaTestWorkbook& wb, TParsedTokenList& list) {
    TFormulaTextOptions o;
    o.Workbook = &wb;
    return TFormulaConvertInternalToText::TokensToText(list, o);
}

std::unique_ptr<TParsedTokenList> ParseForSheet(TFormulaTestWorkbook& wb, std::u16string text,
                                                const std::u16string* sheet, bool defaultAbsolute,
                                                bool relative = false) {
    auto p = TFormulaConvertTextToInternal::CreateForSheet(wb, 1, std::move(text), relative, sheet, 1,
                                                           defaultAbsolute);
    p->Parse();
    return p->GetParsedTokens();
}

TEST(FormulaParserModes, FixedSheetMakesEveryPlainReferenceThreeD) {
    TFormulaTestWorkbook wb;
    const std::u16string sheet = u"My Sheet";
    auto list = ParseForSheet(wb, u"=A1+B2:C3+Sheet1!D4", &sheet, false);
    EXPECT_EQ(Print(wb, *list), u"='My Sheet'!A1+'My Sheet'!B2:C3+Sheet1!D4");
    EXPECT_NE(dynamic_cast<TRef3dToken*>(list->GetItem(0)), nullptr);
    EXPECT_NE(dynamic_cast<TArea3dToken*>(list->GetItem(1)), nullptr);
    // "#REF!" becomes a 3D error on an empty sheet text, not on the fixed sheet.
    auto err = ParseForSheet(wb, u"=#REF!", &sheet, false);
    ASSERT_EQ(err->Count(), 1);
    EXPECT_EQ(err->GetItem(0)->GetBaseId(), 0x3C);
    EXPECT_EQ(wb.Entries.at(size_t(err->GetItem(0)->GetExternSheet())).Sheets, u"");
    // Without a fixed sheet, the plain forms.
    auto plain = ParseForSheet(wb, u"=A1+#REF!", nullptr, false);
    EXPECT_EQ(plain->GetItem(0)->GetBaseId(), 0x24);
    EXPECT_EQ(plain->GetItem(1)->GetBaseId(), 0x2A);
}

TEST(FormulaParserModes, DefaultAbsoluteReferences) {
    TFormulaTestWorkbook wb;
    auto list = ParseForSheet(wb, u"=A1+B$2:C3", nullptr, true);
    EXPECT_EQ(Print(wb, *list), u"=$A$1+$B$2:$C$3");
    auto rel = ParseForSheet(wb, u"=A1+B$2", nullptr, false);
    EXPECT_EQ(Print(wb, *rel), u"=A1+B$2");
}

TEST(FormulaParserModes, ExternNameModeGoesThroughTheLocalEntry) {
    TFormulaTestWorkbook wb;
    TFormulaConvertTextToInternal p(wb, 1, u"=Rate*NewName");
    p.SetExternNameMode();
    p.Parse();
    auto list = p.GetParsedTokens();
    ASSERT_EQ(list->Count(), 3);
    const int32_t local = wb.GetLocalExternSheet(0xFFFF);
    for (int i : {0, 1}) {
        auto* x = dynamic_cast<TNameXToken*>(list->GetItem(i));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->ExternSheet, local);
    }
    EXPECT_EQ(static_cast<TNameXToken*>(list->GetItem(0))->NameIndex, 2);
    // The unknown name was defined, at the end of the list.
    EXPECT_EQ(static_cast<TNameXToken*>(list->GetItem(1))->NameIndex, 3);
    EXPECT_EQ(wb.Names.back(), u"NewName");
}

TEST(FormulaParserModes, BuiltInNamesUseTheirCodes) {
    TFormulaTestWorkbook wb;
    wb.Names.push_back(std::u16string(1, char16_t(6)));
    TFormulaConvertTextToInternal p(wb, 1, u"=_xlnm.Print_Area");
    p.Parse();
    auto list = p.GetParsedTokens();
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(static_cast<TNameToken*>(list->GetItem(0))->NameIndex, 3);
    // A built-in name the workbook lacks is never defined on the fly.
    TFormulaConvertTextToInternal missing(wb, 1, u"=_xlnm.Criteria");
    missing.SetFileReadingMode();
    EXPECT_EQ(test::ErrorCodeOf([&] { missing.Parse(); }), 13);
    EXPECT_EQ(wb.Names.size(), 3u);
}

} // namespace
} // namespace tabulo
