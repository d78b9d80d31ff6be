#pragma once
// The records that make up the shapes of a sheet drawing: shape and group containers, the Sp atom
// (shape id, flags, shape type), the group frame, child anchors, the solver container with the
// rules that tie connectors to shapes.
#include <array>
#include <cstdint>
#include <memory>

#include "Source/XlsAdapter/Drawing/EscherRecords.h"

namespace tabulo {

class TEscherSpRecord;
class TEscherOPTRecord;
class TEscherBaseClientAnchorRecord;
class TEscherChildAnchorRecord;

// A shape: Sp atom, property table, anchor and client records. It finds those among its few
// children when asked, the last of each kind, rather than keeping a link to each: a drawing holds
// one container per shape.
class TEscherSpContainerRecord final : public TEscherContainerRecord {
public:
    using TEscherContainerRecord::TEscherContainerRecord;
    ~TEscherSpContainerRecord() override;

    TEscherSpRecord* Sp() const;
    TEscherOPTRecord* Opt() const;
    TEscherBaseClientAnchorRecord* ClientAnchor() const;
    TEscherChildAnchorRecord* ChildAnchor() const;

    std::unique_ptr<TEscherRecord> Clone() const override;
    // The first row of the client anchor; 0 without.
    int32_t FirstRow() const;

private:
    TEscherSpContainerRecord(const TEscherSpContainerRecord& other, int);
};

// A group of shapes; the first one of a drawing is its patriarch.
class TEscherSpgrContainerRecord final : public TEscherContainerRecord {
public:
    TEscherSpgrContainerRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                               TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    ~TEscherSpgrContainerRecord() override;
    std::unique_ptr<TEscherRecord> Clone() const override;
    std::unique_ptr<TEscherRecord> CopyTo(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                          TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) override;

private:
    TEscherSpgrContainerRecord(const TEscherSpgrContainerRecord& other, int) : TEscherContainerRecord(other, 0) {}
    void Register();
};

namespace ShapeFlags {
constexpr uint32_t Group = 0x001, Child = 0x002, Patriarch = 0x004, Connector = 0x100, HaveAnchor = 0x200,
                   HaveShapeType = 0x800;
}

// The Sp atom: shape id (u32 at 0) and flags (u32 at 4); the shape type is the instance.
class TEscherSpRecord final : public TEscherDataRecord {
public:
    TEscherSpRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                    TEscherContainerRecord* parent);
    ~TEscherSpRecord() override;
    // A complete atom for a new shape.
    static std::unique_ptr<TEscherSpRecord> CreateNew(int32_t pre, uint32_t flags, TEscherContainerRecord* parent,
                                                      TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                                      uint32_t shapeId);
    std::unique_ptr<TEscherRecord> Clone() const override;
    std::unique_ptr<TEscherRecord> CopyTo(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                          TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) override;

    uint32_t ShapeId() const;
    void SetShapeId(uint32_t id);
    uint32_t GetShapeFlags() const;
    void SetShapeFlags(uint32_t flags);
    int32_t ShapeType() const { return Instance(); }
    void SetShapeType(int32_t type) { Pre = static_cast<uint16_t>((Pre & 0xF) | ((type & 0xFFF) << 4)); }
    // An atom of the usual 8 bytes keeps its two values in place of a body.
    void AfterLoad() override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const override;
    int32_t CompareRec(const TEscherRecord& other) const override;

private:
    TEscherSpRecord(const TEscherSpRecord& other, int)
        : TEscherDataRecord(other, 0), FInline(other.FInline), FShapeId(other.FShapeId), FFlags(other.FFlags) {}
    void Register();
    // The two values, when the body is exactly them (Data is empty then).
    bool FInline = false;
    uint32_t FShapeId = 0;
    uint32_t FFlags = 0;
    std::array<uint8_t, 8> InlineBody() const;
};

class TRuleRecord;

// The connector bookkeeping of a drawing: its rule atoms.
class TEscherSolverContainerRecord final : public TEscherContainerRecord {
public:
    TEscherSolverContainerRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                 TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    ~TEscherSolverContainerRecord() override;
    std::unique_ptr<TEscherRecord> Clone() const override;

    int64_t LastRuleId = 0;
    int64_t NextRuleId();
    void KeepMaxRuleId(int64_t ruleId);
    // Deletes every rule that the shape's going leaves useless.
    void RemoveRulesOfShape(const TEscherSpRecord* sp);
    // Every rule looks its shape ids up; run once a drawing is loaded.
    void ResolveRules();
    // The first connector rule whose connector has this shape id.
    class TEscherConnectorRuleRecord* FindConnectorRule(int64_t shapeId) const;

private:
    TEscherSolverContainerRecord(const TEscherSolverContainerRecord& other, int)
        : TEscherContainerRecord(other, 0), LastRuleId(other.LastRuleId) {}
    void Register();
};

// Base of the rule atoms: the rule id is the u32 at 0.
class TRuleRecord : public TEscherDataRecord {
public:
    using TEscherDataRecord::TEscherDataRecord;
    int64_t RuleId() const;
    // Forgets the shape; true when the rule is now useless.
    virtual bool RemoveShape(const TEscherSpRecord* sp) = 0;
    virtual void ResolveShapes() = 0;

protected:
    TRuleRecord(const TRuleRecord& other, int) : TEscherDataRecord(other, 0) {}
    TEscherSolverContainerRecord* Solver() const;
    // The Sp atom of a shape id in the drawing's shape cache, or null.
    TEscherSpRecord* FindShape(uint32_t shapeId) const;
};

