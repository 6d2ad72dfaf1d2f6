#pragma once

// A real application model for the screens' tests: a vault file in a
// temporary folder, the loopback sync server, in-memory keyring and
// defaults, a manual continuous clock and a key derivation with few rounds.

#include "app/model/AppModel.h"
#include "app/model/ModelEnvironment.h"

#include "app/model/AppModelTestAccess.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "sync/AppConfig.h"
#include "sync/SyncEngine.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"

#include "support/AsyncTest.h"
#include "support/ManualClock.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace pellum::test {

// Types the text into the widget one key at a time, as the keyboard would
// (QTest::keyClicks takes ASCII only).
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        const Qt::Key key = ch.isDigit() && ch.unicode() < 128 ? Qt::Key(Qt::Key_0 + (ch.unicode() - u'0')) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(ch), Qt::NoModifier);
    }
}

// Lets queued work run for a moment.
inline void settle(int milliseconds = 20)
{
    waitUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
}

class OnboardingModelFixture : public ::testing::Test {
protected:
    OnboardingModelFixture() { EXPECT_TRUE(dir.isValid()); }
    ~OnboardingModelFixture() override
    {
        model.reset();
        store.reset();
    }

    QString vaultPath() const { return dir.path() + QStringLiteral("/vault/vault.json"); }
    AppConfig serverConfig() const { return AppConfig::fromValue(QString::fromStdString(server.baseURL())); }

    AppModel::Environment environment()
    {
        return modelEnvironment({ .defaults = defaults,
            .keychain = keychain,
            .folder = dir.path(),
            .clock = &clock,
            .network = &network,
            .rounds = kTestRounds,
            .named = true });
    }

    // A new store over the vault file and a model over it.
    void start(AppConfig config = {})
    {
        model.reset();
        store = std::make_unique<LocalStore>(vaultPath());
        model = std::make_unique<AppModel>(*store, config, environment());
    }

    // A device-only vault with the password, locked again.
    void startLockedLocalVault(const QString &password)
    {
        start();
        awaitTask(model->createLocalVault(password));
        ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
        model->lock();
        ASSERT_EQ(model->phase(), AppModel::Phase::locked);
    }

    // Lets started tasks (first syncs) run to their end.
    void waitIdle()
    {
        waitUntil([this] { return !model || !AppModelTestAccess::engine(model) || !AppModelTestAccess::engine(model)->isSyncing(); });
        settle();
    }

    QTemporaryDir dir;
    TestServer server;
    QNetworkAccessManager network;
    platform::InMemoryUserDefaults defaults;
    platform::InMemorySecureStore keychain;
    test::ManualContinuousClock clock;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<AppModel> model;
};

} // namespace pellum::test
