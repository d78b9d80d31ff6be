// The pictures of the active sheet's headers and footers, named by section and page kind in the
// sheet's header/footer drawing.
#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// The property table of the picture of a section and page kind; null when it has none.
TEscherOPTRecord* HeaderPicture(TSheet& sheet, int32_t section, int32_t page) {
    TDrawing* drawing = sheet.HeaderImages ? sheet.HeaderImages.get() : nullptr;
    // Each link of this chain may be missing: the sheet may have no header drawing, the drawing no
    // root, or the context no picture cache. All of them count as having no picture.
    TEscherBlipCache* pictures = drawing && drawing->Root() ? drawing->Context.Pictures.get() : nullptr;
    const std::u16string name = HeaderFooterImageName(section, page);
    if (!pictures || name.empty()) return nullptr;
    for (int32_t i = 0; i < pictures->Count(); ++i) {
        TEscherOPTRecord* opt = pictures->Items(i);
        // Pictures are found by shape name, ignoring ASCII case, and the first match is taken.
        if (opt && AsciiEqualsIgnoreCase(opt->GetShapeName(), name)) return opt;
    }
    return nullptr;
}

} // namespace

TXlsImgType TXlsFile::GetHeaderFooterImage(int32_t section, int32_t page, TStream& stream) {
    TEscherOPTRecord* opt = HeaderPicture(ActiveSection(), section, page);
    const TEscherBSERecord* entry = opt ? opt->GetBlip(ShapeOption::pib) : nullptr;
    // Without a picture the stream is not touched and the kind is Unknown.
    if (!entry) return TXlsImgType::Unknown;
    TXlsImgType kind = TXlsImgType::Unknown;
    const std::vector<uint8_t> file = entry->SavePicture(kind);
    // SavePicture sets the kind along with the bytes.
    if (!file.empty()) stream.Write(file.data(), file.size());
    return kind;
}

IHeaderOrFooterImageProperties TXlsFile::GetHeaderFooterImageProperties(int32_t section, int32_t page) {
    TEscherOPTRecord* opt = HeaderPicture(ActiveSection(), section, page);
    // The properties belong to the shape container around the property table, so a table with any
    // other parent gives null.
    auto* shape = opt ? dynamic_cast<TEscherSpContainerRecord*>(opt->Parent) : nullptr;
    return shape ? BuildHeaderOrFooterImageProperty(shape, this) : nullptr;
}

void TXlsFile::SetHeaderFooterImage(int32_t section, int32_t page, const THeaderOrFooterImageProperties& properties,
                                    TXlsImgType kind, const std::vector<uint8_t>* bytes) {
    TSheet& sheet = ActiveSection();
    // Null bytes mean deletion: the whole shape is taken out of its parent. If there is no such
    // picture nothing happens, and no drawing is created for it.
    if (!bytes) {
        TEscherOPTRecord* opt = HeaderPicture(sheet, section, page);
        auto* shape = opt ? dynamic_cast<TEscherContainerRecord*>(opt->Parent) : nullptr;
        if (shape && shape->Parent) shape->Parent->Children.Remove(shape);
        return;
    }
    // The header drawing is created on first use. This must come before the builder, which works
    // on the drawing by reference.
    if (!sheet.HeaderImages) sheet.HeaderImages = CreateSheetPart(sheet, false, true, TSheetPartTag<TDrawing>{});
    TDrawingBuilder builder(*sheet.HeaderImages, Globals().FunctionCache);
    builder.SetHeaderFooterImage(section, page, properties, kind, *bytes);
}

} // namespace tabulo
