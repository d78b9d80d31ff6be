#pragma once
// DrawingML lines: how an outline is stroked. Every setting is nullable, so that a setting the file
// does not give can fall back to a theme or shape default. Immutable, shared through ILineStyle.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Drawing/DrawingFills.h"

namespace tabulo {

constexpr int32_t DefaultLineWidth = 9525; // EMU, 0.75 point

class TLineStyle;
using ILineStyle = std::shared_ptr<const TLineStyle>;

class TLineStyle {
public:
    TLineStyle(IFillStyle fill, NullableInt32 width, NullableTPenAlignment penAlignment, NullableTLineCap cap,
               NullableTCompoundLineType compoundType, NullableTLineDashing dashing, NullableTLineJoin join,
               NullableRealNumber miterLimit, NullableTLineArrow headArrow, NullableTLineArrow tailArrow,
               std::vector<std::u16string> extraXml)
        : FFill(std::move(fill)), FWidth(width), FPenAlignment(penAlignment), FCap(cap), FCompoundType(compoundType),
          FDashing(dashing), FJoin(join), FMiterLimit(miterLimit), FHeadArrow(headArrow), FTailArrow(tailArrow),
          FExtraXml(std::move(extraXml)) {}

    // A copy whose fill is a clone of this one's.
    ILineStyle Clone() const;
    // The fill with its placeholder colour replaced; null without a fill.
    IFillStyle GetFillWithColor(const TDrawingColor& color) const;
    // -1 when other is null; settings first (a null one after any value), then fills, then XML.
    int32_t CompareTo(const TLineStyle* other) const;
    bool Equals(const TLineStyle* other) const;
    // The fill and the extra XML take no part.
    int32_t GetHashCode() const;

    const IFillStyle& GetFill() const { return FFill; }
    NullableInt32 GetWidth() const { return FWidth; }
    NullableTPenAlignment GetPenAlignment() const { return FPenAlignment; }
    NullableTLineCap GetCap() const { return FCap; }
    NullableTCompoundLineType GetCompoundType() const { return FCompoundType; }
    NullableTLineDashing GetDashing() const { return FDashing; }
    NullableTLineJoin GetJoin() const { return FJoin; }
    NullableRealNumber GetMiterLimit() const { return FMiterLimit; }
    NullableTLineArrow GetHeadArrow() const { return FHeadArrow; }
    NullableTLineArrow GetTailArrow() const { return FTailArrow; }
    // Children of the ln element the model does not interpret, as XML text in document order.
    const std::vector<std::u16string>& GetExtraXml() const { return FExtraXml; }

private:
    IFillStyle FFill;
    NullableInt32 FWidth;
    NullableTPenAlignment FPenAlignment;
    NullableTLineCap FCap;
    NullableTCompoundLineType FCompoundType;
    NullableTLineDashing FDashing;
    NullableTLineJoin FJoin;
    NullableRealNumber FMiterLimit;
    NullableTLineArrow FHeadArrow;
    NullableTLineArrow FTailArrow;
    std::vector<std::u16string> FExtraXml;
};

ILineStyle MakeLineStyle(IFillStyle fill, NullableInt32 width = {});
ILineStyle MakeLineStyle(IFillStyle fill, NullableInt32 width, NullableTPenAlignment penAlignment, NullableTLineCap cap,
                         NullableTCompoundLineType compoundType, NullableTLineDashing dashing, NullableTLineJoin join,
                         NullableRealNumber miterLimit, NullableTLineArrow headArrow, NullableTLineArrow tailArrow,
                         std::vector<std::u16string> extraXml = {});

// The line styles of the built-in theme (index 0..2); others a width-0 line with no fill.
ILineStyle DefaultLineStyle(int32_t index);

bool LineEquals(const TLineStyle* a, const TLineStyle* b);

class TLineStyleList {
public:
    TLineStyleList() = default;
    TLineStyleList(const TLineStyleList&) = delete;
    TLineStyleList& operator=(const TLineStyleList&) = delete;

    std::unique_ptr<TLineStyleList> Clone() const;
    void Add(ILineStyle line) { FItems.push_back(std::move(line)); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    void Clear() { FItems.clear(); }
    const ILineStyle& Get(int32_t index) const;
    IFillStyle GetFillWithColor(int32_t index, const TDrawingColor& color) const;

private:
    std::vector<ILineStyle> FItems;
};

} // namespace tabulo
