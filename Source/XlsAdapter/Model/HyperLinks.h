#pragma once
// The hyperlinks of a sheet: one HLINK record per cell range (the hyperlink object of Office
// documents: class id, flags, strings and a URL or file moniker), each with an optional screen tip,
// kept in a list with a quad tree over their ranges.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/ExcelRange.h"
#include "Source/XlsAdapter/Model/QuadTree.h"

namespace tabulo {

enum THyperLinkType : int32_t { hlUrl = 0, hlLocalFile = 1, hlUNC = 2, hlCurrentWorkbook = 3 };

struct THyperLink {
    int32_t LinkType = hlUrl;
    std::u16string Description;
    std::u16string TargetFrame;
    // The place inside the target (after "#").
    std::u16string TextMark;
    // The URL, file path or UNC path.
    std::u16string Text;
    // The screen tip.
    std::u16string Hint;

    static THyperLink Create(int32_t linkType, std::u16string text, std::u16string description,
                             std::u16string targetFrame, std::u16string textMark, std::u16string hint = {}) {
        return THyperLink{linkType, std::move(description), std::move(targetFrame), std::move(textMark),
                          std::move(text), std::move(hint)};
    }
    void Clear() { *this = THyperLink(); }
    // Type 0 and the four texts empty; the hint does not count.
    bool IsEmpty() const {
        return LinkType == hlUrl && Description.empty() && TargetFrame.empty() && TextMark.empty() && Text.empty();
    }
    bool operator==(const THyperLink&) const = default;
};

// SCREENTIP (0x0800): the hint of the link before it.
class TScreenTipRecord : public TBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0800;
    // Longest text a record holds; a longer hint is written cut.
    static constexpr size_t MaxChars = 255;
    explicit TScreenTipRecord(std::u16string text) : Text(std::move(text)) {}
    // The text of a body; nothing for one shorter than its 12-byte frame.
    static std::optional<std::u16string> TextFromBiff(std::span<const uint8_t> data);

    int32_t FirstRow = 0, LastRow = 0, FirstCol = 0, LastCol = 0;
    std::u16string Text;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo*) const override { return ShallowClone(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TScreenTipRecord(*this)); }
    int32_t GetId() const override { return RecordId; }
    // A record for the text and range; nothing for an empty text.
    static void Write(IDataStream& writer, std::u16string_view text, const TExcelRange& range);
    // Nothing for an empty text.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override;

private:
    TScreenTipRecord(const TScreenTipRecord& o)
        : TBaseRecord(), FirstRow(o.FirstRow), LastRow(o.LastRow), FirstCol(o.FirstCol), LastCol(o.LastCol),
          Text(o.Text) {}
};

class THLinkRecord : public TBaseRecord, public TExcelRange {
public:
    static constexpr int32_t RecordId = 0x01B8;
    THLinkRecord() = default;
    // The link of an HLINK body; nothing when a string or moniker runs past the data.
    static TRecordPtr<THLinkRecord> CreateFromBiff(std::span<const uint8_t> data);
    // 0-based range (top, left, bottom, right) and the link.
    static TRecordPtr<THLinkRecord> CreateFromHyperLink(const TXlsCellRange& range, const THyperLink& value);

    int32_t LinkType = hlCurrentWorkbook;
    std::u16string Description, TargetFrame, TextMark, Text;
    TRecordPtr<TScreenTipRecord> ScreenTip;

    THyperLink GetHyperLink() const;
    void SetHyperLink(const THyperLink& value);
    TXlsCellRange GetRange() const { return TXlsCellRange::Create(FirstRow, FirstCol, LastRow, LastCol); }
    void Offset(int32_t rows, int32_t cols);
    // Follows count blocks of the range's size inserted at its top (rows) or left (columns);
    // negative counts delete them. Only for an edit inside the link's own sheet: rows move when
    // the range spans the link's columns, columns when it spans its rows, never across the edge of
    // the range. Adapter errors 49 and 50 when a bound leaves the sheet.
    void ShiftOnInsert(const TXlsCellRange& range, int32_t rowCount, const TSheetInfo& sheetInfo, int32_t colCount);

