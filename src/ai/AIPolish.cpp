/*
 * Manages the AI key and the requests made with it. saveKey(), removeKey(), setShared() and
 * syncSharedKey() keep three things in step: the key in the store, its hint and the shared flag in
 * the defaults. The first three write to the account through pushSharedKey() and change local
 * state only once that has succeeded. polish() and tidyTranscript() take vault and key from
 * startRequest(), await the service and run checkAfterAnswer() before giving out the answer. An
 * await can outlast the model or the vault, so QPointers are tested on return.
 */
#include "ai/AIPolish.h"

#include "ai/AIErrors.h"
#include "ai/AnthropicClient.h"
#include "ai/AnthropicKeyStore.h"
#include "ai/SharedKeySetting.h"
#include "platform/AssignIfChanged.h"
#include "platform/ContinuousClock.h"
#include "platform/UserDefaults.h"
#include "sync/CancellationError.h"
#include "sync/NetworkAccess.h"
#include "sync/SharedKeyAPI.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>

namespace pellum {

AIPolish::AIPolish(std::unique_ptr<AnthropicKeyStore> store, platform::UserDefaults &defaults,
    std::shared_ptr<AnthropicAPI> api, QObject *parent)
    : QObject(parent)
    , store_(std::move(store))
    , defaults_(defaults)
    , api_(std::move(api))
{
    // An absent entry means not shared, which is also how storeSharedFlag(false) records it.
    isShared_ = defaults_.boolean(QLatin1String(kSharedKey)).value_or(false);
    defaults_.remove(QLatin1String(kEarlierEnabledKey));
    refreshKeyHint();
}

AIPolish::~AIPolish() = default;

Vault *AIPolish::currentVault() const
{
    return currentVaultProvider ? currentVaultProvider() : nullptr;
}

bool AIPolish::canShare() const
{
    return sharedKeyAPI && sharedKeyAPI() && currentVault();
}

QString AIPolish::hintOf(const QString &key)
{
    // Counts code points, not UTF-16 units, so a surrogate pair is not split. For abcdefgh the
    // size is 8, from is 4 and the hint is the ellipsis and efgh; for ab, from is 0 and the whole
    // text follows the ellipsis.
    const QList<uint> scalars = key.toUcs4();
    const qsizetype from = std::max<qsizetype>(0, scalars.size() - 4);
    QString tail;
    for (qsizetype i = from; i < scalars.size(); ++i)
        tail.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&scalars[i]), 1));
    return QStringLiteral("\u2026") + tail;
}

void AIPolish::watchKeyHint(QObject *context, std::function<void()> changed)
{
    connect(this, &AIPolish::keyHintChanged, context, std::move(changed));
}

void AIPolish::setKeyHint(std::optional<QString> hint)
{
    assignIfChanged(keyHint_, std::move(hint), this, &AIPolish::keyHintChanged);
}

void AIPolish::refreshKeyHint()
{
    const std::optional<QString> key = store_->read();
    setKeyHint(key ? std::optional(hintOf(*key)) : std::nullopt);
}

void AIPolish::forgetKey()
{
    // Counted as a key operation, so a sync already waiting for its items discards them.
    keyOperation();
    store_->remove();
    setKeyHint(std::nullopt);
    storeSharedFlag(false);
}

void AIPolish::storeSharedFlag(bool shared)
{
    if (shared)
        defaults_.setBoolean(QLatin1String(kSharedKey), true);
    else
        defaults_.remove(QLatin1String(kSharedKey));
    assignIfChanged(isShared_, shared, this, &AIPolish::isSharedChanged);
}

QCoro::Task<void> AIPolish::pushSharedKey(std::optional<QString> key)
{
    const std::shared_ptr<SharedKeyAPI> api = sharedKeyAPI ? sharedKeyAPI() : nullptr;
    Vault *vault = currentVault();
    if (!api || !vault)
        throw SharedKeyError();
    QPointer<AIPolish> self(this);
    QPointer<Vault> seen(vault);
    std::function<bool()> isCurrent = [self, seen] { return self && seen && self->currentVault() == seen.data(); };
    bool failed = false;
    try {
        QCoro::Task<void> pushing = pushSharedKeySetting(std::move(key), vault->dek(), api, std::move(isCurrent));
        co_await pushing;
    } catch (...) {
        // A server error, a second conflict or a vault closed meanwhile all
        // read the same to the user; turned into that text below.
        failed = true;
    }
    if (failed)
        throw SharedKeyError();
}

