#include "ai/AnthropicClient.h"

#include "platform/ContinuousClock.h"
#include "support/AsyncTest.h"
#include "support/NoPauseClock.h"
#include "support/TestServer.h"
#include "sync/CancellationError.h"
#include "sync/NetworkAccess.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace pellum {
namespace {

using Kind = AnthropicError::Kind;
using std::chrono::milliseconds;

const std::string kKey = "sk-ant-test-key-0001";

// What one operation ended with, as one comparable text.
std::string outcomeOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AnthropicError &e) {
        return "error:" + e.description().toStdString();
    } catch (const VoiceConvertError &e) {
        return "voice:" + e.description().toStdString();
    } catch (const CancellationError &) {
        return "cancelled";
    }
}

std::string errorText(Kind kind)
{
    return "error:" + AnthropicError(kind).description().toStdString();
}

class AnthropicClientTest : public ::testing::Test {
protected:
    AnthropicClientTest()
        : client(QUrl(QString::fromStdString(server.baseURL())), sharedNetworkAccessManager(), clock)
    {
        server.addAnthropicKey(kKey);
    }

    std::string polish(const QString &text, const std::string &key = kKey)
    {
        try {
            return "ok:"
                + test::awaitTask(client.polish(QString::fromStdString(key), text, AICancellation::make()))
                      .toStdString();
        } catch (...) {
            // Compared as its outcome text; a failure of no known kind is
            // thrown on by outcomeOf and fails the test.
            return outcomeOf(std::current_exception());
        }
    }
    std::string testKey(const std::string &key)
    {
        try {
            test::awaitTask(client.testKey(QString::fromStdString(key), AICancellation::make()));
            return "ok";
        } catch (...) {
            // Compared as its outcome text; a failure of no known kind is
            // thrown on by outcomeOf and fails the test.
            return outcomeOf(std::current_exception());
        }
    }
    std::size_t messagesSent() const { return server.count("POST", "/v1/messages"); }

    test::TestServer server;
    test::NoPauseClock clock;
    AnthropicClient client;
};

test::ScriptedReply status(
    int code, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {})
{
    test::ScriptedReply reply;
    reply.status = code;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

TEST_F(AnthropicClientTest, InputLimitsAreCheckedBeforeAnyRequest)
{
    EXPECT_EQ(polish(u" \t\n\u00a0\r\n"_s), errorText(Kind::emptyText));
    // 39 998 units and one astral character (two units): exactly the limit.
    const QString atLimit = QString(39998, u'a') + u"\U0001F600"_s;
    ASSERT_EQ(atLimit.size(), 40000);
    EXPECT_EQ(polish(atLimit), "ok:" + atLimit.toStdString());
    EXPECT_EQ(messagesSent(), 1u);
    EXPECT_EQ(polish(atLimit + u"b"_s), errorText(Kind::tooLong));
    EXPECT_EQ(messagesSent(), 1u);
}

TEST_F(AnthropicClientTest, TheRequestCarriesTheHeadersAndTheWrappedNote)
{
    EXPECT_EQ(polish(u"Merhba dünya/ https://x.y \n"_s), "ok:Merhba dünya/ https://x.y");
    const auto sent = server.requests("POST", "/v1/messages");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("x-api-key"), kKey);
    EXPECT_EQ(sent[0].header("anthropic-version"), "2026-10-21");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(sent[0].body)).object();
    EXPECT_EQ(body.value(u"system"_s).toString(), anthropic::polishSystemText());
    EXPECT_EQ(anthropic::polishSystemText().toUtf8().size(), 764);
    EXPECT_EQ(anthropic::tidySystemText().toUtf8().size(), 857);
    // Slashes go out unescaped, the note untrimmed.
    EXPECT_NE(sent[0].body.find("dünya/ https://x.y \\n\\n</note>"), std::string::npos) << sent[0].body;
}

