#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace pellum::platform {

// One running program per vault file. The first program to start on a vault
// holds a lock file beside it for as long as it runs and listens on a local
// socket of the user's runtime folder; a later start on the same vault finds
// the lock held, asks the running program to bring its window forward and
// ends, so two programs never write one file. A lock left by a program that
// was killed (its process is gone) is taken over; so is its socket.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        // This program is the vault's one program; raiseRequested follows
        // every later start.
        first,
        // Another program holds the vault and was asked to come forward.
        handedOver,
        // Another program holds the vault but did not answer.
        unreachable,
        // The lock file could not be made (the folder is not writable, ...):
        // nothing guards the vault, and the program runs on.
        noLock,
    };

    // `lockFile` is the path of the lock; `socketPath` that of the socket
    // (see socketPathFor).
    SingleInstance(QString lockFile, QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // Takes the lock or hands over to its holder, waiting up to `waitMs` for
    // a holder that is still starting to answer. Blocks; call it once,
    // before the windows are made.
    Claim claim(int waitMs = 5000);

    // The socket of a vault file: in the user's runtime folder, named by a
    // digest of the vault's absolute path.
    static QString socketPathFor(const QString &vaultFile);

Q_SIGNALS:
    // A later start on this vault asked for the window (main thread).
    void raiseRequested();

private:
    void listen();
    void answer();
    bool askHolder(int waitMs) const;

    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace pellum::platform
