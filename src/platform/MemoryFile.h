#pragma once

// A file that lives only in memory (memfd): for plain data that a library
// wants to read or write by path (the media player, the audio probe, the
// encoder) but that must never reach a disk. Its path, "/proc/self/fd/N",
// opens the same file again, in this process only. Destroying it, or
// wipe(), empties it: its pages go back to the system, mapped nowhere in
// this process. Its descriptor closes with the object, so whoever reads or
// writes it by path holds the object (a shared pointer) until done.

#include "platform/FileDescriptor.h"

#include <QString>

#include <memory>
#include <stdexcept>

namespace pellum::platform {

class MemoryFileError final : public std::runtime_error {
public:
    explicit MemoryFileError(int error);
    ~MemoryFileError() override; // out of line: one type, in every library
    int error() const { return error_; }

private:
    int error_;
};

class MemoryFile {
public:
    // A new empty memory file. Throws MemoryFileError when the system gives
    // none (no memory, no descriptors left).
    static std::shared_ptr<MemoryFile> create();

    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    int fd() const { return fd_.get(); }
    const QString &path() const { return path_; }
    // Bytes it holds now; -1 when that cannot be read.
    qint64 size() const;
    // Truncates it to nothing (a few milliseconds for hours of audio).
    void wipe();

    // A new descriptor (read and write, offset 0) for a path that names a
    // memory file of this process; invalid for any other path.
    static FileDescriptor reopen(const QString &path);

private:
    explicit MemoryFile(FileDescriptor fd);

    FileDescriptor fd_;
    QString path_;
};

} // namespace pellum::platform
