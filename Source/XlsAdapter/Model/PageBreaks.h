#pragma once
// The manual page breaks of a sheet (and of each custom view of it): horizontal breaks between
// two rows spanning a run of columns, vertical breaks between two columns spanning a run of rows.
// Each list is kept sorted by position without duplicates and is written as one
// HORIZONTALPAGEBREAKS or VERTICALPAGEBREAKS record of at most 1023 breaks.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

struct TXlsCellRange;

// One break. Positions are 0-based: the first row (or column) after the break.
class TPageBreak {
public:
    virtual ~TPageBreak() = default;
    // A break at an inserted position stays where it is.
    bool KeepsPosition = false;

    virtual int32_t GetPosition() const = 0;
    virtual void SetPosition(int32_t position) = 0;
    // The position again, as the package format names it.
    int32_t GetId() const { return GetPosition(); }
    virtual int32_t GetMin() const = 0;
    virtual int32_t GetMax() const = 0;
    // Position, first and last of the span as BIFF8 words (adapter errors 49 and 50).
    virtual void ToBytes(uint8_t (&bytes)[6]) const = 0;
    virtual std::unique_ptr<TPageBreak> Clone() const = 0;
    int32_t CompareTo(const TPageBreak& other) const {
        return GetPosition() < other.GetPosition() ? -1 : GetPosition() > other.GetPosition() ? 1 : 0;
    }
};

// Between rows Row - 1 and Row, spanning columns ColStart..ColEnd.
class THPageBreak final : public TPageBreak {
public:
    THPageBreak(int32_t row, int32_t colStart, int32_t colEnd, bool keepsPosition)
        : Row(row), ColStart(colStart), ColEnd(colEnd) {
        KeepsPosition = keepsPosition;
    }
    int32_t Row, ColStart, ColEnd;
    int32_t GetPosition() const override { return Row; }
    void SetPosition(int32_t position) override { Row = position; }
    int32_t GetMin() const override { return ColStart; }
    int32_t GetMax() const override { return ColEnd; }
    void ToBytes(uint8_t (&bytes)[6]) const override;
    std::unique_ptr<TPageBreak> Clone() const override { return std::make_unique<THPageBreak>(*this); }
};

// Between columns Col - 1 and Col, spanning rows RowStart..RowEnd.
class TVPageBreak final : public TPageBreak {
public:
    TVPageBreak(int32_t col, int32_t rowStart, int32_t rowEnd, bool keepsPosition)
        : Col(col), RowStart(rowStart), RowEnd(rowEnd) {
        KeepsPosition = keepsPosition;
    }
    int32_t Col, RowStart, RowEnd;
    int32_t GetPosition() const override { return Col; }
    void SetPosition(int32_t position) override { Col = position; }
    int32_t GetMin() const override { return RowStart; }
    int32_t GetMax() const override { return RowEnd; }
    void ToBytes(uint8_t (&bytes)[6]) const override;
    std::unique_ptr<TPageBreak> Clone() const override { return std::make_unique<TVPageBreak>(*this); }
};

// HORIZONTALPAGEBREAKS (0x001B) and VERTICALPAGEBREAKS (0x001A) kept as bytes: u16 count, then
// 6 bytes per break.
class TBiff8PageBreakRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    // The stored count, cut to the entries the data holds.
    int32_t GetCount() const;
    int32_t GetPosition(int32_t i) const { return GetWord(6 * static_cast<int64_t>(i) + 2); }
    int32_t GetFirst(int32_t i) const { return GetWord(6 * static_cast<int64_t>(i) + 4); }
    int32_t GetLast(int32_t i) const { return GetWord(6 * static_cast<int64_t>(i) + 6); }
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TBiff8PageBreakRecord(*this));
    }

protected:
    TBiff8PageBreakRecord(const TBiff8PageBreakRecord&) = default;
};
using TBiff8HPageBreakRecord = TBiff8PageBreakRecord;
using TBiff8VPageBreakRecord = TBiff8PageBreakRecord;

// What the package reader and writer use of a break list.
class IPageBreakList {
public:
    virtual ~IPageBreakList() = default;
    // Appends without sorting (the list sorts itself on its next search).
    virtual void Add(int32_t position, int32_t min, bool keepsPosition, int32_t max) = 0;
    virtual int32_t Count() const = 0;
    virtual int32_t SavedCount() const = 0;
    virtual const TPageBreak& GetItem(int32_t index) const = 0;
    virtual bool TooMany() const = 0;
};

class TPageBreakList : public IPageBreakList {
public:
    static constexpr int32_t MaxBreaks = 1023;
    // The record id the list is written as.
    const int32_t RecordId;

