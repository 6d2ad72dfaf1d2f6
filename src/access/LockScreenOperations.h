#pragma once

// What the lock screen asks of the application model. The screen hands its
// controller an implementation over the model; tests hand it fakes.
// Arguments are taken by value: a task may outlive the caller's strings.

#include <QCoro/QCoroTask>
#include <QString>

namespace pellum {

class LockScreenOperations {
public:
    virtual ~LockScreenOperations() = default;

    virtual QCoro::Task<void> unlock(QString password) = 0;
    virtual QCoro::Task<void> unlockWithBiometrics() = 0;
    // A non-empty text of one or more sentences.
    virtual QCoro::Task<QString> dataLossWarning() = 0;

    // The steps of wiping the vault from this device, in this order:
    // attachment passes stop for good; the server session ends (only with a
    // server client); the vault, the keys and the settings go.
    virtual QCoro::Task<void> haltAttachments() = 0;
    virtual bool hasServerClient() const = 0;
    virtual QCoro::Task<void> logOut() = 0;
    virtual QCoro::Task<void> resetDevice() = 0;
};

} // namespace pellum
