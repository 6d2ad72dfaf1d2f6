#include "support/TestServer.h"

#include <httplib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace pellum::test {

namespace {

// Makes the keys of accounts_, signupCodes_ and items_, so a lookup in those maps must pass its
// key through here too.
std::string lowercased(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of UTF-8 text are where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// What tells one version of an item from another.
std::string versionDigest(const std::string &payload, bool deleted)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The prefix keeps a deletion and a live version with the same payload apart: an empty payload
    // is hashed as "d:" or as "l:".
    hash.addData(QByteArrayView(deleted ? "d:" : "l:"));
    hash.addData(QByteArray::fromStdString(payload));
    return hash.result().toStdString();
}

std::string percentDecoded(const std::string &text)
{
    // Only %XX sequences are decoded; a '+' stays a plus.
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
}

// Keeps empty parts and returns at least one: "/api/items" at '/' gives "", "api" and "items", and
// an empty text gives one empty part.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The code "not_found" becomes {"error":"not_found"}.
std::string errorBody(const char *code)
{
    QJsonObject object;
    object.insert(QStringLiteral("error"), QString::fromLatin1(code));
    return json(object);
}

// The body of a request as a JSON object, read field by field; any field of
// the wrong type makes the request a bad one.
class Body {
public:
    explicit Body(const std::string &text)
    {
        // Text that does not parse gives a null document, so broken JSON and a top-level array
        // both leave valid_ false and object_ empty.
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
        valid_ = document.isObject();
        object_ = document.object();
    }
    // Ask this after reading the fields, since each reader can still turn it false.
    bool valid() const { return valid_; }
    // A missing field gives nullopt and leaves the body valid, so the handler decides whether it
    // may be missing. A field of another type, null included, makes the body invalid.
    std::optional<std::string> string(const char *key)
    {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isString())
            return value.toString().toStdString();
        if (!value.isUndefined())
            valid_ = false;
        return std::nullopt;
    }
    std::optional<bool> boolean(const char *key)
    {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isBool())
            return value.toBool();
        if (!value.isUndefined())
            valid_ = false;
        return std::nullopt;
    }
    std::optional<std::int64_t> integer(const char *key)
    {
        const QJsonValue value = object_.value(QLatin1String(key));
        // toInteger() returns its default for a number that is not whole, so two different
        // defaults expose one: 7 gives 7 twice, while 1.5 gives 0 and 1 and is refused.
        if (value.isDouble() && value.toInteger(0) == value.toInteger(1))
            return value.toInteger();
        if (!value.isUndefined())
            valid_ = false;
        return std::nullopt;
    }

private:
    QJsonObject object_;
    bool valid_ = false;
};

// Takes digits only, so a sign or an empty text gives nullopt. Eighteen digits always fit in 64
// bits, which keeps std::stoll from throwing on a long number.
std::optional<std::int64_t> decimal(const std::string &text)
{
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return std::nullopt;
    return std::stoll(text);
}

} // namespace

bool RecordedRequest::hasHeader(const std::string &name) const
{
    // HTTP header names ignore case, so both sides are lowered before they are compared.
    const std::string wanted = lowercased(name);
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return lowercased(h.first) == wanted; });
}

// The first match wins. A missing header reads as empty, so use hasHeader() to tell it from one
// sent without a value.
std::string RecordedRequest::header(const std::string &name) const
{
    const std::string wanted = lowercased(name);
    for (const auto &h : headers) {
        if (lowercased(h.first) == wanted)
            return h.second;
    }
    return {};
}

TestServer::TestServer()
    : TestServer(Options {})
{ }

// Binds before the thread starts, so that a failure throws in the test's own thread and port_ is
// known once the constructor returns.
TestServer::TestServer(Options options)
    : options_(options)
    , http_(std::make_unique<httplib::Server>())
{
    // The pattern ".*" brings every path to handle(), so unknown paths are recorded too and get
    // their error from route().
    const auto handler
        = [this](const httplib::Request &request, httplib::Response &response) { handle(request, response); };
    http_->Get(".*", handler);
    http_->Post(".*", handler);
    http_->Put(".*", handler);
    http_->Delete(".*", handler);
    // A request without Content-Length and without chunks has no body; this
    // version of httplib would wait for one until its read time-out.
    http_->set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding"))
            return httplib::Server::HandlerResponse::Unhandled;
        handle(request, response);
        // Handled ends httplib's own routing; with Unhandled the request would be answered a
        // second time.
        return httplib::Server::HandlerResponse::Handled;
    });
    // Small replies go out at once instead of waiting to be joined with later data.
    http_->set_tcp_nodelay(true);
    // A count of one closes each connection after its first reply.
    http_->set_keep_alive_max_count(options_.keepAlive ? 100000 : 1);
    // In seconds: an idle connection does not hold a worker thread for long.
    http_->set_keep_alive_timeout(1);
    // httplib refuses a larger body itself with 413, before handle() can record it.
    http_->set_payload_max_length(64 * 1024 * 1024);

    // Port 0 lets the system choose a free port, so test programs can run side by side.
    if (options_.port == 0) {
        port_ = http_->bind_to_any_port("127.0.0.1");
    } else if (http_->bind_to_port("127.0.0.1", options_.port)) {
        port_ = options_.port;
    } else {
        port_ = -1;
    }
    // bind_to_any_port() reports failure with a negative number and the fixed port stores -1, so
    // one check covers both.
    if (port_ <= 0)
        throw std::runtime_error("the test server cannot bind to 127.0.0.1");
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    // Returns only when the server is running, so a test can send at once and an early stop()
    // finds a server to stop.
    while (!http_->is_running())
        std::this_thread::yield();
}

TestServer::~TestServer()
{
    // The thread uses this object, so it must be joined before the members are destroyed.
    stop();
}

std::string TestServer::baseURL() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

