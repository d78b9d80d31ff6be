/*
 * Keeps cell and style XFs in lists that can find an equal XF by content, and handles their
 * numbering on loading and saving. TBiff8XFMap splits the XFs of a file into the two lists and
 * remembers where each one went. For saving, SaveOrder lays out the file positions, and planning,
 * sizing and writing all use it, so they agree on every XF number. These save methods run on the
 * style list and take the cell list as an argument. The rest merges XFs from another workbook and
 * finds palette entries for their colours.
 */
#include "Source/XlsAdapter/Model/XFList.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/CellStyles.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/Palette.h"

namespace tabulo {

int32_t TPatternList::AddOrReference(const TTbuFillPattern& value) {
    // Refused before it enters the list, so no stored fill claims a gradient it does not have.
    // Replace keeps the same rule.
    if (value.Pattern == fpGradient && !value.Gradient) XlsMessages::RaiseError(TXlsErr::GradientMissing);
    return TRefCountedValueList::AddOrReference(value);
}

int32_t TPatternList::Replace(int32_t i, const TTbuFillPattern& value) {
    if (value.Pattern == fpGradient && !value.Gradient) XlsMessages::RaiseError(TXlsErr::GradientMissing);
    return TRefCountedValueList::Replace(i, value);
}

void TPatternList::EnsureDefaults() {
    if (Count() == 0) Add(TTbuFillPattern::InitNone());
    // Counts again after the line above, so an empty list gets both entries and a list of one gets
    // only the second. The order fixes their indexes: no fill at 0, pattern 18 at 1.
    if (Count() <= 1) {
        TTbuFillPattern gray = TTbuFillPattern::InitNone();
        gray.Pattern = 18;
        Add(gray);
    }
}

int32_t TBiff8XFMap::ReportXFPastTheList(int32_t fileXF) const {
    const TMessageArg args[] = {TMessageArg(fileXF), TMessageArg(Count())};
    ReportDroppedRecord(-1, StringFormatInvariant(u"its XF {0} is none of the workbook's {1}: it takes the default "
                                                  u"format",
                                                  args, 1));
    // Position 0 stands in for the unknown XF, so the caller can use the result like any other
    // index.
    return 0;
}

const TXFRecordEqualityComparer& TXFRecordEqualityComparer::Instance() {
    static const TXFRecordEqualityComparer instance;
    return instance;
}

TXFRecordList::TXFRecordList() : FCache(&TXFRecordEqualityComparer::Instance()) {}
// The cache keys point to the list's records, so they go before the base class lets go of the
// records. Clear follows the same order.
TXFRecordList::~TXFRecordList() { FCache.Clear(); }

int32_t TXFRecordList::TryFind(const TXFRecord& xf) const {
    const TXFRecord* key = &xf;
    const int32_t* i = FCache.Find(key);
    return i ? *i : -1;
}

void TXFRecordList::Unmap(const TXFRecord* xf, int32_t index, bool deleting) {
    // The lookup goes by content and may find the entry of an equal XF elsewhere. With equal XFs
    // at 2 and 5 the cache holds 5, so unmapping 2 changes nothing, while unmapping 5 passes the
    // entry to 2.
    const int32_t* mapped = FCache.Find(xf);
    if (mapped == nullptr || *mapped != index) return;
    FCache.Remove(xf);
    // Another equal XF takes the entry: the last one, as a rebuild in list order would give.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (i == index) continue;
        const TXFRecord* other = GetItem(i);
        if (other != nullptr && other->Equals(*xf)) {
            // On deletion, XFs after the leaving one are about to move down: with 5 leaving, an
            // equal XF now at 7 is recorded as 6.
            FCache.Add(other, deleting && i > index ? i - 1 : i);
            return;
        }
    }
}

