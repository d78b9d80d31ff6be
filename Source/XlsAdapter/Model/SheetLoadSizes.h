#pragma once
// What the boxes of objects and comments that a reader adds while a file loads measure on their
// sheet: row heights and column widths as the sheet holds them so far, and its merged blocks.
#include <cstdint>

#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Model/RowColSize.h"

namespace tabulo {

class TSheet;
class TWorkbookGlobals;

class TSheetLoadSizes final : public IRowColSize {
public:
    // screenScaling: percent, 100 for 96 dots per inch.
    TSheetLoadSizes(TSheet& sheet, TWorkbookGlobals& globals, int32_t screenScaling = 100)
        : FSheet(sheet), FGlobals(globals), FScreenScaling(screenScaling) {}
    int32_t GetDefaultRowHeightEx(bool fromFont) override;
    bool IsEmptyRow(int32_t) override { return false; }
    // 1-based rows and columns.
    int32_t GetRowHeightHiddenZero(int32_t row, bool hiddenIsZero) override;
    int32_t GetColWidthHiddenZero(int32_t col, bool hiddenIsZero) override;
    TCachedFontWidth GetCachedFontWidth() override { return FWidths; }
    void SetCachedFontWidth(const TCachedFontWidth& value) override { FWidths = value; }
    int32_t GetDefaultColWidth() override;
    void SetDefaultColWidth(int32_t) override {}
    bool GetShowFormulaText() override { return false; }
    void SetShowFormulaText(bool) override {}
    TTbuFont DefaultFont() override;
    double GetSizeFactorFirst() override { return 1.0; }
    void SetSizeFactorFirst(double) override {}
    double GetSizeFactorSecond() override { return 1.0; }
    void SetSizeFactorSecond(double) override {}
    int32_t GetScreenScaling() override { return FScreenScaling; }
    void SetScreenScaling(int32_t value) override { FScreenScaling = value; }

private:
    TSheet& FSheet;
    TWorkbookGlobals& FGlobals;
    int32_t FScreenScaling;
    TCachedFontWidth FWidths;
};

// The standard box of a comment on a sheet that is loading.
class TSheetCommentBox final : public ICommentBoxWorkbook {
public:
    TSheetCommentBox(TSheet& sheet, TWorkbookGlobals& globals) : FSheet(sheet), FSizes(sheet, globals) {}
    bool GetCellMergedRange(int32_t row, int32_t col, int32_t& top, int32_t& left, int32_t& bottom,
                            int32_t& right) override;
    IRowColSize* CommentBoxSizes() override { return &FSizes; }

private:
    TSheet& FSheet;
    TSheetLoadSizes FSizes;
};

} // namespace tabulo
