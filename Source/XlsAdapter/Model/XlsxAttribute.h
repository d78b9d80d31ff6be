#pragma once
// One attribute of an xlsx element as stored for writing back.
#include <string>

namespace tabulo {

struct TXlsxAttribute {
    std::u16string NamespaceUri;
    std::u16string LocalName;
    std::u16string Value;
    std::u16string Prefix;
};

} // namespace tabulo
