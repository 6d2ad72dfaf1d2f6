#pragma once

// The one client of the outside AI service (a messages endpoint reached
// with the user's own key): the key test, the polish of a note and the
// tidy-up of a voice transcript. Each operation is one request with at most
// one retry; redirects are never followed; the streamed reply is read once
// the whole body is in, off the main thread.

#include "ai/AICancellation.h"
#include "ai/AIErrors.h"
#include "ai/VoiceNoteDraft.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

namespace platform {
class ContinuousClock;
} // namespace platform

class AnthropicAPI {
public:
    virtual ~AnthropicAPI() = default;
    // Succeeds when the service accepts the key. Throws AnthropicError or
    // CancellationError.
    virtual QCoro::Task<void> testKey(QString key, AICancel cancel) = 0;
    // The corrected note text, trimmed. Throws AnthropicError or
    // CancellationError.
    virtual QCoro::Task<QString> polish(QString key, QString text, AICancel cancel) = 0;
    // The note made of a transcript. Throws VoiceConvertError for its own
    // checks, otherwise AnthropicError or CancellationError.
    virtual QCoro::Task<VoiceNoteDraft> tidyTranscript(QString key, QString transcript, AICancel cancel) = 0;
};

namespace anthropic {

// The service's public origin.
QUrl defaultBaseURL();
// The page of the account's keys.
QUrl keyConsoleURL();
// The fixed start of every key (7 characters).
inline constexpr char kKeyPrefix[] = "sk-ant-";

inline constexpr qsizetype kMaxInputUnits = 40000;
// Bodies beyond these are cut off and count as an unavailable service.
inline constexpr qint64 kMaxMessagesBody = 16 * 1024 * 1024;
inline constexpr qint64 kMaxKeyTestBody = 1024 * 1024;

// The texts the service is told, byte for byte.
QString polishSystemText();
QString tidySystemText();

// The JSON body of a messages request with the system text and the input
// wrapped in its tag.
QByteArray messagesBody(const QString &system, const QString &tag, const QString &input);

// What a complete event stream carried. Throws AnthropicError (unavailable
// for undecodable events and a stream without its end, the error event's
// case otherwise).
struct StreamReply {
    QString text;
    std::optional<QString> stopReason;
};
StreamReply readStream(const QByteArray &body);

// The pause a "retry-after" value asks for: a number above 0 and at most
// 60 seconds, written exactly; none otherwise.
std::optional<std::chrono::milliseconds> retryAfter(const QByteArray &value);

// The error of a final answer with this status and body.
AnthropicError statusError(int status, const QByteArray &body);

// The longest reply accepted for an input of n UTF-16 units.
inline qsizetype replyBudget(qsizetype n)
{
    return (3 * n + 1) / 2 + 200;
}

} // namespace anthropic

class AnthropicClient final : public AnthropicAPI {
public:
    // `baseURL` is an HTTPS origin (plain HTTP only for 127.0.0.1); with any
    // other every operation fails as unavailable without a request. The
    // pause before the retry runs on `clock`.
    AnthropicClient(QUrl baseURL, QNetworkAccessManager *network, platform::ContinuousClock &clock,
        std::chrono::milliseconds retryDelay = std::chrono::seconds(1));

    QCoro::Task<void> testKey(QString key, AICancel cancel) override;
    QCoro::Task<QString> polish(QString key, QString text, AICancel cancel) override;
    QCoro::Task<VoiceNoteDraft> tidyTranscript(QString key, QString transcript, AICancel cancel) override;

    // Each transfer gives up after this long without data.
    static constexpr std::chrono::milliseconds kTransferTimeout { 180000 };

private:
    struct Request;
    QCoro::Task<QByteArray> send(Request request, AICancel cancel);
    QCoro::Task<anthropic::StreamReply> exchange(QString key, QByteArray body, AICancel cancel);

    QUrl baseURL_;
    bool originAllowed_ = false;
    QNetworkAccessManager *network_;
    platform::ContinuousClock &clock_;
    std::chrono::milliseconds retryDelay_;
};

} // namespace pellum
