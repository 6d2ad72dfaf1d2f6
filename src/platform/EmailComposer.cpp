/*
 * Sends a single D-Bus method call once the portal's name is seen to have an owner, so true means
 * the message was queued, not that a window opened.
 */
#include "platform/EmailComposer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace pellum::platform {

bool composeEmail(const QString &body)
{
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Email"),
        QStringLiteral("ComposeEmail"));
    QVariantMap options;
    options.insert(QStringLiteral("body"), body);
    // The empty first argument is the parent window handle, which ties the portal's window to none
    // of ours.
    call << QString() << options;
    // The answer only tells that a window was asked for: not awaited.
    return bus.send(call);
}

} // namespace pellum::platform
