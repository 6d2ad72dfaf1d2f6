#pragma once

// Long key derivations (the master password's and the PIN's PBKDF2, each
// taking a good part of a second) run on a thread pool of their own. On a
// machine with few cores the global pool has only a thread or two: held
// derivations there would starve its short jobs (a keyring read, a
// biometric prompt) until they end.

class QThreadPool;

namespace pellum::platform {

// The pool of long derivations; lives for the whole process.
QThreadPool *derivationPool();

} // namespace pellum::platform
