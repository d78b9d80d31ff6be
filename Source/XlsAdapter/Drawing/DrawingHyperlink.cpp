/*
 * Builds, orders and converts the hyperlink value that drawing shapes carry. Address holds target
 * and place as one text joined by "#"; JoinAddress and SplitAddress are the two directions, and
 * ToHyperLink and FromHyperLink use them to move between this form and THyperLink, which keeps the
 * two apart. Action and the three flags are not passed to THyperLink, so a round trip through it
 * resets them.
 */
#include "Source/XlsAdapter/Drawing/DrawingHyperlink.h"

namespace tabulo {

namespace {

int32_t CompareUnits(std::u16string_view a, std::u16string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// False sorts before true.
int32_t CompareFlag(bool a, bool b) { return a == b ? 0 : (a ? 1 : -1); }

} // namespace

TDrawingHyperlink TDrawingHyperlink::Create(std::u16string address, std::u16string targetFrame,
                                            std::u16string tooltip, std::u16string action, bool highlightClick,
                                            bool history, bool endSound) {
    TDrawingHyperlink r;
    r.Address = std::move(address);
    r.TargetFrame = std::move(targetFrame);
    r.Tooltip = std::move(tooltip);
    r.Action = std::move(action);
    r.HighlightClick = highlightClick;
    r.History = history;
    r.EndSound = endSound;
    return r;
}

int32_t TDrawingHyperlink::CompareTo(const TDrawingHyperlink& other) const {
    if (int32_t c = CompareUnits(Address, other.Address)) return c;
    if (int32_t c = CompareUnits(TargetFrame, other.TargetFrame)) return c;
    if (int32_t c = CompareUnits(Tooltip, other.Tooltip)) return c;
    if (int32_t c = CompareUnits(Action, other.Action)) return c;
    if (int32_t c = CompareFlag(HighlightClick, other.HighlightClick)) return c;
    if (int32_t c = CompareFlag(History, other.History)) return c;
    return CompareFlag(EndSound, other.EndSound);
}

// An empty place adds no "#", so "a.xls" stays as it is, while "a.xls" and "S!A1" give
// "a.xls#S!A1".
std::u16string TDrawingHyperlink::JoinAddress(std::u16string_view address, std::u16string_view place) {
    if (place.empty()) return std::u16string(address);
    std::u16string r(address);
    r += u'#';
    r += place;
    return r;
}

// Later "#" signs stay in the place: "a#b#c" gives "a" and "b#c".
std::pair<std::u16string, std::u16string> TDrawingHyperlink::SplitAddress(std::u16string_view text) {
    const size_t hash = text.find(u'#');
    if (hash == std::u16string_view::npos) return {std::u16string(text), {}};
    return {std::u16string(text.substr(0, hash)), std::u16string(text.substr(hash + 1))};
}

int32_t TDrawingHyperlink::LinkKind(const TDrawingHyperlink& link) {
    const std::u16string_view a = link.Address;
    if (a.empty() || a.starts_with(u"#")) return hlCurrentWorkbook;
    // Tested before the plain file prefix, which such an address also starts with; in the other
    // order a UNC path would come out as hlLocalFile.
    if (a.starts_with(u"file:///\\")) return hlUNC;
    if (a.starts_with(u"file:///")) return hlLocalFile;
    return hlUrl;
}

THyperLink TDrawingHyperlink::ToHyperLink() const {
    if (IsEmpty()) return THyperLink();
    auto [text, place] = SplitAddress(Address);
    return THyperLink::Create(LinkKind(*this), std::move(text), {}, TargetFrame, std::move(place), Tooltip);
}

TDrawingHyperlink TDrawingHyperlink::FromHyperLink(const THyperLink& link) {
    if (link.Text.empty() && link.TextMark.empty() && link.Description.empty() && link.TargetFrame.empty() &&
        link.Hint.empty())
        return Empty();
    // Description is dropped, having no field here; History is set and the other two flags are
    // clear.
    return Create(JoinAddress(link.Text, link.TextMark), link.TargetFrame, link.Hint, {}, false, true, false);
}

} // namespace tabulo
