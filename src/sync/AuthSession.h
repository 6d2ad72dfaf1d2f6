#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace pellum {

// The session the server hands out at sign-up, login and token refresh; the
// client keeps it and the session store saves it in this same JSON form.
struct AuthSession {
    struct User {
        QString id;
        QString email;
        friend bool operator==(const User &, const User &) = default;
    };

    QString accessToken;
    QString refreshToken;
    qint64 expiresIn = 0; // seconds, as the server states it
    User user;

    friend bool operator==(const AuthSession &, const AuthSession &) = default;

    QJsonObject toJSON() const;
    QByteArray encoded() const;
    // None when the bytes are not a JSON object with every field of the right type.
    static std::optional<AuthSession> decode(const QByteArray &json);
    // Throws wire::DecodeFailure.
    static AuthSession fromJSON(const QJsonObject &object);
};

} // namespace pellum
