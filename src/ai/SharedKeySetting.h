#pragma once

// The account's AI-service key as one sealed vault item of kind "setting",
// under an id every device of the account derives from the data key: its
// id, its payload, writing or withdrawing it, and the decision a device
// takes about its own key after each sync.

#include "platform/SecretBytes.h"
#include "sync/WireRecords.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

class SharedKeyAPI;

inline constexpr char kSettingKind[] = "setting";

// 8-4-4-4-12 lowercase hexadecimal, with the version and variant bits of a
// random UUID.
QString aiKeyItemID(const platform::SecretBytes &dataKey);

// The sealed {"anthropicKey": …}, or the sealed "{}" of a withdrawal.
QString sealSharedKeySetting(
    const std::optional<QString> &key, const QString &itemID, const platform::SecretBytes &dataKey);

// The key the payload holds when it opens and passes the format check as
// stored; none otherwise.
std::optional<QString> openSharedKeySetting(
    const QByteArray &payload, const platform::SecretBytes &dataKey, const QString &itemID);

struct SharedKeyDecision {
    enum class Kind { keep, drop, adopt };
    Kind kind = Kind::keep;
    QString key; // adopt only

    static SharedKeyDecision keep() { return { Kind::keep, {} }; }
    static SharedKeyDecision drop() { return { Kind::drop, {} }; }
    static SharedKeyDecision adopt(QString key) { return { Kind::adopt, std::move(key) }; }
    friend bool operator==(const SharedKeyDecision &, const SharedKeyDecision &) = default;
};

SharedKeyDecision sharedKeyDecision(const std::vector<RemoteItem> &items, const platform::SecretBytes &dataKey,
    const std::optional<QString> &localKey, bool shared);

// Writes the key to the account, or withdraws it when none is given; one
// retry after a conflict. `isCurrent` (asked on the main thread before each
// push) says whether the vault of the data key is still the open one.
// Throws the server client's errors, CancellationError, or SharedKeyError.
QCoro::Task<void> pushSharedKeySetting(std::optional<QString> key, platform::SecretBytes dataKey,
    std::shared_ptr<SharedKeyAPI> api, std::function<bool()> isCurrent);

} // namespace pellum
