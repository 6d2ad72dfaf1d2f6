#include "ai/AIPolish.h"
#include "ai/AIErrors.h"
#include "ai/AnthropicClient.h"
#include "ai/AnthropicKeyStore.h"
#include "ai/SharedKeySetting.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/AsyncTest.h"
#include "support/NoPauseClock.h"
#include "support/TestServer.h"
#include "sync/APIClient.h"
#include "sync/CancellationError.h"
#include "sync/NetworkAccess.h"
#include "sync/SessionStore.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace pellum {
namespace {

const QString kOld = u"sk-ant-old-key-1111"_s;
const QString kNew = u"sk-ant-new-key-2222"_s;
constexpr char kEmail[] = "ai@example.com";

std::string outcome(std::exception_ptr error)
{
    if (!error)
        return "ok";
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError &e) {
        return e.description().toStdString();
    } catch (const CancellationError &) {
        return "cancelled";
    }
}

template <typename T> std::string run(QCoro::Task<T> task)
{
    auto result = QCoro::waitFor(test::capture(std::move(task)));
    return outcome(result.error);
}

const std::string kLocked = "Önce kasanın kilidini aç.";
const std::string kDisabled = "Önce Ayarlar'dan Anthropic anahtarını gir.";
const std::string kChanged = "Not bu sırada değişti; düzeltme uygulanmadı.";
const std::string kMalformed = "Bu bir Anthropic anahtarına benzemiyor.";
const std::string kOffline = "Bağlantı gerekli. Paylaşım değişmedi.";
const std::string kWeakStore = "Bu sistemde anahtar güvenle saklanamıyor.";

class AIPolishTest : public ::testing::Test {
protected:
    AIPolishTest()
    {
        server.addAnthropicKey(kOld.toStdString());
        server.addAnthropicKey(kNew.toStdString());
        server.createAccount(kEmail, "aa", "v1.wrapped");
        const auto issued = server.issueSession(kEmail);
        const AuthSession session { QString::fromStdString(issued.accessToken),
            QString::fromStdString(issued.refreshToken), issued.expiresIn,
            { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } };
        api = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL())), sharedNetworkAccessManager(),
            std::make_shared<InMemorySessionStore>(session));
        openVault();
        makeModel();
    }

    void makeModel()
    {
        model = std::make_unique<AIPolish>(std::make_unique<KeychainAnthropicKeyStore>(secure), defaults, client);
        model->currentVaultProvider = [this] { return vault.get(); };
        model->sharedKeyAPI = [this]() -> std::shared_ptr<SharedKeyAPI> { return remote ? api : nullptr; };
    }
    void openVault() { vault = std::make_unique<Vault>(store, dek); }
    std::optional<QString> storedKey() { return KeychainAnthropicKeyStore(secure).read(); }
    void storeKey(const QString &key) { KeychainAnthropicKeyStore(secure).save(key); }
    // The account's item as another device wrote it.
    void putAccountKey(const std::optional<QString> &key, bool deleted = false)
    {
        const QString id = aiKeyItemID(dek);
        server.putItem(kEmail, id.toStdString(), "setting", sealSharedKeySetting(key, id, dek).toStdString(), deleted);
    }
    std::size_t keyTests() const { return server.count("GET", "/v1/models"); }
    std::size_t settingFetches() const { return server.count("GET", "/api/items/settings"); }
    std::size_t pushes() const { return server.count("POST", "/api/items/push"); }

    test::TestServer server;
    test::NoPauseClock clock;
    std::shared_ptr<AnthropicClient> client = std::make_shared<AnthropicClient>(
        QUrl(QString::fromStdString(server.baseURL())), sharedNetworkAccessManager(), clock);
    std::shared_ptr<APIClient> api;
    bool remote = true;
    platform::InMemorySecureStore secure;
    platform::InMemoryUserDefaults defaults;
    LocalStore store { std::nullopt };
    platform::SecretBytes dek = platform::SecretBytes(std::vector<std::uint8_t>(32, 0x42));
    std::unique_ptr<Vault> vault;
    std::unique_ptr<AIPolish> model;
};

