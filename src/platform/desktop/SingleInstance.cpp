#include "platform/desktop/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace pellum::platform {
namespace {

// The one request a later start sends, and the holder's answer.
constexpr QByteArrayView kRaise = "raise\n";
constexpr QByteArrayView kRaised = "ok\n";
// A connection that says nothing in this time is dropped.
constexpr int kRequestMs = 2000;

} // namespace

SingleInstance::SingleInstance(QString lockFile, QString socketPath, QObject *parent)
    : QObject(parent)
    , lockPath_(std::move(lockFile))
    , socketPath_(std::move(socketPath))
{ }

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock: a start that takes the lock next
    // never finds our socket still listening.
    server_.reset();
    lock_.reset();
}

QString SingleInstance::socketPathFor(const QString &vaultFile)
{
    const QString absolute = QDir::cleanPath(QFileInfo(vaultFile).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/pellum-")
        + QString::fromLatin1(digest) + QStringLiteral(".sock");
}

SingleInstance::Claim SingleInstance::claim(int waitMs)
{
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // Never stale by age: the program holds it for as long as it runs. A
    // lock whose process is gone is stale all the same, and taken over.
    lock_->setStaleLockTime(0);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (lock_->tryLock(0)) {
            listen();
            return Claim::first;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            std::fprintf(stderr, "pellum: the vault's lock file %s cannot be made; nothing keeps a second copy "
                                 "of the program off this vault\n",
                qUtf8Printable(lockPath_));
            lock_.reset();
            return Claim::noLock;
        }
        // Held by a running program: it answers once it listens. It may
        // also have ended meanwhile, and the lock be free again.
        if (askHolder(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 500))))
            return Claim::handedOver;
        if (deadline.hasExpired())
            break;
    }
    lock_.reset();
    return Claim::unreachable;
}

bool SingleInstance::askHolder(int waitMs) const
{
    const QDeadlineTimer deadline(waitMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        // Not listening yet (or any more): a moment before the next try.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(deadline.remainingTime(), 100)));
        return false;
    }
    socket.write(kRaise.data(), kRaise.size());
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    QByteArray reply;
    while (reply.size() < kRaised.size() && socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
        reply += socket.read(kRaised.size() - reply.size());
    return reply == kRaised;
}

void SingleInstance::listen()
{
    server_ = std::make_unique<QLocalServer>();
    // Only this user may ask for the window.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a program that was killed: the lock is ours now.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) {
        std::fprintf(stderr, "pellum: cannot listen on %s (%s); a second start on this vault cannot bring this "
                             "window forward\n",
            qUtf8Printable(socketPath_), qUtf8Printable(server_->errorString()));
        server_.reset();
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::answer);
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kRequestMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Nothing but the one request is taken; anything else ends the
            // connection.
            const QByteArray request = socket->peek(kRaise.size());
            if (!kRaise.startsWith(request)) {
                socket->abort();
                return;
            }
            if (request.size() < kRaise.size())
                return;
            socket->read(kRaise.size());
            Q_EMIT raiseRequested();
            socket->write(kRaised.data(), kRaised.size());
            socket->disconnectFromServer();
        });
    }
}

} // namespace pellum::platform
