// Option buttons find their group boxes: by the chain of next-button ids their file gives them,
// or by lying inside the group box's anchor.
#include <unordered_map>

#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"

namespace tabulo {

namespace {

// Null for a missing record and for client data of another class, so callers can pass any record
// and test only the result.
TMsObj* ObjOf(TEscherClientDataRecord* record) {
    return record ? dynamic_cast<TMsObj*>(record->ClientData.get()) : nullptr;
}

// Where an object sits on the sheet: its own anchor, or that of the top-level group holding it.
TClientAnchor SheetAnchor(TEscherClientDataRecord* record) {
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(record->Parent);
    const TEscherImageAnchorRecord* anchor =
        shape ? dynamic_cast<const TEscherImageAnchorRecord*>(shape->ClientAnchor()) : nullptr;
    if (!anchor) {
        // A shape whose own anchor is not an image anchor takes the position of its root. The root
        // may itself be a shape container, or a container whose child shape carries the anchor; if
        // neither yields an image anchor, the result is the empty anchor.
        auto* root = dynamic_cast<TEscherContainerRecord*>(record->FindRoot());
        TEscherSpContainerRecord* own = root ? dynamic_cast<TEscherSpContainerRecord*>(root) : nullptr;
        if (!own && root) own = FindSpContainerChild(root);
        anchor = own ? dynamic_cast<const TEscherImageAnchorRecord*>(own->ClientAnchor()) : nullptr;
    }
    return anchor ? anchor->ToClientAnchor() : TClientAnchor::CreateEmpty();
}

} // namespace

// Works in three passes, each taking buttons out of the loose list: first buttons open empty
// groups, the chains read from the file then fill those groups, and whatever is left is placed by
// position. The order matters, because a chain can only be followed from a group that already has
// its first button. Groups must hold at least entry 0, the sheet.
void TRadioButtonCache::GroupOptionButtons() {
    const auto join = [this](TEscherClientDataRecord* button, int32_t group) {
        TRadioGroupCache& g = Groups[static_cast<size_t>(group)];
        TMsObj* obj = ObjOf(button);
        // Only the button that enters an empty group is marked as first; the flag is cleared on
        // the others.
        if (obj) obj->SetFirstOptionButton(g.Buttons.empty());
        if (!g.Buttons.empty() && obj) {
            // The ids form a ring that is closed again after each join. With ids 5, 7 and 9
            // joining in turn, 5 points to itself, then 5 to 7 and 7 to 5, and finally 7 to 9 and
            // 9 to 5.
            if (TMsObj* last = ObjOf(g.Buttons.back())) last->SetNextOptionButtonId(obj->ObjId());
            // The group shares the linked cell of its first button.
            TMsObj* first = ObjOf(g.Buttons.front());
            const TObjSubrecord* link = first && first->ObjRecord ? first->ObjRecord->FindSubrecord(ObjFt::CblsFmla)
                                                                  : nullptr;
            // The button's own link is replaced only when the first button has one; otherwise it
            // stays. The test against first keeps the subrecord that link points to from being
            // removed before it is cloned.
            if (link && obj->ObjRecord && first != obj) {
                obj->ObjRecord->RemoveSubrecord(ObjFt::CblsFmla);
                obj->ObjRecord->AddSubrecord(link->CloneForSheet());
            }
        }
        g.Buttons.push_back(button);
        TMsObj* head = ObjOf(g.Buttons.front());
        if (obj && head) obj->SetNextOptionButtonId(head->ObjId());
        GroupOf[button->ObjId()] = group;
    };
    // The group box holding the button, or the sheet (entry 0); -1 when only empty groups may take
    // it and none is free.
    const auto place = [&](TEscherClientDataRecord* button, bool onlyEmpty) {
        const TClientAnchor anchor = SheetAnchor(button);
        // Entry 0 has no box to test, so the search starts at 1, and the first box in list order
        // that contains the anchor wins.
        for (size_t i = 1; i < Groups.size(); ++i) {
            if (onlyEmpty && !Groups[i].Buttons.empty()) continue;
            if (Groups[i].Owner && anchor.HasValue() && SheetAnchor(Groups[i].Owner).Contains(anchor))
                return static_cast<int32_t>(i);
        }
        return onlyEmpty && !Groups[0].Buttons.empty() ? -1 : 0;
    };

    // The chains as the file gives them: joining a group rewrites a button's next-button id.
    std::unordered_map<int32_t, TEscherClientDataRecord*> chained;
    std::unordered_map<const TEscherClientDataRecord*, int32_t> readNext;
    for (TEscherClientDataRecord* b : Loose) {
        TMsObj* obj = ObjOf(b);
        if (!obj) continue;
        readNext[b] = obj->NextOptionButtonId();
        // Only buttons not marked first can be reached through a chain; of several with the same
        // id, the earliest in the list is kept.
        if (!obj->IsFirstOptionButton()) chained.emplace(b->ObjId(), b);
    }
    // Walking backwards keeps the indexes still to be visited valid after an erase. It also means
    // that the last first button in the list claims an empty group before earlier ones.
    for (size_t i = Loose.size(); i-- > 0;) {
        TEscherClientDataRecord* b = Loose[i];
        TMsObj* obj = ObjOf(b);
        if (!obj || !obj->IsFirstOptionButton()) continue;
        const int32_t group = place(b, true);
        // A first button without a free group stays loose and is placed by position in the last
        // pass.
        if (group < 0) continue;
        join(b, group);
        Loose.erase(Loose.begin() + static_cast<ptrdiff_t>(i));
    }
    for (size_t g = 0; g < Groups.size(); ++g) {
        // A group with a single button is one just opened, or one left from an earlier call; the
        // latter's button is not in readNext, so its chain ends at once.
        if (Groups[g].Buttons.size() != 1) continue;
        const auto nextOf = [&](const TEscherClientDataRecord* b) {
            auto it = readNext.find(b);
            return it == readNext.end() ? 0 : it->second;
        };
        // Each button leaves the map when it joins: a chain that comes back on itself ends.
        for (int32_t next = nextOf(Groups[g].Buttons.front()); next != 0;) {
            auto it = chained.find(next);
            if (it == chained.end()) break;
            TEscherClientDataRecord* b = it->second;
            chained.erase(it);
            // Without this the last pass would join the same button a second time.
            std::erase(Loose, b);
            next = nextOf(b);
            join(b, static_cast<int32_t>(g));
        }
    }
    // Copied buttons are placed by position alone, since their next-button ids were never read
    // into the chains. Emptying both lists marks the grouping as done, so later queries do not
    // repeat it.
    for (auto* list : {&Loose, &LooseCopied}) {
        for (TEscherClientDataRecord* b : *list) join(b, place(b, false));
        list->clear();
    }
}

// Accepts a shape container or a container holding one, in which case the child shape that
// FindSpContainerChild gives is used.
TEscherClientDataRecord* ShapeClientData(TEscherContainerRecord* container) {
    TEscherContainerRecord* shape = container;
    if (shape && !dynamic_cast<TEscherSpContainerRecord*>(shape)) shape = FindSpContainerChild(shape);
    if (!shape) return nullptr;
    for (int32_t i = 0; i < shape->Children.Count(); ++i) {
        auto* c = dynamic_cast<TEscherClientDataRecord*>(shape->Children.Get(i));
        // A text box record also passes the cast to client data, so it has to be excluded
        // explicitly.
        if (c && !dynamic_cast<TEscherClientTextBoxRecord*>(c)) return c;
    }
    return nullptr;
}

const std::vector<TEscherClientDataRecord*>* TRadioButtonCache::FindGroup(TEscherContainerRecord* shape) {
    // Grouping is put off until a query finds loose buttons. The pointer returned below refers to
    // the cache's own list, which a later grouping may extend.
    if (!Loose.empty() || !LooseCopied.empty()) GroupOptionButtons();
    TEscherClientDataRecord* record = ShapeClientData(shape);
    if (!record) return nullptr;
    const auto it = GroupOf.find(record->ObjId());
    if (it == GroupOf.end() || it->second < 0 || it->second >= static_cast<int32_t>(Groups.size())) return nullptr;
    return &Groups[static_cast<size_t>(it->second)].Buttons;
}

// With grouped set, pending loose buttons are left alone and the groups are used as they stand. A
// button that belongs to no group is changed by itself.
void TRadioButtonCache::SetLinkedCell(TEscherClientDataRecord* button, bool grouped,
                                      std::unique_ptr<TParsedTokenList> tokens) {
    if (!button) return;
    if (!grouped && (!Loose.empty() || !LooseCopied.empty())) GroupOptionButtons();
    std::vector<TEscherClientDataRecord*> targets{button};
    const auto it = GroupOf.find(button->ObjId());
    if (it != GroupOf.end() && it->second >= 0 && it->second < static_cast<int32_t>(Groups.size()) &&
        !Groups[static_cast<size_t>(it->second)].Buttons.empty())
        targets = Groups[static_cast<size_t>(it->second)].Buttons;
    // The first button holds the group's cell; the others carry a copy, as grouping gives them.
    for (size_t i = 0; i < targets.size(); ++i) {
        TMsObj* obj = ObjOf(targets[i]);
        if (!obj || !obj->ObjRecord) continue;
        // Null tokens clear the link; otherwise every target gets its own clone, so no two buttons
        // share a token list.
        if (!tokens) obj->ObjRecord->ClearFormula(ObjFt::CblsFmla);
        else obj->ObjRecord->SetFormula(ObjFt::CblsFmla, tokens->Clone(false, nullptr));
    }
}

void TRadioButtonCache::UpdateFromLinkedCells(
    const std::function<std::optional<int32_t>(TMsObj& first)>& linkedNumber) {
    if (!Loose.empty() || !LooseCopied.empty()) GroupOptionButtons();
    for (TRadioGroupCache& group : Groups) {
        if (group.Buttons.empty()) continue;
        TMsObj* first = ObjOf(group.Buttons.front());
        if (!first) continue;
        // The number counts buttons from 1 in group order: 2 checks the second button and unchecks
        // the others, while 0 or a number beyond the group unchecks them all. No value leaves the
        // states as they are.
        const std::optional<int32_t> checked = linkedNumber(*first);
        if (!checked) continue;
        for (size_t i = 0; i < group.Buttons.size(); ++i)
            if (TMsObj* obj = ObjOf(group.Buttons[i])) obj->SetCheckState(static_cast<int32_t>(i) + 1 == *checked ? 1 : 0);
    }
}

} // namespace tabulo
