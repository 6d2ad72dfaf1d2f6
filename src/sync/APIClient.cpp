/*
 * Turns account, item, attachment and sharing operations into HTTP exchanges and their answers
 * into typed results or exceptions. An operation hands a request builder to send(), which runs the
 * built request through perform() and, when an authorised call meets a 401, gets a new token from
 * refresh() and tries once more. Calls that need a refresh at the same time share one future. The
 * retirement record is owned jointly by the client and its running coroutines, so one that wakes
 * after the client's end can tell and stop before touching it. A retired client no longer writes
 * to the session store.
 */
#include "sync/APIClient.h"

#include "platform/SecretText.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "sync/NetworkAccess.h"
#include "sync/SignupCodeSends.h"
#include "sync/WireJSON.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

namespace pellum {

namespace {

[[noreturn]] void fail(APIError error)
{
    throw APIException(std::move(error));
}

// Turns a decoder's empty result into the decoding error, so an operation yields a whole record or
// throws.
template <typename Record> Record decodedOrFail(const std::optional<Record> &record)
{
    if (!record)
        fail(APIError::decoding());
    return *record;
}

// The parser's own failure type ends here, so callers meet an APIException for a malformed answer
// just as for a refused one.
QJsonObject objectOrFail(const QByteArray &body)
{
    try {
        return wire::parseObject(body);
    } catch (const wire::DecodeFailure &) {
        fail(APIError::decoding());
    }
}

// Whether a failed reply still carries the server's answer (Qt reports 4xx
// and 5xx statuses as errors) rather than a transport failure.
bool carriesAnswer(QNetworkReply::NetworkError error)
{
    // The two unknown kinds cover statuses for which Qt has no kind of its own, such as 429 or
    // 502. A 407 comes from a proxy and not from the server, so its kind falls to the default, as
    // do refused connections and aborted replies.
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

QJsonObject emailBody(const QString &email)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    return body;
}

QJsonObject authKeyBody(const QString &authKey)
{
    QJsonObject body;
    body.insert(QStringLiteral("authKey"), authKey);
    return body;
}

} // namespace

// The stored session is loaded at once, so a client over a store that holds one starts out logged
// in. The load goes through the member, since the parameter has been moved from by then;
// sessionStore_ must therefore be declared before session_, and it must not be null.
APIClient::APIClient(QUrl baseURL, QNetworkAccessManager *network, std::shared_ptr<SessionStore> sessionStore,
    Timeouts timeouts, QObject *parent)
    : QObject(parent)
    , baseURL_(std::move(baseURL))
    , network_(network)
    , sessionStore_(std::move(sessionStore))
    , timeouts_(timeouts)
    , session_(sessionStore_->load())
    , retirement_(std::make_shared<Retirement>())
{ }

// The flag is set before the aborts are queued, so the coroutines they resume find the client
// retired and end as cancelled. They hold the record themselves and can read it after the client
// is gone.
APIClient::~APIClient()
{
    {
        std::lock_guard lock(retirement_->mutex);
        retirement_->retired = true;
    }
    abortExchanges();
}

// The flag is tested and the store written under one lock, so once retire() has returned no write
// of this client can follow. std::nullopt means logged out. On a retired client the session in
// memory stays as it was too.
void APIClient::setSession(std::optional<AuthSession> session)
{
    {
        std::lock_guard lock(retirement_->mutex);
        if (retirement_->retired)
            return;
        sessionStore_->save(session);
    }
    session_ = std::move(session);
}

void APIClient::setSessionExpiredHandler(std::function<void()> handler)
{
    onSessionExpired_ = std::move(handler);
}

// The flag takes effect at once although the aborts come later: from here on the session setters
// do nothing and send() ends as cancelled at its next check. A second call queues nothing. If the
// client is destroyed before the queued call runs, Qt drops that call and the destructor sees to
// the aborts.
void APIClient::retire()
{
    {
        std::lock_guard lock(retirement_->mutex);
        if (retirement_->retired)
            return;
        retirement_->retired = true;
    }
    // Never inside the caller's stack: the aborted calls resume from the
    // event loop.
    QMetaObject::invokeMethod(this, &APIClient::abortExchanges, Qt::QueuedConnection);
}

bool APIClient::isRetired() const
{
    return retirement_->isRetired();
}

// Replies belong to the network manager and may be deleted already, which the guarded pointers
// show as null. Each abort is queued to its reply, because it finishes the reply and could resume
// a coroutine while exchanges_ is still being walked.
void APIClient::abortExchanges()
{
    for (const QPointer<QNetworkReply> &reply : exchanges_) {
        if (reply)
            QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }
    exchanges_.clear();
}

// Unlike setSession(std::nullopt), this also calls the handler: it is for a session that can no
// longer be used, not for one the user ends. The handler runs last, when store and memory both
// show the logged-out state, and outside the lock, so it may call setSession() or retire() without
// a deadlock.
void APIClient::expireSession()
{
    {
        std::lock_guard lock(retirement_->mutex);
        if (retirement_->retired)
            return;
        sessionStore_->save(std::nullopt);
    }
    session_.reset();
    if (onSessionExpired_)
        onSessionExpired_();
}

// Request building ---------------------------------------------------------

QString APIClient::pathSegment(const QString &id)
{
    // An empty id would leave the path at the collection itself
    // ("api/shares/"), and "." or ".." would be resolved away by the server.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        fail(APIError::decoding());
    // The slash is encoded too, so an id such as "a/b" becomes "a%2Fb" and stays one segment, both
    // in the URL and for the segment count in answerLimit().
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Chooses how many bytes of a successful answer perform() takes in, from the method and the shape
// of the path. What matches no pattern gets the small limit, so a new endpoint with larger answers
// needs an entry here, or those answers end as decoding errors.
qint64 APIClient::answerLimit(const QByteArray &method, const QString &path)
{
    if (method != "GET" && method != "POST")
        return answerLimits::small;
    const QStringList parts = path.split(QLatin1Char('/'));
    // A "*" stands for exactly one segment of whatever text. For a POST, "api/shares/abc/push" has
    // four segments and gets the item limit, while "api/shares/lookup" has three and gets the
    // small one.
    const auto is = [&parts](std::initializer_list<const char *> wanted) {
        if (parts.size() != static_cast<qsizetype>(wanted.size()))
            return false;
        qsizetype i = 0;
        for (const char *segment : wanted) {
            if (*segment != '*' && parts[i] != QLatin1String(segment))
                return false;
            ++i;
        }
        return true;
    };
    if (method == "POST")
        // A conflict answer carries the server's version of the item or note.
        return is({ "api", "items", "push" }) || is({ "api", "shares", "*", "push" }) ? answerLimits::item
                                                                                     : answerLimits::small;
    if (is({ "api", "items" }))
        return answerLimits::page(1000); // the largest page a server gives; pull() bounds its own
    if (is({ "api", "items", "settings" }) || is({ "api", "attachments" }) || is({ "api", "shares" }))
        return answerLimits::list;
    if (is({ "api", "shares", "*" }))
        return answerLimits::item;
    if (is({ "api", "attachments", "*", "chunks", "*" }))
        return answerLimits::chunk;
    return answerLimits::small;
}

// The server may live below a path of its own: a base path of "/notes" and "api/items" give
// "/notes/api/items". The base path is read in encoded form and the whole is set in strict mode,
// so what pathSegment() encoded is not encoded again.
QUrl APIClient::endpointURL(const QString &path) const
{
    QUrl url = baseURL_;
    QString fullPath = url.path(QUrl::FullyEncoded);
    if (!fullPath.endsWith(u'/'))
        fullPath += u'/';
    url.setPath(fullPath + path, QUrl::StrictMode);
    return url;
}

static void prepare(QNetworkRequest &request, std::chrono::milliseconds timeout)
{
    request.setRawHeader("Accept", "application/json");
    // This timeout counts silence only and starts again whenever bytes move, which is why
    // perform() adds a deadline for the whole exchange.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    // Redirects are followed only within the same origin, so the bearer token does not travel to
    // another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
}

// Without a token no header is set, as for signing up, logging in and refreshing.
static void authorise(QNetworkRequest &request, const std::optional<QString> &token)
{
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
}

APIClient::Request APIClient::makeRequest(QByteArray method, const QString &path, const QueryItems &query,
    const std::optional<QJsonObject> &body, const std::optional<QString> &token,
    std::chrono::milliseconds timeout) const
{
    QUrl url = endpointURL(path);
    if (!query.isEmpty()) {
        QUrlQuery items;
        items.setQueryItems(query);
        QUrl withQuery = url;
        withQuery.setQuery(items);
        if (withQuery.isValid())
            url = withQuery;
    }
    Request request { QNetworkRequest(url), std::move(method), std::nullopt };
    // Read from request.method, since the parameter has been moved from.
    request.answerLimit = answerLimit(request.method, path);
    // Unless a deadline is configured, the whole exchange may last three times the permitted
    // silence: a timeout of 20 seconds gives 60.
    request.deadline = timeouts_.deadline.value_or(timeout * 3);
    prepare(request.request, timeout);
    if (body) {
        request.request.setRawHeader("Content-Type", "application/json");
        request.body = wire::compact(*body);
    } else if (request.method == "POST" || request.method == "PUT") {
        // No body and no Content-Type, but "Content-Length: 0", so that the
        // server does not wait for a body.
        request.body = QByteArray();
    }
    authorise(request.request, token);
    return request;
}

// The counterpart of makeRequest() for raw attachment chunks. The chunk timeout serves as the
// permitted silence and, tripled, as the default deadline. Without bytes the request has no body,
// as when a chunk is fetched.
APIClient::Request APIClient::makeBinaryRequest(QByteArray method, const QString &path,
    const std::optional<QByteArray> &bytes, const std::optional<QString> &token) const
{
    Request request { QNetworkRequest(endpointURL(path)), std::move(method), std::nullopt };
    request.answerLimit = answerLimit(request.method, path);
    request.deadline = timeouts_.deadline.value_or(timeouts_.chunk * 3);
    prepare(request.request, timeouts_.chunk);
    authorise(request.request, token);
    if (bytes) {
        request.request.setRawHeader("Content-Type", "application/octet-stream");
        request.body = *bytes;
    }
    return request;
}

// The request core ---------------------------------------------------------

QCoro::Task<APIClient::Response> APIClient::perform(Request request)
{
    // A missing network manager is reported like a lost connection, so callers need no case of
    // their own for it.
    if (!network_)
        fail(APIError::network(QStringLiteral("no network access")));
    // The test is for a body that is present, not for one with content: the empty body of a POST
    // without data takes the first way too.
    QNetworkReply *reply = request.body ? network_->sendCustomRequest(request.request, request.method, *request.body)
                                        : network_->sendCustomRequest(request.request, request.method);
    // Deleted replies leave null pointers behind; dropping them before each new exchange keeps the
    // list from growing over the client's life.
    std::erase_if(exchanges_, [](const QPointer<QNetworkReply> &r) { return r.isNull(); });
    exchanges_.emplace_back(reply);
    // A body that Qt writes in more than one piece would end in a piece held
    // back by Nagle's algorithm (see sendPromptlyOnConnectionsTo); once the
    // request is under way its connection exists and is switched.
    constexpr qsizetype kOneWrite = 16 * 1024;
    if (request.body && request.body->size() > kOneWrite) {
        QObject::connect(reply, &QNetworkReply::requestSent, reply,
            [target = request.request.url()] { sendPromptlyOnConnectionsTo(target); });
    }

    // The answer is taken in as it arrives, so that one beyond the
    // endpoint's limit is cut off before it fills the memory, and the whole
    // exchange has a deadline that a dripping server cannot push back.
    struct Transfer {
        QByteArray body;
        bool oversized = false;
        bool timedOut = false;
    };
    // Owned by the handlers as well as by this coroutine, so a signal that arrives after the
    // coroutine has ended still finds it.
    const auto transfer = std::make_shared<Transfer>();
    const qint64 limit = request.answerLimit;
    // Moves the bytes that have arrived into the body. It runs when the headers come, so that too
    // large an announced length ends the exchange before any of the body is read, then for each
    // arrival, and once more after the end. After a cut or a timeout it takes nothing.
    const auto take = [reply, transfer, limit] {
        if (transfer->oversized || transfer->timedOut)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool success = status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
        // Only a 2xx answer may use the endpoint's whole limit. An error answer, or one whose
        // status is not known yet, gets the small limit at most.
        const qint64 bound = success ? limit : std::min(limit, answerLimits::small);
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // Both sizes are tested, since an announced length can be missing or too low. With a bound
        // of 1000, 900 bytes taken and 200 waiting make 1100, so the exchange is cut before those
        // 200 are read.
        if ((announced.isValid() && announced.toLongLong() > bound)
            || transfer->body.size() + reply->bytesAvailable() > bound) {
            transfer->oversized = true;
            // Queued because this runs inside one of the reply's own signals, and an abort would
            // finish the reply in the middle of it.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        transfer->body.append(reply->readAll());
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, take);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, transfer] {
        // Set before the abort, which finishes the reply at once and may resume the coroutine
        // within this call; the coroutine must then find the flag.
        transfer->timedOut = true;
        reply->abort();
    });
    deadline->start(request.deadline);

    co_await reply;
    // From here on only the reply is touched: the client may be gone.
    deadline->stop();
    // The deletion waits for the event loop, so the reply can still be read below, and it is
    // arranged before any of the throws.
    reply->deleteLater();
    // The two flags come before the reply's own error: an abort leaves only a cancelled operation
    // there, which would hide an oversized answer behind a network failure.
    if (transfer->oversized)
        fail(APIError::decoding());
    if (transfer->timedOut)
        fail(APIError::network(QStringLiteral("the answer did not arrive in time")));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An error of an answering kind but without a status did not come from an HTTP answer, so it
    // counts as a transport failure as well. A 404 with its status passes and is judged by the
    // caller.
    if (!carriesAnswer(reply->error()) || (reply->error() != QNetworkReply::NoError && !status.isValid()))
        fail(APIError::network(reply->errorString()));
    // Takes what came after the last signal. These bytes can pass the limit too, hence the second
    // test.
    take();
    if (transfer->oversized)
        fail(APIError::decoding());
    // A connection closed after the headers, before the announced end of
    // the body, is a lost answer; Qt ends such a reply without an error
    // when it sees the close only after the headers were read (it takes the
    // close for the end of a body of no stated length). Taken as complete,
    // the part would be misread as the server's answer. A body Qt unpacked
    // from a compressed one has another length than the one announced.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // With 500 bytes announced and 320 received, the answer counts as lost.
    if (announced.isValid() && reply->rawHeader("Content-Encoding").isEmpty()
        && transfer->body.size() < announced.toLongLong())
        fail(APIError::network(QStringLiteral("the connection closed before the end of the answer")));
    // A reply without a status gets 0, which lies outside 200 to 299 and so counts as a failure
    // with the callers.
    co_return Response { std::move(transfer->body), status.isValid() ? status.toInt() : 0 };
}

// Returns the body of a 2xx answer or throws. `authorised` requires a session and sends its token;
// `mayRefresh` permits one renewal of that token after a 401. The builder runs once for each try,
// so the retry carries the renewed token, and it runs only after a check for retirement, so the
// `this` it captures is still alive.
QCoro::Task<QByteArray> APIClient::send(bool authorised, bool mayRefresh, RequestBuilder builder)
{
    // Tested after every wait, before the client is touched again; a
    // failure that ends a wait of a retired client is a cancellation too.
    const std::shared_ptr<Retirement> retirement = retirement_;
    const auto endIfRetired = [&retirement] {
        if (retirement->isRetired())
            throw CancellationError();
    };
    endIfRetired();

    std::optional<QString> token;
    if (authorised) {
        // Without a session nothing is sent and only the caller is told; the expiry handler is not
        // called.
        if (!session_)
            fail(APIError::sessionExpired());
        // A copy, since another call may renew or drop the session while this one waits.
        token = session_->accessToken;
    }

    // The first try and, after a 401 that may refresh the token, one retry
    // with the renewed token.
    for (bool retry = false;; retry = true) {
        // Arguments of a co_await are built beforehand: g++ 12 destroys some
        // temporaries of a co_await expression twice.
        Request request = builder(token);
        Response answer;
        try {
            Response response = co_await perform(std::move(request));
            answer = std::move(response);
        } catch (...) {
            // Nothing is swallowed: the failure goes on to the caller as it
            // came, and the operation that sent the request shows its text.
            // Only a client retired meanwhile ends the call as cancelled,
            // which its owner asked for and nobody is shown.
            endIfRetired();
            throw;
        }
        endIfRetired();
        if (answer.status >= 200 && answer.status <= 299)
            co_return answer.body;
        // A 401 to a call without a token, such as logIn(), is an ordinary refusal for the caller.
        // `mayRefresh` matters on the first try only; a 401 on the retry gets past this test and
        // reaches the expiry below.
        if (answer.status != 401 || !authorised || (!retry && !mayRefresh))
            fail(APIError::fromResponse(answer.status, answer.body));
        // A token that was just renewed and is refused again means that the session no longer
        // holds. Ending here also keeps the loop to two tries.
        if (retry) {
            expireSession();
            fail(APIError::sessionExpired());
        }
        try {
            // The token is taken from the returned session and not from session_, because a call
            // that joined a running refresh may resume before its starter has stored the result.
            const AuthSession renewed = co_await refresh();
            token = renewed.accessToken;
        } catch (...) {
            // As above: the refresh's failure goes on to the caller as it
            // came, or as a cancellation once the client is retired.
            endIfRetired();
            throw;
        }
        endIfRetired();
    }
}

// The token refresh --------------------------------------------------------

QCoro::Task<AuthSession> APIClient::refresh()
{
    // Renews the session with one request at a time: when three calls meet a 401 together, the
    // first starts the refresh and the others wait for its future. The record is copied first,
    // since the client may be gone after the wait.
    const std::shared_ptr<Retirement> retirement = retirement_;
    // A joined call gets the same session or the same failure as the starter, but leaves storing,
    // expiring and clearing to it.
    if (refreshInFlight_) {
        // Join the refresh in flight; its starter stores the session.
        const QFuture<AuthSession> running = *refreshInFlight_;
        co_return co_await running;
    }
    // The session can vanish while the refused request is under way, for example through logOut();
    // then there is no refresh token to send.
    if (!session_) {
        expireSession();
        fail(APIError::sessionExpired());
    }

    QPromise<AuthSession> promise;
    const QFuture<AuthSession> future = promise.future();
    promise.start();
    // Set before the refresh starts, because that can fail without ever waiting, for instance when
    // there is no network manager. The future then already holds the failure, and the wait below
    // returns it.
    refreshInFlight_ = future;
    // Not tied to this caller: the refresh runs on for every waiter.
    runRefresh(this, std::move(promise), session_->refreshToken);

    // The outcome is kept and judged only after the wait, so that retirement is tested first and
    // refreshInFlight_ is cleared on success and failure alike.
    std::optional<AuthSession> renewed;
    std::exception_ptr failure;
    try {
        AuthSession value = co_await future;
        renewed = std::move(value);
    } catch (...) {
        failure = std::current_exception();
    }
    if (retirement->isRetired())
        throw CancellationError();
    // Without this, each later 401 would join the finished refresh and get its old result again.
    refreshInFlight_.reset();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const APIException &e) {
            // Only a refused refresh token ends the session. After a network failure or a server
            // error it stays stored, and a later call can try again.
            if (e.error().kind() == APIError::Kind::sessionExpired)
                expireSession();
            throw;
        }
    }
    setSession(*renewed);
    co_return *renewed;
}

