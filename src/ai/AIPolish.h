#pragma once

// The one main-thread model of the AI polish: it owns the AI-service key
// through the key store, publishes its hint and whether it is shared with
// the account's other devices, and is the only way to the AI service. Each
// request checks before and after its wait that the vault, the key and the
// note are still the ones it started with.

#include "ai/AICancellation.h"
#include "ai/VoiceNoteDraft.h"
#include "app/model/EditorFeatures.h"
#include "app/model/ModelFeatures.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pellum {

namespace platform {
class UserDefaults;
} // namespace platform

class AnthropicAPI;
class AnthropicKeyStore;
class SharedKeyAPI;
class Vault;

class AIPolish final : public QObject, public AIPolishFeature, public EditorAIPolish {
    Q_OBJECT

public:
    static constexpr char kSharedKey[] = "aiKeyShared";
    static constexpr char kEarlierEnabledKey[] = "aiPolishEnabled";

    AIPolish(std::unique_ptr<AnthropicKeyStore> store, platform::UserDefaults &defaults,
        std::shared_ptr<AnthropicAPI> api, QObject *parent = nullptr);
    ~AIPolish() override;

    // Set by the application model right after creation.
    std::function<Vault *()> currentVaultProvider;
    std::function<std::shared_ptr<SharedKeyAPI>()> sharedKeyAPI;

    // "…" and the key's last four characters; none without a stored key.
    std::optional<QString> keyHint() const override { return keyHint_; }
    void watchKeyHint(QObject *context, std::function<void()> changed) override;
    bool isShared() const { return isShared_; }
    Vault *currentVault() const override;
    // A server account with an open vault: the key can be shared.
    bool canShare() const;

    static QString hintOf(const QString &key);

    void refreshKeyHint() override;
    // Deletes the key, clears the hint and turns sharing off.
    void forgetKey() override;
    void storeSharedFlag(bool shared) override;
    QCoro::Task<void> syncSharedKey() override;

    // Trims, checks the format, tests the key with the service, shares it
    // when sharing is on, then stores it.
    QCoro::Task<void> saveKey(QString text, AICancel cancel);
    QCoro::Task<void> removeKey();
    QCoro::Task<void> setShared(bool on);
    // The corrected body of one note, which must still hold `body`.
    QCoro::Task<QString> polish(QString noteID, QString body) override;
    QCoro::Task<QString> polish(QString noteID, QString body, AICancel cancel);
    QCoro::Task<VoiceNoteDraft> tidyTranscript(QString transcript, AICancel cancel);

Q_SIGNALS:
    void keyHintChanged();
    void isSharedChanged();

private:
    // What a request to the service starts from.
    struct RequestStart {
        QPointer<Vault> vault;
        QString key;
    };
    // The open vault and the stored key; AIPolishError(locked) without the
    // one, (disabled) without the other.
    RequestStart startRequest() const;
    // After the service answered: a cancelled request, or one whose model
    // went away, ends with CancellationError; a vault closed or changed
    // meanwhile, or a key removed, with the error of a start without them.
    static void checkAfterAnswer(const QPointer<AIPolish> &self, const QPointer<Vault> &vault, const AICancel &cancel);

    void setKeyHint(std::optional<QString> hint);
    QCoro::Task<void> pushSharedKey(std::optional<QString> key);
    // Runs an operation that changes the key or its sharing, counted so that
    // a key sync that fetched before it drops its decision.
    void keyOperation() { ++keyOperations_; }

    std::unique_ptr<AnthropicKeyStore> store_;
    platform::UserDefaults &defaults_;
    std::shared_ptr<AnthropicAPI> api_;
    std::optional<QString> keyHint_;
    bool isShared_ = false;
    std::uint64_t keyOperations_ = 0;
};

// The factory the application registers: the secure store's item
// "ai.anthropic", the model's defaults and the service's public origin.
FeatureFactories::Factory<AIPolishFeature> aiPolishFactory();
// The same against the service at `serviceURL` (the test build's program
// talks to the test server).
FeatureFactories::Factory<AIPolishFeature> aiPolishFactory(QUrl serviceURL);

} // namespace pellum
