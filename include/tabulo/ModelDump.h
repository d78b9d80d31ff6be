#pragma once
// The model of an open workbook as JSON, for tools, tests and benchmarks that show what was read.
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
