#pragma once

#include "vault/Date.h"
#include "vault/StoredItems.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pellum {

// The vault's account record.
struct AccountInfo {
    enum class Mode { local, remote };
    static QString modeRawValue(Mode mode);
    static std::optional<Mode> modeFromRawValue(const QString &raw);

    Mode mode = Mode::local;
    QString email;
    QString normEmail;
    std::optional<QString> userId;
    // A device-only vault's own salt for its keys (kVaultSaltSize random
    // bytes), in place of the salt of the normalised e-mail; stored as
    // base64 under "keySalt". Older vaults and account vaults have none.
    std::optional<std::vector<std::uint8_t>> keySalt {};

    // The record of a vault without an account, without a salt of its own.
    static AccountInfo localVault();

    friend bool operator==(const AccountInfo &, const AccountInfo &) = default;
};

// The document of "vault.json".
struct VaultFile {
    qint64 version = 1;
    std::optional<AccountInfo> account;
    std::optional<QString> wrappedDek;
    qint64 cursor = 0;
    StoredItems items;
    std::optional<Date> lastSyncAt; // stored as seconds since 2001-01-01
    std::optional<QString> sealedNotebooks;
    std::optional<QString> sealedShares;

    // Compact UTF-8 JSON in field order, '/' escaped, absent optionals
    // omitted. Throws JSONWriteError for a text that is not valid Unicode or
    // a time that is not finite.
    QByteArray encode() const;
    // The same text handed to the sink in pieces, in order.
    void encode(const std::function<void(QByteArrayView)> &sink) const;
    // None for anything that is not a valid document: malformed JSON or
    // UTF-8, a missing required key, a value of the wrong type, an unknown
    // account mode. Unknown keys are ignored.
    static std::optional<VaultFile> decode(QByteArrayView bytes);
    // The same, reading the buffer in place: the payloads (and the digests
    // of sent versions) are parts of it, unescaped where they stand, so the
    // buffer lives as long as one of them. `bytes` is detached first and
    // spent after: it still names the buffer but no longer holds the file.
    // None also when a part read on the thread pool failed, which a failed
    // allocation can cause as well as a damaged file: decode() on the
    // file's bytes read again tells the two apart.
    static std::optional<VaultFile> decodeInPlace(QByteArray &bytes);

    friend bool operator==(const VaultFile &, const VaultFile &) = default;
};

// A JSON string literal in the vault file's style: '/' escaped, non-ASCII
// as UTF-8. Throws JSONWriteError for a text that is not valid Unicode.
QByteArray encodeJSONString(const QString &text);

// The JSON text of an array of strings in the vault file's style (compact,
// '/' escaped). Throws JSONWriteError.
QByteArray encodeStringArray(const QStringList &strings);

} // namespace pellum
