#pragma once
// Column settings (width, format, hidden, outline level) per run of adjacent columns.
#include <cstdint>
#include <memory>

#include "Source/XlsAdapter/Model/RleList.h"

namespace tabulo {

class TColInfo : public TRleItem {
public:
    // Width in 1/256 of a character that a column has when nothing was set.
    static constexpr int32_t DefaultWidth = 2340;

    enum : int32_t {
        OptionHidden = 0x0001,
        OptionCustomWidth = 0x0002,
        OptionBestFit = 0x0004,
        OptionPhonetic = 0x0008,
        OptionOutlineMask = 0x0700,
        OptionCollapsed = 0x1000,
    };

    // Sets the custom-width bit unless keepOptions is true.
    TColInfo(int32_t first, bool keepOptions, int32_t options, int32_t xf, int32_t width, int32_t last);

    int32_t Width;
    int32_t XF;
    int32_t Options;

    bool SameValue(const TRleItem& other) const override;
    std::unique_ptr<TRleItem> Clone() const override;

    int32_t GetOutlineLevel() const { return (Options >> 8) & 7; }
    void SetOutlineLevel(int32_t level) { Options = (Options & ~OptionOutlineMask) | ((level & 7) << 8); }
    bool IsHidden() const { return (Options & OptionHidden) != 0; }
    bool HasDefaultWidth() const { return (Options & OptionCustomWidth) == 0 && Width == DefaultWidth; }
    // Used when the sheet's default column width changes: a run without a custom width follows the
    // new width, or keeps its own width and gets the custom-width bit.
    void ApplyDefaultWidth(int32_t width, bool follow);

    static TColInfo* AsColInfo(TRleItem* run) { return dynamic_cast<TColInfo*>(run); }

protected:
    TColInfo(const TColInfo&) = default;
};

using TColInfoRleList = TRleList<TColInfo>;

// A run of columns that printing keeps on one page, with its keep-together level.
class TKeepColsTogether : public TRleItem {
public:
    TKeepColsTogether(int32_t first, int32_t last, int32_t level) : TRleItem(first, last), Level(level) {}
    int32_t Level;
    bool SameValue(const TRleItem& other) const override {
        const auto* o = dynamic_cast<const TKeepColsTogether*>(&other);
        return o != nullptr && o->Level == Level;
    }
    std::unique_ptr<TRleItem> Clone() const override { return std::make_unique<TKeepColsTogether>(*this); }
};

// The fitting settings of a column: its two marks (fit its width; measure its merged cells) and the
// adjustments that replace a fitting call's when only marked columns are fitted.
class TColAutofitInfo : public TRleItem {
public:
    TColAutofitInfo(int32_t column, bool autofit, bool merged, double factor, int32_t added, int32_t minimum,
                    int32_t maximum)
        : TRleItem(column, column), Autofit(autofit), Merged(merged), Factor(factor), Added(added),
          Minimum(minimum), Maximum(maximum) {}
    bool Autofit;
    bool Merged;
    double Factor;
    int32_t Added;
    int32_t Minimum;
    int32_t Maximum;
    bool SameValue(const TRleItem& other) const override {
        const auto* o = dynamic_cast<const TColAutofitInfo*>(&other);
        return o != nullptr && o->Autofit == Autofit && o->Merged == Merged && o->Factor == Factor &&
               o->Added == Added && o->Minimum == Minimum && o->Maximum == Maximum;
    }
    std::unique_ptr<TRleItem> Clone() const override { return std::make_unique<TColAutofitInfo>(*this); }
};

} // namespace tabulo
