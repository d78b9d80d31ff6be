/*
 * Helpers that turn library exceptions, streams, files and literals into plain strings and byte
 * vectors that tests can compare.
 */
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"
#include "common/TestUtil.h"

namespace tabulo::test {

// The message of the library exception f raises ("" when it raises none).
inline std::string ErrorOf(const std::function<void()>& f) {
    // Exceptions of other types pass through to the test, and an empty message looks the same as
    // no exception.
    try {
        f();
    } catch (const Exception& e) {
        return U8(e.Message());
    }
    return "";
}

inline std::string ReadAll(TStream& s) {
    const std::vector<uint8_t> bytes = StreamReadToEnd(s);
    return std::string(bytes.begin(), bytes.end());
}

inline std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A literal ends at its first zero byte; pass a std::string with a length to keep zeros.
inline std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

} // namespace tabulo::test
