/*
 * Opens a legacy workbook from a file or from bytes and hands back the stream, the compound file
 * and the filled model together. Each load selects the workbook stream first, then runs the record
 * loader over it into a fresh TWorkbook. The result is null when neither stream name is found.
 */
#include "BiffLoad/BiffLoadTestUtil.h"

#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/XlsRecordLoader.h"

namespace tabulo::test {

namespace {

bool SelectWorkbookStream(TOle2File& ole) {
    // "Workbook" is tried first; "Book" is tried only when that fails.
    return ole.TrySelectStream(u"Workbook", true) || ole.TrySelectStream(u"Book", true);
}

std::unique_ptr<TLoadedXls> Load(std::unique_ptr<TStream> input, const std::u16string& name,
                                 const std::u16string& password = {}) {
    auto r = std::make_unique<TLoadedXls>();
    // The input moves into the result before the compound file is built on it, so both live as
    // long as the loaded workbook.
    r->Input = std::move(input);
    r->Ole = std::make_unique<TOle2File>(*r->Input);
    if (!SelectWorkbookStream(*r->Ole)) return nullptr;
    r->Workbook = std::make_unique<TWorkbook>(nullptr, nullptr);
    TXlsRecordLoader loader(*r->Ole, r->Workbook->Globals(), nullptr, std::make_unique<TEncryptionData>(password),
                            nullptr, name);
    r->Workbook->LoadFromRecordLoader(loader, nullptr);
    return r;
}

} // namespace

bool IsBiff8File(const std::filesystem::path& file) {
    try {
        TFileStream input(file, TFileStream::TMode::OpenRead);
        TOle2File ole(input, true);
        if (ole.NotOle2() || !SelectWorkbookStream(ole)) return false;
        uint8_t head[8] = {};
        if (ole.StreamSize() < 8) return false;
        ole.Read(head, 8);
        // Little-endian: bytes 0-1 are record id 0x0809, bytes 4-5 version 0x0600, byte 6 the
        // globals type 0x05. The length in bytes 2-3 is not checked.
        return head[0] == 0x09 && head[1] == 0x08 && head[4] == 0x00 && head[5] == 0x06 && head[6] == 0x05;
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<TLoadedXls> LoadXls(const std::filesystem::path& file, const std::u16string& password) {
    return Load(std::make_unique<TFileStream>(file, TFileStream::TMode::OpenRead), file.filename().u16string(),
                password);
}

std::unique_ptr<TLoadedXls> LoadXlsBytes(std::vector<uint8_t> bytes) {
    return Load(std::make_unique<TMemoryStream>(std::move(bytes)), u"memory.xls");
}

} // namespace tabulo::test
