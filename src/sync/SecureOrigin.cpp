/*
 * Decides whether an address protects what is sent to it, and words the refusal if not. The host
 * is checked first, then the scheme; only http needs the loopback test.
 */
#include "sync/SecureOrigin.h"

#include <QHostAddress>

namespace pellum {

namespace {

bool isLoopbackLiteral(const QString &host)
{
    QHostAddress address;
    // setAddress parses literals and looks nothing up, so a name fails here.
    return address.setAddress(host) && address.isLoopback();
}

} // namespace

std::optional<QString> insecureOriginReason(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("Adreste sunucu adı yok.");
    const QString scheme = url.scheme();
    // QUrl keeps the scheme in lower case, so "HTTPS" matches too.
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    if (scheme == QLatin1String("http")) {
        if (isLoopbackLiteral(url.host()))
            return std::nullopt;
        return QStringLiteral("Adres http ile başlıyor: oturum bilgileri ve giriş anahtarı ağda şifrelenmeden "
                              "giderdi. https ile başlayan bir adres gerekli (http yalnızca bu bilgisayarın "
                              "kendi adresi 127.0.0.1 ya da ::1 için kabul edilir).");
    }
    return QStringLiteral("Adres https ile başlamalı; \u201C") + scheme + QStringLiteral("\u201D kabul edilmez.");
}

} // namespace pellum
