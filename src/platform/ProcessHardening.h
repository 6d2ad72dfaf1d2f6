#pragma once

namespace pellum::platform {

// Keeps the open vault's memory inside the process: a crash writes no core
// file (the soft and hard core limits become 0), and the process is not
// dumpable, so other processes of the same user can neither attach to it
// nor read its memory through /proc. Each step that fails is written to
// stderr as a warning and the program runs on. Call at the start of main,
// before any thread starts; neither step can be undone later.
// Returns whether both steps held.
bool hardenProcess();

} // namespace pellum::platform
