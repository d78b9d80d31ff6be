#pragma once
// The fuzz targets of the replay program: each target's source compiles with its libFuzzer entry
// points renamed after the target (see fuzz/CMakeLists.txt), and a generated table lists them.
#include <cstddef>
#include <cstdint>

struct TFuzzTarget {
    const char* Name;
    int (*TestOneInput)(const uint8_t* data, size_t size);
    int (*Initialize)(int* argc, char*** argv); // null when the target has none
};

extern const TFuzzTarget FuzzTargets[];
extern const size_t FuzzTargetCount;
