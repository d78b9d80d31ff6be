/*
 * Builds, compares and copies one run of column settings. Two runs have the same value when width,
 * XF and options all match, whatever columns they cover.
 */
#include "Source/XlsAdapter/Model/ColInfo.h"

namespace tabulo {

TColInfo::TColInfo(int32_t first, bool keepOptions, int32_t options, int32_t xf, int32_t width, int32_t last)
    : TRleItem(first, last), Width(width), XF(xf), Options(keepOptions ? options : (options | OptionCustomWidth)) {}

bool TColInfo::SameValue(const TRleItem& other) const {
    const auto* o = dynamic_cast<const TColInfo*>(&other);
    return o != nullptr && o->Width == Width && o->XF == XF && o->Options == Options;
}

std::unique_ptr<TRleItem> TColInfo::Clone() const { return std::unique_ptr<TRleItem>(new TColInfo(*this)); }

void TColInfo::ApplyDefaultWidth(int32_t width, bool follow) {
    // Both branches below therefore see just runs whose custom-width bit is clear.
    if (Options & OptionCustomWidth) return;
    if (follow)
        Width = width;
    else
        Options |= OptionCustomWidth;
}

} // namespace tabulo
