// The REST client over real HTTP against the loopback test server.
#include "sync/APIClient.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "sync/NetworkAccess.h"
#include "sync/SignupCodeSends.h"
#include "sync/SyncTestAccess.h"

#include "support/AsyncTest.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpSocket>

#include <atomic>
#include <functional>
#include <thread>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace pellum {
namespace {

using test::awaitTask;
using test::capture;
using test::Outcome;
using test::RecordedRequest;
using test::ScriptedReply;
using test::TestServer;
using test::waitUntil;
using namespace std::chrono_literals;

const std::string kEmail = "ada@example.org";
const std::string kAuthKey = "a1b2";
const std::string kWrapped = "v1.d3JhcHBlZA==";

// Counts the writes, so a test can tell who stored the session.
class CountingSessionStore : public InMemorySessionStore {
public:
    using InMemorySessionStore::InMemorySessionStore;
    void save(const std::optional<AuthSession> &session) override
    {
        ++saves;
        InMemorySessionStore::save(session);
    }
    std::atomic<int> saves { 0 };
};

AuthSession toSession(const test::IssuedSession &issued)
{
    return { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken), issued.expiresIn,
        { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } };
}

// Whether each of this process's TCP connections to the port (by its peer)
// has Nagle's algorithm switched off, in the order of the descriptors.
std::vector<bool> promptFlagsOfConnectionsTo(int port)
{
    std::vector<bool> flags;
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return flags;
    while (const dirent *entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || fd == ::dirfd(folder))
            continue;
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM
            || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sin_family != AF_INET
            || ntohs(peer.sin_port) != port)
            continue;
        int on = 0;
        socklen_t onLength = sizeof on;
        ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &onLength);
        flags.push_back(on != 0);
    }
    ::closedir(folder);
    return flags;
}

template <typename T> QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await task;
}

template <typename T> APIError apiErrorOf(const Outcome<T> &outcome)
{
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const APIException &e) {
        return e.error();
    } catch (...) {
        ADD_FAILURE() << "not an APIError";
        return APIError::notConfigured();
    }
    ADD_FAILURE() << "the call succeeded";
    return APIError::notConfigured();
}

template <typename T> bool isCancellation(const Outcome<T> &outcome)
{
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) { }
    return false;
}

template <typename T> APIError apiErrorOf(QCoro::Task<T> task)
{
    return apiErrorOf(QCoro::waitFor(capture(std::move(task))));
}

QJsonDocument jsonOf(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text));
}

class APIClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.createAccount(kEmail, kAuthKey, kWrapped);
        issued = server.issueSession(kEmail);
        store = std::make_shared<CountingSessionStore>(toSession(issued));
    }

    std::unique_ptr<APIClient> makeClient(std::string base = {}, APITimeouts timeouts = {})
    {
        if (base.empty())
            base = server.baseURL();
        auto client = std::make_unique<APIClient>(QUrl(QString::fromStdString(base)), &network, store, timeouts);
        client->setSessionExpiredHandler([this] { ++expiredCalls; });
        return client;
    }

    std::string storedAccessToken() const
    {
        const auto session = store->load();
        return session ? session->accessToken.toStdString() : std::string();
    }

    static TestServer::Options options()
    {
        TestServer::Options o;
        o.itemQuotaBytes = 1024 * 1024;
        return o;
    }

    // Declared first, so that it stops after the client's connections are gone.
    TestServer server { options() };
    QNetworkAccessManager network;
    test::IssuedSession issued;
    std::shared_ptr<CountingSessionStore> store;
    int expiredCalls = 0;
};

// Request shape ------------------------------------------------------------

struct ShapeCase {
    const char *name;
    std::function<QCoro::Task<void>(APIClient &)> call;
    std::string method;
    std::string target;
    bool authorised;
    std::optional<std::string> body; // JSON; none: no body at all
    std::string answer; // what the server answers (200)
    std::string contentType = "application/json";
};

