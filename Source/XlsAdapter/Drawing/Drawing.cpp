#include "Source/XlsAdapter/Drawing/Drawing.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

std::vector<uint8_t> MakeRecordPrefix(int32_t prefixLength, int32_t recordId, uint8_t flag) {
    std::vector<uint8_t> prefix(static_cast<size_t>(prefixLength), 0);
    if (prefixLength > 12) {
        prefix[0] = static_cast<uint8_t>(recordId);
        prefix[1] = static_cast<uint8_t>(recordId >> 8);
        prefix[12] = flag;
    }
    return prefix;
}

// ---------------------------------------------------------------------------------------------
// Drawing group

TDrawingGroup::TDrawingGroup(int32_t recordId, int32_t prefixLength)
    : RecordId(recordId), RecordPrefix(MakeRecordPrefix(prefixLength, recordId, 2)),
      GroupContext(std::make_unique<TEscherDwgGroupCache>()) {}

TDrawingGroup::~TDrawingGroup() {
    if (Context) Context->TearingDown = true;
    FLoader.reset();
    GroupContext.reset();
    Context.reset();
}

TEscherContainerRecord* TDrawingGroup::Root() const {
    if (!FLoader || FLoader->Roots.empty()) return nullptr;
    return dynamic_cast<TEscherContainerRecord*>(FLoader->Roots.front().get());
}

void TDrawingGroup::LoadRecord(const TxBaseRecord& record) {
    if (!Context) Context = std::make_unique<TEscherDwgCache>();
    if (!FLoader) {
        FLoader = std::make_unique<TEscherTreeLoader>(GroupContext.get(), Context.get());
        FLoader->PrefixLength = static_cast<int32_t>(RecordPrefix.size());
        FLoader->HasPrefix = HasRecordPrefix();
        FLoader->Strict = true;
    } else if (FLoader->Damaged()) {
        // The rest of a group whose escher data could not be read: the group keeps what came
        // before the damage.
        return;
    } else if (FLoader->IsComplete()) {
        XlsMessages::RaiseError(TXlsErr::InvalidFile);
    }
    try {
        FLoader->LoadRecord(record, nullptr);
    } catch (...) {
        // Cut where the damage began: the pictures before it keep their places.
        if (FLoader->Damaged() && GroupContext->BStore) GroupContext->BStore->Renumber();
        throw;
    }
    if (FLoader->IsComplete() && GroupContext->BStore) GroupContext->BStore->Renumber();
}

void TDrawingGroup::EndShort() {
    if (!IsLoading()) return;
    FLoader->EndShort();
    if (GroupContext->BStore) GroupContext->BStore->Renumber();
}

void TDrawingGroup::RemoveDrawing() {
    if (FDrawings > 0) --FDrawings;
}

void TDrawingGroup::MarkTearDown() {
    if (Context) Context->TearingDown = true;
}

void TDrawingGroup::ReleaseIfEmpty() {
    if (!Root() || FDrawings > 0) return;
    if (GroupContext->Dgg && !GroupContext->Dgg->HasNoDrawings()) return;
    MarkTearDown();
    FLoader.reset();
    GroupContext = std::make_unique<TEscherDwgGroupCache>();
    Context.reset();
    CompletelyLoaded = false;
}

void TDrawingGroup::SaveToStream(IDataStream& stream, const TSaveData& saveData) const {
    if (auto* root = Root()) SaveEscherTree(stream, saveData, *root, RecordId, RecordPrefix);
}

int64_t TDrawingGroup::TotalSize() const {
    auto* root = Root();
    return root ? EscherTreeSavedSize(*root, RecordId, static_cast<int32_t>(RecordPrefix.size())) : 0;
}

// ---------------------------------------------------------------------------------------------
// Sheet drawing

namespace {

// A header or footer picture whose property table could not be read has no name to place it by and
// no picture: it goes, and the note of its table says so.
void DropUnreadHeaderPictures(TEscherDwgCache& context) {
    TEscherSpgrContainerRecord* patriarch = context.Patriarch;
    if (!patriarch) return;
    // The patriarch's own shape comes first.
    for (int32_t i = patriarch->Children.Count() - 1; i >= 1; --i) {
        auto* shape = dynamic_cast<TEscherSpContainerRecord*>(patriarch->Children.Get(i));
        TEscherOPTRecord* opt = shape ? shape->Opt() : nullptr;
        // A table left unread keeps its bytes and takes no property from them.
        if (!opt || opt->Size == 0 || !opt->Properties.empty()) continue;
        const std::u16string table = u"the property table of shape " + Int64ToString(opt->GetShapeId()) + u" ";
        constexpr std::u16string_view kept = u"; the shape keeps no properties";
        for (std::u16string& note : context.LoadNotes)
            if (note.starts_with(table) && note.ends_with(kept))
                note.replace(note.size() - kept.size(), kept.size(), u"; the header or footer picture is left out");
        const int64_t size = shape->Size + TEscherRecordHeader::ByteSize;
        patriarch->Children.Delete(i);
        // The containers stay as long as what they hold, as saving needs them.
        for (TEscherContainerRecord* c = patriarch; c; c = c->Parent) {
            c->Size -= size;
            c->Loaded = static_cast<uint32_t>(c->Size);
        }
    }
}

} // namespace

