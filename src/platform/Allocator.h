#pragma once

namespace pellum::platform {

// Tunes the C allocator for how the application uses memory. Blocks of
// 16 MiB and more (the read buffer of a large vault file) are mapped on
// their own and handed back when freed: kept, such a buffer would add its
// whole size to the memory of an open vault. Freed memory is handed back to
// the system as usual until retainFreedMemory(). Called once at the start
// of main, before any thread starts; true when the allocator took the
// setting.
bool tuneAllocator();

// While a vault is open: freed memory up to 256 MiB is kept for reuse
// instead of being handed back, so that the open vault's work (an edit, a
// search, a sync) reuses what the last one freed instead of faulting in new
// pages. True when the allocator took the setting.
bool retainFreedMemory();

// At a lock: retention ends and every free page of every arena goes back
// to the system, which hands it to any later user zeroed. Freed blocks that
// share a page with live ones stay; the program's free overwrites every
// block before the allocator takes it back (WipingFree.cpp), so they hold
// nothing of what they held.
void releaseFreedMemory();

} // namespace pellum::platform
