#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace pellum::platform {

// Turns SIGTERM and SIGINT into an ordinary QCoreApplication::quit(), so the
// event loop ends normally and every aboutToQuit handler runs (the flush
// hooks, the clipboard clearing). The signal handler only writes one byte
// into a pipe; the event loop reads it. One instance at a time; destroying
// it restores the previous handlers. Main thread only.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

Q_SIGNALS:
    // Emitted on the main thread for each signal, just before the quit.
    void received(int signalNumber);

private:
    void readPipe();

    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace pellum::platform
