#pragma once
// Sheet limits, and the values that name cells and ranges with their A1 and R1C1 text forms:
// sheet-name quoting, book and sheet prefixes, whole rows and whole columns. Rows and columns are
// 1-based.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tabulo {

class ISheetWorkbook;
struct TXlsCellRange;

struct TbuConsts {
    static constexpr int32_t MaxRowIndex = 1048575;
    static constexpr int32_t MaxRowCount = 1048576;
    static constexpr int32_t MaxColumnIndex = 16383;
    static constexpr int32_t MaxColumnCount = 16384;
    static constexpr int32_t MaxColumnLetters = 3;
    static constexpr int32_t MaxFormulaLength = 8192;
    static constexpr int32_t MaxFormulaStringLength = 255;
    static constexpr int32_t MaxFormulaLengthLegacy = 1024;
    static constexpr int32_t MaxRowHeightTwips = 8190;
    static constexpr double MinFontSizePoints = 1.0;
    static constexpr double MaxFontSizePoints = 409.0;
    // Text-length limits of data-validation titles and texts, and of comment authors.
    static constexpr int32_t MaxDataValidationInputTitle = 32;
    static constexpr int32_t MaxDataValidationInputText = 225;
    static constexpr int32_t MaxDataValidationErrorTitle = 32;
    static constexpr int32_t MaxDataValidationErrorText = 255;
    static constexpr int32_t MaxCommentAuthorLength = 54;

    // Compression settings of the writers (zip entries and compressed pictures): 1 fastest, 2 none,
    // 3 maximum, anything else the default.
    static inline int32_t ZipCompressionSetting = 0;
    static inline int32_t PictureCompressionSetting = 0;
    static inline double DisplayPixelsPerInch = 96.0;
    // The zlib level of a compression setting (-1 is zlib's default level).
    static constexpr int32_t CompressionLevel(int32_t setting) {
        return setting == 1 ? 1 : setting == 2 ? 0 : setting == 3 ? 9 : -1;
    }
};

// Reference styles of reference texts.
enum TReferenceStyle : int32_t { rsA1 = 0, rsR1C1 = 1 };

struct TCellAddress {
    std::u16string Sheet; // empty: no sheet
    int32_t Row = 0;
    int32_t Col = 0;
    bool RowAbsolute = false;
    bool ColAbsolute = false;
    bool HasValueMarker = false; // set by every constructor; a zero-filled address is null

    static TCellAddress Create(int32_t row, int32_t col) { return CreateOnSheet(u"", row, col, false, false); }
    static TCellAddress CreateAbs(int32_t row, int32_t col, bool rowAbsolute, bool colAbsolute) {
        return CreateOnSheet(u"", row, col, rowAbsolute, colAbsolute);
    }
    static TCellAddress CreateOnSheet(std::u16string sheet, int32_t row, int32_t col, bool rowAbsolute,
                                      bool colAbsolute) {
        return TCellAddress{std::move(sheet), row, col, rowAbsolute, colAbsolute, true};
    }
    // A1 text with an optional sheet part; core error 26 when it is none.
    static TCellAddress CreateFromText(std::u16string_view text);
    static TCellAddress Clear() { return TCellAddress{}; }

    // 0..1048576, else core error 3; 0..16384, else core error 4.
    void SetRow(int32_t row);
    void SetCol(int32_t col);

    struct TParseInfo {
        bool TrailingEmpty = true;
        bool NoRowPart = false; // R1C1 only
        bool NoColPart = false; // R1C1 only
    };
    // style rsR1C1 reads R1C1 (relative parts count from the 1-based current cell), anything else A1.
    // Reading stops with core error 10 at the formula length limit.
    bool TryParse(std::u16string_view text, int32_t style, int32_t currentRow, int32_t currentCol,
                  bool allowTrailing, TParseInfo* info = nullptr);
    bool TryParseA1(std::u16string_view text) { return TryParse(text, rsA1, 0, 0, false); }

    std::u16string CellRef() const;
    // R1C1 text relative to the 0-based base cell.
    std::u16string CellRefR1C1(int32_t baseRow, int32_t baseCol) const;
    std::u16string SheetPrefix() const;

    bool IsNull() const { return !HasValueMarker; }
    bool HasValue() const { return HasValueMarker; }
    bool Equals(const TCellAddress& o) const {
        return Row == o.Row && Col == o.Col && RowAbsolute == o.RowAbsolute && ColAbsolute == o.ColAbsolute &&
               Sheet == o.Sheet;
    }
    friend bool operator==(const TCellAddress& a, const TCellAddress& b) { return a.Equals(b); }
    int32_t GetHashCode() const;
};

struct TXlsCellRange {
    bool HasValue = false;
    int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;

    static constexpr TXlsCellRange Create(int32_t top, int32_t left, int32_t bottom, int32_t right) {
        return TXlsCellRange{true, top, left, bottom, right};
    }
    static constexpr TXlsCellRange CreateZero() { return TXlsCellRange{true, 0, 0, 0, 0}; }
    static constexpr TXlsCellRange Null() { return TXlsCellRange{false, -1, -1, -1, -1}; }
    static constexpr TXlsCellRange FullSheet() {
        return Create(1, 1, TbuConsts::MaxRowCount, TbuConsts::MaxColumnCount);
    }
    // "A1:B2" and the like; core error 28 for an empty text, 26 for anything that is no range.
    static TXlsCellRange CreateFromText(std::u16string_view text);

