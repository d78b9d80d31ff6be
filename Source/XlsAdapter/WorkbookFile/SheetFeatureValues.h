#pragma once
// The values the workbook interface exchanges for a sheet's conditional formats, tables and table
// styles. Ranges are 1-based, as everywhere in the interface; formulas are texts with their
// leading "=", measured from the first cell of the block or table they belong to.
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Core/Formulas/TableDefinitions.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/XlsAdapter/Features/ConditionalFormats.h"
#include "Source/XlsAdapter/Features/DataConnections.h"
#include "Source/XlsAdapter/Features/DataValidation.h"
#include "Source/XlsAdapter/Model/CustomDataStorage.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"

namespace tabulo {

// One threshold of a colour scale, data bar or icon set: its kind (TCfValueKind), the value as a
// formula text (empty for minimum and maximum) and whether the value itself counts.
struct TConditionalFormatValuePoint {
    int32_t Kind = cfvNum;
    std::u16string Value;
    bool GreaterOrEqual = true;
};

// One rule of a conditional-format block, with the fields of the stored rule.
struct TConditionalFormatRule {
    int32_t Kind = cfkCellIs;    // TCfRuleKind
    int32_t Operator = 0;        // cell-value rules: 1 between .. 8 less than or equal
    std::u16string Formula1;     // "=..." or empty
    std::u16string Formula2;
    int32_t Priority = 0;
    bool StopIfTrue = false;
    int32_t DxfId = -1;          // the workbook's differential format the rule applies; -1 none
    bool Bottom = false;
    bool Percent = false;
    int32_t Rank = 0;
    int32_t TimePeriod = 0;
    bool BelowAverage = false;
    bool EqualAverage = false;
    int32_t StdDev = 0;
    // Colour scales, data bars and icon sets: their thresholds; a colour scale's colours (one
    // per threshold), a data bar's fill colour; an icon set's set (1 "3Arrows" .. 20 "5Boxes").
    std::vector<TConditionalFormatValuePoint> Values;
    std::vector<TExcelColor> Colors;
    int32_t IconSet = 0;
};

// A conditional-format block: the ranges it covers and its rules in order.
struct TConditionalFormatDefinition {
    std::vector<TXlsCellRange> Ranges;
    std::vector<TConditionalFormatRule> Rules;
};

// A table as the interface describes it. Columns empty when a table is added: named after the
// header cells.
struct TTableDefinition {
    std::u16string Name;
    TXlsCellRange Range = TXlsCellRange::Null(); // header and totals rows included
    std::u16string Comment;
    TTableStyle Style;
    bool HasHeaderRow = true;
    bool HasTotalsRow = false;
    bool HasAutoFilter = true;
    std::vector<TTableColumnDefinition> Columns;
};

// One element of a table style: its type (0 whole table .. 27 page field values), band size and
// the differential format it applies (into the workbook's list for the workbook's own styles, into
// the style's own list for a built-in one).
struct TTableStyleElement {
    int32_t Type = 0;
    int32_t BandSize = 1;
    int32_t DxfId = -1;
};

struct TTableStyleDefinition {
    std::u16string Name;
    bool IsTable = true;
    bool IsPivot = true;
    bool BuiltIn = false;
    std::vector<TTableStyleElement> Elements;
};

} // namespace tabulo
