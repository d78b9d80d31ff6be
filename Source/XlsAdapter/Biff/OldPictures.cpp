#include "Source/XlsAdapter/Biff/OldPictures.h"

#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

void TOldPictures::Object(std::span<const uint8_t> body) {
    TMsObj95 obj{std::vector<uint8_t>(body.begin(), body.end())};
    if (obj.ObjectType() == ObjType::Picture) FPending = std::move(obj);
    else FPending.reset();
}

void TOldPictures::Picture(std::span<const uint8_t> body, const TContinueRecord* continues) {
    std::optional<TMsObj95> obj = std::move(FPending);
    FPending.reset();
    if (!obj) return;
    const TXlsImgType kind = ImData::PictureKind(body);
    if (kind != TXlsImgType::Wmf && kind != TXlsImgType::Png) return;
    TDrawingObjectDesc picture;
    picture.Picture = ImData::GetPictureBytes(body, continues);
    if (picture.Picture.empty()) return;
    picture.PictureKind = kind;
    picture.Kind = TDrawingObjectDesc::TKind::Picture;
    picture.ShapeType = DrawingShapeType::PictureFrame;
    picture.ObjType = ObjType::Picture;
    picture.NoFill = true;
    picture.NoLine = true;
    picture.Anchor = obj->GetAnchor();
    FPictures.push_back(std::move(picture));
}

void TOldPictures::EndSheet(TSheet* sheet, TWorkbookGlobals& globals) {
    FPending.reset();
    std::vector<TDrawingObjectDesc> pictures = std::move(FPictures);
    FPictures.clear();
    if (!sheet || pictures.empty() || !sheet->Drawing) return;
    BuildSheetDrawing(globals.DrawingGroup, *sheet->Drawing, pictures, globals.FunctionCache);
}

} // namespace tabulo
