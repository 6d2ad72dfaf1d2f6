#pragma once

#include "sync/AuthSession.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pellum {

// What the master-password key flows need of the server. Authentication keys
// travel as lowercase hexadecimal text, wrapped data keys as sealed strings.
class VaultKeyAPI {
public:
    virtual ~VaultKeyAPI() = default;
    virtual QCoro::Task<AuthSession> logIn(QString email, QString authKey) = 0;
    // The wrapped data key the server holds.
    virtual QCoro::Task<QString> fetchVault() = 0;
    virtual QCoro::Task<void> updateVault(
        QString currentAuthKey, std::optional<QString> newEmail, QString newAuthKey, QString wrappedDek)
        = 0;
    virtual QCoro::Task<void> deleteAccount(QString authKey) = 0;
};

} // namespace pellum
