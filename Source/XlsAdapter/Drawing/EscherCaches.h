#pragma once
// The record contexts of escher trees. Every record of a sheet drawing points to its drawing's
// context, which holds the flat views that finding, numbering and binding objects need (objects in
// sheet order, shapes by id, client data by OBJ id, shapes by name, pictures, option buttons);
// every record of the workbook points to its drawing group's context, which knows the picture
// store and the Dgg atom. Records enter their cache when created and leave it when freed, except
// while a whole drawing is torn down.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tabulo {

class TEscherRecord;
class TEscherContainerRecord;
class TEscherBStoreRecord;
class TEscherDggRecord;
class TEscherDgRecord;
class TEscherSolverContainerRecord;
class TEscherSpgrContainerRecord;
class TEscherSpRecord;
class TEscherOPTRecord;
class TEscherClientDataRecord;
class TMsObj;
class TParsedTokenList;
class TEscherBaseClientAnchorRecord;
class IAnchorSheetSizes;

// The workbook-wide context of a drawing group.
class TEscherDwgGroupCache {
public:
    TEscherBStoreRecord* BStore = nullptr;
    TEscherDggRecord* Dgg = nullptr;
};

// The client anchors of a drawing in creation order: the objects of the sheet in their order.
class TEscherAnchorCache {
public:
    void Add(TEscherBaseClientAnchorRecord* anchor) { FItems.push_back(anchor); }
    void Remove(const TEscherBaseClientAnchorRecord* anchor);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // "Index out of bounds" outside the list.
    TEscherBaseClientAnchorRecord* Items(int32_t index) const;
    void Swap(int32_t a, int32_t b);

private:
    std::vector<TEscherBaseClientAnchorRecord*> FItems;
};

// The Sp atoms, searched by shape id (unsigned) once sorted.
class TEscherShapeCache {
public:
    void Add(TEscherSpRecord* sp) {
        FItems.push_back(sp);
        Sorted = false;
    }
    void Remove(const TEscherSpRecord* sp);
    void Delete(int32_t index);
    void Sort();
    // Found: the index of an atom with that id; else false and the insertion point.
    bool Find(uint32_t shapeId, int32_t& index);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TEscherSpRecord* Items(int32_t index) const;

    bool Sorted = false;

private:
    std::vector<TEscherSpRecord*> FItems;
};

// The ClientData atoms in creation order, with an index by OBJ id built as lookups need it.
class TEscherObjCache {
public:
    void Add(TEscherClientDataRecord* record) { FItems.push_back(record); }
    void Remove(const TEscherClientDataRecord* record);
    // Among atoms indexed in one lookup the earliest wins a shared id; an atom indexed later
    // replaces an earlier one.
    TEscherClientDataRecord* FindById(int32_t objId);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TEscherClientDataRecord* Items(int32_t index) const;
    int32_t IndexedCount() const { return FIndexedCount; }
    // The sheet has loaded: the list gives back the room it grew by, and an index that one lookup
    // built over every atom goes too, since the next lookup builds the same again in one pass.
    void ReleaseLoadSlack();

private:
    std::vector<TEscherClientDataRecord*> FItems;
    std::unique_ptr<std::unordered_map<int32_t, TEscherClientDataRecord*>> FIndex;
    int32_t FIndexedCount = 0;
    // The index holds what one pass over every atom gives: nothing was indexed in a later lookup,
    // nothing removed since.
    bool FOnePass = true;
    std::mutex FLock;
};

// Property tables of the drawing: all that have properties, and those that hold a picture.
class TEscherBlipCache {
public:
    void Add(TEscherOPTRecord* opt);
    void Remove(const TEscherOPTRecord* opt);
    int32_t Count() const { return static_cast<int32_t>(FPictures.size()); }
    TEscherOPTRecord* Items(int32_t index) const;
    int32_t AllCount() const { return static_cast<int32_t>(FAll.size()); }
    TEscherOPTRecord* AllItems(int32_t index) const;
    // Gives every table its 1-based position in both lists when they changed since the last
    // numbering.
    void Number();

private:
    std::vector<TEscherOPTRecord*> FAll;
    std::vector<TEscherOPTRecord*> FPictures;
    bool FChanged = false;
};

