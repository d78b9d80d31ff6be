#pragma once
// A spatial index over rectangles of cells (merged ranges, hyperlinks): which items meet or lie
// inside a rectangle. Leaves keep up to ten items; a full leaf becomes a power-of-two aligned
// square split into four quadrants, and items that cross the centre lines stay in the node that
// holds them. The tree only points to its items. Items need FirstRow, LastRow, FirstCol, LastCol
// (0-based, first <= last, never negative) and Matches(firstRow, firstCol, mode, lastCol, lastRow).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tabulo {

template <class T>
class TQuadTreeNode {
public:
    static constexpr int32_t BufferSize = 10;

    int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
    std::vector<T*> Straddlers;
    std::unique_ptr<std::array<T*, BufferSize>> Buffer;
    int32_t BufferCount = 0;
    // Top-left, top-right, bottom-left, bottom-right.
    std::unique_ptr<TQuadTreeNode> Children[4];

    static std::unique_ptr<TQuadTreeNode> NewLeaf(int32_t top, int32_t left, int32_t bottom, int32_t right, T* item) {
        auto node = std::make_unique<TQuadTreeNode>();
        node->Top = top;
        node->Left = left;
        node->Bottom = bottom;
        node->Right = right;
        node->Buffer = std::make_unique<std::array<T*, BufferSize>>();
        node->Add(item);
        return node;
    }

    bool IsLeaf() const { return Buffer != nullptr; }
    bool HasInside(const T& item) const {
        return item.FirstRow >= Top && item.LastRow <= Bottom && item.FirstCol >= Left && item.LastCol <= Right;
    }

    // Adds the item; the node that takes this node's place is returned (a new parent when the
    // item lies outside an inner node).
    static std::unique_ptr<TQuadTreeNode> Add(std::unique_ptr<TQuadTreeNode> node, T* item) {
        if (node->IsLeaf()) {
            node->Add(item);
            return node;
        }
        if (!node->HasInside(*item)) return CreateParent(std::move(node), item);
        node->Place(item);
        return node;
    }

    // Takes the item out of the node that holds it; the item's bounds must be those it was added
    // with. Nodes stay as they are. Whether it was there.
    bool Remove(const T* item) {
        if (!HasInside(*item)) return false;
        for (auto it = Straddlers.begin(); it != Straddlers.end(); ++it)
            if (*it == item) {
                Straddlers.erase(it);
                return true;
            }
        if (Buffer) {
            for (int32_t i = 0; i < BufferCount; ++i)
                if ((*Buffer)[static_cast<size_t>(i)] == item) {
                    (*Buffer)[static_cast<size_t>(i)] = (*Buffer)[static_cast<size_t>(BufferCount - 1)];
                    --BufferCount;
                    return true;
                }
            return false;
        }
        for (const auto& child : Children)
            if (child && child->Remove(item)) return true;
        return false;
    }

    template <class F>
    void QueryIfIntersects(int32_t r1, int32_t c1, F& callback, int32_t mode, int32_t c2, int32_t r2) const {
        if (r2 < Top || Bottom < r1 || c2 < Left || Right < c1) return;
        for (T* s : Straddlers)
            if (s->Matches(r1, c1, mode, c2, r2)) callback(*s);
        if (Buffer) {
            for (int32_t i = 0; i < BufferCount; ++i) {
                T* b = (*Buffer)[static_cast<size_t>(i)];
                if (b->Matches(r1, c1, mode, c2, r2)) callback(*b);
            }
            return;
        }
        for (const auto& child : Children)
            if (child) child->QueryIfIntersects(r1, c1, callback, mode, c2, r2);
    }

private:
    // Leaf add: the leaf grows over the item and splits when full.
    void Add(T* item) {
        (*Buffer)[static_cast<size_t>(BufferCount++)] = item;
        Grow(*item);
        if (BufferCount < BufferSize) return;
        AlignBounds();
        std::unique_ptr<std::array<T*, BufferSize>> items = std::move(Buffer);
        const int32_t n = BufferCount;
        BufferCount = 0;
        for (int32_t i = 0; i < n; ++i) Place((*items)[static_cast<size_t>(i)]);
    }

    void Grow(const T& item) {
        if (item.FirstRow < Top) Top = item.FirstRow;
        if (item.LastRow > Bottom) Bottom = item.LastRow;
        if (item.FirstCol < Left) Left = item.FirstCol;
        if (item.LastCol > Right) Right = item.LastCol;
    }

    // The last row and column of the upper and left halves of this aligned square.
    int32_t MidRow() const { return Top + (Bottom - Top + 1) / 2 - 1; }
    int32_t MidCol() const { return Left + (Right - Left + 1) / 2 - 1; }

