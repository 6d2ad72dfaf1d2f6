/*
 * Turns a failed server answer into an error value, and an error value into the Turkish text the
 * user reads. fromResponse decodes the body through APIErrorBody and cleans its message with
 * shownMessage before storing it, so errorDescription can return that message as it stands.
 * APIException builds its text from errorDescription once, on construction.
 */
#include "sync/APIError.h"

#include "sync/WireJSON.h"

#include <algorithm>

namespace pellum {

namespace {

constexpr qsizetype kMaxMessageLength = 300;

// A server's message as it may be shown: one paragraph of plain text, at
// most kMaxMessageLength UTF-16 units and an ellipsis. Line breaks, control
// and format characters (bidirectional overrides included) become spaces,
// runs of spaces one.
QString shownMessage(const QString &message)
{
    QString out;
    out.reserve(std::min(message.size(), kMaxMessageLength + 1));
    bool space = false;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message.at(i);
        const QChar::Category category = c.category();
        const bool blank = c.isSpace() || category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
        if (blank) {
            // A blank is only noted here and written before the next visible character. Leading
            // blanks therefore vanish, and trailing ones never reach the result: "\n a\t\nb "
            // gives "a b".
            space = !out.isEmpty();
            continue;
        }
        // A high surrogate is counted and copied with the unit after it, so the limit cannot cut a
        // pair in half.
        const qsizetype width = c.isHighSurrogate() && i + 1 < message.size() ? 2 : 1;
        // The pending space counts too: with 299 units written, one more letter fits, but a space
        // and a letter would make 301, so the ellipsis ends the text and the space is dropped.
        if (out.size() + (space ? 1 : 0) + width > kMaxMessageLength) {
            out += QChar(0x2026);
            return out;
        }
        if (space)
            out += QLatin1Char(' ');
        space = false;
        out += message.mid(i, width);
        i += width - 1;
    }
    return out;
}

} // namespace

std::optional<APIErrorBody> APIErrorBody::decode(const QByteArray &json)
{
    try {
        const wire::Reader r(wire::parseObject(json));
        return APIErrorBody { r.string(QStringLiteral("error")), r.optionalString(QStringLiteral("message")) };
    } catch (const wire::DecodeFailure &) {
        return std::nullopt;
    }
}

APIError APIError::fromResponse(int status, const QByteArray &body)
{
    if (auto errorBody = APIErrorBody::decode(body)) {
        std::optional<QString> message;
        if (errorBody->message)
            message = shownMessage(*errorBody->message);
        return http(status, errorBody->error, std::move(message));
    }
    // A 502 with an HTML body gets the code "http_502" and no message, which errorDescription
    // shows as "Sunucu hatası (502)."
    return http(status, QStringLiteral("http_") + QString::number(status));
}

QString APIError::errorDescription() const
{
    switch (kind_) {
    case Kind::network:
        return QStringLiteral("Sunucuya ulaşılamadı. Bağlantını kontrol et.");
    case Kind::notConfigured:
        return QStringLiteral("Sunucu adresi yapılandırılmamış.");
    case Kind::decoding:
        return QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi.");
    case Kind::sessionExpired:
        return QStringLiteral("Oturumun sona erdi. Yeniden giriş yap.");
    case Kind::http:
        // Only http goes on past the switch, so text_ holds a code below, not a transport
        // description.
        break;
    }
    if (text_ == QLatin1String("invalid_credentials"))
        return QStringLiteral("E-posta ya da ana parola hatalı.");
    if (text_ == QLatin1String("email_taken"))
        return QStringLiteral("Bu e-posta ile zaten bir hesap var.");
    if (text_ == QLatin1String("invalid_code"))
        return QStringLiteral("Kod yanlış ya da süresi doldu. Yeni kod isteyebilirsin.");
    if (text_ == QLatin1String("rate_limited"))
        return QStringLiteral("Çok fazla başarısız deneme. 15 dakika sonra tekrar dene.");
    // Stands after the known codes and before the message: a 403 with any other code shows this
    // text even when the server sent its own.
    if (status_ == 403)
        return QStringLiteral("Mevcut ana parola hatalı.");
    if (message_)
        return *message_;
    return QStringLiteral("Sunucu hatası (") + QString::number(status_) + QStringLiteral(").");
}

// error_ is declared before what_ and so is initialised first; swapping the two members would read
// an unset error here.
APIException::APIException(APIError error)
    : error_(std::move(error))
    , what_(error_.errorDescription().toUtf8())
{ }

} // namespace pellum
