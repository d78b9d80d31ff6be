/*
 * Turns the drawing records of a sheet and the workbook's picture store into TDumpValue trees.
 * Objects walks the anchor cache, climbs from each anchor to its root container and hands the tree
 * made by Object to a callback, with Object calling itself for the members of groups. Pictures are
 * given by store position and by the MD5 of the file rebuilt from their stored bytes, so an object
 * can be matched with its store entry without dumping image data. A record that is not there
 * usually shows as null, which keeps the set of keys steady.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpDrawings.h"

#include <set>

#include "Platform/Crypto/Crypto.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpDescriptions.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpObjects.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpShapeFields.h"

namespace tabulo {

namespace {

// The 16 digest bytes become 32 lower-case digits. The digest only serves to compare picture
// contents.
std::string Md5Hex(const std::vector<uint8_t>& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : crypto::Hash(crypto::THashKind::Md5, bytes)) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

// Bmp is written as "dib", and a kind without a case of its own becomes "unknown".
const char* KindText(TXlsImgType kind) {
    switch (kind) {
    case TXlsImgType::Emf: return "emf";
    case TXlsImgType::Wmf: return "wmf";
    case TXlsImgType::Jpeg: return "jpeg";
    case TXlsImgType::Png: return "png";
    case TXlsImgType::Bmp: return "dib";
    case TXlsImgType::Pict: return "pict";
    case TXlsImgType::Tiff: return "tiff";
    default: return "unknown";
    }
}

// The file of a picture; a picture whose stored bytes cannot be turned into one has none.
bool PictureFile(const TEscherBSERecord& entry, std::vector<uint8_t>& file, TXlsImgType& kind) {
    try {
        file = entry.SavePicture(kind);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Null unless the shape has a pib property that refers to an existing store entry. IsBSE is tested
// before AsBSE because the property may hold another type of value.
TDumpValue Picture(const TEscherOPTRecord* opt, const TDumpPictureFields& fields) {
    if (!opt) return {};
    auto it = opt->Properties.find(ShapeOption::pib);
    if (it == opt->Properties.end() || !it->second.IsBSE() || !it->second.AsBSE()) return {};
    const TEscherBSERecord* entry = it->second.AsBSE();
    TDumpValue p = TDumpValue::Object();
    p.Add("store", TDumpValue::Number(entry->BStorePos));
    p.Add("fileName", TDumpValue::String(opt->GetString(ShapeOption::pibName)));
    std::vector<uint8_t> file;
    TXlsImgType kind;
    // The order matters: PictureFile fills file before file.empty() is evaluated. A failed
    // conversion and an empty file both give null.
    p.Add("md5", PictureFile(*entry, file, kind) && !file.empty() ? TDumpValue::AsciiString(Md5Hex(file)) : TDumpValue());
    // Calling an empty std::function would throw, hence the test. It runs last, so the keys it
    // adds follow the fixed ones.
    if (fields) fields(p, *opt);
    return p;
}

TDumpValue Object(TEscherContainerRecord* root, bool topLevel, const TDumpFormulaText& formula,
                  IColorWorkbook* palette, const TDumpPictureFields& fields);

// A shape (or the group's own shape) and, for groups, the shapes inside.
TDumpValue Object(TEscherContainerRecord* root, bool topLevel, const TDumpFormulaText& formula,
                  IColorWorkbook* palette, const TDumpPictureFields& fields) {
    // A group keeps its own properties in a shape container among its children, so that one is
    // described in the group's place. If root is neither a group nor a shape, shape stays null and
    // the fields below fall back to null or defaults.
    auto* group = dynamic_cast<TEscherSpgrContainerRecord*>(root);
    TEscherSpContainerRecord* shape =
        group ? FindSpContainerChild(group) : dynamic_cast<TEscherSpContainerRecord*>(root);
    TDumpValue o = TDumpValue::Object();
    const TEscherSpRecord* sp = shape ? shape->Sp() : nullptr;
    const TEscherOPTRecord* opt = shape ? shape->Opt() : nullptr;
    const TEscherClientDataRecord* client = nullptr;
    // Takes the first client data record. A text box record can pass the same cast, so it is
    // excluded explicitly; otherwise it could be picked and the object record missed.
    if (shape)
        for (int32_t i = 0; i < shape->Children.Count() && !client; ++i) {
            auto* c = dynamic_cast<TEscherClientDataRecord*>(shape->Children.Get(i));
            if (c && !dynamic_cast<TEscherClientTextBoxRecord*>(c)) client = c;
        }
    const auto* raw = client ? dynamic_cast<const TMsObj*>(client->ClientData.get()) : nullptr;
    o.Add("shapeId", sp ? TDumpValue::Number(sp->ShapeId()) : TDumpValue());
    o.Add("shapeType", sp ? TDumpValue::Number(sp->ShapeType()) : TDumpValue());
    // Without an object record the type is -1 and the id on the next line is 0.
    o.Add("objType", TDumpValue::Number(raw ? raw->ObjectType() : -1));
    o.Add("objId", TDumpValue::Number(raw ? raw->ObjId() : 0));
    o.Add("name", TDumpValue::String(opt ? opt->GetShapeName() : std::u16string()));
    o.Add("altText", TDumpValue::String(opt ? opt->GetAltText() : std::u16string()));
    o.Add("anchor", DumpImageAnchor(shape ? dynamic_cast<const TEscherImageAnchorRecord*>(shape->ClientAnchor()) : nullptr));
    // Only objects inside a group carry this key; it is null when such an object has no child
    // anchor.
    if (!topLevel) {
        const TEscherChildAnchorRecord* child = shape ? shape->ChildAnchor() : nullptr;
        if (child) {
            TDumpValue c = TDumpValue::Object();
            c.Add("left", TDumpValue::Number(child->Left));
            c.Add("top", TDumpValue::Number(child->Top));
            c.Add("right", TDumpValue::Number(child->Right));
            c.Add("bottom", TDumpValue::Number(child->Bottom));
            o.Add("childAnchor", std::move(c));
        } else {
            o.Add("childAnchor", TDumpValue());
        }
    }
    o.Add("picture", Picture(opt, fields));
    AddObjectFields(o, shape, formula);
    o.Add("description", DumpObjectDescription(root, palette));
    AddShapeFields(o, root);
    TDumpValue children = TDumpValue::Array();
    if (group)
        for (int32_t i = 0; i < group->Children.Count(); ++i) {
            auto* c = dynamic_cast<TEscherContainerRecord*>(group->Children.Get(i));
            // The group's own shape is also in this list and was described above; without this
            // test it would appear again as its own child.
            if (!c || c == shape) continue;
            // Other containers are not drawing objects. Nested groups pass and are expanded by the
            // recursive call, at any depth.
            if (!dynamic_cast<TEscherSpContainerRecord*>(c) && !dynamic_cast<TEscherSpgrContainerRecord*>(c)) continue;
            children.Items.push_back(Object(c, false, formula, palette, fields));
        }
    o.Add("children", std::move(children));
    return o;
}

void Objects(TDrawing* drawing, const TDumpFormulaText& formula, IColorWorkbook* palette,
             const TDumpPictureFields& fields, const std::function<void(const TDumpValue&)>& each) {
    if (!drawing || !drawing->Root() || !drawing->Context.Anchors) return;
    // Several anchors can lead to the same root, for example those of shapes within one group.
    // insert reports whether the root is new, so each object is handed over once, at the place of
    // its first anchor.
    std::set<const TEscherRecord*> seen;
    TEscherAnchorCache& anchors = *drawing->Context.Anchors;
    for (int32_t i = 0; i < anchors.Count(); ++i) {
        TEscherBaseClientAnchorRecord* anchor = anchors.Items(i);
        auto* root = dynamic_cast<TEscherContainerRecord*>(anchor->FindRoot());
        if (!root || !seen.insert(root).second) continue;
        each(Object(root, true, formula, palette, fields));
    }
}

// Gives an empty array, not null, when there is no drawing. Only header anchors whose parent is a
// shape container produce an entry; the other anchors are passed over.
TDumpValue HeaderFooter(TDrawing* drawing) {
    TDumpValue list = TDumpValue::Array();
    if (!drawing || !drawing->Root() || !drawing->Context.Anchors) return list;
    TEscherAnchorCache& anchors = *drawing->Context.Anchors;
    for (int32_t i = 0; i < anchors.Count(); ++i) {
        auto* anchor = dynamic_cast<TEscherHeaderAnchorRecord*>(anchors.Items(i));
        auto* shape = anchor ? dynamic_cast<TEscherSpContainerRecord*>(anchor->Parent) : nullptr;
        if (!shape) continue;
        TDumpValue o = TDumpValue::Object();
        o.Add("name", TDumpValue::String(shape->Opt() ? shape->Opt()->GetShapeName() : std::u16string()));
        o.Add("width", TDumpValue::Number(anchor->Width));
        o.Add("height", TDumpValue::Number(anchor->Height));
        // Stays null when the shape has no options, no pib property or one that does not refer to
        // the store; "store" is then null but the entry is still listed.
        const TEscherBSERecord* entry = nullptr;
        if (shape->Opt()) {
            const TShapePropertyMap& table = shape->Opt()->Properties;
            auto it = table.find(ShapeOption::pib);
            if (it != table.end() && it->second.IsBSE()) entry = it->second.AsBSE();
        }
        o.Add("store", entry ? TDumpValue::Number(entry->BStorePos) : TDumpValue());
        list.Items.push_back(std::move(o));
    }
    return list;
}

} // namespace

// Accepting null lets Object pass the result of its cast straight in, so an anchor of another type
// shows as null.
TDumpValue DumpImageAnchor(const TEscherImageAnchorRecord* anchor) {
    if (!anchor) return {};
    TDumpValue a = TDumpValue::Object();
    a.Add("type", TDumpValue::Number(anchor->AnchorType()));
    a.Add("col1", TDumpValue::Number(anchor->Col1));
    a.Add("dx1", TDumpValue::Number(anchor->Dx1));
    a.Add("row1", TDumpValue::Number(anchor->Row1));
    a.Add("dy1", TDumpValue::Number(anchor->Dy1));
    a.Add("col2", TDumpValue::Number(anchor->Col2));
    a.Add("dx2", TDumpValue::Number(anchor->Dx2));
    a.Add("row2", TDumpValue::Number(anchor->Row2));
    a.Add("dy2", TDumpValue::Number(anchor->Dy2));
    return a;
}

// A sheet without a drawing makes no call to each, because Objects returns at once on null.
void DumpSheetDrawingObjects(TSheet& sheet, const std::function<void(const TDumpValue&)>& each,
                             const TDumpFormulaText& formula, IColorWorkbook* palette,
                             const TDumpPictureFields& pictureFields) {
    Objects(sheet.Drawing.IfCreated(), formula, palette, pictureFields, each);
}

TDumpValue DumpSheetHeaderFooterImages(TSheet& sheet) { return HeaderFooter(sheet.HeaderImages.IfCreated()); }

// Entries keep the order of the store, and an empty slot still gets an item, so an item's index in
// the array is its index in the store.
TDumpValue DumpPictureStore(TWorkbookGlobals& globals) {
    TDumpValue list = TDumpValue::Array();
    TEscherBStoreRecord* store = globals.DrawingGroup.BStore();
    if (!store) return list;
    for (int32_t i = 0; i < store->Count(); ++i) {
        TEscherBSERecord* entry = store->Entry(i);
        TDumpValue e = TDumpValue::Object();
        std::vector<uint8_t> file;
        // Needs a starting value because the kind is written even when the conversion is skipped
        // or throws. PictureFile may replace it through its reference parameter.
        TXlsImgType kind = entry ? entry->PictureKind() : TXlsImgType::Unknown;
        // entry is tested first, so an empty slot is never dereferenced.
        const bool ok = entry && PictureFile(*entry, file, kind);
        e.Add("kind", TDumpValue::AsciiString(KindText(kind)));
        e.Add("refs", entry ? TDumpValue::Number(entry->RefCount()) : TDumpValue());
        // An empty file that was converted gives size 0 and a null md5; a failed conversion gives
        // null for both.
        e.Add("size", ok ? TDumpValue::Number(static_cast<int64_t>(file.size())) : TDumpValue());
        e.Add("md5", ok && !file.empty() ? TDumpValue::AsciiString(Md5Hex(file)) : TDumpValue());
        list.Items.push_back(std::move(e));
    }
    return list;
}

} // namespace tabulo