// The order matters: the flag and the wake-up release handlers that sleep in sleepInterruptibly(),
// then http_->stop() ends listen_after_bind(), and only then can the join return. A second call
// finds nothing to join.
void TestServer::stop()
{
    {
        // The lock ends before the join, because handlers need the mutex to finish; joining while
        // holding it could wait for ever.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    http_->stop();
    if (thread_.joinable())
        thread_.join();
}

// Blocks for as long as the server listens and does not ask it to stop. The thread is joined
// afterwards, so a later stop() skips its own join.
void TestServer::waitUntilStopped()
{
    if (thread_.joinable())
        thread_.join();
}

// True when the whole delay has passed, false when stop() cut it short or came before. The wait
// lets go of the mutex, so other requests go on meanwhile; a caller that held mutex_ itself would
// keep stop() from ever setting the flag.
bool TestServer::sleepInterruptibly(std::chrono::milliseconds delay)
{
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, delay, [this] { return stopping_; });
}

// Scripting and the record --------------------------------------------------

void TestServer::script(const std::string &method, const std::string &path, ScriptedReply reply, int times)
{
    std::lock_guard lock(mutex_);
    // Replies wait in a queue for each method and path, and a request uses up one. The path is
    // compared as sent: still percent-encoded, without its query.
    auto &queue = scripts_[{ method, path }];
    for (int i = 0; i < times; ++i)
        queue.push_back(reply);
}

// Drops what is still queued. A handler that has already taken its reply works on a copy and still
// sends it.
void TestServer::clearScripts()
{
    std::lock_guard lock(mutex_);
    scripts_.clear();
    hostiles_.clear();
}

// Queued like script(), but handle() looks here first, and a request that takes a hostile reply
// leaves the script's queue untouched.
void TestServer::hostile(const std::string &method, const std::string &path, HostileReply reply, int times)
{
    std::lock_guard lock(mutex_);
    auto &queue = hostiles_[{ method, path }];
    for (int i = 0; i < times; ++i)
        queue.push_back(reply);
}

// True when the response is settled here, false for the modes that alter a real answer, which
// handle() then gets from route(). The content providers run after this method has returned, so
// they capture what they need by value, apart from the server itself.
bool TestServer::answerHostile(const HostileReply &reply, httplib::Response &response)
{
    // Long bodies are made in pieces of 64 KiB, so the memory used here does not grow with their
    // length.
    static constexpr std::size_t kChunk = 64 * 1024;
    // For the two modes that return false, handle() later replaces this with the status of the
    // answer it sends.
    response.status = reply.status;
    switch (reply.mode) {
    case HostileReply::Mode::oversized: {
        // {"filler":"aaa…",<the rest of the body>}
        const std::string opening = "{\"filler\":\"";
        // The body {"rev":1} loses its opening brace and becomes the closing ","rev":1} whose
        // first quote ends the filler string. A body of two characters or fewer, such as {}, adds
        // no fields.
        const std::string closing = reply.body.size() > 2 ? "\"," + reply.body.substr(1) : "\"}";
        // The comparison comes first because the unsigned subtraction would wrap. With the body
        // {}, the opening has 11 characters and the closing 2, so bytes = 100 leaves a filler of
        // 87; bytes = 5 leaves none, and the reply is 13 bytes long.
        const std::size_t filler
            = reply.bytes > opening.size() + closing.size() ? reply.bytes - opening.size() - closing.size() : 0;
        const std::size_t total = opening.size() + filler + closing.size();
        response.set_content_provider(total, "application/json; charset=utf-8",
            [this, opening, closing, filler](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                std::string piece;
                // httplib calls again with a higher offset until the total is reached, so each
                // piece is worked out from its position alone, whichever of the three parts it
                // falls in.
                const std::size_t end = offset + std::min(length, kChunk);
                for (std::size_t i = offset; i < end; ++i) {
                    if (i < opening.size())
                        piece += opening[i];
                    else if (i < opening.size() + filler)
                        piece += 'a';
                    else
                        piece += closing[i - opening.size() - filler];
                }
                if (!sink.write(piece.data(), piece.size()))
                    return false;
                // Counted after the write, so a piece the connection refused is left out.
                hostileBytesSent_ += piece.size();
                return true;
            });
        return true;
    }
    case HostileReply::Mode::dripping:
        // Sends one byte for each interval: a body of 20 bytes at 100 ms takes 2 seconds. The
        // offset grows by that one byte from call to call.
        response.set_content_provider(reply.body.size(), "application/json; charset=utf-8",
            [this, reply](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                // A stopping server ends the wait, and false breaks the reply off.
                if (!sleepInterruptibly(reply.interval))
                    return false;
                if (!sink.write(reply.body.data() + offset, 1))
                    return false;
                ++hostileBytesSent_;
                return true;
            });
        return true;
    case HostileReply::Mode::endless:
        // Sent in chunks, so no length is announced and the client cannot tell how much is still
        // to come.
        response.set_chunked_content_provider(
            "application/json; charset=utf-8", [this, reply](std::size_t offset, httplib::DataSink &sink) {
                {
                    // Nothing here waits on wake_, so the flag is checked before each piece;
                    // without this, stop() would have to wait for the whole reply.
                    std::lock_guard lock(mutex_);
                    if (stopping_)
                        return false;
                }
                // Checked between pieces, so the reply can run past `bytes`: a body of 10 with
                // bytes = 100000 sends 10 + 65536 + 65536 = 131082 bytes.
                if (offset >= reply.bytes) {
                    sink.done();
                    return true;
                }
                const std::string piece = offset == 0 ? reply.body : std::string(kChunk, 'a');
                if (!sink.write(piece.data(), piece.size()))
                    return false;
                hostileBytesSent_ += piece.size();
                return true;
            });
        return true;
    case HostileReply::Mode::wrongNumbers:
    case HostileReply::Mode::conflicting:
        return false;
    }
    return false;
}

