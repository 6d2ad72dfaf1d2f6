#include "platform/ContinuousClock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <sys/timerfd.h>
#include <unistd.h>

namespace pellum::platform {

namespace {

// What a wait shares with the call posted to the event loop: the posted call
// holds it weakly, so a wait destroyed first (cancelled) is never run, and a
// wait whose action destroys it is kept alive until the action returns.
struct WaitState {
    std::function<void()> done;
    bool delivered = false;
};

void postDelivery(const std::shared_ptr<WaitState> &state)
{
    std::weak_ptr<WaitState> weak = state;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            const std::shared_ptr<WaitState> alive = weak.lock();
            if (!alive || alive->delivered)
                return;
            alive->delivered = true;
            const std::function<void()> done = std::move(alive->done);
            done();
        },
        Qt::QueuedConnection);
}

class TimerFdWait final : public ContinuousWait {
public:
    TimerFdWait(std::chrono::nanoseconds duration, std::function<void()> done)
        : state_(std::make_shared<WaitState>())
    {
        state_->done = std::move(done);
        fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("timerfd_create failed");
        // A zero value would disarm the timer: the shortest wait is 1 ns.
        const auto length = std::max(duration, std::chrono::nanoseconds(1));
        itimerspec spec {};
        spec.it_value.tv_sec = static_cast<time_t>(length.count() / 1'000'000'000);
        spec.it_value.tv_nsec = static_cast<long>(length.count() % 1'000'000'000);
        if (::timerfd_settime(fd_, 0, &spec, nullptr) != 0) {
            ::close(fd_);
            throw std::runtime_error("timerfd_settime failed");
        }
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { expired(); });
    }

    ~TimerFdWait() override
    {
        notifier_.reset();
        ::close(fd_);
    }

    TimerFdWait(const TimerFdWait &) = delete;
    TimerFdWait &operator=(const TimerFdWait &) = delete;

private:
    void expired()
    {
        std::uint64_t expirations = 0;
        const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
        if (n != static_cast<ssize_t>(sizeof expirations))
            return; // spurious wake-up (EAGAIN): keep waiting
        notifier_->setEnabled(false);
        // The action runs from its own event, never inside the notifier's
        // signal, so it may destroy this wait.
        postDelivery(state_);
    }

    std::shared_ptr<WaitState> state_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace

ContinuousInstant BootTimeClock::now() const
{
    timespec ts {};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return { std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec) };
}

std::unique_ptr<ContinuousWait> BootTimeClock::wait(std::chrono::nanoseconds duration, std::function<void()> done)
{
    return std::make_unique<TimerFdWait>(duration, std::move(done));
}

BootTimeClock &BootTimeClock::shared()
{
    static BootTimeClock clock;
    return clock;
}

} // namespace pellum::platform
