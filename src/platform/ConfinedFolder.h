#pragma once

// A folder held open by its descriptor, from which files are opened only
// beneath it: no path component may lead outside (neither "..", nor an
// absolute link, nor a link that climbs out), the last component is never
// followed when it is a link, and nothing blocks on a FIFO. So a name
// checked earlier cannot later be swapped for a link that escapes.

#include "platform/RegularFile.h"

#include <QByteArray>

#include <memory>

namespace pellum::platform {

class ConfinedFolder {
public:
    // The folder with its links resolved; none when it cannot be opened as
    // a folder.
    static std::shared_ptr<ConfinedFolder> open(const QByteArray &path);
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder &) = delete;
    ConfinedFolder &operator=(const ConfinedFolder &) = delete;

    // The resolved absolute path the folder was opened at.
    const QByteArray &path() const { return path_; }

    // A regular file beneath the folder, at most maxBytes (one byte more is
    // read to tell a growing file apart). notFound for a missing name and
    // for one that would lead outside; notRegular for a link, a FIFO, a
    // device or a folder.
    RegularFileRead read(const QByteArray &relativePath, qint64 maxBytes) const;
    // Whether the name is a regular file beneath the folder (a link is not).
    bool isRegularFile(const QByteArray &relativePath) const;

private:
    ConfinedFolder(int fd, QByteArray path);
    // A descriptor for the name opened with the flags, or -1 with errno.
    int openBeneath(const QByteArray &relativePath, int flags) const;

    int fd_ = -1;
    QByteArray path_;
};

} // namespace pellum::platform
