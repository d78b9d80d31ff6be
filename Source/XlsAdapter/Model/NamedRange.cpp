/*
 * Builds defined-name values, translates built-in names between their "_xlnm." text and a
 * one-character internal form, and decides whether a text may name a range. Both translations use
 * one table, in which the position of a text is its character code.
 */
#include "Source/XlsAdapter/Model/NamedRange.h"

#include <array>

#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

namespace {

// The order matters: entry 6 is the print area, so its internal name is the character with code 6,
// and moving an entry would change what existing internal names mean.
constexpr std::array<std::u16string_view, TXlsNamedRange::BuiltInCount> BuiltInTexts = {
    u"_xlnm.Consolidate_Area", u"_xlnm.Auto_Open",     u"_xlnm.Auto_Close",       u"_xlnm.Extract",
    u"_xlnm.Database",         u"_xlnm.Criteria",      u"_xlnm.Print_Area",       u"_xlnm.Print_Titles",
    u"_xlnm.Recorder",         u"_xlnm.Data_Form",     u"_xlnm.Auto_Activate",    u"_xlnm.Auto_Deactivate",
    u"_xlnm.Sheet_Title",      u"_xlnm._FilterDatabase"};

// Code points that may appear nowhere in a name.
struct TInvalidNameChars {
    // Sized for codes 0 to 187, the highest one marked below.
    std::array<bool, 188> Bad{};
    constexpr TInvalidNameChars() {
        auto range = [this](int lo, int hi) {
            for (int c = lo; c <= hi; ++c) Bad[static_cast<size_t>(c)] = true;
        };
        // The gaps are deliberate: 46, the period, stays allowed, as do the digits 48 to 57, the
        // question mark 63 and the backslash 92.
        range(0, 45);
        range(47, 47);
        range(58, 62);
        range(64, 64);
        range(91, 91);
        range(93, 93);
        range(123, 123);
        range(125, 160);
        range(162, 163);
        range(165, 166);
        range(169, 169);
        range(171, 174);
        range(187, 187);
    }
    // The size test guards the index and lets every code from 188 up pass.
    constexpr bool operator()(char16_t c) const { return c < Bad.size() && Bad[c]; }
};
constexpr TInvalidNameChars IsInvalidNameChar;

bool IsOneCharBuiltIn(std::u16string_view name) {
    return name.size() == 1 && name[0] < TXlsNamedRange::BuiltInCount;
}

} // namespace

TXlsNamedRange TXlsNamedRange::CreateScoped(std::u16string name, int32_t sheet, int32_t top, int32_t left,
                                            int32_t bottom, int32_t right, int32_t optionFlags,
                                            std::u16string rangeFormula, int32_t nameSheetIndex,
                                            std::u16string comment) {
    TXlsNamedRange r(std::move(name), sheet, top, left, bottom, right, optionFlags, std::move(rangeFormula));
    r.NameSheetIndex = nameSheetIndex;
    r.Comment = std::move(comment);
    return r;
}

TXlsNamedRange TXlsNamedRange::CreateFromFormula(std::u16string name, int32_t nameSheetIndex, int32_t optionFlags,
                                                 std::u16string formula) {
    return CreateScoped(std::move(name), 1, 1, 1, 1, 1, optionFlags, std::move(formula), nameSheetIndex);
}

TXlsNamedRange TXlsNamedRange::ToZeroBased() const {
    TXlsNamedRange r = *this;
    // Only the rectangle moves; the sheet indexes keep their values. A coordinate of 0 becomes -1.
    --r.Top;
    --r.Left;
    --r.Bottom;
    --r.Right;
    return r;
}

std::u16string TXlsNamedRange::InternalNameFromText(std::u16string_view text, bool& builtIn) {
    for (size_t i = 0; i < BuiltInTexts.size(); ++i)
        if (BuiltInTexts[i] == text) {
            builtIn = true;
            return std::u16string(1, static_cast<char16_t>(i));
        }
    builtIn = false;
    return std::u16string(text);
}

std::u16string TXlsNamedRange::TextFromInternalName(std::u16string_view name) {
    if (IsOneCharBuiltIn(name)) return std::u16string(BuiltInTexts[name[0]]);
    return std::u16string(name);
}

bool TXlsNamedRange::IsValidName(std::u16string_view text, bool& builtIn) {
    builtIn = false;
    if (text.empty() || text.size() > 254) return false;
    // This has to come before the character check, which rejects codes 0 to 13.
    if (IsOneCharBuiltIn(text)) {
        builtIn = true;
        return true;
    }
    for (char16_t c : text)
        if (IsInvalidNameChar(c)) return false;
    // Digits, the period and the question mark pass the check above but sort before "A", so "1ab"
    // is refused while "ab1.x" gets past this line.
    if (text[0] < u'A' || text[0] == u'\u061F') return false;
    TCellAddress a;
    // A name that reads as a cell, such as "AB12", would be ambiguous in a formula; the second
    // attempt covers the R1C1 form.
    if (a.TryParse(text, rsA1, 1, 1, false)) return false;
    TCellAddress r;
    if (r.TryParse(text, rsR1C1, 1, 1, false)) return false;
    return true;
}

// Compares every field, with the letter case of the texts significant, so two names for the same
// rectangle differ if only their comments do.
bool operator==(const TXlsNamedRange& a, const TXlsNamedRange& b) {
    return a.Name == b.Name && a.SheetIndex == b.SheetIndex && a.NameSheetIndex == b.NameSheetIndex &&
           a.OptionFlags == b.OptionFlags && a.Top == b.Top && a.Left == b.Left && a.Bottom == b.Bottom &&
           a.Right == b.Right && a.RangeFormula == b.RangeFormula && a.Comment == b.Comment;
}

} // namespace tabulo
