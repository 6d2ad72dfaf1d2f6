#pragma once

// The stand-ins the password screenshots (pellum-shots-passwords,
// pellum-shots-passwordio) and the password list's benchmark draw the views
// over: a gate that has passed and stays in the foreground, and a host over
// one vault with a fixed wall clock that copies, opens and moves nothing.

#include "access/PasswordGateContext.h"
#include "app/model/PasswordGate.h"
#include "passwords/PasswordViewHost.h"
#include "platform/UserDefaults.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

namespace pellum::test {

class PassedGateContext final : public PasswordGateContext {
public:
    explicit PassedGateContext(PasswordGate &gate)
        : gate_(gate)
    { }
    PasswordGate &gate() const override { return gate_; }
    bool isInBackground() const override { return false; }
    bool stickerHasFocus() const override { return false; }
    qint64 backgroundEpoch() const override { return 0; }
    bool isUnlocked() const override { return true; }
    QCoro::Task<bool> verifyMasterPassword(QString) override { co_return false; }

private:
    PasswordGate &gate_;
};

class QuietPasswordHost final : public PasswordViewHost {
public:
    QuietPasswordHost(Vault &vault, PasswordGateContext &gate, Date wallClock)
        : clock(wallClock)
        , vault_(vault)
        , gate_(gate)
    { }
    Vault *vault() const override { return &vault_; }
    PasswordGateContext &gateContext() const override { return gate_; }
    Date now() const override { return clock; }
    void copy(const QString &, bool) override { }
    void openURL(const QUrl &) override { }
    bool moveFileToTrash(const QString &) override { return false; }
    platform::UserDefaults &defaults() const override { return settings; }

    Date clock;
    mutable platform::InMemoryUserDefaults settings;

private:
    Vault &vault_;
    PasswordGateContext &gate_;
};

} // namespace pellum::test