// Shapes by name (case-insensitive, duplicates kept) and by shape id, with the shape-id clusters
// in use.
class TEscherOptByNameCache {
public:
    void AddById(TEscherOPTRecord* opt);
    // Enters the pending tables by their shape id; a table that still has none stays out of the
    // index (a shape container without an Sp atom is odd but loadable).
    void FlushPending();
    void RemoveById(int64_t shapeId);
    // The shape of a table entered under oldId has another id now: the table moves to it.
    void ShapeIdChanged(TEscherOPTRecord* opt, int64_t oldId);
    void AddByName(TEscherOPTRecord* opt);
    void RemoveByName(const TEscherOPTRecord* opt);
    // Forgets a table wherever it is (pending, by id, by name).
    void Forget(const TEscherOPTRecord* opt);
    // The table when exactly one shape has the name, else null.
    TEscherOPTRecord* FindByName(std::u16string_view name);
    // "@" and the name when exactly one shape has it, else empty.
    std::u16string UniqueNamePath(std::u16string_view name);
    TEscherOPTRecord* FindById(int64_t shapeId);
    // The text must be a 64-bit integer, else null.
    TEscherOPTRecord* FindByIdText(std::u16string_view text);
    std::vector<int64_t> GetClusters();

private:
    void EnterId(int64_t shapeId, TEscherOPTRecord* opt);
    // By the hash of the name without case: the names themselves stay in the tables, and a
    // lookup compares them.
    std::unordered_multimap<size_t, TEscherOPTRecord*> FByName;
    std::unordered_map<int64_t, TEscherOPTRecord*> FById;
    std::vector<int64_t> FClusters;
    std::vector<TEscherOPTRecord*> FPending;
};

// The ClientData atom of the shape a container is or holds (not that of its text box); null
// without one.
TEscherClientDataRecord* ShapeClientData(TEscherContainerRecord* container);

// Option buttons and the group boxes that hold them.
class TRadioButtonCache {
public:
    struct TRadioGroupCache {
        // The group box's ClientData atom; null for entry 0, the sheet itself.
        TEscherClientDataRecord* Owner = nullptr;
        std::vector<TEscherClientDataRecord*> Buttons;
    };

    TRadioButtonCache() { Groups.emplace_back(); }
    void Add(TEscherClientDataRecord* record, bool copied);
    void Remove(TEscherClientDataRecord* record);
    // Puts every loose option button into a group: first the buttons marked first of their group
    // with the chains of next-button ids behind them, then the others by where they sit; each
    // group's buttons end as a ring sharing the first button's linked cell.
    void GroupOptionButtons();
    // The buttons of the group of the option button a shape container holds (its own ClientData
    // atom); null when the container holds none or the button is in no group. Loose buttons are
    // placed first.
    const std::vector<TEscherClientDataRecord*>* FindGroup(TEscherContainerRecord* shape);
    // Stores the linked-cell formula (null unlinks) on the first button of the button's group, or
    // on the button itself when it is in no group, and gives the group's other buttons the same
    // formula. Unless grouped is set, loose buttons are placed first.
    void SetLinkedCell(TEscherClientDataRecord* button, bool grouped, std::unique_ptr<TParsedTokenList> tokens);
    // Checks in each group the button whose 1-based place the group's linked cell holds and
    // clears the others; linkedNumber gives the number in the cell the first button links to, or
    // nothing for a group without a linked cell or with no number there (the group then stays).
    void UpdateFromLinkedCells(const std::function<std::optional<int32_t>(TMsObj& first)>& linkedNumber);

    std::vector<TRadioGroupCache> Groups;
    std::unordered_map<int32_t, int32_t> GroupOf;
    std::vector<TEscherClientDataRecord*> Loose;
    std::vector<TEscherClientDataRecord*> LooseCopied;
};

// The context of one sheet drawing.
class TEscherDwgCache {
public:
    bool TearingDown = false;
    int32_t MaxObjId = 0;
    TEscherDgRecord* Dg = nullptr;
    TEscherSolverContainerRecord* Solver = nullptr;
    TEscherSpgrContainerRecord* Patriarch = nullptr;
    std::unique_ptr<TEscherAnchorCache> Anchors;
    std::unique_ptr<TEscherShapeCache> Shapes;
    std::unique_ptr<TEscherObjCache> Objects;
    std::unique_ptr<TEscherBlipCache> Pictures;
    std::unique_ptr<TEscherOptByNameCache> Names;
    std::unique_ptr<TRadioButtonCache> OptionButtons;
    // The row and column sizes of the drawing's sheet, named by whoever copies objects into the
    // drawing for the time of the copy: anchors that keep their size or position take their cells
    // from them again. Not owned; a load leaves it alone.
    IAnchorSheetSizes* SheetSizes = nullptr;
    // What loading changed in the drawing's records so that the sheet can hold them (an anchor
    // past the sheet's last column), for the loader to report with the record that carried them.
    std::vector<std::u16string> LoadNotes;

    // Empties the fields and starts fresh caches (a load begins).
    void Reset();
    // Tables of a property by name use this key: names compare without regard to case.
    static std::u16string NameKey(std::u16string_view name);
};

// The OBJ object type behind a ClientData atom (its common subrecord), -1 without an OBJ.
int32_t ClientObjectType(const TEscherClientDataRecord* record);

} // namespace tabulo