void TXFRecordList::OnAdd(TXFRecord* record, int32_t index) {
    if (record == nullptr) return;
    // The record is already in the list here, so an index below Count() - 1 means it was not
    // appended.
    if (index < Count() - 1) {
        // Inserted inside: every later XF moved up by one.
        FCache.Clear();
        for (int32_t i = 0; i < Count(); ++i)
            if (const TXFRecord* xf = GetItem(i)) FCache.AddOrSetValue(xf, i);
        return;
    }
    // Where an equal XF is already mapped, the newer position wins, as it does in the rebuild
    // above.
    FCache.AddOrSetValue(record, index);
}

void TXFRecordList::OnDelete(TXFRecord* record, int32_t index) {
    if (FCache.Count() == 0) return;
    // The record is still in the list at this point, so Count() includes it. Removing the last one
    // moves no other XF, and Unmap alone is enough.
    const bool last = index == Count() - 1;
    if (record != nullptr) Unmap(record, index, true);
    if (last) return;
    // Later XFs move down by one: rebuild the positions of every entry but the leaving one.
    FCache.Clear();
    for (int32_t i = 0; i < Count(); ++i) {
        if (i == index) continue;
        if (const TXFRecord* xf = GetItem(i)) FCache.AddOrSetValue(xf, i > index ? i - 1 : i);
    }
}

void TXFRecordList::Clear() {
    FCache.Clear();
    TBaseRecordList::Clear();
}

void TXFRecordList::EnsureDefaultXF(TFontRecordList& fonts, TFormatRecordList& formats, TBorderList& borders,
                                    TPatternList& fills) {
    // The default XF has to be at index 0, the position other code falls back to, so it is added
    // only to an empty list.
    if (Count() > 0) return;
    Add(TXFRecord::CreateFromFormat(TTbuFormat::CreateDefault(), 0, nullptr, 0, fonts, formats, borders, fills,
                                    true));
}

void TXFRecordList::EnsureNormalStyle(TStyleRecordList& styles) {
    if (!styles.ContainsStyle(BuiltInStyleName(0, -1))) styles.SetStyle(BuiltInStyleName(0, -1), 0);
}

// Carries a change of a style to the XFs that have it as parent. After a deletion they move to
// style 0 and keep their own formatting; otherwise they take over the style's.
void TXFRecordList::UpdateChangedStyleInCellXF(int32_t styleXF, const TXFRecord& style, bool deleted) {
    for (int32_t i = Count() - 1; i >= 0; --i) {
        const TXFRecord* xf = GetItem(i);
        if (xf == nullptr || xf->ParentXF != styleXF) continue;
        // The cache finds XFs by content, so the edit goes through ModifyXF and not straight into
        // the record.
        ModifyXF(i, [&](TXFRecord& x) {
            if (deleted)
                x.ParentXF = 0;
            else
                x.ApplyParentStyle(style);
        });
    }
}

// One list cannot be sized or saved alone, because file positions depend on both lists and the
// styles. SaveAllSize and SaveAll do that work.
int64_t TXFRecordList::TotalSize() const { TbuMessages::RaiseError(TTbuErr::InternalError); }

void TXFRecordList::SaveToStream(IDataStream&, const TSaveData&, int32_t) const {
    XlsMessages::RaiseError(TXlsErr::InternalError);
}

