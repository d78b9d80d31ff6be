#pragma once
// The workbook's XF lists (style XFs and cell XFs) with their find-or-add cache, the
// de-duplicated border and fill lists the XFs point into, and the map that splits a binary
// file's single XF sequence into the two lists.
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/XlsAdapter/Model/RecordList.h"
#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"
#include "Source/XlsAdapter/Model/XFExtensions.h"
#include "Source/XlsAdapter/Model/XFRecords.h"

namespace tabulo {

class IValueWorkbook;

// Entries with a reference count each and a value-to-index dictionary. An entry's index never
// changes once given; XFs hold these indexes.
template <class T, class TComparer>
class TRefCountedValueList {
public:
    TRefCountedValueList() : FIndex(&TComparer::Instance()) {}
    TRefCountedValueList(const TRefCountedValueList&) = delete;
    TRefCountedValueList& operator=(const TRefCountedValueList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FValues.size()); }
    // A copy of the entry; EArgumentOutOfRangeException outside the list.
    T GetItem(int32_t index) const { return FValues[Check(index)]; }
    const T& Ref(int32_t index) const { return FValues[Check(index)]; }
    uint32_t RefCount(int32_t index) const { return FCounts[Check(index)]; }

    // Appends without looking for an equal entry; count 1.
    int32_t Add(const T& value) {
        FValues.push_back(value);
        FCounts.push_back(1);
        const int32_t i = Count() - 1;
        FIndex.AddOrSetValue(FValues.back(), i);
        return i;
    }
    // The index of an equal entry (its count raised), else a new entry with count 1.
    int32_t AddOrReference(const T& value) {
        if (const int32_t* found = FIndex.Find(value)) {
            ++FCounts[static_cast<size_t>(*found)];
            return *found;
        }
        return Add(value);
    }
    // The entry index an XF using entry i must use once its value becomes value.
    int32_t Replace(int32_t i, const T& value) {
        const size_t k = Check(i);
        if (FCounts[k] > 1 || i < FFixedEntries) {
            const int32_t r = AddOrReference(value);
            if (r != i && FCounts[k] > 0) --FCounts[k];
            return r;
        }
        if (FFixedEntries > 0) {
            // Fills: the new value always maps here.
            if (const int32_t* old = FIndex.Find(FValues[k]); old && *old == i) FIndex.Remove(FValues[k]);
            FValues[k] = value;
            FIndex.AddOrSetValue(FValues[k], i);
        } else {
            const int32_t* old = FIndex.Find(FValues[k]);
            const bool mapped = old && *old == i;
            if (mapped) FIndex.Remove(FValues[k]);
            FValues[k] = value;
            if (mapped) FIndex.AddOrSetValue(FValues[k], i);
        }
        FCounts[k] = 1;
        return i;
    }
    // The index the dictionary holds for entry i's value, moving one reference to it.
    int32_t Canonical(int32_t i) {
        // Entry 0, and the fixed entries, are their own canonical entries.
        if (i == 0 || i < FFixedEntries) return i;
        const size_t k = Check(i);
        const int32_t* j = FIndex.Find(FValues[k]);
        if (j == nullptr || *j == i) return i;
        const int32_t target = *j;
        if (FCounts[k] > 0) --FCounts[k];
        ++FCounts[static_cast<size_t>(target)];
        return target;
    }
    void Clear() {
        FValues.clear();
        FCounts.clear();
        FIndex.Clear();
    }

protected:
    // Entries 0..FFixedEntries-1 are never changed in place (fills 0 and 1).
    int32_t FFixedEntries = 0;

private:
    size_t Check(int32_t index) const {
        if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
        return static_cast<size_t>(index);
    }
    std::vector<T> FValues;
    std::vector<uint32_t> FCounts;
    TuDictionary<T, int32_t> FIndex;
};

class TBorderList : public TRefCountedValueList<TTbuBorders, TBorderEqualityComparer> {};

