#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace pellum {

// The one error of the REST client. Only the calls of a retired client end
// otherwise, with CancellationError.
class APIError {
public:
    enum class Kind { network, http, notConfigured, decoding, sessionExpired };

    static APIError network(QString description) { return APIError(Kind::network, 0, std::move(description), {}); }
    static APIError http(int status, QString code, std::optional<QString> message = std::nullopt)
    {
        return APIError(Kind::http, status, std::move(code), std::move(message));
    }
    static APIError notConfigured() { return APIError(Kind::notConfigured, 0, {}, {}); }
    static APIError decoding() { return APIError(Kind::decoding, 0, {}, {}); }
    static APIError sessionExpired() { return APIError(Kind::sessionExpired, 0, {}, {}); }

    // A non-2xx answer: the server's error body gives the code and the
    // message; an unreadable one gives the code "http_" and the status.
    static APIError fromResponse(int status, const QByteArray &body);

    Kind kind() const { return kind_; }
    // http only.
    int status() const { return status_; }
    const QString &code() const { return text_; }
    const std::optional<QString> &message() const { return message_; }
    // network only: the transport's own description (never shown).
    const QString &networkDescription() const { return text_; }

    // The text the user sees.
    QString errorDescription() const;

    friend bool operator==(const APIError &, const APIError &) = default;

private:
    APIError(Kind kind, int status, QString text, std::optional<QString> message)
        : kind_(kind)
        , status_(status)
        , text_(std::move(text))
        , message_(std::move(message))
    { }

    Kind kind_;
    int status_;
    QString text_; // the code of http, the description of network
    std::optional<QString> message_;
};

// The server's error body of a non-2xx answer.
struct APIErrorBody {
    QString error;
    std::optional<QString> message;
    static std::optional<APIErrorBody> decode(const QByteArray &json);
};

// Thrown by every operation of the REST client.
class APIException : public std::exception {
public:
    explicit APIException(APIError error);
    const APIError &error() const { return error_; }
    const char *what() const noexcept override { return what_.constData(); }

private:
    APIError error_;
    QByteArray what_;
};

} // namespace pellum
