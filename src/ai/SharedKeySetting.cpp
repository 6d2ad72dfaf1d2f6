/*
 * Keeps one AI-service key as a sealed item among the account's settings. Both the item's id and
 * its seal come from the data key, so devices holding the same data key find and open the same
 * item without exchanging an id. Writing looks the item up, seals the new content and pushes it
 * against the revision found. Reading goes the other way, from the derived id through the payload
 * to a decision that the caller carries out.
 */
#include "ai/SharedKeySetting.h"

#include "ai/AIErrors.h"
#include "ai/AnthropicKeyStore.h"
#include "ai/HexString.h"
#include "platform/Crypto.h"
#include "sync/CancellationError.h"
#include "sync/SharedKeyAPI.h"
#include "vault/PurposeLabels.h"
#include "vault/Sealing.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>

namespace pellum {

QString aiKeyItemID(const platform::SecretBytes &dataKey)
{
    const std::string_view label = labels::kAIKeySetting;
    platform::Bytes mac = platform::hmacSha256(
        dataKey.span(), std::span(reinterpret_cast<const std::uint8_t *>(label.data()), label.size()));
    mac.resize(16);
    // Sets the UUID version nibble to 4 and, below, the two variant bits to 10: 0xAB in byte 6
    // becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
    mac[6] = static_cast<std::uint8_t>(0x40 | (mac[6] & 0x0F));
    mac[8] = static_cast<std::uint8_t>(0x80 | (mac[8] & 0x3F));
    QString hex = hexString(mac);
    // Inserted from the back so that each offset still counts plain hex digits; from the front,
    // every dash would shift the later positions by one.
    hex.insert(20, QLatin1Char('-'));
    hex.insert(16, QLatin1Char('-'));
    hex.insert(12, QLatin1Char('-'));
    hex.insert(8, QLatin1Char('-'));
    return hex;
}

QString sealSharedKeySetting(
    const std::optional<QString> &key, const QString &itemID, const platform::SecretBytes &dataKey)
{
    QByteArray json = "{}";
    if (key)
        json = QJsonDocument(QJsonObject { { QStringLiteral("anthropicKey"), *key } }).toJson(QJsonDocument::Compact);
    // The id and kind go in as associated data, so openSharedKeySetting must pass the same pair.
    const QString sealed = seal(json, dataKey, itemAssociatedData(itemID, QLatin1String(kSettingKind)));
    // The plain JSON held the key: wipe it.
    json.fill('\0');
    return sealed;
}

std::optional<QString> openSharedKeySetting(
    const QByteArray &payload, const platform::SecretBytes &dataKey, const QString &itemID)
{
    QByteArray plain;
    try {
        plain = unseal(payload, dataKey, itemAssociatedData(itemID, QLatin1String(kSettingKind)));
    } catch (const std::exception &) {
        // Sealed under another key or damaged: no key is offered.
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(plain);
    plain.fill('\0');
    const QJsonValue value = document.object().value(QLatin1String("anthropicKey"));
    // The "{}" of a withdrawal ends here too: a missing member is not a string.
    if (!value.isString() || !looksLikeAnthropicKey(value.toString()))
        return std::nullopt;
    return value.toString();
}

SharedKeyDecision sharedKeyDecision(const std::vector<RemoteItem> &items, const platform::SecretBytes &dataKey,
    const std::optional<QString> &localKey, bool shared)
{
    const QString id = aiKeyItemID(dataKey);
    const RemoteItem *item = nullptr;
    for (const RemoteItem &candidate : items) {
        if (candidate.id == id) {
            item = &candidate;
            break;
        }
    }
    if (!item || item->deleted)
        return shared ? SharedKeyDecision::drop() : SharedKeyDecision::keep();
    const std::optional<QString> accountKey = openSharedKeySetting(item->payload, dataKey, id);
    // A payload that yields no key is no withdrawal, so the device's own key stays.
    if (!accountKey)
        return SharedKeyDecision::keep();
    if (!localKey)
        return SharedKeyDecision::adopt(*accountKey);
    // With local A and account B, a sharing device adopts B, while one that does not share keeps
    // A.
    if (shared && *localKey != *accountKey)
        return SharedKeyDecision::adopt(*accountKey);
    return SharedKeyDecision::keep();
}

QCoro::Task<void> pushSharedKeySetting(std::optional<QString> key, platform::SecretBytes dataKey,
    std::shared_ptr<SharedKeyAPI> api, std::function<bool()> isCurrent)
{
    const QString id = aiKeyItemID(dataKey);
    QCoro::Task<std::vector<RemoteItem>> fetching = api->settingItems();
    const std::vector<RemoteItem> items = co_await fetching;
    const RemoteItem *found = nullptr;
    for (const RemoteItem &item : items) {
        if (item.id == id) {
            found = &item;
            break;
        }
    }
    if (!key && !found)
        co_return;
    qint64 baseRev = found ? found->rev : 0;
    // If the first push is refused with rev 7, the second goes out on base 7; a second refusal
    // ends in SharedKeyError.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Asked in each round because the vault may change while a request is awaited; an empty
        // function counts as not current.
        if (!isCurrent || !isCurrent())
            throw CancellationError();
        PushRequest request;
        request.id = id;
        request.kind = QLatin1String(kSettingKind);
        request.payload = sealSharedKeySetting(key, id, dataKey).toLatin1();
        request.deleted = !key.has_value();
        request.baseRev = baseRev;
        QCoro::Task<PushResponse> pushing = api->push(std::move(request));
        const PushResponse response = co_await pushing;
        if (response.status == PushResponse::Status::ok)
            co_return;
        baseRev = response.rev;
    }
    throw SharedKeyError();
}

} // namespace pellum
