#pragma once
// Packages built around a fuzzed part: a zip of stored entries.
#include <cstdint>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo::fuzz {

// The package relationship to the workbook part xl/workbook.xml.
constexpr std::string_view RootRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";

inline void Put(std::vector<uint8_t>& b, uint32_t v, int size) {
    for (int i = 0; i < size; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A zip of stored entries (the reader does not check the CRC, which is left 0).
inline std::vector<uint8_t> StoredZip(const std::vector<std::pair<std::string_view, std::string_view>>& entries) {
    std::vector<uint8_t> zip, central;
    for (const auto& [name, body] : entries) {
        const uint32_t offset = uint32_t(zip.size());
        Put(zip, 0x04034B50, 4);
        Put(zip, 20, 2), Put(zip, 0, 2), Put(zip, 0, 2), Put(zip, 0, 4), Put(zip, 0, 4);
        Put(zip, uint32_t(body.size()), 4), Put(zip, uint32_t(body.size()), 4);
        Put(zip, uint32_t(name.size()), 2), Put(zip, 0, 2);
        zip.insert(zip.end(), name.begin(), name.end());
        zip.insert(zip.end(), body.begin(), body.end());
        Put(central, 0x02014B50, 4);
        Put(central, 20, 2), Put(central, 20, 2), Put(central, 0, 2), Put(central, 0, 2), Put(central, 0, 4);
        Put(central, 0, 4), Put(central, uint32_t(body.size()), 4), Put(central, uint32_t(body.size()), 4);
        Put(central, uint32_t(name.size()), 2), Put(central, 0, 2), Put(central, 0, 2), Put(central, 0, 2);
        Put(central, 0, 2), Put(central, 0, 4), Put(central, offset, 4);
        central.insert(central.end(), name.begin(), name.end());
    }
    const uint32_t start = uint32_t(zip.size());
    zip.insert(zip.end(), central.begin(), central.end());
    Put(zip, 0x06054B50, 4);
    Put(zip, 0, 2), Put(zip, 0, 2), Put(zip, uint32_t(entries.size()), 2), Put(zip, uint32_t(entries.size()), 2);
    Put(zip, uint32_t(central.size()), 4), Put(zip, start, 4), Put(zip, 0, 2);
    return zip;
}

// Opens the package through the workbook-file object and dumps it, as a caller reads everything
// a load kept; the library's errors end the input.
inline void OpenAndDump(std::vector<uint8_t> package) {
    TMemoryStream input(std::move(package));
    try {
        TXlsFile xls;
        xls.OpenStream(input, TWorkbookFileFormat::Automatic);
        std::ostringstream out;
        DumpModel(xls, u"fuzz.xlsx", TModelDumpOptions{}, out);
    } catch (const Exception&) {
    }
}

} // namespace tabulo::fuzz
