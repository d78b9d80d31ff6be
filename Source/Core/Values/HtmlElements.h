#pragma once
// The names of HTML's elements, for text that is HTML (a legacy drawing's text box): a tag of
// another name there is no formatting any writer meant.
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tabulo {

namespace html_elements {
#include "Source/Core/Values/HtmlElements.inc"
}

// Whether the name (as written, HTML's names ignoring ASCII case) is one of an HTML element.
inline bool IsHtmlElementName(std::string_view name) {
    if (name.empty() || name.size() > html_elements::HtmlElementNameMax) return false;
    char lower[html_elements::HtmlElementNameMax];
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    const std::string_view key(lower, name.size());
    const auto* end = std::end(html_elements::HtmlElementNames);
    const auto* it = std::lower_bound(std::begin(html_elements::HtmlElementNames), end, key);
    return it != end && *it == key;
}

} // namespace tabulo
