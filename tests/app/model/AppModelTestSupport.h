#pragma once

// A fixture for the application model: a vault file in a temporary folder,
// the loopback sync server, in-memory keyring and defaults, a manual
// continuous clock, a settable wall clock, a window probe set by hand and a
// key derivation with few rounds that counts its calls and can be held.

#include "app/model/AppModel.h"
#include "app/model/ModelEnvironment.h"

#include "app/model/AppModelTestAccess.h"
#include "app/model/ForegroundMonitor.h"
#include "app/model/PasswordGate.h"
#include "app/model/WindowProbe.h"
#include "platform/Biometrics.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/ThreadPools.h"
#include "platform/UserDefaults.h"
#include "sync/APIClient.h"
#include "sync/APIError.h"
#include "sync/SyncDebouncer.h"
#include "sync/SyncEngine.h"
#include "sync/VaultKeys.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"
#include "vault/VaultFileSystem.h"

#include "support/AsyncTest.h"
#include "support/FakeWindowProbe.h"
#include "support/ManualClock.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>
#include <QThreadPool>

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace pellum::test {

// The key derivation of the tests: few rounds, counted, and held while asked.
struct KDFControl {
    std::atomic<int> count { 0 };
    std::mutex mutex;
    std::condition_variable wake;
    bool holding = false;
    int waiting = 0;

    void hold()
    {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        wake.notify_all();
    }
    int waitingNow()
    {
        std::lock_guard lock(mutex);
        return waiting;
    }

    DerivedKeys derive(const std::optional<QString> &stored, const std::optional<QString> &typed, const QString &pw,
        const std::optional<Bytes> &salt)
    {
        ++count;
        {
            std::unique_lock lock(mutex);
            ++waiting;
            wake.wait(lock, [this] { return !holding; });
            --waiting;
        }
        return deriveKeys(stored, typed, pw, kTestRounds, salt);
    }
};

// The opening of the vault file's items after an unlock: recorded, and the
// ranges of one opening held while asked (the first opening to arrive while
// holding; every later one passes).
struct OpeningControl {
    struct Call {
        const void *items = nullptr;
        std::size_t begin = 0;
        std::size_t end = 0;
        bool onGUIThread = false;
    };
    std::mutex mutex;
    std::condition_variable wake;
    bool holding = false;
    const void *held = nullptr;
    int waiting = 0;
    std::vector<Call> calls;

    void hold()
    {
        std::lock_guard lock(mutex);
        holding = true;
        held = nullptr;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        wake.notify_all();
    }
    int waitingNow()
    {
        std::lock_guard lock(mutex);
        return waiting;
    }
    std::vector<Call> recorded()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    OpenedItems open(const StoredItems &items, std::size_t begin, std::size_t end, const SymmetricKey &key)
    {
        {
            std::unique_lock lock(mutex);
            calls.push_back(Call { &items, begin, end, QThread::currentThread() == qApp->thread() });
            if (holding && (!held || held == &items)) {
                held = &items;
                ++waiting;
                // The held job gives its pool thread back, so that openings
                // started meanwhile run even on a machine with one worker.
                const bool onPool = QThread::currentThread() != qApp->thread();
                if (onPool)
                    AppModelTestAccess::openingPool().releaseThread();
                wake.wait(lock, [this] { return !holding; });
                if (onPool)
                    AppModelTestAccess::openingPool().reserveThread();
                --waiting;
            }
        }
        return OpenedItems::open(items, begin, end, key);
    }
};

// A sensor with an enrolment whose prompts end as told, optionally held.
class FakeBiometrics final : public platform::BiometricAuthenticator {
public:
    platform::BiometryKind biometryKind() const override { return platform::BiometryKind::fingerprint; }
    bool canBindToCurrentEnrolment() const override { return true; }
    // A prompt still waiting on a pool thread when the test ends is let go,
    // and the sensor lives until it has returned; so does one still queued
    // on the pool, which a busy machine may start only after the test.
    ~FakeBiometrics() override
    {
        release();
        platform::promptPool()->waitForDone();
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return active == 0; });
    }
    Outcome authenticate(const QString &reason, const QString &) override
    {
        std::unique_lock lock(mutex);
        ++prompts;
        ++active;
        lastReason = reason;
        wake.wait(lock, [this] { return !holding; });
        const Outcome result = outcome;
        --active;
        wake.notify_all();
        return result;
    }
    void hold()
    {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        wake.notify_all();
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool holding = false;
    int active = 0;
    Outcome outcome = Outcome::matched;
    int prompts = 0;
    QString lastReason;
};

