/*
 * Checks how share answers are read from JSON, how requests are written, and which sentence a
 * failure becomes. The reading tests start from one valid head and change a single field, so a
 * failure points at that field. Reading is strict: a wrong type, an unknown word or a missing
 * required field rejects the whole answer as a decoding error, while an absent optional field is
 * accepted. The last test passes exceptions through shareFailureText and compares the Turkish text
 * the user would see.
 */
#include "SharingTestSupport.h"
#include "sharing/ShareError.h"
#include "sharing/ShareWire.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "vault/CryptoError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace pellum::sharing {
namespace {

// Malformed JSON gives an empty object and no error, so a typo in a literal looks like an answer
// with all its fields missing.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A valid head with no members. createdAt is there to show that an unknown key does not stop the
// reading.
const char *kHead = R"({"id":"s1","kind":"note","ownerId":"u1","ownerEmail":"a@x.com","role":"owner",
  "status":"accepted","keyVersion":2,"rev":7,"wrappedKey":"s1.k/ey","updatedAt":"2024-01-01T00:00:00.000Z",
  "createdAt":"ignored"})";

// True only for an APIException of the decoding kind. A read that succeeds gives false, and an
// exception of another type escapes and fails the test.
bool unreadable(const std::function<void()> &read)
{
    try {
        read();
    } catch (const APIException &e) {
        return e.error().kind() == APIError::Kind::decoding;
    }
    return false;
}

TEST(ShareWire, HeadReadsAndWritesBack)
{
    const ShareHead head = readShareHead(parse(kHead));
    EXPECT_EQ(head.id, QStringLiteral("s1"));
    EXPECT_EQ(head.role, ShareRole::owner);
    EXPECT_EQ(head.keyVersion, 2);
    EXPECT_EQ(head.rev, 7);
    EXPECT_FALSE(head.members);
    // Members that were not sent stay absent when written back, instead of turning into null or an
    // empty list.
    EXPECT_FALSE(toJSON(head).contains(QStringLiteral("members")));
    EXPECT_EQ(readShareHead(toJSON(head)), head);

    QJsonObject withNull = parse(kHead);
    withNull.insert(QStringLiteral("members"), QJsonValue::Null);
    EXPECT_FALSE(readShareHead(withNull).members);

    QJsonObject withMembers = parse(kHead);
    // The first member has no publicKey and the second has null; both read as no key.
    withMembers.insert(QStringLiteral("members"),
        QJsonArray { parse(R"({"userId":"u2","email":"b@x.com","role":"read","status":"pending"})"),
            parse(R"({"userId":"u3","email":"c@x.com","role":"write","status":"accepted","publicKey":null})") });
    const ShareHead full = readShareHead(withMembers);
    ASSERT_TRUE(full.members);
    ASSERT_EQ(full.members->size(), 2U);
    EXPECT_FALSE(full.members->at(0).publicKey);
    EXPECT_FALSE(full.members->at(1).publicKey);
    EXPECT_EQ(readShareHead(toJSON(full)), full);
}

TEST(ShareWire, StrictReadingFailsTheWholeAnswer)
{
    struct Case {
        const char *key;
        QJsonValue value;
    } cases[] = {
        { "role", QStringLiteral("Owner") },
        { "role", QStringLiteral("admin") },
        { "status", QStringLiteral("Accepted") },
        { "rev", QStringLiteral("7") },
        { "rev", 7.5 },
        { "id", QJsonValue::Null },
        { "members", QStringLiteral("none") },
        { "members", QJsonArray { parse(R"({"userId":"u2","email":"b","role":"READ","status":"pending"})") } },
    };
    // insert() replaces the field of the valid head, so each case has one fault. Words must match
    // in case, a number may be neither a string nor a fraction, and one bad member rejects the
    // whole head.
    for (const Case &c : cases) {
        QJsonObject o = parse(kHead);
        o.insert(QLatin1String(c.key), c.value);
        EXPECT_TRUE(unreadable([&] { readShareHead(o); })) << c.key;
    }
    QJsonObject missing = parse(kHead);
    missing.remove(QStringLiteral("wrappedKey"));
    EXPECT_TRUE(unreadable([&] { readShareHead(missing); }));
    // The same object reads well as a plain head; here only the payload is missing.
    EXPECT_TRUE(unreadable([&] { readShareWithPayload(parse(kHead)); }));
    QJsonObject withPayload = parse(kHead);
    withPayload.insert(QStringLiteral("payload"), QStringLiteral("v1.x"));
    EXPECT_EQ(readShareWithPayload(withPayload).payload, QStringLiteral("v1.x"));
}

