/*
 * A fake operation adds a PendingCall to its Calls list under the method's name and then suspends
 * on that call's future. The test picks the call from the list and decides it, whereupon the
 * coroutine resumes and either returns or throws to its caller. List and coroutine share ownership
 * of the call, so it lives as long as either needs it. Time is under the test's control too,
 * through a settable clock and a ticker fired by tick().
 */
#pragma once

// Fakes of the model operations that the onboarding and lock screens call:
// every call is recorded and waits until the test lets it succeed or fail.

#include "access/LockScreenOperations.h"
#include "access/MasterPasswordFormOperations.h"
#include "access/ResendLimiter.h"
#include "support/AsyncTest.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellum::test {

// One call in flight.
class PendingCall {
public:
    explicit PendingCall(QStringList args)
        : arguments(std::move(args))
    {
        // Marks the future as running, so it counts as pending until finish().
        promise_.start();
    }
    ~PendingCall()
    {
        // A QPromise destroyed unfinished would cancel its future; finishing it here gives an
        // undecided call an ordinary end.
        if (!finished_)
            promise_.finish();
    }

    QStringList arguments;

    // The effect does not run in here but in wait(), once the coroutine resumes, so it is stored
    // before finish() can wake the waiter.
    void succeed(std::function<void()> effect = nullptr)
    {
        effect_ = std::move(effect);
        finish();
    }
    void fail(std::exception_ptr error)
    {
        error_ = std::move(error);
        finish();
    }
    bool finished() const { return finished_; }

    // Waits for the test's decision; runs the success effect or throws.
    static QCoro::Task<void> wait(std::shared_ptr<PendingCall> call)
    {
        // The shared pointer is taken by value and so lives in the coroutine frame, which keeps
        // the promise alive while suspended.
        QFuture<void> future = call->promise_.future();
        co_await future;
        // The error is looked at first, so a failed call never runs an effect.
        if (call->error_)
            std::rethrow_exception(call->error_);
        if (call->effect_)
            call->effect_();
    }

private:
    void finish()
    {
        // Finishing happens once; a later decision does not finish the promise again.
        if (finished_)
            return;
        finished_ = true;
        promise_.finish();
    }

    QPromise<void> promise_;
    std::exception_ptr error_;
    std::function<void()> effect_;
    bool finished_ = false;
};

// Entries stay in call order and are kept after they finish, so counts cover the whole test.
struct Calls {
    std::vector<std::pair<QString, std::shared_ptr<PendingCall>>> list;

    std::shared_ptr<PendingCall> add(QString name, QStringList arguments)
    {
        auto call = std::make_shared<PendingCall>(std::move(arguments));
        list.emplace_back(std::move(name), call);
        return call;
    }
    std::size_t count(const QString &name) const
    {
        std::size_t n = 0;
        for (const auto &entry : list)
            n += entry.first == name ? 1 : 0;
        return n;
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto &entry : list)
            out << entry.first;
        return out;
    }
    // Null when nothing has been called, so a test should be sure of the call before using the
    // result.
    std::shared_ptr<PendingCall> last() const { return list.empty() ? nullptr : list.back().second; }

    // Lets every call succeed, also the ones that finishing others starts,
    // so that no task stays suspended past the test.
    void finishAll()
    {
        // The cap ends the loop even if each finished call keeps starting another: 20 rounds of 10
        // milliseconds are about 200 milliseconds of waiting.
        for (int round = 0; round < 20; ++round) {
            bool any = false;
            // Goes by index because finishing a call may add entries, and a growing vector
            // invalidates iterators.
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (!list[i].second->finished()) {
                    list[i].second->succeed();
                    any = true;
                }
            }
            // The condition is never true, so the whole 10 milliseconds go to resumed tasks, which
            // may add calls for the next round.
            waitUntil([] { return false; }, std::chrono::milliseconds(10));
            if (!any)
                return;
        }
    }
};

