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

} // namespace tabulo
