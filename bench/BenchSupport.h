#pragma once
// What the read benchmarks share: finding their data, the zlib floor of a package, and the
// memory a run takes (resident high-water mark and the heap's own high-water mark).
//
// Data: TABULO_BENCH_DATA names a folder holding the workbooks that ../shared/bench/gen_data.py
// makes (big.xlsx, big65k.xls, ...); a variable naming one file (TABULO_BENCH_XLSX, ...) wins
// over it. A benchmark whose file is absent skips with a message.
#include <malloc.h>
#include <sys/resource.h>
#include <zlib.h>
#if TABULO_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>


namespace tabulo::bench {

// The path of a data file, or empty when it is not there. fileVariable (may be null) names a
// variable that gives the file itself.
inline std::filesystem::path DataFile(const char* fileVariable, const char* fileName) {
    std::filesystem::path path;
    if (const char* f = fileVariable ? std::getenv(fileVariable) : nullptr) path = f;
    else if (const char* d = std::getenv("TABULO_BENCH_DATA")) path = std::filesystem::path(d) / fileName;
    if (path.empty() || !std::filesystem::exists(path)) return {};
    return path;
}

inline std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    if (path.empty()) return bytes;
    std::ifstream f(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
    return bytes;
}

// A stored entry of a package as its central directory gives it.
struct TPackageEntry {
    const uint8_t* Data = nullptr; // the compressed bytes
    uint64_t CompressedSize = 0;
    uint64_t UncompressedSize = 0;
};

// Finds an entry by its zip name in the central directory, read here on its own so that the
// floor owes nothing to the reader it is the floor of. False when the package or entry is not
// there or its headers point outside the bytes.
inline bool FindPackageEntry(const std::vector<uint8_t>& zip, std::u16string_view name, TPackageEntry& entry) {
    auto u16 = [&](size_t p) { return static_cast<uint32_t>(zip[p] | zip[p + 1] << 8); };
    auto u32 = [&](size_t p) { return u16(p) | u16(p + 2) << 16; };
    if (zip.size() < 22) return false;
    size_t eocd = zip.size() - 22;
    while (u32(eocd) != 0x06054B50) {
        if (eocd == 0) return false;
        --eocd;
    }
    size_t p = u32(eocd + 16);
    const uint32_t count = u16(eocd + 10);
    for (uint32_t i = 0; i < count; ++i) {
        if (p + 46 > zip.size() || u32(p) != 0x02014B50) return false;
        const size_t nameLength = u16(p + 28), extra = u16(p + 30), comment = u16(p + 32);
        if (p + 46 + nameLength > zip.size()) return false;
        bool same = nameLength == name.size();
        for (size_t k = 0; same && k < nameLength; ++k) same = zip[p + 46 + k] == name[k];
        if (same) {
            const size_t local = u32(p + 42);
            if (local + 30 > zip.size()) return false;
            const size_t data = local + 30 + u16(local + 26) + u16(local + 28);
            entry.CompressedSize = u32(p + 20);
            entry.UncompressedSize = u32(p + 24);
            if (data + entry.CompressedSize > zip.size()) return false;
            entry.Data = zip.data() + data;
            return true;
        }
        p += 46 + nameLength + extra + comment;
    }
    return false;
}

// The parts whose inflation is a package's floor: its first sheet and, when the package has one,
// its shared-string part (a workbook of numbers alone has none, and its floor is the sheet).
inline std::vector<std::u16string> FloorParts(const std::vector<uint8_t>& package) {
    std::vector<std::u16string> parts = {u"xl/worksheets/sheet1.xml"};
    TPackageEntry e;
    if (FindPackageEntry(package, u"xl/sharedStrings.xml", e)) parts.push_back(u"xl/sharedStrings.xml");
    return parts;
}

// The engines a floor can be measured with: zlib (the floor program's, and the figure the ratios
// are quoted against) and ISA-L (what the library inflates zip entries with).
enum class TFloorEngine { Zlib, Isal };

inline bool HasFloorEngine(TFloorEngine engine) {
#if TABULO_BENCH_ISAL
    return true;
#else
    return engine == TFloorEngine::Zlib;
#endif
}

// Inflates each named part of the package into a buffer of its size, as the floor program of the
// benchmark data does; the bytes inflated, 0 when a part is missing or damaged.
inline int64_t InflateParts(const std::vector<uint8_t>& package, const std::vector<std::u16string>& parts,
                            TFloorEngine engine = TFloorEngine::Zlib) {
    int64_t total = 0;
    for (const std::u16string& part : parts) {
        TPackageEntry e;
        if (!FindPackageEntry(package, part, e)) return 0;
        // Not zero-filled, as the floor program's buffer is not.
        std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(e.UncompressedSize) + 1]);
        if (engine == TFloorEngine::Zlib) {
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = const_cast<uint8_t*>(e.Data);
            z.avail_in = static_cast<uInt>(e.CompressedSize);
            z.next_out = out.get();
            z.avail_out = static_cast<uInt>(e.UncompressedSize);
            const int rc = inflate(&z, Z_FINISH);
            total += static_cast<int64_t>(z.total_out);
            inflateEnd(&z);
            if (rc != Z_STREAM_END) return 0;
        } else {
#if TABULO_BENCH_ISAL
            auto z = std::make_unique<inflate_state>();
            isal_inflate_init(z.get());
            z->crc_flag = ISAL_DEFLATE;
            z->next_in = const_cast<uint8_t*>(e.Data);
            z->avail_in = static_cast<uint32_t>(e.CompressedSize);
            z->next_out = out.get();
            z->avail_out = static_cast<uint32_t>(e.UncompressedSize);
            const int rc = isal_inflate(z.get());
            total += static_cast<int64_t>(z->total_out);
            if (rc != ISAL_DECOMP_OK || z->block_state != ISAL_BLOCK_FINISH) return 0;
#else
            return 0;
#endif
        }
    }
    return total;
}

inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The fastest of a few floor runs, in CPU-seconds of the calling thread (on a shared machine wall
// time counts the other programs too).
inline double FloorSeconds(const std::vector<uint8_t>& package, const std::vector<std::u16string>& parts,
                           TFloorEngine engine = TFloorEngine::Zlib, int runs = 5) {
    if (!HasFloorEngine(engine)) return 0;
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double t0 = ThreadCpuSeconds();
        if (InflateParts(package, parts, engine) == 0) return 0;
        const double t = ThreadCpuSeconds() - t0;
        if (t < best) best = t;
    }
    return best;
}

// ---- memory ----

// Resident high-water mark of the process (VmHWM), after ResetResidentPeak() where the kernel lets
// a process reset it.
inline void ResetResidentPeak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

inline double ResidentMiB(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0) return std::atof(line.c_str() + n + 1) / 1024.0;
    return 0;
}

// getrusage's ru_maxrss in MiB (never reset: a delta over a run only shows growth beyond the
// earlier peak).
inline double MaxRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Heap bytes in use and their high-water mark, counted by the operator new and delete that
// TABULO_BENCH_COUNT_HEAP() defines (once, in the benchmark's own source file). Counting costs
// two malloc_usable_size calls and atomics per allocation, a tenth of a read's time, so it runs
// from the start of the process through the measuring reads (MeasureHeaps) and is then switched
// off for good: the timed reads pay nothing for it.
struct THeapCounter {
    std::atomic<int64_t> InUse{0};
    std::atomic<int64_t> Peak{0};
    // Blocks in use: what a model keeps in many small allocations shows here beside the bytes.
    std::atomic<int64_t> Blocks{0};
    std::atomic<bool> Off{false};
    void ResetPeak() { Peak.store(InUse.load()); }
};
inline THeapCounter gHeap;

} // namespace tabulo::bench