namespace {

constexpr int32_t MaxSavedXFs = 4000;

// A style XF for an outline level the workbook has no style for.
constexpr uint8_t FillerXF[TXFRecord::DataSize] = {0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0xF0,
                                                   0, 0, 0, 0, 0,    0,    0,    0, 0xC0, 0x20};

// File position -> (is style, list index); -1 is a filler.
struct TSlot {
    bool IsStyle;
    int32_t Index;
};

std::vector<TSlot> SaveOrder(const TXFRecordList& styleXFs, const TXFRecordList& cells,
                             const TStyleRecordList& styles, TXFSaveMap& map) {
    const int32_t s = styleXFs.Count();
    const int32_t c = cells.Count();
    // The limit counts real XFs, not fillers. Adding in 64 bits keeps the sum from overflowing.
    if (int64_t(s) + c > MaxSavedXFs) XlsMessages::RaiseError(TXlsErr::TooManyCellFormats);
    map = TXFSaveMap{};
    // -1 marks a style without a file position yet. The double-placement check and the final pass
    // over the styles both depend on it.
    map.StyleFileXF.assign(size_t(s), -1);
    std::vector<TSlot> order;
    order.reserve(size_t(s) + size_t(c) + 16);
    auto placeStyle = [&](int32_t i) {
        // Two built-in names that lead to the same style XF, or one that leads to XF 0, would put
        // it in the file twice.
        if (map.StyleFileXF[size_t(i)] != -1) XlsMessages::RaiseError(TXlsErr::InvalidFile);
        map.StyleFileXF[size_t(i)] = int32_t(order.size());
        order.push_back({true, i});
    };
    if (s > 0)
        placeStyle(0);
    else
        order.push_back({true, -1});
    // Positions 1..14 belong to the outline styles, with the two kinds alternating by level: j = 1
    // is kind 1 at level 0, j = 2 is kind 2 at level 0, j = 3 is kind 1 at level 1 and j = 14 is
    // kind 2 at level 6. A missing one gets a filler, so later positions do not shift.
    for (int32_t j = 1; j <= 14; ++j) {
        const int32_t styleXF = styles.FindStyleXF(BuiltInStyleName(j % 2 == 1 ? 1 : 2, (j - 1) / 2));
        if (styleXF >= 0 && styleXF < s)
            placeStyle(styleXF);
        else
            order.push_back({true, -1});
    }
    // Position 15 is for the first cell XF, which therefore stands before the remaining styles.
    if (c > 0)
        order.push_back({false, 0});
    else
        order.push_back({true, -1});
    for (int32_t i = 0; i < s; ++i)
        if (map.StyleFileXF[size_t(i)] == -1) placeStyle(i);
    // Taken before the other cell XFs are appended. With three further styles at 16..18 this is
    // 18, and cell XF 1 follows at 19.
    map.LastStyleFileXF = std::max<int32_t>(15, int32_t(order.size()) - 1);
    for (int32_t k = 1; k < c; ++k) order.push_back({false, k});
    map.XFRecordCount = int32_t(order.size());
    return order;
}

} // namespace

TXFSaveMap TXFRecordList::PlanSave(const TXFRecordList& cells, const TStyleRecordList& styles) const {
    TXFSaveMap map;
    SaveOrder(*this, cells, styles, map);
    return map;
}

void TXFRecordList::SaveAll(IDataStream& writer, IValueWorkbook* workbook, const TXFRecordList& cells,
                            const TStyleRecordList& styles, const TFontRecordList& fonts, const TBorderList& borders,
                            const TPatternList& fills, bool writeExtensions, TXFSaveMap& map) const {
    // The whole map has to be ready before the first XF is written, since a cell XF at 15 may have
    // a parent that comes later in the file.
    const std::vector<TSlot> order = SaveOrder(*this, cells, styles, map);
    uint32_t crc = 0;
    bool anyExt = false;
    for (const TSlot& slot : order) {
        if (slot.Index < 0) {
            writer.WriteHeader(TXFRecord::RecordId, TXFRecord::DataSize);
            writer.WriteBytes(FillerXF);
            // Fillers count in the checksum and the record count like any other XF, because a
            // reader sees them as ordinary XF records.
            TXFCRCRecord::UpdateCrc(FillerXF, crc);
            continue;
        }
        const TXFRecord& xf = *(slot.IsStyle ? GetItem(slot.Index) : cells.GetItem(slot.Index));
        const bool needsExt = writeExtensions && xf.NeedsXFExt(fonts, borders, fills);
        anyExt = anyExt || needsExt;
        xf.SaveWithCrc(writer, workbook, map.StyleFile(xf.ParentXF), borders, fills, needsExt, crc);
    }
    // Without extensions there is nothing for the checksum to vouch for, so the XFCRC record is
    // left out as well.
    if (!anyExt) return;
    TXFCRCRecord::Save(writer, map.XFRecordCount, crc);
    auto writeExt = [&](const TXFRecord& xf, int32_t fileXF) {
        const std::vector<uint8_t> ext = xf.BuildXFExt(fileXF, fonts, borders, fills);
        if (ext.empty()) return;
        // A longer body is refused, as the extension is not split over several records. This also
        // keeps the size within the 16-bit header field.
        if (ext.size() > 8224) XlsMessages::RaiseError(TXlsErr::TooManyCellFormats);
        writer.WriteHeader(TXFExtRecord::RecordId, uint16_t(ext.size()));
        writer.WriteBytes(ext);
    };
    // Extensions follow list order, not file order, which works because each one carries the file
    // number of its XF.
    for (int32_t i = 0; i < Count(); ++i) writeExt(*GetItem(i), map.StyleFile(i));
    for (int32_t k = 0; k < cells.Count(); ++k) writeExt(*cells.GetItem(k), map.CellFile(k));
}