TEST_F(APIClientTest, EveryEndpointSendsItsMethodPathHeadersAndBody)
{
    const std::string id = "3f2a9c1e-0b7d-4e7a-9c55-1d2e3f4a5b6c";
    const std::string item = R"({"id":"n1","kind":"note","payload":"v1.x","deleted":false,"rev":1,"seq":1})";
    const std::string state = R"({"id":")" + id + R"(","size":10,"chunkCount":1,"complete":false,"chunks":[]})";
    const std::string session
        = R"({"accessToken":"new","refreshToken":"r","expiresIn":900,"user":{"id":"u","email":"e"}})";
    const QString qid = QString::fromStdString(id);
    const std::vector<ShapeCase> cases = {
        { "sign-up code", [](APIClient &c) { return c.requestSignupCode(QStringLiteral("ada@example.org")); }, "POST",
            "/api/auth/signup/code", false, R"({"email":"ada@example.org"})", "" },
        { "sign-up with code",
            [](APIClient &c) {
                return discard(c.signUp(
                    QStringLiteral("e"), QStringLiteral("k"), QStringLiteral("w/1"), QStringLiteral("123456")));
            },
            "POST", "/api/auth/signup", false, R"({"email":"e","authKey":"k","wrappedDek":"w/1","emailCode":"123456"})",
            session },
        { "sign-up without code",
            [](APIClient &c) {
                return discard(c.signUp(QStringLiteral("e"), QStringLiteral("k"), QStringLiteral("w"), std::nullopt));
            },
            "POST", "/api/auth/signup", false, R"({"email":"e","authKey":"k","wrappedDek":"w"})", session },
        { "login", [](APIClient &c) { return discard(c.logIn(QStringLiteral("e"), QStringLiteral("k"))); }, "POST",
            "/api/auth/login", false, R"({"email":"e","authKey":"k"})", session },
        { "logout", [](APIClient &c) { return c.logOut(); }, "POST", "/api/auth/logout", true, std::nullopt, "" },
        { "fetch vault", [](APIClient &c) { return discard(c.fetchVault()); }, "GET", "/api/vault", true, std::nullopt,
            R"({"wrappedDek":"v1.x"})" },
        { "update vault with e-mail",
            [](APIClient &c) {
                return c.updateVault(
                    QStringLiteral("c"), QStringLiteral("n@x"), QStringLiteral("k"), QStringLiteral("w"));
            },
            "PUT", "/api/vault", true, R"({"currentAuthKey":"c","newEmail":"n@x","newAuthKey":"k","wrappedDek":"w"})",
            "" },
        { "update vault without e-mail",
            [](APIClient &c) {
                return c.updateVault(QStringLiteral("c"), std::nullopt, QStringLiteral("k"), QStringLiteral("w"));
            },
            "PUT", "/api/vault", true, R"({"currentAuthKey":"c","newAuthKey":"k","wrappedDek":"w"})", "{}" },
        { "delete account", [](APIClient &c) { return c.deleteAccount(QStringLiteral("k")); }, "DELETE", "/api/account",
            true, R"({"authKey":"k"})", "" },
        { "pull", [](APIClient &c) { return discard(c.pull(0, 500)); }, "GET", "/api/items?since=0&limit=500", true,
            std::nullopt, R"({"items":[],"hasMore":false})" },
        { "pull from a cursor", [](APIClient &c) { return discard(c.pull(9007199254740993LL, 2)); }, "GET",
            "/api/items?since=9007199254740993&limit=2", true, std::nullopt, R"({"items":[],"hasMore":false})" },
        { "push",
            [](APIClient &c) {
                return discard(
                    c.push({ QStringLiteral("n1"), QStringLiteral("note"), QByteArray("v1.x"), false, 4 }));
            },
            "POST", "/api/items/push", true,
            R"({"id":"n1","kind":"note","payload":"v1.x","deleted":false,"baseRev":4})",
            R"({"status":"ok","rev":5,"seq":8})" },
        { "setting items", [](APIClient &c) { return discard(c.settingItems()); }, "GET", "/api/items/settings", true,
            std::nullopt, R"({"items":[)" + item + "]}" },
        { "attachment list", [](APIClient &c) { return discard(c.listAttachments()); }, "GET", "/api/attachments", true,
            std::nullopt, R"({"attachments":[],"used":0,"quota":10})" },
        { "create attachment", [qid](APIClient &c) { return discard(c.createAttachment(qid, 10)); }, "POST",
            "/api/attachments", true, R"({"id":")" + id + R"(","size":10})", state },
        { "put chunk", [qid](APIClient &c) { return c.putAttachmentChunk(qid, 3, QByteArray("\x00\x01\xff", 3)); },
            "PUT", "/api/attachments/" + id + "/chunks/3", true, std::string("\x00\x01\xff", 3), "",
            "application/octet-stream" },
        { "complete attachment", [qid](APIClient &c) { return discard(c.completeAttachment(qid)); }, "POST",
            "/api/attachments/" + id + "/complete", true, std::nullopt, state },
        { "get chunk", [qid](APIClient &c) { return discard(c.getAttachmentChunk(qid, 0)); }, "GET",
            "/api/attachments/" + id + "/chunks/0", true, std::nullopt, "bytes" },
        { "delete attachment", [qid](APIClient &c) { return c.deleteAttachment(qid); }, "DELETE",
            "/api/attachments/" + id, true, std::nullopt, "" },
        { "share keys", [](APIClient &c) { return discard(c.fetchShareKeys()); }, "GET", "/api/keys", true,
            std::nullopt, R"({"publicKey":"p"})" },
        { "put share keys",
            [](APIClient &c) {
                return c.putShareKeys({ QJsonDocument::fromJson(R"({"publicKey":"p","n":1})").object() });
            },
            "PUT", "/api/keys", true, R"({"publicKey":"p","n":1})", "" },
        { "look up a person", [](APIClient &c) { return discard(c.lookUpShareUser(QStringLiteral("b@x"))); }, "POST",
            "/api/shares/lookup", true, R"({"email":"b@x"})", R"({"userId":"u2"})" },
        { "list shares", [](APIClient &c) { return discard(c.listShares()); }, "GET", "/api/shares", true, std::nullopt,
            R"({"shares":[{"id":"s"}]})" },
        { "fetch share", [](APIClient &c) { return discard(c.fetchShare(QStringLiteral("s1"))); }, "GET",
            "/api/shares/s1", true, std::nullopt, R"({"id":"s1"})" },
        { "create share",
            [](APIClient &c) { return discard(c.createShare({ QJsonDocument::fromJson(R"({"a":1})").object() })); },
            "POST", "/api/shares", true, R"({"a":1})", R"({"id":"s1"})" },
        { "push share",
            [](APIClient &c) {
                return discard(c.pushShare(QStringLiteral("s1"), { QJsonDocument::fromJson(R"({"rev":2})").object() }));
            },
            "POST", "/api/shares/s1/push", true, R"({"rev":2})", R"({"status":"ok"})" },
        { "share members",
            [](APIClient &c) {
                return discard(
                    c.updateShareMembers(QStringLiteral("s1"), { QJsonDocument::fromJson(R"({"m":[]})").object() }));
            },
            "PUT", "/api/shares/s1/members", true, R"({"m":[]})", R"({"id":"s1"})" },
        { "accept share", [](APIClient &c) { return c.acceptShare(QStringLiteral("s1")); }, "POST",
            "/api/shares/s1/accept", true, std::nullopt, "not json" },
        { "leave share", [](APIClient &c) { return c.leaveShare(QStringLiteral("s1")); }, "DELETE",
            "/api/shares/s1/membership", true, std::nullopt, "" },
        { "end share", [](APIClient &c) { return c.endShare(QStringLiteral("s1"), 3); }, "DELETE", "/api/shares/s1?rev=3", true,
            std::nullopt, "" },
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        store->save(toSession(issued));
        const std::string path = c.target.substr(0, c.target.find('?'));
        server.script(c.method, path, ScriptedReply { 200, c.answer });
        auto client = makeClient();
        EXPECT_NO_THROW(awaitTask(c.call(*client)));

        const auto sent = server.requests();
        ASSERT_EQ(sent.size(), 1u);
        const RecordedRequest &r = sent[0];
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.header("Accept"), "application/json");
        if (c.authorised) {
            EXPECT_EQ(r.header("Authorization"), "Bearer " + issued.accessToken);
        } else {
            EXPECT_FALSE(r.hasHeader("Authorization")) << "a session exists, yet no token may be sent";
        }
        if (c.body) {
            EXPECT_EQ(r.header("Content-Type"), c.contentType);
            if (c.contentType == "application/json") {
                EXPECT_EQ(jsonOf(r.body), jsonOf(*c.body));
            } else {
                EXPECT_EQ(r.body, *c.body);
            }
        } else {
            EXPECT_FALSE(r.hasHeader("Content-Type"));
            EXPECT_TRUE(r.body.empty());
            if (c.method == "POST" || c.method == "PUT") {
                EXPECT_EQ(r.header("Content-Length"), "0");
            }
        }
    }
}

