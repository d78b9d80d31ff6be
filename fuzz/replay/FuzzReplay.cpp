// Replays seed inputs through the fuzz targets without libFuzzer, so that every target builds and
// runs with the ordinary compiler and the test build's sanitizers. All targets live in one program,
// each under its own name (FuzzTargets.h), since each would otherwise link the whole library again:
//   fuzz_replay TARGET [[--prefix HEX] [--optional] PATH]...
// Every regular file of each PATH (a file, or a folder walked recursively in name order) goes to
// the target's entry point once, after the empty input, each in a buffer of exactly its size as
// libFuzzer hands it over. The target's initialisation runs first when it has one. The options
// belong to the PATH that follows them: --prefix puts the bytes HEX (e.g. "01") before each of its
// files, for a target whose first bytes choose a mode; --optional skips the PATH when it does not
// exist (the shared corpus). Any other PATH must exist, and at least one file must be replayed. A
// crash, a sanitizer report or a failed check of the target ends the process; otherwise it exits 0
// and says how many inputs it ran.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/replay/FuzzTargets.h"

namespace fs = std::filesystem;

namespace {

struct TInput {
    fs::path Path;
    std::vector<char> Prefix;
    bool Optional = false;
};

struct TSeed {
    fs::path File;
    const std::vector<char>* Prefix;
};

bool ParseHex(const char* text, std::vector<char>& bytes) {
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    const size_t n = std::strlen(text);
    if (n == 0 || n % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < n; i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<char>(hi << 4 | lo));
    }
    return true;
}

// The files of a path: itself, or every regular file under it, sorted so that runs repeat.
bool CollectFiles(const fs::path& path, std::vector<fs::path>& files) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        files.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, ec)) return false;
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) found.push_back(it->path());
    if (ec) return false;
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

bool ReadFile(const fs::path& path, std::vector<char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// One run of the target on a heap copy of exactly size bytes, so that a read past the end is a
// heap overflow the address sanitizer sees.
void Run(const TFuzzTarget& target, const char* bytes, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    if (size > 0) std::memcpy(copy.get(), bytes, size);
    target.TestOneInput(copy.get(), size);
}

} // namespace

int main(int argc, char** argv) {
    const TFuzzTarget* target = nullptr;
    for (size_t i = 0; argc > 1 && i < FuzzTargetCount; ++i)
        if (std::strcmp(argv[1], FuzzTargets[i].Name) == 0) target = &FuzzTargets[i];
    if (!target) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET [[--prefix HEX] [--optional] PATH]...\ntargets:");
        for (size_t i = 0; i < FuzzTargetCount; ++i) std::fprintf(stderr, " %s", FuzzTargets[i].Name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The target sees its own name as the program's, as in a program of its own.
    --argc;
    ++argv;
    if (target->Initialize) target->Initialize(&argc, &argv);

    std::vector<TInput> inputs;
    TInput next;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--optional") == 0) {
            next.Optional = true;
        } else if (std::strcmp(argv[i], "--prefix") == 0) {
            if (++i == argc || !ParseHex(argv[i], next.Prefix)) {
                std::fprintf(stderr, "--prefix needs bytes in hexadecimal\n");
                return 2;
            }
        } else {
            next.Path = argv[i];
            inputs.push_back(std::move(next));
            next = TInput();
        }
    }
    if (next.Optional || !next.Prefix.empty()) {
        std::fprintf(stderr, "--optional and --prefix need a path after them\n");
        return 2;
    }

    std::vector<TSeed> seeds;
    for (const TInput& input : inputs) {
        std::error_code ec;
        if (input.Optional && !fs::exists(input.Path, ec)) {
            std::printf("skipped (not there): %s\n", input.Path.c_str());
            continue;
        }
        std::vector<fs::path> files;
        if (!CollectFiles(input.Path, files)) {
            std::fprintf(stderr, "cannot read seeds from %s\n", input.Path.c_str());
            return 2;
        }
        for (fs::path& file : files) seeds.push_back({std::move(file), &input.Prefix});
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seed files to replay\n");
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    Run(*target, nullptr, 0);
    size_t total = 0;
    std::vector<char> bytes;
    for (const TSeed& seed : seeds) {
        if (!ReadFile(seed.File, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", seed.File.c_str());
            return 2;
        }
        bytes.insert(bytes.begin(), seed.Prefix->begin(), seed.Prefix->end());
        // Named before the run, so that a crash report can be traced to its input.
        std::fprintf(stderr, "replaying %s%s\n", seed.Prefix->empty() ? "" : "(prefixed) ", seed.File.c_str());
        Run(*target, bytes.data(), bytes.size());
        total += bytes.size();
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("replayed %zu inputs (%zu bytes) in %lld ms\n", seeds.size() + 1, total, static_cast<long long>(ms));
    return 0;
}
