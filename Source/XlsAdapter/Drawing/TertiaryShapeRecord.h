#pragma once
// The tertiary property record (0xF122) that follows a shape's property table: entries in the
// table's own format, kept as raw bytes. Newer writers put the shape's DrawingML package and the
// tooltip of its link there.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Drawing/DrawingText.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Drawing/ShapeGeometry.h"
#include "Source/XlsAdapter/Drawing/ShapeStyles.h"

namespace tabulo {

inline constexpr int32_t EscherTertiaryOptId = 0xF122;
inline constexpr int32_t HyperlinkHintProperty = 0x38D;
inline constexpr int32_t XlsxShapeDefinitionProperty = 0x3A9;

class TEscherOPTRecord;

// What the DrawingML definition of a shape says of it, as far as the binary shape can take it.
struct TXlsxShapeDefinition {
    // The escher shape type of its preset; 0 without one.
    int32_t ShapeType = 0;
    // Null where the definition does not say.
    IShapeGeom Geometry;
    IShapeFill Fill;
    IShapeLine Line;
    std::u16string Name;
    std::u16string Title;
    std::u16string AltText;
    // False when the text stays upright whatever the shape's rotation.
    bool TextRotates = false;
    // The text body: its body properties, list styles and paragraphs.
    TTxPr TextProperties;
    // The font and effect references of the shape's style; null where it has none.
    IShapeFont Font;
    IShapeEffects Effects;
    // The escher options the definition states (adjust values, rotation, ...); null without any.
    IShapeOptionList ShapeOptions;
    // Where a member of a group stands in its group; empty for a shape that stands alone.
    TChildAnchor ChildAnchor;
};

// Reads the package a definition is stored as. A package that cannot be read raises the package
// reader's error.
class IShapeDefinitionReader {
public:
    virtual ~IShapeDefinitionReader() = default;
    virtual TXlsxShapeDefinition ReadShapeDefinition(std::span<const uint8_t> package) = 0;
};

class TEscherXlsxShapeRecord final : public TEscherDataRecord {
public:
    // precedingOpt: the property table that stands right before the record in its container, which
    // takes the definition once the record is loaded (may be null).
    TEscherXlsxShapeRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                           TEscherDwgCache* dwgCache, TEscherContainerRecord* parent,
                           TEscherOPTRecord* precedingOpt = nullptr)
        : TEscherDataRecord(header, groupCache, dwgCache, parent), PrecedingOpt(precedingOpt) {}
    // A record that holds only the tooltip.
    static std::unique_ptr<TEscherXlsxShapeRecord> NewHintRecord(std::u16string_view text,
                                                                 TEscherDwgGroupCache* groupContext,
                                                                 TEscherDwgCache* context,
                                                                 TEscherContainerRecord* parent);
    std::unique_ptr<TEscherRecord> Clone() const override;

    // The stored package of the DrawingML definition; empty without one. Adapter error 20 for a
    // table that runs past the record.
    std::span<const uint8_t> DefinitionPackage() const;
    // The definition, read once through reader (nothing is read without one).
    const TXlsxShapeDefinition& GetDefinition(IShapeDefinitionReader* reader);
    bool Parsed() const { return FParsed; }
    // Once loaded: the preceding property table takes the definition's shape type, geometry, fill
    // and line.
    void AfterLoadWith(IShapeDefinitionReader* reader);

    TEscherOPTRecord* PrecedingOpt = nullptr;

private:
    TEscherXlsxShapeRecord(const TEscherXlsxShapeRecord& other, int)
        : TEscherDataRecord(other, 0), FParsed(other.FParsed), FDefinition(other.FDefinition) {}
    bool FParsed = false;
    TXlsxShapeDefinition FDefinition;
};

// The property table takes a shape definition: a preset without an escher form of its own
// (types 1000 and up) becomes the shape's type unless the shape is a picture frame; the geometry
// and the numbers and texts of the definition's options are taken unless the definition names
// the type the shape already has and that type is none, a picture frame or a custom outline; the
// font, effects and child anchor always. The file keeps the table as it was written.
void SetXlsxShape(TEscherOPTRecord& opt, const TXlsxShapeDefinition& definition);

// Sets (bytes followed by extra zero bytes) or, without bytes, removes a complex property of a
// tertiary record, keeping the entries sorted by id. Adapter error 20 for a table that runs past
// the record.
void SetTertiaryProperty(TEscherDataRecord& record, int32_t id, const std::vector<uint8_t>* bytes, int32_t extra);
// The tooltip as stored: UTF-16LE and one closing NUL; an empty text removes it.
void SetHyperlinkHint(TEscherDataRecord& record, std::u16string_view text);
std::u16string GetHyperlinkHint(const TEscherDataRecord& record);

} // namespace tabulo