// Throws before changing anything if the vault is locked or the text is not shaped like a key.
// Then the service tests the key, the account gets it if sharing is on, and the store comes last,
// so a failure in an earlier step leaves the old key in the store.
QCoro::Task<void> AIPolish::saveKey(QString text, AICancel cancel)
{
    if (!currentVault())
        throw AIPolishError(AIPolishError::Kind::locked);
    const QString key = aiTrimmed(text);
    if (!looksLikeAnthropicKey(key))
        throw AIKeyFormatError();
    keyOperation();
    QPointer<AIPolish> self(this);
    std::shared_ptr<AnthropicAPI> api = api_;
    QCoro::Task<void> testing = api->testKey(key, cancel);
    co_await testing;
    // The last point at which a cancellation is honoured. Once the account may hold the new key,
    // the store has to follow it.
    if (!self || (cancel && cancel->isCancelled()))
        throw CancellationError();
    if (isShared_) {
        QCoro::Task<void> sharing = pushSharedKey(key);
        co_await sharing;
        if (!self)
            throw CancellationError();
    }
    // Counted again: a sync that began during the awaits above would otherwise still match the
    // earlier count and act on stale items.
    keyOperation();
    try {
        store_->save(key);
    } catch (const AnthropicKeyStoreError &) {
        // Whatever the store holds now is what the hint shows.
        refreshKeyHint();
        throw;
    }
    setKeyHint(hintOf(key));
}

QCoro::Task<void> AIPolish::removeKey()
{
    if (!currentVault())
        throw AIPolishError(AIPolishError::Kind::locked);
    keyOperation();
    QPointer<AIPolish> self(this);
    // The account's copy goes first. If that fails, the exception leaves the local key and flag as
    // they were, and the user can try again.
    if (isShared_) {
        QCoro::Task<void> withdrawing = pushSharedKey(std::nullopt);
        co_await withdrawing;
        if (!self)
            co_return;
    }
    forgetKey();
}

QCoro::Task<void> AIPolish::setShared(bool on)
{
    if (!currentVault())
        throw AIPolishError(AIPolishError::Kind::locked);
    const std::optional<QString> key = store_->read();
    if (!key)
        throw AIPolishError(AIPolishError::Kind::disabled);
    keyOperation();
    QPointer<AIPolish> self(this);
    // Turning sharing off pushes no key, which withdraws the account's copy; the key in the local
    // store stays.
    QCoro::Task<void> pushing = pushSharedKey(on ? key : std::nullopt);
    co_await pushing;
    if (!self)
        co_return;
    keyOperation();
    storeSharedFlag(on);
}

QCoro::Task<void> AIPolish::syncSharedKey()
{
    const std::shared_ptr<SharedKeyAPI> api = sharedKeyAPI ? sharedKeyAPI() : nullptr;
    QPointer<Vault> vault = currentVault();
    if (!api || !vault)
        co_return;
    QPointer<AIPolish> self(this);
    const std::uint64_t operations = keyOperations_;
    std::vector<RemoteItem> items;
    bool fetched = true;
    try {
        QCoro::Task<std::vector<RemoteItem>> fetching = api->settingItems();
        items = co_await fetching;
    } catch (...) {
        // The account could not be asked: the local key stays as it is
        // until the next sync, and nothing is shown.
        fetched = false;
    }
    if (!fetched || !self || !vault || self->currentVault() != vault.data())
        co_return;
    // A key saved, removed or (un)shared while the items were on their way
    // makes them stale: deciding on them would undo that change.
    if (keyOperations_ != operations)
        co_return;
    const SharedKeyDecision decision = sharedKeyDecision(items, vault->dek(), store_->read(), isShared_);
    switch (decision.kind) {
    case SharedKeyDecision::Kind::keep:
        break;
    case SharedKeyDecision::Kind::drop:
        forgetKey();
        break;
    case SharedKeyDecision::Kind::adopt:
        keyOperation();
        try {
            store_->save(decision.key);
        } catch (const AnthropicKeyStoreError &) {
            // Nothing to show after a sync; the store keeps what it had.
            refreshKeyHint();
            break;
        }
        // Set only after the save succeeded; otherwise the flag would claim sharing for a key that
        // is not stored here.
        setKeyHint(hintOf(decision.key));
        storeSharedFlag(true);
        break;
    }
}