    // The quadrant that holds the rectangle whole, or -1 when it crosses a centre line.
    int32_t Quadrant(int32_t r1, int32_t c1, int32_t c2, int32_t r2) const {
        if (Top >= Bottom || Left >= Right) return -1;
        const int32_t mr = MidRow(), mc = MidCol();
        const bool top = r2 <= mr, bottom = r1 > mr, left = c2 <= mc, right = c1 > mc;
        if (left && top) return 0;
        if (right && top) return 1;
        if (left && bottom) return 2;
        if (right && bottom) return 3;
        return -1;
    }

    void Place(T* item) {
        const int32_t q = Quadrant(item->FirstRow, item->FirstCol, item->LastCol, item->LastRow);
        if (q < 0) {
            if (Straddlers.empty()) Straddlers.reserve(4);
            Straddlers.push_back(item);
            return;
        }
        std::unique_ptr<TQuadTreeNode>& child = Children[q];
        if (!child) {
            const int32_t mr = MidRow(), mc = MidCol();
            const bool top = q < 2, left = (q & 1) == 0;
            child = NewLeaf(top ? Top : mr + 1, left ? Left : mc + 1, top ? mr : Bottom, left ? mc : Right, item);
        } else if (child->HasInside(*item)) {
            child = Add(std::move(child), item);
        } else {
            child = CreateParent(std::move(child), item);
        }
    }

    // The smallest aligned square of a power-of-two side that holds the node's rectangle; doubled
    // further while the rectangle would cross its centre lines when held must fit a quadrant.
    void AlignBounds(const TQuadTreeNode* mustFit = nullptr) {
        int64_t size = std::max<int64_t>(int64_t(Right) - Left, int64_t(Bottom) - Top);
        int64_t r = 1;
        while (r < size + 1) r *= 2;
        for (;;) {
            const int64_t right = r * (Left / r + 1) - 1, bottom = r * (Top / r + 1) - 1;
            if (bottom >= Bottom && right >= Right) {
                const int32_t top = static_cast<int32_t>(bottom - r + 1), left = static_cast<int32_t>(right - r + 1);
                TQuadTreeNode probe;
                probe.Top = top;
                probe.Left = left;
                probe.Bottom = static_cast<int32_t>(bottom);
                probe.Right = static_cast<int32_t>(right);
                if (!mustFit ||
                    probe.Quadrant(mustFit->Top, mustFit->Left, mustFit->Right, mustFit->Bottom) >= 0) {
                    Top = top;
                    Left = left;
                    Bottom = probe.Bottom;
                    Right = probe.Right;
                    return;
                }
            }
            r *= 2;
        }
    }

    static std::unique_ptr<TQuadTreeNode> CreateParent(std::unique_ptr<TQuadTreeNode> node, T* item) {
        auto parent = std::make_unique<TQuadTreeNode>();
        parent->Top = std::min(node->Top, item->FirstRow);
        parent->Left = std::min(node->Left, item->FirstCol);
        parent->Bottom = std::max(node->Bottom, item->LastRow);
        parent->Right = std::max(node->Right, item->LastCol);
        // A root leaf grown over its items need not be aligned: the parent grows until the old
        // node fits one of its quadrants.
        parent->AlignBounds(node.get());
        parent->Straddlers.reserve(4);
        parent->Straddlers.push_back(item);
        const int32_t q = parent->Quadrant(node->Top, node->Left, node->Right, node->Bottom);
        parent->Children[q] = std::move(node);
        return parent;
    }
};

template <class T>
class TQuadTree {
public:
    void Add(T* item) {
        if (!FRoot)
            FRoot = TQuadTreeNode<T>::NewLeaf(item->FirstRow, item->FirstCol, item->LastRow, item->LastCol, item);
        else
            FRoot = TQuadTreeNode<T>::Add(std::move(FRoot), item);
    }
    // See TQuadTreeNode::Remove.
    bool Remove(const T* item) { return FRoot && FRoot->Remove(item); }
    void Clear() { FRoot.reset(); }
    bool IsEmpty() const { return !FRoot; }
    // Every item that meets (mode 0) or lies inside (mode 1) rows r1..r2 x columns c1..c2.
    template <class F>
    void Query(int32_t r1, int32_t c1, F&& callback, int32_t mode, int32_t c2, int32_t r2) const {
        if (FRoot) FRoot->QueryIfIntersects(r1, c1, callback, mode, c2, r2);
    }

private:
    std::unique_ptr<TQuadTreeNode<T>> FRoot;
};

} // namespace tabulo
