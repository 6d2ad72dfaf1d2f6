#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace pellum::platform {

// Turns SIGTERM and SIGINT into the end of the event loop, so that every
// aboutToQuit handler runs (the flush hooks, the clipboard clearing). The
// signal handler only writes one byte into a pipe; the event loop reads it.
// While it exists, every quit is final: the application's Quit event (from
// QCoreApplication::quit(), the session manager's end of the session, the
// last window closed) ends the loop at once instead of asking the windows
// to close first, since a window that refuses (a form with changes) would
// keep the process alive until the session kills it and loses what the
// window holds; the flush hooks keep it instead. One instance at a time;
// destroying it restores the previous handlers. Main thread only.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // Ends the event loop without asking any window; aboutToQuit runs first.
    static void quitNow();

Q_SIGNALS:
    // Emitted on the main thread for each signal, just before the quit.
    void received(int signalNumber);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readPipe();

    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace pellum::platform