class FakeFormOperations : public MasterPasswordFormOperations {
public:
    Calls calls;
    SignupCodeSends sends;
    // Stands still until a test moves it, which makes countdown values exact.
    Date clock = Date::fromSecondsSince1970(1'800'000'000);
    bool gateOpen = false;

    QCoro::Task<void> sendSignupCode(QString email) override
    {
        // A QCoro task runs at once up to its first suspension, so the call is already listed when
        // the caller gets the task back.
        auto call = calls.add(QStringLiteral("sendSignupCode"), { email });
        auto task = PendingCall::wait(call);
        co_await task;
        // Reached only on success, as a failure throws from the co_await above. The time stored is
        // the clock's value on resuming, not when the call was made.
        sends.record(email, clock);
    }
    QCoro::Task<void> createAccount(QString email, QString password, std::optional<QString> code) override
    {
        // A missing code is recorded as "-", which keeps it distinct from an empty one.
        auto call = calls.add(QStringLiteral("createAccount"), { email, password, code.value_or(QStringLiteral("-")) });
        auto task = PendingCall::wait(call);
        co_await task;
    }
    QCoro::Task<void> signIn(QString email, QString password) override
    {
        auto call = calls.add(QStringLiteral("signIn"), { email, password });
        auto task = PendingCall::wait(call);
        co_await task;
    }
    QCoro::Task<void> createLocalVault(QString password) override
    {
        auto call = calls.add(QStringLiteral("createLocalVault"), { password });
        auto task = PendingCall::wait(call);
        co_await task;
    }
    QCoro::Task<void> upgradeToAccount(
        QString email, QString password, QString current, std::optional<QString> code) override
    {
        auto call = calls.add(
            QStringLiteral("upgradeToAccount"), { email, password, current, code.value_or(QStringLiteral("-")) });
        auto task = PendingCall::wait(call);
        co_await task;
    }
    // Returns a copy, so a caller does not see sends recorded afterwards.
    SignupCodeSends signupCodeSends() const override { return sends; }
    Date now() const override { return clock; }
    bool gateSatisfied() const override { return gateOpen; }
};

// Works like the form fake, but covers the lock screen; operations without parameters are recorded
// with an empty argument list.
class FakeLockOperations : public LockScreenOperations {
public:
    Calls calls;
    bool serverClient = false;

    QCoro::Task<void> unlock(QString password) override
    {
        auto call = calls.add(QStringLiteral("unlock"), { password });
        auto task = PendingCall::wait(call);
        co_await task;
    }
    QCoro::Task<void> unlockWithBiometrics() override
    {
        auto call = calls.add(QStringLiteral("unlockWithBiometrics"), {});
        auto task = PendingCall::wait(call);
        co_await task;
    }
    QCoro::Task<QString> dataLossWarning() override
    {
        auto call = calls.add(QStringLiteral("dataLossWarning"), {});
        auto task = PendingCall::wait(call);
        co_await task;
        // The text is returned only once the test lets the call succeed; a failure throws before
        // this point.
        co_return QStringLiteral("Bu cihazdaki kasa silinir.");
    }
    QCoro::Task<void> haltAttachments() override
    {
        auto call = calls.add(QStringLiteral("haltAttachments"), {});
        auto task = PendingCall::wait(call);
        co_await task;
    }
    bool hasServerClient() const override { return serverClient; }
    QCoro::Task<void> logOut() override
    {
        auto call = calls.add(QStringLiteral("logOut"), {});
        auto task = PendingCall::wait(call);
        co_await task;
    }
    QCoro::Task<void> resetDevice() override
    {
        auto call = calls.add(QStringLiteral("resetDevice"), {});
        auto task = PendingCall::wait(call);
        co_await task;
    }
};

// A resend ticker that ticks only when the test says so.
class ManualTicker : public ResendTicker {
public:
    // Kept outside the ticker so that the test can reach it after the ticker itself has been
    // handed over.
    struct Shared {
        std::function<void()> onTick;
        bool running = false;
    };
    explicit ManualTicker(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared))
    { }
    void start(std::function<void()> onTick) override
    {
        shared_->onTick = std::move(onTick);
        shared_->running = true;
    }
    void stop() override
    {
        // Dropping the callback makes later ticks do nothing and releases whatever it captured.
        shared_->onTick = nullptr;
        shared_->running = false;
    }

private:
    std::shared_ptr<Shared> shared_;
};

inline void tick(ManualTicker::Shared &shared)
{
    // There is no callback before start() or after stop(), and calling an empty std::function
    // would throw.
    if (shared.onTick)
        shared.onTick();
}

} // namespace pellum::test
