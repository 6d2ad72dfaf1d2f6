#pragma once

#include "vault/Date.h"
#include "vault/Sealing.h"
#include "vault/StoredItem.h"

#include <QByteArrayView>

#include <optional>
#include <vector>

namespace pellum {

inline constexpr qint64 kTrashWindowMilliseconds = 2'592'000'000; // 30 days
inline constexpr double kTrashExpiryIntervalSeconds = 86'400;

// The trash date of a trashed item: its raw "modifiedAt", strictly read.
std::optional<Date> trashedAt(QByteArrayView plaintext);

// Ids (as stored, in store order) of trashed items whose trash date lies more
// than 30 days before now. Items that do not open are skipped silently.
std::vector<QString> trashExpiryCandidates(
    const std::vector<StoredItem> &items, Date now, const SymmetricKey &dataKey, bool includeDirty);

} // namespace pellum
