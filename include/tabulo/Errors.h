#pragma once
// The library's exceptions and their numbered messages.
#include "Source/Core/Foundation/Errors.h"
