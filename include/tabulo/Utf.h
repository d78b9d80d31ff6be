#pragma once
// UTF-8 and UTF-16 conversions at the edges of the library.
#include "Source/Core/Foundation/Utf.h"
