// Hostile workbooks of any kind: the bytes are opened with format detection (binary workbooks of
// every generation, packages, encrypted files, Pocket Excel) and the whole model, cells included,
// is dumped as JSON. Seed it with real workbooks, and with files that carry the features a dump
// shows. A binary workbook that opens then has its document properties cleared, which rewrites the
// compound file it keeps.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

using namespace tabulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream input(TBytes(data, data + size));
    TModelDumpOptions options;
    options.Cells = true;
    std::ostringstream out;
    // A refused file becomes an error document; the dump itself must never fail.
    DumpWorkbookStream(input, u"fuzz", std::nullopt, options, out);
    try {
        TMemoryStream again(TBytes(data, data + size));
        TXlsFile file;
        file.Open(again);
        if (!file.KeptStreams().empty()) file.ClearDocumentProperties();
    } catch (const Exception&) {
        // Refused files and refused rewrites raise the library's errors; anything else is a finding.
    }
    return 0;
}
