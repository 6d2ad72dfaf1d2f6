#pragma once

// The sharing views on real share managers against the loopback test
// server: two accounts (Alice and Bob), each a device with its own vault
// file, vault, client and share manager, one view state with a manual
// continuous clock for the save delay and the toasts.

#include "SharingDevice.h"
#include "SharingTestSupport.h"
#include "app/model/UIState.h"
#include "platform/ContinuousClock.h"
#include "sharing/ShareManager.h"
#include "sharing/SharingEnvironment.h"
#include "support/AsyncTest.h"
#include "support/ManualClock.h"
#include "support/TestServer.h"
#include "vault/VaultTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace pellum::sharing::viewtest {

using namespace std::chrono_literals;
using test::ScriptedReply;
using test::wait;

// A device as the application has it: the views' flush hooks run before
// the lock.
struct Device : test::SharingDevice {
    using SharingDevice::SharingDevice;

    // The hooks a view registered, as the application model keeps them.
    std::map<QUuid, std::function<void()>> hooks;

    // The application's lock: flush hooks first, then the manager closes.
    void lock()
    {
        runHooks();
        SharingDevice::lock();
    }
    void runHooks()
    {
        const auto snapshot = hooks;
        for (const auto &[id, hook] : snapshot)
            hook();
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
