#pragma once
// The reports of a load: what the loaders left out or kept in another form, collected from the trace.
#include "Source/XlsAdapter/WorkbookFile/LoadReports.h"
