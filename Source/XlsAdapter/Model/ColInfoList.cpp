#include "Source/XlsAdapter/Model/ColInfoList.h"

#include <algorithm>
#include <cmath>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/RowRecords.h"

namespace tabulo {

int32_t ColWidthFromChars(double chars) {
    if (chars == 8) return 2340;
    if (chars == 10) return 2925;
    const double w = std::nearbyint((chars + 0.43) * 256 * 1.09);
    return static_cast<int32_t>(std::clamp(w, -2147483648.0, 2147483647.0));
}

int32_t ColCharsFromWidth(int32_t width) {
    if (width == 2340) return 8;
    if (width == 2925) return 10;
    return static_cast<int32_t>(std::nearbyint(width / 256.0 / 1.09 - 0.43));
}

void TColInfoList::AddColInfoRecord(std::span<const uint8_t> data, const ICellXFMap* xfMap) {
    if (data.size() < 10) throw ERangeError();
    auto word = [&](size_t at) { return static_cast<int32_t>(data[at] | data[at + 1] << 8); };
    const int32_t first = word(0);
    int32_t last = word(2);
    // Column 255 is the last column of a BIFF sheet: on the larger grid the run goes on to the end.
    if (last > 254) last = Limit;
    if (last > Limit || last < first) return;
    const int32_t xf = xfMap ? xfMap->GetCellXFIndex(word(6)) : word(6);
    FColInfo.AddRun(std::make_unique<TColInfo>(first, true, word(8), xf, word(4), last));
}

int32_t TColInfoList::ColCountPart() const {
    const int32_t n = Count();
    if (n == 0) return 0;
    const int32_t last = ItemAt(n - 1)->Last;
    if (last < MaxColumnIndex) return last + 1;
    return n == 1 ? 0 : ItemAt(n - 2)->Last + 1;
}

void TColInfoList::SetColWidth(int32_t first, int32_t last, int32_t width) {
    const int32_t defaultWidth = DefaultColWidth();
    FColInfo.ApplyToRange(
        first, last,
        [&](int32_t f, int32_t l) -> std::unique_ptr<TColInfo> {
            if (width == defaultWidth) return nullptr;
            return std::make_unique<TColInfo>(f, true, TColInfo::OptionCustomWidth, 0, width, l);
        },
        [&](TColInfo& c) {
            c.Width = width;
            c.Options |= TColInfo::OptionCustomWidth;
        });
}

void TColInfoList::SetColFormat(int32_t first, int32_t last, int32_t xf) {
    const int32_t defaultWidth = DefaultColWidth();
    FColInfo.ApplyToRange(
        first, last,
        [&](int32_t f, int32_t l) -> std::unique_ptr<TColInfo> {
            if (xf < 0) return nullptr;
            return std::make_unique<TColInfo>(f, true, 0, xf, defaultWidth, l);
        },
        [&](TColInfo& c) { c.XF = std::max(xf, 0); });
}

} // namespace tabulo
