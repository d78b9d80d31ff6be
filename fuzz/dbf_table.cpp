// Opens arbitrary bytes as a FoxPro table with its memo file, reads every field of every record,
// then edits the first record and appends one. Input: u16 length of the .dbf part, the .dbf bytes,
// the .fpt bytes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "Platform/Dbf/DbfTable.h"

namespace {

// The folder of this process's table files, removed at exit so that runs leave nothing behind.
const std::filesystem::path& Folder() {
    struct TFolder {
        std::filesystem::path Path =
            std::filesystem::temp_directory_path() / ("tabulo-fuzz-dbf-" + std::to_string(::getpid()));
        TFolder() { std::filesystem::create_directories(Path); }
        ~TFolder() {
            std::error_code ec;
            std::filesystem::remove_all(Path, ec);
        }
    };
    static const TFolder folder;
    return folder.Path;
}

void Write(const std::filesystem::path& p, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t dbfSize = std::min<size_t>(data[0] | (size_t(data[1]) << 8), size - 2);
    Write(Folder() / "t.dbf", data + 2, dbfSize);
    Write(Folder() / "t.fpt", data + 2 + dbfSize, size - 2 - dbfSize);
    tabulo::TDbfTable table(u"T");
    try {
        table.Open(Folder() / "t.dbf");
    } catch (const tabulo::Exception&) {
        return 0;
    }
    int64_t rows = 0;
    for (table.First(); !table.Eof() && rows < 1000; table.Next(), ++rows) {
        for (int i = 0; i < table.FieldCount(); ++i) {
            tabulo::TDbfField& f = table.Fields(i);
            try {
                (void)f.AsString();
                (void)f.IsEmpty();
                if (f.DataType() == 'L') (void)f.AsBoolean();
                else (void)f.AsInteger();
            } catch (const tabulo::Exception&) {
            }
        }
    }
    auto fill = [&table] {
        for (int i = 0; i < table.FieldCount(); ++i) {
            tabulo::TDbfField& f = table.Fields(i);
            f.SetAsString(f.DataType() == 'L' ? u"T" : f.DataType() == 'N' ? u"1" : u"a memo or text value");
        }
    };
    try {
        table.First();
        if (!table.Eof()) {
            table.Edit();
            fill();
            table.Post();
        }
        table.AppendBlank();
        fill();
        table.Commit();
    } catch (const tabulo::Exception&) {
    }
    return 0;
}
