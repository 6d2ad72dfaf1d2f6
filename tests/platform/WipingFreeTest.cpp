// The program's free and realloc leave nothing of a block in the memory they
// give back: a freed block, the old place of a block that realloc moved, the
// tail of a block it shrank and the buffers of Qt's strings hold no byte of
// a marker they held. This program links them as the shipped one does and
// runs without the sanitizers, whose allocator would take their place.
//
// The freed memory is read after the free: its address is kept as a number
// in a volatile and each byte is read through a volatile pointer, so that
// the compiler assumes nothing about memory it knows to be freed. The blocks
// are small enough to come from the heap, never a mapping of their own that
// the free would unmap, and a fence block after each keeps it from joining
// the heap's top, which the allocator may give back to the system.

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string_view>
#include <thread>
#include <vector>

extern "C" void __libc_free(void *block);

// As platform/WipingFree.h declares it, which belongs to the platform
// library: this program links only the object that defines it.
namespace pellum::platform {
void leaveFreedBlocksUnwiped(bool leave) noexcept;
}

namespace {

constexpr std::string_view kMarker = "Kx4Qz9-serbest-blok-izi";
// Where the marker is written in a block: past the first 32 bytes, which
// the allocator overwrites with its own list pointers when a block is freed.
constexpr std::size_t kMarkerAt = 64;

// A freed region, remembered as a number the compiler cannot trace back to
// the block it was.
struct Region {
    volatile std::uintptr_t address = 0;
    std::size_t length = 0;

    Region(const void *start, std::size_t bytes)
        : address(reinterpret_cast<std::uintptr_t>(start))
        , length(bytes)
    {
    }
};

// Whether the region holds `needle`, read byte by byte with volatile loads.
bool holds(const Region &region, std::string_view needle)
{
    const auto *bytes = reinterpret_cast<const volatile unsigned char *>(region.address);
    for (std::size_t at = 0; at + needle.size() <= region.length; ++at) {
        std::size_t i = 0;
        while (i < needle.size() && bytes[at + i] == static_cast<unsigned char>(needle[i]))
            ++i;
        if (i == needle.size())
            return true;
    }
    return false;
}

void *markedBlock(std::size_t size)
{
    void *block = std::malloc(size);
    std::memset(block, 'x', size);
    std::memcpy(static_cast<char *>(block) + kMarkerAt, kMarker.data(), kMarker.size());
    return block;
}

struct FreeCase {
    const char *name;
    std::size_t size;

