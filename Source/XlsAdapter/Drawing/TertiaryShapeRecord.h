#pragma once
// The tertiary property record (0xF122) that follows a shape's property table: entries in the
// table's own format, kept as raw bytes. Newer writers put the shape's DrawingML package and the
// tooltip of its link there.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Source/XlsAdapter/Drawing/EscherRecords.h"

namespace tabulo {

inline constexpr int32_t EscherTertiaryOptId = 0xF122;
inline constexpr int32_t HyperlinkHintProperty = 0x38D;

class TEscherXlsxShapeRecord final : public TEscherDataRecord {
public:
    using TEscherDataRecord::TEscherDataRecord;
    // A record that holds only the tooltip.
    static std::unique_ptr<TEscherXlsxShapeRecord> NewHintRecord(std::u16string_view text,
                                                                 TEscherDwgGroupCache* groupContext,
                                                                 TEscherDwgCache* context,
                                                                 TEscherContainerRecord* parent);
    std::unique_ptr<TEscherRecord> Clone() const override;

private:
    TEscherXlsxShapeRecord(const TEscherXlsxShapeRecord& other, int) : TEscherDataRecord(other, 0) {}
};

// Sets (bytes followed by extra zero bytes) or, without bytes, removes a complex property of a
// tertiary record, keeping the entries sorted by id. Adapter error 20 for a table that runs past
// the record.
void SetTertiaryProperty(TEscherDataRecord& record, int32_t id, const std::vector<uint8_t>* bytes, int32_t extra);
// The tooltip as stored: UTF-16LE and one closing NUL; an empty text removes it.
void SetHyperlinkHint(TEscherDataRecord& record, std::u16string_view text);
std::u16string GetHyperlinkHint(const TEscherDataRecord& record);

} // namespace tabulo
