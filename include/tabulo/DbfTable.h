#pragma once
// dBASE/FoxPro tables with memo files.
#include "Platform/Dbf/DbfTable.h"
