/*
 * Checks how the sync records pass between JSON and C++ values, and which text an API error shows
 * the user. Answers are kept in tables: a row's bytes go through a static decode and the result is
 * compared whole with the expected record, or with none when the decoder must refuse the answer.
 * Requests are checked the other way, from the record to the JSON object it writes. Error answers
 * go through APIError::fromResponse, which turns a status and a body into an error whose
 * errorDescription is then compared with the exact Turkish text. The tests share no state and need
 * no server.
 */
#include "sync/WireRecords.h"
#include "sync/APIError.h"
#include "sync/AuthSession.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <functional>

namespace pellum {
namespace {

// Takes the length from the compiler instead of looking for a terminating zero, so the bytes are
// exactly those between the quotes. ""_b therefore gives an array of size 0, which the empty body
// rows rely on.
QByteArray operator""_b(const char *text, std::size_t size)
{
    return QByteArray(text, static_cast<qsizetype>(size));
}

// Each row decodes one answer; `expected` is none when it must not decode.
struct PullCase {
    // Handed to SCOPED_TRACE, so a failure inside the loop says which row it came from.
    const char *name;
    QByteArray json;
    std::optional<PullResponse> expected;
};

// Pins down which fields of a pull answer may be absent. payload, deleted and serverTime fall back
// to a default when missing or null, while rev and hasMore are required. A field that is present
// with the wrong type refuses the whole answer, and so does a single bad item: no partial list
// comes back.
TEST(WireRecords, PullResponseReadsItsDefaultsAndRefusesWrongTypes)
{
    // The counters differ, 3 for rev and 9 for seq, so that a decoder which swapped them would
    // fail the comparison.
    const RemoteItem full { QStringLiteral("A"), QStringLiteral("note"), QByteArray("v1.x"), true, 3, 9 };
    // The same item with the defaults filled in: an empty payload and not deleted. Three rows
    // expect it, from missing keys, from nulls and with unknown keys around it.
    const RemoteItem bare { QStringLiteral("A"), QStringLiteral("note"), QByteArray(), false, 3, 9 };
    // The counter limit is 2^53 = 9007199254740992, itself still accepted. One more,
    // 9007199254740993, has no exact double and would round down to the limit, so a decoder that
    // reads counters as doubles would let it through; the check has to see the exact integer.
    // 9223372036854775808 is 2^63, one past the largest signed 64-bit value, and must be refused,
    // not wrapped to a negative number or clamped.
    const std::vector<PullCase> cases = {
        { "full item",
            R"({"items":[{"id":"A","kind":"note","payload":"v1.x","deleted":true,"rev":3,"seq":9}],"hasMore":true,"serverTime":"2024-01-02T03:04:05.678Z"})"_b,
            PullResponse { { full }, true, QStringLiteral("2024-01-02T03:04:05.678Z") } },
        // A payload beyond ASCII is no sealed text; it is kept as it came, to
        // fail when it is opened.
        { "payload beyond ASCII",
            R"({"items":[{"id":"A","kind":"note","payload":"v1.\u00e7\/ş","rev":3,"seq":9}],"hasMore":false})"_b,
            PullResponse { { { QStringLiteral("A"), QStringLiteral("note"), QByteArray("v1.\xC3\xA7/\xC5\x9F"), false,
                               3, 9 } },
                false, std::nullopt } },
        { "payload and deleted missing", R"({"items":[{"id":"A","kind":"note","rev":3,"seq":9}],"hasMore":false})"_b,
            PullResponse { { bare }, false, std::nullopt } },
        { "payload, deleted and serverTime null",
            R"({"items":[{"id":"A","kind":"note","payload":null,"deleted":null,"rev":3,"seq":9}],"hasMore":false,"serverTime":null})"_b,
            PullResponse { { bare }, false, std::nullopt } },
        { "unknown keys everywhere",
            R"({"x":1,"items":[{"id":"A","kind":"note","rev":3,"seq":9,"owner":{"a":[]}}],"hasMore":false,"next":"z"})"_b,
            PullResponse { { bare }, false, std::nullopt } },
        { "exact counters up to 2^53",
            R"({"items":[{"id":"A","kind":"note","rev":9007199254740992,"seq":9007199254740991}],"hasMore":false})"_b,
            PullResponse { { { QStringLiteral("A"), QStringLiteral("note"), QByteArray(), false, 9007199254740992LL,
                               9007199254740991LL } },
                false, std::nullopt } },
        // Numbers no server hands out: stored, they would stop every later
        // pull or go back to the server as base revisions.
        { "seq beyond 2^53",
            R"({"items":[{"id":"A","kind":"note","rev":1,"seq":9007199254740993}],"hasMore":false})"_b, std::nullopt },
        { "seq 2^63-1", R"({"items":[{"id":"A","kind":"note","rev":1,"seq":9223372036854775807}],"hasMore":false})"_b,
            std::nullopt },
        { "rev beyond 2^53",
            R"({"items":[{"id":"A","kind":"note","rev":9007199254740993,"seq":1}],"hasMore":false})"_b, std::nullopt },
        { "negative rev", R"({"items":[{"id":"A","kind":"note","rev":-1,"seq":1}],"hasMore":false})"_b, std::nullopt },
        { "negative seq", R"({"items":[{"id":"A","kind":"note","rev":1,"seq":-5}],"hasMore":false})"_b, std::nullopt },
        { "deleted as a string",
            R"({"items":[{"id":"A","kind":"note","deleted":"yes","rev":3,"seq":9}],"hasMore":false})"_b, std::nullopt },
        { "payload as a number",
            R"({"items":[{"id":"A","kind":"note","payload":5,"rev":3,"seq":9}],"hasMore":false})"_b, std::nullopt },
        { "rev missing", R"({"items":[{"id":"A","kind":"note","seq":9}],"hasMore":false})"_b, std::nullopt },
        { "rev null", R"({"items":[{"id":"A","kind":"note","rev":null,"seq":9}],"hasMore":false})"_b, std::nullopt },
        { "rev with a fraction", R"({"items":[{"id":"A","kind":"note","rev":1.5,"seq":9}],"hasMore":false})"_b,
            std::nullopt },
        { "seq out of range",
            R"({"items":[{"id":"A","kind":"note","rev":1,"seq":9223372036854775808}],"hasMore":false})"_b,
            std::nullopt },
        { "hasMore missing", R"({"items":[]})"_b, std::nullopt },
        { "serverTime a number", R"({"items":[],"hasMore":false,"serverTime":5})"_b, std::nullopt },
        { "item not an object", R"({"items":[1],"hasMore":false})"_b, std::nullopt },
        { "not JSON", "<html>"_b, std::nullopt },
        { "empty body", ""_b, std::nullopt },
        { "an array", "[]"_b, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compares two optionals: a refused answer equals only an expected none, and a decoded one
        // must match in its value too.
        EXPECT_EQ(PullResponse::decode(c.json), c.expected);
    }
}

// The same layout as PullCase, for the answer to a push.
struct PushCase {
    const char *name;
    QByteArray json;
    std::optional<PushResponse> expected;
};

// The status string is matched exactly, case included, and decides which other fields are looked
// at. An unknown or missing status refuses the answer even when rev is good.
TEST(WireRecords, PushResponseChoosesItsShapeByStatus)
{
    // A missing or null seq becomes 0, while rev is required. An ok answer never looks at payload,
    // deleted or alreadyAccepted, so "deleted":"x" does no harm there, yet a seq of the wrong type
    // still refuses it. In a conflict those same fields count: they take defaults when absent or
    // null, and a wrong type such as "payload":false refuses the answer. The last argument of
    // conflict() is alreadyAccepted, left out where the row expects false.
    const std::vector<PushCase> cases = {
        { "ok without seq", R"({"status":"ok","rev":5})"_b, PushResponse::ok(5, 0) },
        { "ok with seq", R"({"status":"ok","rev":5,"seq":11})"_b, PushResponse::ok(5, 11) },
        { "ok ignores conflict fields", R"({"status":"ok","rev":5,"seq":1,"payload":"v1.y","deleted":true})"_b,
            PushResponse::ok(5, 1) },
        { "ok ignores even badly typed conflict fields", R"({"status":"ok","rev":5,"deleted":"x"})"_b,
            PushResponse::ok(5, 0) },
        { "bare conflict", R"({"status":"conflict","rev":7,"seq":12})"_b,
            PushResponse::conflict(7, 12, QByteArray(), false) },
        { "full conflict", R"({"status":"conflict","rev":7,"seq":12,"payload":"v1.z","deleted":true})"_b,
            PushResponse::conflict(7, 12, QByteArray("v1.z"), true) },
        { "conflict with nulls", R"({"status":"conflict","rev":7,"seq":null,"payload":null,"deleted":null})"_b,
            PushResponse::conflict(7, 0, QByteArray(), false) },
        { "conflict with our push taken before", R"({"status":"conflict","rev":7,"alreadyAccepted":true})"_b,
            PushResponse::conflict(7, 0, QByteArray(), false, true) },
        { "ok ignores alreadyAccepted", R"({"status":"ok","rev":5,"alreadyAccepted":true})"_b, PushResponse::ok(5, 0) },
        { "alreadyAccepted as a string", R"({"status":"conflict","rev":7,"alreadyAccepted":"yes"})"_b, std::nullopt },
        { "ok without rev", R"({"status":"ok","seq":1})"_b, std::nullopt },
        { "status in another case", R"({"status":"OK","rev":5})"_b, std::nullopt },
        { "unknown status", R"({"status":"accepted","rev":5})"_b, std::nullopt },
        { "status missing", R"({"rev":5})"_b, std::nullopt },
        { "conflict payload as a flag", R"({"status":"conflict","rev":7,"payload":false})"_b, std::nullopt },
        { "seq as a string", R"({"status":"ok","rev":5,"seq":"1"})"_b, std::nullopt },
        { "negative rev", R"({"status":"ok","rev":-3})"_b, std::nullopt },
        { "conflict rev beyond 2^53", R"({"status":"conflict","rev":9007199254740993})"_b, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PushResponse::decode(c.json), c.expected);
    }
}

// Covers the remaining records: for each, an answer that reads, then answers spoiled in one place,
// so that a refusal can be traced to that one field.
TEST(WireRecords, SessionAndAttachmentRecordsRead)
{
    const AuthSession session { QStringLiteral("a"), QStringLiteral("r"), 900,
        { QStringLiteral("u1"), QStringLiteral("x@y.z") } };
    // Unknown keys are skipped at both levels, "name" inside the user and "extra" beside it.
    EXPECT_EQ(
        AuthSession::decode(
            R"({"accessToken":"a","refreshToken":"r","expiresIn":900,"user":{"id":"u1","email":"x@y.z","name":"n"},"extra":1})"_b),
        session);
    // A session must survive its own encoding unchanged, so encoded() and decode() have to be
    // altered together.
    EXPECT_EQ(AuthSession::decode(session.encoded()), session);
    // The user object is required, and so is the email inside it, as the last of these three
    // shows. Between them, a lifetime given as the string "900" is refused and not converted.
    EXPECT_FALSE(AuthSession::decode(R"({"accessToken":"a","refreshToken":"r","expiresIn":900})"_b));
    EXPECT_FALSE(AuthSession::decode(
        R"({"accessToken":"a","refreshToken":"r","expiresIn":"900","user":{"id":"u","email":"e"}})"_b));
    EXPECT_FALSE(AuthSession::decode(R"({"accessToken":"a","refreshToken":"r","expiresIn":900,"user":{"id":"u"}})"_b));

    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside them would split the macro's arguments.
    EXPECT_EQ(AttachmentState::decode(R"({"id":"x","size":10,"chunkCount":2,"complete":false,"chunks":[]})"_b),
        (AttachmentState { QStringLiteral("x"), 10, 2, false, {} }));
    EXPECT_EQ(AttachmentState::decode(R"({"id":"x","size":10,"chunkCount":2,"complete":true,"chunks":[0,1]})"_b),
        (AttachmentState { QStringLiteral("x"), 10, 2, true, { 0, 1 } }));
    // Chunk numbers must be JSON numbers, and the list itself may be empty but not missing, even
    // when complete is true.
    EXPECT_FALSE(AttachmentState::decode(R"({"id":"x","size":10,"chunkCount":2,"complete":true,"chunks":["0"]})"_b));
    EXPECT_FALSE(AttachmentState::decode(R"({"id":"x","size":10,"chunkCount":2,"complete":true})"_b));

    const auto list = AttachmentList::decode(
        R"({"attachments":[{"id":"a","size":3,"complete":true,"createdAt":"2024-01-01T00:00:00Z"}],"used":3,"quota":100})"_b);
    // Stops the test here if decoding failed, because the lines below dereference the optional.
    ASSERT_TRUE(list);
    EXPECT_EQ(list->attachments.size(), 1u);
    EXPECT_EQ(list->attachments[0].createdAt, QStringLiteral("2024-01-01T00:00:00Z"));
    EXPECT_EQ(list->quota, 100);
    // The answer carries no serverTime, which leaves it unset and does not refuse the list.
    EXPECT_FALSE(list->serverTime);
    // The same list without createdAt, which is required for an attachment.
    EXPECT_FALSE(
        AttachmentList::decode(R"({"attachments":[{"id":"a","size":3,"complete":true}],"used":3,"quota":100})"_b));

    // An empty list is a valid answer and equals a default response; a null one is refused, unlike
    // the optional fields of a pull.
    EXPECT_EQ(SettingItemsResponse::decode(R"({"items":[]})"_b), SettingItemsResponse {});
    EXPECT_FALSE(SettingItemsResponse::decode(R"({"items":null})"_b));
}

// Fields are written even when they hold nothing: the empty payload must appear as "" and not be
// left out.
TEST(WireRecords, PushRequestWritesEveryField)
{
    // baseRev is 2^53 + 1, one more than the pull decoder accepts, chosen because a double cannot
    // hold it. Had the writer gone through a double, 9007199254740992 would come out.
    const PushRequest request { QStringLiteral("id/1"), QStringLiteral("note"), QByteArray(), true, 9007199254740993LL };
    const QJsonDocument written(request.toJSON());
    // Compares parsed documents, so neither the order of keys nor the spacing matters.
    EXPECT_EQ(written,
        QJsonDocument::fromJson(
            R"({"id":"id/1","kind":"note","payload":"","deleted":true,"baseRev":9007199254740993})"_b));
    EXPECT_EQ(written.object().value(QStringLiteral("baseRev")).toInteger(), 9007199254740993LL);

    // The payload's text, ASCII or not.
    for (const QString &text : { QStringLiteral("v1.a/b+="), QStringLiteral("v1.çöz") }) {
        // The payload is held as UTF-8 bytes and must be decoded as such when written. "v1.çöz" is
        // 6 characters in 8 bytes, so a Latin-1 reading would give 8 characters and fail, while
        // the ASCII text would pass either way.
        const PushRequest sealed { QStringLiteral("n"), QStringLiteral("note"), text.toUtf8(), false, 0 };
        EXPECT_EQ(sealed.toJSON().value(QStringLiteral("payload")).toString(), text);
    }
}

// One HTTP answer with both things made from it: the error value and the text shown for it.
struct ErrorCase {
    const char *name;
    int status;
    QByteArray body;
    APIError expected;
    // Compared exactly, so changing a message in the code means changing it here as well.
    QString text;
};

// Fixes the order in which a text is chosen: a known error code first, then status 403, then the
// server's message, then the generic text with the status number.
TEST(APIErrors, NonSuccessAnswersAndTheirTexts)
{
    const QString generic500 = QStringLiteral("Sunucu hatası (500).");
    // Traced for status 403: "rate_limited" is a known code and gives the rate text; "nope" is
    // not, so the 403 text is used although a message came along. The same kind of unknown code at
    // 500 shows the message. Without a string "error" the body counts as unreadable: the code
    // becomes "http_" plus the status and any message is dropped, so 418 with only "message":"m"
    // ends in the generic text.
    const std::vector<ErrorCase> cases = {
        { "known code wins over status", 401, R"({"error":"invalid_credentials"})"_b,
            APIError::http(401, QStringLiteral("invalid_credentials")),
            QStringLiteral("E-posta ya da ana parola hatalı.") },
        { "rate code wins over 403", 403, R"({"error":"rate_limited"})"_b,
            APIError::http(403, QStringLiteral("rate_limited")),
            QStringLiteral("Çok fazla başarısız deneme. 15 dakika sonra tekrar dene.") },
        { "403 wins over the message", 403, R"({"error":"nope","message":"Sunucunun sözü"})"_b,
            APIError::http(403, QStringLiteral("nope"), QStringLiteral("Sunucunun sözü")),
            QStringLiteral("Mevcut ana parola hatalı.") },
        { "email taken with a message", 409, R"({"error":"email_taken","message":"x"})"_b,
            APIError::http(409, QStringLiteral("email_taken"), QStringLiteral("x")),
            QStringLiteral("Bu e-posta ile zaten bir hesap var.") },
        { "invalid code", 400, R"({"error":"invalid_code"})"_b, APIError::http(400, QStringLiteral("invalid_code")),
            QStringLiteral("Kod yanlış ya da süresi doldu. Yeni kod isteyebilirsin.") },
        { "server message shown", 500, R"({"error":"boom","message":"Bakımdayız."})"_b,
            APIError::http(500, QStringLiteral("boom"), QStringLiteral("Bakımdayız.")), QStringLiteral("Bakımdayız.") },
        { "empty message shown as empty", 500, R"({"error":"boom","message":""})"_b,
            APIError::http(500, QStringLiteral("boom"), QString()), QString() },
        { "null message is absent", 500, R"({"error":"boom","message":null})"_b,
            APIError::http(500, QStringLiteral("boom")), generic500 },
        { "empty body", 500, ""_b, APIError::http(500, QStringLiteral("http_500")), generic500 },
        { "HTML body", 502, "<html>Bad gateway</html>"_b, APIError::http(502, QStringLiteral("http_502")),
            QStringLiteral("Sunucu hatası (502).") },
        { "unreadable 403", 403, "oops"_b, APIError::http(403, QStringLiteral("http_403")),
            QStringLiteral("Mevcut ana parola hatalı.") },
        { "not an HTTP answer", 0, ""_b, APIError::http(0, QStringLiteral("http_0")),
            QStringLiteral("Sunucu hatası (0).") },
        { "message without error", 418, R"({"message":"m"})"_b, APIError::http(418, QStringLiteral("http_418")),
            QStringLiteral("Sunucu hatası (418).") },
        { "error of another type", 400, R"({"error":5,"message":"m"})"_b,
            APIError::http(400, QStringLiteral("http_400")), QStringLiteral("Sunucu hatası (400).") },
        { "code in another case", 401, R"({"error":"Invalid_Credentials"})"_b,
            APIError::http(401, QStringLiteral("Invalid_Credentials")), QStringLiteral("Sunucu hatası (401).") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const APIError error = APIError::fromResponse(c.status, c.body);
        // Checked apart from the text, since different errors can share one: "nope" and "http_403"
        // both show the 403 text.
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(error.errorDescription(), c.text);
    }

    // The detail given to network() does not appear in the text shown to the user.
    EXPECT_EQ(APIError::network(QStringLiteral("Connection refused")).errorDescription(),
        QStringLiteral("Sunucuya ulaşılamadı. Bağlantını kontrol et."));
    EXPECT_EQ(APIError::notConfigured().errorDescription(), QStringLiteral("Sunucu adresi yapılandırılmamış."));
    EXPECT_EQ(APIError::decoding().errorDescription(), QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi."));
    EXPECT_EQ(APIError::sessionExpired().errorDescription(), QStringLiteral("Oturumun sona erdi. Yeniden giriş yap."));
    // A missing message and an empty one are different errors. The first falls back to the generic
    // text, the second is shown as it is, empty.
    EXPECT_NE(APIError::http(500, QStringLiteral("x")), APIError::http(500, QStringLiteral("x"), QString()));
    // what() must return the same text as UTF-8. The exception is a temporary that lives through
    // the comparison, so the pointer stays valid for it.
    EXPECT_STREQ(APIException(APIError::decoding()).what(), "Sunucudan beklenmeyen bir yanıt geldi.");
}

} // namespace
} // namespace pellum
