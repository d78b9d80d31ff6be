#pragma once
// A package of tests/data built again with one change in one entry, for the tests of damaged parts.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"
#include "Xlsx/ZipBuilder.h"
#include "common/TestUtil.h"

namespace tabulo::test {

// The package with the first occurrence of from in one entry replaced by to.
inline std::string EditedPackage(const std::string& package, const std::string& entry, const std::string& from,
                                 const std::string& to) {
    TZippyReader zip;
    zip.Open(std::make_unique<TFileStream>(DataDir() / package, TFileStream::TMode::OpenRead));
    std::vector<TTestEntry> entries;
    for (int32_t i = 0; i < zip.Entries().Count(); ++i) {
        const std::u16string& name = zip.Entries().Items(i).Name;
        const TBytes bytes = StreamReadToEnd(*zip.OpenEntry(name));
        std::string data(bytes.begin(), bytes.end());
        if (U8(name) == entry) {
            const size_t at = data.find(from);
            EXPECT_NE(at, std::string::npos) << entry << ": " << from;
            if (at != std::string::npos) data.replace(at, from.size(), to);
        }
        entries.emplace_back(U8(name), data);
    }
    return BuildZip(entries);
}

} // namespace tabulo::test