TEST_F(AIPolishTest, CreationReadsTheFlagAndTheHintAndDropsTheEarlierSetting)
{
    defaults.setBoolean(u"aiPolishEnabled"_s, true);
    defaults.setBoolean(u"aiKeyShared"_s, true);
    storeKey(u"sk-ant-abc\U0001F511xyz"_s);
    makeModel();
    EXPECT_FALSE(defaults.value(u"aiPolishEnabled"_s).has_value());
    EXPECT_TRUE(model->isShared());
    EXPECT_EQ(model->keyHint(), u"\u2026\U0001F511xyz"_s);
    EXPECT_EQ(AIPolish::hintOf(u"sk"_s), u"\u2026sk"_s);
}

TEST_F(AIPolishTest, SavingAKey)
{
    QSignalSpy hints(model.get(), &AIPolish::keyHintChanged);
    struct Case {
        QString typed;
        std::string outcome;
    };
    const std::vector<Case> refused = {
        { u"sk-ant-in ner"_s, kMalformed },
        { u"sk-ant-dü"_s, kMalformed },
        { u"ant-abc"_s, kMalformed },
        { u"  \n"_s, kMalformed },
        { u"sk-ant-unknown"_s, AnthropicError(AnthropicError::Kind::invalidKey).description().toStdString() },
    };
    for (const Case &c : refused)
        EXPECT_EQ(run(model->saveKey(c.typed, AICancellation::make())), c.outcome) << c.typed.toStdString();
    EXPECT_EQ(keyTests(), 1u) << "only the well-formed key reached the service";
    EXPECT_EQ(storedKey(), std::nullopt);
    EXPECT_EQ(hints.count(), 0);

    // Trimmed, tested, stored; sharing off never asks the server.
    EXPECT_EQ(run(model->saveKey(u" \t"_s + kOld + u"\n"_s, AICancellation::make())), "ok");
    EXPECT_EQ(storedKey(), kOld);
    EXPECT_EQ(model->keyHint(), u"\u20261111"_s);
    EXPECT_FALSE(model->isShared());
    EXPECT_EQ(settingFetches(), 0u);
    EXPECT_EQ(hints.count(), 1);

    // The secure store refuses: the old key and its hint stay.
    secure.setStoreStatus(platform::kKeychainNotAvailable);
    EXPECT_EQ(run(model->saveKey(kNew, AICancellation::make())), kWeakStore);
    secure.setStoreStatus(platform::kKeychainSuccess);
    EXPECT_EQ(storedKey(), kOld);
    EXPECT_EQ(model->keyHint(), u"\u20261111"_s);

    // No open vault.
    vault.reset();
    EXPECT_EQ(run(model->saveKey(kNew, AICancellation::make())), kLocked);
}

TEST_F(AIPolishTest, SharingOnWritesTheAccountFirst)
{
    storeKey(kOld);
    model->refreshKeyHint();
    EXPECT_EQ(run(model->setShared(true)), "ok");
    EXPECT_EQ(defaults.boolean(u"aiKeyShared"_s), true);
    EXPECT_EQ(run(model->saveKey(kNew, AICancellation::make())), "ok");
    const auto items = test::awaitTask(api->settingItems());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(openSharedKeySetting(items[0].payload, dek, aiKeyItemID(dek)), kNew);

    // Without the server account nothing changes.
    remote = false;
    const std::size_t before = pushes();
    EXPECT_EQ(run(model->saveKey(kOld, AICancellation::make())), kOffline);
    EXPECT_EQ(run(model->removeKey()), kOffline);
    EXPECT_EQ(run(model->setShared(false)), kOffline);
    EXPECT_EQ(storedKey(), kNew);
    EXPECT_EQ(model->keyHint(), u"\u20262222"_s);
    EXPECT_TRUE(model->isShared());
    EXPECT_EQ(pushes(), before);

    // Switching off withdraws the item, then removes the flag (not false).
    remote = true;
    EXPECT_EQ(run(model->setShared(false)), "ok");
    EXPECT_FALSE(defaults.value(u"aiKeyShared"_s).has_value());
    EXPECT_TRUE(test::awaitTask(api->settingItems()).at(0).deleted);
    EXPECT_EQ(storedKey(), kNew);
}

