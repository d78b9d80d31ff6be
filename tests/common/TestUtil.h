#pragma once
// Helpers shared by every test executable.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/Utf.h"

namespace tabulo::test {

// The shared corpus of real workbooks (../shared/corpus beside the checkout); empty path when absent.
std::filesystem::path CorpusDir();
// The .xls files of the shared corpus (excel/files and formats/files), sorted; empty without it.
std::vector<std::filesystem::path> CorpusXlsFiles();
// A whole file's bytes.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Small fixtures committed under tests/data.
std::filesystem::path DataDir();

// A folder of the test's own under the system's temporary folder, made new (its name unique, so
// that two test runs on one machine never meet) and removed with everything in it at the end.
class TTempFolder {
public:
    explicit TTempFolder(const std::string& prefix);
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

private:
    std::filesystem::path FPath;
};

// Runs a Python oracle script of the source tree (path relative to the source root) with Debian's
// interpreter and returns what it printed on standard output; exitCode (when given) gets its status.
std::string RunPython(const std::string& script, const std::vector<std::string>& args, int* exitCode = nullptr);

inline std::string U8(std::u16string_view s) { return ToUtf8(s); }
inline std::u16string U16(std::string_view s) { return FromUtf8(s); }

// What f raises, for comparing in tests: "core N" and "adapter N" with the library's error code,
// "other: " and the message for another library exception, "none" when it raises nothing.
std::string RaisedError(const std::function<void()>& f);
// The adapter error code f raises; -1 when it raises none (other exceptions pass on).
int AdapterCode(const std::function<void()>& f);
// The messages of the reports the trace hears while f runs; code (when given) gets the adapter
// error code f raises, -1 when it raises none.
std::vector<std::string> TracedReports(const std::function<void()>& f, int* code = nullptr);
// Whether one of the reports holds every one of the texts.
bool AnyReportHolds(const std::vector<std::string>& reports, std::initializer_list<std::string_view> texts);

} // namespace tabulo::test

// Skips the current test when the corpus is not there (CI always has it).
#define TABULO_REQUIRE_CORPUS()                                                                            \
    do {                                                                                                   \
        if (::tabulo::test::CorpusDir().empty()) GTEST_SKIP() << "shared corpus not found";                \
    } while (0)
