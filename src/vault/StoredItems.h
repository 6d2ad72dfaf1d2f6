#pragma once

#include "vault/StoredItem.h"

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace pellum {

// The items of a vault document, in order, held in fixed-size chunks that
// copies share: a copy of the whole sequence copies one pointer per chunk,
// never an item, and a change through one copy first gives that copy its
// own version of the one chunk it touches (copy on write). This is what lets
// a write take the document as it is now without copying every item on the
// thread that asked for it, however large the vault.
//
// Reading goes through const access only (begin/end, the const operator[],
// front/back); the non-const operator[] and the other changing calls are the
// ones that may copy a chunk, so they are the ones to use for a change. A
// copy may be read on another thread while this one changes its own: a
// shared chunk is never changed in place. As with any container, one copy
// itself is used by one thread at a time.
class StoredItems {
public:
    // A power of two: the place of an item is a shift and a mask.
    static constexpr std::size_t kChunk = 512;

    using value_type = StoredItem;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const StoredItem &;
    using const_reference = const StoredItem &;

    // Random access over the items as they are in this copy; read only.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = StoredItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const StoredItem *;
        using reference = const StoredItem &;

        const_iterator() = default;
        const_iterator(const StoredItems *items, std::size_t at)
            : items_(items)
            , at_(at)
        { }

        reference operator*() const { return (*items_)[at_]; }
        pointer operator->() const { return &(*items_)[at_]; }
        reference operator[](difference_type n) const { return (*items_)[at_ + static_cast<std::size_t>(n)]; }
        const_iterator &operator++()
        {
            ++at_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++at_;
            return was;
        }
        const_iterator &operator--()
        {
            --at_;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator was = *this;
            --at_;
            return was;
        }
        const_iterator &operator+=(difference_type n)
        {
            at_ += static_cast<std::size_t>(n);
            return *this;
        }
        const_iterator &operator-=(difference_type n)
        {
            at_ -= static_cast<std::size_t>(n);
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.at_ <=> b.at_; }

        std::size_t index() const { return at_; }

    private:
        const StoredItems *items_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = const_iterator;

    StoredItems() = default;
    StoredItems(std::initializer_list<StoredItem> items);
    // The items of a plain vector, copied or moved in.
    StoredItems(const std::vector<StoredItem> &items);
    StoredItems(std::vector<StoredItem> &&items);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();
    // Room for `count` items in the table of chunks (the chunks themselves
    // are made as they fill).
    void reserve(std::size_t count);

    const StoredItem &operator[](std::size_t at) const { return (*chunks_[at / kChunk])[at % kChunk]; }
    // The item to change: its chunk becomes this copy's own first.
    StoredItem &operator[](std::size_t at) { return own(at / kChunk)[at % kChunk]; }
    const StoredItem &at(std::size_t at) const;
    const StoredItem &front() const { return (*this)[0]; }
    const StoredItem &back() const { return (*this)[size_ - 1]; }

    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, size_ }; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void push_back(const StoredItem &item);
    void push_back(StoredItem &&item);
    void pop_back();
    // As std::vector's: the later items move up or down one place.
    const_iterator insert(const_iterator at, const StoredItem &item);
    const_iterator erase(const_iterator at) { return erase(at, at + 1); }
    const_iterator erase(const_iterator first, const_iterator last);
    // Removes every item the predicate holds for, keeping the order of the
    // others; the number removed.
    template <typename Predicate> std::size_t eraseIf(Predicate &&remove)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            if (remove(std::as_const(*this)[i]))
                continue;
            if (kept != i)
                (*this)[kept] = std::move((*this)[i]);
            ++kept;
        }
        const std::size_t removed = size_ - kept;
        truncate(kept);
        return removed;
    }

    std::vector<StoredItem> toVector() const;

    // Whether the two share the chunk that holds item `at` (for tests).
    bool sharesChunkWith(const StoredItems &other, std::size_t at) const
    {
        return chunks_[at / kChunk] == other.chunks_[at / kChunk];
    }

    friend bool operator==(const StoredItems &a, const StoredItems &b);

private:
    using Chunk = std::vector<StoredItem>;

    // The chunk of that place as this copy's own: a copy of it when another
    // copy holds it too.
    Chunk &own(std::size_t chunk);
    Chunk &lastWithRoom();
    void truncate(std::size_t count);

    std::vector<std::shared_ptr<Chunk>> chunks_;
    std::size_t size_ = 0;
};

} // namespace pellum