// Has to follow SaveAll step by step: the same layout, the same test for extensions, and a 4-byte
// header for each record.
int64_t TXFRecordList::SaveAllSize(const TXFRecordList& cells, const TStyleRecordList& styles,
                                   const TFontRecordList& fonts, const TBorderList& borders,
                                   const TPatternList& fills, bool writeExtensions) const {
    TXFSaveMap map;
    SaveOrder(*this, cells, styles, map);
    int64_t size = int64_t(map.XFRecordCount) * (TXFRecord::DataSize + 4);
    if (!writeExtensions) return size;
    int64_t extSize = 0;
    bool anyExt = false;
    auto add = [&](const TXFRecord& xf, int32_t fileXF) {
        if (!xf.NeedsXFExt(fonts, borders, fills)) return;
        anyExt = true;
        extSize += 4 + int64_t(xf.BuildXFExt(fileXF, fonts, borders, fills).size());
    };
    for (int32_t i = 0; i < Count(); ++i) add(*GetItem(i), map.StyleFile(i));
    for (int32_t k = 0; k < cells.Count(); ++k) add(*cells.GetItem(k), map.CellFile(k));
    // The XFCRC record is counted once, and only if some XF has an extension: 4 + 20 = 24 bytes.
    return anyExt ? size + 4 + TXFCRCRecord::DataSize + extSize : size;
}

void TBiff8XFMap::AddXF(TRecordPtr<TXFRecord> xf) {
    const bool isStyle = xf->IsStyle;
    TXFRecordList& list = isStyle ? FStyles : FCells;
    // Count() is the position the XF is about to take, so this has to come before the Add.
    FPositions.push_back(TBiff8XFPos{list.Count(), isStyle});
    list.Add(std::move(xf));
}

int32_t TBiff8XFMap::GetXFIndex(int32_t fileXF, bool& isStyle) const {
    isStyle = false;
    // An unknown number gives -1, so callers can tell it from XF 0.
    if (fileXF < 0 || fileXF >= Count()) return -1;
    const TBiff8XFPos& p = FPositions[static_cast<size_t>(fileXF)];
    isStyle = p.IsStyle;
    return p.Index;
}

int32_t TBiff8XFMap::GetStyleXFIndex(int32_t fileXF) const {
    // Unlike GetXFIndex, this falls back to style 0 for an unknown number, and also for a number
    // that belongs to a cell XF.
    if (fileXF < 0 || fileXF >= Count()) return 0;
    const TBiff8XFPos& p = FPositions[static_cast<size_t>(fileXF)];
    return p.IsStyle ? p.Index : 0;
}

// ---- colours and merging ----

void TUsedColorDictionary::Add(int32_t argb, bool usedAsIndexed) {
    if (const int32_t* at = FIndex.Find(argb)) {
        // The flag is only ever switched on: a colour once used through an index stays marked,
        // whatever later uses say.
        if (usedAsIndexed) FItems[static_cast<size_t>(*at)].UsedAsIndexed = true;
        return;
    }
    FIndex.AddOrSetValue(argb, Count());
    FItems.push_back(TItem{argb, usedAsIndexed});
}

