#pragma once

// Reading a file the user picked: opened without blocking (a FIFO with no
// writer never hangs), a regular file only, and never more than one byte
// past the limit, whatever the file's size said when it was opened (a file
// that grows while it is read stops there).

#include <QByteArray>
#include <QString>

namespace pellum {

struct PickedFile {
    enum class Status { read, unreadable, tooLarge };
    Status status = Status::unreadable;
    // read: the whole file. tooLarge: only its first 16 bytes, enough to
    // tell what kind of file it is. unreadable: empty.
    QByteArray bytes;
};

PickedFile readPickedFile(const QString &path, qint64 maxBytes);

// Overwrites the bytes with zeros and empties them.
void wipeAndClear(QByteArray &bytes);

} // namespace pellum
