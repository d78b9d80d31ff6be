/*
 * Answers the row and column size queries of IRowColSize from three numbers fixed at construction,
 * so that size calculations can be tested without a real sheet. The setters discard what they are
 * given, and the getters go on returning the same values, with size factors of 1 and a scaling of
 * 100.
 */
#pragma once
// Row heights and column widths of a made-up sheet: every row and column the same size, one row
// hidden when asked for, Arial 10 as the default font.
#include "Source/XlsAdapter/Model/RowColSize.h"

namespace tabulo::test {

class TFakeRowColSize : public IRowColSize {
public:
    // The default hiddenRow of -1 matches no row index from 0 up, so nothing is hidden.
    TFakeRowColSize(int32_t rowTwips, int32_t colWidth, int32_t hiddenRow = -1)
        : FRowTwips(rowTwips), FColWidth(colWidth), FHiddenRow(hiddenRow) {}
    int32_t GetDefaultRowHeightEx(bool) override { return FRowTwips; }
    bool IsEmptyRow(int32_t) override { return false; }
    int32_t GetRowHeightHiddenZero(int32_t row, bool) override { return row == FHiddenRow ? 0 : FRowTwips; }
    int32_t GetColWidthHiddenZero(int32_t, bool) override { return FColWidth; }
    TCachedFontWidth GetCachedFontWidth() override { return {}; }
    void SetCachedFontWidth(const TCachedFontWidth&) override {}
    int32_t GetDefaultColWidth() override { return FColWidth; }
    void SetDefaultColWidth(int32_t) override {}
    bool GetShowFormulaText() override { return false; }
    void SetShowFormulaText(bool) override {}
    TTbuFont DefaultFont() override {
        TTbuFont f;
        // The height of 200 is in twentieths of a point, which makes 10 points.
        f.Init(u"Arial", 200, TExcelColor::FromAutomatic(acFont), 0, fuNone, 0, 0, fschNone);
        return f;
    }
    double GetSizeFactorFirst() override { return 1; }
    void SetSizeFactorFirst(double) override {}
    double GetSizeFactorSecond() override { return 1; }
    void SetSizeFactorSecond(double) override {}
    int32_t GetScreenScaling() override { return 100; }
    void SetScreenScaling(int32_t) override {}

private:
    int32_t FRowTwips, FColWidth, FHiddenRow;
};

} // namespace tabulo::test
