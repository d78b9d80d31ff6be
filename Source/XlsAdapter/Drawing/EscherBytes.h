#pragma once
// The body of an escher atom. A drawing holds several atoms per shape (a sheet of comments holds
// five per note), and most of them read their fields and drop their bytes, or never had any: an
// empty body is one null pointer, and a full one keeps its length beside its bytes, so an atom pays
// 8 bytes for it instead of a vector's 24.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace tabulo {

class TEscherBytes {
public:
    using value_type = uint8_t;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;

    TEscherBytes() = default;
    TEscherBytes(std::span<const uint8_t> bytes) { Append(bytes); } // NOLINT: converts like the vector it replaces
    TEscherBytes(const std::vector<uint8_t>& bytes) : TEscherBytes(std::span<const uint8_t>(bytes)) {} // NOLINT
    TEscherBytes(const TEscherBytes& other) : TEscherBytes(other.Span()) {}
    TEscherBytes(TEscherBytes&& other) noexcept : FHead(other.FHead) { other.FHead = nullptr; }
    TEscherBytes& operator=(const TEscherBytes& other);
    TEscherBytes& operator=(TEscherBytes&& other) noexcept;
    TEscherBytes& operator=(std::span<const uint8_t> bytes);
    TEscherBytes& operator=(const std::vector<uint8_t>& bytes) { return *this = std::span<const uint8_t>(bytes); }
    ~TEscherBytes() { Free(); }

    size_t size() const { return FHead ? FHead->Size : 0; }
    size_t capacity() const { return FHead ? FHead->Capacity : 0; }
    bool empty() const { return size() == 0; }
    uint8_t* data() { return FHead ? Bytes() : nullptr; }
    const uint8_t* data() const { return FHead ? Bytes() : nullptr; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    uint8_t& operator[](size_t i) { return Bytes()[i]; }
    uint8_t operator[](size_t i) const { return Bytes()[i]; }
    std::span<const uint8_t> Span() const { return {data(), size()}; }
    operator std::span<const uint8_t>() const { return Span(); } // NOLINT
    std::vector<uint8_t> ToVector() const { return {begin(), end()}; }
    bool operator==(const TEscherBytes& other) const;
    bool operator==(const std::vector<uint8_t>& other) const {
        return size() == other.size() && (other.empty() || std::memcmp(data(), other.data(), size()) == 0);
    }

    void reserve(size_t capacity);
    void resize(size_t size, uint8_t value = 0);
    // Gives the buffer back: a record clears its body once its fields say it all.
    void clear() { Free(); }
    // Makes the buffer exact.
    void shrink_to_fit();
    void Append(std::span<const uint8_t> bytes);
    void assign(size_t count, uint8_t value);

private:
    struct THead {
        uint32_t Size;
        uint32_t Capacity;
    };
    THead* FHead = nullptr;

    uint8_t* Bytes() const { return reinterpret_cast<uint8_t*>(FHead + 1); }
    void Free();
};

} // namespace tabulo
