#pragma once

namespace pellum::platform {

// Tunes the C allocator for how the application uses memory: freed memory
// up to 256 MiB is kept for reuse instead of being handed back to the
// system, so that an unlock after a lock reuses what the last one freed
// (the opened notes, the sealed payloads) instead of faulting in new pages.
// Blocks of 16 MiB and more (the read buffer of a large vault file) are
// still mapped on their own and handed back when freed: kept, such a buffer
// would add its whole size to the memory of an open vault. Called once at
// the start of main, before any thread starts; true when the allocator
// took both settings.
bool tuneAllocator();

} // namespace pellum::platform