// Brings the outcome of performRefresh() to the waiters. After that wait it touches only its own
// frame and not the client, which may be gone. Success and failure both end in finish(), without
// which the waiters would stay suspended.
QCoro::Task<void> APIClient::runRefresh(APIClient *client, QPromise<AuthSession> promise, QString refreshToken)
{
    try {
        AuthSession session = co_await client->performRefresh(std::move(refreshToken));
        promise.addResult(std::move(session));
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

QCoro::Task<AuthSession> APIClient::performRefresh(QString refreshToken)
{
    // Goes to perform() directly, since send() would answer a 401 by calling refresh() again.
    QJsonObject body;
    body.insert(QStringLiteral("refreshToken"), refreshToken);
    Request request = makeRequest("POST", QStringLiteral("api/auth/refresh"), {}, body, std::nullopt, timeouts_.json);
    // After this wait only the response is used and no member, as the client may have been
    // destroyed meanwhile.
    const Response response = co_await perform(std::move(request));
    // Here a 401 refuses the refresh token itself; refresh() knows this kind of error and ends the
    // session.
    if (response.status == 401)
        fail(APIError::sessionExpired());
    if (response.status < 200 || response.status > 299)
        fail(APIError::fromResponse(response.status, response.body));
    try {
        co_return AuthSession::fromJSON(wire::parseObject(response.body));
    } catch (const wire::DecodeFailure &) {
        fail(APIError::decoding());
    }
}

// Account ------------------------------------------------------------------

QCoro::Task<void> APIClient::requestSignupCode(QString email)
{
    const auto timeout = timeouts_.json;
    try {
        RequestBuilder builder = [this, email, timeout](const std::optional<QString> &token) {
            return makeRequest("POST", QStringLiteral("api/auth/signup/code"), {}, emailBody(email), token, timeout);
        };
        // Neither a token nor a refresh is used, since a code is asked for before there is a
        // session.
        co_await send(false, false, std::move(builder));
    } catch (const APIException &e) {
        // A 429 gets an exception type of its own, so the caller can tell "too many requests" from
        // other refusals. Other failures, a cancellation among them, go on unchanged.
        if (e.error().kind() == APIError::Kind::http && e.error().status() == 429)
            throw SignupCodeException(SignupCodeError::rateLimited);
        throw;
    }
}

// Creates the account and logs this device in with the session from the answer. Without an email
// code the field is left out of the body rather than sent as null.
QCoro::Task<AuthSession> APIClient::signUp(
    QString email, QString authKey, QString wrappedDek, std::optional<QString> emailCode)
{
    // The key's text is wiped with the frame (Qt's JSON object and the
    // request's bytes keep copies of their own).
    const platform::TextWipe wipeAuthKey(authKey);
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("authKey"), authKey);
    body.insert(QStringLiteral("wrappedDek"), wrappedDek);
    if (emailCode)
        body.insert(QStringLiteral("emailCode"), *emailCode);
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, body, timeout](const std::optional<QString> &token) {
        return makeRequest("POST", QStringLiteral("api/auth/signup"), {}, body, token, timeout);
    };
    const QByteArray answer = co_await send(false, false, std::move(builder));
    // Decoded before anything is stored, so a malformed answer throws and leaves the present
    // session as it was.
    const AuthSession session = decodedOrFail(AuthSession::decode(answer));
    setSession(session);
    co_return session;
}

