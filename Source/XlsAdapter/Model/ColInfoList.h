#pragma once
// A sheet's column settings as runs of columns (width, XF, options) and its default column
// width. A setting that covers every column is one run.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Source/XlsAdapter/Model/ColInfo.h"

namespace tabulo {

class ICellXFMap;
class IDataStream;
class TGutsRecord;
class TPxlStream;
struct TSaveData;

// A run of column settings as the workbook interface hands it out: 1-based columns.
struct TColumnBlock {
    int32_t FirstColumn = 0;
    int32_t LastColumn = 0;
    int32_t Width = 0;
    int32_t Options = 0;
    int32_t XF = 0;
};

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
    // The runs that start no later than last, from the one containing first (or the next one).
    void GetColumnBlocks(int32_t first, int32_t last, std::vector<TColumnBlock>& blocks) const;
    // Keep-together level of a column, 0 without one.
    int32_t GetKeepColsTogether(int32_t column) const {
        const TKeepColsTogether* k = FKeepTogether.Find(column);
        return k ? k->Level : 0;
    }
    const TRleList<TKeepColsTogether>& KeepTogether() const { return FKeepTogether; }
    // The column's fitting settings, or null.
    const TColAutofitInfo* FindColAutofit(int32_t column) const { return FAutofitInfo.Find(column); }
    // Either mark.
    bool IsColAutofitMarked(int32_t column) const {
        const TColAutofitInfo* a = FindColAutofit(column);
        return a && (a->Autofit || a->Merged);
    }
    // The autofit mark; false for a column without settings.
    bool GetColAutofitMark(int32_t column) const {
        const TColAutofitInfo* a = FindColAutofit(column);
        return a && a->Autofit;
    }
    // The autofit mark; true for a column without settings.
    bool GetColAutofitFlag(int32_t column) const {
        const TColAutofitInfo* a = FindColAutofit(column);
        return !a || a->Autofit;
    }
    // The column's adjustments; zeros for a column without settings.
    void GetColAutofitSettings(int32_t column, double& factor, int32_t& maximum, int32_t& minimum,
                               int32_t& added) const {
        const TColAutofitInfo* a = FindColAutofit(column);
        factor = a ? a->Factor : 0;
        maximum = a ? a->Maximum : 0;
        minimum = a ? a->Minimum : 0;
        added = a ? a->Added : 0;
    }

    // ---- editing ----
    // Width on the runs of the range (width-set bit on); gaps get a run unless the width is the
    // default one.
    void SetColWidth(int32_t first, int32_t last, int32_t width);
    // XF on the runs of the range; gaps get a run with the default width when xf >= 0.
    void SetColFormat(int32_t first, int32_t last, int32_t xf);
    // Options of one column; a column without a run gets one only for options other than 0.
    void SetColOptions(int32_t column, int32_t options);
    // Outline level bits of the range; gaps get a run only for a level above 0.
    void SetColOutlineLevel(int32_t first, int32_t last, int32_t level);
    // Hiding keeps the width (a run with the default width gets the width-set bit so that it
    // comes back as it was); showing gives a run of width 0 the default width back.
    void SetColHidden(int32_t first, int32_t last, bool hidden);
    // Raises the keep-together level of the range to level (or sets it when replace is true).
    void KeepColsTogether(int32_t first, int32_t last, bool replace, int32_t level);
    // Replaces the column's fitting settings whole: which = true sets the merged-cell mark to value,
    // false the autofit mark; the other mark is cleared.
    void SetColAutofitOptions(int32_t column, bool value, bool which, int32_t maximum, int32_t minimum, int32_t added,
                              double factor) {
        FAutofitInfo.AddRun(std::make_unique<TColAutofitInfo>(column, !which && value, which && value, factor, added,
                                                              minimum, maximum));
    }
    // count columns inserted before first: the settings at and after it move right, those pushed
    // past the last column go. Deleting moves them back, the deleted columns' settings gone.
    void InsertColumns(int32_t first, int32_t count);
    void DeleteColumns(int32_t first, int32_t count);
    // Runs, keep-together levels, fitting settings and default width of another list; adapter error 0 for itself.
    void CopyFrom(const TColInfoList& other);
    void Clear() {
        FColInfo.Clear();
        FKeepTogether.Clear();
        FAutofitInfo.Clear();
        DefaultColWidthChars = -1;
    }

    // ---- binary save ----
    // DEFCOLWIDTH (0x0055), then one COLINFO (0x007D) per run starting in the binary grid; a
    // run reaching past it ends at 256, as the file format marks "to the last column". XFs go
    // through the save XF map.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData) const;
    int64_t TotalSize() const;
    // Pocket Excel: DEFCOLWIDTH (85: the width in characters at body byte 3 of 6), then COLINFO
    // (125: first, last, width, XF, hidden byte) for every run starting below column 256 and a
    // plain entry (width 2304, XF 0) for every gap before column 255.
    void SaveToPxl(TPxlStream& stream) const;
    // First and last column of the runs whose XF differs from the XF of a final run reaching
    // the end of the sheet (XF 0 when there is none): the columns a save's DIMENSIONS adds.
    // -1 when no run has such a format.
    int32_t FirstFormattedColumn() const;
    int32_t LastFormattedColumn() const;
    // The highest outline level of all runs, stored as the gutter's column levels.
    void MaxOutlineLevel(TGutsRecord& guts) const;

private:
    // The XF that DIMENSIONS does not count as formatting.
    int32_t TrailingXF() const;
    // Characters of DEFCOLWIDTH as written.
    int32_t SavedDefaultColWidth() const;

    TColInfoRleList FColInfo;
    TRleList<TKeepColsTogether> FKeepTogether{Limit};
    TRleList<TColAutofitInfo> FAutofitInfo{Limit};
};

} // namespace tabulo
