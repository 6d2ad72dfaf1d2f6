#pragma once

#include "sync/AttachmentAPI.h"
#include "sync/AuthSession.h"
#include "sync/SessionStore.h"
#include "sync/SharedKeyAPI.h"
#include "sync/SharingAPI.h"
#include "sync/SyncAPI.h"
#include "sync/VaultKeyAPI.h"
#include "sync/WireRecords.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace pellum {

// The inactivity time-outs of the REST client's requests.
struct APITimeouts {
    std::chrono::milliseconds json { 30'000 };
    std::chrono::milliseconds chunk { 120'000 }; // attachment chunks
    // The overall deadline of one exchange, however steadily the answer
    // trickles in; none: three times the request's inactivity time-out.
    std::optional<std::chrono::milliseconds> deadline {};
};

// The largest answers the client reads, from the largest legitimate answer
// of each endpoint. A longer answer is cut off and fails as undecodable.
namespace answerLimits {
inline constexpr qint64 small = 64 * 1024; // sessions, keys, states, error bodies
inline constexpr qint64 list = 16 * 1024 * 1024; // attachments, shares, setting items
inline constexpr qint64 item = 64 * 1024 * 1024; // one item or share with its payload
inline constexpr qint64 chunk = 1'048'604 + small; // one sealed attachment chunk
// One item of a pull page: the longest sealed item the server keeps (1 MiB,
// the limit a note is held to), with room for a '/' escaped here and there
// in its base64 and for the item's other fields.
inline constexpr qint64 sealedItem = 1'048'576;
inline constexpr qint64 pageItem = sealedItem + sealedItem / 16 + 4096;
// One pull page of at most `items` items: what they can hold, and the
// page's own fields.
constexpr qint64 page(qint64 items)
{
    return items > 0 && items <= 1000 ? items * pageItem + small : 1000 * pageItem + small;
}
} // namespace answerLimits

// The one object through which the application speaks to the sync server.
// It lives on the GUI thread; its calls interleave only where they wait for
// the network or for the token refresh, so after every wait it checks again
// whether it was retired and which session it holds.
//
// An authorised call carries the session's access token; a 401 is answered
// by one token refresh, shared by every call that meets a 401 meanwhile, and
// one retry. Every failure reaches the caller as an APIException, except on a
// retired client, whose calls all end with CancellationError.
class APIClient : public QObject,
                  public SyncAPI,
                  public SharedKeyAPI,
                  public VaultKeyAPI,
                  public AttachmentAPI,
                  public SharingAPI {
    Q_OBJECT

public:
    using Timeouts = APITimeouts;

    // One prepared exchange. A request without a body sends none at all.
    struct Request {
        QNetworkRequest request;
        QByteArray method;
        std::optional<QByteArray> body;
        qint64 answerLimit = answerLimits::small; // bytes of a 2xx answer
        std::chrono::milliseconds deadline { 90'000 };
    };
    // Given the bearer token (or none), returns the request or throws.
    using RequestBuilder = std::function<Request(const std::optional<QString> &token)>;
    using QueryItems = QList<std::pair<QString, QString>>;

    // Reads the saved session from the store once.
    APIClient(QUrl baseURL, QNetworkAccessManager *network, std::shared_ptr<SessionStore> sessionStore,
        Timeouts timeouts = {}, QObject *parent = nullptr);
    ~APIClient() override;

    const QUrl &baseURL() const { return baseURL_; }
    bool hasSession() const { return session_.has_value(); }

    // Told, on the client's thread, when the server has ended the session.
    void setSessionExpiredHandler(std::function<void()> handler);

    // Retires the client for good: from now on every call ends with
    // CancellationError and the session store is never written again.
    // Callable from any thread; returns at once. Exchanges in flight are
    // aborted from the client's thread.
    void retire();

    // Account.
    QCoro::Task<void> requestSignupCode(QString email); // 429: SignupCodeException
    QCoro::Task<AuthSession> signUp(
        QString email, QString authKey, QString wrappedDek, std::optional<QString> emailCode);
    QCoro::Task<AuthSession> logIn(QString email, QString authKey) override;
    QCoro::Task<void> logOut(); // never fails, ends signed out
    QCoro::Task<QString> fetchVault() override;
    QCoro::Task<void> updateVault(
        QString currentAuthKey, std::optional<QString> newEmail, QString newAuthKey, QString wrappedDek) override;
    QCoro::Task<void> deleteAccount(QString authKey) override;

    // Items.
    QCoro::Task<PullResponse> pull(qint64 since, qint64 limit) override;
    QCoro::Task<PushResponse> push(PushRequest request) override;
    QCoro::Task<std::vector<RemoteItem>> settingItems() override;

    // Attachments.
    QCoro::Task<AttachmentList> listAttachments() override;
    QCoro::Task<AttachmentState> createAttachment(QString id, qint64 size) override;
    QCoro::Task<void> putAttachmentChunk(QString id, qint64 index, QByteArray bytes) override;
    QCoro::Task<AttachmentState> completeAttachment(QString id) override;
    QCoro::Task<QByteArray> getAttachmentChunk(QString id, qint64 index) override;
    QCoro::Task<void> deleteAttachment(QString id) override;

    // Sharing.
    QCoro::Task<ShareKeyPairBody> fetchShareKeys() override;
    QCoro::Task<void> putShareKeys(ShareKeyPairBody keys) override;
    QCoro::Task<ShareLookupResult> lookUpShareUser(QString email) override;
    QCoro::Task<std::vector<ShareHead>> listShares() override;
    QCoro::Task<ShareWithPayload> fetchShare(QString id) override;
    QCoro::Task<ShareHead> createShare(CreateShareRequest request) override;
    QCoro::Task<SharePushResponse> pushShare(QString id, SharePushRequest request) override;
    QCoro::Task<ShareHead> updateShareMembers(QString id, ShareMembersRequest request) override;
    QCoro::Task<void> acceptShare(QString id) override;
    QCoro::Task<void> leaveShare(QString id) override;
    QCoro::Task<void> endShare(QString id, std::optional<qint64> rev) override;

    // The request core: one exchange, and after a 401 on an authorised call
    // that may refresh, one shared token refresh and one retry. Returns the
    // body of the 2xx answer.
    QCoro::Task<QByteArray> send(bool authorised, bool mayRefresh, RequestBuilder builder);

    // A JSON request for the path appended to the base address.
    Request makeRequest(QByteArray method, const QString &path, const QueryItems &query,
        const std::optional<QJsonObject> &body, const std::optional<QString> &token,
        std::chrono::milliseconds timeout) const;
    // A chunk request: raw bytes, the chunk time-out, never a query.
    Request makeBinaryRequest(QByteArray method, const QString &path, const std::optional<QByteArray> &bytes,
        const std::optional<QString> &token) const;

    // One id as one path segment, percent-encoded so that it can never
    // change which endpoint a request reaches. Throws APIException
    // (decoding) for an empty id, "." and "..".
    static QString pathSegment(const QString &id);

private:
    friend struct SyncTestAccess;

    // Writes the store first, then the client's own field; does nothing once
    // the client is retired.
    void setSession(std::optional<AuthSession> session);
    bool isRetired() const;

    struct Retirement {
        mutable std::mutex mutex;
        bool retired = false;
        bool isRetired() const
        {
            std::lock_guard lock(mutex);
            return retired;
        }
    };

    struct Response {
        QByteArray body;
        int status = 0;
    };

    QUrl endpointURL(const QString &path) const;
    static qint64 answerLimit(const QByteArray &method, const QString &path);
    QCoro::Task<Response> perform(Request request);
    QCoro::Task<AuthSession> refresh();
    QCoro::Task<AuthSession> performRefresh(QString refreshToken);
    static QCoro::Task<void> runRefresh(APIClient *client, QPromise<AuthSession> promise, QString refreshToken);
    // Clears the session and tells the handler, unless retired.
    void expireSession();
    void abortExchanges();

    QUrl baseURL_;
    QPointer<QNetworkAccessManager> network_;
    std::shared_ptr<SessionStore> sessionStore_;
    Timeouts timeouts_;
    std::optional<AuthSession> session_;
    std::optional<QFuture<AuthSession>> refreshInFlight_;
    std::function<void()> onSessionExpired_;
    // Shared with the running calls, which test it after every wait before
    // they touch the client again (a destroyed client is retired too).
    std::shared_ptr<Retirement> retirement_;
    std::vector<QPointer<QNetworkReply>> exchanges_;
};

} // namespace pellum