#define TABULO_BENCH_COUNT_HEAP()                                                                           \
    static void* Counted(void* p) {                                                                         \
        if (p == nullptr) throw std::bad_alloc();                                                           \
        auto& h = ::tabulo::bench::gHeap;                                                                   \
        if (h.Off.load(std::memory_order_relaxed)) return p;                                                \
        const int64_t now = h.InUse.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +               \
                            static_cast<int64_t>(malloc_usable_size(p));                                   \
        h.Blocks.fetch_add(1, std::memory_order_relaxed);                                                   \
        int64_t peak = h.Peak.load();                                                                       \
        while (now > peak && !h.Peak.compare_exchange_weak(peak, now)) {}                                   \
        return p;                                                                                           \
    }                                                                                                       \
    static void* CountedAlloc(std::size_t n) { return Counted(std::malloc(n ? n : 1)); }                    \
    static void CountedFree(void* p) noexcept {                                                             \
        if (p == nullptr) return;                                                                           \
        if (!::tabulo::bench::gHeap.Off.load(std::memory_order_relaxed))                                    \
            ::tabulo::bench::gHeap.InUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(p))),                \
                ::tabulo::bench::gHeap.Blocks.fetch_sub(1, std::memory_order_relaxed);                          \
        std::free(p);                                                                                       \
    }                                                                                                       \
    /* Aligned requests (the library's slab chunks) count as the others do. */                             \
    static void* CountedAlignedAlloc(std::size_t n, std::align_val_t a) {                                   \
        const std::size_t align = static_cast<std::size_t>(a);                                              \
        return Counted(std::aligned_alloc(align, (n + align - 1) / align * align));                         \
    }                                                                                                       \
    void* operator new(std::size_t n, std::align_val_t a) { return CountedAlignedAlloc(n, a); }             \
    void* operator new[](std::size_t n, std::align_val_t a) { return CountedAlignedAlloc(n, a); }           \
    void operator delete(void* p, std::align_val_t) noexcept { CountedFree(p); }                            \
    void operator delete[](void* p, std::align_val_t) noexcept { CountedFree(p); }                          \
    void operator delete(void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }               \
    void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }             \
    void* operator new(std::size_t n) { return CountedAlloc(n); }                                           \
    void* operator new[](std::size_t n) { return CountedAlloc(n); }                                         \
    void operator delete(void* p) noexcept { CountedFree(p); }                                              \
    void operator delete[](void* p) noexcept { CountedFree(p); }                                            \
    void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }                                 \
    void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

#include <tabulo/XlsFile.h>

