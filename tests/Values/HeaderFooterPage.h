#pragma once
// The page the header and footer tests print: page 3 of 7, with fixed date, time, path and sheet.
#include "Source/Core/Values/HeaderFooterHtml.h"

namespace tabulo::test {

inline THeaderFooterRenderState PageThreeOfSeven(std::u16string sheetName = u"Relev\u00e9s") {
    THeaderFooterRenderState s;
    s.PageNumber = 3;
    s.PageCount = 7;
    s.Date = u"5/17/2024";
    s.Time = u"8:30 AM";
    s.Path = u"/data/plots/";
    s.SheetName = std::move(sheetName);
    return s;
}

} // namespace tabulo::test