TEST_F(AIPolishTest, RemovingAKey)
{
    EXPECT_EQ(run(model->setShared(false)), kDisabled);
    storeKey(kOld);
    model->refreshKeyHint();
    // Sharing on and the server unreachable: nothing is deleted.
    EXPECT_EQ(run(model->setShared(true)), "ok");
    server.script("GET", "/api/items/settings", test::ScriptedReply { 503 });
    EXPECT_EQ(run(model->removeKey()), kOffline);
    EXPECT_EQ(storedKey(), kOld);
    EXPECT_TRUE(model->isShared());
    // Reachable: withdrawn, then removed here.
    EXPECT_EQ(run(model->removeKey()), "ok");
    EXPECT_EQ(storedKey(), std::nullopt);
    EXPECT_EQ(model->keyHint(), std::nullopt);
    EXPECT_FALSE(model->isShared());
    // Sharing off: local only.
    storeKey(kOld);
    model->refreshKeyHint();
    const std::size_t fetches = settingFetches();
    EXPECT_EQ(run(model->removeKey()), "ok");
    EXPECT_EQ(settingFetches(), fetches);
    EXPECT_EQ(storedKey(), std::nullopt);
}

TEST_F(AIPolishTest, SyncAdoptsDropsOrKeeps)
{
    // Adopt on a device without a key.
    putAccountKey(kOld);
    test::awaitTask(model->syncSharedKey());
    EXPECT_EQ(storedKey(), kOld);
    EXPECT_EQ(model->keyHint(), u"\u20261111"_s);
    EXPECT_TRUE(model->isShared());
    // Keep: the same key.
    test::awaitTask(model->syncSharedKey());
    EXPECT_EQ(storedKey(), kOld);
    // Drop: withdrawn by another device.
    putAccountKey(std::nullopt, true);
    test::awaitTask(model->syncSharedKey());
    EXPECT_EQ(storedKey(), std::nullopt);
    EXPECT_EQ(model->keyHint(), std::nullopt);
    EXPECT_FALSE(model->isShared());
    // A vault locked and reopened during the fetch changes nothing.
    putAccountKey(kNew);
    server.script(
        "GET", "/api/items/settings", test::ScriptedReply { std::nullopt, {}, {}, {}, std::chrono::milliseconds(200) });
    auto running = test::capture(model->syncSharedKey());
    ASSERT_TRUE(test::waitUntil([&] { return settingFetches() == 4; }));
    openVault();
    QCoro::waitFor(std::move(running));
    EXPECT_EQ(storedKey(), std::nullopt);
    // The fetch fails: silent.
    server.script("GET", "/api/items/settings", test::ScriptedReply { 500 });
    test::awaitTask(model->syncSharedKey());
    EXPECT_EQ(storedKey(), std::nullopt);
}

// A sync whose items were fetched before a key was saved must not put the
// account's old key back over the new one.
TEST_F(AIPolishTest, ASyncDecisionOnStaleItemsIsDropped)
{
    storeKey(kOld);
    model->refreshKeyHint();
    ASSERT_EQ(run(model->setShared(true)), "ok");
    // The account's items as they are now, answered late.
    const auto items = test::awaitTask(api->settingItems());
    ASSERT_EQ(items.size(), 1u);
    QJsonObject item { { u"id"_s, items[0].id }, { u"kind"_s, items[0].kind },
        { u"payload"_s, QString::fromLatin1(items[0].payload) }, { u"deleted"_s, false }, { u"rev"_s, items[0].rev },
        { u"seq"_s, items[0].seq } };
    test::ScriptedReply stale;
    stale.status = 200;
    stale.body = QJsonDocument(QJsonObject { { u"items"_s, QJsonArray { item } } }).toJson().toStdString();
    stale.delay = std::chrono::milliseconds(400);
    server.script("GET", "/api/items/settings", stale);
    const std::size_t fetches = settingFetches();
    auto syncing = test::capture(model->syncSharedKey());
    ASSERT_TRUE(test::waitUntil([&] { return settingFetches() == fetches + 1; }));
    EXPECT_EQ(run(model->saveKey(kNew, AICancellation::make())), "ok");
    QCoro::waitFor(std::move(syncing));
    EXPECT_EQ(storedKey(), kNew);
    EXPECT_EQ(model->keyHint(), u"\u20262222"_s);
    // The next sync sees the account's new key: nothing to change.
    test::awaitTask(model->syncSharedKey());
    EXPECT_EQ(storedKey(), kNew);
}

