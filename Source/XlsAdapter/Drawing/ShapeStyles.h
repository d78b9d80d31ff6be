#pragma once
// The fill and outline of a shape as a shape style describes them: a style of their own, or a
// reference into the style lists of the workbook theme with the colour that takes the place of
// the theme style's placeholder. References resolve on request, against the theme the workbook
// has then.
#include <cstdint>
#include <memory>

#include "Source/XlsAdapter/Drawing/DrawingFills.h"
#include "Source/XlsAdapter/Drawing/DrawingLines.h"
#include "Source/XlsAdapter/Drawing/DrawingValues.h"
#include "Source/XlsAdapter/Drawing/Theme.h"

namespace tabulo {

// The workbook as shape styles see it.
class IShapeThemeWorkbook {
public:
    // Null when the workbook has no theme: references then take the built-in styles.
    virtual ITheme GetTheme() = 0;

protected:
    ~IShapeThemeWorkbook() = default;
};

// Fills and lines are shared between alike shapes and comments once made, as fill and line styles
// are: a change is made on a clone.
class TShapeFill;
using IShapeFill = std::shared_ptr<const TShapeFill>;

class TShapeFill {
public:
    TShapeFill(bool hasFill, IFillStyle fillStyle) : HasFill(hasFill), FillStyle(std::move(fillStyle)) {}

    bool HasFill;
    IFillStyle FillStyle;
    NullableTDrawingColor Color;
    int32_t StyleIndex = 0;
    bool IsBackground = false;

    // The fill style shared.
    std::shared_ptr<TShapeFill> Clone() const { return std::make_shared<TShapeFill>(*this); }
    // The own style, else the theme's (background) fill at the index with its placeholder coloured.
    IFillStyle GetResolvedFill(IShapeThemeWorkbook& workbook) const;
    // No fill without a colour; past the list, the built-in style of the index.
    IFillStyle ResolveFromList(const TFillStyleList& list) const;
    // The idx of a fillRef: 1-based, 0 without fill, 1000 more for a background style; integer
    // overflow at the Int32 limit.
    int32_t GetFillRefIndex() const;

    bool Equals(const TShapeFill& other) const;
    int32_t GetHashCode() const;
};

class TShapeLine;
using IShapeLine = std::shared_ptr<const TShapeLine>;

class TShapeLine {
public:
    TShapeLine(bool hasLine, ILineStyle lineStyle) : HasLine(hasLine), LineStyle(std::move(lineStyle)) {}

    bool HasLine;
    ILineStyle LineStyle;
    NullableTDrawingColor Color;
    int32_t StyleIndex = 0;

    // With a clone of the line style.
    std::shared_ptr<TShapeLine> Clone() const;
    IFillStyle GetLineFill(IShapeThemeWorkbook& workbook) const;
    // Each setting comes from the own style when it sets it, else from the theme's line style at
    // the index (the built-in one past the theme's list), else the default of the setting.
    int32_t GetWidth(IShapeThemeWorkbook& workbook, int32_t defaultValue) const;
    int32_t GetDashing(IShapeThemeWorkbook& workbook) const;
    int32_t GetCap(IShapeThemeWorkbook& workbook) const;
    int32_t GetCompoundLineType(IShapeThemeWorkbook& workbook) const;
    int32_t GetJoin(IShapeThemeWorkbook& workbook) const;
    TLineArrow GetHeadArrow(IShapeThemeWorkbook& workbook) const;
    TLineArrow GetTailArrow(IShapeThemeWorkbook& workbook) const;
    // 1-based, 0 without line.
    int32_t GetLineRefIndex() const;

    bool Equals(const TShapeLine& other) const;
    int32_t GetHashCode() const;

private:
    // The style that sets what the test asks for, or null.
    template <typename Test> ILineStyle SelectStyle(IShapeThemeWorkbook& workbook, Test test) const;
};

IShapeFill MakeShapeFill(bool hasFill, IFillStyle fillStyle);
IShapeFill MakeShapeFillFull(IFillStyle fillStyle, bool hasFill, int32_t styleIndex, NullableTDrawingColor color,
                             bool isBackground);
// A drawn black line with nothing else set.
IShapeLine MakeShapeLineDefault();
IShapeLine MakeShapeLine(bool hasLine, ILineStyle lineStyle);
IShapeLine MakeShapeLineFull(bool hasLine, ILineStyle lineStyle, NullableTDrawingColor color, int32_t styleIndex);

} // namespace tabulo
