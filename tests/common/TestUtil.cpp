/*
 * Gives the tests their paths, temporary folders, Python runs and ways to observe errors.
 * CorpusDir and DataDir start from paths fixed at build time. RaisedError and AdapterCode turn
 * exceptions into values a test can compare, and TracedReports builds on AdapterCode to collect
 * trace messages as well.
 */
#include "common/TestUtil.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <sys/wait.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"

namespace tabulo::test {

std::filesystem::path CorpusDir() {
    std::filesystem::path p = std::filesystem::path(TABULO_SOURCE_DIR).parent_path() / "shared" / "corpus";
    std::error_code ec;
    return std::filesystem::is_directory(p, ec) ? p : std::filesystem::path();
}

// Only standard output is captured; standard error goes where the test's own goes. The exit code
// is -1 when the pipe cannot be opened or the process did not exit normally, for instance when a
// signal ended it.
std::string RunPython(const std::string& script, const std::vector<std::string>& args, int* exitCode) {
    // Single quotes keep the shell from interpreting anything in an argument. A quote inside
    // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    auto quote = [](const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    std::string command = "/usr/bin/python3 " + quote((std::filesystem::path(TABULO_SOURCE_DIR) / script).string());
    for (const auto& a : args) command += " " + quote(a);
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (exitCode) *exitCode = -1;
        return out;
    }
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::filesystem::path DataDir() { return std::filesystem::path(TABULO_TEST_DATA_DIR); }

TTempFolder::TTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("tabulo-" + prefix + "-XXXXXX")).string();
    // mkdtemp writes the unique name over the six X characters in place, so pattern holds the real
    // path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder " + pattern);
    FPath = pattern;
}

TTempFolder::~TTempFolder() {
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> CorpusXlsFiles() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path corpus = CorpusDir();
    if (corpus.empty()) return files;
    for (const char* sub : {"excel/files", "formats/files"}) {
        for (const auto& e : std::filesystem::directory_iterator(corpus / sub)) {
            std::string ext = e.path().extension().string();
            // Lower case lets .XLS count as well.
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (ext == ".xls") files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Handlers are tried in order, so the two kinds with error codes stand before the general
// Exception. Other types, such as std::runtime_error, pass on to the caller.
std::string RaisedError(const std::function<void()>& f) {
    try {
        f();
    } catch (const ETabuloCoreException& e) {
        return "core " + std::to_string(e.ErrorCode());
    } catch (const ETabuloXlsAdapterException& e) {
        return "adapter " + std::to_string(e.ErrorCode());
    } catch (const Exception& e) {
        return "other: " + ToUtf8(e.Message());
    }
    return "none";
}

int AdapterCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const ETabuloXlsAdapterException& e) {
        return e.ErrorCode();
    }
    return -1;
}

std::vector<std::string> TracedReports(const std::function<void()>& f, int* code) {
    std::vector<std::string> reports;
    // The handler is global and refers to the local reports, so it must be gone on every way out,
    // including the rethrow below. It is reset to none, not to an earlier handler, so calls cannot
    // be nested.
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(U8(info.Message())); };
    int raised = -1;
    try {
        raised = AdapterCode(f);
    } catch (...) {
        TabuloTrace::OnError = nullptr;
        throw;
    }
    TabuloTrace::OnError = nullptr;
    if (code) *code = raised;
    return reports;
}

// The texts must all occur in the same report, in any order. With no reports the answer is false.
bool AnyReportHolds(const std::vector<std::string>& reports, std::initializer_list<std::string_view> texts) {
    return std::any_of(reports.begin(), reports.end(), [&](const std::string& r) {
        return std::all_of(texts.begin(), texts.end(), [&](std::string_view t) { return r.find(t) != std::string::npos; });
    });
}

} // namespace tabulo::test