class TPatternList : public TRefCountedValueList<TTbuFillPattern, TPatternEqualityComparer> {
public:
    TPatternList() { FFixedEntries = 2; }
    // A gradient pattern without a gradient raises adapter error 86.
    int32_t AddOrReference(const TTbuFillPattern& value);
    int32_t Replace(int32_t i, const TTbuFillPattern& value);
    // Fills 0 and 1 are always no fill and gray 12.5%.
    void EnsureDefaults();
};

class TXFRecordEqualityComparer final : public IEqualityComparer<const TXFRecord*> {
public:
    int32_t GetHashCode(const TXFRecord* const& key) const override { return key->GetHashCode(); }
    bool Equals(const TXFRecord* const& a, const TXFRecord* const& b) const override { return a->Equals(*b); }
    static const TXFRecordEqualityComparer& Instance();
};

class TStyleRecordList;
class TFontRecordList;
class TFormatRecordList;
class TWorkbookPalette;

// ARGB colours of the XFs, each with whether an indexed colour uses it, in the order they were
// first met.
class TUsedColorDictionary {
public:
    struct TItem {
        int32_t ARGB;
        bool UsedAsIndexed;
    };
    // The flag is stored when it is true or the colour is new: once used as indexed, always so.
    void Add(int32_t argb, bool usedAsIndexed);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const std::vector<TItem>& Items() const { return FItems; }

private:
    std::vector<TItem> FItems;
    TuDictionary<int32_t, int32_t> FIndex;
};

// The file XF numbers of one binary save: style XF 0 is 0, the outline styles 1..14, cell XF 0 is
// 15, the other style XFs follow from 16 and the other cell XFs after the last style.
struct TXFSaveMap {
    std::vector<int32_t> StyleFileXF;
    // The highest file number a style XF got, at least 15.
    int32_t LastStyleFileXF = 15;
    // XF records written, fillers included.
    int32_t XFRecordCount = 0;
    // 0 for an index outside the style list.
    int32_t StyleFile(int32_t styleXF) const {
        return styleXF >= 0 && size_t(styleXF) < StyleFileXF.size() ? StyleFileXF[size_t(styleXF)] : 0;
    }
    int32_t CellFile(int32_t cellXF) const {
        if (cellXF <= 0) return 15;
        return LastStyleFileXF + cellXF;
    }
};

class TXFRecordList : public TBaseRecordList<TXFRecord> {
public:
    TXFRecordList();
    ~TXFRecordList() override;

    // The cached index of an equal XF, or -1.
    int32_t TryFind(const TXFRecord& xf) const;
    // Every change to a stored XF goes through here so that the cache stays right.
    template <class F>
    void ModifyXF(int32_t index, F&& change) {
        TXFRecord* xf = GetItem(index);
        Unmap(xf, index);
        xf->ClearHash();
        change(*xf);
        FCache.AddOrSetValue(xf, index);
    }
    // Every XF whose parent is styleXF follows the changed style, or gets parent 0 when it is
    // deleted.
    void UpdateChangedStyleInCellXF(int32_t styleXF, const TXFRecord& style, bool deleted);
    void Clear() override;
    // A list without XFs gets one made from the default cell format on font 0 (the default font
    // replaces font 0 or becomes it), parent style XF 0.
    void EnsureDefaultXF(TFontRecordList& fonts, TFormatRecordList& formats, TBorderList& borders,
                         TPatternList& fills);
    // Style XF 0 is named "Normal" when no style has that name.
    static void EnsureNormalStyle(TStyleRecordList& styles);

    // Writes this list of style XFs and the cell XFs in file order (see TXFSaveMap), then, when
    // any XF needs one and extensions are wanted, XFCRC and the XFEXT records. More than 4000 XFs
    // raise adapter error 74; a style XF that would be written twice, adapter error 4.
    void SaveAll(IDataStream& writer, IValueWorkbook* workbook, const TXFRecordList& cells,
                 const TStyleRecordList& styles, const TFontRecordList& fonts, const TBorderList& borders,
                 const TPatternList& fills, bool writeExtensions, TXFSaveMap& map) const;
    // The bytes SaveAll writes.
    int64_t SaveAllSize(const TXFRecordList& cells, const TStyleRecordList& styles, const TFontRecordList& fonts,
                        const TBorderList& borders, const TPatternList& fills, bool writeExtensions) const;
    // The file numbers SaveAll gives.
    TXFSaveMap PlanSave(const TXFRecordList& cells, const TStyleRecordList& styles) const;