QCoro::Task<QString> AIPolish::polish(QString noteID, QString body)
{
    // Nobody else holds this cancellation, so the request runs until it is answered or fails.
    QCoro::Task<QString> polishing = polish(std::move(noteID), std::move(body), AICancellation::make());
    co_return co_await polishing;
}

AIPolish::RequestStart AIPolish::startRequest() const
{
    Vault *vault = currentVault();
    if (!vault)
        throw AIPolishError(AIPolishError::Kind::locked);
    std::optional<QString> key = store_->read();
    if (!key)
        throw AIPolishError(AIPolishError::Kind::disabled);
    return { vault, std::move(*key) };
}

void AIPolish::checkAfterAnswer(const QPointer<AIPolish> &self, const QPointer<Vault> &vault, const AICancel &cancel)
{
    // Cancellation and a destroyed model come first, because the later checks read the model
    // through self and because a cancelled request shows no error. A vault closed or replaced
    // meanwhile reads as locked, a key removed meanwhile as disabled.
    if ((cancel && cancel->isCancelled()) || !self)
        throw CancellationError();
    if (!vault || self->currentVault() != vault.data())
        throw AIPolishError(AIPolishError::Kind::locked);
    if (!self->keyHint_)
        throw AIPolishError(AIPolishError::Kind::disabled);
}

QCoro::Task<QString> AIPolish::polish(QString noteID, QString body, AICancel cancel)
{
    const RequestStart start = startRequest();
    const std::optional<Note> note = start.vault->note(noteID);
    // Both texts are brought to composed form first: é as one code point and as e plus an accent
    // count as the same body. The vault's own text is what gets sent.
    if (!note || note->deleted
        || note->payload.body.normalized(QString::NormalizationForm_C) != body.normalized(QString::NormalizationForm_C))
        throw AIPolishError(AIPolishError::Kind::noteChanged);
    QPointer<AIPolish> self(this);
    // A local reference keeps the client alive if the model is destroyed during the await.
    std::shared_ptr<AnthropicAPI> api = api_;
    QCoro::Task<QString> asking = api->polish(start.key, note->payload.body, cancel);
    QString corrected = co_await asking;
    checkAfterAnswer(self, start.vault, cancel);
    co_return corrected;
}

QCoro::Task<VoiceNoteDraft> AIPolish::tidyTranscript(QString transcript, AICancel cancel)
{
    const RequestStart start = startRequest();
    QPointer<AIPolish> self(this);
    std::shared_ptr<AnthropicAPI> api = api_;
    QCoro::Task<VoiceNoteDraft> asking = api->tidyTranscript(start.key, std::move(transcript), cancel);
    VoiceNoteDraft draft = co_await asking;
    checkAfterAnswer(self, start.vault, cancel);
    co_return draft;
}

FeatureFactories::Factory<AIPolishFeature> aiPolishFactory()
{
    return aiPolishFactory(anthropic::defaultBaseURL());
}

FeatureFactories::Factory<AIPolishFeature> aiPolishFactory(QUrl serviceURL)
{
    // One client for every model the factory makes, made with the first.
    auto shared = std::make_shared<std::shared_ptr<AnthropicClient>>();
    return [serviceURL = std::move(serviceURL), shared](
               const FeatureContext &context) -> std::unique_ptr<AIPolishFeature> {
        if (!context.defaults || !context.keychain)
            return nullptr;
        // The outer pointer is a slot that copies of this lambda share and that its const call can
        // fill.
        if (!*shared)
            *shared = std::make_shared<AnthropicClient>(
                serviceURL, sharedNetworkAccessManager(), platform::BootTimeClock::shared());
        const std::shared_ptr<AnthropicClient> &client = *shared;
        auto model = std::make_unique<AIPolish>(
            std::make_unique<KeychainAnthropicKeyStore>(*context.keychain), *context.defaults, client);
        // Either may be empty: without a vault provider the operations fail as locked, and without
        // the account client sharing is not offered.
        model->currentVaultProvider = context.currentVault;
        model->sharedKeyAPI = context.sharedKeyClient;
        return model;
    };
}

} // namespace pellum