TEST_F(APIClientTest, AnswersAreReadIntoTheirRecords)
{
    server.script("GET", "/api/attachments/a/chunks/2",
        ScriptedReply {
            .status = 200, .body = std::string("\x00\x7f\x80\xff", 4), .contentType = "application/octet-stream" });
    server.script("GET", "/api/shares", ScriptedReply { 200, R"({"shares":[{"id":"s","n":9007199254740993}]})" });
    server.script("GET", "/api/vault", ScriptedReply { 200, R"({"wrappedDek":"v1.k","other":1})" });
    auto client = makeClient();
    EXPECT_EQ(awaitTask(client->getAttachmentChunk(QStringLiteral("a"), 2)), QByteArray("\x00\x7f\x80\xff", 4));
    const auto shares = awaitTask(client->listShares());
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].json.value(QStringLiteral("n")).toInteger(), 9007199254740993LL);
    EXPECT_EQ(awaitTask(client->fetchVault()), QStringLiteral("v1.k"));
}

TEST_F(APIClientTest, EmptyOrUnreadableSuccessFailsOnlyWhereARecordIsExpected)
{
    auto client = makeClient();
    server.script("GET", "/api/vault", ScriptedReply { 200, "" });
    EXPECT_EQ(apiErrorOf(client->fetchVault()), APIError::decoding());
    server.script("GET", "/api/items",
        ScriptedReply {
            200, R"({"items":[{"id":"A","kind":"note","deleted":"yes","rev":1,"seq":1}],"hasMore":false})" });
    EXPECT_EQ(apiErrorOf(client->pull(0, 500)), APIError::decoding());
    server.script("GET", "/api/shares", ScriptedReply { 200, R"({"shares":[1]})" });
    EXPECT_EQ(apiErrorOf(client->listShares()), APIError::decoding());
    server.script("POST", "/api/auth/login", ScriptedReply { 200, R"({"accessToken":"x"})" });
    EXPECT_EQ(apiErrorOf(client->logIn(QStringLiteral("e"), QStringLiteral("k"))), APIError::decoding());
    EXPECT_EQ(storedAccessToken(), issued.accessToken) << "an unreadable login stores nothing";
    server.script("PUT", "/api/vault", ScriptedReply { 204, "" });
    EXPECT_NO_THROW(
        awaitTask(client->updateVault(QStringLiteral("a"), std::nullopt, QStringLiteral("b"), QStringLiteral("c"))));
}

TEST_F(APIClientTest, BaseAddressWithOrWithoutSlashOrAPathOfItsOwn)
{
    const std::vector<std::pair<std::string, std::string>> table = { { "", "/api/items" }, { "/", "/api/items" },
        { "/x", "/x/api/items" }, { "/x/", "/x/api/items" }, { "/a%20b/c", "/a%20b/c/api/items" } };
    for (const auto &[suffix, path] : table) {
        SCOPED_TRACE(suffix);
        server.clearRequests();
        server.script("GET", path, ScriptedReply { 200, R"({"items":[],"hasMore":false})" });
        auto client = makeClient(server.baseURL() + suffix);
        EXPECT_NO_THROW(awaitTask(client->pull(0, 500)));
        const auto sent = server.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].target, path + "?since=0&limit=500");
    }
}