// Replaces the stored session only on success. A 401 reaches the caller with the server's answer:
// as the call is not authorised, it neither starts a refresh nor expires a session that is already
// there.
QCoro::Task<AuthSession> APIClient::logIn(QString email, QString authKey)
{
    // The key's text is wiped with the frame (Qt's JSON object and the
    // request's bytes keep copies of their own).
    const platform::TextWipe wipeAuthKey(authKey);
    QJsonObject body = emailBody(email);
    body.insert(QStringLiteral("authKey"), authKey);
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, body, timeout](const std::optional<QString> &token) {
        return makeRequest("POST", QStringLiteral("api/auth/login"), {}, body, token, timeout);
    };
    const QByteArray answer = co_await send(false, false, std::move(builder));
    const AuthSession session = decodedOrFail(AuthSession::decode(answer));
    setSession(session);
    co_return session;
}

// Tells the server first and then forgets the session, whether or not the server agreed. Without a
// network the session therefore stays until the request has failed or timed out. Without a session
// no request is sent.
QCoro::Task<void> APIClient::logOut()
{
    const std::shared_ptr<Retirement> retirement = retirement_;
    if (retirement->isRetired())
        throw CancellationError();
    if (session_) {
        const auto timeout = timeouts_.json;
        try {
            RequestBuilder builder = [this, timeout](const std::optional<QString> &token) {
                return makeRequest("POST", QStringLiteral("api/auth/logout"), {}, std::nullopt, token, timeout);
            };
            // No refresh here: a 401 is as good as a log-out, and renewing the session would only
            // create one to be ended.
            co_await send(true, false, std::move(builder));
        } catch (...) {
            // The outcome does not matter: the device forgets the session.
        }
        // The catch above also swallows the cancellation that send() throws for a retired client,
        // so retirement is tested again before a member is touched.
        if (retirement->isRetired())
            throw CancellationError();
    }
    // Not expireSession(), so the expiry handler stays silent at a log-out that was asked for.
    setSession(std::nullopt);
}

