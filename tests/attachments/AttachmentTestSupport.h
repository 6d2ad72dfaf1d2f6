/*
 * Supplies what the attachment tests share: file operations that can fail or pause on demand,
 * fixed contents and keys, and a store wired to a local test server. A test replaces single file
 * steps through hooks, and the steps without a hook go to the real file system. The rig owns the
 * folder, the server, the client and the manager, and its manager asks for the client and the time
 * through callbacks, so a test can change both while it runs. The helpers at the end run a task to
 * its end and turn the expected exception into a value to compare.
 */
#pragma once

#include "attachments/AttachmentFiles.h"
#include "attachments/AttachmentFormat.h"
#include "support/TestFiles.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <functional>
#include <ostream>

// Readable failure output for texts and lists of texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pellum::test {

// File steps that fail or misbehave on request.
class FaultyFiles : public AttachmentFileSystem {
public:
    // An empty hook means the real operation runs. A hook that is set replaces the step completely
    // and has to follow the same convention as the call it stands for, such as -1 with errno set
    // on failure.
    std::function<int(const QByteArray &, int, mode_t)> onOpen;
    std::function<ssize_t(int, void *, std::size_t)> onRead;
    std::function<ssize_t(int, const void *, std::size_t)> onWrite;
    std::function<int(int)> onSync;
    std::function<int(const QByteArray &, const QByteArray &)> onRename;

    int openFile(const QByteArray &path, int flags, mode_t mode) override
    {
        return onOpen ? onOpen(path, flags, mode) : AttachmentFileSystem::openFile(path, flags, mode);
    }
    ssize_t readSome(int fd, void *buffer, std::size_t count) override
    {
        return onRead ? onRead(fd, buffer, count) : AttachmentFileSystem::readSome(fd, buffer, count);
    }
    ssize_t writeSome(int fd, const void *buffer, std::size_t count) override
    {
        return onWrite ? onWrite(fd, buffer, count) : AttachmentFileSystem::writeSome(fd, buffer, count);
    }
    int syncFile(int fd) override { return onSync ? onSync(fd) : AttachmentFileSystem::syncFile(fd); }
    int renameFile(const QByteArray &from, const QByteArray &to) override
    {
        return onRename ? onRename(from, to) : AttachmentFileSystem::renameFile(from, to);
    }

    // For use inside hooks. Calling readSome there would enter the hook again without end, while
    // this goes straight to the base class.
    ssize_t realRead(int fd, void *buffer, std::size_t count) { return AttachmentFileSystem::readSome(fd, buffer, count); }
    int realRename(const QByteArray &from, const QByteArray &to) { return AttachmentFileSystem::renameFile(from, to); }
};

