/*
 * Converts a session to a JSON object and back. toJSON and fromJSON use the same keys, so what
 * encoded writes decode can read; a key changed on one side only would make saved sessions
 * unreadable. fromJSON lets a decoding failure through, and decode turns it into none.
 */
#include "sync/AuthSession.h"

#include "sync/WireJSON.h"

namespace pellum {

QJsonObject AuthSession::toJSON() const
{
    QJsonObject userObject;
    userObject.insert(QStringLiteral("id"), user.id);
    userObject.insert(QStringLiteral("email"), user.email);
    QJsonObject object;
    object.insert(QStringLiteral("accessToken"), accessToken);
    object.insert(QStringLiteral("refreshToken"), refreshToken);
    object.insert(QStringLiteral("expiresIn"), expiresIn);
    object.insert(QStringLiteral("user"), userObject);
    return object;
}

QByteArray AuthSession::encoded() const
{
    return wire::compact(toJSON());
}

AuthSession AuthSession::fromJSON(const QJsonObject &object)
{
    const wire::Reader r(object);
    AuthSession session;
    session.accessToken = r.string(QStringLiteral("accessToken"));
    session.refreshToken = r.string(QStringLiteral("refreshToken"));
    session.expiresIn = r.integer(QStringLiteral("expiresIn"));
    // The nested object needs a reader of its own. A failure in it leaves by exception as well, so
    // no half-filled session is returned.
    const wire::Reader u(r.object(QStringLiteral("user")));
    session.user.id = u.string(QStringLiteral("id"));
    session.user.email = u.string(QStringLiteral("email"));
    return session;
}

std::optional<AuthSession> AuthSession::decode(const QByteArray &json)
{
    try {
        return fromJSON(wire::parseObject(json));
    } catch (const wire::DecodeFailure &) {
        return std::nullopt;
    }
}

} // namespace pellum