TEST_F(AIPolishTest, PolishGuardsTheNoteTheVaultAndTheKey)
{
    const QString id = vault->createNote(u"Başlık"_s, u"Cafe\u0301 notu"_s).id;
    EXPECT_EQ(run(model->polish(id, u"Cafe\u0301 notu"_s, AICancellation::make())), kDisabled);
    storeKey(kOld);
    model->refreshKeyHint();
    // Canonically equal texts are the same body; the stored one is sent.
    EXPECT_EQ(test::awaitTask(model->polish(id, u"Caf\u00e9 notu"_s, AICancellation::make())), u"Cafe\u0301 notu"_s);
    EXPECT_EQ(server.count("POST", "/v1/messages"), 1u);

    EXPECT_EQ(run(model->polish(id, u"eski metin"_s, AICancellation::make())), kChanged);
    EXPECT_EQ(run(model->polish(u"yok"_s, u"x"_s, AICancellation::make())), kChanged);
    vault->setDeleted(id, true);
    EXPECT_EQ(run(model->polish(id, u"Cafe\u0301 notu"_s, AICancellation::make())), kChanged);
    vault->setDeleted(id, false);
    EXPECT_EQ(server.count("POST", "/v1/messages"), 1u);

    // While the service answers: the vault is locked, the key removed, or
    // the caller cancels.
    test::MessagesReply slow;
    slow.chunkDelay = std::chrono::milliseconds(100);
    const auto during = [&](std::function<void()> change, const AICancel &cancel) {
        server.scriptMessages(slow);
        const std::size_t sent = server.count("POST", "/v1/messages");
        auto running = test::capture(model->polish(id, u"Cafe\u0301 notu"_s, cancel));
        EXPECT_TRUE(test::waitUntil([&] { return server.count("POST", "/v1/messages") == sent + 1; }));
        change();
        return outcome(QCoro::waitFor(std::move(running)).error);
    };
    EXPECT_EQ(during([&] { model->forgetKey(); }, AICancellation::make()), kDisabled);
    storeKey(kOld);
    model->refreshKeyHint();
    const AICancel cancel = AICancellation::make();
    EXPECT_EQ(during([&] { cancel->cancel(); }, cancel), "cancelled");
    EXPECT_EQ(during([&] { openVault(); }, AICancellation::make()), kLocked);
    vault.reset();
    EXPECT_EQ(run(model->polish(id, u"x"_s, AICancellation::make())), kLocked);
}

TEST_F(AIPolishTest, TidyTranscriptNeedsAVaultAndAKey)
{
    EXPECT_EQ(run(model->tidyTranscript(u"merhaba"_s, AICancellation::make())), kDisabled);
    storeKey(kOld);
    model->refreshKeyHint();
    const VoiceNoteDraft draft = test::awaitTask(model->tidyTranscript(u"Liste\n\nsüt al"_s, AICancellation::make()));
    EXPECT_EQ(draft, (VoiceNoteDraft { u"Liste"_s, u"süt al"_s }));
    vault.reset();
    EXPECT_EQ(run(model->tidyTranscript(u"merhaba"_s, AICancellation::make())), kLocked);
}

} // namespace
} // namespace pellum
