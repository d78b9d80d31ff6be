#pragma once
// Streams a workbook can be opened from.
#include "Source/Core/Foundation/Streams.h"
