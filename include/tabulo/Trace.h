#pragma once
// The load-error trace: what a tolerant load lives with, told to whoever listens.
#include "Source/Core/Foundation/Trace.h"
