/*
 * Sends one ComposeEmail request to the desktop portal without waiting for the answer. The
 * fallback runs before composeEmail returns when the bus or the service is not there, and from the
 * watcher when the call comes back as an error.
 */
#include "platform/desktop/EmailComposer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>

namespace pellum::platform {

void composeEmail(const QString &body, const std::function<void()> &fallback)
{
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value()) {
        fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Email"),
        QStringLiteral("ComposeEmail"));
    QVariantMap options;
    options.insert(QStringLiteral("body"), body);
    call << QString() << options;
    // The answer only tells whether a window was asked for; a refusal (or
    // no answer at all) gets the fallback.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The fallback is captured by value, since the caller's function may be gone when the answer
    // comes. The watcher lives until then and deletes itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [fallback](QDBusPendingCallWatcher *done) {
        if (done->isError())
            fallback();
        done->deleteLater();
    });
}

} // namespace pellum::platform