// Returns the wrapped key as the server holds it; unwrapping is left to the caller. An answer
// without that text is a decoding error.
QCoro::Task<QString> APIClient::fetchVault()
{
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, timeout](const std::optional<QString> &token) {
        return makeRequest("GET", QStringLiteral("api/vault"), {}, std::nullopt, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    const QJsonObject object = objectOrFail(answer);
    try {
        co_return wire::Reader(object).string(QStringLiteral("wrappedDek"));
    } catch (const wire::DecodeFailure &) {
        fail(APIError::decoding());
    }
}

// Sends the proof of the current key and the new values in one request. Without a new email the
// field is left out of the body. The answer is not read and the session is not changed here.
QCoro::Task<void> APIClient::updateVault(
    QString currentAuthKey, std::optional<QString> newEmail, QString newAuthKey, QString wrappedDek)
{
    // The keys' texts are wiped with the frame (Qt's JSON object and the
    // request's bytes keep copies of their own).
    const platform::TextWipe wipeCurrentAuthKey(currentAuthKey);
    const platform::TextWipe wipeNewAuthKey(newAuthKey);
    QJsonObject body;
    body.insert(QStringLiteral("currentAuthKey"), currentAuthKey);
    if (newEmail)
        body.insert(QStringLiteral("newEmail"), *newEmail);
    body.insert(QStringLiteral("newAuthKey"), newAuthKey);
    body.insert(QStringLiteral("wrappedDek"), wrappedDek);
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, body, timeout](const std::optional<QString> &token) {
        return makeRequest("PUT", QStringLiteral("api/vault"), {}, body, token, timeout);
    };
    co_await send(true, true, std::move(builder));
}

