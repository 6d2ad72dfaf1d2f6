#include "vault/ItemOpening.h"

#include "platform/ParallelParts.h"

#include <exception>

namespace pellum {

OpenedItems openItemsOnPool(
    const StoredItems &items, const SymmetricKey &dataKey, const QSet<QString> &refused)
{
    // Items per job: big enough that the jobs' overhead does not count,
    // small enough to spread 10 000 items over every core.
    constexpr std::size_t kChunk = 256;
    if (items.size() <= kChunk)
        return OpenedItems::open(items, 0, items.size(), dataKey, refused);
    struct Chunk {
        std::size_t begin = 0;
        OpenedItems opened;
        std::exception_ptr error;
    };
    std::vector<Chunk> chunks;
    chunks.reserve((items.size() + kChunk - 1) / kChunk);
    for (std::size_t begin = 0; begin < items.size(); begin += kChunk)
        chunks.push_back(Chunk { begin, {}, {} });
    // The calling thread opens chunks too, and all of them when no helper
    // is free: this never waits for a free thread.
    platform::forEachPart(chunks.size(), [&](std::size_t part) {
        Chunk &chunk = chunks[part];
        try {
            chunk.opened = OpenedItems::open(items, chunk.begin, chunk.begin + kChunk, dataKey, refused);
        } catch (...) {
            // Thrown again below, the first in item order, as one pass would.
            chunk.error = std::current_exception();
        }
    });
    std::vector<OpenedItems> parts;
    parts.reserve(chunks.size());
    for (Chunk &chunk : chunks) {
        if (chunk.error)
            std::rethrow_exception(chunk.error);
        parts.push_back(std::move(chunk.opened));
    }
    return OpenedItems::join(std::move(parts));
}

} // namespace pellum