// Counts what is read of one stored attachment and, once `holdAfter` sealed
// chunks of it have been read, holds the reading thread at its next read
// until `go` is released (`reached` tells that it waits there), once.
class HeldReads final : public FaultyFiles {
public:
    // The limit is kept in bytes: a holdAfter of 2 means two sealed chunks. The hooks capture this
    // object, so it has to outlive the manager that reads through it.
    HeldReads(QString stored, qint64 holdAfter)
        : stored_(QFile::encodeName(stored))
        , holdAt_(holdAfter * kSealedChunkSize)
    {
        onOpen = [this](const QByteArray &path, int flags, mode_t mode) {
            // Calls the base class directly, since the overridden openFile would lead back into
            // this hook.
            const int fd = AttachmentFileSystem::openFile(path, flags, mode);
            if (path == stored_)
                fd_ = fd;
            else if (fd == fd_)
                fd_ = -1; // the stored file was closed and its number reused
            return fd;
        };
        onRead = [this](int fd, void *buffer, std::size_t count) -> ssize_t {
            // Reads of other files are neither counted nor held.
            if (fd != fd_)
                return realRead(fd, buffer, count);
            // Checked before the read, so the bytes of the held read are not yet in the count. The
            // flag is set before waiting, which lets later reads pass.
            if (!held_ && read_ >= holdAt_) {
                held_ = true;
                reached.release();
                // The deadline only ends a test whose stop never came.
                go.tryAcquire(1, 120'000);
            }
            const ssize_t done = realRead(fd, buffer, count);
            // End of file gives 0 and a failure gives -1, and neither may change the sum.
            if (done > 0)
                read_ += done;
            return done;
        };
    }
    // Sealed bytes of the stored file read so far.
    qint64 bytesRead() const { return read_; }

    QSemaphore reached;
    QSemaphore go;

private:
    const QByteArray stored_;
    const qint64 holdAt_;
    // Atomic because the thread that reads files and the test thread both use these fields. The
    // value -1 stands for no open stored file, as a valid descriptor is never negative.
    std::atomic<int> fd_ { -1 };
    std::atomic<bool> held_ { false };
    // Not reset when the file is opened again, so it sums the reads of successive openings.
    std::atomic<qint64> read_ { 0 };
};

// Lets a hook fail in one line, for example by returning failWith(ENOSPC).
inline int failWith(int error)
{
    errno = error;
    return -1;
}

inline QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A deterministic plain content of the given length.
inline QByteArray pattern(qint64 size, int seed = 0)
{
    // Left uninitialized because the loop writes each byte. With seed 0 the bytes start 17, 148,
    // 23 (279 cut to eight bits), and the sequence repeats after 256 bytes.
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[static_cast<qsizetype>(i)] = static_cast<char>((i * 131 + 17 + seed) & 0xff);
    return bytes;
}

// The bytes count up from the first value: 1 to 32 by default, 9 to 40 for testDataKey(9). Another
// first value therefore gives a different key.
inline SymmetricKey testDataKey(std::uint8_t first = 1)
{
    SymmetricKey key(32);
    for (std::size_t i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

} // namespace pellum::test

#include "attachments/AttachmentManager.h"
#include "support/AsyncTest.h"
#include "support/TestServer.h"
#include "sync/APIClient.h"
#include "sync/CancellationError.h"
#include "sync/SessionStore.h"
#include "vault/AttachmentError.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace pellum::test {

// A store folder, a signed-in client of the test server and a manager over
// both, with a clock of the test's own.
struct StoreRig {
    // The order of the members matters. The folder path is built from this directory, and the
    // manager is declared after the server, network, client and clock so that it is destroyed
    // before them.
    QTemporaryDir dir;
    // Only the path is set here. The folder itself is not created, so a test that writes into it
    // by hand has to make it first.
    QString folder = dir.filePath(QStringLiteral("attachments"));
    TestServer server;
    QNetworkAccessManager network;
    std::shared_ptr<APIClient> client;
    // Read each time the manager asks for its client, so switching it takes effect without
    // reopening.
    bool offline = false;
    // Stands still unless a test sets it.
    Date clock = Date::now();
    std::unique_ptr<AttachmentManager> manager;
    std::string email = "ek@example.com";

    StoreRig()
    {
        // The account has to exist before a session can be issued for it. The session is handed to
        // the client directly, so no sign-in shows up among the recorded requests.
        server.createAccount(email, "auth", "v1.AAAA");
        const IssuedSession issued = server.issueSession(email);
        AuthSession session { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
            issued.expiresIn, { QString::fromStdString(issued.userId), QString::fromStdString(email) } };
        client = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL() + "/")), &network,
            std::make_shared<InMemorySessionStore>(session));
        reopen();
    }

    void reopen()
    {
        // Ends the old manager first. A plain assignment would build the new one while the old one
        // still had the same folder open.
        manager.reset();
        manager = std::make_unique<AttachmentManager>(
            folder,
            [this]() -> std::shared_ptr<AttachmentAPI> { return offline ? nullptr : client; },
            [this] { return clock; });
    }

    QString file(const QString &id) const { return folder + u'/' + id; }
    QString indexPath() const { return folder + QStringLiteral("/index.json"); }
};

// A task that succeeds or throws something else is recorded as a failure. The value returned then
// is only a filler, so a test that expects unavailable can't pass by accident.
template <typename T> AttachmentError attachmentErrorOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const AttachmentException &e) {
        return e.error();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "other error: " << e.what();
        return AttachmentError::unavailable;
    }
    ADD_FAILURE() << "no AttachmentException";
    return AttachmentError::unavailable;
}

// A task that succeeds gives no value, which differs from any CryptoError the caller compares it
// with.
template <typename T> std::optional<CryptoError> cryptoErrorOfTask(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const CryptoException &e) {
        return e.error();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "other error: " << e.what();
    }
    return std::nullopt;
}

// Normal completion gives false without recording a failure, so the caller has to check the
// result.
template <typename T> bool cancels(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const CancellationError &) {
        return true;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "other error: " << e.what();
    }
    return false;
}

// Lower-case, canonical ids that differ in the last digit only, so their name order is A, B, C.
inline const QString kIDA = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a");
inline const QString kIDB = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000b");
inline const QString kIDC = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000c");

} // namespace pellum::test
