#pragma once
// Numbers as text and text as numbers, in the forms spreadsheets use.
#include "Source/Core/Foundation/NumberText.h"
