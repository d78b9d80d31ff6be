#pragma once
// Storage of the shared token singletons. They are made on first use and never destroyed, so a
// token list that outlives the end of main (a static one) can still ask them whether they are
// shared; nothing is leaked, the storage is static.
#include <new>

namespace tabulo {

template <typename T>
T* TokenSingleton() {
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* const instance = ::new (static_cast<void*>(storage)) T();
    return instance;
}

} // namespace tabulo
