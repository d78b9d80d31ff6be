#pragma once
// Single-byte code pages (the ANSI code page of the tables the tool writes).
#include "Platform/Text/CodePages.h"
