#pragma once
// A page header or footer text, with its &-codes, as the HTML a browser shows the way the page
// prints it: the left, centre and right sections side by side, fields filled in from what the
// page knows, fonts, sizes, colours and text effects as inline styles, everything else escaped.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulo {

class IColorWorkbook;

// What one printed page puts into the fields of its header and footer.
struct THeaderFooterRenderState {
    int32_t PageNumber = 1;  // &P (&P+n and &P-n add to it)
    int32_t PageCount = 1;   // &N
    // &D and &T as printed; the workbook file fills empty ones with the current date and time in
    // the culture in force.
    std::u16string Date;
    std::u16string Time;
    std::u16string Path;      // &Z: the folder of the file, as printed in front of its name
    std::u16string SheetName; // &A; the workbook file fills an empty one with the active sheet's
    // &G: the address (a URL, a file name, a data: URI) of the picture of the left, centre and
    // right section; a section without one prints its &G as nothing.
    std::array<std::u16string, 3> Pictures;
};

// The default font of the text: what a section prints in until a code changes it.
struct THeaderFooterFont {
    std::u16string Name;
    double Size = 0; // points; 0 leaves the size to the page
};

// The HTML of a header or footer text; an empty text gives an empty result. The sections are
// found as SplitHeaderFooterSections finds them, but only where "&L", "&C" or "&R" stands as a
// code ("&&L" is an ampersand and a letter). A code the language does not have prints as written.
// Theme and palette colours of &K resolve through the workbook (none: the default palette and
// theme).
std::u16string HeaderFooterToHtml(std::u16string_view text, std::u16string_view fileName,
                                  const THeaderFooterRenderState& state, const THeaderFooterFont& font,
                                  IColorWorkbook* workbook);

} // namespace tabulo
