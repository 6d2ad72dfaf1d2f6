#pragma once

// Reading a file the user picked, whole, without ever blocking on what the
// name turned out to be: a FIFO, a device or a link to one is refused.

#include <QByteArray>
#include <QString>

namespace pellum::platform {

struct RegularFileRead {
    enum class Status { ok, notFound, notRegular, tooLarge, failed };
    Status status = Status::failed;
    QByteArray bytes; // the whole file when ok, empty otherwise
};

// At most maxBytes: a file whose size says more is refused before it is
// read, and one that grows past the limit while it is read is refused too
// (one byte more than the limit is read to tell them apart). Bytes read
// before a failure are wiped.
RegularFileRead readRegularFile(const QString &path, qint64 maxBytes);
// The same for a descriptor already open (without blocking); it is checked
// to be a regular file, read from its current offset, and not closed.
RegularFileRead readRegularDescriptor(int fd, qint64 maxBytes);

} // namespace pellum::platform
