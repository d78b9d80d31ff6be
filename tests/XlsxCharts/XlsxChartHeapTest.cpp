// The heap a package chart takes: at most three times the inflated size of its chart part. The
// test binary counts the bytes its allocations hold, and the chart model is measured as the bytes
// a deep copy of it holds (a copy allocates exactly what the model owns).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Charts/XlsxChartModel.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

namespace {
std::atomic<int64_t> LiveBytes{0};
}

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    LiveBytes += static_cast<int64_t>(malloc_usable_size(p));
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    void* p = std::malloc(size ? size : 1);
    if (p) LiveBytes += static_cast<int64_t>(malloc_usable_size(p));
    return p;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept {
    if (!p) return;
    LiveBytes -= static_cast<int64_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

using namespace tabulo;

TEST(XlsxChartHeap, ModelOfACachedChartStaysWithinThreeTimesItsPart) {
    TABULO_REQUIRE_CORPUS();
    // The chart sheet's chart caches 1,440 points; its part inflates to 78,497 bytes.
    constexpr int64_t PartSize = 78497;
    TXlsFile file;
    file.Open(test::CorpusDir() / "excel" / "files" / "apachepoi_47813.xlsx");
    const TXlsxChartSpace* space = nullptr;
    for (int32_t i = 0; i < file.Workbook().Sheets().Count() && !space; ++i)
        if (auto* chart = dynamic_cast<TTbuChart*>(file.Workbook().Sheets().GetSheet(i)); chart && chart->ChartDef.IfCreated())
            space = chart->ChartDef->ChartSpace.get();
    ASSERT_NE(space, nullptr);
    const int64_t before = LiveBytes;
    std::unique_ptr<TXlsxChartSpace> copy = space->CloneTree(nullptr);
    const int64_t modelBytes = LiveBytes - before;
    std::printf("chart model of apachepoi_47813.xlsx: %lld bytes for a part of %lld bytes (%.2f times)\n",
                static_cast<long long>(modelBytes), static_cast<long long>(PartSize),
                static_cast<double>(modelBytes) / PartSize);
    EXPECT_LE(modelBytes, 3 * PartSize);
}
