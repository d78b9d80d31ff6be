#pragma once
// The value records that carry defined names and header/footer texts across the workbook
// interface.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulo {

// A defined name as the interface hands it out and takes it in. A built-in name ("_xlnm.Print_Area"
// and the like) is the one character whose code is its built-in index 0..13. Coordinates are
// 1-based; RangeFormula, when not empty, defines the name instead of the rectangle.
struct TXlsNamedRange {
    static constexpr int32_t BuiltInCount = 14;

    std::u16string Name;
    int32_t SheetIndex = 0;     // sheet the rectangle lies on
    int32_t NameSheetIndex = 0; // scope: 0 the workbook, n local to sheet n
    int32_t OptionFlags = 0;    // NAME option flags
    int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
    std::u16string RangeFormula;
    std::u16string Comment;

    TXlsNamedRange() = default;
    TXlsNamedRange(std::u16string name, int32_t sheet, int32_t top, int32_t left, int32_t bottom, int32_t right,
                   int32_t optionFlags, std::u16string rangeFormula = {})
        : Name(std::move(name)), SheetIndex(sheet), OptionFlags(optionFlags), Top(top), Left(left), Bottom(bottom),
          Right(right), RangeFormula(std::move(rangeFormula)) {}
    static TXlsNamedRange CreateScoped(std::u16string name, int32_t sheet, int32_t top, int32_t left, int32_t bottom,
                                       int32_t right, int32_t optionFlags, std::u16string rangeFormula,
                                       int32_t nameSheetIndex, std::u16string comment = {});
    // Sheet 1 and the rectangle 1,1,1,1, defined by the formula.
    static TXlsNamedRange CreateFromFormula(std::u16string name, int32_t nameSheetIndex, int32_t optionFlags,
                                            std::u16string formula);

    void Clear() { *this = TXlsNamedRange(); }
    bool IsEmpty() const {
        return Name.empty() && OptionFlags == 0 && Top == 0 && Left == 0 && Bottom == 0 && Right == 0;
    }
    // A copy with the rectangle moved to 0-based coordinates.
    TXlsNamedRange ToZeroBased() const;
    bool IsProcedure() const { return (OptionFlags & 0x08) != 0; }

    // The one-character internal name of a built-in "_xlnm." text (letter case significant), or
    // the text itself.
    static std::u16string InternalNameFromText(std::u16string_view text, bool& builtIn);
    // The "_xlnm." text of a one-character built-in name; other names unchanged.
    static std::u16string TextFromInternalName(std::u16string_view name);
    // Whether a text may name a range: 1..254 characters, no forbidden character, first character
    // at least "A" and not U+061F, and not a cell reference in A1 or R1C1 form. A one-character
    // built-in name is valid and sets builtIn.
    static bool IsValidName(std::u16string_view text, bool& builtIn);
};

bool operator==(const TXlsNamedRange& a, const TXlsNamedRange& b);

// The six header and footer texts of a sheet's page setup and their options.
struct THeaderAndFooter {
    std::u16string DefaultHeader, DefaultFooter; // odd pages, or all pages when the options are off
    std::u16string EvenHeader, EvenFooter;
    std::u16string FirstHeader, FirstFooter;
    bool DifferentOddEven = false;
    bool DifferentFirst = false;
    bool ScaleWithDoc = false;
    bool AlignWithMargins = false;

    void Clear() { *this = THeaderAndFooter(); }
    // Setting the default text turns the odd/even and first-page variants off.
    void SetDefaultHeader(std::u16string text) {
        DefaultHeader = std::move(text);
        DifferentOddEven = DifferentFirst = false;
    }
    void SetDefaultFooter(std::u16string text) {
        DefaultFooter = std::move(text);
        DifferentOddEven = DifferentFirst = false;
    }
};

} // namespace tabulo