// Puts `number` in place of rev and seq, at the top level and in each entry of "items". With -1,
// {"rev":3,"status":"ok"} becomes {"rev":-1,"status":"ok"}; a body that is not a JSON object comes
// back unchanged.
std::string TestServer::withWrongNumbers(const std::string &body, std::int64_t number)
{
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    if (!document.isObject())
        return body;
    const auto rewrite = [number](QJsonObject object) {
        for (const QString &key : { QStringLiteral("rev"), QStringLiteral("seq") }) {
            // Only fields already there are replaced, so the answer keeps its shape.
            if (object.contains(key))
                object.insert(key, static_cast<qint64>(number));
        }
        return object;
    };
    QJsonObject object = rewrite(document.object());
    if (object.contains(QStringLiteral("items"))) {
        QJsonArray items;
        for (const QJsonValue &item : object.value(QStringLiteral("items")).toArray())
            items.append(rewrite(item.toObject()));
        object.insert(QStringLiteral("items"), items);
    }
    return json(object);
}

// Returns a copy, so a test can walk through it while more requests arrive.
std::vector<RecordedRequest> TestServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> TestServer::requests(const std::string &method, const std::string &path) const
{
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    for (const auto &r : requests_) {
        if (r.method == method && r.path == path)
            matching.push_back(r);
    }
    return matching;
}

std::size_t TestServer::count(const std::string &method, const std::string &path) const
{
    // requests() takes the lock, so none is taken here.
    return requests(method, path).size();
}

