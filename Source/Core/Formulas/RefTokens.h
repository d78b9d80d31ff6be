#pragma once
// Cell and area references: plain (ptgRef, ptgArea), relative to the cell a shared formula or a
// relative name is applied to (ptgRefN, ptgAreaN), and 3D through an EXTERNSHEET entry (ptgRef3d,
// ptgArea3d), each with a #REF! form that keeps the class and changes only the id.
//
// Grid formats (the grid relative offsets wrap around): 0 = 16384 x 256, 1 = the binary grid of
// 65536 x 256, 2 = the model's own grid.
#include <cstdint>
#include <memory>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

inline constexpr int32_t GridFormat16K = 0;
inline constexpr int32_t GridFormatBiff8 = 1;
inline constexpr int32_t GridFormatModel = 2;

// The largest row and column index of a grid format (format 2 for any other code).
int32_t GridMaxRow(int32_t format);
int32_t GridMaxColumn(int32_t format);

// Into 0..M by whole grid sizes.
int32_t WrapRow(int64_t row, int32_t format);
int32_t WrapColumn(int64_t col, int32_t format);
// Unchanged when absolute, else into -H..H - 1 with H = (M + 1) / 2.
int32_t WrapRowOffset(int64_t offset, bool isAbsolute, int32_t format);
int32_t WrapColumnOffset(int64_t offset, bool isAbsolute, int32_t format);
int32_t WrapSignedOffset(int64_t offset, int32_t maxIndex);

class TBaseRefToken : public TBaseParsedToken {
public:
    explicit TBaseRefToken(int32_t id) : TBaseParsedToken(0), FId(id) {}

    int32_t Id() const noexcept { return FId; }
    int32_t DoGetId() const override { return FId; }
    TBaseParsedToken* WithTokenId(int32_t newId, TFunctionCache* cache) override {
        FId = newId;
        return this;
    }
    bool SameToken(const TBaseParsedToken* other) const override;

    // The 0x2A, 0x2B, 0x3C and 0x3D forms.
    bool IsRefError() const;
    // The N classes: unset coordinates hold offsets from the base cell.
    virtual bool IsRelativeMode() const { return false; }
    int32_t ResolveRow(int32_t row, bool isAbsolute, int32_t baseRow, int32_t offset) const;
    int32_t ResolveCol(int32_t col, bool isAbsolute, int32_t baseCol, int32_t offset) const;
    // The absolute token for a base cell; core error 0 where the class has none (only RefN and
    // AreaN have one).
    virtual std::unique_ptr<TBaseRefToken> ToAbsolute(int32_t baseRow, int32_t baseCol, int32_t format) const;
    // Moves the relative coordinates of the N classes, keeping them in the signed range of the grid.
    virtual void OffsetRelative(int32_t rowOffset, int32_t colOffset, int32_t format) {}
    // Turns the token into its #REF! form (nothing when it already is one).
    void ToRefError();

    // value += delta, or ToRefError (value unchanged) when the result leaves 0..max or, with
    // checkDeleted, when value lies in the -delta rows or columns being deleted at start.
    void ShiftOrInvalidate(int32_t& value, int32_t start, int32_t delta, int32_t max, bool checkDeleted);

protected:
    // What ToRefError adds to the id.
    virtual int32_t RefErrorDelta() const = 0;

private:
    int32_t FId;
};

class TRefToken : public TBaseRefToken {
public:
    TRefToken(int32_t id, int32_t row, int32_t col, bool rowAbs, bool colAbs)
        : TBaseRefToken(id), Row(row), Col(col), RowAbs(rowAbs), ColAbs(colAbs) {}

    int32_t Row;
    int32_t Col;
    bool RowAbs;
    bool ColAbs;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TRefToken>(*this); }
    TParsedTokenPtr CloneForList() override;
    bool SameToken(const TBaseParsedToken* other) const override;
    void OffsetRelative(int32_t rowOffset, int32_t colOffset, int32_t format) override;

    // The row and column for a base cell: stored values, or base + offset in the N classes.
    int32_t GetRow(int32_t baseRow) const { return ResolveRow(Row, RowAbs, baseRow, 0); }
    int32_t GetCol(int32_t baseCol) const { return ResolveCol(Col, ColAbs, baseCol, 0); }

protected:
    int32_t RefErrorDelta() const override { return 6; }
};

class TRefNToken : public TRefToken {
public:
    // Relative coordinates are wrapped into the signed range of the format.
    TRefNToken(int32_t id, int32_t row, int32_t col, bool rowAbs, bool colAbs, int32_t format);

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TRefNToken>(*this); }
    TParsedTokenPtr CloneForList() override;
    bool IsRelativeMode() const override { return true; }
    std::unique_ptr<TBaseRefToken> ToAbsolute(int32_t baseRow, int32_t baseCol, int32_t format) const override;

protected:
    int32_t RefErrorDelta() const override { return -2; }
};

class TRef3dToken : public TRefToken {
public:
    TRef3dToken(int32_t id, int32_t externSheet, int32_t row, int32_t col, bool rowAbs, bool colAbs)
        : TRefToken(id, row, col, rowAbs, colAbs), ExternSheet(externSheet) {}

