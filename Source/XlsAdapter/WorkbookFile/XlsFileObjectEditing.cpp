// Editing the active sheet's pictures and shapes: picture settings, new shapes from their shape
// properties, object texts and shape hyperlinks, and stored pictures written in file form.
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/DefaultShapeProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetAutoShape.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxShapeReader.h"

namespace tabulo {

namespace {

// Handed to CheckRange as the number of the parameter that an out-of-range picture index is
// reported under.
constexpr int32_t EditedImageParam = 6;

// A "shapeGeom" element holding one prstGeom (named by its prst attribute) or custGeom.
IShapeGeom ReadShapeGeomXml(std::u16string_view xml) {
    // The reader works on bytes, so the UTF-16 text is encoded as UTF-8 and kept in a local stream
    // for as long as the reader is used.
    const std::string utf8 = ToUtf8(xml);
    TMemoryStream stream(TBytes(utf8.begin(), utf8.end()));
    std::unique_ptr<TOpenXmlReader> reader = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
    reader->SetMainNamespace(u"");
    bool more = reader->NextTag();
    const std::u16string root = more ? std::u16string(reader->GetLocalName()) : std::u16string();
    // Text without a single tag leaves root empty and ends in the same error as a wrong root name;
    // the name that was found goes into the message.
    if (root != u"shapeGeom") TbuMessages::RaiseError(TTbuErr::InvalidShapeGeomRoot, {root});
    // An empty shapeGeom element has no inner tag to move to, so more turns false and the
    // first-element error below is raised with an empty name. The loop after this passes over end
    // tags until a start tag or the end of shapeGeom is reached.
    more = !reader->IsEmptyElement() && reader->NextTag();
    while (more && reader->IsEndElement() && reader->GetLocalName() != u"shapeGeom") more = reader->NextTag();
    const std::u16string first = more && !reader->IsEndElement() ? std::u16string(reader->GetLocalName())
                                                                  : std::u16string();
    if (first != u"prstGeom" && first != u"custGeom")
        TbuMessages::RaiseError(TTbuErr::InvalidShapeGeomFirstElement, {first});
    // A custGeom carries no preset name, so ReadGeometry gets an empty one. The reader still
    // stands on the geometry element when it is handed over, so nothing may advance it in between.
    const std::u16string preset = first == u"prstGeom" ? reader->GetAttribute(u"prst") : std::u16string();
    return TXlsxShapeReader(*reader).ReadGeometry(preset);
}

} // namespace

void TXlsFile::SetImageProperties(int32_t imageIndex, const TImageProperties* properties) {
    TSheet& sheet = ActiveSection();
    // The index is checked before the null test, so a bad index is an error even when there are no
    // properties to apply. ImageCount is 0 without a drawing or picture list, which makes the
    // range 1 to 0 and refuses every index before Pictures is used below.
    CheckRange(imageIndex, 1, ImageCount(), EditedImageParam);
    if (!properties) return;
    TEscherOPTRecord* opt = sheet.Drawing->Context.Pictures->Items(imageIndex - 1);
    ApplyImageProperties(*opt, properties, properties->ShapeName);
    // Settings back at their defaults are written too: the table may hold other values.
    opt->SetPreferRelativeResize(properties->PreferRelativeSize);
    opt->SetLockProportions(properties->LockAspectRatio);
    opt->SetPictureBiLevel(properties->BiLevel);
    opt->SetPictureGray(properties->Grayscale);
    // An empty alternative text writes nothing at this point, so it does not overwrite what the
    // table holds.
    if (!properties->AltText.empty()) opt->SetAltText(properties->AltText);
    // The property table's parent is the container of the shape, and the anchor is reached through
    // it. An absent anchor, or one of another type, gives null and the position stays as it is.
    TEscherSpContainerRecord* shape = ShapeOfContainer(dynamic_cast<TEscherContainerRecord*>(opt->Parent));
    auto* stored = shape ? dynamic_cast<TEscherImageAnchorRecord*>(shape->ClientAnchor()) : nullptr;
    // A picture inside a group is placed by the group.
    if (stored && properties->Anchor.HasValue()) {
        TSheetAnchorSizes sizes(sheet);
        // Callers count rows and columns from 1, the stored anchor from 0: row 5 is written as row
        // 4.
        stored->FromClientAnchor(properties->Anchor.CopyDecRowCol(), &sizes);
    }
}

int32_t TXlsFile::AddAutoShape(const TShapeProperties* shapeProperties) {
    TSheet& sheet = ActiveSection();
    const int32_t kind = SheetType();
    // For other kinds of sheet nothing is added, and -1 cannot be mistaken for an object index.
    if (kind != 0 && kind != 1) return -1;
    AddSheetAutoShape(sheet, Globals().FunctionCache, shapeProperties, nullptr, TDrawingMLWorkbook{this, this},
                      ReadShapeGeomXml);
    // A ShapeId other than 0 is a number chosen by the caller, so the shape cache is sorted again
    // after the shape is added. IfCreated is asked first, so that the test does not bring a
    // drawing into being.
    if (shapeProperties->ShapeId != 0 && sheet.Drawing.IfCreated() && sheet.Drawing.IfCreated()->Context.Shapes)
        sheet.Drawing->Context.Shapes->Sort();
    // The count doubles as the 1-based index of the last object.
    return ObjectCount();
}

void TXlsFile::SetObjectDrawingText(int32_t objectIndex, std::u16string_view objectPath,
                                    const TDrawingRichString& text) {
    SetObjectRichText(objectIndex, objectPath, DrawingTextToRichString(text, this, nullptr));
}

void TXlsFile::SetObjectPropertyHyperlink(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId,
                                          const TDrawingHyperlink& link) {
    TEscherOPTRecord& opt = ObjectOptions(objectIndex, objectPath);
    // This option leaves before the empty-link test, so SetClickHyperlink also receives empty
    // links and has to deal with them itself.
    if (optionId == ShapeOption::pihlShape) {
        SetClickHyperlink(opt, link);
        return;
    }
    if (link.IsEmpty()) {
        opt.RemoveProperty(optionId);
        return;
    }
    // The property holds the body of a hyperlink record as raw bytes. That record type wants a
    // cell range, and a shape has none, so a range of zeros fills the place.
    const std::vector<uint8_t> bytes =
        THLinkRecord::CreateFromHyperLink(TXlsCellRange::Create(0, 0, 0, 0), link.ToHyperLink())->GetBodyBytes();
    opt.SetBytes(optionId, &bytes);
}

void TXlsFile::SaveBlipToStream(std::span<const uint8_t> blip, TXlsImgType kind, TStream& stream) {
    // A picture that yields no bytes leaves the stream untouched.
    const std::vector<uint8_t> file = SaveBlipPicture(blip, kind);
    if (!file.empty()) stream.Write(file.data(), file.size());
}

} // namespace tabulo
