#pragma once
// The document-property object of a workbook file: the OLE property sets of the compound file the
// workbook was read from, each read on first use and kept until the file changes.
#include <cstdint>
#include <memory>
#include <span>

namespace tabulo {

class TExcelFile;
class TOle2Properties;

class TDocumentProperties {
public:
    enum TSet : int32_t {
        // "\005SummaryInformation".
        Summary = 0,
        // The first section of "\005DocumentSummaryInformation".
        DocumentSummary = 1,
        // Its second section: the user-defined properties.
        UserDefined = 2,
    };

    explicit TDocumentProperties(TExcelFile* file);
    ~TDocumentProperties();
    TDocumentProperties(const TDocumentProperties&) = delete;
    TDocumentProperties& operator=(const TDocumentProperties&) = delete;

    TExcelFile* const File;

    // The set read from the compound file's bytes; null when there are none, or no such stream or
    // section, or the stream is damaged.
    const TOle2Properties* Get(TSet set, std::span<const uint8_t> compoundFile);
    // Forgets what was read (a new file, or changed bytes).
    void Forget();

private:
    // Reads the sets of one stream (SummaryInformation, or both sections of
    // DocumentSummaryInformation) and tells in one report what they could not give.
    void ReadStream(bool summary, std::span<const uint8_t> compoundFile);

    std::unique_ptr<TOle2Properties> FSets[3];
    bool FRead[3] = {false, false, false};
};

} // namespace tabulo
