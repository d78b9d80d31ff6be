#pragma once
// Text with formatting runs, as cells display it.
#include "Source/Core/Values/RichString.h"