// The key goes in the body of the DELETE, beside the bearer token. The session is forgotten only
// after a 2xx answer; a failure throws before that, and the device stays logged in.
QCoro::Task<void> APIClient::deleteAccount(QString authKey)
{
    // The key's text is wiped with the frame (Qt's JSON object and the
    // request's bytes keep copies of their own).
    const platform::TextWipe wipeAuthKey(authKey);
    const QJsonObject body = authKeyBody(authKey);
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, body, timeout](const std::optional<QString> &token) {
        return makeRequest("DELETE", QStringLiteral("api/account"), {}, body, token, timeout);
    };
    co_await send(true, true, std::move(builder));
    setSession(std::nullopt);
}

// Items --------------------------------------------------------------------

QCoro::Task<PullResponse> APIClient::pull(qint64 since, qint64 limit)
{
    const QueryItems query { { QStringLiteral("since"), QString::number(since) },
        { QStringLiteral("limit"), QString::number(limit) } };
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, query, timeout, limit](const std::optional<QString> &token) {
        Request request = makeRequest("GET", QStringLiteral("api/items"), query, std::nullopt, token, timeout);
        // Replaces the bound for the largest page, set by makeRequest(), with one for the page
        // asked for: a limit of 200 permits an answer for 200 items and not for 1000.
        request.answerLimit = answerLimits::page(limit);
        return request;
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    co_return decodedOrFail(PullResponse::decode(answer));
}

