#pragma once

// Awaiting writes of the vault file on the store's writer thread: the
// coroutine goes on from the event loop once the file holds the document as
// it was when the write was asked for, or the write failed (rethrown).
// Kept out of the headers with Q_OBJECT classes (QCoro).

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <vector>

namespace pellum {

class LocalStore;
class Vault;

QCoro::Task<void> saveInBackground(LocalStore &store);
// LocalStore::purgeInBackground, awaited: the items are purged in memory at
// once (a load problem is thrown before the first suspension), their write
// is awaited.
QCoro::Task<void> purgeInBackground(LocalStore &store, std::vector<QString> ids);
// Vault::changeInBackground, awaited: `change` runs at once (its own error
// is thrown before the first suspension), its write is awaited.
QCoro::Task<void> changeInBackground(Vault &vault, std::function<void()> change);

} // namespace pellum