TEST_F(APIClientTest, IdsInPathsStayOneSegment)
{
    const std::vector<std::pair<QString, std::string>> table = {
        { QStringLiteral("3f2a9c1e-0b7d-4e7a-9c55-1d2e3f4a5b6c"), "3f2a9c1e-0b7d-4e7a-9c55-1d2e3f4a5b6c" },
        { QStringLiteral("../../items/push"), "..%2F..%2Fitems%2Fpush" },
        { QStringLiteral("a?x=1"), "a%3Fx%3D1" },
        { QStringLiteral("a#frag"), "a%23frag" },
        { QStringLiteral("a%2Fb"), "a%252Fb" },
        { QStringLiteral("a b"), "a%20b" },
        { QStringLiteral("ü"), "%C3%BC" },
        { QStringLiteral("..."), "..." },
    };
    auto client = makeClient();
    for (const auto &[id, segment] : table) {
        SCOPED_TRACE(id.toStdString());
        server.clearRequests();
        server.script("DELETE", "/api/attachments/" + segment, ScriptedReply { 204, "" });
        server.script("POST", "/api/shares/" + segment + "/accept", ScriptedReply { 204, "" });
        EXPECT_NO_THROW(awaitTask(client->deleteAttachment(id)));
        EXPECT_NO_THROW(awaitTask(client->acceptShare(id)));
        const auto sent = server.requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].target, "/api/attachments/" + segment);
        EXPECT_EQ(sent[1].target, "/api/shares/" + segment + "/accept");
    }

    server.clearRequests();
    // Ids that would not name one item are refused before anything is sent:
    // an empty id would reach the collection ("DELETE api/shares/").
    for (const QString &bad : { QString(), QStringLiteral("."), QStringLiteral("..") }) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(apiErrorOf(client->fetchShare(bad)), APIError::decoding());
        EXPECT_EQ(apiErrorOf(client->getAttachmentChunk(bad, 0)), APIError::decoding());
        EXPECT_EQ(apiErrorOf(client->pushShare(bad, {})), APIError::decoding());
        EXPECT_EQ(apiErrorOf(client->endShare(bad, 1)), APIError::decoding());
        EXPECT_EQ(apiErrorOf(client->deleteAttachment(bad)), APIError::decoding());
    }
    EXPECT_TRUE(server.requests().empty());
}

// Session and refresh ------------------------------------------------------

TEST_F(APIClientTest, SimultaneousUnauthorisedCallsShareOneRefresh)
{
    server.advanceClock(901s); // the access token has expired
    server.script("POST", "/api/auth/refresh", ScriptedReply { .delay = 300ms });
    auto client = makeClient();
    auto first = capture(client->pull(0, 500));
    auto second = capture(client->settingItems());
    auto third = capture(client->fetchVault());
    const auto a = QCoro::waitFor(first);
    const auto b = QCoro::waitFor(second);
    const auto c = QCoro::waitFor(third);
    ASSERT_FALSE(a.error);
    ASSERT_FALSE(b.error);
    ASSERT_FALSE(c.error);
    EXPECT_EQ(*c.value, QString::fromStdString(kWrapped));

    EXPECT_EQ(server.count("POST", "/api/auth/refresh"), 1u);
    const std::string renewed = storedAccessToken();
    EXPECT_NE(renewed, issued.accessToken);
    EXPECT_EQ(store->saves, 1) << "only the caller that started the refresh stores the session";
    int withOld = 0;
    int withNew = 0;
    for (const auto &r : server.requests()) {
        if (r.path == "/api/auth/refresh") {
            EXPECT_FALSE(r.hasHeader("Authorization"));
            EXPECT_EQ(jsonOf(r.body), jsonOf(R"({"refreshToken":")" + issued.refreshToken + R"("})"));
            continue;
        }
        withOld += r.header("Authorization") == "Bearer " + issued.accessToken;
        withNew += r.header("Authorization") == "Bearer " + renewed;
    }
    EXPECT_EQ(withOld, 3);
    EXPECT_EQ(withNew, 3);
    EXPECT_EQ(expiredCalls, 0);
    EXPECT_TRUE(client->hasSession());
}

TEST_F(APIClientTest, RefreshLostInTransitKeepsTheSession)
{
    server.advanceClock(901s);
    server.script("POST", "/api/auth/refresh", ScriptedReply { .status = 200, .delay = 100ms, .dropConnection = true });
    auto client = makeClient();
    auto first = capture(client->pull(0, 500));
    auto second = capture(client->pull(0, 500));
    EXPECT_EQ(apiErrorOf(QCoro::waitFor(first)).kind(), APIError::Kind::network);
    EXPECT_EQ(apiErrorOf(QCoro::waitFor(second)).kind(), APIError::Kind::network);
    EXPECT_EQ(server.count("POST", "/api/auth/refresh"), 1u);
    EXPECT_EQ(storedAccessToken(), issued.accessToken);
    EXPECT_EQ(store->saves, 0);
    EXPECT_TRUE(client->hasSession());
    EXPECT_EQ(expiredCalls, 0);

    // The next 401 starts a new refresh, which now succeeds.
    EXPECT_NO_THROW(awaitTask(client->pull(0, 500)));
    EXPECT_EQ(server.count("POST", "/api/auth/refresh"), 2u);
    EXPECT_NE(storedAccessToken(), issued.accessToken);
}

TEST_F(APIClientTest, RefusedRefreshEndsTheSessionOnce)
{
    server.advanceClock(std::chrono::seconds(31 * 24 * 3600)); // both tokens have expired
    server.script("POST", "/api/auth/refresh", ScriptedReply { .delay = 100ms });
    auto client = makeClient();
    auto first = capture(client->pull(0, 500));
    auto second = capture(client->fetchVault());
    EXPECT_EQ(apiErrorOf(QCoro::waitFor(first)), APIError::sessionExpired());
    EXPECT_EQ(apiErrorOf(QCoro::waitFor(second)), APIError::sessionExpired());
    EXPECT_EQ(server.count("POST", "/api/auth/refresh"), 1u);
    EXPECT_EQ(expiredCalls, 1);
    EXPECT_FALSE(store->load());
    EXPECT_FALSE(client->hasSession());

    // Signed out now: nothing is sent and the handler is not told again.
    server.clearRequests();
    EXPECT_EQ(apiErrorOf(client->pull(0, 500)), APIError::sessionExpired());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(expiredCalls, 1);
}

TEST_F(APIClientTest, SecondUnauthorisedAnswerAfterTheRetryEndsTheSession)
{
    server.script("GET", "/api/items", ScriptedReply { 401, R"({"error":"unauthorized"})" }, 2);
    auto client = makeClient();
    EXPECT_EQ(apiErrorOf(client->pull(0, 500)), APIError::sessionExpired());
    EXPECT_EQ(server.count("GET", "/api/items"), 2u);
    EXPECT_EQ(server.count("POST", "/api/auth/refresh"), 1u);
    EXPECT_EQ(expiredCalls, 1);
    EXPECT_FALSE(store->load());
    EXPECT_FALSE(client->hasSession());
}

