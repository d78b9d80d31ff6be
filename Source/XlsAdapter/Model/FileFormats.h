#pragma once
// The format of an open call and of the last load, and the version of a new workbook.
#include <cstdint>

namespace tabulo {

// What an open call asks for; Automatic tries the binary workbook, then the package, then
// Pocket Excel (never text). FileFormat reports the value of the last load (Xls for every
// binary generation).
enum class TWorkbookFileFormat : int32_t { Automatic = 0, Xls = 1, Text = 2, Pxl = 3, Xlsx = 4, Xlsm = 5 };

// The program version a workbook is made for (templates of new files, the understood level of
// package extensions, the version a binary file was last saved with).
enum class TExcelFileFormat : int32_t { v2003, v2007, v2010, v2013, v2016, v2019 };

} // namespace tabulo
