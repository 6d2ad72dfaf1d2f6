#pragma once

// Copying a text to the system clipboard, with timed clearing for secrets:
// a sensitive copy carries the password-manager hint, so clipboard managers
// neither show nor keep it, and is cleared 30 seconds later unless something
// else has been copied since.

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QClipboard;

namespace pellum::platform {
class ContinuousClock;
class ContinuousWait;
} // namespace pellum::platform

namespace pellum {

class Clipboard : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kClearDelay { 30 };

    // The marker type and value that clipboard managers honour.
    static QString sensitiveMarkerType() { return QStringLiteral("x-kde-passwordManagerHint"); }
    static QByteArray sensitiveMarkerValue() { return QByteArrayLiteral("secret"); }

    Clipboard(QClipboard *clipboard, platform::ContinuousClock &clock, QObject *parent = nullptr);
    ~Clipboard() override;

    // The one instance over the application's clipboard and the boot-time
    // clock; lives as long as the application object.
    static Clipboard &shared();

    void copy(const QString &text, bool sensitive);
    // Cancels a pending clearing; then, if a sensitive copy is recorded and
    // nothing has changed the clipboard since, empties it.
    void clearIfUnchanged();

private:
    friend struct DesktopTestAccess;

    void noteChange();

    QClipboard *clipboard_;
    platform::ContinuousClock &clock_;
    qint64 changeCount_ = 0;
    std::optional<qint64> sensitiveChangeCount_;
    // The contents of the last sensitive copy, while the clipboard holds them.
    QPointer<QMimeData> sensitiveData_;
    std::unique_ptr<platform::ContinuousWait> clearTask_;
};

// The shared clipboard's operations.
void copyToClipboard(const QString &text, bool sensitive);
void clearClipboardIfUnchanged();

} // namespace pellum
