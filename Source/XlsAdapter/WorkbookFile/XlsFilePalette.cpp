// The palette operations of the workbook file: changing entries, the nearest entry (optionally
// taking over free entries for new colours), and filling free entries with the RGB colours that
// the cell formats use.
#include "Source/XlsAdapter/Model/ColorSpaces.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

void TXlsFile::SetPaletteColor(int32_t index, TUIColor color) {
    CheckFileOpen();
    Globals().SetPaletteColor(index - 1, color);
}

int32_t TXlsFile::NearestPaletteIndexEx(TUIColor color, std::vector<bool>* usedEntries) {
    const TPaletteRecord& palette = Globals().Palette.Current();
    const TLabColor target = ColorToLab(color);
    // The first of the nearest entries among those the filter lets through; an exact one at once.
    auto nearest = [&](auto skip, bool& exact) {
        int32_t best = -1;
        double bestDistance = -1;
        exact = false;
        for (int32_t i = 1; i <= TExcelFile::ColorPaletteCount(); ++i) {
            if (skip(i)) continue;
            const double d = LabDistance(palette.GetLab(i - 1), target);
            if (d == 0) {
                exact = true;
                return i;
            }
            if (bestDistance < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        return best;
    };
    auto mark = [&](int32_t i) {
        if (usedEntries && size_t(i) < usedEntries->size()) (*usedEntries)[size_t(i)] = true;
        return i;
    };
    bool exact = false;
    const int32_t overall = nearest([](int32_t) { return false; }, exact);
    if (exact) return mark(overall);
    if (!usedEntries) return overall;
    std::vector<bool>& used = *usedEntries;
    for (size_t i = 0; i < 3 && i < used.size(); ++i) used[i] = true;
    const int32_t free = nearest([&](int32_t i) { return size_t(i) >= used.size() || used[size_t(i)]; }, exact);
    if (exact) return mark(free);
    if (free > 0) {
        SetPaletteColor(free, color);
        return mark(free);
    }
    return mark(overall);
}

bool TXlsFile::IsColorInPalette(const TExcelColor& color) {
    return Globals().IsPaletteColor(color.ToUIColor(this));
}

void TXlsFile::OptimizeColorPalette() {
    TWorkbookGlobals& g = Globals();
    std::vector<bool> used(size_t(TExcelFile::ColorPaletteCount()), false);
    TUsedColorDictionary colors;
    for (int32_t i = 0; i < g.CellXFs.Count(); ++i)
        g.CellXFs[i]->MarkUsedColors(used, g.Fonts, this, &colors, g.Fills, g.Borders);
    // Colours an indexed colour names, or that an entry already holds, need no entry of their own.
    size_t next = 0;
    const auto& items = colors.Items();
    auto nextColor = [&]() -> const TUsedColorDictionary::TItem* {
        while (next < items.size()) {
            const TUsedColorDictionary::TItem& item = items[next++];
            if (!item.UsedAsIndexed && !g.IsPaletteColor(TUIColor::FromArgbValue(uint32_t(item.ARGB)))) return &item;
        }
        return nullptr;
    };
    for (size_t position = 3; position < used.size(); ++position) {
        if (used[position]) continue;
        const TUsedColorDictionary::TItem* item = nextColor();
        if (!item) break;
        SetPaletteColor(int32_t(position) + 1, TUIColor::FromArgbValue(uint32_t(item->ARGB)));
    }
}

} // namespace tabulo