TEST_F(APIClientTest, UnauthorisedAnswersOutsideTheRefreshPath)
{
    auto client = makeClient();
    // A failed login is the server's answer, not a reason to refresh.
    EXPECT_EQ(apiErrorOf(client->logIn(QString::fromStdString(kEmail), QStringLiteral("wrong"))),
        APIError::http(401, QStringLiteral("invalid_credentials")));
    // A logout is never retried, and always ends signed out.
    server.script("POST", "/api/auth/logout", ScriptedReply { 401, "" });
    EXPECT_NO_THROW(awaitTask(client->logOut()));
    EXPECT_EQ(server.count("POST", "/api/auth/refresh"), 0u);
    EXPECT_FALSE(store->load());
    EXPECT_FALSE(client->hasSession());

    server.clearRequests();
    EXPECT_EQ(apiErrorOf(client->pull(0, 500)), APIError::sessionExpired());
    EXPECT_NO_THROW(awaitTask(client->logOut()));
    EXPECT_TRUE(server.requests().empty()) << "signed out: nothing is sent";
    EXPECT_EQ(expiredCalls, 0);
}

TEST_F(APIClientTest, LogoutLostInTransitStillSignsOut)
{
    server.script("POST", "/api/auth/logout", ScriptedReply { .status = 200, .dropConnection = true });
    auto client = makeClient();
    EXPECT_NO_THROW(awaitTask(client->logOut()));
    EXPECT_FALSE(store->load());
}

// Retirement ---------------------------------------------------------------

TEST_F(APIClientTest, RetiredBeforeACallSendsNothing)
{
    auto client = makeClient();
    client->retire();
    EXPECT_TRUE(isCancellation(QCoro::waitFor(capture(client->pull(0, 500)))));
    EXPECT_TRUE(isCancellation(QCoro::waitFor(capture(client->logIn(QStringLiteral("e"), QStringLiteral("k"))))));
    EXPECT_TRUE(isCancellation(QCoro::waitFor(capture(client->logOut()))));
    EXPECT_TRUE(isCancellation(QCoro::waitFor(capture(client->fetchShare(QStringLiteral(".."))))));
    SyncTestAccess::setSession(client, std::nullopt);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(store->saves, 0);
    EXPECT_TRUE(client->hasSession());
}

// The server holds its answer far beyond any time-out of the client, so
// only the retirement can end the call (how fast is measured by the
// rest-ending benchmark).
TEST_F(APIClientTest, RetiredDuringAnExchangeEndsAtOnce)
{
    server.script("GET", "/api/items",
        ScriptedReply { .status = 200, .body = R"({"items":[],"hasMore":false})", .delay = 30min });
    auto client = makeClient();
    auto call = capture(client->pull(0, 500));
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", "/api/items") == 1; }));
    std::thread([&] { client->retire(); }).join(); // from any thread
    EXPECT_TRUE(isCancellation(QCoro::waitFor(call)));
}

