#pragma once
// Data files compiled into the program (Platform/Resources/data), opened by name as read-only
// streams. "EmptyThemes.zip", "EMPTYTHEMES_ZIP" and "emptythemes_zip" name the same resource.
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "Source/Core/Foundation/Streams.h"

namespace tabulo {

struct TEmbeddedResource {
    const char16_t* Name; // upper case, "." replaced by "_"; nullptr ends a table
    const unsigned char* Data;
    size_t Size;
};

// Adds a table of resources (ended by an entry without name) to those OpenEmbeddedResource finds;
// executables that bring resources of their own hold one as a static object.
class TEmbeddedResourceRegistrar {
public:
    explicit TEmbeddedResourceRegistrar(const TEmbeddedResource* table);
};

// The bytes of a resource; raises EResNotFound when the program holds none of that name.
TByteSpan EmbeddedResourceBytes(std::u16string_view name);
bool HasEmbeddedResource(std::u16string_view name);
// A read-only stream over the resource's bytes (owned by the caller).
std::unique_ptr<TStream> OpenEmbeddedResource(std::u16string_view name);

} // namespace tabulo
