/*
 * Finds data compiled into the program by name. Lookups walk the library's table first, then the
 * tables that registrars added, in the order they came, and stop at the first match, so an added
 * table cannot replace a library resource of the same name. One mutex guards the list for lookups
 * and additions alike.
 */
#include "Platform/Resources/Resources.h"

#include <mutex>
#include <vector>

namespace tabulo {

namespace detail {
// The library's own table, generated at build time from Platform/Resources/data.
extern const TEmbeddedResource LibraryResources[];
} // namespace detail

namespace {

struct TRegistry {
    std::mutex Lock;
    std::vector<const TEmbeddedResource*> Tables{detail::LibraryResources};
};

// Built on first use, so a registrar that is a static object in another source file can add its
// table during start-up, whatever the initialization order.
TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

char16_t Normalized(char16_t c) {
    if (c == u'.') return u'_';
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// Normalizes the searched name alone; the stored one must already be upper case.
bool SameName(std::u16string_view name, const char16_t* stored) {
    size_t i = 0;
    for (; i < name.size(); ++i)
        if (stored[i] == 0 || Normalized(name[i]) != stored[i]) return false;
    // Rejects a name that is a mere prefix of the stored one.
    return stored[i] == 0;
}

const TEmbeddedResource* Find(std::u16string_view name) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (const TEmbeddedResource* table : r.Tables)
        for (const TEmbeddedResource* e = table; e->Name != nullptr; ++e)
            if (SameName(name, e->Name)) return e;
    return nullptr;
}

} // namespace

TEmbeddedResourceRegistrar::TEmbeddedResourceRegistrar(const TEmbeddedResource* table) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Tables.push_back(table);
}

bool HasEmbeddedResource(std::u16string_view name) { return Find(name) != nullptr; }

TByteSpan EmbeddedResourceBytes(std::u16string_view name) {
    const TEmbeddedResource* e = Find(name);
    if (e == nullptr) {
        std::u16string text = u"Resource ";
        for (char16_t c : name) text += Normalized(c);
        throw EResNotFound(text + u" not found");
    }
    return TByteSpan(e->Data, e->Size);
}

std::unique_ptr<TStream> OpenEmbeddedResource(std::u16string_view name) {
    return std::make_unique<TReadOnlyMemoryStream>(EmbeddedResourceBytes(name));
}

} // namespace tabulo