TEST_F(AnthropicClientTest, StatusesRetriesAndPauses)
{
    using Replies = std::vector<test::ScriptedReply>;
    const auto retryAfter = [](std::string value) {
        return status(429, "{}", { { "Retry-After", std::move(value) } });
    };
    struct Case {
        const char *name;
        Replies replies;
        std::string outcome; // "ok" for the note back
        std::size_t requests;
        std::vector<milliseconds> pauses;
    };
    const std::vector<Case> cases = {
        { "429 with 2.5 s", { retryAfter("2.5") }, "ok", 2, { milliseconds(2500) } },
        { "429 with 61 s", { retryAfter("61") }, "ok", 2, { milliseconds(1000) } },
        { "429 with trailing text", { retryAfter("5s") }, "ok", 2, { milliseconds(1000) } },
        { "429 with a date", { retryAfter("Wed, 21 Oct 2026 07:28:00 GMT") }, "ok", 2, { milliseconds(1000) } },
        { "429 twice", { retryAfter("1"), retryAfter("1") }, errorText(Kind::rateLimited), 2, { milliseconds(1000) } },
        { "503 then 200", { status(503) }, "ok", 2, { milliseconds(1000) } },
        { "503 twice", { status(503), status(503) }, errorText(Kind::unavailable), 2, { milliseconds(1000) } },
        { "301 is not followed", { status(301, {}, { { "Location", "/v1/messages" } }) }, errorText(Kind::unavailable),
            1, {} },
        { "400 CREDIT",
            { status(400, R"({"error":{"type":"invalid_request_error","message":"Your CREDIT balance is too low"}})") },
            errorText(Kind::noCredit), 1, {} },
        { "400 not JSON", { status(400, "credit") }, errorText(Kind::unavailable), 1, {} },
        { "401", { status(401) }, errorText(Kind::invalidKey), 1, {} },
        { "403", { status(403) }, errorText(Kind::invalidKey), 1, {} },
        { "402", { status(402) }, errorText(Kind::noCredit), 1, {} },
        { "404", { status(404) }, errorText(Kind::unavailable), 1, {} },
        { "408 then 200", { status(408) }, "ok", 2, { milliseconds(1000) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        clock.asked.clear();
        for (const auto &reply : c.replies)
            server.script("POST", "/v1/messages", reply);
        EXPECT_EQ(polish(u"not"_s), c.outcome == "ok" ? "ok:not" : c.outcome);
        EXPECT_EQ(messagesSent(), c.requests);
        std::vector<milliseconds> pauses;
        for (auto d : clock.asked)
            pauses.push_back(std::chrono::duration_cast<milliseconds>(d));
        EXPECT_EQ(pauses, c.pauses);
        server.clearScripts();
    }
}

TEST_F(AnthropicClientTest, EventStreams)
{
    const auto raw = [](std::string stream) {
        test::MessagesReply reply;
        reply.raw = std::move(stream);
        return reply;
    };
    const std::string delta = R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Tamam"}})";
    const std::string stop = R"({"type":"message_stop"})";
    test::MessagesReply crlf;
    crlf.crlf = true;
    crlf.deltas = std::vector<std::string> { "Mer", "haba" };
    test::MessagesReply noStop;
    noStop.messageStop = false;
    test::MessagesReply refusal;
    refusal.stopReason = "refusal";
    test::MessagesReply maxTokens;
    maxTokens.stopReason = "max_tokens";
    test::MessagesReply padded;
    padded.deltas = std::vector<std::string> { "\n  Merhaba", "\u00a0\n" };
    const auto errorEvent = [](std::string type, std::string message = {}) {
        test::MessagesReply reply;
        reply.errorType = std::move(type);
        reply.errorMessage = std::move(message);
        return reply;
    };
    struct Case {
        const char *name;
        test::MessagesReply reply;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        { "CR LF lines", crlf, "ok:Merhaba" },
        { "data: without a space", raw("data:" + delta + "\n\ndata:" + stop + "\n\n"), "ok:Tamam" },
        { "data: with two spaces", raw("data:  " + delta + "\n\ndata: " + stop + "\n\n"), "ok:Tamam" },
        { "two data lines of one event",
            raw("data: {\"type\":\"content_block_delta\",\ndata: "
                "\"delta\":{\"type\":\"text_delta\",\"text\":\"İki\"}}\n\n"
                "data: "
                + stop + "\n\n"),
            "ok:İki" },
        { "last event without its blank line", raw("data: " + delta + "\n\ndata: " + stop), "ok:Tamam" },
        { "no message_stop", noStop, errorText(Kind::unavailable) },
        { "not JSON", raw("data: {oops\n\ndata: " + stop + "\n\n"), errorText(Kind::unavailable) },
        { "JSON that is no object", raw("data: [1]\n\ndata: " + stop + "\n\n"), errorText(Kind::unavailable) },
        { "object without type is ignored", raw("data: {\"x\":1}\n\ndata: " + delta + "\n\ndata: " + stop),
            "ok:Tamam" },
        { "other lines are ignored", raw("event: ping\n: comment\nid: 4\n\ndata: " + delta + "\n\ndata: " + stop),
            "ok:Tamam" },
        { "refusal", refusal, errorText(Kind::refused) },
        { "max_tokens", maxTokens, errorText(Kind::tooLong) },
        { "reply is trimmed", padded, "ok:Merhaba" },
        { "authentication error event", errorEvent("authentication_error"), errorText(Kind::invalidKey) },
        { "permission error event", errorEvent("permission_error"), errorText(Kind::invalidKey) },
        { "billing error event", errorEvent("billing_error"), errorText(Kind::noCredit) },
        { "rate limit error event", errorEvent("rate_limit_error"), errorText(Kind::rateLimited) },
        { "credit in an invalid request", errorEvent("invalid_request_error", "no Credit left"),
            errorText(Kind::noCredit) },
        { "other invalid request", errorEvent("invalid_request_error", "too long"), errorText(Kind::unavailable) },
        { "overloaded error event", errorEvent("overloaded_error"), errorText(Kind::unavailable) },
        { "empty reply", raw("data: " + stop + "\n\n"), errorText(Kind::failed) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.scriptMessages(c.reply);
        EXPECT_EQ(polish(u"not"_s), c.outcome);
    }
}

TEST_F(AnthropicClientTest, ReplyBudget)
{
    const QString note(100, u'a'); // budget 150 + 200
    const auto replyOf = [&](qsizetype units) {
        test::MessagesReply reply;
        reply.deltas = std::vector<std::string> { std::string(std::size_t(units), 'b') };
        server.scriptMessages(reply);
        return polish(note);
    };
    EXPECT_EQ(anthropic::replyBudget(101), 352);
    EXPECT_EQ(replyOf(350), "ok:" + std::string(350, 'b'));
    EXPECT_EQ(replyOf(351), errorText(Kind::failed));
}

TEST_F(AnthropicClientTest, CutStreamsAndOversizedBodies)
{
    test::MessagesReply cut;
    cut.cut = true;
    server.scriptMessages(cut);
    EXPECT_EQ(polish(u"kesik"_s), "ok:kesik");
    EXPECT_EQ(messagesSent(), 2u);
    server.clearRequests();
    server.scriptMessages(cut, 2);
    EXPECT_EQ(polish(u"kesik"_s), errorText(Kind::unavailable));
    EXPECT_EQ(messagesSent(), 2u);

    test::HostileReply big;
    big.mode = test::HostileReply::Mode::oversized;
    big.body = "{}";
    big.bytes = std::size_t(anthropic::kMaxMessagesBody) + 1;
    server.hostile("POST", "/v1/messages", big);
    EXPECT_EQ(polish(u"büyük"_s), errorText(Kind::unavailable));
    big.bytes = std::size_t(anthropic::kMaxKeyTestBody) + 1;
    server.hostile("GET", "/v1/models", big);
    EXPECT_EQ(testKey(kKey), errorText(Kind::unavailable));
}

TEST_F(AnthropicClientTest, KeyTest)
{
    EXPECT_EQ(testKey(kKey), "ok");
    EXPECT_EQ(testKey("sk-ant-unknown"), errorText(Kind::invalidKey));
    const auto sent = server.requests("GET", "/v1/models");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].query, "limit=1");
    EXPECT_EQ(sent[0].header("anthropic-version"), "2026-10-21");
    EXPECT_FALSE(sent[0].hasHeader("content-type"));
    server.script("GET", "/v1/models", status(500));
    EXPECT_EQ(testKey(kKey), "ok");
    EXPECT_EQ(clock.asked.size(), 1u);
}

// A machine without a connection is told so; a server that refuses the
// connection is the service not answering. Both are tried twice.
TEST_F(AnthropicClientTest, NoConnectionIsToldApartFromAServiceThatDoesNotAnswer)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const struct {
        QString baseURL;
        Kind kind;
    } cases[] = {
        { u"https://anahtar-denemesi.invalid"_s, Kind::offline },
        { u"http://127.0.0.1:%1"_s.arg(closedPort), Kind::unavailable },
    };
    for (const auto &c : cases) {
        test::NoPauseClock pauses;
        AnthropicClient unreachable(QUrl(c.baseURL), sharedNetworkAccessManager(), pauses);
        std::string outcome;
        try {
            test::awaitTask(unreachable.testKey(QString::fromStdString(kKey), AICancellation::make()));
            outcome = "ok";
        } catch (...) {
            // Compared as its outcome text below.
            outcome = outcomeOf(std::current_exception());
        }
        EXPECT_EQ(outcome, errorText(c.kind)) << c.baseURL.toStdString();
        EXPECT_EQ(pauses.asked.size(), 1u) << c.baseURL.toStdString();
    }
    EXPECT_EQ(AnthropicError(Kind::offline).description(), u"İnternet bağlantısı yok. Bağlanınca tekrar dene."_s);
}

