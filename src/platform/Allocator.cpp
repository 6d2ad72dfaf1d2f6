#include "platform/Allocator.h"

#include <malloc.h>

namespace pellum::platform {

bool tuneAllocator()
{
    constexpr int kMapThreshold = 16 << 20;
    constexpr int kTrimThreshold = 256 << 20;
    const bool mapped = mallopt(M_MMAP_THRESHOLD, kMapThreshold) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    return mapped && trimmed;
}

} // namespace pellum::platform
