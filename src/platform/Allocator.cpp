/*
 * Adjusts glibc's malloc settings, which hold for the whole process.
 */
#include "platform/Allocator.h"

#include <malloc.h>

namespace pellum::platform {

namespace {

constexpr int kMapThreshold = 16 << 20;
constexpr int kRetainedBytes = 256 << 20;
// glibc's own trim threshold.
constexpr int kDefaultTrimThreshold = 128 << 10;

} // namespace

bool tuneAllocator()
{
    // An explicit value also stops glibc from raising this threshold by itself.
    return mallopt(M_MMAP_THRESHOLD, kMapThreshold) == 1;
}

bool retainFreedMemory()
{
    return mallopt(M_TRIM_THRESHOLD, kRetainedBytes) == 1;
}

void releaseFreedMemory()
{
    // Restored first, so later frees are trimmed normally.
    mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
    malloc_trim(0);
}

} // namespace pellum::platform
