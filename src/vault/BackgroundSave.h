#pragma once

// Awaiting writes of the vault file on the store's writer thread: the
// coroutine goes on from the event loop once the file holds the document as
// it was when the write was asked for, or the write failed (rethrown).
// Kept out of the headers with Q_OBJECT classes (QCoro).

#include <QCoro/QCoroTask>

#include <functional>

namespace pellum {

class LocalStore;
class Vault;

QCoro::Task<void> saveInBackground(LocalStore &store);
// Vault::changeInBackground, awaited: `change` runs at once (its own error
// is thrown before the first suspension), its write is awaited.
QCoro::Task<void> changeInBackground(Vault &vault, std::function<void()> change);

} // namespace pellum