TDrawing::TDrawing(TDrawingGroup* group, int32_t prefixLength, int32_t recordId)
    : DrawingGroup(group), RecordPrefix(MakeRecordPrefix(prefixLength, recordId, 1)), RecordId(recordId) {
    if (!group) XlsMessages::RaiseError(TXlsErr::InternalError);
}

TDrawing::~TDrawing() {
    Context.TearingDown = true;
    FLoader.reset();
    if (FCounted) {
        DrawingGroup->MarkTearDown();
        DrawingGroup->RemoveDrawing();
        DrawingGroup->ReleaseIfEmpty();
    }
}

const std::vector<uint8_t>& TDrawing::EmptyPicture() {
    static const std::vector<uint8_t> picture = [] {
        std::vector<uint8_t> b(44, 0);
        b[0] = 40;                            // header size
        b[4] = 1;                             // width
        b[8] = 1;                             // height
        b[12] = 1;                            // planes
        b[14] = 24;                           // bits per pixel
        b[20] = 4;                            // image size
        b[40] = b[41] = b[42] = 0xFF;         // one white pixel, padded
        return b;
    }();
    return picture;
}

TEscherContainerRecord* TDrawing::Root() const {
    if (!FLoader || FLoader->Roots.empty()) return nullptr;
    return dynamic_cast<TEscherContainerRecord*>(FLoader->Roots.front().get());
}

bool TDrawing::IsComplete() const { return FLoader && FLoader->IsComplete() && !FLoader->WaitingClientData(); }

void TDrawing::LoadRecord(const TxBaseRecord& record, IEscherClientDataReader* reader, bool isChartSheet) {
    if (!FLoader) {
        Context.Reset();
        FLoader = std::make_unique<TEscherTreeLoader>(DrawingGroup->GroupContext.get(), &Context);
        FLoader->PrefixLength = static_cast<int32_t>(RecordPrefix.size());
        FLoader->HasPrefix = HasRecordPrefix();
        FLoader->IsChart = isChartSheet;
        FLoader->Strict = true;
        // Every shape of a sheet drawing begins a record of its own: reading can take up again.
        FLoader->Resumable = !HasRecordPrefix();
        DrawingGroup->AddDrawing();
        FCounted = true;
    } else if (FLoader->Damaged() && FLoader->Stopped()) {
        // The rest of a drawing whose escher data could not be read: its objects from the damage
        // on are gone.
        return;
    } else if (FFinished) {
        // Escher data after the drawing's root has ended: a root that states less than its records
        // hold, where the record goes on with the drawing's shapes, takes them; else that record's
        // data is damage of its own, left out, and the shapes read stay.
        if (!FLoader->TakeUpAfterRoot(record.Data)) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
        FFinished = false;
    }
    try {
        FLoader->LoadRecord(record, reader);
    } catch (...) {
        // Cut where the damage began: the tree is whole as it stands, unless it takes up again at
        // a later record.
        if (FLoader->Damaged() && FLoader->IsComplete() && !FFinished) FinishLoad();
        throw;
    }
    // A complete tree whose last shape waits for an object that the next record does not bring
    // (writers and scripts move OBJ records away from their shapes): the shape goes without it,
    // and the record goes to the loader as any other.
    if (IsComplete() || (reader && FLoader->IsComplete())) FinishLoad();
}

void TDrawing::EndShort() {
    if (!IsLoading()) return;
    FLoader->EndShort();
    if (!FFinished) FinishLoad();
}

void TDrawing::LoseCurrentShape() {
    if (!IsLoading()) return;
    FLoader->LoseCurrentShape();
    if (FLoader->IsComplete() && !FFinished) FinishLoad();
}

namespace {

// The shapes and the groups below a group, at every depth; a group's own shape (its first child)
// is the group's.
void CountDrawingObjects(const TEscherContainerRecord& group, int32_t& shapes, int32_t& groups) {
    for (int32_t i = 1; i < group.Children.Count(); ++i) {
        const TEscherRecord* child = group.Children.Get(i);
        if (dynamic_cast<const TEscherSpContainerRecord*>(child)) {
            ++shapes;
        } else if (const auto* inner = dynamic_cast<const TEscherSpgrContainerRecord*>(child)) {
            ++groups;
            CountDrawingObjects(*inner, shapes, groups);
        }
    }
}

} // namespace