void TestServer::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Runs on httplib's worker threads, several at once. The lock is held to record the request and
// choose its reply, and again for route(), but not during a scripted delay, or every other request
// and the test itself would wait that delay out.
void TestServer::handle(const httplib::Request &request, httplib::Response &response)
{
    RecordedRequest record;
    record.method = request.method;
    record.target = request.target;
    const std::size_t question = request.target.find('?');
    // Without a '?' the position is npos, and substr() then takes the whole target.
    record.path = request.target.substr(0, question);
    record.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    for (const auto &[name, value] : request.headers) {
        // httplib adds these itself; they were not sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        record.headers.emplace_back(name, value);
    }
    record.body = request.body;

    std::optional<ScriptedReply> scripted;
    std::optional<HostileReply> hostile;
    {
        std::lock_guard lock(mutex_);
        // Recorded before any delay, so a test can see a request while it is still held.
        requests_.push_back(record);
        auto bad = hostiles_.find({ record.method, record.path });
        if (bad != hostiles_.end() && !bad->second.empty()) {
            // Chosen and removed under the same lock, so two requests at once cannot both take the
            // last reply.
            hostile = bad->second.front();
            bad->second.erase(bad->second.begin());
        }
        auto it = scripts_.find({ record.method, record.path });
        if (!hostile && it != scripts_.end() && !it->second.empty()) {
            scripted = it->second.front();
            it->second.erase(it->second.begin());
        }
    }
    if (hostile && answerHostile(*hostile, response))
        return;

    if (scripted) {
        if (scripted->announce) {
            std::printf("held %s %s\n", record.method.c_str(), record.path.c_str());
            // Flushed because output to a pipe is buffered, and whoever reads it should learn of
            // the held request while it is held.
            std::fflush(stdout);
        }
        // Only a stopping server gets here before the delay is over.
        if (scripted->delay.count() > 0 && !sleepInterruptibly(scripted->delay)) {
            response.status = 503;
            return;
        }
        // Promises 1024 bytes and fails before the first, so the client sees headers and then a
        // broken body. The request never reaches route(), so no account or item changes.
        if (scripted->dropConnection) {
            response.status = scripted->status.value_or(200);
            response.set_content_provider(
                1024, scripted->contentType, [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
            return;
        }
        // A scripted reply without a status does not answer: after its delay the request goes on
        // to the real handlers.
        if (scripted->status) {
            response.status = *scripted->status;
            for (const auto &[name, value] : scripted->headers)
                response.set_header(name, value);
            if (!scripted->body.empty())
                response.set_content(scripted->body, scripted->contentType);
            return;
        }
    }

    // rfind() at position 0 tests the start of the path only. These requests bypass route() and
    // its lock.
    if (record.path.rfind("/v1/", 0) == 0) {
        answerAnthropic(request, response);
        return;
    }

    Call call;
    call.method = request.method;
    // Split first and decoded after, so an encoded slash stays within its segment:
    // /api/items/a%2Fb gives "api", "items" and "a/b".
    std::vector<std::string> raw = split(record.path, '/');
    for (std::size_t i = 1; i < raw.size(); ++i) // the path starts with '/'
        call.segments.push_back(percentDecoded(raw[i]));
    if (!record.query.empty()) {
        for (const std::string &pair : split(record.query, '&')) {
            // A name without '=' gets an empty value, and the last of a repeated name counts:
            // since=1&since=2 leaves 2.
            const std::size_t eq = pair.find('=');
            call.query[percentDecoded(pair.substr(0, eq))]
                = eq == std::string::npos ? std::string() : percentDecoded(pair.substr(eq + 1));
        }
    }
    call.body = request.body;
    const std::string authorization = request.get_header_value("Authorization");
    // The scheme is matched exactly, case included. Any other header leaves bearer empty, which
    // authorised() refuses.
    if (authorization.rfind("Bearer ", 0) == 0)
        call.bearer = authorization.substr(7);

    Reply reply;
    {
        // Held for the whole call, so a handler's checks and changes are one step and no other
        // request can invalidate the pointers it holds into the maps.
        std::lock_guard lock(mutex_);
        reply = route(call);
    }
    // What route() changed stays changed, but the reply breaks off, so the client cannot tell
    // whether its request was taken.
    if (scripted && scripted->dropAfterHandling) {
        response.status = reply.status;
        response.set_content_provider(
            1024, "application/json", [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
        return;
    }
    // Only the text of the answer changes; stored items keep their numbers.
    if (hostile && hostile->mode == HostileReply::Mode::wrongNumbers)
        reply.body = withWrongNumbers(reply.body, hostile->number);
    if (hostile && hostile->mode == HostileReply::Mode::conflicting) {
        // Whatever was pushed "conflicts" with the hostile version, or with
        // itself at a new revision.
        Body pushed(call.body);
        // A deletion has no payload, an empty hostile body sends back the pushed payload, and any
        // other body stands in for the other side's version.
        const auto payload = hostile->deletion ? std::optional(std::string())
            : hostile->body.empty()            ? pushed.string("payload")
                                               : std::optional(hostile->body);
        const auto deleted = hostile->deletion ? std::optional(true) : pushed.boolean("deleted");
        const auto baseRev = pushed.integer("baseRev");
        QJsonObject object;
        object.insert(QStringLiteral("status"), QStringLiteral("conflict"));
        // One above the revision pushed on: baseRev 4 is answered with 5, a push without one with
        // 1. route() has already run, so the push may have been stored all the same.
        object.insert(QStringLiteral("rev"), static_cast<qint64>(baseRev.value_or(0) + 1));
        object.insert(QStringLiteral("payload"), QString::fromStdString(payload.value_or(std::string())));
        object.insert(QStringLiteral("deleted"), deleted.value_or(false));
        if (hostile->alreadyAccepted)
            object.insert(QStringLiteral("alreadyAccepted"), true);
        reply = { 200, json(object) };
    }
    response.status = reply.status;
    if (!reply.body.empty())
        // Not plain "application/json": httplib would compress it, at a
        // cost that only clients asking for compression would pay.
        response.set_content(
            reply.body, reply.contentType.empty() ? std::string("application/json; charset=utf-8") : reply.contentType);
}

// Expects mutex_ to be held, and the handlers it calls rely on that.
TestServer::Reply TestServer::route(const Call &call)
{
    using Handler = Reply (TestServer::*)(const Call &);
    struct Route {
        const char *method;
        std::vector<std::string> path;
        Handler handler;
    };
    // Rows match the whole decoded path, so api/items/push cannot fall to the api/items row and
    // the order of the rows is free. A slash at the end of a path adds an empty segment and
    // matches none.
    static const std::vector<Route> routes = {
        { "POST", { "api", "auth", "signup", "code" }, &TestServer::signupCodeRequest },
        { "POST", { "api", "auth", "signup" }, &TestServer::signUp },
        { "POST", { "api", "auth", "login" }, &TestServer::logIn },
        { "POST", { "api", "auth", "refresh" }, &TestServer::refresh },
        { "POST", { "api", "auth", "logout" }, &TestServer::logOut },
        { "GET", { "api", "vault" }, &TestServer::getVault },
        { "PUT", { "api", "vault" }, &TestServer::putVault },
        { "DELETE", { "api", "account" }, &TestServer::deleteAccount },
        { "GET", { "api", "items" }, &TestServer::pullItems },
        { "POST", { "api", "items", "push" }, &TestServer::pushItem },
        { "GET", { "api", "items", "settings" }, &TestServer::settingItems },
    };
    // These two are asked before the table; nullopt passes the call on.
    if (std::optional<Reply> shared = routeSharing(call))
        return *shared;
    if (std::optional<Reply> attachment = routeAttachments(call))
        return *attachment;
    // Set by a row with the right path but another method, as DELETE would meet at api/vault, and
    // turns the 404 into a 405.
    bool pathKnown = false;
    for (const Route &route : routes) {
        if (route.path != call.segments)
            continue;
        pathKnown = true;
        if (call.method == route.method)
            return (this->*route.handler)(call);
    }
    return pathKnown ? Reply { 405, errorBody("method_not_allowed") } : Reply { 404, errorBody("not_found") };
}

// Accounts and sessions ----------------------------------------------------

std::int64_t TestServer::now() const
{
    // Token expiry and rate limits take their time from here, so a test can pass them with
    // advanceClock() instead of waiting.
    return QDateTime::currentSecsSinceEpoch() + clockOffset_;
}

std::string TestServer::serverTimeText() const
{
    // now() counts whole seconds, so the milliseconds are always zero: second 0 reads
    // 1970-01-01T00:00:00.000Z.
    return QDateTime::fromSecsSinceEpoch(now(), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"))
        .toStdString();
}

void TestServer::advanceClock(std::chrono::seconds seconds)
{
    std::lock_guard lock(mutex_);
    // Steps add up: two calls with 900 move the clock by 1800 seconds.
    clockOffset_ += seconds.count();
}

// Gives 32 hex digits, 16 random and 16 from a counter, so two tokens of one server differ even if
// the random halves are equal. The caller holds mutex_, which guards the counter.
std::string TestServer::newToken()
{
    static thread_local std::mt19937_64 random { std::random_device {}() };
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
        static_cast<unsigned long long>(++tokenCounter_));
    return text;
}

// The pointer leads into accounts_ and must not be used once that entry is erased.
TestServer::Account *TestServer::accountByEmail(const std::string &email)
{
    const auto it = accounts_.find(lowercased(email));
    return it == accounts_.end() ? nullptr : &it->second;
}

// Searches every account, because the map is keyed by email, which putVault() can change, while
// sessions and items refer to the lasting user id.
TestServer::Account *TestServer::accountById(const std::string &userId)
{
    for (auto &[email, account] : accounts_) {
        if (account.userId == userId)
            return &account;
    }
    return nullptr;
}

// Adds a session beside the account's others, so several devices can be signed in at once. The
// stored expiries are points in time, while the client is told the lifetime in seconds.
IssuedSession TestServer::newSession(const Account &account)
{
    Session session { account.userId, newToken(), newToken(), now() + options_.accessTokenLifetime.count(),
        now() + options_.refreshTokenLifetime.count() };
    sessions_.push_back(session);
    return { session.accessToken, session.refreshToken, options_.accessTokenLifetime.count(), account.userId,
        account.email };
}

// Sign-up, log-in and refresh all answer with this, so a client reads the three alike.
static std::string sessionBody(const IssuedSession &session)
{
    QJsonObject user;
    user.insert(QStringLiteral("id"), QString::fromStdString(session.userId));
    user.insert(QStringLiteral("email"), QString::fromStdString(session.email));
    QJsonObject object;
    object.insert(QStringLiteral("accessToken"), QString::fromStdString(session.accessToken));
    object.insert(QStringLiteral("refreshToken"), QString::fromStdString(session.refreshToken));
    object.insert(QStringLiteral("expiresIn"), static_cast<qint64>(session.expiresIn));
    object.insert(QStringLiteral("user"), user);
    return json(object);
}

// Goes from token to session to account by user id, so a token survives a change of email. An
// empty, unknown or expired token gives nullptr. The pointer leads into accounts_.
const TestServer::Account *TestServer::authorised(const Call &call) const
{
    if (call.bearer.empty())
        return nullptr;
    for (const Session &session : sessions_) {
        // The expiry second itself is too late: a token issued at 1000 for 60 seconds works up to
        // 1059.
        if (session.accessToken == call.bearer && session.accessExpiry > now()) {
            for (const auto &[email, account] : accounts_) {
                if (account.userId == session.userId)
                    return &account;
            }
        }
    }
    return nullptr;
}

// Skips the checks of signUp(): no code is asked for, and an email already in use gets a new
// account with a new user id in place of the old one.
std::string TestServer::createAccount(
    const std::string &email, const std::string &authKey, const std::string &wrappedDek)
{
    std::lock_guard lock(mutex_);
    Account account { "user-" + std::to_string(++userCounter_), email, authKey, wrappedDek, {} };
    accounts_[lowercased(email)] = account;
    return account.userId;
}

IssuedSession TestServer::issueSession(const std::string &email)
{
    std::lock_guard lock(mutex_);
    const Account *account = accountByEmail(email);
    // Throws, so a mistyped email shows here and not as a strange refusal later.
    if (!account)
        throw std::invalid_argument("no such account");
    return newSession(*account);
}

std::optional<std::string> TestServer::signupCode(const std::string &email) const
{
    std::lock_guard lock(mutex_);
    const auto it = signupCodes_.find(lowercased(email));
    if (it == signupCodes_.end())
        return std::nullopt;
    // The newest code sent; signUp() removes it once it has been used.
    return it->second;
}

std::optional<std::string> TestServer::wrappedDek(const std::string &email) const
{
    std::lock_guard lock(mutex_);
    const auto it = accounts_.find(lowercased(email));
    if (it == accounts_.end())
        return std::nullopt;
    return it->second.wrappedDek;
}

bool TestServer::hasAccount(const std::string &email) const
{
    std::lock_guard lock(mutex_);
    return accounts_.count(lowercased(email)) > 0;
}

TestServer::Reply TestServer::signupCodeRequest(const Call &call)
{
    Body body(call.body);
    const auto email = body.string("email");
    if (!body.valid() || !email || email->empty())
        return { 400, errorBody("bad_request") };
    // At most three codes for an email in 900 seconds, counted once older sends are dropped: after
    // sends at 0, 10 and 20, one at 899 is refused and one at 900 is allowed.
    auto &sends = signupCodeSends_[lowercased(*email)];
    std::erase_if(sends, [&](std::int64_t t) { return now() - t >= 900; });
    if (sends.size() >= 3)
        return { 429, errorBody("rate_limited") };
    // Refused requests do not reach this line and so do not prolong the wait. An email that
    // already has an account gets a code as well; signUp() is what turns it down.
    sends.push_back(now());
    char code[8];
    // Padded with zeros to six digits, so 42 becomes 000042; the array has room for them and the
    // terminating zero.
    std::snprintf(code, sizeof code, "%06llu", static_cast<unsigned long long>(std::random_device {}() % 1000000));
    // Replaces an earlier code, since signUp() compares with the stored one only.
    signupCodes_[lowercased(*email)] = code;
    if (options_.printSignupCodes) {
        std::printf("sign-up code for %s: %s\n", email->c_str(), code);
        std::fflush(stdout);
    }
    return { 204, {} };
}

TestServer::Reply TestServer::signUp(const Call &call)
{
    Body body(call.body);
    const auto email = body.string("email");
    const auto authKey = body.string("authKey");
    const auto wrapped = body.string("wrappedDek");
    // Not part of the check below, because it is needed only when requireSignupCode is set.
    const auto code = body.string("emailCode");
    if (!body.valid() || !email || email->empty() || !authKey || !wrapped)
        return { 400, errorBody("bad_request") };
    // Comes before the code check, so a taken email is reported whatever the code, and the code is
    // not spent.
    if (accountByEmail(*email))
        return { 409, errorBody("email_taken") };
    if (options_.requireSignupCode) {
        const auto issued = signupCodes_.find(lowercased(*email));
        if (!code || issued == signupCodes_.end() || issued->second != *code)
            return { 400, errorBody("invalid_code") };
        // Spent only on a match: a wrong code leaves the issued one in place for another try.
        signupCodes_.erase(issued);
    }
    Account account { "user-" + std::to_string(++userCounter_), *email, *authKey, *wrapped, {} };
    accounts_[lowercased(*email)] = account;
    return { 200, sessionBody(newSession(account)) };
}

TestServer::Reply TestServer::logIn(const Call &call)
{
    Body body(call.body);
    const auto email = body.string("email");
    const auto authKey = body.string("authKey");
    if (!body.valid() || !email || !authKey)
        return { 400, errorBody("bad_request") };
    Account *account = accountByEmail(*email);
    if (account) {
        // Five failures within 900 seconds block the account, even for the right key, since this
        // comes before the comparison. Attempts refused here are not counted, so the block lifts
        // as the old failures age out.
        std::erase_if(account->failedLogins, [&](std::int64_t t) { return now() - t >= 900; });
        if (account->failedLogins.size() >= 5)
            return { 429, errorBody("rate_limited") };
    }
    // An unknown email and a wrong key get the same answer; only an existing account has a list to
    // note the failure in.
    if (!account || account->authKey != *authKey) {
        if (account)
            account->failedLogins.push_back(now());
        return { 401, errorBody("invalid_credentials") };
    }
    account->failedLogins.clear();
    return { 200, sessionBody(newSession(*account)) };
}

TestServer::Reply TestServer::refresh(const Call &call)
{
    Body body(call.body);
    const auto token = body.string("refreshToken");
    if (!body.valid() || !token)
        return { 400, errorBody("bad_request") };
    // An expired token is treated like an unknown one.
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
        [&](const Session &s) { return s.refreshToken == *token && s.refreshExpiry > now(); });
    if (it == sessions_.end())
        return { 401, errorBody("invalid_refresh_token") };
    // Read before the erase, after which `it` may no longer be used.
    const Account *account = accountById(it->userId);
    sessions_.erase(it); // refresh tokens rotate: the old one is spent
    // The account can be gone when createAccount() has replaced it under a new user id; the old
    // session is dropped even then.
    if (!account)
        return { 401, errorBody("invalid_refresh_token") };
    // The erased session held the old access token as well, so that one stops working together
    // with the refresh token.
    return { 200, sessionBody(newSession(*account)) };
}

TestServer::Reply TestServer::logOut(const Call &call)
{
    if (!authorised(call))
        return { 401, errorBody("unauthorized") };
    // Ends this token's session, with its refresh token, and leaves the account's other sessions
    // signed in.
    std::erase_if(sessions_, [&](const Session &s) { return s.accessToken == call.bearer; });
    return { 204, {} };
}

TestServer::Reply TestServer::getVault(const Call &call)
{
    const Account *account = authorised(call);
    if (!account)
        return { 401, errorBody("unauthorized") };
    QJsonObject object;
    object.insert(QStringLiteral("wrappedDek"), QString::fromStdString(account->wrappedDek));
    return { 200, json(object) };
}

TestServer::Reply TestServer::putVault(const Call &call)
{
    const Account *signedIn = authorised(call);
    if (!signedIn)
        return { 401, errorBody("unauthorized") };
    Body body(call.body);
    const auto current = body.string("currentAuthKey");
    const auto newEmail = body.string("newEmail");
    const auto newAuthKey = body.string("newAuthKey");
    const auto wrapped = body.string("wrappedDek");
    if (!body.valid() || !current || !newAuthKey || !wrapped)
        return { 400, errorBody("bad_request") };
    if (signedIn->authKey != *current)
        return { 403, errorBody("wrong_auth_key") };
    // A copy, because a new email erases the entry that signedIn points to. It also keeps the user
    // id, so that sessions and items still belong to the account.
    Account account = *signedIn;
    // A change in case alone is no move: the key stays the same, and the check for a taken email
    // would find this very account. The stored spelling then stays as it was.
    if (newEmail && lowercased(*newEmail) != lowercased(account.email)) {
        if (accountByEmail(*newEmail))
            return { 409, errorBody("email_taken") };
        accounts_.erase(lowercased(account.email));
        account.email = *newEmail;
    }
    // Sessions are not touched, so every device stays signed in after a change of key.
    account.authKey = *newAuthKey;
    account.wrappedDek = *wrapped;
    accounts_[lowercased(account.email)] = account;
    return { 204, {} };
}

TestServer::Reply TestServer::deleteAccount(const Call &call)
{
    const Account *account = authorised(call);
    if (!account)
        return { 401, errorBody("unauthorized") };
    Body body(call.body);
    const auto authKey = body.string("authKey");
    if (!body.valid() || !authKey)
        return { 400, errorBody("bad_request") };
    if (account->authKey != *authKey)
        return { 403, errorBody("wrong_auth_key") };
    const std::string userId = account->userId;
    // Erased outright, not kept as deleted items, so their ids are free for other accounts.
    std::erase_if(items_, [&](const auto &entry) { return entry.second.ownerId == userId; });
    std::erase_if(sessions_, [&](const Session &s) { return s.userId == userId; });
    dropSharing(userId);
    // Comes last because `account` points to this entry and its email is needed to find it.
    accounts_.erase(lowercased(account->email));
    return { 204, {} };
}

// Items --------------------------------------------------------------------

static QJsonObject itemJSON(const std::string &id, const std::string &kind, const std::string &payload, bool deleted,
    std::int64_t rev, std::int64_t seq)
{
    // Shared by pullItems() and settingItems(), so an item looks the same from both.
    QJsonObject object;
    object.insert(QStringLiteral("id"), QString::fromStdString(id));
    object.insert(QStringLiteral("kind"), QString::fromStdString(kind));
    object.insert(QStringLiteral("payload"), QString::fromStdString(payload));
    object.insert(QStringLiteral("deleted"), deleted);
    object.insert(QStringLiteral("rev"), static_cast<qint64>(rev));
    object.insert(QStringLiteral("seq"), static_cast<qint64>(seq));
    return object;
}

// Counts the current payloads only; the earlier versions kept in `past` do not use up quota.
std::int64_t TestServer::usedBytes(const std::string &userId) const
{
    std::int64_t used = 0;
    for (const auto &[key, item] : items_) {
        if (item.ownerId == userId)
            used += static_cast<std::int64_t>(item.payload.size());
    }
    return used;
}

TestServer::Reply TestServer::pullItems(const Call &call)
{
    const Account *account = authorised(call);
    if (!account)
        return { 401, errorBody("unauthorized") };
    const auto sinceText = call.query.find("since");
    const auto limitText = call.query.find("limit");
    // A missing parameter takes its default, a malformed one is a bad request: since=-1 fails
    // because decimal() takes digits only.
    const auto since = sinceText == call.query.end() ? std::optional<std::int64_t>(0) : decimal(sinceText->second);
    const auto limit = limitText == call.query.end() ? std::optional<std::int64_t>(500) : decimal(limitText->second);
    if (!since || !limit || *limit < 1 || *limit > 1000)
        return { 400, errorBody("bad_request") };

    std::vector<const Item *> changed;
    for (const auto &[key, item] : items_) {
        // `since` itself is left out. Deleted items are included, or a client would never learn of
        // a deletion.
        if (item.ownerId == account->userId && item.seq > *since)
            changed.push_back(&item);
    }
    // The map is not ordered by seq, so the sort must come before the cut: with seq 3, 5 and 9 and
    // a limit of 2, the client gets 3 and 5 and asks on from 5. A cut in another order could skip
    // items for good.
    std::sort(changed.begin(), changed.end(), [](const Item *a, const Item *b) { return a->seq < b->seq; });
    // Compared before the resize, which would hide that anything was left over.
    const bool hasMore = static_cast<std::int64_t>(changed.size()) > *limit;
    if (hasMore)
        changed.resize(static_cast<std::size_t>(*limit));

    QJsonArray items;
    for (const Item *item : changed)
        items.append(itemJSON(item->id, item->kind, item->payload, item->deleted, item->rev, item->seq));
    QJsonObject object;
    object.insert(QStringLiteral("items"), items);
    object.insert(QStringLiteral("hasMore"), hasMore);
    object.insert(QStringLiteral("serverTime"), QString::fromStdString(serverTimeText()));
    return { 200, json(object) };
}

TestServer::Reply TestServer::settingItems(const Call &call)
{
    const Account *account = authorised(call);
    if (!account)
        return { 401, errorBody("unauthorized") };
    // No limit and no sorting by seq here; deleted settings are included.
    QJsonArray items;
    for (const auto &[key, item] : items_) {
        if (item.ownerId == account->userId && item.kind == "setting")
            items.append(itemJSON(item.id, item.kind, item.payload, item.deleted, item.rev, item.seq));
    }
    QJsonObject object;
    object.insert(QStringLiteral("items"), items);
    return { 200, json(object) };
}

// Makes the given version the item's head. Its rev grows by one, and its seq is the next number of
// the whole server, so this change sorts after every earlier one in pullItems().
void TestServer::storeVersion(Item &item, const std::string &ownerId, const std::string &id, const std::string &kind,
    const std::string &payload, bool deleted)
{
    // Moved out because the item is replaced as a whole below. The digest at index i belongs to
    // revision i + 1, which pushItem() relies on.
    std::vector<std::string> versions = std::move(item.versions);
    versions.push_back(versionDigest(payload, deleted));
    std::vector<std::pair<std::string, bool>> past = std::move(item.past);
    // A new item has no head to remember. Otherwise the old head joins `past`, which holds four
    // versions, oldest first, and drops the oldest for a fifth.
    if (item.rev > 0) {
        past.emplace_back(item.payload, item.deleted);
        if (past.size() > 4)
            past.erase(past.begin());
    }
    // The new Item is built before it is assigned, so item.rev is still the old revision here.
    item = Item { ownerId, id, kind, payload, deleted, item.rev + 1, ++sequence_, std::move(versions), std::move(past) };
}

// A push names the revision it builds on and is stored only if that is still the head; otherwise
// the head comes back as a conflict, also with status 200. pushLiar_ can make the answer untrue,
// and each untrue answer adds to liesTold_.
TestServer::Reply TestServer::pushItem(const Call &call)
{
    const Account *account = authorised(call);
    if (!account)
        return { 401, errorBody("unauthorized") };
    Body body(call.body);
    const auto id = body.string("id");
    const auto kind = body.string("kind");
    const auto payload = body.string("payload");
    const auto deleted = body.boolean("deleted");
    const auto baseRev = body.integer("baseRev");
    if (!body.valid() || !id || id->empty() || !kind || !payload || !deleted || !baseRev || *baseRev < 0
        || (*kind != "note" && *kind != "password" && *kind != "setting"))
        return { 400, errorBody("bad_request") };

    // Ids ignore case as keys, but the item keeps the spelling of the latest push.
    const std::string key = lowercased(*id);
    auto it = items_.find(key);
    // All accounts share one map, so an id stays with the account and the kind that used it first.
    if (it != items_.end() && (it->second.ownerId != account->userId || it->second.kind != *kind))
        return { 409, errorBody("id_taken") };
    // A new item has to build on revision 0; a higher one refers to an item that is not here.
    if (it == items_.end() && *baseRev != 0)
        return { 404, errorBody("not_found") };
    // Called with mutex_ held, so the function must not call methods of the server that lock. It
    // is told of a tombstone when the payload is empty, whatever `deleted` says.
    const PushLie lie = pushLiar_ ? pushLiar_(payload->empty()) : PushLie::none;
    // What a lie about a push that is taken tells instead of "ok".
    std::optional<std::pair<std::string, bool>> told;
    if (lie == PushLie::deletion)
        told = std::pair<std::string, bool>(std::string(), true);
    if (lie == PushLie::replayEarlier && it != items_.end()) {
        // The newest earlier version that is not the one pushed.
        std::vector<std::pair<std::string, bool>> earlier = it->second.past;
        // The present head joins the list, since this push is about to make it an earlier version.
        earlier.emplace_back(it->second.payload, it->second.deleted);
        // Goes from newest to oldest: with A and B in the past, C as the head and C pushed again,
        // B is told. If nothing fits, `told` stays empty and the push gets an honest answer.
        for (auto version = earlier.rbegin(); version != earlier.rend(); ++version) {
            if (!version->first.empty() && *version != std::pair(*payload, *deleted)) {
                told = *version;
                break;
            }
        }
    }
    // The head "moved" although it stands at the revision pushed on.
    const bool feignedConflict
        = lie == PushLie::conflictAtSentRevision && it != items_.end() && it->second.rev == *baseRev;
    // This lie leaves through the conflict branch, so the push is not stored, unlike one answered
    // with `told`.
    if (feignedConflict)
        ++liesTold_;
    // A baseRev above the head is a conflict too, not just one that has fallen behind.
    if (it != items_.end() && (it->second.rev != *baseRev || feignedConflict)) {
        const Item &current = it->second;
        QJsonObject object;
        object.insert(QStringLiteral("status"), QStringLiteral("conflict"));
        object.insert(QStringLiteral("rev"), static_cast<qint64>(current.rev));
        object.insert(QStringLiteral("seq"), static_cast<qint64>(current.seq));
        object.insert(QStringLiteral("payload"), QString::fromStdString(current.payload));
        object.insert(QStringLiteral("deleted"), current.deleted);
        // The digest at index baseRev is that of the version which followed the one pushed on. If
        // it equals the pushed one, the same push was taken before, as when its reply got lost:
        // pushed on 2 and stored as revision 3, it is found at index 2. The size check covers a
        // baseRev at or beyond the head.
        const auto followed = static_cast<std::size_t>(*baseRev);
        if (options_.reportsAlreadyAccepted && followed < current.versions.size()
            && current.versions[followed] == versionDigest(*payload, *deleted))
            object.insert(QStringLiteral("alreadyAccepted"), true);
        else if (lie == PushLie::claimAccepted) {
            // Reached only when the claim was not already made on the evidence above.
            ++liesTold_;
            object.insert(QStringLiteral("alreadyAccepted"), true);
        }
        return { 200, json(object) };
    }
    // The old payload makes room for the new one: with a quota of 100, 90 used and 40 of that by
    // this item, a payload of 50 just fits, as 90 - 40 + 50 = 100.
    const std::int64_t previous = it == items_.end() ? 0 : static_cast<std::int64_t>(it->second.payload.size());
    if (usedBytes(account->userId) - previous + static_cast<std::int64_t>(payload->size()) > options_.itemQuotaBytes)
        return { 413, errorBody("quota_exceeded") };

    // Creates the entry of a new item only now, after every refusal, so a refused push leaves no
    // empty item behind.
    storeVersion(items_[key], account->userId, *id, *kind, *payload, *deleted);
    // Looked up again because for a new item `it` is still the end of the map.
    const Item &item = items_[key];
    QJsonObject object;
    if (told) {
        // Taken, but answered as a conflict with another version: the next
        // pull brings the truth.
        ++liesTold_;
        object.insert(QStringLiteral("status"), QStringLiteral("conflict"));
        object.insert(QStringLiteral("rev"), static_cast<qint64>(item.rev));
        object.insert(QStringLiteral("seq"), static_cast<qint64>(item.seq));
        object.insert(QStringLiteral("payload"), QString::fromStdString(told->first));
        object.insert(QStringLiteral("deleted"), told->second);
        return { 200, json(object) };
    }
    object.insert(QStringLiteral("status"), QStringLiteral("ok"));
    // Below 1 the told revision would be negative, so such a push gets the true one. Pushed on 4,
    // the item is stored as 5 and told as 3.
    if (lie == PushLie::lowerRevision && *baseRev >= 1) {
        ++liesTold_;
        object.insert(QStringLiteral("rev"), static_cast<qint64>(*baseRev - 1));
    } else {
        object.insert(QStringLiteral("rev"), static_cast<qint64>(item.rev));
    }
    object.insert(QStringLiteral("seq"), static_cast<qint64>(item.seq));
    return { 200, json(object) };
}

// Writes without the checks of pushItem(): no base revision, quota, kind or owner is looked at, so
// a test can move the head as another device would. An id used by another account passes to this
// one.
std::int64_t TestServer::putItem(
    const std::string &email, const std::string &id, const std::string &kind, const std::string &payload, bool deleted)
{
    std::lock_guard lock(mutex_);
    const Account *account = accountByEmail(email);
    if (!account)
        throw std::invalid_argument("no such account");
    Item &item = items_[lowercased(id)];
    storeVersion(item, account->userId, id, kind, payload, deleted);
    // A pull with this number as `since` leaves the item out until it changes again.
    return item.seq;
}

// An empty function ends the lying, as pushItem() then uses PushLie::none.
void TestServer::setPushLiar(std::function<PushLie(bool tombstone)> liar)
{
    std::lock_guard lock(mutex_);
    pushLiar_ = std::move(liar);
}

std::size_t TestServer::liesTold() const
{
    std::lock_guard lock(mutex_);
    // Counts lies that reached an answer, not calls of the function: a deletion lie about a push
    // refused for its size adds nothing.
    return liesTold_;
}

std::size_t TestServer::itemCount(const std::string &email) const
{
    std::lock_guard lock(mutex_);
    const auto it = accounts_.find(lowercased(email));
    if (it == accounts_.end())
        return 0;
    // Deleted items count as well, since they stay in the map. An unknown email gives 0, the same
    // as an account without items.
    return static_cast<std::size_t>(std::count_if(
        items_.begin(), items_.end(), [&](const auto &entry) { return entry.second.ownerId == it->second.userId; }));
}

} // namespace pellum::test