TEST_F(AnthropicClientTest, TidyTranscript)
{
    const auto tidy = [&](const QString &transcript) {
        try {
            const VoiceNoteDraft draft = test::awaitTask(
                client.tidyTranscript(QString::fromStdString(kKey), transcript, AICancellation::make()));
            return "ok:" + draft.title.toStdString() + "|" + draft.body.toStdString();
        } catch (...) {
            // Compared as its outcome text; a failure of no known kind is
            // thrown on by outcomeOf and fails the test.
            return outcomeOf(std::current_exception());
        }
    };
    const auto voice
        = [](VoiceConvertError::Kind kind) { return "voice:" + VoiceConvertError(kind).description().toStdString(); };
    EXPECT_EQ(tidy(u"  \n"_s), voice(VoiceConvertError::Kind::noSpeech));
    EXPECT_EQ(tidy(QString(40001, u'a')), voice(VoiceConvertError::Kind::tooLong));
    EXPECT_EQ(messagesSent(), 0u);
    EXPECT_EQ(tidy(u"## Alışveriş\n\nsüt al\n- [ ] ekmek"_s), "ok:Alışveriş|süt al\n- [ ] ekmek");
    EXPECT_NE(server.requests("POST", "/v1/messages").at(0).body.find("<transcript>\\n"), std::string::npos);
    test::MessagesReply refusal;
    refusal.stopReason = "refusal";
    server.scriptMessages(refusal);
    EXPECT_EQ(tidy(u"x"_s), voice(VoiceConvertError::Kind::refused));
    test::MessagesReply onlyHashes;
    onlyHashes.deltas = std::vector<std::string> { "###\nbody" };
    server.scriptMessages(onlyHashes);
    EXPECT_EQ(tidy(u"x"_s), voice(VoiceConvertError::Kind::failed));
    server.script("POST", "/v1/messages", status(401));
    EXPECT_EQ(tidy(u"x"_s), errorText(Kind::invalidKey));
}