// Start shape (u32 at 4), end shape (8), connector (12), connection sites (16, 20).
class TEscherConnectorRuleRecord final : public TRuleRecord {
public:
    using TRuleRecord::TRuleRecord;
    std::unique_ptr<TEscherRecord> Clone() const override;
    bool RemoveShape(const TEscherSpRecord* sp) override;
    void ResolveShapes() override;
    // Start, end, connector.
    std::array<TEscherSpRecord*, 3> Shapes{};

private:
    TEscherConnectorRuleRecord(const TEscherConnectorRuleRecord& other, int)
        : TRuleRecord(other, 0), Shapes(other.Shapes) {}
};

// Align rules are not implemented: touching one is adapter error 26.
class TEscherAlignRuleRecord final : public TRuleRecord {
public:
    using TRuleRecord::TRuleRecord;
    std::unique_ptr<TEscherRecord> Clone() const override;
    bool RemoveShape(const TEscherSpRecord* sp) override;
    void ResolveShapes() override;

private:
    TEscherAlignRuleRecord(const TEscherAlignRuleRecord& other, int) : TRuleRecord(other, 0) {}
};

// Arc and callout rules: one shape id at 4.
class TEscherSingleShapeRuleRecord final : public TRuleRecord {
public:
    using TRuleRecord::TRuleRecord;
    std::unique_ptr<TEscherRecord> Clone() const override;
    bool RemoveShape(const TEscherSpRecord* sp) override;
    void ResolveShapes() override;
    TEscherSpRecord* Shape = nullptr;

private:
    TEscherSingleShapeRuleRecord(const TEscherSingleShapeRuleRecord& other, int)
        : TRuleRecord(other, 0), Shape(other.Shape) {}
};
using TEscherArcRuleRecord = TEscherSingleShapeRuleRecord;
using TEscherCallOutRuleRecord = TEscherSingleShapeRuleRecord;

// A rectangle of four signed 32-bit values (left, top, right, bottom) in a 16-byte body: the
// group frame and the child anchor.
class TEscherBaseChildAnchorRecord : public TEscherDataRecord {
public:
    using TEscherDataRecord::TEscherDataRecord;
    int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;

    void AfterLoad() override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const override;
    int32_t CompareRec(const TEscherRecord& other) const override;
    std::array<int64_t, 4> GetRect() const { return {Left, Top, Right, Bottom}; }
    // Turns the rectangle around its centre for angles in 45..135 and 225..315 degrees: into out
    // when given, else the record's own values.
    void Rotate(std::array<int64_t, 4>* out, double angle);

protected:
    TEscherBaseChildAnchorRecord(const TEscherBaseChildAnchorRecord& other, int)
        : TEscherDataRecord(other, 0), Left(other.Left), Top(other.Top), Right(other.Right), Bottom(other.Bottom) {}
    // A complete record of the given rectangle.
    void SetRect(int64_t left, int64_t top, int64_t width, int64_t height);
};

// The position of a shape inside its group.
class TEscherChildAnchorRecord final : public TEscherBaseChildAnchorRecord {
public:
    TEscherChildAnchorRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                             TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    ~TEscherChildAnchorRecord() override;
    std::unique_ptr<TEscherRecord> Clone() const override;
    std::unique_ptr<TEscherRecord> CopyTo(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                          TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) override;
    // A complete anchor registered in its parent, with the rotation rule applied.
    static std::unique_ptr<TEscherChildAnchorRecord> CreateChildAnchor(TEscherDwgGroupCache* groupCache,
                                                                       TEscherContainerRecord* parent,
                                                                       TEscherDwgCache* dwgCache, double rotation,
                                                                       int64_t width, int64_t height, int64_t left,
                                                                       int64_t top);

private:
    TEscherChildAnchorRecord(const TEscherChildAnchorRecord& other, int) : TEscherBaseChildAnchorRecord(other, 0) {}
};

// The coordinate frame of a group.
class TEscherSpgrRecord final : public TEscherBaseChildAnchorRecord {
public:
    using TEscherBaseChildAnchorRecord::TEscherBaseChildAnchorRecord;
    std::unique_ptr<TEscherRecord> Clone() const override;
    static std::unique_ptr<TEscherSpgrRecord> CreateNew(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                                        int64_t x, int64_t y, int64_t width, int64_t height,
                                                        TEscherContainerRecord* parent);

private:
    TEscherSpgrRecord(const TEscherSpgrRecord& other, int) : TEscherBaseChildAnchorRecord(other, 0) {}
};

// Lookup helpers: the first direct child of the class, or null.
TEscherSpRecord* FindSpChild(const TEscherContainerRecord* container);
TEscherSpContainerRecord* FindSpContainerChild(const TEscherContainerRecord* container);
TEscherSpgrRecord* FindSpgrChild(const TEscherContainerRecord* container);
TEscherChildAnchorRecord* FindChildAnchorChild(const TEscherContainerRecord* container);
TEscherClientDataRecord* FindClientDataChild(const TEscherContainerRecord* container);
// The shape record of an object's container: the container itself when it is one, else its shape
// child; null for null.
TEscherSpContainerRecord* ShapeOfContainer(TEscherContainerRecord* container);
TEscherClientTextBoxRecord* FindClientTextBoxChild(const TEscherContainerRecord* container);
TEscherOPTRecord* FindOPTChild(const TEscherContainerRecord* container);
class TEscherDggRecord* FindDggChild(const TEscherContainerRecord* container);

} // namespace tabulo
