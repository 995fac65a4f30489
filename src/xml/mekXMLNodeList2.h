#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mekError.h"

// An ordered list that owns its items (an element's children or its
// attributes). Clearing or destroying the list destroys the items; detaching
// one hands it back to the caller. Positions count from 0; a position outside
// the list fails with "List index out of bounds (%d)".
template <class T>
class TmekXMLNodeList2 {
public:
    // Iterates the items as plain pointers, in list order.
    class const_iterator {
    public:
        using Base = typename std::vector<std::unique_ptr<T>>::const_iterator;
        explicit const_iterator(Base it) : it_(it) {}
        T* operator*() const { return it_->get(); }
        const_iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const const_iterator& other) const = default;

    private:
        Base it_;
    };

    TmekXMLNodeList2() = default;
    TmekXMLNodeList2(const TmekXMLNodeList2&) = delete;
    TmekXMLNodeList2& operator=(const TmekXMLNodeList2&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    T* Items(int index) const {
        Check(index, Count() - 1);
        return items_[static_cast<std::size_t>(index)].get();
    }
    T* First() const { return items_.empty() ? nullptr : items_.front().get(); }
    T* Last() const { return items_.empty() ? nullptr : items_.back().get(); }

    // Position of item, -1 when it is not in the list.
    int IndexOf(const T* item) const {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].get() == item) return static_cast<int>(i);
        }
        return -1;
    }

    T* Add(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return items_.back().get();
    }

    // Index may equal Count (append).
    T* Insert(int index, std::unique_ptr<T> item) {
        Check(index, Count());
        auto it = items_.insert(items_.begin() + index, std::move(item));
        return it->get();
    }

    // Takes the item out without destroying it.
    std::unique_ptr<T> Extract(int index) {
        Check(index, Count() - 1);
        auto it = items_.begin() + index;
        std::unique_ptr<T> item = std::move(*it);
        items_.erase(it);
        return item;
    }

    void Exchange(int index1, int index2) {
        Check(index1, Count() - 1);
        Check(index2, Count() - 1);
        std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
    }

    void Clear() { items_.clear(); }

    // Hands every item to the caller at once and leaves the list empty.
    std::vector<std::unique_ptr<T>> TakeAll() { return std::exchange(items_, {}); }

    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

private:
    static void Check(int index, int highest) {
        if (index < 0 || index > highest) {
            throw EmekError("List index out of bounds (" + std::to_string(index) + ")");
        }
    }

    std::vector<std::unique_ptr<T>> items_;
};
