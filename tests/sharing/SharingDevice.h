#pragma once

// One account on one device against the loopback test server, as the
// sharing tests, the sharing views' tests, the sharing soak and the
// window's tests meet another account: a vault file of its own in a
// temporary folder, a vault, a client signed in on the server, and a share
// manager over them, unlocked.

#include "sharing/ShareManager.h"
#include "sync/APIClient.h"
#include "sync/SessionStore.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include "support/AsyncTest.h"
#include "support/TestServer.h"
#include "vault/VaultTestSupport.h"

#include <QCoro/QCoroFuture>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace pellum::test {

template <typename T> QCoro::Task<T> taskOf(QFuture<T> future)
{
    if constexpr (std::is_void_v<T>) {
        co_await future;
    } else {
        T value = co_await future;
        co_return value;
    }
}

// The value of a future (a share manager's operation), the event loop
// running meanwhile; its failure is thrown.
template <typename T> T wait(QFuture<T> future)
{
    return awaitTask(taskOf(std::move(future)));
}

// What one device does otherwise.
struct SharingDeviceChoices {
    // The address the client speaks to (a proxy); none: the server's.
    std::optional<std::string> via = std::nullopt;
    // The vault and the manager take the system time; else the device's
    // `clock`.
    bool systemTime = false;
};

struct SharingDevice {
    QTemporaryDir dir;
    FaultyFileSystem fs;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    std::shared_ptr<APIClient> client;
    std::unique_ptr<sharing::ShareManager> shares;
    SymmetricKey dek;
    QString userId;
    QString email;
    // The time of the vault and the manager, set by hand.
    Date clock = at("2024-06-01T12:00:00Z");
    // The manager finds no server while set.
    bool offline = false;

    // Signs the account up on the server unless it is there already.
    SharingDevice(TestServer &server, QNetworkAccessManager &network, const std::string &mail, SymmetricKey key,
        const SharingDeviceChoices &choices = {})
        : dek(std::move(key))
        , email(QString::fromStdString(mail))
        , systemTime_(choices.systemTime)
    {
        store = std::make_unique<LocalStore>(dir.path() + QStringLiteral("/vault.json"), fs);
        if (!server.hasAccount(mail))
            server.createAccount(mail, "auth", "v1.AAAA");
        const IssuedSession issued = server.issueSession(mail);
        userId = QString::fromStdString(issued.userId);
        AuthSession session { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
            issued.expiresIn, { userId, email } };
        client = std::make_shared<APIClient>(QUrl(QString::fromStdString(choices.via.value_or(server.baseURL()) + "/")),
            &network, std::make_shared<InMemorySessionStore>(session));
        shares = std::make_unique<sharing::ShareManager>(
            *store, [this]() -> std::shared_ptr<SharingAPI> { return offline ? nullptr : client; });
        shares->now = [this] { return now(); };
        open();
    }
    SharingDevice(const SharingDevice &) = delete;
    SharingDevice &operator=(const SharingDevice &) = delete;
    ~SharingDevice()
    {
        // The manager holds the store and points at the vault.
        shares.reset();
        vault.reset();
    }

    Date now() const { return systemTime_ ? Date::now() : clock; }

    // The vault opened and the manager unlocked, as after the lock screen.
    void open()
    {
        vault = std::make_unique<Vault>(*store, dek, [this] { return now(); });
        shares->currentVault = [this] { return vault.get(); };
        shares->unlock(dek, userId);
    }
    void lock()
    {
        shares->close();
        vault.reset();
    }
    // The application's quit: the client ends its requests, and the manager
    // waits for the operations on their way (a sheet's reload, a pane's
    // hand-over) to end.
    void quit()
    {
        client->retire();
        shares->quit();
    }

    void refresh() { awaitTask(shares->refresh()); }
    sharing::ShareManager::Person lookup(const QString &who) { return awaitTask(shares->lookup(who)); }
    QString share(const QString &noteID, const sharing::ShareManager::Person &person,
        sharing::ShareRole role = sharing::ShareRole::write)
    {
        return wait(shares->enqueue([&]() { return shares->createShare(noteID, person, role); }));
    }
    QString newNote(const QString &title, const QString &body) { return vault->createNote(title, body).id; }
    // The shared note, which must be there.
    sharing::ShareManager::SharedNote note(const QString &id)
    {
        const std::optional<sharing::ShareManager::SharedNote> n = shares->note(id);
        EXPECT_TRUE(n) << id.toStdString();
        return n.value_or(sharing::ShareManager::SharedNote {});
    }
    sharing::ShareManager::SaveOutcome save(const QString &id, const QString &title, const QString &body)
    {
        return wait(shares->save(id, title, body, note(id).rev));
    }
    void accept(const QString &id)
    {
        wait(shares->enqueue([&]() { return shares->accept(id); }));
    }

private:
    bool systemTime_ = false;
};

} // namespace pellum::test
