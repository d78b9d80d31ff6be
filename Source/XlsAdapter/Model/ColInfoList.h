#pragma once
// A sheet's column settings as runs of columns (width, XF, options) and its default column
// width. A setting that covers every column is one run.
#include <cstdint>
#include <memory>
#include <span>

#include "Source/XlsAdapter/Model/ColInfo.h"

namespace tabulo {

class ICellXFMap;

// Width in 1/256 of a character for a width in characters, and back; 8 and 10 characters are
// exact (2340, 2925), other values go through the font's padding and scale, half to even.
int32_t ColWidthFromChars(double chars);
int32_t ColCharsFromWidth(int32_t width);

class TColInfoList {
public:
    // Runs may reach one past the last column: "to the end of the sheet".
    static constexpr int32_t Limit = 16384;
    static constexpr int32_t MaxColumnIndex = 16383;

    TColInfoList() : FColInfo(Limit) {}
    TColInfoList(const TColInfoList&) = delete;
    TColInfoList& operator=(const TColInfoList&) = delete;

    // DEFCOLWIDTH in characters; -1 after Clear (meaning 8).
    int32_t DefaultColWidthChars = 8;

    // ---- loading ----
    // A BIFF COLINFO body: first (0), last (2), width (4), XF (6, through xfMap when given),
    // options (8). A run ending at column 255 or later reaches the end of the sheet; runs with
    // impossible bounds are ignored. ERangeError for data shorter than 10 bytes.
    void AddColInfoRecord(std::span<const uint8_t> data, const ICellXFMap* xfMap);
    // A ready run (the xlsx col elements).
    void AddColInfo(std::unique_ptr<TColInfo> run) { FColInfo.AddRun(std::move(run)); }
    // DEFCOLWIDTH or defaultColWidth: stores and returns the width in characters.
    int32_t SetDefaultColWidth(int32_t width) { return DefaultColWidthChars = ColCharsFromWidth(width); }

    // ---- reading ----
    // The run containing a column, or null.
    TColInfo* FindColInfo(int32_t column) const { return FColInfo.Find(column); }
    // The run's XF when the column has a run; xf is left alone otherwise.
    void GetColFormat(int32_t column, int32_t& xf) const {
        if (const TColInfo* c = FindColInfo(column)) xf = c->XF;
    }
    int32_t GetColXF(int32_t column) const {
        const TColInfo* c = FindColInfo(column);
        return c ? c->XF : 0;
    }
    int32_t GetColOptions(int32_t column) const {
        const TColInfo* c = FindColInfo(column);
        return c ? c->Options : 0;
    }
    bool HasColInfo(int32_t column) const { return FindColInfo(column) != nullptr; }
    int32_t DefaultColWidth() const { return ColWidthFromChars(DefaultColWidthChars < 0 ? 8 : DefaultColWidthChars); }
    int32_t Count() const { return FColInfo.Count(); }
    TColInfo* ItemAt(int32_t index) const { return FColInfo.GetItem(index); }
    int32_t LastColumn() const { return Count() == 0 ? 0 : ItemAt(Count() - 1)->Last; }
    // The columns' share of the sheet's column count: a last run that reaches the end of the
    // sheet does not make every column count.
    int32_t ColCountPart() const;

    // ---- editing ----
    // Width on the runs of the range (width-set bit on); gaps get a run unless the width is the
    // default one.
    void SetColWidth(int32_t first, int32_t last, int32_t width);
    // XF on the runs of the range; gaps get a run with the default width when xf >= 0.
    void SetColFormat(int32_t first, int32_t last, int32_t xf);
    void Clear() {
        FColInfo.Clear();
        DefaultColWidthChars = -1;
    }

private:
    TColInfoRleList FColInfo;
};

} // namespace tabulo