    // The body without the range (the form drawing objects embed); adapter error 80 for a link
    // type outside 0..3.
    std::vector<uint8_t> GetBodyBytes() const;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    std::unique_ptr<TExcelRange> Clone() const override;
    int32_t GetId() const override { return RecordId; }
    // HLINK, then the screen tip with the link's range.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override;
    // As SaveToStream and TotalSize, for a link that meets the range; nothing otherwise.
    void SaveInRange(IDataStream& writer, const TSaveData& saveData, const TXlsCellRange& range) const;
    int32_t TotalSizeInRange(const TXlsCellRange& range) const;
    // By first row, then first column.
    int32_t CompareTo(const TBaseRecord& other) const override;

private:
    THLinkRecord(const THLinkRecord& other);
    // Writes (or, without a writer, measures) the body.
    int32_t WriteBody(IDataStream* writer, bool withRange) const;
};

class THLinkList {
public:
    // Appends; the list owns the record. Returns its index.
    int32_t Add(TRecordPtr<THLinkRecord> record);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    THLinkRecord& GetItem(int32_t index) const;
    void Delete(int32_t index);
    // Sets the 0-based range of a link.
    void SetRange(int32_t index, const TXlsCellRange& range);
    // Every link that meets the range (or, insideOnly, lies inside it).
    template <class F>
    void ForEachInRange(const TXlsCellRange& range, bool insideOnly, F&& action) {
        EnsureIndex();
        FIndex.Query(range.Top, range.Left, action, insideOnly ? 1 : 0, range.Right, range.Bottom);
    }
    // Internal error for the list itself.
    void CopyFrom(const THLinkList& source);
    // Clones of the source's links that lie inside the range, moved by the offsets. Nothing
    // without a source.
    void CopyObjectsFrom(const THLinkList* source, const TXlsCellRange& range, TSheetInfo* sheetInfo,
                         int32_t colOffset, int32_t rowOffset);
    // rowCount (colCount) copies of the range are inserted at the destination: the links follow
    // the insertion, and unless copyMode is InsertWithoutCopy the inserted blocks receive the
    // links inside the range as PasteRange places them.
    void InsertAndCopyRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol, TSheetInfo& sheetInfo,
                            int32_t copyMode, int32_t rowCount, int32_t colCount);
    // rowCopies x colCopies blocks of the range's size, from (destRow, destCol) on, receive the
    // links lying inside the range as they are before anything lands. A cell holds one link at
    // most: the cells of the blocks first lose the links they had (a link reaching past the blocks
    // keeps its other cells, in up to four pieces). Adapter errors 49 and 50 when the blocks pass
    // the sheet's last row or column; nothing changes then.
    void PasteRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol, int32_t rowCopies,
                    int32_t colCopies, TSheetInfo* sheetInfo);
    // rowCount blocks of the range's rows (colCount of its columns) go: links inside them go, the
    // others follow.
    void DeleteRange(const TXlsCellRange& range, int32_t rowCount, TSheetInfo& sheetInfo, int32_t colCount);
    // The links inside the range move with it; the cells it lands on lose the links they had, as
    // in PasteRange. Only for a move inside this list's sheet.
    void MoveRange(const TXlsCellRange& range, int32_t destRow, const TSheetInfo& sheetInfo, int32_t destCol);
    // Removes the links that lie inside the range.
    void ClearRange(const TXlsCellRange& range);
    // Sorted by position, each link and its screen tip; with a range, only the links that meet it.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, const TXlsCellRange* range = nullptr);
    int32_t TotalSize(const TXlsCellRange* range = nullptr) const;

    // The copy mode that inserts room and copies nothing.
    static constexpr int32_t InsertWithoutCopy = 2;

private:
    void EnsureIndex();
    void IndexLink(THLinkRecord* link);
    // The cells of the area lose their links: a link inside it goes, one that meets it keeps the
    // rest of its cells. The links in keep (sorted by std::less) stay as they are.
    void CutOut(const TXlsCellRange& area, const std::vector<const THLinkRecord*>* keep = nullptr);

    std::vector<TRecordPtr<THLinkRecord>> FItems;
    TQuadTree<THLinkRecord> FIndex;
    bool FDirty = true;
};

} // namespace tabulo
