/*
 * Turns a list of object descriptions into the Escher drawing of a sheet. BuildSheetDrawing writes
 * the shape tree to bytes with TEscherWriter, then feeds them to TDrawing::LoadRecord in pieces,
 * each client record taking its object from a queue. TBuildState carries shape ids, counters and
 * links between the passes: connector rules need the ids of the shapes already written, and
 * pictures are attached only after loading, when the property tables exist as records.
 * Descriptions are held by pointer, so the caller's list must stay unchanged during the call.
 */
#include "Source/XlsAdapter/Drawing/DrawingObjectBuilder.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingHyperlink.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/HyperLinks.h"

namespace tabulo {

namespace {

// Escher record bytes with containers whose sizes are filled in when they close, and the places
// after which a client record waits for its object.
class TEscherWriter {
public:
    std::vector<uint8_t> Bytes;
    // Bytes written up to a client record, and the object it waits for.
    struct TCut {
        // Offset in Bytes just past the client record's header, its body being empty.
        size_t End;
        std::unique_ptr<TBaseClientData> Data;
    };
    std::vector<TCut> Cuts;

    // Writes a header with size 0 and remembers its offset; each Begin needs its End, and the last
    // one opened closes first. Version 0xF marks a container.
    void Begin(int32_t instance, int32_t id) {
        FOpen.push_back(Bytes.size());
        Header(0xF, instance, id, 0);
    }
    void End() {
        const size_t start = FOpen.back();
        FOpen.pop_back();
        // The size field does not count the container's own 8-byte header. It sits at offset 4,
        // after the two 16-bit fields.
        const uint64_t size = Bytes.size() - start - 8;
        if (size > 0xFFFFFFFFu) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
        Put32At(start + 4, static_cast<uint32_t>(size));
    }
    void Atom(int32_t version, int32_t instance, int32_t id, const std::vector<uint8_t>& body) {
        if (body.size() > 0xFFFFFFFFu) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
        Header(version, instance, id, static_cast<uint32_t>(body.size()));
        Bytes.insert(Bytes.end(), body.begin(), body.end());
    }
    // The body stays empty because the object travels beside the bytes; the cut comes after the
    // header, so the piece loaded ends with this record.
    void Client(int32_t id, std::unique_ptr<TBaseClientData> data) {
        Atom(0, 0, id, {});
        Cuts.push_back({Bytes.size(), std::move(data)});
    }

private:
    // Version takes the low 4 bits and instance the upper 12: version 3 with instance 5 gives
    // 0x0053, stored low byte first.
    void Header(int32_t version, int32_t instance, int32_t id, uint32_t size) {
        const uint16_t pre = static_cast<uint16_t>((version & 0xF) | ((instance & 0xFFF) << 4));
        Put16(pre);
        Put16(static_cast<uint16_t>(id));
        Put32(size);
    }
    void Put16(uint16_t v) {
        Bytes.push_back(static_cast<uint8_t>(v));
        Bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Put32(uint32_t v) {
        for (int i = 0; i < 4; ++i) Bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Put32At(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) Bytes[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::vector<size_t> FOpen;
};

// Only the low 16 bits are kept; higher ones are dropped silently.
void Add16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Add32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A property table: simple entries in id order, then the complex parts in the same order.
class TOptBuilder {
public:
    void Number(int32_t id, uint32_t value) { FProps[id] = {value, {}}; }
    void Text(int32_t id, const std::u16string& text) {
        if (text.empty()) return;
        std::vector<uint8_t> bytes;
        for (char16_t c : text) Add16(bytes, c);
        // The terminating zero is part of the length: "AB" takes 6 bytes.
        Add16(bytes, 0);
        FProps[id] = {static_cast<uint32_t>(bytes.size()), std::move(bytes)};
    }
    void Bytes(int32_t id, std::vector<uint8_t> bytes) {
        if (bytes.empty()) return;
        const auto size = static_cast<uint32_t>(bytes.size());
        FProps[id] = {size, std::move(bytes)};
    }
    bool Empty() const { return FProps.empty(); }
    void Write(TEscherWriter& w) const {
        std::vector<uint8_t> body, complex;
        for (const auto& [id, p] : FProps) {
            // Bit 0x8000 marks an entry whose value is the byte length of its data in the complex
            // part. A reader walks both parts in step, so both must follow the map's id order.
            Add16(body, static_cast<uint32_t>(id) | (p.second.empty() ? 0 : 0x8000));
            Add32(body, p.first);
            complex.insert(complex.end(), p.second.begin(), p.second.end());
        }
        body.insert(body.end(), complex.begin(), complex.end());
        // The instance carries the entry count, which tells where the 6-byte entries end and the
        // complex data begins.
        w.Atom(3, static_cast<int32_t>(FProps.size()), EscherIds::OPT, body);
    }

private:
    std::map<int32_t, std::pair<uint32_t, std::vector<uint8_t>>> FProps;
};

constexpr int32_t LineColorProp = 0x1C0, LineWidthProp = 0x1CB, LineDashProp = 0x1CE, LineBoolsProp = 0x1FF,
                  FillTypeProp = 0x180, FillBoolsProp = 0x1BF;
// Each boolean has a value bit in the low half and a use bit 16 places higher: 0x10 goes with
// 0x100000. The use bit with a clear value bit states an explicit no.
constexpr uint32_t FilledBit = 0x10, FilledUse = 0x100000, LineBit = 0x8, LineUse = 0x80000;
constexpr uint32_t HiddenBits = 0x2, HiddenUse = 0x20000;

// The link as shapes embed it: an HLINK body without its cell range.
std::vector<uint8_t> HyperlinkBytes(const std::u16string& address) {
    auto [target, place] = TDrawingHyperlink::SplitAddress(address);
    TDrawingHyperlink link = TDrawingHyperlink::Create(TDrawingHyperlink::JoinAddress(target, place), {}, {}, {},
                                                       false, true, false);
    return THLinkRecord::CreateFromHyperLink(TXlsCellRange::Create(0, 0, 0, 0), link.ToHyperLink())->GetBodyBytes();
}

// Converts to signed 16.16 fixed point, for angles and also for crop fractions: 90 gives 5898240
// and 0.25 gives 16384.
int32_t FixedDegrees(double degrees) {
    const double v = std::nearbyint(degrees * 65536.0);
    // Written as a negated range test so that NaN, which fails the comparisons, also ends as 0.
    if (!(v > -2147483648.0 && v < 2147483647.0)) return 0;
    return static_cast<int32_t>(v);
}

std::unique_ptr<TBaseClientData> MakeObj(int32_t objType, int32_t objId, bool locked, bool print,
                                         TFunctionCache& cache) {
    std::vector<uint8_t> body;
    // Common object data: type 0x15, then length 0x12, which the object type, id and flags (2
    // bytes each) and 12 zero bytes fill exactly.
    Add16(body, 0x15);
    Add16(body, 0x12);
    Add16(body, static_cast<uint32_t>(objType));
    Add16(body, static_cast<uint32_t>(objId));
    uint32_t flags = 0x6000 | (locked ? 0x0001 : 0) | (print ? 0x0010 : 0);
    Add16(body, flags);
    body.insert(body.end(), 12, 0);
    Add32(body, 0); // end subrecord
    TRecordPtr<TContinueRecord> none;
    auto obj = std::make_unique<TMsObj>();
    obj->LoadFromRecord(TObjRecord::CreateFromBiff(body, none, cache, nullptr));
    return obj;
}

// Lives for one BuildSheetDrawing call; the description pointers refer to the caller's list and do
// not own anything.
struct TBuildState {
    TEscherDggRecord* Dgg = nullptr;
    uint32_t DrawingId = 0;
    uint32_t LastShapeId = 0;
    uint32_t ShapeCount = 0;
    int32_t ObjId = 0;
    TFunctionCache* Cache = nullptr;
    // Shape id to the object whose picture its property table gets once loaded.
    std::map<uint32_t, const TDrawingObjectDesc*> Pictures;
    // The reader's ids to shape ids (the first object of an id), and the connectors written.
    std::map<int32_t, uint32_t> SourceIds;
    std::vector<std::pair<uint32_t, const TDrawingObjectDesc*>> Connectors;

    // The drawing group hands out the id, given the last one used here. Each call also raises the
    // count that ends in the Dg atom, so call it once per shape written.
    uint32_t NewShapeId() {
        LastShapeId = Dgg->NewShapeId(DrawingId, LastShapeId);
        ++ShapeCount;
        return LastShapeId;
    }
};

// A child is placed by a rectangle of four 32-bit values in its group's coordinates, a top-level
// object by cells and offsets of 16 bits each. Without a rectangle or an anchor nothing is
// written.
void WriteAnchor(TEscherWriter& w, const TDrawingObjectDesc& o, bool topLevel) {
    if (!topLevel) {
        if (!o.HasChildRect) return;
        std::vector<uint8_t> body;
        for (int32_t v : {o.ChildLeft, o.ChildTop, o.ChildRight, o.ChildBottom}) Add32(body, static_cast<uint32_t>(v));
        w.Atom(0, 0, EscherIds::ChildAnchor, body);
        return;
    }
    if (o.Anchor.IsEmpty()) return;
    const TClientAnchor& a = o.Anchor;
    std::vector<uint8_t> body;
    // Out-of-range values are pinned, not wrapped: -5 becomes 0 and 70000 becomes 65535.
    const auto u16 = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 0xFFFF)); };
    Add16(body, static_cast<uint32_t>(a.AnchorType));
    for (int32_t v : {a.Col1, a.Dx1(), a.Row1, a.Dy1(), a.Col2, a.Dx2(), a.Row2, a.Dy2()}) Add16(body, u16(v));
    w.Atom(0, 0, EscherIds::ClientAnchor, body);
}

void WriteOptions(TEscherWriter& w, const TDrawingObjectDesc& o) {
    TOptBuilder opt;
    if (o.Rotation != 0) opt.Number(ShapeOption::Rotation, static_cast<uint32_t>(FixedDegrees(o.Rotation)));
    // A group gets no fill properties; its line properties are still written.
    if (o.Kind != TDrawingObjectDesc::TKind::Group) {
        if (o.FillType > 0) opt.Number(FillTypeProp, static_cast<uint32_t>(o.FillType));
        if (o.FillColor >= 0) opt.Number(ShapeOption::fillColor, static_cast<uint32_t>(o.FillColor));
        // NoFill wins over a given colour or type: the use bit alone says "not filled", both bits
        // say "filled". With none of them given the property is left out and the default applies.
        if (o.NoFill) opt.Number(FillBoolsProp, FilledUse);
        else if (o.FillColor >= 0 || o.FillType > 0) opt.Number(FillBoolsProp, FilledUse | FilledBit);
    }
    if (o.LineColor >= 0) opt.Number(LineColorProp, static_cast<uint32_t>(o.LineColor));
    if (o.LineWidth >= 0) opt.Number(LineWidthProp, static_cast<uint32_t>(std::min<int64_t>(o.LineWidth, 0x7FFFFFFF)));
    if (o.LineDash > 0) opt.Number(LineDashProp, static_cast<uint32_t>(o.LineDash));
    if (o.NoLine) opt.Number(LineBoolsProp, LineUse);
    else if (o.LineColor >= 0 || o.LineWidth >= 0) opt.Number(LineBoolsProp, LineUse | LineBit);
    // Crops in 16.16 fractions of the side.
    const auto crop = [](double f) { return static_cast<uint32_t>(FixedDegrees(f)); };
    if (o.CropTop != 0) opt.Number(ShapeOption::cropFromTop, crop(o.CropTop));
    if (o.CropBottom != 0) opt.Number(ShapeOption::cropFromBottom, crop(o.CropBottom));
    if (o.CropLeft != 0) opt.Number(ShapeOption::cropFromLeft, crop(o.CropLeft));
    if (o.CropRight != 0) opt.Number(ShapeOption::cropFromRight, crop(o.CropRight));
    opt.Text(ShapeOption::wzName, o.Name);
    opt.Text(ShapeOption::wzDescription, o.AltText);
    if (!o.Hyperlink.empty()) opt.Bytes(ShapeOption::pihlShape, HyperlinkBytes(o.Hyperlink));
    if (o.Hidden) opt.Number(ShapeOption::fPrint, HiddenUse | HiddenBits);
    // A picture gets a table even when it is empty, since AttachPictures skips shapes without one.
    if (!opt.Empty() || o.Kind == TDrawingObjectDesc::TKind::Picture) opt.Write(w);
}

// ClientData precedes ClientTextbox, and the queue in BuildSheetDrawing hands out the objects in
// this same order.
void WriteClientRecords(TEscherWriter& w, const TDrawingObjectDesc& o, TBuildState& s) {
    w.Client(EscherIds::ClientData, MakeObj(o.ObjType, ++s.ObjId, o.Locked, o.Print, *s.Cache));
    if (o.HasText && !o.Text.empty()) {
        auto txo = std::make_unique<TTXO>();
        txo->SetText(TRichString(o.Text));
        w.Client(EscherIds::ClientTextbox, std::move(txo));
    }
}

constexpr int32_t MaxObjectGroupDepth = 32;

void WriteObject(TEscherWriter& w, const TDrawingObjectDesc& o, bool topLevel, TBuildState& s, int32_t depth) {
    // A top-level object has depth 0, so nesting may reach 32; the next level raises instead of
    // recursing on.
    if (depth > MaxObjectGroupDepth) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
    const bool group = o.Kind == TDrawingObjectDesc::TKind::Group;
    uint32_t flags = ShapeFlags::HaveAnchor | (topLevel ? 0 : ShapeFlags::Child);
    if (group) flags |= ShapeFlags::Group;
    else flags |= ShapeFlags::HaveShapeType;
    if (o.Kind == TDrawingObjectDesc::TKind::Connector) flags |= ShapeFlags::Connector;
    if (o.FlipH) flags |= 0x40;
    if (o.FlipV) flags |= 0x80;
    if (group) w.Begin(0, EscherIds::SpgrContainer);
    // A group is an SpgrContainer whose first SpContainer describes the group itself; its children
    // follow as siblings of that one.
    w.Begin(0, EscherIds::SpContainer);
    if (group) {
        std::vector<uint8_t> rect;
        for (int32_t v : {o.GroupLeft, o.GroupTop, o.GroupRight, o.GroupBottom}) Add32(rect, static_cast<uint32_t>(v));
        w.Atom(1, 0, EscherIds::Spgr, rect);
    }
    const uint32_t id = s.NewShapeId();
    std::vector<uint8_t> sp;
    Add32(sp, id);
    Add32(sp, flags);
    w.Atom(2, group ? 0 : o.ShapeType, EscherIds::Sp, sp);
    // The picture is only noted here; the property table it belongs to becomes a record on
    // loading.
    if (o.Kind == TDrawingObjectDesc::TKind::Picture && !o.Picture.empty()) s.Pictures[id] = &o;
    // emplace keeps the first shape when a source id occurs twice.
    if (o.SourceId >= 0) s.SourceIds.emplace(o.SourceId, id);
    // Rules wait until the whole tree is written, since a connector can join a shape that comes
    // after it.
    if (o.Kind == TDrawingObjectDesc::TKind::Connector && (o.StartId >= 0 || o.EndId >= 0))
        s.Connectors.emplace_back(id, &o);
    WriteOptions(w, o);
    WriteAnchor(w, o, topLevel);
    WriteClientRecords(w, o, s);
    w.End();
    if (group) {
        for (const TDrawingObjectDesc& c : o.Children) WriteObject(w, c, false, s, depth + 1);
        w.End();
    }
}

// The rules that tie each connector to the shapes it joins; an end whose shape is not in the
// drawing stays free.
void WriteConnectorRules(TEscherWriter& w, const TBuildState& s) {
    if (s.Connectors.empty()) return;
    // 0 stands for no shape, both for an id not found and for an end not given.
    const auto shapeOf = [&s](int32_t sourceId) -> uint32_t {
        auto it = s.SourceIds.find(sourceId);
        return it == s.SourceIds.end() ? 0 : it->second;
    };
    w.Begin(0, EscherIds::SolverContainer);
    uint32_t ruleId = 0;
    for (const auto& [connector, o] : s.Connectors) {
        std::vector<uint8_t> rule;
        // Rule ids run 2, 4, 6 and so on.
        Add32(rule, ruleId += 2);
        const uint32_t start = o->StartId >= 0 ? shapeOf(o->StartId) : 0;
        const uint32_t end = o->EndId >= 0 ? shapeOf(o->EndId) : 0;
        Add32(rule, start);
        Add32(rule, end);
        Add32(rule, connector);
        // A connection site means something only with a shape at that end, so a free end gets 0
        // even if a site was given.
        Add32(rule, start && o->StartSite >= 0 ? static_cast<uint32_t>(o->StartSite) : 0);
        Add32(rule, end && o->EndSite >= 0 ? static_cast<uint32_t>(o->EndSite) : 0);
        w.Atom(1, 0, EscherIds::ConnectorRule, rule);
    }
    w.End();
}

// The drawing group with a Dgg and an empty picture store, for a workbook that has none.
void EnsureDrawingGroup(TDrawingGroup& group) {
    if (group.Root()) return;
    TEscherWriter w;
    w.Begin(0, EscherIds::DggContainer);
    std::vector<uint8_t> dgg;
    Add32(dgg, 0); // spidMax
    Add32(dgg, 1); // clusters + 1
    Add32(dgg, 0); // shapes saved
    Add32(dgg, 0); // drawings saved
    w.Atom(0, 0, EscherIds::Dgg, dgg);
    w.Begin(0, EscherIds::BStoreContainer);
    w.End();
    w.End();
    group.LoadRecord(TxBaseRecord(EscherBiffIds::DrawingGroup, std::move(w.Bytes)));
}

// Hands each client record the object written for it.
class TQueuedClientData final : public IEscherClientDataReader {
public:
    std::deque<std::unique_ptr<TBaseClientData>> Queue;
    // The type asked for is ignored: matching rests on queue order alone.
    std::unique_ptr<TBaseClientData> ReadClientData(TClientType, TRecordPtr<TContinueRecord>&) override {
        if (Queue.empty()) return nullptr;
        auto data = std::move(Queue.front());
        Queue.pop_front();
        return data;
    }
};

// Walks nested groups and looks each shape up by the id it was given in WriteObject.
void AttachPictures(TEscherContainerRecord* root, const TBuildState& s) {
    if (!root) return;
    for (int32_t i = 0; i < root->Children.Count(); ++i) {
        TEscherRecord* r = root->Children.Get(i);
        if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(r)) {
            if (!shape->Sp() || !shape->Opt()) continue;
            auto it = s.Pictures.find(shape->Sp()->ShapeId());
            if (it == s.Pictures.end()) continue;
            std::vector<uint8_t> bytes = it->second->Picture;
            TXlsImgType kind = it->second->PictureKind;
            // A file the store cannot hold leaves the picture without bytes.
            if (!PreparePictureForStore(bytes, kind, shape->Opt()->GetShapeName())) continue;
            shape->Opt()->SetBlip(ShapeOption::pib, bytes, kind);
        } else if (auto* c = dynamic_cast<TEscherContainerRecord*>(r)) {
            AttachPictures(c, s);
        }
    }
}

} // namespace

