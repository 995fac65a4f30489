#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "mekError.h"
#include "mekXMLBlocks.h"

// An ordered list that owns its items (an element's children or its
// attributes). Clearing or destroying the list destroys the items; detaching
// one hands it back to the caller. Positions count from 0; a position outside
// the list fails with "List index out of bounds (%d)".
//
// A site document holds hundreds of thousands of small lists, most of them
// empty or short, so the list is one pointer wide and keeps its items in a
// single block that exists only while the list is not empty. With InPlace
// the items live in the block itself (their addresses change when the list
// changes); otherwise each item is allocated on its own and keeps its
// address for its whole life, which the tree's elements need.
//
// A list the reader built has its block in the document's blocks (see
// TmekXMLBlocks); it moves to a block of its own the first time it grows.
template <class T, bool InPlace = false>
class TmekXMLNodeList2 {
    using Slot = std::conditional_t<InPlace, T, std::unique_ptr<T>>;

public:
    class const_iterator {
    public:
        explicit const_iterator(const Slot* slot) : slot_(slot) {}
        T* operator*() const { return ItemOf(*slot_); }
        const_iterator& operator++() {
            ++slot_;
            return *this;
        }
        bool operator==(const const_iterator& other) const = default;

    private:
        const Slot* slot_;
    };

    TmekXMLNodeList2() = default;
    ~TmekXMLNodeList2() { Clear(); }
    TmekXMLNodeList2(const TmekXMLNodeList2&) = delete;
    TmekXMLNodeList2& operator=(const TmekXMLNodeList2&) = delete;

    int Count() const { return block_ ? static_cast<int>(block_->count) : 0; }
    bool Empty() const { return Count() == 0; }

    T* Items(int index) const {
        Check(index, Count() - 1);
        return ItemOf(Slots()[index]);
    }
    T* First() const { return Empty() ? nullptr : ItemOf(Slots()[0]); }
    T* Last() const { return Empty() ? nullptr : ItemOf(Slots()[Count() - 1]); }

    // Position of item, -1 when it is not in the list.
    int IndexOf(const T* item) const {
        for (int i = 0; i < Count(); ++i) {
            if (ItemOf(Slots()[i]) == item) return i;
        }
        return -1;
    }

    T* Add(std::unique_ptr<T> item) { return Insert(Count(), std::move(item)); }

    // Fills an empty list with count items in a block taken from blocks:
    // make(slot, i) constructs item i in place at slot.
    template <class Make>
    void Build(TmekXMLBlocks& blocks, int count, Make make) {
        if (count == 0) return;
        auto* fresh = static_cast<Block*>(blocks.Allocate(sizeof(Block) + count * sizeof(Slot)));
        fresh->count = 0;
        fresh->capacity = static_cast<std::uint32_t>(count) | kInBlocks;
        block_ = fresh;
        Slot* cells = Slots();
        for (int i = 0; i < count; ++i) {
            make(cells + i, i);
            ++block_->count;
        }
    }

    // Appends an item made from args, without a separate allocation where the
    // items live in place.
    template <class... Args>
    T* Emplace(Args&&... args) {
        if constexpr (InPlace) {
            Reserve(Count() + 1);
            T* item = new (Slots() + Count()) T{std::forward<Args>(args)...};
            ++block_->count;
            return item;
        } else {
            return Add(std::make_unique<T>(std::forward<Args>(args)...));
        }
    }

    // Index may equal Count (append).
    T* Insert(int index, std::unique_ptr<T> item) {
        Check(index, Count());
        Reserve(Count() + 1);
        Slot* cells = Slots();
        const int count = Count();
        if (index == count) {
            new (cells + count) Slot(Take(std::move(item)));
        } else {
            new (cells + count) Slot(std::move(cells[count - 1]));
            for (int i = count - 1; i > index; --i) cells[i] = std::move(cells[i - 1]);
            cells[index] = Take(std::move(item));
        }
        ++block_->count;
        return ItemOf(cells[index]);
    }

    // Takes the item out without destroying it.
    std::unique_ptr<T> Extract(int index) {
        Check(index, Count() - 1);
        Slot* cells = Slots();
        std::unique_ptr<T> item = Give(std::move(cells[index]));
        const int count = Count();
        for (int i = index; i + 1 < count; ++i) cells[i] = std::move(cells[i + 1]);
        cells[count - 1].~Slot();
        if (--block_->count == 0) Release();
        return item;
    }

    void Exchange(int index1, int index2) {
        Check(index1, Count() - 1);
        Check(index2, Count() - 1);
        std::swap(Slots()[index1], Slots()[index2]);
    }

    void Clear() {
        if (!block_) return;
        Slot* cells = Slots();
        for (int i = 0; i < Count(); ++i) cells[i].~Slot();
        Release();
    }

    // Moves every item to the end of items and leaves the list empty.
    void MoveAllTo(std::vector<std::unique_ptr<T>>& items) {
        for (int i = 0; i < Count(); ++i) items.push_back(Give(std::move(Slots()[i])));
        Clear();
    }

    const_iterator begin() const { return const_iterator(block_ ? Slots() : nullptr); }
    const_iterator end() const { return const_iterator(block_ ? Slots() + Count() : nullptr); }

private:
    struct alignas(alignof(Slot) > 8 ? alignof(Slot) : 8) Block {
        std::uint32_t count;
        std::uint32_t capacity;
    };

    static T* ItemOf(const Slot& slot) {
        if constexpr (InPlace) {
            return const_cast<T*>(&slot);
        } else {
            return slot.get();
        }
    }
    static Slot Take(std::unique_ptr<T> item) {
        if constexpr (InPlace) {
            return std::move(*item);
        } else {
            return item;
        }
    }
    static std::unique_ptr<T> Give(Slot&& slot) {
        if constexpr (InPlace) {
            return std::make_unique<T>(std::move(slot));
        } else {
            return std::move(slot);
        }
    }

    Slot* Slots() const { return reinterpret_cast<Slot*>(block_ + 1); }

    // Set in capacity for a block that lies in a document's blocks.
    static constexpr std::uint32_t kInBlocks = 0x80000000u;

    void Reserve(int needed) {
        const std::uint32_t capacity = block_ ? block_->capacity & ~kInBlocks : 0;
        if (static_cast<std::uint32_t>(needed) <= capacity) return;
        // Items in place start with room for one (most elements have one or
        // two attributes); pointers start with room for four.
        const std::uint32_t grown = capacity > 0 ? capacity * 2 : InPlace ? 1 : 4;
        auto* fresh = static_cast<Block*>(::operator new(sizeof(Block) + grown * sizeof(Slot)));
        fresh->count = 0;
        fresh->capacity = grown;
        if (block_) {
            Slot* from = Slots();
            Slot* to = reinterpret_cast<Slot*>(fresh + 1);
            for (int i = 0; i < Count(); ++i) {
                new (to + i) Slot(std::move(from[i]));
                from[i].~Slot();
            }
            fresh->count = block_->count;
            if (!(block_->capacity & kInBlocks)) ::operator delete(block_);
        }
        block_ = fresh;
    }

    void Release() {
        if (!(block_->capacity & kInBlocks)) ::operator delete(block_);
        block_ = nullptr;
    }

    static void Check(int index, int highest) {
        if (index < 0 || index > highest) {
            throw EmekError("List index out of bounds (" + std::to_string(index) + ")");
        }
    }

    Block* block_ = nullptr;
};
