/*
 * Asks logind over the system bus for a blocking sleep and idle lock and keeps the descriptor that
 * stands for it. The lock lasts while a copy of that descriptor is open, so letting go means
 * closing it. A failed request is not tried again until release has been called and acquire comes
 * once more.
 */
#include "platform/desktop/SleepInhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace pellum::platform {

SleepInhibitor::~SleepInhibitor() = default;

LogindSleepInhibitor::~LogindSleepInhibitor()
{
    release();
}

void LogindSleepInhibitor::acquire(const QString &why)
{
    if (held_)
        return;
    // Held even when logind cannot be reached: one acquire, one release.
    held_ = true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("Inhibit"));
    const QString who = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Pellum")
                                                                      : QCoreApplication::applicationName();
    call << QStringLiteral("sleep:idle") << who << why << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    // The reply's descriptor object closes its own copy when it goes, so a duplicate is kept.
    // Close-on-exec keeps started programs from inheriting it and prolonging the lock.
    if (descriptor.isValid())
        fd_ = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

void LogindSleepInhibitor::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    held_ = false;
}

} // namespace pellum::platform
