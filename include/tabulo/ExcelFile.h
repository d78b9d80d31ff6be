#pragma once
// The abstract workbook interface that the workbook-file object implements.
#include "Source/XlsAdapter/WorkbookFile/ExcelFile.h"
