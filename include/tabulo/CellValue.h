#pragma once
// Typed cell values and their text forms.
#include "Source/Core/Values/CellValue.h"
#include "Source/Core/Values/CellValueText.h"
