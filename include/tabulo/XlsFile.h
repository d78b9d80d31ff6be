#pragma once
// The workbook-file object: opens a workbook of any kind and reads its sheets and cells.
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
