#include "Source/XlsAdapter/Drawing/EscherLoader.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/TertiaryShapeRecord.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

namespace {

bool IsEscherShape(const TEscherRecord* r) { return dynamic_cast<const TEscherSpContainerRecord*>(r) != nullptr; }
bool IsEscherGroup(const TEscherRecord* r) { return dynamic_cast<const TEscherSpgrContainerRecord*>(r) != nullptr; }

// Where a shape or group belongs, from the anchor its records begin with (those of a group's own
// shape for a group): 1 a sheet anchor (the patriarch's), 2 a child anchor (a group's), 0 not seen.
int32_t AnchorKindOf(const TEscherRecordHeader& header, std::span<const uint8_t> body) {
    size_t q = 0;
    const size_t end = static_cast<size_t>(std::min<int64_t>(header.Size, static_cast<int64_t>(body.size())));
    while (q + TEscherRecordHeader::ByteSize <= end) {
        const TEscherRecordHeader h = TEscherRecordHeader::Read(body.subspan(q));
        if (h.Id == EscherIds::ClientAnchor) return 1;
        if (h.Id == EscherIds::ChildAnchor) return 2;
        // Into a group's own shape; past any other record.
        if (h.IsContainer() && h.Id == EscherIds::SpContainer) q += TEscherRecordHeader::ByteSize;
        else if (h.IsContainer()) return 0;
        else q += TEscherRecordHeader::ByteSize + static_cast<size_t>(h.Size);
    }
    return 0;
}

std::u16string EscherTypeText(int32_t id) {
    std::u16string type(4, u'0');
    for (int i = 0; i < 4; ++i) type[size_t(i)] = u"0123456789ABCDEF"[(id >> (12 - 4 * i)) & 0xF];
    return u"0x" + type;
}

} // namespace

bool TEscherTreeLoader::IsComplete() const {
    return !FSkipping && FCurrent == nullptr && FReceiving == nullptr && FHeaderFill == 0;
}

bool TEscherTreeLoader::WaitingClientData() const {
    TClientType kind;
    return !Roots.empty() && Roots.back()->WaitingClientData(kind);
}

void TEscherTreeLoader::LoadRecord(const TxBaseRecord& record, IEscherClientDataReader* reader) {
    if (FStopped) return;
    struct TDefinitionsScope {
        IShapeDefinitionReader*& Slot;
        ~TDefinitionsScope() { Slot = nullptr; }
    } scope{FDefinitions};
    FDefinitions = reader ? reader->ShapeDefinitions() : nullptr;
    if (record.Data.size() < static_cast<size_t>(PrefixLength)) {
        // The escher bytes of the record cannot be told from its prefix.
        try {
            XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
        } catch (const Exception& e) {
            Cut(e);
        }
    }
    const std::span<const uint8_t> body = std::span<const uint8_t>(record.Data).subspan(
        std::min(record.Data.size(), static_cast<size_t>(PrefixLength)));
    FRecordEnd = FOffset + static_cast<int64_t>(body.size());
    for (const TxBaseRecord* c = record.Continue.get(); c; c = c->Continue.get())
        FRecordEnd += static_cast<int64_t>(c->Data.size());
    LoadRecordStart(body);
    for (const TxBaseRecord* c = record.Continue.get(); c; c = c->Continue.get()) LoadBytesOrCut(c->Data);
    // The shapes that arrived whole before any damage still take the objects that follow them.
    if (reader) {
        CompleteClientHeader(*reader);
        AttachClientData(*reader);
    }
    if (FFailure) {
        std::exception_ptr failure = std::move(FFailure);
        FFailure = nullptr;
        std::rethrow_exception(failure);
    }
}

