#pragma once
// The hyperlink of a shape or a text run: the attributes DrawingML gives it, with the address and
// the place inside it joined by "#". Binary drawings keep their links in the form of the sheet's
// hyperlink records and convert through THyperLink.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "Source/XlsAdapter/Model/HyperLinks.h"

namespace tabulo {

struct TDrawingHyperlink {
    std::u16string Address;
    std::u16string TargetFrame;
    bool History = false;
    bool HighlightClick = false;
    bool EndSound = false;
    std::u16string Tooltip;
    std::u16string Action;

    static TDrawingHyperlink Create(std::u16string address, std::u16string targetFrame, std::u16string tooltip,
                                    std::u16string action, bool highlightClick, bool history, bool endSound);
    static TDrawingHyperlink Empty() { return {}; }
    TDrawingHyperlink Copy() const { return IsEmpty() ? Empty() : *this; }
    // Only the address counts.
    bool IsEmpty() const { return Address.empty(); }
    bool HasValue() const { return !IsEmpty(); }

    // Texts by code unit, then the three flags.
    int32_t CompareTo(const TDrawingHyperlink& other) const;
    bool operator==(const TDrawingHyperlink& other) const { return CompareTo(other) == 0; }

    static std::u16string JoinAddress(std::u16string_view address, std::u16string_view place);
    // The address and the place after the first "#".
    static std::pair<std::u16string, std::u16string> SplitAddress(std::u16string_view text);
    // The THyperLink kind the address stands for: a place in this workbook, a UNC path, a file, a URL.
    static int32_t LinkKind(const TDrawingHyperlink& link);
    THyperLink ToHyperLink() const;
    static TDrawingHyperlink FromHyperLink(const THyperLink& link);
};

} // namespace tabulo