TDrawing::TLoadCounts TDrawing::LoadCounts() const {
    TLoadCounts counts;
    if (Context.Patriarch) CountDrawingObjects(*Context.Patriarch, counts.Shapes, counts.Groups);
    if (!FLoader) return counts;
    counts.LostShapes = std::max(0, FLoader->BegunShapes() - counts.Shapes) + FLoader->SkippedShapes();
    counts.LostGroups = std::max(0, FLoader->BegunGroups() - counts.Groups) + FLoader->SkippedGroups();
    counts.Mended = FLoader->Mended();
    counts.FirstMend = FLoader->FirstMend();
    return counts;
}

void TDrawing::FinishLoad() {
    FFinished = true;
    if (Context.Shapes) Context.Shapes->Sort();
    if (Context.Solver) Context.Solver->ResolveRules();
    if (HasRecordPrefix()) DropUnreadHeaderPictures(Context);
}

TEscherClientDataRecord* TDrawing::FindObjById(int32_t objId) {
    return Context.Objects ? Context.Objects->FindById(objId) : nullptr;
}

void TDrawing::FixAnchorsAtSheetEnd(IAnchorSheetSizes* sheet) {
    if (!Context.Patriarch || !Context.Anchors) return;
    const bool chart = FLoader && FLoader->IsChart;
    for (int32_t i = Context.Anchors->Count() - 1; i >= 0; --i) {
        auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(Context.Anchors->Items(i));
        if (!anchor || chart || anchor->IsCommentAnchor()) continue;
        anchor->SaveAbsolutePosition(sheet);
    }
}

bool TDrawing::HasCrossSheetRefs() const {
    if (!Context.Objects) return false;
    for (int32_t i = 0; i < Context.Objects->Count(); ++i)
        if (Context.Objects->Items(i)->HasCrossSheetRefs()) return true;
    return false;
}

void TDrawing::SaveToStream(IDataStream& stream, const TSaveData& saveData) const {
    if (auto* root = Root()) SaveEscherTree(stream, saveData, *root, RecordId, RecordPrefix);
}

int64_t TDrawing::TotalSize() const {
    auto* root = Root();
    return root ? EscherTreeSavedSize(*root, RecordId, static_cast<int32_t>(RecordPrefix.size())) : 0;
}

// ---------------------------------------------------------------------------------------------
// Object paths

namespace {

[[noreturn]] void RaisePath(std::u16string_view path) {
    XlsMessages::RaiseError(TXlsErr::ObjectPathNotFound, {std::u16string(path)});
}

bool ParseInt(std::u16string_view text, int64_t& value) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        ascii += static_cast<char>(c);
    }
    auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    return !ascii.empty() && r.ec == std::errc() && r.ptr == ascii.data() + ascii.size();
}

TEscherContainerRecord* ParentOf(TEscherOPTRecord* opt) { return opt ? opt->Parent : nullptr; }

} // namespace

TEscherContainerRecord* FindObjectByPath(TEscherDwgCache& context, int32_t objectIndex, std::u16string_view path) {
    std::u16string_view rest = path;
    if (!path.empty() && path[0] == u'@') {
        TEscherContainerRecord* c = context.Names ? ParentOf(context.Names->FindByName(path.substr(1))) : nullptr;
        if (!c) RaisePath(path);
        return c;
    }
    if (!path.empty() && path[0] == u'|') {
        TEscherContainerRecord* c = context.Names ? ParentOf(context.Names->FindByIdText(path.substr(1))) : nullptr;
        if (!c) RaisePath(path);
        return c;
    }
    if (!path.empty() && path[0] == u'\\') {
        const size_t end = path.find(u'\\', 1);
        const std::u16string_view number = path.substr(1, end == std::u16string_view::npos ? end : end - 1);
        int64_t index = 0;
        if (!ParseInt(number, index) || index < 1 || !context.Anchors || index > context.Anchors->Count())
            RaisePath(path);
        objectIndex = static_cast<int32_t>(index - 1);
        rest = end == std::u16string_view::npos ? std::u16string_view() : path.substr(end);
    }
    if (!context.Anchors || objectIndex < 0 || objectIndex >= context.Anchors->Count()) RaisePath(path);
    TEscherRecord* root = context.Anchors->Items(objectIndex)->FindRoot();
    auto* current = dynamic_cast<TEscherContainerRecord*>(root);
    if (!current) return nullptr;
    // Child segments, each a 0-based index that must name a container.
    size_t pos = 0;
    while (pos < rest.size()) {
        if (rest[pos] == u'\\') {
            ++pos;
            continue;
        }
        size_t end = rest.find(u'\\', pos);
        if (end == std::u16string_view::npos) end = rest.size();
        int64_t child = 0;
        if (!ParseInt(rest.substr(pos, end - pos), child) || child < 0 || child >= current->Children.Count())
            RaisePath(rest);
        current = dynamic_cast<TEscherContainerRecord*>(current->Children.Get(static_cast<int32_t>(child)));
        if (!current) RaisePath(rest);
        pos = end;
    }
    return current;
}

} // namespace tabulo