void TEscherTreeLoader::AttachClientData(IEscherClientDataReader& reader) {
    if (Roots.empty()) return;
    TEscherRecord* root = Roots.back().get();
    TClientType kind;
    while (root->WaitingClientData(kind)) {
        TRecordPtr<TContinueRecord> spill;
        auto data = reader.ReadClientData(kind, spill);
        if (!data) return;
        // An OBJ where a text box waits, or a TXO where an object waits.
        if (data->ClientType() != kind) {
            // The tree and the objects after it are out of step from here: the shape goes without
            // its object, and the drawing ends.
            try {
                XlsMessages::RaiseError(TXlsErr::UnsupportedDrawingRecord);
            } catch (const Exception& e) {
                Cut(e);
            }
            return;
        }
        root->AssignClientData(std::move(data), false);
        // Escher bytes carried in CONTINUE records behind the object go on where the tree stopped.
        FRecordEnd = FOffset;
        for (const TxBaseRecord* c = spill.get(); c; c = c->Continue.get())
            FRecordEnd += static_cast<int64_t>(c->Data.size());
        // A root that stated less may have ended with the shape this object belongs to, while
        // the CONTINUE behind the object begins the next shape: the root takes it, as it takes
        // a drawing record that comes after its end.
        if (spill && !FCurrent && !FStopped) TakeUpAfterRoot(spill->Data);
        for (const TxBaseRecord* c = spill.get(); c; c = c->Continue.get())
            c == spill.get() ? LoadRecordStart(c->Data) : LoadBytesOrCut(c->Data);
    }
}

bool TEscherTreeLoader::CompleteClientHeader(IEscherClientDataReader& reader) {
    // Only the 8 bytes of a header of no body can be told from what follows: a client data or
    // client text box atom is such a header, and its object or text is the BIFF record after it.
    constexpr int64_t HeaderBytes = TEscherRecordHeader::ByteSize;
    if (FStopped || FSkipping || FReceiving || FHeaderFill != 0 || !FCurrent || !IsEscherShape(FCurrent) ||
        FOpen.empty() || FOpen.back().Container != FCurrent || FOpen.back().End - FOffset != HeaderBytes ||
        WaitingClientData())
        return false;
    const TClientType kind = reader.NextClientKind();
    if (kind == ClientTypeNone) return false;
    const uint16_t type = kind == ClientTypeObject ? EscherIds::ClientData : EscherIds::ClientTextbox;
    // A shape has one of each.
    for (int32_t i = 0; i < FCurrent->Children.Count(); ++i)
        if (FCurrent->Children.Get(i)->Id == type) return false;
    const uint8_t header[HeaderBytes] = {0, 0, static_cast<uint8_t>(type & 0xFF), static_cast<uint8_t>(type >> 8), 0, 0, 0, 0};
    FRecordEnd = FOffset + HeaderBytes;
    LoadBytesOrCut(header);
    NoteMend(kind == ClientTypeObject
                 ? u"its escher data ends 8 bytes before its shape container does, where an object record "
                   u"follows: they are read as the header of the shape's client data, which that record brings"
                 : u"its escher data ends 8 bytes before its shape container does, where a text object record "
                   u"follows: they are read as the header of the shape's text box, which that record brings");
    return true;
}

void TEscherTreeLoader::LoadBytesOrCut(std::span<const uint8_t> bytes) {
    if (FStopped) return;
    const int64_t base = FOffset;
    if (!FSkipping) {
        try {
            LoadBytes(bytes);
        } catch (const Exception& e) {
            Cut(e);
        }
    }
    // Bytes passed over count as read: the stated lengths go on measuring the same data.
    FOffset = base + static_cast<int64_t>(bytes.size());
}

void TEscherTreeLoader::LoadRecordStart(std::span<const uint8_t> bytes) {
    if (FStopped) return;
    if (FSkipping && !Resume(bytes)) {
        // What the record began is left out with it.
        if (bytes.size() >= TEscherRecordHeader::ByteSize) {
            const TEscherRecordHeader h = TEscherRecordHeader::Read(bytes);
            if (h.IsContainer() && h.Id == EscherIds::SpContainer) ++FSkippedShapes;
            if (h.IsContainer() && h.Id == EscherIds::SpgrContainer) ++FSkippedGroups;
        }
    }
    LoadBytesOrCut(bytes);
}

bool TEscherTreeLoader::Resume(std::span<const uint8_t> bytes) {
    if (bytes.size() < TEscherRecordHeader::ByteSize || FResume.empty()) return false;
    const TEscherRecordHeader h = TEscherRecordHeader::Read(bytes);
    if (!h.IsContainer() || (h.Id != EscherIds::SpContainer && h.Id != EscherIds::SpgrContainer)) return false;
    const int64_t end = FOffset + TEscherRecordHeader::ByteSize + h.Size;
    return ReopenGroupFor(end);
}