std::vector<bool> TXFRecordList::MarkUsedPaletteColors(int32_t entryCount, const TFontRecordList& fonts,
                                                       const TPatternList& fills, const TBorderList& borders,
                                                       IValueWorkbook* workbook) const {
    std::vector<bool> used(static_cast<size_t>(std::max(entryCount, 0)), false);
    // No colour dictionary is passed here, as only the marks in used are wanted.
    for (const auto& xf : *this)
        if (xf) xf->MarkUsedColors(used, fonts, workbook, nullptr, fills, borders);
    return used;
}

void TXFRecordList::FillFreePaletteEntries(int32_t entryCount, TWorkbookPalette& palette, IValueWorkbook* workbook,
                                           const TFontRecordList& fonts, const TPatternList& fills,
                                           const TBorderList& borders) const {
    entryCount = std::clamp(entryCount, 0, TPaletteRecord::PaletteSize);
    std::vector<bool> used(static_cast<size_t>(entryCount), false);
    TUsedColorDictionary colors;
    // One pass marks the entries in use and collects the colours that are looking for a place.
    for (const auto& xf : *this)
        if (xf) xf->MarkUsedColors(used, fonts, workbook, &colors, fills, borders);
    size_t next = 0;
    const auto& items = colors.Items();
    // Entries 0..2 are left alone, and so are used ones, since XFs refer to them by index. Colours
    // already used as indexed are passed over. With 3 and 5 in use and two colours waiting, these
    // go to 4 and 6.
    for (int32_t entry = 3; entry < entryCount; ++entry) {
        if (used[static_cast<size_t>(entry)]) continue;
        while (next < items.size() && items[next].UsedAsIndexed) ++next;
        if (next >= items.size()) break;
        palette.SetColor(entry, TUIColor::FromArgbValue(items[next++].ARGB));
    }
}

void TXFRecordList::CopyFrom(TXFRecordList& source, int32_t fontOffset, const TFormatRecordList& sourceFormats,
                             const TBorderList& sourceBorders, const TPatternList& sourceFills,
                             TFormatRecordList& targetFormats, TBorderList& targetBorders, TPatternList& targetFills) {
    // Appending to the list being walked would never reach its end.
    if (&source == this) XlsMessages::RaiseError(TXlsErr::InternalError);
    for (int32_t i = 0; i < source.Count(); ++i) {
        const TXFRecord* from = source.GetItem(i);
        if (!from) continue;
        TRecordPtr<TXFRecord> xf = TBaseRecord::CloneAs(from, nullptr);
        if (xf->FontIndex > 0) {
            // Font 0 stays 0, and the others move by the offset. BIFF font numbers leave out 4, so
            // with an offset of 2, font 1 becomes 3, while font 2 reaches 4 and becomes 5. The sum
            // is 64-bit so that it can be clamped instead of overflowing.
            int64_t font = static_cast<int64_t>(xf->FontIndex) + fontOffset;
            if (font > 3) ++font;
            xf->FontIndex = static_cast<int32_t>(std::clamp<int64_t>(font, 0, INT32_MAX));
        }
        // A format the source cannot name falls back to General.
        const std::u16string text = sourceFormats.GetPxlFormat(xf->FormatIndex);
        xf->FormatIndex = text.empty() ? 0 : targetFormats.AddFormat(text);
        // Border and fill indexes mean something only in their own workbook's lists, so the value
        // is looked up in the source and added to the target. An index outside the source list
        // becomes 0.
        if (xf->BorderIndex >= 0 && xf->BorderIndex < sourceBorders.Count())
            xf->BorderIndex = targetBorders.AddOrReference(sourceBorders.Ref(xf->BorderIndex));
        else
            xf->BorderIndex = 0;
        if (xf->FillIndex >= 0 && xf->FillIndex < sourceFills.Count())
            xf->FillIndex = targetFills.AddOrReference(sourceFills.Ref(xf->FillIndex));
        else
            xf->FillIndex = 0;
        // The indexes have changed since the clone was made. The hash has to go before Add,
        // because OnAdd enters the XF in the cache by content.
        xf->ClearHash();
        Add(std::move(xf));
    }
    source.Clear();
}

} // namespace tabulo
