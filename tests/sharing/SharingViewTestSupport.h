#pragma once

// The sharing views on real share managers against the loopback test
// server: two accounts (Alice and Bob), each a device with its own vault
// file, vault, client and share manager, one view state with a manual
// continuous clock for the save delay and the toasts.

#include "SharingTestSupport.h"
#include "app/model/UIState.h"
#include "platform/ContinuousClock.h"
#include "sharing/ShareManager.h"
#include "sharing/SharingEnvironment.h"
#include "support/AsyncTest.h"
#include "support/ManualClock.h"
#include "support/TestServer.h"
#include "sync/APIClient.h"
#include "sync/SessionStore.h"
#include "vault/VaultTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace pellum::sharing::viewtest {

using namespace std::chrono_literals;
using test::ScriptedReply;

template <typename T> QCoro::Task<T> fromFuture(QFuture<T> future)
{
    if constexpr (std::is_void_v<T>) {
        co_await future;
    } else {
        T value = co_await future;
        co_return value;
    }
}

template <typename T> T wait(QFuture<T> future)
{
    return test::awaitTask(fromFuture(std::move(future)));
}

struct Device {
    QTemporaryDir dir;
    test::FaultyFileSystem fs;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    std::shared_ptr<APIClient> client;
    std::unique_ptr<ShareManager> shares;
    SymmetricKey dek;
    QString userId;
    QString email;
    Date clock = test::at("2024-06-01T12:00:00Z");
    // The hooks a view registered, as the application model keeps them.
    std::map<QUuid, std::function<void()>> hooks;

    Device(test::TestServer &server, QNetworkAccessManager &network, const std::string &mail, SymmetricKey key)
        : dek(std::move(key))
        , email(QString::fromStdString(mail))
    {
        store = std::make_unique<LocalStore>(dir.path() + QStringLiteral("/vault.json"), fs);
        if (!server.hasAccount(mail))
            server.createAccount(mail, "auth", "v1.AAAA");
        const test::IssuedSession issued = server.issueSession(mail);
        userId = QString::fromStdString(issued.userId);
        AuthSession session { QString::fromStdString(issued.accessToken),
            QString::fromStdString(issued.refreshToken), issued.expiresIn, { userId, email } };
        client = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL() + "/")), &network,
            std::make_shared<InMemorySessionStore>(session));
        shares = std::make_unique<ShareManager>(*store, [this]() -> std::shared_ptr<SharingAPI> { return client; });
        shares->now = [this] { return clock; };
        open();
    }

    void open()
    {
        vault = std::make_unique<Vault>(*store, dek, [this] { return clock; });
        shares->currentVault = [this] { return vault.get(); };
        shares->unlock(dek, userId);
    }
    // The application's lock: flush hooks first, then the manager closes.
    void lock()
    {
        runHooks();
        shares->close();
        vault.reset();
    }
    void runHooks()
    {
        const auto snapshot = hooks;
        for (const auto &[id, hook] : snapshot)
            hook();
    }
    // The application's quit: the client ends its requests, and the manager
    // waits for the operations on their way (a sheet's reload, a pane's
    // hand-over) to end.
    void quit()
    {
        client->retire();
        shares->quit();
    }
    void refresh() { test::awaitTask(shares->refresh()); }
    ShareManager::Person lookup(const QString &who) { return test::awaitTask(shares->lookup(who)); }
    QString share(const QString &noteID, const ShareManager::Person &person, ShareRole role = ShareRole::write)
    {
        return wait(shares->enqueue([&]() { return shares->createShare(noteID, person, role); }));
    }
    QString newNote(const QString &title, const QString &body) { return vault->createNote(title, body).id; }
    ShareManager::SharedNote note(const QString &id)
    {
        const std::optional<ShareManager::SharedNote> n = shares->note(id);
        EXPECT_TRUE(n) << id.toStdString();
        return n.value_or(ShareManager::SharedNote {});
    }
    ShareManager::SaveOutcome save(const QString &id, const QString &title, const QString &body)
    {
        return wait(shares->save(id, title, body, note(id).rev));
    }
    void accept(const QString &id)
    {
        wait(shares->enqueue([&]() { return shares->accept(id); }));
    }
};

class SharingViews : public ::testing::Test {
protected:
    test::TestServer server;
    QNetworkAccessManager network;
    test::ManualContinuousClock clock;
    UIState ui { &clock };
    std::unique_ptr<Device> alice;
    std::unique_ptr<Device> bob;

    void SetUp() override
    {
        alice = std::make_unique<Device>(server, network, "alice@example.org", test::testKey(1));
        bob = std::make_unique<Device>(server, network, "bob@example.org", test::testKey(2));
        alice->refresh();
        bob->refresh();
        // As the main window does: the copies nobody waits for are toasts.
        tellKeptCopies(*alice->shares, ui, alice->shares.get());
        tellKeptCopies(*bob->shares, ui, bob->shares.get());
    }
    void TearDown() override
    {
        QApplication::processEvents();
        alice->quit();
        bob->quit();
        alice.reset();
        bob.reset();
    }

    SharingEnvironment environment(Device &d)
    {
        SharingEnvironment env;
        env.shares = d.shares.get();
        env.ui = &ui;
        env.clock = &clock;
        Device *device = &d;
        env.addFlushHook = [device](std::function<void()> hook) {
            const QUuid id = QUuid::createUuid();
            device->hooks[id] = std::move(hook);
            return id;
        };
        env.removeFlushHook = [device](const QUuid &id) { device->hooks.erase(id); };
        const Date now = test::at("2024-06-01T12:00:00Z");
        env.dates.zone = QTimeZone::utc();
        env.dates.now = [now] { return now; };
        return env;
    }

    // Alice shares a note with Bob (who accepts unless told otherwise).
    QString sharedWithBob(ShareRole role = ShareRole::write, bool accepted = true,
        const QString &title = QStringLiteral("Liste"), const QString &body = QStringLiteral("süt, ekmek"))
    {
        const QString noteID = alice->newNote(title, body);
        const QString id = alice->share(noteID, alice->lookup(QStringLiteral("bob@example.org")), role);
        bob->refresh();
        if (accepted)
            bob->accept(id);
        return id;
    }

    // Moves the manual clock on and lets the posted waits run.
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        QApplication::processEvents();
        QApplication::processEvents();
    }

    std::optional<QString> toast() const { return ui.toast(); }
};

inline void click(QAbstractButton *button)
{
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isVisibleTo(button->window())) << button->accessibleName().toStdString();
    button->click();
}

} // namespace pellum::sharing::viewtest
