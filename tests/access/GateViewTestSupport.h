#pragma once

// The gate views' tests: a gate over a flaky store with a scripted
// authenticator, and a context whose foreground, background epoch, vault
// state and master password the test sets.

#include "../support/AsyncTest.h" // also from the shots program, which has no tests/ include path
#include "access/AccessTestAccess.h"
#include "access/PINPad.h"
#include "access/PasswordGateContext.h"
#include "app/model/GateTestSupport.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

namespace pellum::test {

class FakeGateContext final : public PasswordGateContext {
public:
    explicit FakeGateContext(PasswordGate &gate)
        : gate_(&gate)
    { }

    PasswordGate &gate() const override { return *gate_; }
    bool isInBackground() const override { return background; }
    bool stickerHasFocus() const override { return sticker; }
    qint64 backgroundEpoch() const override { return epoch; }
    bool isUnlocked() const override { return unlocked; }
    QCoro::Task<bool> verifyMasterPassword(QString password) override
    {
        ++checks;
        if (hold) {
            auto promise = std::make_shared<QPromise<bool>>();
            promise->start();
            held = promise;
            QFuture<bool> answer = promise->future();
            const bool ok = co_await answer;
            co_return ok;
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return unlocked && password == masterPassword;
    }
    void release(bool ok)
    {
        if (auto promise = std::exchange(held, nullptr)) {
            promise->addResult(ok);
            promise->finish();
        }
    }

    void setBackground(bool v)
    {
        background = v;
        Q_EMIT foregroundChanged();
    }
    void setSticker(bool v)
    {
        sticker = v;
        Q_EMIT foregroundChanged();
    }
    void goToBackground()
    {
        ++epoch;
        Q_EMIT backgroundEpochChanged();
    }

    bool background = false;
    bool sticker = false;
    qint64 epoch = 0;
    bool unlocked = true;
    QString masterPassword = QStringLiteral("doğru parola");
    bool hold = false;
    int checks = 0;
    std::shared_ptr<QPromise<bool>> held;
    // Thrown by the next checks, as a check that cannot be made.
    std::exception_ptr failure;

private:
    PasswordGate *gate_;
};

inline void typePIN(PINPad *pad, const QString &digits)
{
    for (QChar c : digits)
        AccessTestAccess::press(pad, QString(c));
}

// A gate with its store, authenticator, clock and context.
struct GateRig {
    GateRig() { biometrics.available = false; }
    ManualClock clock;
    FlakyStore store;
    FakeGateBiometrics biometrics;
    std::unique_ptr<PasswordGate> gate;
    std::unique_ptr<FakeGateContext> context;

    void start()
    {
        gate = std::make_unique<PasswordGate>(clock.function(), store, biometrics);
        context = std::make_unique<FakeGateContext>(*gate);
    }
};

} // namespace pellum::test
