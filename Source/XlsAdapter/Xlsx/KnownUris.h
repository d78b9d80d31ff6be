#pragma once
// The namespaces and relationship types this reader knows, for telling a damaged one (a known URI
// with one character changed) from one it does not know and passes over in silence.
#include <string>
#include <string_view>

namespace tabulo {

// The known namespace the URI is one character away from, or null (also for a known one).
const std::u16string* DamagedKnownNamespace(std::u16string_view uri);
// The same for a relationship type.
const std::u16string* DamagedKnownRelationshipType(std::u16string_view type);
// Whether a loader reads, or passes over on purpose, the parts of a relationship type: a part such
// a relationship leads to that no loader read lost the element that names it. Parts of the other
// types are kept as they stand.
bool IsReadRelationshipType(std::u16string_view type);

} // namespace tabulo
