#include "Source/XlsAdapter/WorkbookFile/ModelDumpShapeFields.h"

#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/PresetShapeTypes.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"

namespace tabulo {

namespace {

constexpr uint32_t FlipHFlag = 0x40, FlipVFlag = 0x80;

const char* KindOf(bool group, const TEscherSpRecord* sp, const TMsObj* obj) {
    if (group) return "group";
    const int32_t type = obj ? obj->ObjectType() : -1;
    if (type == ObjType::Comment) return "comment";
    if (type == ObjType::Chart) return "chart";
    if (obj && obj->IsOleObject()) return "ole";
    if (obj && obj->IsFormControl()) return "control";
    if (type == ObjType::Picture) return "picture";
    if (type == ObjType::Text) return "textbox";
    if (sp && (sp->GetShapeFlags() & ShapeFlags::Connector)) return "connector";
    return "shape";
}

} // namespace

void AddShapeFields(TDumpValue& o, TEscherContainerRecord* root) {
    auto* group = dynamic_cast<TEscherSpgrContainerRecord*>(root);
    TEscherSpContainerRecord* shape = group ? FindSpContainerChild(group) : dynamic_cast<TEscherSpContainerRecord*>(root);
    const TEscherSpRecord* sp = shape ? shape->Sp : nullptr;
    const TEscherOPTRecord* opt = shape ? shape->Opt : nullptr;
    const TMsObj* obj = nullptr;
    if (shape)
        for (int32_t i = 0; i < shape->Children.Count() && !obj; ++i)
            if (auto* c = dynamic_cast<TEscherClientDataRecord*>(shape->Children.Get(i)))
                obj = dynamic_cast<const TMsObj*>(c->ClientData.get());
    o.Add("kind", TDumpValue::AsciiString(KindOf(group != nullptr, sp, obj)));
    std::u16string_view preset;
    if (!sp || group || !PresetNameOfShapeType(sp->ShapeType(), preset)) preset = {};
    o.Add("preset", TDumpValue::String(std::u16string(preset)));
    o.Add("rotation", TDumpValue::Double(opt ? opt->GetFixed(ShapeOption::Rotation, 0) : 0.0));
    const uint32_t flags = sp ? sp->GetShapeFlags() : 0;
    o.Add("flipH", TDumpValue::Boolean((flags & FlipHFlag) != 0));
    o.Add("flipV", TDumpValue::Boolean((flags & FlipVFlag) != 0));
}

} // namespace tabulo