void BuildSheetDrawing(TDrawingGroup& group, TDrawing& drawing, const std::vector<TDrawingObjectDesc>& objects,
                       TFunctionCache& cache) {
    // A sheet that already has a drawing keeps it unchanged; objects are not added to it.
    if (objects.empty() || drawing.Root()) return;
    EnsureDrawingGroup(group);
    TBuildState s;
    s.Dgg = group.GroupContext ? group.GroupContext->Dgg : nullptr;
    if (!s.Dgg) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
    s.Cache = &cache;
    uint32_t firstShapeId = 0;
    s.Dgg->AddNewDrawing(s.DrawingId, firstShapeId);
    s.LastShapeId = firstShapeId;

    // The tree is written first and the Dg atom filled in once the shapes are counted.
    TEscherWriter shapes;
    shapes.Begin(0, EscherIds::SpgrContainer);
    shapes.Begin(0, EscherIds::SpContainer);
    // The root group shape, with four zero 32-bit bounds. It takes the first id and counts as a
    // shape, so two plain objects give a ShapeCount of 3.
    shapes.Atom(1, 0, EscherIds::Spgr, std::vector<uint8_t>(16, 0));
    std::vector<uint8_t> patriarch;
    Add32(patriarch, s.NewShapeId());
    Add32(patriarch, ShapeFlags::Group | ShapeFlags::Patriarch);
    shapes.Atom(2, 0, EscherIds::Sp, patriarch);
    shapes.End();
    for (const TDrawingObjectDesc& o : objects) WriteObject(shapes, o, true, s, 0);
    shapes.End();
    WriteConnectorRules(shapes, s);

    TEscherWriter w;
    w.Begin(0, EscherIds::DgContainer);
    std::vector<uint8_t> dg;
    Add32(dg, s.ShapeCount);
    Add32(dg, s.LastShapeId);
    w.Atom(0, static_cast<int32_t>(s.DrawingId), EscherIds::Dg, dg);
    // Cut offsets count from the start of shapes.Bytes; head, here 24 bytes (a container header of
    // 8 and an atom of 16), shifts them to w.Bytes.
    const size_t head = w.Bytes.size();
    w.Bytes.insert(w.Bytes.end(), shapes.Bytes.begin(), shapes.Bytes.end());
    {
        // Close the Dg container over the shapes.
        const uint64_t size = w.Bytes.size() - 8;
        if (size > 0xFFFFFFFFu) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
        // The container starts at byte 0, so its size field is at 4.
        for (int i = 0; i < 4; ++i) w.Bytes[4 + size_t(i)] = static_cast<uint8_t>(size >> (8 * i));
    }

    // The bytes go to the drawing as the records of a binary sheet would bring them: cut after
    // each client record, which then receives its object.
    TQueuedClientData reader;
    size_t from = 0;
    for (auto& cut : shapes.Cuts) {
        const size_t end = head + cut.End;
        // Queued before the load, because the reader must have the object ready when the piece's
        // client record is read.
        reader.Queue.push_back(std::move(cut.Data));
        drawing.LoadRecord(TxBaseRecord(EscherBiffIds::Drawing,
                                        std::vector<uint8_t>(w.Bytes.begin() + std::ptrdiff_t(from),
                                                             w.Bytes.begin() + std::ptrdiff_t(end))),
                           &reader, false);
        from = end;
    }
    // Containers close without adding bytes and each object's own records end in a client record,
    // so what is left here is the connector rules, if there are any.
    if (from < w.Bytes.size())
        drawing.LoadRecord(TxBaseRecord(EscherBiffIds::Drawing,
                                        std::vector<uint8_t>(w.Bytes.begin() + std::ptrdiff_t(from), w.Bytes.end())),
                           &reader, false);
    AttachPictures(drawing.Root(), s);
    // The records were written here: what loading noted of them is told without a file record.
    for (const std::u16string& note : drawing.Context.LoadNotes) ReportDroppedRecord(EscherBiffIds::Drawing, note);
    drawing.Context.LoadNotes.clear();
}

} // namespace tabulo
