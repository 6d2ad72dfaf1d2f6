/*
 * Gets the desktop's colour scheme over the session bus in two ways: a blocking Read call and a
 * subscription to SettingChanged. Both hand the value they receive to colorSchemeFromPortalValue,
 * which yields a preference or none. No value is kept, and watch does not report the current one,
 * so a caller that wants the present state as well as later changes needs both calls.
 */
#include "platform/desktop/DesktopColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace pellum::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// The longest that read may hold up the calling thread.
constexpr int kTimeoutMs = 800;

} // namespace

std::optional<ColorSchemePreference> colorSchemeFromPortalValue(const QVariant &value)
{
    // Read's number sits under two wrappers and takes two rounds, the signal's one. Past four
    // rounds a value still wrapped fails the type test below.
    QVariant inner = value;
    // "Read" wraps the value in a variant inside a variant.
    for (int depth = 0; depth < 4 && inner.canConvert<QDBusVariant>() && inner.typeId() == qMetaTypeId<QDBusVariant>();
        ++depth)
        inner = inner.value<QDBusVariant>().variant();
    // Tested before the conversion, because toLongLong gives 0 for what it cannot convert, and
    // that would pass for noPreference. Text such as "1" is refused too.
    const QMetaType::Type type = static_cast<QMetaType::Type>(inner.typeId());
    if (type != QMetaType::UInt && type != QMetaType::Int && type != QMetaType::UShort && type != QMetaType::UChar
        && type != QMetaType::ULongLong && type != QMetaType::LongLong)
        return std::nullopt;
    switch (inner.toLongLong()) {
    case 0:
        return ColorSchemePreference::noPreference;
    case 1:
        return ColorSchemePreference::dark;
    case 2:
        return ColorSchemePreference::light;
    default:
        return std::nullopt;
    }
}

DesktopColorScheme::DesktopColorScheme(QObject *parent)
    : QObject(parent)
{ }

std::optional<ColorSchemePreference> DesktopColorScheme::read() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    message << kGroup << kKey;
    // A timeout or a portal that is not there comes back as an error message, which the type test
    // turns into none.
    const QDBusMessage reply = bus.call(message, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return colorSchemeFromPortalValue(reply.arguments().constFirst());
}

bool DesktopColorScheme::watch()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    return bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void DesktopColorScheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // The signal is sent for changes of other settings as well.
    if (group != kGroup || key != kKey)
        return;
    // An unknown value emits nothing, so listeners keep the preference they had.
    if (const auto preference = colorSchemeFromPortalValue(QVariant::fromValue(value)))
        Q_EMIT changed(*preference);
}

} // namespace pellum::platform

// Its meta-object code is compiled here, not with the other classes of the
// library: a program that never uses this class links neither Qt Gui nor D-Bus.
#include "moc_DesktopColorScheme.cpp"