    explicit TPageBreakList(int32_t recordId) : RecordId(recordId) {}
    TPageBreakList(const TPageBreakList&) = delete;
    TPageBreakList& operator=(const TPageBreakList&) = delete;

    int32_t Count() const override { return static_cast<int32_t>(FBreaks.size()); }
    int32_t SavedCount() const override { return Count() < MaxBreaks ? Count() : MaxBreaks; }
    const TPageBreak& GetItem(int32_t index) const override;
    bool TooMany() const override { return Count() > MaxBreaks; }
    void Add(int32_t position, int32_t min, bool keepsPosition, int32_t max) override;

    void Sort();
    // Sorts when needed; index is the break's or, not found, where it would go.
    bool Find(int32_t position, int32_t& index);
    bool HasBreak(int32_t position) { int32_t i; return Find(position, i); }
    // Nothing when a break is there; else one spanning the whole sheet, in order.
    void AddBreak(int32_t position, bool keepsPosition);
    void DeleteBreak(int32_t position);
    // The entries of a BIFF8 record, in order; a position already present is skipped, one past
    // the grid's end becomes the grid's end, and the binary format's last column (255) or row
    // (65535) of a span, or a span end past the grid, becomes the model's.
    void LoadFromRecord(const TBiff8PageBreakRecord& record);
    // Adapter error 0 for the list itself.
    void CopyFrom(const TPageBreakList* other, TSheetInfo* sheetInfo = nullptr);
    void Clear() { FBreaks.clear(); }
    // Rows for horizontal lists, columns for vertical ones. Adapter error 49 or 50 when a break
    // would pass the last row or column (that break keeps its position). A break at the grid's
    // end stands for "to the end" and stays there.
    void InsertRowsOrCols(int32_t position, int32_t count);
    void DeleteRowsOrCols(int32_t position, int32_t count);
    // Whether the break stands at the grid's end: before the sheet's last row (horizontal) or
    // column (vertical), or past it.
    bool AtGridEnd(const TPageBreak& b) const { return b.GetPosition() >= LastPosition(); }
    // The breaks inside a 0-based range among the ones that are saved.
    void GetRange(const TXlsCellRange& range, int32_t& first, int32_t& count);

    // For the whole sheet without a range. More than 1023 breaks: adapter error 36 when the save
    // asks for it, else a trace report and the first 1023.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, const TXlsCellRange* range = nullptr);
    int32_t TotalSize(const TXlsCellRange* range = nullptr);

protected:
    virtual std::unique_ptr<TPageBreak> NewBreak(int32_t position, int32_t min, int32_t max,
                                                 bool keepsPosition) const = 0;
    // The model's last row (horizontal: last column) that a whole-sheet break spans to.
    virtual int32_t LastSpan() const = 0;
    // The model's last position a break may move to.
    virtual int32_t LastPosition() const = 0;
    virtual TXlsErr TooFarError() const = 0;
    // The range's top and bottom (horizontal) or left and right (vertical).
    virtual void RangeBounds(const TXlsCellRange& range, int32_t& low, int32_t& high) const = 0;
    // The stored end that stands for the model's last column or row.
    virtual int32_t StoredLastSpan() const = 0;

private:
    std::vector<std::unique_ptr<TPageBreak>> FBreaks;
    bool FSorted = false;
};

class THPageBreakList final : public TPageBreakList {
public:
    static constexpr int32_t Id = 0x001B;
    THPageBreakList() : TPageBreakList(Id) {}

protected:
    std::unique_ptr<TPageBreak> NewBreak(int32_t position, int32_t min, int32_t max, bool keeps) const override {
        return std::make_unique<THPageBreak>(position, min, max, keeps);
    }
    int32_t LastSpan() const override;
    int32_t LastPosition() const override;
    TXlsErr TooFarError() const override { return TXlsErr::TooManyRows; }
    void RangeBounds(const TXlsCellRange& range, int32_t& low, int32_t& high) const override;
    int32_t StoredLastSpan() const override { return 255; }
};

class TVPageBreakList final : public TPageBreakList {
public:
    static constexpr int32_t Id = 0x001A;
    TVPageBreakList() : TPageBreakList(Id) {}

protected:
    std::unique_ptr<TPageBreak> NewBreak(int32_t position, int32_t min, int32_t max, bool keeps) const override {
        return std::make_unique<TVPageBreak>(position, min, max, keeps);
    }
    int32_t LastSpan() const override;
    int32_t LastPosition() const override;
    TXlsErr TooFarError() const override { return TXlsErr::TooManyColumns; }
    void RangeBounds(const TXlsCellRange& range, int32_t& low, int32_t& high) const override;
    int32_t StoredLastSpan() const override { return 65535; }
};

} // namespace tabulo
