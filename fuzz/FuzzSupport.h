#pragma once
// What the workbook-loading fuzz targets share.
#include <cstdint>

#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"

namespace tabulo::fuzz {

// Reads back the value of every stored cell of every sheet, so that what a load left behind is
// touched as a caller would touch it.
inline void ReadEveryCell(TWorkbook& book) {
    for (int32_t s = 0; s < book.Sheets().Count(); ++s) {
        TSheet* sheet = book.Sheets()[s];
        if (!sheet || !sheet->Cells) continue;
        const int32_t rows = sheet->Cells->Count();
        for (int32_t r = 0; r < rows; ++r) {
            const auto& row = sheet->Cells->GetRowEntry(r);
            for (int32_t i = 0; i < row.Count(); ++i) {
                TCellValue v;
                int32_t xf;
                sheet->Cells->GetCellValue(r, row.GetItem(i).GetCol(), xf, v);
            }
        }
    }
}

} // namespace tabulo::fuzz
