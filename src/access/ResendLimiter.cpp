/*
 * Works out when another code may be requested for an address. Each tick or refresh() reads the
 * sends and the clock anew through the supplied functions, and ResendState::at() derives the row
 * from them. Nothing is counted down here, so a late tick cannot make the wait drift.
 */
#include "access/ResendLimiter.h"

#include "platform/AssignIfChanged.h"

#include <QTimer>

namespace pellum {

QString ResendState::buttonText() const
{
    if (wait >= 1)
        return QStringLiteral("Kodu yeniden gönder (") + QString::number(wait) + QStringLiteral(" sn)");
    return QStringLiteral("Kodu yeniden gönder");
}

ResendState ResendState::at(const SignupCodeSends &sends, const QString &address, Date now)
{
    ResendState state;
    state.limitReached
        = static_cast<int>(sends.recentSends(address, now).size()) >= SignupCodeSends::maxSendsInWindow;
    // The limit takes precedence: with 40 seconds still to wait the row holds 0, and the button
    // text shows no countdown.
    state.wait = state.limitReached ? 0 : sends.secondsUntilResend(address, now);
    return state;
}

QString resendLimitText()
{
    return QStringLiteral("Bu adrese 15 dakikada en çok 3 kod gönderilir. Son gelen kodu gir.");
}

bool mayRequestSignupCode(const SignupCodeSends &sends, const QString &address, Date now)
{
    // Both tests are needed, since the wait may be over while the window is still full.
    return sends.secondsUntilResend(address, now) == 0
        && static_cast<int>(sends.recentSends(address, now).size()) < SignupCodeSends::maxSendsInWindow;
}

namespace {

class TimerTicker final : public ResendTicker {
public:
    TimerTicker()
    {
        timer_.setInterval(1000);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (onTick_)
                onTick_();
        });
    }
    void start(std::function<void()> onTick) override
    {
        onTick_ = std::move(onTick);
        timer_.start();
    }
    void stop() override
    {
        timer_.stop();
        onTick_ = nullptr;
    }

private:
    QTimer timer_;
    std::function<void()> onTick_;
};

} // namespace

std::unique_ptr<ResendTicker> makeSecondTicker()
{
    return std::make_unique<TimerTicker>();
}

ResendLimiter::ResendLimiter(std::function<SignupCodeSends()> sends, std::function<Date()> clock,
    std::unique_ptr<ResendTicker> ticker, QObject *parent)
    : QObject(parent)
    , sends_(std::move(sends))
    , clock_(std::move(clock))
    , ticker_(ticker ? std::move(ticker) : makeSecondTicker())
{ }

ResendLimiter::~ResendLimiter()
{
    // The tick callback uses address_ and state_, which are destroyed before ticker_.
    ticker_->stop();
}

void ResendLimiter::start(const QString &address)
{
    address_ = address;
    running_ = true;
    // Stopping first lets start() be called again for another address without two callbacks
    // running.
    ticker_->stop();
    ticker_->start([this] { refresh(); });
    refresh();
}

// Address and state stay as they were, so refresh() still works afterwards.
void ResendLimiter::stop()
{
    running_ = false;
    ticker_->stop();
}

void ResendLimiter::refresh()
{
    const ResendState next = ResendState::at(sends_(), address_, clock_());
    assignIfChanged(state_, next, this, &ResendLimiter::stateChanged);
}

} // namespace pellum
