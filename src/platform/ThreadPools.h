#pragma once

// The program's own thread pools. Background work of ours never runs on
// Qt's global pool: Qt's raster paint engine hands parts of large fills to
// that pool and waits for them, so a global pool kept busy by our jobs
// holds the window's painting until they end (on one core, for good when a
// job waits for work queued behind it).
//
// Each pool has at least one thread, however few cores the process may use.
// No job waits for jobs of the pool it runs on: a job that splits its work
// into parts runs them with forEachPart (platform/ParallelParts.h), which
// never waits for a thread to become free.

class QThreadPool;

namespace pellum::platform {

// Plain background jobs: files read and written, parsed and decoded,
// imports, exports, backups. One thread per core.
QThreadPool *jobPool();

// Jobs that wait on a person or another program rather than compute (a
// biometric prompt, a keyring that may ask to be unlocked): held there,
// they never hold up the jobs. One thread per core.
QThreadPool *promptPool();

// Long key derivations (the master password's and the PIN's PBKDF2, each
// taking a good part of a second): held derivations never starve the
// short jobs. One per core, and never fewer than a password check and a PIN
// check side by side.
QThreadPool *derivationPool();

// The helpers of forEachPart: the thread that splits its work takes parts
// itself, so one fewer than the cores.
QThreadPool *partPool();

} // namespace pellum::platform
