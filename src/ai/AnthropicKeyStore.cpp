#include "ai/AnthropicKeyStore.h"

#include "ai/AIErrors.h"
#include "ai/AnthropicClient.h"
#include "platform/Keychain.h"

#include <QStringDecoder>

namespace pellum {

KeychainAnthropicKeyStore::KeychainAnthropicKeyStore(platform::SecureKeyValueStore &store, QString account)
    : store_(store)
    , account_(std::move(account))
{ }

std::optional<QString> KeychainAnthropicKeyStore::read()
{
    const platform::KeychainCopy copy = store_.copy(account_, true);
    if (copy.status != platform::kKeychainSuccess || !copy.bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArrayView bytes(copy.bytes->data(), static_cast<qsizetype>(copy.bytes->size()));
    QString key = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return key;
}

void KeychainAnthropicKeyStore::save(const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    platform::SecretBytes bytes(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t *>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
    // The store replaces the item: a refused write leaves the old key.
    const int status = store_.store(bytes, account_, platform::KeychainProtection::whileUnlocked);
    if (status != platform::kKeychainSuccess)
        throw AnthropicKeyStoreError();
}

void KeychainAnthropicKeyStore::remove()
{
    store_.erase(account_);
}

bool hasNonPrintableASCII(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return true;
    }
    return false;
}

bool looksLikeAnthropicKey(const QString &text)
{
    return text.startsWith(QLatin1String(anthropic::kKeyPrefix)) && !hasNonPrintableASCII(text);
}

} // namespace pellum
