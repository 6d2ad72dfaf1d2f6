// The password CSV export's model step: the master password checked against
// the local vault file (never the server), then the CSV built off the GUI
// thread from the open vault's live entries.
#include "app/model/AppModel.h"

#include "app/model/AppModelPrivate.h"
#include "app/model/AppModelWorker.h"
#include "app/model/ExportTempFiles.h"
#include "app/model/PasswordCSV.h"
#include "platform/SecretText.h"
#include "platform/ThreadPools.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace pellum {

QCoro::Task<PasswordCSV> AppModel::passwordsForExport(QString masterPassword, PasswordCSVFormat format)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipeMasterPassword(masterPassword);
    const std::optional<AccountInfo> account = store_.file.account;
    const std::optional<QString> wrapped = store_.file.wrappedDek;
    if (!account || !wrapped)
        throw PasswordExportError(PasswordExportError::Kind::locked);
    if (!vault_)
        throw PasswordExportError(PasswordExportError::Kind::locked);
    const QPointer<Vault> exporting = vault_.get();
    const qint64 generation = store_.generation();
    const auto sameVault
        = [&] { return exporting && vault_ && vault_.get() == exporting.data() && store_.generation() == generation; };

    // The check runs on the derivation pool with copies of everything it reads.
    const KeyDerivation kdf = d->keys->derivation();
    const std::optional<Bytes> salt = account->keySalt;
    const ExportKeyDerivation derive = [kdf, salt](const QString &normEmail, const QString &password) {
        return kdf(normEmail, std::nullopt, password, salt);
    };
    const QString normEmail = account->normEmail;
    const QString wrappedDek = *wrapped;
    const SymmetricKey dataKey = vault_->dek();
    auto check = detail::offThread(
        [derive, masterPassword, normEmail, wrappedDek, dataKey] {
            return checkExportMasterPassword(masterPassword, normEmail, wrappedDek, dataKey, derive);
        },
        platform::derivationPool());
    const bool right = co_await check;
    if (!right)
        throw PasswordExportError(PasswordExportError::Kind::wrongMaster);
    if (!sameVault())
        throw PasswordExportError(PasswordExportError::Kind::locked);

    std::vector<PasswordPayload> payloads;
    for (const PasswordEntry &entry : vault_->activePasswords())
        payloads.push_back(entry.payload);
    auto building
        = detail::offThread([payloads = std::move(payloads), format] { return PasswordCSV::build(payloads, format); });
    PasswordCSV csv = co_await building;
    if (csv.written < 1)
        throw PasswordExportError(PasswordExportError::Kind::nothingToExport);
    if (!sameVault())
        throw PasswordExportError(PasswordExportError::Kind::locked);
    co_return csv;
}

ExportTempFiles AppModel::passwordExportFiles() const
{
    return ExportTempFiles(d->folders, QStringLiteral("password-export"));
}

} // namespace pellum
