#pragma once
// Base classes of the library's objects and the ownership helpers used with raw owning pointers.
#include <memory>

namespace tabulo {

// Plain base of most library classes: one owner frees it; handing it out never counts references.
class TTabuloObject {
public:
    TTabuloObject() = default;
    TTabuloObject(const TTabuloObject&) = default;
    TTabuloObject& operator=(const TTabuloObject&) = default;
    virtual ~TTabuloObject() = default;
};

// Base of the small objects shared through references (comparers, style values, crypto engines):
// hold them in std::shared_ptr; the last reference frees them.
class TRefCountObject {
public:
    TRefCountObject() = default;
    TRefCountObject(const TRefCountObject&) = default;
    TRefCountObject& operator=(const TRefCountObject&) = default;
    virtual ~TRefCountObject() = default;
};

// Frees the object and clears the reference; the reference is cleared before the object is freed.
template <typename T> void FreeAndNilObject(T*& ref) noexcept {
    T* p = ref;
    ref = nullptr;
    delete p;
}

template <typename T> void FreeObject(T* p) noexcept {
    delete p;
}

// Frees the destination's object, moves the source's object there and clears the source.
template <typename T> void FreeAndMoveObject(T*& destination, T*& source) noexcept {
    if (destination != source) delete destination;
    destination = source;
    source = nullptr;
}

} // namespace tabulo
