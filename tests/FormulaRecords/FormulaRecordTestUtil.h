/*
 * Packs rows, columns, options and token bytes into little-endian record bodies without the record
 * header, then replays them into a small in-memory sheet. Tests feed a body to TSheetLoad, whose
 * methods share one function cache, cell list and shared-formula list. Call order matters: a
 * SHRFMLA, ARRAY or TABLE body belongs to the formula loaded just before it, so Formula must come
 * first. Text then reads a cell back as formula text.
 */
#pragma once
// Builders of FORMULA, SHRFMLA, ARRAY and TABLE record data for the formula record tests.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Source/Core/Formulas/TokenCache.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Model/CellList.h"

namespace tabulo::test {

using Bytes = std::vector<uint8_t>;

// Low byte first, and bits above 16 are dropped: 0x0102 gives 02 01, and a row of -1 gives FF FF.
inline void PutWord(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// The number 0 as a result: eight zero bytes.
inline const Bytes ZeroResult = Bytes(8, 0);

// FORMULA data: row, column, XF 15, result bytes, options, reserved, cce, tokens (+ extra data).
inline Bytes FormulaData(int32_t row, int32_t col, const Bytes& tokens, const Bytes& result = ZeroResult,
                         uint16_t options = 0, int32_t cce = -1) {
    Bytes b;
    PutWord(b, static_cast<uint32_t>(row));
    PutWord(b, static_cast<uint32_t>(col));
    PutWord(b, 15);
    // The result must be eight bytes: that puts the token length at offset 20 and the tokens at
    // 22.
    b.insert(b.end(), result.begin(), result.end());
    PutWord(b, options);
    b.insert(b.end(), 4, 0);
    // A cce below the token size makes the remaining bytes extra data; a larger one claims bytes
    // the record lacks.
    PutWord(b, static_cast<uint32_t>(cce < 0 ? static_cast<int32_t>(tokens.size()) : cce));
    b.insert(b.end(), tokens.begin(), tokens.end());
    return b;
}

// ptgExp pointing at a master cell.
inline Bytes ExpToken(int32_t row, int32_t col) {
    Bytes b = {0x01};
    PutWord(b, static_cast<uint32_t>(row));
    PutWord(b, static_cast<uint32_t>(col));
    return b;
}

// SHRFMLA data over rows r1..r2, columns c1..c2.
inline Bytes ShrFmlaData(int32_t r1, int32_t r2, int32_t c1, int32_t c2, const Bytes& tokens) {
    Bytes b;
    PutWord(b, static_cast<uint32_t>(r1));
    PutWord(b, static_cast<uint32_t>(r2));
    // Columns take one byte here, so 255 is the highest and 256 would wrap to 0.
    b.push_back(static_cast<uint8_t>(c1));
    b.push_back(static_cast<uint8_t>(c2));
    PutWord(b, 0);
    PutWord(b, static_cast<uint32_t>(tokens.size()));
    b.insert(b.end(), tokens.begin(), tokens.end());
    return b;
}

inline Bytes ArrayData(int32_t r1, int32_t r2, int32_t c1, int32_t c2, const Bytes& tokens,
                       uint16_t options = 0) {
    Bytes b;
    PutWord(b, static_cast<uint32_t>(r1));
    PutWord(b, static_cast<uint32_t>(r2));
    b.push_back(static_cast<uint8_t>(c1));
    b.push_back(static_cast<uint8_t>(c2));
    PutWord(b, options);
    // Four filler bytes push the token length to offset 12 and the tokens to 14.
    b.insert(b.end(), {0x11, 0x22, 0x33, 0x44});
    PutWord(b, static_cast<uint32_t>(tokens.size()));
    b.insert(b.end(), tokens.begin(), tokens.end());
    return b;
}

// Inputs go row before column, input 1 before input 2; four of them make a 16-byte body.
inline Bytes TableData(int32_t r1, int32_t r2, int32_t c1, int32_t c2, uint16_t options,
                       std::initializer_list<uint16_t> inputs) {
    Bytes b;
    PutWord(b, static_cast<uint32_t>(r1));
    PutWord(b, static_cast<uint32_t>(r2));
    b.push_back(static_cast<uint8_t>(c1));
    b.push_back(static_cast<uint8_t>(c2));
    PutWord(b, options);
    for (uint16_t v : inputs)
        PutWord(b, v);
    return b;
}

// A sheet's cells being loaded the way the binary loader feeds them.
struct TSheetLoad {
    TFunctionCache Cache;
    TCellList Cells;
    TShrFmlaRecordList Shared;
    // Not owned: the record lives in its cell.
    TFormulaRecord* Last = nullptr;

    TFormulaRecord* Formula(const Bytes& data) {
        auto f = TFormulaRecord::CreateFromBiff(nullptr, Cache, data);
        // A pointer whose master is already in Shared is resolved here; one loaded before its
        // master's SHRFMLA stays a pointer.
        Shared.ResolveFormula(*f, GridFormatBiff8Code);
        // Taken before the move below, which empties f.
        TFormulaRecord* raw = f.get();
        const int32_t row = raw->Row;
        Cells.AddCell(TCell::Create(raw->Column, 15, std::move(f)), row);
        Last = raw;
        return raw;
    }
    void ShrFmla(const Bytes& data) { Shared.AddFromBiff(nullptr, Cache, data, Last, GridFormatBiff8Code); }
    void Array(const Bytes& data) { AttachArrayFromBiff(nullptr, Cache, TArrayRecord::RecordId, data, Last); }
    void Table(const Bytes& data) { AttachTableFromBiff(TTableRecord::RecordId, data, Last); }
    void Number(int32_t row, int32_t col, double v) {
        Cells.AddCell(TCell::Create(col, 15, TNumberRecord::CreateBest(v)), row);
        // A number breaks the link, so a SHRFMLA, ARRAY or TABLE right after it has no formula to
        // join.
        Last = nullptr;
    }
    std::u16string Text(int32_t row, int32_t col) {
        int32_t xf;
        TCellValue v;
        Cells.GetCellValue(row, col, xf, v);
        return v.IsFormula() ? v.RichText.ToString() : u"(no formula)";
    }
    static constexpr int32_t GridFormatBiff8Code = 1;
};

} // namespace tabulo::test
