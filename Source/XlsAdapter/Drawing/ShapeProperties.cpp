/*
 * Answers questions about one shape from the fields its reader filled. Groups form a tree through
 * FChildren, and the two effective getters look into the first child where a group has no anchor
 * of its own. The description and the fill picture come from the shape options, whose pointer may
 * be null and is tested before use. Clone rebuilds each part held by pointer, so a copy can be
 * changed without touching its source.
 */
#include "Source/XlsAdapter/Drawing/ShapeProperties.h"

#include <climits>

#include "Source/XlsAdapter/Drawing/DrawingRichText.h"

#include "Source/Core/Foundation/Checked.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/EmbeddedObjects.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"

namespace tabulo {

TShapeConnector TShapeConnector::Create(int32_t shapeId, int32_t site) {
    // Both numbers are stored one higher, so shape 0 at site 0 becomes {1, 1} and stays distinct
    // from the all-zero "not connected" record.
    return TShapeConnector{CheckedAdd(shapeId, 1), CheckedAdd(site, 1)};
}

// The ranges are inclusive and adjoin: 36 gives 1, 37 gives 2, while 31 and 41 both give 3.
int32_t ConnectorTypeFromShapeType(int32_t shapeType) {
    if (shapeType == 32) return 0;
    if (shapeType >= 33 && shapeType <= 36) return 1;
    if (shapeType >= 37 && shapeType <= 40) return 2;
    return 3;
}

const IShapeProperties& TShapePropertiesList::Get(int32_t index) const {
    // The negative test must come before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= Count()) throw Exception(u"Index out of bounds");
    return FItems[static_cast<size_t>(index)];
}

std::shared_ptr<TShapePropertiesList> TShapePropertiesList::Clone() const {
    auto r = std::make_shared<TShapePropertiesList>();
    // A null member stays null in the copy, so positions match the source list.
    for (const IShapeProperties& p : FItems) r->Add(p ? p->Clone() : nullptr);
    return r;
}

IShapeProperties MakeShapeProperties() { return std::make_shared<TShapeProperties>(); }

// Index 1 reads item 0; index 0 becomes -1 and raises the list's exception.
IShapeProperties TShapeProperties::GetChild(int32_t index) const { return FChildren->Get(index - 1); }

IShapeProperties TShapeProperties::Clone() const {
    IShapeProperties r = std::make_shared<TShapeProperties>(*this);
    // The member copy shares what it points to: the copy gets its own.
    r->FChildren = FChildren->Clone();
    if (ShapeOptions) r->ShapeOptions = ShapeOptions->Clone();
    if (Geometry) r->Geometry = Geometry->Clone();
    if (Fill) r->Fill = Fill->Clone();
    if (Line) r->Line = Line->Clone();
    if (Font) r->Font = Font->Clone();
    return r;
}

TRichString TShapeProperties::GetText(IDrawingTextWorkbook* workbook) const {
    if (Text.ParagraphCount() == 0) return TRichString();
    return DrawingTextToRichString(Text, workbook, Font.get());
}

// Goes down through first children until a shape has an anchor or no children; a null first child
// ends the descent with this shape's own options.
IShapeOptionList TShapeProperties::GetEffectiveShapeOptions() const {
    if (Anchor.HasValue() || ChildCount() == 0) return ShapeOptions;
    const IShapeProperties& first = FChildren->Get(0);
    return first ? first->GetEffectiveShapeOptions() : ShapeOptions;
}

TClientAnchor TShapeProperties::GetEffectiveAnchor() const {
    // Narrower than the options getter: it needs at least two children, looks one level down, and
    // accepts only a first child of shape type 0.
    if (Anchor.IsEmpty() && ChildCount() > 1) {
        const IShapeProperties& first = FChildren->Get(0);
        if (first && first->ShapeType == 0) return first->Anchor;
    }
    return Anchor;
}

std::u16string TShapeProperties::GetDescription() const {
    const IShapeOptionList options = GetEffectiveShapeOptions();
    if (!options) return {};
    std::u16string s = options->GetString(ShapeOption::wzDescription, u"");
    if (s.empty()) s = options->GetString(0x0C0, u"");
    // An empty text counts as missing at each step. The name used last is this shape's own, even
    // when the options came from a child.
    if (s.empty()) s = options->GetString(ShapeOption::gtextRTF, ShapeName);
    return s;
}

// The option holds either the picture bytes or a picture number in the workbook. Width and height
// stay 0 whenever null is returned, as they are set only after a picture was written.
std::unique_ptr<TMemoryStream> TShapeProperties::GetFillPicture(IEmbeddedObjects* workbook, double& width,
                                                                double& height) const {
    constexpr TShapeOption FillWidth = 0x189, FillHeight = 0x18A;
    constexpr double EmuPerPoint = 12700;
    width = height = 0;
    if (!ShapeOptions) return nullptr;
    auto stream = std::make_unique<TMemoryStream>();
    const TShapeOptionValue value = ShapeOptions->GetValue(ShapeOption::fillBlip);
    if (value.IsByteArray() && value.Bytes) {
        const TXlsImgType kind = PictureTypeFromBlip(*value.Bytes);
        if (kind == TXlsImgType::Unknown) return nullptr;
        const std::vector<uint8_t> file = SaveBlipPicture(*value.Bytes, kind);
        if (!file.empty()) stream->Write(file.data(), file.size());
    } else if (value.IsNumber() && value.Number > 0 && value.Number <= INT32_MAX && workbook) {
        // A stored picture of no kind the library can name is no picture either.
        if (workbook->GetImageData(static_cast<int32_t>(value.Number), GetRelativePath(), *stream, false, true, false,
                                   TXlsImgType::Unknown) == TXlsImgType::Unknown)
            return nullptr;
    } else {
        return nullptr;
    }
    // Catches both sources, including a blip that saved to an empty file.
    if (stream->Size() == 0) return nullptr;
    stream->SetPosition(0);
    // A stored width of 1270000 gives 1270000 / 12700 = 100 points; a missing one gives 0.
    width = ShapeOptions->GetInt64(FillWidth, 0) / EmuPerPoint;
    height = ShapeOptions->GetInt64(FillHeight, 0) / EmuPerPoint;
    return stream;
}

// Drops the first path step: "\3\5\2" gives "5\2", and "\3" gives an empty text.
std::u16string TShapeProperties::GetRelativePath() const {
    if (!NestedPath.starts_with(u'\\')) return {};
    const size_t next = NestedPath.find(u'\\', 1);
    if (next == std::u16string::npos) return {};
    return NestedPath.substr(next + 1);
}

std::u16string TShapeProperties::GetShapeIdKey() const { return u"|" + FromAscii(std::to_string(ShapeId)); }

} // namespace tabulo
