#pragma once
// ASCII-only text helpers: trimming, case mapping and caseless comparison that leave other
// characters as they are.
#include "Source/Core/Foundation/AsciiText.h"
