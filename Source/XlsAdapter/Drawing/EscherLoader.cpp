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

bool TEscherTreeLoader::IsComplete() const { return FCurrent == nullptr && FReceiving == nullptr && FHeaderFill == 0; }

bool TEscherTreeLoader::WaitingClientData() const {
    TClientType kind;
    return !Roots.empty() && Roots.back()->WaitingClientData(kind);
}

void TEscherTreeLoader::LoadRecord(const TxBaseRecord& record, IEscherClientDataReader* reader) {
    if (FDamaged) return;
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
    LoadBytesOrCut(std::span<const uint8_t>(record.Data).subspan(
        std::min(record.Data.size(), static_cast<size_t>(PrefixLength))));
    for (const TxBaseRecord* c = record.Continue.get(); c; c = c->Continue.get()) LoadBytesOrCut(c->Data);
    // The shapes that arrived whole before any damage still take the objects that follow them.
    if (reader) AttachClientData(*reader);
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
        for (const TxBaseRecord* c = spill.get(); c; c = c->Continue.get()) LoadBytesOrCut(c->Data);
    }
}

void TEscherTreeLoader::LoadBytesOrCut(std::span<const uint8_t> bytes) {
    if (FDamaged) return;
    try {
        LoadBytes(bytes);
    } catch (const Exception& e) {
        Cut(e);
    }
}

void TEscherTreeLoader::Cut(const Exception& e) {
    CutAtDamage();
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
        for (int32_t i = c->Children.Count() - 1; i >= 0; --i) {
            const TEscherRecord* child = c->Children.Get(i);
            if (child == failed || child->Loaded != child->Size) c->Children.Delete(i);
        }
        const bool group = dynamic_cast<TEscherSpgrContainerRecord*>(c) && !(FDwgCache && FDwgCache->Patriarch == c);
        const bool object = dynamic_cast<TEscherSpContainerRecord*>(c) ||
                            (group && (c->Children.Count() < 2 || !dynamic_cast<TEscherSpContainerRecord*>(c->Children.Get(0))));
        if (object && c->Parent) continue;
        int64_t size = 0;
        for (int32_t i = 0; i < c->Children.Count(); ++i)
            size += c->Children.Get(i)->Size + TEscherRecordHeader::ByteSize;
        c->Size = size;
        c->Loaded = static_cast<uint32_t>(size);
    }
    if (!Roots.empty()) {
        const TEscherRecord* root = Roots.back().get();
        if (root == failed || root->Loaded != root->Size) Roots.pop_back();
    }
}

void TEscherTreeLoader::StartRecord(const TEscherRecordHeader& header) {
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
    const int64_t left = FCurrent->Size - FCurrent->Loaded;
    TEscherRecordHeader fitted = header;
    if (header.Size + TEscherRecordHeader::ByteSize > left) {
        if (!header.IsContainer() || header.Id == EscherIds::SpContainer || left < TEscherRecordHeader::ByteSize)
            XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
        fitted.Size = left - TEscherRecordHeader::ByteSize;
        if (FDwgCache) {
            std::u16string type(4, u'0');
            for (int i = 0; i < 4; ++i) type[size_t(i)] = u"0123456789ABCDEF"[(header.Id >> (12 - 4 * i)) & 0xF];
            const TMessageArg args[] = {TMessageArg(type), TMessageArg(header.Size), TMessageArg(fitted.Size)};
            FDwgCache->LoadNotes.push_back(StringFormatInvariant(
                u"an escher container of type 0x{0} states {1} bytes where the container holding it has {2} left: "
                u"it is read to that end",
                args, 2));
        }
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
        return;
    }
    if (r->Size == 0) return Completed(r);
    FReceiving = r;
}

void TEscherTreeLoader::Completed(TEscherRecord* record) {
    for (;;) {
        // A record whose completion fails is damage: it goes when the tree is cut.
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
    if (FDamaged) return;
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
        StartRecord(TEscherRecordHeader::Read(FHeader));
    }
}

} // namespace tabulo