    int32_t ExternSheet;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TRef3dToken>(*this); }
    TParsedTokenPtr CloneForList() override;
    int32_t GetExternSheet() const override { return ExternSheet; }
    void SetExternSheet(int32_t externSheet) override { ExternSheet = externSheet; }
    bool SameToken(const TBaseParsedToken* other) const override;

protected:
    int32_t RefErrorDelta() const override { return 2; }
};

class TRef3dNToken : public TRef3dToken {
public:
    TRef3dNToken(int32_t id, int32_t externSheet, int32_t row, int32_t col, bool rowAbs, bool colAbs,
                 int32_t format);

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TRef3dNToken>(*this); }
    TParsedTokenPtr CloneForList() override;
    bool IsRelativeMode() const override { return true; }
};

class TAreaToken : public TBaseRefToken {
public:
    TAreaToken(int32_t id, int32_t row1, int32_t col1, bool row1Abs, bool col1Abs, int32_t row2, int32_t col2,
               bool row2Abs, bool col2Abs)
        : TBaseRefToken(id), Row1(row1), Row2(row2), Col1(col1), Col2(col2), Row1Abs(row1Abs), Col1Abs(col1Abs),
          Row2Abs(row2Abs), Col2Abs(col2Abs) {}

    int32_t Row1, Row2;
    int32_t Col1, Col2;
    bool Row1Abs, Col1Abs, Row2Abs, Col2Abs;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAreaToken>(*this); }
    TParsedTokenPtr CloneForList() override;
    bool SameToken(const TBaseParsedToken* other) const override;
    void OffsetRelative(int32_t rowOffset, int32_t colOffset, int32_t format) override;

    int32_t GetRow1(int32_t baseRow) const { return ResolveRow(Row1, Row1Abs, baseRow, 0); }
    int32_t GetCol1(int32_t baseCol) const { return ResolveCol(Col1, Col1Abs, baseCol, 0); }
    int32_t GetRow2(int32_t baseRow) const { return ResolveRow(Row2, Row2Abs, baseRow, 0); }
    int32_t GetCol2(int32_t baseCol) const { return ResolveCol(Col2, Col2Abs, baseCol, 0); }

    void ShiftRow1(int32_t start, int32_t delta, int32_t max, bool checkDeleted) {
        ShiftOrInvalidate(Row1, start, delta, max, checkDeleted);
    }
    void ShiftRow2(int32_t start, int32_t delta, int32_t max, bool checkDeleted) {
        ShiftOrInvalidate(Row2, start, delta, max, checkDeleted);
    }
    void ShiftCol1(int32_t start, int32_t delta, int32_t max, bool checkDeleted) {
        ShiftOrInvalidate(Col1, start, delta, max, checkDeleted);
    }
    void ShiftCol2(int32_t start, int32_t delta, int32_t max, bool checkDeleted) {
        ShiftOrInvalidate(Col2, start, delta, max, checkDeleted);
    }

    // Deletes -count x (rows of range) rows from range.Top (0-based): the area shrinks, moves up,
    // or becomes #REF! when it lies wholly in the deleted block. Areas reaching the last row keep it.
    void DeleteRowsInArea(int32_t baseRow, int32_t count, const TXlsCellRange& range);
    // The same on columns.
    void DeleteColumnsInArea(int32_t baseCol, int32_t count, const TXlsCellRange& range);

protected:
    int32_t RefErrorDelta() const override { return 6; }
};

class TAreaNToken : public TAreaToken {
public:
    TAreaNToken(int32_t id, int32_t row1, int32_t col1, bool row1Abs, bool col1Abs, int32_t row2, int32_t col2,
                bool row2Abs, bool col2Abs, int32_t format);

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAreaNToken>(*this); }
    TParsedTokenPtr CloneForList() override;
    bool IsRelativeMode() const override { return true; }
    std::unique_ptr<TBaseRefToken> ToAbsolute(int32_t baseRow, int32_t baseCol, int32_t format) const override;

protected:
    int32_t RefErrorDelta() const override { return -2; }
};

class TArea3dToken : public TAreaToken {
public:
    TArea3dToken(int32_t id, int32_t externSheet, int32_t row1, int32_t col1, bool row1Abs, bool col1Abs,
                 int32_t row2, int32_t col2, bool row2Abs, bool col2Abs)
        : TAreaToken(id, row1, col1, row1Abs, col1Abs, row2, col2, row2Abs, col2Abs), ExternSheet(externSheet) {}

    int32_t ExternSheet;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TArea3dToken>(*this); }
    TParsedTokenPtr CloneForList() override;
    int32_t GetExternSheet() const override { return ExternSheet; }
    void SetExternSheet(int32_t externSheet) override { ExternSheet = externSheet; }
    bool SameToken(const TBaseParsedToken* other) const override;

protected:
    int32_t RefErrorDelta() const override { return 2; }
};

class TArea3dNToken : public TArea3dToken {
public:
    TArea3dNToken(int32_t id, int32_t externSheet, int32_t row1, int32_t col1, bool row1Abs, bool col1Abs,
                  int32_t row2, int32_t col2, bool row2Abs, bool col2Abs, int32_t format);

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TArea3dNToken>(*this); }
    TParsedTokenPtr CloneForList() override;
    bool IsRelativeMode() const override { return true; }
};

} // namespace tabulo