namespace tabulo::bench {

// What a read of every displayed text produced.
struct TReadResult {
    int64_t Cells = 0;     // stored cells (an XF of their own)
    int64_t TextChars = 0; // UTF-16 units of their displayed texts
    // CPU-seconds of the three phases: opening, reading the texts, closing.
    double OpenSeconds = 0;
    double TextSeconds = 0;
    double CloseSeconds = 0;
};

// Opens the file and reads the displayed text of every cell of every sheet, as a caller of the
// workbook interface does: row by row, column by column, over each sheet's used range. afterOpen
// runs between opening and reading, outside the timed phases.
template <class F> TReadResult OpenAndReadEveryText(const std::filesystem::path& path, F&& afterOpen) {
    TReadResult result;
    const double t0 = ThreadCpuSeconds();
    auto file = std::make_unique<TXlsFile>();
    TXlsFile& xls = *file;
    xls.Open(path);
    result.OpenSeconds = ThreadCpuSeconds() - t0;
    afterOpen();
    const double t1 = ThreadCpuSeconds();
    for (int32_t sheet = 1; sheet <= xls.SheetCount(); ++sheet) {
        xls.SetActiveSheet(sheet);
        const int32_t rows = xls.RowCount();
        const int32_t cols = xls.ColCount();
        for (int32_t r = 1; r <= rows; ++r)
            for (int32_t c = 1; c <= cols; ++c) {
                TUIColor color = TUIColor::Empty();
                int32_t xf;
                const TRichString text = xls.GetStringFromCell(r, c, color, xf);
                if (xf < 0) continue;
                ++result.Cells;
                result.TextChars += static_cast<int64_t>(text.Value.size());
            }
    }
    const double t2 = ThreadCpuSeconds();
    result.TextSeconds = t2 - t1;
    file.reset();
    result.CloseSeconds = ThreadCpuSeconds() - t2;
    return result;
}

inline TReadResult OpenAndReadEveryText(const std::filesystem::path& path) {
    return OpenAndReadEveryText(path, [] {});
}

// What one counted read of a file took from the heap.
struct THeapFigures {
    double PeakMiB = 0;       // high-water mark of the whole read above what was in use before it
    double RetainedBytes = 0; // in use once the file is open, before any text is read: the model
    int64_t Cells = 0;
};

// Reads each file once with the heap counted (an empty path gives zeros), then switches counting
// off for good; later calls answer from those reads, in the order of the first call's paths. Call
// it with every file of the program before the first timed read.
inline const std::vector<THeapFigures>& MeasureHeaps(const std::vector<std::filesystem::path>& paths) {
    static std::vector<THeapFigures> figures;
    if (!gHeap.Off.load()) {
        for (const std::filesystem::path& path : paths) {
            THeapFigures f;
            if (!path.empty()) {
                const int64_t before = gHeap.InUse.load();
                gHeap.ResetPeak();
                f.Cells = OpenAndReadEveryText(path, [&] {
                              f.RetainedBytes = static_cast<double>(gHeap.InUse.load() - before);
                          }).Cells;
                f.PeakMiB = static_cast<double>(gHeap.Peak.load() - before) / (1024.0 * 1024.0);
            }
            figures.push_back(f);
        }
        gHeap.Off.store(true);
    }
    return figures;
}

// Runs the benchmark's timed reads of path; the mean CPU-seconds of one read, and the last read.
inline double TimeReads(benchmark::State& state, const std::filesystem::path& path, TReadResult& last) {
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        last = OpenAndReadEveryText(path);
        seconds += ThreadCpuSeconds() - t0;
        ++runs;
    }
    return runs ? seconds / static_cast<double>(runs) : 0;
}

// The memory state before a benchmark's reads; taking it resets the resident high-water mark.
struct TMemoryBaseline {
    double MaxRss = MaxRssMiB();
    double Resident = ResidentMiB("VmRSS:");
    TMemoryBaseline() { ResetResidentPeak(); }
};

// The counters every read benchmark reports: the phases of the last run, the speed as
// speedCounter (cells per CPU-second of the mean run) and the memory the reads took.
inline void ReportReadCounters(benchmark::State& state, const TReadResult& result, double meanCpu,
                               const TMemoryBaseline& before, double heapPeak, const char* speedCounter) {
    state.counters["cells"] = static_cast<double>(result.Cells);
    state.counters["open_s"] = result.OpenSeconds;
    state.counters["text_s"] = result.TextSeconds;
    state.counters["close_s"] = result.CloseSeconds;
    state.counters[speedCounter] = meanCpu > 0 ? static_cast<double>(result.Cells) / meanCpu : 0;
    state.counters["peak_MiB"] = ResidentMiB("VmHWM:");
    state.counters["rss_before_MiB"] = before.Resident;
    // The library measures its runs more than once; only the first starts from a process that
    // has not yet grown its heap, so its high-water mark is the one a single read reaches.
    static const double firstPeak = ResidentMiB("VmHWM:");
    static const double firstBefore = before.Resident;
    state.counters["first_peak_MiB"] = firstPeak;
    state.counters["first_rss_before_MiB"] = firstBefore;
    state.counters["rss_growth_MiB"] = MaxRssMiB() - before.MaxRss;
    state.counters["heap_peak_MiB"] = heapPeak;
}

} // namespace tabulo::bench
