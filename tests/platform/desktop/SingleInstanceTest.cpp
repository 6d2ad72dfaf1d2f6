/*
 * Checks that one program at a time holds the vault, using a lock file and a local socket in a
 * temporary folder. The first claim takes the lock and answers on the socket; a later one asks the
 * holder to raise its window and reports how that went. The holder answers from its event loop, so
 * a test that holds the vault must keep processing events while the other side runs on a second
 * thread.
 */
#include "platform/desktop/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using pellum::platform::SingleInstance;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QString lockPath() const { return folder_.filePath(QStringLiteral("vault.json.lock")); }
    QString socketPath() const { return folder_.filePath(QStringLiteral("vault.sock")); }

    // A later start's claim, on a thread of its own, while this thread runs
    // the events of the program that holds the vault.
    SingleInstance::Claim claimAside(int waitMs)
    {
        // The second instance is built, used and destroyed on the same thread, as Qt objects with
        // sockets require.
        std::future<SingleInstance::Claim> later = std::async(std::launch::async, [this, waitMs] {
            SingleInstance second(lockPath(), socketPath());
            return second.claim(waitMs);
        });
        // Ten seconds beyond the claim's own limit. If it runs out, get() still waits for the
        // thread, only without events being processed.
        const QDeadlineTimer deadline(waitMs + 10000);
        while (later.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return later.get();
    }

    QTemporaryDir folder_;
};

TEST_F(SingleInstanceTest, ALaterStartAsksTheHolderForItsWindowAndEnds)
{
    SingleInstance first(lockPath(), socketPath());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);

    // Twice, to show that the holder goes on listening after its first answer.
    for (int start = 1; start <= 2; ++start) {
        EXPECT_EQ(claimAside(3000), SingleInstance::Claim::handedOver) << start;
        EXPECT_EQ(raised, start);
    }
}

TEST_F(SingleInstanceTest, TheVaultIsFreeAgainOnceItsHolderIsGone)
{
    {
        // The inner scope ends the holder's life, and with it the claim, before the next one
        // tries.
        SingleInstance first(lockPath(), socketPath());
        ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    }
    SingleInstance next(lockPath(), socketPath());
    EXPECT_EQ(next.claim(100), SingleInstance::Claim::first);
}

// A program killed while it held the vault leaves its lock file and its
// socket: the next start takes both over.
TEST_F(SingleInstanceTest, ALockAndSocketLeftByAKilledProgramAreTakenOver)
{
    const QByteArray lock = lockPath().toLocal8Bit();
    const QByteArray socket = socketPath().toLocal8Bit();
    // A real second process is needed: the lock left behind must name a process that no longer
    // runs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile held(QString::fromLocal8Bit(lock));
        QLocalServer server;
        const bool ok = held.tryLock(0) && server.listen(QString::fromLocal8Bit(socket));
        // Gone without unlocking or closing, as a killed program goes.
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // These checks make sure the leftovers exist; without them the claim below would succeed on an
    // empty folder and prove nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(lockPath()));
    ASSERT_TRUE(QFile::exists(socketPath()));

    SingleInstance next(lockPath(), socketPath());
    int raised = 0;
    QObject::connect(&next, &SingleInstance::raiseRequested, [&] { ++raised; });
    ASSERT_EQ(next.claim(1000), SingleInstance::Claim::first);
    // Being first is not enough: the new holder must also be reachable at the socket path the dead
    // one had used.
    EXPECT_EQ(claimAside(3000), SingleInstance::Claim::handedOver);
    EXPECT_EQ(raised, 1);
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerKeepsTheVault)
{
    // Held by a running process (this one) that never listens.
    QLockFile held(lockPath());
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance later(lockPath(), socketPath());
    // The lock's owner is alive, so the lock is not stale, and with no one on the socket the claim
    // gives up after its 300 ms.
    EXPECT_EQ(later.claim(300), SingleInstance::Claim::unreachable);
    EXPECT_TRUE(held.isLocked());
}

TEST_F(SingleInstanceTest, OnlyTheOneRequestBringsTheWindowForward)
{
    SingleInstance first(lockPath(), socketPath());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);

    std::atomic<bool> closed = false;
    // Runs on its own thread because the holder needs this one for its events. Its three waits add
    // up to at most 9 s, inside the 10 s deadline below.
    std::thread stranger([&] {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(3000)) {
            socket.write("open /etc/passwd\n");
            socket.waitForBytesWritten(3000);
            // The holder ends the connection without an answer.
            closed = !socket.waitForReadyRead(3000) && socket.state() != QLocalSocket::ConnectedState;
        }
    });
    const QDeadlineTimer deadline(10000);
    while (!closed && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Joined before the checks, so the thread is done with the variables it captured by reference.
    stranger.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(raised, 0);

    // The holder must still serve a proper request after turning the stranger away.
    EXPECT_EQ(claimAside(3000), SingleInstance::Claim::handedOver);
    EXPECT_EQ(raised, 1);
}

TEST_F(SingleInstanceTest, AFolderWithoutRoomForTheLockGuardsNothing)
{
    // The folder "missing" is never created, so no lock file can be made there. That has a result
    // of its own, apart from a vault held by someone else.
    SingleInstance lost(folder_.filePath(QStringLiteral("missing/vault.json.lock")), socketPath());
    EXPECT_EQ(lost.claim(100), SingleInstance::Claim::noLock);
}

} // namespace
