#pragma once
// The cell values python3-xlrd reads from .xls files (tests/common/xlrd_values.py), and the
// comparison of one of our cell values with one of xlrd's.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Source/Core/Values/CellValue.h"

namespace tabulo::test {

struct TXlrdCell {
    int32_t Row = 0, Col = 0; // 0-based
    char Kind = 0;            // N number, T text, B boolean, E error
    std::string Value;        // number as Python's repr, text as UTF-8, 0/1, error code
};

struct TXlrdBook {
    int DateMode = -1;
    bool Failed = false; // xlrd could not read the file
    std::vector<std::pair<std::u16string, std::vector<TXlrdCell>>> Sheets;
};

// Runs the oracle over the files; by file name (without folder).
std::map<std::string, TXlrdBook> ReadXlrdValues(const std::vector<std::filesystem::path>& files,
                                                int* exitCode);

// The kind and value of one of our cells in the oracle's terms (kind 0: an empty cell); formulas
// stand for their cached result.
void DescribeCellValue(const TCellValue& v, char& kind, std::string& text, double& number);
// True when v equals xlrd's cell; ours describes v for a message.
bool SameAsXlrd(const TXlrdCell& cell, const TCellValue& v, std::string& ours);

} // namespace tabulo::test
