#pragma once

#include <cstdint>

namespace pellum::platform {

// For each set of kept lanes among eight lanes of `Width` bytes (a bit per
// lane): the byte shuffle that moves them to the front in order, the rest
// zero, and how many there are. The tables of the vector text paths.
template <int Width> struct KeptLanes {
    alignas(16) std::uint8_t shuffle[256][16] {};
    std::uint8_t count[256] {};
    constexpr KeptLanes()
    {
        for (int mask = 0; mask < 256; ++mask) {
            int n = 0;
            for (int lane = 0; lane < 8; ++lane)
                if (mask & (1 << lane)) {
                    for (int b = 0; b < Width; ++b)
                        shuffle[mask][Width * n + b] = static_cast<std::uint8_t>(Width * lane + b);
                    ++n;
                }
            for (int i = Width * n; i < 16; ++i)
                shuffle[mask][i] = 0x80;
            count[mask] = static_cast<std::uint8_t>(n);
        }
    }
};

} // namespace pellum::platform
