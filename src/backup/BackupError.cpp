/*
 * Gives each backup failure two texts: a Turkish message for the user, which is absent for a
 * cancelled job, and a fixed identifier for `what()`. The exception stores the code and the
 * identifier when it is built, and looks the message up again whenever `text()` is called. A new
 * case therefore needs an entry in both switches.
 */
#include "backup/BackupError.h"

namespace pellum {

std::optional<QString> backupErrorText(BackupError error)
{
    switch (error) {
    // One case covers both causes because a failed authentication of the first chunk looks the
    // same for a wrong password and for altered bytes.
    case BackupError::wrongPasswordOrCorrupt:
        return QStringLiteral("Yedek parolası yanlış ya da dosya bozuk.");
    case BackupError::corrupt:
        return QStringLiteral("Yedek dosyası bozuk ya da eksik. Hiçbir şey eklenmedi.");
    case BackupError::newerVersion:
        return QStringLiteral("Bu yedek daha yeni bir sürümle alınmış. Uygulamayı güncelle.");
    case BackupError::wrongMaster:
        return QStringLiteral("Ana parola yanlış.");
    case BackupError::sameAsMaster:
        return QStringLiteral("Yedek parolası ana paroladan farklı olmalı.");
    // The 10 is written into the message, so changing the minimum length means changing this text
    // too.
    case BackupError::tooShort:
        return QStringLiteral("Yedek parolası en az 10 karakter olmalı.");
    case BackupError::mismatch:
        return QStringLiteral("Yedek parolaları eşleşmiyor.");
    case BackupError::nothingToBackUp:
        return QStringLiteral("Yedeklenecek bir şey yok.");
    case BackupError::locked:
        return QStringLiteral("Kasa kilitlendiği için yedek alınamadı.");
    case BackupError::cancelled:
        return std::nullopt;
    case BackupError::writeFailed:
        return QStringLiteral("Dosya kaydedilemedi.");
    case BackupError::restoreFailed:
        return QStringLiteral("Geri yükleme tamamlanamadı. Hiçbir şey eklenmedi.");
    case BackupError::openFailed:
        return QStringLiteral("Yedek dosyası açılamadı.");
    }
    // Reached only by a value outside the enum, which then shows no message, just like
    // `cancelled`.
    return std::nullopt;
}

namespace {

const char *caseName(BackupError error)
{
    switch (error) {
    case BackupError::wrongPasswordOrCorrupt:
        return "BackupError.wrongPasswordOrCorrupt";
    case BackupError::corrupt:
        return "BackupError.corrupt";
    case BackupError::newerVersion:
        return "BackupError.newerVersion";
    case BackupError::wrongMaster:
        return "BackupError.wrongMaster";
    case BackupError::sameAsMaster:
        return "BackupError.sameAsMaster";
    case BackupError::tooShort:
        return "BackupError.tooShort";
    case BackupError::mismatch:
        return "BackupError.mismatch";
    case BackupError::nothingToBackUp:
        return "BackupError.nothingToBackUp";
    case BackupError::locked:
        return "BackupError.locked";
    case BackupError::cancelled:
        return "BackupError.cancelled";
    case BackupError::writeFailed:
        return "BackupError.writeFailed";
    case BackupError::restoreFailed:
        return "BackupError.restoreFailed";
    case BackupError::openFailed:
        return "BackupError.openFailed";
    }
    return "BackupError";
}

} // namespace

// The name is copied into a member here so that the noexcept `what()` only has to return a
// pointer, which stays valid as long as the exception object lives.
BackupException::BackupException(BackupError error)
    : error_(error)
    , what_(caseName(error))
{ }

} // namespace pellum
