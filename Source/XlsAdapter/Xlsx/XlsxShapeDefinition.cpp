#include "Source/XlsAdapter/Xlsx/XlsxShapeDefinition.h"

#include <string>
#include <string_view>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Drawing/PresetShapeTypes.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxShapeReader.h"

namespace tabulo {

namespace {

constexpr std::u16string_view PartTypes[] = {
    u"http://schemas.microsoft.com/office/2006/relationships/shapeXml",
    u"http://schemas.microsoft.com/office/2006/relationships/connectorXml",
    u"http://schemas.microsoft.com/office/2006/relationships/pictureXml",
    u"http://schemas.microsoft.com/office/2006/relationships/groupShapeXml",
};

// Opens the definition's part; false when the package has none.
bool OpenDefinitionPart(TOpenXmlReader& reader) {
    for (std::u16string_view type : PartTypes)
        if (!reader.GetPackageTarget(type).empty()) {
            reader.OpenPackagePart(type, reader.Namespaces().SpreadsheetDrawing);
            return true;
        }
    return false;
}

struct TUnderstoodLevel {
    TOpenXmlReader& R;
    explicit TUnderstoodLevel(TOpenXmlReader& r) : R(r) { R.PushUnderstoodLevel(TExcelFileFormat::v2019); }
    ~TUnderstoodLevel() { R.PopUnderstoodLevel(); }
};

// The outline of the shape (its first prstGeom or custGeom, a preset starting from the preset's
// own definition with the element's adjust values), its title and whether its text turns with it.
void ReadOutline(TOpenXmlReader& reader, TXlsxShapeDefinition& definition) {
    bool geometry = false, body = false;
    bool more = reader.NextTag();
    while (more && !(geometry && body)) {
        if (reader.IsEndElement()) {
            more = reader.NextTag();
            continue;
        }
        const std::u16string_view name = reader.GetLocalName();
        if (!geometry && (name == u"prstGeom" || name == u"custGeom")) {
            // The geometry reader leaves the reader on the tag after the element.
            geometry = true;
            if (name == u"custGeom") {
                definition.Geometry = TXlsxShapeReader(reader).ReadGeometry(u"");
                continue;
            }
            const std::u16string preset = reader.GetAttribute(u"prst");
            definition.ShapeType = ShapeTypeOfPresetName(preset);
            IShapeGeom own = TXlsxShapeReader(reader).ReadGeometry(preset);
            const TShapePresets::TTable& presets = TShapePresets::ShapeList();
            const auto it = presets.find(preset);
            definition.Geometry = it == presets.end() || !it->second ? own : it->second->CloneWithAdjustList(own->AdjustValues);
            continue;
        }
        if (name == u"cNvPr" && definition.Title.empty()) definition.Title = reader.GetAttribute(u"title");
        if (!body && name == u"bodyPr") {
            body = true;
            definition.TextRotates = !reader.GetAttributeAsBoolean(u"upright", false);
        }
        more = reader.NextTag();
    }
}

} // namespace

void ReadXlsxEmbeddedObjectProps(TOpenXmlReader& reader, TWorkbookGlobals* globals,
                                 IObjectProperties& object) {
    if (!OpenDefinitionPart(reader)) return;
    std::vector<TDrawingObjectDesc> objects;
    {
        TUnderstoodLevel level(reader);
        objects = ReadXlsxShapeDefinitionPart(reader, globals);
    }
    if (!objects.empty()) object = DescribeDrawingObject(objects.front());
}

TXlsxShapeDefinition TXlsxShapeDefinitionReader::ReadShapeDefinition(std::span<const uint8_t> package) {
    TXlsxShapeDefinition definition;
    TReadOnlyMemoryStream stream(TByteSpan(package.data(), package.size()));
    bool strict = false;
    TOpenXmlReader reader(stream, strict, false, false, 0, u"", false);
    TXlsxLoaderSettings settings;
    settings.Globals = FGlobals;
    TXlsxRecordLoader loader(reader, std::move(settings));
    IObjectProperties object;
    static_cast<TBaseXlsxRecordLoader&>(loader).LoadObjectProperties(object);
    if (!object) return definition;
    definition.Name = object->ShapeName;
    definition.AltText = object->AltText;
    // A shape with effects of its own keeps the fill and line its table states.
    const TEffectStyle* own = object->EffectStyle.get();
    if (!own || !own->EffectProperties || !own->EffectProperties->HasEffects()) {
        definition.Fill = object->ShapeFill;
        definition.Line = object->ShapeLine;
    }
    definition.TextProperties = object->TextBody.Copy();
    definition.Effects = object->ShapeEffects;
    if (object->ShapeProperties) {
        definition.Font = object->ShapeProperties->Font;
        definition.ShapeOptions = object->ShapeProperties->ShapeOptions;
    }
    // The rectangle the definition gives the shape, in its group's coordinates for a member.
    if (object->Extent.Width > 0 || object->Extent.Height > 0)
        definition.ChildAnchor = TChildAnchor::Create(
            double(object->Offset.X.Emu), double(object->Offset.Y.Emu), double(object->Offset.X.Emu) + object->Extent.Width,
            double(object->Offset.Y.Emu) + object->Extent.Height);
    // A group's outline is that of its members.
    if (object->Children) return definition;
    // A second walk over the part for what the drawing reader leaves aside.
    OpenDefinitionPart(reader);
    TUnderstoodLevel level(reader);
    ReadOutline(reader, definition);
    return definition;
}

} // namespace tabulo