    // Takes over every XF of another workbook's list (a Pocket Excel file's temporary workbook):
    // font numbers above 0 move up by fontOffset and one more above 3, number formats are found
    // or added in targetFormats by their text, borders and fills are found or added in the
    // target lists by value. The source list is left empty.
    using TBaseRecordList<TXFRecord>::CopyFrom; // the list's own copy stays callable beside this one
    void CopyFrom(TXFRecordList& source, int32_t fontOffset, const TFormatRecordList& sourceFormats,
                  const TBorderList& sourceBorders, const TPatternList& sourceFills, TFormatRecordList& targetFormats,
                  TBorderList& targetBorders, TPatternList& targetFills);
    // The palette entries 0..entryCount-1 that an indexed colour of any XF uses.
    std::vector<bool> MarkUsedPaletteColors(int32_t entryCount, const TFontRecordList& fonts, const TPatternList& fills,
                                            const TBorderList& borders, IValueWorkbook* workbook = nullptr) const;
    // Gives the palette entries 3..entryCount-1 that no indexed colour uses the colours of the
    // XFs that the palette cannot show exactly, in the order they were met, until either runs out.
    // Colours an indexed colour already uses are in the palette and are not placed again.
    void FillFreePaletteEntries(int32_t entryCount, TWorkbookPalette& palette, IValueWorkbook* workbook,
                                const TFontRecordList& fonts, const TPatternList& fills,
                                const TBorderList& borders) const;

    // Whole-list size and save are not used for XF lists: core error 0 / adapter error 0.
    int64_t TotalSize() const override;
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;

protected:
    void OnAdd(TXFRecord* record, int32_t index) override;
    void OnDelete(TXFRecord* record, int32_t index) override;

private:
    // Drops the cache entry of the XF at index, handing it to another equal XF if there is one.
    void Unmap(const TXFRecord* xf, int32_t index, bool deleting = false);
    TuDictionary<const TXFRecord*, int32_t> FCache;
};

// Where each file XF went while a binary workbook loads.
struct TBiff8XFPos {
    int32_t Index = 0;
    bool IsStyle = false;
};

class TBiff8XFMap final : public ICellXFMap {
public:
    TBiff8XFMap(TXFRecordList& styleXFs, TXFRecordList& cellXFs) : FStyles(styleXFs), FCells(cellXFs) {}
    // The XF goes to the style list or the cell list by IsStyle; its file position is recorded.
    void AddXF(TRecordPtr<TXFRecord> xf);
    // 0 for 0, negative, out-of-range and style XFs; one past the workbook's XFs is told with the
    // record being read. Inline: every cell of a binary load asks.
    int32_t GetCellXFIndex(int32_t fileXF) const override {
        if (fileXF <= 0) return 0;
        if (fileXF >= Count()) [[unlikely]]
            return ReportXFPastTheList(fileXF);
        const TBiff8XFPos& p = FPositions[static_cast<size_t>(fileXF)];
        return p.IsStyle ? 0 : p.Index;
    }
    [[gnu::cold, gnu::noinline]] int32_t ReportXFPastTheList(int32_t fileXF) const;
    // 0 for out-of-range and cell XFs.
    int32_t GetStyleXFIndex(int32_t fileXF) const;
    // -1 when out of range.
    int32_t GetXFIndex(int32_t fileXF, bool& isStyle) const;
    int32_t Count() const { return static_cast<int32_t>(FPositions.size()); }
    // Applies each extension whose XF number names a file XF.
    void ApplyXFExt(const TXFExtRecordList& exts, TFontRecordList& fonts, TBorderList& borders,
                    TPatternList& fills, IValueWorkbook* workbook);
    TXFRecordList& StyleXFs() const { return FStyles; }
    TXFRecordList& CellXFs() const { return FCells; }

private:
    TXFRecordList& FStyles;
    TXFRecordList& FCells;
    std::vector<TBiff8XFPos> FPositions;
};

} // namespace tabulo