TEST_F(AnthropicClientTest, CancellingTheTransferOrThePause)
{
    // A transfer in flight.
    {
        test::MessagesReply slow;
        slow.chunkDelay = milliseconds(300);
        server.scriptMessages(slow);
        const AICancel cancel = AICancellation::make();
        auto running = test::capture(client.polish(QString::fromStdString(kKey), u"yavaş"_s, cancel));
        ASSERT_TRUE(test::waitUntil([&] { return messagesSent() == 1; }));
        cancel->cancel();
        const auto outcome = QCoro::waitFor(std::move(running));
        EXPECT_EQ(outcomeOf(outcome.error), "cancelled");
    }
    // The pause before the retry.
    {
        server.clearRequests();
        clock.hold = true;
        server.script("POST", "/v1/messages", status(503));
        const AICancel cancel = AICancellation::make();
        auto running = test::capture(client.polish(QString::fromStdString(kKey), u"bekle"_s, cancel));
        ASSERT_TRUE(test::waitUntil([&] { return clock.asked.size() == 1; }));
        cancel->cancel();
        const auto outcome = QCoro::waitFor(std::move(running));
        EXPECT_EQ(outcomeOf(outcome.error), "cancelled");
        EXPECT_EQ(messagesSent(), 1u);
    }
}

TEST(AnthropicClientOrigin, OnlyHTTPSOrTheLoopbackAddress)
{
    test::TestServer server;
    server.addAnthropicKey(kKey);
    test::NoPauseClock clock;
    AnthropicClient byName(
        QUrl(QStringLiteral("http://localhost:%1").arg(server.port())), sharedNetworkAccessManager(), clock);
    EXPECT_THROW(test::awaitTask(byName.testKey(QString::fromStdString(kKey), AICancellation::make())), AnthropicError);
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST(AnthropicRetryAfter, ExactNumbersOnly)
{
    EXPECT_EQ(anthropic::retryAfter("2.5"), milliseconds(2500));
    EXPECT_EQ(anthropic::retryAfter("60"), milliseconds(60000));
    for (const char *bad : { "61", " 5", "5 ", "0", "-1", "+3", "nan", "inf", "", "Wed, 21 Oct 2026 07:28:00 GMT" })
        EXPECT_EQ(anthropic::retryAfter(bad), std::nullopt) << bad;
}

} // namespace
} // namespace pellum