bool TEscherTreeLoader::ReopenGroupFor(int64_t end) {
    // The innermost group that holds it; else the outermost, which grows to hold it.
    size_t at = FResume.size();
    for (size_t k = FResume.size(); k-- > 0;)
        if (IsEscherGroup(FResume[k].Container) && FResume[k].End >= end) {
            at = k;
            break;
        }
    if (at == FResume.size())
        for (size_t k = 0; k < FResume.size() && at == FResume.size(); ++k)
            if (IsEscherGroup(FResume[k].Container)) at = k;
    if (at == FResume.size()) return false;
    return ReopenAt(at, end);
}

bool TEscherTreeLoader::ReopenAt(size_t at, int64_t end) {
    FOpen.assign(FResume.begin(), FResume.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    FResume.clear();
    FOpen.back().End = std::max(FOpen.back().End, end);
    for (size_t k = FOpen.size() - 1; k-- > 0;) FOpen[k].End = std::max(FOpen[k].End, FOpen[k + 1].End);
    // The containers were cut to what they hold: each is open again with its child in the chain
    // in progress, and ends where its stated length does.
    for (size_t k = 0; k + 1 < FOpen.size(); ++k)
        FOpen[k].Container->Loaded -= static_cast<uint32_t>(FOpen[k + 1].Container->Size + TEscherRecordHeader::ByteSize);
    for (size_t k = FOpen.size(); k-- > 0;) {
        TEscherContainerRecord* c = FOpen[k].Container;
        const int64_t size = k + 1 == FOpen.size()
                                 ? c->Loaded + (FOpen[k].End - FOffset)
                                 : c->Loaded + FOpen[k + 1].Container->Size + TEscherRecordHeader::ByteSize +
                                       (FOpen[k].End - FOpen[k + 1].End);
        if (size > int64_t{0xFFFFFFFF}) {
            FOpen.clear();
            FStopped = true;
            FSkipping = false;
            return false;
        }
        c->Size = size;
    }
    FCurrent = FOpen.back().Container;
    FDepth = static_cast<int32_t>(FOpen.size());
    FSkipping = false;
    return true;
}

bool TEscherTreeLoader::TakeUpAfterRoot(std::span<const uint8_t> bytes) {
    if (!Resumable || !FDwgCache || !FDwgCache->Patriarch || FStopped || FSkipping || !IsComplete() ||
        Roots.size() != 1 || bytes.size() < static_cast<size_t>(PrefixLength) + TEscherRecordHeader::ByteSize)
        return false;
    auto* root = dynamic_cast<TEscherContainerRecord*>(Roots.back().get());
    if (!root || root->Id != EscherIds::DgContainer || root->Children.Count() == 0 ||
        root->Children.Get(root->Children.Count() - 1) != FDwgCache->Patriarch)
        return false;
    const TEscherRecordHeader h = TEscherRecordHeader::Read(bytes.subspan(static_cast<size_t>(PrefixLength)));
    const bool shapeOrGroup = h.IsContainer() && (h.Id == EscherIds::SpContainer || h.Id == EscherIds::SpgrContainer);
    // The header of a shape's client data or text box, whose object the next record brings.
    const bool clientHeader =
        !h.IsContainer() && h.Size == 0 && (h.Id == EscherIds::ClientData || h.Id == EscherIds::ClientTextbox);
    // The drawing's connector rules, which follow the patriarch inside the root.
    const bool solver = h.IsContainer() && h.Id == EscherIds::SolverContainer && !FDwgCache->Solver;
    if (!shapeOrGroup && !clientHeader && !solver) return false;
    // The last child at every depth: the root, the patriarch, the groups inside, the last shape.
    std::vector<TOpen> chain;
    for (TEscherContainerRecord* c = root; c && !solver;) {
        chain.push_back(TOpen{c, FOffset});
        if (IsEscherShape(c) || c->Children.Count() == 0) break;
        c = dynamic_cast<TEscherContainerRecord*>(c->Children.Get(c->Children.Count() - 1));
        if (c && !IsEscherShape(c) && !IsEscherGroup(c)) return false;
    }
    if (solver) chain.push_back(TOpen{root, FOffset});
    TEscherContainerRecord* last = chain.back().Container;
    if (clientHeader) {
        // A shape has one of each.
        if (!IsEscherShape(last) || chain.size() < 3) return false;
        for (int32_t i = 0; i < last->Children.Count(); ++i)
            if (last->Children.Get(i)->Id == h.Id) return false;
    } else if (IsEscherShape(last)) {
        chain.pop_back();
    }
    // The root stated less than its records hold: they go on in the containers it ended.
    const TMessageArg args[] = {TMessageArg(root->Size)};
    NoteMend(StringFormatInvariant(u"the drawing's root states {0} bytes and its records run on past them: it "
                                   u"takes them",
                                   args, 0));
    FResume = std::move(chain);
    const int64_t end = FOffset + TEscherRecordHeader::ByteSize + h.Size;
    if (clientHeader || solver ? ReopenAt(FResume.size() - 1, end) : ReopenGroupFor(end)) return true;
    FResume.clear();
    return false;
}

void TEscherTreeLoader::LoseCurrentShape() {
    if (!Resumable) return EndShort();
    CutAtDamage();
    FSkipping = !FResume.empty();
    FStopped = !FSkipping;
}

void TEscherTreeLoader::NoteMend(std::u16string text) {
    if (FMended++ == 0) FFirstMend = std::move(text);
}

void TEscherTreeLoader::GrowOpen(int64_t end, size_t from) {
    for (size_t k = from; k < FOpen.size(); ++k) {
        if (FOpen[k].End >= end) continue;
        TEscherContainerRecord* c = FOpen[k].Container;
        if (c->Size + (end - FOpen[k].End) > int64_t{0xFFFFFFFF}) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
        c->Size += end - FOpen[k].End;
        FOpen[k].End = end;
    }
}

void TEscherTreeLoader::CloseEarly() {
    TEscherContainerRecord* c = FCurrent;
    TEscherContainerRecord* parent = c->Parent;
    c->Size = c->Loaded;
    // A group left without its own shape and a member is no group.
    const bool patriarch = FDwgCache && FDwgCache->Patriarch == c;
    if (parent && IsEscherGroup(c) && !patriarch &&
        (c->Children.Count() < 2 || !IsEscherShape(c->Children.Get(0)))) {
        FOpen.pop_back();
        --FDepth;
        FCurrent = parent;
        parent->Children.Delete(parent->Children.Count() - 1);
        return;
    }
    Completed(c);
}

void TEscherTreeLoader::ReopenLastShape() {
    TEscherContainerRecord* group = FCurrent;
    auto* shape = static_cast<TEscherContainerRecord*>(group->Children.Get(group->Children.Count() - 1));
    group->Loaded -= static_cast<uint32_t>(shape->Size + TEscherRecordHeader::ByteSize);
    FOpen.push_back(TOpen{shape, FOffset - TEscherRecordHeader::ByteSize});
    FCurrent = shape;
    ++FDepth;
}

bool TEscherTreeLoader::ReopenForClientHeader(const TEscherRecordHeader& header) {
    if (header.IsContainer() || header.Size != 0 ||
        (header.Id != EscherIds::ClientData && header.Id != EscherIds::ClientTextbox) || FOpen.size() != 1 ||
        !FDwgCache->Patriarch || FCurrent->Children.Count() == 0 ||
        FCurrent->Children.Get(FCurrent->Children.Count() - 1) != FDwgCache->Patriarch)
        return false;
    // The last child at every depth below the root: the patriarch, the groups inside, the last shape.
    std::vector<TEscherContainerRecord*> chain;
    for (TEscherContainerRecord* c = FDwgCache->Patriarch; c;) {
        chain.push_back(c);
        if (IsEscherShape(c) || c->Children.Count() == 0) break;
        TEscherRecord* last = c->Children.Get(c->Children.Count() - 1);
        if (!IsEscherShape(last) && !IsEscherGroup(last)) return false;
        c = static_cast<TEscherContainerRecord*>(last);
    }
    TEscherContainerRecord* shape = chain.back();
    if (chain.size() < 2 || !IsEscherShape(shape)) return false;
    // A shape has one of each.
    for (int32_t i = 0; i < shape->Children.Count(); ++i)
        if (shape->Children.Get(i)->Id == header.Id) return false;
    if (chain.front()->Size + TEscherRecordHeader::ByteSize > int64_t{0xFFFFFFFF}) return false;
    // Each container of the chain opens again, 8 bytes longer, around the header; the root already
    // held them.
    FCurrent->Loaded -= static_cast<uint32_t>(chain.front()->Size + TEscherRecordHeader::ByteSize);
    for (size_t k = 0; k + 1 < chain.size(); ++k)
        chain[k]->Loaded -= static_cast<uint32_t>(chain[k + 1]->Size + TEscherRecordHeader::ByteSize);
    for (TEscherContainerRecord* c : chain) {
        c->Size += TEscherRecordHeader::ByteSize;
        FOpen.push_back(TOpen{c, FOffset});
    }
    FCurrent = shape;
    FDepth = static_cast<int32_t>(FOpen.size());
    return true;
}

bool TEscherTreeLoader::MendPlacement(const TEscherRecordHeader& header, std::span<const uint8_t> after) {
    const int64_t start = FOffset - TEscherRecordHeader::ByteSize;
    const int64_t end = start + TEscherRecordHeader::ByteSize + header.Size;
    const bool shapeOrGroup =
        header.IsContainer() && (header.Id == EscherIds::SpContainer || header.Id == EscherIds::SpgrContainer);
    const TMessageArg at[] = {TMessageArg(start)};
    const std::u16string where = StringFormatInvariant(u" (the escher record at offset {0} of the drawing)", at, 0);
    // A shape or a group anchored on the sheet that comes after the patriarch ended, inside the
    // drawing's root: the patriarch stated less than its shapes, and opens again to take them.
    if (shapeOrGroup && FOpen.size() == 1 && FDwgCache->Patriarch && FCurrent->Children.Count() > 0 &&
        FCurrent->Children.Get(FCurrent->Children.Count() - 1) == FDwgCache->Patriarch &&
        AnchorKindOf(header, after) == 1) {
        TEscherContainerRecord* patriarch = FDwgCache->Patriarch;
        const TMessageArg args[] = {TMessageArg(patriarch->Size)};
        NoteMend(StringFormatInvariant(u"the drawing's patriarch group states {0} bytes and the shapes of the "
                                       u"sheet run on past them: it takes them",
                                       args, 0) +
                 where);
        FCurrent->Loaded -= static_cast<uint32_t>(patriarch->Size + TEscherRecordHeader::ByteSize);
        FOpen.push_back(TOpen{patriarch, start});
        FCurrent = patriarch;
        ++FDepth;
        GrowOpen(end, 0);
        return true;
    }
    // The header of a shape's client data or text box after the patriarch ended, inside the root:
    // the patriarch stated less, and its last shape, which lacks that header, takes it (its object
    // or text is the record after it, as where the root itself stated less).
    if (ReopenForClientHeader(header)) {
        const TMessageArg args[] = {TMessageArg(FDwgCache->Patriarch->Size - TEscherRecordHeader::ByteSize)};
        NoteMend(StringFormatInvariant(u"the drawing's patriarch group states {0} bytes and the header of its last "
                                       u"shape's client data runs on past them: it takes it",
                                       args, 0) +
                 where);
        return true;
    }
    // A shape or a group where a shape's records stand: the shape stated more than its records.
    if (shapeOrGroup && IsEscherShape(FCurrent) && FOpen.size() >= 2) {
        const TMessageArg args[] = {TMessageArg(FCurrent->Size), TMessageArg(int64_t{FCurrent->Loaded})};
        NoteMend(StringFormatInvariant(u"a shape container states {0} bytes where its records end after {1}: it "
                                       u"ends with them",
                                       args, 1) +
                 where);
        CloseEarly();
    } else if (!header.IsContainer() && IsEscherGroup(FCurrent) && FCurrent->Children.Count() > 0 &&
               IsEscherShape(FCurrent->Children.Get(FCurrent->Children.Count() - 1))) {
        // A shape's record where a group holds only shapes: the shape before it stated less.
        const TMessageArg args[] = {
            TMessageArg(FCurrent->Children.Get(FCurrent->Children.Count() - 1)->Size)};
        NoteMend(StringFormatInvariant(u"a shape container states {0} bytes and its records run on past them: it "
                                       u"takes them",
                                       args, 0) +
                 where);
        ReopenLastShape();
    }
    if (end <= FOpen.back().End) return true;
    if (shapeOrGroup) {
        // Where the container around it ends tells which length is wrong: inside the record that
        // begins this shape (a shape that ends its record before its object), the container around
        // stated more than it holds, or less; past that record, the shape states more.
        const int64_t parentEnd = FOpen.back().End;
        if (parentEnd <= start || parentEnd >= FRecordEnd) return false;
        // The innermost group that holds it and where its anchor places it: the containers inside
        // that group stated more than their shapes, and end with what they hold.
        const int32_t anchor = AnchorKindOf(header, after);
        size_t k = FOpen.size();
        while (k-- > 0) {
            TEscherContainerRecord* c = FOpen[k].Container;
            const bool patriarch = FDwgCache->Patriarch == c;
            if (!IsEscherGroup(c) || FOpen[k].End < end) continue;
            if ((anchor == 1 && !patriarch) || (anchor == 2 && patriarch)) continue;
            break;
        }
        const TMessageArg args[] = {TMessageArg(EscherTypeText(FCurrent->Id)), TMessageArg(FCurrent->Size),
                                    TMessageArg(EscherTypeText(header.Id)), TMessageArg(header.Size)};
        if (k != static_cast<size_t>(-1) && FOpen[k].Container != FCurrent) {
            NoteMend(StringFormatInvariant(u"an escher container of type {0} states {1} bytes and ends inside a "
                                           u"container of type {2} of {3} bytes that the container around it holds: "
                                           u"it ends before it",
                                           args, 3) +
                     where);
            while (FCurrent != FOpen[k].Container) CloseEarly();
            return true;
        }
        // It belongs where it stands: the containers around it stated less than their shapes.
        NoteMend(StringFormatInvariant(u"an escher container of type {0} states {1} bytes and ends inside a "
                                       u"container of type {2} of {3} bytes that belongs to it: it is read to that "
                                       u"container's end",
                                       args, 3) +
                 where);
        GrowOpen(end, 0);
        return true;
    }
    // An atom of a shape that runs past the shape: the shape stated less, so long as the group
    // around it holds the atom.
    if (IsEscherShape(FCurrent) && FOpen.size() >= 2 && FOpen[FOpen.size() - 2].End >= end) {
        const TMessageArg args[] = {TMessageArg(FCurrent->Size)};
        NoteMend(StringFormatInvariant(u"a shape container states {0} bytes and its records run on past them: it "
                                       u"takes them",
                                       args, 0) +
                 where);
        GrowOpen(end, FOpen.size() - 1);
        return true;
    }
    return false;
}

void TEscherTreeLoader::Cut(const Exception& e) {
    CutAtDamage();
    FSkipping = Resumable && !FResume.empty();
    FStopped = !FSkipping;
    // Whatever the record's structure failed on, it is damage of the escher data (an object of
    // the wrong kind keeps its own code).
    if (FFailure) return;
    const auto* adapter = dynamic_cast<const ETabuloXlsAdapterException*>(&e);
    const int32_t code = adapter && adapter->ErrorCode() == static_cast<int32_t>(TXlsErr::UnsupportedDrawingRecord)
                             ? adapter->ErrorCode()
                             : static_cast<int32_t>(TXlsErr::ErrorLoadingEscher);
    // A platform error (a read past a record's body) says nothing a reader could use: the escher
    // message stands in for it.
    FFailure = std::make_exception_ptr(ETabuloXlsAdapterException(
        dynamic_cast<const ETabuloException*>(&e) ? e.Message() : XlsMessages::FormatMessage(TXlsErr::ErrorLoadingEscher, {}, -1),
        code));
}

void TEscherTreeLoader::CutAtDamage() {
    FDamaged = true;
    const TEscherRecord* failed = FCompleting;
    TEscherContainerRecord* c = FCurrent;
    std::vector<TOpen> open = std::move(FOpen);
    FOpen.clear();
    FResume.clear();
    // A shape cut where one of its records ends, after the client record that ends a shape's
    // records, arrived whole: only its length stated more.
    if (c && !FReceiving && IsEscherShape(c) && c->Parent && c->Children.Count() > 0) {
        const TEscherRecord* last = c->Children.Get(c->Children.Count() - 1);
        if (last != failed && last->Loaded == last->Size &&
            (last->Id == EscherIds::ClientData || last->Id == EscherIds::ClientTextbox)) {
            c->Size = c->Loaded;
            c = c->Parent;
            if (!open.empty()) open.pop_back();
        }
    }
    // The open containers that stay, outermost first: those outside every container that goes.
    size_t kept = open.size();
    size_t k = open.size();
    FCompleting = nullptr;
    FCurrent = nullptr;
    FReceiving = nullptr;
    FHeaderFill = 0;
    FDepth = 0;
    // From the innermost container that was filling outwards: each drops its children that did
    // not arrive whole. A shape goes whole with its parent's turn (a shape cut short is no object).
    // A group below the patriarch ends with the members that arrived whole, as the patriarch does,
    // so long as its own shape and a member did (a group without them is none, and goes); the
    // other containers (the drawing's root, the patriarch, a picture store, a solver container)
    // end with what they hold.
    for (; c; c = c->Parent) {
        if (k > 0) --k;
        for (int32_t i = c->Children.Count() - 1; i >= 0; --i) {
            const TEscherRecord* child = c->Children.Get(i);
            if (child == failed || child->Loaded != child->Size) c->Children.Delete(i);
        }
        const bool group = dynamic_cast<TEscherSpgrContainerRecord*>(c) && !(FDwgCache && FDwgCache->Patriarch == c);
        const bool object = dynamic_cast<TEscherSpContainerRecord*>(c) ||
                            (group && (c->Children.Count() < 2 || !dynamic_cast<TEscherSpContainerRecord*>(c->Children.Get(0))));
        if (object && c->Parent) {
            kept = std::min(kept, k);
            continue;
        }
        int64_t size = 0;
        for (int32_t i = 0; i < c->Children.Count(); ++i)
            size += c->Children.Get(i)->Size + TEscherRecordHeader::ByteSize;
        c->Size = size;
        c->Loaded = static_cast<uint32_t>(size);
    }
    if (!Roots.empty()) {
        const TEscherRecord* root = Roots.back().get();
        if (root == failed || root->Loaded != root->Size) {
            Roots.pop_back();
            return;
        }
    }
    open.resize(kept);
    FResume = std::move(open);
}

void TEscherTreeLoader::StartRecord(const TEscherRecordHeader& header, std::span<const uint8_t> after) {
    // Escher record types start at 0xF000: anything below is bytes out of step (zeros after the
    // end of a shape, a length that ran off).
    if (header.Id < 0xF000) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
    if (!FCurrent) {
        // A new tree.
        if (Strict && !Roots.empty()) XlsMessages::RaiseError(TXlsErr::InvalidFile);
        auto root = CreateEscherRecord(header, FGroupCache, FDwgCache, nullptr, HasPrefix, IsChart);
        TEscherRecord* r = root.get();
        Roots.push_back(std::move(root));
        if (r->IsContainer()) {
            FDepth = 1;
            if (r->Size == 0) return Completed(r);
            FCurrent = static_cast<TEscherContainerRecord*>(r);
            FOpen.assign(1, TOpen{FCurrent, FOffset + r->Size});
            return;
        }
        if (r->Size == 0) return Completed(r);
        FReceiving = r;
        return;
    }
    // A child must fit in what its container has left. A container that holds shapes (the
    // patriarch, a group of shapes) or pictures and states more is read to that end, as the
    // drawing's root is read to the end of its records: the shapes whole inside it keep their
    // objects. A shape, or an atom, that states more is damage: it goes, and with it what comes
    // after.
    // In a sheet drawing whose shapes begin records of their own, the shapes show which length is
    // wrong: MendPlacement places the child where the lengths around it agree with the data.
    if (Resumable && FDwgCache && !FOpen.empty()) MendPlacement(header, after);
    const int64_t left = FCurrent->Size - FCurrent->Loaded;
    TEscherRecordHeader fitted = header;
    if (header.Size + TEscherRecordHeader::ByteSize > left) {
        // (A shape of a resumable tree that states more is read to that end as well: the shapes
        // after it show where it ends.)
        if (!header.IsContainer() || (header.Id == EscherIds::SpContainer && !Resumable) ||
            left < TEscherRecordHeader::ByteSize)
            XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
        fitted.Size = left - TEscherRecordHeader::ByteSize;
        const TMessageArg args[] = {TMessageArg(EscherTypeText(header.Id)), TMessageArg(header.Size),
                                    TMessageArg(fitted.Size)};
        std::u16string note = StringFormatInvariant(
            u"an escher container of type {0} states {1} bytes where the container holding it has {2} left: "
            u"it is read to that end",
            args, 2);
        if (Resumable) NoteMend(std::move(note));
        else if (FDwgCache) FDwgCache->LoadNotes.push_back(std::move(note));
    }
    if (IsEscherGroup(FCurrent) && header.IsContainer()) {
        if (header.Id == EscherIds::SpgrContainer) ++FBegunGroups;
        else if (header.Id == EscherIds::SpContainer && FCurrent->Children.Count() > 0) ++FBegunShapes;
    }
    auto child = CreateEscherRecord(fitted, FGroupCache, FDwgCache, FCurrent, HasPrefix, IsChart);
    TEscherRecord* r = child.get();
    FCurrent->Children.Add(std::move(child));
    if (auto* opt = dynamic_cast<TEscherOPTRecord*>(r)) opt->RegisterById();
    if (r->IsContainer()) {
        if (r->Size == 0) return Completed(r);
        if (FDepth >= EscherMaxDepth) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
        ++FDepth;
        FCurrent = static_cast<TEscherContainerRecord*>(r);
        FOpen.push_back(TOpen{FCurrent, FOffset + r->Size});
        return;
    }
    if (r->Size == 0) return Completed(r);
    FReceiving = r;
}

void TEscherTreeLoader::Completed(TEscherRecord* record) {
    for (;;) {
        // A record whose completion fails is damage: it goes when the tree is cut.
        if (!FOpen.empty() && FOpen.back().Container == record) FOpen.pop_back();
        FCompleting = record;
        record->AfterLoad();
        if (record->Id == EscherTertiaryOptId && FDefinitions)
            if (auto* tertiary = dynamic_cast<TEscherXlsxShapeRecord*>(record)) tertiary->AfterLoadWith(FDefinitions);
        TEscherContainerRecord* parent = record->Parent;
        if (!parent) {
            FCompleting = nullptr;
            FCurrent = nullptr;
            FDepth = 0;
            return;
        }
        const int64_t loaded = parent->Loaded + record->Size + TEscherRecordHeader::ByteSize;
        if (loaded > parent->Size) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
        parent->Loaded = static_cast<uint32_t>(loaded);
        FCurrent = parent;
        FCompleting = nullptr;
        if (parent->Loaded < parent->Size) return;
        // The container is complete too: go one level up.
        --FDepth;
        record = parent;
    }
}

void TEscherTreeLoader::LoadBytes(std::span<const uint8_t> bytes) {
    if (FStopped || FSkipping) return;
    const int64_t base = FOffset;
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (FReceiving) {
            const int64_t left = FReceiving->Size - FReceiving->Loaded;
            const auto n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(bytes.size() - pos)));
            if (n < 1) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
            const auto chunk = bytes.subspan(pos, n);
            if (TEscherBytes* data = FReceiving->GetData()) {
                // Lands in place: the body is the record's own buffer.
                data->Append(chunk);
                FReceiving->LoadData(*data);
            } else {
                FChunk.assign(static_cast<size_t>(FReceiving->Loaded), 0);
                FChunk.insert(FChunk.end(), chunk.begin(), chunk.end());
                FReceiving->LoadData(FChunk);
            }
            FReceiving->Loaded += static_cast<uint32_t>(n);
            pos += n;
            if (FReceiving->Loaded == FReceiving->Size) {
                TEscherRecord* done = FReceiving;
                FReceiving = nullptr;
                Completed(done);
            }
            continue;
        }
        const auto n = std::min<size_t>(TEscherRecordHeader::ByteSize - FHeaderFill, bytes.size() - pos);
        std::memcpy(FHeader + FHeaderFill, bytes.data() + pos, n);
        FHeaderFill += static_cast<int32_t>(n);
        pos += n;
        if (FHeaderFill < TEscherRecordHeader::ByteSize) continue;
        FHeaderFill = 0;
        FOffset = base + static_cast<int64_t>(pos);
        StartRecord(TEscherRecordHeader::Read(FHeader), bytes.subspan(pos));
    }
    FOffset = base + static_cast<int64_t>(pos);
}

} // namespace tabulo
