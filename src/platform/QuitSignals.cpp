#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace pellum::platform {

namespace {

constexpr std::array<int, 2> kQuitSignals { SIGTERM, SIGINT };

// Written by the signal handler, so a plain global of a lock-free type.
volatile std::sig_atomic_t gWriteEnd = -1;
struct sigaction gPrevious[2] {};
bool gInstalled = false;
// Set while the loop is being ended: a second Quit event (the last window
// closing meanwhile) must not end a loop that an aboutToQuit handler runs.
bool gQuitting = false;

extern "C" void onQuitSignal(int signalNumber)
{
    const int saved = errno;
    const int fd = static_cast<int>(gWriteEnd);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a pending quit: dropping this byte is fine.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    if (gInstalled)
        throw std::logic_error("QuitSignals is already installed");
    int fds[2] = { -1, -1 };
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe2 failed");
    readEnd_ = fds[0];
    gWriteEnd = fds[1];

    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i)
        ::sigaction(kQuitSignals[i], &action, &gPrevious[i]);
    gInstalled = true;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void QuitSignals::quitNow()
{
    if (gQuitting)
        return;
    gQuitting = true;
    // Unlike quit(), exit() asks no window: it emits aboutToQuit and ends
    // every running loop.
    QCoreApplication::exit(0);
    gQuitting = false;
}

bool QuitSignals::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        quitNow();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QuitSignals::~QuitSignals()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i)
        ::sigaction(kQuitSignals[i], &gPrevious[i], nullptr);
    gInstalled = false;
    const int writeEnd = static_cast<int>(gWriteEnd);
    gWriteEnd = -1;
    notifier_.reset();
    ::close(writeEnd);
    ::close(readEnd_);
}

void QuitSignals::readPipe()
{
    std::array<unsigned char, 16> bytes {};
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(readEnd_, bytes.data(), bytes.size());
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT received(static_cast<int>(bytes[static_cast<std::size_t>(i)]));
        any = true;
    }
    if (any)
        quitNow();
}

} // namespace pellum::platform
