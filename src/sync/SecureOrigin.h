#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pellum {

// Why an address may not be given secrets (a bearer token, an auth key, an
// API key), or none when it may: it must be https, or plain http to this
// machine's own loopback address (127.0.0.0/8 or ::1 as a literal, which
// never leaves the machine). A name such as "localhost" is not taken: what
// it resolves to is not the address's to say.
std::optional<QString> insecureOriginReason(const QUrl &url);

inline bool isSecureOrigin(const QUrl &url)
{
    return !insecureOriginReason(url).has_value();
}

} // namespace pellum
