#pragma once

// The program's own free and realloc (WipingFree.cpp), which overwrite every
// block before the C allocator takes it back. Only the programs that link
// the object library pellum_wiping_free have them; in every other one (the
// sanitizer build's, the tests') leaveFreedBlocksUnwiped is not there, and
// its address is null.

namespace pellum::platform {

// While `leave` holds on the calling thread, its frees do not overwrite the
// blocks first: for a library call that overwrites every block of its own
// that held a secret before it frees it, and frees so many that a second
// overwrite would weigh (OpenSSL's key derivation, see Crypto.cpp). Frees
// on other threads are overwritten as ever.
[[gnu::weak]] void leaveFreedBlocksUnwiped(bool leave) noexcept;

} // namespace pellum::platform
