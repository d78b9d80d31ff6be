#pragma once
// Opens BIFF8 workbooks with the BIFF8 loader straight into a workbook model, without the
// workbook-file object.
#include <filesystem>
#include <memory>
#include <string>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Model/Workbook.h"

namespace tabulo::test {

struct TLoadedXls {
    std::unique_ptr<TStream> Input;
    std::unique_ptr<TOle2File> Ole;
    std::unique_ptr<TWorkbook> Workbook;
};

// True when the file is a compound file whose workbook stream starts with a BIFF8 globals BOF.
bool IsBiff8File(const std::filesystem::path& file);
// Loads the workbook (an encrypted one with its password); the library's exceptions pass through.
std::unique_ptr<TLoadedXls> LoadXls(const std::filesystem::path& file, const std::u16string& password = {});
std::unique_ptr<TLoadedXls> LoadXlsBytes(std::vector<uint8_t> bytes);

} // namespace tabulo::test
