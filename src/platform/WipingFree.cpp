// The program's free and realloc: every heap block is overwritten before the
// C allocator takes it back, so no freed block keeps what it held (a note's
// text in a buffer of Qt's text engine, a password in a string of a library
// that frees it unwiped). Defined in the executable, they take the place of
// glibc's for every library the program loads, Qt's and libstdc++'s
// (operator delete frees through free) among them, and hand the block on to
// glibc's own allocator.
//
// Linked only into programs that ask for it, as an object library (see
// CMakeLists.txt): AddressSanitizer owns the allocator in the sanitizer and
// fuzz builds. glibc only: the block's size and whether it is mapped on its
// own come from glibc's allocator.
//
// Its one state is a flag per thread, constant-initialised: safe on every
// thread, and from the first free the C library makes, before main and
// before any constructor of the program.
//
// The price: a block freed twice is overwritten the second time too, marks
// of glibc's own in it among them, so glibc's per-thread cache no longer
// sees that second free and ends the program for it.

#include "platform/WipingFree.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {
// glibc's allocator under its own names, beside the names that programs
// may define for themselves.
void *__libc_malloc(size_t size) noexcept;
void __libc_free(void *block) noexcept;
void *__libc_realloc(void *block, size_t size) noexcept;
}

namespace {

// glibc keeps a block's size in the word before it, with flags in its low
// bits; this one marks a block mapped on its own (one of 16 MiB or more, see
// Allocator.h), which free unmaps and the system hands to any later user
// zeroed. Overwriting it first would only fault in the pages that were
// never touched.
constexpr std::size_t kMappedOnItsOwn = 0x2;

bool mappedOnItsOwn(const void *block)
{
    std::size_t header = 0;
    memcpy(&header, static_cast<const char *>(block) - sizeof header, sizeof header);
    return (header & kMappedOnItsOwn) != 0;
}

// Most blocks are small (a string's buffer, a node of a list): up to this
// size they are overwritten word by word in place, past it, and a shrunk
// block's tail, by explicit_bzero. Either way a write the compiler may not
// drop, although nothing reads the block again.
constexpr std::size_t kSmallBlock = 256;

void wipeBlock(void *block, std::size_t usable)
{
    if (usable > kSmallBlock) {
        explicit_bzero(block, usable);
        return;
    }
    // glibc's blocks start on 16 bytes and their usable sizes are whole words.
    auto *words = static_cast<volatile std::uint64_t *>(block);
    const std::size_t count = usable / sizeof(std::uint64_t);
    for (std::size_t i = 0; i < count; ++i)
        words[i] = 0;
    if (const std::size_t rest = usable % sizeof(std::uint64_t))
        explicit_bzero(static_cast<char *>(block) + usable - rest, rest);
}

// Out of line, so that a free left unwiped costs a test and a jump.
[[gnu::noinline]] void *wiped(void *block)
{
    wipeBlock(block, malloc_usable_size(block));
    return block;
}

// Set while the thread's frees are left as they are (WipingFree.h). In the
// executable's own thread storage: read without a call on every free.
[[gnu::tls_model("initial-exec")]] thread_local bool t_leftUnwiped = false;

} // namespace

void pellum::platform::leaveFreedBlocksUnwiped(bool leave) noexcept
{
    t_leftUnwiped = leave;
}

extern "C" void free(void *block) noexcept
{
    if (block != nullptr && !t_leftUnwiped && !mappedOnItsOwn(block))
        block = wiped(block);
    __libc_free(block);
}

extern "C" void *realloc(void *block, size_t size) noexcept
{
    if (block == nullptr)
        return __libc_malloc(size);
    // As glibc's: a size of 0 frees the block.
    if (size == 0) {
        free(block);
        return nullptr;
    }
    // A mapped block is moved by remapping its pages, or copied into a new
    // block and unmapped: no copy stays behind either way.
    if (mappedOnItsOwn(block))
        return __libc_realloc(block, size);
    const std::size_t usable = malloc_usable_size(block);
    if (size <= usable) {
        // glibc shrinks a heap block in place and frees its tail, which is
        // overwritten first.
        explicit_bzero(static_cast<char *>(block) + size, usable - size);
        return __libc_realloc(block, size);
    }
    // glibc would grow the block in place where it can, and otherwise move
    // it and free the old one unwiped: the block moves here, the old one
    // overwritten.
    void *moved = __libc_malloc(size);
    if (moved == nullptr)
        return nullptr; // errno is ENOMEM; the block stays as it was
    memcpy(moved, block, usable);
    free(block);
    return moved;
}

extern "C" void *reallocarray(void *block, size_t count, size_t size) noexcept
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, bytes);
}
