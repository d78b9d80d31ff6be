// Hostile workbooks of any kind: the bytes are opened with format detection (binary workbooks of
// every generation, packages, encrypted files, Pocket Excel) and the whole model, cells included,
// is dumped as JSON. Seed it with real workbooks, and with files that carry the features a dump
// shows.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"

using namespace tabulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream input(TBytes(data, data + size));
    TModelDumpOptions options;
    options.Cells = true;
    std::ostringstream out;
    // A refused file becomes an error document; the dump itself must never fail.
    DumpWorkbookStream(input, u"fuzz", std::nullopt, options, out);
    return 0;
}
