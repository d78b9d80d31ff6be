#pragma once
// Colours: plain ARGB, spreadsheet colours (palette, theme, automatic) and DrawingML colours.
#include "Source/Core/Values/UIColor.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/DrawingColor.h"
