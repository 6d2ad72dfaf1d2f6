#pragma once

#include "vault/Date.h"
#include "vault/Sealing.h"
#include "vault/StoredItems.h"

#include <QByteArrayView>

#include <optional>
#include <vector>

namespace pellum {

// How long a trashed item is kept and listed in the trash before it is
// deleted for good: 30 days, counted in whole milliseconds.
inline constexpr qint64 kTrashWindowDays = 30;
inline constexpr qint64 kTrashWindowMilliseconds = kTrashWindowDays * 86'400'000;
inline constexpr double kTrashExpiryIntervalSeconds = 86'400;

// Whether an item trashed at `trashedAt` has outlived the trash window at
// `now`: trashed more than kTrashWindowMilliseconds before it.
inline bool outlivesTrashWindow(Date trashedAt, Date now)
{
    return now.wholeMilliseconds() - trashedAt.wholeMilliseconds() > kTrashWindowMilliseconds;
}

// The trash date of a trashed item: its raw "modifiedAt", strictly read.
std::optional<Date> trashedAt(QByteArrayView plaintext);

// Ids (as stored, in store order) of trashed items that outlive the trash
// window at now. Items that do not open are skipped silently.
std::vector<QString> trashExpiryCandidates(
    const StoredItems &items, Date now, const SymmetricKey &dataKey, bool includeDirty);

} // namespace pellum