    TXlsCellRange Transposed() const { return TXlsCellRange{HasValue, Left, Top, Right, Bottom}; }
    TXlsCellRange OffsetTo(int32_t row, int32_t col) const {
        return TXlsCellRange{HasValue, row, col, row + Bottom - Top, col + Right - Left};
    }
    // Mode 3 moves the top to 0 and mode 2 the left to 0, whatever row or column is given.
    TXlsCellRange OffsetToByMode(int32_t row, int32_t col, int32_t mode) const {
        return OffsetTo(mode == 3 ? 0 : row, mode == 2 ? 0 : col);
    }
    bool HasRow(int32_t row) const { return Top <= row && row <= Bottom; }
    bool HasCol(int32_t col) const { return Left <= col && col <= Right; }
    bool HasCell(int32_t row, int32_t col) const { return HasRow(row) && HasCol(col); }
    bool IsNull() const { return !HasValue; }
    int32_t RowCount() const { return Bottom - Top + 1; }
    int32_t ColCount() const { return Right - Left + 1; }
    TXlsCellRange Dec() const { return TXlsCellRange{HasValue, Top - 1, Left - 1, Bottom - 1, Right - 1}; }
    TXlsCellRange Inc() const { return TXlsCellRange{HasValue, Top + 1, Left + 1, Bottom + 1, Right + 1}; }
    bool Equals(const TXlsCellRange& o) const {
        return HasValue == o.HasValue && Top == o.Top && Left == o.Left && Bottom == o.Bottom && Right == o.Right;
    }
    bool NotEquals(const TXlsCellRange& o) const { return !Equals(o); }
    friend bool operator==(const TXlsCellRange& a, const TXlsCellRange& b) { return a.Equals(b); }
    int32_t GetHashCode() const;
};

// A rectangle given by two corner addresses; neither corner may be null (core error 169).
struct TCellAddressRange {
    TCellAddress TopLeft;
    TCellAddress BottomRight;

    static TCellAddressRange Create(const TCellAddress& topLeft, const TCellAddress& bottomRight);
    void SetTopLeft(const TCellAddress& value);
    void SetBottomRight(const TCellAddress& value);
    void Clear() { *this = TCellAddressRange{}; }
    bool IsNull() const { return TopLeft.IsNull() && BottomRight.IsNull(); }
    bool HasValue() const { return !IsNull(); }
};

// A rectangle over a run of sheets (1-based sheet indexes).
struct TXls3DRange {
    bool HasValue = false;
    int32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0, Sheet1 = 0, Sheet2 = 0;

    static constexpr TXls3DRange Create(int32_t sheet1, int32_t sheet2, int32_t row1, int32_t col1, int32_t row2,
                                        int32_t col2) {
        return TXls3DRange{true, row1, col1, row2, col2, sheet1, sheet2};
    }
    void Clear() { *this = TXls3DRange{}; }
    bool Equals(const TXls3DRange& o) const {
        return HasValue == o.HasValue && Row1 == o.Row1 && Col1 == o.Col1 && Row2 == o.Row2 && Col2 == o.Col2 &&
               Sheet1 == o.Sheet1 && Sheet2 == o.Sheet2;
    }
    friend bool operator==(const TXls3DRange& a, const TXls3DRange& b) { return a.Equals(b); }
    bool IsOneCell() const { return Sheet1 == Sheet2 && Row1 == Row2 && Col1 == Col2; }
};

// Column letters of a 1-based column: 1 "A", 27 "AA", 16384 "XFD" (empty below 1).
std::u16string ColumnIndexToLetters(int32_t col);
// Column letters from start ('$' skipped with allowDollar); the index after them, or -1.
int32_t ParseColumnLetters(std::u16string_view text, int32_t start, bool allowDollar, int32_t& col);
// Digits from start to the end of the text as a row 1..1048576; the end index, or -1.
int32_t ParseRowNumber(std::u16string_view text, int32_t start, int32_t& row);
std::u16string QuoteSheetNameIfNeeded(std::u16string_view name);
bool LooksLikeCellReference(std::u16string_view text);
// Upper-cases the text and splits it at its first '!'; false in hasSheet when there is none.
void SplitSheetAndCell(std::u16string_view text, bool& hasSheet, std::u16string& sheet, std::u16string& cell);
bool UnquoteSheetName(std::u16string_view text, std::u16string& name, int32_t& endIndex);
std::u16string UnquoteText(std::u16string_view text, char16_t quote);
// "[Book1.xlsx]Sheet1:Sheet3" into book and sheets; an empty book when there is none.
void SplitBookAndSheets(std::u16string_view text, std::u16string& book, std::u16string& sheets);
bool ResolveSheetRange(ISheetWorkbook*& file, std::u16string_view text, int32_t& sheet1, int32_t& sheet2);

struct TRangeParseResult {
    int32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0, Sheet1 = 0, Sheet2 = 0;
    ISheetWorkbook* File = nullptr;
};
// Corners are given as written, not ordered ("B3:A1" keeps row 3 first).
bool TryParseRange(ISheetWorkbook* file, std::u16string_view text, int32_t defaultSheet, int32_t currentRow,
                   int32_t currentCol, int32_t style, TRangeParseResult& result);
TRangeParseResult TryParseRangeOrRaise(ISheetWorkbook* file, std::u16string_view text, int32_t defaultSheet,
                                       int32_t currentRow, int32_t currentCol, int32_t style);
// "A:C" (whole columns) or "3:1" (whole rows), in either order.
bool TryParseWholeRowsOrColumns(std::u16string_view part1, std::u16string_view part2, TRangeParseResult& result);
TCellAddress TopLeftOfRanges(std::span<const TXlsCellRange> ranges, bool zeroBased);
std::u16string R1C1Text(int32_t row, int32_t col, int32_t baseRow, int32_t baseCol, bool rowAbsolute,
                        bool colAbsolute);

} // namespace tabulo
