#pragma once
// A byte array of the size of a std::vector that keeps up to 20 bytes inside itself.
//
// Most record bodies of a workbook are a few bytes long (chart records: a quarter are empty, three
// quarters hold 20 bytes or fewer), and a std::vector gives each of them a heap block of at
// least 24 usable bytes besides the record object. Kept inline, such a body costs nothing beyond
// the object. Longer bodies live in one heap block as before.
//
// The interface is the part of std::vector the records use; iterators are plain pointers, so the
// array converts to std::span like a vector does (as a contiguous range). Sizes are limited to 2^31 - 1 bytes (a record
// body is at most a few kilobytes; a larger request raises ERangeError).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

class TCompactBytes {
public:
    using value_type = uint8_t;
    using size_type = size_t;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;

    static constexpr size_t InlineCapacity = 20;

    TCompactBytes() noexcept = default;
    explicit TCompactBytes(size_t count, uint8_t value = 0) { assign(count, value); }
    TCompactBytes(std::initializer_list<uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
    TCompactBytes(std::span<const uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
    TCompactBytes(const std::vector<uint8_t>& bytes) { assign(bytes.begin(), bytes.end()); }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    TCompactBytes(It first, It last) {
        assign(first, last);
    }
    TCompactBytes(const TCompactBytes& other) { assign(other.begin(), other.end()); }
    TCompactBytes(TCompactBytes&& other) noexcept {
        std::memcpy(FStore, other.FStore, sizeof FStore);
        FSize = other.FSize;
        other.FSize = 0;
    }
    TCompactBytes& operator=(const TCompactBytes& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    TCompactBytes& operator=(TCompactBytes&& other) noexcept {
        if (this != &other) {
            FreeHeap();
            std::memcpy(FStore, other.FStore, sizeof FStore);
            FSize = other.FSize;
            other.FSize = 0;
        }
        return *this;
    }
    TCompactBytes& operator=(std::span<const uint8_t> bytes) {
        assign(bytes.begin(), bytes.end());
        return *this;
    }
    TCompactBytes& operator=(const std::vector<uint8_t>& bytes) {
        assign(bytes.begin(), bytes.end());
        return *this;
    }
    TCompactBytes& operator=(std::initializer_list<uint8_t> bytes) {
        assign(bytes.begin(), bytes.end());
        return *this;
    }
    ~TCompactBytes() { FreeHeap(); }

    size_t size() const noexcept { return FSize & SizeMask; }
    bool empty() const noexcept { return size() == 0; }
    size_t capacity() const noexcept { return OnHeap() ? HeapCapacity() : InlineCapacity; }
    uint8_t* data() noexcept { return OnHeap() ? HeapPointer() : FStore; }
    const uint8_t* data() const noexcept { return OnHeap() ? HeapPointer() : FStore; }
    uint8_t* begin() noexcept { return data(); }
    uint8_t* end() noexcept { return data() + size(); }
    const uint8_t* begin() const noexcept { return data(); }
    const uint8_t* end() const noexcept { return data() + size(); }
    const uint8_t* cbegin() const noexcept { return begin(); }
    const uint8_t* cend() const noexcept { return end(); }
    uint8_t& operator[](size_t i) noexcept { return data()[i]; }
    const uint8_t& operator[](size_t i) const noexcept { return data()[i]; }
    uint8_t& front() noexcept { return data()[0]; }
    uint8_t& back() noexcept { return data()[size() - 1]; }
    const uint8_t& front() const noexcept { return data()[0]; }
    const uint8_t& back() const noexcept { return data()[size() - 1]; }

    // A copy as a vector, for callers that keep the bytes apart from the record.
    operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }

    void clear() noexcept { SetSize(0); }
    void reserve(size_t count) {
        if (count > capacity()) Grow(count);
    }
    void resize(size_t count, uint8_t value = 0) {
        const size_t old = size();
        if (count > capacity()) Grow(count);
        if (count > old) std::memset(data() + old, value, count - old);
        SetSize(count);
    }
    void assign(size_t count, uint8_t value) {
        clear();
        resize(count, value);
    }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    void assign(It first, It last) {
        const auto count = static_cast<size_t>(std::distance(first, last));
        if (count > capacity()) {
            // A fresh block: the old bytes are not kept (and may be the source, which stays valid
            // until the copy is made).
            TCompactBytes fresh;
            fresh.Grow(count);
            std::copy(first, last, fresh.data());
            fresh.SetSize(count);
            *this = std::move(fresh);
            return;
        }
        // The source may lie inside this array: move within it.
        if constexpr (std::is_pointer_v<It>) {
            if (count > 0) std::memmove(data(), &*first, count);
        } else {
            std::copy(first, last, data());
        }
        SetSize(count);
    }
    void push_back(uint8_t value) {
        const size_t n = size();
        if (n + 1 > capacity()) Grow(std::max<size_t>(n + 1, n * 2));
        data()[n] = value;
        SetSize(n + 1);
    }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    uint8_t* insert(const uint8_t* pos, It first, It last) {
        const size_t at = static_cast<size_t>(pos - data());
        const std::vector<uint8_t> bytes(first, last);  // the source may lie inside this array
        const size_t n = size();
        if (n + bytes.size() > capacity()) Grow(std::max(n + bytes.size(), n * 2));
        uint8_t* d = data();
        std::memmove(d + at + bytes.size(), d + at, n - at);
        if (!bytes.empty()) std::memcpy(d + at, bytes.data(), bytes.size());
        SetSize(n + bytes.size());
        return d + at;
    }
    uint8_t* insert(const uint8_t* pos, size_t count, uint8_t value) {
        const size_t at = static_cast<size_t>(pos - data());
        const size_t n = size();
        if (n + count > capacity()) Grow(std::max(n + count, n * 2));
        uint8_t* d = data();
        std::memmove(d + at + count, d + at, n - at);
        std::memset(d + at, value, count);
        SetSize(n + count);
        return d + at;
    }
    uint8_t* erase(const uint8_t* first, const uint8_t* last) {
        uint8_t* d = data();
        const size_t at = static_cast<size_t>(first - d);
        const size_t count = static_cast<size_t>(last - first);
        std::memmove(d + at, d + at + count, size() - at - count);
        SetSize(size() - count);
        return d + at;
    }
    void swap(TCompactBytes& other) noexcept {
        TCompactBytes t(std::move(other));
        other = std::move(*this);
        *this = std::move(t);
    }

    friend bool operator==(const TCompactBytes& a, const TCompactBytes& b) noexcept {
        return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }
    friend bool operator==(const TCompactBytes& a, const std::vector<uint8_t>& b) noexcept {
        return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }

private:
    static constexpr uint32_t HeapFlag = 0x80000000u;
    static constexpr uint32_t SizeMask = 0x7FFFFFFFu;

    bool OnHeap() const noexcept { return (FSize & HeapFlag) != 0; }
    uint8_t* HeapPointer() const noexcept {
        uint8_t* p;
        std::memcpy(&p, FStore, sizeof p);
        return p;
    }
    size_t HeapCapacity() const noexcept {
        uint32_t c;
        std::memcpy(&c, FStore + sizeof(uint8_t*), sizeof c);
        return c;
    }
    void SetSize(size_t count) noexcept { FSize = (FSize & HeapFlag) | static_cast<uint32_t>(count); }
    void FreeHeap() noexcept {
        if (OnHeap()) ::operator delete(HeapPointer());
    }
    // Moves the bytes into a heap block of at least count bytes.
    void Grow(size_t count) {
        if (count > SizeMask) throw ERangeError();
        auto* block = static_cast<uint8_t*>(::operator new(count));
        const size_t n = size();
        if (n > 0) std::memcpy(block, data(), n);
        FreeHeap();
        std::memcpy(FStore, &block, sizeof block);
        const auto cap = static_cast<uint32_t>(count);
        std::memcpy(FStore + sizeof block, &cap, sizeof cap);
        FSize = HeapFlag | static_cast<uint32_t>(n);
    }

    // The inline bytes, or the heap pointer followed by the capacity.
    alignas(8) uint8_t FStore[InlineCapacity];
    uint32_t FSize = 0;
};

static_assert(sizeof(TCompactBytes) == sizeof(std::vector<uint8_t>));

} // namespace tabulo
