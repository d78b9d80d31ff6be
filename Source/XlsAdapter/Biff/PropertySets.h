#pragma once
// OLE property sets: the document properties of a binary workbook ("\005SummaryInformation" and
// "\005DocumentSummaryInformation"). One section is read into a dictionary from property id to
// typed values, its texts decoded with the section's code page.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Source/XlsAdapter/Biff/OleProperty.h"
#include "Source/XlsAdapter/Model/DocumentProperties.h"

namespace tabulo {

class TOle2File;

using TPropertyList = std::unordered_map<uint32_t, TOleValAndType>;

class TOle2Properties {
public:
    // Property ids with a meaning of their own.
    static constexpr uint32_t DictionaryId = 0;
    static constexpr uint32_t CodePageId = 1;

    // Reads one section of the property stream that is current in ole; a section index beyond the
    // stream's sections leaves the dictionary empty. With skipLinks, ids 12 and 13 (heading pairs
    // and document parts of DocumentSummaryInformation) are left out.
    void Load(TOle2File& ole, bool skipLinks, int32_t sectionIndex);

    const TPropertyList& Properties() const { return FProperties; }

    // A property whose value could not be read: the others of the section are kept without it.
    struct TSkippedProperty {
        int32_t Id;
        int64_t Position; // of its value in the stream (of its table entry when that places it outside)
        std::u16string Reason;
    };
    // Those of the last Load, in stream order; the caller tells of them.
    const std::vector<TSkippedProperty>& Skipped() const { return FSkipped; }
    // The values of an id, or nothing.
    std::vector<TOleProperty> GetValues(uint32_t id) const;
    // The values as text joined with ";".
    std::u16string GetText(uint32_t id) const;
    // Kind codes: 0 text, 1 floating point, 2 integer, 3 Boolean, 4 date-time, 5 none.
    static std::u16string GetTypedText(const TOleValAndType& value, int32_t& kind);

    // Rewrites the creation (id 12) and last-saved (id 13) dates of section 0 in place, where they
    // are file times; the stream's bytes are written straight back through ole.
    void UpdateSaveDates(TOle2File& ole, bool setCreated, double created, bool setSaved, double saved);

private:
    void ReadHeader(TOle2File& ole);
    bool ReadSectionList(TOle2File& ole, int32_t sectionIndex);
    void ReadSection(TOle2File& ole, bool skipLinks);

    uint32_t FSectionCount = 0;
    TPropertyList FProperties;
    std::vector<TSkippedProperty> FSkipped;
};

} // namespace tabulo