QCoro::Task<PushResponse> APIClient::push(PushRequest request)
{
    // Converted once, before the first try, so a retry after a token refresh pushes exactly the
    // same content.
    const QJsonObject body = request.toJSON();
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, body, timeout](const std::optional<QString> &token) {
        return makeRequest("POST", QStringLiteral("api/items/push"), {}, body, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    co_return decodedOrFail(PushResponse::decode(answer));
}

// Fetches the settings in a single answer, without the paging of pull(), so the whole list must
// fit within the list limit.
QCoro::Task<std::vector<RemoteItem>> APIClient::settingItems()
{
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, timeout](const std::optional<QString> &token) {
        return makeRequest("GET", QStringLiteral("api/items/settings"), {}, std::nullopt, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    co_return decodedOrFail(SettingItemsResponse::decode(answer)).items;
}

// Attachments --------------------------------------------------------------

QCoro::Task<AttachmentList> APIClient::listAttachments()
{
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, timeout](const std::optional<QString> &token) {
        return makeRequest("GET", QStringLiteral("api/attachments"), {}, std::nullopt, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    co_return decodedOrFail(AttachmentList::decode(answer));
}

// Announces the id and size. The content follows through putAttachmentChunk(), and
// completeAttachment() closes the upload.
QCoro::Task<AttachmentState> APIClient::createAttachment(QString id, qint64 size)
{
    QJsonObject body;
    body.insert(QStringLiteral("id"), id);
    body.insert(QStringLiteral("size"), size);
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, body, timeout](const std::optional<QString> &token) {
        return makeRequest("POST", QStringLiteral("api/attachments"), {}, body, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    co_return decodedOrFail(AttachmentState::decode(answer));
}

// The builder keeps the bytes for a possible retry. QByteArray shares its data between copies, so
// this does not duplicate the chunk in memory.
QCoro::Task<void> APIClient::putAttachmentChunk(QString id, qint64 index, QByteArray bytes)
{
    RequestBuilder builder = [this, id, index, bytes](const std::optional<QString> &token) {
        // pathSegment() throws from inside the builder, which runs before perform(), so an
        // unusable id ends as a decoding error without a request being sent.
        const QString path = QStringLiteral("api/attachments/") + pathSegment(id) + QStringLiteral("/chunks/")
            + QString::number(index);
        return makeBinaryRequest("PUT", path, bytes, token);
    };
    co_await send(true, true, std::move(builder));
}

QCoro::Task<AttachmentState> APIClient::completeAttachment(QString id)
{
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, id, timeout](const std::optional<QString> &token) {
        const QString path = QStringLiteral("api/attachments/") + pathSegment(id) + QStringLiteral("/complete");
        return makeRequest("POST", path, {}, std::nullopt, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    co_return decodedOrFail(AttachmentState::decode(answer));
}

// Returns the bytes as they came, without decoding them. Their number is bounded by the chunk
// limit that answerLimit() finds from this path, so the path and that pattern must change
// together.
QCoro::Task<QByteArray> APIClient::getAttachmentChunk(QString id, qint64 index)
{
    RequestBuilder builder = [this, id, index](const std::optional<QString> &token) {
        const QString path = QStringLiteral("api/attachments/") + pathSegment(id) + QStringLiteral("/chunks/")
            + QString::number(index);
        return makeBinaryRequest("GET", path, std::nullopt, token);
    };
    co_return co_await send(true, true, std::move(builder));
}

QCoro::Task<void> APIClient::deleteAttachment(QString id)
{
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, id, timeout](const std::optional<QString> &token) {
        return makeRequest(
            "DELETE", QStringLiteral("api/attachments/") + pathSegment(id), {}, std::nullopt, token, timeout);
    };
    co_await send(true, true, std::move(builder));
}

// Sharing ------------------------------------------------------------------

QCoro::Task<ShareKeyPairBody> APIClient::fetchShareKeys()
{
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, timeout](const std::optional<QString> &token) {
        return makeRequest("GET", QStringLiteral("api/keys"), {}, std::nullopt, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    // Checked only for being a JSON object; missing or odd fields show when the body is read
    // later.
    co_return ShareKeyPairBody { objectOrFail(answer) };
}

QCoro::Task<void> APIClient::putShareKeys(ShareKeyPairBody keys)
{
    const QJsonObject body = keys.json;
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, body, timeout](const std::optional<QString> &token) {
        return makeRequest("PUT", QStringLiteral("api/keys"), {}, body, token, timeout);
    };
    co_await send(true, true, std::move(builder));
}

// A POST although it only asks, so the address travels in the body and not in the URL.
QCoro::Task<ShareLookupResult> APIClient::lookUpShareUser(QString email)
{
    const QJsonObject body = emailBody(email);
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, body, timeout](const std::optional<QString> &token) {
        return makeRequest("POST", QStringLiteral("api/shares/lookup"), {}, body, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    co_return ShareLookupResult { objectOrFail(answer) };
}

QCoro::Task<std::vector<ShareHead>> APIClient::listShares()
{
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, timeout](const std::optional<QString> &token) {
        return makeRequest("GET", QStringLiteral("api/shares"), {}, std::nullopt, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    std::vector<ShareHead> shares;
    try {
        // An entry that cannot be read fails the whole list instead of being dropped, so callers
        // do not take a shortened list for the full one. An empty array gives an empty list.
        for (const QJsonValue &value : wire::Reader(objectOrFail(answer)).array(QStringLiteral("shares")))
            shares.push_back(ShareHead { wire::Reader::of(value).json() });
    } catch (const wire::DecodeFailure &) {
        fail(APIError::decoding());
    }
    co_return shares;
}

QCoro::Task<ShareWithPayload> APIClient::fetchShare(QString id)
{
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, id, timeout](const std::optional<QString> &token) {
        return makeRequest("GET", QStringLiteral("api/shares/") + pathSegment(id), {}, std::nullopt, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    co_return ShareWithPayload { objectOrFail(answer) };
}

QCoro::Task<ShareHead> APIClient::createShare(CreateShareRequest request)
{
    const QJsonObject body = request.json;
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, body, timeout](const std::optional<QString> &token) {
        return makeRequest("POST", QStringLiteral("api/shares"), {}, body, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    co_return ShareHead { objectOrFail(answer) };
}

// The four segments of this path are what answerLimit() recognises. With another shape the answer
// would fall under the small limit, and one that carries a whole note could be cut off.
QCoro::Task<SharePushResponse> APIClient::pushShare(QString id, SharePushRequest request)
{
    const QJsonObject body = request.json;
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, id, body, timeout](const std::optional<QString> &token) {
        return makeRequest("POST", QStringLiteral("api/shares/") + pathSegment(id) + QStringLiteral("/push"), {}, body,
            token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    co_return SharePushResponse { objectOrFail(answer) };
}

// Returns the share's head as it stands after the change. Answers to a PUT get the small limit, so
// the head must fit within it.
QCoro::Task<ShareHead> APIClient::updateShareMembers(QString id, ShareMembersRequest request)
{
    const QJsonObject body = request.json;
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, id, body, timeout](const std::optional<QString> &token) {
        return makeRequest("PUT", QStringLiteral("api/shares/") + pathSegment(id) + QStringLiteral("/members"), {},
            body, token, timeout);
    };
    const QByteArray answer = co_await send(true, true, std::move(builder));
    co_return ShareHead { objectOrFail(answer) };
}

QCoro::Task<void> APIClient::acceptShare(QString id)
{
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, id, timeout](const std::optional<QString> &token) {
        return makeRequest("POST", QStringLiteral("api/shares/") + pathSegment(id) + QStringLiteral("/accept"), {},
            std::nullopt, token, timeout);
    };
    co_await send(true, true, std::move(builder));
}

// Addresses the membership below the share, whereas endShare() deletes the share itself.
QCoro::Task<void> APIClient::leaveShare(QString id)
{
    const auto timeout = timeouts_.json;
    RequestBuilder builder = [this, id, timeout](const std::optional<QString> &token) {
        return makeRequest("DELETE", QStringLiteral("api/shares/") + pathSegment(id) + QStringLiteral("/membership"),
            {}, std::nullopt, token, timeout);
    };
    co_await send(true, true, std::move(builder));
}

// With a revision of 7 the URL ends in "?rev=7"; without one the parameter is absent rather than
// empty. The query is built before the first try, so a retry names the same revision.
QCoro::Task<void> APIClient::endShare(QString id, std::optional<qint64> rev)
{
    const auto timeout = timeouts_.json;
    QueryItems query;
    if (rev)
        query.append({ QStringLiteral("rev"), QString::number(*rev) });
    RequestBuilder builder = [this, id, query, timeout](const std::optional<QString> &token) {
        return makeRequest("DELETE", QStringLiteral("api/shares/") + pathSegment(id), query, std::nullopt, token, timeout);
    };
    co_await send(true, true, std::move(builder));
}

} // namespace pellum
