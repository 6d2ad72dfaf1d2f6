/*
 * A sequence of items cut into shared chunks. Each chunk but the last is full, so an index splits
 * into a chunk and a place by division alone. Changes reach the items through own(), which
 * replaces a chunk that another copy still holds; adding, inserting and erasing are built on that
 * and on truncate().
 */
#include "vault/StoredItems.h"

#include <stdexcept>

namespace pellum {

StoredItems::StoredItems(std::initializer_list<StoredItem> items)
{
    reserve(items.size());
    for (const StoredItem &item : items)
        push_back(item);
}

StoredItems::StoredItems(const std::vector<StoredItem> &items)
{
    reserve(items.size());
    for (const StoredItem &item : items)
        push_back(item);
}

StoredItems::StoredItems(std::vector<StoredItem> &&items)
{
    reserve(items.size());
    for (StoredItem &item : items)
        push_back(std::move(item));
    items.clear();
}

void StoredItems::clear()
{
    chunks_.clear();
    size_ = 0;
}

void StoredItems::reserve(std::size_t count)
{
    // Rounds up: 513 items need (513 + 511) / 512 = 2 chunks.
    chunks_.reserve((count + kChunk - 1) / kChunk);
}

const StoredItem &StoredItems::at(std::size_t at) const
{
    if (at >= size_)
        throw std::out_of_range("StoredItems::at");
    return (*this)[at];
}

StoredItems::Chunk &StoredItems::own(std::size_t chunk)
{
    std::shared_ptr<Chunk> &held = chunks_[chunk];
    if (held.use_count() == 1) {
        // Only this copy holds it: another thread that held it too has let
        // go (a release), and what it read is done before it is changed.
        std::atomic_thread_fence(std::memory_order_acquire);
        return *held;
    }
    auto copy = std::make_shared<Chunk>();
    // Full capacity up front, so later additions to the chunk do not reallocate it.
    copy->reserve(kChunk);
    copy->insert(copy->end(), held->begin(), held->end());
    held = std::move(copy);
    return *held;
}

StoredItems::Chunk &StoredItems::lastWithRoom()
{
    // At size 512 with one chunk a second is added; an empty one left behind by an addition that
    // threw is used again.
    if (size_ % kChunk == 0 && size_ / kChunk == chunks_.size()) {
        auto fresh = std::make_shared<Chunk>();
        fresh->reserve(kChunk);
        chunks_.push_back(std::move(fresh));
    }
    return own(size_ / kChunk);
}

void StoredItems::push_back(const StoredItem &item)
{
    lastWithRoom().push_back(item);
    ++size_;
}

void StoredItems::push_back(StoredItem &&item)
{
    lastWithRoom().push_back(std::move(item));
    ++size_;
}

void StoredItems::pop_back()
{
    truncate(size_ - 1);
}

void StoredItems::truncate(std::size_t count)
{
    if (count >= size_)
        return;
    // For 513 items two chunks stay and the second is cut to one item; for 512 one stays, and as
    // it is full it need not be owned.
    const std::size_t chunks = (count + kChunk - 1) / kChunk;
    chunks_.resize(chunks);
    size_ = count;
    if (count % kChunk != 0) {
        Chunk &last = own(chunks - 1);
        last.erase(last.begin() + static_cast<std::ptrdiff_t>(count % kChunk), last.end());
    }
}

StoredItems::const_iterator StoredItems::insert(const_iterator at, const StoredItem &item)
{
    const std::size_t place = at.index();
    push_back(item);
    // The new item moves from the end to its place by swaps, which makes every chunk from that
    // place on this copy's own.
    for (std::size_t i = size_ - 1; i > place; --i)
        std::swap((*this)[i], (*this)[i - 1]);
    return begin() + static_cast<std::ptrdiff_t>(place);
}

StoredItems::const_iterator StoredItems::erase(const_iterator first, const_iterator last)
{
    const std::size_t from = first.index();
    const std::size_t gap = last.index() - from;
    // Leaving here keeps an empty range from copying chunks and moving items onto themselves.
    if (gap == 0)
        return first;
    // Erasing [1, 3) of five items moves 3 to 1 and 4 to 2, then cuts the size to 3.
    for (std::size_t i = from; i + gap < size_; ++i)
        (*this)[i] = std::move((*this)[i + gap]);
    truncate(size_ - gap);
    return begin() + static_cast<std::ptrdiff_t>(from);
}

std::vector<StoredItem> StoredItems::toVector() const
{
    std::vector<StoredItem> out;
    out.reserve(size_);
    for (const auto &chunk : chunks_)
        out.insert(out.end(), chunk->begin(), chunk->end());
    return out;
}

bool operator==(const StoredItems &a, const StoredItems &b)
{
    if (a.size_ != b.size_)
        return false;
    // Equal sizes put the chunk borders in the same places; a shared chunk is equal without a look
    // at its items.
    for (std::size_t c = 0; c < a.chunks_.size(); ++c)
        if (a.chunks_[c] != b.chunks_[c] && *a.chunks_[c] != *b.chunks_[c])
            return false;
    return true;
}

} // namespace pellum
