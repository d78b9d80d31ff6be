/*
 * Manages the heap block behind an atom's body: a head with size and capacity, then the bytes. New
 * blocks come from reserve, which carries the old bytes over, and go back through Free, so growth
 * may move the bytes and invalidate pointers into them. Resizing down and refilling lower the size
 * but keep the block.
 */
#include "Source/XlsAdapter/Drawing/EscherBytes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

TEscherBytes& TEscherBytes::operator=(const TEscherBytes& other) {
    if (this != &other) *this = other.Span();
    return *this;
}

TEscherBytes& TEscherBytes::operator=(TEscherBytes&& other) noexcept {
    if (this != &other) {
        Free();
        FHead = other.FHead;
        other.FHead = nullptr;
    }
    return *this;
}

TEscherBytes& TEscherBytes::operator=(std::span<const uint8_t> bytes) {
    // The source may lie inside this body.
    if (FHead && bytes.data() >= Bytes() && bytes.data() < Bytes() + FHead->Capacity) {
        TEscherBytes copy(bytes);
        return *this = std::move(copy);
    }
    if (FHead) FHead->Size = 0;
    Append(bytes);
    return *this;
}

bool TEscherBytes::operator==(const TEscherBytes& other) const {
    return size() == other.size() && (empty() || std::memcmp(data(), other.data(), size()) == 0);
}

void TEscherBytes::reserve(size_t capacity) {
    if (capacity <= this->capacity()) return;
    // Size and Capacity are 32-bit, so a larger request must raise before the cast below could cut
    // it.
    if (capacity > std::numeric_limits<uint32_t>::max()) XlsMessages::RaiseError(TXlsErr::InternalError);
    auto* head = static_cast<THead*>(::operator new(sizeof(THead) + capacity));
    head->Size = FHead ? FHead->Size : 0;
    head->Capacity = static_cast<uint32_t>(capacity);
    if (FHead) std::memcpy(reinterpret_cast<uint8_t*>(head + 1), Bytes(), FHead->Size);
    Free();
    FHead = head;
}

void TEscherBytes::resize(size_t size, uint8_t value) {
    const size_t old = this->size();
    if (size <= old) {
        if (FHead) FHead->Size = static_cast<uint32_t>(size);
        return;
    }
    reserve(size);
    std::memset(Bytes() + old, value, size - old);
    FHead->Size = static_cast<uint32_t>(size);
}

void TEscherBytes::shrink_to_fit() {
    if (!FHead || FHead->Size == FHead->Capacity) return;
    if (FHead->Size == 0) {
        Free();
        return;
    }
    // The copy starts without a block, so Append reserves just Size bytes, and the move frees the
    // larger block.
    TEscherBytes exact(Span());
    *this = std::move(exact);
}

void TEscherBytes::Append(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    // The reserve below would free the block these bytes lie in, so they are copied out first.
    if (FHead && bytes.data() >= Bytes() && bytes.data() < Bytes() + FHead->Capacity) {
        const std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        return Append(copy);
    }
    const size_t old = size();
    // With 10 bytes in a block of 16, adding 8 reserves max(18, 32) = 32, and adding 40 reserves
    // 50.
    if (old + bytes.size() > capacity()) {
        // Grows as a vector does; a body whose length is known up front was reserved whole.
        reserve(std::max(old + bytes.size(), std::min<size_t>(2 * capacity(), std::numeric_limits<uint32_t>::max())));
    }
    std::memmove(Bytes() + old, bytes.data(), bytes.size());
    FHead->Size = static_cast<uint32_t>(old + bytes.size());
}

void TEscherBytes::assign(size_t count, uint8_t value) {
    // Dropping the size first makes resize write value over all count bytes, not just those past
    // the old end.
    if (FHead) FHead->Size = 0;
    resize(count, value);
}

void TEscherBytes::Free() {
    ::operator delete(FHead);
    FHead = nullptr;
}

} // namespace tabulo
