#pragma once

// What the master-password form asks of the application model. The screen
// hands the form an implementation over the model; tests hand it fakes.
// Arguments are taken by value: a task may outlive the caller's strings.

#include "sync/SignupCodeSends.h"
#include "vault/Date.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pellum {

class MasterPasswordFormOperations {
public:
    virtual ~MasterPasswordFormOperations() = default;

    // The normalised address; records the send on success.
    virtual QCoro::Task<void> sendSignupCode(QString email) = 0;
    virtual QCoro::Task<void> createAccount(QString email, QString password, std::optional<QString> code) = 0;
    virtual QCoro::Task<void> signIn(QString email, QString password) = 0;
    virtual QCoro::Task<void> createLocalVault(QString password) = 0;
    virtual QCoro::Task<void> upgradeToAccount(
        QString email, QString password, QString current, std::optional<QString> code)
        = 0;

    virtual SignupCodeSends signupCodeSends() const = 0;
    virtual Date now() const = 0;
    // The password gate lets the user through without asking (a success
    // within its recent window).
    virtual bool gateSatisfied() const = 0;
};

} // namespace pellum
