#pragma once
// A read-only value shared between its holders behind one pointer.
//
// std::shared_ptr takes two pointers in every holder, which counts where an object of which a
// workbook keeps a great many (one a comment) holds a value that most of them share: the count of
// references lives in the one heap block with the value, and a holder is a single pointer. The
// count is atomic, so holders on different threads may copy and drop the same value.
#include <atomic>
#include <cstdint>
#include <utility>

namespace tabulo {

template <class T> class TSharedValue {
public:
    TSharedValue() noexcept = default;
    explicit TSharedValue(T value) : FNode(new TNode{{1}, std::move(value)}) {}
    TSharedValue(const TSharedValue& other) noexcept : FNode(other.FNode) {
        if (FNode) FNode->Refs.fetch_add(1, std::memory_order_relaxed);
    }
    TSharedValue(TSharedValue&& other) noexcept : FNode(std::exchange(other.FNode, nullptr)) {}
    TSharedValue& operator=(TSharedValue other) noexcept {
        std::swap(FNode, other.FNode);
        return *this;
    }
    ~TSharedValue() { reset(); }

    void reset() noexcept {
        TNode* node = std::exchange(FNode, nullptr);
        if (node && node->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node;
    }
    const T* get() const noexcept { return FNode ? &FNode->Value : nullptr; }
    const T& operator*() const noexcept { return FNode->Value; }
    const T* operator->() const noexcept { return &FNode->Value; }
    explicit operator bool() const noexcept { return FNode != nullptr; }
    // Both hold the same value object (not merely equal values).
    bool SharesWith(const TSharedValue& other) const noexcept { return FNode && FNode == other.FNode; }

private:
    struct TNode {
        std::atomic<int32_t> Refs;
        const T Value;
    };
    TNode* FNode = nullptr;
};

} // namespace tabulo