TEST_F(APIClientTest, RetiredDuringTheRefreshLeavesTheStoreAlone)
{
    server.advanceClock(901s);
    server.script("POST", "/api/auth/refresh", ScriptedReply { .delay = 10s });
    auto client = makeClient();
    auto starter = capture(client->pull(0, 500));
    auto joiner = capture(client->fetchVault());
    ASSERT_TRUE(waitUntil([&] { return server.count("POST", "/api/auth/refresh") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", "/api/vault") == 1; }));
    client->retire();
    EXPECT_TRUE(isCancellation(QCoro::waitFor(starter)));
    EXPECT_TRUE(isCancellation(QCoro::waitFor(joiner)));
    EXPECT_EQ(store->saves, 0);
    EXPECT_EQ(storedAccessToken(), issued.accessToken);
    EXPECT_EQ(expiredCalls, 0);
}

TEST_F(APIClientTest, RetiredBeforeAFinalRefusalNeitherClearsNorReports)
{
    server.script("GET", "/api/items", ScriptedReply { 401, "" });
    server.script("GET", "/api/items", ScriptedReply { .status = 401, .delay = 300ms });
    auto client = makeClient();
    auto call = capture(client->pull(0, 500));
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", "/api/items") == 2; }));
    client->retire();
    EXPECT_TRUE(isCancellation(QCoro::waitFor(call)));
    EXPECT_EQ(expiredCalls, 0);
    EXPECT_EQ(store->saves, 1) << "only the refresh, before the retirement, wrote the store";
    EXPECT_TRUE(store->load());
}

TEST_F(APIClientTest, RetiredDuringRefusedRefreshNeitherClearsNorReports)
{
    server.advanceClock(std::chrono::seconds(31 * 24 * 3600));
    server.script(
        "POST", "/api/auth/refresh", ScriptedReply { .status = 401, .body = R"({"error":"x"})", .delay = 300ms });
    auto client = makeClient();
    auto call = capture(client->pull(0, 500));
    ASSERT_TRUE(waitUntil([&] { return server.count("POST", "/api/auth/refresh") == 1; }));
    client->retire();
    EXPECT_TRUE(isCancellation(QCoro::waitFor(call)));
    EXPECT_EQ(expiredCalls, 0);
    EXPECT_EQ(store->saves, 0);
}

TEST_F(APIClientTest, ClientDestroyedDuringACallEndsItSafely)
{
    server.script(
        "GET", "/api/items", ScriptedReply { .status = 200, .body = R"({"items":[],"hasMore":false})", .delay = 10s });
    server.advanceClock(901s);
    server.script("POST", "/api/auth/refresh", ScriptedReply { .delay = 10s });
    auto client = makeClient();
    auto exchange = capture(client->pull(0, 500));
    auto refreshing = capture(client->fetchVault());
    ASSERT_TRUE(waitUntil([&] { return server.count("POST", "/api/auth/refresh") == 1; }));
    client.reset();
    EXPECT_TRUE(isCancellation(QCoro::waitFor(exchange)));
    EXPECT_TRUE(isCancellation(QCoro::waitFor(refreshing)));
    EXPECT_EQ(store->saves, 0);
}

// Transport ----------------------------------------------------------------

// A server that stays silent for good: only the inactivity time-out ends
// the call (its timing is measured by the rest-ending benchmark).
TEST_F(APIClientTest, InactivityTimeOutIsANetworkError)
{
    server.script("GET", "/api/items", ScriptedReply { .status = 200, .body = "{}", .delay = 30min });
    server.script("GET", "/api/attachments/a/chunks/0",
        ScriptedReply { .status = 200, .body = "chunk", .contentType = "application/octet-stream", .delay = 400ms });
    auto client = makeClient({}, APITimeouts { 150ms, 5s });
    const APIError error = apiErrorOf(client->pull(0, 500));
    EXPECT_EQ(error.kind(), APIError::Kind::network);
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Sunucuya ulaşılamadı. Bağlantını kontrol et."));
    // Chunks have a time-out of their own.
    EXPECT_EQ(awaitTask(client->getAttachmentChunk(QStringLiteral("a"), 0)), QByteArray("chunk"));
}

TEST_F(APIClientTest, NoServerIsANetworkError)
{
    std::string base;
    {
        TestServer gone;
        base = gone.baseURL();
    }
    auto client = makeClient(base);
    EXPECT_EQ(apiErrorOf(client->pull(0, 500)).kind(), APIError::Kind::network);
    EXPECT_EQ(apiErrorOf(client->requestSignupCode(QStringLiteral("a@b.c"))).kind(), APIError::Kind::network);
}

TEST_F(APIClientTest, TokenNeverFollowsARedirectToAnotherOrigin)
{
    TestServer other;
    server.script("GET", "/api/items",
        ScriptedReply {
            .status = 302, .headers = { { "Location", other.baseURL() + "/api/items?since=0&limit=500" } } });
    auto client = makeClient();
    const APIError error = apiErrorOf(client->pull(0, 500));
    EXPECT_EQ(error.kind(), APIError::Kind::network);
    EXPECT_TRUE(other.requests().empty());

    // Within the server's own origin a redirect is followed.
    server.script("GET", "/api/items", ScriptedReply { .status = 307, .headers = { { "Location", "/api/moved" } } });
    server.script("GET", "/api/moved", ScriptedReply { 200, R"({"items":[],"hasMore":true})" });
    EXPECT_TRUE(awaitTask(client->pull(0, 500)).hasMore);
    const auto moved = server.requests("GET", "/api/moved");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].header("Authorization"), "Bearer " + issued.accessToken);
}

TEST_F(APIClientTest, ServerErrorsReachTheCallerWithTheirTexts)
{
    server.script("GET", "/api/items", ScriptedReply { 500, R"({"error":"boom","message":"Bakımdayız."})" });
    server.script("GET", "/api/vault",
        ScriptedReply { .status = 502, .body = "<html>gateway</html>", .contentType = "text/html" });
    auto client = makeClient();
    const APIError message = apiErrorOf(client->pull(0, 500));
    EXPECT_EQ(message, APIError::http(500, QStringLiteral("boom"), QStringLiteral("Bakımdayız.")));
    EXPECT_EQ(message.errorDescription(), QStringLiteral("Bakımdayız."));
    EXPECT_EQ(apiErrorOf(client->fetchVault()).errorDescription(), QStringLiteral("Sunucu hatası (502)."));
}

// Against the server's own semantics ---------------------------------------

TEST_F(APIClientTest, AccountLifeFromSignUpToDeletion)
{
    auto store2 = std::make_shared<InMemorySessionStore>();
    APIClient client(QUrl(QString::fromStdString(server.baseURL())), &network, store2);
    const QString email = QStringLiteral("grace@example.org");

    EXPECT_EQ(apiErrorOf(client.signUp(email, QStringLiteral("k1"), QStringLiteral("v1.w"), QStringLiteral("000000")))
                  .errorDescription(),
        QStringLiteral("Kod yanlış ya da süresi doldu. Yeni kod isteyebilirsin."));
    awaitTask(client.requestSignupCode(email));
    const auto code = server.signupCode(email.toStdString());
    ASSERT_TRUE(code);
    const AuthSession session
        = awaitTask(client.signUp(email, QStringLiteral("k1"), QStringLiteral("v1.w"), QString::fromStdString(*code)));
    EXPECT_EQ(store2->load(), session);
    EXPECT_TRUE(client.hasSession());
    EXPECT_EQ(
        apiErrorOf(client.signUp(email, QStringLiteral("k1"), QStringLiteral("v1.w"), QString::fromStdString(*code)))
            .errorDescription(),
        QStringLiteral("Bu e-posta ile zaten bir hesap var."));

    EXPECT_EQ(awaitTask(client.fetchVault()), QStringLiteral("v1.w"));
    EXPECT_EQ(apiErrorOf(client.updateVault(
                             QStringLiteral("wrong"), std::nullopt, QStringLiteral("k2"), QStringLiteral("v1.n")))
                  .errorDescription(),
        QStringLiteral("Mevcut ana parola hatalı."));
    awaitTask(client.updateVault(QStringLiteral("k1"), std::nullopt, QStringLiteral("k2"), QStringLiteral("v1.n")));
    EXPECT_EQ(awaitTask(client.fetchVault()), QStringLiteral("v1.n"));

    EXPECT_EQ(apiErrorOf(client.deleteAccount(QStringLiteral("k1"))).status(), 403);
    EXPECT_TRUE(store2->load()) << "a failed deletion keeps the session";
    awaitTask(client.deleteAccount(QStringLiteral("k2")));
    EXPECT_FALSE(store2->load());
    EXPECT_FALSE(client.hasSession());
    EXPECT_FALSE(server.hasAccount(email.toStdString()));

    // A fresh login replaces a session; an unknown account is refused.
    EXPECT_EQ(apiErrorOf(client.logIn(email, QStringLiteral("k2"))).errorDescription(),
        QStringLiteral("E-posta ya da ana parola hatalı."));
    const AuthSession ada = awaitTask(client.logIn(QString::fromStdString(kEmail), QString::fromStdString(kAuthKey)));
    EXPECT_EQ(store2->load(), ada);
}

TEST_F(APIClientTest, SignupCodeSendsAreLimitedByTheServer)
{
    auto throwaway = std::make_shared<InMemorySessionStore>();
    APIClient client(QUrl(QString::fromStdString(server.baseURL())), &network, throwaway);
    const QString email = QStringLiteral("new@example.org");
    for (int i = 0; i < 3; ++i)
        awaitTask(client.requestSignupCode(email));
    EXPECT_THROW(awaitTask(client.requestSignupCode(email)), SignupCodeException);
    server.script("POST", "/api/auth/signup/code", ScriptedReply { 400, R"({"error":"bad_email"})" });
    EXPECT_EQ(
        apiErrorOf(client.requestSignupCode(QStringLiteral("x"))), APIError::http(400, QStringLiteral("bad_email")));
    EXPECT_FALSE(throwaway->load());
}

TEST_F(APIClientTest, ItemsSyncWithRevisionsConflictsAndRefusals)
{
    auto client = makeClient();
    const PushResponse created
        = awaitTask(client->push({ QStringLiteral("N1"), QStringLiteral("note"), QByteArray("v1.a"), false, 0 }));
    EXPECT_EQ(created.status, PushResponse::Status::ok);
    EXPECT_EQ(created.rev, 1);
    const PushResponse updated
        = awaitTask(client->push({ QStringLiteral("N1"), QStringLiteral("note"), QByteArray("v1.b"), false, 1 }));
    EXPECT_EQ(updated.rev, 2);
    EXPECT_GT(updated.seq, created.seq);
    EXPECT_EQ(
        awaitTask(client->push({ QStringLiteral("n1"), QStringLiteral("note"), QByteArray("v1.c"), true, 1 })),
        PushResponse::conflict(2, updated.seq, QByteArray("v1.b"), false));
    awaitTask(client->push({ QStringLiteral("S1"), QStringLiteral("setting"), QByteArray("v1.s"), false, 0 }));

    const PullResponse all = awaitTask(client->pull(0, 500));
    ASSERT_EQ(all.items.size(), 2u);
    EXPECT_EQ(all.items[0],
        (RemoteItem { QStringLiteral("N1"), QStringLiteral("note"), QByteArray("v1.b"), false, 2, updated.seq }));
    EXPECT_FALSE(all.hasMore);
    EXPECT_TRUE(all.serverTime);
    const PullResponse page = awaitTask(client->pull(0, 1));
    EXPECT_EQ(page.items.size(), 1u);
    EXPECT_TRUE(page.hasMore);
    EXPECT_TRUE(awaitTask(client->pull(all.items[1].seq, 500)).items.empty());
    const auto settings = awaitTask(client->settingItems());
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].id, QStringLiteral("S1"));

    // Refusals: another account's id, an unknown item with a revision, the quota.
    server.createAccount("other@example.org", "k", "w");
    server.putItem("other@example.org", "taken", "note", "v1.o");
    EXPECT_EQ(
        apiErrorOf(client->push({ QStringLiteral("taken"), QStringLiteral("note"), QByteArray("v1.x"), false, 0 })),
        APIError::http(409, QStringLiteral("id_taken")));
    EXPECT_EQ(
        apiErrorOf(client->push({ QStringLiteral("gone"), QStringLiteral("note"), QByteArray("v1.x"), false, 3 }))
            .status(),
        404);
    const QByteArray huge(1024 * 1024 + 1, 'x');
    EXPECT_EQ(apiErrorOf(client->push({ QStringLiteral("big"), QStringLiteral("note"), huge, false, 0 })),
        APIError::http(413, QStringLiteral("quota_exceeded")));
    EXPECT_EQ(server.itemCount(kEmail), 2u);
}

} // namespace
} // namespace pellum

