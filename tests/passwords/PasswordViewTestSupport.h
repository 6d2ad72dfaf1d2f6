#pragma once

// The password views' tests: an in-memory vault (on a temporary folder), a
// gate over an in-memory store whose grace window the test opens, a host
// whose wall clock, clipboard, opened addresses and trash the test reads.

#include "access/GateViewTestSupport.h"
#include "app/model/AppModelTestAccess.h"
#include "app/model/UIState.h"
#include "passwords/PasswordViewHost.h"
#include "platform/UserDefaults.h"
#include "vault/VaultTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <ostream>
#include <vector>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace pellum::test {

class FakePasswordHost final : public PasswordViewHost {
public:
    struct Copy {
        QString text;
        bool sensitive = false;
    };

    explicit FakePasswordHost(PasswordGateContext &gate)
        : gate_(gate)
    {
        connect(&gate_, &PasswordGateContext::backgroundEpochChanged, this, &PasswordViewHost::backgroundEpochChanged);
    }

    Vault *vault() const override { return vault_; }
    PasswordGateContext &gateContext() const override { return gate_; }
    Date now() const override { return wallClock; }
    void copy(const QString &text, bool sensitive) override { copies.push_back({ text, sensitive }); }
    void openURL(const QUrl &url) override { opened.push_back(url); }
    bool moveFileToTrash(const QString &path) override
    {
        trashRequests.push_back(path);
        return trashWorks && QFile::remove(path);
    }
    platform::UserDefaults &defaults() const override { return settings; }

    void setVault(Vault *vault)
    {
        vault_ = vault;
        Q_EMIT vaultChanged();
    }

    Date wallClock = Date::fromSecondsSince1970(1'700'000'000.0);
    std::vector<Copy> copies;
    std::vector<QUrl> opened;
    std::vector<QString> trashRequests;
    bool trashWorks = true;
    mutable platform::InMemoryUserDefaults settings;

private:
    PasswordGateContext &gate_;
    Vault *vault_ = nullptr;
};

inline QString entryID(int n)
{
    return QStringLiteral("b0000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

inline PasswordPayload entry(const QString &title, const QString &url, const QString &username = {},
    const QString &password = QStringLiteral("gizli"), Date when = at("2024-05-01T10:00:00Z"))
{
    PasswordPayload p;
    p.title = title;
    p.url = url;
    p.username = username;
    p.password = password;
    p.createdAt = when;
    p.modifiedAt = when;
    return p;
}

class PasswordViewTest : public VaultTest {
protected:
    PasswordViewTest()
        : gate(clockTime.function(), store_, biometrics)
        , gateContext(gate)
        , host(gateContext)
    {
        store_.putPIN(QStringLiteral("1234"));
        gate.refresh();
    }

    // Opens the vault on the seeded entries and hands it to the host.
    void openVault(std::vector<StoredItem> items = {})
    {
        seed(std::move(items));
        open();
        host.setVault(vault.get());
    }

    // A successful check just now: gated actions run at once.
    void passGate() { AppModelTestAccess::markAuthenticated(gate); }
    // The grace window over: gated actions become requests.
    void closeGate() { gate.forgetAuthentication(); }

    // Runs the pending gate request as the gate sheet does after success.
    bool runGateRequest()
    {
        if (!ui.gateRequest())
            return false;
        GateRequest request = *ui.gateRequest();
        ui.setGateRequest(std::nullopt);
        request.action();
        return true;
    }
    QString gateReason() const { return ui.gateRequest() ? ui.gateRequest()->reason : QString(); }

    static void click(QAbstractButton *button)
    {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    ManualClock clockTime;
    FlakyStore store_;
    FakeGateBiometrics biometrics;
    PasswordGate gate;
    FakeGateContext gateContext;
    FakePasswordHost host;
    UIState ui;
};

} // namespace pellum::test
