#pragma once
// Writing displayed cell texts as CSV: UTF-8, fields quoted as RFC 4180 asks (a field holding a
// comma, a quote, CR or LF is enclosed in quotes, its quotes doubled), rows ended by CR LF.
#include <string>
#include <string_view>

#include <tabulo/Utf.h>

namespace tabulo {

inline void AppendCsvField(std::string& line, std::u16string_view text) {
    const std::string utf8 = ToUtf8(text);
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
        line += utf8;
        return;
    }
    line += '"';
    for (char c : utf8) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

} // namespace tabulo