// Hostile servers -------------------------------------------------------------

namespace pellum {
namespace {

using test::HostileReply;

TEST_F(APIClientTest, AnswersBeyondTheirEndpointsLimitAreCutOff)
{
    auto client = makeClient();
    const QString unexpected = QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi.");
    struct Case {
        const char *name;
        HostileReply reply;
    };
    const std::vector<Case> cases = {
        // Well-formed JSON that would read as a wrapped key: only its size is wrong.
        { "announced length", { .mode = HostileReply::Mode::oversized, .body = R"({"wrappedDek":"v1.x"})", .bytes = 32u << 20 } },
        { "no length, never ending", { .mode = HostileReply::Mode::endless, .body = R"({"wrappedDek":")", .bytes = 64u << 20 } },
        { "an error body", { .mode = HostileReply::Mode::endless, .status = 500, .body = R"({"error":")", .bytes = 64u << 20 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.hostileBytesSent();
        server.hostile("GET", "/api/vault", c.reply);
        const APIError error = apiErrorOf(client->fetchVault());
        EXPECT_EQ(error.kind(), APIError::Kind::decoding);
        EXPECT_EQ(error.errorDescription(), unexpected);
        // The client hung up long before the server was done.
        EXPECT_LT(server.hostileBytesSent() - before, c.reply.bytes / 2);
    }
    // A pull page may be far larger than a control answer.
    server.hostile("GET", "/api/items",
        { .mode = HostileReply::Mode::oversized, .body = R"({"items":[],"hasMore":false})", .bytes = 4u << 20 });
    EXPECT_FALSE(awaitTask(client->pull(0, 500)).hasMore);
    // ... but never larger than what its items can hold: a page of one or
    // two items is cut off a little past that many sealed items.
    server.hostile("GET", "/api/items",
        { .mode = HostileReply::Mode::oversized, .body = R"({"items":[],"hasMore":false})", .bytes = 4u << 20 });
    EXPECT_EQ(apiErrorOf(client->pull(0, 2)).kind(), APIError::Kind::decoding);
    const std::size_t before = server.hostileBytesSent();
    server.hostile("GET", "/api/items",
        { .mode = HostileReply::Mode::endless, .body = R"({"items":[{"id":")", .bytes = 64u << 20 });
    EXPECT_EQ(apiErrorOf(client->pull(0, 1)).kind(), APIError::Kind::decoding);
    EXPECT_LT(server.hostileBytesSent() - before, std::size_t(8) << 20);
}

TEST_F(APIClientTest, ADrippingServerMeetsTheOverallDeadline)
{
    // One byte every 50 ms never trips the inactivity time-out; only the
    // overall deadline (short here) ends the exchange.
    const std::string body = R"({"wrappedDek":"v1.)" + std::string(200, 'x') + R"("})";
    server.hostile("GET", "/api/vault", { .mode = HostileReply::Mode::dripping, .body = body, .interval = 50ms });
    auto client = makeClient({}, APITimeouts { .json = 30s, .chunk = 120s, .deadline = 300ms });
    const APIError error = apiErrorOf(client->fetchVault());
    EXPECT_EQ(error.kind(), APIError::Kind::network);
    EXPECT_LT(server.hostileBytesSent(), body.size());
    // The next request goes through as usual.
    EXPECT_EQ(awaitTask(client->fetchVault()), QString::fromStdString(kWrapped));
}

TEST_F(APIClientTest, LargeBodiesAreNotHeldBackByNaglesAlgorithm)
{
    TestServer::Options kept;
    kept.keepAlive = true;
    TestServer keeping(kept);
    const int port = QUrl(QString::fromStdString(keeping.baseURL())).port();
    const std::string path = "/api/attachments/a/chunks/0";

    // A socket of our own to the server: switched once, then left alone; one
    // to another server is not touched.
    QTcpSocket own;
    own.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    ASSERT_TRUE(own.waitForConnected(5000));
    QTcpSocket other;
    other.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(QUrl(QString::fromStdString(server.baseURL())).port()));
    ASSERT_TRUE(other.waitForConnected(5000));
    EXPECT_EQ(own.socketOption(QAbstractSocket::LowDelayOption).toInt(), 0);
    EXPECT_EQ(sendPromptlyOnConnectionsTo(QUrl(QString::fromStdString(keeping.baseURL()))), 1);
    EXPECT_EQ(own.socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    EXPECT_EQ(other.socketOption(QAbstractSocket::LowDelayOption).toInt(), 0);
    EXPECT_EQ(sendPromptlyOnConnectionsTo(QUrl(QString::fromStdString(keeping.baseURL()))), 0);
    own.abort();
    other.abort();

    keeping.createAccount(kEmail, kAuthKey, kWrapped);
    const test::IssuedSession session = keeping.issueSession(kEmail);
    keeping.script("PUT", path, ScriptedReply { 200, "" });
    QNetworkAccessManager access;
    APIClient client(QUrl(QString::fromStdString(keeping.baseURL())), &access,
        std::make_shared<InMemorySessionStore>(toSession(session)));

    // The connection that carried a whole chunk sends promptly from then on.
    const QByteArray chunk(1'048'604, 'c');
    awaitTask(client.putAttachmentChunk(QStringLiteral("a"), 0, chunk));
    EXPECT_EQ(promptFlagsOfConnectionsTo(port), std::vector<bool> { true });
    const std::vector<RecordedRequest> sent = keeping.requests("PUT", path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, chunk.toStdString());
}

TEST_F(APIClientTest, ServerMessagesAreShownAsOneShortParagraph)
{
    QString endless;
    for (int i = 0; i < 2'500; ++i) // 32 500 characters, within an error body's limit
        endless += QStringLiteral("Satır\n\u202Ebozuk ");
    struct Case {
        const char *name;
        QString message;
        QString shown;
    };
    const std::vector<Case> cases = {
        { "short", QStringLiteral("Bakımdayız."), QStringLiteral("Bakımdayız.") },
        { "lines and controls", QStringLiteral("  Bakım\r\n\tvar.\u0007 Sonra gel.  "),
            QStringLiteral("Bakım var. Sonra gel.") },
        { "32 500 characters", endless, {} },
        // Beyond the limit of an error body nothing of it is read.
        { "160 000 characters", QString(160'000, QLatin1Char('x')),
            QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi.") },
    };
    auto client = makeClient();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject body { { QStringLiteral("error"), QStringLiteral("boom") },
            { QStringLiteral("message"), c.message } };
        server.script("GET", "/api/items",
            ScriptedReply { 503, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString() });
        const QString shown = apiErrorOf(client->pull(0, 500)).errorDescription();
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.shown);
            continue;
        }
        EXPECT_LE(shown.size(), 301);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Satır bozuk Satır")));
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
        EXPECT_FALSE(shown.contains(QChar(0x202E)));
    }
}

} // namespace
} // namespace pellum
