#pragma once

// The resend row of the e-mail code step: how long the user still waits
// before another code may be requested, whether the send limit of the
// quarter hour is reached, and the button's text. The row is worked out
// again once every second from the record of sends and the current time.

#include "sync/SignupCodeSends.h"
#include "vault/Date.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace pellum {

// The row at one instant.
struct ResendState {
    // Three or more sends to the address within the last 15 minutes.
    bool limitReached = false;
    // Whole seconds until another send; 0 while the limit is reached.
    int wait = 0;

    // "Kodu yeniden gönder (12 sn)" while waiting, else "Kodu yeniden gönder".
    QString buttonText() const;
    // The button is usable: no wait, no limit, nothing running.
    bool buttonEnabled(bool busy, bool sending) const { return !limitReached && wait < 1 && !busy && !sending; }
    // Dimmed while waiting or at the limit.
    double buttonOpacity() const { return limitReached || wait >= 1 ? 0.55 : 1.0; }

    static ResendState at(const SignupCodeSends &sends, const QString &address, Date now);

    bool operator==(const ResendState &) const = default;
};

// "Bu adrese 15 dakikada en çok 3 kod gönderilir. Son gelen kodu gir."
QString resendLimitText();

// A request may go out now: no wait pending and fewer than three recent
// sends. The code request and the resend both ask this.
bool mayRequestSignupCode(const SignupCodeSends &sends, const QString &address, Date now);

// Calls back once a second while started. The real one runs on a QTimer;
// tests drive a manual one.
class ResendTicker {
public:
    virtual ~ResendTicker() = default;
    virtual void start(std::function<void()> onTick) = 0;
    virtual void stop() = 0;
};

std::unique_ptr<ResendTicker> makeSecondTicker();

// The ticking row for one address: re-reads the sends at every tick and
// announces a change of the state.
class ResendLimiter : public QObject {
    Q_OBJECT

public:
    ResendLimiter(std::function<SignupCodeSends()> sends, std::function<Date()> clock,
        std::unique_ptr<ResendTicker> ticker = makeSecondTicker(), QObject *parent = nullptr);
    ~ResendLimiter() override;

    // Starts ticking for the address (works the state out at once).
    void start(const QString &address);
    void stop();
    bool running() const { return running_; }
    const QString &address() const { return address_; }

    const ResendState &state() const { return state_; }
    // Works the state out again now (also after a send was recorded).
    void refresh();

Q_SIGNALS:
    void stateChanged();

private:
    std::function<SignupCodeSends()> sends_;
    std::function<Date()> clock_;
    std::unique_ptr<ResendTicker> ticker_;
    QString address_;
    ResendState state_;
    bool running_ = false;
};

} // namespace pellum
