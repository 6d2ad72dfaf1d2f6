#pragma once

namespace pellum::platform {

// Whether this processor runs the instructions that the vector paths of the
// text and base64 code are compiled for, asked once.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
inline bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

inline bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace pellum::platform
