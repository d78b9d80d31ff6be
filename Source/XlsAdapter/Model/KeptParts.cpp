/*
 * Duplicates or hands over trees of kept package parts: Clone copies a node and its whole subtree
 * recursively, while MoveCopy copies the node's own fields and moves the subtree.
 */
#include "Source/XlsAdapter/Model/KeptParts.h"

namespace tabulo {

std::unique_ptr<TPartsAndRelationships> TPartsAndRelationships::Clone() const {
    auto copy = std::make_unique<TPartsAndRelationships>();
    copy->Relationship = Relationship;
    copy->Source = Source;
    copy->ContentType = ContentType;
    copy->Data = Data;
    copy->Children.reserve(Children.size());
    // A null child stays a null entry, so positions match the source.
    for (const auto& child : Children) copy->Children.push_back(child ? child->Clone() : nullptr);
    return copy;
}

void TPartsAndRelationships::MoveCopy(TPartsAndRelationships& other) {
    Relationship = other.Relationship;
    Source = other.Source;
    ContentType = other.ContentType;
    Data = other.Data;
    Children = std::move(other.Children);
    other.Children.clear();
}

} // namespace tabulo