    friend void PrintTo(const FreeCase &tested, std::ostream *out) { *out << tested.name; }
};

class WipingFree : public testing::TestWithParam<FreeCase> {};

// A block the allocator keeps in its per-thread cache, one it sorts into its
// bins, one past the smallest size it maps on its own by default.
INSTANTIATE_TEST_SUITE_P(Sizes, WipingFree,
    testing::Values(FreeCase { "cached", 200 }, FreeCase { "binned", 4096 }, FreeCase { "large", 100'000 }),
    [](const testing::TestParamInfo<FreeCase> &tested) { return std::string(tested.param.name); });

// The allocator's own free leaves the marker where it was: the reading
// below sees what a free leaves.
TEST_P(WipingFree, TheAllocatorsOwnFreeLeavesTheBlockAsItWas)
{
    void *block = markedBlock(GetParam().size);
    void *fence = std::malloc(64);
    const Region freed(block, GetParam().size);
    __libc_free(block);
    EXPECT_TRUE(holds(freed, kMarker));
    std::free(fence);
}

TEST_P(WipingFree, FreeOverwritesTheBlock)
{
    void *block = markedBlock(GetParam().size);
    void *fence = std::malloc(64);
    const Region freed(block, GetParam().size);
    std::free(block);
    EXPECT_FALSE(holds(freed, kMarker));
    std::free(fence);
}

// A thread that leaves its frees unwiped (around OpenSSL's key derivation,
// which overwrites its own) leaves only its own: a block another thread
// frees meanwhile is overwritten, and so is the thread's next block once
// it is done.
TEST(WipingFreeLeftUnwiped, LeavesOnlyTheCallingThreadsFreesWhileItHolds)
{
    void *other = markedBlock(200);
    void *own = markedBlock(200);
    void *after = markedBlock(200);
    void *fence = std::malloc(64);
    const Region otherFreed(other, 200);
    const Region ownFreed(own, 200);
    const Region afterFreed(after, 200);
    pellum::platform::leaveFreedBlocksUnwiped(true);
    std::thread([other] { std::free(other); }).join();
    std::free(own);
    pellum::platform::leaveFreedBlocksUnwiped(false);
    std::free(after);
    EXPECT_FALSE(holds(otherFreed, kMarker));
    EXPECT_TRUE(holds(ownFreed, kMarker));
    EXPECT_FALSE(holds(afterFreed, kMarker));
    std::free(fence);
}

void *reallocOf(void *block, std::size_t size)
{
    return std::realloc(block, size);
}

void *reallocarrayOf(void *block, std::size_t size)
{
    return reallocarray(block, size / 8, 8);
}

struct MoveCase {
    const char *name;
    void *(*resize)(void *, std::size_t);

    friend void PrintTo(const MoveCase &tested, std::ostream *out) { *out << tested.name; }
};

class WipingRealloc : public testing::TestWithParam<MoveCase> {};

INSTANTIATE_TEST_SUITE_P(Calls, WipingRealloc,
    testing::Values(MoveCase { "realloc", reallocOf }, MoveCase { "reallocarray", reallocarrayOf }),
    [](const testing::TestParamInfo<MoveCase> &tested) { return std::string(tested.param.name); });

// A block that grows past its room moves: the new block has the content,
// the old place none of it.
TEST_P(WipingRealloc, AMovedBlockLeavesNothingBehind)
{
    void *block = markedBlock(200);
    void *fence = std::malloc(64);
    const Region old(block, 200);
    void *moved = GetParam().resize(block, 8192);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(std::string_view(static_cast<const char *>(moved) + kMarkerAt, kMarker.size()), kMarker);
    EXPECT_FALSE(holds(old, kMarker));
    std::free(moved);
    std::free(fence);
}

// A block that shrinks keeps its start; the tail it gives back is
// overwritten.
TEST_P(WipingRealloc, AShrunkBlockLeavesNothingInItsTail)
{
    void *block = std::malloc(4096);
    std::memset(block, 'x', 4096);
    std::memcpy(static_cast<char *>(block) + 3000, kMarker.data(), kMarker.size());
    std::memcpy(block, "start", 5);
    void *fence = std::malloc(64);
    const Region whole(block, 4096);
    void *shrunk = GetParam().resize(block, 96);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(std::string_view(static_cast<const char *>(shrunk), 5), "start");
    if (shrunk == block) {
        const Region tail(static_cast<const char *>(block) + 96, 4096 - 96);
        EXPECT_FALSE(holds(tail, kMarker));
    } else {
        EXPECT_FALSE(holds(whole, kMarker));
    }
    std::free(shrunk);
    std::free(fence);
}

// realloc keeps what a block holds, whichever way it goes: within the
// heap, into and out of a mapping of its own, and from one mapping to a
// larger one.
TEST(WipingReallocContent, KeepsTheBytesItMoves)
{
    struct Case {
        std::size_t from;
        std::size_t to;
    };
    const Case cases[] = { { 100, 100 }, { 100, 5000 }, { 5000, 100 }, { 100, 20 << 20 }, { 20 << 20, 100 },
        { 20 << 20, 40 << 20 }, { 40 << 20, 20 << 20 } };
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto *block = static_cast<unsigned char *>(std::malloc(c.from));
        ASSERT_NE(block, nullptr);
        for (std::size_t i = 0; i < c.from; ++i)
            block[i] = static_cast<unsigned char>(i * 31 + 7);
        auto *resized = static_cast<unsigned char *>(std::realloc(block, c.to));
        ASSERT_NE(resized, nullptr);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < std::min(c.from, c.to); ++i)
            differing += resized[i] != static_cast<unsigned char>(i * 31 + 7);
        EXPECT_EQ(differing, 0u);
        std::free(resized);
    }
}

TEST(WipingReallocContent, NoBlockAndNoSizeAreAllocationAndFree)
{
    void *block = std::realloc(nullptr, 48);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(malloc_usable_size(block), 48u);
    EXPECT_EQ(std::realloc(block, 0), nullptr);
    std::free(nullptr);
}

// Qt's strings free through the program's free and realloc: neither the
// buffers a growing array left behind nor the last one keep the marker
// once the array is gone, in UTF-8 or in a QString's UTF-16.
TEST(WipingFreeOfQt, AStringsBuffersHoldNothingOnceItIsGone)
{
    // The marker's UTF-16 form, made before any of the buffers: a block
    // that stays live cannot lie where they are.
    const QString marker = QString::fromUtf8(kMarker.data(), static_cast<qsizetype>(kMarker.size()));
    const std::string_view utf16(reinterpret_cast<const char *>(marker.utf16()),
        static_cast<std::size_t>(marker.size()) * sizeof(char16_t));
    std::vector<Region> buffers;
    buffers.reserve(64);
    {
        QByteArray text(256, 'x');
        text.append(kMarker.data(), static_cast<qsizetype>(kMarker.size()));
        buffers.emplace_back(text.constData(), static_cast<std::size_t>(text.size()));
        for (int i = 0; i < 40; ++i) {
            const char *before = text.constData();
            text.append(QByteArray(512, 'y'));
            if (text.constData() != before)
                buffers.emplace_back(text.constData(), static_cast<std::size_t>(text.size()));
        }
        ASSERT_GT(buffers.size(), 2u);
    }
    {
        const QString note = QString(300, QLatin1Char('n')) + marker;
        buffers.emplace_back(note.utf16(), static_cast<std::size_t>(note.size()) * sizeof(char16_t));
    }
    std::size_t holding = 0;
    for (const Region &buffer : buffers)
        holding += holds(buffer, kMarker) || holds(buffer, utf16);
    EXPECT_EQ(holding, 0u) << "of " << buffers.size() << " freed buffers";
}

} // namespace
