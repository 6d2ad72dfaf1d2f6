#include "ai/SharedKeySetting.h"
#include "ai/AIErrors.h"
#include "ai/HexString.h"
#include "support/AsyncTest.h"
#include "support/TestServer.h"
#include "sync/APIClient.h"
#include "sync/CancellationError.h"
#include "sync/SessionStore.h"
#include "vault/Sealing.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

using namespace Qt::StringLiterals;

namespace pellum {
namespace {

platform::SecretBytes keyOf(std::uint8_t first)
{
    platform::SecretBytes key(32);
    for (std::size_t i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

TEST(SharedKeySetting, ItemIDsAreFixedForeverAndLookLikeRandomUUIDs)
{
    // Computed once, independently of this code; a change here orphans every
    // account's shared key.
    EXPECT_EQ(aiKeyItemID(keyOf(0)), u"59ab02df-b914-458f-af43-f958e14f1072"_s);
    platform::SecretBytes ones(32);
    std::fill(ones.data(), ones.data() + 32, 0xFF);
    // The MAC's byte 6 is 0xb4 here: its high bits are replaced.
    EXPECT_EQ(aiKeyItemID(ones), u"c83aa1fe-807a-440d-a3e6-72cbf938cd2d"_s);
    EXPECT_EQ(aiKeyItemID(keyOf(0)), aiKeyItemID(keyOf(0)));
    EXPECT_NE(aiKeyItemID(keyOf(0)), aiKeyItemID(keyOf(1)));
    for (std::uint8_t k = 0; k < 40; ++k) {
        const QString id = aiKeyItemID(keyOf(k));
        ASSERT_EQ(id.size(), 36);
        EXPECT_EQ(id[14], u'4');
        EXPECT_TRUE(QStringLiteral("89ab").contains(id[19])) << id.toStdString();
        EXPECT_EQ(id, id.toLower());
    }
    const std::uint8_t bytes[] = { 0x00, 0x0F, 0xA0, 0xFF };
    EXPECT_EQ(hexString(bytes), u"000fa0ff"_s);
    EXPECT_EQ(hexString({}), QString());
}

TEST(SharedKeySetting, PayloadsOpenOnlyUnderTheirKeyAndWithAWellFormedKey)
{
    const auto dek = keyOf(3);
    const QString id = aiKeyItemID(dek);
    const QString aad = itemAssociatedData(id, u"setting"_s);
    const auto sealedJSON = [&](const QByteArray &json) { return seal(json, dek, aad).toLatin1(); };
    struct Case {
        const char *name;
        QByteArray payload;
        std::optional<QString> key;
    };
    const std::vector<Case> cases = {
        { "written here", sealSharedKeySetting(u"sk-ant-k/1"_s, id, dek).toLatin1(), u"sk-ant-k/1"_s },
        { "withdrawal", sealSharedKeySetting(std::nullopt, id, dek).toLatin1(), std::nullopt },
        { "another data key", sealSharedKeySetting(u"sk-ant-k"_s, id, keyOf(4)).toLatin1(), std::nullopt },
        { "another id", sealSharedKeySetting(u"sk-ant-k"_s, aiKeyItemID(keyOf(9)), dek).toLatin1(), std::nullopt },
        { "trailing line break", sealedJSON(R"({"anthropicKey":"sk-ant-k\n"})"), std::nullopt },
        { "trailing space", sealedJSON(R"({"anthropicKey":"sk-ant-k "})"), std::nullopt },
        { "other JSON", sealedJSON(R"({"key":"sk-ant-k"})"), std::nullopt },
        { "not a string", sealedJSON(R"({"anthropicKey":7})"), std::nullopt },
        { "damaged", "v1.AAAA", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(openSharedKeySetting(c.payload, dek, id), c.key) << c.name;
    // A withdrawal is exactly "{}"; every seal takes a fresh nonce.
    EXPECT_EQ(unseal(sealSharedKeySetting(std::nullopt, id, dek), dek, aad), QByteArray("{}"));
    EXPECT_NE(sealSharedKeySetting(u"sk-ant-k"_s, id, dek), sealSharedKeySetting(u"sk-ant-k"_s, id, dek));
}

TEST(SharedKeySetting, DecisionTable)
{
    const auto dek = keyOf(5);
    const QString id = aiKeyItemID(dek);
    const auto item
        = [&](std::optional<QString> key, bool deleted = false, const platform::SecretBytes *under = nullptr) {
              return RemoteItem { id, u"setting"_s, sealSharedKeySetting(key, id, under ? *under : dek).toLatin1(),
                  deleted, 3, 9 };
          };
    const auto other = keyOf(6);
    const RemoteItem unrelated { aiKeyItemID(other), u"setting"_s,
        sealSharedKeySetting(u"sk-ant-x"_s, aiKeyItemID(other), other).toLatin1(), false, 1, 1 };
    using D = SharedKeyDecision;
    struct Case {
        const char *name;
        std::vector<RemoteItem> items;
        std::optional<QString> local;
        bool shared;
        D decision;
    };
    const std::vector<Case> cases = {
        { "shared, no item", { unrelated }, u"sk-ant-a"_s, true, D::drop() },
        { "shared, deleted item", { item(u"sk-ant-b"_s, true) }, u"sk-ant-a"_s, true, D::drop() },
        { "not shared, no item", {}, u"sk-ant-a"_s, false, D::keep() },
        { "sealed under another key", { item(u"sk-ant-b"_s, false, &other) }, u"sk-ant-a"_s, true, D::keep() },
        { "no local key, not shared", { item(u"sk-ant-b"_s) }, std::nullopt, false, D::adopt(u"sk-ant-b"_s) },
        { "no local key, shared", { item(u"sk-ant-b"_s) }, std::nullopt, true, D::adopt(u"sk-ant-b"_s) },
        { "not shared, different key", { item(u"sk-ant-b"_s) }, u"sk-ant-a"_s, false, D::keep() },
        { "shared, different key", { item(u"sk-ant-b"_s) }, u"sk-ant-a"_s, true, D::adopt(u"sk-ant-b"_s) },
        { "shared, same key", { item(u"sk-ant-a"_s) }, u"sk-ant-a"_s, true, D::keep() },
        { "the first matching item counts", { item(u"sk-ant-b"_s), item(u"sk-ant-c"_s) }, std::nullopt, true,
            D::adopt(u"sk-ant-b"_s) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(sharedKeyDecision(c.items, dek, c.local, c.shared), c.decision) << c.name;
    // An account key with a trailing line break is never adopted.
    const RemoteItem padded { id, u"setting"_s,
        seal(QByteArray(R"({"anthropicKey":"sk-ant-b\n"})"), dek, itemAssociatedData(id, u"setting"_s)).toLatin1(),
        false, 1, 1 };
    EXPECT_EQ(sharedKeyDecision({ padded }, dek, std::nullopt, true), D::keep());
}

// A signed-in account on the loopback server and its client.
class SharedKeyPushTest : public ::testing::Test {
protected:
    SharedKeyPushTest()
    {
        server.createAccount(kEmail, "aa", "v1.wrapped");
        const auto issued = server.issueSession(kEmail);
        const AuthSession session { QString::fromStdString(issued.accessToken),
            QString::fromStdString(issued.refreshToken), issued.expiresIn,
            { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } };
        client = std::make_shared<APIClient>(
            QUrl(QString::fromStdString(server.baseURL())), &network, std::make_shared<InMemorySessionStore>(session));
    }

    std::string push(
        std::optional<QString> key, std::function<bool()> isCurrent = [] { return true; })
    {
        try {
            test::awaitTask(pushSharedKeySetting(std::move(key), dek, client, std::move(isCurrent)));
            return "ok";
        } catch (const SharedKeyError &) {
            return "offline";
        } catch (const CancellationError &) {
            return "cancelled";
        }
    }
    std::vector<QJsonObject> pushes() const
    {
        std::vector<QJsonObject> out;
        for (const auto &r : server.requests("POST", "/api/items/push"))
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object());
        return out;
    }
    static test::ScriptedReply answer(const char *json)
    {
        test::ScriptedReply reply;
        reply.status = 200;
        reply.body = json;
        return reply;
    }

    static constexpr char kEmail[] = "ai@example.com";
    test::TestServer server;
    QNetworkAccessManager network;
    std::shared_ptr<APIClient> client;
    platform::SecretBytes dek = keyOf(7);
};

TEST_F(SharedKeyPushTest, WriteThenWithdrawOnTheItemsRevision)
{
    EXPECT_EQ(push(std::nullopt), "ok");
    EXPECT_TRUE(pushes().empty()) << "a withdrawal without an item sends nothing";
    EXPECT_EQ(server.count("GET", "/api/items/settings"), 1u);

    EXPECT_EQ(push(u"sk-ant-one"_s), "ok");
    EXPECT_EQ(push(u"sk-ant-two"_s), "ok");
    EXPECT_EQ(push(std::nullopt), "ok");
    EXPECT_EQ(push(u"sk-ant-three"_s), "ok");
    const auto sent = pushes();
    ASSERT_EQ(sent.size(), 4u);
    const QString id = aiKeyItemID(dek);
    const QString aad = itemAssociatedData(id, u"setting"_s);
    const std::vector<std::pair<qint64, bool>> expected = { { 0, false }, { 1, false }, { 2, true }, { 3, false } };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].value(u"id"_s).toString(), id);
        EXPECT_EQ(sent[i].value(u"kind"_s).toString(), u"setting"_s);
        EXPECT_EQ(sent[i].value(u"baseRev"_s).toInteger(), expected[i].first) << i;
        EXPECT_EQ(sent[i].value(u"deleted"_s).toBool(), expected[i].second) << i;
    }
    EXPECT_EQ(unseal(sent[2].value(u"payload"_s).toString(), dek, aad), QByteArray("{}"));
    EXPECT_EQ(openSharedKeySetting(sent[3].value(u"payload"_s).toString().toLatin1(), dek, id), u"sk-ant-three"_s);
}

TEST_F(SharedKeyPushTest, OneConflictIsRetriedOnItsRevisionASecondGivesUp)
{
    server.script(
        "POST", "/api/items/push", answer(R"({"status":"conflict","rev":7,"seq":3,"payload":"v1.x","deleted":false})"));
    server.script("POST", "/api/items/push", answer(R"({"status":"ok","rev":8,"seq":4})"));
    EXPECT_EQ(push(u"sk-ant-one"_s), "ok");
    auto sent = pushes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value(u"baseRev"_s).toInteger(), 0);
    EXPECT_EQ(sent[1].value(u"baseRev"_s).toInteger(), 7);
    EXPECT_NE(sent[0].value(u"payload"_s), sent[1].value(u"payload"_s)) << "sealed afresh";

    server.clearRequests();
    server.script("POST", "/api/items/push",
        answer(R"({"status":"conflict","rev":7,"seq":3,"payload":"v1.x","deleted":false})"), 2);
    EXPECT_EQ(push(u"sk-ant-two"_s), "offline");
    EXPECT_EQ(pushes().size(), 2u);
}

TEST_F(SharedKeyPushTest, AVaultClosedDuringTheFetchSendsNothing)
{
    EXPECT_EQ(push(u"sk-ant-one"_s, [] { return false; }), "cancelled");
    EXPECT_EQ(server.count("GET", "/api/items/settings"), 1u);
    EXPECT_TRUE(pushes().empty());
}

} // namespace
} // namespace pellum