TEST(ShareWire, PushAnswers)
{
    // With ok, a payload in the answer is dropped and the key version stays 0. Only a conflict
    // carries both over.
    EXPECT_EQ(readSharePushAnswer(parse(R"({"status":"ok","rev":7,"payload":"x"})")),
        (SharePushAnswer { SharePushAnswer::Status::ok, 7, {}, 0 }));
    EXPECT_EQ(readSharePushAnswer(parse(R"({"status":"conflict","rev":8,"payload":"p","keyVersion":2})")),
        (SharePushAnswer { SharePushAnswer::Status::conflict, 8, QStringLiteral("p"), 2 }));
    // In order: a conflict without its payload, ok without a rev, a status in the wrong case, an
    // unknown status, and none at all.
    for (const char *bad : { R"({"status":"conflict","rev":8,"keyVersion":2})", R"({"status":"ok"})",
             R"({"status":"OK","rev":1})", R"({"status":"saved","rev":1})", R"({"rev":1})" })
        EXPECT_TRUE(unreadable([&] { readSharePushAnswer(parse(bad)); })) << bad;
}

TEST(ShareWire, RequestsLeaveOutAbsentPayload)
{
    ShareMembersChange change { 3, 1, std::nullopt, { { QStringLiteral("u"), ShareRole::write, QStringLiteral("s1.a/b") } } };
    const QJsonObject o = toJSON(change);
    // QJsonObject returns its keys sorted, so this exact list also proves that no payload key was
    // written, not even as null.
    EXPECT_EQ(o.keys(), (QStringList { QStringLiteral("baseRev"), QStringLiteral("keyVersion"), QStringLiteral("members") }));
    change.payload = QStringLiteral("v1.p");
    EXPECT_EQ(toJSON(change).value(QStringLiteral("payload")).toString(), QStringLiteral("v1.p"));
    EXPECT_EQ(o.value(QStringLiteral("members")).toArray().at(0).toObject().value(QStringLiteral("wrappedKey")),
        QStringLiteral("s1.a/b"));
}

TEST(ShareErrors, EveryFailureHasItsSentence)
{
    // Taking the error by value as auto keeps its exact type in the exception pointer, which the
    // choice of sentence depends on.
    const auto text = [](auto error) { return shareFailureText(std::make_exception_ptr(error)); };
    struct Case {
        APIError error;
        QString expected;
    } cases[] = {
        { APIError::http(400, QStringLiteral("too_many_members")), QStringLiteral("Bir not en çok 50 kişiyle paylaşılabilir.") },
        { APIError::http(429, QStringLiteral("rate_limited")), QStringLiteral("Çok fazla arama yaptın. Biraz sonra tekrar dene.") },
        { APIError::http(403, QStringLiteral("self")), QStringLiteral("Kendinle paylaşamazsın.") },
        { APIError::http(400, QStringLiteral("other"), QStringLiteral("Sunucunun sözü")), QStringLiteral("Sunucunun sözü") },
        { APIError::http(400, QStringLiteral("other"), QString()), QString() },
        { APIError::http(409, QStringLiteral("other")), QStringLiteral("Sunucu hatası (409).") },
        { APIError::http(502, QStringLiteral("http_502")), QStringLiteral("Sunucu hatası (502).") },
        { APIError::http(403, QStringLiteral("SELF")), QStringLiteral("Sunucu hatası (403).") },
        { APIError::network(QStringLiteral("secret detail")), QStringLiteral("Sunucuya ulaşılamadı. Bağlantını kontrol et.") },
        { APIError::decoding(), QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi.") },
        { APIError::sessionExpired(), QStringLiteral("Oturumun sona erdi. Yeniden giriş yap.") },
        { APIError::notConfigured(), QStringLiteral("Sunucu adresi yapılandırılmamış.") },
    };
    // A known code wins, then the server's own message, then the bare status. A message that is
    // given but empty still counts: code other with an empty message gives an empty text, while
    // without one a 409 gives the sentence with the number. Codes match by case, so SELF falls
    // through to the 403 sentence, and the detail of a network error is not shown.
    for (const Case &c : cases)
        EXPECT_EQ(text(APIException(c.error)), c.expected) << c.error.code().toStdString();
    EXPECT_EQ(text(ShareError(QStringLiteral("Bu paylaşım artık yok."))), QStringLiteral("Bu paylaşım artık yok."));
    EXPECT_EQ(text(ShareError(QString())), QString());
    EXPECT_EQ(text(CryptoException(CryptoError::zeroKey)), QStringLiteral("Bu paylaşılan not açılamadı."));
    EXPECT_EQ(text(CancellationError()), QStringLiteral("Kasa kilitlendi."));
    // An exception of no known type gets the general sentence, and its own text stays out of it.
    EXPECT_EQ(text(std::runtime_error("x")), QStringLiteral("İşlem başarısız."));
    EXPECT_EQ(shareErrorMessage(QStringLiteral("quota_exceeded")), QStringLiteral("Paylaşım sınırına ulaştın."));
    // Codes are matched exactly, so a leading space makes this one unknown. nullopt rather than an
    // empty text leaves the fallback to the caller.
    EXPECT_EQ(shareErrorMessage(QStringLiteral(" self")), std::nullopt);
}

} // namespace
} // namespace pellum::sharing