// Saves fail on demand, after the temporary file was written.
class FailingFileSystem final : public VaultFileSystem {
public:
    bool failRename = false;

protected:
    void renameFile(const QByteArray &from, const QByteArray &to) override
    {
        if (failRename)
            throw FileSystemError("rename", 28);
        VaultFileSystem::renameFile(from, to);
    }
};

class AppModelFixture : public ::testing::Test, protected ModelDoubles<FakeBiometrics> {
protected:
    AppModelFixture() { EXPECT_TRUE(dir.isValid()); }
    ~AppModelFixture() override
    {
        kdf->release();
        opening->release();
        biometrics.release();
        model.reset();
        store.reset();
    }

    QString vaultPath() const { return dir.path() + QStringLiteral("/vault/vault.json"); }
    AppConfig serverConfig() const { return AppConfig::fromValue(QString::fromStdString(server.baseURL())); }

    AppModel::Environment environment()
    {
        AppModel::Environment env = ModelDoubles::environment(&network, true);
        std::shared_ptr<KDFControl> control = kdf;
        env.deriveKeys = [control](const std::optional<QString> &stored, const std::optional<QString> &typed,
                             const QString &password, const std::optional<Bytes> &salt) {
            return control->derive(stored, typed, password, salt);
        };
        std::shared_ptr<OpeningControl> openingControl = opening;
        env.openItems = [openingControl](const StoredItems &items, std::size_t begin, std::size_t end,
                            const SymmetricKey &key) { return openingControl->open(items, begin, end, key); };
        if (customize)
            customize(env);
        return env;
    }

    // A new store over the vault file and a model over it.
    void start(AppConfig config = {})
    {
        model.reset();
        store = std::make_unique<LocalStore>(vaultPath(), fileSystem, &clock);
        model = std::make_unique<AppModel>(*store, config, environment());
    }

    // A device-only vault, open, with the password.
    void startLocalVault(const QString &password = QStringLiteral("yerel parola"), AppConfig config = {})
    {
        start(config);
        awaitTask(model->createLocalVault(password));
        ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
    }

    // An account on the test server, signed in and open.
    void startAccountVault(const QString &email = QStringLiteral("ada@example.org"),
        const QString &password = QStringLiteral("hesap parolası"))
    {
        start(serverConfig());
        const SymmetricKey dek = randomDataKey();
        const DerivedKeys keys = deriveKeys(std::nullopt, email, password, kTestRounds);
        server.createAccount(email.toStdString(), VaultKeys::keyHex(keys.authKey).toStdString(),
            wrapDEK(dek, keys.kek).toStdString());
        awaitTask(model->signIn(email, password));
        ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
        waitIdle();
    }

    // Lets started tasks (first syncs, clean-ups) run to their end.
    void waitIdle()
    {
        waitUntil([this] { return !AppModelTestAccess::engine(model) || !AppModelTestAccess::engine(model)->isSyncing(); });
        QCoreApplication::processEvents();
    }

    void advance(std::chrono::nanoseconds by)
    {
        clock.advance(by);
        QCoreApplication::processEvents();
    }

    // A PIN record in the keyring and a check just passed: the gate lets
    // the user through (setting a real PIN hashes it, which is slow here).
    void passGate()
    {
        keychain.store(platform::SecretBytes::fromString("record"), QStringLiteral("gate.pin.record"),
            platform::KeychainProtection::whileUnlocked);
        model->passwordGate().refresh();
        AppModelTestAccess::markAuthenticated(model->passwordGate());
    }

    template <typename Exception, typename Body> std::optional<Exception> caught(Body body)
    {
        try {
            body();
        } catch (const Exception &e) {
            return e;
        }
        return std::nullopt;
    }

    std::optional<APIError> apiErrorOf(QCoro::Task<void> task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const APIException &e) {
            return e.error();
        }
        return std::nullopt;
    }

    TestServer server;
    QNetworkAccessManager network;
    FailingFileSystem fileSystem;
    std::shared_ptr<KDFControl> kdf = std::make_shared<KDFControl>();
    std::shared_ptr<OpeningControl> opening = std::make_shared<OpeningControl>();
    // Changes the environment of the next start().
    std::function<void(AppModel::Environment &)> customize;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<AppModel> model;
};

} // namespace pellum::test
